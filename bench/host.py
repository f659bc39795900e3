"""Host pixel work, measured against plain C doing the same work in the same run.

Flattening 8 RGBA 2048 x 2048 layers (random colours and alphas, normal mode, full opacity) is
set against reference_over, an integer "over" of the same layers onto an opaque canvas;
plug-in-gauss on a 1024 x 1024 RGBA layer at radii 2, 10 and 50 is set against
reference_box_blur, a running-sum box blur of the same radius along rows and columns, both in
bench/reference.c (libmorvbench). Each measure and its reference run in turn, --repeat times,
and the best of each counts. Ratios are morv time / reference time: lower is faster.
"""
import ctypes
import gc
import os
import timeit

import morv

RGB, RGBA_LAYER, NORMAL = 0, 1, 0


def load_reference():
    lib_dir = os.path.join(os.path.dirname(os.path.abspath(morv.__file__)), os.pardir, 'lib')
    lib = ctypes.CDLL(os.path.join(lib_dir, 'libmorvbench.so'))
    lib.reference_over.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_char_p), ctypes.c_int,
                                   ctypes.c_size_t]
    lib.reference_over.restype = None
    lib.reference_box_blur.argtypes = [ctypes.c_char_p] + [ctypes.c_int] * 4
    lib.reference_box_blur.restype = ctypes.c_int
    return lib


def timed(prepare, function):
    """The time of function(prepare()), prepare untimed."""
    argument = prepare()
    gc.collect()
    start = timeit.default_timer()
    function(argument)
    return timeit.default_timer() - start


def best_pair(measure, reference, repeat):
    """Best times of `measure` and `reference`, each a (prepare, function) pair, run in turn
    `repeat` times so that both see the same load on the machine."""
    times = ([], [])
    for _ in range(repeat):
        for pair, kept in zip((measure, reference), times):
            kept.append(timed(*pair))
    return min(times[0]), min(times[1])


def layer_with(image, data, size):
    layer = morv.Layer(image, 'bench', size, size, RGBA_LAYER, 100.0, NORMAL)
    image.add_layer(layer, 0)
    layer.get_pixel_rgn(0, 0, size, size)[:, :] = data
    return layer


def flatten(lib, repeat, count=8, size=2048):
    layers = [os.urandom(size * size * 4) for _ in range(count)]
    image = morv.Image(size, size, RGB)
    for data in layers:
        layer_with(image, data, size)
    opaque_black = b'\0\0\0\xff' * (size * size)
    canvas = ctypes.create_string_buffer(len(opaque_black))
    pointers = (ctypes.c_char_p * count)(*layers)

    def fresh_canvas():
        ctypes.memmove(canvas, opaque_black, len(opaque_black))

    def reference(_):
        lib.reference_over(canvas, pointers, count, size * size)

    def flatten_copy(copy):
        copy.flatten()

    elapsed, reference_time = best_pair((image.duplicate, flatten_copy), (fresh_canvas, reference),
                                        repeat)
    return [('flatten %d RGBA %d^2' % (count, size), elapsed, 'C int over', reference_time,
             elapsed / reference_time, 1.5)]


def blur(lib, repeat, radii=(2, 10, 50), size=1024):
    data = os.urandom(size * size * 4)
    image = morv.Image(size, size, RGB)
    layer = layer_with(image, data, size)
    region = layer.get_pixel_rgn(0, 0, size, size)
    pixels = ctypes.create_string_buffer(len(data))
    rows = []
    for radius in radii:
        def fresh_layer():
            region[:, :] = data

        def fresh_pixels():
            ctypes.memmove(pixels, data, len(data))

        def gauss(_):
            morv.pdb.plug_in_gauss(image, layer, float(radius), float(radius), 0)

        def box(_):
            lib.reference_box_blur(pixels, size, size, 4, radius)

        elapsed, reference_time = best_pair((fresh_layer, gauss), (fresh_pixels, box), repeat)
        rows.append(('plug-in-gauss r=%d, %d^2 RGBA' % (radius, size), elapsed,
                     'C box blur', reference_time, elapsed / reference_time, 2.0))
    return rows


def rows(repeat):
    """Table rows (measure, seconds, reference, seconds, ratio, target) as bench/pixels.py
    prints them."""
    lib = load_reference()
    return flatten(lib, repeat) + blur(lib, repeat)
