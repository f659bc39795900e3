"""The colour tools through morv.pdb, each against an independent reference on a real
photograph and on small fixtures:

- levels, curves-explicit, threshold, posterize and brightness-contrast against their
  documented formulas in NumPy: exact (levels and brightness-contrast within 1 level, on
  less than 0.1% of the values, where NumPy's pow/tan and the host's differ in the last bit
  on a value that falls on a half);
- curves-spline against SciPy's PchipInterpolator (the same monotone cubic), clamped to the
  points' x range: within 1 level (a value on a half may round either way), on less than 1%;
- levels-stretch against Pillow's ImageOps.autocontrast (cutoff 0), white-balance against
  autocontrast with cutoff 0.05, equalize against ImageOps.equalize, with Pillow's mask for a
  selection: exact (white-balance within 1: the cut is a float in Pillow);
- hue-saturation, colorize and color-balance against Python's colorsys (HLS is the same
  hexcone) in doubles; channel-mixer against a NumPy matrix product; color-to-alpha against its
  formula in NumPy doubles: within 1 level (the host works in floats);
- gradient-map against NumPy luminance and morv-gradient-get-uniform-samples: exact.

Then: inside a selection the unselected pixels stay and the selected ones match the reference;
1 thread and several give the same bytes; bad arguments are refused with a message naming the
parameter before any pixel changes.

NumPy, Pillow and SciPy are Python 3 packages here: those tests skip under Python 2.7; the
refusals run under both."""
from __future__ import division, print_function

import colorsys
import unittest

import hostsim
import morv
from hostcase import HostTestCase
from hostcodes import (GRAY, GRAY_IMAGE, GRAYA_IMAGE, HISTOGRAM_ALPHA, HISTOGRAM_BLUE,
                       HISTOGRAM_GREEN, HISTOGRAM_RED, HISTOGRAM_VALUE, HUE_RANGE_ALL,
                       HUE_RANGE_BLUE, HUE_RANGE_RED, INDEXED, INDEXED_IMAGE, RGB, RGB_IMAGE,
                       RGBA_IMAGE, TRANSFER_HIGHLIGHTS, TRANSFER_MIDTONES, TRANSFER_SHADOWS)
from imagefiles import PILImage, photo

try:
    import numpy
except ImportError:  # Python 2.7
    numpy = None
try:
    from scipy.interpolate import PchipInterpolator
except ImportError:
    PchipInterpolator = None
if PILImage is not None:
    from PIL import ImageOps

needs_numpy = unittest.skipIf(numpy is None or PILImage is None,
                              'NumPy and Pillow are there for Python 3 only')
needs_scipy = unittest.skipIf(PchipInterpolator is None, 'SciPy (python3-scipy) is not there')

LAYER_TYPES = {1: GRAY_IMAGE, 2: GRAYA_IMAGE, 3: RGB_IMAGE, 4: RGBA_IMAGE}


def layer_of(array, image=None):
    """A layer holding the uint8 array (H, W, C), on top of a new image of its size."""
    height, width, channels = array.shape
    if image is None:
        image = morv.Image(width, height, RGB if channels >= 3 else GRAY)
    layer = morv.Layer(image, 'tool', width, height, LAYER_TYPES[channels], 100.0, 0)
    image.add_layer(layer, 0)
    region = layer.get_pixel_rgn(0, 0, width, height, True, False)
    region[:, :] = numpy.ascontiguousarray(array).tobytes()
    return image, layer


def pixels_of(drawable):
    region = drawable.get_pixel_rgn(0, 0, drawable.width, drawable.height, False, False)
    return numpy.frombuffer(region[:, :], dtype=numpy.uint8).reshape(
        drawable.height, drawable.width, drawable.bpp).copy()


def select(image, mask):
    """Writes the selection channel: `mask` (H, W) of coverage bytes."""
    selection = morv.pdb.morv_image_get_selection(image)
    region = selection.get_pixel_rgn(0, 0, image.width, image.height, True, False)
    region[:, :] = numpy.ascontiguousarray(mask, dtype=numpy.uint8).tobytes()


def round_half_up(values):
    return numpy.clip(numpy.floor(numpy.asarray(values, dtype=numpy.float64) + 0.5), 0, 255)


def photograph(name='astronaut.png', size=None):
    image = PILImage.open(name).convert('RGB')
    if size:
        image = image.resize(size, PILImage.BILINEAR)
    return numpy.asarray(image).copy()


def ramp(width=256, height=6, channels=4):
    """Every value along x in each channel, shifted per channel and row, alpha varied."""
    x = numpy.arange(width)[None, :]
    y = numpy.arange(height)[:, None]
    planes = [(x + 37 * c + 11 * y) % 256 for c in range(channels)]
    return numpy.stack(planes, axis=-1).astype(numpy.uint8)


def hues(channels=4):
    """Colours of every hue at several saturations and lightnesses, grays among them."""
    rows = []
    for s in (0.0, 0.3, 1.0):
        for l in (0.2, 0.5, 0.8):
            rows.append([[int(round(v * 255)) for v in colorsys.hls_to_rgb(h / 72.0, l, s)]
                         for h in range(72)])
    array = numpy.array(rows, dtype=numpy.uint8)
    if channels == 4:
        alpha = (numpy.arange(72)[None, :] * 3 + numpy.arange(9)[:, None] * 20) % 256
        array = numpy.concatenate([array, alpha[:, :, None].astype(numpy.uint8)], axis=-1)
    return array


def assert_close(test, ours, reference, tolerance, share=1.0, what=''):
    """Every value within `tolerance` levels of the reference's (NaN: a value on the edge of
    a tool's range, which either side may take), those off at all at most `share` of them."""
    reference = numpy.asarray(reference, dtype=numpy.float64)
    known = ~numpy.isnan(reference)
    difference = numpy.abs(ours.astype(numpy.float64) - reference)[known]
    test.assertLessEqual(difference.max(), tolerance, what)
    test.assertLessEqual(numpy.count_nonzero(difference) / difference.size, share, what)


def assert_rounded(test, ours, raw, what=''):
    """`ours` is `raw` (values on 0..255 before rounding) rounded half up: exactly, but within
    1 where `raw` lies within 1e-6 of a half, where the last bit of a double decides."""
    raw = numpy.asarray(raw, dtype=numpy.float64)
    expected = round_half_up(raw)
    tie = numpy.abs(raw - numpy.floor(raw) - 0.5) < 1e-6
    difference = numpy.abs(ours.astype(numpy.float64) - expected)
    test.assertLessEqual(difference.max(), 1, what)
    test.assertEqual(numpy.count_nonzero(difference[~tie]), 0, what)


class ColorToolCase(HostTestCase):

    def run_tool(self, name, array, *args):
        """The tool run on a new layer of `array`: the layer's pixels after."""
        _, layer = layer_of(array)
        getattr(morv.pdb, name.replace('-', '_'))(layer, *args)
        return pixels_of(layer)

    def photo(self, size=None):
        return photograph(photo(self, 'astronaut.png'), size)


# The documented formulas, in NumPy.

def levels_reference(values, low_in, high_in, gamma, low_out, high_out):
    x = numpy.clip((values.astype(numpy.float64) - low_in) / (high_in - low_in), 0.0, 1.0)
    x = numpy.power(x, 1.0 / gamma)
    return low_out + (high_out - low_out) * x


def brightness_contrast_reference(values, brightness, contrast):
    x = values.astype(numpy.float64) / 255.0
    x = x * (1.0 + brightness) if brightness < 0 else x + (1.0 - x) * brightness
    x = (x - 0.5) * numpy.tan((contrast + 1.0) * numpy.pi / 4.0) + 0.5
    return numpy.clip(x, 0.0, 1.0) * 255.0


def posterize_reference(values, levels):
    step = numpy.floor(values.astype(numpy.float64) / 255.0 * (levels - 1) + 0.5)
    return round_half_up(step / (levels - 1) * 255.0)


def on_channel(array, channel, change):
    """`array` with `change` put on the channel's planes (value: every colour plane)."""
    out = array.astype(numpy.float64)
    colors = array.shape[2] - (array.shape[2] in (2, 4))
    planes = (range(colors) if channel == HISTOGRAM_VALUE else
              [array.shape[2] - 1] if channel == HISTOGRAM_ALPHA else [channel - 1])
    for c in planes:
        out[:, :, c] = change(array[:, :, c])
    return out


class PointTools(ColorToolCase):

    @needs_numpy
    def test_levels_against_the_formula(self):
        cases = [  # channel, low-input, high-input, gamma, low-output, high-output
            (HISTOGRAM_VALUE, 0, 255, 1.0, 0, 255),
            (HISTOGRAM_VALUE, 30, 200, 1.0, 0, 255),
            (HISTOGRAM_VALUE, 10, 240, 0.45, 20, 230),
            (HISTOGRAM_RED, 0, 128, 2.2, 0, 255),
            (HISTOGRAM_GREEN, 50, 51, 10.0, 255, 255),
            (HISTOGRAM_BLUE, 0, 255, 0.1, 100, 101),
            (HISTOGRAM_ALPHA, 64, 192, 1.7, 10, 250),
        ]
        for fixture in (self.photo(), ramp()):
            if fixture.shape[2] == 3:
                cases = cases[:-1]
            for case in cases:
                ours = self.run_tool('morv-drawable-levels', fixture, *case)
                expected = on_channel(fixture, case[0],
                                      lambda v: levels_reference(v, *case[1:]))
                assert_rounded(self, ours, expected, str(case))

    @needs_numpy
    def test_curves_explicit_is_the_table(self):
        table = numpy.random.RandomState(3).randint(0, 256, 256).astype(numpy.uint8)
        for fixture in (self.photo(), ramp(channels=2)):
            for channel in (HISTOGRAM_VALUE, HISTOGRAM_GREEN, HISTOGRAM_ALPHA):
                if fixture.shape[2] == 2 and channel == HISTOGRAM_GREEN:
                    continue
                if fixture.shape[2] == 3 and channel == HISTOGRAM_ALPHA:
                    continue
                ours = self.run_tool('morv-drawable-curves-explicit', fixture, channel, 256,
                                     bytearray(table.tobytes()))
                numpy.testing.assert_array_equal(ours, on_channel(fixture, channel,
                                                                  lambda v: table[v]))

    @needs_numpy
    @needs_scipy
    def test_curves_spline_against_scipys_monotone_cubic(self):
        point_sets = [
            [(0.0, 0.0), (1.0, 1.0)],
            [(0.2, 0.1), (0.8, 0.9)],  # flat beyond the ends
            [(0.0, 0.0), (0.25, 0.4), (0.5, 0.5), (0.75, 0.6), (1.0, 1.0)],  # an S
            [(0.0, 1.0), (0.3, 0.2), (0.31, 0.9), (0.7, 0.05), (1.0, 0.5)],  # up and down
            [(0.1, 0.0), (0.15, 0.0), (0.5, 1.0), (0.9, 1.0)],  # flat runs stay flat
        ]
        for points in point_sets:
            xs, ys = numpy.array(points).T
            spline = PchipInterpolator(xs, ys)
            table = numpy.clip(spline(numpy.clip(
                numpy.arange(256) / 255.0, xs[0], xs[-1])), 0.0, 1.0) * 255.0
            flat = [value for point in points for value in point]
            for fixture, channel in ((self.photo(), HISTOGRAM_VALUE), (ramp(), HISTOGRAM_BLUE)):
                ours = self.run_tool('morv-drawable-curves-spline', fixture, channel, len(flat),
                                     flat)
                expected = on_channel(fixture, channel, lambda v: table[v])
                assert_rounded(self, ours, expected, str(points))
            # A rising set of points gives a rising table.
            if all(b[1] >= a[1] for a, b in zip(points, points[1:])):
                ours = self.run_tool('morv-drawable-curves-spline', ramp(channels=1), 0,
                                     len(flat), flat)
                row = ours[0, :, 0].astype(int)[numpy.argsort(ramp(channels=1)[0, :, 0])]
                self.assertTrue((numpy.diff(row) >= 0).all(), str(points))

    @needs_numpy
    def test_brightness_contrast_against_the_formula(self):
        for brightness, contrast in ((0.0, 0.0), (0.3, 0.0), (-0.6, 0.0), (0.0, 0.5),
                                     (0.0, -0.7), (0.2, -0.3), (-1.0, 1.0), (1.0, -1.0)):
            for fixture in (self.photo(), ramp(channels=2)):
                ours = self.run_tool('morv-drawable-brightness-contrast', fixture, brightness,
                                     contrast)
                expected = on_channel(fixture, HISTOGRAM_VALUE,
                                      lambda v: brightness_contrast_reference(v, brightness,
                                                                              contrast))
                assert_rounded(self, ours, expected, str((brightness, contrast)))

    @needs_numpy
    def test_posterize_against_the_formula(self):
        for levels in (2, 3, 4, 7, 64, 255):
            for fixture in (self.photo(), ramp()):
                ours = self.run_tool('morv-drawable-posterize', fixture, levels)
                expected = on_channel(fixture, HISTOGRAM_VALUE,
                                      lambda v: posterize_reference(v, levels))
                numpy.testing.assert_array_equal(ours, expected, str(levels))

    @needs_numpy
    def test_threshold_against_numpy(self):
        for fixture in (self.photo(), ramp(), ramp(channels=2)):
            colors = fixture.shape[2] - (fixture.shape[2] in (2, 4))
            for channel, low, high in ((HISTOGRAM_VALUE, 128, 255), (HISTOGRAM_VALUE, 0, 0),
                                       (HISTOGRAM_VALUE, 40, 90), (HISTOGRAM_RED, 100, 200),
                                       (HISTOGRAM_BLUE, 0, 254), (HISTOGRAM_ALPHA, 128, 255)):
                if channel in (HISTOGRAM_RED, HISTOGRAM_BLUE) and colors == 1:
                    continue
                if channel == HISTOGRAM_ALPHA and fixture.shape[2] == 3:
                    continue
                ours = self.run_tool('morv-drawable-threshold', fixture, channel, low, high)
                source = (fixture[:, :, :colors].max(axis=2) if channel == HISTOGRAM_VALUE else
                          fixture[:, :, -1] if channel == HISTOGRAM_ALPHA else
                          fixture[:, :, channel - 1])
                white = numpy.where((source >= low) & (source <= high), 255, 0)
                expected = fixture.copy()
                for c in range(colors):
                    expected[:, :, c] = white
                numpy.testing.assert_array_equal(ours, expected, str((channel, low, high)))


def assert_like_pillow(test, name, ours, pillow):
    """Equalize exactly as Pillow; the stretches exactly, or 1 above where Pillow's v * s -
    lo * s in doubles falls a hair below the integer that (v - lo) * 255 / (hi - lo) is (Pillow
    can take hi to 254); white balance's cut is a float in Pillow, so there also 1 below."""
    difference = ours.astype(int) - pillow.astype(int)
    if name == 'morv-drawable-equalize':
        numpy.testing.assert_array_equal(difference, 0, name)
    else:
        low = -1 if name == 'morv-drawable-white-balance' else 0
        test.assertTrue(((difference >= low) & (difference <= 1)).all(), name)


class HistogramTools(ColorToolCase):

    def pillow_bands(self, fixture, operation, mask=None):
        """The Pillow operation on the colour bands of `fixture`, alpha kept."""
        colors = 3 if fixture.shape[2] >= 3 else 1
        image = PILImage.fromarray(fixture[:, :, :colors].squeeze(), 'RGB' if colors == 3 else 'L')
        mask_image = None if mask is None else PILImage.fromarray(mask, 'L')
        out = numpy.asarray(operation(image, mask_image)).reshape(fixture.shape[:2] + (colors,))
        return numpy.concatenate([out, fixture[:, :, colors:]], axis=-1)

    @needs_numpy
    def test_stretch_white_balance_and_equalize_against_pillow(self):
        low_contrast = (self.photo().astype(int) * 3 // 5 + 40).astype(numpy.uint8)
        fixtures = [self.photo(), photograph(photo(self, 'coffee.png')), low_contrast, ramp(),
                    ramp(channels=2),
                    numpy.full((5, 7, 3), 77, numpy.uint8)]  # one value: stays
        tools = [
            ('morv-drawable-levels-stretch', (),
             lambda image, mask: ImageOps.autocontrast(image, mask=mask)),
            ('morv-drawable-white-balance', (),
             lambda image, mask: ImageOps.autocontrast(image, cutoff=0.05, mask=mask)),
            ('morv-drawable-equalize', (0,), lambda image, mask: ImageOps.equalize(image)),
        ]
        for name, args, operation in tools:
            for fixture in fixtures:
                ours = self.run_tool(name, fixture, *args)
                assert_like_pillow(self, name, ours, self.pillow_bands(fixture, operation))
                if name == 'morv-drawable-levels-stretch':  # the ends reach 0 and 255
                    for c in range(3 if fixture.shape[2] >= 3 else 1):
                        if fixture[:, :, c].min() < fixture[:, :, c].max():
                            self.assertEqual((ours[:, :, c].min(), ours[:, :, c].max()),
                                             (0, 255), name)

    @needs_numpy
    def test_inside_a_selection_the_histogram_is_the_selected_pixels(self):
        fixture = self.photo()
        height, width = fixture.shape[:2]
        mask = numpy.zeros((height, width), numpy.uint8)
        mask[100:300, 150:420] = 255
        mask[320:330, :] = 127  # counted less than half: not in the histogram
        pillow_mask = numpy.where(mask >= 128, 255, 0).astype(numpy.uint8)
        full = mask == 255
        for name, args, operation in (
                ('morv-drawable-levels-stretch', (), lambda i, m: ImageOps.autocontrast(i, mask=m)),
                ('morv-drawable-white-balance', (),
                 lambda i, m: ImageOps.autocontrast(i, cutoff=0.05, mask=m)),
                ('morv-drawable-equalize', (1,), lambda i, m: ImageOps.equalize(i, m)),
                ('morv-drawable-equalize', (0,), lambda i, m: ImageOps.equalize(i))):
            image, layer = layer_of(fixture)
            select(image, mask)
            getattr(morv.pdb, name.replace('-', '_'))(layer, *args)
            ours = pixels_of(layer)
            expected = self.pillow_bands(fixture, operation, pillow_mask)
            numpy.testing.assert_array_equal(ours[mask == 0], fixture[mask == 0], name)
            assert_like_pillow(self, name, ours[full], expected[full])
            # Partly selected pixels lie between the original and the change.
            part = mask == 127
            low = numpy.minimum(fixture[part], expected[part]).astype(int) - 1
            high = numpy.maximum(fixture[part], expected[part]).astype(int) + 1
            self.assertTrue(((ours[part] >= low) & (ours[part] <= high)).all(), name)


def hls_pixels(fixture, function):
    """function(r, g, b, a) on 0..1 doubles for each pixel, giving (r, g, b, a) back."""
    out = numpy.empty(fixture.shape, numpy.float64)
    alpha = fixture.shape[2] == 4
    for index in numpy.ndindex(fixture.shape[:2]):
        px = fixture[index] / 255.0
        result = function(px[0], px[1], px[2], px[3] if alpha else 1.0)
        out[index] = numpy.array(result[:fixture.shape[2]]) * 255.0
    return round_half_up(out)


def hue_saturation_reference(hue_range, offset, lightness, saturation, overlap):
    def weight_at(degrees):
        distance = abs(degrees - (hue_range - 1) * 60.0)
        distance = min(distance, 360.0 - distance)
        fade = overlap / 100.0 * 60.0
        return 1.0 if distance <= 30 else (
            max(0.0, 1.0 - (distance - 30.0) / fade) if fade > 0 else 0.0)

    def change(r, g, b, a):
        h, l, s = colorsys.rgb_to_hls(r, g, b)
        weight = 1.0
        if hue_range != HUE_RANGE_ALL:
            weight = weight_at(h * 360.0) if s > 0 else 0.0
            if s > 0 and weight_at(h * 360.0 - 1e-3) != weight_at(h * 360.0 + 1e-3):
                return (numpy.nan,) * 4  # on the range's edge without a fade: either side
        if weight == 0:
            return r, g, b, a
        h = (h + weight * offset / 360.0) % 1.0
        s = min(max(s * (1 + weight * saturation / 100.0), 0.0), 1.0)
        v = weight * lightness / 100.0
        l = l * (1 + v) if v < 0 else l + v * (1 - l)
        return colorsys.hls_to_rgb(h, l, s) + (a,)
    return change


def colorize_reference(hue, saturation, lightness):
    def change(r, g, b, a):
        y = 0.2126 * r + 0.7152 * g + 0.0722 * b
        v = lightness / 100.0
        y = y * (1 - v) + v if v > 0 else y * (1 + v)
        return colorsys.hls_to_rgb(hue / 360.0, y, saturation / 100.0) + (a,)
    return change


def color_balance_reference(mode, preserve, shifts):
    def change(r, g, b, a):
        l = (max(r, g, b) + min(r, g, b)) / 2.0
        weight = {TRANSFER_SHADOWS: (1 - l) ** 2, TRANSFER_MIDTONES: 4 * l * (1 - l),
                  TRANSFER_HIGHLIGHTS: l * l}[mode]
        out = [min(max(v + weight * shift / 200.0, 0.0), 1.0) for v, shift in zip((r, g, b),
                                                                                  shifts)]
        if preserve:
            h, _, s = colorsys.rgb_to_hls(*out)
            out = colorsys.hls_to_rgb(h, l, s)
        return tuple(out) + (a,)
    return change


class PixelTools(ColorToolCase):

    def fixtures(self):
        return [self.photo((96, 80)), hues(4), hues(3)]

    def check_against(self, name, args, reference):
        for fixture in self.fixtures():
            ours = self.run_tool(name, fixture, *args)
            assert_close(self, ours, hls_pixels(fixture, reference), 1, 1.0, str(args))

    @needs_numpy
    def test_hue_saturation_against_colorsys(self):
        for args in ((HUE_RANGE_ALL, 0.0, 0.0, 0.0, 0.0), (HUE_RANGE_ALL, 90.0, 0.0, 0.0, 0.0),
                     (HUE_RANGE_ALL, -180.0, 30.0, -50.0, 0.0),
                     (HUE_RANGE_RED, 40.0, -20.0, 60.0, 0.0),
                     (HUE_RANGE_BLUE, -60.0, 10.0, -100.0, 50.0),
                     (HUE_RANGE_BLUE + 1, 120.0, 100.0, 100.0, 100.0)):
            self.check_against('morv-drawable-hue-saturation', args,
                               hue_saturation_reference(*args))

    @needs_numpy
    def test_colorize_against_colorsys(self):
        for args in ((0.0, 50.0, 0.0), (200.0, 100.0, 40.0), (360.0, 20.0, -70.0),
                     (90.0, 0.0, 0.0)):
            self.check_against('morv-drawable-colorize', args, colorize_reference(*args))

    @needs_numpy
    def test_color_balance_against_colorsys(self):
        for mode in (TRANSFER_SHADOWS, TRANSFER_MIDTONES, TRANSFER_HIGHLIGHTS):
            for preserve in (0, 1):
                shifts = (60.0, -30.0, 100.0) if preserve else (-100.0, 45.0, -20.0)
                self.check_against('morv-drawable-color-balance', (mode, preserve) + shifts,
                                   color_balance_reference(mode, preserve, shifts))

    @needs_numpy
    def test_channel_mixer_against_a_matrix_product(self):
        matrices = [numpy.eye(3), numpy.array([[0.5, 0.5, 0.0], [0.2, 1.2, -0.4],
                                               [-2.0, 0.0, 2.0]]),
                    numpy.array([[0.3, 0.6, 0.1], [1.0, 1.0, 1.0], [0.0, 0.0, 0.0]])]
        for matrix in matrices:
            for monochrome in (0, 1):
                for preserve in (0, 1):
                    used = matrix.copy()
                    if preserve:
                        sums = used.sum(axis=1, keepdims=True)
                        used = numpy.where(sums != 0, used / numpy.where(sums != 0, sums, 1),
                                           used)
                    if monochrome:
                        used = numpy.repeat(used[:1], 3, axis=0)
                    for fixture in self.fixtures():
                        ours = self.run_tool('morv-drawable-channel-mixer', fixture, monochrome,
                                             preserve, 9, list(matrix.ravel()))
                        rgb = fixture[:, :, :3] / 255.0
                        expected = fixture.astype(numpy.float64)
                        expected[:, :, :3] = round_half_up(
                            numpy.clip(numpy.dot(rgb, used.T), 0.0, 1.0) * 255.0)
                        assert_close(self, ours, expected, 1, 1.0,
                                     str((matrix, monochrome, preserve)))

    @needs_numpy
    def test_gradient_map_against_the_gradients_samples(self):
        for gradient in ('Spectrum', 'FG to Transparent', 'Sunrise'):
            morv.pdb.morv_context_set_gradient(gradient)
            samples = numpy.array(morv.pdb.morv_gradient_get_uniform_samples(gradient, 256, 0)[1])
            colors = round_half_up(samples.reshape(256, 4) * 255.0).astype(int)
            for fixture in self.fixtures():
                ours = self.run_tool('morv-drawable-gradient-map', fixture)
                f = fixture.astype(int)
                y = (2126 * f[:, :, 0] + 7152 * f[:, :, 1] + 722 * f[:, :, 2] + 5000) // 10000
                expected = f.copy()
                expected[:, :, :3] = colors[y, :3]
                if fixture.shape[2] == 4:
                    expected[:, :, 3] = (f[:, :, 3] * colors[y, 3] + 127) // 255
                numpy.testing.assert_array_equal(ours, expected, gradient)

    @needs_numpy
    def test_color_to_alpha_against_the_formula(self):
        for color in ((255, 255, 255), (0, 0, 0), (40, 200, 90)):
            for fixture in (self.photo((96, 80)), hues(4)):
                if fixture.shape[2] == 3:
                    fixture = numpy.concatenate(
                        [fixture, numpy.full(fixture.shape[:2] + (1,), 200, numpy.uint8)], -1)
                ours = self.run_tool('morv-drawable-color-to-alpha', fixture,
                                     tuple(c / 255.0 for c in color))
                p = fixture[:, :, :3] / 255.0
                k = numpy.array(color) / 255.0
                with numpy.errstate(divide='ignore', invalid='ignore'):
                    needed = numpy.where(p > k, (p - k) / (1 - k),
                                         numpy.where(p < k, (k - p) / k, 0.0))
                alpha = needed.max(axis=2)
                divisor = numpy.where(alpha > 0, alpha, 1.0)[:, :, None]
                expected = numpy.empty(fixture.shape)
                expected[:, :, :3] = round_half_up(numpy.clip((p - k) / divisor + k, 0, 1) * 255)
                expected[:, :, 3] = round_half_up(alpha * fixture[:, :, 3])
                assert_close(self, ours, expected, 1, 1.0, str(color))
                # The colour itself becomes fully transparent.
                self.assertTrue((ours[(fixture[:, :, :3] == color).all(axis=2)][:, 3] == 0).all())


# Every tool with arguments that change something; (name, args, RGBA only).
EVERY_TOOL = [
    ('morv-drawable-levels', (HISTOGRAM_VALUE, 20, 230, 1.4, 5, 250)),
    ('morv-drawable-levels-stretch', ()),
    ('morv-drawable-white-balance', ()),
    ('morv-drawable-curves-spline', (HISTOGRAM_RED, 6, [0.0, 0.1, 0.5, 0.7, 1.0, 0.9])),
    ('morv-drawable-curves-explicit', (HISTOGRAM_VALUE, 256, bytearray(range(255, -1, -1)))),
    ('morv-drawable-brightness-contrast', (0.2, 0.3)),
    ('morv-drawable-hue-saturation', (HUE_RANGE_RED, 30.0, 10.0, 20.0, 40.0)),
    ('morv-drawable-color-balance', (TRANSFER_MIDTONES, 1, 30.0, -20.0, 10.0)),
    ('morv-drawable-colorize', (180.0, 60.0, 10.0)),
    ('morv-drawable-threshold', (HISTOGRAM_VALUE, 100, 200)),
    ('morv-drawable-posterize', (4,)),
    ('morv-drawable-equalize', (1,)),
    ('morv-drawable-channel-mixer', (0, 0, 9, [0.5, 0.3, 0.2, 0.1, 0.8, 0.1, 0.0, 0.4, 0.9])),
    ('morv-drawable-gradient-map', ()),
    ('morv-drawable-color-to-alpha', ((0.9, 0.8, 0.7),)),
]
RGB_TOOLS = ('morv-drawable-hue-saturation', 'morv-drawable-color-balance',
             'morv-drawable-colorize', 'morv-drawable-channel-mixer', 'morv-drawable-gradient-map',
             'morv-drawable-color-to-alpha')
HISTOGRAM_TOOLS = ('morv-drawable-levels-stretch', 'morv-drawable-white-balance',
                   'morv-drawable-equalize')


class SelectionAndThreads(ColorToolCase):

    @needs_numpy
    def test_every_tool_leaves_unselected_pixels_and_matches_its_run_where_selected(self):
        fixture = numpy.concatenate([self.photo((130, 100)),
                                     numpy.full((100, 130, 1), 180, numpy.uint8)], -1)
        mask = numpy.zeros((100, 130), numpy.uint8)
        mask[10:70, 20:90] = 255
        for name, args in EVERY_TOOL:
            if name in HISTOGRAM_TOOLS:
                continue  # their histogram is the selection's: tested against Pillow above
            whole = self.run_tool(name, fixture, *args)
            image, layer = layer_of(fixture)
            select(image, mask)
            getattr(morv.pdb, name.replace('-', '_'))(layer, *args)
            ours = pixels_of(layer)
            numpy.testing.assert_array_equal(ours[mask == 0], fixture[mask == 0], name)
            numpy.testing.assert_array_equal(ours[mask == 255], whole[mask == 255], name)

    @needs_numpy
    def test_one_thread_and_several_give_the_same_bytes(self):
        # Over tile edges (4 x 3 tiles, the last ones partial), partly selected pixels, on
        # RGBA, alpha-locked RGBA, gray-alpha (the tools that take it) and a channel.
        rgba = numpy.concatenate([self.photo((200, 150)),
                                  numpy.full((150, 200, 1), 255, numpy.uint8)], -1)
        graya = numpy.stack([rgba[:, :, 1], rgba[:, :, 0]], axis=-1)
        mask = numpy.random.RandomState(5).randint(0, 256, (150, 200)).astype(numpy.uint8)
        mask[:, :40] = 0
        scenes = [('RGBA', rgba, False), ('locked RGBA', rgba, True), ('gray-alpha', graya, False),
                  ('channel', rgba[:, :, :1], False)]
        for name, args in EVERY_TOOL:
            for scene, fixture, locked in scenes:
                if fixture.shape[2] < 3 and name in RGB_TOOLS:
                    continue
                if fixture.shape[2] < 3 and 'curves' in name and args[0] != HISTOGRAM_VALUE:
                    continue  # a colour channel of its own
                results = []
                for threads in (1, 3, 8):
                    hostsim.set_setting('threads', threads)
                    drawable = self.scene_drawable(scene, fixture, locked, mask)
                    getattr(morv.pdb, name.replace('-', '_'))(drawable, *args)
                    results.append(pixels_of(drawable))
                hostsim.set_setting('threads', 0)
                what = '%s on %s' % (name, scene)
                self.assertFalse((results[0] == fixture).all(), what)
                if locked:
                    numpy.testing.assert_array_equal(results[0][:, :, 3], fixture[:, :, 3], what)
                for result in results[1:]:
                    numpy.testing.assert_array_equal(result, results[0], what)

    def scene_drawable(self, scene, fixture, locked, mask):
        if scene != 'channel':
            image, layer = layer_of(fixture)
            layer.lock_alpha = locked
            select(image, mask)
            return layer
        image, _ = layer_of(numpy.zeros(fixture.shape[:2] + (3,), numpy.uint8))
        channel = morv.Channel(image, 'mask', image.width, image.height, 50.0, (255, 0, 0))
        image.add_channel(channel, 0)
        region = channel.get_pixel_rgn(0, 0, image.width, image.height, True, False)
        region[:, :] = numpy.ascontiguousarray(fixture).tobytes()
        select(image, mask)
        return channel


def raw_layer(image, layer_type, width=8, height=6):
    layer = morv.Layer(image, 'raw', width, height, layer_type, 100.0, 0)
    image.add_layer(layer, 0)
    region = layer.get_pixel_rgn(0, 0, width, height, True, False)
    region[:, :] = bytes(bytearray((i * 37) % 256 for i in range(width * height * layer.bpp)))
    return layer


def layer_bytes(layer):
    return layer.get_pixel_rgn(0, 0, layer.width, layer.height, False, False)[:, :]


class Refusals(ColorToolCase):

    def test_bad_arguments_are_refused_by_name_before_any_pixel_changes(self):
        image = morv.Image(8, 6, RGB)
        rgb = raw_layer(image, RGB_IMAGE)
        gray_image = morv.Image(8, 6, GRAY)
        gray = raw_layer(gray_image, GRAY_IMAGE)
        rgba = raw_layer(image, RGBA_IMAGE)
        spline = 'morv-drawable-curves-spline'
        cases = [
            ('morv-drawable-levels', rgb, (7, 0, 255, 1.0, 0, 255),
             'channel must be 0 (value), 1 (red), 2 (green), 3 (blue) or 4 (alpha), not 7'),
            ('morv-drawable-levels', rgb, (0, 200, 100, 1.0, 0, 255),
             'low-input (200) must be below high-input (100)'),
            ('morv-drawable-levels', rgb, (0, 100, 100, 1.0, 0, 255),
             'low-input (100) must be below high-input (100)'),
            ('morv-drawable-levels', rgb, (0, 0, 255, 1.0, 200, 100),
             'low-output (200) must be at most high-output (100)'),
            ('morv-drawable-levels', rgb, (0, 0, 255, 0.0, 0, 255),
             'gamma must be from 0.1 to 10, not 0'),
            ('morv-drawable-levels', rgb, (0, 0, 255, -1.0, 0, 255),
             'gamma must be from 0.1 to 10, not -1'),
            ('morv-drawable-levels', rgb, (0, 0, 256, 1.0, 0, 255),
             'high-input must be from 0 to 255, not 256'),
            ('morv-drawable-levels', rgb, (HISTOGRAM_ALPHA, 0, 255, 1.0, 0, 255),
             'channel 4 (alpha) needs a drawable with alpha; drawable (ID %d) has none' % rgb.ID),
            ('morv-drawable-levels', gray, (HISTOGRAM_RED, 0, 255, 1.0, 0, 255),
             'channel 1 (red) needs an RGB drawable; drawable (ID %d) is not one' % gray.ID),
            (spline, rgb, (0, 4, [0.5, 0.0, 0.4, 1.0]),
             'control-points: the x of point 1 must be above the x of the point before it'),
            (spline, rgb, (0, 4, [0.5, 0.0, 0.5, 1.0]),
             'control-points: the x of point 1 must be above the x of the point before it'),
            (spline, rgb, (0, 4, [0.0, 0.0, 1.5, 1.0]),
             'control-points: point 1 lies outside 0..1'),
            (spline, rgb, (0, 4, [0.0, -0.1, 1.0, 1.0]),
             'control-points: point 0 lies outside 0..1'),
            (spline, rgb, (0, 3, [0.0, 0.0, 1.0]),
             'num-points must be an even count of x, y values from 4 to 512, not 3'),
            (spline, rgb, (0, 2, [0.0, 0.0]),
             'num-points must be an even count of x, y values from 4 to 512, not 2'),
            ('morv-drawable-curves-explicit', rgb, (0, 255, bytearray(255)),
             'curve must have 256 values, not 255'),
            ('morv-drawable-brightness-contrast', rgb, (1.5, 0.0),
             'brightness must be from -1 to 1, not 1.5'),
            ('morv-drawable-brightness-contrast', rgb, (0.0, float('nan')),
             'contrast must be from -1 to 1, not nan'),
            ('morv-drawable-posterize', rgb, (1,), 'levels must be from 2 to 255, not 1'),
            ('morv-drawable-posterize', rgb, (256,), 'levels must be from 2 to 255, not 256'),
            ('morv-drawable-threshold', rgb, (0, 200, 100),
             'low-threshold (200) must be at most high-threshold (100)'),
            ('morv-drawable-equalize', rgb, (2,), 'mask-only must be 0 or 1, not 2'),
            ('morv-drawable-hue-saturation', rgb, (7, 0.0, 0.0, 0.0, 0.0),
             'hue-range must be from 0 to 6, not 7'),
            ('morv-drawable-hue-saturation', rgb, (0, 181.0, 0.0, 0.0, 0.0),
             'hue-offset must be from -180 to 180, not 181'),
            ('morv-drawable-hue-saturation', gray, (0, 10.0, 0.0, 0.0, 0.0),
             'drawable (ID %d) is not RGB; only RGB drawables can be changed' % gray.ID),
            ('morv-drawable-color-balance', rgb, (3, 0, 0.0, 0.0, 0.0),
             'transfer-mode must be from 0 to 2, not 3'),
            ('morv-drawable-color-balance', rgb, (0, 0, 0.0, 101.0, 0.0),
             'magenta-green must be from -100 to 100, not 101'),
            ('morv-drawable-colorize', rgb, (361.0, 0.0, 0.0), 'hue must be from 0 to 360, not 361'),
            ('morv-drawable-channel-mixer', rgb, (0, 0, 8, [1.0] * 8),
             'coefficients must have 9 values, not 8'),
            ('morv-drawable-channel-mixer', rgb, (0, 0, 9, [1.0] * 4 + [2.5] + [0.0] * 4),
             'coefficients: value 4 must be from -2 to 2'),
            ('morv-drawable-channel-mixer', gray, (0, 0, 9, [1.0] * 9),
             'drawable (ID %d) is not RGB; only RGB drawables can be changed' % gray.ID),
            ('morv-drawable-gradient-map', gray, (),
             'drawable (ID %d) is not RGB; only RGB drawables can be changed' % gray.ID),
            ('morv-drawable-color-to-alpha', rgb, ((1.0, 1.0, 1.0),),
             'drawable (ID %d) has no alpha channel; add one first' % rgb.ID),
        ]
        for name, layer, args, reason in cases:
            before = [layer_bytes(d) for d in (rgb, gray, rgba)]
            procedure = getattr(morv.pdb, name.replace('-', '_'))
            self.assertRaisesMessage(RuntimeError, name + ': ' + reason, procedure, layer, *args)
            self.assertEqual([layer_bytes(d) for d in (rgb, gray, rgba)], before, name)

    def test_every_tool_is_logged_and_fails_by_an_injected_fault_leaving_the_pixels(self):
        image = morv.Image(8, 6, RGB)
        layer = raw_layer(image, RGBA_IMAGE)
        for name, args in EVERY_TOOL:
            procedure = getattr(morv.pdb, name.replace('-', '_'))
            hostsim.clear_calls()
            procedure(layer, *args)
            self.assertEqual([call[0] for call in hostsim.calls_named('morv_run_procedure2')],
                             [name.replace('-', '_')])
            before = layer_bytes(layer)
            hostsim.fail(name, 1)
            self.assertRaisesMessage(RuntimeError, "Procedure '%s' failed: injected fault" % name,
                                     procedure, layer, *args)
            self.assertEqual(layer_bytes(layer), before, name)

    def test_indexed_drawables_are_refused(self):
        image = morv.Image(8, 6, INDEXED)
        layer = raw_layer(image, INDEXED_IMAGE)
        reason = ('drawable (ID %d) is indexed; only RGB and gray drawables can be filtered'
                  % layer.ID)
        for name, args in EVERY_TOOL:
            before = layer_bytes(layer)
            procedure = getattr(morv.pdb, name.replace('-', '_'))
            self.assertRaisesMessage(RuntimeError, name + ': ' + reason, procedure, layer, *args)
            self.assertEqual(layer_bytes(layer), before)


if __name__ == '__main__':
    unittest.main()
