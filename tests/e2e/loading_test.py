"""What the window shows while a page loads, and how a load is stopped."""

import os
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import (MAIN_TITLE, acc_find, acc_showing, busy_over_window, case, check, main,
                     settle, start_shell, wait_until)

START_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>Start</title></head>
<body><h1>Start page</h1><p><a href="/report">Yearly report</a></p></body></html>"""


def loading_line(frame):
    return acc_find(frame, role="progress bar", name="Loading the page")


@case("slow_load_shows_progress_and_escape_stops_it")
def slow_load_shows_progress_and_escape_stops_it(session, args):
    server = session.server()
    server.page("/start", START_PAGE)
    release = threading.Event()

    def slow_report(h):
        # A report the server takes its time over: headers only once the test lets go.
        release.wait(30)
        h.send_response(200)
        h.send_header("Content-Type", "text/html")
        h.send_header("Content-Length", "0")
        h.end_headers()

    server.handle("/report", slow_report)
    try:
        p, wid = start_shell(session, args.shell, {"TOVINA_SERVER_URL": server.base + "/start"})
        frame = session.frame(p.pid, MAIN_TITLE)
        doc = session.document(frame, predicate=lambda d: acc_find(d, role="heading",
                                                                   name="Start page"))
        line = loading_line(frame)
        check(line is None or not acc_showing(line), "a loading line before any slow load")
        check(not busy_over_window(session, wid, 0), "the busy pointer over the idle page")
        session.click(wait_until(lambda: acc_find(doc, role="link", name="Yearly report"), 20,
                                 "the report link"), wid)
        server.wait_requests("/report", 1, 20, "the report's request")
        wait_until(lambda: (lambda l: l is not None and acc_showing(l))(loading_line(frame)),
                   10, "the loading line while the report loads")
        # Busy wherever the pointer goes over the page, however often the page sets its own.
        for step in (1, 2, 3):
            wait_until(lambda: busy_over_window(session, wid, step), 10,
                       f"the busy pointer while loading (move {step})")
        session.screenshot("loading")
        session.key(wid, "Escape")
        wait_until(lambda: not acc_showing(loading_line(frame)), 10,
                   "the loading line to go after Escape")
        wait_until(lambda: not busy_over_window(session, wid, 4), 10,
                   "the page's own pointer back after the load")
        settle(1)
        check(acc_find(session.document(frame), role="heading", name="Start page") is not None,
              "the start page is no longer shown after the load was stopped")
    finally:
        release.set()


if __name__ == "__main__":
    main()
