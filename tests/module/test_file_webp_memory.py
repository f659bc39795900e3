"""The memory a WebP load takes, measured in a process of its own. libwebp decodes a frame whole
into one buffer, whose pages go back as its rows move into the layer's tiles: a lossy 4096 x 4096
RGBA file peaks at its bytes, its pixels and libwebp's alpha plane with the buffer of the
lossless decoder of the alpha (1 byte a pixel each), a lossless one at its bytes, its pixels
and libwebp's own whole-image buffer (4 bytes a pixel). A file declaring a huge image is
refused, or fails, before any of it is made."""
import os
import shutil
import struct
import sys
import tempfile
import unittest

import morv
from hostcodes import RGBA_IMAGE
from loadmemory import SANITIZED, measure_load, photo_like

MIB = 1 << 20


@unittest.skipIf(SANITIZED, 'the sanitizer build keeps freed memory and its own bookkeeping')
class LoadMemory(unittest.TestCase):

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix='morv-webp-memory-')

    def tearDown(self):
        shutil.rmtree(self.dir)

    def measure(self, path):
        """(bytes the load added to the peak, bytes it keeps, the size loaded or why not)."""
        # 2 GiB of pixels: room for the largest still WebP holds.
        load = measure_load(path, budget=2 << 30)
        return load.grown, load.kept, load.size()

    def photo_like(self, width, height):
        return photo_like(width, height, RGBA_IMAGE, period=65536)

    def test_a_4096_square_rgba_load_peaks_within_libwebps_buffers_and_the_pixels(self):
        side = 4096
        image, layer = self.photo_like(side, side)
        raw = side * side * 4
        # (name, quality, lossless, what libwebp holds besides the decoded frame)
        for name, quality, lossless, own in [('lossy', 90.0, 0, raw // 2), ('lossless', 0.0, 1, raw)]:
            path = os.path.join(self.dir, name + '.webp')
            morv.pdb.file_webp_save(image, layer, path, path, quality, lossless, 4 - 4 * lossless)
            grown, kept, size = self.measure(path)
            self.assertEqual(size, '%dx%d' % (side, side))
            file_size = os.path.getsize(path)
            sys.stderr.write('%s load of %s RGBA: peak %.3fx the raw bytes (file %.1f MiB)\n'
                             % (name, size, grown / float(raw), file_size / float(MIB)))
            # The file, the decoded frame and libwebp's own buffers, with room for the lossy
            # decoder's rows (some MiB for 4096 columns) and the interpreter's bookkeeping.
            self.assertLessEqual(grown, file_size + raw + own + 12 * MIB,
                                 '%s: peak grew by %.2fx the raw bytes' % (name, grown / float(raw)))
            self.assertGreaterEqual(grown, 0.9 * raw)  # the measure sees the tiles themselves
            # What stays is the tiles: the frame's pages went back.
            self.assertLessEqual(kept, raw + 4 * MIB)

    def test_a_huge_declared_image_is_refused_before_its_pixels(self):
        image, layer = self.photo_like(64, 64)
        path = os.path.join(self.dir, 'small.webp')
        morv.pdb.file_webp_save(image, layer, path, path, 0.0, 1, 0)
        with open(path, 'rb') as f:
            data = f.read()
        self.assertEqual(data[12:16], b'VP8L')
        frame = data[12:]
        # An animation of that frame on a canvas of 60000 x 60000.
        canvas = struct.pack('<I', 59999)[:3] * 2
        body = (b'WEBP' + b'VP8X' + struct.pack('<II', 10, 0x12) + canvas +
                b'ANIM' + struct.pack('<I', 6) + b'\0' * 6 +
                b'ANMF' + struct.pack('<I', 16 + len(frame)) + b'\0' * 6 +
                struct.pack('<I', 63)[:3] * 2 + b'\x64\0\0\0' + frame)
        huge = os.path.join(self.dir, 'huge.webp')
        with open(huge, 'wb') as f:
            f.write(b'RIFF' + struct.pack('<I', len(body)) + body)
        grown, kept, size = self.measure(huge)
        self.assertTrue(size.startswith('refused: '), size)
        self.assertIn('not enough memory: %d bytes of pixels asked, the budget is 2147483648 '
                      'bytes' % (60000 * 60000 * 5), size)
        self.assertLess(grown, 4 * MIB)
        # The largest still a WebP file holds, 16383 x 16383, declared by the lossless header of
        # that small picture's data: it fails on the data that is not there, having touched
        # none of the pixels it was given room for.
        header = bytearray(data[21:26])
        bits = struct.unpack('<I', bytes(header[:4]))[0]
        bits = (bits & ~0xfffffff) | 16382 | (16382 << 14)
        patched = data[:21] + struct.pack('<I', bits) + data[25:]
        largest = os.path.join(self.dir, 'largest.webp')
        with open(largest, 'wb') as f:
            f.write(patched)
        grown, kept, size = self.measure(largest)
        self.assertTrue(size.startswith('refused: '), size)
        self.assertIn("could not read '%s': " % largest, size)
        self.assertIn('(libwebp: ', size)
        self.assertLess(grown, 16 * MIB)


if __name__ == '__main__':
    unittest.main()
