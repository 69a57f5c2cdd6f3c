"""Toasts in the real window, from real actions (a new folder, a new server,
a connection refused by a closed loopback port): at 1024x700 and 1400x900,
and at 150 % zoom at 1024x700, in both themes, several show at once, the
newest at once; none moves the layout (the sidebar and the tab strip stay
where they were the whole time, watched by every change of the page); none
covers the title bar, the tab strip, the footer's controls or an open
dialog; the close button removes one; when more pile up than fit, the
oldest go. Left as screenshots."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402
import flows  # noqa: E402
from harness import ENTER, ESCAPE, free_port, wait_for  # noqa: E402
from screens_test import BOXES, overlap  # noqa: E402

BINARY = None
ARTIFACTS = None

LAYOUTS = (("1024x700", 1024, 700, 0), ("1400x900", 1400, 900, 0), ("1024x700-zoom-150", 1024, 700, 3))

FOLDER_DONE = "Folder created successfully"
SERVER_DONE = "Server created successfully"

# From now on, every change of the page that moves what is watched or changes
# the toasts on screen is logged: the tops of the sidebar and the tab strip,
# and the toasts wholly in the window, oldest first, each by the order it
# first showed in (`seq`) and its message.
WATCH = """
    const box = (q) => { const el = document.querySelector(q); return el ? el.getBoundingClientRect().top : null; };
    const log = window.__toastLog = [];
    let seen = 0, last = '';
    const record = () => {
      const toasts = [...document.querySelectorAll('.toast')].filter((el) => {
        const r = el.getBoundingClientRect();
        return r.width > 0 && r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight;
      }).map((el) => {
        if (!el.dataset.seq) el.dataset.seq = String(++seen);
        return [Number(el.dataset.seq), el.querySelector('.toast-message').textContent];
      });
      const entry = {sidebar: box('aside.sidebar'), tabs: box('.ws-tabbar'), toasts};
      const key = JSON.stringify(entry);
      if (key !== last) { last = key; log.push(entry); }
    };
    window.__toastWatch?.disconnect();
    window.__toastWatch = new MutationObserver(record);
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

# Controls a toast must leave in reach with no dialog open.
PAGE_CONTROLS = ["header.navbar", ".ws-tabbar", ".ws-footer button"]


class ToastsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        flows.start(cls, BINARY, "Ada Lovelace")
        cls.folders = cls.servers = 0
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
    def add_server(cls):
        """An FTP server on the closed port, through its form; its name."""
        cls.servers += 1
        name = f"Closed {cls.servers}"
        flows.add_ftp_server(cls.d, cls.closed_port, name)
        return name

    @classmethod
    def close_toasts(cls):
        wait_for(lambda: not cls.d.script(
            "const all = [...document.querySelectorAll('.toast-close')]; all.forEach((b) => b.click()); return all.length"),
            10, "the toasts to close")

    def boxes(self, query):
        return self.d.script(BOXES, query)

    def shot(self, name):
        flows.shot(self.d, ARTIFACTS, f"toasts-{name}")

    def shown(self):
        return self.d.script(SHOWN)

    def wait_shown(self, message):
        """Waits until a toast with `message` is on screen; the messages then on screen."""
        return wait_for(lambda: (now := self.shown()) and message in now and now, 10, f"the toast {message!r}")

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

    def assert_clear_of(self, controls, toasts=None):
        """No toast on screen covers any of `controls` (queries), all on screen."""
        toasts = toasts or self.boxes(".toast")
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
                shown = wait_for(lambda: (now := self.shown()) and "refused" in now[-1].lower() and now, 30,
                                 "the refusal")
                error = shown[-1]
                log = d.script("return window.__toastLog")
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
                if FOLDER_DONE in self.shown():
                    d.click(f"//*[contains(@class,'toast ')][.//text()[normalize-space(.)={FOLDER_DONE!r}]]"
                            "//button[@aria-label='Close notification']", "xpath")
                    wait_for(lambda: FOLDER_DONE not in self.shown(), 10, "the closed toast to go")
                    self.assertEqual(self.shown()[-1], error)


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
        for entry in d.script("return window.__toastLog"):
            seqs = [seq for seq, _ in entry["toasts"]]
            self.assertEqual(seqs, sorted(seqs))
            self.assertEqual(seqs, list(range(seqs[0], seqs[0] + len(seqs))) if seqs else [],
                             "an older toast shows while a newer one is gone")

    def test_2_the_oldest_go_first_when_more_than_fit(self):
        d = self.d
        for name in self.layouts():
            with self.subTest(layout=name):
                width, height = d.script("return [innerWidth, innerHeight]")
                d.script(WATCH)
                for _ in range(12):
                    self.refuse()
                wait_for(lambda: len(self.shown()) > 1, 10, "several toasts")
                self.assert_clear_of(PAGE_CONTROLS)
                tabs, footer = self.boxes(".ws-tabbar")[0], self.boxes(".ws-footer")[0]
                self.assert_newest_in_room((0, tabs[3], width, footer[1]))
                self.shot(f"{name}-many")

                # A dialog opened over them: they keep clear of all of it.
                d.click("button[aria-label='Settings']")
                d.find("[role=dialog].settings-modal")
                self.assert_clear_of(["[role=dialog]"])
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
                wait_for(lambda: self.boxes(".toast-error"), 10, "the error toast over the dialog")
                self.assert_clear_of(["[role=dialog]"])
                self.assert_newest_in_room((0, 0, width, height))
                self.shot(f"{name}-folder-dialog")


if __name__ == "__main__":
    harness.main(sys.modules[__name__])
