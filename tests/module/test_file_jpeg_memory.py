"""The memory a JPEG load takes, measured in a process of its own: a baseline file decodes
straight into the layer's tiles in bands, so its peak stays within 1.2x the image's raw bytes
(the tiles themselves), and a file declaring a huge image is refused before any of it is
made."""
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

import morv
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
        self.dir = tempfile.mkdtemp(prefix='morv-jpeg-memory-')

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

    def photo_like(self, width, height):
        image = morv.Image(width, height, RGB)
        layer = morv.Layer(image, 'photo', width, height, RGB_IMAGE, 100.0, 0)
        image.add_layer(layer, 0)
        rng = random.Random(3)
        noise = bytes(bytearray(rng.randrange(256) for _ in range(65536)))
        row = width * 3
        region = layer.get_pixel_rgn(0, 0, width, height)
        for top in range(0, height, 64):
            rows = min(64, height - top)
            data = b''.join(noise[(y * 7919) % 4096:(y * 7919) % 4096 + row] if row <= 61440 else
                            (noise * (row // 65536 + 1))[:row] for y in range(top, top + rows))
            region[0:width, top:top + rows] = data
        return image, layer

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
