#!/usr/bin/env python3
"""Every declared event is in the program's list.

The program's list of events, and so the contract, is written by the build
from the declarations (tools/page_events.py): in a scratch copy of src/, a
declaration planted in a new module joins the list with its header, and one
the writer cannot read stops it, naming its place, rather than being left out.
"""
import argparse
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

PLANTED = """#pragma once
#include "core/page_event.h"
namespace orvane::planted {
namespace detail {
struct Note {};
}  // namespace detail
// A pattern's braces and a commented-out PageEvent<int> kOld{"old"}; are no scope nor event.
inline constexpr PageEvent<std::pair<int, detail::Note>> kPlanted{"planted-{id}"};
}  // namespace orvane::planted
"""

# Declarations the list cannot take as they are, each in a header of its own.
UNREADABLE = {
    "split over lines": ("planted/split.h", "namespace orvane::planted {\n"
                         "inline constexpr PageEvent<int>\n    kSplit{\"split\"};\n}\n"),
    "initialised with =": ("planted/equals.h", "namespace orvane::planted {\n"
                           "inline constexpr PageEvent<int> kEquals = {\"equals\"};\n}\n"),
    "a class member": ("planted/member.h", "namespace orvane::planted {\nstruct Events {\n"
                       "inline constexpr PageEvent<int> kMember{\"member\"};\n};\n}\n"),
    "outside orvane": ("planted/outside.h", "namespace other {\n"
                       "inline constexpr PageEvent<int> kOutside{\"outside\"};\n}\n"),
    "in an anonymous namespace": ("planted/hidden.h", "namespace orvane::planted {\nnamespace {\n"
                                  "inline constexpr PageEvent<int> kHidden{\"hidden\"};\n}\n}\n"),
    "in a source file": ("planted/source.cpp", "namespace orvane::planted {\n"
                         "inline constexpr PageEvent<int> kSource{\"source\"};\n}\n"),
}


def write_list(generator: str, src: Path, out: Path) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, generator, "--src", str(src), "--out", str(out)],
                          capture_output=True, text=True, timeout=60)


def list_failures(generator: str, src: Path) -> list:
    """In a scratch copy of src/: the planted event left out, or an odd one passed over."""
    failures = []
    with tempfile.TemporaryDirectory() as scratch_dir:
        scratch = Path(scratch_dir)
        copy = scratch / "src"
        shutil.copytree(src, copy)
        (copy / "planted").mkdir()
        (copy / "planted" / "events.h").write_text(PLANTED)
        out = scratch / "page_events.inc"
        run = write_list(generator, copy, out)
        text = out.read_text() if out.exists() else ""
        if run.returncode != 0:
            failures.append(f"the list refused a readable declaration:\n{run.stderr}")
        elif '#include "planted/events.h"' not in text:
            failures.append("the planted event's header is not included by the list")
        elif text.count("::orvane::planted::") != 1 or "event_shape(::orvane::planted::kPlanted)," not in text:
            failures.append(f"the list does not hold the planted event once, by its name:\n{text}")
        for case, (path, body) in UNREADABLE.items():
            planted = copy / path
            body = '#include "core/page_event.h"\n' + body
            planted.write_text(body)
            where = f"{path}:{body[:body.index('PageEvent<')].count(chr(10)) + 1}"
            out.unlink(missing_ok=True)
            run = write_list(generator, copy, out)
            if run.returncode == 0 or out.exists():
                failures.append(f"a declaration {case} was passed over and the list written")
            elif where not in run.stderr:
                failures.append(f"the refusal of a declaration {case} does not name {where}:\n{run.stderr}")
            planted.unlink()
    return failures


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--src", required=True)
    parser.add_argument("--generator", required=True)
    args = parser.parse_args()
    failures = list_failures(args.generator, Path(args.src))
    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        print("the list takes a planted event and refuses unreadable ones")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
