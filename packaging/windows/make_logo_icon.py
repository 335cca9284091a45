#!/usr/bin/env python3
"""Writes the product's logo as a Windows icon file (.ico) in the sizes Windows asks for.

    make_logo_icon.py OUT.ico

The logo as the Qt window draws it: a dark blue rounded square, three linked light nodes. Drawn
here from distances (each pixel covered by how far its centre lies inside a shape), so that the
Windows build needs no toolkit to make its icon.
"""
import math
import struct
import sys
import zlib

SIZES = [16, 20, 24, 32, 40, 48, 64, 96, 128, 256]
FRAME = (0x1F, 0x4E, 0x79)
EDGE = (0xBD, 0xD7, 0xEE)
NODE = (0xF4, 0xB1, 0x83)


def rounded_rect_distance(x, y, left, top, right, bottom, radius):
    cx, cy = (left + right) / 2, (top + bottom) / 2
    hx, hy = (right - left) / 2 - radius, (bottom - top) / 2 - radius
    qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
    outside = math.hypot(max(qx, 0), max(qy, 0))
    return outside + min(max(qx, qy), 0) - radius


def segment_distance(x, y, a, b, half_width):
    (ax, ay), (bx, by) = a, b
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(x - ax - t * dx, y - ay - t * dy) - half_width


def over(dst, color, alpha):
    """Straight-alpha colour `color` with cover `alpha` over the pixel `dst` (r, g, b, a)."""
    if alpha <= 0:
        return dst
    r, g, b, a = dst
    out = alpha + a * (1 - alpha)
    mix = [(c * alpha + d * a * (1 - alpha)) / out for c, d in zip(color, (r, g, b))]
    return (mix[0], mix[1], mix[2], out)


def render(size):
    """Rows of (r, g, b, a) tuples, top row first, channels 0..255 (alpha 0..1)."""
    nodes = [(size * 0.28, size * 0.30), (size * 0.72, size * 0.36), (size * 0.45, size * 0.74)]
    edges = [(nodes[0], nodes[1]), (nodes[1], nodes[2]), (nodes[2], nodes[0])]
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            x, y = px + 0.5, py + 0.5
            pixel = (0.0, 0.0, 0.0, 0.0)
            cover = lambda d: max(0.0, min(1.0, 0.5 - d))
            pixel = over(pixel, FRAME,
                         cover(rounded_rect_distance(x, y, 1, 1, size - 1, size - 1, size / 6)))
            edge = min(segment_distance(x, y, a, b, size / 40) for a, b in edges)
            pixel = over(pixel, EDGE, cover(edge))
            node = min(math.hypot(x - nx, y - ny) - size / 9 for nx, ny in nodes)
            pixel = over(pixel, NODE, cover(node))
            row.append(pixel)
        rows.append(row)
    return rows


def bgra(pixel):
    r, g, b, a = pixel
    return bytes((round(b), round(g), round(r), round(a * 255)))


def bmp_entry(size, rows):
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(b"".join(bgra(p) for p in row) for row in reversed(rows))
    mask_row = ((size + 31) // 32) * 4
    return header + pixels + bytes(mask_row * size)  # the mask all clear: alpha decides


def png_entry(size, rows):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    raw = b"".join(b"\0" + b"".join(bytes((round(r), round(g), round(b), round(a * 255)))
                                    for r, g, b, a in row) for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    images = []
    for size in SIZES:
        rows = render(size)
        # The largest as PNG, as Windows keeps it; the others as bitmaps every reader takes.
        images.append((size, png_entry(size, rows) if size >= 256 else bmp_entry(size, rows)))
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    data = b""
    for size, image in images:
        side = 0 if size >= 256 else size
        directory += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(image), offset + len(data))
        data += image
    with open(sys.argv[1], "wb") as out:
        out.write(directory + data)


if __name__ == "__main__":
    main()
