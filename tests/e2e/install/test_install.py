#!/usr/bin/env python3
"""The suite as cmake --install lays it out in a temporary prefix: the files and links, the
programs finding their library and their suite folder with no environment help, the D-Bus
service starting the installed Program Manager stand-in, and mkicons' items naming the
installed menus.

usage: test_install.py CASE build=BUILD_DIR cmake=CMAKE formdump=EXE
       test_install.py CASE prefix=PREFIX formdump=EXE   (a suite already installed there, by
                                                         its package; it is left installed)
       test_install.py deb deb=PACKAGE                   (the package holds the same files)"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from xtest import *  # noqa: E402,F401,F403

CASE, PATHS = args()
SUITE = "lib/tzv11"
PROGRAMS = ("toolmenu", "enfant", "mkicons")
# Everything the install lays down, and nothing else.
EXPECTED = sorted(
    [SUITE + "/" + p + ".exe" for p in PROGRAMS] + [SUITE + "/progman", SUITE + "/librodovod.so"]
    + [SUITE + "/tzv11-%s.so" % d for d in ("x11", "wayland")]
    + ["bin/" + p for p in PROGRAMS]
    + ["share/applications/tzv11-%s.desktop" % p for p in PROGRAMS]
    + ["share/dbus-1/services/%s.service" % DDE_PROGMAN,
       "share/metainfo/org.tzv11.menus.metainfo.xml",
       "share/doc/tzv11-menus/TZV2.INI", "share/doc/tzv11-menus/copyright"]
    + ["share/icons/hicolor/%s/apps/tzv11.png" % s for s in ("32x32", "48x48", "256x256")]
    + ["share/icons/hicolor/scalable/apps/tzv11.svg"]
    + ["share/man/man1/%s.1.gz" % p for p in PROGRAMS + ("progman",)])
# What only the Debian package has: its changelog and the reasons for its lintian overrides.
DEB_ONLY = ["share/doc/tzv11-menus/changelog.Debian.gz", "share/lintian/overrides/tzv11-menus"]
TITLE = "TZV11 - Version 2.2"
# toolmenu's layout: left, top of a 110 x 30 button. creer shows for the installed mkicons.exe.
GESTION, COMPACTE, COPIER, CREER, QUITTER = (4, 4), (4, 40), (4, 76), (4, 112), (388, 400)


class Installed:
    """The suite in a fresh prefix that the build tree is installed into (or in the given
    prefix), and empty XDG folders."""

    def __enter__(self):
        self.root = tempfile.mkdtemp(prefix="tzv-install-")
        self.temporary = "prefix" not in PATHS
        if self.temporary:
            self.prefix = os.path.join(self.root, "prefix")
            out = subprocess.run([PATHS["cmake"], "--install", PATHS["build"], "--prefix",
                                  self.prefix], capture_output=True, text=True)
            check(out.returncode == 0, "cmake --install failed:\n" + out.stdout + out.stderr)
        else:
            self.prefix = PATHS["prefix"]
        self.suite = os.path.join(self.prefix, SUITE)
        for d in ("config", "etc", "data", "home"):
            os.makedirs(os.path.join(self.root, d))
        return self

    def __exit__(self, *exc):
        shutil.rmtree(self.root, ignore_errors=True)

    def path(self, rel):
        return os.path.join(self.prefix, rel)

    def env(self, **more):
        """No INI anywhere, no library path, and the suite folder not on PATH."""
        e = {k: v for k, v in os.environ.items() if not k.startswith(("LD_", "XDG_", "DBUS_"))}
        e.update(XDG_CONFIG_HOME=os.path.join(self.root, "config"),
                 XDG_CONFIG_DIRS=os.path.join(self.root, "etc"),
                 XDG_DATA_HOME=os.path.join(self.root, "data"),
                 HOME=os.path.join(self.root, "home"), PATH="/usr/bin:/bin")
        e.update(more)
        return e


def files(prefix):
    found = []
    for top, dirs, names in os.walk(prefix):
        found += [os.path.relpath(os.path.join(top, n), prefix) for n in names]
        found += [os.path.relpath(os.path.join(top, d), prefix) for d in dirs
                  if os.path.islink(os.path.join(top, d))]
    return sorted(found)


def desktop_keys(path):
    with open(path, encoding="utf-8") as f:
        return dict(l.rstrip("\n").split("=", 1) for l in f if "=" in l and not l.startswith("#"))


def dynamic(path):
    return run("readelf", "-d", path)


def case_layout():
    with Installed() as inst:
        if inst.temporary:
            got = files(inst.prefix)
            check(got == EXPECTED, "installed %s" % sorted(set(got) ^ set(EXPECTED)))
        else:
            missing = [f for f in EXPECTED if not os.path.lexists(inst.path(f))]
            check(not missing, "not installed: %s" % missing)
        for p in PROGRAMS:
            link = inst.path("bin/" + p)
            check(os.readlink(link) == "../%s/%s.exe" % (SUITE, p),
                  "bin/%s links to %s" % (p, os.readlink(link)))
            exe = os.path.realpath(link)
            check(exe == os.path.join(os.path.realpath(inst.suite), p + ".exe") and
                  os.access(exe, os.X_OK), "bin/%s does not lead to the suite's program" % p)
            d = dynamic(exe)
            check(re.search(r"\(RUNPATH\)\s+Library runpath: \[\$ORIGIN\]", d),
                  "%s.exe does not look beside itself for libraries:\n%s" % (p, d))
            check("Shared library: [librodovod.so]" in d, "%s.exe does not need librodovod" % p)
            entry = inst.path("share/applications/tzv11-%s.desktop" % p)
            v = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
            check(v.returncode == 0 and not v.stdout.strip(), "%s: %s" % (entry, v.stdout))
            keys = desktop_keys(entry)
            check(keys["Exec"] == link and keys["Path"] == inst.suite and keys["Icon"] == "tzv11",
                  "%s names %s, %s, %s" % (entry, keys["Exec"], keys["Path"], keys["Icon"]))
            # A dock matches the window to its entry by the class the program gives it.
            check(keys.get("StartupWMClass") == "tzv11-" + p and
                  keys.get("StartupNotify") == "true",
                  "%s: StartupWMClass %r, StartupNotify %r" % (
                      entry, keys.get("StartupWMClass"), keys.get("StartupNotify")))
        check("Library soname: [librodovod.so]" in dynamic(inst.path(SUITE + "/librodovod.so")),
              "librodovod.so has another soname")
        service = desktop_keys(inst.path("share/dbus-1/services/%s.service" % DDE_PROGMAN))
        check(service == {"Name": DDE_PROGMAN, "Exec": inst.path(SUITE + "/progman")},
              "the D-Bus service reads %r" % service)


def client_differences(rows, picture, left, top):
    """Pixels of a 110 x 30 button's rectangle that show something other than the background."""
    return sum(1 for y in range(top, top + 30) for x in range(left, left + 110)
               if rows[y][x] != picture[y][x])


def gestion_shown(inst, win):
    """Waits for the installed toolmenu's Gestion button to show; its screen and background."""
    form = dump_form(PATHS["formdump"], os.path.join(inst.suite, "toolmenu.exe"))
    picture = tiled(read_bmp(picture_data(form.child("TiledBitmap1").props["Bitmap.Data"])),
                    504, 434)

    def shown():
        rows = grab(win)
        return rows if client_differences(rows, picture, *GESTION) > 1000 else None
    return wait_for(shown, "Gestion to show", 5), picture


def case_toolmenu():
    """Started through bin/ with no INI, the menu takes its own folder as the suite folder: it
    shows Gestion for the tzv11.exe put there, and starts that file from there."""
    with Installed() as inst:
        marker = os.path.join(inst.root, "started")
        program = os.path.join(inst.suite, "tzv11.exe")
        write_script(program, "echo \"$0\" > '%s'\n" % marker)
        app = None
        try:
            app = App([inst.path("bin/toolmenu")], env=inst.env())
            win = find_window("^%s$" % re.escape(TITLE))
            check(window_name(win) == TITLE, "title %r" % window_name(win))
            rows, picture = gestion_shown(inst, win)
            check(client_differences(rows, picture, *COMPACTE) == 0,
                  "Compacte shows although packbase.exe is missing")
            for name, place in (("creer", CREER), ("Quitter", QUITTER)):
                check(client_differences(rows, picture, *place) > 1000, name + " does not show")
            click(win, GESTION[0] + 55, GESTION[1] + 15)
            started = wait_for(lambda: os.path.exists(marker) and open(marker).read().strip(),
                               "tzv11.exe to start")
            check(started == program, "started %r, not the suite folder's tzv11.exe" % started)
            wait_mapped(win, True, "the menu")
            click(win, QUITTER[0] + 55, QUITTER[1] + 15)
            check(app.wait_exit() == 0, "exit code %s" % app.proc.returncode)
            check(not [l for l in app.stderr() if "rodovod" in l],
                  "the suite library complained: %r" % app.err)
        except SystemExit:
            if app:
                print("toolmenu's stderr:", *app.err, sep="\n  ")
            raise
        finally:
            if app:
                app.kill()
            os.remove(program)


def session(inst, *cmd):
    """cmd on a private session bus that sees the installed services only: the tests' own bus
    configuration with the installed service folder as its one service folder."""
    env = inst.env(XDG_DATA_DIRS=inst.path("share"))
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "..", "..", "support", "session-bus.conf")) as f:
        conf = f.read()
    services = "<servicedir>%s</servicedir>" % inst.path("share/dbus-1/services")
    conf = conf.replace("</busconfig>", "  %s\n</busconfig>" % services)
    conf_file = os.path.join(inst.root, "session-bus.conf")
    with open(conf_file, "w") as f:
        f.write(conf)
    return subprocess.run(["dbus-run-session", "--config-file=" + conf_file, "--"] + list(cmd),
                          capture_output=True, text=True, env=env, timeout=60)


def case_dbus_service():
    """The session bus starts the installed progman for a caller that finds no server."""
    with Installed() as inst:
        script = ("dbus-send --session --print-reply --dest=%s %s %s.Connect string:progman "
                  ">/dev/null || exit 1; "
                  "pid=$(dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus "
                  "/org/freedesktop/DBus org.freedesktop.DBus.GetConnectionUnixProcessID "
                  "string:%s | awk '{print $2}'); " % (DDE_PROGMAN, DDE_PATH, DDE_INTERFACE,
                                                      DDE_PROGMAN) +
                  "readlink /proc/$pid/exe; kill $pid")
        out = session(inst, "sh", "-c", script)
        check(out.returncode == 0, "no progman answered:\n" + out.stdout + out.stderr)
        check(out.stdout.strip() == inst.path(SUITE + "/progman"),
              "the bus started %r" % out.stdout.strip())


def press_creer(inst, title=TITLE):
    """Runs the installed mkicons on a private bus, presses creer and closes the message."""
    script = ("%s & app=$!; "
              "win=$(xdotool search --sync --onlyvisible --name '^%s$' | head -1); "
              "xdotool mousemove --window $win 108 40 click 1; "
              "dialog=$(xdotool search --sync --onlyvisible --name '^mkicons.exe$' | head -1); "
              "xdotool windowfocus --sync $dialog key Return; wait $app"
              % (inst.path("bin/mkicons"), title))
    out = session(inst, "sh", "-c", script)
    check(out.returncode == 0, "mkicons failed:\n" + out.stdout + out.stderr)


def item(inst, program):
    """The keys of the menu item mkicons wrote for program."""
    entry = os.path.join(inst.root, "data", "applications", "progman-tzv11-%s.desktop" % program)
    wait_for(lambda: os.path.exists(entry), entry)
    return desktop_keys(entry)


def case_mkicons():
    """mkicons run from the installed tree puts items into the menu that start the installed
    menus from the suite folder."""
    with Installed() as inst:
        data = os.path.join(inst.root, "data")
        press_creer(inst)
        for p in ("enfant", "toolmenu"):
            entry = os.path.join(data, "applications", "progman-tzv11-%s.desktop" % p)
            keys = item(inst, p)
            check(keys["Exec"] == os.path.join(inst.suite, p + ".exe") and
                  keys["Path"] == inst.suite, "%s: Exec %s, Path %s" % (entry, keys["Exec"],
                                                                        keys["Path"]))
            check(os.access(keys["Exec"], os.X_OK), keys["Exec"] + " is not a program")
        check(os.path.exists(os.path.join(data, "desktop-directories", "progman-tzv11.directory")),
              "no .directory file")
        check(os.path.exists(os.path.join(inst.root, "config", "menus", "applications-merged",
                                          "progman-tzv11.menu")), "no menu fragment")


def case_opt():
    """A school's layout: the menus from the package, the suite's programs in a folder of the
    administrator's that the system's TZV2.INI names, and a user's file that sets the colour
    only. The menu takes the administrator's title and shows the buttons of the programs in
    that folder (creer for a link to the package's mkicons); mkicons's items start programs
    that exist: the administrator's own build of toolmenu from that folder, enfant from beside
    mkicons."""
    with Installed() as inst:
        opt = os.path.join(inst.root, "opt", "tzv11")
        os.makedirs(opt)
        for name in ("tzv11.exe", "packbase.exe", "toolmenu.exe"):
            write_script(os.path.join(opt, name), "exit 0\n")
        os.symlink(os.path.join(inst.suite, "mkicons.exe"), os.path.join(opt, "mkicons.exe"))
        title = "TZV11 - CDI du college"
        os.makedirs(os.path.join(inst.root, "etc", "tzv11"))
        with open(os.path.join(inst.root, "etc", "tzv11", "TZV2.INI"), "w", encoding="utf-8") as f:
            f.write("[TZV11]\nVersionEtNom=%s\nRepertoire=%s\n" % (title, opt))
        os.makedirs(os.path.join(inst.root, "config", "tzv11"))
        with open(os.path.join(inst.root, "config", "tzv11", "TZV2.INI"), "w") as f:
            f.write("[TZV11]\nCouleurFond=240,202,166\n")  # the stored colour: exact pixels
        app = None
        try:
            app = App([inst.path("bin/toolmenu")], env=inst.env())
            win = app_window(app)
            check(window_name(win) == title, "title %r" % window_name(win))
            rows, picture = gestion_shown(inst, win)
            check(client_differences(rows, picture, *COMPACTE) > 1000, "Compacte does not show")
            check(client_differences(rows, picture, *COPIER) == 0,
                  "Copier shows although copyset.exe is nowhere")
            for name, place in (("creer", CREER), ("Quitter", QUITTER)):
                check(client_differences(rows, picture, *place) > 1000, name + " does not show")
            click(win, QUITTER[0] + 55, QUITTER[1] + 15)
            check(app.wait_exit() == 0, "exit code %s" % app.proc.returncode)
            check(app.stderr() == [], "toolmenu complained: %r" % app.err)
        finally:
            if app:
                app.kill()
        press_creer(inst, title)
        for program, folder in (("toolmenu", opt), ("enfant", inst.suite)):
            keys = item(inst, program)
            check(keys["Exec"] == os.path.join(folder, program + ".exe"),
                  "the %s item starts %s" % (program, keys["Exec"]))
            check(os.access(keys["Exec"], os.X_OK), keys["Exec"] + " is not a program")


def case_deb():
    """The package's files are the installed suite's, under /usr."""
    listing = run("dpkg-deb", "-c", PATHS["deb"]).splitlines()
    check(listing, "dpkg-deb -c listed nothing")
    got = sorted(re.sub(r" -> .*", "", l.split(None, 5)[5])[len("./usr/"):]
                 for l in listing if not l.startswith("d"))
    want = sorted(EXPECTED + DEB_ONLY)
    check(got == want, "the package differs: %s" % sorted(set(got) ^ set(want)))
    links = {l.split(None, 5)[5] for l in listing if l.startswith("l")}
    check(links == {"./usr/bin/%s -> ../%s/%s.exe" % (p, SUITE, p) for p in PROGRAMS},
          "links %s" % links)
    # Installed-Size as dpkg counts it: each file in KiB rounded up, each folder and link 1 KiB.
    counted = sum(-(-int(l.split()[2]) // 1024) if l.startswith("-") else 1 for l in listing)
    size = int(run("dpkg-deb", "-f", PATHS["deb"], "Installed-Size"))
    check(size == counted, "Installed-Size %d, the files take %d KiB" % (size, counted))


if CASE == "deb":
    case_deb()
    print("1 passed, 0 failed")
    sys.exit(0)
main({"layout": case_layout, "toolmenu": case_toolmenu, "dbus_service": case_dbus_service,
      "mkicons": case_mkicons, "opt": case_opt})
