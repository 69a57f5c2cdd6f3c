"""A terminal at rest in the real window: its cursor blinks after the tab
opens, stops blinking and stays lit once nothing has happened for a while (a
blink repaints the page, half a core on a software GL), and blinks again on
a key typed and on output."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402
import flows  # noqa: E402
from harness import wait_for  # noqa: E402

BINARY = None
ARTIFACTS = None

# The quiet while is 10 s; the bound leaves room for a busy machine.
QUIET_BOUND = 40

BLINKING = flows.TERMINAL_JS + "return terminalOf(arguments[0]).options.cursorBlink;"


class CursorRestTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        flows.start(cls, BINARY, "Ada Lovelace")

    def blinking(self, session):
        return self.d.script(BLINKING, session)

    def test_the_cursor_stops_blinking_at_rest_and_blinks_again_on_input_and_output(self):
        d = self.d
        session = flows.open_local_terminal(d)
        flows.wait_screen(d, session, r"(?m)[$#] ?$")
        d.click(f"[data-session-id='{session}'] .terminal-host")
        self.assertTrue(self.blinking(session))
        wait_for(lambda: not self.blinking(session), QUIET_BOUND, "the cursor to stop blinking")
        flows.shot(d, ARTIFACTS, "01-terminal-at-rest")
        # A key typed wakes it.
        d.type_focused("e")
        flows.wait_screen(d, session, r"(?m)[$#] e$")
        self.assertTrue(self.blinking(session))
        wait_for(lambda: not self.blinking(session), QUIET_BOUND, "the cursor to stop blinking again")
        # Output alone does too: the shell prints a moment later, with no key typed then.
        self.assertEqual(d.invoke("local_shell_input", {"sessionId": session, "data": "cho late-$((6*7))\n"}),
                         ("ok", None))
        flows.wait_screen(d, session, r"late-42")
        self.assertTrue(self.blinking(session))
        flows.shot(d, ARTIFACTS, "02-terminal-woken")


if __name__ == "__main__":
    harness.main(sys.modules[__name__])
