"""Drives the real Orvane window: Xvfb for a display, WebKitWebDriver for the
page, all on this machine only. Used by the end-to-end tests."""

import argparse
import base64
import itertools
import json
import os
import select
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import unittest
import time
import urllib.error
import urllib.request


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(predicate, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    raise TimeoutError(f"timed out waiting for {what}")


class Display:
    """A private X server; loopback only (no TCP listener at all). Xvfb picks
    its own free display number, so two tests starting at once never share one."""

    def __init__(self):
        read_end, write_end = os.pipe()
        try:
            self.proc = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-noreset", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(write_end,))
        finally:
            os.close(write_end)
        try:
            with os.fdopen(read_end, "rb") as r:
                number = _read_line(r, 20, self.proc)
        except BaseException:
            self.close()
            raise
        self.name = f":{number}"

    def close(self):
        stop(self.proc)


def _read_line(stream, timeout, proc):
    """The first line a child writes to `stream`, waiting at most `timeout`."""
    deadline = time.monotonic() + timeout
    data = b""
    while not data.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or proc.poll() is not None:
            raise TimeoutError("Xvfb did not start")
        ready, _, _ = select.select([stream], [], [], min(left, 0.2))
        if ready:
            chunk = os.read(stream.fileno(), 64)
            if not chunk:
                raise TimeoutError("Xvfb did not start")
            data += chunk
    return data.decode().strip()


def stop(proc, timeout=10):
    """Ends a child process, killing it if it does not go in time."""
    if proc.poll() is None:
        proc.terminate()
    try:
        proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def listener_pid(port):
    """The pid of the process that listens on TCP `port` of this machine, or None."""
    inodes = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                next(f)
                for row in f:
                    cols = row.split()
                    if cols[3] == "0A" and int(cols[1].split(":")[1], 16) == port:
                        inodes.add(f"socket:[{cols[9]}]")
        except OSError:
            pass
    if not inodes:
        return None
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            for fd in os.listdir(f"/proc/{pid}/fd"):
                if os.readlink(f"/proc/{pid}/fd/{fd}") in inodes:
                    return int(pid)
        except OSError:
            pass
    return None


def serve_on_free_port(start, attempts=5, timeout=20):
    """Starts a server with `start(port)` (a Popen) on a free port and waits
    until that very process listens there: a port picked free can be taken by
    another process before the server binds it, and then a connect would reach
    the other process. Tries a new port when that happens."""
    for _ in range(attempts):
        port = free_port()
        proc = start(port)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline and proc.poll() is None:
            if listener_pid(port) == proc.pid:
                return port, proc
            time.sleep(0.05)
        stop(proc)
    raise RuntimeError("no free port could be held")


class WebDriverError(Exception):
    def __init__(self, text):
        super().__init__(text)
        try:
            self.error = json.loads(text)["value"]["error"]
        except (ValueError, KeyError, TypeError):
            self.error = None


# An element that a re-render replaced after it was found, and one that a
# passing overlay (a toast) covers: a user finds the first again and waits for
# the second to pass. Either way the step fails once its time limit is up.
STALE = "stale element reference"
COVERED = "element click intercepted"

# Every toast the page shows is logged as it shows, its message in
# `__toastsShown`: a toast lives five seconds, which a busy machine can use up
# before a test looks. A repeat merged into a toast on screen is logged again.
# Installed once per page. With no arguments, the count logged so far (a mark);
# with `arguments[0]`, the first message holding it logged since the mark
# `arguments[1]` and not taken yet is taken and returned (or null).
TOAST_RECORD = """
    if (!window.__toastsShown) {
      const shown = window.__toastsShown = [], counts = new WeakMap();
      const toasts = document.getElementsByClassName('toast');
      const record = () => {
        for (const el of toasts) {
          const count = el.querySelector('.toast-count')?.textContent ?? '';
          if (counts.get(el) === count) continue;
          counts.set(el, count);
          shown.push({message: el.querySelector('.toast-message')?.textContent ?? '', taken: false});
        }
      };
      new MutationObserver(record).observe(document.documentElement, {subtree: true, childList: true, characterData: true});
      record();
    }
    const [text, since] = arguments, shown = window.__toastsShown;
    if (text == null) return shown.length;
    const found = shown.slice(since ?? 0).find((t) => !t.taken && t.message.includes(text));
    if (!found) return null;
    found.taken = true;
    return found.message;
"""

# WebDriver codes of the modifier and control keys.
CTRL = "\ue009"
SHIFT = "\ue008"
ENTER = "\ue007"
ESCAPE = "\ue00c"
TAB = "\ue004"
HOME = "\ue011"

# The app's own words when the port WebKitWebDriver chose for it was taken meanwhile.
INSPECTOR_PORT_TAKEN = "Failed to start remote inspector server"


class Driver:
    """WebKitWebDriver on a loopback port, launching the app through a wrapper
    that records the app's pid, console output and exit code."""

    def __init__(self, display, binary, data_home, workdir, console, app_env=None):
        self.workdir = workdir
        self.console = console
        self.exit_file = os.path.join(workdir, "exit-code")
        self.pid_file = os.path.join(workdir, "app-pid")
        self.wrapper = os.path.join(workdir, "orvane-wrapper")
        with open(self.wrapper, "w") as f:
            f.write("#!/bin/sh\n"
                    + "".join(f"export {k}={shlex.quote(v)}\n" for k, v in (app_env or {}).items())
                    + f'"{binary}" "$@" >> "{console}" 2>&1 &\n'
                    f'echo $! > "{self.pid_file}"\n'
                    "wait $!\n"
                    f'echo $? > "{self.exit_file}"\n')
        os.chmod(self.wrapper, 0o755)
        self.env = dict(os.environ, DISPLAY=display.name, XDG_DATA_HOME=data_home,
                        HOME=workdir, NO_AT_BRIDGE="1")
        self.env.pop("WAYLAND_DISPLAY", None)
        self.log = open(os.path.join(workdir, "driver.log"), "w")
        self.session = None
        self.retired = []  # drivers of sessions that WebKit ended, stopped at close
        self._launch()

    def _launch(self):
        self.port, self.proc = serve_on_free_port(lambda port: subprocess.Popen(
            ["WebKitWebDriver", f"--port={port}", "--host=local"],
            env=self.env, stdout=self.log, stderr=subprocess.STDOUT))
        wait_for(self._ready, 20, "WebKitWebDriver")

    def _ready(self):
        try:
            self._request("GET", "/status")
            return True
        except (urllib.error.URLError, ConnectionError, WebDriverError):
            return False

    def _request(self, method, path, body=None, timeout=60):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as resp:
                return json.loads(resp.read() or b"null").get("value")
        except urllib.error.HTTPError as e:
            raise WebDriverError(e.read().decode(errors="replace")) from None

    def _console_since(self, offset):
        try:
            with open(self.console, "rb") as f:
                f.seek(offset)
                return f.read().decode(errors="replace")
        except OSError:
            return ""

    def _console_size(self):
        try:
            return os.path.getsize(self.console)
        except OSError:
            return 0

    def app_pid(self):
        try:
            with open(self.pid_file) as f:
                return int(f.read().strip() or 0) or None
        except (OSError, ValueError):
            return None

    def start(self, attempts=3):
        """Starts the app in a new session. WebKitWebDriver picks the port of
        the app's inspector server before the app starts; when another process
        takes it first, the app says so and the session would never come up:
        that app and its driver are ended and the start tried again."""
        caps = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": self.wrapper, "args": ["--automation"]}}}}
        for attempt in range(attempts):
            for stale_file in (self.exit_file, self.pid_file):
                if os.path.exists(stale_file):
                    os.remove(stale_file)
            mark = self._console_size()
            outcome = {}

            def create():
                try:
                    outcome["session"] = self._request("POST", "/session", caps, timeout=120)["sessionId"]
                except Exception as e:  # noqa: BLE001 - handed to the waiting thread
                    outcome["error"] = e

            creator = threading.Thread(target=create, daemon=True)
            creator.start()
            taken = ended = False
            while creator.is_alive() and not taken and not ended:
                creator.join(0.2)
                taken = INSPECTOR_PORT_TAKEN in self._console_since(mark)
                ended = os.path.exists(self.exit_file)
            if ended and not taken and "session" not in outcome:
                stop(self.proc)
                self._launch()
                raise RuntimeError("the app ended while starting: " + self._console_since(mark)[-2000:])
            if not taken:
                if "error" in outcome:
                    raise outcome["error"]
                self.session = outcome["session"]
                break
            # The driver would wait for that app for good: both go.
            self._kill_app()
            stop(self.proc)
            if attempt == attempts - 1:
                raise RuntimeError("the app's inspector port was taken at every start")
            self._launch()
            print(f"harness: the app's inspector port was taken; starting again ({attempt + 2}/{attempts})",
                  file=sys.stderr)
        wait_for(lambda: self.script("return document.readyState") == "complete", 30, "the page")
        self.script(TOAST_RECORD)

    def reattach(self):
        """A new session on the running app. WebKit ends the automation
        session when the page's web process ends, and the driver then refuses
        every command of it; the app and its inspector server live on, so a
        driver of its own reaches them at their address."""
        with open(f"/proc/{self.app_pid()}/environ", "rb") as f:
            env = dict(v.split(b"=", 1) for v in f.read().split(b"\0") if b"=" in v)
        target = env[b"WEBKIT_INSPECTOR_SERVER"].decode()
        self.retired.append(self.proc)
        self._launch()
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {"targetAddress": target}}}}
        self.session = self._request("POST", "/session", caps, timeout=120)["sessionId"]

    def wait_page(self, timeout=30):
        """Waits until the window shows a page that has loaded; while it has
        none (its web process gone), scripts fail."""
        def loaded():
            try:
                return self.script("return document.readyState") == "complete"
            except WebDriverError:
                return False
        wait_for(loaded, timeout, "the page")
        self.script(TOAST_RECORD)

    def script(self, source, *args):
        return self._request("POST", f"/session/{self.session}/execute/sync",
                             {"script": source, "args": list(args)})

    def async_script(self, source, *args):
        """`source` gets `done` as its last argument and calls it with the result."""
        wrapped = "const done = arguments[arguments.length - 1];\n" + source
        return self._request("POST", f"/session/{self.session}/execute/async",
                             {"script": wrapped, "args": list(args)})

    def invoke(self, cmd, args=None):
        """Calls a command through the page's bridge: ("ok", value) or ("error", text)."""
        return tuple(self.async_script(
            "window.__ORVANE__.invoke(arguments[0], arguments[1])"
            ".then(v => done(['ok', v]), e => done(['error', e]));", cmd, args or {}))

    # Element helpers: real pointer and keyboard input through WebDriver.
    ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf"

    def find(self, selector, using="css selector", timeout=10):
        """Waits for a visible element and returns its WebDriver id."""
        def look():
            try:
                found = self._request("POST", f"/session/{self.session}/elements",
                                      {"using": using, "value": selector})
            except WebDriverError:
                return None
            for el in found or []:
                eid = el[self.ELEMENT_KEY]
                try:
                    if self._request("GET", f"/session/{self.session}/element/{eid}/displayed"):
                        return eid
                except WebDriverError as e:
                    if e.error != STALE:
                        raise
            return None
        return wait_for(look, timeout, f"element {selector}")

    def on(self, selector, act, using="css selector", timeout=10):
        """Finds the element and calls `act(eid)` with it, as a user acts on a
        live page: when a re-render replaced the element between the two, or
        a passing overlay covers it, it is found again, within the step's time
        limit. A list of selectors hands `act` a list of ids."""
        deadline = time.monotonic() + timeout
        several = isinstance(selector, list)
        while True:
            eids = [self.find(one, using, max(deadline - time.monotonic(), 1))
                    for one in (selector if several else [selector])]
            try:
                return act(eids if several else eids[0])
            except WebDriverError as e:
                if e.error not in (STALE, COVERED) or time.monotonic() >= deadline:
                    raise
                time.sleep(0.05)

    def on_script(self, selector, source, *args, using="css selector", timeout=10):
        """Runs `source` with the element as arguments[0] (for a list of
        selectors, the elements in order), then `args`."""
        def run(eids):
            elements = [self.element(e) for e in (eids if isinstance(eids, list) else [eids])]
            return self.script(source, *elements, *args)
        return self.on(selector, run, using, timeout)

    def element(self, eid):
        """An element id in the form scripts take as an argument."""
        return {self.ELEMENT_KEY: eid}

    def find_text(self, text, tag="*", timeout=10):
        """The visible element of that tag whose whole text is `text`."""
        return self.find(self._text_xpath(text, tag), "xpath", timeout)

    @staticmethod
    def _text_xpath(text, tag):
        return f"//{tag}[normalize-space(.)={json.dumps(text)}]"

    def _click(self, eid):
        self._request("POST", f"/session/{self.session}/element/{eid}/click", {})

    def click(self, selector, using="css selector", timeout=10):
        self.on(selector, self._click, using, timeout)

    def click_text(self, text, tag="button", timeout=10):
        self.on(self._text_xpath(text, tag), self._click, "xpath", timeout)

    def type(self, selector, text, using="css selector", timeout=10):
        self.on(selector, lambda eid: self._request("POST", f"/session/{self.session}/element/{eid}/value",
                                                    {"text": text}), using, timeout)

    def press(self, *keys):
        """Presses the keys together (WebDriver key codes such as CTRL) and releases them."""
        down = [{"type": "keyDown", "value": k} for k in keys]
        up = [{"type": "keyUp", "value": k} for k in reversed(keys)]
        self._request("POST", f"/session/{self.session}/actions",
                      {"actions": [{"type": "key", "id": "keyboard", "actions": down + up}]})
        self._request("DELETE", f"/session/{self.session}/actions")

    def type_focused(self, text):
        """Types into whatever holds the focus, key by key, as a user would."""
        actions = []
        for ch in text:
            actions += [{"type": "keyDown", "value": ch}, {"type": "keyUp", "value": ch}]
        self._request("POST", f"/session/{self.session}/actions",
                      {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]})

    def set_window_size(self, width, height):
        self._request("POST", f"/session/{self.session}/window/rect", {"width": width, "height": height})

    def text(self):
        return self.script("return document.body.textContent")

    def wait_text(self, text, timeout=15):
        """Waits until the page shows `text` somewhere."""
        return wait_for(lambda: text in (self.text() or ""), timeout, f"the text {text!r}")

    def toast_mark(self):
        """A mark in the page's log of toasts: those shown from now on."""
        return self.script(TOAST_RECORD)

    def wait_toast(self, text, timeout=15, since=None):
        """Waits until a toast holding `text` has shown (since the mark
        `since`), on screen or gone again, and takes it: a later wait needs
        a later toast. Its whole message."""
        return wait_for(lambda: self.script(TOAST_RECORD, text, since), timeout, f"the toast {text!r}")

    def wait_gone(self, text, timeout=15):
        return wait_for(lambda: text not in (self.text() or ""), timeout, f"{text!r} to go")

    def navigate(self, url):
        self._request("POST", f"/session/{self.session}/url", {"url": url})

    def settle(self, timeout=5):
        """Waits until no animation or transition of a set length runs on the
        page and its fonts are in, then two frames for them to be drawn: a
        screenshot then shows where the page came to rest."""
        self.async_script("""
            const end = performance.now() + arguments[0];
            const moving = () => document.getAnimations().some(a => a.playState === 'running' &&
              a.effect && a.effect.getComputedTiming().endTime !== Infinity);
            const frames = () => requestAnimationFrame(() => requestAnimationFrame(() => done(null)));
            const check = () => (moving() && performance.now() < end ? setTimeout(check, 20) : frames());
            document.fonts.ready.then(check);
        """, timeout * 1000)

    def screenshot(self, path):
        png = base64.b64decode(self._request("GET", f"/session/{self.session}/screenshot"))
        with open(path, "wb") as f:
            f.write(png)
        return png

    def app_exit_code(self, timeout=20):
        def read():
            if not os.path.exists(self.exit_file):
                return None
            with open(self.exit_file) as f:
                return f.read().strip() or None
        return int(wait_for(read, timeout, "the app to exit"))

    def end_session(self):
        if self.session:
            try:
                self._request("DELETE", f"/session/{self.session}", timeout=20)
            except Exception:
                pass
            self.session = None

    def close(self):
        self.end_session()
        stop(self.proc)
        for proc in self.retired:
            stop(proc)
        self.log.close()
        if not os.path.exists(self.exit_file):
            # An app the driver lost track of must not outlive the test.
            self._kill_app()

    def _kill_app(self):
        pid = self.app_pid()
        if pid:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass


# Apps of the running test program, reported on when a test fails.
LIVE_APPS = []
_app_numbers = itertools.count(1)


class App:
    """One display, one driver and a fresh data folder for a test class. The
    app's console output goes to the artifacts folder, where it stays."""

    def __init__(self, binary, app_env=None):
        """`app_env`: variables set for the app alone, not for its driver."""
        self.workdir = tempfile.mkdtemp(prefix="orvane-e2e-")
        self.data_home = os.path.join(self.workdir, "data")
        os.makedirs(self.data_home)
        self.number = next(_app_numbers)
        self.console = os.path.join(ARTIFACTS or self.workdir, f"app-{self.number}-console.log")
        open(self.console, "w").close()
        self.display = None
        self.driver = None
        try:
            self.display = Display()
            self.driver = Driver(self.display, binary, self.data_home, self.workdir, self.console, app_env)
        except BaseException:
            self.close()
            raise
        LIVE_APPS.append(self)

    def report(self, folder, name):
        """Leaves the window's screenshot, the page's text and the app's
        console output of a failure in `folder`; their paths."""
        paths = []
        if self.driver and self.driver.session:
            png = os.path.join(folder, f"{name}.png")
            try:
                self.driver.screenshot(png)
                paths.append(png)
            except Exception as e:  # noqa: BLE001 - a report must not hide the failure
                paths.append(f"(no screenshot: {e})")
            page = os.path.join(folder, f"{name}.page.txt")
            try:
                text = self.driver.script("return document.body.innerText")
                with open(page, "w") as f:
                    f.write(text or "")
                paths.append(page)
            except Exception as e:  # noqa: BLE001
                paths.append(f"(no page text: {e})")
        paths.append(self.console)
        return paths

    def close(self):
        if self in LIVE_APPS:
            LIVE_APPS.remove(self)
        if self.driver:
            self.driver.close()
        if self.display:
            self.display.close()
        shutil.rmtree(self.workdir, ignore_errors=True)



def start_app(cls, binary, app_env=None):
    """For a test class: an app whose closing is registered at once, so a
    failure later in the class's set-up still closes it."""
    app = App(binary, app_env)
    cls.addClassCleanup(app.close)
    return app


# Set by main(): the folder for screenshots and failure reports.
ARTIFACTS = None


class _Result(unittest.TextTestResult):
    """Leaves a report of every live app where a test fails."""

    def _report(self, test):
        name = "failure-" + "".join(c if c.isalnum() or c in "-_." else "_" for c in test.id().replace("__main__.", ""))
        for app in list(LIVE_APPS):
            paths = app.report(ARTIFACTS, f"{name}-app{app.number}")
            self.stream.writeln(f"\nFailure report ({test.id()}): " + ", ".join(paths))
            self.stream.flush()

    def addError(self, test, err):
        self._report(test)
        super().addError(test, err)

    def addFailure(self, test, err):
        self._report(test)
        super().addFailure(test, err)

    def addSubTest(self, test, subtest, err):
        if err is not None:
            self._report(subtest)
        super().addSubTest(test, subtest, err)


def main(module):
    """Runs a test module's tests: --binary is the app, --artifacts a folder for screenshots."""
    global ARTIFACTS
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--artifacts", required=True)
    opts, rest = parser.parse_known_args()
    module.BINARY = os.path.abspath(opts.binary)
    module.ARTIFACTS = ARTIFACTS = os.path.abspath(opts.artifacts)
    os.makedirs(opts.artifacts, exist_ok=True)
    runner = unittest.TextTestRunner(verbosity=2, resultclass=_Result)
    unittest.main(module=module, argv=[sys.argv[0]] + rest, testRunner=runner)
