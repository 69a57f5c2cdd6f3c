"""Steps through the real front end that several end-to-end tests share."""

import base64
import os
import re
import time

from ftpd import PASSWORD as FTP_PASSWORD, USER as FTP_USER
from harness import CTRL, ENTER, start_app, wait_for
from sshd import PASSWORD as SSH_PASSWORD, USER as SSH_USER, SshServer

PASSWORD = "Correct-Horse-42!"


def shot(driver, artifacts, name):
    driver.settle()
    driver.screenshot(os.path.join(artifacts, f"{name}.png"))


def themes(d):
    """Runs the body once in each theme, light first."""
    for theme in ("light", "dark"):
        if d.script("return document.documentElement.classList.contains('dark')") != (theme == "dark"):
            d.click("header.navbar button[aria-label^='Switch to']")
        wait_for(lambda: d.script("return document.documentElement.classList.contains('dark')") == (theme == "dark"),
                 10, f"the {theme} theme")
        yield theme


ZOOM_KEYS = {80: "--", 90: "-", 100: "", 110: "=", 125: "==", 150: "==="}


def set_zoom(d, percent):
    """The zoom at `percent` by its keys, from 100 %."""
    d.press(CTRL, "0")
    for key in ZOOM_KEYS[percent]:
        d.press(CTRL, key)
    wait_for(lambda: d.script("return document.querySelector('.zoom-indicator').textContent") == f"{percent}%",
             10, f"the zoom of {percent}%")
    d.settle()


def field(label):
    """XPath of the input (or text area, or select) that follows a label with this text."""
    return (f"//label[normalize-space(.)={label!r}]/following::*"
            "[self::input or self::textarea or self::select][1]")


def zoom_in(d, steps):
    """From 100 %, `steps` zoom steps up (3 for 150 %), waited for at the root font."""
    d.press(CTRL, "0")
    for _ in range(steps):
        d.press(CTRL, "=")
    size = {0: "16px", 3: "24px"}[steps]
    wait_for(lambda: d.script("return getComputedStyle(document.documentElement).fontSize") == size, 10,
             f"the root font at {size}")


def profile_entry(name):
    return f"//button[.//*[normalize-space(.)={name!r}]]"


def fill_create_profile(d, name):
    d.type(field("Profile Name"), name, "xpath")
    d.type(field("Master Password"), PASSWORD, "xpath")
    d.type(field("Confirm Password"), PASSWORD, "xpath")
    d.wait_text("Password strength: Strong")
    d.click_text("Create Profile")


def unlock(d, name):
    d.click(profile_entry(name), "xpath")
    d.wait_text("Enter your master password to unlock")
    d.type("input[type=password]", PASSWORD)
    d.click_text("Unlock Profile")
    d.find("header.navbar")


def first_run(d, name):
    """From a fresh data folder to the unlocked main view."""
    d.wait_text("Welcome to Orvane")
    d.click_text("Skip Intro")
    fill_create_profile(d, name)
    d.wait_text("Welcome Back")
    unlock(d, name)


def start_with_sshd(cls, binary, name="Ada Lovelace", app_env=None):
    """For a test class: the test sshd, and the app unlocked on a fresh
    profile; both close when the class is done, even if this fails half-way."""
    cls.sshd = SshServer()
    cls.addClassCleanup(cls.sshd.close)
    start(cls, binary, name, app_env)


def start(cls, binary, name, app_env=None):
    """For a test class: the app unlocked on a fresh profile."""
    cls.app = start_app(cls, binary, app_env)
    cls.d = cls.app.driver
    cls.d.start()
    first_run(cls.d, name)


def restart(d):
    d.async_script("window.__ORVANE__.invoke('plugin:window|close', {label: 'main'}); done(null);")
    if d.app_exit_code() != 0:
        raise AssertionError("the app did not exit cleanly")
    d.end_session()
    d.start()


def server_row(name):
    return f"//*[@role='treeitem'][contains(@class,'server-row')][.//text()[normalize-space(.)={name!r}]]"


def folder_row(name):
    return f"//*[@role='treeitem'][contains(@class,'folder-row')][.//text()[normalize-space(.)={name!r}]]"


def add_server(d, sshd, name, auth, shot=None):
    """Adds a server of the test sshd through the form, with a password or a pasted key."""
    d.click("button[title='Add Server']")
    d.wait_text("Add New Server")
    d.type(field("Server Name"), name, "xpath")
    d.type(field("Host"), "127.0.0.1", "xpath")
    d.on_script(field("Port"), "arguments[0].select()", using="xpath")
    d.type(field("Port"), str(sshd.port), "xpath")
    d.type(field("Username"), SSH_USER, "xpath")
    if auth == "password":
        d.type("input[placeholder='Enter password']", SSH_PASSWORD)
    else:
        d.click("//label[contains(@class,'auth-option')][normalize-space(.)='Private Key']", "xpath")
        # Pasted, as a user would: typed keys would lose the line breaks.
        d.on_script("textarea", """
            const [el, text] = arguments;
            Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(el, text);
            el.dispatchEvent(new Event('input', {bubbles: true}));
        """, sshd.private_key())
    if shot:
        shot(f"10-server-form-{auth}")
    d.click_text("Create Server")
    d.wait_toast("Server created successfully")
    d.find(server_row(name), "xpath")


def open_ftp_browser(d, ftpd, name):
    """Saves the FTP server `ftpd` through the form under `name` and opens its file manager."""
    add_ftp_server(d, ftpd.port, name)
    d.click(server_row(name), "xpath")
    d.wait_toast("FTP connection established", 20)


def add_ftp_server(d, port, name, password=FTP_PASSWORD, row=True):
    """Saves an FTP server on 127.0.0.1:`port` through the form under `name`;
    waits for its row unless `row` is false (a step made on its toast may
    have left the list)."""
    d.click_text("Servers")
    d.click("button[title='Add Server']")
    d.wait_text("Add New Server")
    d.type(field("Server Name"), name, "xpath")
    d.on_script(field("Protocol"), """
        const el = arguments[0];
        Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(el, 'ftp');
        el.dispatchEvent(new Event('change', {bubbles: true}));
    """, using="xpath")
    d.type(field("Host"), "127.0.0.1", "xpath")
    d.on_script(field("Port"), "arguments[0].select()", using="xpath")
    d.type(field("Port"), str(port), "xpath")
    d.type(field("Username"), FTP_USER, "xpath")
    d.type("input[placeholder='Enter password']", password)
    d.click_text("Create Server")
    d.wait_toast("Server created successfully")
    if row:
        d.find(server_row(name), "xpath")


def pane(side):
    """The file manager's pane ("Remote" or "Local")."""
    return f"//section[@aria-label='{side} files']"


def row(side, name):
    """The row of the entry `name` in a file manager's pane ("Remote" or "Local")."""
    return f"{pane(side)}//div[@role='row'][.//span[contains(@class,'fm-name')][normalize-space(.)={name!r}]]"


def open_activity(d):
    """Opens the activity panel, unless it is open."""
    if not d.script("return !!document.querySelector('.ap-panel')"):
        d.click("button[aria-label^='Activity Panel']")
    d.find(".ap-panel")


def close_activity(d):
    d.click("button[aria-label='Close panel']")
    wait_for(lambda: not d.script("return !!document.querySelector('.ap-panel')"), 10, "the panel to close")


def open_sftp_browser(d, server_name, folder):
    """Opens the file manager on a saved server and takes its remote pane to `folder`."""
    d.click_text("Servers")
    d.click(server_row(server_name), "xpath")
    d.wait_text("Choose what you'd like to open")
    d.click_text("SFTP Browser")
    d.find(pane("Remote"), "xpath", 30)
    go_to(d, "Remote", folder)


def go_to(d, side, folder, timeout=30):
    """Takes a file manager's pane ("Remote" or "Local") to `folder` through its path bar."""
    d.click(f"{pane(side)}//button[@aria-label='Edit path manually']", "xpath")
    path = f"{pane(side)}//input[@aria-label='Path']"
    d.on_script(path, "arguments[0].select()", using="xpath")
    d.type(path, folder, "xpath")
    d.press(ENTER)
    # Read, not looked for: a narrow pane's header leaves its path out.
    wait_for(lambda: folder in d.script(SHOWN_PATHS, side), timeout, f"the {side} pane at {folder}")


# The paths of the shown panes of side arguments[0].
SHOWN_PATHS = """
    return [...document.querySelectorAll(`section[aria-label='${arguments[0]} files']`)]
      .filter((p) => p.offsetParent !== null).map((p) => p.querySelector('.fm-pane-path').textContent.trim());
"""


def open_terminal(d, server_name, prompt=True):
    """Opens a terminal tab on a saved server; its session id once the prompt
    shows (once the tab shows, for a shell that shows none)."""
    d.click_text("Servers")
    d.click(server_row(server_name), "xpath")
    d.wait_text("Choose what you'd like to open")
    before = visible_terminal(d, 0.5)
    d.click_text("Terminal")
    session = wait_for(lambda: (s := visible_terminal(d)) != before and s, 15, "a new terminal")
    if prompt:
        wait_screen(d, session, r"\$ ?$|\$ ", 15)
    return session


def open_local_terminal(d):
    """Opens a further local terminal tab; its session id once it shows."""
    d.click("button[aria-label='Local Terminal']")
    d.find_text("New Local Terminal", "button", 15)
    before = visible_terminal(d)
    d.click_text("New Local Terminal")
    return wait_for(lambda: (s := visible_terminal(d)) != before and s, 15, "a new terminal")


def visible_terminal(d, timeout=15):
    """Session id of the terminal that is shown; None when none shows within `timeout`."""
    try:
        return wait_for(lambda: d.script(
            "const t = [...document.querySelectorAll('[data-session-id]')]"
            ".find(e => e.offsetParent !== null); return t && t.dataset.sessionId"), timeout, "a terminal")
    except TimeoutError:
        if timeout < 15:
            return None
        raise


def settled_terminal(d, quiet=1.5, timeout=30):
    """The terminal that is shown once it has stayed the same for `quiet`
    seconds: a restoration or a reconnect may still switch what is shown,
    and keys typed meanwhile would go elsewhere."""
    deadline = time.monotonic() + timeout
    current, since = None, time.monotonic()
    while time.monotonic() < deadline:
        now = visible_terminal(d)
        if now != current:
            current, since = now, time.monotonic()
        elif time.monotonic() - since >= quiet:
            return current
        time.sleep(0.1)
    raise TimeoutError("the shown terminal did not settle")


# Page side: the session's emulator (either renderer), and the text of its screen.
TERMINAL_JS = """
const terminalOf = (session) => {
  const host = document.querySelector(`[data-session-id='${session}'] .terminal-host`);
  return host && host.terminal;
};
const screenOf = (t) => {
  const b = t.buffer.active, rows = [];
  for (let y = 0; y < t.rows; y++) rows.push(b.getLine(b.viewportY + y)?.translateToString(true) ?? '');
  return rows;
};
"""


# Builds before the emulator was exposed drew every row in the page; the
# benchmarks still read those (their baselines).
DRAWN_ROWS_JS = """
const drawnRows = (session) => {
  const rows = document.querySelector(`[data-session-id='${session}'] .xterm-rows`);
  return rows && [...rows.children].map((r) => r.textContent);
};
"""


def terminal_screen(d, session):
    return d.script(TERMINAL_JS + DRAWN_ROWS_JS + "const t = terminalOf(arguments[0]);"
                    " return (t ? screenOf(t) : drawnRows(arguments[0]) || []).join('\\n')", session)


def run_in(d, session, command):
    d.script("document.querySelector(`[data-session-id='${arguments[0]}'] .xterm-helper-textarea`).focus()",
             session)
    d.type_focused(command + ENTER)


def wait_screen(d, session, pattern, timeout=15):
    try:
        return wait_for(lambda: re.search(pattern, terminal_screen(d, session)), timeout,
                        f"{pattern!r} in the terminal")
    except TimeoutError:
        print("SCREEN:", repr(terminal_screen(d, session)))
        raise


def shot_pixels(d, path, element_js, reduce_js):
    """Saves a screenshot at `path` and answers what `reduce_js` (a function
    of the RGBA bytes, as an expression) makes of its pixels inside the box
    of the element `element_js` (an expression) finds."""
    png = base64.b64encode(d.screenshot(path)).decode()
    return d.async_script(f"""
const [png] = arguments;
const r = ({element_js}).getBoundingClientRect();
const reduce = {reduce_js};
const img = new Image();
img.onload = () => {{
  const scale = img.width / window.innerWidth;
  const c = document.createElement('canvas');
  c.width = img.width;
  c.height = img.height;
  const g = c.getContext('2d');
  g.drawImage(img, 0, 0);
  done(reduce(g.getImageData(r.left * scale, r.top * scale, r.width * scale, r.height * scale).data));
}};
img.onerror = () => done(null);
img.src = 'data:image/png;base64,' + png;""", png)

# From the next frame on, once a frame after each change of the page, what shows is
# logged: each toast on screen (message and count), and every point of the
# controls named by `arguments[0]` (css, xpath, or "prompt" for the line a
# shown terminal's cursor is on) that a toast covers, found by asking the page
# what is on top at the middle and the corners of each; and which of them were
# not on screen. Read afterwards, so no toast's short life is raced.
COVER_WATCH = """
    const [queries] = arguments;
    const seen = (el) => el.getClientRects().length > 0;
    const boxOf = (el) => el.getBoundingClientRect();
    const prompts = () => [...document.querySelectorAll('[data-session-id]')].filter((e) => e.offsetParent !== null)
      .map((host) => {
        const t = host.querySelector('.terminal-host')?.terminal, screen = host.querySelector('.xterm-screen');
        if (!t || !screen) return null;
        const r = screen.getBoundingClientRect(), line = r.height / t.rows, top = r.top + t.buffer.active.cursorY * line;
        return {left: r.left, top, right: r.right, bottom: top + line};
      }).filter(Boolean);
    const find = (q) => q === 'prompt' ? prompts()
      : (q.startsWith('/') || q.startsWith('(')
          ? (() => { const r = document.evaluate(q, document, null, 7, null);
                     return [...Array(r.snapshotLength).keys()].map((i) => r.snapshotItem(i)); })()
          : [...document.querySelectorAll(q)]).filter(seen).map(boxOf);
    const points = (b) => {
      const i = Math.min(2, (b.right - b.left) / 4, (b.bottom - b.top) / 4);
      return [[(b.left + b.right) / 2, (b.top + b.bottom) / 2], [b.left + i, b.top + i], [b.right - i, b.top + i],
              [b.left + i, b.bottom - i], [b.right - i, b.bottom - i]]
        .filter(([x, y]) => x >= 0 && y >= 0 && x < innerWidth && y < innerHeight);
    };
    const log = window.__coverLog = [];
    let last = '', frame = 0;
    const record = () => {
      frame = 0;
      const toasts = [...document.querySelectorAll('.toast')].filter(seen).map((el) =>
        [el.querySelector('.toast-message').textContent, el.querySelector('.toast-count')?.textContent ?? '']);
      const covered = [], missing = [];
      for (const q of queries) {
        const boxes = find(q);
        if (!boxes.length) missing.push(q);
        for (const b of boxes) for (const [x, y] of points(b)) {
          if (document.elementFromPoint(x, y)?.closest('.toast-stack')) covered.push([q, Math.round(x), Math.round(y)]);
        }
      }
      const entry = {toasts, covered, missing, dialog: !!document.querySelector('[role=dialog]')};
      const key = JSON.stringify(entry);
      if (key !== last) { last = key; log.push(entry); }
    };
    window.__coverWatch?.disconnect();
    window.__coverWatch = new MutationObserver(() => { frame ||= requestAnimationFrame(record); });
    window.__coverWatch.observe(document.documentElement,
      {subtree: true, childList: true, characterData: true, attributes: true, attributeFilter: ['style', 'class']});
    frame = requestAnimationFrame(record);
"""


def watch_cover(d, controls):
    """Starts COVER_WATCH over `controls`, with a fresh log."""
    d.script(COVER_WATCH, controls)


def cover_log(d, shown=0, timeout=10):
    """COVER_WATCH's log, once a frame with `shown` toasts is in it (the
    frame after a toast shows is logged a moment after it): as it stands if
    none comes within `timeout`, for the check to say so."""
    try:
        return wait_for(lambda: (log := d.script("return window.__coverLog")) is not None and
                        (max((len(e["toasts"]) for e in log), default=0) >= shown) and log, timeout if shown else 0,
                        f"a frame with {shown} toasts logged")
    except TimeoutError:
        return d.script("return window.__coverLog")


def close_toasts(d):
    """Closes every toast on screen."""
    wait_for(lambda: not d.script(
        "const all = [...document.querySelectorAll('.toast-close')]; all.forEach((b) => b.click()); return all.length"),
        10, "the toasts to close")


# Once a toast holding `arguments[0]` shows from now on (or shows again, as a
# repeat merged into one on screen), clicks each of `arguments[1]` (css, or
# xpath from "/" or "(") in turn as it shows: a user who acts at once, before
# the toast's time is up however slow the machine.
ON_TOAST = """
    const [message, clicks] = arguments;
    const left = [...clicks];
    (window.__onToasts ||= []).push(left);
    const find = (q) => q.startsWith('/') || q.startsWith('(')
      ? document.evaluate(q, document, null, 9, null).singleNodeValue : document.querySelector(q);
    const shown = () => [...document.querySelectorAll('.toast')]
      .filter((el) => el.querySelector('.toast-message').textContent.includes(message))
      .map((el) => [el, el.querySelector('.toast-count')?.textContent ?? '']);
    const before = new Map(shown());
    let seen = false;
    const step = () => {
      seen ||= shown().some(([el, count]) => before.get(el) !== count);
      while (seen && left.length && find(left[0])) find(left.shift()).click();
      if (!left.length) watch.disconnect();
    };
    const watch = new MutationObserver(step);
    watch.observe(document.body, {subtree: true, childList: true, characterData: true});
"""


def on_toast(d, message, clicks):
    """Clicks `clicks` in turn as soon as a toast holding `message` shows;
    `wait_on_toast` waits for all such clicks to be made."""
    d.script(ON_TOAST, message, clicks)


def wait_on_toast(d, timeout=30):
    wait_for(lambda: d.script("return window.__onToasts.every((left) => left.length === 0)"), timeout,
             "the clicks once the toasts showed")


def watch_toasts_over(d, controls, raise_toasts, shown=1, attempts=3):
    """Runs `raise_toasts`, which leaves `controls` on screen with toasts
    over them, then watches the controls; a toast lives five seconds, and on a
    machine too slow to bring the controls up in that time `shown` of them
    are gone: the whole runs again, from no toast."""
    for _ in range(attempts):
        close_toasts(d)
        raise_toasts()
        watch_cover(d, controls)
        if len(wait_for(lambda: cover_log(d), 10, "a frame watched")[0]["toasts"]) >= shown:
            return
    raise AssertionError(f"{shown} toasts never showed over {controls} at once")


def assert_uncovered(case, log, where, shown=1, under_dialog=False, all_shown=False):
    """In all of COVER_WATCH's `log`, no toast covered a named control, each
    was on screen, and `shown` toasts at least showed at once over them. With
    a dialog open the page behind it takes no click, and covering it does no
    harm, unless `under_dialog` asks for the controls to be clear all the same
    (a dialog's own buttons, the title bar). With `all_shown`, only the
    frames that show every control count (those of a dialog opened on the way)."""
    if all_shown:
        log = [e for e in log if not e["missing"]] or [{"toasts": [], "covered": [], "missing": [], "dialog": False}]
    with case.subTest(where=where):
        case.assertEqual([(e["toasts"], e["covered"]) for e in log if e["covered"] and (under_dialog or not e["dialog"])],
                         [], "a toast covered a control")
        case.assertEqual([e["missing"] for e in log if e["missing"] and e["toasts"]], [],
                         "a control to check was not on screen")
        case.assertGreaterEqual(max(len(e["toasts"]) for e in log), shown, "too few toasts at once")
