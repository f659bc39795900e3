"""Rows of bench/peers.py: the host's colour tools against OpenCV and Pillow.

- morv-drawable-levels on the value channel (input 20..230, gamma 1.4, output 10..245) of a
  4096 x 4096 RGBA picture: one table of 256 bytes on red, green and blue, alpha left. Its
  peers put the same table through cv2.LUT (a table of 4 channels, alpha's the identity) and
  Pillow's Image.point (a table of 4 x 256); the outputs must be equal.

The picture is bench/peers_filters.py's pattern with noise, with an alpha plane.
"""
from __future__ import division

import numpy

import morv
from peers import Peer, Row, layer_array, layer_from_array, write_layer
from peers_filters import picture

import cv2
from PIL import Image as PILImage

VALUE = 0  # HISTOGRAM_VALUE
LEVELS = (20, 230, 1.4, 10, 245)  # low-input, high-input, gamma, low-output, high-output


def levels_table(low_in, high_in, gamma, low_out, high_out):
    """The table morv-drawable-levels documents, for the peers."""
    x = numpy.clip((numpy.arange(256) - low_in) / (high_in - low_in), 0.0, 1.0) ** (1.0 / gamma)
    return numpy.clip(numpy.floor(low_out + (high_out - low_out) * x + 0.5), 0, 255).astype(
        numpy.uint8)


class RGBAPicture(object):
    """The state of the levels row: the picture in NumPy, Pillow and a morv layer, and the
    tables of the peers."""

    def __init__(self, size):
        self.array = picture(size, channels=4)
        self.pillow = PILImage.fromarray(self.array, 'RGBA')
        self.image, self.layer = layer_from_array(self.array)
        table = levels_table(*LEVELS)
        identity = numpy.arange(256, dtype=numpy.uint8)
        self.cv_table = numpy.stack([table, table, table, identity], axis=-1).reshape(256, 1, 4)
        self.pillow_table = list(table) * 3 + list(identity)


def reset_layer(state):
    write_layer(state.layer, state.array)


def levels_row():
    def levels(state):
        morv.pdb.morv_drawable_levels(state.layer, VALUE, *LEVELS)

    return Row('levels, 4096^2 RGBA', RGBAPicture, levels, lambda state: layer_array(state.layer),
               [Peer('cv2.LUT', 'opencv', lambda state: cv2.LUT(state.array, state.cv_table)),
                Peer('Image.point', 'pillow',
                     lambda state: state.pillow.point(state.pillow_table), numpy.asarray)],
               psnr=float('inf'), targets={'opencv': 1.0, 'pillow': 1.0}, reset=reset_layer)


ROWS = [levels_row()]
