"""New windows and links that leave the server: the server's own pages and a script's sign-in
popup open in windows of the shell's own (related to their opener, in its session, without the
script interface); clicked links elsewhere and other schemes go to the desktop, and the page
stays; what a page opens without the user's asking waits behind a notice."""

import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import (MAIN_TITLE, SETTINGS_TITLE, notices, Failure, acc_extents, acc_find, acc_find_all, acc_text, case, run_tool,
                     acc_name, acc_showing, window_geometry,
                     check, check_equal, choose_menu_item, main, settle, start_shell, wait_enabled,
                     wait_until, windows_titled)

LQ, RQ = "\u201c", "\u201d"

# What a page of a child window reports of itself.
REPORT = """
async function report(name, extra) {
  const out = Object.assign({ interface: typeof window.tovina, webkit: typeof window.webkit,
                              opener: window.opener !== null, href: location.href }, extra || {});
  await fetch("/result/" + name, { method: "POST", body: JSON.stringify(out) });
}
"""

APP_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>App</title></head>
<body><h1>App</h1>
<p><button id="signin">Sign in</button> <button id="export">Export</button>
<a href="/orders.html" target="_blank">Orders</a></p>
<script>
const IDP = %(idp)s;
addEventListener("message", (e) => {
  fetch("/result/sso", { method: "POST", body: JSON.stringify({ data: e.data, origin: e.origin }) });
});
document.getElementById("signin").addEventListener("click", () => {
  window.open(IDP + "/idp.html", "sso", "width=480,height=560");
});
document.getElementById("export").addEventListener("click", async () => {
  const r = await fetch("/slow");
  const { path } = await r.json();
  window.open(IDP + path);
});
// Nobody asked for this one.
setTimeout(() => window.open(IDP + "/ad.html"), 300);
fetch("/result/ready", { method: "POST", body: "{}" });
</script></body></html>"""

IDP_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>Provider sign-in</title>
</head><body><h1>Provider</h1><script>%(report)s
(async () => {
  await report("idp");
  window.opener.postMessage({ token: "t-1" }, %(app)s);
  setTimeout(() => window.close(), 200);
})();
</script></body></html>"""


def child_page(title, name):
    return (f"<!doctype html><html><head><meta charset=\"utf-8\"><title>{title}</title></head>"
            f"<body><h1>{title}</h1><script>{REPORT}\nreport({json.dumps(name)}, "
            "{ cookie: document.cookie });</script></body></html>")


def url_recorder(session, schemes):
    """The desktop's application for these URL schemes: writes down what it was given."""
    log = os.path.join(session.tmp, "opened-urls.log")
    script = os.path.join(session.tmp, "url-recorder.sh")
    with open(script, "w") as f:
        f.write(f"#!/bin/sh\nprintf '%s\\n' \"$@\" >> '{log}'\numask >> '{log}.umask'\n")
    os.chmod(script, 0o755)
    apps = os.path.join(session.env["XDG_DATA_HOME"], "applications")
    os.makedirs(apps, exist_ok=True)
    types = [f"x-scheme-handler/{s}" for s in schemes]
    with open(os.path.join(apps, "url-recorder.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=URL recorder\n"
                f"Exec={script} %u\nMimeType={';'.join(types)};\n")
    os.makedirs(session.config_home, exist_ok=True)
    with open(os.path.join(session.config_home, "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\n" + "".join(f"{t}=url-recorder.desktop\n" for t in types))
    return log


def opened(log):
    try:
        with open(log) as f:
            return f.read().splitlines()
    except FileNotFoundError:
        return []



def site_bar(session, pid, title):
    """The text of a window's site bar, or None while it shows none."""
    frame = session.frame(pid, title)
    bar = acc_find(frame, name="Site of this page")
    if bar is None or not acc_showing(bar):
        return None
    labels = [acc_name(a) for a in acc_find_all(bar, role="label")]
    return labels[0] if labels else ""


def wait_gone(title, timeout=20):
    wait_until(lambda: not windows_titled(title), timeout, f"the window {title!r} to close")


@case("popups_and_new_windows_open_in_the_app")
def popups_and_new_windows_open_in_the_app(session, args):
    app = session.server()
    idp = session.server()
    log = url_recorder(session, ["http", "https"])
    app.page("/app.html", APP_PAGE % {"idp": json.dumps(idp.base)},
             headers={"Set-Cookie": "sid=s3cret; Path=/"})
    app.page("/orders.html", child_page("Orders", "orders"))

    def slow(h):
        time.sleep(1.5)  # the click's own gesture is long over when the answer comes
        body = b'{"path": "/report.html"}'
        h.send_response(200)
        h.send_header("Content-Type", "application/json")
        h.send_header("Content-Length", str(len(body)))
        h.end_headers()
        h.wfile.write(body)

    app.handle("/slow", slow)
    idp.page("/idp.html", IDP_PAGE % {"report": REPORT, "app": json.dumps(app.base)})
    idp.page("/report.html", child_page("Report", "report"))
    idp.page("/ad.html", child_page("Advert", "ad"))

    p, wid = start_shell(session, args.shell, {"TOVINA_SERVER_URL": f"{app.base}/app.html"})
    app.wait_result("ready", 30)
    frame = session.frame(p.pid, MAIN_TITLE)
    doc = session.document(frame, 20, lambda d: acc_find(d, role="heading", name="App"))

    # A popup nobody clicked for: a notice offers it, nothing loads.
    ad_notice = f"This page wanted to open {LQ}{idp.base}/ad.html{RQ}."
    bar = wait_until(lambda: dict(notices(frame)).get(ad_notice), 20, "the pop-up notice")
    session.screenshot("popup-notice")
    check_equal(idp.requests_for("/ad.html"), [], "requests for the pop-up nobody asked for")

    # The sign-in round trip: another origin, opened by the click's script, answers its opener
    # and closes itself.
    session.click(acc_find(doc, role="push button", name="Sign in"), wid)
    out = idp.wait_result("idp", 30)
    check_equal(out["interface"], "undefined", "the script interface in the sign-in popup")
    check_equal(out["webkit"], "undefined", "message handlers in the sign-in popup")
    check_equal(out["opener"], True, "the sign-in popup has its opener")
    sso = app.wait_result("sso", 20)
    check_equal(sso, {"data": {"token": "t-1"}, "origin": idp.base}, "the message to the opener")
    wait_gone("Provider sign-in")

    # The server's page in a new window: in the app, titled by its page, with the session.
    session.click(acc_find(doc, role="link", name="Orders"), wid)
    orders = app.wait_result("orders", 30)
    check_equal(orders["interface"], "undefined", "the script interface in the orders window")
    check_equal(orders["cookie"], "sid=s3cret", "the session's cookie in the orders window")
    check_equal(app.requests_for("/orders.html")[0].headers.get("Cookie"), "sid=s3cret",
                "the cookie sent for the orders page")
    session.wait_window("Orders", 20)
    check(site_bar(session, p.pid, "Orders") is None,
          "a window of the user's server names its site")

    # A popup opened once an awaited request has come back still counts as the click's.
    session.click(acc_find(doc, role="push button", name="Export"), wid)
    report = idp.wait_result("report", 30)
    check_equal((report["interface"], report["opener"]), ("undefined", True),
                "interface and opener of the export's window")
    report_wid = session.wait_window("Report", 20)
    # Another site's window says which, in the shell's own bar, and opens over its opener.
    check_equal(site_bar(session, p.pid, "Report"), f"Not secure \u2014 {idp.base[len('http://'):]}",
                "the site bar of the other site's window")
    outer, inner = window_geometry(wid), window_geometry(report_wid)
    centre = (outer.x + outer.width // 2, outer.y + outer.height // 2)
    check(abs(inner.x + inner.width // 2 - centre[0]) <= 2
          and abs(inner.y + inner.height // 2 - centre[1]) <= 2,
          f"the other site's window at {inner}, not centred on its opener at {outer}")

    # The notice's Open opens the popup after all.
    session.click(wait_enabled(bar, "push button", "Open"), wid)
    ad = idp.wait_result("ad", 30)
    check_equal(ad["interface"], "undefined", "the script interface in the window of the notice")
    session.wait_window("Advert", 20)
    check_equal(notices(frame), [], "notices left")
    session.screenshot("child-windows")
    check_equal(opened(log), [], "addresses handed to the desktop's browser")

    # Closed with their opener's window, while the shell goes on with the settings window.
    choose_menu_item(session, p.pid, wid, MAIN_TITLE, "Server settings\u2026")
    session.wait_window(SETTINGS_TITLE, 20)
    session.close_window(wid)
    for title in ("Orders", "Report", "Advert", MAIN_TITLE):
        wait_gone(title)
    check(p.running(), "the shell ended with the settings window still open")


LINKS_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>Links</title></head>
<body><h1>Links</h1><ul>
<li><a href="%(other)s/docs.html">Docs</a></li>
<li><a href="%(other)s/docs-blank.html" target="_blank">Docs in a new window</a></li>
<li><a href="mailto:sales@example.com?subject=Order%%207">Mail us</a></li>
<li><a href="tel:+4930123456">Call us</a></li>
<li><a href="data:text/html,%%3Ch1%%3EData%%3C/h1%%3E">Data page</a></li>
<li><a href="help:gnome-help">Help</a></li>
<li><a href="view-source:%(other)s/docs.html">Source</a></li>
<li><button id="go">Go by script</button></li></ul>
<script>
document.getElementById("go").addEventListener("click", () => {
  location.href = %(other_json)s + "/landing.html";
});
</script></body></html>"""


@case("links_leaving_the_server_go_to_the_desktop")
def links_leaving_the_server_go_to_the_desktop(session, args):
    app = session.server()
    other = session.server()
    log = url_recorder(session, ["http", "https", "mailto", "tel", "help", "view-source"])
    app.page("/links.html", LINKS_PAGE % {"other": other.base,
                                          "other_json": json.dumps(other.base)})
    other.page("/landing.html", "<!doctype html><title>Landing</title><h1>Landing</h1>")
    p, wid = start_shell(session, args.shell, {"TOVINA_SERVER_URL": f"{app.base}/links.html"})
    frame = session.frame(p.pid, MAIN_TITLE)
    doc = session.document(frame, 30, lambda d: acc_find(d, role="heading", name="Links"))

    expected = []
    for name, handed in [("Docs", f"{other.base}/docs.html"),
                         ("Docs in a new window", f"{other.base}/docs-blank.html"),
                         ("Mail us", "mailto:sales@example.com?subject=Order%207"),
                         ("Call us", "tel:+4930123456"),
                         ("Data page", None), ("Help", None), ("Source", None)]:
        session.click(acc_find(doc, role="link", name=name), wid)
        if handed is not None:
            expected.append(handed)
            wait_until(lambda: opened(log) == expected, 20, f"{handed} at the desktop")
        else:
            settle(2)
            check_equal(opened(log), expected, f"addresses handed on after {name!r}")
        doc = session.document(frame, 5, lambda d: acc_find(d, role="heading", name="Links"))
        check_equal(len(app.requests_for("/links.html")), 1, f"loads of the page after {name!r}")
        check_equal(windows_titled(MAIN_TITLE)[1:], [], f"other windows after {name!r}")
    check_equal(other.requests, [], "requests the shell itself made of the other origin")
    # Schemes an office does not need are refused where the user sees it.
    for refused in ("help:gnome-help", f"view-source:{other.base}/docs.html"):
        text = (f"This page tried to open {LQ}{refused}{RQ}, which Tovina Desktop does not hand "
                "to other applications.")
        wait_until(lambda: text in [t for t, _ in notices(frame)], 10, f"the notice for {refused}")
    # The desktop's application runs with the user's own mask, not the shell's private one.
    mine = os.umask(0)
    os.umask(mine)
    with open(log + ".umask") as f:
        check_equal(set(f.read().split()), {f"{mine:04o}"}, "the mask the desktop's application got")
    session.screenshot("page-stayed")

    # A navigation the page's script starts stays in the window.
    session.click(acc_find(doc, role="push button", name="Go by script"), wid)
    other.wait_requests("/landing.html", 1, 20, "the script's navigation in the window")
    session.document(frame, 20, lambda d: acc_find(d, role="heading", name="Landing"))
    check_equal(opened(log), expected, "addresses handed on after the script's navigation")


# Popups nobody clicked for, of every origin; one click that asks for many things; a timer's
# popup after a right-click and Escape.
GREEDY_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>Greedy</title></head>
<body><h1>Greedy</h1><p><button id="many">Many</button></p>
<p id="space" style="height: 300px">Right here</p>
<script>
const blob = URL.createObjectURL(new Blob(["<title>Blob</title><h1>Blob</h1>"], { type: "text/html" }));
setTimeout(() => {
  for (const url of ["about:blank", "", blob, "/own.html"]) window.open(url);
  fetch("/result/unasked", { method: "POST", body: "{}" });
}, 300);
document.getElementById("many").addEventListener("click", () => {
  for (let i = 0; i < 4; i++) window.open("/win-" + i + ".html");
  for (let i = 0; i < 4; i++) window.open("mailto:a" + i + "@example.com");
  for (let i = 0; i < 4; i++) {
    const f = document.createElement("iframe");
    f.src = "/file-" + i;
    document.body.appendChild(f);
  }
  fetch("/result/many", { method: "POST", body: "{}" });
});
addEventListener("contextmenu", () => {
  setTimeout(() => {
    window.open("/after-right-click.html");
    fetch("/result/right-click", { method: "POST", body: "{}" });
  }, 1500);
});
</script></body></html>"""


@case("one_click_one_popup_one_download_one_hand_off")
def one_click_one_popup_one_download_one_hand_off(session, args):
    app = session.server()
    log = url_recorder(session, ["mailto"])
    app.page("/greedy.html", GREEDY_PAGE)
    for path in ["/own.html", "/after-right-click.html"] + [f"/win-{i}.html" for i in range(4)]:
        app.page(path, child_page(path[1:-5], path[1:-5]))
    for i in range(4):
        app.page(f"/file-{i}", f"file {i}\n".encode(), "application/octet-stream",
                 headers={"Content-Disposition": f'attachment; filename="file-{i}.txt"'})
    downloads = os.path.join(session.env["HOME"], "Downloads")
    p, wid = start_shell(session, args.shell, {"TOVINA_SERVER_URL": f"{app.base}/greedy.html"})
    frame = session.frame(p.pid, MAIN_TITLE)
    doc = session.document(frame, 30, lambda d: acc_find(d, role="heading", name="Greedy"))

    # Nobody clicked: no window opens, whatever its origin; the notices offer them.
    app.wait_result("unasked", 20)
    wait_until(lambda: len(notices(frame)) >= 3, 20, "the pop-up notices")
    settle(1)
    check_equal(windows_titled(MAIN_TITLE)[1:], [], "windows besides the main one")
    check_equal(app.requests_for("/own.html"), [], "requests for the same-origin pop-up")
    for title in ("own", "Blob"):
        check_equal(windows_titled(title), [], f"the {title!r} window")

    # A right-click and Escape ask for nothing.
    space = acc_find(doc, role="paragraph", name="Right here") or doc
    e = acc_extents(space)
    session.focus(wid)
    run_tool("xdotool", "mousemove", str(e.x + 20), str(e.y + 20), "click", "3")
    settle(0.5)
    session.key(wid, "Escape")
    app.wait_result("right-click", 20)
    settle(1)
    check_equal(app.requests_for("/after-right-click.html"), [],
                "requests for the pop-up after a right-click")

    # One click: one window, one address handed to the desktop, one file saved unasked.
    session.click(acc_find(doc, role="push button", name="Many"), wid)
    app.wait_result("many", 20)
    session.wait_window("win-0", 20)
    wait_until(lambda: len(opened(log)) >= 1, 20, "the mail address at the desktop")
    wait_until(lambda: os.path.isdir(downloads) and os.listdir(downloads), 20, "a file saved")
    wait_until(lambda: len(app.requests_for("/file-3")) == 1, 20, "the frames' downloads")
    settle(2)
    check_equal([r.path for r in app.requests if r.path.startswith("/win-")], ["/win-0.html"],
                "windows the click opened")
    check_equal(opened(log), ["mailto:a0@example.com"], "addresses handed to the desktop")
    saved = os.listdir(downloads)
    check(len(saved) == 1 and saved[0] in [f"file-{i}.txt" for i in range(4)],
          f"one file saved without asking: {saved!r}")
    asked = [t for t, _ in notices(frame) if t.startswith("This page wants to download")]
    check(len(asked) >= 1, f"the other downloads are asked about: {notices(frame)!r}")


FLOOD_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>Flood</title></head>
<body><h1>Flood</h1><button id="flood">Flood</button><button id="files">Files</button><script>
document.getElementById("flood").addEventListener("click", () => {
  for (let i = 0; i < 200; i++) window.open("/w.html?" + i);
  fetch("/result/flood", { method: "POST", body: "{}" });
});
document.getElementById("files").addEventListener("click", () => {
  for (let i = 0; i < 10; i++) {
    const f = document.createElement("iframe");
    f.src = "/dl?" + i;
    document.body.appendChild(f);
  }
});
</script></body></html>"""


@case("floods_are_refused_and_counted")
def floods_are_refused_and_counted(session, args):
    app = session.server()
    app.page("/flood.html", FLOOD_PAGE)
    app.page("/w.html", "<!doctype html><title>Child</title><h1>Child</h1>")
    app.page("/dl", b"data\n", "application/octet-stream",
             headers={"Content-Disposition": 'attachment; filename="data.bin"'})
    p, wid = start_shell(session, args.shell, {"TOVINA_SERVER_URL": f"{app.base}/flood.html"})
    frame = session.frame(p.pid, MAIN_TITLE)
    doc = session.document(frame, 30, lambda d: acc_find(d, role="heading", name="Flood"))

    def counted(prefix):
        return [t for t, _ in notices(frame) if t.startswith(prefix)]

    # One click: one window; a few offers, the rest refused and counted.
    session.click(acc_find(doc, role="push button", name="Flood"), wid)
    app.wait_result("flood", 20)
    session.wait_window("Child", 20)
    wait_until(lambda: counted("This page tried to open") ==
               ["This page tried to open 196 more windows."], 20, "the count of refused windows")
    # The area keeps three notices: the count and the two latest offers.
    check_equal(len(counted("This page wanted to open")), 2, "pop-ups offered")
    # Twenty open at most: each further press opens one until then (Enter on the focused
    # button activates it as a click does).
    for n in range(2, 22):
        session.key(wid, "Return")
        app.wait_result("flood", 20, count=n)
    wait_until(lambda: len(windows_titled("Child")) == 20, 20, "twenty child windows")
    settle(1)
    check_equal(len(windows_titled("Child")), 20, "child windows open")
    check_equal(counted("This page tried to open"),
                [f"This page tried to open {21 * 200 - 20 - 3} more windows."],
                "the count of refused windows")

    # Downloads nobody asked for beyond the open questions: refused and counted.
    session.focus(wid)
    session.key(wid, "Tab", "Return")
    wait_until(lambda: counted("This page tried to download") ==
               ["This page tried to download 6 more files."], 20,
               f"the count of refused downloads: {notices(frame)!r}")


if __name__ == "__main__":
    main()
