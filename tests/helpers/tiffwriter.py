"""TIFF files written here from the format's definition, for the layouts Pillow does not write
(tiles, separate planes, BigTIFF, either byte order, chosen strips, orientation, any tag), so
that what the host reads is made by something other than libtiff; and a reader of a TIFF
structure's directories (a file's or an EXIF block's), entry by entry."""
from __future__ import print_function

import struct
import zlib

NONE, DEFLATE, PACKBITS = 1, 8, 32773
TYPE_SIZES = {1: 1, 2: 1, 3: 2, 4: 4, 5: 8, 6: 1, 7: 1, 8: 2, 9: 4, 10: 8, 11: 4, 12: 8, 13: 4,
              16: 8, 17: 8, 18: 8}


def packbits(data):
    """PackBits of `data`: literal runs of up to 128 bytes and repeats of 2 to 128."""
    data = bytearray(data)
    out, at = bytearray(), 0
    while at < len(data):
        run = 1
        while at + run < len(data) and run < 128 and data[at + run] == data[at]:
            run += 1
        if run >= 2:
            out += bytearray([257 - run, data[at]])
            at += run
            continue
        start = at
        while at < len(data) and at - start < 128 and not (
                at + 1 < len(data) and data[at + 1] == data[at]):
            at += 1
        out += bytearray([at - start - 1]) + data[start:at]
    return bytes(out)


def compress(data, compression, row_bytes):
    """A strip or tile compressed; PackBits packs each row apart, as TIFF has it."""
    if compression == DEFLATE:
        return zlib.compress(data)
    if compression == PACKBITS:
        return b''.join(packbits(data[at:at + row_bytes]) for at in range(0, len(data), row_bytes))
    return data


class Page(object):
    """One page: `samples` are the whole picture's sample values, pixel after pixel and row
    after row (width * height * spp of them, whatever the planar configuration), a list of
    ints, or for 8-bit contiguous samples a byte string; they are packed to `bits` bits (each
    row padded to a byte, 16-bit ones in the file's byte order). `tags` are more entries as
    (tag, type, count, value bytes in the file's order)."""

    def __init__(self, width, height, samples, bits=8, spp=1, photometric=1, extra=None,
                 compression=NONE, rows_per_strip=None, tile=None, planar=1, colormap=None,
                 tags=None):
        self.width, self.height, self.samples = width, height, samples
        self.bits, self.spp, self.photometric = bits, spp, photometric
        self.extra, self.compression, self.planar = extra or [], compression, planar
        self.rows_per_strip = rows_per_strip or height
        self.tile, self.colormap, self.tags = tile, colormap, tags or []


def _row_bytes(width, samples_a_row, bits):
    return (width * samples_a_row * bits + 7) // 8


def _pack(values, bits, order):
    """Samples (a list of ints) of one row as bytes."""
    if bits == 8:
        return bytes(bytearray(values))
    if bits == 16:
        return struct.pack(order + '%dH' % len(values), *values)
    if bits == 32:
        return struct.pack(order + '%dI' % len(values), *values)
    out, acc, used = bytearray(), 0, 0
    for value in values:
        acc = (acc << bits) | value
        used += bits
        if used == 8:
            out.append(acc)
            acc = used = 0
    if used:
        out.append(acc << (8 - used))
    return bytes(out)


def _pieces(page, order):
    """The uncompressed pieces (strips or tiles, plane after plane) of a page."""
    w, h, spp = page.width, page.height, page.spp
    planes = spp if page.planar == 2 else 1
    per = 1 if page.planar == 2 else spp

    def row(y, x0, x1, plane):
        base = y * w * spp
        if page.bits == 8 and page.planar == 1 and isinstance(page.samples, bytes):
            return page.samples[base + x0 * spp:base + x1 * spp]
        if page.planar == 2:
            values = [page.samples[base + x * spp + plane] for x in range(x0, x1)]
        else:
            values = page.samples[base + x0 * spp:base + x1 * spp]
        return _pack(list(values), page.bits, order)

    pieces = []
    for plane in range(planes):
        if page.tile:
            tw, th = page.tile
            for ty in range(0, h, th):
                for tx in range(0, w, tw):
                    data = b''
                    for y in range(ty, ty + th):
                        if y < h:
                            line = row(y, tx, min(tx + tw, w), plane)
                        else:
                            line = b''
                        data += line.ljust(_row_bytes(tw, per, page.bits), b'\0')
                    pieces.append(data)
        else:
            for top in range(0, h, page.rows_per_strip):
                pieces.append(b''.join(row(y, 0, w, plane)
                                       for y in range(top, min(top + page.rows_per_strip, h))))
    return pieces


def tiff(pages, big_endian=False, bigtiff=False):
    """The bytes of a TIFF file of `pages` (Page objects)."""
    order = '>' if big_endian else '<'
    head = (b'MM' if big_endian else b'II')
    if bigtiff:
        out = bytearray(head + struct.pack(order + 'HHHQ', 43, 8, 0, 0))
    else:
        out = bytearray(head + struct.pack(order + 'HI', 42, 0))
    pointer_at = 8 if bigtiff else 4
    for page in pages:
        per = 1 if page.planar == 2 else page.spp
        row_bytes = _row_bytes(page.tile[0] if page.tile else page.width, per, page.bits)
        pieces = [compress(p, page.compression, row_bytes) for p in _pieces(page, order)]
        offsets = []
        for piece in pieces:
            offsets.append(len(out))
            out += piece
            if len(out) % 2:
                out += b'\0'
        long_type = 16 if bigtiff else 4
        long_fmt = 'Q' if bigtiff else 'I'
        tags = [(256, 4, [page.width]), (257, 4, [page.height]),
                (258, 3, [page.bits] * page.spp), (259, 3, [page.compression]),
                (262, 3, [page.photometric]), (277, 3, [page.spp]), (284, 3, [page.planar])]
        if page.tile:
            tags += [(322, 4, [page.tile[0]]), (323, 4, [page.tile[1]]),
                     (324, long_type, offsets), (325, long_type, [len(p) for p in pieces])]
        else:
            tags += [(273, long_type, offsets), (278, 4, [page.rows_per_strip]),
                     (279, long_type, [len(p) for p in pieces])]
        if page.extra:
            tags.append((338, 3, page.extra))
        if page.colormap is not None:
            tags.append((320, 3, page.colormap))
        entries = []
        for tag, kind, values in tags:
            fmt = {3: 'H', 4: 'I', 16: 'Q'}[kind]
            entries.append((tag, kind, len(values), struct.pack(order + '%d%s' % (len(values), fmt), *values)))
        entries += page.tags  # (tag, type, count, raw value bytes)
        entries.sort(key=lambda e: e[0])
        ifd_at = len(out)
        entry_size, inline = (20, 8) if bigtiff else (12, 4)
        count_size = 8 if bigtiff else 2
        values_at = ifd_at + count_size + entry_size * len(entries) + (8 if bigtiff else 4)
        table, values = b'', b''
        for tag, kind, count, raw in entries:
            if len(raw) <= inline:
                field = raw.ljust(inline, b'\0')
            else:
                field = struct.pack(order + long_fmt, values_at + len(values))
                values += raw + (b'\0' if len(raw) % 2 else b'')
            table += struct.pack(order + 'HH', tag, kind) + struct.pack(order + long_fmt, count) + field
        out[pointer_at:pointer_at + (8 if bigtiff else 4)] = struct.pack(order + long_fmt, ifd_at)
        out += struct.pack(order + ('Q' if bigtiff else 'H'), len(entries)) + table
        pointer_at = len(out)
        out += struct.pack(order + long_fmt, 0) + values
    return bytes(out)


def directories(data, offset=None):
    """The directories of a classic TIFF structure (a file or an EXIF block): a list of
    {tag: (type, count, value bytes)} from the first one on, following the next-directory
    chain; and the byte order ('<' or '>')."""
    order = '>' if data[:2] == b'MM' else '<'
    at = struct.unpack(order + 'I', data[4:8])[0] if offset is None else offset
    found = []
    while at and len(found) < 100:
        found.append(directory(data, at, order))
        count = struct.unpack(order + 'H', data[at:at + 2])[0]
        at = struct.unpack(order + 'I', data[at + 2 + 12 * count:at + 6 + 12 * count])[0]
    return found, order


def directory(data, at, order):
    """The entries of the directory at offset `at`: {tag: (type, count, value bytes)}."""
    count = struct.unpack(order + 'H', data[at:at + 2])[0]
    entries = {}
    for i in range(count):
        field = data[at + 2 + 12 * i:at + 14 + 12 * i]
        tag, kind, number = struct.unpack(order + 'HHI', field[:8])
        size = number * TYPE_SIZES.get(kind, 1)
        if size <= 4:
            value = field[8:8 + size]
        else:
            start = struct.unpack(order + 'I', field[8:12])[0]
            value = data[start:start + size]
        entries[tag] = (kind, number, value)
    return entries


def exif_directories(data, first=None):
    """The directories of an EXIF block or of a file's page as {name: entries}: 'first' (the
    page's or block's first directory), 'exif', 'gps' and 'interop' where they are; pointers
    left out of each."""
    order = '>' if data[:2] == b'MM' else '<'
    if first is None:
        first = directories(data)[0][0]
    found = {'first': dict((t, e) for t, e in first.items() if t not in (0x8769, 0x8825))}

    def pointer(entries, tag):
        if tag not in entries:
            return None
        kind, count, value = entries[tag]
        return struct.unpack(order + 'I', value[:4])[0]

    exif_at, gps_at = pointer(first, 0x8769), pointer(first, 0x8825)
    if exif_at:
        exif = directory(data, exif_at, order)
        interop_at = pointer(exif, 0xa005)
        found['exif'] = dict((t, e) for t, e in exif.items() if t != 0xa005)
        if interop_at:
            found['interop'] = directory(data, interop_at, order)
    if gps_at:
        found['gps'] = directory(data, gps_at, order)
    return found


# Entries for a page's first directory that add_exif fills in.
EXIF_POINTERS = [(0x8769, 4, 1, b'\0\0\0\0'), (0x8825, 4, 1, b'\0\0\0\0')]


def raw_directory(entries, at, order='<'):
    """The bytes of a classic directory at offset `at` of (tag, type, count, value bytes)
    entries, its values right after it."""
    values_at = at + 2 + 12 * len(entries) + 4
    table, values = b'', b''
    for tag, kind, count, value in sorted(entries):
        if len(value) <= 4:
            table += struct.pack(order + 'HHI', tag, kind, count) + value.ljust(4, b'\0')
        else:
            table += struct.pack(order + 'HHII', tag, kind, count, values_at + len(values))
            values += value + (b'\0' if len(value) % 2 else b'')
    return struct.pack(order + 'H', len(entries)) + table + b'\0\0\0\0' + values


def add_exif(data, exif=(), interop=(), gps=(), order='<'):
    """A one-page file of tiff() whose page has EXIF_POINTERS, with EXIF (and its
    interoperability) and GPS directories of these entries appended and pointed at."""
    data = bytearray(data) + (b'\0' if len(data) % 2 else b'')
    exif, interop, gps = list(exif), list(interop), list(gps)
    exif_at = len(data)
    if interop:
        exif.append((0xa005, 4, 1, b'\0\0\0\0'))
    exif_bytes = raw_directory(exif, exif_at, order) if exif else b''
    interop_at = exif_at + len(exif_bytes)
    if interop:
        exif[-1] = (0xa005, 4, 1, struct.pack(order + 'I', interop_at))
        exif_bytes = raw_directory(exif, exif_at, order)
    interop_bytes = raw_directory(interop, interop_at, order) if interop else b''
    gps_at = interop_at + len(interop_bytes)
    data += exif_bytes + interop_bytes + (raw_directory(gps, gps_at, order) if gps else b'')
    first = struct.unpack(order + 'I', bytes(data[4:8]))[0]
    count = struct.unpack(order + 'H', bytes(data[first:first + 2]))[0]
    for i in range(count):
        entry = first + 2 + 12 * i
        tag = struct.unpack(order + 'H', bytes(data[entry:entry + 2]))[0]
        if tag == 0x8769:
            data[entry + 8:entry + 12] = struct.pack(order + 'I', exif_at if exif else 0)
        if tag == 0x8825:
            data[entry + 8:entry + 12] = struct.pack(order + 'I', gps_at if gps else 0)
    return bytes(data)
