#!/usr/bin/env python3
"""The suite's Windows programs through the real wine, 32-bit and 16-bit, started from the real
toolmenu under Xvfb in the test run's Wine prefixes (wine_prefixes.py): a 32-bit program built at
test time, named in capitals, started in the suite folder as Wine maps it (C:\\TZV11 when the
suite lies in the prefix, Z:\\... otherwise), writing down where it ran; a 16-bit NE program
assembled with nasm, the same way; a program's own exit status, which is no failure; and the
starts wine cannot carry out (no wine, no 32-bit wine, a prefix made before the 32-bit wine),
each said in the menu's message with its remedy and in one line on stderr.

usage: test_wine.py CASE toolmenu=EXE showmessage=EXE [user=NAME]"""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from xtest import *  # noqa: E402,F401,F403

CASE, PATHS = args()
EXE = PATHS["toolmenu"]
NE16 = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness", "ne16.asm")
# toolmenu's buttons used here: the centre of each and its program file.
BUTTONS = {"Gestion": ((59, 19), "tzv11.exe"), "Compacte": ((59, 55), "packbase.exe"),
           "efface": ((59, 163), "wipeout.exe")}
FAILED = "Le programme « %s » n'a pas pu être lancé.\n"


def program_32(exe):
    """wineprobe.c as a 32-bit Windows program."""
    r = subprocess.run(["i686-w64-mingw32-gcc", "-mwindows", "-O1", "-o", exe, WINE_PROBE],
                       capture_output=True, text=True)
    check(r.returncode == 0, "i686-w64-mingw32-gcc failed: " + r.stderr)
    os.chmod(exe, 0o755)


def program_16(exe):
    r = subprocess.run(["nasm", "-f", "bin", "-o", exe, NE16], capture_output=True, text=True)
    check(r.returncode == 0, "nasm failed: " + r.stderr)
    os.chmod(exe, 0o755)


def in_prefix(env, folder):
    """folder (C:\\folder) made afresh in the prefix's drive C, the user's own."""
    path = os.path.join(env["WINEPREFIX"], "drive_c", folder)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    own(path)
    return path


def menu(suite, env, repertoire):
    suite.ini(VersionEtNom="Windows", Repertoire=repertoire)
    app = App([EXE], env=env)
    return app, find_window("^Windows$", 2 * TIMEOUT)


def probe_record(suite, env):
    record, stop = os.path.join(suite.out, "record"), os.path.join(suite.root, "stop")
    env.update(TZV_PROBE_RECORD=windows_path(record), TZV_PROBE_STOP=windows_path(stop))
    return record, stop


def read_record(record, app):
    wait_for(lambda: os.path.exists(record) and open(record).read().endswith("\n"),
             "the Windows program to start", WINE_TIMEOUT,
             detail=lambda: "menu stderr %r" % app.err)
    with open(record) as f:
        return dict(l.rstrip("\n").split("=", 1) for l in f)


def run_32(suite, env, folder, dos_folder, button):
    """button starts the 32-bit program in folder, which Wine calls dos_folder: it runs there,
    shows its window with the menu hidden, and the menu comes back when it ends."""
    (x, y), name = BUTTONS[button]
    program = os.path.join(folder, name.upper())
    program_32(program)
    record, stop = probe_record(suite, env)
    app, win = menu(suite, env, dos_folder if dos_folder.startswith("C:") else folder + "/")
    settled(win)
    click(win, x, y)
    wait_mapped(win, False, "the menu")
    got = read_record(record, app)
    print("the 32-bit program recorded", got)
    check(got["cwd"] == dos_folder, "it ran in %r, not %r" % (got["cwd"], dos_folder))
    check(got["cmdline"].strip() == '"%s\\%s"' % (dos_folder, name.upper()),
          "command line %r" % got["cmdline"])
    find_window("^tzv-wine-probe$", WINE_TIMEOUT)
    check(not mapped(win), "the menu shows while the Windows program runs")
    open(stop, "w").close()
    wait_mapped(win, True, "the menu")
    check(not [l for l in app.stderr() if "cannot start" in l], "stderr %r" % app.err)
    click(win, 388 + 55, 400 + 15)  # Quitter
    check(app.wait_exit() == 0, "exit code %s" % app.proc.returncode)


def case_win32_in_prefix():
    """The suite in the prefix, as an old PC's TZV2.INI names it: Repertoire=C:\\TZV11\\."""
    with Suite() as suite:
        env = wine_prefix(suite)
        run_32(suite, env, in_prefix(env, "TZV11"), "C:\\TZV11", "Compacte")


def case_win32_unix():
    """The suite in a Unix folder: the program runs there, which Wine calls Z:\\..."""
    with Suite() as suite:
        env = wine_prefix(suite)
        run_32(suite, env, suite.dir, windows_path(suite.dir), "Gestion")


def case_win16():
    """The 16-bit program, WIPEOUT.EXE in C:\\TZV16: Effacer hides the menu until it has ended,
    and it wrote down that it ran in C:\\TZV16."""
    (x, y), name = BUTTONS["efface"]
    with Suite() as suite:
        env = wine_prefix(suite)
        folder = in_prefix(env, "TZV16")
        program_16(os.path.join(folder, name.upper()))
        app, win = menu(suite, env, "c:\\tzv16")
        settled(win)
        click(win, x, y)
        wait_mapped(win, False, "the menu")
        ran = os.path.join(folder, "RAN16.TXT")
        wait_for(lambda: os.path.exists(ran), "the 16-bit program to write RAN16.TXT",
                 WINE_TIMEOUT, detail=lambda: "menu stderr %r" % app.err)
        wait_mapped(win, True, "the menu")
        with open(ran, "rb") as f:
            got = f.read()
        print("the 16-bit program wrote", got)
        check(got == b"C:\\TZV16", "it ran in %r, not C:\\TZV16" % got)
        check(not [l for l in app.stderr() if "cannot start" in l], "stderr %r" % app.err)
        app.kill()


def case_exit_status():
    """A program that ends with 53 of its own, the status wine gives when it cannot load
    kernel32.dll: no message, the menu comes back."""
    (x, y), name = BUTTONS["Gestion"]
    with Suite() as suite:
        env = wine_prefix(suite)
        program_32(os.path.join(suite.dir, name.upper()))
        record, _ = probe_record(suite, env)
        env["TZV_PROBE_EXIT"] = "53"
        app, win = menu(suite, env, suite.dir + "/")
        settled(win)
        # Through a wineserver still up from another start, the program may end before the
        # hidden menu could be looked at: the server's own events tell.
        watch = MapWatch(win)
        click(win, x, y)
        read_record(record, app)
        wait_for(lambda: watch.events()[-2:] == ["UnmapNotify", "MapNotify"],
                 "the menu to hide and come back", detail=lambda: repr(watch.events()))
        watch.close()
        check(not windows("^toolmenu.exe$"), "a message for the program's own exit status")
        check(app.stderr() == [], "stderr %r" % app.err)
        app.kill()


# Starts wine cannot carry out: (how the machine is, the message's reason, stderr's reason).
CANNOT = {
    "no_wine": ("no wine on PATH",
                "C'est un programme Windows, et Wine n'est pas installé : il faut installer les "
                "paquets wine et wine32.", "a Windows program and no wine on PATH"),
    "no_wine32": ("Debian's wine with its 64-bit loader alone first on PATH",
                  "C'est un programme Windows 16 ou 32 bits, et le Wine 32 bits n'est pas "
                  "installé : il faut installer le paquet wine32.",
                  "a 16- or 32-bit Windows program and no 32-bit wine"),
    "early_prefix": ("the prefix made before the 32-bit wine",
                     "Le dossier de Wine de cet utilisateur a été créé avant l'installation du "
                     "Wine 32 bits : il faut le recréer (voir le guide d'administration).",
                     "was made before the 32-bit wine was installed"),
}


def case_cannot(which):
    _, reason, said = CANNOT[which]
    (x, y), name = BUTTONS["Compacte"]
    want = reference_dialog(PATHS["showmessage"], FAILED % name.upper() + reason)
    with Suite() as suite:
        env = wine_prefix(suite, "early" if which == "early_prefix" else "full")
        if which == "no_wine":
            env["PATH"] = suite.bin  # an empty folder of the test's own
        elif which == "no_wine32":
            env["PATH"] = os.path.join(wine_tree(), "bin") + ":" + env["PATH"]
        program_32(os.path.join(suite.dir, name.upper()))
        record, _ = probe_record(suite, env)
        app, win = menu(suite, env, suite.dir + "/")
        settled(win)
        click(win, x, y)
        dlg, got = dialog_pixels("toolmenu.exe")
        check(got == want, "the message does not say: " + reason)
        check(not mapped(win), "the menu shows with the message")
        lines = [l for l in app.stderr() if "cannot start" in l]
        check(len(lines) == 1 and name.upper() in lines[0] and said in lines[0],
              "stderr: %r" % app.err)
        key(dlg, "Return")
        wait_mapped(win, True, "the menu")
        check(not os.path.exists(record), "the program ran")
        app.kill()


CASES = {"win32_in_prefix": case_win32_in_prefix, "win32_unix": case_win32_unix,
         "win16": case_win16, "exit_status": case_exit_status}
CASES.update({"cannot_" + k: (lambda k=k: case_cannot(k)) for k in CANNOT})

if __name__ == "__main__":
    main(CASES)
