"""A flood of 128 MiB through a terminal tab of the real window arrives whole,
in order, with its last line on screen, while another tab keeps answering."""

import os
import subprocess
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
        cls.addClassCleanup(lambda: os.path.exists(cls.path + ".stop") and os.remove(cls.path + ".stop"))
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

    def test_another_tab_answers_during_a_flood(self):
        # Each answer must come while the flood still runs: the flood ends
        # only once the answers are in, so an answer queued behind its output
        # never comes. How fast it comes is the terminal benchmark's to
        # measure, not a test's.
        d = self.d
        other = flows.open_terminal(d, "typing-box")
        session = flows.open_terminal(d, "busy-box")  # shown, drawing the flood
        stop = self.path + ".stop"

        def start_flood():
            if os.path.exists(stop):
                os.remove(stop)
            flood.start_probe(d, session, check=False)
            flood.send(d, session, flood.endless_command(stop) + "\n")
            wait_for(lambda: flood.probe(d)["bytes"] > 8 << 20, 60, "the flood under way")

        def end_flood():
            self.assertFalse(flood.probe(d)["ended"], "the flood ended before the answers came")
            open(stop, "w").close()
            flood.wait_complete(d, 120)

        # A flood left going by a failure would slow every later test.
        self.addCleanup(lambda: open(stop, "w").close())

        # Lines sent to the hidden tab, as its terminal sends typed input,
        # come back while the shown one floods.
        flood.watch(d, other)
        start_flood()
        for n in range(20, 23):
            self.answer_at(d, other, n)
        end_flood()

        # The user's own path: the other tab shown, a line typed into it and
        # its answer on screen while the hidden one floods.
        d.click_text("Servers")
        d.click(flows.server_row("typing-box"), "xpath")
        wait_for(lambda: flows.visible_terminal(d) == other, 15, "the typing tab shown")
        d.script("document.querySelector(`[data-session-id='${arguments[0]}'] .xterm-helper-textarea`)"
                 ".focus()", other)
        self.type_and_wait(d, other, 9, start_flood)
        flows.shot(d, ARTIFACTS, "typed-during-flood")
        end_flood()

    def test_answers_and_other_sessions_go_ahead_of_a_flood(self):
        # The page stalls while a session floods and the window keeps more of
        # it than the page takes; an answer and another session's echo that
        # come meanwhile reach the page behind only the little the window had
        # already handed over, never behind the flood's backlog.
        d = self.d
        sessions = []
        for name in ("flood-box", "typing-box"):
            ok, session = d.invoke("ssh_connect", {"serverId": self.server_id(name)})
            self.assertEqual(ok, "ok", session)
            self.addCleanup(d.invoke, "ssh_disconnect", {"sessionId": session})
            sessions.append(session)
        flooding, other = sessions
        d.script(ORDER, flooding, other)
        flood.send(d, other, "echo other-$((2+2))\n")
        wait_for(lambda: d.script("return window.__order.otherSeen"), 30, "the other session's shell")
        flood.send(d, flooding, "yes 0123456789abcdef | head -c 1000000000\n")
        wait_for(lambda: d.script("return window.__order.flood") > 2 << 20, 60, "the flood under way")
        d.script(STALL, other)
        got = wait_for(lambda: (o := d.script("return window.__order")) and o["answerAt"] is not None
                       and o["otherAt"] is not None and o, 60, "the answer and the echo")
        for what in ("answerAt", "otherAt"):
            behind = got[what] - got["stallAt"]
            self.assertLessEqual(behind, LITTLE_IN_FLIGHT,
                                 f"{what}: {behind} bytes of the flood came first")
        flood.send(d, flooding, "\x03")

    def test_the_pages_calls_have_their_own_way_to_the_window(self):
        # The page channel connects the web process to the window's call
        # socket; were it not there, calls would quietly queue behind floods.
        pid = self.d.app_pid()

        def connected():
            out = subprocess.run(["ss", "-xpH", "state", "established"], capture_output=True,
                                 text=True, check=True).stdout
            return [line for line in out.splitlines()
                    if "@orvane-calls-" in line and f"pid={pid}," in line]

        self.assertTrue(wait_for(connected, 30, "the call socket's connection"))

    def server_id(self, name):
        ok, servers = self.d.invoke("list_servers")
        self.assertEqual(ok, "ok", servers)
        return next(s["id"] for s in servers if s["name"] == name)

    @staticmethod
    def answer_at(d, other, n):
        """When (page time) the answer to a line sent to `other` arrives."""
        flood.send(d, other, f"echo sent-$(({n}+1))\n")
        return wait_for(lambda: flood.watched_at(d, other, f"sent-{n + 1}"), 30, "the answer")

    @staticmethod
    def type_and_wait(d, other, n, before_enter):
        """Types a line key by key, runs `before_enter`, presses Enter and
        waits for the line's answer on screen."""
        d.script(TYPED, other, f"typed-{n + 4}")
        d.type_focused(f"echo typed-$(({n}+4))")
        before_enter()
        d.press(ENTER)
        wait_for(lambda: d.script("return window.__typed")["shownAt"], 30,
                 "the typed line's answer on screen")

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


# What the window may have handed the page of a flood before an answer: its
# little in flight (what this page takes in a few ms and the window's round
# trip, at least 512 KiB; no more here), and not the next 64 KiB. The
# backlog is megabytes.
LITTLE_IN_FLIGHT = (512 << 10) + (64 << 10)

# Page side: counts a flooding session's bytes, processing them slower than
# the flood comes (so the window holds a backlog), and notes how many had
# come when the other session's output and the answer to its input arrived.
ORDER = r"""
const [flooding, other] = arguments;
const st = window.__order = {flood: 0, otherSeen: false, stallAt: null, answerAt: null,
                             otherAt: null};
window.__ORVANE__.listen('ssh-output-' + flooding, ({payload, done}) => {
  const until = performance.now() + payload.length / 2000;  // 2 MB/s
  while (performance.now() < until) {}
  st.flood += payload.length;
  done();
});
const decoder = new TextDecoder();
window.__ORVANE__.listen('ssh-output-' + other, ({payload, done}) => {
  if (decoder.decode(payload).includes('other-4')) st.otherSeen = true;
  if (st.stallAt !== null && st.otherAt === null) st.otherAt = st.flood;
  done();
});
"""

# Page side: the page stalls (as under a long task) right after typing into
# the other session; the window meanwhile answers the input and gets its echo.
STALL = r"""
const [other] = arguments;
const st = window.__order;
st.stallAt = st.flood;
window.__ORVANE__.invoke('ssh_send_input', {sessionId: other, data: [120]})
  .then(() => { st.answerAt = st.flood; });
const end = performance.now() + 2000;
while (performance.now() < end) {}
"""

# Page side: when Enter goes down in a terminal, and when `marker` first shows
# on its screen.
TYPED = flows.TERMINAL_JS + r"""
const [session, marker] = arguments;
const root = document.querySelector(`[data-session-id='${session}']`);
const t = terminalOf(session);
const st = window.__typed = {enterAt: null, shownAt: null};
root.querySelector('.xterm-helper-textarea').addEventListener('keydown', (e) => {
  if (e.key === 'Enter' && st.enterAt === null) st.enterAt = performance.now();
}, true);
// Either renderer fires onRender once it has drawn the rows.
const drawn = t.onRender(() => {
  if (st.enterAt === null || !screenOf(t).join('\n').includes(marker)) return;
  st.shownAt = performance.now();
  drawn.dispose();
});
"""


if __name__ == "__main__":
    harness.main(sys.modules[__name__])
