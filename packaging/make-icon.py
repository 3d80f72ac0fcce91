#!/usr/bin/env python3
"""The package's application icon: the maker's logo (the wide PNG the artwork
program renders at build time) scaled into a square of the logo's own
background colour, as desktops expect a hicolor icon to be. Python only
(zlib), so packaging needs no image tools.

    make-icon.py LOGO.png SIZE OUT.png"""

import struct
import sys
import zlib


def read_png(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit(f"make-icon: {path} is no PNG")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    channels = {2: 3, 6: 4}.get(colour)
    if depth != 8 or channels is None or interlace:
        sys.exit(f"make-icon: {path}: only 8-bit RGB or RGBA, not interlaced")
    raw, stride = zlib.decompress(idat), width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        previous = line
    pixel = lambda x, y: tuple(rows[y][x * channels:x * channels + 3]) + ((rows[y][x * channels + 3],) if channels == 4 else (255,))
    return width, height, pixel


def write_png(path, size, pixels):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    raw = b"".join(b"\x00" + bytes(v for p in pixels[y * size:(y + 1) * size] for v in p) for y in range(size))
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
                  + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    logo, size, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    width, height, pixel = read_png(logo)
    background = pixel(0, 0)
    # The logo across the square, less a margin, its aspect kept; each icon
    # pixel the average of the logo pixels it covers.
    inner = size - 2 * max(1, size // 16)
    scale = width / inner
    shown_height = max(1, round(height / scale))
    top, left = (size - shown_height) // 2, (size - inner) // 2
    pixels = [background] * (size * size)
    for y in range(shown_height):
        y0, y1 = int(y * scale), max(int(y * scale) + 1, min(height, int((y + 1) * scale)))
        for x in range(inner):
            x0, x1 = int(x * scale), max(int(x * scale) + 1, min(width, int((x + 1) * scale)))
            covered = [pixel(sx, sy) for sy in range(y0, y1) for sx in range(x0, x1)]
            pixels[(top + y) * size + left + x] = tuple(sum(p[k] for p in covered) // len(covered) for k in range(4))
    write_png(out, size, pixels)


if __name__ == "__main__":
    main()
