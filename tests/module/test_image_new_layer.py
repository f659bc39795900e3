"""Image.new_layer: defaults, the layer type for each base type, the fill-mode rule, and the
clean-up of its partial work when a step fails."""
import unittest

import hostlib
import hostsim
import morv
from hostcase import HostTestCase
from hostcodes import (BACKGROUND_FILL, FOREGROUND_FILL, GRAY, GRAY_IMAGE, GRAYA_IMAGE, INDEXED,
                       INDEXED_IMAGE, INDEXEDA_IMAGE, MULTIPLY_MODE, NORMAL_MODE, RGB, RGB_IMAGE,
                       RGBA_IMAGE, TRANSPARENT_FILL, WHITE_FILL)
from imagelib import info, pixel

STEPS = ['morv_layer_new', 'morv_drawable_fill', 'morv_image_add_layer', 'morv_layer_set_offsets']


class Fixture(HostTestCase):

    def setUp(self):
        HostTestCase.setUp(self)
        self.image = morv.Image(16, 8)
        self.ID = self.image.ID
        hostsim.clear_calls()

    def steps(self):
        """The logged calls of new_layer's steps and clean-ups, in order."""
        wanted = STEPS + ['morv_drawable_delete', 'morv_image_remove_layer']
        return [(name, args) for name, args in hostsim.calls() if name in wanted]


class Defaults(Fixture):

    def test_no_arguments(self):
        layer = self.image.new_layer()
        self.assertIs(type(layer), morv.Layer)
        self.assertEqual(self.steps(), [
            ('morv_layer_new', (self.ID, 'New Layer', 16, 8, RGBA_IMAGE, 100.0, NORMAL_MODE)),
            ('morv_drawable_fill', (layer.ID, TRANSPARENT_FILL)),
            ('morv_image_add_layer', (self.ID, layer.ID, -1)),
            ('morv_layer_set_offsets', (layer.ID, 0, 0))])
        self.assertEqual(self.image.layers, [layer])
        self.assertEqual(pixel(layer, 15, 7), (0, 0, 0, 0))

    def test_size_is_read_before_parsing(self):
        self.image.new_layer('x', 2, 3)
        names = [name for name, _ in hostsim.calls()]
        self.assertEqual(names[:2], ['morv_image_width', 'morv_image_height'])
        self.assertEqual(hostsim.calls_named('morv_layer_new')[0][2:4], (2, 3))

    def test_every_argument_by_keyword(self):
        layer = self.image.new_layer(fill_mode=WHITE_FILL, mode=MULTIPLY_MODE, opacity=40.5, pos=0,
                                     alpha=0, offset_y=-2, offset_x=5, height=4, width=6,
                                     name='named')
        self.assertEqual(self.steps(), [
            ('morv_layer_new', (self.ID, 'named', 6, 4, RGB_IMAGE, 40.5, MULTIPLY_MODE)),
            ('morv_drawable_fill', (layer.ID, WHITE_FILL)),
            ('morv_image_add_layer', (self.ID, layer.ID, 0)),
            ('morv_layer_set_offsets', (layer.ID, 5, -2))])
        self.assertEqual(info(layer)['offsets'], (5, -2))
        self.assertEqual(pixel(layer, 0, 0), (255, 255, 255))

    def test_argument_errors(self):
        for args, kwargs in [((1,), {}), ((), {'opacity': 'x'}), ((), {'colour': 1}),
                             (('a', 1, 2, 3, 4, 5, 6, 7.0, 8, 9, 10), {})]:
            self.assertRaises(TypeError, self.image.new_layer, *args, **kwargs)
        self.assertEqual(hostsim.calls_named('morv_layer_new'), [])


class TypesAndFills(Fixture):

    def test_layer_type_by_base_type(self):
        for base_type, with_alpha, without in [(RGB, RGBA_IMAGE, RGB_IMAGE),
                                               (GRAY, GRAYA_IMAGE, GRAY_IMAGE),
                                               (INDEXED, INDEXEDA_IMAGE, INDEXED_IMAGE)]:
            image = morv.Image(4, 4, base_type)
            for alpha, layer_type, fill in [(1, with_alpha, TRANSPARENT_FILL),
                                            (0, without, BACKGROUND_FILL),
                                            (7, with_alpha, TRANSPARENT_FILL)]:
                hostsim.clear_calls()
                layer = image.new_layer(alpha=alpha)
                self.assertEqual(hostsim.calls_named('morv_layer_new')[0][4], layer_type)
                self.assertEqual(hostsim.calls_named('morv_drawable_fill')[0], (layer.ID, fill))
                self.assertEqual(info(layer)['type'], layer_type)

    def test_explicit_fill_mode_is_kept(self):
        layer = self.image.new_layer(fill_mode=FOREGROUND_FILL, alpha=1)
        self.assertEqual(hostsim.calls_named('morv_drawable_fill'), [(layer.ID, FOREGROUND_FILL)])
        self.assertEqual(pixel(layer, 0, 0), (0, 0, 0, 255))  # foreground: black

    def test_background_fill_without_alpha(self):
        layer = self.image.new_layer(alpha=0)
        self.assertEqual(pixel(layer, 3, 3), (255, 255, 255))  # background: white

    def test_unknown_base_type(self):
        hostsim.fail('morv_image_base_type')  # the host answers -1
        self.assertRaisesMessage(morv.error, 'Unknown image base type', self.image.new_layer)
        self.assertEqual(self.steps(), [])


class CleanUp(Fixture):

    def assertFails(self, message):
        self.assertRaisesMessage(morv.error, message, self.image.new_layer)

    def created_layer(self):
        return hostsim.calls_named('morv_drawable_fill')[0][0]

    def test_creation_fails(self):
        hostsim.fail('morv_layer_new')
        self.assertFails('could not create new layer in image (ID %d)' % self.ID)
        self.assertEqual([name for name, _ in self.steps()], ['morv_layer_new'])

    def test_creation_refused(self):
        image = morv.Image(16, 8)
        hostsim.clear_calls()
        self.assertRaisesMessage(morv.error,
                                 'could not create new layer in image (ID %d)' % image.ID,
                                 image.new_layer, width=0)

    def test_fill_fails(self):
        hostsim.fail('morv_drawable_fill')
        self.assertFails('could not fill new layer with fill mode 3')
        layer = self.created_layer()
        self.assertEqual(self.steps()[1:], [('morv_drawable_fill', (layer, TRANSPARENT_FILL)),
                                            ('morv_drawable_delete', (layer,))])
        self.assertFalse(hostlib._lib.morv_drawable_is_valid(layer))

    def test_fill_refused(self):
        self.assertRaisesMessage(morv.error, 'could not fill new layer with fill mode 9',
                                 self.image.new_layer, fill_mode=9)
        self.assertFalse(hostlib._lib.morv_drawable_is_valid(self.created_layer()))

    def test_add_fails(self):
        hostsim.fail('morv_image_add_layer')
        with self.assertRaises(morv.error) as caught:
            self.image.new_layer()
        layer_id = self.created_layer()
        self.assertEqual(str(caught.exception),
                         'could not add layer (ID %d) to image (ID %d)' % (layer_id, self.ID))
        self.assertEqual(self.steps()[2:], [('morv_image_add_layer', (self.ID, layer_id, -1)),
                                            ('morv_drawable_delete', (layer_id,))])
        self.assertFalse(hostlib._lib.morv_drawable_is_valid(layer_id))
        self.assertEqual(self.image.layers, [])

    def test_add_refused(self):
        with self.assertRaises(morv.error):
            self.image.new_layer(pos=5)  # beyond the end of an empty stack
        self.assertFalse(hostlib._lib.morv_drawable_is_valid(self.created_layer()))

    def test_offsets_fail(self):
        hostsim.fail('morv_layer_set_offsets')
        with self.assertRaises(morv.error) as caught:
            self.image.new_layer(offset_x=3, offset_y=4)
        layer_id = self.created_layer()
        self.assertEqual(str(caught.exception),
                         'could not set offset 3, 4 on layer (ID %d)' % layer_id)
        self.assertEqual(self.steps()[3:], [('morv_layer_set_offsets', (layer_id, 3, 4)),
                                            ('morv_image_remove_layer', (self.ID, layer_id))])
        self.assertEqual(self.image.layers, [])
        self.assertFalse(hostlib._lib.morv_drawable_is_valid(layer_id))


if __name__ == '__main__':
    unittest.main()
