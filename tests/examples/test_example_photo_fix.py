"""The photo fix example plug-in: through scripts/morv-run on a flat copy of a real photograph
(its values squeezed into 60..180), every channel spread over 0..255 again and the picture
sharpened; under Python 3 the result against NumPy's levels stretch and SciPy's gaussian
unsharp mask of the same picture; the white-balance stretch leaves a cast out."""
import os
import shutil
import tempfile
import unittest

import morv
from hostcodes import RGB, RGB_IMAGE
from imagefiles import photo
from runlib import example, morv_run, pixels

try:
    import numpy
    import scipy.ndimage as ndimage
except ImportError:  # Python 2.7
    numpy = ndimage = None

EXAMPLE = example('photo_fix.py')
RADIUS, AMOUNT, THRESHOLD = 1.5, 0.6, 2


def flat_copy(source, path, low=60, high=180, cast=(0, 0, 0)):
    """The photograph's pixels squeezed into low..high (plus a cast per channel), saved as PNG."""
    image = morv.pdb.file_load(source, source)
    layer = image.flatten()
    width, height = layer.width, layer.height
    region = layer.get_pixel_rgn(0, 0, width, height, True, False)
    values = bytearray(region[:, :])
    for i in range(len(values)):
        values[i] = min(255, low + values[i] * (high - low) // 255 + cast[i % 3])
    flat = morv.Image(width, height, RGB)
    flat_layer = morv.Layer(flat, 'flat', width, height, RGB_IMAGE, 100.0, 0)
    flat.add_layer(flat_layer, 0)
    flat_layer.get_pixel_rgn(0, 0, width, height)[:, :] = bytes(values)
    morv.pdb.file_png_save(flat, flat_layer, path, path)
    for made in (image, flat):
        morv.pdb['morv-image-delete'](made)


class PhotoFixExample(unittest.TestCase):

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix='morv-photo-fix-')
        self.flat = os.path.join(self.dir, 'flat.png')
        self.out = os.path.join(self.dir, 'fixed.png')

    def tearDown(self):
        shutil.rmtree(self.dir)

    def fix(self, stretch):
        status, out, err = morv_run(EXAMPLE, 'py-photo-fix', self.flat, 'active', str(stretch),
                                    str(RADIUS), str(AMOUNT), str(THRESHOLD), '-o', self.out)
        self.assertEqual(status, 0, err)
        return pixels(self.out)

    def test_a_flat_photograph_gets_its_range_back_and_is_sharpened(self):
        flat_copy(photo(self, 'coffee.png'), self.flat)
        width, height, bpp, result = self.fix(0)
        values = bytearray(result)
        for channel in range(3):
            own = values[channel::bpp]
            self.assertLessEqual(min(own), 2, channel)  # the sharpening may overshoot a little
            self.assertGreaterEqual(max(own), 253, channel)
        if numpy is None:
            return
        _, _, _, before = pixels(self.flat)
        flat = numpy.frombuffer(before, numpy.uint8).reshape(height, width, bpp).astype(float)
        lo, hi = flat.min(axis=(0, 1)), flat.max(axis=(0, 1))
        stretched = numpy.clip(numpy.floor((flat - lo) * 255 / (hi - lo)), 0, 255)
        blurred = ndimage.gaussian_filter(stretched, sigma=(RADIUS, RADIUS, 0), mode='nearest')
        difference = stretched - blurred
        sharpened = numpy.where(numpy.abs(difference) >= THRESHOLD,
                                stretched + AMOUNT * difference, stretched)
        expected = numpy.clip(numpy.round(sharpened), 0, 255)
        ours = numpy.frombuffer(result, numpy.uint8).reshape(height, width, bpp)
        gap = numpy.abs(ours.astype(float) - expected)
        # The host's recursive gaussian against SciPy's exact one, and the threshold's edge:
        # nearly all within 1 + 0.2 * amount, the mean well under a level.
        self.assertLessEqual(numpy.percentile(gap, 99.5), 1 + 0.2 * AMOUNT + 1e-9)
        self.assertLess(gap.mean(), 0.3)

    def test_the_white_balance_stretch_takes_a_cast_away(self):
        flat_copy(photo(self, 'chelsea.png'), self.flat, cast=(40, 0, 0))
        width, height, bpp, result = self.fix(1)
        values = bytearray(result)
        means = [sum(values[c::bpp]) / float(width * height) for c in range(3)]
        _, _, _, before = pixels(self.flat)
        cast = bytearray(before)
        cast_means = [sum(cast[c::bpp]) / float(width * height) for c in range(3)]
        # Red sat 40 levels above the others' scale before; after, red is back within reach.
        self.assertGreater(cast_means[0] - cast_means[1], 30)
        self.assertLess(abs(means[0] - means[1]), cast_means[0] - cast_means[1] - 15)


if __name__ == '__main__':
    unittest.main()
