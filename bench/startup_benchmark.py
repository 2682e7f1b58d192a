#!/usr/bin/python3
"""Start-up cost of the shell beside a minimal GTK 3 + WebKitGTK program and Chromium's app
mode, all three on the same loopback page.

Per run and program: the time from exec to the loopback server's first request for the page,
the time from exec to the page's first paint (the page reports, after its load event, from
the second requestAnimationFrame callback, i.e. once a frame with its content has been
produced), and the PSS of the whole process tree once the page has painted. Runs alternate
between the programs (the order rotates every round); every run has fresh HOME and XDG
folders (and Chromium a fresh profile). Goals: the shell's first request and first paint at
or before Chromium's app mode, and its PSS at or below the minimal program's.
"""

import argparse
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from bench_support import (Session, fresh_env, median, memory_by_process, require, spread, start,
                           stop, verdict)

# Double rAF: the first callback runs before the frame is drawn, the second one after it has
# been produced. The report is a plain POST to the same loopback server, whose arrival time
# is what is measured.
PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>Start-up</title></head>
<body><h1>Start-up benchmark</h1><p>Loaded.</p><script>
addEventListener("load", () => requestAnimationFrame(() => requestAnimationFrame(() =>
  fetch("/result/%s", { method: "POST", body: "{}" }))));
</script></body></html>"""

# What Chromium needs to start like an application window on a machine of its own: no
# first-run dialogs, no network of its own beside the page, no GPU process, the same window
# size as the other two.
CHROMIUM_FLAGS = ["--no-first-run", "--disable-background-networking",
                  "--disable-component-update", "--disable-sync", "--disable-gpu",
                  "--disable-quic", "--window-size=1400,900"]

GOAL_TIME = 1.00  # against Chromium's app mode
GOAL_PSS = 1.00  # against the minimal program


# What the shell sets for itself on a machine without a GPU render node
# (shell/src/webview/gtk/rendering.cpp); "minimal-same" is the minimal program with it.
SHELL_RENDERING = {"WEBKIT_DISABLE_DMABUF_RENDERER": "1", "WEBKIT_DISABLE_COMPOSITING_MODE": "1"}

# The probe's milestones, in the order of a start (see startup_probe.c); the web and network
# processes' are their "main".
MILESTONES = ["main", "gtk_init", "web context", "first load", "window shown",
              "web process", "network process"]


def has_render_node():
    try:
        return any(n.startswith("renderD") for n in os.listdir("/dev/dri"))
    except OSError:
        return False


def command(session, program, binary, url):
    if program in ("shell", "baseline"):
        return [binary], fresh_env(session, {"TOVINA_SERVER_URL": url})
    if program == "minimal":
        return [binary, url], fresh_env(session)
    if program == "minimal-same":
        return [binary, url], fresh_env(session, {} if has_render_node() else SHELL_RENDERING)
    env = fresh_env(session)
    profile = tempfile.mkdtemp(prefix="chromium-", dir=env["HOME"])
    argv = [binary, f"--app={url}", f"--user-data-dir={profile}"] + CHROMIUM_FLAGS
    if os.geteuid() == 0:
        argv.append("--no-sandbox")  # the sandbox refuses to run as root
    return argv, env


def milestones(log, t0):
    """ms from exec to each milestone's first note in the probe's log."""
    first = {}
    try:
        with open(log) as f:
            lines = f.read().splitlines()
    except OSError:
        return first
    main_pid = None
    for line in lines:
        ns, pid, program, what = line.split(" ", 3)
        ms = int(ns) / 1e6 - t0 * 1000.0
        if what == "main":
            if main_pid is None:
                main_pid = pid
            elif program == "WebKitWebProcess":
                what = "web process"
            elif program == "WebKitNetworkProcess":
                what = "network process"
            else:
                continue
        elif pid != main_pid:
            continue
        first.setdefault(what, ms)
    return first


def one_run(session, server, program, binary, tag, settle, probe=None):
    server.page("/" + tag, PAGE % tag)
    argv, env = command(session, program, binary, server.base + "/" + tag)
    log = None
    if probe:
        log = os.path.join(env["HOME"], "startup-probe.log")
        env["LD_PRELOAD"] = probe
        env["STARTUP_PROBE_LOG"] = log
    t0 = time.monotonic()
    proc = start(argv, env)
    try:
        first = server.wait_requests("/" + tag, 1, 90)[0].time - t0
        server.wait_result(tag, 90)
        with server._cond:
            paint = next(r.time for r in server.requests
                         if r.method == "POST" and r.path == "/result/" + tag) - t0
        time.sleep(settle)
        memory = memory_by_process(proc.pid)
    finally:
        stop(proc)
    steps = milestones(log, t0) if log else {}
    return first * 1000.0, paint * 1000.0, memory, steps


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="the build folder")
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--settle", type=float, default=2.0,
                        help="seconds to wait after the page's first paint before reading PSS")
    parser.add_argument("--chromium", default=shutil.which("chromium") or "",
                        help="Chromium's executable (default: chromium on the PATH)")
    parser.add_argument("--only", default="",
                        help="comma-separated subset of shell,minimal,minimal-same,chromium,baseline")
    parser.add_argument("--baseline", default="",
                        help="another build's tovina-desktop, run as a fourth contender "
                             "(before/after a change)")
    parser.add_argument("--breakdown", action="store_true",
                        help="preload bench/startup_probe.so and print ms from exec to each "
                             "milestone of the start (medians)")
    args = parser.parse_args()
    minimal = os.path.join(args.build, "bench", "minimal_webview")
    programs = [("shell", os.path.join(args.build, "bundle", "tovina-desktop")),
                ("minimal", minimal), ("minimal-same", minimal)]
    if args.baseline:
        require(args.baseline, "baseline shell")
        programs.append(("baseline", args.baseline))
    probe = None
    if args.breakdown:
        probe = os.path.abspath(os.path.join(args.build, "bench", "startup_probe.so"))
        require(probe, "start-up probe")
    require(programs[0][1], "shell")
    require(programs[1][1], "minimal program")
    if args.chromium and os.access(args.chromium, os.X_OK):
        programs.append(("chromium", args.chromium))
    else:
        print("note: Chromium is not installed (Debian package chromium); its app mode is "
              "left out of this run")
    if args.only:
        keep = args.only.split(",")
        programs = [p for p in programs if p[0] in keep]
    names = [p for p, _ in programs]

    session = Session("startup-benchmark", os.path.join(args.build, "bench-artifacts"))
    server = session.server()
    results = {p: [] for p in names}
    breakdowns = {p: [] for p in names}
    try:
        # One unmeasured start of each, so all find the same warm file cache.
        for program, binary in programs:
            one_run(session, server, program, binary, f"warm-{program}", 0.5, probe)
        for i in range(args.runs):
            k = i % len(programs)
            for program, binary in programs[k:] + programs[:k]:
                ms, paint, memory, steps = one_run(session, server, program, binary,
                                                   f"run{i}-{program}", args.settle, probe)
                pss = sum(v[0] for v in memory.values()) / 1024
                uss = sum(v[1] for v in memory.values()) / 1024
                results[program].append((ms, paint, pss, uss))
                breakdowns[program].append(steps)
                parts = ", ".join(f"{k} {v[0] / 1024:.1f}" for k, v in sorted(memory.items()))
                print(f"run {i + 1:2d} {program:8s} first request {ms:7.1f} ms   first paint "
                      f"{paint:7.1f} ms   PSS {pss:6.1f} MiB ({parts})   USS {uss:6.1f} MiB",
                      flush=True)
    finally:
        session.close()

    def column(program, j):
        return [r[j] for r in results[program]]

    print()
    print(f"{'':10s}{'first request ms':>18s}{'first paint ms':>16s}{'PSS MiB':>10s}"
          f"{'USS MiB':>10s}")
    for p in names:
        print(f"{p:10s}{median(column(p, 0)):18.1f}{median(column(p, 1)):16.1f}"
              f"{median(column(p, 2)):10.1f}{median(column(p, 3)):10.1f}   (medians)")
    print("spread:")
    for p in names:
        print(f"  {p:8s} first request {spread(column(p, 0))}; first paint "
              f"{spread(column(p, 1))}; PSS {spread(column(p, 2))}")

    def ratios(a, b, j):
        """The ratio of the medians, and the median of the per-round ratios (each round has
        both programs side by side, so it shows less of the machine's changing load)."""
        of_medians = median(column(a, j)) / median(column(b, j))
        per_round = median([x[j] / y[j] for x, y in zip(results[a], results[b])])
        return of_medians, per_round

    if args.breakdown:
        print("breakdown, ms from exec (medians; '-' where the program has no such step):")
        heads = ["main", "gtk_init", "context", "load", "shown", "web proc", "net proc",
                 "request", "paint"]
        print(f"{'':14s}" + "".join(f"{m:>10s}" for m in heads))
        for p in names:
            cells = []
            for m in MILESTONES:
                values = [b[m] for b in breakdowns[p] if m in b]
                cells.append(f"{median(values):10.1f}" if values else f"{'-':>10s}")
            cells += [f"{median(column(p, 0)):10.1f}", f"{median(column(p, 1)):10.1f}"]
            print(f"{p:14s}" + "".join(cells))

    print(f"ratios over {args.runs} runs each (of medians; median of per-round ratios):")
    if "shell" in names:
        for other, figures in (("baseline", ((0, "first request"), (1, "first paint"),
                                             (2, "PSS"))),
                               ("minimal", ((0, "first request"), (1, "first paint"),
                                            (2, "PSS"), (3, "USS"))),
                               ("minimal-same", ((0, "first request"), (1, "first paint"),
                                                 (2, "PSS"), (3, "USS"))),
                               ("chromium", ((0, "first request"), (1, "first paint"),
                                             (2, "PSS")))):
            if other not in names:
                continue
            for j, what in figures:
                m, r = ratios("shell", other, j)
                goal = ""
                if other == "chromium" and j < 2:
                    goal = f"  ({verdict(r, GOAL_TIME)}, goal <= {GOAL_TIME:.2f})"
                if other.startswith("minimal") and j == 2:
                    goal = f"  ({verdict(r, GOAL_PSS)}, goal <= {GOAL_PSS:.2f})"
                print(f"  shell/{other:12s} {what:13s} {m:5.2f}; {r:5.2f}{goal}")


if __name__ == "__main__":
    main()
