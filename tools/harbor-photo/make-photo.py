#!/usr/bin/env python3
"""Draws the example project's tugboat picture as a PNG, with nothing but the standard library.

Usage: make-photo.py OUTPUT.png
"""
import struct
import sys
import zlib

WIDTH, HEIGHT = 960, 640


def pixel(x, y):
    horizon = HEIGHT * 0.55
    # The tugboat: a red hull with a white wheelhouse and a black funnel.
    if 200 <= x <= 620 and horizon - 10 <= y <= horizon + 50 and y - horizon < 50 - abs(x - 410) * 0.05:
        return (190, 30, 30)
    if 300 <= x <= 440 and horizon - 90 <= y < horizon - 10:
        window = 320 <= x <= 420 and horizon - 75 <= y <= horizon - 55 and (x // 25) % 2 == 0
        return (40, 60, 80) if window else (235, 235, 230)
    if 470 <= x <= 510 and horizon - 140 <= y < horizon - 10:
        return (25, 25, 25)
    if y < horizon:  # dawn sky: orange at the horizon to blue above
        t = y / horizon
        sky = (int(70 + 180 * t), int(110 + 60 * t), int(200 - 90 * t))
        sun = (x - 700) ** 2 + (y - horizon + 40) ** 2
        return (255, 210, 120) if sun < 45 ** 2 else sky
    wave = ((x // 12 + y // 6) % 7 == 0)
    depth = (y - horizon) / (HEIGHT - horizon)
    sea = (int(20 + 30 * (1 - depth)), int(60 + 50 * (1 - depth)), int(110 + 40 * (1 - depth)))
    return tuple(min(255, c + 40) for c in sea) if wave else sea


def png(width, height):
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(pixel(x, y))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip())
    with open(sys.argv[1], "wb") as out:
        out.write(png(WIDTH, HEIGHT))
