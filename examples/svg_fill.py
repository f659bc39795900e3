#!/usr/bin/env python2.7
"""A plug-in that paints the shapes of an SVG file onto a picture.

It registers one procedure, "py-svg-fill" (run mode, image, drawable, SVG file name,
colour), which imports the paths of the SVG file into the image as vectors objects, turns
them into the image's selection, and fills the selection on the drawable with the colour:
the colour goes into the shadow buffer, which the host merges back inside the selection,
blending the antialiased edges. Run it on the sample picture with:

    scripts/morv-run examples/svg_fill.py py-svg-fill examples/sample.png active \
        examples/stencil.svg '#ffcc00' -o stencil.png
"""
import morv

PROCEDURE = "py-svg-fill"

# Host codes: the procedure type, the parameter types and the channel operations used below.
PLUGIN = 1
PDB_INT32, PDB_STRING, PDB_COLOR, PDB_IMAGE, PDB_DRAWABLE = 0, 4, 10, 13, 16
CHANNEL_OP_ADD, CHANNEL_OP_REPLACE = 0, 2


def query():
    morv.install_procedure(
        PROCEDURE,
        "Fills the shapes of an SVG file on the drawable",
        "Imports every path of the SVG file as a vectors object of the image, selects what "
        "they enclose and fills that part of the drawable with the colour.",
        "morv examples", "morv examples", "2024",
        "<Image>/Filters/Render/_SVG Fill...", "RGB*",
        PLUGIN,
        [(PDB_INT32, "run-mode", "The run mode"),
         (PDB_IMAGE, "image", "The image"),
         (PDB_DRAWABLE, "drawable", "The drawable to paint on"),
         (PDB_STRING, "svg-file", "The SVG file whose shapes are filled"),
         (PDB_COLOR, "color", "The fill colour")],
        [])


def select_paths(image, paths):
    """The image's selection becomes what the paths enclose."""
    for i, vectors in enumerate(paths):
        vectors.to_selection(CHANNEL_OP_REPLACE if i == 0 else CHANNEL_OP_ADD)


def selects_anything(image):
    selection = image.selection
    mask = selection.get_pixel_rgn(0, 0, selection.width, selection.height, False, False)
    return mask[:, :].strip(b"\0") != b""


def fill_selection(drawable, color):
    """Writes the colour over the selection's bounds into the shadow and merges it back."""
    x1, y1, x2, y2 = drawable.mask_bounds
    width, height = x2 - x1, y2 - y1
    if width <= 0 or height <= 0:
        return
    pixel = bytearray(int(c * 255 + 0.5) for c in (color.r, color.g, color.b))
    if drawable.has_alpha:
        pixel.append(255)
    target = drawable.get_pixel_rgn(x1, y1, width, height, True, True)
    target[x1:x2, y1:y2] = bytes(pixel * (width * height))
    drawable.flush()
    drawable.merge_shadow(True)
    drawable.update(x1, y1, width, height)


def svg_fill(image, drawable, svg_file, color):
    if not drawable.is_rgb:
        raise ValueError("svg fill needs an RGB drawable")
    paths = morv.vectors_import_from_file(image, svg_file)
    select_paths(image, paths)
    if not selects_anything(image):
        raise ValueError("the shapes of %s lie outside the image" % svg_file)
    fill_selection(drawable, color)


def run(name, args):
    run_mode, image, drawable, svg_file, color = args
    svg_fill(image, drawable, svg_file, color)


if __name__ == "__main__":
    morv.main(None, None, query, run)
