"""Rows of bench/peers.py: file-png-save against OpenCV and Pillow writing the same picture.

- file-png-save of a 4096 x 4096 RGBA photo-like picture (bench/png_io.py's, from
  png_reference.c) against cv2.imwrite with its defaults (in Debian's OpenCV 4.6: zlib level 1,
  the Z_RLE strategy and the Sub filter on every row, a file 2.6% larger than the host's) and
  Pillow's Image.save with its own (zlib level 6, one filter for every row), each writing a file.
  Each output is the file read back by OpenCV: the pixels must be equal. The host's save runs
  on its threads; OpenCV's and Pillow's on one, as they write PNG files.

There is no per-core target: on one thread the host compresses as hard as zlib's level 4 with
the filters chosen row by row, where OpenCV's level 1 of runs does far less for a larger file.
The sizes of the three files are printed once each has written its file.
"""
from __future__ import division, print_function

import os
import shutil
import sys
import tempfile

import numpy

import morv
import png_io
from peers import Peer, Row, layer_from_array

import cv2
from PIL import Image as PILImage


class Photo(object):
    """The state of the row: the picture as RGBA and BGRA arrays, a Pillow image, a morv layer
    and the files each one writes."""

    def __init__(self, size):
        library = png_io.reference_library()
        rgba = numpy.frombuffer(png_io.photo(library, size), numpy.uint8).reshape(size, size, 4)
        self.bgra = numpy.ascontiguousarray(rgba[:, :, [2, 1, 0, 3]])
        self.pillow = PILImage.fromarray(rgba, 'RGBA')
        self.image, self.layer = layer_from_array(rgba)
        self.directory = tempfile.mkdtemp(prefix='morv-peers-png-')
        self.paths = dict((who, os.path.join(self.directory, who + '.png'))
                          for who in ('morv', 'opencv', 'pillow'))

    def __del__(self):
        shutil.rmtree(self.directory, ignore_errors=True)


def read_back(path):
    """A PNG file's pixels as RGBA, read by OpenCV."""
    bgra = cv2.imread(path, cv2.IMREAD_UNCHANGED)
    if bgra is None:
        raise IOError('OpenCV could not read %s' % path)
    return bgra[:, :, [2, 1, 0, 3]]


def save(state):
    path = state.paths['morv']
    morv.pdb.file_png_save(state.image, state.layer, path, path)


def opencv(state):
    if not cv2.imwrite(state.paths['opencv'], state.bgra):
        raise IOError('cv2.imwrite failed')
    return state.paths['opencv']


def pillow(state):
    state.pillow.save(state.paths['pillow'])
    return state.paths['pillow']


def morv_result(state):
    return read_back(state.paths['morv'])


def read_back_with_sizes(path):
    """read_back, printing the sizes of the files the row's runs wrote beside it so far."""
    directory = os.path.dirname(path)
    found = ', '.join('%s %d bytes' % (os.path.splitext(name)[0],
                                       os.path.getsize(os.path.join(directory, name)))
                      for name in sorted(os.listdir(directory)))
    print('PNG files of the photo: %s' % found, file=sys.stderr)
    return read_back(path)


ROWS = [
    Row('file-png-save, 4096^2 RGBA photo', Photo, save, morv_result,
        [Peer('cv2.imwrite (defaults)', 'opencv', opencv, read_back),
         Peer('Image.save (defaults)', 'pillow', pillow, read_back_with_sizes)],
        psnr=float('inf'), targets={'opencv': 1.0}, per_core=None),
]
