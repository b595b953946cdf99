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
import shlex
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


def kill_at_each_step(root, env, before_text, batch, after_entries, removals=False):
    """The group as before_text makes it; then the batch, with progman killed as it is held at
    each rename (and, for a batch that removes files, at chosen removals): started again, the
    menus show the state before the batch or after it, and nothing of ours is left over."""
    server = Server(env)
    check(send(env, before_text) == ["ok"], "the group of 250 items")
    server.stop()
    before_files = snapshot(root)
    before = read_menus(env)
    check(len(before["gmenu"]) == 250 and len(before["pyxdg"]) == 250,
          "before: %d / %d entries" % (len(before["gmenu"]), len(before["pyxdg"])))

    # The batch carried out whole, traced: its renames and removals in order, and the state
    # after it.
    trace = os.path.join(root, "trace")
    server = Server(env, trace, ["-e", "trace=rename,renameat,renameat2,unlink,unlinkat"])
    check(send(env, batch) == ["ok"], "the batch")
    server.stop()
    with open(trace) as f:
        traced = f.read()
    renames = len(re.findall(r"\brename(at2?)?\(", traced))
    unlinks = len(re.findall(r"\bunlink\(", traced))
    after = read_menus(env)
    check(len(after["gmenu"]) == after_entries, "after: %d entries" % len(after["gmenu"]))
    check(before != after, "the batch changed nothing the menus show")
    check(renames >= (1 if removals else 16), "only %d renames" % renames)
    if removals:
        check(unlinks > 250 and not re.search(r"\bunlinkat\(", traced),
              "%d unlinks, or not through unlink(2)" % unlinks)

    seen = {"before": 0, "after": 0}
    # Held as it enters the first rename, the batch's files are all written and none is in
    # place; held as each rename returns, that one is done and the next is not. A removal held
    # as it returns: that file is gone, the others are not yet.
    holds = [("rename", "delay_enter", 1)] + [("rename", "delay_exit", n)
                                              for n in range(1, renames + 1)]
    if removals:
        holds += [("unlink", "delay_exit", n) for n in sorted({1, 2, unlinks // 2, unlinks - 1})]
    for call, when, n in holds:
        restore(root, before_files)
        server = Server(env, trace, ["-e", "trace=" + call, "-e",
                                     "inject=%s:%s=60000000:when=%d" % (call, when, n)])
        client = subprocess.Popen([SYSTEM_PYTHON, DDESEND, batch], env=env,
                                  stdout=subprocess.PIPE, text=True)
        pid = server.pid()
        # The call is held for a minute; the server is killed while it waits.
        wait_for(lambda: held(pid, trace, when), "%s %d to be held" % (call, n))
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
        check(state, "killed at %s of %s %d: the menus show neither state (%d / %d entries)"
              % (when, call, n, len(got["gmenu"]), len(got["pyxdg"])))
        check(not orphans and not hidden, "killed at %s of %s %d: orphans %r, left %r"
              % (when, call, n, orphans[:5], hidden))
        seen[state] += 1
    print("kills: %r over %d renames" % (seen, renames))
    # Held before the first rename the batch is not done yet; every later kill finds it done.
    check(seen == {"before": 1, "after": len(holds) - 1}, "states %r" % seen)


def case_kill_at_each_rename():
    if RENAME is None:
        skip("knows the number of rename(2) on x86_64 only")
    root, env = environment()
    try:
        before, batch = batches(root)
        kill_at_each_step(root, env, before, batch, 260)
    finally:
        shutil.rmtree(root, ignore_errors=True)


def case_delete_group_killed():
    """DeleteGroup of the group of 250 items, killed at each rename and at removals."""
    if RENAME is None:
        skip("knows the number of rename(2) on x86_64 only")
    root, env = environment()
    try:
        before, _ = batches(root)
        kill_at_each_step(root, env, before, "[DeleteGroup(tzv11)]", 0, removals=True)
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


def case_installer():
    """An installer's text of about forty commands, ending in ExitProgman(1), as one Execute:
    every group and item appears in both menu libraries, and gio launch starts each item's
    program with its arguments in its DefDir."""
    root, env = environment()
    try:
        apps = os.path.join(root, "Program Files", "Suite Bureau")
        logs = os.path.join(root, "logs")
        os.makedirs(logs)
        groups = {
            "Bureautique": ["Traitement de texte", "Tableur", "Dessin", "Agenda", "Courrier",
                            "Carnet d'adresses", "Pr\u00e9sentation", "Calculatrice"],
            "Jeux \u00e9ducatifs": ["Calcul", "Lecture", "G\u00e9ographie", "Musique",
                                   "Histoire", "Sciences", "Anglais", "Dict\u00e9e"],
            "Biblioth\u00e8que": ["Pr\u00eat", "Retour", "Recherche", "Inventaire"],
            "Outils": ["Sauvegarde", "Nettoyage", "Aide", "Param\u00e8tres", "Imprimantes",
                       "Journal", "Mise \u00e0 jour", "D\u00e9sinstaller"]}
        text, want = "", {}
        for group, titles in groups.items():
            text += '[CreateGroup("%s")]\r\n[ShowGroup("%s",1)]\r\n' % (group, group)
            for n, title in enumerate(titles):
                stem = "%s-%d" % ("".join(c for c in group if c.isascii())[:4].lower(), n)
                program = os.path.join(apps, stem + ".exe")
                work = os.path.join(root, "Documents", title)
                os.makedirs(work)
                log = os.path.join(logs, stem + ".log")
                os.makedirs(os.path.dirname(program), exist_ok=True)
                write_script(program, 'printf "%%s\\0" "$0" "$@" > \'%s\'\npwd -P >> \'%s\'\n'
                             % (log, log))
                # Unquoted program paths with blanks and an argument, and the knowledge base's
                # empty arguments before DefDir.
                text += "[AddItem(%s --doc=%d,\"%s\",,,,,%s,,0)]\r\n" % (program, n, title, work)
                want[(group, title)] = (log, [program, "--doc=%d" % n], work)
            text += "[ExitProgman(0)]\r\n" if group == "Bureautique" else ""
        text += "[ExitProgman(1)]\r\n"
        commands = text.count("[")
        check(38 <= commands <= 45, "%d commands" % commands)
        print("%d commands" % commands)
        server = Server(env)
        check(send(env, text) == ["ok"], "the installer's text")
        menus = read_menus(env, ("Name", "Path"))
        for lib, entries in menus.items():
            got = {(e[0][0], e[3]): e[4] for e in entries}
            check(len(entries) == len(want) and set(got) == set(want),
                  "%s shows %r" % (lib, sorted(got)))
            for key, (_, _, work) in want.items():
                check(got[key] == work, "%s: %r in %r" % (lib, key, got[key]))
        for f in sorted(glob.glob(os.path.join(root, "data/applications/*.desktop"))):
            r = subprocess.run(["gio", "launch", f], env=env, capture_output=True, text=True)
            check(r.returncode == 0, "gio launch %s: %s" % (f, r.stderr))
        for key, (log, words, work) in want.items():
            wait_for(lambda: os.path.exists(log) and open(log).read().endswith("\n"),
                     "%r to be started" % (key,))
            with open(log) as f:
                got_words, cwd = f.read().rsplit("\0", 1)
            check(got_words.split("\0") == words, "%r started as %r" % (key, got_words))
            check(cwd.strip("\n") == work, "%r started in %r" % (key, cwd))
        server.stop()
    finally:
        shutil.rmtree(root, ignore_errors=True)


MENU_KEYS = ("Name", "Path", "Icon", "X-Progman-IconPath", "X-Progman-IconIndex")


def school_programs(root):
    """The programs a school has in its folder S, as the table's texts name them."""
    s = os.path.join(root, "S")
    for d in ("Program Files/App", "tzv11", "win", "icons", "work"):
        os.makedirs(os.path.join(s, d))
    for p in ("notepad", "Program Files/App/app.exe", "tzv11/enfant.exe"):
        write_script(os.path.join(s, p), "exit 0\n")
    with open(os.path.join(s, "win", "prog.exe"), "wb") as f:
        f.write(b"MZ" + bytes(126))  # a Windows program's start
    os.chmod(os.path.join(s, "win", "prog.exe"), 0o755)  # binfmt_misc runs it through wine
    with open(os.path.join(s, "win", "jeu.exe"), "wb") as f:
        f.write(b"MZ" + bytes(126))  # one as a Windows installer leaves it, not executable
    with open(os.path.join(s, "icons", "app.png"), "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
    return s


def clear_menus(root):
    for part in ("data", "config", "shared", "etc/menus/applications-merged"):
        shutil.rmtree(os.path.join(root, part), ignore_errors=True)
    os.makedirs(os.path.join(root, "shared"))


def shown(env, fill):
    """Each menu library's entries as the table writes them, or the first difference."""
    menus = read_menus(env, MENU_KEYS)
    out = {}
    for lib, entries in menus.items():
        out[lib] = sorted([["/".join(e[0]), e[3], shlex.split(e[2]), e[4], e[5], e[6], e[7]]
                           for e in entries])
    return out


def item_order(root, group):
    """The titles of a group's items in its menu's order."""
    with open(os.path.join(root, "config/menus/applications-merged/progman-%s.menu" % group)) as f:
        ids = re.findall(r"<Filename>([^<]*)</Filename>", f.read())
    names = []
    for i in ids:
        with open(os.path.join(root, "data/applications", i)) as f:
            names.append(re.search(r"^Name=(.*)$", f.read(), re.M).group(1))
    return names


def case_command_table():
    sys.path.insert(0, HERE)
    from command_table import ROWS
    root, env = environment()
    try:
        s = school_programs(root)
        wine = shutil.which("wine", path=env.get("PATH"))
        env_program = shutil.which("env", path=env.get("PATH"))

        def fill(v):
            if isinstance(v, list):
                return [fill(x) for x in v]
            if not isinstance(v, str):
                return v
            return v.replace("{S}", s).replace("{wine}", wine or "").replace("{env}", env_program)

        server = Server(env)
        reasons = []
        for row in ROWS:
            if "{wine}" in repr(row.entries) and not wine:
                print("no wine on PATH: %s not checked" % row.source)
                continue
            clear_menus(root)
            got = send(env, *fill(row.texts))
            check(got is not None, "%s: no answer" % row.source)
            check(len(got) == len(row.answers), "%s: answers %r" % (row.source, got))
            for text, answer, want in zip(row.texts, got, row.answers):
                if want == "ok":
                    check(answer == "ok", "%s: %s answered %r" % (row.source, text, answer))
                    continue
                check(answer.startswith("refused: ") and all(
                    r in answer for r in want[1:]), "%s: %s answered %r, not a refusal with %r"
                    % (row.source, text, answer, want[1:]))
                reasons.append(answer[len("refused: "):])
            want = sorted(fill(row.entries))
            for lib, entries in shown(env, fill).items():
                check(entries == want, "%s: %s shows\n  %r\nnot\n  %r" % (
                    row.source, lib, entries, want))
            extra = row.extra or ""
            common = os.path.join(root, "shared/applications")
            if extra == "common":
                check(os.listdir(common) and not os.path.exists(os.path.join(root,
                      "data/applications")), "%s: not in the system's menus" % row.source)
            elif os.path.isdir(common):
                check(not os.listdir(common), "%s: written in the system's menus" % row.source)
            if extra.startswith("order:"):
                order = item_order(root, "g")
                check(order == extra[6:].split(","), "%s: order %r" % (row.source, order))
            if extra == "suite-bytes":
                # Byte for byte what the suite's items have always been.
                item = open(os.path.join(root, "data/applications/progman-tzv11-enfant.desktop"),
                            "rb").read().decode()
                check(item == "[Desktop Entry]\nType=Application\nVersion=1.0\nName=enfant\n"
                      "Exec={S}/tzv11/enfant.exe\nTryExec={S}/tzv11/enfant.exe\n"
                      "Path={S}/tzv11\nIcon=tzv11\nTerminal=false\n".replace("{S}", s),
                      "the suite's item: %r" % item)
                group = open(os.path.join(root, "data/desktop-directories/"
                                                "progman-tzv11.directory")).read()
                check(group == "[Desktop Entry]\nType=Directory\nName=tzv11\nIcon=tzv11\n",
                      "the suite's group: %r" % group)
        server.stop()
        # Every refusal also on progman's standard error, with the same reason.
        err = server.proc.stderr.read()
        for r in reasons:
            check(r[:250] in err, "not on stderr: %s" % r)

        # A common group where the system's menus cannot be written is refused, and never
        # made a personal one.
        clear_menus(root)
        blocked = os.path.join(root, "blocked")
        open(blocked, "w").close()
        server = Server(dict(env, XDG_DATA_DIRS=os.path.join(blocked, "share")))
        got = send(env, "[CreateGroup(commun,1)][AddItem(%s/notepad)]" % s)
        server.stop()
        check(got and got[0].startswith("refused: CreateGroup: argument 2") and
              "system's menus" in got[0] and blocked in got[0], "common group: %r" % got)
        check(snapshot(root) == {}, "written: %r" % list(snapshot(root)))
        print("%d rows" % len(ROWS))
    finally:
        shutil.rmtree(root, ignore_errors=True)


CASES = {"kill_at_each_rename": case_kill_at_each_rename,
         "delete_group_killed": case_delete_group_killed,
         "folders_made_once": case_folders_made_once,
         "command_table": case_command_table,
         "installer": case_installer}

if __name__ == "__main__":
    main(CASES, bus=True)
