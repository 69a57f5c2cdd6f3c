"""Servers, folders, workspaces and terminals in the real window against a
real sshd on 127.0.0.1: add servers, arrange them, open terminals, type,
resize, reconnect, a local shell, and workspaces restored after a restart."""

import json
import os
import pwd
import re
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402
import flows  # noqa: E402
from flows import restart, unlock  # noqa: E402
from harness import wait_for  # noqa: E402
from sshd import USER as SSH_USER  # noqa: E402

BINARY = None
ARTIFACTS = None


def shot(driver, name):
    flows.shot(driver, ARTIFACTS, name)


server_row = flows.server_row
folder_row = flows.folder_row


class WorkspaceTest(unittest.TestCase):
    """The tests run in order on one profile and build on each other."""

    @classmethod
    def setUpClass(cls):
        flows.start_with_sshd(cls, BINARY)

    # -- terminal helpers -------------------------------------------------

    def visible_terminal(self):
        return flows.visible_terminal(self.d)

    def screen(self, session):
        return flows.terminal_screen(self.d, session)

    def run_in(self, session, command):
        flows.run_in(self.d, session, command)

    def wait_screen(self, session, pattern, timeout=15):
        return flows.wait_screen(self.d, session, pattern, timeout)

    def add_server(self, name, auth):
        flows.add_server(self.d, self.sshd, name, auth, lambda n: shot(self.d, n))
        if auth != "password":
            sid = [x for x in self.d.invoke("list_servers")[1] if x["name"] == name][0]["id"]
            stored = self.d.invoke("get_server_credentials", {"serverId": sid})[1]
            self.assertEqual(stored["privateKey"], self.sshd.private_key())

    # -- the road ------------------------------------------------------------

    def test_1_add_servers_and_arrange_them(self):
        d = self.d
        d.wait_text("Welcome to Orvane")  # no servers yet
        self.add_server("pw-box", "password")
        self.add_server("key-box", "key")
        d.click("button[title='Add Folder']")
        d.type("input[placeholder='e.g., Production Servers']", "Production")
        d.click_text("Create Folder")
        d.wait_toast("Folder created successfully")
        # HTML5 drag and drop, dispatched as the browser would.
        d.on_script([server_row("key-box"), folder_row("Production")], """
            const [server, folder] = arguments;
            const dt = new DataTransfer();
            const fire = (el, type) => el.dispatchEvent(new DragEvent(type, {bubbles: true, cancelable: true, dataTransfer: dt}));
            fire(server, 'dragstart'); fire(folder, 'dragenter'); fire(folder, 'dragover'); fire(folder, 'drop'); fire(server, 'dragend');
        """, using="xpath")
        d.wait_toast("Server moved successfully")
        servers = {s["name"]: s for s in d.invoke("list_servers")[1]}
        folders = {f["name"]: f for f in d.invoke("list_folders")[1]}
        self.assertEqual(servers["key-box"]["folderId"], folders["Production"]["id"])
        self.assertIsNone(servers["pw-box"]["folderId"])
        shot(d, "11-tree")

    def test_2_terminal_runs_commands_and_follows_the_window_size(self):
        d = self.d
        d.click(server_row("pw-box"), "xpath")
        d.wait_text("Choose what you'd like to open")
        d.click_text("Terminal")
        session = self.visible_terminal()
        self.run_in(session, "echo hello-$((6*7))")
        self.wait_screen(session, r"hello-42")
        size = lambda: re.findall(r"SIZE=(\d+)x(\d+)", self.screen(session))  # noqa: E731
        self.run_in(session, 'echo "SIZE=$(stty size | tr " " x)"')
        before = wait_for(size, 15, "the terminal size")[-1]
        # No window manager runs under Xvfb, so the window is resized directly.
        d.set_window_size(1180, 700)

        # The shell may read the size before the resize reaches it: asked again until it answers the new one.
        def new_size():
            self.run_in(session, 'clear; echo "SIZE=$(stty size | tr " " x)"')
            try:
                return wait_for(lambda: (found := size()) and found[-1] != before and found[-1], 3, "a new size")
            except TimeoutError:
                return None

        after = wait_for(new_size, 30, "a new size")
        rows = d.script(flows.TERMINAL_JS + "return terminalOf(arguments[0]).rows", session)
        self.assertEqual(int(after[0]), rows)
        self.assertLess(int(after[1]), int(before[1]))
        # A character whose bytes arrive in two separate outputs.
        self.run_in(session, r"printf '\342\202'; sleep 0.5; printf '\254 split\n'")
        self.wait_screen(session, "€ split")
        self.assertNotIn("\ufffd", self.screen(session))
        shot(d, "12-terminal")

    def test_3_reconnect_after_exit(self):
        d = self.d
        session = self.visible_terminal()
        self.run_in(session, "exit")
        self.wait_screen(session, r"\[DISCONNECTED\]")
        d.wait_text("Connection Lost")
        shot(d, "13-disconnected")
        d.click_text("Reconnect")
        wait_for(lambda: (s := self.visible_terminal()) != session and s, 15, "a new session")
        fresh = flows.settled_terminal(d)
        self.run_in(fresh, "echo again-$((1+1))")
        self.wait_screen(fresh, "again-2")

    def test_4_local_shell_tab(self):
        d = self.d
        d.click("button[aria-label='Local Terminal']")
        d.wait_toast("Local terminal opened")
        session = self.visible_terminal()
        self.run_in(session, "echo local-$((2+3))")
        self.wait_screen(session, "local-5")
        shot(d, "14-local")

    def test_5_workspaces_come_back_after_a_restart(self):
        d = self.d
        # Folders away from both homes, each with a file to tell it by.
        user = pwd.getpwnam(SSH_USER)
        remote = tempfile.mkdtemp(prefix="ws-e2e-", dir=user.pw_dir)
        self.addCleanup(shutil.rmtree, remote, ignore_errors=True)
        local = os.path.join(self.app.workdir, "desk")
        os.makedirs(local)
        for folder, mark in ((remote, "remote-mark.txt"), (local, "local-mark.txt")):
            open(os.path.join(folder, mark), "w").close()
        for path in (remote, os.path.join(remote, "remote-mark.txt")):
            os.chown(path, user.pw_uid, user.pw_gid)

        d.click_text("Servers")
        d.click(folder_row("Production"), "xpath")
        d.click(server_row("key-box"), "xpath")
        d.wait_text("Choose what you'd like to open")
        d.click_text("Terminal")
        opened = self.visible_terminal()
        self.wait_screen(opened, r"\$ ?$|\$ ", 15)
        # A file manager beside it: the restored terminal is sent a "cd" to
        # its folder before its view is there to listen.
        d.click("//button[contains(@class,'ws-bar-btn')][contains(.,'New Tab')]", "xpath")
        d.click("//*[@role='menuitem'][starts-with(normalize-space(.),'SFTP Browser')]", "xpath")
        d.find(f"{flows.pane('Remote')}//span[contains(@class,'fm-pane-path')][normalize-space(.)='/home/{SSH_USER}']",
               "xpath", 20)
        flows.go_to(d, "Remote", remote)
        flows.go_to(d, "Local", local)
        d.click("//*[@role='tab'][.//text()[normalize-space(.)='Terminal 1']]", "xpath")

        def layout():
            return json.loads(d.script("return localStorage.getItem('vodorodi7_workspaces')") or "{}")

        def active_tab(name):
            """The saved workspace of server `name` and its active tab."""
            for w in layout().get("workspaces", []):
                if w["serverName"] == name:
                    return w, next((t for t in w["tabs"] if t["id"] == w["activeTabId"]), None)
            return None, None

        # The layout is saved a moment after it changes; the restart comes after that.
        def saved():
            w, t = active_tab("key-box")
            return t and t["sessionId"] == opened and w.get("sftpState") == {"remotePath": remote, "localPath": local}
        wait_for(saved, 15, "the terminal, active, and the browser's folders in the saved layout")
        restart(d)
        unlock(d, "Ada Lovelace")
        # Workspaces come back one after the other, each shown as it comes; the
        # layout is written afresh once the last is back, with the new sessions.
        def restored():
            w, t = active_tab("key-box")
            return t and t["type"] == "terminal" and t["sessionId"] != opened and t["sessionId"]
        session = wait_for(restored, 60, "the restored workspaces in the saved layout")
        wait_for(lambda: self.visible_terminal() == session, 15, "the restored terminal on screen")
        # What the shell said before its view listened is on screen, untyped.
        self.wait_screen(session, rf"cd '{re.escape(remote)}'[\s\S]*\$")
        shot(d, "15-restored")
        self.run_in(session, "echo restored-$((3+4))")
        self.wait_screen(session, "restored-7")

        # The file manager opens where it was left, on both sides.
        d.click("//*[@role='tab'][.//text()[normalize-space(.)='Files']]", "xpath")
        for side, folder, mark in (("Remote", remote, "remote-mark.txt"), ("Local", local, "local-mark.txt")):
            d.find(f"{flows.pane(side)}//span[contains(@class,'fm-pane-path')][normalize-space(.)={folder!r}]",
                   "xpath", 20)
            row = f"//div[@role='row'][.//span[contains(@class,'fm-name')][normalize-space(.)={mark!r}]]"
            d.find(flows.pane(side) + row, "xpath", 20)
        shot(d, "16-restored-files")


if __name__ == "__main__":
    harness.main(sys.modules[__name__])
