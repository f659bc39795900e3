#!/usr/bin/env python2.7
"""A plug-in that bends the tones of a picture: gamma for the middle tones, contrast around
the middle.

"py-tone-curve" (image, drawable, gamma, contrast, channels) maps each colour byte through
one curve: value ** (1 / gamma), then stretched (contrast above 0) or flattened (below 0) about
the middle gray. `channels` picks all colour channels or one of red, green and blue. Pixels go
one at a time through a pixel fetcher, which keeps the tile it is on and writes it back when it
moves on or goes.

    scripts/morv-run examples/tone_curve.py py-tone-curve examples/sample.png active \
        1.8 0.2 0 -o tone-curve.png
"""
import morv
from morvplugin import Choice, Drawable, Image, Slider, main, procedure

CHANNELS = ["all", "red", "green", "blue"]


def curve(gamma, contrast):
    """The curve as a table: the new value of each byte value."""
    table = []
    for value in range(256):
        level = (value / 255.0) ** (1.0 / gamma)
        level = (level - 0.5) * (1.0 + contrast) + 0.5
        table.append(int(min(1.0, max(0.0, level)) * 255 + 0.5))
    return table


@procedure("py-tone-curve", "Bend the tones", menu="Colors", image_types="RGB*",
           params=[Image("image"), Drawable("drawable"),
                   Slider("gamma", 0.2, 5.0, 1.0, "Above 1 lightens the middle tones"),
                   Slider("contrast", -1.0, 1.0, 0.0, "Above 0 stretches the tones apart"),
                   Choice("channels", CHANNELS, "all", "Which colour channels change")])
def tone_curve(image, drawable, gamma, contrast, channels):
    """Maps the colours of the drawable through the curve; alpha is kept."""
    table = curve(gamma, contrast)
    identity = list(range(256))
    # One table per byte of a pixel: the curve where the channel changes, else the identity.
    tables = [table if channels in (0, index + 1) else identity for index in range(3)]
    tables += [identity] * (drawable.bpp - 3)  # alpha
    fetcher = morv.PixelFetcher(drawable)
    for y in range(drawable.height):
        for x in range(drawable.width):
            values = bytearray(fetcher.get_pixel(x, y))
            fetcher.put_pixel(x, y, bytes(bytearray(t[c] for t, c in zip(tables, values))))
    del fetcher  # writes back the tile it was on
    drawable.update(0, 0, drawable.width, drawable.height)


if __name__ == "__main__":
    main()
