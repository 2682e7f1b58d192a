"""A child window's page is found, reloaded and asked about as the main window's: the find bar
and the page keys, and the shell's own permission questions, whose answers hold in every window
for the same site."""

import json
import os
import re
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import (MAIN_TITLE, acc_extents, acc_find, acc_find_all, acc_name, acc_role,
                     acc_showing, busy_over_window, case, check, check_equal, main, settle, start_shell, wait_enabled,
                     wait_equal, wait_until)


def page(title, body):
    return (f"<!doctype html><html><head><meta charset=\"utf-8\"><title>{title}</title></head>"
            f"<body>{body}</body></html>")


def opener(buttons, more=""):
    """The main window's page: a button per (label, address) opening it in a new window."""
    out = "<h1>Opener</h1>"
    for label, url in buttons:
        out += f"<button onclick='window.open({json.dumps(url)})'>{label}</button>"
    return page("Opener", out + more)


def open_child(session, pid, wid, label, title):
    doc = session.document(session.frame(pid, MAIN_TITLE), 40,
                           lambda d: acc_find(d, role="push button", name=label))
    session.click(acc_find(doc, role="push button", name=label), wid)
    return session.wait_window(title, 20)


FRUIT = "An apple a day; apple pie; and one more APPLE."


@case("child_window_finds_and_reloads_as_the_main_window")
def child_window_finds_and_reloads_as_the_main_window(session, args):
    server = session.server()
    server.page("/app", opener([("Notes", "/notes")]))
    notes = page("Notes", f"<h1>Notes</h1><p>{FRUIT}</p>").encode()
    hold, release = threading.Event(), threading.Event()

    def serve_notes(h):
        if hold.is_set():  # the server takes its time over this one
            release.wait(30)
        h.send_response(200)
        h.send_header("Content-Type", "text/html; charset=utf-8")
        h.send_header("Content-Length", str(len(notes)))
        h.end_headers()
        h.wfile.write(notes)

    server.handle("/notes", serve_notes)
    p, wid = start_shell(session, args.shell, {"TOVINA_SERVER_URL": server.base + "/app"})
    cid = open_child(session, p.pid, wid, "Notes", "Notes")
    frame = session.frame(p.pid, "Notes")
    session.document(frame, 20, lambda d: acc_find(d, role="heading", name="Notes"))

    session.key(cid, "ctrl+f")
    field = wait_until(lambda: (lambda e: e if e is not None and acc_showing(e) else None)(
        acc_find(frame, predicate=lambda a: acc_name(a) == "Find in page"
                 and acc_role(a) in ("entry", "text"))), 20, "the child window's find field")
    session.type_text(cid, "apple")

    def position():
        labels = [acc_name(a) for a in acc_find_all(frame, role="status bar") if acc_showing(a)]
        return next((t for t in labels if re.fullmatch(r"\d+ of \d+|No matches", t)), None)

    wait_equal(position, "1 of 3", 20, "the position after typing")
    session.key(cid, "Return")
    wait_equal(position, "2 of 3", 10, "the position after Return")
    session.screenshot("child-find-bar")
    session.key(cid, "Escape")
    wait_until(lambda: not acc_showing(field), 10, "the find bar to close on Escape")

    # The window's own page is reloaded, by the keys the main window has for it; while the
    # server takes its time, the pointer over the page is busy.
    check(not busy_over_window(session, cid), "the busy pointer over the loaded page")
    hold.set()
    try:
        for keys in ("ctrl+r", "F5"):
            before = len(server.requests_for("/notes"))
            session.key(cid, keys)
            server.wait_requests("/notes", before + 1, 20, f"the child's page again after {keys}")
            if keys == "ctrl+r":
                wait_until(lambda: busy_over_window(session, cid, 1), 10,
                           "the busy pointer while the child's page reloads")
                hold.clear()
                release.set()
                wait_until(lambda: not busy_over_window(session, cid, 2), 10,
                           "the page's own pointer once it has reloaded")
    finally:
        release.set()
    settle(0.5)
    check_equal(len(server.requests_for("/app")), 1, "requests for the opener's page")


LOCATING = """<h1>%s</h1><script>
navigator.geolocation.getCurrentPosition(
    () => fetch("/result/%s", { method: "POST", body: JSON.stringify({ ok: true }) }),
    (e) => fetch("/result/%s", { method: "POST", body: JSON.stringify({ code: e.code }) }));
</script>"""

QUESTION = "wants to know your location."


def question_in(session, pid, title):
    """The question of a window's permission bar while it is on screen."""
    frame = session.frame(pid, title)
    return acc_find(frame, predicate=lambda a: acc_role(a) == "label" and QUESTION in acc_name(a)
                    and acc_extents(a).width > 0 and acc_extents(a).x >= 0)


def deny(session, pid, wid, title):
    question = wait_until(lambda: question_in(session, pid, title), 30,
                          f"the location question in {title!r}")
    button = wait_until(lambda: (lambda b: b if b is not None and acc_extents(b).width > 0
                                 else None)(wait_enabled(session.frame(pid, title), "push button",
                                                         "Deny")), 10, "the Deny button")
    text = acc_name(question)
    session.click(button, wid)
    return text


@case("child_window_asks_for_permissions_as_the_main_window")
def child_window_asks_for_permissions_as_the_main_window(session, args):
    server = session.server()
    other = session.server()  # a sign-in provider's, say: another site
    server.page("/app", opener([("Other map", other.base + "/map"), ("Own map", "/map")],
                               LOCATING % ("Here", "main", "main")))
    other.page("/map", page("Other map", LOCATING % ("Other map", "other", "other")))
    server.page("/map", page("Own map", LOCATING % ("Own map", "own", "own")))
    store = os.path.join(session.env["XDG_DATA_HOME"], "com.tovina.desktop", "permissions.json")
    p, wid = start_shell(session, args.shell, {"TOVINA_SERVER_URL": server.base + "/app"})

    # The main window's page asks for its site, and is told no.
    check_equal(deny(session, p.pid, wid, MAIN_TITLE), f"127.0.0.1:{server.port} {QUESTION}",
                "the main window's question")
    check_equal(server.wait_result("main", 20), {"code": 1}, "the main page's answer")

    # A child window of another site asks in its own window, naming that site.
    cid = open_child(session, p.pid, wid, "Other map", "Other map")
    session.screenshot("child-question")
    check_equal(deny(session, p.pid, cid, "Other map"), f"127.0.0.1:{other.port} {QUESTION}",
                "the child window's question")
    check_equal(other.wait_result("other", 20), {"code": 1}, "the other site's answer")
    with open(store) as f:
        check_equal(json.load(f)["origins"], {server.base: {"location": "deny"},
                                              other.base: {"location": "deny"}}, "stored answers")

    # A child window of the server's own site is answered as the main window was, unasked.
    open_child(session, p.pid, wid, "Own map", "Own map")
    check_equal(server.wait_result("own", 20), {"code": 1}, "the own child's answer")
    settle(1)
    check_equal(question_in(session, p.pid, "Own map"), None, "a question in the own child")


if __name__ == "__main__":
    main()
