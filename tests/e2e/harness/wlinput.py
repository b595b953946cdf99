"""Input through the compositor for the Wayland tests: a client of its own on the Wayland socket
that offers a virtual pointer (zwlr_virtual_pointer_v1) and a virtual keyboard
(zwp_virtual_keyboard_v1) for as long as it is connected, so that the program under test sees
a seat with a pointer and a keyboard, as on a desktop. It speaks the wire protocol itself
(standard library only); the keymap is the one libxkbcommon makes of the default rules.

    with Input(socket_path) as inp:
        inp.move(x, y); inp.click(); inp.key("Tab")
"""
import ctypes
import ctypes.util
import os
import socket
import struct
import tempfile
import time

BTN_LEFT = 0x110
# evdev codes of the keys the tests press.
KEYS = {"Tab": 15, "Return": 28, "space": 57, "Escape": 1, "Left": 105, "Right": 106, "Up": 103,
        "Down": 108, "Shift_L": 42, "Alt_L": 56, "a": 30, "q": 16}


def _keymap_text():
    """The default keymap (the rules' own default, "us"), as text, from libxkbcommon."""
    lib = ctypes.CDLL(ctypes.util.find_library("xkbcommon") or "libxkbcommon.so.0")
    lib.xkb_context_new.restype = ctypes.c_void_p
    lib.xkb_keymap_new_from_names.restype = ctypes.c_void_p
    lib.xkb_keymap_new_from_names.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int]
    lib.xkb_keymap_get_as_string.restype = ctypes.c_void_p
    lib.xkb_keymap_get_as_string.argtypes = [ctypes.c_void_p, ctypes.c_int]
    ctx = lib.xkb_context_new(0)
    km = lib.xkb_keymap_new_from_names(ctx, None, 0)
    if not km:
        raise RuntimeError("libxkbcommon made no keymap")
    p = lib.xkb_keymap_get_as_string(km, 1)
    text = ctypes.string_at(p)
    ctypes.CDLL(None).free(ctypes.c_void_p(p))
    return text + b"\0"


class Clicks:
    """A click as a person makes it, for any pointer that can move and press."""

    def click(self, x=None, y=None, pause=0.05):
        if x is not None:
            self.move(x, y)
        self.button(True)
        time.sleep(pause)
        self.button(False)


class Input(Clicks):
    def __init__(self, socket_path, width, height):
        """socket_path: the compositor's socket; width x height: the output the absolute pointer
        positions are on."""
        self.path, self.width, self.height = socket_path, width, height

    # The wire: a message is the object, the size and opcode, then its arguments in 32-bit words.
    def _send(self, obj, opcode, fmt="", *args, fds=()):
        body = b""
        for f, a in zip(fmt, args):
            if f == "s":
                s = a.encode() + b"\0"
                body += struct.pack("=I", len(s)) + s + b"\0" * (-len(s) % 4)
            elif f == "i":
                body += struct.pack("=i", a)
            else:
                body += struct.pack("=I", a)
        msg = struct.pack("=II", obj, (8 + len(body)) << 16 | opcode) + body
        anc = [(socket.SOL_SOCKET, socket.SCM_RIGHTS, struct.pack("=%di" % len(fds), *fds))] \
            if fds else []
        self.sock.sendmsg([msg], anc)

    def _read_events(self, until_callback):
        """Reads events until the callback object until_callback is done; returns the globals."""
        buf = b""
        while True:
            data, _, _, _ = self.sock.recvmsg(65536, socket.CMSG_SPACE(16 * 4))
            if not data:
                raise RuntimeError("the compositor closed the input client's connection")
            buf += data
            while len(buf) >= 8:
                obj, word = struct.unpack_from("=II", buf)
                size, opcode = word >> 16, word & 0xFFFF
                if len(buf) < size:
                    break
                body, buf = buf[8:size], buf[size:]
                if obj == 2 and opcode == 0:  # wl_registry.global
                    name, n = struct.unpack_from("=II", body)
                    iface = body[8:8 + n - 1].decode()
                    (version,) = struct.unpack_from("=I", body, 8 + n + (-n % 4))
                    self.globals[iface] = (name, version)
                elif obj == 1 and opcode == 0:  # wl_display.error
                    raise RuntimeError("protocol error from the compositor: %r" % body)
                elif obj == until_callback and opcode == 0:
                    return

    def _roundtrip(self):
        cb = self._new()
        self._send(1, 0, "u", cb)  # wl_display.sync
        self._read_events(cb)

    def _new(self):
        self.next_id += 1
        return self.next_id

    def _bind(self, iface, version):
        name, offered = self.globals[iface]
        obj = self._new()
        self._send(2, 0, "usuu", name, iface, min(version, offered), obj)
        return obj

    def __enter__(self):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(self.path)
        self.next_id, self.globals = 1, {}
        self._send(1, 1, "u", self._new())  # wl_display.get_registry: object 2
        self._roundtrip()
        for need in ("wl_seat", "zwlr_virtual_pointer_manager_v1",
                     "zwp_virtual_keyboard_manager_v1"):
            if need not in self.globals:
                raise RuntimeError("the compositor offers no " + need)
        seat = self._bind("wl_seat", 1)
        pointers = self._bind("zwlr_virtual_pointer_manager_v1", 1)
        keyboards = self._bind("zwp_virtual_keyboard_manager_v1", 1)
        self.pointer = self._new()
        self._send(pointers, 0, "uu", seat, self.pointer)
        self.keyboard = self._new()
        self._send(keyboards, 0, "uu", seat, self.keyboard)
        text = _keymap_text()
        with tempfile.TemporaryFile() as f:
            f.write(text)
            f.flush()
            self._send(self.keyboard, 0, "uu", 1, len(text), fds=(f.fileno(),))
            self._roundtrip()
        self.start = time.monotonic()
        return self

    def __exit__(self, *exc):
        self.sock.close()

    def _time(self):
        return int((time.monotonic() - self.start) * 1000) & 0xFFFFFFFF

    def move(self, x, y):
        """The pointer to (x, y) of the output."""
        self._send(self.pointer, 1, "uuuuu", self._time(), x, y, self.width, self.height)
        self._send(self.pointer, 4)  # frame
        self._roundtrip()

    def button(self, down, button=BTN_LEFT):
        self._send(self.pointer, 2, "uuu", self._time(), button, 1 if down else 0)
        self._send(self.pointer, 4)
        self._roundtrip()

    def key_event(self, name, down):
        self._send(self.keyboard, 1, "uuu", self._time(), KEYS[name], 1 if down else 0)
        self._roundtrip()

    def modifiers(self, depressed):
        """The modifiers held, as the keymap's mask (1: Shift, 4: Control, 8: Alt): the
        compositor takes a virtual keyboard's from it, not from its keys."""
        self._send(self.keyboard, 2, "uuuu", depressed, 0, 0, 0)
        self._roundtrip()

    def key(self, name, pause=0.03):
        self.key_event(name, True)
        time.sleep(pause)
        self.key_event(name, False)
