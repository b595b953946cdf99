#!/usr/bin/env python3
"""A Program Manager that takes the bus name and opens conversations but never answers an
Execute, until its Quit is called: what a client meets when the server hangs."""
import gi
gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

XML = """<node><interface name="org.tzv11.dde.Server">
<method name="Connect"><arg type="s" direction="in"/></method>
<method name="Execute"><arg type="s" direction="in"/><arg type="s" direction="in"/></method>
<method name="Disconnect"><arg type="s" direction="in"/></method>
<method name="Quit"/></interface></node>"""
loop = GLib.MainLoop()
held = []  # the unanswered calls, kept so that no answer is ever sent


def call(conn, sender, path, iface, method, params, invocation):
    if method == "Execute":
        held.append(invocation)
    elif method == "Quit":
        invocation.return_value(None)
        loop.quit()
    else:
        invocation.return_value(None)


def registered(conn, name):
    conn.register_object("/org/tzv11/dde", Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0], call,
                         None, None)


Gio.bus_own_name(Gio.BusType.SESSION, "org.tzv11.dde.progman", Gio.BusNameOwnerFlags.NONE,
                 registered, None, lambda *a: loop.quit())
GLib.timeout_add_seconds(60, loop.quit)
loop.run()
