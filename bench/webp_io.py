"""WebP save and load of a 4096 x 4096 photograph, against libwebp called directly from C in the
same process (libmorvbench_webp.so, built from bench/webp_reference.c), with Pillow beside them
where it is (Python 3's python3-pil):

- file-webp-save of the layer, lossy (quality 90, method 4) of the RGB photograph and lossless
  (quality 25, method 1) of the photograph with an alpha gradient, against libwebp encoding the
  same bytes from one buffer with the same settings: at most 1.2x;
- file-webp-load of each file (a new image, the decoded frame moved into its tiles band by
  band), against libwebp decoding it into one buffer: at most 1.1x;
- Pillow's save and load of the same pictures and files, set against the same references,
  without a target.

The photograph is bench/jpeg_io.py's: astronaut.png of the photographs set-up fetches, tiled to
4096 x 4096, or without them the photo-like picture of bench/png_io.py. rows() gives the rows in
the form bench/pixels.py prints.
"""
from __future__ import print_function

import ctypes
import os
import shutil
import sys
import tempfile

import jpeg_io
import morv
import png_io
from timing import best, best_each

RGB_IMAGE, RGBA_IMAGE = 0, 1
SAVE_TARGET, LOAD_TARGET = 1.2, 1.1
# (name, layer type, quality, lossless, method)
SETTINGS = [('lossy', RGB_IMAGE, 90.0, 0, 4), ('lossless', RGBA_IMAGE, 25.0, 1, 1)]

try:
    from PIL import Image as PILImage
except ImportError:  # Python 2.7
    PILImage = None


def reference_library():
    path = os.path.join(os.path.dirname(os.path.abspath(morv.__file__)), os.pardir, 'lib',
                        'libmorvbench_webp.so')
    library = ctypes.CDLL(path)
    library.morvbench_webp_write.restype = ctypes.c_int
    library.morvbench_webp_write.argtypes = ([ctypes.c_char_p, ctypes.c_char_p] + [ctypes.c_int] * 3
                                             + [ctypes.c_float, ctypes.c_int, ctypes.c_int])
    library.morvbench_webp_read.restype = ctypes.c_void_p
    library.morvbench_webp_read.argtypes = [ctypes.c_char_p] + [ctypes.POINTER(ctypes.c_int)] * 3
    library.morvbench_webp_free.restype = None
    library.morvbench_webp_free.argtypes = [ctypes.c_void_p]
    return library


def photograph_rgb(size):
    """(RGB bytes of the photograph of bench/jpeg_io.py, what it is)."""
    image, layer, what = jpeg_io.photograph(size)
    rgb = layer.get_pixel_rgn(0, 0, size, size, False)[:, :]
    morv.delete(image)
    return rgb, what


def with_alpha(rgb, size):
    """The RGB bytes with an alpha that runs from 0 at the top to 255 at the bottom."""
    out = bytearray(size * size * 4)
    view = memoryview(out)
    for y in range(size):
        row = bytearray(size * 4)
        row[0::4], row[1::4], row[2::4] = (rgb[y * size * 3 + c:(y + 1) * size * 3:3] for c in range(3))
        row[3::4] = bytearray([y * 255 // (size - 1)]) * size
        view[y * size * 4:(y + 1) * size * 4] = row
    return bytes(out)


def rows(repeat, size=4096):
    library = reference_library()
    rgb, what = photograph_rgb(size)
    directory = tempfile.mkdtemp(prefix='morv-bench-webp-')
    c_path = png_io.c_path
    result = []
    try:
        for name, kind, quality, lossless, method in SETTINGS:
            data = rgb if kind == RGB_IMAGE else with_alpha(rgb, size)
            channels = 3 if kind == RGB_IMAGE else 4
            image = morv.Image(size, size, 0)
            layer = morv.Layer(image, 'photo', size, size, kind, 100.0, 0)
            image.add_layer(layer, 0)
            layer.get_pixel_rgn(0, 0, size, size, True)[:, :] = data
            path = os.path.join(directory, name + '.webp')
            reference_path = os.path.join(directory, name + '-reference.webp')

            def save():
                morv.pdb.file_webp_save(image, layer, path, path, quality, lossless, method)

            def libwebp_write():
                if library.morvbench_webp_write(c_path(reference_path), data, size, size, channels,
                                                quality, lossless, method) != 0:
                    raise RuntimeError('libwebp could not write %s' % reference_path)

            def load():
                morv.delete(morv.pdb.file_webp_load(path, path))

            def libwebp_read():
                pixels = library.morvbench_webp_read(c_path(path), ctypes.byref(ctypes.c_int()),
                                                     ctypes.byref(ctypes.c_int()),
                                                     ctypes.byref(ctypes.c_int()))
                if not pixels:
                    raise RuntimeError('libwebp could not read %s' % path)
                library.morvbench_webp_free(pixels)

            # Each measure takes turns with its reference, so that both meet the same spells of
            # a shared machine.
            save_time, write_time = best_each([save, libwebp_write], repeat)
            with open(path, 'rb') as ours, open(reference_path, 'rb') as theirs:
                if ours.read() != theirs.read():
                    raise RuntimeError('file-webp-save wrote other data than libwebp with its settings')
            # A load takes a tenth of a save: three times the runs for the same care against
            # the machine's busy spells (the decoder's band mover is a second thread).
            load_time, read_time = best_each([load, libwebp_read], 3 * repeat)
            label = '%d^2 %s photo' % (size, 'RGB' if channels == 3 else 'RGBA')
            rows_here = [
                ('file-webp-save %s, %s' % (name, label), save_time, 'libwebp encode', write_time,
                 save_time / write_time, SAVE_TARGET),
                ('file-webp-load %s, %s' % (name, label), load_time, 'libwebp decode', read_time,
                 load_time / read_time, LOAD_TARGET)]
            if PILImage is not None:
                picture = PILImage.frombytes('RGB' if channels == 3 else 'RGBA', (size, size), data)
                pillow_path = os.path.join(directory, name + '-pillow.webp')

                def pillow_save():
                    picture.save(pillow_path, 'WEBP', quality=quality, lossless=bool(lossless),
                                 method=method, exact=bool(lossless))

                def pillow_load():
                    with PILImage.open(path) as opened:
                        opened.load()

                pillow_save_time, pillow_load_time = best(pillow_save, repeat), best(pillow_load, repeat)
                rows_here += [
                    ('Pillow WebP save %s, %s' % (name, label), pillow_save_time, 'libwebp encode',
                     write_time, pillow_save_time / write_time, None),
                    ('Pillow WebP load %s, %s' % (name, label), pillow_load_time, 'libwebp decode',
                     read_time, pillow_load_time / read_time, None)]
            print('WebP %s of a %dx%d %s: file %.1f MB' % (name, size, size, what,
                                                           os.path.getsize(path) / 1e6))
            morv.delete(image)
            result += rows_here
    finally:
        shutil.rmtree(directory)
    return result


if __name__ == '__main__':
    for row in rows(int(sys.argv[1]) if sys.argv[1:] else 3):
        print('%-44s %8.4f s  %-16s %8.4f s  %.2fx%s' % (row[0], row[1], row[2], row[3], row[4],
                                                        '' if row[5] is None else ' (target %.1fx)' % row[5]))
