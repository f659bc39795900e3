"""The transform methods of morv.Drawable: arguments reach the host as parsed, the three kinds
of result, and the geometry the host gives on real pixels."""
import math
import unittest

import hostsim
import morv
from hostcase import HostTestCase
from hostcodes import (CHANNEL_OP_REPLACE, INTERPOLATION_CUBIC, INTERPOLATION_LINEAR,
                       INTERPOLATION_NONE, ORIENTATION_HORIZONTAL, ROTATE_90, RGBA_IMAGE,
                       TRANSFORM_BACKWARD, TRANSFORM_CLIP, TRANSFORM_FORWARD)
from imagelib import pixel, set_pixel

IDENTITY = (1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0)
# The unit square's corners onto the layer's own corners.
CORNERS = (0.0, 0.0, 8.0, 0.0, 0.0, 4.0, 8.0, 4.0)

# method, positional arguments, keyword arguments, what the host receives after the ID, verb.
# Each line checks one method's format, keyword names and defaults at once.
CALLS = [
    ('transform_flip', (0.0, 1.0, 2.0, 3.0, 0, 1), {},
     (0.0, 1.0, 2.0, 3.0, 0, 1, 0, 3, 0), 'flip'),
    ('transform_flip_simple', (0, 1, 2.5), {'clip_result': 1}, (0, 1, 2.5, 1), 'flip'),
    ('transform_flip_default', (0.0, 0.0, 10.0, 10.0), {'clip_result': 1},
     (0.0, 0.0, 10.0, 10.0, 0, 1), 'flip'),
    ('transform_perspective', CORNERS + (1, 2),
     {'supersample': 1, 'recursion_level': 5, 'clip_result': 2},
     CORNERS + (1, 2, 1, 5, 2), 'apply perspective transform to'),
    ('transform_perspective_default', CORNERS, {'interpolate': 1},
     CORNERS + (1, 0), 'apply perspective transform to'),
    ('transform_rotate', (0.5, 1, 0, 0, 0, 2), {}, (0.5, 1, 0, 0, 0, 2, 0, 3, 0), 'rotate'),
    ('transform_rotate_simple', (ROTATE_90, 0, 4, 5), {}, (ROTATE_90, 0, 4, 5, 0), 'rotate'),
    ('transform_rotate_default', (), {'angle': 1.0, 'auto_center': 1, 'center_x': 5,
                                     'center_y': 7},
     (1.0, 1, 5, 7, 0, 0), 'rotate'),
    ('transform_scale', (0, 0, 10, 10, 0, 0), {}, (0.0, 0.0, 10.0, 10.0, 0, 0, 0, 3, 0),
     'scale'),
    ('transform_scale_default', (1.0, 2.0, 3.0, 4.0, 1, 1), {}, (1.0, 2.0, 3.0, 4.0, 1, 1),
     'scale'),
    ('transform_shear', (ORIENTATION_HORIZONTAL, 2.0, 0, 1), {'recursion_level': 1},
     (ORIENTATION_HORIZONTAL, 2.0, 0, 1, 0, 1, 0), 'shear'),
    ('transform_shear_default', (1, -2.0), {}, (1, -2.0, 0, 0), 'shear'),
    ('transform_2d', (1.0, 2.0, 1.0, 1.0, 0.0, 3.0, 4.0, 0, 1), {},
     (1.0, 2.0, 1.0, 1.0, 0.0, 3.0, 4.0, 0, 1, 0, 3, 0), 'apply 2d transform to'),
    ('transform_2d_default', (1.0, 2.0, 1.0, 1.0, 0.0, 3.0, 4.0), {'clip_result': 1},
     (1.0, 2.0, 1.0, 1.0, 0.0, 3.0, 4.0, 0, 1), 'apply 2d transform to'),
    ('transform_matrix', IDENTITY + (1, 0), {'supersample': 1},
     IDENTITY + (1, 0, 1, 3, 0), 'apply 2d matrix transform to'),
    ('transform_matrix_default', IDENTITY, {'interpolate': 1, 'clip_result': 1},
     IDENTITY + (1, 1), 'apply 2d matrix transform to'),
]


def host_name(method):
    return 'morv_drawable_' + method


class Fixture(HostTestCase):

    def setUp(self):
        HostTestCase.setUp(self)
        self.image = morv.Image(8, 4)
        self.layer = morv.Layer(self.image, 'layer', 8, 4, RGBA_IMAGE)
        self.image.add_layer(self.layer)
        # Every pixel its own colour: (x, y, x * 16 + y, opaque).
        for y in range(4):
            for x in range(8):
                set_pixel(self.layer, x, y, (x, y, x * 16 + y, 255))
        hostsim.clear_calls()


class Arguments(Fixture):

    def test_every_method_hands_its_arguments_and_defaults_to_the_host(self):
        for method, args, kwargs, received, _ in CALLS:
            hostsim.clear_calls()
            try:
                getattr(self.layer, method)(*args, **kwargs)
            except morv.error:
                pass  # what the host makes of the values does not matter here
            calls = hostsim.calls_named(host_name(method))
            self.assertEqual(calls, [(self.layer.ID,) + received], method)
            self.assertEqual([type(value) for value in calls[0][1:]],
                             [type(value) for value in received], method)

    def test_methods_sit_in_the_drawable_table_after_the_pixel_methods(self):
        names = [name for name, _, _, _, _ in CALLS]
        for name in names:
            self.assertTrue(hasattr(morv.Drawable, name), name)
            self.assertIs(getattr(morv.Channel, name), getattr(morv.Drawable, name))

    def test_parse_failures_call_nothing(self):
        bad = [('transform_rotate', (0.5, 1, 0, 0, 0), {}),           # one missing
               ('transform_flip_simple', (0, 1, 'axis'), {}),          # a str for a float
               ('transform_scale_default', (0, 0, 1, 1), {'interp': 1}),  # unknown keyword
               ('transform_matrix', IDENTITY + (0, 0, 0, 3, 0, 1), {})]   # too many
        for method, args, kwargs in bad:
            hostsim.clear_calls()
            self.assertRaises(TypeError, getattr(self.layer, method), *args, **kwargs)
            self.assertEqual(hostsim.calls_named(host_name(method)), [], method)

    def test_values_are_not_checked_by_the_module(self):
        # A nonsense interpolation reaches the host, which refuses it.
        self.assertRaisesMessage(morv.error, 'could not rotate drawable (ID %d)' % self.layer.ID,
                                 self.layer.transform_rotate, 0.5, 1, 0, 0, 0, 99)
        self.assertEqual(len(hostsim.calls_named('morv_drawable_transform_rotate')), 1)


class Results(Fixture):

    def test_a_transform_in_place_returns_the_very_wrapper(self):
        result = self.layer.transform_flip_simple(ORIENTATION_HORIZONTAL, 1, 0.0)
        self.assertIs(result, self.layer)

    def test_a_host_failure_names_the_verb_and_the_drawable(self):
        for method, args, kwargs, _, verb in CALLS:
            hostsim.fail(host_name(method))
            self.assertRaisesMessage(morv.error,
                                     'could not %s drawable (ID %d)' % (verb, self.layer.ID),
                                     getattr(self.layer, method), *args, **kwargs)
            hostsim.clear_faults()

    def test_a_transform_of_a_selection_returns_a_new_floating_layer(self):
        layer_id = self.layer.ID
        selection = morv.Channel(self.image, 'sel', 8, 4, 100.0, (0, 0, 0))
        hostsim.set_pixels(selection.ID, 0, 0, 8, 4, b'\xff' * 8 * 2 + b'\0' * 8 * 2)
        self.image.selection.combine_masks(selection, CHANNEL_OP_REPLACE)
        result = self.layer.transform_flip_simple(ORIENTATION_HORIZONTAL, 1, 0.0)
        self.assertIsInstance(result, morv.Layer)
        self.assertNotEqual(result, self.layer)
        self.assertTrue(result.is_floating_sel)
        self.assertEqual(self.image.floating_selection, result)
        self.assertEqual(self.layer.ID, layer_id)


class Geometry(Fixture):

    def test_a_simple_quarter_turn_moves_pixels_exactly_and_swaps_the_size(self):
        self.layer.transform_rotate_simple(ROTATE_90, 1, 0, 0)
        self.assertEqual((self.layer.width, self.layer.height), (4, 8))
        # Clockwise: the left column becomes the top row, read bottom to top.
        for y in range(4):
            for x in range(8):
                self.assertEqual(pixel(self.layer, 3 - y, x), (x, y, x * 16 + y, 255))

    def test_a_simple_flip_mirrors(self):
        self.layer.transform_flip_simple(ORIENTATION_HORIZONTAL, 1, 0.0)
        self.assertEqual((self.layer.width, self.layer.height), (8, 4))
        for x in range(8):
            self.assertEqual(pixel(self.layer, 7 - x, 1), (x, 1, x * 16 + 1, 255))

    def test_a_double_scale_doubles_the_size(self):
        self.layer.transform_scale(0.0, 0.0, 16.0, 8.0, TRANSFORM_FORWARD, INTERPOLATION_NONE)
        self.assertEqual((self.layer.width, self.layer.height), (16, 8))
        self.assertEqual(pixel(self.layer, 5, 3), pixel(self.layer, 4, 2))
        self.assertEqual(pixel(self.layer, 5, 3), (2, 1, 2 * 16 + 1, 255))

    def test_identities_leave_pixels_unchanged(self):
        before = hostsim.pixels(self.layer.ID, 0, 0, 8, 4)
        for interpolation in (INTERPOLATION_NONE, INTERPOLATION_LINEAR, INTERPOLATION_CUBIC):
            self.layer.transform_matrix(*(IDENTITY + (TRANSFORM_FORWARD, interpolation)))
            self.layer.transform_2d(2.0, 1.0, 1.0, 1.0, 0.0, 2.0, 1.0, TRANSFORM_FORWARD,
                                    interpolation)
            self.assertEqual(hostsim.pixels(self.layer.ID, 0, 0, 8, 4), before)
            self.assertEqual((self.layer.width, self.layer.height), (8, 4))

    def test_forward_then_backward_comes_back(self):
        image = morv.Image(32, 32)
        layer = morv.Layer(image, 'ramp', 32, 32, RGBA_IMAGE)
        image.add_layer(layer)
        for y in range(32):
            hostsim.set_pixels(layer.ID, 0, y, 32, 1,
                               bytes(bytearray(v for x in range(32) for v in (x * 8, y * 8, 0x80, 0xff))))
        before = [pixel(layer, x, y) for y in range(12, 20) for x in range(12, 20)]
        for direction in (TRANSFORM_FORWARD, TRANSFORM_BACKWARD):
            layer.transform_rotate(0.3, 1, 0, 0, direction, INTERPOLATION_CUBIC, 0, 3,
                                   TRANSFORM_CLIP)
        after = [pixel(layer, x, y) for y in range(12, 20) for x in range(12, 20)]
        for old, new in zip(before, after):
            for a, b in zip(old, new):
                self.assertLessEqual(abs(a - b), 8)

    def test_clip_keeps_the_bounds_and_adjust_grows_them(self):
        quarter = math.pi / 4
        self.layer.transform_rotate(quarter, 1, 0, 0, TRANSFORM_FORWARD, INTERPOLATION_LINEAR,
                                    clip_result=TRANSFORM_CLIP)
        self.assertEqual((self.layer.width, self.layer.height), (8, 4))
        self.layer.transform_rotate_default(quarter, 1, 0, 0)
        side = (8 + 4) / math.sqrt(2)
        self.assertAlmostEqual(self.layer.width, side, delta=2)
        self.assertAlmostEqual(self.layer.height, side, delta=2)

    def test_a_singular_matrix_is_refused(self):
        singular = (1.0, 2.0, 0.0, 2.0, 4.0, 0.0, 0.0, 0.0, 1.0)
        self.assertRaisesMessage(
            morv.error, 'could not apply 2d matrix transform to drawable (ID %d)' % self.layer.ID,
            self.layer.transform_matrix_default, *singular)
        self.assertEqual((self.layer.width, self.layer.height), (8, 4))

    def test_channels_transform_as_one_byte_drawables(self):
        channel = morv.Channel(self.image, 'c', 8, 4, 100.0, (0, 0, 0))
        self.image.add_channel(channel)
        hostsim.set_pixels(channel.ID, 0, 0, 8, 4, bytes(bytearray(range(32))))
        result = channel.transform_flip_simple(ORIENTATION_HORIZONTAL, 1, 0.0)
        self.assertIs(result, channel)
        self.assertEqual(hostsim.pixels(channel.ID, 0, 0, 8, 1),
                         bytes(bytearray(reversed(range(8)))))


if __name__ == '__main__':
    unittest.main()
