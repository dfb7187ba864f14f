#!/usr/bin/python3
"""Peers on the local network that never finish, or abuse, the link set-up.

Each case runs against a LanLink on 127.0.0.1 and reports JSON lines on
stdout; every wait has its own deadline (--deadline seconds), so a LanLink
that never closes shows up as "still-open" rather than a hang.

  idle --port P --count N [--legit-id ID]   N idle connections (from
      127.0.0.1), then a legitimate peer from 127.0.0.2; reports when the
      first and when the last idle connection was closed by the LanLink
  stall --port P --at partial|plain|identity   an incoming connection that
      stops after part of the identity line, after the whole line (the
      LanLink's ClientHello goes unanswered), or after the handshake
  stall-outgoing --at plain|hello|identity   listens; the LanLink connects
      and the peer stops after reading its line, after sending a
      ClientHello, or after the handshake
  legit --port P --id ID [--capabilities N] [--hold S]   a peer that links,
      optionally holds the link S seconds, then sends a ping
  long-identity --port P --id ID --size BYTES   after the handshake, an
      identity line inside TLS of BYTES bytes without its line feed
"""
import argparse
import datetime
import json
import os
import resource
import select
import socket
import ssl
import sys
import tempfile
import threading
import time

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import NameOID

lock = threading.Lock()


def emit(**event):
    with lock:
        sys.stdout.write(json.dumps(event) + "\n")
        sys.stdout.flush()


def server_context(common_name, folder):
    key = ec.generate_private_key(ec.SECP256R1())
    name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, common_name)])
    now = datetime.datetime.utcnow()
    cert = (x509.CertificateBuilder().subject_name(name).issuer_name(name)
            .public_key(key.public_key()).serial_number(x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(days=1))
            .not_valid_after(now + datetime.timedelta(days=3650))
            .sign(key, hashes.SHA256()))
    cert_path = os.path.join(folder, common_name + ".crt")
    key_path = os.path.join(folder, common_name + ".key")
    with open(cert_path, "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.PEM))
    with open(key_path, "wb") as f:
        f.write(key.private_bytes(serialization.Encoding.PEM,
                                  serialization.PrivateFormat.PKCS8,
                                  serialization.NoEncryption()))
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert_path, key_path)
    # The LanLink checks certificates after the handshake; this side does not.
    ctx.verify_mode = ssl.CERT_NONE
    return ctx


def client_context(common_name, folder):
    server = server_context(common_name, folder)  # writes the certificate files
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    ctx.check_hostname = False
    ctx.verify_mode = ssl.CERT_NONE
    ctx.load_cert_chain(os.path.join(folder, common_name + ".crt"),
                        os.path.join(folder, common_name + ".key"))
    del server
    return ctx


def identity_line(device_id, capabilities=None):
    incoming = capabilities if capabilities is not None else ["kdeconnect.ping"]
    body = {"deviceId": device_id, "deviceName": "Hostile", "deviceType": "phone",
            "protocolVersion": 8, "incomingCapabilities": incoming,
            "outgoingCapabilities": ["kdeconnect.ping"]}
    return (json.dumps({"id": 1, "type": "kdeconnect.identity", "body": body},
                       separators=(",", ":")) + "\n").encode()


def short_names(count):
    """`count` distinct names of at most three characters, so that 10,000 of
    them still fit an identity line of 64 KiB."""
    digits = "abcdefghijklmnopqrstuvwxyz0123456789"
    names = []
    for i in range(count):
        name = ""
        while True:
            name = digits[i % 36] + name
            i //= 36
            if i == 0:
                break
        names.append(name)
    return names


def connect(port, source="127.0.0.1", timeout=60):
    sock = socket.socket()
    sock.bind((source, 0))
    sock.settimeout(timeout)
    sock.connect(("127.0.0.1", port))
    return sock


def wait_closed(sock, deadline, start=None):
    """Seconds from `start` (now if not given) until the peer closed `sock`,
    or None at the deadline."""
    start = time.monotonic() if start is None else start
    sock.setblocking(False)
    poller = select.poll()
    poller.register(sock, select.POLLIN)
    while time.monotonic() - start < deadline:
        if not poller.poll(500):
            continue
        try:
            if not sock.recv(65536):
                return time.monotonic() - start
        except (BlockingIOError, ssl.SSLWantReadError):
            continue
        except OSError:  # reset, or TLS ended without close_notify
            return time.monotonic() - start
    return None


def report_closed(case, seconds, stalled=True):
    """`stalled` is False when the close came before this side reached the
    point where it stops (a loaded machine may take that long)."""
    if seconds is None:
        emit(event="still-open", case=case)
    else:
        emit(event="closed", case=case, seconds=round(seconds, 3), stalled=stalled)


def legit(args, folder, source="127.0.0.1", linger=True):
    ctx = server_context(args.id, folder)
    sock = connect(args.port, source)
    sock.sendall(identity_line(args.id))
    tls = ctx.wrap_socket(sock, server_side=True)
    names = short_names(args.capabilities) if args.capabilities else None
    tls.sendall(identity_line(args.id, names))
    line = b""
    while not line.endswith(b"\n"):
        chunk = tls.recv(1)
        if not chunk:
            emit(event="refused", id=args.id)
            return
        line += chunk
    emit(event="linked", id=args.id, size=len(line))
    if args.hold:
        time.sleep(args.hold)  # past the set-up bound: the link must stay
    packet = {"id": 2, "type": "kdeconnect.ping", "body": {}}
    tls.sendall((json.dumps(packet) + "\n").encode())
    emit(event="pinged", id=args.id)
    if linger:
        wait_closed(tls, args.deadline)


def idle(args, folder):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, min(hard, args.count + 256)), hard))
    start = time.monotonic()
    sockets = [connect(args.port) for _ in range(args.count)]
    emit(event="opened", count=len(sockets), seconds=round(time.monotonic() - start, 3))
    helper = None
    if args.legit_id:
        args.id = args.legit_id
        helper = threading.Thread(target=legit, args=(args, folder, "127.0.0.2", False))
        helper.start()
    poller = select.poll()
    by_fd = {}
    for s in sockets:
        s.setblocking(False)
        poller.register(s, select.POLLIN)
        by_fd[s.fileno()] = s
    while by_fd and time.monotonic() - start < args.deadline:
        for fd, _ in poller.poll(500):
            s = by_fd[fd]
            try:
                data = s.recv(1)
            except (ConnectionResetError, BrokenPipeError):
                data = b""
            except BlockingIOError:
                continue
            if not data:
                if len(by_fd) == args.count:
                    emit(event="first-closed", seconds=round(time.monotonic() - start, 3))
                poller.unregister(fd)
                del by_fd[fd]
                s.close()
    emit(event="idle-closed", closed=args.count - len(by_fd), of=args.count,
         seconds=round(time.monotonic() - start, 3))
    if helper:
        helper.join(args.deadline)


# The LanLink's set-up bound runs from the moment it has the connection, so
# the times reported count from there, and everything that takes time (keys,
# certificates) is made before: a loaded machine must not spend the bound.
def stall(args, folder):
    ctx = server_context("stalling_peer_0123456789abcdef01", folder)
    sock = connect(args.port)
    start = time.monotonic()
    try:
        if args.at == "partial":
            sock.sendall(identity_line("stalling_peer_0123456789abcdef01")[:40])
        else:
            sock.sendall(identity_line("stalling_peer_0123456789abcdef01"))
        if args.at == "identity":
            sock = ctx.wrap_socket(sock, server_side=True)
            emit(event="handshake-done")
    except OSError:
        report_closed(args.at, time.monotonic() - start, stalled=False)
        return
    report_closed(args.at, wait_closed(sock, args.deadline, start))


def stall_outgoing(args, folder):
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    listener.settimeout(args.deadline)
    ctx = client_context("stalling_peer_0123456789abcdef01", folder)
    emit(event="listening", port=listener.getsockname()[1])
    sock, _ = listener.accept()
    start = time.monotonic()
    sock.settimeout(args.deadline)
    try:
        line = b""
        while not line.endswith(b"\n"):
            chunk = sock.recv(1)
            if not chunk:
                report_closed(args.at, time.monotonic() - start, stalled=False)
                return
            line += chunk
        if args.at == "hello":
            incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
            hello = ctx.wrap_bio(incoming, outgoing, server_side=False)
            try:
                hello.do_handshake()
            except ssl.SSLWantReadError:
                pass
            sock.sendall(outgoing.read())
        elif args.at == "identity":
            sock = ctx.wrap_socket(sock, server_side=False)
            emit(event="handshake-done")
    except OSError:
        report_closed(args.at, time.monotonic() - start, stalled=False)
        return
    report_closed(args.at, wait_closed(sock, args.deadline, start))


def long_identity(args, folder):
    ctx = server_context(args.id, folder)
    sock = connect(args.port)
    sock.sendall(identity_line(args.id))
    tls = ctx.wrap_socket(sock, server_side=True)
    part = b"{" + b"a" * 65535
    sent = 0
    try:
        while sent < args.size:
            tls.sendall(part[:min(len(part), args.size - sent)])
            sent += min(len(part), args.size - sent)
        seconds = wait_closed(tls, args.deadline)
        emit(event="sent-all", sent=sent, closed=seconds is not None)
    except OSError as e:
        emit(event="closed", case="long-identity", sent=sent, text=str(e))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("case", choices=["idle", "stall", "stall-outgoing", "legit", "long-identity"])
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--count", type=int, default=0)
    p.add_argument("--id", default="legit_peer_0123456789abcdef01234")
    p.add_argument("--legit-id")
    p.add_argument("--at", default="partial")
    p.add_argument("--capabilities", type=int, default=0)
    p.add_argument("--hold", type=float, default=0)
    p.add_argument("--size", type=int, default=16 << 20)
    p.add_argument("--deadline", type=float, default=60)
    args = p.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        {"idle": idle, "stall": stall, "stall-outgoing": stall_outgoing, "legit": legit,
         "long-identity": long_identity}[args.case](args, folder)


main()
