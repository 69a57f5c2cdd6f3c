"""The real window: the embedded page, the bridge, events, permissions,
storage that survives a restart, a close that ends the process, and a page
that comes back when its web process ends."""

import os
import pathlib
import signal
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import flows  # noqa: E402
import harness  # noqa: E402
from harness import App, wait_for  # noqa: E402
from sshd import PASSWORD as SSH_PASSWORD, USER as SSH_USER  # noqa: E402
from terminal_flood import web_processes  # noqa: E402
from xkeys import KEYSYMS, XKeys  # noqa: E402

BINARY = None
ARTIFACTS = None


class WindowTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.app = harness.start_app(cls, BINARY)
        cls.driver = cls.app.driver
        cls.driver.start()

    def test_page_is_served_from_the_executable(self):
        self.assertEqual(self.driver.script("return location.href"), "orvane://localhost/index.html")
        # The page's own start-up call is answered: a fresh data folder leads to the first-run tour.
        self.driver.wait_text("Welcome to Orvane")
        png = self.driver.screenshot(os.path.join(ARTIFACTS, "window.png"))
        self.assertTrue(png.startswith(b"\x89PNG"))

    def test_responses_carry_the_security_policy(self):
        policy = self.driver.async_script(
            "fetch('/index.html').then(r => done(r.headers.get('content-security-policy')))")
        self.assertIn("default-src 'self'", policy)
        self.assertIn("script-src 'self'", policy)

    def test_stylesheets_are_served_with_their_type_and_applied(self):
        content_type = self.driver.async_script(
            "const link = document.querySelector('link[rel=stylesheet]');"
            "fetch(link.href).then(r => done(r.headers.get('content-type')))")
        self.assertEqual(content_type, "text/css")
        rules = self.driver.script("return [...document.styleSheets].map(s => s.cssRules.length)")
        self.assertTrue(rules and all(n > 0 for n in rules), rules)

    def test_fonts_come_in_one_format_and_load(self):
        sources = self.driver.script("""
            return [...document.styleSheets].flatMap(s => [...s.cssRules])
              .filter(r => r instanceof CSSFontFaceRule).map(r => r.style.getPropertyValue('src'))""")
        self.assertTrue(sources)
        for src in sources:
            self.assertIn(".woff2", src)
            self.assertNotRegex(src, r"\.woff(?!2)")
        for family in ("Geist Sans", "Geist Mono"):
            faces = self.driver.async_script(
                "document.fonts.load(`16px \"${arguments[0]}\"`, 'Orvane').then(f => done(f.map(x => x.status)))",
                family)
            self.assertTrue(faces and all(s == "loaded" for s in faces), (family, faces))

    def test_invoke_answers_a_real_command(self):
        self.assertEqual(self.driver.invoke("check_setup_needed"), ("ok", True))
        self.assertEqual(self.driver.invoke("get_profiles"), ("ok", []))

    def test_errors_come_back_as_text(self):
        cases = [
            ("no_such_command", {}, "Command no_such_command not found"),
            ("list_servers", {}, "Authentication error: No active profile"),
            ("plugin:window|set_title", {"title": "x"}, "Command plugin:window|set_title not allowed by ACL"),
            ("plugin:os|platform", {}, "Command plugin:os|platform not allowed by ACL"),
            ("plugin:opener|open_url", {"url": "file:///etc/passwd"}, "Not allowed to open url file:///etc/passwd"),
            ("plugin:fs|read_text_file", {"path": "/etc/passwd"}, "forbidden path: /etc/passwd"),
        ]
        for cmd, args, text in cases:
            with self.subTest(cmd=cmd):
                self.assertEqual(self.driver.invoke(cmd, args), ("error", text))

    def test_a_lone_surrogate_in_arguments_is_still_answered(self):
        got = self.driver.async_script("""
            window.__ORVANE__.invoke('no_such_command', {text: 'a\\ud800b'})
              .then(v => done(['ok', v]), e => done(['error', e]));
            setTimeout(() => done(['timeout']), 5000);
        """)
        self.assertEqual(got, ["error", "Command no_such_command not found"])
        got = self.driver.async_script("""
            window.__ORVANE__.invoke('x\\udc00', {})
              .then(v => done(['ok', v]), e => done(['error', e]));
            setTimeout(() => done(['timeout']), 5000);
        """)
        self.assertEqual(got, ["error", "Command x\ufffd not found"])

    def test_events_reach_listeners(self):
        got = self.driver.async_script("""
            window.__ORVANE__.listen('e2e-ping', e => done(e)).then(() =>
              window.__ORVANE__.invoke('plugin:event|emit', {event: 'e2e-ping', payload: {n: 1}}));
        """)
        self.assertEqual(got, {"event": "e2e-ping", "payload": {"n": 1}})

    def test_bytes_cross_as_binary_both_ways(self):
        # Every byte value, sent as a Uint8Array and answered as one; an
        # empty answer settles too. The answer is an array of its own.
        path = os.path.join(ARTIFACTS, "bytes.bin")
        for size in (3 << 20, 0):
            with self.subTest(size=size):
                got = self.driver.async_script("""
                    const [path, size] = arguments;
                    const data = new Uint8Array(size);
                    for (let i = 0; i < data.length; i++) data[i] = (i * 7 + (i >> 11)) & 255;
                    (async () => {
                      await window.__ORVANE__.invoke('write_local_file', {path, content: data});
                      const back = await window.__ORVANE__.invoke('read_local_file_bytes', {path});
                      done([back instanceof Uint8Array, back.length, back.buffer.byteLength,
                            back.every((b, i) => b === data[i])]);
                    })().catch(e => done(['error', String(e)]));
                """, path, size)
                self.assertEqual(got, [True, size, size, True])
                with open(path, "rb") as f:
                    written = f.read()
                self.assertEqual(written, bytes((i * 7 + (i >> 11)) & 255 for i in range(size)))

    def test_a_large_text_argument_arrives_whole(self):
        # Over a megabyte goes in pieces; pairs of UTF-16 surrogates (the
        # emoji) must not be cut at a piece's edge, wherever it falls.
        # Pieces are of even length, so one of the two texts puts a pair
        # across the edge.
        path = os.path.join(ARTIFACTS, "text.txt")
        for lead in ("", "x"):
            with self.subTest(lead=lead):
                text = lead + "\U0001F600" * 700000
                got = self.driver.async_script("""
                    const [path, text] = arguments;
                    window.__ORVANE__.invoke('write_local_file', {path, content: text})
                      .then(v => done(['ok', v]), e => done(['error', e]));
                """, path, text)
                self.assertEqual(got, ["ok", None])
                with open(path, encoding="utf-8") as f:
                    self.assertEqual(f.read(), text)

    def test_a_large_answer_arrives_whole(self):
        # A listing of several megabytes goes to the page on its own.
        folder = os.path.join(ARTIFACTS, "many")
        os.makedirs(folder, exist_ok=True)
        names = [f"f\u00fc \"{i:05d}\" \U0001F600" for i in range(20000)]
        for name in names:
            open(os.path.join(folder, name), "w").close()
        status, entries = self.driver.invoke("get_local_directory", {"path": folder})
        self.assertEqual(status, "ok")
        self.assertEqual(sorted(e["name"] for e in entries), sorted(names))

    def test_window_state_is_readable(self):
        self.assertEqual(self.driver.invoke("plugin:window|is_maximized", {"label": "main"}), ("ok", False))

    def test_unknown_paths_serve_the_page(self):
        self.driver.navigate("orvane://localhost/settings/appearance")
        self.assertEqual(self.driver.script("return document.title"), "Orvane")
        self.driver.navigate("orvane://localhost/index.html")

    def test_foreign_pages_get_no_bridge_and_cannot_be_reached(self):
        foreign = "https://example.org/"
        refused = f"Not shown in the window: {foreign}"
        said = lambda: pathlib.Path(self.app.console).read_text(errors="replace").count(refused)  # noqa: E731
        before = said()
        self.driver.script("location.href = arguments[0]", foreign)
        wait_for(lambda: said() > before, 20, "the window to refuse the foreign page")
        self.assertEqual(self.driver.script("return location.href"), "orvane://localhost/index.html")
        self.driver.navigate("about:blank")
        self.assertEqual(self.driver.script("return typeof window.__ORVANE__"), "undefined")
        self.driver.navigate("orvane://localhost/index.html")
        self.assertEqual(self.driver.script("return typeof window.__ORVANE__.invoke"), "function")

    @unittest.skipIf(os.path.isdir("/dev/dri") and any(n.startswith("renderD") for n in os.listdir("/dev/dri")),
                     "this machine has a GPU render node")
    def test_without_a_gpu_the_page_is_painted_on_the_cpu(self):
        # GPU painting would run on the software rasterizer, whose painting
        # threads have crashed the web process.
        pids = web_processes(self.app.data_home)
        self.assertTrue(pids, "no web process found for the window")
        for pid in pids:
            threads = set()
            for task in os.listdir(f"/proc/{pid}/task"):
                try:
                    with open(f"/proc/{pid}/task/{task}/comm") as f:
                        threads.add(f.read().strip())
                except OSError:
                    pass
            self.assertNotIn("SkiaGPUWorker", threads)

    def test_os_information_is_a_page_global(self):
        os_info = self.driver.script("return window.__ORVANE__.os")
        self.assertEqual(os_info["type"], "linux")


class CloseTest(unittest.TestCase):
    """The close ends the app in order, and storage written before it is
    there after the next start."""

    ENDED = "[App] The application has ended"

    def test_close_ends_with_code_zero_and_keeps_storage(self):
        app = App(BINARY)
        try:
            d = app.driver
            d.start()
            d.script("localStorage.setItem('orvane-e2e', 'kept')")
            # A local shell runs at the close: the app's ordered end stops it.
            self.assertEqual(d.invoke("local_shell_start")[0], "ok")
            d.async_script("window.__ORVANE__.invoke('plugin:window|close'); done(null);")
            self.assertEqual(d.app_exit_code(), 0)
            with open(app.console, errors="replace") as f:
                console = f.read()
            self.assertEqual(console.count(self.ENDED), 1, console[-2000:])
            d.end_session()
            d.start()
            self.assertEqual(d.script("return localStorage.getItem('orvane-e2e')"), "kept")
        finally:
            app.close()


class PageRestartTest(unittest.TestCase):
    """The web process is killed under a logged-in page with a terminal
    writing: the window loads its page again, the back end carries on; a
    page that keeps ending is given up for a plain text."""

    NAME = "Ada Lovelace"

    @classmethod
    def setUpClass(cls):
        flows.start_with_sshd(cls, BINARY, cls.NAME)

    def started_web_processes(self):
        """The window's web processes that are under way: they have loaded
        the page channel. One killed before it has told WebKit its pid takes
        the app down with it (WebKit's launcher aborts), as no crash does."""
        def started(pid):
            try:
                with open(f"/proc/{pid}/maps") as f:
                    return "page_channel.so" in f.read()
            except OSError:
                return False
        return {pid for pid in web_processes(self.app.data_home) if started(pid)}

    def kill_web_process(self):
        """Kills the window's web process once it is under way; the pids it had."""
        pids = wait_for(self.started_web_processes, 30, "a web process under way")
        for pid in pids:
            os.kill(pid, signal.SIGKILL)
        return pids

    def open_local_terminal(self):
        d = self.d
        before = flows.visible_terminal(d, 0.5)
        d.click("header.navbar button[aria-label='Local Terminal']")
        return wait_for(lambda: (s := flows.visible_terminal(d)) != before and s, 20, "a new local terminal")

    def test_1_a_killed_web_process_brings_the_page_back(self):
        d = self.d
        # An SSH connection open when the process dies: the new one must not
        # inherit its socket, or the server keeps it after the back end let go.
        status, server = d.invoke("create_server", {"server": {
            "name": "box", "host": "127.0.0.1", "port": self.sshd.port, "protocol": "ssh",
            "authType": "password", "username": SSH_USER, "password": SSH_PASSWORD}})
        self.assertEqual(status, "ok", server)
        self.assertEqual(d.invoke("ssh_connect", {"serverId": server["id"]})[0], "ok")
        old = self.open_local_terminal()
        # Killed while a flood is under way: deliveries in flight end with the page.
        flows.run_in(d, old, "echo BEFORE-$((6*7))")
        flows.wait_screen(d, old, r"BEFORE-42")
        flows.run_in(d, old, "seq -f tick-%g 400000")
        flows.wait_screen(d, old, r"tick-\d")

        dead = self.kill_web_process()
        # Once WebKit has taken in the ending (a new process is under way),
        # a new session is not ended by it.
        born = wait_for(lambda: self.started_web_processes() - dead, 30, "a new web process")
        ours = sockets_of(d.app_pid())
        for pid in born:
            self.assertEqual(sockets_of(pid) & ours, set(), "the new web process holds sockets of the app")
        d.reattach()
        d.wait_page()
        # A fresh page over a live back end: the login screen, as at start.
        d.wait_text("Welcome Back", 30)
        flows.shot(d, ARTIFACTS, "page-restart-login")

        # The dead page's session lives on and takes the new page's input.
        mark = pathlib.Path(self.app.workdir, "alive.txt")
        self.assertEqual(d.invoke("local_shell_input", {"sessionId": old, "data": f"echo ALIVE-$((6*7)) > {mark}\n"}),
                         ("ok", None))
        wait_for(lambda: mark.exists() and mark.read_text() == "ALIVE-42\n", 20, "the old shell's answer")

        flows.unlock(d, self.NAME)
        new = self.open_local_terminal()
        self.assertNotEqual(new, old)
        # More than goes at once: it waits for room in flight, which the
        # dead page's deliveries must have given back.
        flows.run_in(d, new, "echo AFTER-$((6*7)); seq -f after-%g 20000")
        flows.wait_screen(d, new, r"after-20000\n.*[#$] *$", 30)
        # What the dead page showed is not shown again.
        self.assertNotIn("BEFORE-42", d.text())
        self.assertNotIn("tick-", flows.terminal_screen(d, new))
        flows.shot(d, ARTIFACTS, "page-restart-main")

    def test_2_a_page_that_keeps_ending_is_given_up(self):
        # As a page that takes its process down as it loads: each new process
        # is killed as soon as it is under way.
        gave_up = "it is not loaded again"
        said = lambda: gave_up in open(self.app.console, errors="replace").read()  # noqa: E731
        for _ in range(4):
            dead = self.kill_web_process()
            wait_for(lambda: said() or self.started_web_processes() - dead, 30,
                     "a new web process, or the window giving up")
            if said():
                break
        self.assertTrue(said(), "the window still loads the page after four endings within a minute")
        # The window stays, with a plain text in place of the page, and starts no process:
        # it says so once it has given up, so one started then would be there already.
        self.assertEqual(web_processes(self.app.data_home), [])
        self.assertFalse(os.path.exists(self.d.exit_file), "the app ended")
        # Its one button, which has the focus, closes it.
        keys = XKeys(self.app.display.name)
        try:
            keys.press(KEYSYMS["\n"])
        finally:
            keys.close()
        self.assertEqual(self.d.app_exit_code(), 0)


def sockets_of(pid):
    """The sockets a process holds, by inode ("socket:[N]")."""
    found = set()
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            target = os.readlink(f"/proc/{pid}/fd/{fd}")
        except OSError:
            continue
        if target.startswith("socket:"):
            found.add(target)
    return found


if __name__ == "__main__":
    harness.main(sys.modules[__name__])
