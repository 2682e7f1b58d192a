"""The session of the real shell: cookies across a restart, Quit and close asking a page with
unsaved changes (in a window of its own or one it opened), one shell per user."""

import os
import signal
import stat
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import (MAIN_TITLE, SETTINGS_TITLE, SettingsPage, acc_find, acc_find_all,
                     acc_name, acc_role, acc_text, case, check, check_equal, choose_menu_item,
                     focused_toplevel, main, settle, start_shell, transient_for, wait_equal,
                     wait_until, windows_titled)

APP_ID = "com.tovina.desktop"
THIRTY_DAYS = 30 * 24 * 3600

LOGIN_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>Login</title></head>
<body><h1>Logged in</h1></body></html>"""

# A page that records its unsaved state like an editor does: typing makes it dirty, and its
# beforeunload handler then asks, and tells the test server that it asked.
EDITOR_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>Editor</title></head>
<body><h1>Order draft</h1><input id="note" aria-label="Note">
<script>
let dirty = false;
document.getElementById("note").addEventListener("input", () => { dirty = true; });
window.addEventListener("beforeunload", (e) => {
  if (!dirty) return;
  navigator.sendBeacon("/result/asked", JSON.stringify({ at: Date.now() }));
  e.preventDefault();
  e.returnValue = "The order draft is not saved.";
});
</script></body></html>"""

# A page whose beforeunload never returns: its web process stops responding.
HUNG_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>Hung</title></head>
<body><h1>Hung page</h1><input id="note" aria-label="Note">
<script>
document.getElementById("note").addEventListener("input", () => {
  window.onbeforeunload = () => { for (;;) {} };
});
</script></body></html>"""


def private_modes(root):
    """Entries below root (root included) whose mode lets anyone but the owner in."""
    wide = []
    for folder, dirs, files in os.walk(root):
        for path in [folder] + [os.path.join(folder, f) for f in files]:
            st = os.lstat(path)
            if stat.S_ISLNK(st.st_mode):
                continue
            limit = 0o700 if stat.S_ISDIR(st.st_mode) else 0o600
            if stat.S_IMODE(st.st_mode) & ~limit:
                wide.append(f"{oct(stat.S_IMODE(st.st_mode))} {os.path.relpath(path, root)}")
    return wide


def cookie_header(server, path, count):
    return server.wait_requests(path, count, 40)[count - 1].headers.get("Cookie", "")


@case("login_cookie_survives_restart")
def login_cookie_survives_restart(session, args):
    server = session.server()
    server.page("/login", LOGIN_PAGE, headers={
        "Set-Cookie": f"login=t0k3n; Max-Age={THIRTY_DAYS}; Path=/; HttpOnly; SameSite=Lax"})
    server.page("/app", LOGIN_PAGE)
    env = {"TOVINA_SERVER_URL": server.base + "/login"}
    p, wid = start_shell(session, args.shell, env, "first")
    frame = session.frame(p.pid, MAIN_TITLE)
    wait_until(lambda: acc_find(frame, role="heading", name="Logged in"), 30, "the login page")
    session.key(wid, "ctrl+q")
    check_equal(p.wait_exit(20), 0, "exit status of the first run")

    data = os.path.join(session.env["XDG_DATA_HOME"], APP_ID)
    cache = os.path.join(session.env["XDG_CACHE_HOME"], APP_ID)
    cookies = os.path.join(data, "cookies.sqlite")
    check(os.path.isfile(cookies), f"no cookie store at {cookies}")
    check_equal(stat.S_IMODE(os.stat(data).st_mode), 0o700, "mode of the data folder")
    check_equal(stat.S_IMODE(os.stat(cookies).st_mode), 0o600, "mode of the cookie store")
    for root in (data, cache):
        check_equal(private_modes(root), [], f"entries open to others below {root}")
    config = os.path.join(session.config_home, APP_ID)
    check_equal(sorted(os.listdir(config)) if os.path.isdir(config) else [], [],
                "what the shell put in its configuration folder")

    p, wid = start_shell(session, args.shell, {"TOVINA_SERVER_URL": server.base + "/app"},
                         "second")
    check_equal(cookie_header(server, "/app", 1), "login=t0k3n",
                "cookies sent by the restarted shell")
    session.key(wid, "ctrl+q")
    check_equal(p.wait_exit(20), 0, "exit status of the second run")
    for root in (data, cache):
        check_equal(private_modes(root), [], f"entries open to others below {root}")


def open_editor(session, args, page=EDITOR_PAGE):
    """The shell on a server page with unsaved changes typed in; returns (process, window)."""
    server = session.server()
    server.page("/draft", page)
    p, wid = start_shell(session, args.shell, {"TOVINA_SERVER_URL": server.base + "/draft"})
    note = type_a_note(session, p.pid, MAIN_TITLE, wid,
                       "Order draft" if page is EDITOR_PAGE else "Hung page")
    return server, p, wid, note


def type_a_note(session, pid, title, window_id, heading):
    """Types unsaved work into the note field of the page in the window; returns the field."""
    doc = session.document(session.frame(pid, title), 30,
                           predicate=lambda d: acc_find(d, role="heading", name=heading))
    note = wait_until(lambda: acc_find(doc, predicate=lambda a: acc_name(a) == "Note" and
                                       acc_role(a) in ("entry", "text")), 20, "the note field")
    session.click(note, window_id)
    session.type_text(window_id, "12 crates")
    wait_equal(lambda: acc_text(note), "12 crates", 10, "the typed note")
    return note


QUESTION_TITLE = "Leave page?"

# How the user leaves (the Quit key, the window manager's close) and how the user answers
# "stay": a click on "Stay on Page", or Enter, whose default is to stay.
LEAVE_WAYS = {
    "ctrl_q": (lambda session, wid: session.key(wid, "ctrl+q"), "click"),
    "window_close": (lambda session, wid: session.close_window(wid), "enter"),
}


def question(session, pid):
    """The shell's question over the window, once shown: (window id, accessible)."""
    qid = session.wait_window(QUESTION_TITLE, 20)
    q = wait_until(lambda: acc_find(session.app(pid), predicate=lambda a: acc_role(a) in (
        "alert", "dialog") and acc_find(a, role="push button", name="Stay on Page")), 20,
        "the question in the accessibility tree")
    return qid, q


def answer(session, pid, text):
    qid, q = question(session, pid)
    button = wait_until(lambda: acc_find(q, role="push button", name=text), 20,
                        f"the button {text!r}")
    session.click(button, qid)


def asks_before_leaving(way):
    leave, stay_how = LEAVE_WAYS[way]

    def run(session, args):
        server, p, wid, note = open_editor(session, args)
        leave(session, wid)
        server.wait_result("asked", 20)
        qid, q = question(session, p.pid)
        check_equal(transient_for(qid), wid, "the window the question belongs to")
        texts = [acc_name(a) for a in acc_find_all(q, predicate=lambda a: acc_name(a))]
        check(not any("order draft" in t for t in texts),
              f"the question shows the page's own text: {texts!r}")
        check(p.running(), "the shell ended before the user answered")
        session.screenshot("question")
        if stay_how == "click":
            answer(session, p.pid, "Stay on Page")
        else:
            session.key(qid, "Return")
        wait_until(lambda: not windows_titled(QUESTION_TITLE), 10, "the question to go")
        settle(2)
        check(p.running(), "the shell ended although the user chose to stay")
        check_equal(windows_titled(MAIN_TITLE), [wid], "main windows after staying")
        check_equal(acc_text(note), "12 crates", "the unsaved note after staying")
        session.screenshot("stayed")
        # Asked again, and this time the user leaves.
        leave(session, wid)
        server.wait_result("asked", 20, count=2)
        answer(session, p.pid, "Leave Page")
        check_equal(p.wait_exit(20), 0, "exit status after leaving the page")

    return run


for _way in LEAVE_WAYS:
    case(f"{_way}_asks_a_page_with_unsaved_changes")(asks_before_leaving(_way))


OPENER_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>Orders</title></head>
<body><h1>Orders</h1><a href="/draft" target="_blank">New order</a></body></html>"""


@case("quit_asks_a_child_window_with_unsaved_changes")
def quit_asks_a_child_window_with_unsaved_changes(session, args):
    server = session.server()
    server.page("/orders", OPENER_PAGE)
    server.page("/draft", EDITOR_PAGE)
    p, wid = start_shell(session, args.shell, {"TOVINA_SERVER_URL": server.base + "/orders"})
    doc = session.document(session.frame(p.pid, MAIN_TITLE), 30,
                           predicate=lambda d: acc_find(d, role="heading", name="Orders"))
    session.click(acc_find(doc, role="link", name="New order"), wid)
    cid = session.wait_window("Editor", 30)
    note = type_a_note(session, p.pid, "Editor", cid, "Order draft")

    session.key(wid, "ctrl+q")
    server.wait_result("asked", 20)
    qid, _ = question(session, p.pid)
    check_equal(transient_for(qid), cid, "the window the question belongs to")
    answer(session, p.pid, "Stay on Page")
    wait_until(lambda: not windows_titled(QUESTION_TITLE), 10, "the question to go")
    settle(2)
    check(p.running(), "the shell ended although the user chose to stay")
    check_equal(windows_titled("Editor"), [cid], "child windows after staying")
    check_equal(acc_text(note), "12 crates", "the unsaved note after staying")

    session.key(wid, "ctrl+q")
    server.wait_result("asked", 20, count=2)
    answer(session, p.pid, "Leave Page")
    check_equal(p.wait_exit(20), 0, "exit status after leaving the child's page")


@case("hung_page_does_not_keep_the_shell_open")
def hung_page_does_not_keep_the_shell_open(session, args):
    server, p, wid, note = open_editor(session, args, HUNG_PAGE)
    started = time.monotonic()
    session.key(wid, "ctrl+q")
    check_equal(p.wait_exit(30), 0, "exit status after Quit on a hung page")
    print(f"hung page passed over after {time.monotonic() - started:.1f}s")


@case("second_launch_raises_the_first_and_ends")
def second_launch_raises_the_first_and_ends(session, args):
    p, wid = start_shell(session, args.shell, name="first")
    SettingsPage(session, p.pid, MAIN_TITLE)
    choose_menu_item(session, p.pid, wid, MAIN_TITLE, "Server settings\u2026")
    sid = session.wait_window(SETTINGS_TITLE, 30)
    SettingsPage(session, p.pid, SETTINGS_TITLE)
    session.focus(sid)
    check_equal(focused_toplevel(), sid, "window with the focus before the second launch")
    second = session.start(args.shell, name="second")
    check_equal(second.wait_exit(30), 0, "exit status of the second launch")
    wait_equal(focused_toplevel, wid, 10, "window with the focus after the second launch")
    check_equal(windows_titled(MAIN_TITLE), [wid], "main windows")
    check(p.running(), "the first shell ended")
    session.screenshot("raised")


@case("killed_shell_leaves_no_claim_behind")
def killed_shell_leaves_no_claim_behind(session, args):
    p, wid = start_shell(session, args.shell, name="killed")
    SettingsPage(session, p.pid, MAIN_TITLE)
    os.kill(p.pid, signal.SIGKILL)
    check_equal(p.wait_exit(20), -signal.SIGKILL, "status of the killed shell")
    wait_until(lambda: not windows_titled(MAIN_TITLE), 20, "the killed shell's window to go")
    p2, wid2 = start_shell(session, args.shell, name="after")
    SettingsPage(session, p2.pid, MAIN_TITLE)
    check(p2.running(), "the shell started after a killed one ended by itself")


if __name__ == "__main__":
    main()
