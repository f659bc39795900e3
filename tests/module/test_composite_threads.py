"""Compositing on the host's threads as a plug-in meets it: flatten, merge visible (each merge
type), merge down and anchoring a floating selection give the same layer, pixel for pixel, with
the host's setting "threads" at 1, 2, 3 and 16, on stacks of RGB, gray and indexed images whose
layers have every kind, several modes and opacities, offsets past the edges and a mask, for
sizes across the edges of tiles (64 pixels) and of the bands of rows the threads take (about
128 KiB of canvas: 109 rows of 300 RGB pixels)."""
from __future__ import print_function

import random
import unittest

import hostsim
import morv
from hostcase import HostTestCase
from hostcodes import (BEHIND_MODE, DISSOLVE_MODE, GRAY, HUE_MODE, INDEXED, MULTIPLY_MODE,
                       NORMAL_MODE, RGB, SCREEN_MODE)
from imagelib import make_floating, new_layer

THREADS = [1, 2, 3, 16]
SIZES = [(1, 1), (70, 65), (300, 250), (20000, 3), (3, 9000)]
# mode, opacity, with alpha, offset x and y, width and height past the image's, masked
LAYERS = [
    (NORMAL_MODE, 100.0, False, 0, 0, 0, 0, False),
    (NORMAL_MODE, 70.0, True, -7, 13, 3, -20, True),
    (MULTIPLY_MODE, 100.0, True, 5, -3, -10, 8, False),
    (DISSOLVE_MODE, 60.0, True, 0, 0, 0, 0, False),
    (BEHIND_MODE, 100.0, True, 2, 2, -4, -4, False),
    (SCREEN_MODE, 50.0, False, 1, 0, 0, 0, False),
    (HUE_MODE, 90.0, True, 0, 1, 0, -1, False),
    (NORMAL_MODE, 35.0, True, -3, -3, 6, 6, False),
]
COLORS = 30


BLOCK = bytearray(random.Random(1).getrandbits(8) for _ in range(65536 + 4093))


def random_bytes(generator, count, below=256):
    """`count` bytes of a random block from a random place, below `below`, with a share of 0 and
    255 (where the arithmetic takes its shortcuts)."""
    start = generator.randrange(4093)
    data = (BLOCK[start:start + 65536] * (count // 65536 + 1))[:count]
    if below != 256:
        data = bytearray(v % below for v in data)
    data[::13] = bytearray(len(data[::13]))
    if below == 256:
        data[5::17] = b'\xff' * len(data[5::17])
    return bytes(data)


def stack(base_type, width, height):
    """An image of the base type with the layers of LAYERS over it, the same every time, and a
    floating selection's layer in no stack; gives (image, top layer, lowest layer, floater)."""
    generator = random.Random(width * 31 + height * 7 + base_type)
    image = morv.Image(width, height, base_type)
    if base_type == INDEXED:
        image.colormap = bytes(bytearray((i * 7) & 0xff for i in range(COLORS * 3)))

    def layer(alpha, w, h, mode=NORMAL_MODE, opacity=100.0, add=True):
        layer_type = base_type * 2 + (1 if alpha else 0)
        made = new_layer(image, w, h, layer_type=layer_type, mode=mode, opacity=opacity, add=add)
        bpp = (3 if base_type == RGB else 1) + (1 if alpha else 0)
        data = random_bytes(generator, w * h * bpp)
        if base_type == INDEXED:  # indexes within the colormap
            data = bytearray(data)
            data[::bpp] = random_bytes(generator, w * h, COLORS)
            data = bytes(data)
        hostsim.set_pixels(made.ID, 0, 0, w, h, data)
        return made

    layers = []
    for mode, opacity, alpha, dx, dy, dw, dh, masked in LAYERS:
        w, h = max(1, width + dw), max(1, height + dh)
        made = layer(alpha, w, h, mode, opacity)
        made.set_offsets(dx, dy)
        if masked:
            mask = made.create_mask(0)
            made.add_mask(mask)
            hostsim.set_pixels(mask.ID, 0, 0, w, h, random_bytes(generator, w * h))
        layers.append(made)
    floater = layer(True, width + 5, height, add=False)
    return image, layers[-1], layers[0], floater


def state(layer):
    return (layer.offsets, layer.width, layer.height, layer.type,
            hostsim.pixels(layer.ID, 0, 0, layer.width, layer.height))


def anchored(image, lowest, floater):
    make_floating(floater, lowest)
    morv.pdb.morv_floating_sel_anchor(floater)
    return lowest


OPERATIONS = [
    ('flatten', lambda image, top, lowest, floater: image.flatten()),
    ('merge visible, expand', lambda image, top, lowest, floater: image.merge_visible_layers(0)),
    ('merge visible, clip to image',
     lambda image, top, lowest, floater: image.merge_visible_layers(1)),
    ('merge visible, clip to bottom',
     lambda image, top, lowest, floater: image.merge_visible_layers(2)),
    ('merge down', lambda image, top, lowest, floater: image.merge_down(top, 0)),
    ('anchor', lambda image, top, lowest, floater: anchored(image, lowest, floater)),
]


class CompositeThreadsTest(HostTestCase):

    def test_every_composite_is_the_same_whatever_the_thread_count(self):
        for base_type in (RGB, GRAY, INDEXED):
            for width, height in SIZES:
                for name, operation in OPERATIONS:
                    what = '%s of base type %d, %dx%d' % (name, base_type, width, height)
                    results = []
                    for threads in THREADS:
                        hostsim.reset()
                        hostsim.set_setting('threads', threads)
                        results.append(state(operation(*stack(base_type, width, height))))
                    for threads, result in zip(THREADS[1:], results[1:]):
                        self.assertTrue(result == results[0], '%s: %d threads' % (what, threads))


if __name__ == '__main__':
    unittest.main()
