"""The Debian package and the apt repository as a user of Debian 12 or 13 meets them, in a
fresh minimal tree of that release (tests/support/debian_tree.sh, under an overlay):

  deb SUITE       lintian passes the .deb and its -dbgsym without an error or a warning;
                  `apt-get install ./tovina-desktop_<v>_amd64.deb` resolves its dependencies
                  from the Debian archive; the installed shell starts under Xvfb and loads a
                  loopback page; purging takes the package and its repository entry away.
  apt_repo SUITE  the release tool's repository, served on loopback: setup-repo.sh adds it,
                  apt installs 0.1.0 from it; the tool publishes 0.2.0 into it, and
                  `apt-get update && apt-get upgrade` installs that; a repository signed with
                  another key is refused.

  deb_and_apt_repo SUITE   both, in one tree (the second finds the dependencies installed)

Usage: package_test.py CASE SUITE --update-work WORK [--artifacts DIR]
WORK holds the bundles of versions 0.1.0 and 0.2.0 that e2e_update_bundles prepares. Exit 77, with the reason, when the tree cannot be made (no root, no archive).
"""

import argparse
import functools
import http.server
import os
import subprocess
import sys
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))
import harness  # noqa: E402
from debian_root import DebianRoot, enter_namespace  # noqa: E402

RELEASE_TOOL = os.path.join(SOURCE, "scripts", "make-release.sh")
SOURCES = "/etc/apt/sources.list.d/tovina-desktop.sources"
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def tool(*args):
    r = subprocess.run(list(args), stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                       stdin=subprocess.DEVNULL, timeout=600)
    if r.returncode != 0:
        raise harness.Failure(f"{' '.join(args[:2])} failed ({r.returncode}): {r.stdout[-2000:]}")
    return r.stdout


def make_key(work, name):
    prefix = os.path.join(work, "keys", name)
    os.makedirs(os.path.dirname(prefix), exist_ok=True)
    tool(RELEASE_TOOL, "--generate-key", prefix, "--no-password")
    return prefix


def release(bundle, version, key, base_url, out, apt_key=None):
    args = [RELEASE_TOOL, "--bundle", bundle, "--version", version, "--key", key + ".key",
            "--base-url", base_url, "--out", out]
    if apt_key:
        args += ["--apt-key", apt_key + "-apt.asc"]
    tool(*args)
    return os.path.join(out, f"tovina-desktop_{version}_amd64.deb")


def bundles(update_work):
    found = (os.path.join(update_work, "installed-0.1.0", "lib", "tovina-desktop"),
             os.path.join(update_work, "bundle-0.2.0"))
    for b in found:
        if not os.path.isfile(os.path.join(b, "tovina-desktop")):
            raise harness.Failure(f"no bundle at {b}: e2e_update_bundles builds it")
    return found


def installed_version(root):
    status, out = root.run("dpkg-query", "-W", "-f=${Version}", "tovina-desktop")
    return out.strip() if status == 0 else None


def check_shell_version(root, version):
    status, out = root.run("/usr/bin/tovina-desktop", "--version")
    check(status == 0 and out == f"Tovina Desktop {version}\n",
          f"the installed shell's --version: {status} {out!r}, expected {version}")


def check_debug_symbols(deb, dbgsym, scratch):
    """Every binary of the package is stripped, and the -dbgsym package holds its debug data
    under the name its build id gives, where debuggers look."""
    program, debug = os.path.join(scratch, "deb"), os.path.join(scratch, "dbgsym")
    os.makedirs(program)
    os.makedirs(debug)
    tool("dpkg-deb", "-x", deb, program)
    tool("dpkg-deb", "-x", dbgsym, debug)
    binaries = 0
    for folder, _, names in os.walk(os.path.join(program, "usr/lib/tovina-desktop")):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                if f.read(4) != b"\x7fELF":
                    continue
            binaries += 1
            sections = tool("readelf", "-SW", path)
            check(".debug_info" not in sections and ".symtab" not in sections,
                  f"{name} is not stripped")
            notes = tool("readelf", "-nW", path)
            ids = [w for line in notes.splitlines() if "Build ID:" in line
                   for w in line.split("Build ID:")[1].split()]
            if not check(len(ids) == 1, f"{name} has no build id"):
                continue
            found = os.path.join(debug, "usr/lib/debug/.build-id", ids[0][:2], ids[0][2:] + ".debug")
            check(os.path.isfile(found) and ".debug_info" in tool("readelf", "-SW", found),
                  f"no debug data for {name} at {found}")
    check(binaries == 4, f"{binaries} binaries in the package, expected 4")


def case_deb(a, work, root):
    bundle, _ = bundles(a.update_work)
    key = make_key(work, "deb")
    out = os.path.join(work, "deb-release")
    os.makedirs(out)
    root.share(out)
    deb = release(bundle, "0.1.0", key, "http://127.0.0.1:9/desktop", out)
    dbgsym = os.path.join(out, "tovina-desktop-dbgsym_0.1.0_amd64.deb")

    lint = subprocess.run(["lintian", "--fail-on", "none", deb, dbgsym], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True, timeout=300)
    findings = [line for line in lint.stdout.splitlines() if line[:2] in ("E:", "W:")]
    check(lint.returncode == 0 and not findings,
          f"lintian: status {lint.returncode}, errors and warnings: {findings}")

    check_debug_symbols(deb, dbgsym, os.path.join(work, "unpacked"))

    session = harness.Session(f"package_deb_{a.suite}", a.artifacts)
    try:
        root.share(session.tmp)
        status, log = root.apt("update")
        if not check(status == 0, f"apt-get update: {log[-1500:]}"):
            return
        status, log = root.apt("install", "--no-install-recommends", deb)
        if not check(status == 0, f"apt-get install {os.path.basename(deb)}: {log[-3000:]}"):
            return
        check(installed_version(root) == "0.1.0", f"installed: {installed_version(root)}")
        check(os.readlink(root.path("/usr/bin/tovina-desktop")) ==
              "../lib/tovina-desktop/tovina-desktop", "/usr/bin/tovina-desktop is no link")
        with open(root.path("/usr/lib/tovina-desktop/packaged-by")) as f:
            check(f.read() == "deb", "the bundle's packaged-by marker does not say deb")
        check_shell_version(root, "0.1.0")
        if check(os.path.isfile(root.path(SOURCES)), f"the package did not add {SOURCES}"):
            with open(root.path(SOURCES)) as f:
                entry = f.read()
            check("Signed-By: /usr/share/keyrings/tovina-desktop-archive-keyring.gpg\n" in entry
                  and "URIs: http://127.0.0.1:9/desktop/apt/\n" in entry,
                  f"the repository entry: {entry!r}")

        server = session.server()
        server.page("/", "<!doctype html><title>Loopback home</title><p>Home</p><script>"
                    "fetch('/result/loaded', {method: 'POST', body: JSON.stringify("
                    "{title: document.title, agent: navigator.userAgent})});</script>")
        shell = session.start("/usr/sbin/chroot", env={"TOVINA_SERVER_URL": server.base + "/"},
                              name="installed-shell", args=(root.root, "/usr/bin/tovina-desktop"))
        try:
            loaded = server.wait_result("loaded", 90)
            check(loaded.get("title") == "Loopback home", f"the page posted {loaded}")
            check(shell.running(), f"the shell ended: {shell.stderr()[-1500:]}")
        except harness.Failure as e:
            check(False, f"{e}; the shell said: {shell.stderr()[-1500:]}")
        finally:
            shell.kill()

        status, log = root.apt("purge", "tovina-desktop")
        check(status == 0, f"apt-get purge: {log[-1500:]}")
        for gone in ("/usr/lib/tovina-desktop", "/usr/bin/tovina-desktop", SOURCES):
            check(not os.path.lexists(root.path(gone)), f"{gone} is left after the purge")
    finally:
        session.close()


class Files:
    """A static HTTP server on loopback for a folder: the repository as a web server gives it."""

    def __init__(self, folder):
        class Quiet(http.server.SimpleHTTPRequestHandler):
            def log_message(self, *args):
                pass

        handler = functools.partial(Quiet, directory=folder)
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.base = f"http://127.0.0.1:{self.httpd.server_address[1]}"
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def case_apt_repo(a, work, root):
    first, second = bundles(a.update_work)
    key, other = make_key(work, "release"), make_key(work, "other")
    served = os.path.join(work, "served")
    os.makedirs(served)
    files = Files(served)
    try:
        good, bad = os.path.join(served, "desktop"), os.path.join(served, "elsewhere")
        release(first, "0.1.0", key, files.base + "/desktop", good)
        status, log = root.run("/usr/lib/apt/apt-helper", "download-file",
                               files.base + "/desktop/apt/setup-repo.sh", "/tmp/setup-repo.sh")
        if not check(status == 0, f"fetching setup-repo.sh: {log}"):
            return
        status, log = root.run("sh", "/tmp/setup-repo.sh", timeout=900)
        if not check(status == 0, f"setup-repo.sh: {log[-2000:]}"):
            return
        status, log = root.apt("install", "--no-install-recommends", "tovina-desktop")
        if not check(status == 0, f"apt-get install tovina-desktop: {log[-3000:]}"):
            return
        check(installed_version(root) == "0.1.0", f"installed {installed_version(root)}, not 0.1.0")
        check_shell_version(root, "0.1.0")

        release(second, "0.2.0", key, files.base + "/desktop", good)
        status, log = root.apt("update")
        check(status == 0, f"apt-get update after 0.2.0: {log[-1500:]}")
        status, log = root.apt("upgrade")
        check(status == 0, f"apt-get upgrade: {log[-2000:]}")
        check(installed_version(root) == "0.2.0", f"upgraded to {installed_version(root)}, not 0.2.0")
        check_shell_version(root, "0.2.0")

        # The same release, signed with a key the installed keyring does not hold.
        release(second, "0.2.0", key, files.base + "/elsewhere", bad, apt_key=other)
        with open(root.path(SOURCES)) as f:
            entry = f.read()
        with open(root.path(SOURCES), "w") as f:
            f.write(entry.replace("/desktop/apt/", "/elsewhere/apt/"))
        status, log = root.apt("update")
        check(status != 0 and "NO_PUBKEY" in log and "/elsewhere/apt" in log,
              f"apt-get update accepted the repository signed with another key: {status} {log[-1500:]}")
    finally:
        files.close()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("case", choices=("deb", "apt_repo", "deb_and_apt_repo"))
    p.add_argument("suite")
    p.add_argument("--update-work", required=True)
    p.add_argument("--artifacts", default="/tmp/tovina-package-artifacts")
    a = p.parse_args()
    work = enter_namespace()
    steps = {"deb": [case_deb], "apt_repo": [case_apt_repo],
             "deb_and_apt_repo": [case_deb, case_apt_repo]}[a.case]
    try:
        # One tree for both: the repository case then finds the dependencies installed.
        root = DebianRoot(a.suite, os.path.join(work, "tree"))
        for step in steps:
            step(a, work, root)
            if failures:
                break
    except harness.Failure as e:
        failures.append(str(e))
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
