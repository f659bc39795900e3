"""The watermark example plug-in: through scripts/morv-run on the sample picture with the logo
of examples/, the logo composited by its alpha and the opacity into each corner at the margin
(checked against the compositing formula computed here) and every other pixel as it was; in
this process, no buffer of its own left behind and the host's edit buffer as the user left it."""
import os
import shutil
import tempfile
import unittest

import morv
from runlib import SAMPLE, example, load_source, morv_run, pixels

EXAMPLE = example('watermark.py')
LOGO = example('logo.png')


class WatermarkExample(unittest.TestCase):

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix='morv-watermark-')
        self.out = os.path.join(self.dir, 'out.png')

    def tearDown(self):
        shutil.rmtree(self.dir)

    def test_the_logo_lands_in_each_corner_by_its_alpha_and_the_opacity(self):
        width, height, bpp, sample = pixels(SAMPLE)
        logo_width, logo_height, logo_bpp, logo = pixels(LOGO)
        self.assertEqual(logo_bpp, 4)
        for corner, margin, opacity in ((0, 0, 100.0), (1, 3, 70.0), (2, 5, 40.0), (3, 4, 70.0)):
            status, out, err = morv_run(EXAMPLE, 'py-watermark', SAMPLE, 'active', LOGO,
                                        str(corner), str(margin), str(opacity), '-o', self.out)
            self.assertEqual(status, 0, err)
            _, _, result_bpp, result = pixels(self.out)
            self.assertEqual(result_bpp, bpp)
            left = margin if corner in (0, 2) else width - logo_width - margin
            top = margin if corner in (0, 1) else height - logo_height - margin
            worst, marked = 0.0, 0
            for y in range(height):
                for x in range(width):
                    at = (y * width + x) * bpp
                    before = bytearray(sample[at:at + bpp])
                    after = bytearray(result[at:at + bpp])
                    lx, ly = x - left, y - top
                    if not (0 <= lx < logo_width and 0 <= ly < logo_height):
                        self.assertEqual(after, before, (corner, x, y))
                        continue
                    mark = bytearray(logo[(ly * logo_width + lx) * 4:(ly * logo_width + lx + 1) * 4])
                    share = mark[3] / 255.0 * opacity / 100.0
                    expected = [b + (m - b) * share for b, m in zip(before, mark[:3])]
                    worst = max([worst] + [abs(e - a) for e, a in zip(expected, after)])
                    marked += after != before
            self.assertLessEqual(worst, 1.0, corner)
            self.assertGreater(marked, 100, corner)

    def test_no_buffer_is_left_and_the_edit_buffer_is_the_users(self):
        plugin = load_source('watermark_example', EXAMPLE)
        image = morv.pdb.file_png_load(SAMPLE, SAMPLE)
        layer = image.layers[0]
        morv.pdb.morv_edit_copy(layer)  # what the user copied: the whole sample
        before = morv.pdb.morv_buffers_get_list('')
        plugin.watermark(image, layer, LOGO, 3, 4, 70.0)
        self.assertEqual(morv.pdb.morv_buffers_get_list(''), before)
        pasted = morv.pdb.morv_edit_paste(layer, 0)
        self.assertEqual((pasted.width, pasted.height), (layer.width, layer.height))

    def test_a_logo_file_that_is_not_there_fails_and_writes_nothing(self):
        missing = os.path.join(self.dir, 'none.png')
        status, out, err = morv_run(EXAMPLE, 'py-watermark', SAMPLE, 'active', missing, '3',
                                    '4', '70', '-o', self.out)
        self.assertNotEqual(status, 0)
        self.assertIn('none.png', err)
        self.assertFalse(os.path.exists(self.out))


if __name__ == '__main__':
    unittest.main()
