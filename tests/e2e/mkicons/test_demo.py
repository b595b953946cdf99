#!/usr/bin/env python3
"""scripts/demo as the README runs it, under Xvfb on a private session bus: toolmenu on the
demo suite, its "Créer les icones" starts mkicons, whose creer finds the build's progman with
nothing on PATH; the items, read back through libgnome-menu and pyxdg and started with gio
launch, start the demo's enfant and toolmenu in the demo suite.

usage: test_demo.py CASE source=DIR build=DIR"""
import os
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from xtest import *  # noqa: E402,F401,F403
from menus import menu_env, read_menus  # noqa: E402

CASE, PATHS = args()


def visible_of_class(cls):
    return run("xdotool", "search", "--onlyvisible", "--class", "^%s$" % cls).split()


def pid_of(win):
    return int(run("xdotool", "getwindowpid", win))


def case_creer():
    build = os.path.realpath(PATHS["build"])
    demo = os.path.join(build, "demo")
    # What the README's user has: a shell's PATH, with nothing of the build on it.
    env = dict(os.environ, TZV_BUILD_DIR=build, PATH="/usr/local/bin:/usr/bin:/bin")
    script = os.path.join(PATHS["source"], "scripts", "demo")
    started = []
    toolmenu = App([script], env=env)
    try:
        win = app_window(toolmenu, 120)  # the build is up to date: only its check
        click(win, 4 + 55, 112 + 15)  # "Créer les icones"
        mk = wait_for(lambda: (visible_of_class("tzv11-mkicons") or [None])[0], "mkicons")
        wait_mapped(win, False, "toolmenu")
        click(mk, 8 + 100, 16 + 24)  # creer
        dlg = find_window("^mkicons.exe$")
        key(dlg, "Return")
        wait_mapped(win, True, "toolmenu")
        err = [l for l in toolmenu.stderr() if l.startswith("mkicons:")]
        check(err == [], "mkicons said %r" % err)

        suite = os.path.join(demo, "suite")
        user = dict(os.environ, XDG_CONFIG_HOME=os.path.join(demo, "config"),
                    XDG_DATA_HOME=os.path.join(demo, "data"), HOME=demo)
        menus = read_menus(menu_env(os.path.join(demo, "menus"), user))
        for lib, entries in menus.items():
            check(sorted(e[1] for e in entries if e[0] == ["tzv11"]) ==
                  ["progman-tzv11-enfant.desktop", "progman-tzv11-toolmenu.desktop"],
                  "%s shows %r" % (lib, entries))
        for program in ("enfant", "toolmenu"):
            before = set(visible_of_class("tzv11-" + program))
            desktop = os.path.join(demo, "data", "applications",
                                   "progman-tzv11-%s.desktop" % program)
            # The program keeps what gio launch gives it: no pipe of ours that it would hold.
            with tempfile.TemporaryFile("w+") as err:
                r = subprocess.run(["gio", "launch", desktop], env=menu_env(
                    os.path.join(demo, "menus"), user), stdout=subprocess.DEVNULL, stderr=err)
                err.seek(0)
                check(r.returncode == 0, "gio launch %s: %s" % (desktop, err.read()))
            new = wait_for(lambda: set(visible_of_class("tzv11-" + program)) - before,
                           "the demo's %s" % program)
            pid = pid_of(new.pop())
            started.append(pid)
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                argv = f.read().split(b"\0")[:-1]
            exe = os.path.realpath("/proc/%d/exe" % pid)
            check(argv == [os.path.join(suite, program + ".exe").encode()],
                  "%s started as %r" % (program, argv))
            check(exe == os.path.join(build, "programs", program, program + ".exe"),
                  "%s is %s" % (program, exe))
            check(os.readlink("/proc/%d/cwd" % pid) == suite, program + " not in the suite")
    finally:
        for pid in started:
            os.kill(pid, signal.SIGKILL)
        toolmenu.kill()
        owner = run("dbus-send", "--session", "--print-reply=literal",
                    "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                    "org.freedesktop.DBus.GetConnectionUnixProcessID", "string:" + DDE_PROGMAN)
        if owner.split():
            os.kill(int(owner.split()[-1]), signal.SIGTERM)


if __name__ == "__main__":
    main({"creer": case_creer}, bus=True)
