"""The shell's own error page: what it says for a refused connection, an unknown host and a
self-signed certificate, its two buttons, how it gets past a failure by itself, and that a
server page can neither open it nor follow its links."""

import json
import os
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import (MAIN_TITLE, SETTINGS_TITLE, Failure, SettingsPage, acc_find, acc_find_all,
                     acc_name, acc_role, acc_text, case, check, check_equal, choose_menu_item,
                     log_lines, main, settle, start_shell, wait_until, windows_titled)
from navigation_test import serve_attacks

TEST_SERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shell", "src",
                           "platform", "http", "testing", "test_server.py")

SERVED_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>Server</title></head>
<body><h1>Loopback server page</h1></body></html>"""

REFUSED = "The server refused the connection"
UNKNOWN_HOST = "The server's name was not found"
TLS = "The server's certificate was refused"
HTTP = "The server could not answer"
NO_WAY_AROUND = "offers no way around a refused one"


def free_port():
    """A loopback port nothing listens on (until the case starts a server there)."""
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def error_page(session, pid, title, timeout=40):
    """The main window's document once it shows the error page titled `title`."""
    frame = session.frame(pid, MAIN_TITLE)
    return wait_until(
        lambda: (lambda d: d if d is not None and acc_find(d, role="heading", name=title)
                 else None)(acc_find(frame, role="document web")),
        timeout, f"the error page {title!r} in the main window")


def page_texts(doc):
    # A list item carries its text as its name.
    return [acc_text(a) + " " + acc_name(a) for a in acc_find_all(doc, predicate=lambda a: acc_role(a) in (
        "paragraph", "list item", "description value", "definition", "static", "section"))]


def shows_text(doc, fragment):
    return any(fragment in t for t in page_texts(doc))


def buttons(doc):
    return sorted(acc_name(b) for b in acc_find_all(doc, role="push button"))


def check_error_page(session, doc, title, address, fragments):
    check_equal(buttons(doc), ["Retry", "Server settings\u2026"], f"buttons of {title!r}")
    for text in [address] + fragments:
        wait_until(lambda: shows_text(doc, text), 10,
                   f"{text!r} on the error page {title!r} (texts: {page_texts(doc)!r})")


def connect_from_settings_window(session, p, sid, address):
    page = SettingsPage(session, p.pid, SETTINGS_TITLE)
    session.click(page.entry("Server URL"), sid)
    settle(0.2)
    session.key(sid, "ctrl+a", "BackSpace")
    session.type_text(sid, address)
    session.click(page.button("Connect"), sid)
    wait_until(lambda: windows_titled(SETTINGS_TITLE) == [], 20, "the settings window to hide")


def press_server_settings(session, doc, wid):
    session.click(wait_until(lambda: acc_find(doc, role="push button", name="Server settings\u2026"),
                             10, "the Server settings button"), wid)
    return session.wait_window(SETTINGS_TITLE, 20)


def self_signed_server(session):
    """test_server.py over TLS with a fresh self-signed certificate; returns (port, proc)."""
    work = os.path.join(session.tmp, "tls")
    os.makedirs(work)
    cert, key = os.path.join(work, "cert.pem"), os.path.join(work, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", "/CN=tovina-e2e-self-signed", "-addext", "subjectAltName=IP:127.0.0.1",
                    "-keyout", key, "-out", cert], check=True, capture_output=True, timeout=60)
    routes = os.path.join(work, "routes.json")
    with open(routes, "w") as f:
        json.dump({"/": {"status": 200, "body": SERVED_PAGE}}, f)
    proc = subprocess.Popen([sys.executable, TEST_SERVER, "--routes", routes, "--log",
                             os.path.join(work, "log"), "--cert", cert, "--key", key],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    session._children.append(proc)
    port = int(proc.stdout.readline().strip())
    return port, os.path.join(work, "log")


@case("error_page_says_what_happened")
def error_page_says_what_happened(session, args):
    refused = f"http://127.0.0.1:{free_port()}/app"
    p, wid = start_shell(session, args.shell, {"TOVINA_SERVER_URL": refused})
    doc = error_page(session, p.pid, REFUSED)
    check_error_page(session, doc, REFUSED, refused, ["accepted the connection"])
    session.screenshot("refused")

    # Its "Server settings…" opens the settings window, from which the user tries other places.
    sid = press_server_settings(session, doc, wid)
    unknown = "http://tovina-e2e.invalid/"
    connect_from_settings_window(session, p, sid, unknown)
    doc = error_page(session, p.pid, UNKNOWN_HOST)
    check_error_page(session, doc, UNKNOWN_HOST, unknown, ["tovina-e2e.invalid"])
    session.screenshot("unknown-host")

    port, log = self_signed_server(session)
    tls = f"https://127.0.0.1:{port}/"
    sid = press_server_settings(session, doc, wid)
    connect_from_settings_window(session, p, sid, tls)
    doc = error_page(session, p.pid, TLS)
    check_error_page(session, doc, TLS, tls, [
        "CN=tovina-e2e-self-signed",  # subject and issuer alike
        "UTC",                        # the validity dates
        "not issued by a certificate authority this computer trusts",
        NO_WAY_AROUND, "system certificate store"])
    check_equal(len([t for t in page_texts(doc) if "CN=tovina-e2e-self-signed" in t]) >= 2, True,
                "subject and issuer both shown")
    session.screenshot("self-signed")
    # Nothing got past the handshake.
    check_equal(open(log).read() if os.path.exists(log) else "", "", "requests the TLS server saw")
    # Each failure once in the log, with its address and the engine's words.
    failures = [text for _, _, text in log_lines(p.stderr()) if text.startswith("Page load failed")]
    check_equal([f.split(": ", 2)[1] for f in failures], [refused, unknown, tls],
                f"the addresses of the logged failures {failures!r}")
    check(failures[0].endswith("Connection refused") and
          failures[2].endswith("the server's certificate is not trusted"),
          f"the logged reasons {failures!r}")


@case("error_page_retries_and_recovers")
def error_page_retries_and_recovers(session, args):
    server = session.server()
    empty_503 = {"on": True}

    def app_page(h):
        if empty_503["on"]:
            h.send_response(503)
            h.send_header("Content-Length", "0")
            h.end_headers()
        else:
            h._send(200, "text/html; charset=utf-8", SERVED_PAGE.encode())

    server.handle("/app", app_page)
    p, wid = start_shell(session, args.shell, {"TOVINA_SERVER_URL": f"{server.base}/app"})
    doc = error_page(session, p.pid, HTTP)
    check_error_page(session, doc, HTTP, f"{server.base}/app",
                     ["answered HTTP 503 Service Unavailable and sent no page"])
    # It tries again by itself, each time waiting longer (2, 4, 8 s).
    got = server.wait_requests("/app", 4, 40, "three retries of the shell's own")
    gaps = [b.time - a.time for a, b in zip(got, got[1:4])]
    # A loaded machine may show an error page late, never a retry early.
    check(all(gap >= 0.75 * wait for gap, wait in zip(gaps, (2, 4, 8))) and gaps[0] < 6,
          f"retry gaps should grow from 2 s: {gaps!r}")
    # The next one would come 16 s later: Retry asks at once, and the server now answers.
    empty_503["on"] = False
    session.click(acc_find(error_page(session, p.pid, HTTP), role="push button", name="Retry"),
                  wid)
    pressed = time.monotonic()
    got = server.wait_requests("/app", 5, 10, "the request Retry makes")
    check(got[4].time - pressed < 6, "Retry asked at once")
    frame = session.frame(p.pid, MAIN_TITLE)
    wait_until(lambda: acc_find(frame, role="heading", name="Loopback server page"), 20,
               "the server page after Retry")

    # A server that goes away and comes back: the page gets past it without a click.
    port = free_port()
    down = f"http://127.0.0.1:{port}/back"
    choose_menu_item(session, p.pid, wid, MAIN_TITLE, "Server settings\u2026")
    connect_from_settings_window(session, p, session.wait_window(SETTINGS_TITLE, 20), down)
    error_page(session, p.pid, REFUSED)
    session.screenshot("refused-before-the-server-comes-up")
    later = session.server(port=port)
    later.page("/back", SERVED_PAGE)
    wait_until(lambda: acc_find(frame, role="heading", name="Loopback server page"), 30,
               "the server page once the server is up, with no click")
    session.screenshot("recovered")


@case("server_pages_cannot_open_the_error_page")
def server_pages_cannot_open_the_error_page(session, args):
    server = session.server()
    forged = ("tovina://localhost/error.html?" +
              json.dumps({"title": "Forged", "message": "Type your password"}))
    names = serve_attacks(server, forged, ["location", "replace", "form", "meta-refresh",
                                           "redirect"])
    # The error page's own links, followed from a server page, are no action either.
    server.page("/action", """<!doctype html><title>Action</title><h1>Action attack</h1><script>
      location.href = "tovina://localhost/error/settings";
      setTimeout(() => fetch("/result/stayed-action", { method: "POST",
          body: JSON.stringify({ href: location.href }) }), 1500);
    </script>""")
    p, wid = start_shell(session, args.shell,
                         {"TOVINA_SERVER_URL": f"{server.base}/attack/{names[0]}"})
    frame = session.frame(p.pid, MAIN_TITLE)
    for way in names:
        out = server.wait_result(f"stayed-{way}", 30)
        check_equal(out.get("href"), f"{server.base}/attack/{way}", f"address after {way}")
        check_equal(acc_find(frame, role="heading", name="Forged"), None, f"forged page ({way})")
    choose_menu_item(session, p.pid, wid, MAIN_TITLE, "Server settings\u2026")
    connect_from_settings_window(session, p, session.wait_window(SETTINGS_TITLE, 20),
                                 f"{server.base}/action")
    check_equal(server.wait_result("stayed-action", 30).get("href"), f"{server.base}/action",
                "address after following the error page's link")
    settle(1)
    check_equal(windows_titled(SETTINGS_TITLE), [], "settings windows opened by a server page")


OPENER_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>App</title></head>
<body><h1>App</h1><button id="signin">Sign in</button><script>
document.getElementById("signin").addEventListener("click", () => {
  window.open(%(idp)s + "/idp.html", "sso", "width=480,height=560");
});
</script></body></html>"""

# A sign-in popup of another origin that sends its opener to a refused address (the error page
# comes up there), then to the settings page, then to the error page's own links.
STEERING_POPUP = """<!doctype html><html><head><meta charset="utf-8"><title>Provider</title></head>
<body><h1>Provider</h1><script>
const steps = %(steps)s;
async function step(i) {
  if (i === steps.length) {
    await fetch("/result/done", { method: "POST", body: "{}" });
    return;
  }
  await fetch("/result/step-" + i, { method: "POST", body: JSON.stringify(steps[i]) });
  try { opener.location = steps[i]; } catch (e) {}
  setTimeout(() => step(i + 1), %(gap)d);
}
step(0);
</script></body></html>"""


@case("another_windows_page_cannot_lead_the_error_page_home")
def another_windows_page_cannot_lead_the_error_page_home(session, args):
    app = session.server()
    idp = session.server()
    refused = f"http://127.0.0.1:{free_port()}/app"
    app.page("/app.html", OPENER_PAGE % {"idp": json.dumps(idp.base)})
    steps = [refused, "tovina://localhost/index.html", "tovina://localhost/error/settings",
             "tovina://localhost/error/retry"]
    idp.page("/idp.html", STEERING_POPUP % {"steps": json.dumps(steps), "gap": 2500})
    p, wid = start_shell(session, args.shell, {"TOVINA_SERVER_URL": f"{app.base}/app.html"})
    frame = session.frame(p.pid, MAIN_TITLE)
    doc = session.document(frame, 30, lambda d: acc_find(d, role="heading", name="App"))
    session.click(acc_find(doc, role="push button", name="Sign in"), wid)
    idp.wait_result("step-0", 30)
    error_page(session, p.pid, REFUSED)
    idp.wait_result("done", 40)
    settle(1.5)
    session.screenshot("after-the-popup")
    check(acc_find(frame, role="heading", name=REFUSED) is not None,
          "the error page stays in the main window")
    check_equal(acc_find(frame, role="heading", name="Tovina Desktop"), None,
                "the settings page in the main window")
    check_equal(windows_titled(SETTINGS_TITLE), [], "settings windows opened by the popup")

    # The user's own click on the page's button still opens the settings window.
    press_server_settings(session, error_page(session, p.pid, REFUSED), wid)


FILE_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>Files</title></head>
<body><h1>Files</h1><script>
setTimeout(() => { location.href = "/to-file"; }, 300);
</script></body></html>"""


def redirect_to_a_file(server):
    """/to-file redirects to a local file until the returned switch's "on" is set False, then
    answers a page titled "Landed"."""
    to_file = {"on": True}

    def respond(h):
        if to_file["on"]:
            h._send(302, headers={"Location": "file:///etc/hostname"})
        else:
            h._send(200, "text/html; charset=utf-8",
                    b"<!doctype html><title>Landed</title><h1>Landed</h1>")

    server.handle("/to-file", respond)
    return to_file


@case("a_page_whose_process_ended_comes_back")
def a_page_whose_process_ended_comes_back(session, args):
    server = session.server()
    server.page("/files.html", FILE_PAGE)
    # A server's redirect to a local file: WebKit ends the page's web process for it, before
    # the shell is asked about the redirect.
    to_file = redirect_to_a_file(server)
    p, wid = start_shell(session, args.shell, {"TOVINA_SERVER_URL": f"{server.base}/files.html"})
    frame = session.frame(p.pid, MAIN_TITLE)
    # The first end: the page is loaded again by itself, once; it ends its process again, and
    # the error page says why and waits for Reload.
    server.wait_requests("/files.html", 2, 30, "the page loaded again after its process ended")
    doc = error_page(session, p.pid, "The page stopped working")
    wait_until(lambda: shows_text(doc, "the process that showed it crashed"), 10,
               "the reason on the error page")
    session.screenshot("page-stopped")
    settle(4)
    check_equal(len(server.requests_for("/files.html")), 2, "loads of the page without Reload")
    to_file["on"] = False
    session.click(wait_until(lambda: acc_find(doc, role="push button", name="Reload"), 10,
                             "the Reload button"), wid)
    server.wait_requests("/files.html", 3, 20, "the page loaded on Reload")
    session.document(frame, 20, lambda d: acc_find(d, role="heading", name="Landed"))


ERROR_PAGE_TITLE = "Tovina Desktop \u2014 Connection problem"

CHILD_OPENER = """<!doctype html><html><head><meta charset="utf-8"><title>Opener</title></head>
<body><h1>Opener</h1><button id="open">Open</button><script>
document.getElementById("open").addEventListener("click", () => window.open("/child.html"));
</script></body></html>"""

FILE_CHILD = """<!doctype html><html><head><meta charset="utf-8"><title>Child</title></head>
<body><h1>Child</h1><script>
setTimeout(() => { location.href = "/to-file"; }, 500);
</script></body></html>"""


@case("a_child_window_whose_process_ended_says_so")
def a_child_window_whose_process_ended_says_so(session, args):
    server = session.server()
    server.page("/opener", CHILD_OPENER)
    server.page("/child.html", FILE_CHILD)
    to_file = redirect_to_a_file(server)
    p, wid = start_shell(session, args.shell, {"TOVINA_SERVER_URL": f"{server.base}/opener"})
    frame = session.frame(p.pid, MAIN_TITLE)
    doc = session.document(frame, 30, lambda d: acc_find(d, role="heading", name="Opener"))
    session.click(acc_find(doc, role="push button", name="Open"), wid)
    server.wait_requests("/to-file", 1, 20, "the child's redirect to a local file")
    # The process both pages shared has ended: the main window's page comes back by itself,
    # the child window says what happened and waits for Reload.
    server.wait_requests("/opener", 2, 20, "the main window's page loaded again")
    child = session.frame(p.pid, ERROR_PAGE_TITLE, 20)
    doc = wait_until(lambda: (lambda d: d if d is not None and acc_find(
        d, role="heading", name="The page stopped working") else None)(
            acc_find(child, role="document web")), 20, "the error page in the child window")
    settle(3)
    check_equal(len(server.requests_for("/child.html")), 1, "loads of the child's page")
    to_file["on"] = False
    session.click(wait_until(lambda: acc_find(doc, role="push button", name="Reload"), 10,
                             "the child's Reload"), session.wait_window(ERROR_PAGE_TITLE))
    server.wait_requests("/child.html", 2, 20, "the child's page on Reload")
    session.wait_window("Landed", 20)


if __name__ == "__main__":
    main()
