#!/usr/bin/python3
"""What an administrator sets for every user, as the user meets it: the address from the
machine's own server.json ($XDG_CONFIG_DIRS), that address locked on the settings page, and
self-update switched off by the administrator or by the package marker beside the
executable."""

import json
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import (MAIN_TITLE, SETTINGS_TITLE, SettingsPage, acc_find, atspi, case,  # noqa: E402
                     check, check_equal, choose_menu_item, main, saved_form_json, settle,
                     start_shell, wait_until)

SERVED_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>{title}</title>
</head><body><h1>{title}</h1></body></html>"""
UPDATES_BUTTON = "Check and install updates"
MANAGED_BY_PACKAGE = "Updates for this installation are managed by its package"
OFF_BY_ADMINISTRATOR = "Updates for this installation are switched off by your administrator"


def system_settings(session, members):
    """Writes the administrator's file; returns the environment that points the shell at it."""
    folder = os.path.join(session.tmp, "xdg-system")
    path = os.path.join(folder, "com.tovina.desktop", "server.json")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        json.dump(members, f)
    return {"XDG_CONFIG_DIRS": folder}, path


def wait_heading(session, pid, title, text):
    frame = session.frame(pid, title)
    wait_until(lambda: acc_find(frame, role="heading", name=text), 30, f"the heading {text!r}")


def has_state(acc, name):
    return acc.get_state_set().contains(getattr(atspi().StateType, name))


def hint_shown(page, text):
    return wait_until(lambda: acc_find(page.doc, predicate=lambda a: text in (
        a.get_name() or "") or text in _text(a)), 20, f"the line {text!r}")


def _text(acc):
    try:
        t = acc.get_text_iface()
        return t.get_text(0, t.get_character_count()) if t else ""
    except Exception:
        return ""


@case("system_address_is_the_default_the_user_can_replace")
def system_address_is_the_default_the_user_can_replace(session, args):
    server = session.server()
    server.page("/system", SERVED_PAGE.format(title="System default"))
    env, path = system_settings(session, {"serverUrl": f"http://127.0.0.1:{server.port}/system"})
    p, wid = start_shell(session, args.shell, env)
    server.wait_requests("/system", 1, 30, "the main window's request for the system address")
    wait_heading(session, p.pid, MAIN_TITLE, "System default")
    choose_menu_item(session, p.pid, wid, MAIN_TITLE, "Server settings\u2026")
    sid = session.wait_window(SETTINGS_TITLE, 30)
    page = SettingsPage(session, p.pid, SETTINGS_TITLE)
    wait_until(lambda: page.field_text("Server URL") == f"http://127.0.0.1:{server.port}/system",
               20, "the system address in the field")
    hint_shown(page, f"Your administrator's default, from {path}.")
    check(has_state(page.entry("Server URL"), "EDITABLE"), "the field is editable")
    session.screenshot("system-default")
    # The user's own choice comes first from now on.
    server.page("/mine", SERVED_PAGE.format(title="My server"))
    session.click(page.entry("Server URL"), sid)
    settle(0.2)
    session.key(sid, "ctrl+a", "BackSpace")
    session.type_text(sid, f"http://127.0.0.1:{server.port}/mine")
    session.click(page.button("Connect"), sid)
    server.wait_requests("/mine", 1, 30, "the request for the user's own address")
    check_equal(session.read_server_json(),
                saved_form_json(f"http://127.0.0.1:{server.port}/mine"), "server.json")


@case("locked_address_cannot_be_changed_on_the_settings_page")
def locked_address_cannot_be_changed_on_the_settings_page(session, args):
    server = session.server()
    server.page("/locked", SERVED_PAGE.format(title="Locked server"))
    server.page("/mine", SERVED_PAGE.format(title="My server"))
    mine = f"http://127.0.0.1:{server.port}/mine"
    session.write_server_json(mine)
    locked = f"http://127.0.0.1:{server.port}/locked"
    env, path = system_settings(session, {"serverUrl": locked, "serverUrlLocked": True})
    env["TOVINA_SERVER_URL"] = mine  # the lock comes before the environment too
    p, wid = start_shell(session, args.shell, env)
    server.wait_requests("/locked", 1, 30, "the main window's request for the locked address")
    wait_heading(session, p.pid, MAIN_TITLE, "Locked server")
    choose_menu_item(session, p.pid, wid, MAIN_TITLE, "Server settings\u2026")
    sid = session.wait_window(SETTINGS_TITLE, 30)
    page = SettingsPage(session, p.pid, SETTINGS_TITLE)
    hint_shown(page, f"Set by your administrator in {path}; it cannot be changed here.")
    check_equal(page.field_text("Server URL"), locked, "the address shown")
    check(not has_state(page.entry("Server URL"), "EDITABLE"), "the field is read-only")
    check(not has_state(page.button("Connect"), "ENABLED"), "Connect is off")
    # Typing and Enter change nothing.
    session.click(page.entry("Server URL"), sid)
    settle(0.2)
    session.type_text(sid, "/other")
    session.key(sid, "Return")
    settle(1)
    check_equal(page.field_text("Server URL"), locked, "the address after typing")
    check_equal(session.read_server_json(), saved_form_json(mine), "server.json")
    check_equal(len(server.requests_for("/mine")), 0, "requests for the user's address")
    session.screenshot("locked")


@case("updates_switched_off_say_who_decided")
def updates_switched_off_say_who_decided(session, args):
    # The administrator's switch, then a bundle that carries the package marker.
    env, _ = system_settings(session, {"updates": False})
    packaged = os.path.join(session.tmp, "packaged")
    shutil.copytree(os.path.dirname(os.path.abspath(args.shell)), packaged, symlinks=True)
    with open(os.path.join(packaged, "packaged-by"), "w") as f:
        f.write("tovina-desktop.deb\n")
    for name, binary, extra, expected in (
            ("administrator", args.shell, env, OFF_BY_ADMINISTRATOR),
            ("package", os.path.join(packaged, "tovina-desktop"), {}, MANAGED_BY_PACKAGE)):
        p, wid = start_shell(session, binary, extra, name=name)
        page = SettingsPage(session, p.pid, MAIN_TITLE)
        hint_shown(page, "This is Tovina Desktop ")
        session.click(page.button(UPDATES_BUTTON), wid)
        page.wait_status(expected)
        session.screenshot(f"updates-off-{name}")
        session.key(wid, "ctrl+q")
        check_equal(p.wait_exit(20), 0, f"exit status of the {name} shell")


if __name__ == "__main__":
    main()
