"""Start-up, the two windows and the File menu of the real shell."""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import (Failure, MAIN_TITLE, SCREEN_HEIGHT, SCREEN_WIDTH, SETTINGS_TITLE, SettingsPage,
                     acc_children, acc_find, acc_find_all, acc_name, acc_role, case, check,
                     check_equal, check_silent, choose_menu_item, focused_toplevel, main,
                     menu_entries, menu_of, minimum_size, run_tool, settle, start_shell,
                     transient_for, wait_equal, wait_until, window_geometry, windows_titled)

SERVED_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>Loopback server</title>
</head><body><h1>Loopback server page</h1></body></html>"""


def served_page(session, path="/start"):
    server = session.server()
    server.page(path, SERVED_PAGE)
    return server


def check_size(window_id, width, height, what):
    g = window_geometry(window_id)
    check((g.width, g.height) == (width, height),
          f"{what}: inner size {g.width}x{g.height}, expected {width}x{height}")
    return g


@case("start_without_address")
def start_without_address(session, args):
    p, wid = start_shell(session, args.shell)
    g = check_size(wid, 1400, 900, "main window")
    ex, ey = (SCREEN_WIDTH - 1400) // 2, (SCREEN_HEIGHT - 900) // 2
    check(abs(g.x - ex) <= 1 and abs(g.y - ey) <= 1,
          f"main window at {g.x},{g.y}, expected centred at {ex},{ey} on "
          f"{SCREEN_WIDTH}x{SCREEN_HEIGHT}")
    check_equal(minimum_size(wid), (900, 600), "minimum size of the main window")
    page = SettingsPage(session, p.pid, MAIN_TITLE)
    check_equal(page.field_text("Server URL"), "", "address field with nothing configured")
    # Typing goes straight into the address field, with no click first.
    session.type_text(wid, "erp.example")
    wait_equal(lambda: page.field_text("Server URL"), "erp.example", 10,
               "the address field after typing at first start")
    session.screenshot("settings-page-in-main-window")
    check(p.running(), "the shell ended by itself")


@case("menu_has_the_four_items")
def menu_has_the_four_items(session, args):
    p, wid = start_shell(session, args.shell)
    SettingsPage(session, p.pid, MAIN_TITLE)
    frame = session.frame(p.pid, MAIN_TITLE)
    bars = acc_find_all(frame, role="menu bar")
    check_equal(len(bars), 1, "menu bars in the main window")
    check_equal([(acc_role(c), acc_name(c)) for c in acc_children(bars[0])],
                [("menu", "File")], "entries of the menu bar")
    menu = menu_of(session, p.pid, MAIN_TITLE)
    check_equal(menu_entries(menu),
                [("menu item", "Print main window"), ("menu item", "Server settings\u2026"),
                 ("menu item", "Reload"), ("menu item", "Quit Tovina")], "items of File")
    accels = {}
    for item in acc_children(menu):
        try:
            binding = item.get_action_iface().get_key_binding(0) or ""
        except Exception:
            binding = ""
        # "mnemonic;path;accelerator"; GTK names Control "<Primary>" on Linux.
        accels[acc_name(item)] = binding.split(";")[-1].replace("<Primary>", "<Control>")
    check_equal(accels, {"Print main window": "<Control>p", "Server settings\u2026": "",
                         "Reload": "<Control>r", "Quit Tovina": "<Control>q"},
                "accelerators of the File items")


@case("start_with_env_address_loads_server")
def start_with_env_address_loads_server(session, args):
    server = served_page(session)
    p, wid = start_shell(session, args.shell,
                         {"TOVINA_SERVER_URL": "  " + server.base + "/start \t"})
    server.wait_requests("/start", 1, 40, "the main window's request")
    frame = session.frame(p.pid, MAIN_TITLE)
    wait_until(lambda: acc_find(frame, role="heading", name="Loopback server page"), 30,
               "the served page in the main window")
    session.screenshot("server-page-in-main-window")


@case("start_with_saved_address_loads_server")
def start_with_saved_address_loads_server(session, args):
    server = served_page(session, "/saved")
    session.write_server_json(server.base + "/saved")
    p, wid = start_shell(session, args.shell)
    server.wait_requests("/saved", 1, 40, "the main window's request")
    check_equal(session.read_server_json(), b'{\n  "serverUrl": "' +
                (server.base + "/saved").encode() + b'"\n}', "server.json after start")


@case("start_with_unparsable_address_stays_silent")
def start_with_unparsable_address_stays_silent(session, args):
    # Port out of range: not a URL. Loopback anyway, should a fault load it.
    p, wid = start_shell(session, args.shell, {"TOVINA_SERVER_URL": "http://127.0.0.1:99999/"})
    page = SettingsPage(session, p.pid, MAIN_TITLE)
    settle(3)
    page.refresh()
    check(acc_find(page.doc, role="heading", name="Tovina Desktop") is not None,
          "the settings page left the main window")
    # The page shows what get_server_url gives: the environment's text, unchecked.
    check_equal(page.field_text("Server URL"), "http://127.0.0.1:99999/",
                "address field with an unparsable address configured")
    session.key(wid, "ctrl+q")
    check_equal(p.wait_exit(20), 0, "exit status after Quit")
    check_silent(session)


@case("reload_accelerator_requests_again")
def reload_accelerator_requests_again(session, args):
    server = served_page(session)
    p, wid = start_shell(session, args.shell, {"TOVINA_SERVER_URL": server.base + "/start"})
    server.wait_requests("/start", 1, 40)
    settle(1)
    session.key(wid, "ctrl+r")
    server.wait_requests("/start", 2, 20, "a second request after Ctrl+R")


@case("reload_accelerator_rereads_settings_page")
def reload_accelerator_rereads_settings_page(session, args):
    p, wid = start_shell(session, args.shell)
    page = SettingsPage(session, p.pid, MAIN_TITLE)
    check_equal(page.field_text("Server URL"), "", "address field at start")
    # Saved behind the shell's back: only a fresh read of the file can show it.
    session.write_server_json("http://127.0.0.1:9/behind")
    session.key(wid, "ctrl+r")
    wait_equal(lambda: SettingsPage(session, p.pid, MAIN_TITLE).field_text("Server URL"),
               "http://127.0.0.1:9/behind", 20, "address field after Ctrl+R")


@case("print_accelerator_opens_print_dialog", quiet=False)
def print_accelerator_opens_print_dialog(session, args):
    p, wid = start_shell(session, args.shell)
    SettingsPage(session, p.pid, MAIN_TITLE)
    check_equal(windows_titled("Print"), [], "print dialogs before Ctrl+P")
    session.key(wid, "ctrl+p")
    dialog = session.wait_window("Print", 20)
    session.screenshot("print-dialog")
    check_equal(transient_for(dialog), wid, "the window the print dialog belongs to")


@case("server_settings_opens_one_window")
def server_settings_opens_one_window(session, args):
    p, wid = start_shell(session, args.shell)
    SettingsPage(session, p.pid, MAIN_TITLE)
    check_equal(windows_titled(SETTINGS_TITLE), [], "settings windows at start")
    choose_menu_item(session, p.pid, wid, MAIN_TITLE, "Server settings\u2026")
    sid = session.wait_window(SETTINGS_TITLE, 30)
    check_size(sid, 520, 640, "settings window")
    check_equal(minimum_size(sid), (420, 520), "minimum size of the settings window")
    SettingsPage(session, p.pid, SETTINGS_TITLE)
    session.screenshot("settings-window")
    choose_menu_item(session, p.pid, wid, MAIN_TITLE, "Server settings\u2026")
    settle(2)
    check_equal(windows_titled(SETTINGS_TITLE), [sid], "settings windows after choosing twice")
    frames = [f for f in acc_children(session.app(p.pid)) if acc_name(f) == SETTINGS_TITLE]
    check_equal(len(frames), 1, "settings frames in the accessibility tree")
    check_equal(focused_toplevel(), sid, "window with the focus after the second choice")
    check_equal(windows_titled(MAIN_TITLE), [wid], "main windows")


@case("closed_settings_window_is_created_afresh")
def closed_settings_window_is_created_afresh(session, args):
    p, wid = start_shell(session, args.shell)
    SettingsPage(session, p.pid, MAIN_TITLE)
    choose_menu_item(session, p.pid, wid, MAIN_TITLE, "Server settings\u2026")
    sid = session.wait_window(SETTINGS_TITLE, 30)
    check_equal(SettingsPage(session, p.pid, SETTINGS_TITLE).field_text("Server URL"), "",
                "address field of the first settings window")
    session.close_window(sid)
    wait_until(lambda: not windows_titled(SETTINGS_TITLE), 20, "the settings window to close")
    check(p.running(), "the shell ended when the settings window closed")
    session.write_server_json("http://127.0.0.1:9/fresh")
    choose_menu_item(session, p.pid, wid, MAIN_TITLE, "Server settings\u2026")
    sid2 = session.wait_window(SETTINGS_TITLE, 30)
    check(sid2 != sid, "the closed settings window came back instead of a new one")
    wait_equal(lambda: SettingsPage(session, p.pid, SETTINGS_TITLE).field_text("Server URL"),
               "http://127.0.0.1:9/fresh", 20, "address field of the new settings window")
    check_equal(len(windows_titled(SETTINGS_TITLE)), 1, "settings windows")


@case("quit_accelerator_exits_zero")
def quit_accelerator_exits_zero(session, args):
    p, wid = start_shell(session, args.shell)
    SettingsPage(session, p.pid, MAIN_TITLE)
    session.key(wid, "ctrl+q")
    check_equal(p.wait_exit(20), 0, "exit status after Ctrl+Q")


@case("quit_from_settings_window_exits_zero")
def quit_from_settings_window_exits_zero(session, args):
    p, wid = start_shell(session, args.shell)
    SettingsPage(session, p.pid, MAIN_TITLE)
    choose_menu_item(session, p.pid, wid, MAIN_TITLE, "Server settings\u2026")
    sid = session.wait_window(SETTINGS_TITLE, 30)
    SettingsPage(session, p.pid, SETTINGS_TITLE)
    session.focus(sid)
    check_equal(focused_toplevel(), sid, "window with the focus")
    session.key(sid, "ctrl+q")
    check_equal(p.wait_exit(20), 0, "exit status after Ctrl+Q in the settings window")


@case("failing_context_exits_101", quiet=False)
def failing_context_exits_101(session, args):
    p = session.start(args.failing_context)
    status = p.wait_exit(30)
    check_equal(status, 101, "exit status")
    err = p.stderr()
    lines = err.splitlines()
    check(len(lines) == 1 and err.endswith("\n") and lines[0].strip(),
          f"standard error must be exactly one line, got {err!r}")
    check("panick" in lines[0], f"the line must say the context panicked: {lines[0]!r}")
    check_equal(p.stdout(), "", "standard output")


# The launcher entry the install puts on the desktop.
LAUNCHER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shell", "icons",
                        "tovina-desktop.desktop")


def launcher_value(key):
    with open(LAUNCHER, encoding="utf-8") as f:
        for line in f:
            if line.startswith(key + "="):
                return line[len(key) + 1:].strip()
    raise Failure(f"{LAUNCHER} has no {key}")


@case("window_class_matches_the_launcher")
def window_class_matches_the_launcher(session, args):
    # Started through a link of another name, as a user's own link would: desktops must still
    # put the window under the launcher's icon.
    link = os.path.join(session.tmp, "tovina")
    os.symlink(os.path.abspath(args.shell), link)
    p, wid = start_shell(session, link)
    out = run_tool("xprop", "-id", str(wid), "WM_CLASS")
    m = re.fullmatch(r'WM_CLASS\(STRING\) = "([^"]*)", "([^"]*)"\n', out)
    check(m, f"no WM_CLASS on the main window: {out!r}")
    expected = launcher_value("StartupWMClass")
    check_equal(m.groups(), (expected, expected), "WM_CLASS name and class of the main window")


if __name__ == "__main__":
    main()
