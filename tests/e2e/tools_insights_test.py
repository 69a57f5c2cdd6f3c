"""The tools and insights tabs in the real window against a real sshd on
127.0.0.1: a port forward started through the server and used by a local
client, a key pair generated and saved owner-only through the native save
dialog, a password generated, and the server's figures charted live."""

import os
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402
import flows  # noqa: E402
from flows import field  # noqa: E402
from harness import ENTER, free_port, wait_for  # noqa: E402
from loopback import LoopbackServer  # noqa: E402
from xkeys import XKeys  # noqa: E402

BINARY = None
ARTIFACTS = None


def shot(driver, name):
    flows.shot(driver, ARTIFACTS, name)


class EchoServer(LoopbackServer):
    """Answers each connection with what it receives, upper-cased, on a loopback port."""

    def serve(self, conn):
        with conn:
            while data := conn.recv(65536):
                conn.sendall(data.upper())


def panel():
    """The tab panel on screen."""
    return "//*[@role='tabpanel'][not(contains(@style,'display: none'))]"


def forward_card(name):
    return f"//li[@aria-label={name!r}]"


def xdotool(app, *args):
    env = dict(os.environ, DISPLAY=app.display.name)
    return subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True).stdout.split()


class ToolsInsightsTest(unittest.TestCase):
    """In order, on one profile and one saved server."""

    @classmethod
    def setUpClass(cls):
        cls.echo = EchoServer()
        cls.addClassCleanup(cls.echo.close)
        # The app's temporary folder, where its key generations work.
        cls.tmp = tempfile.mkdtemp(prefix="orvane-e2e-tmp-")
        cls.addClassCleanup(shutil.rmtree, cls.tmp, True)
        flows.start_with_sshd(cls, BINARY, app_env={"TMPDIR": cls.tmp})
        flows.add_server(cls.d, cls.sshd, "box", "password")

    def open_tab(self, label, ready_text):
        d = self.d
        d.click_text("Servers")
        d.click(flows.server_row("box"), "xpath")
        d.click("//button[contains(@class,'ws-bar-btn')][contains(.,'New Tab')]", "xpath")
        d.click(f"//button[@role='menuitem'][contains(.,{label!r})]", "xpath")
        d.wait_text(ready_text, 30)

    def page(self, name):
        self.d.click(f"{panel()}//button[@role='tab'][normalize-space(.)={name!r}]", "xpath")

    def test_1_port_forward_carries_a_local_client(self):
        d = self.d
        self.open_tab("Tools", "No Port Forwards")
        shot(d, "50-tools-empty")
        # The open form takes the empty list's place, whichever button opened it.
        for opener in ("Create Port Forward", "Add Forward"):
            d.click_text(opener)
            d.find("form[aria-label='Add Port Forward']")
            d.wait_gone("No Port Forwards")
            self.assertNotIn("Create your first port forward", d.text())
            shot(d, f"50-tools-form-over-empty-{opener.split()[0].lower()}")
            if opener != "Add Forward":
                d.click("form[aria-label='Add Port Forward'] button.btn-secondary")
                d.wait_text("No Port Forwards")
        local_port = free_port()
        d.type(field("Profile Name:"), "echo", "xpath")
        for label, value in (("Local Port:", local_port), ("Remote Host:", "127.0.0.1"),
                             ("Remote Port:", self.echo.port)):
            d.on_script(field(label), "arguments[0].select()", using="xpath")
            d.type(field(label), str(value), "xpath")
        shot(d, "51-tools-forward-form")
        d.press(ENTER)
        d.wait_toast("Port forward created successfully")
        d.click(f"{forward_card('echo')}//button[normalize-space(.)='Start']", "xpath")
        d.wait_toast("Started port forward: echo")
        d.find(f"{forward_card('echo')}//button[normalize-space(.)='Stop']", "xpath", timeout=15)

        with socket.create_connection(("127.0.0.1", local_port), timeout=15) as client:
            client.sendall(b"through the tunnel")
            got = b""
            while len(got) < len(b"through the tunnel"):
                got += client.recv(1024)
        self.assertEqual(got, b"THROUGH THE TUNNEL")
        # The back end keeps no byte count, so an active forward shows zero.
        d.wait_text("Active Forwards (1)")
        d.find(f"{forward_card('echo')}//*[contains(.,'Transferred: 0 B')]", "xpath")
        shot(d, "52-tools-forward-active")

        d.click(f"{forward_card('echo')}//button[normalize-space(.)='Stop']", "xpath")
        d.wait_toast("Stopped port forward: echo")
        wait_for(lambda: self._refused(local_port), 15, "the listener to close")

    @staticmethod
    def _refused(port):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=2).close()
            return False
        except OSError:
            return True

    def test_2_key_pair_saved_owner_only(self):
        d = self.d
        self.page("SSH Key Gen")
        d.on_script(field("Key Type:"),
                    "const s = arguments[0]; s.value = 'ed25519'; s.dispatchEvent(new Event('change', {bubbles: true}));",
                    using="xpath")
        d.type(field("Comment (optional):"), "e2e@orvane", "xpath")
        # The program itself answers ssh-keygen's passphrase prompts.
        passphrase = "e2e pass phrase"
        d.type(field("Passphrase (optional):"), passphrase, "xpath")
        d.type(field("Confirm Passphrase:"), passphrase, "xpath")
        d.click_text("Generate SSH Key Pair")
        d.wait_toast("SSH key pair generated successfully", 30)
        private = d.script("return document.querySelector('textarea[aria-label=\"Private Key\"]').value")
        public = d.script("return document.querySelector('textarea[aria-label=\"Public Key\"]').value")
        self.assertIn("BEGIN OPENSSH PRIVATE KEY", private)
        self.assertTrue(public.startswith("ssh-ed25519 ") and "e2e@orvane" in public)
        shot(d, "53-tools-keys")

        target = os.path.join(self.app.workdir, "saved_key")
        keys = XKeys(self.app.display.name)
        try:
            download = ("//div[contains(@class,'key-block')][.//strong[normalize-space(.)='Private Key']]"
                        "//button[normalize-space(.)='Download']")
            # Clear of the toasts in the bottom corner.
            d.on_script(download, "arguments[0].scrollIntoView({block: 'center'})", using="xpath")
            d.click(download, "xpath")
            # With no window manager, keys go to the window under the pointer:
            # the pointer goes into the chooser once it shows, and its name
            # field ("id_rsa", selected) takes the keys sent after that.
            window = wait_for(lambda: xdotool(self.app, "search", "--onlyvisible", "--name", "^Save$"), 15,
                              "the save dialog")[-1]
            xdotool(self.app, "mousemove", "--window", window, "20", "20")
            keys.select_all()
            keys.type(target + "\n")
            wait_for(lambda: os.path.exists(target), 15, "the saved key")
        finally:
            keys.close()
        d.wait_toast("Private key saved successfully")
        with open(target) as f:
            self.assertEqual(f.read(), private)
        self.assertEqual(stat.S_IMODE(os.stat(target).st_mode), 0o600)
        opened = subprocess.run(["ssh-keygen", "-y", "-P", passphrase, "-f", target], capture_output=True, text=True)
        self.assertEqual(opened.returncode, 0, opened.stderr)
        self.assertEqual(opened.stdout.split()[:2], public.split()[:2])
        empty = subprocess.run(["ssh-keygen", "-y", "-P", "", "-f", target], capture_output=True)
        self.assertNotEqual(empty.returncode, 0, "the key is locked")

    def test_3_password_generated(self):
        d = self.d
        self.page("Password Generator")
        value = lambda: d.script("return document.querySelector('input[aria-label=\"Password\"]').value")  # noqa: E731
        first = wait_for(value, 15, "a password")
        self.assertEqual(len(first), 20)
        d.click_text("Regenerate")
        second = wait_for(lambda: (v := value()) != first and v, 15, "another password")
        self.assertEqual(len(second), 20)
        history = d.script("return [...document.querySelectorAll('.password-history code')].map(c => c.textContent)")
        self.assertEqual(history[:2], [second, first])
        shot(d, "54-tools-password")

    def test_4_insights_chart_the_server(self):
        d = self.d
        self.open_tab("Server Insights", "Server Insights")
        d.wait_text(socket.gethostname(), 30)
        d.on_script(f"{panel()}//label[contains(.,'Refresh:')]//select",
                    "const s = arguments[0]; s.value = '1000'; s.dispatchEvent(new Event('change', {bubbles: true}));",
                    using="xpath")
        count = "return Number(document.querySelector(" \
                "'[aria-label=\"CPU Usage chart\"] path')?.dataset.samples ?? 0)"
        wait_for(lambda: d.script(count) >= 2, 30, "two samples")
        before = d.script(count)
        wait_for(lambda: d.script(count) >= before + 2, 30, "the chart to move on")
        cpu = d.script("return document.querySelector('[aria-label=\"CPU Usage\"] strong').textContent")
        self.assertRegex(cpu, r"^\d+\.\d%$")
        shot(d, "55-insights-overview")
        self.page("Services")
        d.wait_text("Description")
        wait_for(lambda: d.script("return !!document.querySelector('.insights-table td.mono, .insights-empty')"
                                  " && !document.body.textContent.includes('Loading services...')"), 30,
                 "the services to load")
        shot(d, "56-insights-services")
        self.page("Network")
        d.wait_text(f"127.0.0.1:{self.sshd.port}", 30)
        shot(d, "57-insights-network")

    def test_9_closing_the_window_ends_a_key_generation(self):
        """Last: it ends the app. A key that takes minutes is being made when
        the window closes; ssh-keygen ends with the app, and so does its folder."""
        d = self.d
        app = d.app_pid()
        d.async_script("window.__ORVANE__.invoke('ssh_keygen_generate', "
                       "{options: {keyType: 'rsa', keySize: 16384}}); done(null);")
        keygen = wait_for(lambda: next((pid for pid in children_of(app) if command_of(pid) == "ssh-keygen"), None),
                          30, "ssh-keygen to start")
        self.assertTrue(any(name.startswith("orvane-keygen-") for name in os.listdir(self.tmp)))
        d.async_script("window.__ORVANE__.invoke('plugin:window|close', {label: 'main'}); done(null);")
        self.assertEqual(d.app_exit_code(), 0)
        wait_for(lambda: command_of(keygen) != "ssh-keygen", 15, "ssh-keygen to end")
        self.assertEqual([name for name in os.listdir(self.tmp) if name.startswith("orvane-keygen-")], [])


def children_of(pid):
    kids = []
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/children") as f:
                kids += [int(kid) for kid in f.read().split()]
        except OSError:
            pass
    return kids


def command_of(pid):
    """The name a live process runs under; None once it has ended (a zombie has ended)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            stat = f.read()
    except OSError:
        return None
    if stat[stat.rindex(")") + 2] == "Z":
        return None
    return stat[stat.index("(") + 1:stat.rindex(")")]


if __name__ == "__main__":
    harness.main(sys.modules[__name__])
