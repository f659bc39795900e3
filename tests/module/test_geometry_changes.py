"""Pixel access across a change of a drawable's geometry (alpha added, scale, resize, crop,
image scale, transforms): what is made afterwards sees the drawable as it is; a region, tile or
fetcher made before keeps working where it still fits or raises morv.error, and a write is never
accepted and lost. Tile writes reach the drawable before its geometry changes."""
import gc
import unittest

import hostlib
import hostsim
import morv
from hostcodes import RGB, RGB_IMAGE, ROTATE_90, WHITE_FILL
from pixel_fixtures import PixelTestCase, pixel, stored


class Reproducer(unittest.TestCase):

    def setUp(self):
        hostsim.reset()
        self.image = morv.Image(10, 10, RGB)
        self.layer = morv.Layer(self.image, 'L', 10, 10, RGB_IMAGE, 100.0, 0)
        self.image.add_layer(self.layer)
        self.layer.fill(WHITE_FILL)

    def tearDown(self):
        hostsim.reset()

    def test_region_after_add_alpha_has_the_alpha_channel_and_writes_land(self):
        old = self.layer.get_pixel_rgn(0, 0, 10, 10)
        self.layer.add_alpha()
        region = self.layer.get_pixel_rgn(0, 0, 10, 10, True, False)
        self.assertEqual(region.bpp, 4)
        self.assertEqual(region[0, 0], b'\xff\xff\xff\xff')
        region[0, 0] = b'\0\0\xff\x80'
        self.assertEqual(stored(self.layer.ID, 0, 0), b'\0\0\xff\x80')
        self.assertEqual(region[0, 0], b'\0\0\xff\x80')
        self.assertRaises(TypeError, region.__setitem__, (0, 0), b'\0\0\xff')
        # The region made before has 3 bytes per pixel: it is refused, not read as zeros.
        self.assertEqual(old.bpp, 3)
        message = 'could not read 1 x 1 pixels at (1, 1) of drawable (ID %d)' % self.layer.ID
        with self.assertRaises(morv.error) as raised:
            old[1, 1]
        self.assertEqual(str(raised.exception), message)
        with self.assertRaises(morv.error) as raised:
            old[1:3, 1] = b'abcdef'
        self.assertEqual(str(raised.exception),
                         'could not write 2 x 1 pixels at (1, 1) of drawable (ID %d)' %
                         self.layer.ID)
        self.assertEqual(stored(self.layer.ID, 1, 1), b'\xff\xff\xff\xff')

    def test_region_after_scale_covers_the_new_size(self):
        self.layer.get_pixel_rgn(0, 0, 10, 10)
        self.layer.scale(300, 300)
        region = self.layer.get_pixel_rgn(0, 0, 300, 300)
        self.assertEqual((region.x, region.y, region.w, region.h), (0, 0, 300, 300))
        self.assertEqual(len(region[:, :]), 300 * 300 * 3)
        region[299, 299] = b'abc'
        self.assertEqual(stored(self.layer.ID, 299, 299), b'abc')
        self.assertEqual(self.layer.get_tile(False, 4, 4).ewidth, 300 - 4 * 64)


# label, change(image, layer), (width, height, bpp) after it, where pixel (30, 30) is then
# (None: somewhere in the written tile), whether the old 100 x 70 rectangle still fits.
CHANGES = [
    ('add alpha', lambda image, layer: layer.add_alpha(), (100, 70, 4), (30, 30), True),
    ('layer scale', lambda image, layer: layer.scale(200, 140), (200, 140, 3), (60, 60), True),
    ('layer resize', lambda image, layer: layer.resize(120, 100, 10, 5), (120, 100, 3), (40, 35),
     True),
    ('image crop', lambda image, layer: image.crop(50, 40, 5, 5), (50, 40, 3), (25, 25), False),
    ('image scale', lambda image, layer: image.scale(400, 400), (200, 140, 3), (60, 60), True),
    ('rotate 90', lambda image, layer: layer.transform_rotate_simple(ROTATE_90, True, 0, 0),
     (70, 100, 3), None, False),
]


class OldAndNewObjects(PixelTestCase):

    def each_change(self):
        for label, change, geometry, moved, fits in CHANGES:
            hostsim.reset()
            self.image = hostlib.image(200, 200)
            layer = self.layer(100, 70, RGB_IMAGE)
            image = layer.image
            image.add_layer(layer)
            yield label, image, layer, change, geometry, moved, fits

    def test_tile_writes_reach_the_drawable_before_the_change(self):
        for label, image, layer, change, geometry, moved, fits in self.each_change():
            tile = layer.get_tile(False, 0, 0)
            for i in range(len(tile)):
                tile[i] = b'xyz'
            change(image, layer)
            width, height, bpp = geometry
            written = b'xyz' + b'\xff' * (bpp - 3)
            x, y = moved if moved else (30, 40)  # 90 degrees either way: inside the tile
            self.assertEqual(stored(layer.ID, x, y), written, label)
            # The tile held across the change is refused, and so is a write into it.
            self.assertRaises(morv.error, tile.__getitem__, 0)
            self.assertRaises(morv.error, tile.__setitem__, 0, b'abc')
            tile.flush()
            new = layer.get_tile(False, 0, 0)
            self.assertEqual((new.bpp, new.ewidth, new.eheight),
                             (bpp, min(64, width), min(64, height)), label)
            self.assertEqual(new[x, y] if moved else new[30, 40], written, label)

    def test_regions_made_before_work_where_they_fit_or_raise(self):
        for label, image, layer, change, geometry, moved, fits in self.each_change():
            old = layer.get_pixel_rgn(0, 0, 100, 70)
            change(image, layer)
            width, height, bpp = geometry
            before = stored(layer.ID, 0, 0)
            if bpp == 3:
                old[0, 0] = b'abc'
                self.assertEqual(stored(layer.ID, 0, 0), b'abc', label)
            else:
                self.assertRaises(morv.error, old.__setitem__, (0, 0), b'abc')
                self.assertEqual(stored(layer.ID, 0, 0), before, label)
            if bpp == 3 and fits:
                self.assertEqual(old[99, 69], stored(layer.ID, 99, 69), label)
                old[99, 69] = b'def'
                self.assertEqual(stored(layer.ID, 99, 69), b'def', label)
            else:
                self.assertRaises(morv.error, old.__getitem__, (99, 69))
                self.assertRaises(morv.error, old.__setitem__, (slice(0, 100), 0), b'abc' * 100)
            # A region made now covers the drawable as it is.
            new = layer.get_pixel_rgn(0, 0, -1, -1)
            self.assertEqual((new.w, new.h, new.bpp), geometry, label)
            last = b'q' * bpp
            new[width - 1, height - 1] = last
            self.assertEqual(stored(layer.ID, width - 1, height - 1), last, label)

    def test_fetchers_made_before_go_on_while_the_bytes_per_pixel_are_the_same(self):
        for label, image, layer, change, geometry, moved, fits in self.each_change():
            fetcher = morv.PixelFetcher(layer)
            self.assertEqual(fetcher[99, 69], pixel(99, 69, 3))
            change(image, layer)
            width, height, bpp = geometry
            before = stored(layer.ID, 2, 2)
            if bpp == 3:
                self.assertEqual(fetcher[1, 1], stored(layer.ID, 1, 1), label)
                fetcher[2, 2] = b'rst'
                fetcher.put_pixel(width - 1, height - 1, b'uvw')
                self.assertEqual(layer.get_pixel_rgn(0, 0, -1, -1)[2, 2], b'rst', label)
            else:
                message = 'could not read pixel (1, 1) of drawable (ID %d)' % layer.ID
                self.assertRaisesMessage(morv.error, message, fetcher.get_pixel, 1, 1)
                message = 'could not write pixel (2, 2) of drawable (ID %d)' % layer.ID
                self.assertRaisesMessage(morv.error, message, fetcher.put_pixel, 2, 2, b'rst')
                self.assertRaises(morv.error, fetcher.__setitem__, (2, 2), b'rst')
                # A fetcher made now serves the new bytes per pixel.
                self.assertEqual(morv.PixelFetcher(layer)[2, 2], before, label)
            del fetcher
            gc.collect()
            if bpp == 3:
                self.assertEqual(stored(layer.ID, 2, 2), b'rst', label)
                self.assertEqual(stored(layer.ID, width - 1, height - 1), b'uvw', label)
            else:
                self.assertEqual(stored(layer.ID, 2, 2), before, label)


class RefusedTransfers(PixelTestCase):

    def test_a_refused_transfer_raises_and_a_read_gives_no_string(self):
        layer = self.layer(100, 100, RGB_IMAGE)
        region = layer.get_pixel_rgn(10, 20, 30, 40)
        cases = [('morv_pixel_rgn_get_pixel', lambda: region[10, 20],
                  'could not read 1 x 1 pixels at (10, 20)'),
                 ('morv_pixel_rgn_get_rect', lambda: region[:, :],
                  'could not read 30 x 40 pixels at (10, 20)'),
                 ('morv_pixel_rgn_set_col',
                  lambda: region.__setitem__((12, slice(20, 22)), b'a' * 6),
                  'could not write 1 x 2 pixels at (12, 20)'),
                 ('morv_pixel_rgn_set_row',
                  lambda: region.__setitem__((slice(0, 12), 21), b'b' * 6),
                  'could not write 2 x 1 pixels at (10, 21)')]
        for name, access, message in cases:
            hostsim.fail(name, 1)
            self.assertRaisesMessage(morv.error, '%s of drawable (ID %d)' % (message, layer.ID),
                                     access)
        self.assertEqual(region[12, 20], pixel(12, 20, 3), 'the failed writes wrote nothing')
        self.assertEqual(region[11, 21], pixel(11, 21, 3))
        fetcher = morv.PixelFetcher(layer)
        hostsim.fail('morv_pixel_fetcher_put_pixel', 1)
        self.assertRaisesMessage(morv.error, 'could not write pixel (5, 6) of drawable (ID %d)' %
                                 layer.ID, fetcher.__setitem__, (5, 6), b'abc')
        self.assertEqual(fetcher[5, 6], pixel(5, 6, 3))

    def test_a_deleted_drawable_refuses_its_old_region(self):
        layer = self.layer(20, 10, RGB_IMAGE)
        region = layer.get_pixel_rgn(0, 0, 20, 10)
        hostlib.delete_drawable(layer.ID)
        self.assertRaises(morv.error, region.__setitem__, (0, 0), b'abc')
        self.assertRaises(morv.error, region.__getitem__, (0, 0))


if __name__ == '__main__':
    unittest.main()
