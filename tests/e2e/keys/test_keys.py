#!/usr/bin/env python3
"""The menus from the keyboard, in real windows under Xvfb: Tab and Shift+Tab walk exactly the
buttons that show, the arrows go to the nearest one that way, Enter and Space start the focused
program as a click does; the first frame is the stored one and keys that do nothing leave it
alone; the focus mark is on the focused button and nowhere else. A key press clicks only when
that key is released in the window: a press whose window loses the focus or is unmapped meanwhile
comes to nothing, and a key already held when the menu comes back does nothing until it is
pressed again.

usage: test_keys.py CASE toolmenu=EXE enfant=EXE formdump=EXE"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from xtest import *  # noqa: E402,F401,F403

CASE, PATHS = args()
FACE = (240, 202, 166)  # the forms' stored colour, which FormCreate gives every button
# name: (left, top, width, height, program file)
TOOLMENU = {"Gestion": (4, 4, 110, 30, "tzv11.exe"), "Compacte": (4, 40, 110, 30, "packbase.exe"),
            "Copier": (4, 76, 110, 30, "copyset.exe"), "creer": (4, 112, 110, 30, "mkicons.exe"),
            "efface": (4, 148, 110, 30, "wipeout.exe"),
            "importer": (4, 184, 110, 30, "intake.exe"),
            "Imprimer": (4, 219, 110, 30, "printout.exe"),
            "lecteur": (4, 255, 110, 30, "patrons.exe"),
            "double": (4, 291, 110, 30, "dupfind.exe"),
            "lestables": (4, 327, 110, 30, "blanktab.exe"),
            "btnsauver": (4, 363, 110, 30, "backup.exe"),
            "tableur": (4, 399, 110, 30, "sheets.exe"), "Quitter": (388, 400, 110, 30, None)}
ENFANT = {"Gestion": (8, 4, 245, 42, "lending.exe"), "lecteur": (4, 64, 245, 42, "findbook.exe"),
          "Compacte": (4, 124, 245, 42, "finddoc.exe"), "Quitter": (4, 340, 129, 38, None)}


def start(suite, program, files):
    suite.touch(*[f for f in files if not os.path.exists(os.path.join(suite.dir, f))])
    suite.ini(VersionEtNom="Clavier", Repertoire=suite.dir + "/")
    app = App([PATHS[program]], env=suite.env())
    return app, app_window(app)


def stored_screen(program, buttons, visible, size):
    """The background with the visible buttons' stored released looks on it."""
    form = dump_form(PATHS["formdump"], PATHS[program])
    want = stored_background(form, *size)
    for name in visible:
        left, top, *_ = buttons[name]
        im = stored_images(form, name)
        paint_button(want, bordered(im["ImageOut"], FACE), im["ImageMask"], left, top)
    return want


def marked(win, first, buttons):
    """The button whose rectangle holds every pixel that differs from the first frame (None when
    none differs); fails when the difference reaches beyond one button."""
    got = settled(win)
    d = differences(got, first)
    if not d:
        return None
    for name, (left, top, w, h, _) in buttons.items():
        if all(left <= x < left + w and top <= y < top + h for x, y, *_ in d):
            check(len(d) > w / 2, "%s: only %d pixels changed" % (name, len(d)))
            return name
    xs, ys = [p[0] for p in d], [p[1] for p in d]
    fail("%d pixels changed over %d,%d-%d,%d, not within one button" % (
        len(d), min(xs), min(ys), max(xs), max(ys)))


def walk(win, first, buttons, keys, names):
    for k, want in zip(keys, names):
        key(win, k)
        got = marked(win, first, buttons)
        check(got == want, "after %s the mark is on %s, not %s" % (k, got, want))


def case_tab():
    """Only some programs present: Tab reaches exactly their buttons, top to bottom (tableur
    and Quitter share a row), round to the first again; Shift+Tab goes back."""
    files = ["tzv11.exe", "packbase.exe", "patrons.exe", "sheets.exe", "mkicons.exe"]
    visible = ["Gestion", "Compacte", "creer", "lecteur", "tableur", "Quitter"]
    with Suite() as suite:
        app, win = start(suite, "toolmenu", files)
        first = settled(win)
        d = differences(first, stored_screen("toolmenu", TOOLMENU, visible, (504, 434)))
        check(not d, "the first frame differs from the stored images at %d pixels, e.g. %r" % (
            len(d), d[:1]))
        # Keys that move nothing and press nothing change nothing; the first button has the
        # focus from the start, without its mark.
        for k in ("Escape", "a", "BackSpace"):
            key(win, k)
        check(marked(win, first, TOOLMENU) is None, "a key that does nothing changed the menu")
        check(app.proc.poll() is None and not suite.started(), "a key started something")
        walk(win, first, TOOLMENU, ["Up"] + ["Tab"] * 6, visible + ["Gestion"])
        walk(win, first, TOOLMENU, ["shift+Tab"] * 2, ["Quitter", "tableur"])
        app.kill()


def case_enter_at_start():
    """Enter before any other key presses the first button, which has the focus from the
    start, as a pupil who hears it named expects."""
    with Suite() as suite:
        standin = suite.standin("tzv11.exe")
        app, win = start(suite, "toolmenu", ["packbase.exe"])
        settled(win)
        key(win, "Return")
        started = wait_for(suite.started, "tzv11.exe to start")
        check(started[0][0] == standin, "started %r" % started)
        suite.signal_standin("tzv11.exe", "stop")
        wait_mapped(win, True, "the menu")
        app.kill()


def case_arrows():
    """Every program present: the arrows go to the nearest button that way, the ones level with
    the focused one first; where there is none the focus stays."""
    with Suite() as suite:
        app, win = start(suite, "toolmenu", [v[4] for v in TOOLMENU.values() if v[4]])
        first = settled(win)
        walk(win, first, TOOLMENU,
             ["Up", "Down", "Down", "Up", "Right", "Left", "Up", "Left", "Up"],
             ["Gestion", "Compacte", "Copier", "Compacte", "Quitter", "tableur", "btnsauver",
              "btnsauver", "lestables"])
        app.kill()


def case_exposed():
    """A window opened over the focused button and closed again: the menu shows the mark as it
    was, not drawn over itself in its contrast colour."""
    with Suite() as suite:
        app, win = start(suite, "toolmenu", ["tzv11.exe", "packbase.exe"])
        first = settled(win)
        walk(win, first, TOOLMENU, ["Up"], ["Gestion"])
        want = settled(win)
        x, y, _, _ = geometry(win)
        cover = App(["xmessage", "-name", "cover", "-geometry", "300x100+%d+%d" % (x, y), "x"])
        wait_mapped(find_window("^cover$"), True, "the covering window")
        cover.kill()
        wait_for(lambda: grab(win) == want, "the menu and its mark as they were", 5,
                 detail=lambda: "%d pixels differ" % len(differences(grab(win), want)))
        app.kill()


def pressed_share(win, name):
    """How many of the button's face pixels show its stored pressed look rather than its
    released one (the focus mark covers a few of them)."""
    form = dump_form(PATHS["formdump"], PATHS["toolmenu"])
    left, top, w, h, _ = TOOLMENU[name]
    im = stored_images(form, name)
    got = grab(win)
    ins = outs = 0
    for y in range(h):
        for x in range(w):
            if im["ImageMask"][2][y][x] != (0, 0, 0):
                continue
            p = got[top + y][left + x]
            inn, out = im["ImageIn"][2][y][x], im["ImageOut"][2][y][x]
            if inn != out:
                ins += p == inn
                outs += p == out
    return ins, outs


def case_enter_space():
    """Enter and Space start the focused program: the menu hides until it ends and comes back
    with the mark where it was. Space held shows the pressed look and, however long it is held
    (auto-repeat), starts the program once, on its release; the mouse does nothing meanwhile."""
    with Suite() as suite:
        gestion = suite.standin("tzv11.exe")
        sheets = suite.standin("sheets.exe")
        app, win = start(suite, "toolmenu", [])
        first = settled(win)
        walk(win, first, TOOLMENU, ["Up"], ["Gestion"])
        key(win, "Return")
        wait_mapped(win, False, "the menu")
        started = wait_for(suite.started, "tzv11.exe to start")
        check([p for p, *_ in started] == [gestion], "started %r" % started)
        suite.signal_standin("tzv11.exe", "stop")
        wait_mapped(win, True, "the menu")
        check(marked(win, first, TOOLMENU) == "Gestion", "the mark did not come back on Gestion")
        walk(win, first, TOOLMENU, ["shift+Tab", "shift+Tab"], ["Quitter", "tableur"])
        run("xdotool", "windowfocus", "--sync", win)
        run("xdotool", "keydown", "space")
        wait_for(lambda: (lambda i, o: i > 10 * max(o, 1))(*pressed_share(win, "tableur")),
                 "the pressed look of tableur", 5, detail=lambda: repr(pressed_share(win, "tableur")))
        time.sleep(1.5)  # past the auto-repeat delay
        check(len(suite.started()) == 1 and mapped(win), "a held Space started something")
        # The mouse leaves the buttons alone meanwhile: a click on Quitter does not quit.
        click(win, 443, 415)
        time.sleep(0.5)
        check(app.proc.poll() is None, "a click while Space was held ended the menu")
        run("xdotool", "keyup", "space")
        wait_mapped(win, False, "the menu")
        wait_for(lambda: len(suite.started()) == 2, "sheets.exe to start")
        time.sleep(0.5)
        check([p for p, *_ in suite.started()] == [gestion, sheets], "started %r" % suite.started())
        suite.signal_standin("sheets.exe", "stop")
        wait_mapped(win, True, "the menu")
        check(marked(win, first, TOOLMENU) == "tableur", "the mark did not come back on tableur")
        app.kill()


def case_enfant():
    """enfant: Tab walks its shown buttons; Escape does nothing; Enter on Quitter ends it."""
    with Suite() as suite:
        app, win = start(suite, "enfant", ["lending.exe", "finddoc.exe"])
        first = settled(win)
        key(win, "Escape")
        check(marked(win, first, ENFANT) is None, "Escape changed the menu")
        walk(win, first, ENFANT, ["Up"] + ["Tab"] * 3, ["Gestion", "Compacte", "Quitter", "Gestion"])
        walk(win, first, ENFANT, ["Up"], ["Gestion"])
        walk(win, first, ENFANT, ["Down", "Down"], ["Compacte", "Quitter"])
        key(win, "Escape")
        time.sleep(0.3)
        check(app.proc.poll() is None, "Escape ended enfant")
        key(win, "Return")
        check(app.wait_exit() == 0, "exit code %s" % app.proc.returncode)


def released_after(win, gestion, suite):
    """Gestion, pressed by a key whose press came to nothing, shows its released look, and a new
    press of Enter starts its program once."""
    wait_for(lambda: (lambda i, o: o > 10 * max(i, 1))(*pressed_share(win, "Gestion")),
             "Gestion's released look", 5, detail=lambda: repr(pressed_share(win, "Gestion")))
    key(win, "Return")
    wait_for(suite.started, "tzv11.exe to start")
    time.sleep(0.5)
    check([p for p, *_ in suite.started()] == [gestion], "started %r" % suite.started())


def held_then(away):
    """Tab to Gestion, Enter or Space held down; away(win) takes the input from the window; then
    the key is let go: nothing starts, and the menu answers the next press as ever."""
    for held in ("Return", "space"):
        with Suite() as suite:
            gestion = suite.standin("tzv11.exe")
            app, win = start(suite, "toolmenu", [])
            first = settled(win)
            walk(win, first, TOOLMENU, ["Up"], ["Gestion"])
            run("xdotool", "windowfocus", "--sync", win)
            run("xdotool", "keydown", held)
            wait_for(lambda: (lambda i, o: i > 10 * max(o, 1))(*pressed_share(win, "Gestion")),
                     "the pressed look of Gestion", 5,
                     detail=lambda: repr(pressed_share(win, "Gestion")))
            back = away(win)
            run("xdotool", "keyup", held)
            time.sleep(1)
            check(not suite.started(), "%s released after %s started %r" % (
                held, away.__doc__, suite.started()))
            check(app.proc.poll() is None, "the menu ended")
            back()
            released_after(win, gestion, suite)
            app.kill()


def case_held_focus_out():
    def other_window(win):
        """another window took the focus"""
        other = App(["xmessage", "-name", "autre", "autre"])
        owin = find_window("^autre$")
        run("xdotool", "windowfocus", "--sync", owin)
        return lambda: other.kill()
    held_then(other_window)


def case_held_unmap():
    def unmapped(win):
        """the window was unmapped"""
        run("xdotool", "windowunmap", "--sync", win)
        return lambda: (run("xdotool", "windowmap", "--sync", win), settled(win))
    held_then(unmapped)


def case_held_across_return():
    """Enter starts Gestion; Enter is pressed again while its program runs and held on well past
    the auto-repeat delay after the menu comes back: the held key starts nothing, the next press
    starts the program again."""
    with Suite() as suite:
        gestion = suite.standin("tzv11.exe")
        app, win = start(suite, "toolmenu", [])
        first = settled(win)
        walk(win, first, TOOLMENU, ["Up"], ["Gestion"])
        key(win, "Return")
        wait_mapped(win, False, "the menu")
        wait_for(suite.started, "tzv11.exe to start")
        run("xdotool", "keydown", "Return")
        suite.signal_standin("tzv11.exe", "stop")
        wait_mapped(win, True, "the menu")
        time.sleep(1.5)  # the key repeats meanwhile
        run("xdotool", "keyup", "Return")
        time.sleep(1)
        check(len(suite.started()) == 1, "the held key started %r" % suite.started())
        check(mapped(win), "the menu hid")
        os.remove(os.path.join(suite.root, "tzv11.exe.stop"))
        key(win, "Return")
        wait_for(lambda: len(suite.started()) == 2, "tzv11.exe to start again")
        time.sleep(0.5)
        check([p for p, *_ in suite.started()] == [gestion] * 2, "started %r" % suite.started())
        app.kill()


CASES = {"held_focus_out": case_held_focus_out, "held_unmap": case_held_unmap,
         "held_across_return": case_held_across_return,
         "tab": case_tab, "arrows": case_arrows, "enter_at_start": case_enter_at_start, "enter_space": case_enter_space,
         "enfant": case_enfant, "exposed": case_exposed}

if __name__ == "__main__":
    main(CASES)
