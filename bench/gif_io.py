"""GIF save and load of a 4096 x 4096 photo-like indexed picture (256 colours), against giflib
called directly from C in the same process (libmorvbench_gif.so, built from
bench/gif_reference.c), with Pillow's save and load of the same picture beside (Python 3,
where Pillow is):

- file-gif-save of the layer, against giflib writing the same indices and colour table from
  one buffer: at most 1.2x;
- file-gif-load of the file saved, against giflib reading it into one buffer: at most 1.1x;
- file-gif-save of a 4096 x 4096 RGBA photo-like picture, whose colours the host's quantizer
  reduces to 256, beside the indexed save: the difference is the quantizer's time (no target).

rows() gives the rows in the form bench/pixels.py prints: ratio = morv time / reference time.
"""
from __future__ import print_function

import ctypes
import os
import shutil
import sys
import tempfile

import morv
import png_io
from timing import best_each

INDEXED, INDEXED_IMAGE, RGB, RGBA_IMAGE = 2, 4, 0, 1
SAVE_TARGET, LOAD_TARGET = 1.2, 1.1

try:
    from PIL import Image as PILImage
except ImportError:  # Python 2.7: Debian has no Pillow for it
    PILImage = None


def reference_library():
    """The C references, from the build's out/lib beside the module's out/python."""
    path = os.path.join(os.path.dirname(os.path.abspath(morv.__file__)), os.pardir, 'lib',
                        'libmorvbench_gif.so')
    library = ctypes.CDLL(path)
    library.morvbench_gif_write.restype = ctypes.c_int
    library.morvbench_gif_write.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int,
                                            ctypes.c_int, ctypes.c_char_p, ctypes.c_int]
    library.morvbench_gif_read.restype = ctypes.c_void_p
    library.morvbench_gif_read.argtypes = [ctypes.c_char_p] + [ctypes.POINTER(ctypes.c_int)] * 2
    library.morvbench_gif_free.restype = None
    library.morvbench_gif_free.argtypes = [ctypes.c_void_p]
    library.morvbench_gif_picture.restype = None
    library.morvbench_gif_picture.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.c_int,
                                              ctypes.c_uint]
    return library


def read(library, path):
    """giflib's read of the first frame of `path`: (width, height, indices)."""
    width, height = ctypes.c_int(), ctypes.c_int()
    pixels = library.morvbench_gif_read(png_io.c_path(path), ctypes.byref(width),
                                        ctypes.byref(height))
    if not pixels:
        raise IOError('giflib could not read %s' % path)
    try:
        data = ctypes.string_at(pixels, width.value * height.value)
    finally:
        library.morvbench_gif_free(pixels)
    return width.value, height.value, data


def palette():
    """256 colours: a ramp of hues and levels, as a photograph's palette spreads."""
    return bytes(bytearray(((i * 37) % 256, (i * 91 + 40) % 256, (255 - i * 3) % 256)[c]
                           for i in range(256) for c in range(3)))


def rows(repeat, size=4096):
    library = reference_library()
    buffer = ctypes.create_string_buffer(size * size)
    library.morvbench_gif_picture(buffer, size, size, 1)
    indices = buffer.raw
    colors = palette()
    image = morv.Image(size, size, INDEXED)
    image.colormap = colors
    layer = morv.Layer(image, 'picture', size, size, INDEXED_IMAGE, 100.0, 0)
    image.add_layer(layer, 0)
    layer.get_pixel_rgn(0, 0, size, size, True)[:, :] = indices
    png_library = png_io.reference_library()
    photo = morv.Image(size, size, RGB)
    photo_layer = morv.Layer(photo, 'photo', size, size, RGBA_IMAGE, 100.0, 0)
    photo.add_layer(photo_layer, 0)
    photo_layer.get_pixel_rgn(0, 0, size, size, True)[:, :] = png_io.photo(png_library, size)
    directory = tempfile.mkdtemp(prefix='morv-bench-gif-')
    path = os.path.join(directory, 'picture.gif')
    reference_path = os.path.join(directory, 'reference.gif')
    pillow_path = os.path.join(directory, 'pillow.gif')
    photo_path = os.path.join(directory, 'photo.gif')
    result = []
    try:
        def save():
            morv.pdb.file_gif_save(image, layer, path, path, 0, 0, 0, 100, 0, 256, '')

        def giflib_write():
            if library.morvbench_gif_write(png_io.c_path(reference_path), indices, size, size,
                                           colors, 256):
                raise RuntimeError('giflib could not write %s' % reference_path)

        def load():
            morv.delete(morv.pdb.file_gif_load(path, path))

        def giflib_read():
            pixels = library.morvbench_gif_read(png_io.c_path(path), ctypes.byref(ctypes.c_int()),
                                                ctypes.byref(ctypes.c_int()))
            if not pixels:
                raise RuntimeError('giflib could not read %s' % path)
            library.morvbench_gif_free(pixels)

        def quantized_save():
            morv.pdb.file_gif_save(photo, photo_layer, photo_path, photo_path, 0, 0, 0, 100, 0,
                                   256, '')

        save_time, write_time = best_each([save, giflib_write], repeat)
        if read(library, path)[2] != indices:
            raise RuntimeError('the saved file does not hold the picture')
        load_time, read_time = best_each([load, giflib_read], repeat)
        quantized_time, = best_each([quantized_save], repeat)
        name = '%d^2 indexed' % size
        result += [('file-gif-save, ' + name, save_time, 'giflib write', write_time,
                    save_time / write_time, SAVE_TARGET),
                   ('file-gif-load, ' + name, load_time, 'giflib read', read_time,
                    load_time / read_time, LOAD_TARGET),
                   ('file-gif-save, %d^2 RGBA photo' % size, quantized_time,
                    'indexed save', save_time, quantized_time / save_time, None)]
        print('GIF of %dx%d indexed picture: file %.1f MB (giflib\'s %.1f MB); the quantizer of '
              'the RGBA photo takes %.3f s of its save (%.1f MB)'
              % (size, size, os.path.getsize(path) / 1e6, os.path.getsize(reference_path) / 1e6,
                 quantized_time - save_time, os.path.getsize(photo_path) / 1e6))
        if PILImage is not None:
            picture = PILImage.frombytes('P', (size, size), indices)
            picture.putpalette(colors)

            def pillow_save():
                picture.save(pillow_path, 'GIF', optimize=False, interlace=False)

            def pillow_load():
                with PILImage.open(path) as read_image:
                    read_image.load()

            pillow_save_time, pillow_load_time = best_each([pillow_save, pillow_load], repeat)
            result += [('Pillow GIF save, ' + name, pillow_save_time, 'giflib write', write_time,
                        pillow_save_time / write_time, None),
                       ('Pillow GIF load, ' + name, pillow_load_time, 'giflib read', read_time,
                        pillow_load_time / read_time, None)]
    finally:
        shutil.rmtree(directory)
    return result


if __name__ == '__main__':
    for row in rows(int(sys.argv[1]) if len(sys.argv) > 1 else 3):
        print('%-36s %8.4f   %-14s %8.4f %7.3g   %s' % row)
