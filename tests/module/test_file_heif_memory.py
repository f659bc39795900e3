"""The memory a HEIF load takes, measured in a process of its own. libheif decodes the whole
picture into an image of its own, interleaved RGB, which the host copies into the layer's tiles
band by band and then releases; the tiles are made only once libheif's decoding is done. The
peak is libheif's: while it converts, the AV1 decoder's frames and its threads' buffers, the
YCbCr picture and the RGB image (measured here: 3.3x the image's raw bytes), above the copy's
two images (2x). It stays within 3.6x. A file declaring a huge image is refused before any of
it is made."""
import os
import random
import shutil
import subprocess
import sys
import tempfile
import unittest

import morv
from heiffiles import set_image_size
from hostcodes import RGB, RGB_IMAGE

CHILD = r'''
import sys
import morv


def status(field):
    with open('/proc/self/status') as f:
        for line in f:
            if line.startswith(field + ':'):
                return int(line.split()[1]) * 1024


path = sys.argv[1]
# The peak from here on: Linux sets VmHWM back to the resident size.
with open('/proc/self/clear_refs', 'w') as f:
    f.write('5')
resident = status('VmRSS')
try:
    image = morv.pdb.file_load(path, path)
    size = '%dx%d' % (image.width, image.height)
except RuntimeError as error:
    size = 'refused: %s' % error
sys.stdout.write('%d %s\n' % (status('VmHWM') - resident, size))
'''

SANITIZED = 'asan' in os.environ.get('LD_PRELOAD', '')


@unittest.skipIf(SANITIZED, 'the sanitizer build keeps freed memory and its own bookkeeping')
class LoadMemory(unittest.TestCase):

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix='morv-heif-memory-')

    def tearDown(self):
        shutil.rmtree(self.dir)

    def peak_of_load(self, path):
        """(bytes the load added to the peak, the size loaded or why it was refused)."""
        # A budget of its own, whatever the machine's memory: 1 GiB of pixels.
        env = dict(os.environ, MORV_MEMORY_BUDGET=str(1 << 30))
        env.pop('MORV_MEMORY_SHARE', None)
        out = subprocess.check_output([sys.executable, '-c', CHILD, path], env=env)
        grown, size = out.decode('ascii').strip().split(' ', 1)
        return int(grown), size

    def saved(self, width, height, name):
        image = morv.Image(width, height, RGB)
        layer = morv.Layer(image, 'photo', width, height, RGB_IMAGE, 100.0, 0)
        image.add_layer(layer, 0)
        rng = random.Random(3)
        noise = bytes(bytearray(rng.randrange(256) for _ in range(65536)))
        row = width * 3
        region = layer.get_pixel_rgn(0, 0, width, height)
        for top in range(0, height, 64):
            rows = min(64, height - top)
            region[0:width, top:top + rows] = b''.join(
                (noise * (row // 65536 + 2))[(y * 7919) % 4096:(y * 7919) % 4096 + row]
                for y in range(top, top + rows))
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
