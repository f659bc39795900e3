#!/usr/bin/env python2.7
"""A plug-in that writes a line of text across a corner of a picture, as a photographer's mark.

"py-text-watermark" (image, drawable, text, font, size, colour, corner, margin, opacity) asks
the host how large the text will be (morv-text-get-extents), draws it in the font (fontconfig's
name, e.g. "DejaVu Sans Bold") at `size` pixels in the colour as a floating selection at that
place in the corner, gives it the opacity and anchors it into the drawable. The colour is set
inside a pushed context, so the caller's foreground colour stays. Returns the font the host
used (another one where the font asked for is not there).

    scripts/morv-run examples/text_watermark.py py-text-watermark examples/sample.png active \
        'morv 2027' 'DejaVu Sans Bold' 12 '#ffffff' 3 3 80 -o marked.png
"""
import morv
from morvplugin import Choice, Color, Drawable, Float, Image, Int, Slider, String, main, procedure

CORNERS = ("top-left", "top-right", "bottom-left", "bottom-right")


@procedure("py-text-watermark", "Write a line of text in a corner", menu="Filters/Decor",
           image_types="RGB*, GRAY*",
           params=[Image("image"), Drawable("drawable"),
                   String("text", "morv", "The text, one line"),
                   String("font", "DejaVu Sans Bold", "The font, as fontconfig names it"),
                   Float("size", 12.0, "The text's size in pixels", 1.0, 1000.0),
                   Color("color", (255, 255, 255), "The colour of the letters"),
                   Choice("corner", CORNERS, 3, "The corner the text goes to"),
                   Int("margin", 3, "Pixels between the text's box and the edges", 0, 1000),
                   Slider("opacity", 0.0, 100.0, 80.0, "How strongly the text shows")],
           results=[String("used-font", description="The font the text was drawn in")])
def text_watermark(image, drawable, text, font, size, color, corner, margin, opacity):
    """Draws the text into the corner of the drawable."""
    pdb = morv.pdb
    width, height = pdb.morv_text_get_extents(text, size, 0, font, 0, 0.0, 0.0, 0.0, 0)[:2]
    x = margin if CORNERS[corner].endswith("left") else drawable.width - width - margin
    y = margin if CORNERS[corner].startswith("top") else drawable.height - height - margin
    dx, dy = drawable.offsets
    pdb.morv_context_push()
    try:
        pdb.morv_context_set_foreground(color)
        floating, used = pdb.morv_text_fontname(image, drawable, dx + x, dy + y, text, 0, 1,
                                                size, 0, font)
    finally:
        pdb.morv_context_pop()
    floating.opacity = opacity
    pdb.morv_floating_sel_anchor(floating)
    drawable.update(0, 0, drawable.width, drawable.height)
    return used


if __name__ == "__main__":
    main()
