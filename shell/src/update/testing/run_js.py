#!/usr/bin/env python3
"""Runs page scripts in WebKit's JavaScript engine (JavaScriptCore) for the tests.

usage: run_js.py FILE...
Evaluates each file in order in one fresh global context, whose `window` is the global
object. Pending promise reactions run between evaluations. Prints, as text, the result of
a global function `report()` when the scripts define one, else the value of the last file's
last expression. Exits with status 1
and the exception's text on standard error when a script throws.
"""

import sys

import gi

gi.require_version("JavaScriptCore", "4.1")
from gi.repository import JavaScriptCore as JSC  # noqa: E402


def main():
    ctx = JSC.Context()
    ctx.evaluate("var window = globalThis;", -1)
    value = None
    for path in sys.argv[1:]:
        with open(path, encoding="utf-8") as f:
            source = f.read()
        value = ctx.evaluate_with_source_uri(source, -1, path, 1)
        exc = ctx.get_exception()
        if exc is not None:
            sys.stderr.write(path + ": " + exc.report() + "\n")
            sys.exit(1)
    if ctx.evaluate("typeof report === 'function'", -1).to_boolean():
        value = ctx.evaluate("report()", -1)
        exc = ctx.get_exception()
        if exc is not None:
            sys.stderr.write("report(): " + exc.report() + "\n")
            sys.exit(1)
    if value is not None:
        sys.stdout.write(value.to_string())


if __name__ == "__main__":
    main()
