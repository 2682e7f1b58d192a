#!/usr/bin/python3
"""Self-update end to end: a shell of version 0.1.0 installed per user (this build's cmake
--install into a temporary prefix, holding the 0.1.0 bundle, started through its bin/ link), a
real HTTPS channel on loopback serving a release of version 0.2.0 made by
scripts/make-release.sh, and the "Check and install updates" button clicked on the settings
page.

The bundles, the key pair's public half and the channel's certificate come from
update/prepare_bundles.sh (a CTest fixture); each case runs in a mount namespace in which the
system trusts the test CA (update/with_test_ca.sh)."""

import base64
import hashlib
import io
import json
import os
import shutil
import signal
import subprocess
import sys
import tarfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import (MAIN_TITLE, SETTINGS_TITLE, Failure, SettingsPage, acc_extents,  # noqa: E402
                     acc_find, acc_name, acc_role, acc_text, case, check, check_equal,
                     choose_menu_item, log_lines, main, notices, run_tool, settle, start_shell,
                     wait_enabled, wait_equal, wait_until, window_geometry, windows_titled)
from session_test import EDITOR_PAGE, QUESTION_TITLE, answer  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
RELEASE_TOOL = os.path.join(SOURCE, "scripts", "make-release.sh")
TEST_SERVER = os.path.join(SOURCE, "shell", "src", "platform", "http", "testing",
                           "test_server.py")
SECRET_KEY = os.path.join(SOURCE, "tests", "data", "update", "e2e.key")
WORK = os.environ.get("TOVINA_E2E_UPDATE_WORK", "")
PORT = 38443
BASE = f"https://localhost:{PORT}/releases/desktop"
BUTTON = "Check and install updates"
ARG = "e2e-argument-kept"  # not an option: the shell starts with it and ignores it
WORK_PREFIXES = ("tovina-installed-", "tovina-unpacking-")


def tree_digest(root):
    """Names, kinds, modes, link targets and contents of everything below root."""
    h = hashlib.sha256()
    for folder, dirs, files in os.walk(root):
        dirs.sort()
        for name in sorted(dirs + files):
            path = os.path.join(folder, name)
            st = os.lstat(path)
            h.update(f"{os.path.relpath(path, root)}\0{st.st_mode}\0".encode())
            if os.path.islink(path):
                h.update(os.readlink(path).encode())
            elif os.path.isfile(path):
                with open(path, "rb") as f:
                    h.update(f.read())
    return h.hexdigest()


def work_folders(*bases):
    return [os.path.join(b, n) for b in bases if os.path.isdir(b) for n in os.listdir(b)
            if n.startswith(WORK_PREFIXES)]


def signed_release(out, version, add_content):
    """A correctly signed release that the release tool would refuse to make: the package is
    whatever add_content(tar) puts under its top folder, signed for version."""
    os.makedirs(out)
    name = f"tovina-desktop-{version}-linux-x86_64.tar.gz"
    package = os.path.join(out, name)
    with tarfile.open(package, "w:gz") as tar:
        add_content(tar)
    subprocess.run(["minisign", "-S", "-s", SECRET_KEY, "-m", package, "-x",
                    package + ".minisig", "-t", f"version:{version}"], check=True,
                   capture_output=True, stdin=subprocess.DEVNULL)
    with open(package + ".minisig", "rb") as f:
        signature = base64.b64encode(f.read()).decode()
    with open(os.path.join(out, "latest.json"), "w") as f:
        json.dump({"version": version, "pub_date": "2024-05-01T12:00:00Z", "platforms": {
            "linux-x86_64": {"url": f"{BASE}/{name}", "signature": signature}}}, f)


def readme_only(tar):
    text = b"Nothing to run here.\n"
    info = tarfile.TarInfo("tovina-desktop-9.9.9/README.txt")
    info.size = len(text)
    tar.addfile(info, io.BytesIO(text))


def bundle_020(tar):
    tar.add(os.path.join(WORK, "bundle-0.2.0"), "tovina-desktop-0.3.0")


class Channel:
    """The update channel: the release tool's output served over HTTPS on PORT, or a release
    made by make(out_folder)."""

    def __init__(self, session, version, tamper=False, package_route=None, notes=None,
                 make=None, manifest_route=None):
        self.dir = os.path.join(session.tmp, "release")
        if make:
            make(self.dir)
        else:
            subprocess.run([RELEASE_TOOL, "--bundle", os.path.join(WORK, "bundle-0.2.0"),
                            "--version", version, "--key", SECRET_KEY, "--base-url", BASE,
                            "--out", self.dir, "--no-deb"] + (["--notes", notes] if notes else []),
                           check=True, capture_output=True)
        with open(os.path.join(self.dir, "latest.json")) as f:
            manifest = json.load(f)
        package = manifest["platforms"]["linux-x86_64"]["url"].rsplit("/", 1)[1]
        package_path = os.path.join(self.dir, package)
        if tamper:
            with open(package_path, "ab") as f:
                f.write(b"\0")
        routes = {
            "/releases/desktop/latest.json": manifest_route or
                {"status": 200, "body_file": os.path.join(self.dir, "latest.json")},
            f"/releases/desktop/{package}":
                package_route or {"status": 200, "body_file": package_path},
        }
        self.routes_path = os.path.join(session.tmp, "routes.json")
        self.log_path = os.path.join(session.tmp, "channel.log")
        with open(self.routes_path, "w") as f:
            json.dump(routes, f)
        pki = os.path.join(WORK, "pki")
        self.proc = subprocess.Popen(
            [sys.executable, TEST_SERVER, "--routes", self.routes_path, "--log", self.log_path,
             "--cert", os.path.join(pki, "localhost.pem"), "--key",
             os.path.join(pki, "localhost.key"), "--port", str(PORT)],
            stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, start_new_session=True)
        self.proc.stdout.readline()  # the port, once it listens
        session._children.append(self.proc)
        self.package = package

    def requests(self):
        with open(self.log_path) as f:
            return [json.loads(line) for line in f if line.strip()]


class Installed:
    """A copy of the installed 0.1.0 shell in the case's own prefix."""

    def __init__(self, session, daily=False):
        check(WORK and os.path.isdir(WORK), "TOVINA_E2E_UPDATE_WORK names no folder")
        # A per-user install, as in ~/.local.
        self.prefix = os.path.join(session.tmp, "home", ".local")
        shutil.copytree(os.path.join(WORK, "installed-0.1.0"), self.prefix, symlinks=True)
        self.link = os.path.join(self.prefix, "bin", "tovina-desktop")
        self.bundle = os.path.join(self.prefix, "lib", "tovina-desktop")
        if daily:
            # The same 0.1.0 shell, built with a background check of seconds (DAILY_*).
            shutil.copy2(os.path.join(WORK, "daily-0.1.0", "tovina-desktop"),
                         os.path.join(self.bundle, "tovina-desktop"))
        check(os.access(self.link, os.X_OK), "the install has its bin/ launcher")
        with open(os.path.join(self.prefix, "share", "applications",
                               "tovina-desktop.desktop")) as f:
            self.exec_line = next(line for line in f if line.startswith("Exec="))
        # The shell's temporary folder, so work folders of other tests never count.
        self.temp = os.path.join(session.tmp, "tmp")
        os.makedirs(self.temp)
        self.env = {"TMPDIR": self.temp}

    def work_folders(self):
        return work_folders(os.path.dirname(self.bundle), self.temp)

    def wait_desktop_files_of(self, version):
        """The install's launcher entry, metainfo and icons follow the bundle once the new
        version has started; the entry keeps the Exec line that names this install."""
        share = os.path.join(self.prefix, "share")
        metainfo = os.path.join(share, "metainfo", "com.tovina.desktop.metainfo.xml")
        wait_until(lambda: f'<release version="{version}"' in open(metainfo).read(), 20,
                   f"the installed metainfo to name release {version}")
        for size in ("32x32", "128x128", "256x256"):
            rel = os.path.join("share", "icons", "hicolor", size, "apps", "tovina-desktop.png")
            with open(os.path.join(self.prefix, rel), "rb") as a, \
                    open(os.path.join(self.bundle, rel), "rb") as b:
                check(a.read() == b.read(), f"{rel} is not the new bundle's")
        with open(os.path.join(share, "applications", "tovina-desktop.desktop")) as f:
            entry = f.read()
        check(self.exec_line in entry and "\nExec=tovina-desktop\n" not in entry,
              f"the launcher entry's Exec line: {entry!r}")


def new_process(executable, old_pid):
    """A process other than old_pid running executable, if there is one."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == old_pid:
            continue
        try:
            if os.readlink(f"/proc/{entry}/exe") == executable:
                return int(entry)
        except OSError:
            continue
    return None


def find_new_process(executable, old_pid, timeout):
    return wait_until(lambda: new_process(executable, old_pid), timeout,
                      f"a new process running {executable}")


def read_environ(pid):
    with open(f"/proc/{pid}/environ", "rb") as f:
        items = [i for i in f.read().split(b"\0") if i]
    return dict(i.decode().split("=", 1) for i in items)


def read_cmdline(pid):
    with open(f"/proc/{pid}/cmdline", "rb") as f:
        return [a.decode() for a in f.read().split(b"\0")[:-1]]


# What the page shows while a pass is under way; anything else is the pass's answer.
PASS_UNDER_WAY = ("Checking the update channel\u2026", "Downloading update ", "Installing update ")


def click_and_watch(session, page, wid, p, until_exit):
    """Clicks the button and reads the update status as often as it can until the shell has
    exited (or, without until_exit, until the status is final); returns every text seen."""
    session.click(page.button(BUTTON), wid)
    seen = []
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        try:
            for text in page.statuses():
                if text and text not in seen:
                    seen.append(text)
        except Exception:
            pass
        if until_exit and not p.running():
            return seen
        if not until_exit and seen and not seen[-1].startswith(PASS_UNDER_WAY):
            # The accessible text can be read while the page is still writing it: read the
            # final text once more after a moment.
            time.sleep(0.5)
            for text in page.statuses():
                if text.startswith(seen[-1]):
                    seen[-1] = text
            return seen
        time.sleep(0.02)
    raise Failure(f"the update pass did not end; statuses seen: {seen!r}")


def installs_and_relaunches(session, args, manifest_version):
    installed = Installed(session)
    channel = Channel(session, manifest_version)
    before = tree_digest(os.path.join(WORK, "bundle-0.2.0"))
    p, wid = start_shell(session, installed.link, env=installed.env, args=[ARG])
    # What the shell itself runs with (the launcher's shell sets PWD to the real folder).
    first_env = read_environ(p.pid)
    page = SettingsPage(session, p.pid, MAIN_TITLE)
    seen = click_and_watch(session, page, wid, p, until_exit=True)
    check_equal(p.wait_exit(10), 0, "exit status of the old shell")
    check("Update 0.2.0 installed; the app is relaunching." in seen,
          f"the page showed the installed version; statuses seen: {seen!r}")
    # The pass, step by step, in the old shell's log (standard error: no journal runs here).
    package_size = os.path.getsize(os.path.join(channel.dir, channel.package))
    check_equal([(level, text) for pid, level, text in log_lines(p.stderr()) if pid == p.pid][1:],
                [("info", "Update check started (running 0.1.0)"),
                 ("info", f"Update 0.2.0 found; downloading {BASE}/{channel.package}"),
                 ("info", f"Update 0.2.0 downloaded ({package_size} bytes) and its signature "
                          "verified"),
                 ("info", f"Installing update 0.2.0 into {installed.bundle}"),
                 ("info", "Update 0.2.0 installed; the shell relaunches")],
                "the log of the pass")

    executable = os.path.join(installed.bundle, "tovina-desktop")
    new_pid = find_new_process(executable, p.pid, 30)
    try:
        check_equal(read_cmdline(new_pid)[1:], [ARG], "arguments of the new process")
        check_equal(read_environ(new_pid), first_env, "environment of the new process")
        check_equal(tree_digest(installed.bundle), before, "the bundle now holds 0.2.0")
        check_equal(installed.work_folders(), [],
                    "work folders left")
        installed.wait_desktop_files_of("0.2.0")
        # The new process is 0.2.0: to it the channel's release is no update.
        session.wait_window(MAIN_TITLE, 60)
        page = SettingsPage(session, new_pid, MAIN_TITLE)
        wid = session.wait_window(MAIN_TITLE, 10)
        seen = click_and_watch(session, page, wid, None, until_exit=False)
        check_equal(seen[-1], "No update available.", "the relaunched shell's answer")
        agents = [dict(r["headers"]).get("User-Agent") for r in channel.requests()]
        check_equal(len([r for r in channel.requests()
                         if r["target"].endswith(channel.package)]), 1, "package downloads")
        check(all(a and a.startswith("tovina-desktop-updater/") for a in agents),
              f"user agents {agents!r}")
    finally:
        os.kill(new_pid, signal.SIGKILL)


@case("update_installs_and_relaunches")
def update_installs_and_relaunches(session, args):
    installs_and_relaunches(session, args, "0.2.0")


@case("update_with_leading_v_installs_and_relaunches")
def update_with_leading_v_installs_and_relaunches(session, args):
    installs_and_relaunches(session, args, "v0.2.0")


@case("update_relaunch_asks_a_page_with_unsaved_changes")
def update_relaunch_asks_a_page_with_unsaved_changes(session, args):
    installed = Installed(session)
    Channel(session, "0.2.0")
    server = session.server()
    server.page("/draft", EDITOR_PAGE)
    env = dict(installed.env, TOVINA_SERVER_URL=server.base + "/draft")
    p, wid = start_shell(session, installed.link, env=env)
    first_env = read_environ(p.pid)
    doc = session.document(session.frame(p.pid, MAIN_TITLE), 30,
                           predicate=lambda d: acc_find(d, role="heading", name="Order draft"))
    note = wait_until(lambda: acc_find(doc, predicate=lambda a: acc_name(a) == "Note" and
                                       acc_role(a) in ("entry", "text")), 20, "the note field")
    session.click(note, wid)
    session.type_text(wid, "12 crates")
    wait_equal(lambda: acc_text(note), "12 crates", 10, "the typed note")

    choose_menu_item(session, p.pid, wid, MAIN_TITLE, "Server settings\u2026")
    sid = session.wait_window(SETTINGS_TITLE, 20)
    page = SettingsPage(session, p.pid, SETTINGS_TITLE)
    # The settings window is smaller than its page: the user scrolls down to the button.
    g = window_geometry(sid)
    session.focus(sid)
    run_tool("xdotool", "mousemove", "--sync", str(g.x + g.width // 2), str(g.y + g.height // 2))
    run_tool("xdotool", "click", "--repeat", "10", "--delay", "50", "5")
    wait_until(lambda: (lambda e: e.height > 0 and e.y + e.height <= g.y + g.height)(
        acc_extents(page.button(BUTTON))), 10, "the update button in view")
    installed_text = "Update 0.2.0 installed; the app is relaunching."
    seen = click_and_watch(session, page, sid, p, until_exit=False)
    check(installed_text in seen, f"the installed version shown; statuses seen: {seen!r}")
    # The relaunch asks the page as Quit does, over the main window.
    server.wait_result("asked", 30)
    check(p.running(), "the shell ended before the user answered")
    session.screenshot("relaunch-question")
    answer(session, p.pid, "Stay on Page")
    wait_until(lambda: not windows_titled(QUESTION_TITLE), 10, "the question to go")
    settle(2)
    check(p.running(), "the shell ended although the user chose to stay")
    check_equal(windows_titled(MAIN_TITLE), [wid], "main windows after staying")
    check_equal(acc_text(note), "12 crates", "the unsaved note after staying")
    check(installed_text in page.statuses(), f"the update status after staying: "
          f"{page.statuses()!r}")
    executable = os.path.join(installed.bundle, "tovina-desktop")
    check_equal(new_process(executable, p.pid), None, "a new process before the exit")

    # The relaunch stays recorded: the next exit the page allows starts the new version.
    session.key(wid, "ctrl+q")
    server.wait_result("asked", 20, count=2)
    answer(session, p.pid, "Leave Page")
    check_equal(p.wait_exit(20), 0, "exit status of the old shell")
    new_pid = find_new_process(executable, p.pid, 30)
    try:
        check_equal(read_environ(new_pid), first_env, "environment of the new process")
        session.wait_window(MAIN_TITLE, 60)
    finally:
        os.kill(new_pid, signal.SIGKILL)


@case("update_with_bad_signature_changes_nothing")
def update_with_bad_signature_changes_nothing(session, args):
    installed = Installed(session)
    Channel(session, "0.2.0", tamper=True)
    before = tree_digest(installed.bundle)
    p, wid = start_shell(session, installed.link, env=installed.env)
    page = SettingsPage(session, p.pid, MAIN_TITLE)
    seen = click_and_watch(session, page, wid, p, until_exit=False)
    check_equal(seen[-1], "The signature verification failed", "the update status")
    check(p.running(), "the shell keeps running")
    check_equal(log_lines(p.stderr())[-1],
                (p.pid, "warning", "Update failed: The signature verification failed"),
                "the last log line")
    check_equal(tree_digest(installed.bundle), before, "the bundle, byte for byte")
    check_equal(installed.work_folders(), [],
                "work folders left")


def refused_package_changes_nothing(session, make, expected_status):
    installed = Installed(session)
    Channel(session, None, make=make)
    before = tree_digest(installed.bundle)
    p, wid = start_shell(session, installed.link, env=installed.env)
    page = SettingsPage(session, p.pid, MAIN_TITLE)
    seen = click_and_watch(session, page, wid, p, until_exit=False)
    check_equal(seen[-1], expected_status, "the update status")
    check(p.running(), "the shell keeps running")
    check_equal(tree_digest(installed.bundle), before, "the bundle, byte for byte")
    check_equal(installed.work_folders(), [], "work folders left")
    check_equal(sorted(n for n in os.listdir(os.path.dirname(installed.bundle))
                       if n != ".tovina-desktop.update-lock"), ["tovina-desktop"],
                "the bundle's folder")


@case("update_package_without_the_program_changes_nothing")
def update_package_without_the_program_changes_nothing(session, args):
    refused_package_changes_nothing(
        session, lambda out: signed_release(out, "9.9.9", readme_only),
        "The update package holds no Tovina Desktop program")


@case("update_whose_program_reports_another_version_changes_nothing")
def update_whose_program_reports_another_version_changes_nothing(session, args):
    refused_package_changes_nothing(
        session, lambda out: signed_release(out, "0.3.0", bundle_020),
        "The updated program reports version 0.2.0, not 0.3.0")


@case("update_killed_between_its_two_moves_leaves_a_shell_that_starts")
def update_killed_between_its_two_moves_leaves_a_shell_that_starts(session, args):
    """On a file system without the exchange, the shell is killed right after it moved the old
    bundle aside: the launcher puts it back at the next start, and a later update succeeds."""
    fault = os.environ.get("TOVINA_E2E_RENAME_FAULT", "")
    check(os.path.isfile(fault), f"no rename fault point at {fault!r}")
    installed = Installed(session)
    Channel(session, "0.2.0")
    old = tree_digest(installed.bundle)
    previous = installed.bundle + " (previous version)"
    env = dict(installed.env, LD_PRELOAD=fault, TOVINA_TEST_KILL_AFTER_MOVING=installed.bundle,
               ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0")
    p, wid = start_shell(session, installed.link, env=env)
    page = SettingsPage(session, p.pid, MAIN_TITLE)
    session.click(page.button(BUTTON), wid)
    status = p.wait_exit(60)
    check_equal(status, -signal.SIGKILL, "the shell was killed between the moves")
    check(not os.path.lexists(installed.bundle), "the bundle path is empty after the kill")
    check_equal(tree_digest(previous), old, "the old bundle beside it, whole")

    # The next start, through the installed launcher, is the old version again.
    p, wid = start_shell(session, installed.link, env=installed.env)
    check_equal(tree_digest(installed.bundle), old, "the bundle after the restart")
    check(not os.path.lexists(previous), "the previous-version folder is gone")
    page = SettingsPage(session, p.pid, MAIN_TITLE)
    seen = click_and_watch(session, page, wid, p, until_exit=True)
    check("Update 0.2.0 installed; the app is relaunching." in seen,
          f"the later update; statuses seen: {seen!r}")
    new_pid = find_new_process(os.path.join(installed.bundle, "tovina-desktop"), p.pid, 30)
    try:
        check_equal(tree_digest(installed.bundle), tree_digest(os.path.join(WORK, "bundle-0.2.0")),
                    "the bundle now holds 0.2.0")
        check_equal(installed.work_folders(), [], "work folders left")
    finally:
        os.kill(new_pid, signal.SIGKILL)


@case("update_channel_redirect_to_http_is_refused")
def update_channel_redirect_to_http_is_refused(session, args):
    installed = Installed(session)
    plain = session.server()
    plain.page("/releases/desktop/latest.json", "{}")
    channel = Channel(session, "0.2.0", manifest_route={
        "status": 302, "headers": {"Location": plain.base + "/releases/desktop/latest.json"}})
    before = tree_digest(installed.bundle)
    p, wid = start_shell(session, installed.link, env=installed.env)
    page = SettingsPage(session, p.pid, MAIN_TITLE)
    seen = click_and_watch(session, page, wid, p, until_exit=False)
    check_equal(seen[-1], "The server redirected the request to an address that is not https; "
                "the request was stopped", "the update status")
    check_equal(len(channel.requests()), 1, "requests to the channel")
    check_equal(tree_digest(installed.bundle), before, "the bundle, byte for byte")
    check_equal(installed.work_folders(), [], "work folders left")


@case("update_button_of_a_shell_without_self_update")
def update_button_of_a_shell_without_self_update(session, args):
    shell = os.environ.get("TOVINA_E2E_NO_UPDATES_SHELL", "")
    check(os.access(shell, os.X_OK), f"no shell built without self-update at {shell!r}")
    p, wid = start_shell(session, shell)
    page = SettingsPage(session, p.pid, MAIN_TITLE)
    seen = click_and_watch(session, page, wid, p, until_exit=False)
    check_equal(seen[-1], "Updates for this installation are managed by its package",
                "the update status")
    check(p.running(), "the shell keeps running")


@case("quit_during_slow_download_ends_at_once")
def quit_during_slow_download_ends_at_once(session, args):
    installed = Installed(session)
    channel = Channel(session, "0.2.0", package_route={"status": 200, "trickle": 59},
                      notes="Faster invoices")
    before = tree_digest(installed.bundle)
    p, wid = start_shell(session, installed.link, env=installed.env)
    page = SettingsPage(session, p.pid, MAIN_TITLE)
    session.click(page.button(BUTTON), wid)
    wait_until(lambda: any(r["target"].endswith(channel.package) for r in channel.requests()),
               30, "the package download to start")
    # While it downloads, the page says what is coming.
    wait_until(lambda: any(t.startswith("Downloading update 0.2.0\u2026") and
                           t.endswith("Faster invoices") for t in page.statuses()), 20,
               "the release notes while the update downloads")
    time.sleep(0.5)
    session.focus(wid)
    quit_at = time.monotonic()
    run_tool("xdotool", "key", "--clearmodifiers", "ctrl+q")
    status = p.wait_exit(10)
    took = time.monotonic() - quit_at
    print(f"the shell ended {took:.2f} s after Quit")
    check_equal(status, 0, "exit status after Quit")
    check(took < 1.0, f"the shell took {took:.2f}s to end")
    check_equal(tree_digest(installed.bundle), before, "the bundle, byte for byte")
    check_equal(installed.work_folders(), [],
                "work folders left")


# The daily variant's schedule (update/CMakeLists.txt): first check after 3 s, then every 8 s.
DAILY_FIRST_DELAY = 3
DAILY_PERIOD = 8
UPDATE_BAR = "Tovina Desktop 0.2.0 is available"


def channel_checks(channel):
    return [r for r in channel.requests() if r["target"].endswith("/latest.json")]


@case("daily_check_offers_the_update_in_a_bar")
def daily_check_offers_the_update_in_a_bar(session, args):
    installed = Installed(session, daily=True)
    channel = Channel(session, "0.2.0")
    before = tree_digest(os.path.join(WORK, "bundle-0.2.0"))
    p, wid = start_shell(session, installed.link, env=installed.env)
    frame = session.frame(p.pid, MAIN_TITLE)
    # Left running, the shell finds the release by itself and says so above the page.
    bar = wait_until(lambda: dict(notices(frame)).get(UPDATE_BAR), 30, "the update bar")
    session.screenshot("update-bar")
    check_equal(sorted(acc_name(b) for b in [acc_find(bar, role="push button", name=n)
                                              for n in ("Install and relaunch", "Not now")] if b),
                ["Install and relaunch", "Not now"], "the bar's buttons")
    check(not any(r["target"].endswith(channel.package) for r in channel.requests()),
          "the check downloaded the package")
    check(any(level == "info" and text == "Background update check: 0.2.0 is available"
              for _, level, text in log_lines(p.stderr())), "the check's log line")

    # "Not now": gone until the next check, which offers it again.
    asked = len(channel_checks(channel))
    session.click(wait_enabled(bar, "push button", "Not now"), wid)
    wait_until(lambda: UPDATE_BAR not in dict(notices(frame)), 10, "the bar to go")
    deadline = time.monotonic() + DAILY_PERIOD + 10
    while True:
        # The bar first: the channel logs a request before it answers, so a bar the next
        # check brought back is always seen with that request counted.
        shown = UPDATE_BAR in dict(notices(frame))
        if len(channel_checks(channel)) > asked:
            break
        check(not shown, "the bar came back before the next check")
        check(time.monotonic() < deadline, "no next check")
        time.sleep(0.1)
    bar = wait_until(lambda: dict(notices(frame)).get(UPDATE_BAR), 20, "the bar again")

    # "Install and relaunch" runs the settings page's pass: installed, then the new version.
    session.click(wait_enabled(bar, "push button", "Install and relaunch"), wid)
    wait_until(lambda: "Update 0.2.0 installed; the app is relaunching." in dict(notices(frame))
               or not p.running(), 30, "the installed version in the bar")
    check_equal(p.wait_exit(20), 0, "exit status of the old shell")
    check_equal([r["target"].endswith(channel.package) for r in channel.requests()].count(True),
                1, "package downloads")
    executable = os.path.join(installed.bundle, "tovina-desktop")
    new_pid = find_new_process(executable, p.pid, 30)
    try:
        check_equal(tree_digest(installed.bundle), before, "the bundle now holds 0.2.0")
        session.wait_window(MAIN_TITLE, 60)
    finally:
        os.kill(new_pid, signal.SIGKILL)


@case("daily_check_asks_nothing_where_updates_are_off")
def daily_check_asks_nothing_where_updates_are_off(session, args):
    installed = Installed(session, daily=True)
    channel = Channel(session, "0.2.0")
    system = os.path.join(session.tmp, "xdg-system")
    os.makedirs(os.path.join(system, "com.tovina.desktop"))
    with open(os.path.join(system, "com.tovina.desktop", "server.json"), "w") as f:
        json.dump({"updates": False}, f)
    marker = os.path.join(installed.bundle, "packaged-by")
    for name, env, marked in (("administrator", {"XDG_CONFIG_DIRS": system}, False),
                              ("package", {}, True)):
        if marked:
            with open(marker, "w") as f:
                f.write("tovina-desktop.deb\n")
        p, wid = start_shell(session, installed.link, env=dict(installed.env, **env), name=name)
        page = SettingsPage(session, p.pid, MAIN_TITLE)
        # Past the first check's time, with room to spare.
        settle(DAILY_FIRST_DELAY + 4)
        check_equal(channel.requests(), [], f"requests to the channel ({name})")
        check_equal(notices(session.frame(p.pid, MAIN_TITLE)), [], f"bars shown ({name})")
        check(page.button("Check and install updates") is not None, "the settings page")
        session.key(wid, "ctrl+q")
        check_equal(p.wait_exit(20), 0, f"exit status of the {name} shell")


if __name__ == "__main__":
    main()
