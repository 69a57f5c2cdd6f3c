"""After the suite: no server that a test started is still running. Each
server a test starts runs in a process group of its own, recorded in the
folder given; once the test that started it has ended, the group must be
gone. Groups still there are listed, then ended, and the check fails."""

import os
import signal
import sys
import time


def members(group):
    """The processes of `group` that still run (zombies have ended: whoever
    reaps orphans here may not), with their command lines."""
    found = []
    for entry in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            if int(fields[2]) != group or fields[0] == "Z":
                continue
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                found.append(f"{entry}: " + f.read().replace(b"\0", b" ").decode(errors="replace").strip())
        except (OSError, IndexError, ValueError):
            pass
    return found


def alive(group):
    return bool(members(group))


def main(folder):
    groups = sorted(int(name) for name in os.listdir(folder) if name.isdigit()) if os.path.isdir(folder) else []
    # A test's servers are stopped as its process ends: give them a moment.
    deadline = time.monotonic() + 10
    left = [g for g in groups if alive(g)]
    while left and time.monotonic() < deadline:
        time.sleep(0.2)
        left = [g for g in left if alive(g)]
    for g in groups:
        if g not in left:
            os.remove(os.path.join(folder, str(g)))
    if not left:
        print(f"{len(groups)} servers started, none left running")
        return 0
    for g in left:
        print(f"server group {g} still running: " + "; ".join(members(g)))
        try:
            os.killpg(g, signal.SIGKILL)
        except OSError:
            pass
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
