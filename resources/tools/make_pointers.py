#!/usr/bin/env python3
"""Draw Keltrune's pointers and application icon.

Usage: make_pointers.py OUTDIR

Writes HAND-M.CUR, drag.ico, keltrune.png and keltrune.svg into OUTDIR.
Standard library only, so the artwork can be rebuilt on any build machine.
Shapes are signed distance functions; a pixel's coverage is taken from the
distance at its centre, which gives cheap one-pixel anti-aliasing.
"""

import math
import os
import struct
import sys
import zlib


# ---------------------------------------------------------------- shapes

class Shape:
    """A signed distance function (negative inside) plus a bounding box,
    so painting only visits pixels that can be touched."""

    def __init__(self, dist, box):
        self.dist = dist
        self.box = box  # x0, y0, x1, y1


def capsule(ax, ay, bx, by, r):
    def dist(x, y):
        px, py, vx, vy = x - ax, y - ay, bx - ax, by - ay
        t = max(0.0, min(1.0, (px * vx + py * vy) / (vx * vx + vy * vy)))
        return math.hypot(px - vx * t, py - vy * t) - r
    return Shape(dist, (min(ax, bx) - r, min(ay, by) - r,
                        max(ax, bx) + r, max(ay, by) + r))


def rbox(x0, y0, x1, y1, r):
    cx, cy, hx, hy = (x0 + x1) / 2, (y0 + y1) / 2, (x1 - x0) / 2 - r, (y1 - y0) / 2 - r

    def dist(x, y):
        qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
        return math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - r
    return Shape(dist, (x0, y0, x1, y1))


def polygon(pts):
    n = len(pts)

    def dist(x, y):
        best, inside = float("inf"), False
        for i in range(n):
            (ax, ay), (bx, by) = pts[i], pts[i - 1]
            ex, ey, wx, wy = bx - ax, by - ay, x - ax, y - ay
            t = max(0.0, min(1.0, (wx * ex + wy * ey) / (ex * ex + ey * ey)))
            best = min(best, math.hypot(wx - ex * t, wy - ey * t))
            if (ay > y) != (by > y) and x < ax + (y - ay) * ex / ey:
                inside = not inside
        return -best if inside else best
    xs, ys = [p[0] for p in pts], [p[1] for p in pts]
    return Shape(dist, (min(xs), min(ys), max(xs), max(ys)))


def ellipse(cx, cy, rx, ry, degrees):
    c, s = math.cos(math.radians(degrees)), math.sin(math.radians(degrees))

    def dist(x, y):
        u, v = (x - cx) * c + (y - cy) * s, -(x - cx) * s + (y - cy) * c
        k = math.hypot(u / rx, v / ry)
        g = math.hypot(u / (rx * rx), v / (ry * ry))
        # First-order distance estimate; exact enough for edge anti-aliasing.
        return (k - 1) * k / g if g > 1e-9 else -min(rx, ry)
    r = max(rx, ry)
    return Shape(dist, (cx - r, cy - r, cx + r, cy + r))


def grown(shape, by):
    x0, y0, x1, y1 = shape.box
    return Shape(lambda x, y: shape.dist(x, y) - by,
                 (x0 - by, y0 - by, x1 + by, y1 + by))


def clipped_below(shape, top):
    """Only the part of shape lower than y = top."""
    x0, y0, x1, y1 = shape.box
    return Shape(lambda x, y: max(shape.dist(x, y), top - y), (x0, max(y0, top), x1, y1))


# ---------------------------------------------------------------- canvas

class Canvas:
    """Straight (non-premultiplied) RGBA floats, 0..1."""

    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [[0.0, 0.0, 0.0, 0.0] for _ in range(w * h)]

    def paint(self, shape, colour, alpha=1.0):
        """colour is (r, g, b) or a function of y giving (r, g, b)."""
        x0, y0, x1, y1 = shape.box
        for y in range(max(0, int(y0) - 1), min(self.h, int(y1) + 2)):
            rgb = colour(y + 0.5) if callable(colour) else colour
            for x in range(max(0, int(x0) - 1), min(self.w, int(x1) + 2)):
                a = max(0.0, min(1.0, 0.5 - shape.dist(x + 0.5, y + 0.5))) * alpha
                if a <= 0.0:
                    continue
                p = self.px[y * self.w + x]
                out = a + p[3] * (1 - a)
                for i in range(3):
                    p[i] = (rgb[i] * a + p[i] * p[3] * (1 - a)) / out
                p[3] = out

    def outlined(self, shape, fill=(1, 1, 1), line=(0, 0, 0), width=1.0):
        self.paint(grown(shape, width), line)
        self.paint(shape, fill)

    def bytes_rgba(self, y):
        return bytes(min(255, int(c * 255 + 0.5)) for p in self.px[y * self.w:(y + 1) * self.w] for c in p)


# ---------------------------------------------------------------- file formats

def icon_file(canvas, kind, hot_x=0, hot_y=0):
    """ICO (kind 1) or CUR (kind 2) holding one 32-bit image.

    For cursors the directory entry's planes/bitcount fields carry the hotspot.
    """
    w, h = canvas.w, canvas.h
    xor = bytearray()
    mask = bytearray()
    mask_stride = ((w + 31) // 32) * 4
    for y in reversed(range(h)):  # DIBs are stored bottom-up
        row_mask = bytearray(mask_stride)
        for x in range(w):
            r, g, b, a = (min(255, int(c * 255 + 0.5)) for c in canvas.px[y * w + x])
            xor += bytes((b, g, r, a))
            if a == 0:
                row_mask[x // 8] |= 0x80 >> (x % 8)  # transparent for old readers
        mask += row_mask
    header = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, 32, 0,
                         len(xor) + len(mask), 0, 0, 0, 0)
    image = header + bytes(xor) + bytes(mask)
    if kind == 2:
        f1, f2 = hot_x, hot_y
    else:
        f1, f2 = 1, 32
    directory = struct.pack("<HHH", 0, kind, 1)
    entry = struct.pack("<BBBBHHII", w % 256, h % 256, 0, 0, f1, f2, len(image), 6 + 16)
    return directory + entry + image


def png_file(canvas):
    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data))
    raw = b"".join(b"\0" + canvas.bytes_rgba(y) for y in range(canvas.h))
    ihdr = struct.pack(">IIBBBBB", canvas.w, canvas.h, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


# ---------------------------------------------------------------- artwork

HAND_HOTSPOT = (11, 0)  # first outline pixel of the index fingertip, see draw_hand()


def draw_hand():
    c = Canvas(32, 32)
    palm = rbox(7.5, 14.5, 27.0, 28.0, 3.5)
    c.outlined(capsule(9.0, 21.0, 4.6, 16.2, 2.2))    # thumb
    c.outlined(palm)
    c.outlined(capsule(11.5, 3.5, 11.5, 17.0, 2.2))   # index finger; outline tip reaches y 0.1
    c.outlined(capsule(16.0, 12.6, 16.0, 17.0, 2.2))  # middle (curled)
    c.outlined(capsule(20.4, 13.6, 20.4, 17.5, 2.2))  # ring
    c.outlined(capsule(24.6, 15.2, 24.6, 18.0, 1.9))  # little finger
    # Fingers' lower outlines must not show on the palm; only the knuckle gaps stay.
    c.paint(clipped_below(grown(palm, -1.2), 19.5), (1, 1, 1))
    c.paint(Shape(lambda x, y: max(abs(y - 28.6) - 0.6, abs(x - 17.2) - 8.2), (9, 28, 26, 30)),
            (0, 0, 0))  # cuff line
    return c


BLUE = (0.08, 0.40, 0.75)


def draw_drag():
    c = Canvas(32, 32)
    # Plain arrow whose tip is at (1, 1): the lead sets the hotspot there.
    c.outlined(polygon([(1.5, 1.5), (1.5, 17.0), (5.0, 13.6), (7.6, 19.4),
                        (10.2, 18.3), (7.8, 12.6), (12.6, 12.6)]))
    # A small list: the entry being moved.
    c.outlined(rbox(11.5, 15.5, 23.5, 30.5, 1.0))
    for y in (19.0, 23.0, 27.0):
        c.paint(rbox(13.8, y - 0.7, 21.2, y + 0.7, 0.5), (0.25, 0.25, 0.25))
    # Up/down arrow next to it.
    white = (1, 1, 1)
    up = polygon([(27.5, 11.5), (31.0, 16.5), (24.0, 16.5)])
    down = polygon([(27.5, 31.0), (31.0, 26.0), (24.0, 26.0)])
    shaft = rbox(26.5, 15.5, 28.5, 27.0, 0.3)
    for part in (up, down, shaft):
        c.paint(grown(part, 1.0), white)
    for part in (up, down, shaft):
        c.paint(part, BLUE)
    return c


# The icon geometry is shared with the SVG so both stay identical.
ICON = {
    "head1": (78, 184), "head2": (150, 164), "head_r": (26, 19), "head_angle": -25,
    "stem1": (92, 72, 103, 184), "stem2": (164, 52, 175, 164),
    "beam": [(92, 72), (175, 52), (175, 80), (92, 100)],
    "up": [(208, 56), (224, 84), (192, 84)],
    "down": [(208, 200), (224, 172), (192, 172)],
    "scale": (206, 92, 210, 164),
}
TOP, BOTTOM, AMBER = (0x17, 0x84, 0x94), (0x0b, 0x3d, 0x5c), (0xff, 0xc8, 0x57)


def draw_app_icon():
    c = Canvas(256, 256)

    def gradient(y):
        t = max(0.0, min(1.0, (y - 16) / 224))
        return tuple((a + (b - a) * t) / 255 for a, b in zip(TOP, BOTTOM))
    c.paint(rbox(16, 16, 240, 240, 44), gradient)
    white = (1, 1, 1)
    rx, ry = ICON["head_r"]
    for head in ("head1", "head2"):
        c.paint(ellipse(*ICON[head], rx, ry, ICON["head_angle"]), white)
    for stem in ("stem1", "stem2"):
        c.paint(rbox(*ICON[stem], 0), white)
    c.paint(polygon(ICON["beam"]), white)
    amber = tuple(v / 255 for v in AMBER)
    c.paint(polygon(ICON["up"]), amber)
    c.paint(polygon(ICON["down"]), amber)
    c.paint(rbox(*ICON["scale"], 2), amber, alpha=0.6)
    return c


def app_icon_svg():
    def pts(p):
        return " ".join(f"{x},{y}" for x, y in p)

    def rect(r, rad=0):
        x0, y0, x1, y1 = r
        return f'x="{x0}" y="{y0}" width="{x1 - x0}" height="{y1 - y0}" rx="{rad}"'
    rx, ry = ICON["head_r"]
    heads = "\n".join(
        f'    <ellipse cx="{cx}" cy="{cy}" rx="{rx}" ry="{ry}" '
        f'transform="rotate({ICON["head_angle"]} {cx} {cy})"/>'
        for cx, cy in (ICON["head1"], ICON["head2"]))
    hexc = "#%02x%02x%02x"
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">
  <title>Keltrune</title>
  <defs>
    <linearGradient id="bg" x1="0" y1="16" x2="0" y2="240" gradientUnits="userSpaceOnUse">
      <stop offset="0" stop-color="{hexc % TOP}"/>
      <stop offset="1" stop-color="{hexc % BOTTOM}"/>
    </linearGradient>
  </defs>
  <rect {rect((16, 16, 240, 240), 44)} fill="url(#bg)"/>
  <g fill="#ffffff">
{heads}
    <rect {rect(ICON["stem1"])}/>
    <rect {rect(ICON["stem2"])}/>
    <polygon points="{pts(ICON["beam"])}"/>
  </g>
  <g fill="{hexc % AMBER}">
    <polygon points="{pts(ICON["up"])}"/>
    <polygon points="{pts(ICON["down"])}"/>
    <rect {rect(ICON["scale"], 2)} fill-opacity="0.6"/>
  </g>
</svg>
"""


def write(path, data):
    # Write beside the target and rename so a failed run never leaves half a file.
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def main(argv):
    if len(argv) != 2:
        print("usage: make_pointers.py OUTDIR", file=sys.stderr)
        return 2
    out = argv[1]
    os.makedirs(out, exist_ok=True)
    write(os.path.join(out, "HAND-M.CUR"), icon_file(draw_hand(), 2, *HAND_HOTSPOT))
    write(os.path.join(out, "drag.ico"), icon_file(draw_drag(), 1))
    write(os.path.join(out, "keltrune.png"), png_file(draw_app_icon()))
    write(os.path.join(out, "keltrune.svg"), app_icon_svg().encode("utf-8"))
    print("HAND-M.CUR hotspot: x=%d y=%d" % HAND_HOTSPOT)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
