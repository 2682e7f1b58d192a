#!/usr/bin/python3
"""Start-up cost of the shell beside a minimal GTK 3 + WebKitGTK program on the same URL.

Per run and program: the time from exec to the loopback server's first request for the
page, and the PSS of the whole process tree once the page has loaded. Runs alternate
between the two programs; every run has fresh HOME and XDG folders. Goal: the shell within
1.10x of the minimal program in both.
"""

import argparse
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from bench_support import (Session, fresh_env, median, memory_by_process, require, start, stop,
                           verdict)

PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>Start-up</title></head>
<body><h1>Start-up benchmark</h1><p>Loaded.</p><script>
addEventListener("load", () => fetch("/result/%s", { method: "POST", body: "{}" }));
</script></body></html>"""

GOAL = 1.10


def one_run(session, server, program, binary, tag, settle):
    server.page("/" + tag, PAGE % tag)
    url = server.base + "/" + tag
    if program == "shell":
        argv, env = [binary], fresh_env(session, {"TOVINA_SERVER_URL": url})
    else:
        argv, env = [binary, url], fresh_env(session)
    t0 = time.monotonic()
    proc = start(argv, env)
    try:
        first = server.wait_requests("/" + tag, 1, 90)[0].time - t0
        server.wait_result(tag, 90)
        time.sleep(settle)
        memory = memory_by_process(proc.pid)
    finally:
        stop(proc)
    return first * 1000.0, memory


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="the build folder")
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--settle", type=float, default=2.0,
                        help="seconds to wait after the page's load event before reading PSS")
    args = parser.parse_args()
    shell = os.path.join(args.build, "bundle", "tovina-desktop")
    minimal = os.path.join(args.build, "bench", "minimal_webview")
    require(shell, "shell")
    require(minimal, "minimal program")

    session = Session("startup-benchmark", os.path.join(args.build, "bench-artifacts"))
    server = session.server()
    results = {"shell": [], "minimal": []}
    try:
        # One unmeasured start of each, so both find the same warm file cache.
        for program, binary in (("shell", shell), ("minimal", minimal)):
            one_run(session, server, program, binary, f"warm-{program}", 0.5)
        for i in range(args.runs):
            order = [("shell", shell), ("minimal", minimal)]
            if i % 2:
                order.reverse()
            for program, binary in order:
                ms, memory = one_run(session, server, program, binary, f"run{i}-{program}",
                                     args.settle)
                results[program].append((ms, memory))
                pss = sum(v[0] for v in memory.values()) / 1024
                uss = sum(v[1] for v in memory.values()) / 1024
                parts = ", ".join(f"{k} {v[0] / 1024:.1f}" for k, v in sorted(memory.items()))
                print(f"run {i + 1:2d} {program:8s} first request {ms:7.1f} ms   "
                      f"PSS {pss:6.1f} MiB ({parts})   USS {uss:6.1f} MiB", flush=True)
    finally:
        session.close()

    def summary(program):
        times = [ms for ms, _ in results[program]]
        pss = [sum(v[0] for v in m.values()) / 1024 for _, m in results[program]]
        uss = [sum(v[1] for v in m.values()) / 1024 for _, m in results[program]]
        return median(times), median(pss), median(uss)

    st, sp, su = summary("shell")
    mt, mp, mu = summary("minimal")
    print()
    print(f"{'':10s}{'median first request':>24s}{'median PSS':>14s}{'median USS':>14s}")
    print(f"{'shell':10s}{st:21.1f} ms{sp:10.1f} MiB{su:10.1f} MiB")
    print(f"{'minimal':10s}{mt:21.1f} ms{mp:10.1f} MiB{mu:10.1f} MiB")
    print(f"ratio time {st / mt:.2f} ({verdict(st / mt, GOAL)}); "
          f"ratio PSS {sp / mp:.2f} ({verdict(sp / mp, GOAL)}); "
          f"ratio USS {su / mu:.2f} ({verdict(su / mu, GOAL)}); goal <= {GOAL:.2f}; "
          f"{args.runs} runs each")


if __name__ == "__main__":
    main()
