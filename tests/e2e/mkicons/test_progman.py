#!/usr/bin/env python3
"""The real progman on a private session bus, its menu read back through libgnome-menu and
pyxdg: killed at each rename of a batch and started again, the menus show exactly the state
before the batch or after it, with no item file that no menu fragment lists; a batch makes no
folder that is there already.

usage: test_progman.py CASE progman=EXE"""
import glob
import tempfile
import os
import re
import shutil
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "harness"))
from xtest import *  # noqa: E402,F401,F403
from menus import SYSTEM_PYTHON, menu_env, read_menus  # noqa: E402

CASE, PATHS = args()
DDESEND = os.path.join(HERE, "..", "harness", "ddesend.py")
GROUP_FILES = ("data", "config")


def programs(root, prefix, n):
    """n suite programs, for the menus show only items whose program is there."""
    suite = os.path.join(root, "suite")
    os.makedirs(suite, exist_ok=True)
    paths = [os.path.join(suite, "%s%03d.exe" % (prefix, i)) for i in range(n)]
    for p in paths:
        write_script(p, "exit 0\n")
    return paths


def batches(root):
    """The group holds 250 items; the batch creates it again, adds ten, so that its menu needs
    a second fragment, and gives two of the old items new titles: new files, files replaced,
    and fragments rewritten and new, all in one Execute."""
    old, new = programs(root, "p", 250), programs(root, "n", 10)
    group = "[CreateGroup(tzv11)][ShowGroup(tzv11,1)]"
    before = group + "".join("[AddItem(%s)]" % p for p in old)
    batch = (group + "".join("[AddItem(%s)]" % p for p in new) +
             "[AddItem(%s,Sept)][AddItem(%s,Cent)]" % (old[7], old[100]))
    return before, batch


class Server:
    """progman, under strace when trace is given (its output file) with more strace options."""

    def __init__(self, env, trace=None, strace=()):
        cmd = [PATHS["progman"]]
        if trace:
            cmd = ["strace", "-f", "-qq", "-o", trace] + list(strace) + ["--"] + cmd
        self.trace = trace
        self.proc = subprocess.Popen(cmd, env=env, stderr=subprocess.PIPE, text=True)
        # Serving once a conversation opens: the start's own work (finishing an interrupted
        # batch) is done before the first message is read.
        wait_for(lambda: send(env) == [], "progman to serve",
                 detail=lambda: self.proc.stderr.read() if self.proc.poll() is not None else "")

    def pid(self):
        """progman's own process: strace's child when traced."""
        if not self.trace:
            return self.proc.pid
        with open("/proc/%d/task/%d/children" % (self.proc.pid, self.proc.pid)) as f:
            return int(f.read().split()[0])

    def stop(self):
        if self.proc.poll() is None:
            os.kill(self.pid(), signal.SIGTERM)
        self.proc.wait(timeout=TIMEOUT)


def send(env, *texts):
    r = subprocess.run([SYSTEM_PYTHON, DDESEND, *texts], env=env, capture_output=True, text=True)
    return r.stdout.splitlines() if r.returncode == 0 else None


RENAME = {"x86_64": 82}.get(os.uname().machine)


def held(pid, trace, when):
    """Whether strace holds progman in its rename: at the return, strace says so in its trace;
    at the entry, the process stops in that system call."""
    if when == "delay_exit":
        with open(trace) as f:
            return "(DELAYED)" in f.read()
    with open("/proc/%d/stat" % pid) as f:
        state = f.read().rsplit(")", 1)[1].split()[0]
    with open("/proc/%d/syscall" % pid) as f:
        call = f.read().split()[0]
    return state == "t" and call == str(RENAME)


def gone(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] in ("Z", "X")
    except FileNotFoundError:
        return True


def snapshot(root):
    out = {}
    for part in GROUP_FILES:
        for path in glob.glob(os.path.join(root, part, "**"), recursive=True) + glob.glob(
                os.path.join(root, part, "**", ".*"), recursive=True):
            if os.path.isfile(path):
                with open(path, "rb") as f:
                    out[os.path.relpath(path, root)] = f.read()
    return out


def restore(root, files):
    for part in GROUP_FILES:
        shutil.rmtree(os.path.join(root, part), ignore_errors=True)
    for rel, data in files.items():
        os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
        with open(os.path.join(root, rel), "wb") as f:
            f.write(data)


def leftovers(root):
    """Item files of ours that no fragment lists, and files of ours that are no menu file."""
    listed = set()
    for menu in glob.glob(os.path.join(root, "config/menus/applications-merged/*.menu")):
        with open(menu, encoding="utf-8") as f:
            listed.update(re.findall(r"<Filename>([^<]*)</Filename>", f.read()))
    apps = os.path.join(root, "data/applications")
    orphans = [n for n in os.listdir(apps) if n.endswith(".desktop") and n not in listed]
    hidden = [os.path.relpath(p, root) for part in GROUP_FILES
              for p in glob.glob(os.path.join(root, part, "**", ".*"), recursive=True)]
    return orphans, hidden


def environment():
    root = tempfile.mkdtemp(prefix="tzv-progman-")
    env = menu_env(root, dict(os.environ, XDG_DATA_HOME=os.path.join(root, "data"),
                              XDG_CONFIG_HOME=os.path.join(root, "config"), HOME=root,
                              TZV_PROGMAN_IDLE_SECONDS="30"))
    return root, env


def case_kill_at_each_rename():
    if RENAME is None:
        skip("knows the number of rename(2) on x86_64 only")
    root, env = environment()
    try:
        BEFORE, BATCH = batches(root)
        server = Server(env)
        check(send(env, BEFORE) == ["ok"], "the group of 250 items")
        server.stop()
        before_files = snapshot(root)
        before = read_menus(env)
        check(len(before["gmenu"]) == 250 and len(before["pyxdg"]) == 250,
              "before: %d / %d entries" % (len(before["gmenu"]), len(before["pyxdg"])))

        # The batch carried out whole, traced: its renames in order, and the state after it.
        trace = os.path.join(root, "trace")
        server = Server(env, trace, ["-e", "trace=rename,renameat,renameat2"])
        check(send(env, BATCH) == ["ok"], "the batch")
        server.stop()
        with open(trace) as f:
            renames = len(re.findall(r"\brename(at2?)?\(", f.read()))
        after = read_menus(env)
        check(len(after["gmenu"]) == 260, "after: %d entries" % len(after["gmenu"]))
        check(before != after, "the batch changed nothing the menus show")
        check(renames >= 16, "only %d renames" % renames)

        seen = {"before": 0, "after": 0}
        # Held as it enters the first rename, the batch's files are all written and none is in
        # place; held as each rename returns, that one is done and the next is not.
        holds = [("delay_enter", 1)] + [("delay_exit", n) for n in range(1, renames + 1)]
        for when, n in holds:
            restore(root, before_files)
            server = Server(env, trace, ["-e", "trace=rename", "-e",
                                         "inject=rename:%s=60000000:when=%d" % (when, n)])
            client = subprocess.Popen([SYSTEM_PYTHON, DDESEND, BATCH], env=env,
                                      stdout=subprocess.PIPE, text=True)
            pid = server.pid()
            # The rename is held for a minute; the server is killed while it waits.
            wait_for(lambda: held(pid, trace, when), "rename %d to be held" % n)
            os.kill(pid, signal.SIGKILL)
            # strace sleeps out its delay and would hold the dying server that long: it goes
            # too, and the server dies without running on.
            server.proc.kill()
            server.proc.wait(timeout=TIMEOUT)
            wait_for(lambda: gone(pid), "the server to die")
            client.wait(timeout=TIMEOUT)
            # Started again, as the next client's conversation would start it.
            server = Server(env)
            got = read_menus(env)
            state = "before" if got == before else "after" if got == after else None
            orphans, hidden = leftovers(root)
            server.stop()
            check(state, "killed at %s of rename %d of %d: the menus show neither state "
                  "(%d / %d entries)" % (when, n, renames, len(got["gmenu"]), len(got["pyxdg"])))
            check(not orphans and not hidden, "killed at %s of rename %d: orphans %r, left %r"
                  % (when, n, orphans[:5], hidden))
            seen[state] += 1
        print("kills: %r over %d renames" % (seen, renames))
        # Held before the first rename the batch is not done yet; every later kill finds it done.
        check(seen == {"before": 1, "after": renames}, "states %r" % seen)
    finally:
        shutil.rmtree(root, ignore_errors=True)


def case_folders_made_once():
    """A hundred batches into folders that are there make no folder; folders taken away are made
    again by the next batch that writes there."""
    root, env = environment()
    try:
        server = Server(env)
        check(send(env, "[CreateGroup(g)][AddItem(/opt/first.exe)]") == ["ok"], "the group")
        server.stop()
        trace = os.path.join(root, "trace")
        server = Server(env, trace, ["-e", "trace=mkdir,mkdirat"])
        open(trace, "w").close()
        texts = ["[ShowGroup(g,1)][AddItem(/opt/p%d.exe)]" % i for i in range(100)]
        check(send(env, *texts) == ["ok"] * 100, "the hundred batches")
        with open(trace) as f:
            made = f.read()
        check("mkdir" not in made, "folders made: " + made[:300])
        shutil.rmtree(os.path.join(root, "data", "applications"))
        check(send(env, "[ShowGroup(g,1)][AddItem(/opt/again.exe)]") == ["ok"], "after rm")
        server.stop()
        check(os.path.exists(os.path.join(root, "data/applications/progman-g-again.desktop")),
              "the item in the folder made again")
    finally:
        shutil.rmtree(root, ignore_errors=True)


CASES = {"kill_at_each_rename": case_kill_at_each_rename,
         "folders_made_once": case_folders_made_once}

if __name__ == "__main__":
    main(CASES, bus=True)
