"""Transfers that send no progress, seen running in the real window: an SFTP
folder download through a slow link to a real sshd, and a file download from
an FTP server that sends slowly. Their cards say they run (an indeterminate
bar, no made-up percentage, speed or folder size) until they end, and the
local pane never lists the download's own temporary file."""

import os
import pwd
import shutil
import socket
import sys
import tempfile
import threading
import time
import types
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402
import flows  # noqa: E402
from ftpd import FtpServer  # noqa: E402
from harness import start_app, wait_for  # noqa: E402
from loopback import LoopbackServer  # noqa: E402
from sshd import PASSWORD as SSH_PASSWORD, USER as SSH_USER, SshServer  # noqa: E402

BINARY = None
ARTIFACTS = None

# Both servers send this many bytes a second: slow enough for a download of a
# few MiB to be seen running, fast enough for the test to end soon.
PACE = 512 * 1024
FILE_SIZE = 6 * 1024 * 1024

# In a page script: what the transfer card named arguments[0] shows.
CARD_STATE = """
    const card = document.querySelector(`.ap-transfer[aria-label='${arguments[0]}']`);
    if (!card) return null;
    const bar = card.querySelector('[role=progressbar]');
    const moving = bar && [bar, ...bar.querySelectorAll('*')]
      .some((e) => getComputedStyle(e).animationName !== 'none');
    const size = card.querySelector('.ap-transfer-size');
    return {text: card.innerText, bar: !!bar, value: bar && bar.getAttribute('aria-valuenow'),
            moving: !!moving, size: size ? size.textContent.trim() : ''};
"""


class SlowLink(LoopbackServer):
    """A TCP relay to `port` that passes what the server sends at PACE bytes
    a second, as a slow network would; what the client sends goes at once."""

    def __init__(self, port):
        self.target = port
        super().__init__()

    def serve(self, conn):
        try:
            upstream = socket.create_connection(("127.0.0.1", self.target))
        except OSError:
            conn.close()
            return
        threading.Thread(target=self._pump, args=(conn, upstream, None), daemon=True).start()
        self._pump(upstream, conn, PACE)

    def _pump(self, src, dst, pace):
        start, sent = time.monotonic(), 0
        try:
            while not self.closing.is_set():
                data = src.recv(16 * 1024)
                if not data:
                    break
                dst.sendall(data)
                if pace:
                    sent += len(data)
                    ahead = sent / pace - (time.monotonic() - start)
                    if ahead > 0:
                        time.sleep(ahead)
        except OSError:
            pass
        finally:
            for s in (src, dst):
                try:
                    s.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                s.close()


pane, row = flows.pane, flows.row


class TransfersTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sshd = SshServer()
        cls.addClassCleanup(cls.sshd.close)
        cls.link = SlowLink(cls.sshd.port)
        cls.addClassCleanup(cls.link.close)
        cls.ftpd = FtpServer(send_limit=PACE)
        cls.addClassCleanup(cls.ftpd.close)
        user = pwd.getpwnam(SSH_USER)
        cls.remote = tempfile.mkdtemp(prefix="transfers-e2e-", dir=user.pw_dir)
        cls.addClassCleanup(shutil.rmtree, cls.remote, ignore_errors=True)
        bigdir = os.path.join(cls.remote, "bigdir")
        os.mkdir(bigdir)
        for i in range(6):
            with open(os.path.join(bigdir, f"part-{i}.bin"), "wb") as f:
                f.write(os.urandom(FILE_SIZE // 6))
        for dirpath, dirnames, filenames in os.walk(cls.remote):
            for name in dirnames + filenames + ["."]:
                os.chown(os.path.join(dirpath, name), user.pw_uid, user.pw_gid)
        cls.folder_entry_size = os.stat(bigdir).st_size
        with open(os.path.join(cls.ftpd.root, "data.bin"), "wb") as f:
            f.write(os.urandom(FILE_SIZE))
        cls.app = start_app(cls, BINARY)
        cls.d = cls.app.driver
        cls.d.start()
        flows.first_run(cls.d, "Ada Lovelace")
        cls.home = cls.app.workdir

    def setUp(self):
        # Each case starts from the light theme with the panel closed, whatever the last one left.
        if self.d.script("return !!document.querySelector('.ap-panel')"):
            self.close_activity()
        self.set_theme("light")

    # -- helpers ----------------------------------------------------------

    def shot(self, name):
        flows.shot(self.d, ARTIFACTS, f"transfers-{name}")

    def set_theme(self, theme):
        d = self.d
        if d.script("return document.documentElement.classList.contains('dark')") != (theme == "dark"):
            d.click("header.navbar button[aria-label^='Switch to']")
        wait_for(lambda: d.script("return document.documentElement.classList.contains('dark')") == (theme == "dark"),
                 10, f"the {theme} theme")

    def open_activity(self):
        flows.open_activity(self.d)

    def close_activity(self):
        flows.close_activity(self.d)

    def download(self, name):
        d = self.d
        d.click(row("Remote", name), "xpath")
        d.find(f"{pane('Remote')}//span[normalize-space(.)='(1 selected)']", "xpath")
        d.click_text("Download 1 file(s)")

    def card(self, name):
        return self.d.script(CARD_STATE, name)

    def check_running_card(self, name, arrived, shots):
        """While bytes arrive (`arrived` says how many), the card of `name`
        says it runs without a figure it cannot know; left in `shots` in
        both themes."""
        self.open_activity()
        wait_for(lambda: arrived() > 0, 60, f"the first bytes of {name}")
        seen = []
        for theme in ("light", "dark"):
            self.set_theme(theme)
            seen.append(self.card(name))
            self.shot(f"{shots}-running-{theme}")
        self.assertLess(arrived(), FILE_SIZE, f"{name} ended before its card was seen running")
        self.set_theme("light")
        for state in seen:
            self.assertIsNotNone(state, f"no card for {name}")
            self.assertTrue(state["bar"], f"no bar on the running card: {state}")
            self.assertIsNone(state["value"], f"a running card without progress shows a value: {state}")
            self.assertTrue(state["moving"], f"the bar of a running card stands still: {state}")
            for made_up in ("0.0%", "0 B/s"):
                self.assertNotIn(made_up, state["text"], f"{name}'s card shows {made_up!r}")
        return seen[-1]

    def check_ended_card(self, name, shots):
        d = self.d
        d.find(f"//li[@aria-label={name!r}]//*[normalize-space(.)='Transfer complete']", "xpath", 120)
        for theme in ("light", "dark"):
            self.set_theme(theme)
            self.shot(f"{shots}-done-{theme}")
        self.set_theme("light")
        state = self.card(name)
        self.assertFalse(state["bar"], f"an ended card keeps its bar: {state}")
        return state

    # -- the cases --------------------------------------------------------

    def test_1_sftp_folder_download_shows_it_runs(self):
        d = self.d
        server = types.SimpleNamespace(port=self.link.port)
        flows.add_server(d, server, "slow-box", "password")
        flows.open_sftp_browser(d, "slow-box", self.remote)
        d.find(row("Remote", "bigdir"), "xpath", 30)
        self.download("bigdir")
        local = os.path.join(self.home, "bigdir")

        def arrived():
            try:
                return sum(e.stat().st_size for e in os.scandir(local))
            except OSError:
                return 0

        state = self.check_running_card("bigdir", arrived, "sftp-folder")
        # The folder's own directory entry is no measure of what it holds.
        entry_size = shown_bytes(self.folder_entry_size)
        self.assertEqual(state["size"], "", f"the folder's card shows a total: {state}")
        self.assertNotIn(entry_size, state["text"])
        ended = self.check_ended_card("bigdir", "sftp-folder")
        self.assertNotIn(entry_size, ended["text"])
        self.assertEqual(arrived(), FILE_SIZE)
        self.close_activity()

    def test_2_slow_ftp_download_shows_it_runs_and_hides_its_temporary_file(self):
        d = self.d
        # A user's own files that only look like a download's temporary file stay listed.
        look_alikes = [".notes.tmp-old", "data.bin.tmp-Ab12Cd", ".data.bin.tmp-Ab12C"]
        for name in look_alikes:
            open(os.path.join(self.home, name), "w").close()
        flows.open_ftp_browser(d, self.ftpd, "slow-ftp")
        d.find(row("Remote", "data.bin"), "xpath", 30)
        flows.go_to(d, "Local", self.home)
        self.download("data.bin")

        def temporary():
            return [n for n in os.listdir(self.home) if n.startswith(".data.bin.tmp-") and n not in look_alikes]

        def arrived():
            names = temporary()
            try:
                return os.path.getsize(os.path.join(self.home, names[0])) if names else 0
            except OSError:
                return 0

        # The listing taken while the temporary file exists: a marker made
        # now shows that the refresh came after it.
        wait_for(temporary, 30, "the download's temporary file")
        marker = f"listed-{time.monotonic_ns()}.txt"
        open(os.path.join(self.home, marker), "w").close()
        d.click(f"{pane('Local')}//button[@aria-label='Refresh' or normalize-space(.)='Refresh']", "xpath")
        d.find(row("Local", marker), "xpath", 20)
        self.assertTrue(temporary(), "the download ended before the listing was seen")
        # The pane on screen: the hidden tab of the folder download keeps its own.
        names = d.script("""
            const p = [...document.querySelectorAll("section[aria-label='Local files']")]
              .find((e) => e.offsetParent !== null);
            return [...p.querySelectorAll('.fm-name')].map((e) => e.textContent.trim());
        """)
        self.shot("local-pane-during-download")
        hidden = [n for n in names if n.startswith(".data.bin.tmp-") and n not in look_alikes]
        self.assertEqual(hidden, [], "the local pane lists the download's temporary file")
        for name in look_alikes:
            self.assertIn(name, names)

        self.check_running_card("data.bin", arrived, "ftp-file")
        self.check_ended_card("data.bin", "ftp-file")
        self.close_activity()
        d.find(row("Local", "data.bin"), "xpath", 20)
        with open(os.path.join(self.home, "data.bin"), "rb") as f, \
                open(os.path.join(self.ftpd.root, "data.bin"), "rb") as g:
            self.assertEqual(f.read(), g.read())


class CloseCutsWorkTest(unittest.TestCase):
    """The window closes while a download and a container's encryption still
    write: the end, which cannot wait for them, removes their hidden
    temporary files; what was there before stays. The app's SSH socket is
    close-on-exec, so no child (a new web process) keeps the connection."""

    def test_close_during_a_download_and_an_encryption_leaves_no_temporary_file(self):
        sshd = SshServer()
        self.addCleanup(sshd.close)
        link = SlowLink(sshd.port)
        self.addCleanup(link.close)
        user = pwd.getpwnam(SSH_USER)
        remote = tempfile.mkdtemp(prefix="close-e2e-", dir=user.pw_dir)
        self.addCleanup(shutil.rmtree, remote, ignore_errors=True)
        with open(os.path.join(remote, "big.bin"), "wb") as f:
            f.write(os.urandom(4 * FILE_SIZE))
        os.chown(remote, user.pw_uid, user.pw_gid)
        os.chown(os.path.join(remote, "big.bin"), user.pw_uid, user.pw_gid)
        app = harness.App(BINARY)
        self.addCleanup(app.close)
        d = app.driver
        d.start()
        flows.first_run(d, "Ada Lovelace")
        home = app.workdir
        status, server = d.invoke("create_server", {"server": {
            "name": "slow-box", "host": "127.0.0.1", "port": link.port, "protocol": "ssh",
            "authType": "password", "username": SSH_USER, "password": SSH_PASSWORD}})
        self.assertEqual(status, "ok", server)
        status, session = d.invoke("ssh_connect", {"serverId": server["id"]})
        self.assertEqual(status, "ok", session)
        self.assertEqual(inherited_sockets(d.app_pid()), [])

        # A sparse input, read as zeros: its encryption runs for many seconds.
        source = os.path.join(home, "input.bin")
        with open(source, "wb") as f:
            f.truncate(32 * 1024 ** 3)
        kept = os.path.join(home, "kept.txt")
        with open(kept, "w") as f:
            f.write("was here before")
        d.async_script("""
            const [session, remote, local, source, output] = arguments;
            window.__ORVANE__.invoke('sftp_download_file', {sessionId: session, remotePath: remote,
                                     localPath: local, transferId: 'cut'}).catch(() => {});
            window.__ORVANE__.invoke('encrypt_command', {paths: [source], output}).catch(() => {});
            arguments[arguments.length - 1](null);
        """, session, os.path.join(remote, "big.bin"), os.path.join(home, "big.bin"), source,
                       os.path.join(home, "out.enc.q7"))

        def temporaries():
            return sorted(n for n in os.listdir(home) if ".tmp-" in n)

        def both_writing():
            names = temporaries()
            sizes = [os.stat(os.path.join(home, n)).st_size for n in names]
            return len(names) == 2 and all(sizes) and names
        names = wait_for(both_writing, 60, "the download and the encryption writing")
        self.assertTrue(names[0].startswith(".big.bin.") and names[1].startswith(".out.enc.q7."), names)
        d.async_script("window.__ORVANE__.invoke('plugin:window|close'); arguments[0](null);")
        self.assertEqual(d.app_exit_code(), 0)
        self.assertEqual(temporaries(), [])
        with open(kept) as f:
            self.assertEqual(f.read(), "was here before")
        self.assertFalse(os.path.exists(os.path.join(home, "big.bin")))
        self.assertFalse(os.path.exists(os.path.join(home, "out.enc.q7")))


def inherited_sockets(pid):
    """The app's TCP sockets that a child it starts would inherit."""
    found = []
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            target = os.readlink(f"/proc/{pid}/fd/{fd}")
            with open(f"/proc/{pid}/fdinfo/{fd}") as f:
                flags = next(int(line.split()[1], 8) for line in f if line.startswith("flags:"))
        except (OSError, StopIteration):
            continue
        if target.startswith("socket:") and not flags & os.O_CLOEXEC:
            found.append((fd, target))
    return found


def shown_bytes(n):
    """A size as the cards write it ("4.00 KB")."""
    units, i = ["B", "KB", "MB", "GB"], 0
    while i < len(units) - 1 and n >= 1024 ** (i + 1):
        i += 1
    return f"{n / 1024 ** i:.2f} {units[i]}" if n > 0 else "0 B"


if __name__ == "__main__":
    harness.main(sys.modules[__name__])
