#!/usr/bin/env python3
"""Start-up to the login screen, in the real window (needs root and Xvfb, as
the end-to-end tests do). Each side is a build of the program; the sides take
turns, each run a fresh display and a fresh copy of a data folder that holds
one profile (made once a side through the first-run screens, WebKit's own
data left out), so the window opens on the login screen.

Times are from the program's exec (the launch wrapper notes the clock just
before it) to what the X server draws, read from its DAMAGE extension on the
root window (a separate process logs each damaged rectangle as it arrives):
  first frame: the first rectangle drawn after exec;
  login still: the end of the last drawing before the screen rests, the
    login form ("Welcome Back" and the profile) being shown: the screen rests
    once nothing bigger than a text caret has been drawn for QUIET seconds and
    the page has no finite animation running and its fonts loaded.
Prints each side's median and spread, the in-page figures of the last run of
each side (navigation timing, first contentful paint, the largest resources),
and the load."""

import contextlib
import ctypes
import os
import select
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from bench_common import alternate, sides_and_runs, spread  # noqa: E402
import early_output  # noqa: E402
import flows  # noqa: E402
from harness import App, wait_for  # noqa: E402

# Nothing drawn for this long (about 30 frames) counts as resting.
QUIET = 0.5
# Rectangles this narrow or small are a caret's blink, not the screen changing.
CARET_WIDTH = 3
PROFILE = "Bench"

LOGIN_SHOWN = """
const title = document.querySelector('h1.auth-title');
return !!title && title.textContent === 'Welcome Back' && title.offsetParent !== null &&
  document.body.textContent.includes(arguments[0]);
"""

PAGE_AT_REST = """
const moving = document.getAnimations().some(a => a.playState === 'running' &&
  a.effect && a.effect.getComputedTiming().endTime !== Infinity);
return !moving && document.fonts.status === 'loaded';
"""

# Milliseconds since the epoch of the page's own marks, and its resources.
PAGE_FIGURES = """
const nav = performance.getEntriesByType('navigation')[0] || {};
const paint = Object.fromEntries(performance.getEntriesByType('paint').map(e => [e.name, e.startTime]));
const resources = performance.getEntriesByType('resource').map(r =>
  [r.name.replace(/^[a-z]+:\\/\\/[^/]*/, ''), r.startTime, r.responseEnd, r.initiatorType]);
return {origin: performance.timeOrigin, fetchStart: nav.fetchStart, responseEnd: nav.responseEnd,
        domInteractive: nav.domInteractive, domContentLoaded: nav.domContentLoadedEventEnd,
        load: nav.loadEventEnd, fcp: paint['first-contentful-paint'], resources,
        fonts: [...document.fonts].filter(f => f.status === 'loaded').map(f => f.family + ' ' + f.weight)};
"""


def watch_damage():
    """Prints 'seconds-since-epoch x y width height' for each rectangle the X
    server on $DISPLAY draws, after a first line 'ready'."""
    x11 = ctypes.CDLL("libX11.so.6")
    damage = ctypes.CDLL("libXdamage.so.1")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XConnectionNumber.argtypes = [ctypes.c_void_p]
    x11.XPending.argtypes = [ctypes.c_void_p]
    x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    damage.XDamageQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                             ctypes.POINTER(ctypes.c_int)]
    damage.XDamageCreate.restype = ctypes.c_ulong
    damage.XDamageCreate.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]

    class Rect(ctypes.Structure):
        _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short),
                    ("width", ctypes.c_ushort), ("height", ctypes.c_ushort)]

    class DamageNotify(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("drawable", ctypes.c_ulong), ("damage", ctypes.c_ulong),
                    ("level", ctypes.c_int), ("more", ctypes.c_int), ("timestamp", ctypes.c_ulong),
                    ("area", Rect), ("geometry", Rect)]

    class Event(ctypes.Union):
        _fields_ = [("type", ctypes.c_int), ("damage", DamageNotify), ("pad", ctypes.c_long * 24)]

    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("no display")
    event_base, error_base = ctypes.c_int(), ctypes.c_int()
    if not damage.XDamageQueryExtension(display, ctypes.byref(event_base), ctypes.byref(error_base)):
        sys.exit("the X server has no DAMAGE extension")
    damage.XDamageCreate(display, x11.XDefaultRootWindow(display), 0)  # XDamageReportRawRectangles
    x11.XFlush(display)
    print("ready", flush=True)
    fd = x11.XConnectionNumber(display)
    event = Event()
    while True:
        select.select([fd], [], [])
        now = time.time()
        while x11.XPending(display):
            x11.XNextEvent(display, ctypes.byref(event))
            if event.type == event_base.value:  # XDamageNotify
                a = event.damage.area
                sys.stdout.write(f"{now:.6f} {a.x} {a.y} {a.width} {a.height}\n")
        sys.stdout.flush()


class DamageLog:
    """The watcher above on an app's display, read as it goes."""

    def __init__(self, display_name):
        self.proc = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--watch-damage"],
                                     env=dict(os.environ, DISPLAY=display_name), stdout=subprocess.PIPE)
        self.rects = []
        self._rest = b""
        if self.proc.stdout.readline().strip() != b"ready":
            raise RuntimeError("the damage watcher did not start")

    def read(self):
        fd = self.proc.stdout.fileno()
        while select.select([fd], [], [], 0)[0]:
            chunk = os.read(fd, 1 << 16)
            if not chunk:
                break
            lines = (self._rest + chunk).split(b"\n")
            self._rest = lines.pop()
            for line in lines:
                t, x, y, w, h = line.split()
                self.rects.append((float(t), int(x), int(y), int(w), int(h)))
        return self.rects

    def close(self):
        self.proc.kill()
        self.proc.wait()


def started_ticks(pid):
    """When a process started, in clock ticks since boot."""
    with open(f"/proc/{pid}/stat") as f:
        return int(f.read().rsplit(")", 1)[1].split()[19])


def web_process_start(d):
    """Seconds from the app's start to its web process's, in clock ticks (10 ms)."""
    app = d.app_pid()
    web = next(p for p, name in early_output.processes_below(app).items() if name.startswith("WebKitWebProc"))
    return (started_ticks(web) - started_ticks(app)) / os.sysconf("SC_CLK_TCK")


def timed_wrapper(d):
    """Rewrites the harness's launch wrapper to note the clock just before exec."""
    with open(d.wrapper) as f:
        body = f.read().split("\n", 1)[1]
    d.exec_file = os.path.join(d.workdir, "exec-time")
    with open(d.wrapper, "w") as f:
        f.write(f'#!/bin/bash\necho "$EPOCHREALTIME" > "{d.exec_file}"\n' + body)


def make_profile(binary, folder):
    """A data folder holding one profile, made by `binary` through the first-run screens."""
    with contextlib.ExitStack() as cleanup:
        app = App(os.path.abspath(binary))
        cleanup.callback(app.close)
        app.driver.start()
        flows.first_run(app.driver, PROFILE)
        # Closed as a user closes it, so the profile is written out in order.
        app.driver.async_script("window.__ORVANE__.invoke('plugin:window|close', {label: 'main'}); done(null);")
        if app.driver.app_exit_code() != 0:
            raise RuntimeError("the app did not exit cleanly")
        app.driver.end_session()
        shutil.copytree(app.data_home, folder)
        with open(os.path.join(folder, "made-in"), "w") as f:
            f.write(app.data_home)
    for webkit in (os.path.join(root, d) for root, dirs, _ in os.walk(folder) for d in dirs if d == "webkit"):
        shutil.rmtree(webkit, ignore_errors=True)


def place_profile(template, data_home):
    """The template's copy in `data_home`, the profiles' paths pointed there."""
    shutil.rmtree(data_home)
    shutil.copytree(template, data_home)
    with open(os.path.join(data_home, "made-in")) as f:
        made_in = f.read()
    for root, _, files in os.walk(data_home):
        for name in files:
            if name == "profiles.json":
                path = os.path.join(root, name)
                with open(path) as f:
                    text = f.read()
                with open(path, "w") as f:
                    f.write(text.replace(made_in, data_home))


def one_run(binary, template):
    """Seconds from exec to the first frame and to the login screen at rest; the page's figures."""
    with contextlib.ExitStack() as cleanup:
        app = App(os.path.abspath(binary))
        cleanup.callback(app.close)
        place_profile(template, app.data_home)
        d = app.driver
        timed_wrapper(d)
        log = DamageLog(app.display.name)
        cleanup.callback(log.close)
        d.start()
        wait_for(lambda: d.script(LOGIN_SHOWN, PROFILE), 30, "the login screen")
        with open(d.exec_file) as f:
            started = float(f.read())

        def drawn():  # the app's own: the display's first drawing comes before
            return [r for r in log.read() if r[0] >= started]

        def at_rest():
            rects = [r for r in drawn() if r[3] > CARET_WIDTH]
            return (rects and time.time() - rects[-1][0] >= QUIET and d.script(PAGE_AT_REST)
                    and rects[-1][0])
        still = wait_for(at_rest, 30, "the login screen to rest")
        first = drawn()[0][0]
        page = d.script(PAGE_FIGURES)
        page["web"] = web_process_start(d)
        return first - started, still - started, page, started


def print_page(name, page, started):
    origin = page["origin"] / 1000 - started

    def at(ms):
        return f"{(origin + ms / 1000) * 1000:.0f}" if ms is not None else "-"
    print(f"  {name}, last run, ms from exec: web process started {page['web'] * 1000:.0f} (10 ms ticks), "
          f"page's time origin {origin * 1000:.0f}, response end "
          f"{at(page['responseEnd'])}, DOM interactive {at(page['domInteractive'])}, DOMContentLoaded "
          f"{at(page['domContentLoaded'])}, load {at(page['load'])}, first contentful paint {at(page['fcp'])}")
    slow = sorted(page["resources"], key=lambda r: r[1] - r[2])[:6]
    if slow:  # WebKit times no resource of the app's own scheme
        print(f"    {len(page['resources'])} resources; longest: " +
              ", ".join(f"{n} {at(s)}-{at(e)}" for n, s, e, _ in slow))
    print(f"    typefaces loaded: {', '.join(page['fonts']) or 'none'}")


def main():
    if sys.argv[1:] == ["--watch-damage"]:
        return watch_damage()
    opts, sides = sides_and_runs(6)

    with contextlib.ExitStack() as cleanup:
        templates = {}
        for name, binary in sides:
            folder = os.path.join(os.environ.get("TMPDIR", "/tmp"), f"orvane-startup-{os.getpid()}-{len(templates)}")
            cleanup.callback(shutil.rmtree, folder, True)
            make_profile(binary, folder)
            templates[name] = folder
        got = alternate(opts.runs, [(name, lambda b=binary, n=name: one_run(b, templates[n]))
                                    for name, binary in sides])

    print(f"start-up to the login screen, {opts.runs} runs a side in turn, from exec "
          f"(still: nothing but a caret drawn for {QUIET} s, no animation, fonts in):")
    for name, runs in got.items():
        first = [r[0] for r in runs]
        still = [r[1] for r in runs]
        print(f"  {name}: first frame {spread(first)} s, login screen drawn and still {spread(still)} s  [runs: "
              + ", ".join(f"{f * 1000:.0f}/{s * 1000:.0f} ms" for f, s in zip(first, still)) + "]", flush=True)
    for name, runs in got.items():
        print_page(name, runs[-1][2], runs[-1][3])
    print("  load:" + subprocess.run(["uptime"], capture_output=True, text=True).stdout.split("load")[-1].rstrip()
          .replace(" average:", ""))


if __name__ == "__main__":
    main()
