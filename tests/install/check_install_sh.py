"""The release package as a first install: unpacks the package the release tool makes, runs its
install.sh as a user (or, with --system, as root in a private mount namespace whose /opt and
/usr/local are empty), and checks that it installs what `cmake --install` installs, where the
README says, that the launcher validates and starts the installed shell, and that
`install.sh --uninstall` leaves nothing behind, also after an update replaced the bundle.

Usage: check_install_sh.py --cmake CMAKE --build BUILD_DIR --source SOURCE_DIR --version V [--system]
"""

import argparse
import configparser
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_install import exec_arguments  # noqa: E402

PROGRAM = "tovina-desktop"
RECORD = "share/tovina-desktop/installed-files"
LAUNCHER = f"share/applications/{PROGRAM}.desktop"

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def run(*args, env=None, cwd=None):
    return subprocess.run(list(args), env=env, cwd=cwd, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True,
                          timeout=120)


def tree(root):
    """Every file, link and folder below root, by relative path: kind, and the link's target."""
    out = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, root)
            if os.path.islink(path):
                out[rel] = ("link", os.readlink(path))
            elif os.path.isdir(path):
                out[rel] = ("dir", None)
            else:
                out[rel] = ("file", None)
    return out


def same_bytes(a, b):
    with open(a, "rb") as x, open(b, "rb") as y:
        return x.read() == y.read()


def make_package(a, tmp):
    """The release tool's package of the build's bundle, unpacked; returns its top folder."""
    out = os.path.join(tmp, "release")
    key = os.path.join(a.source, "tests", "data", "update", "e2e.key")
    r = run(os.path.join(a.source, "scripts", "make-release.sh"), "--bundle",
            os.path.join(a.build, "bundle"), "--version", a.version, "--key", key,
            "--base-url", "https://updates.invalid/desktop", "--out", out, "--no-deb")
    if r.returncode != 0:
        raise SystemExit(f"make-release.sh failed ({r.returncode}): {r.stderr}")
    unpacked = os.path.join(tmp, "unpacked")
    with tarfile.open(os.path.join(out, f"{PROGRAM}-{a.version}-linux-x86_64.tar.gz")) as t:
        t.extractall(unpacked)
    tops = os.listdir(unpacked)
    check(tops == [f"{PROGRAM}-{a.version}"], f"the package's top folders: {tops}")
    return os.path.join(unpacked, tops[0])


def reference(a, tmp):
    prefix = os.path.join(tmp, "cmake-prefix")
    r = run(a.cmake, "--install", a.build, "--prefix", prefix)
    if r.returncode != 0:
        raise SystemExit(f"cmake --install failed: {r.stdout}{r.stderr}")
    return prefix


def check_install(ref, placed, prefix, link, env):
    """placed maps each path of the reference install to where install.sh should have put it."""
    ref_tree = tree(ref)
    for rel, (kind, target) in sorted(ref_tree.items()):
        if kind == "dir":
            continue  # the folders follow from the files; the system layout has others
        dest = placed(rel)
        if not check(os.path.lexists(dest), f"not installed: {dest} (cmake installs {rel})"):
            continue
        if kind == "file" and rel not in (LAUNCHER, f"bin/{PROGRAM}"):
            check(same_bytes(os.path.join(ref, rel), dest), f"{dest} differs from cmake's {rel}")
        if kind == "link":
            check(os.readlink(dest) == target, f"{dest} points to {os.readlink(dest)}")
    check(os.path.isfile(os.path.join(prefix, RECORD)), f"no record at {prefix}/{RECORD}")

    launcher = os.path.join(prefix, LAUNCHER)
    r = run("desktop-file-validate", launcher)
    check(r.returncode == 0 and not r.stdout.strip(), f"desktop-file-validate: {r.stdout}{r.stderr}")
    entries = []
    for path in (os.path.join(ref, LAUNCHER), launcher):
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(path, encoding="utf-8")
        entries.append(dict(entry["Desktop Entry"]))
    exec_args = exec_arguments(entries[1].pop("Exec", ""))
    entries[0].pop("Exec", None)
    check(entries[0] == entries[1], f"the launcher's keys differ from cmake's: {entries}")
    if check(exec_args == [link], f"the launcher runs {exec_args}, not {link}"):
        r = run(*exec_args, "--version", env={k: v for k, v in env.items() if k != "DISPLAY"})
        check(r.returncode == 0 and r.stdout.startswith("Tovina Desktop "),
              f"{link} --version: {r.returncode} {r.stdout}{r.stderr}")


def per_user(a, tmp, top, ref):
    # Characters a launcher must quote, as a home folder may hold them.
    home = os.path.join(tmp, "home of $user `100%`")
    others = [".local/bin/other-tool", ".local/share/applications/other.desktop",
              ".config/com.tovina.desktop/server.json"]
    for rel in others:
        os.makedirs(os.path.dirname(os.path.join(home, rel)), exist_ok=True)
        with open(os.path.join(home, rel), "w") as f:
            f.write("someone else's\n")
    before = tree(home)
    env = dict(os.environ, HOME=home)
    prefix = os.path.join(home, ".local")
    for attempt in ("install", "install again over the first"):
        r = run(os.path.join(top, "install.sh"), env=env)
        if not check(r.returncode == 0, f"install.sh ({attempt}): {r.returncode} {r.stderr}"):
            return
    placed = lambda rel: os.path.join(prefix, rel)  # noqa: E731
    command = os.path.join(prefix, "bin", PROGRAM)
    check_install(ref, placed, prefix, command, env)
    check(os.path.isfile(command) and not os.path.islink(command) and
          same_bytes(command, os.path.join(ref, "bin", PROGRAM)),
          f"{command} is not the launcher cmake --install puts there")
    made = set(tree(home)) - set(before)
    expected = {os.path.join(".local", rel) for rel in tree(ref)} | {
        os.path.join(".local", p) for p in (RECORD, os.path.dirname(RECORD))}
    expected -= set(before)
    check(made == expected, f"install.sh made more or less than cmake --install: "
          f"extra {sorted(made - expected)}, missing {sorted(expected - made)}")

    # An update replaces the bundle folder whole, with the next package's top folder.
    bundle = os.path.join(prefix, "lib", PROGRAM)
    shutil.rmtree(bundle)
    shutil.copytree(top, bundle, symlinks=True)
    r = run(os.path.join(bundle, "install.sh"), "--uninstall", env=env)
    check(r.returncode == 0, f"install.sh --uninstall: {r.returncode} {r.stderr}")
    after = tree(home)
    check(after == before, f"--uninstall left {sorted(set(after) - set(before))} and took "
          f"{sorted(set(before) - set(after))}")


def system(a, tmp, top, ref):
    # The real /opt and /usr/local, emptied in this private mount namespace.
    for d in ("/opt", "/usr/local"):
        r = run("mount", "-t", "tmpfs", "tmpfs", d)
        if r.returncode != 0:
            raise SystemExit(f"mount tmpfs on {d}: {r.stderr}")
    r = run(os.path.join(top, "install.sh"), "--system")
    if not check(r.returncode == 0, f"install.sh --system: {r.returncode} {r.stderr}"):
        return
    bundle_rel = f"lib/{PROGRAM}"

    def placed(rel):
        if rel == bundle_rel or rel.startswith(bundle_rel + "/"):
            return "/opt/" + PROGRAM + rel[len(bundle_rel):]
        return os.path.join("/usr/local", rel)

    link = f"/usr/local/bin/{PROGRAM}"
    check_install(ref, placed, "/usr/local", link, os.environ)
    check(os.path.islink(link) and os.readlink(link) == f"/opt/{PROGRAM}/{PROGRAM}",
          f"{link} is not a link to /opt/{PROGRAM}/{PROGRAM}")
    check(os.stat(f"/opt/{PROGRAM}/{PROGRAM}").st_uid == 0, "the bundle is not root's")
    r = run(f"/opt/{PROGRAM}/install.sh", "--uninstall", "--system")
    check(r.returncode == 0, f"install.sh --uninstall --system: {r.returncode} {r.stderr}")
    for d in ("/opt", "/usr/local"):
        check(os.listdir(d) == [], f"--uninstall --system left {os.listdir(d)} in {d}")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--cmake", required=True)
    p.add_argument("--build", required=True)
    p.add_argument("--source", required=True)
    p.add_argument("--version", required=True)
    p.add_argument("--system", action="store_true")
    p.add_argument("--in-namespace", action="store_true", help=argparse.SUPPRESS)
    a = p.parse_args()
    if a.system and not a.in_namespace:
        if os.geteuid() != 0:
            print("skip: the system-wide install needs root")
            return 77
        return subprocess.call(["unshare", "--mount", "--propagation", "private",
                                sys.executable] + sys.argv + ["--in-namespace"])
    with tempfile.TemporaryDirectory(prefix="tvinstsh-") as tmp:
        top = make_package(a, tmp)
        ref = reference(a, tmp)
        (system if a.system else per_user)(a, tmp, top, ref)
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
