"""A local shell printing hundreds of megabytes into the real window: its
output reaches the page as the argument of calls into it, and each call's
argument is freed once made, so the back end's memory stays where it was."""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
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


def rss_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        return int(re.search(r"VmRSS:\s+(\d+) kB", f.read()).group(1)) // 1024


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


if __name__ == "__main__":
    harness.main(sys.modules[__name__])
