#!/usr/bin/env python3
"""One conversation with progman on the session bus, as a client program has it: Connect on
the empty topic, then each text as one Execute, each answered before the next is sent. Prints
one line per text: "ok" or "refused: why"; an Execute that gets no answer ends the script with
status 2.

usage: ddesend.py TEXT..."""
import os
import sys

import gi
gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import bus_names  # noqa: E402

_DDE = bus_names.dde()
NAME, PATH, IFACE = _DDE["kProgmanBusName"], _DDE["kObjectPath"], _DDE["kInterface"]


def call(bus, method, *args):
    return bus.call_sync(NAME, PATH, IFACE, method, GLib.Variant("(%s)" % ("s" * len(args)), args),
                         None, Gio.DBusCallFlags.NONE, 30000, None)


if __name__ == "__main__":
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    call(bus, "Connect", "")
    for text in sys.argv[1:]:
        try:
            call(bus, "Execute", "", text)
            print("ok", flush=True)
        except GLib.Error as e:
            if "Refused" not in e.message:
                print("lost: " + e.message, flush=True)
                sys.exit(2)
            print("refused: " + e.message.split(": ", 1)[-1], flush=True)
