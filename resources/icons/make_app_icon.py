#!/usr/bin/env python3
"""Draws the program icon (a mouse with a highlighted button) and writes quillon.ico.

Standard library only: the shapes are rasterised here with 4x4 supersampling and the sizes are
stored as PNG images inside the ICO container. Running it again gives identical bytes.
"""
import struct
import zlib
from pathlib import Path

HERE = Path(__file__).resolve().parent
SIZES = (16, 24, 32, 48, 256)


def png(width, height, pixels):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\0" + bytes(pixels[y * width * 4:(y + 1) * width * 4]) for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def inside_body(x, y):
    # A mouse seen from above: a rounded capsule, unit square coordinates.
    cx, top, bottom, rx = 0.5, 0.08, 0.94, 0.34
    if y < top or y > bottom:
        return False
    ry_top, ry_bot = 0.30, 0.34
    if y < top + ry_top:
        dy = (top + ry_top - y) / ry_top
        return abs(x - cx) <= rx * (1 - dy * dy) ** 0.5
    if y > bottom - ry_bot:
        dy = (y - (bottom - ry_bot)) / ry_bot
        return abs(x - cx) <= rx * (1 - dy * dy) ** 0.5
    return abs(x - cx) <= rx


def colour_at(x, y):
    if not inside_body(x, y):
        return None
    # Left button highlighted, a seam between the buttons, a wheel.
    if 0.45 <= x <= 0.55 and 0.16 <= y <= 0.33:
        return (240, 244, 250)
    if 0.485 <= x <= 0.515 and y < 0.42:
        return (30, 36, 48)
    if y < 0.42 and x < 0.5:
        return (0, 150, 220)
    if 0.40 <= y <= 0.43:
        return (30, 36, 48)
    return (58, 66, 84)


def render(size):
    ss = 4
    pixels = bytearray(size * size * 4)
    for py in range(size):
        for px in range(size):
            acc = [0, 0, 0]
            hits = 0
            for sy in range(ss):
                for sx in range(ss):
                    c = colour_at((px + (sx + 0.5) / ss) / size, (py + (sy + 0.5) / ss) / size)
                    if c:
                        hits += 1
                        for i in range(3):
                            acc[i] += c[i]
            o = (py * size + px) * 4
            if hits:
                pixels[o:o + 3] = bytes(a // hits for a in acc)
                pixels[o + 3] = 255 * hits // (ss * ss)
    return png(size, size, pixels)


def main():
    images = [render(s) for s in SIZES]
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for size, data in zip(SIZES, images):
        dim = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    (HERE / "quillon.ico").write_bytes(header + entries + b"".join(images))
    (HERE / "quillon-256.png").write_bytes(images[-1])


if __name__ == "__main__":
    main()
