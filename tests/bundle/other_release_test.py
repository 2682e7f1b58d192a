#!/usr/bin/env python3
"""The bundle built here, started on the next Debian release.

A per-user install must survive the distribution's upgrade. In a tree made by debootstrap
with only the runtime packages installed from Debian's archive, the bundle prints its
version, shows its main window and loads a page from a server whose name is international
(which needs the tree's own ICU, found at run time). The page's call through the interface is
answered, so the web-process extension and the bridge work there too.

Exit 77 with the reason when the archive cannot be reached (no tree can be made).
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

from harness import (MAIN_TITLE, Failure, LoopbackServer, check, check_equal, descendants,
                     wait_until, windows_titled)

HERE = os.path.dirname(os.path.abspath(__file__))
TREE_SCRIPT = os.path.join(HERE, "..", "support", "debian_runtime_tree.sh")
# What a user's desktop on that release has for the shell to run; the Xvfb server stands in
# for the display, dbus for the session.
PACKAGES = {
    "trixie": ["libgtk-3-0t64", "libwebkit2gtk-4.1-0", "libsecret-1-0", "libcurl4t64",
               "libarchive13t64", "libsodium23", "libpoppler-glib8t64", "xvfb", "xauth", "dbus"],
}
HOST = "b\u00fccher.test"
ASCII_HOST = "xn--bcher-kva.test"
PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>Loopback server</title></head>
<body><h1>Loopback server page</h1><script>
(async () => {
  const out = { host: location.host, interface: typeof window.tovina?.core?.invoke };
  try {
    await window.tovina.core.invoke("plugin:window|title", {});
    out.call = "resolved";
  } catch (e) {
    out.call = String(e);
  }
  await fetch("/result/loaded", { method: "POST", body: JSON.stringify(out) });
})();
</script></body></html>"""


def read(path):
    try:
        with open(path, errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bundle", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--suite", default="trixie")
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--timeout", type=float, default=240)
    parser.add_argument("--tree", help="the tree, made already (the run in its own network)")
    parser.add_argument("--started", type=float, default=time.time())
    args = parser.parse_args()
    deadline = time.monotonic() + args.timeout - (time.time() - args.started)

    if not args.tree:
        made = subprocess.run([TREE_SCRIPT, args.suite] + PACKAGES[args.suite],
                              capture_output=True, text=True)
        if made.returncode == 77:
            print(made.stderr.strip() or "skip: no Debian tree", flush=True)
            return 77
        if made.returncode != 0:
            print(f"making the {args.suite} tree failed:\n{made.stderr}", file=sys.stderr)
            return 1
        tree = made.stdout.strip()
        print(f"tree {tree} ready in {time.time() - args.started:.1f}s", flush=True)
        # The rest in a network of its own, with only loopback: display :0 and the loopback
        # server's address are then this case's alone, whatever else runs on the machine. The
        # second loopback address makes the network look configured: name lookups with
        # AI_ADDRCONFIG (GLib's) return nothing when 127.0.0.1 is the only IPv4 address.
        sys.stdout.flush()
        netns = "ip link set lo up && ip addr add 10.255.0.1/32 dev lo && exec \"$@\""
        os.execvp("unshare", ["unshare", "--net", "/bin/sh", "-c", netns,
                              "sh", sys.executable, os.path.abspath(__file__)] + sys.argv[1:] +
                  ["--tree", tree, "--started", str(args.started)])
    tree = args.tree

    artifacts = os.path.join(args.artifacts, f"other_release_{args.suite}")
    shutil.rmtree(artifacts, ignore_errors=True)
    os.makedirs(artifacts)
    work = tempfile.mkdtemp(prefix="tvrel-")
    server = LoopbackServer()
    server.page("/start", PAGE)
    port = server.base.rsplit(":", 1)[1]
    runner_out = os.path.join(work, "runner.out")
    runner = None
    try:
        with open(runner_out, "w") as out:
            runner = subprocess.Popen(
                ["unshare", "--mount", "--propagation", "private",
                 os.path.join(HERE, "run_in_tree.sh"), tree, work, os.path.abspath(args.bundle),
                 f"http://{HOST}:{port}/start", f"127.0.0.1 {ASCII_HOST}"],
                stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                start_new_session=True)

        def runner_says(prefix):
            for line in read(runner_out).splitlines():
                if line.startswith(prefix):
                    return line[len(prefix):]
            check(runner.poll() is None,
                  f"the run in the tree ended: {read(runner_out)[-2000:]}")
            return None

        version = wait_until(lambda: runner_says("version: "), 60, "--version in the tree")
        check_equal(version, f"Tovina Desktop {args.version}", "--version in the tree")
        wait_until(lambda: runner_says("display: "), 30, "the tree's Xvfb")
        os.environ["DISPLAY"] = ":0"
        left = max(10.0, deadline - time.monotonic() - 10)
        wait_until(lambda: windows_titled(MAIN_TITLE), min(60.0, left),
                   "the main window on the tree's display")
        result = server.wait_result("loaded", min(90.0, left))
        check_equal(result.get("host"), f"{ASCII_HOST}:{port}",
                    "the page's host (the international name in ASCII)")
        check_equal(result.get("interface"), "function", "type of the interface in the page")
        check_equal(result.get("call"), "Command plugin:window|title not allowed by ACL",
                    "the page's call, refused by the bridge")
        print(f"shown and loaded {time.time() - args.started:.1f}s after the start of the case")
        return 0
    except Failure as e:
        print(f"FAILED: {e}", file=sys.stderr)
        err = read(os.path.join(work, "shell.err"))
        if err:
            print(f"the shell's standard error:\n{err[-3000:]}", file=sys.stderr)
        return 1
    finally:
        if runner is not None and runner.poll() is None:
            for pid in descendants(runner.pid) + [runner.pid]:
                try:
                    os.kill(pid, 9)
                except OSError:
                    pass
            runner.wait(10)
        for name in ("runner.out", "shell.out", "shell.err", "xvfb.log"):
            if os.path.exists(os.path.join(work, name)):
                shutil.copy(os.path.join(work, name), artifacts)
        server.close()
        # The overlay went with the mount namespace; what remains is its upper layer.
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
