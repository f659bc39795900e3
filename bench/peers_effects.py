"""Rows of bench/peers.py: the host's effect filters against OpenCV and Pillow, on a 4096 x 4096
RGBA picture (bench/peers_filters.py's pattern with noise, alpha a gradient).

- plug-in-unsharp-mask at radius 2 (the gaussian's deviation), amount 1.0, threshold 0, against
  cv2.GaussianBlur of the same deviation (BORDER_REPLICATE) then cv2.addWeighted(picture, 2,
  blurred, -1), and Pillow's ImageFilter.UnsharpMask(2, 100, 0) (box blurs of the deviation);
  the host leaves alpha as it is: the peers' alpha is put back before they are compared;
- plug-in-median at radius 3 (a 7 x 7 square, the edges repeated) against cv2.medianBlur(7),
  the same pixels, and Pillow's ImageFilter.MedianFilter(7);
- plug-in-sobel of both directions, sqrt(gx^2 + gy^2) / 4 of the colours, against cv2.Sobel of
  x and y (BORDER_REPLICATE, floats), cv2.magnitude and the scale to bytes; alpha kept.
"""
from __future__ import division

import numpy

import morv
from peers import Peer, Row, layer_array, layer_from_array, write_layer
from peers_filters import picture

import cv2
from PIL import Image as PILImage
from PIL import ImageFilter


class Picture(object):
    """The state of a row: the RGBA picture as an array, a Pillow image and a morv layer."""

    def __init__(self, size):
        self.array = picture(size, 4)
        self.pillow = PILImage.fromarray(self.array, 'RGBA')
        self.image, self.layer = layer_from_array(self.array)


def reset_layer(state):
    write_layer(state.layer, state.array)


def morv_output(state):
    return layer_array(state.layer)


def pillow_array(output):
    return numpy.asarray(output)


def with_alpha_of(array, output):
    """A peer's output with the picture's alpha, as the host leaves it."""
    output = numpy.array(output, copy=True)
    output[..., 3] = array[..., 3]
    return output


def unsharp_row():
    radius, amount = 2.0, 1.0

    def unsharp(state):
        morv.pdb.plug_in_unsharp_mask(state.image, state.layer, radius, amount, 0)

    def opencv(state):
        blurred = cv2.GaussianBlur(state.array, (0, 0), radius,
                                   borderType=cv2.BORDER_REPLICATE)
        return with_alpha_of(state.array,
                             cv2.addWeighted(state.array, 1 + amount, blurred, -amount, 0))

    def pillow(state):
        sharpened = state.pillow.filter(ImageFilter.UnsharpMask(radius, int(100 * amount), 0))
        return with_alpha_of(state.array, numpy.asarray(sharpened))

    return Row('unsharp mask r=2, 4096^2 RGBA', Picture, unsharp, morv_output,
               [Peer('cv2 GaussianBlur+addWeighted', 'opencv', opencv),
                Peer('ImageFilter.UnsharpMask', 'pillow', pillow)],
               psnr=35.0, targets={'opencv': 1.0}, reset=reset_layer)


def median_row():
    def median(state):
        morv.pdb.plug_in_median(state.image, state.layer, 3)

    return Row('median r=3, 4096^2 RGBA', Picture, median, morv_output,
               [Peer('cv2.medianBlur', 'opencv', lambda state: cv2.medianBlur(state.array, 7)),
                Peer('ImageFilter.MedianFilter', 'pillow',
                     lambda state: state.pillow.filter(ImageFilter.MedianFilter(7)),
                     pillow_array)],
               psnr=30.0, targets={'opencv': 1.0}, reset=reset_layer)


def sobel_row():
    def sobel(state):
        morv.pdb.plug_in_sobel(state.image, state.layer, 1, 1, 0)

    def opencv(state):
        gx = cv2.Sobel(state.array, cv2.CV_32F, 1, 0, ksize=3, borderType=cv2.BORDER_REPLICATE)
        gy = cv2.Sobel(state.array, cv2.CV_32F, 0, 1, ksize=3, borderType=cv2.BORDER_REPLICATE)
        return with_alpha_of(state.array,
                             cv2.convertScaleAbs(cv2.magnitude(gx, gy), alpha=0.25))

    return Row('sobel edges, 4096^2 RGBA', Picture, sobel, morv_output,
               [Peer('cv2.Sobel+magnitude', 'opencv', opencv)], psnr=45.0,
               targets={'opencv': 1.0}, reset=reset_layer)


ROWS = [unsharp_row(), median_row(), sobel_row()]
