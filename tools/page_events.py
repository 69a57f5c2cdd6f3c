#!/usr/bin/env python3
"""Writes the program's list of page events from their declarations.

Every `PageEvent<Payload> kName{"pattern"}` under src/ is one event of the
list (`app::event_table()`), and so of the page's contract: the build runs
this over src/ and writes an include of the declaring headers and one
`event_shape(...)` per event, in the order of the headers' paths and of the
declarations in each. A declaration is read only in its one-line form,
`inline constexpr PageEvent<Payload> kName{"pattern"};`, in a header, at
namespace scope under `orvane`; any other object of a PageEvent type stops
the build with its place, since an event left out of the list would reach a
page that does not know it.
"""
import argparse
import re
import sys
from pathlib import Path

# A PageEvent type followed by a name: an object declared, whatever its form.
CANDIDATE = re.compile(r"\bPageEvent\s*<")
NAMED = re.compile(r"\s*([A-Za-z_]\w*)")
# Read on the line with its literal blanked: a pattern's text is the event's own.
READABLE = re.compile(r'^inline constexpr PageEvent<[^;{}]+> (\w+)\{" *"\};$')
NAMESPACE = re.compile(r"\bnamespace\s+([\w:]*)\s*\{")


def blanked(text: str) -> str:
    """The text with its comments and the insides of its literals blanked, lines kept."""
    token = re.compile(r'//[^\n]*|/\*.*?\*/|R"([^(\s]*)\(.*?\)\1"|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'',
                       re.S)

    def blank(m):
        s = m.group(0)
        inside = re.sub(r"[^\n]", " ", s)
        return inside if s[0] == "/" else s[0] + inside[1:-1] + s[-1]

    return token.sub(blank, text)


def template_end(text: str, start: int) -> int:
    """The index past the `>` closing the argument list opened at `start`."""
    depth = 0
    for i in range(start, len(text)):
        if text[i] == "<":
            depth += 1
        elif text[i] == ">":
            depth -= 1
            if depth == 0:
                return i + 1
    return len(text)


def scopes_at(code: str, position: int) -> list:
    """The enclosing braces' names at `position`: a named namespace's, or None."""
    stack = []
    opening = {m.end() - 1: m.group(1) or None for m in NAMESPACE.finditer(code[:position])}
    for i, c in enumerate(code[:position]):
        if c == "{":
            stack.append(opening.get(i))
        elif c == "}" and stack:
            stack.pop()
    return stack


def declarations(path: Path, relative: str) -> tuple:
    """The file's events as (namespace, name), and what could not be read."""
    code = blanked(path.read_text())
    code_lines = code.splitlines()
    found, unreadable = [], []
    for m in CANDIDATE.finditer(code):
        end = template_end(code, m.end() - 1)
        if not NAMED.match(code, end):
            continue  # a reference, a parameter, an alias: no object declared
        line_no = code.count("\n", 0, m.start()) + 1
        where = f"{relative}:{line_no}"
        name = READABLE.match(code_lines[line_no - 1].strip())
        scopes = scopes_at(code, m.start())
        if path.suffix != ".h":
            unreadable.append(f"{where}: declared outside a header, where the list cannot include it")
        elif not name or name.group(1) != NAMED.match(code, end).group(1):
            unreadable.append(f"{where}: not the one-line form "
                              '`inline constexpr PageEvent<Payload> kName{"pattern"};`')
        elif None in scopes or not re.match(r"orvane(::|$)", "::".join(scopes)):
            unreadable.append(f"{where}: not at named namespace scope under orvane")
        else:
            found.append(("::".join(scopes), name.group(1)))
    return found, unreadable


def generate(src: Path) -> tuple:
    """The include's text, and every declaration that could not be read."""
    headers, events, unreadable = [], [], []
    for path in sorted(p for p in src.rglob("*") if p.suffix in (".h", ".cpp")):
        relative = path.relative_to(src).as_posix()
        found, bad = declarations(path, relative)
        unreadable += bad
        if found:
            headers.append(relative)
            events += found
    lines = ["// Written by tools/page_events.py from the PageEvent declarations under src/.",
             "// Do not edit: it is written anew when a header changes.",
             '#include "core/page_event.h"']
    lines += [f'#include "{h}"' for h in headers]
    lines += ["", "namespace orvane::app::generated {", "",
              "inline constexpr EventShape kPageEvents[] = {"]
    lines += [f"    event_shape(::{namespace}::{name})," for namespace, name in events]
    lines += ["};", "", "}  // namespace orvane::app::generated", ""]
    if not events:
        unreadable.append("no PageEvent declaration found")
    return "\n".join(lines), unreadable


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--src", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    text, unreadable = generate(Path(args.src))
    if unreadable:
        for problem in unreadable:
            print(f"page events: {problem}", file=sys.stderr)
        return 1
    out = Path(args.out)
    # Left alone when unchanged, so the command table is not compiled again.
    if not out.exists() or out.read_text() != text:
        out.parent.mkdir(parents=True, exist_ok=True)
        out.write_text(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
