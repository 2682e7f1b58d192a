"""What pages learn of the user's languages, from the locale the shell runs in."""

import os
import socket
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import (MAIN_TITLE, acc_children, acc_find, acc_find_all, acc_name, acc_role,
                     acc_showing, case, check, check_equal, main, start_shell, wait_equal,
                     wait_until)

# The page reports what a server's script would use: the language tags, and whether Intl
# accepts the first one (it throws a RangeError for "C").
REPORT_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>Languages</title>
</head><body><h1>Languages</h1><script>
let formatted;
try { formatted = new Intl.NumberFormat(navigator.language).format(1234.5); }
catch (e) { formatted = e.name; }
fetch("/result/languages", {method: "POST", body: JSON.stringify(
  {language: navigator.language, languages: navigator.languages, formatted})});
</script></body></html>"""

ROWS = [
    # (what, extra environment, the tags pages get, best first)
    ("C locale", {}, ["en-US"]),
    ("German desktop", {"LANGUAGE": "de_DE:fr"}, ["de-DE", "de", "fr"]),
]


@case("pages_get_the_users_languages")
def pages_get_the_users_languages(session, args):
    for what, env, languages in ROWS:
        server = session.server()
        server.page("/languages", REPORT_PAGE)
        p, wid = start_shell(session, args.shell,
                           {"TOVINA_SERVER_URL": server.base + "/languages", **env})
        report = server.wait_result("languages", 40)
        # WebKit tells navigator.languages only the first; the header carries them all.
        check_equal(report["language"], languages[0], f"{what}: navigator.language")
        check(report["formatted"] not in ("RangeError", "TypeError"),
              f"{what}: Intl.NumberFormat(navigator.language) threw {report['formatted']}")
        request = server.requests_for("/languages")[0]
        header = {k.lower(): v for k, v in request.headers.items()}.get("accept-language", "")
        check_equal([t.split(";")[0].strip() for t in header.split(",")], languages,
                    f"{what}: tags of Accept-Language {header!r}")
        session.key(wid, "ctrl+q")
        check_equal(p.wait_exit(20), 0, f"{what}: exit status after Quit")


def german_locale(session):
    """de_DE.UTF-8 compiled into a folder of the case's own, for LOCPATH."""
    folder = os.path.join(session.tmp, "locales")
    os.makedirs(folder)
    made = subprocess.run(["localedef", "-i", "de_DE", "-f", "UTF-8",
                           os.path.join(folder, "de_DE.UTF-8")],
                          capture_output=True, text=True, timeout=60)
    check(made.returncode in (0, 1) and os.path.isdir(os.path.join(folder, "de_DE.UTF-8")),
          f"localedef made no German locale: {made.stderr}")
    return folder


@case("german_texts_under_a_german_locale")
def german_texts_under_a_german_locale(session, args):
    # Without an address the main window shows the settings page, a local page.
    locales = german_locale(session)
    p, wid = start_shell(session, args.shell, {"LANG": "de_DE.UTF-8", "LC_ALL": "",
                                               "LOCPATH": locales})
    frame = session.frame(p.pid, MAIN_TITLE)
    bar = wait_until(lambda: acc_find(frame, role="menu bar"), 20, "the menu bar")
    check_equal([acc_name(c) for c in acc_children(bar)], ["Datei"], "entries of the menu bar")
    menu = acc_find(bar, role="menu", name="Datei")
    check_equal([acc_name(c) for c in acc_children(menu)],
                ["Hauptfenster drucken", "Servereinstellungen\u2026", "Neu laden",
                 "Tovina beenden"], "items of Datei")

    def page():
        doc = session.document(frame, 20)
        return doc if acc_find(doc, role="heading", name="Desktop-Zugangsdaten") else None

    doc = wait_until(page, 30, "the settings page in German")
    for role, name in (("heading", "Website-Berechtigungen"), ("push button", "Verbinden"),
                       ("push button", "Im Schl\u00fcsselbund speichern")):
        check(acc_find(doc, role=role, name=name) is not None, f"no {role} {name!r} on the page")
    check(acc_find(doc, name="Server-URL", predicate=lambda a: acc_role(a) == "entry")
          is not None, "no field named Server-URL")

    session.key(wid, "ctrl+f")
    wait_until(lambda: (lambda e: e if e is not None and acc_showing(e) else None)(
        acc_find(frame, predicate=lambda a: acc_name(a) == "In Seite suchen"
                 and acc_role(a) in ("entry", "text"))), 20, "the find field in German")
    session.type_text(wid, "xyzzy")

    def position():
        labels = [acc_name(a) for a in acc_find_all(frame, role="status bar") if acc_showing(a)]
        return next((t for t in labels if t in ("Keine Treffer", "No matches")), None)

    wait_equal(position, "Keine Treffer", 20, "the find bar's count")
    for name in ("Vorheriger Treffer", "N\u00e4chster Treffer", "Suchleiste schlie\u00dfen"):
        check(acc_find(frame, role="push button", name=name) is not None, f"no button {name!r}")
    session.key(wid, "ctrl+q")
    check_equal(p.wait_exit(20), 0, "exit status after Quit")

    # The error page: its headings from the page, what happened from the shell.
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    refused = f"http://127.0.0.1:{s.getsockname()[1]}/app"
    s.close()
    p, wid = start_shell(session, args.shell, {"LANG": "de_DE.UTF-8", "LC_ALL": "",
                                               "LOCPATH": locales, "TOVINA_SERVER_URL": refused})
    frame = session.frame(p.pid, MAIN_TITLE)

    def error_page():
        doc = acc_find(frame, role="document web")
        found = doc is not None and acc_find(doc, role="heading", name="Adresse")
        return doc if found else None

    doc = wait_until(error_page, 40, "the error page in German")
    check(acc_find(doc, role="heading", name="Der Server hat die Verbindung abgelehnt")
          is not None, "no German title on the error page")
    check_equal(sorted(acc_name(b) for b in acc_find_all(doc, role="push button")),
                ["Erneut versuchen", "Servereinstellungen\u2026"], "buttons of the error page")
    session.key(wid, "ctrl+q")
    check_equal(p.wait_exit(20), 0, "exit status after Quit on the error page")


if __name__ == "__main__":
    main()
