#!/usr/bin/python3
"""Memory over a working day: the process tree's USS after 50, 100 and 200 page loads and
after a minute idle, for the shell and for the bare WebKitGTK window with the engine settings
to compare (cache model, the web process's memory-pressure limit).

    /usr/bin/python3 bench/memory_day_benchmark.py --build build-e2e [--idle 60]
        [--only shell,minimal,minimal-viewer,minimal-limit]

Each page is a business-sized document (a table of 300 rows and a script) that goes on to the
next page by itself 0.2 s after it loaded. The machine is shared: repeat and compare spreads.
"""

import argparse
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from bench_support import Session, fresh_env, memory_by_process, require, start, stop  # noqa

MARKS = (50, 100, 200)


def page(n):
    rows = "".join(f"<tr><td>{n}.{i}</td><td>Customer {i * 17 % 997}</td>"
                   f"<td>{i * 7 % 1000}.00</td></tr>" for i in range(300))
    return (f"<!doctype html><html><head><meta charset='utf-8'><title>Page {n}</title></head>"
            f"<body><h1>Page {n}</h1><table>{rows}</table><script>"
            f"const data = Array.from({{length: 20000}}, (_, i) => ({{i, s: 'row ' + i}}));"
            f"addEventListener('load', () => setTimeout(() => "
            f"location.href = '/page/{n + 1}', 200));</script></body></html>")


def uss_mib(pid):
    return sum(uss for _, uss in memory_by_process(pid).values()) / 1024


def run(session, server, name, argv, extra, idle):
    base = server.base
    proc = start(argv + ([base + "/page/0"] if name != "shell" else []),
                 fresh_env(session, dict(extra, TOVINA_SERVER_URL=base + "/page/0")))
    figures = []
    try:
        def loads():
            return sum(1 for r in server.requests if r.path.startswith("/page/"))

        start_count = loads()
        deadline = time.monotonic() + 60
        while loads() - start_count < 2 and time.monotonic() < deadline:
            time.sleep(0.2)
        time.sleep(2)
        first = uss_mib(proc.pid)
        figures.append(("after 1 load", first))
        for mark in MARKS:
            deadline = time.monotonic() + 600
            while loads() - start_count < mark and time.monotonic() < deadline:
                time.sleep(0.1)
            figures.append((f"after {mark} loads", uss_mib(proc.pid)))
        server.pages.clear()  # the last page's next address answers 404: the view rests
        time.sleep(idle)
        figures.append((f"{idle} s idle", uss_mib(proc.pid)))
    finally:
        stop(proc)
    print(f"{name:16}" + "  ".join(f"{what}: {mib:7.1f} MiB" for what, mib in figures) +
          f"  growth {figures[-1][1] - first:+.1f} MiB", flush=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--idle", type=int, default=60)
    ap.add_argument("--only", default="shell,minimal,minimal-viewer,minimal-limit")
    args = ap.parse_args()
    shell = os.path.join(args.build, "bundle", "tovina-desktop")
    minimal = os.path.join(args.build, "bench", "minimal_webview")
    require(shell, "the shell")
    require(minimal, "the bare window")
    same = {"WEBKIT_DISABLE_DMABUF_RENDERER": "1", "WEBKIT_DISABLE_COMPOSITING_MODE": "1"}
    programs = {
        "shell": ([shell], {}),
        "minimal": ([minimal], same),
        "minimal-viewer": ([minimal], dict(same, MINIMAL_CACHE_MODEL="viewer")),
        "minimal-limit": ([minimal], dict(same, MINIMAL_MEMORY_LIMIT_MB="300")),
    }
    session = Session("memory-day-benchmark", os.path.join(args.build, "bench-artifacts"))
    try:
        server = session.server()
        for n in range(0, 400):
            server.page(f"/page/{n}", page(n))
        for name in args.only.split(","):
            server.requests.clear()
            for n in range(0, 400):
                server.page(f"/page/{n}", page(n))
            run(session, server, name, *programs[name], args.idle)
    finally:
        session.close()


if __name__ == "__main__":
    main()
