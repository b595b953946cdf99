#!/usr/bin/env python3
"""enfant in a real window under Xvfb: a program's button shows only when its file opens for
reading and writing (a file with no write bit does not; one that only its user or the mount
may not write does), pressing it runs the program from the suite folder with the menu hidden,
the message when it cannot start, the colour from TZV2.INI, quitting, and the compiled form.

usage: test_enfant.py CASE enfant=EXE formdump=EXE xclose=EXE mkicons=EXE [user=NAME]"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from xtest import *  # noqa: E402,F401,F403

CASE, PATHS = args()
EXE = PATHS["enfant"]
FACE = (240, 202, 166)
# Buttons in creation order: name, left, top, width, height, program file, caption.
BUTTONS = [("Quitter", 4, 340, 129, 38, None, "Quitter"),
           ("Gestion", 8, 4, 245, 42, "lending.exe", "Emprunter ou rendre un livre"),
           ("Compacte", 4, 124, 245, 42, "finddoc.exe", "Chercher un document"),
           ("lecteur", 4, 64, 245, 42, "findbook.exe", "Chercher un livre")]
FORM = dump_form(PATHS["formdump"], EXE)


def images(name):
    return stored_images(FORM, name)


def background():
    return stored_background(FORM, 450, 385)


def menu(suite, outer=(), title="Enfants", env=None):
    app = App([EXE], env=env or suite.env(), outer=outer)
    win = app_window(app)
    check(window_name(win) == title, "title %r" % window_name(win))
    return app, win


def check_buttons(win, visible):
    """Exactly the visible buttons show their stored looks (with the yellow border in the
    colour, 10930928 here) over the background; hidden ones leave the background."""
    bg = background()

    def faults():
        got = grab(win)
        bad = []
        for name, left, top, w, h, _, _ in BUTTONS:
            if name in visible:
                im = images(name)
                want = composed(bg, bordered(im["ImageOut"], FACE), im["ImageMask"], left, top)
            else:
                want = [row[left:left + w] for row in bg[top:top + h]]
            d = differences(got, want, left, top)
            if d:
                bad.append("%s (%s): %d pixels, e.g. %r" % (
                    name, "shown" if name in visible else "hidden", len(d), d[0]))
        return bad
    wait_for(lambda: not faults(), "the menu with exactly %s" % sorted(visible), 5,
             detail=lambda: "; ".join(faults()))


def centre(name):
    for n, left, top, w, h, *_ in BUTTONS:
        if n == name:
            return left + w // 2, top + h // 2


PRESENCE = {"none": ([], {"Quitter"}), "findbook": (["findbook.exe"], {"lecteur", "Quitter"}),
            "all": (["lending.exe", "findbook.exe", "finddoc.exe"],
                    {"Quitter", "Gestion", "Compacte", "lecteur"})}


def case_presence(which):
    files, visible = PRESENCE[which]
    with Suite() as suite:
        suite.touch(*files)
        os.mkdir(os.path.join(suite.dir, "lending.exe" if not files else "other.exe"))
        suite.ini(VersionEtNom="Enfants", Repertoire=suite.dir + "/")
        app, win = menu(suite)
        x, y, w, h = geometry(win)
        check((w, h) == (450, 385) and centred(win), "window %r" % ((x, y, w, h),))
        check(wm_class(win) == ("enfant", "tzv11-enfant"), "WM_CLASS %r" % (wm_class(win),))
        check_buttons(win, visible)
        app.kill()


def press_and_return(suite, app, win, name, program, visible):
    """name starts program from the suite folder with the menu hidden until it ends."""
    click(win, *centre(name))
    wait_mapped(win, False, "the menu")
    started = wait_for(suite.started, os.path.basename(program) + " to start")
    check(started[0][0] == program, "started %r" % started[0][0])
    check(started[0][2] == suite.dir, "it runs in %r" % started[0][2])
    check(not mapped(win), "the menu shows while the program runs")
    suite.signal_standin(os.path.basename(program), "stop")
    wait_mapped(win, True, "the menu")
    check_buttons(win, visible)
    click(win, *centre("Quitter"))
    check(app.wait_exit() == 0, "exit code %s" % app.proc.returncode)


def case_modes():
    """As the administrator installs it (owned by root, 0755): shown to every user, 0644 too;
    a file with no write bit (0555) is hidden from every user, root included."""
    with Suite() as suite:
        program = suite.standin("lending.exe")
        suite.touch("findbook.exe", mode=0o555)
        suite.touch("finddoc.exe", mode=0o644)
        suite.ini(VersionEtNom="Enfants", Repertoire=suite.dir + "/")
        app, win = menu(suite)
        check_buttons(win, {"Gestion", "Compacte", "Quitter"})
        press_and_return(suite, app, win, "Gestion", program, {"Gestion", "Compacte", "Quitter"})


def case_readonly_mount():
    """On a file system mounted read-only the programs count as present all the same; a file
    with no write bit stays hidden there too."""
    with Suite() as suite:
        suite.touch("lending.exe", "finddoc.exe")
        suite.touch("findbook.exe", mode=0o444)
        suite.ini(VersionEtNom="Enfants", Repertoire=suite.dir + "/")
        script = ('mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" && shift && '
                  'exec "$@"')
        outer = ["unshare", "-m", "sh", "-c", script, "sh", suite.dir]
        probe = subprocess.run(outer + ["sh", "-c", ": > '%s/probe'" % suite.dir],
                               capture_output=True, text=True)
        if probe.returncode == 0 or "Read-only" not in probe.stderr:
            skip("no read-only mount in a private mount namespace here: %r" % probe.stderr)
        app, win = menu(suite, outer)
        check_buttons(win, {"Gestion", "Compacte", "Quitter"})
        app.kill()


def case_lecteur():
    """lecteur starts the suite folder's findbook.exe there, not the one on PATH, with the menu
    hidden until it ends."""
    with Suite() as suite:
        program = suite.standin("findbook.exe")
        suite.standin("findbook.exe", suite.bin)
        suite.ini(VersionEtNom="Enfants", Repertoire=suite.dir + "/")
        app, win = menu(suite, env=suite.env([suite.bin]))
        check_buttons(win, {"lecteur", "Quitter"})
        press_and_return(suite, app, win, "lecteur", program, {"lecteur", "Quitter"})


def case_each_button():
    """With every program present, each button starts its own file from the suite folder, and
    the menu comes back with every button when it ends."""
    with Suite() as suite:
        programs = {name: suite.standin(f) for name, _, _, _, _, f, _ in BUTTONS if f}
        suite.ini(VersionEtNom="Enfants", Repertoire=suite.dir + "/")
        app, win = menu(suite)
        everything = {name for name, *_ in BUTTONS}
        suite.start_each(win, programs, centre, lambda: check_buttons(win, everything))
        click(win, *centre("Quitter"))
        check(app.wait_exit() == 0, "exit code %s" % app.proc.returncode)


# How a Windows PC names the programs: from the name the menu knows.
LETTER_CASE = {"capitals": str.upper, "mixed": lambda f: f[0].upper() + f[1:-3] + f[-3:].upper()}


def case_letter_case(which):
    """The suite with its programs' names as a Windows PC leaves them (LENDING.EXE,
    Lending.EXE): every button shows, and each starts its own file, as named, from the suite
    folder."""
    with Suite() as suite:
        programs = {name: suite.standin(LETTER_CASE[which](f))
                    for name, _, _, _, _, f, _ in BUTTONS if f}
        suite.ini(VersionEtNom="Enfants", Repertoire=suite.dir + "/")
        app, win = menu(suite)
        everything = {name for name, *_ in BUTTONS}
        check_buttons(win, everything)
        suite.start_each(win, programs, centre, lambda: check_buttons(win, everything))
        click(win, *centre("Quitter"))
        check(app.wait_exit() == 0, "exit code %s" % app.proc.returncode)


def case_nowine():
    """finddoc.exe is a Windows program and there is no wine: the message says so, and the menu
    comes back when it is closed."""
    with Suite() as suite:
        with open(os.path.join(suite.dir, "finddoc.exe"), "wb") as f:
            f.write(b"MZ" + bytes(62))
        suite.ini(VersionEtNom="Enfants", Repertoire=suite.dir + "/")
        app, win = menu(suite, env=suite.env(path=[]))
        check_buttons(win, {"Compacte", "Quitter"})
        click(win, *centre("Compacte"))
        dlg = find_window("^enfant.exe$")
        check(not mapped(win), "the menu shows with the message")
        lines = [l for l in app.stderr() if "cannot start" in l]
        check(len(lines) == 1 and "finddoc.exe" in lines[0] and "no wine" in lines[0],
              "stderr: %r" % app.err)
        key(dlg, "Escape")
        wait_mapped(win, True, "the menu")
        check_buttons(win, {"Compacte", "Quitter"})
        app.kill()


def case_colour():
    new = (0, 128, 255)
    with Suite() as suite:
        suite.touch("lending.exe", "findbook.exe", "finddoc.exe")
        suite.ini(VersionEtNom="Enfants", Repertoire=suite.dir + "/", CouleurFond="0,128,255")
        app, win = menu(suite)

        def faults():
            got = grab(win)
            bad = []
            for name, left, top, w, h, _, _ in BUTTONS:
                im = images(name)
                d = recolour_faults(got, im["ImageOut"], im["ImageMask"], left, top, new, new)
                old = [(x, y) for y in range(h) for x in range(w)
                       if got[top + y][left + x] in ((255, 255, 0), (0, 128, 128))]
                if d or old:
                    bad.append("%s: %d face, %d yellow or teal, e.g. %r" % (
                        name, len(d), len(old), (d + [None])[0]))
            return bad
        wait_for(lambda: not faults(), "every button in the new colour", 5,
                 detail=lambda: "; ".join(faults()))
        app.kill()


def case_quit(how):
    with Suite() as suite:
        suite.ini(VersionEtNom="Enfants", Repertoire=suite.dir + "/")
        app, win = menu(suite)
        if how == "quitter":
            click(win, *centre("Quitter"))
        else:
            subprocess.run([PATHS["xclose"], win], check=True)
        check(app.wait_exit() == 0, "exit code %s" % app.proc.returncode)


def case_form():
    f = FORM
    expect = {"Caption": "'TZV11 - Version 2.2'", "ClientWidth": "450", "ClientHeight": "385",
              "Position": "poScreenCenter", "BorderStyle": "bsSingle",
              "BorderIcons": "[biSystemMenu]", "Color": "10930928", "Font.Name": "'System'",
              "Font.Height": "-13", "Font.Color": "clWindowText", "HelpContext": "1019",
              "OnCreate": "FormCreate", "Left": "201", "Top": "111"}
    for k, v in expect.items():
        check(f.props.get(k) == v, "Form1.%s = %r" % (k, f.props.get(k)))
    order = [(c.name, c.cls) for c in f.children]
    want = ([("TiledBitmap1", "TTiledBitmap")] + [(b[0], "THemisphereButton") for b in BUTTONS]
            + [("Exec1", "TExecFile")])
    check(order == want, "components %r" % order)
    bmp = picture_data(f.child("TiledBitmap1").props["Bitmap.Data"])
    check(len(bmp) == 177358 and read_bmp(bmp)[:2] == (450, 390), "background %d bytes" % len(bmp))
    other = dump_form(PATHS["formdump"], PATHS["mkicons"]).child("TiledBitmap1")
    check(other.props["Bitmap.Data"] == f.child("TiledBitmap1").props["Bitmap.Data"],
          "the background differs from mkicons's")
    look = {  # BevelOuter, BorderColor, BorderStyle, Font.Height, Font.Style, GlyphShaded,
        #       GlyphTransparent, Visible
        "Quitter": ("hbLowered", "clYellow", "bsSingle", "-11", "[]", "True", "True", None),
        "Gestion": ("hbNone", "clTeal", "bsNone", "-16", "[fsBold]", "False", "False", "False"),
        "Compacte": ("hbNone", "clYellow", "bsNone", "-16", "[fsBold]", "True", "True", "False"),
        "lecteur": ("hbNone", "clYellow", "bsNone", "-16", "[fsBold]", "True", "True", "False")}
    keys = ("BevelOuter", "BorderColor", "BorderStyle", "Font.Height", "Font.Style",
            "GlyphShaded", "GlyphTransparent", "Visible")
    common = {"AllowAllUp": "False", "AttenControl": "1.000000000000000000",
              "BevelInner": "hbNone", "BevelWidth": "2", "Down": "False",
              "FaceColor": "10930928", "FaceShaded": "True", "FaceTransparent": "False",
              "Font.Name": "'Arial'", "Font.Color": "clBlack", "ParentFont": "False",
              "GlyphIndex": "1", "GlyphMapped": "False", "GroupIndex": "0", "NumGlyphs": "1",
              "GlyphValid": "False"}
    for name, left, top, w, h, _, caption in BUTTONS:
        b = f.child(name)
        want = dict(common, Left=str(left), Top=str(top), Width=str(w), Height=str(h),
                    OnClick=name + "Click", **dict(zip(keys, look[name])))
        for k, v in want.items():
            check(b.props.get(k) == v, "%s.%s = %r, not %r" % (name, k, b.props.get(k), v))
        check(text_value(b.props["Caption"]) == caption, name + " caption")
        for k in ("ImageOut", "ImageIn", "ImageMask"):
            data = b.props[k]
            check(read_bmp(data)[:2] == (w, h) and data[28] == 24 and
                  len(data) == 54 + (w * 3 + 3) // 4 * 4 * h, "%s.%s" % (name, k))
    check(f.child("Exec1").props == {"Wait": "True", "OnFail": "Exec1Fail"},
          "Exec1 stores %r" % f.child("Exec1").props)


CASES = {"form": case_form, "modes": case_modes, "readonly_mount": case_readonly_mount,
         "lecteur": case_lecteur, "nowine": case_nowine, "colour": case_colour,
         "each_button": case_each_button}
CASES.update({"letter_case_" + k: (lambda k=k: case_letter_case(k)) for k in LETTER_CASE})
CASES.update({"presence_" + k: (lambda k=k: case_presence(k)) for k in PRESENCE})
CASES.update({"quit_" + k: (lambda k=k: case_quit(k)) for k in ("quitter", "close")})

if __name__ == "__main__":
    if CASE == "form":
        case_form()
        print("1 passed, 0 failed")
    else:
        main(CASES)
