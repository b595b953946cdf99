#!/usr/bin/env python3
"""ShellExecute and the real wine: which show commands reach a Windows program, and that the
start lasts until the program has ended.

usage: test_shell.py wine_show shellstart=EXE [user=NAME]"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from xtest import *  # noqa: E402,F401,F403

CASE, PATHS = args()

# The show command asked for, and the one the program sees in its start-up information: wine's
# start passes on normal, minimised and maximised only.
SHOWN = {1: 1, 2: 2, 3: 3, 7: 2, 0: 1, 8: 1}


def case_wine_show():
    with Suite() as suite:
        program = os.path.join(suite.dir, "probe.exe")
        windows_program(WINE_PROBE, program)
        env = wine_prefix(suite)
        for asked, seen in SHOWN.items():
            record = os.path.join(suite.out, "record%d" % asked)
            stop = os.path.join(suite.root, "stop%d" % asked)
            env.update(TZV_PROBE_RECORD=windows_path(record), TZV_PROBE_STOP=windows_path(stop))
            start = App([PATHS["shellstart"], "probe.exe", suite.dir, str(asked)], env=env)
            wait_for(lambda: os.path.exists(record) and open(record).read().endswith("\n"),
                     "the program started with %d" % asked, WINE_TIMEOUT,
                     detail=lambda: "stderr %r, exit %r" % (start.err, start.proc.poll()))
            with open(record) as f:
                got = dict(l.rstrip("\n").split("=", 1) for l in f)
            print("asked %d: %r" % (asked, got))
            check(got["useshow"] == "1" and got["show"] == str(seen),
                  "asked %d, the program saw %r" % (asked, got))
            check(got["carried"] == str(asked), "TZV_SHOW_COMMAND=%r" % got["carried"])
            time.sleep(0.5)
            check(start.proc.poll() is None, "the start ended before the program")
            open(stop, "w").close()
            check(start.wait_exit(WINE_TIMEOUT) == 0, "shellstart exit %r" % start.proc.returncode)


if __name__ == "__main__":
    main({"wine_show": case_wine_show})
