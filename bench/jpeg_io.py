"""JPEG save and load of a 4096 x 4096 photograph, against libjpeg-turbo called directly from C
in the same process (libmorvbench_jpeg.so, built from bench/jpeg_reference.c), with Pillow
beside them where it is (Python 3's python3-pil):

- file-jpeg-save of the layer (quality 90, 4:2:0, baseline), against libjpeg writing the same
  RGB bytes from one buffer with the same settings: at most 1.2x;
- file-jpeg-load of that file (a new image, its tiles written band by band), against libjpeg
  reading it into one buffer: at most 1.1x;
- Pillow's save and load of the same picture and file, set against the same references,
  without a target.

The photograph is astronaut.png of the photographs set-up fetches (build/photos), tiled to
4096 x 4096 so that it keeps a photograph's detail at every scale; without them, the photo-like
picture of bench/png_io.py. rows() gives the rows in the form bench/pixels.py prints.
"""
from __future__ import print_function

import ctypes
import os
import shutil
import sys
import tempfile

import morv
import png_io
from timing import best

RGB_IMAGE = 0
SAVE_TARGET, LOAD_TARGET = 1.2, 1.1
QUALITY, SUBSAMPLING_420 = 90, 2

try:
    from PIL import Image as PILImage
except ImportError:  # Python 2.7
    PILImage = None


def reference_library():
    path = os.path.join(os.path.dirname(os.path.abspath(morv.__file__)), os.pardir, 'lib',
                        'libmorvbench_jpeg.so')
    library = ctypes.CDLL(path)
    library.morvbench_jpeg_write.restype = ctypes.c_int
    library.morvbench_jpeg_write.argtypes = [ctypes.c_char_p, ctypes.c_char_p] + [ctypes.c_int] * 7
    library.morvbench_jpeg_read.restype = ctypes.c_void_p
    library.morvbench_jpeg_read.argtypes = [ctypes.c_char_p] + [ctypes.POINTER(ctypes.c_int)] * 3
    library.morvbench_jpeg_free.restype = None
    library.morvbench_jpeg_free.argtypes = [ctypes.c_void_p]
    return library


def photo_file():
    build = os.path.join(os.path.dirname(os.path.abspath(morv.__file__)), os.pardir, os.pardir)
    for folder in (os.environ.get('MORV_PHOTOS'), os.path.join(build, 'photos')):
        if folder and os.path.isfile(os.path.join(folder, 'astronaut.png')):
            return os.path.join(folder, 'astronaut.png')
    return None


def photograph(size):
    """(image, layer, what it is) of an RGB photograph of size x size."""
    source = photo_file()
    if source:
        photo = morv.pdb.file_png_load(source, source)
        side = photo.width
        tile = photo.layers[0].get_pixel_rgn(0, 0, side, side, False)[:, :]
        morv.delete(photo)
        image = morv.Image(size, size, 0)
        layer = morv.Layer(image, 'photo', size, size, RGB_IMAGE, 100.0, 0)
        image.add_layer(layer, 0)
        region = layer.get_pixel_rgn(0, 0, size, size, True)
        for y in range(0, size, side):
            for x in range(0, size, side):
                region[x:min(x + side, size), y:min(y + side, size)] = (
                    tile if x + side <= size and y + side <= size else
                    b''.join(tile[r * side * 3:(r * side + min(side, size - x)) * 3]
                             for r in range(min(side, size - y))))
        return image, layer, 'astronaut.png tiled (its own detail, 512 x 512 tiles)'
    data = png_io.photo(png_io.reference_library(), size)
    rgb = b''.join(data[i:i + 3] for i in range(0, len(data), 4))
    image = morv.Image(size, size, 0)
    layer = morv.Layer(image, 'photo', size, size, RGB_IMAGE, 100.0, 0)
    image.add_layer(layer, 0)
    layer.get_pixel_rgn(0, 0, size, size, True)[:, :] = rgb
    return image, layer, 'photo-like picture (no build/photos)'


def rows(repeat, size=4096):
    library = reference_library()
    image, layer, what = photograph(size)
    data = layer.get_pixel_rgn(0, 0, size, size, False)[:, :]
    directory = tempfile.mkdtemp(prefix='morv-bench-jpeg-')
    path = os.path.join(directory, 'photo.jpg')
    reference_path = os.path.join(directory, 'reference.jpg')
    c_path = png_io.c_path
    try:
        def save():
            morv.pdb.file_jpeg_save(image, layer, path, path, QUALITY, SUBSAMPLING_420, 0, 0, 0, '')

        def libjpeg_write():
            if library.morvbench_jpeg_write(c_path(reference_path), data, size, size, 3, QUALITY,
                                            SUBSAMPLING_420, 0, 0) != 0:
                raise RuntimeError('libjpeg could not write %s' % reference_path)

        def load():
            morv.delete(morv.pdb.file_jpeg_load(path, path, 0))

        def libjpeg_read():
            pixels = library.morvbench_jpeg_read(c_path(path), ctypes.byref(ctypes.c_int()),
                                                 ctypes.byref(ctypes.c_int()),
                                                 ctypes.byref(ctypes.c_int()))
            if not pixels:
                raise RuntimeError('libjpeg could not read %s' % path)
            library.morvbench_jpeg_free(pixels)

        save_time, write_time = best(save, repeat), best(libjpeg_write, repeat)
        # The same settings make the same entropy data: the files differ in their headers only.
        with open(path, 'rb') as ours, open(reference_path, 'rb') as theirs:
            ours_data, theirs_data = ours.read(), theirs.read()
        if ours_data[ours_data.index(b'\xff\xdb'):] != theirs_data[theirs_data.index(b'\xff\xdb'):]:
            raise RuntimeError('file-jpeg-save wrote other data than libjpeg with its settings')
        load_time, read_time = best(load, repeat), best(libjpeg_read, repeat)
        result = [
            ('file-jpeg-save, %d^2 photo' % size, save_time, 'libjpeg-turbo write', write_time,
             save_time / write_time, SAVE_TARGET),
            ('file-jpeg-load, %d^2 photo' % size, load_time, 'libjpeg-turbo read', read_time,
             load_time / read_time, LOAD_TARGET)]
        if PILImage is not None:
            picture = PILImage.frombytes('RGB', (size, size), data)
            pillow_path = os.path.join(directory, 'pillow.jpg')

            def pillow_save():
                picture.save(pillow_path, 'JPEG', quality=QUALITY, subsampling=SUBSAMPLING_420)

            def pillow_load():
                with PILImage.open(path) as opened:
                    opened.load()

            result += [
                ('Pillow JPEG save, %d^2 photo' % size, best(pillow_save, repeat),
                 'libjpeg-turbo write', write_time, None, None),
                ('Pillow JPEG load, %d^2 photo' % size, best(pillow_load, repeat),
                 'libjpeg-turbo read', read_time, None, None)]
            for i in (2, 3):
                name, elapsed, reference_name, reference, _, target = result[i]
                result[i] = (name, elapsed, reference_name, reference, elapsed / reference, target)
        print('JPEG of a %dx%d %s: file %.1f MB at quality %d, 4:2:0'
              % (size, size, what, os.path.getsize(path) / 1e6, QUALITY))
    finally:
        shutil.rmtree(directory)
        morv.delete(image)
    return result


if __name__ == '__main__':
    for row in rows(int(sys.argv[1]) if sys.argv[1:] else 3):
        print('%-34s %8.4f s  %-22s %8.4f s  %.2fx%s' % (row[0], row[1], row[2], row[3], row[4],
                                                        '' if row[5] is None else ' (target %.1fx)' % row[5]))
