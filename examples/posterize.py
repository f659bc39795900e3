#!/usr/bin/env python2.7
"""A plug-in that reduces each colour channel to a few levels, remembering them per image.

"py-posterize-levels" (image, drawable, levels) maps every colour byte to the nearest of
`levels` evenly spaced values (2 to 256). It works tile by tile: each tile is the plug-in's own
copy of 64 x 64 pixels, changed pixel by pixel and flushed back. The levels used are attached
to the image as the parasite "posterize-levels"; levels 0 takes them from there (4 when the
image was never posterized), so a second run repeats the first.

    scripts/morv-run examples/posterize.py py-posterize-levels examples/sample.png active 4 \
        -o posterize.png
"""
import morv
from morvconst import PARASITE_PERSISTENT
from morvplugin import Drawable, Image, Int, main, procedure

LEVELS_PARASITE = "posterize-levels"
FIRST_LEVELS = 4


def level_table(levels):
    """The 256-byte translation table that maps a byte to the nearest level."""
    step = 255.0 / (levels - 1)
    return bytes(bytearray(int(int(value / step + 0.5) * step + 0.5) for value in range(256)))


def remembered_levels(image):
    parasite = image.parasite_find(LEVELS_PARASITE)
    return int(parasite.data) if parasite else FIRST_LEVELS


@procedure("py-posterize-levels", "Reduce each channel to a few levels", menu="Colors",
           params=[Image("image"), Drawable("drawable"),
                   Int("levels", 0, "Levels per channel, 2 to 256; 0 for the image's last ones",
                       0, 256)],
           results=[Int("levels-used")])
def posterize(image, drawable, levels):
    """Posterizes the whole drawable; alpha is kept."""
    if levels == 0:
        levels = remembered_levels(image)
    if levels < 2:
        raise ValueError("posterizing needs 2 levels or more, not %d" % levels)
    table = level_table(levels)
    colours = drawable.bpp - 1 if drawable.has_alpha else drawable.bpp
    tile_width, tile_height = morv.tile_width(), morv.tile_height()
    rows = (drawable.height + tile_height - 1) // tile_height
    cols = (drawable.width + tile_width - 1) // tile_width
    for row in range(rows):
        for col in range(cols):
            tile = drawable.get_tile(False, row, col)
            for i in range(len(tile)):
                pixel = tile[i]
                tile[i] = pixel[:colours].translate(table) + pixel[colours:]
            tile.flush()
    drawable.update(0, 0, drawable.width, drawable.height)
    image.attach_new_parasite(LEVELS_PARASITE, PARASITE_PERSISTENT,
                                str(levels).encode('ascii'))
    return levels


if __name__ == "__main__":
    main()
