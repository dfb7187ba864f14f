#!/usr/bin/env python3
"""The test's side of a real browser: an HTTP listener the test extension
reports to (and polls for messages to send), and a line server playing the
application's browser bridge. Driven by JSON lines on stdin; reports JSON
lines on stdout:

  start              -> {"event":"report","port":N}
  {"cmd":"post","message":{...}}   queue a message for the extension
  {"cmd":"serve"}    -> {"event":"serving","port":N}, then per connection
                        {"event":"connected"}, {"event":"line","text":...},
                        {"event":"ended"}
  {"cmd":"send","text":"..."}      one line to the current connection
  extension          -> {"event":"frame","message":...}, {"event":"disconnect",...}
"""
import http.server
import json
import socket
import sys
import threading

out_lock = threading.Lock()
queue_lock = threading.Lock()
queued = []
current = {"conn": None}


def say(obj):
    with out_lock:
        sys.stdout.write(json.dumps(obj) + "\n")
        sys.stdout.flush()


class Report(http.server.BaseHTTPRequestHandler):
    def _answer(self, body):
        data = body.encode()
        self.send_response(200)
        self.send_header("Access-Control-Allow-Origin", "*")
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        with queue_lock:
            batch = list(queued)
            queued.clear()
        self._answer(json.dumps(batch))

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = json.loads(self.rfile.read(length) or b"null")
        if self.path == "/frame":
            say({"event": "frame", "message": body})
        elif self.path == "/disconnect":
            say({"event": "disconnect", "detail": body})
        self._answer("{}")

    def log_message(self, *args):
        pass


def serve_lines(listener):
    while True:
        conn, _ = listener.accept()
        current["conn"] = conn
        say({"event": "connected"})
        buffer = b""
        while True:
            chunk = conn.recv(65536)
            if not chunk:
                break
            buffer += chunk
            while b"\n" in buffer:
                line, buffer = buffer.split(b"\n", 1)
                say({"event": "line", "text": line.decode("utf-8", "replace")})
        current["conn"] = None
        conn.close()
        say({"event": "ended"})


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Report)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    say({"event": "report", "port": server.server_address[1]})
    for raw in sys.stdin:
        command = json.loads(raw)
        if command["cmd"] == "post":
            with queue_lock:
                queued.append(command["message"])
        elif command["cmd"] == "serve":
            listener = socket.socket()
            listener.bind(("127.0.0.1", 0))
            listener.listen(4)
            threading.Thread(target=serve_lines, args=(listener,), daemon=True).start()
            say({"event": "serving", "port": listener.getsockname()[1]})
        elif command["cmd"] == "send":
            conn = current["conn"]
            if conn:
                conn.sendall(command["text"].encode() + b"\n")


if __name__ == "__main__":
    main()
