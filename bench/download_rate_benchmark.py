#!/usr/bin/python3
"""Download rate: a 1 GiB attachment from a loopback server, saved by the shell (the user clicks
its link), by the bare WebKitGTK window (the same click; WebKit's own download, no handler of
ours) and by curl, each repeated, in MiB/s.

    /usr/bin/python3 bench/download_rate_benchmark.py --build build [--runs 3] [--mib 1024]
        [--only shell,minimal,curl] [--baseline OTHER-BUILD/bundle/tovina-desktop]

A run's time goes from the server's receiving the request for the file to the file being
complete under its final name in the download folder (polled every 5 ms), so start-up and
the click do not count. `--baseline` adds another build's shell ("baseline"), for a
before/after. CPU seconds are summed per process (UI, web, network) over the same
time: the UI process's share is the part a program adds to WebKit's own download path.
"""

import argparse
import os
import shutil
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from bench_support import Session, fresh_env, median, process_tree, require, start, stop  # noqa
from harness import run_tool, window_geometry, windows_titled  # noqa: E402

NAME = "big.bin"
# A page that is one big link: a click anywhere in the view starts the download.
PAGE = ("<!doctype html><html><head><meta charset='utf-8'><title>Files</title></head><body>"
        "<a href='/big' style='position:fixed;inset:0;display:block;font-size:40px'>"
        "Download</a></body></html>")


class BigFile:
    """The attachment: a sparse file sent with sendfile, so the server costs next to nothing."""

    def __init__(self, folder, size):
        self.size = size
        self.path = os.path.join(folder, "big-source.bin")
        with open(self.path, "wb") as f:
            f.truncate(size)
        self.requested = []
        self._lock = threading.Lock()

    def respond(self, h):
        with self._lock:
            self.requested.append(time.monotonic())
        h.send_response(200)
        h.send_header("Content-Type", "application/octet-stream")
        h.send_header("Content-Disposition", f'attachment; filename="{NAME}"')
        h.send_header("Content-Length", str(self.size))
        h.end_headers()
        h.wfile.flush()
        with open(self.path, "rb") as f:
            offset = 0
            while offset < self.size:
                sent = os.sendfile(h.connection.fileno(), f.fileno(), offset, self.size - offset)
                if sent == 0:
                    break
                offset += sent


def cpu_by_process(pid):
    """{pid: (command name, CPU seconds)} over the program's process tree."""
    out = {}
    for p in process_tree(pid):
        try:
            with open(f"/proc/{p}/stat") as f:
                stat = f.read()
            comm = stat[stat.index("(") + 1:stat.rindex(")")]
            fields = stat[stat.rindex(")") + 2:].split()
            out[p] = (comm, (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK"))
        except (OSError, ValueError, IndexError):
            continue
    return out


def cpu_spent(before, after):
    """CPU seconds per command name between two readings."""
    spent = {}
    for p, (comm, seconds) in after.items():
        spent[comm] = spent.get(comm, 0) + seconds - before.get(p, (comm, 0))[1]
    return spent


def wait_complete(path, size, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            if os.stat(path).st_size == size:
                return time.monotonic()
        except FileNotFoundError:
            pass
        time.sleep(0.005)
    raise RuntimeError(f"{path} not complete after {timeout} s")


def wait_requested(big, count, timeout):
    deadline = time.monotonic() + timeout
    while len(big.requested) < count:
        if time.monotonic() > deadline:
            raise RuntimeError("the file was never asked for")
        time.sleep(0.005)
    return big.requested[count - 1]


def click_window(session, title):
    deadline = time.monotonic() + 60
    while not windows_titled(title):
        if time.monotonic() > deadline:
            raise RuntimeError(f"no window titled {title!r}")
        time.sleep(0.2)
    wid = windows_titled(title)[0]
    time.sleep(3)  # the page has loaded and been laid out
    g = window_geometry(wid)
    run_tool("xdotool", "windowraise", str(wid), check_rc=False)
    run_tool("xdotool", "windowfocus", "--sync", str(wid), check_rc=False)
    session.click_at(g.x + g.width // 2, g.y + g.height // 2)


def run_window(session, big, argv, title, env_extra):
    env = fresh_env(session, env_extra)
    downloads = os.path.join(env["HOME"], "Downloads")
    os.makedirs(downloads)
    # WebKit's own download, with no handler, saves in the desktop's download folder.
    os.makedirs(env["XDG_CONFIG_HOME"], exist_ok=True)
    with open(os.path.join(env["XDG_CONFIG_HOME"], "user-dirs.dirs"), "w") as f:
        f.write('XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
    proc = start(argv, env)
    try:
        count = len(big.requested)
        click_window(session, title)
        began = wait_requested(big, count + 1, 30)
        before = cpu_by_process(proc.pid)
        done = wait_complete(os.path.join(downloads, NAME), big.size, 600)
        spent = cpu_spent(before, cpu_by_process(proc.pid))
    finally:
        stop(proc)
        shutil.rmtree(env["HOME"], ignore_errors=True)
    return done - began, spent


def run_curl(session, big, url):
    folder = os.path.join(session.tmp, "curl")
    os.makedirs(folder, exist_ok=True)
    target = os.path.join(folder, NAME)
    count = len(big.requested)
    began_cpu = os.times()
    subprocess.run(["curl", "-s", "-o", target, url], check=True)
    done = time.monotonic()
    ended_cpu = os.times()
    began = big.requested[count]
    spent = {"curl": (ended_cpu.children_user - began_cpu.children_user) +
             (ended_cpu.children_system - began_cpu.children_system)}
    os.unlink(target)
    return done - began, spent


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--mib", type=int, default=1024)
    ap.add_argument("--only", default="shell,minimal,curl")
    ap.add_argument("--baseline", help="another build's shell, run as 'baseline'")
    args = ap.parse_args()
    shell = os.path.join(args.build, "bundle", "tovina-desktop")
    minimal = os.path.join(args.build, "bench", "minimal_webview")
    require(shell, "the shell")
    require(minimal, "the bare window")
    require(shutil.which("curl") or "", "curl")
    session = Session("download-rate-benchmark", os.path.join(args.build, "bench-artifacts"))
    results = {}
    try:
        server = session.server()
        server.page("/files", PAGE)
        big = BigFile(session.tmp, args.mib * 1024 * 1024)
        server.handle("/big", big.respond)
        url = server.base + "/files"
        same = {"WEBKIT_DISABLE_DMABUF_RENDERER": "1", "WEBKIT_DISABLE_COMPOSITING_MODE": "1"}
        programs = {
            "shell": lambda: run_window(session, big, [shell], "Tovina",
                                        {"TOVINA_SERVER_URL": url}),
            "minimal": lambda: run_window(session, big, [minimal, url], "minimal webview", same),
            "curl": lambda: run_curl(session, big, server.base + "/big"),
        }
        names = args.only.split(",")
        if args.baseline:
            require(args.baseline, "the baseline shell")
            programs["baseline"] = lambda: run_window(session, big, [args.baseline], "Tovina",
                                                      {"TOVINA_SERVER_URL": url})
            names.insert(1, "baseline")
        for r in range(args.runs):
            # The order rotates, so no program always runs on a warmer machine.
            for name in names[r % len(names):] + names[:r % len(names)]:
                seconds, spent = programs[name]()
                results.setdefault(name, []).append((seconds, spent))
                cpu = ", ".join(f"{comm} {s:.2f} s" for comm, s in
                                sorted(spent.items(), key=lambda kv: -kv[1]) if s >= 0.01)
                print(f"run {r + 1} {name:8} {args.mib / seconds:8.1f} MiB/s  {seconds:6.2f} s"
                      f"  CPU: {cpu}", flush=True)
        print()
        for name in names:
            rates = [args.mib / s for s, _ in results[name]]
            print(f"{name:8} median {median(rates):8.1f} MiB/s  (runs: "
                  + ", ".join(f"{x:.1f}" for x in rates) + ")")
    finally:
        session.close()


if __name__ == "__main__":
    main()
