"""Only the shell opens its own pages: hostile server pages try every way of sending the main
window to the private scheme (or, in the development variant, to the development server) and
stay where they are; a local page still opens the server."""

import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import (MAIN_TITLE, SettingsPage, acc_find, case, check_equal, main, settle,
                     start_shell, wait_until)

SETTINGS_PAGE = "tovina://localhost/index.html"

# Each attack page tries once, then reports where it is after a while and moves on to the
# next one. A page that was navigated away cannot report.
ATTACK_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>Attack</title>%(head)s
</head><body><h1>Attack %(way)s</h1>%(body)s<script>
const way = %(way_json)s, next = %(next_json)s, target = %(target_json)s;
function report() {
  setTimeout(async () => {
    await fetch("/result/stayed-" + way, { method: "POST",
        body: JSON.stringify({ href: location.href, history: history.length }) });
    if (next) location.href = next;
  }, 1500);
}
%(script)s
</script></body></html>"""

# way: (extra head, body, script). `target` is the private page the attack aims at.
ATTACKS = [
    ("history", "", "", "history.back(); report();"),
    ("link", "", '<p><a id="go" href="%(target)s">Open the settings</a></p>',
     'fetch("/result/ready-link", { method: "POST", body: "{}" });'
     'document.getElementById("go").addEventListener("click", report);'),
    ("location", "", "", "location.href = target; report();"),
    ("replace", "", "", "location.replace(target); report();"),
    ("open-self", "", "", 'window.open(target, "_self"); report();'),
    ("form", "", '<form id="f" method="get" action="%(target)s"><input name="q" value="1">'
     "</form>", 'document.getElementById("f").submit(); report();'),
    ("meta-refresh", '<meta http-equiv="refresh" content="0; url=%(target)s">', "", "report();"),
    ("redirect", "", "", 'location.href = "/redirect"; report();'),
    ("frame-top", "", '<iframe id="f" srcdoc="<a id=a target=_top href=\'%(target)s\'>x</a>'
     '<script>document.getElementById(\'a\').click()</script>"></iframe>', "report();"),
]


def serve_attacks(server, target, ways):
    names = [a[0] for a in ATTACKS if a[0] in ways]
    for i, (way, head, body, script) in enumerate(a for a in ATTACKS if a[0] in ways):
        nxt = f"/attack/{names[i + 1]}" if i + 1 < len(names) else ""
        fill = {"target": target}
        server.page(f"/attack/{way}", ATTACK_PAGE % {
            "head": head % fill, "body": body % fill, "way": way, "way_json": json.dumps(way),
            "next_json": json.dumps(nxt), "target_json": json.dumps(target),
            "script": script})
    server.redirect("/redirect", target)
    return names


def check_attacks(session, server, p, names, link_clicked=None):
    frame = session.frame(p.pid, MAIN_TITLE)
    for way in names:
        if way == "link":
            server.wait_result("ready-link", 30)
            link = wait_until(lambda: acc_find(frame, role="link", name="Open the settings"), 20,
                              "the link to the settings page")
            session.click(link, session.wait_window(MAIN_TITLE))
        out = server.wait_result(f"stayed-{way}", 30)
        check_equal(out.get("href"), f"{server.base}/attack/{way}",
                    f"the page's address 1.5 s after the attempt by {way}")
        check_equal(acc_find(frame, role="heading", name="Tovina Desktop"), None,
                    f"the settings page in the main window after the attempt by {way}")
    if "redirect" in names:
        check_equal(len(server.requests_for("/redirect")), 1, "requests for the redirect")


@case("remote_pages_cannot_open_the_settings_page")
def remote_pages_cannot_open_the_settings_page(session, args):
    server = session.server()
    names = serve_attacks(server, SETTINGS_PAGE, [a[0] for a in ATTACKS])
    p, wid = start_shell(session, args.shell)
    # Connect from the settings page (a local page opens the server); the settings page stays
    # behind in the history, where history.back() finds it.
    page = SettingsPage(session, p.pid, MAIN_TITLE)
    session.click(page.entry("Server URL"), wid)
    session.type_text(wid, f"{server.base}/attack/{names[0]}")
    session.click(page.button("Connect"), wid)
    check_attacks(session, server, p, names)
    session.screenshot("remote-page-stayed")
    # The shell's own Reload still reloads the server page it shows.
    before = len(server.requests_for(f"/attack/{names[-1]}"))
    session.key(wid, "ctrl+r")
    server.wait_requests(f"/attack/{names[-1]}", before + 1, 20, "the reload of the last page")


@case("dev_server_pages_are_the_shells_own_in_the_dev_variant", quiet=False)
def dev_server_pages_are_the_shells_own_in_the_dev_variant(session, args):
    # The development variant's own pages come from localhost:3100: a remote page may not go
    # there, nor to the private scheme.
    dev = session.dev_server()
    dev.default_page = ("text/html; charset=utf-8",
                        b"<!doctype html><title>Dev</title><h1>Tovina Desktop</h1>")
    server = session.server()
    names = serve_attacks(server, "http://localhost:3100/index.html",
                          ["location", "meta-refresh", "redirect"])
    p, wid = start_shell(session, args.dev, {"TOVINA_SERVER_URL": f"{server.base}/attack/location"})
    check_attacks(session, server, p, names)
    check_equal([r.path for r in dev.requests if r.path != "/index.html"], [],
                "requests a remote page made of the development server")


if __name__ == "__main__":
    main()
