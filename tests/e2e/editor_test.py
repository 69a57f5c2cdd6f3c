"""The built-in editor in the real window against a real sshd on 127.0.0.1:
a remote file opens in an editor tab, is edited and saved with Ctrl+S, and
the file on the server changes. The code editor comes from the program's own
assets: nothing from a network, no blocked script or worker; it loads once
the main view shows, before any file is opened."""

import json
import os
import pwd
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402
import flows  # noqa: E402
from flows import restart, unlock  # noqa: E402
from harness import CTRL, wait_for  # noqa: E402
from sshd import USER  # noqa: E402

BINARY = None
ARTIFACTS = None

# Installed before the code editor loads: records blocked loads, the workers
# made and their errors, and what the page writes to its console.
WATCH_PAGE = """
window.__watch = {violations: [], workers: [], console: []};
document.addEventListener('securitypolicyviolation',
  e => __watch.violations.push(e.violatedDirective + ' ' + e.blockedURI));
const Base = window.Worker;
window.Worker = class extends Base {
  constructor(url, options) {
    super(url, options);
    const seen = {url: new URL(String(url), location.href).href, error: null};
    __watch.workers.push(seen);
    this.addEventListener('error', e => { seen.error = e.message || 'error'; });
  }
};
for (const level of ['error', 'warn']) {
  const write = console[level].bind(console);
  console[level] = (...args) => { __watch.console.push(level + ': ' + args.map(String).join(' ')); write(...args); };
}
"""

# Once the page has idled after what it queued before (loading ahead queues
# its work the same way), and two frames more: what any editor made and
# dropped meanwhile left behind (the container of its announcements stays).
EDITOR_TRACES_AFTER_IDLE = """
const idle = window.requestIdleCallback || ((task) => setTimeout(task, 250));
requestAnimationFrame(() => setTimeout(() => idle(() =>
  requestAnimationFrame(() => requestAnimationFrame(() =>
    done(document.querySelectorAll('.monaco-editor, .monaco-aria-container').length))), {timeout: 5000}), 0));
"""

# The scripts and style sheets the page has loaded; a lazily loaded view adds its style sheet.
LOADED = "return [...document.querySelectorAll('script[src], link[href]')].map(e => e.src || e.href)"


def shot(driver, name):
    flows.shot(driver, ARTIFACTS, name)


# The editor's cursor blinks by hiding and showing its element: records when
# it last changed and whether it was hidden since.
CURSOR_WATCH = """
const layer = document.querySelector('.ws-pane .monaco-editor .cursors-layer');
window.__cursorShown = performance.now();
window.__cursorHidden = false;
new MutationObserver(() => {
  window.__cursorShown = performance.now();
  if (layer.querySelector('.cursor')?.style.visibility === 'hidden') window.__cursorHidden = true;
}).observe(layer, {attributes: true, subtree: true, attributeFilter: ['style']});
"""


class EditorTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        user = pwd.getpwnam(USER)
        cls.folder = tempfile.mkdtemp(prefix="orvane-e2e-editor-", dir=user.pw_dir)
        cls.path = os.path.join(cls.folder, "settings.json")
        with open(cls.path, "w") as f:
            f.write('{\n  "theme": "dark"\n}\n')
        cls.addClassCleanup(shutil.rmtree, cls.folder, ignore_errors=True)
        for p in (cls.folder, cls.path):
            os.chown(p, user.pw_uid, user.pw_gid)
        flows.start_with_sshd(cls, BINARY)

    def remote_text(self):
        with open(self.path) as f:
            return f.read()

    def editor_text(self):
        return self.d.script(
            "const v = [...document.querySelectorAll('.ws-pane')].find(p => p.offsetParent !== null)"
            "?.querySelector('.monaco-editor .view-lines'); return v ? v.innerText : null")

    def test_edit_and_save_a_remote_file(self):
        d = self.d
        # The main view shows and no editor tab was ever opened: the editor
        # loads ahead all the same, so the first file opens as fast as later ones.
        self.assertEqual(d.script("return document.querySelectorAll('.ws-pane').length"), 0)
        wait_for(lambda: any("EditorView" in u for u in d.script(LOADED)), 60, "the editor to load ahead")
        # Loaded ahead, but no editor made: one would hold its memory in the page at rest.
        wait_for(lambda: d.script("return !!window.MonacoEnvironment"), 60, "the editor's code to run")
        self.assertEqual(d.async_script(EDITOR_TRACES_AFTER_IDLE), 0)
        flows.add_server(d, self.sshd, "pw-box", "password")
        flows.open_terminal(d, "pw-box")
        wait_for(lambda: d.script("return localStorage.getItem('vodorodi7_workspaces')"), 15, "the saved workspace")
        restart(d)

        # No file manager on this page yet: the editor tab comes back with the
        # saved workspace, as after a restart with a file open.
        d.script(WATCH_PAGE)
        self.assertFalse([u for u in d.script(LOADED) if "EditorView" in u], "the editor loaded before its tab")
        saved = json.loads(d.script("return localStorage.getItem('vodorodi7_workspaces')"))
        ws = saved["workspaces"][0]
        ws["tabs"].append({"id": "tab-editor", "sessionId": "", "title": "settings.json", "type": "editor",
                           "filePath": self.path})
        ws["activeTabId"] = "tab-editor"
        d.script("localStorage.setItem('vodorodi7_workspaces', arguments[0])", json.dumps(saved))
        unlock(d, "Ada Lovelace")

        d.find(".ws-pane .monaco-editor .view-lines", timeout=30)
        wait_for(lambda: '"theme": "dark"' in (self.editor_text() or "").replace("\u00a0", " "), 15,
                 "the file's text in the editor")
        d.wait_text("Lines: 4")
        d.wait_text("JSON")
        shot(d, "30-editor-opened")

        d.click(".ws-pane .monaco-editor .view-lines")
        d.press(CTRL, "a")
        d.type_focused("12345")
        d.find(".ws-tab-modified")  # the tab's one unsaved marker
        d.wait_text("Modified")
        shot(d, "31-editor-modified")
        d.press(CTRL, "s")
        wait_for(lambda: self.remote_text() == "12345", 15, "the file on the server to change")
        wait_for(lambda: not d.script("return !!document.querySelector('.ws-tab-modified')"), 10,
                 "the unsaved marker to go")
        shot(d, "32-editor-saved")

        # At rest the cursor stops blinking and stays lit (each blink repaints
        # the page); a key moving it makes it blink again.
        d.script(CURSOR_WATCH)
        wait_for(lambda: d.script("return performance.now() - window.__cursorShown > 2000"), 40,
                 "the editor's cursor to stay lit")
        shot(d, "32a-editor-at-rest")
        d.script("window.__cursorHidden = false")
        d.press(harness.HOME)
        wait_for(lambda: d.script("return window.__cursorHidden"), 5, "the editor's cursor to blink again")

        # Ctrl+L in the editor locks (the editor would select the line), and
        # the master password typed next goes to the lock screen alone.
        d.click(".ws-pane .monaco-editor .view-lines")
        d.press(CTRL, "l")
        d.find("//h1[normalize-space(.)='Session Locked']", "xpath")
        wait_for(lambda: d.script("return document.activeElement?.placeholder === '••••••••'"), 10,
                 "the lock screen's field to hold the focus")
        shot(d, "32b-editor-locked")
        d.type_focused(flows.PASSWORD + harness.ENTER)
        d.wait_gone("Session Locked")
        self.assertEqual((self.editor_text() or "").strip(), "12345")
        self.assertFalse(d.script("return !!document.querySelector('.ws-tab-modified')"))

        # The editor follows the page's theme.
        d.click("button[aria-label='Switch to dark theme']")
        wait_for(lambda: d.script("return !!document.querySelector('.ws-pane .monaco-editor.vs-dark')"), 10,
                 "the dark editor")
        shot(d, "33-editor-dark")

        d.click(".ws-pane .monaco-editor .view-lines")
        d.press(CTRL, "a")
        d.type_focused("67890")
        d.find(".ws-tab-modified")

        # The editor's own close asks in the page, in either theme, with Cancel
        # focused, and Cancel keeps the tab and its changes.
        question = "//*[@role='dialog'][.//*[normalize-space(.)='You have unsaved changes. Close anyway?']]"
        for theme, switch in (("dark", None), ("light", "Switch to light theme")):
            if switch:
                d.click(f"button[aria-label='{switch}']")
                wait_for(lambda: d.script("return !!document.querySelector('.ws-pane .monaco-editor.vs')"), 10,
                         "the light editor")
            d.click("button[aria-label='Close editor']")
            d.find(question, "xpath")
            self.assertEqual(d.script("return document.activeElement.textContent"), "Cancel")
            shot(d, f"34-editor-close-question-{theme}")
            d.click(f"{question}//button[normalize-space(.)='Cancel']", "xpath")
            d.wait_gone("Close anyway?")
            d.find(".ws-tab-modified")

        # Closing the modified tab from the tab bar asks, and Save writes the text first.
        d.click("button[aria-label='Close settings.json']")
        d.wait_text("has unsaved changes. Do you want to save them before closing?")
        shot(d, "34-editor-unsaved-dialog")
        d.click("//*[@role='dialog']//button[normalize-space(.)='Save']", "xpath")
        wait_for(lambda: self.remote_text() == "67890", 15, "the file on the server to change again")
        d.wait_gone("settings.json")

        watch = d.script("return window.__watch")
        self.assertEqual(watch["violations"], [])
        self.assertTrue(watch["workers"], "the editor made no worker")
        for worker in watch["workers"]:
            self.assertTrue(worker["url"].startswith("orvane://localhost/"), worker["url"])
            self.assertIsNone(worker["error"], worker["url"])
        self.assertEqual([m for m in watch["console"] if "orker" in m or "ecurity" in m], [])
        # Any load from elsewhere would also be a violation of the page's policy.
        loaded = d.script(LOADED)
        self.assertEqual([u for u in loaded if not u.startswith("orvane://localhost/")], [])
        self.assertTrue(any("EditorView" in u for u in loaded), loaded)


if __name__ == "__main__":
    harness.main(sys.modules[__name__])
