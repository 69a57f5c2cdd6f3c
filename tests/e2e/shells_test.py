"""Terminals on servers whose shells are out of the ordinary, in the real
window against real sshds on 127.0.0.1: one that refuses a pty but runs the
shell, and one whose shell ends at once; and local shells that are stopped
with input still waiting, or that exited on their own."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402
import flows  # noqa: E402
from harness import wait_for  # noqa: E402
from sshd import SshServer  # noqa: E402

BINARY = None
ARTIFACTS = None


def shot(driver, name):
    flows.shot(driver, ARTIFACTS, name)


def app_children(pid):
    """The app's child processes other than WebKit's own, as (pid, name)."""
    found = set()
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/children") as f:
                kids = f.read().split()
        except OSError:
            continue
        for kid in kids:
            try:
                with open(f"/proc/{kid}/comm") as f:
                    name = f.read().strip()
            except OSError:
                continue
            if not name.startswith("WebKit"):
                found.add((int(kid), name))
    return found


def terminal_masters(pid):
    """How many of the app's descriptors hold a pseudo terminal's master side."""
    held = 0
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            held += os.readlink(f"/proc/{pid}/fd/{fd}") == "/dev/ptmx"
        except OSError:
            pass
    return held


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

    def test_3_stopped_local_shells_end_and_an_exited_one_refuses_input(self):
        d = self.d
        app = d.app_pid()
        children, masters = app_children(app), terminal_masters(app)
        for _ in range(20):
            status, session = d.invoke("local_shell_start")
            self.assertEqual(status, "ok", session)
            self.assertEqual(d.invoke("local_shell_input", {"sessionId": session, "data": "x" * 100_000}),
                             ("ok", None))
            self.assertEqual(d.invoke("local_shell_stop", {"sessionId": session}), ("ok", None))
        wait_for(lambda: app_children(app) == children and terminal_masters(app) == masters, 20,
                 "the stopped shells to end and their terminals to close")

        status, session = d.invoke("local_shell_start")
        self.assertEqual(status, "ok", session)
        self.assertEqual(d.invoke("local_shell_input", {"sessionId": session, "data": "exit\n"}), ("ok", None))
        wait_for(lambda: app_children(app) == children, 20, "the shell to exit")
        self.assertEqual(d.invoke("local_shell_input", {"sessionId": session, "data": "echo late\n"}),
                         ("error", "Failed to write to shell: the shell has exited"))
        self.assertEqual(d.invoke("local_shell_stop", {"sessionId": session}), ("ok", None))
        self.assertEqual(terminal_masters(app), masters)


if __name__ == "__main__":
    harness.main(sys.modules[__name__])
