"""Direct access to the simulated host library for test fixtures.

Tests make host objects here when the morv call that would make them is not what they test.
"""
import ctypes
import os

from hostcodes import NORMAL_MODE, RGB, RGBA_IMAGE

_lib = ctypes.CDLL(os.path.join(os.environ.get('MORV_TEST_PYTHON_DIR', ''), '..', 'lib',
                                'libmorv.so'))


def c_text(text):
    """A text as the host's C functions take it: UTF-8 bytes. Text (Python 3 str, Python 2.7
    unicode) is encoded; bytes (Python 2.7 str) and None pass unchanged."""
    return text.encode('utf-8') if isinstance(text, type(u'')) else text


class RGBColor(ctypes.Structure):
    _fields_ = [('r', ctypes.c_double), ('g', ctypes.c_double), ('b', ctypes.c_double),
                ('a', ctypes.c_double)]


_lib.morv_layer_new.argtypes = [ctypes.c_int32, ctypes.c_char_p, ctypes.c_int, ctypes.c_int,
                                ctypes.c_int, ctypes.c_double, ctypes.c_int]
_lib.morv_channel_new.argtypes = [ctypes.c_int32, ctypes.c_char_p, ctypes.c_int, ctypes.c_int,
                                  ctypes.c_double, ctypes.POINTER(RGBColor)]
_lib.morv_vectors_new.argtypes = [ctypes.c_int32, ctypes.c_char_p]


def image(width=16, height=8, base_type=RGB):
    return _lib.morv_image_new(width, height, base_type)


def layer(image_id, width=16, height=8, layer_type=RGBA_IMAGE, name='layer'):
    return _lib.morv_layer_new(image_id, c_text(name), width, height, layer_type, 100.0,
                               NORMAL_MODE)


def channel(image_id, width=16, height=8, name='channel'):
    color = RGBColor(0.0, 0.0, 0.0, 1.0)
    return _lib.morv_channel_new(image_id, c_text(name), width, height, 50.0, ctypes.byref(color))


def display(image_id):
    return _lib.morv_display_new(image_id)


def vectors(image_id, name='path'):
    return _lib.morv_vectors_new(image_id, c_text(name))


def delete_image(image_id):
    return _lib.morv_image_delete(image_id)


def delete_drawable(drawable_id):
    return _lib.morv_drawable_delete(drawable_id)


def delete_display(display_id):
    return _lib.morv_display_delete(display_id)
