#!/usr/bin/env python3
"""An FTP server for the upload tests, on 127.0.0.1 at a port the system picks (pyftpdlib).

Usage: ftp_server.py ROOT USER PASSWORD LOG

Serves ROOT (one user, full rights), writes its port to ROOT/../port once it listens and appends one line
per received file ("STOR name") to LOG, in the order the files arrived.
"""
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

ROOT, USER, PASSWORD, LOG = sys.argv[1:5]


class Handler(FTPHandler):
    def on_file_received(self, path):
        with open(LOG, "a") as log:
            log.write("STOR %s\n" % os.path.relpath(path, ROOT))


authorizer = DummyAuthorizer()
authorizer.add_user(USER, PASSWORD, ROOT, perm="elradfmwMT")
Handler.authorizer = authorizer
server = FTPServer(("127.0.0.1", 0), Handler)
port_file = os.path.join(os.path.dirname(os.path.abspath(ROOT)), "port")
with open(port_file + ".tmp", "w") as out:
    out.write(str(server.address[1]))
os.replace(port_file + ".tmp", port_file)
server.serve_forever()
