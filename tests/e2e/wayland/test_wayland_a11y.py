#!/usr/bin/env python3
"""The menus on Wayland as a screen reader meets them: the native driver under headless sway,
the real at-spi2-core (its bus launcher on a private session bus) and pyatspi as the client.
The same tree as under X11: the application and its frame named as the window, exactly the
push buttons that show, by their captions, their states, the click action; each place in the
window's coordinates (Wayland keeps the window's place on the screen to itself, so the screen's
are the same), in the window's own pixels, the unit of the frame's size, at scale 1 and 2, and
below the title bar the form draws on weston.
mkicons' report: an alert with its text, closed with Return.

usage: test_wayland_a11y.py CASE toolmenu=EXE mkicons=EXE progman=EXE atspi_client=PY"""
import contextlib
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from xtest import *  # noqa: E402,F401,F403
from wltest import Compositor  # noqa: E402
from screen_reader import (LAUNCHER, PROGRAMS, PYTHON, TITLE, Desktop, Reader,  # noqa: E402
                           buttons, form_source, frame_of)

CASE, PATHS = args()
APP_ID = {"toolmenu": "tzv11-toolmenu", "mkicons": "tzv11-mkicons"}


@contextlib.contextmanager
def session(program, scale=1, prepare=None, kind="sway"):
    """The compositor (sway, or weston) at scale, a suite (prepare(suite) first; what it returns
    is the program to run), the desktop's accessibility stack, the program there and a reader:
    (comp, suite, app, view, reader), view sway's window (None on weston)."""
    # weston's a room for the window and little more: each look at its screen reads all of it.
    w, h = (1280, 800) if kind == "sway" else (600, 520)
    with Compositor(kind, size=(w * scale, h * scale), scale=scale) as comp, \
            Suite() as suite:
        desktop = Desktop(suite, True)
        try:
            exe = prepare(suite) if prepare else None
            for f in PROGRAMS[program][0]:
                suite.standin(f)
            suite.ini(VersionEtNom=TITLE, Repertoire=suite.dir + "/")
            # The desktop's session (its runtime folder holds the accessibility bus), on sway's
            # socket named by its path; the scale the compositor's alone.
            env = dict(desktop.env, WAYLAND_DISPLAY=os.path.join(comp.runtime, comp.socket))
            for name in ("DISPLAY", "TZV_SCALE", "GDK_SCALE", "TZV_DRIVER"):
                env.pop(name, None)
            app = App([exe or PATHS[program]], env=env)
            view = comp.view(APP_ID[program]) if kind == "sway" else None
            yield comp, suite, app, view, Reader(PATHS["atspi_client"], desktop.env)
        finally:
            desktop.close()


def active_frame(r, program):
    """The frame, once sway has given its window the keyboard."""
    got = {}

    def active():
        got["frame"] = f = frame_of(r.tree(program))
        return "active" in f["states"] and f
    return wait_for(active, "the frame to be active", detail=lambda: repr(got.get("frame")))


def weston_window(comp):
    """The window's size on weston in its logical pixels: what of the screen is not the
    background, once it holds still."""
    last = [None]

    def still():
        box = comp.windows_box()
        if box and box == last[0]:
            return box
        last[0] = box
        time.sleep(0.2)
    _, _, w, h = wait_for(still, "the window on weston's screen")
    return [w // comp.scale, h // comp.scale]


# The title bar the form draws where the compositor draws no frame (weston), in its pixels.
BAR = 20


def case_tree(kind, scale):
    """toolmenu's application, its frame and exactly the buttons that show, with their states
    (the first focused once sway gives the window the keyboard; none on weston, whose headless
    seat has no keyboard), their click, and their places: the form's, in the window's pixels as
    the compositor counts them (the frame's size is the window's there), below the bar the form
    draws on weston, the same in the window's coordinates and the screen's."""
    _, shown, hidden = PROGRAMS["toolmenu"]
    with session("toolmenu", scale, kind=kind) as (comp, suite, app, v, r):
        if v:
            frame = active_frame(r, "toolmenu")
            # sway's tree gives the window's size in its logical pixels, times the scale.
            size, bar = [round(v["w"] / scale), round(v["h"] / scale)], 0
        else:
            size, bar = weston_window(comp), BAR
            frame = frame_of(r.tree("toolmenu"))
        check(size == [504, 434 + bar], "a window of %r logical pixels at scale %d" % (
            size, scale))
        tree = r.tree("toolmenu")
        check(tree["role"] == "application" and tree["toolkit"] == "TZV11",
              "application %r, toolkit %r" % (tree["role"], tree["toolkit"]))
        check(frame["role"] == "frame", "the window's role is " + frame["role"])
        for s in ("showing", "visible", "enabled"):
            check(s in frame["states"], "the frame is not %s: %r" % (s, frame["states"]))
        check(("active" in frame["states"]) == bool(v), "the frame's states %r on %s" % (
            frame["states"], kind))
        got = buttons(frame)
        check(set(got) == set(shown.values()), "push buttons %r, the window shows %r" % (
            sorted(got), sorted(shown.values())))
        names = [c["name"] for c in frame["children"]]
        check(not set(hidden) & set(names), "hidden buttons in the tree: %r" % names)
        for key in ("window_extents", "extents"):
            check(frame[key] == [0, 0] + size, "the frame's %s %r, the window %r" % (
                key, frame[key], size))
        for name, caption in shown.items():
            b = got[caption]
            for s in ("enabled", "sensitive", "visible", "showing", "focusable"):
                check(s in b["states"], "%s is not %s: %r" % (caption, s, b["states"]))
            first = name == next(iter(shown)) and bool(v)
            check(("focused" in b["states"]) == first and "pressed" not in b["states"],
                  "%s before any key: %r" % (caption, b["states"]))
            check(b["actions"] == ["click"], "%s's actions: %r" % (caption, b["actions"]))
            left, top, w, h = button_box(form_source("toolmenu"), name)
            want = [left, top + bar, w, h]
            for key in ("window_extents", "extents"):
                check(b[key] == want, "%s's %s %r at scale %d, the form has it at %r" % (
                    caption, key, b[key], scale, want))
        check(app.stderr() == [], "stderr: %r" % app.err)
        app.kill()


def case_action():
    """doAction(0) on Gestion starts its program as a click does: the menu's window goes from
    sway and its frame stops showing; when the program ends both come back, the frame active
    again; Quitter's action ends the menu with 0."""
    with session("toolmenu") as (comp, suite, app, v, r):
        active_frame(r, "toolmenu")
        done = r.ask("do", "toolmenu", TITLE, "Gérer la TZV", answer="DONE")
        check(done is True, "doAction answered %r" % done)
        wait_for(lambda: len(suite.started()) == 1, "tzv11.exe to start")
        check(suite.started()[0][0] == os.path.join(suite.dir, "tzv11.exe"),
              "started %r" % suite.started())
        comp.view(APP_ID["toolmenu"], present=False)
        wait_for(lambda: "showing" not in frame_of(r.tree("toolmenu"))["states"],
                 "the frame to stop showing")
        suite.signal_standin("tzv11.exe", "stop")
        comp.view(APP_ID["toolmenu"])
        states = active_frame(r, "toolmenu")["states"]
        check("showing" in states, "the frame back, not showing: %r" % states)
        check(len(suite.started()) == 1, "started %r" % suite.started())
        check(r.ask("do", "toolmenu", TITLE, "Quitter", answer="DONE") is True, "Quitter")
        check(app.wait_exit() == 0, "exit code %s" % app.proc.returncode)


REPORT = "Les icones du logiciel TZV11 ont été créées avec succès"


def with_progman(suite):
    """mkicons and progman side by side in the suite folder, with the programs its items
    start."""
    return lay_out_mkicons(suite.dir, PATHS["mkicons"], PATHS["progman"], items=True)


def case_alert_mkicons():
    """mkicons' "Créer les icones" with progman beside it: the report opens as an alert,
    announced as it becomes active, reading its text, with OK; Return through the compositor
    closes it and mkicons ends with 0."""
    with session("mkicons", prepare=with_progman) as (comp, suite, app, v, r):
        active_frame(r, "mkicons")
        r.ask("listen", "window:activate", answer="LISTENING")
        check(r.ask("do", "mkicons", TITLE, "Créer les icones", answer="DONE") is True,
              "Créer les icones")
        line = r.app.expect(r'EVENT .*"window:activate".*"alert".*')
        check("mkicons.exe" in line, "activated: " + line)
        alerts = [f for f in r.tree("mkicons")["children"] if f["role"] == "alert"]
        check(len(alerts) == 1, "alerts: %r" % alerts)
        alert = alerts[0]
        check(alert.get("text") == REPORT, "the alert reads %r" % alert.get("text"))
        check({"showing", "modal", "active"} <= set(alert["states"]), "alert %r" % alert["states"])
        check("OK" in buttons(alert), "the alert's buttons: %r" % alert.get("children"))
        labels = [c for c in alert["children"] if c["role"] == "label"]
        check(len(labels) == 1 and labels[0].get("text") == REPORT, "labels %r" % labels)
        # sway has given the report the keyboard: Return goes there.
        wait_for(lambda: [w for w in comp.views() if w["name"] == "mkicons.exe" and w["focused"]],
                 "sway to focus the report")
        comp.key("Return")
        check(app.wait_exit() == 0, "exit code %s" % app.proc.returncode)


CASES = {"tree": lambda: case_tree("sway", 1), "tree_scale2": lambda: case_tree("sway", 2),
         "tree_weston_scale2": lambda: case_tree("weston", 2), "action": case_action,
         "alert_mkicons": case_alert_mkicons}

if __name__ == "__main__":
    list_cases(CASES)
    if CASE not in CASES:
        fail("unknown case " + CASE)
    for tool in (LAUNCHER, PYTHON):
        if not shutil.which(tool):
            skip("no " + tool)
    if subprocess.run([PYTHON, "-c", "import pyatspi"], capture_output=True).returncode:
        skip("no pyatspi for " + PYTHON)
    with Bus():
        CASES[CASE]()
    print("1 passed, 0 failed")
