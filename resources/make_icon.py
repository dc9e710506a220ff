#!/usr/bin/env python3
"""Draws vyr.ico, the programs' icon: a blue shield with a white check mark,
at 16, 32 and 48 pixels (32-bit BGRA images in the icon's BMP form).
Run it again after a change: python3 resources/make_icon.py resources/vyr.ico"""
import struct
import sys


def pixel(x, y, n):
    # Coordinates in 0..1, y down.
    u, v = (x + 0.5) / n, (y + 0.5) / n
    half = abs(u - 0.5)
    inside = 0.1 < v < 0.92 and half < (0.4 if v < 0.55 else 0.4 * (0.92 - v) / 0.37)
    if not inside:
        return (0, 0, 0, 0)
    # The check mark: two strokes.
    def near(ax, ay, bx, by, width):
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((u - ax) * dx + (v - ay) * dy) / (dx * dx + dy * dy)))
        px, py = ax + t * dx - u, ay + t * dy - v
        return px * px + py * py < width * width
    if near(0.3, 0.5, 0.45, 0.66, 0.06) or near(0.45, 0.66, 0.72, 0.32, 0.06):
        return (255, 255, 255, 255)
    return (196, 110, 30, 255)  # BGRA: a deep blue


def image(n):
    rows = []
    for y in reversed(range(n)):  # bottom-up
        rows.append(b"".join(struct.pack("4B", *pixel(x, y, n)) for x in range(n)))
    mask_row = ((n + 31) // 32) * 4
    header = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 32, 0, 0, 0, 0, 0, 0)
    return header + b"".join(rows) + b"\0" * (mask_row * n)


def main(path):
    sizes = [16, 32, 48]
    images = [image(n) for n in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for n, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", n, n, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(images)
    open(path, "wb").write(out)


main(sys.argv[1] if len(sys.argv) > 1 else "vyr.ico")
