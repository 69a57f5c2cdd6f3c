#!/usr/bin/env python3
"""The build itself refuses an include that breaks a layer.

A scratch copy of the repository is configured as the real one is, and its
check_modules target (the step `orvane` and the tests wait for) is built:
it must pass on the untouched copy, do nothing when built again, fail once an
include is planted (naming that file and include), and pass again once the
file is restored. The quoted includes of a library are the ones the
compiler lets through: the library adds no include folder of its own.
"""
import argparse
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

from planting import planted, refusals, report

# (file, include planted)
CASES = [
    ("src/ssh_wire/ssh_connection.cpp", '"sqlite3.h"'),
    ("src/sftp_client/sftp_session_cache.h", '"libssh/libssh.h"'),
    ("src/insights/insights_collector.cpp", '"ssh_client/ssh_manager.h"'),
    ("src/ssh_wire/known_hosts.cpp", '"../db/sqlite.h"'),
]


def ignored(folder: str, names: list[str]) -> list[str]:
    """Build trees, installed packages and the repository's history."""
    return [n for n in names if n in (".git", "node_modules")
            or (Path(folder) / n / "CMakeCache.txt").is_file()]


def run(command: list[str]) -> subprocess.CompletedProcess:
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          timeout=300)


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", type=Path, required=True, help="the repository")
    parser.add_argument("--cmake", required=True, help="the cmake the build uses")
    parser.add_argument("--generator", required=True, help="the build's CMake generator")
    args = parser.parse_args()
    failures = []

    with tempfile.TemporaryDirectory() as scratch_dir:
        scratch = Path(scratch_dir) / "repo"
        build = Path(scratch_dir) / "build"
        shutil.copytree(args.root, scratch, ignore=ignored, symlinks=True)

        def build_check() -> subprocess.CompletedProcess:
            return run([args.cmake, "--build", str(build), "--target", "check_modules"])

        configure = run([args.cmake, "-S", str(scratch), "-B", str(build), "-G", args.generator])
        if configure.returncode != 0:
            print(f"configuring the scratch copy failed:\n{configure.stdout}")
            return 1

        clean = build_check()
        if clean.returncode != 0:
            failures.append(f"the untouched copy fails:\n{clean.stdout}")
        again = build_check()
        if again.returncode != 0 or "Checking the modules' layers" in again.stdout:
            failures.append(f"the check ran again with nothing changed:\n{again.stdout}")

        for rel, include in CASES:
            with planted(scratch / rel, include):
                refused = build_check()
            named = refusals(rel, include)
            if refused.returncode == 0 or not any(n in refused.stdout for n in named):
                failures.append(f"{include} in {rel}: expected the build to refuse it, got "
                                f"exit {refused.returncode}:\n{refused.stdout}")
            restored = build_check()
            if restored.returncode != 0:
                failures.append(f"{rel} restored: expected to pass:\n{restored.stdout}")

    return report(failures, f"build check: {len(CASES)} planted includes refused, the clean "
                            "copy passes")


if __name__ == "__main__":
    sys.exit(main())
