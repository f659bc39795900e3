"""HEIF files for the tests of the host's HEIF format, made and read by something other than the
host: libheif's command-line tools of Debian's libheif-examples (heif-enc encodes fixtures,
heif-convert decodes to PNG), libavif's avifdec of libavif-bin (a decoder that shares no code
with libheif), a writer and reader of 16-bit PNG files written here from the PNG format's
definition, and an editor of a HEIF file's boxes (ISO BMFF) that adds the rotation and mirror
properties heif-enc does not write."""
from __future__ import print_function

import os
import struct
import subprocess
import sys
import unittest
import zlib

TOOLS = ('heif-enc', 'heif-convert', 'heif-info', 'avifdec')


def tool_path(name):
    for folder in os.environ.get('PATH', '').split(os.pathsep) + ['/usr/bin']:
        path = os.path.join(folder, name)
        if os.path.isfile(path) and os.access(path, os.X_OK):
            return path
    return None


def needs_heif_tools(test):
    """Runs a test that needs libheif's tools (and avifdec): where one is missing, Python 2.7
    skips it, Python 3 (what CI runs them under) fails."""
    def run(self, *args, **kwargs):
        missing = [name for name in TOOLS if tool_path(name) is None]
        if missing:
            message = '%s not installed (libheif-examples, libavif-bin)' % ', '.join(missing)
            if sys.version_info[0] >= 3:
                self.fail(message)
            raise unittest.SkipTest(message)
        return test(self, *args, **kwargs)
    run.__name__ = test.__name__
    run.__doc__ = test.__doc__
    return run


def run_tool(*args):
    """Runs a tool; its output when it succeeds, else AssertionError with what it said."""
    child = subprocess.Popen(list(args), stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    out, _ = child.communicate()
    if child.returncode != 0:
        raise AssertionError('%s failed (%d): %s' % (' '.join(args), child.returncode,
                                                     out.decode('utf-8', 'replace')))
    return out


def heif_enc(source, target, *options):
    """heif-enc's file of the PNG or JPEG `source` (AVIF for a .avif target, else HEIC)."""
    run_tool('heif-enc', *(list(options) + [source, '-o', target]))
    return target


def heif_convert(path, png, *options):
    """heif-convert's decoding of `path` into the PNG `png`."""
    run_tool('heif-convert', '--quiet', *(list(options) + [path, png]))
    return png


# ---- PNG files of 8 and 16 bits ------------------------------------------------------------

def _chunk(kind, data):
    return (struct.pack('>I', len(data)) + kind + data +
            struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff))


def write_png16(path, width, height, channels, samples):
    """A 16-bit RGB (3) or RGBA (4) PNG file of `samples`, row by row, without filtering."""
    row = width * channels
    raw = b''.join(b'\0' + struct.pack('>%dH' % row, *samples[y * row:(y + 1) * row])
                   for y in range(height))
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' +
                _chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 16, {3: 2, 4: 6}[channels],
                                            0, 0, 0)) +
                _chunk(b'IDAT', zlib.compress(raw)) + _chunk(b'IEND', b''))


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def read_png(path):
    """(width, height, channels, bit depth, samples) of a non-interlaced gray, RGB or RGBA PNG of
    8 or 16 bits, its rows unfiltered here."""
    with open(path, 'rb') as f:
        data = f.read()
    assert data[:8] == b'\x89PNG\r\n\x1a\n', 'not a PNG file'
    at, idat, header = 8, b'', None
    while at < len(data):
        length, kind = struct.unpack('>I4s', data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b'IHDR':
            header = struct.unpack('>IIBBBBB', body)
        elif kind == b'IDAT':
            idat += body
        at += 12 + length
    width, height, depth, color, _, _, interlace = header
    assert interlace == 0 and depth in (8, 16) and color in (0, 2, 4, 6), header
    channels = {0: 1, 2: 3, 4: 2, 6: 4}[color]
    step = channels * depth // 8
    stride = width * step
    raw = bytearray(zlib.decompress(idat))
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)]
        for i in range(stride):
            a = line[i - step] if i >= step else 0
            b = previous[i]
            c = previous[i - step] if i >= step else 0
            line[i] = (line[i] + (0, a, b, (a + b) // 2, _paeth(a, b, c))[kind]) & 0xff
        rows.append(line)
        previous = line
    flat = bytes(b''.join(bytes(row) for row in rows))
    if depth == 16:
        samples = list(struct.unpack('>%dH' % (len(flat) // 2), flat))
    else:
        samples = list(bytearray(flat))
    return width, height, channels, depth, samples


def scaled_to_8(value, bits):
    """A sample of `bits` bits to 8, to the nearest level (as libpng scales 16-bit samples)."""
    top = (1 << bits) - 1
    return (value * 255 + top // 2) // top


def reference_pixels(path, workdir, bits=8):
    """(width, height, channels, bytes) of heif-convert's decoding of `path`: libheif's own tool,
    not the host's code, with its PNG read here. Samples of more than 8 bits, which heif-convert
    writes shifted up to 16 bits, are scaled to 8 from their `bits` bits."""
    png = heif_convert(path, os.path.join(workdir, 'reference.png'))
    width, height, channels, depth, samples = read_png(png)
    os.remove(png)
    if depth == 16:
        samples = [scaled_to_8(v >> (16 - bits), bits) for v in samples]
    return width, height, channels, bytes(bytearray(samples))


def avifdec_pixels(path, workdir):
    """(width, height, channels, bytes) of libavif's decoding of an AVIF file, 8 bits."""
    png = os.path.join(workdir, 'avifdec.png')
    run_tool('avifdec', '--depth', '8', path, png)
    width, height, channels, depth, samples = read_png(png)
    os.remove(png)
    return width, height, channels, bytes(bytearray(samples))


# ---- The boxes of a HEIF file --------------------------------------------------------------

# Boxes whose payload is boxes; "meta" after its version and flags.
_CONTAINERS = {b'meta': 4, b'iprp': 0, b'ipco': 0, b'dinf': 0, b'iinf': None}


def boxes(data, start=0, end=None):
    """The boxes of data[start:end]: (type, offset of the box, offset of its payload, end)."""
    end = len(data) if end is None else end
    found = []
    while start + 8 <= end:
        size, kind = struct.unpack('>I4s', data[start:start + 8])
        payload = start + 8
        if size == 1:
            size = struct.unpack('>Q', data[start + 8:start + 16])[0]
            payload += 8
        elif size == 0:
            size = end - start
        if size < 8 or start + size > end:
            break
        found.append((kind, start, payload, start + size))
        start += size
    return found


def find_box(data, path):
    """The box at `path` (types from the top, b'meta/iprp/ipco'): (offset, payload, end)."""
    start, end = 0, len(data)
    box = None
    for kind in path.split(b'/'):
        box = [b for b in boxes(data, start, end) if b[0] == kind][0]
        start = box[2] + (_CONTAINERS.get(kind) or 0)
        end = box[3]
    return box[1], box[2], box[3]


def _grow(data, at, delta, sizes):
    """`data` with its box sizes at the offsets `sizes` grown by delta."""
    data = bytearray(data)
    for offset in sizes:
        size = struct.unpack('>I', data[offset:offset + 4])[0]
        data[offset:offset + 4] = struct.pack('>I', size + delta)
    return data


def _shift_iloc(data, delta):
    """The file offsets of every item's extents in 'iloc' moved by delta (the data after 'meta'
    moved that far)."""
    _, payload, _ = find_box(data, b'meta/iloc')
    version = bytearray(data[payload:payload + 1])[0]
    at = payload + 4
    sizes = bytearray(data[at:at + 2])
    offset_size, length_size = sizes[0] >> 4, sizes[0] & 15
    base_size, index_size = sizes[1] >> 4, (sizes[1] & 15) if version in (1, 2) else 0
    at += 2
    count_format = '>H' if version < 2 else '>I'
    count = struct.unpack(count_format, data[at:at + struct.calcsize(count_format)])[0]
    at += struct.calcsize(count_format)

    def shift(at, size):
        if size == 0:
            return
        form = {4: '>I', 8: '>Q'}[size]
        value = struct.unpack(form, bytes(data[at:at + size]))[0]
        data[at:at + size] = struct.pack(form, value + delta)

    for _ in range(count):
        at += 2 if version < 2 else 4
        method = 0
        if version in (1, 2):
            method = struct.unpack('>H', bytes(data[at:at + 2]))[0] & 15
            at += 2
        at += 2  # data reference index
        base = struct.unpack({0: '>0s', 4: '>I', 8: '>Q'}[base_size],
                             bytes(data[at:at + base_size]))[0] if base_size else 0
        if method == 0 and base_size and base:
            shift(at, base_size)
        at += base_size
        extents = struct.unpack('>H', bytes(data[at:at + 2]))[0]
        at += 2
        for _ in range(extents):
            at += index_size
            if method == 0 and not (base_size and base):
                shift(at, offset_size)
            at += offset_size + length_size
    return data


def add_transformations(data, rotation=None, mirror=None):
    """The HEIF file `data` with an 'irot' (quarter turns anticlockwise) and/or 'imir' (0: about
    the vertical axis, top and bottom exchanged; 1: the horizontal one) property given to its
    primary image, after the properties it has."""
    data = bytearray(data)
    added = b''
    if rotation is not None:
        added += struct.pack('>I4sB', 9, b'irot', rotation & 3)
    if mirror is not None:
        added += struct.pack('>I4sB', 9, b'imir', mirror & 1)
    _, pitm, _ = find_box(data, b'meta/pitm')
    primary = struct.unpack('>H', bytes(data[pitm + 4:pitm + 6]))[0]
    ipco_at, ipco, ipco_end = find_box(data, b'meta/iprp/ipco')
    first_index = len(boxes(data, ipco, ipco_end)) + 1
    indexes = [first_index + i for i in range(len(added) // 9)]
    # The primary item's associations in 'ipma' (version 0, 7-bit indexes, 16-bit item IDs).
    ipma_at, ipma, ipma_end = find_box(data, b'meta/iprp/ipma')
    version, flags = bytearray(data[ipma:ipma + 1])[0], struct.unpack('>I', bytes(data[ipma:ipma + 4]))[0] & 0xffffff
    assert version == 0 and not flags & 1, 'ipma of another form'
    at = ipma + 4
    entries = struct.unpack('>I', bytes(data[at:at + 4]))[0]
    at += 4
    insert_at = None
    for _ in range(entries):
        item, count = struct.unpack('>HB', bytes(data[at:at + 3]))
        if item == primary:
            data[at + 2] = count + len(indexes)
            insert_at = at + 3 + count
        at += 3 + count
    assert insert_at is not None, 'no associations of the primary image'
    meta_at = find_box(data, b'meta')[0]
    iprp_at = find_box(data, b'meta/iprp')[0]
    associations = bytes(bytearray(0x80 | index for index in indexes))  # essential
    # The later insertion first, so the earlier offset stays right.
    data[insert_at:insert_at] = associations
    data = _grow(data, 0, len(associations), [ipma_at])
    data[ipco_end:ipco_end] = added
    data = _grow(data, 0, len(added), [ipco_at])
    delta = len(added) + len(associations)
    data = _grow(data, 0, delta, [iprp_at, meta_at])
    meta_end = find_box(data, b'meta')[2]
    mdat = [b for b in boxes(data) if b[0] == b'mdat']
    if mdat and mdat[0][1] >= meta_end:
        data = _shift_iloc(data, delta)
    return bytes(data)


def set_image_size(data, width, height):
    """The HEIF file `data` with every 'ispe' property declaring width x height."""
    data = bytearray(data)
    _, ipco, ipco_end = find_box(data, b'meta/iprp/ipco')
    for kind, start, payload, end in boxes(data, ipco, ipco_end):
        if kind == b'ispe':
            data[payload + 4:payload + 12] = struct.pack('>II', width, height)
    return bytes(data)


def exif_item(path, workdir):
    """The bytes of a file's EXIF item as heif-convert writes them (--with-exif): the 4-byte
    offset HEIF puts before the TIFF header, then the block."""
    png = os.path.join(workdir, 'exif-of.png')
    heif_convert(path, png, '--with-exif')
    exif = os.path.join(workdir, 'exif-of.exif')
    with open(exif, 'rb') as f:
        data = f.read()
    os.remove(png)
    os.remove(exif)
    return data
