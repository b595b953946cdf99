"""The Wayland side of the end-to-end tests: a headless compositor from Debian (sway, weston or
cage, software rendering), run as an ordinary user as a desktop runs it (sway refuses root), in
a runtime folder of its own; the screen read back with grim or weston's screenshooter; the
pointer and keyboard driven through the compositor by wlinput's virtual devices (sway), or, for
a weston asked for a pointer, through the X server it then shows its output on (its X11
backend on an Xvfb of its own, the pointer moved there by xdotool); windows found in sway's
tree. Standard library only."""
import json
import os
import pwd
import shutil
import struct
import subprocess
import tempfile
import time
import zlib

from xtest import TIMEOUT, as_user, check, fail, skip, wait_for  # noqa: F401
import xtest
import wlinput

# The account the compositor runs as when the harness is root.
COMPOSITOR_USER = "nobody"


class Compositor:
    """kind: "sway", "weston" or "cage"; an output of size at scale (sway: any, 1.5 too;
    weston: whole numbers); kiosk: cage's program and its arguments; pointer (weston): a seat
    with a pointer, which its headless backend lacks; sway_config: lines added to sway's.
    env() gives a client's environment, screen() the output's pixels. weston shows a plain
    background (BACKGROUND) and no panel."""

    BACKGROUND = (0x30, 0x50, 0x70)

    def __init__(self, kind="sway", size=(1280, 800), scale=1, kiosk=None, kiosk_env=None,
                 xwayland=False, pointer=False, sway_config=""):
        # sway: input through wlinput's devices; weston with a pointer: through its X11 backend's
        # X server; cage and weston without: none (their headless backends have no seat to add
        # devices to).
        self.kind, self.size, self.scale = kind, size, scale
        self.kiosk, self.kiosk_env = kiosk, kiosk_env
        # sway's Xwayland (xwayland_display) takes an X display number from the start: only
        # where a test runs X programs on it.
        self.xwayland = xwayland
        self.pointer = pointer and kind == "weston"
        self.sway_config = sway_config  # more lines of sway's configuration
        self.proc = self.input = self.xvfb = None

    def _user(self):
        if os.geteuid() != 0:
            return []
        e = pwd.getpwnam(COMPOSITOR_USER)
        self.uid, self.gid = e.pw_uid, e.pw_gid
        return [shutil.which("setpriv") or "/usr/bin/setpriv", "--reuid=%d" % e.pw_uid,
                "--regid=%d" % e.pw_gid, "--clear-groups", "--"]

    def __enter__(self):
        if not shutil.which(self.kind):
            skip(self.kind + " is not installed (scripts/deps installs it)")
        self.runtime = tempfile.mkdtemp(prefix="tzv-wl-")
        self.prefix = self._user()
        if self.prefix:
            os.chown(self.runtime, self.uid, self.gid)
        self.socket = "wayland-tzv"
        env = {"PATH": "/usr/bin:/bin", "HOME": self.runtime, "XDG_RUNTIME_DIR": self.runtime,
               "WLR_BACKENDS": "headless", "WLR_RENDERER": "pixman",
               "WLR_LIBINPUT_NO_DEVICES": "1", "LANG": "C.UTF-8"}
        w, h = self.size
        if self.kind == "sway":
            config = os.path.join(self.runtime, "config")
            with open(config, "w") as f:
                f.write("output HEADLESS-1 mode %dx%d scale %s\n"
                        "xwayland %s\n%s" % (w, h, self.scale,
                                              "enable" if self.xwayland else "disable",
                                              self.sway_config))
            # The socket's name is sway's own: the first free wayland-N.
            cmd = ["sway", "-c", config]
        elif self.kind == "weston":
            # A plain background and no panel (whose clock would change the screen): what is
            # not the background is a window, or the pointer.
            config = os.path.join(self.runtime, "weston.ini")
            with open(config, "w") as f:
                f.write("[shell]\nbackground-color=0xff%02x%02x%02x\npanel-position=none\n"
                        % self.BACKGROUND)
            backend = "headless-backend.so"
            if self.pointer:
                # Its X11 backend's output is a window at the corner of an X screen of its own,
                # whose pointer is the compositor's seat.
                backend = "x11-backend.so"
                env["DISPLAY"] = self._start_xvfb(w * self.scale + XPointer.ASIDE,
                                                  h * self.scale + XPointer.ASIDE)
            cmd = ["weston", "--backend=" + backend, "--use-pixman", "--debug",
                   "--config=" + config, "--socket=" + self.socket, "--width=%d" % w,
                   "--height=%d" % h, "--scale=%d" % self.scale, "--idle-time=0"]
        else:
            env.update(self.kiosk_env or {})
            cmd = ["cage", "--"] + list(self.kiosk)
        self.log = open(os.path.join(self.runtime, "log"), "w")
        xtest.App.started.append(self)  # ended with the test
        # cage ends at once when every X display number (0 to 32) is taken, as on a machine
        # running many X servers: started again, a few times, as those servers come and go.
        starts = [0]

        def start():
            starts[0] += 1
            self.proc = subprocess.Popen(self.prefix + cmd, env=env, stdout=self.log,
                                         stderr=subprocess.STDOUT, cwd=self.runtime)
        start()

        def socket_up():
            for n in os.listdir(self.runtime):
                if n.startswith("wayland-") and not n.endswith(".lock"):
                    return n
            if self.proc.poll() is not None and starts[0] < 5 and "Cannot create XWayland" in \
                    open(self.log.name).read():
                time.sleep(1)
                start()
        try:
            # A compositor's start is slow on a loaded machine (cage starts Xwayland first).
            self.socket = wait_for(socket_up, self.kind + "'s socket", 2 * TIMEOUT,
                                   detail=lambda: open(self.log.name).read()[-2000:])
            # weston's headless backend has no seat to add devices to.
            if self.kind == "sway":
                self.input = wlinput.Input(os.path.join(self.runtime, self.socket),
                                           *self.logical_size()).__enter__()
            elif self.pointer:
                self.input = XPointer(env["DISPLAY"], self.size, self.scale)
            if self.kind == "weston":
                # Its shell's background is up: the screen shows what its clients draw.
                wait_for(lambda: self.screen().row(h // 2, w // 2, 1) == bytes(self.BACKGROUND),
                         "weston's background", 2 * TIMEOUT)
        except SystemExit:
            self.__exit__()
            raise
        return self

    def _start_xvfb(self, w, h):
        """An X server of its own for weston's X11 backend, open to the compositor's user: its
        display's name."""
        r, wfd = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(wfd), "-screen", "0",
                                      "%dx%dx24" % (w, h), "-nolisten", "tcp", "-ac"],
                                     pass_fds=(wfd,), stderr=subprocess.DEVNULL)
        os.close(wfd)
        with os.fdopen(r) as f:
            num = f.readline().strip()
        check(num, "Xvfb gave no display")
        return ":" + num

    def logical_size(self):
        return int(self.size[0] / self.scale), int(self.size[1] / self.scale)

    def kill(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()

    def __exit__(self, *exc):
        if self.input:
            self.input.__exit__()
            self.input = None
        self.kill()
        if self.xvfb:
            self.xvfb.terminate()
            self.xvfb.wait()
            self.xvfb = None
        shutil.rmtree(self.runtime, ignore_errors=True)

    def env(self, base=None, **more):
        """A client's environment: base (the suite's) on this compositor, no X display."""
        e = dict(base if base is not None else os.environ)
        e.pop("DISPLAY", None)
        e.update(XDG_RUNTIME_DIR=self.runtime, WAYLAND_DISPLAY=self.socket)
        e.update(more)
        return e

    def _as_compositor_user(self, cmd, **kw):
        env = {"PATH": "/usr/bin:/bin", "XDG_RUNTIME_DIR": self.runtime,
               "WAYLAND_DISPLAY": self.socket}
        env.update(kw.pop("env", {}))
        return subprocess.run(self.prefix + cmd, env=env, capture_output=True, **kw)

    def swaymsg(self, *args):
        sock = [n for n in os.listdir(self.runtime) if n.startswith("sway-ipc")]
        check(sock, "sway has no IPC socket")
        r = self._as_compositor_user(["swaymsg", "-r"] + list(args),
                                     env={"SWAYSOCK": os.path.join(self.runtime, sock[0])})
        return json.loads(r.stdout or b"null")

    def set_scale(self, scale):
        """sway's output at another scale while windows show, as when a window is moved to an
        output of another scale."""
        self.swaymsg("output", "HEADLESS-1", "scale", str(scale))
        self.scale = scale

    def xwayland_display(self):
        """sway's Xwayland display (started when its first client comes)."""
        out = os.path.join(self.runtime, "display")
        self.swaymsg("exec", "echo $DISPLAY > " + out)
        return wait_for(lambda: os.path.exists(out) and open(out).read().strip(),
                        "sway's Xwayland display")

    def screen(self):
        """The output as a Picture, in the output's own pixels."""
        if self.kind == "weston":
            return self._weston_screen()
        r = self._as_compositor_user(["grim", "-t", "ppm", "-"])
        check(r.returncode == 0, "grim failed: %s" % r.stderr.decode(errors="replace"))
        return read_ppm(r.stdout)

    def _weston_screen(self):
        shots = os.path.join(self.runtime, "shots")
        os.makedirs(shots, exist_ok=True)
        if self.prefix:
            os.chown(shots, self.uid, self.gid)
        for old in os.listdir(shots):
            os.remove(os.path.join(shots, old))
        r = subprocess.run(self.prefix + ["weston-screenshooter"], cwd=shots,
                           env={"PATH": "/usr/bin:/bin", "XDG_RUNTIME_DIR": self.runtime,
                                "WAYLAND_DISPLAY": self.socket}, capture_output=True)
        names = os.listdir(shots)
        check(r.returncode == 0 and names, "weston-screenshooter failed: %s" % r.stderr)
        with open(os.path.join(shots, names[0]), "rb") as f:
            return read_png(f.read())

    def views(self):
        """sway's windows: [{app_id, name, pid, x, y, w, h, focused, shell, border, deco_h}],
        the content's place and size in the output's pixels, and the frame sway draws: its
        border style ("normal": with its title bar, "csd": the client's own) and its title
        bar's height."""
        out = []

        def walk(node):
            if node.get("pid") and node.get("visible", True):
                r, wr = node["rect"], node["window_rect"]
                k = self.scale
                # An X client's (Xwayland) is its WM_CLASS class.
                app_id = node.get("app_id") or (node.get("window_properties") or {}).get("class")
                out.append({"app_id": app_id, "name": node.get("name"),
                            "pid": node["pid"], "focused": node.get("focused"),
                            "shell": node.get("shell"), "border": node.get("border"),
                            "deco_h": round((node.get("deco_rect") or {}).get("height", 0) * k),
                            "x": round((r["x"] + wr["x"]) * k), "y": round((r["y"] + wr["y"]) * k),
                            "w": round(wr["width"] * k), "h": round(wr["height"] * k)})
            for c in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(c)
        walk(self.swaymsg("-t", "get_tree"))
        return out

    def view(self, app_id=None, name=None, present=True, timeout=TIMEOUT):
        """The window of app_id (and title name) once it shows where sway has placed it (its
        place the same in two reads a moment apart: a new window is centred after its first
        frame), or True once none does."""
        last = [None]

        def find():
            v = [w for w in self.views() if (app_id is None or w["app_id"] == app_id)
                 and (name is None or w["name"] == name)]
            if not present:
                return not v
            now = v[0] if v else None
            if now and now == last[0]:
                return now
            last[0] = now
            time.sleep(0.2)
        return wait_for(find, "%s %s" % (app_id or name, "to show" if present else "to go"),
                        timeout)

    def grab(self, v):
        """The content of view v as rows of (r, g, b)."""
        return self.screen().rows(v["x"], v["y"], v["w"], v["h"])

    def click(self, v, x, y):
        """A click at (x, y) of view v's content, in its form's pixels."""
        k = self.scale
        self.input.click(int((v["x"] / k) + x + 0.5), int((v["y"] / k) + y + 0.5))

    def key(self, name):
        self.input.key(name)

    def windows_box(self, screen=None):
        """weston: the smallest rectangle (x, y, w, h) holding every pixel of the screen that is
        not the background, or None: the windows shown, and the pointer unless it is parked
        (XPointer.park: the corner it is parked in is left out)."""
        screen = screen or self.screen()
        bg = bytes(self.BACKGROUND)
        corner = XPointer.CORNER if self.pointer else 0
        left, top, right, bottom = screen.width, None, 0, 0
        for y in range(screen.height):
            width = screen.width - corner if y >= screen.height - corner else screen.width
            line = screen.row(y, 0, width)
            if line == bg * width:
                continue
            top = y if top is None else top
            bottom = y + 1
            first = next(x for x in range(width) if line[3 * x:3 * x + 3] != bg)
            last = next(x for x in range(width - 1, -1, -1) if line[3 * x:3 * x + 3] != bg)
            left, right = min(left, first), max(right, last + 1)
        return None if top is None else (left, top, right - left, bottom - top)


class XPointer(wlinput.Clicks):
    """weston's pointer on its X11 backend: the X server's, moved by xdotool over the output's
    window (at the screen's corner, no window manager), in the output's logical pixels. weston
    takes the X pointer's place as it enters the window and follows its moves from there, so the
    X screen is ASIDE pixels wider and taller than the output and the pointer starts beside it.
    weston draws the pointer where it last was on the output, even once it has left: park()
    puts it on the output's last pixel, where its arrow lies off the screen but for its tip and
    where weston places no window (the CORNER x CORNER pixels there are the pointer's)."""

    ASIDE, CORNER = 64, 48

    def __init__(self, display, size, scale=1):
        self.display, self.size, self.scale = display, size, scale
        wait_for(lambda: self._xdotool("search", "--onlyvisible", "--class", "weston",
                                       must=False).split(), "weston's output window")
        # The X server starts its pointer in the middle of its screen, over the output, whose
        # moves weston may have taken: from beside the output, where it enters at its place.
        self._xdotool("mousemove", "--sync", size[0] * scale + self.ASIDE // 2,
                      size[1] * scale + self.ASIDE // 2)
        time.sleep(0.1)
        self.park()

    def __exit__(self, *exc):
        pass

    def _xdotool(self, *args, must=True):
        r = subprocess.run(["xdotool"] + [str(a) for a in args], capture_output=True, text=True,
                           env=dict(os.environ, DISPLAY=self.display))
        check(r.returncode == 0 or not must,
              "xdotool %s: %s" % (" ".join(map(str, args)), r.stderr))
        return r.stdout

    def move(self, x, y):
        self._xdotool("mousemove", "--sync", int(x * self.scale), int(y * self.scale))
        time.sleep(0.05)

    def park(self):
        self.move(self.size[0] - 1, self.size[1] - 1)

    def button(self, down, button=1):
        self._xdotool("mousedown" if down else "mouseup", button)
        time.sleep(0.05)


class Picture:
    """A screen read back: width x height pixels of 3 bytes (r, g, b), row after row. Kept as
    bytes: only the rectangles a test looks at become rows of (r, g, b)."""

    def __init__(self, width, height, data):
        self.width, self.height, self.data = width, height, bytes(data)

    def row(self, y, x=0, w=None):
        """Row y from x, w pixels (to the end when None), as bytes."""
        w = self.width - x if w is None else w
        at = 3 * (y * self.width + x)
        return self.data[at:at + 3 * w]

    def rows(self, x, y, w, h):
        """The rectangle as rows of (r, g, b), cut to the picture."""
        x0, y0 = max(x, 0), max(y, 0)
        x1, y1 = min(x + w, self.width), min(y + h, self.height)
        out = []
        for j in range(y0, y1):
            b = self.row(j, x0, x1 - x0)
            out.append([tuple(b[i:i + 3]) for i in range(0, len(b), 3)])
        return out


def rows_bytes(rows):
    return [bytes(v for p in row for v in p) for row in rows]


def read_ppm(data):
    """A binary PPM (P6, 8 bits)."""
    parts, at = [], 0
    while len(parts) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at)
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        parts.append(data[at:end])
        at = end
    at += 1
    check(parts[0] == b"P6" and parts[3] == b"255", "not an 8-bit P6 picture")
    w, h = int(parts[1]), int(parts[2])
    return Picture(w, h, data[at:at + 3 * w * h])


def _add_bytes(a, b):
    """a + b byte by byte, modulo 256, for bytes of one length: on whole integers, each byte's
    low seven bits added apart from its top bit (which cannot carry into the next byte)."""
    n = len(a)
    x, y = int.from_bytes(a, "little"), int.from_bytes(b, "little")
    high, low = int.from_bytes(b"\x80" * n, "little"), int.from_bytes(b"\x7f" * n, "little")
    return bytearray((((x & low) + (y & low)) ^ ((x ^ y) & high)).to_bytes(n, "little"))


def read_png(data):
    """An 8-bit RGB or RGBA PNG, not interlaced. Its rows filtered by Up and Sub, what weston's
    screenshots hold mostly, are undone a whole row at a time (a screen of a million pixels
    takes a fraction of a second)."""
    check(data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG")
    at, idat = 8, b""
    while at < len(data):
        n, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + n]
        if kind == b"IHDR":
            w, h, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            check(depth == 8 and colour in (2, 6) and not interlace, "PNG of another kind")
        elif kind == b"IDAT":
            idat += body
        at += 12 + n
    bpp = 3 if colour == 2 else 4
    raw, stride = zlib.decompress(idat), w * bpp
    out, prev = bytearray(), bytearray(stride)
    for y in range(h):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        if f == 2:
            line = _add_bytes(line, prev)
        elif f == 1:
            # Each byte plus the one bpp before it, once undone: a running sum, made in steps
            # that each add the row shifted by twice as much.
            shift = bpp
            while shift < stride:
                line = _add_bytes(line, bytes(shift) + line[:-shift])
                shift *= 2
        elif f:
            for i in range(stride):
                a = line[i - bpp] if i >= bpp else 0
                b, c = prev[i], prev[i - bpp] if i >= bpp else 0
                if f == 1:
                    line[i] = (line[i] + a) & 255
                elif f == 3:
                    line[i] = (line[i] + (a + b) // 2) & 255
                else:
                    p = a + b - c
                    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                    line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        if bpp == 4:
            rgb = bytearray(w * 3)
            for c in range(3):
                rgb[c::3] = line[c::4]
            out += rgb
        else:
            out += line
        prev = line
    return Picture(w, h, out)


def find_picture(screen, want):
    """Where want (rows of (r, g, b)) lies in screen (a Picture), found by its first row; None
    when nowhere."""
    lines = rows_bytes(want)
    for y in range(screen.height - len(lines) + 1):
        row = screen.row(y)
        x = row.find(lines[0])
        while x >= 0:
            if x % 3 == 0 and all(screen.row(y + j, x // 3, len(want[0])) == lines[j]
                                  for j in range(len(lines))):
                return x // 3, y
            x = row.find(lines[0], x + 1)
    return None
