#!/usr/bin/env python3
"""What a window at rest costs, in the real window (needs root and Xvfb, as
the end-to-end tests do). Each side is a build of the program; the sides take
turns, each run a fresh window and profile. A run opens a local terminal,
then four more, then the file manager on a saved server, then a remote file
in the built-in editor, and with each of them focused and nothing printing
reads:
  CPU: the share of a core the web process and all the program's processes
    used over MEASURE seconds, from their CPU seconds in /proc (the machine's
    load moves them little), once the view has rested REST seconds (past
    the cursors' quiet blink);
  memory: the private memory (USS) of the web process and of all the
    program's processes with one terminal, and what each further terminal
    adds (five terminals against one, each further one shown once).
Prints each side's median and spread, the differences from the first side,
and the load."""

import contextlib
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from bench_common import (EDITOR_ITEM, NOTES_ROW, alternate, fresh_window,  # noqa: E402
                          open_notes_menu, server_with_notes, sides_and_runs, spread)
import early_output  # noqa: E402
import flows  # noqa: E402
from harness import wait_for  # noqa: E402

# Longer than the cursors blink after the last key, output or focus.
REST = 14
MEASURE = 20
FURTHER_TERMINALS = 4

def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        stat = f.read()
    rest = stat[stat.rindex(")") + 2:].split()
    return (int(rest[11]) + int(rest[12])) / os.sysconf("SC_CLK_TCK")


def uss_mib(pid):
    with open(f"/proc/{pid}/smaps_rollup") as f:
        fields = dict(line.split()[:2] for line in f if line.startswith("Private_"))
    return (int(fields["Private_Clean:"]) + int(fields["Private_Dirty:"])) / 1024


class Program:
    """The program's processes: the window's and those below it (the web
    process among them); shells come and go, so they are read each time."""

    def __init__(self, d):
        self.root = d.app_pid()
        self.web = wait_for(lambda: next((p for p, name in early_output.processes_below(self.root).items()
                                          if name.startswith("WebKitWebProc")), None), 30, "the web process")

    def pids(self):
        return [self.root, *early_output.processes_below(self.root)]

    def _each(self, read):
        got = {}
        for pid in self.pids():
            with contextlib.suppress(OSError, KeyError):
                got[pid] = read(pid)
        return got

    def at_rest(self):
        """(web, all) share of a core in %, after resting, and the load."""
        time.sleep(REST)
        before, start = self._each(cpu_seconds), time.monotonic()
        time.sleep(MEASURE)
        after, secs = self._each(cpu_seconds), time.monotonic() - start
        used = {pid: after[pid] - before.get(pid, 0.0) for pid in after}
        return 100 * used.get(self.web, 0.0) / secs, 100 * sum(used.values()) / secs, os.getloadavg()[0]

    def memory(self):
        """(web, all) USS in MiB, once the page has rested."""
        time.sleep(REST)
        got = self._each(uss_mib)
        return got[self.web], sum(got.values())


def focus_terminal(d, session):
    d.click(f"[data-session-id='{session}'] .xterm-screen")


def one_run(binary, sshd, folder):
    with contextlib.ExitStack() as cleanup:
        d = fresh_window(cleanup, binary)
        flows.add_server(d, sshd, "bench-box", "password")
        program = Program(d)
        got = {}

        first = flows.open_local_terminal(d)
        flows.wait_screen(d, first, r"\$ ?$|\$ |# ", 15)
        focus_terminal(d, first)
        got["terminal"] = program.at_rest()
        one = program.memory()
        for _ in range(FURTHER_TERMINALS):
            session = flows.open_local_terminal(d)
            flows.wait_screen(d, session, r"\$ ?$|\$ |# ", 15)
        five = program.memory()
        got["memory"] = (one, five)

        flows.open_sftp_browser(d, "bench-box", folder)
        d.click(NOTES_ROW, "xpath", 20)
        got["file manager"] = program.at_rest()

        open_notes_menu(d)
        d.click(EDITOR_ITEM, "xpath")
        d.find(".ws-pane .monaco-editor .view-lines", timeout=30)
        wait_for(lambda: "line 1" in d.script(
            "const v = [...document.querySelectorAll('.ws-pane .monaco-editor .view-lines')]"
            ".find(e => e.offsetParent !== null); return v ? v.textContent.replace(/\\u00a0/g, ' ') : ''"), 30,
            "the file in the editor")
        d.script("[...document.querySelectorAll('.ws-pane .monaco-editor textarea')]"
                 ".find(e => e.closest('.ws-pane').offsetParent !== null).focus()")
        got["editor"] = program.at_rest()
        return got


def main():
    opts, sides = sides_and_runs(3, "a build to measure; several take turns, the first the base of the differences")

    with contextlib.ExitStack() as cleanup:
        sshd, folder = server_with_notes(cleanup, "at-rest")
        got = alternate(opts.runs, [(name, lambda b=binary: one_run(b, sshd, folder)) for name, binary in sides])

    print(f"at rest, {opts.runs} runs a side in turn (CPU over {MEASURE} s after {REST} s of rest, "
          f"share of one core; memory {REST} s after the last terminal showed):")
    base = sides[0][0]
    for view in ("terminal", "file manager", "editor"):
        print(f"  {view} focused:")
        for name, runs in got.items():
            web, total, load = zip(*(r[view] for r in runs))
            print(f"    {name}: web process {spread(web, digits=2)} %, all processes {spread(total, digits=2)} %"
                  f"  [load {spread(load, digits=1)}]", flush=True)
    print(f"  memory (USS), one terminal, and each of {FURTHER_TERMINALS} further terminals:")
    per = {}
    for name, runs in got.items():
        one_web = [r["memory"][0][0] for r in runs]
        one_all = [r["memory"][0][1] for r in runs]
        per[name] = [(r["memory"][1][0] - r["memory"][0][0]) / FURTHER_TERMINALS for r in runs]
        per_all = [(r["memory"][1][1] - r["memory"][0][1]) / FURTHER_TERMINALS for r in runs]
        print(f"    {name}: one terminal: web process {spread(one_web, digits=0)} MiB, all {spread(one_all, digits=0)} "
              f"MiB; each further: web process {spread(per[name], digits=1)} MiB, all {spread(per_all, digits=1)} MiB",
              flush=True)
    for name in list(got)[1:]:
        print(f"    each further terminal, web process, {name} - {base}: "
              f"{statistics.median(per[name]) - statistics.median(per[base]):+.1f} MiB")


if __name__ == "__main__":
    main()
