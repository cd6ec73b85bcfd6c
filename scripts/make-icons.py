#!/usr/bin/env python3
"""Draws the agent's mark (a near-black rounded square bearing a bold capital Q filled with
the purple-to-magenta diagonal gradient) and writes the three icon files of the shell:

  src/shell/icons/tray-32.png    32x32 RGBA, the square filling the whole image
  src/shell/icons/window-16.png  16x16 RGBA, the executable icon's 16 px image
  src/shell/icons/quorvane.ico   nine PNG images, 16 to 256 px, square with a thin outline

Only the standard library is used, so the icons can be remade on any machine:
    python3 scripts/make-icons.py [OUTPUT_DIR]
The output is deterministic; tests/web/check_icons.py compares it with the committed bytes.
"""
import math
import os
import struct
import sys
import zlib

SQUARE = (0x12, 0x12, 0x16)
OUTLINE = (0x3A, 0x3A, 0x45)
GRAD_FROM = (0x6D, 0x28, 0xD9)
GRAD_TO = (0xFF, 0x2D, 0x9E)
ICO_SIZES = (16, 20, 24, 32, 40, 48, 64, 128, 256)


def rounded_rect_distance(x, y, x0, y0, x1, y1, r):
    """Signed distance to a rounded rectangle (negative inside)."""
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - r, (y1 - y0) / 2 - r
    qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    inside = min(max(qx, qy), 0.0)
    return outside + inside - r


def segment_distance(x, y, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)
    t = min(1.0, max(0.0, t))
    return math.hypot(x - (ax + t * dx), y - (ay + t * dy))


class LetterQ:
    """A bold Q in a box of width w and height h with its top-left corner at (x0, y0):
    an elliptic ring for the bowl and a rounded stroke for the tail, which reaches the
    box's bottom-right corner."""

    def __init__(self, x0, y0, w, h):
        self.x0, self.y0, self.w, self.h = x0, y0, w, h
        self.stroke = 0.24 * w
        bowl_h = 0.9 * h
        self.cx, self.cy = x0 + w / 2, y0 + bowl_h / 2
        self.rx, self.ry = w / 2, bowl_h / 2
        self.irx, self.iry = self.rx - self.stroke, self.ry - self.stroke * 0.95
        half = self.stroke * 0.48
        self.tail = (x0 + 0.56 * w, y0 + 0.62 * h, x0 + w - half, y0 + h - half, half)

    def contains(self, x, y):
        ex = (x - self.cx) / self.rx
        ey = (y - self.cy) / self.ry
        if ex * ex + ey * ey <= 1.0:
            ix = (x - self.cx) / self.irx
            iy = (y - self.cy) / self.iry
            if ix * ix + iy * iy > 1.0:
                return True
        ax, ay, bx, by, half = self.tail
        return segment_distance(x, y, ax, ay, bx, by) <= half

    def colour(self, x, y):
        # The gradient runs from the top-left to the bottom-right corner of the letter's box.
        t = ((x - self.x0) + (y - self.y0)) / (self.w + self.h)
        t = min(1.0, max(0.0, t))
        return tuple(a + (b - a) * t for a, b in zip(GRAD_FROM, GRAD_TO))


def draw(size, radius, outline, letter_w, letter_h):
    """Straight RGBA rows of one icon image, antialiased by supersampling."""
    samples = 8 if size <= 64 else 4
    letter = LetterQ((size - letter_w) / 2, (size - letter_h) / 2, letter_w, letter_h)
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            acc = [0.0, 0.0, 0.0]
            alpha = 0.0
            for sy in range(samples):
                y = py + (sy + 0.5) / samples
                for sx in range(samples):
                    x = px + (sx + 0.5) / samples
                    d = rounded_rect_distance(x, y, 0, 0, size, size, radius)
                    if d > 0:
                        continue
                    if letter.contains(x, y):
                        c = letter.colour(x, y)
                    elif d > -outline:
                        c = OUTLINE
                    else:
                        c = SQUARE
                    acc[0] += c[0]
                    acc[1] += c[1]
                    acc[2] += c[2]
                    alpha += 1
            if alpha == 0:
                row += bytes(4)
            else:
                row += bytes(round(v / alpha) for v in acc)
                row.append(round(255 * alpha / (samples * samples)))
        rows.append(bytes(row))
    return rows


def png(size, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    ihdr = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    raw = b"".join(b"\x00" + r for r in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico(images):
    """An icon file holding PNG images (read by Windows Vista and later)."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries, blobs = b"", b""
    for size, data in images:
        dim = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        blobs += data
        offset += len(data)
    return header + entries + blobs


def app_icon(size):
    # Corners at a fifth of the side; the outline about 3 px at 256 px, and at the small
    # sizes no thinner than would still lighten the edge pixel.
    outline = max(0.75, size * 3 / 256)
    return draw(size, size / 5, outline, size * 20 / 32, size * 24 / 32)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "src", "shell", "icons")
    os.makedirs(out, exist_ok=True)
    tray = draw(32, 7, 0, 20, 24)
    sizes = {size: png(size, app_icon(size)) for size in ICO_SIZES}
    files = {
        "tray-32.png": png(32, tray),
        "window-16.png": sizes[16],
        "quorvane.ico": ico([(s, sizes[s]) for s in ICO_SIZES]),
    }
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
