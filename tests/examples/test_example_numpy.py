"""The NumPy levels example: run in this process on small drawables and as a plug-in process on
the sample picture, its pixels checked against the levels worked out here byte by byte in plain
Python. Without Python 3 and NumPy it must refuse to run, and say why."""
import math
import os
import shutil
import sys
import tempfile
import unittest

import morv
from hostcase import HostTestCase
from morvconst import GRAY, GRAY_IMAGE, GRAYA_IMAGE, NORMAL_MODE, RGB, RGB_IMAGE, RGBA_IMAGE
from runlib import SAMPLE, example, load_source, pixels, run

try:
    import numpy
except ImportError:
    numpy = None

EXAMPLE = example('numpy_levels.py')
PROCEDURE = 'py-numpy-levels'
NEEDS = (sys.version_info[0] >= 3 and numpy is not None, 'the example needs Python 3 and NumPy')
REFUSAL = 'py-numpy-levels needs Python 3 and NumPy'


def levelled(value, black, white, gamma):
    t = min(1.0, max(0.0, (value - black) / float(white - black)))
    return int(math.floor(255.0 * t ** (1.0 / gamma) + 0.5))


def expected_pixels(data, bpp, has_alpha, black, white, gamma, inside=lambda i: True):
    """The bytes of the picture after the run: pixel i changes where inside(i) holds."""
    colours = bpp - 1 if has_alpha else bpp
    return [levelled(value, black, white, gamma) if n % bpp < colours and inside(n // bpp)
            else value for n, value in enumerate(bytearray(data))]


def load_example():
    return load_source('numpy_levels_example', EXAMPLE)


class Compare(object):

    def assertPixelsClose(self, got, expected, what):
        """Byte by byte within 1: NumPy's pow may round its last bit apart from libm's."""
        got = list(bytearray(got))
        self.assertEqual(len(got), len(expected), what)
        worst = max([0] + [abs(g - e) for g, e in zip(got, expected)])
        self.assertLessEqual(worst, 1, what)


WIDTH, HEIGHT = 7, 5

CASES = [  # (image type, layer type, bpp, black, white, gamma, selection (x, y, w, h) or None)
    (RGB, RGB_IMAGE, 3, 40, 200, 1.0, None),
    (RGB, RGBA_IMAGE, 4, 30, 220, 2.2, None),
    (RGB, RGBA_IMAGE, 4, 0, 255, 0.45, (2, 1, 3, 3)),
    (GRAY, GRAY_IMAGE, 1, 10, 100, 0.5, (0, 3, 7, 2)),
    (GRAY, GRAYA_IMAGE, 2, 200, 201, 1.0, None),
]


@unittest.skipUnless(*NEEDS)
class InProcess(HostTestCase, Compare):
    """The declared procedure called as a Python function on patterned drawables."""

    @classmethod
    def setUpClass(cls):
        cls.plugin = load_example()

    def layer(self, image_type, layer_type, bpp):
        image = morv.Image(WIDTH, HEIGHT, image_type)
        layer = morv.Layer(image, 'fixture', WIDTH, HEIGHT, layer_type, 100.0, NORMAL_MODE)
        image.add_layer(layer, 0)
        data = bytes(bytearray((n * 37 + 11) % 256 for n in range(WIDTH * HEIGHT * bpp)))
        layer.get_pixel_rgn(0, 0, WIDTH, HEIGHT, True, False)[:, :] = data
        return image, layer, data

    def read(self, layer):
        return layer.get_pixel_rgn(0, 0, WIDTH, HEIGHT, False, False)[:, :]

    def test_levels_inside_the_selection_and_alpha_kept(self):
        for image_type, layer_type, bpp, black, white, gamma, selection in CASES:
            case = (layer_type, black, white, gamma, selection)
            image, layer, data = self.layer(image_type, layer_type, bpp)
            inside = lambda i: True
            if selection:
                x, y, w, h = selection
                mask = image.selection
                mask.get_pixel_rgn(x, y, w, h, True, False)[x:x + w, y:y + h] = b'\xff' * (w * h)
                mask.flush()
                inside = lambda i: x <= i % WIDTH < x + w and y <= i // WIDTH < y + h
            self.plugin.numpy_levels(image, layer, black, white, gamma)
            got = self.read(layer)
            self.assertPixelsClose(got, expected_pixels(data, bpp, layer.has_alpha, black, white,
                                                        gamma, inside), case)
            if layer.has_alpha:
                self.assertEqual(got[bpp - 1::bpp], data[bpp - 1::bpp], case)
            self.assertNotEqual(got, data, case)

    def test_full_range_at_gamma_one_changes_nothing(self):
        image, layer, data = self.layer(RGB, RGBA_IMAGE, 4)
        self.plugin.numpy_levels(image, layer, 0, 255, 1.0)
        self.assertEqual(self.read(layer), data)

    def test_the_table_is_a_stretch_clipped_at_both_points(self):
        table = self.plugin.levels_table(50, 150, 1.0)
        self.assertEqual((table.dtype, table.shape), (numpy.dtype(numpy.uint8), (256,)))
        self.assertEqual(list(table[:51]), [0] * 51)
        self.assertEqual(list(table[150:]), [255] * 106)
        self.assertEqual(table[100], 128)  # 127.5 rounds up

    def test_refused_points_leave_the_pixels(self):
        image, layer, data = self.layer(RGB, RGB_IMAGE, 3)
        for black, white, message in [
                (120, 120, 'the black point (120) must be below the white point (120)'),
                (200, 100, 'the black point (200) must be below the white point (100)')]:
            with self.assertRaises(ValueError) as raised:
                self.plugin.numpy_levels(image, layer, black, white, 1.0)
            self.assertIn(message, str(raised.exception))
            self.assertEqual(self.read(layer), data)


class PluginProcess(HostTestCase, Compare):
    """The example as the host runs it: a process of its own, with -run."""

    def setUp(self):
        HostTestCase.setUp(self)
        self.dir = tempfile.mkdtemp(prefix='morv-numpy-levels-')
        self.out = os.path.join(self.dir, 'out.png')

    def tearDown(self):
        shutil.rmtree(self.dir)
        HostTestCase.tearDown(self)

    def plugin_run(self, *args, **variables):
        """Status, output and errors of a run on the sample, the variables set for it."""
        command = [sys.executable, EXAMPLE, '-run', PROCEDURE, SAMPLE, 'active'] + list(args)
        settings = ['%s=%s' % item for item in variables.items()]
        return run(['env'] + settings + command + ['-o', self.out])

    @unittest.skipUnless(*NEEDS)
    def test_levels_the_sample(self):
        status, out, err = self.plugin_run('30', '220', '1.4')
        self.assertEqual(status, 0, err)
        self.assertIn('status: success', out)
        width, height, bpp, result = pixels(self.out)
        s_width, s_height, s_bpp, sample = pixels(SAMPLE)
        self.assertEqual((width, height, bpp), (s_width, s_height, s_bpp))
        self.assertPixelsClose(result, expected_pixels(sample, bpp, False, 30, 220, 1.4),
                               'sample')

    def test_without_numpy_it_refuses_and_writes_nothing(self):
        # A numpy package that fails to import stands for a machine without NumPy.
        package = os.path.join(self.dir, 'numpy')
        os.mkdir(package)
        with open(os.path.join(package, '__init__.py'), 'w') as init:
            init.write('raise ImportError("no NumPy here")\n')
        path = os.pathsep.join(filter(None, [self.dir, os.environ.get('PYTHONPATH')]))
        status, out, err = self.plugin_run('30', '220', '1.4', PYTHONPATH=path)
        self.assertNotEqual(status, 0)
        self.assertIn('status: execution error', out)
        self.assertIn(REFUSAL, err)
        self.assertFalse(os.path.exists(self.out))

    @unittest.skipIf(sys.version_info[0] >= 3, 'Python 2.7 only')
    def test_python_2_refuses(self):
        status, out, err = self.plugin_run('30', '220', '1.4')
        self.assertNotEqual(status, 0)
        self.assertIn(REFUSAL, err)
        self.assertFalse(os.path.exists(self.out))


if __name__ == '__main__':
    unittest.main()
