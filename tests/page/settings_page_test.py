#!/usr/bin/python3
"""The settings page in the shell's own browser engine (WebKitGTK), on a private Xvfb display.

The page is served from www/ over loopback HTTP. A stand-in for the shell's bridge is injected
before the page's script runs; it records every call and answers from each case's table.
Usage: settings_page_test.py --www DIR [--case NAME ...]
"""

import argparse
import atexit
import functools
import http.server
import json
import os
import subprocess
import shutil
import sys
import tempfile
import threading
import time
import traceback

BRIDGE_MISSING = "Open this page inside Tovina Desktop to change settings."
CHECKING = "Checking the update channel\u2026"
CONNECTED = "Connected. The main window now shows your server."
DEFAULT_TOKEN_PLACEHOLDER = "Leave blank when nothing is stored"
STATUS_IDS = ("server-status", "credential-status", "updates-status", "permissions-status",
              "bridge-status")


def start_xvfb():
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_fd), "-nolisten", "tcp", "-screen", "0", "1280x1024x24"],
        pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    atexit.register(lambda: (xvfb.terminate(), xvfb.wait()))
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_fd, 1)
        if not chunk:
            raise RuntimeError("Xvfb did not start")
        number += chunk
    os.close(read_fd)
    return ":" + number.decode().strip()


def start_http_server(directory):
    class Quiet(http.server.SimpleHTTPRequestHandler):
        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(
        ("127.0.0.1", 0), functools.partial(Quiet, directory=directory))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    atexit.register(server.shutdown)
    return "http://127.0.0.1:%d/index.html" % server.server_address[1]


# The stand-in bridge. Answers per command are taken in order and the last one repeats:
# {"resolve": v}, {"reject": v}, {"throw": v} (invoke throws instead of returning a promise) or
# {"defer": true} (settled later by the case through __standIn.settle).
STAND_IN = r"""
(function () {
  const table = %s;
  const state = { calls: [], pending: [] };
  state.settle = function (index, ok, value) {
    const p = state.pending[index];
    if (ok) p.resolve(value); else p.reject(value);
  };
  window.__standIn = state;
  const core = {
    invoke(command, args) {
      state.calls.push({ command: command, args: args === undefined ? "<undefined>" :
                         JSON.parse(JSON.stringify(args)), boundToCore: this === core });
      const answers = table[command] || [{ resolve: null }];
      const answer = answers.length > 1 ? answers.shift() : answers[0];
      if (answer.defer) {
        return new Promise((resolve, reject) => state.pending.push({ resolve, reject }));
      }
      if ("throw" in answer) throw answer.throw;
      if ("reject" in answer) return Promise.reject(answer.reject);
      return Promise.resolve(answer.resolve);
    },
  };
  window.tovina = { core: core };
})();
"""

SNAPSHOT = r"""
  const status = (id) => {
    const e = document.getElementById(id);
    return { text: e.textContent, error: e.classList.contains("error") };
  };
  const statuses = {};
  for (const id of %s) statuses[id] = status(id);
  return JSON.stringify({
    statuses: statuses,
    address: document.getElementById("server-url").value,
    token: document.getElementById("credential-value").value,
    tokenPlaceholder: document.getElementById("credential-value").placeholder,
    calls: window.__standIn ? window.__standIn.calls : null,
  });
""" % json.dumps(STATUS_IDS)

# Lets every promise reaction queued so far run before the page is inspected.
FLUSH = "await new Promise((r) => setTimeout(r, 0)); await new Promise((r) => setTimeout(r, 0));"


class CaseFailure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise CaseFailure(message)


def check_eq(actual, expected, what):
    if actual != expected:
        raise CaseFailure("%s: expected %r, got %r" % (what, expected, actual))


class Page:
    def __init__(self, url, timeout):
        self.url = url
        self.timeout = timeout
        self.loads = 0
        self.manager = WebKit2.UserContentManager()
        # Ephemeral: no cookie jar, storage or HTTP cache on disk, nothing carried between runs.
        self.view = WebKit2.WebView(user_content_manager=self.manager, is_ephemeral=True)
        self.window = Gtk.Window()
        self.window.set_default_size(900, 900)
        self.window.add(self.view)
        self.window.show_all()

    def _wait(self, done):
        deadline = time.monotonic() + self.timeout
        context = GLib.MainContext.default()
        while not done():
            if time.monotonic() > deadline:
                raise CaseFailure("timed out waiting for the web view")
            context.iteration(True)

    def load(self, bridge=None, raw_script=None):
        """Loads the page afresh; bridge is the stand-in's answer table, None for no bridge."""
        self.manager.remove_all_scripts()
        source = raw_script if raw_script is not None else (
            STAND_IN % json.dumps(bridge) if bridge is not None else None)
        if source is not None:
            self.manager.add_script(WebKit2.UserScript.new(
                source, WebKit2.UserContentInjectedFrames.TOP_FRAME,
                WebKit2.UserScriptInjectionTime.START, None, None))
        state = {"finished": False, "failed": None}

        def changed(_view, event):
            if event == WebKit2.LoadEvent.FINISHED:
                state["finished"] = True

        def failed(_view, _event, uri, error):
            state["failed"] = "%s: %s" % (uri, error.message)
            return False

        handlers = [self.view.connect("load-changed", changed),
                    self.view.connect("load-failed", failed)]
        self.loads += 1
        self.view.load_uri("%s?load=%d" % (self.url, self.loads))
        try:
            self._wait(lambda: state["finished"])
        finally:
            for h in handlers:
                self.view.disconnect(h)
        check(state["failed"] is None, "page did not load: %s" % state["failed"])
        return self.run("")

    def eval(self, body):
        """Runs an async function body in the page and returns its JSON-decoded string result."""
        result = {}

        def finished(view, task):
            try:
                result["value"] = view.call_async_javascript_function_finish(task)
            except GLib.Error as e:
                result["error"] = e.message

        self.view.call_async_javascript_function(body, -1, None, None, None, None, finished)
        self._wait(lambda: result)
        if "error" in result:
            raise CaseFailure("script failed: %s\n%s" % (result["error"], body))
        value = result["value"]
        return None if value.is_undefined() or value.is_null() else json.loads(value.to_string())

    def run(self, action):
        """Performs an action in the page, lets its calls settle and returns the page's state."""
        return self.eval(action + "\n" + FLUSH + "\n" + SNAPSHOT)

    def press_enter(self):
        """A real key press and release of Return, delivered to the web view by GTK."""
        self.view.grab_focus()
        for kind in (Gdk.EventType.KEY_PRESS, Gdk.EventType.KEY_RELEASE):
            event = Gdk.Event.new(kind)
            event.key.window = self.window.get_window()
            event.key.send_event = True
            event.key.keyval = Gdk.KEY_Return
            keymap = Gdk.Keymap.get_for_display(Gdk.Display.get_default())
            found, keys = keymap.get_entries_for_keyval(Gdk.KEY_Return)
            check(found, "no key code for Return")
            event.key.hardware_keycode = keys[0].keycode
            event.key.time = Gtk.get_current_event_time()
            event.set_device(Gdk.Display.get_default().get_default_seat().get_keyboard())
            self.view.event(event)
        # The key travels to the web process before the page sees it.
        self.eval(FLUSH + "return null;")

    def settle(self, index, ok, value):
        return self.run("window.__standIn.settle(%d, %s, %s);" % (
            index, "true" if ok else "false", json.dumps(value)))


def set_field(element_id, value):
    return "document.getElementById(%s).value = %s;" % (json.dumps(element_id), json.dumps(value))


def click(element_id):
    return "document.getElementById(%s).click();" % json.dumps(element_id)


CONNECT = "document.querySelector('#server-form button[type=submit]').click();"
SUBMIT = "document.getElementById('server-form').requestSubmit();"


def check_status(state, element_id, text, error):
    check_eq(state["statuses"][element_id], {"text": text, "error": error}, element_id)


def check_only_status(state, element_id, text, error):
    """The one paragraph shows the text; every other status paragraph is empty and not red."""
    for other in STATUS_IDS:
        if other == element_id:
            check_status(state, other, text, error)
        else:
            check_status(state, other, "", False)


def commands(state):
    return [(c["command"], c["args"]) for c in state["calls"]]


# ---------------------------------------------------------------------------------------------
# Cases


def case_document_structure(page):
    page.load({})
    facts = page.eval(r"""
      const norm = (e) => e ? e.textContent.replace(/\s+/g, " ").trim() : null;
      const q = (s) => document.querySelector(s);
      const attrs = (e, names) => Object.fromEntries(names.map((n) => [n, e.getAttribute(n)]));
      const main = q("body > main.page");
      const inputNames = ["id", "name", "type", "inputmode", "autocomplete", "spellcheck",
                          "required", "placeholder"];
      const button = (e) => ({ id: e.id, type: e.getAttribute("type"), cls: e.className,
                               text: norm(e) });
      return JSON.stringify({
        title: document.title, lang: document.documentElement.lang,
        charset: document.characterSet,
        viewport: q("meta[name=viewport]").getAttribute("content"),
        stylesheet: q("head link[rel=stylesheet]").getAttribute("href"),
        lastInBody: document.body.lastElementChild.tagName + " " +
                    document.body.lastElementChild.getAttribute("src"),
        mainChildren: Array.from(main.children).map((e) => e.tagName + "#" + e.id + "." +
                                                     e.className),
        h1: norm(q("main header h1")), lede: norm(q("main header p.lede")),
        serverLabel: [norm(q("label[for=server-url]")), q("label[for=server-url]")
                      .closest(".field") === q("#server-url").closest(".field")],
        serverInput: attrs(q("#server-url"), inputNames),
        serverHint: norm(q("#server-form .field p.hint")),
        serverButtons: Array.from(q("#server-form .actions").children).map(button),
        sections: Array.from(document.querySelectorAll("main > section.section")).map((s) => ({
          labelledby: s.getAttribute("aria-labelledby"),
          heading: s.querySelector("h2").id + ": " + norm(s.querySelector("h2")),
          hint: norm(s.querySelector("p.hint")),
          buttons: Array.from(s.querySelectorAll(".actions button")).map(button),
          status: s.querySelector("p.status").id })),
        tokenLabel: norm(q("label[for=credential-value]")),
        tokenInput: attrs(q("#credential-value"), inputNames),
        roles: %s.map((id) => id + "=" + q("#" + id).getAttribute("role") + "." +
                                         q("#" + id).className),
      });""" % json.dumps(STATUS_IDS))
    check_eq(facts["title"], "Tovina Desktop \u2014 Server settings", "title")
    check_eq(facts["lang"], "en", "lang")
    check_eq(facts["charset"], "UTF-8", "charset")
    check_eq(facts["viewport"], "width=device-width, initial-scale=1", "viewport")
    check_eq(facts["stylesheet"], "settings.css", "stylesheet reference")
    check_eq(facts["lastInBody"], "SCRIPT settings.js", "last element of body")
    check_eq(facts["mainChildren"], ["HEADER#.", "FORM#server-form.section", "SECTION#.section",
                                     "SECTION#.section", "SECTION#.section",
                                     "P#bridge-status.status"], "page order")
    check_eq(facts["h1"], "Tovina Desktop", "h1")
    check_eq(facts["lede"], "Choose the Tovina server this app connects to. Your documents, "
             "stock, and invoice numbers always stay on that server \u2014 this window is only "
             "a view onto it.", "lede")
    check_eq(facts["serverLabel"], ["Server URL", True], "address label")
    check_eq(facts["serverInput"], {"id": "server-url", "name": "serverUrl", "type": "url",
                                    "inputmode": "url", "autocomplete": "off",
                                    "spellcheck": "false", "required": "",
                                    "placeholder": "https://tovina.example.com"}, "address field")
    check_eq(facts["serverHint"], "Use https:// for a production server. http:// works for "
             "localhost and private networks.", "address hint")
    check_eq(facts["serverButtons"], [
        {"id": "server-connect", "type": "submit", "cls": "primary", "text": "Connect"},
        {"id": "print-button", "type": "button", "cls": "secondary", "text": "Print main window"},
    ], "server form buttons")
    check_eq(facts["sections"], [
        {"labelledby": "credential-heading", "heading": "credential-heading: Desktop credential",
         "hint": "Optional token for future native features, kept in your operating system "
                 "keychain \u2014 never in a plain file. Web sign-in does not use this: app "
                 "sessions stay in the webview cookie store as usual.",
         "buttons": [{"id": "credential-store", "type": "button", "cls": "secondary",
                      "text": "Store in keychain"},
                     {"id": "credential-remove", "type": "button", "cls": "secondary",
                      "text": "Remove"}],
         "status": "credential-status"},
        {"labelledby": "updates-heading", "heading": "updates-heading: App updates",
         "hint": "Checks the signed update channel configured for this build, installs any "
                 "update it finds, and relaunches.",
         "buttons": [{"id": "updates-button", "type": "button", "cls": "secondary",
                      "text": "Check and install updates"}],
         "status": "updates-status"},
        {"labelledby": "permissions-heading", "heading": "permissions-heading: Site permissions",
         "hint": "The answers you gave when your server asked to use your location, microphone "
                 "or camera are remembered for each site. Forget them to be asked again.",
         "buttons": [{"id": "permissions-forget", "type": "button", "cls": "secondary",
                      "text": "Forget site permissions"}],
         "status": "permissions-status"},
    ], "sections")
    check_eq(facts["tokenLabel"], "Access token", "token label")
    check_eq(facts["tokenInput"], {"id": "credential-value", "name": None, "type": "password",
                                   "inputmode": None, "autocomplete": "off", "spellcheck": None,
                                   "required": None,
                                   "placeholder": DEFAULT_TOKEN_PLACEHOLDER}, "token field")
    check_eq(facts["roles"], ["server-status=status.status", "credential-status=status.status",
                              "updates-status=status.status", "permissions-status=status.status",
                              "bridge-status=alert.status"],
             "status paragraphs")


def case_initial_load_fills_address_and_placeholder(page):
    state = page.load({"get_server_url": [{"resolve": "https://saved.example.com"}],
                       "get_secure_value": [{"resolve": "tok-123"}]})
    check_eq(commands(state), [("get_server_url", {}),
                               ("get_secure_value", {"key": "access_token"}),
                               ("get_shell_info", {})], "calls")
    check(all(c["boundToCore"] for c in state["calls"]), "invoke called unbound from core")
    check_eq(state["address"], "https://saved.example.com", "address field")
    check_eq(state["tokenPlaceholder"], "A token is stored in the keychain", "token placeholder")
    check_eq(state["token"], "", "token field (the token is never shown)")
    check_only_status(state, None, "", False)


def case_initial_load_second_call_waits_for_first(page):
    for ok, value, address in ((True, "https://later.example", "https://later.example"),
                               (False, "Failed to read server.json", "")):
        state = page.load({"get_server_url": [{"defer": True}],
                           "get_secure_value": [{"resolve": "x"}]})
        check_eq(commands(state), [("get_server_url", {})], "calls while the first is pending")
        state = page.settle(0, ok, value)
        check_eq(commands(state), [("get_server_url", {}),
                                   ("get_secure_value", {"key": "access_token"}),
                                   ("get_shell_info", {})],
                 "calls once the first settled (ok=%s)" % ok)
        check_eq(state["address"], address, "address field")
        check_eq(state["tokenPlaceholder"], "A token is stored in the keychain", "placeholder")
        check_only_status(state, None, "", False)


def case_initial_load_changes_nothing_on_empty_null_or_failure(page):
    for name, answer in (("empty", {"resolve": ""}), ("null", {"resolve": None}),
                         ("failure", {"reject": "No storage access"}),
                         ("throws", {"throw": "bridge broke"})):
        state = page.load({"get_server_url": [answer], "get_secure_value": [answer],
                           "get_shell_info": [answer]})
        check_eq(len(state["calls"]), 3, name + ": every call is made")
        check_eq(state["address"], "", name + ": address field")
        check_eq(state["tokenPlaceholder"], DEFAULT_TOKEN_PLACEHOLDER, name + ": placeholder")
        check_only_status(state, None, "", False)


SHELL_INFO = r"""
  const q = (id) => document.getElementById(id);
  return JSON.stringify({ version: q("updates-version").textContent,
                          note: q("server-note").textContent,
                          readOnly: q("server-url").readOnly,
                          connectDisabled: q("server-connect").disabled });
"""


def case_shell_info_shows_version_and_who_set_the_address(page):
    locked = "Set by your administrator in /etc/xdg/com.tovina.desktop/server.json; it cannot " \
             "be changed here."
    for name, info, expected in (
            ("own_address", {"version": "0.1.0", "serverUrlLocked": False, "serverUrlNote": None},
             {"version": "This is Tovina Desktop 0.1.0.", "note": "", "readOnly": False,
              "connectDisabled": False}),
            ("locked", {"version": "1.4.0", "serverUrlLocked": True, "serverUrlNote": locked},
             {"version": "This is Tovina Desktop 1.4.0.", "note": locked, "readOnly": True,
              "connectDisabled": True}),
            ("unanswered", None,
             {"version": "", "note": "", "readOnly": False, "connectDisabled": False})):
        page.load({"get_server_url": [{"resolve": "https://erp.example"}],
                   "get_shell_info": [{"resolve": info}]})
        check_eq(page.eval(SHELL_INFO), expected, name)


def case_connect_saves_and_shows_saved_address(page):
    page.load({"set_server_url": [{"resolve": "https://tovina.example.com/app"}]})
    state = page.run(set_field("server-url", "https://Tovina.example.com/app/") + CONNECT)
    check_eq(commands(state)[-1], ("set_server_url",
                                   {"serverUrl": "https://Tovina.example.com/app/"}), "call")
    check(state["calls"][-1]["boundToCore"], "invoke called unbound from core")
    check_eq(state["address"], "https://tovina.example.com/app", "address field")
    check_only_status(state, "server-status", CONNECTED, False)
    # No storage, cookies or timers of the page's own survive its work.
    kept = page.eval("return JSON.stringify([localStorage.length, sessionStorage.length, "
                     "document.cookie]);")
    check_eq(kept, [0, 0, ""], "storage and cookies")


def case_enter_in_address_field_submits(page):
    page.load({"set_server_url": [{"resolve": "https://enter.example"}]})
    page.run(set_field("server-url", "https://enter.example/") +
             "document.getElementById('server-url').focus();")
    page.press_enter()
    state = page.run("")
    check_eq(commands(state)[-1], ("set_server_url", {"serverUrl": "https://enter.example/"}),
             "call after Enter")
    check_only_status(state, "server-status", CONNECTED, False)


def case_connect_refusal_is_red_and_cleared_by_success(page):
    refusal = "Invalid server URL: empty host"
    page.load({"set_server_url": [{"reject": refusal},
                                  {"resolve": "https://ok.example"}]})
    state = page.run(set_field("server-url", "https://typed.example/x") + SUBMIT)
    check_eq(state["address"], "https://typed.example/x", "typed text kept after a refusal")
    check_only_status(state, "server-status", refusal, True)
    state = page.run(SUBMIT)
    check_eq(state["address"], "https://ok.example", "address field after success")
    check_only_status(state, "server-status", CONNECTED, False)
    check_eq([c for c, _ in commands(state)].count("set_server_url"), 2, "two calls")


def case_connect_blocked_by_form_validation(page):
    page.load({"set_server_url": [{"resolve": "https://never.example"}]})
    for text in ("", "tovina.example.com", "not a url", "/relative/path", "   "):
        state = page.run(set_field("server-url", text) + CONNECT + SUBMIT)
        check("set_server_url" not in [c for c, _ in commands(state)],
              "validation let %r through" % text)
        check_only_status(state, None, "", False)


def case_print_shares_server_status(page):
    page.load({"set_server_url": [{"resolve": "https://a.example"}],
               "print_main_window": [{"resolve": None},
                                     {"reject": "Main window is not available"},
                                     {"resolve": None}]})
    state = page.run(set_field("server-url", "https://a.example") + CONNECT)
    check_status(state, "server-status", CONNECTED, False)
    state = page.run(click("print-button"))
    check_eq(commands(state)[-1], ("print_main_window", {}), "call")
    check_only_status(state, "server-status", "Sent the main window to the print dialog.", False)
    state = page.run(click("print-button"))
    check_only_status(state, "server-status", "Main window is not available", True)
    state = page.run(click("print-button"))
    check_only_status(state, "server-status", "Sent the main window to the print dialog.", False)
    check_eq(state["address"], "https://a.example", "printing leaves the address alone")


def case_store_token(page):
    failure = "Platform secure storage failure: the prompt was dismissed"
    page.load({"set_secure_value": [{"resolve": None}, {"resolve": None}, {"reject": failure}]})
    state = page.run(set_field("credential-value", "s3cret token ") + click("credential-store"))
    check_eq(commands(state)[-1], ("set_secure_value",
                                   {"key": "access_token", "value": "s3cret token "}), "call")
    check_eq(state["token"], "", "token field emptied after a store")
    check_eq(state["tokenPlaceholder"], DEFAULT_TOKEN_PLACEHOLDER, "placeholder unchanged")
    check_only_status(state, "credential-status", "Stored in the OS keychain.", False)
    state = page.run(click("credential-store"))
    check_eq(commands(state)[-1], ("set_secure_value", {"key": "access_token", "value": ""}),
             "an empty field stores an empty value")
    check_only_status(state, "credential-status", "Stored in the OS keychain.", False)
    state = page.run(set_field("credential-value", "kept") + click("credential-store"))
    check_only_status(state, "credential-status", failure, True)
    check_eq(state["token"], "kept", "token field kept after a failed store")


def case_enter_in_token_field_stores_it(page):
    page.load({"set_secure_value": [{"resolve": None}]})
    page.run(set_field("credential-value", "typed-token") +
             "document.getElementById('credential-value').focus();")
    page.press_enter()
    state = page.run("")
    check_eq(commands(state)[-1], ("set_secure_value",
                                   {"key": "access_token", "value": "typed-token"}),
             "call after Enter in the token field")
    check_eq(state["token"], "", "token field emptied after a store")
    check_only_status(state, "credential-status", "Stored in the OS keychain.", False)


def case_address_field_has_the_focus_at_load(page):
    for name, table in (("nothing_saved", {}),
                        ("saved", {"get_server_url": [{"resolve": "https://saved.example"}]})):
        page.load(table)
        check_eq(page.eval("return JSON.stringify(document.activeElement.id);"), "server-url",
                 name + ": focused element")


def case_remove_token(page):
    page.load({"delete_secure_value": [{"reject": "No storage access"},
                                       {"throw": "bridge broke"},
                                       {"resolve": None}]})
    state = page.run(click("credential-remove"))
    check_eq(commands(state)[-1], ("delete_secure_value", {"key": "access_token"}), "call")
    check_only_status(state, "credential-status", "No storage access", True)
    state = page.run(click("credential-remove"))
    check_only_status(state, "credential-status", "bridge broke", True)
    state = page.run(click("credential-remove"))
    check_only_status(state, "credential-status", "Removed from the OS keychain.", False)
    check_eq(state["tokenPlaceholder"], DEFAULT_TOKEN_PLACEHOLDER, "placeholder unchanged")


def case_forget_site_permissions(page):
    page.load({"forget_site_permissions": [{"reject": "cannot remove x (os error 13)"},
                                           {"resolve": None}]})
    state = page.run(click("permissions-forget"))
    check_eq(commands(state)[-1], ("forget_site_permissions", {}), "call")
    check_only_status(state, "permissions-status", "cannot remove x (os error 13)", True)
    state = page.run(click("permissions-forget"))
    check_only_status(state, "permissions-status", "Forgotten. Sites will ask again.", False)


def case_updates(page):
    page.load({"install_available_update": [{"defer": True}, {"resolve": None},
                                            {"resolve": ""}, {"reject": "Update check failed"},
                                            {"defer": True}]})
    state = page.run(click("updates-button"))
    check_eq(commands(state)[-1], ("install_available_update", {}), "call")
    check_only_status(state, "updates-status", CHECKING, False)
    state = page.settle(0, True, "0.2.0")
    check_only_status(state, "updates-status",
                      "Update 0.2.0 installed; the app is relaunching.", False)
    for expected, error in (("No update available.", False), ("No update available.", False),
                            ("Update check failed", True)):
        state = page.run(click("updates-button"))
        check_only_status(state, "updates-status", expected, error)
    # The checking text is not a failure: it clears the red of the last answer.
    state = page.run(click("updates-button"))
    check_only_status(state, "updates-status", CHECKING, False)


def case_updates_show_the_release_notes_while_downloading(page):
    downloading = {"phase": "downloading", "version": "1.4.0", "notes": "Faster invoices"}
    page.load({"install_available_update": [{"defer": True}],
               "get_update_status": [{"resolve": {"phase": "checking", "version": None,
                                                  "notes": None}},
                                     {"resolve": downloading}]})
    page.run(click("updates-button"))
    wait = "await new Promise((r) => setTimeout(r, 1000));"
    state = page.run(wait)
    check_only_status(state, "updates-status", "Downloading update 1.4.0\u2026\nFaster invoices",
                      False)
    check(("get_update_status", {}) in commands(state), "the page asked for the status")
    # The pass's answer has the last word, and asking stops with it.
    state = page.settle(0, False, "The signature verification failed")
    check_only_status(state, "updates-status", "The signature verification failed", True)
    asked = len(commands(state))
    state = page.run(wait)
    check_only_status(state, "updates-status", "The signature verification failed", True)
    check_eq(len(commands(state)), asked, "calls after the answer")


def case_update_download_shows_its_progress(page):
    def at(percent):
        return {"phase": "downloading", "version": "1.4.0", "notes": None, "percent": percent}
    page.load({"install_available_update": [{"defer": True}],
               "get_update_status": [{"resolve": at(None)}, {"resolve": at(45)},
                                     {"resolve": dict(at(100), phase="installing")}]})
    page.run(click("updates-button"))
    seen = []
    for _ in range(12):
        state = page.run("await new Promise((r) => setTimeout(r, 300));")
        text = state["statuses"]["updates-status"]["text"]
        if text not in seen:
            seen.append(text)
    check_eq([t for t in seen if t != CHECKING],
             ["Downloading update 1.4.0\u2026", "Downloading update 1.4.0\u2026 45 %",
              "Installing update 1.4.0\u2026"], "statuses while the pass runs")
    state = page.settle(0, True, "1.4.0")
    check_only_status(state, "updates-status",
                      "Update 1.4.0 installed; the app is relaunching.", False)


def case_no_control_is_disabled_and_last_answer_wins(page):
    # Two clicks, two pending calls; the answers arrive in the order given.
    for arrivals, expected, error in (
            (((1, True, None), (0, False, "late failure")), "late failure", True),
            (((0, False, "early failure"), (1, True, None)), "Removed from the OS keychain.",
             False)):
        page.load({"delete_secure_value": [{"defer": True}]})
        page.run(click("credential-remove"))
        disabled = page.eval("return JSON.stringify(Array.from(document.querySelectorAll("
                             "'button, input')).some((e) => e.disabled));")
        check(not disabled, "a control was disabled while a call runs")
        state = page.run(click("credential-remove"))
        check_eq([c for c, _ in commands(state)].count("delete_secure_value"), 2,
                 "a second click starts a second call")
        for index, ok, value in arrivals:
            state = page.settle(index, ok, value)
        check_only_status(state, "credential-status", expected, error)


def case_bridge_missing(page):
    state = page.load(None)
    check_only_status(state, "bridge-status", BRIDGE_MISSING, True)
    check_eq(state["address"], "", "address field")
    actions = [(set_field("server-url", "https://tovina.example.com") + CONNECT, None),
               (SUBMIT, None), (click("print-button"), None),
               (set_field("credential-value", "tok") + click("credential-store"), None),
               (click("credential-remove"), None), (click("permissions-forget"), None),
               (click("updates-button"), CHECKING)]
    for action, updates_text in actions:
        # Clear the alert first so each action proves it writes it again.
        page.eval("document.getElementById('bridge-status').textContent = '';"
                  "document.getElementById('bridge-status').classList.remove('error');")
        state = page.run(action)
        check_status(state, "bridge-status", BRIDGE_MISSING, True)
        check_status(state, "server-status", "", False)
        check_status(state, "credential-status", "", False)
        check_status(state, "updates-status", updates_text or "", False)
        page.eval("document.getElementById('updates-status').textContent = '';")
    check_eq(state["token"], "tok", "the token field is left alone")
    check_eq(state["address"], "https://tovina.example.com", "the address field is left alone")
    # The bridge is looked up once: one that appears later is never called.
    page.eval((STAND_IN % "{}") + "return null;")
    state = page.run(click("credential-remove") + SUBMIT)
    check_eq(state["calls"], [], "calls to a bridge that appeared after start")
    check_status(state, "bridge-status", BRIDGE_MISSING, True)


def case_bridge_interface_without_call_function(page):
    for script in ("window.tovina = { core: {} };", "window.tovina = {};",
                   "window.tovina = { core: { invoke: 'not a function' } };"):
        state = page.load(raw_script=script)
        check_only_status(state, "bridge-status", BRIDGE_MISSING, True)
        state = page.run(click("credential-remove"))
        check_only_status(state, "bridge-status", BRIDGE_MISSING, True)


COLOURS = r"""
  const style = (s) => getComputedStyle(document.querySelector(s));
  const primary = style("button.primary");
  return JSON.stringify({
    error: style("#credential-status").color,
    primaryBg: primary.backgroundColor, primaryBorder: primary.borderTopColor,
    primaryFg: primary.color,
    bodyBg: style("body").backgroundColor, bodyFg: style("body").color,
    scheme: style(":root").colorScheme,
    dark: matchMedia("(prefers-color-scheme: dark)").matches,
  });
"""


def error_colours(page):
    page.load({"delete_secure_value": [{"reject": "x"}]})
    state = page.run(click("credential-remove"))
    check_status(state, "credential-status", "x", True)
    return page.eval(COLOURS)


def case_light_colours_and_layout(page):
    colours = error_colours(page)
    check_eq(colours, {"error": "rgb(185, 28, 28)", "primaryBg": "rgb(37, 99, 235)",
                       "primaryBorder": "rgb(37, 99, 235)", "primaryFg": "rgb(255, 255, 255)",
                       "bodyBg": "rgb(255, 255, 255)", "bodyFg": "rgb(23, 23, 23)",
                       "scheme": "light dark", "dark": False}, "light colours")
    layout = page.eval(r"""
      const style = (s) => getComputedStyle(document.querySelector(s));
      const empty = document.getElementById("updates-status");
      return JSON.stringify({
        boxSizing: style("#server-url").boxSizing,
        bodyFont: [style("body").fontSize, style("body").lineHeight, style("body").marginTop],
        pageWidth: style("main.page").maxWidth,
        emptyStatusHeight: empty.textContent === "" && empty.getBoundingClientRect().height,
        inputHeight: document.getElementById("server-url").getBoundingClientRect().height,
        buttonHeight: document.getElementById("print-button").getBoundingClientRect().height,
        statusError: style("#server-status").color,
      });""")
    check_eq(layout["boxSizing"], "border-box", "box sizing")
    check_eq(layout["bodyFont"], ["15px", "22.5px", "0px"], "body font and margin")
    check_eq(layout["pageWidth"], "520px", "page width")
    check(abs(layout["emptyStatusHeight"] - 13 * 1.4) < 0.5,
          "an empty status keeps its height: %r" % layout["emptyStatusHeight"])
    check(layout["inputHeight"] >= 44 and layout["buttonHeight"] >= 44,
          "controls at least 44px high: %r" % layout)
    check(layout["statusError"] != "rgb(185, 28, 28)", "only a status with error is red")


def case_dark_colours(page):
    settings = Gtk.Settings.get_default()
    settings.set_property("gtk-application-prefer-dark-theme", True)
    try:
        colours = error_colours(page)
    finally:
        settings.set_property("gtk-application-prefer-dark-theme", False)
    check_eq(colours, {"error": "rgb(248, 113, 113)", "primaryBg": "rgb(59, 130, 246)",
                       "primaryBorder": "rgb(59, 130, 246)", "primaryFg": "rgb(255, 255, 255)",
                       "bodyBg": "rgb(23, 23, 23)", "bodyFg": "rgb(250, 250, 250)",
                       "scheme": "light dark", "dark": True}, "dark colours")


CASES = [(name[len("case_"):], fn) for name, fn in list(globals().items())
         if name.startswith("case_")]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--www", required=True)
    parser.add_argument("--case", action="append", default=[])
    parser.add_argument("--timeout", type=float, default=20.0, help="per wait, in seconds")
    args = parser.parse_args()

    os.environ["DISPLAY"] = start_xvfb()
    os.environ["NO_AT_BRIDGE"] = "1"
    os.environ["MESA_SHADER_CACHE_DISABLE"] = "true"
    # Anything WebKit or GTK still keeps goes to a folder of this run only.
    private = tempfile.mkdtemp(prefix="tovina-page-test-")
    for variable in ("XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"):
        os.environ[variable] = os.path.join(private, variable.lower())
    url = start_http_server(os.path.abspath(args.www))

    global Gdk, GLib, Gtk, WebKit2
    import gi
    gi.require_version("Gdk", "3.0")
    gi.require_version("Gtk", "3.0")
    gi.require_version("WebKit2", "4.1")
    from gi.repository import Gdk, GLib, Gtk, WebKit2

    page = Page(url, args.timeout)
    failures = 0
    selected = [(n, f) for n, f in CASES if not args.case or n in args.case]
    if not selected:
        print("no such case: %s" % ", ".join(args.case))
        return 2
    for name, fn in selected:
        try:
            fn(page)
            print("ok   %s" % name)
        except CaseFailure as e:
            failures += 1
            print("FAIL %s: %s" % (name, e))
        except Exception:
            failures += 1
            print("FAIL %s:\n%s" % (name, traceback.format_exc()))
        sys.stdout.flush()
    print("%d of %d cases passed" % (len(selected) - failures, len(selected)))
    page.window.destroy()
    shutil.rmtree(private, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
