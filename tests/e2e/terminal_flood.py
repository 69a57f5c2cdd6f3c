"""A flood of text through a terminal tab of the real window, watched from
the page: shared by the completeness test and the terminal benchmark.

The remote file is numbered lines between two markers; the terminal's output
processing is turned off around the `cat`, so the page receives the file's
bytes unchanged and can check every line in order."""

import bisect
import itertools
import os
import pwd
import re
import tempfile
import time
import zlib

import flows
from harness import wait_for
from sshd import USER

PATTERN = "The quick brown fox jumps over the lazy dog; pack my box with five dozen jugs."


def line(n):
    return f"L{n:07d} {PATTERN[:n % 61 + 10]}\n"


def write_flood(size):
    """Writes a flood file of its own into the test user's home (other test
    runs share that home); its path and line count. Lines up to the first
    that reaches `size` bytes. Built a block of lines at a time: line by line,
    a busy machine spends most of the test's time here."""
    fd, path = tempfile.mkstemp(prefix="flood-", suffix=".txt", dir=pwd.getpwnam(USER).pw_dir)
    os.fchmod(fd, 0o644)
    tails = [f" {PATTERN[:k + 10]}\n" for k in range(61)]
    n = 0
    written = 0
    with os.fdopen(fd, "w") as f:
        f.write("FLOOD-BEGIN\n")
        while written < size:
            block = [f"L{k:07d}{tails[k % 61]}" for k in range(n, n + 10000)]
            ends = list(itertools.accumulate(map(len, block), initial=written))[1:]
            count = min(bisect.bisect_left(ends, size) + 1, len(block))
            f.write("".join(block[:count]))
            written = ends[count - 1]
            n += count
        f.write("FLOOD-END\n")
    entry = pwd.getpwnam(USER)
    os.chown(path, entry.pw_uid, entry.pw_gid)
    return path, n


# Page side: counts bytes and, when asked to, checks every line in order.
PROBE = r"""
const [event, check, acknowledge] = arguments;
const st = window.__flood = {bytes: 0, lines: 0, bad: 0, begun: false, ended: false,
                             firstBad: null, endAt: 0};
const pattern = %s;
const expected = (n) => 'L' + String(n).padStart(7, '0') + ' ' + pattern.slice(0, n %% 61 + 10);
const decoder = new TextDecoder();
let partial = '';
let tail = '';
let prev = new Uint8Array(0);
let sumA = 1, sumB = 0;
const onLine = (text) => {
  if (!st.begun) { st.begun = text.endsWith('FLOOD-BEGIN'); return; }
  if (st.ended) return;
  if (text === 'FLOOD-END') { st.ended = true; st.endAt = performance.now(); return; }
  if (text !== expected(st.lines)) { st.bad++; if (st.firstBad === null) st.firstBad = text; }
  st.lines++;
};
if (window.__floodStop) window.__floodStop();
window.__ORVANE__.listen(event, ({payload, done}) => {
  // With no emulator on the stream, the probe says each chunk is processed.
  if (acknowledge && done) done();
  const bytes = payload instanceof Uint8Array ? payload : Uint8Array.from(payload);
  st.bytes += bytes.length;
  if (check === 'sum') {
    // A checksum (Adler-32) of everything after the opening marker up to and
    // with the closing one: cheap enough to leave the page to the emulator.
    const at = (i, back) => (i - back >= 0 ? bytes[i - back] : prev[prev.length - (back - i)]);
    const ends = (i, word) => {
      for (let k = 0; k < word.length; k++) {
        if (at(i, word.length - k) !== word.charCodeAt(k)) return false;
      }
      return true;
    };
    for (let i = 0; i < bytes.length && !st.ended; i++) {
      const b = bytes[i];
      if (!st.begun) {
        if (b === 10 && ends(i, 'FLOOD-BEGIN')) st.begun = true;
        continue;
      }
      sumA += b;
      sumB += sumA;
      if ((i & 1023) === 0) { sumA %%= 65521; sumB %%= 65521; }
      if (b === 10 && ends(i, 'FLOOD-END')) {
        sumA %%= 65521; sumB %%= 65521;
        st.ended = true; st.endAt = performance.now(); st.sum = sumB * 65536 + sumA;
      }
    }
    prev = Uint8Array.from([...prev, ...bytes.subarray(-16)].slice(-16));
    return;
  }
  if (!check) {
    // Only the end: the closing marker in the last bytes seen.
    tail = (tail + String.fromCharCode(...bytes.subarray(-32))).slice(-32);
    if (!st.ended && tail.includes('FLOOD-END\n')) { st.ended = true; st.endAt = performance.now(); }
    return;
  }
  const parts = (partial + decoder.decode(bytes, {stream: true})).split('\n');
  partial = parts.pop();
  for (const p of parts) onLine(p);
}).then((stop) => { window.__floodStop = stop; });
""" % repr(PATTERN)


def expected_sum(path):
    """The probe's checksum (Adler-32) of the file after its opening marker."""
    with open(path, "rb") as f:
        data = f.read()
    return zlib.adler32(data[len(b"FLOOD-BEGIN\n"):])


def start_probe(d, session, check=True, acknowledge=False):
    d.script(PROBE, f"ssh-output-{session}", check, acknowledge)


def probe(d):
    return d.script("return window.__flood")


def cat_command(path):
    return f"stty -opost; cat {path}; stty opost; echo FLOOD-DONE-$((6*7))"


def endless_command(stop):
    """A flood that runs until the file `stop` exists, then closes as a
    whole flood does: for a test that needs one going for as long as it
    looks, not a size that a busy machine may need minutes for."""
    return ("stty -opost; while [ ! -e " + stop + " ]; do yes 'L0000000 " + PATTERN + "' | head -c 4194304; done; "
            "printf 'FLOOD-%s\\n' END; stty opost")


def send(d, session, text):
    """Sends input through the command layer, as the terminal does."""
    ok, err = d.invoke("ssh_send_input", {"sessionId": session, "data": list(text.encode())})
    if ok != "ok":
        raise AssertionError(err)


def wait_until_on_screen(d, session, timeout):
    """Seconds until the flood's closing line shows on screen."""
    start = time.monotonic()
    flows.wait_screen(d, session, "FLOOD-DONE-42", timeout)
    return time.monotonic() - start


def web_processes(data_home):
    """Pids of the web processes started for the app with this data folder."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                if b"WebKitWebProcess" not in f.read():
                    continue
            with open(f"/proc/{pid}/environ", "rb") as f:
                if f"XDG_DATA_HOME={data_home}".encode() in f.read().split(b"\0"):
                    found.append(int(pid))
        except OSError:
            pass
    return found


def peak_rss_mib(pids):
    peak = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/status") as f:
                m = re.search(r"VmHWM:\s+(\d+) kB", f.read())
                if m:
                    peak = max(peak, int(m.group(1)) // 1024)
        except OSError:
            pass
    return peak


def wait_complete(d, timeout):
    return wait_for(lambda: (p := probe(d)) and p["ended"] and p, timeout, "the whole flood in the page")


# Page side: the text a session's output carries, with when each part came.
WATCH = r"""
const [event] = arguments;
const w = (window.__watch = window.__watch || {});
const st = w[event] = {text: '', at: []};
const decoder = new TextDecoder();
window.__ORVANE__.listen(event, ({payload}) => {
  const bytes = payload instanceof Uint8Array ? payload : Uint8Array.from(payload);
  st.text += decoder.decode(bytes, {stream: true});
  st.at.push([performance.now(), st.text.length]);
});
"""


def watch(d, session):
    d.script(WATCH, f"ssh-output-{session}")


def watched_at(d, session, text):
    """The page time at which `text` had arrived in the session's output, or None."""
    return d.script("""
        const st = window.__watch[arguments[0]];
        const end = st.text.indexOf(arguments[1]);
        if (end < 0) return null;
        const hit = st.at.find(([, length]) => length >= end + arguments[1].length);
        return hit ? hit[0] : null;
    """, f"ssh-output-{session}", text)
