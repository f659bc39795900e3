"""PNG save and load of a 4096 x 4096 RGBA photo-like picture, against C references run in the
same process (libmorvbench_png.so, built from bench/png_reference.c):

- file-png-save of a layer, against zlib level 6 over the layer's raw bytes: at most 2x;
- file-png-load of the file saved, against libpng reading the same file into one buffer: at
  most 1.2x.

rows() gives the rows in the form bench/pixels.py prints: ratio = morv time / reference time.
"""
from __future__ import print_function

import ctypes
import os
import shutil
import sys
import tempfile

import morv
from timing import best

RGBA = 1
SAVE_TARGET, LOAD_TARGET = 2.0, 1.2


def reference_library():
    """The C references, from the build's out/lib beside the module's out/python."""
    path = os.path.join(os.path.dirname(os.path.abspath(morv.__file__)), os.pardir, 'lib',
                        'libmorvbench_png.so')
    library = ctypes.CDLL(path)
    library.morvbench_zlib_size.restype = ctypes.c_size_t
    library.morvbench_zlib_size.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.c_int]
    library.morvbench_png_write.restype = ctypes.c_int
    library.morvbench_png_write.argtypes = [ctypes.c_char_p, ctypes.c_char_p] + [ctypes.c_int] * 6
    library.morvbench_png_read.restype = ctypes.c_void_p
    library.morvbench_png_read.argtypes = [ctypes.c_char_p] + [ctypes.POINTER(ctypes.c_int)] * 3
    library.morvbench_free.restype = None
    library.morvbench_free.argtypes = [ctypes.c_void_p]
    library.morvbench_photo.restype = None
    library.morvbench_photo.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.c_int, ctypes.c_uint]
    return library


def c_path(path):
    """A file name as the C references take it: bytes."""
    return path if isinstance(path, bytes) else path.encode(sys.getfilesystemencoding())


def photo(library, size, seed=1):
    """The bytes of a photo-like opaque RGBA picture of size x size."""
    buffer = ctypes.create_string_buffer(size * size * 4)
    library.morvbench_photo(buffer, size, size, seed)
    return buffer.raw


def read(library, path):
    """libpng's read of `path`: (width, height, channels, bytes)."""
    width, height, channels = ctypes.c_int(), ctypes.c_int(), ctypes.c_int()
    pixels = library.morvbench_png_read(c_path(path), ctypes.byref(width), ctypes.byref(height),
                                        ctypes.byref(channels))
    if not pixels:
        raise IOError('libpng could not read %s' % path)
    try:
        data = ctypes.string_at(pixels, width.value * height.value * channels.value)
    finally:
        library.morvbench_free(pixels)
    return width.value, height.value, channels.value, data


def rows(repeat, size=4096):
    library = reference_library()
    data = photo(library, size)
    image = morv.Image(size, size, 0)
    layer = morv.Layer(image, 'photo', size, size, RGBA, 100.0, 0)
    image.add_layer(layer, 0)
    layer.get_pixel_rgn(0, 0, size, size, True)[:, :] = data
    directory = tempfile.mkdtemp(prefix='morv-bench-png-')
    path = os.path.join(directory, 'photo.png')
    try:
        def save():
            morv.pdb.file_png_save(image, layer, path, path)

        def zlib():
            if not library.morvbench_zlib_size(data, len(data), 6):
                raise RuntimeError('zlib failed')

        def load():
            morv.delete(morv.pdb.file_png_load(path, path))

        def libpng_read():
            pixels = library.morvbench_png_read(c_path(path), ctypes.byref(ctypes.c_int()),
                                                ctypes.byref(ctypes.c_int()),
                                                ctypes.byref(ctypes.c_int()))
            if not pixels:
                raise RuntimeError('libpng could not read %s' % path)
            library.morvbench_free(pixels)

        save_time, zlib_time = best(save, repeat), best(zlib, repeat)
        if read(library, path)[3] != data:
            raise RuntimeError('the saved file does not hold the picture')
        load_time, read_time = best(load, repeat), best(libpng_read, repeat)
        print('PNG of %dx%d RGBA photo-like picture: file %.1f MB, zlib -6 of the raw bytes %.1f MB'
              % (size, size, os.path.getsize(path) / 1e6,
                 library.morvbench_zlib_size(data, len(data), 6) / 1e6))
    finally:
        shutil.rmtree(directory)
    name = '%d^2 RGBA photo' % size
    return [('file-png-save, ' + name, save_time, 'zlib -6 raw bytes', zlib_time,
             save_time / zlib_time, SAVE_TARGET),
            ('file-png-load, ' + name, load_time, 'libpng read', read_time,
             load_time / read_time, LOAD_TARGET)]
