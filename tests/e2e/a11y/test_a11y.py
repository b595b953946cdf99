#!/usr/bin/env python3
"""The menus as a screen reader meets them: the real at-spi2-core (its bus launcher started as a
desktop session starts it, the registry started by the accessibility bus) on a private session
bus, pyatspi as the client, the programs in real windows under Xvfb and openbox. The tree of
frames and push buttons by name, their states and places at scale 1 and 2, the click action,
the focus events Tab gives, the failed start's alert and its text, a screen reader turned on
while a menu runs; and the focus mark, measured on the screen.

usage: test_a11y.py CASE toolmenu=EXE enfant=EXE mkicons=EXE progman=EXE formdump=EXE
       atspi_client=PY"""
import contextlib
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from xtest import *  # noqa: E402,F401,F403
from screen_reader import (LAUNCHER, PROGRAMS, PYTHON, TITLE, Desktop, Reader,  # noqa: E402
                           buttons, form_source, frame_of)

CASE, PATHS = args()
A11Y = bus_names.a11y()
FACE = (240, 202, 166)  # the forms' stored colour, which FormCreate gives every button


def start(suite, desktop, program, scale=1, files=None, exe=None):
    """The program (exe, or the build's) with its suite's stand-ins (files, or the table's), on
    the desktop."""
    present, _, _ = PROGRAMS[program]
    for f in present if files is None else files:
        suite.standin(f)
    suite.ini(VersionEtNom=TITLE, Repertoire=suite.dir + "/")
    env = dict(desktop.env, TZV_SCALE=str(scale))
    app = App([exe or PATHS[program]], env=env)
    return app, app_window(app)


@contextlib.contextmanager
def session(program, enabled=True, scale=1, files=None, prepare=None):
    """A suite (prepare(suite) first; what it returns is the program to run, when not None),
    the desktop's accessibility stack, the program in its window and a reader: (suite, desktop,
    app, win, reader)."""
    with Suite() as suite:
        desktop = Desktop(suite, enabled)
        try:
            exe = prepare(suite) if prepare else None
            app, win = start(suite, desktop, program, scale, files, exe)
            yield suite, desktop, app, win, Reader(PATHS["atspi_client"], desktop.env)
        finally:
            desktop.close()


def check_tree(program, scale):
    """The application, its frame named as the window, and exactly the buttons that show, by
    their captions, with their states, their click and their places on the screen."""
    _, shown, hidden = PROGRAMS[program]
    with session(program, scale=scale) as (suite, desktop, app, win, r):
        settled(win)
        # The window manager gives the window the keys a moment after it shows.
        wait_for(lambda: "active" in frame_of(r.tree(program))["states"],
                 "the frame to be active")
        tree = r.tree(program)
        check(tree["role"] == "application" and tree["toolkit"] == "TZV11",
              "application %r, toolkit %r" % (tree["role"], tree["toolkit"]))
        frame = frame_of(tree)
        check(frame["role"] == "frame", "the window's role is " + frame["role"])
        for s in ("showing", "visible", "enabled", "active"):
            check(s in frame["states"], "the frame is not %s: %r" % (s, frame["states"]))
        got = buttons(frame)
        check(set(got) == set(shown.values()), "push buttons %r, the window shows %r" % (
            sorted(got), sorted(shown.values())))
        names = [c["name"] for c in frame["children"]]
        check(not set(hidden) & set(names), "hidden buttons in the tree: %r" % names)
        # The whole tree at once, as a registry or a screen reader's cache asks for it.
        items = r.ask("cache", str(app.proc.pid), answer="CACHE")
        check(items and items[0][0] == A11Y["kRootPath"] and
              items[0][1] == program, "the cache starts %r" % (items or [None])[0])
        cached = {name: (role, kids) for _, name, role, kids in items}
        check(cached.get(TITLE) == (23, len(frame["children"])), "the cache's frame %r" % (
            cached.get(TITLE),))
        check(all(cached.get(c) == (43, 0) for c in shown.values()),
              "the cache's push buttons %r" % cached)
        check(len(items) == 2 + len(frame["children"]), "cached %r" % items)
        x, y, w, h = geometry(win)
        check(frame["extents"] == [x, y, w, h],
              "frame at %r, the window at %r" % (frame["extents"], [x, y, w, h]))
        for name, caption in shown.items():
            b = got[caption]
            for s in ("enabled", "sensitive", "visible", "showing", "focusable"):
                check(s in b["states"], "%s is not %s: %r" % (caption, s, b["states"]))
            # The first in tab order has the focus from the start, its window being active.
            first = name == next(iter(shown))
            check(("focused" in b["states"]) == first and "pressed" not in b["states"],
                  "%s before any key: %r" % (caption, b["states"]))
            check(b["actions"] == ["click"], "%s's actions: %r" % (caption, b["actions"]))
            left, top, bw, bh = button_box(form_source(program), name)
            want = [x + left * scale, y + top * scale, bw * scale, bh * scale]
            check(b["extents"] == want, "%s at %r, drawn at %r" % (caption, b["extents"],
                                                                    want))
            check(b["window_extents"] == [want[0] - x, want[1] - y] + want[2:],
                  "%s at %r in its window" % (caption, b["window_extents"]))
            bx, by, bw2, bh2 = b["extents"]
            check(x <= bx and y <= by and bx + bw2 <= x + w and by + bh2 <= y + h,
                  "%s lies outside its window" % caption)
        # Moved, the frame and its buttons are where the window now is.
        run("xdotool", "windowmove", win, "40", "30")
        wait_for(lambda: geometry(win)[:2] != (x, y), "the window to move")
        nx, ny, _, _ = geometry(win)
        frame = frame_of(r.tree(program))
        check(frame["extents"] == [nx, ny, w, h], "moved frame at %r, the window at %r" % (
            frame["extents"], [nx, ny, w, h]))
        moved = buttons(frame)["Quitter"]["extents"]
        check(moved[:2] == [got["Quitter"]["extents"][0] + nx - x,
                            got["Quitter"]["extents"][1] + ny - y],
              "Quitter at %r after the move" % moved)
        check(app.stderr() == [], "stderr: %r" % app.err)


# program: (the button whose action starts a program, that program)
ACTIONS = {"enfant": ("Emprunter ou rendre un livre", "lending.exe"),
           "toolmenu": ("Gérer la TZV", "tzv11.exe")}


def case_action(program):
    """doAction(0) on a button starts its program as a click does: the menu hides (its frame no
    longer showing) and comes back showing and active when the program ends; Quitter's ends
    the menu."""
    button, started = ACTIONS[program]
    with session(program) as (suite, desktop, app, win, r):
        r.tree(program)
        done = r.ask("do", program, TITLE, button, answer="DONE")
        check(done is True, "doAction answered %r" % done)
        wait_for(lambda: len(suite.started()) == 1, started + " to start")
        check(suite.started()[0][0] == os.path.join(suite.dir, started),
              "started %r" % suite.started())
        wait_mapped(win, False, "the menu")
        wait_for(lambda: "showing" not in frame_of(r.tree(program))["states"],
                 "the frame to stop showing")
        suite.signal_standin(started, "stop")
        wait_mapped(win, True, "the menu")
        wait_for(lambda: {"showing", "active"} <= set(frame_of(r.tree(program))["states"]),
                 "the frame to show and be active again")
        check(len(suite.started()) == 1, "started %r" % suite.started())
        check(r.ask("do", program, TITLE, "Quitter", answer="DONE") is True, "Quitter")
        check(app.wait_exit() == 0, "exit code %s" % app.proc.returncode)


# program: the first two buttons Tab reaches from the first, which has the focus from the start
TABS = {"enfant": ["Chercher un document", "Quitter"],
        "toolmenu": ["Compacter", "Quitter"], "mkicons": ["Quitter", "Créer les icones"]}


def case_focus(program):
    """A listener hears object:state-changed:focused and the focus event for each button Tab
    reaches, and nothing focused elsewhere; the button then reports focused. GrabFocus on the
    first button moves the focus back to it and answers true."""
    with session(program) as (suite, desktop, app, win, r):
        # The window active, and its first button's focus told, before the listening starts.
        wait_for(lambda: "active" in frame_of(r.tree(program))["states"], "the frame active")
        r.ask("listen", "object:state-changed:focused", answer="LISTENING")
        r.ask("listen", "focus:", answer="LISTENING")
        # The button that has the focus may be announced again as the window's arrival reaches
        # the listener late; what Tab must never do is focus a button other than the next one.
        had = next(iter(PROGRAMS[program][1].values()))
        for want in TABS[program]:
            key(win, "Tab")
            seen = set()
            end = time.time() + TIMEOUT
            while not {"object:state-changed:focused", "focus:"} <= seen:
                check(time.time() < end, "no focus events for %s: %r" % (want, r.app.seen))
                line = r.app.expect(r"EVENT .*", timeout=max(0.1, end - time.time()))
                e = json.loads(line.split(" ", 1)[1])
                if e["source"].get("name") == want and (e["detail1"] == 1 or
                                                        e["type"] == "focus:"):
                    seen.add(e["type"])
                check(not (e["type"] == "object:state-changed:focused" and e["detail1"] == 1
                           and e["source"].get("name") not in (want, had)),
                      "focused %r, Tab went to %s" % (e["source"], want))
            had = want
            b = buttons(frame_of(r.tree(program)))
            focused = [n for n, v in b.items() if "focused" in v["states"]]
            check(focused == [want], "focused: %r after Tab to %s" % (focused, want))
        # GrabFocus, as a screen reader asks for a control: the focus goes there, and it says so.
        pid = str(app.proc.pid)
        paths = {name: p for p, name, role, _ in r.ask("cache", pid, answer="CACHE") if role == 43}
        first = next(iter(PROGRAMS[program][1].values()))
        got = r.ask("call", pid, paths[first], "org.a11y.atspi.Component", "GrabFocus", "", "[]",
                    answer="REPLY")
        check(got == [True], "GrabFocus on %s answered %r" % (first, got))
        focused = lambda: [n for n, v in buttons(frame_of(r.tree(program))).items()
                           if "focused" in v["states"]]
        wait_for(lambda: focused() == [first], "GrabFocus to focus " + first,
                 detail=lambda: "focused: %r" % focused())
        app.kill()


def case_active():
    """The frame is active while its window has the keyboard, as the window system says: a
    listener hears object:state-changed:active go to 0 when another window takes the focus and
    back to 1 when the menu has it again, and the tree says the same each time."""
    with session("toolmenu") as (suite, desktop, app, win, r):
        key(win, "Tab")  # the harness's own way to give the menu the keyboard
        wait_active(win)
        wait_for(lambda: "active" in frame_of(r.tree("toolmenu"))["states"], "the frame active")
        other = App(["xmessage", "-name", "tzv-other", "-title", "tzv-other", "un autre"])
        try:
            # openbox gives a new window the focus, or keeps it where it is, as it manages it;
            # the listening starts once it has done so.
            xmessage = find_window("^tzv-other$")
            wait_for(lambda: "_NET_FRAME_EXTENTS" in run("xprop", "-id", xmessage),
                     "openbox to manage the other window")
            run("xdotool", "windowfocus", "--sync", win)
            wait_active(win)
            r.ask("listen", "object:state-changed:active", answer="LISTENING")
            for focus, want in ((xmessage, 0), (win, 1)):
                run("xdotool", "windowfocus", "--sync", focus)
                heard = []
                while not heard or heard[-1]["detail1"] != want:
                    line = r.app.expect(r'EVENT .*"object:state-changed:active".*')
                    heard.append(json.loads(line.split(" ", 1)[1]))
                    check(heard[-1]["source"].get("role") == "frame",
                          "active from other than the frame: %s" % line)
                states = lambda: frame_of(r.tree("toolmenu"))["states"]
                wait_for(lambda: ("active" in states()) == bool(want),
                         "the frame %sactive" % ("" if want else "not "),
                         detail=lambda: "states %r" % states())
        finally:
            other.kill()
        app.kill()


def not_to_be_run(suite):
    """packbase.exe: a script its user may not run."""
    write_script(os.path.join(suite.dir, "packbase.exe"), "exit 0\n")
    os.chmod(os.path.join(suite.dir, "packbase.exe"), 0o644)


def with_progman(suite):
    """mkicons and progman side by side in the suite folder (mkicons starts the server from
    its own folder), with the programs its items start."""
    return lay_out_mkicons(suite.dir, PATHS["mkicons"], PATHS["progman"], items=True)


# program: (suite files, prepare, the button, the message, whether the program goes on after)
ALERTS = {
    "toolmenu": (["tzv11.exe"], not_to_be_run, "Compacter",
                 "Le programme « packbase.exe » n'a pas pu être lancé.\n"
                 "Vous n'avez pas le droit de le lancer.", True),
    "mkicons": ([], with_progman, "Créer les icones",
                "Les icones du logiciel TZV11 ont été créées avec succès", False),
}


def case_alert(program):
    """The message window (a program that cannot start; mkicons's report): an alert announced
    as it opens, whose text reads the French message, with OK as a push button, the menu not
    showing meanwhile; closed, it leaves the tree."""
    files, prepare, button, want, goes_on = ALERTS[program]
    with session(program, files=files, prepare=prepare) as (suite, desktop, app, win, r):
        r.tree(program)
        r.ask("listen", "window:activate", answer="LISTENING")
        r.ask("listen", "object:children-changed", answer="LISTENING")
        check(r.ask("do", program, TITLE, button, answer="DONE") is True, button)
        dlg = find_window("^%s.exe$" % program)
        # The application says it has a new window, which says it is active.
        r.app.expect(r'EVENT .*"object:children-changed:add".*"%s", "role": "application".*'
                     % program)
        line = r.app.expect(r'EVENT .*"window:activate".*"alert".*')
        check(program + ".exe" in line, "activated: " + line)
        tree = r.tree(program)
        alerts = [f for f in tree["children"] if f["role"] == "alert"]
        check(len(alerts) == 1, "alerts: %r" % tree["children"])
        alert = alerts[0]
        check(alert.get("text") == want, "the alert reads %r" % alert.get("text"))
        check({"showing", "modal"} <= set(alert["states"]), "alert %r" % alert["states"])
        check("OK" in buttons(alert), "the alert's buttons: %r" % alert.get("children"))
        labels = [c for c in alert["children"] if c["role"] == "label"]
        check(len(labels) == 1 and labels[0].get("text") == want, "labels %r" % labels)
        if goes_on:
            check("showing" not in frame_of(tree)["states"], "the menu shows with its message")
        key(dlg, "Return")
        if goes_on:
            wait_mapped(win, True, "the menu")
            wait_for(lambda: not [f for f in r.tree(program)["children"]
                                  if f["role"] == "alert"], "the alert to go")
            app.kill()
        else:
            check(app.wait_exit() == 0, "exit code %s" % app.proc.returncode)


def case_enable_later():
    """A menu started while nobody listens is not on the accessibility bus; turned on later
    (IsEnabled, or ScreenReaderEnabled as a screen reader sets it) it appears, still running,
    and turned off it leaves; each time it follows, with nothing on stderr."""
    with session("toolmenu", enabled=False) as (suite, desktop, app, win, r):
        settled(win)
        for switch in ("IsEnabled", "ScreenReaderEnabled"):
            time.sleep(1)
            check(r.ask("tree", "toolmenu", answer="TREE") is None,
                  "toolmenu is on the bus while nobody listens (before %s)" % switch)
            desktop.enable(switch)
            frame = frame_of(r.tree("toolmenu"))
            check("Quitter" in buttons(frame), "buttons %r" % sorted(buttons(frame)))
            # The launcher sets IsEnabled with ScreenReaderEnabled: both are cleared.
            desktop.enable(switch, on=False)
            desktop.enable("IsEnabled", on=False)
            wait_for(lambda: r.ask("tree", "toolmenu", answer="TREE") is None,
                     "toolmenu to leave the bus when %s is cleared" % switch)
        check(mapped(win) and app.proc.poll() is None, "the menu went away")
        check(app.stderr() == [], "stderr: %r" % app.err)
        app.kill()


def case_no_bus():
    """No session bus, a session bus with no launcher, a launcher that says a screen reader
    listens while the registry never answers: the menu starts and works, and says nothing."""
    with Suite() as suite:
        suite.standin("tzv11.exe")
        suite.ini(VersionEtNom=TITLE, Repertoire=suite.dir + "/")
        for how in ("no session bus", "no launcher", "silent registry"):
            env = suite.env()
            if how == "no session bus":
                env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + os.path.join(suite.root, "nobus")
            desktop = Desktop(suite, enabled=True) if how == "silent registry" else None
            if desktop:
                desktop.silence_registry()
            try:
                app = App([PATHS["toolmenu"]], env=desktop.env if desktop else env)
                win = app_window(app)
                settled(win)
                if desktop:
                    wait_for(lambda: desktop.on_bus(app.proc.pid),
                             "the menu to join the accessibility bus")
                left, top, w, h = button_box(form_source("toolmenu"), "Gestion")
                click(win, left + w // 2, top + h // 2)
                wait_mapped(win, False, how + ": the menu")
                suite.signal_standin("tzv11.exe", "stop")
                wait_mapped(win, True, how + ": the menu")
                os.remove(os.path.join(suite.root, "tzv11.exe.stop"))
                left, top, w, h = button_box(form_source("toolmenu"), "Quitter")
                click(win, left + w // 2, top + h // 2)
                check(app.wait_exit() == 0, how + ": exit code %s" % app.proc.returncode)
                check(app.stderr() == [], how + ": stderr %r" % app.err)
            finally:
                if desktop:
                    desktop.close()


UNKNOWN_OBJECT = {"error": "org.freedesktop.DBus.Error.UnknownObject"}
INVALID_ARGS = {"error": "org.freedesktop.DBus.Error.InvalidArgs"}
ACCESSIBLE, ACTION, TEXT, APPLICATION = (A11Y["kAccessibleInterface"], A11Y["kActionInterface"],
                                         A11Y["kTextInterface"], A11Y["kApplicationInterface"])
PROPERTIES = "org.freedesktop.DBus.Properties"
INT_MIN, INT_MAX = -2 ** 31, 2 ** 31 - 1


def case_hostile():
    """Calls no screen reader makes, each with the answer the D-Bus and AT-SPI specifications
    give it, and none of them starts anything: paths that are not exactly an object's, wrong
    signatures, properties that cannot be set, text offsets at the ends of int32, a burst of
    DoAction (the program starts once), DoAction while the menu is hidden, and org.a11y.Status's
    signal sent by a client that is not the launcher. Prints the table of calls and answers."""
    _, _, button, message, _ = ALERTS["toolmenu"]
    with session("toolmenu", files=["tzv11.exe"], prepare=not_to_be_run) as (
            suite, desktop, app, win, r):
        r.tree("toolmenu")
        pid = str(app.proc.pid)

        def paths():
            return {(name, role): p for p, name, role, _ in r.ask("cache", pid, answer="CACHE")}
        objects = paths()
        root, gestion = objects[("toolmenu", 75)], objects[("Gérer la TZV", 43)]
        prefix, number = gestion.rsplit("/", 1)

        def row(what, target, iface, member, sig, args, want, started=0):
            got = r.ask("call", pid, target, iface, member, sig, json.dumps(args),
                        answer="REPLY")
            print("%-58s %s" % (what, json.dumps(got, ensure_ascii=False)))
            check(got == want, "%s: %r, not %r" % (what, got, want))
            check(len(suite.started()) == started, "%s started %r" % (what, suite.started()))

        for what, target in (("junk before the number", prefix + "/junk/" + number),
                             ("the number under the root", root + "/" + number),
                             ("a leading zero", prefix + "/0" + number),
                             ("the number plus 2^32", prefix + "/%d" % (int(number) + 2 ** 32)),
                             ("junk after the number", gestion + "x")):
            row("DoAction(0) on " + what, target, ACTION, "DoAction", "i", [0], UNKNOWN_OBJECT)
            row("GetRole on " + what, target, ACCESSIBLE, "GetRole", "", [], UNKNOWN_OBJECT)
        # The folder of the objects is a node that lists them and is none of them.
        row("DoAction(0) on the objects' folder", prefix, ACTION, "DoAction", "i", [0],
            {"error": "org.freedesktop.DBus.Error.UnknownMethod"})
        row("DoAction with (ii)", gestion, ACTION, "DoAction", "ii", [0, 0], INVALID_ARGS)
        row("DoAction with no argument", gestion, ACTION, "DoAction", "", [], INVALID_ARGS)
        row("GetChildAtIndex with (s)", root, ACCESSIBLE, "GetChildAtIndex", "s", ["0"],
            INVALID_ARGS)
        row("Set Accessible.Name", gestion, PROPERTIES, "Set", "ssv", [ACCESSIBLE, "Name",
            ["s", "Formater"]], {"error": "org.freedesktop.DBus.Error.PropertyReadOnly"})
        row("Get Accessible.Name after it", gestion, PROPERTIES, "Get", "ss",
            [ACCESSIBLE, "Name"], ["Gérer la TZV"])
        row("Set a property there is not", gestion, PROPERTIES, "Set", "ssv",
            [ACCESSIBLE, "Nothing", ["s", "x"]],
            {"error": "org.freedesktop.DBus.Error.UnknownProperty"})
        row("Set Application.Id (the registry's)", root, PROPERTIES, "Set", "ssv",
            [APPLICATION, "Id", ["i", 7]], [])
        row("Get Application.Id after it", root, PROPERTIES, "Get", "ss",
            [APPLICATION, "Id"], [7])

        # Three at once: the program starts once, as one click starts it.
        answers = r.ask("burst", pid, gestion, "3", answer="BURST")
        print("%-58s %s" % ("DoAction(0) three times at once", json.dumps(answers)))
        check(sorted(answers) == [False, False, True], "the burst answered %r" % answers)
        wait_for(lambda: len(suite.started()) == 1, "tzv11.exe to start")
        wait_mapped(win, False, "the menu")
        row("DoAction(0) while the menu is hidden", gestion, ACTION, "DoAction", "i", [0],
            [False], started=1)
        suite.signal_standin("tzv11.exe", "stop")
        wait_mapped(win, True, "the menu")
        time.sleep(1)
        check(len(suite.started()) == 1, "after the burst: started %r" % suite.started())

        # The message of a program that cannot start: its text at the ends of int32.
        check(r.ask("do", "toolmenu", TITLE, button, answer="DONE") is True, button)
        dlg = find_window("^toolmenu.exe$")
        wait_for(lambda: any(role == 29 for _, role in paths()), "the message's label")
        label = [p for (_, role), p in paths().items() if role == 29][0]
        n, first = len(message), message.split("\n")[0] + "\n"
        for what, member, sig, args, want in (
                ("GetTextAfterOffset(INT_MAX, char)", "GetTextAfterOffset", "iu", [INT_MAX, 0],
                 ["", n, n]),
                ("GetTextBeforeOffset(INT_MIN, line start)", "GetTextBeforeOffset", "iu",
                 [INT_MIN, 5], ["", 0, 0]),
                ("GetTextAtOffset(INT_MAX, line start)", "GetTextAtOffset", "iu", [INT_MAX, 5],
                 ["", n, n]),
                ("GetStringAtOffset(INT_MIN, line)", "GetStringAtOffset", "iu", [INT_MIN, 3],
                 ["", 0, 0]),
                ("GetCharacterAtOffset(INT_MAX)", "GetCharacterAtOffset", "i", [INT_MAX], [0]),
                ("GetCharacterAtOffset(INT_MIN)", "GetCharacterAtOffset", "i", [INT_MIN], [0]),
                ("GetText(INT_MIN, INT_MAX)", "GetText", "ii", [INT_MIN, INT_MAX], [message]),
                ("GetTextAtOffset(0, line start)", "GetTextAtOffset", "iu", [0, 5],
                 [first, 0, len(first)]),
                ("GetTextAfterOffset(n - 2, char)", "GetTextAfterOffset", "iu", [n - 2, 0],
                 [message[-1], n - 1, n]),
                ("GetTextBeforeOffset(0, char)", "GetTextBeforeOffset", "iu", [0, 0],
                 ["", 0, 0])):
            row(what, label, TEXT, member, sig, args, want, started=1)
        row("DoAction(0) on the menu behind the message", gestion, ACTION, "DoAction", "i",
            [0], [False], started=1)
        key(dlg, "Return")
        wait_mapped(win, True, "the menu")

        # Another client of the session says nobody listens, then that someone does.
        check(r.ask("spoof", pid, "off", answer="SPOOFED") >= 1, "no session connection")
        time.sleep(1)
        check(r.ask("tree", "toolmenu", answer="TREE") is not None,
              "a spoofed status took toolmenu off the bus")
        desktop.enable(on=False)
        wait_for(lambda: r.ask("tree", "toolmenu", answer="TREE") is None,
                 "toolmenu to leave the bus")
        check(r.ask("spoof", pid, "on", answer="SPOOFED") >= 1, "no session connection")
        time.sleep(1)
        check(not desktop.on_bus(app.proc.pid), "a spoofed status put toolmenu on the bus")
        desktop.enable()
        r.tree("toolmenu")
        check(len(suite.started()) == 1, "started %r" % suite.started())
        app.kill()


def case_session(how):
    """toolmenu on a session bus that it reaches over TCP (a test bus that lets anyone in
    anonymously), or through a list of addresses whose first entry cannot be used: a screen
    reader sees its frame and buttons."""
    folder = tempfile.mkdtemp(prefix="tzv-bus-")
    os.chmod(folder, 0o755)
    config = os.path.join(folder, "tcp-bus.conf")
    # The tests' own bus, listening on the loopback instead, where nobody can be told apart.
    with open(BUS_CONFIG) as f:
        text = f.read()
    with open(config, "w") as f:
        f.write(text.replace("<listen>unix:tmpdir=/tmp</listen>",
                             "<listen>tcp:host=127.0.0.1,port=0</listen>").replace(
            "<auth>EXTERNAL</auth>", "<auth>ANONYMOUS</auth><allow_anonymous/>"))
    os.chmod(config, 0o644)
    bus = (Bus(config=config) if how == "tcp" else
           Bus(address=lambda real: "unix:path=/nonexistent/bus;" + real))
    try:
        with bus:
            check(os.environ["DBUS_SESSION_BUS_ADDRESS"].startswith(
                "tcp:" if how == "tcp" else "unix:path=/nonexistent/bus;unix:"),
                "the session bus is at %s" % os.environ["DBUS_SESSION_BUS_ADDRESS"])
            with session("toolmenu") as (suite, desktop, app, win, r):
                frame = frame_of(r.tree("toolmenu"))
                _, shown, _ = PROGRAMS["toolmenu"]
                check(set(buttons(frame)) == set(shown.values()),
                      "push buttons %r" % sorted(buttons(frame)))
                check(app.stderr() == [], "stderr: %r" % app.err)
                app.kill()
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def ellipse_perimeter(w, h):
    a, b = w / 2, h / 2
    return math.pi * (3 * (a + b) - math.sqrt((3 * a + b) * (a + 3 * b)))


def luminance(c):
    def ch(v):
        s = v / 255
        return s / 12.92 if s <= 0.04045 else ((s + 0.055) / 1.055) ** 2.4
    return 0.2126 * ch(c[0]) + 0.7152 * ch(c[1]) + 0.0722 * ch(c[2])


def contrast(a, b):
    la, lb = luminance(a), luminance(b)
    return (max(la, lb) + 0.05) / (min(la, lb) + 0.05)


def measure_mark(got, clean, box, scale):
    """The focus mark on the screen over a button (box in screen pixels of the window): its
    pixels, the thinnest run along the button's middle lines, and the lowest contrast to the
    pixels it covers."""
    left, top, w, h = box
    mark = {(x, y) for y in range(top, top + h) for x in range(left, left + w)
            if got[y][x] != clean[y][x]}
    check(mark, "no focus mark")
    outside = [(x, y) for x, y in mark if not (left <= x < left + w and top <= y < top + h)]
    check(not outside, "mark outside the button")
    cx, cy = left + w // 2, top + h // 2
    runs = []
    for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
        run, longest, x, y = 0, 0, cx, cy
        while left <= x < left + w and top <= y < top + h:
            run = run + 1 if (x, y) in mark else 0
            longest = max(longest, run)
            x, y = x + dx, y + dy
        runs.append(longest)
    low = min(contrast(got[y][x], clean[y][x]) for x, y in mark)
    return len(mark), min(runs), low


def case_focus_mark():
    """The mark Tab draws on the focused button, read back from the screen at scale 1 and 2: at
    least two pixels thick (times the scale) where it crosses the button's middle lines, as
    large as a two-pixel line round the button, and 3:1 against what it covers, on the
    released look and on the pressed one (Space held)."""
    form = dump_form(PATHS["formdump"], PATHS["toolmenu"])
    im = stored_images(form, "Gestion")
    left, top, w, h = button_box(form_source("toolmenu"), "Gestion")
    for scale in (1, 2):
        with Suite() as suite:
            suite.standin("tzv11.exe")
            suite.ini(VersionEtNom=TITLE, Repertoire=suite.dir + "/")
            app = App([PATHS["toolmenu"]], env=suite.env(TZV_SCALE=str(scale)))
            win = app_window(app)
            first = settled(win)
            # What the pressed look shows without a mark: the stored picture, at the scale.
            pressed = [row[:] for row in first]
            small = [[None] * w for _ in range(h)]
            paint_button(small, bordered(im["ImageIn"], FACE), im["ImageMask"], 0, 0)
            for y in range(h * scale):
                for x in range(w * scale):
                    p = small[y // scale][x // scale]
                    if p is not None:
                        pressed[top * scale + y][left * scale + x] = p
            box = (left * scale, top * scale, w * scale, h * scale)
            # Gestion has the focus from the start; Up, with nothing above it, shows the mark.
            key(win, "Up")
            for look, clean in (("released", first), ("pressed", pressed)):
                if look == "pressed":
                    run("xdotool", "keydown", "space")
                area, thinnest, low = measure_mark(settled(win), clean, box, scale)
                print("scale %d, %s: %d pixels, thinnest %d, contrast %.2f" % (
                    scale, look, area, thinnest, low))
                check(thinnest >= 2 * scale, "%s at scale %d: %d pixels thick" % (
                    look, scale, thinnest))
                check(area >= 2 * scale * scale * ellipse_perimeter(w, h),
                      "%s at scale %d: %d pixels, less than a two-pixel line round it" % (
                          look, scale, area))
                check(low >= 3, "%s at scale %d: contrast %.2f" % (look, scale, low))
            # Let go where nothing starts: the menu stays; Escape does nothing either.
            app.kill()
            run("xdotool", "keyup", "space")


CASES = {"tree_toolmenu": lambda: check_tree("toolmenu", 1),
         "tree_enfant": lambda: check_tree("enfant", 1),
         "tree_mkicons": lambda: check_tree("mkicons", 1),
         "tree_enfant_scale2": lambda: check_tree("enfant", 2),
         "tree_toolmenu_scale2": lambda: check_tree("toolmenu", 2),
         **{"action_" + p: (lambda p=p: case_action(p)) for p in ACTIONS},
         **{"focus_" + p: (lambda p=p: case_focus(p)) for p in TABS},
         **{"alert_" + p: (lambda p=p: case_alert(p)) for p in ALERTS},
         "enable_later": case_enable_later, "no_bus": case_no_bus, "active": case_active,
         "focus_mark": case_focus_mark, "hostile": case_hostile,
         "session_tcp": lambda: case_session("tcp"), "session_list": lambda: case_session("list")}

if __name__ == "__main__":
    list_cases(CASES)
    if CASE not in CASES:
        fail("unknown case " + CASE)
    for tool in (LAUNCHER, PYTHON, "openbox"):
        if not shutil.which(tool):
            skip("no " + tool)
    if subprocess.run([PYTHON, "-c", "import pyatspi"], capture_output=True).returncode:
        skip("no pyatspi for " + PYTHON)
    ready = os.path.join(tempfile.mkdtemp(prefix="tzv-a11y-"), "ready")
    with Xvfb(wm=["openbox", "--sm-disable", "--startup", "touch " + ready],
              screen="2048x1536x24"):
        wait_for(lambda: os.path.exists(ready), "openbox to be ready")
        with Bus():
            CASES[CASE]()
    shutil.rmtree(os.path.dirname(ready), ignore_errors=True)
    print("1 passed, 0 failed")
