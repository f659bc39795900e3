"""morv.Image: construction, representation, attributes and methods, their host calls and the
messages of their failures (real refusals of the host, or faults injected into it)."""
import unittest

import hostlib
import hostsim
import morv
from hostcase import PY3, HostTestCase, py2_longs
from hostcodes import GRAY, GRAY_IMAGE, INDEXED, RGB_IMAGE
from imagelib import info, make_floating, new_channel, new_layer, set_pixel


class Fixture(HostTestCase):

    def setUp(self):
        HostTestCase.setUp(self)
        self.image = morv.Image(16, 8)
        self.ID = self.image.ID
        hostsim.clear_calls()

    def layers(self, count):
        """`count` layers added in turn, so the last one is on top; returned top first."""
        added = [new_layer(self.image, name='layer %d' % i) for i in range(count)]
        hostsim.clear_calls()
        return added[::-1]


class Construction(Fixture):

    def test_defaults_to_rgb(self):
        image = morv.Image(100, 80)
        self.assertEqual(hostsim.calls_named('morv_image_new')[-1], (100, 80, 0))
        self.assertEqual((image.width, image.height, image.base_type), (100, 80, 0))

    def test_keywords(self):
        image = morv.Image(type=1, height=4, width=3)
        self.assertEqual(hostsim.calls_named('morv_image_new')[-1], (3, 4, 1))
        self.assertEqual(image.base_type, 1)

    def test_host_failure(self):
        hostsim.fail('morv_image_new')
        self.assertRaisesMessage(morv.error,
                                 'could not create image (width: 100, height: 80, type: 0)',
                                 morv.Image, 100, 80)

    def test_host_refusals(self):
        for args in [(0, 5), (5, -1), (4, 4, 3), (300000, 2)]:
            full = args + (0,) * (3 - len(args))
            self.assertRaisesMessage(
                morv.error, 'could not create image (width: %d, height: %d, type: %d)' % full,
                morv.Image, *args)

    def test_argument_errors(self):
        for args in [(), (1,), ('1', 2), (1, 2, 3, 4), (1.5, 2)]:
            self.assertRaises(TypeError, morv.Image, *args)
        self.assertRaises(OverflowError, morv.Image, 2 ** 31, 1)
        self.assertEqual(hostsim.calls_named('morv_image_new'), [])

    def test_image_type_cannot_be_subclassed(self):
        with self.assertRaises(TypeError):
            type('Sub', (morv.Image,), {})


class Representation(Fixture):

    def test_name(self):
        self.assertEqual(repr(self.image), "<morv.Image 'Untitled'>")
        self.image.filename = '/tmp/pictures/cat.png'
        self.assertEqual(repr(self.image), "<morv.Image 'cat.png'>")

    def test_no_name(self):
        hostsim.fail('morv_image_get_name')
        self.assertEqual(repr(self.image), "<morv.Image '(null)'>")
        hostlib.delete_image(self.ID)
        self.assertEqual(repr(self.image), "<morv.Image '(null)'>")


class SimpleAttributes(Fixture):

    def test_values(self):
        image = morv.Image(7, 5, GRAY)
        self.assertEqual((image.width, image.height, image.base_type), (7, 5, 1))
        self.assertEqual(image.name, 'Untitled')
        self.assertIs(image.filename, None)
        self.assertIs(image.dirty, False)
        self.assertEqual(image.resolution, (72.0, 72.0))
        self.assertEqual(image.unit, 1)
        self.assertIsInstance(image.tattoo_state, int)
        self.assertEqual(image.layers, [])
        self.assertEqual(image.channels, [])
        self.assertEqual(image.vectors, [])
        for name in ('active_layer', 'active_channel', 'active_drawable', 'floating_selection',
                     'floating_sel_attached_to'):
            self.assertIs(getattr(image, name), None, name)

    def test_read_only(self):
        for name in ('ID', 'active_drawable', 'base_type', 'channels', 'dirty',
                     'floating_selection', 'floating_sel_attached_to', 'height', 'layers', 'name',
                     'selection', 'vectors', 'width'):
            self.assertRaises((AttributeError, TypeError), setattr, self.image, name, 1)

    def test_deletion(self):
        for name in ('active_channel', 'active_layer', 'colormap', 'filename', 'resolution',
                     'tattoo_state', 'unit'):
            self.assertRaisesMessage(TypeError, 'cannot delete ' + name, delattr, self.image, name)

    def test_type_mismatch(self):
        layer, = self.layers(1)
        channel = new_channel(self.image)
        cases = [('active_channel', [None, layer, 5]),
                 ('active_layer', [None, channel, 'x']),
                 ('colormap', [u'abc', 5, None]),
                 # the other type of name: 2.7's unicode, Python 3's bytes
                 ('filename', [b'x.png' if PY3 else u'x.png', None, 5]),
                 ('resolution', [[72.0, 72.0], (72.0,), (1, 2, 3), 'ab', 5, ('a', 'b')]),
                 ('tattoo_state', [1.5, '1', 2 ** 40] + py2_longs(5)),
                 ('unit', [1.0, None, -2 ** 33] + py2_longs(2))]
        hostsim.clear_calls()
        for name, values in cases:
            for value in values:
                with self.assertRaises(TypeError) as caught:
                    setattr(self.image, name, value)
                self.assertEqual(str(caught.exception), 'type mismatch', (name, value))
        self.assertEqual([call for call in hostsim.calls() if '_set_' in call[0]], [])

    def test_dirty_and_clean_all(self):
        self.assertIs(self.image.dirty, False)
        self.layers(1)
        self.assertIs(self.image.dirty, True)
        self.assertIsNone(self.image.clean_all())
        self.assertIs(self.image.dirty, False)

    def test_deleted_image(self):
        layer, = self.layers(1)
        hostlib.delete_image(self.ID)
        self.assertEqual(self.image.layers, [])
        self.assertEqual(self.image.channels, [])
        self.assertEqual(self.image.width, -1)
        self.assertIs(self.image.selection, None)
        self.assertIs(self.image.active_layer, None)
        self.assertRaisesMessage(morv.error, 'could not clean all on image (ID %d)' % self.ID,
                                 self.image.clean_all)
        self.assertRaisesMessage(
            morv.error, 'could not add layer (ID %d) to image (ID %d)' % (layer.ID, self.ID),
            self.image.add_layer, layer)


class Filename(Fixture):

    def test_set_and_get(self):
        self.image.filename = 'pictures/holiday.png'
        self.assertEqual(hostsim.calls_named('morv_image_set_filename')[-1],
                         (self.ID, 'pictures/holiday.png'))
        self.assertEqual(self.image.filename, 'pictures/holiday.png')
        self.assertEqual(self.image.name, 'holiday.png')
        self.image.filename = ''
        self.assertIs(self.image.filename, None)
        self.assertEqual(self.image.name, 'Untitled')

    def test_refusal_is_type_error(self):
        # Not UTF-8: a Latin-1 byte (on Python 3 a file name's undecodable byte, as a surrogate).
        self.assertRaisesMessage(TypeError, 'could not set filename (possibly bad encoding)',
                                 setattr, self.image, 'filename',
                                 'caf\udce9.png' if PY3 else 'caf\xe9.png')
        hostsim.fail('morv_image_set_filename')
        self.assertRaisesMessage(TypeError, 'could not set filename (possibly bad encoding)',
                                 setattr, self.image, 'filename', 'ok.png')
        self.assertIs(self.image.filename, None)

    def test_host_gives_no_name(self):
        hostsim.fail('morv_image_get_name')
        self.assertIs(self.image.name, None)


class Resolution(Fixture):

    def test_set(self):
        self.image.resolution = (300, 150.5)
        self.assertEqual(hostsim.calls_named('morv_image_set_resolution')[-1],
                         (self.ID, 300.0, 150.5))
        self.assertEqual(self.image.resolution, (300.0, 150.5))

    def test_refusal_is_type_error(self):
        for value in [(0.0, 72.0), (72.0, 1e9), (float('nan'), 72.0)]:
            self.assertRaisesMessage(TypeError, 'could not set resolution', setattr, self.image,
                                     'resolution', value)
        hostsim.fail('morv_image_set_resolution')
        self.assertRaisesMessage(TypeError, 'could not set resolution', setattr, self.image,
                                 'resolution', (72.0, 72.0))
        self.assertEqual(self.image.resolution, (72.0, 72.0))


class Unit(Fixture):

    def test_set(self):
        self.image.unit = 3
        self.assertEqual(self.image.unit, 3)
        self.image.unit = True  # bool is an int
        self.assertEqual(hostsim.calls_named('morv_image_set_unit')[-1], (self.ID, 1))

    def test_refusal_is_type_error(self):
        for value in (0, 5, -1):
            self.assertRaisesMessage(TypeError, 'could not set unit', setattr, self.image, 'unit',
                                     value)
        self.assertEqual(self.image.unit, 1)


class TattooState(Fixture):

    def test_set(self):
        state = self.image.tattoo_state
        self.image.tattoo_state = state + 10
        self.assertEqual(self.image.tattoo_state, state + 10)

    def test_refusal_is_silent(self):
        self.layers(2)
        state = self.image.tattoo_state
        self.image.tattoo_state = 0  # below the layers' tattoos: the host refuses
        self.assertEqual(hostsim.calls_named('morv_image_set_tattoo_state')[-1], (self.ID, 0))
        self.assertEqual(self.image.tattoo_state, state)
        hostsim.fail('morv_image_set_tattoo_state')
        self.image.tattoo_state = state + 1


class Colormap(Fixture):

    def setUp(self):
        Fixture.setUp(self)
        self.indexed = morv.Image(4, 4, INDEXED)

    def test_set_and_get(self):
        self.indexed.colormap = b'\x01\x02\x03\x04\x05\x06\x07'  # 7 bytes: 2 colours
        self.assertEqual(self.indexed.colormap, b'\x01\x02\x03\x04\x05\x06')
        self.indexed.colormap = b''
        self.assertEqual(self.indexed.colormap, b'')

    def test_the_host_gets_whole_colours(self):
        self.indexed.colormap = b'\x01\x02\x03\x04\x05\x06\x07'  # 7 bytes: 2 colours
        call = hostsim.calls_named('morv_image_set_colormap')[-1]
        self.assertEqual(call, (self.indexed.ID, b'\x01\x02\x03\x04\x05\x06', 2))

    @unittest.skipUnless(PY3, 'the buffers and text of Python 3')
    def test_any_buffer_is_a_colormap_and_text_is_refused(self):
        for value in (bytearray(b'\x01\x02\x03'), memoryview(b'\x00\x01\x02\x03')[1:]):
            self.indexed.colormap = value
            self.assertEqual(self.indexed.colormap, b'\x01\x02\x03')
        hostsim.clear_calls()
        self.assertRaisesMessage(TypeError, 'type mismatch', setattr, self.indexed, 'colormap',
                                 '\x01\x02\x03')
        self.assertEqual(hostsim.calls_named('morv_image_set_colormap'), [])

    def test_get_failure(self):
        self.assertRaisesMessage(morv.error, 'could not get colormap for image (ID %d)' % self.ID,
                                 getattr, self.image, 'colormap')
        hostsim.fail('morv_image_get_colormap')
        self.assertRaisesMessage(morv.error,
                                 'could not get colormap for image (ID %d)' % self.indexed.ID,
                                 getattr, self.indexed, 'colormap')

    def test_set_failure(self):
        self.assertRaisesMessage(morv.error, 'could not set colormap on image (ID %d)' % self.ID,
                                 setattr, self.image, 'colormap', b'\x00' * 3)
        self.assertRaisesMessage(morv.error,
                                 'could not set colormap on image (ID %d)' % self.indexed.ID,
                                 setattr, self.indexed, 'colormap', b'\x00' * 3 * 257)


class ActiveItems(Fixture):

    def test_active_layer(self):
        top, bottom = self.layers(2)
        self.assertEqual(self.image.active_layer, top)
        self.image.active_layer = bottom
        self.assertEqual(hostsim.calls_named('morv_image_set_active_layer')[-1],
                         (self.ID, bottom.ID))
        self.assertEqual(self.image.active_layer, bottom)
        self.assertIs(type(self.image.active_layer), morv.Layer)

    def test_active_layer_refused(self):
        loose = new_layer(self.image, add=False)
        message = 'could not set active layer (ID %d) on image (ID %d)' % (loose.ID, self.ID)
        self.assertRaisesMessage(morv.error, message, setattr, self.image, 'active_layer', loose)

    def test_active_channel(self):
        self.layers(1)
        first, second = new_channel(self.image), new_channel(self.image)
        self.assertEqual(self.image.active_channel, second)
        self.image.active_channel = first
        self.assertEqual(self.image.active_channel, first)
        self.assertEqual(self.image.active_drawable, first)
        self.assertIs(type(self.image.active_drawable), morv.Channel)
        self.assertIsNone(self.image.unset_active_channel())
        self.assertIsNone(self.image.active_channel)
        self.assertEqual(self.image.active_drawable, self.image.active_layer)
        self.assertIs(type(self.image.active_drawable), morv.Layer)

    def test_active_channel_refused(self):
        loose = new_channel(self.image, add=False)
        message = 'could not set active channel (ID %d) on image (ID %d)' % (loose.ID, self.ID)
        self.assertRaisesMessage(morv.error, message, setattr, self.image, 'active_channel', loose)

    def test_unset_active_channel_failure(self):
        hostsim.fail('morv_image_unset_active_channel')
        self.assertRaisesMessage(morv.error,
                                 'could not unset active channel on image (ID %d)' % self.ID,
                                 self.image.unset_active_channel)

    def test_selection(self):
        selection = self.image.selection
        self.assertIs(type(selection), morv.Channel)
        self.assertEqual(hostsim.calls_named('morv_image_get_selection'), [(self.ID,)])
        self.assertNotIn(selection, self.image.channels)

    def test_floating_selection(self):
        below, = self.layers(1)
        floating = new_layer(self.image, add=False)
        make_floating(floating, below)
        self.assertEqual(self.image.floating_selection, floating)
        self.assertIs(type(self.image.floating_selection), morv.Layer)
        self.assertEqual(self.image.floating_sel_attached_to, below)
        self.assertEqual(self.image.active_layer, floating)
        message = 'could not set active layer (ID %d) on image (ID %d)' % (below.ID, self.ID)
        self.assertRaisesMessage(morv.error, message, setattr, self.image, 'active_layer', below)
        later = new_layer(self.image)
        self.assertEqual(self.image.layers, [floating, later, below])  # it stays on top
        self.assertEqual(self.image.active_layer, floating)
        self.image.remove_layer(floating)
        self.assertIs(self.image.floating_selection, None)
        self.assertIs(self.image.floating_sel_attached_to, None)

    def test_floating_selection_over_a_channel(self):
        self.layers(1)
        channel = new_channel(self.image)
        floating = new_layer(self.image, add=False)
        make_floating(floating, channel)
        self.assertEqual(self.image.floating_selection, floating)
        self.assertIs(self.image.floating_sel_attached_to, None)  # not a layer
        self.assertEqual(hostsim.calls_named('morv_image_floating_sel_attached_to'),
                         [(self.ID,)])

    def test_none_from_host_failures(self):
        self.layers(1)
        for name, function in [('active_layer', 'morv_image_get_active_layer'),
                               ('active_drawable', 'morv_image_get_active_drawable'),
                               ('selection', 'morv_image_get_selection')]:
            hostsim.fail(function)
            self.assertIs(getattr(self.image, name), None, name)


class Lists(Fixture):

    def test_layers_in_stack_order(self):
        top, bottom = self.layers(2)
        self.assertEqual(self.image.layers, [top, bottom])
        self.assertEqual([type(layer) for layer in self.image.layers], [morv.Layer] * 2)

    def test_channels(self):
        first = new_channel(self.image)
        second = new_channel(self.image)
        self.assertEqual(self.image.channels, [second, first])
        self.assertEqual([type(c) for c in self.image.channels], [morv.Channel] * 2)

    def test_host_failures_give_empty_lists(self):
        self.layers(1)
        for name, function in [('layers', 'morv_image_get_layers'),
                               ('channels', 'morv_image_get_channels'),
                               ('vectors', 'morv_image_get_vectors')]:
            hostsim.fail(function)
            self.assertEqual(getattr(self.image, name), [], name)


class Stack(Fixture):

    def test_add_layer_default_position(self):
        layer = new_layer(self.image, add=False)
        hostsim.clear_calls()
        self.assertIsNone(self.image.add_layer(layer))
        self.assertEqual(hostsim.calls_named('morv_image_add_layer'), [(self.ID, layer.ID, -1)])
        self.assertEqual(self.image.layers, [layer])

    def test_add_layer_at_position(self):
        top, bottom = self.layers(2)
        layer = new_layer(self.image, add=False)
        self.image.add_layer(layer, 1)
        self.assertEqual(self.image.layers, [top, layer, bottom])

    def test_add_layer_refused(self):
        added, = self.layers(1)
        other = morv.Image(4, 4)
        foreign = new_layer(other, add=False)
        gray = new_layer(self.image, layer_type=GRAY_IMAGE, add=False)
        loose = new_layer(self.image, add=False)
        for layer, position in [(added, -1), (foreign, -1), (gray, -1), (loose, 2), (loose, -2)]:
            self.assertRaisesMessage(morv.error, 'could not add layer (ID %d) to image (ID %d)'
                                     % (layer.ID, self.ID), self.image.add_layer, layer, position)
        self.assertEqual(self.image.layers, [added])
        channel = new_channel(self.image, add=False)
        self.assertFalse(hostlib._lib.morv_image_add_layer(self.ID, channel.ID, -1))
        self.assertFalse(hostlib._lib.morv_image_add_channel(self.ID, loose.ID, -1))

    def test_add_channel(self):
        channel = new_channel(self.image, add=False)
        hostsim.clear_calls()
        self.assertIsNone(self.image.add_channel(channel))
        self.assertEqual(hostsim.calls_named('morv_image_add_channel'),
                         [(self.ID, channel.ID, -1)])
        self.assertRaisesMessage(morv.error, 'could not add channel (ID %d) to image (ID %d)'
                                 % (channel.ID, self.ID), self.image.add_channel, channel, 0)

    def test_layer_and_channel_arguments_are_checked(self):
        layer, = self.layers(1)
        channel = new_channel(self.image)
        for method, wrong in [('add_layer', channel), ('add_channel', layer),
                              ('remove_layer', channel), ('raise_channel', layer),
                              ('merge_down', channel), ('lower_layer', self.image)]:
            args = (wrong, 0) if method == 'merge_down' else (wrong,)
            self.assertRaises(TypeError, getattr(self.image, method), *args)

    def test_moves(self):
        a, b, c = self.layers(3)
        for method, layer, order in [('lower_layer', a, [b, a, c]),
                                     ('raise_layer', c, [b, c, a]),
                                     ('raise_layer_to_top', a, [a, b, c]),
                                     ('lower_layer_to_bottom', a, [b, c, a])]:
            self.assertIsNone(getattr(self.image, method)(layer))
            self.assertEqual(self.image.layers, order, method)

    def test_refused_moves(self):
        top, bottom = self.layers(2)
        first = new_channel(self.image)
        second = new_channel(self.image)  # now on top of the channels
        cases = [('raise_layer', top, 'could not raise layer (ID %d) on image (ID %d)'),
                 ('lower_layer', bottom, 'could not lower layer (ID %d) on image (ID %d)'),
                 ('raise_layer_to_top', top,
                  'could not raise layer (ID %d) to top on image (ID %d)'),
                 ('lower_layer_to_bottom', bottom,
                  'could not lower layer (ID %d) to bottom on image (ID %d)'),
                 ('raise_channel', second, 'could not raise channel (ID %d) on image (ID %d)'),
                 ('lower_channel', first, 'could not lower channel (ID %d) on image (ID %d)')]
        for method, item, message in cases:
            self.assertRaisesMessage(morv.error, message % (item.ID, self.ID),
                                     getattr(self.image, method), item)
        self.assertIsNone(self.image.lower_channel(second))
        self.assertEqual(self.image.channels, [first, second])

    def test_remove(self):
        top, bottom = self.layers(2)
        channel = new_channel(self.image)
        self.assertIsNone(self.image.remove_layer(top))
        self.assertIsNone(self.image.remove_channel(channel))
        self.assertEqual(self.image.layers, [bottom])
        self.assertEqual(self.image.channels, [])
        self.assertEqual(self.image.active_layer, bottom)
        self.assertFalse(hostlib._lib.morv_drawable_is_valid(top.ID))
        self.assertRaisesMessage(morv.error, 'could not remove layer (ID %d) from image (ID %d)'
                                 % (top.ID, self.ID), self.image.remove_layer, top)
        self.assertRaisesMessage(morv.error, 'could not remove channel (ID %d) from image (ID %d)'
                                 % (channel.ID, self.ID), self.image.remove_channel, channel)

    def test_tattoo_lookups(self):
        top, bottom = self.layers(2)
        channel = new_channel(self.image)
        tattoos = [info(item)['tattoo'] for item in (top, bottom, channel)]
        self.assertEqual(len(set(tattoos)), 3)
        self.assertEqual(self.image.get_layer_by_tattoo(tattoos[1]), bottom)
        self.assertEqual(self.image.get_channel_by_tattoo(tattoos[2]), channel)
        self.assertIs(self.image.get_layer_by_tattoo(tattoos[2]), None)
        self.assertIs(self.image.get_channel_by_tattoo(tattoos[0]), None)
        self.assertIs(self.image.get_layer_by_tattoo(0), None)

    def test_pick_correlate_layer(self):
        top, bottom = self.layers(2)
        set_pixel(top, 2, 1, (9, 9, 9, 255))
        set_pixel(bottom, 3, 1, (9, 9, 9, 1))
        self.assertEqual(self.image.pick_correlate_layer(2, 1), top)
        self.assertEqual(self.image.pick_correlate_layer(3, 1), bottom)
        self.assertIs(self.image.pick_correlate_layer(4, 1), None)
        self.assertIs(self.image.pick_correlate_layer(100, 1), None)
        self.assertEqual(hostsim.calls_named('morv_image_pick_correlate_layer')[0],
                         (self.ID, 2, 1))
        set_pixel(bottom, 2, 1, (9, 9, 9, 255))
        hostsim.set_visible(top.ID, False)
        self.assertEqual(self.image.pick_correlate_layer(2, 1), bottom)


class Merging(Fixture):

    def test_merge_visible_layers(self):
        top, bottom = self.layers(2)
        merged = self.image.merge_visible_layers(1)
        self.assertIs(type(merged), morv.Layer)
        self.assertEqual(self.image.layers, [merged])
        self.assertEqual(hostsim.calls_named('morv_image_merge_visible_layers'), [(self.ID, 1)])

    def test_merge_visible_layers_refused(self):
        self.layers(1)
        for merge_type in (0, 3, -1):
            self.assertRaisesMessage(morv.error, 'could not merge visible layers on image (ID %d) '
                                     'with merge type %d' % (self.ID, merge_type),
                                     self.image.merge_visible_layers, merge_type)

    def test_merge_down(self):
        top, middle, bottom = self.layers(3)
        merged = self.image.merge_down(top, 0)
        self.assertEqual(self.image.layers, [merged, bottom])
        self.assertEqual(info(merged)['name'], 'layer 1')
        self.assertRaisesMessage(morv.error, 'could not merge down layer (ID %d) on image (ID %d) '
                                 'with merge type 0' % (bottom.ID, self.ID),
                                 self.image.merge_down, bottom, 0)
        self.assertRaisesMessage(morv.error, 'could not merge down layer (ID %d) on image (ID %d) '
                                 'with merge type 7' % (merged.ID, self.ID),
                                 self.image.merge_down, merged, 7)

    def test_flatten(self):
        self.layers(2)
        flat = self.image.flatten()
        self.assertIs(type(flat), morv.Layer)
        self.assertEqual(self.image.layers, [flat])
        self.assertEqual(info(flat)['type'], RGB_IMAGE)

    def test_flatten_failure_is_none(self):
        self.assertIs(self.image.flatten(), None)  # no visible layer
        self.layers(1)
        hostsim.fail('morv_image_flatten')
        self.assertIs(self.image.flatten(), None)


class Geometry(Fixture):

    def test_resize(self):
        self.assertIsNone(self.image.resize(20, 10))
        self.assertEqual(hostsim.calls_named('morv_image_resize')[-1], (self.ID, 20, 10, 0, 0))
        self.image.resize(offset_y=2, height=12, width=30, offset_x=1)
        self.assertEqual(hostsim.calls_named('morv_image_resize')[-1], (self.ID, 30, 12, 1, 2))
        self.assertEqual((self.image.width, self.image.height), (30, 12))
        self.assertRaisesMessage(morv.error,
                                 'could not resize image (ID %d) to 0x5, offset 1, 2' % self.ID,
                                 self.image.resize, 0, 5, 1, 2)

    def test_resize_to_layers(self):
        new_layer(self.image, 30, 4, offsets=(-2, 3))
        self.assertIsNone(self.image.resize_to_layers())
        self.assertEqual((self.image.width, self.image.height), (30, 4))
        hostsim.fail('morv_image_resize_to_layers')
        self.assertRaisesMessage(morv.error,
                                 'could not resize to layers on image (ID %d)' % self.ID,
                                 self.image.resize_to_layers)

    def test_scale_calls(self):
        cases = [((8, 4), {}, 'morv_image_scale', (self.ID, 8, 4)),
                 ((8, 4, -1), {}, 'morv_image_scale', (self.ID, 8, 4)),
                 ((8, 4, 2), {}, 'morv_image_scale_full', (self.ID, 8, 4, 2)),
                 ((), {'width': 6, 'height': 3, 'interpolation': 0}, 'morv_image_scale_full',
                  (self.ID, 6, 3, 0))]
        for args, kwargs, function, logged in cases:
            hostsim.clear_calls()
            self.assertIsNone(self.image.scale(*args, **kwargs))
            names = [name for name, _ in hostsim.calls() if name.startswith('morv_image_scale')]
            self.assertEqual(names, [function])
            self.assertEqual(hostsim.calls_named(function), [logged])

    def test_scale_refused(self):
        for args in [(0, 4), (8, 4, 9)]:
            self.assertRaisesMessage(morv.error, 'could not scale image (ID %d) to %dx%d' % (
                self.ID, args[0], args[1]),
                                     self.image.scale, *args)

    def test_crop(self):
        self.assertIsNone(self.image.crop(4, 3, offset_x=1))
        self.assertEqual(hostsim.calls_named('morv_image_crop')[-1], (self.ID, 4, 3, 1, 0))
        self.assertEqual((self.image.width, self.image.height), (4, 3))
        self.assertRaisesMessage(morv.error,
                                 'could not crop image (ID %d) to 4x3, offset 1, 1' % self.ID,
                                 self.image.crop, 4, 3, 1, 1)  # past the bottom of a 4x3 image

    def test_argument_errors(self):
        for method, args in [('resize', (1,)), ('scale', ('a', 2)), ('crop', (1, 2, 3, 4, 5))]:
            self.assertRaises(TypeError, getattr(self.image, method), *args)


class Components(Fixture):

    def test_get_and_set(self):
        self.assertIs(self.image.get_component_active(0), True)
        self.assertIsNone(self.image.set_component_active(0, 0))
        self.assertIs(self.image.get_component_active(0), False)
        self.assertIsNone(self.image.set_component_visible(5, False))
        self.assertIs(self.image.get_component_visible(5), False)
        self.assertIs(self.image.get_component_visible(3), False)  # no gray in RGB

    def test_components_of_each_base_type(self):
        for base_type, present in [(0, (0, 1, 2, 5)), (1, (3, 5)), (2, (4, 5))]:
            image = morv.Image(2, 2, base_type)
            for component in range(7):
                self.assertIs(image.get_component_active(component), component in present,
                              (base_type, component))
                if component in present:
                    image.set_component_visible(component, 0)
                else:
                    self.assertRaises(morv.error, image.set_component_visible, component, 0)

    def test_failure_messages(self):
        cases = [('set_component_active', 1, 0, 'could not set component (1) inactive on image '
                  '(ID %d)'),
                 ('set_component_active', 1, 1, 'could not set component (1) active on image '
                  '(ID %d)'),
                 ('set_component_visible', 2, 0, 'could not set component (2) invisible on '
                  'image (ID %d)'),
                 ('set_component_visible', 2, 7, 'could not set component (2) visible on image '
                  '(ID %d)')]
        for method, component, value, message in cases:
            hostsim.fail('morv_image_' + method)
            self.assertRaisesMessage(morv.error, message % self.ID, getattr(self.image, method),
                                     component, value)
        self.assertRaisesMessage(morv.error,
                                 'could not set component (4) active on image (ID %d)' % self.ID,
                                 self.image.set_component_active, 4, 1)  # indexed, in an RGB image


class Parasites(Fixture):

    def test_attach_find_list_detach(self):
        self.assertEqual(self.image.parasite_list(), ())
        self.assertIsNone(self.image.attach_new_parasite('comment', 1, b'hello\x00there'))
        self.image.attach_new_parasite(data=b'x', flags=3, name='other')
        self.assertEqual(self.image.parasite_list(), ('comment', 'other'))
        found = self.image.parasite_find('comment')
        self.assertIsInstance(found, morv.Parasite)
        self.assertEqual((found.name, found.flags, found.data), ('comment', 1, b'hello\x00there'))
        self.assertIs(self.image.parasite_find('missing'), None)
        self.assertIsNone(self.image.parasite_detach('comment'))
        self.assertEqual(self.image.parasite_list(), ('other',))
        self.assertIsNone(self.image.parasite_detach('comment'))  # gone either way

    def test_the_host_gets_the_data_and_its_length(self):
        self.image.attach_new_parasite('comment', 1, b'hello\x00there')
        self.assertEqual(hostsim.calls_named('morv_image_attach_new_parasite'),
                         [(self.ID, 'comment', 1, 11, b'hello\x00there')])

    def test_parasite_attach(self):
        parasite = morv.Parasite('thumb', 2, b'\x01\x02')
        self.assertIsNone(self.image.parasite_attach(parasite))
        self.assertEqual(self.image.parasite_find('thumb').data, b'\x01\x02')
        self.assertIs(self.image.dirty, True)  # undoable
        self.assertRaises(TypeError, self.image.parasite_attach, 'thumb')

    def test_failure_messages(self):
        parasite = morv.Parasite('thumb', 0, b'')
        hostsim.fail('morv_image_parasite_attach')
        self.assertRaisesMessage(morv.error,
                                 "could not attach parasite 'thumb' to image (ID %d)" % self.ID,
                                 self.image.parasite_attach, parasite)
        self.assertRaisesMessage(morv.error,
                                 "could not attach new parasite '' to image (ID %d)" % self.ID,
                                 self.image.attach_new_parasite, '', 0, b'x')
        hostsim.fail('morv_image_parasite_detach')
        self.assertRaisesMessage(morv.error,
                                 "could not detach parasite 'thumb' from image (ID %d)" % self.ID,
                                 self.image.parasite_detach, 'thumb')
        hostsim.fail('morv_image_parasite_list')
        self.assertRaisesMessage(morv.error, 'could not list parasites on image (ID %d)' % self.ID,
                                 self.image.parasite_list)

    def test_find_failure_is_none(self):
        self.image.attach_new_parasite('comment', 1, b'x')
        hostsim.fail('morv_image_parasite_find')
        self.assertIs(self.image.parasite_find('comment'), None)


class Guides(Fixture):

    def test_guides(self):
        horizontal = self.image.add_hguide(3)
        vertical = self.image.add_vguide(16)
        self.assertIsInstance(horizontal, int)
        self.assertEqual(self.image.get_guide_orientation(horizontal), 0)
        self.assertEqual(self.image.get_guide_orientation(vertical), 1)
        self.assertEqual(self.image.get_guide_position(vertical), 16)
        self.assertEqual(self.image.find_next_guide(0), horizontal)
        self.assertEqual(self.image.find_next_guide(horizontal), vertical)
        self.assertEqual(self.image.find_next_guide(vertical), 0)
        self.assertIsNone(self.image.delete_guide(horizontal))
        self.assertEqual(self.image.find_next_guide(0), vertical)

    def test_host_values_for_bad_guides(self):
        self.assertEqual(self.image.add_hguide(9), -1)  # below an 8-pixel image
        self.assertEqual(self.image.add_vguide(-1), -1)
        self.assertEqual(self.image.get_guide_orientation(99), 2)
        self.assertEqual(self.image.get_guide_position(99), -1)
        self.assertEqual(self.image.find_next_guide(99), -1)

    def test_delete_failure(self):
        self.assertRaisesMessage(morv.error,
                                 'could not delete guide (ID 99) from image (ID %d)' % self.ID,
                                 self.image.delete_guide, 99)


class Undo(Fixture):

    def test_disable_and_enable_nest(self):
        self.assertIs(self.image.undo_is_enabled(), True)
        self.assertIs(self.image.enable_undo(), False)  # nothing to enable
        self.assertIs(self.image.disable_undo(), True)
        self.assertIs(self.image.undo_freeze(), True)
        self.assertIs(self.image.undo_is_enabled(), False)
        self.assertIs(self.image.undo_thaw(), True)
        self.assertIs(self.image.undo_is_enabled(), False)
        self.assertIs(self.image.enable_undo(), True)
        self.assertIs(self.image.undo_is_enabled(), True)
        self.assertIs(self.image.undo_thaw(), False)

    def test_host_results_are_passed_on(self):
        for method, function in [('disable_undo', 'morv_image_undo_disable'),
                                 ('undo_freeze', 'morv_image_undo_freeze'),
                                 ('undo_is_enabled', 'morv_image_undo_is_enabled')]:
            hostsim.fail(function)
            self.assertIs(getattr(self.image, method)(), False, method)

    def test_groups(self):
        self.assertIsNone(self.image.undo_group_start())
        self.assertIsNone(self.image.undo_group_start())
        self.assertIsNone(self.image.undo_group_end())
        self.assertIsNone(self.image.undo_group_end())
        self.assertRaisesMessage(morv.error, 'could not end undo group on image (ID %d)' % self.ID,
                                 self.image.undo_group_end)
        hostsim.fail('morv_image_undo_group_start')
        self.assertRaisesMessage(morv.error,
                                 'could not start undo group on image (ID %d)' % self.ID,
                                 self.image.undo_group_start)

    def test_no_arguments(self):
        for method in ('disable_undo', 'undo_group_start', 'clean_all', 'duplicate', 'flatten',
                       'parasite_list'):
            self.assertRaises(TypeError, getattr(self.image, method), 1)


class Other(Fixture):

    def test_free_shadow(self):
        self.assertIsNone(self.image.free_shadow())
        hostsim.fail('morv_image_free_shadow')
        self.assertRaisesMessage(morv.error,
                                 'could not free shadow tiles on image (ID %d)' % self.ID,
                                 self.image.free_shadow)

    def test_clean_all_failure(self):
        hostsim.fail('morv_image_clean_all')
        self.assertRaisesMessage(morv.error, 'could not clean all on image (ID %d)' % self.ID,
                                 self.image.clean_all)

    def test_duplicate(self):
        top, bottom = self.layers(2)
        self.image.attach_new_parasite('comment', 1, b'x')
        guide = self.image.add_hguide(2)
        set_pixel(bottom, 1, 1, (1, 2, 3, 4))
        copy = self.image.duplicate()
        self.assertIs(type(copy), morv.Image)
        self.assertNotEqual(copy, self.image)
        self.assertEqual(len(copy.layers), 2)
        self.assertNotIn(top, copy.layers)
        self.assertEqual([info(l)['name'] for l in copy.layers], ['layer 1', 'layer 0'])
        self.assertEqual(hostsim.pixel(copy.layers[1].ID, 1, 1), (1, 2, 3, 4))
        self.assertEqual(copy.parasite_list(), ('comment',))
        self.assertEqual(copy.get_guide_position(guide), 2)
        self.assertEqual(copy.active_layer, copy.layers[0])
        self.assertIs(copy.dirty, False)
        self.assertIs(copy.filename, None)

    def test_duplicate_copies_masks(self):
        layer, = self.layers(1)
        mask = layer.create_mask(1)
        layer.add_mask(mask)
        copy = self.image.duplicate()
        copied_mask = copy.layers[0].mask
        self.assertIs(type(copied_mask), morv.Channel)
        self.assertNotEqual(copied_mask, mask)
        self.assertEqual(info(copied_mask)['kind'], 'layer_mask')

    def test_duplicate_failure_is_none(self):
        hostsim.fail('morv_image_duplicate')
        self.assertIs(self.image.duplicate(), None)


if __name__ == '__main__':
    unittest.main()
