"""The framed vignette example plug-in, through scripts/morv-run on the sample picture: the
middle as it was, the corners the colour, the fade monotonic; under Python 3 the whole result
against the same frame made from Pillow's ellipse and SciPy's gaussian (the feather's documented
deviation); in this process, the selection empty and the caller's colours kept afterwards."""
import math
import os
import shutil
import tempfile
import unittest

import morv
import morvcolor
from imagefiles import PILImage
from runlib import SAMPLE, example, load_source, morv_run, pixels

try:
    import numpy
    import scipy.ndimage as ndimage
    from PIL import ImageDraw
except ImportError:  # Python 2.7
    numpy = ndimage = ImageDraw = None

EXAMPLE = example('framed_vignette.py')
COLOUR, MARGIN, SOFTNESS = (244, 236, 216), 6, 12


class FramedVignetteExample(unittest.TestCase):

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix='morv-frame-')
        self.out = os.path.join(self.dir, 'out.png')
        status, out, err = morv_run(EXAMPLE, 'py-framed-vignette', SAMPLE, 'active', '#f4ecd8',
                                    str(MARGIN), str(SOFTNESS), '-o', self.out)
        self.assertEqual(status, 0, err)
        self.width, self.height, self.bpp, self.result = pixels(self.out)
        self.sample = pixels(SAMPLE)[3]

    def tearDown(self):
        shutil.rmtree(self.dir)

    def at(self, data, x, y):
        start = (y * self.width + x) * self.bpp
        return tuple(bytearray(data[start:start + 3]))

    def weight(self, x, y):
        """How far the pixel went towards the colour, from 0 to 1 (the largest channel's)."""
        before, after = self.at(self.sample, x, y), self.at(self.result, x, y)
        shares = [(a - b) / float(c - b) for b, a, c in zip(before, after, COLOUR) if abs(c - b) > 40]
        return max(shares) if shares else None

    def test_the_middle_stays_the_corners_take_the_colour_and_the_fade_rises(self):
        middle = (self.width // 2, self.height // 2)
        self.assertEqual(self.at(self.result, *middle), self.at(self.sample, *middle))
        for corner in ((0, 0), (self.width - 1, 0), (0, self.height - 1),
                       (self.width - 1, self.height - 1)):
            self.assertEqual(self.at(self.result, *corner), COLOUR, corner)
        row = [self.weight(x, self.height // 2) for x in range(self.width // 2, self.width)]
        row = [w for w in row if w is not None]
        self.assertTrue(all(b >= a - 0.02 for a, b in zip(row, row[1:])), row)

    @unittest.skipIf(numpy is None, 'NumPy, SciPy and Pillow are not there for this Python')
    def test_the_frame_is_pillows_ellipse_feathered_by_the_gaussian(self):
        scale = 8  # the ellipse drawn at 8x and averaged down: its antialiasing
        big = PILImage.new('L', (self.width * scale, self.height * scale), 0)
        ImageDraw.Draw(big).ellipse([MARGIN * scale, MARGIN * scale,
                                     (self.width - MARGIN) * scale - 1,
                                     (self.height - MARGIN) * scale - 1], fill=255)
        inside = numpy.asarray(big, float).reshape(self.height, scale, self.width,
                                                   scale).mean(axis=(1, 3)) / 255
        sigma = SOFTNESS / math.sqrt(2 * math.log(255))
        outside = 1 - ndimage.gaussian_filter(inside, sigma, mode='constant', cval=0.0)
        sample = numpy.frombuffer(self.sample, numpy.uint8).reshape(self.height, self.width,
                                                                      self.bpp)[:, :, :3]
        expected = sample + (numpy.array(COLOUR) - sample) * outside[:, :, None]
        ours = numpy.frombuffer(self.result, numpy.uint8).reshape(self.height, self.width,
                                                                   self.bpp)[:, :, :3]
        gap = numpy.abs(ours - expected)
        # The host's antialiasing and its gaussian's cut-off against these: within a few levels.
        self.assertLess(gap.mean(), 2.0)
        self.assertLessEqual(numpy.percentile(gap, 99), 8.0)

    def test_the_selection_is_empty_and_the_colours_kept_afterwards(self):
        plugin = load_source('framed_vignette_example', EXAMPLE)
        image = morv.pdb.file_png_load(SAMPLE, SAMPLE)
        background = morvcolor.RGB(12, 34, 56)
        morv.pdb.morv_context_set_background(background)
        plugin.framed_vignette(image, image.layers[0], COLOUR, MARGIN, SOFTNESS)
        self.assertEqual(morv.pdb.morv_selection_bounds(image)[0], 0)
        self.assertEqual(morv.pdb.morv_context_get_background(), background)
        with self.assertRaises(ValueError):
            plugin.framed_vignette(image, image.layers[0], COLOUR, 40, SOFTNESS)


if __name__ == '__main__':
    unittest.main()
