"""What lies over the page in the real window leaves the controls under it in
reach: the activity panel opens below the title bar and its window buttons,
and closes on Escape; a toast stays clear of an open dialog's buttons, and
three in a row stay clear of the title bar, the workspace's tab strip, the
footer's controls and a dialog, at a laptop's size, a narrow window and 150% zoom; an
emptied number field stays empty. Both themes, in a window of a laptop's
size, left as screenshots."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402
import flows  # noqa: E402
from harness import ENTER, ESCAPE, wait_for  # noqa: E402
from screens_test import BOXES  # noqa: E402

BINARY = None
ARTIFACTS = None

WIDTH, HEIGHT = 1280, 800

# The queries of elements whose middle another element covers.
COVERED = """
    return arguments[0].filter(q => [...document.querySelectorAll(q)].some(el => {
      const r = el.getBoundingClientRect();
      const hit = document.elementFromPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
      return !(hit && (hit === el || el.contains(hit)));
    }));
"""

WINDOW_BUTTONS = [".window-controls button[aria-label='Minimize']",
                  ".window-controls button[aria-label='Maximize'], .window-controls button[aria-label='Restore Down']",
                  ".window-controls button[aria-label='Close']"]


class OverlaysTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        flows.start(cls, BINARY, "Ada Lovelace")
        cls.d.set_window_size(WIDTH, HEIGHT)
        cls.folders = 0

    def boxes(self, query):
        return self.d.script(BOXES, query)

    def themes(self):
        """Runs the body once in each theme, light first; each round starts
        from the plain page, whatever the round before left open."""
        for theme in ("light", "dark"):
            self.close_overlays()
            if self.d.script("return document.documentElement.classList.contains('dark')") != (theme == "dark"):
                self.d.click("header.navbar button[aria-label^='Switch to']")
            wait_for(lambda: self.d.script("return document.documentElement.classList.contains('dark')") == (theme == "dark"),
                     10, f"the {theme} theme")
            yield theme

    def shot(self, name):
        flows.shot(self.d, ARTIFACTS, f"overlays-{name}")

    def raise_toast(self):
        """A real toast: a new folder's "created" notice."""
        d = self.d
        OverlaysTest.folders += 1
        mark = d.toast_mark()
        d.click("button[title='Add Folder']")
        d.type(flows.field("Folder Name"), f"Folder {OverlaysTest.folders}", "xpath")
        d.press(ENTER)
        d.wait_toast("Folder created successfully", since=mark)

    def assert_toasts_clear_of(self, where, under_dialog=True):
        """No toast covered the controls COVER_WATCH watches, all on screen,
        from its start until now; with a dialog open too, unless the
        controls are the page's behind it."""
        flows.assert_uncovered(self, flows.cover_log(self.d, shown=1), where, under_dialog=under_dialog)

    def close_overlays(self):
        """Whatever a failed step left open: the next step starts from the plain page."""
        d = self.d
        wait_for(lambda: d.press(ESCAPE) or not d.script(
            "return !!document.querySelector('[role=dialog], .ap-backdrop')"), 10, "the overlays to close")
        self.close_toasts()

    def close_toasts(self):
        """Closes every toast."""
        flows.close_toasts(self.d)

    def create_folder(self):
        """A new folder through its dialog; its "created" toast follows."""
        d = self.d
        OverlaysTest.folders += 1
        name = f"Folder {OverlaysTest.folders}"
        d.click("button[title='Add Folder']")
        d.type(flows.field("Folder Name"), name, "xpath")
        d.press(ENTER)
        d.find(flows.folder_row(name), "xpath")

    def set_layout(self, width, zoom_steps):
        """The window `width` wide at the zoom `zoom_steps` steps above 100%."""
        d = self.d
        d.set_window_size(width, HEIGHT)
        wait_for(lambda: d.script("return innerWidth") == width, 10, f"a window {width} wide")
        flows.zoom_in(d, zoom_steps)

    def test_activity_panel_leaves_the_title_bar_and_closes_on_escape(self):
        d = self.d
        for theme in self.themes():
            with self.subTest(theme=theme):
                d.click("button[aria-label^='Activity Panel']")
                d.find(".ap-panel")
                self.assertEqual(d.script(COVERED, WINDOW_BUTTONS), [])
                navbar = self.boxes("header.navbar")[0]
                panel = self.boxes(".ap-panel")[0]
                self.assertGreaterEqual(panel[1], navbar[3])
                self.shot(f"{theme}-activity-panel")
                d.press(ESCAPE)
                wait_for(lambda: not d.script("return !!document.querySelector('.ap-panel')"), 10, "the panel to close")

    def test_a_toast_stays_clear_of_the_dialog_buttons(self):
        d = self.d
        for theme in self.themes():
            with self.subTest(theme=theme, dialog="settings"):
                def over_settings():
                    self.close_overlays()
                    flows.on_toast(d, "Folder created successfully", ["button[aria-label='Settings']"])
                    self.raise_toast()
                    flows.wait_on_toast(d)
                    d.find("[role=dialog].settings-modal")
                flows.watch_toasts_over(d, [".settings-footer button.btn-secondary", ".settings-footer button.btn-primary",
                                            "button[aria-label='Close settings']", "header.navbar button"], over_settings)
                self.shot(f"{theme}-toast-over-settings")
                self.assert_toasts_clear_of(f"{theme} settings")
                d.press(ESCAPE)
                wait_for(lambda: not self.boxes(".settings-modal"), 10, "the settings to close")
            self.close_overlays()
            with self.subTest(theme=theme, dialog="folder"):
                # A name taken already: the dialog stays open with its toast.
                d.click("button[title='Add Folder']")
                d.type(flows.field("Folder Name"), f"Folder {OverlaysTest.folders}", "xpath")
                # A long message: still clear of the title bar's buttons.
                flows.watch_cover(d, ["//*[@role='dialog']//button[normalize-space(.)='Cancel']",
                                      "//*[@role='dialog']//button[normalize-space(.)='Create Folder']",
                                      "//header[contains(@class,'navbar')]//button"])
                mark = d.toast_mark()
                d.press(ENTER)
                d.wait_toast("already exists", since=mark)
                self.shot(f"{theme}-toast-over-folder-dialog")
                self.assert_toasts_clear_of(f"{theme} folder dialog")
                d.press(ESCAPE)
                wait_for(lambda: not self.boxes("[role=dialog]"), 10, "the folder dialog to close")

    def test_three_toasts_in_a_row_cover_no_control(self):
        d = self.d
        self.close_overlays()
        d.click("header.navbar button[aria-label='Local Terminal']")
        d.click_text("New Local Terminal")
        d.find("button[aria-label='Close Local Terminal 2']", timeout=30)
        controls = [".ws-tab-main", ".ws-tab-close", ".ws-bar-btn", "header.navbar button", ".ws-footer button"]
        dialog_buttons = ["button[aria-label='Close settings']", ".settings-footer button", "header.navbar button"]
        for theme in self.themes():
            for name, width, zoom_steps in (("1280", WIDTH, 0), ("900", 900, 0), ("1280-zoom-150", WIDTH, 3)):
                with self.subTest(theme=theme, layout=name):
                    # Raised at full width, then watched through the change of
                    # size and zoom and after: placed again for the new layout.
                    self.close_overlays()
                    self.set_layout(WIDTH, 0)
                    d.click("//button[normalize-space(.)='Servers']", "xpath")
                    flows.watch_cover(d, controls)
                    for _ in range(3):
                        self.create_folder()
                    self.set_layout(width, zoom_steps)
                    self.shot(f"{theme}-three-toasts-{name}")
                    self.assert_toasts_clear_of(f"{theme} {name}", under_dialog=False)

                    # The settings opened at once over three more, then the layout changed.
                    self.close_overlays()
                    self.set_layout(WIDTH, 0)
                    d.click("//button[normalize-space(.)='Servers']", "xpath")
                    flows.watch_cover(d, dialog_buttons)
                    for i in range(3):
                        if i == 2:
                            flows.on_toast(d, "Folder created successfully", ["button[aria-label='Settings']"])
                        self.create_folder()
                    flows.wait_on_toast(d)
                    d.find("[role=dialog].settings-modal")
                    self.set_layout(width, zoom_steps)
                    self.shot(f"{theme}-three-toasts-{name}-settings")
                    flows.assert_uncovered(self, flows.cover_log(d, shown=1), f"{theme} {name} settings", under_dialog=True,
                                           all_shown=True)
                    d.press(ESCAPE)
                    wait_for(lambda: not self.boxes(".settings-modal"), 10, "the settings to close")
        self.close_overlays()
        self.set_layout(WIDTH, 0)

    def test_an_emptied_number_field_stays_empty_until_save(self):
        d = self.d
        delay = flows.field("Autosave Delay (milliseconds)")
        for theme in self.themes():
            with self.subTest(theme=theme):
                d.click("button[aria-label='Settings']")
                d.click("//*[@role='tab'][normalize-space(.)='Editor']", "xpath")
                d.on_script(delay, "arguments[0].select()", using="xpath")
                d.press("\ue003")  # Backspace
                d.type(delay, "3000", "xpath")
                self.assertEqual(d.on_script(delay, "return arguments[0].value", using="xpath"), "3000")
                d.on_script(delay, "arguments[0].select()", using="xpath")
                d.press("\ue003")
                d.click("//*[@role='dialog']//button[normalize-space(.)='Save']", "xpath")
                d.wait_text("Autosave delay must be at least 500 milliseconds")
                self.assertEqual(d.on_script(delay, "return arguments[0].value", using="xpath"), "")
                self.shot(f"{theme}-settings-emptied-number")


if __name__ == "__main__":
    harness.main(sys.modules[__name__])
