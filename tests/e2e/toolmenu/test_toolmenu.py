#!/usr/bin/env python3
"""toolmenu in a real window under Xvfb: which buttons show, the stored images on screen, the
colour and title from TZV2.INI, starting a suite program from the suite folder and waiting for
its end (a real Windows program through wine too), the message when it cannot start, quitting.

usage: test_toolmenu.py CASE toolmenu=EXE formdump=EXE xclose=EXE [user=NAME]"""
import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from xtest import *  # noqa: E402,F401,F403

CASE, PATHS = args()
EXE = PATHS["toolmenu"]
STORED = 10930928
FACE = (240, 202, 166)  # STORED as red, green, blue
# Components in creation order; for a button: left, top, program file (None: Quitter).
BUTTONS = [("creer", 4, 112, "mkicons.exe"), ("Quitter", 388, 400, None),
           ("Gestion", 4, 4, "tzv11.exe"), ("Compacte", 4, 40, "packbase.exe"),
           ("efface", 4, 148, "wipeout.exe"), ("importer", 4, 184, "intake.exe"),
           ("Copier", 4, 76, "copyset.exe"), ("lecteur", 4, 255, "patrons.exe"),
           ("double", 4, 291, "dupfind.exe"), ("lestables", 4, 327, "blanktab.exe"),
           ("Imprimer", 4, 219, "printout.exe"), ("btnsauver", 4, 363, "backup.exe"),
           ("tableur", 4, 399, "sheets.exe")]
CAPTIONS = {"creer": "Créer les icones", "Quitter": "Quitter", "Gestion": "Gérer la TZV",
            "Compacte": "Compacter", "efface": "Effacer", "importer": "Importer",
            "Copier": "Copier", "lecteur": "Lecteur", "double": "Les doubles",
            "lestables": "Les tables vides", "Imprimer": "Imprimer", "btnsauver": "Sauvegarder",
            "tableur": "Tableur"}
FORM = dump_form(PATHS["formdump"], EXE)


def images(name):
    return stored_images(FORM, name)


def background():
    return stored_background(FORM, 504, 434)


def menu(suite, title, env=None):
    app = App([EXE], env=env or suite.env())
    win = app_window(app)
    check(window_name(win) == title, "title %r, not %r" % (window_name(win), title))
    return app, win


def expected_screen(visible, look="ImageOut"):
    want = background()
    for name, left, top, _ in BUTTONS:
        if name in visible:
            im = images(name)
            # FormCreate gives the colour as BorderColor too: the stored yellow ring takes it.
            paint_button(want, bordered(im[look], FACE), im["ImageMask"], left, top)
    return want


def check_buttons(win, visible, look="ImageOut"):
    """The client shows the background with exactly the visible buttons' stored looks on it,
    button by button so that a wrong one is named."""
    want = expected_screen(visible, look)

    def faults():
        got = grab(win)
        bad = []
        for name, left, top, _ in BUTTONS:
            part = [row[left:left + 110] for row in want[top:top + 30]]
            d = differences(got, part, left, top)
            if d:
                bad.append("%s (%s): %d pixels, e.g. %r" % (
                    name, "shown" if name in visible else "hidden", len(d), d[0]))
        d = differences(got, want)
        if d and not bad:
            bad.append("%d pixels outside the buttons, e.g. %r" % (len(d), d[0]))
        return bad
    wait_for(lambda: not faults(), "the menu with exactly %s" % sorted(visible), 5,
             detail=lambda: "; ".join(faults()))


def centre(name):
    for n, left, top, _ in BUTTONS:
        if n == name:
            return left + 55, top + 15


# Which buttons show: (files in the suite, folders named like program files, visible buttons).
PRESENCE = {
    "only_gestion": (["tzv11.exe"], [], {"Gestion", "Quitter"}),
    "subset": (["tzv11.exe", "packbase.exe", "patrons.exe", "sheets.exe", "mkicons.exe",
                "readme.txt"], ["backup.exe", "intake.exe"],
               {"Gestion", "Compacte", "lecteur", "tableur", "creer", "Quitter"}),
    "all": ([f for *_, f in BUTTONS if f], [], {n for n, *_ in BUTTONS}),
}


def case_presence(which):
    files, folders, visible = PRESENCE[which]
    with Suite() as suite:
        suite.touch(*files)
        for d in folders:
            os.mkdir(os.path.join(suite.dir, d))
        suite.ini(VersionEtNom="Menu d'essai", Repertoire=suite.dir + "/")
        app, win = menu(suite, "Menu d'essai")
        x, y, w, h = geometry(win)
        check((w, h) == (504, 434), "client size %dx%d" % (w, h))
        check(centred(win), "not centred: %d,%d" % (x, y))
        check_buttons(win, visible)
        app.kill()


# The INI file: (file name, keys or None for no file, title, colour faults on stderr).
INI = {
    "no_ini": (None, None, "TZV11 - Version 2.2", 0),
    "lower_case": ("tzv2.ini", {"VersionEtNom": "Bibliothèque de l’école – CDI"},
                   "Bibliothèque de l’école – CDI", 0),
    "bad_colour": ("TZV2.INI", {"VersionEtNom": "Couleur", "CouleurFond": "abc"}, "Couleur", 1),
}


def case_ini(which):
    name, keys, title, complaints = INI[which]
    with Suite() as suite:
        # Present in the suite, but with no Repertoire the program's own folder is searched.
        suite.touch("tzv11.exe", "packbase.exe")
        if name:
            suite.ini(name, **keys)
        app, win = menu(suite, title)
        check(window_name(win) == title, "title %r" % window_name(win))
        props = run("xprop", "-id", win, "_NET_WM_NAME")
        check('"%s"' % title in props, "_NET_WM_NAME: " + props)
        check(wm_class(win) == ("toolmenu", "tzv11-toolmenu"), "WM_CLASS %r" % (wm_class(win),))
        # The stored images: the default colour. Of the programs only those in the menu's own
        # folder show: an installed suite has mkicons.exe there.
        own = os.path.dirname(os.path.realpath(EXE))
        check_buttons(win, {"Quitter"} | {n for n, _, _, f in BUTTONS
                                          if f and os.path.exists(os.path.join(own, f))})
        lines = [l for l in app.stderr() if "CouleurFond" in l or "abc" in l]
        check(len(lines) == complaints and len(app.err) == complaints,
              "stderr: %r" % app.err)
        app.kill()


def case_colour():
    new = (0, 128, 255)
    with Suite() as suite:
        suite.touch(*[f for *_, f in BUTTONS if f])
        suite.ini(VersionEtNom="Couleur", Repertoire=suite.dir + "/", CouleurFond="0,128,255")
        app, win = menu(suite, "Couleur")
        bg = background()

        def faults():
            got = grab(win)
            bad = []
            for name, left, top, _ in BUTTONS:
                im = images(name)
                d = recolour_faults(got, im["ImageOut"], im["ImageMask"], left, top, new, new)
                yellow = [(x, y) for y in range(30) for x in range(110)
                          if got[top + y][left + x] == (255, 255, 0)]
                # Outside the mask the background still shows.
                outside = [(x, y) for y in range(30) for x in range(110)
                           if im["ImageMask"][2][y][x] != (0, 0, 0)
                           and got[top + y][left + x] != bg[top + y][left + x]]
                if d or yellow or outside:
                    bad.append("%s: %d face, %d yellow, %d outside, e.g. %r" % (
                        name, len(d), len(yellow), len(outside), (d + [None])[0]))
            return bad
        wait_for(lambda: not faults(), "every button in the new colour", 5,
                 detail=lambda: "; ".join(faults()))
        app.kill()


def case_stored_images():
    with Suite() as suite:
        suite.ini(VersionEtNom="Images", Repertoire=suite.dir + "/", CouleurFond=str(STORED))
        app, win = menu(suite, "Images")
        check_buttons(win, {"Quitter"}, "ImageOut")
        x, y = centre("Quitter")
        run("xdotool", "mousemove", "--window", win, str(x), str(y), "mousedown", "1")
        check_buttons(win, {"Quitter"}, "ImageIn")
        # Out of the ellipse the released look comes back; releasing there clicks nothing.
        run("xdotool", "mousemove", "--window", win, "300", "200")
        check_buttons(win, {"Quitter"}, "ImageOut")
        run("xdotool", "mouseup", "1")
        time.sleep(0.5)
        check(app.proc.poll() is None, "a release outside Quitter ended the program")
        check(mapped(win), "the menu went away")
        app.kill()


def case_program_end(how):
    """Gestion starts the suite folder's tzv11.exe, there, although another one is on PATH; the
    menu stays hidden, idle, until it ends, however it ends."""
    with Suite() as suite:
        program = suite.standin("tzv11.exe")
        suite.standin("tzv11.exe", suite.bin)
        suite.ini(VersionEtNom="Attente", Repertoire=suite.dir + "/")
        app, win = menu(suite, "Attente", suite.env([suite.bin]))
        click(win, *centre("Gestion"))
        wait_mapped(win, False, "the menu")
        started = wait_for(suite.started, "tzv11.exe to start")
        check(started[0][0] == program, "started %r, not the suite's tzv11.exe" % started[0][0])
        check(started[0][2] == suite.dir, "tzv11.exe runs in %r" % started[0][2])
        check(mapped(win) is False, "the menu shows while tzv11.exe runs")
        if how == "stop":
            before, t0 = cpu_ticks(app.proc.pid), time.time()
            time.sleep(3)
            used = (cpu_ticks(app.proc.pid) - before) / os.sysconf("SC_CLK_TCK")
            share = used / (time.time() - t0)
            check(share < 0.05, "the waiting menu used %.1f %% of a processor" % (100 * share))
            suite.signal_standin("tzv11.exe", "stop")
        elif how == "kill":
            os.kill(started[0][1], signal.SIGKILL)
        else:
            suite.signal_standin("tzv11.exe", "crash")
        wait_mapped(win, True, "the menu")
        check(len(suite.started()) == 1, "started %r" % suite.started())
        check_buttons(win, {"Gestion", "Quitter"})
        # Still a working menu: Quitter ends it.
        click(win, *centre("Quitter"))
        check(app.wait_exit() == 0, "exit code %s" % app.proc.returncode)


def case_each_button():
    """With every program present, each button starts its own file from the suite folder, and
    the menu comes back when it ends."""
    with Suite() as suite:
        programs = {name: suite.standin(f) for name, _, _, f in BUTTONS if f}
        suite.ini(VersionEtNom="Chacun", Repertoire=suite.dir + "/")
        app, win = menu(suite, "Chacun")
        suite.start_each(win, programs, centre)
        click(win, *centre("Quitter"))
        check(app.wait_exit() == 0, "exit code %s" % app.proc.returncode)


# A suite as the PC it was copied from names its programs: each file's name from the one the
# menu knows, and for some programs a second file whose name differs only in case.
LETTER_CASE = {
    "small": (lambda f: f, {}),
    "capitals": (str.upper, {}),
    # Packbase.EXE; for packbase.exe also PACKBASE.EXE, which sorts first and is the one started.
    "mixed": (lambda f: f[0].upper() + f[1:-3] + f[-3:].upper(),
              {"packbase.exe": "PACKBASE.EXE"}),
}


def listings(trace, folder):
    """How often the trace shows folder opened for listing."""
    with open(trace) as f:
        return sum(1 for l in f if "O_DIRECTORY" in l and
                   ('"%s"' % folder in l or '"%s/"' % folder in l))


def case_letter_case(which):
    """The suite with its programs' names as a Windows PC leaves them: exactly the buttons of
    the suite in small letters, each starting its own file as named, from the suite folder. The
    folder is listed once for the whole run when the names differ in case, never when they do
    not."""
    rename, second = LETTER_CASE[which]
    with Suite() as suite:
        programs = {}
        for name, _, _, f in BUTTONS:
            if f:
                programs[name] = suite.standin(second.get(f, rename(f)))
                if f in second:
                    suite.standin(rename(f))
        trace = os.path.join(suite.root, "trace")
        suite.ini(VersionEtNom="Casse", Repertoire=suite.dir + "/")
        env = suite.env()
        if "ASAN_OPTIONS" in env:  # LeakSanitizer cannot run under ptrace; other runs have it
            env["ASAN_OPTIONS"] += ":detect_leaks=0"
        app = App([EXE], env=env, outer=["strace", "-f", "-qq", "-e", "trace=openat", "-o",
                                         trace])
        win = find_window("^Casse$", 2 * TIMEOUT)
        check_buttons(win, {n for n, *_ in BUTTONS})
        suite.start_each(win, programs, centre)
        click(win, *centre("Quitter"))
        check(app.wait_exit() == 0, "exit code %s, stderr %r" % (app.proc.returncode, app.err))
        want = 0 if which == "small" else 1
        check(listings(trace, suite.dir) == want,
              "the suite folder was listed %d times, not %d" % (listings(trace, suite.dir), want))


# Suite programs that cannot start: (what the file is, its mode, PATH or None for the usual one,
# the reason on stderr).
NOT_STARTING = {
    # A Windows program where there is no wine.
    "nowine": (b"MZ" + bytes(62), 0o755, [], "a Windows program and no wine"),
    # A file that no program opens.
    "document": (bytes(range(256)) * 4, 0o644, None, "no application opens it"),
    # A program that its user may not run.
    "noexec": (b"#!/bin/sh\nexit 0\n", 0o644, None, "not executable"),
}


def case_not_starting(which):
    """Compacte's packbase.exe cannot start: the menu's message says so, and when it is closed
    the menu comes back, still working."""
    data, mode, path, reason = NOT_STARTING[which]
    with Suite() as suite:
        program = os.path.join(suite.dir, "packbase.exe")
        with open(program, "wb") as f:
            f.write(data)
        os.chmod(program, mode)
        suite.ini(VersionEtNom="Echec", Repertoire=suite.dir + "/")
        app, win = menu(suite, "Echec", suite.env(path=path) if path is not None else None)
        check_buttons(win, {"Compacte", "Quitter"})
        click(win, *centre("Compacte"))
        dlg = find_window("^toolmenu.exe$")
        check(centred(dlg), "the message is not centred: %r" % (geometry(dlg),))
        check(not mapped(win), "the menu shows with the message")
        lines = [l for l in app.stderr() if "cannot start" in l]
        check(len(lines) == 1 and "packbase.exe" in lines[0] and reason in lines[0],
              "stderr: %r" % app.err)
        key(dlg, "Return")
        wait_mapped(win, True, "the menu")
        check_buttons(win, {"Compacte", "Quitter"})
        click(win, *centre("Quitter"))
        check(app.wait_exit() == 0, "exit code %s" % app.proc.returncode)


def case_wine():
    """A real Windows program through the real wine: started from the suite folder, with its
    command line and the show command, on the test's display; the menu is hidden while it
    runs and comes back when it ends."""
    with Suite() as suite:
        program = os.path.join(suite.dir, "tzv11.exe")
        windows_program(WINE_PROBE, program)
        record, stop = os.path.join(suite.out, "record"), os.path.join(suite.root, "stop")
        env = wine_prefix(suite)
        env.update(TZV_PROBE_RECORD=windows_path(record), TZV_PROBE_STOP=windows_path(stop))
        suite.ini(VersionEtNom="Windows", Repertoire=suite.dir + "/")
        app, win = menu(suite, "Windows", env)
        click(win, *centre("Gestion"))
        wait_mapped(win, False, "the menu")
        wait_for(lambda: os.path.exists(record) and open(record).read().endswith("\n"),
                 "the Windows program to start", WINE_TIMEOUT,
                 detail=lambda: "menu stderr %r" % app.err)
        with open(record) as f:
            got = dict(l.rstrip("\n").split("=", 1) for l in f)
        want = {"cwd": windows_path(suite.dir), "useshow": "1", "show": "1", "winmain": "1",
                "carried": "1"}
        for k, v in want.items():
            check(got.get(k) == v, "%s=%r, not %r (all: %r)" % (k, got.get(k), v, got))
        check(got["cmdline"].strip() == '"%s"' % windows_path(program),
              "command line %r" % got["cmdline"])
        print("the Windows program recorded", got)
        find_window("^tzv-wine-probe$", WINE_TIMEOUT)
        time.sleep(1)
        check(not mapped(win), "the menu shows while the Windows program runs")
        open(stop, "w").close()
        wait_mapped(win, True, "the menu")
        check_buttons(win, {"Gestion", "Quitter"})
        check(not windows("^tzv-wine-probe$"), "the Windows program's window is still there")
        click(win, *centre("Quitter"))
        check(app.wait_exit() == 0, "exit code %s" % app.proc.returncode)


def case_quit(how):
    with Suite() as suite:
        suite.ini(VersionEtNom="Fin", Repertoire=suite.dir + "/")
        app, win = menu(suite, "Fin")
        if how == "quitter":
            click(win, *centre("Quitter"))
        else:
            subprocess.run([PATHS["xclose"], win], check=True)
        check(app.wait_exit() == 0, "exit code %s" % app.proc.returncode)


def case_form():
    f = FORM
    check((f.name, f.cls) == ("Form1", "TForm1"), "form %s: %s" % (f.name, f.cls))
    expect = {"Caption": "'TZV11 - Version 2.0 - LES UTILITAIRES'", "ClientWidth": "504",
              "ClientHeight": "434", "Position": "poScreenCenter", "BorderStyle": "bsSingle",
              "BorderIcons": "[biSystemMenu]", "Color": "10930928", "Font.Name": "'System'",
              "Font.Height": "-13", "Font.Color": "clWindowText", "HelpContext": "1019",
              "OnCreate": "FormCreate", "Left": "160", "Top": "41"}
    for k, v in expect.items():
        check(f.props.get(k) == v, "Form1.%s = %r" % (k, f.props.get(k)))
    icon = f.props["Icon.Data"]
    check(len(icon) == 766 and icon[:6] == bytes([0, 0, 1, 0, 1, 0]), "icon: %d bytes" % len(icon))
    order = [(c.name, c.cls) for c in f.children]
    want = ([("TiledBitmap1", "TTiledBitmap")] + [(n, "THemisphereButton") for n, *_ in BUTTONS]
            + [("Exec1", "TExecFile")])
    check(order == want, "components %r" % order)
    tb = f.child("TiledBitmap1")
    for k, v in {"Left": "0", "Top": "0", "Width": "504", "Height": "434",
                 "Align": "alClient"}.items():
        check(tb.props.get(k) == v, "TiledBitmap1.%s = %r" % (k, tb.props.get(k)))
    bmp = picture_data(tb.props["Bitmap.Data"])
    check(len(bmp) == 219814 and bmp[28] == 8, "background: %d bytes" % len(bmp))
    check(read_bmp(bmp)[:2] == (501, 434), "background size")
    common = {"Width": "110", "Height": "30", "AllowAllUp": "False",
              "AttenControl": "1.000000000000000000", "BevelInner": "hbNone",
              "BevelOuter": "hbNone", "BevelWidth": "2", "BorderColor": "clYellow",
              "BorderStyle": "bsSingle", "Down": "False", "FaceColor": "10930928",
              "FaceShaded": "True", "FaceTransparent": "False", "Font.Name": "'Arial'",
              "Font.Height": "-11", "Font.Color": "clBlack", "Font.Style": "[]",
              "ParentFont": "False", "GlyphIndex": "1", "GlyphMapped": "False",
              "GlyphTransparent": "True", "GroupIndex": "0", "NumGlyphs": "1",
              "GlyphValid": "False"}
    for name, left, top, _ in BUTTONS:
        b = f.child(name)
        want = dict(common, Left=str(left), Top=str(top), OnClick=name + "Click",
                    GlyphShaded="False" if name == "Gestion" else "True")
        for k, v in want.items():
            check(b.props.get(k) == v, "%s.%s = %r, not %r" % (name, k, b.props.get(k), v))
        check(text_value(b.props["Caption"]) == CAPTIONS[name], "%s caption" % name)
        check(b.props.get("Visible") == (None if name == "Quitter" else "False"),
              "%s.Visible = %r" % (name, b.props.get("Visible")))
        check("ImageGlyph" not in b.props, name + " stores a glyph")
        for k in ("ImageOut", "ImageIn", "ImageMask"):
            data = b.props[k]
            w, h, rows = read_bmp(data)
            check(len(data) == 10014 and (w, h) == (110, 30) and data[28] == 24,
                  "%s.%s: %d bytes, %dx%d" % (name, k, len(data), w, h))
        mask = read_bmp(b.props["ImageMask"])[2]
        check({p for row in mask for p in row} == {(0, 0, 0), (255, 255, 255)},
              name + ": the mask is not black and white")
    e = f.child("Exec1")
    check(e.props == {"Wait": "True", "OnFail": "Exec1Fail"}, "Exec1 stores %r" % e.props)


def case_closed_stderr():
    """With stderr a pipe whose reader has gone, the first stderr line (a bad colour) is lost,
    the menu is not: its window shows and still starts programs and quits. The program it
    starts does not inherit an ignored SIGPIPE."""
    with Suite() as suite:
        marker = os.path.join(suite.out, "sigign")
        program = os.path.join(suite.dir, "tzv11.exe")
        write_script(program, "grep '^SigIgn:' /proc/$$/status > '%s'\n" % marker)
        suite.ini(VersionEtNom="Couleur", Repertoire=suite.dir + "/", CouleurFond="abc")
        r, w = os.pipe()
        os.close(r)
        app = App([EXE], env=suite.env(), stderr=w)
        os.close(w)
        win = app_window(app)
        check(window_name(win) == "Couleur", "title %r" % window_name(win))
        check_buttons(win, {"Gestion", "Quitter"})
        click(win, *centre("Gestion"))
        ignored = wait_for(lambda: os.path.exists(marker) and open(marker).read().split(),
                           "tzv11.exe to start")
        check(not int(ignored[1], 16) & (1 << (signal.SIGPIPE - 1)),
              "tzv11.exe started with SIGPIPE ignored: %r" % ignored)
        wait_mapped(win, True, "the menu")
        click(win, *centre("Quitter"))
        check(app.wait_exit() == 0, "exit code %s" % app.proc.returncode)


CASES = {"form": case_form, "closed_stderr": case_closed_stderr, "colour": case_colour, "stored_images": case_stored_images}
CASES.update({"presence_" + k: (lambda k=k: case_presence(k)) for k in PRESENCE})
CASES.update({"ini_" + k: (lambda k=k: case_ini(k)) for k in INI})
CASES.update({"end_" + k: (lambda k=k: case_program_end(k)) for k in ("stop", "kill", "crash")})
CASES.update({"quit_" + k: (lambda k=k: case_quit(k)) for k in ("quitter", "close")})
CASES.update({"fail_" + k: (lambda k=k: case_not_starting(k)) for k in NOT_STARTING})
CASES["wine"] = case_wine
CASES["each_button"] = case_each_button
CASES.update({"letter_case_" + k: (lambda k=k: case_letter_case(k)) for k in LETTER_CASE})

if __name__ == "__main__":
    if CASE == "form":
        case_form()
        print("1 passed, 0 failed")
    else:
        main(CASES)
