"""A desktop's accessibility stack for the test's user: the AT-SPI bus launcher as a session
starts it (the registry started by the accessibility bus), and the real Orca on top of it, its
speech through speech-dispatcher and espeak-ng into ALSA's null device, and its debug log read
as Orca writes it, so that a test hears what a pupil hears."""
import json
import os
import re
import shutil
import signal
import subprocess
import threading
import time
import tty

from xtest import TIMEOUT, App, as_user, bus_names, check, own, run, wait_for, write_script

LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
A11Y = bus_names.a11y()
LAUNCHER_NAME, LAUNCHER_PATH, STATUS = (A11Y["kA11yBusName"], A11Y["kA11yBusPath"],
                                        A11Y["kA11yStatusInterface"])


class Desktop:
    """The desktop's accessibility stack for the test's user: the bus launcher on the session
    bus (as the session's autostart entry runs it), which starts the accessibility bus, whose
    activation starts the registry."""

    def __init__(self, suite, enabled):
        self.runtime = os.path.join(suite.root, "run")
        os.makedirs(self.runtime, mode=0o700)
        own(self.runtime)
        # The desktop's settings store (dconf) is not on the private bus: the launcher keeps
        # its settings in memory.
        self.env = suite.env(XDG_RUNTIME_DIR=self.runtime, GSETTINGS_BACKEND="memory")
        self.launcher = subprocess.Popen(as_user([LAUNCHER, "--launch-immediately"]),
                                         env=self.env, stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL, cwd="/")
        wait_for(lambda: LAUNCHER_NAME in self.names(), "the accessibility bus launcher")
        if enabled:
            self.enable()

    def names(self):
        return run(*as_user(["dbus-send", "--session", "--print-reply",
                             "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                             "org.freedesktop.DBus.ListNames"]), env=self.env)

    def enable(self, name="IsEnabled", on=True):
        out = subprocess.run(as_user(
            ["dbus-send", "--session", "--print-reply", "--dest=" + LAUNCHER_NAME, LAUNCHER_PATH,
             "org.freedesktop.DBus.Properties.Set", "string:" + STATUS,
             "string:" + name, "variant:boolean:" + ("true" if on else "false")]), env=self.env,
            capture_output=True, text=True)
        check(out.returncode == 0, "setting %s: %s" % (name, out.stderr))

    def address(self):
        out = run(*as_user(["dbus-send", "--session", "--print-reply", "--dest=" + LAUNCHER_NAME,
                            LAUNCHER_PATH, LAUNCHER_NAME + ".GetAddress"]), env=self.env)
        return re.search(r'string "([^"]+)"', out).group(1)

    def silence_registry(self):
        """The registry, started and then stopped: there, and answering nothing."""
        bus = "--bus=" + self.address()
        run(*as_user(["dbus-send", bus, "--print-reply", "--dest=" + A11Y["kRegistryName"],
                      "/org/a11y/atspi/registry", "org.freedesktop.DBus.Peer.Ping"]),
            env=self.env)
        out = run(*as_user(["dbus-send", bus, "--print-reply", "--dest=org.freedesktop.DBus",
                            "/org/freedesktop/DBus",
                            "org.freedesktop.DBus.GetConnectionUnixProcessID",
                            "string:" + A11Y["kRegistryName"]]), env=self.env)
        self.stopped = int(re.search(r"uint32 (\d+)", out).group(1))
        os.kill(self.stopped, signal.SIGSTOP)

    def on_bus(self, pid):
        """True when process pid has a connection to the accessibility bus."""
        bus = "--bus=" + self.address()
        ask = lambda *a: run(*as_user(["dbus-send", bus, "--print-reply",
                                       "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus"] +
                                      list(a)), env=self.env)
        for name in re.findall(r'string "(:[^"]+)"', ask("org.freedesktop.DBus.ListNames")):
            out = ask("org.freedesktop.DBus.GetConnectionUnixProcessID", "string:" + name)
            if re.search(r"uint32 %d\b" % pid, out):
                return True
        return False

    def close(self):
        if getattr(self, "stopped", None):
            os.kill(self.stopped, signal.SIGCONT)
        self.launcher.terminate()
        try:
            self.launcher.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            self.launcher.kill()


# The menus as a screen reader finds them, whatever the window system: the title each test
# gives them, and per program (suite files present, {form name of each button that shows: its
# caption}, captions of buttons that stay hidden).
TITLE = "TZV11-les enfants"
PROGRAMS = {
    "toolmenu": (["tzv11.exe", "packbase.exe"],
                 {"Gestion": "Gérer la TZV", "Compacte": "Compacter", "Quitter": "Quitter"},
                 ["Créer les icones", "Copier", "Lecteur", "Tableur"]),
    # Two of its three programs.
    "enfant": (["lending.exe", "finddoc.exe"],
               {"Gestion": "Emprunter ou rendre un livre", "Compacte": "Chercher un document",
                "Quitter": "Quitter"},
               ["Chercher un livre"]),
    "mkicons": ([], {"creer": "Créer les icones", "quitter": "Quitter"}, []),
}
ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..")
# pyatspi is Debian's: it is installed for the system's Python.
PYTHON = "/usr/bin/python3"


def form_source(program):
    return os.path.join(ROOT, "programs", program, "Form1.txt.in")


class Reader:
    """pyatspi in a process of the test's user, one command a line (tests/e2e/a11y/
    atspi_client.py, or the user's copy of it when the programs run as the ordinary user)."""

    def __init__(self, client, env):
        self.app = App([PYTHON, client, json.dumps(A11Y)], env=env, stdin=subprocess.PIPE)
        self.app.expect("READY", timeout=2 * TIMEOUT)

    def ask(self, *words, answer):
        self.app.proc.stdin.write("\t".join(words) + "\n")
        self.app.proc.stdin.flush()
        line = self.app.expect(r"(%s|ERROR) .*|NOAPP" % answer)
        check(not line.startswith("ERROR"), "the reader: " + line)
        return None if line == "NOAPP" else json.loads(line.split(" ", 1)[1])

    def tree(self, program, timeout=TIMEOUT):
        """The application's tree, once the registry has it and its frame has its buttons."""
        got = {}

        def ready():
            got["tree"] = t = self.ask("tree", program, answer="TREE")
            return t and any(f.get("children") for f in t["children"])
        wait_for(ready, program + " on the accessibility bus", timeout,
                 detail=lambda: repr(got.get("tree")))
        return got["tree"]


def frame_of(tree, name=TITLE):
    frames = [f for f in tree["children"] if f["name"] == name]
    check(len(frames) == 1, "frames named %r: %r" % (name, [f["name"] for f in tree["children"]]))
    return frames[0]


def buttons(frame):
    return {c["name"]: c for c in frame.get("children", []) if c["role"] == "push button"}


# speech-dispatcher as the user configures it: espeak-ng, its sound into ALSA's null device.
SPEECHD_CONF = """AudioOutputMethod "alsa"
AudioALSADevice "null"
AddModule "espeak-ng" "sd_espeak-ng" "espeak-ng.conf"
DefaultModule espeak-ng
"""
SPOKEN = re.compile(r"^\S+ - SPEECH OUTPUT: '(.*)'\s*(\{.*\})?$")


class Orca:
    """The screen reader of the desktop, as the user runs it (desktop layout, Insert as its
    key). Its debug log goes to a terminal of the harness's (so that Orca writes it line by
    line, not in blocks), where a thread reads it as it is written: what Orca speaks, in order,
    with each line kept in out/orca.log."""

    def __init__(self, suite, desktop):
        self.runtime = desktop.runtime
        conf = os.path.join(suite.config, "speech-dispatcher")
        os.makedirs(conf, exist_ok=True)
        with open(os.path.join(conf, "speechd.conf"), "w") as f:
            f.write(SPEECHD_CONF)
        own(conf, os.path.join(conf, "speechd.conf"))
        self.spoken, self.events, self.running = [], [], False
        self._master, self._slave = os.openpty()
        tty.setraw(self._slave)
        terminal = os.ttyname(self._slave)
        own(terminal)
        self._log = open(os.path.join(suite.out, "orca.log"), "w", encoding="utf-8")
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        # Orca tells its sessions apart by user alone: it refuses to start beside any other
        # "orca" process of its user (pgrep), and --replace would end them, another test's too.
        # This one has a session of its own: its pgrep finds none, and its own name is not
        # "orca", so that no other finds it.
        tools = os.path.join(suite.root, "orca-bin")
        os.makedirs(tools)
        write_script(os.path.join(tools, "pgrep"), "exit 1\n")
        env = dict(desktop.env, PATH=tools + os.pathsep + desktop.env["PATH"])
        self.app = App(["python3", shutil.which("orca") or "/usr/bin/orca", "--disable",
                        "braille", "--debug-file", terminal], env=env)
        self.wait(["Screen reader on."], 0, timeout=4 * TIMEOUT)
        # Its main loop, which takes the events of windows that open from now on.
        wait_for(lambda: self.running, "Orca's main loop", 4 * TIMEOUT)

    def _read(self):
        rest = b""
        while True:
            try:
                data = os.read(self._master, 65536)
            except OSError:
                return
            if not data:
                return
            lines = (rest + data).split(b"\n")
            rest = lines.pop()
            for raw in lines:
                line = raw.decode("utf-8", "replace").rstrip("\r")
                self._log.write(line + "\n")
                self._log.flush()
                if "ORCA: Starting ATSPI registry." in line:
                    self.running = True
                if "EVENT MANAGER:" in line and ("window:" in line or "focused" in line or
                                                 "Ignoring" in line or "active" in line):
                    self.events.append(line[:200])
                m = SPOKEN.match(line)
                if m:
                    self.spoken.append(m.group(1).strip())
                    print("Orca: %s" % m.group(1).strip(), flush=True)

    def mark(self):
        """Where what is spoken from now on starts."""
        return len(self.spoken)

    def since(self, mark):
        return self.spoken[mark:]

    def wait(self, want, mark, timeout=TIMEOUT):
        """Waits until what was spoken since mark holds each of want (regular expressions
        matched against whole utterances) in that order; returns what was spoken."""
        def heard():
            it = iter(self.since(mark))
            return all(any(re.fullmatch(w, s) for s in it) for w in want)
        wait_for(heard, "Orca to say %r" % (want,), timeout,
                 detail=lambda: "it said %r; the events it heard last:\n%s" % (
                     self.since(mark), "\n".join(self.events[-12:])))
        return self.since(mark)

    def noted(self, pattern, since):
        """Waits until Orca has taken an event matching pattern from its queue (since: a length
        of self.events taken before)."""
        wait_for(lambda: any(re.search(pattern, e) for e in self.events[since:]),
                 "Orca to take the event %r" % pattern, 2 * TIMEOUT,
                 detail=lambda: "\n".join(self.events[since:][-12:]))

    def silent(self, want, mark, settle=3):
        """Nothing matching want was spoken since mark, some seconds on."""
        time.sleep(settle)
        said = [s for s in self.since(mark) if re.fullmatch(want, s)]
        check(not said, "Orca said %r" % (said,))

    def close(self):
        self.app.kill()
        # The speech server Orca started for the session outlives its clients: ended with it.
        pids = os.path.join(self.runtime, "speech-dispatcher", "pid")
        for name in os.listdir(pids) if os.path.isdir(pids) else []:
            try:
                with open(os.path.join(pids, name)) as f:
                    os.kill(int(f.read().split()[0]), signal.SIGTERM)
            except (OSError, ValueError, IndexError):
                pass
        os.close(self._slave)
        os.close(self._master)
        self._reader.join(timeout=TIMEOUT)
        self._log.close()
