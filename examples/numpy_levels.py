#!/usr/bin/env python3
"""A plug-in that sets the levels of a picture with NumPy: black point, white point and gamma.

"py-numpy-levels" (image, drawable, black, white, gamma) stretches the colour channels so
that `black` and below become 0 and `white` and above 255, and bends the tones between by
t ** (1 / gamma) (t from 0.0 at the black point to 1.0 at the white point); alpha is kept.
The bounds of the selection come out of one pixel region as one NumPy array (numpy.frombuffer
on the region's bytes, no copy); every byte goes through a 256-entry table in one step; and
the new array itself is assigned to a region of the shadow buffer (the module reads it through
the buffer protocol, without a copy), which the host merges back inside the selection.

It needs Python 3 and NumPy (Debian: python3-numpy). Under Python 2.7, or without NumPy, it
still registers, so that the host lists it, but a run fails with the message
"py-numpy-levels needs Python 3 and NumPy" and changes nothing.

    scripts/morv-run --python 3 examples/numpy_levels.py py-numpy-levels \
        examples/sample.png active 30 220 1.4 -o levels.png
"""
import sys

from morvplugin import Drawable, Float, Image, Int, main, procedure

try:
    import numpy
except ImportError:
    numpy = None  # type: ignore[assignment]

PROCEDURE = "py-numpy-levels"


def levels_table(black, white, gamma):
    """The new value of each byte value, as 256 bytes (uint8)."""
    values = numpy.arange(256, dtype=numpy.float64)
    t = numpy.clip((values - black) / float(white - black), 0.0, 1.0)
    return numpy.floor(t ** (1.0 / gamma) * 255.0 + 0.5).astype(numpy.uint8)


def level_pixels(pixels, table, has_alpha):
    """A new array of the pixels (height x width x bpp uint8) with the colour bytes through
    the table and the alpha bytes as they were."""
    levelled = table[pixels]
    if has_alpha:
        levelled[..., -1] = pixels[..., -1]
    return levelled


@procedure(PROCEDURE, "Set the black point, white point and gamma", menu="Colors",
           image_types="RGB*, GRAY*",
           params=[Image("image"), Drawable("drawable"),
                   Int("black", 0, "Input value that becomes black", 0, 254),
                   Int("white", 255, "Input value that becomes white", 1, 255),
                   Float("gamma", 1.0, "Above 1 lightens the middle tones", 0.1, 10.0)])
def numpy_levels(image, drawable, black, white, gamma):
    """Sets the levels of the drawable inside the selection; alpha is kept."""
    if numpy is None or sys.version_info[0] < 3:
        raise RuntimeError("%s needs Python 3 and NumPy" % PROCEDURE)
    if black >= white:
        raise ValueError("the black point (%d) must be below the white point (%d)" % (black, white))
    x1, y1, x2, y2 = drawable.mask_bounds
    width, height = x2 - x1, y2 - y1
    source = drawable.get_pixel_rgn(x1, y1, width, height, False, False)
    target = drawable.get_pixel_rgn(x1, y1, width, height, True, True)
    pixels = numpy.frombuffer(source[x1:x2, y1:y2], dtype=numpy.uint8)
    pixels = pixels.reshape(height, width, drawable.bpp)
    target[x1:x2, y1:y2] = level_pixels(pixels, levels_table(black, white, gamma),
                                        drawable.has_alpha)
    drawable.flush()
    drawable.merge_shadow(True)
    drawable.update(x1, y1, width, height)


if __name__ == "__main__":
    main()
