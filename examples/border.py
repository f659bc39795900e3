#!/usr/bin/env python2.7
"""A plug-in that frames a picture in a plain border.

"py-add-border" (image, drawable, size, color) grows the canvas by `size` pixels on every
side with image.resize, then flattens the image over the border colour, which it sets as the
context's background for the time of the run through the host's procedures
morv-context-push, morv-context-set-background and morv-context-pop, so that the user's own
colours come back afterwards.

    scripts/morv-run examples/border.py py-add-border examples/sample.png active 8 '#3366cc' \
        -o border.png
"""
import morv
from morvplugin import Color, Drawable, Image, Int, main, procedure


@procedure("py-add-border", "Frame the picture in a border", menu="Filters/Decor",
           params=[Image("image"), Drawable("drawable"),
                   Int("size", 8, "Width of the border in pixels", 1, 4096),
                   Color("color", (255, 255, 255), "Colour of the border")])
def add_border(image, drawable, size, color):
    """Adds a border of the colour around the whole image and flattens it."""
    morv.context_push()
    try:
        morv.set_background(color)
        image.resize(image.width + 2 * size, image.height + 2 * size, size, size)
        image.flatten()
    finally:
        morv.context_pop()


if __name__ == "__main__":
    main()
