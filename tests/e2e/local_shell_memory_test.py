"""Local shells printing into the real window. One printing hundreds of
megabytes: its output reaches the page as the argument of calls into it, and
each call's argument is freed once made, so the back end's memory stays where
it was. Twenty-four printing 10 MiB each before the page listens, more than
the page holds for late listeners: every line reaches the page once it
listens, in order, once, and the web process's memory stays bounded while it
waits; a new page holds none of the old one's and hears them go on to their
end."""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import early_output  # noqa: E402
import flows  # noqa: E402
import harness  # noqa: E402
from harness import wait_for  # noqa: E402

BINARY = None
ARTIFACTS = None

LINE = "0123456789" * 10
# Growth of the back end's resident memory allowed over the whole flood: what
# it held of each call before was about the flood's size.
ALLOWED_GROWTH_MIB = 48

# Page side: counts the characters of a stream and says each chunk is done,
# as the terminal does; notes when the closing marker has come.
COUNT = r"""
const [event, marker] = arguments;
const st = window.__counted = {chars: 0, tail: '', ended: false};
if (window.__countStop) window.__countStop();
window.__ORVANE__.listen(event, ({payload, done}) => {
  st.chars += payload.length;
  st.tail = (st.tail + payload).slice(-64);
  if (st.tail.includes(marker)) st.ended = true;
  if (done) done();
}).then((stop) => { window.__countStop = stop; });
"""


# Twenty-four shells each print ten MiB of numbered lines between a first
# and an end line: held as far as the window lets each (8 MiB), three times
# the page's bound for late listeners (64 MiB).
EARLY_SHELLS = 24
# Growth of the web process's peak resident memory allowed while the page
# holds their early output: what it holds and the garbage of what it took
# (measured: 140-235 MiB; a page that held all it was sent, 490-500).
ALLOWED_HOLDING_GROWTH_MIB = 352

# Page side: notes when each stream's end line has come.
HEAR_ENDS = r"""
const events = arguments[0];
const tails = window.__tails = events.map(() => '');
events.forEach((event, i) => window.__ORVANE__.listen(event, ({payload, done}) => {
  tails[i] = (tails[i] + payload).slice(-64);
  done();
}));
"""


def rss_mib(pid):
    return status_mib(pid, "VmRSS")


def status_mib(pid, key):
    with open(f"/proc/{pid}/status") as f:
        return int(re.search(key + r":\s+(\d+) kB", f.read()).group(1)) // 1024


def reset_peak(pid):
    with open(f"/proc/{pid}/clear_refs", "w") as f:
        f.write("5")


class LocalShellMemoryTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        flows.start(cls, BINARY, "Ada Lovelace")

    def invoke(self, cmd, args=None):
        ok, value = self.d.invoke(cmd, args)
        self.assertEqual(ok, "ok", value)
        return value

    def flood(self, session, mib, marker):
        """Has the shell print `mib` MiB of lines and waits until the page has
        all of it; the characters the page counted."""
        self.d.script(COUNT, f"local-shell-output-{session}", marker)
        self.invoke("local_shell_input", {
            "sessionId": session,
            "data": f"yes {LINE} | head -c {mib << 20}; echo {marker[:-2]}$((6*7))\n"})
        wait_for(lambda: self.d.script("return window.__counted.ended"), 300, f"{marker} in the page")
        return self.d.script("return window.__counted.chars")

    def test_a_long_flood_leaves_the_back_end_where_it_was(self):
        pid = self.d.app_pid()
        session = self.invoke("local_shell_start")
        self.addCleanup(self.invoke, "local_shell_stop", {"sessionId": session})
        # A first flood brings caches and allocator pools to their working size.
        self.flood(session, 32, "WARM-42")
        before = rss_mib(pid)
        chars = self.flood(session, 512, "DONE-42")
        after = rss_mib(pid)
        self.assertGreater(chars, 512 << 20)
        self.assertLess(after - before, ALLOWED_GROWTH_MIB,
                        f"the back end grew from {before} to {after} MiB over {chars} characters")

    def test_early_output_of_many_shells_reaches_a_late_listener_whole(self):
        self.maxDiff = None
        d, app = self.d, self.d.app_pid()
        web = wait_for(lambda: next((p for p, name in early_output.processes_below(app).items()
                                     if name.startswith("WebKitWebProc")), None), 30, "the web process")
        sessions = [self.invoke("local_shell_start") for _ in range(EARLY_SHELLS)]
        for session in sessions:
            self.addCleanup(self.invoke, "local_shell_stop", {"sessionId": session})
        reset_peak(web)
        base = rss_mib(web)
        for session in sessions:
            self.invoke("local_shell_input", {"sessionId": session, "data": early_output.COMMAND + "\n"})
        # Nobody listens yet: each shell prints what the window takes, then waits.
        early_output.wait_until_at_rest(app)
        holding = status_mib(web, "VmHWM")
        got = early_output.check_when_listening(d, [f"local-shell-output-{s}" for s in sessions], 180)
        print(f"web process: {base} MiB before, peak {holding} MiB while holding,",
              f"{status_mib(web, 'VmHWM')} MiB when all arrived", file=sys.stderr)
        self.assertEqual(got, [early_output.WHOLE] * EARLY_SHELLS)
        self.assertLess(holding - base, ALLOWED_HOLDING_GROWTH_MIB, "while the page held the early output")

    def test_paused_shells_go_on_for_a_new_page(self):
        # The page holds all it may of the shells' early output and pauses
        # them; a new page holds none of it, so they go on to their end.
        d, app = self.d, self.d.app_pid()
        sessions = [self.invoke("local_shell_start") for _ in range(EARLY_SHELLS)]
        for session in sessions:
            self.addCleanup(self.invoke, "local_shell_stop", {"sessionId": session})
            self.invoke("local_shell_input", {"sessionId": session, "data": early_output.COMMAND + "\n"})
        early_output.wait_until_at_rest(app)
        d.navigate("orvane://localhost/index.html")
        d.script(HEAR_ENDS, [f"local-shell-output-{s}" for s in sessions])
        ended = lambda: ["END-2\r\n" in tail for tail in d.script("return window.__tails")]  # noqa: E731
        try:
            wait_for(lambda: all(ended()), 180, "every shell's end in the new page")
        except TimeoutError:
            pass  # the comparison below says which
        self.assertEqual(ended(), [True] * EARLY_SHELLS)


if __name__ == "__main__":
    harness.main(sys.modules[__name__])
