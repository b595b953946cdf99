#!/usr/bin/env python3
"""The Wine prefixes of the end-to-end tests, made once per test run (a CTest fixture), as a
school's users have them: "full", made by wineboot with the 32-bit wine installed, and "early",
made while only the 64-bit wine was there (the prefix of a school that installed wine32 later).
Each is made for the user who runs the tests, in the build tree, and, when that user is root,
again for the ordinary user the tests run the programs as: Wine takes only a prefix of the
user's own, and that user may not reach the build tree (a checkout in root's home), so theirs
lie in a temporary folder that root owns.

"early" is made by Debian's own wine script with no 32-bit loader beside the 64-bit one: the
script, its paths turned to a folder that holds the 64-bit loader and links to the rest of wine
(the "nowine32" tree), exactly as the script runs where wine32 is not installed. The tests also
put that tree's bin/ on PATH for a wine without wine32.

usage: wine_prefixes.py make RECORD [user=NAME]
       wine_prefixes.py remove RECORD

make writes RECORD (JSON): per user name, the folder of each prefix; "nowine32", the tree per
user; "made", the seconds wineboot took and the size of the full prefix (du -s, bytes); and
"users". A machine with no wine makes nothing and says so in RECORD ("missing")."""
import json
import os
import pwd
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from user_suite import fail, readable_by_all  # noqa: E402

TIMEOUT = 600
WINE_SCRIPT = "/usr/bin/wine"
WINE_LIB = "/usr/lib/wine"


def demote(user):
    if user is None:
        return None

    def run_as():
        os.setgroups([])
        os.setgid(user.pw_gid)
        os.setuid(user.pw_uid)
    return run_as


def own(path, user):
    if user is not None:
        os.chown(path, user.pw_uid, user.pw_gid)


def nowine32_tree(top, user):
    """Debian's wine with the 64-bit loader alone: bin/wine the packaged script with its paths
    turned here, lib/wine/wine64 a copy of the loader (which looks for the 32-bit one beside
    itself), and links to the rest of wine."""
    tree = os.path.join(top, "nowine32")
    os.makedirs(os.path.join(tree, "bin"))
    os.makedirs(os.path.join(tree, "lib", "wine"))
    os.makedirs(os.path.join(tree, "share"))
    with open(WINE_SCRIPT) as f:
        script = f.read()
    check_script = WINE_LIB + "/wine64" in script and WINE_LIB + "/wine\n" in script
    if not check_script:
        fail("%s is not Debian's wine script this tree is made from" % WINE_SCRIPT)
    with open(os.path.join(tree, "bin", "wine"), "w") as f:
        f.write(script.replace(WINE_LIB + "/", os.path.join(tree, "lib", "wine") + "/"))
    os.chmod(os.path.join(tree, "bin", "wine"), 0o755)
    shutil.copy2(os.path.join(WINE_LIB, "wine64"), os.path.join(tree, "lib", "wine", "wine64"))
    os.symlink(os.path.join(WINE_LIB, "wineserver64"), os.path.join(tree, "lib", "wine",
                                                                    "wineserver"))
    os.symlink("/usr/bin/wineserver", os.path.join(tree, "bin", "wineserver"))
    os.symlink("/usr/lib/x86_64-linux-gnu", os.path.join(tree, "lib", "x86_64-linux-gnu"))
    os.symlink("/usr/share/wine", os.path.join(tree, "share", "wine"))
    readable_by_all(tree)
    return tree


def env_for(prefix, user, path):
    env = {"PATH": path, "WINEPREFIX": prefix, "WINEDLLOVERRIDES": "mscoree,mshtml=",
           "WINEDEBUG": "-all", "LANG": "C.UTF-8"}
    home = user.pw_dir if user is not None else os.environ.get("HOME", "/root")
    env["HOME"] = home if os.path.isdir(home) else prefix
    return env


def start_boot(prefix, user, path):
    os.makedirs(prefix)
    own(prefix, user)
    return subprocess.Popen(["wine", "wineboot", "--init"], env=env_for(prefix, user, path),
                            cwd="/", preexec_fn=demote(user), stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True)


def finish_boot(proc, prefix, user, path, want_wow64):
    try:
        _, err = proc.communicate(timeout=TIMEOUT)
        subprocess.run(["wineserver", "-w"], env=env_for(prefix, user, path), cwd="/",
                       preexec_fn=demote(user), timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        proc.kill()
        fail("wineboot for %s did not finish in %d s" % (prefix, TIMEOUT))
    kernel32 = os.path.join(prefix, "drive_c", "windows", "syswow64", "kernel32.dll")
    if proc.returncode != 0 or os.path.isfile(kernel32) != want_wow64:
        fail("wineboot for %s gave %d and %s syswow64/kernel32.dll: %s" % (
            prefix, proc.returncode, "no" if want_wow64 else "a", err[-600:]))


def make(record, named):
    top = os.path.join(os.path.dirname(os.path.abspath(record)), "wine-prefixes")
    shutil.rmtree(top, ignore_errors=True)
    old = read(record)
    if old.get("tmp"):
        shutil.rmtree(old["tmp"], ignore_errors=True)
    missing = [f for f in (WINE_SCRIPT, WINE_LIB + "/wine", WINE_LIB + "/wine64")
               if not os.path.exists(f)]
    if missing:
        write(record, {"missing": "no %s on this machine" % ", ".join(missing)})
        print("no prefixes: missing", missing)
        return
    users = {pwd.getpwuid(os.geteuid()).pw_name: (None, top)}
    tmp = None
    if os.geteuid() == 0 and "user" in named:
        tmp = tempfile.mkdtemp(prefix="tzv-wine-prefixes-")
        os.chmod(tmp, 0o755)
        users[named["user"]] = (pwd.getpwnam(named["user"]), tmp)
    os.makedirs(top)
    result = {"users": {}, "nowine32": {}, "tmp": tmp, "made": {}}
    boots = []
    t0 = time.time()
    for name, (user, where) in users.items():
        tree = nowine32_tree(where, user)
        result["nowine32"][name] = tree
        prefixes = {"full": os.path.join(where, "full"), "early": os.path.join(where, "early")}
        result["users"][name] = prefixes
        boots.append((start_boot(prefixes["full"], user, "/usr/bin:/bin"), prefixes["full"],
                      user, "/usr/bin:/bin", True))
        early_path = os.path.join(tree, "bin") + ":/usr/bin:/bin"
        boots.append((start_boot(prefixes["early"], user, early_path), prefixes["early"], user,
                      early_path, False))
    for b in boots:
        finish_boot(*b)
    seconds = time.time() - t0
    full = result["users"][pwd.getpwuid(os.geteuid()).pw_name]["full"]
    size = int(subprocess.run(["du", "-sb", full], capture_output=True, text=True)
               .stdout.split()[0])
    result["made"] = {"seconds": round(seconds, 1), "full_bytes": size,
                      "prefixes_at_once": len(boots)}
    write(record, result)
    print("made %d prefixes in %.0f s; the full one holds %.0f MB" % (
        len(boots), seconds, size / 1e6))


def read(record):
    try:
        with open(record) as f:
            return json.load(f)
    except (FileNotFoundError, ValueError):
        return {}


def write(record, value):
    with open(record + ".new", "w") as f:
        json.dump(value, f, indent=1)
    os.replace(record + ".new", record)


def remove(record):
    r = read(record)
    if r.get("tmp") and os.path.basename(r["tmp"]).startswith("tzv-wine-prefixes-"):
        shutil.rmtree(r["tmp"], ignore_errors=True)


if __name__ == "__main__":
    if len(sys.argv) < 3 or sys.argv[1] not in ("make", "remove"):
        fail("usage: wine_prefixes.py make|remove RECORD [user=NAME]")
    if sys.argv[1] == "make":
        make(sys.argv[2], dict(a.split("=", 1) for a in sys.argv[3:]))
    else:
        remove(sys.argv[2])
