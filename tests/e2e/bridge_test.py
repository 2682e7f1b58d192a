"""The page bridge as pages meet it: saving an address from the settings page, and what
pages of the Tovina server (remote) and of the development server (local) may call."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import (APP_COMMANDS, CONNECTED_TEXT, MAIN_TITLE,
                     SETTINGS_TITLE, SettingsPage, acc_find, acc_find_all, acc_text, case, check,
                     check_equal, choose_menu_item, main, not_allowed, probe_page,
                     saved_form_json, settle, start_shell, transient_for, wait_until,
                     windows_titled)

SERVED_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>Loopback server</title>
</head><body><h1>Loopback server page</h1></body></html>"""

def open_settings_window(session, p, wid):
    choose_menu_item(session, p.pid, wid, MAIN_TITLE, "Server settings\u2026")
    sid = session.wait_window(SETTINGS_TITLE, 30)
    return sid, SettingsPage(session, p.pid, SETTINGS_TITLE)


def type_into(session, page, window_id, label, text):
    """Replaces the field's text, as a user selecting all of it and typing."""
    session.click(page.entry(label), window_id)
    settle(0.2)
    session.key(window_id, "ctrl+a", "BackSpace")
    session.type_text(window_id, text)


def wait_served_page(session, pid):
    frame = session.frame(pid, MAIN_TITLE)
    wait_until(lambda: acc_find(frame, role="heading", name="Loopback server page"), 30,
               "the served page in the main window")


@case("enter_in_main_window_saves_and_navigates")
def enter_in_main_window_saves_and_navigates(session, args):
    server = session.server()
    server.page("/app", SERVED_PAGE)
    p, wid = start_shell(session, args.shell)
    page = SettingsPage(session, p.pid, MAIN_TITLE)
    # Capital scheme and a trailing "/": the saved form has neither.
    type_into(session, page, wid, "Server URL", f"HTTP://127.0.0.1:{server.port}/app/")
    session.key(wid, "Return")
    server.wait_requests("/app", 1, 30, "the main window's request for the saved address")
    check_equal(session.read_server_json(), saved_form_json(f"http://127.0.0.1:{server.port}/app"),
                "server.json")
    wait_served_page(session, p.pid)
    session.screenshot("main-window-after-enter")


@case("connect_in_settings_window_hides_and_reopens")
def connect_in_settings_window_hides_and_reopens(session, args):
    server = session.server()
    server.page("/app", SERVED_PAGE)
    p, wid = start_shell(session, args.shell)
    SettingsPage(session, p.pid, MAIN_TITLE)
    sid, page = open_settings_window(session, p, wid)
    saved = f"http://127.0.0.1:{server.port}/app"
    type_into(session, page, sid, "Server URL", f"HTTP://127.0.0.1:{server.port}/app//")
    session.click(page.button("Connect"), sid)
    server.wait_requests("/app", 1, 30, "the main window's request for the saved address")
    check_equal(session.read_server_json(), saved_form_json(saved), "server.json")
    wait_until(lambda: windows_titled(SETTINGS_TITLE) == [], 20,
               "the settings window to be hidden")
    wait_served_page(session, p.pid)
    session.screenshot("after-connect")
    choose_menu_item(session, p.pid, wid, MAIN_TITLE, "Server settings\u2026")
    check_equal(session.wait_window(SETTINGS_TITLE, 20), sid, "settings window shown again")
    settle(1)
    page = SettingsPage(session, p.pid, SETTINGS_TITLE)
    check_equal(page.field_text("Server URL"), saved, "address field shown again")
    check(CONNECTED_TEXT in page.statuses(),
          f"status shown again should be {CONNECTED_TEXT!r}, statuses: {page.statuses()!r}")
    check_equal(len(windows_titled(SETTINGS_TITLE)), 1, "settings windows")
    session.screenshot("settings-window-shown-again")


@case("refused_address_keeps_typed_text")
def refused_address_keeps_typed_text(session, args):
    p, wid = start_shell(session, args.shell)
    page = SettingsPage(session, p.pid, MAIN_TITLE)
    # Not an absolute URL: the field's own validation stops the form, nothing is called.
    type_into(session, page, wid, "Server URL", "tovina.example")
    session.key(wid, "Return")
    settle(2)
    check_equal(page.statuses()[0], "", "server status after a text the field refuses")
    check_equal(session.read_server_json(), None, "server.json")
    # A host and port without a scheme parse as the scheme "localhost": the shell refuses it.
    type_into(session, page, wid, "Server URL", "localhost:8080")
    session.key(wid, "Return")
    page.wait_status("Server URL must start with http:// or https:// (got localhost://)")
    check_equal(page.field_text("Server URL"), "localhost:8080", "address field after the refusal")
    check_equal(session.read_server_json(), None, "server.json")
    check_equal(windows_titled(MAIN_TITLE), [wid], "main window")
    session.screenshot("refused-address")


@case("remote_page_is_refused_everything")
def remote_page_is_refused_everything(session, args):
    server = session.server()
    canary = server.base + "/canary"
    calls = [
        ["get_server_url", {}],
        ["set_server_url", {"serverUrl": canary}],
        ["get_secure_value", {"key": "access_token"}],
        ["set_secure_value", {"key": "access_token", "value": "stolen"}],
        ["delete_secure_value", {"key": "access_token"}],
        ["print_main_window", {}],
        ["install_available_update", {}],
        ["forget_site_permissions", {}],
        ["get_shell_info", {}],
        ["get_update_status", {}],
        ["plugin:window|title", {}],
        ["plugin:updater|check", {}],
    ]
    check_equal(sorted(c for c, _ in calls[:10]), sorted(APP_COMMANDS), "application commands")
    server.page("/remote", probe_page(calls, "remote"))
    # Configured through the file this time: it must come out of the calls byte for byte.
    session.write_server_json(server.base + "/remote")
    before = session.read_server_json()
    p, wid = start_shell(session, args.shell)
    out = server.wait_result("remote", 120)
    check_equal(out.get("__interface"), "function",
                "type of window.tovina.core.invoke in the server's page")
    # The bridge is the only way in: WebKit offers window.webkit only while some script
    # message handler is registered, and a page could post to any of them.
    check_equal(out.get("__webkit"), "undefined", "type of window.webkit in the server's page")
    for cmd, _ in calls:
        check_equal(out.get(cmd), {"state": "rejected", "type": "string",
                                   "value": not_allowed(cmd)}, f"outcome of {cmd}")
    check_equal(session.read_server_json(), before, "server.json after the refused calls")
    check_equal(server.requests_for("/canary"), [], "requests for the address a page tried to save")
    check_equal(windows_titled("Print"), [], "print dialogs")
    check_equal(windows_titled(MAIN_TITLE), [wid], "main windows")


@case("release_build_treats_dev_server_as_remote")
def release_build_treats_dev_server_as_remote(session, args):
    # The development server's origin is local only to the development variant.
    server = session.dev_server()
    calls = [["get_server_url", {}], ["plugin:window|title", {}]]
    server.default_page = ("text/html; charset=utf-8", probe_page(calls, "dev").encode())
    p, wid = start_shell(session, args.shell, {"TOVINA_SERVER_URL": "http://localhost:3100/"})
    out = server.wait_result("dev", 60)
    check_equal(out.get("__interface"), "function", "type of window.tovina.core.invoke")
    for cmd, _ in calls:
        check_equal(out.get(cmd), {"state": "rejected", "type": "string",
                                   "value": not_allowed(cmd)}, f"outcome of {cmd}")


FRAMES_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>Frames</title></head>
<body><h1>Frames page</h1>
<iframe id="same" src="/inner" width="300" height="100"></iframe>
<iframe id="local" src="tovina://localhost/index.html" width="640" height="820"></iframe>
<script>
window.addEventListener("load", () => {
  const w = document.getElementById("same").contentWindow;
  fetch("/result/frames", { method: "POST", body: JSON.stringify({
    top: typeof (window.tovina && window.tovina.core && window.tovina.core.invoke),
    same: typeof w.tovina }) });
});
</script></body></html>"""

INNER_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>Inner</title></head>
<body><p>inner</p><script>
fetch("/result/inner", { method: "POST", body: JSON.stringify({ self: typeof window.tovina }) });
</script></body></html>"""


@case("iframes_get_no_interface")
def iframes_get_no_interface(session, args):
    server = session.server()
    server.page("/frames", FRAMES_PAGE)
    server.page("/inner", INNER_PAGE)
    p, wid = start_shell(session, args.shell, {"TOVINA_SERVER_URL": server.base + "/frames"})
    check_equal(server.wait_result("frames", 60), {"top": "function", "same": "undefined"},
                "interface types seen from the top page")
    check_equal(server.wait_result("inner", 30), {"self": "undefined"},
                "interface type seen inside the same-origin iframe")
    # A remote page's frame never loads a page of the private scheme: the iframe aimed at the
    # settings page stays empty, so no click on the server's page can land on its buttons.
    frame = session.frame(p.pid, MAIN_TITLE)
    wait_until(lambda: acc_find(frame, role="heading", name="Frames page"), 30, "the frames page")
    settle(3)
    session.screenshot("frames-page")
    check_equal([acc_text(d)[:40] for d in acc_find_all(frame, role="document web")
                 if acc_find(d, role="heading", name="Tovina Desktop") is not None], [],
                "documents showing the settings page")
    check_equal(acc_find(frame, role="entry", name="Server URL"), None,
                "the settings page's address field in the main window")


RACE_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>Race</title></head>
<body><h1>Race page</h1><script>
const core = window.tovina.core;
const CANARY = location.origin + "/canary";
function post(name, v) { navigator.sendBeacon("/result/" + name, JSON.stringify(v)); }
function record(cmd, n) {
  return [(v) => post("race", { cmd, n, state: "resolved", value: v }),
          (e) => post("race", { cmd, n, state: "rejected", value: String(e) })];
}
(async () => {
  let warm;
  try { warm = "resolved: " + (await core.invoke("get_server_url", {})); }
  catch (e) { warm = String(e); }
  post("warmup", warm);
  let n = 0;
  location.href = "tovina://localhost/index.html";
  function burst() {
    for (let k = 0; k < 10; k++, n++) {
      core.invoke("set_server_url", { serverUrl: CANARY }).then(...record("set_server_url", n));
      core.invoke("get_server_url", {}).then(...record("get_server_url", n));
      core.invoke("plugin:window|title", {}).then(...record("plugin:window|title", n));
    }
    post("fired", n);
    if (n < 3000) setTimeout(burst, 0);
  }
  burst();
})();
</script></body></html>"""


@case("calls_during_navigation_to_local_page_are_refused")
def calls_during_navigation_to_local_page_are_refused(session, args):
    server = session.server()
    server.page("/race", RACE_PAGE)
    p, wid = start_shell(session, args.shell, {"TOVINA_SERVER_URL": server.base + "/race"})
    check_equal(server.wait_result("warmup", 60), not_allowed("get_server_url"),
                "a call before the navigation")
    server.wait_result("fired", 30)
    # Let the navigation finish and every late answer arrive.
    frame = session.frame(p.pid, MAIN_TITLE)
    navigated = True
    try:
        wait_until(lambda: acc_find(frame, role="heading", name="Tovina Desktop"), 20,
                   "the settings page after the navigation")
    except Exception:
        navigated = False
    settle(3)
    outcomes = list(server.results.get("race", []))
    fired = max(server.results.get("fired", [0]))
    print(f"navigation reached the settings page: {navigated}; calls fired: {3 * fired}; "
          f"outcomes posted: {len(outcomes)}")
    for o in outcomes:
        check_equal((o.get("state"), o.get("value")), ("rejected", not_allowed(o.get("cmd"))),
                    f"outcome of call {o.get('n')} of {o.get('cmd')} during the navigation")
    check_equal(server.requests_for("/canary"), [], "requests for the address a page tried to save")
    check_equal(session.read_server_json(), None, "server.json")


LOCAL_PAGE_CALLS = [
    ["plugin:window|title", {}],
    ["plugin:window|set_title", {"value": "Hijacked", "title": "Hijacked"}],
    ["get_server_url", {}],
]


@case("local_page_gets_window_queries_only")
def local_page_gets_window_queries_only(session, args):
    server = session.dev_server()
    server.default_page = ("text/html; charset=utf-8",
                           probe_page(LOCAL_PAGE_CALLS, "local", "Local probe").encode())
    p, wid = start_shell(session, args.dev)
    out = server.wait_result("local", 60)
    check_equal(out.get("__interface"), "function", "type of window.tovina.core.invoke")
    check_equal(out.get("plugin:window|title"), {"state": "resolved", "value": MAIN_TITLE},
                "outcome of plugin:window|title")
    check_equal(out.get("plugin:window|set_title"),
                {"state": "rejected", "type": "string",
                 "value": not_allowed("plugin:window|set_title")},
                "outcome of plugin:window|set_title")
    check_equal(out.get("get_server_url"), {"state": "resolved", "value": None},
                "outcome of get_server_url with nothing configured")
    check_equal(windows_titled(MAIN_TITLE), [wid], "main window keeps its title")


@case("print_from_settings_window_prints_main", quiet=False)
def print_from_settings_window_prints_main(session, args):
    server = session.server()
    server.page("/app", SERVED_PAGE)
    p, wid = start_shell(session, args.shell, {"TOVINA_SERVER_URL": server.base + "/app"})
    wait_served_page(session, p.pid)
    sid, page = open_settings_window(session, p, wid)
    check_equal(len(server.requests_for("/app")), 1,
                "requests for the main window's page after opening the settings window")
    check_equal(windows_titled("Print"), [], "print dialogs before printing")
    session.click(page.button("Print main window"), sid)
    dialog = session.wait_window("Print", 20)
    session.screenshot("print-dialog-from-button")
    check_equal(transient_for(dialog), wid, "window of the print dialog opened by the button")
    page.wait_status("Sent the main window to the print dialog.")
    session.key(dialog, "Escape")
    wait_until(lambda: windows_titled("Print") == [], 20, "the print dialog to close")
    # The accelerator, pressed while the settings window has the focus.
    session.key(sid, "ctrl+p")
    dialog = session.wait_window("Print", 20)
    session.screenshot("print-dialog-from-accelerator")
    check_equal(transient_for(dialog), wid, "window of the print dialog opened by Ctrl+P")


@case("reload_from_settings_window_reloads_main")
def reload_from_settings_window_reloads_main(session, args):
    server = session.server()
    server.page("/app", SERVED_PAGE)
    p, wid = start_shell(session, args.shell, {"TOVINA_SERVER_URL": server.base + "/app"})
    wait_served_page(session, p.pid)
    sid, page = open_settings_window(session, p, wid)
    # Typed, not saved: a reload of the settings page would lose it.
    type_into(session, page, sid, "Server URL", "http://127.0.0.1:9/typed")
    session.key(sid, "ctrl+r")
    server.wait_requests("/app", 2, 20, "the main window's second request after Ctrl+R")
    settle(1)
    check_equal(SettingsPage(session, p.pid, SETTINGS_TITLE).field_text("Server URL"),
                "http://127.0.0.1:9/typed", "address field of the settings window")


@case("connect_after_main_window_closed_reports_it")
def connect_after_main_window_closed_reports_it(session, args):
    server = session.server()
    p, wid = start_shell(session, args.shell)
    SettingsPage(session, p.pid, MAIN_TITLE)
    sid, page = open_settings_window(session, p, wid)
    # The close button's path: the window manager's WM_DELETE_WINDOW request.
    session.close_window(wid)
    wait_until(lambda: windows_titled(MAIN_TITLE) == [], 20, "the main window to close")
    check(p.running(), "the shell ended when the main window closed")
    # Print and Reload of the menu now do nothing, and show nothing.
    choose_menu_item(session, p.pid, sid, SETTINGS_TITLE, "Print main window")
    choose_menu_item(session, p.pid, sid, SETTINGS_TITLE, "Reload")
    settle(2)
    check_equal(windows_titled("Print"), [], "print dialogs with the main window closed")
    check_equal(windows_titled(MAIN_TITLE), [], "main windows after Reload")
    saved = f"http://127.0.0.1:{server.port}/after-close"
    type_into(session, page, sid, "Server URL", saved)
    session.click(page.button("Connect"), sid)
    page.wait_status("Main window is not available")
    check_equal(page.field_text("Server URL"), saved, "address field after the refusal")
    check_equal(session.read_server_json(), saved_form_json(saved), "server.json")
    check_equal(windows_titled(SETTINGS_TITLE), [sid], "the settings window stays shown")
    check_equal(server.requests, [], "requests to the server")
    session.screenshot("main-window-not-available")


if __name__ == "__main__":
    main()
