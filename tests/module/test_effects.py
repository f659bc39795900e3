"""The host's effect filters (plug-in-unsharp-mask, -sharpen, -pixelize, -median, -despeckle,
-sobel, -emboss, -motion-blur, -rgb-noise, -spread, -drop-shadow) against independent references
under Python 3 (Pillow, OpenCV, SciPy, NumPy formulas of the kernels the help documents), on a
real photograph and on small fixtures, each tolerance stated where it is checked; inside a
selection; their refusals of bad arguments before any pixel changes. Under Python 2.7 the
refusals and the seeds' determinism run; the comparisons skip."""
from __future__ import division

import math
import random
import unittest

import hostsim
import morv
from hostcase import HostTestCase
from hostcodes import CHANNEL_OP_REPLACE, GRAY, GRAYA_IMAGE, INDEXED, INDEXED_IMAGE, RGB, RGB_IMAGE, RGBA_IMAGE
from imagefiles import PILImage, photo

try:
    import numpy
    import cv2
    import scipy.ndimage as ndimage
    from PIL import ImageFilter
except ImportError:  # Python 2.7
    numpy = cv2 = ndimage = ImageFilter = None

needs_references = unittest.skipIf(cv2 is None or PILImage is None,
                                   'needs NumPy, SciPy, OpenCV and Pillow (Python 3)')

BPP = {RGB_IMAGE: 3, RGBA_IMAGE: 4, GRAYA_IMAGE: 2}


def noise_bytes(count, seed):
    generator = random.Random(seed)
    return bytes(bytearray(generator.randrange(256) for _ in range(count)))


def layer_of(values, kind=RGB_IMAGE, width=None, height=None):
    """A layer of an image of its size holding `values` (an array or bytes)."""
    if numpy is not None and isinstance(values, numpy.ndarray):
        height, width = values.shape[:2]
        values = numpy.ascontiguousarray(values).tobytes()
    image = morv.Image(width, height, GRAY if kind == GRAYA_IMAGE else RGB)
    layer = morv.Layer(image, 'layer', width, height, kind, 100.0, 0)
    image.add_layer(layer, 0)
    layer.get_pixel_rgn(0, 0, width, height, True, False)[:, :] = values
    return image, layer


def bytes_of(layer):
    return layer.get_pixel_rgn(0, 0, layer.width, layer.height, False, False)[:, :]


def array_of(layer):
    return numpy.frombuffer(bytes_of(layer), dtype=numpy.uint8).reshape(
        layer.height, layer.width, layer.bpp).copy()


def run(name, image, layer, *args):
    morv.pdb[name](image, layer, *args)
    return array_of(layer)


def photograph(test_case, name='chelsea.png'):
    return numpy.asarray(PILImage.open(photo(test_case, name)).convert('RGB'))


def rgba_fixture(width=70, height=45, seed=4):
    """Noise with alpha: every alpha value, some fully clear pixels."""
    values = numpy.frombuffer(noise_bytes(width * height * 4, seed), dtype=numpy.uint8).reshape(
        height, width, 4).copy()
    values[::5, ::3, 3] = 0
    return values


def worst(ours, theirs):
    return numpy.abs(ours.astype(numpy.float64) - theirs).max()


# Bad arguments: (procedure, arguments after run-mode, image and drawable, message after the
# procedure's name).
BAD_ARGUMENTS = [
    ('plug-in-unsharp-mask', (-1.0, 0.5, 0), 'radius must be from 0 to 500, not -1'),
    ('plug-in-unsharp-mask', (2.0, 11.0, 0), 'amount must be from 0 to 10, not 11'),
    ('plug-in-unsharp-mask', (2.0, 0.5, 256), 'threshold must be from 0 to 255, not 256'),
    ('plug-in-sharpen', (101,), 'percent must be from 0 to 100, not 101'),
    ('plug-in-pixelize', (0, 4), 'cell-width must be from 1 to 262144, not 0'),
    ('plug-in-pixelize', (4, -2), 'cell-height must be from 1 to 262144, not -2'),
    ('plug-in-median', (-1,), 'radius must be from 0 to 100, not -1'),
    ('plug-in-despeckle', (0, 0, 0, 255), 'radius must be from 1 to 30, not 0'),
    ('plug-in-despeckle', (2, 2, 0, 255), 'adaptive must be 0 or 1, not 2'),
    ('plug-in-despeckle', (2, 0, 300, 255), 'black-level must be from 0 to 255, not 300'),
    ('plug-in-despeckle', (2, 0, 100, 50), 'white-level must be from 100 to 255, not 50'),
    ('plug-in-sobel', (0, 0, 0), 'horizontal or vertical must be 1'),
    ('plug-in-sobel', (1, 1, 1), 'keep-sign needs one direction, not both'),
    ('plug-in-sobel', (3, 1, 0), 'horizontal must be 0 or 1, not 3'),
    ('plug-in-emboss', (400.0, 45.0, 20), 'azimuth must be from 0 to 360, not 400'),
    ('plug-in-emboss', (30.0, -1.0, 20), 'elevation must be from 0 to 90, not -1'),
    ('plug-in-emboss', (30.0, 45.0, 0), 'depth must be from 1 to 100, not 0'),
    ('plug-in-motion-blur', (-3, 0.0), 'length must be from 0 to 256, not -3'),
    ('plug-in-motion-blur', (5, 720.0), 'angle must be from -360 to 360, not 720'),
    ('plug-in-rgb-noise', (1, 0.2, 1.5, 0.2, 0.0, 1), 'green must be from 0 to 1, not 1.5'),
    ('plug-in-rgb-noise', (5, 0.2, 0.2, 0.2, 0.0, 1), 'independent must be 0 or 1, not 5'),
    ('plug-in-spread', (-1, 3, 1), 'amount-x must be from 0 to 1024, not -1'),
    ('plug-in-spread', (3, 2000, 1), 'amount-y must be from 0 to 1024, not 2000'),
    ('plug-in-drop-shadow', (5000, 0, 3.0, (0, 0, 0), 50.0),
     'offset-x must be from -4096 to 4096, not 5000'),
    ('plug-in-drop-shadow', (5, 5, -3.0, (0, 0, 0), 50.0),
     'blur-radius must be from 0 to 1000, not -3'),
    ('plug-in-drop-shadow', (5, 5, 3.0, (0, 0, 0), 150.0),
     'opacity must be from 0 to 100, not 150'),
]

# Good arguments of every effect, for the runs that only need one.
GOOD_ARGUMENTS = [
    ('plug-in-unsharp-mask', (3.0, 1.0, 0)),
    ('plug-in-sharpen', (60,)),
    ('plug-in-pixelize', (6, 5)),
    ('plug-in-median', (2,)),
    ('plug-in-despeckle', (2, 0, 20, 235)),
    ('plug-in-despeckle', (3, 1, 0, 255)),
    ('plug-in-sobel', (1, 1, 0)),
    ('plug-in-emboss', (135.0, 40.0, 10)),
    ('plug-in-motion-blur', (9, 30.0)),
    ('plug-in-rgb-noise', (1, 0.3, 0.2, 0.1, 0.1, 7)),
    ('plug-in-spread', (4, 3, 7)),
]


class Refusals(HostTestCase):

    def test_bad_arguments_are_refused_before_any_pixel_changes(self):
        for name, args, message in BAD_ARGUMENTS:
            hostsim.reset()
            image, layer = layer_of(noise_bytes(20 * 10 * 4, 1), RGBA_IMAGE, 20, 10)
            self.assertRaisesMessage(RuntimeError, '%s: %s' % (name, message), morv.pdb[name],
                                     image, layer, *args)
            self.assertEqual(bytes_of(layer), noise_bytes(20 * 10 * 4, 1), name)
            self.assertEqual(len(image.layers), 1, name)

    def test_a_seed_of_the_wrong_type_is_refused(self):
        image, layer = layer_of(noise_bytes(8 * 4 * 3, 1), RGB_IMAGE, 8, 4)
        for name, args in (('plug-in-rgb-noise', (1, 0.2, 0.2, 0.2, 0.0, 'seed')),
                           ('plug-in-spread', (2, 2, 'seed'))):
            self.assertRaises(TypeError, morv.pdb[name], image, layer, *args)
            self.assertEqual(bytes_of(layer), noise_bytes(8 * 4 * 3, 1), name)

    def test_indexed_drawables_are_refused(self):
        image = morv.Image(6, 4, INDEXED)
        layer = morv.Layer(image, 'indexed', 6, 4, INDEXED_IMAGE, 100.0, 0)
        image.add_layer(layer, 0)
        for name, args in GOOD_ARGUMENTS:
            self.assertRaisesMessage(
                RuntimeError, '%s: drawable (ID %d) is indexed; only RGB and gray drawables can '
                'be filtered' % (name, layer.ID), morv.pdb[name], image, layer, *args)
        self.assertRaisesMessage(
            RuntimeError, 'plug-in-drop-shadow: layer (ID %d) is indexed; only RGB and gray layers '
            'can cast a shadow' % layer.ID, morv.pdb.plug_in_drop_shadow, image, layer, 2, 2,
            1.0, (0, 0, 0), 50.0)

    def test_runs_are_logged_faults_fail_them_and_their_parameters_are_documented(self):
        for name, args in GOOD_ARGUMENTS + [('plug-in-drop-shadow', (2, 2, 1.0, (0, 0, 0), 50.0))]:
            hostsim.reset()
            image, layer = layer_of(noise_bytes(9 * 7 * 4, 1), RGBA_IMAGE, 9, 7)
            hostsim.fail(name, 1)
            self.assertRaises(RuntimeError, morv.pdb[name], image, layer, *args)
            self.assertEqual(bytes_of(layer), noise_bytes(9 * 7 * 4, 1), name)
            self.assertEqual(len(image.layers), 1, name)
            hostsim.clear_calls()
            morv.pdb[name](image, layer, *args)
            runs = hostsim.calls_named('morv_run_procedure2')
            self.assertEqual([run[0].replace('_', '-') for run in runs], [name])
            self.assertEqual(runs[0][1], 3 + len(args), name)
            self.assertEqual(runs[0][2][1:3], ((13, image.ID), (16, layer.ID)), name)
            procedure = morv.pdb[name]
            self.assertTrue(procedure.proc_blurb and procedure.proc_help, name)
            self.assertEqual(len(procedure.params), 3 + len(args), name)
            for kind, parameter, description in procedure.params:
                self.assertGreater(len(description or ''), 10, (name, parameter))

    def test_seeds_give_the_same_pixels_and_other_seeds_others(self):
        for name, args in (('plug-in-rgb-noise', (1, 0.3, 0.2, 0.1, 0.1)),
                           ('plug-in-spread', (4, 3))):
            results = {}
            for seed in (7, 7, 8, -2147483648):
                hostsim.reset()
                image, layer = layer_of(noise_bytes(70 * 65 * 4, 2), RGBA_IMAGE, 70, 65)
                morv.pdb[name](image, layer, *(args + (seed,)))
                results.setdefault(seed, []).append(bytes_of(layer))
            self.assertEqual(results[7][0], results[7][1], name)
            self.assertNotEqual(results[7][0], results[8][0], name)
            self.assertNotEqual(results[8][0], results[-2147483648][0], name)
            self.assertNotEqual(results[7][0], noise_bytes(70 * 65 * 4, 2), name)


@needs_references
class References(HostTestCase):

    def test_unsharp_mask_against_pillow(self):
        # Pillow's UnsharpMask(radius, percent, threshold) is ours with radius the same (both the
        # gaussian's standard deviation), percent = 100 * amount, threshold the same. Pillow
        # blurs by three box blurs into bytes, which lie up to about half a level from the
        # gaussian, times the amount: without a threshold, 99.9% of the values within
        # 1 + 2 * amount, all within 3 + 6 * amount, the mean difference under 0.6; with one, the
        # values whose difference is near it go one way or the other (by the threshold times the
        # amount), and the mean difference stays under 0.3.
        picture = photograph(self)
        for radius, amount, threshold in ((2.0, 0.5, 0), (5.0, 1.5, 0), (3.0, 1.0, 8)):
            hostsim.reset()
            image, layer = layer_of(picture)
            ours = run('plug-in-unsharp-mask', image, layer, radius, amount, threshold)
            theirs = numpy.asarray(PILImage.fromarray(picture).filter(
                ImageFilter.UnsharpMask(radius, int(amount * 100), threshold)))
            label = 'radius %g amount %g threshold %d' % (radius, amount, threshold)
            difference = numpy.abs(ours.astype(int) - theirs)
            if threshold == 0:
                self.assertLessEqual(numpy.percentile(difference, 99.9), 1 + 2 * amount, label)
                self.assertLessEqual(difference.max(), 3 + 6 * amount, label)
                self.assertLess(difference.mean(), 0.6, label)
            else:
                self.assertLess(difference.mean(), 0.3, label)

    def test_unsharp_mask_against_its_formula(self):
        # v + amount (v - b) against b from SciPy's exact gaussian (the edges repeated): within
        # 1 + 0.2 amount (the host's gaussian is within 0.2 of the exact one). And against b
        # from the host's own plug-in-gauss (rounded to bytes) of the same deviation: within
        # 1 + 0.7 amount. Deviations to 7.5 take the direct kernel, larger ones the recursive one.
        picture = photograph(self)
        fixture = rgba_fixture()
        for values, kind in ((picture, RGB_IMAGE), (fixture, RGBA_IMAGE)):
            for radius, amount in ((1.5, 0.8), (4.0, 2.0), (7.5, 1.0), (10.0, 1.0)):
                hostsim.reset()
                image, layer = layer_of(values, kind)
                ours = run('plug-in-unsharp-mask', image, layer, radius, amount, 0)
                colors = values[..., :3].astype(numpy.float64)
                exact = ndimage.gaussian_filter(colors, (radius, radius, 0), mode='nearest',
                                                truncate=8.0)
                sharpened = numpy.clip(colors + amount * (colors - exact), 0, 255)
                label = 'type %d radius %g amount %g' % (kind, radius, amount)
                self.assertLessEqual(worst(ours[..., :3], sharpened), 1 + 0.2 * amount, label)
                if kind == RGBA_IMAGE:
                    self.assertTrue((ours[..., 3] == values[..., 3]).all(), label)
                    continue
                hostsim.reset()
                image, layer = layer_of(values, kind)
                gauss_radius = radius * math.sqrt(2 * math.log(255.0)) - 1
                blurred = run('plug-in-gauss', image, layer, gauss_radius, gauss_radius, 0)
                host = numpy.clip(colors + amount * (colors - blurred), 0, 255)
                self.assertLessEqual(worst(ours, host), 1 + 0.7 * amount, label)

    def test_median_against_opencv_and_scipy(self):
        # The window is the square of side 2 radius + 1, the edges repeated: exactly OpenCV's
        # medianBlur (BORDER_REPLICATE) and SciPy's median_filter (mode 'nearest').
        picture = photograph(self, 'coffee.png')[:200, :300]
        for values, kind in ((picture, RGB_IMAGE), (rgba_fixture(), RGBA_IMAGE)):
            for radius in (1, 2, 3, 5):
                hostsim.reset()
                image, layer = layer_of(values, kind)
                ours = run('plug-in-median', image, layer, radius)
                label = 'type %d radius %d' % (kind, radius)
                opencv = cv2.medianBlur(numpy.ascontiguousarray(values), 2 * radius + 1)
                self.assertTrue((ours == opencv).all(), label)
                scipy = ndimage.median_filter(values, size=(2 * radius + 1, 2 * radius + 1, 1),
                                              mode='nearest')
                self.assertTrue((ours == scipy).all(), label)

    def despeckled(self, values, radius, adaptive, low, high):
        """Despeckle by its help, pixel by pixel in NumPy."""
        height, width = values.shape[:2]
        padded = numpy.pad(values, ((30, 30), (30, 30), (0, 0)), mode='edge')
        result = values.copy()
        for y in range(height):
            for x in range(width):
                for c in range(3):
                    value = int(values[y, x, c])
                    if not low <= value <= high:
                        continue
                    for size in (range(1, radius + 1) if adaptive else [radius]):
                        window = padded[30 + y - size:31 + y + size, 30 + x - size:31 + x + size,
                                        c].ravel()
                        counted = numpy.sort(window[(window >= low) & (window <= high)])
                        median = int(counted[(len(counted) - 1) // 2])
                        least, greatest = int(counted[0]), int(counted[-1])
                        if not adaptive:
                            result[y, x, c] = median
                        elif least < median < greatest or size == radius:
                            if not least < value < greatest or size == radius:
                                result[y, x, c] = median
                            break
        return result

    def test_despeckle_against_numpy(self):
        # Exact: the same medians of the same counted values.
        values = numpy.full((24, 31, 3), 120, dtype=numpy.uint8)
        values += numpy.frombuffer(noise_bytes(24 * 31 * 3, 5), dtype=numpy.uint8).reshape(
            24, 31, 3) // 8
        speckles = random.Random(3)
        for _ in range(60):
            values[speckles.randrange(24), speckles.randrange(31)] = speckles.choice((0, 255))
        for radius, adaptive, low, high in ((1, 0, 0, 255), (2, 0, 10, 250), (3, 1, 0, 255),
                                            (2, 1, 5, 240)):
            hostsim.reset()
            image, layer = layer_of(values)
            ours = run('plug-in-despeckle', image, layer, radius, adaptive, low, high)
            theirs = self.despeckled(values, radius, adaptive, low, high)
            self.assertTrue((ours == theirs).all(), (radius, adaptive, low, high))

    def test_sobel_against_opencv(self):
        # gx, gy: cv2.Sobel of order 1 and kernel 3 (BORDER_REPLICATE) in floats; the value is
        # sqrt(gx^2 + gy^2) / 4 of the chosen ones, or 128 + g / 8 keeping the sign: within 1.
        picture = photograph(self, 'astronaut.png')[::2, ::2]
        fixture = rgba_fixture()
        for values, kind in ((picture, RGB_IMAGE), (fixture, RGBA_IMAGE)):
            colors = numpy.ascontiguousarray(values[..., :3]).astype(numpy.float32)
            gx = cv2.Sobel(colors, cv2.CV_32F, 1, 0, ksize=3, borderType=cv2.BORDER_REPLICATE)
            gy = cv2.Sobel(colors, cv2.CV_32F, 0, 1, ksize=3, borderType=cv2.BORDER_REPLICATE)
            for flags, expected in (((1, 1, 0), numpy.sqrt(gx * gx + gy * gy) / 4),
                                    ((1, 0, 0), numpy.abs(gx) / 4), ((0, 1, 0), numpy.abs(gy) / 4),
                                    ((1, 0, 1), 128 + gx / 8), ((0, 1, 1), 128 + gy / 8)):
                hostsim.reset()
                image, layer = layer_of(values, kind)
                ours = run('plug-in-sobel', image, layer, *flags)
                label = 'type %d %r' % (kind, flags)
                self.assertLessEqual(worst(ours[..., :3], numpy.clip(expected, 0, 255)), 1, label)
                if kind == RGBA_IMAGE:
                    self.assertTrue((ours[..., 3] == values[..., 3]).all(), label)

    def test_sharpen_against_scipy(self):
        # The kernel of the help by SciPy's convolve (mode 'nearest'): within 0.5 + rounding.
        picture = photograph(self)[:150, :220]
        for percent in (0, 25, 100):
            hostsim.reset()
            image, layer = layer_of(picture)
            ours = run('plug-in-sharpen', image, layer, percent)
            k = percent / 100
            kernel = numpy.full((3, 3, 1), -k)
            kernel[1, 1, 0] = 1 + 8 * k
            theirs = ndimage.convolve(picture.astype(numpy.float64), kernel, mode='nearest')
            self.assertLessEqual(worst(ours, numpy.clip(theirs, 0, 255)), 0.5 + 1e-3, percent)

    def test_pixelize_against_block_means(self):
        # Exact: every cell the mean of its pixels, colours weighted by alpha, rounded half up.
        picture = photograph(self)
        fixture = rgba_fixture(73, 46)
        for values, kind, cell in ((picture, RGB_IMAGE, (7, 5)), (picture, RGB_IMAGE, (64, 300)),
                                   (fixture, RGBA_IMAGE, (6, 4)), (fixture, RGBA_IMAGE, (1, 1))):
            hostsim.reset()
            image, layer = layer_of(values, kind)
            ours = run('plug-in-pixelize', image, layer, *cell)
            theirs = values.copy()
            width, height = cell
            for y in range(0, values.shape[0], height):
                for x in range(0, values.shape[1], width):
                    block = values[y:y + height, x:x + width].astype(numpy.int64).reshape(
                        -1, values.shape[2])
                    count = len(block)
                    mean = (2 * block.sum(axis=0) + count) // (2 * count)
                    if kind == RGBA_IMAGE and block[:, 3].sum() > 0:
                        alphas = block[:, 3].sum()
                        weighted = (block[:, :3] * block[:, 3:]).sum(axis=0)
                        mean[:3] = (2 * weighted + alphas) // (2 * alphas)
                    theirs[y:y + height, x:x + width] = mean
            self.assertTrue((ours == theirs).all(), '%d %r' % (kind, cell))

    def test_emboss_against_numpy(self):
        # The help's formula in NumPy (the gray the mean of the colours, SciPy's Sobel kernels
        # with the edges repeated): within 1.
        picture = photograph(self, 'coffee.png')[::2, ::2]
        for azimuth, elevation, depth in ((30.0, 45.0, 20), (200.0, 10.0, 3), (90.0, 90.0, 100)):
            hostsim.reset()
            image, layer = layer_of(picture)
            ours = run('plug-in-emboss', image, layer, azimuth, elevation, depth)
            gray = picture.astype(numpy.float64).mean(axis=2)
            across = ndimage.sobel(gray, axis=1, mode='nearest')
            down = ndimage.sobel(gray, axis=0, mode='nearest')
            nx, ny = -across * depth / (255 * 8), -down * depth / (255 * 8)
            a, e = math.radians(azimuth), math.radians(elevation)
            lit = nx * math.cos(a) * math.cos(e) - ny * math.sin(a) * math.cos(e) + math.sin(e)
            shade = 255 * numpy.maximum(lit, 0) / numpy.sqrt(nx * nx + ny * ny + 1)
            label = '%g %g %d' % (azimuth, elevation, depth)
            for c in range(3):
                self.assertLessEqual(worst(ours[..., c], shade), 1, label)

    def test_motion_blur_against_scipy(self):
        # The mean of the help's samples, each read by SciPy's map_coordinates (order 1, mode
        # 'nearest'), colours weighted by alpha: within 1.
        picture = photograph(self, 'rocket.jpg')[::4, ::4][:120, :160]
        fixture = rgba_fixture(60, 40)
        for values, kind, length, angle in ((picture, RGB_IMAGE, 9, 0.0),
                                            (picture, RGB_IMAGE, 15, 30.0),
                                            (picture, RGB_IMAGE, 8, 90.0),
                                            (fixture, RGBA_IMAGE, 12, 135.0),
                                            (fixture, RGBA_IMAGE, 1, 10.0)):
            hostsim.reset()
            image, layer = layer_of(values, kind)
            ours = run('plug-in-motion-blur', image, layer, length, angle)
            height, width, bpp = values.shape
            weighed = values.astype(numpy.float64)
            if kind == RGBA_IMAGE:
                weighed[..., :3] *= weighed[..., 3:] / 255
            total = numpy.zeros_like(weighed)
            ys, xs = numpy.mgrid[0:height, 0:width].astype(numpy.float64)
            a = math.radians(angle)
            for k in range(length):
                t = k - (length - 1) / 2
                for c in range(bpp):
                    total[..., c] += ndimage.map_coordinates(
                        weighed[..., c], [ys - t * math.sin(a), xs + t * math.cos(a)], order=1,
                        mode='nearest')
            total /= length
            if kind == RGBA_IMAGE:
                alpha = total[..., 3:]
                total[..., :3] = numpy.where(alpha > 0, total[..., :3] * 255 / numpy.where(
                    alpha > 0, alpha, 1), 0)
            self.assertLessEqual(worst(ours, total), 1, '%d %d %g' % (kind, length, angle))

    def test_noise_statistics(self):
        # On mid gray (no value clamped): the added noise has mean 0 (within 0.5) and standard
        # deviation 128 * amount (within 3%); independent channels are uncorrelated (|r| under
        # 0.03), one number a pixel gives the same noise in every colour of the same amount.
        width, height = 400, 300
        gray = numpy.full((height, width, 4), 128, dtype=numpy.uint8)
        for independent in (1, 0):
            hostsim.reset()
            image, layer = layer_of(gray, RGBA_IMAGE)
            ours = run('plug-in-rgb-noise', image, layer, independent, 0.2, 0.2, 0.1, 0.0, 11)
            added = ours.astype(numpy.float64) - 128
            for c, amount in ((0, 0.2), (1, 0.2), (2, 0.1)):
                self.assertLess(abs(added[..., c].mean()), 0.5, (independent, c))
                self.assertLess(abs(added[..., c].std() / (128 * amount) - 1), 0.03,
                                (independent, c))
            self.assertTrue((ours[..., 3] == 128).all())
            correlation = numpy.corrcoef(added[..., 0].ravel(), added[..., 1].ravel())[0, 1]
            if independent:
                self.assertLess(abs(correlation), 0.03)
            else:
                self.assertTrue((ours[..., 0] == ours[..., 1]).all())

    def test_spread_takes_every_pixel_from_its_window(self):
        # Each pixel's colour names where it came from (red its column, green its row): every
        # one lies within the amounts (clamped to the drawable), the moves span them evenly.
        width, height, across, down = 200, 150, 5, 2
        ys, xs = numpy.mgrid[0:height, 0:width]
        values = numpy.dstack([xs, ys, numpy.zeros_like(xs)]).astype(numpy.uint8)
        image, layer = layer_of(values)
        ours = run('plug-in-spread', image, layer, across, down, 3)
        dx, dy = ours[..., 0].astype(int) - xs, ours[..., 1].astype(int) - ys
        self.assertLessEqual(numpy.abs(dx).max(), across)
        self.assertLessEqual(numpy.abs(dy).max(), down)
        inside = dx[10:-10, 10:-10].ravel() + across
        counts = numpy.bincount(inside, minlength=2 * across + 1)
        self.assertEqual(len(counts), 2 * across + 1)
        self.assertLess(abs(counts.max() / counts.mean() - 1), 0.1)

    def test_drop_shadow_layer_and_pixels(self):
        # A layer below the one that casts it, over both, its alpha the layer's alpha moved and
        # blurred: SciPy's gaussian of the deviation plug-in-gauss gives the radius (nothing
        # beyond the new layer), times the opacity: within 1.
        for base_kind, offset, radius, opacity in ((RGBA_IMAGE, (6, -4), 4.0, 70.0),
                                                   (GRAYA_IMAGE, (-3, 9), 0.0, 100.0),
                                                   (RGB_IMAGE, (2, 2), 10.0, 50.0)):
            hostsim.reset()
            height, width = 30, 40
            values = numpy.zeros((height, width, BPP[base_kind]), dtype=numpy.uint8)
            values[..., :] = 200
            if BPP[base_kind] in (2, 4):
                values[..., -1] = 0
                values[5:20, 8:30, -1] = 255
                values[22:27, 3:9, -1] = 90
            image, layer = layer_of(values, base_kind)
            above = morv.Layer(image, 'above', 5, 5, base_kind, 100.0, 0)
            image.add_layer(above, 0)
            layer.set_offsets(11, 7)
            shadow = morv.pdb.plug_in_drop_shadow(image, layer, offset[0], offset[1], radius,
                                                  (1.0, 0.5, 0.0), opacity)
            label = '%d %r %g' % (base_kind, offset, radius)
            self.assertEqual([l.name for l in image.layers], ['above', 'layer', 'Drop Shadow'])
            self.assertEqual(image.active_layer, layer)
            sigma = (radius + 1) / math.sqrt(2 * math.log(255)) if radius > 0 else 0
            margin = int(math.ceil(4 * sigma))
            left = min(11, 11 + offset[0] - margin)
            top = min(7, 7 + offset[1] - margin)
            right = max(11 + width, 11 + offset[0] + width + margin)
            bottom = max(7 + height, 7 + offset[1] + height + margin)
            self.assertEqual(shadow.offsets, (left, top), label)
            self.assertEqual((shadow.width, shadow.height), (right - left, bottom - top), label)
            gray = base_kind == GRAYA_IMAGE
            self.assertEqual(shadow.bpp, 2 if gray else 4, label)
            alpha = numpy.zeros((bottom - top, right - left))
            x, y = 11 + offset[0] - left, 7 + offset[1] - top
            alpha[y:y + height, x:x + width] = values[..., -1] if BPP[base_kind] in (2, 4) else 255
            if sigma:
                alpha = ndimage.gaussian_filter(alpha, sigma, mode='constant', truncate=8.0)
            ours = array_of(shadow)
            self.assertLessEqual(worst(ours[..., -1], alpha * opacity / 100), 1, label)
            colour = [round(255 * (0.2126 + 0.7152 * 0.5))] if gray else [255, 128, 0]
            self.assertTrue((ours[..., :-1] == colour).all(), label)

    def test_inside_a_selection(self):
        # Unselected pixels stay; selected ones are those of the run on the whole drawable (a
        # neighbourhood reads the unselected pixels around it as they are). The selection is a
        # rectangle written into the selection channel, and an ellipse from vectors.
        values = rgba_fixture(90, 70, 8)
        for name, args in GOOD_ARGUMENTS:
            hostsim.reset()
            image, layer = layer_of(values, RGBA_IMAGE)
            whole = run(name, image, layer, *args)
            for shape in ('rectangle', 'vectors'):
                hostsim.reset()
                image, layer = layer_of(values, RGBA_IMAGE)
                mask = numpy.zeros((70, 90), dtype=numpy.uint8)
                if shape == 'rectangle':
                    mask[12:50, 20:61] = 255
                    image.selection.get_pixel_rgn(0, 0, 90, 70, True, False)[:, :] = \
                        mask.tobytes()
                else:
                    vectors = morv.Vectors(image, 'ring')
                    morv.pdb.morv_image_add_vectors(image, vectors, 0)
                    k = 0.5523
                    cx, cy, rx, ry = 45.0, 35.0, 30.0, 20.0
                    points = []
                    for px, py, hx, hy in ((cx + rx, cy, 0, ry * k), (cx, cy + ry, -rx * k, 0),
                                           (cx - rx, cy, 0, -ry * k), (cx, cy - ry, rx * k, 0)):
                        points += [px - hx, py - hy, px, py, px + hx, py + hy]
                    morv.VectorsBezierStroke(vectors, points, closed=True)
                    vectors.to_selection(CHANNEL_OP_REPLACE)
                    mask = numpy.frombuffer(image.selection.get_pixel_rgn(
                        0, 0, 90, 70, False, False)[:, :], dtype=numpy.uint8).reshape(70, 90)
                    self.assertTrue((mask == 0).any() and (mask == 255).any())
                ours = run(name, image, layer, *args)
                label = '%s %s' % (name, shape)
                self.assertTrue((ours[mask == 0] == values[mask == 0]).all(), label)
                self.assertTrue((ours[mask == 255] == whole[mask == 255]).all(), label)


if __name__ == '__main__':
    unittest.main()
