"""A stand-in for the desktop's notification service on the case's private session bus:
org.freedesktop.Notifications, recording each notification as one JSON line. A notification
whose body says "click me" is clicked a second after it arrives, as a user would.

    notification_service.py LOG
Prints "ready" once it owns the name."""

import json
import sys

from gi.repository import Gio, GLib

XML = """<node><interface name="org.freedesktop.Notifications">
<method name="Notify"><arg type="s" direction="in"/><arg type="u" direction="in"/>
<arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="s" direction="in"/>
<arg type="as" direction="in"/><arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
<arg type="u" direction="out"/></method>
<method name="CloseNotification"><arg type="u" direction="in"/></method>
<method name="GetCapabilities"><arg type="as" direction="out"/></method>
<method name="GetServerInformation"><arg type="s" direction="out"/><arg type="s" direction="out"/>
<arg type="s" direction="out"/><arg type="s" direction="out"/></method>
<signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
<signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
</interface></node>"""
PATH = "/org/freedesktop/Notifications"
IFACE = "org.freedesktop.Notifications"

log_path = sys.argv[1]
next_id = [1]
loop = GLib.MainLoop()


def record(entry):
    with open(log_path, "a") as f:
        f.write(json.dumps(entry) + "\n")


def on_call(conn, sender, path, iface, method, params, invocation):
    if method == "Notify":
        app, replaces, _icon, summary, body, actions, hints, _timeout = params.unpack()
        # As the desktop notification protocol has it: a replaced notification keeps its id.
        nid = replaces if replaces else next_id[0]
        if not replaces:
            next_id[0] += 1
        record({"method": "Notify", "id": nid, "replaces": replaces, "app": app,
                "summary": summary, "body": body,
                "actions": actions, "hints": {k: str(v) for k, v in hints.items()}})
        invocation.return_value(GLib.Variant("(u)", (nid,)))
        if "click me" in body:
            GLib.timeout_add(1000, lambda: conn.emit_signal(
                None, PATH, IFACE, "ActionInvoked", GLib.Variant("(us)", (nid, "default")))
                and False)
    elif method == "CloseNotification":
        record({"method": "CloseNotification", "id": params.unpack()[0]})
        invocation.return_value(None)
    elif method == "GetCapabilities":
        invocation.return_value(GLib.Variant("(as)", (["actions", "body"],)))
    else:
        invocation.return_value(GLib.Variant("(ssss)", ("stand-in", "tests", "1", "1.2")))


def on_bus(conn, name):
    node = Gio.DBusNodeInfo.new_for_xml(XML)
    conn.register_object(PATH, node.interfaces[0], on_call, None, None)


def on_name(conn, name):
    print("ready", flush=True)


Gio.bus_own_name(Gio.BusType.SESSION, IFACE, Gio.BusNameOwnerFlags.NONE, on_bus, on_name,
                 lambda *a: loop.quit())
loop.run()
