"""A real OpenSSH server on 127.0.0.1 for the end-to-end tests: its own host
key, the shared test user with a password and an authorised ed25519 key."""

import os
import shutil
import signal
import subprocess
import tempfile

from harness import serve_on_free_port, stop

USER = "orvanetest"
PASSWORD = "Orvane-test-1"


def run(command):
    subprocess.run(command, shell=True, check=True, stdout=subprocess.DEVNULL)


class SshServer:
    def __init__(self, extra=""):
        """`extra`: more lines of sshd_config, ahead of the usual ones: sshd
        takes a keyword's first value, so these win ("MaxSessions 1")."""
        self.extra = extra
        # Test programs run in parallel: one at a time touches the user database.
        run(f"flock /tmp/orvane-test-user.lock sh -c \"id -u {USER} >/dev/null 2>&1 || "
            f"useradd -m -s /bin/sh {USER}; echo '{USER}:{PASSWORD}' | chpasswd\"")
        os.makedirs("/run/sshd", exist_ok=True)
        self.dir = tempfile.mkdtemp(prefix="orvane-e2e-sshd-")
        os.chmod(self.dir, 0o755)
        d = self.dir
        run(f"ssh-keygen -q -t ed25519 -N '' -f {d}/host_ed25519")
        run(f"ssh-keygen -q -t ed25519 -N '' -C e2e -f {d}/id_ed25519")
        shutil.copy(f"{d}/id_ed25519.pub", f"{d}/authorized_keys")
        os.chmod(f"{d}/authorized_keys", 0o644)
        self.config = f"{d}/sshd_config"
        self.log = open(f"{d}/sshd.log", "w")
        try:
            self.port, self.proc = serve_on_free_port(self._start)
        except BaseException:
            self.log.close()
            shutil.rmtree(d, ignore_errors=True)
            raise

    def _start(self, port):
        d = self.dir
        with open(self.config, "w") as f:
            f.write(self.extra + f"Port {port}\nListenAddress 127.0.0.1\nHostKey {d}/host_ed25519\n"
                    "PidFile none\nStrictModes no\nUsePAM no\nPasswordAuthentication yes\n"
                    "KbdInteractiveAuthentication no\nPubkeyAuthentication yes\n"
                    f"AuthorizedKeysFile {d}/authorized_keys\nSubsystem sftp internal-sftp\n"
                    "MaxSessions 64\nMaxStartups 64\nLogLevel ERROR\n")
        return subprocess.Popen(["/usr/sbin/sshd", "-D", "-e", "-f", self.config],
                                stdout=self.log, stderr=subprocess.STDOUT)

    def _serving(self):
        """The processes serving the open connections (below the server)."""
        children = {}
        for entry in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{entry}/stat") as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, ValueError, IndexError):
                continue
            children.setdefault(ppid, []).append(int(entry))
        serving, todo = [], list(children.get(self.proc.pid, []))
        while todo:
            pid = todo.pop()
            serving.append(pid)
            todo.extend(children.get(pid, []))
        return serving

    def commands(self):
        """The argument vectors of the processes serving the open connections."""
        found = []
        for pid in self._serving():
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    found.append([a.decode(errors="replace") for a in f.read().split(b"\0")[:-1]])
            except OSError:
                pass
        return found

    def drop_connections(self):
        """Kills the processes serving the open connections, as a crash or a
        lost network would end them; the server itself keeps listening."""
        serving = self._serving()
        for pid in serving:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        return len(serving)

    def private_key(self):
        with open(os.path.join(self.dir, "id_ed25519")) as f:
            return f.read()

    def close(self):
        stop(self.proc)
        self.log.close()
        shutil.rmtree(self.dir, ignore_errors=True)
