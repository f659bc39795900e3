"""The gallery of example plug-ins written with morvplugin, each run through scripts/morv-run on
the sample picture and checked against what its result must show; the plug-ins' memory (the
posterize parasite) and the selection they make are checked in this process; the pictures of
README's gallery are what examples/make_gallery.py writes, byte for byte."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import hostsim
import morv
from hostcase import HostTestCase
from imagefiles import photo, read_file
from runlib import ROOT, SAMPLE, example, load_source, morv_run, pixels
from streams import CapturedFd

LUMINOSITY = (2126, 7152, 722)


class Picture(object):
    """A loaded PNG: size, bytes per pixel and pixel access."""

    def __init__(self, path):
        self.width, self.height, self.bpp, self.data = pixels(path)

    def __getitem__(self, xy):
        x, y = xy
        start = (y * self.width + x) * self.bpp
        return tuple(bytearray(self.data[start:start + self.bpp]))

    def coordinates(self):
        return ((x, y) for y in range(self.height) for x in range(self.width))


def luminosity(rgb):
    return sum(w * c for w, c in list(zip(LUMINOSITY, rgb[:3])) + [(1, 5000)]) // 10000


def check_vignette(test, result, sample, out):
    test.assertEqual((result.width, result.height), (sample.width, sample.height))
    # The corners get 0.6 darker, the middle stays, and nothing gets brighter.
    for x, y in ((0, 0), (95, 0), (0, 63), (95, 63)):
        test.assertEqual(result[x, y], tuple(int(c * 0.4 + 0.5) for c in sample[x, y]), (x, y))
    for x, y in ((48, 32), (40, 30), (60, 36)):
        test.assertEqual(result[x, y], sample[x, y], (x, y))
    for xy in sample.coordinates():
        test.assertTrue(all(r <= s for r, s in zip(result[xy], sample[xy])), xy)
    test.assertLess(result[20, 10][0], sample[20, 10][0])


def check_unchanged(test, result, sample, out):
    test.assertEqual((result.width, result.height, result.data),
                     (sample.width, sample.height, sample.data))


def check_sharp_shadow(test, result, sample, out):
    # 4 more pixels right and down; the layer on top, its shadow (black, 60 % of 255) below it.
    test.assertEqual((result.width, result.height, result.bpp), (100, 68, 4))
    for xy in ((0, 0), (50, 30), (95, 63)):
        test.assertEqual(result[xy], sample[xy] + (255,), xy)
    for xy in ((96, 4), (99, 67), (4, 64), (60, 66)):
        test.assertEqual(result[xy], (0, 0, 0, 153), xy)
    for xy in ((96, 3), (3, 64), (99, 0), (0, 67)):
        test.assertEqual(result[xy][3], 0, xy)
    test.assertIn('LAYER:shadow = ', out)


def check_soft_shadow(test, result, sample, out):
    # Blur 3 leaves a margin of 6 around the shadow: the layer sits at (2, 2).
    test.assertEqual((result.width, result.height, result.bpp), (108, 76, 4))
    test.assertEqual(result[2, 2], sample[0, 0] + (255,))
    test.assertEqual(result[97, 65], sample[95, 63] + (255,))
    alphas = [result[x, 40][3] for x in range(98, 108)]  # right of the layer, into the shadow's edge
    test.assertTrue(all(a >= b for a, b in zip(alphas, alphas[1:])), alphas)
    test.assertTrue(0 < alphas[0] <= 153 and alphas[-1] < 10, alphas)
    test.assertEqual(result[107, 0][3], 0)


def check_border(test, result, sample, out):
    test.assertEqual((result.width, result.height), (112, 80))
    border = (0x33, 0x66, 0xcc)
    for x, y in result.coordinates():
        if 8 <= x < 104 and 8 <= y < 72:
            test.assertEqual(result[x, y], sample[x - 8, y - 8], (x, y))
        else:
            test.assertEqual(result[x, y], border, (x, y))


def check_posterized(levels):
    steps = [int(round(round(v / (255.0 / (levels - 1))) * 255.0 / (levels - 1))) for v in range(256)]

    def check(test, result, sample, out):
        test.assertIn('INT32:levels-used = %d\n' % levels, out)
        test.assertEqual((result.width, result.height), (sample.width, sample.height))
        allowed = set(steps)
        for xy in sample.coordinates():
            test.assertEqual(result[xy], tuple(steps[c] for c in sample[xy]), xy)
            test.assertTrue(set(result[xy]) <= allowed, xy)
    return check


def check_selected(threshold, invert):
    def check(test, result, sample, out):
        check_unchanged(test, result, sample, out)  # selecting changes no pixel
        def selection(xy):
            value = luminosity(sample[xy])
            if threshold > 0:
                value = 255 if value >= threshold * 255 else 0
            return 255 - value if invert else value
        expected = sum(1 for xy in sample.coordinates() if selection(xy) >= 128)
        test.assertTrue(0 < expected < sample.width * sample.height)
        test.assertIn('INT32:selected = %d\n' % expected, out)
    return check


def check_tone_curve(gamma, contrast, channels):
    def level(value):
        bent = ((value / 255.0) ** (1.0 / gamma) - 0.5) * (1.0 + contrast) + 0.5
        return int(round(min(1.0, max(0.0, bent)) * 255))

    def check(test, result, sample, out):
        changed = 0
        for xy in sample.coordinates():
            expected = tuple(level(c) if channels in (0, i + 1) else c
                             for i, c in enumerate(sample[xy]))
            test.assertEqual(result[xy], expected, xy)
            changed += result[xy] != sample[xy]
        test.assertGreater(changed, sample.width * sample.height // 2)
    return check


CASES = [  # (example, procedure, arguments after the image, check)
    ('vignette.py', 'py-vignette', ['0.6', '0.5'], check_vignette),
    ('vignette.py', 'py-vignette', ['0.0', '0.5'], check_unchanged),
    ('drop_shadow.py', 'py-drop-shadow', ['4', '4', '0.0', '#000000', '60.0'], check_sharp_shadow),
    ('drop_shadow.py', 'py-drop-shadow', ['4', '4', '3.0', '#000000', '60.0'], check_soft_shadow),
    ('border.py', 'py-add-border', ['8', '#3366cc'], check_border),
    ('posterize.py', 'py-posterize-levels', ['4'], check_posterized(4)),
    ('posterize.py', 'py-posterize-levels', ['2'], check_posterized(2)),
    # A PNG keeps no parasite: levels 0 takes the first-time levels.
    ('posterize.py', 'py-posterize-levels', ['0'], check_posterized(4)),
    ('select_luminosity.py', 'py-select-by-luminosity', ['0.0', '0'], check_selected(0.0, False)),
    ('select_luminosity.py', 'py-select-by-luminosity', ['0.5', '1'], check_selected(0.5, True)),
    ('tone_curve.py', 'py-tone-curve', ['1.8', '0.2', '0'], check_tone_curve(1.8, 0.2, 0)),
    ('tone_curve.py', 'py-tone-curve', ['0.5', '0.0', '2'], check_tone_curve(0.5, 0.0, 2)),
    ('tone_curve.py', 'py-tone-curve', ['1.0', '0.0', '0'], check_unchanged),
]

REFUSED = [  # (example, procedure, arguments after the image, what stderr says)
    ('vignette.py', 'py-vignette', ['1.5', '0.5'],
     "py-vignette: parameter 'strength' expects a number from 0.0 to 1.0, got 1.5"),
    ('drop_shadow.py', 'py-drop-shadow', ['4', '4', '-1.0', '#000000', '60.0'],
     "py-drop-shadow: parameter 'blur' expects a number from 0.0 to 64.0, got -1.0"),
    ('border.py', 'py-add-border', ['0', '#ffffff'],
     "py-add-border: parameter 'size' expects an integer from 1 to 4096, got 0"),
    ('posterize.py', 'py-posterize-levels', ['1'],
     'ValueError: posterizing needs 2 levels or more, not 1'),
    ('tone_curve.py', 'py-tone-curve', ['1.0', '0.0', '4'],
     "py-tone-curve: parameter 'channels' expects one of 0 'all', 1 'red', 2 'green', "
     "3 'blue', got 4"),
]


class GalleryRuns(unittest.TestCase):

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix='morv-gallery-')
        self.out = os.path.join(self.dir, 'out.png')
        self.sample = Picture(SAMPLE)

    def tearDown(self):
        shutil.rmtree(self.dir)

    def test_each_plug_in_does_its_work(self):
        for script, name, args, check in CASES:
            if os.path.exists(self.out):
                os.remove(self.out)
            status, out, err = morv_run(example(script), name, SAMPLE, 'active', *(args + ['-o', self.out]))
            self.assertEqual(status, 0, (script, args, err))
            self.assertIn('status: success', out)
            check(self, Picture(self.out), self.sample, out)

    def test_refused_runs_say_why_and_write_nothing(self):
        for script, name, args, message in REFUSED:
            status, out, err = morv_run(example(script), name, SAMPLE, 'active', *(args + ['-o', self.out]))
            self.assertNotEqual(status, 0, script)
            self.assertIn('status: execution error', out)
            self.assertIn(message, err)
            self.assertFalse(os.path.exists(self.out))

    def test_the_query_lists_the_declared_parameters(self):
        status, out, err = morv_run(example('drop_shadow.py'), '-query')
        self.assertEqual(status, 0, err)
        self.assertEqual(out.splitlines(), [
            'py-drop-shadow: Cast a shadow behind the layer',
            '  argument  type   default  allowed                   description',
            '  image     IMAGE  -        -                         Image',
            '  layer     LAYER  -        -                         Layer',
            '  offset-x  INT32  4        -256 to 256               Shadow offset to the right, in pixels',
            '  offset-y  INT32  4        -256 to 256               Shadow offset downwards, in pixels',
            '  blur      FLOAT  3.0      0.0 to 64.0               Blur radius in pixels',
            '  color     COLOR  #000000  a colour name or #rrggbb  Colour of the shadow',
            '  opacity   FLOAT  60.0     0.0 to 100.0              Opacity of the shadow layer',
            '  returns: shadow'])


GALLERY = os.path.join(ROOT, 'docs', 'gallery')
RESULTS = ['auto-crop', 'border', 'contact-sheet', 'drop-shadow', 'duotone', 'framed-vignette',
           'photo-fix', 'posterize', 'select-luminosity', 'sepia', 'text-watermark', 'tone-curve',
           'vignette', 'watermark']


class MakeGallery(unittest.TestCase):

    def make_gallery(self, directory):
        """Runs examples/make_gallery.py into `directory` with the photographs set-up unpacked
        (the sanitizer's build uses the plain build's)."""
        environment = dict(os.environ, MORV_PHOTOS=os.path.dirname(photo(self, 'chelsea.png')))
        process = subprocess.Popen([sys.executable, example('make_gallery.py'), directory],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=environment)
        out, err = process.communicate()
        self.assertEqual(process.returncode, 0, err)
        return sorted(os.listdir(directory))

    def test_writes_the_sample_and_every_result_at_twice_the_size(self):
        directory = tempfile.mkdtemp(prefix='morv-make-gallery-')
        try:
            names = self.make_gallery(directory)
            self.assertEqual(names, sorted([name + '.png' for name in RESULTS + ['sample']] +
                                           ['photo-%s.jpg' % name for name in RESULTS] +
                                           ['photo.jpg']))
            sample = Picture(SAMPLE)
            before = Picture(os.path.join(directory, 'sample.png'))
            self.assertEqual((before.width, before.height), (192, 128))
            self.assertEqual(before[3, 5], sample[1, 2])
            border = Picture(os.path.join(directory, 'border.png'))
            self.assertEqual((border.width, border.height), (2 * (96 + 12), 2 * (64 + 12)))
            selection = Picture(os.path.join(directory, 'select-luminosity.png'))
            self.assertEqual(selection.bpp, 1)
            self.assertEqual(selection[96, 64], (luminosity(sample[48, 32]),))
            # The photograph's row: at the sample's size on the page, its profile kept.
            for name, size, bpp in [('photo.jpg', (192, 128), 3),
                                    ('photo-border.jpg', (204, 140), 3),
                                    ('photo-select-luminosity.jpg', (192, 128), 1)]:
                with CapturedFd(2):
                    result = morv.pdb.file_load(os.path.join(directory, name), name)
                self.assertEqual((result.width, result.height, result.layers[0].bpp),
                                 size + (bpp,), name)
                self.assertEqual(result.parasite_find('icc-profile').data[36:40], b'acsp', name)
        finally:
            shutil.rmtree(directory)

    def test_docs_gallery_is_what_make_gallery_writes_byte_for_byte(self):
        directory = tempfile.mkdtemp(prefix='morv-make-gallery-')
        try:
            names = self.make_gallery(directory)
            self.assertEqual(sorted(os.listdir(GALLERY)), names)
            differing = [name for name in names
                         if read_file(os.path.join(directory, name)) != read_file(os.path.join(GALLERY, name))]
            self.assertEqual(differing, [], 'docs/gallery is not what examples/make_gallery.py '
                             'writes: run scripts/morv-python examples/make_gallery.py')
        finally:
            shutil.rmtree(directory)


def load_example(name):
    return load_source('gallery_' + name[:-3], example(name))


class InProcess(HostTestCase):
    """The declared procedures called as Python functions on the loaded sample."""

    @classmethod
    def setUpClass(cls):
        cls.posterize = load_example('posterize.py')
        cls.select = load_example('select_luminosity.py')

    def load(self):
        image = morv.pdb.file_png_load(SAMPLE, SAMPLE)
        return image, image.layers[0]

    def test_posterize_remembers_its_levels_in_the_image(self):
        image, layer = self.load()
        self.assertEqual(self.posterize.posterize(image, layer, 3), 3)
        self.assertEqual(image.parasite_find('posterize-levels').data, b'3')
        data = layer.get_pixel_rgn(0, 0, layer.width, layer.height, False, False)[:, :]
        self.assertEqual(set(bytearray(data)), set([0x00, 0x80, 0xff]))
        other, other_layer = self.load()
        # Levels 0: this image's last levels; an image posterized never yet gets 4.
        self.assertEqual(self.posterize.posterize(image, layer, 0), 3)
        self.assertEqual(self.posterize.posterize(other, other_layer, 0), 4)
        self.assertEqual(other.parasite_find('posterize-levels').data, b'4')

    def test_the_selection_is_the_luminosity(self):
        image, layer = self.load()
        channel, selected = self.select.select_by_luminosity(image, layer)
        self.assertIsInstance(channel, morv.Channel)
        sample = Picture(SAMPLE)
        expected = bytes(bytearray(luminosity(sample[xy]) for xy in sample.coordinates()))
        selection = image.selection
        self.assertEqual(selection.get_pixel_rgn(0, 0, image.width, image.height, False, False)[:, :],
                         expected)
        self.assertEqual(selected, sum(1 for c in bytearray(expected) if c >= 0x80))
        self.assertEqual([c.ID for c in image.channels], [channel.ID])
        # One undo group around the whole run.
        self.assertEqual(len(hostsim.calls_named('morv_image_undo_group_start')), 1)


if __name__ == '__main__':
    unittest.main()
