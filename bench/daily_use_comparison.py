#!/usr/bin/python3
"""Daily-use behaviours of the shell beside Chromium's app mode and GNOME Web's web-app mode,
observed on this machine and printed as one markdown table.

Every contender runs each scenario in a private desktop of its own (Xvfb, openbox, a private
D-Bus session with a stand-in notification service, fresh HOME and XDG folders, a stand-in
URL handler registered through mimeapps.list) against one small site served on loopback
(two ports, so that there is a second origin). What a cell says comes from what can be seen
from outside: the loopback servers' logs and what pages post back to them, the X window list
and properties, the accessibility tree, the URL handler's log and the notification
service's log. Screenshots of every scenario are kept in the artifacts folder for the
behaviours that only a look can settle; cells that were read off them say "(by hand)" in
the notes, not here.

    /usr/bin/python3 bench/daily_use_comparison.py --build build [--only shell,chromium,web]
        [--artifacts DIR]

A contender that is not installed is skipped with a note.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

from bench_support import Session, process_tree  # noqa: E402
from harness import (SCREEN_HEIGHT, SCREEN_WIDTH, acc_children, acc_extents, acc_find,  # noqa: E402
                     acc_find_all, acc_name, acc_role, acc_showing, atspi, run_tool,
                     send_delete_window, settle, window_geometry, window_title)
from error_page_test import free_port, self_signed_server  # noqa: E402
from popup_test import opened, url_recorder  # noqa: E402

NOTIFICATION_SERVICE = os.path.join(HERE, "..", "tests", "e2e", "permissions",
                                    "notification_service.py")

# ---------------------------------------------------------------------------------------
# The test site. A page in the main window takes its orders from the bench: it polls
# /focus and focuses the element named there, so a real key press (Return) then activates
# it with the user's gesture, the same way in every program, without knowing where the
# program draws its page.

COMMON = """
async function post(name, value) {
  await fetch("/result/" + name, { method: "POST", body: JSON.stringify(value || {}) });
}
let lastOrder = 0;
setInterval(async () => {
  try {
    const order = await (await fetch("/focus")).json();
    if (order.seq > lastOrder) {
      lastOrder = order.seq;
      const el = document.getElementById(order.id);
      el.focus();
      post("focused-" + order.seq, { id: order.id, active: document.activeElement === el });
    }
  } catch (e) {}
}, 150);
addEventListener("pageshow", () => post("shown", { path: location.pathname,
                                                  width: innerWidth }));
addEventListener("resize", () => post("resized", { width: innerWidth }));
"""


def html(title, body, script=""):
    return (f"<!doctype html><html><head><meta charset=\"utf-8\"><title>{title}</title></head>"
            f"<body><h1>{title}</h1>{body}<script>{COMMON}\n{script}</script></body></html>")


CHILD = """<!doctype html><html><head><meta charset="utf-8"><title>%(title)s</title></head>
<body><h1>%(title)s</h1><script>
fetch("/result/%(name)s", { method: "POST", body: JSON.stringify({ cookie: document.cookie,
  opener: window.opener !== null }) });
</script></body></html>"""

IDP = """<!doctype html><html><head><meta charset="utf-8"><title>Provider sign-in</title></head>
<body><h1>Provider</h1><script>
(async () => {
  await fetch("/result/idp", { method: "POST", body: JSON.stringify({
      opener: window.opener !== null }) });
  window.opener.postMessage({ token: "t-1" }, %(app)s);
  setTimeout(() => window.close(), 300);
})();
</script></body></html>"""

APP_SCRIPT = """
const OTHER = %(other)s;
addEventListener("message", (e) => post("sso", { data: e.data, origin: e.origin }));
document.getElementById("signin").addEventListener("click", () => {
  window.open(OTHER + "/idp.html", "sso", "width=480,height=560");
});
document.getElementById("export").addEventListener("click", async () => {
  const r = await fetch("/slow");
  const { path } = await r.json();
  window.open(OTHER + path);
});
setTimeout(() => window.open(OTHER + "/ad.html"), 500);  // nobody asked for this one
"""

APP_BODY = """<p><button id="signin">Sign in</button> <button id="export">Export</button>
<a id="orders" href="/orders.html" target="_blank">Orders</a></p>
<p><a id="docs" href="%(other)s/docs.html">Docs elsewhere</a>
<a id="mail" href="mailto:sales@example.com?subject=Order%%207">Mail us</a>
<a id="tel" href="tel:+4930123456">Call us</a></p>"""

FRUIT = "An apple a day; apple pie; and one more APPLE."

FIND_SCRIPT = """
// What a find leaves selected (or highlighted) once its bar is closed.
setInterval(() => {
  const s = String(getSelection());
  if (s) post("selection", { text: s });
}, 200);
"""

NOTIFY_SCRIPT = """
document.getElementById("notify").addEventListener("click", async () => {
  post("before", { permission: Notification.permission });
  const permission = await Notification.requestPermission();
  post("permission", { permission });
  if (permission === "granted") new Notification("Invoice 42 is due", { body: "from the page" });
});
"""

LOCATE_SCRIPT = """
navigator.geolocation.getCurrentPosition(() => post("location", { ok: true }),
                                         (e) => post("location", { code: e.code }));
"""

SPELL_BODY = ("<textarea id='note' aria-label='Note' spellcheck='true' rows='4' cols='40'>"
              "recieve</textarea>")

# ---------------------------------------------------------------------------------------
# The contenders


class Contender:
    """How to start one program on a URL with a profile that survives a restart."""

    key = ""
    label = ""

    def available(self):
        raise NotImplementedError

    def version(self):
        return ""

    def command(self, session, url):
        raise NotImplementedError

    def start(self, session, url):
        argv, env = self.command(session, url)
        log = open(os.path.join(session.artifacts, f"{self.key}-{len(session.runs)}.log"), "wb")
        p = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=log,
                             stderr=subprocess.STDOUT, start_new_session=True, cwd=session.tmp)
        session.runs.append(p)
        return p


class Shell(Contender):
    key, label = "shell", "Tovina Desktop"

    def __init__(self, binary):
        self.binary = os.path.abspath(binary)

    def available(self):
        return os.access(self.binary, os.X_OK)

    def version(self):
        return "this build"

    def command(self, session, url):
        return [self.binary], dict(session.env, TOVINA_SERVER_URL=url)


class Installed(Contender):
    """A program of the system, found on PATH (or not)."""

    def __init__(self, binary):
        self.binary = binary

    def available(self):
        return bool(self.binary) and os.access(self.binary, os.X_OK)

    def version(self):
        return run_tool(self.binary, "--version", check_rc=False).strip()


class Chromium(Installed):
    key, label = "chromium", "Chromium --app"

    def command(self, session, url):
        profile = os.path.join(session.env["HOME"], "chromium-profile")
        argv = [self.binary, f"--app={url}", f"--user-data-dir={profile}", "--no-first-run",
                "--disable-background-networking", "--disable-component-update",
                "--disable-sync", "--disable-gpu", "--disable-quic",
                "--force-renderer-accessibility"]
        if os.geteuid() == 0:
            argv.append("--no-sandbox")  # the sandbox refuses to run as root
        # Without this Chromium's own windows stay out of the accessibility tree.
        return argv, dict(session.env, ACCESSIBILITY_ENABLED="1")


class GnomeWeb(Installed):
    """GNOME Web's web-app mode: a profile folder of the form its "Install as Web App" writes,
    with the launcher it writes beside it."""

    key, label = "web", "GNOME Web web app"
    APP_ID = "org.gnome.Epiphany.WebApp_tovinabench"

    def command(self, session, url):
        data = session.env["XDG_DATA_HOME"]
        profile = os.path.join(data, self.APP_ID)
        desktop = os.path.join(profile, self.APP_ID + ".desktop")
        if not os.path.exists(desktop):
            os.makedirs(profile, exist_ok=True)
            open(os.path.join(profile, ".app"), "w").close()
            with open(desktop, "w") as f:
                f.write(f"[Desktop Entry]\nName=Bench\nExec={self.binary} --application-mode "
                        f"\"--profile={profile}\" {url}\nType=Application\n"
                        f"StartupWMClass={self.APP_ID}\n")
            apps = os.path.join(data, "applications")
            os.makedirs(apps, exist_ok=True)
            os.symlink(desktop, os.path.join(apps, self.APP_ID + ".desktop"))
        # Started a second time in one desktop, its sandboxed web process cannot reach the
        # display and dies at once; nothing measured here depends on that sandbox.
        return ([self.binary, "--application-mode", f"--profile={profile}", url],
                dict(session.env, WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS="1"))


# ---------------------------------------------------------------------------------------
# Observing


class Bench:
    """One scenario's private desktop and site."""

    def __init__(self, name, contender, artifacts):
        self.contender = contender
        self.session = Session(f"{contender.key}-{name}", artifacts)
        self.session.runs = []
        self.session.window_manager()
        self.session.env["LANGUAGE"] = "en_US"  # a desktop session's language, for spelling
        self.app = self.session.server()
        self.other = self.session.server()
        self.order = {"seq": 0, "id": ""}
        self.app.handle("/focus", self._focus_order)
        self.other.handle("/focus", self._focus_order)
        self.urls = url_recorder(self.session, ["http", "https", "mailto", "tel"])
        self.notes = os.path.join(self.session.tmp, "notifications.jsonl")
        service = subprocess.Popen(["/usr/bin/python3", NOTIFICATION_SERVICE, self.notes],
                                   env=self.session.env, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, text=True)
        self.session._children.append(service)
        service.stdout.readline()
        self.proc = None

    def _focus_order(self, h):
        body = json.dumps(self.order).encode()
        h._send(200, "application/json", body)

    # -- the program

    def start(self, url, tries=3):
        """Starts the program and returns its first new window. A start whose window is gone
        a moment later is tried again."""
        for attempt_no in range(tries):
            before = set(self.windows())
            self.proc = self.contender.start(self.session, url)
            deadline = time.monotonic() + 60
            new = []
            while time.monotonic() < deadline and not new:
                new = [w for w in self.windows() if w not in before]
                time.sleep(0.2)
            if new:
                settle(2)
                if new[0] in self.windows() and self.proc.poll() is None:
                    self.main = new[0]
                    self.restarts = attempt_no
                    return new[0]
            self.kill()
            settle(2)
        raise RuntimeError(f"no lasting window after {tries} starts")

    def close(self, timeout=15):
        """Closes the main window as the window manager's close button does, and waits for the
        program to end (then ends what is left of it)."""
        for w in list(self.windows()):
            send_delete_window(w, self.session.display)
            break
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline and self.proc.poll() is None:
            time.sleep(0.2)
        clean = self.proc.poll() is not None
        self.kill()
        return clean

    def kill(self):
        if self.proc is None:
            return
        for pid in process_tree(self.proc.pid):
            try:
                os.kill(pid, 9)
            except OSError:
                pass
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            pass
        self.proc = None
        settle(1)

    def finish(self):
        self.kill()
        self.session.close()

    # -- what can be seen

    def windows(self):
        """{id: title} of the mapped, titled toplevels on the display."""
        out = run_tool("xdotool", "search", "--onlyvisible", "--name", ".", check_rc=False)
        found = {}
        for w in out.split():
            t = window_title(int(w))
            if t and not t.startswith("Openbox"):
                found[int(w)] = t
        return found

    def titles(self):
        return sorted(self.windows().values())

    def shot(self, label):
        return self.session.screenshot(label)

    def press(self, element, *keys):
        """Focuses the element of the main window's page, then presses keys (Return by
        default) into the window, as a keyboard user does."""
        self.order = {"seq": self.order["seq"] + 1, "id": element}
        try:
            self.app.wait_result(f"focused-{self.order['seq']}", 15)
        except Exception:
            return False
        self.key(*(keys or ("Return",)))
        return True

    def key(self, *keys):
        self.session.focus(self.main)
        run_tool("xdotool", "key", "--clearmodifiers", "--delay", "80", *keys)

    def result(self, server, name, timeout, count=1):
        try:
            return server.wait_result(name, timeout, count)
        except Exception:
            return None

    def results(self, server, name):
        return list(server.results.get(name, []))

    def accessible_apps(self):
        return acc_children(atspi().get_desktop(0))

    def find_everywhere(self, predicate):
        out = []
        for app in self.accessible_apps():
            out.extend(acc_find_all(app, predicate=predicate))
        return out

    def document_buttons(self):
        docs = self.find_everywhere(lambda a: acc_role(a) == "document web")
        names = []
        for d in docs:
            names += [acc_name(b) for b in acc_find_all(d, role="push button") if acc_name(b)]
        return names


def full_screen(window_id):
    out = run_tool("xprop", "-id", str(window_id), "_NET_WM_STATE", check_rc=False)
    return "_NET_WM_STATE_FULLSCREEN" in out


def attempt(cells, row, fn):
    try:
        cells[row] = fn()
    except Exception as e:  # a cell that could not be observed says so
        cells[row] = f"not observed ({type(e).__name__}: {str(e)[:60]})"
        traceback.print_exc()


# ---------------------------------------------------------------------------------------
# Scenarios: each returns {row: cell}


def popups_and_links(b):
    cells = {}
    b.app.page("/app.html", html("App", APP_BODY % {"other": b.other.base},
                                 APP_SCRIPT % {"other": json.dumps(b.other.base)}),
               headers={"Set-Cookie": "sid=s3cret; Path=/"})
    b.app.page("/orders.html", CHILD % {"title": "Orders", "name": "orders"})

    def slow(h):
        time.sleep(1.5)  # the click is well over when the answer comes
        h._send(200, "application/json", b'{"path": "/report.html"}')

    b.app.handle("/slow", slow)
    b.other.page("/idp.html", IDP % {"app": json.dumps(b.app.base)})
    b.other.page("/report.html", CHILD % {"title": "Report", "name": "report"})
    b.other.page("/ad.html", CHILD % {"title": "Advert", "name": "ad"})
    b.other.page("/docs.html", CHILD % {"title": "Docs", "name": "docs"})
    b.start(f"{b.app.base}/app.html")
    b.app.wait_result("shown", 30)
    settle(2)
    ad_loaded = bool(b.other.requests_for("/ad.html"))
    b.shot("unasked-popup")
    bars = [acc_name(label) for bar in b.find_everywhere(
        lambda a: acc_role(a) == "info bar" and acc_showing(a))
        for label in acc_find_all(bar, role="label")]
    bars = [t for t in bars if "--no-sandbox" not in t]  # Chromium's own, run as root
    cells["unasked"] = ("opened" if ad_loaded else "blocked") + \
        (f" with a notice {bars[0]!r}" if bars else "") + f"; windows: {b.titles()}"

    def sso():
        b.press("signin")
        idp = b.result(b.other, "idp", 15)
        if idp is None:
            handed = [u for u in opened(b.urls) if "idp" in u]
            return (f"popup did not load; {'handed to the desktop browser; ' if handed else ''}"
                    f"windows: {b.titles()}")
        msg = b.result(b.app, "sso", 10)
        shown = b.titles()
        settle(2)
        gone = "Provider sign-in" not in " ".join(b.titles())
        return (f"popup loaded{' (opener set)' if idp['opener'] else ' (no opener)'}; "
                f"message {'arrived' if msg else 'lost'}; "
                f"{'closed itself' if gone else 'stayed open'}; windows while open: {shown}")

    attempt(cells, "sso", sso)

    def after_await():
        b.press("export")
        report = b.result(b.other, "report", 12)
        b.shot("after-await")
        return ("opened" if report else "not opened") + f"; windows: {b.titles()}"

    attempt(cells, "await", after_await)

    def blank():
        before = set(b.windows())
        b.press("orders")
        out = b.result(b.app, "orders", 12)
        settle(1)
        new = [t for w, t in b.windows().items() if w not in before]
        handed = [u for u in opened(b.urls) if "orders" in u]
        if out is None:
            return "to the desktop browser" if handed else "not opened"
        holder = [t for t in b.titles() if "Orders" in t]
        return (f"opened in {'a new window ' if new else 'an existing window '}"
                f"{holder[0] if holder else ''!r}; "
                f"cookie {'sent' if out['cookie'] == 'sid=s3cret' else 'missing'}")

    attempt(cells, "blank", blank)

    def elsewhere():
        for w in list(b.windows()):
            if w != b.main:
                send_delete_window(w, b.session.display)
        settle(1)
        before = set(b.windows())
        loads = len(b.app.requests_for("/app.html"))
        b.press("docs")
        settle(3)
        handed = [u for u in opened(b.urls) if "docs" in u]
        loaded = b.results(b.other, "docs")
        new = [t for w, t in b.windows().items() if w not in before]
        b.shot("other-origin-link")
        if handed and not loaded:
            return "handed to the desktop browser; page kept"
        if loaded:
            where = f"new window {new[0]!r}" if new else "in the app window (page replaced)"
            return f"loaded {where}"
        return f"nothing happened; windows {b.titles()}; loads of the page {loads}"

    attempt(cells, "other-origin", elsewhere)

    def schemes():
        out = []
        for element, scheme in (("mail", "mailto:"), ("tel", "tel:")):
            # After an other-origin load in the window, come back to the app page first.
            if b.main not in b.windows() or "App" not in b.windows().get(b.main, ""):
                pass
            loads = len(b.app.requests_for("/app.html"))
            if not b.press(element):
                out.append(f"{scheme} page gone, not tried")
                continue
            settle(3)
            b.shot(f"{element}-link")
            handed = [u for u in opened(b.urls) if u.startswith(scheme)]
            kept = len(b.app.requests_for("/app.html")) == loads
            asks = [acc_name(a) for a in b.find_everywhere(
                lambda a: acc_role(a) == "push button" and acc_showing(a)
                and acc_name(a).startswith("Open "))]
            if asks:
                b.key("Escape")
                settle(1)
            out.append(f"{scheme} {'to desktop handler' if handed else 'not handed on'}"
                       f"{' after asking (' + repr(asks[0]) + ')' if asks else ''}"
                       f"{', page kept' if kept else ', page reloaded'}")
        return "; ".join(out)

    # The other-origin link may have replaced the page: start again for the schemes.
    b.kill()
    b.start(f"{b.app.base}/app.html")
    b.app.wait_result("shown", 30, count=2)
    attempt(cells, "schemes", schemes)
    return cells


def keys(b):
    cells = {}
    links = {"one": "<p><a id='next' href='/two'>to two</a></p>",
             "two": "<p><a id='next' href='/three'>to three</a></p>",
             "three": f"<p>{FRUIT}</p>"}
    for name, body in links.items():
        b.app.page(f"/{name}", html(name.capitalize(), body, FIND_SCRIPT))
    b.start(f"{b.app.base}/one")
    b.app.wait_result("shown", 30)
    width = b.app.results["shown"][0]["width"]
    for n, (page, _) in enumerate((("/one", 0), ("/two", 0))):
        b.press("next")
        b.app.wait_result("shown", 15, count=n + 2)

    def shown_after(*keys):
        count = len(b.results(b.app, "shown"))
        b.key(*keys)
        got = b.result(b.app, "shown", 5, count + 1)
        return got["path"] if got else "no change"

    def history():
        seen = [shown_after("alt+Left"), shown_after("alt+Left"), shown_after("alt+Right")]
        ok = seen == ["/two", "/one", "/two"]
        return ("works" if ok else "no") + f" (three, then {', '.join(seen)})"

    attempt(cells, "history", history)

    def reloads():
        out = []
        page = b.results(b.app, "shown")[-1]["path"]
        for k in ("F5", "ctrl+shift+r"):
            before = len(b.app.requests_for(page))
            b.key(k)
            settle(2)
            got = b.app.requests_for(page)[before:]
            if not got:
                out.append(f"{k}: no reload")
                continue
            h = {x.lower(): y.lower() for x, y in got[-1].headers.items()}
            bypass = "no-cache" in h.get("cache-control", "") + h.get("pragma", "")
            out.append(f"{k}: reload{' bypassing cache' if bypass else ''}")
        return "; ".join(out)

    attempt(cells, "reload", reloads)

    def zoom():
        out = []
        for k in ("ctrl+plus", "ctrl+minus", "ctrl+0"):
            before = len(b.results(b.app, "resized"))
            b.key(k)
            settle(1.5)
            after = b.results(b.app, "resized")[before:]
            out.append(f"{k}: {after[-1]['width'] if after else '-'}")
        changed = any(not c.endswith("-") for c in out)
        return ("zooms" if changed else "no zoom") + f" (CSS width {width}; " + ", ".join(out) + ")"

    attempt(cells, "zoom", zoom)

    def find():
        # Go to the page with the fruit, then find in it.
        b.key("alt+Right")
        b.app.wait_result("shown", 10, count=len(b.results(b.app, "shown")))
        settle(1)
        b.key("ctrl+f")
        settle(1)
        run_tool("xdotool", "type", "--delay", "60", "apple")
        settle(1)
        b.shot("find-bar")
        fields = b.find_everywhere(lambda a: acc_role(a) in ("entry", "text") and acc_showing(a)
                                   and "apple" in (a.get_text_iface().get_text(0, -1)
                                                   if a.get_text_iface() else ""))
        b.key("Return", "Escape")
        settle(1)
        sel = b.results(b.app, "selection")
        found = any(s["text"].lower() == "apple" for s in sel)
        bar = "find field on screen" if fields else "no find field seen"
        return (("finds" if found or fields else "no find bar") +
                f" ({bar}; match {'selected' if found else 'not selected'})")

    attempt(cells, "find", find)

    def full():
        before = window_geometry(b.main)
        b.key("F11")
        settle(2)
        on = full_screen(b.main)
        g = window_geometry(b.main)
        b.shot("full-screen")
        b.key("F11")
        settle(2)
        off = not full_screen(b.main)
        return (("full screen" if on else "no full screen") + (f", {g.width}x{g.height}") +
                (", F11 again leaves it" if on and off else "") + f" (was {before})")

    attempt(cells, "fullscreen", full)

    def menus():
        bars = b.find_everywhere(lambda a: acc_role(a) == "menu bar")
        tops = [acc_name(m) for bar in bars for m in acc_children(bar)]
        buttons = [acc_name(x) for x in b.find_everywhere(
            lambda a: acc_role(a) in ("toggle button", "push button") and acc_showing(a)
            and acc_name(a) in ("Menu", "Chromium", "App menu"))]
        has = [m for m in tops if m.replace("_", "") in ("View", "Go")]
        return (f"menu bar {tops}" if tops else "no menu bar") + \
            (f", menu button {sorted(set(buttons))}" if buttons else "") + \
            ("" if has else "; no View/Go menus")

    attempt(cells, "menus", menus)
    return cells


def error_pages(b):
    cells = {}

    def observe(url, label, server_later=None):
        b.start(url)
        settle(5)
        b.shot(label)
        title = b.windows().get(b.main, "?")
        buttons = b.document_buttons()
        retry = [n for n in buttons if "retry" in n.lower() or "reload" in n.lower()
                 or "try again" in n.lower()]
        text = f"title {title!r}; buttons {buttons or 'none seen'}"
        if server_later:
            recovered = server_later()
            text += "; " + recovered
        b.close()
        return text, retry

    def refused():
        port = free_port()
        url = f"http://127.0.0.1:{port}/back"

        def later():
            up = b.session.server(port=port)
            up.page("/back", html("Back", "<p>The server is up.</p>"))
            started = time.monotonic()
            try:
                up.wait_requests("/back", 1, 40)
                return f"recovers by itself ({time.monotonic() - started:.0f} s after the server)"
            except Exception:
                return "no recovery within 40 s"

        text, _ = observe(url, "refused", later)
        return text

    attempt(cells, "refused", refused)
    attempt(cells, "unknown", lambda: observe("http://tovina-bench.invalid/", "unknown-host")[0])

    def tls():
        port, log = self_signed_server(b.session)
        text, _ = observe(f"https://127.0.0.1:{port}/", "self-signed")
        saw = open(log).read().count("\n") if os.path.exists(log) else 0
        return text + f"; requests past the handshake: {saw}"

    attempt(cells, "tls", tls)
    return cells


def permissions(b):
    cells = {}
    b.app.page("/inbox", html("Inbox", "<p><button id='notify'>Notify me</button></p>",
                              NOTIFY_SCRIPT))
    b.app.page("/map", html("Map", "", LOCATE_SCRIPT))

    def notify():
        b.start(f"{b.app.base}/inbox")
        b.app.wait_result("shown", 30)
        b.press("notify")
        before = b.result(b.app, "before", 10)
        got = b.result(b.app, "permission", 8)
        b.shot("notification-permission")
        answer = got["permission"] if got else "asked"
        if got is None:
            allow = b.find_everywhere(lambda a: acc_role(a) == "push button" and acc_showing(a)
                                      and acc_name(a) in ("Allow", "Allow while visiting the site"))
            if allow:
                e = acc_extents(allow[0])
                b.session.click_at(e.x + e.width // 2, e.y + e.height // 2)
                got = b.result(b.app, "permission", 10)
                answer = (f"asked, pressed {acc_name(allow[0])!r} -> "
                          f"{got['permission'] if got else 'no answer'}")
            else:
                answer = "asked (no answer in 8 s, no Allow button seen)"
        settle(3)
        notes = open(b.notes).read().splitlines() if os.path.exists(b.notes) else []
        b.kill()
        return (f"permission {before['permission'] if before else '?'} -> {answer}; "
                f"desktop service got {len(notes)} notification(s)")

    attempt(cells, "notification", notify)

    def locate():
        b.start(f"{b.app.base}/map")
        first = b.result(b.app, "location", 8)
        b.shot("location-question")
        if first is not None:
            b.close()
            b.start(f"{b.app.base}/map")
            again = b.result(b.app, "location", 10, count=2)
            b.kill()
            return f"answered without asking ({first}); after restart {again}"
        deny = b.find_everywhere(lambda a: acc_role(a) == "push button" and acc_showing(a)
                                 and acc_name(a) in ("Deny", "Block", "Never allow"))
        if not deny:
            b.kill()
            return "no answer and no Deny/Block button seen"
        name = acc_name(deny[0])
        e = acc_extents(deny[0])
        b.session.click_at(e.x + e.width // 2, e.y + e.height // 2)
        answer = b.result(b.app, "location", 10)
        clean = b.close()
        b.start(f"{b.app.base}/map")
        again = b.result(b.app, "location", 10, count=2)
        b.shot("location-after-restart")
        b.kill()
        return (f"asked (pressed {name!r} -> {answer}); after restart "
                f"{'denied at once, not asked' if again and again.get('code') == 1 else 'asked again'}"
                f"{'' if clean else ' (closing did not end the program)'}")

    attempt(cells, "location", locate)
    return cells


def window_state(b):
    cells = {}
    b.app.page("/w", html("Window", "<p>Window state</p>"))

    def restore():
        wid = b.start(f"{b.app.base}/w")
        first = window_geometry(wid)
        run_tool("xdotool", "windowsize", "--sync", str(wid), "1000", "700", check_rc=False)
        run_tool("xdotool", "windowmove", "--sync", str(wid), "200", "150", check_rc=False)
        settle(2)
        moved = window_geometry(wid)
        clean = b.close()
        wid = b.start(f"{b.app.base}/w")
        settle(2)
        again = window_geometry(wid)
        b.kill()
        same_size = abs(again.width - moved.width) < 8 and abs(again.height - moved.height) < 8
        same_place = abs(again.x - moved.x) < 40 and abs(again.y - moved.y) < 40
        verdict = ("restored" if same_size and same_place else
                   "size restored, not position" if same_size else "not restored")
        return (f"{verdict} (opened {first}, set {moved}, after restart {again}"
                f"{'' if clean else '; close did not end it'})")

    attempt(cells, "window", restore)
    return cells


def spelling_and_print(b):
    cells = {}
    b.app.page("/notes", html("Notes", SPELL_BODY))
    b.app.page("/invoice", html("Invoice 42", "<p>Total: 12.00</p>"))

    def menu_items():
        items = b.find_everywhere(lambda a: acc_role(a) in ("menu item", "check menu item")
                                  and acc_showing(a))
        return [acc_name(i).replace("_", "") for i in items]

    def spelling():
        b.start(f"{b.app.base}/notes")
        b.app.wait_result("shown", 30)
        b.press("note", "End", "space", "BackSpace")
        settle(1.5)
        field = b.find_everywhere(lambda a: acc_name(a) == "Note" and acc_role(a) in (
            "entry", "text", "section") and acc_showing(a))
        if field:
            e = acc_extents(field[0])
            b.session.focus(b.main)
            run_tool("xdotool", "mousemove", "--sync", str(e.x + 20), str(e.y + e.height // 4 + 4),
                     check_rc=False)
            settle(0.3)
            run_tool("xdotool", "click", "3")
        else:
            b.key("shift+F10")
        settle(2)
        items = menu_items()
        b.shot("spelling-menu")
        b.key("Escape")
        settle(0.5)
        b.kill()
        return ("suggests 'receive'" if "receive" in items else "no suggestion") + \
            f" (menu: {items[:8]})"

    attempt(cells, "spelling", spelling)

    def print_to_file():
        b.start(f"{b.app.base}/invoice")
        b.app.wait_result("shown", 30)
        b.key("ctrl+p")
        settle(5)
        b.shot("print-dialog")
        cell = b.find_everywhere(lambda a: acc_role(a) == "table cell"
                                 and acc_name(a) == "Print to File")
        if cell:
            e = acc_extents(cell[0])
            b.session.click_at(e.x + e.width // 2, e.y + e.height // 2)
            settle(1.5)
            field = b.find_everywhere(lambda a: acc_role(a) == "push button"
                                      and acc_name(a).endswith(".pdf"))
            b.shot("print-to-file")
            offered = acc_name(field[0]) if field else "?"
            b.kill()
            return f"GTK dialog, Print to File offers {offered}"
        # Chromium: its own preview. Save opens the file chooser with the name it offers.
        dests = b.find_everywhere(lambda a: acc_showing(a) and "PDF" in acc_name(a))
        b.key("Return")  # its Save button has the focus
        settle(4)
        b.shot("print-save")
        folder = [acc_name(a) for a in b.find_everywhere(
            lambda a: acc_role(a) == "toggle button" and acc_showing(a) and acc_name(a))]
        names = b.find_everywhere(lambda a: acc_role(a) in ("text", "entry") and acc_showing(a)
                                  and a.get_text_iface() is not None
                                  and ".pdf" in a.get_text_iface().get_text(0, -1))
        offered = names[0].get_text_iface().get_text(0, -1) if names else "?"
        titles = b.titles()
        b.kill()
        return (f"own preview ({', '.join(sorted(set(acc_name(d) for d in dests))[:2]) or '?'}); "
                f"Save offers {offered!r} (folder buttons {folder[:4]}); windows {titles}")

    attempt(cells, "print", print_to_file)
    return cells


SCENARIOS = [popups_and_links, keys, error_pages, permissions, window_state, spelling_and_print]

ROWS = [
    ("sso", "SSO popup (click, other origin, postMessage to opener, close())"),
    ("await", "window.open after await fetch()"),
    ("blank", "same-origin target=_blank"),
    ("unasked", "popup without a gesture"),
    ("other-origin", "clicked link to another origin"),
    ("schemes", "mailto: / tel: links"),
    ("find", "Ctrl+F find"),
    ("fullscreen", "F11 full screen"),
    ("history", "Alt+Left / Alt+Right"),
    ("reload", "F5 / Ctrl+Shift+R"),
    ("zoom", "Ctrl+plus / minus / 0"),
    ("menus", "View / Go menus"),
    ("refused", "error page: connection refused"),
    ("unknown", "error page: unknown host"),
    ("tls", "error page: self-signed certificate"),
    ("notification", "notification from the page"),
    ("location", "geolocation request; remembered across restart"),
    ("window", "window size/position after restart (openbox)"),
    ("spelling", "spelling suggestions in a textarea"),
    ("print", "Print to File default name/location"),
]


def cell_text(s):
    return s.replace("|", "\\|").replace("\n", " ")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--chromium", default=shutil.which("chromium") or "")
    parser.add_argument("--epiphany", default=shutil.which("epiphany") or "")
    parser.add_argument("--only", default="", help="comma-separated subset of shell,chromium,web")
    parser.add_argument("--scenarios", default="", help="comma-separated scenario names")
    parser.add_argument("--artifacts", default="/tmp/daily-use-comparison")
    parser.add_argument("--run", help=argparse.SUPPRESS)
    parser.add_argument("--out", help=argparse.SUPPRESS)
    args = parser.parse_args()
    contenders = [Shell(os.path.join(args.build, "bundle", "tovina-desktop")),
                  Chromium(args.chromium), GnomeWeb(args.epiphany)]
    if args.only:
        contenders = [c for c in contenders if c.key in args.only.split(",")]
    scenarios = [s for s in SCENARIOS
                 if not args.scenarios or s.__name__ in args.scenarios.split(",")]
    columns = []
    for c in contenders:
        if not c.available():
            print(f"note: {c.label} is not installed; left out of this run")
            continue
        if not args.run:
            print(f"note: {c.label}: {c.version()}")
        columns.append(c)
    table = {c.key: {} for c in columns}
    if args.run:
        # One scenario of one program, in a process of its own: the accessibility library
        # binds to the first desktop's bus it sees.
        key, name = args.run.split(":")
        c = next(c for c in columns if c.key == key)
        scenario = next(s for s in SCENARIOS if s.__name__ == name)
        b = None
        cells = {}
        try:
            b = Bench(name, c, args.artifacts)
            cells = scenario(b)
        except Exception as e:
            traceback.print_exc()
            cells = {"failed-" + name: f"failed: {e}"}
        finally:
            if b is not None:
                b.finish()
        with open(args.out, "w") as f:
            json.dump(cells, f)
        return
    for c in columns:
        for scenario in scenarios:
            print(f"-- {c.key}: {scenario.__name__}", flush=True)
            out = os.path.join(args.artifacts, f"{c.key}-{scenario.__name__}.json")
            os.makedirs(args.artifacts, exist_ok=True)
            argv = [sys.executable, os.path.abspath(__file__), "--build", args.build,
                    "--chromium", args.chromium, "--epiphany", args.epiphany,
                    "--artifacts", args.artifacts, "--run", f"{c.key}:{scenario.__name__}",
                    "--out", out]
            try:
                subprocess.run(argv, timeout=420)
                with open(out) as f:
                    table[c.key].update(json.load(f))
            except (subprocess.TimeoutExpired, OSError, ValueError) as e:
                print(f"note: {c.key} {scenario.__name__}: {e}")
            print(json.dumps(table[c.key], indent=1), flush=True)
    print()
    print("| behaviour | " + " | ".join(c.label for c in columns) + " |")
    print("|---|" + "---|" * len(columns))
    for key, label in ROWS:
        if not any(key in table[c.key] for c in columns):
            continue
        print(f"| {label} | " + " | ".join(cell_text(table[c.key].get(key, "-"))
                                         for c in columns) + " |")
    print(f"\nScreenshots and logs: {args.artifacts}")


if __name__ == "__main__":
    main()
