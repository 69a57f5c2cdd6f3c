"""Sessions that print before the page listens: the command that prints a
first line, numbered lines and an end line, the page's check of each
stream's lines once it listens, and the wait until the printing programs
have printed all they can while nobody listens."""

import os
import re
import time

# A first line, numbered lines (11 bytes each: ten MiB in all), an end line.
LINES = (10 << 20) // 11
COMMAND = f"echo FIRST-$((1+1)); seq -f L%09g 1 {LINES}; echo END-$((1+1))"

# Page side: listens to each stream and checks its lines as they come: the
# first line, every numbered line in order and once, the end line. Numbered
# lines are read where they lie, so the check keeps the page's memory where
# the output puts it. Text (a local shell) or bytes (a terminal).
CHECK = r"""
const [events, lines] = arguments;
const all = window.__early = {};
// Whether text[at, end) is "L" and the nine digits of `next`.
const numbered = (text, at, end, next) => {
  if (end - at !== 10 || text.charCodeAt(at) !== 76) return false;
  let n = 0;
  for (let i = at + 1; i < end; i++) {
    const digit = text.charCodeAt(i) - 48;
    if (digit < 0 || digit > 9) return false;
    n = n * 10 + digit;
  }
  return n === next;
};
for (const event of events) {
  const st = all[event] = {rest: '', first: false, next: 1, end: false, bad: 0, firstBad: null};
  const decoder = new TextDecoder();
  const line = (text, at, end) => {
    if (end > at && text.charCodeAt(end - 1) === 13) end--;
    if (st.first && !st.end && numbered(text, at, end, st.next)) {
      st.next++;
      return;
    }
    const whole = text.slice(at, end);
    if (!st.first) {
      st.first = whole.endsWith('FIRST-2');  // perhaps after a prompt; an echoed command comes before
    } else if (st.end) {
      // a prompt after the end
    } else if (whole === 'END-2') {
      st.end = true;
    } else if (st.bad++ === 0) {
      st.firstBad = `${whole.slice(0, 40)} where L${st.next} was due`;
    }
  };
  window.__ORVANE__.listen(event, ({payload, done}) => {
    const text = typeof payload === 'string' ? payload : decoder.decode(payload, {stream: true});
    let at = 0;
    for (let nl = text.indexOf('\n'); nl >= 0; nl = text.indexOf('\n', at)) {
      if (st.rest) {
        const joined = st.rest + text.slice(0, nl);
        st.rest = '';
        line(joined, 0, joined.length);
      } else {
        line(text, at, nl);
      }
      at = nl + 1;
    }
    st.rest += text.slice(at);
    if (done) done();
  });
}
"""

# What each stream's check found, in the order of `events`.
STATE = """
return Object.values(window.__early).map(
    (st) => ({first: st.first, lines: st.next - 1, end: st.end, bad: st.bad, firstBad: st.firstBad}));
"""

# A stream that arrived whole.
WHOLE = {"first": True, "lines": LINES, "end": True, "bad": 0, "firstBad": None}


def processes_below(pid):
    """The processes below `pid`, as {pid: name}."""
    children = {}
    for entry in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        name, rest = stat[stat.index("(") + 1:stat.rindex(")")], stat[stat.rindex(")") + 2:].split()
        children.setdefault(int(rest[1]), []).append((int(entry), name))
    found, todo = {}, [pid]
    while todo:
        for child, name in children.get(todo.pop(), []):
            found[child] = name
            todo.append(child)
    return found


def written(pids):
    """What each of `pids` has written so far (those still there)."""
    out = {}
    for pid in pids:
        try:
            with open(f"/proc/{pid}/io") as f:
                out[pid] = int(re.search(r"wchar:\s+(\d+)", f.read()).group(1))
        except OSError:
            pass
    return out


def wait_until_at_rest(pid, quiet=3, timeout=120):
    """Waits until the processes below `pid` (WebKit's own and sshd's aside)
    have written nothing for `quiet` seconds: each program has printed all it
    had, or waits for the window to take more. sshd's own processes keep
    answering each session's keepalives, which with many sessions leaves no
    quiet moment. Coming to rest early only lets the page listen sooner."""
    last, since = None, time.monotonic()
    deadline = since + timeout
    while time.monotonic() < deadline:
        now = written(p for p, name in processes_below(pid).items() if not name.startswith(("WebKit", "sshd")))
        if now != last:
            last, since = now, time.monotonic()
        elif time.monotonic() - since >= quiet:
            return
        time.sleep(0.5)
    raise TimeoutError("the printing programs never came to rest")


def check_when_listening(d, events, timeout):
    """Listens to `events` in the page and waits until each has its end line
    (or `timeout`, a guard); what each stream's check found."""
    d.script(CHECK, events, LINES)
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        state = d.script(STATE)
        if all(st["end"] for st in state):
            return state
        time.sleep(0.2)
    return d.script(STATE)
