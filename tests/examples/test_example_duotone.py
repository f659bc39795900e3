"""The duotone example plug-in: through scripts/morv-run on the sample picture, each pixel's
luminance mapped from the shadow ink to the highlight ink (checked against the luminance and a
straight line between the inks computed here), and in this process, the caller's context
colours and gradient as they were after a run."""
import os
import shutil
import tempfile
import unittest

import morv
import morvcolor
from runlib import SAMPLE, example, load_source, morv_run, pixels

EXAMPLE = example('duotone.py')
SHADOWS, HIGHLIGHTS = (27, 42, 73), (242, 215, 160)


def expected(r, g, b):
    """The ink mix at the pixel's luminance (Rec. 709 weights, rounded half up)."""
    y = int(0.2126 * r + 0.7152 * g + 0.0722 * b + 0.5)
    return [s + (h - s) * y / 255.0 for s, h in zip(SHADOWS, HIGHLIGHTS)]


class DuotoneExample(unittest.TestCase):

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix='morv-duotone-')
        self.out = os.path.join(self.dir, 'out.png')

    def tearDown(self):
        shutil.rmtree(self.dir)

    def test_each_pixel_takes_the_inks_mix_at_its_luminance(self):
        status, out, err = morv_run(EXAMPLE, 'py-duotone', SAMPLE, 'active', '#1b2a49',
                                    '#f2d7a0', '-o', self.out)
        self.assertEqual(status, 0, err)
        width, height, bpp, result = pixels(self.out)
        _, _, s_bpp, sample = pixels(SAMPLE)
        self.assertEqual(bpp, s_bpp)
        worst, inks = 0.0, set()
        for i in range(0, len(sample), bpp):
            before, after = bytearray(sample[i:i + bpp]), bytearray(result[i:i + bpp])
            # The gradient is sampled at 256 points: within one level of the straight line.
            worst = max([worst] + [abs(e - v) for e, v in zip(expected(*before[:3]), after[:3])])
            self.assertEqual(after[3:], before[3:], 'alpha kept')
            inks.add(tuple(after[:3]))
        self.assertLessEqual(worst, 1.0)
        self.assertGreater(len(inks), 20)

    def test_the_callers_colours_and_gradient_are_left_as_they_were(self):
        plugin = load_source('duotone_example', EXAMPLE)
        image = morv.pdb.file_png_load(SAMPLE, SAMPLE)
        foreground, background = morvcolor.RGB(10, 200, 30), morvcolor.RGB(90, 20, 240)
        morv.pdb.morv_context_set_foreground(foreground)
        morv.pdb.morv_context_set_background(background)
        morv.pdb.morv_context_set_gradient('Sunrise')
        plugin.duotone(image, image.layers[0], SHADOWS, HIGHLIGHTS)
        self.assertEqual(morv.pdb.morv_context_get_foreground(), foreground)
        self.assertEqual(morv.pdb.morv_context_get_background(), background)
        self.assertEqual(morv.pdb.morv_context_get_gradient(), 'Sunrise')


if __name__ == '__main__':
    unittest.main()
