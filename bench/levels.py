"""The work of examples/numpy_levels.py, vectorised with NumPy, against the same work in a plain
Python loop, on the same region of a 512 x 512 RGBA layer.

Both read the region's bytes, make the 256-entry table of the levels (black 30, white 220,
gamma 1.4), put every colour byte through it with alpha kept, and write the result to the
layer's shadow through a second region: NumPy with the example's own levels_table and
level_pixels on numpy.frombuffer of the bytes, the loop with a list table and a bytearray.
rows() gives the row in the form bench/pixels.py prints, ratio = loop time / NumPy time (the
speed-up); no row where the example cannot run (Python 2.7, or no NumPy).
"""
from __future__ import division, print_function

import math
import os
import sys
import types

import morv
from timing import best

try:
    import numpy
except ImportError:
    numpy = None

RGBA_IMAGE, NORMAL_MODE = 1, 0
BLACK, WHITE, GAMMA = 30, 220, 1.4
EXAMPLE = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), 'examples',
                       'numpy_levels.py')


def load_example():
    """The example as a module, run as an import would run it."""
    module = types.ModuleType('numpy_levels_example')
    module.__file__ = EXAMPLE
    with open(EXAMPLE, 'rb') as source:
        exec(compile(source.read(), EXAMPLE, 'exec'), module.__dict__)
    return module


def loop_table(black, white, gamma):
    table = []
    for value in range(256):
        t = min(1.0, max(0.0, (value - black) / (white - black)))
        table.append(int(math.floor(t ** (1.0 / gamma) * 255.0 + 0.5)))
    return table


def rows(repeat, size=512):
    if numpy is None or sys.version_info[0] < 3:
        return []
    example = load_example()
    image = morv.Image(size, size, 0)
    layer = morv.Layer(image, 'levels', size, size, RGBA_IMAGE, 100.0, NORMAL_MODE)
    image.add_layer(layer, 0)
    layer.get_pixel_rgn(0, 0, size, size, True, False)[:, :] = os.urandom(size * size * 4)
    source = layer.get_pixel_rgn(0, 0, size, size, False, False)
    target = layer.get_pixel_rgn(0, 0, size, size, True, True)
    everything = (slice(None), slice(None))

    def vectorised():
        pixels = numpy.frombuffer(source[everything], dtype=numpy.uint8)
        target[everything] = example.level_pixels(pixels.reshape(size, size, 4),
                                                  example.levels_table(BLACK, WHITE, GAMMA), True)

    def python_loop():
        table = loop_table(BLACK, WHITE, GAMMA)
        pixels = bytearray(source[everything])
        for i in range(0, len(pixels), 4):
            pixels[i] = table[pixels[i]]
            pixels[i + 1] = table[pixels[i + 1]]
            pixels[i + 2] = table[pixels[i + 2]]
        target[everything] = pixels

    vectorised()
    by_numpy = numpy.frombuffer(target[everything], dtype=numpy.uint8).astype(numpy.int16)
    python_loop()
    by_loop = numpy.frombuffer(target[everything], dtype=numpy.uint8).astype(numpy.int16)
    if numpy.abs(by_numpy - by_loop).max() > 1:  # NumPy's pow may round apart from libm's
        raise RuntimeError('the NumPy levels and the Python loop differ')
    elapsed, loop = best(vectorised, repeat), best(python_loop, repeat)
    print('NumPy levels of a %d x %d RGBA region: vectorised %.4f s, Python loop %.4f s, '
          '%.0f times faster' % (size, size, elapsed, loop, loop / elapsed))
    return [('levels %d^2 RGBA, NumPy' % size, elapsed, 'Python loop', loop, loop / elapsed,
             None)]
