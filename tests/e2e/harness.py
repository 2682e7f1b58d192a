"""Drives the real shell as a user would, inside a private desktop of its own.

Every case runs in its own process with: its own Xvfb display (number picked by Xvfb
itself), its own D-Bus session (unless the caller already provides a private one, as the
keyring wrapper does), fresh HOME and XDG folders, and loopback HTTP servers that log every
request. Input goes in through XTEST (xdotool), state is read from the X server and the
accessibility tree, never through a door into the product.

Only loopback addresses are ever bound or contacted.
"""

import argparse
import ctypes
import http.server
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import urllib.parse

SCREEN_WIDTH = 1920
SCREEN_HEIGHT = 1080

MAIN_TITLE = "Tovina"
SETTINGS_TITLE = "Tovina Desktop \u2014 Server settings"
CONNECTED_TEXT = "Connected. The main window now shows your server."
BRIDGE_MISSING_TEXT = "Open this page inside Tovina Desktop to change settings."
DEV_PORT = 3100

APP_COMMANDS = [
    "get_server_url",
    "set_server_url",
    "get_secure_value",
    "set_secure_value",
    "delete_secure_value",
    "print_main_window",
    "install_available_update",
    "forget_site_permissions",
    "get_shell_info",
    "get_update_status",
]


class Failure(Exception):
    """A check of a case did not hold."""


def check(condition, message):
    if not condition:
        raise Failure(message)


def check_equal(actual, expected, what):
    if actual != expected:
        raise Failure(f"{what}: expected {expected!r}, got {actual!r}")


def wait_until(probe, timeout, what, interval=0.1):
    """Calls probe until it returns something truthy; returns that, or fails naming `what`."""
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            value = probe()
            if value:
                return value
        except Failure:
            raise
        except Exception as e:  # the accessibility tree changes under our feet
            last_error = e
        if time.monotonic() >= deadline:
            detail = f" (last error: {last_error})" if last_error else ""
            raise Failure(f"timed out after {timeout}s waiting for {what}{detail}")
        time.sleep(interval)


def wait_equal(probe, expected, timeout, what):
    """Waits for probe() to give `expected`; fails showing the last value seen."""
    seen = []

    def attempt():
        seen[:] = [probe()]
        return seen[0] == expected

    try:
        wait_until(attempt, timeout, what)
    except Failure:
        raise Failure(f"{what}: expected {expected!r}, got {seen[0] if seen else None!r} "
                      f"after {timeout}s")


def settle(seconds=0.5):
    time.sleep(seconds)


# ---------------------------------------------------------------------------------------
# Loopback HTTP server


class Request:
    def __init__(self, method, path, headers, body):
        self.method = method
        self.path = path
        self.headers = headers
        self.body = body
        self.time = time.monotonic()

    def __repr__(self):
        return f"{self.method} {self.path}"


class LoopbackServer:
    """HTTP on loopback that logs every request, serves registered pages and records what
    pages post back to /result/<name> (JSON bodies)."""

    def __init__(self, port=0, also_ipv6=False, bind_timeout=0):
        self.requests = []
        self.results = {}
        self.pages = {}
        self.handlers = {}
        self.default_page = None
        self.extra_headers = {}
        self._cond = threading.Condition()
        self._servers = []
        self._threads = []
        handler = self._make_handler()
        self._servers.append(self._bind(http.server.ThreadingHTTPServer, ("127.0.0.1", port),
                                        handler, bind_timeout))
        self.port = self._servers[0].server_address[1]
        if also_ipv6:
            # "localhost" may resolve to ::1 first; answer there too when the host has it.
            class V6(http.server.ThreadingHTTPServer):
                address_family = socket.AF_INET6

            try:
                self._servers.append(V6(("::1", self.port), handler))
            except OSError:
                pass
        for s in self._servers:
            s.daemon_threads = True
            t = threading.Thread(target=s.serve_forever, daemon=True)
            t.start()
            self._threads.append(t)

    @staticmethod
    def _bind(cls, address, handler, bind_timeout):
        deadline = time.monotonic() + bind_timeout
        while True:
            try:
                return cls(address, handler)
            except OSError as e:
                if time.monotonic() >= deadline:
                    raise Failure(f"cannot listen on {address[0]}:{address[1]}: {e}")
                time.sleep(0.5)

    @property
    def base(self):
        return f"http://127.0.0.1:{self.port}"

    def isolate(self):
        """Makes the pages cross-origin isolated, which gives them a fine performance.now()."""
        self.extra_headers["Cross-Origin-Opener-Policy"] = "same-origin"
        self.extra_headers["Cross-Origin-Embedder-Policy"] = "require-corp"

    def page(self, path, body, content_type="text/html; charset=utf-8", headers=None):
        """Serves `body` at `path`, with `headers` (a dict) added to that response only."""
        if isinstance(body, str):
            body = body.encode("utf-8")
        self.pages[path] = (content_type, body, dict(headers or {}))

    def handle(self, path, respond):
        """Answers GET `path` with respond(handler): it writes the whole response itself, for
        headers, redirects, slow or broken bodies of its own."""
        self.handlers[path] = respond

    def redirect(self, path, location, status=302):
        def respond(h):
            h.send_response(status)
            h.send_header("Location", location)
            h.send_header("Content-Length", "0")
            h.end_headers()

        self.handle(path, respond)

    def _make_handler(self):
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def _record(self, body):
                with server._cond:
                    server.requests.append(
                        Request(self.command, self.path, dict(self.headers.items()), body))
                    server._cond.notify_all()

            def _send(self, status, content_type=None, body=b"", headers=None):
                self.send_response(status)
                if content_type:
                    self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.send_header("Access-Control-Allow-Origin", "*")
                for k, v in list(server.extra_headers.items()) + list((headers or {}).items()):
                    self.send_header(k, v)
                self.end_headers()
                if self.command != "HEAD":
                    self.wfile.write(body)

            def do_GET(self):
                self._record(b"")
                path = urllib.parse.urlsplit(self.path).path
                if path in server.handlers:
                    server.handlers[path](self)
                elif path in server.pages:
                    self._send(200, *server.pages[path])
                elif server.default_page is not None and not path.startswith("/result"):
                    self._send(200, *server.default_page)
                else:
                    self._send(404, "text/plain", b"not found")

            do_HEAD = do_GET

            def do_OPTIONS(self):
                self._record(b"")
                self.send_response(204)
                self.send_header("Access-Control-Allow-Origin", "*")
                self.send_header("Access-Control-Allow-Methods", "POST, GET")
                self.send_header("Access-Control-Allow-Headers", "Content-Type")
                self.send_header("Content-Length", "0")
                self.end_headers()

            def do_POST(self):
                length = int(self.headers.get("Content-Length", "0") or 0)
                body = self.rfile.read(length) if length else b""
                self._record(body)
                path = urllib.parse.urlsplit(self.path).path
                if path.startswith("/result/"):
                    name = path[len("/result/"):]
                    try:
                        value = json.loads(body.decode("utf-8"))
                    except ValueError:
                        value = {"unparsed": body.decode("utf-8", "replace")}
                    with server._cond:
                        server.results.setdefault(name, []).append(value)
                        server._cond.notify_all()
                self._send(204)

        return Handler

    def requests_for(self, path):
        with self._cond:
            return [r for r in self.requests
                    if urllib.parse.urlsplit(r.path).path == path and r.method == "GET"]

    def wait_requests(self, path, count, timeout, what=None):
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                got = [r for r in self.requests
                       if urllib.parse.urlsplit(r.path).path == path and r.method == "GET"]
                if len(got) >= count:
                    return got
                left = deadline - time.monotonic()
                if left <= 0:
                    raise Failure(f"timed out after {timeout}s waiting for "
                                  f"{what or f'{count} GET {path}'}; server saw "
                                  f"{self.requests!r}")
                self._cond.wait(left)

    def wait_result(self, name, timeout, count=1):
        deadline = time.monotonic() + timeout
        with self._cond:
            while len(self.results.get(name, [])) < count:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise Failure(f"timed out after {timeout}s waiting for the page to post "
                                  f"result {name!r}; server saw {self.requests!r}")
                self._cond.wait(left)
            return self.results[name][count - 1]

    def close(self):
        for s in self._servers:
            s.shutdown()
            s.server_close()


# ---------------------------------------------------------------------------------------
# X11 helpers


class _XClientMessage(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("window", ctypes.c_ulong),
        ("message_type", ctypes.c_ulong),
        ("format", ctypes.c_int),
        ("l", ctypes.c_long * 5),
    ]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _XClientMessage), ("pad", ctypes.c_long * 24)]


def send_delete_window(window_id, display_name):
    """Asks a toplevel to close exactly as a window manager does when the user clicks its
    close button: a WM_PROTOCOLS client message carrying WM_DELETE_WINDOW."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(_XEvent)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = x11.XOpenDisplay(display_name.encode())
    check(dpy, f"cannot open X display {display_name}")
    try:
        ev = _XEvent()
        ev.xclient.type = 33  # ClientMessage
        ev.xclient.window = window_id
        ev.xclient.message_type = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
        ev.xclient.format = 32
        ev.xclient.l[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
        ev.xclient.l[1] = 0  # CurrentTime
        check(x11.XSendEvent(dpy, window_id, 0, 0, ctypes.byref(ev)) != 0,
              "XSendEvent failed")
        x11.XFlush(dpy)
    finally:
        x11.XCloseDisplay(dpy)


class _XFixesCursorImage(ctypes.Structure):
    _fields_ = [
        ("x", ctypes.c_short),
        ("y", ctypes.c_short),
        ("width", ctypes.c_ushort),
        ("height", ctypes.c_ushort),
        ("xhot", ctypes.c_ushort),
        ("yhot", ctypes.c_ushort),
        ("cursor_serial", ctypes.c_ulong),
        ("pixels", ctypes.POINTER(ctypes.c_ulong)),
    ]


class _XcursorImage(ctypes.Structure):
    _fields_ = [
        ("version", ctypes.c_uint),
        ("size", ctypes.c_uint),
        ("width", ctypes.c_uint),
        ("height", ctypes.c_uint),
        ("xhot", ctypes.c_uint),
        ("yhot", ctypes.c_uint),
        ("delay", ctypes.c_uint),
        ("pixels", ctypes.POINTER(ctypes.c_uint32)),
    ]


class _XcursorImages(ctypes.Structure):
    _fields_ = [
        ("nimage", ctypes.c_int),
        ("images", ctypes.POINTER(ctypes.POINTER(_XcursorImage))),
        ("name", ctypes.c_char_p),
    ]


def pointer_shows(display_name, cursor_name):
    """Whether the X server shows now the cursor theme's `cursor_name` ("progress", "default"),
    one of its frames if it is animated, at the display's cursor size. The server keeps no names
    of the cursors GTK makes, so the images are compared."""
    x11 = ctypes.CDLL("libX11.so.6")
    xfixes = ctypes.CDLL("libXfixes.so.3")
    xcursor = ctypes.CDLL("libXcursor.so.1")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XFree.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xfixes.XFixesGetCursorImage.restype = ctypes.POINTER(_XFixesCursorImage)
    xfixes.XFixesGetCursorImage.argtypes = [ctypes.c_void_p]
    xcursor.XcursorGetTheme.restype = ctypes.c_char_p
    xcursor.XcursorGetTheme.argtypes = [ctypes.c_void_p]
    xcursor.XcursorGetDefaultSize.argtypes = [ctypes.c_void_p]
    xcursor.XcursorLibraryLoadImages.restype = ctypes.POINTER(_XcursorImages)
    xcursor.XcursorLibraryLoadImages.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int]
    xcursor.XcursorImagesDestroy.argtypes = [ctypes.POINTER(_XcursorImages)]
    dpy = x11.XOpenDisplay(display_name.encode())
    check(dpy, f"cannot open X display {display_name}")
    try:
        shown = xfixes.XFixesGetCursorImage(dpy)
        check(bool(shown), "XFixesGetCursorImage failed")
        s = shown.contents
        image = (s.width, s.height, s.xhot, s.yhot, [s.pixels[i] & 0xFFFFFFFF
                                                     for i in range(s.width * s.height)])
        x11.XFree(shown)
        frames = xcursor.XcursorLibraryLoadImages(cursor_name.encode(),
                                                  xcursor.XcursorGetTheme(dpy),
                                                  xcursor.XcursorGetDefaultSize(dpy))
        check(bool(frames), f"no cursor {cursor_name!r} in the cursor theme")
        try:
            for i in range(frames.contents.nimage):
                f = frames.contents.images[i].contents
                if (f.width, f.height, f.xhot, f.yhot, f.pixels[:f.width * f.height]) == image:
                    return True
            return False
        finally:
            xcursor.XcursorImagesDestroy(frames)
    finally:
        x11.XCloseDisplay(dpy)


def busy_over_window(session, window_id, step=0):
    """Whether the busy pointer ("progress") shows over the middle of a window once the pointer
    has moved there, `step` pixels off the middle: a page sets its own cursor on every move."""
    g = window_geometry(window_id)
    x, y = g.x + g.width // 2 + step, g.y + g.height // 2 + step
    # --sync waits for a motion event, and there is none when the pointer is there already.
    here = run_tool("xdotool", "getmouselocation", "--shell", check_rc=False)
    if f"X={x}\n" not in here or f"Y={y}\n" not in here:
        run_tool("xdotool", "mousemove", "--sync", str(x), str(y))
    settle(0.2)
    return pointer_shows(session.display, "progress")


def run_tool(*args, timeout=15, check_rc=True):
    p = subprocess.run(list(args), capture_output=True, text=True, timeout=timeout)
    if check_rc and p.returncode != 0:
        raise Failure(f"{' '.join(args)} failed ({p.returncode}): {p.stderr.strip()}")
    return p.stdout


class Geometry:
    def __init__(self, x, y, width, height):
        self.x, self.y, self.width, self.height = x, y, width, height

    def __repr__(self):
        return f"{self.width}x{self.height}+{self.x}+{self.y}"


def window_geometry(window_id):
    out = run_tool("xwininfo", "-id", str(window_id))

    def field(name):
        m = re.search(rf"{name}:\s+(-?\d+)", out)
        check(m, f"xwininfo gave no {name} for window {window_id}")
        return int(m.group(1))

    return Geometry(field("Absolute upper-left X"), field("Absolute upper-left Y"),
                    field("Width"), field("Height"))


def window_title(window_id):
    out = run_tool("xdotool", "getwindowname", str(window_id), check_rc=False)
    return out.rstrip("\n")


def windows_titled(title):
    """Ids of the mapped toplevels whose title is exactly `title`."""
    out = run_tool("xdotool", "search", "--onlyvisible", "--name",
                   "^" + re.escape(title) + "$", check_rc=False)
    ids = [int(x) for x in out.split()]
    return [i for i in ids if window_title(i) == title]


# ---------------------------------------------------------------------------------------
# Accessibility tree

_atspi = None


def atspi():
    global _atspi
    if _atspi is None:
        import warnings

        import gi

        # Some interface getters are marked deprecated but have no replacement in PyGObject.
        warnings.filterwarnings("ignore", category=DeprecationWarning)
        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi

        Atspi.init()
        _atspi = Atspi
    return _atspi


def acc_children(acc):
    out = []
    try:
        n = acc.get_child_count()
    except Exception:
        return out
    for i in range(n):
        try:
            c = acc.get_child_at_index(i)
        except Exception:
            c = None
        if c is not None:
            out.append(c)
    return out


def acc_role(acc):
    try:
        return acc.get_role_name()
    except Exception:
        return ""


def acc_name(acc):
    try:
        return acc.get_name() or ""
    except Exception:
        return ""


def acc_text(acc):
    """The text an element shows: its text content, else its name."""
    try:
        t = acc.get_text_iface()
        if t is not None:
            n = t.get_character_count()
            s = t.get_text(0, n)
            # Embedded objects stand in as U+FFFC; read their text instead.
            if "\ufffc" in s:
                s = "".join(acc_text(c) for c in acc_children(acc)) or s.replace("\ufffc", "")
            return s
    except Exception:
        pass
    return acc_name(acc)


def acc_walk(root, max_depth=40):
    stack = [(root, 0)]
    while stack:
        acc, depth = stack.pop()
        yield acc
        if depth < max_depth:
            kids = acc_children(acc)
            for c in reversed(kids):
                stack.append((c, depth + 1))


def acc_find_all(root, role=None, name=None, predicate=None):
    out = []
    for acc in acc_walk(root):
        if role is not None and acc_role(acc) != role:
            continue
        if name is not None and acc_name(acc) != name:
            continue
        if predicate is not None and not predicate(acc):
            continue
        out.append(acc)
    return out


def acc_showing(acc):
    """Whether the element is on screen: hidden bars stay in the tree."""
    try:
        return acc.get_state_set().contains(atspi().StateType.SHOWING)
    except Exception:
        return False


def notices(frame):
    """(text, bar) of each notice bar on screen in the window."""
    out = []
    for bar in acc_find_all(frame, role="info bar", predicate=acc_showing):
        label = acc_find(bar, role="label")
        if label is not None:
            out.append((acc_text(label), bar))
    return out


def acc_find(root, role=None, name=None, predicate=None):
    found = acc_find_all(root, role, name, predicate)
    return found[0] if found else None


def acc_enabled(acc):
    """Whether the widget takes input now (security questions take none for a moment after
    they appear)."""
    states = acc.get_state_set()
    A = atspi()
    return states.contains(A.StateType.ENABLED) and states.contains(A.StateType.SENSITIVE)


def wait_enabled(root, role, name, timeout=10):
    """The widget once it is there and takes input, as a user waits for a greyed button."""
    return wait_until(lambda: (lambda a: a if a is not None and acc_enabled(a) else None)(
        acc_find(root, role=role, name=name)), timeout, f"the {role} {name!r} to take input")


def acc_extents(acc):
    A = atspi()
    e = acc.get_extents(A.CoordType.SCREEN)
    return Geometry(e.x, e.y, e.width, e.height)


def acc_attributes(acc):
    try:
        return dict(acc.get_attributes() or {})
    except Exception:
        return {}


def acc_dump(root, max_depth=40):
    lines = []

    def rec(acc, depth):
        lines.append("  " * depth + f"{acc_role(acc)} {acc_name(acc)!r} "
                     f"text={acc_text(acc)[:80]!r}")
        if depth < max_depth:
            for c in acc_children(acc):
                rec(c, depth + 1)

    rec(root, 0)
    return "\n".join(lines)


# ---------------------------------------------------------------------------------------
# Processes


def process_stats():
    """(pid, fields of /proc/pid/stat after the command name) of every process: fields[1] is
    the parent, fields[3] the session."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat[stat.rfind(")") + 2:].split()
        if len(fields) > 3:
            yield int(entry), fields


def descendants(pid):
    """pid and every process below it."""
    children = {}
    for child, fields in process_stats():
        children.setdefault(int(fields[1]), []).append(child)
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(children.get(p, []))
    return out


SANITIZER_REPORT = re.compile(r"ERROR: (AddressSanitizer|LeakSanitizer)|runtime error: ")


class ShellProcess:
    def __init__(self, session, binary, extra_env, name, args=()):
        binary = os.path.abspath(binary or "")
        check(os.access(binary, os.X_OK), f"no executable at {binary}: build it first")
        self.session = session
        self.name = name
        self.stdout_path = os.path.join(session.tmp, f"{name}.stdout")
        self.stderr_path = os.path.join(session.tmp, f"{name}.stderr")
        env = dict(session.env)
        env.update(extra_env or {})
        self.env = env
        self.argv = [binary] + list(args)
        self._out = open(self.stdout_path, "wb")
        self._err = open(self.stderr_path, "wb")
        self.started = time.monotonic()
        self.proc = subprocess.Popen(self.argv, env=env, stdin=subprocess.DEVNULL,
                                     stdout=self._out, stderr=self._err,
                                     start_new_session=True, cwd=session.tmp)
        self.pid = self.proc.pid

    def wait_exit(self, timeout):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure(f"{self.name} did not exit within {timeout}s")

    def running(self):
        return self.proc.poll() is None

    def stdout(self):
        self._out.flush()
        with open(self.stdout_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def stderr(self):
        self._err.flush()
        with open(self.stderr_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def kill(self):
        if self.proc.poll() is None:
            tree = descendants(self.pid)
            for p in tree:
                try:
                    os.kill(p, signal.SIGKILL)
                except OSError:
                    pass
            self.proc.wait(10)
        self._out.close()
        self._err.close()


class Session:
    """A private desktop: Xvfb, D-Bus, temp HOME and XDG folders, artifacts folder."""

    def __init__(self, case_name, artifacts_dir, own_bus=True):
        self.case_name = case_name
        self.artifacts = os.path.join(artifacts_dir, case_name)
        shutil.rmtree(self.artifacts, ignore_errors=True)
        os.makedirs(self.artifacts, exist_ok=True)
        # Short: the accessibility bridge puts a socket below XDG_RUNTIME_DIR, and a socket
        # path has at most 107 bytes.
        self.tmp = tempfile.mkdtemp(prefix="tve2e-")
        self._procs = []
        self._children = []
        self._servers = []
        self._shot = 0
        # Reports of AddressSanitizer, LeakSanitizer or UndefinedBehaviorSanitizer from the
        # shell processes of a sanitizer build, read when the session closes.
        self.sanitizer_reports = []
        home = os.path.join(self.tmp, "home")
        runtime = os.path.join(self.tmp, "runtime")
        for d in (home, runtime):
            os.makedirs(d, mode=0o700)
        self.config_home = os.path.join(home, ".config")
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("TOVINA_", "XDG_", "DBUS_", "WAYLAND", "GTK_", "GDK_"))
               and k not in ("DISPLAY", "XAUTHORITY", "SESSION_MANAGER")}
        env.update({
            "HOME": home,
            "XDG_CONFIG_HOME": self.config_home,
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_STATE_HOME": os.path.join(home, ".local", "state"),
            "XDG_RUNTIME_DIR": runtime,
            "GDK_BACKEND": "x11",
            "NO_AT_BRIDGE": "0",
            "LANG": "C.UTF-8",
            "LC_ALL": "C.UTF-8",
        })
        if not own_bus:
            check(os.environ.get("DBUS_SESSION_BUS_ADDRESS"),
                  "this case must run inside a private D-Bus session")
            env["DBUS_SESSION_BUS_ADDRESS"] = os.environ["DBUS_SESSION_BUS_ADDRESS"]
        self.env = env
        try:
            if own_bus:
                self._start_bus()
            self._start_xvfb()
        except BaseException:
            self.close()
            raise
        # Our own tools (xdotool, AT-SPI, secret-tool) live in the same desktop.
        for k in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "HOME",
                  "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"):
            os.environ[k] = env[k]
        os.environ["NO_AT_BRIDGE"] = "0"

    def _start_bus(self):
        r, w = os.pipe()
        p = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                              f"--print-address={w}"], pass_fds=(w,), env=self.env,
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(w)
        self._children.append(p)
        address = self._read_line(r, 10, "the D-Bus session address")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address

    def _start_xvfb(self, attempts=3):
        # Servers starting at the same moment share one compiled keymap file, and now and then
        # one of them reads it half written and ends ("Failed to activate virtual core
        # keyboard"): such a server is started again.
        log_path = os.path.join(self.tmp, "xvfb.log")
        for attempt in range(1, attempts + 1):
            r, w = os.pipe()
            with open(log_path, "w") as log:
                p = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0",
                                      f"{SCREEN_WIDTH}x{SCREEN_HEIGHT}x24", "-nolisten", "tcp",
                                      "-noreset"], pass_fds=(w,), stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=log,
                                     start_new_session=True)
            os.close(w)
            self._children.append(p)
            try:
                number = self._read_line(r, 20, "the Xvfb display number")
                break
            except Failure:
                p.wait(5)
                if attempt == attempts:
                    with open(log_path, errors="replace") as log:
                        raise Failure(f"Xvfb did not start {attempts} times; it said: "
                                      f"{log.read()[-600:]}")
        self.display = ":" + number
        self.env["DISPLAY"] = self.display

    @staticmethod
    def _read_line(fd, timeout, what):
        import select

        data = b""
        deadline = time.monotonic() + timeout
        try:
            while not data.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([fd], [], [], left)[0]:
                    raise Failure(f"timed out waiting for {what}")
                chunk = os.read(fd, 256)
                if not chunk:
                    raise Failure(f"no {what}: the process ended")
                data += chunk
        finally:
            os.close(fd)
        return data.decode().strip()

    # -- servers and processes

    def server(self, port=0, also_ipv6=False, bind_timeout=0):
        s = LoopbackServer(port, also_ipv6, bind_timeout)
        self._servers.append(s)
        return s

    def dev_server(self):
        """The development server address that the dev variant loads: localhost:3100."""
        return self.server(DEV_PORT, also_ipv6=True, bind_timeout=60)

    def start(self, binary, env=None, name=None, args=()):
        p = ShellProcess(self, binary, env, name or f"shell{len(self._procs)}", args)
        self._procs.append(p)
        return p

    # -- files

    def server_json_path(self):
        return os.path.join(self.config_home, "com.tovina.desktop", "server.json")

    def read_server_json(self):
        try:
            with open(self.server_json_path(), "rb") as f:
                return f.read()
        except FileNotFoundError:
            return None

    def write_server_json(self, url):
        os.makedirs(os.path.dirname(self.server_json_path()), exist_ok=True)
        with open(self.server_json_path(), "wb") as f:
            f.write(saved_form_json(url))

    # -- X

    def window_manager(self):
        """Starts openbox on the display, for cases whose behaviour needs a window manager
        (full screen, geometry). Its own key and mouse bindings are left out: every key goes
        to the shell."""
        rc = os.path.join(self.tmp, "openbox-rc.xml")
        with open(rc, "w") as f:
            f.write('<?xml version="1.0"?>\n<openbox_config xmlns="http://openbox.org/3.4/rc">'
                    '<focus><focusNew>yes</focusNew></focus>'
                    '<desktops><number>1</number></desktops></openbox_config>\n')
        p = subprocess.Popen(["openbox", "--config-file", rc], env=self.env,
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, start_new_session=True)
        self._children.append(p)
        wait_until(lambda: "window id #" in run_tool(
            "xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check_rc=False), 20,
            "the window manager to take the display")

    def wait_window(self, title, timeout=30, count=1):
        """Waits for `count` mapped toplevels titled `title`; returns the first id."""
        ids = wait_until(lambda: (lambda w: w if len(w) >= count else None)(
            windows_titled(title)), timeout, f"a window titled {title!r}")
        return ids[0]

    def focus(self, window_id):
        """Raises and focuses a toplevel, as a window manager does on a click into it (there
        is none here)."""
        run_tool("xdotool", "windowraise", str(window_id), check_rc=False)
        run_tool("xdotool", "windowfocus", "--sync", str(window_id), timeout=10,
                 check_rc=False)
        settle(0.2)

    def key(self, window_id, *keys):
        """Key presses through XTEST into the focused window, as from a keyboard."""
        self.focus(window_id)
        run_tool("xdotool", "key", "--clearmodifiers", "--delay", "50", *keys)

    def type_text(self, window_id, text):
        self.focus(window_id)
        run_tool("xdotool", "type", "--delay", "30", "--", text)

    def click_at(self, x, y):
        # --sync waits for a motion event, and there is none when the pointer is there already.
        here = run_tool("xdotool", "getmouselocation", "--shell", check_rc=False)
        if f"X={x}\n" not in here or f"Y={y}\n" not in here:
            run_tool("xdotool", "mousemove", "--sync", str(x), str(y))
        settle(0.1)
        run_tool("xdotool", "click", "1")

    def click(self, acc, window_id=None):
        if window_id is not None:
            self.focus(window_id)
        e = acc_extents(acc)
        check(e.width > 0 and e.height > 0, f"element {acc_name(acc)!r} has no extents")
        self.click_at(e.x + e.width // 2, e.y + e.height // 2)

    def close_window(self, window_id):
        send_delete_window(window_id, self.display)

    def screenshot(self, label):
        settle(0.7)  # let the web process paint what the accessibility tree already shows
        self._shot += 1
        path = os.path.join(self.artifacts, f"{self._shot:02d}-{label}.png")
        run_tool("import", "-display", self.display, "-window", "root", path, timeout=30,
                 check_rc=False)
        return path

    # -- accessibility

    def app(self, pid, timeout=30):
        A = atspi()

        def probe():
            desk = A.get_desktop(0)
            for a in acc_children(desk):
                try:
                    if a.get_process_id() == pid:
                        return a
                except Exception:
                    continue
            return None

        return wait_until(probe, timeout, f"process {pid} in the accessibility tree")

    def frame(self, pid, title, timeout=30):
        def probe():
            app = self.app(pid, timeout)
            for f in acc_children(app):
                if acc_name(f) == title and acc_role(f) in ("frame", "window", "dialog"):
                    return f
            return None

        return wait_until(probe, timeout, f"a frame titled {title!r} in the accessibility tree")

    def document(self, frame, timeout=30, predicate=None):
        """The web document inside a frame, once loaded (and `predicate` holds, if given)."""

        def probe():
            d = acc_find(frame, role="document web")
            if d is not None and (predicate is None or predicate(d)):
                return d
            return None

        return wait_until(probe, timeout, "the web document of the window")

    def close(self):
        for p in self._procs:
            try:
                p.kill()
            except Exception:
                pass
            try:
                with open(p.stderr_path, "rb") as f:
                    text = f.read().decode("utf-8", "replace")
                if SANITIZER_REPORT.search(text):
                    self.sanitizer_reports.append((p.name, text))
            except OSError:
                pass
        for i, s in enumerate(self._servers):
            try:
                s.close()
                with open(os.path.join(self.artifacts, f"server{i}-requests.log"), "w") as f:
                    for r in s.requests:
                        f.write(f"{r.time:.3f} {r.method} {r.path} {len(r.body)} bytes\n")
            except Exception:
                pass
        for c in reversed(self._children):
            try:
                os.killpg(c.pid, signal.SIGTERM)
                c.wait(5)
            except Exception:
                try:
                    c.kill()
                except Exception:
                    pass
        shutil.rmtree(self.tmp, ignore_errors=True)


def saved_form_json(url):
    return ("{\n  \"serverUrl\": " + json.dumps(url, ensure_ascii=False) + "\n}").encode()


# ---------------------------------------------------------------------------------------
# Pages that call the bridge

# Calls each name in turn; a call that never settles counts as "pending". Posts everything
# at the end, with the rejection's own type so an Error object is not mistaken for a string.
PROBE_SCRIPT = """
const CALLS = %s;
async function probe() {
  const core = window.tovina && window.tovina.core;
  const out = { __interface: typeof (core && core.invoke),
                __webkit: typeof window.webkit };
  for (const [cmd, args] of CALLS) {
    if (!core) break;
    const pending = new Promise((r) => setTimeout(() => r({ state: "pending" }), 8000));
    let settled;
    try {
      settled = core.invoke(cmd, args).then(
          (v) => ({ state: "resolved", value: v }),
          (e) => ({ state: "rejected", type: typeof e, value: String(e) }));
    } catch (e) {
      settled = Promise.resolve({ state: "threw", value: String(e) });
    }
    out[cmd] = await Promise.race([settled, pending]);
  }
  await fetch("/result/%s", { method: "POST", body: JSON.stringify(out) });
}
probe();
"""


def probe_page(calls, result_name, heading="Probe page"):
    return ("<!doctype html><html><head><meta charset=\"utf-8\"><title>Probe</title></head>"
            f"<body><h1>{heading}</h1><script>" + PROBE_SCRIPT % (json.dumps(calls), result_name)
            + "</script></body></html>")


def not_allowed(cmd):
    return f"Command {cmd} not allowed by ACL"



# ---------------------------------------------------------------------------------------
# The settings page, seen through the accessibility tree


class SettingsPage:
    """The shell's settings page inside one window, found by role and label."""

    def __init__(self, session, pid, title, timeout=40):
        self.session = session
        self.pid = pid
        self.frame = session.frame(pid, title, timeout)
        self.doc = session.document(
            self.frame, timeout,
            predicate=lambda d: acc_find(d, role="heading", name="Tovina Desktop") is not None)

    def refresh(self):
        self.doc = self.session.document(self.frame, 20)

    def entry(self, label):
        def probe():
            return acc_find(self.doc, predicate=lambda a: acc_role(a) in (
                "entry", "password text", "text") and acc_name(a) == label)

        return wait_until(probe, 20, f"the field labelled {label!r}")

    def button(self, text):
        return wait_until(lambda: acc_find(self.doc, role="push button", name=text), 20,
                          f"the button {text!r}")

    def statuses(self):
        """Texts of the page's status paragraphs, in document order."""
        found = acc_find_all(self.doc, predicate=lambda a: acc_role(a) in (
            "status bar", "notification", "alert", "status"))
        return [acc_text(a) for a in found]

    def wait_status(self, text, timeout=20):
        return wait_until(lambda: text in self.statuses(), timeout,
                          f"status {text!r} (statuses now: {self.statuses()!r})")

    def field_text(self, label):
        return acc_text(self.entry(label))

    def placeholder(self, label):
        e = self.entry(label)
        attrs = acc_attributes(e)
        for k in ("placeholder-text", "placeholder"):
            if k in attrs:
                return attrs[k]
        try:
            return e.get_description() or ""
        except Exception:
            return ""


# ---------------------------------------------------------------------------------------
# Running one case


CASES = {}


def case(name, quiet=True):
    """Registers a case. A quiet case also fails when a shell it started wrote anything on
    standard output, or on standard error anything but its own log lines. Cases that open
    GTK's print dialog are not quiet, since the dialog itself warns on a desktop without a
    system bus."""

    def register(fn):
        CASES[name] = (fn, quiet)
        return fn

    return register


# A line of the shell's log on standard error (where no journal takes it).
LOG_LINE = re.compile(r"^tovina-desktop\[(\d+)\]: (?:(warning|debug): )?(.*)$")


def log_lines(text):
    """(pid, level, text) of each of the shell's log lines; level is "info", "warning" or
    "debug"."""
    out = []
    for line in text.splitlines():
        m = LOG_LINE.match(line)
        if m:
            out.append((int(m.group(1)), m.group(2) or "info", m.group(3)))
    return out


def foreign_lines(text):
    return "\n".join(line for line in text.splitlines() if not LOG_LINE.match(line))


def check_silent(session):
    for p in session._procs:
        check_equal(p.stdout(), "", f"standard output of {p.name}")
        check_equal(foreign_lines(p.stderr()), "", f"standard error of {p.name} (besides its log)")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case")
    parser.add_argument("--shell", help="the release executable")
    parser.add_argument("--dev", help="the variant that loads pages from localhost:3100")
    parser.add_argument("--failing-context", help="the variant whose context cannot be built")
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--session-bus", action="store_true",
                        help="use the D-Bus session the caller provides")
    parser.add_argument("--timeout", type=float, default=170,
                        help="give up (and clean up) after this many seconds")
    args = parser.parse_args()
    check(args.case in CASES, f"unknown case {args.case}; known: {sorted(CASES)}")

    def on_alarm(signum, frame):
        raise Failure(f"case did not finish within {args.timeout}s")

    signal.signal(signal.SIGALRM, on_alarm)
    signal.signal(signal.SIGTERM, on_alarm)
    signal.setitimer(signal.ITIMER_REAL, args.timeout)
    session = None
    status = 1
    try:
        session = Session(args.case, args.artifacts, own_bus=not args.session_bus)
        fn, quiet = CASES[args.case]
        fn(session, args)
        if quiet:
            check_silent(session)
        status = 0
        print(f"PASS {args.case}")
    except Failure as e:
        print(f"FAIL {args.case}: {e}")
        if session is not None:
            _keep_evidence(session)
    except Exception:
        traceback.print_exc()
        print(f"ERROR {args.case}")
        if session is not None:
            _keep_evidence(session)
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        if session is not None:
            session.close()
            for name, text in session.sanitizer_reports:
                print(f"FAIL {args.case}: sanitizer report from {name}:\n{text}")
                status = 1
    sys.exit(status)


def _keep_evidence(session):
    try:
        session.screenshot("at-failure")
    except Exception:
        pass
    for p in session._procs:
        if p.running():
            try:
                tree = acc_dump(session.app(p.pid, 5))
                with open(os.path.join(session.artifacts, f"{p.name}-a11y-tree.txt"), "w") as f:
                    f.write(tree + "\n")
            except Exception:
                pass
        for kind, text in (("stdout", p.stdout), ("stderr", p.stderr)):
            try:
                t = text()
            except Exception:
                continue
            if t:
                print(f"--- {p.name} {kind} ---\n{t[-4000:]}")


# ---------------------------------------------------------------------------------------
# The shell's windows and menu


def start_shell(session, binary, env=None, name=None, args=()):
    """Starts the shell and waits for its main window; returns (process, main window id)."""
    p = session.start(binary, env, name, args)
    wid = session.wait_window(MAIN_TITLE, 60)
    return p, wid


def menu_of(session, pid, frame_title):
    frame = session.frame(pid, frame_title)
    return wait_until(lambda: acc_find(frame, role="menu", name="File"), 20,
                      f"the File menu of the window {frame_title!r}")


def menu_entries(menu):
    """(role, name) of every entry of a menu, separators included."""
    return [(acc_role(c), acc_name(c)) for c in acc_children(menu)]


def choose_menu_item(session, pid, window_id, frame_title, item_text):
    """Opens File with a click on it and clicks the item, as a user does with the mouse."""
    menu = menu_of(session, pid, frame_title)
    session.focus(window_id)
    session.click(menu)

    def shown_item():
        item = acc_find(menu, role="menu item", name=item_text)
        if item is None:
            return None
        # A popup that was shown before keeps its size while hidden, not its position.
        e = acc_extents(item)
        if e.width > 0 and 0 <= e.x < SCREEN_WIDTH and 0 <= e.y < SCREEN_HEIGHT:
            return item
        return None

    item = wait_until(shown_item, 20, f"the menu item {item_text!r} on screen")
    settle(0.3)
    session.click(item)
    settle(0.3)


def minimum_size(window_id):
    """The minimum size a toplevel asks of the window manager (WM_NORMAL_HINTS), or None."""
    out = run_tool("xprop", "-id", str(window_id), "WM_NORMAL_HINTS", check_rc=False)
    m = re.search(r"minimum size: (\d+) by (\d+)", out)
    return (int(m.group(1)), int(m.group(2))) if m else None


def transient_for(window_id):
    out = run_tool("xprop", "-id", str(window_id), "WM_TRANSIENT_FOR", check_rc=False)
    m = re.search(r"window id # (0x[0-9a-fA-F]+)", out)
    return int(m.group(1), 16) if m else None


def toplevel_of(window_id):
    """The child of the root window that holds window_id (itself for a toplevel)."""
    current = window_id
    while True:
        out = run_tool("xwininfo", "-children", "-id", str(current), check_rc=False)
        m = re.search(r"Parent window id: (0x[0-9a-fA-F]+)( \(the root window\))?", out)
        if not m or m.group(2):
            return current
        current = int(m.group(1), 16)


def focused_toplevel():
    out = run_tool("xdotool", "getwindowfocus", "-f", check_rc=False).strip()
    return toplevel_of(int(out)) if out.isdigit() else None
