"""Installs the build into a fresh prefix, as a user or packager does, and checks what lands
there: the bundle and its launcher in bin/, the launcher entry, the AppStream metainfo, the icons, and
that the launcher's command runs from the installed link without a display.

Usage: check_install.py --cmake CMAKE --build BUILD_DIR --icons SOURCE_ICON_DIR --version V
"""

import argparse
import configparser
import os
import re
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

PROGRAM = "tovina-desktop"
BUNDLE = f"lib/{PROGRAM}"
DESKTOP = f"share/applications/{PROGRAM}.desktop"
METAINFO = "share/metainfo/com.tovina.desktop.metainfo.xml"

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def run(*args, env=None, stdout=subprocess.PIPE):
    return subprocess.run(list(args), env=env, stdout=stdout, stderr=subprocess.PIPE,
                          stdin=subprocess.DEVNULL, text=True, timeout=60)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def exec_arguments(value):
    """The argument vector of an Exec value, unquoted as launchers do: first the escapes of a
    string value, then the double quotes of the command line, then %%."""
    value = re.sub(r"\\(.)", lambda m: {"s": " ", "n": "\n", "t": "\t", "r": "\r"}.get(
        m.group(1), m.group(1)), value)
    args, current, quoted, i = [], None, False, 0
    while i < len(value):
        c = value[i]
        if quoted and c == "\\" and i + 1 < len(value) and value[i + 1] in '"`$\\':
            current, i = (current or "") + value[i + 1], i + 2
            continue
        if c == '"':
            quoted, current = not quoted, current or ""
        elif c == " " and not quoted:
            if current is not None:
                args.append(current)
            current = None
        else:
            current = (current or "") + c
        i += 1
    if current is not None:
        args.append(current)
    return [a.replace("%%", "%") for a in args]


def installed_files(prefix):
    out = set()
    for root, dirs, files in os.walk(prefix):
        for name in files + [d for d in dirs if os.path.islink(os.path.join(root, d))]:
            out.add(os.path.relpath(os.path.join(root, name), prefix))
    return out


def check_layout(prefix, icon_dir):
    files = installed_files(prefix)
    expected = {f"bin/{PROGRAM}", f"{BUNDLE}/{PROGRAM}", f"{BUNDLE}/libtovina-web-extension.so",
                f"{BUNDLE}/tovina-swap", f"{BUNDLE}/engine/libtovina-update-engine.so", DESKTOP,
                METAINFO}
    # One installed icon per picture we ship, in the folder of its real pixel size.
    for name in sorted(os.listdir(icon_dir)):
        if not name.endswith(".png"):
            continue
        size = png_size(os.path.join(icon_dir, name))
        if not check(size is not None and size[0] == size[1], f"{name}: not a square PNG"):
            continue
        icon = f"share/icons/hicolor/{size[0]}x{size[1]}/apps/{PROGRAM}.png"
        expected.add(icon)
        if icon in files:
            with open(os.path.join(icon_dir, name), "rb") as a, \
                    open(os.path.join(prefix, icon), "rb") as b:
                check(a.read() == b.read(), f"{icon} is not {name}")
    check(expected <= files, f"not installed: {sorted(expected - files)}")
    # The bundle may grow; nothing else goes anywhere else.
    stray = sorted(f for f in files - expected if not f.startswith(BUNDLE + "/"))
    check(not stray, f"installed outside the bundle and the desktop folders: {stray}")
    # The bundle folder is WebKit's extensions folder: each web process loads every module in
    # it, so the extension must be the only one there.
    modules = sorted(f for f in files if os.path.dirname(f) == BUNDLE and f.endswith(".so"))
    check(modules == [f"{BUNDLE}/libtovina-web-extension.so"],
          f"modules in the bundle folder besides the extension: {modules}")

    # The bundle carries the desktop files too, so that a self-update brings its own.
    for rel in [METAINFO] + [f"share/icons/hicolor/{d}/apps/{PROGRAM}.png"
                             for d in ("32x32", "128x128", "256x256")]:
        carried = os.path.join(prefix, BUNDLE, rel)
        if check(os.path.isfile(carried), f"the bundle carries no {rel}"):
            with open(carried, "rb") as a, open(os.path.join(prefix, rel), "rb") as b:
                check(a.read() == b.read(), f"the bundle's {rel} is not the installed one")
    carried = os.path.join(prefix, BUNDLE, DESKTOP)
    if check(os.path.isfile(carried), f"the bundle carries no {DESKTOP}"):
        with open(carried) as f:
            check("\nExec=tovina-desktop\n" in f.read(),
                  "the bundle's launcher entry does not keep its bare Exec line")
    launcher = os.path.join(prefix, "bin", PROGRAM)
    check(os.path.isfile(launcher) and not os.path.islink(launcher) and
          os.access(launcher, os.X_OK), f"bin/{PROGRAM} is not an executable file")
    dynamic = run("readelf", "-d", os.path.join(prefix, BUNDLE, PROGRAM)).stdout
    check("RPATH" not in dynamic and "RUNPATH" not in dynamic,
          "the installed executable keeps a library search path")


def check_desktop_entry(prefix, version):
    path = os.path.join(prefix, DESKTOP)
    r = run("desktop-file-validate", path)
    check(r.returncode == 0 and not r.stdout.strip(),
          f"desktop-file-validate: {r.returncode} {r.stdout}{r.stderr}")
    entry = configparser.ConfigParser(interpolation=None)
    entry.optionxform = str
    entry.read(path, encoding="utf-8")
    e = entry["Desktop Entry"]
    # Wayland matches a window's application id to the entry's file name, X11 its WM_CLASS to
    # StartupWMClass: the shell gives both the package name.
    check(e.get("StartupWMClass") == PROGRAM, f"StartupWMClass is {e.get('StartupWMClass')!r}")
    icon = e.get("Icon")
    check(icon == PROGRAM and os.path.exists(
        os.path.join(prefix, f"share/icons/hicolor/32x32/apps/{icon}.png")),
          f"Icon={icon!r} names no installed icon")

    # The launcher's command as a desktop runs it, with no PATH to help and no display.
    exec_args = exec_arguments(e.get("Exec", ""))
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env["PATH"] = "/usr/bin:/bin"
    link = os.path.join(prefix, "bin", PROGRAM)
    if not check(exec_args == [link], f"Exec={e.get('Exec')!r} is not the installed link"):
        return
    cases = [  # arguments, status, standard output (start of), standard error (start of)
        (["--version"], 0, f"Tovina Desktop {version}\n", ""),
        (["--help"], 0, f"Usage: {PROGRAM} ", ""),
        (["notes.txt", "--bogus"], 2, "", f"{PROGRAM}: unknown option '--bogus'"),
    ]
    for args, status, out, err in cases:
        r = run(*exec_args, *args, env=env)
        what = f"{exec_args[0]} {' '.join(args)}"
        check(r.returncode == status, f"{what}: status {r.returncode}, expected {status}: {r.stderr}")
        check(r.stdout.startswith(out) and (out or not r.stdout),
              f"{what}: standard output {r.stdout!r}")
        check(r.stderr.startswith(err) and (err or not r.stderr) and r.stderr.count("\n") <= 1,
              f"{what}: standard error {r.stderr!r}")
    with open("/dev/full", "w") as full:
        r = run(*exec_args, "--version", env=env, stdout=full)
    check(r.returncode != 0, "--version into a full device reports success")


def check_launcher_restores_the_previous_version(prefix, version):
    """An update cut off between its two moves leaves the bundle under its previous-version
    name and the bundle path empty: the launcher puts it back and starts it."""
    bundle = os.path.join(prefix, BUNDLE)
    previous = bundle + " (previous version)"
    os.rename(bundle, previous)
    env = {"PATH": "/usr/bin:/bin"}
    r = run(os.path.join(prefix, "bin", PROGRAM), "--version", env=env)
    check(r.returncode == 0 and r.stdout == f"Tovina Desktop {version}\n",
          f"the launcher with only the previous version: {r.returncode} {r.stdout!r} {r.stderr!r}")
    check(os.path.isdir(bundle) and not os.path.exists(previous),
          "the launcher did not put the previous version back")
    # With both present the bundle is started and the other folder left alone.
    os.mkdir(previous)
    r = run(os.path.join(prefix, "bin", PROGRAM), "--version", env=env)
    check(r.returncode == 0 and os.path.isdir(previous) and
          os.path.exists(os.path.join(bundle, PROGRAM)), "the launcher with both folders")
    os.rmdir(previous)


def check_metainfo(prefix, version):
    path = os.path.join(prefix, METAINFO)
    r = run("appstreamcli", "validate", "--no-net", "--pedantic", path)
    check(r.returncode == 0, f"appstreamcli validate: {r.returncode} {r.stdout}{r.stderr}")
    root = ET.parse(path).getroot()
    check(root.findtext("id") == "com.tovina.desktop", "metainfo id")
    for tag in ("name", "summary", "description", "metadata_license", "project_license",
                "content_rating"):
        check(root.find(tag) is not None, f"metainfo has no {tag}")
    check([l.text for l in root.findall("launchable[@type='desktop-id']")] ==
          [os.path.basename(DESKTOP)], "metainfo launchable is not the installed launcher")
    releases = [r.get("version") for r in root.findall("releases/release")]
    check(releases[:1] == [version], f"metainfo's latest release is {releases[:1]}, not {version}")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--cmake", required=True)
    p.add_argument("--build", required=True)
    p.add_argument("--icons", required=True)
    p.add_argument("--version", required=True)
    a = p.parse_args()
    with tempfile.TemporaryDirectory(prefix="tvinst-") as tmp:
        # Characters a launcher must quote, as a home folder may hold them.
        prefix = os.path.join(tmp, "my $prefix `100%` \"x\"")
        r = run(a.cmake, "--install", a.build, "--prefix", prefix)
        if r.returncode != 0:
            print(f"cmake --install failed ({r.returncode}):\n{r.stdout}{r.stderr}")
            return 1
        check_layout(prefix, a.icons)
        check_desktop_entry(prefix, a.version)
        check_metainfo(prefix, a.version)
        check_launcher_restores_the_previous_version(prefix, a.version)
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
