"""The memory a GIF load takes, measured in a process of its own: every frame decodes straight
into its layer's tiles, a band of rows at a time, so the peak stays within 1.2x the layers' raw
bytes (the tiles themselves) for a still picture of 4096 x 4096 and for an animation of frames
with and without alpha; a file declaring a huge frame is refused before any of it is made."""
import os
import random
import shutil
import struct
import sys
import tempfile
import unittest

import morv
from hostcodes import INDEXED, INDEXED_IMAGE, INDEXEDA_IMAGE
from loadmemory import SANITIZED, measure_load


@unittest.skipIf(SANITIZED, 'the sanitizer build keeps freed memory and its own bookkeeping')
class LoadMemory(unittest.TestCase):

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix='morv-gif-memory-')

    def tearDown(self):
        shutil.rmtree(self.dir)

    def peak_of_load(self, path):
        """(bytes the load added to the peak, the size and layers loaded or why it was
        refused)."""
        load = measure_load(path)
        return load.grown, load.size(layers=True)

    def indexed_image(self, width, height):
        image = morv.Image(width, height, INDEXED)
        image.colormap = bytes(bytearray(random.Random(1).randrange(256) for _ in range(768)))
        return image

    def add_frame(self, image, name, width, height, offsets=(0, 0), alpha=False, seed=3):
        """A layer of photo-like indices: smooth runs with some noise, as a quantized
        photograph has; with alpha, a transparent hole in its middle."""
        layer = morv.Layer(image, name, width, height, INDEXEDA_IMAGE if alpha else INDEXED_IMAGE,
                           100.0, 0)
        image.add_layer(layer, 0)
        layer.set_offsets(*offsets)
        rng = random.Random(seed)
        pattern = bytearray((x // 7 + rng.randrange(3)) % 256 for x in range(2 * width + 4096))
        bpp = 2 if alpha else 1
        region = layer.get_pixel_rgn(0, 0, width, height)
        for top in range(0, height, 64):
            rows = []
            for y in range(top, min(top + 64, height)):
                row = pattern[(y * 13) % 4096:(y * 13) % 4096 + width]
                if alpha:
                    opaque = not (height // 3 < y < 2 * height // 3)
                    row = bytearray(b for i, v in enumerate(row) for b in
                                    (v, 255 if opaque or not width // 3 < i < 2 * width // 3 else 0))
                rows.append(bytes(row))
            region[0:width, top:top + len(rows)] = b''.join(rows)
        return layer, width * height * bpp

    def save(self, image, name):
        path = os.path.join(self.dir, name)
        morv.pdb.file_gif_save(image, image.layers[0], path, path, 0, 1, 0, 100, 0, 256, '')
        return path

    def check_peak(self, path, raw, size):
        grown, loaded = self.peak_of_load(path)
        self.assertEqual(loaded, size)
        sys.stderr.write('GIF load of %s: peak %.3fx the raw bytes\n' % (loaded, grown / float(raw)))
        self.assertLessEqual(grown, 1.2 * raw, 'peak grew by %.2fx the raw bytes' % (grown / float(raw)))
        self.assertGreaterEqual(grown, 0.9 * raw)  # the measure sees the tiles themselves

    def test_a_still_picture_peaks_within_its_raw_bytes_and_a_fifth(self):
        image = self.indexed_image(4096, 4096)
        layer, raw = self.add_frame(image, 'picture', 4096, 4096)
        self.check_peak(self.save(image, 'still.gif'), raw, '4096x4096:1')

    def test_an_animation_peaks_within_its_layers_raw_bytes_and_a_fifth(self):
        image = self.indexed_image(1600, 1200)
        raw = 0
        for number, (size, offsets, alpha) in enumerate([((1600, 1200), (0, 0), False),
                                                          ((900, 700), (100, 300), True),
                                                          ((1600, 600), (0, 600), False),
                                                          ((500, 1200), (1100, 0), True)]):
            raw += self.add_frame(image, 'Frame %d (50 ms)' % (number + 1), size[0], size[1],
                                  offsets, alpha, seed=number)[1]
        self.check_peak(self.save(image, 'animation.gif'), raw, '1600x1200:4')

    def test_a_huge_declared_frame_is_refused_before_its_pixels(self):
        image = self.indexed_image(64, 64)
        self.add_frame(image, 'small', 64, 64)
        path = self.save(image, 'huge.gif')
        with open(path, 'rb') as f:
            data = bytearray(f.read())
        frame = data.index(b',', 13 + 768)  # a still picture: the first block after the table
        data[6:10] = struct.pack('<HH', 60000, 60000)
        data[frame + 5:frame + 9] = struct.pack('<HH', 60000, 60000)
        with open(path, 'wb') as f:
            f.write(bytes(data))
        grown, size = self.peak_of_load(path)
        self.assertTrue(size.startswith('refused: '), size)
        self.assertIn('not enough memory: %d bytes of pixels asked, the budget is 1073741824 '
                      'bytes' % (60000 * 60000 * 2), size)
        self.assertLess(grown, 4 << 20)


if __name__ == '__main__':
    unittest.main()
