#!/usr/bin/env python3
"""Events go out only as declared, and every declared one is in the contract.

The compiler keeps modules from the untyped send; the shell's own sends
(`Shell::emit...`) are the core's and the shell's alone, so no other module
calls them. An event the program's list leaves out would reach a page that
does not know it: each declaration under src/ must appear, by its name or
pattern, among the contract's events. Each check refuses a planted fault.
"""
import argparse
import re
import sys
from pathlib import Path

DECLARATION = re.compile(r"PageEvent<[^;{]*>\s+\w+\s*\{\s*\"([^\"]+)\"\s*\}", re.S)


def contract_names(text: str) -> set:
    start = text.index("export interface EventPayloads {")
    block = text[start:text.index("\n}", start)]
    names = set()
    for line in block.splitlines()[1:]:
        line = line.strip()
        if m := re.match(r'\[name: `([^`]+)`\]', line):
            names.add(m.group(1).replace("${string}", "{}"))
        elif m := re.match(r'"([^"]+)":', line):
            names.add(m.group(1))
    return names


SHELL_SEND = re.compile(r"(\.|->)\s*(emit|emit_stream_bytes|emit_stream_text|emit_after_stream)\s*\(")
OWNERS = ("core", "shell")


def shell_sends(path: Path, text: str) -> list:
    return [f"{path}:{text.count(chr(10), 0, m.start()) + 1}" for m in SHELL_SEND.finditer(text)]


def missing(declared: dict, listed: set) -> list:
    return sorted(f"{pattern} ({where})" for pattern, where in declared.items()
                  if re.sub(r"\{[^}]*\}", "{}", pattern) not in listed)


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--src", required=True)
    parser.add_argument("--contract", required=True)
    args = parser.parse_args()
    declared = {}
    for path in sorted(Path(args.src).rglob("*.h")):
        for m in DECLARATION.finditer(path.read_text()):
            declared[m.group(1)] = str(path.relative_to(args.src))
    failures = []
    for path in sorted(Path(args.src).rglob("*")):
        if path.suffix in (".h", ".cpp") and path.relative_to(args.src).parts[0] not in OWNERS:
            failures += [f"a module sends through the shell: {w}" for w in shell_sends(path, path.read_text())]
    if not shell_sends(Path("planted.cpp"), 'app.shell().emit("ssh-status-s1", "\\"disconnected\\"");'):
        failures.append("a planted send through the shell passed")
    if not declared:
        print("FAIL: no event declarations found")
        return 1
    text = Path(args.contract).read_text()
    failures += [f"declared but not in the contract: {m}" for m in missing(declared, contract_names(text))]
    # The check itself: the contract without one of its events is refused.
    dropped = next(iter(declared))
    lines = [line for line in text.splitlines()
             if not re.sub(r"\{[^}]*\}", "${string}", dropped) in line or "EventPayloads" in line]
    if not missing(declared, contract_names("\n".join(lines))):
        failures.append(f"a contract without {dropped} passed")
    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        print(f"no module sends through the shell; all {len(declared)} declared events are in the contract")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
