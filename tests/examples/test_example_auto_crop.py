"""The auto-crop example plug-in, through scripts/morv-run: the sample picture framed in a
border made here (uniform, or with a little noise as a scan or a JPEG gives it) comes back as
the sample itself, its box returned; a picture that is all border is refused and not written."""
import os
import random
import shutil
import tempfile
import unittest

import morv
from hostcodes import RGB, RGB_IMAGE
from runlib import SAMPLE, example, morv_run, pixels

EXAMPLE = example('auto_crop.py')
LEFT, TOP, WIDTH, HEIGHT = 20, 17, 140, 100


def framed(path, noise, border=(250, 250, 246), picture=True):
    """The sample at (LEFT, TOP) of a WIDTH x HEIGHT border, each border value off by up to
    `noise`."""
    width, height, bpp, sample = pixels(SAMPLE)
    rng = random.Random(5)
    values = bytearray()
    for y in range(HEIGHT):
        for x in range(WIDTH):
            inside = picture and LEFT <= x < LEFT + width and TOP <= y < TOP + height
            if inside:
                at = ((y - TOP) * width + (x - LEFT)) * bpp
                values += bytearray(sample[at:at + 3])
            else:
                values += bytearray(max(0, min(255, c + rng.randint(-noise, noise))) for c in border)
    image = morv.Image(WIDTH, HEIGHT, RGB)
    layer = morv.Layer(image, 'framed', WIDTH, HEIGHT, RGB_IMAGE, 100.0, 0)
    image.add_layer(layer, 0)
    layer.get_pixel_rgn(0, 0, WIDTH, HEIGHT)[:, :] = bytes(values)
    morv.pdb.file_png_save(image, layer, path, path)
    morv.pdb['morv-image-delete'](image)


class AutoCropExample(unittest.TestCase):

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix='morv-crop-')
        self.framed = os.path.join(self.dir, 'framed.png')
        self.out = os.path.join(self.dir, 'out.png')

    def tearDown(self):
        shutil.rmtree(self.dir)

    def test_the_border_goes_and_the_picture_stays(self):
        width, height, _, sample = pixels(SAMPLE)
        for noise, threshold in ((0, 0), (0, 16), (6, 16)):
            framed(self.framed, noise)
            status, out, err = morv_run(EXAMPLE, 'py-auto-crop', self.framed, 'active',
                                        str(threshold), '-o', self.out)
            self.assertEqual(status, 0, err)
            for name, value in (('x', LEFT), ('y', TOP), ('width', width), ('height', height)):
                self.assertIn('INT32:%s = %d\n' % (name, value), out)
            result = pixels(self.out)
            self.assertEqual(result[:2], (width, height), (noise, threshold))
            self.assertEqual(result[3], sample, (noise, threshold))

    def test_a_picture_that_is_all_border_is_refused(self):
        framed(self.framed, 0, picture=False)
        status, out, err = morv_run(EXAMPLE, 'py-auto-crop', self.framed, 'active', '16',
                                    '-o', self.out)
        self.assertNotEqual(status, 0)
        self.assertIn('the picture is all border', err)
        self.assertFalse(os.path.exists(self.out))


if __name__ == '__main__':
    unittest.main()
