#!/usr/bin/env python3
"""Sanity check of the shipped content: function catalogue, its icons, language table.

    python3 check_content.py [resources-folder]

Exits 1 and lists every problem found, 0 when all is well.
"""
import json
import os
import struct
import sys

LANGS = ("1033", "1028", "2052", "1041")

# The catalogue as shipped, top to bottom. kind: image / func / folder / end / line.
# For images the name is the icon file; for functions and folders the English name.
# Functions carry (type, press, release, flags); byte values as the loader reads them.
F, D, E = "func", "folder", "end"
CATALOGUE = [
    ("image", "uncheck.png"), ("image", "checked.png"), ("image", "quit.png"), ("image", "setting.png"),
    (F, "Default", 255, [], [], ()),
    (F, "Disable", 0, [], [], ()),
    ("line", None),
    (F, "Backward", 1, [1, 0x08], [0, 0x08], ()),
    (F, "Forward", 1, [1, 0x10], [0, 0x10], ()),
    (F, "Double click", 5, [], [], ()),
    (F, "Tilt left", 6, [0, 0xFF], [0], ("hid_only",)),
    (F, "Tilt right", 6, [0, 1], [0], ("hid_only",)),
    (F, "Slow down", 19, [8], [0], ("hid_no",)),
    (D, "Application", ()),
    (F, "Show desktop", 12, [], [], ()),
    (F, "Calculator", 11, [], [], ()),
    (F, "My computer", 10, [], [], ()),
    (F, "Web browser", 13, [], [], ()),
    (E,),
    (D, "Multimedia", ()),
    (F, "Mute", 2, [1, 0xAD], [0, 0xAD], ()),
    (F, "Volume +", 2, [1, 0xAF], [0, 0xAF], ()),
    (F, "Volume -", 2, [1, 0xAE], [0, 0xAE], ()),
    (F, "Play/Pause", 2, [1, 0xB3], [0, 0xB3], ()),
    (E,),
    (D, "Hotkey", ()),
    (F, "Copy", 2, [1, 162, 67], [0, 67, 162], ()),
    (F, "Cut", 2, [1, 162, 88], [0, 88, 162], ()),
    (F, "Paste", 2, [1, 162, 86], [0, 86, 162], ()),
    (F, "Find", 2, [1, 162, 70], [0, 70, 162], ()),
    (F, "Select all", 2, [1, 162, 65], [0, 65, 162], ()),
    (F, "Undo", 2, [1, 162, 90], [0, 90, 162], ()),
    (F, "Start menu", 2, [1, 91], [0, 91], ()),
    (E,),
    (F, "Custom key", 254, [0, 0], [0, 0], ()),
    (D, "Scroll", ("hid_no",)),
    (F, "Horizontal scroll", 15, [3], [0], ("hid_no",)),
    (F, "Volume scroll", 15, [1], [0], ("hid_no",)),
    (F, "Page up/down", 15, [2], [0], ("hid_no",)),
    (F, "Browser back/forward", 15, [4, 0], [0], ("hid_no",)),
    (F, "Browser back/forward (reversed)", 15, [4, 1], [0], ("hid_no",)),
    (E,),
    (D, "Motion gesture", ("hid_no",)),
    (F, "Gesture scroll", 16, [2], [0], ("hid_no",)),
    (F, "Gesture volume", 16, [1], [0], ("hid_no",)),
    (E,),
    (D, "Presenter", ()),
    (F, "Spotlight", 14, [0], [1], ()),
    (F, "Spotlight (no cursor)", 14, [0], [0], ()),
    (F, "Magnifier", 20, [0], [0], ()),
    (F, "Highlight", 17, [0], [0], ()),
    (F, "Snap (free-form)", 18, [0], [0], ()),
    (F, "Snap (rectangle)", 18, [1], [1], ()),
    (F, "Play/Stop slide show", 21, [1, 116], [0, 27], ()),
    (F, "Black screen", 2, [1, 66], [0, 66], ()),
    (F, "Previous slide", 2, [1, 38], [0, 38], ()),
    (E,),
    (D, "Video call", ()),
    (F, "Start/stop video (Alt+V)", 2, [1, 164, 86], [0, 86, 164], ()),
    (F, "Mute/unmute microphone (Alt+A)", 2, [1, 164, 65], [0, 65, 164], ()),
    # the last folder runs to the end of the file
]

FLAGS = ("hid_no", "hid_only", "mid_no")

LANGUAGE_KEYS = [
    "language name", "software version", "global setting", "ok", "cancel", "yes", "no", "default",
    "reset", "button setting", "exit", "open setting", "device not found", "model", "model list",
    "current model", "default setting", "left hand", "snap tip", "wait key", "custom key", "backward",
    "forward", "left click", "right click", "middle click", "slowdown enable", "slowdown key",
    "slowdown key tip",
]


def num(v):
    """A number as the program's loader reads it: JSON number, decimal text or 0x text."""
    if v is None:
        return 0
    if isinstance(v, bool) or isinstance(v, (list, dict)):
        raise ValueError("not a number: %r" % (v,))
    if isinstance(v, (int, float)):
        return int(v)
    t = v.strip(" ")
    if t[:2].lower() == "0x":
        return int(t.lower().replace("0x", "") or "0", 16)
    digits = ""
    for i, ch in enumerate(t):
        if ch.isdigit() or (i == 0 and ch == "-"):
            digits += ch
        else:
            break
    return int(digits) if digits not in ("", "-") else 0


def kind_of(e):
    if num(e.get("image")):
        return "image"
    if num(e.get("line")):
        return "line"
    if num(e.get("level_return")):
        return E
    if num(e.get("folder")):
        return D
    return F


def png_ok(path):
    with open(path, "rb") as f:
        head = f.read(33)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return "not a PNG"
    w, h, depth, ctype = struct.unpack(">IIBB", head[16:26])
    if (w, h, depth, ctype) != (32, 32, 8, 6):
        return "expected 32x32 RGBA, got %dx%d depth %d colour type %d" % (w, h, depth, ctype)
    return None


def check_catalogue(fdir, errors):
    path = os.path.join(fdir, "function.json")
    with open(path, encoding="utf-8") as f:
        entries = json.load(f)
    if not isinstance(entries, list):
        errors.append("function.json: top level is not an array")
        return
    if len(entries) != 60:
        errors.append("function.json: %d entries, expected 60" % len(entries))
    if len(entries) != len(CATALOGUE):
        errors.append("function.json: %d entries, table has %d" % (len(entries), len(CATALOGUE)))

    icons = []
    depth = 0
    for i, (e, want) in enumerate(zip(entries, CATALOGUE)):
        where = "entry %d" % i
        if not isinstance(e, dict):
            errors.append("%s: not an object" % where)
            continue
        kind = kind_of(e)
        if "image_file" in e:
            if not isinstance(e["image_file"], str) or not e["image_file"]:
                errors.append("%s: image_file is not a file name" % where)
            else:
                icons.append(e["image_file"])
        elif kind in (F, D, "image"):
            errors.append("%s: no image_file" % where)
        if kind != want[0]:
            errors.append("%s: is a %s, expected %s %r" % (where, kind, want[0], want[1:2]))
            continue

        if kind == "image":
            if e.get("image_file") != want[1]:
                errors.append("%s: picture %r, expected %r" % (where, e.get("image_file"), want[1]))
            continue
        if kind == E:
            if depth == 0:
                errors.append("%s: level_return with no open folder" % where)
            depth = max(depth - 1, 0)
            continue
        if kind == "line":
            continue

        names = e.get("function_name")
        if not isinstance(names, dict):
            errors.append("%s: function_name missing" % where)
            continue
        for lang in LANGS:
            if not isinstance(names.get(lang), str) or not names[lang].strip():
                errors.append("%s: function_name has no %s text" % (where, lang))
        if names.get("1033") != want[1]:
            errors.append("%s: named %r, expected %r" % (where, names.get("1033"), want[1]))
        flags = want[-1]
        for flag in FLAGS:
            if bool(num(e.get(flag))) != (flag in flags):
                errors.append("%s (%s): %s should be %s" % (where, want[1], flag, "set" if flag in flags else "unset"))
        if kind == D:
            depth += 1
            continue

        fd = e.get("function_define")
        if not isinstance(fd, dict):
            errors.append("%s (%s): function_define missing" % (where, want[1]))
            continue
        if num(fd.get("type")) != want[2]:
            errors.append("%s (%s): type %r, expected %d" % (where, want[1], fd.get("type"), want[2]))
        for key, expect in (("press", want[3]), ("release", want[4])):
            arr = fd.get(key)
            if not isinstance(arr, list):
                errors.append("%s (%s): %s is not an array" % (where, want[1], key))
                continue
            if len(arr) > 256:
                errors.append("%s (%s): %s longer than 256" % (where, want[1], key))
            if not all(isinstance(x, str) for x in arr):
                errors.append("%s (%s): %s holds a non-text element" % (where, want[1], key))
                continue
            got = [num(x) & 0xFF for x in arr]
            # the loader zero-fills the 256-byte record, so compare that
            if got + [0] * (256 - len(got)) != expect + [0] * (256 - len(expect)):
                errors.append("%s (%s): %s %s, expected %s" % (where, want[1], key, got, expect))

    dupes = sorted({n for n in icons if icons.count(n) > 1})
    if dupes:
        errors.append("icon names used twice: %s" % ", ".join(dupes))
    for name in sorted(set(icons)):
        p = os.path.join(fdir, name)
        if not os.path.isfile(p):
            errors.append("icon %s named but missing" % name)
        else:
            bad = png_ok(p)
            if bad:
                errors.append("icon %s: %s" % (name, bad))
    stray = sorted(n for n in os.listdir(fdir) if n.endswith(".png") and n not in icons)
    if stray:
        errors.append("icons nobody names: %s" % ", ".join(stray))


def check_language(path, errors):
    with open(path, encoding="utf-8") as f:
        table = json.load(f)
    if sorted(table) != sorted(LANGS):
        errors.append("language.json: languages %s, expected %s" % (sorted(table), sorted(LANGS)))
    for lang in LANGS:
        texts = table.get(lang, {})
        if sorted(texts) != sorted(LANGUAGE_KEYS):
            missing = sorted(set(LANGUAGE_KEYS) - set(texts))
            extra = sorted(set(texts) - set(LANGUAGE_KEYS))
            errors.append("language.json %s: missing %s, unexpected %s" % (lang, missing, extra))
        for k, v in texts.items():
            if not isinstance(v, str) or not v:
                errors.append("language.json %s: %r is not a text" % (lang, k))


def main(argv):
    root = argv[0] if argv else os.path.dirname(os.path.abspath(__file__))
    errors = []
    for what, fn, path in (("catalogue", check_catalogue, os.path.join(root, "function", "function korvel")),
                           ("language table", check_language, os.path.join(root, "language", "language.json"))):
        try:
            fn(path, errors)
        except (OSError, ValueError) as ex:  # json errors are ValueErrors
            errors.append("%s: %s" % (what, ex))
    for e in errors:
        print("FAIL:", e)
    if errors:
        return 1
    print("content ok: 60 catalogue entries, icons present, 4 languages x %d texts" % len(LANGUAGE_KEYS))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
