"""Web pages' artwork for tests: a small HTTP server on loopback.

  python3 art_server.py PICTURE

serves PICTURE at /art.jpg (whatever query follows), a redirect to a local file at /redirect, a 404
at /missing and a 5 MiB body at /big, on a free port of 127.0.0.1, and
prints "PORT <n>" once it listens.
"""

import http.server
import sys

PICTURE = open(sys.argv[1], 'rb').read()


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path.split('?')[0] == '/art.jpg':
            self.answer(200, PICTURE)
        elif self.path == '/big':
            self.answer(200, b'\xff' * (5 << 20))
        elif self.path == '/redirect':
            self.send_response(302)
            self.send_header('Location', 'file:///etc/hostname')
            self.send_header('Content-Length', '0')
            self.end_headers()
        else:
            self.answer(404, b'not here')

    def answer(self, status, body):
        self.send_response(status)
        self.send_header('Content-Type', 'image/jpeg')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
print('PORT', server.server_address[1], flush=True)
server.serve_forever()
