#!/usr/bin/env python2.7
"""Measures libpng save settings (zlib level and strategy, row filters) on real pictures.

    scripts/morv-python bench/png_choice.py [--repeat N] [--photo-size N] [PNG file ...]

Every picture is read with libpng and written with each setting through libmorvbench_png.so
(bench/png_reference.c, the libpng and zlib the host links). For each setting it prints the
write time over the time of zlib level 6 on the picture's raw bytes, summed over the
pictures, and each file's size over its size with libpng's defaults (level 6, Z_FILTERED,
adaptive filters: what file-png-save wrote before it chose its settings). The host's setting
must stay within 2x of zlib's time and 1.1x of the default sizes. Without file arguments the
pictures are a generated photo-like one and those of DEFAULT_PICTURES found on this machine;
JPEG photos can be given once converted to PNG.

What the measures showed (the choice is compression_level in hostsim/core/formats/png_io.cpp): the
defaults take 4x zlib's time on a 4096 x 4096 photo. Z_FILTERED beats zlib's default
strategy on photos at every level; adaptive filters beat any single filter in size on every
kind of picture and cost little time; RLE and Huffman-only make diagrams and screenshots 1.5x
to 4x larger. With Z_FILTERED and adaptive filters, level 4 takes 1.3x zlib's time on the
photo and stays within 4% of the default sizes except on icons (up to 16% larger); level 5
keeps icons within 9% but takes 1.8x on the photo; level 6 is the default.
"""
from __future__ import division, print_function

import argparse
import glob
import os
import shutil
import sys
import tempfile

import png_io
from timing import best

# Photos, screenshots, diagrams and icons that Debian packages and toolchains install.
DEFAULT_PICTURES = [
    '/usr/lib/google-cloud-sdk/platform/google_appengine/google/appengine/tools/java/jetty12/'
    'jetty-home/modules/demo.d/root/images/jetty-pic.png',
    '/root/.rustup/toolchains/*/share/doc/rust/html/book/img/trpl14-01.png',
    '/root/.rustup/toolchains/*/share/doc/rust/html/rustc/images/llvm-cov-show-01.png',
    '/usr/lib/google-cloud-sdk/platform/gsutil/third_party/requests/ext/ss.png',
    '/usr/share/doc/valgrind/html/images/kcachegrind_xtree.png',
    '/usr/share/doc/nodejs/contributing/doc_img/scatter-plot.png',
    '/usr/share/doc/nodejs/contributing/doc_img/compare-boxplot.png',
    '/usr/share/doc/valgrind/html/images/dh-tree.png',
    '/usr/share/info/gnupg-module-overview.png',
    '/usr/share/icons/Adwaita/512x512/devices/camera-web.png',
    '/usr/share/icons/Adwaita/512x512/mimetypes/image-x-generic.png',
]

Z_DEFAULT, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE = 0, 1, 2, 3
NONE, SUB, UP, AVG, PAETH = 0x08, 0x10, 0x20, 0x40, 0x80
ALL = NONE | SUB | UP | AVG | PAETH
FILTERS = [('none', NONE), ('sub', SUB), ('up', UP), ('paeth', PAETH), ('sub+up+paeth', SUB | UP | PAETH),
           ('all', ALL)]
STRATEGIES = {Z_DEFAULT: 'default', Z_FILTERED: 'filtered', Z_HUFFMAN_ONLY: 'huffman', Z_RLE: 'rle'}


def settings():
    """(label, level, strategy, filters); -1 keeps libpng's default. zlib's levels 1 to 3 and
    its RLE and Huffman-only strategies ignore the other of level and strategy, so those
    pairs are measured once."""
    pairs = [(-1, -1)] + [(level, Z_DEFAULT) for level in (1, 2, 3, 4, 6)]
    pairs += [(level, Z_FILTERED) for level in (4, 5, 6)] + [(1, Z_RLE), (1, Z_HUFFMAN_ONLY)]
    for level, strategy in pairs:
        for filter_name, filters in ([('default', -1)] if level < 0 else FILTERS):
            if level < 0:
                label = 'libpng defaults'
            else:
                label = 'level %d %s, %s' % (level, STRATEGIES[strategy], filter_name)
                if strategy in (Z_RLE, Z_HUFFMAN_ONLY):
                    label = '%s, %s' % (STRATEGIES[strategy], filter_name)
            yield label, level, strategy, filters


def pictures(library, paths, photo_size):
    found = [('photo-like %d^2 RGBA' % photo_size,
              (photo_size, photo_size, 4, png_io.photo(library, photo_size)))]
    for pattern in paths:
        for path in sorted(glob.glob(pattern))[:1]:
            found.append((os.path.basename(path), png_io.read(library, path)))
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('--repeat', type=int, default=1, help='runs of each write')
    parser.add_argument('--photo-size', type=int, default=2048, help='size of the generated photo')
    parser.add_argument('--only', default='', help='measure the settings whose label has this')
    parser.add_argument('files', nargs='*', help='PNG files (default: DEFAULT_PICTURES)')
    options = parser.parse_args()
    library = png_io.reference_library()
    found = pictures(library, options.files or DEFAULT_PICTURES, options.photo_size)
    print('pictures:')
    zlib_times = []
    for name, (width, height, channels, data) in found:
        zlib_times.append(best(
            lambda: library.morvbench_zlib_size(data, len(data), 6), options.repeat))
        print('  %-28s %5d x %-5d %d channels, zlib -6 of the raw bytes %.3f s' % (
            name, width, height, channels, zlib_times[-1]))
    directory = tempfile.mkdtemp(prefix='morv-png-choice-')
    path = os.path.join(directory, 'out.png')
    default_sizes = None
    print()
    print('%-32s %9s %9s %9s %9s  %s' % ('setting', 'time/zlib', 'max time', 'size', 'max size',
                                         'size per picture'))
    try:
        for label, level, strategy, filters in settings():
            if default_sizes is not None and options.only not in label:
                continue
            times, sizes = [], []
            for name, (width, height, channels, data) in found:
                def write():
                    if library.morvbench_png_write(png_io.c_path(path), data, width, height, channels, level,
                                                   strategy, filters):
                        raise RuntimeError('libpng could not write %s' % name)
                times.append(best(write, options.repeat))
                sizes.append(os.path.getsize(path))
            if default_sizes is None:
                default_sizes = sizes
            ratios = [float(size) / default for size, default in zip(sizes, default_sizes)]
            print('%-32s %9.2f %9.2f %9.3f %9.3f  %s' % (
                label, sum(times) / sum(zlib_times),
                max(time / zlib for time, zlib in zip(times, zlib_times)),
                float(sum(sizes)) / sum(default_sizes),
                max(ratios), ' '.join('%.2f' % ratio for ratio in ratios)))
            print('%-32s %9s %9s %9s %9s  %s' % ('', '', '', '', 'time', ' '.join(
                '%.2f' % (time / zlib) for time, zlib in zip(times, zlib_times))))
            sys.stdout.flush()
    finally:
        shutil.rmtree(directory)
    print()
    print('time/zlib: write time over zlib -6 time, summed over the pictures; max time: the')
    print('largest of the pictures\' ratios; size: total bytes over the libpng defaults\' total;')
    print('max size and per picture: each file over its default.')
    return 0


if __name__ == '__main__':
    sys.exit(main())
