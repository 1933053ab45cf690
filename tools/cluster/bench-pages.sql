-- A standings page as the station reads it: the top of a level in the page index.
\set level random(1, 4)
SELECT name, url, total, seq FROM levels WHERE level = :level ORDER BY total DESC, seq LIMIT 51;
