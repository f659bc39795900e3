#!/usr/bin/env python2.7
"""Writes examples/sample.png: a small RGB test picture (colour gradients, a disc, stripes).

The picture is made here with zlib and struct alone so that it can be rebuilt without the
project being built:  python3 examples/make_sample.py [OUT.png]  (or python2.7)
"""
import os
import struct
import sys
import zlib

WIDTH, HEIGHT = 96, 64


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


def png_chunk(kind, data):
    body = kind + data
    return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xffffffff)


def png_bytes(width, height, pixel_at):
    rows = []
    for y in range(height):
        row = bytearray([0])  # filter type: none
        for x in range(width):
            row.extend(pixel_at(x, y))
        rows.append(bytes(row))
    header = struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)  # 8-bit RGB
    return (b'\x89PNG\r\n\x1a\n' + png_chunk(b'IHDR', header) +
            png_chunk(b'IDAT', zlib.compress(b''.join(rows), 9)) + png_chunk(b'IEND', b''))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), 'sample.png')
    with open(out, 'wb') as f:
        f.write(png_bytes(WIDTH, HEIGHT, pixel))


if __name__ == '__main__':
    main()
