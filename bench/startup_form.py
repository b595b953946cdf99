#!/usr/bin/env python3
"""Time from start to the first frame on screen, and resident memory after it, of the windows
test program beside xmessage on the same Xvfb display.

usage: bench/startup_form.py BUILD_DIR/.../windowtest [RUNS]"""
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

EXE = sys.argv[1]
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 10


def start_xvfb():
    r, w = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1024x768x24",
                             "-nolisten", "tcp"], pass_fds=(w,), stderr=subprocess.DEVNULL)
    os.close(w)
    with os.fdopen(r) as f:
        os.environ["DISPLAY"] = ":" + f.readline().strip()
    return proc


def centre_pixel_not_black():
    """Whether anything but the black root shows at the centre of the screen."""
    data = subprocess.run(["xwd", "-root", "-silent"], capture_output=True).stdout
    f = struct.unpack(">25I", data[:100])
    base = f[0] + f[19] * 12
    at = base + 384 * f[12] + 512 * (f[11] // 8)
    return any(data[at:at + 3])


def rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def measure(cmd):
    t0 = time.perf_counter()
    p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    while not centre_pixel_not_black():
        if time.perf_counter() - t0 > 20:
            p.kill()
            raise SystemExit("no frame from " + cmd[0])
    elapsed = time.perf_counter() - t0
    rss = rss_kb(p.pid)
    p.terminate()
    p.wait()
    time.sleep(0.1)
    return elapsed, rss


def main():
    # A cache home of its own: the user's font cache is never touched.
    cache = tempfile.mkdtemp(prefix="tzv-startup-form.")
    os.environ["XDG_CACHE_HOME"] = cache
    xvfb = start_xvfb()
    try:
        rows = {}
        for name, cmd in (("windowtest", [EXE]),
                          ("xmessage", ["xmessage", "-center", "Bonjour, fenêtre d'essai"])):
            runs = [measure(cmd) for _ in range(RUNS)]
            rows[name] = (statistics.median(r[0] for r in runs), max(r[1] for r in runs))
        print("%-12s %18s %14s" % ("program", "first frame (ms)", "resident (MB)"))
        for name, (t, rss) in rows.items():
            print("%-12s %18.1f %14.1f" % (name, t * 1000, rss / 1024))
        print("(median of %d runs; the frame is seen by polling xwd, which adds a few ms to both)"
              % RUNS)
    finally:
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(cache, ignore_errors=True)


main()
