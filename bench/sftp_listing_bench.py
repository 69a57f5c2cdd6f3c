#!/usr/bin/env python3
"""A remote listing of 10,000 entries in the real window, against OpenSSH's
`sftp` on the same server in the same run (needs root and Xvfb, as the
end-to-end tests do). Ours is timed in the page, from the call of
`sftp_list_directory` until its promise resolves with every entry; the
client's as `ls -l` of the folder in an `sftp` that is already logged in,
fed through a pipe, until the output of a `pwd` after it arrives. Both
sides list once before the timed runs (ours opens its SFTP channel then,
the client its session at login), and they take turns. Prints the medians
and the ratio sftp / ours (above 1: we are faster)."""

import argparse
import contextlib
import os
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
import flows  # noqa: E402
from harness import App  # noqa: E402
from sshd import USER, SshServer  # noqa: E402

LIST = r"""
const [session, path] = arguments;
const start = performance.now();
window.__ORVANE__.invoke('sftp_list_directory', {sessionId: session, path}).then(
  (entries) => done({ms: performance.now() - start, count: entries.length}),
  (e) => done({error: String(e)}));
"""

MARK = b"Remote working directory"


class Sftp:
    """OpenSSH's client, logged in, reading commands from a pipe."""

    def __init__(self, sshd):
        key = os.path.join(sshd.dir, "id_ed25519")
        self.proc = subprocess.Popen(
            ["sftp", "-q", "-b", "-", "-i", key, "-P", str(sshd.port), "-o", "StrictHostKeyChecking=no",
             "-o", "UserKnownHostsFile=/dev/null", "-o", "LogLevel=ERROR", f"{USER}@127.0.0.1"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self._send(b"pwd\n")  # its answer comes after the login
        self._until_mark()

    def run(self, command):
        """Seconds until the output of `command` is complete; `lines` counts it."""
        start = time.monotonic()
        self._send(command.encode() + b"\npwd\n")
        self.lines = self._until_mark()
        return time.monotonic() - start

    def _send(self, data):
        self.proc.stdin.write(data)
        self.proc.stdin.flush()

    def _until_mark(self):
        tail, lines = b"", 0
        while MARK not in tail:
            chunk = os.read(self.proc.stdout.fileno(), 1 << 16)
            if not chunk:
                raise RuntimeError("sftp ended")
            lines += chunk.count(b"\n")
            tail = tail[-len(MARK):] + chunk
        return lines

    def close(self):
        self.proc.stdin.close()
        self.proc.stdout.read()
        self.proc.wait(timeout=30)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--entries", type=int, default=10000)
    parser.add_argument("--runs", type=int, default=5)
    opts = parser.parse_args()

    folder = f"/home/{USER}/listing-bench-{os.getpid()}"
    # Everything started is closed in reverse order, even when one close fails.
    with contextlib.ExitStack() as cleanup:
        sshd = SshServer()
        cleanup.callback(sshd.close)
        cleanup.callback(shutil.rmtree, folder, ignore_errors=True)
        subprocess.run(f"mkdir -p {folder} && cd {folder} && seq 1 {opts.entries} | xargs touch && "
                       f"chown -R {USER} {folder}", shell=True, check=True)
        app = App(os.path.abspath(opts.binary))
        cleanup.callback(app.close)
        d = app.driver
        d.start()
        flows.first_run(d, "Bench")
        flows.add_server(d, sshd, "list-box", "password")
        session = flows.open_terminal(d, "list-box")
        sftp = Sftp(sshd)
        cleanup.callback(sftp.close)

        def ours():
            got = d.async_script(LIST, session, folder)
            if got.get("count") != opts.entries:
                raise RuntimeError(f"our listing answered {got}")
            return got["ms"] / 1000

        def theirs():
            seconds = sftp.run(f"ls -l {folder}")
            if sftp.lines < opts.entries:
                raise RuntimeError(f"sftp listed {sftp.lines} lines")
            return seconds

        ours()
        theirs()
        mine, other = [], []
        for i in range(opts.runs):
            # Turns alternate which side goes first.
            if i % 2:
                other.append(theirs())
                mine.append(ours())
            else:
                mine.append(ours())
                other.append(theirs())

    ours_m, theirs_m = statistics.median(mine), statistics.median(other)
    print(f"listing of {opts.entries} entries, {opts.runs} runs each (medians, login excluded):")
    print(f"  ours, in the page   {ours_m:6.3f} s  ({min(mine):.3f}-{max(mine):.3f})")
    print(f"  sftp ls -l          {theirs_m:6.3f} s  ({min(other):.3f}-{max(other):.3f})")
    print(f"  ratio sftp / ours   {theirs_m / ours_m:6.2f}  (target >= 1.0)")


if __name__ == "__main__":
    main()
