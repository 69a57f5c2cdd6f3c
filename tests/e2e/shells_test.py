"""Terminals on servers whose shells are out of the ordinary, in the real
window against real sshds on 127.0.0.1: one that refuses a pty but runs the
shell, and one whose shell ends at once."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402
import flows  # noqa: E402
from sshd import SshServer  # noqa: E402

BINARY = None
ARTIFACTS = None


def shot(driver, name):
    flows.shot(driver, ARTIFACTS, name)


class ShellsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.servers = {}
        for name, extra in (("no-pty-box", "PermitTTY no\n"),
                            ("bye-box", "ForceCommand /bin/echo bye\n")):
            server = SshServer(extra)
            cls.addClassCleanup(server.close)
            cls.servers[name] = server
        flows.start(cls, BINARY, "Ada Lovelace")
        cls.d.click_text("Servers")
        for name, server in cls.servers.items():
            flows.add_server(cls.d, server, name, "password")

    def test_1_a_refused_pty_still_gives_the_shell(self):
        session = flows.open_terminal(self.d, "no-pty-box", prompt=False)
        flows.run_in(self.d, session, "echo answer-$((6*7))")
        flows.wait_screen(self.d, session, r"answer-42")
        self.assertNotIn("offers no shell", flows.terminal_screen(self.d, session))
        shot(self.d, "01-no-pty-shell")

    def test_2_a_shell_that_ends_at_once_shows_its_output_then_its_end(self):
        session = flows.open_terminal(self.d, "bye-box", prompt=False)
        flows.wait_screen(self.d, session, r"bye[\s\S]*\[DISCONNECTED\]")
        self.d.wait_text("Connection Lost")
        shot(self.d, "02-ended-at-once")


if __name__ == "__main__":
    harness.main(sys.modules[__name__])
