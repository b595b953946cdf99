#!/usr/bin/env python3
"""A screen reader's side of the accessibility bus for the tests: pyatspi, as Orca uses it,
answering one command a line on standard input with one line on standard output, and
printing the events it was asked to listen for as they come.

  tree APP             TREE {json}: the application named APP, its frames and their children
                       (name, role, states, extents on the screen and in the window, text),
                       or NOAPP
  do APP FRAME BUTTON  DONE true|false: doAction(0) on the push button named BUTTON
  listen TYPE          LISTENING TYPE; then EVENT {json} for each such event
  cache PID            CACHE [[path, name, role, child count], ...]: what org.a11y.atspi.Cache
                       GetItems answers from the program with that process id, asked directly
  call PID PATH IFACE MEMBER SIG ARGS
                       REPLY [values] or REPLY {"error": name}: the call as it stands (SIG the
                       arguments' signature, ARGS their values as a JSON list), to that program
  burst PID PATH N     BURST [answers]: N DoAction(0) sent at once, none waited for before the
                       next goes, the answers in the order they came
  spoof PID on|off     SPOOFED N: org.a11y.Status's PropertiesChanged (IsEnabled) sent from this
                       client, not the launcher, straight to each session connection of PID
The test that runs it reads these lines; nothing here decides whether the program is right.

usage: atspi_client.py NAMES, NAMES the bus names of platform/accessibility/BusNames.h as a
JSON object (tests/support/bus_names.py reads them), given by the test, which can read the tree
when this runs as another user."""
import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Gio, GLib  # noqa: E402
import pyatspi  # noqa: E402

NAMES = json.loads(sys.argv[1])


def states(acc):
    s = acc.getState()
    return sorted(pyatspi.stateToString(st) for st in s.getStates())


def node(acc, depth):
    out = {"name": acc.name, "role": acc.getRoleName(), "states": states(acc)}
    try:
        component = acc.queryComponent()
        for key, coords in (("extents", pyatspi.DESKTOP_COORDS),
                            ("window_extents", pyatspi.WINDOW_COORDS)):
            box = component.getExtents(coords)
            out[key] = [box.x, box.y, box.width, box.height]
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


def a11y_bus():
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    address = session.call_sync(NAMES["kA11yBusName"], NAMES["kA11yBusPath"],
                                NAMES["kA11yBusName"], "GetAddress", None, None, 0, -1,
                                None).unpack()[0]
    return Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
        Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)


DAEMON = ("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus")


def names_of(bus, pid):
    """The unique names of the connections of process pid to bus."""
    out = []
    for name in bus.call_sync(*DAEMON, "ListNames", None, None, 0, -1, None).unpack()[0]:
        if name.startswith(":") and bus.call_sync(
                *DAEMON, "GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)), None, 0, -1,
                None).unpack()[0] == pid:
            out.append(name)
    return out


def cache_items(pid):
    bus = a11y_bus()
    for name in names_of(bus, pid):
        items = bus.call_sync(name, NAMES["kCachePath"], NAMES["kCacheInterface"], "GetItems",
                              None, None, 0, -1, None).unpack()[0]
        return [[i[0][1], i[6], i[7], i[4]] for i in items]
    return None


def call(pid, path, iface, member, sig, args):
    bus = a11y_bus()
    name = names_of(bus, pid)[0]
    try:
        # A variant's value comes as [its signature, the value].
        values = [GLib.Variant(*v) if t == "v" else v for t, v in
                  zip(GLib.Variant.split_signature("(%s)" % sig), json.loads(args))]
        body = GLib.Variant("(%s)" % sig, tuple(values)) if sig else None
        return list(bus.call_sync(name, path, iface, member, body, None, 0, -1, None).unpack())
    except GLib.Error as e:
        return {"error": Gio.DBusError.get_remote_error(e)}


def burst(pid, path, n):
    bus = a11y_bus()
    name = names_of(bus, pid)[0]
    answers = []

    def done(conn, result):
        try:
            answers.append(conn.call_finish(result).unpack()[0])
        except GLib.Error as e:
            answers.append({"error": Gio.DBusError.get_remote_error(e)})
    for _ in range(n):
        bus.call(name, path, NAMES["kActionInterface"], "DoAction", GLib.Variant("(i)", (0,)),
                 None, 0, -1, None, done)
    context = GLib.MainContext.default()
    while len(answers) < n:
        context.iteration(True)
    return answers


def spoof(pid, on):
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    targets = names_of(session, pid)
    for name in targets:
        session.emit_signal(name, NAMES["kA11yBusPath"], "org.freedesktop.DBus.Properties",
                            "PropertiesChanged", GLib.Variant(
                                "(sa{sv}as)", (NAMES["kA11yStatusInterface"],
                                               {"IsEnabled": GLib.Variant("b", on)}, [])))
    session.flush_sync(None)
    return len(targets)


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
        elif words[0] == "call":
            say("REPLY", json.dumps(call(int(words[1]), *words[2:])))
        elif words[0] == "burst":
            say("BURST", json.dumps(burst(int(words[1]), words[2], int(words[3]))))
        elif words[0] == "spoof":
            say("SPOOFED", json.dumps(spoof(int(words[1]), words[2] == "on")))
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
