"""A remote file edited in the user's own editor, in the real window against a
real sshd: the editor is a script that records its arguments and then saves
the copy, once in place and once by writing a new file and renaming it over
the copy. Without automatic sync the page asks before uploading; with it the
save reaches the server by itself. A Sync Now that a later save overtakes
leaves the list showing the file as modified, ready to sync again."""

import fcntl
import os
import pwd
import shutil
import signal
import stat
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402
import flows  # noqa: E402
from harness import wait_for  # noqa: E402
from sshd import USER  # noqa: E402

BINARY = None
ARTIFACTS = None

# $1 is the copy. The save comes a moment after the start, as a person's would.
EDITOR = """#!/bin/sh
printf '%s\\n' "$@" >> "{log}"
sleep 1
if [ "{mode}" = rename ]; then
  cp "$1" "$1.new" && printf 'saved by rename\\n' >> "$1.new" && mv "$1.new" "$1"
else
  printf 'saved in place\\n' >> "$1"
fi
"""


def shot(driver, name):
    flows.shot(driver, ARTIFACTS, name)


pane = flows.pane


def row(side, name):
    return f"{pane(side)}//div[@role='row'][.//span[contains(@class,'fm-name')][normalize-space(.)={name!r}]]"


class ExternalEditorTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        user = pwd.getpwnam(USER)
        cls.remote = tempfile.mkdtemp(prefix="orvane-e2e-ext-", dir=user.pw_dir)
        cls.addClassCleanup(shutil.rmtree, cls.remote, ignore_errors=True)
        for name in ("notes.txt", "app.conf", "slow.txt"):
            with open(os.path.join(cls.remote, name), "w") as f:
                f.write(f"{name} as on the server\n")
        for name in (".", "notes.txt", "app.conf", "slow.txt"):
            os.chown(os.path.join(cls.remote, name), user.pw_uid, user.pw_gid)
        cls.tools = tempfile.mkdtemp(prefix="orvane-e2e-editors-")
        cls.addClassCleanup(shutil.rmtree, cls.tools, ignore_errors=True)
        cls.log = os.path.join(cls.tools, "arguments.log")
        for mode in ("inplace", "rename"):
            path = os.path.join(cls.tools, f"editor-{mode}")
            with open(path, "w") as f:
                f.write(EDITOR.replace("{log}", cls.log).replace("{mode}", mode))
            os.chmod(path, stat.S_IRWXU)
        flows.start_with_sshd(cls, BINARY)

    def remote_text(self, name):
        with open(os.path.join(self.remote, name)) as f:
            return f.read()

    def recorded(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return f.read().splitlines()

    def switch(self, label, on):
        # The switch's box is drawn by its label; the input itself is hidden.
        d = self.d
        xpath = f"//label[contains(@class,'settings-toggle')][normalize-space(.)={label!r}]"
        if d.on_script(xpath, "return arguments[0].querySelector('input').checked", using="xpath") != on:
            d.click(xpath, "xpath")

    def set_editor(self, mode, auto_sync):
        d = self.d
        d.click("button[aria-label='Settings']")
        d.click("#settings-tab-external-editor")
        self.switch("Enable external editor integration", True)
        d.on_script("#settings-editor-type", """
            const el = arguments[0];
            Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(el, 'custom');
            el.dispatchEvent(new Event('change', {bubbles: true}));
        """)
        command = "#settings-custom-command"
        d.on_script(command, "arguments[0].select()")
        d.type(command, f"{os.path.join(self.tools, 'editor-' + mode)} {{file}}")
        self.switch("Automatically sync changes from external editor", auto_sync)
        shot(d, f"40-settings-{mode}")
        d.click("//div[@role='dialog']//button[normalize-space(.)='Save']", "xpath")
        d.wait_gone("Configure integration with external code editors")

    def open_in_editor(self, name):
        d = self.d
        d.on_script(row("Remote", name), """
            const r = arguments[0].getBoundingClientRect();
            arguments[0].dispatchEvent(new MouseEvent('contextmenu',
              {bubbles: true, cancelable: true, clientX: r.left + 20, clientY: r.top + 5, button: 2}));
        """, using="xpath")
        d.click("//*[@role='menuitem'][contains(normalize-space(.), 'Open with Configured Editor')]", "xpath")

    def test_edit_in_own_editor_and_sync_back(self):
        d = self.d
        flows.add_server(d, self.sshd, "edit-box", "password")
        flows.open_sftp_browser(d, "edit-box", self.remote)
        d.find(row("Remote", "notes.txt"), "xpath", 20)

        # Without automatic sync: the save waits for the user's answer.
        self.set_editor("inplace", auto_sync=False)
        self.open_in_editor("notes.txt")
        wait_for(lambda: len(self.recorded()) == 1, 15, "the editor to start")
        copy = self.recorded()[0]
        self.assertTrue(copy.endswith("_notes.txt"), copy)
        self.assertEqual(stat.S_IMODE(os.stat(copy).st_mode), 0o600)
        self.assertEqual(stat.S_IMODE(os.stat(os.path.dirname(copy)).st_mode), 0o700)
        d.find("//*[@role='dialog'][.//*[normalize-space(.)='File Modified in External Editor']]", "xpath", 20)
        self.assertEqual(self.remote_text("notes.txt"), "notes.txt as on the server\n")
        shot(d, "41-upload-question")
        d.click("//*[@role='dialog']//button[normalize-space(.)='Accept & Upload']", "xpath")
        wait_for(lambda: self.remote_text("notes.txt") == "notes.txt as on the server\nsaved in place\n", 15,
                 "the accepted upload")
        d.wait_toast('"notes.txt" uploaded successfully')

        d.click("button[aria-label^='Activity Panel']")
        d.click("//button[@role='tab'][contains(normalize-space(.), 'External Files')]", "xpath")
        d.find("//*[contains(@class,'ext-badge')][normalize-space(.)='Synced']", "xpath", 15)
        shot(d, "42-external-files")
        d.click("button[aria-label='Close panel']")

        # With automatic sync, a save by write-and-rename uploads by itself.
        self.set_editor("rename", auto_sync=True)
        self.open_in_editor("app.conf")
        wait_for(lambda: self.remote_text("app.conf") == "app.conf as on the server\nsaved by rename\n", 20,
                 "the automatic upload")
        self.assertFalse(d.script("return !!document.querySelector('[role=dialog]')"),
                         "an automatic upload asked the user")
        self.assertEqual(len(self.recorded()), 2)
        shot(d, "43-auto-synced")

        # A Sync Now that a save overtakes. The test holds a lease on the
        # server's file, so the upload's open waits there until the test lets
        # go, after the second save was noticed.
        self.set_editor("inplace", auto_sync=False)
        self.open_in_editor("slow.txt")
        wait_for(lambda: len(self.recorded()) == 3, 15, "the editor to start")
        copy = self.recorded()[2]
        question = "//*[@role='dialog'][.//*[normalize-space(.)='File Modified in External Editor']]"
        reject = f"{question}//button[normalize-space(.)='Reject Changes']"
        d.find(question, "xpath", 20)
        d.click(reject, "xpath")
        d.click("button[aria-label^='Activity Panel']")
        d.click("//button[@role='tab'][contains(normalize-space(.), 'External Files')]", "xpath")
        item = "//li[@aria-label='slow.txt']"
        sync_now = f"{item}//button[contains(normalize-space(.), 'Sync Now')]"
        signal.signal(signal.SIGIO, signal.SIG_IGN)  # the notice that a writer waits
        held = os.open(os.path.join(self.remote, "slow.txt"), os.O_RDONLY)
        try:
            fcntl.fcntl(held, fcntl.F_SETLEASE, fcntl.F_RDLCK)
            d.click(sync_now, "xpath")
            d.find(f"{item}//button[normalize-space(.)='Syncing...']", "xpath", 10)
            with open(copy, "a") as f:
                f.write("saved again\n")
            d.find(question, "xpath", 20)
            d.click(reject, "xpath")
        finally:
            os.close(held)  # ends the lease
        d.find(f"{item}//*[contains(@class,'ext-badge')][normalize-space(.)='Modified']", "xpath", 15)
        shot(d, "44-overtaken-sync")
        d.click(sync_now, "xpath")
        d.find(f"{item}//*[contains(@class,'ext-badge')][normalize-space(.)='Synced']", "xpath", 15)
        self.assertEqual(self.remote_text("slow.txt"), "slow.txt as on the server\nsaved in place\nsaved again\n")


if __name__ == "__main__":
    harness.main(sys.modules[__name__])
