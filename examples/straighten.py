#!/usr/bin/env python2.7
"""A plug-in that straightens a tilted picture, and mirrors it when asked.

It registers one procedure, "py-straighten" (run mode, image, drawable, angle in
degrees, mirror), which rotates the drawable about its centre by the angle (clockwise, cubic
interpolation), crops it to the largest rectangle of the picture's own proportions that holds
no empty corner, fits the canvas to it, and flips it left to right when mirror is 1. Run it on
the sample picture with:

    scripts/morv-run examples/straighten.py py-straighten \
        examples/sample.png active 5.0 0 -o straight.png
"""
import math

import morv
from morvconst import (INTERPOLATION_CUBIC, ORIENTATION_HORIZONTAL, PARAM_DRAWABLE, PARAM_FLOAT,
                       PARAM_IMAGE, PARAM_INT32, PROC_PLUG_IN, TRANSFORM_CROP_WITH_ASPECT,
                       TRANSFORM_FORWARD)

PROCEDURE = "py-straighten"


def query():
    morv.install_procedure(
        PROCEDURE,
        "Straightens a tilted picture",
        "Rotates the drawable by the angle in degrees (clockwise) about its centre, crops it "
        "to the largest rectangle of its proportions without empty corners and fits the canvas "
        "to it; mirrors it left to right when mirror is 1.",
        "morv examples", "morv examples", "2026",
        "<Image>/Image/Transform/_Straighten...", "RGB*, GRAY*",
        PROC_PLUG_IN,
        [(PARAM_INT32, "run-mode", "The run mode"),
         (PARAM_IMAGE, "image", "The image"),
         (PARAM_DRAWABLE, "drawable", "The layer to straighten"),
         (PARAM_FLOAT, "angle", "Clockwise rotation in degrees, -45 to 45"),
         (PARAM_INT32, "mirror", "1 to mirror the result left to right, else 0")],
        [])


def straighten(image, drawable, angle, mirror):
    if not -45.0 <= angle <= 45.0:
        raise ValueError("the angle must lie between -45 and 45 degrees, not %g" % angle)
    if mirror not in (0, 1):
        raise ValueError("mirror must be 0 or 1, not %d" % mirror)
    if angle:
        drawable = drawable.transform_rotate(math.radians(angle), 1, 0, 0, TRANSFORM_FORWARD,
                                             INTERPOLATION_CUBIC, clip_result=TRANSFORM_CROP_WITH_ASPECT)
        image.resize_to_layers()
    if mirror:
        drawable.transform_flip_simple(ORIENTATION_HORIZONTAL, 1, 0.0)


def run(name, args):
    run_mode, image, drawable, angle, mirror = args
    straighten(image, drawable, angle, mirror)


if __name__ == "__main__":
    morv.main(None, None, query, run)
