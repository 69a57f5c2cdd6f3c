#!/usr/bin/env python3
"""Terminal output in the real window, channel to screen, against OpenSSH's
client on the same server (needs root and Xvfb, as the end-to-end tests do).
The two sides take turns round by round. Prints each side's median and
spread and the ratio of medians:
  - bytes per second of a text `cat` reaching the page, against the same
    `cat` in `ssh -tt` (logged in once, its remote shell fed through a pipe):
    both timed from the command's input until the closing mark arrives,
    login excluded from both; every run's bytes are checked on both sides
    (a checksum of everything between the marks); and the time until the
    last line is on screen;
  - the input-echo round trip p99 of a second SSH session during a larger
    flood: with the flood in a real terminal tab, and as a control with no
    emulator at all (a session without a tab whose listener says each chunk
    is processed at once), the two in turn;
  - the web process's peak memory.
"""

import argparse
import os
import statistics
import subprocess
import sys
import time
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
import flows  # noqa: E402
import terminal_flood as flood  # noqa: E402
from bench_common import alternate, print_rates, spread  # noqa: E402
from harness import App  # noqa: E402
from sshd import USER, SshServer  # noqa: E402

# Page side: echo round trips of a second session while the flood runs.
ECHO = r"""
const [session, flooding] = arguments;
const st = window.__echo = {times: [], running: true};
const event = 'ssh-output-' + session;
let waiting = null;
if (window.__echoStop) window.__echoStop();
window.__ORVANE__.listen(event, () => { if (waiting) { const w = waiting; waiting = null; w(); } })
  .then((stop) => { window.__echoStop = stop; });
(async () => {
  let n = 0;
  while (st.running && !(window.__flood && window.__flood.ended)) {
    const t0 = performance.now();
    const echoed = new Promise((resolve) => { waiting = resolve; });
    await window.__ORVANE__.invoke('ssh_send_input', {sessionId: session, data: [n++ % 2 ? 0x7f : 0x78]});
    await Promise.race([echoed, new Promise((r) => setTimeout(r, 2000))]);
    st.times.push(performance.now() - t0);
    await new Promise((r) => setTimeout(r, 20));
  }
})();
"""


class SshTerminal:
    """OpenSSH's client with a remote terminal (`ssh -tt`), logged in once,
    its shell fed through a pipe."""

    def __init__(self, sshd, key):
        self.proc = subprocess.Popen(
            ["ssh", "-tt", "-i", key, "-p", str(sshd.port), "-o", "StrictHostKeyChecking=no",
             "-o", "UserKnownHostsFile=/dev/null", "-o", "LogLevel=ERROR", f"{USER}@127.0.0.1"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self._send("echo READY-$((6*7))\n")
        self._until(b"READY-42", bytearray())

    def _send(self, text):
        self.proc.stdin.write(text.encode())
        self.proc.stdin.flush()

    def _until(self, mark, out, since=0):
        """Reads into `out` until `mark` is in it past `since`; the time it came."""
        while out.find(mark, since) < 0:
            chunk = os.read(self.proc.stdout.fileno(), 1 << 16)
            if not chunk:
                raise RuntimeError("ssh ended")
            since = max(since, len(out) - len(mark))
            out += chunk
        return time.monotonic()

    def cat(self, path, expected):
        """Bytes per second of `cat path` until its closing mark, and whether
        the bytes between the marks are the file's."""
        out = bytearray()
        start = time.monotonic()
        self._send(flood.cat_command(path) + "\n")
        end = self._until(b"FLOOD-END\n", out)
        self._until(b"FLOOD-DONE-42", out, out.find(b"FLOOD-END\n"))
        begin = out.find(b"FLOOD-BEGIN\n")
        stop = out.find(b"FLOOD-END\n", begin) + len(b"FLOOD-END\n")
        whole = begin >= 0 and zlib.adler32(bytes(out[begin + len(b"FLOOD-BEGIN\n"):stop])) == expected
        return os.path.getsize(path) / (end - start), whole

    def close(self):
        """Ends the remote shell (a terminal takes no end of input as one) and the client."""
        if self.proc.poll() is not None:
            return
        try:
            self._send("exit\n")
            self.proc.stdin.close()
            self.proc.wait(timeout=10)
        except (OSError, subprocess.TimeoutExpired):
            self.proc.kill()
            self.proc.wait()


def p99(values):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(len(ordered) * 0.99))]


def our_run(d, session, path, size, expected):
    """One `cat` of `path` in the flooding tab: page bytes per second, seconds
    until its last line shows, and whether every byte arrived in order."""
    flood.send(d, session, "clear\n")
    time.sleep(0.5)
    flood.start_probe(d, session, check="sum")
    start = d.script("return performance.now()")
    flood.send(d, session, flood.cat_command(path) + "\n")
    sent = time.monotonic()
    got = flood.wait_complete(d, 600)
    flows.wait_screen(d, session, "FLOOD-DONE-42", 120)
    screen = time.monotonic() - sent
    d.script("window.__flood = null")
    return size / ((got["endAt"] - start) / 1000), screen, got["sum"] == expected


def echo_during_flood(d, session, other, path, expected, acknowledge=False):
    """Echo round trips (ms) of `other` while `session` floods with `path`,
    the flood's bytes per second in the page, and whether all arrived."""
    flood.start_probe(d, session, check="sum", acknowledge=acknowledge)
    d.script(ECHO, other)
    start = d.script("return performance.now()")
    flood.send(d, session, flood.cat_command(path) + "\n")
    got = flood.wait_complete(d, 900)
    d.script("window.__echo.running = false")
    times = d.script("return window.__echo.times")
    d.script("window.__flood = null")
    return times, os.path.getsize(path) / ((got["endAt"] - start) / 1000), got["sum"] == expected


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--mib", type=int, default=64, help="size of each throughput run")
    parser.add_argument("--flood-mib", type=int, default=128, help="size of each flood under the echo")
    parser.add_argument("--runs", type=int, default=5, help="runs a side")
    parser.add_argument("--echo-runs", type=int, default=5, help="floods a side under the echo")
    opts = parser.parse_args()

    sshd = SshServer()
    path, _ = flood.write_flood(opts.mib << 20)
    big, _ = flood.write_flood(opts.flood_mib << 20)
    size = os.path.getsize(path)
    expected, expected_big = flood.expected_sum(path), flood.expected_sum(big)
    key = os.path.join(sshd.dir, "id_ed25519")
    app = App(os.path.abspath(opts.binary))
    cleanup = []
    try:
        d = app.driver
        d.start()
        flows.first_run(d, "Bench")
        flows.add_server(d, sshd, "echo-box", "password")
        flows.add_server(d, sshd, "flood-box", "password")
        other = flows.open_terminal(d, "echo-box")
        session = flows.open_terminal(d, "flood-box")  # shown, as a user watching it

        peer = SshTerminal(sshd, key)
        cleanup.append(peer.close)
        complete = []

        def checked(run):
            def timed():
                rate, whole = run()
                if not whole:
                    raise RuntimeError("a flood's bytes differ from the file's")
                complete.append(whole)
                return rate
            return timed

        screen = []

        def ours_cat():
            rate, shown, whole = our_run(d, session, path, size, expected)
            screen.append(shown)
            return rate, whole

        peer.cat(path, expected)  # each side once before the timed runs
        ours_cat()
        screen.clear()
        rates = alternate(opts.runs, [("ours", checked(ours_cat)),
                                      ("ssh", checked(lambda: peer.cat(path, expected)))])
        peer.close()

        # The control: the same flood into a session that has no tab.
        servers = d.invoke("list_servers")[1]
        flood_box = next(s["id"] for s in servers if s["name"] == "flood-box")
        ok, bare = d.invoke("ssh_connect", {"serverId": flood_box})
        if ok != "ok":
            raise AssertionError(bare)
        flood.send(d, bare, "stty -echo\n")
        time.sleep(1)
        echo, control, bare_rates = [], [], []

        def in_tab():
            times, _, whole = echo_during_flood(d, session, other, big, expected_big)
            echo.extend(times)
            return p99(times), whole

        def no_emulator():
            times, rate, whole = echo_during_flood(d, bare, other, big, expected_big, acknowledge=True)
            control.extend(times)
            bare_rates.append(rate)
            return p99(times), whole

        echo_p99 = alternate(opts.echo_runs, [("tab", checked(in_tab)), ("bare", checked(no_emulator))])
        d.invoke("ssh_disconnect", {"sessionId": bare})
        peak = flood.peak_rss_mib(flood.web_processes(app.data_home))
    finally:
        for close in cleanup:
            close()
        app.close()
        sshd.close()
        os.remove(path)
        os.remove(big)

    mib = 1 << 20
    print(f"terminal flood of {size / mib:.0f} MiB in the window, login excluded from both, "
          f"every run's bytes checked on both sides:")
    print_rates("page throughput", "ours (page)", [r / mib for r in rates["ours"]], "ssh -tt cat",
                [r / mib for r in rates["ssh"]], target=0.6)
    print(f"  last line on screen  {spread(screen, digits=2)} s after the command")
    print(f"echo of another session during a {opts.flood_mib} MiB flood, {opts.echo_runs} floods each "
          f"way in turn (target p99 < 100 ms):")
    for name, times, p99s in (("flood in a tab", echo, echo_p99["tab"]),
                              ("no emulator", control, echo_p99["bare"])):
        print(f"  {name:20} p99 {p99(times):7.1f} ms (per flood {spread(p99s, digits=1)}), "
              f"median {statistics.median(times):6.1f} ms, {sum(t > 100 for t in times)} of {len(times)} "
              f"over 100 ms")
    print(f"  bridge alone         {spread([r / mib for r in bare_rates], digits=1)} MiB/s "
          f"(the flood with no emulator)")
    print(f"web process peak       {peak:8d} MiB")
    print(f"every byte arrived     {'yes' if all(complete) else 'NO'} ({len(complete)} floods)")


if __name__ == "__main__":
    main()
