"""What the benchmarks share: a private desktop (from the end-to-end harness), fresh per-run
folders, process-tree memory and simple statistics."""

import math
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

from harness import Session, descendants, process_stats  # noqa: E402

__all__ = ["Session", "fresh_env", "start", "stop", "memory_by_process", "percentile", "median",
           "spread", "verdict", "require", "process_tree"]


def fresh_env(session, extra=None):
    """The session's environment with its own HOME and XDG folders, so no run sees another
    run's caches."""
    home = tempfile.mkdtemp(prefix="run-", dir=session.tmp)
    env = dict(session.env)
    env.update({
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
    })
    env.update(extra or {})
    return env


def start(argv, env):
    return subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)


def process_tree(pid):
    """pid, every process below it, and every process of the session it leads (start() makes
    each program a session leader): a helper that detached itself from its parent, as
    browsers' crash handlers do, is still counted and stopped."""
    tree = set(descendants(pid))
    tree.update(p for p, fields in process_stats() if int(fields[3]) == pid)
    return sorted(tree)


def stop(proc):
    for pid in process_tree(proc.pid):
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass
    proc.wait(10)
    time.sleep(0.3)


def cpu_seconds(pid):
    """User plus system CPU time, in seconds, used so far by pid's process tree (threads
    included; processes that have ended are not counted)."""
    ticks = 0
    for p in process_tree(pid):
        try:
            with open(f"/proc/{p}/stat") as f:
                stat = f.read()
            fields = stat[stat.rindex(")") + 2:].split()
            ticks += int(fields[11]) + int(fields[12])
        except (OSError, ValueError, IndexError):
            continue
    return ticks / os.sysconf("SC_CLK_TCK")


def memory_by_process(pid):
    """{command name: (PSS, USS) in KiB} over pid and its descendants (UI, web and network
    processes, and any sandbox helper between them). PSS shares pages out among every
    process that maps them, other programs' included; USS (private pages only) does not
    depend on what else runs."""
    out = {}
    for p in process_tree(pid):
        try:
            with open(f"/proc/{p}/comm") as f:
                comm = f.read().strip()
            fields = {}
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    parts = line.split()
                    if len(parts) >= 2 and parts[1].isdigit():
                        fields[parts[0].rstrip(":")] = int(parts[1])
        except OSError:
            continue
        pss, uss = out.get(comm, (0, 0))
        out[comm] = (pss + fields.get("Pss", 0),
                     uss + fields.get("Private_Clean", 0) + fields.get("Private_Dirty", 0))
    return out


def percentile(values, q):
    """Nearest-rank percentile."""
    s = sorted(values)
    return s[max(0, math.ceil(q / 100 * len(s)) - 1)]


def median(values):
    return statistics.median(values)


def spread(values):
    """The middle half (first to third quartile) and the extremes, as text."""
    if len(values) < 2:
        return "n=1"
    q = statistics.quantiles(values, n=4, method="inclusive")
    return f"IQR {q[0]:.1f}-{q[2]:.1f}, range {min(values):.1f}-{max(values):.1f}"


def verdict(ratio, goal):
    return "goal met" if ratio <= goal else "goal MISSED"


def require(path, what):
    if not os.access(path, os.X_OK):
        sys.exit(f"no {what} at {path}: build it first (see bench/README.md)")
