"""morv.Channel: creation, copying, combining, the colour and the other settings."""
import unittest

import hostsim
import morv
import morvcolor
from hostcase import HostTestCase, long, py2_longs
from hostcodes import CHANNEL_OP_ADD, CHANNEL_OP_INTERSECT, CHANNEL_OP_REPLACE, CHANNEL_OP_SUBTRACT


def values(channel):
    return list(bytearray(hostsim.pixels(channel.ID, 0, 0, channel.width, channel.height)))


def set_values(channel, data):
    hostsim.set_pixels(channel.ID, 0, 0, channel.width, channel.height,
                       bytes(bytearray(data)))


class Fixture(HostTestCase):

    def setUp(self):
        HostTestCase.setUp(self)
        self.image = morv.Image(4, 1)
        self.channel = morv.Channel(self.image, 'channel', 4, 1, 50.0, (0, 0, 0))
        hostsim.clear_calls()

    def ids(self, text):
        return text % self.channel.ID


class Creation(Fixture):

    def test_arguments_reach_the_host(self):
        channel = morv.Channel(self.image, 'new', 10, 20, 50.0, (0, 0, 0))
        self.assertIs(type(channel), morv.Channel)
        self.assertEqual(hostsim.calls_named('morv_channel_new'),
                         [(self.image.ID, 'new', 10, 20, 50.0, (0.0, 0.0, 0.0, 1.0))])
        info = hostsim.drawable_info(channel.ID)
        self.assertEqual((info['kind'], info['width'], info['height'], info['opacity']),
                         ('channel', 10, 20, 50.0))

    def test_int_opacity_and_ignored_keywords(self):
        morv.Channel(self.image, 'new', 1, 1, 50, (255, 0, 0), opacity=1.0)
        self.assertEqual(hostsim.calls_named('morv_channel_new'),
                         [(self.image.ID, 'new', 1, 1, 50.0, (1.0, 0.0, 0.0, 1.0))])

    def test_bad_arguments_fail_in_the_parser(self):
        for args in [(5, 'c', 1, 1, 50.0, (0, 0, 0)), (self.image, 'c', 1, 1, 50.0),
                     (self.image, 'c', 1, 1, '50', (0, 0, 0)),
                     (self.image, None, 1, 1, 50.0, (0, 0, 0))]:
            self.assertRaises(TypeError, morv.Channel, *args)
        self.assertEqual(hostsim.calls_named('morv_channel_new'), [])

    def test_a_bad_colour_creates_nothing(self):
        for colour in ['red', [0, 0, 0], (0, 0), (0, 0, 0, 0), (0, 0, 'x'), None]:
            self.assertRaisesMessage(TypeError, 'type mismatch', morv.Channel, self.image, 'c', 1,
                                     1, 50.0, colour)
        self.assertEqual(hostsim.calls_named('morv_channel_new'), [])

    def test_host_refusal(self):
        message = "could not create 0x3 channel 'c' on image (ID %d)" % self.image.ID
        self.assertRaisesMessage(morv.error, message,
                                 morv.Channel, self.image, 'c', 0, 3, 50.0, (0, 0, 0))
        message = "could not create 2x3 channel 'c' on image (ID %d)" % self.image.ID
        self.assertRaisesMessage(morv.error, message,
                                 morv.Channel, self.image, 'c', 2, 3, 150.0, (0, 0, 0))

    def test_init_again_gives_back_the_old_handle(self):
        self.channel.flush()
        hostsim.clear_calls()
        self.channel.__init__(self.image, 'again', 1, 1, 10.0, (0, 0, 0))
        self.assertEqual(len(hostsim.calls_named('morv_drawable_detach')), 1)
        self.assertEqual(self.channel.name, 'again')

    def test_repr(self):
        self.assertEqual(repr(self.channel), "<morv.Channel 'channel'>")
        hostsim.fail('morv_drawable_get_name')
        self.assertEqual(repr(self.channel), "<morv.Channel '(null)'>")

    def test_the_selection_is_a_channel(self):
        selection = self.image.selection
        self.assertIs(type(selection), morv.Channel)
        self.assertEqual(repr(selection), "<morv.Channel 'Selection Mask'>")
        selection.opacity = 20.0
        self.assertEqual(selection.opacity, 20.0)


class Copy(Fixture):

    def test_copy(self):
        set_values(self.channel, [1, 2, 3, 4])
        self.channel.color = (255, 0, 0)
        copy = self.channel.copy()
        self.assertIs(type(copy), morv.Channel)
        self.assertNotEqual(copy.ID, self.channel.ID)
        self.assertEqual(values(copy), [1, 2, 3, 4])
        self.assertEqual(copy.name, 'channel copy')
        self.assertEqual(copy.opacity, 50.0)
        self.assertEqual((copy.color.r, copy.color.g), (1.0, 0.0))
        self.assertRaises(TypeError, self.channel.copy, 1)

    def test_failure(self):
        hostsim.fail('morv_channel_copy')
        self.assertRaisesMessage(morv.error,
                                 self.ids('could not create new channel copy from channel (ID %d)'),
                                 self.channel.copy)


class CombineMasks(Fixture):

    def setUp(self):
        Fixture.setUp(self)
        self.other = morv.Channel(self.image, 'other', 2, 1, 50.0, (0, 0, 0))
        set_values(self.other, [100, 60])
        hostsim.clear_calls()

    def test_arguments_reach_the_host(self):
        cases = [((self.other, CHANNEL_OP_ADD), {}, (CHANNEL_OP_ADD, 0, 0)),
                 ((self.other, CHANNEL_OP_SUBTRACT, 1), {}, (CHANNEL_OP_SUBTRACT, 1, 0)),
                 ((), dict(channel=self.other, operation=CHANNEL_OP_REPLACE, offset_y=4),
                  (CHANNEL_OP_REPLACE, 0, 4))]
        for args, kwargs, call in cases:
            hostsim.clear_calls()
            self.assertIsNone(self.channel.combine_masks(*args, **kwargs))
            self.assertEqual(hostsim.calls_named('morv_channel_combine_masks'),
                             [(self.channel.ID, self.other.ID) + call])

    def test_every_operation_on_values(self):
        cases = [(CHANNEL_OP_ADD, 1, [0, 200, 255, 250]),
                 (CHANNEL_OP_SUBTRACT, 1, [0, 0, 140, 250]),
                 (CHANNEL_OP_REPLACE, 1, [0, 100, 60, 0]),
                 (CHANNEL_OP_INTERSECT, 1, [0, 100, 60, 0]),
                 (CHANNEL_OP_ADD, -1, [60, 100, 200, 250])]
        for operation, offset, after in cases:
            set_values(self.channel, [0, 100, 200, 250])
            self.channel.combine_masks(self.other, operation, offset)
            self.assertEqual(values(self.channel), after, (operation, offset))
            self.assertEqual(values(self.other), [100, 60])

    def test_into_the_selection(self):
        selection = self.image.selection
        selection.combine_masks(self.other, CHANNEL_OP_REPLACE, 2)
        selection.combine_masks(self.other, CHANNEL_OP_ADD)
        self.assertEqual(values(selection), [100, 60, 100, 60])
        self.assertEqual(values(self.image.selection), [100, 60, 100, 60])

    def test_errors(self):
        layer = morv.Layer(self.image, 'layer', 4, 1, 1)
        for args in [(layer, CHANNEL_OP_ADD), (self.other,), (self.other, 'x'),
                     (self.other.ID, CHANNEL_OP_ADD)]:
            self.assertRaises(TypeError, self.channel.combine_masks, *args)
        self.assertRaises(TypeError, self.channel.combine_masks, self.other, CHANNEL_OP_ADD,
                          depth=1)
        self.assertEqual(hostsim.calls_named('morv_channel_combine_masks'), [])
        message = ('could not combine masks with channels (ID %d and ID %d) with operation %d, '
                   'offset %d, %d')
        self.assertRaisesMessage(morv.error, message % (self.channel.ID, self.other.ID, 9, 1, 2),
                                 self.channel.combine_masks, self.other, 9, 1, 2)
        hostsim.fail('morv_channel_combine_masks')
        self.assertRaisesMessage(morv.error, message % (self.channel.ID, self.other.ID, 0, 0, 0),
                                 self.channel.combine_masks, self.other, CHANNEL_OP_ADD)


class Colour(Fixture):

    def last_colour(self):
        return hostsim.calls_named('morv_channel_set_color')[-1][1]

    def test_tuples_are_bytes(self):
        cases = [((255, 0, 0), (255, 0, 0), (1.0, 0.0, 0.0)),
                 ((256, 0, 0), (0, 0, 0), (0.0, 0.0, 0.0)),
                 ((-1, 510, long(51)), (255, 254, 51), (1.0, 254 / 255.0, 0.2))]
        for name in ('color', 'colour'):
            for value, given, colour in cases:
                hostsim.clear_calls()
                setattr(self.channel, name, value)
                self.assertEqual(hostsim.calls_named('morv_rgb_set_uchar')[0][1:], given)
                self.assertEqual(self.last_colour(), colour + (1.0,))
                read = getattr(self.channel, name)
                self.assertEqual((read.r, read.g, read.b, read.a), colour + (1.0,))

    def test_a_colour_object_is_used_whole(self):
        colour = morvcolor.RGB(0.25, 0.5, 0.75, 0.125)
        self.channel.color = colour
        self.assertEqual(self.last_colour(), (0.25, 0.5, 0.75, 0.125))
        self.assertEqual(hostsim.calls_named('morv_rgb_set_uchar'), [])
        read = self.channel.colour
        self.assertIsInstance(read, morvcolor.RGB)
        self.assertEqual((read.r, read.g, read.b, read.a), (0.25, 0.5, 0.75, 0.125))
        self.assertIsNot(self.channel.color, self.channel.color)

    def test_other_values_are_a_type_mismatch(self):
        class Triple(tuple):
            pass
        self.channel.color = Triple((1, 2, 3))
        hostsim.clear_calls()
        for bad in ([255, 0, 0], (1, 2), (1, 2, 3, 4), (1.0, 2, 3), ('a', 1, 2), 'red', 5,
                    None, morv.Image):
            self.assertRaisesMessage(TypeError, 'type mismatch', setattr, self.channel, 'color',
                                     bad)
        self.assertEqual(hostsim.calls_named('morv_channel_set_color'), [])

    def test_deleting(self):
        for name in ('color', 'colour'):
            self.assertRaisesMessage(TypeError, 'cannot delete color', delattr, self.channel, name)

    def test_host_failures(self):
        hostsim.fail('morv_channel_set_color')
        self.assertRaisesMessage(morv.error,
                                 self.ids('could not set compositing color on channel (ID %d)'),
                                 setattr, self.channel, 'colour', (1, 2, 3))
        hostsim.fail('morv_channel_get_color')
        self.assertRaisesMessage(morv.error,
                                 self.ids('could not get compositing color of channel (ID %d)'),
                                 getattr, self.channel, 'color')


class Settings(Fixture):

    def test_opacity(self):
        self.channel.opacity = 12.5
        self.assertEqual(self.channel.opacity, 12.5)
        hostsim.clear_calls()
        for bad in (1, long(1), True, '1', None):
            self.assertRaisesMessage(TypeError, 'type mismatch', setattr, self.channel, 'opacity',
                                     bad)
        self.assertEqual(hostsim.calls(), [])
        self.assertRaisesMessage(TypeError, 'cannot delete opacity', delattr, self.channel,
                                 'opacity')
        self.assertRaisesMessage(morv.error, self.ids('could not set opacity on channel (ID %d)'),
                                 setattr, self.channel, 'opacity', 100.5)
        self.assertEqual(self.channel.opacity, 12.5)

    def test_show_masked(self):
        self.assertIs(self.channel.show_masked, False)
        self.channel.show_masked = True
        self.assertIs(self.channel.show_masked, True)
        self.channel.show_masked = 0
        self.assertIs(self.channel.show_masked, False)
        hostsim.clear_calls()
        for bad in [2 ** 31, 1.0, '1', None] + py2_longs(1):
            self.assertRaisesMessage(TypeError, 'type mismatch', setattr, self.channel,
                                     'show_masked', bad)
        self.assertEqual(hostsim.calls(), [])
        self.assertRaisesMessage(TypeError, 'cannot delete show_masked', delattr, self.channel,
                                 'show_masked')
        hostsim.fail('morv_channel_set_show_masked')
        self.assertRaisesMessage(morv.error,
                                 self.ids('could not set composite method on channel (ID %d)'),
                                 setattr, self.channel, 'show_masked', 1)

    def test_layer_masks_are_channels(self):
        layer = morv.Layer(self.image, 'layer', 4, 1, 1)
        mask = layer.create_mask(0)
        self.assertIs(type(mask), morv.Channel)
        mask.opacity = 30.0
        mask.color = (0, 255, 0)
        self.assertEqual(mask.opacity, 30.0)
        self.assertEqual(mask.color.g, 1.0)
        copy = mask.copy()
        self.assertFalse(copy.is_layer_mask)
        self.assertEqual(values(copy), [255] * 4)


if __name__ == '__main__':
    unittest.main()
