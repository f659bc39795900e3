"""morv.PixelFetcher: construction and its host calls, get and put, subscripts and their errors
in order, edge modes, background colour, the representation, and fetchers whose __init__
failed."""
import gc
import sys
import unittest

import hostsim
import morv
import morvcolor
from hostcodes import GRAY_IMAGE, GRAYA_IMAGE, RGB_IMAGE, RGBA_IMAGE
from pixel_fixtures import PixelTestCase, pixel, rect, stored

PY3 = sys.version_info[0] >= 3


def repeated(value, count):
    """`count` bytes of one value."""
    return bytes(bytearray([value])) * count


class Construction(PixelTestCase):

    def test_defaults_reach_the_host_in_order(self):
        layer = self.layer(10, 10)
        pf = morv.PixelFetcher(layer)
        names = [name for name in self.call_names() if name.startswith('morv_pixel_fetcher')]
        self.assertEqual(names, ['morv_pixel_fetcher_new', 'morv_pixel_fetcher_set_bg_color',
                                 'morv_pixel_fetcher_set_edge_mode'])
        self.assertEqual(hostsim.calls_named('morv_pixel_fetcher_new')[0][1], 0)
        self.assertEqual(hostsim.calls_named('morv_pixel_fetcher_set_bg_color')[0][1],
                         (0.0, 0.0, 0.0, 1.0))
        self.assertEqual(hostsim.calls_named('morv_pixel_fetcher_set_edge_mode')[0][1], 0)
        self.assertEqual(pf.edge_mode, 0)
        self.assertIsInstance(pf.bg_color, morvcolor.RGB)
        self.assertEqual(tuple(pf.bg_color), (0.0, 0.0, 0.0, 1.0))

    def test_keywords(self):
        layer = self.layer(10, 10)
        pf = morv.PixelFetcher(drawable=layer, shadow=1, bg_color=(1.0, 0.5, 0.0, 1.0), edge_mode=3)
        self.assertEqual(hostsim.calls_named('morv_pixel_fetcher_new')[0][1], 1)
        self.assertEqual(hostsim.calls_named('morv_pixel_fetcher_set_edge_mode')[0][1], 3)
        self.assertEqual(tuple(pf.bg_color), (1.0, 0.5, 0.0, 1.0))
        self.assertEqual(repr(pf), "<morv.PixelFetcher for drawable 'layer' (shadow)>")

    def test_argument_errors(self):
        layer = self.layer(10, 10)
        self.assertRaises(TypeError, morv.PixelFetcher)
        self.assertRaises(TypeError, morv.PixelFetcher, 5)
        self.assertRaises(TypeError, morv.PixelFetcher, morv._id2image(self.image))
        self.assertRaises(TypeError, morv.PixelFetcher, layer, 'shadow')
        self.assertRaises(TypeError, morv.PixelFetcher, layer, 0, 'not a colour')

    def test_repr_and_length(self):
        pf = morv.PixelFetcher(self.layer(10, 10))
        self.assertEqual(repr(pf), "<morv.PixelFetcher for drawable 'layer'>")
        hostsim.fail('morv_drawable_get_name', 1)
        self.assertEqual(repr(pf), "<morv.PixelFetcher for drawable '(null)'>")
        self.assertRaisesMessage(morv.error, "Can't get size of pixel fetcher", len, pf)
        self.assertRaisesMessage(morv.error, "Can't get size of pixel fetcher", bool, pf)

    def test_freeing_destroys_then_drops_the_drawable(self):
        layer = self.layer(10, 10)
        pf = morv.PixelFetcher(layer)
        del layer
        gc.collect()
        hostsim.clear_calls()
        del pf
        gc.collect()
        self.assertEqual(self.call_names(), ['morv_pixel_fetcher_destroy', 'morv_drawable_detach'])


class Pixels(PixelTestCase):

    def test_round_trip_on_each_type_across_edge_tiles(self):
        for layer_type, bpp in [(RGB_IMAGE, 3), (RGBA_IMAGE, 4), (GRAY_IMAGE, 1), (GRAYA_IMAGE, 2)]:
            layer = self.layer(100, 70, layer_type)
            pf = morv.PixelFetcher(layer)
            points = [(5, 5), (99, 69), (64, 64), (0, 0), (63, 69)]
            for x, y in points:
                self.assertEqual(pf.get_pixel(x, y), pixel(x, y, bpp))
                self.assertEqual(pf.get_pixel(x=x, y=y), pixel(x, y, bpp))
                self.assertEqual(pf[x, y], pixel(x, y, bpp))
            for n, (x, y) in enumerate(points):
                pf[x, y] = repeated(n + 1, bpp)
            for n, (x, y) in enumerate(points):
                self.assertEqual(pf[x, y], repeated(n + 1, bpp))
            del pf
            gc.collect()
            self.assertEqual([stored(layer.ID, x, y) for x, y in points],
                             [repeated(n + 1, bpp) for n in range(len(points))])

    def test_writes_reach_the_drawable_when_the_fetcher_leaves_their_tile(self):
        layer = self.layer(100, 70, RGB_IMAGE)
        pf = morv.PixelFetcher(layer)
        pf.put_pixel(5, 5, b'abc')
        pf[6, 5] = b'def'
        self.assertEqual(pf[5, 5], b'abc')
        self.assertEqual(layer.get_pixel_rgn(0, 0, 10, 10)[5:7, 5], b'abcdef', 'one view')
        self.assertEqual(stored(layer.ID, 5, 5), pixel(5, 5, 3))
        pf.put_pixel(x=99, y=69, pixel=b'ghi')  # another tile
        self.assertEqual([stored(layer.ID, x, 5) for x in (5, 6)], [b'abc', b'def'])
        self.assertEqual(stored(layer.ID, 99, 69), pixel(99, 69, 3))
        del pf
        gc.collect()
        self.assertEqual(stored(layer.ID, 99, 69), b'ghi')
        self.assertEqual(hostsim.calls_named('morv_pixel_fetcher_put_pixel')[0][1:3], (5, 5))

    def test_pixel_length_is_checked(self):
        pf = morv.PixelFetcher(self.layer(10, 10, RGB_IMAGE))
        hostsim.clear_calls()
        for bad in (b'abcd', b'ab', b''):
            self.assertRaisesMessage(TypeError, 'pixel must be 3 bpp', pf.put_pixel, 5, 5, bad)
            self.assertRaisesMessage(TypeError, 'pixel must be 3 bpp', pf.__setitem__, (5, 5), bad)
        self.assertEqual(hostsim.calls(), [])
        self.assertRaises(TypeError, pf.put_pixel, 5, 5, 7)
        self.assertRaises(TypeError, pf.get_pixel, 5)
        self.assertRaises(TypeError, pf.get_pixel, 5, 5.0)

    def test_subscript_errors_in_order(self):
        pf = morv.PixelFetcher(self.layer(10, 10, RGB_IMAGE))
        hostsim.clear_calls()
        reads = [(1, 'subscript must be a 2-tuple'), ((1, 2, 3), 'subscript must be a 2-tuple'),
                 ([1, 2], 'subscript must be a 2-tuple'), ((1.0, 2), 'invalid x subscript'),
                 ((1.0, 2.0), 'invalid x subscript'), ((1, 2.0), 'invalid y subscript'),
                 ((1, 2 ** 40), 'invalid y subscript')]
        if not PY3:  # a long is no plain int to the subscript
            reads.append(((long(1), 2), 'invalid x subscript'))  # noqa: F821
        for key, message in reads:
            self.assertRaisesMessage(TypeError, message, pf.__getitem__, key)
        writes = [((1, 2), 5, 'must assign string to subscript'),
                  (1, 5, 'must assign string to subscript'),
                  (1, b'abc', 'subscript must be a 2-tuple'),
                  ((1.0, 2), b'abcd', 'pixel must be 3 bpp'),
                  ((1.0, 2), b'abc', 'invalid x subscript'),
                  ((1, 2.0), b'abc', 'invalid y subscript')]
        for key, value, message in writes:
            self.assertRaisesMessage(TypeError, message, pf.__setitem__, key, value)
        self.assertRaisesMessage(TypeError, "can't delete subscripts", pf.__delitem__, (1, 2))
        self.assertEqual(hostsim.calls(), [])

    def test_coordinates_go_to_the_host_unchecked(self):
        pf = morv.PixelFetcher(self.layer(10, 10, RGB_IMAGE))
        self.assertEqual(pf[-1, 0], b'\x00\x00\x00')
        self.assertEqual(hostsim.calls_named('morv_pixel_fetcher_get_pixel')[-1][1:3], (-1, 0))
        pf[50, 50] = b'abc'  # outside: the host ignores it


@unittest.skipUnless(PY3, 'the buffer protocol stands for str on Python 3 only')
class BufferWrites(PixelTestCase):
    """Python 3 takes any contiguous buffer of bytes where Python 2.7 takes a str."""

    def test_pixels_are_bytes_and_buffers_write_them(self):
        layer = self.layer(10, 10, RGB_IMAGE)
        pf = morv.PixelFetcher(layer)
        self.assertIs(type(pf[0, 0]), bytes)
        self.assertIs(type(pf.get_pixel(0, 0)), bytes)
        pf[1, 1] = bytearray(b'abc')
        pf.put_pixel(2, 1, memoryview(b'def'))
        pf.put_pixel(3, 1, pixel=memoryview(b'<ghi>')[1:4])
        self.assertEqual([pf[x, 1] for x in (1, 2, 3)], [b'abc', b'def', b'ghi'])
        del pf
        gc.collect()
        self.assertEqual([stored(layer.ID, x, 1) for x in (1, 2, 3)], [b'abc', b'def', b'ghi'])

    def test_length_and_text_are_checked_before_the_host_is_called(self):
        pf = morv.PixelFetcher(self.layer(10, 10, RGB_IMAGE))
        hostsim.clear_calls()
        for bad in (bytearray(b'abcd'), memoryview(b'ab')):
            self.assertRaisesMessage(TypeError, 'pixel must be 3 bpp', pf.put_pixel, 5, 5, bad)
            self.assertRaisesMessage(TypeError, 'pixel must be 3 bpp', pf.__setitem__, (5, 5), bad)
        self.assertRaises(TypeError, pf.put_pixel, 5, 5, 'abc')
        self.assertRaises(TypeError, pf.__setitem__, (5, 5), 'abc')
        self.assertEqual(hostsim.calls(), [])
        self.assertEqual(pf[5, 5], pixel(5, 5, 3))

    def test_a_strided_view_is_refused_or_written_in_order(self):
        pf = morv.PixelFetcher(self.layer(10, 10, RGB_IMAGE))
        hostsim.clear_calls()
        try:
            pf[5, 5] = memoryview(b'a-b-c-')[::2]  # b'abc', not contiguous
        except (TypeError, BufferError, ValueError):
            self.assertEqual(hostsim.calls(), [])
            self.assertEqual(pf[5, 5], pixel(5, 5, 3))
        else:
            self.assertEqual(pf[5, 5], b'abc')


class EdgeModes(PixelTestCase):

    def test_each_mode_outside_the_drawable(self):
        layer = self.layer(3, 2, RGBA_IMAGE)
        pf = morv.PixelFetcher(layer, bg_color=(1.0, 0.0, 0.0, 0.5))
        table = [(0, (-1, 0), b'\x00' * 4),  # none: nothing fetched
                 (1, (-1, 0), pixel(2, 0, 4)), (1, (4, 5), pixel(1, 1, 4)),
                 (2, (-5, 9), pixel(0, 1, 4)), (2, (10, -2), pixel(2, 0, 4)),
                 (3, (3, 0), b'\x00' * 4),
                 (4, (0, 2), b'\xff\x00\x00\x80'),
                 (4, (1, 1), pixel(1, 1, 4))]
        for mode, (x, y), expected in table:
            pf.edge_mode = mode
            self.assertEqual(pf[x, y], expected, (mode, x, y))
        self.assertEqual(
            [args[1] for args in hostsim.calls_named('morv_pixel_fetcher_set_edge_mode')],
            [0, 0, 1, 1, 2, 2, 3, 4, 4])

    def test_background_follows_the_attribute(self):
        pf = morv.PixelFetcher(self.layer(3, 2, RGB_IMAGE), edge_mode=4)
        pf.bg_color = (0.0, 0.0, 1.0)
        self.assertEqual(pf[9, 9], b'\x00\x00\xff')
        self.assertEqual(tuple(pf.bg_color), (0.0, 0.0, 1.0, 1.0))
        self.assertEqual(hostsim.calls_named('morv_pixel_fetcher_set_bg_color')[-1][1],
                         (0.0, 0.0, 1.0, 1.0))

    def test_attribute_errors(self):
        pf = morv.PixelFetcher(self.layer(3, 2, RGB_IMAGE))
        self.assertRaisesMessage(TypeError, 'cannot delete edge_mode', delattr, pf, 'edge_mode')
        self.assertRaisesMessage(TypeError, 'cannot delete bg_color', delattr, pf, 'bg_color')
        bads = ['1', 1.0, None]
        if not PY3:  # a long is no plain int to the setter
            bads.append(long(1))  # noqa: F821
        for bad in bads:
            self.assertRaisesMessage(TypeError, 'type mismatch', setattr, pf, 'edge_mode', bad)
        pf.edge_mode = 2
        self.assertEqual(pf.edge_mode, 2)
        self.assertEqual(hostsim.calls_named('morv_pixel_fetcher_set_edge_mode')[-1][1], 2)
        pf.bg_color = (0.5, 0.5, 0.5, 1.0)
        self.assertRaises(Exception, setattr, pf, 'bg_color', 'no colour')
        self.assertEqual(tuple(pf.bg_color), (0.5, 0.5, 0.5, 1.0),
                         'a refused colour changes nothing')


class Mended(PixelTestCase):
    """What the fetcher does where its plain reading would crash or overrun."""

    def test_uninitialised_fetcher(self):
        pf = morv.PixelFetcher.__new__(morv.PixelFetcher)
        message = 'the pixel fetcher is not initialised'
        self.assertRaisesMessage(morv.error, message, pf.get_pixel, 0, 0)
        self.assertRaisesMessage(morv.error, message, pf.put_pixel, 0, 0, b'abc')
        self.assertRaisesMessage(morv.error, message, pf.__getitem__, (0, 0))
        self.assertRaisesMessage(morv.error, message, pf.__setitem__, (0, 0), b'abc')
        self.assertRaisesMessage(morv.error, "Can't get size of pixel fetcher", len, pf)
        self.assertEqual(repr(pf), '<morv.PixelFetcher (not initialised)>')
        pf.edge_mode = 1
        pf.bg_color = (1.0, 1.0, 1.0, 1.0)
        self.assertEqual((pf.edge_mode, tuple(pf.bg_color)), (1, (1.0, 1.0, 1.0, 1.0)))
        self.assertEqual(hostsim.calls(), [])
        del pf
        gc.collect()

    def test_failed_init_leaves_an_uninitialised_fetcher(self):
        layer = self.layer(3, 2, RGB_IMAGE)
        for function, message in [('morv_drawable_get',
                                   'could not get the pixels of drawable (ID %d)'),
                                  ('morv_pixel_fetcher_new',
                                   'could not make a pixel fetcher for drawable (ID %d)')]:
            pf = morv.PixelFetcher.__new__(morv.PixelFetcher)
            hostsim.fail(function, 1)
            self.assertRaisesMessage(morv.error, message % layer.ID, pf.__init__, layer)
            self.assertRaises(morv.error, pf.__getitem__, (0, 0))
            del pf
            gc.collect()

    def test_drawable_bytes_per_pixel_beyond_the_buffer_are_refused(self):
        # The host has no drawable of more than 4 bytes per pixel; a failing bpp query (-1)
        # takes the same refusal.
        layer = self.layer(3, 2, RGB_IMAGE)
        hostsim.clear_calls()
        hostsim.fail('morv_drawable_bpp', 1)
        self.assertRaisesMessage(morv.error, 'could not make a pixel fetcher for drawable (ID %d) '
                                 'of -1 bytes per pixel' % layer.ID, morv.PixelFetcher, layer)
        self.assertEqual(len(hostsim.calls_named('morv_pixel_fetcher_destroy')), 1)

    def test_second_init_replaces_the_first(self):
        first, second = self.layer(3, 2, RGB_IMAGE), self.layer(4, 4, GRAY_IMAGE)
        pf = morv.PixelFetcher(first)
        fetcher = hostsim.calls_named('morv_pixel_fetcher_set_edge_mode')[0][0]
        hostsim.clear_calls()
        pf.__init__(second, edge_mode=2)
        self.assertEqual(hostsim.calls_named('morv_pixel_fetcher_destroy'), [(fetcher,)])
        self.assertEqual(pf[10, 10], pixel(3, 3, 1))
        self.assertEqual(repr(pf), "<morv.PixelFetcher for drawable 'layer'>")


if __name__ == '__main__':
    unittest.main()
