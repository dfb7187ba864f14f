#!/usr/bin/env python3
"""A phone-drive bridge client written apart from the C++ code: reads the
endpoint file in the folder given, sends one "list" request for "/" and
prints the reply bytes exactly as they came, up to the bridge's close."""
import json
import os
import socket
import sys

folder = sys.argv[1]
with open(os.path.join(folder, "endpoint.json"), "rb") as f:
    endpoint = json.load(f)
request = {"token": endpoint["token"], "phone": "phone-1", "action": "list", "path": "/"}
line = json.dumps(request, separators=(",", ":")).encode() + b"\n"

with socket.create_connection(("127.0.0.1", endpoint["port"]), timeout=30) as s:
    s.sendall(line)
    reply = b""
    while True:
        chunk = s.recv(4096)
        if not chunk:
            break
        reply += chunk
sys.stdout.buffer.write(reply)
