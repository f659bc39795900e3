#!/usr/bin/env python2.7
"""Writes examples/sample.png, a small RGB test picture (colour gradients, a disc, stripes), and
examples/logo.png, a small RGBA mark for the watermark example (a white ring round a
half-transparent orange disc, transparent around them).

The pictures are made here with zlib and struct alone so that they can be rebuilt without the
project being built:  python3 examples/make_sample.py [OUT.png [LOGO.png]]  (or python2.7)
"""
import os
import struct
import sys
import zlib

WIDTH, HEIGHT = 96, 64
LOGO_WIDTH, LOGO_HEIGHT = 24, 24


def pixel(x, y):
    # Red across, blue down, a green disc in the middle and dark stripes at the bottom.
    r = x * 255 // (WIDTH - 1)
    b = y * 255 // (HEIGHT - 1)
    g = 40
    dx, dy = x - WIDTH // 2, y - HEIGHT // 2
    if dx * dx + dy * dy < 18 * 18:
        g = 220
    if y >= HEIGHT - 12 and (x // 6) % 2 == 0:
        r, g, b = r // 4, g // 4, b // 4
    return r, g, b


def logo_pixel(x, y):
    # Distance from the centre in half pixels, so that the rings are symmetric.
    dx, dy = 2 * x + 1 - LOGO_WIDTH, 2 * y + 1 - LOGO_HEIGHT
    distance = dx * dx + dy * dy
    if 16 * 16 <= distance < 22 * 22:
        return 255, 255, 255, 255
    if distance < 12 * 12:
        return 255, 140, 0, 128
    return 0, 0, 0, 0


def png_chunk(kind, data):
    body = kind + data
    return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xffffffff)


def png_bytes(width, height, pixel_at, color_type=2):
    rows = []
    for y in range(height):
        row = bytearray([0])  # filter type: none
        for x in range(width):
            row.extend(pixel_at(x, y))
        rows.append(bytes(row))
    header = struct.pack('>IIBBBBB', width, height, 8, color_type, 0, 0, 0)  # 2: RGB, 6: RGBA
    return (b'\x89PNG\r\n\x1a\n' + png_chunk(b'IHDR', header) +
            png_chunk(b'IDAT', zlib.compress(b''.join(rows), 9)) + png_chunk(b'IEND', b''))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, 'sample.png')
    logo = sys.argv[2] if len(sys.argv) > 2 else os.path.join(here, 'logo.png')
    with open(out, 'wb') as f:
        f.write(png_bytes(WIDTH, HEIGHT, pixel))
    with open(logo, 'wb') as f:
        f.write(png_bytes(LOGO_WIDTH, LOGO_HEIGHT, logo_pixel, color_type=6))


if __name__ == '__main__':
    main()
