#!/usr/bin/env python3
"""The programs at scale 2, as a high-density screen shows them: each window twice its client
size and centred, every 2 x 2 block of it the pixel the same program shows at scale 1 (both read
back with xwd), chosen by TZV_SCALE=2 or by Xft.dpi: 192 loaded with xrdb; the scaled buttons
answer clicks as at scale 1. On a screen too small for the scale asked for, the largest scale at
which the window fits (the work area under a window manager), and a window too large even at
scale 1 with its top-left corner on the screen.

usage: test_scale.py CASE toolmenu=EXE enfant=EXE mkicons=EXE windowtest=EXE showmessage=EXE
       form=TXT"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from xtest import *  # noqa: E402,F401,F403

CASE, PATHS = args()
SCREEN = (2048, 1536)  # a high-density screen: the scaled menus fit
# The screen and the window manager of the cases that need another: name -> (w, h, wm).
SMALL = {}
TOOLMENU = (504, 434)


def start(suite, program, **env):
    suite.ini(VersionEtNom="Echelle", Repertoire=suite.dir + "/")
    e = suite.env(DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(suite.root, "nobus"),
                  **env)
    for name in ("TZV_SCALE", "GDK_SCALE"):
        if name not in env:
            e.pop(name, None)
    app = App([PATHS[program]], env=e)
    return app, app_window(app)


def block_faults(big, small):
    h, w = len(small), len(small[0])
    return [(x, y) for y in range(2 * h) for x in range(2 * w)
            if big[y][x] != small[y // 2][x // 2]][:5]


def compare(program, how):
    with Suite() as suite:
        suite.touch("tzv11.exe", "packbase.exe", "lending.exe", "findbook.exe")
        app, win = start(suite, program)
        small = settled(win)
        _, _, w, h = geometry(win)
        icon = "Icon (32 x 32)" in run("xprop", "-id", win, "_NET_WM_ICON")
        app.kill()
        if how == "xrdb":
            p = subprocess.run(["xrdb", "-merge"], input="Xft.dpi: 192\n", text=True)
            check(p.returncode == 0, "xrdb failed")
            app, win = start(suite, program)
        else:
            app, win = start(suite, program, TZV_SCALE="2")
        x, y, bw, bh = geometry(win)
        check((bw, bh) == (2 * w, 2 * h), "scaled window %dx%d for a client of %dx%d" %
              (bw, bh, w, h))
        check((x, y) == ((SCREEN[0] - bw) // 2, (SCREEN[1] - bh) // 2),
              "the scaled window is not centred: %d,%d" % (x, y))
        wait_for(lambda: not block_faults(grab(win), small), "every 2 x 2 block to match", 5,
                 detail=lambda: repr(block_faults(grab(win), small)))
        icons = run("xprop", "-id", win, "_NET_WM_ICON")
        check(not icon or ("Icon (32 x 32)" in icons and "Icon (64 x 64)" in icons),
              "the icon is not offered at 32 x 32 and 64 x 64")
        app.kill()


def case_toolmenu_buttons():
    with Suite() as suite:
        suite.standin("packbase.exe")
        app, win = start(suite, "toolmenu", TZV_SCALE="2")
        left, top, w, h = button_box(PATHS["form"], "Compacte")
        cx, cy = 2 * (left + w // 2), 2 * (top + h // 2)
        # Pressed on the button, released off it: nothing starts.
        run("xdotool", "mousemove", "--window", win, str(cx), str(cy), "mousedown", "1",
            "mousemove", "--window", win, str(cx), str(2 * (top + h) + 6), "mouseup", "1")
        time.sleep(1)
        check(not suite.started(), "a press dragged off the button started %r" % suite.started())
        check(mapped(win), "the menu hid")
        # Pressed and released at the scaled button's centre: its program starts.
        click(win, cx, cy)
        wait_for(suite.started, "packbase.exe to start")
        suite.signal_standin("packbase.exe", "stop")
        wait_mapped(win, True, "the menu")
        app.kill()


def held_down(suite, scale):
    """toolmenu's window while Compacte is held down, and before it was pressed."""
    app, win = start(suite, "toolmenu", **({"TZV_SCALE": str(scale)} if scale > 1 else {}))
    before = settled(win)
    left, top, w, h = button_box(PATHS["form"], "Compacte")
    run("xdotool", "mousemove", "--window", win, str(scale * (left + w // 2)),
        str(scale * (top + h // 2)), "mousedown", "1")
    time.sleep(0.3)
    held = settled(win)
    run("xdotool", "mousemove", "--window", win, "0", "0", "mouseup", "1")
    app.kill()
    return before, held


def case_toolmenu_held():
    # Only the button is drawn again: that part, too, is in blocks equal to scale 1.
    with Suite() as suite:
        suite.standin("packbase.exe")
        before, small = held_down(suite, 1)
        check(before != small, "holding Compacte down changed nothing at scale 1")
        _, big = held_down(suite, 2)
        faults = block_faults(big, small)
        check(not faults, "blocks unlike scale 1 with the button held: %r" % faults)
        check(not suite.started(), "a press released off the button started %r" %
              suite.started())


def case_painted_return():
    """Back from a started program, the menu's window shows its last frame before the menu has
    done anything: the server draws the frame the menu kept as the window's background when it
    hid. The menu is stopped (SIGSTOP) while its program runs and its window mapped from
    outside; it shows the frame with Compacte held down, at scale 1 and, in 2 x 2 blocks of the
    same, at scale 2; let go on, the menu comes back as it was."""
    frames = {}
    for scale in (1, 2):
        with Suite() as suite:
            suite.standin("packbase.exe")
            app, win = start(suite, "toolmenu", **({"TZV_SCALE": "2"} if scale == 2 else {}))
            before = settled(win)
            left, top, w, h = button_box(PATHS["form"], "Compacte")
            run("xdotool", "mousemove", "--window", win, str(scale * (left + w // 2)),
                str(scale * (top + h // 2)), "mousedown", "1")
            time.sleep(0.3)
            frames[scale] = held = settled(win)
            run("xdotool", "mouseup", "1")
            wait_for(suite.started, "packbase.exe to start", 5)
            wait_mapped(win, False, "the menu")
            os.kill(app.proc.pid, signal.SIGSTOP)
            try:
                run("xdotool", "windowmap", "--sync", win)
                shown = settled(win)
                faults = differences(shown, held)
                check(not faults, "scale %d: the window mapped while the menu cannot draw shows "
                      "%d pixels unlike its last frame, e.g. %r" % (scale, len(faults), faults[:3]))
                run("xdotool", "windowunmap", "--sync", win)
            finally:
                os.kill(app.proc.pid, signal.SIGCONT)
            suite.signal_standin("packbase.exe", "stop")
            wait_mapped(win, True, "the menu")
            wait_for(lambda: grab(win) == before, "the menu as it was before the click", 5)
            app.kill()
    faults = block_faults(frames[2], frames[1])
    check(not faults, "scale 2's kept frame is not scale 1's in blocks: %r" % faults)


def dialog_of(scale):
    env = dict(os.environ, TZV_SCALE=str(scale))
    app = App([PATHS["windowtest"]], env=env)
    app.expect("shown")
    key(find_window("essai"), "m")
    app.expect("dialog")
    dlg = find_window("^windowtest$")
    time.sleep(0.3)
    rows = settled(dlg)
    app.kill()
    wait_for(lambda: not windows("^windowtest$"), "the dialog to go")
    return rows


def case_dialog():
    # The dialog lays itself out at twice its size and letters its text with the font at twice
    # its height: sharp, so not every 2 x 2 block of its text is one colour.
    small, big = dialog_of(1), dialog_of(2)
    h, w = len(small), len(small[0])
    # Its margins and button are twice as large; its text as wide as the font makes it at twice
    # the height (hinting makes it a little narrower or wider than twice).
    check(abs(len(big) - 2 * h) <= 4 and abs(len(big[0]) - 2 * w) <= w // 5,
          "dialog %dx%d at scale 2, %dx%d at scale 1" % (len(big[0]), len(big), w, h))
    mixed = sum(1 for y in range(0, len(big) - 1, 2) for x in range(0, len(big[0]) - 1, 2)
                if len({big[y][x], big[y][x + 1], big[y + 1][x], big[y + 1][x + 1]}) > 1)
    check(mixed > 50, "the text at scale 2 is drawn in blocks (%d mixed blocks)" % mixed)


def case_bad_value():
    with Suite() as suite:
        app, win = start(suite, "toolmenu", TZV_SCALE="7")
        check(geometry(win)[2:] == (504, 434), "window %r at a bad scale" % (geometry(win),))
        lines = [l for l in app.stderr() if "TZV_SCALE" in l]
        check(len(lines) == 1 and len(app.err) == 1, "stderr: %r" % app.err)
        app.kill()


def small(w, h, wm=None):
    def mark(f):
        SMALL[f.__name__[5:]] = (w, h, wm)
        return f
    return mark


def within(win, area):
    """The window and, under a window manager, its frame lie inside area (x, y, w, h)."""
    x, y, w, h = geometry(win)
    ax, ay, aw, ah = area
    return ax <= x and ay <= y and x + w <= ax + aw and y + h <= ay + ah


def clicks_compacte(suite, app, win, scale):
    """Compacte, clicked at its centre at the window's scale, starts its program."""
    left, top, w, h = button_box(PATHS["form"], "Compacte")
    click(win, scale * (left + w // 2), scale * (top + h // 2))
    wait_for(suite.started, "packbase.exe to start", 5)
    suite.signal_standin("packbase.exe", "stop")
    wait_mapped(win, True, "the menu")


def fitted(asked, screen, scale, lines):
    """toolmenu asked for a scale its window does not fit at: it comes at scale, whole on the
    screen, its buttons clickable, with the stderr lines that match lines (a regular expression
    each; none for a scale the screen's resources chose)."""
    with Suite() as suite:
        suite.standin("packbase.exe")
        if asked == "xrdb":
            p = subprocess.run(["xrdb", "-merge"], input="Xft.dpi: 192\n", text=True)
            check(p.returncode == 0, "xrdb failed")
            app, win = start(suite, "toolmenu")
        else:
            app, win = start(suite, "toolmenu", **asked)
        _, _, w, h = geometry(win)
        check((w, h) == (scale * TOOLMENU[0], scale * TOOLMENU[1]),
              "window %dx%d, not at scale %d" % (w, h, scale))
        check(within(win, (0, 0) + screen), "the window %r is not on the %dx%d screen" % (
            geometry(win), *screen))
        err = app.stderr()
        check(len(err) == len(lines) and all(re.search(l, e) for l, e in zip(lines, err)),
              "stderr: %r" % err)
        clicks_compacte(suite, app, win, scale)
        app.kill()


@small(640, 480)
def case_small_forced():
    # TZV_SCALE=2 on a 640 x 480 screen: scale 1, and one line that says so.
    fitted({"TZV_SCALE": "2"}, (640, 480), 1, [r"TZV_SCALE=2.*scale 1"])


@small(640, 480)
def case_small_dpi():
    # Xft.dpi 192 on a 640 x 480 screen: scale 1, without a word.
    fitted("xrdb", (640, 480), 1, [])


@small(640, 480)
def case_small_dpi_message():
    """Xft.dpi 192 on a 640 x 480 screen, and a Repertoire that cannot be used, with a long
    name: the message at start comes at the scale the menu takes (1), as the same text shows at
    scale 1, its lines broken to fit the screen; the menu follows at scale 1."""
    with Suite() as suite:
        folder = suite.root + "/absent/dossier-des-programmes-de-la-bibliotheque-du-college"
        suite.ini(VersionEtNom="Echelle", Repertoire=folder)
        ini = os.path.join(suite.config, "tzv11", "TZV2.INI")
        text = ("Le dossier des programmes « %s/ » n'a pas pu être utilisé.\nIl est introuvable."
                "\nIl est donné par Repertoire dans %s." % (folder, ini))
        e = suite.env(DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(suite.root, "nobus"))
        e.pop("GDK_SCALE", None)
        ref = App([PATHS["showmessage"], text], env=dict(e, TZV_SCALE="1"))
        dlg = find_window("^showmessage$")
        want = settled(dlg)
        ref.kill()
        wait_for(lambda: not windows("^showmessage$"), "the reference dialog to go")
        p = subprocess.run(["xrdb", "-merge"], input="Xft.dpi: 192\n", text=True)
        check(p.returncode == 0, "xrdb failed")
        e.pop("TZV_SCALE", None)
        app = App([PATHS["toolmenu"]], env=e)
        exe = re.escape(os.path.basename(PATHS["toolmenu"]))
        dlg = find_window("^%s$" % exe)
        got = settled(dlg)
        check(within(dlg, (0, 0, 640, 480)), "the message %r is not on the screen" % (
            geometry(dlg),))
        check(len(got[0]) <= 640 - 32, "the message is %d pixels wide" % len(got[0]))
        check(got == want, "the message %dx%d differs from the same text at scale 1 (%dx%d)" % (
            len(got[0]), len(got), len(want[0]), len(want)))
        key(dlg, "Return")
        win = find_window("^Echelle$")
        check(geometry(win)[2:] == TOOLMENU, "the menu %r, not at scale 1" % (geometry(win),))
        app.kill()


@small(1280, 1024)
def case_lowered_forced():
    # TZV_SCALE=3 where only 2 fits: the largest that fits, not 1.
    fitted({"TZV_SCALE": "3"}, (1280, 1024), 2, [r"TZV_SCALE=3.*scale 2"])


@small(1280, 1024, wm="openbox")
def case_work_area():
    """Under openbox with a panel of 200 pixels at the top: the frame of scale 2 (868 pixels and
    the title) fits the screen but not the work area that is left, so the menu comes at scale 1,
    its frame inside the work area."""
    panel = App(["xmessage", "-name", "panel", "panneau"])
    pwin = find_window("^panel$")
    run("xdotool", "windowmove", "--sync", pwin, "0", "0")
    run("xprop", "-id", pwin, "-f", "_NET_WM_STRUT", "32c", "-set", "_NET_WM_STRUT", "0,0,200,0")
    wait_for(lambda: re.search(r"= 0, 200, 1280, 824\b",
                               run("xprop", "-root", "_NET_WORKAREA")),
             "the work area below the panel", 5,
             detail=lambda: run("xprop", "-root", "_NET_WORKAREA"))
    with Suite() as suite:
        suite.standin("packbase.exe")
        app, win = start(suite, "toolmenu", GDK_SCALE="2")
        _, _, w, h = geometry(win)
        check((w, h) == TOOLMENU, "window %dx%d in a work area of 1280 x 824" % (w, h))
        frame = outer(win)
        wait_for(lambda: within(frame, (0, 200, 1280, 824)), "the frame inside the work area", 5,
                 detail=lambda: repr(geometry(frame)))
        check(not app.stderr(), "stderr: %r" % app.err)
        clicks_compacte(suite, app, win, 1)
        app.kill()
    panel.kill()


def tiny_screen():
    """A screen smaller than the window at scale 1: the top-left corner of its frame (of the
    window itself without a window manager) is the screen's, so the title and the top-left
    buttons can be reached."""
    with Suite() as suite:
        suite.standin("tzv11.exe")
        app, win = start(suite, "toolmenu")
        check(geometry(win)[2:] == TOOLMENU, "window %r" % (geometry(win),))
        frame = outer(win)
        wait_for(lambda: geometry(frame)[:2] == (0, 0), "the frame at the screen's corner", 5,
                 detail=lambda: "frame %r, window %r" % (geometry(frame), geometry(win)))
        left, top, bw, bh = button_box(PATHS["form"], "Gestion")
        click(win, left + bw // 2, top + bh // 2)
        wait_for(suite.started, "tzv11.exe to start", 5)
        app.kill()


@small(400, 300)
def case_tiny_screen():
    tiny_screen()


@small(400, 300, wm="openbox")
def case_tiny_screen_openbox():
    tiny_screen()


def outer(win):
    """The frame the window manager put around win, else win."""
    root = int(run("xwininfo", "-root").split("Window id: ")[1].split()[0], 16)
    while True:
        parent = re.search(r"Parent window id: (0x[0-9a-f]+)", run("xwininfo", "-tree", "-id", win))
        if not parent or int(parent.group(1), 16) == root:
            return win
        win = parent.group(1)


if __name__ == "__main__":
    cases = {"%s_%s" % (p, how): (lambda p=p, how=how: compare(p, how))
             for p in ("toolmenu", "enfant", "mkicons") for how in ("env", "xrdb")}
    cases.update({n[5:]: f for n, f in globals().items() if n.startswith("case_")})
    list_cases(cases)
    if not shutil.which("xrdb"):
        skip("no xrdb (x11-xserver-utils)")
    if CASE not in cases:
        fail("unknown case " + CASE)
    w, h, wm = SMALL.get(CASE, SCREEN + (None,))
    # -noreset: the resources xrdb loads stay when it disconnects, as on a desktop.
    ready = os.path.join(tempfile.mkdtemp(prefix="tzv-scale-"), "ready")
    if wm == "openbox":
        if not shutil.which("openbox"):
            skip("no openbox")
        wm = ["openbox", "--sm-disable", "--startup", "touch " + ready]
    with Xvfb(args=["-noreset"], screen="%dx%dx24" % (w, h), wm=wm):
        if wm:
            wait_for(lambda: os.path.exists(ready), "openbox to be ready")
        cases[CASE]()
    shutil.rmtree(os.path.dirname(ready), ignore_errors=True)
    print("1 passed, 0 failed")
