"""The text watermark example plug-in, through scripts/morv-run on the sample picture: the text
lands inside the box its extents give, in the corner at the margin, in the colour at the
opacity, and nothing outside that box changes; under Python 3 the ink's size against the same
string drawn by Pillow from the file fontconfig picks for the font."""
import os
import shutil
import subprocess
import tempfile
import unittest

import morv
from imagefiles import PILImage
from runlib import SAMPLE, example, morv_run, pixels

try:
    from PIL import ImageDraw, ImageFont
except ImportError:  # Python 2.7
    ImageDraw = ImageFont = None

EXAMPLE = example('text_watermark.py')
TEXT, FONT, SIZE = 'morv 2027', 'DejaVu Sans Bold', 12
WHITE = (255, 255, 255)


class TextWatermarkExample(unittest.TestCase):

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix='morv-text-mark-')
        self.out = os.path.join(self.dir, 'out.png')

    def tearDown(self):
        shutil.rmtree(self.dir)

    def mark(self, corner, margin, opacity):
        status, out, err = morv_run(EXAMPLE, 'py-text-watermark', SAMPLE, 'active', TEXT, FONT,
                                    str(SIZE), '#ffffff', str(corner), str(margin),
                                    str(opacity), '-o', self.out)
        self.assertEqual(status, 0, err)
        self.assertIn('STRING:used-font = %s\n' % FONT, out)
        return pixels(self.out)

    def ink(self, corner, margin, opacity):
        """The changed pixels: {(x, y): (before, after)}."""
        width, height, bpp, result = self.mark(corner, margin, opacity)
        _, _, _, sample = pixels(SAMPLE)
        changed = {}
        for y in range(height):
            for x in range(width):
                at = (y * width + x) * bpp
                before, after = bytearray(sample[at:at + 3]), bytearray(result[at:at + 3])
                if before != after:
                    changed[x, y] = (tuple(before), tuple(after))
        return width, height, changed

    def test_the_text_stays_in_its_corner_box_in_its_colour(self):
        box_width, box_height = morv.pdb.morv_text_get_extents(TEXT, SIZE, 0, FONT, 0, 0.0, 0.0,
                                                               0.0, 0)[:2]
        for corner, margin in ((0, 2), (3, 3)):
            width, height, changed = self.ink(corner, margin, 100.0)
            left = margin if corner == 0 else width - box_width - margin
            top = margin if corner == 0 else height - box_height - margin
            self.assertGreater(len(changed), 60)
            for x, y in changed:
                self.assertTrue(left <= x < left + box_width and top <= y < top + box_height,
                                (corner, x, y))
            # Letters drawn whole are the colour itself; edges mix towards it.
            self.assertIn(WHITE, [after for _, after in changed.values()])
            for before, after in changed.values():
                self.assertTrue(all(b <= a for b, a in zip(before, after)), (before, after))

    def test_the_opacity_weakens_the_mix(self):
        _, _, changed = self.ink(3, 3, 50.0)
        for before, after in changed.values():
            for b, a in zip(before, after):
                self.assertLessEqual(a, b + (255 - b) * 0.5 + 1.0, (before, after))

    @unittest.skipIf(ImageFont is None, 'Pillow (python3-pil) is not there for this Python')
    def test_the_inks_size_is_pillows_for_that_font_file(self):
        # fontconfig's own pattern for the family and its style
        path = subprocess.check_output(['fc-match', '-f', '%{file}', 'DejaVu Sans:bold']).decode()
        font = ImageFont.truetype(path, SIZE)
        canvas = PILImage.new('L', (200, 60))
        ImageDraw.Draw(canvas).text((10, 10), TEXT, font=font, fill=255)
        left, top, right, bottom = canvas.point(lambda v: 255 if v >= 128 else 0).getbbox()
        _, _, changed = self.ink(0, 2, 100.0)

        def coverage(before, after):  # how much of the white the pixel took, where it shows
            return max((a - b) / (255.0 - b) for b, a in zip(before, after) if b < 200)

        solid = [xy for xy, (before, after) in changed.items()
                 if min(before) < 200 and coverage(before, after) >= 0.5]
        xs, ys = [x for x, _ in solid], [y for _, y in solid]
        self.assertLessEqual(abs((max(xs) + 1 - min(xs)) - (right - left)), 2)
        self.assertLessEqual(abs((max(ys) + 1 - min(ys)) - (bottom - top)), 2)


if __name__ == '__main__':
    unittest.main()
