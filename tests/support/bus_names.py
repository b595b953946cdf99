# SPDX-License-Identifier: MIT
"""The bus names and paths as the C++ headers that are their one home give them, for the tests
and the bench: platform/dde/DdeBusNames.h (a DDE conversation's) and
platform/accessibility/BusNames.h (the accessibility stack's). Each is a dict kName -> value."""
import os
import re

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


def _read(*parts):
    with open(os.path.join(ROOT, *parts)) as f:
        return f.read()


def dde():
    text = _read("platform", "dde", "DdeBusNames.h")
    prefix = re.search(r'#define TZV_DDE_ "([^"]+)"', text).group(1)
    return {m.group(1): (prefix if m.group(2) else "") + m.group(3) for m in re.finditer(
        r'constexpr const char\* (k\w+) = (TZV_DDE_ )?"([^"]*)";', text)}


def a11y():
    text = _read("platform", "accessibility", "BusNames.h")
    return dict(re.findall(r'constexpr const char\* (k\w+) = "([^"]*)";', text))
