"""The memory a JPEG load takes, measured in a process of its own: a baseline file decodes
straight into the layer's tiles in bands, so its peak stays within 1.2x the image's raw bytes
(the tiles themselves), and a file declaring a huge image is refused before any of it is
made."""
import os
import shutil
import struct
import sys
import tempfile
import unittest

import morv
from hostcodes import RGB_IMAGE
from loadmemory import SANITIZED, measure_load, photo_like


@unittest.skipIf(SANITIZED, 'the sanitizer build keeps freed memory and its own bookkeeping')
class LoadMemory(unittest.TestCase):

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix='morv-jpeg-memory-')

    def tearDown(self):
        shutil.rmtree(self.dir)

    def peak_of_load(self, path):
        """(bytes the load added to the peak, the size loaded or why it was refused)."""
        load = measure_load(path)
        return load.grown, load.size()

    def photo_like(self, width, height):
        return photo_like(width, height, RGB_IMAGE)

    def test_a_baseline_load_peaks_within_its_raw_bytes_and_a_fifth(self):
        width, height = 3000, 2000
        image, layer = self.photo_like(width, height)
        path = os.path.join(self.dir, 'photo.jpg')
        morv.pdb.file_jpeg_save(image, layer, path, path, 90, 2, 0, 0, 0, '')
        grown, size = self.peak_of_load(path)
        self.assertEqual(size, '%dx%d' % (width, height))
        raw = width * height * 3
        sys.stderr.write('baseline load of %s: peak %.3fx the raw bytes\n' % (size, grown / float(raw)))
        self.assertLessEqual(grown, 1.2 * raw, 'peak grew by %.2fx the raw bytes' % (grown / float(raw)))
        self.assertGreaterEqual(grown, 0.9 * raw)  # the measure sees the tiles themselves

    def test_a_huge_declared_image_is_refused_before_its_pixels(self):
        image, layer = self.photo_like(64, 64)
        path = os.path.join(self.dir, 'huge.jpg')
        morv.pdb.file_jpeg_save(image, layer, path, path, 90, 2, 0, 0, 0, '')
        with open(path, 'rb') as f:
            data = bytearray(f.read())
        sof = data.index(b'\xff\xc0')
        data[sof + 5:sof + 9] = struct.pack('>HH', 65000, 65000)
        with open(path, 'wb') as f:
            f.write(bytes(data))
        grown, size = self.peak_of_load(path)
        self.assertTrue(size.startswith('refused: '), size)
        self.assertIn('not enough memory: 16900000000 bytes of pixels asked, the budget is '
                      '1073741824 bytes', size)
        self.assertLess(grown, 4 << 20)


if __name__ == '__main__':
    unittest.main()
