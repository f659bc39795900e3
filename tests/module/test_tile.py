"""morv.Tile: pixels by index and by (x, y), the dirty bit, attributes, the representation, and
the plug-in's copy reaching the drawable only when flushed or released."""
import gc
import sys
import unittest

import morv
import hostsim
from hostcodes import GRAY_IMAGE, RGB_IMAGE, RGBA_IMAGE
from pixel_fixtures import PixelTestCase, pixel, rect, stored, stored_rect

PY3 = sys.version_info[0] >= 3


class Geometry(PixelTestCase):

    def test_round_trip_of_every_tile_on_each_type(self):
        # 100 x 70: tiles of 64 and 36 columns, 64 and 6 rows.
        for layer_type, bpp in [(RGB_IMAGE, 3), (RGBA_IMAGE, 4), (GRAY_IMAGE, 1)]:
            layer = self.layer(100, 70, layer_type)
            for row, col, ewidth, eheight in [(0, 0, 64, 64), (0, 1, 36, 64), (1, 0, 64, 6),
                                              (1, 1, 36, 6)]:
                tile = layer.get_tile(0, row, col)
                self.assertEqual((tile.ewidth, tile.eheight, tile.bpp, tile.tile_num),
                                 (ewidth, eheight, bpp, row * 2 + col))
                self.assertEqual(len(tile), ewidth * eheight)
                x0, y0 = col * 64, row * 64
                expected = rect(x0, y0, ewidth, eheight, bpp)
                self.assertEqual(b''.join([tile[i] for i in range(len(tile))]), expected)
                self.assertEqual(tile[ewidth - 1, eheight - 1],
                                 pixel(x0 + ewidth - 1, y0 + eheight - 1, bpp))
                value = b'\xc8' * bpp
                tile[ewidth - 1, eheight - 1] = value
                tile[0] = value
                del tile
                gc.collect()
                self.assertEqual(stored(layer.ID, x0 + ewidth - 1, y0 + eheight - 1), value)
                self.assertEqual(stored(layer.ID, x0, y0), value)

    def test_index_bounds(self):
        tile = self.layer(64, 64).get_tile(0, 0, 0)
        self.assertEqual(len(tile), 4096)
        self.assertEqual(tile[4095], pixel(63, 63, 3))
        self.assertEqual(tile[True], pixel(1, 0, 3))
        self.assertEqual(tile[63, 63], pixel(63, 63, 3))
        for key in (4096, -1, (64, 0), (0, 64), (-1, 0), (0, -1)):
            self.assertRaisesMessage(IndexError, 'index out of range', tile.__getitem__, key)
            self.assertRaisesMessage(IndexError, 'index out of range', tile.__setitem__, key,
                                     b'abc')

    def test_key_types(self):
        tile = self.layer(64, 64).get_tile(0, 0, 0)
        keys = [1.0, '1', b'1', slice(0, 1), None, 2 ** 40]
        if not PY3:  # a long is no plain int to the subscript
            keys.append(long(1))  # noqa: F821
        for key in keys:
            self.assertRaisesMessage(TypeError, 'tile subscript not int or 2-tuple',
                                     tile.__getitem__, key)
            self.assertRaisesMessage(TypeError, 'tile subscript not int or 2-tuple',
                                     tile.__setitem__, key, b'abc')
        for key in ((1, 2, 3), (1,), (1.5, 2), ('a', 0)):
            self.assertRaises(TypeError, tile.__getitem__, key)
            self.assertRaises(TypeError, tile.__setitem__, key, b'abc')
        self.assertRaises(OverflowError, tile.__getitem__, (2 ** 40, 0))


class Writing(PixelTestCase):

    def test_values_of_the_wrong_kind_leave_the_tile_clean(self):
        tile = self.layer(64, 64).get_tile(0, 0, 0)
        for value in (b'abcd', b'ab', 5, u'abc', None):
            self.assertRaisesMessage(TypeError, 'invalid subscript', tile.__setitem__, 0, value)
            self.assertRaisesMessage(TypeError, 'invalid subscript', tile.__setitem__, 99.0, value)
        self.assertFalse(tile.dirty)
        self.assertEqual(tile[0], pixel(0, 0, 3))
        tile[0] = b'abc'
        self.assertEqual(tile[0], b'abc')
        self.assertTrue(tile.dirty)

    def test_deletion_is_refused_before_the_key_is_looked_at(self):
        tile = self.layer(64, 64).get_tile(0, 0, 0)
        for key in (0, (0, 0), 'nonsense', 10 ** 6):
            self.assertRaisesMessage(TypeError, 'can not delete pixels in tile',
                                     tile.__delitem__, key)

    def test_copy_reaches_the_host_on_flush_or_release(self):
        layer = self.layer(10, 10)
        tile = layer.get_tile(0, 0, 0)
        tile[2, 1] = b'xyz'
        self.assertEqual(stored(layer.ID, 2, 1), pixel(2, 1, 3))
        hostsim.clear_calls()
        tile.flush()
        self.assertEqual([name for name, args in hostsim.calls()], ['morv_tile_flush'])
        self.assertEqual(stored(layer.ID, 2, 1), b'xyz')
        tile[3, 1] = b'uvw'
        del tile
        gc.collect()
        self.assertEqual(stored(layer.ID, 3, 1), b'uvw')
        self.assertRaises(TypeError, layer.get_tile(0, 0, 0).flush, 1)

    def test_subscripts_make_no_host_call(self):
        tile = self.layer(10, 10).get_tile(0, 0, 0)
        hostsim.clear_calls()
        tile[5] = tile[6]
        len(tile)
        (tile.ewidth, tile.eheight, tile.bpp, tile.tile_num, tile.dirty, tile.shadow)
        self.assertEqual(hostsim.calls(), [])


@unittest.skipUnless(PY3, 'the buffer protocol stands for str on Python 3 only')
class BufferWrites(PixelTestCase):
    """Python 3 takes any contiguous buffer of bytes where Python 2.7 takes a str."""

    def test_pixels_are_bytes_and_buffers_write_them(self):
        layer = self.layer(10, 10)
        tile = layer.get_tile(0, 0, 0)
        self.assertIs(type(tile[0]), bytes)
        self.assertIs(type(tile[1, 1]), bytes)
        tile[0] = bytearray(b'abc')
        tile[1, 0] = memoryview(b'def')
        tile[2, 0] = memoryview(b'<ghi>')[1:4]
        self.assertEqual([tile[i] for i in range(3)], [b'abc', b'def', b'ghi'])
        self.assertTrue(tile.dirty)
        tile.flush()
        self.assertEqual(stored_rect(layer.ID, 0, 0, 3, 1), b'abcdefghi')

    def test_buffers_of_the_wrong_length_and_text_leave_the_tile_clean(self):
        tile = self.layer(10, 10).get_tile(0, 0, 0)
        for value in (bytearray(b'abcd'), memoryview(b'ab'), 'abc'):
            self.assertRaisesMessage(TypeError, 'invalid subscript', tile.__setitem__, 0, value)
        self.assertFalse(tile.dirty)
        self.assertEqual(tile[0], pixel(0, 0, 3))

    def test_a_strided_view_is_refused_or_written_in_order(self):
        tile = self.layer(10, 10).get_tile(0, 0, 0)
        try:
            tile[0] = memoryview(b'a-b-c-')[::2]  # b'abc', not contiguous
        except (TypeError, BufferError, ValueError):
            self.assertFalse(tile.dirty)
            self.assertEqual(tile[0], pixel(0, 0, 3))
        else:
            self.assertEqual(tile[0], b'abc')


class Objects(PixelTestCase):

    def test_attributes_are_read_only(self):
        tile = self.layer(10, 10).get_tile(0, 0, 0)
        for name in ('ewidth', 'eheight', 'bpp', 'tile_num', 'dirty', 'shadow', 'drawable'):
            self.assertRaises((AttributeError, TypeError), setattr, tile, name, 1)

    def test_drawable_attribute_and_repr(self):
        layer = self.layer(10, 10)
        tile, shadow = layer.get_tile(0, 0, 0), layer.get_tile(1, 0, 0)
        self.assertIs(type(tile.drawable), morv.Layer)
        self.assertEqual(tile.drawable, layer)
        self.assertEqual(repr(tile), "<morv.Tile for drawable 'layer'>")
        self.assertTrue(shadow.shadow)
        self.assertEqual(repr(shadow), "<morv.Tile for drawable 'layer' (shadow)>")
        hostsim.fail('morv_drawable_get_name', 1)
        self.assertEqual(repr(tile), "<morv.Tile for drawable '(null)'>")

    def test_shadow_tile_holds_the_shadow(self):
        layer = self.layer(10, 10)
        shadow = layer.get_tile(1, 0, 0)
        self.assertEqual(shadow[0], b'\x00\x00\x00')
        shadow[0] = b'abc'
        shadow.flush()
        self.assertEqual(stored(layer.ID, 0, 0), pixel(0, 0, 3))
        layer.merge_shadow()
        self.assertEqual(stored(layer.ID, 0, 0), b'abc')

    def test_freeing_unrefs_once_with_false_then_drops_the_drawable(self):
        layer = self.layer(10, 10)
        tile = layer.get_tile(0, 0, 0)
        address = hostsim.calls_named('morv_drawable_get_tile')[0]
        tile_address = hostsim.calls_named('morv_tile_ref')[0][0]
        hostsim.clear_calls()
        del layer
        gc.collect()
        self.assertEqual(hostsim.calls(), [])
        del tile
        gc.collect()
        self.assertEqual(self.call_names(), ['morv_tile_unref', 'morv_drawable_detach'])
        self.assertEqual(hostsim.calls_named('morv_tile_unref'), [(tile_address, 0)])
        self.assertEqual(hostsim.calls_named('morv_drawable_detach'), [(address[0],)])

    def test_no_constructor(self):
        self.assertRaises(TypeError, morv.Tile)


if __name__ == '__main__':
    unittest.main()
