"""Rows of bench/peers.py: the selection tools and the bucket fill against OpenCV.

- morv-selection-grow by 10 on a 4096 x 4096 selection of blobs, against cv2.dilate with the
  host's disc (dx * dx + dy * dy <= 100) and the outside unselected;
- morv-selection-feather by 20, against cv2.GaussianBlur of the documented deviation
  (radius / sqrt(2 ln 255)), the kernel out to the radius, the outside 0;
- morv-image-select-color (composite, threshold 30) on a 4096 x 4096 RGB picture, against
  cv2.inRange of the colour give or take 30;
- morv-edit-bucket-fill (threshold 30) from the middle of the picture, against cv2.floodFill
  from there with a fixed range of 30 each way and 4 neighbours.

The pictures are the smooth pattern with noise of bench/peers_filters.py. Every peer must give
the host's bytes (the feather within 45 dB: other sums of floats). The targets of grow are
OpenCV's speed; those of the feather (a direct kernel to the radius, where OpenCV's is wider
on vectors) and of the colour rows (a copy of the pixels as RGBA, distances in doubles, then
the channel operation) record where they stand, about 6 and 15 to 20 times OpenCV's time, so
that a slower change shows.
"""
from __future__ import division

import math

import numpy

import morv
from peers import Peer, Row, layer_array, layer_from_array, write_layer
from peers_filters import picture

import cv2

REPLACE = 2
GROW, FEATHER, THRESHOLD = 10, 20.0, 30


def disc(radius):
    y, x = numpy.mgrid[-radius:radius + 1, -radius:radius + 1]
    return (x * x + y * y <= radius * radius).astype(numpy.uint8)


class Blobs(object):
    """A selection of blobs (the picture's red above 140) on an image of the size."""

    def __init__(self, size):
        self.values = numpy.where(picture(size)[..., 0] > 140, 255, 0).astype(numpy.uint8)
        self.image, _ = layer_from_array(numpy.zeros((size, size), numpy.uint8))


def reset_selection(state):
    write_layer(state.image.selection, state.values)


def selection_of(state):
    return layer_array(state.image.selection)


def as_plane(output):
    return output[..., None]


def grow_row():
    kernel = disc(GROW)

    def grow(state):
        morv.pdb.morv_selection_grow(state.image, GROW)

    def opencv(state):
        return cv2.dilate(state.values, kernel, borderType=cv2.BORDER_CONSTANT, borderValue=0)

    return Row('selection grow 10, 4096^2', Blobs, grow, selection_of,
               [Peer('cv2.dilate (disc)', 'opencv', opencv, as_plane)],
               psnr=float('inf'), targets={'opencv': 1.0}, reset=reset_selection,
               raw_bytes=lambda side: side * side)


def feather_row():
    sigma = FEATHER / math.sqrt(2.0 * math.log(255.0))
    reach = int(math.ceil(FEATHER))

    def feather(state):
        morv.pdb.morv_selection_feather(state.image, FEATHER)

    def opencv(state):
        return cv2.GaussianBlur(state.values, (2 * reach + 1, 2 * reach + 1), sigma,
                                borderType=cv2.BORDER_CONSTANT)

    return Row('selection feather 20, 4096^2', Blobs, feather, selection_of,
               [Peer('cv2.GaussianBlur', 'opencv', opencv, as_plane)],
               psnr=45.0, targets={'opencv': 8.0}, per_core=4.0, reset=reset_selection,
               raw_bytes=lambda side: side * side)


class Picture(object):
    def __init__(self, size):
        self.array = picture(size)
        self.image, self.layer = layer_from_array(self.array)
        self.colour = tuple(int(v) for v in self.array[size // 2, size // 2])


def select_color_row():
    def select(state):
        morv.pdb.morv_image_select_color(state.image, REPLACE, state.layer, state.colour,
                                         float(THRESHOLD), 0, 0, 0, 0.0)

    def opencv(state):
        colour = numpy.array(state.colour, numpy.int16)
        return cv2.inRange(state.array, numpy.clip(colour - THRESHOLD, 0, 255).astype(numpy.uint8),
                           numpy.clip(colour + THRESHOLD, 0, 255).astype(numpy.uint8))

    return Row('select by colour, 4096^2 RGB', Picture, select, selection_of,
               [Peer('cv2.inRange', 'opencv', opencv, as_plane)],
               psnr=float('inf'), targets={'opencv': 25.0}, per_core=35.0)


def reset_layer(state):
    write_layer(state.layer, state.array)


def bucket_fill_row():
    def fill(state):
        morv.pdb.morv_edit_bucket_fill(state.layer, 0, state.layer.width // 2,
                                       state.layer.height // 2, float(THRESHOLD), 0)

    def opencv(state):
        filled = state.array.copy()
        size = filled.shape[0]
        mask = numpy.zeros((size + 2, size + 2), numpy.uint8)
        cv2.floodFill(filled, mask, (size // 2, size // 2), (0, 0, 0), (THRESHOLD,) * 3,
                      (THRESHOLD,) * 3, 4 | cv2.FLOODFILL_FIXED_RANGE)
        return filled

    return Row('bucket fill, 4096^2 RGB', Picture, fill, lambda state: layer_array(state.layer),
               [Peer('cv2.floodFill', 'opencv', opencv)],
               psnr=float('inf'), targets={'opencv': 30.0}, per_core=45.0, reset=reset_layer,
               raw_bytes=lambda side: side * side * 3)


ROWS = [grow_row(), feather_row(), select_color_row(), bucket_fill_row()]
