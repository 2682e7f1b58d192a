#!/usr/bin/python3
"""Round trip of one page call over the shell's real bridge, beside a bare WebKitGTK
message round trip measured the same way in the same run.

Shell: the development variant shows a page of the development server (localhost:3100,
local to it) that awaits window.tovina.core.invoke("get_server_url", {}) one call after the
other. Bare: bench/bare_roundtrip, whose web extension turns each call into one
webkit_web_page_send_message_to_view and whose UI answers with one reply. Both pages are
cross-origin isolated so performance.now() has a fine grain, warm up first, and post every
call's time. Goal: the shell's median and 99th percentile within 1.5x of the bare ones.
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from bench_support import (Session, cpu_seconds, fresh_env, median, percentile, require, start,
                           stop, verdict)
from harness import DEV_PORT  # noqa: E402

PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>Round trip</title></head>
<body><h1>Round-trip benchmark</h1><script>
const N = %d, WARM = %d;
const call = %s;
(async () => {
  try {
    for (let i = 0; i < WARM; i++) await call();
    await fetch("/result/warm", { method: "POST", body: "{}" });
    const t = new Array(N);
    for (let i = 0; i < N; i++) {
      const a = performance.now();
      await call();
      t[i] = performance.now() - a;
    }
    await fetch("/result/times", { method: "POST",
                                   body: JSON.stringify({ isolated: crossOriginIsolated, t }) });
  } catch (e) {
    await fetch("/result/times", { method: "POST", body: JSON.stringify({ error: String(e) }) });
  }
})();
</script></body></html>"""

SHELL_CALL = '() => window.tovina.core.invoke("get_server_url", {})'
BARE_CALL = '() => window.bare.call("get_server_url")'
GOAL = 1.5


def measure(session, server, argv, env):
    """The calls' times, and the CPU time the program's processes (UI, web, network) spent
    on the timed calls, from the end of the warm-up to the page's report."""
    proc = start(argv, env)
    try:
        server.wait_result("warm", 300, count=len(server.results.get("warm", [])) + 1)
        cpu = cpu_seconds(proc.pid)
        out = server.wait_result("times", 300, count=len(server.results.get("times", [])) + 1)
        cpu = cpu_seconds(proc.pid) - cpu
    finally:
        stop(proc)
    if "error" in out:
        sys.exit(f"the page's calls failed: {out['error']}")
    if not out.get("isolated"):
        print("warning: page not cross-origin isolated; timings have a 1 ms grain")
    return out["t"], cpu


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="the build folder")
    parser.add_argument("--calls", type=int, default=2000)
    parser.add_argument("--warmup", type=int, default=200)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    dev = os.path.join(args.build, "test-bundle", "tovina-desktop-dev")
    bare = os.path.join(args.build, "bench", "bare_roundtrip")
    ext_dir = os.path.join(args.build, "bench", "bare_roundtrip_extension")
    require(dev, "development variant of the shell")
    require(bare, "bare round-trip program")

    session = Session("bridge-benchmark", os.path.join(args.build, "bench-artifacts"))
    try:
        dev_server = session.server(DEV_PORT, also_ipv6=True, bind_timeout=30)
        dev_server.isolate()
        dev_server.default_page = ("text/html; charset=utf-8",
                                   (PAGE % (args.calls, args.warmup, SHELL_CALL)).encode())
        bare_server = session.server()
        bare_server.isolate()
        bare_server.page("/bare", PAGE % (args.calls, args.warmup, BARE_CALL))
        samples = {"shell": [], "bare": []}
        cpu = {"shell": 0.0, "bare": 0.0}
        for r in range(args.rounds):
            order = ["shell", "bare"] if r % 2 == 0 else ["bare", "shell"]
            for which in order:
                if which == "shell":
                    t, c = measure(session, dev_server, [dev], fresh_env(session))
                else:
                    t, c = measure(session, bare_server,
                                   [bare, bare_server.base + "/bare", ext_dir], fresh_env(session))
                samples[which].extend(t)
                cpu[which] += c
                print(f"round {r + 1} {which:5s} median {median(t) * 1000:7.1f} us   "
                      f"p99 {percentile(t, 99) * 1000:7.1f} us   CPU {c / len(t) * 1e6:6.1f} us "
                      f"per call   ({len(t)} calls)", flush=True)
    finally:
        session.close()

    sm, sp = median(samples["shell"]) * 1000, percentile(samples["shell"], 99) * 1000
    bm, bp = median(samples["bare"]) * 1000, percentile(samples["bare"], 99) * 1000
    print()
    sc, bc = (cpu[w] / len(samples[w]) * 1e6 for w in ("shell", "bare"))
    print(f"{'':8s}{'median':>12s}{'p99':>12s}{'CPU/call':>12s}   (all rounds, "
          f"{len(samples['shell'])} calls each)")
    print(f"{'shell':8s}{sm:9.1f} us{sp:9.1f} us{sc:9.1f} us")
    print(f"{'bare':8s}{bm:9.1f} us{bp:9.1f} us{bc:9.1f} us")
    print(f"ratio median {sm / bm:.2f} ({verdict(sm / bm, GOAL)}, goal <= {GOAL}); "
          f"ratio p99 {sp / bp:.2f} ({verdict(sp / bp, GOAL)}, goal <= {GOAL}); "
          f"ratio CPU per call {sc / bc:.2f}")


if __name__ == "__main__":
    main()
