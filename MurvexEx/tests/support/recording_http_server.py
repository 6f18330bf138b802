#!/usr/bin/env python3
"""A recording HTTP server for the upload tests, on 127.0.0.1 at a port the system picks.

Usage: recording_http_server.py FOLDER

Writes its port to FOLDER/port once it listens. Every request is answered from FOLDER/reply (the reply's
bytes, 200) or, for a path starting with /missing, with 404; FOLDER/delay (seconds) holds a reply back.
A path starting with /sink is read and answered but not recorded (for the benchmarks).
Each request is recorded as FOLDER/request-N.json: method, path, headers, the Content-Length header, the
bytes received, the body in Base64 and, for a multipart body, the parts as Python's email parser finds them.
"""
import base64
import email.parser
import email.policy
import http.server
import json
import os
import sys
import threading
import time

FOLDER = sys.argv[1]
COUNT = [0]
COUNT_LOCK = threading.Lock()


def parts_of(content_type, body):
    if not content_type.startswith("multipart/"):
        return None
    message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
        b"Content-Type: " + content_type.encode("latin-1") + b"\r\n\r\n" + body)
    parts = []
    for part in message.iter_parts():
        payload = part.get_payload(decode=True)
        parts.append({
            "name": part.get_param("name", header="content-disposition"),
            "filename": part.get_filename(),
            "type": part.get_content_type() if part.get("Content-Type") else None,
            "raw_type": part.get("Content-Type"),
            "payload": base64.b64encode(payload or b"").decode("ascii"),
        })
    return {"parts": parts, "defects": [str(d) for d in message.defects]}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = b""
        while len(body) < length:
            chunk = self.rfile.read(length - len(body))
            if not chunk:
                break
            body += chunk
        if self.path.startswith("/sink"):
            self.send_response(200)
            self.send_header("Content-Length", "2")
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(b"{}")
            return
        content_type = self.headers.get("Content-Type", "")
        record = {
            "method": "POST",
            "path": self.path,
            "headers": {k: v for k, v in self.headers.items()},
            "content_length": length,
            "received": len(body),
            "body": base64.b64encode(body).decode("ascii"),
            "multipart": parts_of(content_type, body),
        }
        with COUNT_LOCK:
            COUNT[0] += 1
            number = COUNT[0]
        name = os.path.join(FOLDER, "request-%d.json" % number)
        with open(name + ".tmp", "w") as out:
            json.dump(record, out)
        os.replace(name + ".tmp", name)
        try:
            with open(os.path.join(FOLDER, "delay")) as delay:
                time.sleep(float(delay.read()))
        except OSError:
            pass
        status = 404 if self.path.startswith("/missing") else 200
        try:
            with open(os.path.join(FOLDER, "reply"), "rb") as reply_file:
                reply = reply_file.read()
        except OSError:
            reply = b""
        self.send_response(status)
        self.send_header("Content-Length", str(len(reply)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(reply)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
with open(os.path.join(FOLDER, "port.tmp"), "w") as out:
    out.write(str(server.server_address[1]))
os.replace(os.path.join(FOLDER, "port.tmp"), os.path.join(FOLDER, "port"))
server.serve_forever()
