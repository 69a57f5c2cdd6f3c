#!/usr/bin/env python3
"""Checks the back end's layers against the module graph the build declares.

The graph (build/modules/graph.txt, written by cmake/modules.cmake) has one
line per module, "NAME DIR: DEPS", or per target made of listed files,
"NAME =FILE FILE: DEPS". The check fails when the declared graph has a cycle,
when a file under src/ belongs to no module, when a file includes a header
of a module that is neither its own nor below it in the graph, or when it
includes a header of a library that LIBRARIES keeps to other modules, in <>
or quoted. A quoted name is looked up as the compiler does: beside the
including file first ("../db/sqlite.h"), then under src/ (the modules'
include folders mirror it); one found in neither is on the system path.
The build runs it (cmake/modules.cmake, the check_modules target).
"""

import argparse
import os
import re
import sys
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
SYSTEM_INCLUDE = re.compile(r"^\s*#\s*include\s+<([^>]+)>", re.MULTILINE)

# The modules that may include a library's headers, by header path prefix (the
# longest that matches wins); they alone link it. The C and C++ libraries and
# POSIX are every module's.
LIBRARIES = {
    "libssh/": {"ssh_wire"},
    "sqlite3.h": {"db"},
    "argon2.h": {"auth"},
    "unicode/": {"auth", "file_listing", "insights"},  # ICU
    "sodium": {"quorvex"},
    "zstd": {"quorvex"},
    "brotli/": {"shell"},
    "nlohmann/": {"core"},
    "openssl/": {"core", "crypto", "db", "ssh_wire", "quorvex", "generators", "commands",
                 "shell"},
    "gtk/": {"shell_gtk", "orvane"},  # the executable starts GTK before the window
    "gdk/": {"shell_gtk"},
    "glib": {"shell_gtk", "page_channel"},
    "gio/": {"shell_gtk"},
    "webkit2/": {"shell_gtk"},
    "webkit2/webkit-web-extension.h": {"page_channel"},
    "JavaScriptCore/": {"shell_gtk"},
    "jsc/": {"shell_gtk"},
}


def library_of(header):
    """The LIBRARIES prefix a header outside src/ falls under, or None."""
    matches = [prefix for prefix in LIBRARIES if header.startswith(prefix)]
    return max(matches, key=len) if matches else None


def read_graph(path):
    deps, folders, files = {}, {}, {}
    for line in Path(path).read_text().splitlines():
        if not line.strip():
            continue
        head, _, tail = line.partition(":")
        name, _, where = head.strip().partition(" ")
        deps[name] = tail.split()
        if where.startswith("="):
            for f in where[1:].split():
                files[f] = name
        else:
            folders[where] = name
    return deps, folders, files


def find_cycle(deps):
    state = {}  # name -> "open" while on the path, "done" once finished

    def visit(name, path):
        if state.get(name) == "done":
            return None
        if state.get(name) == "open":
            return path[path.index(name):] + [name]
        state[name] = "open"
        for dep in deps.get(name, []):
            cycle = visit(dep, path + [name])
            if cycle:
                return cycle
        state[name] = "done"
        return None

    for name in deps:
        cycle = visit(name, [])
        if cycle:
            return cycle
    return None


def below(deps, name):
    seen, todo = set(), [name]
    while todo:
        for dep in deps.get(todo.pop(), []):
            if dep not in seen:
                seen.add(dep)
                todo.append(dep)
    return seen


def owner(rel, folders, files):
    """The module of a path relative to the repository root."""
    if rel in files:
        return files[rel]
    folder = str(Path(rel).parent.relative_to("src"))
    return folders.get(folder)


def quoted_file(path, included, src):
    """The file a quoted include reaches, or None when it is a library's."""
    for folder in (path.parent, src):
        found = Path(os.path.normpath(folder / included))
        if found.is_file():
            return found
    return None


def check(root, graph):
    deps, folders, files = read_graph(graph)
    problems = []
    for name, ds in deps.items():
        for d in ds:
            if d not in deps:
                problems.append(f"module {name} names unknown module {d}")
    for prefix, users in LIBRARIES.items():
        for name in sorted(users - deps.keys()):
            problems.append(f"library <{prefix}…> names unknown module {name}")
    cycle = find_cycle(deps)
    if cycle:
        problems.append("module graph has a cycle: " + " -> ".join(cycle))
        return problems

    src = root / "src"
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        rel = str(path.relative_to(root))
        module = owner(rel, folders, files)
        if module is None:
            problems.append(f"{rel}: belongs to no module")
            continue
        allowed = below(deps, module) | {module}
        text = path.read_text()
        libraries = [(h, f"<{h}>") for h in SYSTEM_INCLUDE.findall(text)]
        for included in INCLUDE.findall(text):
            found = quoted_file(path, included, src)
            if found is None:
                libraries.append((included, f'"{included}"'))
                continue
            if not found.is_relative_to(src):
                problems.append(f"{rel}: includes {included}, a file outside src/ of no module")
                continue
            used = owner(str(found.relative_to(root)), folders, files)
            if used not in allowed:
                problems.append(f"{rel}: includes {included} of module {used}, "
                                f"which {module} does not use")
        for header, written in libraries:
            prefix = library_of(header)
            if prefix and module not in LIBRARIES[prefix]:
                users = ", ".join(sorted(LIBRARIES[prefix]))
                problems.append(f"{rel}: includes {written}, a library of {users} only")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", type=Path, required=True, help="the repository")
    parser.add_argument("--graph", type=Path, required=True, help="build/modules/graph.txt")
    args = parser.parse_args()
    problems = check(args.root, args.graph)
    for p in problems:
        print(p)
    if problems:
        sys.exit(1)
    print("modules: every include is of the module itself or one below it, or of a "
          "library it may use; no cycle")


if __name__ == "__main__":
    main()
