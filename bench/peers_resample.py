"""Rows of bench/peers.py: the host's resampling against OpenCV and Pillow on a photo-like opaque
RGBA picture (bench/png_io.py's, the same for every run).

- layer scale to twice the size with cubic interpolation, 2048 x 2048 to 4096 x 4096, against
  cv2.resize (INTER_CUBIC) and Pillow's resize (BICUBIC); the same through the image's scale,
  which also scales the (empty) selection;
- scale to half the size with lanczos, 4096 x 4096 to 2048 x 2048, against Pillow's resize
  (LANCZOS, the same kernel widened by the factor; OpenCV's resize does not widen its kernels
  when it shrinks, and its INTER_AREA is a box, other work);
- rotation by 30 degrees with cubic interpolation about the centre, clipped to the layer,
  against cv2.warpAffine (INTER_CUBIC) and Pillow's transform (AFFINE, BICUBIC) of the same
  inverse mapping;
- a perspective with cubic interpolation, clipped to the layer, against cv2.warpPerspective
  (INTER_CUBIC) of the same homography.

Kernels: the host's cubic is Catmull-Rom (a = -0.5), OpenCV's a = -0.75, Pillow's resize
Catmull-Rom; OpenCV's warps and the host's transforms take the pixels beyond the source as
transparent, Pillow's resize cuts its kernel at the edges where the host repeats the edge
pixels. The PSNR thresholds (whole pictures, edges included) allow for those differences.
"""
from __future__ import division

import math

import numpy

import morv
import png_io
from peers import Peer, Row, layer_array, layer_from_array

import cv2
from PIL import Image as PILImage

CUBIC, LANCZOS = 2, 3
FORWARD, CLIP = 0, 1


def photo(size):
    """A photo-like opaque RGBA picture of size x size, as an array."""
    data = png_io.photo(png_io.reference_library(), size)
    return numpy.frombuffer(data, numpy.uint8).reshape(size, size, 4)


class Photo(object):
    """The state of a row: the picture as an array, a Pillow image and a morv layer."""

    def __init__(self, size):
        self.size = size
        self.array = photo(size)
        self.pillow = PILImage.fromarray(self.array, 'RGBA')
        self.image = self.layer = None
        self.fresh()

    def fresh(self):
        """A new image holding the picture (every operation changes the layer's size or
        place)."""
        if self.image is not None:
            morv.delete(self.image)
        self.image, self.layer = layer_from_array(self.array)


def fresh(state):
    state.fresh()


def morv_output(state):
    return layer_array(state.layer)


def raw_bytes_scaled(factor):
    return lambda side: int(max(1, factor) ** 2 * side * side * 4)


# ---- Scales ----

def scale_rows():
    def layer_scale(state):
        state.layer.scale(2 * state.size, 2 * state.size, 1, CUBIC)

    def image_scale(state):
        state.image.scale(2 * state.size, 2 * state.size, CUBIC)

    def opencv(state):
        return cv2.resize(state.array, (2 * state.size, 2 * state.size),
                          interpolation=cv2.INTER_CUBIC)

    def pillow(state):
        return state.pillow.resize((2 * state.size, 2 * state.size), PILImage.BICUBIC)

    peers = [Peer('cv2.resize INTER_CUBIC', 'opencv', opencv),
             Peer('Image.resize BICUBIC', 'pillow', pillow)]
    common = dict(psnr=40.0, targets={'opencv': 1.0}, reset=fresh, size=2048, memory_size=2048,
                  raw_bytes=raw_bytes_scaled(2))
    return [Row('layer.scale 2x cubic, 2048^2 RGBA', Photo, layer_scale, morv_output, peers,
                **common),
            Row('image.scale 2x cubic, 2048^2 RGBA', Photo, image_scale, morv_output, peers,
                **common)]


def shrink_row():
    def layer_scale(state):
        state.layer.scale(state.size // 2, state.size // 2, 1, LANCZOS)

    def pillow(state):
        return state.pillow.resize((state.size // 2, state.size // 2), PILImage.LANCZOS)

    return Row('layer.scale 0.5x lanczos, 4096^2 RGBA', Photo, layer_scale, morv_output,
               [Peer('Image.resize LANCZOS', 'pillow', pillow)],
               psnr=35.0, targets={'pillow': 1.0}, reset=fresh, size=4096, memory_size=4096)


# ---- Transforms ----

def rotation_matrix(size, angle):
    """The inverse of a clockwise turn by `angle` about the centre of a size x size picture, from
    output pixel indices to source pixel indices (pixel centres at whole numbers), 2 x 3."""
    c, s = math.cos(angle), math.sin(angle)
    centre = size / 2.0
    matrix = numpy.array([[c, s, 0.0], [-s, c, 0.0]])
    matrix[:, 2] = matrix[:, :2].dot([0.5 - centre, 0.5 - centre]) + (centre - 0.5)
    return matrix


def rotate_row():
    angle = math.radians(30.0)

    def rotate(state):
        state.layer.transform_rotate(angle, 1, 0, 0, FORWARD, CUBIC, 0, 3, CLIP)

    def opencv(state):
        return cv2.warpAffine(state.array, rotation_matrix(state.size, angle),
                              (state.size, state.size),
                              flags=cv2.INTER_CUBIC | cv2.WARP_INVERSE_MAP)

    def pillow(state):
        # Pillow maps output pixel centres (x + 0.5) to source coordinates whose pixel centres
        # are at + 0.5 too: the same turn in those coordinates.
        matrix = rotation_matrix(state.size, angle)
        offset = matrix[:, :2].dot([-0.5, -0.5]) + matrix[:, 2] + 0.5
        data = (matrix[0, 0], matrix[0, 1], offset[0], matrix[1, 0], matrix[1, 1], offset[1])
        return state.pillow.transform((state.size, state.size), PILImage.AFFINE, data,
                                      PILImage.BICUBIC)

    return Row('rotate 30deg cubic, 2048^2 RGBA', Photo, rotate, morv_output,
               [Peer('cv2.warpAffine INTER_CUBIC', 'opencv', opencv),
                Peer('Image.transform BICUBIC', 'pillow', pillow)],
               psnr=30.0, targets={'opencv': 1.0}, reset=fresh, size=2048, memory_size=4096)


def perspective_row():
    def corners(size):
        """Where the corners go (top left, top right, bottom left, bottom right)."""
        return [(0.08 * size, 0.02 * size), (0.95 * size, 0.1 * size),
                (-0.05 * size, 0.9 * size), (1.02 * size, 1.05 * size)]

    def perspective(state):
        points = [value for point in corners(state.size) for value in point]
        state.layer.transform_perspective(*(points + [FORWARD, CUBIC, 0, 3, CLIP]))

    def opencv(state):
        size = state.size
        square = numpy.float32([(0, 0), (size, 0), (0, size), (size, size)])
        forward = cv2.getPerspectiveTransform(square, numpy.float32(corners(size)))
        half = numpy.array([[1, 0, 0.5], [0, 1, 0.5], [0, 0, 1]])
        # From output pixel indices to source pixel indices: centres at + 0.5 in between.
        inverse = numpy.linalg.inv(half).dot(numpy.linalg.inv(forward)).dot(half)
        return cv2.warpPerspective(state.array, inverse, (size, size),
                                   flags=cv2.INTER_CUBIC | cv2.WARP_INVERSE_MAP)

    return Row('perspective cubic, 2048^2 RGBA', Photo, perspective, morv_output,
               [Peer('cv2.warpPerspective INTER_CUBIC', 'opencv', opencv)],
               psnr=30.0, targets={'opencv': 1.0}, reset=fresh, size=2048, memory_size=4096)


ROWS = scale_rows() + [shrink_row(), rotate_row(), perspective_row()]
