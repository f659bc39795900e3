"""morv.Layer: creation, copying, masks, size and position, settings and preserve_trans."""
import sys
import unittest
import warnings

import hostlib
import hostsim
import morv
from hostcase import HostTestCase
from hostcodes import (ALPHA_MASK, ALPHA_TRANSFER_MASK, BLACK_MASK, CHANNEL_OP_ADD,
                       CHANNEL_OP_REPLACE, COPY_MASK, MASK_APPLY, MASK_DISCARD, RGB_IMAGE,
                       RGBA_IMAGE, SELECTION_MASK, WHITE_MASK)

# A long is no plain int to the settings; Python 3 has one integer type.
LONGS = [] if sys.version_info[0] >= 3 else [long(1)]  # noqa: F821


def pixels(drawable):
    return hostsim.pixels(drawable.ID, 0, 0, drawable.width, drawable.height)


def set_pixels(drawable, data):
    hostsim.set_pixels(drawable.ID, 0, 0, drawable.width, drawable.height, data)


class Fixture(HostTestCase):

    def setUp(self):
        HostTestCase.setUp(self)
        self.image = morv.Image(4, 2)
        self.layer = morv.Layer(self.image, 'layer', 4, 2, RGBA_IMAGE)
        self.image.add_layer(self.layer)
        hostsim.clear_calls()

    def assertSetterError(self, exception, message, name, value, target=None):
        self.assertRaisesMessage(exception, message, setattr, target or self.layer, name, value)

    def ids(self, text):
        return text % self.layer.ID


class Creation(Fixture):

    def test_defaults_and_positional_options(self):
        cases = [((), (0, 100.0, 0)),
                 ((RGBA_IMAGE,), (1, 100.0, 0)),
                 ((RGBA_IMAGE, 25.0, 3), (1, 25.0, 3)),
                 ((RGB_IMAGE, 50), (0, 50.0, 0))]
        for extra, (kind, opacity, mode) in cases:
            hostsim.clear_calls()
            layer = morv.Layer(self.image, 'new', 10, 20, *extra)
            self.assertEqual(hostsim.calls_named('morv_layer_new'),
                             [(self.image.ID, 'new', 10, 20, kind, opacity, mode)])
            info = hostsim.drawable_info(layer.ID)
            self.assertEqual((info['type'], info['opacity'], info['mode']), (kind, opacity, mode))
            self.assertEqual((layer.width, layer.height), (10, 20))
            self.assertIs(type(layer), morv.Layer)

    def test_keywords_are_not_looked_at(self):
        morv.Layer(self.image, 'new', 10, 20, opacity=50.0, mode=3, nonsense=1)
        self.assertEqual(hostsim.calls_named('morv_layer_new'),
                         [(self.image.ID, 'new', 10, 20, 0, 100.0, 0)])

    def test_bad_arguments_fail_in_the_parser(self):
        cases = [(5, 'x', 10, 20), (self.layer, 'x', 10, 20), (self.image, 5, 10, 20),
                 (self.image, 'x', 10), (self.image, 'x', 10, 20, 'a'),
                 (self.image, 'x', 1.5, 20), (self.image, 'x', 10, 20, 0, 100.0, 0, 9)]
        for args in cases:
            self.assertRaises(TypeError, morv.Layer, *args)
        self.assertRaises(OverflowError, morv.Layer, self.image, 'x', 2 ** 31, 20)
        self.assertEqual(hostsim.calls_named('morv_layer_new'), [])

    def test_host_refusal(self):
        for args in [('big', 0, 20, 0), ('typed', 10, 20, 9)]:
            name, width, height, kind = args
            self.assertRaisesMessage(morv.error, "could not create %dx%d layer '%s' of type %d on "
                                     "image (ID %d)" % (width, height, name, kind, self.image.ID),
                                     morv.Layer, self.image, name, width, height, kind)
        hostsim.fail('morv_layer_new')
        self.assertRaisesMessage(morv.error, "could not create 10x20 layer 'x' of type 0 on image "
                                 "(ID %d)" % self.image.ID, morv.Layer, self.image, 'x', 10, 20)

    def test_init_again_gives_back_the_old_handle(self):
        layer = morv._id2drawable(self.layer.ID)
        layer.flush()  # fetches the handle
        hostsim.clear_calls()
        layer.__init__(self.image, 'again', 2, 2)
        self.assertEqual(len(hostsim.calls_named('morv_drawable_detach')), 1)
        self.assertNotEqual(layer.ID, self.layer.ID)
        hostsim.clear_calls()
        del layer
        self.assertEqual(hostsim.calls_named('morv_drawable_detach'), [])

    def test_repr(self):
        self.assertEqual(repr(self.layer), "<morv.Layer 'layer'>")
        hostsim.fail('morv_drawable_get_name')
        self.assertEqual(repr(self.layer), "<morv.Layer '(null)'>")


class Copy(Fixture):

    def test_copy_runs_the_procedure(self):
        set_pixels(self.layer, b'\x01\x02\x03\x04' * 8)
        for call, add_alpha in [((), 0), ((1,), 1), ((), 0)]:
            hostsim.clear_calls()
            copy = self.layer.copy(*call)
            self.assertEqual(hostsim.calls_named('morv_run_procedure'),
                             [('morv-layer-copy', 14, self.layer.ID, 0, add_alpha, 22)])
            self.assertEqual(len(hostsim.calls_named('morv_destroy_params')), 1)
            self.assertIs(type(copy), morv.Layer)
            self.assertNotEqual(copy.ID, self.layer.ID)
            self.assertEqual(pixels(copy), pixels(self.layer))

    def test_add_alpha_by_keyword(self):
        rgb = morv.Layer(self.image, 'rgb', 1, 1, RGB_IMAGE)
        set_pixels(rgb, b'\x05\x06\x07')
        copy = rgb.copy(add_alpha=1)
        self.assertTrue(copy.has_alpha)
        self.assertEqual(pixels(copy), b'\x05\x06\x07\xff')
        self.assertFalse(rgb.copy().has_alpha)

    def test_failure_frees_and_reports(self):
        hostsim.fail('morv-layer-copy')
        self.assertRaisesMessage(morv.error,
                                 self.ids('could not create new layer copy from layer (ID %d)'),
                                 self.layer.copy)
        self.assertEqual(len(hostsim.calls_named('morv_destroy_params')), 1)
        self.assertRaises(TypeError, self.layer.copy, 'x')


class Alpha(Fixture):

    def test_add_alpha(self):
        layer = morv.Layer(self.image, 'rgb', 2, 1, RGB_IMAGE)
        set_pixels(layer, b'\x01\x02\x03\x04\x05\x06')
        self.assertIsNone(layer.add_alpha())
        self.assertEqual(layer.type, RGBA_IMAGE)
        self.assertEqual(pixels(layer), b'\x01\x02\x03\xff\x04\x05\x06\xff')
        self.assertRaises(TypeError, layer.add_alpha, 1)
        hostsim.fail('morv_layer_add_alpha')
        self.assertRaisesMessage(morv.error, 'could not add alpha to layer (ID %d)' % layer.ID,
                                 layer.add_alpha)


class Masks(Fixture):

    def setUp(self):
        Fixture.setUp(self)
        set_pixels(self.layer, bytes(bytearray([200, 100, 50, 10, 0, 0, 255, 200, 1, 1, 1, 255,
                                                2, 2, 2, 0] * 2)))

    def test_create_mask_of_every_type(self):
        selection = self.image.selection
        set_pixels(selection, b'\x00\x40\x80\xc0' * 2)
        cases = [(WHITE_MASK, [255, 255, 255, 255]),
                 (BLACK_MASK, [0, 0, 0, 0]),
                 (ALPHA_MASK, [10, 200, 255, 0]),
                 (SELECTION_MASK, [0, 64, 128, 192]),
                 (COPY_MASK, [118, 18, 1, 2]),
                 (ALPHA_TRANSFER_MASK, [10, 200, 255, 0])]
        for mask_type, values in cases:
            mask = self.layer.create_mask(mask_type)
            self.assertIs(type(mask), morv.Channel, mask_type)
            self.assertTrue(mask.is_layer_mask)
            self.assertEqual(list(bytearray(pixels(mask))), values * 2, mask_type)
        # The transfer left the layer opaque.
        self.assertEqual(list(bytearray(pixels(self.layer)[3::4])), [255] * 8)
        self.assertIsNone(self.layer.mask, 'made, not added')

    def test_create_mask_errors(self):
        self.assertRaisesMessage(morv.error,
                                 self.ids('could not create mask of type 6 on layer (ID %d)'),
                                 self.layer.create_mask, 6)
        self.assertRaises(TypeError, self.layer.create_mask)
        self.assertRaises(TypeError, self.layer.create_mask, '0')

    def test_add_mask_then_read_it_back(self):
        mask = self.layer.create_mask(WHITE_MASK)
        hostsim.clear_calls()
        self.assertIsNone(self.layer.add_mask(mask))
        self.assertEqual(hostsim.calls_named('morv_layer_add_mask'), [(self.layer.ID, mask.ID)])
        self.assertEqual(self.layer.mask, mask)
        self.assertIs(type(self.layer.mask), morv.Channel)
        self.assertIsNot(self.layer.mask, self.layer.mask)
        self.assertIs(self.layer.apply_mask, True)
        self.assertIs(self.layer.edit_mask, True)
        self.assertIs(self.layer.show_mask, False)

    def test_add_mask_errors(self):
        plain = morv.Channel(self.image, 'plain', 4, 2, 50.0, (0, 0, 0))
        self.assertRaisesMessage(
            morv.error, 'could not add mask (ID %d) to layer (ID %d)' % (plain.ID, self.layer.ID),
            self.layer.add_mask, plain)
        mask = self.layer.create_mask(BLACK_MASK)
        self.layer.add_mask(mask)
        second = self.layer.create_mask(BLACK_MASK)
        self.assertRaisesMessage(morv.error, 'could not add mask (ID %d) to layer (ID %d)'
                                 % (second.ID, self.layer.ID), self.layer.add_mask, second)
        hostsim.clear_calls()
        for bad in (self.layer, second.ID, None):
            self.assertRaises(TypeError, self.layer.add_mask, bad)
        self.assertEqual(hostsim.calls_named('morv_layer_add_mask'), [])

    def test_remove_mask_applies_or_discards(self):
        before = pixels(self.layer)
        for mode, alpha in [(MASK_APPLY, [10, 100, 128, 0]), (MASK_DISCARD, [10, 200, 255, 0])]:
            set_pixels(self.layer, before)
            mask = self.layer.create_mask(WHITE_MASK)
            set_pixels(mask, b'\xff\x80\x80\x80' * 2)
            self.layer.add_mask(mask)
            self.assertIsNone(self.layer.remove_mask(mode))
            self.assertIsNone(self.layer.mask)
            self.assertIsNone(morv._id2drawable(mask.ID), 'the mask is deleted')
            self.assertEqual(list(bytearray(pixels(self.layer)[3::4])), alpha * 2, mode)

    def test_remove_mask_errors(self):
        self.assertRaisesMessage(morv.error,
                                 self.ids('could not remove mask from layer (ID %d) with mode 0'),
                                 self.layer.remove_mask, 0)
        self.layer.add_mask(self.layer.create_mask(WHITE_MASK))
        self.assertRaisesMessage(morv.error,
                                 self.ids('could not remove mask from layer (ID %d) with mode 5'),
                                 self.layer.remove_mask, 5)
        self.assertRaises(TypeError, self.layer.remove_mask)
        self.assertIsNotNone(self.layer.mask)


class Geometry(Fixture):

    def test_resize(self):
        set_pixels(self.layer, b'\x01\x02\x03\x04' * 8)
        for args, kwargs, call in [((6, 3), {}, (6, 3, 0, 0)),
                                   ((6, 3, 1), {}, (6, 3, 1, 0)),
                                   ((), dict(width=8, height=4, offset_y=1), (8, 4, 0, 1))]:
            hostsim.clear_calls()
            self.assertIsNone(self.layer.resize(*args, **kwargs))
            self.assertEqual(hostsim.calls_named('morv_layer_resize'), [(self.layer.ID,) + call])
            self.assertEqual((self.layer.width, self.layer.height), call[:2])
        # The old pixels stayed where they were in the image.
        self.assertEqual(self.layer.offsets, (-1, -1))
        self.assertEqual(hostsim.pixel(self.layer.ID, 1, 1), (1, 2, 3, 4))
        self.assertEqual(hostsim.pixel(self.layer.ID, 0, 0), (0, 0, 0, 0))

    def test_resize_errors(self):
        self.assertRaisesMessage(
            morv.error, self.ids('could not resize layer (ID %d) to size 0x3 (offset 0, 0)'),
            self.layer.resize, 0, 3)
        hostsim.fail('morv_layer_resize', 2)
        self.assertRaisesMessage(
            morv.error, self.ids('could not resize layer (ID %d) to size 5x3 (offset -1, 2)'),
            self.layer.resize, 5, 3, offset_x=-1, offset_y=2)
        self.assertRaisesMessage(
            morv.error, self.ids('could not resize layer (ID %d) to size 5x3 (offset 0, 0)'),
            self.layer.resize, 5, 3)
        self.assertEqual((self.layer.width, self.layer.height), (4, 2))
        self.assertRaises(TypeError, self.layer.resize, 5)
        self.assertRaises(TypeError, self.layer.resize, 5, 3, depth=1)

    def test_resize_to_image_size(self):
        small = morv.Layer(self.image, 'small', 1, 1, RGBA_IMAGE)
        set_pixels(small, b'\x09\x09\x09\xff')
        small.set_offsets(3, 1)
        self.assertIsNone(small.resize_to_image_size())
        self.assertEqual((small.width, small.height, small.offsets), (4, 2, (0, 0)))
        self.assertEqual(hostsim.pixel(small.ID, 3, 1), (9, 9, 9, 255))
        hostsim.fail('morv_layer_resize_to_image_size')
        self.assertRaisesMessage(morv.error,
                                 'could not resize layer (ID %d) to image size' % small.ID,
                                 small.resize_to_image_size)

    def test_scale_chooses_the_host_call(self):
        cases = [((100, 50), {}, 'morv_layer_scale', (100, 50, 0)),
                 ((100, 50), dict(interpolation=2), 'morv_layer_scale_full', (100, 50, 0, 2)),
                 ((100, 50, 1), {}, 'morv_layer_scale', (100, 50, 1)),
                 ((100, 50, 1, -1), {}, 'morv_layer_scale', (100, 50, 1)),
                 ((), dict(width=3, height=2, local_origin=1, interpolation=0),
                  'morv_layer_scale_full', (3, 2, 1, 0))]
        for args, kwargs, name, call in cases:
            hostsim.clear_calls()
            self.assertIsNone(self.layer.scale(*args, **kwargs))
            names = [n for n, _ in hostsim.calls() if n.startswith('morv_layer_scale')]
            self.assertEqual(names, [name])
            self.assertEqual(hostsim.calls_named(name), [(self.layer.ID,) + call])
            self.assertEqual((self.layer.width, self.layer.height), call[:2])

    def test_scale_resamples_known_pixels(self):
        layer = morv.Layer(self.image, 'gray', 2, 1, RGB_IMAGE)
        set_pixels(layer, b'\x0a\x0a\x0a\x14\x14\x14')
        layer.scale(4, 2, 1, 0)
        self.assertEqual(pixels(layer), (b'\x0a' * 6 + b'\x14' * 6) * 2)
        self.assertEqual(layer.offsets, (0, 0))
        # Around the image centre (2, 1) the layer's place scales too.
        layer.set_offsets(1, 0)
        layer.scale(8, 4)
        self.assertEqual(layer.offsets, (0, -1))

    def test_scale_errors_name_the_size(self):
        message = self.ids('could not scale layer (ID %d) to size 0x5')
        self.assertRaisesMessage(morv.error, message, self.layer.scale, 0, 5)
        self.assertRaisesMessage(morv.error, message, self.layer.scale, 0, 5, interpolation=1)
        self.assertRaisesMessage(morv.error, self.ids('could not scale layer (ID %d) to size 3x5'),
                                 self.layer.scale, 3, 5, 0, 9)
        self.assertRaises(TypeError, self.layer.scale, 3)

    def test_translate_and_set_offsets(self):
        self.assertIsNone(self.layer.translate(2, -3))
        self.assertEqual(self.layer.offsets, (2, -3))
        self.assertIsNone(self.layer.translate(offset_y=1, offset_x=1))
        self.assertEqual(self.layer.offsets, (3, -2))
        self.assertIsNone(self.layer.set_offsets(offset_x=7, offset_y=8))
        self.assertEqual(self.layer.offsets, (7, 8))
        self.assertEqual(hostsim.calls_named('morv_layer_set_offsets'), [(self.layer.ID, 7, 8)])
        for method in (self.layer.translate, self.layer.set_offsets):
            self.assertRaises(TypeError, method, 1)
            self.assertRaises(TypeError, method, offset_x=1)

    def test_move_errors(self):
        self.layer.set_offsets(2 ** 31 - 1, 0)
        self.assertRaisesMessage(morv.error,
                                 self.ids('could not translate layer (ID %d) to offset 1, 0'),
                                 self.layer.translate, 1, 0)
        hostsim.fail('morv_layer_set_offsets')
        self.assertRaisesMessage(morv.error, self.ids('could not set offset 4, 5 on layer (ID %d)'),
                                 self.layer.set_offsets, 4, 5)


class Settings(Fixture):

    def test_read_settings(self):
        self.assertIs(self.layer.is_floating_sel, False)
        self.assertIsNone(self.layer.mask)
        self.assertEqual(self.layer.mode, 0)
        self.assertIs(type(self.layer.mode), int)
        self.assertEqual(self.layer.opacity, 100.0)
        self.assertIs(type(self.layer.opacity), float)
        for name in ('apply_mask', 'edit_mask', 'lock_alpha', 'show_mask', 'is_floating_sel'):
            self.assertIs(getattr(self.layer, name), False, name)

    def test_floating_selection(self):
        floating = morv.Layer(self.image, 'floating', 2, 2, RGBA_IMAGE)
        morv.pdb.morv_floating_sel_attach(floating, self.layer)
        self.assertIs(floating.is_floating_sel, True)
        self.assertIs(self.layer.is_floating_sel, False)
        self.assertEqual(self.image.floating_selection, floating)

    def test_int_settings(self):
        self.layer.add_mask(self.layer.create_mask(WHITE_MASK))
        for name, value, read in [('apply_mask', 0, False), ('edit_mask', False, False),
                                  ('show_mask', True, True), ('lock_alpha', 7, True),
                                  ('mode', 5, 5)]:
            setattr(self.layer, name, value)
            self.assertEqual(getattr(self.layer, name), read, name)
            self.assertIs(type(getattr(self.layer, name)), type(read), name)

    def test_setter_order_and_messages(self):
        messages = {'apply_mask': 'could not set layer mask on layer (ID %d)',
                    'edit_mask': 'could not set layer mask active on layer (ID %d)',
                    'mode': 'could not set mode on layer (ID %d)',
                    'lock_alpha': 'could not set lock alpha setting on layer (ID %d)',
                    'show_mask': 'could not set mask visibility on layer (ID %d)'}
        for name, message in messages.items():
            hostsim.clear_calls()
            self.assertRaisesMessage(TypeError, 'cannot delete ' + name, delattr, self.layer, name)
            for bad in [2 ** 31, 1.0, '1', None] + LONGS:
                self.assertSetterError(TypeError, 'type mismatch', name, bad)
            self.assertEqual(hostsim.calls(), [], name)
            hostsim.fail('morv_layer_set_' + name)
            self.assertSetterError(morv.error, self.ids(message), name, 1)
        # Without a mask the host refuses the mask settings; it refuses unknown modes.
        self.assertSetterError(morv.error, self.ids(messages['apply_mask']), 'apply_mask', 1)
        self.assertSetterError(morv.error, self.ids(messages['show_mask']), 'show_mask', 1)
        self.assertSetterError(morv.error, self.ids(messages['mode']), 'mode', 22)

    def test_opacity_takes_floats_only(self):
        self.layer.opacity = 50.0
        self.assertEqual(self.layer.opacity, 50.0)
        self.assertEqual(hostsim.calls_named('morv_layer_set_opacity'), [(self.layer.ID, 50.0)])
        hostsim.clear_calls()
        for bad in [50, True, '50', None] + LONGS:
            self.assertSetterError(TypeError, 'type mismatch', 'opacity', bad)
        self.assertEqual(hostsim.calls(), [])
        with self.assertRaises(TypeError) as caught:
            del self.layer.opacity
        self.assertEqual(str(caught.exception), 'cannot delete opacity')
        self.assertSetterError(morv.error, self.ids('could not set opacity on layer (ID %d)'),
                               'opacity', 150.0)
        self.assertEqual(self.layer.opacity, 50.0)

    def test_read_only_settings(self):
        for name in ('is_floating_sel', 'mask'):
            self.assertRaises((AttributeError, TypeError), setattr, self.layer, name, 1)


class PreserveTrans(Fixture):

    def test_reading_warns_and_reads_lock_alpha(self):
        self.layer.lock_alpha = 1
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter('always')
            value = self.layer.preserve_trans
        self.assertIs(value, True)
        self.assertEqual(len(caught), 1)
        self.assertIs(caught[0].category, DeprecationWarning)
        self.assertEqual(str(caught[0].message), 'use lock_alpha attribute')
        self.assertEqual(caught[0].filename, __file__.replace('.pyc', '.py'))

    def test_setting_warns_and_sets_lock_alpha(self):
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter('always')
            self.layer.preserve_trans = True
            self.assertRaises(TypeError, setattr, self.layer, 'preserve_trans', 1.0)
        self.assertEqual(len(caught), 2)
        self.assertIs(self.layer.lock_alpha, True)
        self.assertEqual(hostsim.calls_named('morv_layer_set_lock_alpha'), [(self.layer.ID, 1)])

    def test_deleting_warns_then_refuses(self):
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter('always')
            with self.assertRaises(TypeError) as refused:
                del self.layer.preserve_trans
        self.assertEqual(str(refused.exception), 'cannot delete lock_alpha')
        self.assertEqual(len(caught), 1)

    def test_host_failure_has_the_lock_alpha_message(self):
        hostsim.fail('morv_layer_set_lock_alpha')
        with warnings.catch_warnings():
            warnings.simplefilter('ignore')
            self.assertSetterError(morv.error,
                                   self.ids('could not set lock alpha setting on layer (ID %d)'),
                                   'preserve_trans', 1)

    def test_warnings_as_errors_stop_the_access(self):
        with warnings.catch_warnings():
            warnings.simplefilter('error')
            self.assertRaises(DeprecationWarning, getattr, self.layer, 'preserve_trans')
            self.assertRaises(DeprecationWarning, setattr, self.layer, 'preserve_trans', 1)
        self.assertEqual(hostsim.calls_named('morv_layer_get_lock_alpha'), [])
        self.assertEqual(hostsim.calls_named('morv_layer_set_lock_alpha'), [])
        self.assertIs(self.layer.lock_alpha, False)


class Workflow(HostTestCase):
    """A script's way: a layer, a mask from its alpha, channels into a selection, flatten."""

    def test_mask_selection_and_flatten(self):
        image = morv.Image(4, 1)
        bottom = morv.Layer(image, 'bottom', 4, 1, RGB_IMAGE)
        top = morv.Layer(image, 'top', 4, 1, RGBA_IMAGE)
        image.add_layer(bottom)
        image.add_layer(top, 0)
        for x in range(4):
            bottom.set_pixel(x, 0, (0, 0, 255))
        for x, alpha in enumerate([255, 128, 0, 255]):
            top.set_pixel(x, 0, (255, 0, 0, alpha))

        mask = top.create_mask(ALPHA_MASK)
        top.add_mask(mask)
        self.assertEqual(top.mask, mask)

        corner = morv.Channel(image, 'corner', 1, 1, 50.0, (0, 0, 0))
        corner.set_pixel(0, 0, (200,))
        image.add_channel(corner)
        selection = image.selection
        selection.combine_masks(mask, CHANNEL_OP_REPLACE)
        selection.combine_masks(corner, CHANNEL_OP_ADD, offset_x=2)
        self.assertEqual([selection.get_pixel(x, 0) for x in range(4)],
                         [(255,), (128,), (200,), (255,)])

        flat = image.flatten()
        self.assertEqual([flat.get_pixel(x, 0) for x in range(4)],
                         [(255, 0, 0), (64, 0, 191), (0, 0, 255), (255, 0, 0)])


if __name__ == '__main__':
    unittest.main()
