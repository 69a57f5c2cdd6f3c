"""The real window at other sizes and zooms, in both themes, left as
screenshots: at 900, 1280 and 1600 px the file manager's path bar shows the
folder the user is in, and the names in its list get the room the other
columns leave; from 80 % to 150 % every control stays whole: the sidebar's
search hint, the tabs' close marks, each icon and each button's text. From
1024x700 to 1920x1080 at 80 to 150 % no size or date in the lists is cut,
the panes' headers and path bars show the current folder, every control
lies whole inside the window and its pane and on top, and a connecting FTP
server's row shows its status whole."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402
import flows  # noqa: E402
from ftpd import FtpServer  # noqa: E402
from harness import CTRL, ESCAPE, wait_for  # noqa: E402
from loopback import SilentServer  # noqa: E402

BINARY = None
ARTIFACTS = None

# Four folders below the app's home, itself a folder of the temporary directory.
TREE = ["customer-projects", "quarterly-reports", "budget-forecast", "reviewed-drafts"]
LONG_NAME = "Downloads-and-more"
ZOOMS = (80, 90, 110, 125, 150)

# Both panes' folders for the lists' checks: deep paths ending in a long
# name, and files from bytes to gigabytes (sparse) of this year and of others.
LISTED = "walkthrough-notes-of-the-quarter"
REMOTE_TREE = ["home", "ada-lovelace", "projects", "alpha", "src", LISTED]
GIB = 1024**3
DAY = 86_400
LISTED_FILES = [  # name, size, age in days or a fixed UTC time
    ("a-few-bytes.txt", 7, 0),
    ("just-under-1k.log", 1023, 3),
    ("report-final.pdf", 235_520, 10),
    ("holiday-video.mkv", 1023 * 1024**2 + 1014 * 1024, "2024-01-31 23:59:59"),
    ("disk-image.img", 5 * GIB + 123, "2025-11-28 18:08:58"),
]
# The window sizes and zooms the lists are checked at.
LIST_SIZES = [(1024, 700, z) for z in (80, 100, 125, 150)] + [(1920, 1080, z) for z in (80, 100, 125, 150)]
# Where the current folder's name is checked: the smallest window, a common
# laptop's and the largest, at the zooms that squeeze them most and least.
NAMED_SIZES = [(1024, 700, 150), (1024, 700, 80), (1366, 768, 150), (1366, 768, 125), (1600, 900, 110),
               (1920, 1080, 150), (1920, 1080, 80)]
# A folder inside LISTED whose name fills a small pane's path bar alone, and
# one inside it too long for any pane. A name wraps over up to four lines;
# past them it is cut, and named in full by its tooltip.
LONGER = "walkthrough-notes-of-the-quarter-with-the-minutes-of-every-review-meeting"
OVERLONG = "-".join(["minutes-of-the-quarterly-review-meeting-of-the-finance-and-operations-teams"] * 3)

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

# Page-script helpers: an element's box as [left, top, right, bottom]; what
# shows of `el` inside `outer` (its box cut by every box between that clips);
# and the header's path of a pane: whether its box is drawn and how many em
# wide, its last folder, and where that folder's text lies against what of the
# header shows (an ellipsis's width in from a cut edge): `whole`, or `endShown`
# (whole, or when wider than the room, its end and nothing before it).
HEADER_PATH = """
    const box = (el) => { const r = el.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; };
    const shown = (el, outer) => {
      let s = box(outer);
      for (let a = el.parentElement; a && a !== outer; a = a.parentElement) {
        if (getComputedStyle(a).overflowX === 'visible') continue;
        const r = box(a);
        s = [Math.max(s[0], r[0]), Math.max(s[1], r[1]), Math.min(s[2], r[2]), Math.min(s[3], r[3])];
      }
      return s;
    };
    const headerPath = (pane) => {
      const header = pane.querySelector('.fm-pane-header');
      const where = pane.querySelector('.fm-pane-where');
      const path = pane.querySelector('.fm-pane-path');
      const em = parseFloat(getComputedStyle(path).fontSize);
      if (!where.getClientRects().length) return {drawn: false, folder: null};
      // Measured with the ellipses off for a moment: the text an ellipsis replaces
      // has no place of its own to measure.
      const walker = document.createTreeWalker(path, NodeFilter.SHOW_TEXT);
      let last = null;
      while (walker.nextNode()) last = walker.currentNode;
      const range = document.createRange();
      range.setStart(last, last.data.lastIndexOf('/') + 1);
      range.setEnd(last, last.data.length);
      const clipped = [];
      for (let a = last.parentElement; a !== header; a = a.parentElement) clipped.push([a, a.style.textOverflow]);
      clipped.forEach(([a]) => { a.style.textOverflow = 'clip'; });
      const r = range.getBoundingClientRect();
      const clip = shown(last.parentElement, header);
      const inset = clipped.some(([a]) => a.scrollWidth > a.clientWidth) ? em : 0;
      clipped.forEach(([a, was]) => { a.style.textOverflow = was; });
      const inRoom = r.right <= clip[2] + 0.5 && clip[2] - clip[0] > 0.5;
      return {
        drawn: true,
        ems: where.getBoundingClientRect().width / em,
        folder: range.toString(),
        whole: inRoom && r.left >= clip[0] + inset - 0.5,
        endShown: inRoom && (r.left >= clip[0] + inset - 0.5 || r.width > clip[2] - clip[0] - inset),
        where: {folder: [r.left, r.right], shown: [clip[0], clip[2]], inset},
      };
    };
"""

# For each pane: its size and date cells cut or past the list's right edge,
# those showing a short form without the full one as a tooltip, the header's
# path (HEADER_PATH) and what of the path bar shows.
LISTS = HEADER_PATH + """
    const full = /^(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d|[A-Z][a-z]{2} +\\d+ +(\\d\\d:\\d\\d|\\d{4}))$/;
    const out = {};
    for (const side of ['Local', 'Remote']) {
      const pane = document.querySelector(`section[aria-label='${side} files']`);
      const list = pane.querySelector('.fm-list');
      const right = list.getBoundingClientRect().left + list.clientWidth;
      const cells = [...pane.querySelectorAll('.fm-row .fm-size, .fm-row .fm-date')].filter((c) => c.textContent);
      // The path bar: whatever of its crumbs and separators shows is drawn whole and
      // unfaded, and a start that does not show is marked by an ellipsis.
      const bar = pane.querySelector('.fm-pathbar');
      const seen = (el) => { const b = box(el), s = shown(el, bar); return b[2] > s[0] + 0.5 && b[0] < s[2] - 0.5; };
      const whole = (el) => { const b = box(el), s = shown(el, bar); return b[0] >= s[0] - 0.5 && b[2] <= s[2] + 0.5; };
      const faded = (el) => {
        for (let a = el; a && a !== bar; a = a.parentElement) {
          const cs = getComputedStyle(a);
          if ((cs.maskImage || cs.webkitMaskImage || 'none') !== 'none' || Number(cs.opacity) < 1) return true;
        }
        return false;
      };
      const parts = [...bar.querySelectorAll('button.fm-crumb, .fm-crumb-sep')].filter(seen);
      const folders = pane.querySelector('.fm-pane-path').textContent.split('/').filter((f) => f);
      const marked = [...bar.querySelectorAll('*')].some((e) => !e.children.length && e.textContent.trim() === '…' &&
                                                           seen(e) && whole(e));
      out[side] = {
        stray: parts.filter((p) => !whole(p) || faded(p)).map((p) => p.textContent || 'separator'),
        startMarked: marked || parts.some((p) => p.textContent === folders[0]),
        current: parts.filter((p) => p.matches('button')).map((p) => p.textContent).pop(),
        cells: cells.length,
        columns: pane.querySelectorAll('.fm-columns > span').length - 2,
        cut: cells.filter((c) => c.scrollWidth > c.clientWidth || c.getBoundingClientRect().right > right + 0.5)
          .map((c) => `${c.textContent} (${c.scrollWidth} in ${c.clientWidth})`),
        untitled: cells.filter((c) => !c.title && !(c.matches('.fm-date') && full.test(c.textContent)))
          .map((c) => c.textContent),
        header: headerPath(pane),
      };
    }
    return out;
"""

# For each pane: its path bar's last crumb (its text and tooltip, the lines
# of it that show, and whether the text shows whole: uncut either way, inside
# what of the pane shows, on top) and the header's path (HEADER_PATH).
FOLDER_NAMED = HEADER_PATH + """
    const out = {};
    for (const side of ['Local', 'Remote']) {
      const pane = [...document.querySelectorAll(`section[aria-label='${side} files']`)]
        .find((p) => p.offsetParent !== null);
      const crumb = [...pane.querySelectorAll('.fm-pathbar button.fm-crumb')].pop();
      const b = box(crumb), s = shown(crumb, pane);
      const hit = document.elementFromPoint((b[0] + b[2]) / 2, (b[1] + b[3]) / 2);
      // Its text cut by the crumb or by a box inside it, either way.
      const cut = [crumb, ...crumb.querySelectorAll('*')].filter((e) => getComputedStyle(e).display !== 'inline')
        .filter((e) => e.scrollWidth > e.clientWidth + 1 || e.scrollHeight > e.clientHeight + 1)
        .map((e) => [e.scrollWidth, e.scrollHeight, e.clientWidth, e.clientHeight]);
      // The lines of its name that show.
      const name = crumb.querySelector('.fm-crumb-name') || crumb;
      const range = document.createRange();
      range.selectNodeContents(name);
      const bottom = name.getBoundingClientRect().bottom + 0.5;
      const lines = new Set([...range.getClientRects()].filter((r) => r.width && r.bottom <= bottom)
        .map((r) => Math.round(r.top))).size;
      out[side] = {
        crumb: {
          text: crumb.textContent,
          title: crumb.title,
          lines,
          whole: !cut.length && b[0] >= s[0] - 0.5 && b[2] <= s[2] + 0.5 && b[1] >= s[1] - 0.5 &&
                 b[3] <= s[3] + 0.5 && crumb.contains(hit),
          cut,
        },
        header: headerPath(pane),
      };
    }
    return out;
"""

# The server row named arguments[0]: its status, whether that shows whole
# (uncut, inside the row and the tree, clear of the menu button) and whether
# the menu button is on top where it is drawn.
CONNECTING_ROW = """
    const row = [...document.querySelectorAll('.server-row')]
      .find((r) => r.querySelector('.tree-name')?.textContent === arguments[0]);
    if (!row) return null;
    const box = (el) => el.getBoundingClientRect();
    const status = row.querySelector('.tree-status'), menu = row.querySelector('.tree-menu-btn');
    if (!status) return {busy: row.getAttribute('aria-busy')};
    let [left, right] = [box(row).left, box(row).right];
    for (let a = row.parentElement; a; a = a.parentElement) {
      if (getComputedStyle(a).overflowX === 'visible') continue;
      left = Math.max(left, box(a).left);
      right = Math.min(right, box(a).right);
    }
    const s = box(status), m = box(menu);
    const hit = document.elementFromPoint((m.left + m.right) / 2, (m.top + m.bottom) / 2);
    return {
      busy: row.getAttribute('aria-busy'),
      text: status.textContent,
      cut: status.scrollWidth > status.clientWidth + 0.5 || s.left < left - 0.5 || s.right > right + 0.5,
      underMenu: s.right > m.left + 0.5,
      menuOnTop: menu.contains(hit),
      menuInside: m.left >= left - 0.5 && m.right <= right + 0.5,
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

# The controls on screen that are not where a user can reach them whole:
# past the window's edge, past the edge of the file pane they belong to, or
# under another element at their centre or near a corner. Controls under an
# open dialog, and those a scroller has scrolled out of view, are left out;
# so are points a toast covers, as toasts come and go.
NOT_PLACED = """
    const label = (el) => (el.getAttribute('aria-label') || el.getAttribute('placeholder') ||
                           el.textContent || el.getAttribute('class') || el.tagName).trim().slice(0, 60);
    const drawn = (el) => {
      for (let a = el; a; a = a.parentElement) {
        const cs = getComputedStyle(a);
        if (cs.visibility === 'hidden' || Number(cs.opacity) === 0) return false;
      }
      const r = el.getBoundingClientRect();
      return r.width > 0 && r.height > 0;
    };
    // Whole inside the part of every scroller around it that shows.
    const scrolledInto = (el) => {
      const r = el.getBoundingClientRect();
      for (let a = el.parentElement; a; a = a.parentElement) {
        const cs = getComputedStyle(a);
        if (![cs.overflowX, cs.overflowY].some((o) => o === 'auto' || o === 'scroll')) continue;
        const c = a.getBoundingClientRect();
        const [left, top] = [c.left + a.clientLeft, c.top + a.clientTop];
        if (r.left < left - 1 || r.top < top - 1 || r.right > left + a.clientWidth + 1 ||
            r.bottom > top + a.clientHeight + 1) return false;
      }
      return true;
    };
    const outside = (r, c) => r.left < c.left - 0.5 || r.top < c.top - 0.5 || r.right > c.right + 0.5 ||
                              r.bottom > c.bottom + 0.5;
    const dialogs = [...document.querySelectorAll('[role=dialog], [role=alertdialog]')];
    const faults = [];
    for (const el of document.querySelectorAll('button, [role=tab], select, input, a[href], [role=menuitem]')) {
      if (!drawn(el) || (dialogs.length && !dialogs.some((d) => d.contains(el))) || !scrolledInto(el)) continue;
      const r = el.getBoundingClientRect();
      const what = `${el.tagName.toLowerCase()} ${label(el)}`;
      if (outside(r, {left: 0, top: 0, right: innerWidth, bottom: innerHeight})) {
        faults.push(`past the window: ${what} at ${[r.left, r.top, r.right, r.bottom].map(Math.round)}`);
        continue;
      }
      const pane = el.closest("section[aria-label$=' files']");
      if (pane && outside(r, pane.getBoundingClientRect())) {
        const p = pane.getBoundingClientRect();
        faults.push(`past its pane (${pane.getAttribute('aria-label')}): ${what} ends at ${Math.round(r.right)} ` +
                    `of ${Math.round(p.right)}`);
        continue;
      }
      // A rounded corner is not the control's: the corner points go in far enough to be inside it.
      const radius = parseFloat(getComputedStyle(el).borderTopLeftRadius) || 0;
      const inset = Math.max(2, Math.min(radius, r.width / 2, r.height / 2) * 0.3 + 1);
      const [ix, iy] = [Math.min(r.width / 2, inset), Math.min(r.height / 2, inset)];
      const points = [[(r.left + r.right) / 2, (r.top + r.bottom) / 2], [r.left + ix, r.top + iy],
                      [r.right - ix, r.top + iy], [r.left + ix, r.bottom - iy], [r.right - ix, r.bottom - iy]];
      for (const [x, y] of points) {
        const hit = document.elementFromPoint(x, y);
        if (!hit || el.contains(hit) || hit.closest('.toast, [class*=toast]')) continue;
        faults.push(`under ${hit.tagName.toLowerCase()}.${hit.getAttribute('class') || ''}: ${what} at ` +
                    `${Math.round(x)},${Math.round(y)}`);
        break;
      }
    }
    return faults;
"""


def header_faults(side, header, folder):
    """What is wrong with a pane's header path (HEADER_PATH) in a pane at
    `folder`: a box drawn too narrow to show anything, or one that does not end
    with the folder. A header that leaves its path out has given way."""
    if not header["drawn"]:
        return []
    if header["ems"] < 3:
        return [f"{side}: the header's path box is {header['ems']:.1f} em wide"]
    if (header["folder"], header["endShown"]) != (folder, True):
        return [f"{side}: the header's {header['folder']!r} out of view: {header['where']}"]
    return []


class SizesTest(unittest.TestCase):
    """One profile with an FTP server's file manager open; its local pane
    shows a folder four levels below the app's home."""

    maxDiff = None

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

    def shot(self, name):
        flows.shot(self.d, ARTIFACTS, f"sizes-{name}")

    def at_each_size(self, sizes, check, **labels):
        """Calls `check` with a name for the screenshots at each (width, height,
        zoom) of `sizes`, in each theme, a subtest each, the page at rest; back
        at the usual size and zoom after."""
        try:
            for width, height, percent in sizes:
                self.resize(width, height)
                flows.set_zoom(self.d, percent)
                for theme in flows.themes(self.d):
                    with self.subTest(size=f"{width}x{height}", zoom=percent, theme=theme, **labels):
                        self.d.settle()
                        check(f"{width}-{percent}-{theme}")
        finally:
            self.d.press(CTRL, "0")
            self.resize(1600, 1000)

    def go_to_local(self, path, shows):
        """Types `path` into the local pane's path bar and waits for its listing, which shows `shows`."""
        flows.go_to(self.d, "Local", path)
        self.d.find(f"{flows.pane('Local')}//div[@role='row'][.//span[contains(@class,'fm-name')]"
                    f"[normalize-space(.)={shows!r}]]", "xpath", 20)

    def assert_path_bar_shows(self, folder, names=False):
        """The crumb of `folder` and the root lie whole in the part of the
        bar that shows, on top, their names uncut, and no size or date of the
        list is cut. With `names` the list's long name is uncut too."""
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
        if names and name["scroll"] > name["client"]:
            faults.append(f"{LONG_NAME} is cut: {name}")
        if bar["cutCells"]:
            faults.append(f"sizes or dates cut: {bar['cutCells']}")
        self.assertEqual(faults, [])

    def test_1_the_path_bar_shows_the_current_folder_at_each_width(self):
        d = self.d
        self.go_to_local(self.deep, LONG_NAME)
        for width in (1600, 1280, 900):
            # Narrowed under an open pane, as a user drags the window smaller. At 900 px
            # the sidebar folds and each pane gets some 400 px: the date takes a shorter form.
            self.resize(width, 900)
            for theme in flows.themes(self.d):
                with self.subTest(width=width, theme=theme, after="resize"):
                    d.settle()
                    self.assert_path_bar_shows(TREE[-1], names=True)
                    self.shot(f"{width}-{theme}-path-bar")
            # And a folder opened at this width.
            with self.subTest(width=width, after="navigate"):
                self.go_to_local(os.path.dirname(self.deep), TREE[-1])
                self.go_to_local(self.deep, LONG_NAME)
                d.settle()
                self.assert_path_bar_shows(TREE[-1], names=True)
        self.resize(1600, 1000)

    def make_listed_folders(self):
        """The local and the remote folder of LISTED_FILES; their paths."""
        local = os.path.join(self.deep, LISTED)
        remote = os.path.join(self.ftpd.root, *REMOTE_TREE)
        now = time.time()
        for folder in (local, remote):
            os.makedirs(folder, exist_ok=True)
            for name, size, when in LISTED_FILES:
                path = os.path.join(folder, name)
                with open(path, "wb") as f:
                    f.truncate(size)
                t = now - when * DAY if isinstance(when, int) else \
                    time.mktime(time.strptime(when, "%Y-%m-%d %H:%M:%S")) - time.timezone
                os.utime(path, (t, t))
        return local, "/" + "/".join(REMOTE_TREE)

    def test_3_sizes_dates_and_the_current_folder_stay_whole_at_each_size_and_zoom(self):
        """Both panes list files from bytes to gigabytes at the end of a deep
        path: at every size and zoom no size or date is cut (a short form
        shows, the full one in its tooltip), the header and the path bar
        show the current folder, and no control runs past the window or its
        pane or lies under another element."""
        d = self.d
        local, remote = self.make_listed_folders()
        self.go_to_local(local, LISTED_FILES[0][0])
        flows.go_to(d, "Remote", remote)
        d.find(f"{flows.pane('Remote')}//div[@role='row'][.//span[contains(@class,'fm-name')]"
               f"[normalize-space(.)={LISTED_FILES[0][0]!r}]]", "xpath", 20)

        def check(name):
            faults = []
            for side, pane in d.script(LISTS).items():
                self.assertEqual(pane["cells"], pane["columns"] * len(LISTED_FILES), side)
                if pane["cut"]:
                    faults.append(f"{side}: cut: {pane['cut']}")
                if pane["untitled"]:
                    faults.append(f"{side}: short forms without the full one: {pane['untitled']}")
                faults += header_faults(side, pane["header"], LISTED)
                if pane["stray"] or not pane["startMarked"] or pane["current"] != LISTED:
                    faults.append(f"{side}: path bar: cut or faded {pane['stray']}, hidden start "
                                  f"marked {pane['startMarked']}, ends with {pane['current']!r}")
            faults += d.script(NOT_PLACED)
            self.shot(f"lists-{name}")
            self.assertEqual(faults, [])

        self.at_each_size(LIST_SIZES, check)

    def test_5_each_pane_names_its_current_folder_at_each_size_and_zoom(self):
        """Both panes at the end of deep paths: at every size and zoom the
        current folder's name shows whole in the path bar or in the header,
        and a header that shows its path gives it room, also beside a
        selection's count. Longer names wrap in
        the path bar; one that four lines cannot hold shows all four and is
        named in full by its tooltip."""
        d = self.d
        local, remote = self.make_listed_folders()
        for base in (local, os.path.join(self.ftpd.root, *REMOTE_TREE)):
            os.makedirs(os.path.join(base, LONGER, OVERLONG), exist_ok=True)
        for kind, folder in (("listed", LISTED), ("longer", LONGER), ("overlong", OVERLONG)):
            if folder != LISTED:
                local, remote = os.path.join(local, folder), f"{remote}/{folder}"
            flows.go_to(d, "Local", local)
            flows.go_to(d, "Remote", remote)
            if folder == LISTED:
                # A file chosen in each pane: its count takes room in the header too.
                for side in ("Local", "Remote"):
                    d.click(f"{flows.pane(side)}//div[@role='row'][.//span[contains(@class,'fm-name')]"
                            f"[normalize-space(.)={LISTED_FILES[0][0]!r}]]", "xpath")
                    d.find(f"{flows.pane(side)}//span[normalize-space(.)='(1 selected)']", "xpath")

            def check(name):
                faults = []
                for side, pane in d.script(FOLDER_NAMED).items():
                    crumb, header = pane["crumb"], pane["header"]
                    self.assertEqual((crumb["text"], crumb["title"]), (folder, folder), side)
                    faults += header_faults(side, header, folder)
                    clamped = folder != LISTED and crumb["lines"] == 4
                    if not crumb["whole"] and not header.get("whole") and not clamped:
                        faults.append(f"{side}: {folder!r} shows nowhere whole: crumb cut {crumb['cut']} "
                                      f"on {crumb['lines']} lines, header {header}")
                faults += d.script(NOT_PLACED)
                self.shot(f"named-{kind}-{name}")
                self.assertEqual(faults, [])

            self.at_each_size(NAMED_SIZES, check, folder=kind)

    def test_4_a_connecting_ftp_row_shows_its_status_whole(self):
        """An FTP server that takes the connection and never greets keeps its
        row connecting: at every size and zoom where the server tree shows,
        the status is whole and clear of the row's menu button."""
        d = self.d
        silent = SilentServer()
        self.addCleanup(silent.close)
        name = "Stalling FTP server of the quarterly reports team"
        flows.add_ftp_server(d, silent.port, name)

        def connecting():
            # The connection gives up after its time limit (30 s), which a
            # slow machine can pass before every size is looked at: connect
            # again then.
            if (d.script(CONNECTING_ROW, name) or {}).get("busy") != "true":
                d.click(flows.server_row(name), "xpath")
                wait_for(lambda: (d.script(CONNECTING_ROW, name) or {}).get("busy") == "true", 20,
                         "the row to connect")

        connecting()
        try:
            for width, height, percent in LIST_SIZES:
                self.resize(width, height)
                flows.set_zoom(self.d, percent)
                if not d.script("return !!document.querySelector('.server-tree')"):
                    continue
                for theme in flows.themes(self.d):
                    with self.subTest(size=f"{width}x{height}", zoom=percent, theme=theme):
                        for _ in range(2):  # once more if the limit ran out just now
                            connecting()
                            d.settle()
                            row = d.script(CONNECTING_ROW, name)
                            if row and row.get("busy") == "true":
                                break
                        self.assertEqual(row, {"busy": "true", "text": "Connecting...", "cut": False,
                                               "underMenu": False, "menuOnTop": True, "menuInside": True})
                        self.shot(f"ftp-row-{width}-{percent}-{theme}")
        finally:
            d.press(CTRL, "0")
            self.resize(1600, 1000)
            silent.release()

    def test_2_every_control_stays_whole_from_80_to_150_percent(self):
        d = self.d
        self.resize(1280, 800)
        self.go_to_local(self.deep, LONG_NAME)
        d.click_text("Servers")
        d.find("input[placeholder='Search servers... (⌘K)']")
        try:
            for percent in ZOOMS:
                for theme in flows.themes(self.d):
                    flows.set_zoom(self.d, percent)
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
