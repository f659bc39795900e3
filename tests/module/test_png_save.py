"""file-png-save as a plug-in meets it: the file is the same byte for byte whatever the number of
the host's threads (the setting "threads": 1, 2, 3 and 16), and whole to readers that are not the
encoder: every chunk's CRC (binascii), the image data's zlib stream and its Adler-32 (Python's
zlib), libpng through file-png-load and, under Python 3, Pillow, each giving back the drawable's
pixels, for every kind of drawable (indexed ones through the colormap, an index past it black)
and sizes across the edges of tiles (64 pixels) and of the bands the image data is compressed
in (about 256 KiB of rows each: 65 rows of 1000 RGBA pixels, one row of 70000 RGB pixels). The
real photographs of build/photos save as Pillow reads them back. A save's peak memory, measured
in a child process of its own, grows by at most half the drawable's bytes plus 4 MiB (3/4 under
AddressSanitizer, whose allocator pads every block): it works from the drawable's tiles, never
from a copy of them."""
from __future__ import print_function

import binascii
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

import hostsim
import morv
from hostcase import HostTestCase
from hostcodes import (GRAY, GRAY_IMAGE, GRAYA_IMAGE, INDEXED, INDEXED_IMAGE, INDEXEDA_IMAGE, RGB,
                       RGB_IMAGE, RGBA_IMAGE)
from imagefiles import PHOTOS, PILImage, needs_pillow, photo
from imagelib import new_channel, new_layer

MIB = 1 << 20
SANITIZED = 'libasan' in os.environ.get('LD_PRELOAD', '')
PEAK_FACTOR, PEAK_CONSTANT = 0.75 if SANITIZED else 0.5, 4 * MIB
THREADS = [1, 2, 3, 16]

# label, image base type, drawable type (None: a channel), channels of the file
KINDS = [
    ('RGB', RGB, RGB_IMAGE, 3),
    ('RGBA', RGB, RGBA_IMAGE, 4),
    ('gray', GRAY, GRAY_IMAGE, 1),
    ('gray-alpha', GRAY, GRAYA_IMAGE, 2),
    ('indexed', INDEXED, INDEXED_IMAGE, 3),
    ('indexed-alpha', INDEXED, INDEXEDA_IMAGE, 4),
    ('channel', RGB, None, 1),
]
# width, height: one pixel; a tile's edge; a band of 65 RGBA rows less one, and past it; one row
# a band; a long narrow picture
SIZES = [(1, 1), (70, 3), (65, 65), (1000, 64), (1000, 131), (70000, 3), (3, 90000)]
COLORS = 40  # in the colormap of indexed images; the pixels use a few indexes past them


def picture(width, height, bpp, seed):
    """Pixels that compress in every way: ramps, noise, and rows repeating one from three rows
    up (matches reaching back across the start of a band)."""
    stride = width * bpp
    state = [seed * 2654435761 % 4294967296 or 1]

    def noise(count):
        out = bytearray(count)
        x = state[0]
        for i in range(count):
            x ^= (x << 13) & 0xffffffff
            x ^= x >> 17
            x ^= (x << 5) & 0xffffffff
            out[i] = x & 0xff
        state[0] = x
        return out

    block = noise(4096)
    rows = []
    for y in range(height):
        kind = (y // 5) % 3
        if kind == 0:
            rows.append(bytearray((i // bpp * 3 + y * 5 + i % bpp * 60) & 0xff
                                  for i in range(stride)))
        elif kind == 1 or y < 3:
            start = (y * 977) % 4096
            rows.append(bytearray((block * (stride // 4096 + 2))[start:start + stride]))
        else:
            rows.append(rows[y - 3])
    return bytes(b''.join(bytes(row) for row in rows))


def chunks_of(data):
    """The chunks of a PNG file as (type, data), each checked against its CRC."""
    assert data[:8] == b'\x89PNG\r\n\x1a\n', 'not a PNG file'
    chunks, at = [], 8
    while at < len(data):
        length, = struct.unpack('>I', data[at:at + 4])
        kind, body = data[at + 4:at + 8], data[at + 8:at + 8 + length]
        crc, = struct.unpack('>I', data[at + 8 + length:at + 12 + length])
        assert binascii.crc32(kind + body) & 0xffffffff == crc, 'bad CRC of %r at %d' % (kind, at)
        chunks.append((kind, body))
        at += 12 + length
    return chunks


class SaveTest(HostTestCase):

    def setUp(self):
        HostTestCase.setUp(self)
        self.directory = tempfile.mkdtemp(prefix='morv-png-save-')

    def tearDown(self):
        shutil.rmtree(self.directory)
        HostTestCase.tearDown(self)

    def saved(self, image, drawable, threads):
        hostsim.set_setting('threads', threads)
        path = os.path.join(self.directory, 'saved.png')
        morv.pdb.file_png_save(image, drawable, path, path)
        with open(path, 'rb') as f:
            return f.read()

    def drawable(self, base_type, drawable_type, width, height):
        image = morv.Image(width, height, base_type)
        if drawable_type is None:
            drawable = new_channel(image)
            bpp = 1
        else:
            drawable = new_layer(image, layer_type=drawable_type)
            bpp = {RGB_IMAGE: 3, RGBA_IMAGE: 4, GRAY_IMAGE: 1, GRAYA_IMAGE: 2, INDEXED_IMAGE: 1,
                   INDEXEDA_IMAGE: 2}[drawable_type]
        data = picture(width, height, bpp, width + 7 * height + bpp)
        if base_type == INDEXED and drawable_type is not None:
            image.colormap = bytes(bytearray((i * 11 + 3) & 0xff for i in range(COLORS * 3)))
            data = bytearray(data)
            data[::bpp] = bytearray(v % (COLORS + 3) for v in data[::bpp])
            data = bytes(data)
        hostsim.set_pixels(drawable.ID, 0, 0, width, height, data)
        return image, drawable, data, bpp

    def expected(self, image, data, bpp, channels):
        """The file's pixels: the drawable's, indexed ones through the colormap."""
        if channels == bpp:
            return data
        colormap = bytearray(image.colormap)
        out = bytearray()
        source = bytearray(data)
        for p in range(0, len(source), bpp):
            index = source[p]
            out += colormap[3 * index:3 * index + 3] if index < COLORS else b'\0\0\0'
            if bpp == 2:
                out.append(source[p + 1])
        return bytes(out)

    def test_files_are_the_same_whatever_the_thread_count(self):
        for label, base_type, drawable_type, channels in KINDS:
            for width, height in SIZES:
                what = '%s %dx%d' % (label, width, height)
                hostsim.reset()
                image, drawable, data, bpp = self.drawable(base_type, drawable_type, width, height)
                files = [self.saved(image, drawable, threads) for threads in THREADS]
                for threads, data_of_threads in zip(THREADS[1:], files[1:]):
                    self.assertTrue(data_of_threads == files[0], '%s: %d threads' % (what, threads))
                chunks = chunks_of(files[0])
                kinds = [kind for kind, _ in chunks]
                self.assertEqual(kinds[0], b'IHDR', what)
                self.assertEqual(kinds[1], b'pHYs', what)  # the image's resolution
                self.assertEqual(kinds[-1], b'IEND', what)
                self.assertEqual(set(kinds[2:-1]), set([b'IDAT']), what)
                self.assertEqual(struct.unpack('>IIBBBBB', chunks[0][1]),
                                 (width, height, 8, {1: 0, 2: 4, 3: 2, 4: 6}[channels], 0, 0, 0),
                                 what)
                filtered = zlib.decompress(b''.join(body for kind, body in chunks
                                                    if kind == b'IDAT'))  # checks the Adler-32
                self.assertEqual(len(filtered), (width * channels + 1) * height, what)
                wanted = self.expected(image, data, bpp, channels)

                path = os.path.join(self.directory, 'saved.png')
                loaded = morv.pdb.file_png_load(path, path)
                layer = loaded.layers[0]
                self.assertEqual((layer.width, layer.height, layer.bpp), (width, height, channels),
                                 what)
                self.assertTrue(hostsim.pixels(layer.ID, 0, 0, width, height) == wanted,
                                what + ': libpng')
                if PILImage is not None:
                    with PILImage.open(path) as read:
                        read.load()
                        self.assertEqual(read.size, (width, height), what)
                        self.assertTrue(read.tobytes() == wanted, what + ': Pillow')

    @needs_pillow
    def test_photographs_save_as_pillow_reads_them(self):
        for name in PHOTOS:
            path = photo(self, name)
            image = morv.pdb.file_load(path, path)
            layer = image.layers[0]
            files = [self.saved(image, layer, threads) for threads in (1, 16)]
            self.assertTrue(files[0] == files[1], name)
            saved = os.path.join(self.directory, 'saved.png')
            with PILImage.open(saved) as read:
                read.load()
                self.assertTrue(read.tobytes() == hostsim.pixels(layer.ID, 0, 0, layer.width,
                                                                 layer.height), name)


def status_kib(field):
    with open('/proc/self/status') as f:
        for line in f:
            if line.startswith(field + ':'):
                return int(line.split()[1])
    raise AssertionError('no %s in /proc/self/status' % field)


def measure_peak(directory, size):
    """Prints how far the resident size rose above what it was while a size x size RGBA layer
    of noise saved, once a small save has mapped the code it runs."""
    size = int(size)
    image = morv.Image(size, size, RGB)
    layer = new_layer(image, layer_type=RGBA_IMAGE)
    hostsim.set_pixels(layer.ID, 0, 0, size, size, os.urandom(size * size * 4))
    small = morv.Image(64, 64, RGB)
    small_layer = new_layer(small, layer_type=RGBA_IMAGE)
    hostsim.set_pixels(small_layer.ID, 0, 0, 64, 64, os.urandom(64 * 64 * 4))
    path = os.path.join(directory, 'peak.png')
    morv.pdb.file_png_save(small, small_layer, path, path)
    try:
        with open('/proc/self/clear_refs', 'w') as f:
            f.write('5')  # the peak starts again from the resident size
    except (IOError, OSError):
        pass
    before = status_kib('VmHWM')
    morv.pdb.file_png_save(image, layer, path, path)
    print((status_kib('VmHWM') - before) * 1024)


class PeakMemoryTest(HostTestCase):

    def test_a_save_holds_less_than_half_the_image_more(self):
        directory = tempfile.mkdtemp(prefix='morv-png-save-peak-')
        self.addCleanup(shutil.rmtree, directory)
        size = 2048
        env = dict(os.environ)
        if 'ASAN_OPTIONS' in env:  # freed memory held back would count as the save's
            env['ASAN_OPTIONS'] += ':quarantine_size_mb=0:thread_local_quarantine_size_kb=0'
        for threads in ('1', '16'):
            env['MORV_THREADS'] = threads
            process = subprocess.Popen(
                [sys.executable, os.path.abspath(__file__), '--peak', directory, str(size)],
                stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
            out, err = process.communicate()
            self.assertEqual(process.returncode, 0, err.decode('utf-8', 'replace'))
            growth, raw = int(out.decode('ascii')), size * size * 4
            sys.stderr.write('%s threads: peak growth %.2f MiB, %.2f x the layer\'s %d MiB\n'
                             % (threads, growth / float(MIB), growth / float(raw), raw // MIB))
            self.assertLessEqual(growth, PEAK_FACTOR * raw + PEAK_CONSTANT, threads + ' threads')


if __name__ == '__main__':
    if sys.argv[1:2] == ['--peak']:
        measure_peak(*sys.argv[2:4])
        sys.exit(0)
    unittest.main()
