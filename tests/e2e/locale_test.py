"""What pages learn of the user's languages, from the locale the shell runs in."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import case, check, check_equal, main, start_shell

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


if __name__ == "__main__":
    main()
