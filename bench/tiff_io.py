"""TIFF save and load of a 4096 x 4096 photo-like RGB picture (bench/png_reference.c's), LZW
with horizontal differencing in strips of 64 rows as file-save writes it, against libtiff
called directly from C in the same process (libmorvbench_tiff.so, built from
bench/tiff_reference.c), with Pillow's save and load of the same picture beside (Python 3):

- file-tiff-save of a layer, against libtiff writing the same strips from one buffer: at most
  1.2x;
- file-tiff-load of the file saved, against libtiff reading its strips into one buffer: at
  most 1.1x.

rows() gives the rows in the form bench/pixels.py prints: ratio = morv time / reference time.
"""
from __future__ import print_function

import ctypes
import io
import os
import shutil
import tempfile

import morv
import png_io
from timing import best_each

try:
    from PIL import Image as PILImage
except ImportError:  # Python 2.7
    PILImage = None

RGB, RGB_IMAGE = 0, 0
LZW, COMPRESSION_LZW = 1, 5  # file-tiff-save's code, libtiff's
SAVE_TARGET, LOAD_TARGET = 1.2, 1.1


def reference_library():
    """The C references, from the build's out/lib beside the module's out/python."""
    path = os.path.join(os.path.dirname(os.path.abspath(morv.__file__)), os.pardir, 'lib',
                        'libmorvbench_tiff.so')
    library = ctypes.CDLL(path)
    library.morvbench_tiff_write.restype = ctypes.c_int
    library.morvbench_tiff_write.argtypes = [ctypes.c_char_p, ctypes.c_char_p] + [ctypes.c_int] * 4
    library.morvbench_tiff_read.restype = ctypes.c_void_p
    library.morvbench_tiff_read.argtypes = [ctypes.c_char_p] + [ctypes.POINTER(ctypes.c_int)] * 3
    library.morvbench_tiff_free.restype = None
    library.morvbench_tiff_free.argtypes = [ctypes.c_void_p]
    return library


def read(library, path):
    """libtiff's read of `path`: (width, height, channels, bytes)."""
    width, height, channels = ctypes.c_int(), ctypes.c_int(), ctypes.c_int()
    pixels = library.morvbench_tiff_read(png_io.c_path(path), ctypes.byref(width),
                                         ctypes.byref(height), ctypes.byref(channels))
    if not pixels:
        raise IOError('libtiff could not read %s' % path)
    try:
        data = ctypes.string_at(pixels, width.value * height.value * channels.value)
    finally:
        library.morvbench_tiff_free(pixels)
    return width.value, height.value, channels.value, data


def rows(repeat, size=4096):
    library = reference_library()
    rgba = png_io.photo(png_io.reference_library(), size)
    data = rgb_of(rgba)
    image = morv.Image(size, size, RGB)
    layer = morv.Layer(image, 'photo', size, size, RGB_IMAGE, 100.0, 0)
    image.add_layer(layer, 0)
    layer.get_pixel_rgn(0, 0, size, size, True)[:, :] = data
    directory = tempfile.mkdtemp(prefix='morv-bench-tiff-')
    path = os.path.join(directory, 'photo.tif')
    direct = os.path.join(directory, 'direct.tif')
    try:
        def save():
            morv.pdb.file_tiff_save(image, layer, path, path, LZW, 8)

        def libtiff_write():
            if not library.morvbench_tiff_write(png_io.c_path(direct), data, size, size, 3,
                                                COMPRESSION_LZW):
                raise RuntimeError('libtiff could not write %s' % direct)

        def load():
            morv.delete(morv.pdb.file_tiff_load(path, path, 0))

        def libtiff_read():
            pixels = library.morvbench_tiff_read(png_io.c_path(path), ctypes.byref(ctypes.c_int()),
                                                 ctypes.byref(ctypes.c_int()),
                                                 ctypes.byref(ctypes.c_int()))
            if not pixels:
                raise RuntimeError('libtiff could not read %s' % path)
            library.morvbench_tiff_free(pixels)

        save_time, write_time = best_each([save, libtiff_write], repeat)
        if read(library, path)[3] != data:
            raise RuntimeError('the saved file does not hold the picture')
        load_time, read_time = best_each([load, libtiff_read], repeat)
        print('TIFF of %dx%d RGB photo-like picture, LZW: file %.1f MB, libtiff\'s %.1f MB'
              % (size, size, os.path.getsize(path) / 1e6, os.path.getsize(direct) / 1e6))
        name = '%d^2 RGB photo' % size
        result = [('file-tiff-save, ' + name, save_time, 'libtiff write', write_time,
                   save_time / write_time, SAVE_TARGET),
                  ('file-tiff-load, ' + name, load_time, 'libtiff read', read_time,
                   load_time / read_time, LOAD_TARGET)]
        if PILImage is not None:
            picture = PILImage.frombytes('RGB', (size, size), data)

            def pillow_save():
                picture.save(os.path.join(directory, 'pillow.tif'), 'TIFF', compression='tiff_lzw')

            def pillow_load():
                with PILImage.open(path) as read_back:
                    read_back.load()

            pillow_save_time, pillow_load_time = best_each([pillow_save, pillow_load], repeat)
            result += [('Pillow TIFF save, ' + name, pillow_save_time, 'libtiff write', write_time,
                        pillow_save_time / write_time, None),
                       ('Pillow TIFF load, ' + name, pillow_load_time, 'libtiff read', read_time,
                        pillow_load_time / read_time, None)]
    finally:
        shutil.rmtree(directory)
        morv.delete(image)
    return result


def rgb_of(rgba):
    """The RGB bytes of RGBA bytes."""
    out = bytearray(len(rgba) // 4 * 3)
    source = bytearray(rgba)
    out[0::3] = source[0::4]
    out[1::3] = source[1::4]
    out[2::3] = source[2::4]
    return bytes(out)
