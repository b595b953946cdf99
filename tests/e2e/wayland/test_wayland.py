#!/usr/bin/env python3
"""The menus on Wayland through the native driver, under Debian's headless compositors run as an
ordinary user: every form pixel for pixel what the X11 driver shows, at scale 1 and 2; the
keyboard walk, slow and faster than the frames, and a key that starts a program; a click that
starts one, the menu hidden until it ends and back after; the message when a program cannot
start; enfant as cage's kiosk; weston, which draws no frames, and the title bar the forms draw
there instead (its caption, its close box that ends the menu or closes the message, dragging
it), none where sway draws its own or ours where it leaves the frame to the program; TZV_DRIVER
forcing either driver; and the X11 driver, with one line on stderr, when the compositor cannot
be reached. Each start maps only its own window system's libraries.

usage: test_wayland.py CASE toolmenu=EXE enfant=EXE mkicons=EXE"""
import os
import re
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from xtest import *  # noqa: E402,F401,F403
from wltest import Compositor, find_picture, rows_bytes  # noqa: E402

CASE, PATHS = args()
APP_ID = {"toolmenu": "tzv11-toolmenu", "enfant": "tzv11-enfant", "mkicons": "tzv11-mkicons"}
# What each program shows: its suite's files, so that every button of the form is there.
FILES = {"toolmenu": ["tzv11.exe", "packbase.exe", "copyset.exe", "mkicons.exe", "wipeout.exe",
                      "intake.exe", "printout.exe", "patrons.exe", "dupfind.exe", "blanktab.exe",
                      "backup.exe", "sheets.exe"],
         "enfant": ["lending.exe", "findbook.exe", "finddoc.exe"], "mkicons": []}
# toolmenu's buttons: left, top (110 x 30 each).
TOOLMENU = {"Gestion": (4, 4), "Compacte": (4, 40), "creer": (4, 112), "lecteur": (4, 255),
            "tableur": (4, 399), "Quitter": (388, 400)}
NOBUS = {}


def suite_env(suite, program, **more):
    e = suite.env(DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(suite.root, "nobus"),
                  **more)
    for name in ("TZV_SCALE", "GDK_SCALE", "TZV_DRIVER"):
        if name not in more:
            e.pop(name, None)
    return e


def prepare(suite, program, files=None):
    suite.touch(*(FILES[program] if files is None else files))
    suite.ini(VersionEtNom="Wayland", Repertoire=suite.dir + "/")


def x11_reference(program, scale):
    """What the X11 driver shows of program's client area at scale, under Xvfb."""
    with Xvfb(screen="2048x1536x24"):
        with Suite() as suite:
            prepare(suite, program)
            app = App([PATHS[program]], env=suite_env(suite, program, TZV_SCALE=str(scale)))
            picture = settled(app_window(app))
            app.kill()
            return picture


def native(comp, suite, program, **env):
    app = App([PATHS[program]], env=comp.env(suite_env(suite, program, **env)))
    return app, comp.view(APP_ID[program])


def native_settled(comp, v):
    last = None
    for _ in range(40):
        now = comp.grab(v)
        if now == last:
            return now
        last = now
        time.sleep(0.15)
    fail("the native window does not settle")


def first_fault(got, want):
    if (len(got), len(got[0]) if got else 0) != (len(want), len(want[0])):
        return "a window of %dx%d, not %dx%d" % (len(got[0]) if got else 0, len(got),
                                                  len(want[0]), len(want))
    for y, (a, b) in enumerate(zip(got, want)):
        if a != b:
            x = next(i for i, (p, q) in enumerate(zip(a, b)) if p != q)
            n = sum(p != q for r, s in zip(got, want) for p, q in zip(r, s))
            return "%d pixels differ, the first at %d,%d: %r, not %r" % (n, x, y, a[x], b[x])
    return None


def identical(program):
    """program's window under sway at scale 1 and 2: the X11 driver's pixels, every one."""
    for scale in (1, 2):
        want = x11_reference(program, scale)
        with Compositor("sway", size=(1600 * scale, 1000 * scale), scale=scale) as comp:
            with Suite() as suite:
                prepare(suite, program)
                app, v = native(comp, suite, program)
                got = native_settled(comp, v)
                fault = first_fault(got, want)
                check(not fault, "%s at scale %d: %s" % (program, scale, fault))
                app.kill()


def sampled(want, dw, dh):
    """want (rows) at dw x dh device pixels, each the pixel under its centre: how a form shows at
    a fractional scale, sharp."""
    h, w = len(want), len(want[0])
    columns = [(2 * x + 1) * w // (2 * dw) for x in range(dw)]
    return [[want[(2 * y + 1) * h // (2 * dh)][c] for c in columns] for y in range(dh)]


def placed(comp, v, want, slack=2):
    """The content of view v as it lies on the screen: sway's tree gives fractional places
    rounded, so the rectangle of want's size within slack pixels that shows it."""
    screen, lines, w = comp.screen(), rows_bytes(want), len(want[0])
    best = None
    for dy in range(-slack, slack + 1):
        for dx in range(-slack, slack + 1):
            x, y = v["x"] + dx, v["y"] + dy
            same = sum(screen.row(y + j, x, w) == line for j, line in enumerate(lines)
                       if 0 <= y + j < screen.height and x >= 0)
            if best is None or same > best[0]:
                best = (same, x, y)
    return screen.rows(best[1], best[2], w, len(want))


def case_sharp_150():
    """toolmenu on an output at 150 % (sway 1.7 has no fractional-scale protocol: the scale is
    the output's size over its size in surface pixels, xdg-output): a buffer of 1.5 times the
    form drawn 1:1, each device pixel the form's pixel under its centre, no blend; the window
    keeps its size in surface pixels."""
    want = x11_reference("toolmenu", 1)
    with Compositor("sway", size=(1920, 1200), scale=1.5) as comp, Suite() as suite:
        prepare(suite, "toolmenu")
        app, v = native(comp, suite, "toolmenu")
        dw, dh = round(len(want[0]) * 1.5), round(len(want) * 1.5)
        check((v["w"], v["h"]) == (dw, dh), "a window of %dx%d at 150 %%" % (v["w"], v["h"]))
        expected = sampled(want, dw, dh)
        wait_for(lambda: not first_fault(placed(comp, v, expected), expected),
                 "the sharp picture at 150 %", 5,
                 detail=lambda: first_fault(placed(comp, v, expected), expected))
        app.kill()


def window_buffer(log):
    """From libwayland's log of a program's requests (WAYLAND_DEBUG=client): the buffer scale
    its window's surface (the first it made) was given last, and the size of the buffer last
    attached to it."""
    surface = re.search(r"-> wl_compositor@\d+\.create_surface\(new id wl_surface@(\d+)\)",
                        log).group(1)
    scale = re.findall(r"-> wl_surface@%s\.set_buffer_scale\((\d+)\)" % surface, log)[-1]
    attach = list(re.finditer(r"-> wl_surface@%s\.attach\(wl_buffer@(\d+)," % surface, log))[-1]
    made = re.findall(r"create_buffer\(new id wl_buffer@%s, \d+, (\d+), (\d+)," %
                      attach.group(1), log[:attach.start()])[-1]
    return int(scale), (int(made[0]), int(made[1]))


def case_scale_change():
    """The output's scale changed under toolmenu's window, from 1 to 2 and back: the form drawn
    again at each scale into a buffer of that scale (libwayland's log of the program's requests
    says so: sway's renderer enlarges a buffer of scale 1 to the same pixels), the X11 driver's
    pixels at that scale, every one."""
    want = {k: x11_reference("toolmenu", k) for k in (1, 2)}
    # At the output's top-left corner, which stays on it at either scale (a window centred at
    # scale 1 lies past the output's edge at scale 2, sway keeping its place in surface pixels).
    corner = 'for_window [app_id="%s"] move position 0 0\n' % APP_ID["toolmenu"]
    with Compositor("sway", size=(2048, 1536), sway_config=corner) as comp, Suite() as suite:
        prepare(suite, "toolmenu")
        app, _ = native(comp, suite, "toolmenu", WAYLAND_DEBUG="client")
        w, h = comp.logical_size()
        comp.input.move(w - 1, h - 1)  # the pointer sway draws, away from the window
        for k in (1, 2, 1):
            if k != comp.scale:
                comp.set_scale(k)

            def fault():
                return first_fault(native_settled(comp, comp.view(APP_ID["toolmenu"])), want[k])
            wait_for(lambda: not fault(), "toolmenu drawn at scale %d" % k, 2 * TIMEOUT,
                     detail=fault)
            scale, size = window_buffer("\n".join(app.err))
            check((scale, size) == (k, (504 * k, 434 * k)),
                  "at scale %d: buffer scale %d, a buffer of %dx%d" % ((k, scale) + size))
        check(not [l for l in app.err if not re.match(r"\[\s*\d+\.\d+\]", l)],
              "stderr: %r" % app.err)
        app.kill()


def marked(comp, v, first, k=1):
    """The toolmenu button (of TOOLMENU) holding every pixel that differs from first, or None; at
    scale k."""
    got = native_settled(comp, v)
    d = [(x, y) for y, (a, b) in enumerate(zip(got, first)) for x, (p, q) in enumerate(zip(a, b))
         if p != q]
    if not d:
        return None
    for name, (left, top) in TOOLMENU.items():
        if all(left * k <= x < (left + 110) * k and top * k <= y < (top + 30) * k for x, y in d):
            return name
    fail("%d pixels changed, not within one button: %r" % (len(d), d[:3]))


def case_keyboard():
    """Tab walks the buttons that show, Shift+Tab goes back; Return starts the focused program:
    the menu goes until it ends and comes back with the keyboard and its mark."""
    files = ["tzv11.exe", "packbase.exe", "patrons.exe", "sheets.exe", "mkicons.exe"]
    with Compositor("sway") as comp, Suite() as suite:
        prepare(suite, "toolmenu", files)
        packbase = suite.standin("packbase.exe")
        app, v = native(comp, suite, "toolmenu")
        first = native_settled(comp, v)
        for k in ("Escape", "a"):
            comp.key(k)
        check(marked(comp, v, first) is None, "a key that does nothing changed the menu")
        # Gestion has the focus from the start: Up, with nothing above it, shows its mark.
        for k, want in zip(["Up"] + ["Tab"] * 6, ("Gestion", "Compacte", "creer", "lecteur",
                                                    "tableur", "Quitter", "Gestion")):
            comp.key(k)
            got = marked(comp, v, first)
            check(got == want, "after %s the mark is on %s, not %s" % (k, got, want))
        comp.input.key_event("Shift_L", True)
        comp.input.modifiers(1)
        comp.key("Tab")
        comp.input.key_event("Shift_L", False)
        comp.input.modifiers(0)
        check(marked(comp, v, first) == "Quitter", "Shift+Tab did not go back to Quitter")
        comp.key("Tab")
        comp.key("Tab")
        check(marked(comp, v, first) == "Compacte", "the mark is not on Compacte")
        comp.key("Return")
        comp.view(APP_ID["toolmenu"], present=False)
        started = wait_for(suite.started, "packbase.exe to start")
        check([p for p, *_ in started] == [packbase], "started %r" % started)
        suite.signal_standin("packbase.exe", "stop")
        v = comp.view(APP_ID["toolmenu"])
        check(marked(comp, v, first) == "Compacte", "the mark did not come back on Compacte")
        wait_for(lambda: comp.view(APP_ID["toolmenu"])["focused"], "the menu to have the focus")
        comp.key("Tab")
        check(marked(comp, v, first) == "creer", "the keys do not reach the menu that came back")
        app.kill()


def case_quick_walk():
    """Tabs pressed faster than the compositor takes frames, so that the menu draws while the
    compositor still holds what it showed: after each burst the window is, pixel for pixel, what
    a slow walk showed with the mark on the same button, all of it; at scale 1 (the form drawing straight
    into the buffers) and 2."""
    files = ["tzv11.exe", "packbase.exe", "patrons.exe", "sheets.exe", "mkicons.exe"]
    order = ["Gestion", "Compacte", "creer", "lecteur", "tableur", "Quitter"]
    for scale in (1, 2):
        with Compositor("sway", size=(1600 * scale, 1000 * scale), scale=scale) as comp, \
                Suite() as suite:
            prepare(suite, "toolmenu", files)
            app, v = native(comp, suite, "toolmenu")
            first = native_settled(comp, v)
            shown = {}
            for i, name in enumerate(order):
                comp.key("Tab" if i else "Up")  # Up shows the mark of Gestion, focused first
                got = marked(comp, v, first, scale)
                check(got == name, "at scale %d the slow walk marks %s, not %s" % (scale, got, name))
                shown[name] = native_settled(comp, v)
            at = len(order) - 1
            for burst in (2, 7, 1, 5, 3, 11):
                for _ in range(burst):
                    comp.input.key("Tab", pause=0)
                at = (at + burst) % len(order)
                # Away and back: sway composes the whole window again from the buffer it has,
                # not only what the frames damaged.
                comp.swaymsg("workspace", "2")
                comp.swaymsg("workspace", "1")
                fault = first_fault(native_settled(comp, v), shown[order[at]])
                check(not fault, "at scale %d after %d quick Tabs, on %s: %s"
                      % (scale, burst, order[at], fault))
            app.kill()


def case_held_across_return():
    """Return starts Compacte's program; Return is pressed again while it runs and held while
    the menu comes back and takes the keyboard: its release starts nothing, the next press
    starts the program again."""
    with Compositor("sway") as comp, Suite() as suite:
        prepare(suite, "toolmenu", ["tzv11.exe"])
        suite.standin("packbase.exe")
        app, v = native(comp, suite, "toolmenu")
        first = native_settled(comp, v)
        # Gestion has the focus from the start: Tab goes on to Compacte.
        comp.key("Tab")
        check(marked(comp, v, first) == "Compacte", "the mark is not on Compacte")
        comp.key("Return")
        wait_for(lambda: len(suite.started()) == 1, "packbase.exe to start")
        comp.input.key_event("Return", True)
        suite.signal_standin("packbase.exe", "stop")
        v = comp.view(APP_ID["toolmenu"])
        wait_for(lambda: comp.view(APP_ID["toolmenu"])["focused"], "the menu to have the focus")
        time.sleep(0.5)
        comp.input.key_event("Return", False)
        time.sleep(1)
        check(len(suite.started()) == 1 and comp.views(),
              "the release of a key held across the return started %r" % suite.started())
        comp.key("Return")
        wait_for(lambda: len(suite.started()) == 2, "packbase.exe to start on a new press")
        app.kill()


def case_click_start():
    """A click on Compacte starts packbase.exe from the suite folder with an activation token of
    the compositor's for its window (XDG_ACTIVATION_TOKEN, and DESKTOP_STARTUP_ID for an X11
    program); the menu goes, and comes back when it ends; the next start gets a token of its
    own; a click on Quitter ends the menu with 0."""
    with Compositor("sway") as comp, Suite() as suite:
        prepare(suite, "toolmenu", ["tzv11.exe"])
        packbase = suite.standin("packbase.exe")
        tokens = os.path.join(suite.out, "tokens")
        # The stand-in says which tokens it was given before it does what stand-ins do.
        with open(packbase) as f:
            body = f.read().replace("#!/bin/sh\n", "", 1)
        write_script(packbase, 'echo "$XDG_ACTIVATION_TOKEN|$DESKTOP_STARTUP_ID" >> \'%s\'\n%s'
                     % (tokens, body))
        app, v = native(comp, suite, "toolmenu")
        first = native_settled(comp, v)
        comp.click(v, 4 + 55, 40 + 15)
        comp.input.move(0, 0)  # sway draws the pointer into its screen
        comp.view(APP_ID["toolmenu"], present=False)
        started = wait_for(suite.started, "packbase.exe to start")
        check(started[0][0] == packbase and started[0][2] == suite.dir, "started %r" % started)
        with open(tokens) as f:
            given = f.read().split()
        check(len(given) == 1 and given[0].count("|") == 1 and
              given[0].split("|")[0] and given[0].split("|")[0] == given[0].split("|")[1],
              "packbase.exe was given the tokens %r" % given)
        suite.signal_standin("packbase.exe", "stop")
        v = comp.view(APP_ID["toolmenu"])
        check(marked(comp, v, first) in (None, "Compacte"),
              "the menu came back otherwise than it went")
        # The next program gets a token of its own (the stand-in ends at once now).
        comp.click(v, 4 + 55, 40 + 15)
        comp.input.move(0, 0)
        wait_for(lambda: len(suite.started()) == 2, "packbase.exe to start again")
        with open(tokens) as f:
            given = f.read().split()
        check(len(given) == 2 and given[1].split("|")[0] not in ("", given[0].split("|")[0]),
              "the second start was given %r" % given)
        v = comp.view(APP_ID["toolmenu"])
        comp.click(v, 388 + 55, 400 + 15)
        check(app.wait_exit() == 0, "exit code %s" % app.proc.returncode)


def case_failure_dialog():
    """packbase.exe cannot be run: the message is a window of its own, with the program's name as
    its title, its lines as written; Return closes it and the menu comes back."""
    with Compositor("sway") as comp, Suite() as suite:
        prepare(suite, "toolmenu", ["tzv11.exe"])
        program = os.path.join(suite.dir, "packbase.exe")
        with open(program, "w") as f:
            f.write("#!/bin/sh\nexit 0\n")
        os.chmod(program, 0o644)
        app, v = native(comp, suite, "toolmenu")
        comp.click(v, 4 + 55, 40 + 15)
        dlg = comp.view(name="toolmenu.exe")
        check(dlg["app_id"] == APP_ID["toolmenu"], "the message's app_id is %r" % dlg["app_id"])
        # Its lines as written (Wayland keeps the screen's size to itself): wider than tall.
        check(dlg["h"] < dlg["w"], "a message of %dx%d" % (dlg["w"], dlg["h"]))
        check(not [w for w in comp.views() if w["name"] == "Wayland"],
              "the menu shows with the message")
        lines = [l for l in app.stderr() if "cannot start" in l]
        check(len(lines) == 1 and "not executable" in lines[0], "stderr: %r" % app.err)
        wait_for(lambda: comp.view(name="toolmenu.exe")["focused"], "the message to have the focus")
        comp.key("Return")
        comp.view(name="toolmenu.exe", present=False)
        comp.view(APP_ID["toolmenu"], name="Wayland")
        app.kill()


def case_cage_enfant():
    """enfant as cage's one program, a kiosk without Xwayland: its form shows, the X11 driver's
    pixels, and its Quitter ends it and the kiosk."""
    want = x11_reference("enfant", 1)
    with Suite() as suite:
        prepare(suite, "enfant")
        env = suite_env(suite, "enfant")
        env.pop("DISPLAY", None)
        keep = {k: env[k] for k in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CONFIG_DIRS",
                                    "HOME", "DBUS_SESSION_BUS_ADDRESS")}
        with Compositor("cage", kiosk=[PATHS["enfant"]], kiosk_env=keep) as comp:
            # Each look reads and searches the whole screen: slow on a loaded machine.
            at = wait_for(lambda: find_picture(comp.screen(), want), "enfant's form in cage",
                          2 * TIMEOUT)
            check(at is not None, "no form")
            check(comp.proc.poll() is None, "cage ended")


def case_weston():
    """toolmenu under weston (no server-side decorations there): its client area the X11
    driver's pixels."""
    want = x11_reference("toolmenu", 1)
    with Compositor("weston") as comp, Suite() as suite:
        prepare(suite, "toolmenu")
        app = App([PATHS["toolmenu"]], env=comp.env(suite_env(suite, "toolmenu")))
        wait_for(lambda: find_picture(comp.screen(), want), "toolmenu's form under weston",
                 2 * TIMEOUT)
        app.kill()


# The title bar the forms draw where the compositor draws no frame (weston): 20 rows of the
# form's pixels above the client area (20 k screen pixels at scale k), in the form's colour (the
# menus': TZV2.INI's default button colour; the message's: the button face) with a line of its
# shadow beneath, the caption in black from 5 pixels in, and the close box, 16 x 16 inset 2 from
# the right end, raised, with its cross.
BAR = 20
MENU_FACE, DIALOG_FACE = (240, 202, 166), (192, 192, 192)
BLACK, WHITE = (0, 0, 0), (255, 255, 255)


def close_box(width, k=1):
    """The close box on a bar of width: left, top, right, bottom."""
    return width - 18 * k, 2 * k, width - 2 * k, 18 * k


def weston_menu(comp, suite, want, title="Wayland"):
    """toolmenu on weston with title as its caption: the program, where its client area (want:
    the X11 driver's pixels) lies on the screen, and the screen it was found on."""
    suite.ini(VersionEtNom=title, Repertoire=suite.dir + "/")
    app = App([PATHS["toolmenu"]], env=comp.env(suite_env(suite, "toolmenu")))
    seen = [None]

    def found():
        seen[0] = comp.screen()
        return find_picture(seen[0], want)
    at = wait_for(found, "toolmenu's form under weston", 2 * TIMEOUT,
                  detail=lambda: "exit %r, stderr %r, windows in %r" % (
                      app.proc.poll(), app.err, comp.windows_box(seen[0])))
    return app, at, seen[0]


def bar_rows(comp, x, y, width, k=1, screen=None):
    """The bar above the client area whose corner is at x, y (screen pixels), once two reads
    agree (the first of them screen, when given: each read of the screen is slow)."""
    last = screen and screen.rows(x, y - BAR * k, width, BAR * k)
    for _ in range(40):
        now = comp.screen().rows(x, y - BAR * k, width, BAR * k)
        if now == last:
            return now
        last = now
        time.sleep(0.15)
    fail("the bar does not settle")


def greyed(face):
    """The caption's colour while the window does not have the keyboard: halfway from black to
    the face."""
    return tuple(c // 2 for c in face)


def caption_ink(bar, face, k=1, pressed=False, text=BLACK):
    """Checks a bar but for its caption: the face, the line beneath, the close box at the right
    end, raised (sunken when pressed) with its cross; gives the caption's ink, its pixels of
    text's colour between the bar's left margin and the close box, as {(x, y)} on the bar."""
    h, w = len(bar), len(bar[0]) if bar else 0
    check(h == BAR * k, "a bar of %d rows, not %d" % (h, BAR * k))
    shadow = tuple(c * 2 // 3 for c in face)
    left, top, right, bottom = close_box(w, k)
    ink = set()
    for y in range(h):
        for x in range(w):
            p = bar[y][x]
            if left <= x < right and top <= y < bottom:
                continue
            if y >= h - k:
                check(p == shadow, "the line beneath the bar is %r at %d, not %r" % (p, x, shadow))
            elif p == text and 5 * k <= x < left - 4 * k:
                ink.add((x, y))
            else:
                check(p == face, "the bar shows %r at %d,%d, not its face %r" % (p, x, y, face))
    corners = (bar[top][left], bar[bottom - 1][right - 1])
    check(corners == ((BLACK, WHITE) if pressed else (WHITE, BLACK)),
          "the close box is not %s: its corners are %r" % ("sunken" if pressed else "raised",
                                                           corners))
    # The cross's middle, a step down and right when sunken.
    shift = k if pressed else 0
    check(bar[top + 8 * k + shift][left + 8 * k + shift] == BLACK, "the close box has no cross")
    check(len(ink) > 20 * k * k, "no caption on the bar (%d pixels of ink)" % len(ink))
    return ink


def case_weston_bar():
    """weston draws no frames: toolmenu draws its own title bar above its client area, which
    stays the X11 driver's pixels. The bar shows the caption and the close box; a caption of
    the same word twice shows the first one's ink twice, the second further on; at scale 2 the
    bar is the same one in blocks of 2 x 2. weston's headless backend has no keyboard: the
    window never has the keys, and its caption is greyed."""
    bars = {}
    for scale in (1, 2):
        want = x11_reference("toolmenu", scale)
        width = len(want[0])
        # Room for the window and little more: each look at the screen reads all of it.
        with Compositor("weston", size=(600 * scale, 520 * scale), scale=scale) as comp, \
                Suite() as suite:
            prepare(suite, "toolmenu")
            for title in ("Wayland", "Wayland Wayland"):
                app, (x, y), screen = weston_menu(comp, suite, want, title)
                bar = bar_rows(comp, x, y, width, scale, screen)
                bars[scale, title] = bar, caption_ink(bar, MENU_FACE, scale,
                                                      text=greyed(MENU_FACE))
                app.kill()
    one, two = bars[1, "Wayland"][1], bars[1, "Wayland Wayland"][1]
    end = max(x for x, _ in one)
    check({p for p in two if p[0] <= end} == one,
          "the caption's first word is not drawn the same in a longer caption")
    rest = {p for p in two if p[0] > end}
    check(rest, "the longer caption shows no second word")
    dx = min(x for x, _ in rest) - min(x for x, _ in one)
    check({(x - dx, y) for x, y in rest} == one,
          "the caption's second word is not the first one's ink %d pixels on" % dx)
    small, large = bars[1, "Wayland"][0], bars[2, "Wayland"][0]
    blocks = [[small[y // 2][x // 2] for x in range(len(large[0]))] for y in range(len(large))]
    check(large == blocks, "the bar at scale 2 is not the bar at scale 1 in blocks of 2 x 2")


def case_weston_close():
    """toolmenu's close box on weston: held down, it sinks; the pointer leaving it raises it
    again and a release there closes nothing; a click on it ends toolmenu with 0, as the
    compositor's close does (xdg_toplevel.close)."""
    want = x11_reference("toolmenu", 1)
    width = len(want[0])
    with Compositor("weston", size=(1024, 768), pointer=True) as comp, Suite() as suite:
        prepare(suite, "toolmenu")
        app, (x, y), screen = weston_menu(comp, suite, want)
        left, top, right, bottom = close_box(width)
        middle = (x + (left + right) // 2, y - BAR + (top + bottom) // 2)
        caption_ink(bar_rows(comp, x, y, width, screen=screen), MENU_FACE)
        comp.input.move(*middle)
        comp.input.button(True)
        wait_for(lambda: comp.screen().rows(x + left, y - BAR + top, 1, 1) == [[BLACK]],
                 "the close box to sink while held")
        comp.input.move(x + width // 2, y + 200)
        wait_for(lambda: comp.screen().rows(x + left, y - BAR + top, 1, 1) == [[WHITE]],
                 "the close box to rise as the pointer leaves it")
        comp.input.button(False)
        time.sleep(0.5)
        check(app.proc.poll() is None, "a release away from the close box ended toolmenu")
        caption_ink(bar_rows(comp, x, y, width), MENU_FACE)
        comp.input.click(*middle)
        check(app.wait_exit() == 0, "exit code %s" % app.proc.returncode)


def case_weston_move():
    """Dragging toolmenu's bar on weston moves the window with the pointer (xdg_toplevel.move);
    its buttons take clicks where it went: Quitter ends it with 0."""
    want = x11_reference("toolmenu", 1)
    width = len(want[0])
    with Compositor("weston", size=(1024, 768), pointer=True) as comp, Suite() as suite:
        prepare(suite, "toolmenu")
        app, (x, y), _ = weston_menu(comp, suite, want)
        # Toward the middle of the screen, whichever corner weston chose.
        dx, dy = (60 if x < 200 else -60), (40 if y < 200 else -40)
        start = (x + width // 2, y - BAR // 2)
        comp.input.move(*start)
        comp.input.button(True)
        for i in range(1, 5):
            comp.input.move(start[0] + dx * i // 4, start[1] + dy * i // 4)
        comp.input.button(False)
        comp.input.park()
        moved = wait_for(lambda: (lambda at: at if at != (x, y) else None)(
            find_picture(comp.screen(), want)), "the window to move")
        check(moved == (x + dx, y + dy),
              "the window went to %r, not %r" % (moved, (x + dx, y + dy)))
        caption_ink(bar_rows(comp, *moved, width), MENU_FACE)
        left, top = TOOLMENU["Quitter"]
        comp.input.click(moved[0] + left + 55, moved[1] + top + 15)
        check(app.wait_exit() == 0, "exit code %s" % app.proc.returncode)


def case_weston_dialog():
    """The message on weston has a title bar of its own: its caption, the program's name, and
    a close box that closes the message; the menu comes back with its bar."""
    want = x11_reference("toolmenu", 1)
    with Compositor("weston", size=(1024, 768), pointer=True) as comp, Suite() as suite:
        prepare(suite, "toolmenu")
        # Compacte's program is there, as the reference has it, but cannot run.
        program = os.path.join(suite.dir, "packbase.exe")
        with open(program, "w") as f:
            f.write("#!/bin/sh\nexit 0\n")
        os.chmod(program, 0o644)
        app, (x, y), _ = weston_menu(comp, suite, want)
        left, top = TOOLMENU["Compacte"]
        comp.input.click(x + left + 55, y + top + 15)
        comp.input.park()
        # The menu goes while the message shows: what is not the background is the message.
        last = [None]

        def message():
            box = comp.windows_box()
            if box and box[2] < len(want[0]) and box == last[0]:
                return box
            last[0] = box
            time.sleep(0.2)
        bx, by, bw, bh = wait_for(message, "the message alone on the screen")
        # Its lines as written, the screen's size unknown under Wayland: wider than tall.
        check(BAR + 40 < bh < bw, "a message of %dx%d" % (bw, bh))
        bar = bar_rows(comp, bx, by + BAR, bw)
        caption_ink(bar, DIALOG_FACE)
        lines = [l for l in app.stderr() if "cannot start" in l]
        check(len(lines) == 1 and "not executable" in lines[0], "stderr: %r" % app.err)
        l, t, r, b = close_box(bw)
        comp.input.click(bx + (l + r) // 2, by + (t + b) // 2)
        comp.input.park()
        seen = [None]

        def back():
            seen[0] = comp.screen()
            return find_picture(seen[0], want)
        x, y = wait_for(back, "the menu to come back")
        check(app.proc.poll() is None, "toolmenu ended with its message")
        # With its bar, shown again as the window is.
        caption_ink(bar_rows(comp, x, y, len(want[0]), screen=seen[0]), MENU_FACE)
        app.kill()


def case_sway_frame():
    """sway draws the frame (server-side decorations): its own title bar, none of ours; the
    window is the form's size."""
    with Compositor("sway") as comp, Suite() as suite:
        prepare(suite, "toolmenu")
        app, v = native(comp, suite, "toolmenu")
        check((v["w"], v["h"]) == (504, 434), "a window of %dx%d" % (v["w"], v["h"]))
        check(v["border"] == "normal" and v["deco_h"] > 0,
              "sway draws no title bar: border %r, %d rows" % (v["border"], v["deco_h"]))
        above = comp.screen().rows(v["x"], v["y"] - v["deco_h"], v["w"], v["deco_h"])
        check(not [p for row in above for p in row if p == MENU_FACE],
              "sway's title bar shows the bar the form draws")
        app.kill()


def case_sway_csd():
    """sway told to leave toolmenu's frame to it (border csd: the client-side mode, sent once
    the window is mapped): the window grows by the bar the form draws, its client area below it
    still the X11 driver's pixels, at scale 1 and 2; at 1.5 the bar and the client area each
    sampled apart, each pixel the form's under its centre; a click on its close box ends
    toolmenu with 0."""
    bar1 = None
    for scale in (1, 2, 1.5):
        k = max(1, int(scale))
        want = x11_reference("toolmenu", k)
        dw, dh, bar_h = round(len(want[0]) * scale / k), round(len(want) * scale / k), \
            round(BAR * scale)
        with Compositor("sway", size=(int(1400 * scale), int(1000 * scale)), scale=scale,
                        sway_config='for_window [app_id="%s"] border csd\n'
                        % APP_ID["toolmenu"]) as comp, Suite() as suite:
            prepare(suite, "toolmenu")
            app = App([PATHS["toolmenu"]], env=comp.env(suite_env(suite, "toolmenu")))
            v = wait_for(lambda: (lambda w: w if w["h"] == dh + bar_h else None)(
                comp.view(APP_ID["toolmenu"])), "the window to grow by its bar")
            check(v["border"] == "csd" and v["w"] == dw,
                  "border %r, a window %d wide" % (v["border"], v["w"]))
            if scale == 1.5:
                expected = sampled(bar1, dw, bar_h) + sampled(want, dw, dh)
                wait_for(lambda: not first_fault(placed(comp, v, expected), expected),
                         "the bar and the client area at 150 %", 5,
                         detail=lambda: first_fault(placed(comp, v, expected), expected))
                app.kill()
                continue
            got = wait_for(lambda: (lambda g: g if not first_fault(g[bar_h:], want) else None)(
                native_settled(comp, v)), "the client area below the bar", 5,
                detail=lambda: first_fault(comp.grab(v)[bar_h:], want))
            caption_ink(got[:bar_h], MENU_FACE, k)
            if scale == 1:
                bar1 = got[:bar_h]
                left, top, right, bottom = close_box(v["w"])
                comp.click(v, (left + right) // 2, (top + bottom) // 2)
                check(app.wait_exit() == 0, "exit code %s" % app.proc.returncode)
            app.kill()


def x11_window(app):
    return app_window(app)


def case_override():
    """TZV_DRIVER=x11 keeps a program on the X display though a compositor is there;
    TZV_DRIVER=wayland puts it on the compositor though DISPLAY is set."""
    with Xvfb(), Compositor("sway") as comp, Suite() as suite:
        prepare(suite, "toolmenu", [])
        env = comp.env(suite_env(suite, "toolmenu", TZV_DRIVER="x11"), DISPLAY=os.environ["DISPLAY"])
        app = App([PATHS["toolmenu"]], env=env)
        x11_window(app)
        check(not comp.views(), "TZV_DRIVER=x11 showed a window on the compositor")
        app.kill()
        env["TZV_DRIVER"] = "wayland"
        app = App([PATHS["toolmenu"]], env=env)
        comp.view(APP_ID["toolmenu"])
        check(not windows("Wayland"), "TZV_DRIVER=wayland showed a window on the X display")
        app.kill()


def case_fallback():
    """A compositor that cannot be reached: the X11 driver, and one line on stderr saying so."""
    with Xvfb(), Suite() as suite:
        prepare(suite, "toolmenu", [])
        env = suite_env(suite, "toolmenu", WAYLAND_DISPLAY="wayland-nowhere")
        app = App([PATHS["toolmenu"]], env=env)
        x11_window(app)
        lines = app.stderr()
        check(len(lines) == 1 and "no Wayland connection" in lines[0] and "X11" in lines[0],
              "stderr: %r" % lines)
        app.kill()


def mapped_libraries(pid):
    with open("/proc/%d/maps" % pid) as f:
        return {os.path.basename(l.split()[-1]) for l in f if "/" in l}


def case_maps():
    """A Wayland start maps no XCB library, an X11 start no Wayland one."""
    with Xvfb(), Compositor("sway") as comp, Suite() as suite:
        prepare(suite, "toolmenu", [])
        base = comp.env(suite_env(suite, "toolmenu"), DISPLAY=os.environ["DISPLAY"])
        app = App([PATHS["toolmenu"]], env=base)
        comp.view(APP_ID["toolmenu"])
        libs = mapped_libraries(app.proc.pid)
        check(not [l for l in libs if l.startswith("libxcb") or l.startswith("libX")],
              "a Wayland start maps %r" % sorted(libs))
        check("libwayland-client.so.0" in {l.split(".so")[0] + ".so.0" for l in libs},
              "the Wayland start maps no libwayland-client: %r" % sorted(libs))
        app.kill()
        app = App([PATHS["toolmenu"]], env=dict(base, TZV_DRIVER="x11"))
        x11_window(app)
        libs = mapped_libraries(app.proc.pid)
        check(not [l for l in libs if "wayland" in l or "xkbcommon" in l],
              "an X11 start maps %r" % sorted(libs))
        app.kill()


CASES = {"identical_" + p: (lambda p=p: identical(p)) for p in ("toolmenu", "enfant", "mkicons")}
CASES.update(sharp_150=case_sharp_150, scale_change=case_scale_change, keyboard=case_keyboard,
             quick_walk=case_quick_walk, held_across_return=case_held_across_return,
             click_start=case_click_start, failure_dialog=case_failure_dialog,
             cage_enfant=case_cage_enfant, weston=case_weston, weston_bar=case_weston_bar,
             weston_close=case_weston_close, weston_move=case_weston_move,
             weston_dialog=case_weston_dialog, sway_frame=case_sway_frame, sway_csd=case_sway_csd,
             override=case_override, fallback=case_fallback, maps=case_maps)

if __name__ == "__main__":
    list_cases(CASES)
    if CASE not in CASES:
        fail("unknown case " + CASE)
    CASES[CASE]()
    print("1 passed, 0 failed")
