#!/usr/bin/env python2.7
"""A plug-in that gives a flat, soft photograph its contrast and crispness back in one step.

"py-photo-fix" (image, drawable, stretch, radius, amount, threshold) first spreads each colour
channel over the whole range with the host's levels stretch (or, with stretch "white-balance",
the stretch that ignores the darkest and lightest 0.05% of each channel, which also takes a
colour cast away), then sharpens with the host's unsharp mask: a gaussian of `radius` pixels,
`amount` of the difference added back where it is at least `threshold`. Only the selection
changes; alpha is kept.

    scripts/morv-run examples/photo_fix.py py-photo-fix examples/sample.png active 1 1.5 0.6 2 \
        -o fixed.png
"""
import morv
from morvplugin import Choice, Drawable, Float, Image, Int, main, procedure

STRETCHES = ("levels", "white-balance")


@procedure("py-photo-fix", "Stretch the levels and sharpen", menu="Filters/Enhance",
           image_types="RGB*, GRAY*",
           params=[Image("image"), Drawable("drawable"),
                   Choice("stretch", STRETCHES, 0, "The levels stretch: every value, or "
                          "leaving out the darkest and lightest 0.05%"),
                   Float("radius", 1.5, "The sharpening blur's standard deviation in pixels",
                         0.0, 50.0),
                   Float("amount", 0.6, "How much of the difference is added back", 0.0, 5.0),
                   Int("threshold", 2, "Smallest difference that is sharpened", 0, 255)])
def photo_fix(image, drawable, stretch, radius, amount, threshold):
    """Stretches the drawable's levels, then sharpens it."""
    pdb = morv.pdb
    if STRETCHES[stretch] == "levels":
        pdb.morv_drawable_levels_stretch(drawable)
    else:
        pdb.morv_drawable_white_balance(drawable)
    pdb.plug_in_unsharp_mask(image, drawable, radius, amount, threshold)
    drawable.update(0, 0, drawable.width, drawable.height)


if __name__ == "__main__":
    main()
