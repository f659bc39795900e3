"""JPEG files through file-jpeg-load, file-jpeg-save and file-load, checked against Pillow
(Python 3's python3-pil) decoding the same files: fixtures Pillow writes (baseline,
progressive, gray, CMYK, subsampled, each EXIF orientation), files the host writes (restart
intervals, its settings), the real photographs set-up fetches, the metadata kept byte for byte,
and damaged files that must fail with a reason or load, never crash."""
from __future__ import print_function

import io
import os
import random
import shutil
import struct
import sys
import tempfile
import unittest

import hostsim
import morv
from filecorpus import DamagedLoads, bit_flipped, truncations
from hostcase import HostTestCase
from hostcodes import (GRAY, GRAY_IMAGE, INDEXED, INDEXED_IMAGE, JPEG_SUBSAMPLING_420,
                       JPEG_SUBSAMPLING_422, JPEG_SUBSAMPLING_444, RGB, RGB_IMAGE, RGBA_IMAGE)
from imagefiles import (PILImage, exif_block, metadata_of, needs_pillow, photo, pillow_jpeg,
                        pillow_pixels, read_file, segments)
from streams import CapturedFd

if PILImage is not None:
    from PIL import JpegImagePlugin


def layer_bytes(image):
    layer = image.layers[0]
    return layer.width, layer.height, layer.get_pixel_rgn(0, 0, layer.width, layer.height)[:, :]


def pattern(width, height, mode='RGB', seed=1):
    """A PIL picture with edges, gradients and noise, whose every channel differs."""
    rng = random.Random(seed)
    bands = []
    for band in range(len(mode)):
        noise = bytearray(rng.randrange(256) for _ in range(width * height))
        data = bytearray((x * (3 + band) + y * (5 + 2 * band) + (64 if (x // 9 + y // 7) % 2 else 0)
                          + noise[y * width + x] // 4) % 256
                         for y in range(height) for x in range(width))
        bands.append(PILImage.frombytes('L', (width, height), bytes(data)))
    return PILImage.merge(mode, bands) if len(bands) > 1 else bands[0]


def max_difference(a, b):
    return max(abs(x - y) for x, y in zip(bytearray(a), bytearray(b))) if a else 0


class Files(HostTestCase):

    def setUp(self):
        HostTestCase.setUp(self)
        self.dir = tempfile.mkdtemp(prefix='morv-jpeg-')

    def tearDown(self):
        shutil.rmtree(self.dir)
        HostTestCase.tearDown(self)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        with open(self.path(name), 'wb') as f:
            f.write(data)
        return self.path(name)

    def load(self, path, keep_stored=None):
        if keep_stored is None:
            return morv.pdb.file_load(path, path)
        return morv.pdb.file_jpeg_load(path, path, keep_stored)

    def save(self, image, name, quality=90, subsampling=JPEG_SUBSAMPLING_420, progressive=0,
             optimize=0, restart=0, comment=''):
        path = self.path(name)
        morv.pdb.file_jpeg_save(image, image.layers[0], path, path, quality, subsampling,
                                progressive, optimize, restart, comment)
        return path

    def picture(self, width, height, seed=1):
        """A host RGB image of edges, gradients and noise."""
        rng = random.Random(seed)
        image = morv.Image(width, height, RGB)
        layer = morv.Layer(image, 'picture', width, height, RGB_IMAGE, 100.0, 0)
        image.add_layer(layer, 0)
        layer.get_pixel_rgn(0, 0, width, height)[:, :] = bytes(bytearray(
            (x * (3 + c) + y * (5 + 2 * c) + (64 if (x // 9 + y // 7) % 2 else 0) + rng.randrange(64)) % 256
            for y in range(height) for x in range(width) for c in range(3)))
        return image


class Decoding(Files):

    @needs_pillow
    def test_fixtures_decode_as_pillow_decodes_them(self):
        # (name, mode, size, save options): every file decodes to Pillow's pixels exactly, the
        # same libjpeg-turbo with its default (accurate integer) transform and upsampling.
        cases = [
            ('baseline', 'RGB', (67, 45), dict(quality=90)),
            ('444', 'RGB', (33, 70), dict(quality=95, subsampling=0)),
            ('422', 'RGB', (130, 9), dict(quality=75, subsampling=1)),
            ('420 low quality', 'RGB', (64, 64), dict(quality=20, subsampling=2)),
            ('progressive', 'RGB', (91, 77), dict(quality=85, progressive=True)),
            ('optimized', 'RGB', (40, 50), dict(quality=60, optimize=True)),
            ('progressive optimized', 'RGB', (129, 65), dict(progressive=True, optimize=True)),
            ('gray', 'L', (70, 33), dict(quality=90)),
            ('gray progressive', 'L', (1, 200), dict(progressive=True)),
            ('one pixel', 'RGB', (1, 1), dict()),
        ]
        for name, mode, size, options in cases:
            path = self.write(name + '.jpg', pillow_jpeg(pattern(size[0], size[1], mode), **options))
            width, height, data = layer_bytes(self.load(path))
            expected = pillow_pixels(path, mode)
            self.assertEqual((width, height), expected[:2], name)
            self.assertTrue(data == expected[2], '%s: pixels differ from Pillow\'s' % name)

    @needs_pillow
    def test_cmyk_files_become_rgb_as_pillow_converts_them(self):
        # Pillow writes CMYK with Adobe's marker (inverted inks) and reads it back the same way;
        # its CMYK to RGB is the paper less the inks, as the host's: equal but for rounding.
        for size, options in [((45, 31), dict(quality=95)), ((64, 80), dict(progressive=True))]:
            source = pattern(size[0], size[1], 'CMYK')
            path = self.write('cmyk.jpg', pillow_jpeg(source, **options))
            image = self.load(path)
            self.assertEqual(image.base_type, RGB)
            width, height, data = layer_bytes(image)
            self.assertEqual((width, height), size)
            self.assertLessEqual(max_difference(data, pillow_pixels(path, 'RGB')[2]), 1)

    @needs_pillow
    def test_each_exif_orientation_turns_the_pixels_upright_unless_kept_as_stored(self):
        source = pattern(37, 23)
        for orientation in range(1, 9):
            exif = exif_block(orientation=orientation, width=37, height=23)
            path = self.write('o%d.jpg' % orientation, pillow_jpeg(source, quality=92, exif=b'Exif\0\0' + exif))
            upright = pillow_pixels(path, 'RGB')
            stored = pillow_pixels(path, 'RGB', transpose=False)
            image = self.load(path)
            self.assertEqual(layer_bytes(image), upright, orientation)
            kept = image.parasite_find('exif-data').data
            self.assertEqual(len(kept), len(exif))
            read = PILImage.Exif()
            read.load(b'Exif\0\0' + kept)
            self.assertEqual(read[0x0112], 1, orientation)
            # Nothing else of the block changed.
            self.assertEqual([i for i in range(len(exif)) if kept[i:i + 1] != exif[i:i + 1]],
                             [] if orientation == 1 else [18], orientation)
            as_stored = self.load(path, keep_stored=1)
            self.assertEqual(layer_bytes(as_stored), stored, orientation)
            self.assertEqual(as_stored.parasite_find('exif-data').data, exif)

    @needs_pillow
    def test_restart_intervals_the_host_writes_decode_alike(self):
        image = self.picture(75, 50)
        for restart in (1, 3, 7, 200):
            for progressive in (0, 1):
                path = self.save(image, 'restart.jpg', quality=88, restart=restart,
                                 progressive=progressive)
                data = read_file(path)
                markers = [marker for marker, payload in segments(data)]
                self.assertIn(0xdd, markers)  # the restart interval
                dri = [payload for marker, payload in segments(data) if marker == 0xdd][0]
                self.assertEqual(struct.unpack('>H', dri)[0], restart)
                if restart < 10 and not progressive:
                    rst = sum(data.count(bytes(bytearray([0xff, 0xd0 + n]))) for n in range(8))
                    self.assertGreater(rst, 0)
                self.assertEqual(layer_bytes(self.load(path)), pillow_pixels(path, 'RGB'))

    @needs_pillow
    def test_real_photographs_decode_as_pillow_decodes_them(self):
        for name in ('rocket.jpg', 'retina.jpg', 'hubble_deep_field.jpg'):
            path = photo(self, name)
            self.assertEqual(layer_bytes(self.load(path)), pillow_pixels(path, 'RGB'), name)
        for name in ('astronaut.png', 'chelsea.png', 'coffee.png', 'motorcycle_left.png'):
            path = photo(self, name)
            self.assertEqual(layer_bytes(self.load(path)), pillow_pixels(path, 'RGB'), name)
            source = PILImage.open(path).convert('RGB')
            for options in (dict(quality=90), dict(quality=80, progressive=True),
                            dict(quality=95, subsampling=0)):
                jpeg = self.write('photo.jpg', pillow_jpeg(source, **options))
                self.assertEqual(layer_bytes(self.load(jpeg)), pillow_pixels(jpeg, 'RGB'),
                                 (name, options))


class Saving(Files):

    @needs_pillow
    def test_the_settings_reach_the_file(self):
        image = self.picture(96, 70)
        # (settings, what Pillow reads of the file: progressive, its sampling)
        cases = [
            (dict(subsampling=JPEG_SUBSAMPLING_444), False, 0),
            (dict(subsampling=JPEG_SUBSAMPLING_422), False, 1),
            (dict(subsampling=JPEG_SUBSAMPLING_420), False, 2),
            (dict(progressive=1), True, 2),
            (dict(progressive=1, optimize=1, subsampling=JPEG_SUBSAMPLING_444), True, 0),
        ]
        for settings, progressive, sampling in cases:
            path = self.save(image, 'settings.jpg', **settings)
            with PILImage.open(path) as read:
                self.assertEqual(bool(read.info.get('progressive')), progressive, settings)
                self.assertEqual(JpegImagePlugin.get_sampling(read), sampling, settings)
            self.assertEqual(layer_bytes(self.load(path)), pillow_pixels(path, 'RGB'), settings)
        sizes = [os.path.getsize(self.save(image, 'q.jpg', quality=q)) for q in (10, 50, 90, 100)]
        self.assertEqual(sizes, sorted(sizes))
        plain = read_file(self.save(image, 'plain.jpg', quality=90))
        optimized = read_file(self.save(image, 'optimized.jpg', quality=90, optimize=1))
        self.assertLess(len(optimized), len(plain))
        self.assertEqual(pillow_pixels(self.path('plain.jpg')), pillow_pixels(self.path('optimized.jpg')))
        path = self.save(image, 'comment.jpg', comment='taken at dawn')
        with PILImage.open(path) as read:
            self.assertEqual(read.info['comment'], b'taken at dawn')

    @needs_pillow
    def test_a_round_trip_keeps_the_picture(self):
        path = photo(self, 'astronaut.png')
        image = self.load(path)
        original = layer_bytes(image)[2]
        saved = self.save(image, 'round.jpg', quality=100, subsampling=JPEG_SUBSAMPLING_444)
        again = layer_bytes(self.load(saved))
        self.assertEqual(again, pillow_pixels(saved, 'RGB'))
        differences = [abs(x - y) for x, y in zip(bytearray(original), bytearray(again[2]))]
        # Quality 100 without subsampling: off by a few levels at most, by one or less mostly.
        self.assertLessEqual(max(differences), 8)
        self.assertLess(sum(differences) / float(len(differences)), 0.75)

    def test_a_round_trip_of_the_hosts_own_files(self):
        image = morv.Image(80, 56, RGB)
        layer = morv.Layer(image, 'flat', 80, 56, RGB_IMAGE, 100.0, 0)
        image.add_layer(layer, 0)
        colours = [(200, 30, 40), (20, 120, 220), (240, 240, 240), (10, 10, 10)]
        layer.get_pixel_rgn(0, 0, 80, 56)[:, :] = b''.join(
            bytes(bytearray(colours[(x // 16 + y // 16) % 4])) for y in range(56) for x in range(80))
        path = self.save(image, 'flat.jpg', quality=100, subsampling=JPEG_SUBSAMPLING_444)
        loaded = self.load(path)
        self.assertEqual((loaded.width, loaded.height, loaded.base_type), (80, 56, RGB))
        # Flat blocks of 16: each comes back within a level or two.
        self.assertLessEqual(max_difference(layer_bytes(loaded)[2], layer_bytes(image)[2]), 3)

    def test_alpha_is_composited_on_the_background_colour(self):
        image = morv.Image(16, 16, RGB)
        layer = morv.Layer(image, 'alpha', 16, 16, RGBA_IMAGE, 100.0, 0)
        image.add_layer(layer, 0)
        layer.get_pixel_rgn(0, 0, 16, 16)[:, :] = b'\xff\x00\x00\x80' * 256  # half red
        morv.set_background(0, 0, 255)
        path = self.save(image, 'alpha.jpg', quality=100, subsampling=JPEG_SUBSAMPLING_444)
        pixels = bytearray(layer_bytes(self.load(path))[2])
        expected = (128, 0, 127)  # 255 * 128/255 red over 255 * 127/255 blue
        for p in range(0, len(pixels), 3):
            self.assertLessEqual(max(abs(pixels[p + c] - expected[c]) for c in range(3)), 2)

    def test_gray_indexed_and_channels_are_written_as_they_show(self):
        gray = morv.Image(20, 10, GRAY)
        gray_layer = morv.Layer(gray, 'g', 20, 10, GRAY_IMAGE, 100.0, 0)
        gray.add_layer(gray_layer, 0)
        gray_layer.get_pixel_rgn(0, 0, 20, 10)[:, :] = b'\x80' * 200
        path = self.save(gray, 'gray.jpg')
        loaded = self.load(path)
        self.assertEqual((loaded.base_type, loaded.layers[0].bpp), (GRAY, 1))
        self.assertEqual(set(bytearray(layer_bytes(loaded)[2])), set([128]))

        indexed = morv.Image(16, 8, INDEXED)
        indexed.colormap = b'\x00\xff\x00' + b'\xff\x00\xff'
        index_layer = morv.Layer(indexed, 'i', 16, 8, INDEXED_IMAGE, 100.0, 0)
        indexed.add_layer(index_layer, 0)
        index_layer.get_pixel_rgn(0, 0, 16, 8)[:, :] = b'\x01' * 128
        pixels = bytearray(layer_bytes(self.load(self.save(indexed, 'indexed.jpg', quality=100)))[2])
        self.assertLessEqual(max_difference(pixels, b'\xff\x00\xff' * 128), 3)

        channel = morv.Channel(gray, 'mask', 20, 10, 50.0, (0, 0, 0))
        gray.add_channel(channel, 0)
        channel.get_pixel_rgn(0, 0, 20, 10)[:, :] = b'\xc8' * 200
        path = self.path('channel.jpg')
        morv.pdb.file_jpeg_save(gray, channel, path, path, 95, 0, 0, 0, 0, '')
        self.assertLessEqual(max_difference(layer_bytes(self.load(path))[2], b'\xc8' * 200), 1)

    def test_settings_out_of_range_are_calling_errors(self):
        image = morv.Image(4, 4, RGB)
        layer = morv.Layer(image, 'l', 4, 4, RGB_IMAGE, 100.0, 0)
        image.add_layer(layer, 0)
        path = self.path('bad.jpg')
        cases = [
            ((0, 2, 0, 0, 0, ''), 'file-jpeg-save: quality must be from 1 to 100, not 0'),
            ((101, 2, 0, 0, 0, ''), 'file-jpeg-save: quality must be from 1 to 100, not 101'),
            ((90, 3, 0, 0, 0, ''), 'file-jpeg-save: subsampling 3 is not 0 (4:4:4), 1 (4:2:2) or 2 (4:2:0)'),
            ((90, 2, 2, 0, 0, ''), 'file-jpeg-save: progressive must be 0 or 1, not 2'),
            ((90, 2, 0, -1, 0, ''), 'file-jpeg-save: optimize must be 0 or 1, not -1'),
            ((90, 2, 0, 0, 65536, ''), 'file-jpeg-save: restart-interval must be from 0 to 65535, not 65536'),
            ((90, 2, 0, 0, 0, 'x' * 65534),
             'file-jpeg-save: the comment is longer than the 65533 bytes a JPEG comment holds'),
        ]
        for settings, message in cases:
            self.assertRaisesMessage(RuntimeError, message, morv.pdb.file_jpeg_save, image, layer,
                                     path, path, *settings)
            self.assertFalse(os.path.exists(path))
        self.assertRaisesMessage(RuntimeError, 'file-jpeg-load: keep-stored must be 0 or 1, not 2',
                                 morv.pdb.file_jpeg_load, path, path, 2)

    def test_a_failed_save_leaves_the_file_as_it_was(self):
        image = morv.Image(70000, 1, RGB)
        layer = morv.Layer(image, 'wide', 70000, 1, RGB_IMAGE, 100.0, 0)
        image.add_layer(layer, 0)
        path = self.write('kept.jpg', b'the file before')
        self.assertRaisesMessage(
            RuntimeError, "could not save '%s': Maximum supported image dimension is 65500 pixels" % path,
            morv.pdb.file_jpeg_save, image, layer, path, path, 90, 2, 0, 0, 0, '')
        self.assertEqual(read_file(path), b'the file before')
        self.assertEqual(os.listdir(self.dir), ['kept.jpg'])


class Metadata(Files):

    def test_a_photographs_profile_exif_and_xmp_come_back_byte_for_byte(self):
        path = photo(self, 'hubble_deep_field.jpg')
        icc, exif, xmp, comment = metadata_of(read_file(path))
        image = self.load(path)
        self.assertEqual(image.parasite_find('icc-profile').data, icc)
        self.assertEqual(image.parasite_find('exif-data').data, exif)
        self.assertEqual(image.parasite_find('xmp-data').data, xmp)
        self.assertEqual(image.resolution, (300.0, 300.0))
        saved = self.save(image, 'hubble.jpg')
        icc2, exif2, xmp2, comment2 = metadata_of(read_file(saved))
        self.assertEqual((icc2, xmp2), (icc, xmp))
        self.assertEqual(exif2, exif)  # its tags already say what the saved picture is
        again = self.load(saved)
        for name in ('icc-profile', 'exif-data', 'xmp-data'):
            self.assertEqual(again.parasite_find(name).data, image.parasite_find(name).data, name)
        self.assertEqual(again.resolution, (300.0, 300.0))

    def test_the_exif_tags_of_the_picture_are_patched_in_place(self):
        for big_endian in (False, True):
            image = morv.Image(30, 20, RGB)
            layer = morv.Layer(image, 'l', 30, 20, RGB_IMAGE, 100.0, 0)
            image.add_layer(layer, 0)
            block = exif_block(orientation=6, width=1000, height=2000, resolution=72,
                               big_endian=big_endian)
            image.attach_new_parasite('exif-data', 1, block)
            image.resolution = (240.0, 240.0)
            written = metadata_of(read_file(self.save(image, 'patched.jpg')))[1]
            self.assertEqual(len(written), len(block))
            expected = exif_block(orientation=1, width=30, height=20, resolution=240,
                                  big_endian=big_endian)
            self.assertEqual(written, expected)
            # The image's own parasite is not changed by a save.
            self.assertEqual(image.parasite_find('exif-data').data, block)

    def test_profiles_of_many_chunks_and_damaged_ones(self):
        image = self.picture(24, 16)
        profile = bytes(bytearray(random.Random(5).randrange(256) for _ in range(150000)))
        image.attach_new_parasite('icc-profile', 1, profile)
        path = self.save(image, 'icc.jpg')
        data = read_file(path)
        chunks = [payload for marker, payload in segments(data) if marker == 0xe2]
        self.assertEqual([bytearray(c[12:14]) for c in chunks],
                         [bytearray([1, 3]), bytearray([2, 3]), bytearray([3, 3])])
        self.assertEqual(self.load(path).parasite_find('icc-profile').data, profile)
        # The second chunk numbered 1 again: no whole profile, the picture loads without it.
        second = data.index(b'ICC_PROFILE\0\x02\x03')
        damaged = self.write('damaged.jpg', data[:second + 12] + b'\x01' + data[second + 13:])
        with CapturedFd(2) as err:
            loaded = self.load(damaged)
        self.assertIsNone(loaded.parasite_find('icc-profile'))
        self.assertIn("its ICC profile is incomplete; loaded without it", err.text)

    def test_xmp_comment_and_resolution_round_trip(self):
        image = self.picture(24, 16)
        xmp = b'<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?><x:xmpmeta xmlns:x="adobe:ns:meta/"/>'
        image.attach_new_parasite('xmp-data', 1, xmp)
        image.attach_new_parasite('comment', 1, b'a comment kept')
        image.resolution = (150.0, 300.0)
        loaded = self.load(self.save(image, 'xmp.jpg'))
        self.assertEqual(loaded.parasite_find('xmp-data').data, xmp)
        self.assertEqual(loaded.parasite_find('comment').data, b'a comment kept')
        self.assertEqual(loaded.resolution, (150.0, 300.0))
        # A comment given to the save wins over the parasite.
        loaded = self.load(self.save(image, 'given.jpg', comment='given'))
        self.assertEqual(loaded.parasite_find('comment').data, b'given')

    def test_the_resolution_comes_from_jfif_else_from_exif(self):
        image = self.picture(16, 16)
        image.resolution = (96.0, 96.0)
        data = read_file(self.save(image, 'jfif.jpg'))
        self.assertEqual(self.load(self.path('jfif.jpg')).resolution, (96.0, 96.0))
        # Without its JFIF header, the EXIF resolution counts.
        app0 = data.index(b'\xff\xe0')
        length = struct.unpack('>H', data[app0 + 2:app0 + 4])[0]
        block = exif_block(resolution=180)
        exif = b'\xff\xe1' + struct.pack('>H', len(block) + 8) + b'Exif\0\0' + block
        path = self.write('exif.jpg', data[:app0] + exif + data[app0 + 2 + length:])
        self.assertEqual(self.load(path).resolution, (180.0, 180.0))


class Damage(DamagedLoads, Files):

    def source(self):
        image = morv.Image(40, 24, RGB)
        layer = morv.Layer(image, 'l', 40, 24, RGB_IMAGE, 100.0, 0)
        image.add_layer(layer, 0)
        layer.get_pixel_rgn(0, 0, 40, 24)[:, :] = bytes(bytearray((i * 7) % 256 for i in range(40 * 24 * 3)))
        image.attach_new_parasite('exif-data', 1, exif_block(orientation=6, width=40, height=24))
        image.attach_new_parasite('icc-profile', 1, b'p' * 300)
        return read_file(self.save(image, 'source.jpg', quality=80))

    def test_truncated_files_fail_with_the_librarys_reason(self):
        data = self.source()
        scan = data.index(b'\xff\xda')
        loaded, failed = self.check_corpus(truncations(data, 7, len(data) - 2), 'jpg')
        self.assertEqual(loaded, 0)
        path = self.write('cut.jpg', data[:scan + 40])
        self.assertRaisesMessage(RuntimeError, "could not read '%s': Premature end of JPEG file" % path,
                                 self.load, path)
        self.assertRaisesMessage(RuntimeError, "'%s' is not a JPEG file" % path,
                                 morv.pdb.file_jpeg_load, self.write('cut.jpg', data[:2]), path, 0)

    def test_bit_flipped_files_fail_with_a_reason_or_load(self):
        data = self.source()
        rng = random.Random(7)
        corpus = bit_flipped(data, rng, 400)
        loaded, failed = self.check_corpus(corpus, 'jpg')
        self.assertGreater(failed, 0)
        self.assertGreater(loaded, 0)

    def test_a_file_declaring_a_huge_image_is_refused_before_its_pixels(self):
        data = bytearray(self.source())
        sof = data.index(b'\xff\xc0')
        data[sof + 5:sof + 9] = struct.pack('>HH', 60000, 60000)
        path = self.write('huge.jpg', bytes(data))
        hostsim.set_setting('memory_budget', 1 << 30)
        self.assertRaisesMessage(
            RuntimeError, "could not read '%s': not enough memory: 14400000000 bytes of pixels "
            "asked, the budget is 1073741824 bytes (%d in use)" % (path, hostsim.memory_in_use()),
            self.load, path)


if __name__ == '__main__':
    unittest.main()
