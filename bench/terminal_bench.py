#!/usr/bin/env python3
"""Terminal output in the real window, channel to screen, against OpenSSH's
client on the same server in the same run (needs root and Xvfb, as the
end-to-end tests do). Prints, as medians of several runs:
  - bytes per second of a text `cat` reaching the page, and the time until
    its last line is on screen, against `ssh -tt host cat FILE > /dev/null`
    (login excluded from both: ours is timed from the command's input, the
    client's as its whole run less a run of `true`);
  - the input-echo round trip p99 of a second SSH tab during the flood;
  - the web process's peak memory; whether every line arrived, in order."""

import argparse
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
import flows  # noqa: E402
import terminal_flood as flood  # noqa: E402
from harness import App, wait_for  # noqa: E402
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--mib", type=int, default=64)
    parser.add_argument("--runs", type=int, default=3)
    opts = parser.parse_args()

    sshd = SshServer()
    path, _ = flood.write_flood(opts.mib << 20)
    size = os.path.getsize(path)
    expected = flood.expected_sum(path)
    key = os.path.join(sshd.dir, "id_ed25519")
    app = App(os.path.abspath(opts.binary))
    try:
        d = app.driver
        d.start()
        flows.first_run(d, "Bench")
        flows.add_server(d, sshd, "echo-box", "password")
        flows.add_server(d, sshd, "flood-box", "password")
        other = flows.open_terminal(d, "echo-box")

        session = flows.open_terminal(d, "flood-box")
        ours, screen, echo, complete = [], [], [], []
        for _ in range(opts.runs):
            flood.send(d, session, "clear\n")
            time.sleep(0.5)
            flood.start_probe(d, session, check="sum")
            d.script(ECHO, other)
            start = d.script("return performance.now()")
            flood.send(d, session, flood.cat_command(path) + "\n")
            sent = time.monotonic()
            got = flood.wait_complete(d, 600)
            flows.wait_screen(d, session, "FLOOD-DONE-42", 120)
            screen.append(time.monotonic() - sent)
            ours.append(size / ((got["endAt"] - start) / 1000))
            complete.append(got["sum"] == expected)
            d.script("window.__echo.running = false")
            echo.extend(d.script("return window.__echo.times"))
            d.script("window.__flood = null")
        peak = flood.peak_rss_mib(flood.web_processes(app.data_home))

        login = statistics.median(ssh_time(sshd, key, "true") for _ in range(opts.runs))
        theirs = [size / max(1e-3, ssh_time(sshd, key, f"stty -opost; cat {path}") - login)
                  for _ in range(opts.runs)]
    finally:
        app.close()
        sshd.close()
        os.remove(path)

    mib = 1 << 20
    ours_m, theirs_m = statistics.median(ours), statistics.median(theirs)
    print(f"terminal flood of {size / mib:.0f} MiB, {opts.runs} runs (medians):")
    print(f"  page throughput      {ours_m / mib:8.1f} MiB/s")
    print(f"  ssh -tt cat          {theirs_m / mib:8.1f} MiB/s (login excluded)")
    print(f"  ratio                {ours_m / theirs_m:8.2f}  (target >= 0.5)")
    print(f"  last line on screen  {statistics.median(screen):8.2f} s after the command")
    print(f"  echo p99, other tab  {p99(echo):8.1f} ms over {len(echo)} round trips (target < 100)")
    print(f"  web process peak     {peak:8d} MiB (target < 600)")
    print(f"  every line arrived   {'yes' if all(complete) else 'NO'}")


if __name__ == "__main__":
    main()
