#!/usr/bin/env python3
"""The build refuses a page that no longer matches the back end's contract.

In a scratch copy of the front end: a call sends a key its command does not
read, and the back end has renamed a field of a record (as its contract would
say after `make contract`). The type check must fail on exactly those two, and
the build's comparison of the contract must refuse the stale copy, saying how
to write it anew.
"""
import argparse
import re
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


def rename_field(path: Path, record: str, old: str, new: str) -> None:
    text = path.read_text()
    start = text.index(f"export interface {record} {{")
    end = text.index("}", start)
    block = text[start:end]
    if f"  {old}:" not in block:
        sys.exit(f"{path}: {record} has no field {old}")
    path.write_text(text[:start] + block.replace(f"  {old}:", f"  {new}:") + text[end:])


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--frontend", required=True)
    parser.add_argument("--contract-tool", required=True)
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--check-script", required=True)
    args = parser.parse_args()
    frontend = Path(args.frontend)
    failures = []

    with tempfile.TemporaryDirectory() as scratch_dir:
        scratch = Path(scratch_dir) / "frontend"
        scratch.mkdir()
        shutil.copytree(frontend / "src", scratch / "src")
        for name in ("tsconfig.json", "package.json", "vite.config.ts"):
            shutil.copy(frontend / name, scratch / name)
        (scratch / "node_modules").symlink_to(frontend / "node_modules")
        api = scratch / "src" / "api"

        # The front end's half: a key the command does not read.
        replace_once(api / "servers.ts", 'invoke("get_server", { id })', 'invoke("get_server", { id, extra: id })')
        # The back end's half: Server.host is now hostName.
        rename_field(api / "contract.gen.ts", "Server", "host", "hostName")

        run = subprocess.run(["npx", "tsc", "--noEmit", "-p", str(scratch)], cwd=scratch,
                             capture_output=True, text=True, timeout=300)
        output = run.stdout + run.stderr
        errors = [line for line in output.splitlines() if re.search(r"error TS\d+", line)]
        expected = [
            ("src/api/servers.ts", "'extra' does not exist in type '{ id: string; }'"),
            ("src/api/types.ts",
             'Server: { fieldsOnlyInThePage: "host"; fieldsOnlyInTheBackEnd: "hostName"; }'),
        ]
        if run.returncode == 0:
            failures.append("the type check passed with both mismatches")
        for file, text in expected:
            at = output.find(file)
            if at < 0 or text not in output[at:]:
                failures.append(f"the type check did not report {text!r} in {file}")
        if len(errors) != len(expected):
            failures.append("the type check reported other errors than the two mismatches:\n" +
                            "\n".join(errors))

        # The build's comparison: the back end's contract against the stale copy.
        written = Path(scratch_dir) / "written.gen.ts"
        subprocess.run([args.contract_tool, str(written)], check=True)
        check = subprocess.run([args.cmake, f"-DGENERATED={written}",
                                f"-DCOPY={api / 'contract.gen.ts'}", "-P", args.check_script],
                               capture_output=True, text=True, timeout=60)
        said = check.stdout + check.stderr
        said_flat = " ".join(said.split())
        if check.returncode == 0:
            failures.append("the contract check passed a stale copy")
        for text in ("The page's contract changed", "Run `make contract` to write it anew",
                     "+ host: string;", "- hostName: string;"):
            if text not in said_flat:
                failures.append(f"the contract check did not say {text!r}:\n{said}")
        # And it passes the copy the back end writes.
        same = subprocess.run([args.cmake, f"-DGENERATED={written}",
                               f"-DCOPY={frontend / 'src' / 'api' / 'contract.gen.ts'}", "-P",
                               args.check_script], capture_output=True, text=True, timeout=60)
        if same.returncode != 0:
            failures.append("the contract check refused the committed copy:\n" + same.stdout + same.stderr)

    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        print("both halves refuse the mismatch")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
