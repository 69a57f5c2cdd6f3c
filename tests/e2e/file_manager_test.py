"""The file manager in the real window against a real sshd and a real FTP
server: browse both panes, move files both ways with buttons and by dragging,
follow the progress in the activity panel, rename and delete, a binary file
through FTP byte for byte, a folder of ten thousand entries, a lost
connection under an open tab, reconnected, a server that serves SFTP
alone, whose shell ends at once, and servers where SFTP cannot start, whose
error the pane shows."""

import hashlib
import os
import pwd
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402
import flows  # noqa: E402
from flows import first_run  # noqa: E402
from ftpd import FtpServer  # noqa: E402
from harness import ENTER, start_app, wait_for  # noqa: E402
from sizes_test import FOLDER_NAMED, LISTED, header_faults  # noqa: E402
from sshd import USER as SSH_USER, SshServer  # noqa: E402

BINARY = None
ARTIFACTS = None
ALL_BYTES = bytes(range(256)) * 64 + b"\r\n\x00\xff"


def shot(driver, name):
    flows.shot(driver, ARTIFACTS, name)

# In a page script: the pane of that side ("Remote" or "Local") on screen; the
# hidden tabs of other workspaces keep theirs in the page.
SHOWN_PANE = """
    const pane = (side) => [...document.querySelectorAll(`section[aria-label='${side} files']`)]
      .find((e) => e.offsetParent !== null);
"""


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def pane(side):
    return f"//section[@aria-label='{side} files']"


def row(side, name):
    return f"{pane(side)}//div[@role='row'][.//span[contains(@class,'fm-name')][normalize-space(.)={name!r}]]"


def pane_button(side, label):
    return f"{pane(side)}//button[normalize-space(.)={label!r} or @aria-label={label!r}]"


class FileManagerTest(unittest.TestCase):
    """The tests run in order on one profile and build on each other."""

    @classmethod
    def setUpClass(cls):
        cls.sshd = SshServer()
        cls.addClassCleanup(cls.sshd.close)
        cls.ftpd = FtpServer()
        cls.addClassCleanup(cls.ftpd.close)
        # SFTP alone, the pty allowed: a shell is granted and ends at once.
        cls.sftp_only = SshServer("ForceCommand internal-sftp\n")
        cls.addClassCleanup(cls.sftp_only.close)
        # SFTP cannot start: a forced command ends every channel at once (the
        # shell's too), or the one session allowed is the shell's.
        cls.no_sftp = SshServer("ForceCommand /bin/true\n")
        cls.addClassCleanup(cls.no_sftp.close)
        cls.one_session = SshServer("MaxSessions 1\n")
        cls.addClassCleanup(cls.one_session.close)
        user = pwd.getpwnam(SSH_USER)
        cls.remote = tempfile.mkdtemp(prefix="fm-e2e-", dir=user.pw_dir)
        cls.addClassCleanup(shutil.rmtree, cls.remote, ignore_errors=True)
        cls.uid, cls.gid = user.pw_uid, user.pw_gid
        cls.write_remote("hello.txt", b"hello from the server\n")
        cls.write_remote("big.bin", os.urandom(96 * 1024 * 1024))
        many = os.path.join(cls.remote, "many")
        os.mkdir(many)
        for i in range(10000):
            open(os.path.join(many, f"entry-{i:05d}.txt"), "w").close()
        for dirpath, dirnames, filenames in os.walk(cls.remote):
            for name in dirnames + filenames + ["."]:
                os.chown(os.path.join(dirpath, name), cls.uid, cls.gid)
        cls.app = start_app(cls, BINARY)
        cls.d = cls.app.driver
        cls.d.start()
        first_run(cls.d, "Ada Lovelace")
        # The app's HOME: the local pane starts here.
        cls.home = cls.app.workdir
        with open(os.path.join(cls.home, "up.txt"), "w") as f:
            f.write("from the desk\n")
        with open(os.path.join(cls.home, "blob.bin"), "wb") as f:
            f.write(ALL_BYTES)

    @classmethod
    def write_remote(cls, name, data):
        with open(os.path.join(cls.remote, name), "wb") as f:
            f.write(data)

    # -- helpers ----------------------------------------------------------

    def go_to(self, side, path):
        d = self.d
        d.click(pane_button(side, "Edit path manually"), "xpath")
        self.replace_text(f"{pane(side)}//input[@aria-label='Path']", path)
        d.press(ENTER)
        d.find(f"{pane(side)}//span[contains(@class,'fm-pane-path')][normalize-space(.)={path!r}]", "xpath")

    def select_only(self, side, name):
        self.d.click(row(side, name), "xpath")
        self.d.find(f"{pane(side)}//span[normalize-space(.)='(1 selected)']", "xpath")

    def drag(self, side, name, to_side):
        # HTML5 drag and drop, dispatched as the browser would.
        self.d.on_script([row(side, name), pane(to_side)], """
            const [source, target] = arguments;
            const dt = new DataTransfer();
            const fire = (el, type) => el.dispatchEvent(new DragEvent(type, {bubbles: true, cancelable: true, dataTransfer: dt}));
            fire(source, 'dragstart'); fire(target, 'dragenter'); fire(target, 'dragover');
            fire(target, 'drop'); fire(source, 'dragend');
        """, using="xpath")

    def open_activity(self):
        d = self.d
        if not d.script("return !!document.querySelector('.ap-panel')"):
            d.click("button[aria-label^='Activity Panel']")
        d.find(".ap-panel")

    def close_activity(self):
        self.d.click("button[aria-label='Close panel']")
        wait_for(lambda: not self.d.script("return !!document.querySelector('.ap-panel')"), 10, "the panel to close")

    def replace_text(self, selector, text):
        """Types `text` over the whole content of the field."""
        d = self.d
        d.on_script(selector, "arguments[0].select()", using="xpath")
        d.type(selector, text, "xpath")

    def prompt(self, text):
        self.replace_text("//div[@role='dialog']//input", text)
        self.d.press(ENTER)

    # -- the road ---------------------------------------------------------

    def test_1_browse_both_panes(self):
        d = self.d
        flows.add_server(d, self.sshd, "files-box", "password")
        d.click(flows.server_row("files-box"), "xpath")
        d.wait_text("Choose what you'd like to open")
        d.click_text("SFTP Browser")
        d.find(pane("Remote"), "xpath", 20)
        d.find(f"{pane('Remote')}//span[contains(@class,'fm-pane-path')][normalize-space(.)='/home/{SSH_USER}']",
               "xpath", 20)
        d.find(row("Local", "up.txt"), "xpath", 20)
        self.go_to("Remote", self.remote)
        d.find(row("Remote", "hello.txt"), "xpath")
        d.find(row("Remote", "many"), "xpath")
        shot(d, "30-file-manager")

    def test_1b_a_small_window_names_each_panes_folder(self):
        """Both panes at the end of deep paths whose folder has a long name: in
        the smallest window at the largest zoom, and on a laptop's screen, the
        current folder's name shows whole in the path bar or in the header."""
        d = self.d
        local = os.path.join(self.home, "customer-projects", "quarterly-reports", LISTED)
        remote = os.path.join(self.remote, "projects", "alpha", "src", LISTED)
        os.makedirs(local)
        os.makedirs(remote)
        for dirpath, _, _ in os.walk(os.path.join(self.remote, "projects")):
            os.chown(dirpath, self.uid, self.gid)
        self.go_to("Local", local)
        self.go_to("Remote", remote)
        size = d.script("return [innerWidth, innerHeight]")
        try:
            for width, height in ((1024, 700), (1366, 768)):
                d.set_window_size(width, height)
                wait_for(lambda: d.script("return [innerWidth, innerHeight]") == [width, height], 15,
                         f"a window of {width}x{height}")
                flows.set_zoom(d, 150)
                for theme in flows.themes(d):
                    with self.subTest(size=f"{width}x{height}", theme=theme):
                        d.settle()
                        faults = []
                        for side, shown in d.script(FOLDER_NAMED).items():
                            faults += header_faults(side, shown["header"], LISTED)
                            if not shown["crumb"]["whole"] and not shown["header"].get("whole"):
                                faults.append(f"{side}: {LISTED!r} shows nowhere whole: {shown}")
                        shot(d, f"31-folder-named-{width}-150-{theme}")
                        self.assertEqual(faults, [])
        finally:
            d.press(harness.CTRL, "0")
            d.set_window_size(*size)
            if d.script("return document.documentElement.classList.contains('dark')"):
                d.click("header.navbar button[aria-label='Switch to light theme']")
            self.go_to("Local", self.home)
            self.go_to("Remote", self.remote)

    def test_2_download_and_upload_with_progress(self):
        d = self.d
        self.open_activity()
        # Every value the progress bar shows, recorded in the page as it changes.
        d.script("""
            window.__progress = [];
            window.__progressTimer = setInterval(() => {
              for (const bar of document.querySelectorAll('.ap-bar')) window.__progress.push(Number(bar.getAttribute('aria-valuenow')));
            }, 10);
        """)
        self.close_activity()
        self.select_only("Remote", "big.bin")
        d.click_text("Download 1 file(s)")
        self.open_activity()
        d.find("//li[@aria-label='big.bin']//*[normalize-space(.)='Transfer complete']", "xpath", 60)
        seen = d.script("clearInterval(window.__progressTimer); return window.__progress")
        self.assertTrue(any(0 < p < 100 for p in seen), f"no progress shown between 0 and 100: {seen[:20]}")
        shot(d, "31-activity-transfers")
        self.close_activity()
        local = os.path.join(self.home, "big.bin")
        self.assertEqual(digest(local), digest(os.path.join(self.remote, "big.bin")))
        d.find(row("Local", "big.bin"), "xpath")

        self.select_only("Local", "up.txt")
        d.click_text("Upload 1 file(s)")
        d.find(row("Remote", "up.txt"), "xpath", 20)
        wait_for(lambda: os.path.exists(os.path.join(self.remote, "up.txt")), 15, "the upload")
        with open(os.path.join(self.remote, "up.txt")) as f:
            self.assertEqual(f.read(), "from the desk\n")

    def test_3_drag_between_panes(self):
        d = self.d
        self.drag("Remote", "hello.txt", "Local")
        wait_for(lambda: os.path.exists(os.path.join(self.home, "hello.txt")), 15, "the dragged download")
        d.find(row("Local", "hello.txt"), "xpath", 15)
        self.drag("Local", "blob.bin", "Remote")
        d.find(row("Remote", "blob.bin"), "xpath", 15)
        with open(os.path.join(self.remote, "blob.bin"), "rb") as f:
            self.assertEqual(f.read(), ALL_BYTES)

    def test_4_rename_and_delete(self):
        d = self.d
        self.select_only("Remote", "hello.txt")
        d.click(pane_button("Remote", "Edit options"), "xpath")
        d.click("//button[@role='menuitem'][normalize-space(.)='Rename File']", "xpath")
        d.wait_text("Enter new name:")
        shot(d, "32-rename")
        self.prompt("greeting.txt")
        d.find(row("Remote", "greeting.txt"), "xpath", 15)
        self.assertTrue(os.path.exists(os.path.join(self.remote, "greeting.txt")))
        self.assertFalse(os.path.exists(os.path.join(self.remote, "hello.txt")))

        self.select_only("Remote", "greeting.txt")
        d.click_text("Delete 1 file(s)")
        d.wait_text("Are you sure you want to delete this file? This action cannot be undone.")
        shot(d, "33-delete")
        d.click_text("Delete File")
        wait_for(lambda: not os.path.exists(os.path.join(self.remote, "greeting.txt")), 15, "the delete")
        wait_for(lambda: not d.script(
            "return [...document.querySelectorAll('.fm-name')].some(e => e.textContent === 'greeting.txt')"),
            15, "the row to go")

        d.click(pane_button("Local", "New Folder"), "xpath")
        d.wait_text("Enter folder name for local directory:")
        self.prompt("made-here")
        wait_for(lambda: os.path.isdir(os.path.join(self.home, "made-here")), 15, "the new local folder")

    def test_5_ten_thousand_entries(self):
        d = self.d
        # Longest gap between two frames while the folder lists and scrolls.
        d.script("""
            window.__gap = 0;
            let last = performance.now();
            const tick = (t) => { window.__gap = Math.max(window.__gap, t - last); last = t; window.__raf = requestAnimationFrame(tick); };
            window.__raf = requestAnimationFrame(tick);
        """)
        d.click(f"{row('Remote', 'many')}", "xpath")
        d.on_script(row("Remote", "many"), "arguments[0].dispatchEvent(new MouseEvent('dblclick', {bubbles: true}))",
                    using="xpath")
        d.find(row("Remote", "entry-00000.txt"), "xpath", 30)
        grid = f"{pane('Remote')}//div[@role='grid']"
        self.assertEqual(d.script(f"return document.evaluate({grid!r}, document, null, 9).singleNodeValue"
                                  ".getAttribute('aria-rowcount')"), "10000")
        for top in (60000, 150000, 10 ** 9):
            d.script(f"const g = document.evaluate({grid!r}, document, null, 9).singleNodeValue;"
                     f"g.scrollTop = {top}; g.dispatchEvent(new Event('scroll'));")
        d.find(row("Remote", "entry-09999.txt"), "xpath", 10)
        rows = d.script(f"return document.evaluate({grid!r}, document, null, 9).singleNodeValue"
                        ".querySelectorAll('[role=row]').length")
        self.assertLess(rows, 200, "only the rows in view are in the page")
        gap = d.script("cancelAnimationFrame(window.__raf); return window.__gap")
        print(f"\nlongest frame gap while listing 10,000 entries: {gap:.0f} ms", file=sys.stderr)
        shot(d, "34-ten-thousand")

    def test_5b_reconnect_after_the_connection_is_lost(self):
        d = self.d
        self.write_remote("before-loss.txt", b"listed first\n")
        os.chown(os.path.join(self.remote, "before-loss.txt"), self.uid, self.gid)
        self.go_to("Remote", self.remote)
        d.find(row("Remote", "before-loss.txt"), "xpath", 20)

        # The tab never types into a shell: the end of its connection alone
        # must reach it.
        self.assertGreater(self.sshd.drop_connections(), 0)
        d.find("//div[@role='alertdialog'][@aria-label='Connection Lost']", "xpath", 20)
        # Only the remote side went with the connection: the local pane stays
        # in reach beside the overlay (a covered control refuses the click).
        with open(os.path.join(self.home, "while-lost.txt"), "w") as f:
            f.write("still here\n")
        self.go_to("Local", self.home)
        d.click(pane_button("Local", "Refresh"), "xpath")
        self.select_only("Local", "while-lost.txt")
        shot(d, "37-connection-lost")
        d.click("header.navbar button[aria-label='Switch to dark theme']")
        shot(d, "37-connection-lost-dark")
        d.click("header.navbar button[aria-label='Switch to light theme']")

        d.click_text("Reconnect")
        wait_for(lambda: not d.script(
            "return [...document.querySelectorAll('.lost-overlay')].some((e) => e.offsetParent !== null)"),
            30, "the reconnect")
        self.write_remote("after-reconnect.txt", b"listed again\n")
        os.chown(os.path.join(self.remote, "after-reconnect.txt"), self.uid, self.gid)
        d.click(pane_button("Remote", "Refresh"), "xpath")
        d.find(row("Remote", "after-reconnect.txt"), "xpath", 20)
        d.find(row("Remote", "before-loss.txt"), "xpath")
        shot(d, "38-reconnected")

    def test_6_binary_file_through_ftp(self):
        d = self.d
        with open(os.path.join(self.ftpd.root, "remote-blob.bin"), "wb") as f:
            f.write(ALL_BYTES[::-1])
        flows.open_ftp_browser(d, self.ftpd, "ftp-box")
        d.find(row("Remote", "remote-blob.bin"), "xpath", 20)
        shot(d, "35-ftp")

        self.select_only("Remote", "remote-blob.bin")
        d.click_text("Download 1 file(s)")
        local = os.path.join(self.home, "remote-blob.bin")
        wait_for(lambda: os.path.exists(local) and os.path.getsize(local) == len(ALL_BYTES), 20, "the FTP download")
        with open(local, "rb") as f:
            self.assertEqual(f.read(), ALL_BYTES[::-1])

        self.select_only("Local", "blob.bin")
        d.click_text("Upload 1 file(s)")
        uploaded = os.path.join(self.ftpd.root, "blob.bin")
        wait_for(lambda: os.path.exists(uploaded) and os.path.getsize(uploaded) == len(ALL_BYTES), 20, "the FTP upload")
        with open(uploaded, "rb") as f:
            self.assertEqual(f.read(), ALL_BYTES)
        d.find(row("Remote", "blob.bin"), "xpath", 15)
        self.open_activity()
        d.click("//button[@role='tab'][starts-with(normalize-space(.),'Logs')]", "xpath")
        d.wait_text("Downloaded remote-blob.bin")
        shot(d, "36-activity-logs")
        self.close_activity()

    def test_7_a_server_that_serves_sftp_alone(self):
        d = self.d
        d.click_text("Servers")
        flows.add_server(d, self.sftp_only, "sftp-only-box", "password")
        d.click(flows.server_row("sftp-only-box"), "xpath")
        d.wait_text("Choose what you'd like to open")
        d.click_text("SFTP Browser")
        home = f"{pane('Remote')}//span[contains(@class,'fm-pane-path')][normalize-space(.)='/home/{SSH_USER}']"
        d.find(home, "xpath", 20)
        lost = "return [...document.querySelectorAll('.lost-overlay')].some((e) => e.offsetParent !== null)"
        # Its shell ended long before now; the browser must stay in use.
        until = time.monotonic() + 5
        while time.monotonic() < until:
            self.assertFalse(d.script(lost), "the browser was marked lost while its connection lives")
            time.sleep(0.1)
        d.click(pane_button("Remote", "Refresh"), "xpath")
        d.find(home, "xpath")
        self.assertFalse(d.script(lost))
        shot(d, "39-sftp-only-browser")

        # Its terminal shows the server's words, then the end.
        d.click("//button[contains(@class,'ws-bar-btn')][contains(.,'New Tab')]", "xpath")
        d.click("//*[@role='menuitem'][starts-with(normalize-space(.),'Terminal')]", "xpath")
        session = flows.visible_terminal(d)
        flows.wait_screen(d, session, r"This service allows sftp connections only\.[\s\S]*\[DISCONNECTED\]")
        shot(d, "40-sftp-only-terminal")

        # The connection itself going shows at the browser's next call.
        d.click("//*[@role='tab'][.//text()[normalize-space(.)='Files']]", "xpath")
        d.find(home, "xpath")
        self.assertGreater(self.sftp_only.drop_connections(), 0)
        d.click(pane_button("Remote", "Refresh"), "xpath")
        d.find("//div[@role='alertdialog'][@aria-label='Connection Lost']", "xpath", 20)

    def test_8_a_listing_that_fails_shows_its_error_not_an_empty_folder(self):
        d = self.d
        lost = "return [...document.querySelectorAll('.lost-overlay')].some((e) => e.offsetParent !== null)"
        error = f"{pane('Remote')}//div[@role='alert']"
        for name, server, terminal_first in (("no-sftp-box", self.no_sftp, False),
                                             ("one-session-box", self.one_session, True)):
            with self.subTest(name):
                d.click_text("Servers")
                flows.add_server(d, server, name, "password")
                d.click(flows.server_row(name), "xpath")
                d.wait_text("Choose what you'd like to open")
                if terminal_first:
                    d.click_text("Terminal")
                    flows.wait_screen(d, flows.visible_terminal(d), r"\$ ?$|\$ ", 15)
                    d.click("//button[contains(@class,'ws-bar-btn')][contains(.,'New Tab')]", "xpath")
                    d.click("//*[@role='menuitem'][starts-with(normalize-space(.),'SFTP Browser')]", "xpath")
                else:
                    d.click_text("SFTP Browser")
                # Every start folder is tried and fails: generous for a server that is slow to refuse.
                shown = d.find(error, "xpath", 120)
                # Whatever the server's refusal, its words are shown.
                self.assertTrue(d.script("return arguments[0].querySelector('.fm-error-text').textContent.trim()",
                                         d.element(shown)))
                self.assertNotIn("No files or folders", self.pane_text("Remote"))
                # The connection lives (the forced command's shell has ended already): no overlay.
                until = time.monotonic() + 3
                while time.monotonic() < until:
                    self.assertFalse(d.script(lost), "the browser was marked lost while its connection lives")
                    time.sleep(0.1)
                if terminal_first:
                    d.set_window_size(1024, 700)
                    shot(d, f"41-{name}-1024")
                    d.click("header.navbar button[aria-label='Switch to dark theme']")
                    shot(d, f"41-{name}-1024-dark")
                    d.click("header.navbar button[aria-label='Switch to light theme']")
                else:
                    shot(d, f"41-{name}")

                # Retry lists the folder again: the pane loads, then shows the failure once more.
                d.script(SHOWN_PANE + """
                    const body = pane(arguments[0]).querySelector('.fm-body');
                    window.__fmShown = [];
                    window.__fmWatch?.disconnect();
                    window.__fmWatch = new MutationObserver(() => window.__fmShown.push(
                      body.querySelector('[role=alert]') ? 'error' : body.textContent.trim()));
                    window.__fmWatch.observe(body, {childList: true, subtree: true, characterData: true});
                """, "Remote")
                d.click(f"{error}//button[normalize-space(.)='Retry']", "xpath")
                wait_for(lambda: (seen := d.script("return window.__fmShown")) and "Loading files..." in seen
                         and seen[-1] == "error", 120, "the listing tried again")
                self.assertNotIn("No files or folders", d.script("return window.__fmShown"))

    def pane_text(self, side):
        return self.d.script(SHOWN_PANE + "return pane(arguments[0]).textContent", side)


if __name__ == "__main__":
    harness.main(sys.modules[__name__])
