#!/usr/bin/env python3
"""Draws the example project's pictures with nothing but the standard library: the tugboat
(PNG) and a wide view of the harbor at dawn, which vips (libvips-tools) turns into a JPEG.

Usage: make-photo.py OUTPUT_FOLDER
Writes tugboat.png and harbor.jpg; copy them into examples/harbor/content/boats/tugboat/ and
examples/harbor/content/arrivals/.
"""
import math
import os
import struct
import subprocess
import sys
import tempfile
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


HARBOR_WIDTH, HARBOR_HEIGHT = 1600, 640
HARBOR_HORIZON = 380


def mix(a, b, t):
    return tuple(int(a[i] + (b[i] - a[i]) * t) for i in range(3))


def harbor_sky(x, y):
    t = y / HARBOR_HORIZON
    sky = mix((48, 72, 130), (250, 182, 120), t ** 1.6)
    glow = math.exp(-((x - 1120) ** 2 + (y - HARBOR_HORIZON) ** 2) / 90000)
    sky = mix(sky, (255, 214, 150), glow * 0.6)
    if (x - 1120) ** 2 + (y - HARBOR_HORIZON + 52) ** 2 < 38 ** 2:
        return (255, 226, 160)
    return sky


def harbor_shapes(x, y):
    """The far hills, the breakwater with its lighthouse, the moored boats and the ship; None
    where the sky or the water shows."""
    h = HARBOR_HORIZON
    if 722 <= x <= 752 and h - 110 <= y < h + 18:  # the lighthouse, in red and white bands
        return (200, 40, 40) if ((y - h) // 22) % 2 == 0 else (240, 236, 228)
    if 718 <= x <= 756 and h - 126 <= y < h - 110:
        return (255, 230, 140)
    if 60 <= x <= 770 and h + 18 <= y <= h + 32:  # the breakwater
        return (58, 54, 66)
    for mast in (220, 340, 470):  # sail boats moored inside the breakwater
        if abs(x - mast) <= 1 and h - 70 <= y < h + 40:
            return (40, 40, 48)
        if mast - 46 <= x <= mast + 46 and h + 40 <= y <= h + 56 - abs(x - mast) * 0.2:
            return (236, 232, 224)
    if 1200 <= x <= 1520 and h - 30 <= y <= h + 10:  # the ship coming in
        return (34, 44, 60) if y > h - 12 else (210, 90, 50)
    if 1420 <= x <= 1490 and h - 72 <= y < h - 30:
        return (236, 234, 228)
    hills = h - 20 - 14 * math.sin(x / 170) - 8 * math.sin(x / 53 + 1)
    if hills < y < h:
        return (120, 104, 128)
    return None


def harbor_pixel(x, y):
    shape = harbor_shapes(x, y)
    if shape:
        return shape
    if y < HARBOR_HORIZON:
        return harbor_sky(x, y)
    # The water mirrors the sky, darker and broken by small waves.
    mirrored = 2 * HARBOR_HORIZON - y + int(6 * math.sin(y / 3 + x / 40))
    above = harbor_shapes(x, mirrored) if mirrored > 0 else None
    colour = above if above else harbor_sky(x, max(mirrored, 0))
    depth = (y - HARBOR_HORIZON) / (HARBOR_HEIGHT - HARBOR_HORIZON)
    return mix(colour, (18, 40, 70), 0.35 + 0.5 * depth)


def png(width, height, pixel=pixel):
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(pixel(x, y))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip())
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "tugboat.png"), "wb") as f:
        f.write(png(WIDTH, HEIGHT))
    with tempfile.TemporaryDirectory() as work:
        drawn = os.path.join(work, "harbor.png")
        with open(drawn, "wb") as f:
            f.write(png(HARBOR_WIDTH, HARBOR_HEIGHT, harbor_pixel))
        subprocess.run(["vips", "copy", drawn, os.path.join(out, "harbor.jpg") + "[Q=86,strip]"], check=True)


if __name__ == "__main__":
    main()
