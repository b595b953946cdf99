#!/usr/bin/env python3
"""What a librarian sees, who starts the menus from the desktop and never sees stderr, in real
windows under Xvfb: a suite folder that TZV2.INI names and that cannot be used (in Japanese
script, relative, missing) is said in the menu's message dialog at start, before the menu shows
as it would for an empty suite folder, and no program starts from another folder; a TZV2.INI
with CR-only line ends is read; a document that xdg-open takes and then cannot open gives the
message that nothing opens it.

usage: test_librarian.py CASE toolmenu=EXE enfant=EXE showmessage=EXE [user=NAME]"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from xtest import *  # noqa: E402,F401,F403

CASE, PATHS = args()
TITLE = "Bibliothèque"
# Per menu: the centre of its first program's button and that program, and the same of the
# button whose file the document case makes a document.
MENUS = {"toolmenu": {"first": ((59, 19), "tzv11.exe"), "document": ((59, 55), "packbase.exe")},
         "enfant": {"first": ((130, 25), "lending.exe"), "document": ((126, 145), "finddoc.exe")}}


def write_ini(suite, body):
    """TZV2.INI as these bytes, body with {dir} for the suite folder."""
    os.makedirs(os.path.join(suite.config, "tzv11"), exist_ok=True)
    path = os.path.join(suite.config, "tzv11", "TZV2.INI")
    with open(path, "wb") as f:
        f.write(body.encode("utf-8"))
    return path


def empty_menu(program):
    """The menu as it shows for a suite folder that holds none of its programs."""
    with Suite() as suite:
        write_ini(suite, "[TZV11]\nVersionEtNom=%s\nRepertoire=%s/\n" % (TITLE, suite.dir))
        app = App([PATHS[program]], env=suite.env())
        win = find_window("^%s$" % TITLE)
        pixels = settled(win)
        app.kill()
    wait_for(lambda: not windows("^%s$" % TITLE), "the empty menu to go")
    return pixels


# A Repertoire that cannot be used: (its value, with {root} for the suite's temporary folder;
# the folder as the dialog says it; the reason the dialog gives; what stderr says).
UNUSABLE = {
    "japanese": ("{root}/日本", "{root}/??/",
                 "Son nom a des lettres que ce logiciel ne sait pas écrire.", "Windows-1252"),
    "relative": ("Repertoire", "Repertoire/",
                 "Ce n'est pas un chemin complet : il doit commencer par « / ».", "full path"),
    "missing": ("{root}/absent", "{root}/absent/", "Il est introuvable.", "does not exist"),
    # Windows paths, as the old PC's TZV2.INI gives them, in the user's Wine prefix {root}/wine
    # (WINEPREFIX), where C: is dosdevices/c:, a link to drive_c, as wineboot makes it.
    "no_drive": ("E:\\TZV11\\", "E:\\TZV11\\",
                 "Le lecteur E: n'existe pas dans le dossier de Wine « {root}/wine/ ».",
                 "no link dosdevices/e:"),
    "no_prefix": ("C:\\TZV11\\", "C:\\TZV11\\",
                  "C'est un chemin Windows, et le dossier de Wine « {root}/nowine/ » est "
                  "introuvable.", "does not exist"),
    "unc": ("\\\\serveur\\tzv11", "\\\\serveur\\tzv11\\",
            "C'est un chemin réseau : le partage doit être monté sur cet ordinateur, et son "
            "dossier donné.", "network (UNC) path"),
}


def wine_layout(suite):
    """The drive folders of a prefix, with C: alone."""
    prefix = os.path.join(suite.root, "wine")
    os.makedirs(os.path.join(prefix, "dosdevices"))
    os.makedirs(os.path.join(prefix, "drive_c"))
    os.symlink("../drive_c", os.path.join(prefix, "dosdevices", "c:"))
    return prefix


def case_unusable(which, program):
    value, said, reason, stderr_word = UNUSABLE[which]
    want_menu = empty_menu(program)
    exe = os.path.basename(PATHS[program])
    (gx, gy), first = MENUS[program]["first"]
    with Suite() as suite:
        # The folder the file names, and every other folder it could be mistaken for, hold the
        # menu's first program: the suite folder (the relative name, read from the menu's
        # working folder), the Japanese name and what a lossy conversion makes of it.
        for folder in (suite.dir, os.path.join(suite.root, "日本"),
                       os.path.join(suite.root, "??")):
            os.makedirs(folder, exist_ok=True)
            suite.standin(first, folder)
        value = value.format(root=suite.root)
        said = said.format(root=suite.root)
        reason = reason.format(root=suite.root)
        ini = write_ini(suite, "[TZV11]\nVersionEtNom=%s\nRepertoire=%s\n" % (TITLE, value))
        want_dialog = reference_dialog(
            PATHS["showmessage"], "Le dossier des programmes « %s » n'a pas pu être utilisé.\n"
            "%s\nIl est donné par Repertoire dans %s." % (said, reason, ini))
        wine_layout(suite)
        prefix = os.path.join(suite.root, "nowine" if which == "no_prefix" else "wine")
        app = App([PATHS[program]], env=suite.env(WINEPREFIX=prefix), cwd=suite.root)
        dlg, got = dialog_pixels(exe)
        check(got == want_dialog, "the dialog does not show the expected text (%dx%d, not "
              "%dx%d)" % (len(got[0]), len(got), len(want_dialog[0]), len(want_dialog)))
        check(not windows("^%s$" % TITLE), "the menu shows before the dialog is closed")
        lines = app.stderr()
        end = "\\" if "\\" in value else "/"
        folder = value if value.endswith(end) else value + end
        check(len(lines) == 1 and '"%s" (Repertoire in %s)' % (folder, ini) in lines[0]
              and stderr_word in lines[0], "stderr: %r" % lines)
        key(dlg, "Return")
        win = find_window("^%s$" % TITLE)
        wait_for(lambda: grab(win) == want_menu, "the menu as for an empty suite folder", 5)
        check(not windows("^%s$" % re.escape(exe)), "a second dialog")
        click(win, gx, gy)  # where the first program's button would be
        time.sleep(1)
        check(mapped(win) and not suite.started(), "started %r" % suite.started())
        check(len(app.stderr()) == 1, "stderr: %r" % app.err)
        app.kill()


def case_windows_pc(program):
    """The suite as a Windows PC leaves it, in the user's Wine prefix: the program in capitals in
    drive_c/TZV11, and TZV2.INI in drive_c/WINDOWS as the suite's setup writes it (Windows-1252,
    CR LF, Repertoire=C:\\TZV11\\). As the only file it gives the title and the folder, and
    the first program starts from there; beneath a user's file, the user's title wins and the
    prefix's folder stays. The prefix's file is never written."""
    (gx, gy), first = MENUS[program]["first"]
    with Suite() as suite:
        prefix = wine_layout(suite)
        folder = os.path.join(prefix, "drive_c", "tzv11")
        os.makedirs(folder)
        standin = suite.standin(first.upper(), folder)
        windows = os.path.join(prefix, "drive_c", "WINDOWS")
        os.makedirs(windows)
        ini = os.path.join(windows, "TZV2.INI")
        body = "[TZV11]\r\nVersionEtNom=Bibliothèque\r\nRepertoire=C:\\TZV11\\\r\n".encode("cp1252")
        with open(ini, "wb") as f:
            f.write(body)
        env = suite.env(WINEPREFIX=prefix)
        for title, user_file in (("Bibliothèque", False), ("Au CDI", True)):
            if user_file:
                write_ini(suite, "[TZV11]\nVersionEtNom=%s\n" % title)
            app = App([PATHS[program]], env=env)
            win = find_window("^%s$" % title)
            check(not windows_named(program), "a dialog")
            settled(win)
            click(win, gx, gy)
            started = wait_for(lambda: len(suite.started()) == 1 + user_file and suite.started(),
                               first + " to start")
            check(started[-1][0] == standin and started[-1][2] == folder, "started %r" % started)
            suite.signal_standin(first.upper(), "stop")
            wait_mapped(win, True, "the menu")
            os.remove(os.path.join(suite.root, first.upper() + ".stop"))
            check(app.stderr() == [], "stderr: %r" % app.err)
            app.kill()
        with open(ini, "rb") as f:
            check(f.read() == body, "the prefix's TZV2.INI was changed")


def windows_named(program):
    return windows("^%s$" % re.escape(os.path.basename(PATHS[program])))


def case_cr_only(program):
    """Every key of a file whose lines end in CR alone counts: the title, and the suite folder,
    from which the first program starts; no dialog."""
    (gx, gy), first = MENUS[program]["first"]
    with Suite() as suite:
        standin = suite.standin(first)
        write_ini(suite, "[TZV11]\rVersionEtNom=Retour\rRepertoire=%s/\r" % suite.dir)
        app = App([PATHS[program]], env=suite.env())
        win = find_window("^Retour$")
        check(not windows("^%s$" % re.escape(os.path.basename(PATHS[program]))), "a dialog")
        settled(win)
        click(win, gx, gy)
        started = wait_for(suite.started, first + " to start")
        check(started[0][0] == standin and started[0][2] == suite.dir, "started %r" % started)
        suite.signal_standin(first, "stop")
        wait_mapped(win, True, "the menu")
        check(app.stderr() == [], "stderr: %r" % app.err)
        app.kill()


def case_document_not_opened(program):
    """The button's file is a text document with an application that needs a terminal: the
    desktop's xdg-open takes it, then fails. The menu says that nothing opens it, once, and
    comes back when the message is closed."""
    (x, y), name = MENUS[program]["document"]
    exe = os.path.basename(PATHS[program])
    with Suite() as suite:
        document = os.path.join(suite.dir, name)
        with open(document, "w") as f:
            f.write("Liste des livres rendus\n")
        os.chmod(document, 0o644)
        os.makedirs(os.path.join(suite.data, "applications"))
        with open(os.path.join(suite.data, "applications", "tzv-lecteur.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Lecteur\nExec=lecteur %f\n"
                    "Terminal=true\nMimeType=text/plain;\n")
        with open(os.path.join(suite.config, "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\ntext/plain=tzv-lecteur.desktop\n")
        opened = os.path.join(suite.out, "xdg-open.log")
        # The real xdg-open, which finds the application and fails, as it has no terminal to run
        # it in; the wrapper only notes what it was given.
        write_script(os.path.join(suite.bin, "xdg-open"),
                     "echo \"$@\" >> '%s'\nexec /usr/bin/xdg-open \"$@\"\n" % opened)
        write_ini(suite, "[TZV11]\nVersionEtNom=%s\nRepertoire=%s/\n" % (TITLE, suite.dir))
        want_dialog = reference_dialog(PATHS["showmessage"],
                                       "Le programme « %s » n'a pas pu être lancé.\n"
                                       "Aucun programme de cet ordinateur ne sait l'ouvrir."
                                       % name)
        app = App([PATHS[program]], env=suite.env([suite.bin]))
        win = find_window("^%s$" % TITLE)
        settled(win)
        click(win, x, y)
        dlg, got = dialog_pixels(exe)
        check(got == want_dialog, "the dialog does not say that nothing opens %s" % name)
        with open(opened) as f:
            check(f.read() == document + "\n", "xdg-open was not given the document")
        check(not mapped(win), "the menu shows with the message")
        lines = [l for l in app.stderr() if "ShellExecute" in l]
        check(len(lines) == 1 and "xdg-open could not open" in lines[0] and document in lines[0]
              and "exit status " in lines[0], "stderr: %r" % app.err)
        key(dlg, "Return")
        wait_mapped(win, True, "the menu")
        check(not windows("^%s$" % re.escape(exe)), "a second dialog")
        app.kill()


CASES = {}
for _program in MENUS:
    CASES.update({"%s_%s" % (k, _program): (lambda k=k, p=_program: case_unusable(k, p))
                  for k in UNUSABLE})
    CASES["cr_only_" + _program] = lambda p=_program: case_cr_only(p)
    CASES["windows_pc_" + _program] = lambda p=_program: case_windows_pc(p)
    CASES["document_not_opened_" + _program] = lambda p=_program: case_document_not_opened(p)

if __name__ == "__main__":
    main(CASES)
