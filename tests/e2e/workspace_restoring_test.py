"""The work area between an unlock and the return of the saved workspaces, in
the real window: while the restoration runs it says so, and "No Active
Workspace" shows only once it has ended with none. A saved server that takes
the connection and never answers (on 127.0.0.1) holds the restoration for
the connect's time limit, ahead of a real sshd's workspace."""

import json
import os
import sys
import types
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402
import flows  # noqa: E402
from flows import restart, unlock  # noqa: E402
from harness import wait_for  # noqa: E402
from loopback import LoopbackServer  # noqa: E402

BINARY = None
ARTIFACTS = None

RESTORING = "Restoring workspaces..."
EMPTY_STATES = ("No Active Workspace", "Welcome to Orvane")

# Installed on the login screen: every text the work area's empty states have
# shown, in order, caught on each change of the page rather than by polling.
WATCH_WORK_AREA = """
const seen = window.__workArea = [];
const note = () => {
  const area = document.querySelector('.ws-area');
  if (!area) return;
  for (const el of area.querySelectorAll(':scope > .centered h1, :scope > .centered h2, :scope > .centered span')) {
    if (seen[seen.length - 1] !== el.textContent) seen.push(el.textContent);
  }
};
new MutationObserver(note).observe(document.body, {childList: true, subtree: true, characterData: true});
"""


def shot(driver, name):
    flows.shot(driver, ARTIFACTS, name)


class SilentPeer(LoopbackServer):
    """Takes each connection and never says a word."""

    def serve(self, conn):
        with conn:
            self.closing.wait()


class WorkspaceRestoringTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.silent = SilentPeer()
        cls.addClassCleanup(cls.silent.close)
        flows.start_with_sshd(cls, BINARY)
        flows.add_server(cls.d, types.SimpleNamespace(port=cls.silent.port), "silent-box", "password")
        flows.add_server(cls.d, cls.sshd, "live-box", "password")
        cls.ids = {s["name"]: s["id"] for s in cls.d.invoke("list_servers")[1]}

    def restart_with(self, saved):
        """Restarts the window and, on its login screen (where nothing is
        saved over it), leaves `saved` as the saved layout; then unlocks."""
        d = self.d
        restart(d)
        d.find(flows.profile_entry("Ada Lovelace"), "xpath", 30)
        d.script("""
            const [doc] = arguments;
            if (doc) localStorage.setItem('vodorodi7_workspaces', JSON.stringify({...doc, timestamp: Date.now()}));
            else localStorage.removeItem('vodorodi7_workspaces');
        """, saved)
        d.script(WATCH_WORK_AREA)
        unlock(d, "Ada Lovelace")

    def workspace(self, name, tab_type, title, **extra):
        return {"id": f"ws-{name}", "serverId": self.ids[name], "serverName": name,
                "tabs": [{"id": f"tab-{name}", "sessionId": "", "title": title, "type": tab_type}],
                "activeTabId": f"tab-{name}", "splitMode": "none", **extra}

    def test_1_restoring_shows_until_the_workspaces_are_back(self):
        d = self.d
        saved = {"version": 1, "profileName": None, "activeWorkspaceId": "ws-live-box", "workspaces": [
            self.workspace("silent-box", "filemanager", "Files",
                           sftpState={"remotePath": "/srv/slow", "localPath": ""}),
            self.workspace("live-box", "terminal", "Terminal 1")]}
        self.restart_with(saved)
        d.wait_text(RESTORING)
        shot(d, "60-restoring")
        wait_for(lambda: flows.visible_terminal(d, 1), 60, "the restored terminal")
        d.wait_gone(RESTORING)
        shot(d, "61-restored")
        seen = d.script("return window.__workArea")
        self.assertIn(RESTORING, seen)
        self.assertEqual([t for t in seen if t in EMPTY_STATES], [], f"the work area showed {seen}")
        self.assertTrue(json.loads(d.script("return localStorage.getItem('vodorodi7_workspaces')")))

    def test_2_without_saved_workspaces_no_active_workspace_shows(self):
        d = self.d
        self.restart_with(None)
        d.wait_text("No Active Workspace")
        shot(d, "62-nothing-to-restore")
        self.assertNotIn(RESTORING, d.script("return window.__workArea"))

    def test_3_a_restoration_that_brings_none_back_ends_in_no_active_workspace(self):
        d = self.d
        self.restart_with({"version": 1, "profileName": None, "activeWorkspaceId": None,
                           "workspaces": [self.workspace("silent-box", "terminal", "Terminal 1")]})
        d.wait_text(RESTORING)
        d.wait_text("No Active Workspace", 60)
        d.wait_gone(RESTORING)
        seen = d.script("return window.__workArea")
        self.assertEqual(seen[seen.index(RESTORING):], [RESTORING, "No Active Workspace"], seen)


if __name__ == "__main__":
    harness.main(sys.modules[__name__])
