#!/usr/bin/env python3
"""Draws the function catalogue icons (32x32 RGBA PNG) next to function.json.

Standard library only. Shapes are inside-tests sampled 4x4 per pixel for
anti-aliasing and composited in premultiplied alpha. Output is byte-for-byte
reproducible: fixed zlib level, no timestamps or other varying chunks.

    python3 make_icons.py                 # write the icons
    python3 make_icons.py --montage x.png # also write an 8x enlarged preview sheet
"""
import math
import os
import struct
import sys
import zlib

SIZE = 32
SS = 4  # samples per axis per pixel
OUT_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "function korvel")

# Palette (RGBA)
BLUE = (38, 120, 232, 255)
BLUE_DARK = (22, 78, 160, 255)
GREY = (84, 94, 108, 255)
GREY_LIGHT = (176, 184, 196, 255)
WHITE = (255, 255, 255, 255)
BLACK = (20, 22, 26, 255)
RED = (218, 54, 54, 255)
GREEN = (40, 168, 90, 255)
ORANGE = (240, 140, 30, 255)
YELLOW = (255, 214, 40, 255)
HILITE = (255, 230, 60, 200)
FOLDER_BACK = (226, 160, 40, 255)
FOLDER_FRONT = (250, 196, 70, 255)
EMBLEM = (150, 88, 8, 255)
PURPLE = (132, 84, 210, 255)


# ---------------------------------------------------------------- shapes
# A shape is (bbox, inside) with bbox = (x0, y0, x1, y1) in pixel units and
# inside(x, y) -> bool. Pixel (i, j) covers [i, i+1) x [j, j+1).

def circle(cx, cy, r):
    r2 = r * r
    return ((cx - r, cy - r, cx + r, cy + r),
            lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r2)


def ring(cx, cy, r, w):
    ro, ri = (r + w / 2) ** 2, (r - w / 2) ** 2
    e = r + w / 2
    return ((cx - e, cy - e, cx + e, cy + e),
            lambda x, y: ri <= (x - cx) ** 2 + (y - cy) ** 2 <= ro)


def _ang_in(a, a0, a1):
    # angles in degrees, screen y down so positive angles turn clockwise
    span = (a1 - a0) % 360
    return (a - a0) % 360 <= span


def arc(cx, cy, r, w, a0, a1):
    """Ring of radius r and width w from angle a0 clockwise to a1 (0 = right)."""
    bb, ins = ring(cx, cy, r, w)

    def f(x, y):
        if not ins(x, y):
            return False
        return _ang_in(math.degrees(math.atan2(y - cy, x - cx)), a0, a1)
    return bb, f


def ellipse(cx, cy, rx, ry):
    return ((cx - rx, cy - ry, cx + rx, cy + ry),
            lambda x, y: ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0)


def ellipse_ring(cx, cy, rx, ry, w):
    def f(x, y):
        o = ((x - cx) / (rx + w / 2)) ** 2 + ((y - cy) / (ry + w / 2)) ** 2
        i = ((x - cx) / max(rx - w / 2, 0.01)) ** 2 + ((y - cy) / max(ry - w / 2, 0.01)) ** 2
        return o <= 1.0 and i >= 1.0
    return (cx - rx - w, cy - ry - w, cx + rx + w, cy + ry + w), f


def rrect(x0, y0, x1, y1, r=0.0):
    def f(x, y):
        if x < x0 or x > x1 or y < y0 or y > y1:
            return False
        if r <= 0:
            return True
        dx = max(x0 + r - x, 0, x - (x1 - r))
        dy = max(y0 + r - y, 0, y - (y1 - r))
        return dx * dx + dy * dy <= r * r
    return (x0, y0, x1, y1), f


def rrect_outline(x0, y0, x1, y1, r, w):
    """Outline of width w centred on the rectangle's edge."""
    h = w / 2
    return diff(rrect(x0 - h, y0 - h, x1 + h, y1 + h, r + h if r > 0 else 0),
                rrect(x0 + h, y0 + h, x1 - h, y1 - h, max(r - h, 0)))


def line(x0, y0, x1, y1, w, cap=True):
    """Segment of width w; round caps, or flat when cap is False."""
    h = w / 2
    dx, dy = x1 - x0, y1 - y0
    ll = dx * dx + dy * dy or 1e-9

    def f(x, y):
        t = ((x - x0) * dx + (y - y0) * dy) / ll
        if not cap and (t < 0 or t > 1):
            return False
        t = min(max(t, 0.0), 1.0)
        px, py = x0 + t * dx - x, y0 + t * dy - y
        return px * px + py * py <= h * h
    return (min(x0, x1) - h, min(y0, y1) - h, max(x0, x1) + h, max(y0, y1) + h), f


def polyline(pts, w):
    return union(*[line(*pts[i], *pts[i + 1], w) for i in range(len(pts) - 1)])


def poly(pts):
    xs = [p[0] for p in pts]
    ys = [p[1] for p in pts]
    n = len(pts)

    def f(x, y):
        inside = False
        j = n - 1
        for i in range(n):
            xi, yi = pts[i]
            xj, yj = pts[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                inside = not inside
            j = i
        return inside
    return (min(xs), min(ys), max(xs), max(ys)), f


def union(*shapes):
    return ((min(s[0][0] for s in shapes), min(s[0][1] for s in shapes),
             max(s[0][2] for s in shapes), max(s[0][3] for s in shapes)),
            lambda x, y: any(s[1](x, y) for s in shapes))


def diff(a, *cut):
    return a[0], lambda x, y: a[1](x, y) and not any(c[1](x, y) for c in cut)


def intersect(a, b):
    return a[0], lambda x, y: a[1](x, y) and b[1](x, y)


def rotate(shape, cx, cy, deg):
    """The shape turned by deg (clockwise on screen) about (cx, cy)."""
    c, s = math.cos(math.radians(deg)), math.sin(math.radians(deg))
    (x0, y0, x1, y1), f = shape
    corners = [(x0, y0), (x1, y0), (x0, y1), (x1, y1)]
    rc = [(cx + (x - cx) * c - (y - cy) * s, cy + (x - cx) * s + (y - cy) * c) for x, y in corners]

    def g(x, y):
        dx, dy = x - cx, y - cy
        return f(cx + dx * c + dy * s, cy - dx * s + dy * c)
    return ((min(p[0] for p in rc), min(p[1] for p in rc),
             max(p[0] for p in rc), max(p[1] for p in rc)), g)


def translate(shape, tx, ty):
    (x0, y0, x1, y1), f = shape
    return (x0 + tx, y0 + ty, x1 + tx, y1 + ty), lambda x, y: f(x - tx, y - ty)


def scale(shape, cx, cy, k):
    (x0, y0, x1, y1), f = shape
    return ((cx + (x0 - cx) * k, cy + (y0 - cy) * k, cx + (x1 - cx) * k, cy + (y1 - cy) * k),
            lambda x, y: f(cx + (x - cx) / k, cy + (y - cy) / k))


# ---------------------------------------------------------------- canvas

class Canvas:
    def __init__(self, size=SIZE):
        self.n = size
        self.px = [[0.0, 0.0, 0.0, 0.0] for _ in range(size * size)]  # premultiplied

    def fill(self, shape, color):
        (x0, y0, x1, y1), inside = shape
        r, g, b, a = (c / 255.0 for c in color)
        i0, j0 = max(int(math.floor(x0)) - 1, 0), max(int(math.floor(y0)) - 1, 0)
        i1, j1 = min(int(math.ceil(x1)) + 1, self.n), min(int(math.ceil(y1)) + 1, self.n)
        offs = [(k + 0.5) / SS for k in range(SS)]
        total = SS * SS
        for j in range(j0, j1):
            for i in range(i0, i1):
                hits = 0
                for oy in offs:
                    for ox in offs:
                        if inside(i + ox, j + oy):
                            hits += 1
                if not hits:
                    continue
                k = a * hits / total
                p = self.px[j * self.n + i]
                inv = 1.0 - k
                p[0] = r * k + p[0] * inv
                p[1] = g * k + p[1] * inv
                p[2] = b * k + p[2] * inv
                p[3] = k + p[3] * inv

    def rgba_rows(self):
        rows = []
        for j in range(self.n):
            row = bytearray()
            for i in range(self.n):
                r, g, b, a = self.px[j * self.n + i]
                if a <= 0.0:
                    row += b"\0\0\0\0"
                    continue
                row += bytes((min(255, int(r / a * 255 + 0.5)), min(255, int(g / a * 255 + 0.5)),
                              min(255, int(b / a * 255 + 0.5)), min(255, int(a * 255 + 0.5))))
            rows.append(bytes(row))
        return rows


def png_bytes(width, height, rows, color_type=6):
    def chunk(tag, data):
        c = struct.pack(">I", len(data)) + tag + data
        return c + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)
    raw = b"".join(b"\0" + r for r in rows)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, color_type, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


# ---------------------------------------------------------------- reusable parts

def arrow_left(cx, cy, s, color, c):
    """Block arrow pointing left, s = half length."""
    c.fill(poly([(cx - s, cy), (cx - s * 0.1, cy - s * 0.75), (cx - s * 0.1, cy - s * 0.3),
                 (cx + s, cy - s * 0.3), (cx + s, cy + s * 0.3), (cx - s * 0.1, cy + s * 0.3),
                 (cx - s * 0.1, cy + s * 0.75)]), color)


def arrow_right(cx, cy, s, color, c):
    c.fill(poly([(cx + s, cy), (cx + s * 0.1, cy - s * 0.75), (cx + s * 0.1, cy - s * 0.3),
                 (cx - s, cy - s * 0.3), (cx - s, cy + s * 0.3), (cx + s * 0.1, cy + s * 0.3),
                 (cx + s * 0.1, cy + s * 0.75)]), color)


def tri(cx, cy, s, direction):
    """Small triangular arrow head centred at (cx, cy)."""
    d = {"up": [(0, -1), (-1, 0.6), (1, 0.6)], "down": [(0, 1), (-1, -0.6), (1, -0.6)],
         "left": [(-1, 0), (0.6, -1), (0.6, 1)], "right": [(1, 0), (-0.6, -1), (-0.6, 1)]}[direction]
    return poly([(cx + x * s, cy + y * s) for x, y in d])


def speaker(c, x, y, k, color):
    """Loudspeaker whose box starts at (x, y); k scales it (1.0 is about 12 px tall)."""
    c.fill(union(rrect(x, y + 3.5 * k, x + 3.5 * k, y + 8.5 * k, 0.6 * k),
                 poly([(x + 2.5 * k, y + 3.5 * k), (x + 8 * k, y), (x + 8 * k, y + 12 * k),
                       (x + 2.5 * k, y + 8.5 * k)])), color)


def mouse_body(c, x0, y0, x1, y1, color=GREY, fill=WHITE, w=1.8):
    r = (x1 - x0) / 2
    c.fill(rrect(x0, y0, x1, y1, r), fill)
    c.fill(rrect_outline(x0, y0, x1, y1, r, w), color)


def monitor(c, screen_color, x0=4, y0=5, x1=28, y1=21):
    c.fill(rrect(x0, y0, x1, y1, 1.8), GREY)
    c.fill(rrect(x0 + 2, y0 + 2, x1 - 2, y1 - 2, 0.5), screen_color)
    mx = (x0 + x1) / 2
    c.fill(poly([(mx - 2.5, y1), (mx + 2.5, y1), (mx + 3.5, y1 + 4), (mx - 3.5, y1 + 4)]), GREY)
    c.fill(rrect(mx - 7, y1 + 3.6, mx + 7, y1 + 5.6, 1), GREY)


def cursor(c, x, y, k=1.0, color=WHITE, edge=BLACK):
    pts = [(0, 0), (0, 13), (3.2, 10), (5.6, 15), (7.6, 14.1), (5.3, 9.3), (9.5, 9.3)]
    big = [(x + px * k, y + py * k) for px, py in pts]
    c.fill(scale(poly(big), x + 3.2 * k, y + 8 * k, 1.18), edge)
    c.fill(poly(big), color)


def document(c, x0, y0, x1, y1, fill=WHITE, edge=GREY, lines=True):
    fold = 4.0
    c.fill(poly([(x0, y0), (x1 - fold, y0), (x1, y0 + fold), (x1, y1), (x0, y1)]), edge)
    c.fill(poly([(x0 + 1.5, y0 + 1.5), (x1 - fold - 0.6, y0 + 1.5), (x1 - 1.5, y0 + fold + 0.6),
                 (x1 - 1.5, y1 - 1.5), (x0 + 1.5, y1 - 1.5)]), fill)
    c.fill(poly([(x1 - fold, y0), (x1, y0 + fold), (x1 - fold, y0 + fold)]), edge)
    if lines:
        y = y0 + fold + 3
        while y < y1 - 3:
            c.fill(line(x0 + 4, y, x1 - 4, y, 1.2, cap=False), GREY_LIGHT)
            y += 3


def lens(c, cx, cy, r, handle=True, glass=(210, 235, 255, 255)):
    if handle:
        d = r * 0.707
        c.fill(line(cx + d + 1, cy + d + 1, cx + d + 7, cy + d + 7, 4.2), GREY)
    c.fill(circle(cx, cy, r), glass)
    c.fill(ring(cx, cy, r, 2.6), BLUE_DARK)


# ---------------------------------------------------------------- icons

def i_uncheck(c):
    c.fill(rrect(5, 5, 27, 27, 4), WHITE)
    c.fill(rrect_outline(5, 5, 27, 27, 4, 2.2), GREY)


def i_checked(c):
    c.fill(rrect(4, 4, 28, 28, 5), BLUE)
    c.fill(polyline([(9.5, 16.5), (14, 21), (22.5, 11)], 3.4), WHITE)


def i_quit(c):
    c.fill(arc(16, 17, 10, 3.4, -55, 235), RED)
    c.fill(line(16, 4.5, 16, 15.5, 3.4), RED)


def i_setting(c):
    teeth = [rotate(rrect(13.3, 2.5, 18.7, 9, 1.0), 16, 16, k * 45) for k in range(8)]
    gear = diff(union(circle(16, 16, 10), *teeth), circle(16, 16, 4.2))
    c.fill(gear, GREY)


def i_default(c):
    c.fill(arc(16, 16, 9.5, 3.2, -80, 200), BLUE)
    c.fill(poly([(2.2, 14), (11.8, 14), (7, 6.5)]), BLUE)  # head at the open end, pointing on round


def i_disable(c):
    c.fill(ring(16, 16, 11, 3.6), RED)
    c.fill(line(8.2, 8.2, 23.8, 23.8, 3.6), RED)


def i_backward(c):
    c.fill(circle(16, 16, 13), BLUE)
    arrow_left(16, 16, 8, WHITE, c)


def i_forward(c):
    c.fill(circle(16, 16, 13), BLUE)
    arrow_right(16, 16, 8, WHITE, c)


def i_double_click(c):
    mouse_body(c, 8, 8, 24, 30)
    c.fill(intersect(rrect(8, 8, 24, 30, 8), rrect(8, 8, 16, 17)), BLUE)
    c.fill(rrect_outline(8, 8, 24, 30, 8, 1.8), GREY)
    c.fill(line(16, 8, 16, 17, 1.4), GREY)
    c.fill(line(8, 17, 24, 17, 1.4), GREY)
    c.fill(arc(11, 8, 4, 1.6, 200, 290), ORANGE)
    c.fill(arc(11, 8, 7.5, 1.6, 200, 290), ORANGE)


def _tilt(c, left):
    mouse_body(c, 9, 10, 23, 30)
    c.fill(rrect(14.2, 12, 17.8, 19, 1.8), GREY)
    col = BLUE
    if left:
        c.fill(line(5, 6, 12, 6, 2.4, cap=False), col)
        c.fill(tri(4, 6, 3.2, "left"), col)
    else:
        c.fill(line(20, 6, 27, 6, 2.4, cap=False), col)
        c.fill(tri(28, 6, 3.2, "right"), col)


def i_tilt_left(c):
    _tilt(c, True)


def i_tilt_right(c):
    _tilt(c, False)


def i_slow_down(c):
    c.fill(arc(16, 19, 11, 3, 180, 0), GREY)
    c.fill(arc(16, 19, 11, 3, 180, 235), GREEN)
    c.fill(line(16, 19, 9, 14.5, 2.4), RED)
    c.fill(circle(16, 19, 2.6), GREY)
    for a in (200, 240, 270, 300, 340):
        x = 16 + 6.8 * math.cos(math.radians(a))
        y = 19 + 6.8 * math.sin(math.radians(a))
        c.fill(circle(x, y, 0.9), GREY_LIGHT)
    c.fill(rrect(6, 24, 26, 26.4, 1.2), GREY)


def folder(c, emblem=None):
    c.fill(union(rrect(3, 6, 13, 12, 1.5), rrect(3, 9, 29, 27, 1.8)), FOLDER_BACK)
    c.fill(poly([(3, 13), (29, 13), (29, 27), (3, 27)]), FOLDER_FRONT)
    c.fill(rrect(3, 13, 29, 27.5, 1.8), FOLDER_FRONT)
    if emblem:
        emblem(c)


def i_folder_app(c):
    def em(c):
        for dx in (0, 5.5):
            for dy in (0, 5.5):
                c.fill(rrect(11 + dx, 15 + dy, 15.2 + dx, 19.2 + dy, 1), EMBLEM)
    folder(c, em)


def i_folder_media(c):
    def em(c):
        c.fill(ellipse(13, 23.2, 2.6, 2), EMBLEM)
        c.fill(ellipse(20.5, 21.8, 2.6, 2), EMBLEM)
        c.fill(line(15, 16, 15, 23, 1.6, cap=False), EMBLEM)
        c.fill(line(22.5, 14.6, 22.5, 21.6, 1.6, cap=False), EMBLEM)
        c.fill(poly([(14.2, 15.2), (23.3, 13.5), (23.3, 16.2), (14.2, 17.9)]), EMBLEM)
    folder(c, em)


def i_folder_hotkey(c):
    def em(c):
        c.fill(rrect(8.5, 15.5, 23.5, 25, 1.4), EMBLEM)
        for x in (10.5, 13.5, 16.5, 19.5):
            c.fill(rrect(x, 17.3, x + 2, 19.1), FOLDER_FRONT)
        c.fill(rrect(12, 21.2, 20, 23), FOLDER_FRONT)
    folder(c, em)


def i_folder_scroll(c):
    def em(c):
        c.fill(line(16, 18, 16, 23.5, 2.4, cap=False), EMBLEM)
        c.fill(tri(16, 17, 3.4, "up"), EMBLEM)
        c.fill(tri(16, 24.5, 3.4, "down"), EMBLEM)
    folder(c, em)


def i_folder_motion(c):
    def em(c):
        c.fill(arc(16, 25.5, 7, 2.6, 200, 330), EMBLEM)
        c.fill(tri(22.6, 20.6, 2.6, "right"), EMBLEM)
        c.fill(circle(9.8, 22.6, 1.6), EMBLEM)
    folder(c, em)


def i_folder_presenter(c):
    def em(c):
        c.fill(rrect(8.5, 15, 23.5, 23, 1), EMBLEM)
        c.fill(poly([(14.5, 16.8), (14.5, 21.2), (18.5, 19)]), FOLDER_FRONT)
        c.fill(line(16, 23, 16, 26, 1.5, cap=False), EMBLEM)
    folder(c, em)


def i_folder_video_call(c):
    def em(c):
        c.fill(rrect(8.5, 16, 19.5, 24.5, 1.6), EMBLEM)
        c.fill(poly([(19, 20.2), (24, 16.5), (24, 24), (19, 20.4)]), EMBLEM)
    folder(c, em)


def i_show_desktop(c):
    monitor(c, (90, 170, 245, 255))
    c.fill(rrect(8, 8.5, 11, 11.5, 0.6), WHITE)
    c.fill(rrect(8, 13, 11, 16, 0.6), WHITE)
    c.fill(rrect(6, 17, 26, 19), BLUE_DARK)


def i_calculator(c):
    c.fill(rrect(7, 3, 25, 29, 2.5), GREY)
    c.fill(rrect(9.5, 5.5, 22.5, 10.5, 1), (200, 236, 200, 255))
    for r in range(3):
        for k in range(3):
            col = ORANGE if k == 2 else WHITE
            c.fill(rrect(9.5 + k * 4.6, 13 + r * 5, 12.9 + k * 4.6, 16.4 + r * 5, 0.8), col)


def i_my_computer(c):
    c.fill(rrect(2.5, 6, 20.5, 20, 1.6), GREY)
    c.fill(rrect(4.5, 8, 18.5, 18, 0.5), (90, 170, 245, 255))
    c.fill(rrect(9, 20, 14, 23.5), GREY)
    c.fill(rrect(6, 23, 17, 25, 1), GREY)
    c.fill(rrect(21.5, 5, 29.5, 27, 1.4), GREY)
    c.fill(rrect(23.3, 8, 27.7, 9.4), GREY_LIGHT)
    c.fill(rrect(23.3, 11, 27.7, 12.4), GREY_LIGHT)
    c.fill(circle(25.5, 22, 1.4), GREEN)


def i_web_browser(c):
    c.fill(circle(16, 16, 12.5), (90, 170, 245, 255))
    g = BLUE_DARK
    c.fill(ring(16, 16, 12, 2), g)
    c.fill(ellipse_ring(16, 16, 5, 12, 1.6), g)
    c.fill(line(16, 4, 16, 28, 1.6, cap=False), g)
    c.fill(intersect(line(3, 16, 29, 16, 1.6, cap=False), circle(16, 16, 12)), g)
    c.fill(intersect(union(line(4, 10.2, 28, 10.2, 1.4, cap=False),
                           line(4, 21.8, 28, 21.8, 1.4, cap=False)), circle(16, 16, 12)), g)


def i_mute(c):
    speaker(c, 3, 10, 1.0, GREY)
    c.fill(line(17, 12, 26, 21, 2.6), RED)
    c.fill(line(26, 12, 17, 21, 2.6), RED)


def i_volume_up(c):
    speaker(c, 3, 10, 1.0, GREY)
    c.fill(line(16, 16, 27, 16, 3, cap=False), GREEN)
    c.fill(line(21.5, 10.5, 21.5, 21.5, 3, cap=False), GREEN)


def i_volume_down(c):
    speaker(c, 3, 10, 1.0, GREY)
    c.fill(line(16, 16, 27, 16, 3, cap=False), ORANGE)


def i_play_pause(c):
    c.fill(poly([(4, 7), (4, 25), (16, 16)]), BLUE)
    c.fill(rrect(19, 7, 22.5, 25, 0.8), GREY)
    c.fill(rrect(25, 7, 28.5, 25, 0.8), GREY)


def i_copy(c):
    document(c, 4, 3, 19, 22)
    document(c, 12, 10, 27, 29, fill=(225, 238, 255, 255), edge=BLUE)


def i_cut(c):
    c.fill(line(10.5, 4, 19.5, 20, 2.4), GREY)
    c.fill(line(21.5, 4, 12.5, 20, 2.4), GREY)
    c.fill(ring(10, 24, 4, 2.4), RED)
    c.fill(ring(22, 24, 4, 2.4), RED)
    c.fill(circle(16, 15.2, 1.2), WHITE)


def i_paste(c):
    c.fill(rrect(5, 5, 23, 29, 2), (176, 124, 70, 255))
    c.fill(rrect(9.5, 2.5, 18.5, 8, 1.4), GREY)
    c.fill(rrect(7.5, 8.5, 20.5, 26.5, 0.6), (240, 232, 220, 255))
    document(c, 14, 13, 28, 30, fill=WHITE, edge=BLUE)


def i_find(c):
    document(c, 4, 3, 21, 27)
    c.fill(line(21, 21.5, 27, 27.5, 3.6), GREY)
    c.fill(circle(17, 17, 6), (210, 235, 255, 230))
    c.fill(ring(17, 17, 6, 2.4), BLUE_DARK)


def i_select_all(c):
    c.fill(rrect(9, 9, 23, 23, 1), (120, 175, 245, 255))
    for k in range(5):
        a, b = 3.5 + k * 5.5, 3.5 + k * 5.5 + 3
        c.fill(line(a, 4, min(b, 28), 4, 1.8, cap=False), BLUE_DARK)
        c.fill(line(a, 28, min(b, 28), 28, 1.8, cap=False), BLUE_DARK)
        c.fill(line(4, a, 4, min(b, 28), 1.8, cap=False), BLUE_DARK)
        c.fill(line(28, a, 28, min(b, 28), 1.8, cap=False), BLUE_DARK)


def i_undo(c):
    c.fill(arc(17, 18, 8.5, 3.4, 200, 100), BLUE)
    c.fill(poly([(2.5, 14.5), (11.5, 8), (11.5, 19)]), BLUE)


def i_start_menu(c):
    for x in (5, 16.8):
        for y in (5, 16.8):
            c.fill(rrect(x, y, x + 10.2, y + 10.2, 1.2), BLUE)


def i_custom_key(c):
    c.fill(rrect(3, 6, 29, 26, 3), GREY)
    c.fill(rrect(5.5, 7.5, 26.5, 22, 2.2), (236, 240, 246, 255))
    # a plus sign: the key is the user's own choice
    c.fill(line(16, 10.5, 16, 19, 2.6, cap=False), BLUE)
    c.fill(line(11.7, 14.75, 20.3, 14.75, 2.6, cap=False), BLUE)


def i_scroll_horizontal(c):
    c.fill(rrect(13, 8, 19, 24, 3), GREY)
    c.fill(line(15, 11, 17, 11, 1, cap=False), GREY_LIGHT)
    c.fill(line(15, 14, 17, 14, 1, cap=False), GREY_LIGHT)
    c.fill(line(15, 17, 17, 17, 1, cap=False), GREY_LIGHT)
    c.fill(line(15, 20, 17, 20, 1, cap=False), GREY_LIGHT)
    c.fill(tri(5, 16, 4, "left"), BLUE)
    c.fill(tri(27, 16, 4, "right"), BLUE)


def i_scroll_volume(c):
    speaker(c, 2, 10, 1.0, GREY)
    c.fill(rrect(18.5, 11, 23.5, 21, 2.5), GREY)
    c.fill(tri(21, 6.5, 3.2, "up"), GREEN)
    c.fill(tri(21, 25.5, 3.2, "down"), GREEN)


def i_scroll_page(c):
    document(c, 3, 4, 18, 28)
    c.fill(tri(24, 8.5, 4, "up"), BLUE)
    c.fill(rrect(22.2, 12, 25.8, 20), BLUE)
    c.fill(tri(24, 23.5, 4, "down"), BLUE)


def _browser_pair(c, color, reversed_):
    c.fill(rrect(2.5, 4, 29.5, 28, 2.5), GREY)
    c.fill(rrect(4.5, 8.5, 27.5, 26, 1), WHITE)
    for x in (5.5, 8.5, 11.5):
        c.fill(circle(x, 6.2, 1), WHITE)
    top, bottom = (arrow_right, arrow_left) if reversed_ else (arrow_left, arrow_right)
    top(16, 13.2, 7, color, c)
    bottom(16, 21.2, 7, color, c)


def i_scroll_browser(c):
    _browser_pair(c, BLUE, False)


def i_scroll_browser_rev(c):
    _browser_pair(c, ORANGE, True)


def _gesture(c):
    c.fill(arc(14, 22, 9, 2.2, 190, 290), PURPLE)
    cursor(c, 4.5, 15, 0.8)


def i_motion_scroll(c):
    _gesture(c)
    c.fill(rrect(22.2, 10.5, 25.8, 20.5), BLUE)
    c.fill(tri(24, 7, 4, "up"), BLUE)
    c.fill(tri(24, 24, 4, "down"), BLUE)


def i_motion_volume(c):
    _gesture(c)
    speaker(c, 18, 8, 1.0, GREY)
    c.fill(arc(26, 14, 3, 1.6, -60, 60), GREEN)


def _spot(c, with_cursor):
    c.fill(rrect(2, 3, 30, 29, 3), (46, 52, 62, 255))
    c.fill(circle(16, 16, 10), (255, 236, 140, 90))
    c.fill(circle(16, 16, 8.2), (255, 236, 120, 255))
    if with_cursor:
        cursor(c, 14.5, 12.5, 0.7)


def i_spotlight(c):
    _spot(c, True)


def i_spotlight_nocursor(c):
    _spot(c, False)


def i_magnifier(c):
    lens(c, 13, 13, 9)
    c.fill(line(13, 8.5, 13, 17.5, 2.6, cap=False), BLUE_DARK)
    c.fill(line(8.5, 13, 17.5, 13, 2.6, cap=False), BLUE_DARK)


def i_highlight(c):
    c.fill(rrect(3, 25, 22, 29.5, 1), HILITE)
    pen = union(rrect(12.5, 2, 19.5, 17.5, 1.5), poly([(12.5, 17), (19.5, 17), (17.6, 21.5), (14.4, 21.5)]))
    pen = rotate(pen, 16, 13, 35)
    c.fill(translate(pen, 0.5, 0), GREY)
    band = rotate(rrect(12.5, 12.5, 19.5, 15.5), 16, 13, 35)
    c.fill(translate(band, 0.5, 0), YELLOW)
    tip = rotate(poly([(14.4, 21), (17.6, 21), (16.7, 24.5), (15.3, 24.5)]), 16, 13, 35)
    c.fill(translate(tip, 0.5, 0), ORANGE)


def _brackets(c, color=GREY):
    w, L = 2.4, 7
    for (x, y, sx, sy) in ((3, 3, 1, 1), (29, 3, -1, 1), (3, 29, 1, -1), (29, 29, -1, -1)):
        c.fill(line(x, y, x + sx * L, y, w, cap=False), color)
        c.fill(line(x, y, x, y + sy * L, w, cap=False), color)
        c.fill(rrect(x - w / 2, y - w / 2, x + w / 2, y + w / 2), color)  # square outer corner


def i_snap_free(c):
    _brackets(c)
    blob = [(9, 17), (10, 11), (15, 9), (21, 10.5), (23.5, 15), (21, 20.5), (16, 23), (11, 21.5)]
    c.fill(poly(blob), (120, 175, 245, 160))
    n = len(blob)
    for k in range(n):
        a, b = blob[k], blob[(k + 1) % n]
        c.fill(line(a[0], a[1], a[0] + (b[0] - a[0]) * 0.6, a[1] + (b[1] - a[1]) * 0.6, 1.6), BLUE_DARK)


def i_snap_rect(c):
    _brackets(c)
    c.fill(rrect(9, 10, 23, 22), (120, 175, 245, 160))
    for k in range(4):
        x = 9 + k * 4
        c.fill(line(x, 10, min(x + 2.4, 23), 10, 1.6, cap=False), BLUE_DARK)
        c.fill(line(x, 22, min(x + 2.4, 23), 22, 1.6, cap=False), BLUE_DARK)
    for k in range(3):
        y = 10 + k * 4
        c.fill(line(9, y, 9, min(y + 2.4, 22), 1.6, cap=False), BLUE_DARK)
        c.fill(line(23, y, 23, min(y + 2.4, 22), 1.6, cap=False), BLUE_DARK)


def _screen(c, fill):
    c.fill(rrect(2.5, 4, 29.5, 7, 1.4), GREY)
    c.fill(rrect(4, 6, 28, 23), fill)
    c.fill(rrect_outline(4, 6, 28, 23, 0, 1.4), GREY)
    c.fill(line(16, 23, 16, 26.5, 1.8, cap=False), GREY)
    c.fill(line(16, 25, 10.5, 29.5, 1.8), GREY)
    c.fill(line(16, 25, 21.5, 29.5, 1.8), GREY)


def i_slide_show(c):
    _screen(c, WHITE)
    c.fill(poly([(13, 9.5), (13, 19.5), (21, 14.5)]), GREEN)


def i_black_screen(c):
    _screen(c, BLACK)


def i_prev_slide(c):
    _screen(c, WHITE)
    c.fill(tri(16, 11.5, 4.6, "up"), BLUE)
    c.fill(rrect(14.2, 13.5, 17.8, 20), BLUE)


def i_video_toggle(c):
    c.fill(rrect(3, 9, 20, 23, 2.5), BLUE)
    c.fill(poly([(19, 16), (29, 9.5), (29, 22.5)]), BLUE)
    c.fill(circle(8, 13.5, 1.6), WHITE)


def i_mic_toggle(c):
    c.fill(rrect(11.5, 3, 20.5, 19, 4.5), GREY)
    c.fill(arc(16, 14.5, 8, 2.2, 0, 180), GREY)
    c.fill(line(16, 22.5, 16, 27, 2.2, cap=False), GREY)
    c.fill(line(11, 28, 21, 28, 2.2), GREY)
    c.fill(line(6, 5, 26, 27, 2.6), RED)


ICONS = {
    "uncheck.png": i_uncheck, "checked.png": i_checked, "quit.png": i_quit, "setting.png": i_setting,
    "f_default.png": i_default, "f_disable.png": i_disable,
    "f_backward.png": i_backward, "f_forward.png": i_forward, "f_double_click.png": i_double_click,
    "f_tilt_left.png": i_tilt_left, "f_tilt_right.png": i_tilt_right, "f_slow_down.png": i_slow_down,
    "folder_app.png": i_folder_app, "f_show_desktop.png": i_show_desktop,
    "f_calculator.png": i_calculator, "f_my_computer.png": i_my_computer,
    "f_web_browser.png": i_web_browser,
    "folder_media.png": i_folder_media, "f_mute.png": i_mute, "f_volume_up.png": i_volume_up,
    "f_volume_down.png": i_volume_down, "f_play_pause.png": i_play_pause,
    "folder_hotkey.png": i_folder_hotkey, "f_copy.png": i_copy, "f_cut.png": i_cut,
    "f_paste.png": i_paste, "f_find.png": i_find, "f_select_all.png": i_select_all,
    "f_undo.png": i_undo, "f_start_menu.png": i_start_menu,
    "f_custom_key.png": i_custom_key,
    "folder_scroll.png": i_folder_scroll, "f_scroll_horizontal.png": i_scroll_horizontal,
    "f_scroll_volume.png": i_scroll_volume, "f_scroll_page.png": i_scroll_page,
    "f_scroll_browser.png": i_scroll_browser, "f_scroll_browser_rev.png": i_scroll_browser_rev,
    "folder_motion.png": i_folder_motion, "f_motion_scroll.png": i_motion_scroll,
    "f_motion_volume.png": i_motion_volume,
    "folder_presenter.png": i_folder_presenter, "f_spotlight.png": i_spotlight,
    "f_spotlight_nocursor.png": i_spotlight_nocursor, "f_magnifier.png": i_magnifier,
    "f_highlight.png": i_highlight, "f_snap_free.png": i_snap_free, "f_snap_rect.png": i_snap_rect,
    "f_slide_show.png": i_slide_show, "f_black_screen.png": i_black_screen,
    "f_prev_slide.png": i_prev_slide,
    "folder_video_call.png": i_folder_video_call, "f_video_toggle.png": i_video_toggle,
    "f_mic_toggle.png": i_mic_toggle,
}


def render(draw):
    c = Canvas()
    draw(c)
    return c.rgba_rows()


def montage(images, path, zoom=8, cols=8):
    """Enlarged sheet on a checkerboard, for looking the icons over."""
    cell = SIZE * zoom + 8
    rows_n = (len(images) + cols - 1) // cols
    W, H = cols * cell, rows_n * cell
    sheet = [bytearray(W * 3) for _ in range(H)]
    for y in range(H):
        for x in range(W):
            v = 235 if ((x // 8) + (y // 8)) % 2 else 250
            sheet[y][x * 3:x * 3 + 3] = bytes((v, v, v))
    for n, rows in enumerate(images):
        ox, oy = (n % cols) * cell + 4, (n // cols) * cell + 4
        for y in range(SIZE * zoom):
            src = rows[y // zoom]
            line_ = sheet[oy + y]
            for x in range(SIZE * zoom):
                r, g, b, a = src[(x // zoom) * 4:(x // zoom) * 4 + 4]
                if not a:
                    continue
                bg = line_[(ox + x) * 3]
                line_[(ox + x) * 3:(ox + x) * 3 + 3] = bytes(
                    (r * a + bg * (255 - a)) // 255 for r in (r, g, b))
    with open(path, "wb") as f:
        f.write(png_bytes(W, H, [bytes(r) for r in sheet], color_type=2))


def main(argv):
    only = None
    montage_path = None
    args = list(argv)
    while args:
        a = args.pop(0)
        if a == "--montage":
            montage_path = args.pop(0)
        elif a == "--only":
            only = set(args.pop(0).split(","))
    rendered = []
    for name, draw in ICONS.items():
        if only and name not in only:
            continue
        rows = render(draw)
        rendered.append(rows)
        with open(os.path.join(OUT_DIR, name), "wb") as f:
            f.write(png_bytes(SIZE, SIZE, rows))
    if montage_path:
        montage(rendered, montage_path)
    print("wrote %d icons to %s" % (len(rendered), OUT_DIR))


if __name__ == "__main__":
    main(sys.argv[1:])
