#!/usr/bin/python3
"""An independent sender of shares over the LAN link, written with Python's
ssl and cryptography modules only.

certificate FOLDER CN: make a self-signed certificate for device CN in
    FOLDER (peer.crt, peer.key, peer.der), so that a test can trust it
    before the instance starts, as pairing would have left it.

send --port P --id ID --folder FOLDER --pin DER --share JSON...: connect to
    the instance's link port, send the identity as one plain line, run TLS
    as the server with FOLDER's certificate (the instance's certificate
    --pin required of the other side), send the identity inside TLS, then
    one share packet for each --share, in order:
      {"url": U} or {"text": T}: a packet with no payload;
      {"file": PATH, "name": N, "transferId": I (optional),
       "total": S (optional, the size announced; the file's size if absent)}:
       serves the file's bytes over a TLS payload connection of its own and
       closes it when the file ends, so a file shorter than the total is a
       transfer cut there.
    Then prints every packet it reads until the connection ends. Events go
    to stdout as JSON lines.
"""
import argparse
import json
import os
import socket
import ssl
import sys
import time

from cryptography import x509
from cryptography.hazmat.primitives import serialization

import tls_peer


def emit(**event):
    sys.stdout.write(json.dumps(event) + "\n")
    sys.stdout.flush()


def make_certificate(folder, common_name):
    # The same certificate tls_peer.py makes, plus its DER for the test's
    # trust store.
    cert_path, _ = tls_peer.make_certificate(common_name, folder)
    with open(cert_path, "rb") as f:
        cert = x509.load_pem_x509_certificate(f.read())
    with open(os.path.join(folder, "peer.der"), "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.DER))


def packet(kind, body, **extra):
    p = {"id": int(time.time() * 1000), "type": kind, "body": body}
    p.update(extra)
    return (json.dumps(p) + "\n").encode()


def identity(device_id):
    return packet("kdeconnect.identity", {
        "deviceId": device_id,
        "deviceName": "Python Sender",
        "deviceType": "phone",
        "protocolVersion": 8,
        "incomingCapabilities": ["kdeconnect.share.request"],
        "outgoingCapabilities": ["kdeconnect.share.request"],
    })


def context(args, server_side):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER if server_side else ssl.PROTOCOL_TLS_CLIENT)
    if not server_side:
        ctx.check_hostname = False
    ctx.load_cert_chain(os.path.join(args.folder, "peer.crt"),
                        os.path.join(args.folder, "peer.key"))
    with open(args.pin, "rb") as f:
        ctx.load_verify_locations(cadata=f.read())
    ctx.verify_mode = ssl.CERT_REQUIRED
    ctx.options |= ssl.OP_IGNORE_UNEXPECTED_EOF
    return ctx


def share_file(args, tls, share):
    """Offers the file, serves it to the first client that passes the pin,
    and closes when the file ends."""
    size = os.path.getsize(share["file"])
    total = share.get("total", size)
    body = {"filename": share["name"], "numberOfFiles": 1, "totalPayloadSize": total}
    if "transferId" in share:
        body["pontil.transferId"] = share["transferId"]
    payload_ctx = context(args, True)
    with socket.socket() as listener:
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        listener.settimeout(60)
        port = listener.getsockname()[1]
        tls.sendall(packet("kdeconnect.share.request", body, payloadSize=total,
                           payloadTransferInfo={"port": port}))
        conn, _ = listener.accept()
        conn.settimeout(60)
        sent = 0
        try:
            with payload_ctx.wrap_socket(conn, server_side=True) as payload:
                with open(share["file"], "rb") as f:
                    while chunk := f.read(65536):
                        payload.sendall(chunk)
                        sent += len(chunk)
                payload.unwrap()
        except OSError as e:  # the receiver may close first once it has all
            emit(event="payload-error", text=str(e))
    emit(event="served", name=share["name"], bytes=sent)


def send(args):
    ctx = context(args, True)
    sock = socket.create_connection(("127.0.0.1", args.port), timeout=60)
    sock.sendall(identity(args.id))
    tls = ctx.wrap_socket(sock, server_side=True)
    emit(event="tls", version=tls.version())
    tls.sendall(identity(args.id))
    for text in args.share:
        share = json.loads(text)
        if "file" in share:
            share_file(args, tls, share)
        else:
            tls.sendall(packet("kdeconnect.share.request", share))
            emit(event="sent", body=share)
    emit(event="done")
    buffered = b""
    while True:
        try:
            chunk = tls.recv(65536)
        except OSError as e:
            emit(event="error", text=str(e))
            break
        if not chunk:
            break
        buffered += chunk
        while b"\n" in buffered:
            line, buffered = buffered.split(b"\n", 1)
            emit(event="line", packet=json.loads(line))
    emit(event="closed")


def main():
    if sys.argv[1] == "certificate":
        make_certificate(sys.argv[2], sys.argv[3])
        return
    p = argparse.ArgumentParser()
    p.add_argument("mode", choices=["send"])
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--id", required=True)
    p.add_argument("--folder", required=True)
    p.add_argument("--pin", required=True)
    p.add_argument("--share", action="append", default=[])
    send(p.parse_args())


main()
