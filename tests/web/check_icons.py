#!/usr/bin/env python3
"""The committed icons are what scripts/make-icons.py draws, with the sizes and pixel
format the shells load: a tray image of 32x32 and a window image of 16x16 straight RGBA,
and an icon file of nine PNG images from 16 to 256 px."""
import os
import struct
import subprocess
import sys
import tempfile
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ICONS = os.path.join(ROOT, "src", "shell", "icons")


def png_pixels(data):
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, header = 8, b"", None
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    assert (depth, colour, interlace) == (8, 6, 0), "not 8-bit straight RGBA"
    raw = zlib.decompress(idat)
    stride = 4 * width + 1
    assert len(raw) == stride * height
    return width, height, b"".join(raw[y * stride + 1:(y + 1) * stride] for y in range(height))


def check_mark(name, width, pixels, outlined):
    def px(x, y):
        return pixels[4 * (y * width + x):4 * (y * width + x) + 4]

    assert px(0, 0)[3] < 64, f"{name}: the rounded corner is not (nearly) transparent"
    mid = width // 2
    edge = px(mid, 0)
    assert edge[3] >= 200, f"{name}: the square does not reach the top edge"
    if outlined:
        assert edge[0] > 0x12, f"{name}: no lighter outline on the edge"
    # Somewhere in the letter the purple and somewhere the magenta end of the gradient.
    colours = [px(x, y) for y in range(width) for x in range(width) if px(x, y)[3] == 255]
    assert any(p[2] > 150 and p[0] < 160 for p in colours), f"{name}: no purple"
    assert any(p[0] > 200 and p[2] < 190 for p in colours), f"{name}: no magenta"


def main():
    with tempfile.TemporaryDirectory() as out:
        subprocess.run([sys.executable, os.path.join(ROOT, "scripts", "make-icons.py"), out],
                       check=True)
        for name in ("tray-32.png", "window-16.png", "quorvane.ico"):
            with open(os.path.join(out, name), "rb") as a, open(os.path.join(ICONS, name), "rb") as b:
                assert a.read() == b.read(), f"{name} differs from what make-icons.py draws"

    for name, size in (("tray-32.png", 32), ("window-16.png", 16)):
        with open(os.path.join(ICONS, name), "rb") as f:
            width, height, pixels = png_pixels(f.read())
        assert (width, height, len(pixels)) == (size, size, size * size * 4), name
        check_mark(name, width, pixels, outlined=(name == "window-16.png"))

    with open(os.path.join(ICONS, "quorvane.ico"), "rb") as f:
        ico = f.read()
    reserved, kind, count = struct.unpack("<HHH", ico[:6])
    assert (reserved, kind, count) == (0, 1, 9)
    sizes = []
    for i in range(count):
        w, h, _, _, planes, bits, length, offset = struct.unpack("<BBBBHHII", ico[6 + 16 * i:22 + 16 * i])
        width, height, pixels = png_pixels(ico[offset:offset + length])
        assert (w or 256, h or 256, planes, bits) == (width, height, 1, 32)
        check_mark(f"quorvane.ico {width}px", width, pixels, outlined=True)
        sizes.append(width)
    assert sizes == [16, 20, 24, 32, 40, 48, 64, 128, 256], sizes
    with open(os.path.join(ICONS, "window-16.png"), "rb") as f:
        first = struct.unpack("<II", ico[14:22])
        assert f.read() == ico[first[1]:first[1] + first[0]], "window icon is not the .ico's 16 px image"
    print("icons ok")


if __name__ == "__main__":
    main()
