#!/usr/bin/env python3
"""Draws the starter sites' sample images: a lake at sunset (JPEG), a screenshot of a small web
page (PNG) and a sun (SVG). Only the standard library draws; vips (libvips-tools) turns the
drawn lake into a JPEG.

Usage: make-images.py OUTPUT_FOLDER
Writes lake.jpg, screenshot.png and sun.svg into OUTPUT_FOLDER; copy them into the starters:
  starters/minimal/content/features/ (lake.jpg, sun.svg)
  starters/kitchen-sink/content/images/ (all three)
"""
import math
import os
import struct
import subprocess
import sys
import tempfile
import zlib


def png_bytes(width, height, rows, comment):
    """rows: one bytes object of RGB triples per line; the comment goes into a tEXt chunk."""
    raw = b"".join(b"\x00" + row for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    text = chunk(b"tEXt", b"Comment\x00" + comment.encode("ascii"))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + text + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def with_jpeg_comment(jpeg, comment):
    """The JPEG with a comment segment right after its start marker."""
    data = comment.encode("ascii")
    return jpeg[:2] + b"\xff\xfe" + struct.pack(">H", len(data) + 2) + data + jpeg[2:]


LAKE_COMMENT = "Demonstrates a photo: qel publishes it as AVIF and JPEG files at several widths."
SCREENSHOT_COMMENT = "Demonstrates a screenshot: PNG files stay PNG, so their text stays crisp."


def mix(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(x + (y - x) * t for x, y in zip(a, b))


# The lake: a sky from deep blue to peach, the sun low above two mountain ridges, a dark tree
# line on the far shore and the water mirroring it all with small ripples.
LAKE_W, LAKE_H = 1200, 800
HORIZON = 0.56 * LAKE_H
SUN_X, SUN_Y, SUN_R = 0.68 * LAKE_W, 0.43 * LAKE_H, 34


def ridge(x, base, waves):
    return base - sum(a * math.sin(x / p + s) for a, p, s in waves)


def far_ridge(x):
    return ridge(x, HORIZON - 70, [(38, 140, 0.5), (22, 61, 1.7), (9, 23, 0.2)])


def near_ridge(x):
    return ridge(x, HORIZON - 22, [(30, 210, 2.0), (14, 47, 0.9), (6, 13, 2.4)])


def tree_line(x):
    # Spruce tips: a saw tooth of uneven height over a low band.
    period = 14 + 6 * (0.5 + 0.5 * math.sin(x * 0.013))
    tooth = abs((x % period) - period / 2) / (period / 2)
    height = 10 + 9 * (0.5 + 0.5 * math.sin(x * 0.37) * math.sin(x * 0.051))
    return HORIZON - 4 - height * (1 - tooth)


def sky(x, y):
    t = y / HORIZON
    colour = mix((32, 58, 112), (246, 176, 128), t ** 1.6)
    glow = math.exp(-(((x - SUN_X) ** 2 + (y - SUN_Y) ** 2) / (2 * 140.0 ** 2)))
    colour = mix(colour, (255, 214, 150), glow * 0.75)
    if (x - SUN_X) ** 2 + (y - SUN_Y) ** 2 < SUN_R ** 2:
        colour = (255, 236, 190)
    return colour


def land(x, y):
    """The colour above the water line at (x, y)."""
    if y >= tree_line(x):
        return (22, 34, 30)
    if y >= near_ridge(x):
        return mix((58, 70, 88), (40, 52, 60), (y - near_ridge(x)) / 40)
    if y >= far_ridge(x):
        haze = 1 - (y - far_ridge(x)) / 120
        return mix((98, 104, 132), (160, 128, 134), haze * 0.5)
    return sky(x, y)


def lake_pixel(x, y):
    if y < HORIZON:
        return land(x, y)
    depth = (y - HORIZON) / (LAKE_H - HORIZON)
    ripple = 5 * math.sin(y * 0.9 + math.sin(x * 0.02) * 3) * (0.3 + depth)
    mirrored = land(min(LAKE_W - 1, max(0, x + ripple)), 2 * HORIZON - y)
    water = mix((40, 66, 92), (14, 28, 44), depth)
    colour = mix(mirrored, water, 0.35 + 0.45 * depth)
    # The sun's path on the water: broken glints that widen and fade towards the viewer.
    spread = math.exp(-(((x - SUN_X) / (30 + 90 * depth)) ** 2)) * math.exp(-depth * 2.5)
    glint = math.sin(y * 1.7 + math.sin(x * 0.11) * 2) > 0.55
    return mix(colour, (255, 220, 170), 0.7 * spread) if glint else colour


def draw(width, height, pixel):
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            row.extend(int(round(c)) for c in pixel(x, y))
        rows.append(bytes(row))
    return rows


# The screenshot: a browser window showing a small site with a heading, text and a picture.
SHOT_W, SHOT_H = 960, 600


def screenshot_pixel(x, y):
    if y < 40:  # window bar with three buttons and an address field
        for i, colour in enumerate([(237, 106, 94), (245, 191, 79), (98, 197, 84)]):
            if (x - 22 - 20 * i) ** 2 + (y - 20) ** 2 < 36:
                return colour
        if 120 <= x <= 720 and 11 <= y <= 29:
            return (255, 255, 255)
        return (226, 228, 232)
    if y == 40:
        return (200, 202, 208)
    page_x = x - 200
    if y < 100:  # site header
        if 0 <= page_x <= 130 and 62 <= y <= 76:
            return (36, 82, 140)
        return (250, 250, 247)
    if 0 <= page_x <= 560:
        if 130 <= y <= 156 and page_x <= 380:  # heading
            return (34, 34, 34)
        for top in (186, 206, 226, 246, 266):  # paragraph lines
            length = 560 if top != 266 else 300
            if top <= y <= top + 8 and page_x <= length:
                return (120, 120, 120)
        if 300 <= y <= 540:  # a picture: sky and hills
            if y > 450 + 30 * math.sin(page_x / 70):
                return (82, 130, 90)
            return mix((120, 170, 220), (220, 235, 245), (y - 300) / 150)
    return (250, 250, 247)


SUN_SVG = """<!-- Demonstrates an SVG drawing: published as it is, sharp at every size. -->
<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 120 120" width="120" height="120" role="img">
  <title>A sun</title>
  <g stroke="#f0a020" stroke-width="6" stroke-linecap="round">
{rays}  </g>
  <circle cx="60" cy="60" r="26" fill="#ffc83d" stroke="#f0a020" stroke-width="4"/>
</svg>
"""


def sun_svg():
    rays = ""
    for i in range(12):
        angle = i * math.pi / 6
        x1, y1 = 60 + 36 * math.cos(angle), 60 + 36 * math.sin(angle)
        x2, y2 = 60 + 52 * math.cos(angle), 60 + 52 * math.sin(angle)
        rays += f'    <line x1="{x1:.1f}" y1="{y1:.1f}" x2="{x2:.1f}" y2="{y2:.1f}"/>\n'
    return SUN_SVG.format(rays=rays)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip())
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        drawn = os.path.join(work, "lake.png")
        with open(drawn, "wb") as f:
            f.write(png_bytes(LAKE_W, LAKE_H, draw(LAKE_W, LAKE_H, lake_pixel), LAKE_COMMENT))
        encoded = os.path.join(work, "lake.jpg")
        subprocess.run(["vips", "copy", drawn, encoded + "[Q=86,strip]"], check=True)
        with open(encoded, "rb") as f:
            jpeg = f.read()
    with open(os.path.join(out, "lake.jpg"), "wb") as f:
        f.write(with_jpeg_comment(jpeg, LAKE_COMMENT))
    with open(os.path.join(out, "screenshot.png"), "wb") as f:
        f.write(png_bytes(SHOT_W, SHOT_H, draw(SHOT_W, SHOT_H, screenshot_pixel), SCREENSHOT_COMMENT))
    with open(os.path.join(out, "sun.svg"), "w") as f:
        f.write(sun_svg())


if __name__ == "__main__":
    main()
