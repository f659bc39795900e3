#!/usr/bin/env python2.7
"""A plug-in that marks a picture with a logo from a file, in one of its corners.

"py-watermark" (image, drawable, logo, corner, margin, opacity) loads the logo file (any format
the host reads) as an image of its own, copies what it shows into a named buffer of the host,
pastes that onto the drawable as a floating selection, moves it into the corner at the margin,
gives it the opacity and anchors it: the logo is composited by its alpha and the opacity. The
buffer and the logo's image are deleted again, so the host's edit buffer (what the user copied
last) stays as it was.

    scripts/morv-run examples/watermark.py py-watermark examples/sample.png active \
        examples/logo.png 3 4 70 -o watermark.png
"""
import morv
from morvplugin import Choice, Drawable, FileName, Image, Int, Slider, main, procedure

CORNERS = ("top-left", "top-right", "bottom-left", "bottom-right")
BUFFER = "py-watermark logo"


def corner_place(corner, width, height, logo_width, logo_height, margin):
    """The logo's top left corner inside a drawable of width x height."""
    x = margin if CORNERS[corner].endswith("left") else width - logo_width - margin
    y = margin if CORNERS[corner].startswith("top") else height - logo_height - margin
    return x, y


@procedure("py-watermark", "Mark the picture with a logo in a corner", menu="Filters/Decor",
           image_types="RGB*, GRAY*",
           params=[Image("image"), Drawable("drawable"),
                   FileName("logo", description="The logo's file, with alpha where it is clear"),
                   Choice("corner", CORNERS, 3, "The corner the logo goes to"),
                   Int("margin", 4, "Pixels between the logo and the edges", 0, 1000),
                   Slider("opacity", 0.0, 100.0, 70.0, "How strongly the logo shows")])
def watermark(image, drawable, logo, corner, margin, opacity):
    """Composites the logo onto the drawable; the drawable's size and type stay."""
    pdb = morv.pdb
    mark = pdb.file_load(logo, logo)
    try:
        name = pdb.morv_edit_named_copy_visible(mark, BUFFER)
    finally:
        pdb.morv_image_delete(mark)
    try:
        floating = pdb.morv_edit_named_paste(drawable, name, 0)
    finally:
        pdb.morv_buffer_delete(name)
    x, y = corner_place(corner, drawable.width, drawable.height, floating.width,
                        floating.height, margin)
    dx, dy = drawable.offsets
    floating.set_offsets(dx + x, dy + y)
    floating.opacity = opacity
    pdb.morv_floating_sel_anchor(floating)
    drawable.update(0, 0, drawable.width, drawable.height)


if __name__ == "__main__":
    main()
