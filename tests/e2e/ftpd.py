"""pyftpdlib on a free loopback port for the end-to-end tests and the
benchmarks, serving a temporary folder to one user with a password; with
`send_limit` (bytes a second) it sends file data no faster."""

import os
import shutil
import subprocess
import tempfile

from harness import stop

USER = "ftpuser"
PASSWORD = "Ftp-secret-1"
FIXTURES = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "fixtures")


class FtpServer:
    def __init__(self, send_limit=0):
        self.root = tempfile.mkdtemp(prefix="orvane-e2e-ftp-")
        self.proc = subprocess.Popen(["/usr/bin/python3", os.path.join(FIXTURES, "ftp_server.py"),
                                      self.root, USER, PASSWORD, str(send_limit)],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.port = int(self.proc.stdout.readline())

    def close(self):
        stop(self.proc)
        shutil.rmtree(self.root, ignore_errors=True)
