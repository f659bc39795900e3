#!/usr/bin/env python2.7
"""A plug-in that selects a picture by its brightness.

"py-select-by-luminosity" (image, drawable, threshold, invert) writes the luminosity of
each pixel (Rec. 709, 0 to 255) into a new channel "Luminosity" through a pixel region and makes
that channel the selection (combine_masks with CHANNEL_OP_REPLACE): bright pixels are selected,
dark ones not, with every shade between. A threshold above 0.0 selects fully what is at least
that bright and nothing else; invert selects the dark parts instead. It returns the channel and
the number of pixels that are at least half selected.

    scripts/morv-run examples/select_luminosity.py py-select-by-luminosity \
        examples/sample.png active 0.0 0
"""
import morv
from morvconst import CHANNEL_OP_REPLACE
from morvplugin import Channel, Drawable, Image, Int, Slider, Toggle, main, procedure


def luminosity_row(pixels, bpp, is_gray):
    """The luminosity bytes of a row of pixels."""
    if is_gray:
        return pixels[::bpp]
    data = bytearray(pixels)
    return bytes(bytearray((2126 * data[i] + 7152 * data[i + 1] + 722 * data[i + 2] + 5000) // 10000
                           for i in range(0, len(data), bpp)))


def selection_table(threshold, invert):
    """How a luminosity byte becomes a selection byte."""
    values = list(range(256))
    if threshold > 0.0:
        values = [255 if value >= threshold * 255 else 0 for value in values]
    if invert:
        values = [255 - value for value in values]
    return bytes(bytearray(values))


@procedure("py-select-by-luminosity", "Select the bright parts", menu="Select",
           image_types="RGB, GRAY",
           params=[Image("image"), Drawable("drawable"),
                   Slider("threshold", 0.0, 1.0, 0.0, "0.0 for shades; above, a hard edge there"),
                   Toggle("invert", False, "Select the dark parts")],
           results=[Channel("channel"), Int("selected")])
def select_by_luminosity(image, drawable, threshold, invert):
    """Replaces the selection with the luminosity of the drawable."""
    channel = morv.Channel(image, "Luminosity", image.width, image.height, 50.0, (0, 0, 0))
    image.add_channel(channel, 0)
    # The part of the drawable that lies on the canvas, in image coordinates.
    offset_x, offset_y = drawable.offsets
    x1, y1 = max(offset_x, 0), max(offset_y, 0)
    x2 = min(offset_x + drawable.width, image.width)
    y2 = min(offset_y + drawable.height, image.height)
    table = selection_table(threshold, invert)
    selected = 0
    if x1 < x2 and y1 < y2:
        source = drawable.get_pixel_rgn(x1 - offset_x, y1 - offset_y, x2 - x1, y2 - y1, False, False)
        target = channel.get_pixel_rgn(x1, y1, x2 - x1, y2 - y1, True, False)
        for y in range(y1, y2):
            pixels = source[x1 - offset_x:x2 - offset_x, y - offset_y]
            row = luminosity_row(pixels, drawable.bpp, drawable.is_gray).translate(table)
            target[x1:x2, y] = row
            selected += sum(1 for value in bytearray(row) if value >= 128)
        channel.flush()
    image.selection.combine_masks(channel, CHANNEL_OP_REPLACE)
    return channel, selected


if __name__ == "__main__":
    main()
