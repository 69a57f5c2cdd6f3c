"""Terminals on servers whose shells are out of the ordinary, in the real
window against real sshds on 127.0.0.1: one that refuses a pty but runs the
shell, one that runs a forced command without a pty, one whose shell ends at
once, one that prints 10 MiB before the page says a word, sixteen sessions
that print together twice what the page holds before its first listener; a
page that listens only once ssh_connect has answered; local shells that are
stopped with input still waiting, or that exited on their own; and the
search of a local terminal, which hides no line while open and leaves
nothing marked once closed."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402
import early_output  # noqa: E402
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
        # Where the forced command leaves a line each time it runs.
        fd, cls.marker = tempfile.mkstemp(prefix="orvane-e2e-forced-")
        os.close(fd)
        os.chmod(cls.marker, 0o666)
        cls.addClassCleanup(os.remove, cls.marker)
        cls.servers = {}
        for name, extra in (("no-pty-box", "PermitTTY no\n"),
                            ("bye-box", "ForceCommand /bin/echo bye\n"),
                            # A menu that fails at the end of its input.
                            ("menu-box", f"PermitTTY no\nForceCommand echo ran >> {cls.marker}; "
                                         'while read -r line; do echo "got: $line"; done; exit 1\n'),
                            ("flood-box", "ForceCommand head -c 10485760 /dev/zero | tr '\\0' x; echo; exec sh -i\n"),
                            ("numbered-box", f"ForceCommand {early_output.COMMAND}; exec sh -i\n"),
                            ("plain-box", "")):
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

    def test_3_a_forced_command_without_a_pty_runs_once_and_answers(self):
        session = flows.open_terminal(self.d, "menu-box", prompt=False)
        flows.run_in(self.d, session, "hello")
        flows.wait_screen(self.d, session, r"got: hello")
        self.assertNotIn("offers no shell", flows.terminal_screen(self.d, session))
        with open(self.marker) as f:
            self.assertEqual(f.read(), "ran\n", "one connect runs the forced command once")
        shot(self.d, "03-forced-without-pty")

    def server_id(self, name):
        return [s for s in self.d.invoke("list_servers")[1] if s["name"] == name][0]["id"]

    def connect_in_page(self, name, listen_for=None):
        """ssh_connect from the page, which makes no other call; once it has
        answered, the page listens to `listen_for` + the id, keeping what comes
        in window.__heard. The session id."""
        outcome, value = self.d.async_script("""
            const [serverId, event] = arguments;
            window.__heard = [];
            window.__ORVANE__.invoke('ssh_connect', {serverId}).then(async (id) => {
              if (event) await window.__ORVANE__.listen(event + id, (e) => window.__heard.push(e.payload));
              done(['ok', id]);
            }, (e) => done(['error', e]));
        """, self.server_id(name), listen_for)
        self.assertEqual(outcome, "ok", value)
        return value

    def test_4_output_beyond_the_window_before_the_page_speaks_still_flows(self):
        d, flood = self.d, self.servers["flood-box"]
        session = self.connect_in_page("flood-box")
        # The server printed its 10 MiB and went on to its shell before the
        # page listened or said a word.
        wait_for(lambda: any(c[:2] == ["sh", "-i"] for c in flood.commands()), 60, "the shell after the flood")
        d.script("""
            const [id] = arguments;
            const decoder = new TextDecoder();
            window.__flood = {bytes: 0, tail: ''};
            window.__ORVANE__.listen('ssh-output-' + id, (e) => {
              const f = window.__flood;
              f.bytes += e.payload.length;
              f.tail = (f.tail + decoder.decode(e.payload, {stream: true})).slice(-4096);
              e.done();
            });
        """, session)
        self.assertEqual(d.invoke("ssh_resize_terminal", {"sessionId": session, "cols": 80, "rows": 24}), ("ok", None))
        self.assertEqual(d.invoke("ssh_send_input", {"sessionId": session, "data": list(b"echo typed-$((2+3))\r")}),
                         ("ok", None))
        try:
            wait_for(lambda: d.script("return window.__flood.tail.includes('typed-5')"), 60, "the answer to typing")
        finally:
            print("bytes that reached the listener:", d.script("return window.__flood.bytes"), file=sys.stderr)
        self.assertGreaterEqual(d.script("return window.__flood.bytes"), 10 * 1024 * 1024)

    def test_4b_early_output_of_many_sessions_past_the_pages_bound_arrives_whole(self):
        # Each prints 10 MiB as it connects; held whole, sixteen sessions'
        # output would be twice what the page holds for late listeners.
        self.maxDiff = None
        d, server = self.d, self.servers["numbered-box"]
        sessions = [self.connect_in_page("numbered-box") for _ in range(16)]
        for session in sessions:
            self.addCleanup(d.invoke, "ssh_disconnect", {"sessionId": session})
        early_output.wait_until_at_rest(server.proc.pid)
        got = early_output.check_when_listening(d, [f"ssh-output-{s}" for s in sessions], 180)
        self.assertEqual(got, [early_output.WHOLE] * len(sessions))

    def test_5_a_page_that_listens_after_the_answer_hears_the_end(self):
        d, plain = self.d, self.servers["plain-box"]
        self.connect_in_page("plain-box", "ssh-status-")
        self.assertGreater(plain.drop_connections(), 0)
        wait_for(lambda: d.script("return window.__heard.includes('disconnected')"), 15, "the session's end")

    def test_6_stopped_local_shells_end_and_an_exited_one_refuses_input(self):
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

    # The page's view of a terminal and its search bar.
    TERMINAL_STATE = flows.TERMINAL_JS + """
        const host = document.querySelector(`[data-session-id='${arguments[0]}']`);
        const bar = host.closest('.terminal-view').querySelector('.terminal-search');
        const t = terminalOf(arguments[0]);
        const screen = host.querySelector('.xterm-screen').getBoundingClientRect();
        const height = screen.height / t.rows;
        const b = bar && bar.getBoundingClientRect();
        const under = b ? screenOf(t).filter((text, y) => {
          const top = screen.top + y * height;
          return text.trim() && top < b.bottom && top + height > b.top && screen.left < b.right && screen.right > b.left;
        }).length : 0;
        return {open: !!bar, under, rows: t.rows,
                marks: host.querySelectorAll('.xterm-find-result-decoration').length,
                selected: t.hasSelection() ? 1 : 0,
                focus: host.querySelector('.xterm-helper-textarea') === document.activeElement};"""

    def local_terminal_with_needles(self):
        """A new local terminal tab full of long lines "needle-10" to "needle-49"; its session id."""
        d = self.d
        session = flows.open_local_terminal(d)
        # Lines wider than the terminal fill every row they reach, right to the end.
        flows.run_in(d, session, "clear; for i in $(seq 10 49); do printf 'needle-%s' $i; "
                                 "printf '%.0s=' $(seq 300); echo; done")
        flows.wait_screen(d, session, r"needle-49")
        return session

    def search(self, text, steps):
        d = self.d
        d.press(harness.CTRL, "f")
        d.find("input[aria-label='Search terminal output...']")
        d.type_focused(text)
        for _ in range(steps):
            d.press(harness.ENTER)

    def test_7_escape_after_a_search_leaves_no_match_marked(self):
        d = self.d
        session = self.local_terminal_with_needles()
        state = lambda: d.script(self.TERMINAL_STATE, session)  # noqa: E731
        self.search("needle-2", 2)
        wait_for(lambda: state()["marks"] > 0 and state()["selected"] > 0, 10, "the matches marked and one selected")
        d.press(harness.ESCAPE)
        wait_for(lambda: not state()["open"], 10, "the bar to close")
        # The selection layer is redrawn on the next frame, after the bar has gone.
        want = {"marks": 0, "selected": 0, "focus": True}
        seen = {}
        try:
            wait_for(lambda: seen.update({k: state()[k] for k in want}) or seen == want, 5, "the view to settle")
        except TimeoutError:
            pass
        self.assertEqual(seen, want)
        shot(d, "07-search-closed")

    def test_8_the_open_search_bar_hides_no_line(self):
        d = self.d
        session = self.local_terminal_with_needles()
        state = lambda: d.script(self.TERMINAL_STATE, session)  # noqa: E731
        asked = iter(range(1, 100))

        def shell_rows(rows):
            """Waits until the shell itself says it has `rows` rows."""
            n = next(asked)
            self.assertEqual(d.invoke("local_shell_input", {"sessionId": session,
                                                            "data": f"echo size-{n}: $(stty size)\n"}), ("ok", None))
            flows.wait_screen(d, session, rf"(?m)^size-{n}: {rows} \d+\s*$")

        full = state()["rows"]
        shell_rows(full)
        # The button, and no text yet: the view stays on the last lines, where the shell answers.
        d.click("button[aria-label='Search in terminal (Ctrl+F)']")
        d.find("input[aria-label='Search terminal output...']")
        opened = state()
        self.assertTrue(opened["open"])
        self.assertEqual(opened["under"], 0, opened)
        # The bar takes room of its own: the grid is refitted and the shell told.
        wait_for(lambda: state()["rows"] < full, 10, "fewer rows with the bar open")
        self.assertEqual(state()["under"], 0)
        shell_rows(state()["rows"])
        shot(d, "08-search-open")
        d.press(harness.ESCAPE)
        wait_for(lambda: state()["rows"] == full, 10, "the rows back with the bar closed")
        shell_rows(full)


    # The pixels that are the band's red.
    RED = "(px) => { let red = 0; for (let i = 0; i < px.length; i += 4) " \
          "if (px[i] > 200 && px[i + 1] < 40 && px[i + 2] < 40) red++; return red; }"

    CANVASES = "return document.querySelectorAll(`[data-session-id='${arguments[0]}'] .xterm-screen canvas`).length"

    TAB_OF = """return [...document.querySelectorAll('button[role=tab]')].find((b) =>
        document.getElementById(b.getAttribute('aria-controls'))?.querySelector(`[data-session-id='${arguments[0]}']`)).id"""

    def test_9_a_terminal_hidden_while_output_came_shows_it_when_selected_again(self):
        d = self.d
        hidden = self.local_terminal_with_needles()
        shown = self.local_terminal_with_needles()
        red = lambda session: flows.shot_pixels(  # noqa: E731
            d, os.path.join(ARTIFACTS, "09-shot.png"),
            f"document.querySelector(`[data-session-id='{session}'] .xterm-screen`)", self.RED)
        # Only the terminal on screen holds a WebGL context.
        self.assertGreater(d.script(self.CANVASES, shown), 0)
        self.assertEqual(d.script(self.CANVASES, hidden), 0)
        # A full-width red band printed while its tab is hidden.
        self.assertEqual(d.invoke("local_shell_input", {"sessionId": hidden, "data":
                                  "clear; printf '\\033[48;2;255;0;0m%200s\\033[0m\\n' band-$((6*7))\n"}), ("ok", None))
        flows.wait_screen(d, hidden, r"band-42")
        self.assertEqual(red(shown), 0)
        d.click(f"[id='{d.script(self.TAB_OF, hidden)}']")
        wait_for(lambda: flows.visible_terminal(d) == hidden, 10, "the hidden terminal shown")
        wait_for(lambda: red(hidden) > 1000, 10, "the band painted")
        self.assertGreater(d.script(self.CANVASES, hidden), 0)
        self.assertEqual(d.script(self.CANVASES, shown), 0)
        shot(d, "09-shown-again")

if __name__ == "__main__":
    harness.main(sys.modules[__name__])
