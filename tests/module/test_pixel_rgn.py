"""morv.PixelRgn: the clamping of requests, every subscript form and error in its order, round
trips of pixels, rows, columns and rectangles, resize, attributes and the representation."""
import gc
import sys
import unittest

import hostsim
import morv
from hostcodes import GRAY_IMAGE, RGB_IMAGE, RGBA_IMAGE
from pixel_fixtures import PixelTestCase, pixel, rect, stored, stored_rect

PY3 = sys.version_info[0] >= 3


class Clamping(PixelTestCase):

    def test_requests_are_cut_to_the_drawable(self):
        layer = self.layer(100, 50)
        # request, region (x, y, w, h)
        table = [((10, 20, 30, 20), (10, 20, 30, 20)),
                 ((-5, -5, -1, -1), (0, 0, 100, 50)),
                 ((90, 0, -1, -1), (90, 0, 10, 50)),
                 ((120, 10, 30, 10), (99, 10, 1, 10)),
                 ((10, 60, 5, 5), (10, 49, 5, 1)),
                 ((50, 40, 2 ** 31 - 1, 2 ** 31 - 1), (50, 40, 50, 10)),
                 ((-10, -10, 20, 20), (0, 0, 20, 20)),
                 ((100, 0, -1, 5), (99, 0, 0, 5)),
                 # an origin beyond the edge with a negative size: an empty region
                 ((120, 10, -1, 10), (99, 10, 0, 10)),
                 ((10, 70, 10, -3), (10, 49, 10, 0)),
                 ((500, 500, -7, -7), (99, 49, 0, 0))]
        for request, region in table:
            pr = layer.get_pixel_rgn(*request)
            self.assertEqual((pr.x, pr.y, pr.w, pr.h), region, request)
            init = hostsim.calls_named('morv_pixel_rgn_init')[-1]
            self.assertEqual(init[2:6], region, 'the host gets the clamped rectangle')

    def test_empty_region_refuses_every_subscript(self):
        pr = self.layer(100, 50).get_pixel_rgn(120, 10, -1, 10)
        self.assertRaisesMessage(IndexError, 'x subscript out of range', pr.__getitem__, (99, 10))
        self.assertEqual(pr[0:99, 10], b'')


class RegionCase(PixelTestCase):
    """A region of (10, 20) to (40, 60) on an RGB layer of 100 x 100, and a clean call log."""

    def setUp(self):
        PixelTestCase.setUp(self)
        self.drawable = self.layer(100, 100, RGB_IMAGE)
        self.pr = self.drawable.get_pixel_rgn(10, 20, 30, 40)
        hostsim.clear_calls()


class Reading(RegionCase):

    def last_call(self):
        name, args = hostsim.calls()[-1]
        return (name,) + args[2:]

    def test_forms_and_their_host_calls(self):
        pr = self.pr
        cases = [((10, 20), pixel(10, 20, 3), ('morv_pixel_rgn_get_pixel', 10, 20)),
                 ((slice(None), slice(None)), rect(10, 20, 30, 40, 3),
                  ('morv_pixel_rgn_get_rect', 10, 20, 30, 40)),
                 ((slice(0, 15), 20), rect(10, 20, 5, 1, 3), ('morv_pixel_rgn_get_row', 10, 20, 5)),
                 ((10, slice(20, 25)), rect(10, 20, 1, 5, 3),
                  ('morv_pixel_rgn_get_col', 10, 20, 5)),
                 ((slice(12, None), slice(None, 22)), rect(12, 20, 28, 2, 3),
                  ('morv_pixel_rgn_get_rect', 12, 20, 28, 2)),
                 ((slice(-3, None), 59), rect(37, 59, 3, 1, 3),
                  ('morv_pixel_rgn_get_row', 37, 59, 3)),
                 ((slice(0, 10), 20), b'', ('morv_pixel_rgn_get_row', 10, 20, 0)),
                 ((39, 59), pixel(39, 59, 3), ('morv_pixel_rgn_get_pixel', 39, 59))]
        for key, expected, call in cases:
            self.assertEqual(pr[key], expected, key)
            self.assertEqual(self.last_call(), call)

    def test_errors_in_order(self):
        pr = self.pr
        cases = [(10, TypeError, 'subscript must be a 2-tuple'),
                 ((10, 20, 30), TypeError, 'subscript must be a 2-tuple'),
                 ([10, 20], TypeError, 'subscript must be a 2-tuple'),
                 ((1.5, 20), TypeError, 'invalid x subscript'),
                 ((2 ** 40, 20), TypeError, 'invalid x subscript'),
                 ((1.5, 2.5), TypeError, 'invalid x subscript'),
                 ((9, 20), IndexError, 'x subscript out of range'),
                 ((40, 20), IndexError, 'x subscript out of range'),
                 ((-1, 20), IndexError, 'x subscript out of range'),
                 ((9, 2.5), IndexError, 'x subscript out of range'),
                 ((slice(5, 15), 20), IndexError, 'x subscript out of range'),
                 ((slice(12, 12), 20), IndexError, 'invalid x slice'),
                 ((slice(15, 12), 20), IndexError, 'invalid x slice'),
                 ((slice(10, 41), 20), IndexError, 'invalid x slice'),
                 ((slice(10, 20, 2), 20), IndexError, 'invalid x slice'),
                 ((slice(40, None), 20), IndexError, 'invalid x slice'),
                 ((slice(1.0, 20), 20), IndexError, 'invalid x slice'),
                 ((slice(10, 2 ** 70), 20), IndexError, 'invalid x slice'),
                 # Slice indexes beyond 32 bits are unusable, as a 32-bit build finds them.
                 ((slice(-2 ** 31 - 1, 15), 20), IndexError, 'invalid x slice'),
                 ((slice(-2 ** 34, -2 ** 33), 20), IndexError, 'invalid x slice'),
                 ((slice(-2 ** 31, 15), 20), IndexError, 'x subscript out of range'),
                 ((slice(-100, None), 20), IndexError, 'x subscript out of range'),
                 ((10, 2.5), TypeError, 'invalid y subscript'),
                 ((10, None), TypeError, 'invalid y subscript'),
                 ((10, 60), IndexError, 'y subscript out of range'),
                 ((10, 19), IndexError, 'y subscript out of range'),
                 ((10, slice(20, 61)), IndexError, 'invalid y slice'),
                 ((10, slice(-2 ** 31 - 1, 25)), IndexError, 'invalid y slice'),
                 ((10, slice(0, 5)), IndexError, 'y subscript out of range')]
        if not PY3:  # a long is no plain int to the subscript
            cases.append(((long(10), 20), TypeError, 'invalid x subscript'))  # noqa: F821
        for key, exception, message in cases:
            hostsim.clear_calls()
            self.assertRaisesMessage(exception, message, pr.__getitem__, key)
            self.assertEqual(hostsim.calls(), [], key)

    def test_length_and_truth_are_errors(self):
        self.assertRaisesMessage(morv.error, "Can't get size of pixel region", len, self.pr)
        self.assertRaisesMessage(morv.error, "Can't get size of pixel region", bool, self.pr)


class Writing(RegionCase):

    def test_errors_in_order(self):
        pr = self.pr
        cases = [((10, 20), 5, TypeError, 'must assign string to subscript'),
                 ((10, 20), u'abc', TypeError, 'must assign string to subscript'),
                 (10, 5, TypeError, 'must assign string to subscript'),
                 (10, b'abc', TypeError, 'subscript must be a 2-tuple'),
                 ((1.5, 20), b'abc', TypeError, 'invalid x subscript'),
                 ((9, 20), b'abcd', IndexError, 'x subscript out of range'),
                 ((slice(12, 12), 20), b'abc', IndexError, 'invalid x slice'),
                 ((slice(-2 ** 34, 12), 20), b'abc', IndexError, 'invalid x slice'),
                 ((10, 2.5), b'abc', IndexError, 'invalid y subscript'),
                 ((10, 2.5), b'abcd', IndexError, 'invalid y subscript'),
                 ((10, 60), b'abcd', IndexError, 'y subscript out of range'),
                 ((10, slice(20, 20)), b'abc', IndexError, 'invalid y slice'),
                 ((10, 20), b'abcd', TypeError, 'string is wrong length'),
                 ((slice(10, 12), 20), b'abc', TypeError, 'string is wrong length'),
                 ((slice(0, 10), 20), b'abc', TypeError, 'string is wrong length')]
        for key, value, exception, message in cases:
            hostsim.clear_calls()
            self.assertRaisesMessage(exception, message, pr.__setitem__, key, value)
            self.assertEqual(hostsim.calls(), [], key)
        for key in ((10, 20), 'nonsense', None):
            self.assertRaisesMessage(TypeError, "can't delete subscripts", pr.__delitem__, key)
        self.assertEqual(stored_rect(self.drawable.ID, 10, 20, 30, 40), rect(10, 20, 30, 40, 3))

    def test_forms_write_through_at_once(self):
        pr, ID = self.pr, self.drawable.ID
        pr[10, 20] = b'abc'
        self.assertEqual(stored(ID, 10, 20), b'abc')
        pr[slice(11, 14), 20] = b'x' * 9
        self.assertEqual(stored_rect(ID, 11, 20, 3, 1), b'x' * 9)
        pr[39, 21:24] = b'y' * 9
        self.assertEqual(stored_rect(ID, 39, 21, 1, 3), b'y' * 9)
        pr[30:40, 50:60] = b'z' * 300
        self.assertEqual(stored_rect(ID, 30, 50, 10, 10), b'z' * 300)
        self.assertEqual(stored(ID, 29, 50), pixel(29, 50, 3))
        pr[0:10, 20] = b''
        self.assertEqual(hostsim.calls_named('morv_pixel_rgn_set_row')[-1][2:], (10, 20, 0))
        self.assertEqual(stored(ID, 40, 20), pixel(40, 20, 3))


class RoundTrips(PixelTestCase):

    def test_every_access_path_on_each_type_across_tile_edges(self):
        for layer_type, bpp in [(RGB_IMAGE, 3), (RGBA_IMAGE, 4), (GRAY_IMAGE, 1)]:
            layer = self.layer(100, 70, layer_type)
            pr = layer.get_pixel_rgn(0, 0, -1, -1)
            self.assertEqual(pr[:, :], rect(0, 0, 100, 70, bpp))
            self.assertEqual(pr[60:100, 69], rect(60, 69, 40, 1, bpp))
            self.assertEqual(pr[99, 60:70], rect(99, 60, 1, 10, bpp))
            self.assertEqual(pr[63:66, 62:67], rect(63, 62, 3, 5, bpp))
            new = bytes(bytearray((i * 31) % 256 for i in range(100 * 70 * bpp)))
            pr[:, :] = new
            rows = [new[(y * 100 + 62) * bpp:(y * 100 + 66) * bpp] for y in (63, 64)]
            self.assertEqual(stored_rect(layer.ID, 62, 63, 4, 2), b''.join(rows))
            column = bytes(bytearray(i % 256 for i in range(70 * bpp)))
            pr[64, :] = column
            self.assertEqual(pr[64, :], column)
            row = bytes(bytearray(255 - i % 256 for i in range(100 * bpp)))
            pr[:, 64] = row
            self.assertEqual(pr[:, 64], row)
            self.assertEqual(stored(layer.ID, 99, 64), row[-bpp:])
            pr[99, 69] = b'q' * bpp
            self.assertEqual(pr[99, 69], b'q' * bpp)

    def test_region_sees_what_a_held_tile_holds(self):
        layer = self.layer(100, 70, RGB_IMAGE)
        pr = layer.get_pixel_rgn(0, 0, 100, 70)
        tile = layer.get_tile(0, 0, 1)
        tile[0] = b'abc'
        self.assertEqual(pr[64, 0], b'abc')
        pr[65, 0] = b'def'
        self.assertEqual(tile[1], b'def')
        self.assertEqual(stored(layer.ID, 65, 0), pixel(65, 0, 3))
        pr[60:70, 1] = b'g' * 30
        self.assertEqual(stored(layer.ID, 63, 1), b'ggg')
        self.assertEqual(stored(layer.ID, 64, 1), pixel(64, 1, 3))
        del tile
        gc.collect()
        self.assertEqual(stored_rect(layer.ID, 64, 0, 2, 1), b'abcdef')
        self.assertEqual(stored(layer.ID, 64, 1), b'ggg')

    def test_shadow_region_is_apart_from_the_drawable(self):
        layer = self.layer(20, 10, RGB_IMAGE)
        shadow = layer.get_pixel_rgn(0, 0, 20, 10, 1, 1)
        self.assertTrue(shadow.shadow)
        self.assertEqual(shadow[:, 0], b'\x00' * 60)
        shadow[:, 0] = b's' * 60
        self.assertEqual(layer.get_pixel_rgn(0, 0, 20, 10)[:, 0], rect(0, 0, 20, 1, 3))
        layer.merge_shadow()
        self.assertEqual(stored_rect(layer.ID, 0, 0, 20, 1), b's' * 60)


@unittest.skipUnless(PY3, 'the buffer protocol stands for str on Python 3 only')
class BufferWrites(RegionCase):
    """Python 3 takes any contiguous buffer of bytes where Python 2.7 takes a str."""

    def test_reads_are_bytes(self):
        for key in ((10, 20), (slice(10, 15), 20), (10, slice(20, 25)), (slice(None), slice(None))):
            self.assertIs(type(self.pr[key]), bytes, key)

    def test_every_form_takes_bytearrays_and_memoryviews(self):
        pr, ID = self.pr, self.drawable.ID
        pr[10, 20] = bytearray(b'abc')
        self.assertEqual(stored(ID, 10, 20), b'abc')
        pr[11:14, 20] = memoryview(b'x' * 9)
        self.assertEqual(stored_rect(ID, 11, 20, 3, 1), b'x' * 9)
        # a contiguous slice of a larger buffer: only its own bytes are written
        pr[39, 21:24] = memoryview(b'<' + b'y' * 9 + b'>')[1:10]
        self.assertEqual(stored_rect(ID, 39, 21, 1, 3), b'y' * 9)
        block = bytearray(range(2 * 2 * 3))
        pr[30:32, 50:52] = block
        self.assertEqual(stored_rect(ID, 30, 50, 2, 2), bytes(block))
        block[0] = 99  # the region kept no view of it
        self.assertEqual(stored(ID, 30, 50), b'\x00\x01\x02')

    def test_buffer_length_is_checked_in_bytes(self):
        for value in (bytearray(b'abcd'), memoryview(b'ab')):
            self.assertRaisesMessage(TypeError, 'string is wrong length', self.pr.__setitem__,
                                     (10, 20), value)
        self.assertEqual(hostsim.calls(), [])
        self.assertEqual(stored(self.drawable.ID, 10, 20), pixel(10, 20, 3))

    def test_text_is_refused(self):
        for key in ((10, 20), (slice(10, 11), 20), (slice(10, 11), slice(20, 21))):
            self.assertRaises(TypeError, self.pr.__setitem__, key, 'abc')
        self.assertEqual(hostsim.calls(), [])
        self.assertEqual(stored(self.drawable.ID, 10, 20), pixel(10, 20, 3))

    def test_a_strided_view_is_refused_or_written_in_order(self):
        strided = memoryview(b'a-b-c-')[::2]  # b'abc', not contiguous
        try:
            self.pr[10, 20] = strided
        except (TypeError, BufferError, ValueError):
            self.assertEqual(hostsim.calls(), [])
            self.assertEqual(stored(self.drawable.ID, 10, 20), pixel(10, 20, 3))
        else:
            self.assertEqual(stored(self.drawable.ID, 10, 20), b'abc')


class Resize(PixelTestCase):

    def test_resize_moves_the_subscript_bounds(self):
        pr = self.layer(100, 100).get_pixel_rgn(10, 20, 30, 40)
        pr.resize(0, 0, 5, 5)
        self.assertEqual((pr.x, pr.y, pr.w, pr.h), (0, 0, 5, 5))
        self.assertEqual(hostsim.calls_named('morv_pixel_rgn_resize')[-1][1:], (0, 0, 5, 5))
        self.assertRaisesMessage(IndexError, 'x subscript out of range', pr.__getitem__, (6, 0))
        self.assertEqual(pr[4, 4], pixel(4, 4, 3))
        self.assertRaises(TypeError, pr.resize, 0, 0, 5)
        self.assertRaises(TypeError, pr.resize, 0, 0, 5, 5.0)

    def test_resize_outside_the_drawable_stays_inside_it(self):
        layer = self.layer(100, 100)
        pr = layer.get_pixel_rgn(0, 0, 10, 10)
        for request, region in [((90, 90, 50, 50), (90, 90, 10, 10)),
                                ((-20, -20, 30, 30), (0, 0, 10, 10)),
                                ((200, 200, 10, 10), (100, 100, 0, 0)),
                                ((10, 10, -5, -5), (10, 10, 0, 0))]:
            pr.resize(*request)
            self.assertEqual((pr.x, pr.y, pr.w, pr.h), region, request)
        pr.resize(90, 90, 50, 50)
        self.assertEqual(pr[:, :], rect(90, 90, 10, 10, 3))
        self.assertRaisesMessage(IndexError, 'invalid x slice', pr.__getitem__,
                                 (slice(90, 120), 95))
        self.assertRaisesMessage(IndexError, 'x subscript out of range', pr.__getitem__, (100, 95))
        pr[:, :] = b'w' * 300
        self.assertEqual(stored_rect(layer.ID, 90, 90, 10, 10), b'w' * 300)


class Objects(PixelTestCase):

    def test_attributes(self):
        layer = self.layer(100, 70, RGBA_IMAGE)
        pr = layer.get_pixel_rgn(1, 2, 3, 4, dirty=0)
        self.assertEqual((pr.bpp, pr.x, pr.y, pr.w, pr.h, pr.rowstride), (4, 1, 2, 3, 4, 12))
        self.assertEqual((pr.dirty, pr.shadow), (False, False))
        self.assertIs(type(pr.drawable), morv.Layer)
        self.assertEqual(pr.drawable, layer)
        self.assertTrue(layer.get_pixel_rgn(0, 0, 1, 1).dirty)
        for name in ('drawable', 'bpp', 'rowstride', 'x', 'y', 'w', 'h', 'dirty', 'shadow'):
            self.assertRaises((AttributeError, TypeError), setattr, pr, name, 1)

    def test_repr(self):
        layer = self.layer(10, 10)
        pr = layer.get_pixel_rgn(0, 0, 1, 1)
        self.assertEqual(repr(pr), "<morv.PixelRgn for drawable 'layer'>")
        hostsim.fail('morv_drawable_get_name', 1)
        self.assertEqual(repr(pr), "<morv.PixelRgn for drawable '(null)'>")

    def test_freeing_makes_no_host_call_and_keeps_the_drawable_until_then(self):
        layer = self.layer(10, 10)
        pr = layer.get_pixel_rgn(0, 0, 10, 10)
        del layer
        gc.collect()
        hostsim.clear_calls()
        self.assertEqual(pr[0, 0], pixel(0, 0, 3))
        del pr
        gc.collect()
        self.assertEqual(self.call_names(), ['morv_pixel_rgn_get_pixel', 'morv_drawable_detach'])

    def test_no_constructor(self):
        self.assertRaises(TypeError, morv.PixelRgn)


if __name__ == '__main__':
    unittest.main()
