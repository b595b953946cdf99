#!/usr/bin/env python3
"""The programs as a window manager sees them, on a bare server and under openbox (and icewm for
the border icons): the menu's
frame centred to the pixel, the message dialog transient, typed, modal and on top of its form,
the menu active again after its program ends, the startup notification completed, the
border icons the forms ask for (a title and a close box, no minimise or maximise box).

usage: test_wm.py CASE wm=bare|openbox|icewm toolmenu=EXE windowtest=EXE startupwatch=EXE form=TXT"""
import os
import re
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from xtest import *  # noqa: E402,F401,F403

CASE, PATHS = args()
WM = PATHS["wm"]


def outer(win):
    """The window the user sees: the frame the window manager put around win, else win."""
    root = run("xwininfo", "-root").split("Window id: ")[1].split()[0]
    while True:
        parent = re.search(r"Parent window id: (0x[0-9a-f]+)", run("xwininfo", "-tree", "-id", win))
        if not parent or int(parent.group(1), 16) == int(root, 16):
            return win
        win = parent.group(1)


def check_centred(win, what):
    frame = outer(win)
    if WM == "openbox":
        check(frame != win, what + " has no frame under openbox")
    x, y, w, h = geometry(frame)
    check((x, y) == ((1024 - w) // 2, (768 - h) // 2),
          "%s not centred by its frame: %d,%d %dx%d" % (what, x, y, w, h))


def wid(text):
    """A window id as xdotool (decimal) or xprop and xwininfo (hexadecimal) write it."""
    return int(text, 16) if text.startswith("0x") else int(text)


def prop(win, name):
    return run("xprop", "-id", win, name)


def active(win):
    """The window has the input focus (and is the active one where a window manager says)."""
    if WM == "openbox":
        m = re.search(r"window id # (0x[0-9a-f]+)", run("xprop", "-root", "_NET_ACTIVE_WINDOW"))
        return bool(m) and wid(m.group(1)) == wid(win)
    focus = run("xdotool", "getwindowfocus").strip()
    return focus.isdigit() and wid(focus) == wid(win)


def menu(suite, env=None):
    suite.standin("packbase.exe")
    suite.ini(VersionEtNom="Cadre", Repertoire=suite.dir + "/")
    app = App([PATHS["toolmenu"]], env=env or suite.env())
    return app, app_window(app)


def case_centre():
    with Suite() as suite:
        app, win = menu(suite)
        check(geometry(win)[2:] == (504, 434), "client size %r" % (geometry(win),))
        wait_for(lambda: WM == "bare" or outer(win) != win, "the frame", 5)
        check_centred(win, "the menu")
        hints = prop(win, "WM_NORMAL_HINTS")
        check("minimum size: 504 by 434" in hints and "maximum size: 504 by 434" in hints,
              "size hints: " + hints)
        app.kill()


def case_comeback():
    with Suite() as suite:
        app, win = menu(suite)
        if WM == "openbox":
            wait_for(lambda: active(win), "the menu to be active", 5)
        left, top, w, h = button_box(PATHS["form"], "Compacte")
        click(win, left + w // 2, top + h // 2)
        wait_mapped(win, False, "the menu")
        wait_for(suite.started, "packbase.exe to start")
        suite.signal_standin("packbase.exe", "stop")
        wait_mapped(win, True, "the menu")
        wait_for(lambda: active(win), "the menu to be active again", 5,
                 detail=lambda: run("xprop", "-root", "_NET_ACTIVE_WINDOW") +
                 run("xdotool", "getwindowfocus"))
        check_centred(win, "the menu back")
        app.kill()


def case_dialog():
    app = App([PATHS["windowtest"]])
    app.expect("shown")
    form = find_window("essai")
    key(form, "m")
    app.expect("dialog")
    dlg = find_window("^windowtest$")
    owner = re.search(r"window id # (0x[0-9a-f]+)", prop(dlg, "WM_TRANSIENT_FOR"))
    check(owner and wid(owner.group(1)) == wid(form),
          "not transient for its form: " + prop(dlg, "WM_TRANSIENT_FOR"))
    check("_NET_WM_WINDOW_TYPE_DIALOG" in prop(dlg, "_NET_WM_WINDOW_TYPE"),
          "type: " + prop(dlg, "_NET_WM_WINDOW_TYPE"))
    check("_NET_WM_STATE_MODAL" in prop(dlg, "_NET_WM_STATE"), "state: " + prop(dlg, "_NET_WM_STATE"))
    time.sleep(0.3)
    check_centred(dlg, "the dialog")
    shown = grab(dlg)
    # The form raised over the dialog (by whatever), then clicked where the dialog is not: the
    # form takes no click and the dialog is in front again.
    run("xdotool", "windowraise", outer(form))
    time.sleep(0.6)
    click(form, 5, 5)
    check(not [l for l in app.no_more() if l.startswith("down")], "the form took a click")
    wait_for(lambda: grab(dlg) == shown, "the dialog on top of its form", 5)
    key(dlg, "Return")
    app.expect("dialog closed")
    app.kill()


def motif_hints(win):
    """_MOTIF_WM_HINTS as (flags, functions, decorations), or None when unset."""
    m = re.search(r"=\s*(.*)", prop(win, "_MOTIF_WM_HINTS"))
    if not m or "not found" in prop(win, "_MOTIF_WM_HINTS"):
        return None
    return tuple(int(v, 0) for v in m.group(1).split(",")[:3])


# _MOTIF_WM_HINTS: the flags, the functions and the decorations.
FUNCTIONS, DECORATIONS = 1, 2
F_ALL, F_RESIZE, F_MOVE, F_MINIMIZE, F_MAXIMIZE, F_CLOSE = 1, 2, 4, 8, 16, 32
D_ALL, D_BORDER, D_RESIZEH, D_TITLE, D_MENU, D_MINIMIZE, D_MAXIMIZE = 1, 2, 4, 8, 16, 32, 64


# What a window manager takes from the hints: icewm all of it; openbox only whether the window
# may be resized or moved, and decorations all or none, so it keeps its minimise box (and
# allows minimising) for any window it frames with a title.
NOT_ALLOWED = {"openbox": ("_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT",
                           "_NET_WM_ACTION_RESIZE"),
               "icewm": ("_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ",
                         "_NET_WM_ACTION_MAXIMIZE_VERT", "_NET_WM_ACTION_RESIZE")}


def check_system_menu_only(win, what):
    """A window whose form asks for the system menu alone: the hints say move and close, a border,
    a title and its menu, and nothing else; the window manager then allows closing and moving it,
    not what NOT_ALLOWED names, and frames it with a title bar."""
    hints = motif_hints(win)
    check(hints is not None, what + ": no _MOTIF_WM_HINTS")
    flags, functions, decorations = hints
    check(flags & FUNCTIONS and functions == F_MOVE | F_CLOSE,
          "%s: functions 0x%x (flags 0x%x)" % (what, functions, flags))
    check(flags & DECORATIONS and decorations == D_BORDER | D_TITLE | D_MENU,
          "%s: decorations 0x%x (flags 0x%x)" % (what, decorations, flags))
    if WM == "bare":
        return
    actions = wait_for(lambda: prop(win, "_NET_WM_ALLOWED_ACTIONS").partition("=")[2],
                       what + "'s allowed actions", 5)
    names = set(a.strip() for a in actions.split(","))
    for gone in NOT_ALLOWED[WM]:
        check(gone not in names, "%s: %s allows %s: %s" % (what, WM, gone, actions))
    for kept in ("_NET_WM_ACTION_CLOSE", "_NET_WM_ACTION_MOVE"):
        check(kept in names, "%s: %s does not allow %s: %s" % (what, WM, kept, actions))
    extents = re.search(r"=\s*(\d+), (\d+), (\d+), (\d+)", prop(win, "_NET_FRAME_EXTENTS"))
    check(extents and int(extents.group(3)) > int(extents.group(4)),
          "%s: no title bar: _NET_FRAME_EXTENTS %s" % (what, prop(win, "_NET_FRAME_EXTENTS")))


def case_border_icons():
    with Suite() as suite:
        app, win = menu(suite)
        wait_for(lambda: WM == "bare" or outer(win) != win, "the frame", 5)
        check_system_menu_only(win, "the menu")
        app.kill()
    app = App([PATHS["windowtest"]])
    app.expect("shown")
    key(find_window("essai"), "m")
    app.expect("dialog")
    dlg = find_window("^windowtest$")
    wait_for(lambda: WM == "bare" or outer(dlg) != dlg, "the dialog's frame", 5)
    check_system_menu_only(dlg, "the dialog")
    app.kill()


def case_startup():
    watch = App([PATHS["startupwatch"]])
    watch.expect("ready")
    with Suite() as suite:
        sid = "tzv-test-%d_TIME0" % os.getpid()
        app, win = menu(suite, env=suite.env(DESKTOP_STARTUP_ID=sid))
        check(('"%s"' % sid) in prop(win, "_NET_STARTUP_ID"), "_NET_STARTUP_ID: " +
              prop(win, "_NET_STARTUP_ID"))
        watch.expect(r"remove: ID=%s" % re.escape(sid))
        app.kill()
    watch.kill()


if __name__ == "__main__":
    cases = {n[5:]: f for n, f in globals().items() if n.startswith("case_")}
    list_cases(cases)
    if CASE not in cases:
        fail("unknown case " + CASE)
    if WM != "bare" and not shutil.which(WM):
        skip("no " + WM)
    # openbox runs its startup command once it manages windows; before that a request sent to
    # it may go unanswered.
    ready = os.path.join(tempfile.mkdtemp(prefix="tzv-wm-"), "ready")
    wm = {"openbox": ["openbox", "--sm-disable", "--startup", "touch " + ready],
          "icewm": ["icewm"]}.get(WM)
    with Xvfb(wm=wm):
        if WM == "openbox":
            wait_for(lambda: os.path.exists(ready), "openbox to be ready")
        cases[CASE]()
    shutil.rmtree(os.path.dirname(ready), ignore_errors=True)
    print("1 passed, 0 failed")
