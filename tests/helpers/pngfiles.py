"""PNG files made with zlib alone, apart from the host and from libpng: 8- or 16-bit samples of
any colour type, plain or Adam7-interlaced, with a palette and its transparency and any other
chunks before the image data. Rows are stored unfiltered (filter type 0)."""
import struct
import zlib

GRAY, RGB, PALETTE, GRAY_ALPHA, RGB_ALPHA = 0, 2, 3, 4, 6
CHANNELS = {GRAY: 1, RGB: 3, PALETTE: 1, GRAY_ALPHA: 2, RGB_ALPHA: 4}

# The seven passes of Adam7: first column and row, then the steps between columns and rows.
ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
         (0, 1, 1, 2)]


def chunk(kind, data):
    """One chunk: its length, type, data and CRC."""
    return (struct.pack('>I', len(data)) + kind + data +
            struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff))


def pass_rows(pixels, width, height, pixel_bytes):
    """The rows of each pass of Adam7 in file order, each the pass's pixels of one image row."""
    stride = width * pixel_bytes
    for x0, y0, x_step, y_step in ADAM7:
        columns = (width - x0 + x_step - 1) // x_step
        if columns <= 0 or y0 >= height:
            continue  # a pass without pixels is left out of the file
        for y in range(y0, height, y_step):
            row = pixels[y * stride:(y + 1) * stride]
            part = bytearray(columns * pixel_bytes)
            for byte in range(pixel_bytes):
                part[byte::pixel_bytes] = row[x0 * pixel_bytes + byte::x_step * pixel_bytes]
            yield part


def png_bytes(width, height, color_type, pixels, bit_depth=8, interlaced=False, palette=None,
              transparency=None, chunks=(), level=6):
    """A whole file: `pixels` holds the samples as the file stores them (16-bit ones big-endian),
    rows top first; `palette` is bytes of RGB triples, `chunks` (type, data) pairs."""
    pixels = bytearray(pixels)
    pixel_bytes = CHANNELS[color_type] * bit_depth // 8
    assert len(pixels) == width * height * pixel_bytes, 'pixels of the wrong size'
    if interlaced:
        rows = pass_rows(pixels, width, height, pixel_bytes)
    else:
        stride = width * pixel_bytes
        rows = (pixels[y * stride:(y + 1) * stride] for y in range(height))
    data = zlib.compress(b''.join(b'\0' + bytes(row) for row in rows), level)
    header = struct.pack('>IIBBBBB', width, height, bit_depth, color_type, 0, 0,
                         1 if interlaced else 0)
    parts = [b'\x89PNG\r\n\x1a\n', chunk(b'IHDR', header)]
    if palette is not None:
        parts.append(chunk(b'PLTE', bytes(palette)))
    if transparency is not None:
        parts.append(chunk(b'tRNS', bytes(transparency)))
    parts.extend(chunk(kind, body) for kind, body in chunks)
    parts.extend(chunk(b'IDAT', data[at:at + 65536]) for at in range(0, len(data), 65536))
    parts.append(chunk(b'IEND', b''))
    return b''.join(parts)


def write_png(path, *args, **options):
    """Writes png_bytes(*args, **options) to `path`."""
    with open(path, 'wb') as f:
        f.write(png_bytes(*args, **options))
