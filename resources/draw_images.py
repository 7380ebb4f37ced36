#!/usr/bin/env python3
"""Draws the program's four built-in PNG images with blocky pixel lettering.

Standard library only, so the output is the same wherever it runs. The PNG
files are committed beside this script; run it again only to change them:

    python3 resources/draw_images.py [output folder]
"""

import os
import struct
import sys
import zlib

# 5 x 7 pixel glyphs; '#' is ink, '*' is ink in the accent colour.
GLYPHS = {
    "P": ["####.", "#...#", "#...#", "####.", "#....", "#....", "#...."],
    "Z": ["#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"],
    "a": [".....", ".....", ".###.", "....#", ".####", "#...#", ".####"],
    "d": ["....#", "....#", ".####", "#...#", "#...#", "#...#", ".####"],
    "e": [".....", ".....", ".###.", "#...#", "#####", "#....", ".###."],
    "i": ["..*..", ".....", ".##..", "..#..", "..#..", "..#..", ".###."],
    "k": ["#....", "#....", "#..#.", "#.#..", "##...", "#.#..", "#..#."],
    "l": [".##..", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."],
    "n": [".....", ".....", "#.##.", "##..#", "#...#", "#...#", "#...#"],
    "s": [".....", ".....", ".####", "#....", ".###.", "....#", "####."],
    "v": [".....", ".....", "#...#", "#...#", "#...#", ".#.#.", "..#.."],
}
GLYPH_W, GLYPH_H = 5, 7


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(width, height, colour_type, rows, palette=None, alphas=None):
    """rows: one bytes object per row, already in the colour type's layout."""
    header = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    raw = b"".join(b"\x00" + row for row in rows)  # filter type 0 on every row
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
    if palette is not None:
        out += chunk(b"PLTE", b"".join(bytes(rgb) for rgb in palette))
        out += chunk(b"tRNS", bytes(alphas))
    return out + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def text_mask(text, scale, spacing):
    """Returns (width, height, pixels) with pixels[y][x] in ' ', '#', '*'."""
    width = len(text) * GLYPH_W * scale + (len(text) - 1) * spacing
    height = GLYPH_H * scale
    pixels = [[" "] * width for _ in range(height)]
    for n, letter in enumerate(text):
        left = n * (GLYPH_W * scale + spacing)
        for gy, line in enumerate(GLYPHS[letter]):
            for gx, mark in enumerate(line):
                if mark == ".":
                    continue
                for y in range(gy * scale, (gy + 1) * scale):
                    for x in range(left + gx * scale, left + (gx + 1) * scale):
                        pixels[y][x] = mark
    return width, height, pixels


def lettering(width, height, text, scale, spacing, top, bar_top, bar_height):
    """A canvas of marks: the text centred across, an accent bar under it."""
    canvas = [[" "] * width for _ in range(height)]
    text_w, text_h, mask = text_mask(text, scale, spacing)
    left = (width - text_w) // 2
    for y in range(text_h):
        for x in range(text_w):
            canvas[top + y][left + x] = mask[y][x]
    for y in range(bar_top, bar_top + bar_height):
        for x in range(left, left + text_w):
            canvas[y][x] = "*"
    return canvas


def product_image():
    """'Padlinks' in dark letters with an orange accent, on a clear ground."""
    colours = {" ": (0, 0, 0, 0), "#": (0x22, 0x26, 0x2e, 0xFF), "*": (0xE8, 0x73, 0x1C, 0xFF)}
    canvas = lettering(179, 27, "Padlinks", scale=3, spacing=3, top=2, bar_top=24, bar_height=2)
    rows = [b"".join(bytes(colours[mark]) for mark in row) for row in canvas]
    return png(179, 27, 6, rows)


def logo_image():
    """'Zelvik' in navy with a teal bar, palette image on a clear ground."""
    palette = [(0, 0, 0), (0x1D, 0x35, 0x57), (0x2A, 0x9D, 0x8F)]
    alphas = [0, 0xFF, 0xFF]
    index = {" ": 0, "#": 1, "*": 2}
    canvas = lettering(156, 50, "Zelvik", scale=4, spacing=4, top=7, bar_top=39, bar_height=4)
    rows = [bytes(index[mark] for mark in row) for row in canvas]
    return png(156, 50, 3, rows, palette, alphas)


def blend(top, bottom, t):
    return tuple(round(a + (b - a) * t) for a, b in zip(top, bottom))


def button_face(top, bottom, frame, frame_width):
    """A 33 x 34 light-blue face shading downwards, corners cut clear."""
    width, height = 33, 34
    rows = []
    for y in range(height):
        row = b""
        for x in range(width):
            edge = min(x, y, width - 1 - x, height - 1 - y)
            corner = (x in (0, width - 1)) and (y in (0, height - 1))
            if corner:
                rgba = (0, 0, 0, 0)
            elif edge < frame_width:
                rgba = frame + (0xFF,)
            else:
                rgba = blend(top, bottom, y / (height - 1)) + (0xFF,)
            row += bytes(rgba)
        rows.append(row)
    return png(width, height, 6, rows)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    images = {
        "prod.png": product_image(),
        "ZelvikLogo.png": logo_image(),
        # Pressed: a deeper blue inside a dark frame.
        "Bn0Dwn.png": button_face((0xA4, 0xD0, 0xF0), (0x86, 0xBD, 0xE6), (0x3F, 0x7F, 0xB5), 2),
        # Normal: a lighter blue with a soft edge.
        "Bn0Nor.png": button_face((0xD4, 0xEB, 0xFB), (0xA8, 0xD3, 0xF2), (0x8B, 0xBF, 0xE4), 1),
    }
    for name, data in images.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
