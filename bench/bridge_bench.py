#!/usr/bin/env python3
"""The bridge in the real window (needs root and Xvfb, as the end-to-end
tests do). Prints medians and spreads of several runs, taken in turn:
  - 10,000 vault credentials listed through the page (timed in the page until
    the call's promise resolves with the parsed list) against the command's
    own time (orvane_command_time on the same profile, no window);
  - the longest stall of the window's main loop while the page sends a
    64 MiB argument to write_local_file, as bytes (a Uint8Array) and as text
    (measured by bench/loop_probe.cpp, preloaded into the window's process),
    beside the longest over half a second with nothing sent;
  - the Credentials list tab of those 10,000 opened in the vault app: from the
    click on its "New Tab" menu entry until its rows are in the page and two
    animation frames have passed (the frame that drew them), against the
    command's own time; and the web process's resident memory after four
    more opens and closes of that tab, less what it held before them;
  - a 64 MiB byte answer reaching the page: read_local_file_bytes of a 64 MiB
    file of random bytes, timed in the page from the call until its promise
    resolves with the bytes (their length and a checksum of every byte
    checked after the clock stops). With `--baseline`, another build's window
    takes its turn in every round of this one."""

import argparse
import json
import os
import re
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
import flows  # noqa: E402
from bench_common import alternate, async_script_within, print_rates, spread  # noqa: E402
from harness import App, wait_for  # noqa: E402
from terminal_flood import web_processes  # noqa: E402

# The page's work here (64 MiB both ways, 10,000 credentials) can take past the
# driver's usual 30 s on a busy machine: each call may take this many seconds.
PAGE_WORK_LIMIT = 900

PROJECT = r"""
window.__ORVANE__.invoke('create_vault_project', {input: {name: 'Bench'}})
  .then((p) => done(p.id), (e) => done('error: ' + e));
"""

# Ten at a time: writers beyond that only wait on each other for the database.
CREATE = r"""
const [projectId, from, to] = arguments;
(async () => {
  for (let i = from; i < to; i += 10) {
    const batch = [];
    for (let j = i; j < Math.min(to, i + 10); j++) {
      batch.push(window.__ORVANE__.invoke('create_vault_credential', {input: {
        projectId, name: 'Credential ' + j, username: 'user' + j,
        password: 'pw-' + j + '-' + 'x'.repeat(24), url: 'https://host' + j + '.example/login',
        notes: 'Notes for credential ' + j + ': ' + 'lorem ipsum '.repeat(8)}}));
    }
    await Promise.all(batch);
  }
  done('ok');
})().catch((e) => done('error: ' + e));
"""

LIST = r"""
const [projectId] = arguments;
const start = performance.now();
window.__ORVANE__.invoke('list_vault_credentials', {projectId})
  .then((rows) => done([performance.now() - start, rows.map((r) => r.name)]), (e) => done([-1, String(e)]));
"""

# The menu is open; the click on its entry starts the clock, which stops two
# frames after the first rows are in the page.
OPEN_TAB = r"""
const [count] = arguments;
const grid = "[role=grid][aria-label='All Credentials']";
const entry = [...document.querySelectorAll('[role=menuitem]')].find((e) => e.textContent.trim().startsWith('Credentials'));
if (!entry) { done([-1, 'no Credentials entry in the menu']); return; }
const start = performance.now();
const painted = () => requestAnimationFrame(() => requestAnimationFrame(() => {
  const list = document.querySelector(grid);
  done([performance.now() - start, list.getAttribute('aria-rowcount'), list.querySelectorAll('[role=row]').length]);
}));
const seen = () => document.querySelector(grid + ' [role=row]');
if (seen()) { painted(); return; }
const watch = new MutationObserver(() => {
  if (!seen()) return;
  watch.disconnect();
  painted();
});
watch.observe(document.body, {childList: true, subtree: true});
entry.click();
"""

SEND = r"""
const [path, kind, size] = arguments;
const content = kind === 'bytes' ? new Uint8Array(size).fill(120) : 'x'.repeat(size);
setTimeout(() => {
  const start = performance.now();
  window.__ORVANE__.invoke('write_local_file', {path, content})
    .then(() => done(performance.now() - start), (e) => done(String(e)));
}, 200);
"""


# The clock stops as the promise resolves; the check is outside it. The
# checksum weighs each byte by its place, so a byte moved is caught too.
READ_BYTES = r"""
const [path] = arguments;
const start = performance.now();
window.__ORVANE__.invoke('read_local_file_bytes', {path}).then((bytes) => {
  const took = performance.now() - start;
  if (!(bytes instanceof Uint8Array)) { done([-1, 'not a Uint8Array: ' + typeof bytes]); return; }
  let sum = 0;
  for (let i = 0, k = 1; i < bytes.length; i++, k = k === 251 ? 1 : k + 1) sum += bytes[i] * k;
  done([took, bytes.length, sum]);
}, (e) => done([-1, String(e)]));
"""


def weighted_sum(data):
    """What READ_BYTES computes: the sum of each byte times (its place mod 251) + 1."""
    return sum((k + 1) * sum(data[k::251]) for k in range(251))


def byte_answer(sides, runs, size=64 << 20):
    """MiB/s of a `size` byte answer reaching the page, run by run, for each
    (name, binary) of `sides`, taken in turn."""
    data = os.urandom(size)
    expected = weighted_sum(data)
    apps = []
    try:
        timers = []
        for name, binary in sides:
            app = App(os.path.abspath(binary))
            apps.append(app)
            d = app.driver
            d.start()
            flows.first_run(d, "Bench")
            path = os.path.join(app.workdir, "answer.bin")
            with open(path, "wb") as f:
                f.write(data)

            def timed(d=d, path=path):
                got = async_script_within(d, PAGE_WORK_LIMIT, READ_BYTES, path)
                if got[0] < 0 or got[1:] != [size, expected]:
                    raise RuntimeError(f"the byte answer: {got} (expected {size} bytes, sum {expected})")
                return size / (1 << 20) / (got[0] / 1000)

            timed()  # each side once before the timed runs
            timers.append((name, timed))
        return alternate(runs, timers)
    finally:
        for app in apps:
            app.close()


def print_byte_answer(rates, runs):
    print(f"a 64 MiB byte answer reaching the page (read_local_file_bytes, length and checksum checked), "
          f"{runs} runs a side in turn, load {os.getloadavg()[0]:.1f}:", flush=True)
    if "base" in rates:
        print_rates("call to bytes in the page", "ours", rates["ours"], "base", rates["base"], target=1.0)
    else:
        print(f"  call to bytes in the page: {spread(rates['ours'], digits=1)} MiB/s  (target >= 20)", flush=True)


def app_data_dir(data_home):
    for name in os.listdir(data_home):
        if os.path.exists(os.path.join(data_home, name, "profiles.json")):
            return os.path.join(data_home, name)
    raise RuntimeError("no application data folder under " + data_home)


def command_time(tool, data_dir, project, runs, count):
    """The command's own seconds, run by run; each answer must hold `count` rows."""
    out = subprocess.run([tool, data_dir, flows.PASSWORD, "list_vault_credentials",
                          json.dumps({"projectId": project}), str(runs)],
                         check=True, capture_output=True, text=True).stdout
    # The program's own log (its end, say) shares the output: only the runs' lines count.
    timed = [line.split() for line in out.splitlines() if re.fullmatch(r"[0-9.]+ [0-9]+", line)]
    if len(timed) != runs or any(int(size) < count * 100 for _, size in timed):
        raise RuntimeError(f"the command's answers are missing or too short for {count} credentials: {out}")
    return [float(took) for took, _ in timed]


def all_x(path, size):
    """The file holds exactly `size` bytes, every one an 'x' (what the page sent)."""
    with open(path, "rb") as f:
        return f.read() == b"x" * size


def rss_mib(pids):
    """The resident memory of these processes together, in MiB."""
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/status") as f:
                total += next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))
        except (OSError, StopIteration):
            pass
    return total / 1024


def longest_stall_ms(probe_file, since_us, until_us):
    worst = 0
    with open(probe_file) as f:
        for line in f:
            end, gap = map(int, line.split())
            if end >= since_us and end - gap <= until_us:
                worst = max(worst, gap)
    return max(0.0, (worst - 2000) / 1000)  # less the tick's own period


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--count", type=int, default=10000)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--baseline", help="another build (an earlier one) taking its turn in the byte answer's rounds")
    parser.add_argument("--answer-only", action="store_true", help="only the byte answer")
    opts = parser.parse_args()
    # Before the loop probe is preloaded: this one times the page alone.
    sides = [("ours", opts.binary)] + ([("base", opts.baseline)] if opts.baseline else [])
    answer = byte_answer(sides, opts.runs)
    print_byte_answer(answer, opts.runs)
    if opts.answer_only:
        return
    build = os.path.dirname(os.path.abspath(opts.binary))
    tool = os.path.join(build, "orvane_command_time")
    probe_file = os.path.join("/tmp", f"orvane-loop-probe-{os.getpid()}")
    os.environ["LD_PRELOAD"] = os.path.join(build, "liborvane_loop_probe.so")
    os.environ["ORVANE_LOOP_PROBE"] = probe_file
    app = App(os.path.abspath(opts.binary))
    stalls = {"idle": [], "bytes": [], "text": []}
    try:
        d = app.driver
        d.start()
        flows.first_run(d, "Bench")
        project = async_script_within(d, PAGE_WORK_LIMIT, PROJECT)
        for start in range(0, opts.count, 100):
            made = async_script_within(d, PAGE_WORK_LIMIT, CREATE, project, start, min(opts.count, start + 100))
            if made != "ok":
                raise RuntimeError(made)
        data_dir = app_data_dir(app.data_home)
        expected = sorted(f"Credential {j}" for j in range(opts.count))

        def in_page():
            took, names = async_script_within(d, PAGE_WORK_LIMIT, LIST, project)
            if took < 0 or sorted(names) != expected:
                raise RuntimeError(f"listed {str(names)[:200]}")
            return took / 1000

        timed = alternate(opts.runs, [("page", in_page),
                                      ("alone", lambda: command_time(tool, data_dir, project, 1, opts.count)[0])])
        page, alone = timed["page"], timed["alone"]

        # The vault app with the project open on its dashboard.
        d.click("//header//button[@title='Vault-Q7']", "xpath")
        d.click("//aside//button[contains(@class,'vault-project-open')][.//*[normalize-space(.)='Bench']]", "xpath")
        d.find("//h2[normalize-space(.)='Bench']", "xpath")

        def open_tab():
            d.click("button[aria-label='New Tab']")
            d.find("//*[@role='menuitem']", "xpath")
            took, rowcount, drawn = async_script_within(d, PAGE_WORK_LIMIT, OPEN_TAB, opts.count)
            if took < 0 or rowcount != str(opts.count):
                raise RuntimeError(f"the list tab: {rowcount}")
            return took / 1000, drawn

        def close_tab():
            d.click("button[aria-label='Close Credentials']")
            wait_for(lambda: not d.script("return !!document.querySelector(\"[role=grid][aria-label='All Credentials']\")"),
                     30, "the tab to close")

        drawn_rows = []

        def painted():
            took, drawn = open_tab()
            drawn_rows.append(drawn)
            close_tab()
            return took

        tab = alternate(opts.runs, [("painted", painted),
                                    ("alone", lambda: command_time(tool, data_dir, project, 1, opts.count)[0])])
        web = web_processes(app.data_home)
        time.sleep(2)
        rss_before = rss_mib(web)
        for _ in range(4):
            open_tab()
            close_tab()
        time.sleep(2)
        rss_after = rss_mib(web)
        target = os.path.join(app.workdir, "sent.bin")
        for _ in range(opts.runs):
            # The same span with nothing sent: what the machine's own load
            # does to the loop.
            since = time.clock_gettime_ns(time.CLOCK_MONOTONIC) // 1000
            time.sleep(0.5)
            until = time.clock_gettime_ns(time.CLOCK_MONOTONIC) // 1000
            stalls["idle"].append(longest_stall_ms(probe_file, since, until))
            for kind in ("bytes", "text"):
                since = time.clock_gettime_ns(time.CLOCK_MONOTONIC) // 1000
                took = async_script_within(d, PAGE_WORK_LIMIT, SEND, target, kind, 64 << 20)
                until = time.clock_gettime_ns(time.CLOCK_MONOTONIC) // 1000
                if not isinstance(took, (int, float)) or not all_x(target, 64 << 20):
                    raise RuntimeError(f"sending {kind}: {took}")
                stalls[kind].append(longest_stall_ms(probe_file, since, until))
    finally:
        app.close()
        if os.path.exists(probe_file):
            os.remove(probe_file)

    print(f"bridge, {opts.runs} runs a side in turn:")
    print(f"  {opts.count} credentials listed (names checked): in the page {spread(page)} s, "
          f"the command alone {spread(alone)} s; page / command "
          f"{statistics.median(page) / statistics.median(alone):.2f}  (target < 3)")
    print(f"  {opts.count} credentials, Credentials tab from the click to the painted list: {spread(tab['painted'])} s "
          f"({statistics.median(drawn_rows):.0f} rows in the page), the command alone {spread(tab['alone'])} s; "
          f"tab / command {statistics.median(tab['painted']) / statistics.median(tab['alone']):.2f}  (target < 0.5 s)")
    print(f"  web process memory over 4 opens and closes of that tab: {rss_before:.0f} -> {rss_after:.0f} MiB, "
          f"growth {rss_after - rss_before:.0f} MiB  (target < 300)")
    for kind, values in stalls.items():
        what = "nothing sent, 0.5 s" if kind == "idle" else f"64 MiB {kind} (content checked)"
        print(f"  main-loop stall, {what:32s} {spread(values, digits=1)} ms"
              f"{'' if kind == 'idle' else '  (target < 50)'}")


if __name__ == "__main__":
    main()
