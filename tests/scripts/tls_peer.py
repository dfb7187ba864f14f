#!/usr/bin/python3
"""An independent peer of the LAN link, written with Python's ssl module.

connect mode: opens TCP to --port, sends its identity as one plain line and
runs TLS as the server. accept mode: listens on 127.0.0.1 (reports the port),
reads the plain identity line, and runs TLS as the client. Both sides present
a certificate (made here with `cryptography`, common name --cn) and verify
the other's against the pinned certificate --pin (DER).

After the handshake it sends its identity inside TLS (protocol version 8 and
later), then carries out --then, then prints every line it reads until the
connection ends. Events go to stdout as JSON lines.
"""
import argparse
import datetime
import json
import os
import socket
import ssl
import sys
import tempfile
import time

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import rsa
from cryptography.x509.oid import NameOID


def emit(**event):
    sys.stdout.write(json.dumps(event) + "\n")
    sys.stdout.flush()


def make_certificate(common_name, folder):
    key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
    name = x509.Name([
        x509.NameAttribute(NameOID.COMMON_NAME, common_name),
        x509.NameAttribute(NameOID.ORGANIZATION_NAME, "KDE"),
        x509.NameAttribute(NameOID.ORGANIZATIONAL_UNIT_NAME, "KDE Connect"),
    ])
    now = datetime.datetime.utcnow()
    cert = (x509.CertificateBuilder().subject_name(name).issuer_name(name)
            .public_key(key.public_key()).serial_number(x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(days=1))
            .not_valid_after(now + datetime.timedelta(days=3650))
            .sign(key, hashes.SHA256()))
    cert_path = os.path.join(folder, "peer.crt")
    key_path = os.path.join(folder, "peer.key")
    with open(cert_path, "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.PEM))
    with open(key_path, "wb") as f:
        f.write(key.private_bytes(serialization.Encoding.PEM,
                                  serialization.PrivateFormat.TraditionalOpenSSL,
                                  serialization.NoEncryption()))
    spki = cert.public_key().public_bytes(serialization.Encoding.DER,
                                          serialization.PublicFormat.SubjectPublicKeyInfo)
    emit(event="certificate", der=cert.public_bytes(serialization.Encoding.DER).hex(),
         spki=spki.hex())
    return cert_path, key_path


def identity_line(args, device_id):
    body = {
        "deviceId": device_id,
        "deviceName": "Python Peer",
        "deviceType": "phone",
        "protocolVersion": args.version,
        "incomingCapabilities": ["kdeconnect.ping"],
        "outgoingCapabilities": ["kdeconnect.battery", "kdeconnect.ping"],
        "features": ["media"],
    }
    if args.announce_port:
        body["tcpPort"] = args.announce_port
    packet = {"id": int(time.time() * 1000), "type": "kdeconnect.identity", "body": body}
    return (json.dumps(packet) + "\n").encode()


def context(args, server_side, folder):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER if server_side else ssl.PROTOCOL_TLS_CLIENT)
    if not server_side:
        ctx.check_hostname = False
    cert_path, key_path = make_certificate(args.cn or args.id, folder)
    ctx.load_cert_chain(cert_path, key_path)
    with open(args.pin, "rb") as f:
        ctx.load_verify_locations(cadata=f.read())
    ctx.verify_mode = ssl.CERT_REQUIRED
    ctx.options |= ssl.OP_IGNORE_UNEXPECTED_EOF
    return ctx


def read_plain_line(sock):
    data = b""
    while not data.endswith(b"\n"):
        chunk = sock.recv(1)
        if not chunk:
            raise EOFError("closed before the identity line ended")
        data += chunk
    return data


def run_link(args, tls):
    emit(event="tls", version=tls.version())
    try:
        send_then(args, tls)
    except OSError as e:  # ssl.SSLError and connection errors included
        emit(event="error", text=str(e))
        emit(event="closed")
        return
    read_until_closed(tls)


def send_then(args, tls):
    if args.version >= 8:
        if "garbage" in args.then:
            tls.sendall(b"this is not json\n{\"type\": 12}\n")
        tls.sendall(identity_line(args, args.tls_identity_id or args.id))
    for action in args.then:
        if action == "ping":
            packet = {"id": 1, "type": "kdeconnect.ping", "body": {"message": "from python"}}
            tls.sendall((json.dumps(packet) + "\n").encode())
        elif action == "junk":
            tls.sendall(b"\n\nnot json at all\n")
        elif action == "long-line":
            part = b"a" * (1 << 20)
            for _ in range(16):
                tls.sendall(part)
            tls.sendall(b"a")


def read_until_closed(tls):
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
    p = argparse.ArgumentParser()
    p.add_argument("--mode", choices=["connect", "accept"], required=True)
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--id", required=True)
    p.add_argument("--cn")
    p.add_argument("--tls-identity-id")
    p.add_argument("--version", type=int, default=8)
    p.add_argument("--pin", required=True)
    p.add_argument("--announce-port", type=int)
    p.add_argument("--then", action="append", default=[])
    args = p.parse_args()

    with tempfile.TemporaryDirectory() as folder:
        if args.mode == "connect":
            ctx = context(args, True, folder)
            sock = socket.create_connection(("127.0.0.1", args.port), timeout=60)
            sock.sendall(identity_line(args, args.id))
            try:
                tls = ctx.wrap_socket(sock, server_side=True)
            except (ssl.SSLError, ConnectionError, OSError) as e:
                emit(event="handshake-failed", text=str(e))
                emit(event="closed")
                return
        else:
            ctx = context(args, False, folder)
            listener = socket.socket()
            listener.bind(("127.0.0.1", 0))
            listener.listen(1)
            listener.settimeout(60)
            emit(event="listening", port=listener.getsockname()[1])
            sock, _ = listener.accept()
            sock.settimeout(60)
            emit(event="plain", packet=json.loads(read_plain_line(sock)))
            try:
                tls = ctx.wrap_socket(sock, server_side=False)
            except (ssl.SSLError, ConnectionError, OSError) as e:
                emit(event="handshake-failed", text=str(e))
                emit(event="closed")
                return
        run_link(args, tls)


if __name__ == "__main__":
    main()
