"""Servers and files that never end or never answer, met through the real
window: an FTP server whose listing never ends (opened in the file manager as
a user would) or whose download stalls, a remote /dev/zero read over SFTP, an
SFTP upload from a local FIFO and a local write onto one. Every call answers
with a clear error in time, and the back end's memory stays bounded. An FTP
server that never greets, and one that refuses the password, show on their
row that the connection is being made until it fails."""

import os
import socket
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402
import flows  # noqa: E402
from flows import first_run  # noqa: E402
from ftpd import FtpServer  # noqa: E402
from harness import start_app, wait_for  # noqa: E402
from loopback import LoopbackServer, SilentServer  # noqa: E402
from sshd import PASSWORD as SSH_PASSWORD, USER as SSH_USER, SshServer  # noqa: E402

BINARY = None
ARTIFACTS = None
GIB = 1 << 30
# The app's own FTP time limit.
FTP_LIMIT = 30


def shot(driver, name):
    flows.shot(driver, ARTIFACTS, name)


class ScriptedFtp(LoopbackServer):
    """An FTP server on 127.0.0.1 that logs anyone in, has no folder but the
    root, answers LIST with lines that never end and RETR with a data
    connection that never moves."""

    LINE = b"-rw-r--r--   1 user group      4096 Jan 01 00:00 endless-file-name.txt\r\n"

    def serve(self, conn):
        listener = None
        with conn:
            reader = conn.makefile("rb")

            def reply(text):
                conn.sendall(text.encode() + b"\r\n")

            reply("220 scripted")
            for raw in reader:
                verb = raw.decode(errors="replace").strip().split(" ")[0].upper()
                if verb == "USER":
                    reply("331 password")
                elif verb == "PASS":
                    reply("230 in")
                elif verb in ("TYPE", "NOOP"):
                    reply("200 ok")
                elif verb == "PWD":
                    reply('257 "/"')
                elif verb == "CWD":
                    # Only the root: the file manager's other start folders
                    # fail at once instead of each being one more endless listing.
                    reply("250 ok" if raw.decode(errors="replace").strip()[4:] == "/" else "550 no such folder")
                elif verb == "PASV":
                    listener = socket.create_server(("127.0.0.1", 0))
                    port = listener.getsockname()[1]
                    reply(f"227 Entering Passive Mode (127,0,0,1,{port // 256},{port % 256})")
                elif verb == "LIST" and listener:
                    reply("150 listing")
                    data, _ = listener.accept()
                    block = self.LINE * 16384  # 1.2 MiB a call keeps the server's own cost low
                    try:
                        while not self.closing.is_set():
                            data.sendall(block)
                    except OSError:
                        pass
                    data.close()
                    reply("426 listing aborted")
                elif verb == "RETR" and listener:
                    reply("150 sending")
                    data, _ = listener.accept()
                    # Neither data nor a reply: wait for the client to give up.
                    conn.settimeout(None)
                    conn.recv(1)
                    data.close()
                    return
                elif verb == "QUIT":
                    reply("221 bye")
                    return
                else:
                    reply("502 not here")


# Records every server row that is marked busy, by the text of its name.
WATCH_BUSY_ROWS = """
window.__busyRows = [];
new MutationObserver(records => {
  for (const r of records) {
    const row = r.target;
    if (row.matches?.('.server-row[aria-busy="true"]'))
      __busyRows.push(row.querySelector('.tree-name')?.textContent);
  }
}).observe(document.body, {subtree: true, attributes: true, attributeFilter: ['aria-busy']});
"""


def memory(pid):
    """The process's resident size and its peak since the last reset, in bytes."""
    values = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, rest = line.partition(":")
            if key in ("VmRSS", "VmHWM"):
                values[key] = int(rest.split()[0]) * 1024
    return values["VmRSS"], values["VmHWM"]


def reset_peak(pid):
    with open(f"/proc/{pid}/clear_refs", "w") as f:
        f.write("5")


class HostilePeersTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.ftp = ScriptedFtp()
        cls.addClassCleanup(cls.ftp.close)
        cls.sshd = SshServer()
        cls.addClassCleanup(cls.sshd.close)
        cls.app = start_app(cls, BINARY)
        cls.d = cls.app.driver
        cls.d.start()
        first_run(cls.d, "Grace Hopper")
        cls.pid = cls.d.app_pid()
        cls.home = cls.app.workdir

    def start_call(self, key, cmd, args):
        """Starts a call in the page without waiting for it: some answer only
        after WebDriver's own script limit."""
        self.d.script("""
            const [key, cmd, args] = arguments;
            window.__calls = window.__calls || {};
            window.__calls[key] = null;
            window.__ORVANE__.invoke(cmd, args).then(
                v => { window.__calls[key] = ['ok', v === undefined ? null : v]; },
                e => { window.__calls[key] = ['error', String(e)]; });
        """, key, cmd, args)
        return time.monotonic()

    def answer(self, key, timeout):
        return wait_for(lambda: self.d.script("return window.__calls[arguments[0]]", key),
                        timeout, f"the answer of {key}")

    def bounded(self, key, cmd, args, within, error):
        """Runs a call and checks it fails with `error` within `within` s, the
        back end growing by less than 1 GiB meanwhile."""
        reset_peak(self.pid)
        before, _ = memory(self.pid)
        started = self.start_call(key, cmd, args)
        status, text = self.answer(key, within + 5)
        took = time.monotonic() - started
        _, peak = memory(self.pid)
        self.assertEqual(status, "error", text)
        self.assertIn(error, text)
        self.assertLess(took, within, f"{cmd} answered after {took:.1f} s")
        self.assertLess(peak - before, GIB, f"{cmd} grew the back end by {(peak - before) >> 20} MiB")
        return text

    def test_1_endless_ftp_listing_in_the_file_manager(self):
        reset_peak(self.pid)
        before, _ = memory(self.pid)
        flows.open_ftp_browser(self.d, self.ftp, "Endless FTP")
        # The file manager logs a failed opening listing in the activity panel.
        # Of its start folders only the root is there, and its listing never
        # ends: the time each call takes is checked below.
        self.d.click("button[aria-label^='Activity Panel']")
        self.d.click("//button[starts-with(normalize-space(.),'Logs')]", "xpath")
        self.d.wait_text("listing too large", 180)
        _, peak = memory(self.pid)
        shot(self.d, "01-endless-listing")
        self.assertLess(peak - before, GIB, f"grew by {(peak - before) >> 20} MiB")
        server = self.create_server({"name": "Endless FTP 2", "protocol": "ftp", "port": self.ftp.port,
                                     "username": "anyone", "password": "secret"})
        self.assertEqual(self.d.invoke("ftp_connect", {"sessionId": "endless", "serverId": server}),
                         ("ok", None))
        self.bounded("endless", "ftp_list_directory", {"sessionId": "endless", "path": "/"}, 60,
                     "Failed to list directory: listing too large")

    def test_2_stalled_ftp_download(self):
        server = self.create_server({"name": "Stalling FTP", "protocol": "ftp", "port": self.ftp.port,
                                     "username": "anyone", "password": "secret"})
        self.assertEqual(self.d.invoke("ftp_connect", {"sessionId": "stall", "serverId": server}),
                         ("ok", None))
        self.bounded("stall", "ftp_download_file",
                     {"sessionId": "stall", "remotePath": "f", "localPath": os.path.join(self.home, "f")},
                     FTP_LIMIT + 5, "Failed to download: timed out waiting for the server")
        self.assertFalse(os.path.exists(os.path.join(self.home, "f")))

    def create_server(self, fields):
        record = {"host": "127.0.0.1", "authType": "password"}
        record.update(fields)
        status, server = self.d.invoke("create_server", {"server": record})
        self.assertEqual(status, "ok", server)
        return server["id"]

    def ssh_session(self):
        server = self.create_server({"name": "sshd", "protocol": "ssh", "port": self.sshd.port,
                                     "username": SSH_USER, "password": SSH_PASSWORD})
        status, session = self.d.invoke("ssh_connect", {"serverId": server})
        self.assertEqual(status, "ok", session)
        return session

    def test_3_remote_dev_zero_and_local_fifos(self):
        session = self.ssh_session()
        self.bounded("zero", "read_remote_file", {"sessionId": session, "path": "/dev/zero"},
                     60, "not a regular file")
        fifo = os.path.join(self.home, "pipe")
        os.mkfifo(fifo)
        self.bounded("upload-fifo", "sftp_upload_file",
                     {"sessionId": session, "localPath": fifo, "remotePath": "/tmp/from-fifo",
                      "transferId": "t-fifo"}, 10, "not a regular file")
        self.bounded("write-fifo", "write_local_file", {"path": fifo, "content": "x"},
                     10, "not a regular file")
        # The session still serves a plain read after all that.
        self.assertEqual(self.d.invoke("read_remote_file", {"sessionId": session, "path": "/etc/hostname"})[0],
                         "ok")

    def test_4_an_ftp_row_shows_it_is_connecting(self):
        d = self.d
        busy = "[@aria-busy='true'][.//text()[normalize-space(.)='Connecting...']]"
        idle = "[not(@aria-busy)][not(.//text()[normalize-space(.)='Connecting...'])]"
        # The endless listing leaves the activity panel open over the work area.
        if d.script("return !!document.querySelector(\"button[aria-label='Close panel']\")"):
            d.click("button[aria-label='Close panel']")

        # A refused password: the row was busy while the server thought it over, and is not now.
        ftpd = FtpServer()
        self.addCleanup(ftpd.close)
        flows.add_ftp_server(d, ftpd.port, "Wrong password FTP", "not-the-password")
        d.script(WATCH_BUSY_ROWS)
        mark = d.toast_mark()
        d.click(flows.server_row("Wrong password FTP"), "xpath")
        d.wait_toast("Failed to connect: ", 30, since=mark)
        d.find(flows.server_row("Wrong password FTP") + idle, "xpath")
        self.assertIn("Wrong password FTP", d.script("return window.__busyRows"))

        # A server that never greets holds the attempt (up to the app's limit):
        # the row says so in both themes, a second click joins the attempt,
        # and the failure clears the row.
        silent = SilentServer()
        self.addCleanup(silent.close)
        flows.add_ftp_server(d, silent.port, "Silent FTP")
        row = flows.server_row("Silent FTP")
        for theme in ("light", "dark"):
            if theme == "dark":
                d.click("button[aria-label='Switch to dark theme']")
            made = len(silent.accepted)
            d.click(row, "xpath")
            d.find(row + busy, "xpath", 20)
            wait_for(lambda: len(silent.accepted) > made, 20, "the connection to the silent server")
            d.click(row, "xpath")
            d.find(row + busy, "xpath")
            shot(d, f"04-ftp-row-connecting-{theme}")
            silent.release()
            d.find(row + idle, "xpath", FTP_LIMIT + 10)
            self.assertEqual(len(silent.accepted), made + 1)
        d.click("button[aria-label='Switch to light theme']")


if __name__ == "__main__":
    harness.main(sys.modules[__name__])
