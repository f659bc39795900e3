"""Merging by the blending modes (multiply to grain merge) over lower pixels of every alpha,
through merge down and merge visible, against the formulas of README.md's table of layer modes
worked out here with NumPy; and a neutral layer for each mode, which leaves the lower layer as it
is at any alpha. Alpha is compared exactly, and so is the colour of the integer modes; hue,
saturation, color and value (doubles here and in the host) and overlay (whose largest products
the host may round 1 level low) within 1 level. The modes that Pillow's ImageChops has with the
same meaning are checked against it too, an opaque layer over every lower alpha."""
from __future__ import division, print_function

import unittest

import hostsim
import morv
from hostcase import PY3, HostTestCase
from hostcodes import (ADDITION_MODE, BURN_MODE, COLOR_MODE, DARKEN_ONLY_MODE, DIFFERENCE_MODE,
                       DIVIDE_MODE, DODGE_MODE, GRAIN_EXTRACT_MODE, GRAIN_MERGE_MODE,
                       HARDLIGHT_MODE, HUE_MODE, LIGHTEN_ONLY_MODE, MULTIPLY_MODE, OVERLAY_MODE,
                       SATURATION_MODE, SCREEN_MODE, SOFTLIGHT_MODE, SUBTRACT_MODE, VALUE_MODE)
from imagelib import info, new_layer

try:
    import numpy
except ImportError:
    numpy = None

try:
    from PIL import Image as PillowImage, ImageChops
except ImportError:
    ImageChops = None

NEEDS = (PY3 and numpy is not None, 'the reference formulas need Python 3 and NumPy')
NEEDS_PILLOW = (NEEDS[0] and ImageChops is not None, 'needs Python 3, NumPy and Pillow')

ALPHAS = (0, 1, 64, 120, 128, 254, 255)
OPACITIES = (0.0, 50.0, 100.0)

# (lower, layer): both sides of 128 in one pixel, the ends 0 and 255 (divide, dodge and burn at
# their limits), greys below and above, saturated colours of different hues.
COLOURS = [
    ((200, 100, 50), (100, 200, 128)),
    ((30, 220, 129), (240, 20, 127)),
    ((0, 255, 90), (255, 0, 10)),
    ((128, 128, 128), (64, 192, 255)),
    ((10, 60, 250), (250, 120, 0)),
    ((90, 90, 90), (200, 40, 160)),
    ((180, 40, 40), (90, 90, 90)),
    ((255, 255, 255), (0, 0, 1)),
]

MODE_NAMES = {
    MULTIPLY_MODE: 'multiply', SCREEN_MODE: 'screen', OVERLAY_MODE: 'overlay',
    DIFFERENCE_MODE: 'difference', ADDITION_MODE: 'addition', SUBTRACT_MODE: 'subtract',
    DARKEN_ONLY_MODE: 'darken only', LIGHTEN_ONLY_MODE: 'lighten only', HUE_MODE: 'hue',
    SATURATION_MODE: 'saturation', COLOR_MODE: 'color', VALUE_MODE: 'value',
    DIVIDE_MODE: 'divide', DODGE_MODE: 'dodge', BURN_MODE: 'burn', HARDLIGHT_MODE: 'hard light',
    SOFTLIGHT_MODE: 'soft light', GRAIN_EXTRACT_MODE: 'grain extract',
    GRAIN_MERGE_MODE: 'grain merge',
}


# The README's arithmetic, on float64 arrays of levels 0 to 255 (whole numbers, held exactly).
def rounded(x):
    """To the nearest level, halves up."""
    return numpy.floor(x + 0.5)


def times(a, b):
    """a x b / 255, rounded."""
    return rounded(a * b / 255.0)


def clamped(x):
    return numpy.clip(x, 0, 255)


def screen(a, b):
    return 255 - times(255 - a, 255 - b)


PER_CHANNEL = {
    MULTIPLY_MODE: times,
    SCREEN_MODE: screen,
    OVERLAY_MODE: lambda a, b: clamped(times(a, a + times(2 * b, 255 - a))),
    DIFFERENCE_MODE: lambda a, b: numpy.abs(a - b),
    ADDITION_MODE: lambda a, b: numpy.minimum(a + b, 255),
    SUBTRACT_MODE: lambda a, b: numpy.maximum(a - b, 0),
    DARKEN_ONLY_MODE: lambda a, b: numpy.minimum(a, b),
    LIGHTEN_ONLY_MODE: lambda a, b: numpy.maximum(a, b),
    DIVIDE_MODE: lambda a, b: numpy.minimum(a * 256 // (b + 1), 255),
    DODGE_MODE: lambda a, b: numpy.minimum(a * 256 // (256 - b), 255),
    BURN_MODE: lambda a, b: numpy.maximum(255 - (255 - a) * 256 // (b + 1), 0),
    HARDLIGHT_MODE: lambda a, b: numpy.where(b > 128,
                                             255 - (255 - a) * (255 - 2 * (b - 128)) // 256,
                                             numpy.minimum(a * 2 * b // 256, 255)),
    SOFTLIGHT_MODE: lambda a, b: clamped(times(255 - a, times(a, b)) + times(a, screen(a, b))),
    GRAIN_EXTRACT_MODE: lambda a, b: clamped(a - b + 128),
    GRAIN_MERGE_MODE: lambda a, b: clamped(a + b - 128),
}


def tolerance(mode):
    """Levels of colour a merged pixel may be from the formula's."""
    return 1 if mode in (OVERLAY_MODE, HUE_MODE, SATURATION_MODE, COLOR_MODE, VALUE_MODE) else 0


def hue_chroma(rgb):
    """The hue in degrees (0 for a grey), the largest and smallest channel, of colours 0 to 1."""
    r, g, b = rgb[..., 0], rgb[..., 1], rgb[..., 2]
    high, low = rgb.max(axis=-1), rgb.min(axis=-1)
    chroma = high - low
    safe = numpy.where(chroma > 0, chroma, 1.0)
    hue = numpy.where(high == r, ((g - b) / safe) % 6,
                      numpy.where(high == g, (b - r) / safe + 2, (r - g) / safe + 4)) * 60.0
    return numpy.where(chroma > 0, hue, 0.0), high, low


def to_hsv(rgb):
    hue, high, low = hue_chroma(rgb)
    return hue, numpy.where(high > 0, (high - low) / numpy.where(high > 0, high, 1.0), 0.0), high


def from_hsv(hue, saturation, value):
    channels = []
    for n in (5, 3, 1):
        k = (n + hue / 60.0) % 6
        channels.append(value - value * saturation *
                        numpy.clip(numpy.minimum(k, 4 - k), 0, 1))
    return numpy.stack(channels, axis=-1)


def to_hsl(rgb):
    hue, high, low = hue_chroma(rgb)
    lightness = (high + low) / 2
    spread = 1 - numpy.abs(2 * lightness - 1)
    saturation = numpy.where(high > low, (high - low) / numpy.where(spread > 0, spread, 1.0), 0.0)
    return hue, saturation, lightness


def from_hsl(hue, saturation, lightness):
    amount = saturation * numpy.minimum(lightness, 1 - lightness)
    channels = []
    for n in (0, 8, 4):
        k = (n + hue / 30.0) % 12
        channels.append(lightness - amount * numpy.clip(numpy.minimum(k - 3, 9 - k), -1, 1))
    return numpy.stack(channels, axis=-1)


def colour_mode(mode, lower, layer):
    """Hue, saturation, color or value of colours 0 to 255, (..., 3) each."""
    if mode == COLOR_MODE:
        layer_hue, layer_saturation, _ = to_hsl(layer / 255.0)
        _, _, lightness = to_hsl(lower / 255.0)
        return rounded(from_hsl(layer_hue, layer_saturation, lightness) * 255)
    hue, saturation, value = to_hsv(lower / 255.0)
    layer_hue, layer_saturation, layer_value = to_hsv(layer / 255.0)
    if mode == HUE_MODE:
        hue = numpy.where(layer_saturation > 0, layer_hue, hue)
    elif mode == SATURATION_MODE:
        saturation = layer_saturation
    else:
        value = layer_value
    return rounded(from_hsv(hue, saturation, value) * 255)


def blended(mode, lower, layer):
    """The mode's colour m of colours 0 to 255."""
    if mode in PER_CHANNEL:
        return PER_CHANNEL[mode](lower, layer)
    return colour_mode(mode, lower, layer)


def expected_merge(mode, opacity, lower, layer):
    """The merged pixels, (..., 4) arrays of levels: m mixed in by the smaller alpha times the
    opacity, the alpha the lower's."""
    weight = times(numpy.minimum(lower[..., 3], layer[..., 3]), rounded(opacity * 255 / 100))
    weight = weight[..., numpy.newaxis]
    colour = rounded((blended(mode, lower[..., :3], layer[..., :3]) * weight +
                      lower[..., :3] * (255 - weight)) / 255)
    return numpy.concatenate([colour, lower[..., 3:]], axis=-1)


def alpha_grid(colours):
    """Lower and layer pixels, (rows, columns, 4) arrays: row j has the layer at ALPHAS[j]; the
    columns run over the colours, each at every lower alpha of ALPHAS."""
    rows, columns = len(ALPHAS), len(colours) * len(ALPHAS)
    lower, layer = numpy.zeros((rows, columns, 4)), numpy.zeros((rows, columns, 4))
    for j, layer_alpha in enumerate(ALPHAS):
        for i, (below, above) in enumerate(colours):
            for k, lower_alpha in enumerate(ALPHAS):
                lower[j, i * len(ALPHAS) + k] = tuple(below) + (lower_alpha,)
                layer[j, i * len(ALPHAS) + k] = tuple(above) + (layer_alpha,)
    return lower, layer


def as_bytes(pixels):
    return pixels.astype(numpy.uint8).tobytes()


def merged_pixels(lower, layer, mode, opacity, merge):
    """Merges a layer of `layer` pixels in `mode` at `opacity` into one of `lower` pixels, by
    merge down or merge visible; the merged layer's pixels as an array."""
    rows, columns = lower.shape[:2]
    image = morv.Image(columns, rows)
    bottom = new_layer(image, name='lower')
    hostsim.set_pixels(bottom.ID, 0, 0, columns, rows, as_bytes(lower))
    top = new_layer(image, name='layer', opacity=opacity, mode=mode)
    hostsim.set_pixels(top.ID, 0, 0, columns, rows, as_bytes(layer))
    merged = image.merge_down(top, 0) if merge == 'merge down' else image.merge_visible_layers(0)
    details = info(merged)
    assert (details['width'], details['height'], details['offsets']) == (columns, rows, (0, 0))
    data = hostsim.pixels(merged.ID, 0, 0, columns, rows)
    return numpy.frombuffer(data, numpy.uint8).reshape(rows, columns, 4).astype(float)


@unittest.skipUnless(*NEEDS)
class BlendingModes(HostTestCase):

    def assertMerged(self, got, expected, lower, layer, levels, what):
        """Alpha exact; colour within `levels` where the lower pixel shows (a transparent pixel
        has no colour to keep)."""
        shows = lower[..., 3] > 0
        wrong = (got[..., 3] != expected[..., 3]) | (
            shows & (numpy.abs(got[..., :3] - expected[..., :3]).max(axis=-1) > levels))
        if wrong.any():
            j, x = [int(n) for n in numpy.argwhere(wrong)[0]]
            self.fail('%s: %d of %d pixels wrong; lower %s, layer %s: got %s, expected %s' %
                      (what, int(wrong.sum()), wrong.size, lower[j, x].astype(int).tolist(),
                       layer[j, x].astype(int).tolist(), got[j, x].astype(int).tolist(),
                       expected[j, x].astype(int).tolist()))

    def check_formulas(self, merge):
        # Every blending mode, each with its formula here.
        self.assertEqual(sorted(MODE_NAMES), list(range(MULTIPLY_MODE, GRAIN_MERGE_MODE + 1)))
        self.assertEqual(sorted(set(PER_CHANNEL) | {HUE_MODE, SATURATION_MODE, COLOR_MODE,
                                                    VALUE_MODE}), sorted(MODE_NAMES))
        lower, layer = alpha_grid(COLOURS)
        for mode in sorted(MODE_NAMES):
            for opacity in OPACITIES:
                got = merged_pixels(lower, layer, mode, opacity, merge)
                self.assertMerged(got, expected_merge(mode, opacity, lower, layer), lower, layer,
                                  tolerance(mode),
                                  '%s, %s at opacity %s' % (merge, MODE_NAMES[mode], opacity))

    def test_merge_down_follows_the_formulas(self):
        self.check_formulas('merge down')

    def test_merge_visible_follows_the_formulas(self):
        self.check_formulas('merge visible')

    def test_the_lower_alpha_stays_under_a_partly_transparent_lower_pixel(self):
        # A white multiply layer over alpha 120: the colour and the alpha stay as they were.
        lower = numpy.array([[[40.0, 90.0, 200.0, 120.0]]])
        layer = numpy.array([[[255.0, 255.0, 255.0, 255.0]]])
        for merge in ('merge down', 'merge visible'):
            got = merged_pixels(lower, layer, MULTIPLY_MODE, 100.0, merge)
            self.assertEqual(got.astype(int).tolist(), [[[40, 90, 200, 120]]], merge)

    def test_a_neutral_layer_changes_nothing(self):
        # Per mode the layer's colour (None: the lower's own). Under grey 128 soft light's
        # roundings move some levels by 1; the other modes keep every level.
        neutral = {
            MULTIPLY_MODE: 255, SCREEN_MODE: 0, OVERLAY_MODE: 128, DIFFERENCE_MODE: 0,
            ADDITION_MODE: 0, SUBTRACT_MODE: 0, DARKEN_ONLY_MODE: 255, LIGHTEN_ONLY_MODE: 0,
            HUE_MODE: 128, SATURATION_MODE: None, COLOR_MODE: None, VALUE_MODE: None,
            DIVIDE_MODE: 255, DODGE_MODE: 0, BURN_MODE: 255, HARDLIGHT_MODE: 128,
            SOFTLIGHT_MODE: 128, GRAIN_EXTRACT_MODE: 128, GRAIN_MERGE_MODE: 128,
        }
        self.assertEqual(sorted(neutral), sorted(MODE_NAMES))
        lowers = [((n * 37) % 256, (n * 91 + 13) % 256, (n * 53 + 101) % 256) for n in range(24)]
        lowers += [(0, 0, 0), (255, 255, 255), (128, 128, 128), (255, 0, 0)]
        for mode, level in sorted(neutral.items()):
            colours = [(below, below if level is None else (level,) * 3) for below in lowers]
            lower, layer = alpha_grid(colours)
            levels = 1 if mode == SOFTLIGHT_MODE else 0
            shows = lower[..., 3] > 0
            for merge in ('merge down', 'merge visible'):
                for opacity in (50.0, 100.0):
                    what = '%s, neutral %s at opacity %s' % (merge, MODE_NAMES[mode], opacity)
                    got = merged_pixels(lower, layer, mode, opacity, merge)
                    self.assertTrue((got[..., 3] == lower[..., 3]).all(), what + ': alpha')
                    colour_error = numpy.abs(got[..., :3] - lower[..., :3]).max(axis=-1)
                    self.assertLessEqual(colour_error[shows].max(), levels, what + ': colour')


@unittest.skipUnless(*NEEDS_PILLOW)
class PillowModes(HostTestCase):

    # The modes of ImageChops that mean what the host's do. Pillow truncates its quotients by
    # 255 where the host rounds them: colours within 1 level.
    CHOPS = {MULTIPLY_MODE: 'multiply', SCREEN_MODE: 'screen', DIFFERENCE_MODE: 'difference',
             ADDITION_MODE: 'add', SUBTRACT_MODE: 'subtract', DARKEN_ONLY_MODE: 'darker',
             LIGHTEN_ONLY_MODE: 'lighter'}

    def test_merges_match_image_chops(self):
        # An opaque layer over rows of lower alphas ALPHAS: Pillow's colour, mixed in by the
        # lower alpha, which stays.
        columns, rows = 40, len(ALPHAS)
        n = numpy.arange(columns * rows * 3, dtype=float).reshape(rows, columns, 3)
        lower_colours, layer_colours = (n * 37 + 11) % 256, (n * 71 + 200) % 256
        lower_alpha = numpy.repeat(numpy.array(ALPHAS, dtype=float), columns).reshape(rows,
                                                                                     columns, 1)
        lower = numpy.concatenate([lower_colours, lower_alpha], axis=-1)
        layer = numpy.concatenate([layer_colours, numpy.full((rows, columns, 1), 255.0)], axis=-1)
        pictures = [PillowImage.frombytes('RGB', (columns, rows), as_bytes(colours))
                    for colours in (lower_colours, layer_colours)]
        shows = lower_alpha[..., 0] > 0
        for mode, name in sorted(self.CHOPS.items()):
            chops = getattr(ImageChops, name)(*pictures)
            m = numpy.frombuffer(chops.tobytes(), numpy.uint8).reshape(rows, columns, 3)
            expected = rounded((m * lower_alpha + lower_colours * (255 - lower_alpha)) / 255)
            for merge in ('merge down', 'merge visible'):
                got = merged_pixels(lower, layer, mode, 100.0, merge)
                self.assertTrue((got[..., 3] == lower_alpha[..., 0]).all(),
                                '%s, %s: alpha' % (merge, name))
                colour_error = numpy.abs(got[..., :3] - expected).max(axis=-1)
                self.assertLessEqual(colour_error[shows].max(), 1, '%s, %s: colour' % (merge, name))


if __name__ == '__main__':
    unittest.main()
