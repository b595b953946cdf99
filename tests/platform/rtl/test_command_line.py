#!/usr/bin/env python3
"""--help and --version of one program, run the way a terminal with no desktop runs it: no
display, no Wayland, no session bus to be found. They answer on stdout and exit with 0; any
other argument is ignored, so the program goes on to start (and fails for want of a display or
a bus); "--" ends the options.

usage: test_command_line.py NAME exe=PROGRAM version=VERSION"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "e2e",
                                "harness"))
from xtest import args, check  # noqa: E402

NAME, PATHS = args()


def run(argv, stdout=subprocess.PIPE):
    with tempfile.TemporaryDirectory(prefix="tzv-cmdline-") as root:
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS")
               and not k.startswith("XDG_")}
        # An empty runtime folder: no bus socket where a session bus would be.
        env.update(HOME=root, XDG_RUNTIME_DIR=root, LC_ALL="C.UTF-8")
        return subprocess.run([PATHS["exe"]] + argv, stdout=stdout, stderr=subprocess.PIPE,
                              env=env, cwd=root, text=True, timeout=20)


def answered(argv, kind):
    out = run(argv)
    what = "%s %s" % (NAME, " ".join(argv))
    check(out.returncode == 0, "%s: exit %d, stderr %r" % (what, out.returncode, out.stderr))
    check(out.stderr == "", "%s wrote to stderr: %r" % (what, out.stderr))
    lines = out.stdout.splitlines()
    if kind == "version":
        check(lines[:1] == ["%s (TZV11) %s" % (NAME, PATHS["version"])],
              "%s: first line %r" % (what, lines[:1]))
        check(any(l.startswith("License MIT") for l in lines), what + ": no licence line")
    else:
        check(lines[0].startswith("Usage: %s [--help] [--version]" % NAME),
              "%s: first line %r" % (what, lines[:1]))
        check(any(l.lstrip().startswith("--version") for l in lines) and
              any("%s(1)" % NAME in l for l in lines), what + ": help lacks options or man page")
        check(len(lines) <= 24 and max(len(l) for l in lines) < 80,
              what + ": help longer than a terminal")


# The first of --help and --version counts; other arguments are no reason to stop.
for argv, kind in ((["--help"], "help"), (["--version"], "version"),
                   (["--help", "--version"], "help"), (["--version", "--help"], "version"),
                   (["topic", "--bogus", "-x", "--version"], "version")):
    answered(argv, kind)

# Not answered: after "--", or with no option at all, the program starts and, with neither
# display nor bus, fails with a line on stderr and nothing on stdout.
for argv in (["--", "--help"], ["--helpx", "-h", "-V"]):
    out = run(argv)
    check(out.returncode != 0 and out.stdout == "" and out.stderr.startswith(NAME + ": "),
          "%s %s: exit %d, stdout %r, stderr %r" % (NAME, argv, out.returncode, out.stdout,
                                                     out.stderr))

# A help that cannot be written is an error, not a success.
with open("/dev/full", "w") as full:
    out = run(["--help"], stdout=full)
check(out.returncode == 1, "%s --help > /dev/full: exit %d" % (NAME, out.returncode))
print("1 passed, 0 failed")
