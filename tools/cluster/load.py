#!/usr/bin/python3
"""Steady uploads and page requests against the stations' proxy, each request logged with its outcome.

Every upload carries a name of its own, so that afterwards each upload answered 200 can be looked for in the
database. Runs until the stop file appears (or --seconds pass); writes one line a request to --log:
"<start> <end> <kind> <status> <name>" with times in seconds since the epoch.
"""
import argparse
import http.client
import os
import threading
import time
import urllib.parse

PATH = "/freesoft/cgi-bin97/vormika.cgi"  # the station's upload and standings path


def form(name, score):
    fields = [("name1", name), ("mail1", ""), ("url1", ""), ("version", "1.10")]
    for level in range(1, 5):
        scores = [score, 0, 0] if level == 1 else [0, 0, 0]
        fields.append((f"score{level}", f"{sum(scores):04d}"))
        for k in range(1, 4):
            s = scores[k - 1]
            fields.append((f"score{level}{k}", f"{s:04d}"))
            fields.append((f"date{level}{k}", f"2024-{level:02d}-{k:02d}" if s else "0000-00-00"))
            fields.append((f"time{level}{k}", f"{k:02d}:{level:02d}:{k + level:02d}" if s else "00:00:00"))
    return urllib.parse.urlencode(fields)


def worker(args, kind, index, out, lock, stop_at):
    conn = None
    n = 0
    while time.time() < stop_at and not os.path.exists(args.stop):
        n += 1
        name = f"w{index}n{n}" if kind == "upload" else ""
        start = time.time()
        status = 0
        try:
            if conn is None:
                conn = http.client.HTTPConnection(args.host, args.port, timeout=args.timeout)
            if kind == "upload":
                body = form(name, 1 + (index * 7919 + n) % 1000)
                conn.request("POST", PATH, body, {"Content-Type": "application/x-www-form-urlencoded"})
            else:
                conn.request("GET", PATH + f"?level={1 + n % 4}")
            response = conn.getresponse()
            response.read()
            status = response.status
            if response.getheader("Connection", "").lower() == "close":
                conn.close()
                conn = None
        except Exception:  # a refused or cut connection counts as status 0
            if conn is not None:
                conn.close()
            conn = None
        end = time.time()
        with lock:
            out.write(f"{start:.3f} {end:.3f} {kind} {status} {name}\n")
        if status != 200:
            time.sleep(0.05)  # as a client backing off; keeps a refused proxy from a busy loop
        elif kind == "upload":
            time.sleep(args.pause)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--port", type=int, default=8080)
    parser.add_argument("--uploaders", type=int, default=8)
    parser.add_argument("--readers", type=int, default=8)
    parser.add_argument("--pause", type=float, default=0.02, help="seconds between one uploader's uploads")
    parser.add_argument("--timeout", type=float, default=10)
    parser.add_argument("--seconds", type=float, default=900)
    parser.add_argument("--stop", required=True)
    parser.add_argument("--log", required=True)
    args = parser.parse_args()
    lock = threading.Lock()
    stop_at = time.time() + args.seconds
    with open(args.log, "a", buffering=1) as out:
        threads = [threading.Thread(target=worker, args=(args, "upload", i, out, lock, stop_at))
                   for i in range(args.uploaders)]
        threads += [threading.Thread(target=worker, args=(args, "page", i, out, lock, stop_at))
                    for i in range(args.readers)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()


if __name__ == "__main__":
    main()
