#!/usr/bin/env python3
"""A screen reader's side of the accessibility bus for the tests: pyatspi, as Orca uses it,
answering one command a line on standard input with one line on standard output, and
printing the events it was asked to listen for as they come.

  tree APP             TREE {json}: the application named APP, its frames and their children
                       (name, role, states, screen extents, text), or NOAPP
  do APP FRAME BUTTON  DONE true|false: doAction(0) on the push button named BUTTON
  listen TYPE          LISTENING TYPE; then EVENT {json} for each such event
  cache PID            CACHE [[path, name, role, child count], ...]: what org.a11y.atspi.Cache
                       GetItems answers from the program with that process id, asked directly
The test that runs it reads these lines; nothing here decides whether the program is right."""
import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Gio, GLib  # noqa: E402
import pyatspi  # noqa: E402


def states(acc):
    s = acc.getState()
    return sorted(pyatspi.stateToString(st) for st in s.getStates())


def node(acc, depth):
    out = {"name": acc.name, "role": acc.getRoleName(), "states": states(acc)}
    try:
        box = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        out["extents"] = [box.x, box.y, box.width, box.height]
    except NotImplementedError:
        pass
    try:
        t = acc.queryText()
        out["text"] = t.getText(0, -1)
    except NotImplementedError:
        pass
    try:
        a = acc.queryAction()
        out["actions"] = [a.getName(i) for i in range(a.nActions)]
    except NotImplementedError:
        pass
    if depth:
        out["children"] = [node(acc.getChildAtIndex(i), depth - 1)
                           for i in range(acc.childCount)]
    return out


def find_app(name):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == name:
            return app
    return None


def cache_items(pid):
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    address = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                None, None, 0, -1, None).unpack()[0]
    bus = Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
        Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
    daemon = ("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus")
    for name in bus.call_sync(*daemon, "ListNames", None, None, 0, -1, None).unpack()[0]:
        if not name.startswith(":"):
            continue
        owner = bus.call_sync(*daemon, "GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)),
                              None, 0, -1, None).unpack()[0]
        if owner == pid:
            items = bus.call_sync(name, "/org/a11y/atspi/cache", "org.a11y.atspi.Cache",
                                  "GetItems", None, None, 0, -1, None).unpack()[0]
            return [[i[0][1], i[6], i[7], i[4]] for i in items]
    return None


def say(*words):
    print(*words, flush=True)


def command(line):
    words = line.split("\t")
    try:
        if words[0] == "tree":
            app = find_app(words[1])
            if app is None:
                say("NOAPP")
                return
            tree = node(app, 2)
            tree["toolkit"] = app.get_toolkit_name()
            say("TREE", json.dumps(tree))
        elif words[0] == "do":
            app = find_app(words[1])
            done = False
            for i in range(app.childCount if app else 0):
                frame = app.getChildAtIndex(i)
                if frame.name != words[2]:
                    continue
                for j in range(frame.childCount):
                    b = frame.getChildAtIndex(j)
                    if b.name == words[3] and b.getRoleName() == "push button":
                        done = bool(b.queryAction().doAction(0))
            say("DONE", json.dumps(done))
        elif words[0] == "cache":
            say("CACHE", json.dumps(cache_items(int(words[1]))))
        elif words[0] == "listen":
            pyatspi.Registry.registerEventListener(on_event, words[1])
            say("LISTENING", json.dumps(words[1]))
    except Exception as e:  # the test reads the line and fails with it
        say("ERROR", json.dumps("%s: %s" % (type(e).__name__, e)))


def on_event(e):
    try:
        source = {"name": e.source.name, "role": e.source.getRoleName()}
    except Exception as ex:  # a source that went away
        source = {"error": str(ex)}
    say("EVENT", json.dumps({"type": e.type, "detail1": e.detail1, "source": source}))


def on_input(channel, condition):
    line = sys.stdin.readline()
    if not line:
        pyatspi.Registry.stop()
        return False
    command(line.rstrip("\n"))
    return True


GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                  GLib.IO_IN | GLib.IO_HUP, on_input)
say("READY")
pyatspi.Registry.start()
