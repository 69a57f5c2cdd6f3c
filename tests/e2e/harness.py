"""Drives the real Orvane window: Xvfb for a display, WebKitWebDriver for the
page, all on this machine only. Used by the end-to-end tests."""

import argparse
import base64
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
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
    """A private X server; loopback only (no TCP listener at all)."""

    def __init__(self):
        for number in range(90, 190):
            if not os.path.exists(f"/tmp/.X11-unix/X{number}") and not os.path.exists(f"/tmp/.X{number}-lock"):
                break
        self.name = f":{number}"
        self.proc = subprocess.Popen(
            ["Xvfb", self.name, "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: os.path.exists(f"/tmp/.X11-unix/X{number}"), 20, "Xvfb")

    def close(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


class WebDriverError(Exception):
    pass


# WebDriver codes of the modifier and control keys.
CTRL = "\ue009"
SHIFT = "\ue008"
ENTER = "\ue007"
ESCAPE = "\ue00c"
TAB = "\ue004"


class Driver:
    """WebKitWebDriver on a loopback port, launching the app through a wrapper
    that records the app's exit code."""

    def __init__(self, display, binary, data_home, workdir):
        self.port = free_port()
        self.workdir = workdir
        self.exit_file = os.path.join(workdir, "exit-code")
        self.wrapper = os.path.join(workdir, "orvane-wrapper")
        with open(self.wrapper, "w") as f:
            f.write("#!/bin/sh\n"
                    f'"{binary}" "$@"\n'
                    f'echo $? > "{self.exit_file}"\n')
        os.chmod(self.wrapper, 0o755)
        env = dict(os.environ, DISPLAY=display.name, XDG_DATA_HOME=data_home,
                   HOME=workdir, NO_AT_BRIDGE="1")
        env.pop("WAYLAND_DISPLAY", None)
        self.log = open(os.path.join(workdir, "driver.log"), "w")
        self.proc = subprocess.Popen(
            ["WebKitWebDriver", f"--port={self.port}", "--host=local"],
            env=env, stdout=self.log, stderr=subprocess.STDOUT)
        wait_for(self._ready, 20, "WebKitWebDriver")
        self.session = None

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

    def start(self):
        if os.path.exists(self.exit_file):
            os.remove(self.exit_file)
        caps = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": self.wrapper, "args": ["--automation"]}}}}
        self.session = self._request("POST", "/session", caps)["sessionId"]
        wait_for(lambda: self.script("return document.readyState") == "complete", 30, "the page")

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
                if self._request("GET", f"/session/{self.session}/element/{eid}/displayed"):
                    return eid
            return None
        return wait_for(look, timeout, f"element {selector}")

    def element(self, eid):
        """An element id in the form scripts take as an argument."""
        return {self.ELEMENT_KEY: eid}

    def find_text(self, text, tag="*", timeout=10):
        """The visible element of that tag whose whole text is `text`."""
        return self.find(f"//{tag}[normalize-space(.)={json.dumps(text)}]", "xpath", timeout)

    def click(self, selector, using="css selector"):
        eid = self.find(selector, using)
        self._request("POST", f"/session/{self.session}/element/{eid}/click", {})

    def click_text(self, text, tag="button"):
        eid = self.find_text(text, tag)
        self._request("POST", f"/session/{self.session}/element/{eid}/click", {})

    def type(self, selector, text, using="css selector"):
        eid = self.find(selector, using)
        self._request("POST", f"/session/{self.session}/element/{eid}/value", {"text": text})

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

    def wait_gone(self, text, timeout=15):
        return wait_for(lambda: text not in (self.text() or ""), timeout, f"{text!r} to go")

    def navigate(self, url):
        self._request("POST", f"/session/{self.session}/url", {"url": url})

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
        self.proc.terminate()
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
        self.log.close()


class App:
    """One display, one driver and a fresh data folder for a test class."""

    def __init__(self, binary):
        self.workdir = tempfile.mkdtemp(prefix="orvane-e2e-")
        self.data_home = os.path.join(self.workdir, "data")
        os.makedirs(self.data_home)
        self.display = Display()
        self.driver = Driver(self.display, binary, self.data_home, self.workdir)

    def close(self):
        self.driver.close()
        self.display.close()
        shutil.rmtree(self.workdir, ignore_errors=True)


def main(module):
    """Runs a test module's tests: --binary is the app, --artifacts a folder for screenshots."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--artifacts", required=True)
    opts, rest = parser.parse_known_args()
    module.BINARY = os.path.abspath(opts.binary)
    module.ARTIFACTS = opts.artifacts
    os.makedirs(opts.artifacts, exist_ok=True)
    unittest.main(module=module, argv=[sys.argv[0]] + rest, verbosity=2)
