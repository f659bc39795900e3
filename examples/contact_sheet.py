#!/usr/bin/env python2.7
"""A plug-in that lays a folder of pictures out on one sheet, as small prints side by side.

"py-contact-sheet" (image, drawable, folder, columns, cell, gap) makes the image a sheet of
cells `cell` pixels wide and high with `gap` pixels between them and around them, on the
context's background colour: the image's own picture in the first cell, then every picture of
the folder the host reads (by name; files file-load refuses are skipped), each scaled to fit its cell
with its proportions kept and centred in it. Each picture comes in as a layer made from the
other image's drawable (converted to the sheet's type), and the sheet is flattened at the end;
the other images are deleted as soon as their layer is made. Returns how many pictures the
sheet holds.

    scripts/morv-run examples/contact_sheet.py py-contact-sheet examples/sample.png active \
        build/photos 3 96 6 -o sheet.png
"""
import os

import morv
from morvconst import INTERPOLATION_CUBIC
from morvplugin import Drawable, Image, Int, String, main, procedure


def readable_pictures(folder):
    """The pictures of the folder file-load reads, by name: (name, image)."""
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if not os.path.isfile(path):
            continue
        try:
            yield name, morv.pdb.file_load(path, path)
        except RuntimeError:
            continue  # file-load failed: not a picture the host reads


def fitted(width, height, cell):
    """The size of a picture of width x height scaled to fit a square cell, proportions kept."""
    scale = min(float(cell) / width, float(cell) / height)
    return max(1, int(width * scale + 0.5)), max(1, int(height * scale + 0.5))


def place_in_cell(sheet, layer, index, columns, cell, gap):
    width, height = fitted(layer.width, layer.height, cell)
    morv.pdb.morv_layer_scale(layer, width, height, 0)
    column, row = index % columns, index // columns
    layer.set_offsets(gap + column * (cell + gap) + (cell - width) // 2,
                      gap + row * (cell + gap) + (cell - height) // 2)
    sheet.add_layer(layer, 0)


@procedure("py-contact-sheet", "Lay a folder of pictures out on one sheet", menu="Filters/Combine",
           image_types="RGB*, GRAY*",
           params=[Image("image"), Drawable("drawable"),
                   String("folder", ".", "The folder whose pictures join the image's own"),
                   Int("columns", 3, "Cells across", 1, 64),
                   Int("cell", 96, "The width and height of a cell in pixels", 8, 4096),
                   Int("gap", 6, "Pixels between the cells and around them", 0, 256)],
           results=[Int("pictures", description="How many pictures the sheet holds")])
def contact_sheet(image, drawable, folder, columns, cell, gap):
    """Makes the image a contact sheet of its picture and the folder's."""
    pdb = morv.pdb
    own = pdb.morv_layer_new_from_drawable(drawable, image)
    for layer in list(image.layers):
        image.remove_layer(layer)
    layers = [own]
    for name, picture in readable_pictures(folder):
        try:
            merged = picture.flatten()  # what the picture shows, as one layer
            layer = pdb.morv_layer_new_from_drawable(merged, image)
            layer.name = name
            layers.append(layer)
        finally:
            pdb.morv_image_delete(picture)
    rows = (len(layers) + columns - 1) // columns
    image.resize(gap + min(columns, len(layers)) * (cell + gap), gap + rows * (cell + gap), 0, 0)
    for index, layer in enumerate(layers):
        place_in_cell(image, layer, index, columns, cell, gap)
    image.flatten()
    return len(layers)


if __name__ == "__main__":
    main()
