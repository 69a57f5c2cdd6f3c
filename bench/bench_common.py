"""What the window benchmarks share: taking the two sides in turn, printing
each side's median and spread with the ratio of medians, and OpenSSH's
`sftp` client logged in and fed through a pipe."""

import argparse
import os
import pwd
import shutil
import select
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
import flows  # noqa: E402
from flows import open_sftp_browser, pane  # noqa: E402,F401 (shared with the window tests)
from harness import App  # noqa: E402
from sshd import USER, SshServer  # noqa: E402


def alternate(runs, sides):
    """Calls each (name, function) of `sides` in turn, round by round, `runs`
    rounds; each name's results in order. Each round starts one side further
    on (ours, peer; peer, ours; ...): in the real window the side that ran
    first in every round painted a tenth slower, whichever build it was."""
    got = {name: [] for name, _ in sides}
    for r in range(runs):
        for name, run in sides[r % len(sides):] + sides[:r % len(sides)]:
            got[name].append(run())
    return got


def sides_and_runs(runs, side_help="a build to measure; several take turns"):
    """The command line of a benchmark of builds: its options (with `runs`,
    the runs a side) and its sides as (name, binary) from `--side NAME=BINARY`."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--side", action="append", required=True, metavar="NAME=BINARY", help=side_help)
    parser.add_argument("--runs", type=int, default=runs, help="runs a side")
    opts = parser.parse_args()
    return opts, [tuple(s.split("=", 1)) for s in opts.side]


def server_with_notes(cleanup, mark):
    """A local sshd and a folder of its user's holding notes.txt, 200 lines
    each ending in `mark`; both go with `cleanup` (an ExitStack)."""
    user = pwd.getpwnam(USER)
    sshd = SshServer()
    cleanup.callback(sshd.close)
    folder = tempfile.mkdtemp(prefix="orvane-bench-", dir=user.pw_dir)
    cleanup.callback(shutil.rmtree, folder, True)
    path = os.path.join(folder, "notes.txt")
    with open(path, "w") as f:
        f.write("".join(f"line {i}: {mark}\n" for i in range(200)))
    for p in (folder, path):
        os.chown(p, user.pw_uid, user.pw_gid)
    return sshd, folder


# The file manager's row of notes.txt in the remote pane.
NOTES_ROW = (f"{flows.pane('Remote')}//div[@role='row']"
             f"[.//span[contains(@class,'fm-name')][normalize-space(.)='notes.txt']]")
EDITOR_ITEM = "//*[@role='menuitem'][contains(normalize-space(.), 'Open with Built-in Editor')]"


def open_notes_menu(d):
    """Opens the context menu of notes.txt's row (shown) and waits for its editor item."""
    d.on_script(NOTES_ROW, """
const r = arguments[0].getBoundingClientRect();
arguments[0].dispatchEvent(new MouseEvent('contextmenu',
  {bubbles: true, cancelable: true, clientX: r.left + 20, clientY: r.top + 5, button: 2}));
""", using="xpath", timeout=20)
    d.find(EDITOR_ITEM, "xpath")


def spread(values, scale=1.0, digits=3):
    """'median (min-max)' of `values`, each multiplied by `scale`."""
    return (f"{statistics.median(values) * scale:.{digits}f} "
            f"({min(values) * scale:.{digits}f}-{max(values) * scale:.{digits}f})")


def print_times(what, ours_name, ours, peer_name, peer, target=None):
    """Two sides' times in seconds: medians, spreads, and the ratio peer / ours
    (above 1: ours is faster)."""
    ratio = statistics.median(peer) / statistics.median(ours)
    print(f"  {what}: {ours_name} {spread(ours)} s, {peer_name} {spread(peer)} s; "
          f"ratio {peer_name}/ours {ratio:.2f}{f'  (target >= {target})' if target else ''}"
          f"  [{len(ours)} runs a side]", flush=True)


def print_rates(what, ours_name, ours, peer_name, peer, unit="MiB/s", target=None):
    """Two sides' rates: medians, spreads, and the ratio ours / peer."""
    ratio = statistics.median(ours) / statistics.median(peer)
    print(f"  {what}: {ours_name} {spread(ours, digits=1)} {unit}, {peer_name} {spread(peer, digits=1)} "
          f"{unit}; ratio ours/{peer_name} {ratio:.2f}{f'  (target >= {target})' if target else ''}"
          f"  [{len(ours)} runs a side]", flush=True)


def fresh_window(cleanup, binary):
    """The driver of the window of `binary` started on a new profile; the app
    is closed by `cleanup` (an ExitStack)."""
    app = App(os.path.abspath(binary))
    cleanup.callback(app.close)
    d = app.driver
    d.start()
    flows.first_run(d, "Bench")
    return d


def window_with_terminal(cleanup, binary, sshd, name):
    """Starts the window on a new profile and opens a terminal on `sshd`
    saved as `name`; the app is closed by `cleanup` (an ExitStack). The
    driver and the terminal's session id."""
    d = fresh_window(cleanup, binary)
    flows.add_server(d, sshd, name, "password")
    return d, flows.open_terminal(d, name)


def async_script_within(d, seconds, source, *args):
    """`d.async_script` with a limit of `seconds` instead of the driver's usual one."""
    d._request("POST", f"/session/{d.session}/timeouts", {"script": int(seconds * 1000)})
    return d._request("POST", f"/session/{d.session}/execute/async",
                      {"script": "const done = arguments[arguments.length - 1];\n" + source,
                       "args": list(args)}, timeout=seconds + 30)


class Sftp:
    """OpenSSH's client, logged in, reading commands from a pipe; each command
    timed until the answer of a `pwd` after it arrives."""

    MARK = b"Remote working directory"

    def __init__(self, sshd, user):
        key = os.path.join(sshd.dir, "id_ed25519")
        self.proc = subprocess.Popen(
            ["sftp", "-q", "-b", "-", "-i", key, "-P", str(sshd.port), "-o", "StrictHostKeyChecking=no",
             "-o", "UserKnownHostsFile=/dev/null", "-o", "LogLevel=ERROR", f"{user}@127.0.0.1"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.output = b""
        self._send(b"pwd\n")  # its answer comes after the login
        self._until_mark()

    def run(self, command):
        """Seconds until `command` is carried out; its output is in `output`."""
        start = time.monotonic()
        self._send(command.encode() + b"\npwd\n")
        self.output = self._until_mark()
        return time.monotonic() - start

    def _send(self, data):
        self.proc.stdin.write(data)
        self.proc.stdin.flush()

    def _until_mark(self, timeout=600):
        out = bytearray()
        deadline = time.monotonic() + timeout
        fd = self.proc.stdout.fileno()
        while True:
            if not select.select([fd], [], [], max(0.0, deadline - time.monotonic()))[0]:
                raise RuntimeError(f"sftp did not answer within {timeout} s")
            chunk = os.read(fd, 1 << 16)
            if not chunk:
                raise RuntimeError("sftp ended (a command failed?)")
            out += chunk
            if self.MARK in out[-(len(chunk) + len(self.MARK)):]:
                return bytes(out)

    def close(self):
        try:
            self.proc.stdin.close()
            self.proc.wait(timeout=30)
        except (OSError, subprocess.TimeoutExpired):
            self.proc.kill()
            self.proc.wait()
