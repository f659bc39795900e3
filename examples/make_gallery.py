#!/usr/bin/env python2.7
"""Writes the pictures of the gallery in README.md: the sample and, for each plug-in of the
gallery, the sample after one run, all at twice their size.

    scripts/morv-python examples/make_gallery.py [OUT_DIR]      # OUT_DIR: docs/gallery

The plug-ins run in this process as Python functions (what morvplugin makes of a declared
procedure), on the sample loaded by the host; each result is merged into one layer and saved
by the host's PNG saver (for the selection plug-in: the selection).
"""
from __future__ import print_function

import os
import sys
import types

import morv
from morvconst import CLIP_TO_IMAGE, INTERPOLATION_NONE

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLE = os.path.join(HERE, 'sample.png')

# (picture, example, procedure function, arguments after image and drawable)
GALLERY = [
    ('vignette.png', 'vignette.py', 'vignette', (0.8, 0.6)),
    ('drop-shadow.png', 'drop_shadow.py', 'drop_shadow', (5, 5, 3.0, (0, 0, 0), 70.0)),
    ('border.png', 'border.py', 'add_border', (6, '#3366cc')),
    ('posterize.png', 'posterize.py', 'posterize', (3,)),
    ('select-luminosity.png', 'select_luminosity.py', 'select_by_luminosity', (0.0, False)),
    ('sepia.png', 'sepia.py', 'sepia', (1.0,)),
    ('tone-curve.png', 'tone_curve.py', 'tone_curve', (1.8, 0.3, 'all')),
]


def load_source(name, path):
    """The module of the Python file at path, run under name as an import would run it."""
    module = types.ModuleType(name)
    module.__file__ = path
    sys.modules[name] = module
    with open(path, 'rb') as source:
        exec(compile(source.read(), path, 'exec'), module.__dict__)
    return module


def save(image, drawable, path):
    """Saves the drawable at twice the size of the image, nearest neighbour."""
    image.scale(image.width * 2, image.height * 2, INTERPOLATION_NONE)
    morv.pdb.file_png_save(image, drawable, path, path)


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, '..', 'docs', 'gallery')
    if not os.path.isdir(out_dir):
        os.makedirs(out_dir)
    image = morv.pdb.file_png_load(SAMPLE, SAMPLE)
    save(image, image.layers[0], os.path.join(out_dir, 'sample.png'))
    for picture, script, function, args in GALLERY:
        plugin = load_source('gallery_' + script[:-3], os.path.join(HERE, script))
        image = morv.pdb.file_png_load(SAMPLE, SAMPLE)
        getattr(plugin, function)(image, image.layers[0], *args)
        if picture == 'select-luminosity.png':
            result = image.selection  # the selection itself, white where selected
        elif len(image.layers) > 1:
            result = image.merge_visible_layers(CLIP_TO_IMAGE)
        else:
            result = image.layers[0]
        save(image, result, os.path.join(out_dir, picture))
        print(os.path.join(out_dir, picture))


if __name__ == '__main__':
    main()
