"""A flood of 128 MiB through a terminal tab of the real window arrives whole,
in order, with its last line on screen, while another tab keeps answering."""

import os
import statistics
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402
import flows  # noqa: E402
import terminal_flood as flood  # noqa: E402
from harness import ENTER, wait_for  # noqa: E402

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
        flows.add_server(cls.d, cls.sshd, "typing-box", "password")
        flows.add_server(cls.d, cls.sshd, "busy-box", "password")
        flows.add_server(cls.d, cls.sshd, "exit-box", "password")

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

    def test_another_tab_answers_at_once_during_a_flood(self):
        # What the flood adds to another tab's round trip is timed, against
        # the same round trip without it: a busy machine slows both.
        d = self.d
        other = flows.open_terminal(d, "typing-box")
        session = flows.open_terminal(d, "busy-box")  # shown, drawing the flood

        # Lines sent to the hidden tab, as its terminal sends typed input,
        # come back while the shown one floods.
        flood.watch(d, other)
        quiet = statistics.median(self.answer_time(d, other, n) for n in range(10, 13))
        flood.start_probe(d, session, check=False)
        flood.send(d, session, flood.cat_command(self.path) + "\n")
        wait_for(lambda: flood.probe(d)["bytes"] > 8 << 20, 60, "the flood under way")
        busy = statistics.median(self.answer_time(d, other, n) for n in range(20, 23))
        answered = flood.watched_at(d, other, "sent-23")
        got = flood.wait_complete(d, 240)
        self.assertLess(answered, got["endAt"], "the flood ended before the answers came")
        # A generous bound; the benchmark holds the real target.
        self.assertLess(busy - quiet, 250, f"{busy:.0f} ms during the flood, {quiet:.0f} ms without")

        # The user's own path: the other tab shown, a line typed into it and
        # its answer on screen while the hidden one floods.
        d.click_text("Servers")
        d.click(flows.server_row("typing-box"), "xpath")
        wait_for(lambda: flows.visible_terminal(d) == other, 15, "the typing tab shown")
        d.script("document.querySelector(`[data-session-id='${arguments[0]}'] .xterm-helper-textarea`)"
                 ".focus()", other)
        quiet = max(self.typed_time(d, other, 3 + k, lambda: None) for k in range(2))

        def flood_while_typing():
            flood.start_probe(d, session, check=False)
            flood.send(d, session, flood.cat_command(self.path) + "\n")
            wait_for(lambda: flood.probe(d)["bytes"] > 8 << 20, 60, "the flood under way")

        busy = self.typed_time(d, other, 9, flood_while_typing)
        got = flood.wait_complete(d, 240)
        flows.shot(d, ARTIFACTS, "typed-during-flood")
        self.assertLess(d.script("return window.__typed.shownAt"), got["endAt"],
                        "the flood ended before the answer showed")
        self.assertLess(busy - quiet, 250, f"{busy:.0f} ms during the flood, {quiet:.0f} ms without")

    @staticmethod
    def answer_time(d, other, n):
        """Milliseconds from sending a line to `other` until its answer arrives."""
        sent = d.script("return performance.now()")
        flood.send(d, other, f"echo sent-$(({n}+1))\n")
        answered = wait_for(lambda: flood.watched_at(d, other, f"sent-{n + 1}"), 30, "the answer")
        return answered - sent

    @staticmethod
    def typed_time(d, other, n, before_enter):
        """Milliseconds from Enter to the typed line's answer on screen; the
        line is typed key by key, then `before_enter` runs."""
        d.script(TYPED, other, f"typed-{n + 4}")
        d.type_focused(f"echo typed-$(({n}+4))")
        before_enter()
        d.press(ENTER)
        typed = wait_for(lambda: (t := d.script("return window.__typed"))["shownAt"] and t, 30,
                         "the typed line's answer on screen")
        return typed["shownAt"] - typed["enterAt"]

    def test_the_last_output_shows_before_the_disconnect(self):
        # The output (bytes through the page channel) and the end of the
        # session (an event) travel apart; the end must not overtake the
        # output, and a character the shell never finished shows replaced.
        d = self.d
        session = flows.open_terminal(d, "exit-box")
        flows.run_in(d, session, "exec sh -c \"seq 1 200000; printf 'last-%s\\342\\202' words\"")
        flows.wait_screen(d, session, r"\[DISCONNECTED\]", 60)
        screen = flows.terminal_screen(d, session)
        flows.shot(d, ARTIFACTS, "disconnected")
        self.assertRegex(screen, "200000\nlast-words\ufffd *\n\\[DISCONNECTED\\]")


# Page side: when Enter goes down in a terminal, and when `marker` first shows
# on its screen.
TYPED = r"""
const [session, marker] = arguments;
const root = document.querySelector(`[data-session-id='${session}']`);
const rows = root.querySelector('.xterm-rows');
const st = window.__typed = {enterAt: null, shownAt: null};
root.querySelector('.xterm-helper-textarea').addEventListener('keydown', (e) => {
  if (e.key === 'Enter' && st.enterAt === null) st.enterAt = performance.now();
}, true);
const observer = new MutationObserver(() => {
  if (st.enterAt === null || !rows.textContent.includes(marker)) return;
  st.shownAt = performance.now();
  observer.disconnect();
});
observer.observe(rows, {childList: true, subtree: true, characterData: true});
"""

if __name__ == "__main__":
    harness.main(sys.modules[__name__])
