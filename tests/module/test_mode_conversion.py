"""Mode conversion (morv-image-convert-rgb, -grayscale, -indexed) and morv-drawable-histogram,
against independent references under Python 3: NumPy for the documented formulas (the
luminosity weights 0.21, 0.72, 0.07 rounded half up; nearest colours, the lowest index among
equally near ones; Floyd-Steinberg in the documented order and rounding; the histogram's
statistics), Pillow for what another implementation makes of the same pictures (convert('L'),
quantize by median cut), on small fixtures and on the real photographs of build/photos. The
refusals, what stays (masks, channels, the selection), the thread counts and the faults are
checked under both interpreters."""
from __future__ import division, print_function

import random
import unittest

import hostsim
import morv
from hostcase import HostTestCase
from hostcodes import (BPP, CHANNEL_OP_REPLACE, CONVERT_ALPHA_KEEP, CONVERT_ALPHA_THRESHOLD,
                       CONVERT_DITHER_FLOYD_STEINBERG, CONVERT_DITHER_NONE,
                       CONVERT_PALETTE_CUSTOM, CONVERT_PALETTE_GENERATED, CONVERT_PALETTE_MONO,
                       CONVERT_PALETTE_WEB, GRAY, GRAY_IMAGE, GRAYA_IMAGE, HISTOGRAM_ALPHA,
                       HISTOGRAM_BLUE, HISTOGRAM_GREEN, HISTOGRAM_RED, HISTOGRAM_VALUE, INDEXED,
                       INDEXED_IMAGE, INDEXEDA_IMAGE, RGB, RGB_IMAGE, RGBA_IMAGE,
                       STATUS_CALLING_ERROR, STATUS_EXECUTION_ERROR)
from imagefiles import PILImage, needs_pillow, photo

try:
    import numpy
except ImportError:  # Python 2.7 here has no NumPy
    numpy = None

needs_numpy = unittest.skipIf(numpy is None, 'NumPy is not there for this Python')
WEIGHTS = (0.21, 0.72, 0.07)  # the host's luminosity weights
PILLOW_WEIGHTS = (0.299, 0.587, 0.114)  # Pillow's convert('L'), ITU-R 601-2


def noise(count, seed):
    generator = random.Random(seed)
    return bytes(bytearray(generator.randrange(256) for _ in range(count)))


def read_all(drawable):
    return drawable.get_pixel_rgn(0, 0, drawable.width, drawable.height, False, False)[:, :]


def write_all(drawable, data):
    drawable.get_pixel_rgn(0, 0, drawable.width, drawable.height, True, False)[:, :] = data


def array_of(drawable):
    data = numpy.frombuffer(read_all(drawable), dtype=numpy.uint8)
    return data.reshape(drawable.height, drawable.width, BPP[drawable.type]).astype(numpy.int64)


def colormap_of(image):
    data = bytearray(morv.pdb.morv_image_get_colormap(image)[1])
    return numpy.array(data, dtype=numpy.int64).reshape(-1, 3)


def new_image(base, layers, width=70, height=67):
    """An image of `base` with a layer of each type of `layers` (top first), pixels of noise, the
    second one off the image's corner."""
    image = morv.Image(width, height, base)
    if base == INDEXED:
        image.colormap = noise(3 * 200, 99)
    for i, kind in enumerate(layers):
        size = (width, height) if i == 0 else (width - 13, height + 5)
        layer = morv.Layer(image, 'layer %d' % i, size[0], size[1], kind, 100.0, 0)
        image.add_layer(layer, len(image.layers))
        if i:
            layer.set_offsets(-4, 6)
        data = bytearray(noise(size[0] * size[1] * BPP[kind], 17 + i))
        if kind in (INDEXED_IMAGE, INDEXEDA_IMAGE):  # indices up to 210: some past the map
            for p in range(0, len(data), BPP[kind]):
                data[p] = data[p] % 211
        write_all(layer, bytes(data))
    return image


def photo_image(test, name, size=None):
    """A photograph as an image of one RGB layer; `size` (width, height) crops its top left."""
    path = photo(test, name)
    image = morv.pdb.file_load(path, path)
    if size:
        image.crop(size[0], size[1], 0, 0)
    return image


def luminance(rgb):
    """The host's documented gray: (21 R + 72 G + 7 B + 50) // 100, exactly the weights with
    halves rounded up."""
    return (21 * rgb[..., 0] + 72 * rgb[..., 1] + 7 * rgb[..., 2] + 50) // 100


def nearest(colors, palette):
    """The index of the nearest palette colour of each colour (N x 3), the lowest among equally
    near ones."""
    distance = ((colors[:, None, :] - palette[None, :, :]) ** 2).sum(axis=2)
    return distance.argmin(axis=1)


def floyd_steinberg(rgb, palette, shows=None):
    """The documented diffusion: rows from the top, each from left to right; a pixel takes its
    error in sixteenths as floor((e + 8) / 16), clamped to 0..255, gets its nearest colour and
    passes 7, 3, 5, 1 sixteenths of the difference right, below left, below, below right;
    pixels that do not show take their nearest colour and neither take nor pass error."""
    height, width = rgb.shape[:2]
    here = numpy.zeros((width + 2, 3), dtype=numpy.int64)
    below = numpy.zeros((width + 2, 3), dtype=numpy.int64)
    indices = numpy.zeros((height, width), dtype=numpy.int64)
    for y in range(height):
        for x in range(width):
            colour = rgb[y, x]
            if shows is not None and not shows[y, x]:
                indices[y, x] = nearest(colour[None, :], palette)[0]
                continue
            wanted = numpy.clip(colour + (here[x + 1] + 8) // 16, 0, 255)
            index = nearest(wanted[None, :], palette)[0]
            indices[y, x] = index
            difference = wanted - palette[index]
            if x + 1 < width:
                here[x + 2] += 7 * difference
            if y + 1 < height:
                if x > 0:
                    below[x] += 3 * difference
                below[x + 1] += 5 * difference
                if x + 1 < width:
                    below[x + 2] += difference
        here, below = below, numpy.zeros_like(below)
    return indices


def web_palette():
    levels = numpy.arange(6) * 51
    return numpy.array([(r, g, b) for r in levels for g in levels for b in levels],
                       dtype=numpy.int64)


def mse(a, b):
    return float(((a.astype(numpy.float64) - b.astype(numpy.float64)) ** 2).mean())


def to_indexed(image, dither=CONVERT_DITHER_NONE, palette=CONVERT_PALETTE_GENERATED, colors=256,
               alpha=CONVERT_ALPHA_KEEP, remove_unused=0, colormap=b''):
    morv.pdb.morv_image_convert_indexed(image, dither, palette, colors, alpha, remove_unused,
                                        len(colormap), bytearray(colormap))


def pillow_quantized(rgb, colors):
    """Pillow's median cut without dithering, back in RGB."""
    picture = PILImage.fromarray(rgb.astype(numpy.uint8), 'RGB')
    method = getattr(getattr(PILImage, 'Quantize', PILImage), 'MEDIANCUT', 0)
    dither = getattr(getattr(PILImage, 'Dither', PILImage), 'NONE', 0)
    quantized = picture.quantize(colors, method=method, dither=dither)
    return numpy.asarray(quantized.convert('RGB'), dtype=numpy.int64)


class Grayscale(HostTestCase):

    @needs_numpy
    def test_every_layer_grays_by_the_documented_weights(self):
        image = new_image(RGB, [RGB_IMAGE, RGBA_IMAGE])
        before = [array_of(layer) for layer in image.layers]
        morv.pdb.morv_image_convert_grayscale(image)
        self.assertEqual(image.base_type, GRAY)
        self.assertEqual([layer.type for layer in image.layers], [GRAY_IMAGE, GRAYA_IMAGE])
        for layer, old in zip(image.layers, before):
            after = array_of(layer)
            numpy.testing.assert_array_equal(after[..., 0], luminance(old))
            if old.shape[2] == 4:
                numpy.testing.assert_array_equal(after[..., 1], old[..., 3])

    @needs_numpy
    def test_indexed_pixels_gray_by_their_colormap_colour(self):
        image = new_image(INDEXED, [INDEXEDA_IMAGE, INDEXED_IMAGE])
        colormap = numpy.vstack([colormap_of(image), numpy.zeros((56, 3), dtype=numpy.int64)])
        before = [array_of(layer) for layer in image.layers]
        morv.pdb.morv_image_convert_grayscale(image)
        for layer, old in zip(image.layers, before):
            after = array_of(layer)
            numpy.testing.assert_array_equal(after[..., 0], luminance(colormap[old[..., 0]]))
            if old.shape[2] == 2:
                numpy.testing.assert_array_equal(after[..., 1], old[..., 1])
        self.assertRaises(RuntimeError, morv.pdb.morv_image_get_colormap, image)

    @needs_numpy
    @needs_pillow
    def test_photographs_against_numpy_and_pillow(self):
        # Pillow's convert('L') weighs by 0.299, 0.587, 0.114: each gray may differ from the
        # host's by what the difference of the weights makes of the pixel, plus 1 for the two
        # roundings.
        for name in ('astronaut.png', 'coffee.png', 'rocket.jpg'):
            image = photo_image(self, name)
            rgb = array_of(image.layers[0])
            pillow = numpy.asarray(PILImage.fromarray(rgb.astype(numpy.uint8)).convert('L'),
                                   dtype=numpy.int64)
            morv.pdb.morv_image_convert_grayscale(image)
            gray = array_of(image.layers[0])[..., 0]
            numpy.testing.assert_array_equal(gray, luminance(rgb), name)
            bound = numpy.abs(sum((WEIGHTS[c] - PILLOW_WEIGHTS[c]) * rgb[..., c]
                                  for c in range(3))) + 1
            self.assertTrue((numpy.abs(gray - pillow) <= bound).all(), name)
            self.assertLess(numpy.abs(gray - pillow).mean(), 8, name)
            morv.pdb['morv-image-delete'](image)


class ToRgb(HostTestCase):

    @needs_numpy
    def test_gray_and_indexed_come_back_exactly(self):
        gray = new_image(GRAY, [GRAY_IMAGE, GRAYA_IMAGE])
        before = [array_of(layer) for layer in gray.layers]
        morv.pdb.morv_image_convert_rgb(gray)
        self.assertEqual([layer.type for layer in gray.layers], [RGB_IMAGE, RGBA_IMAGE])
        for layer, old in zip(gray.layers, before):
            after = array_of(layer)
            for c in range(3):
                numpy.testing.assert_array_equal(after[..., c], old[..., 0])
            numpy.testing.assert_array_equal(after[..., 3:], old[..., 1:])

        indexed = new_image(INDEXED, [INDEXED_IMAGE, INDEXEDA_IMAGE])
        colormap = numpy.vstack([colormap_of(indexed), numpy.zeros((56, 3), dtype=numpy.int64)])
        before = [array_of(layer) for layer in indexed.layers]
        morv.pdb.morv_image_convert_rgb(indexed)
        self.assertEqual(indexed.base_type, RGB)
        for layer, old in zip(indexed.layers, before):
            after = array_of(layer)
            numpy.testing.assert_array_equal(after[..., :3], colormap[old[..., 0]])
            numpy.testing.assert_array_equal(after[..., 3:], old[..., 1:])


class ToIndexed(HostTestCase):

    def indexed_colours(self, image, layer):
        return colormap_of(image)[array_of(layer)[..., 0]]

    @needs_numpy
    def test_web_mono_and_given_palettes_map_to_the_nearest_colour(self):
        given = numpy.array(bytearray(noise(3 * 37, 5)), dtype=numpy.int64).reshape(-1, 3)
        for palette, expected in [(CONVERT_PALETTE_WEB, web_palette()),
                                  (CONVERT_PALETTE_MONO, numpy.array([[0, 0, 0], [255, 255, 255]])),
                                  (CONVERT_PALETTE_CUSTOM, given)]:
            for base, kinds in [(RGB, [RGB_IMAGE, RGBA_IMAGE]), (GRAY, [GRAY_IMAGE])]:
                hostsim.reset()
                image = new_image(base, kinds)
                before = [array_of(layer) for layer in image.layers]
                colormap = bytes(bytearray(given.astype(numpy.uint8).ravel()))
                to_indexed(image, palette=palette, colormap=colormap if palette == 3 else b'')
                numpy.testing.assert_array_equal(colormap_of(image), expected)
                for layer, old in zip(image.layers, before):
                    colours = old[..., :3] if base == RGB else old[..., :1].repeat(3, axis=2)
                    want = nearest(colours.reshape(-1, 3), expected).reshape(old.shape[:2])
                    after = array_of(layer)
                    numpy.testing.assert_array_equal(after[..., 0], want, (palette, base))
                    if old.shape[2] in (2, 4):
                        numpy.testing.assert_array_equal(after[..., 1], old[..., -1])

    @needs_numpy
    def test_floyd_steinberg_against_numpy(self):
        # The indices themselves, pixel for pixel: the reference diffuses in the same order
        # with the same rounding, over the palette the host made (generated) or the fixed ones.
        def check(image, palette, alpha=CONVERT_ALPHA_KEEP, label=''):
            layers = image.layers
            before = [array_of(layer) for layer in layers]
            to_indexed(image, CONVERT_DITHER_FLOYD_STEINBERG, palette, 24, alpha)
            colormap = colormap_of(image)
            for layer, old in zip(layers, before):
                rgb = old[..., :3] if old.shape[2] >= 3 else old[..., :1].repeat(3, axis=2)
                shows = None
                if old.shape[2] in (2, 4):
                    shows = old[..., -1] >= 128 if alpha == CONVERT_ALPHA_THRESHOLD else \
                        old[..., -1] > 0
                numpy.testing.assert_array_equal(array_of(layer)[..., 0],
                                                 floyd_steinberg(rgb, colormap, shows), label)

        check(photo_image(self, 'astronaut.png', (48, 40)), CONVERT_PALETTE_GENERATED, label='photo')
        check(photo_image(self, 'chelsea.png', (40, 30)), CONVERT_PALETTE_WEB, label='web')
        check(photo_image(self, 'coffee.png', (40, 30)), CONVERT_PALETTE_MONO, label='mono')
        check(new_image(RGB, [RGBA_IMAGE], 33, 21), CONVERT_PALETTE_GENERATED, label='alpha')
        check(new_image(RGB, [RGBA_IMAGE], 33, 21), CONVERT_PALETTE_WEB, CONVERT_ALPHA_THRESHOLD,
              'threshold')
        check(new_image(GRAY, [GRAY_IMAGE], 30, 20), CONVERT_PALETTE_MONO, label='gray')

    @needs_numpy
    @needs_pillow
    def test_median_cut_is_no_worse_than_pillows(self):
        # The squared error of the picture through its palette, against Pillow's median cut
        # (no dithering on either side): at most 1.1 times Pillow's.
        gradient = numpy.zeros((90, 120, 3), dtype=numpy.int64)
        gradient[..., 0] = numpy.arange(120)[None, :] * 2
        gradient[..., 1] = numpy.arange(90)[:, None] * 255 // 89
        gradient[..., 2] = (numpy.arange(120)[None, :] + numpy.arange(90)[:, None]) % 256
        pictures = [('gradient', None, gradient)]
        for name in ('astronaut.png', 'chelsea.png', 'coffee.png', 'rocket.jpg'):
            pictures.append((name, name, None))
        for label, name, rgb in pictures:
            for colors in (256, 32, 8):
                hostsim.reset()
                if name:
                    image = photo_image(self, name)
                    rgb = array_of(image.layers[0])
                else:
                    image = morv.Image(rgb.shape[1], rgb.shape[0], RGB)
                    layer = morv.Layer(image, 'gradient', rgb.shape[1], rgb.shape[0], RGB_IMAGE,
                                       100.0, 0)
                    image.add_layer(layer, 0)
                    write_all(layer, rgb.astype(numpy.uint8).tobytes())
                to_indexed(image, colors=colors)
                self.assertLessEqual(len(colormap_of(image)), colors)
                ours = mse(self.indexed_colours(image, image.layers[0]), rgb)
                theirs = mse(pillow_quantized(rgb, colors), rgb)
                self.assertLessEqual(ours, 1.1 * theirs, '%s, %d colours: %.2f against Pillow\'s '
                                     '%.2f' % (label, colors, ours, theirs))

    @needs_numpy
    def test_a_photograph_to_indexed_and_back(self):
        image = photo_image(self, 'motorcycle_left.png')
        rgb = array_of(image.layers[0])
        for dither in (CONVERT_DITHER_NONE, CONVERT_DITHER_FLOYD_STEINBERG):
            copy = morv.pdb.morv_image_duplicate(image)
            to_indexed(copy, dither)
            self.assertEqual((copy.base_type, copy.layers[0].type), (INDEXED, INDEXED_IMAGE))
            colours = self.indexed_colours(copy, copy.layers[0])
            morv.pdb.morv_image_convert_rgb(copy)
            self.assertEqual((copy.base_type, copy.layers[0].type), (RGB, RGB_IMAGE))
            back = array_of(copy.layers[0])
            numpy.testing.assert_array_equal(back, colours)
            self.assertLess(mse(back, rgb), 60.0 if dither else 40.0)

    @needs_numpy
    def test_few_colours_are_kept_exactly_and_unused_ones_removed(self):
        image = morv.Image(40, 30, RGB)
        layer = morv.Layer(image, 'few', 40, 30, RGBA_IMAGE, 100.0, 0)
        image.add_layer(layer, 0)
        colours = numpy.array([[10, 20, 30, 255], [200, 0, 0, 255], [0, 0, 0, 0], [9, 9, 9, 255]])
        picked = numpy.array(bytearray(noise(40 * 30, 8))).reshape(30, 40) % 4
        write_all(layer, colours[picked].astype(numpy.uint8).tobytes())
        to_indexed(image, colors=256)
        colormap = colormap_of(image)
        # The hidden pixel (alpha 0) takes no part: three colours, in ascending order.
        numpy.testing.assert_array_equal(colormap, [[9, 9, 9], [10, 20, 30], [200, 0, 0]])
        shown = picked != 2
        after = array_of(layer)
        numpy.testing.assert_array_equal(colormap[after[..., 0]][shown], colours[picked][shown][:, :3])
        numpy.testing.assert_array_equal(after[..., 1], colours[picked][..., 3])

        # The web palette with unused colours removed: the used ones, in the palette's order.
        hostsim.reset()
        image = new_image(RGB, [RGB_IMAGE, RGBA_IMAGE], 20, 10)
        before = [array_of(layer) for layer in image.layers]
        to_indexed(image, palette=CONVERT_PALETTE_WEB, remove_unused=1)
        web = web_palette()
        used = sorted(set().union(*[set(nearest(old[..., :3].reshape(-1, 3), web)) for old in before]))
        numpy.testing.assert_array_equal(colormap_of(image), web[used])
        for layer, old in zip(image.layers, before):
            numpy.testing.assert_array_equal(self.indexed_colours(image, layer),
                                             web[nearest(old[..., :3].reshape(-1, 3), web)].reshape(
                                                 old.shape[:2] + (3,)))

    @needs_numpy
    def test_alpha_threshold(self):
        image = new_image(RGB, [RGBA_IMAGE], 20, 10)
        alpha = array_of(image.layers[0])[..., 3]
        to_indexed(image, palette=CONVERT_PALETTE_WEB, alpha=CONVERT_ALPHA_THRESHOLD)
        numpy.testing.assert_array_equal(array_of(image.layers[0])[..., 1],
                                         numpy.where(alpha >= 128, 255, 0))


class WhatStays(HostTestCase):

    def test_masks_channels_and_the_selection_stay_as_they_are(self):
        for steps in ([('indexed', INDEXEDA_IMAGE), ('gray', GRAYA_IMAGE), ('rgb', RGBA_IMAGE)],
                      [('gray', GRAYA_IMAGE), ('indexed', INDEXEDA_IMAGE), ('rgb', RGBA_IMAGE)]):
            hostsim.reset()
            image = new_image(RGB, [RGBA_IMAGE, RGB_IMAGE], 70, 67)
            top = image.layers[0]
            mask = top.create_mask(0)
            top.add_mask(mask)
            write_all(mask, noise(mask.width * mask.height, 3))
            channel = morv.Channel(image, 'kept', 70, 67, 50.0, (255, 0, 0))
            image.add_channel(channel, 0)
            write_all(channel, noise(70 * 67, 4))
            write_all(image.selection, noise(70 * 67, 5))
            kept = [read_all(d) for d in (mask, channel, image.selection)]
            convert = {
                'indexed': lambda: to_indexed(image, CONVERT_DITHER_FLOYD_STEINBERG, colors=40),
                'gray': lambda: morv.pdb.morv_image_convert_grayscale(image),
                'rgb': lambda: morv.pdb.morv_image_convert_rgb(image)}
            for step, alpha_type in steps:
                convert[step]()
                self.assertEqual(image.layers[0].type, alpha_type, step)
                self.assertEqual(image.layers[0].mask.ID, mask.ID)
                self.assertEqual([read_all(d) for d in (mask, channel, image.selection)], kept, step)
                self.assertEqual(image.channels[0].ID, channel.ID)
                self.assertEqual(image.layers[0].bpp, BPP[alpha_type])
                self.assertEqual(len(read_all(image.layers[0])),
                                 image.layers[0].width * image.layers[0].height * BPP[alpha_type])

    @needs_numpy
    def test_the_floating_selection_converts_and_layers_in_no_stack_keep_their_type(self):
        import imagelib
        image = new_image(RGB, [RGB_IMAGE], 40, 30)
        floating = imagelib.new_layer(image, 20, 10, RGBA_IMAGE, 'floating', add=False)
        write_all(floating, noise(20 * 10 * 4, 31))
        imagelib.make_floating(floating, image.layers[0])
        loose = imagelib.new_layer(image, 8, 8, RGB_IMAGE, 'in no stack', add=False)
        before = array_of(floating)
        morv.pdb.morv_image_convert_grayscale(image)
        self.assertEqual(morv.pdb.morv_image_get_floating_sel(image).ID, floating.ID)
        self.assertEqual(floating.type, GRAYA_IMAGE)
        numpy.testing.assert_array_equal(array_of(floating)[..., 0], luminance(before))
        self.assertEqual(loose.type, RGB_IMAGE)

    def test_refusals_name_the_parameter_and_change_nothing(self):
        image = new_image(RGB, [RGBA_IMAGE])
        layer = image.layers[0]
        gray = new_image(GRAY, [GRAY_IMAGE])
        cases = [
            ('morv-image-convert-rgb', [image.ID],
             'morv-image-convert-rgb: image (ID %d) is already RGB' % image.ID),
            ('morv-image-convert-grayscale', [gray.ID],
             'morv-image-convert-grayscale: image (ID %d) is already grayscale' % gray.ID),
            ('morv-image-convert-indexed', [image.ID, 2, 0, 256, 0, 0, 0, b''],
             'morv-image-convert-indexed: dither-type 2 is not 0 (none) or 1 (Floyd-Steinberg)'),
            ('morv-image-convert-indexed', [image.ID, 0, 4, 256, 0, 0, 0, b''],
             'morv-image-convert-indexed: palette-type 4 is not 0 (generated), 1 (web), 2 '
             '(black and white) or 3 (the colormap given)'),
            ('morv-image-convert-indexed', [image.ID, 0, 0, 1, 0, 0, 0, b''],
             'morv-image-convert-indexed: num-cols 1 is outside 2 to 256'),
            ('morv-image-convert-indexed', [image.ID, 0, 0, 257, 0, 0, 0, b''],
             'morv-image-convert-indexed: num-cols 257 is outside 2 to 256'),
            ('morv-image-convert-indexed', [image.ID, 0, 0, 16, 2, 0, 0, b''],
             'morv-image-convert-indexed: alpha-mode 2 is not 0 (keep) or 1 (threshold)'),
            ('morv-image-convert-indexed', [image.ID, 0, 0, 16, 0, 3, 0, b''],
             'morv-image-convert-indexed: remove-unused must be 0 or 1, not 3'),
            ('morv-image-convert-indexed', [image.ID, 0, 3, 16, 0, 0, 4, b'abcd'],
             'morv-image-convert-indexed: num-bytes 4 is not the size of a colormap of 1 to 256 '
             'colours (3 bytes each)'),
            ('morv-image-convert-indexed', [image.ID, 0, 3, 16, 0, 0, 0, b''],
             'morv-image-convert-indexed: num-bytes 0 is not the size of a colormap of 1 to 256 '
             'colours (3 bytes each)'),
            ('morv-drawable-histogram', [layer.ID, 5, 0, 255],
             'morv-drawable-histogram: channel 5 is not 0 (value), 1 (red), 2 (green), 3 (blue) '
             'or 4 (alpha)'),
            ('morv-drawable-histogram', [layer.ID, 0, 10, 9],
             'morv-drawable-histogram: start-range 10 is above end-range 9'),
            ('morv-drawable-histogram', [layer.ID, 0, -1, 9],
             'morv-drawable-histogram: start-range -1 is outside 0 to 255'),
            ('morv-drawable-histogram', [layer.ID, 0, 0, 256],
             'morv-drawable-histogram: end-range 256 is outside 0 to 255'),
            ('morv-drawable-histogram', [gray.layers[0].ID, 1, 0, 255],
             'morv-drawable-histogram: drawable (ID %d) is gray: it has no red channel'
             % gray.layers[0].ID),
            ('morv-drawable-histogram', [gray.layers[0].ID, 4, 0, 255],
             'morv-drawable-histogram: drawable (ID %d) has no alpha channel' % gray.layers[0].ID),
            ('morv-drawable-histogram', [image.selection.ID, 3, 0, 255],
             'morv-drawable-histogram: drawable (ID %d) is gray: it has no blue channel'
             % image.selection.ID),
        ]
        before = [(i.base_type, [(d.type, read_all(d)) for d in i.layers]) for i in (image, gray)]
        for name, args, message in cases:
            status, values = hostsim.run_procedure(name, args)
            self.assertIn(status, (STATUS_CALLING_ERROR, STATUS_EXECUTION_ERROR), message)
            self.assertEqual(hostsim.pdb_error(), message)
        self.assertEqual([(i.base_type, [(d.type, read_all(d)) for d in i.layers])
                          for i in (image, gray)], before)

    def test_a_failing_procedure_or_budget_changes_nothing(self):
        image = new_image(RGB, [RGBA_IMAGE, RGB_IMAGE])
        before = [(d.type, read_all(d)) for d in image.layers]
        for name, args in [('morv-image-convert-grayscale', [image.ID]),
                           ('morv-image-convert-indexed', [image.ID, 1, 0, 16, 0, 1, 0, b'']),
                           ('morv-drawable-histogram', [image.layers[0].ID, 0, 0, 255])]:
            hostsim.fail(name)
            self.assertEqual(hostsim.run_procedure(name, args), (STATUS_EXECUTION_ERROR, ()))
        # Layer by layer: the new pixels of the larger layer (70 x 67 GRAYA) beside the old
        # ones are the most the conversion needs, not every layer's at once.
        hostsim.set_setting('memory_budget', hostsim.memory_in_use() + 70 * 67 * 2 - 1)
        self.assertEqual(hostsim.run_procedure('morv-image-convert-grayscale', [image.ID]),
                         (STATUS_EXECUTION_ERROR, ()))
        self.assertEqual(hostsim.pdb_error(),
                         'morv-image-convert-grayscale: not enough memory to convert the image to '
                         'grayscale\nnot enough memory: %d bytes of pixels asked, the budget is %d '
                         'bytes (%d in use)' % (70 * 67 * 2, hostsim.memory_in_use() + 70 * 67 * 2
                                                - 1, hostsim.memory_in_use()))
        self.assertEqual(image.base_type, RGB)
        self.assertEqual([(d.type, read_all(d)) for d in image.layers], before)
        hostsim.set_setting('memory_budget', hostsim.memory_in_use() + 70 * 67 * 2)
        morv.pdb.morv_image_convert_grayscale(image)
        self.assertEqual([d.type for d in image.layers], [GRAYA_IMAGE, GRAY_IMAGE])

    def test_the_exported_functions_are_logged_and_fail_when_told(self):
        import ctypes
        import hostlib
        lib = hostlib._lib
        image = new_image(RGB, [RGB_IMAGE], 8, 8)
        values = [ctypes.c_double(-1.0) for _ in range(6)]
        lib.morv_drawable_histogram.argtypes = [ctypes.c_int32] + [ctypes.c_int] * 3 + \
            [ctypes.POINTER(ctypes.c_double)] * 6
        hostsim.clear_calls()
        self.assertTrue(lib.morv_drawable_histogram(image.layers[0].ID, 0, 0, 255,
                                                    *[ctypes.byref(v) for v in values]))
        self.assertEqual(values[3].value, 64.0)
        self.assertEqual(hostsim.calls_named('morv_drawable_histogram'),
                         [(image.layers[0].ID, 0, 0, 255)])
        lib.morv_image_convert_indexed.argtypes = [ctypes.c_int32] + [ctypes.c_int] * 6 + \
            [ctypes.c_char_p]
        for name, args in [('morv_image_convert_grayscale', (image.ID,)),
                           ('morv_image_convert_rgb', (image.ID,)),
                           ('morv_image_convert_indexed', (image.ID, 0, 1, 0, 0, 0, 0, None)),
                           ('morv_drawable_histogram', (image.layers[0].ID, 0, 0, 255) +
                            (None,) * 6)]:
            hostsim.fail(name, 1)
            self.assertFalse(getattr(lib, name)(*args), name)
            self.assertEqual(image.base_type, RGB)
        self.assertTrue(lib.morv_image_convert_indexed(image.ID, 0, 1, 0, 0, 0, 0, None))
        self.assertEqual(image.base_type, INDEXED)
        self.assertEqual(hostsim.calls_named('morv_image_convert_indexed')[-1],
                         (image.ID, 0, 1, 0, 0, 0, 0, None))

    def test_progress_is_reported_and_ended(self):
        heard = []
        morv.progress_install(lambda *a: heard.append(('start',) + a),
                              lambda *a: heard.append(('end',)),
                              lambda *a: heard.append(('text',) + a),
                              lambda *a: heard.append(('value',) + a))
        image = new_image(RGB, [RGBA_IMAGE, RGB_IMAGE], 300, 260)
        to_indexed(image, CONVERT_DITHER_FLOYD_STEINBERG)
        self.assertEqual(heard[0], ('start', 'Converting to indexed', 0))
        self.assertEqual(heard[-1], ('end',))
        values = [h[1] for h in heard if h[0] == 'value']
        self.assertGreater(len(values), 10)
        self.assertEqual(values, sorted(values))
        self.assertEqual(values[-1], 1.0)

    def test_the_procedures_are_documented(self):
        for name, params, returns in [
                ('morv-image-convert-rgb', ['image'], []),
                ('morv-image-convert-grayscale', ['image'], []),
                ('morv-image-convert-indexed', ['image', 'dither-type', 'palette-type', 'num-cols',
                                                'alpha-mode', 'remove-unused', 'num-bytes',
                                                'colormap'], []),
                ('morv-drawable-histogram', ['drawable', 'channel', 'start-range', 'end-range'],
                 ['mean', 'std-dev', 'median', 'pixels', 'count', 'percentile'])]:
            info = hostsim.procedure_info(name)
            self.assertEqual([p[1] for p in info['params']], params, name)
            self.assertEqual([p[1] for p in info['returns']], returns, name)
            self.assertTrue(all(p[2] for p in info['params'] + info['returns']), name)
            self.assertTrue(info['blurb'] and len(info['help']) > 3 * len(info['blurb']), name)


def reference_statistics(values, weights, start, end):
    """mean, std-dev, median, pixels, count, percentile of `values` weighted by `weights`
    (coverage, 0 to 255) over the range, as the help defines them."""
    values, weights = values.ravel(), weights.ravel().astype(numpy.float64)
    inside = (values >= start) & (values <= end)
    total, count = weights.sum(), weights[inside].sum()
    if count == 0:
        return (0.0, 0.0, 0.0, total / 255, 0.0, 0.0 if total == 0 else count / total)
    mean = numpy.average(values[inside], weights=weights[inside])
    std = numpy.sqrt(numpy.average((values[inside] - mean) ** 2, weights=weights[inside]))
    histogram = numpy.bincount(values[inside], weights=weights[inside], minlength=256)
    median = int(numpy.nonzero(2 * numpy.cumsum(histogram) >= count)[0][0])
    return (mean, std, float(median), total / 255, count / 255, count / total)


class Histogram(HostTestCase):

    def channel_values(self, drawable, channel, colormap=None):
        pixels = array_of(drawable)
        if colormap is not None and channel != HISTOGRAM_ALPHA:
            pixels = colormap[pixels[..., 0]]
        if channel == HISTOGRAM_ALPHA:
            return pixels[..., -1]
        if channel == HISTOGRAM_VALUE:
            return pixels[..., :3].max(axis=2) if pixels.shape[2] >= 3 else pixels[..., 0]
        return pixels[..., channel - HISTOGRAM_RED]

    def check(self, drawable, channels, weights, colormap=None, label=''):
        for channel in channels:
            values = self.channel_values(drawable, channel, colormap)
            for start, end in [(0, 255), (0, 0), (17, 140), (200, 255), (128, 128)]:
                got = morv.pdb.morv_drawable_histogram(drawable, channel, start, end)
                want = reference_statistics(values, weights, start, end)
                numpy.testing.assert_allclose(got, want, rtol=1e-12, atol=1e-9,
                                              err_msg='%s channel %d %d-%d' % (label, channel,
                                                                               start, end))

    @needs_numpy
    def test_every_channel_against_numpy(self):
        image = new_image(RGB, [RGBA_IMAGE, RGB_IMAGE], 150, 131)
        full = lambda d: numpy.full((d.height, d.width), 255)
        for layer in image.layers:
            channels = [HISTOGRAM_VALUE, HISTOGRAM_RED, HISTOGRAM_GREEN, HISTOGRAM_BLUE]
            if layer.has_alpha:
                channels.append(HISTOGRAM_ALPHA)
            self.check(layer, channels, full(layer), label=layer.name)
        gray = new_image(GRAY, [GRAYA_IMAGE], 70, 90)
        self.check(gray.layers[0], [HISTOGRAM_VALUE, HISTOGRAM_ALPHA], full(gray.layers[0]))
        channel = morv.Channel(gray, 'channel', 70, 90, 50.0, (0, 0, 0))
        gray.add_channel(channel, 0)
        write_all(channel, noise(70 * 90, 12))
        self.check(channel, [HISTOGRAM_VALUE], full(channel), label='channel')
        indexed = new_image(INDEXED, [INDEXEDA_IMAGE], 80, 70)
        colormap = numpy.vstack([colormap_of(indexed), numpy.zeros((56, 3), dtype=numpy.int64)])
        self.check(indexed.layers[0], [HISTOGRAM_VALUE, HISTOGRAM_RED, HISTOGRAM_BLUE,
                                       HISTOGRAM_ALPHA], full(indexed.layers[0]), colormap,
                   'indexed')

    @needs_numpy
    def test_a_photograph_inside_selections(self):
        image = photo_image(self, 'chelsea.png')
        layer = image.layers[0]
        self.check(layer, [HISTOGRAM_VALUE, HISTOGRAM_GREEN], numpy.full((layer.height,
                                                                          layer.width), 255))
        # An antialiased triangle from vectors: partly selected pixels on its edges.
        vectors = morv.Vectors(image, 'triangle')
        corners = [(30.5, 20.0), (400.0, 60.25), (120.0, 290.0)]
        points = [c for corner in corners for c in corner * 3]
        morv.VectorsBezierStroke(vectors, points, 1)
        vectors.to_selection(CHANNEL_OP_REPLACE, 1)
        coverage = array_of(image.selection)[..., 0]
        self.assertTrue(((coverage > 0) & (coverage < 255)).any())
        self.check(layer, [HISTOGRAM_VALUE, HISTOGRAM_RED], coverage, label='triangle')
        # A layer off the image's corner, the selection written whole: only the part on the
        # image counts.
        small = morv.Layer(image, 'small', 90, 70, RGBA_IMAGE, 100.0, 0)
        image.add_layer(small, 0)
        small.set_offsets(-20, -15)
        write_all(small, noise(90 * 70 * 4, 21))
        write_all(image.selection, noise(image.width * image.height, 22))
        selection = array_of(image.selection)[..., 0]
        weights = numpy.zeros((70, 90), dtype=numpy.int64)
        weights[15:, 20:] = selection[:55, :70]
        self.check(small, [HISTOGRAM_VALUE, HISTOGRAM_ALPHA], weights, label='offsets')
        # A selection that misses the layer: nothing counts.
        image.selection.get_pixel_rgn(0, 0, image.width, image.height, True, False)[:, :] = \
            b'\0' * (image.width * image.height)
        image.selection.get_pixel_rgn(200, 200, 5, 5, True, False)[:, :] = b'\xff' * 25
        self.assertEqual(morv.pdb.morv_drawable_histogram(small, 0, 0, 255), (0.0,) * 6)


class Threads(HostTestCase):

    def test_one_thread_and_many_give_the_same_bytes_and_statistics(self):
        def run(threads):
            hostsim.reset()
            hostsim.set_setting('threads', threads)
            results = []
            for base, kinds, convert in [
                    (RGB, [RGBA_IMAGE, RGB_IMAGE], lambda i: to_indexed(i, colors=50)),
                    (RGB, [RGB_IMAGE], lambda i: to_indexed(i, CONVERT_DITHER_FLOYD_STEINBERG,
                                                            CONVERT_PALETTE_WEB, remove_unused=1)),
                    (RGB, [RGBA_IMAGE], lambda i: morv.pdb.morv_image_convert_grayscale(i)),
                    (INDEXED, [INDEXEDA_IMAGE], lambda i: morv.pdb.morv_image_convert_rgb(i))]:
                image = new_image(base, kinds, 200, 150)
                write_all(image.selection, noise(200 * 150, 7))
                layer = image.layers[0]
                results.append(morv.pdb.morv_drawable_histogram(layer, HISTOGRAM_VALUE, 3, 250))
                convert(image)
                results.append([read_all(d) for d in image.layers])
                results.append(morv.pdb.morv_drawable_histogram(image.layers[0], 0, 0, 255))
            return results

        single = run(1)
        for threads in (2, 3, 8):
            self.assertEqual(run(threads), single, threads)


if __name__ == '__main__':
    unittest.main()
