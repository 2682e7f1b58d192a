#!/usr/bin/env python3
"""Fails when a C callback of the GTK backend or the web-process extension is not behind guarded<>.

An exception must not unwind through GLib, GTK or WebKit: every function they call back (signal
handlers, idle and timeout sources, file-descriptor watches, D-Bus signals and async replies)
is registered as guarded<"what", f> (common/guard.h). GLib and GTK's own functions
(gtk_widget_destroy) need none. Tests and benchmarks are exempt.
Usage: check_guards.py SOURCE_DIR
"""
import pathlib
import re
import sys

FOLDERS = ["shell/src/webview/gtk", "shell/src/webview/extension"]
# The argument that is the callback, by registration function (0-based).
CALLBACK_ARG = {
    "G_CALLBACK": 0,
    "g_idle_add": 0,
    "g_idle_add_full": 1,
    "g_timeout_add": 1,
    "g_timeout_add_seconds": 1,
    "g_timeout_add_full": 2,
    "g_timeout_add_seconds_full": 2,
    "g_unix_fd_add": 2,
    "g_unix_fd_add_full": 3,
    "g_source_set_callback": 1,
    "g_dbus_connection_signal_subscribe": 7,
    "g_dbus_connection_call": 10,
    "webkit_web_page_send_message_to_view": 3,
    "webkit_web_view_send_message_to_page": 3,
    "webkit_web_view_evaluate_javascript": 6,
    "webkit_web_view_run_javascript": 2,
    "webkit_website_data_manager_fetch": 3,
    "webkit_website_data_manager_remove": 4,
}
CALL = re.compile(r"\b(" + "|".join(CALLBACK_ARG) + r")\s*\(")
SAFE = re.compile(r"^\(*\s*(tovina::)?guarded<|^(nullptr|NULL)$|^(gtk|g|gdk|webkit)_[a-z_]+$")


def arguments(text, start):
    """The top-level arguments of the call whose '(' is at text[start]."""
    depth, args, current, i = 0, [], [], start
    angle = 0
    while i < len(text):
        c = text[i]
        if c in "([{":
            depth += 1
            if depth > 1:
                current.append(c)
        elif c in ")]}":
            depth -= 1
            if depth == 0:
                args.append("".join(current).strip())
                return args
            current.append(c)
        elif c == '"':
            j = i + 1
            while j < len(text) and text[j] != '"':
                j += 2 if text[j] == "\\" else 1
            current.append(text[i:j + 1])
            i = j
        elif c == "<" and depth == 1 and "".join(current).rstrip().endswith("guarded"):
            angle += 1
            current.append(c)
        elif c == ">" and angle > 0:
            angle -= 1
            current.append(c)
        elif c == "," and depth == 1 and angle == 0:
            args.append("".join(current).strip())
            current = []
        else:
            current.append(c)
        i += 1
    return args


def main():
    root = pathlib.Path(sys.argv[1])
    problems = []
    for folder in FOLDERS:
        for f in sorted((root / folder).rglob("*.cpp")):
            if f.name.endswith(("_test.cpp", "_benchmark.cpp")):
                continue
            text = f.read_text()
            for m in CALL.finditer(text):
                # The declaration of a function taking a GCallback is no registration.
                args = arguments(text, m.end() - 1)
                index = CALLBACK_ARG[m.group(1)]
                if index >= len(args):
                    continue
                callback = args[index]
                if SAFE.search(callback) or callback.startswith("GCallback"):
                    continue
                line = text.count("\n", 0, m.start()) + 1
                problems.append(f"{f.relative_to(root)}:{line}: {m.group(1)} with an unguarded "
                                f"callback: {' '.join(callback.split())[:60]}")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
