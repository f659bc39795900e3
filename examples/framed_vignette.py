#!/usr/bin/env python2.7
"""A plug-in that frames a picture in a soft oval, as old portraits are: the middle stays, the
corners fade into a colour.

"py-framed-vignette" (image, drawable, colour, margin, softness) selects the ellipse inside the
picture `margin` pixels from its edges, feathers it by `softness` pixels, inverts the selection
so that the corners are selected, and fills it with the colour through the host's
morv-edit-fill (partly selected pixels partly), the colour set as the background inside a
pushed context. The selection is emptied afterwards; the caller's colours are as they were.

    scripts/morv-run examples/framed_vignette.py py-framed-vignette examples/sample.png active \
        '#f4ecd8' 6 12 -o framed.png
"""
import morv
from morvconst import BACKGROUND_FILL, CHANNEL_OP_REPLACE
from morvplugin import Color, Drawable, Image, Int, main, procedure


@procedure("py-framed-vignette", "Frame the picture in a soft oval", menu="Filters/Decor",
           image_types="RGB*, GRAY*",
           params=[Image("image"), Drawable("drawable"),
                   Color("colour", (244, 236, 216), "The colour the corners fade into"),
                   Int("margin", 6, "Pixels between the oval and the picture's edges", 0, 10000),
                   Int("softness", 12, "How far the oval's edge fades, in pixels", 0, 1000)])
def framed_vignette(image, drawable, colour, margin, softness):
    """Fills the drawable outside a feathered ellipse with the colour."""
    pdb = morv.pdb
    width, height = image.width, image.height
    if 2 * margin >= min(width, height):
        raise ValueError("a margin of %d leaves no oval in a picture of %d x %d"
                         % (margin, width, height))
    # Feathered before it is inverted: the feather counts what lies beyond the image as not
    # selected, which would thin the frame along the edges if the corners were feathered.
    pdb.morv_image_select_ellipse(image, CHANNEL_OP_REPLACE, margin, margin, width - 2 * margin,
                                  height - 2 * margin, 1, 0.0)
    if softness > 0:
        pdb.morv_selection_feather(image, float(softness))
    pdb.morv_selection_invert(image)
    pdb.morv_context_push()
    try:
        pdb.morv_context_set_background(colour)
        pdb.morv_edit_fill(drawable, BACKGROUND_FILL)
    finally:
        pdb.morv_context_pop()
        pdb.morv_selection_none(image)
    drawable.update(0, 0, drawable.width, drawable.height)


if __name__ == "__main__":
    main()
