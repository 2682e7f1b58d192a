"""A throwaway Debian system for one test: an overlay over the cached minimal tree that
tests/support/debian_tree.sh makes (the cached tree itself is never written), entered with
chroot, in the private mount namespace the test runs in. apt's downloads and package lists are
kept between runs in the test cache, one folder per suite, so a second run downloads little.
"""

import fcntl
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
TREE_TOOL = os.path.join(SOURCE, "tests", "support", "debian_tree.sh")
CACHE = os.environ.get("TOVINA_TEST_CACHE", "/var/cache/tovina-tests")
PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"

SKIP = 77


def enter_namespace():
    """Runs this very program again inside a private mount namespace (needs root) and returns
    there the path of an empty work folder. Exits 77 with the reason when that cannot be done.

    The work folder is removed by the outer process once the inner one has ended: mounts made
    inside never show outside, so the removal can never reach through one into /dev or a
    cache."""
    work = os.environ.get("TOVINA_PACKAGE_TEST_WORK")
    if work:
        return work
    if os.geteuid() != 0:
        print("skip: a Debian tree needs root (mounts and chroot)")
        sys.exit(SKIP)
    work = tempfile.mkdtemp(prefix="tvpkg-", dir="/var/tmp")
    try:
        env = dict(os.environ, TOVINA_PACKAGE_TEST_WORK=work)
        status = subprocess.call(["unshare", "--mount", "--propagation", "private",
                                  sys.executable] + sys.argv, env=env)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    sys.exit(status)


def mount(*args):
    subprocess.run(["mount", *args], check=True, stdin=subprocess.DEVNULL)


class DebianRoot:
    def __init__(self, suite, work):
        """suite: "bookworm", "trixie"...; work: a folder for the overlay."""
        r = subprocess.run([TREE_TOOL, suite], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           text=True)
        if r.returncode == SKIP:
            print(r.stderr.strip() or f"skip: no Debian {suite} tree")
            sys.exit(SKIP)
        if r.returncode != 0:
            raise RuntimeError(f"debian_tree.sh {suite} failed: {r.stderr}")
        self.suite = suite
        lower = r.stdout.strip()
        upper, scratch = os.path.join(work, "upper"), os.path.join(work, "scratch")
        self.root = os.path.join(work, "root")
        for d in (upper, scratch, self.root):
            os.makedirs(d)
        mount("-t", "overlay", "overlay", "-o",
              f"lowerdir={lower},upperdir={upper},workdir={scratch}", self.root)
        for d in ("proc", "sys", "dev"):
            mount("--rbind", f"/{d}", os.path.join(self.root, d))
        shutil.copy("/etc/resolv.conf", os.path.join(self.root, "etc", "resolv.conf"))
        apt_cache = os.path.join(CACHE, f"apt-{suite}")
        self.apt_lock = os.path.join(apt_cache, "lock")
        for host, inside in ((f"{apt_cache}/archives", "var/cache/apt/archives"),
                             (f"{apt_cache}/lists", "var/lib/apt/lists")):
            os.makedirs(os.path.join(host, "partial"), exist_ok=True)
            self.bind(host, os.path.join(self.root, inside))

    def share(self, folder):
        """Shows a host folder (a test's HOME, its files) at the same path inside."""
        self.bind(folder, self.root + folder)

    @staticmethod
    def bind(host, inside):
        os.makedirs(inside, exist_ok=True)
        mount("--bind", host, inside)

    def path(self, inside):
        return self.root + inside

    def command(self, *args, env=None):
        """The argument vector that runs args inside, with a clean environment plus env."""
        base = {"PATH": PATH, "LANG": "C.UTF-8", "DEBIAN_FRONTEND": "noninteractive",
                "HOME": "/root"}
        base.update(env or {})
        return ["chroot", self.root, "/usr/bin/env", "-i"] + [
            f"{k}={v}" for k, v in base.items()] + list(args)

    def run(self, *args, env=None, timeout=900):
        """Runs args inside; returns (status, standard output and error together)."""
        r = subprocess.run(self.command(*args, env=env), stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, text=True,
                           timeout=timeout)
        return r.returncode, r.stdout

    def apt(self, *args, timeout=900):
        # The lists and downloads are shared by the runs of one suite, and apt does not wait
        # for the lock of its download folder: runs of the same suite take turns here.
        with open(self.apt_lock, "a") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            return self.run("apt-get", "-q", "-y", "-o", "DPkg::Lock::Timeout=600", *args,
                            timeout=timeout)
