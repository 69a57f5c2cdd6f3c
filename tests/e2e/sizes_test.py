"""The real window at other sizes and zooms, in both themes, left as
screenshots: at 900, 1280 and 1600 px the file manager's path bar shows the
folder the user is in, and the names in its list get the room the other
columns leave; from 80 % to 150 % every control stays whole: the sidebar's
search hint, the tabs' close marks, each icon and each button's text."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402
import flows  # noqa: E402
from ftpd import FtpServer  # noqa: E402
from harness import CTRL, ESCAPE, wait_for  # noqa: E402

BINARY = None
ARTIFACTS = None

# Four folders below the app's home, itself a folder of the temporary directory.
TREE = ["customer-projects", "quarterly-reports", "budget-forecast", "reviewed-drafts"]
LONG_NAME = "Downloads-and-more"
ZOOMS = (80, 90, 110, 125, 150)

# Where the local pane's path bar shows its crumbs, and the name cells of its rows.
PATH_BAR = """
    const pane = document.querySelector("section[aria-label='Local files']");
    const box = (el) => { const r = el.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; };
    const bar = pane.querySelector('.fm-pathbar');
    // What of the bar shows around a crumb: the bar's box cut by every box that clips the crumb.
    const shown = (crumb) => {
      let s = box(bar);
      for (let el = crumb.parentElement; el !== bar; el = el.parentElement) {
        if (getComputedStyle(el).overflowX === 'visible') continue;
        const r = box(el);
        s = [Math.max(s[0], r[0]), Math.max(s[1], r[1]), Math.min(s[2], r[2]), Math.min(s[3], r[3])];
      }
      return s;
    };
    const hit = (el) => { const r = el.getBoundingClientRect();
      return el.contains(document.elementFromPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2)); };
    return {
      crumbs: [...bar.querySelectorAll('button.fm-crumb')].map((c) => ({
        text: c.textContent, box: box(c), shown: shown(c), onTop: hit(c), cut: c.scrollWidth > c.clientWidth + 1})),
      names: Object.fromEntries([...pane.querySelectorAll('.fm-name')].map(
        (n) => [n.textContent, {scroll: n.scrollWidth, client: n.clientWidth}])),
      cutCells: [...pane.querySelectorAll('.fm-size, .fm-date')].filter((c) => c.scrollWidth > c.clientWidth)
        .map((c) => c.textContent),
    };
"""

# The controls on screen that are not whole: a button's text running past it,
# a control cut by a box around it that cannot be scrolled, an icon drawn
# smaller than its size, a field's hint longer than its room, and a tab's
# close mark too small to hit or covered.
NOT_WHOLE = """
    const seen = (el) => { const r = el.getBoundingClientRect();
      return r.width > 0 && r.height > 0 && r.right > 0 && r.bottom > 0 && r.left < innerWidth && r.top < innerHeight; };
    const label = (el) => (el.getAttribute('aria-label') || el.getAttribute('placeholder') ||
                           el.textContent || el.getAttribute('class') || el.tagName).trim().slice(0, 60);
    const faults = [];
    // A box that cuts what sticks out of it and cannot be scrolled to show it.
    const cutter = (el) => {
      for (let a = el.parentElement; a; a = a.parentElement) {
        const cs = getComputedStyle(a);
        if (['hidden', 'clip'].includes(cs.overflowX) || ['hidden', 'clip'].includes(cs.overflowY)) return a;
        if (cs.overflowX !== 'visible' || cs.overflowY !== 'visible') return null;
      }
      return null;
    };
    for (const b of document.querySelectorAll('button, [role=tab], [role=menuitem], input, select')) {
      if (!seen(b)) continue;
      if (b.matches('button, [role=tab], [role=menuitem]') &&
          (b.scrollWidth > b.clientWidth + 1 || b.scrollHeight > b.clientHeight + 1))
        faults.push(`text past its button: ${label(b)} (${b.scrollWidth}x${b.scrollHeight} in ${b.clientWidth}x${b.clientHeight})`);
      const box = cutter(b);
      if (box) {
        const r = b.getBoundingClientRect(), c = box.getBoundingClientRect();
        if (r.left < c.left - 1 || r.right > c.right + 1 || r.top < c.top - 1 || r.bottom > c.bottom + 1)
          faults.push(`cut by its box: ${label(b)}`);
      }
    }
    for (const icon of document.querySelectorAll('svg.lucide')) {
      const size = Number(icon.getAttribute('width'));
      const r = icon.getBoundingClientRect();
      if (seen(icon.parentElement) && size && (r.width < size - 0.5 || r.height < size - 0.5))
        faults.push(`icon drawn ${r.width.toFixed(1)}x${r.height.toFixed(1)} of ${size}: ${label(icon.parentElement)}`);
    }
    // A hint is drawn where typed text goes: put it there for a moment and see whether it runs past.
    // Nothing is told of it, so the page's own state never sees the text.
    const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
    for (const input of document.querySelectorAll('input[placeholder]')) {
      if (!seen(input) || input.value) continue;
      setValue.call(input, input.placeholder);
      const [needs, room] = [input.scrollWidth, input.clientWidth];
      setValue.call(input, '');
      if (needs > room) faults.push(`hint cut: ${input.placeholder} (${needs} in ${room})`);
    }
    for (const close of document.querySelectorAll('.ws-tab-close')) {
      if (!seen(close)) continue;
      const r = close.getBoundingClientRect();
      // Under an open dialog nothing of the page is reached.
      const reached = !!document.querySelector('[role=dialog]') ||
        close.contains(document.elementFromPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
      if (r.width < 12 || r.height < 12 || !reached)
        faults.push(`close mark ${r.width.toFixed(1)}x${r.height.toFixed(1)}, reached: ${reached}: ${label(close)}`);
    }
    return faults;
"""


class SizesTest(unittest.TestCase):
    """One profile with an FTP server's file manager open; its local pane
    shows a folder four levels below the app's home."""

    @classmethod
    def setUpClass(cls):
        cls.ftpd = FtpServer()
        cls.addClassCleanup(cls.ftpd.close)
        flows.start(cls, BINARY, "Ada Lovelace")
        cls.resize(1600, 1000)
        cls.deep = os.path.join(cls.app.workdir, *TREE)
        os.makedirs(os.path.join(cls.deep, LONG_NAME))
        with open(os.path.join(cls.deep, "summary.txt"), "wb") as f:
            f.write(b"x" * 123_456)
        flows.open_ftp_browser(cls.d, cls.ftpd, "files-box")

    @classmethod
    def resize(cls, width, height):
        cls.d.set_window_size(width, height)
        wait_for(lambda: cls.d.script("return [innerWidth, innerHeight]") == [width, height], 15,
                 f"a window of {width}x{height}")

    def themes(self):
        """Runs the body once in each theme, light first."""
        d = self.d
        for theme in ("light", "dark"):
            if d.script("return document.documentElement.classList.contains('dark')") != (theme == "dark"):
                d.click("header.navbar button[aria-label^='Switch to']")
            wait_for(lambda: d.script("return document.documentElement.classList.contains('dark')") == (theme == "dark"),
                     10, f"the {theme} theme")
            yield theme

    def shot(self, name):
        flows.shot(self.d, ARTIFACTS, f"sizes-{name}")

    def go_to_local(self, path, shows):
        """Types `path` into the local pane's path bar and waits for its listing, which shows `shows`."""
        flows.go_to(self.d, "Local", path)
        self.d.find(f"{flows.pane('Local')}//div[@role='row'][.//span[contains(@class,'fm-name')]"
                    f"[normalize-space(.)={shows!r}]]", "xpath", 20)

    def assert_path_bar_shows(self, folder, room=None):
        """The crumb of `folder` and the root lie whole in the part of the
        bar that shows, on top, their names uncut. With `room` "names" the
        list's long name is uncut too, with "all" also its sizes and dates."""
        bar = self.d.script(PATH_BAR)
        root, current = bar["crumbs"][0], bar["crumbs"][-1]
        self.assertEqual((root["text"], current["text"]), ("/", folder))
        faults = []
        for crumb in (current, root):
            left, _, right, _ = crumb["box"]
            shown = crumb["shown"]
            if left < shown[0] - 1 or right > shown[2] + 1:
                faults.append(f"{crumb['text']!r} at {crumb['box']} outside the shown part {shown}")
            if not crumb["onTop"]:
                faults.append(f"{crumb['text']!r} is covered")
            if crumb["cut"]:
                faults.append(f"{crumb['text']!r} is cut")
        name = bar["names"][LONG_NAME]
        if room and name["scroll"] > name["client"]:
            faults.append(f"{LONG_NAME} is cut: {name}")
        if room == "all" and bar["cutCells"]:
            faults.append(f"sizes or dates cut: {bar['cutCells']}")
        self.assertEqual(faults, [])

    def test_1_the_path_bar_shows_the_current_folder_at_each_width(self):
        d = self.d
        self.go_to_local(self.deep, LONG_NAME)
        for width in (1600, 1280, 900):
            # Narrowed under an open pane, as a user drags the window smaller. At 900 px
            # the sidebar folds and each pane gets some 400 px: the date gives way to the names.
            self.resize(width, 900)
            for theme in self.themes():
                with self.subTest(width=width, theme=theme, after="resize"):
                    d.settle()
                    self.assert_path_bar_shows(TREE[-1], "all" if width > 900 else "names")
                    self.shot(f"{width}-{theme}-path-bar")
            # And a folder opened at this width.
            with self.subTest(width=width, after="navigate"):
                self.go_to_local(os.path.dirname(self.deep), TREE[-1])
                self.go_to_local(self.deep, LONG_NAME)
                d.settle()
                self.assert_path_bar_shows(TREE[-1], "all" if width > 900 else "names")
        self.resize(1600, 1000)

    def set_zoom(self, percent):
        d = self.d
        d.press(CTRL, "0")
        steps = {80: "--", 90: "-", 110: "=", 125: "==", 150: "==="}[percent]
        for key in steps:
            d.press(CTRL, key)
        wait_for(lambda: d.script("return document.querySelector('.zoom-indicator').textContent") == f"{percent}%",
                 10, f"the zoom of {percent}%")
        d.settle()

    def test_2_every_control_stays_whole_from_80_to_150_percent(self):
        d = self.d
        self.resize(1280, 800)
        self.go_to_local(self.deep, LONG_NAME)
        d.click_text("Servers")
        d.find("input[placeholder='Search servers... (⌘K)']")
        try:
            for percent in ZOOMS:
                for theme in self.themes():
                    self.set_zoom(percent)
                    with self.subTest(zoom=percent, theme=theme, screen="main"):
                        self.assertEqual(d.script(NOT_WHOLE), [])
                        self.assert_path_bar_shows(TREE[-1])
                        self.shot(f"zoom-{percent}-{theme}-main")
                    d.click("button[aria-label=Settings]")
                    d.find("[role=dialog].settings-modal")
                    for page in ("Appearance", "Editor", "External Editor", "Security", "Backup & Restore"):
                        tab = f"//*[@role='tab'][normalize-space(.)={page!r}]"
                        d.click(tab, "xpath")
                        d.find(f"{tab}[@aria-selected='true']", "xpath")
                        with self.subTest(zoom=percent, theme=theme, screen=page):
                            self.assertEqual(d.script(NOT_WHOLE), [])
                            if page == "Appearance":
                                self.shot(f"zoom-{percent}-{theme}-settings")
                    d.press(ESCAPE)
                    wait_for(lambda: not d.script("return !!document.querySelector('.settings-modal')"), 10,
                             "the settings to close")
        finally:
            d.press(CTRL, "0")
            self.resize(1600, 1000)


if __name__ == "__main__":
    harness.main(sys.modules[__name__])
