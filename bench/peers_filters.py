"""Rows of bench/peers.py: the host's filters and colour tools, and flattening, against OpenCV
and Pillow.

- plug-in-gauss at radii 2, 10 and 50 on a 4096 x 4096 RGB picture, and on the same picture
  with an opaque alpha channel (RGBA: the blur by alpha), against cv2.GaussianBlur
  with the deviation the host's radius means, (radius + 1) / sqrt(2 ln 255), and edges
  repeated (BORDER_REPLICATE), and Pillow's ImageFilter.GaussianBlur of the same deviation;
- morv-invert against cv2.bitwise_not and PIL.ImageOps.invert;
- morv-desaturate-full by luminosity (0.21 R + 0.72 G + 0.07 B) against cv2.transform and
  Pillow's convert with the same matrix;
- flattening 8 RGBA layers of 2048 x 2048 (random colours and alphas) onto the background,
  against Pillow's alpha_composite of the same layers in the same order.

The pictures are a smooth pattern with noise on it, the same for every run (a seeded
generator).
"""
from __future__ import division

import math

import numpy

import morv
from peers import Peer, Row, layer_array, layer_from_array, write_layer

import cv2
from PIL import Image as PILImage
from PIL import ImageFilter, ImageOps

LUMINOSITY = 1


def picture(size, channels=3, seed=1):
    """A size x size picture of `channels` bytes: gradients and rings with noise."""
    generator = numpy.random.default_rng(seed)
    y, x = numpy.mgrid[0:size, 0:size].astype(numpy.float32) / size
    planes = [128 + 100 * numpy.sin(2 * math.pi * (3 * x + c) * (2 * y + 1)) for c in range(3)]
    smooth = numpy.stack(planes[:channels] + [200 * x + 30] * (channels - 3), axis=-1)
    noise = generator.integers(-40, 41, size=smooth.shape, dtype=numpy.int16)
    return numpy.clip(smooth + noise, 0, 255).astype(numpy.uint8)


def gauss_sigma(radius):
    return (radius + 1.0) / math.sqrt(2.0 * math.log(255.0))


class Picture(object):
    """The state of a one-layer row: the picture as an array, a Pillow image and a morv layer."""
    opaque = False

    def __init__(self, size):
        self.array = picture(size)
        if self.opaque:
            self.array = numpy.dstack([self.array, numpy.full(self.array.shape[:2], 255,
                                                              numpy.uint8)])
        self.pillow = PILImage.fromarray(self.array, 'RGBA' if self.opaque else 'RGB')
        self.image, self.layer = layer_from_array(self.array)


class OpaquePicture(Picture):
    """The picture with an alpha channel, all opaque: the blur weighs colours by alpha, its
    peers blur every channel alike, and both come out the same."""
    opaque = True


def reset_layer(state):
    write_layer(state.layer, state.array)


def morv_output(state):
    return layer_array(state.layer)


def pillow_array(output):
    return numpy.asarray(output)


def rgb_bytes(side):
    return side * side * 3


def blur_row(radius, target, state=Picture):
    sigma = gauss_sigma(radius)
    layout = 'RGBA' if state.opaque else 'RGB'

    def gauss(state):
        morv.pdb.plug_in_gauss(state.image, state.layer, float(radius), float(radius), 0)

    def opencv(state):
        return cv2.GaussianBlur(state.array, (0, 0), sigma, borderType=cv2.BORDER_REPLICATE)

    def pillow(state):
        return state.pillow.filter(ImageFilter.GaussianBlur(sigma))

    # Pillow's blur is three box blurs of the deviation's width: close, not the same kernel.
    return Row('gaussian blur r=%d, 4096^2 %s' % (radius, layout), state, gauss, morv_output,
               [Peer('cv2.GaussianBlur', 'opencv', opencv),
                Peer('ImageFilter.GaussianBlur', 'pillow', pillow, pillow_array)],
               psnr=40.0 if radius > 2 else 35.0, targets={'opencv': target},
               reset=reset_layer, raw_bytes=None if state.opaque else rgb_bytes)


def invert_row():
    def invert(state):
        morv.pdb.morv_invert(state.layer)

    return Row('invert, 4096^2 RGB', Picture, invert, morv_output,
               [Peer('cv2.bitwise_not', 'opencv', lambda state: cv2.bitwise_not(state.array)),
                Peer('ImageOps.invert', 'pillow', lambda state: ImageOps.invert(state.pillow),
                     pillow_array)],
               psnr=float('inf'), targets={'opencv': 1.0}, reset=reset_layer,
               raw_bytes=rgb_bytes)


def desaturate_row():
    weights = (0.21, 0.72, 0.07)
    matrix = numpy.array([weights] * 3, dtype=numpy.float32)
    pillow_matrix = weights + (0.0,)

    def desaturate(state):
        morv.pdb.morv_desaturate_full(state.layer, LUMINOSITY)

    def opencv(state):
        return cv2.transform(state.array, matrix)

    def pillow(state):
        return state.pillow.convert('RGB', pillow_matrix * 3)

    return Row('desaturate (luminosity), 4096^2 RGB', Picture, desaturate, morv_output,
               [Peer('cv2.transform', 'opencv', opencv),
                Peer('Image.convert(matrix)', 'pillow', pillow, pillow_array)],
               psnr=45.0, targets={'opencv': 1.0}, reset=reset_layer, raw_bytes=rgb_bytes)


class Layers(object):
    """The state of the flatten row: 8 RGBA layers in morv and in Pillow, and the background."""
    count = 8

    def __init__(self, size):
        generator = numpy.random.default_rng(2)
        self.arrays = [generator.integers(0, 256, size=(size, size, 4), dtype=numpy.uint8)
                       for _ in range(self.count)]
        self.image = None
        for array in self.arrays:  # each on top of the one before
            self.image, _ = layer_from_array(array, self.image)
        background = morv.get_background()
        self.background = tuple(int(round(v * 255)) for v in (background.r, background.g,
                                                              background.b)) + (255,)
        self.pillow = [PILImage.fromarray(array, 'RGBA') for array in self.arrays]
        self.copy = None


def fresh_copy(state):
    if state.copy is not None:
        morv.delete(state.copy)
    state.copy = state.image.duplicate()


def flatten(state):
    state.copy.flatten()


def flattened(state):
    return layer_array(state.copy.layers[0])


def pillow_flatten(state):
    result = PILImage.new('RGBA', state.pillow[0].size, state.background)
    for layer in state.pillow:
        result = PILImage.alpha_composite(result, layer)
    return result


def flatten_row():
    return Row('flatten 8 RGBA layers, 2048^2', Layers, flatten, flattened,
               [Peer('Image.alpha_composite', 'pillow', pillow_flatten,
                     lambda output: numpy.asarray(output.convert('RGB')))],
               psnr=45.0, targets={'pillow': 0.5}, reset=fresh_copy, size=2048,
               raw_bytes=lambda side: Layers.count * side * side * 4)


ROWS = [blur_row(2, 1.5), blur_row(10, 1.0), blur_row(50, 1.0),
        blur_row(2, 1.5, OpaquePicture), blur_row(10, 1.0, OpaquePicture),
        blur_row(50, 1.0, OpaquePicture), invert_row(), desaturate_row(), flatten_row()]
