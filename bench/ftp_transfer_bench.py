#!/usr/bin/env python3
"""FTP transfers of the file manager in the real window against Python's
ftplib on the same pyftpdlib server in the same run (needs root and Xvfb, as
the end-to-end tests do). The file manager downloads and uploads a file of
random bytes with its own buttons; each copy is timed in the page from the
click until its "Downloaded"/"Uploaded" log line shows. ftplib is timed
around retrbinary into a file and storbinary from a file, after login. The
two alternate, several runs. Prints medians and ratios (ours speed over
ftplib's), whether every copy is byte-exact (sha256), and how much the web
process's and the back end's peak memory grew."""

import argparse
import ftplib
import hashlib
import os
import re
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
import flows  # noqa: E402
from ftpd import PASSWORD, USER, FtpServer  # noqa: E402
from harness import App, wait_for  # noqa: E402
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


def pane(side):
    return f"//section[@aria-label='{side} files']"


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
        got = d.async_script(TIMED_CLICK, button, f"{past} {name}", f"Failed to {verb.lower()} {name}: ")
        if "error" in got:
            raise RuntimeError(got["error"])
        return got["ms"] / 1000


def ftplib_copy(ftpd, direction, remote, local):
    """ftplib after login: RETR into a file or STOR from one; the seconds the transfer took."""
    ftp = ftplib.FTP()
    ftp.connect("127.0.0.1", ftpd.port)
    ftp.login(USER, PASSWORD)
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--mib", type=int, default=256)
    parser.add_argument("--runs", type=int, default=5)
    opts = parser.parse_args()
    size = opts.mib << 20

    ftpd = FtpServer()
    app = App(os.path.abspath(opts.binary))
    try:
        d = app.driver
        d.start()
        home = app.workdir  # where the local pane starts
        remote_down, local_up = os.path.join(ftpd.root, "down.bin"), os.path.join(home, "up.bin")
        write_random(remote_down, size)
        write_random(local_up, size)
        theirs_down = os.path.join(home, "ftplib", "down.bin")
        os.mkdir(os.path.dirname(theirs_down))
        flows.first_run(d, "Bench")
        flows.open_ftp_browser(d, ftpd, "bench-ftp")
        d.find(row("Remote", "down.bin"), "xpath", 20)
        d.find(row("Local", "up.bin"), "xpath", 20)
        fm = FileManager(d)

        web = web_processes(app.data_home)
        back_end = d.app_pid()
        web_before = max(memory_kib(p, "VmHWM") for p in web)
        back_before = memory_kib(back_end, "VmHWM")

        copies = {
            "down": {"ours": lambda: fm.copy("Remote", "down.bin", "Download"),
                     "ftplib": lambda: ftplib_copy(ftpd, "download", "down.bin", theirs_down)},
            "up": {"ours": lambda: fm.copy("Local", "up.bin", "Upload"),
                   "ftplib": lambda: ftplib_copy(ftpd, "upload", "ftplib-up.bin", local_up)},
        }
        # Each copy with its source: a copy is exact when its file's sha256 is the source's.
        pairs = [(os.path.join(home, "down.bin"), remote_down), (theirs_down, remote_down),
                 (os.path.join(ftpd.root, "up.bin"), local_up),
                 (os.path.join(ftpd.root, "ftplib-up.bin"), local_up)]
        times = {f"{who} {direction}": [] for direction in copies for who in ("ours", "ftplib")}
        exact = []
        for run in range(opts.runs):
            order = ["ours", "ftplib"] if run % 2 == 0 else ["ftplib", "ours"]
            for direction, by in copies.items():
                for who in order:
                    times[f"{who} {direction}"].append(by[who]())
            exact.extend(sha256(copy) == sha256(source) for copy, source in pairs)
            os.remove(os.path.join(home, "down.bin"))  # each download makes a new file

        web_peak = max(memory_kib(p, "VmHWM") for p in web)
        web_now = max(memory_kib(p, "VmRSS") for p in web)
        back_peak = memory_kib(back_end, "VmHWM")
        leftovers = [n for n in os.listdir(home) if ".tmp-" in n]
    finally:
        app.close()
        ftpd.close()

    mib = 1 << 20
    med = {k: statistics.median(v) for k, v in times.items()}
    print(f"FTP file manager transfers of {size / mib:.0f} MiB, {opts.runs} runs alternating (medians):")
    for direction in ("down", "up"):
        ours, theirs = med[f"ours {direction}"], med[f"ftplib {direction}"]
        word = "download" if direction == "down" else "upload"
        print(f"  {word:8}  file manager {ours:6.3f} s ({size / ours / mib:7.1f} MiB/s)"
              f"   ftplib {theirs:6.3f} s ({size / theirs / mib:7.1f} MiB/s)"
              f"   ratio {theirs / ours:5.2f}  (target >= 0.8)")
    for k, v in times.items():
        print(f"  {k:12} runs: " + " ".join(f"{t:.3f}" for t in v))
    print(f"  byte-exact (sha256), every copy both ways: {'yes' if all(exact) else 'NO'}")
    print(f"  temporary files left beside the downloads: {len(leftovers)}")
    print(f"  web process peak memory growth  {(web_peak - web_before) / 1024:7.1f} MiB"
          f" (peak {web_peak / 1024:.0f} MiB, now {web_now / 1024:.0f} MiB)")
    print(f"  back end peak memory growth     {(back_peak - back_before) / 1024:7.1f} MiB"
          f" (peak {back_peak / 1024:.0f} MiB)")


if __name__ == "__main__":
    main()
