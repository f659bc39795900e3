#!/usr/bin/env python2.7
"""A plug-in that casts a soft shadow behind a layer.

"py-drop-shadow" (image, layer, offset-x, offset-y, blur, color, opacity) grows the
canvas so that the shadow fits, puts a new layer "Drop shadow" right below the layer, paints
the layer's shape into it in the shadow's colour (moved by the offsets) and blurs it with the
host's gaussian blur, plug-in-gauss. The layer itself is not changed.

    scripts/morv-run examples/drop_shadow.py py-drop-shadow examples/sample.png active \
        4 4 3.0 '#000000' 60.0 -o drop-shadow.png
"""
import math

import morv
from morvconst import NORMAL_MODE, TRANSPARENT_FILL
from morvplugin import Color, Float, Image, Int, Layer, Slider, main, procedure


def grow_canvas(image, offset_x, offset_y, margin):
    """Makes room on every side the shadow reaches past the canvas, blur included."""
    left, top = max(0, margin - offset_x), max(0, margin - offset_y)
    right, bottom = max(0, margin + offset_x), max(0, margin + offset_y)
    image.resize(image.width + left + right, image.height + top + bottom, left, top)


def paint_shape(shadow, layer, offset_x, offset_y, color):
    """The layer's shape (its alpha, or its whole rectangle) in the colour, moved by the offsets."""
    x, y = layer.offsets
    width, height = layer.width, layer.height
    opaque = bytearray(int(c * 255 + 0.5) for c in (color.r, color.g, color.b)) + b'\xff'
    source = layer.get_pixel_rgn(0, 0, width, height, False, False)
    target = shadow.get_pixel_rgn(x + offset_x, y + offset_y, width, height, True, False)
    for row in range(height):
        pixels = opaque * width
        if layer.has_alpha:
            pixels[3::4] = source[0:width, row][layer.bpp - 1::layer.bpp]
        target[x + offset_x:x + offset_x + width, y + offset_y + row] = bytes(pixels)
    shadow.flush()


@procedure("py-drop-shadow", "Cast a shadow behind the layer",
           menu="Filters/Light and Shadow", image_types="RGB*",
           params=[Image("image"), Layer("layer"),
                   Int("offset-x", 4, "Shadow offset to the right, in pixels", -256, 256),
                   Int("offset-y", 4, "Shadow offset downwards, in pixels", -256, 256),
                   Float("blur", 3.0, "Blur radius in pixels", 0.0, 64.0),
                   Color("color", (0, 0, 0), "Colour of the shadow"),
                   Slider("opacity", 0.0, 100.0, 60.0, "Opacity of the shadow layer")],
           results=[Layer("shadow")])
def drop_shadow(image, layer, offset_x, offset_y, blur, color, opacity):
    """Adds a blurred shadow layer below the layer and grows the canvas to hold it."""
    grow_canvas(image, offset_x, offset_y, int(math.ceil(2 * blur)))
    shadow = morv.Layer(image, "Drop shadow", image.width, image.height, layer.type_with_alpha,
                        opacity, NORMAL_MODE)
    # add_layer counts positions from the top of the stack: one more than the layer's own
    # position is right below it.
    image.add_layer(shadow, image.layers.index(layer) + 1)
    shadow.fill(TRANSPARENT_FILL)
    paint_shape(shadow, layer, offset_x, offset_y, color)
    if blur > 0:
        morv.pdb.plug_in_gauss(image, shadow, blur, blur, 0)
    shadow.update(0, 0, shadow.width, shadow.height)
    return shadow


if __name__ == "__main__":
    main()
