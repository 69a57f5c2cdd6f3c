"""Cursors at rest in the real window: a terminal's cursor blinks after the
tab opens, stops blinking and stays lit once nothing has happened for a while
(a blink repaints the page, half a core on a software GL), and blinks again
on a key typed and on output; a focused field's caret stays lit."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402
import flows  # noqa: E402
from harness import CTRL, ENTER, wait_for  # noqa: E402

BINARY = None
ARTIFACTS = None

# The quiet while is 10 s; the bound leaves room for a busy machine.
QUIET_BOUND = 40

BLINKING = flows.TERMINAL_JS + "return terminalOf(arguments[0]).options.cursorBlink;"

# Longer than a caret's blink on and off (GTK's default blink time is 1.2 s).
CARET_WATCH = 2.5

# A hash of the pixels.
PIXEL_HASH = "(px) => { let h = 0; for (let i = 0; i < px.length; i++) h = (h * 31 + px[i]) | 0; return h; }"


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

    def field_looks(self, name):
        """The focused field's looks over CARET_WATCH seconds, as hashes of
        its pixels, from the first time two shots in a row are alike (the
        focus ring's transition over)."""
        d = self.d

        def look():
            return flows.shot_pixels(d, os.path.join(ARTIFACTS, f"{name}.png"), "document.activeElement", PIXEL_HASH)

        last = [look()]
        wait_for(lambda: last.append(look()) or last[-1] == last[-2], 10, "the field at rest")
        looks, end = {last[-1]}, time.monotonic() + CARET_WATCH
        while time.monotonic() < end:
            looks.add(look())
        return looks

    def test_a_focused_fields_caret_stays_lit(self):
        # Every blink repaints the page; the field's caret is steady instead.
        d = self.d
        d.click("input[aria-label='Search servers']")
        self.assertEqual(len(self.field_looks("03-search-field")), 1, "the search field's caret blinked")
        d.press(CTRL, "l")
        wait_for(lambda: d.script("return document.activeElement?.placeholder === '••••••••'"), 10,
                 "the lock screen's field to hold the focus")
        self.assertEqual(len(self.field_looks("04-lock-field")), 1, "the lock screen's caret blinked")
        d.type_focused(flows.PASSWORD + ENTER)
        d.wait_gone("Session Locked")


if __name__ == "__main__":
    harness.main(sys.modules[__name__])
