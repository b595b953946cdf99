#!/usr/bin/env python3
"""The desktop's application menu as two menu libraries read it, libgnome-menu (through GObject
introspection) and pyxdg.

As a module: menu_env(root, env) gives a user's environment whose applications.menu (in
root/etc, which must be that environment's XDG_CONFIG_DIRS) lists every entry of the user's
own folders, entries that no submenu takes at the top; read_menus(env) reads it. Run as a script
(by the system's python3, which has both libraries) it prints that JSON: for each library,
every entry shown, as [submenu names, desktop id, Exec as the library reads it], followed by
the values of the keys named on its command line (read_menus(env, keys))."""
import json
import os
import subprocess
import sys

# The Debian packages python3-gi and python3-xdg install for the system's python3.
SYSTEM_PYTHON = "/usr/bin/python3"
APPLICATIONS_MENU = """<!DOCTYPE Menu PUBLIC "-//freedesktop//DTD Menu 1.0//EN"
 "http://www.freedesktop.org/standards/menu-spec/1.0/menu.dtd">
<Menu>
  <Name>Applications</Name>
  <DefaultAppDirs/>
  <DefaultDirectoryDirs/>
  <DefaultMergeDirs/>
  <Include><All/></Include>
  <OnlyUnallocated/>
</Menu>
"""


def menu_env(root, env):
    """env with a menu of its own under root: no system-wide entry shows in it."""
    etc = os.path.join(root, "etc", "menus")
    os.makedirs(etc, exist_ok=True)
    with open(os.path.join(etc, "applications.menu"), "w") as f:
        f.write(APPLICATIONS_MENU)
    shared = os.path.join(root, "shared")
    os.makedirs(shared, exist_ok=True)
    e = dict(env, XDG_CONFIG_DIRS=os.path.join(root, "etc"), XDG_DATA_DIRS=shared)
    e.pop("XDG_MENU_PREFIX", None)
    return e


def read_menus(env, keys=()):
    r = subprocess.run([SYSTEM_PYTHON, os.path.abspath(__file__), *keys], env=env,
                       capture_output=True, text=True)
    if r.returncode != 0:
        raise RuntimeError("menus.py: " + r.stderr)
    return json.loads(r.stdout)


KEYS = []  # the further keys asked for, when run as a script


def _gmenu():
    import gi
    gi.require_version("GMenu", "3.0")
    from gi.repository import GMenu
    tree = GMenu.Tree.new("applications.menu", GMenu.TreeFlags.NONE)
    if not tree.load_sync():
        sys.exit("libgnome-menu could not load applications.menu")
    out = []

    def walk(directory, path):
        it = directory.iter()
        while True:
            kind = it.next()
            if kind == GMenu.TreeItemType.INVALID:
                break
            if kind == GMenu.TreeItemType.DIRECTORY:
                sub = it.get_directory()
                walk(sub, path + [sub.get_name()])
            elif kind == GMenu.TreeItemType.ENTRY:
                e = it.get_entry()
                info = e.get_app_info()
                out.append([path, e.get_desktop_file_id(), info.get_string("Exec")] +
                           [info.get_string(k) for k in KEYS])
    walk(tree.get_root_directory(), [])
    return sorted(out)


def _pyxdg():
    import xdg.Menu
    out = []

    def walk(m, path):
        for e in m.getEntries():
            if isinstance(e, xdg.Menu.Menu):
                walk(e, path + [e.getName()])
            elif isinstance(e, xdg.Menu.MenuEntry):
                d = e.DesktopEntry
                out.append([path, e.DesktopFileID, d.getExec()] +
                           [d.get(k) if d.hasKey(k) else None for k in KEYS])
    walk(xdg.Menu.parse("applications.menu"), [])
    return sorted(out)


if __name__ == "__main__":
    KEYS.extend(sys.argv[1:])
    print(json.dumps({"gmenu": _gmenu(), "pyxdg": _pyxdg()}))
