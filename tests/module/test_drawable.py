"""morv.Drawable: attributes and setters, pixel and shadow methods, tiles and regions taken from
it, parasites, the representation, and the host semantics behind them."""
import gc
import unittest

import hostlib
import hostsim
import morv
from hostcase import py2_longs
from hostcodes import GRAY_IMAGE, GRAYA_IMAGE, RGB_IMAGE, RGBA_IMAGE
from pixel_fixtures import PixelTestCase, pixel, rect, select, set_stored, stored, stored_rect


class Attributes(PixelTestCase):

    def test_type_queries_for_each_type(self):
        # type, bpp, type_with_alpha, has_alpha, is_rgb, is_gray, is_indexed
        table = [(RGB_IMAGE, 3, RGBA_IMAGE, False, True, False, False),
                 (RGBA_IMAGE, 4, RGBA_IMAGE, True, True, False, False),
                 (GRAY_IMAGE, 1, GRAYA_IMAGE, False, False, True, False),
                 (GRAYA_IMAGE, 2, GRAYA_IMAGE, True, False, True, False)]
        for row in table:
            drawable = morv._id2drawable(hostlib.layer(self.image, 5, 4, row[0]))
            got = (drawable.type, drawable.bpp, drawable.type_with_alpha, drawable.has_alpha,
                   drawable.is_rgb, drawable.is_gray, drawable.is_indexed)
            self.assertEqual(got, row)
            self.assertEqual(drawable.is_grey, drawable.is_gray)
            self.assertIs(type(drawable.has_alpha), bool)

    def test_geometry_image_and_kind(self):
        layer = morv._id2drawable(hostlib.layer(self.image, 30, 20, RGB_IMAGE))
        channel = morv._id2drawable(hostlib.channel(self.image, 30, 20))
        self.assertEqual((layer.width, layer.height, layer.offsets), (30, 20, (0, 0)))
        self.assertEqual(layer.image, morv._id2image(self.image))
        self.assertIs(type(layer.image), morv.Image)
        self.assertEqual(layer.ID, layer.ID + 0)
        self.assertFalse(layer.is_layer_mask)
        self.assertEqual((channel.bpp, channel.is_gray), (1, True))
        self.assertEqual(layer.mask_bounds, (0, 0, 30, 20))

    def test_mask_bounds_follow_the_selection(self):
        layer = morv._id2drawable(hostlib.layer(self.image, 30, 20, RGB_IMAGE))
        select(self.image, 5, 6, 3, 2)
        self.assertEqual(layer.mask_bounds, (5, 6, 8, 8))
        self.assertEqual(layer.mask_intersect(), (5, 6, 3, 2))
        select(self.image, 150, 150, 1, 1)  # the bounds grow beyond the layer
        self.assertEqual(layer.mask_bounds, (5, 6, 30, 20))

    def test_read_only_attributes(self):
        layer = self.layer()
        for name in ('ID', 'bpp', 'has_alpha', 'height', 'image', 'is_rgb', 'is_gray', 'is_grey',
                     'is_indexed', 'is_layer_mask', 'mask_bounds', 'offsets', 'type',
                     'type_with_alpha', 'width'):
            self.assertRaises((AttributeError, TypeError), setattr, layer, name, 1)

    def test_getters_of_a_deleted_drawable_pass_on_the_hosts_values(self):
        layer = self.layer()
        hostlib.delete_drawable(layer.ID)
        self.assertEqual((layer.width, layer.bpp, layer.type), (-1, -1, -1))
        self.assertEqual((layer.has_alpha, layer.visible, layer.tattoo), (False, False, 0))
        self.assertIsNone(layer.image)
        self.assertIsNone(layer.name)
        self.assertEqual(layer.offsets, (0, 0))
        self.assertEqual(layer.mask_bounds, (0, 0, 0, 0))


class Setters(PixelTestCase):

    def test_flags_and_tattoo(self):
        layer = self.layer()
        for name, value, expected in [('visible', False, False), ('visible', 1, True),
                                      ('linked', True, True), ('linked', 0, False),
                                      ('tattoo', 17, 17)]:
            setattr(layer, name, value)
            self.assertEqual(getattr(layer, name), expected)
        self.assertIs(type(layer.visible), bool)

    def test_setter_errors_in_order(self):
        layer = self.layer()
        for name in ('name', 'linked', 'tattoo', 'visible'):
            self.assertRaisesMessage(TypeError, 'cannot delete ' + name, delattr, layer, name)
        for name in ('linked', 'tattoo', 'visible'):
            for bad in [1.0, '1', None, 2 ** 40] + py2_longs(1):
                hostsim.clear_calls()
                self.assertRaisesMessage(TypeError, 'type mismatch', setattr, layer, name, bad)
                self.assertEqual(hostsim.calls(), [])
        for bad in (1, None, ['name']):
            self.assertRaisesMessage(TypeError, 'type mismatch', setattr, layer, 'name', bad)

    def test_setters_do_not_consult_the_host(self):
        layer = self.layer()
        layer.tattoo = 0  # the host refuses tattoo 0
        self.assertEqual(hostsim.calls_named('morv_drawable_set_tattoo'), [(layer.ID, 0)])
        hostsim.fail('morv_drawable_set_visible', 1)
        layer.visible = False
        self.assertTrue(layer.visible)

    def test_name_from_str_and_unicode(self):
        layer = self.layer()
        layer.name = 'plain'
        self.assertEqual(layer.name, 'plain')
        layer.name = u'uni'
        self.assertEqual(layer.name, 'uni')
        self.assertEqual(hostsim.calls_named('morv_drawable_set_name')[-1], (layer.ID, 'uni'))


class Representation(PixelTestCase):

    def test_repr_names_the_drawable(self):
        drawable_type = morv.Drawable
        layer = self.layer()
        self.assertEqual(drawable_type.__repr__(layer), "<morv.Drawable 'layer'>")
        hostsim.fail('morv_drawable_get_name', 1)
        self.assertEqual(drawable_type.__repr__(layer), "<morv.Drawable '(null)'>")

    def test_drawable_cannot_be_made_from_python(self):
        self.assertRaises(TypeError, morv.Drawable)


class PixelMethods(PixelTestCase):

    def test_get_pixel_forms_make_one_host_call(self):
        layer = self.layer(layer_type=RGBA_IMAGE)
        for args in [((3, 4),), ([3, 4],), (3, 4)]:
            hostsim.clear_calls()
            self.assertEqual(layer.get_pixel(*args), tuple(bytearray(pixel(3, 4, 4))))
            self.assertEqual(hostsim.calls_named('morv_drawable_get_pixel')[0][:3],
                             (layer.ID, 3, 4))
        self.assertRaises(TypeError, layer.get_pixel, 3)
        self.assertRaises(TypeError, layer.get_pixel, (3, 4, 5))
        self.assertRaisesMessage(morv.error, 'could not get pixel (100, 4) on drawable (ID %d)'
                                 % layer.ID, layer.get_pixel, 100, 4)

    def test_set_pixel_values(self):
        layer = self.layer()
        layer.set_pixel(0, 0, b'abc')
        layer.set_pixel((1, 0), (10, 20, 30))
        layer.set_pixel(2, 0, [0, 255, True])
        self.assertEqual(stored_rect(layer.ID, 0, 0, 3, 1), b'abc\x0a\x14\x1e\x00\xff\x01')

    def test_set_pixel_gives_the_host_the_bytes_and_their_count(self):
        layer = self.layer()
        layer.set_pixel(0, 0, b'abc')
        layer.set_pixel(1, 0, (10, 20, 30))
        self.assertEqual(hostsim.calls_named('morv_drawable_set_pixel'),
                         [(layer.ID, 0, 0, 3, b'abc'), (layer.ID, 1, 0, 3, b'\x0a\x14\x1e')])

    def test_set_pixel_errors_make_no_host_call(self):
        layer = self.layer()
        cases = [((10, 20, 300), 'pixel values must be between 0 and 255'),
                 ((10, -1, 3), 'pixel values must be between 0 and 255'),
                 ((10, 2.0), 'pixel values must be a sequence of ints'),
                 ((300, 2.0), 'pixel values must be between 0 and 255'),
                 (5, 'pixel values must be a sequence'),
                 (None, 'pixel values must be a sequence')]
        cases += [((10, value, 3), 'pixel values must be a sequence of ints')
                  for value in py2_longs(2)]
        for value, message in cases:
            hostsim.clear_calls()
            self.assertRaisesMessage(TypeError, message, layer.set_pixel, 0, 0, value)
            self.assertEqual(hostsim.calls(), [])
        self.assertRaises(TypeError, layer.set_pixel, 0, 0)

    def test_host_refusals_of_set_pixel(self):
        layer = self.layer()
        message = 'could not set %d-element pixel (%d, %d) on drawable (ID %d)'
        self.assertRaisesMessage(morv.error, message % (0, 0, 0, layer.ID),
                                 layer.set_pixel, 0, 0, ())
        self.assertEqual(hostsim.calls_named('morv_drawable_set_pixel')[-1][3], 0)
        self.assertRaisesMessage(morv.error, message % (4, 1, 2, layer.ID),
                                 layer.set_pixel, 1, 2, b'abcd')
        self.assertRaisesMessage(morv.error, message % (3, 100, 0, layer.ID),
                                 layer.set_pixel, (100, 0), b'abc')

    def test_update_merge_free_fill_offset(self):
        layer = self.layer()
        layer.update(1, 2, 3, 4)
        layer.merge_shadow()
        layer.merge_shadow(undo=1)
        layer.free_shadow()
        layer.fill()
        layer.offset(wrap_around=1, fill_type=0, offset_x=2, offset_y=3)
        self.assertEqual(hostsim.calls_named('morv_drawable_update'), [(layer.ID, 1, 2, 3, 4)])
        self.assertEqual(hostsim.calls_named('morv_drawable_merge_shadow'),
                         [(layer.ID, 0), (layer.ID, 1)])
        self.assertEqual(hostsim.calls_named('morv_drawable_fill'), [(layer.ID, 0)])
        self.assertEqual(hostsim.calls_named('morv_drawable_offset'), [(layer.ID, 1, 0, 2, 3)])
        self.assertRaises(TypeError, layer.update, 1, 2, 3)
        self.assertRaises(TypeError, layer.offset, 1, 0, 2)
        self.assertRaises(TypeError, layer.free_shadow, 1)

    def test_failure_messages(self):
        layer = self.layer()
        ID = layer.ID
        cases = [('morv_drawable_update', lambda: layer.update(1, 2, 3, 4),
                  'could not update drawable (ID %d): x=1, y=2, w=3, h=4' % ID),
                 ('morv_drawable_merge_shadow', layer.merge_shadow,
                  'could not merge the shadow buffer on drawable (ID %d)' % ID),
                 ('morv_drawable_free_shadow', layer.free_shadow,
                  'could not free shadow tiles on drawable (ID %d)' % ID),
                 ('morv_drawable_fill', lambda: layer.fill(3),
                  'could not fill drawable (ID %d) with fill mode 3' % ID),
                 ('morv_drawable_offset', lambda: layer.offset(0, 1, -5, 6),
                  'could not offset drawable (ID %d) by x: -5, y: 6' % ID),
                 ('morv_drawable_mask_intersect', layer.mask_intersect,
                  'could not get selection bounds of drawable (ID %d)' % ID)]
        for function, call, message in cases:
            hostsim.fail(function, 1)
            self.assertRaisesMessage(morv.error, message, call)
        self.assertRaisesMessage(morv.error,
                                 'could not fill drawable (ID %d) with fill mode 9' % ID,
                                 layer.fill, fill=9)

    def test_fill_types(self):
        layer = self.layer(5, 4, RGBA_IMAGE)
        for fill_type, expected in [(2, b'\xff\xff\xff\xff'), (3, b'\x00\x00\x00\x00'),
                                    (0, b'\x00\x00\x00\xff'), (1, b'\xff\xff\xff\xff')]:
            layer.fill(fill_type)
            self.assertEqual(stored_rect(layer.ID, 0, 0, 5, 4), expected * 20, fill_type)
        layer.fill(4)
        self.assertEqual(len(set(stored_rect(layer.ID, 0, 0, 5, 4))), 2)

    def test_offset_moves_pixels(self):
        layer = self.layer(6, 5, GRAY_IMAGE)
        layer.offset(1, 0, 1, 2)
        self.assertEqual(stored(layer.ID, 1, 2), pixel(0, 0, 1))
        self.assertEqual(stored(layer.ID, 0, 0), pixel(5, 3, 1))
        layer.offset(0, 2, -6, 0)
        self.assertEqual(stored_rect(layer.ID, 0, 0, 6, 5), b'\xff' * 30)

    def test_shadow_merge_inside_the_selection(self):
        layer = self.layer(10, 10, RGB_IMAGE)
        shadow = layer.get_pixel_rgn(0, 0, 10, 10, shadow=1)
        shadow[:, :] = b'\x01' * 300
        self.assertEqual(stored(layer.ID, 0, 0), pixel(0, 0, 3))
        select(self.image, 2, 2, 3, 3)
        layer.merge_shadow()
        self.assertEqual(stored(layer.ID, 2, 2), b'\x01\x01\x01')
        self.assertEqual(stored(layer.ID, 5, 2), pixel(5, 2, 3))
        layer.free_shadow()
        self.assertEqual(layer.get_pixel_rgn(0, 0, 10, 10, 1, 1)[0, 0], b'\x00\x00\x00')


class Tiles(PixelTestCase):

    def test_tile_requests_outside_return_none_without_host_calls(self):
        layer = self.layer(100, 70)
        layer.flush()
        hostsim.clear_calls()
        for args in [(0, 2, 0), (0, -1, 0), (0, 0, 2), (0, 0, -1)]:
            self.assertIsNone(layer.get_tile(*args))
        for args in [(0, 100, 0), (0, 0, 70), (0, -1, 0), (1, 0, -1)]:
            self.assertIsNone(layer.get_tile2(*args))
        self.assertEqual(hostsim.calls(), [])

    def test_get_tile_and_get_tile2(self):
        layer = self.layer(100, 70)
        tile = layer.get_tile(shadow=0, row=1, col=1)
        self.assertEqual((tile.ewidth, tile.eheight, tile.tile_num, tile.shadow), (36, 6, 3, False))
        tile2 = layer.get_tile2(1, 99, 69)
        self.assertEqual((tile2.tile_num, tile2.shadow), (3, True))
        handle = hostsim.calls_named('morv_drawable_get')
        self.assertEqual(len(handle), 1, 'the handle is fetched once')
        self.assertRaises(TypeError, layer.get_tile, 0, 0)
        self.assertRaises(TypeError, layer.get_tile2, shadow=0, x=0)

    def test_handle_failures_are_errors(self):
        layer = self.layer()
        hostsim.fail('morv_drawable_get', 1)
        self.assertRaisesMessage(morv.error, 'could not get the pixels of drawable (ID %d)'
                                 % layer.ID, layer.get_tile, 0, 0, 0)
        hostsim.fail('morv_drawable_get_tile', 1)
        self.assertRaisesMessage(morv.error, 'could not get tile (row 0, column 1) of drawable '
                                 '(ID %d)' % layer.ID, layer.get_tile, 0, 0, 1)
        hostsim.fail('morv_drawable_get_tile2', 1)
        self.assertRaisesMessage(morv.error, 'could not get the tile of pixel (5, 6) of drawable '
                                 '(ID %d)' % layer.ID, layer.get_tile2, 0, 5, 6)

    def test_deleted_drawable_gives_errors_not_crashes(self):
        layer = self.layer()
        hostlib.delete_drawable(layer.ID)
        self.assertRaises(morv.error, layer.get_tile, 0, 0, 0)
        self.assertRaises(morv.error, layer.get_pixel_rgn, 0, 0, 1, 1)
        self.assertRaises(morv.error, layer.flush)
        self.assertRaises(morv.error, morv.PixelFetcher, layer)

    def test_tile_write_reaches_the_host_on_flush(self):
        layer = self.layer(10, 10)
        tile = layer.get_tile(0, 0, 0)
        tile[3] = b'xyz'
        self.assertEqual(stored(layer.ID, 3, 0), pixel(3, 0, 3))
        self.assertEqual(layer.get_pixel_rgn(0, 0, 10, 10)[3, 0], b'xyz', 'one view in the plug-in')
        self.assertEqual(morv.pdb.morv_drawable_get_pixel(layer, 3, 0)[1],
                         tuple(bytearray(pixel(3, 0, 3))), 'procedures see the drawable')
        layer.flush()
        self.assertEqual(hostsim.calls_named('morv_drawable_flush')[0][0],
                         hostsim.calls_named('morv_drawable_get_tile')[0][0])
        self.assertEqual(stored(layer.ID, 3, 0), b'xyz')
        self.assertEqual(morv.pdb.morv_drawable_get_pixel(layer, 3, 0), (3, (120, 121, 122)))


class Regions(PixelTestCase):

    def test_defaults_and_keywords(self):
        layer = self.layer()
        layer.get_pixel_rgn(0, 0, 10, 10)
        layer.get_pixel_rgn(x=1, y=2, width=3, height=4, dirty=0, shadow=1)
        inits = hostsim.calls_named('morv_pixel_rgn_init')
        self.assertEqual([args[2:] for args in inits], [(0, 0, 10, 10, 1, 0), (1, 2, 3, 4, 0, 1)])
        self.assertRaises(TypeError, layer.get_pixel_rgn, 0, 0, 10)


class Parasites(PixelTestCase):

    def test_attach_find_list_detach(self):
        layer = self.layer()
        self.assertIsNone(layer.parasite_find('missing'))
        layer.attach_new_parasite(name='a', flags=1, data=b'x\x00y')
        layer.parasite_attach(morv.Parasite('b', 2, b'bytes'))
        found = layer.parasite_find('a')
        self.assertEqual((found.name, found.flags, found.data), ('a', 1, b'x\x00y'))
        self.assertEqual(layer.parasite_list(), ('a', 'b'))
        self.assertEqual(layer.parasite_list(1, 2), ('a', 'b'))
        layer.parasite_detach('a')
        self.assertEqual(layer.parasite_list(), ('b',))
        self.assertRaises(TypeError, layer.parasite_attach, 'b')
        self.assertRaises(TypeError, layer.attach_new_parasite, 'a', 1)

    def test_failure_messages(self):
        layer = self.layer()
        ID = layer.ID
        hostsim.fail('morv_drawable_parasite_attach', 1)
        self.assertRaisesMessage(morv.error,
                                 "could not attach parasite 'p' on drawable (ID %d)" % ID,
                                 layer.parasite_attach, morv.Parasite('p', 0, b''))
        self.assertRaisesMessage(morv.error, "could not attach new parasite '' to drawable (ID %d)"
                                 % ID, layer.attach_new_parasite, '', 0, b'')
        hostsim.fail('morv_drawable_parasite_detach', 1)
        self.assertRaisesMessage(morv.error, "could not detach parasite 'p' from drawable (ID %d)"
                                 % ID, layer.parasite_detach, 'p')
        hostsim.fail('morv_drawable_parasite_list', 1)
        self.assertRaisesMessage(morv.error, 'could not list parasites on drawable (ID %d)' % ID,
                                 layer.parasite_list)


class Handles(PixelTestCase):

    def test_pixel_objects_keep_the_handle_and_it_is_detached_once(self):
        layer = self.layer()
        tile = layer.get_tile(0, 0, 0)
        region = layer.get_pixel_rgn(0, 0, 5, 5)
        region_drawable = region.drawable
        del layer
        gc.collect()
        self.assertEqual(hostsim.calls_named('morv_drawable_detach'), [])
        tile[0] = b'abc'
        self.assertEqual(region[0, 0], b'abc')
        del tile, region, region_drawable
        gc.collect()
        gets = len(hostsim.calls_named('morv_drawable_get'))
        self.assertEqual(len(hostsim.calls_named('morv_drawable_detach')), gets)


if __name__ == '__main__':
    unittest.main()
