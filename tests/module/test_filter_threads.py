"""The host's filters run over its threads (the setting "threads"): invert, desaturate,
plug-in-gauss and the effect filters (test_effects.py) through morv.pdb give the same bytes at 1 thread as at 2, 3 and many, on layers
that cross tile and band edges, with and without a selection (partly selected pixels too),
alpha-locked, gray and RGB, with and without alpha. Under Python 3 with NumPy and OpenCV, the
blur is set against an independent one: OpenCV's GaussianBlur in floats with a kernel out to
six deviations, the edges repeated (the help's 0.2 of 255 before rounding: within 0.7 after),
and OpenCV's own 8-bit blur (within 2)."""
from __future__ import division

import math
import random
import unittest

import hostsim
import morv
import imagefiles
from hostcase import HostTestCase
from hostcodes import GRAY, GRAY_IMAGE, GRAYA_IMAGE, RGB, RGB_IMAGE, RGBA_IMAGE

try:
    import numpy
    import cv2
except ImportError:  # Python 2.7, or no python3-opencv
    numpy = cv2 = None

BPP = {RGB_IMAGE: 3, RGBA_IMAGE: 4, GRAY_IMAGE: 1, GRAYA_IMAGE: 2}

CALLS = [
    ('invert', lambda image, layer: morv.pdb.morv_invert(layer)),
    ('desaturate', lambda image, layer: morv.pdb.morv_desaturate(layer)),
    ('desaturate luminosity', lambda image, layer: morv.pdb.morv_desaturate_full(layer, 1)),
    ('gauss 2', lambda image, layer: morv.pdb.plug_in_gauss(image, layer, 2.0, 2.0, 0)),
    ('gauss 9 across, 30 down',
     lambda image, layer: morv.pdb.plug_in_gauss(image, layer, 9.0, 30.0, 1)),
    ('gauss 80 (past a band)', lambda image, layer: morv.pdb.plug_in_gauss(image, layer, 80.0,
                                                                            80.0, 0)),
    ('unsharp mask', lambda image, layer: morv.pdb.plug_in_unsharp_mask(image, layer, 3.0, 1.0,
                                                                        2)),
    ('unsharp mask 12 (recursive)',
     lambda image, layer: morv.pdb.plug_in_unsharp_mask(image, layer, 12.0, 1.0, 2)),
    ('sharpen', lambda image, layer: morv.pdb.plug_in_sharpen(image, layer, 40)),
    ('pixelize', lambda image, layer: morv.pdb.plug_in_pixelize(image, layer, 9, 70)),
    ('median', lambda image, layer: morv.pdb.plug_in_median(image, layer, 3)),
    ('despeckle', lambda image, layer: morv.pdb.plug_in_despeckle(image, layer, 2, 0, 9, 240)),
    ('despeckle adaptive',
     lambda image, layer: morv.pdb.plug_in_despeckle(image, layer, 3, 1, 0, 255)),
    ('sobel', lambda image, layer: morv.pdb.plug_in_sobel(image, layer, 1, 1, 0)),
    ('emboss', lambda image, layer: morv.pdb.plug_in_emboss(image, layer, 30.0, 45.0, 20)),
    ('motion blur', lambda image, layer: morv.pdb.plug_in_motion_blur(image, layer, 21, 60.0)),
    ('rgb noise', lambda image, layer: morv.pdb.plug_in_rgb_noise(image, layer, 1, 0.3, 0.2, 0.1,
                                                                  0.2, 99)),
    ('spread', lambda image, layer: morv.pdb.plug_in_spread(image, layer, 5, 70, 99)),
]


def noise(count, seed):
    generator = random.Random(seed)
    return bytes(bytearray(generator.randrange(256) for _ in range(count)))


def read_all(drawable):
    return drawable.get_pixel_rgn(0, 0, drawable.width, drawable.height, False, False)[:, :]


class Threads(HostTestCase):

    def scene(self, width, height, kind, selection, locked):
        base = RGB if BPP[kind] >= 3 else GRAY
        image = morv.Image(width + 9, height + 5, base)
        layer = morv.Layer(image, 'layer', width, height, kind, 100.0, 0)
        image.add_layer(layer, 0)
        layer.set_offsets(5, 3)
        region = layer.get_pixel_rgn(0, 0, width, height, True, False)
        region[:, :] = noise(width * height * BPP[kind], width + kind)
        layer.lock_alpha = locked
        if selection == 'partial':  # every value, none on the left
            mask = image.selection
            values = bytearray(noise(image.width * image.height, 3))
            for y in range(image.height):
                for x in range(image.width // 3 + 6):
                    values[y * image.width + x] = 0
            mask.get_pixel_rgn(0, 0, image.width, image.height, True, False)[:, :] = bytes(values)
        elif selection == 'rectangle':
            part = (7, image.height // 3, image.width // 2, image.height // 2)
            image.selection.get_pixel_rgn(part[0], part[1], part[2], part[3], True,
                                          False)[:, :] = b'\xff' * (part[2] * part[3])
        return image, layer

    def test_every_thread_count_gives_the_same_bytes(self):
        sizes = [(65, 63), (97, 200), (150, 70)]
        for name, call in CALLS:
            for width, height in sizes:
                for kind in (RGB_IMAGE, RGBA_IMAGE, GRAY_IMAGE, GRAYA_IMAGE):
                    for selection in (None, 'partial', 'rectangle'):
                        for locked in ((False, True) if kind in (RGBA_IMAGE, GRAYA_IMAGE)
                                       else (False,)):
                            label = '%s %dx%d type %d %s%s' % (
                                name, width, height, kind, selection, ' locked' if locked else '')
                            results = []
                            for threads in (1, 2, 3, 16):
                                hostsim.reset()
                                hostsim.set_setting('threads', threads)
                                image, layer = self.scene(width, height, kind, selection, locked)
                                before = read_all(layer)
                                call(image, layer)
                                after = read_all(layer)
                                results.append(after)
                                if locked:
                                    bpp = BPP[kind]
                                    self.assertEqual(bytearray(after)[bpp - 1::bpp],
                                                     bytearray(before)[bpp - 1::bpp], label)
                            for threads, result in zip((2, 3, 16), results[1:]):
                                self.assertTrue(result == results[0],
                                                '%s: %d threads differ from 1' % (label, threads))

    @unittest.skipIf(cv2 is None, 'needs NumPy and OpenCV (Python 3)')
    def test_the_blur_is_within_its_contract_of_opencvs(self):
        """Radii of both methods (the direct kernel to 24, the recursive filter past it) on RGB
        and gray (the direct kernel in fixed point) and opaque RGBA (in floats, by alpha), on
        noise and on a real photograph. Against OpenCV's GaussianBlur in floats with a kernel
        out to six deviations: at most 0.7 (the help's 0.2 before rounding), 0.3 on average
        (the rounding's 0.25). Against its own 8-bit blur, which rounds its weights to 1/256:
        at most 2, 0.4 on average."""
        from PIL import Image as PILImage
        photo = numpy.asarray(PILImage.open(imagefiles.photo(self, 'astronaut.png'))
                              .convert('RGB'))[100:300, 150:400]
        noisy = numpy.frombuffer(noise(200 * 150 * 3, 9), dtype=numpy.uint8).reshape(150, 200, 3)
        layouts = [('RGB', RGB, RGB_IMAGE, lambda rgb: rgb),
                   ('gray', GRAY, GRAY_IMAGE, lambda rgb: rgb[:, :, 1:2]),
                   ('RGBA', RGB, RGBA_IMAGE,
                    lambda rgb: numpy.dstack([rgb, numpy.full(rgb.shape[:2], 255, numpy.uint8)]))]
        for name, picture in (('noise', noisy), ('photograph', photo)):
            for layout, base, kind, pixels_of in layouts:
                pixels = numpy.ascontiguousarray(pixels_of(picture))
                height, width, bpp = pixels.shape
                for radius in (0.5, 2.0, 5.0, 10.0, 20.0, 24.0, 30.0, 50.0):
                    label = '%s %s radius %g' % (name, layout, radius)
                    hostsim.reset()
                    image = morv.Image(width, height, base)
                    layer = morv.Layer(image, 'layer', width, height, kind, 100.0, 0)
                    image.add_layer(layer, 0)
                    layer.get_pixel_rgn(0, 0, width, height, True, False)[:, :] = pixels.tobytes()
                    morv.pdb.plug_in_gauss(image, layer, radius, radius, 0)
                    ours = numpy.frombuffer(read_all(layer), dtype=numpy.uint8).reshape(
                        height, width, bpp).astype(numpy.float64)
                    sigma = (radius + 1.0) / math.sqrt(2.0 * math.log(255.0))
                    size = 2 * int(math.ceil(6 * sigma)) + 1
                    exact = cv2.GaussianBlur(pixels.astype(numpy.float32), (size, size), sigma,
                                             borderType=cv2.BORDER_REPLICATE).reshape(ours.shape)
                    bytes_ = cv2.GaussianBlur(pixels, (0, 0), sigma,
                                              borderType=cv2.BORDER_REPLICATE).reshape(ours.shape)
                    for reference, worst, mean in ((exact, 0.7, 0.3), (bytes_, 2.0, 0.4)):
                        difference = numpy.abs(ours - reference)
                        self.assertLessEqual(difference.max(), worst,
                                             '%s: %.3f from OpenCV' % (label, difference.max()))
                        self.assertLessEqual(difference.mean(), mean,
                                             '%s: %.3f from OpenCV on average'
                                             % (label, difference.mean()))


if __name__ == '__main__':
    unittest.main()
