#!/usr/bin/env python2.7
"""A plug-in that cuts away a uniform border round a picture: a scan's white margin, a frame.

"py-auto-crop" (image, drawable, threshold) takes the colour of the drawable's top left pixel
as the border's, selects every pixel within `threshold` of it with the host's select by colour,
inverts the selection to what is not border, asks for its bounds and crops the image to them.
A picture that is all border (nothing left once it is cut away) is refused and left as it was.
The selection is emptied afterwards. Returns the box kept (x, y, width, height).

    scripts/morv-run examples/auto_crop.py py-auto-crop scan.png active 16 -o cropped.png
"""
import morv
from morvconst import CHANNEL_OP_REPLACE, SELECT_CRITERION_COMPOSITE
from morvplugin import Drawable, Image, Int, main, procedure


@procedure("py-auto-crop", "Cut away a uniform border", menu="Image/Crop",
           image_types="RGB*, GRAY*",
           params=[Image("image"), Drawable("drawable"),
                   Int("threshold", 16, "How far from the border's colour a pixel may be and "
                       "still count as border", 0, 255)],
           results=[Int("x"), Int("y"), Int("width"), Int("height")])
def auto_crop(image, drawable, threshold):
    """Crops the image to what differs from the colour of its top left pixel."""
    pdb = morv.pdb
    border = drawable.get_pixel(0, 0)
    try:
        pdb.morv_image_select_color(image, CHANNEL_OP_REPLACE, drawable, border, threshold,
                                    SELECT_CRITERION_COMPOSITE, 0, 0, 0.0)
        pdb.morv_selection_invert(image)
        found, x1, y1, x2, y2 = pdb.morv_selection_bounds(image)
    finally:
        pdb.morv_selection_none(image)
    if not found:
        raise ValueError("the picture is all border: every pixel is within %d of the colour of "
                         "its top left one" % threshold)
    image.crop(x2 - x1, y2 - y1, x1, y1)
    return x1, y1, x2 - x1, y2 - y1


if __name__ == "__main__":
    main()
