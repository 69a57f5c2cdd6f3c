#!/usr/bin/env python3
"""Terminal output in the real window, channel to screen, against OpenSSH's
client on the same server (needs root and Xvfb, as the end-to-end tests do).
The two sides take turns round by round. Prints each side's median and
spread and the ratio of medians:
  - bytes per second of a text `cat` drawn in the terminal tab, against the
    same `cat` in `ssh -tt` (logged in once, its remote shell fed through a
    pipe): ours timed in the page from the command's input until the closing
    mark is painted (the mark is on the emulator's screen when its renderer
    reports rows drawn; the time is taken in the next animation frame, after
    that frame is drawn), the
    client's until the mark arrives; login excluded from both; every run's
    bytes are checked on both sides (a checksum of everything between the
    marks). Also printed: when the bytes reached the page (before xterm had
    parsed them) and when the line after the mark was painted;
  - the input-echo round trip p99 of a second session during a larger flood:
    with the flood in a real terminal tab, as a control with no emulator at
    all (a session without a tab whose listener says each chunk is processed
    at once), and two `ssh -tt` clients (one flooding, the other echoing, in
    a process of its own), the three in turn, with the flood's own rate
    meanwhile (a flood held back leaves the page freer for the echo);
  - such bytes (at most 32 MiB) handed to the tab's emulator at once, kept
    in the page beforehand, with no back end or transport before it: the ceiling the
    engine allows on this machine, against which the painted rate is read;
  - the web process's peak memory.
With `--baseline`, a second build's window takes its turn in every round, so
a change is measured against the build before it in the same conditions.
"""

import argparse
import base64
import contextlib
import json
import os
import select
import statistics
import subprocess
import sys
import time
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
import flows  # noqa: E402
import terminal_flood as flood  # noqa: E402
from bench_common import alternate, print_rates, spread  # noqa: E402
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


# Page side: when `marks` are first painted in the session's terminal. The
# renderer (DOM or WebGL) draws the rows from xterm's buffer in an animation
# frame and then fires onRender; the marks are looked for in the buffer's
# screen then, and the time is taken in the next frame, once the one with the
# mark has been drawn.
PAINTED = flows.TERMINAL_JS + flows.DRAWN_ROWS_JS + r"""
const [session, marks] = arguments;
const term = terminalOf(session);
// A build that does not expose its emulator draws with the DOM renderer: its
// rows change in the frame that draws them.
const rows = !term && document.querySelector(`[data-session-id='${session}'] .xterm-rows`);
if (!term && !rows) return 'no terminal';
const shown = () => (term ? screenOf(term) : drawnRows(session)).join('\n');
const st = window.__painted = {at: {}};
const early = marks.filter((m) => shown().includes(m));
if (early.length) return 'already on screen: ' + early.join(', ');
if (window.__paintedStop) window.__paintedStop();
const look = () => {
  const text = shown();
  for (const m of marks) {
    if (st.at[m] === undefined && text.includes(m)) {
      st.at[m] = null;
      requestAnimationFrame(() => { st.at[m] = performance.now(); });
    }
  }
  if (marks.every((m) => st.at[m] !== undefined)) window.__paintedStop();
};
if (term) {
  const drawn = term.onRender(look);
  window.__paintedStop = () => drawn.dispose();
} else {
  const observer = new MutationObserver(look);
  observer.observe(rows, {childList: true, subtree: true});
  window.__paintedStop = () => observer.disconnect();
}
return null;
"""


def wait_painted(d, marks, timeout):
    """Page times at which each of `marks` was painted."""
    def painted():
        at = d.script("return window.__painted.at")
        return all(at.get(m) is not None for m in marks) and at
    return wait_for(painted, timeout, f"{marks} painted")


class SshTerminal:
    """OpenSSH's client with a remote terminal (`ssh -tt`), logged in once,
    its shell fed through a pipe."""

    def __init__(self, sshd, key):
        self.proc = subprocess.Popen(ssh_command(sshd.port, key), stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self._send("echo READY-$((6*7))\n")
        self._until(b"READY-42", bytearray())

    def _send(self, text):
        self.proc.stdin.write(text.encode())
        self.proc.stdin.flush()

    def _until(self, mark, out, since=0, timeout=600):
        """Reads into `out` until `mark` is in it past `since`; the time it came."""
        deadline = time.monotonic() + timeout
        fd = self.proc.stdout.fileno()
        while out.find(mark, since) < 0:
            if not select.select([fd], [], [], max(0.0, deadline - time.monotonic()))[0]:
                raise RuntimeError(f"ssh gave no {mark!r} within {timeout} s")
            chunk = os.read(fd, 1 << 16)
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


def ssh_command(sshd_port, key):
    return ["ssh", "-tt", "-i", key, "-p", str(sshd_port), "-o", "StrictHostKeyChecking=no",
            "-o", "UserKnownHostsFile=/dev/null", "-o", "LogLevel=ERROR", f"{USER}@127.0.0.1"]


def echo_child(port, key):
    """The peer's echo, run as a process of its own so that reading the other
    client's flood never delays it: an `ssh -tt` logged in once; on each
    "start" line of its input it times round trips of one typed byte, as the
    page does for ours (every 20 ms, at most 2 s each), until a "stop" line,
    then writes their times (ms) as one JSON line."""
    proc = subprocess.Popen(ssh_command(port, key), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL)
    out = proc.stdout.fileno()
    control = sys.stdin.fileno()
    pending = bytearray()

    def command(wait):
        """The next line of input: None if none came within `wait` seconds, "" at its end."""
        while b"\n" not in pending:
            if not select.select([control], [], [], wait)[0]:
                return None
            chunk = os.read(control, 256)
            if not chunk:
                return ""
            pending.extend(chunk)
        end = pending.index(b"\n")
        line = pending[:end].decode().strip()
        del pending[:end + 1]
        return line

    def send(data):
        proc.stdin.write(data)
        proc.stdin.flush()

    def read():
        chunk = os.read(out, 1 << 16)
        if not chunk:
            raise RuntimeError("ssh ended")
        return chunk

    def drain(wait):
        """Reads what the session sends within `wait` seconds."""
        while select.select([out], [], [], wait)[0]:
            read()
            wait = 0

    try:
        send(b"echo READY-$((6*7))\n")
        seen = bytearray()
        deadline = time.monotonic() + 120
        while b"READY-42" not in seen:
            if time.monotonic() > deadline:
                raise RuntimeError("ssh did not log in within 120 s")
            if select.select([out], [], [], 1)[0]:
                seen += read()
        print("ready", flush=True)
        while command(None) == "start":
            times, n = [], 0
            while (said := command(0)) is None:
                drain(0)
                start = time.monotonic()
                send(b"\x7f" if n % 2 else b"x")
                n += 1
                if select.select([out], [], [], 2)[0]:
                    read()
                times.append((time.monotonic() - start) * 1000)
                drain(0.02)
            if said != "stop":
                break
            print(json.dumps(times), flush=True)
    finally:
        with contextlib.suppress(OSError):
            send(b"exit\n")
            proc.stdin.close()
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


class SshEcho:
    """The echo child above, driven from here."""

    def __init__(self, port, key):
        self.proc = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--echo-child", str(port), key],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self._line(180, "ready")

    def _line(self, timeout, what):
        if not select.select([self.proc.stdout], [], [], timeout)[0]:
            raise RuntimeError(f"the ssh echo gave no {what} within {timeout} s")
        line = self.proc.stdout.readline()
        if not line:
            raise RuntimeError("the ssh echo ended")
        return line

    def start(self):
        self.proc.stdin.write("start\n")
        self.proc.stdin.flush()

    def stop(self):
        """Its round trips since `start`, in ms."""
        self.proc.stdin.write("stop\n")
        self.proc.stdin.flush()
        return json.loads(self._line(60, "times"))

    def close(self):
        if self.proc.poll() is None:
            with contextlib.suppress(OSError):
                self.proc.stdin.close()
            try:
                self.proc.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def p99(values):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(len(ordered) * 0.99))]


MARKS = ["FLOOD-END", "FLOOD-DONE-42"]
CEILING_MIB = 32  # the emulator's ceiling is timed on at most this much  # the flood's closing mark, and the line after it


def watch_painting(d, session):
    """Clears the tab's screen and watches for the marks to be painted."""
    flood.send(d, session, "clear\n")
    wait_for(lambda: not any(m in flows.terminal_screen(d, session) for m in MARKS), 60,
             "the last flood off the screen")
    problem = d.script(PAINTED, session, MARKS)
    if problem:
        raise RuntimeError(f"cannot watch the terminal: {problem}")


def our_run(d, session, path, size, expected):
    """One `cat` of `path` in the shown tab: bytes per second until its closing
    mark was painted and until its bytes reached the page, seconds until the
    line after the mark was painted, and whether every byte arrived in order."""
    watch_painting(d, session)
    flood.start_probe(d, session, check="sum")
    start = d.script("return performance.now()")
    flood.send(d, session, flood.cat_command(path) + "\n")
    got = flood.wait_complete(d, 600)
    painted = wait_painted(d, MARKS, 300)
    d.script("window.__flood = null")
    seconds = (painted[MARKS[0]] - start) / 1000
    return (size / seconds, size / ((got["endAt"] - start) / 1000), (painted[MARKS[1]] - start) / 1000,
            got["sum"] == expected)


def echo_during_flood(d, session, other, path, expected, acknowledge=False):
    """Echo round trips (ms) of `other` while `session` floods with `path`,
    the flood's bytes per second in the page, and whether all arrived. A
    flood into a tab is drawn to its end before the next run starts."""
    if not acknowledge:
        watch_painting(d, session)
    flood.start_probe(d, session, check="sum", acknowledge=acknowledge)
    d.script(ECHO, other)
    start = d.script("return performance.now()")
    flood.send(d, session, flood.cat_command(path) + "\n")
    got = flood.wait_complete(d, 900)
    d.script("window.__echo.running = false")
    times = d.script("return window.__echo.times")
    d.script("window.__flood = null")
    if not acknowledge:
        wait_painted(d, MARKS, 300)
    return times, os.path.getsize(path) / ((got["endAt"] - start) / 1000), got["sum"] == expected


# Page side: the file's bytes kept in the page as stream parcels for the
# session's output event, 64 KiB each as the window sends a flood, ready to
# be handed to its listeners at once.
KEEP = r"""
const [event, base64] = arguments;
const name = new TextEncoder().encode(event);
const raw = atob(base64);
window.__kept = window.__kept || [];
for (let from = 0; from < raw.length; from += 65536) {
  const size = Math.min(65536, raw.length - from);
  const parcel = new Uint8Array(8 + name.length + size);
  const view = new DataView(parcel.buffer);
  view.setUint32(0, name.length, true);
  parcel.set(name, 4);
  view.setUint32(4 + name.length, size, true);
  for (let i = 0, at = 8 + name.length; i < size; i++) parcel[at + i] = raw.charCodeAt(from + i);
  window.__kept.push(parcel);
}
"""

# Page side: the kept parcels handed to the terminal's listener in one go.
FEED = r"""
if (window.__floodStop) window.__floodStop();
const start = performance.now();
for (const parcel of window.__kept) window.__ORVANE__._emitParcel(parcel);
return start;
"""


class Window:
    """One build's window on a new profile: a terminal tab that floods (shown,
    as a user watching it), a second session whose echo is timed, and, once
    opened, a session with no tab as the control."""

    def __init__(self, cleanup, binary, sshd):
        self.app = App(os.path.abspath(binary))
        cleanup.callback(self.app.close)
        d = self.d = self.app.driver
        d.start()
        flows.first_run(d, "Bench")
        flows.add_server(d, sshd, "echo-box", "password")
        flows.add_server(d, sshd, "flood-box", "password")
        self.other = flows.open_terminal(d, "echo-box")
        self.session = flows.open_terminal(d, "flood-box")
        self.renderer = d.script("return document.querySelector(`[data-session-id='${arguments[0]}'] canvas`)"
                                 " ? 'WebGL' : 'DOM'", self.session)
        self.bare = None
        self.arrived, self.screen, self.alone = [], [], []
        self.echo, self.control, self.bare_rates, self.tab_rates = [], [], [], []

    def cat(self, path, size, expected):
        rate, arrival, shown, whole = our_run(self.d, self.session, path, size, expected)
        self.arrived.append(arrival)
        self.screen.append(shown)
        return rate, whole

    def keep(self, path):
        """Puts the file's bytes, and the line the shell prints after it, in the page."""
        event = f"ssh-output-{self.session}"
        with open(path, "rb") as f:
            while piece := f.read(3 << 20):
                self.d.script(KEEP, event, base64.b64encode(piece).decode())
        self.d.script(KEEP, event, base64.b64encode(b"FLOOD-DONE-42\r\n").decode())

    def emulator_alone(self, size):
        """Bytes per second of the kept file handed to the tab's emulator at
        once, with no back end and no transport, until its closing mark is painted."""
        watch_painting(self.d, self.session)
        start = self.d.script(FEED)
        painted = wait_painted(self.d, MARKS, 300)
        return size / ((painted[MARKS[0]] - start) / 1000)

    def open_bare(self):
        """The control: a session of the flood's server that has no tab."""
        servers = self.d.invoke("list_servers")[1]
        flood_box = next(s["id"] for s in servers if s["name"] == "flood-box")
        ok, self.bare = self.d.invoke("ssh_connect", {"serverId": flood_box})
        if ok != "ok":
            raise AssertionError(self.bare)
        flood.send(self.d, self.bare, "stty -echo\n")

    def in_tab(self, path, expected):
        times, rate, whole = echo_during_flood(self.d, self.session, self.other, path, expected)
        self.echo.extend(times)
        self.tab_rates.append(rate)
        return p99(times), whole

    def no_emulator(self, path, expected):
        times, rate, whole = echo_during_flood(self.d, self.bare, self.other, path, expected, acknowledge=True)
        self.control.extend(times)
        self.bare_rates.append(rate)
        return p99(times), whole

    def peak_mib(self):
        return flood.peak_rss_mib(flood.web_processes(self.app.data_home))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--baseline", help="another build (an earlier one) taking its turn in the same rounds")
    parser.add_argument("--mib", type=int, default=64, help="size of each throughput run")
    parser.add_argument("--flood-mib", type=int, default=128, help="size of each flood under the echo")
    parser.add_argument("--runs", type=int, default=5, help="runs a side")
    parser.add_argument("--echo-runs", type=int, default=5, help="floods a side under the echo")
    opts = parser.parse_args()
    load_before = os.getloadavg()[0]

    # Everything started is closed in reverse order, even when one close fails.
    with contextlib.ExitStack() as cleanup:
        sshd = SshServer()
        cleanup.callback(sshd.close)
        path, _ = flood.write_flood(opts.mib << 20)
        cleanup.callback(os.remove, path)
        big, _ = flood.write_flood(opts.flood_mib << 20)
        cleanup.callback(os.remove, big)
        size = os.path.getsize(path)
        expected, expected_big = flood.expected_sum(path), flood.expected_sum(big)
        key = os.path.join(sshd.dir, "id_ed25519")
        windows = [("ours", Window(cleanup, opts.binary, sshd))]
        if opts.baseline:
            windows.append(("base", Window(cleanup, opts.baseline, sshd)))

        peer = SshTerminal(sshd, key)
        cleanup.callback(peer.close)
        complete = []

        def checked(run):
            def timed():
                value, whole = run()
                if not whole:
                    raise RuntimeError("a flood's bytes differ from the file's")
                complete.append(whole)
                return value
            return timed

        peer.cat(path, expected)  # each side once before the timed runs
        for _, w in windows:
            w.cat(path, size, expected)
            w.arrived.clear()
            w.screen.clear()
        rates = alternate(opts.runs, [(name, checked(lambda w=w: w.cat(path, size, expected)))
                                      for name, w in windows] +
                          [("ssh", checked(lambda: peer.cat(path, expected)))])

        # The ceiling: each page's emulator fed such bytes with nothing before
        # it. All at once, so no more than xterm takes in one go (it drops
        # writes beyond 50 MB pending).
        kept, _ = flood.write_flood(min(opts.mib, CEILING_MIB) << 20)
        cleanup.callback(os.remove, kept)
        kept_size = os.path.getsize(kept)
        for _, w in windows:
            w.keep(kept)
            w.emulator_alone(kept_size)
        alone = alternate(opts.runs, [(name, lambda w=w: w.emulator_alone(kept_size)) for name, w in windows])
        for _, w in windows:
            w.d.script("window.__kept = null")
            w.open_bare()
        time.sleep(1)

        # The peer: one `ssh -tt` floods (the one above), another echoes.
        ssh_echo = SshEcho(sshd.port, key)
        cleanup.callback(ssh_echo.close)
        peer_echo = []

        def over_ssh():
            ssh_echo.start()
            try:
                _, whole = peer.cat(big, expected_big)
            finally:
                times = ssh_echo.stop()
            peer_echo.extend(times)
            return p99(times), whole

        sides = []
        for name, w in windows:
            sides += [(f"{name} tab", checked(lambda w=w: w.in_tab(big, expected_big))),
                      (f"{name} bare", checked(lambda w=w: w.no_emulator(big, expected_big)))]
        echo_p99 = alternate(opts.echo_runs, sides + [("ssh", checked(over_ssh))])
        for _, w in windows:
            w.d.invoke("ssh_disconnect", {"sessionId": w.bare})
        peaks = {name: w.peak_mib() for name, w in windows}

    mib = 1 << 20
    print(f"terminal flood of {size / mib:.0f} MiB in the window, login excluded, every run's bytes checked "
          f"on every side ({', '.join(name for name, _ in windows)}, ssh in turn):")
    for name, w in windows:
        print(f"[{name}] drawn by the {w.renderer} renderer")
        print_rates(f"until painted [{name}]", f"{name} (closing mark painted)", [r / mib for r in rates[name]],
                    "ssh -tt cat", [r / mib for r in rates["ssh"]], target=0.6)
        print(f"  reaching the page    {spread([r / mib for r in w.arrived], digits=1)} MiB/s "
              f"(bytes handed to the emulator, not yet drawn)")
        print(f"  last line painted    {spread(w.screen, digits=2)} s after the command")
        print(f"  emulator alone       {spread([r / mib for r in alone[name]], digits=1)} MiB/s (such a file "
              f"of {kept_size / mib:.0f} MiB handed to the tab at once: the ceiling); painted/ceiling "
              f"{statistics.median(rates[name]) / statistics.median(alone[name]):.2f}")
    if opts.baseline:
        print(f"  painted ours/base    {statistics.median(rates['ours']) / statistics.median(rates['base']):.2f}")
    print(f"echo of another session during a {opts.flood_mib} MiB flood, {opts.echo_runs} floods each "
          f"way in turn (targets: p99 < 50 ms in a tab, < 20 ms with no emulator):")
    rows = []
    for name, w in windows:
        rows += [(f"{name}: flood in a tab", w.echo, echo_p99[f"{name} tab"]),
                 (f"{name}: no emulator", w.control, echo_p99[f"{name} bare"])]
    for label, times, p99s in rows + [("ssh -tt (two)", peer_echo, echo_p99["ssh"])]:
        print(f"  {label:24} p99 {p99(times):7.1f} ms (per flood {spread(p99s, digits=1)}), "
              f"median {statistics.median(times):6.1f} ms, {sum(t > 50 for t in times)} of {len(times)} "
              f"over 50 ms")
    for name, w in windows:
        print(f"  [{name}] p99 ratio ssh -tt/ours: in a tab {p99(peer_echo) / p99(w.echo):.2f}, no emulator "
              f"{p99(peer_echo) / p99(w.control):.2f} (above 1: ours answers sooner)")
        print(f"  [{name}] bridge alone {spread([r / mib for r in w.bare_rates], digits=1)} MiB/s "
              f"(the flood with no emulator); the flood in the tab meanwhile "
              f"{spread([r / mib for r in w.tab_rates], digits=1)} MiB/s")
    for name, peak in peaks.items():
        print(f"web process peak [{name}] {peak:8d} MiB")
    print(f"every byte arrived     {'yes' if all(complete) else 'NO'} ({len(complete)} floods)")
    print(f"load (1 min)           {load_before:.1f} at the start, {os.getloadavg()[0]:.1f} at the end")


if __name__ == "__main__":
    if sys.argv[1:2] == ["--echo-child"]:
        echo_child(int(sys.argv[2]), sys.argv[3])
    else:
        main()
