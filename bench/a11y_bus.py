# SPDX-License-Identifier: MIT
"""The desktop's accessibility bus for the whole-program benchmarks: at-spi2-core's launcher,
started as a desktop session starts it, and org.a11y.Status's IsEnabled, which tells the
programs whether a screen reader listens."""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "support"))
import bus_names  # noqa: E402

LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
NAMES = bus_names.a11y()
NAME, PATH, STATUS = NAMES["kA11yBusName"], NAMES["kA11yBusPath"], NAMES["kA11yStatusInterface"]


def launcher_up(env):
    """True once the launcher owns its name (asked without starting it through the bus)."""
    out = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                          "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                          "string:" + NAME], env=env, capture_output=True, text=True).stdout
    return "boolean true" in out


def set_a11y(env, on):
    """IsEnabled set or cleared; False when the launcher does not answer."""
    return subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=" + NAME, PATH,
                           "org.freedesktop.DBus.Properties.Set", "string:" + STATUS,
                           "string:IsEnabled",
                           "variant:boolean:" + ("true" if on else "false")], env=env,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


def start_launcher(env, enabled, who):
    """The launcher, its settings in memory so that a bench leaves the machine's own alone, up
    with IsEnabled as asked; None when at-spi2-core is missing. who names the bench in the
    message when the launcher does not come up."""
    if not os.path.exists(LAUNCHER):
        return None
    proc = subprocess.Popen([LAUNCHER, "--launch-immediately"], env=dict(
        env, GSETTINGS_BACKEND="memory"), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(100):
        if launcher_up(env) and set_a11y(env, enabled):
            return proc
        time.sleep(0.05)
    sys.exit("%s: the accessibility bus launcher did not start" % who)
