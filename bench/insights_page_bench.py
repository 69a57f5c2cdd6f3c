#!/usr/bin/env python3
"""The insights dashboard's metrics poll in the real window (needs root and
Xvfb, as the end-to-end tests do): timed in the page from the call of
`insights_get_current_metrics` until its promise resolves, against OpenSSH's
client running the same four commands, logged in once (a remote `sh` fed
through a pipe, each poll timed until a mark after the commands' output).
The two take turns poll by poll. Both sides' memory totals are checked
against this machine's own (the server is local). Prints each side's
median, spread and p99 and the ratio of medians."""

import argparse
import contextlib
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from bench_common import alternate, print_times, window_with_terminal  # noqa: E402
from sshd import USER, SshServer  # noqa: E402

POLL = r"""
const [session] = arguments;
const start = performance.now();
window.__ORVANE__.invoke('insights_get_current_metrics', {sessionId: session}).then(
  (m) => done({ms: performance.now() - start, total: m.memory_total, cpu: m.cpu_percent}),
  (e) => done({error: String(e)}));
"""

# The dashboard's four commands, as the back end runs them.
TOP = ("top -bn1 2>/dev/null | grep 'Cpu(s)' | sed 's/.*, *\\([0-9.]*\\)%* id.*/\\1/' | "
       "awk '{print 100 - $1}'")
FOUR = (TOP + "; free -b 2>/dev/null | grep Mem | awk '{print $3, $2}'; "
        "free -b 2>/dev/null | grep Swap | awk '{print $3, $2}'; "
        "cat /proc/net/dev 2>/dev/null | grep -E 'eth0|ens|enp' | awk '{print $2, $10}'")


def machine_memory():
    with open("/proc/meminfo") as f:
        key, kib, _ = f.readline().split()
    assert key == "MemTotal:"
    return int(kib) * 1024


def p99(values):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(len(ordered) * 0.99))]


class SshShell:
    """OpenSSH's client, logged in once, running a remote `sh` fed through a pipe."""

    def __init__(self, sshd):
        self.proc = subprocess.Popen(
            ["ssh", "-T", "-i", os.path.join(sshd.dir, "id_ed25519"), "-p", str(sshd.port),
             "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-o", "LogLevel=ERROR",
             f"{USER}@127.0.0.1", "sh"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.run("true")

    def run(self, commands):
        """Seconds until `commands` have answered; their output."""
        start = time.monotonic()
        self.proc.stdin.write(f"{commands}; echo END-$((6*7))\n".encode())
        self.proc.stdin.flush()
        out = bytearray()
        while b"END-42\n" not in out:
            chunk = os.read(self.proc.stdout.fileno(), 1 << 16)
            if not chunk:
                raise RuntimeError("ssh ended")
            out += chunk
        return time.monotonic() - start, out.decode()

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=30)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--polls", type=int, default=20, help="polls a side")
    opts = parser.parse_args()
    memory = machine_memory()

    with contextlib.ExitStack() as cleanup:
        sshd = SshServer()
        cleanup.callback(sshd.close)
        d, session = window_with_terminal(cleanup, opts.binary, sshd, "insights-box")
        peer = SshShell(sshd)
        cleanup.callback(peer.close)

        def ours():
            got = d.async_script(POLL, session)
            if got.get("total") != memory or not 0 <= got.get("cpu", -1) <= 100:
                raise RuntimeError(f"our poll answered {got}")
            return got["ms"] / 1000

        def theirs():
            seconds, out = peer.run(FOUR)
            cpu, used, total = out.split()[:3]
            if int(total) != memory or not 0 <= float(cpu) <= 100:
                raise RuntimeError(f"ssh's poll printed {out!r}")
            return seconds

        ours()  # the rates' first reading, as in the dashboard
        theirs()
        got = alternate(opts.polls, [("ours", ours), ("ssh", theirs)])

    print(f"insights metrics poll in the window, {opts.polls} polls a side in turn, memory totals checked:")
    print_times("poll (ours in the page until the promise resolves; ssh the four in turn)", "ours", got["ours"],
                "ssh", got["ssh"])
    print(f"  p99: ours {p99(got['ours']) * 1000:.1f} ms, ssh {p99(got['ssh']) * 1000:.1f} ms "
          f"(target: ours under 250 ms)")


if __name__ == "__main__":
    main()
