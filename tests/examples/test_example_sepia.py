"""The sepia example plug-in, run through scripts/morv-run on the sample picture; the pictures
it writes are read back here through the host's PNG loader."""
import os
import shutil
import tempfile
import unittest

from runlib import SAMPLE, example, morv_run, pixels

EXAMPLE = example('sepia.py')
SEPIA = ((0.393, 0.769, 0.189), (0.349, 0.686, 0.168), (0.272, 0.534, 0.131))


def toned(r, g, b, strength):
    original = (r, g, b)
    return [min(255.0, strength * (wr * r + wg * g + wb * b) + (1 - strength) * original[c])
            for c, (wr, wg, wb) in enumerate(SEPIA)]


class SepiaExample(unittest.TestCase):

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix='morv-sepia-')
        self.out = os.path.join(self.dir, 'out.png')

    def tearDown(self):
        shutil.rmtree(self.dir)

    def assertToned(self, strength):
        status, out, err = morv_run(EXAMPLE, 'py-sepia', SAMPLE, 'active', str(strength),
                                    '-o', self.out)
        self.assertEqual(status, 0, err)
        self.assertIn('status: success', out)
        width, height, bpp, result = pixels(self.out)
        s_width, s_height, s_bpp, sample = pixels(SAMPLE)
        self.assertEqual((width, height, bpp), (s_width, s_height, s_bpp))
        worst = 0.0
        for i in range(0, len(sample), bpp):
            expected = toned(*(list(bytearray(sample[i:i + 3])) + [strength]))
            got = list(bytearray(result[i:i + 3]))
            worst = max([worst] + [abs(e - v) for e, v in zip(expected, got)])
        self.assertLessEqual(worst, 1.0)
        return sample, result

    def test_full_tone(self):
        sample, result = self.assertToned(1.0)
        self.assertNotEqual(sample, result)

    def test_half_tone(self):
        self.assertToned(0.5)

    def test_no_tone_leaves_the_picture_as_it_was(self):
        sample, result = self.assertToned(0.0)
        self.assertEqual(sample, result)

    def test_a_strength_out_of_range_fails_and_writes_nothing(self):
        status, out, err = morv_run(EXAMPLE, 'py-sepia', SAMPLE, 'active', '1.5',
                                    '-o', self.out)
        self.assertNotEqual(status, 0)
        self.assertIn("py-sepia: parameter 'strength' expects a number from 0.0 to 1.0, "
                      "got 1.5", err)
        self.assertFalse(os.path.exists(self.out))


if __name__ == '__main__':
    unittest.main()
