#!/usr/bin/python3
"""A stand-in credential store on the session bus that is slow to answer.

slow_secret_service.py DELAY_SECONDS SERVICE ACCOUNT VALUE

Owns org.freedesktop.secrets and serves one unlocked "default" collection holding one item
(attributes service and account, the given value, plain transfer). Its first answer, to the
alias look-up every command starts with, comes after DELAY_SECONDS, as from a daemon that is
busy or waits on a prompt; the answer is sent from a timer, so the stand-in itself stays
responsive. Prints "ready" on standard output once it owns the name.
"""

import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

ROOT = "/org/freedesktop/secrets"
COLLECTION = ROOT + "/collection/login"
ITEM = COLLECTION + "/1"
SESSION = ROOT + "/session/1"

XML = """
<node>
  <interface name="org.freedesktop.Secret.Service">
    <method name="OpenSession">
      <arg direction="in" type="s"/><arg direction="in" type="v"/>
      <arg direction="out" type="v"/><arg direction="out" type="o"/>
    </method>
    <method name="ReadAlias">
      <arg direction="in" type="s"/><arg direction="out" type="o"/>
    </method>
    <method name="SearchItems">
      <arg direction="in" type="a{ss}"/>
      <arg direction="out" type="ao"/><arg direction="out" type="ao"/>
    </method>
    <method name="GetSecrets">
      <arg direction="in" type="ao"/><arg direction="in" type="o"/>
      <arg direction="out" type="a{o(oayays)}"/>
    </method>
    <property name="Collections" type="ao" access="read"/>
  </interface>
  <interface name="org.freedesktop.Secret.Collection">
    <method name="SearchItems">
      <arg direction="in" type="a{ss}"/><arg direction="out" type="ao"/>
    </method>
    <property name="Items" type="ao" access="read"/>
    <property name="Label" type="s" access="read"/>
    <property name="Locked" type="b" access="read"/>
    <property name="Created" type="t" access="read"/>
    <property name="Modified" type="t" access="read"/>
  </interface>
  <interface name="org.freedesktop.Secret.Item">
    <method name="GetSecret">
      <arg direction="in" type="o"/><arg direction="out" type="(oayays)"/>
    </method>
    <property name="Attributes" type="a{ss}" access="read"/>
    <property name="Label" type="s" access="read"/>
    <property name="Locked" type="b" access="read"/>
    <property name="Created" type="t" access="read"/>
    <property name="Modified" type="t" access="read"/>
  </interface>
  <interface name="org.freedesktop.Secret.Session">
    <method name="Close"/>
  </interface>
</node>
"""


def main():
    delay, service, account, value = float(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
    attributes = {"service": service, "account": account}
    node = Gio.DBusNodeInfo.new_for_xml(XML)
    loop = GLib.MainLoop()

    def secret():
        return (SESSION, b"", value.encode(), "text/plain")

    def answer(method, args):
        if method == "OpenSession":
            if args[0] != "plain":
                raise NotImplementedError
            return GLib.Variant("(vo)", (GLib.Variant("s", ""), SESSION))
        if method == "ReadAlias":
            return GLib.Variant("(o)", (COLLECTION if args[0] == "default" else "/",))
        if method == "SearchItems":
            found = [ITEM] if args[0] == attributes else []
            return found
        if method == "GetSecret":
            return GLib.Variant("((oayays))", (secret(),))
        if method == "GetSecrets":
            return GLib.Variant("(a{o(oayays)})", ({ITEM: secret()} if ITEM in args[0] else {},))
        if method == "Close":
            return None
        raise NotImplementedError

    first = [True]

    def on_call(_conn, _sender, path, interface, method, params, invocation):
        args = params.unpack()
        try:
            result = answer(method, args)
        except NotImplementedError:
            invocation.return_dbus_error(
                "org.freedesktop.DBus.Error.NotSupported", method + " is not supported here")
            return
        if method == "SearchItems":
            if interface == "org.freedesktop.Secret.Service":
                result = GLib.Variant("(aoao)", (result, []))
            else:
                result = GLib.Variant("(ao)", (result,))
        if first[0] and method == "ReadAlias":
            first[0] = False

            def late():
                invocation.return_value(result)
                return GLib.SOURCE_REMOVE

            GLib.timeout_add(int(delay * 1000), late)
            return
        invocation.return_value(result)

    props = {
        (ROOT, "Collections"): GLib.Variant("ao", [COLLECTION]),
        (COLLECTION, "Items"): GLib.Variant("ao", [ITEM]),
        (COLLECTION, "Label"): GLib.Variant("s", "Login"),
        (COLLECTION, "Locked"): GLib.Variant("b", False),
        (COLLECTION, "Created"): GLib.Variant("t", 0),
        (COLLECTION, "Modified"): GLib.Variant("t", 0),
        (ITEM, "Attributes"): GLib.Variant("a{ss}", attributes),
        (ITEM, "Label"): GLib.Variant("s", service + ": " + account),
        (ITEM, "Locked"): GLib.Variant("b", False),
        (ITEM, "Created"): GLib.Variant("t", 0),
        (ITEM, "Modified"): GLib.Variant("t", 0),
    }

    def on_get(_conn, _sender, path, _interface, name):
        return props.get((path, name))

    def on_bus(conn, _name):
        for path, iface in ((ROOT, 0), (COLLECTION, 1), (ITEM, 2), (SESSION, 3)):
            conn.register_object(path, node.interfaces[iface], on_call, on_get, None)

    def on_name(_conn, _name):
        print("ready", flush=True)

    def on_lost(_conn, _name):
        print("could not own org.freedesktop.secrets", file=sys.stderr, flush=True)
        loop.quit()

    Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.secrets",
                     Gio.BusNameOwnerFlags.NONE, on_bus, on_name, on_lost)
    loop.run()


if __name__ == "__main__":
    main()
