#!/usr/bin/env python3
"""The fonts a program starts with come from its cache of fontconfig's choices when nothing
changed, and the first frame is then the same, pixel for pixel, as one drawn through fontconfig:
each program started twice with the same user folders, the second time without fontconfig in
its memory, nor FreeType (the glyphs drawn come from the cache as well); after the user's
fontconfig configuration changes, and after a font file it chose is replaced, the next start
asks fontconfig again and draws what a start without any cache draws. A cache entry whose stamps hold but whose face does not open (an index the file does not
have, a file that is no font) is a miss too: the captions are drawn, one line on stderr says so,
and the cache is written anew. The screen is read back with xwd.

usage: test_fonts.py CASE toolmenu=EXE enfant=EXE mkicons=EXE [user=NAME]"""
import os
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from xtest import *  # noqa: E402,F401,F403

CASE, PATHS = args()
DEJAVU = "/usr/share/fonts/truetype/dejavu"
# Arial given to DejaVu Serif: a configuration change that every caption shows.
SERIF_CONFIG = """<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <match target="pattern">
    <test name="family"><string>Arial</string></test>
    <edit name="family" mode="assign" binding="strong"><string>DejaVu Serif</string></edit>
  </match>
</fontconfig>
"""


def launch(suite, program):
    """program on the suite, with no session bus."""
    e = suite.env(DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(suite.root, "nobus"))
    return App([PATHS[program]], env=e)


def maps_of(app):
    with open("/proc/%d/maps" % app.proc.pid) as f:
        return f.read()


def start(suite, program, said=None, libraries=None):
    """The program's settled first frame, and whether fontconfig was loaded to draw it; its
    stderr lines go to said when given, the names of the libraries it mapped to libraries."""
    app = launch(suite, program)
    win = app_window(app)
    frame = settled(win)
    maps = maps_of(app)
    loaded = "libfontconfig" in maps
    if libraries is not None:
        libraries.update(os.path.basename(l.split()[-1]).split(".so")[0]
                         for l in maps.splitlines() if ".so" in l)
    if said is not None:
        said.extend(app.stderr())
    app.kill()
    return frame, loaded


def cache_file(suite):
    return os.path.join(suite.cache, "tzv11", "fonts")


def fresh(suite, program):
    """A start with no cache at all: everything through fontconfig."""
    shutil.rmtree(os.path.join(suite.cache, "tzv11"), ignore_errors=True)
    return start(suite, program)


def new_suite():
    suite = Suite()
    suite.touch("tzv11.exe", "packbase.exe", "lending.exe", "findbook.exe", "finddoc.exe")
    suite.ini(Repertoire=suite.dir + "/")
    return suite


def first_frame(program):
    with new_suite() as suite:
        missed, loaded = start(suite, program)
        # The menus draw their captions at start (their buttons take the INI's colours); mkicons
        # shows its stored images and asks for no face at all.
        draws = program != "mkicons"
        check(loaded == draws, "fontconfig %s on the first start of %s" % (
            "not loaded" if draws else "loaded", program))
        check(os.path.exists(cache_file(suite)) == draws, "the cache %s after the first start" % (
            "is missing" if draws else "was written"))
        libraries = set()
        hit, loaded = start(suite, program, libraries=libraries)
        check(not loaded, "fontconfig loaded although the cache knew the faces")
        # The captions' glyphs come from the cache too: FreeType is not even mapped.
        check("libc" in libraries and "libfreetype" not in libraries,
              "FreeType loaded although the cache held the glyphs drawn: %r" % sorted(libraries))
        faults = differences(hit, missed)
        check(not faults, "%d pixels differ from the frame drawn through fontconfig, first %r" %
              (len(faults), faults[:5]))


def case_config_change():
    with new_suite() as suite:
        before, _ = start(suite, "toolmenu")
        conf = os.path.join(suite.config, "fontconfig")
        os.makedirs(conf)
        with open(os.path.join(conf, "fonts.conf"), "w") as f:
            f.write(SERIF_CONFIG)
        after, loaded = start(suite, "toolmenu")
        check(loaded, "the user's new fontconfig configuration did not make the cache miss")
        check(differences(after, before), "the captions did not change with the configuration")
        again, loaded = start(suite, "toolmenu")
        check(not loaded, "the choices under the new configuration were not cached")
        reference, _ = fresh(suite, "toolmenu")
        check(not differences(after, reference) and not differences(again, reference),
              "after the change the frame is not the one drawn without a cache")
        # Taken away again: the first look comes back.
        os.remove(os.path.join(conf, "fonts.conf"))
        back, loaded = start(suite, "toolmenu")
        check(loaded and not differences(back, before), "the configuration's removal was missed")


def case_font_change():
    with new_suite() as suite:
        # The user's own font folder holds the only DejaVu Serif (the system's is refused) and
        # Arial is given to it.
        fonts = os.path.join(suite.root, "fonts")
        os.makedirs(fonts)
        face = os.path.join(fonts, "face.ttf")
        shutil.copy(os.path.join(DEJAVU, "DejaVuSerif-Bold.ttf"), face)
        conf = os.path.join(suite.config, "fontconfig")
        os.makedirs(conf)
        with open(os.path.join(conf, "fonts.conf"), "w") as f:
            f.write(SERIF_CONFIG.replace("<fontconfig>", """<fontconfig>
  <dir>%s</dir>
  <selectfont><rejectfont><glob>%s/DejaVuSerif*</glob></rejectfont></selectfont>""" % (
                fonts, DEJAVU)))
        os.chmod(suite.root, 0o755)
        before, loaded = start(suite, "toolmenu")
        check(loaded, "fontconfig not loaded on the first start")
        with open(cache_file(suite), encoding="utf-8", errors="replace") as f:
            check(face in f.read(), "the user's font was not the one chosen")
        # The same file name, another font in it.
        shutil.copy(os.path.join(DEJAVU, "DejaVuSans.ttf"), face + ".new")
        os.rename(face + ".new", face)
        after, loaded = start(suite, "toolmenu")
        check(loaded, "the replaced font file did not make the cache miss")
        check(differences(after, before), "the captions did not change with the font file")
        reference, _ = fresh(suite, "toolmenu")
        check(not differences(after, reference),
              "after the font changed the frame is not the one drawn without a cache")


def stamp(path):
    """A path's state as the cache stores it."""
    st = os.stat(path)
    return "%d %d %o %d %d.%09d" % (st.st_dev, st.st_ino, st.st_mode, st.st_size,
                                    st.st_mtime_ns // 10**9, st.st_mtime_ns % 10**9)


def case_unopenable_entry():
    with new_suite() as suite:
        not_a_font = os.path.join(suite.dir, "tzv11.exe")
        damages = [
            ("a face index the file does not have", lambda f: f[:6] + ["7"] + f[7:]),
            ("a file that is no font", lambda f: f[:5] + [not_a_font] + f[6:]),
        ]
        reference, _ = start(suite, "toolmenu")
        for what, damage in damages:
            with open(cache_file(suite), encoding="utf-8") as f:
                good = f.read()
            lines = good.splitlines()
            faces = [l.split("\t") for l in lines if l.startswith("f\t")]
            check(len(faces) == 1, "%d faces cached for toolmenu: %r" % (len(faces), faces))
            # Written in place, so that the file stays the user's; every stamp still holds.
            with open(cache_file(suite), "w", encoding="utf-8") as f:
                f.write(lines[0] + "\n" + "p\t%s\t%s\n" % (stamp(not_a_font), not_a_font))
                f.write("".join(l + "\n" for l in lines[1:] if l.startswith("p\t")))
                f.write("\t".join(damage(faces[0])) + "\n")
            said = []
            frame, loaded = start(suite, "toolmenu", said)
            check(loaded, "%s: fontconfig was not asked again" % what)
            faults = differences(frame, reference)
            check(not faults, "%s: %d pixels differ from the frame with the face, first %r" % (
                what, len(faults), faults[:5]))
            check(len(said) == 1 and "font cache" in said[0] and "does not open" in said[0],
                  "%s: stderr said %r" % (what, said))
            with open(cache_file(suite), encoding="utf-8") as f:
                rewritten = [l.split("\t") for l in f.read().splitlines() if l.startswith("f\t")]
            check(rewritten == faces, "%s: the cache holds %r, not %r" % (what, rewritten, faces))
            said = []
            frame, loaded = start(suite, "toolmenu", said)
            check(not loaded and not said and not differences(frame, reference),
                  "%s: the start after the rewrite was not a clean hit (fontconfig %s, stderr %r)"
                  % (what, "loaded" if loaded else "not loaded", said))


def case_late_text():
    """Text that the cache does not hold (the message of a start that fails, shown by a menu
    whose captions came from the cache) is drawn by FreeType loaded then, exactly as on a start
    with no cache at all."""
    with new_suite() as suite:
        os.chmod(os.path.join(suite.dir, "packbase.exe"), 0o644)  # a start that fails

        def message():
            app = launch(suite, "toolmenu")
            win = app_window(app)
            settled(win)
            before = "libfreetype" in maps_of(app)
            key(win, "Tab")  # from Gérer la TZV to Compacter
            key(win, "Return")
            frame = settled(find_window("^toolmenu.exe$"))
            after = "libfreetype" in maps_of(app)
            app.kill()  # killed: what it drew last is not kept
            return frame, before, after

        reference, _, _ = message()
        frame, before, after = message()
        check(not before and after, "FreeType %s the captions, %s the message" % (
            "loaded for" if before else "not loaded for", "loaded for" if after else "not loaded for"))
        faults = differences(frame, reference)
        check(not faults, "%d pixels of the message differ from a start without a cache, first %r"
              % (len(faults), faults[:5]))


if __name__ == "__main__":
    cases = {"first_frame_" + p: (lambda p=p: first_frame(p))
             for p in ("toolmenu", "enfant", "mkicons")}
    cases.update({n[5:]: f for n, f in globals().items() if n.startswith("case_")})
    list_cases(cases)
    if CASE not in cases:
        fail("unknown case " + CASE)
    with Xvfb():
        cases[CASE]()
    print("1 passed, 0 failed")
