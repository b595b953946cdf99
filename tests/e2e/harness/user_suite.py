#!/usr/bin/env python3
"""The suite as a school has it, for the end-to-end runs as the ordinary user: this build tree
installed (cmake --install) into a temporary folder that root owns, mode 0755, with the test
programs and files that the user runs or reads beside it. The checkout and the build tree may be
out of that user's reach (a clone in root's home, or in any mktemp -d, is 0700), and a school's
users never run programs from a build tree.

usage: user_suite.py install RECORD build=BUILD_DIR cmake=CMAKE [NAME=FILE ...]
       user_suite.py remove RECORD

install lays the suite down and writes RECORD (JSON): the folder, and for each FILE given (and
the private bus configuration) the path of its copy there: an installed program for a program
the install lays down, else a copy of its own. remove takes the folder away again. The harness
reads RECORD (record_of) when a test runs the programs as the user."""
import json
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.realpath(os.path.join(HERE, "..", "..", ".."))
BUS_CONFIG = os.path.join(HERE, "..", "..", "support", "session-bus.conf")


def fail(msg):
    print("FAIL:", msg)
    sys.exit(1)


def readable_by_all(root):
    """Everything under root readable, and its folders searchable, by every user: root's, as the
    administrator installs it (the umask may be stricter)."""
    for top, dirs, names in os.walk(root):
        for n in dirs + names:
            p = os.path.join(top, n)
            if not os.path.islink(p):
                os.chmod(p, os.stat(p).st_mode | 0o444 | (0o111 if os.path.isdir(p) else 0))


def installed_files(prefix):
    """basename -> path of every file the install laid down."""
    found = {}
    for top, _, names in os.walk(prefix):
        for n in names:
            found.setdefault(n, os.path.join(top, n))
    return found


def install(record, named):
    root = tempfile.mkdtemp(prefix="tzv-user-suite-")
    os.chmod(root, 0o755)
    prefix = os.path.join(root, "prefix")
    build = os.path.realpath(named.pop("build"))
    out = subprocess.run([named.pop("cmake"), "--install", build, "--prefix", prefix],
                         capture_output=True, text=True)
    if out.returncode != 0:
        shutil.rmtree(root, ignore_errors=True)
        fail("cmake --install failed:\n" + out.stdout + out.stderr)
    files = installed_files(prefix)
    extra = os.path.join(root, "extra")
    os.mkdir(extra, 0o755)
    paths = {}
    for path in list(named.values()) + [BUS_CONFIG]:
        path = os.path.realpath(path)
        copy = files.get(os.path.basename(path))
        if copy is None:
            copy = os.path.join(extra, os.path.basename(path))
            shutil.copy2(path, copy)
        paths[path] = copy
    readable_by_all(root)
    with open(record + ".new", "w") as f:
        json.dump({"root": root, "paths": paths, "trees": [build, SOURCE]}, f, indent=1)
    os.replace(record + ".new", record)
    print("the suite for the ordinary user is in", root)


def remove(record):
    try:
        with open(record) as f:
            root = json.load(f)["root"]
    except FileNotFoundError:
        return
    if os.path.basename(root).startswith("tzv-user-suite-"):
        shutil.rmtree(root, ignore_errors=True)
    os.remove(record)


def record_of(record):
    """root, {path in the checkout or the build tree: its copy}, [the build tree, the checkout]
    of an installed suite."""
    try:
        with open(record) as f:
            r = json.load(f)
    except FileNotFoundError:
        fail("no suite installed for the ordinary user (%s): the test e2e_user_suite_install "
             "does that, and ctest runs it first" % record)
    if not os.path.isdir(r["root"]):
        fail("the suite for the ordinary user in %s is gone" % r["root"])
    return r["root"], r["paths"], r["trees"]


if __name__ == "__main__":
    if len(sys.argv) < 3 or sys.argv[1] not in ("install", "remove"):
        fail("usage: user_suite.py install|remove RECORD ...")
    if sys.argv[1] == "install":
        install(sys.argv[2], dict(a.split("=", 1) for a in sys.argv[3:]))
    else:
        remove(sys.argv[2])
