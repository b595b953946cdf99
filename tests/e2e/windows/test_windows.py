#!/usr/bin/env python3
"""The test program in a real window under Xvfb: geometry, title, painting read back with xwd,
mouse input through xdotool, the ways the program ends, and the message dialog.

usage: test_windows.py WINDOWTEST XCLOSE CASE"""
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from xtest import (App, Xvfb, check, click, fail, find_window, geometry, grab,  # noqa: E402
                   key, list_cases, run, screen, wait_for, LISTING, TIMEOUT)

EXE, XCLOSE, CASE = ("", "", "") if LISTING else (sys.argv[1], sys.argv[2], sys.argv[3])
FORM_COLOUR = (240, 202, 166)  # 10930928
CLIENT = (320, 200)
# The probes in creation order: name, colour, rectangle; Hidden is not shown.
PROBES = [("Red", (255, 0, 0), (10, 10, 100, 60)), ("Blue", (0, 0, 255), (60, 40, 80, 60)),
          ("Opaque", (255, 255, 0), (150, 10, 60, 40)), ("Plain", (255, 255, 0), (150, 60, 60, 40)),
          ("Lower", (128, 128, 128), (230, 10, 80, 80)),
          ("Disabled", (128, 0, 0), (240, 20, 30, 30))]


def expected_client(state):
    """What the form paints, computed from the layout: the colour, then each probe in order;
    in the second state the opaque probe keeps the right half it painted before, the plain one
    shows the form colour there."""
    w, h = CLIENT
    img = [[FORM_COLOUR] * w for _ in range(h)]
    for name, colour, (l, t, pw, ph) in PROBES:
        for y in range(t, t + ph):
            for x in range(l, l + pw):
                if state and name == "Plain" and x >= l + pw // 2:
                    continue
                img[y][x] = colour
    return img


def compare_client(win, state, scale=1):
    """The pixels that differ from the expected form, each of its pixels a scale x scale block."""
    x0, y0, w, h = geometry(win)
    want = expected_client(state)
    pixel = screen()
    bad = [(x, y, pixel(x0 + x, y0 + y), want[y // scale][x // scale])
           for y in range(h) for x in range(w)
           if pixel(x0 + x, y0 + y) != want[y // scale][x // scale]]
    return bad


def start(**env):
    app = App([EXE], env=dict(os.environ, **env) if env else None)
    app.expect(r"create visible=0 caption=Fenêtre d'essai")
    app.expect(r"shown")
    return app, find_window("essai")


def case_geometry():
    app, win = start()
    x, y, w, h = geometry(win)
    check((w, h) == CLIENT, "client size %dx%d" % (w, h))
    check((x, y) == ((1024 - w) // 2, (768 - h) // 2), "not centred: %d,%d" % (x, y))
    props = run("xprop", "-id", win, "_NET_WM_NAME", "WM_CLASS", "_NET_WM_ICON")
    check('_NET_WM_NAME(UTF8_STRING) = "Fenêtre d\'essai"' in props, "title: " + props[:200])
    check('"tzv-windows-test"' in props.split("WM_CLASS")[1].splitlines()[0], "WM_CLASS")
    check("Icon (32 x 32)" in props, "no 32x32 window icon")
    app.kill()


def case_driver_override():
    """TZV_DRIVER names the driver: x11 opens the window as without it, in silence; a name the
    build has not is said in one line, and the window opens all the same."""
    for name, said in (("x11", []), ("quartz", [r"TZV_DRIVER=quartz names no driver of this "
                                                r"build \((\w+, )*x11(, \w+)*\): choosing one as "
                                                r"without it"])):
        app, win = start(TZV_DRIVER=name)
        check(geometry(win)[2:] == CLIENT, "TZV_DRIVER=%s: window %r" % (name, geometry(win)))
        err = [l.split(": ", 1)[-1] for l in app.stderr()]
        check(len(err) == len(said) and all(re.fullmatch(w, l) for w, l in zip(said, err)),
              "TZV_DRIVER=%s: stderr %r" % (name, app.err))
        app.kill()


def case_painting():
    app, win = start()
    # The first frame may still be on its way; then it must match pixel for pixel.
    wait_for(lambda: not compare_client(win, 0), "the painted form", 5)
    key(win, "s")
    app.expect("state")
    wait_for(lambda: not compare_client(win, 1), "the repaint of the second state",
             detail=lambda: repr(compare_client(win, 1)[:3]))
    app.kill()


def case_mouse():
    app, win = start()
    cases = [  # (x, y, button, expected lines)
        (20, 20, 1, [r"down Red left 10 10 ssLeft", r"up Red left 10 10 -"]),
        (100, 60, 1, [r"down Blue left 40 20 ssLeft", r"up Blue left 40 20 -"]),  # later on top
        (25, 25, 3, [r"down Red right 15 15 ssRight", r"up Red right 15 15 -"]),
        (250, 30, 1, [r"down Lower left 20 20 ssLeft", r"up Lower left 20 20 -"]),  # disabled
        (285, 65, 1, [r"down Lower left 55 55 ssLeft", r"up Lower left 55 55 -"]),  # hidden
    ]
    for x, y, button, lines in cases:
        time.sleep(0.6)  # past the double-click time
        click(win, x, y, button)
        for line in lines:
            app.expect(line)
    # A click on the form itself reaches no control.
    time.sleep(0.6)
    click(win, 5, 190)
    check(app.no_more() == [], "a click on the bare form reached a control")
    # Press inside, release outside the control and outside the window: still the pressed one.
    time.sleep(0.6)
    x0, y0, _, _ = geometry(win)
    run("xdotool", "mousemove", "--window", win, "30", "30", "mousedown", "1",
        "mousemove", "--window", win, "200", "150", "mousemove", str(x0 + 400), str(y0 + 250),
        "mouseup", "1")
    app.expect(r"down Red left 20 20 ssLeft")
    app.expect(r"up Red left 390 240 -")
    # Two presses within the double-click time: the second carries ssDouble.
    time.sleep(0.6)
    run("xdotool", "mousemove", "--window", win, "40", "40", "click", "--repeat", "2",
        "--delay", "120", "1")
    app.expect(r"down Red left 30 30 ssLeft")
    app.expect(r"up Red left 30 30 -")
    app.expect(r"down Red left 30 30 ssLeft\+ssDouble")
    app.expect(r"up Red left 30 30 -")
    app.kill()


def case_quit_code():
    app, win = start()
    key(win, "q")
    check(app.wait_exit() == 7, "exit code %s after WM_QUIT(7)" % app.proc.returncode)
    app.expect("exitproc")


def case_sigterm():
    app, _ = start()
    app.proc.send_signal(signal.SIGTERM)
    check(app.wait_exit() == 0, "exit code %s after SIGTERM" % app.proc.returncode)
    app.expect("exitproc")


def case_close():
    app, win = start()
    subprocess.run([XCLOSE, win], check=True)
    app.expect("close")
    check(app.wait_exit() == 0, "exit code %s after closing" % app.proc.returncode)
    app.expect("exitproc")


def case_dialog():
    app, win = start()
    for how in ("click", "Return", "space", "Escape"):
        time.sleep(0.6)
        key(win, "m")
        app.expect("dialog")
        dlg = find_window("^windowtest$")
        x, y, w, h = geometry(dlg)
        check((x, y) == ((1024 - w) // 2, (768 - h) // 2), "dialog not centred: %d,%d" % (x, y))
        # The text: dark pixels in the upper part; the OK button: a black frame below it.
        pixel = screen()
        dark = [(i, j) for j in range(y, y + h) for i in range(x, x + w) if pixel(i, j) == (0, 0, 0)]
        check(len(dark) > 100, "the dialog shows no text or button")
        # Modal: the main form gets no mouse input meanwhile.
        click(win, 20, 20)
        check(not [l for l in app.no_more() if l.startswith("down")], "main form took a click")
        check(find_window("^windowtest$") == dlg, "dialog gone")
        # The OK button is centred at the bottom of the dialog, and focused from the start: its
        # dotted mark runs inside its frame, three pixels in.
        cx = w // 2
        rows = [j for j in range(h - 1, 0, -1) if pixel(x + cx, y + j) == (0, 0, 0)]
        check(rows, "no OK button frame")
        mark = [pixel(x + i, y + rows[0] - 3) == (0, 0, 0) for i in range(cx - 20, cx + 20)]
        check(mark.count(True) == 20 and all(a != b for a, b in zip(mark, mark[1:])),
              "no dotted focus mark on the OK button: %r" % mark)
        if how == "click":
            click(dlg, cx, (rows[0] + rows[-1]) // 2 if len(rows) > 1 else rows[0] - 5)
        else:
            key(dlg, how)
        app.expect("dialog closed")
        wait_for(lambda: not run("xdotool", "search", "--onlyvisible", "--name", "^windowtest$"),
                 "the dialog to close")
    app.kill()


def case_display_gone():
    # No display to open: the program says so and ends, instead of waiting unseen.
    env = dict(os.environ, DISPLAY=":" + str(os.getpid() % 1000 + 5000))
    p = subprocess.run([EXE], env=env, capture_output=True, text=True, timeout=TIMEOUT)
    check(p.returncode == 1, "exit code %s without a display" % p.returncode)
    check("cannot open a window" in p.stderr, "stderr: %r" % p.stderr)
    # The display going away while the window is up ends the program as well.
    r, w = os.pipe()
    x = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "640x480x24", "-nolisten",
                          "tcp"], pass_fds=(w,), stderr=subprocess.DEVNULL)
    os.close(w)
    with os.fdopen(r) as f:
        env["DISPLAY"] = ":" + f.readline().strip()
    app = subprocess.Popen([EXE], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                           text=True)
    check(app.stdout.readline().startswith("create"), "the program did not start")
    check(app.stdout.readline().strip() == "shown", "the window was not shown")
    x.terminate()
    x.wait()
    try:
        code = app.wait(timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        app.kill()
        fail("the program outlived its display")
    check(code != 0, "exit code 0 after the display went away")


def case_display_refuses():
    # A server that refuses the connection (it wants a cookie this user does not have): one line
    # of the program's own with the server's reason, at once, and the end.
    with tempfile.TemporaryDirectory() as tmp:
        cookies = os.path.join(tmp, "Xauthority")
        run("xauth", "-f", cookies, "add", ":0", ".", "0123456789abcdef0123456789abcdef")
        with Xvfb(args=["-auth", cookies]):
            env = dict(os.environ, XAUTHORITY=os.path.join(tmp, "none"))
            p = subprocess.run([EXE], env=env, capture_output=True, text=True, timeout=TIMEOUT)
    lines = [line for line in p.stderr.splitlines() if line.strip()]
    check(p.returncode == 1, "exit code %s when refused" % p.returncode)
    check(len(lines) == 1, "stderr: %r" % p.stderr)
    check(lines[0].startswith(os.path.basename(EXE) + ": cannot open a window: the display "
                              "refuses the connection: Authorization required"),
          "stderr: %r" % p.stderr)


def shared_memory_segments(pid):
    with open("/proc/%d/maps" % pid) as f:
        return sum("/SYSV" in line for line in f)


def shown_without_shm(scale):
    # Over a server without MIT-SHM (as a remote one) the window shows the same pixels, sent
    # with plain PutImage: the form, a repaint, and the message dialog.
    seen = {}
    for shm in (True, False):
        with Xvfb(args=[] if shm else ["-extension", "MIT-SHM"]):
            app, win = start(TZV_SCALE=str(scale))
            check((shared_memory_segments(app.proc.pid) > 0) == shm,
                  "shared memory %s" % ("unused" if shm else "used without the extension"))
            wait_for(lambda: not compare_client(win, 0, scale), "the painted form", 5)
            key(win, "s")
            app.expect("state")
            wait_for(lambda: not compare_client(win, 1, scale), "the repaint of the second state")
            key(win, "m")
            app.expect("dialog")
            dlg = find_window("^windowtest$")
            time.sleep(0.3)
            seen[shm] = (grab(win), grab(dlg))
            app.kill()
    check(seen[True][1] == seen[False][1], "the dialog differs without MIT-SHM")
    check(seen[True][0] == seen[False][0], "the form differs without MIT-SHM")


def case_no_shm():
    shown_without_shm(1)


def case_no_shm_scaled():
    # At scale 2 the widened rows go through shared bands, or without MIT-SHM through a pixmap
    # the server repeats them from: every pixel of the form a 2 x 2 block either way.
    shown_without_shm(2)


CASES = {n[5:]: f for n, f in globals().items() if n.startswith("case_")}
if __name__ == "__main__":
    list_cases(CASES)
    if CASE not in CASES:
        fail("unknown case " + CASE)
    with Xvfb():
        CASES[CASE]()
    print("1 passed, 0 failed")
