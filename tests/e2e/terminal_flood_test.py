"""A flood of 128 MiB through a terminal tab of the real window arrives whole,
in order, with its last line on screen, while another tab keeps answering."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402
import flows  # noqa: E402
import terminal_flood as flood  # noqa: E402
from harness import wait_for  # noqa: E402

BINARY = None
ARTIFACTS = None


class TerminalFloodTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.path, cls.lines = flood.write_flood(128 << 20)
        cls.addClassCleanup(os.remove, cls.path)
        flows.start_with_sshd(cls, BINARY, "Flood")
        flows.add_server(cls.d, cls.sshd, "other-box", "password")
        flows.add_server(cls.d, cls.sshd, "flood-box", "password")

    def test_every_line_arrives_in_order_and_the_last_shows(self):
        d = self.d
        other = flows.open_terminal(d, "other-box")
        session = flows.open_terminal(d, "flood-box")
        flood.start_probe(d, session)
        flood.watch(d, other)
        flood.send(d, session, flood.cat_command(self.path) + "\n")
        wait_for(lambda: flood.probe(d)["lines"] > 1000, 60, "the flood under way")
        # The other tab still answers while the flood runs: its echo is not
        # queued behind the flood's output.
        flood.send(d, other, "echo other-$((2+2))\n")
        got = flood.wait_complete(d, 240)
        self.assertEqual((got["lines"], got["bad"], got["firstBad"]), (self.lines, 0, None))
        flood.wait_until_on_screen(d, session, 60)
        flows.shot(d, ARTIFACTS, "flood-done")
        answered = wait_for(lambda: flood.watched_at(d, other, "other-4"), 30, "the other tab's answer")
        self.assertLess(answered, got["endAt"], "the other tab answered only after the flood")


if __name__ == "__main__":
    harness.main(sys.modules[__name__])
