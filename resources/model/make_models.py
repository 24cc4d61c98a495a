#!/usr/bin/env python3
"""Writes the model package: one folder per model with its model.json and picture.

    python3 make_models.py                  # write "model korvel/"
    python3 make_models.py --check DIR      # also write marker check images into DIR

Standard library only. Every picture is drawn from the same geometry that gives the
marker positions in model.json, so a marker always lands on the button it names.
Shapes are polygons filled by a scanline rasteriser with 5 sub-rows per pixel and
exact horizontal coverage, composited in premultiplied alpha. The output is
byte-for-byte reproducible (fixed zlib level, no time stamps).
"""
import json
import math
import os
import struct
import sys
import zlib
from itertools import accumulate
from operator import add

HERE = os.path.dirname(os.path.abspath(__file__))
OUT_DIR = os.path.join(HERE, "model korvel")

# ------------------------------------------------------------------ identification
# Families as the probes fill the device record:
#   1   receiver: modelId from the status reply; no sub ids, no USB ids read  -> vid 0, usb 0
#   2   receiver/Bluetooth: modelId and subVendorId from the "QB" reply, USB ids from the
#       attributes (a second, id-less copy is made by the loader)
#   6   Bluetooth on the vendor page: modelId only                           -> vid 0, usb 0
#   254 any other mouse: only the USB ids                                    -> model_id 0, vid 0
# No family fills subProductId, so pid is 0 everywhere (the device key of a binding compares it).
# Model ids are unique over the whole package: the raw-input lookup compares only
# model id and USB ids, and families 1, 6 and the id-less type-2 copies all have USB ids 0.
OWN_VID = 0x3C1F      # this product line's receivers (invented)
OEM_VID = 0x3C20      # the OEM line (invented)
WINE_VID = 0x845E     # the virtual mouse Wine exposes, so the generic path shows a model there

TILT_NAMES = (
    {"1033": "Tilt left", "1028": "向左捲動", "2052": "向左滚动", "1041": "左チルト"},
    {"1033": "Tilt right", "1028": "向右捲動", "2052": "向右滚动", "1041": "右チルト"},
)
TILT_PRESS = (["0", "0xff"], ["0", "1"])
TILT_CODES = (250, 252)   # left, right; down and up codes are equal so the picker offers tilts

# Colour themes: body, button, edge/dark, accent.
THEMES = {
    "graphite": ((70, 74, 82), (52, 56, 63), (28, 30, 34), (0, 150, 220)),
    "silver":   ((206, 210, 216), (232, 234, 238), (120, 126, 134), (60, 110, 200)),
    "navy":     ((38, 58, 102), (50, 76, 130), (18, 26, 48), (250, 180, 40)),
    "crimson":  ((150, 30, 40), (182, 44, 54), (70, 12, 18), (240, 240, 240)),
    "forest":   ((42, 96, 70), (56, 122, 90), (18, 44, 32), (230, 200, 90)),
    "sand":     ((196, 176, 140), (220, 204, 172), (120, 100, 70), (110, 70, 40)),
    "white":    ((236, 238, 240), (250, 250, 251), (150, 156, 164), (230, 90, 40)),
    "violet":   ((92, 64, 140), (116, 86, 168), (44, 28, 72), (120, 220, 200)),
    "teal":     ((30, 120, 128), (40, 148, 156), (14, 56, 60), (250, 250, 250)),
    "black":    ((34, 35, 38), (46, 47, 51), (12, 12, 14), (230, 50, 60)),
    "rose":     ((200, 130, 140), (222, 160, 168), (120, 64, 74), (80, 40, 50)),
    "olive":    ((110, 112, 70), (134, 136, 88), (56, 58, 32), (250, 140, 30)),
}

# One row per model, in package order. "button" is written as the file holds it: three
# models (0x07, 0x1F, 0x1D) also set bit 0, the left button, which the loader clears.
# side: side buttons on the left flank (back, forward); tilt: a tilt wheel reporting the
# key codes 250/252; notation: how numbers are written (0 JSON numbers, 1 "0x" texts,
# 2 decimal texts), so the package exercises every form the reader accepts.
M = []


def model(name, image, typ, mid, vid, uvid, upid, button, design, theme,
          side=False, tilt=False, swap45=0, notation=0):
    M.append(dict(name=name, image=image, type=typ, model_id=mid, vid=vid, usb_vid=uvid,
                  usb_pid=upid, button=button, design=design, theme=theme, side=side,
                  tilt=tilt, swap45=swap45, notation=notation))


# Family 1 receivers
model("Quillon M1 Wireless", "q_m1_wireless.png", 1, 0x31, 0, 0, 0, 0x06, "classic", "graphite")
model("Quillon M2 Wireless", "q_m2_wireless.png", 1, 0x32, 0, 0, 0, 0x1E, "classic", "navy",
      side=True, tilt=True, notation=1)
model("Quillon Travel T1", "q_travel_t1.png", 1, 0x33, 0, 0, 0, 0x07, "compact", "crimson",
      notation=2)
model("Quillon Presenter P1", "q_presenter_p1.png", 1, 0x34, 0, 0, 0, 0x1E, "presenter",
      "black")
# Family 2 with USB ids (12)
model("Quillon M3 Wireless", "q_m3_wireless.png", 2, 0x01, 1, OWN_VID, 0x5101, 0x1E, "classic",
      "black", side=True, tilt=True, notation=1)
model("Quillon M3 Silent", "q_m3_silent.png", 2, 0x02, 1, OWN_VID, 0x5102, 0x1C, "classic",
      "sand", side=True)
model("Quillon M5 Pro", "q_m5_pro.png", 2, 0x03, 1, OWN_VID, 0x5103, 0x1F, "ergo", "graphite",
      side=True, tilt=True, notation=2)
model("Quillon Ergo E2", "q_ergo_e2.png", 2, 0x04, 1, OWN_VID, 0x5104, 0x1E, "ergo", "forest",
      side=True, tilt=True)
model("Quillon Ergo E3", "q_ergo_e3.png", 2, 0x05, 1, OWN_VID, 0x5105, 0x1C, "ergo", "silver",
      side=True, swap45=1, notation=1)
model("Quillon Travel T2", "q_travel_t2.png", 2, 0x06, 1, OWN_VID, 0x5106, 0x06, "compact",
      "teal", tilt=True)
model("Quillon Travel T3", "q_travel_t3.png", 2, 0x07, 1, OWN_VID, 0x5107, 0x1E, "compact",
      "violet", side=True, notation=2)
model("Quillon Presenter P2", "q_presenter_p2.png", 2, 0x08, 1, OWN_VID, 0x5108, 0x1E,
      "presenter", "silver")
model("Quillon Presenter P3", "q_presenter_p3.png", 2, 0x09, 1, OWN_VID, 0x5109, 0x1C,
      "presenter", "navy", notation=1)
model("Quillon Office O1", "q_office_o1.png", 2, 0x0A, 1, OWN_VID, 0x510A, 0x06, "classic",
      "white")
model("Quillon Office O2", "q_office_o2.png", 2, 0x0B, 1, OWN_VID, 0x510B, 0x1E, "classic",
      "olive", side=True, tilt=True, notation=2)
model("Generic Wireless Mouse W1", "g_wireless_w1.png", 2, 0x0C, 2, OEM_VID, 0x2001, 0x06,
      "classic", "rose")
# Family 2 without USB ids (Bluetooth only)
model("Quillon M3 Bluetooth", "q_m3_bluetooth.png", 2, 0x0D, 1, 0, 0, 0x1E, "classic", "teal",
      side=True, tilt=True, notation=1)
model("Quillon Ergo E2 Bluetooth", "q_ergo_e2_bt.png", 2, 0x0E, 1, 0, 0, 0x1E, "ergo", "navy",
      side=True, tilt=True)
model("Generic Bluetooth Mouse B5", "g_bluetooth_b5.png", 2, 0x2A, 3, 0, 0, 0x1C, "compact",
      "graphite", side=True, notation=2)
# Family 6, Bluetooth on the vendor page
model("Quillon Air A1", "q_air_a1.png", 6, 0x10, 0, 0, 0, 0x06, "classic", "silver")
model("Quillon Air A2", "q_air_a2.png", 6, 0x11, 0, 0, 0, 0x1E, "classic", "crimson",
      side=True, notation=1)
model("Quillon Air A3 Silent", "q_air_a3_silent.png", 6, 0x12, 0, 0, 0, 0x1D, "compact", "sand",
      side=True, notation=2)
model("Quillon Air Ergo", "q_air_ergo.png", 6, 0x13, 0, 0, 0, 0x1E, "ergo", "violet",
      side=True, swap45=1)
model("Quillon Air Presenter", "q_air_presenter.png", 6, 0x14, 0, 0, 0, 0x18, "presenter",
      "teal", notation=1)
model("Quillon Air Mini", "q_air_mini.png", 6, 0x15, 0, 0, 0, 0x06, "compact", "white",
      notation=2)
# Family 254, any other mouse, told apart by USB ids only
model("Generic USB mouse", "g_usb_mouse.png", 254, 0, 0, WINE_VID, 0x0001, 0x1E, "classic",
      "white", side=True, notation=1)
model("Quillon Basic B1", "q_basic_b1.png", 254, 0, 0, OWN_VID, 0x1001, 0x06, "classic", "forest")
model("Quillon Basic B2 Silent", "q_basic_b2_silent.png", 254, 0, 0, OWN_VID, 0x1002, 0x06,
      "compact", "black", notation=2)
model("Generic 5-button mouse", "g_5button.png", 254, 0, 0, OEM_VID, 0x1005, 0x1E, "classic",
      "violet", side=True)


# ------------------------------------------------------------------ rasteriser
SUB = 5  # sub-rows per pixel


class Canvas:
    """Premultiplied RGBA in floats, one list per channel and row."""

    def __init__(self, w, h):
        self.w, self.h = w, h
        self.ch = [[[0.0] * w for _ in range(h)] for _ in range(4)]

    def fill(self, polys, paint, alpha=1.0):
        """Fills polygons (even-odd) with a paint: an (r, g, b[, a]) colour or a Linear."""
        if polys and isinstance(polys[0][0], (int, float)):
            polys = [polys]
        edges = []
        for pts in polys:
            n = len(pts)
            for i in range(n):
                x0, y0 = pts[i]
                x1, y1 = pts[(i + 1) % n]
                if y0 == y1:
                    continue
                if y0 > y1:
                    x0, y0, x1, y1 = x1, y1, x0, y0
                edges.append((y0, y1, x0, (x1 - x0) / (y1 - y0)))
        if not edges:
            return
        ymin = max(0, int(math.floor(min(e[0] for e in edges))))
        ymax = min(self.h, int(math.ceil(max(e[1] for e in edges))))
        edges.sort()
        w = self.w
        step = 1.0 / SUB
        for y in range(ymin, ymax):
            row_edges = [e for e in edges if e[0] < y + 1 and e[1] > y]
            if not row_edges:
                continue
            spans = []
            for s in range(SUB):
                yc = y + (s + 0.5) * step
                xs = sorted(x0 + (yc - y0) * k for y0, y1, x0, k in row_edges if y0 <= yc < y1)
                for i in range(0, len(xs) - 1, 2):
                    a, b = max(0.0, xs[i]), min(float(w), xs[i + 1])
                    if b > a:
                        spans.append((a, b))
            if not spans:
                continue
            # merge the spans into separate pixel runs, so a ring's hole costs nothing
            spans.sort()
            runs = []
            for a, b in spans:
                if runs and int(a) <= runs[-1][1]:
                    runs[-1][1] = max(runs[-1][1], min(w, int(b) + 1))
                    runs[-1][2].append((a, b))
                else:
                    runs.append([int(a), min(w, int(b) + 1), [(a, b)]])
            for x0, x1, run in runs:
                n = x1 - x0
                diff = [0.0] * (n + 1)
                edge = [0.0] * (n + 1)
                for a, b in run:
                    ia, ib = int(a) - x0, int(b) - x0
                    fa, fb = a - x0, b - x0
                    if ia == ib:
                        edge[ia] += (fb - fa) * step
                    else:
                        edge[ia] += (ia + 1 - fa) * step
                        edge[ib] += (fb - ib) * step
                        diff[ia + 1] += step
                        diff[ib] -= step
                cov = [v if v < 1.0 else 1.0
                       for v in map(add, accumulate(diff[:n]), edge[:n])]
                self._blend_row(y, x0, x1, cov, paint, alpha)

    def _blend_row(self, y, x0, x1, cov, paint, alpha):
        if isinstance(paint, Linear):
            ts = paint.row(y, x0, x1)
            a = paint.a * alpha
            inv = [1.0 - a * c for c in cov]
            for k in range(3):
                p0 = paint.c0[k] * a
                dp = (paint.c1[k] - paint.c0[k]) * a
                row = self.ch[k][y]
                row[x0:x1] = [(p0 + dp * t) * c + d * i
                              for t, c, d, i in zip(ts, cov, row[x0:x1], inv)]
        else:
            col = rgba(paint)
            a = col[3] * alpha
            inv = [1.0 - a * c for c in cov]
            for k in range(3):
                p = col[k] * a
                row = self.ch[k][y]
                row[x0:x1] = [p * c + d * i for c, d, i in zip(cov, row[x0:x1], inv)]
        row = self.ch[3][y]
        row[x0:x1] = [a * c + d * i for c, d, i in zip(cov, row[x0:x1], inv)]

    def alpha_at(self, x, y):
        return self.ch[3][int(y)][int(x)]

    def rgba_bytes(self):
        out = []
        R, G, B, A = self.ch
        for y in range(self.h):
            line = bytearray(self.w * 4)
            for x, (r, g, b, a) in enumerate(zip(R[y], G[y], B[y], A[y])):
                if a <= 0.0:
                    continue
                ia = 255.0 / a
                line[4 * x] = min(255, int(r * ia + 0.5))
                line[4 * x + 1] = min(255, int(g * ia + 0.5))
                line[4 * x + 2] = min(255, int(b * ia + 0.5))
                line[4 * x + 3] = min(255, int(a * 255.0 + 0.5))
            out.append(bytes(line))
        return out


def rgba(c):
    if len(c) == 3:
        return (c[0] / 255.0, c[1] / 255.0, c[2] / 255.0, 1.0)
    return (c[0] / 255.0, c[1] / 255.0, c[2] / 255.0, c[3] / 255.0)


class Linear:
    """Two-stop linear gradient from point p0 (colour c0) to p1 (colour c1)."""

    def __init__(self, p0, c0, p1, c1, a=1.0):
        self.p0 = p0
        dx, dy = p1[0] - p0[0], p1[1] - p0[1]
        ll = dx * dx + dy * dy
        self.gx, self.gy = dx / ll, dy / ll
        self.c0 = rgba(c0)[:3]
        self.c1 = rgba(c1)[:3]
        self.a = a

    def row(self, y, x0, x1):
        base = (x0 + 0.5 - self.p0[0]) * self.gx + (y + 0.5 - self.p0[1]) * self.gy
        g = self.gx
        return [min(1.0, max(0.0, base + g * i)) for i in range(x1 - x0)]


def write_png(path, w, h, rows):
    raw = bytearray()
    for line in rows:
        # "Sub" filter: flat colours turn into runs of zeros
        raw.append(1)
        f = bytearray(len(line))
        for i in range(len(line)):
            f[i] = (line[i] - (line[i - 4] if i >= 4 else 0)) & 0xFF
        raw += f
    def chunk(tag, data):
        return (struct.pack(">I", len(data)) + tag + data
                + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF))
    png = (b"\x89PNG\r\n\x1a\n"
           + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
           + chunk(b"IEND", b""))
    with open(path, "wb") as fh:
        fh.write(png)


# ------------------------------------------------------------------ shapes
def egg(cx, cy, rx, ry, taper=0.0, n=2.3, steps=240, bulge=None):
    """Superellipse narrower at the top (taper > 0); bulge(y) widens the left side."""
    pts = []
    e = 2.0 / n
    for i in range(steps):
        t = 2 * math.pi * i / steps
        c, s = math.cos(t), math.sin(t)
        px = math.copysign(abs(c) ** e, c)
        py = math.copysign(abs(s) ** e, s)
        x = cx + rx * px * (1 + taper * py)
        y = cy + ry * py
        if bulge and px < 0:
            x -= bulge(y) * (-px)
        pts.append((x, y))
    return pts


def rrect(x0, y0, x1, y1, r, steps=8):
    r = min(r, (x1 - x0) / 2, (y1 - y0) / 2)
    pts = []
    for cx, cy, a0 in ((x1 - r, y0 + r, -90), (x1 - r, y1 - r, 0), (x0 + r, y1 - r, 90),
                       (x0 + r, y0 + r, 180)):
        for i in range(steps + 1):
            a = math.radians(a0 + 90 * i / steps)
            pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return pts


def ellipse(cx, cy, rx, ry, steps=64):
    return [(cx + rx * math.cos(2 * math.pi * i / steps), cy + ry * math.sin(2 * math.pi * i / steps))
            for i in range(steps)]


def clip(pts, a, b, c):
    """Keeps the part of the polygon where a*x + b*y <= c."""
    out = []
    n = len(pts)
    for i in range(n):
        p, q = pts[i], pts[(i + 1) % n]
        fp = a * p[0] + b * p[1] - c
        fq = a * q[0] + b * q[1] - c
        if fp <= 0:
            out.append(p)
        if (fp < 0 < fq) or (fq < 0 < fp):
            t = fp / (fp - fq)
            out.append((p[0] + (q[0] - p[0]) * t, p[1] + (q[1] - p[1]) * t))
    return out


def offset(pts, dx, dy):
    return [(x + dx, y + dy) for x, y in pts]


def span_at(pts, y):
    """Left and right x of a polygon's outline on the line y."""
    xs = []
    n = len(pts)
    for i in range(n):
        (x0, y0), (x1, y1) = pts[i], pts[(i + 1) % n]
        if (y0 <= y < y1) or (y1 <= y < y0):
            xs.append(x0 + (y - y0) * (x1 - x0) / (y1 - y0))
    return min(xs), max(xs)


def triangle(cx, cy, size, direction):
    d = 1 if direction == "right" else -1
    return [(cx + d * size * 0.6, cy), (cx - d * size * 0.45, cy - size * 0.62),
            (cx - d * size * 0.45, cy + size * 0.62)]


def mix(c0, c1, t):
    return tuple(int(round(a + (b - a) * t)) for a, b in zip(c0, c1))


# ------------------------------------------------------------------ designs
# Each design draws onto a canvas and returns the marker positions:
# {"buttons": {n: (x, y)}, "hid": [(x, y), (x, y)]}

DESIGNS = {
    # canvas w, h; body centre offset; rx, ry; taper
    "classic": dict(w=760, h=980, rx=228, ry=420, taper=0.13),
    "compact": dict(w=660, h=880, rx=190, ry=372, taper=0.10),
    "ergo": dict(w=800, h=980, rx=230, ry=418, taper=0.10),
}


def shadow(cv, outline_fn):
    """Soft drop shadow: stacked rings, their holes hidden under the body anyway."""
    hole = offset(outline_fn(-24), 10, 14)
    for grow, a in ((20, 0.035), (14, 0.045), (8, 0.055), (2, 0.065)):
        cv.fill([offset(outline_fn(grow), 10, 14), hole], (0, 0, 0), a)


def draw_mouse(cv, m):
    body, btn, dark, accent = THEMES[m["theme"]]
    d = DESIGNS[m["design"]]
    w, h = d["w"], d["h"]
    rx, ry, taper = d["rx"], d["ry"], d["taper"]
    cx = w / 2 + (30 if m["design"] == "ergo" else (10 if m["side"] else 0))
    cy = h / 2 - 8
    bulge = None
    if m["design"] == "ergo":
        # a thumb rest swelling out on the left, low on the body
        yb, hb = cy + 0.28 * ry, 0.30 * ry
        bulge = lambda y: 52 * math.exp(-((y - yb) / hb) ** 2)

    def outline(grow=0.0):
        return egg(cx, cy, rx + grow, ry + grow, taper, bulge=bulge)

    pos = {"buttons": {}, "hid": []}
    shadow(cv, outline)
    outer = outline()

    cv.fill(outer, dark)
    cv.fill(outline(-7), Linear((cx - rx, cy), mix(body, dark, 0.35), (cx + rx, cy),
                                mix(body, (255, 255, 255), 0.12)))

    # side buttons straddle the left flank so they show from above
    if m["side"]:
        for n, ys in ((4, cy - 0.02 * ry), (3, cy + 0.21 * ry)):
            left, _ = span_at(outer, ys)
            sx = left + 2
            hw, hh = 19, 0.10 * ry
            cv.fill(rrect(sx - hw - 3, ys - hh - 3, sx + hw + 3, ys + hh + 3, hw + 3), dark)
            cv.fill(rrect(sx - hw, ys - hh, sx + hw, ys + hh, hw),
                    Linear((sx - hw, ys), mix(btn, (255, 255, 255), 0.55), (sx + hw, ys),
                           mix(btn, (255, 255, 255), 0.2)))
            cv.fill(rrect(sx - 4, ys - hh + 12, sx + 4, ys + hh - 12, 4), dark, 0.35)
            pos["buttons"][n] = (sx, ys)

    # two main buttons: the inset outline above the split line, either side of the gap
    ysplit = cy - 0.14 * ry
    gap = 5
    inner = outline(-12)
    top = clip(inner, 0, 1, ysplit)
    left_btn = clip(top, 1, 0, cx - gap)
    right_btn = clip(top, -1, 0, -(cx + gap))
    ytop = cy - ry
    for poly in (left_btn, right_btn):
        cv.fill(poly, Linear((cx, ytop), mix(btn, (255, 255, 255), 0.18), (cx, ysplit), btn))
    cv.fill(clip(top, 0, -1, -(ysplit - 4)), dark, 0.5)   # seam under the buttons
    cv.fill(rrect(cx - gap, ytop, cx + gap, ysplit, 2), dark, 0.8)   # seam between them

    # wheel in its well; a tilt wheel gets a wider well with arrows either side
    yw = cy - 0.56 * ry
    wh = 0.30 * ry
    well_w = 156 if m["tilt"] else 66
    cv.fill(rrect(cx - well_w / 2, yw - wh / 2 - 12, cx + well_w / 2, yw + wh / 2 + 12, 26), dark)
    cv.fill(rrect(cx - 21, yw - wh / 2, cx + 21, yw + wh / 2, 18),
            Linear((cx - 21, yw), (70, 72, 78), (cx + 21, yw), (150, 154, 160)))
    for k in range(1, 11):
        yy = yw - wh / 2 + k * wh / 11
        cv.fill(rrect(cx - 18, yy - 1.5, cx + 18, yy + 1.5, 1.5), (30, 30, 34), 0.55)
    pos["buttons"][2] = (cx, yw - 0.26 * wh)
    if m["tilt"]:
        for j, direction in enumerate(("left", "right")):
            tx = cx + (-52 if j == 0 else 52)
            ty = yw + 0.28 * wh
            cv.fill(triangle(tx, ty, 30, direction), accent)
            pos["hid"].append((tx, ty))

    # marker spots on the two main buttons, away from the wheel's markers
    yb = yw + 0.80 * wh
    l, r = span_at(left_btn, yb)
    pos["buttons"][0] = (l + 0.45 * (r - l), yb)
    l, r = span_at(right_btn, yb)
    pos["buttons"][1] = (l + 0.58 * (r - l), yb)

    # badge on the palm rest
    cv.fill(rrect(cx - 30, cy + 0.55 * ry, cx + 30, cy + 0.55 * ry + 10, 5), accent)
    return pos


def draw_presenter(cv, m):
    body, btn, dark, accent = THEMES[m["theme"]]
    w, h = 520, 980
    cx, cy = w / 2, h / 2 - 8
    rx, ry = 128, 430

    def outline(grow=0.0):
        return egg(cx, cy, rx + grow, ry + grow, 0.06, n=4.0)

    pos = {"buttons": {}, "hid": []}
    shadow(cv, outline)
    cv.fill(outline(), dark)
    cv.fill(outline(-7), Linear((cx - rx, cy), mix(body, dark, 0.3), (cx + rx, cy),
                                mix(body, (255, 255, 255), 0.15)))
    ytop = cy - ry
    # laser window at the tip
    cv.fill(rrect(cx - 34, ytop + 22, cx + 34, ytop + 46, 12), (20, 20, 22))
    cv.fill(ellipse(cx, ytop + 34, 8, 8, 24), (230, 40, 40))

    # left and right click keys side by side
    yk, kh = ytop + 150, 64
    for n, sgn in ((0, -1), (1, 1)):
        x0, x1 = (cx - 96, cx - 6) if sgn < 0 else (cx + 6, cx + 96)
        cv.fill(rrect(x0, yk - kh, x1, yk + kh, 30), dark)
        cv.fill(rrect(x0 + 4, yk - kh + 4, x1 - 4, yk + kh - 4, 26),
                Linear((cx, yk - kh), mix(btn, (255, 255, 255), 0.2), (cx, yk + kh), btn))
        pos["buttons"][n] = ((x0 + x1) / 2, yk)

    # wheel
    yw, wh = ytop + 318, 110
    cv.fill(rrect(cx - 34, yw - wh / 2 - 10, cx + 34, yw + wh / 2 + 10, 24), dark)
    cv.fill(rrect(cx - 20, yw - wh / 2, cx + 20, yw + wh / 2, 17),
            Linear((cx - 20, yw), (70, 72, 78), (cx + 20, yw), (150, 154, 160)))
    for k in range(1, 9):
        yy = yw - wh / 2 + k * wh / 9
        cv.fill(rrect(cx - 17, yy - 1.5, cx + 17, yy + 1.5, 1.5), (30, 30, 34), 0.55)
    pos["buttons"][2] = (cx, yw)

    # page keys: forward above back, round, with arrows
    for n, yy, direction in ((4, ytop + 480, "right"), (3, ytop + 640, "left")):
        cv.fill(ellipse(cx, yy, 70, 70, 96), dark)
        cv.fill(ellipse(cx, yy, 64, 64, 96),
                Linear((cx, yy - 64), mix(btn, (255, 255, 255), 0.25), (cx, yy + 64), btn))
        cv.fill(triangle(cx, yy, 40, direction), accent)
        pos["buttons"][n] = (cx, yy)

    # lanyard slot at the tail
    cv.fill(rrect(cx - 26, cy + ry - 52, cx + 26, cy + ry - 36, 8), (0, 0, 0), 0.55)
    return pos


def picture_size(m):
    if m["design"] == "presenter":
        return 520, 980
    d = DESIGNS[m["design"]]
    return d["w"], d["h"]


def draw(m):
    w, h = picture_size(m)
    cv = Canvas(w, h)
    if m["design"] == "presenter":
        pos = draw_presenter(cv, m)
    else:
        pos = draw_mouse(cv, m)
    return cv, pos


# ------------------------------------------------------------------ model.json
def num(value, notation, width=2):
    if notation == 0:
        return value
    if notation == 1:
        return "0x%0*X" % (width, value)
    return str(value)


def coord(value, notation):
    return str(value) if notation == 2 else value


def model_json(m, pos):
    nt = m["notation"]
    buttons = pos["buttons"]
    last = max(buttons)
    doc = {
        "model_name": m["name"],
        "model_image": m["image"],
        "model_define": {
            "model_id": num(m["model_id"], nt),
            "button": ("0x%02x" % m["button"]) if nt == 1 else num(m["button"], nt),
            "usb_vid": num(m["usb_vid"], nt, 4),
            "usb_pid": num(m["usb_pid"], nt, 4),
            "vid": num(m["vid"], nt),
            "pid": num(0, nt),
            "type": num(m["type"], nt),
            "swap45": num(m["swap45"], nt),
        },
        "button_pos": [
            {"x": coord(int(round(buttons[n][0])), nt), "y": coord(int(round(buttons[n][1])), nt)}
            for n in range(last + 1)
        ],
    }
    if pos["hid"]:
        doc["hid_num"] = []
        for j, (x, y) in enumerate(pos["hid"]):
            code = TILT_CODES[j]
            doc["hid_num"].append({
                "x": coord(int(round(x)), nt),
                "y": coord(int(round(y)), nt),
                "down": str(code) if nt == 1 else num(code, nt),
                "up": str(code) if nt == 1 else num(code, nt),
                "function_name": TILT_NAMES[j],
                "function_define": {
                    "type": num(6, nt, 1),
                    "press": TILT_PRESS[j],
                    "release": ["0"],
                },
            })
    return json.dumps(doc, ensure_ascii=False, indent=2) + "\n"


# ------------------------------------------------------------------ check images
SEGMENTS = {  # seven segments: a b c d e f g
    "0": "abcdef", "1": "bc", "2": "abdeg", "3": "abcdg", "4": "bcfg", "5": "acdfg",
    "6": "acdefg", "7": "abc", "8": "abcdefg", "9": "abcdfg",
}


def draw_digit(cv, ch, x, y, s, col):
    t = s * 0.22
    segs = {
        "a": (x, y, x + s, y + t), "g": (x, y + s - t / 2, x + s, y + s + t / 2),
        "d": (x, y + 2 * s - t, x + s, y + 2 * s),
        "f": (x, y, x + t, y + s), "b": (x + s - t, y, x + s, y + s),
        "e": (x, y + s, x + t, y + 2 * s), "c": (x + s - t, y + s, x + s, y + 2 * s),
    }
    for k in SEGMENTS[ch]:
        cv.fill(rrect(*segs[k], t / 3, 2), col)


def check_image(m, pos, cv, path):
    """The picture over a flat green-grey with every marker as a numbered 72-pixel disc."""
    w, h = cv.w, cv.h
    out = Canvas(w, h)
    out.fill([(0, 0), (w, 0), (w, h), (0, h)], (200, 214, 200))
    for k in range(4):
        src, dst = cv.ch[k], out.ch[k]
        for y in range(h):
            a = cv.ch[3][y]
            dst[y] = [s + d * (1.0 - al) for s, d, al in zip(src[y], dst[y], a)]
    marks = []
    mask = m["button"] & ~1
    k = 0
    for n in range(10):
        if mask & (1 << n):
            k += 1
            marks.append((k, pos["buttons"][n], (230, 120, 20)))
    for j, p in enumerate(pos["hid"][:2]):
        k += 1
        marks.append((k, p, (40, 140, 220)))
    marks.append((0, pos["buttons"][0], (120, 120, 120)))
    for number, (x, y), col in marks:
        out.fill(ellipse(x, y, 36, 36, 48), col, 0.8)
        out.fill(ellipse(x, y, 3, 3, 12), (0, 0, 0))
        draw_digit(out, str(number), x - 9, y - 20, 18, (255, 255, 255))
    write_png(path, w, h, out.rgba_bytes())


# ------------------------------------------------------------------ main
def folder_name(m):
    return m["name"]


def build(m, check_dir=None):
    cv, pos = draw(m)
    folder = os.path.join(OUT_DIR, folder_name(m))
    os.makedirs(folder, exist_ok=True)
    write_png(os.path.join(folder, m["image"]), cv.w, cv.h, cv.rgba_bytes())
    with open(os.path.join(folder, "model.json"), "w", encoding="utf-8", newline="\n") as fh:
        fh.write(model_json(m, pos))
    if check_dir:
        check_image(m, pos, cv, os.path.join(check_dir, m["image"]))
    return m["name"]


def main(argv):
    check_dir = None
    if len(argv) > 2 and argv[1] == "--check":
        check_dir = argv[2]
        os.makedirs(check_dir, exist_ok=True)
    only = [a for a in argv[1:] if a not in ("--check", check_dir)]
    todo = [m for m in M if not only or m["name"] in only or m["image"] in only]
    if not only and os.path.isdir(OUT_DIR):
        # a model taken out of the table takes its folder with it
        known = {folder_name(m) for m in M}
        for d in sorted(os.listdir(OUT_DIR)):
            full = os.path.join(OUT_DIR, d)
            if d not in known and os.path.isfile(os.path.join(full, "model.json")):
                for f in os.listdir(full):
                    os.remove(os.path.join(full, f))
                os.rmdir(full)
    if len(todo) > 2:
        from multiprocessing import Pool
        with Pool(2) as pool:
            for name in pool.starmap(build, [(m, check_dir) for m in todo]):
                print(name)
    else:
        for m in todo:
            print(build(m, check_dir))


if __name__ == "__main__":
    main(sys.argv)
