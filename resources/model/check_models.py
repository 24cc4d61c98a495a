#!/usr/bin/env python3
"""Checks the model package as the loader will read it.

    python3 check_models.py [model-package-folder]

Reads every model.json the way the program does (numbers as JSON numbers, decimal
texts or "0x" texts), then checks the package's promises: 29 models of types 1, 2, 6
and 254, twelve type-2 models with USB ids (41 device filters), identification that
tells every model apart, markers inside their picture on opaque pixels and clear of
each other, and HID buttons with names in the four languages.
Exits 1 and lists every problem found, 0 when all is well.
"""
import json
import os
import struct
import sys
import zlib

LANGS = ("1033", "1028", "2052", "1041")
TYPES = (1, 2, 6, 254)
MODELS = 29
TYPE2_WITH_USB = 12
FILTERS = 41
MARKER = 72          # marker diameter in picture pixels
NAME_MAX = 31        # fits the 32-character name field of a device record
HID_NAME_MAX = 63
TILT = {250: (6, [0, 0xFF], [0]), 252: (6, [0, 1], [0])}


# ------------------------------------------------------------------ number reading
def hex2dec(text):
    value = 0
    for ch in text.lower():
        d = "0123456789abcdef".find(ch)
        if d >= 0:
            value = (value * 16 + d) & 0xFFFFFFFF
    return value - (1 << 32) if value >= 1 << 31 else value


def str_to_int(text):
    i, sign = 0, 1
    if text[:1] in "+-" and text:
        sign = -1 if text[0] == "-" else 1
        i = 1
    digits = ""
    while i < len(text) and text[i].isdigit():
        digits += text[i]
        i += 1
    return sign * int(digits) if digits else 0


def text_number(text):
    t = text.strip(" ")
    if t[:2] in ("0x", "0X"):
        return hex2dec(t.replace("0x", ""))
    return str_to_int(t)


class FormatError(Exception):
    pass


def get_int(obj, key):
    v = obj.get(key)
    if v is None:
        return 0
    if isinstance(v, bool) or isinstance(v, (dict, list)):
        raise FormatError("%s: type must be number, but is %s" % (key, type(v).__name__))
    if isinstance(v, str):
        return text_number(v)
    return int(v)


def get_bytes(obj, key):
    v = obj.get(key)
    if not isinstance(v, list):
        raise FormatError("%s is not an array" % key)
    out = []
    for e in v:
        if not isinstance(e, str):
            raise FormatError("%s: type must be string, but is %s" % (key, type(e).__name__))
        out.append(text_number(e) & 0xFF)
    return out


# ------------------------------------------------------------------ PNG reading
def read_png(path):
    """Width, height and the alpha of every pixel (rows of bytes) of an 8-bit PNG."""
    with open(path, "rb") as fh:
        data = fh.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise FormatError("not a PNG")
    pos, idat, hdr = 8, b"", None
    while pos < len(data):
        n, tag = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if tag == b"IHDR":
            hdr = struct.unpack(">IIBBBBB", body)
        elif tag == b"IDAT":
            idat += body
        pos += 12 + n
    w, h, depth, ctype, _, _, interlace = hdr
    if depth != 8 or ctype not in (2, 6) or interlace:
        raise FormatError("only 8-bit RGB/RGBA, not interlaced, is read here")
    bpp = 4 if ctype == 6 else 3
    raw = zlib.decompress(idat)
    stride = w * bpp
    prev = bytearray(stride)
    alpha = []
    for y in range(h):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 0xFF
            elif f == 2:
                line[i] = (line[i] + b) & 0xFF
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 0xFF
        alpha.append(bytes(line[bpp - 1::bpp]) if ctype == 6 else bytes([255]) * w)
        prev = line
    return w, h, alpha


# ------------------------------------------------------------------ the checks
def load(folder):
    """Every model.json under folder, in the order the package is packed (sorted paths)."""
    entries = []
    for root, _, files in os.walk(folder):
        for f in files:
            rel = os.path.relpath(os.path.join(root, f), folder).replace(os.sep, "/")
            entries.append(rel)
    entries.sort()
    return entries


def check(folder):
    problems = []
    err = problems.append
    entries = load(folder)
    jsons = [e for e in entries if len(e) > 9 and e.lower().endswith("model.json")]
    records = []        # the loader's table, second copies included
    models = []
    pictures = {}       # image name -> bytes, for the shared-name rule
    for entry in jsons:
        where = entry
        try:
            with open(os.path.join(folder, entry), encoding="utf-8") as fh:
                doc = json.load(fh)
        except (ValueError, UnicodeDecodeError) as e:
            err("%s: not valid JSON (%s)" % (where, e))
            continue
        try:
            models.append(check_model(folder, entries, entry, doc, records, pictures, err))
        except FormatError as e:
            err("%s: %s" % (where, e))

    if len(models) != MODELS:
        err("%d models, expected %d" % (len(models), MODELS))
    usb2 = [m for m in models if m and m["type"] == 2 and (m["usb_vid"] or m["usb_pid"])]
    if len(usb2) != TYPE2_WITH_USB:
        err("%d type-2 models with USB ids, expected %d" % (len(usb2), TYPE2_WITH_USB))
    filters = [r for r in records if r["type"] != 0]
    if len(filters) != FILTERS:
        err("%d device filters, expected %d" % (len(filters), FILTERS))
    if not any(m and m["button_raw"] & 1 for m in models):
        err("no model sets bit 0 of \"button\", so the loader's clearing is never exercised")

    # a device record must find exactly one model: the window's matching
    # (type, USB ids, model id, vid), the settings' device key (model id, pid, vid, USB ids)
    # and the raw-input lookup (model id, USB ids) must all tell the records apart
    for label, key in (
            ("matching", lambda r: (r["type"], r["usb_vid"], r["usb_pid"], r["model_id"], r["vid"])),
            ("settings key", lambda r: (r["model_id"], r["pid"], r["vid"], r["usb_vid"], r["usb_pid"])),
            ("input lookup", lambda r: (r["model_id"], r["usb_vid"], r["usb_pid"]))):
        seen = {}
        for r in records:
            k = key(r)
            if k in seen and seen[k] != r["name"]:
                err("%s: %s and %s share %s" % (label, seen[k], r["name"], k))
            seen.setdefault(k, r["name"])
    names = [m["name"] for m in models if m]
    for n in set(names):
        if names.count(n) > 1:
            err("model name %r used %d times" % (n, names.count(n)))
    return problems


def check_model(folder, entries, entry, doc, records, pictures, err):
    where = entry
    name = doc.get("model_name")
    if not isinstance(name, str) or not name:
        err("%s: no \"model_name\"" % where)
        return None
    if len(name.encode("utf-16-le")) // 2 > NAME_MAX:
        err("%s: model name longer than %d characters" % (where, NAME_MAX))
    image = doc.get("model_image")
    if not isinstance(image, str) or not image:
        err("%s: no \"model_image\"" % where)
        return None
    define = doc.get("model_define")
    if not isinstance(define, dict):
        err("%s: no \"model_define\"" % where)
        return None
    for key in ("model_id", "button", "usb_vid", "usb_pid", "vid", "pid", "type", "swap45"):
        if key not in define:
            err("%s: \"model_define\" lacks %r" % (where, key))
    m = {k: get_int(define, k) for k in
         ("model_id", "button", "usb_vid", "usb_pid", "vid", "pid", "type", "swap45")}
    m["name"] = name
    m["button_raw"] = m["button"]
    m["button"] &= ~1
    if m["type"] not in TYPES:
        err("%s: type %d is not one of %s" % (where, m["type"], TYPES))
    for key, top in (("model_id", 255), ("vid", 255), ("pid", 255), ("usb_vid", 0xFFFF),
                     ("usb_pid", 0xFFFF)):
        if not 0 <= m[key] <= top:
            err("%s: %s %d out of range" % (where, key, m[key]))
    if m["type"] == 254 and not (m["usb_vid"] and m["usb_pid"]):
        err("%s: a generic mouse is told apart only by its USB ids" % where)
    if m["type"] in (1, 6) and (m["usb_vid"] or m["usb_pid"] or m["vid"]):
        err("%s: family %d reports no USB ids and no vid" % (where, m["type"]))
    if m["type"] != 254 and m["model_id"] == 0:
        err("%s: model id 0" % where)
    if m["pid"] != 0:
        err("%s: pid %d, but no family fills the sub product id" % (where, m["pid"]))
    if not m["button"] or m["button"] & ~0x3FE:
        err("%s: button mask 0x%x has no usable bits or bits above 9" % (where, m["button_raw"]))

    # the picture: found by the end of its name, so no other entry may end with it
    matches = [e for e in entries if e.lower().endswith(image.lower())]
    if not matches:
        err("%s: picture %r missing" % (where, image))
        return m
    own = os.path.dirname(entry) + "/" + image
    if matches[0] != own:
        err("%s: lookup of %r finds %r first" % (where, image, matches[0]))
    with open(os.path.join(folder, matches[0]), "rb") as fh:
        data = fh.read()
    if image in pictures and pictures[image] != data:
        err("%s: picture name %r shared with a different picture" % (where, image))
    pictures[image] = data
    try:
        w, h, alpha = read_png(os.path.join(folder, matches[0]))
    except (FormatError, zlib.error, struct.error) as e:
        err("%s: picture unreadable (%s)" % (where, e))
        return m
    if not 700 <= max(w, h) <= 1000:
        err("%s: picture %dx%d, long side outside 700..1000" % (where, w, h))
    if alpha[0][0] or alpha[-1][-1] or alpha[0][-1] or alpha[-1][0]:
        err("%s: picture corners are not transparent" % where)

    def on_picture(label, x, y):
        if not (0 < x < w and 0 < y < h):
            err("%s: %s (%d, %d) outside the %dx%d picture" % (where, label, x, y, w, h))
        elif alpha[y][x] != 255:
            err("%s: %s (%d, %d) on a pixel of alpha %d" % (where, label, x, y, alpha[y][x]))

    shown = []   # markers the window draws, in its numbering
    pos = doc.get("button_pos", [])
    if not isinstance(pos, list) or len(pos) > 12:
        err("%s: \"button_pos\" must be an array of at most 12" % where)
        pos = []
    points = [(get_int(p, "x"), get_int(p, "y")) for p in pos]
    for n, (x, y) in enumerate(points):
        on_picture("button %d" % n, x, y)
    for n in range(10):
        if m["button"] & (1 << n):
            if n >= len(points) or not all(points[n]):
                err("%s: button %d can be reassigned but has no marker" % (where, n))
            else:
                shown.append(("button %d" % n, points[n]))

    hid = doc.get("hid_num", [])
    if not isinstance(hid, list) or len(hid) > 4:
        err("%s: \"hid_num\" must be an array of at most 4" % where)
        hid = []
    if hid and m["type"] not in (1, 2):
        err("%s: HID buttons on family %d, which cannot divert them" % (where, m["type"]))
    for j, e in enumerate(hid):
        x, y, down, up = (get_int(e, k) for k in ("x", "y", "down", "up"))
        on_picture("HID button %d" % j, x, y)
        if j < 2:
            shown.append(("HID button %d" % j, (x, y)))
        if down != up or down not in TILT:
            err("%s: HID button %d codes %d/%d, expected equal 250 or 252" % (where, j, down, up))
        names = e.get("function_name")
        if not isinstance(names, dict):
            err("%s: HID button %d has no names" % (where, j))
        else:
            for lang in LANGS:
                t = names.get(lang)
                if not isinstance(t, str) or not t:
                    err("%s: HID button %d lacks a %s name" % (where, j, lang))
                elif len(t.encode("utf-16-le")) // 2 > HID_NAME_MAX:
                    err("%s: HID button %d %s name too long" % (where, j, lang))
        fd = e.get("function_define")
        if not isinstance(fd, dict):
            err("%s: HID button %d has no default function" % (where, j))
        elif down in TILT:
            got = (get_int(fd, "type"), get_bytes(fd, "press"), get_bytes(fd, "release"))
            if got != TILT[down]:
                err("%s: HID button %d default %s, expected %s" % (where, j, got, TILT[down]))
    codes = [get_int(e, "down") for e in hid]
    if len(set(codes)) != len(codes):
        err("%s: two HID buttons report the same code" % where)
    if len(shown) > 8:
        err("%s: %d markers, the skin has 8" % (where, len(shown)))
    for i in range(len(shown)):
        for k in range(i + 1, len(shown)):
            (la, (xa, ya)), (lb, (xb, yb)) = shown[i], shown[k]
            if (xa - xb) ** 2 + (ya - yb) ** 2 < MARKER ** 2:
                err("%s: markers of %s and %s overlap" % (where, la, lb))

    records.append(m)
    if m["type"] == 2 and (m["usb_vid"] or m["usb_pid"]):
        copy = dict(m, usb_vid=0, usb_pid=0)
        records.append(copy)
    return m


def main(argv):
    folder = argv[1] if len(argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "model korvel")
    problems = check(folder)
    for p in problems:
        print(p)
    if problems:
        print("%d problem(s)" % len(problems))
        return 1
    print("model package OK")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
