#!/usr/bin/env python3
"""The build refuses a page that no longer matches the back end's contract.

In a scratch copy of the front end, each half changes what it sends or
expects, apart from the other. The page: a call sends a key its command does
not read, a function declares another answer than its command's, a listener
takes another payload than its event's, and one listens to a name the back end
never sends. The back end (as its contract would say after `make contract`):
a record's field is renamed, a command answers another type, and an event's
payload renames its field. The type check must fail on exactly those, and the
build's comparison of the contract must refuse the stale copy, saying how to
write it anew.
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
    """Renames a field of one declaration of the generated contract."""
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

        gen = api / "contract.gen.ts"
        # The front end's half.
        replace_once(api / "servers.ts", 'invoke("get_server", { id })', 'invoke("get_server", { id, extra: id })')
        replace_once(api / "servers.ts", "getServer = (id: string): Promise<Server>",
                     "getServer = (id: string): Promise<Folder>")
        replace_once(scratch / "src" / "lib" / "transferEvents.ts", "onTransferProgress((p) =>",
                     "onTransferProgress((p: { transfer_id: string; progress: number; bytes_transferred: number;"
                     " speed: string; eta: number }) =>")
        replace_once(api / "events.ts", 'listen("external-file-synced", handler)',
                     'listen("external-file-saved", handler)')
        # The back end's half: Server.host is now hostName, list_folders
        # answers servers, and transfer-complete's transfer_id is transferId.
        rename_field(gen, "Server", "host", "hostName")
        replace_once(gen, "  list_folders: Folder[];", "  list_folders: Server[];")
        rename_field(gen, "TransferCompletePayload", "transfer_id", "transferId")

        run = subprocess.run(["npx", "tsc", "--noEmit", "-p", str(scratch)], cwd=scratch,
                             capture_output=True, text=True, timeout=300)
        output = run.stdout + run.stderr
        errors = [line for line in output.splitlines() if re.search(r"error TS\d+", line)]
        # Each mismatch, by where the type check reports it and what it says.
        expected = {
            "a key the command does not read": (r"^src/api/servers\.ts", "'extra' does not exist in type '{ id: string; }'"),
            "the page's answer": (r"^src/api/servers\.ts", "Type 'Promise<Server>' is not assignable to type 'Promise<Folder>'"),
            "the page's payload": (r"^src/lib/transferEvents\.ts", "Property 'eta' is missing in type 'TransferProgressPayload'"),
            "an event never sent": (r"^src/api/events\.ts", "'\"external-file-saved\"' is not assignable"),
            "the back end's record": (r"", "Property 'host' does not exist on type 'Server'"),
            "the back end's answer": (r"^src/api/servers\.ts", "Type 'Promise<Server[]>' is not assignable to type 'Promise<Folder[]>'"),
            "the back end's payload": (r"^src/lib/transferEvents\.ts",
                                       "Property 'transfer_id' does not exist on type 'TransferCompletePayload'"),
        }
        if run.returncode == 0:
            failures.append("the type check passed with every mismatch")
        # A message may run over several lines: each error is read with those that follow it.
        starts = [m.start() for m in re.finditer(r"^\S.*error TS\d+", output, re.M)] + [len(output)]
        reports = [" ".join(output[a:b].split()) for a, b in zip(starts, starts[1:])]
        for name, (file, text) in expected.items():
            if not any(re.search(file, r) and text in r for r in reports):
                failures.append(f"the type check did not report {name}: {text!r}")
        # The renamed field fails wherever the page reads or builds it.
        host_renamed = ("Property 'host' does not exist", "'host' does not exist in type",
                        "to type 'Server' may be a mistake")
        other = [r for r in reports
                 if not any(re.search(f, r) and s in r for f, s in expected.values())
                 and not any(s in r for s in host_renamed)]
        if other:
            failures.append("the type check reported other errors than the mismatches:\n" + "\n".join(other))
        if len(errors) < len(expected):
            failures.append("fewer errors than mismatches:\n" + "\n".join(errors))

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
                     "+ host: string;", "- hostName: string;", "+ list_folders: Folder[];",
                     "+ transfer_id: string;"):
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
        print("both halves refuse every mismatch")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
