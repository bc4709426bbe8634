#!/usr/bin/python3
"""The live peer of the cast-start benchmark's MKV case: an HTTP server that answers each GET
with `ffmpeg -i FILE -c copy -f mpegts pipe:1` as it comes out (video/mpeg, no length, the end
of the body is the end of the connection), the way a hand-made live remux would serve a
renderer. Usage: live_ts_serve.py ADDRESS PORT FILE"""
import subprocess
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ADDRESS, PORT, FILE = sys.argv[1], int(sys.argv[2]), sys.argv[3]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def do_HEAD(self):
        self.send_response(200)
        self.send_header("Content-Type", "video/mpeg")
        self.end_headers()

    def do_GET(self):
        ffmpeg = subprocess.Popen(
            ["ffmpeg", "-hide_banner", "-loglevel", "error", "-i", FILE, "-map", "0:v:0",
             "-map", "0:a:0?", "-c", "copy", "-f", "mpegts", "pipe:1"],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
        try:
            self.send_response(200)
            self.send_header("Content-Type", "video/mpeg")
            self.end_headers()
            while True:
                data = ffmpeg.stdout.read1(65536)
                if not data:
                    break
                self.wfile.write(data)
        except (BrokenPipeError, ConnectionResetError):
            pass
        finally:
            ffmpeg.kill()
            ffmpeg.wait()


ThreadingHTTPServer((ADDRESS, PORT), Handler).serve_forever()
