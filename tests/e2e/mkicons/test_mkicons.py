#!/usr/bin/env python3
"""mkicons in a real window under Xvfb, on a private session bus: creer puts the group "tzv11"
with enfant and toolmenu into the desktop menu through the progman server and says so; without
a bus, or with a server that refuses the commands, it says it failed and writes nothing;
quitting; the colour; the compiled form. In suite folders with odd names, every item is read
back through libgnome-menu and pyxdg and started with gio launch, or mkicons says why not and
writes nothing; each failure has its one line on stderr.

usage: test_mkicons.py CASE mkicons=EXE progman=EXE formdump=EXE xclose=EXE [user=NAME]"""
import glob
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from xtest import *  # noqa: E402,F401,F403
from menus import SYSTEM_PYTHON, menu_env, read_menus  # noqa: E402

CASE, PATHS = args()
EXE = PATHS["mkicons"]
BUTTONS = [("creer", 8, 16, "Créer les icones"), ("quitter", 8, 84, "Quitter")]
FORM = dump_form(PATHS["formdump"], EXE)


def images(name):
    return stored_images(FORM, name)


def background():
    return stored_background(FORM, 450, 385)


def centre(name):
    for n, left, top, _ in BUTTONS:
        if n == name:
            return left + 100, top + 24


def start(suite, bus=True, env_more=None, **keys):
    suite.ini(VersionEtNom="Icones", Repertoire=suite.dir + "/", **keys)
    extra = {"TZV_PROGMAN_LOG": os.path.join(suite.out, "progman.log"),
             "TZV_PROGMAN_IDLE_SECONDS": "5"}
    extra.update(env_more or {})
    # mkicons and progman side by side in the suite folder, as a school has them: nothing of
    # the suite is on PATH.
    exe = lay_out_mkicons(suite.dir, EXE, PATHS["progman"], items=True)
    if bus:
        env = suite.env(**extra)
        check(env.get("DBUS_SESSION_BUS_ADDRESS"), "no session bus")
    else:
        # A bus that is not there and no server to start.
        env = suite.env(DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(suite.root, "nobus"),
                        **extra)
    app = App([exe], env=env)
    win = app_window(app)
    check(window_name(win) == "Icones", "title %r" % window_name(win))
    check(wm_class(win) == ("mkicons", "tzv11-mkicons"), "WM_CLASS %r" % (wm_class(win),))
    return app, win


def log_lines(suite):
    path = os.path.join(suite.out, "progman.log")
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return f.read().splitlines()


def press_creer(app, win):
    """creer, then the message: centred, titled with the program's file name; closing it ends
    the program with 0."""
    click(win, *centre("creer"))
    dlg = find_window("^mkicons.exe$")
    check(centred(dlg), "the message is not centred: %r" % (geometry(dlg),))
    shown = grab(dlg)
    key(dlg, "Return")
    check(app.wait_exit() == 0, "exit code %s" % app.proc.returncode)
    return shown


def menu_files(suite):
    return (glob.glob(os.path.join(suite.data, "applications", "*.desktop")),
            glob.glob(os.path.join(suite.data, "desktop-directories", "*")),
            glob.glob(os.path.join(suite.config, "menus", "applications-merged", "*")))


def desktop_entry(path):
    with open(path, encoding="utf-8") as f:
        return dict(l.rstrip("\n").split("=", 1) for l in f if "=" in l)


def case_creer():
    with Suite() as suite:
        for run_no in (1, 2):
            app, win = start(suite)
            press_creer(app, win)
            want = ["ok\t[CreateGroup(tzv11)]\\r\\n", "ok\t[ShowGroup(tzv11,1)]\\r\\n",
                    "ok\t[AddItem(%s/enfant.exe)]\\r\\n" % suite.dir,
                    "ok\t[AddItem(%s/toolmenu.exe)]\\r\\n" % suite.dir] * run_no
            wait_for(lambda: log_lines(suite) == want, "the commands of run %d" % run_no,
                     detail=lambda: repr(log_lines(suite)))
            # The server carries a command out after logging it.
            wait_for(lambda: len(menu_files(suite)[0]) == 2, "two menu items",
                     detail=lambda: repr(menu_files(suite)))
            desktops, dirs, menus = menu_files(suite)
            check(len(dirs) == 1 and len(menus) == 1, "menu files %r" % (menu_files(suite),))
            with open(dirs[0], encoding="utf-8") as f:
                check("Name=tzv11\n" in f.read(), "the group is not named tzv11")
            with open(menus[0], encoding="utf-8") as f:
                menu = f.read()
            # The submenu shows the group's name through its directory entry.
            check("<Directory>%s</Directory>" % os.path.basename(dirs[0]) in menu, "menu: " + menu)
            execs = set()
            for d in desktops:
                r = subprocess.run(["desktop-file-validate", d], capture_output=True, text=True)
                check(r.returncode == 0 and "error" not in r.stdout, d + ": " + r.stdout)
                e = desktop_entry(d)
                check(e.get("Path") == suite.dir, "%s: Path=%r" % (d, e.get("Path")))
                check(os.path.basename(d) in menu, os.path.basename(d) + " not in the menu")
                execs.add(e.get("Exec"))
            check(execs == {suite.dir + "/enfant.exe", suite.dir + "/toolmenu.exe"},
                  "Exec %r" % execs)


def case_no_bus():
    with Suite() as suite:
        app, win = start(suite)
        success = press_creer(app, win)
        wait_for(lambda: len(log_lines(suite)) == 4, "the commands of the successful run")
    with Suite() as suite:
        app, win = start(suite, bus=False)
        failure = press_creer(app, win)
        check(log_lines(suite) == [], "a server got %r" % log_lines(suite))
        check(menu_files(suite) == ([], [], []), "written: %r" % (menu_files(suite),))
    # Another message than the success's, in the same dialog.
    check(failure != success, "the failure was reported with the success message")


def progman_running():
    out = run("dbus-send", "--session", "--print-reply=literal", "--dest=org.freedesktop.DBus",
              "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
              "string:" + DDE_PROGMAN)
    return "true" in out


def case_refused():
    """A server that refuses every command (the data folder would lie under a regular file):
    mkicons shows the same failure message as without a bus, not the success message."""
    with Suite() as suite:
        blocker = os.path.join(suite.root, "blocker")
        open(blocker, "w").close()
        app, win = start(suite, env_more={"XDG_DATA_HOME": os.path.join(blocker, "data"),
                                          "TZV_PROGMAN_IDLE_SECONDS": "0.5"})
        refused = press_creer(app, win)
        lines = log_lines(suite)
        check(len(lines) == 4 and all(l.startswith("refused\t") for l in lines),
              "the server's answers: %r" % lines)
        check(os.listdir(suite.data) == [], "written: %r" % os.listdir(suite.data))
        # That server ends before the next run, which must start one of its own.
        wait_for(lambda: not progman_running(), "the refusing server to end")
    with Suite() as suite:
        app, win = start(suite, bus=False)
        failure = press_creer(app, win)
    with Suite() as suite:
        app, win = start(suite)
        success = press_creer(app, win)
        check(all(l.startswith("ok\t") for l in log_lines(suite)), "run: %r" % log_lines(suite))
    check(refused == failure, "the refusals were not reported with the failure message")
    check(refused != success, "the refusals were reported with the success message")


def case_quit(how):
    with Suite() as suite:
        app, win = start(suite)
        if how == "quitter":
            click(win, *centre("quitter"))
        else:
            subprocess.run([PATHS["xclose"], win], check=True)
        check(app.wait_exit() == 0, "exit code %s" % app.proc.returncode)
        check(log_lines(suite) == [], "commands sent: %r" % log_lines(suite))


# FaceColor follows the colour, the yellow border stays: (CouleurFond, colour or None for
# the stored looks exactly).
COLOURS = {"stored": ("10930928", None), "blue": ("0,128,255", (0, 128, 255))}


def case_colour(which):
    value, colour = COLOURS[which]
    with Suite() as suite:
        app, win = start(suite, CouleurFond=value)
        bg = background()

        def faults():
            got = grab(win)
            bad = []
            for name, left, top, _ in BUTTONS:
                im = images(name)
                if colour:
                    d = recolour_faults(got, im["ImageOut"], im["ImageMask"], left, top, colour,
                                        (255, 255, 0), caption=(128, 0, 0))
                else:
                    d = differences(got, composed(bg, im["ImageOut"], im["ImageMask"], left,
                                                  top), left, top)
                if d:
                    bad.append("%s: %d pixels, e.g. %r" % (name, len(d), d[0]))
            return bad
        wait_for(lambda: not faults(), "the buttons in the %s colour" % which, 5,
                 detail=lambda: "; ".join(faults()))
        app.kill()


def case_form():
    f = FORM
    expect = {"Caption": "'TZV11 - Version 2.2 - CREER LES ICONES'", "ClientWidth": "450",
              "ClientHeight": "385", "Position": "poScreenCenter", "BorderStyle": "bsSingle",
              "BorderIcons": "[biSystemMenu]", "Color": "10930928", "Font.Name": "'System'",
              "Font.Height": "-13", "Font.Color": "clWindowText", "OnClose": "FormClose",
              "OnCreate": "FormCreate", "Left": "201", "Top": "111"}
    for k, v in expect.items():
        check(f.props.get(k) == v, "Form1.%s = %r" % (k, f.props.get(k)))
    check("HelpContext" not in f.props, "mkicons stores a help context")
    order = [(c.name, c.cls) for c in f.children]
    check(order == [("TiledBitmap1", "TTiledBitmap"), ("creer", "THemisphereButton"),
                    ("quitter", "THemisphereButton"), ("ProgMan1", "TProgMan")],
          "components %r" % order)
    common = {"Width": "201", "Height": "49", "AllowAllUp": "False",
              "AttenControl": "1.000000000000000000", "BevelInner": "hbNone",
              "BevelOuter": "hbLowered", "BevelWidth": "2", "BorderColor": "clYellow",
              "BorderStyle": "bsSingle", "Down": "False", "FaceColor": "10930928",
              "FaceShaded": "True", "FaceTransparent": "False", "Font.Name": "'Arial'",
              "Font.Height": "-16", "Font.Color": "clMaroon", "Font.Style": "[fsBold]",
              "ParentFont": "False", "GlyphIndex": "1", "GlyphShaded": "True",
              "GlyphMapped": "False", "GlyphTransparent": "True", "GroupIndex": "0",
              "NumGlyphs": "1", "GlyphValid": "False"}
    for name, left, top, caption in BUTTONS:
        b = f.child(name)
        for k, v in dict(common, Left=str(left), Top=str(top), OnClick=name + "Click").items():
            check(b.props.get(k) == v, "%s.%s = %r, not %r" % (name, k, b.props.get(k), v))
        check("Visible" not in b.props, name + " is stored hidden")
        check(text_value(b.props["Caption"]) == caption, name + " caption")
        for k in ("ImageOut", "ImageIn", "ImageMask"):
            data = b.props[k]
            check(read_bmp(data)[:2] == (201, 49) and data[28] == 24 and
                  len(data) == 54 + 604 * 49, "%s.%s" % (name, k))
    p = f.child("ProgMan1")
    for k, v in {"programGroup": "'tzv11'", "ShowGroup": "activateNormalSize",
                 "OnGroupError": "ProgMan1GroupError", "OnItemError": "ProgMan1ItemError",
                 "DdeTopic": "''", "DdeService": "''"}.items():
        check(p.props.get(k) == v, "ProgMan1.%s = %r" % (k, p.props.get(k)))
    bmp = picture_data(f.child("TiledBitmap1").props["Bitmap.Data"])
    check(len(bmp) == 177358 and read_bmp(bmp)[:2] == (450, 390), "background")


# Suite folders as schools name them: (folder name under the suite's root, how mkicons is laid
# out, the reason on stderr when it must refuse, or None when every item must start exactly its
# program). "repertoire": mkicons and progman in a folder of their own, Repertoire naming the
# odd folder with the programs; "beside": the whole suite in the odd folder, no Repertoire.
LONG = "/".join(["l" * 99] * 3)  # 300 bytes, in parts a file system takes
FOLDERS = {
    "comma": ("outil,v2", "repertoire", "its path holds a comma"),
    "comma_blank": ("TZV11, version 2", "repertoire", "its path holds a comma"),
    "parentheses": ("TZV11 (copie)", "repertoire", None),
    "parentheses_beside": ("TZV11 (copie)", "beside", None),
    "accented_beside": ("Bibliothèque des élèves", "beside", None),
    # Japanese letters are not Windows-1252, in which the Program Manager's commands are written.
    "japanese_beside": ("図書館", "beside", "its path cannot be written in Windows-1252"),
    "quote": ('dit "ici"', "repertoire", None),
    "percent": ("outil %41 100%", "repertoire", None),
    "blanks": ("mes  outils ", "repertoire", None),
    # progman refuses control characters in an item: refused before the group is sent.
    "tab": ("TZV11\tcopie", "repertoire", "its path holds a control character"),
    # Brackets outside quotes would end the command: sent quoted.
    "brackets": ("TZV11 [v2]", "repertoire", None),
    "brackets_plain": ("tzv[2]", "repertoire", None),
    "path_300": (LONG, "beside", "its path is longer than 255 bytes"),
    # A folder of 240 bytes (too long for a TZV2.INI line): its items' paths fit, their
    # commands do not.
    "command_over_255": (lambda root: "c" * (239 - len(root)), "beside",
                         r"its command would be 26\d bytes, more than 255"),
}


def recorder(suite, path):
    """A suite program that writes the words it was started with and its working folder."""
    log = os.path.join(suite.out, os.path.basename(path) + ".log")
    write_script(path, 'printf "%%s\\0" "$0" "$@" > \'%s\'\npwd -P >> \'%s\'\n' % (log, log))
    return log


def recorded(log):
    with open(log) as f:
        words, cwd = f.read().rsplit("\0", 1)
    return words.split("\0"), cwd.strip("\n")


def failure_message():
    """The failure dialog as mkicons shows it when there is no bus."""
    with Suite() as suite:
        app, win = start(suite, bus=False)
        click(win, *centre("creer"))
        dlg = find_window("^mkicons.exe$")
        shown = settled(dlg)
        key(dlg, "Return")
        check(app.wait_exit() == 0, "exit code %s" % app.proc.returncode)
        return shown


def start_in(suite, layout, folder, env_more=None, progman=True):
    """mkicons as layout puts it, with progman beside it; its window."""
    home = folder if layout == "beside" else suite.dir
    exe = lay_out_mkicons(home, EXE, PATHS["progman"] if progman else None)
    keys = {"VersionEtNom": "Icones"}
    if layout == "repertoire":
        keys["Repertoire"] = folder + "/"
    suite.ini(**keys)
    extra = {"TZV_PROGMAN_LOG": os.path.join(suite.out, "progman.log"),
             "TZV_PROGMAN_IDLE_SECONDS": "5"}
    extra.update(env_more or {})
    env = suite.env(**extra)
    app = App([exe], env=env)
    return app, app_window(app), env


def press(app, win, timeout=TIMEOUT):
    click(win, *centre("creer"))
    dlg = find_window("^mkicons.exe$", timeout)
    shown = settled(dlg)
    key(dlg, "Return")
    check(app.wait_exit() == 0, "exit code %s" % app.proc.returncode)
    # mkicons's own lines; the suite library's start with "mkicons: rodovod: ".
    return shown, [l for l in app.stderr()
                   if l.startswith("mkicons: ") and not l.startswith("mkicons: rodovod: ")]


def written(suite):
    return [os.path.relpath(os.path.join(d, f), suite.root)
            for top in (suite.data, os.path.join(suite.config, "menus"))
            for d, _, files in os.walk(top) for f in files]


def items_work(suite, env, programs):
    """Both menu libraries show the group with one item per program, and gio launch starts each
    program with no argument, in its own folder. The items' desktop files."""
    menus = read_menus(menu_env(suite.root, env))
    for lib, entries in menus.items():
        group = [e for e in entries if e[0] == ["tzv11"]]
        check(len(group) == len(programs) and len(entries) == len(programs),
              "%s shows %r" % (lib, entries))
    files = sorted(glob.glob(os.path.join(suite.data, "applications", "*.desktop")))
    check(len(files) == len(programs), "items %r" % files)
    for f in files:
        r = subprocess.run(as_user(["gio", "launch", f]), env=menu_env(suite.root, env),
                           capture_output=True, text=True)
        check(r.returncode == 0, "gio launch %s: %s" % (f, r.stderr))
    for path, log in programs.items():
        wait_for(lambda: os.path.exists(log) and open(log).read().endswith("\n"),
                 "%s to be started" % path)
        words, cwd = recorded(log)
        check(words == [path], "%s started as %r" % (path, words))
        check(cwd == os.path.dirname(path), "%s started in %r" % (path, cwd))
    return files


def case_folder(which):
    name, layout, reason = FOLDERS[which]
    failure = failure_message() if reason else None
    with Suite() as suite:
        folder = os.path.join(suite.root, name(suite.root) if callable(name) else name)
        os.makedirs(folder)
        programs = {os.path.join(folder, p): recorder(suite, os.path.join(folder, p))
                    for p in ("enfant.exe", "toolmenu.exe")}
        app, win, env = start_in(suite, layout, folder)
        shown, lines = press(app, win)
        if reason:
            check(shown == failure, "not the failure message")
            check(len(lines) == 2 and all(
                re.fullmatch(r"mkicons: no item for %s: %s" % (
                    re.escape(re.sub(r"[\x00-\x1f\x7f]", "?", p)), reason), l)
                for l, p in zip(lines, sorted(programs, key=lambda p: "t" in
                                              os.path.basename(p)))),
                "stderr %r" % lines)
            check(written(suite) == [], "written: %r" % written(suite))
            check(log_lines(suite) == [], "progman got %r" % log_lines(suite))
        else:
            check(lines == [], "stderr %r" % lines)
            items_work(suite, env, programs)
            check(all(l.startswith("ok\t") for l in log_lines(suite)), repr(log_lines(suite)))


def case_capitals():
    """The suite as a Windows PC leaves it, ENFANT.EXE and TOOLMENU.EXE: the items name the
    files as they are and gio launch starts each."""
    with Suite() as suite:
        folder = os.path.join(suite.root, "TZV11")
        os.makedirs(folder)
        programs = {os.path.join(folder, p): recorder(suite, os.path.join(folder, p))
                    for p in ("ENFANT.EXE", "TOOLMENU.EXE")}
        app, win, env = start_in(suite, "repertoire", folder)
        _, lines = press(app, win)
        check(lines == [], "stderr %r" % lines)
        items_work(suite, env, programs)
        check(log_lines(suite)[2:] == ["ok\t[AddItem(%s)]\\r\\n" % p for p in programs],
              repr(log_lines(suite)))


def case_group_removed():
    """The group's files removed by the administration guide's own lines while progman still
    runs: the next creer puts the whole group back, as both menu libraries show."""
    with Suite() as suite:
        programs = {os.path.join(suite.dir, p): recorder(suite, os.path.join(suite.dir, p))
                    for p in ("enfant.exe", "toolmenu.exe")}
        more = {"TZV_PROGMAN_IDLE_SECONDS": "60"}
        app, win = start(suite, env_more=more)
        press_creer(app, win)
        env = suite.env(**more)
        items_work(suite, env, programs)
        for log in programs.values():
            os.remove(log)
        readme = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                              "docs", "administration.md")
        with open(readme) as f:
            rm = re.search(r"```sh\n(rm -f \"\$\{XDG_DATA_HOME.*?)```", f.read(), re.S).group(1)
        subprocess.run(as_user(["sh", "-c", rm]), env=env, check=True)
        check(written(suite) == [], "left after rm: %r" % written(suite))
        check(served(), "progman ended before the second run")
        app, win = start(suite, env_more=more)
        press_creer(app, win)
        check(all(l.startswith("ok\t") for l in log_lines(suite)), repr(log_lines(suite)))
        items_work(suite, env, programs)
        check(len(written(suite)) == 4, "files %r" % written(suite))


def case_tryexec():
    """Items whose program has gone leave the menus that honour TryExec."""
    with Suite() as suite:
        programs = {os.path.join(suite.dir, p): recorder(suite, os.path.join(suite.dir, p))
                    for p in ("enfant.exe", "toolmenu.exe")}
        app, win = start(suite)
        press_creer(app, win)
        env = suite.env()
        items_work(suite, env, programs)
        os.remove(os.path.join(suite.dir, "toolmenu.exe"))
        menus = read_menus(menu_env(suite.root, env))
        for lib, entries in menus.items():
            check([e[1] for e in entries] == ["progman-tzv11-enfant.desktop"],
                  "%s shows %r" % (lib, entries))
        r = subprocess.run(as_user(["gio", "launch", os.path.join(
            suite.data, "applications", "progman-tzv11-toolmenu.desktop")]),
            env=menu_env(suite.root, env), capture_output=True, text=True)
        check(r.returncode != 0, "gio launched the item of a program that is gone")


def served():
    """Whether a Program Manager serves the user's bus, asked as that user."""
    return "true" in run(*as_user(["dbus-send", "--session", "--print-reply=literal",
                                   "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                   "org.freedesktop.DBus.NameHasOwner", "string:" + DDE_PROGMAN]))


SILENT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "silent_progman.py")


def case_reasons():
    """Each failure, its one line on stderr, and the failure message."""
    failure = failure_message()
    rows = [
        ("no session bus", lambda suite: {"DBUS_SESSION_BUS_ADDRESS":
                                          "unix:path=" + os.path.join(suite.root, "nobus")},
         r"mkicons: the icons were not created: no session bus: .+"),
        ("no progman", lambda suite: None,
         r"mkicons: the icons were not created: no progman found: no one serves "
         r"org\.tzv11\.dde\.progman, and progman is not beside this program \(%s/\) nor on "
         r"PATH \(/usr/bin:/bin\)"),
        ("refused", lambda suite: (open(os.path.join(suite.root, "blocker"), "w").close(), {
            "XDG_DATA_HOME": os.path.join(suite.root, "blocker", "data"),
            "TZV_PROGMAN_IDLE_SECONDS": "0.5"})[1],
         r"mkicons: the icons were not created: org\.tzv11\.dde\.progman refused: "
         r"CreateGroup: cannot write in %s/blocker/data/applications: Not a directory"),
        # A file where the items' folder must be: refused at CreateGroup, before any file.
        ("applications", lambda suite: (os.makedirs(suite.data, exist_ok=True), open(
            os.path.join(suite.data, "applications"), "w").close(),
            {"TZV_PROGMAN_IDLE_SECONDS": "0.5"})[2],
         r"mkicons: the icons were not created: org\.tzv11\.dde\.progman refused: "
         r"CreateGroup: not a folder: %s/data/applications"),
        ("timeout", lambda suite: subprocess.Popen(as_user([SYSTEM_PYTHON, shutil.copy(
            SILENT, suite.root)])) and None,  # a copy the user reaches, as the checkout may not be
         r"mkicons: the icons were not created: org\.tzv11\.dde\.progman: no answer within "
         r"20 s to \[CreateGroup\(tzv11\)\]; carried out before it: none"),
    ]
    for what, setup, pattern in rows:
        with Suite() as suite:
            for name in ("enfant.exe", "toolmenu.exe"):
                write_script(os.path.join(suite.dir, name), "exit 0\n")
            more = setup(suite) or {}
            if what == "timeout":
                wait_for(served, "the silent server")
            app, win, _ = start_in(suite, "repertoire", suite.dir, more,
                                   progman=what != "no progman")
            # A server that never answers holds mkicons for the 20 seconds it waits.
            shown, lines = press(app, win, TIMEOUT + 25 if what == "timeout" else TIMEOUT)
            pattern = pattern.replace("%s", re.escape(
                suite.root if what in ("refused", "applications") else suite.dir))
            check(shown == failure, what + ": not the failure message")
            check(len(lines) >= 1 and re.fullmatch(pattern, lines[0]),
                  "%s: stderr %r, not %r" % (what, lines, pattern))
            check(len(lines) == len(set(lines)), what + ": a reason said twice: %r" % lines)
            check(written(suite) == (["data/applications"] if what == "applications" else []),
                  "%s: written %r" % (what, written(suite)))
            if what == "timeout":
                run(*as_user(["dbus-send", "--session", "--dest=" + DDE_PROGMAN, DDE_PATH,
                              DDE_INTERFACE + ".Quit"]))


def case_killed():
    """progman killed as it carries out each of mkicons's commands that write (as it enters the
    first rename of each): mkicons says that the server ended, at which command, and which it
    had carried out; the next run completes the group, with no item twice."""
    failure = failure_message()
    for kill_at, before in ((1, 0), (4, 2), (7, 3)):
        # The server of the run before has ended: the traced one is the one mkicons meets.
        wait_for(lambda: not served(), "the last run's server to end")
        with Suite() as suite:
            programs = {os.path.join(suite.dir, p): recorder(suite, os.path.join(suite.dir, p))
                        for p in ("enfant.exe", "toolmenu.exe")}
            exe = lay_out_mkicons(suite.dir, EXE, PATHS["progman"])
            env = suite.env(TZV_PROGMAN_LOG=os.path.join(suite.out, "progman.log"),
                            TZV_PROGMAN_IDLE_SECONDS="5")
            # The server the bus finds, under strace, which kills it at that rename.
            traced = subprocess.Popen(as_user([
                "strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=rename", "-e",
                "inject=rename:signal=SIGKILL:when=%d" % kill_at, os.path.join(suite.dir, "progman")]),
                env=env)
            wait_for(served, "the traced server")
            suite.ini(VersionEtNom="Icones")
            app = App([exe], env=env)
            shown, lines = press(app, app_window(app))
            traced.wait(timeout=TIMEOUT)
            commands = ["[CreateGroup(tzv11)]", "[ShowGroup(tzv11,1)]",
                        "[AddItem(%s/enfant.exe)]" % suite.dir,
                        "[AddItem(%s/toolmenu.exe)]" % suite.dir]
            want = ("mkicons: the icons were not created: org.tzv11.dde.progman: the server ended "
                    "before it answered %s; carried out before it: %s" % (
                        commands[before], " ".join(commands[:before]) or "none"))
            check(lines == [want], "killed at rename %d: stderr %r, not %r" % (
                kill_at, lines, want))
            check(shown == failure, "killed at rename %d: not the failure message"
                  % kill_at)
            # Run again, mkicons starts a server of its own: the group is whole.
            wait_for(lambda: not served(), "the killed server's name to go")
            app = App([exe], env=env)
            shown, lines = press(app, app_window(app))
            check(lines == [], "the second run: %r" % lines)
            items_work(suite, env, programs)


# The form case reads the program file only: it runs before main starts a screen and a bus.
CASES = {"form": case_form, "creer": case_creer, "no_bus": case_no_bus,
         "refused": case_refused, "group_removed": case_group_removed, "tryexec": case_tryexec,
         "reasons": case_reasons, "killed": case_killed}
CASES["capitals"] = case_capitals
CASES.update({"folder_" + k: (lambda k=k: case_folder(k)) for k in FOLDERS})
CASES.update({"quit_" + k: (lambda k=k: case_quit(k)) for k in ("quitter", "close")})
CASES.update({"colour_" + k: (lambda k=k: case_colour(k)) for k in COLOURS})

if __name__ == "__main__":
    if CASE == "form":
        case_form()
        print("1 passed, 0 failed")
    else:
        main(CASES, bus=True)
