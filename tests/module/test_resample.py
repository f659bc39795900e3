"""Resampling through the module: layer and image scales and the drawable transforms give the
same bytes whatever the number of the host's threads (the setting "threads"), for every
interpolation and type of layer, with and without part of the image selected; and under
Python 3 they are held to independent implementations of the same kernels on a photograph
(astronaut.png of build/photos): Pillow's resize (python3-pil, the same linear, Catmull-Rom
cubic and 3-lobe lanczos, widened when shrinking) and, where python3-opencv is there, OpenCV's
resize when enlarging and warpAffine for a rotation.

Agreement is measured as PSNR over the pixels away from the edges, where the implementations
differ on purpose (this host repeats the edge pixels; Pillow cuts the kernel at the edge,
OpenCV's warpAffine takes its border colour): a margin of 4 source pixels (times the factor of
a shrink) is left out, and for the rotation every pixel whose source position lies within 3
pixels of the source's edge. Thresholds: against Pillow 50 dB (scales, the same kernels);
against OpenCV 45 dB for cubic (its cubic has a = -0.75 where this host's has -0.5) and 55 dB
for linear, enlarging and rotating; lanczos against OpenCV's 8-tap lanczos 45 dB.
"""
from __future__ import print_function

import math
import sys
import unittest

import hostsim
import morv
from hostcase import HostTestCase
from hostcodes import (GRAY, GRAY_IMAGE, GRAYA_IMAGE, INDEXED, INDEXED_IMAGE, INDEXEDA_IMAGE,
                       INTERPOLATION_CUBIC, INTERPOLATION_LANCZOS, INTERPOLATION_LINEAR,
                       INTERPOLATION_NONE, RGB, RGB_IMAGE, RGBA_IMAGE, TRANSFORM_CLIP,
                       TRANSFORM_FORWARD)
from imagefiles import photo

try:
    import numpy
    from PIL import Image as PILImage
except ImportError:  # Python 2.7: Debian has neither for it
    numpy = PILImage = None
try:
    import cv2
except ImportError:
    cv2 = None

INTERPOLATIONS = (INTERPOLATION_NONE, INTERPOLATION_LINEAR, INTERPOLATION_CUBIC,
                  INTERPOLATION_LANCZOS)
# Layer types with the base type of their image and their bytes per pixel.
TYPES = [('RGB', RGB_IMAGE, RGB, 3), ('RGBA', RGBA_IMAGE, RGB, 4), ('gray', GRAY_IMAGE, GRAY, 1),
         ('gray with alpha', GRAYA_IMAGE, GRAY, 2), ('indexed', INDEXED_IMAGE, INDEXED, 1),
         ('indexed with alpha', INDEXEDA_IMAGE, INDEXED, 2)]
THREADS = (1, 2, 3, 16)
WIDTH, HEIGHT = 150, 97  # past a tile's edge (64) both ways and several bands of rows (32)


def picture(width, height, bpp, alpha):
    """Gradients, edges and texture; alpha from transparent to opaque across, when there is
    alpha. Indexed pictures keep to the first three entries of the colormap."""
    data = bytearray(width * height * bpp)
    for y in range(height):
        for x in range(width):
            at = (y * width + x) * bpp
            for c in range(bpp):
                data[at + c] = (x * (3 + c) + y * (5 + 2 * c) + (x * y) % 17) % 256
            if alpha:
                data[at + bpp - 1] = min(255, max(0, x * 300 // (width - 1) - 30))
    return bytes(data)


def indexed_picture(width, height, bpp, alpha):
    data = bytearray(picture(width, height, bpp, alpha))
    for at in range(0, len(data), bpp):
        data[at] %= 3
    return bytes(data)


# Each operation on a layer of WIDTH x HEIGHT, with an interpolation.
OPERATIONS = [
    ('layer scale up', lambda image, layer, i: layer.scale(211, 133, 1, i)),
    ('layer scale down', lambda image, layer, i: layer.scale(61, 40, 0, i)),
    ('layer scale down a long way', lambda image, layer, i: layer.scale(13, 3, 0, i)),
    ('image scale', lambda image, layer, i: image.scale(173, 301, i)),
    ('rotate', lambda image, layer, i: layer.transform_rotate(
        0.52, 1, 0, 0, TRANSFORM_FORWARD, i, 0, 3, 0)),
    ('rotate supersampled', lambda image, layer, i: layer.transform_rotate(
        -1.1, 1, 0, 0, TRANSFORM_FORWARD, i, 1, 2, TRANSFORM_CLIP)),
    ('perspective', lambda image, layer, i: layer.transform_perspective(
        10.0, -4.0, 170.0, 12.0, -6.0, 101.0, 140.0, 120.0, TRANSFORM_FORWARD, i)),
]


class Threads(HostTestCase):

    def state(self, image):
        """Every layer of the image (place, size, bytes) and the selection."""
        drawables = list(image.layers) + [image.selection]
        return [(d.offsets if isinstance(d, morv.Layer) else None, d.width, d.height,
                 hostsim.pixels(d.ID, 0, 0, d.width, d.height)) for d in drawables]

    def run_at(self, threads, operation, name, layer_type, base, bpp, selected, interpolation):
        hostsim.reset()
        hostsim.set_setting('threads', threads)
        image = morv.Image(WIDTH, HEIGHT, base)
        if base == INDEXED:
            image.colormap = b'\x00\x00\x00\xff\xff\xff\x5a\x1e\xc8'
        layer = morv.Layer(image, name, WIDTH, HEIGHT, layer_type, 100.0, 0)
        image.add_layer(layer)
        make = indexed_picture if base == INDEXED else picture
        hostsim.set_pixels(layer.ID, 0, 0, WIDTH, HEIGHT,
                           make(WIDTH, HEIGHT, bpp, bpp % 2 == 0))
        if selected:  # a soft-edged rectangle
            mask = bytearray(min(255, max(0, min(x - 20, 130 - x, y - 10, 80 - y) * 40))
                             for y in range(HEIGHT) for x in range(WIDTH))
            hostsim.set_pixels(image.selection.ID, 0, 0, WIDTH, HEIGHT, bytes(mask))
        operation(image, layer, interpolation)
        return self.state(image)

    def test_every_thread_count_gives_the_same_bytes(self):
        for operation_name, operation in OPERATIONS:
            for name, layer_type, base, bpp in TYPES:
                for selected in (False, True):
                    for interpolation in INTERPOLATIONS:
                        results = [self.run_at(threads, operation, name, layer_type, base, bpp,
                                               selected, interpolation) for threads in THREADS]
                        for threads, result in zip(THREADS[1:], results[1:]):
                            self.assertTrue(
                                result == results[0], '%s, %s%s, interpolation %d: %d threads'
                                % (operation_name, name, ', part selected' if selected else '',
                                   interpolation, threads))


def needs_references(test):
    return unittest.skipIf(numpy is None or PILImage is None,
                           'NumPy and Pillow are not there for Python %s'
                           % sys.version.split()[0])(test)


def psnr(a, b):
    error = numpy.mean((a.astype(numpy.float64) - b.astype(numpy.float64)) ** 2)
    return float('inf') if error == 0 else 10 * math.log10(255.0 ** 2 / error)


class References(HostTestCase):

    def setUp(self):
        HostTestCase.setUp(self)
        if numpy is None or PILImage is None:
            return
        self.source = numpy.asarray(PILImage.open(photo(self, 'astronaut.png')).convert('RGB'))

    def layer_of(self, pixels):
        height, width = pixels.shape[:2]
        image = morv.Image(width, height, RGB)
        layer = morv.Layer(image, 'photo', width, height, RGB_IMAGE, 100.0, 0)
        image.add_layer(layer)
        hostsim.set_pixels(layer.ID, 0, 0, width, height, pixels.tobytes())
        return layer

    def pixels_of(self, layer):
        data = hostsim.pixels(layer.ID, 0, 0, layer.width, layer.height)
        return numpy.frombuffer(data, numpy.uint8).reshape(layer.height, layer.width, 3)

    def scaled(self, width, height, interpolation):
        layer = self.layer_of(self.source)
        layer.scale(width, height, 1, interpolation)
        return self.pixels_of(layer)

    @needs_references
    def test_scales_agree_with_pillow(self):
        height, width = self.source.shape[:2]
        kernels = [(INTERPOLATION_LINEAR, PILImage.BILINEAR),
                   (INTERPOLATION_CUBIC, PILImage.BICUBIC),
                   (INTERPOLATION_LANCZOS, PILImage.LANCZOS)]
        for factor in (2.0, 1.3, 0.5, 0.3):
            size = (int(width * factor), int(height * factor))
            margin = int(math.ceil(4 * max(factor, 1 / factor)))
            for interpolation, kernel in kernels:
                ours = self.scaled(size[0], size[1], interpolation)
                theirs = numpy.asarray(PILImage.fromarray(self.source).resize(size, kernel))
                inner = (slice(margin, -margin), slice(margin, -margin))
                self.assertGreaterEqual(psnr(ours[inner], theirs[inner]), 50.0,
                                        'factor %s, interpolation %d' % (factor, interpolation))

    @needs_references
    @unittest.skipIf(cv2 is None, 'python3-opencv is not there')
    def test_enlargements_agree_with_opencv(self):
        height, width = self.source.shape[:2]
        kernels = [(INTERPOLATION_LINEAR, 'INTER_LINEAR', 55.0),
                   (INTERPOLATION_CUBIC, 'INTER_CUBIC', 45.0),
                   (INTERPOLATION_LANCZOS, 'INTER_LANCZOS4', 45.0)]
        for factor in (2.0, 1.3):
            size = (int(width * factor), int(height * factor))
            margin = int(math.ceil(4 * factor))
            for interpolation, kernel, threshold in kernels:
                ours = self.scaled(size[0], size[1], interpolation)
                theirs = cv2.resize(self.source, size, interpolation=getattr(cv2, kernel))
                inner = (slice(margin, -margin), slice(margin, -margin))
                self.assertGreaterEqual(psnr(ours[inner], theirs[inner]), threshold,
                                        'factor %s, %s' % (factor, kernel))

    @needs_references
    @unittest.skipIf(cv2 is None, 'python3-opencv is not there')
    def test_rotations_agree_with_opencv(self):
        height, width = self.source.shape[:2]
        for degrees in (30.0, -7.0):
            for interpolation, kernel, threshold in [
                    (INTERPOLATION_LINEAR, 'INTER_LINEAR', 55.0),
                    (INTERPOLATION_CUBIC, 'INTER_CUBIC', 45.0)]:
                layer = self.layer_of(self.source)
                angle = math.radians(degrees)
                layer.transform_rotate(angle, 1, 0, 0, TRANSFORM_FORWARD, interpolation, 0, 3,
                                       TRANSFORM_CLIP)
                ours = self.pixels_of(layer)
                # Output pixel (i, j) takes the source at the inverse turn of its centre about the
                # layer's, in source pixel indices.
                c, s = math.cos(angle), math.sin(angle)
                cx, cy = width / 2.0, height / 2.0
                matrix = numpy.array([[c, s, 0.0], [-s, c, 0.0]])
                matrix[:, 2] = (matrix[:, :2].dot([0.5 - cx, 0.5 - cy]) +
                                numpy.array([cx - 0.5, cy - 0.5]))
                theirs = cv2.warpAffine(self.source, matrix, (width, height),
                                        flags=getattr(cv2, kernel) | cv2.WARP_INVERSE_MAP)
                rows, columns = numpy.mgrid[0:height, 0:width]
                sx = matrix[0, 0] * columns + matrix[0, 1] * rows + matrix[0, 2]
                sy = matrix[1, 0] * columns + matrix[1, 1] * rows + matrix[1, 2]
                inner = (sx >= 3) & (sx <= width - 4) & (sy >= 3) & (sy <= height - 4)
                self.assertGreaterEqual(psnr(ours[inner], theirs[inner]), threshold,
                                        '%s degrees, %s' % (degrees, kernel))


if __name__ == '__main__':
    unittest.main()
