#!/usr/bin/env python3
"""The module checker refuses an include its module may not use.

In a scratch copy of src/, one include at a time is planted at the top of a
file. An include of a library another module keeps, or of a module that is
not below (the sessions, from the protocols that only take a lookup; a
header named relative to the including file), must fail the checker with
exactly one problem naming that file and include; one of the library's own
module, or a relative one of the module or one below (and the untouched
copy) must pass.
"""
import argparse
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

from planting import planted, refusals, report

# (file, include planted, refused)
CASES = [
    ("src/sftp_client/sftp_session_cache.cpp", "<libssh/libssh.h>", True),
    ("src/insights/insights_collector.cpp", "<libssh/callbacks.h>", True),
    ("src/server_manager/server_manager.cpp", "<sqlite3.h>", True),
    ("src/state/app_state.cpp", "<gtk/gtk.h>", True),
    ("src/shell/gtk/gtk_shell.cpp", "<webkit2/webkit-web-extension.h>", True),
    ("src/commands/sftp_commands.cpp", "<sodium.h>", True),
    # Quoted, a library's header is still that library's: the compiler finds
    # it on the system path all the same.
    ("src/ssh_wire/ssh_connection.cpp", '"sqlite3.h"', True),
    ("src/sftp_client/sftp_session_cache.cpp", '"libssh/libssh.h"', True),
    ("src/shell/asset_server.cpp", '"zstd.h"', True),
    ("src/sftp_client/sftp_session_cache.cpp", '"ssh_client/ssh_manager.h"', True),
    ("src/insights/insights_collector.cpp", '"ssh_client/ssh_manager.h"', True),
    # Relative, a header is found beside the including file first, as the
    # compiler finds it: another module's is refused, the module's own passes.
    ("src/ssh_wire/known_hosts.cpp", '"../db/sqlite.h"', True),
    ("src/shell/gtk/gtk_shell.cpp", '"../../state/app_state.h"', True),
    ("src/ssh_wire/known_hosts.cpp", '"../ssh_wire/socket_bridge.h"', False),
    ("src/shell/gtk/gtk_shell.cpp", '"../asset_server.h"', False),
    ("src/ssh_wire/ssh_connection.cpp", "<libssh/libssh.h>", False),
    ("src/shell/gtk/gtk_shell.cpp", "<webkit2/webkit2.h>", False),
    ("src/db/sqlite.cpp", '"sqlite3.h"', False),
]


def check(checker: Path, root: Path, graph: Path) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, str(checker), "--root", str(root), "--graph",
                           str(graph)], capture_output=True, text=True)


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", type=Path, required=True, help="the repository")
    parser.add_argument("--graph", type=Path, required=True, help="build/modules/graph.txt")
    args = parser.parse_args()
    checker = args.root / "tools" / "check_modules.py"
    failures = []

    with tempfile.TemporaryDirectory() as scratch_dir:
        scratch = Path(scratch_dir)
        shutil.copytree(args.root / "src", scratch / "src")
        clean = check(checker, scratch, args.graph)
        if clean.returncode != 0:
            failures.append(f"the untouched copy fails:\n{clean.stdout}")

        for rel, include, refused in CASES:
            with planted(scratch / rel, include):
                run = check(checker, scratch, args.graph)
            problems = run.stdout.splitlines() if run.returncode else []
            wanted = [p for p in problems if p.startswith(refusals(rel, include))]
            if refused and (len(problems) != 1 or len(wanted) != 1):
                failures.append(f"{include} in {rel}: expected one refusal, got "
                                f"exit {run.returncode}:\n{run.stdout}")
            if not refused and run.returncode != 0:
                failures.append(f"{include} in {rel}: expected to pass:\n{run.stdout}")

    return report(failures, f"planted includes: {len(CASES)} cases as expected")


if __name__ == "__main__":
    sys.exit(main())
