#!/usr/bin/env python3
"""Writes a notification database fixture, independently of the reader.

Usage: notification_db.py OUT.db < LAYOUT.json

LAYOUT: {"schema": "standard" | "other" | "failing", "rows": [ROW...]}
ROW: {"id": rec_id, "app": identifier, "date": seconds since 2001-01-01,
      and one of "req": {...} (top level {"req": req}), "plist": {...}
      (the whole top level), "xml": {...} (top level as an XML plist),
      "hex": "..." (raw bytes), or none of them (NULL data)}

"failing" makes reading the row with id 1 fail at step time: `record` is a
view whose data raises for that row, over a table whose index on the date
lets newer rows come out before it.
"""
import json
import plistlib
import sqlite3
import sys

layout = json.load(sys.stdin)
schema = layout.get("schema", "standard")
db = sqlite3.connect(sys.argv[1])
if schema == "other":
    db.execute("CREATE TABLE app (id INTEGER PRIMARY KEY, bundle TEXT)")
    db.execute("CREATE TABLE notes (id INTEGER PRIMARY KEY, app INTEGER, payload BLOB, ts REAL)")
else:
    db.execute("CREATE TABLE app (app_id INTEGER PRIMARY KEY, identifier TEXT)")
    if schema == "failing":
        db.execute("CREATE TABLE kept (rec_id INTEGER PRIMARY KEY, app_id INTEGER, raw BLOB, "
                   "delivered_date REAL)")
        db.execute("CREATE INDEX by_date ON kept (delivered_date)")
        db.execute("CREATE VIEW record AS SELECT rec_id, app_id, delivered_date, "
                   "CASE WHEN rec_id = 1 THEN json('not json') ELSE raw END AS data FROM kept")
    else:
        db.execute("CREATE TABLE record (rec_id INTEGER PRIMARY KEY, app_id INTEGER, "
                   "data BLOB, delivered_date REAL)")

apps = {}
for row in layout.get("rows", []):
    app = row["app"]
    if app not in apps:
        apps[app] = len(apps) + 1
        if schema != "other":
            db.execute("INSERT INTO app VALUES (?, ?)", (apps[app], app))
    if "req" in row:
        data = plistlib.dumps({"req": row["req"]}, fmt=plistlib.FMT_BINARY)
    elif "plist" in row:
        data = plistlib.dumps(row["plist"], fmt=plistlib.FMT_BINARY)
    elif "xml" in row:
        data = plistlib.dumps(row["xml"], fmt=plistlib.FMT_XML)
    elif "hex" in row:
        data = bytes.fromhex(row["hex"])
    else:
        data = None
    if schema == "failing":
        db.execute("INSERT INTO kept (rec_id, app_id, raw, delivered_date) VALUES (?, ?, ?, ?)",
                   (row["id"], apps[app], data, row["date"]))
    elif schema == "standard":
        db.execute("INSERT INTO record VALUES (?, ?, ?, ?)",
                   (row["id"], apps[app], data, row["date"]))
db.commit()
db.close()
