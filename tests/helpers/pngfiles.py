"""PNG files made with zlib alone, apart from the host and from libpng: 8- or 16-bit samples of
any colour type, plain or Adam7-interlaced, with a palette and its transparency and any other
chunks before the image data. Rows are stored unfiltered (filter type 0). A file's chunks are
read and put together again here too, each CRC checked, to see what the host writes and to
put chunks into a file."""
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


def png_chunks(data):
    """The chunks of a PNG file's bytes: (type, data) pairs, the type a str, each CRC checked."""
    assert data[:8] == b'\x89PNG\r\n\x1a\n', 'not a PNG file'
    found, at = [], 8
    while at + 12 <= len(data):
        length = struct.unpack('>I', data[at:at + 4])[0]
        kind, body = data[at + 4:at + 8], data[at + 8:at + 8 + length]
        crc = struct.unpack('>I', data[at + 8 + length:at + 12 + length])[0]
        assert zlib.crc32(kind + body) & 0xffffffff == crc, 'CRC of %r' % kind
        found.append((kind.decode('latin-1'), body))
        at += 12 + length
    return found


def chunk_data(data, kind):
    """The data of every chunk of type `kind` (a str) in a PNG file's bytes, in order."""
    return [body for found, body in png_chunks(data) if found == kind]


def with_png_chunks(data, after_header=(), before_end=()):
    """A PNG file's bytes with (type, data) chunks put right after IHDR and right before IEND."""
    chunks = png_chunks(data)
    parts = chunks[:1] + list(after_header) + chunks[1:-1] + list(before_end) + chunks[-1:]
    return b'\x89PNG\r\n\x1a\n' + b''.join(chunk(kind.encode('latin-1'), body)
                                              for kind, body in parts)


def iccp_data(profile, name=b'ICC Profile'):
    """The data of an iCCP chunk: the name, its 0, method 0 and the profile's zlib data."""
    return name + b'\0\0' + zlib.compress(profile)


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
