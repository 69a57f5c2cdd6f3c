#!/usr/bin/env python3
"""A remote listing of 10,000 entries in the real window, against OpenSSH's
`sftp` on the same server in the same run (needs root and Xvfb, as the
end-to-end tests do). Ours is timed in the page two ways: the file manager's
view, from a double click on the folder's row until the listing is drawn
(the pane shows the folder, the list's row count is every entry, its first
rows are in place; the time is taken in the next animation frame, once that
frame is drawn), and the call alone, from `sftp_list_directory` until its
promise resolves with every entry. The client's is `ls -l` of the folder in
an `sftp` that is already logged in, fed through a pipe, until the output of
a `pwd` after it arrives. Each side lists once before the timed runs (ours
opens its SFTP channels then, the client its session at login), and the
three take turns round by round. The names listed are checked on both
sides. Prints each side's median and spread and the ratios sftp / ours
(above 1: we are faster).

With --scale, listings of 100,000 and 1,000,000 entries instead, once each:
the time in the page until the promise resolves, then the time the file
manager's own sort of those entries takes there, and the peak resident
memory of the program and of its web process."""

import argparse
import contextlib
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
import flows  # noqa: E402
from bench_common import (Sftp, alternate, async_script_within, open_sftp_browser, pane, print_times,  # noqa: E402
                          window_with_terminal)
from harness import wait_for  # noqa: E402
from sshd import USER, SshServer  # noqa: E402

LIST = r"""
const [session, path] = arguments;
const start = performance.now();
window.__ORVANE__.invoke('sftp_list_directory', {sessionId: session, path}).then(
  (entries) => done({ms: performance.now() - start, names: entries.map((e) => e.name)}),
  (e) => done({error: String(e)}));
"""

# Opens the folder's row in the remote pane as a double click does; done once
# the pane shows the folder with its row count and first rows drawn, in the
# animation frame after the one that drew them.
OPEN_VIEW = r"""
const [paneXpath, name, folder, count, first] = arguments;
const pane = document.evaluate(paneXpath, document, null, 9, null).singleNodeValue;
const row = [...pane.querySelectorAll('[role=row]')]
  .find((r) => r.querySelector('.fm-name')?.textContent === name);
if (!row) { done({error: `no row ${name}`}); return; }
const drawn = () => {
  const path = pane.querySelector('.fm-pane-path');
  const grid = pane.querySelector('[role=grid]');
  const top = pane.querySelector('[role=row][aria-rowindex="1"] .fm-name');
  return path && path.textContent === folder && grid && grid.getAttribute('aria-rowcount') === String(count) &&
    top && top.textContent === first;
};
let start = 0;
const observer = new MutationObserver(() => {
  if (!drawn()) return;
  observer.disconnect();
  requestAnimationFrame(() => {
    const ms = performance.now() - start;
    done({ms, rows: [...pane.querySelectorAll('[role=row] .fm-name')].map((e) => e.textContent)});
  });
});
observer.observe(pane, {childList: true, subtree: true, characterData: true, attributes: true,
                        attributeFilter: ['aria-rowcount']});
start = performance.now();
row.dispatchEvent(new MouseEvent('dblclick', {bubbles: true, cancelable: true, detail: 2}));
"""

# The file manager's order (files/model.ts sortEntries, "name-asc") over the answer.
LIST_AND_SORT = r"""
const [session, path] = arguments;
const start = performance.now();
window.__ORVANE__.invoke('sftp_list_directory', {sessionId: session, path}).then((entries) => {
  const answered = performance.now();
  const collator = new Intl.Collator();
  const sorted = [...entries].sort((a, b) =>
      Number(b.is_directory) - Number(a.is_directory) || collator.compare(a.name, b.name));
  done({ms: answered - start, sortMs: performance.now() - answered, count: sorted.length});
}, (e) => done({error: String(e)}));
"""

def peak_mib(pid):
    """A process's peak resident memory (VmHWM) in MiB."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return 0.0


def web_process(app_pid):
    """The program's WebKit web process (a child of the program)."""
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            with open(f"/proc/{pid}/comm") as f:
                name = f.read().strip()
        except OSError:
            continue
        if int(fields[1]) == app_pid and name.startswith("WebKitWebProces"):
            return int(pid)
    return None


def scale(d, session, folder):
    """Times one listing of each size in the page, with the memory it took."""
    for entries in (100_000, 1_000_000):
        subprocess.run(f"rm -rf {folder} && mkdir -p {folder} && cd {folder} && "
                       f"seq -f 'file-%07g.txt' 1 {entries} | xargs touch && chown -R {USER} {folder}",
                       shell=True, check=True)
        # A million entries take longer than the driver's usual limits for a script.
        d._request("POST", f"/session/{d.session}/timeouts", {"script": 900_000})
        got = d._request("POST", f"/session/{d.session}/execute/async",
                         {"script": "const done = arguments[arguments.length - 1];\n" + LIST_AND_SORT,
                          "args": [session, folder]}, timeout=900)
        if got.get("count") != entries:
            raise RuntimeError(f"our listing answered {got}")
        app = d.app_pid()
        web = web_process(app)
        print(f"list {entries:>9} entries: answered in the page {got['ms'] / 1000:6.3f} s, "
              f"sorted as the file manager does {got['sortMs'] / 1000:6.3f} s; peak resident "
              f"program {peak_mib(app):7.1f} MiB, web process {peak_mib(web) if web else 0:7.1f} MiB",
              flush=True)


# Whether the remote pane's path bar shows the crumb of the folder named
# arguments[0]: it leaves out middle folders that do not fit.
CRUMB_SHOWN = r"""
const pane = document.querySelector("section[aria-label='Remote files']");
return [...pane.querySelectorAll('nav[aria-label=Breadcrumb] button.fm-crumb')]
  .some((b) => b.title === arguments[0] && b.offsetParent !== null);
"""
# Whether the remote pane lists a row named arguments[0].
ROW_LISTED = r"""
const pane = document.querySelector("section[aria-label='Remote files']");
return [...pane.querySelectorAll('[role=row] .fm-name')].some((e) => e.textContent === arguments[0]);
"""


def back_to(d, parent, name, timeout=300):
    """Takes the remote pane back to `parent` as a user does: by its crumb when
    the path bar shows it, else by typing the path; done once the folder's
    row `name` is listed there."""
    crumb = os.path.basename(parent)
    if d.script(CRUMB_SHOWN, crumb):
        d.click(f"{pane('Remote')}//nav[@aria-label='Breadcrumb']//button[contains(@class,'fm-crumb')]"
                f"[@title={crumb!r}]", "xpath")
        wait_for(lambda: parent in d.script(flows.SHOWN_PATHS, "Remote"), timeout, f"the remote pane at {parent}")
    else:
        flows.go_to(d, "Remote", parent, timeout)
    wait_for(lambda: d.script(ROW_LISTED, name), timeout, f"the row {name} in {parent}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--entries", type=int, default=10000)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--scale", action="store_true", help="100,000 and 1,000,000 entries instead")
    opts = parser.parse_args()

    # The folder listed, alone in a parent of its own: the test user's home
    # is shared with other runs, and the file manager draws only the rows in view.
    parent = f"/home/{USER}/listing-bench-{os.getpid()}"
    name = "entries"
    folder = f"{parent}/{name}"
    # Everything started is closed in reverse order, even when one close fails.
    with contextlib.ExitStack() as cleanup:
        sshd = SshServer()
        cleanup.callback(sshd.close)
        cleanup.callback(shutil.rmtree, parent, ignore_errors=True)
        subprocess.run(f"mkdir -p {folder} && cd {folder} && seq 1 {opts.entries} | xargs touch && "
                       f"chown -R {USER} {parent}", shell=True, check=True)
        d, session = window_with_terminal(cleanup, opts.binary, sshd, "list-box")
        if opts.scale:
            scale(d, session, folder)
            return
        # A server of its own: one with a workspace open opens that instead of the chooser.
        d.click_text("Servers")
        flows.add_server(d, sshd, "view-box", "password")
        open_sftp_browser(d, "view-box", parent)
        d.find(f"{pane('Remote')}//div[@role='row'][.//span[contains(@class,'fm-name')][normalize-space(.)={name!r}]]",
               "xpath", 30)
        sftp = Sftp(sshd, USER)
        cleanup.callback(sftp.close)
        expected = sorted(str(n) for n in range(1, opts.entries + 1))

        def view():
            got = async_script_within(d, 300, OPEN_VIEW, pane("Remote"), name, folder, opts.entries, expected[0])
            if "error" in got or not got["rows"] or not set(got["rows"]) <= set(expected):
                raise RuntimeError(f"the file manager showed {str(got)[:200]}")
            back_to(d, parent, name)  # untimed, for the next run
            return got["ms"] / 1000

        def call():
            got = async_script_within(d, 300, LIST, session, folder)
            if sorted(got.get("names", [])) != expected:
                raise RuntimeError(f"our listing answered {str(got)[:200]}")
            return got["ms"] / 1000

        def theirs():
            seconds = sftp.run(f"ls -l {folder}")
            # `ls -l DIR` names each file by its path in DIR.
            names = sorted(os.path.basename(line.split()[-1]) for line in sftp.output.decode().splitlines()
                           if line.startswith("-"))
            if names != expected:
                raise RuntimeError(f"sftp listed {len(names)} files, not the {opts.entries} made")
            return seconds

        view()
        call()
        theirs()
        got = alternate(opts.runs, [("view", view), ("call", call), ("sftp", theirs)])

    print(f"listing of {opts.entries} entries in the window, each side logged in, names checked on both:")
    print_times("file manager view (double click until drawn)", "ours", got["view"], "sftp", got["sftp"],
                target=1.0)
    print_times("call alone (until the promise resolves)", "ours", got["call"], "sftp", got["sftp"])


if __name__ == "__main__":
    main()
