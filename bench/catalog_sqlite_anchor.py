#!/usr/bin/env python3
"""Anchors for the storage side of a catalog refresh: what SQLite itself (the library the
program links, through Python's sqlite3 module) takes for the rows of the generated
hydrometric catalog in the cache's schema. The rows go in from a temporary table with one
INSERT ... SELECT, so no host language is timed: a whole refill by its phases, the same
without the checkpoint at the commit, a bare insert into a table with nothing but its key and
no journal, and the read in key order that a merge walks. Variants interleave in random order;
medians of the rounds, in milliseconds.

    python3 bench/catalog_sqlite_anchor.py [STATIONS] [ROUNDS]    (default 50000 9)
"""
import os
import random
import shutil
import sqlite3
import statistics
import sys
import tempfile
import time

count = int(sys.argv[1]) if len(sys.argv) > 1 else 50000
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 9
provinces = ["BC", "AB", "SK", "MB", "ON", "QC", "NB", "NS", "NL", "YT"]


def number(i):
    rest = i // 1000
    return "%02d%c%c%03d" % (1 + rest // 676 % 99, 65 + rest // 26 % 26, 65 + rest % 26, i % 1000)


# As tools/fake-upstream generates them.
rows = [(number(i), "GENERATED CREEK NEAR POINT %d" % i, provinces[i % 10],
         "Discontinued" if i % 5 == 4 else "Active", "WATER SURVEY OF CANADA (DOE) (CANADA)",
         "ASSUMED DATUM" if i % 3 == 0 else None, i % 2, int(i % 7 == 0), 10.0 + (i % 5000) * 1.5,
         None if i % 4 == 0 else 8.25 + i % 3000, (-13900000 + (i * 7919 % 8000) * 875) / 1e5,
         (4250000 + (i * 104729 % 5000) * 440) / 1e5) for i in range(count)]
columns = ("station_number, name, province, status, contributor, vertical_datum, real_time, rhbn, "
           "drainage_area_gross, drainage_area_effective, longitude, latitude")
table = """CREATE TABLE stations (
  station_number TEXT PRIMARY KEY, name TEXT NOT NULL, province TEXT NOT NULL,
  status TEXT NOT NULL, contributor TEXT, vertical_datum TEXT, real_time INTEGER NOT NULL,
  rhbn INTEGER NOT NULL, drainage_area_gross REAL, drainage_area_effective REAL,
  longitude REAL NOT NULL, latitude REAL NOT NULL)"""
indexes = {
    "stations_province_idx": "stations (province)",
    "stations_status_idx": "stations (status)",
    "stations_realtime_idx": "stations (real_time)",
    "stations_listing_idx": "stations (%s)" % columns,
}
insert = "INSERT INTO stations (%s) VALUES (%s)" % (columns, ", ".join("?" * 12))
copy = "INSERT INTO stations (%s) SELECT * FROM rows" % columns


def connect(path):
    c = sqlite3.connect(path, isolation_level=None)
    c.execute("CREATE TEMP TABLE rows AS SELECT %s FROM stations WHERE 0" % columns
              if path == cache else "CREATE TEMP TABLE rows (%s)" % columns)
    c.executemany("INSERT INTO rows VALUES (%s)" % ", ".join("?" * 12), rows)
    return c

folder = tempfile.mkdtemp(prefix="veltrane-anchor-")
cache = os.path.join(folder, "cache.sqlite3")
setup = sqlite3.connect(cache, isolation_level=None)
setup.execute("PRAGMA journal_mode = WAL")
setup.execute(table)
for name, on in indexes.items():
    setup.execute("CREATE INDEX %s ON %s" % (name, on))
setup.execute("CREATE TABLE metadata (key TEXT PRIMARY KEY, value TEXT NOT NULL, "
              "updated_at TEXT NOT NULL)")
setup.executemany(insert, rows)
setup.close()


def refill(pragmas):
    c = connect(cache)
    marks = [time.perf_counter()]
    c.execute("PRAGMA cache_size = -65536")
    for pragma in pragmas:
        c.execute("PRAGMA " + pragma)
    c.execute("BEGIN IMMEDIATE")
    c.execute("DELETE FROM stations")
    for name in indexes:
        c.execute("DROP INDEX " + name)
    marks.append(time.perf_counter())
    c.execute(copy)
    marks.append(time.perf_counter())
    for name, on in indexes.items():
        c.execute("CREATE INDEX %s ON %s" % (name, on))
    marks.append(time.perf_counter())
    c.execute("COMMIT")
    marks.append(time.perf_counter())
    c.close()
    marks.append(time.perf_counter())
    names = ["empty", "insert", "indexes", "commit", "close"]
    return dict(zip(names, [b - a for a, b in zip(marks, marks[1:])]))


def bare_insert():
    path = os.path.join(folder, "bare.sqlite3")
    if os.path.exists(path):
        os.remove(path)
    c = connect(path)
    start = time.perf_counter()
    c.execute("PRAGMA journal_mode = OFF")
    c.execute("PRAGMA synchronous = OFF")
    c.execute(table)
    c.execute("BEGIN")
    c.execute(copy)
    c.execute("COMMIT")
    c.close()
    return {"all": time.perf_counter() - start}


def key_order_read():
    start = time.perf_counter()
    c = sqlite3.connect(cache, isolation_level=None)
    # Every cell is looked at; the covering listing index gives the order.
    read = c.execute("SELECT count(*), max(name), sum(longitude), count(contributor) FROM "
                     "(SELECT %s FROM stations ORDER BY station_number)" % columns).fetchone()
    c.close()
    assert read[0] == count
    return {"all": time.perf_counter() - start}


variants = {
    "refill as the cache does": lambda: refill([]),
    "refill, checkpoint left to the close": lambda: refill(["wal_autocheckpoint = 0"]),
    "bare insert, no journal, no sync": bare_insert,
    "read in key order": key_order_read,
}
results = {name: [] for name in variants}
for _ in range(rounds):
    for name in random.sample(list(variants), len(variants)):
        results[name].append(variants[name]())
print("%d stations, %d rounds, load %s" % (count, rounds, os.getloadavg()))
for name, runs in results.items():
    phases = {p: 1000 * statistics.median(r[p] for r in runs) for p in runs[0]}
    total = 1000 * statistics.median(sum(r.values()) for r in runs)
    print("%-38s %7.1f ms  %s" % (name, total,
                                  " ".join("%s %.1f" % (p, v) for p, v in phases.items())))
shutil.rmtree(folder)
