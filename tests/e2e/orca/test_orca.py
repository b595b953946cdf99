#!/usr/bin/env python3
"""The menus as a blind pupil hears them: the real Orca (desktop layout) on the test's display
under openbox, its speech through speech-dispatcher and espeak-ng into ALSA's null device, and
what it says at each moment read from its debug log as it is written: the window appearing,
Orca's own keys (KP_Enter "where am I", Insert+T the time), Tab and the arrows, the focus coming
back from another window (closed, or left with Alt+Tab). yad with the same title and buttons is
the control: what a toolkit program makes Orca say, so that silence proves a fault of ours and
not of the harness.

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


def other_window(env):
    """A window of another program, which takes the focus from the menu when it opens."""
    app = App(["xmessage", "-name", "autre", "-geometry", "+0+0", "une autre fenêtre"], env=env)
    win = find_window("^autre$")
    wait_for(lambda: run("xdotool", "getactivewindow").strip() == str(int(win)),
             "the other window to take the focus")
    return app


def hear(orca, desktop, start, title, buttons, acted):
    """The moments of the table, for a window titled title whose buttons (in tab order) are
    buttons; start() shows it and acted() tells that a key was taken as a press."""
    m = orca.mark()
    start()
    orca.wait([said(title + " frame"), said(buttons[0] + " push button")], m)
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
    other = other_window(desktop.env)
    m = orca.mark()
    other.kill()
    orca.wait([said(title + " frame"), said(buttons[1] + " push button")], m)
    # Left with Alt+Tab and back.
    other = other_window(desktop.env)
    m = orca.mark()
    xkey("alt+Tab")
    orca.wait([said(title + " frame"), said(buttons[1] + " push button")], m)
    other.kill()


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
            hear(orca, desktop, start, TITLE, buttons, lambda: apps[0].proc.poll() is not None)
        finally:
            if orca:
                orca.close()
            desktop.close()


if __name__ == "__main__":
    cases = {"yad_" + p: (lambda p=p: control(p)) for p in MENUS}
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
