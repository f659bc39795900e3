#!/usr/bin/env python2.7
"""A plug-in that darkens the corners of a picture, as an old lens does.

"py-vignette" (image, drawable, strength, softness) scales the colour of each pixel by
how far it lies from the centre: pixels inside the inner ellipse stay as they are, the corners
get `strength` darker, and `softness` says how far in from the corners the fall-off begins. The
rows travel through pixel regions: read from the drawable, written to its shadow buffer and
merged back inside the selection.

    scripts/morv-run examples/vignette.py py-vignette examples/sample.png active 0.6 0.5 \
        -o vignette.png
"""
import math

from morvplugin import Drawable, Image, Slider, main, procedure


def smoothstep(t):
    t = min(1.0, max(0.0, t))
    return t * t * (3.0 - 2.0 * t)


@procedure("py-vignette", "Darken the corners", menu="Filters/Light and Shadow",
           image_types="RGB*, GRAY*",
           params=[Image("image"), Drawable("drawable"),
                   Slider("strength", 0.0, 1.0, 0.6, "How much darker the corners get"),
                   Slider("softness", 0.1, 1.0, 0.5, "How far in from the corners it begins")])
def vignette(image, drawable, strength, softness):
    """Darkens the drawable towards its corners; alpha is kept."""
    width, height, bpp = drawable.width, drawable.height, drawable.bpp
    colours = bpp - 1 if drawable.has_alpha else bpp
    x1, y1, x2, y2 = drawable.mask_bounds
    source = drawable.get_pixel_rgn(x1, y1, x2 - x1, y2 - y1, False, False)
    target = drawable.get_pixel_rgn(x1, y1, x2 - x1, y2 - y1, True, True)
    # Distance from the centre as 0.0 there and 1.0 in the corners, along an ellipse.
    half_w, half_h = max((width - 1) / 2.0, 0.5), max((height - 1) / 2.0, 0.5)
    inner = 1.0 - softness
    for y in range(y1, y2):
        dy = (y - half_h) / half_h
        pixels = bytearray(source[x1:x2, y])
        for x in range(x1, x2):
            distance = math.hypot((x - half_w) / half_w, dy) / math.sqrt(2.0)
            factor = 1.0 - strength * smoothstep((distance - inner) / softness)
            start = (x - x1) * bpp
            for i in range(start, start + colours):
                pixels[i] = int(pixels[i] * factor + 0.5)
        target[x1:x2, y] = bytes(pixels)
    drawable.flush()
    drawable.merge_shadow(True)
    drawable.update(x1, y1, x2 - x1, y2 - y1)


if __name__ == "__main__":
    main()
