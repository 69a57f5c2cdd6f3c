#!/usr/bin/env python3
"""A renamed event value breaks the build on whichever side still uses the old one.

The session status is renamed from "disconnected" to "closed", a service
action from "restart" to "reboot" and a forward's type from "dynamic" to
"socks", each in a scratch copy. The back end's half: renamed in the
status's declaration, the reader that sends the old value no longer
compiles. The page's half: renamed in the contract, the type
check fails where the page compares or offers the old values.
"""
import argparse
import json
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path


def replace_once(path: Path, old: str, new: str) -> None:
    text = path.read_text()
    if text.count(old) != 1:
        sys.exit(f"{path}: expected one {old!r} to change")
    path.write_text(text.replace(old, new))


def compile_with_renamed_status(source: Path, build: Path, scratch: Path) -> subprocess.CompletedProcess:
    """Compiles the status's sender against a copy of its header whose status is renamed."""
    reader = source / "src" / "ssh_client" / "output_reader.cpp"
    entries = json.loads((build / "compile_commands.json").read_text())
    entry = next(e for e in entries if Path(e["file"]) == reader)
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    copy = scratch / "ssh_client"
    copy.mkdir(parents=True)
    shutil.copy(reader, copy / reader.name)
    shutil.copy(reader.with_suffix(".h"), copy / "output_reader.h")
    replace_once(copy / "output_reader.h", 'TextSet<"SessionStatus", "disconnected">',
                 'TextSet<"SessionStatus", "closed">')
    # The copy's header is found before the module's own; only syntax is checked.
    command = [args[0], f"-I{scratch}", "-fsyntax-only"]
    skip = False
    for arg in args[1:]:
        if skip:
            skip = False
        elif arg in ("-o", "-c"):
            skip = True
        else:
            command.append(arg)
    command.append(str(copy / reader.name))
    return subprocess.run(command, cwd=entry["directory"], capture_output=True, text=True, timeout=300)


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--build", required=True)
    args = parser.parse_args()
    source, build = Path(args.source).resolve(), Path(args.build).resolve()
    failures = []

    with tempfile.TemporaryDirectory() as scratch_dir:
        scratch = Path(scratch_dir)
        compiled = compile_with_renamed_status(source, build, scratch / "back")
        said = compiled.stdout + compiled.stderr
        if compiled.returncode == 0:
            failures.append("the reader compiled with its status renamed: it would still send the old value")
        elif "the text set does not hold this text" not in said:
            failures.append("the reader failed for another reason than the renamed status:\n" + said)

        page = scratch / "frontend"
        page.mkdir()
        frontend = source / "frontend"
        shutil.copytree(frontend / "src", page / "src")
        for name in ("tsconfig.json", "package.json", "vite.config.ts"):
            shutil.copy(frontend / name, page / name)
        (page / "node_modules").symlink_to(frontend / "node_modules")
        gen = page / "src" / "api" / "contract.gen.ts"
        replace_once(gen, 'export type SessionStatus = "disconnected";', 'export type SessionStatus = "closed";')
        replace_once(gen, '"stop" | "restart" | "reload"', '"stop" | "reboot" | "reload"')
        replace_once(gen, '"remote-to-local" | "dynamic"', '"remote-to-local" | "socks"')
        run = subprocess.run(["npx", "tsc", "--noEmit", "-p", str(page)], cwd=page,
                             capture_output=True, text=True, timeout=300)
        output = run.stdout + run.stderr
        starts = [m.start() for m in re.finditer(r"^\S.*error TS\d+", output, re.M)] + [len(output)]
        reports = [" ".join(output[a:b].split()) for a, b in zip(starts, starts[1:])]
        expected = {
            "the terminal's end": (r"^src/terminal/sessionOutput\.ts", "'\"disconnected\"'"),
            "the file manager's end": (r"^src/files/remoteFiles\.ts", "'\"disconnected\"'"),
            "the services' actions": (r"^src/insights/ServicesPage\.tsx", "'\"restart\"'"),
            "the forwards' types": (r"^src/tools/portForwardModel\.ts", "'\"dynamic\"'"),
        }
        if run.returncode == 0:
            failures.append("the type check passed with the values renamed")
        for name, (file, text) in expected.items():
            if not any(re.search(file, r) and text in r for r in reports):
                failures.append(f"the type check did not report {name}: {text!r}\n{output}")

    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        print("a renamed value fails on both sides")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
