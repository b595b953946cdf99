#!/usr/bin/env python3
"""The icon theme's sizes of the suite's icon, read back with zlib and an XML parser: the PNGs
are RGBA of 32, 48 and 256 pixels showing the 32-pixel picture (256 as exact 8-fold pixels, 48
softened only where a pixel straddles two), and the SVG paints exactly the 32-pixel picture."""
import os
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "e2e",
                                "harness"))
from xtest import check  # noqa: E402


def read_png(path):
    with open(path, "rb") as f:
        data = f.read()
    check(data[:8] == b"\x89PNG\r\n\x1a\n", path + ": not a PNG")
    pos, idat, ihdr = 8, b"", None
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        crc, = struct.unpack(">I", data[pos + 8 + n:pos + 12 + n])
        check(zlib.crc32(kind + body) == crc, "%s: bad CRC in %s" % (path, kind))
        if kind == b"IHDR":
            ihdr = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    w, h, depth, colour, _, _, interlace = ihdr
    check((depth, colour, interlace) == (8, 6, 0), "%s: not 8-bit RGBA: %s" % (path, ihdr))
    raw = zlib.decompress(idat)
    check(len(raw) == h * (1 + 4 * w), path + ": wrong data size")
    rows = []
    for y in range(h):
        line = raw[y * (1 + 4 * w):(y + 1) * (1 + 4 * w)]
        check(line[0] == 0, path + ": filtered row")
        rows.append([tuple(line[1 + 4 * x:5 + 4 * x]) for x in range(w)])
    return w, h, rows


args = dict(a.split("=", 1) for a in sys.argv[1:])
with tempfile.TemporaryDirectory(prefix="tzv-icons-") as out:
    subprocess.run([args["picgen"], out], check=True)
    sizes = {}
    for name, size in (("tzv11.png", 32), ("tzv11-48.png", 48), ("tzv11-256.png", 256)):
        w, h, rows = read_png(os.path.join(out, name))
        check((w, h) == (size, size), "%s is %d x %d" % (name, w, h))
        sizes[size] = rows
    svg = ET.parse(os.path.join(out, "tzv11.svg")).getroot()

small = sizes[32]
alphas = {p[3] for row in small for p in row}
check(alphas == {0, 255}, "the 32-pixel icon's alpha values: %s" % alphas)
check(40 < sum(p[3] == 0 for row in small for p in row) < 32 * 32 - 300,
      "the 32-pixel icon is not a picture with a transparent surround")

big = sizes[256]
bad = [(x, y) for y in range(256) for x in range(256) if big[y][x] != small[y // 8][x // 8]]
check(not bad, "256 px differs from the 32 px picture at %s" % bad[:5])

# 48 = 32 x 1.5: pixel 3k lies inside source pixel 2k, 3k + 2 inside 2k + 1, 3k + 1 straddles.
def covered(i):
    k, r = divmod(i, 3)
    return [2 * k] if r == 0 else [2 * k + 1] if r == 2 else [2 * k, 2 * k + 1]

mid = sizes[48]
for y in range(48):
    for x in range(48):
        under = [small[sy][sx] for sy in covered(y) for sx in covered(x)]
        got = mid[y][x]
        if len(under) == 1:
            check(got == under[0], "48 px at %d,%d is %s, not %s" % (x, y, got, under[0]))
            continue
        alpha = sum(p[3] for p in under) / len(under)
        check(abs(got[3] - alpha) <= 1, "48 px alpha at %d,%d: %d for %s" % (x, y, got[3], under))
        opaque = [p for p in under if p[3]]
        for c in range(3):
            if opaque:
                check(min(p[c] for p in opaque) <= got[c] <= max(p[c] for p in opaque),
                      "48 px at %d,%d: %s outside %s" % (x, y, got, opaque))

ns = "{http://www.w3.org/2000/svg}"
check(svg.tag == ns + "svg" and svg.get("viewBox") == "0 0 32 32", "svg root %s" % svg.attrib)
painted = [[None] * 32 for _ in range(32)]
for rect in svg.iter(ns + "rect"):
    x, y, w, h = (int(rect.get(k)) for k in ("x", "y", "width", "height"))
    fill = rect.get("fill")
    rgb = tuple(int(fill[i:i + 2], 16) for i in (1, 3, 5))
    for yy in range(y, y + h):
        for xx in range(x, x + w):
            check(painted[yy][xx] is None, "svg paints %d,%d twice" % (xx, yy))
            painted[yy][xx] = rgb
want = [[p[:3] if p[3] else None for p in row] for row in small]
check(painted == want, "the SVG paints another picture than the 32-pixel PNG")
print("1 passed, 0 failed")
