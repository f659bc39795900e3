"""The straighten example plug-in, run through scripts/morv-run on the sample picture."""
import math
import os
import shutil
import tempfile
import unittest

from runlib import SAMPLE, example, morv_run, pixels

EXAMPLE = example('straighten.py')


class StraightenExample(unittest.TestCase):

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix='morv-straighten-')
        self.out = os.path.join(self.dir, 'out.png')

    def tearDown(self):
        shutil.rmtree(self.dir)

    def straighten(self, angle, mirror):
        status, out, err = morv_run(EXAMPLE, 'py-straighten', SAMPLE, 'active',
                                    str(angle), str(mirror), '-o', self.out)
        self.assertEqual(status, 0, err)
        self.assertIn('status: success', out)
        return pixels(self.out)

    def test_mirror_alone_reverses_every_row_exactly(self):
        width, height, bpp, result = self.straighten(0.0, 1)
        s_width, s_height, s_bpp, sample = pixels(SAMPLE)
        self.assertEqual((width, height, bpp), (s_width, s_height, s_bpp))
        for y in range(height):
            row = sample[y * width * bpp:(y + 1) * width * bpp]
            mirrored = b''.join(row[x * bpp:(x + 1) * bpp] for x in reversed(range(width)))
            self.assertEqual(result[y * width * bpp:(y + 1) * width * bpp], mirrored, y)

    def test_a_tilt_is_cropped_to_the_largest_rectangle_of_the_same_proportions(self):
        angle = 5.0
        width, height, bpp, result = self.straighten(angle, 0)
        s_width, s_height, _, sample = pixels(SAMPLE)
        # The rectangle of the sample's proportions that fits inside the rotated sample.
        t = math.radians(angle)
        scale = min(s_width / (s_width * math.cos(t) + s_height * math.sin(t)),
                    s_height / (s_width * math.sin(t) + s_height * math.cos(t)))
        self.assertAlmostEqual(width, s_width * scale, delta=2)
        self.assertAlmostEqual(height, s_height * scale, delta=2)
        # The centre stays where it was: the disc in the middle of the sample.
        centre = result[(height // 2 * width + width // 2) * bpp:][:bpp]
        s_centre = sample[(s_height // 2 * s_width + s_width // 2) * bpp:][:bpp]
        for a, b in zip(bytearray(centre), bytearray(s_centre)):
            self.assertLessEqual(abs(a - b), 24)

    def test_an_angle_out_of_range_fails_and_writes_nothing(self):
        status, out, err = morv_run(EXAMPLE, 'py-straighten', SAMPLE, 'active', '60.0',
                                    '0', '-o', self.out)
        self.assertNotEqual(status, 0)
        self.assertIn('the angle must lie between -45 and 45 degrees', out + err)
        self.assertFalse(os.path.exists(self.out))


if __name__ == '__main__':
    unittest.main()
