#!/usr/bin/env python2.7
"""A plug-in that gives a picture the brown tone of an old photograph, pixel by pixel.

It declares one procedure with morvplugin, "py-sepia" (run mode, image, drawable,
strength from 0.0 to 1.0), which reads the drawable row by row through a pixel region, writes
the toned rows into the shadow buffer through a second region, and merges the shadow back
inside the selection. It reports its progress to the host after each row. Run it on the
sample picture with:

    scripts/morv-run examples/sepia.py py-sepia examples/sample.png active 1.0 -o sepia.png
"""
import morv
from morvplugin import Drawable, Image, Slider, main, procedure

# How much of red, green and blue makes each channel of the toned pixel.
SEPIA = ((0.393, 0.769, 0.189),
         (0.349, 0.686, 0.168),
         (0.272, 0.534, 0.131))


def tone_tables(strength):
    """For each output channel, three tables of the contributions of red, green and blue,
    in 1/1024 steps, with the original channel's share already blended in."""
    tables = []
    for channel, weights in enumerate(SEPIA):
        per_input = []
        for source, weight in enumerate(weights):
            mix = strength * weight + (1.0 - strength) * (1.0 if source == channel else 0.0)
            per_input.append([int(mix * value * 1024 + 0.5) for value in range(256)])
        tables.append(per_input)
    return tables


def tone_row(row, bpp, tables):
    """The toned copy of a row of pixels (bpp bytes per pixel)."""
    pixels = bytearray(row)
    (rr, rg, rb), (gr, gg, gb), (br, bg, bb) = tables
    for i in range(0, len(pixels), bpp):
        r, g, b = pixels[i], pixels[i + 1], pixels[i + 2]
        pixels[i] = min(255, (rr[r] + rg[g] + rb[b] + 512) >> 10)
        pixels[i + 1] = min(255, (gr[r] + gg[g] + gb[b] + 512) >> 10)
        pixels[i + 2] = min(255, (br[r] + bg[g] + bb[b] + 512) >> 10)
    return bytes(pixels)


@procedure("py-sepia", "Tones the drawable like an old photograph",
           help="Mixes each pixel's red, green and blue into a sepia tone; the strength (0.0 to "
                "1.0) blends the tone with the original colour. Alpha is kept.",
           menu="Filters/Colors", label="_Sepia...", image_types="RGB*",
           params=[Image("image"), Drawable("drawable", "The drawable to tone"),
                   Slider("strength", 0.0, 1.0, 1.0, "How much of the tone, 0.0 to 1.0")])
def sepia(image, drawable, strength):
    if not drawable.is_rgb:
        raise ValueError("sepia needs an RGB drawable")
    x1, y1, x2, y2 = drawable.mask_bounds
    width, height = x2 - x1, y2 - y1
    source = drawable.get_pixel_rgn(x1, y1, width, height, False, False)
    target = drawable.get_pixel_rgn(x1, y1, width, height, True, True)
    tables = tone_tables(strength)
    morv.progress_init("Sepia toning")
    for y in range(y1, y2):
        target[x1:x2, y] = tone_row(source[x1:x2, y], drawable.bpp, tables)
        morv.progress_update(float(y - y1 + 1) / height)
    drawable.flush()
    drawable.merge_shadow(True)
    drawable.update(x1, y1, width, height)


if __name__ == "__main__":
    main()
