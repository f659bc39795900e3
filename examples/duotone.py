#!/usr/bin/env python2.7
"""A plug-in that prints a picture in two inks: its shadows in one colour, its lights in another.

"py-duotone" (image, drawable, shadows, highlights) maps each pixel's luminance through a
gradient from the shadow ink to the highlight ink with the host's gradient map: it sets the
context's foreground and background colours to the two inks and its gradient to "FG to BG
(RGB)" inside a pushed context, so the caller's colours are as they were afterwards. Only the
selection changes; alpha is kept.

    scripts/morv-run examples/duotone.py py-duotone examples/sample.png active '#1b2a49' \
        '#f2d7a0' -o duotone.png
"""
import morv
from morvplugin import Color, Drawable, Image, main, procedure

INK_GRADIENT = "FG to BG (RGB)"


@procedure("py-duotone", "Two inks: shadows in one colour, lights in another",
           menu="Colors/Map", image_types="RGB*",
           params=[Image("image"), Drawable("drawable"),
                   Color("shadows", (27, 42, 73), "The ink of the darkest tones"),
                   Color("highlights", (242, 215, 160), "The ink of the lightest tones")])
def duotone(image, drawable, shadows, highlights):
    """Maps the drawable's luminance from the shadow ink to the highlight ink."""
    pdb = morv.pdb
    pdb.morv_context_push()
    try:
        pdb.morv_context_set_foreground(shadows)
        pdb.morv_context_set_background(highlights)
        pdb.morv_context_set_gradient(INK_GRADIENT)
        pdb.morv_drawable_gradient_map(drawable)
    finally:
        pdb.morv_context_pop()
    drawable.update(0, 0, drawable.width, drawable.height)


if __name__ == "__main__":
    main()
