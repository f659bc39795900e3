"""TIFF files through file-tiff-load, file-tiff-save and file-load, checked against Pillow
(Python 3's python3-pil) decoding the same files and against the samples of files written
here (tests/helpers/tiffwriter.py): fixtures of every kind, depth and compression, tiles,
separate planes, both byte orders, BigTIFF, orientations and pages; the real photographs;
saves of every setting and drawable; metadata kept byte for byte; and damaged files that must
fail with a reason or load, never crash."""
from __future__ import print_function

import io
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

import hostsim
import morv
from filecorpus import DamagedLoads, bit_flipped, truncations
from hostcase import HostTestCase
from hostcodes import (GRAY, GRAY_IMAGE, GRAYA_IMAGE, INDEXED, INDEXED_IMAGE, INDEXEDA_IMAGE, RGB,
                       RGB_IMAGE, RGBA_IMAGE, TIFF_COMPRESSION_DEFLATE, TIFF_COMPRESSION_LZW,
                       TIFF_COMPRESSION_NONE, TIFF_COMPRESSION_PACKBITS)
from imagefiles import PILImage, exif_block, needs_pillow, photo, read_file
from streams import CapturedFd
from tiffwriter import (DEFLATE, EXIF_POINTERS, NONE, PACKBITS, Page, add_exif, directories,
                        exif_directories, tiff)

COMPRESSIONS = [TIFF_COMPRESSION_NONE, TIFF_COMPRESSION_LZW, TIFF_COMPRESSION_DEFLATE,
                TIFF_COMPRESSION_PACKBITS]
# What Pillow calls each of them when it reads a file.
PILLOW_COMPRESSIONS = ['raw', 'tiff_lzw', 'tiff_adobe_deflate', 'packbits']
# Pillow's transposition that shows a page of each TIFF orientation upright.
TRANSPOSE = {2: 'FLIP_LEFT_RIGHT', 3: 'ROTATE_180', 4: 'FLIP_TOP_BOTTOM', 5: 'TRANSPOSE',
             6: 'ROTATE_270', 7: 'TRANSVERSE', 8: 'ROTATE_90'}


def layer_bytes(layer):
    return layer.width, layer.height, layer.get_pixel_rgn(0, 0, layer.width, layer.height)[:, :]


def scale16(value):
    """A 16-bit sample as 8 bits, as PNG files are read: rounded v * 255 / 65535."""
    return (value * 255 + 32767) // 65535


def max_difference(a, b):
    return max(abs(x - y) for x, y in zip(bytearray(a), bytearray(b))) if a else 0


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


def pillow_tiff(image, **options):
    out = io.BytesIO()
    image.save(out, 'TIFF', **options)
    return out.getvalue()


def pillow_page(path, number=0, mode=None):
    """(width, height, bytes) of Pillow's decoding of a page."""
    with open(path, 'rb') as f:
        image = PILImage.open(io.BytesIO(f.read()))
        image.seek(number)
        image.load()
    if mode:
        image = image.convert(mode)
    return image.size[0], image.size[1], image.tobytes()


def samples_of(rng, count, bits):
    return [rng.randrange(1 << bits) for _ in range(count)]


class Files(HostTestCase):

    def setUp(self):
        HostTestCase.setUp(self)
        self.dir = tempfile.mkdtemp(prefix='morv-tiff-')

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
        return morv.pdb.file_tiff_load(path, path, keep_stored)

    def save(self, image, name, compression=TIFF_COMPRESSION_LZW, depth=8, drawable=None):
        path = self.path(name)
        morv.pdb.file_tiff_save(image, drawable or image.layers[0], path, path, compression, depth)
        return path

    def picture(self, width, height, kind=RGB_IMAGE, seed=1):
        """A host image of one layer of `kind` with edges, gradients and noise."""
        rng = random.Random(seed)
        base = {RGB_IMAGE: RGB, RGBA_IMAGE: RGB, GRAY_IMAGE: GRAY, GRAYA_IMAGE: GRAY,
                INDEXED_IMAGE: INDEXED, INDEXEDA_IMAGE: INDEXED}[kind]
        bpp = {RGB_IMAGE: 3, RGBA_IMAGE: 4, GRAY_IMAGE: 1, GRAYA_IMAGE: 2, INDEXED_IMAGE: 1,
               INDEXEDA_IMAGE: 2}[kind]
        image = morv.Image(width, height, base)
        if base == INDEXED:
            image.colormap = bytes(bytearray(rng.randrange(256) for _ in range(3 * 20)))
        layer = morv.Layer(image, 'picture', width, height, kind, 100.0, 0)
        image.add_layer(layer, 0)
        limit = 20 if base == INDEXED else 256
        layer.get_pixel_rgn(0, 0, width, height)[:, :] = bytes(bytearray(
            ((x * (3 + c) + y * (5 + 2 * c) + (64 if (x // 9 + y // 7) % 2 else 0)
              + rng.randrange(64)) % (256 if c == bpp - 1 and bpp in (2, 4) else limit))
            for y in range(height) for x in range(width) for c in range(bpp)))
        return image


class Decoding(Files):

    @needs_pillow
    def test_fixtures_pillow_writes_decode_as_pillow_decodes_them(self):
        # Every kind Pillow writes, in every compression it writes, decodes to Pillow's pixels
        # exactly: the data is lossless.
        kinds = [('RGB', (67, 45), RGB, 3), ('RGBA', (33, 70), RGB, 4), ('L', (70, 33), GRAY, 1),
                 ('LA', (40, 50), GRAY, 2), ('1', (61, 17), GRAY, 1), ('RGB', (1, 1), RGB, 3)]
        for mode, size, base, bpp in kinds:
            source = pattern(size[0], size[1], 'RGBA' if mode == 'RGBA' else 'RGB').convert(mode)
            for compression in PILLOW_COMPRESSIONS:
                name = '%s-%s' % (mode, compression)
                path = self.write(name + '.tif', pillow_tiff(source, compression=compression))
                image = self.load(path)
                self.assertEqual((image.base_type, image.layers[0].bpp), (base, bpp), name)
                expected = pillow_page(path, mode={1: 'L', 2: 'LA', 3: 'RGB', 4: 'RGBA'}[bpp])
                self.assertTrue(layer_bytes(image.layers[0]) == expected, name)

    @needs_pillow
    def test_palette_files_give_an_indexed_image_with_their_colormap(self):
        source = pattern(57, 31)
        for colors, compression in [(256, 'tiff_lzw'), (16, 'raw'), (2, 'packbits')]:
            picture = source.quantize(colors)
            path = self.write('p%d.tif' % colors, pillow_tiff(picture, compression=compression))
            image = self.load(path)
            self.assertEqual((image.base_type, image.layers[0].type), (INDEXED, INDEXED_IMAGE))
            with PILImage.open(path) as read:
                palette = bytes(bytearray(read.getpalette()))
                self.assertEqual(layer_bytes(image.layers[0])[2], read.tobytes(), colors)
                bits = read.tag_v2[258][0]
            self.assertEqual(image.colormap, palette[:3 * (1 << bits)], colors)

    def test_layouts_written_here_decode_to_their_samples(self):
        # (name, page options, file options): strips of several sizes, tiles that overhang the
        # edges, separate planes, each compression, either byte order, BigTIFF; the samples are
        # known, so no other decoder is needed.
        rng = random.Random(4)
        width, height = 37, 29
        rgb = samples_of(rng, width * height * 3, 8)
        rgba = samples_of(rng, width * height * 4, 8)
        wide = samples_of(rng, width * height * 3, 16)
        cases = []
        for compression in (NONE, DEFLATE, PACKBITS):
            for big_endian in (False, True):
                options = dict(big_endian=big_endian)
                cases += [
                    ('strips', dict(samples=rgb, spp=3, photometric=2, rows_per_strip=5), options),
                    ('one strip', dict(samples=rgb, spp=3, photometric=2), options),
                    ('tiles', dict(samples=rgb, spp=3, photometric=2, tile=(16, 16)), options),
                    ('planes', dict(samples=rgb, spp=3, photometric=2, planar=2, rows_per_strip=7), options),
                    ('tiled planes', dict(samples=rgba, spp=4, photometric=2, extra=[2], planar=2,
                                          tile=(32, 16)), options),
                    ('16-bit', dict(samples=wide, spp=3, photometric=2, bits=16, rows_per_strip=3), options),
                    ('16-bit tiles', dict(samples=wide, spp=3, photometric=2, bits=16, tile=(16, 32)), options),
                    ('bigtiff', dict(samples=rgba, spp=4, photometric=2, extra=[2], tile=(16, 16)),
                     dict(options, bigtiff=True)),
                ]
                cases = [(name, dict(page, compression=compression), file_options)
                         for name, page, file_options in cases]
        for name, page, file_options in cases:
            label = (name, page['compression'], file_options)
            path = self.write('layout.tif', tiff([Page(width, height, **page)], **file_options))
            image = self.load(path)
            samples = page['samples']
            expected = bytearray(scale16(v) for v in samples) if page.get('bits') == 16 else bytearray(samples)
            self.assertEqual(layer_bytes(image.layers[0]), (width, height, bytes(expected)), label)

    def test_depths_and_photometrics(self):
        rng = random.Random(9)
        width, height = 23, 11
        cases = []
        for bits in (1, 2, 4, 8, 16):
            values = samples_of(rng, width * height, bits)
            scaled = [scale16(v) if bits == 16 else v * 255 // ((1 << bits) - 1) for v in values]
            cases.append(('gray %d' % bits, Page(width, height, values, bits=bits), GRAY, scaled))
            cases.append(('white is zero %d' % bits, Page(width, height, values, bits=bits, photometric=0),
                          GRAY, [255 - v for v in scaled]))
        for bits in (1, 2, 4, 8):
            values = samples_of(rng, width * height, bits)
            colormap = [rng.randrange(256) * 257 for _ in range(3 << bits)]
            cases.append(('palette %d' % bits, Page(width, height, values, bits=bits, photometric=3,
                                                   colormap=colormap), INDEXED, values))
        for name, page, base, expected in cases:
            image = self.load(self.write('depth.tif', tiff([page])))
            self.assertEqual(image.base_type, base, name)
            self.assertEqual(layer_bytes(image.layers[0])[2], bytes(bytearray(expected)), name)
            if base == INDEXED:
                count = 1 << page.bits
                colormap = page.colormap
                self.assertEqual(image.colormap, bytes(bytearray(
                    colormap[c * count + i] >> 8 for i in range(count) for c in range(3))), name)
        # A colormap of 8-bit values (every one below 256) is taken as it is; a palette of 16
        # bits has more colours than an indexed image: it gives RGB.
        values = samples_of(rng, width * height, 4)
        eight_bit = [rng.randrange(256) for _ in range(3 * 16)]
        image = self.load(self.write('map8.tif', tiff([Page(width, height, values, bits=4, photometric=3,
                                                             colormap=eight_bit)])))
        self.assertEqual(image.colormap, bytes(bytearray(eight_bit[c * 16 + i] for i in range(16)
                                                         for c in range(3))))
        values = samples_of(rng, width * height, 16)
        big_map = [rng.randrange(65536) for _ in range(3 << 16)]
        image = self.load(self.write('map16.tif', tiff([Page(width, height, values, bits=16, photometric=3,
                                                              colormap=big_map)])))
        self.assertEqual(image.base_type, RGB)
        self.assertEqual(layer_bytes(image.layers[0])[2], bytes(bytearray(
            big_map[c * 65536 + v] >> 8 for v in values for c in range(3))))

    def test_alpha_associated_divided_out_and_other_extra_samples_left_out(self):
        rng = random.Random(5)
        width, height = 19, 13
        pixels = []
        for _ in range(width * height):
            alpha = rng.choice([0, 1, 128, 200, 255, rng.randrange(256)])
            pixels += [rng.randrange(alpha + 1) for _ in range(3)] + [alpha]
        expected = bytearray()
        for p in range(0, len(pixels), 4):
            alpha = pixels[p + 3]
            expected += bytearray([min(255, (v * 255 + alpha // 2) // alpha) if alpha else 0
                                   for v in pixels[p:p + 3]] + [alpha])
        path = self.write('associated.tif', tiff([Page(width, height, pixels, spp=4, photometric=2, extra=[1])]))
        image = self.load(path)
        self.assertEqual(layer_bytes(image.layers[0])[2], bytes(expected))
        if PILImage is not None:
            # Pillow truncates where the host rounds: within a level.
            self.assertLessEqual(max_difference(layer_bytes(image.layers[0])[2],
                                                pillow_page(path, mode='RGBA')[2]), 1)
        # An extra sample that is not alpha is left out, with a message; one of two after alpha
        # too, and two of three.
        for extra, kept, message in [([0], 3, 'its extra sample that is not alpha is left out'),
                                     ([2, 0], 4, 'its extra sample that is not alpha is left out'),
                                     ([2, 0, 0], 4, 'its 2 extra samples that are not alpha are left out')]:
            spp = 3 + len(extra)
            samples = samples_of(rng, width * height * spp, 8)
            path = self.write('extra.tif', tiff([Page(width, height, samples, spp=spp, photometric=2, extra=extra)]))
            with CapturedFd(2) as err:
                image = self.load(path)
            self.assertEqual(layer_bytes(image.layers[0])[2], bytes(bytearray(
                samples[p + c] for p in range(0, len(samples), spp) for c in range(kept))))
            self.assertIn("'%s': Page 1: %s" % (path, message), err.text)

    def test_cmyk_pages_become_rgb_and_others_go_through_libtiff(self):
        # Each colour the paper less its ink and the black's, rounded, as JPEG's CMYK; its
        # alpha as any other's.
        rng = random.Random(6)
        width, height = 21, 9

        def rgb_of(inks):
            black = 255 - inks[3]
            return [((255 - inks[c]) * black + 127) // 255 for c in range(3)]

        for spp, extra, options in [(4, None, dict(rows_per_strip=4)), (5, [2], dict(tile=(16, 16))),
                                    (5, [2], dict(planar=2, rows_per_strip=3))]:
            samples = samples_of(rng, width * height * spp, 8)
            image = self.load(self.write('cmyk.tif', tiff([Page(width, height, samples, spp=spp, photometric=5,
                                                                 extra=extra, **options)])))
            self.assertEqual((image.base_type, image.layers[0].type), (RGB, RGB_IMAGE if spp == 4 else RGBA_IMAGE))
            expected = bytearray()
            for p in range(0, len(samples), spp):
                expected += bytearray(rgb_of(samples[p:p + 4]) + samples[p + 4:p + spp])
            self.assertEqual(layer_bytes(image.layers[0])[2], bytes(expected), (spp, options))
        # YCbCr without JPEG (here 1 x 1, without subsampling) through libtiff's conversion:
        # within a level of the usual coefficients.
        ycbcr = [rng.randrange(256) for _ in range(width * height * 3)]
        entries = [(530, 3, 2, struct.pack('<HH', 1, 1))]
        image = self.load(self.write('ycbcr.tif', tiff([Page(width, height, ycbcr, spp=3, photometric=6,
                                                              tags=entries)])))
        expected = bytearray()
        for p in range(0, len(ycbcr), 3):
            y, cb, cr = ycbcr[p], ycbcr[p + 1] - 128, ycbcr[p + 2] - 128
            expected += bytearray(max(0, min(255, int(round(v)))) for v in
                                  (y + 1.402 * cr, y - 0.344136 * cb - 0.714136 * cr, y + 1.772 * cb))
        self.assertLessEqual(max_difference(layer_bytes(image.layers[0])[2], bytes(expected)), 1)
        # What libtiff does not convert fails with its reason.
        path = self.write('float.tif', tiff([Page(4, 2, [0] * 8, bits=32)]))
        with self.assertRaises(RuntimeError) as raised:
            self.load(path)
        self.assertTrue(str(raised.exception).startswith("could not read '%s': " % path))

    @needs_pillow
    def test_jpeg_in_tiff_decodes_as_pillow_decodes_it(self):
        # Lossy data through the same libjpeg-turbo: the host's pixels are within 2 levels of
        # Pillow's (in practice equal).
        for mode, size, options in [('RGB', (67, 45), dict(quality=90)), ('RGB', (130, 70), dict(quality=50)),
                                    ('L', (70, 33), dict(quality=85))]:
            path = self.write('jpeg.tif', pillow_tiff(pattern(size[0], size[1], mode), compression='jpeg', **options))
            image = self.load(path)
            width, height, data = layer_bytes(image.layers[0])
            expected = pillow_page(path, mode=mode)
            self.assertEqual((width, height), expected[:2])
            self.assertLessEqual(max_difference(data, expected[2]), 2, (mode, options))

    @needs_pillow
    def test_each_orientation_turns_the_page_upright_unless_kept_as_stored(self):
        source = pattern(37, 23)
        for orientation in range(1, 9):
            for layout in ('strips', 'tiles'):
                entries = EXIF_POINTERS + [(274, 3, 1, struct.pack('<H', orientation))]
                page = Page(37, 23, source.tobytes(), spp=3, photometric=2, tags=entries,
                            **(dict(rows_per_strip=5) if layout == 'strips' else dict(tile=(16, 16))))
                data = add_exif(tiff([page]), exif=[(0xa002, 4, 1, struct.pack('<I', 37)),
                                                    (0xa003, 4, 1, struct.pack('<I', 23))])
                path = self.write('o%d.tif' % orientation, data)
                image = self.load(path)
                label = (orientation, layout)
                # Pillow turns some pages itself as it loads them: the source picture turned
                # by Pillow is the reference.
                upright = source.transpose(getattr(PILImage, TRANSPOSE[orientation])) if orientation > 1 else source
                self.assertEqual(layer_bytes(image.layers[0]), upright.size + (upright.tobytes(),), label)
                self.assertEqual((image.width, image.height), (23, 37) if orientation >= 5 else (37, 23))
                stored = self.load(path, keep_stored=1)
                self.assertEqual(layer_bytes(stored.layers[0]), (37, 23, source.tobytes()), label)
                for loaded, says in [(image, 1), (stored, orientation)]:
                    kept = exif_directories(loaded.parasite_find('exif-data').data)
                    self.assertEqual(kept['first'][274], (3, 1, struct.pack('<H', says)), label)
                    self.assertEqual(sorted(kept['exif']), [0xa002, 0xa003], label)

    @needs_pillow
    def test_pages_become_layers_of_their_own_sizes(self):
        rgb = pattern(67, 45)
        pages = [rgb, rgb.convert('L').resize((30, 20)), pattern(80, 10, 'RGBA'), rgb.quantize(8)]
        path = self.write('pages.tif', pillow_tiff(pages[0], save_all=True, append_images=pages[1:],
                                                   compression='tiff_adobe_deflate'))
        image = self.load(path)
        self.assertEqual((image.width, image.height, image.base_type), (67, 45, RGB))
        self.assertEqual([(layer.name, layer.width, layer.height, layer.type) for layer in image.layers],
                         [('Page 1', 67, 45, RGB_IMAGE), ('Page 2', 30, 20, RGB_IMAGE),
                          ('Page 3', 80, 10, RGBA_IMAGE), ('Page 4', 67, 45, RGB_IMAGE)])
        self.assertEqual(image.active_layer, image.layers[0])
        for number, layer in enumerate(image.layers):
            mode = 'RGBA' if layer.type == RGB_IMAGE + 1 else 'RGB'
            self.assertEqual(layer_bytes(layer), pillow_page(path, number, mode), number)
        # Gray pages only: a gray image; palette pages of one colormap: an indexed one, of two
        # colormaps: RGB.
        gray = [rgb.convert('L'), rgb.convert('L').resize((10, 70))]
        path = self.write('gray.tif', pillow_tiff(gray[0], save_all=True, append_images=gray[1:]))
        image = self.load(path)
        self.assertEqual((image.base_type, [layer.type for layer in image.layers]), (GRAY, [GRAY_IMAGE] * 2))
        paletted = rgb.quantize(16)
        same = [paletted, paletted.transpose(PILImage.FLIP_LEFT_RIGHT)]
        path = self.write('indexed.tif', pillow_tiff(same[0], save_all=True, append_images=same[1:]))
        image = self.load(path)
        self.assertEqual(image.base_type, INDEXED)
        for number, layer in enumerate(image.layers):
            with PILImage.open(path) as read:
                read.seek(number)
                self.assertEqual(layer_bytes(layer)[2], read.tobytes())
        other = [paletted, pattern(67, 45, seed=8).quantize(16)]
        path = self.write('two maps.tif', pillow_tiff(other[0], save_all=True, append_images=other[1:]))
        image = self.load(path)
        self.assertEqual(image.base_type, RGB)
        for number, layer in enumerate(image.layers):
            self.assertEqual(layer_bytes(layer), pillow_page(path, number, 'RGB'))

    def test_page_names_name_the_layers(self):
        rng = random.Random(2)
        name = b'front cover\0'
        pages = [Page(5, 4, samples_of(rng, 20, 8), tags=[(285, 2, len(name), name)]),
                 Page(3, 2, samples_of(rng, 6, 8))]
        image = self.load(self.write('named.tif', tiff(pages)))
        self.assertEqual([layer.name for layer in image.layers], ['front cover', 'Page 2'])
        path = self.save(image, 'saved.tif')
        self.assertEqual([layer.name for layer in self.load(path).layers], ['front cover'])

    @needs_pillow
    def test_real_photographs_decode_as_pillow_decodes_them(self):
        for name in ('astronaut.png', 'chelsea.png', 'coffee.png', 'motorcycle_left.png', 'rocket.jpg',
                     'hubble_deep_field.jpg'):
            source = PILImage.open(photo(self, name)).convert('RGB')
            for options in (dict(compression='tiff_lzw'), dict(compression='tiff_adobe_deflate'),
                            dict(compression='packbits')):
                path = self.write('photo.tif', pillow_tiff(source, **options))
                self.assertTrue(layer_bytes(self.load(path).layers[0]) == pillow_page(path, mode='RGB'),
                                (name, options))
            path = self.write('photo.tif', pillow_tiff(source, compression='jpeg', quality=90))
            width, height, data = layer_bytes(self.load(path).layers[0])
            self.assertLessEqual(max_difference(data, pillow_page(path, mode='RGB')[2]), 2, name)
            # Tiles of the photograph, deflated, as this file's writer lays them out.
            tiled = self.write('tiled.tif', tiff([Page(source.size[0], source.size[1], source.tobytes(), spp=3,
                                                       photometric=2, tile=(128, 64), compression=DEFLATE)]))
            self.assertTrue(layer_bytes(self.load(tiled).layers[0]) == pillow_page(tiled, mode='RGB'), name)


class Saving(Files):

    @needs_pillow
    def test_the_settings_reach_the_file(self):
        for kind, mode in [(RGB_IMAGE, 'RGB'), (RGBA_IMAGE, 'RGBA'), (GRAY_IMAGE, 'L'), (GRAYA_IMAGE, 'LA')]:
            image = self.picture(45, 70, kind)
            original = layer_bytes(image.layers[0])
            for compression, pillow_name in zip(COMPRESSIONS, PILLOW_COMPRESSIONS):
                for depth in (8, 16):
                    label = (mode, pillow_name, depth)
                    path = self.save(image, 'settings.tif', compression, depth)
                    self.assertEqual(layer_bytes(self.load(path).layers[0]), original, label)
                    if (mode, depth) == ('LA', 16):  # Pillow has no mode of it
                        continue
                    with PILImage.open(path) as read:
                        self.assertEqual(read.info['compression'], pillow_name, label)
                        self.assertEqual(read.tag_v2[258], (depth,) * len(mode), label)
                        self.assertEqual(read.tag_v2.get(317, 1), 2 if compression in (1, 2) else 1, label)
                        data = read.tobytes()
                        if len(data) == 2 * len(original[2]):  # gray: Pillow's I;16
                            values = struct.unpack('<%dH' % (len(original[2])), data)
                            self.assertEqual(values, tuple(v * 257 for v in bytearray(original[2])), label)
                        else:  # Pillow keeps the high bytes of the others: the 8-bit values
                            self.assertEqual(read.convert(mode).tobytes(), original[2], label)

    def test_every_drawable_comes_back_as_it_was(self):
        for kind in (RGB_IMAGE, RGBA_IMAGE, GRAY_IMAGE, GRAYA_IMAGE, INDEXED_IMAGE, INDEXEDA_IMAGE):
            image = self.picture(70, 66, kind)
            for compression in COMPRESSIONS:
                for depth in (8, 16):
                    loaded = self.load(self.save(image, 'round.tif', compression, depth))
                    label = (kind, compression, depth)
                    self.assertEqual((loaded.base_type, loaded.layers[0].type), (image.base_type, kind), label)
                    self.assertEqual(layer_bytes(loaded.layers[0]), layer_bytes(image.layers[0]), label)
                    if image.base_type == INDEXED:
                        self.assertEqual(loaded.colormap[:60], image.colormap, label)
        image = self.picture(20, 10, GRAY_IMAGE)
        channel = morv.Channel(image, 'mask', 20, 10, 50.0, (0, 0, 0))
        image.add_channel(channel, 0)
        channel.get_pixel_rgn(0, 0, 20, 10)[:, :] = bytes(bytearray(range(200)))
        loaded = self.load(self.save(image, 'channel.tif', drawable=channel))
        self.assertEqual(layer_bytes(loaded.layers[0]), (20, 10, bytes(bytearray(range(200)))))
        self.assertEqual(loaded.layers[0].name, 'mask')

    def test_file_save_and_file_load_take_tiff_by_name_and_first_bytes(self):
        image = self.picture(30, 20)
        for name in ('a.tif', 'b.TIFF', 'c.x.Tif'):
            path = self.path(name)
            morv.pdb.file_save(image, image.layers[0], path, path)
            data = read_file(path)
            self.assertEqual(data[:4], b'II*\0', name)
            self.assertEqual(directories(data)[0][0][259][2], struct.pack('<H', 5), name)  # LZW
            self.assertEqual(layer_bytes(self.load(path).layers[0]), layer_bytes(image.layers[0]))
        shutil.copy(self.path('a.tif'), self.path('disguised.png'))
        self.assertEqual(self.load(self.path('disguised.png')).width, 30)
        big = self.write('big.dat', tiff([Page(3, 2, list(range(6)))], big_endian=True))
        self.assertEqual(layer_bytes(self.load(big).layers[0])[2], bytes(bytearray(range(6))))

    def test_settings_out_of_range_are_calling_errors(self):
        image = self.picture(4, 4)
        path = self.path('bad.tif')
        cases = [
            ((4, 8), 'file-tiff-save: compression 4 is not 0 (none), 1 (LZW), 2 (Deflate) or 3 (PackBits)'),
            ((-1, 8), 'file-tiff-save: compression -1 is not 0 (none), 1 (LZW), 2 (Deflate) or 3 (PackBits)'),
            ((1, 12), 'file-tiff-save: bit-depth must be 8 or 16, not 12'),
            ((1, 0), 'file-tiff-save: bit-depth must be 8 or 16, not 0'),
        ]
        for settings, message in cases:
            self.assertRaisesMessage(RuntimeError, message, morv.pdb.file_tiff_save, image, image.layers[0],
                                     path, path, *settings)
            self.assertFalse(os.path.exists(path))
        self.assertRaisesMessage(RuntimeError, 'file-tiff-load: keep-stored must be 0 or 1, not 2',
                                 morv.pdb.file_tiff_load, path, path, 2)
        self.assertRaisesMessage(RuntimeError, 'file-tiff-save: no file name given', morv.pdb.file_tiff_save,
                                 image, image.layers[0], '', '', 1, 8)
        self.assertRaisesMessage(RuntimeError, 'file-tiff-load: no file name given', morv.pdb.file_tiff_load,
                                 '', '', 0)

    def test_a_failed_save_leaves_the_file_as_it_was(self):
        # The files a process may write are cut at 64 KiB: libtiff's write fails, and its reason
        # is the save's.
        path = self.write('kept.tif', b'the file before')
        child = r'''
import resource, signal, sys
import morv
signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
resource.setrlimit(resource.RLIMIT_FSIZE, (65536, 65536))
image = morv.Image(300, 300, 0)
layer = morv.Layer(image, 'l', 300, 300, 0, 100.0, 0)
image.add_layer(layer, 0)
layer.get_pixel_rgn(0, 0, 300, 300)[:, :] = bytes(bytearray(range(256))) * 1054 + b'\0' * 176
try:
    morv.pdb.file_tiff_save(image, layer, sys.argv[1], sys.argv[1], 0, 8)
except RuntimeError as error:
    sys.stdout.write(str(error))
'''
        out = subprocess.check_output([sys.executable, '-c', child, path]).decode('utf-8')
        self.assertTrue(out.startswith("could not save '%s': " % path), out)
        self.assertNotEqual(out[len("could not save '%s': " % path):].strip(), '')
        self.assertEqual(read_file(path), b'the file before')
        self.assertEqual(os.listdir(self.dir), ['kept.tif'])


class Metadata(Files):

    def test_profile_xmp_comment_and_resolution_round_trip(self):
        image = self.picture(24, 16)
        profile = bytes(bytearray(random.Random(5).randrange(256) for _ in range(150000)))
        xmp = b'<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?><x:xmpmeta xmlns:x="adobe:ns:meta/"/>'
        image.attach_new_parasite('icc-profile', 1, profile)
        image.attach_new_parasite('xmp-data', 1, xmp)
        image.attach_new_parasite('comment', 1, b'a comment kept')
        image.resolution = (150.0, 300.0)
        path = self.save(image, 'meta.tif')
        loaded = self.load(path)
        for name in ('icc-profile', 'xmp-data', 'comment'):
            self.assertEqual(loaded.parasite_find(name).data, image.parasite_find(name).data, name)
        self.assertEqual(loaded.resolution, (150.0, 300.0))
        # The file's own entries, read here.
        entries = directories(read_file(path))[0][0]
        self.assertEqual(entries[34675][2], profile)
        self.assertEqual(entries[700][2], xmp)
        self.assertEqual(entries[270][2], b'a comment kept\0')
        self.assertEqual(entries[296][2], struct.pack('<H', 2))  # inches
        self.assertEqual(struct.unpack('<II', entries[282][2]), (150, 1))
        if PILImage is not None:
            with PILImage.open(path) as read:
                self.assertEqual(read.info['icc_profile'], profile)
                self.assertEqual(read.info['dpi'], (150.0, 300.0))

    @needs_pillow
    def test_what_pillow_writes_is_kept(self):
        profile = b'\0\0\0\x30acsp' + b'p' * 500
        path = self.write('pillow.tif', pillow_tiff(pattern(20, 10), icc_profile=profile, x_resolution=40,
                                                    y_resolution=80, resolution_unit=3, description='seen from above'))
        image = self.load(path)
        self.assertEqual(image.parasite_find('icc-profile').data, profile)
        self.assertEqual(image.parasite_find('comment').data, b'seen from above')
        # Per centimetre in the file, per inch in the host.
        self.assertEqual([round(v, 6) for v in image.resolution], [101.6, 203.2])
        self.assertIsNone(image.parasite_find('exif-data'))

    def test_exif_of_a_photograph_comes_back_entry_for_entry(self):
        jpeg = photo(self, 'hubble_deep_field.jpg')
        image = self.load(jpeg)
        block = image.parasite_find('exif-data').data
        path = self.save(image, 'hubble.tif')
        data = read_file(path)
        # The file's directories, read here: the EXIF directory is the JPEG's, entry for entry,
        # and the shared tags are the page's.
        source = exif_directories(block)
        written = exif_directories(data)
        self.assertEqual(written['exif'], source['exif'])
        for tag in (305, 306, 274):
            self.assertEqual(written['first'][tag], source['first'][tag], tag)
        self.assertEqual(struct.unpack('<II', written['first'][282][2]), (300, 1))
        loaded = self.load(path)
        kept = loaded.parasite_find('exif-data').data
        # The resolution is the image's, not the block's.
        shared = dict((tag, entry) for tag, entry in source['first'].items() if tag not in (282, 283, 296))
        self.assertEqual(exif_directories(kept), dict(source, first=shared))
        for name in ('icc-profile', 'xmp-data'):
            self.assertEqual(loaded.parasite_find(name).data, image.parasite_find(name).data, name)
        self.assertEqual(loaded.resolution, (300.0, 300.0))
        # A TIFF file's own EXIF comes back byte for byte.
        again = self.load(self.save(loaded, 'again.tif'))
        self.assertEqual(again.parasite_find('exif-data').data, kept)
        if PILImage is not None:
            with PILImage.open(path) as read:
                exif = PILImage.Exif()
                exif.load(b'Exif\0\0' + block)
                self.assertEqual(read.getexif().get_ifd(0x8769), exif.get_ifd(0x8769))

    def test_exif_in_either_byte_order_with_gps_and_its_picture_patched(self):
        for big_endian in (False, True):
            order = '>' if big_endian else '<'
            image = self.picture(30, 20)
            block = bytearray(exif_block(orientation=6, width=1000, height=2000, resolution=72,
                                         big_endian=big_endian))
            image.attach_new_parasite('exif-data', 1, bytes(block))
            image.resolution = (240.0, 240.0)
            path = self.save(image, 'patched.tif')
            data = read_file(path)
            self.assertEqual(data[:2], b'MM' if big_endian else b'II')
            written = exif_directories(data)
            self.assertEqual(written['exif'][0xa002], (4, 1, struct.pack(order + 'I', 30)))
            self.assertEqual(written['exif'][0xa003], (4, 1, struct.pack(order + 'I', 20)))
            self.assertEqual(written['first'][274], (3, 1, struct.pack(order + 'H', 1)))
            self.assertEqual(layer_bytes(self.load(path).layers[0]), layer_bytes(image.layers[0]))
            # The image's own parasite is not changed by a save.
            self.assertEqual(image.parasite_find('exif-data').data, bytes(block))

    def test_exif_gps_and_interoperability_directories_of_a_file(self):
        # A file of this writer's with EXIF (with its interoperability directory) and GPS
        # directories: the block kept holds every entry as the file has it.
        rng = random.Random(3)
        for order, big_endian in (('<', False), ('>', True)):
            page = Page(6, 4, samples_of(rng, 24, 8), tags=EXIF_POINTERS + [(271, 2, 6, b'Maker\0')])
            data = add_exif(
                tiff([page], big_endian=big_endian),
                exif=[(0x9003, 2, 20, b'2020:01:02 03:04:05\0'), (0x829a, 5, 1, struct.pack(order + 'II', 1, 3)),
                      (0x927c, 7, 9, b'maker\0\1\2\3'), (0xa002, 3, 1, struct.pack(order + 'H', 6))],
                interop=[(1, 2, 4, b'R98\0')],
                gps=[(0, 1, 4, b'\2\3\0\0'), (2, 5, 3, struct.pack(order + '6I', 52, 1, 30, 1, 1234, 100))],
                order=order)
            image = self.load(self.write('exif.tif', data))
            kept = image.parasite_find('exif-data').data
            self.assertEqual(kept[:2], b'MM' if big_endian else b'II')
            self.assertEqual(exif_directories(kept), dict(exif_directories(data), first={271: (2, 6, b'Maker\0')}))
            # Saved and loaded again: the same block.
            again = self.load(self.save(image, 'again.tif'))
            self.assertEqual(again.parasite_find('exif-data').data, kept)


class Damage(DamagedLoads, Files):

    def source(self):
        image = self.picture(40, 24)
        image.attach_new_parasite('exif-data', 1, exif_block(orientation=6, width=40, height=24))
        image.attach_new_parasite('icc-profile', 1, b'p' * 300)
        return read_file(self.save(image, 'source.tif'))

    def test_truncated_files_fail_with_the_librarys_reason(self):
        data = self.source()
        loaded, failed = self.check_corpus(truncations(data, 5), 'tif')
        self.assertGreater(failed, 0)
        # The pixels before the directory: a file cut in them fails as libtiff reads it.
        rng = random.Random(1)
        page = Page(40, 30, samples_of(rng, 40 * 30 * 3, 8), spp=3, photometric=2, rows_per_strip=4)
        whole = tiff([page])
        first = struct.unpack('<I', whole[4:8])[0]
        path = self.path('cut.tif')
        self.assertRaisesMessage(RuntimeError, "'%s' is not a TIFF file" % path, morv.pdb.file_tiff_load,
                                 self.write('cut.tif', data[:3]), path, 0)
        # The last strip said to start 10 bytes before the end of the pixels: the file seems
        # cut there.
        data = bytearray(whole)
        kind, count, value = directories(whole)[0][0][273]
        at = whole.index(value, 8)
        data[at + 4 * (count - 1):at + 4 * count] = struct.pack('<I', first - 10)
        path = self.write('short.tif', bytes(data))
        self.assertRaisesMessage(RuntimeError, "could not read '%s': TIFFReadEncodedStrip: Read error at "
                                 "scanline 4294967295; got 206 bytes, expected 240" % path, self.load, path)

    def test_bit_flipped_files_fail_with_a_reason_or_load(self):
        data = self.source()
        rng = random.Random(7)
        corpus = bit_flipped(data, rng, 400)
        # Damage in the page's directory and in each layout of the pixels.
        for page in (Page(33, 21, samples_of(rng, 33 * 21 * 4, 8), spp=4, photometric=2, extra=[2],
                          tile=(16, 16), compression=DEFLATE),
                     Page(33, 21, samples_of(rng, 33 * 21 * 3, 8), spp=3, photometric=2, planar=2,
                          rows_per_strip=3, compression=PACKBITS),
                     Page(33, 21, samples_of(rng, 33 * 21, 4), bits=4, photometric=3,
                          colormap=samples_of(rng, 48, 16))):
            plain = tiff([page])
            corpus += bit_flipped(plain, rng, 150, (1, 2, 4))
        loaded, failed = self.check_corpus(corpus, 'tif')
        self.assertGreater(failed, 0)
        self.assertGreater(loaded, 0)

    def declaring(self, width, height, pages=1):
        """A small file whose pages declare width x height gray pixels."""
        data = bytearray(tiff([Page(2, 2, [1, 2, 3, 4]) for _ in range(pages)]))
        at = struct.unpack('<I', bytes(data[4:8]))[0]
        while at:
            count = struct.unpack('<H', bytes(data[at:at + 2]))[0]
            for i in range(count):
                entry = at + 2 + 12 * i
                tag = struct.unpack('<H', bytes(data[entry:entry + 2]))[0]
                if tag in (256, 257, 278):
                    data[entry + 2:entry + 12] = struct.pack('<HII', 4, 1, width if tag == 256 else height)
            at = struct.unpack('<I', bytes(data[at + 2 + 12 * count:at + 6 + 12 * count]))[0]
        return bytes(data)

    def test_a_file_declaring_a_huge_image_is_refused_before_its_pixels(self):
        hostsim.set_setting('memory_budget', 1 << 30)
        refusal = ("not enough memory: %d bytes of pixels asked, the budget is 1073741824 bytes "
                   "(%d in use)")
        path = self.write('huge.tif', self.declaring(60000, 60000))
        self.assertRaisesMessage(
            RuntimeError, "could not read '%s': " % path + refusal % (
                60000 * 60000 * 2, hostsim.memory_in_use()), self.load, path)
        path = self.write('wide.tif', self.declaring(300000, 1))
        self.assertRaisesMessage(
            RuntimeError, "could not read '%s': the image is 300000x1 pixels, past the host's limit "
            "of 262144 pixels a side" % path, self.load, path)
        # Pages each within the limit, together past it.
        path = self.write('pages.tif', self.declaring(20000, 20000, pages=3))
        self.assertRaisesMessage(
            RuntimeError, "could not read '%s': " % path + refusal % (
                3 * 20000 * 20000, hostsim.memory_in_use()), self.load, path)


if __name__ == '__main__':
    unittest.main()
