#!/usr/bin/env python3
"""What loading the code editor ahead costs and buys, in the real window
(needs root and Xvfb, as the end-to-end tests do). Each side is a build of
the program, to compare ways of loading ahead (none, the code alone, the
code and a first editor made out of sight); the sides take turns, each run
a fresh window and profile. A run reads the web process's memory at rest
after login (RSS and PSS, once the loading ahead has had its time), then
opens a remote file from the file manager's menu and times, in the page, the
click until the file's text is drawn in the editor. Prints each side's
median and spread."""

import contextlib
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from bench_common import alternate, fresh_window, open_notes_menu, server_with_notes, sides_and_runs, spread  # noqa: E402
import early_output  # noqa: E402
import flows  # noqa: E402
from harness import wait_for  # noqa: E402

# Time after the main view shows before memory is read: the restoration, the
# idle wait and the loading ahead are done well within it.
REST_SECONDS = 20

MARK = "first-file-mark"

# From the click on the menu item until the file's text is in the shown editor
# and a frame has been drawn with it.
OPEN_TIMED = r"""
const [mark] = arguments;
const item = [...document.querySelectorAll("[role='menuitem']")]
  .find((el) => el.textContent.includes('Open with Built-in Editor'));
const start = performance.now();
item.click();
const check = () => {
  const lines = [...document.querySelectorAll('.ws-pane')].find((p) => p.offsetParent !== null)
    ?.querySelector('.monaco-editor .view-lines');
  if (lines && lines.textContent.includes(mark)) requestAnimationFrame(() => done(performance.now() - start));
  else requestAnimationFrame(check);
};
check();
"""

def memory_mib(pid):
    """(RSS, PSS) of a process in MiB."""
    with open(f"/proc/{pid}/smaps_rollup") as f:
        fields = dict(line.split()[:2] for line in f if line.split()[0] in ("Rss:", "Pss:"))
    return int(fields["Rss:"]) / 1024, int(fields["Pss:"]) / 1024


def one_run(binary, sshd, folder):
    """A fresh window on `binary`: memory at rest after login, then the first file opened."""
    with contextlib.ExitStack() as cleanup:
        d = fresh_window(cleanup, binary)
        time.sleep(REST_SECONDS)
        web = wait_for(lambda: next((p for p, name in early_output.processes_below(d.app_pid()).items()
                                     if name.startswith("WebKitWebProc")), None), 30, "the web process")
        rss, pss = memory_mib(web)

        flows.add_server(d, sshd, "bench-box", "password")
        flows.open_sftp_browser(d, "bench-box", folder)
        open_notes_menu(d)
        opened = d.async_script(OPEN_TIMED, MARK) / 1000
        return rss, pss, opened


def main():
    opts, sides = sides_and_runs(4, "a build to measure; several take turns, the first the base of the differences")

    with contextlib.ExitStack() as cleanup:
        sshd, folder = server_with_notes(cleanup, MARK)
        got = alternate(opts.runs, [(name, lambda b=binary: one_run(b, sshd, folder)) for name, binary in sides])

    print(f"code editor loaded ahead, {opts.runs} runs a side in turn "
          f"(memory {REST_SECONDS} s after login; first file from the menu click until drawn):")
    for name, runs in got.items():
        rss, pss, opened = zip(*runs)
        print(f"  {name}: web process RSS {spread(rss, digits=0)} MiB, PSS {spread(pss, digits=0)} MiB; "
              f"first file {spread(opened)} s  [runs: " +
              ", ".join(f"{r:.0f}/{p:.0f} MiB {o * 1000:.0f} ms" for r, p, o in runs) + "]", flush=True)
    base = statistics.median(r[1] for r in got[sides[0][0]])
    for name, runs in list(got.items())[1:]:
        print(f"  PSS {name} - {sides[0][0]}: {statistics.median(r[1] for r in runs) - base:+.0f} MiB")


if __name__ == "__main__":
    main()
