"""The workspace tab strip in the real window at 1600x1000: with a dozen
local terminal tabs, a real click at each tab's centre and near its bottom
edge selects it, and a new tab past the right edge is scrolled into view."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402,F401
import flows  # noqa: E402
from harness import wait_for  # noqa: E402

BINARY = None
ARTIFACTS = None

TABS = 12


class TabStripTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        flows.start(cls, BINARY, "Ada Lovelace")
        cls.d.set_window_size(1600, 1000)

    def click_at(self, eid, dy):
        """A real mouse click at the element's horizontal centre, dy pixels below its middle."""
        d = self.d
        mouse = [{"type": "pointerMove", "origin": d.element(eid), "x": 0, "y": dy},
                 {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}]
        d._request("POST", f"/session/{d.session}/actions",
                   {"actions": [{"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": mouse}]})
        d._request("DELETE", f"/session/{d.session}/actions")

    def selected(self):
        return self.d.script("return document.querySelector(\"section.ws-view:not([style*='none']) "
                             "[role=tab][aria-selected=true]\")?.textContent ?? null")

    def test_every_tab_takes_clicks_and_the_active_one_is_in_view(self):
        d = self.d
        d.click("button[aria-label='Local Terminal']")
        d.wait_text("Local terminal opened")
        for n in range(2, TABS + 1):
            d.click_text("New Local Terminal")
            wait_for(lambda: self.selected() == f"Local Terminal {n}", 20, f"tab {n} opened")
        # The newest tab is past the strip's first screenful and must have been scrolled to.
        # It is revealed once the strip has its final width (the button beside
        # it reads "Opening..." meanwhile), so within a frame or two of opening.
        wait_for(lambda: d.script(
            "const t = document.querySelector(\"section.ws-view:not([style*='none']) [role=tab][aria-selected=true]\");"
            "const s = t.closest('[role=tablist]').getBoundingClientRect(), r = t.getBoundingClientRect();"
            "return r.left >= s.left - 1 && r.right <= s.right + 1;"), 5, "the newest tab in view")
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


if __name__ == "__main__":
    harness.main(sys.modules[__name__])
