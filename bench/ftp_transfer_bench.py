#!/usr/bin/env python3
"""Transfers of the file manager in the real window against the tools a user
would use instead, on the same server in the same run (needs root and Xvfb,
as the end-to-end tests do): with --protocol ftp (the default) Python's
ftplib and curl on the test pyftpdlib server, with --protocol sftp OpenSSH's
`sftp` on the test sshd, its plain `get`/`put` and `get -f`/`put -f` (which
fsync each copy, as ours does; the server's fsync@openssh.com). The file
manager downloads and uploads a file of random bytes with its own buttons,
progress shown; each copy is timed in the page from the click until its
"Downloaded"/"Uploaded" log line shows. ftplib is timed around retrbinary
into a file and storbinary from a file after login; curl by its own clock
from its pre-transfer mark (logged in, the transfer's commands sent) to its
end (time_total - time_pretransfer); `sftp`, logged in and fed through a
pipe, around its command until the answer of a `pwd` after it. The sides
take turns round by round. Every copy of every side is checked against its
source (sha256) before the run counts. Prints each side's median rate and
spread, the ratio of medians against each peer, and how much the web
process's and the back end's peak memory grew."""

import argparse
import contextlib
import ftplib
import hashlib
import os
import pwd
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
import flows  # noqa: E402
from bench_common import Sftp, alternate, async_script_within, open_sftp_browser, pane, print_rates  # noqa: E402
from ftpd import PASSWORD as FTP_PASSWORD, USER as FTP_USER, FtpServer  # noqa: E402
from harness import App, wait_for  # noqa: E402
from sshd import USER as SSH_USER, SshServer  # noqa: E402
from terminal_flood import web_processes  # noqa: E402

# Page side: clicks the pane's transfer button and waits for the copy's log
# line; the milliseconds between the two, or the failure's text.
TIMED_CLICK = r"""
const [buttonXpath, success, failure] = arguments;
const button = document.evaluate(buttonXpath, document, null, 9, null).singleNodeValue;
const messages = () => [...document.querySelectorAll('.ap-logs .ap-log-message')].map((e) => e.textContent);
const count = (test) => messages().filter(test).length;
const isDone = (t) => t === success;
const isFailed = (t) => t.startsWith(failure);
const done0 = count(isDone), failed0 = count(isFailed);
const observer = new MutationObserver(() => {
  if (count(isDone) > done0) {
    observer.disconnect();
    done({ms: performance.now() - start});
  } else if (count(isFailed) > failed0) {
    observer.disconnect();
    done({error: messages().filter(isFailed).pop()});
  }
});
observer.observe(document.querySelector('.ap-panel'), {childList: true, subtree: true, characterData: true});
const start = performance.now();
button.click();
"""


def row(side, name):
    return f"{pane(side)}//div[@role='row'][.//span[contains(@class,'fm-name')][normalize-space(.)={name!r}]]"


def sha256(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        while chunk := f.read(1 << 20):
            h.update(chunk)
    return h.hexdigest()


def write_random(path, size):
    with open(path, "wb") as f:
        for _ in range(size >> 20):
            f.write(os.urandom(1 << 20))


def memory_kib(pid, field):
    try:
        with open(f"/proc/{pid}/status") as f:
            m = re.search(rf"{field}:\s+(\d+) kB", f.read())
            return int(m.group(1)) if m else 0
    except OSError:
        return 0


class FileManager:
    """The FTP file manager of the window, its transfers timed in the page."""

    def __init__(self, d):
        self.d = d

    def set_panel(self, open_):
        d = self.d
        is_open = d.script("return !!document.querySelector('.ap-panel')")
        if open_ and not is_open:
            d.click("button[aria-label^='Activity Panel']")
            d.click("//button[@role='tab'][starts-with(normalize-space(.),'Logs')]", "xpath")
            d.find(".ap-logs")
        elif not open_ and is_open:
            d.click("button[aria-label='Close panel']")
            wait_for(lambda: not d.script("return !!document.querySelector('.ap-panel')"), 10,
                           "the panel to close")

    def copy(self, side, name, verb):
        """Selects `name` on `side`, clicks its Download/Upload button; the seconds it took."""
        d = self.d
        self.set_panel(False)
        d.click(row(side, name), "xpath")
        d.find(f"{pane(side)}//span[normalize-space(.)='(1 selected)']", "xpath")
        self.set_panel(True)
        button = f"{pane(side)}//button[normalize-space(.)='{verb} 1 file(s)']"
        past = "Downloaded" if verb == "Download" else "Uploaded"
        # A busy machine can take far longer than the driver's usual limit for a script.
        got = async_script_within(d, 900, TIMED_CLICK, button, f"{past} {name}", f"Failed to {verb.lower()} {name}: ")
        if "error" in got:
            raise RuntimeError(got["error"])
        return got["ms"] / 1000


def ftplib_copy(ftpd, direction, remote, local):
    """ftplib after login: RETR into a file or STOR from one; the seconds the transfer took."""
    ftp = ftplib.FTP()
    ftp.connect("127.0.0.1", ftpd.port)
    ftp.login(FTP_USER, FTP_PASSWORD)
    try:
        start = time.perf_counter()
        if direction == "download":
            with open(local, "wb") as f:
                ftp.retrbinary("RETR " + remote, f.write)
        else:
            with open(local, "rb") as f:
                ftp.storbinary("STOR " + remote, f)
        return time.perf_counter() - start
    finally:
        ftp.quit()


def curl_copy(ftpd, direction, remote, local):
    """curl: RETR into a file or STOR from one; the seconds its own clock gives
    the transfer after login (time_total - time_pretransfer)."""
    url = f"ftp://127.0.0.1:{ftpd.port}/{remote}"
    command = ["curl", "-sS", "--user", f"{FTP_USER}:{FTP_PASSWORD}", "-w", "%{time_pretransfer} %{time_total}"]
    command += ["-o", local, url] if direction == "download" else ["-T", local, url]
    got = subprocess.run(command, capture_output=True, text=True, timeout=600)
    if got.returncode != 0:
        raise RuntimeError(f"curl failed ({got.returncode}): {got.stderr.strip()}")
    before, total = (float(t) for t in got.stdout.split())
    return total - before


class FtpSide:
    """The test FTP server; the peers are Python's ftplib and curl."""

    def __init__(self):
        if not shutil.which("curl"):
            raise SystemExit("failed: curl is not installed (scripts/install-deps installs it)")
        try:
            self.server = FtpServer()
        except (OSError, ValueError) as e:
            raise SystemExit(f"failed: the test FTP server (pyftpdlib) did not start: {e}")
        self.remote_dir = self.server.root
        # Each peer: its name, then its download (remote name, local path) and upload (local path, remote name).
        self.peers = [
            ("ftplib", lambda name, local: ftplib_copy(self.server, "download", name, local),
             lambda local, name: ftplib_copy(self.server, "upload", name, local)),
            ("curl", lambda name, local: curl_copy(self.server, "download", name, local),
             lambda local, name: curl_copy(self.server, "upload", name, local)),
        ]

    def open_browser(self, d):
        flows.open_ftp_browser(d, self.server, "bench-ftp")

    def close(self):
        self.server.close()


class SftpSide:
    """The test sshd; the peer is OpenSSH's sftp, logged in: `get` and `put`,
    and the same with -f (each copy fsynced, as ours are)."""

    def __init__(self):
        self.server = SshServer()
        # A folder of its own: the home is shared with other runs, and the
        # file manager shows only the rows in view.
        entry = pwd.getpwnam(SSH_USER)
        self.remote_dir = os.path.join(entry.pw_dir, f"bench-transfer-{os.getpid()}")
        os.mkdir(self.remote_dir)
        os.chown(self.remote_dir, entry.pw_uid, entry.pw_gid)
        self.sftp = None
        self.peers = [(name, self._get(flag), self._put(flag)) for name, flag in (("sftp", ""), ("sftp -f", "-f "))]

    def _get(self, flag):
        return lambda name, local: self.sftp.run(f"get {flag}{os.path.join(self.remote_dir, name)} {local}")

    def _put(self, flag):
        return lambda local, name: self.sftp.run(f"put {flag}{local} {os.path.join(self.remote_dir, name)}")

    def open_browser(self, d):
        flows.add_server(d, self.server, "bench-sftp", "password")
        open_sftp_browser(d, "bench-sftp", self.remote_dir)
        self.sftp = Sftp(self.server, SSH_USER)

    def close(self):
        if self.sftp:
            self.sftp.close()
        shutil.rmtree(self.remote_dir, ignore_errors=True)
        self.server.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--protocol", choices=("ftp", "sftp"), default="ftp")
    parser.add_argument("--mib", type=int, default=256)
    parser.add_argument("--runs", type=int, default=5)
    opts = parser.parse_args()
    size = opts.mib << 20

    side = FtpSide() if opts.protocol == "ftp" else SftpSide()
    peers = [name for name, _, _ in side.peers]
    # Names of their own: the sshd's home is shared with other runs.
    down, up, theirs_up = (f"bench-{os.getpid()}-{n}.bin" for n in ("down", "up", "peer-up"))
    remote_down = os.path.join(side.remote_dir, down)
    app = None
    try:
        write_random(remote_down, size)
        if opts.protocol == "sftp":
            entry = pwd.getpwnam(SSH_USER)
            os.chown(remote_down, entry.pw_uid, entry.pw_gid)
        app = App(os.path.abspath(opts.binary))
        d = app.driver
        d.start()
        home = app.workdir  # where the local pane starts
        local_up = os.path.join(home, up)
        write_random(local_up, size)
        theirs_down = os.path.join(home, "peer", down)
        os.mkdir(os.path.dirname(theirs_down))
        flows.first_run(d, "Bench")
        side.open_browser(d)
        d.find(row("Remote", down), "xpath", 20)
        d.find(row("Local", up), "xpath", 20)
        fm = FileManager(d)

        web = web_processes(app.data_home)
        back_end = d.app_pid()
        web_before = max(memory_kib(p, "VmHWM") for p in web)
        back_before = memory_kib(back_end, "VmHWM")

        source_sum = {remote_down: sha256(remote_down), local_up: sha256(local_up)}

        def exact(copy, source):
            """The seconds a copy took, once its file has the source's sha256."""
            def checked(run):
                def timed():
                    seconds = run()
                    if sha256(copy) != source_sum[source]:
                        raise RuntimeError(f"{copy} differs from {source}")
                    return seconds
                return timed
            return checked

        def ours_down():
            with contextlib.suppress(FileNotFoundError):
                os.remove(os.path.join(home, down))  # each download makes a new file
            return fm.copy("Remote", down, "Download")

        def peer_down(download):
            def run():
                with contextlib.suppress(FileNotFoundError):
                    os.remove(theirs_down)
                return download(down, theirs_down)
            return exact(theirs_down, remote_down)(run)

        def peer_up(upload):
            return exact(os.path.join(side.remote_dir, theirs_up), local_up)(lambda: upload(local_up, theirs_up))

        downloads = alternate(opts.runs, [
            ("ours", exact(os.path.join(home, down), remote_down)(ours_down)),
            *((name, peer_down(download)) for name, download, _ in side.peers)])
        uploads = alternate(opts.runs, [
            ("ours", exact(os.path.join(side.remote_dir, up), local_up)(lambda: fm.copy("Local", up, "Upload"))),
            *((name, peer_up(upload)) for name, _, upload in side.peers)])

        web_peak = max(memory_kib(p, "VmHWM") for p in web)
        web_now = max(memory_kib(p, "VmRSS") for p in web)
        back_peak = memory_kib(back_end, "VmHWM")
        leftovers = [n for n in os.listdir(home) if ".tmp-" in n]
    finally:
        if app:
            app.close()
        for name in (down, up, theirs_up):
            with contextlib.suppress(FileNotFoundError):
                os.remove(os.path.join(side.remote_dir, name))
        side.close()

    mib = 1 << 20
    print(f"{opts.protocol.upper()} file manager transfers of {size / mib:.0f} MiB in the window "
          f"(click to log line), against {' and '.join(peers)} after login; every copy on every side "
          f"sha256-checked:")
    for word, got in (("download", downloads), ("upload", uploads)):
        for peer in peers:
            print_rates(word, "file manager", [size / mib / s for s in got["ours"]],
                        peer, [size / mib / s for s in got[peer]],
                        target=0.8 if opts.protocol == "ftp" else 1.0)
    print(f"  temporary files left beside the downloads: {len(leftovers)}")
    print(f"  web process peak memory growth  {(web_peak - web_before) / 1024:7.1f} MiB"
          f" (peak {web_peak / 1024:.0f} MiB, now {web_now / 1024:.0f} MiB)")
    print(f"  back end peak memory growth     {(back_peak - back_before) / 1024:7.1f} MiB"
          f" (peak {back_peak / 1024:.0f} MiB)")


if __name__ == "__main__":
    main()
