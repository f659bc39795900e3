"""Rows of bench/peers.py: mode conversion against Pillow.

- morv-image-convert-grayscale of a 4096 x 4096 RGB picture against Pillow's convert('L'),
  whose weights (0.299, 0.587, 0.114) are not the host's (0.21, 0.72, 0.07): the outputs agree
  only as far as the weights do (about 26 dB on this picture);
- morv-image-convert-indexed to a generated palette of 256 colours without dithering against
  Pillow's quantize by median cut without dithering, both set against each other in RGB (each
  output's palette colours), and the same with Floyd-Steinberg against Pillow's Floyd-Steinberg.

The picture is bench/peers_filters.py's: a smooth pattern with noise on it.
"""
from __future__ import division

import numpy

import morv
from peers import Peer, Row, layer_array, layer_from_array
from peers_filters import picture

from PIL import Image as PILImage

MEDIANCUT = getattr(getattr(PILImage, 'Quantize', PILImage), 'MEDIANCUT', 0)
DITHER_NONE = getattr(getattr(PILImage, 'Dither', PILImage), 'NONE', 0)
DITHER_FLOYD_STEINBERG = getattr(getattr(PILImage, 'Dither', PILImage), 'FLOYDSTEINBERG', 3)


class Picture(object):
    """The state of a row: the picture in morv and in Pillow, and the copy a run converts."""

    def __init__(self, size):
        self.array = picture(size)
        self.pillow = PILImage.fromarray(self.array, 'RGB')
        self.image, _ = layer_from_array(self.array)
        self.copy = None


def fresh_copy(state):
    if state.copy is not None:
        morv.delete(state.copy)
    state.copy = state.image.duplicate()


def converted_rgb(state):
    """The copy's layer in RGB: an indexed one through its colormap."""
    pixels = layer_array(state.copy.layers[0])
    if state.copy.base_type != 2:
        return pixels
    colormap = numpy.frombuffer(bytes(bytearray(state.copy.colormap)), dtype=numpy.uint8)
    return colormap.reshape(-1, 3)[pixels[..., 0]]


def rgb_bytes(side):
    return side * side * 3


def grayscale_row():
    def convert(state):
        morv.pdb.morv_image_convert_grayscale(state.copy)

    return Row('convert to grayscale, 4096^2 RGB', Picture, convert,
               lambda state: layer_array(state.copy.layers[0])[..., 0],
               [Peer("Image.convert('L')", 'pillow', lambda state: state.pillow.convert('L'))],
               psnr=24.0, targets={'pillow': 1.0}, reset=fresh_copy, raw_bytes=rgb_bytes)


def indexed_row(dither, pillow_dither, name, psnr):
    def convert(state):
        morv.pdb.morv_image_convert_indexed(state.copy, dither, 0, 256, 0, 0, 0, bytearray())

    def pillow(state):
        return state.pillow.quantize(256, method=MEDIANCUT, dither=pillow_dither)

    return Row('convert to indexed, 256 colours, %s, 4096^2 RGB' % name, Picture, convert,
               converted_rgb,
               [Peer('Image.quantize (median cut)', 'pillow', pillow,
                     lambda output: numpy.asarray(output.convert('RGB')))],
               psnr=psnr, targets={'pillow': 1.0}, reset=fresh_copy, raw_bytes=rgb_bytes)


# Two palettes of one picture, each an approximation of it, agree less than either does with
# the picture: about 24 dB without dithering, 23 dB with it, on this one.
ROWS = [grayscale_row(), indexed_row(0, DITHER_NONE, 'nearest', 21.0),
        indexed_row(1, DITHER_FLOYD_STEINBERG, 'Floyd-Steinberg', 20.0)]
