#!/usr/bin/env python3
"""The simple peer the station is measured against: a leaderboard in the Python standard library alone.

http.server with a thread per connection (HTTP/1.1 keep-alive), sqlite3 in WAL mode with synchronous=FULL, one
connection per thread. It takes the station's upload form (the same fields, Shift_JIS) at the station's path,
stores one row per player and per ranked level in one transaction, and answers with the places it took; GET of
the same path with ?level=N shows the first 50 of a level. It checks what it needs to store a row, no more.

usage: peer_station.py DATABASE [ENTRIES]
ENTRIES random entries are stored first (as many as the station's store holds, for a fair race). Prints "listening on 127.0.0.1:PORT," on standard error once it listens.
"""
import html
import sqlite3
import sys
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

PATH = "/freesoft/cgi-bin97/vormika.cgi"
LEVELS, PLACES = 4, 3

_local = threading.local()


def connection(path):
    db = getattr(_local, "db", None)
    if db is None:
        db = sqlite3.connect(path, isolation_level=None, check_same_thread=False)
        db.execute("PRAGMA journal_mode = WAL")
        db.execute("PRAGMA synchronous = FULL")
        db.execute("PRAGMA busy_timeout = 10000")
        _local.db = db
    return db


def create(path):
    db = connection(path)
    db.executescript(
        """
        CREATE TABLE IF NOT EXISTS players (name TEXT PRIMARY KEY, mail TEXT NOT NULL, url TEXT NOT NULL,
            version TEXT NOT NULL, seq INTEGER NOT NULL);
        CREATE TABLE IF NOT EXISTS levels (level INTEGER NOT NULL, name TEXT NOT NULL, total INTEGER NOT NULL,
            seq INTEGER NOT NULL, places TEXT NOT NULL, PRIMARY KEY (level, name));
        CREATE INDEX IF NOT EXISTS levels_rank ON levels (level, total DESC, seq);
        """
    )


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    database = ""

    def log_message(self, *args):
        pass

    def answer(self, status, text):
        body = text.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        target = urllib.parse.urlsplit(self.path)
        if target.path != PATH:
            return self.answer(404, "not found")
        query = urllib.parse.parse_qs(target.query)
        try:
            level = int(query.get("level", ["1"])[0])
        except ValueError:
            return self.answer(400, "bad level")
        rows = connection(self.database).execute(
            "SELECT l.name, p.url, l.total FROM levels l JOIN players p ON p.name = l.name WHERE l.level = ? "
            "ORDER BY l.total DESC, l.seq LIMIT 50", (level,)).fetchall()
        lines = "".join(
            "<tr><td>%d</td><td>%s</td><td>%s</td><td>%d</td></tr>" % (i + 1, html.escape(n), html.escape(u), t)
            for i, (n, u, t) in enumerate(rows))
        self.answer(200, "<!DOCTYPE html><title>Standings</title><table>%s</table>" % lines)

    def do_POST(self):
        if urllib.parse.urlsplit(self.path).path != PATH:
            return self.answer(404, "not found")
        length = int(self.headers.get("Content-Length", "0"))
        if length > 16384:
            return self.answer(413, "too large")
        try:
            form = urllib.parse.parse_qs(self.rfile.read(length).decode("ascii"), encoding="cp932",
                                         errors="strict", strict_parsing=True)
            field = lambda key: form[key][0] if key in form else ""
            name = field("name1").strip()
            levels = []
            for l in range(1, LEVELS + 1):
                total = int(field("score%d" % l))
                places = [(int(field("score%d%d" % (l, k))), field("date%d%d" % (l, k)), field("time%d%d" % (l, k)))
                          for k in range(1, PLACES + 1)]
                if not 0 <= total <= 3000 or total != sum(p[0] for p in places):
                    raise ValueError("total")
                levels.append((l, total, places))
        except (ValueError, UnicodeError, KeyError):
            return self.answer(400, "bad upload")
        if not name:
            return self.answer(400, "no name")
        db = connection(self.database)
        db.execute("BEGIN IMMEDIATE")
        try:
            seq = db.execute("SELECT COALESCE(MAX(seq), 0) + 1 FROM players").fetchone()[0]
            db.execute("INSERT OR REPLACE INTO players VALUES (?, ?, ?, ?, ?)",
                       (name, field("mail1"), field("url1"), field("version"), seq))
            db.execute("DELETE FROM levels WHERE name = ?", (name,))
            answer = []
            for l, total, places in levels:
                if total == 0:
                    continue
                db.execute("INSERT INTO levels VALUES (?, ?, ?, ?, ?)", (l, name, total, seq, repr(places)))
                # Counted in the ranking index alone: the higher totals, and the same total uploaded earlier.
                ahead = db.execute("SELECT COUNT(*) FROM levels WHERE level = ? AND (total > ? OR (total = ? AND "
                                   "seq < ?))", (l, total, total, seq)).fetchone()[0]
                answer.append("<p>Level %d: place %d</p>" % (l, ahead + 1))
            db.execute("COMMIT")
        except BaseException:
            db.execute("ROLLBACK")
            raise
        self.answer(200, "<!DOCTYPE html><title>Stored</title><p>%s</p>%s" % (html.escape(name), "".join(answer)))


def fill(path, entries):
    random = __import__("random").Random(1)
    db = connection(path)
    db.execute("BEGIN")
    for i in range(entries):
        name = "player%d" % i
        db.execute("INSERT OR REPLACE INTO players VALUES (?, '', '', '1.10', ?)", (name, i + 1))
        for level in (1, 2) if random.randrange(3) == 0 else (1,):
            scores = sorted((max(1, random.randrange(1001)) for _ in range(PLACES)), reverse=True)
            db.execute("INSERT OR REPLACE INTO levels VALUES (?, ?, ?, ?, '')", (level, name, sum(scores), i + 1))
    db.execute("COMMIT")


def main():
    if len(sys.argv) not in (2, 3):
        sys.stderr.write("usage: peer_station.py DATABASE [ENTRIES]\n")
        return 2
    Handler.database = sys.argv[1]
    create(Handler.database)
    if len(sys.argv) == 3:
        fill(Handler.database, int(sys.argv[2]))
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    sys.stderr.write("listening on 127.0.0.1:%d, the Python peer\n" % server.server_address[1])
    sys.stderr.flush()
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
