#!/usr/bin/env python2.7
"""Writes the pictures of the gallery in README.md: the sample and, for each plug-in of the
gallery, the sample after one run, all at twice their size; then the same on a real
photograph, Chelsea the cat of Debian's python3-skimage (chelsea.png, which set-up unpacks
into build/photos), scaled down to the sample's size on the page, as photo-*.jpg.

    scripts/morv-python examples/make_gallery.py [OUT_DIR]      # OUT_DIR: docs/gallery

The plug-ins run in this process as Python functions (what morvplugin makes of a declared
procedure), on the picture loaded by the host; each result is merged into one layer and saved
by the host's PNG or JPEG saver (for the selection plug-in: the selection). The photograph is
looked for in MORV_PHOTOS, else build/photos; without it the script says so and fails after
writing the sample's pictures. What it writes is the same, byte for byte, on every run.
"""
from __future__ import print_function

import os
import sys
import types

import morv
from morvconst import CLIP_TO_IMAGE, INTERPOLATION_CUBIC, INTERPOLATION_NONE, JPEG_SUBSAMPLING_444

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLE = os.path.join(HERE, 'sample.png')
PHOTO = 'chelsea.png'
PHOTO_SIZE = (192, 128)  # the sample's size on the page; the photograph is 451 x 300

# (picture, example, procedure function, arguments after image and drawable)
GALLERY = [
    ('vignette.png', 'vignette.py', 'vignette', (0.8, 0.6)),
    ('drop-shadow.png', 'drop_shadow.py', 'drop_shadow', (5, 5, 3.0, (0, 0, 0), 70.0)),
    ('border.png', 'border.py', 'add_border', (6, '#3366cc')),
    ('posterize.png', 'posterize.py', 'posterize', (3,)),
    ('select-luminosity.png', 'select_luminosity.py', 'select_by_luminosity', (0.0, False)),
    ('sepia.png', 'sepia.py', 'sepia', (1.0,)),
    ('tone-curve.png', 'tone_curve.py', 'tone_curve', (1.8, 0.3, 'all')),
    ('duotone.png', 'duotone.py', 'duotone', ((27, 42, 73), (242, 215, 160))),
    ('watermark.png', 'watermark.py', 'watermark', (os.path.join(HERE, 'logo.png'), 3, 4, 70.0)),
    ('contact-sheet.png', 'contact_sheet.py', 'contact_sheet', (HERE, 3, 40, 4, 1)),
    ('photo-fix.png', 'photo_fix.py', 'photo_fix', (0, 1.5, 0.6, 2)),
    ('text-watermark.png', 'text_watermark.py', 'text_watermark',
     ('morv 2027', 'DejaVu Sans Bold', 12.0, (255, 255, 255), 3, 3, 80.0)),
    ('framed-vignette.png', 'framed_vignette.py', 'framed_vignette', ((244, 236, 216), 6, 12)),
    ('auto-crop.png', 'auto_crop.py', 'auto_crop', (16,)),
]
# What runs on the picture before a gallery plug-in, to show what it does: (example, procedure
# function, arguments); the auto-crop needs a border to cut away.
FIRST = {'auto-crop.png': ('border.py', 'add_border', (10, '#ffffff'))}


def load_source(name, path):
    """The module of the Python file at path, run under name as an import would run it, once."""
    if name in sys.modules:
        return sys.modules[name]
    module = types.ModuleType(name)
    module.__file__ = path
    sys.modules[name] = module
    with open(path, 'rb') as source:
        exec(compile(source.read(), path, 'exec'), module.__dict__)
    return module


def save_sample(image, drawable, path):
    """Saves the drawable at twice the size of the image, nearest neighbour."""
    image.scale(image.width * 2, image.height * 2, INTERPOLATION_NONE)
    morv.pdb.file_png_save(image, drawable, path, path)


def save_photo(image, drawable, path):
    """Saves the drawable as a JPEG of quality 90 without chroma subsampling."""
    morv.pdb.file_jpeg_save(image, drawable, path, path, 90, JPEG_SUBSAMPLING_444, 0, 1, 0, '')


def load_sample():
    return morv.pdb.file_png_load(SAMPLE, SAMPLE)


def photo_path():
    """Where the photograph is: MORV_PHOTOS, else build/photos; None when it is not there."""
    for folder in (os.environ.get('MORV_PHOTOS'), os.path.join(HERE, '..', 'build', 'photos')):
        if folder and os.path.isfile(os.path.join(folder, PHOTO)):
            return os.path.join(folder, PHOTO)
    return None


def loader_of_photo(path):
    def load_photo():
        image = morv.pdb.file_png_load(path, path)
        image.scale(PHOTO_SIZE[0], PHOTO_SIZE[1], INTERPOLATION_CUBIC)
        return image
    return load_photo


def write_row(out_dir, load, save, prefix, extension):
    """The picture before, then after each plug-in of the gallery."""
    image = load()
    before = prefix.rstrip('-') or 'sample'
    save(image, image.layers[0], os.path.join(out_dir, before + extension))
    print(os.path.join(out_dir, before + extension))
    for picture, script, function, args in GALLERY:
        image = load()
        steps = [FIRST[picture]] if picture in FIRST else []
        for step_script, step_function, step_args in steps + [(script, function, args)]:
            plugin = load_source('gallery_' + step_script[:-3], os.path.join(HERE, step_script))
            getattr(plugin, step_function)(image, image.layers[0], *step_args)
        if picture == 'select-luminosity.png':
            result = image.selection  # the selection itself, white where selected
        elif len(image.layers) > 1:
            result = image.merge_visible_layers(CLIP_TO_IMAGE)
        else:
            result = image.layers[0]
        path = os.path.join(out_dir, prefix + picture[:-len('.png')] + extension)
        save(image, result, path)
        print(path)


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, '..', 'docs', 'gallery')
    if not os.path.isdir(out_dir):
        os.makedirs(out_dir)
    write_row(out_dir, load_sample, save_sample, '', '.png')
    photo = photo_path()
    if photo is None:
        sys.stderr.write('make_gallery.py: the photograph %s is not in MORV_PHOTOS or build/photos '
                         '(scripts/setup unpacks it); its row is not written\n' % PHOTO)
        sys.exit(1)
    write_row(out_dir, loader_of_photo(photo), save_photo, 'photo-', '.jpg')


if __name__ == '__main__':
    main()
