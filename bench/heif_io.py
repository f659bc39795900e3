"""AVIF save and load of a 4096 x 4096 RGBA photo-like picture (opaque), against libheif called
directly from C in the same process (libmorvbench_heif.so, built from bench/heif_reference.c):

- file-heif-save of a layer at quality 80, against libheif encoding the same bytes with the same
  encoder, quality and colour description: at most 1.2x;
- file-heif-load of the file saved, against libheif decoding it into one buffer: at most 1.1x.

Both sides use libaom for AV1 encoding and dav1d for decoding, as libheif picks them.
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

RGBA = 1
QUALITY = 80
SAVE_TARGET, LOAD_TARGET = 1.2, 1.1


def reference_library():
    """The C references, from the build's out/lib beside the module's out/python."""
    path = os.path.join(os.path.dirname(os.path.abspath(morv.__file__)), os.pardir, 'lib',
                        'libmorvbench_heif.so')
    library = ctypes.CDLL(path)
    library.morvbench_heif_read.restype = ctypes.c_void_p
    library.morvbench_heif_read.argtypes = [ctypes.c_char_p] + [ctypes.POINTER(ctypes.c_int)] * 3
    library.morvbench_heif_free.restype = None
    library.morvbench_heif_free.argtypes = [ctypes.c_void_p]
    library.morvbench_heif_write.restype = ctypes.c_int
    library.morvbench_heif_write.argtypes = [ctypes.c_char_p, ctypes.c_char_p] + [ctypes.c_int] * 4
    return library


def rows(repeat, size=4096):
    library = reference_library()
    data = png_io.photo(png_io.reference_library(), size)
    image = morv.Image(size, size, 0)
    layer = morv.Layer(image, 'photo', size, size, RGBA, 100.0, 0)
    image.add_layer(layer, 0)
    layer.get_pixel_rgn(0, 0, size, size, True)[:, :] = data
    directory = tempfile.mkdtemp(prefix='morv-bench-heif-')
    path = os.path.join(directory, 'photo.avif')
    reference_path = png_io.c_path(os.path.join(directory, 'reference.avif'))
    try:
        def save():
            morv.pdb.file_heif_save(image, layer, path, path, QUALITY, 0)

        def libheif_write():
            if not library.morvbench_heif_write(reference_path, data, size, size, QUALITY, 0):
                raise RuntimeError('libheif could not write the reference file')

        def load():
            morv.delete(morv.pdb.file_heif_load(path, path))

        def libheif_read():
            pixels = library.morvbench_heif_read(png_io.c_path(path), ctypes.byref(ctypes.c_int()),
                                                 ctypes.byref(ctypes.c_int()),
                                                 ctypes.byref(ctypes.c_int()))
            if not pixels:
                raise RuntimeError('libheif could not read %s' % path)
            library.morvbench_heif_free(pixels)

        save_time, write_time = best_each([save, libheif_write], repeat)
        load_time, read_time = best_each([load, libheif_read], repeat)
        print('AVIF of %dx%d RGBA photo-like picture at quality %d: file %.1f MB, libheif\'s %.1f MB'
              % (size, size, QUALITY, os.path.getsize(path) / 1e6,
                 os.path.getsize(reference_path) / 1e6))
    finally:
        shutil.rmtree(directory)
    name = '%d^2 RGBA photo' % size
    return [('file-heif-save, ' + name, save_time, 'libheif AVIF write', write_time,
             save_time / write_time, SAVE_TARGET),
            ('file-heif-load, ' + name, load_time, 'libheif decode', read_time,
             load_time / read_time, LOAD_TARGET)]
