#!/usr/bin/env python3
"""Plays the phone-storage file system against a running phone-drive bridge,
written apart from the C++ code. Usage:

  drive_files_client.py FOLDER PHONE WORKDIR [UPLOAD_SOURCE]

Reads the endpoint file in FOLDER, then asks for "list /", "download
/photo.jpg" (moving the saved file to WORKDIR/downloaded, as the file system
takes it into its own storage) and, when UPLOAD_SOURCE is given, "upload" of
that file to /uploaded.bin, staged as a UUID-named copy in FOLDER/Uploads and
removed afterwards. Prints one reply line per request, exactly as received."""
import json
import os
import shutil
import socket
import sys
import uuid

folder, phone, workdir = sys.argv[1], sys.argv[2], sys.argv[3]
upload_source = sys.argv[4] if len(sys.argv) > 4 else None
with open(os.path.join(folder, "endpoint.json"), "rb") as f:
    endpoint = json.load(f)


def ask(action, path, **extra):
    request = {"token": endpoint["token"], "phone": phone, "action": action, "path": path}
    request.update(extra)
    line = json.dumps(request, separators=(",", ":")).encode() + b"\n"
    with socket.create_connection(("127.0.0.1", endpoint["port"]), timeout=60) as s:
        s.sendall(line)
        reply = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            reply += chunk
    sys.stdout.buffer.write(reply)
    sys.stdout.flush()
    return json.loads(reply)


ask("list", "/")
downloaded = ask("download", "/photo.jpg")
if "saved" in downloaded:
    shutil.move(downloaded["saved"], os.path.join(workdir, "downloaded"))
if upload_source:
    uploads = os.path.join(folder, "Uploads")
    os.makedirs(uploads, mode=0o700, exist_ok=True)
    staged = os.path.join(uploads, str(uuid.uuid4()).upper())
    shutil.copyfile(upload_source, staged)
    try:
        ask("upload", "/uploaded.bin", file=staged)
    finally:
        os.remove(staged)
