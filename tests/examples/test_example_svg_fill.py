"""The SVG fill example plug-in, run through scripts/morv-run on the sample picture with the
example stencil; the pictures it writes are read back through the host's PNG loader."""
import math
import os
import shutil
import tempfile
import unittest

from runlib import ROOT, SAMPLE, morv_run, pixels

EXAMPLE = os.path.join(ROOT, 'examples', 'svg_fill.py')
STENCIL = os.path.join(ROOT, 'examples', 'stencil.svg')
COLOR = (255, 204, 0)
# A pixel whose centre lies this far inside (or outside) a straight or gently curved edge is
# wholly inside (outside) it: half the pixel's diagonal, and a little for the curves.
WHOLE = 0.8


def rect_depth(x, y):
    return min(x - 6, 26 - x, y - 6, 20 - y)


def triangle_depth(x, y):
    # The triangle (40, 50), (56, 34), (72, 50): its base and its two slopes.
    return min(50 - y, (x + y - 90) / math.sqrt(2), (22 - (x - y)) / math.sqrt(2))


def circle_depth(x, y):
    return 10 - math.hypot(x - 78, y - 16)


SHAPES = (rect_depth, triangle_depth, circle_depth)


class SvgFillExample(unittest.TestCase):

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix='morv-svg-fill-')
        self.out = os.path.join(self.dir, 'out.png')

    def tearDown(self):
        shutil.rmtree(self.dir)

    def run_fill(self, svg, color='#ffcc00', image=SAMPLE):
        return morv_run(EXAMPLE, 'py-svg-fill', image, 'active', svg, color, '-o', self.out)

    def filled(self, color='#ffcc00', image=SAMPLE):
        """(width, height, pixel before, pixel after) of a successful run; a WxH image is white
        before."""
        status, out, err = self.run_fill(STENCIL, color, image)
        self.assertEqual(status, 0, err)
        self.assertIn('status: success', out)
        width, height, bpp, result = pixels(self.out)

        def at(data, x, y):
            i = (y * width + x) * bpp
            return tuple(bytearray(data[i:i + 3]))
        if image == SAMPLE:
            s_width, s_height, s_bpp, sample = pixels(SAMPLE)
            self.assertEqual((width, height, bpp), (s_width, s_height, s_bpp))
            before = lambda x, y: at(sample, x, y)
        else:
            self.assertEqual('%dx%d' % (width, height), image)
            before = lambda x, y: (255, 255, 255)
        return width, height, before, lambda x, y: at(result, x, y)

    def assertFilled(self, color, width, height, before, after):
        """Pixels wholly inside a shape have the colour, pixels wholly outside are kept and the
        edges lie between the two; returns how many pixels were of each kind."""
        counts = {'inside': 0, 'outside': 0, 'edge': 0}
        for y in range(height):
            for x in range(width):
                depth = max(shape(x + 0.5, y + 0.5) for shape in SHAPES)
                original, got = before(x, y), after(x, y)
                if depth >= WHOLE:
                    counts['inside'] += 1
                    self.assertEqual(got, color, (x, y))
                elif depth <= -WHOLE:
                    counts['outside'] += 1
                    self.assertEqual(got, original, (x, y))
                else:
                    counts['edge'] += 1
                    for o, g, c in zip(original, got, color):
                        self.assertLessEqual(min(o, c) - 1, g, (x, y))
                        self.assertLessEqual(g, max(o, c) + 1, (x, y))
        return counts

    def test_shapes_are_filled_and_the_rest_is_kept(self):
        width, height, before, after = self.filled()
        counts = self.assertFilled(COLOR, width, height, before, after)
        # Every shape got its pixels, and the antialiased edges blend somewhere.
        self.assertGreater(counts['inside'], 280 + 100 + 200)
        self.assertTrue(any(COLOR != after(x, y) != before(x, y)
                            for y in range(height) for x in range(width)))

    def test_on_a_new_white_image(self):
        counts = self.assertFilled((0, 0, 255), *self.filled('#0000ff', '96x64'))
        self.assertGreater(counts['inside'], 280 + 100 + 200)

    def test_rectangle_on_whole_pixels_fills_exactly_its_pixels(self):
        width, height, before, after = self.filled()
        for y in range(5, 21):
            for x in range(5, 27):
                inside = 6 <= x < 26 and 6 <= y < 20
                self.assertEqual(after(x, y), COLOR if inside else before(x, y), (x, y))

    def test_a_missing_svg_file_fails_and_writes_nothing(self):
        status, out, err = self.run_fill(os.path.join(self.dir, 'missing.svg'))
        self.assertNotEqual(status, 0)
        self.assertIn('Vectors import failed: morv-vectors-import-from-file', out + err)
        self.assertFalse(os.path.exists(self.out))

    def test_shapes_outside_the_image_fail_and_write_nothing(self):
        svg = os.path.join(self.dir, 'far.svg')
        with open(svg, 'w') as out:
            out.write('<svg xmlns="http://www.w3.org/2000/svg" width="500" height="500">'
                      '<rect x="300" y="300" width="10" height="10"/></svg>')
        status, out, err = self.run_fill(svg)
        self.assertNotEqual(status, 0)
        self.assertIn('lie outside the image', out + err)
        self.assertFalse(os.path.exists(self.out))


if __name__ == '__main__':
    unittest.main()
