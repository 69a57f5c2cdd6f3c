"""The title bar and the workspace tab strip in the real window. The bar
stays whole from 1024x700 to 1920x1080 at 80-150 % zoom in both themes: the
window buttons wholly inside the window and on top, no control outside it or
under another, the profile's name on one line (cut short with the full name
in its tooltip when room runs out). With a dozen local terminal tabs a real
click at each tab's centre and near its bottom edge selects it; with more tabs
than room the strip says so on the side they are hidden, its arrows reach each
of them, and the active tab stays wholly in view, clear of the buttons beside it."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402,F401
import flows  # noqa: E402
from harness import CTRL, wait_for  # noqa: E402

BINARY = None
ARTIFACTS = None

TABS = 12
# Long enough to run out of room in a narrow, zoomed bar.
PROFILE = "Augusta Ada King, Countess of Lovelace"
ZOOMS = (80, 100, 125, 150)

SHOWN_STRIP = "section.ws-view:not([style*='none'])"

# What of the title bar and the shown tab strip is not whole: a control
# outside the window, one whose middle or corners another element covers, and
# the profile name on more than one line or cut without its full text at hand.
# The tabs themselves are left to the strip's own checks: one scrolled away is
# not a fault as long as the strip reaches it.
CHROME = """
    const faults = [];
    const label = (el) => (el.getAttribute('aria-label') || el.textContent || el.className).trim().slice(0, 40);
    const onTop = (el) => {
      const r = el.getBoundingClientRect(), i = 2;
      return [[(r.left + r.right) / 2, (r.top + r.bottom) / 2], [r.left + i, r.top + i], [r.right - i, r.top + i],
              [r.left + i, r.bottom - i], [r.right - i, r.bottom - i]]
        .every(([x, y]) => el.contains(document.elementFromPoint(x, y)));
    };
    const controls = [...document.querySelectorAll(
      "header.navbar button, header.navbar .zoom-indicator, " + arguments[0] + " .ws-tabbar button:not(.ws-tab button)")]
      .filter((el) => el.getClientRects().length > 0);
    for (const name of ['Minimize', 'Maximize', 'Close'])
      if (!controls.some((el) => el.matches(`.window-controls button[title=${name}]`))) faults.push(`no ${name} button`);
    for (const el of controls) {
      const r = el.getBoundingClientRect();
      if (r.left < -0.5 || r.top < -0.5 || r.right > innerWidth + 0.5 || r.bottom > innerHeight + 0.5)
        faults.push(`outside the window: ${label(el)} at ${[r.left, r.top, r.right, r.bottom].map(Math.round)}`);
      else if (!onTop(el)) faults.push(`covered: ${label(el)}`);
    }
    const profile = document.querySelector('header.navbar .profile-btn');
    const walker = document.createTreeWalker(profile, NodeFilter.SHOW_TEXT);
    const texts = [];
    while (walker.nextNode()) if (walker.currentNode.textContent.trim()) texts.push(walker.currentNode);
    if (texts.length !== 1) faults.push(`profile button texts: ${texts.length}`);
    else {
      const range = document.createRange();
      range.selectNodeContents(texts[0]);
      const lines = new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
      if (lines !== 1) faults.push(`the profile name on ${lines} lines`);
      const holder = texts[0].parentElement;
      const cut = holder.scrollWidth > holder.clientWidth + 1 || range.getBoundingClientRect().right > profile.getBoundingClientRect().right;
      if (cut && profile.title !== texts[0].textContent)
        faults.push(`the profile name cut without its full text at hand (title ${JSON.stringify(profile.title)})`);
    }
    return faults;
"""

# The shown strip: its box, each tab's box, name and selection, and its scroll arrows.
STRIP = """
    const view = document.querySelector(arguments[0]);
    const list = view.querySelector('[role=tablist]');
    const box = (el) => { const r = el.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; };
    const arrow = (name) => { const b = view.querySelector(`.ws-tabbar button[aria-label='${name}']`);
      return b && b.getClientRects().length ? {box: box(b), enabled: !b.disabled} : null; };
    return {
      strip: box(list),
      tabs: [...list.querySelectorAll('.ws-tab')].map((t) => ({
        name: t.querySelector('[role=tab]').textContent, box: box(t),
        selected: t.querySelector('[role=tab]').getAttribute('aria-selected') === 'true'})),
      left: arrow('Scroll tabs left'), right: arrow('Scroll tabs right'),
    };
"""


def whole(inner, outer):
    return inner[0] >= outer[0] - 1 and inner[2] <= outer[2] + 1


class TabStripTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        flows.start(cls, BINARY, PROFILE)
        cls.resize(1600, 1000)

    @classmethod
    def resize(cls, width, height):
        cls.d.set_window_size(width, height)
        wait_for(lambda: cls.d.script("return [innerWidth, innerHeight]") == [width, height], 15,
                 f"a window of {width}x{height}")

    def click_at(self, eid, dy=0):
        """A real mouse click at the element's horizontal centre, dy pixels below its middle."""
        d = self.d
        mouse = [{"type": "pointerMove", "origin": d.element(eid), "x": 0, "y": dy},
                 {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}]
        d._request("POST", f"/session/{d.session}/actions",
                   {"actions": [{"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": mouse}]})
        d._request("DELETE", f"/session/{d.session}/actions")

    def selected(self):
        return self.d.script(f"return document.querySelector(\"{SHOWN_STRIP} "
                             "[role=tab][aria-selected=true]\")?.textContent ?? null")

    def open_tabs(self, count):
        """Local terminal tabs up to `count` in the local workspace, the newest selected."""
        d = self.d
        if not d.script("return !!document.querySelector('section.ws-view')"):
            d.click("button[aria-label='Local Terminal']")
            d.wait_text("Local terminal opened")
        have = len(d.script(STRIP, SHOWN_STRIP)["tabs"])
        for n in range(have + 1, count + 1):
            d.click_text("New Local Terminal")
            wait_for(lambda: self.selected() == f"Local Terminal {n}", 20, f"tab {n} opened")

    def assert_active_tab_in_view(self):
        """The selected tab lies wholly in the strip, on top of whatever is beside it.
        Both are read in one look: the strip narrows as the buttons beside it change,
        and the reveal that follows comes a frame or two later."""
        d = self.d
        last = []

        def clear():
            last[:] = d.script(
                f"const t = document.querySelector(\"{SHOWN_STRIP} [role=tab][aria-selected=true]\").closest('.ws-tab');"
                "const s = t.closest('[role=tablist]').getBoundingClientRect(), r = t.getBoundingClientRect(), i = 2;"
                "const out = r.left >= s.left - 1 && r.right <= s.right + 1 ? [] : [['outside the strip', r.left, r.right, s.left, s.right]];"
                "return out.concat([[r.left + i, (r.top + r.bottom) / 2], [r.right - i, (r.top + r.bottom) / 2],"
                "                   [(r.left + r.right) / 2, (r.top + r.bottom) / 2]]"
                "  .filter(([x, y]) => !t.contains(document.elementFromPoint(x, y)))"
                "  .map(([x, y]) => { const e = document.elementFromPoint(x, y);"
                "                     return [Math.round(x), e && (e.getAttribute('class') || e.tagName), e?.textContent]; }));")
            return not last
        try:
            wait_for(clear, 5, "the active tab in view")
        except TimeoutError:
            self.fail(f"the active tab is out of view or covered: {last}")

    def test_1_the_title_bar_and_strip_stay_whole_at_every_size_and_zoom(self):
        d = self.d
        self.open_tabs(3)
        try:
            for width, height in ((1024, 700), (1366, 768), (1920, 1080)):
                self.resize(width, height)
                for percent in ZOOMS:
                    flows.set_zoom(d, percent)
                    for theme in flows.themes(d):
                        with self.subTest(size=f"{width}x{height}", zoom=percent, theme=theme):
                            d.settle()
                            if width in (1024, 1920) and percent in (100, 150):
                                flows.shot(d, ARTIFACTS, f"title-bar-{width}-{percent}-{theme}")
                            self.assertEqual(d.script(CHROME, SHOWN_STRIP), [])
                            self.assert_active_tab_in_view()
        finally:
            d.press(CTRL, "0")
            self.resize(1600, 1000)

    def test_2_every_tab_takes_clicks_and_the_active_one_is_in_view(self):
        d = self.d
        self.open_tabs(TABS)
        # The newest tab is past the strip's first screenful and must have been scrolled to.
        # It is revealed once the strip has its final width (the button beside
        # it reads "Opening..." meanwhile), so within a frame or two of opening.
        self.assert_active_tab_in_view()
        flows.shot(d, ARTIFACTS, "01-twelve-tabs")

        height = d.script("return document.querySelector('.ws-tab-main').getBoundingClientRect().height")
        for n in range(1, TABS + 1):
            for dy in (0, int(height / 2) - 3):
                with self.subTest(tab=n, dy=dy):
                    # A neighbour first, so each click has something to change; the
                    # strip's own reveal of it then leaves this tab in view too.
                    other = n + 1 if n < TABS else n - 1
                    d.script("arguments[0].click()", d.element(d.find_text(f"Local Terminal {other}", "button")))
                    wait_for(lambda: self.selected() == f"Local Terminal {other}", 5, f"tab {other} selected")
                    eid = d.find_text(f"Local Terminal {n}", "button")
                    d.script("arguments[0].scrollIntoView({inline: 'nearest', block: 'nearest'})", d.element(eid))
                    self.click_at(eid, dy)
                    wait_for(lambda: self.selected() == f"Local Terminal {n}", 5, f"tab {n} selected by a click {dy}px low")
        flows.shot(d, ARTIFACTS, "02-clicked")

    def test_3_hidden_tabs_are_signalled_and_reached_by_the_strips_arrows(self):
        d = self.d
        self.open_tabs(8)
        try:
            for width, height in ((1024, 700), (1400, 900)):
                self.resize(width, height)
                for percent in (125, 150):
                    flows.set_zoom(d, percent)
                    with self.subTest(size=f"{width}x{height}", zoom=percent):
                        self.reach_every_tab_by_the_arrows(f"{width}-{percent}")
        finally:
            d.press(CTRL, "0")
            self.resize(1600, 1000)

    def reach_every_tab_by_the_arrows(self, name):
        """From the last tab selected, the left arrow reaches each tab in turn
        down to the first, and the right arrow each one back up to the last;
        each reached tab then takes a real click and stays wholly in view."""
        d = self.d
        d.script("arguments[0].click()", d.element(d.find_text("Local Terminal 8", "button")))
        self.assert_active_tab_in_view()
        for theme in flows.themes(d):
            flows.shot(d, ARTIFACTS, f"strip-{name}-{theme}")
        for arrow, order in (("left", range(7, 0, -1)), ("right", range(2, 9))):
            for n in order:
                tab = f"Local Terminal {n}"

                def shown():
                    s = d.script(STRIP, SHOWN_STRIP)
                    return whole(next(t for t in s["tabs"] if t["name"] == tab)["box"], s["strip"]), s

                for _ in range(9):
                    seen, s = shown()
                    hidden = [t["name"] for t in s["tabs"] if not whole(t["box"], s["strip"])]
                    # Hidden tabs are signalled on the side they are on, and only there.
                    for side in ("left", "right"):
                        on_side = [t for t in s["tabs"] if not whole(t["box"], s["strip"]) and
                                   ((t["box"][0] < s["strip"][0] - 1) == (side == "left"))]
                        self.assertEqual(bool(s[side] and s[side]["enabled"]), bool(on_side),
                                         f"the {side} arrow with {hidden} hidden")
                    if seen:
                        break
                    self.click_at(d.find(f"{SHOWN_STRIP} .ws-tabbar button[aria-label='Scroll tabs {arrow}']"))
                    d.settle()
                self.assertTrue(seen, f"{tab} reached by the {arrow} arrow")
                self.click_at(d.find_text(tab, "button"))
                wait_for(lambda: self.selected() == tab, 5, f"{tab} selected by a click")
                self.assert_active_tab_in_view()
                self.assertEqual(d.script(CHROME, SHOWN_STRIP), [])


if __name__ == "__main__":
    harness.main(sys.modules[__name__])
