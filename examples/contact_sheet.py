#!/usr/bin/env python2.7
"""A plug-in that lays a folder of pictures out on one sheet, as small prints side by side.

"py-contact-sheet" (image, drawable, folder, columns, cell, gap, captions) makes the image a
sheet of cells `cell` pixels wide and high with `gap` pixels between them and around them, on
the context's background colour: the image's own picture in the first cell, then every picture of
the folder the host reads (by name; files file-load refuses are skipped), each scaled to fit its cell
with its proportions kept and centred in it. Each picture comes in as a layer made from the
other image's drawable (converted to the sheet's type), and the sheet is flattened at the end;
the other images are deleted as soon as their layer is made. With captions 1 each cell gets a
line below its picture with the file's name (the image's own name for the first), drawn by the
host in DejaVu Sans in the context's foreground colour, shortened with "..." to the cell's
width as the host measures it. Returns how many pictures the sheet holds.

    scripts/morv-run examples/contact_sheet.py py-contact-sheet examples/sample.png active \
        build/photos 3 96 6 1 -o sheet.png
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


CAPTION_FONT = "DejaVu Sans"


def caption_size(cell):
    """The captions' size in pixels for cells of that size."""
    return max(8.0, cell / 10.0)


def fitting_caption(text, size, width):
    """The text, shortened with "..." until the host measures it within width pixels."""
    measure = lambda line: morv.pdb.morv_text_get_extents(line, size, 0, CAPTION_FONT, 0, 0.0,
                                                           0.0, 0.0, 0)[0]
    if measure(text) <= width:
        return text
    while len(text) > 1 and measure(text + "...") > width:
        text = text[:-1]
    return text + "..."


def place_in_cell(sheet, layer, index, columns, cell, cell_height, gap):
    width, height = fitted(layer.width, layer.height, cell)
    morv.pdb.morv_layer_scale(layer, width, height, 0)
    column, row = index % columns, index // columns
    layer.set_offsets(gap + column * (cell + gap) + (cell - width) // 2,
                      gap + row * (cell_height + gap) + (cell - height) // 2)
    sheet.add_layer(layer, 0)


def caption_cell(sheet, text, index, columns, cell, cell_height, gap):
    """The caption below the picture of a cell, centred in its width."""
    size = caption_size(cell)
    line = fitting_caption(text, size, cell)
    width = morv.pdb.morv_text_get_extents(line, size, 0, CAPTION_FONT, 0, 0.0, 0.0, 0.0, 0)[0]
    column, row = index % columns, index // columns
    x = gap + column * (cell + gap) + (cell - width) // 2
    y = gap + row * (cell_height + gap) + cell
    # No drawable (None): the caption is a layer of its own at the top, merged by the flatten.
    morv.pdb.morv_text_fontname(sheet, None, float(x), float(y), line, 0, 1, size, 0, CAPTION_FONT)


@procedure("py-contact-sheet", "Lay a folder of pictures out on one sheet", menu="Filters/Combine",
           image_types="RGB*, GRAY*",
           params=[Image("image"), Drawable("drawable"),
                   String("folder", ".", "The folder whose pictures join the image's own"),
                   Int("columns", 3, "Cells across", 1, 64),
                   Int("cell", 96, "The width and height of a cell in pixels", 8, 4096),
                   Int("gap", 6, "Pixels between the cells and around them", 0, 256),
                   Int("captions", 0, "1: each picture's file name below it", 0, 1)],
           results=[Int("pictures", description="How many pictures the sheet holds")])
def contact_sheet(image, drawable, folder, columns, cell, gap, captions=0):
    """Makes the image a contact sheet of its picture and the folder's."""
    pdb = morv.pdb
    own = pdb.morv_layer_new_from_drawable(drawable, image)
    own_name = os.path.basename(image.filename or "") or image.name
    for layer in list(image.layers):
        image.remove_layer(layer)
    layers, names = [own], [own_name]
    for name, picture in readable_pictures(folder):
        try:
            merged = picture.flatten()  # what the picture shows, as one layer
            layer = pdb.morv_layer_new_from_drawable(merged, image)
            layer.name = name
            layers.append(layer)
            names.append(name)
        finally:
            pdb.morv_image_delete(picture)
    cell_height = cell
    if captions:
        cell_height += pdb.morv_text_get_extents("Ag", caption_size(cell), 0, CAPTION_FONT, 0,
                                                 0.0, 0.0, 0.0, 0)[1]
    rows = (len(layers) + columns - 1) // columns
    image.resize(gap + min(columns, len(layers)) * (cell + gap), gap + rows * (cell_height + gap),
                 0, 0)
    for index, layer in enumerate(layers):
        place_in_cell(image, layer, index, columns, cell, cell_height, gap)
    if captions:
        for index, name in enumerate(names):
            caption_cell(image, name, index, columns, cell, cell_height, gap)
    image.flatten()
    return len(layers)


if __name__ == "__main__":
    main()
