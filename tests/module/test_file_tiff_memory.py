"""The memory a TIFF load takes, measured in a process of its own: a 4096 x 4096 RGBA file
decodes straight into the layer's tiles a strip, a band of scanlines or a tile at a time, so
its peak stays within 1.2x the image's raw bytes (the tiles themselves) whether the file has
strips of 64 rows (as the host writes them), one strip of the whole picture (uncompressed or
deflated) or tiles; and a file declaring a huge image is refused before any of it is made."""
import os
import shutil
import struct
import sys
import tempfile
import unittest

import morv
from hostcodes import RGBA_IMAGE, TIFF_COMPRESSION_LZW
from loadmemory import SANITIZED, measure_load, photo_like
from tiffwriter import DEFLATE, NONE, Page, tiff

SIDE = 4096


@unittest.skipIf(SANITIZED, 'the sanitizer build keeps freed memory and its own bookkeeping')
class LoadMemory(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix='morv-tiff-memory-')
        cls.image, cls.layer = cls.photo_like(SIDE, SIDE)
        cls.pixels = cls.layer.get_pixel_rgn(0, 0, SIDE, SIDE)[:, :]

    @classmethod
    def tearDownClass(cls):
        morv.pdb['morv-image-delete'](cls.image)
        shutil.rmtree(cls.dir)

    @staticmethod
    def photo_like(width, height):
        return photo_like(width, height, RGBA_IMAGE)

    def peak_of_load(self, path):
        """(bytes the load added to the peak, the size and bpp loaded or why it was refused)."""
        load = measure_load(path)
        return load.grown, load.size(bpp=True)

    def check_peak(self, name, path):
        grown, size = self.peak_of_load(path)
        self.assertEqual(size, '%dx%dx4' % (SIDE, SIDE), name)
        raw = SIDE * SIDE * 4
        sys.stderr.write('load of %s (%s): peak %.3fx the raw bytes\n' % (size, name, grown / float(raw)))
        self.assertLessEqual(grown, 1.2 * raw, '%s: peak grew by %.2fx the raw bytes' % (name, grown / float(raw)))
        self.assertGreaterEqual(grown, 0.9 * raw, name)  # the measure sees the tiles themselves

    def test_a_load_peaks_within_its_raw_bytes_and_a_fifth(self):
        path = os.path.join(self.dir, 'strips.tif')
        morv.pdb.file_tiff_save(self.image, self.layer, path, path, TIFF_COMPRESSION_LZW, 8)
        self.check_peak('LZW strips of 64 rows', path)
        for name, options in [('one uncompressed strip', dict(compression=NONE)),
                              ('one deflated strip', dict(compression=DEFLATE)),
                              ('deflated tiles of 256', dict(compression=DEFLATE, tile=(256, 256)))]:
            path = os.path.join(self.dir, 'layout.tif')
            with open(path, 'wb') as f:
                f.write(tiff([Page(SIDE, SIDE, self.pixels, spp=4, photometric=2, extra=[2], **options)]))
            self.check_peak(name, path)

    def test_a_huge_declared_image_is_refused_before_its_pixels(self):
        data = bytearray(tiff([Page(2, 2, [1, 2, 3, 4])]))
        at = struct.unpack('<I', bytes(data[4:8]))[0]
        count = struct.unpack('<H', bytes(data[at:at + 2]))[0]
        for i in range(count):
            entry = at + 2 + 12 * i
            if struct.unpack('<H', bytes(data[entry:entry + 2]))[0] in (256, 257, 278):
                data[entry + 2:entry + 12] = struct.pack('<HII', 4, 1, 65000)
        path = os.path.join(self.dir, 'huge.tif')
        with open(path, 'wb') as f:
            f.write(bytes(data))
        grown, size = self.peak_of_load(path)
        self.assertTrue(size.startswith('refused: '), size)
        self.assertIn('not enough memory: %d bytes of pixels asked, the budget is 1073741824 '
                      'bytes' % (65000 * 65000 * 2), size)
        self.assertLess(grown, 4 << 20)


if __name__ == '__main__':
    unittest.main()
