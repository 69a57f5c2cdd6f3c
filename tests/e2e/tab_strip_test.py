"""The title bar and the workspace tab strip in the real window. The bar
stays whole from 1024x700 to 1920x1080 at 80-150 % zoom in both themes: the
window buttons wholly inside the window and on top, no control outside it or
under another, the profile's name on one line (cut short with the full name
in its tooltip when room runs out). With a dozen local terminal tabs a real
click at each tab's centre and near its bottom edge selects it; with more tabs
than room the strip says so on the side they are hidden, its arrows reach each
of them, and the active tab stays wholly in view, clear of the buttons beside it.
Every strip of tabs (the workspace's, a dashboard's pages, the activity
panel's, the settings' categories, the vault's) shows each tab whole or not at
all, and a tab that is not shown takes no click: at 1024x700 and 150 % with four
terminals nothing beside the left arrow closes a tab the user cannot see."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402,F401
import flows  # noqa: E402
from harness import CTRL, ESCAPE, wait_for  # noqa: E402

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

# A strip (the tab list arguments[0] names): its box, each tab's box, name and
# selection, and its scroll arrows.
STRIP = """
    const list = document.querySelector(arguments[0]);
    const box = (el) => { const r = el.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; };
    const arrow = (name) => { const b = list.parentElement.querySelector(`button[aria-label='${name}']`);
      return b && b.getClientRects().length ? {box: box(b), enabled: !b.disabled} : null; };
    const item = (tab) => { let t = tab; while (t.parentElement !== list) t = t.parentElement; return t; };
    return {
      strip: box(list),
      tabs: [...list.querySelectorAll('[role=tab]')].map((t) => ({
        name: t.textContent, box: box(item(t)), selected: t.getAttribute('aria-selected') === 'true'})),
      left: arrow('Scroll tabs left'), right: arrow('Scroll tabs right'),
    };
"""
WORKSPACE_TABS = f"{SHOWN_STRIP} [role=tablist]"
VAULT_TABS = ".vault-workspace [role=tablist][aria-label='Vault tabs']"

# The part of the window where an element's content shows: every box around it that clips cuts it.
SHOWN_PART = """
    const shown = (el) => {
      let v = [0, 0, innerWidth, innerHeight];
      for (let a = el; a && a !== document.documentElement; a = a.parentElement) {
        const cs = getComputedStyle(a), r = a.getBoundingClientRect(), l = r.left + a.clientLeft, t = r.top + a.clientTop;
        if (cs.overflowX !== 'visible') v = [Math.max(v[0], l), v[1], Math.min(v[2], l + a.clientWidth), v[3]];
        if (cs.overflowY !== 'visible') v = [v[0], Math.max(v[1], t), v[2], Math.min(v[3], t + a.clientHeight)];
      }
      return v;
    };
"""

# Every strip of tabs in front (inside the open dialog or panel when there is
# one) and what is wrong with it: a tab that lies partly in the part of the
# strip that shows and is drawn or takes a click there; the selected tab not
# whole or under something; a whole tab's label on two lines or past its box;
# tabs hidden on a side with no arrow there to reach them.
STRIPS = SHOWN_PART + """
    const faults = [];
    const box = (el) => el.getBoundingClientRect();
    const name = (el) => (el.getAttribute('aria-label') || el.textContent || el.className).trim().slice(0, 40);
    const front = document.querySelector('[role=dialog], .ap-backdrop');
    const drawn = (el) => {
      if (!el.getClientRects().length || getComputedStyle(el).visibility !== 'visible') return false;
      for (let a = el; a; a = a.parentElement) if (Number(getComputedStyle(a).opacity) === 0) return false;
      return true;
    };
    const hit = (x, y) => { const e = document.elementFromPoint(x, y);
      return e && e.closest('.toast, [class*=toast]') ? null : e; };
    for (const list of document.querySelectorAll('[role=tablist]')) {
      if (!drawn(list) || (front && !front.contains(list))) continue;
      const v = shown(list), strip = name(list);
      const items = [...list.querySelectorAll('[role=tab]')].map((tab) => {
        let item = tab;
        while (item.parentElement !== list) item = item.parentElement;
        return {tab, item, r: box(item)};
      });
      const hidden = {left: false, right: false};
      for (const {tab, item, r} of items) {
        const label = `${strip}: ${tab.textContent.trim()}`;
        const whole = r.left >= v[0] - 1 && r.right <= v[2] + 1 && r.top >= v[1] - 1 && r.bottom <= v[3] + 1;
        if (!whole) {
          if (r.left < v[0] - 1) hidden.left = true;
          if (r.right > v[2] + 1) hidden.right = true;
          if (tab.getAttribute('aria-selected') === 'true') faults.push(`the selected tab not whole: ${label}`);
          const part = [Math.max(r.left, v[0]), Math.max(r.top, v[1]), Math.min(r.right, v[2]), Math.min(r.bottom, v[3])];
          if (part[2] - part[0] < 0.5 || part[3] - part[1] < 0.5) continue;
          const meets = (e) => { const b = box(e);
            return b.right > part[0] && b.left < part[2] && b.bottom > part[1] && b.top < part[3]; };
          if ([item, ...item.querySelectorAll('*')].some((e) => meets(e) && drawn(e)))
            faults.push(`partly shown: ${label} (${Math.round(part[2] - part[0])} px of ${Math.round(r.width)})`);
          const ys = [(part[1] + part[3]) / 2, part[1] + 2, part[3] - 2];
          const xs = [part[0] + 1, (part[0] + part[2]) / 2, part[2] - 1];
          if (xs.some((x) => ys.some((y) => item.contains(hit(x, y)))))
            faults.push(`takes a click where it does not show: ${label}`);
          continue;
        }
        const on = hit((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        if (on && !item.contains(on)) faults.push(`under ${on.className || on.tagName}: ${label}`);
        if (tab.scrollWidth > tab.clientWidth + 1 && !tab.title) faults.push(`label past its tab: ${label}`);
        const walker = document.createTreeWalker(tab, NodeFilter.SHOW_TEXT);
        const rects = [];
        while (walker.nextNode()) {
          if (!walker.currentNode.data.trim()) continue;
          const range = document.createRange();
          range.selectNodeContents(walker.currentNode);
          rects.push(...[...range.getClientRects()].filter((q) => q.width > 0));
        }
        if (rects.some((a) => rects.some((b) => b.top >= a.bottom - 1))) faults.push(`label on two lines: ${label}`);
      }
      for (const side of ['left', 'right']) {
        const arrow = list.parentElement.querySelector(`button[aria-label='Scroll tabs ${side}']`);
        if (hidden[side] && !(arrow && drawn(arrow) && !arrow.disabled))
          faults.push(`${strip}: tabs hidden on the ${side} and no arrow to reach them`);
      }
    }
    return faults;
"""

# The theme preview at the end of the settings' Appearance page: what of it
# lies outside the part of the page that shows, as the page opens or (with
# arguments[0]) once scrolled to.
PREVIEW = SHOWN_PART + """
    const p = document.querySelector('.settings-preview');
    if (arguments[0]) p.scrollIntoView({block: 'nearest', inline: 'nearest'});
    const r = p.getBoundingClientRect(), v = shown(p.parentElement);
    const faults = [];
    if (r.left < v[0] - 1 || r.top < v[1] - 1 || r.right > v[2] + 1 || r.bottom > v[3] + 1)
      faults.push(`the preview at ${[r.left, r.top, r.right, r.bottom].map(Math.round)} cut to ${v.map(Math.round)}`);
    for (const b of p.querySelectorAll('button')) {
      const q = b.getBoundingClientRect();
      if (q.right > r.right + 1 || q.bottom > r.bottom + 1) faults.push(`past the preview: ${b.textContent}`);
    }
    return faults;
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
            d.wait_toast("Local terminal opened")
        have = len(d.script(STRIP, WORKSPACE_TABS)["tabs"])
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
                    # A neighbour first, so each click has something to change; then this
                    # tab scrolled into view (the strip shows it once it is whole).
                    other = n + 1 if n < TABS else n - 1
                    d.script("arguments[0].click()", d.element(self.in_strip(WORKSPACE_TABS, f"Local Terminal {other}")))
                    wait_for(lambda: self.selected() == f"Local Terminal {other}", 5, f"tab {other} selected")
                    eid = self.in_strip(WORKSPACE_TABS, f"Local Terminal {n}")
                    d.script("arguments[0].closest('.ws-tab').scrollIntoView({inline: 'nearest', block: 'nearest'})",
                             d.element(eid))
                    d.settle()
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

    def in_strip(self, strip, text=None, arrow=None):
        """The element id of the tab named `text`, or of the arrow on side `arrow`, of the strip `strip`."""
        found = self.d.script("""
            const [list, text, arrow] = [document.querySelector(arguments[0]), arguments[1], arguments[2]];
            if (arrow) return list.parentElement.querySelector(`button[aria-label='Scroll tabs ${arrow}']`);
            return [...list.querySelectorAll('[role=tab]')].find((t) => t.textContent.trim() === text);""",
                              strip, text, arrow)
        return found[self.d.ELEMENT_KEY]

    def reach_every_tab_by_the_arrows(self, name, strip=WORKSPACE_TABS,
                                      tabs=tuple(f"Local Terminal {n}" for n in range(1, 9))):
        """From the last tab selected, the left arrow reaches each tab in turn
        down to the first, and the right arrow each one back up to the last;
        each reached tab then takes a real click and stays wholly in view."""
        d = self.d
        selected = lambda: next((t["name"].strip() for t in d.script(STRIP, strip)["tabs"] if t["selected"]), None)  # noqa: E731
        d.script("arguments[0].click()", d.element(self.in_strip(strip, tabs[-1])))
        wait_for(lambda: selected() == tabs[-1], 5, f"{tabs[-1]} selected")
        if strip == WORKSPACE_TABS:
            self.assert_active_tab_in_view()
        for theme in flows.themes(d):
            flows.shot(d, ARTIFACTS, f"strip-{name}-{theme}")
        for arrow, order in (("left", tabs[-2::-1]), ("right", tabs[1:])):
            for tab in order:
                def shown():
                    s = d.script(STRIP, strip)
                    return whole(next(t for t in s["tabs"] if t["name"].strip() == tab)["box"], s["strip"]), s

                for _ in range(len(tabs) + 1):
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
                    self.click_at(self.in_strip(strip, arrow=arrow))
                    d.settle()
                self.assertTrue(seen, f"{tab} reached by the {arrow} arrow")
                self.click_at(self.in_strip(strip, tab))
                wait_for(lambda: selected() == tab, 5, f"{tab} selected by a click")
                if strip == WORKSPACE_TABS:
                    self.assert_active_tab_in_view()
                    self.assertEqual(d.script(CHROME, SHOWN_STRIP), [])
                # A strip just shown (the vault's kinds with their dashboard) is laid out by the next frame.
                d.settle()
                self.assertEqual(d.script(STRIPS), [])

    def click_point(self, x, y):
        """A real mouse click at a point of the window."""
        d = self.d
        mouse = [{"type": "pointerMove", "origin": "viewport", "x": int(x), "y": int(y)},
                 {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}]
        d._request("POST", f"/session/{d.session}/actions",
                   {"actions": [{"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": mouse}]})
        d._request("DELETE", f"/session/{d.session}/actions")

    def keep_tabs(self, count):
        """Closes the local terminal tabs past the first `count`."""
        d = self.d
        for n in range(len(d.script(STRIP, WORKSPACE_TABS)["tabs"]), count, -1):
            d.script(f"document.querySelector(\"{SHOWN_STRIP} button[aria-label='Close Local Terminal {n}']\").click()")
            wait_for(lambda: len(d.script(STRIP, WORKSPACE_TABS)["tabs"]) == n - 1, 5, f"tab {n} closed")

    def test_4_a_tab_that_does_not_show_takes_no_click(self):
        """At 1024x700 and 150 % four terminals do not fit. With the last one
        selected each tab shows whole or not at all, and a real click anywhere
        in the strip beside the tabs it shows (where a cut tab's label or close
        mark used to show) neither closes nor selects a tab."""
        d = self.d
        self.open_tabs(4)
        self.keep_tabs(4)
        self.resize(1024, 700)
        try:
            flows.set_zoom(d, 150)
            d.script("arguments[0].click()", d.element(d.find_text("Local Terminal 4", "button")))
            self.assert_active_tab_in_view()
            for theme in flows.themes(d):
                flows.shot(d, ARTIFACTS, f"four-tabs-1024-150-{theme}")
            with self.subTest(check="each tab whole or not shown"):
                self.assertEqual(d.script(STRIPS), [])
            s = d.script(STRIP, WORKSPACE_TABS)
            names = [t["name"] for t in s["tabs"]]
            shown = [t["box"] for t in s["tabs"] if whole(t["box"], s["strip"])]
            self.assertLess(len(shown), 4, "all four tabs fit: nothing is hidden")
            y = (s["tabs"][0]["box"][1] + s["tabs"][0]["box"][3]) / 2
            beside = [(s["strip"][0], shown[0][0]), (shown[-1][2], s["strip"][2])]
            for start, end in beside:
                # From the shown tabs outward: a cut tab's close mark lies next to them.
                for x in (range(int(end) - 2, int(start) + 1, -4) if start < shown[0][0] else range(int(start) + 2, int(end) - 1, 4)):
                    self.click_point(x, y)
                    d.settle()
                    s = d.script(STRIP, WORKSPACE_TABS)
                    self.assertEqual(([t["name"] for t in s["tabs"]], self.selected()), (names, "Local Terminal 4"),
                                     f"a click at {x},{int(y)}, beside the tabs shown from {shown[0][0]:.0f} "
                                     f"to {shown[-1][2]:.0f} in a strip from {s['strip'][0]:.0f}")
        finally:
            d.press(CTRL, "0")
            self.resize(1600, 1000)


    # -- every strip --------------------------------------------------------

    VAULT_TAB_TITLES = ("Dashboard", "Notes", "Credentials", "SSH Records", "API Keys", "Commands", "Whiteboard")

    def open_app(self, name):
        self.d.click(f"//header//button[@title={name!r}]", "xpath")

    def open_vault_tabs(self):
        """A vault project open on seven tabs, the last one selected."""
        d = self.d
        self.open_app("Vault-Q7")
        if not d.script("return !!document.querySelector('.vault-workspace')"):
            d.click_text("Create Your First Project")
            d.type("input[placeholder='e.g. Production Infrastructure']", "Strips")
            d.click_text("Create project")
            d.wait_toast("Project created successfully")
            d.click("//aside//button[contains(@class,'vault-project-open')][.//*[normalize-space(.)='Strips']]", "xpath")
        for title in self.VAULT_TAB_TITLES[1:]:
            if title in [t["name"].strip() for t in d.script(STRIP, VAULT_TABS)["tabs"]]:
                continue
            d.click(".vault-workspace button[aria-label='New Tab']")
            d.click(f"//*[@role='menuitem'][starts-with(normalize-space(.),{title!r})]", "xpath")
            wait_for(lambda: [t["name"].strip() for t in d.script(STRIP, VAULT_TABS)["tabs"] if t["selected"]] == [title],
                     5, f"the vault tab {title}")

    def select(self, strip, text):
        """Selects a tab as a script would, shown or not: the strip then has to bring it into view."""
        d = self.d
        d.script("arguments[0].click()", d.element(self.in_strip(strip, text)))
        wait_for(lambda: [t["name"].strip() for t in d.script(STRIP, strip)["tabs"] if t["selected"]] == [text],
                 5, f"{text} selected")

    def screens(self):
        """Each screen with strips of tabs: its name, how to show it and how to leave it."""
        d = self.d

        def workspace(tab):
            def show():
                self.open_app("ZazaduzI7")
                self.select(WORKSPACE_TABS, tab)
            return show

        def vault(tab):
            def show():
                self.open_app("Vault-Q7")
                self.select(VAULT_TABS, tab)
            return show

        def activity():
            self.open_app("ZazaduzI7")
            d.click("header.navbar button[aria-label^='Activity Panel']")
            d.find(".ap-panel [role=tablist]")

        def settings():
            d.click("header.navbar button[aria-label=Settings]")
            d.click("//*[@role='tab'][normalize-space(.)='Appearance']", "xpath")
            d.find("//*[@role='tab'][normalize-space(.)='Appearance'][@aria-selected='true']", "xpath")

        def escape(closes):
            def leave():
                d.press(ESCAPE)
                wait_for(lambda: not d.script(f"return !!document.querySelector('{closes}')"), 10, f"{closes} to close")
            return leave

        nothing = lambda: None  # noqa: E731
        return [
            ("terminals", workspace("Local Terminal 1"), nothing),
            ("tools", workspace("Tools"), nothing),
            ("activity", activity, escape(".ap-panel")),
            ("settings", settings, escape(".settings-modal")),
            ("vault-last", vault(self.VAULT_TAB_TITLES[-1]), nothing),
            ("vault-dashboard", vault(self.VAULT_TAB_TITLES[0]), nothing),
            ("containers", lambda: self.open_app("Quorvex-Q7"), nothing),
        ]

    def test_5_every_strip_shows_its_tabs_whole_at_every_size_and_zoom(self):
        """The workspace's tabs, the Tools page's, the activity panel's, the
        settings' categories, the vault's tabs and kinds and the containers'
        modes: from 1024x700 to 1920x1080 at 80-150 % each tab shows whole or
        not at all, takes no click where it does not show, keeps its label on
        one line, the selected one whole and on top, hidden ones signalled by
        an arrow; and the settings' theme preview shows whole (as the page opens,
        up to 100 %)."""
        d = self.d
        self.open_tabs(8)
        if "Tools" not in [t["name"] for t in d.script(STRIP, WORKSPACE_TABS)["tabs"]]:
            d.click(f"{SHOWN_STRIP} .ws-bar-actions button[aria-label=Tools]")
            wait_for(lambda: self.selected() == "Tools", 20, "the Tools tab")
        self.open_vault_tabs()
        try:
            for width, height in ((1024, 700), (1366, 768), (1920, 1080)):
                self.resize(width, height)
                for percent in ZOOMS:
                    flows.set_zoom(d, percent)
                    shots = width != 1366 and percent in (80, 150) or (width, percent) == (1024, 100)
                    for theme in flows.themes(d) if shots else [None]:
                        for screen, show, leave in self.screens():
                            with self.subTest(size=f"{width}x{height}", zoom=percent, theme=theme, screen=screen):
                                show()
                                try:
                                    d.settle()
                                    faults = d.script(STRIPS)
                                    if screen == "settings":
                                        # Up to 100 % the whole page fits as it opens; above, it scrolls.
                                        faults += d.script(PREVIEW, percent > 100)
                                        d.settle()
                                    if shots:
                                        flows.shot(d, ARTIFACTS, f"strips-{screen}-{width}-{percent}-{theme}")
                                    self.assertEqual(faults, [])
                                finally:
                                    leave()
        finally:
            d.press(CTRL, "0")
            self.resize(1600, 1000)
            self.open_app("ZazaduzI7")

    def test_6_seven_vault_tabs_are_signalled_and_reached_by_the_arrows(self):
        d = self.d
        self.open_vault_tabs()
        try:
            for width, height, percent in ((1024, 700, 100), (1024, 700, 150), (1366, 768, 125)):
                self.resize(width, height)
                flows.set_zoom(d, percent)
                with self.subTest(size=f"{width}x{height}", zoom=percent):
                    self.reach_every_tab_by_the_arrows(f"vault-{width}-{percent}", VAULT_TABS, self.VAULT_TAB_TITLES)
        finally:
            d.press(CTRL, "0")
            self.resize(1600, 1000)
            self.open_app("ZazaduzI7")


if __name__ == "__main__":
    harness.main(sys.modules[__name__])
