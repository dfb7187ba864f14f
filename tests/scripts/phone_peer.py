#!/usr/bin/python3
"""A phone on the bench: an independent device of the LAN protocol, written
with Python's ssl and cryptography modules only, driven by JSON lines.

certificate FOLDER ID: make the phone's certificate for device ID in FOLDER
    (peer.crt, peer.key, peer.der) so a test can seed trust before starting.

run --id ID --folder FOLDER [--name N] [--type phone|tablet|tv|desktop]
    [--incoming T,T...] [--outgoing T,T...] [--features F,F...]
    [--trust DER]... [--know DER]... [--udp-port 1716]
    Listens for links on a port the kernel picks and for identities on the
    UDP port, in whatever network namespace it runs in. --trust: a device's
    certificate, trusted as pairing would have left it (its id is the
    common name). --know: a certificate the TLS layer lets through when this
    phone is the TLS server; Python's ssl has no verification callback, so
    a server here can only ask for client certificates it already knows
    (trusted ones are known). As TLS client it takes any certificate. Either
    way the common name and the pin are checked after the handshake.

Commands, one JSON object per line on stdin, named by "do":
    announce {host?}              one identity datagram (broadcast without host)
    connect {host?, port?}        link to a device (default: the last one heard)
    send {type, body}             any packet on the link
    pair | accept | reject | unpair
    send-file {type, body, path, offset?}
                                  the packet with a payload: the file from
                                  offset, served once to the linked device
    send-stream {type, body, text}
                                  the packet with an unsized payload: text, then
                                  the end
    screen {video, width, height, fps?, audio?}
                                  what a start request ("pontil.screen.request")
                                  is answered with from now on: a live stream of
                                  the Annex B H.264 file `video` (cut at its
                                  access unit delimiters, looped, paced at fps)
                                  and, with audio, PCM of 440 Hz left and
                                  880 Hz right at 48 kHz, each piece framed
                                  with the 13-byte screen frame header; a stop
                                  request ends the stream
                                  or, with jpeg instead of video, the JPEG
                                  file `jpeg` as each picture of a computer's
                                  screen ("codec": "jpeg")
    screen-share                  starts that stream now, unasked, as a phone
                                  or computer whose user began sharing there
    screen-end                    ends the running screen stream
    close                         close the link and the payloads it serves
    quit

Events, one JSON object per line on stdout, named by "event":
    ready {port, deviceId, certificate}  listening
    heard {identity, host}        an identity datagram from another device (a
                                  repeat of the last one is not reported)
    linked {outgoing, host, identity, certificate}
    packet {packet}               every packet received on a link
    pair {state, code?}           notPaired, requested, requestedByPeer, paired
    payload {packet, path, bytes, sha256} or payload-error {packet, text}
    served {type, bytes} or served-error {type, text}; served only when the
                                  receiver ended the connection in order, not
                                  when it reset it (it did not take the bytes)
    sent {packet}                 a packet written to the link
    announced {host, bytes}       an identity datagram sent
    closed {reason}               the link ended
    error {text}                  a command that could not run
A received payload is fetched at once into FOLDER/received.
"""
import argparse
import math
import struct
import datetime
import hashlib
import json
import os
import socket
import ssl
import sys
import threading
import time

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import rsa
from cryptography.x509.oid import NameOID

PROTOCOL_VERSION = 8
CHUNK = 262144

out_lock = threading.Lock()


def emit(**event):
    with out_lock:
        sys.stdout.write(json.dumps(event) + "\n")
        sys.stdout.flush()


def now_ms():
    return int(time.time() * 1000)


def make_certificate(folder, common_name):
    key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
    name = x509.Name([
        x509.NameAttribute(NameOID.COMMON_NAME, common_name),
        x509.NameAttribute(NameOID.ORGANIZATION_NAME, "KDE"),
        x509.NameAttribute(NameOID.ORGANIZATIONAL_UNIT_NAME, "KDE Connect"),
    ])
    now = datetime.datetime.now(datetime.timezone.utc)
    cert = (x509.CertificateBuilder().subject_name(name).issuer_name(name)
            .public_key(key.public_key()).serial_number(x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(days=1))
            .not_valid_after(now + datetime.timedelta(days=3650))
            .sign(key, hashes.SHA256()))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "peer.crt"), "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.PEM))
    with open(os.path.join(folder, "peer.der"), "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.DER))
    with open(os.path.join(folder, "peer.key"), "wb") as f:
        f.write(key.private_bytes(serialization.Encoding.PEM,
                                  serialization.PrivateFormat.TraditionalOpenSSL,
                                  serialization.NoEncryption()))


def common_name(der):
    try:
        cert = x509.load_der_x509_certificate(der)
        names = cert.subject.get_attributes_for_oid(NameOID.COMMON_NAME)
        return names[0].value if names else None
    except ValueError:
        return None


def spki(der):
    cert = x509.load_der_x509_certificate(der)
    return cert.public_key().public_bytes(serialization.Encoding.DER,
                                          serialization.PublicFormat.SubjectPublicKeyInfo)


def pairing_code(a, b, timestamp):
    first, second = (b, a) if a < b else (a, b)  # the larger key first
    return hashlib.sha256(first + second + str(timestamp).encode()).hexdigest()[:8].upper()


def line(packet):
    return (json.dumps(packet, separators=(",", ":"), sort_keys=True) + "\n").encode()


def safe_name(name):
    pieces = [p for p in name.replace("\\", "/").split("/") if p]
    return (pieces[-1] if pieces else "").lstrip(".") or "file"


class Link:
    def __init__(self, tls, identity, certificate, host, outgoing):
        self.tls = tls
        self.identity = identity
        self.certificate = certificate
        self.host = host
        self.outgoing = outgoing
        self.write_lock = threading.Lock()
        self.open = True

    def send(self, packet):
        with self.write_lock:
            self.tls.sendall(line(packet))

    def close(self):
        self.open = False
        try:
            self.tls.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.tls.close()


class Phone:
    def __init__(self, args):
        self.args = args
        self.folder = args.folder
        if not os.path.exists(os.path.join(self.folder, "peer.der")):
            make_certificate(self.folder, args.id)
        with open(os.path.join(self.folder, "peer.der"), "rb") as f:
            self.der = f.read()
        self.spki = spki(self.der)
        self.received = os.path.join(self.folder, "received")
        os.makedirs(self.received, exist_ok=True)
        # Device id to pinned certificate: seeded, then whatever pairing adds.
        self.trusted = {}
        self.known = []
        for path in args.trust:
            with open(path, "rb") as f:
                der = f.read()
            self.trusted[common_name(der)] = der
            self.known.append(der)
        for path in args.know:
            with open(path, "rb") as f:
                self.known.append(f.read())
        self.lock = threading.Lock()
        self.link = None
        self.state = "notPaired"
        self.request_timestamp = 0
        self.heard = None
        self.heard_identity = None
        self.fetches = 0
        # Payload connections being served; a closed link takes them along.
        self.serving = set()
        # The screen a start request gets, and the running stream's stop.
        self.screen = None
        self.screen_stop = None
        self.tcp = socket.socket()
        self.tcp.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.tcp.bind(("0.0.0.0", 0))
        self.tcp.listen(8)
        self.port = self.tcp.getsockname()[1]
        self.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.udp.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.udp.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
        self.udp.bind(("0.0.0.0", args.udp_port))

    # --- identity and TLS -------------------------------------------------

    def identity(self, announcement=False):
        a = self.args
        body = {
            "deviceId": a.id,
            "deviceName": a.name,
            "deviceType": a.type,
            "protocolVersion": PROTOCOL_VERSION,
            "incomingCapabilities": [] if announcement else sorted(a.incoming),
            "outgoingCapabilities": [] if announcement else sorted(a.outgoing),
            "tcpPort": self.port,
        }
        if a.features is not None and not announcement:
            body["features"] = sorted(a.features)
        return {"id": now_ms(), "type": "kdeconnect.identity", "body": body}

    def context(self, server_side, pin=None):
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER if server_side else ssl.PROTOCOL_TLS_CLIENT)
        ctx.load_cert_chain(os.path.join(self.folder, "peer.crt"),
                            os.path.join(self.folder, "peer.key"))
        ctx.options |= ssl.OP_IGNORE_UNEXPECTED_EOF
        if server_side:
            # A server must name the certificates it takes; see the top.
            for der in [pin] if pin else self.known:
                ctx.load_verify_locations(cadata=der)
            ctx.verify_mode = ssl.CERT_REQUIRED
        else:
            ctx.check_hostname = False
            ctx.verify_mode = ssl.CERT_NONE  # checked after the handshake
        return ctx

    def check_certificate(self, der, device_id):
        if der is None:
            return "peer sent no certificate"
        if common_name(der) != device_id:
            return "certificate does not match device id"
        pinned = self.trusted.get(device_id)
        if pinned is not None and pinned != der:
            return "certificate changed for a paired device"
        return None

    # --- linking ----------------------------------------------------------

    def listen_udp(self):
        while True:
            data, (host, _) = self.udp.recvfrom(65507)
            try:
                packet = json.loads(data)
                body = packet["body"]
                if packet["type"] != "kdeconnect.identity" or body["deviceId"] == self.args.id:
                    continue
            except (ValueError, KeyError, TypeError):
                continue
            heard = (host, body.get("tcpPort"), body["deviceId"])
            # Devices repeat their announcement every few seconds; the same
            # one again is not news.
            news = heard != self.heard or body != self.heard_identity
            # Stored before it is told, so a "connect" sent on seeing the
            # event finds it.
            self.heard, self.heard_identity = heard, body
            if news:
                emit(event="heard", identity=body, host=host)

    def accept_tcp(self):
        while True:
            sock, (host, _) = self.tcp.accept()
            threading.Thread(target=self.incoming, args=(sock, host), daemon=True).start()

    def incoming(self, sock, host):
        try:
            sock.settimeout(60)
            data = b""
            while not data.endswith(b"\n"):
                chunk = sock.recv(1)
                if not chunk:
                    raise EOFError("closed before the identity line ended")
                data += chunk
            plain = json.loads(data)["body"]["deviceId"]
            tls = self.context(False).wrap_socket(sock, server_side=False)
            self.secure(tls, plain, host, outgoing=False)
        except (OSError, ValueError, KeyError, EOFError) as e:
            emit(event="link-failed", outgoing=False, text=str(e))
            sock.close()

    def connect(self, host, port, device_id):
        try:
            sock = socket.create_connection((host, port), timeout=10)
            sock.sendall(line(self.identity()))
            tls = self.context(True).wrap_socket(sock, server_side=True)
            # What the device dialled announced stands for its plain
            # identity; inside TLS it must send its own with the same id.
            self.secure(tls, device_id, host, outgoing=True)
        except (OSError, ValueError, KeyError) as e:
            emit(event="link-failed", outgoing=True, text=str(e))
            sock.close()

    def secure(self, tls, plain_id, host, outgoing):
        tls.settimeout(None)
        der = tls.getpeercert(binary_form=True)
        failure = plain_id and self.check_certificate(der, plain_id)
        if failure:
            tls.close()
            emit(event="link-failed", outgoing=outgoing, text=failure)
            return
        tls.sendall(line(self.identity()))
        reader = LineReader(tls)
        first = json.loads(reader.next() or "null")
        if not isinstance(first, dict) or first.get("type") != "kdeconnect.identity":
            raise ValueError("first packet inside TLS is not an identity")
        identity = first["body"]
        failure = self.check_certificate(der, identity["deviceId"])
        if plain_id and plain_id != identity["deviceId"]:
            failure = "identity inside TLS has another device id"
        if failure:
            tls.close()
            emit(event="link-failed", outgoing=outgoing, text=failure)
            return
        link = Link(tls, identity, der, host, outgoing)
        with self.lock:
            old, self.link = self.link, link
            self.state = "paired" if identity["deviceId"] in self.trusted else "notPaired"
            self.request_timestamp = 0
        if old:
            old.close()
        emit(event="linked", outgoing=outgoing, host=host, identity=identity,
             certificate=der.hex())
        emit(event="pair", state=self.state)
        self.read(link, reader)

    def read(self, link, reader):
        reason = "peer closed the connection"
        try:
            while True:
                text = reader.next()
                if text is None:
                    break
                if not text.strip():
                    continue
                try:
                    packet = json.loads(text)
                except ValueError:
                    continue
                emit(event="packet", packet=packet)
                self.handle(link, packet)
        except OSError as e:
            reason = "read failed: " + str(e)
        if link.open:
            link.open = False
            emit(event="closed", reason=reason)

    # --- what a phone does with packets -----------------------------------

    def handle(self, link, packet):
        kind, body = packet.get("type"), packet.get("body") or {}
        if kind == "pontil.heartbeat" and body.get("pong") is not True:
            self.send_on(link, {"id": now_ms(), "type": kind, "body": {"pong": True}})
        elif kind == "kdeconnect.pair" and isinstance(body.get("pair"), bool):
            self.pair_packet(link, body)
        elif kind == "pontil.screen.request":
            self.screen_request(body)
        elif "payloadTransferInfo" in packet and "payloadSize" in packet:
            threading.Thread(target=self.fetch, args=(link, packet), daemon=True).start()

    def pair_packet(self, link, body):
        answer, report = None, None
        with self.lock:
            if not body["pair"]:
                if self.state != "notPaired":
                    self.state, report = "notPaired", "notPaired"
            elif self.state == "requested":
                self.state, report = "paired", "paired"
            elif self.state == "paired":
                answer = True
            elif self.state == "notPaired":
                stamp = body.get("timestamp")
                if isinstance(stamp, (int, float)) and not isinstance(stamp, bool) \
                        and stamp == int(stamp) and abs(time.time() - stamp) <= 1800:
                    self.state, report = "requestedByPeer", "requestedByPeer"
                    self.request_timestamp = int(stamp)
                else:
                    answer = False
        self.pair_changed(link, report)
        if answer is not None:
            self.send_on(link, {"id": now_ms(), "type": "kdeconnect.pair",
                                "body": {"pair": answer}})

    def pair_changed(self, link, state):
        if state is None:
            return
        device_id = link.identity["deviceId"]
        if state == "paired":
            self.trusted[device_id] = link.certificate
        elif state == "notPaired":
            self.trusted.pop(device_id, None)
        if state in ("requested", "requestedByPeer"):
            code = pairing_code(self.spki, spki(link.certificate), self.request_timestamp)
            emit(event="pair", state=state, code=code)
        else:
            emit(event="pair", state=state)

    def pair_command(self, what):
        link = self.current()
        body, report = None, None
        with self.lock:
            if what == "pair" and self.state == "notPaired":
                self.request_timestamp = int(time.time())
                body = {"pair": True, "timestamp": self.request_timestamp}
                self.state, report = "requested", "requested"
            elif what in ("pair", "accept") and self.state == "requestedByPeer":
                body, self.state, report = {"pair": True}, "paired", "paired"
            elif what == "reject" and self.state == "requestedByPeer":
                body, self.state, report = {"pair": False}, "notPaired", "notPaired"
            elif what == "unpair" and self.state != "notPaired":
                body, self.state, report = {"pair": False}, "notPaired", "notPaired"
        if body is None:
            raise ValueError(what + " does nothing while " + self.state)
        self.send_on(link, {"id": now_ms(), "type": "kdeconnect.pair", "body": body})
        self.pair_changed(link, report)

    # --- payloads ---------------------------------------------------------

    def fetch(self, link, packet):
        size = packet["payloadSize"]
        port = packet["payloadTransferInfo"].get("port")
        body = packet.get("body") or {}
        with self.lock:
            self.fetches += 1
            number = self.fetches
        path = os.path.join(self.received, "%d-%s" % (number, safe_name(
            str(body.get("filename", packet["type"])))))
        digest, done = hashlib.sha256(), 0
        try:
            ctx = self.context(False)
            with socket.create_connection((link.host, port), timeout=10) as raw:
                raw.settimeout(60)
                with ctx.wrap_socket(raw, server_side=False) as tls:
                    if tls.getpeercert(binary_form=True) != link.certificate:
                        raise ValueError("payload peer is not the paired device")
                    with open(path, "wb") as f:
                        while size < 0 or done < size:
                            want = CHUNK if size < 0 else min(CHUNK, size - done)
                            chunk = tls.recv(want)
                            if not chunk:
                                break
                            f.write(chunk)
                            digest.update(chunk)
                            done += len(chunk)
            if 0 <= size != done:
                raise ValueError("payload ended after %d of %d bytes" % (done, size))
            emit(event="payload", packet=packet, path=path, bytes=done,
                 sha256=digest.hexdigest())
        except (OSError, ValueError) as e:
            emit(event="payload-error", packet=packet, path=path, bytes=done, text=str(e))

    def offer(self, command, source):
        """Sends the packet with a payload port and serves `source` (an
        iterator of chunks) to the first client that presents the link's
        certificate."""
        link = self.current()
        listener = socket.socket()
        listener.bind(("0.0.0.0", 0))
        listener.listen(1)
        listener.settimeout(60)
        packet = {"id": now_ms(), "type": command["type"], "body": command.get("body", {}),
                  "payloadSize": command["size"],
                  "payloadTransferInfo": {"port": listener.getsockname()[1]}}
        ctx = self.context(True, pin=link.certificate)

        def serve():
            sent, conn = 0, None
            try:
                with listener:
                    conn, _ = listener.accept()
                conn.settimeout(60)
                with ctx.wrap_socket(conn, server_side=True) as tls:
                    conn = tls
                    with self.lock:
                        self.serving.add(tls)
                    for chunk in source:
                        tls.sendall(chunk)
                        sent += len(chunk)
                    try:
                        tls.unwrap()
                    except (ConnectionResetError, BrokenPipeError):
                        raise  # dropped, not ended: what was sent was not taken
                    except OSError:
                        pass  # the receiver may close first once it has all
                emit(event="served", type=packet["type"], bytes=sent)
            except OSError as e:
                emit(event="served-error", type=packet["type"], bytes=sent, text=str(e))
            finally:
                with self.lock:
                    self.serving.discard(conn)

        threading.Thread(target=serve, daemon=True).start()
        self.send_on(link, packet)

    def send_file(self, command):
        path, offset = command["path"], command.get("offset", 0)
        size = os.path.getsize(path)

        def chunks():
            with open(path, "rb") as f:
                f.seek(offset)
                while chunk := f.read(CHUNK):
                    yield chunk

        self.offer(dict(command, size=size - offset), chunks())

    def send_stream(self, command):
        self.offer(dict(command, size=-1), iter([command["text"].encode()]))

    # --- the phone's screen -----------------------------------------------

    def screen_request(self, body):
        self.end_screen()
        if body.get("action") != "start" or self.screen is None:
            return
        self.share_screen()

    def share_screen(self):
        self.end_screen()
        source = self.screen
        if source is None:
            raise ValueError("no screen to share")
        stop = threading.Event()
        self.screen_stop = stop
        jpeg = source.get("jpeg")
        info = {"running": True, "width": source["width"], "height": source["height"],
                "codec": "jpeg" if jpeg else "h264"}
        if jpeg:
            info["platform"] = "linux"
        if source.get("audio"):
            info.update(audioCodec="pcm16le", audioRate=48000, audioChannels=2)
        frames = picture_frames(source, stop) if jpeg else screen_frames(source, stop)
        self.offer({"type": "pontil.screen", "body": info, "size": -1}, frames)

    def end_screen(self):
        if self.screen_stop is not None:
            self.screen_stop.set()
            self.screen_stop = None

    # --- commands ---------------------------------------------------------

    def current(self):
        link = self.link
        if link is None or not link.open:
            raise ValueError("no link")
        return link

    def send_on(self, link, packet):
        link.send(packet)
        emit(event="sent", packet=packet)

    def announce(self, host):
        target = (host or "255.255.255.255", self.args.udp_port)
        sent = self.udp.sendto(line(self.identity(announcement=True)), target)
        emit(event="announced", host=target[0], bytes=sent)

    def run(self, command):
        what = command.get("do")
        if what == "announce":
            self.announce(command.get("host"))
        elif what == "connect":
            heard = self.heard or (None, None, None)
            host = command.get("host") or heard[0]
            port = command.get("port") or heard[1]
            if not host or not port:
                raise ValueError("no device heard to connect to")
            device_id = heard[2] if (host, port) == heard[:2] else None
            threading.Thread(target=self.connect, args=(host, port, device_id),
                             daemon=True).start()
        elif what == "send":
            self.send_on(self.current(), {"id": now_ms(), "type": command["type"],
                                          "body": command.get("body", {})})
        elif what in ("pair", "accept", "reject", "unpair"):
            self.pair_command(what)
        elif what == "send-file":
            self.send_file(command)
        elif what == "send-stream":
            self.send_stream(command)
        elif what == "screen":
            self.screen = command
        elif what == "screen-share":
            self.share_screen()
        elif what == "screen-end":
            self.end_screen()
        elif what == "close":
            link = self.current()
            link.close()
            with self.lock:
                serving = list(self.serving)
            for conn in serving:
                try:
                    conn.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
            emit(event="closed", reason="closed here")
        elif what == "quit":
            sys.stdout.flush()
            os._exit(0)
        else:
            raise ValueError("unknown command: " + str(what))

    def main(self):
        threading.Thread(target=self.listen_udp, daemon=True).start()
        threading.Thread(target=self.accept_tcp, daemon=True).start()
        emit(event="ready", port=self.port, deviceId=self.args.id, certificate=self.der.hex())
        for text in sys.stdin:
            if not text.strip():
                continue
            try:
                self.run(json.loads(text))
            except (OSError, ValueError, KeyError, TypeError) as e:
                emit(event="error", text=str(e), command=text.strip())
        os._exit(0)


class LineReader:
    def __init__(self, tls):
        self.tls = tls
        self.buffered = b""

    def next(self):
        while b"\n" not in self.buffered:
            chunk = self.tls.recv(65536)
            if not chunk:
                return None
            self.buffered += chunk
        text, self.buffered = self.buffered.split(b"\n", 1)
        return text.decode()


def access_units(data):
    """Annex B H.264 cut before each access unit delimiter (00 00 00 01 09),
    with the flags a phone's encoder gives them: config when a sequence
    parameter set is in it, key when an IDR slice is."""
    starts = []
    at = data.find(b"\x00\x00\x00\x01\x09")
    while at >= 0:
        starts.append(at)
        at = data.find(b"\x00\x00\x00\x01\x09", at + 5)
    units = []
    for i, start in enumerate(starts):
        unit = data[start:starts[i + 1] if i + 1 < len(starts) else len(data)]
        types = set()
        at = unit.find(b"\x00\x00\x01")
        while at >= 0 and at + 3 < len(unit):
            types.add(unit[at + 3] & 0x1F)
            at = unit.find(b"\x00\x00\x01", at + 3)
        flags = (1 if 7 in types else 0) | (2 if 5 in types else 0)
        units.append((unit, flags))
    return units


def screen_frame(data, time_us, flags):
    return struct.pack(">IqB", len(data), time_us, flags) + data


def screen_frames(source, stop):
    """The stream's pieces, paced as a phone makes them, until `stop`."""
    with open(source["video"], "rb") as f:
        units = access_units(f.read())
    fps = source.get("fps", 30)
    audio = source.get("audio", False)
    rate, per_piece = 48000, 960  # 20 ms of sound a piece
    sample = 0
    began = time.monotonic()
    shown = 0
    while not stop.is_set():
        unit, flags = units[shown % len(units)]
        time_us = int(shown * 1000000 / fps)
        yield screen_frame(unit, time_us, flags)
        shown += 1
        while audio and sample * 1000000 // rate < time_us + 1000000 // fps:
            pcm = bytearray()
            for n in range(sample, sample + per_piece):
                left = int(12000 * math.sin(2 * math.pi * 440 * n / rate))
                right = int(12000 * math.sin(2 * math.pi * 880 * n / rate))
                pcm += struct.pack("<hh", left, right)
            yield screen_frame(bytes(pcm), sample * 1000000 // rate, 4)
            sample += per_piece
        wait = began + shown / fps - time.monotonic()
        if wait > 0:
            stop.wait(wait)


def picture_frames(source, stop):
    """A computer's screen: the one JPEG picture again and again, paced at
    fps, until `stop`."""
    with open(source["jpeg"], "rb") as f:
        picture = f.read()
    fps = source.get("fps", 5)
    began = time.monotonic()
    shown = 0
    while not stop.is_set():
        yield screen_frame(picture, int(shown * 1000000 / fps), 2)
        shown += 1
        wait = began + shown / fps - time.monotonic()
        if wait > 0:
            stop.wait(wait)


def names(text):
    return [t for t in text.split(",") if t]


def main():
    if sys.argv[1] == "certificate":
        make_certificate(sys.argv[2], sys.argv[3])
        return
    p = argparse.ArgumentParser()
    p.add_argument("mode", choices=["run"])
    p.add_argument("--id", required=True)
    p.add_argument("--folder", required=True)
    p.add_argument("--name", default="Bench Phone")
    p.add_argument("--type", default="phone", choices=["phone", "tablet", "tv", "desktop"])
    p.add_argument("--incoming", type=names, default=[])
    p.add_argument("--outgoing", type=names, default=[])
    p.add_argument("--features", type=names)
    p.add_argument("--trust", action="append", default=[])
    p.add_argument("--know", action="append", default=[])
    p.add_argument("--udp-port", type=int, default=1716)
    Phone(p.parse_args()).main()


main()
