#!/usr/bin/python3
"""An independent TLS payload peer for the tests.

serve CERT KEY FILE PEER_CERT [PAUSE]: listen on 127.0.0.1 (a free port,
    printed on the first line of stdout), require the client to present
    PEER_CERT, send FILE, close. With PAUSE, wait that many seconds both
    before the handshake and after it. Then prints how the client let go:
    "ended" (TLS ended in order: it took everything) or "reset" (it dropped
    the connection: what was sent was not taken).
hold CERT KEY PORT SECONDS: connect as a client with CERT, read nothing for
    SECONDS, then close. Its segments are as small as a phone's network
    makes them and its window is small, so the sender's kernel takes less
    than a chunk of what it writes.
fetch CERT KEY PORT SIZE [--roomy] [--late SECONDS] THEN [SECONDS]: connect as a
    client with CERT, read exactly SIZE bytes and print "fetched N" (N bytes
    arrived); then, as THEN says, "close" the socket at once without ending
    TLS (as a receiver that stops at the size does), "wait" SECONDS first,
    "reset" the connection, or "await" the sender's end for at most SECONDS
    and print "sender ended" or "sender silent", then "ticket" or "no
    ticket" (whether a TLS session ticket came). Prints "closed" once done.
    THEN may also end TLS first, with close_notify: "end-reset" (after
    SECONDS, so the rest can arrive) then closes the socket with what is
    still unread (its kernel resets the connection), "end-late" the same
    but closes SECONDS after its close_notify,
    "end-half" ends the TCP stream in order and waits at most SECONDS for
    the sender to close, "end-await" waits at most SECONDS for the sender's
    answer, reads it and closes (so nothing is left unread), "end-close"
    closes SECONDS (a fraction) after its close_notify, reading nothing
    more, "end-wait" waits at most SECONDS for the sender's end without
    ending its own or reading anything more, then closes.
    With --roomy, the receive buffer is large, so the kernel takes (and
    acknowledges) more of what the sender wrote than was read.
    With --late, the receive buffer is the smallest the kernel allows and
    nothing is read for SECONDS after the handshake, so what the sender
    wrote waits in its own send queue meanwhile.
stranger KIND PORT [CERT KEY]: connect as someone the offer must turn away
    and print "closed" once the offer closed the connection, or "still open"
    after 30 seconds. KIND: plain (HTTP instead of TLS), nocert (TLS without
    a client certificate), cert (TLS with CERT), silent (send nothing).
"""
import os
import select
import socket
import ssl
import struct
import sys
import time


def serve(cert, key, path, peer_cert, pause="0"):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert, key)
    ctx.verify_mode = ssl.CERT_REQUIRED
    ctx.load_verify_locations(peer_cert)
    with socket.socket() as listener:
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        print(listener.getsockname()[1], flush=True)
        listener.settimeout(20)
        conn, _ = listener.accept()
        time.sleep(float(pause))
        with ctx.wrap_socket(conn, server_side=True) as tls:
            time.sleep(float(pause))
            try:
                with open(path, "rb") as f:
                    while True:
                        chunk = f.read(65536)
                        if not chunk:
                            break
                        try:
                            tls.sendall(chunk)
                        except ssl.SSLEOFError:
                            # Python's ssl reports a write onto a connection
                            # the peer reset as this as often as not: the
                            # file was not taken either way.
                            raise ConnectionResetError from None
                tls.unwrap()
                print("ended", flush=True)
            except (ConnectionResetError, BrokenPipeError):
                print("reset", flush=True)
            except Exception as e:  # one line the test shows, not a traceback it cuts
                print("failed " + repr(e), flush=True)


def hold(cert, key, port, seconds):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    ctx.load_cert_chain(cert, key)
    ctx.check_hostname = False
    ctx.verify_mode = ssl.CERT_NONE
    ctx.maximum_version = ssl.TLSVersion.TLSv1_2  # the handshake is over before we stop reading
    with socket.socket() as raw:
        # Before connecting: the window stays small, so the sender's
        # congestion window and send buffer never grow past a chunk.
        raw.setsockopt(socket.IPPROTO_TCP, socket.TCP_MAXSEG, 1400)
        raw.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        raw.settimeout(10)
        raw.connect(("127.0.0.1", int(port)))
        with ctx.wrap_socket(raw) as tls:
            print("connected", flush=True)
            time.sleep(float(seconds))


def fetch(cert, key, port, size, *rest):
    late = None
    roomy = rest[0] == "--roomy"
    if roomy:
        rest = rest[1:]
    if rest[0] == "--late":
        late, rest = float(rest[1]), rest[2:]
    then, seconds = rest[0], rest[1] if len(rest) > 1 else "0"
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    ctx.load_cert_chain(cert, key)
    ctx.check_hostname = False
    ctx.verify_mode = ssl.CERT_NONE
    raw = socket.socket()
    if late is not None:
        # Before connecting, so the window offered is small from the start.
        raw.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1)
    if roomy:
        raw.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 20)
    raw.settimeout(30)
    raw.connect(("127.0.0.1", int(port)))
    tls = ctx.wrap_socket(raw)
    if late is not None:
        time.sleep(late)
    done, size = 0, int(size)
    while done < size:
        chunk = tls.recv(min(65536, size - done))
        if not chunk:
            break
        done += len(chunk)
    print("fetched %d" % done, flush=True)
    if then.startswith("end-"):
        end_tls(tls, then, float(seconds))
    elif then == "wait":
        time.sleep(float(seconds))
    elif then == "reset":
        tls.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    elif then == "await":
        tls.settimeout(float(seconds))
        try:
            while tls.recv(4096):
                pass
            print("sender ended", flush=True)
        except socket.timeout:
            print("sender silent", flush=True)
        except OSError as e:
            print("sender failed " + type(e).__name__, flush=True)
        session = tls.session
        print("ticket" if session is not None and session.has_ticket else "no ticket", flush=True)
    # Closes the socket without a close_notify: only the TCP end goes out.
    tls.close()
    print("closed", flush=True)


def end_tls(tls, then, seconds):
    if then in ("end-reset", "end-late"):
        # Lets the rest arrive, unread, before ending.
        time.sleep(seconds)
    # Sends close_notify without waiting for the sender's.
    tls.setblocking(False)
    try:
        tls.unwrap()
    except (ssl.SSLError, OSError):
        pass
    fd = tls.fileno()
    if then == "end-late":
        # Whatever the sender does meanwhile, the rest stays unread.
        time.sleep(seconds)
    elif then == "end-close":
        # Busy, as a sleep this short would take far longer.
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            pass
    elif then == "end-wait":
        poller = select.poll()
        poller.register(fd, select.POLLRDHUP)
        print("sender ended" if poller.poll(seconds * 1000) else "sender silent", flush=True)
    elif then == "end-half":
        tls.shutdown(socket.SHUT_WR)
        # What is unread stays so: only the sender's end is awaited.
        poller = select.poll()
        poller.register(fd, select.POLLRDHUP)
        print("sender ended" if poller.poll(seconds * 1000) else "sender silent", flush=True)
    elif then == "end-await":
        # The sender's answer or end, read off the socket so that closing
        # leaves nothing unread.
        deadline = time.monotonic() + seconds
        while True:
            ready, _, _ = select.select([fd], [], [], max(0, deadline - time.monotonic()))
            if not ready:
                print("sender silent", flush=True)
                break
            try:
                if not os.read(fd, 65536):
                    print("sender ended", flush=True)
                    break
            except OSError as e:
                print("sender failed " + type(e).__name__, flush=True)
                break
            print("sender answered", flush=True)
            break


def stranger(kind, port, cert=None, key=None):
    with socket.create_connection(("127.0.0.1", int(port)), timeout=30) as raw:
        try:
            if kind in ("nocert", "cert"):
                ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
                ctx.check_hostname = False
                ctx.verify_mode = ssl.CERT_NONE
                if kind == "cert":
                    ctx.load_cert_chain(cert, key)
                with ctx.wrap_socket(raw) as tls:
                    while tls.recv(4096):
                        pass
            else:
                if kind == "plain":
                    raw.sendall(b"GET / HTTP/1.0\r\n\r\n")
                while raw.recv(4096):
                    pass
        except socket.timeout:
            print("still open", flush=True)
            return
        except (ssl.SSLError, OSError):
            pass
        print("closed", flush=True)


if __name__ == "__main__":
    mode = sys.argv[1]
    if mode == "serve":
        serve(*sys.argv[2:7])
    elif mode == "hold":
        hold(*sys.argv[2:6])
    elif mode == "fetch":
        fetch(*sys.argv[2:])
    elif mode == "stranger":
        stranger(*sys.argv[2:])
