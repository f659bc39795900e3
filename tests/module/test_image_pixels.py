"""What image operations do to pixels: merging and flattening by mode, opacity and visibility;
resize, scale and crop on sizes, offsets and known pixels; a whole script saved as PNG."""
import ctypes
import os
import shutil
import tempfile
import unittest

import hostlib
import hostsim
import morv
from hostcase import HostTestCase
from hostcodes import GRAY, GRAY_IMAGE, GRAYA_IMAGE, RGB_IMAGE, RGBA_IMAGE
from imagelib import info, make_floating, new_channel, new_layer, packed, pixel, set_pixel


def int_mult(a, b):
    t = a * b + 0x80
    return ((t >> 8) + t) >> 8


def set_background(r, g, b):
    color = hostlib.RGBColor(r, g, b, 1.0)
    hostlib._lib.morv_context_set_background.argtypes = [ctypes.POINTER(hostlib.RGBColor)]
    assert hostlib._lib.morv_context_set_background(ctypes.byref(color))


class Fixture(HostTestCase):

    def setUp(self):
        HostTestCase.setUp(self)
        self.image = morv.Image(16, 8)


class MergeVisible(Fixture):

    def test_expand_as_necessary(self):
        new_layer(self.image, 4, 4, fill=(255, 0, 0, 255), name='bottom')
        new_layer(self.image, 2, 2, fill=(0, 255, 0, 255), offsets=(6, 5))
        merged = self.image.merge_visible_layers(0)
        details = info(merged)
        self.assertEqual((details['width'], details['height'], details['offsets']), (8, 7, (0, 0)))
        self.assertEqual((details['type'], details['name']), (RGBA_IMAGE, 'bottom'))
        self.assertEqual(pixel(merged, 0, 0), (255, 0, 0, 255))
        self.assertEqual(pixel(merged, 7, 6), (0, 255, 0, 255))
        self.assertEqual(pixel(merged, 5, 5), (0, 0, 0, 0))
        self.assertEqual(self.image.active_layer, merged)

    def test_clip_to_image(self):
        new_layer(self.image, 4, 4, fill=(255, 0, 0, 255), offsets=(-2, -2))
        new_layer(self.image, 4, 4, fill=(0, 0, 255, 255), offsets=(14, 6))
        merged = self.image.merge_visible_layers(1)
        details = info(merged)
        self.assertEqual((details['width'], details['height'], details['offsets']), (16, 8, (0, 0)))
        self.assertEqual(pixel(merged, 1, 1), (255, 0, 0, 255))
        self.assertEqual(pixel(merged, 15, 7), (0, 0, 255, 255))

    def test_clip_to_bottom_layer(self):
        new_layer(self.image, 4, 4, fill=(255, 0, 0, 255), offsets=(1, 1))
        new_layer(self.image, 4, 4, fill=(0, 0, 255, 255), offsets=(3, 3))
        merged = self.image.merge_visible_layers(2)
        details = info(merged)
        self.assertEqual((details['width'], details['height'], details['offsets']), (4, 4, (1, 1)))
        self.assertEqual(pixel(merged, 0, 0), (255, 0, 0, 255))
        self.assertEqual(pixel(merged, 3, 3), (0, 0, 255, 255))

    def test_modes(self):
        below, above = (100, 150, 200), (200, 50, 255)
        expected = {
            3: [int_mult(a, b) for a, b in zip(below, above)],  # multiply
            4: [255 - int_mult(255 - a, 255 - b) for a, b in zip(below, above)],  # screen
            6: [abs(a - b) for a, b in zip(below, above)],  # difference
            7: [min(a + b, 255) for a, b in zip(below, above)],  # addition
            8: [max(a - b, 0) for a, b in zip(below, above)],  # subtract
            9: [min(a, b) for a, b in zip(below, above)],  # darken only
            10: [max(a, b) for a, b in zip(below, above)],  # lighten only
        }
        for mode, values in sorted(expected.items()):
            image = morv.Image(2, 2)
            new_layer(image, fill=below + (255,))
            new_layer(image, fill=above + (255,), mode=mode)
            merged = image.merge_visible_layers(0)
            self.assertEqual(pixel(merged, 1, 1), tuple(values) + (255,), 'mode %d' % mode)

    def test_opacity_and_visibility(self):
        new_layer(self.image, fill=(0, 0, 0, 255))
        hidden = new_layer(self.image, fill=(0, 255, 0, 255))
        new_layer(self.image, fill=(255, 255, 255, 255), opacity=50.0)
        hostsim.set_visible(hidden.ID, False)
        merged = self.image.merge_visible_layers(0)
        self.assertEqual(pixel(merged, 3, 3), (128, 128, 128, 255))
        self.assertEqual(self.image.layers, [hidden, merged])  # where the bottom one was

    def test_gray_image(self):
        image = morv.Image(3, 3, GRAY)
        new_layer(image, layer_type=GRAY_IMAGE, fill=(200,))
        new_layer(image, layer_type=GRAYA_IMAGE, fill=(100, 255), mode=3)
        merged = image.merge_visible_layers(0)
        self.assertEqual(info(merged)['type'], GRAYA_IMAGE)
        self.assertEqual(pixel(merged, 2, 2), (int_mult(200, 100), 255))

    def test_merged_layer_takes_the_bottom_place(self):
        top = new_layer(self.image, name='top')
        middle = new_layer(self.image, name='middle', position=1)  # below top
        bottom = new_layer(self.image, name='bottom', position=2)
        hostsim.set_visible(top.ID, False)
        merged = self.image.merge_visible_layers(0)
        self.assertEqual(self.image.layers, [top, merged])
        self.assertEqual(info(merged)['name'], 'bottom')
        self.assertEqual(info(merged)['tattoo'] > 0, True)
        for gone in (middle, bottom):
            self.assertFalse(hostlib._lib.morv_drawable_is_valid(gone.ID))


class FloatingSelection(Fixture):

    def setUp(self):
        Fixture.setUp(self)
        self.base = new_layer(self.image, fill=(0, 0, 255, 255), name='base')
        self.other = new_layer(self.image, 4, 4, fill=(0, 0, 0, 0))
        self.floating = new_layer(self.image, 2, 2, fill=(255, 0, 0, 255), add=False)
        make_floating(self.floating, self.base)

    def test_flatten_anchors_it_first(self):
        flat = self.image.flatten()
        self.assertEqual(pixel(flat, 1, 1), (255, 0, 0))
        self.assertEqual(pixel(flat, 2, 2), (0, 0, 255))
        self.assertIs(self.image.floating_selection, None)
        self.assertFalse(hostlib._lib.morv_drawable_is_valid(self.floating.ID))

    def test_merge_visible_anchors_it_first(self):
        hostsim.set_visible(self.base.ID, False)  # anchored into a hidden layer: it hides too
        hostsim.set_pixels(self.other.ID, 0, 0, 1, 1, packed((9, 9, 9, 255), 1))
        new_layer(self.image, 1, 1, fill=(7, 7, 7, 255), offsets=(5, 5), position=0)
        merged = self.image.merge_visible_layers(0)
        self.assertEqual(pixel(merged, 0, 0), (9, 9, 9, 255))
        self.assertEqual(pixel(merged, 1, 1), (0, 0, 0, 0))
        self.assertEqual(pixel(self.base, 1, 1), (255, 0, 0, 255))

    def test_merge_down_refuses_it(self):
        with self.assertRaises(morv.error):
            self.image.merge_down(self.floating, 0)
        self.assertEqual(self.image.floating_selection, self.floating)


class MergeDown(Fixture):

    def test_onto_next_visible_layer(self):
        bottom = new_layer(self.image, fill=(10, 20, 30, 255), name='bottom')
        hidden = new_layer(self.image, fill=(255, 0, 0, 255))
        top = new_layer(self.image, 2, 2, fill=(0, 0, 255, 255), offsets=(1, 1))
        hostsim.set_visible(hidden.ID, False)
        merged = self.image.merge_down(top, 2)
        self.assertEqual(self.image.layers, [hidden, merged])
        self.assertEqual(info(merged)['name'], 'bottom')
        self.assertEqual(pixel(merged, 1, 1), (0, 0, 255, 255))
        self.assertEqual(pixel(merged, 0, 0), (10, 20, 30, 255))
        self.assertFalse(hostlib._lib.morv_drawable_is_valid(bottom.ID))


class Flatten(Fixture):

    def test_over_background_without_alpha(self):
        new_layer(self.image, 4, 4, fill=(255, 0, 0, 128), name='only')
        hidden = new_layer(self.image, fill=(0, 255, 0, 255))
        hostsim.set_visible(hidden.ID, False)
        flat = self.image.flatten()
        details = info(flat)
        self.assertEqual((details['type'], details['width'], details['height']),
                         (RGB_IMAGE, 16, 8))
        self.assertEqual(details['name'], 'only')
        self.assertEqual(pixel(flat, 0, 0), (255, 127, 127))
        self.assertEqual(pixel(flat, 10, 5), (255, 255, 255))
        self.assertEqual(self.image.layers, [flat])
        self.assertFalse(hostlib._lib.morv_drawable_is_valid(hidden.ID))

    def test_masks_hide(self):
        layer = new_layer(self.image, fill=(255, 0, 0, 255))
        mask = layer.create_mask(1)  # black: hides everything
        layer.add_mask(mask)
        set_pixel(mask, 2, 2, (255,))
        flat = self.image.flatten()
        self.assertEqual(pixel(flat, 0, 0), (255, 255, 255))
        self.assertEqual(pixel(flat, 2, 2), (255, 0, 0))

    def test_background_colour_of_the_context(self):
        set_background(0.0, 0.0, 1.0)
        new_layer(self.image, 1, 1, fill=(0, 0, 0, 0))
        self.assertEqual(pixel(self.image.flatten(), 5, 5), (0, 0, 255))

    def test_gray_image(self):
        image = morv.Image(2, 2, GRAY)
        new_layer(image, layer_type=GRAYA_IMAGE, fill=(0, 0))
        flat = image.flatten()
        self.assertEqual((info(flat)['type'], pixel(flat, 1, 1)), (GRAY_IMAGE, (255,)))


class Resize(Fixture):

    def test_layers_move_and_channels_grow(self):
        layer = new_layer(self.image, 4, 4, offsets=(1, 1))
        channel = new_channel(self.image)
        set_pixel(channel, 0, 0, (200,))
        guide = self.image.add_hguide(7)
        self.image.resize(20, 10, 2, 3)
        self.assertEqual(info(layer)['offsets'], (3, 4))
        self.assertEqual((info(layer)['width'], info(layer)['height']), (4, 4))
        self.assertEqual((info(channel)['width'], info(channel)['height']), (20, 10))
        self.assertEqual(pixel(channel, 2, 3), (200,))
        self.assertEqual(pixel(channel, 0, 0), (0,))
        self.assertEqual(info(self.image.selection)['width'], 20)
        self.assertEqual(self.image.get_guide_position(guide), 10)

    def test_guides_outside_go(self):
        guide = self.image.add_vguide(2)
        self.image.resize(10, 8, -5, 0)
        self.assertEqual(self.image.find_next_guide(0), 0)
        self.assertEqual(self.image.get_guide_position(guide), -1)

    def test_to_layers(self):
        new_layer(self.image, 4, 4, offsets=(-3, 2))
        new_layer(self.image, 2, 2, offsets=(20, 1))
        self.image.resize_to_layers()
        self.assertEqual((self.image.width, self.image.height), (25, 5))
        self.assertEqual([info(l)['offsets'] for l in self.image.layers], [(23, 0), (0, 1)])


class Scale(Fixture):

    def test_nearest_doubles_pixels(self):
        image = morv.Image(4, 2)
        layer = new_layer(image)
        for x in range(4):
            set_pixel(layer, x, 0, (x * 60, 0, 0, 255))
        image.scale(8, 4, 0)
        self.assertEqual((info(layer)['width'], info(layer)['height']), (8, 4))
        self.assertEqual([pixel(layer, x, 0)[0] for x in range(8)], [0, 0, 60, 60, 120, 120, 180,
                                                                      180])
        self.assertEqual(pixel(layer, 7, 3), (0, 0, 0, 0))

    def test_layers_keep_their_share(self):
        layer = new_layer(self.image, 4, 2, offsets=(2, 2), fill=(9, 8, 7, 255))
        guide = self.image.add_vguide(5)
        for interpolation in (1, 2, 3, -1):
            hostsim.clear_calls()
            self.image.scale(self.image.width * 2, self.image.height * 2, interpolation)
        self.assertEqual((self.image.width, self.image.height), (256, 128))
        self.assertEqual((info(layer)['width'], info(layer)['height']), (64, 32))
        self.assertEqual(info(layer)['offsets'], (32, 32))
        self.assertEqual(pixel(layer, 31, 15), (9, 8, 7, 255))  # uniform stays uniform
        self.assertEqual(info(self.image.selection)['width'], 256)
        self.assertEqual(self.image.get_guide_position(guide), 80)

    def test_shrinking_averages(self):
        image = morv.Image(2, 1, GRAY)
        layer = new_layer(image, layer_type=GRAY_IMAGE)
        hostsim.set_pixels(layer.ID, 0, 0, 2, 1, b'\x00\xff')
        image.scale(1, 1, 1)
        self.assertIn(pixel(layer, 0, 0)[0], (127, 128))

    def test_transparent_pixels_do_not_bleed(self):
        image = morv.Image(2, 1)
        layer = new_layer(image)
        hostsim.set_pixels(layer.ID, 0, 0, 2, 1, packed((255, 0, 0, 255), 1) + b'\x00\xff\x00\x00')
        image.scale(1, 1, 1)
        self.assertEqual(pixel(layer, 0, 0)[:3], (255, 0, 0))


class Crop(Fixture):

    def test_layers_are_cut(self):
        full = new_layer(self.image)
        for x in range(16):
            set_pixel(full, x, 1, (x, 0, 0, 255))
        partial = new_layer(self.image, 4, 4, offsets=(4, 2))
        outside = new_layer(self.image, 2, 2, offsets=(14, 6))
        guide = self.image.add_vguide(3)
        gone = self.image.add_hguide(0)
        self.image.crop(6, 3, 2, 1)
        self.assertEqual((self.image.width, self.image.height), (6, 3))
        self.assertEqual((info(full)['width'], info(full)['height'], info(full)['offsets']),
                         (6, 3, (0, 0)))
        self.assertEqual(pixel(full, 0, 0), (2, 0, 0, 255))
        self.assertEqual((info(partial)['width'], info(partial)['height'],
                          info(partial)['offsets']), (4, 2, (2, 1)))
        self.assertFalse(hostlib._lib.morv_drawable_is_valid(outside.ID))
        self.assertEqual(self.image.layers, [partial, full])
        self.assertEqual(self.image.get_guide_position(guide), 1)
        self.assertEqual(self.image.get_guide_orientation(gone), 2)
        self.assertEqual(info(self.image.selection)['width'], 6)


class Script(HostTestCase):
    """A plug-in's work from start to end: build, merge, flatten, save."""

    def setUp(self):
        HostTestCase.setUp(self)
        self.directory = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.directory)

    def test_build_merge_flatten_save(self):
        image = morv.Image(8, 4)
        image.new_layer('background', alpha=0)  # white
        stripe = image.new_layer('stripe', 8, 2, offset_y=1)   # transparent
        hostsim.set_pixels(stripe.ID, 0, 0, 8, 2, packed((255, 0, 0, 255), 16))
        shade = image.new_layer('shade', 4, 4, mode=3, opacity=100.0)
        hostsim.set_pixels(shade.ID, 0, 0, 4, 4, packed((128, 128, 128, 255), 16))
        merged = image.merge_down(shade, 0)
        self.assertEqual(pixel(merged, 0, 0), (0, 0, 0, 0))
        self.assertEqual(pixel(merged, 0, 1), (128, 0, 0, 255))
        flat = image.flatten()
        self.assertEqual(len(image.layers), 1)
        path = os.path.join(self.directory, 'out.png')
        morv.pdb.file_png_save(image, flat, path, path)
        loaded = morv.pdb.file_png_load(path, path)
        layer = loaded.layers[0]
        self.assertEqual((loaded.width, loaded.height), (8, 4))
        expected = {(0, 0): (255, 255, 255), (0, 1): (128, 0, 0), (5, 2): (255, 0, 0),
                    (7, 3): (255, 255, 255), (3, 3): (255, 255, 255)}
        for (x, y), value in expected.items():
            self.assertEqual(pixel(layer, x, y)[:3], value, (x, y))


if __name__ == '__main__':
    unittest.main()
