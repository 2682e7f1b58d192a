"""What pages may use beyond themselves: the server's notifications reach the desktop's
notification service and a click on one reaches the page and raises its window; a location request asks in a bar,
the answer holds across a restart and the settings page forgets it."""

import json
import os
import subprocess
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import (MAIN_TITLE, SETTINGS_TITLE, Failure, SettingsPage, windows_titled, acc_extents, acc_find, acc_name,
                     acc_role, case, check, check_equal, choose_menu_item, focused_toplevel, main,
                     run_tool, settle, start_shell, toplevel_of, wait_enabled, wait_until,
                     window_geometry)

SERVICE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "permissions",
                       "notification_service.py")

NOTIFYING_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>Inbox</title></head>
<body><h1>Inbox</h1><script>
async function post(name, value) {
  await fetch("/result/" + name, { method: "POST", body: JSON.stringify(value) });
}
// The server's origin finds notifications granted from the start: no question, no gesture.
// It notifies once the server says so.
Promise.resolve(Notification.permission).then(async (permission) => {
  post("permission", { permission });
  await fetch("/go");
  const n = new Notification("Invoice 42 is due", { body: "click me" });
  n.onclick = () => post("clicked", { clicked: true });
});
</script></body></html>"""

LOCATING_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>Map</title></head>
<body><h1>Where am I</h1><script>
navigator.geolocation.getCurrentPosition(
    () => fetch("/result/location", { method: "POST", body: JSON.stringify({ ok: true }) }),
    (e) => fetch("/result/location", { method: "POST", body: JSON.stringify({ code: e.code }) }));
</script></body></html>"""

QUESTION = "wants to know your location."


def bar_question(session, pid):
    """The bar's question while the bar is on screen."""
    frame = session.frame(pid, MAIN_TITLE)
    return acc_find(frame, predicate=lambda a: acc_role(a) == "label" and QUESTION in acc_name(a)
                    and acc_extents(a).width > 0 and acc_extents(a).x >= 0)


@case("notification_reaches_the_desktop_and_its_click_the_page")
def notification_reaches_the_desktop_and_its_click_the_page(session, args):
    log = os.path.join(session.tmp, "notifications.jsonl")
    service = subprocess.Popen(["/usr/bin/python3", SERVICE, log], env=session.env,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    session._children.append(service)
    check_equal(service.stdout.readline().strip(), "ready", "the stand-in notification service")
    session.window_manager()
    server = session.server()
    server.page("/inbox", NOTIFYING_PAGE)
    go = threading.Event()

    def notify_when_told(h):
        go.wait(60)
        h.send_response(200)
        h.send_header("Content-Length", "0")
        h.end_headers()

    server.handle("/go", notify_when_told)
    p, wid = start_shell(session, args.shell, {"TOVINA_SERVER_URL": f"{server.base}/inbox"})
    check_equal(server.wait_result("permission", 30), {"permission": "granted"},
                "the server's notification permission")
    # Another window of the shell in front, so that the click has a window to raise.
    choose_menu_item(session, p.pid, wid, MAIN_TITLE, "Server settings\u2026")
    sid = session.wait_window(SETTINGS_TITLE, 20)
    wait_until(lambda: focused_toplevel() == toplevel_of(sid), 20, "the settings window in front")
    go.set()
    notes = wait_until(lambda: open(log).read().splitlines() if os.path.exists(log) else None, 20,
                       "a notification at the desktop's service")
    note = json.loads(notes[0])
    check_equal((note["summary"], note["body"]), ("Invoice 42 is due", "click me"),
                "the notification's title and body")
    check("default" in note["actions"], f"a default action to click: {note['actions']!r}")
    check_equal(server.wait_result("clicked", 20), {"clicked": True}, "the page told of the click")
    wait_until(lambda: focused_toplevel() == toplevel_of(wid), 20, "the main window raised by the click")


@case("location_asks_and_the_answer_holds_until_forgotten")
def location_asks_and_the_answer_holds_until_forgotten(session, args):
    server = session.server()
    server.page("/map", LOCATING_PAGE)
    env = {"TOVINA_SERVER_URL": f"{server.base}/map"}
    store = os.path.join(session.env["XDG_DATA_HOME"], "com.tovina.desktop", "permissions.json")
    p, wid = start_shell(session, args.shell, env)
    question = wait_until(lambda: bar_question(session, p.pid), 30, "the location question")
    check_equal(acc_name(question), f"127.0.0.1:{server.port} {QUESTION}", "the question")
    frame = session.frame(p.pid, MAIN_TITLE)
    session.screenshot("location-question")
    deny = wait_until(lambda: (lambda b: b if b is not None and acc_extents(b).width > 0 else None)(
        wait_enabled(frame, "push button", "Deny")), 10, "the Deny button on screen")
    session.click(deny, wid)
    check_equal(server.wait_result("location", 20), {"code": 1}, "the page's answer (denied)")
    wait_until(lambda: bar_question(session, p.pid) is None, 10, "the bar to go")
    with open(store) as f:
        check_equal(json.load(f)["origins"], {server.base: {"location": "deny"}}, "stored answer")

    # After a restart the page is denied at once, without a question.
    session.key(wid, "ctrl+q")
    check_equal(p.wait_exit(20), 0, "exit status after Quit")
    p, wid = start_shell(session, args.shell, env, name="shell1")
    check_equal(server.wait_result("location", 30, count=2), {"code": 1}, "denied after restart")
    settle(1)
    check_equal(bar_question(session, p.pid), None, "a question after the restart")

    # The settings page forgets the answer; the page is asked again.
    choose_menu_item(session, p.pid, wid, MAIN_TITLE, "Server settings\u2026")
    sid = session.wait_window(SETTINGS_TITLE, 20)
    page = SettingsPage(session, p.pid, SETTINGS_TITLE)
    page.button("Forget site permissions")
    # The section is below the fold of the settings window, whose address field has the
    # keyboard: the wheel scrolls there, as a user would.
    g = window_geometry(sid)
    session.focus(sid)
    run_tool("xdotool", "mousemove", "--sync", str(g.x + g.width // 2), str(g.y + g.height // 2))
    run_tool("xdotool", "click", "--repeat", "15", "--delay", "30", "5")
    settle(0.5)
    session.click(page.button("Forget site permissions"), sid)
    page.wait_status("Forgotten. Sites will ask again.")
    check_equal(os.path.exists(store), False, "the stored answers after Forget")
    session.key(wid, "ctrl+r")
    wait_until(lambda: bar_question(session, p.pid), 30, "the location question again")


PILING_OPENER = """<!doctype html><html><head><meta charset="utf-8"><title>Mail</title></head>
<body><h1>Mail</h1><button id="open">Open</button><script>
document.getElementById("open").addEventListener("click", () => window.open("/pile"));
</script></body></html>"""

PILING_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>Pile</title></head>
<body><h1>Pile</h1><script>
(async () => {
  await Notification.requestPermission();
  const pause = () => new Promise((r) => setTimeout(r, 0));
  for (let i = 0; i < 10; i++) {
    new Notification("Status " + i, { tag: "status", body: "s" + i });
    await pause();
  }
  for (let i = 0; i < 5; i++) {
    new Notification("Message " + i, { body: "m" + i });
    await pause();
  }
  await fetch("/result/shown", { method: "POST", body: "{}" });
})();
</script></body></html>"""


def open_notifications(log):
    """The ids the stand-in service shows now, from its log."""
    shown = set()
    if not os.path.exists(log):
        return shown
    for line in open(log).read().splitlines():
        entry = json.loads(line)
        if entry["method"] == "Notify":
            shown.add(entry["id"])
        elif entry["method"] == "CloseNotification":
            shown.discard(entry["id"])
    return shown


@case("notifications_go_with_their_page_and_a_tag_replaces")
def notifications_go_with_their_page_and_a_tag_replaces(session, args):
    log = os.path.join(session.tmp, "notifications.jsonl")
    service = subprocess.Popen(["/usr/bin/python3", SERVICE, log], env=session.env,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    session._children.append(service)
    check_equal(service.stdout.readline().strip(), "ready", "the stand-in notification service")
    server = session.server()
    server.page("/mail", PILING_OPENER)
    server.page("/pile", PILING_PAGE)
    p, wid = start_shell(session, args.shell, {"TOVINA_SERVER_URL": f"{server.base}/mail"})
    frame = session.frame(p.pid, MAIN_TITLE)
    doc = session.document(frame, 30, lambda d: acc_find(d, role="heading", name="Mail"))
    session.click(acc_find(doc, role="push button", name="Open"), wid)
    child = session.wait_window("Pile", 20)
    server.wait_result("shown", 30)
    # One for the tag, whatever came before under it, and the five without one.
    try:
        wait_until(lambda: len(open_notifications(log)) == 6, 20, "the notifications")
    except Failure:
        raise Failure("notifications at the desktop: " +
                      (open(log).read() if os.path.exists(log) else "none"))
    # The page goes with its window; so do its notifications.
    session.close_window(child)
    wait_until(lambda: not windows_titled("Pile"), 10, "the page's window to close")
    wait_until(lambda: not open_notifications(log), 20,
               f"the page's notifications to go with it: {open_notifications(log)!r}")

if __name__ == "__main__":
    main()
