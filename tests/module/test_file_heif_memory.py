"""The memory a HEIF load takes, measured in a process of its own. libheif decodes the whole
picture into an image of its own, interleaved RGB, which the host copies into the layer's tiles
band by band and then releases; the tiles are made only once libheif's decoding is done. The
peak is libheif's: while it converts, the AV1 decoder's frames and its threads' buffers, the
YCbCr picture and the RGB image (measured here: 3.3x the image's raw bytes), above the copy's
two images (2x). It stays within 3.6x. A file declaring a huge image is refused before any of
it is made."""
import os
import shutil
import sys
import tempfile
import unittest

import morv
from heiffiles import set_image_size
from hostcodes import RGB_IMAGE
from loadmemory import SANITIZED, measure_load, photo_like


@unittest.skipIf(SANITIZED, 'the sanitizer build keeps freed memory and its own bookkeeping')
class LoadMemory(unittest.TestCase):

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix='morv-heif-memory-')

    def tearDown(self):
        shutil.rmtree(self.dir)

    def peak_of_load(self, path):
        """(bytes the load added to the peak, the size loaded or why it was refused)."""
        load = measure_load(path)
        return load.grown, load.size()

    def saved(self, width, height, name):
        image, layer = photo_like(width, height, RGB_IMAGE)
        path = os.path.join(self.dir, name)
        morv.pdb.file_heif_save(image, layer, path, path, 60, 0)
        morv.pdb['morv-image-delete'](image)
        return path

    def test_a_load_peaks_within_its_raw_bytes_and_libheifs_decoding(self):
        width, height = 2048, 1536
        grown, size = self.peak_of_load(self.saved(width, height, 'photo.avif'))
        self.assertEqual(size, '%dx%d' % (width, height))
        raw = width * height * 3
        sys.stderr.write('AVIF load of %s: peak %.3fx the raw bytes\n' % (size, grown / float(raw)))
        self.assertLessEqual(grown, 3.6 * raw, 'peak grew by %.2fx the raw bytes' % (grown / float(raw)))
        self.assertGreaterEqual(grown, 0.9 * raw)  # the measure sees the tiles themselves

    def test_a_huge_declared_image_is_refused_before_its_pixels(self):
        path = self.saved(64, 64, 'huge.avif')
        with open(path, 'rb') as f:
            data = f.read()
        with open(path, 'wb') as f:
            f.write(set_image_size(data, 30000, 30000))
        grown, size = self.peak_of_load(path)
        self.assertTrue(size.startswith('refused: '), size)
        self.assertIn('not enough memory: %d bytes of pixels asked, the budget is 1073741824 '
                      'bytes' % (30000 * 30000 * 4), size)  # RGB and the selection
        self.assertLess(grown, 4 << 20)


if __name__ == '__main__':
    unittest.main()
