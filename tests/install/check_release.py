"""The release tool against a build's bundle: the build's own version makes a release; any
other version is refused before anything is written, since the shell would refuse to install
a program that reports another version than the one announced.

Usage: check_release.py --tool MAKE_RELEASE --bundle BUNDLE --key SECRET_KEY --version V
"""

import argparse
import os
import subprocess
import sys
import tempfile


def release(tool, bundle, key, version, out):
    return subprocess.run([tool, "--bundle", bundle, "--version", version, "--key", key,
                           "--base-url", "https://updates.invalid/releases/desktop",
                           "--out", out, "--no-deb"], capture_output=True, text=True,
                          timeout=120,
                          stdin=subprocess.DEVNULL)


def main():
    parser = argparse.ArgumentParser()
    for name in ("tool", "bundle", "key", "version"):
        parser.add_argument("--" + name, required=True)
    a = parser.parse_args()
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        for version, other in ((a.version, False),
                               (a.version + "-rc.1", True), ("99.0.0", True)):
            out = os.path.join(tmp, version)
            done = release(a.tool, a.bundle, a.key, version, out)
            plain = version.lstrip("v")
            if other:
                expected = (f'reports "Tovina Desktop {a.version}", not '
                            f'"Tovina Desktop {plain}"')
                if done.returncode != 2 or expected not in done.stderr:
                    failures.append(f"{version}: status {done.returncode}, {done.stderr!r}")
                if os.path.exists(out) and os.listdir(out):
                    failures.append(f"{version}: refused, yet wrote {os.listdir(out)}")
            else:
                names = sorted(os.listdir(out)) if os.path.isdir(out) else []
                package = f"tovina-desktop-{plain}-linux-x86_64.tar.gz"
                if done.returncode != 0 or names != sorted(
                        ["latest.json", package, package + ".minisig"]):
                    failures.append(f"{version}: status {done.returncode}, {names}, "
                                    f"{done.stderr!r}")
    for f in failures:
        print("FAIL:", f)
    print("ok" if not failures else f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
