"""Fixtures of the pixel tests: drawables with known pixels, and the host's own view of them.

Pixels are set and read here through the host's functions by ID, never through tiles, regions
or fetchers, so that the tests of those see what really reached the drawable.
"""
import ctypes

import hostlib
import hostsim
import morv
from hostcase import HostTestCase
from hostcodes import BPP, RGB_IMAGE

_lib = hostlib._lib
_lib.morv_drawable_get_pixel.restype = ctypes.POINTER(ctypes.c_ubyte)
_lib.morv_drawable_get_pixel.argtypes = [ctypes.c_int32, ctypes.c_int, ctypes.c_int,
                                         ctypes.POINTER(ctypes.c_int)]
_lib.morv_drawable_set_pixel.argtypes = [ctypes.c_int32, ctypes.c_int, ctypes.c_int,
                                         ctypes.c_int, ctypes.c_char_p]
_glib = ctypes.CDLL('libglib-2.0.so.0')
_glib.g_free.argtypes = [ctypes.c_void_p]


def value(x, y, c):
    """The byte of channel c of pixel (x, y) in a patterned drawable."""
    return (x * 7 + y * 13 + c * 101 + 1) % 256


def pixel(x, y, bpp):
    return bytes(bytearray(value(x, y, c) for c in range(bpp)))


def rect(x, y, width, height, bpp):
    """The patterned bytes of a rectangle, rows top first."""
    return b''.join(pixel(i, j, bpp) for j in range(y, y + height) for i in range(x, x + width))


def set_stored(drawable_id, x, y, data):
    assert _lib.morv_drawable_set_pixel(drawable_id, x, y, len(data), data)


def stored(drawable_id, x, y):
    """The pixel as the host sees it, or None outside the drawable."""
    count = ctypes.c_int(0)
    data = _lib.morv_drawable_get_pixel(drawable_id, x, y, ctypes.byref(count))
    if not data:
        return None
    result = ctypes.string_at(data, count.value)
    _glib.g_free(data)
    return result


def stored_rect(drawable_id, x, y, width, height):
    return b''.join(stored(drawable_id, i, j)
                   for j in range(y, y + height) for i in range(x, x + width))


def patterned_layer(image_id, width, height, layer_type):
    """A morv.Layer whose pixels hold the pattern."""
    layer_id = hostlib.layer(image_id, width, height, layer_type)
    assert layer_id > 0
    bpp = BPP[layer_type]
    for y in range(height):
        for x in range(width):
            set_stored(layer_id, x, y, pixel(x, y, bpp))
    return morv._id2drawable(layer_id)


def select(image_id, x, y, width, height, amount=255):
    selection = _lib.morv_image_get_selection(image_id)
    for j in range(y, y + height):
        for i in range(x, x + width):
            set_stored(selection, i, j, bytes(bytearray([amount])))


class PixelTestCase(HostTestCase):
    """An empty host with an image of 200 x 200 and a clean call log."""

    def setUp(self):
        HostTestCase.setUp(self)
        self.image = hostlib.image(200, 200)
        hostsim.clear_calls()

    def layer(self, width=100, height=70, layer_type=RGB_IMAGE):
        layer = patterned_layer(self.image, width, height, layer_type)
        hostsim.clear_calls()
        return layer

    def call_names(self):
        return [name for name, args in hostsim.calls()]
