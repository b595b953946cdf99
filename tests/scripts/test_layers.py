#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""scripts/layers passes on the tree as it is and fails, naming the line, on each kind of
include that crosses the layers, put into a copy of the tree."""
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", ".."))
LAYERS = os.path.join(ROOT, "scripts", "layers")
TOPS = ("platform", "components", "programs", "tools")

# (file that gets the include, the include line, words the fault must hold)
CASES = [
    ("platform/rtl/Diag.cpp", '#include "platform/graphics/TRect.h"', "stands above"),
    ("platform/forms/TForm.cpp", '#include "components/hemibtn/THemisphereButton.h"',
     "stands above"),
    ("platform/graphics/TBitmap.cpp", '#include "programs/shared/SuiteForm.h"', "stands above"),
    ("platform/rodovod/TzvIni.cpp", '#include "platform/graphics/TRect.h"', "stands above"),
    ("platform/controls/TControl.cpp", '#include "platform/backend/Backend.h"',
     "platform/forms only"),
    ("components/dtmisc/TTiledBitmap.cpp", '#include "platform/backend/Backend.h"',
     "platform/forms only"),
    ("programs/toolmenu/TForm1.cpp", '#include "programs/enfant/TForm1.h"', "is beside"),
    ("programs/progman/main.cpp", '#include "programs/mkicons/TForm1.h"', "is beside"),
    ("components/hemibtn/THemisphereButton.cpp", '#include "components/dtmisc/TTiledBitmap.h"',
     "is beside"),
    ("platform/forms/TForm.cpp", "#include <xcb/xcb.h>", "belongs to platform/backend/x11"),
    ("platform/backend/Backend.cpp", "#include <xcb/xcb.h>", "belongs to platform/backend/x11"),
    ("platform/forms/TForm.cpp", '#include "platform/backend/x11/X11.h"', "is for no other folder"),
    ("platform/messages/Messages.cpp", "#include <systemd/sd-bus.h>", "belongs to"),
    ("platform/rtl/Diag.cpp", '#include "TRect.h"', "is not a path from the root"),
    ("platform/rtl/Diag.cpp", '#include "tests/support/TempDir.h"', "is outside the layers"),
    # The same crossings written with angle brackets, which reach the tree just as well.
    ("platform/graphics/TBitmap.cpp", "#include <platform/forms/TForm.h>", "stands above"),
    ("platform/controls/TControl.cpp", "#include <platform/backend/Backend.h>",
     "platform/forms only"),
    ("programs/toolmenu/TForm1.cpp", "#include <programs/enfant/TForm1.h>", "is beside"),
    ("platform/rtl/Diag.cpp", "#include <tests/support/TempDir.h>", "is outside the layers"),
    ("platform/rtl/Diag.cpp", "#include <platform/rtl/NoSuchFile.h>",
     "is not a path from the root"),
    # A path that climbs back out of its own folder is read where it lands.
    ("platform/rtl/Diag.cpp", '#include "platform/rtl/../graphics/TRect.h"', "stands above"),
    ("platform/rtl/Diag.cpp", "#include <platform/rtl/../forms/TForm.h>", "stands above"),
    ("platform/rtl/Diag.cpp", '#include "../graphics/TRect.h"', "is not a path from the root"),
]


def copy_tree(dest):
    for top in TOPS:
        shutil.copytree(os.path.join(ROOT, top), os.path.join(dest, top))
    shutil.copytree(os.path.join(ROOT, "tests", "support"), os.path.join(dest, "tests", "support"))


def run(root):
    return subprocess.run([sys.executable, LAYERS, root], capture_output=True, text=True)


def main():
    failed = 0
    r = run(ROOT)
    if r.returncode != 0:
        print("FAIL the tree itself:\n" + r.stderr)
        failed += 1
    with tempfile.TemporaryDirectory(prefix="layers ") as tmp:
        copy_tree(tmp)
        for file, line, words in CASES:
            path = os.path.join(tmp, file)
            with open(path, encoding="utf-8") as f:
                original = f.read()
            with open(path, "a", encoding="utf-8") as f:
                f.write("\n" + line + "\n")
            r = run(tmp)
            line_no = original.count("\n") + 2
            expected = f"{file}:{line_no}: "
            if r.returncode != 1 or expected not in r.stderr or words not in r.stderr:
                print(f"FAIL {file} + {line}: exit {r.returncode}, wanted 1 with "
                      f"'{expected}…{words}'\n{r.stderr}")
                failed += 1
            with open(path, "w", encoding="utf-8") as f:
                f.write(original)
        # A folder the table does not know is a fault too, so that each new one gets a floor.
        os.makedirs(os.path.join(tmp, "platform", "newpart"))
        with open(os.path.join(tmp, "platform", "newpart", "New.cpp"), "w") as f:
            f.write('#include "platform/rtl/Diag.h"\n')
        r = run(tmp)
        if r.returncode != 1 or "platform/newpart/New.cpp: its folder has no floor" not in r.stderr:
            print(f"FAIL a folder without a floor: exit {r.returncode}\n{r.stderr}")
            failed += 1
    total = len(CASES) + 2
    print(f"{total - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
