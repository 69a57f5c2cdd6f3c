"""A TCP server on a free loopback port for the window tests' scripted peers:
each connection it takes goes to the subclass's `serve(conn)` on a thread of
its own, until `close`."""

import socket
import threading


class LoopbackServer:
    def __init__(self):
        self.sock = socket.create_server(("127.0.0.1", 0))
        self.port = self.sock.getsockname()[1]
        self.closing = threading.Event()
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while not self.closing.is_set():
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            threading.Thread(target=self.serve, args=(conn,), daemon=True).start()

    def serve(self, conn):
        raise NotImplementedError

    def close(self):
        self.closing.set()
        self.sock.close()


class SilentServer(LoopbackServer):
    """Takes connections on 127.0.0.1 and says nothing until released, which
    closes them."""

    def __init__(self):
        self.accepted = []
        super().__init__()

    def serve(self, conn):
        self.accepted.append(conn)

    def release(self):
        for conn in self.accepted:
            conn.close()

    def close(self):
        super().close()
        self.release()
