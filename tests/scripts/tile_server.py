#!/usr/bin/env python3
"""A map tile server of a test's own, on loopback: answers every
GET /Z/X/Y.png with the one fixture tile given, and writes its port first,
then one line per request ("GET <path> <user agent>")."""
import http.server
import sys

TILE = open(sys.argv[1], "rb").read()


class Tiles(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        print("GET", self.path, self.headers.get("User-Agent", ""), flush=True)
        self.send_response(200)
        self.send_header("Content-Type", "image/png")
        self.send_header("Content-Length", str(len(TILE)))
        self.end_headers()
        self.wfile.write(TILE)

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Tiles)
print(server.server_address[1], flush=True)
server.serve_forever()
