"""Shared pieces of the end-to-end tests: a private Xvfb, windows found and waited for through
xdotool and xwininfo, the screen read back with xwd, pictures from formdump's text, a
temporary suite with its own XDG folders, and the programs run as an ordinary user when a
test is given user=NAME (the harness itself runs as root then). Standard library only."""
import collections
import json
import os
import pwd
import queue
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import bus_names  # noqa: E402
import user_suite  # noqa: E402

TIMEOUT = 15
# A desktop session's locale, whatever the machine that runs the tests has set.
os.environ.pop("LC_ALL", None)
os.environ["LANG"] = "C.UTF-8"
SKIP = 77  # CTest SKIP_RETURN_CODE
BUS_CONFIG = user_suite.BUS_CONFIG


_DDE = bus_names.dde()
DDE_PROGMAN, DDE_PATH, DDE_INTERFACE = (
    _DDE["kProgmanBusName"], _DDE["kObjectPath"], _DDE["kInterface"])
# "script --list" names the script's cases, one a line, and runs none: CMake asks it when it
# configures, so that each script's cases are listed in the script alone. No program exists
# then, so the paths are empty and nothing is started.
LISTING = sys.argv[1:2] == ["--list"]


def fail(msg):
    print("FAIL:", msg)
    sys.exit(1)


def skip(msg):
    print("SKIP:", msg)
    sys.exit(SKIP)


def check(cond, msg):
    if not cond:
        fail(msg)


def wait_for(pred, what, timeout=TIMEOUT, detail=None):
    end = time.time() + timeout
    while time.time() < end:
        v = pred()
        if v:
            return v
        time.sleep(0.05)
    fail("timed out waiting for " + what + (": " + detail() if detail else ""))


def run(*args, env=None, timeout=4 * TIMEOUT):
    # A tool that waits for something that never comes (xdotool's --sync) fails the test with
    # its name, rather than holding it until CTest's own limit says nothing of why.
    try:
        return subprocess.run(list(args), capture_output=True, text=True, env=env,
                              timeout=timeout).stdout
    except subprocess.TimeoutExpired:
        fail("%s did not end in %d s" % (" ".join(args), timeout))


# The ordinary user the programs run as (user=NAME), or None: they run as the harness does.
USER = None


class User:
    def __init__(self, name):
        entry = pwd.getpwnam(name)
        self.name, self.uid, self.gid = name, entry.pw_uid, entry.pw_gid
        self.setpriv = shutil.which("setpriv") or "/usr/bin/setpriv"

    def prefix(self):
        return [self.setpriv, "--reuid=%d" % self.uid, "--regid=%d" % self.gid, "--clear-groups",
                "--"]


def as_user(cmd):
    """cmd as the test's user: through setpriv, which keeps the process id."""
    return (USER.prefix() if USER else []) + list(cmd)


def own(*paths):
    """Gives paths to the test's user, who must write there."""
    for p in paths:
        if USER:
            os.chown(p, USER.uid, USER.gid)


def args():
    """CASE key=value ...: the case name and the named paths CTest passes; user=NAME runs the
    programs as that user, from the suite that user_suite.py installed as the record staged=FILE
    says: each named path and the bus configuration become their installed copies."""
    global USER, BUS_CONFIG
    if LISTING:
        return "--list", collections.defaultdict(str)
    named = dict(a.split("=", 1) for a in sys.argv[2:])
    if "user" in named and USER is None:
        if os.geteuid() != 0:
            skip("runs the programs as %s, which needs root (the other run of this test "
                 "already runs them as this ordinary user)" % named["user"])
        USER = User(named["user"])
        check("staged" in named, "user=%s needs staged=RECORD" % USER.name)
        root, paths, trees = user_suite.record_of(named.pop("staged"))
        for k, v in named.items():
            if not os.path.isabs(v):
                continue
            real = os.path.realpath(v)
            # Nothing of the checkout's or the build tree's own: that user may not reach them.
            check(real in paths or not any(real.startswith(t + "/") for t in trees),
                  "%s=%s is not installed for %s: user_suite.py install needs it" % (
                      k, v, USER.name))
            named[k] = paths.get(real, v)
        BUS_CONFIG = paths[os.path.realpath(BUS_CONFIG)]
        print("the programs run as %s (uid %d), installed in %s" % (USER.name, USER.uid, root))
    return sys.argv[1], named


def list_cases(cases):
    """With --list: prints the case names and ends the script."""
    if LISTING:
        print("\n".join(cases))
        sys.exit(0)


def main(cases, bus=False, **xvfb):
    list_cases(cases)
    case, _ = args()
    if case not in cases:
        fail("unknown case " + case)
    with Xvfb(**xvfb):
        if bus:
            with Bus():
                cases[case]()
        else:
            cases[case]()
    print("1 passed, 0 failed")


class Bus:
    """A private session bus of the test's user (dbus-run-session as that user), for as long as
    the test runs; its address goes into the environment. It offers no installed service, so a
    progman of a package installed on the machine is never the one a test talks to. config:
    another configuration file (one the test's user can read); address(real) makes the address
    the programs are given from the bus's own (a list with it, say)."""

    def __init__(self, config=None, address=lambda real: real):
        self.config, self.make_address = config or BUS_CONFIG, address

    def __enter__(self):
        cmd = as_user(["dbus-run-session", "--config-file=" + self.config, "--", "sh", "-c",
                       'echo "$DBUS_SESSION_BUS_ADDRESS"; exec cat >/dev/null'])
        self.proc = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True, cwd="/")
        address = self.proc.stdout.readline().strip()
        check(address, "dbus-run-session gave no bus")
        self.previous = os.environ.get("DBUS_SESSION_BUS_ADDRESS")
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = self.make_address(address)
        return self

    def __exit__(self, *exc):
        self.proc.stdin.close()  # cat ends, and dbus-run-session takes its bus down
        try:
            self.proc.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            self.proc.kill()
        if self.previous is None:
            del os.environ["DBUS_SESSION_BUS_ADDRESS"]
        else:
            os.environ["DBUS_SESSION_BUS_ADDRESS"] = self.previous


class Xvfb:
    """A server of its own on the first free display; -ac lets other users connect (always so
    when the programs run as another user); args are more server options (-extension MIT-SHM);
    wm, a window manager's command, runs on it; screen: its size and depth."""

    def __init__(self, ac=False, args=(), wm=None, screen="1024x768x24"):
        self.ac, self.args, self.wm, self.screen = ac or USER is not None, list(args), wm, screen
        self.wm_proc = None

    def __enter__(self):
        r, w = os.pipe()
        cmd = ["Xvfb", "-displayfd", str(w), "-screen", "0", self.screen, "-nolisten", "tcp"]
        if self.ac:
            cmd.append("-ac")
        self.proc = subprocess.Popen(cmd + self.args, pass_fds=(w,), stderr=subprocess.DEVNULL)
        os.close(w)
        with os.fdopen(r) as f:
            num = f.readline().strip()
        check(num, "Xvfb gave no display")
        self.previous = os.environ.get("DISPLAY")
        os.environ["DISPLAY"] = ":" + num
        if self.wm:
            self.wm_err = tempfile.TemporaryFile()
            self.wm_proc = subprocess.Popen(self.wm, stdout=subprocess.DEVNULL,
                                            stderr=self.wm_err)

            def announced():
                # A manager that gave up on a busy machine (it found the display not yet ready)
                # is started again, as a session would.
                if self.wm_proc.poll() is not None:
                    self.wm_proc = subprocess.Popen(self.wm, stdout=subprocess.DEVNULL,
                                                    stderr=self.wm_err)
                return "_NET_SUPPORTING_WM_CHECK(WINDOW)" in run(
                    "xprop", "-root", "_NET_SUPPORTING_WM_CHECK")

            def said():
                self.wm_err.seek(0)
                return "exit %r, stderr %r" % (self.wm_proc.poll(),
                                               self.wm_err.read()[-400:].decode(errors="replace"))
            # Running once it has announced itself on the root window.
            try:
                wait_for(announced, "the window manager", 2 * TIMEOUT, detail=said)
            except SystemExit:
                # The test ends here: the server and the manager go with it, not left running.
                self.__exit__()
                raise
        return self

    def __exit__(self, *exc):
        # Programs first: one that outlives its display may never end by itself.
        for app in App.started:
            app.kill()
        App.started = []
        if self.wm_proc:
            self.wm_proc.kill()
            self.wm_proc.wait()
            self.wm_err.close()
        self.proc.terminate()
        self.proc.wait()
        if self.previous is None:
            os.environ.pop("DISPLAY", None)
        else:
            os.environ["DISPLAY"] = self.previous


class App:
    """A program under test; its stdout and stderr are collected line by line."""

    started = []

    def __init__(self, cmd, env=None, outer=(), stderr=subprocess.PIPE, cwd="/", stdin=None):
        """cmd runs as the test's user in cwd, inside outer (which runs as the harness and must
        exec what follows it, so that the process id stays); stderr: where the program's stderr
        goes, collected only when it is a pipe of ours; stdin=subprocess.PIPE gives a pipe to
        write to (self.proc.stdin)."""
        self.proc = subprocess.Popen(list(outer) + as_user(cmd), stdout=subprocess.PIPE,
                                     stderr=stderr, stdin=stdin, text=True, env=env, cwd=cwd)
        App.started.append(self)
        self.lines = queue.Queue()
        self.seen = []
        self.err = []
        threading.Thread(target=self._read, daemon=True).start()
        if stderr == subprocess.PIPE:
            threading.Thread(target=self._read_err, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line.rstrip("\n"))

    def _read_err(self):
        for line in self.proc.stderr:
            self.err.append(line.rstrip("\n"))

    def expect(self, pattern, timeout=TIMEOUT):
        end = time.time() + timeout
        while True:
            left = end - time.time()
            if left <= 0:
                fail("no line matching %r; saw %r" % (pattern, self.seen))
            try:
                line = self.lines.get(timeout=left)
            except queue.Empty:
                continue
            self.seen.append(line)
            if re.fullmatch(pattern, line):
                return line

    def no_more(self, settle=0.5):
        time.sleep(settle)
        extra = []
        while not self.lines.empty():
            extra.append(self.lines.get())
        return extra

    def wait_exit(self, timeout=TIMEOUT):
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            fail("the program did not end")

    def stderr(self, settle=0.3):
        time.sleep(settle)
        return list(self.err)

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


# Windows

def windows(name, visible=True, env=None):
    cmd = ["xdotool", "search"] + (["--onlyvisible"] if visible else []) + ["--name", name]
    return run(*cmd, env=env).split()


def find_window(name, timeout=TIMEOUT):
    return wait_for(lambda: (windows(name) or [None])[0], "a window named " + name, timeout)


def app_window(app, timeout=2 * TIMEOUT):
    """The visible window of a program under test (its _NET_WM_PID)."""
    look = lambda: (run("xdotool", "search", "--onlyvisible", "--pid",
                        str(app.proc.pid)).split() or [None])[0]
    return wait_for(look, "the window of " + " ".join(app.proc.args), timeout,
                    detail=lambda: "exit %r, stderr %r, windows %r" % (
                        app.proc.poll(), app.err, run("xwininfo", "-root", "-tree")[-600:]))


def mapped(win):
    return "Map State: IsViewable" in run("xwininfo", "-id", win)


def wait_mapped(win, state, what):
    wait_for(lambda: mapped(win) == state, what + (" to be shown" if state else " to be hidden"))


class MapWatch:
    """A window's maps and unmaps as the server reports them (xev), so that a hide and a show
    are both seen however quickly the second follows the first."""

    def __init__(self, win):
        self.lines = []
        self.proc = subprocess.Popen(["xev", "-id", win, "-event", "structure", "-event",
                                      "property"], stdout=subprocess.PIPE, text=True,
                                     stderr=subprocess.DEVNULL)
        threading.Thread(target=lambda: self.lines.extend(iter(self.proc.stdout.readline, "")),
                         daemon=True).start()
        # Listening once a property set after it started is reported.
        end = time.time() + TIMEOUT
        while not any(l.startswith("PropertyNotify") for l in list(self.lines)):
            check(time.time() < end, "xev did not start watching window %s" % win)
            run("xprop", "-id", win, "-f", "TZV_WATCH", "8s", "-set", "TZV_WATCH", "1")
            time.sleep(0.05)

    def events(self):
        return [l.split()[0] for l in list(self.lines)
                if l.startswith(("MapNotify", "UnmapNotify"))]

    def close(self):
        self.proc.kill()
        self.proc.wait()


def window_name(win):
    return run("xdotool", "getwindowname", win).rstrip("\n")


def wm_class(win):
    """WM_CLASS of a window: (instance, class)."""
    line = run("xprop", "-id", win, "WM_CLASS")
    return tuple(re.findall(r'"([^"]*)"', line))


def geometry(win):
    info = run("xwininfo", "-id", win)
    get = lambda key: int(re.search(key + r":\s+(-?\d+)", info).group(1))
    return (get("Absolute upper-left X"), get("Absolute upper-left Y"), get("Width"),
            get("Height"))


def centred(win):
    x, y, w, h = geometry(win)
    return (x, y) == ((1024 - w) // 2, (768 - h) // 2)


def click(win, x, y, button=1):
    run("xdotool", "mousemove", "--window", win, str(x), str(y), "click", str(button))


def wait_active(win, what=None):
    """The window manager has given win the focus and says so on the root."""
    wait_for(lambda: run("xdotool", "getactivewindow").strip() == str(int(win)),
             what or "window %s to be the active one" % win)


def key(win, name):
    run("xdotool", "windowfocus", "--sync", win)
    run("xdotool", "key", name)


# The screen

def screen():
    """The root window read back with xwd: pixel(x, y) -> (r, g, b)."""
    data = subprocess.run(["xwd", "-root", "-silent"], capture_output=True).stdout
    fields = struct.unpack(">25I", data[:100])
    header_size, fmt = fields[0], fields[2]
    byte_order, bpp, bpl, ncolors = fields[7], fields[11], fields[12], fields[19]
    masks = fields[14:17]
    check(fmt == 2 and bpp in (24, 32), "xwd gave format %d at %d bits" % (fmt, bpp))
    base = header_size + ncolors * 12
    shifts = [(m & -m).bit_length() - 1 for m in masks]
    step = bpp // 8
    order = "little" if byte_order == 0 else "big"

    def pixel(x, y):
        at = base + y * bpl + x * step
        v = int.from_bytes(data[at:at + step], order)
        return tuple((v & m) >> s for m, s in zip(masks, shifts))
    return pixel


def grab(win):
    """The client area of a window as rows of (r, g, b)."""
    x0, y0, w, h = geometry(win)
    pixel = screen()
    return [[pixel(x0 + x, y0 + y) for x in range(w)] for y in range(h)]


def settled(win):
    """The client area once two reads a moment apart agree."""
    last = None
    for _ in range(40):
        now = grab(win)
        if now == last:
            return now
        last = now
        time.sleep(0.15)
    fail("the window does not settle")


def differences(got, want, left=0, top=0):
    """Pixels of want (rows; None = any) that got (rows) shows otherwise, at (left, top)."""
    return [(left + x, top + y, got[top + y][left + x], c) for y, row in enumerate(want)
            for x, c in enumerate(row) if c is not None and got[top + y][left + x] != c]


# Pictures

def read_bmp(data):
    """An uncompressed 8- or 24-bit BMP as (width, height, rows top-down of (r, g, b))."""
    check(data[:2] == b"BM", "not a BMP")
    offset = struct.unpack_from("<I", data, 10)[0]
    w, h, _, bits = struct.unpack_from("<iiHH", data, 18)
    check(struct.unpack_from("<I", data, 30)[0] == 0, "compressed BMP")
    stride = (w * bits + 31) // 32 * 4
    palette = []
    if bits == 8:
        palette = [(data[54 + 4 * i + 2], data[54 + 4 * i + 1], data[54 + 4 * i])
                   for i in range(256)]
    rows = []
    for y in range(abs(h)):
        at = offset + (abs(h) - 1 - y if h > 0 else y) * stride
        if bits == 8:
            rows.append([palette[b] for b in data[at:at + w]])
        elif bits == 24:
            rows.append([(data[at + 3 * x + 2], data[at + 3 * x + 1], data[at + 3 * x])
                         for x in range(w)])
        else:
            fail("BMP of %d bits" % bits)
    return w, abs(h), rows


def tiled(picture, w, h):
    """The picture laid edge to edge from the top-left corner over w x h."""
    pw, ph, rows = picture
    return [[rows[y % ph][x % pw] for x in range(w)] for y in range(h)]


def bordered(look, colour):
    """A stored look as the button rebuilds it with a new border colour and the same face."""
    w, h, rows = look
    return w, h, [[colour if p == (255, 255, 0) else p for p in row] for row in rows]


def composed(beneath, look, mask, left, top):
    """What a button paints: its look where the mask is black, what lies beneath elsewhere."""
    _, _, lrows = look
    mw, mh, mrows = mask
    return [[lrows[y][x] if mrows[y][x] == (0, 0, 0) else beneath[top + y][left + x]
             for x in range(mw)] for y in range(mh)]



def paint_button(screen, look, mask, left, top):
    """The screen (rows) with a button painted on it in place, as composed() gives it."""
    for y, row in enumerate(composed(screen, look, mask, left, top)):
        screen[top + y][left:left + len(row)] = row
    return screen


def button_box(form_source, name):
    """Left, top, width and height of a hemisphere button in a form's source text."""
    with open(form_source, encoding="utf-8") as f:
        text = f.read()
    block = re.search(r"object %s: THemisphereButton(.*?)\n  end" % name, text, re.S).group(1)
    return [int(re.search(r"\b%s = (-?\d+)" % k, block).group(1))
            for k in ("Left", "Top", "Width", "Height")]

# Forms

class Component:
    def __init__(self, name, cls):
        self.name, self.cls, self.props, self.children = name, cls, {}, []

    def child(self, name):
        for c in self.children:
            if c.name == name:
                return c
        fail("no component " + name)


def text_value(v):
    """A quoted string with #nnn escapes, in the single-byte code page, as text."""
    out = bytearray()
    for quoted, code in re.findall(r"'((?:[^']|'')*)'|#(\d+)", v):
        out += quoted.replace("''", "'").encode("cp1252") if not code else bytes([int(code)])
    return out.decode("cp1252")


def parse_form(text):
    """formdump's text as a Component tree; binary values become bytes, other values stay as
    written."""
    stack, root = [], None
    lines = iter(text.splitlines())
    for line in lines:
        s = line.strip()
        m = re.fullmatch(r"object (\w+): (\w+)", s)
        if m:
            c = Component(m.group(1), m.group(2))
            if stack:
                stack[-1].children.append(c)
            else:
                root = c
            stack.append(c)
        elif s == "end":
            stack.pop()
        elif " = " in s:
            name, value = s.split(" = ", 1)
            if value.startswith("{"):
                hexs = value[1:]
                while "}" not in hexs:
                    hexs += next(lines).strip()
                value = bytes.fromhex(hexs.split("}")[0])
            stack[-1].props[name] = value
    return root


def dump_form(formdump, exe):
    if LISTING:
        return {}
    out = subprocess.run([formdump, exe], capture_output=True, text=True)
    check(out.returncode == 0, "formdump failed: " + out.stderr)
    return parse_form(out.stdout)


def picture_data(value):
    """A Bitmap.Data value: a 32-bit count, then the BMP file."""
    n = struct.unpack_from("<I", value)[0]
    check(n == len(value) - 4, "Bitmap.Data count %d for %d bytes" % (n, len(value) - 4))
    return value[4:]


def stored_images(form, name):
    """A button's stored looks and mask, as the compiled form holds them."""
    c = form.child(name)
    return {k: read_bmp(c.props[k]) for k in ("ImageOut", "ImageIn", "ImageMask")}


def stored_background(form, width, height):
    """The form's background picture tiled over its client area, as the form draws it."""
    data = picture_data(form.child("TiledBitmap1").props["Bitmap.Data"])
    return tiled(read_bmp(data), width, height)


# Processes

def cpu_ticks(pid):
    """utime + stime of a process, in clock ticks."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def write_script(path, body):
    """A shell script at path that runs body, mode 0755, as the suite's programs are."""
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + body)
    os.chmod(path, 0o755)
    return path


def lay_out_mkicons(folder, mkicons, progman=None, items=False):
    """mkicons put into folder as an installed suite has it, with progman beside it when given
    (mkicons starts the server from its own folder) and the suite library and window-system
    drivers an installed mkicons finds beside it; with items, stand-ins for the programs its items start (an item whose
    program is not there is refused). What is there already stays. The copy's path."""
    beside = [os.path.join(os.path.dirname(mkicons), n) for n in ["librodovod.so"] + sorted(
        n for n in os.listdir(os.path.dirname(mkicons)) if re.match(r"tzv11-\w+\.so$", n))]
    copies = [mkicons] + ([progman] if progman else []) + [p for p in beside if os.path.exists(p)]
    for path in copies:
        if not os.path.exists(os.path.join(folder, os.path.basename(path))):
            shutil.copy2(path, folder)
    for name in ("enfant.exe", "toolmenu.exe") if items else ():
        if not os.path.exists(os.path.join(folder, name)):
            write_script(os.path.join(folder, name), "exit 0\n")
    return os.path.join(folder, os.path.basename(mkicons))


class Suite:
    """A temporary suite as a school installs it: the suite's programs in a Repertoire folder
    apart from the menus and not on PATH, owned by the administrator (the harness), mode 0755;
    the user's own configuration, data, cache and home folders, and out/ for what the programs
    write."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="tzv-e2e-")
        os.chmod(self.root, 0o755)
        self.dir = os.path.join(self.root, "Repertoire")
        self.config = os.path.join(self.root, "config")
        self.data = os.path.join(self.root, "data")
        self.home = os.path.join(self.root, "home")
        self.cache = os.path.join(self.home, ".cache")  # made by the programs when they need it
        self.out = os.path.join(self.root, "out")
        self.bin = os.path.join(self.root, "bin")  # for the tests' own PATH entries
        self.log = os.path.join(self.out, "ran.log")
        for d in (self.dir, self.config, self.data, self.home, self.out, self.bin,
                  os.path.join(self.root, "etc")):
            os.makedirs(d)
        own(self.config, self.data, self.home, self.out)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        for _, pid, _ in self.started():
            try:
                os.kill(pid, 9)
            except OSError:
                pass
        shutil.rmtree(self.root, ignore_errors=True)

    def ini(self, name="TZV2.INI", **keys):
        os.makedirs(os.path.join(self.config, "tzv11"), exist_ok=True)
        body = "[TZV11]\n" + "".join("%s=%s\n" % kv for kv in keys.items())
        with open(os.path.join(self.config, "tzv11", name), "w", encoding="utf-8") as f:
            f.write(body)

    def touch(self, *names, mode=0o755):
        for n in names:
            path = os.path.join(self.dir, n)
            open(path, "w").close()
            os.chmod(path, mode)

    def standin(self, name, folder=None):
        """A suite program that records its start (path, pid, working folder) and runs until
        the test writes a file named name.stop (then ends with 0) or name.crash (then dies of
        SIGSEGV)."""
        path = os.path.join(folder or self.dir, name)
        stop = os.path.join(self.root, name)
        return write_script(path, "echo \"$0 $$ $(pwd)\" >> '%s'\n"
                                  "while :; do\n"
                                  "  [ -e '%s.stop' ] && exit 0\n"
                                  "  [ -e '%s.crash' ] && kill -SEGV $$\n"
                                  "  sleep 0.05\n"
                                  "done\n" % (self.log, stop, stop))

    def signal_standin(self, name, how):
        open(os.path.join(self.root, name + "." + how), "w").close()

    def started(self):
        """(path, pid, working folder) of every stand-in started so far."""
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return [(l.split(" ", 2)[0], int(l.split(" ", 2)[1]), l.split(" ", 2)[2].rstrip("\n"))
                    for l in f if l.strip()]

    def start_each(self, win, programs, centre, after=lambda: None):
        """Clicks each button of programs ({button: stand-in path}) in turn: the menu hides,
        exactly that program starts from the suite folder, and the menu comes back when it
        ends; after() then checks what the menu shows."""
        for n, (name, program) in enumerate(programs.items(), 1):
            click(win, *centre(name))
            wait_mapped(win, False, "the menu")
            started = wait_for(lambda: len(self.started()) == n and self.started(),
                               os.path.basename(program) + " to start")
            check(started[-1][0] == program and started[-1][2] == self.dir,
                  "%s started %r" % (name, started[-1]))
            self.signal_standin(os.path.basename(program), "stop")
            wait_mapped(win, True, "the menu")
            after()

    def env(self, path_extra=(), path=None, **more):
        """The programs' environment; PATH is path_extra, /usr/bin and /bin, or path alone
        when given. The suite folder is never on it."""
        e = dict(os.environ)
        # The cache as a session has it: not named, so $HOME/.cache (self.cache).
        e.pop("XDG_CACHE_HOME", None)
        e.update(XDG_CONFIG_HOME=self.config, XDG_DATA_HOME=self.data,
                 XDG_CONFIG_DIRS=os.path.join(self.root, "etc"),
                 HOME=self.home,
                 PATH=os.pathsep.join(path if path is not None
                                      else [*path_extra, "/usr/bin", "/bin"]))
        if USER:
            e.update(USER=USER.name, LOGNAME=USER.name)
        e.update(more)
        return e


def recolour_faults(got, look, mask, left, top, colour, border, caption=(0, 0, 0)):
    """Where a button whose stored look was built with the forms' colour (240, 202, 166) and a
    yellow border is wrong on screen after it was given the colour (r, g, b) with red 0:
    the border pixels must show border, grey ring pixels and caption pixels stay, and
    every shaded face pixel keeps red 0 (0 times any shade) and blue at least green."""
    check(colour[0] == 0 and colour[2] >= colour[1], "the check needs red 0 and blue >= green")
    _, _, lrows = look
    mw, mh, mrows = mask
    bad = []
    for y in range(mh):
        for x in range(mw):
            if mrows[y][x] != (0, 0, 0):
                continue
            was, now = lrows[y][x], got[top + y][left + x]
            if was == (255, 255, 0):
                ok = now == border
            elif was[0] == was[1] == was[2] or was == caption:
                ok = now == was or was == (255, 255, 255)  # ring, caption; white: either
            else:
                ok = now[0] == 0 and now[2] >= now[1]
            if not ok:
                bad.append((x, y, was, now))
    return bad


# Windows programs

WINE_TIMEOUT = 180  # a new prefix takes wineboot a while
# A Windows GUI program that records how it was started (wineprobe.c says what).
WINE_PROBE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "wineprobe.c")


def windows_program(source, exe):
    """Builds a small Windows GUI program from C with mingw-w64."""
    r = subprocess.run(["x86_64-w64-mingw32-gcc", "-mwindows", "-O1", "-o", exe, source],
                       capture_output=True, text=True)
    check(r.returncode == 0, "x86_64-w64-mingw32-gcc failed: " + r.stderr)
    os.chmod(exe, 0o755)


def wine_prefixes():
    """What wine_prefixes.py made for this run (the record CTest names in TZV_WINE_PREFIXES),
    and the name of the user the programs run as. Skips where this machine has no wine."""
    record = os.environ.get("TZV_WINE_PREFIXES")
    check(record, "TZV_WINE_PREFIXES is not set: the test needs the run's Wine prefixes")
    try:
        with open(record) as f:
            made = json.load(f)
    except FileNotFoundError:
        fail("no Wine prefixes in %s: the test e2e_wine_prefixes_make makes them, and ctest "
             "runs it first" % record)
    if "missing" in made:
        skip(made["missing"])
    name = USER.name if USER else pwd.getpwuid(os.geteuid()).pw_name
    check(name in made["users"], "no Wine prefixes for %s in %s" % (name, record))
    return made, name


def wine_prefix(suite, kind="full"):
    """The environment wine needs for the run's prefix of that kind, the test user's own:
    "full", made with the 32-bit wine, or "early", made before it (wine_prefixes.py)."""
    made, name = wine_prefixes()
    # No offer to download Mono or Gecko; only the program's own errors.
    return suite.env(WINEPREFIX=made["users"][name][kind], WINEDLLOVERRIDES="mscoree,mshtml=",
                     WINEDEBUG="-all")


def wine_tree():
    """Debian's wine with its 64-bit loader alone, as where wine32 is not installed: its bin/
    first on PATH gives a wine without the 32-bit part."""
    made, name = wine_prefixes()
    return made["nowine32"][name]


def dialog_pixels(name):
    """The window named name, once it shows, and its settled pixels."""
    win = find_window("^%s$" % re.escape(name))
    return win, settled(win)


def reference_dialog(showmessage, text):
    """The message dialog as it shows text, from the showmessage test program."""
    app = App([showmessage, text])
    _, pixels = dialog_pixels("showmessage")
    app.kill()
    return pixels


def windows_path(path):
    """The name wine gives a Unix path (through its Z: drive)."""
    return "Z:" + path.replace("/", "\\")
