"""HEIF files (HEIC and AVIF) through file-heif-load, file-heif-save, file-load and file-save.
Fixtures are made in the test by libheif's heif-enc (libheif-examples) from PNG files the host
writes, or by the host's own AVIF save. Decoded pixels are checked against heif-convert's PNG of
the same file, read by the PNG reader of tests/helpers/heiffiles.py: heif-convert is libheif's
own tool, so that comparison shares libheif and its codecs with the host but none of the host's
code (the conversion into tiles, the scaling of deep samples, the alpha, the metadata), and it
must agree exactly. What the host writes is also decoded by libavif's avifdec (libavif-bin),
which shares nothing with libheif: exactly for lossless files, within a few levels (its own
YCbCr to RGB conversion) for lossy ones. Then the real photographs, metadata byte for byte, and
damaged and huge files that must fail with libheif's reason or load, never crash."""
from __future__ import print_function

import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import textwrap
import unittest

import hostsim
import morv
from filecorpus import DamagedLoads, bit_flipped, truncations
from hostcase import HostTestCase
from hostcodes import (GRAY, GRAY_IMAGE, GRAYA_IMAGE, INDEXED, INDEXED_IMAGE, RGB, RGB_IMAGE,
                       RGBA_IMAGE)
from heiffiles import (add_transformations, avifdec_pixels, exif_item, heif_enc, needs_heif_tools,
                       read_png, reference_pixels, run_tool, scaled_to_8, set_image_size,
                       write_png16)
from imagefiles import BUILD, exif_block, photo, read_file
from streams import CapturedFd

# How far a lossy file's pixels may be between libheif's decoding and libavif's: libavif
# upsamples the chroma of 4:2:0 files bilinearly where libheif 1.15 repeats each sample, so at
# sharp colour edges they part by up to some 30 levels; on average by about one.
AVIFDEC_MEAN_TOLERANCE = 1.5
AVIFDEC_MAX_TOLERANCE = 40
NO_AV1 = os.path.join(BUILD, 'out', 'lib', 'libheif_without_av1.so')


def layer_bytes(image):
    layer = image.layers[0]
    return layer.width, layer.height, layer.bpp, layer.get_pixel_rgn(0, 0, layer.width, layer.height)[:, :]


def differences(a, b):
    return [abs(x - y) for x, y in zip(bytearray(a), bytearray(b))]


def picture_bytes(width, height, channels, seed=1):
    """Pixels with edges, gradients and noise whose every channel differs; alpha in bands."""
    rng = random.Random(seed)
    out = bytearray()
    for y in range(height):
        for x in range(width):
            for c in range(channels):
                if c == 3:
                    out.append((x * 255 // max(1, width - 1)) if y % 8 < 6 else 255)
                else:
                    out.append((x * (3 + c) + y * (5 + 2 * c) + (64 if (x // 9 + y // 7) % 2 else 0)
                                + rng.randrange(48)) % 256)
    return bytes(out)


def turned(width, height, channels, data, rotation, mirror):
    """The pixels of a picture turned as irot (quarter turns anticlockwise) and then imir (0:
    top and bottom exchanged, 1: left and right) turn it, computed here."""
    rows = [[data[(y * width + x) * channels:(y * width + x + 1) * channels] for x in range(width)]
            for y in range(height)]
    for _ in range((rotation or 0) % 4):
        rows = [[rows[y][len(rows[0]) - 1 - x] for y in range(len(rows))] for x in range(len(rows[0]))]
    if mirror == 0:
        rows = rows[::-1]
    elif mirror == 1:
        rows = [row[::-1] for row in rows]
    return len(rows[0]), len(rows), b''.join(b''.join(row) for row in rows)


class Files(HostTestCase):

    def setUp(self):
        HostTestCase.setUp(self)
        self.dir = tempfile.mkdtemp(prefix='morv-heif-')

    def tearDown(self):
        shutil.rmtree(self.dir)
        HostTestCase.tearDown(self)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        with open(self.path(name), 'wb') as f:
            f.write(data)
        return self.path(name)

    def image(self, width, height, kind=RGB_IMAGE, data=None):
        base = {RGB_IMAGE: RGB, RGBA_IMAGE: RGB, GRAY_IMAGE: GRAY, GRAYA_IMAGE: GRAY,
                INDEXED_IMAGE: INDEXED}[kind]
        image = morv.Image(width, height, base)
        layer = morv.Layer(image, 'picture', width, height, kind, 100.0, 0)
        image.add_layer(layer, 0)
        channels = {RGB_IMAGE: 3, RGBA_IMAGE: 4, GRAY_IMAGE: 1, GRAYA_IMAGE: 2, INDEXED_IMAGE: 1}[kind]
        layer.get_pixel_rgn(0, 0, width, height)[:, :] = (
            data if data is not None else picture_bytes(width, height, channels))
        return image

    def png(self, name, width, height, alpha=False, seed=1):
        """A PNG the host writes of a picture, and its pixels."""
        data = picture_bytes(width, height, 4 if alpha else 3, seed)
        image = self.image(width, height, RGBA_IMAGE if alpha else RGB_IMAGE, data)
        path = self.path(name)
        morv.pdb.file_png_save(image, image.layers[0], path, path)
        morv.pdb['morv-image-delete'](image)
        return path, data

    def load(self, path):
        return morv.pdb.file_load(path, path)

    def save(self, image, name, quality=80, lossless=0):
        path = self.path(name)
        morv.pdb.file_heif_save(image, image.layers[0], path, path, quality, lossless)
        return path

    def assertDecodesAsReference(self, path, bits=8, label=None):
        """The host's pixels of `path` are heif-convert's, exactly; returns them."""
        width, height, bpp, data = layer_bytes(self.load(path))
        reference = reference_pixels(path, self.dir, bits)
        self.assertEqual((width, height, bpp), reference[:3], label or path)
        self.assertTrue(data == reference[3], '%s: pixels differ from heif-convert\'s (at most %d)'
                        % (label or path, max(differences(data, reference[3]) or [0])))
        return width, height, bpp, data


class Decoding(Files):

    @needs_heif_tools
    def test_fixtures_decode_as_heif_convert_decodes_them(self):
        # (name, alpha, size, the file's extension, heif-enc's options)
        cases = [
            ('heic', False, (67, 45), 'heic', ['-q', '90']),
            ('heic 444', False, (33, 70), 'heic', ['-q', '95', '-p', 'chroma=444']),
            ('heic 422', False, (130, 9), 'heic', ['-q', '75', '-p', 'chroma=422']),
            ('heic low quality', False, (64, 64), 'heic', ['-q', '10']),
            ('heic alpha', True, (40, 31), 'heic', ['-q', '80']),
            ('avif', False, (64, 48), 'avif', ['-q', '50']),
            ('avif 444', False, (31, 17), 'avif', ['-q', '90', '-p', 'chroma=444']),
            ('avif alpha', True, (50, 30), 'avif', ['-q', '70']),
            ('avif one pixel', False, (1, 1), 'avif', ['-q', '90']),
            # heif-enc's lossless AVIF: 4:4:4, but not quite lossless, since libheif 1.15 takes
            # no matrix from heif-enc's options and codes the samples as YCbCr.
            ('avif lossless 444', True, (20, 12), 'avif',
             ['-L', '-p', 'chroma=444', '--matrix_coefficients=0']),
        ]
        for name, alpha, size, extension, options in cases:
            source, pixels = self.png('source.png', size[0], size[1], alpha)
            path = heif_enc(source, self.path(name.replace(' ', '-') + '.' + extension), *options)
            image = self.load(path)
            self.assertEqual((image.base_type, image.layers[0].name), (RGB, 'Background'), name)
            self.assertEqual(image.filename, path)
            width, height, bpp, data = self.assertDecodesAsReference(path, label=name)
            self.assertEqual((width, height, bpp), (size[0], size[1], 4 if alpha else 3), name)
            found = differences(data, pixels)
            if '444' in name:  # a fair copy of the source where no colour was subsampled
                self.assertLess(sum(found) / float(len(found)), 3, name)

    @needs_heif_tools
    def test_deeper_samples_are_scaled_to_8_bits_as_png_scales_16(self):
        width, height = 48, 20
        rng = random.Random(4)
        samples = [(x * 1031 + y * 2053 + c * 7717 + rng.randrange(512)) % 65536
                   for y in range(height) for x in range(width) for c in range(3)]
        source = self.path('deep.png')
        write_png16(source, width, height, 3, samples)
        # (name, bits, extension, options); libaom's 10-bit AVIF encoder of this machine aborts,
        # so AVIF is made with 12 bits.
        cases = [('heic 10 bits', 10, 'heic', ['-q', '90', '-p', 'chroma=444']),
                 ('avif 12 bits', 12, 'avif', ['-q', '90', '-p', 'chroma=444']),
                 ('avif 12 bits lossless', 12, 'avif',
                  ['-L', '-p', 'chroma=444', '--matrix_coefficients=0'])]
        for name, bits, extension, options in cases:
            path = heif_enc(source, self.path('deep.' + extension), '-b', str(bits), *options)
            self.assertIn(('bits_per_channel: %d,%d,%d' % (bits, bits, bits)).encode('ascii'),
                          run_tool('heif-info', '-d', path))
            data = self.assertDecodesAsReference(path, bits, name)[3]
            # heif-enc keeps the top bits of each 16-bit sample: a fair copy of them.
            expected = bytes(bytearray(scaled_to_8(v >> (16 - bits), bits) for v in samples))
            found = differences(data, expected)
            self.assertLess(sum(found) / float(len(found)), 4, name)

    @needs_heif_tools
    def test_rotation_and_mirroring_are_applied(self):
        # (rotation in quarter turns anticlockwise, mirror axis): applied by libheif, checked
        # against the turn computed here and heif-convert's decoding.
        cases = [(1, None), (2, None), (3, None), (None, 0), (None, 1), (1, 0), (3, 1)]
        for extension, options in (('heic', ['-q', '95']), ('avif', ['-L', '-p', 'chroma=444',
                                                                    '--matrix_coefficients=0'])):
            source = self.png('source.png', 23, 14)[0]
            plain = heif_enc(source, self.path('plain.' + extension), *options)
            width, height, bpp, stored = layer_bytes(self.load(plain))
            for rotation, mirror in cases:
                label = (extension, rotation, mirror)
                path = self.write('turned.' + extension,
                                  add_transformations(read_file(plain), rotation, mirror))
                got = self.assertDecodesAsReference(path, label=str(label))
                expected = turned(width, height, bpp, stored, rotation, mirror)
                self.assertEqual((got[0], got[1], got[3]), expected, label)

    @needs_heif_tools
    def test_the_exif_orientation_is_kept_as_1_since_heif_turns_by_its_own_properties(self):
        source = self.png('source.png', 30, 18)[0]
        image = self.load(source)
        image.attach_new_parasite('exif-data', 1, exif_block(orientation=1, width=30, height=18,
                                                             resolution=72))
        image.resolution = (150.0, 150.0)
        jpeg = self.path('source.jpg')
        morv.pdb.file_jpeg_save(image, image.layers[0], jpeg, jpeg, 95, 0, 0, 0, 0, '')
        written = read_file(jpeg)
        entry = b'\x12\x01\x03\x00\x01\x00\x00\x00\x01\x00'  # Orientation, SHORT, 1
        self.assertEqual(written.count(entry), 1)
        for orientation in (1, 3, 6, 8):
            # heif-enc copies a JPEG's EXIF into the file as it is; the JPEG is the host's, its
            # orientation set here.
            self.write('source.jpg', written.replace(entry, entry[:-2] + bytes(bytearray([orientation, 0]))))
            for extension in ('heic', 'avif'):
                path = heif_enc(jpeg, self.path('o.' + extension), '-q', '90')
                for rotation in (None, 1):
                    if rotation is not None:
                        path = self.write('r.' + extension, add_transformations(read_file(path), rotation))
                    loaded = self.load(path)
                    # Shown as libheif turns it, whatever the EXIF says.
                    self.assertEqual(layer_bytes(loaded)[:2], (18, 30) if rotation else (30, 18))
                    kept = loaded.parasite_find('exif-data').data
                    expected = exif_block(orientation=1, width=30, height=18, resolution=150)
                    self.assertEqual(kept, expected, (orientation, extension, rotation))
                    self.assertEqual(loaded.resolution, (150.0, 150.0))

    @needs_heif_tools
    def test_real_photographs_decode_as_heif_convert_decodes_them(self):
        for name in ('astronaut.png', 'chelsea.png'):
            # Without their colour profile, which libpng calls incorrect and so will not write
            # into heif-convert's PNG.
            image = self.load(photo(self, name))
            image.parasite_detach('icc-profile')
            source = self.path(name)
            morv.pdb.file_png_save(image, image.layers[0], source, source)
            for extension, options in (('heic', ['-q', '85']), ('avif', ['-q', '60'])):
                path = heif_enc(source, self.path('photo.' + extension), *options)
                self.assertDecodesAsReference(path, label='%s as %s' % (name, extension))

    @needs_heif_tools
    def test_a_photographs_profile_exif_and_xmp_are_kept(self):
        # heif-enc keeps the JPEG's ICC profile, EXIF and XMP; the host reads them from the HEIF
        # file as the JPEG loader reads them from the JPEG.
        source = photo(self, 'hubble_deep_field.jpg')
        jpeg = self.load(source)
        for extension in ('heic', 'avif'):
            path = heif_enc(source, self.path('hubble.' + extension), '-q', '80')
            image = self.load(path)
            for parasite in ('icc-profile', 'exif-data', 'xmp-data'):
                self.assertEqual(image.parasite_find(parasite).data, jpeg.parasite_find(parasite).data,
                                 (extension, parasite))
            self.assertEqual(image.resolution, (300.0, 300.0))
            item = exif_item(path, self.dir)
            self.assertEqual(item[4 + struct.unpack('>I', item[:4])[0]:],
                             image.parasite_find('exif-data').data)


class Saving(Files):

    @needs_heif_tools
    def test_lossless_files_keep_every_pixel_and_decode_alike_elsewhere(self):
        # (drawable type, its bytes, what the file holds: RGB or RGBA)
        width, height = 37, 21
        rgb, rgba = picture_bytes(width, height, 3), picture_bytes(width, height, 4)
        gray = picture_bytes(width, height, 1)
        gray_alpha = picture_bytes(width, height, 2, seed=3)
        indices = bytes(bytearray((x + y) % 3 for y in range(height) for x in range(width)))
        colormap = b'\x10\x20\x30\xff\x80\x00\x00\xc0\xff'
        cases = [
            (RGB_IMAGE, rgb, rgb),
            (RGBA_IMAGE, rgba, rgba),
            (GRAY_IMAGE, gray, b''.join(bytes(bytearray([v, v, v])) for v in bytearray(gray))),
            (GRAYA_IMAGE, gray_alpha, b''.join(bytes(bytearray([g, g, g, a])) for g, a in
                                               zip(bytearray(gray_alpha)[::2], bytearray(gray_alpha)[1::2]))),
            (INDEXED_IMAGE, indices, b''.join(colormap[i * 3:i * 3 + 3] for i in bytearray(indices))),
        ]
        for kind, data, expected in cases:
            image = self.image(width, height, kind, data)
            if kind == INDEXED_IMAGE:
                image.colormap = colormap
            path = self.save(image, 'lossless.avif', lossless=1)
            self.assertEqual(read_file(path)[4:12], b'ftypavif')
            got = layer_bytes(self.load(path))
            self.assertEqual(got, (width, height, len(expected) // (width * height), expected), kind)
            self.assertEqual(reference_pixels(path, self.dir)[3], expected, kind)
            self.assertEqual(avifdec_pixels(path, self.dir)[3], expected, kind)

    @needs_heif_tools
    def test_lossy_files_follow_the_quality_and_decode_alike_elsewhere(self):
        image = self.load(photo(self, 'coffee.png'))
        original = layer_bytes(image)[3]
        sizes, errors = [], []
        for quality in (10, 50, 90, 100):
            path = self.save(image, 'q%d.avif' % quality, quality=quality)
            sizes.append(os.path.getsize(path))
            width, height, bpp, data = self.assertDecodesAsReference(path)
            self.assertEqual((width, height, bpp), (image.width, image.height, 3))
            found = differences(data, original)
            errors.append(sum(found) / float(len(found)))
            elsewhere = differences(data, avifdec_pixels(path, self.dir)[3])
            self.assertLessEqual(max(elsewhere), AVIFDEC_MAX_TOLERANCE, quality)
            self.assertLessEqual(sum(elsewhere) / float(len(elsewhere)), AVIFDEC_MEAN_TOLERANCE, quality)
        self.assertEqual(sizes, sorted(sizes))
        self.assertEqual(errors, sorted(errors, reverse=True))
        self.assertLess(errors[-1], 2.0)
        # Alpha survives a lossy save; the default of file-save is quality 80, lossy.
        rgba = self.image(40, 24, RGBA_IMAGE)
        path = self.path('alpha.avif')
        morv.pdb.file_save(rgba, rgba.layers[0], path, path)
        got = layer_bytes(self.load(path))
        self.assertEqual(got[:3], (40, 24, 4))
        alpha_errors = differences(bytearray(got[3])[3::4], bytearray(layer_bytes(rgba)[3])[3::4])
        self.assertLess(sum(alpha_errors) / float(len(alpha_errors)), 3)
        self.assertLess(os.path.getsize(path), os.path.getsize(self.save(rgba, 'l.avif', lossless=1)))

    def test_settings_out_of_range_are_calling_errors(self):
        image = self.image(4, 4)
        layer = image.layers[0]
        path = self.path('bad.avif')
        cases = [((-1, 0), 'file-heif-save: quality must be from 0 to 100, not -1'),
                 ((101, 0), 'file-heif-save: quality must be from 0 to 100, not 101'),
                 ((80, 2), 'file-heif-save: lossless must be 0 or 1, not 2'),
                 ((80, -1), 'file-heif-save: lossless must be 0 or 1, not -1')]
        for settings, message in cases:
            self.assertRaisesMessage(RuntimeError, message, morv.pdb.file_heif_save, image, layer,
                                     path, path, *settings)
            self.assertFalse(os.path.exists(path))
        other = self.image(4, 4)
        self.assertRaisesMessage(
            RuntimeError, 'file-heif-save: drawable (ID %d) does not belong to image (ID %d)'
            % (other.layers[0].ID, image.ID), morv.pdb.file_heif_save, image, other.layers[0],
            path, path, 80, 0)
        self.assertRaisesMessage(RuntimeError, 'file-heif-save: no file name given',
                                 morv.pdb.file_heif_save, image, layer, '', '', 80, 0)
        self.assertRaisesMessage(RuntimeError, 'file-heif-load: no file name given',
                                 morv.pdb.file_heif_load, '', '')

    def test_a_failed_save_leaves_the_file_as_it_was(self):
        image = self.image(70000, 1, data=b'\x80' * (70000 * 3))
        path = self.write('kept.avif', b'the file before')
        for lossless in (0, 1):
            self.assertRaisesMessage(
                RuntimeError, "could not save '%s': Encoder plugin generated an error: Unspecified: "
                "Failed to initialize encoder" % path, morv.pdb.file_heif_save, image,
                image.layers[0], path, path, 80, lossless)
            self.assertEqual(read_file(path), b'the file before')
            self.assertEqual(os.listdir(self.dir), ['kept.avif'])

    def test_file_save_writes_avif_and_refuses_heic(self):
        image = self.image(6, 4)
        for name in ('a.avif', 'b.AVIF'):
            morv.pdb.file_save(image, image.layers[0], self.path(name), self.path(name))
            self.assertEqual(read_file(self.path(name))[4:12], b'ftypavif')
            self.assertEqual(layer_bytes(self.load(self.path(name)))[:3], (6, 4, 3))
        for name in ('c.heic', 'd.heif'):
            try:
                morv.pdb.file_save(image, image.layers[0], self.path(name), self.path(name))
            except RuntimeError as error:
                self.assertIn("the host writes no format of extension '.%s'" % name[2:], str(error))
                self.assertIn('AVIF: .avif', str(error))
            else:
                self.fail('%s was written' % name)
            self.assertFalse(os.path.exists(self.path(name)))

    def test_without_an_av1_encoder_saving_fails_and_says_so(self):
        # A host whose libheif has no AV1 encoder (tests/host/heif_without_av1.c, preloaded):
        # the save procedure is there, says in its blurb and help that it needs one, and fails
        # with that reason; loading works as ever.
        self.assertTrue(os.path.isfile(NO_AV1), NO_AV1)
        image = self.image(8, 6)
        saved = self.save(image, 'made-here.avif', lossless=1)
        child = textwrap.dedent('''
            from __future__ import print_function
            import sys
            import morv
            info = morv.pdb['file-heif-save']
            print(info.proc_blurb)
            print(info.proc_help.split('refused. ')[-1])
            loaded = morv.pdb.file_load(sys.argv[1], sys.argv[1])
            print(loaded.width, loaded.height)
            for save in (morv.pdb.file_save, lambda *a: morv.pdb.file_heif_save(*(a + (80, 0)))):
                try:
                    save(loaded, loaded.layers[0], sys.argv[2], sys.argv[2])
                except RuntimeError as error:
                    print(error)
        ''')
        target = self.path('out.avif')
        environment = dict(os.environ)
        environment['LD_PRELOAD'] = (environment.get('LD_PRELOAD', '') + ' ' + NO_AV1).strip()
        out = subprocess.check_output([sys.executable, '-c', child, saved, target],
                                      env=environment).decode('utf-8').splitlines()
        refusal = ("could not save '%s': this libheif has no AV1 encoder, which saving an AVIF "
                   "file needs" % target)
        self.assertEqual(out, [
            'Saves a drawable as an AVIF file (needs an AV1 encoder that this libheif lacks).',
            'Saving needs an AV1 encoder that this libheif lacks: here every save fails.',
            '8 6', refusal, refusal])
        self.assertFalse(os.path.exists(target))
        self.assertEqual(morv.pdb['file-heif-save'].proc_blurb, 'Saves a drawable as an AVIF file.')


class Metadata(Files):

    @needs_heif_tools
    def test_profile_exif_and_xmp_round_trip(self):
        for lossless in (0, 1):
            image = self.image(30, 20)
            profile = bytes(bytearray(random.Random(5).randrange(256) for _ in range(3000)))
            block = exif_block(orientation=6, width=1000, height=2000, resolution=72)
            xmp = b'<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?><x:xmpmeta xmlns:x="adobe:ns:meta/"/>'
            image.attach_new_parasite('icc-profile', 1, profile)
            image.attach_new_parasite('exif-data', 1, block)
            image.attach_new_parasite('xmp-data', 1, xmp)
            image.resolution = (240.0, 240.0)
            path = self.save(image, 'meta.avif', lossless=lossless)
            # The EXIF item: HEIF's offset (0: the TIFF header follows) and the block, its tags of
            # the picture patched in place.
            expected = exif_block(orientation=1, width=30, height=20, resolution=240)
            self.assertEqual(exif_item(path, self.dir), b'\0\0\0\0' + expected)
            self.assertIn(b'color profile: prof', run_tool('heif-info', path))
            loaded = self.load(path)
            self.assertEqual(loaded.parasite_find('icc-profile').data, profile)
            self.assertEqual(loaded.parasite_find('exif-data').data, expected)
            self.assertEqual(loaded.parasite_find('xmp-data').data, xmp)
            self.assertEqual(loaded.resolution, (240.0, 240.0))
            # The colour description is written beside the profile: the matrix the samples were
            # coded with.
            self.assertEqual(loaded.parasite_find('nclx-profile').data,
                             b'\0\x01\0\x0d' + (b'\0\0' if lossless else b'\0\x06') + b'\x80')
            self.assertEqual(image.parasite_find('exif-data').data, block)
            if lossless:
                self.assertEqual(layer_bytes(loaded), layer_bytes(image))

    def test_exif_given_with_its_signature_or_without_a_tiff_header(self):
        image = self.image(10, 10)
        block = exif_block(orientation=1, width=10, height=10)
        image.attach_new_parasite('exif-data', 1, b'Exif\0\0' + block)
        self.assertEqual(self.load(self.save(image, 'signed.avif')).parasite_find('exif-data').data,
                         block)
        image.attach_new_parasite('exif-data', 1, b'not a tiff structure')
        path = self.path('bad-exif.avif')
        with CapturedFd(2) as err:
            morv.pdb.file_heif_save(image, image.layers[0], path, path, 80, 0)
        self.assertIn("morv: '%s': the image's EXIF data is not a TIFF structure; saved without it"
                      % path, err.text)
        self.assertIsNone(self.load(path).parasite_find('exif-data'))

    @needs_heif_tools
    def test_the_nclx_description_is_kept_and_written_again(self):
        # heif-enc's AVIF says "unspecified" primaries and transfer (2), BT.601's matrix, full
        # range; its HEIC has no description. (heif-enc's options for others take no effect
        # with libheif 1.15.)
        source = self.png('source.png', 16, 16)[0]
        image = self.load(heif_enc(source, self.path('plain.avif'), '-q', '90'))
        self.assertEqual(image.parasite_find('nclx-profile').data, b'\0\x02\0\x02\0\x06\x80')
        self.assertIsNone(image.parasite_find('icc-profile'))
        self.assertIsNone(self.load(heif_enc(source, self.path('plain.heic'))).parasite_find('nclx-profile'))
        # Display P3's primaries and the PQ transfer, limited range, matrix BT.2020: the host
        # writes the primaries and transfer, with its own matrix and full range.
        image.attach_new_parasite('nclx-profile', 1, b'\0\x0c\0\x10\0\x09\x00')
        path = self.save(image, 'p3.avif')
        boxes = run_tool('heif-info', '-d', path)
        for line in (b'colour_primaries: 12', b'transfer_characteristics: 16',
                     b'matrix_coefficients: 6', b'full_range_flag: 1'):
            self.assertIn(line, boxes)
        self.assertEqual(self.load(path).parasite_find('nclx-profile').data, b'\0\x0c\0\x10\0\x06\x80')


class Damage(DamagedLoads, Files):

    def source(self, extension='avif'):
        image = self.image(40, 24, RGBA_IMAGE)
        image.attach_new_parasite('exif-data', 1, exif_block(orientation=6, width=40, height=24))
        image.attach_new_parasite('icc-profile', 1, b'p' * 300)
        image.attach_new_parasite('xmp-data', 1, b'<x:xmpmeta xmlns:x="adobe:ns:meta/"/>')
        return read_file(self.save(image, 'source.avif', quality=60))

    def sources(self):
        yield self.source()
        if os.path.isfile('/usr/bin/heif-enc'):
            yield read_file(heif_enc(self.png('s.png', 40, 24, alpha=True)[0], self.path('s.heic'),
                                     '-q', '60'))

    def test_truncated_files_fail_with_the_librarys_reason(self):
        for data in self.sources():
            loaded, failed = self.check_corpus(truncations(data, 11, len(data) - 1), 'heic')
            self.assertEqual(loaded, 0)
            cut = self.write('cut.heic', data[:len(data) // 2])
            self.assertRaises(RuntimeError, morv.pdb.file_heif_load, cut, cut)
        path = self.write('short.avif', data[:8])
        self.assertRaisesMessage(RuntimeError, "'%s' is not a HEIF file" % path,
                                 morv.pdb.file_heif_load, path, path)
        path = self.write('text.heic', b'just some text, not a picture at all\n')
        self.assertRaisesMessage(RuntimeError, "'%s' is not a HEIF file" % path,
                                 morv.pdb.file_heif_load, path, path)
        missing = self.path('missing.heic')
        self.assertRaisesMessage(RuntimeError, "could not open '%s' for reading: No such file or "
                                 "directory" % missing, morv.pdb.file_heif_load, missing, missing)
        # A file with its 'ftyp' and nothing after it: libheif's own reason.
        path = self.write('ftyp-only.heic', data[:struct.unpack('>I', data[:4])[0]])
        self.assertRaisesMessage(RuntimeError, "could not read '%s': Invalid input: No 'meta' box"
                                 % path, self.load, path)

    def test_bit_flipped_files_fail_with_a_reason_or_load(self):
        rng = random.Random(7)
        for data in self.sources():
            corpus = bit_flipped(data, rng, 300)
            loaded, failed = self.check_corpus(corpus, 'heic')
            self.assertGreater(failed, 0)
            self.assertGreater(loaded, 0)

    def test_a_file_declaring_a_huge_image_is_refused_before_its_pixels(self):
        data = self.source()
        path = self.write('huge.avif', set_image_size(data, 30000, 30000))
        hostsim.set_setting('memory_budget', 1 << 30)
        self.assertRaisesMessage(
            RuntimeError, "could not read '%s': not enough memory: %d bytes of pixels asked, the "
            "budget is 1073741824 bytes (%d in use)" % (path, 30000 * 30000 * 5,
                                                        hostsim.memory_in_use()), self.load, path)
        # Past libheif's own security limit, which the host keeps: its reason.
        path = self.write('huger.avif', set_image_size(data, 40000, 100))
        self.assertRaisesMessage(
            RuntimeError, "could not read '%s': Memory allocation error: Security limit exceeded: "
            "Image size 40000x100 exceeds the maximum image size 32768x32768" % path, self.load, path)
        # Declared smaller than the coded picture: libheif's reason, or what libheif made of it.
        path = self.write('small.avif', set_image_size(data, 4, 4))
        try:
            image = self.load(path)
        except RuntimeError as error:
            self.assertIn("could not read '%s': " % path, str(error))
        else:
            self.assertEqual((image.width, image.height), (4, 4))


if __name__ == '__main__':
    unittest.main()
