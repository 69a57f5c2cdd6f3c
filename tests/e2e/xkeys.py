"""Key presses for native windows (a file chooser) that WebDriver cannot reach:
a minimal X11 client on the display's Unix socket that sends XTEST fake input."""

import socket
import struct

SHIFT_L = 0xFFE1
KEYSYMS = {"\n": 0xFF0D, "\b": 0xFF08}
CONTROL_L = 0xFFE3


def _pad(n):
    return (4 - n % 4) % 4


class XKeys:
    def __init__(self, display):
        number = display.lstrip(":").split(".")[0]
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(f"/tmp/.X11-unix/X{number}")
        self.sock.sendall(struct.pack("<BxHHHHxx", ord("l"), 11, 0, 0, 0))
        head = self._read(8)
        if head[0] != 1:
            raise ConnectionError("the X server refused the connection")
        setup = self._read(struct.unpack_from("<H", head, 6)[0] * 4)
        self.min_code, self.max_code = setup[26], setup[27]
        self.xtest = self._extension(b"XTEST")
        self.keymap = self._keymap()

    def _read(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise ConnectionError("the X server closed the connection")
            data += chunk
        return data

    def _reply(self):
        while True:
            head = self._read(32)
            if head[0] == 0:
                raise ConnectionError(f"X error {head[1]}")
            if head[0] == 1:
                return head + self._read(struct.unpack_from("<I", head, 4)[0] * 4)
            # an event: skip it

    def _extension(self, name):
        req = struct.pack("<BxHHxx", 98, 2 + (len(name) + _pad(len(name))) // 4, len(name))
        self.sock.sendall(req + name + b"\0" * _pad(len(name)))
        reply = self._reply()
        if not reply[8]:
            raise ConnectionError("no XTEST on this display")
        return reply[9]

    def _keymap(self):
        count = self.max_code - self.min_code + 1
        self.sock.sendall(struct.pack("<BxHBBxx", 101, 2, self.min_code, count))
        reply = self._reply()
        per = reply[1]
        syms = struct.unpack_from(f"<{count * per}I", reply, 32)
        found = {}
        for i in range(count):
            for column in (0, 1):
                sym = syms[i * per + column] if column < per else 0
                if sym and sym not in found:
                    found[sym] = (self.min_code + i, column == 1)
        return found

    def _fake(self, kind, code):
        self.sock.sendall(struct.pack("<BBHBBxxIIII hhIHBB", self.xtest, 2, 9, kind, code, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0))

    def focus(self):
        """The window that has the keyboard focus (GetInputFocus; also a round trip)."""
        self.sock.sendall(struct.pack("<BxH", 43, 1))
        return struct.unpack_from("<I", self._reply(), 8)[0]

    def _sync(self):
        self.focus()

    def press(self, keysym, with_keys=()):
        code, shifted = self.keymap[keysym]
        held = [self.keymap[k][0] for k in with_keys] + ([self.keymap[SHIFT_L][0]] if shifted else [])
        for h in held:
            self._fake(2, h)
        self._fake(2, code)
        self._fake(3, code)
        for h in reversed(held):
            self._fake(3, h)
        self._sync()

    def type(self, text):
        for ch in text:
            self.press(KEYSYMS.get(ch, ord(ch)))

    def select_all(self):
        self.press(ord("a"), (CONTROL_L,))

    def close(self):
        self.sock.close()
