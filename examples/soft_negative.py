#!/usr/bin/env python2.7
"""A plug-in that turns a picture into a soft black-and-white negative.

It registers one procedure, "py-soft-negative" (run mode, image, drawable, blur
radius), which desaturates the drawable, blurs it and inverts it by calling the host's own
procedures by name through morv.pdb. Run it on the sample picture with:

    scripts/morv-run examples/soft_negative.py py-soft-negative \
        examples/sample.png active 2.0 -o soft-negative.png
"""
import morv
from morvconst import PARAM_DRAWABLE, PARAM_FLOAT, PARAM_IMAGE, PARAM_INT32, PROC_PLUG_IN

PROCEDURE = "py-soft-negative"


def query():
    morv.install_procedure(
        PROCEDURE,
        "Turns the drawable into a soft black-and-white negative",
        "Desaturates the drawable, blurs it by the radius (0 for no blur) and inverts it.",
        "morv examples", "morv examples", "2024",
        "<Image>/Filters/Artistic/Soft _Negative...", "RGB*, GRAY*",
        PROC_PLUG_IN,
        [(PARAM_INT32, "run-mode", "The run mode"),
         (PARAM_IMAGE, "image", "The image"),
         (PARAM_DRAWABLE, "drawable", "The drawable to change"),
         (PARAM_FLOAT, "radius", "Blur radius in pixels, 0 or more")],
        [])


def soft_negative(image, drawable, radius):
    if radius < 0:
        raise ValueError("the blur radius must be 0 or more, not %g" % radius)
    morv.pdb.morv_desaturate(drawable)
    if radius > 0:
        morv.pdb.plug_in_gauss(image, drawable, radius, radius, 0)
    morv.pdb.plug_in_invert(image, drawable)


def run(name, args):
    run_mode, image, drawable, radius = args
    soft_negative(image, drawable, radius)


if __name__ == "__main__":
    morv.main(None, None, query, run)
