-- What a standings request costs the database where the data is: the largest page of the JSON API, and the
-- place of an entry counted in the page index (the standings' one level that the load fills).
\set total random(1, 1000)
SELECT name, url, total, seq FROM levels WHERE level = 1 ORDER BY total DESC, seq LIMIT 200;
SELECT count(*) FROM levels WHERE level = 1 AND total > :total;
