#!/usr/bin/env python3
"""The menus as a blind pupil hears them: the real Orca (desktop layout) on the test's display
under openbox, its speech through speech-dispatcher and espeak-ng into ALSA's null device, and
what it says at each moment read from its debug log as it is written: the window appearing,
Orca's own keys (KP_Enter "where am I", Insert+T the time) heard and not taken as a press, Tab,
the arrows along enfant's column, the focus coming back from another window (closed, or left
with Alt+Tab), and for the menus the return from a program and a start that fails: the message
read, then its OK button. yad with the same title and buttons is the control: what a toolkit
program makes Orca say, so that silence proves a fault of ours and not of the harness.

usage: test_orca.py CASE toolmenu=EXE enfant=EXE mkicons=EXE progman=EXE"""
import os
import re
import shutil
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from xtest import *  # noqa: E402,F401,F403
from screen_reader import LAUNCHER, Desktop, Orca  # noqa: E402

CASE, PATHS = args()
TITLE = "TZV11 - Version 2.2"
# program: its suite files present and the captions of the buttons that show, in tab order.
MENUS = {
    "toolmenu": (["tzv11.exe", "packbase.exe"], ["Gérer la TZV", "Compacter", "Quitter"]),
    "enfant": (["lending.exe", "findbook.exe", "finddoc.exe"],
               ["Emprunter ou rendre un livre", "Chercher un livre", "Chercher un document",
                "Quitter"]),
    "mkicons": ([], ["Créer les icones", "Quitter"]),
}


def said(text):
    """What Orca says of a window or a control: its name, then its role."""
    return re.escape(text) + r"\.?"


def xkey(*names):
    """Keys pressed as a keyboard presses them (XTEST), to whichever window has the focus: the
    toolkit offers them to Orca first."""
    run("xdotool", "key", "--delay", "80", *names)


def other_window(env, orca, title):
    """A window of another program that takes the focus from the menu right after a key the
    pupil pressed (Orca forgets where the focus was only for a window that goes inactive within
    a second of a key or click it saw: otherwise, to Orca, the window never left, and its return
    is not said). It is started iconified, and brought up at once after the key; returned once
    Orca has taken the menu's deactivation."""
    app = App(["xmessage", "-iconic", "-name", "autre", "-geometry", "+0+0",
               "une autre fenêtre"], env=env)
    win = wait_for(lambda: (windows("^autre$", visible=False) or [None])[-1], "the other window")
    events = len(orca.events)
    xkey("Control_L")
    run("xdotool", "windowactivate", win)
    wait_active(win, "the other window to take the focus")
    orca.noted(r"Dequeued window:deactivate \[frame \| %s\]" % re.escape(title), events)
    return app


def hear(orca, desktop, start, title, buttons, acted, frame=True):
    """The moments of the table, for a window titled title whose buttons (in tab order) are
    buttons; start() shows it and acted() tells that a key was taken as a press. frame: the
    window's name is said before its button each time it gets the focus (on a loaded machine
    Orca sometimes says only yad's button: the control's silence is what tells)."""
    window = [said(title + " frame")] if frame else []
    m = orca.mark()
    start()
    orca.wait(window + [said(buttons[0] + " push button")], m)
    # Orca's keys are Orca's: heard, and never taken by the window as a press.
    m = orca.mark()
    xkey("KP_Enter")
    orca.wait([re.escape(buttons[0]) + ".*"], m)
    m = orca.mark()
    xkey("Insert+t")
    orca.wait([r"\d{1,2}:\d{2}(:\d{2})?.*"], m)
    time.sleep(0.5)
    check(not acted(), "a key of Orca's was taken as a press")
    m = orca.mark()
    xkey("Tab")
    orca.wait([said(buttons[1] + " push button")], m)
    # Another window opens and closes: the focus comes back, and Orca says where it is.
    other = other_window(desktop.env, orca, title)
    m = orca.mark()
    other.kill()
    orca.wait(window + [said(buttons[1] + " push button")], m)
    # Left with Alt+Tab and back.
    win = find_window("^%s$" % re.escape(title))
    other = other_window(desktop.env, orca, title)
    m = orca.mark()
    xkey("alt+Tab")
    wait_active(win, "openbox to give the window the focus back")
    orca.wait(window + [said(buttons[1] + " push button")], m)
    other.kill()


def not_to_be_run(suite, name):
    """A suite program its user may not run."""
    write_script(os.path.join(suite.dir, name), "exit 0\n")
    os.chmod(os.path.join(suite.dir, name), 0o644)


def menu(program):
    """The menu itself: the moments of the control, then back from a program (it ran without
    a window of its own), and a start that fails: the message read, then its OK button, Space
    closing it, and the menu said again."""
    files, buttons = MENUS[program]
    with Suite() as suite:
        desktop, orca = Desktop(suite, enabled=False), None
        try:
            orca = Orca(suite, desktop)
            for f in files:
                suite.standin(f)
            suite.ini(VersionEtNom=TITLE, Repertoire=suite.dir + "/")
            apps = []

            def start():
                apps.append(App([PATHS[program]], env=desktop.env))

            def acted():
                return bool(suite.started()) or apps[0].proc.poll() is not None
            hear(orca, desktop, start, TITLE, buttons, acted)
            app = apps[0]
            if program == "enfant":
                # Its column: Right goes nowhere, Down and Up along it.
                m = orca.mark()
                xkey("Right")
                orca.silent(r".* push button\.?", m, settle=2)
                xkey("Down")
                orca.wait([said(buttons[2] + " push button")], m)
                m = orca.mark()
                xkey("Up")
                orca.wait([said(buttons[1] + " push button")], m)
            if program != "mkicons":
                # Enter on the second button: its program runs while the menu is hidden, and
                # when it ends the menu comes back and says where the focus is.
                m = orca.mark()
                xkey("Return")
                started = wait_for(suite.started, "the second button's program to start")
                suite.signal_standin(os.path.basename(started[0][0]), "stop")
                orca.wait([said(TITLE + " frame"), said(buttons[1] + " push button")], m)
                # Its program cannot be started now: the message says so.
                not_to_be_run(suite, os.path.basename(started[0][0]))
                text = re.escape("Le programme « %s » n'a pas pu être lancé." % (
                    os.path.basename(started[0][0])))
            else:
                # mkicons's report: made (the installed suite has its Program Manager beside
                # it) or not.
                xkey("shift+Tab")
                text = ("Les icones du logiciel TZV11 "
                        "(n'ont pas pu être créées|ont été créées avec succès)")
            m = orca.mark()
            xkey("Return")
            orca.wait([text + ".*", said("OK push button")], m, timeout=2 * TIMEOUT)
            m = orca.mark()
            xkey("space")
            if program == "mkicons":
                check(app.wait_exit() == 0, "mkicons ended with %s" % app.proc.returncode)
            else:
                orca.wait([said(TITLE + " frame"), said(buttons[1] + " push button")], m)
        finally:
            if orca:
                orca.close()
            desktop.close()


def control(program):
    """yad, titled and with buttons as the menu."""
    _, buttons = MENUS[program]
    with Suite() as suite:
        desktop, orca = Desktop(suite, enabled=False), None
        try:
            orca = Orca(suite, desktop)
            apps = []
            cmd = ["yad", "--title", TITLE, "--form"] + [
                "--button=%s:%d" % (b, n) for n, b in enumerate(buttons)]

            def start():
                apps.append(App(cmd, env=desktop.env))
            hear(orca, desktop, start, TITLE, buttons, lambda: apps[0].proc.poll() is not None,
                 frame=False)
        finally:
            if orca:
                orca.close()
            desktop.close()


if __name__ == "__main__":
    cases = {"yad_" + p: (lambda p=p: control(p)) for p in MENUS}
    cases.update({p: (lambda p=p: menu(p)) for p in MENUS})
    list_cases(cases)
    for tool in (LAUNCHER, "orca", "yad", "speech-dispatcher", "openbox", "xmessage"):
        if not shutil.which(tool):
            skip("no " + tool)
    if CASE not in cases:
        fail("unknown case " + CASE)
    ready = os.path.join(tempfile.mkdtemp(prefix="tzv-orca-"), "ready")
    with Xvfb(wm=["openbox", "--sm-disable", "--startup", "touch " + ready]):
        wait_for(lambda: os.path.exists(ready), "openbox to be ready")
        with Bus():
            cases[CASE]()
    shutil.rmtree(os.path.dirname(ready), ignore_errors=True)
    print("1 passed, 0 failed")
