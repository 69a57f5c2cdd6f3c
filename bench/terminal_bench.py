#!/usr/bin/env python3
"""Terminal output in the real window, channel to screen, against OpenSSH's
client on the same server (needs root and Xvfb, as the end-to-end tests do).
The two sides alternate run by run. Prints, as medians:
  - bytes per second of a text `cat` reaching the page, against
    `ssh -tt host cat FILE > /dev/null` (login excluded from both: ours is
    timed from the command's input, the client's as its whole run less a run
    of `true`), and the time until its last line is on screen;
  - the input-echo round trip p99 of a second SSH session during a larger
    flood: with the flood in a real terminal tab, and as a control with no
    emulator at all (a session without a tab whose listener says each chunk
    is processed at once);
  - the web process's peak memory; whether every byte arrived, in order.
"""

import argparse
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
import flows  # noqa: E402
import terminal_flood as flood  # noqa: E402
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


def ssh_time(sshd, key, command):
    start = time.monotonic()
    subprocess.run(["ssh", "-tt", "-i", key, "-p", str(sshd.port), "-o", "StrictHostKeyChecking=no",
                    "-o", "UserKnownHostsFile=/dev/null", "-o", "LogLevel=ERROR",
                    f"{USER}@127.0.0.1", command],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
                   check=True)
    return time.monotonic() - start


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
    parser.add_argument("--flood-mib", type=int, default=256, help="size of the flood under the echo")
    parser.add_argument("--runs", type=int, default=5, help="runs a side")
    opts = parser.parse_args()

    sshd = SshServer()
    path, _ = flood.write_flood(opts.mib << 20)
    big, _ = flood.write_flood(opts.flood_mib << 20)
    size = os.path.getsize(path)
    expected, expected_big = flood.expected_sum(path), flood.expected_sum(big)
    key = os.path.join(sshd.dir, "id_ed25519")
    app = App(os.path.abspath(opts.binary))
    try:
        d = app.driver
        d.start()
        flows.first_run(d, "Bench")
        flows.add_server(d, sshd, "echo-box", "password")
        flows.add_server(d, sshd, "flood-box", "password")
        other = flows.open_terminal(d, "echo-box")
        session = flows.open_terminal(d, "flood-box")  # shown, as a user watching it

        login = statistics.median(ssh_time(sshd, key, "true") for _ in range(3))
        ours, theirs, screen, complete = [], [], [], []
        for _ in range(opts.runs):
            rate, shown, whole = our_run(d, session, path, size, expected)
            ours.append(rate)
            screen.append(shown)
            complete.append(whole)
            theirs.append(size / max(1e-3, ssh_time(sshd, key, f"stty -opost; cat {path}") - login))

        echo, _, whole = echo_during_flood(d, session, other, big, expected_big)
        complete.append(whole)

        # The control: the same flood into a session that has no tab.
        servers = d.invoke("list_servers")[1]
        flood_box = next(s["id"] for s in servers if s["name"] == "flood-box")
        ok, bare = d.invoke("ssh_connect", {"serverId": flood_box})
        if ok != "ok":
            raise AssertionError(bare)
        flood.send(d, bare, "stty -echo\n")
        time.sleep(1)
        control, bare_rate, whole = echo_during_flood(d, bare, other, big, expected_big,
                                                      acknowledge=True)
        complete.append(whole)
        d.invoke("ssh_disconnect", {"sessionId": bare})
        peak = flood.peak_rss_mib(flood.web_processes(app.data_home))
    finally:
        app.close()
        sshd.close()
        os.remove(path)
        os.remove(big)

    mib = 1 << 20
    ours_m, theirs_m = statistics.median(ours), statistics.median(theirs)
    print(f"terminal flood of {size / mib:.0f} MiB, {opts.runs} runs a side, alternating (medians):")
    print(f"  page throughput      {ours_m / mib:8.1f} MiB/s")
    print(f"  ssh -tt cat          {theirs_m / mib:8.1f} MiB/s (login excluded)")
    print(f"  ratio                {ours_m / theirs_m:8.2f}  (target >= 0.6 on a quiet machine)")
    print(f"  last line on screen  {statistics.median(screen):8.2f} s after the command")
    print(f"echo of another session during a {opts.flood_mib} MiB flood (target p99 < 100 ms):")
    for name, times in (("flood in a tab", echo), ("no emulator", control)):
        print(f"  {name:20} p99 {p99(times):7.1f} ms, median {statistics.median(times):6.1f} ms, "
              f"{sum(t > 100 for t in times)} of {len(times)} over 100 ms")
    print(f"  bridge alone         {bare_rate / mib:8.1f} MiB/s (the flood with no emulator)")
    print(f"web process peak       {peak:8d} MiB")
    print(f"every byte arrived     {'yes' if all(complete) else 'NO'}")


if __name__ == "__main__":
    main()
