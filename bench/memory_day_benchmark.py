#!/usr/bin/python3
"""Memory over a working day: the process tree's USS after 1, 50, 100 and 200 page loads and
after a minute idle, for the shell, the bare WebKitGTK window with each engine setting to
compare, and Chromium's app mode, on a loopback business application
(bench/business_day_site.py): 20 views of 1,500-4,800-row tables, forms and images, a 1.5 MB
script bundle that builds widgets and keeps 20,000 records per page, links, back/forward and
reloads. Also the time from each navigation to a painted frame of the page, per kind.

    /usr/bin/python3 bench/memory_day_benchmark.py --build build [--idle 60] [--loads 200]
        [--only shell,minimal,...] [--baseline OTHER/bundle/tovina-desktop] [--smaps]

The machine is shared: run each program more than once and compare spreads.
"""

import argparse
import os
import shutil
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from bench_support import (Session, fresh_env, memory_by_process, process_tree, require,  # noqa
                           start, stop)
from business_day_site import BusinessDaySite  # noqa

CHROMIUM_FLAGS = ["--no-first-run", "--disable-background-networking",
                  "--disable-component-update", "--disable-sync", "--disable-gpu",
                  "--disable-quic", "--window-size=1400,900"]

# The shell's drawing settings on a machine without a GPU render node, given to the bare
# window too so both draw alike (shell/src/webview/gtk/rendering.cpp).
SAME_DRAWING = {"WEBKIT_DISABLE_DMABUF_RENDERER": "1", "WEBKIT_DISABLE_COMPOSITING_MODE": "1"}

# The bare window's engine settings to compare (bench/minimal_webview.c reads them).
MINIMAL = {
    "minimal": {},
    "minimal-viewer": {"MINIMAL_CACHE_MODEL": "viewer"},
    "minimal-docbrowser": {"MINIMAL_CACHE_MODEL": "document-browser"},
    "minimal-limit": {"MINIMAL_MEMORY_LIMIT_MB": "400"},
    "minimal-limit600": {"MINIMAL_MEMORY_LIMIT_MB": "600"},
    "minimal-limit-poll5": {"MINIMAL_MEMORY_LIMIT_MB": "400", "MINIMAL_MEMORY_POLL_S": "5"},
    "minimal-limit-net": {"MINIMAL_MEMORY_LIMIT_MB": "400", "MINIMAL_NETWORK_LIMIT_MB": "100"},
    "minimal-limit-viewer": {"MINIMAL_MEMORY_LIMIT_MB": "400", "MINIMAL_CACHE_MODEL": "viewer"},
    "minimal-nopagecache": {"MINIMAL_PAGE_CACHE": "0"},
    # WebKit's own drawing (compositing on, as with a GPU), not the shell's.
    "minimal-composited": {"WEBKIT_DISABLE_DMABUF_RENDERER": None,
                           "WEBKIT_DISABLE_COMPOSITING_MODE": None},
    "minimal-composited-limit600": {"WEBKIT_DISABLE_DMABUF_RENDERER": None,
                                    "WEBKIT_DISABLE_COMPOSITING_MODE": None,
                                    "MINIMAL_MEMORY_LIMIT_MB": "600"},
    "minimal-idlegc": {"MINIMAL_IDLE_GC_S": "10"},
    "minimal-idlegc-full": {"MINIMAL_IDLE_GC_S": "10", "MINIMAL_GC_MODE": "full"},
}


def uss_mib(pid):
    return sum(uss for _, uss in memory_by_process(pid).values()) / 1024


def smaps_breakdown(pid):
    """Where the largest process's private memory sits, by kind of mapping, in MiB."""
    best, best_uss = None, -1
    for p in process_tree(pid):
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                uss = sum(int(line.split()[1]) for line in f
                          if line.startswith(("Private_Clean:", "Private_Dirty:")))
        except OSError:
            continue
        if uss > best_uss:
            best, best_uss = p, uss
    kinds = {}
    name, perms = "", ""
    try:
        with open(f"/proc/{best}/comm") as f:
            comm = f.read().strip()
        with open(f"/proc/{best}/smaps") as f:
            for line in f:
                parts = line.split()
                if not parts[0].endswith(":"):
                    perms = parts[1]
                    name = parts[5] if len(parts) > 5 else ""
                    continue
                if parts[0] not in ("Private_Clean:", "Private_Dirty:"):
                    continue
                if name.startswith("/memfd:") or name.startswith("/dev/shm"):
                    kind = "shared-memory buffers"
                elif name == "[heap]":
                    kind = "[heap] (malloc)"
                elif name.startswith("["):
                    kind = name
                elif name == "":
                    kind = "anonymous " + ("executable (JIT)" if "x" in perms else perms)
                elif "/fonts/" in name or name.endswith((".ttf", ".otf", ".pfb")):
                    kind = "font files"
                elif ".so" in name:
                    kind = "libraries"
                else:
                    kind = "other files"
                kinds[kind] = kinds.get(kind, 0) + int(parts[1])
    except OSError:
        return "(gone)"
    top = sorted(kinds.items(), key=lambda kv: -kv[1])[:7]
    return f"{comm} {best_uss / 1024:.0f} MiB: " + ", ".join(
        f"{k} {v / 1024:.1f}" for k, v in top)


def command(session, name, binaries, url):
    if name in ("shell", "baseline"):
        return [binaries[name]], fresh_env(session, {"TOVINA_SERVER_URL": url})
    if name == "chromium":
        env = fresh_env(session)
        profile = tempfile.mkdtemp(prefix="chromium-", dir=env["HOME"])
        argv = [binaries[name], f"--app={url}", f"--user-data-dir={profile}"] + CHROMIUM_FLAGS
        if os.geteuid() == 0:
            argv.append("--no-sandbox")  # its sandbox refuses to run as root
        return argv, env
    extra = dict(SAME_DRAWING, **MINIMAL[name])
    if "MINIMAL_IDLE_GC_S" in extra:
        extra["MINIMAL_GC_EXTENSION_DIR"] = os.path.join(os.path.dirname(binaries["minimal"]),
                                                         "minimal_gc")
    env = fresh_env(session, {k: v for k, v in extra.items() if v is not None})
    for k in [k for k, v in extra.items() if v is None]:
        env.pop(k, None)
    return [binaries["minimal"], url], env


def navigation_times(times):
    out = []
    for kind in ("go", "back", "forward", "reload"):
        ms = [t for k, t, _, _ in times if k == kind and t >= 0]
        if not ms:
            continue
        shown = statistics.median([s for k, _, _, s in times if k == kind and s >= 0] or [-1])
        restored = sum(1 for k, _, p, _ in times if k == kind and p)
        out.append(f"{kind} {statistics.median(ms):.0f} ms (pageshow {shown:.0f}, max {max(ms)}"
                   + (f", {restored}/{len(ms)} from the cache)" if kind in ("back", "forward")
                      else ")"))
    return "; ".join(out)


def run(session, site, name, binaries, idle, loads, smaps):
    site.reset()
    argv, env = command(session, name, binaries, site.first_url())
    proc = start(argv, env)
    figures = []
    try:
        if not site.wait_loads(1, 90):
            print(f"{name:20} never loaded the first page", flush=True)
            return
        time.sleep(1)
        first = uss_mib(proc.pid)
        figures.append(("1 load", first))
        for mark in sorted({m for m in (50, 100, 200) if m < loads} | {loads}):
            if not site.wait_loads(mark, 1200):
                print(f"{name:20} stopped after {site.loads()} loads", flush=True)
                break
            figures.append((f"{mark} loads", uss_mib(proc.pid)))
        rested = time.monotonic()
        for at in sorted({idle // 4, idle // 2, idle} - {0}):
            time.sleep(max(0, rested + at - time.monotonic()))
            figures.append((f"{at} s idle", uss_mib(proc.pid)))
        where = smaps_breakdown(proc.pid) if smaps else ""
        by_process = sorted(memory_by_process(proc.pid).items(), key=lambda kv: -kv[1][1])
        per_process = ", ".join(f"{comm} {uss / 1024:.0f}" for comm, (_, uss) in by_process)
    finally:
        stop(proc)
    print(f"{name:20}" + "  ".join(f"{what}: {mib:6.1f}" for what, mib in figures) +
          f"  MiB; growth {figures[-1][1] - first:+.1f} MiB", flush=True)
    print(f"{'':20}navigation to a painted page: {navigation_times(site.times)}", flush=True)
    print(f"{'':20}USS by process after the rest (MiB): {per_process}", flush=True)
    if where:
        print(f"{'':20}{where}", flush=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", required=True)
    ap.add_argument("--idle", type=int, default=60)
    ap.add_argument("--loads", type=int, default=200)
    ap.add_argument("--only", default="shell,minimal,chromium")
    ap.add_argument("--baseline", default="", help="another build's tovina-desktop")
    ap.add_argument("--chromium", default=shutil.which("chromium") or "")
    ap.add_argument("--records", action="store_true",
                    help="every link opens a record of its own (a new address, its data inline)")
    ap.add_argument("--smaps", action="store_true",
                    help="after the idle minute, where the largest process's memory sits")
    args = ap.parse_args()
    binaries = {"shell": os.path.join(args.build, "bundle", "tovina-desktop"),
                "minimal": os.path.join(args.build, "bench", "minimal_webview"),
                "baseline": args.baseline, "chromium": args.chromium}
    names = []
    for name in args.only.split(","):
        what = "minimal" if name in MINIMAL else name
        if what not in binaries:
            sys.exit(f"unknown program {name}: one of shell, baseline, chromium, "
                     + ", ".join(MINIMAL))
        if what == "chromium" and not os.access(binaries[what] or "/nonexistent", os.X_OK):
            print("note: Chromium is not installed (Debian package chromium); left out")
            continue
        require(binaries[what], what)
        names.append(name)
    session = Session("memory-day-benchmark-" + "-".join(names),
                      os.path.join(args.build, "bench-artifacts"))
    try:
        site = BusinessDaySite(session.server(), args.loads, args.records)
        print(f"site: {len(site.page_bytes)} views, pages of "
              f"{min(site.page_bytes.values()) // 1024}-{max(site.page_bytes.values()) // 1024}"
              f" KiB of HTML, a {site.bundle_bytes / 1e6:.1f} MB script bundle"
              + (", a new record at every link" if args.records else ""), 
              flush=True)
        for name in names:
            run(session, site, name, binaries, args.idle, args.loads, args.smaps)
    finally:
        session.close()


if __name__ == "__main__":
    main()
