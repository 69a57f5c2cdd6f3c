"""Toasts in the real window, from real actions (a new folder, a new server,
a connection refused by a closed loopback port): at 1024x700 and 1400x900,
and at 150 % zoom at 1024x700, in both themes, several show at once, the
newest at once; none moves the layout (the sidebar and the tab strip stay
where they were the whole time, watched by every change of the page); none
covers the title bar, the tab strip, the footer's controls or an open
dialog; the close button removes one; when more pile up than fit, the
oldest go. Identical ones merge into one with a count; over the views users
work in, at 1024x700 and 150 %, they leave the named controls usable, and
they never cover the key pair just generated. Left as screenshots."""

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
from harness import ENTER, ESCAPE, free_port, wait_for  # noqa: E402
from screens_test import BOXES, overlap  # noqa: E402
from sshd import USER as SSH_USER  # noqa: E402

BINARY = None
ARTIFACTS = None

LAYOUTS = (("1024x700", 1024, 700, 0), ("1400x900", 1400, 900, 0), ("1024x700-zoom-150", 1024, 700, 3))

FOLDER_DONE = "Folder created successfully"
SERVER_DONE = "Server created successfully"

# From now on, every change of the page that moves what is watched or changes
# the toasts on screen is logged: the tops of the sidebar and the tab strip,
# whether a dialog is open, and the toasts wholly in the window, oldest first,
# each by the order it showed in (`seq`) and its message, and their boxes. A
# repeat merged into a toast shows it anew: it takes the next `seq`, and its
# former one is retired.
WATCH = """
    const box = (q) => { const el = document.querySelector(q); return el ? el.getBoundingClientRect().top : null; };
    const log = window.__toastLog = [], retired = window.__toastRetired = [];
    let seen = 0, last = '';
    const record = () => {
      const toasts = [...document.querySelectorAll('.toast')].filter((el) => {
        const r = el.getBoundingClientRect();
        return r.width > 0 && r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight;
      }).map((el) => {
        const count = el.querySelector('.toast-count')?.textContent ?? '';
        if (el.dataset.seq && el.dataset.count !== count) retired.push(Number(el.dataset.seq));
        if (!el.dataset.seq || el.dataset.count !== count) el.dataset.seq = String(++seen);
        el.dataset.count = count;
        const r = el.getBoundingClientRect();
        return [Number(el.dataset.seq), el.querySelector('.toast-message').textContent, [r.left, r.top, r.right, r.bottom]];
      });
      const entry = {sidebar: box('aside.sidebar'), tabs: box('.ws-tabbar'), dialog: !!document.querySelector('[role=dialog]'),
                     toasts: toasts.map(([seq, message]) => [seq, message]), boxes: toasts.map(([, , b]) => b)};
      const key = JSON.stringify(entry);
      if (key !== last) { last = key; log.push(entry); }
    };
    // Read once the change's other observers ran: the toasts' own one moves
    // them clear of a dialog just added, before the frame is drawn.
    let queued = false;
    const later = () => { if (!queued) { queued = true; queueMicrotask(() => { queued = false; record(); }); } };
    window.__toastWatch?.disconnect();
    window.__toastWatch = new MutationObserver(later);
    window.__toastWatch.observe(document.documentElement,
      {subtree: true, childList: true, characterData: true, attributes: true, attributeFilter: ['style', 'class']});
    record();
"""

# The toasts on screen now, as WATCH logs them.
SHOWN = """
    return [...document.querySelectorAll('.toast')].filter((el) => {
      const r = el.getBoundingClientRect();
      return r.width > 0 && r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight;
    }).map((el) => el.querySelector('.toast-message').textContent);
"""

# Closes the toast of `arguments[0]` with its button, if it is on screen; the
# messages on screen just before and just after, with no timer run between:
# another toast's end would not be told from a toast the close took along.
CLOSE = """
    const messages = () => [...document.querySelectorAll('.toast .toast-message')].map((el) => el.textContent);
    const toast = [...document.querySelectorAll('.toast')]
      .find((el) => el.querySelector('.toast-message').textContent === arguments[0]);
    if (!toast) { done(null); return; }
    const before = messages();
    toast.querySelector("button[aria-label='Close notification']").click();
    queueMicrotask(() => done([before, messages()]));
"""

# Controls a toast must leave in reach with no dialog open.
PAGE_CONTROLS = ["header.navbar", ".ws-tabbar", ".ws-footer button"]


class ToastsTest(unittest.TestCase):
    folders = servers = 0

    @classmethod
    def setUpClass(cls):
        flows.start(cls, BINARY, "Ada Lovelace")
        # Nothing listens here: opening it is refused at once.
        cls.closed_port = free_port()
        d = cls.d
        d.set_window_size(1400, 900)
        d.click("header.navbar button[aria-label='Local Terminal']")
        d.click_text("New Local Terminal")
        d.find("button[aria-label='Close Local Terminal 2']", timeout=30)
        cls.refused = cls.add_server()
        cls.close_toasts()

    # -- helpers ------------------------------------------------------------

    @classmethod
    def add_server(cls, row=True):
        """An FTP server on the closed port, through its form; its name."""
        cls.servers += 1
        name = f"Closed {cls.servers}"
        flows.add_ftp_server(cls.d, cls.closed_port, name, row=row)
        return name

    @classmethod
    def close_toasts(cls):
        flows.close_toasts(cls.d)

    def boxes(self, query):
        return self.d.script(BOXES, query)

    def shot(self, name):
        flows.shot(self.d, ARTIFACTS, f"toasts-{name}")

    def shown(self):
        return self.d.script(SHOWN)

    def log(self):
        return self.d.script("return window.__toastLog")

    def wait_logged(self, seen, what, timeout=10):
        """Waits until WATCH logs an entry that `seen(messages)`; those messages.
        Read from the log: the toast may have left again before a look."""
        return wait_for(lambda: next((m for e in self.log() if seen(m := [msg for _, msg in e["toasts"]])), None),
                        timeout, what)

    def wait_shown(self, message):
        """Waits until a toast with `message` has shown; the messages shown with it."""
        return self.wait_logged(lambda now: message in now, f"the toast {message!r}")

    def create_folder(self, name=None):
        """A new folder through its dialog (a name taken already keeps the dialog open)."""
        d = self.d
        if name is None:
            ToastsTest.folders += 1
            name = f"Folder {ToastsTest.folders}"
        d.click("button[title='Add Folder']")
        d.type(flows.field("Folder Name"), name, "xpath")
        d.press(ENTER)
        return name

    def refuse(self):
        """Connects to the server of the closed port: refused at once."""
        self.d.click(flows.server_row(self.refused), "xpath")

    def duplicate(self, name):
        """Duplicates the server or folder `name` through its menu: a toast that names it."""
        menu = f"button[aria-label='Actions for {name}']"
        # Shown on a hover or with the focus in its row, as the keyboard gives it.
        self.d.script("document.querySelector(arguments[0]).focus()", menu)
        self.d.click(menu)
        self.d.click("//*[@role='menuitem'][normalize-space(.)='Duplicate']", "xpath")

    def set_layout(self, width, height, zoom_steps):
        d = self.d
        d.set_window_size(width, height)
        wait_for(lambda: d.script("return [innerWidth, innerHeight]") == [width, height], 10, f"a window {width}x{height}")
        flows.zoom_in(d, zoom_steps)
        d.settle()

    def layouts(self):
        """Each size and zoom in each theme, from the plain page with no toast;
        the caller runs each as a subtest."""
        d = self.d
        for theme in ("light", "dark"):
            for name, width, height, zoom in LAYOUTS:
                wait_for(lambda: d.press(ESCAPE) or not self.boxes("[role=dialog]"), 10, "the dialogs to close")
                self.close_toasts()
                if d.script("return document.documentElement.classList.contains('dark')") != (theme == "dark"):
                    d.click("header.navbar button[aria-label^='Switch to']")
                self.set_layout(width, height, zoom)
                yield f"{theme}-{name}"
        self.set_layout(1400, 900, 0)

    def assert_clear_of(self, controls, dialog=False):
        """No toast logged since WATCH, with a dialog open or with none as
        `dialog` says, nor any on screen, covers any of `controls` (queries),
        all on screen."""
        toasts = [b for e in self.log() if e["dialog"] == dialog for b in e["boxes"]] + self.boxes(".toast")
        self.assertTrue(toasts, "no toast to check")
        shown = [(q, box) for q in controls for box in self.boxes(q)]
        self.assertEqual({q for q, _ in shown}, set(controls), "a control to check is not on screen")
        self.assertEqual([(q, box, t) for q, box in shown for t in toasts if overlap(box, t)], [])

    # -- tests --------------------------------------------------------------

    def assert_each_shows_at_once(self, log):
        """A toast shows in the very change of the page that adds it, beside
        all that showed before: not when an older one leaves."""
        for before, after in zip(log, log[1:]):
            old = {seq for seq, _ in before["toasts"]}
            new = {seq for seq, _ in after["toasts"]} - old
            if new:
                self.assertLessEqual(old, {seq for seq, _ in after["toasts"]},
                                     f"{after['toasts']} showed as {before['toasts']} left")

    def test_1_toasts_stack_at_once_and_never_move_the_layout(self):
        d = self.d
        for name in self.layouts():
            with self.subTest(layout=name):
                base = (self.boxes("aside.sidebar")[0][1], self.boxes(".ws-tabbar")[0][1])
                d.script(WATCH)
                self.create_folder()
                self.wait_shown(FOLDER_DONE)
                started = time.monotonic()
                self.add_server()
                self.refuse()
                acted = time.monotonic() - started
                shown = self.wait_logged(lambda now: now and "refused" in now[-1].lower(), "the refusal", 30)
                error = shown[-1]
                log = self.log()
                self.assertEqual([e for e in log if (e["sidebar"], e["tabs"]) != base], [],
                                 "the layout moved while toasts showed")
                self.assertTrue(any(len(e["toasts"]) > 1 for e in log), "never two toasts at once")
                self.assert_each_shows_at_once(log)
                if acted < 4:
                    # Both older ones are well within their time.
                    self.assertEqual(shown, [FOLDER_DONE, SERVER_DONE, error])
                self.assert_clear_of(PAGE_CONTROLS)
                self.shot(f"{name}-three")

                # Closing one leaves the others.
                closed = d.async_script(CLOSE, FOLDER_DONE)
                if closed:
                    before, after = closed
                    self.assertEqual(after, [m for m in before if m != FOLDER_DONE])


    def assert_newest_in_room(self, room):
        """Every toast is on screen within `room` (left, top, right, bottom),
        and those showing are the newest, the oldest gone first."""
        d = self.d
        # Counted and measured at one moment: refusals still arriving add toasts between two calls.
        every, toasts = d.script(f"return [document.querySelectorAll('.toast').length, (() => {{ {BOXES} }})()]",
                                 ".toast")
        self.assertEqual(len(toasts), every, "a toast off screen")
        self.assertEqual([t for t in toasts if not (t[0] >= room[0] and t[1] >= room[1] and t[2] <= room[2]
                                                    and t[3] <= room[3])], [], "a toast out of its room")
        log, retired = d.script("return [window.__toastLog, window.__toastRetired]")
        for entry in log:
            seqs = [seq for seq, _ in entry["toasts"]]
            self.assertEqual(seqs, sorted(seqs))
            self.assertEqual(set(range(seqs[0], seqs[-1] + 1)) - set(seqs) - set(retired) if seqs else set(), set(),
                             "an older toast shows while a newer one is gone")

    def test_2_the_oldest_go_first_when_more_than_fit(self):
        # Servers to duplicate: those of the first test.
        self.assertGreaterEqual(self.servers, 7)
        d = self.d
        for name in self.layouts():
            with self.subTest(layout=name):
                width, height = d.script("return [innerWidth, innerHeight]")
                d.script(WATCH)
                # Each names what it duplicated: none merges into another.
                for i in range(1, 8):
                    self.duplicate(f"Closed {i}")
                self.wait_logged(lambda now: len(now) > 1, "several toasts")
                self.assert_clear_of(PAGE_CONTROLS)
                tabs, footer = self.boxes(".ws-tabbar")[0], self.boxes(".ws-footer")[0]
                self.assert_newest_in_room((0, tabs[3], width, footer[1]))
                self.shot(f"{name}-many")

                # A dialog opened over them: they keep clear of all of it.
                d.click("button[aria-label='Settings']")
                d.find("[role=dialog].settings-modal")
                self.assert_clear_of(["[role=dialog]"], dialog=True)
                self.assert_newest_in_room((0, 0, width, height))
                self.shot(f"{name}-settings")
                d.press(ESCAPE)
                wait_for(lambda: not self.boxes("[role=dialog]"), 10, "the settings to close")

                # With a dialog open, each Enter on a name taken already raises one more.
                self.close_toasts()
                d.script(WATCH)
                taken = self.create_folder()
                d.find(flows.folder_row(taken), "xpath")
                self.create_folder(taken)
                for _ in range(7):
                    d.press(ENTER)
                d.wait_toast("already exists")
                self.assert_clear_of(["[role=dialog]"], dialog=True)
                self.assert_newest_in_room((0, 0, width, height))
                self.shot(f"{name}-folder-dialog")


# The named controls of each view of the work, which no toast may cover.
FILE_CONTROLS = [f"{flows.pane(side)}//button[starts-with(normalize-space(.),{label!r})]"
                 for side in ("Local", "Remote") for label in ("New Folder", "Delete")] + [
                 f"{flows.pane(side)}//*[@role='row']//input[@type='checkbox']" for side in ("Local", "Remote")]
TOOLS_TABS = "//*[@role='tabpanel'][not(contains(@style,'display: none'))]//button[@role='tab']"
# The key pair just generated: its texts and their buttons.
KEY_CONTROLS = [f"//section[@aria-label='Generated Keys']//button[normalize-space(.)={label!r}]"
                for label in ("Copy", "Download")] + ["//section[@aria-label='Generated Keys']//textarea"]
CONTAINER_BUTTONS = [f"//button[normalize-space(.)={label!r}]"
                     for label in ("Add Files", "Add Folder", "Proceed Encryption", "Clear")]

KEY_DONE = "SSH key pair generated successfully"
NOTHING_CHOSEN = "Please select files or folders to encrypt"


class ToastsOverTheWorkTest(unittest.TestCase):
    """Toasts from real actions over the views users work in: identical ones
    merge into one with a count, and at 1024x700 and 150 % three different
    ones leave the file panes' buttons and check boxes, a terminal's prompt
    line, the containers' and the tools' buttons and the activity panel's
    newest entries usable; nor do they cover the key pair's buttons just
    produced."""

    folders = servers = 0

    @classmethod
    def setUpClass(cls):
        flows.start_with_sshd(cls, BINARY, "Ada Lovelace")
        cls.closed_port = free_port()
        d = cls.d
        d.set_window_size(1400, 900)
        # Folders that fill both panes, so their rows reach the bottom.
        user = pwd.getpwnam(SSH_USER)
        cls.remote = tempfile.mkdtemp(prefix="toasts-e2e-", dir=user.pw_dir)
        cls.addClassCleanup(shutil.rmtree, cls.remote, ignore_errors=True)
        os.chown(cls.remote, user.pw_uid, user.pw_gid)
        for i in range(60):
            open(os.path.join(cls.remote, f"remote-{i:02d}.txt"), "w").close()
            open(os.path.join(cls.app.workdir, f"local-{i:02d}.txt"), "w").close()
        flows.add_server(d, cls.sshd, "work-box", "password")
        cls.refused = ToastsTest.add_server.__func__(cls)
        flows.open_sftp_browser(d, "work-box", cls.remote)
        d.find(flows.row("Local", "local-00.txt"), "xpath", 30)
        cls.new_tab("Terminal")
        session = wait_for(lambda: flows.visible_terminal(d), 30, "the terminal")
        flows.wait_screen(d, session, r"\$ ?$|\$ ", 30)
        # The prompt on the terminal's last line.
        flows.run_in(d, session, "seq 1 300")
        flows.wait_screen(d, session, r"300\n.*\$ ?$", 30)
        cls.new_tab("Tools")
        d.find(TOOLS_TABS, "xpath", 30)
        ToastsTest.close_toasts.__func__(cls)

    @classmethod
    def new_tab(cls, label):
        cls.d.click("//button[contains(@class,'ws-bar-btn')][contains(.,'New Tab')]", "xpath")
        cls.d.click(f"//button[@role='menuitem'][contains(.,{label!r})]", "xpath")

    add_server = classmethod(ToastsTest.add_server.__func__)
    close_toasts = classmethod(ToastsTest.close_toasts.__func__)
    create_folder = ToastsTest.create_folder
    set_layout = ToastsTest.set_layout

    def refuse(self):
        """Connects to the server of the closed port from the server list (a
        workspace opened shows the sessions instead)."""
        self.d.click_text("Servers")
        ToastsTest.refuse(self)

    def shot(self, name):
        flows.shot(self.d, ARTIFACTS, f"toasts-work-{name}")

    def watch(self, controls):
        flows.watch_cover(self.d, controls)

    def cover_log(self):
        return flows.cover_log(self.d)

    def show_tab(self, label):
        """Shows the workspace's tab whose title holds `label`, at the size where every tab is in view."""
        d = self.d
        self.set_layout(1400, 900, 0)
        d.click(f"//*[contains(@class,'ws-tabbar')]//*[@role='tab'][contains(normalize-space(.),{label!r})]", "xpath")

    def three_toasts(self):
        """A new folder, a new server and, at once on its toast, a refused
        connection: each with its toast, the last two at least at once."""
        self.create_folder()
        flows.on_toast(self.d, SERVER_DONE, [flows.server_row(self.refused)])
        self.add_server(row=False)
        flows.wait_on_toast(self.d)
        wait_for(lambda: any("refused" in m.lower() for e in self.cover_log() for m, _ in e["toasts"]), 30,
                 "the refusal")

    def assert_uncovered(self, where, log=None, shown=1):
        """In all the log, no toast covered a named control, each was on
        screen, and `shown` toasts at least showed at once over them."""
        flows.assert_uncovered(self, flows.cover_log(self.d, shown) if log is None else log, where, shown)

    def themes(self):
        for theme in flows.themes(self.d):
            self.close_toasts()
            yield theme

    # -- tests --------------------------------------------------------------

    def test_1_identical_toasts_merge_into_one_with_a_count(self):
        d = self.d
        d.click("//header//button[@title='Quorvex-Q7']", "xpath")
        d.click("//*[@role='tab'][normalize-space(.)='Encrypt']", "xpath")
        d.wait_text("Proceed Encryption")
        for theme in self.themes():
            self.watch([])
            for _ in range(8):
                d.click_text("Proceed Encryption")
            # Until the eighth shows, counted or as one more toast.
            wait_for(lambda: any([NOTHING_CHOSEN, "×8"] in e["toasts"] or len(e["toasts"]) > 1 for e in self.cover_log()),
                     30, "the eighth")
            self.shot(f"{theme}-eight-identical")
            with self.subTest(theme=theme, what="eight refusals of the form"):
                self.assertEqual(max(len(e["toasts"]) for e in self.cover_log()), 1, "more than one toast")
                self.assertIn([NOTHING_CHOSEN, "×8"], [t for e in self.cover_log() for t in e["toasts"]])

        d.click("//header//button[@title='ZazaduzI7']", "xpath")
        self.close_toasts()
        self.watch([])
        for _ in range(12):
            self.refuse()
        refusals = lambda entry: [c for m, c in entry["toasts"] if "refused" in m]  # noqa: E731
        wait_for(lambda: any("×12" in (now := refusals(e)) or len(now) > 1 for e in self.cover_log()), 30,
                 "the twelfth refusal")
        self.shot("twelve-refusals")
        self.assertEqual(max(len(refusals(e)) for e in self.cover_log()), 1, "more than one toast for twelve refusals")
        self.assertEqual([r for e in self.cover_log() if (r := refusals(e))][-1], ["×12"])

    def test_2_three_toasts_leave_the_work_usable_at_1024x700_and_150(self):
        d = self.d
        views = (
            ("files", "Files", FILE_CONTROLS),
            ("terminal", "Terminal", ["prompt"]),
            ("tools", "Tools", [TOOLS_TABS, "//button[normalize-space(.)='Add Forward']"]),
        )
        for theme in self.themes():
            for name, tab, controls in views:
                d.click("//header//button[@title='ZazaduzI7']", "xpath")
                self.show_tab(tab)
                self.set_layout(1024, 700, 3)
                self.close_toasts()
                self.watch(controls)
                self.three_toasts()
                self.shot(f"{theme}-{name}-1024x700-zoom-150")
                self.assert_uncovered(f"{theme} {name}", shown=2)

            # The activity panel, opened over three toasts: its newest entries.
            def over_activity():
                if d.script("return !!document.querySelector('.ap-panel')"):
                    flows.close_activity(d)
                self.watch([])
                flows.on_toast(d, "refused", ["button[aria-label^='Activity Panel']",
                                              "//*[@role='tab'][starts-with(normalize-space(.),'Logs')]"])
                self.three_toasts()
                flows.wait_on_toast(d)
            flows.watch_toasts_over(d, ["(//li[contains(@class,'ap-log')])[last()]",
                                        "(//li[contains(@class,'ap-log')])[last()-1]"], over_activity)
            self.shot(f"{theme}-activity-1024x700-zoom-150")
            self.assert_uncovered(f"{theme} activity panel")
            flows.close_activity(d)

            # The containers' buttons, under three toasts and the form's own.
            def over_containers():
                d.click("//header//button[@title='ZazaduzI7']", "xpath")
                self.watch([])
                mark = d.toast_mark()
                flows.on_toast(d, "refused", ["//header//button[@title='Quorvex-Q7']",
                                              "//button[normalize-space(.)='Proceed Encryption']"])
                self.three_toasts()
                flows.wait_on_toast(d)
                d.wait_toast(NOTHING_CHOSEN, since=mark)
            flows.watch_toasts_over(d, CONTAINER_BUTTONS, over_containers, shown=2)
            self.shot(f"{theme}-containers-1024x700-zoom-150")
            self.assert_uncovered(f"{theme} containers", shown=2)
            d.click("//header//button[@title='ZazaduzI7']", "xpath")
        self.set_layout(1400, 900, 0)

    def test_3_the_results_just_produced_stay_uncovered(self):
        d = self.d
        self.show_tab("Tools")
        d.click(f"{TOOLS_TABS}[normalize-space(.)='SSH Key Gen']", "xpath")
        for theme in self.themes():
            for name, width, height, zoom in (("1400x900", 1400, 900, 0), ("1920x1080", 1920, 1080, 0),
                                              ("1024x700-zoom-150", 1024, 700, 3)):
                self.set_layout(width, height, zoom)
                self.close_toasts()
                self.watch(KEY_CONTROLS)
                d.click_text("Generate SSH Key Pair")
                wait_for(lambda: any(m == KEY_DONE for e in self.cover_log() for m, _ in e["toasts"]), 30,
                         "the key pair")
                # Scrolled down to the end of the result, as the user does to take the key.
                d.on_script(".key-fingerprint", "arguments[0].scrollIntoView({block: 'end'})")
                self.shot(f"{theme}-key-pair-{name}")
                self.assert_uncovered(f"{theme} key pair {name}")
        self.set_layout(1400, 900, 0)


if __name__ == "__main__":
    harness.main(sys.modules[__name__])
