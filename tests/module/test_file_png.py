"""PNG files' metadata through file-png-load, file-png-save and file-load, checked against Pillow
(Python 3's python3-pil) and against the chunks as pngfiles reads them: the ICC profile, EXIF,
XMP, comment and resolution of files Pillow writes come onto the image byte for byte and go
back out the same, the EXIF orientation turns the pixels upright, and a colour profile libpng
calls incorrect (the scanned page of python3-skimage) loads as it came with one warning that a
plug-in sees too."""
from __future__ import print_function

import io
import os
import random
import shutil
import struct
import tempfile
import unittest
import zlib

import hostsim
import morv
from hostcase import HostTestCase
from hostcodes import GRAY, GRAY_IMAGE, RGB, RGB_IMAGE
from iccprofiles import bare_profile
from imagefiles import PILImage, exif_block, needs_pillow, photo, pillow_pixels, read_file
from pngfiles import chunk_data, iccp_data, png_chunks, with_png_chunks
from streams import CapturedFd

if PILImage is not None:
    from PIL import ImageCms, PngImagePlugin

XMP = (u'<?xpacket begin="\ufeff" id="W5M0MpCehiHzreSzNTczkc9d"?>'
       u'<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:Description about="caf\u00e9"/></x:xmpmeta>'
       u'<?xpacket end="w"?>').encode('utf-8')


def layer_bytes(image):
    layer = image.layers[0]
    return layer.width, layer.height, layer.get_pixel_rgn(0, 0, layer.width, layer.height)[:, :]


def per_inch(per_metre):
    """The pixels per inch Pillow reads from a pHYs of so many pixels per metre."""
    return per_metre * 0.0254


def srgb_profile():
    return ImageCms.ImageCmsProfile(ImageCms.createProfile('sRGB')).tobytes()


def picture(width, height, mode='RGB', seed=3):
    """A PIL picture of gradients and noise whose every channel differs."""
    rng = random.Random(seed)
    data = bytearray((x * 5 + y * 3 + c * 70 + rng.randrange(40)) % 256
                     for y in range(height) for x in range(width) for c in range(len(mode)))
    return PILImage.frombytes(mode, (width, height), bytes(data))


def icc_profile(space, intent=0):
    """A display profile of `space` with a description only, the header giving `intent`."""
    return bare_profile(b'mntr', space, b'XYZ ', 'A profile of the PNG tests', intent)


class Files(HostTestCase):

    def setUp(self):
        HostTestCase.setUp(self)
        self.dir = tempfile.mkdtemp(prefix='morv-png-')

    def tearDown(self):
        shutil.rmtree(self.dir)
        HostTestCase.tearDown(self)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        with open(self.path(name), 'wb') as f:
            f.write(data)
        return self.path(name)

    def pillow_png(self, name, image, **options):
        out = io.BytesIO()
        image.save(out, 'PNG', **options)
        return self.write(name, out.getvalue())

    def load(self, path):
        return morv.pdb.file_load(path, path)

    def save(self, image, name):
        path = self.path(name)
        morv.pdb.file_png_save(image, image.layers[0], path, path)
        return path

    def parasite(self, image, name):
        found = image.parasite_find(name)
        return found.data if found else None


class PillowFiles(Files):

    def pillow_cases(self):
        """(label, PIL picture, save options, what the image keeps: icc, exif, xmp, comment,
        resolution)."""
        profile = srgb_profile()
        gray_profile = ImageCms.ImageCmsProfile(ImageCms.createProfile('LAB')).tobytes()
        exif = exif_block(orientation=1, width=41, height=23, resolution=300)
        texts = PngImagePlugin.PngInfo()
        texts.add_itxt('XML:com.adobe.xmp', XMP.decode('utf-8'))
        texts.add_text('Comment', u'caf\u00e9 au lait')  # tEXt, Latin-1
        compressed = PngImagePlugin.PngInfo()
        compressed.add_itxt('XML:com.adobe.xmp', XMP.decode('utf-8'), zip=True)
        compressed.add_text('Comment', u'\u2192 UTF-8 only', zip=True)  # an iTXt, compressed
        first = PngImagePlugin.PngInfo()
        first.add_text('Title', u'the first text')
        first.add_text('Author', u'not the comment', zip=True)
        return [
            ('everything', picture(41, 23), dict(icc_profile=profile, exif=exif, pnginfo=texts,
                                                 dpi=(300, 300)),
             (profile, exif, XMP, u'caf\u00e9 au lait', (300.0, 300.0))),
            ('compressed texts, RGBA', picture(30, 70, 'RGBA'), dict(pnginfo=compressed, dpi=(96, 72)),
             (None, None, XMP, u'\u2192 UTF-8 only', (96.0, 72.0))),
            ('the first tEXt, gray', picture(17, 5, 'L'), dict(pnginfo=first),
             (None, None, None, u'the first text', (72.0, 72.0))),
            # A profile of another colour space than the picture's is kept all the same.
            ('a Lab profile, gray-alpha', picture(9, 9, 'LA'), dict(icc_profile=gray_profile),
             (gray_profile, None, None, None, (72.0, 72.0))),
        ]

    @needs_pillow
    def test_pillows_metadata_comes_onto_the_image_byte_for_byte(self):
        for label, source, options, kept in self.pillow_cases():
            hostsim.reset()
            path = self.pillow_png(label + '.png', source, **options)
            with CapturedFd(2) as err:
                image = self.load(path)
            icc, exif, xmp, comment, resolution = kept
            self.assertEqual(layer_bytes(image), pillow_pixels(path, source.mode), label)
            self.assertEqual(self.parasite(image, 'icc-profile'), icc, label)
            self.assertEqual(self.parasite(image, 'exif-data'), exif, label)
            self.assertEqual(self.parasite(image, 'xmp-data'), xmp, label)
            self.assertEqual(self.parasite(image, 'comment'),
                             comment.encode('utf-8') if comment else None, label)
            self.assertEqual(image.resolution, resolution, label)
            if label.startswith('a Lab profile'):
                self.assertEqual(hostsim.messages(), [
                    "'%s': its ICC profile is incorrect (colour space 'Lab ' on a gray picture); "
                    "kept as it is" % path])
            else:
                self.assertEqual((hostsim.messages(), err.text), ([], ''), label)

    @needs_pillow
    def test_a_round_trip_gives_pillow_back_what_it_wrote(self):
        for label, source, options, kept in self.pillow_cases():
            path = self.pillow_png(label + '.png', source, **options)
            with CapturedFd(2):
                saved = self.save(self.load(path), 'saved.png')
            with PILImage.open(path) as before, PILImage.open(saved) as after:
                for key in ('icc_profile', 'exif', 'XML:com.adobe.xmp'):
                    self.assertEqual(after.info.get(key), before.info.get(key), (label, key))
                # The comment, a first tEXt's text too, is written as the Comment.
                self.assertEqual(after.info.get('Comment'), kept[3], label)
                # A save always gives the resolution: the image's 72 pixels per inch without one.
                self.assertEqual(after.info['dpi'],
                                 before.info.get('dpi', (per_inch(2835), per_inch(2835))), label)
            self.assertEqual(pillow_pixels(saved), pillow_pixels(path), label)

    @needs_pillow
    def test_the_exif_orientation_turns_the_pixels_upright(self):
        source = picture(37, 23)
        for orientation in range(1, 9):
            exif = exif_block(orientation=orientation, width=37, height=23)
            path = self.pillow_png('o%d.png' % orientation, source, exif=exif)
            image = self.load(path)
            upright = pillow_pixels(path, 'RGB')
            self.assertEqual(layer_bytes(image), upright, orientation)
            kept = self.parasite(image, 'exif-data')
            self.assertEqual([i for i in range(len(exif)) if kept[i:i + 1] != exif[i:i + 1]],
                             [] if orientation == 1 else [18], orientation)
            # Saved, the file says what the image shows.
            saved = self.save(image, 'saved.png')
            with PILImage.open(saved) as read:
                written = read.getexif()
                self.assertEqual(written[0x0112], 1, orientation)
                self.assertEqual(written.get_ifd(0x8769)[0xa002], upright[0], orientation)
                self.assertEqual(written.get_ifd(0x8769)[0xa003], upright[1], orientation)
            self.assertEqual(pillow_pixels(saved, 'RGB'), upright, orientation)

    @needs_pillow
    def test_what_a_plug_in_sets_reaches_pillow(self):
        profile = bytes(bytearray(random.Random(5).randrange(256) for _ in range(150000)))
        for big_endian in (False, True):
            image = morv.Image(30, 20, RGB)
            layer = morv.Layer(image, 'l', 30, 20, RGB_IMAGE, 100.0, 0)
            image.add_layer(layer, 0)
            block = exif_block(orientation=6, width=1000, height=2000, resolution=72,
                               big_endian=big_endian)
            image.attach_new_parasite('exif-data', 1, block)
            image.attach_new_parasite('icc-profile', 1, profile)
            image.attach_new_parasite('xmp-data', 1, XMP)
            image.attach_new_parasite('comment', 1, u'\u263a a smile'.encode('utf-8'))
            image.resolution = (300.0, 150.0)
            with CapturedFd(2) as err:
                path = self.save(image, 'plug-in.png')
            self.assertEqual(err.text, '')
            with PILImage.open(path) as read:
                self.assertEqual(read.info['icc_profile'], profile)
                # The tags of the saved picture patched in place: the block keeps its size.
                self.assertEqual(len(read.info['exif']), 6 + len(block))
                written = read.getexif()
                self.assertEqual((written[0x0112], float(written[0x011a]), float(written[0x011b])),
                                 (1, 300.0, 150.0))
                self.assertEqual((written.get_ifd(0x8769)[0xa002], written.get_ifd(0x8769)[0xa003]),
                                 (30, 20))
                self.assertEqual(read.info['XML:com.adobe.xmp'].encode('utf-8'), XMP)
                self.assertEqual(read.info['Comment'], u'\u263a a smile')
                self.assertEqual(read.info['dpi'], (per_inch(11811), per_inch(5906)))
            # The image's own parasite is not changed by a save.
            self.assertEqual(self.parasite(image, 'exif-data'), block)


class ChunksAsTheyCome(Files):
    """What runs under both interpreters: the chunks read here, without Pillow."""

    def sample(self):
        image = morv.Image(6, 4, GRAY)
        layer = morv.Layer(image, 'l', 6, 4, GRAY_IMAGE, 100.0, 0)
        image.add_layer(layer, 0)
        layer.get_pixel_rgn(0, 0, 6, 4)[:, :] = bytes(bytearray(range(0, 240, 10)))
        return read_file(self.save(image, 'sample.png'))

    def test_a_profile_libpng_calls_incorrect_loads_as_it_came_with_one_warning(self):
        # The rendering intent's bytes the wrong way round, as the scanned page of python3-skimage
        # has it; the profile goes back out as it came.
        profile = icc_profile(b'GRAY', intent=0x01000000)
        path = self.write('intent.png', with_png_chunks(self.sample(), [('iCCP', iccp_data(profile))]))
        with CapturedFd(2) as err:
            image = self.load(path)
        warning = ("'%s': its ICC profile is incorrect (rendering intent 16777216 is not 0 to 3); "
                   "kept as it is" % path)
        self.assertEqual(hostsim.messages(), [warning])
        self.assertEqual(len(err.text.splitlines()), 1, err.text)
        self.assertTrue(err.text.endswith(': ' + warning + '\n'), err.text)
        self.assertEqual(self.parasite(image, 'icc-profile'), profile)
        self.assertEqual(layer_bytes(image)[2], bytes(bytearray(range(0, 240, 10))))
        saved = read_file(self.save(image, 'saved.png'))
        (payload,) = chunk_data(saved, 'iCCP')
        self.assertEqual(zlib.decompress(payload[payload.index(b'\0') + 2:]), profile)

    def test_damage_in_a_profile_still_fails_the_load(self):
        payload = iccp_data(icc_profile(b'GRAY'))
        good = with_png_chunks(self.sample(), [('iCCP', payload)])
        at = good.index(b'iCCP') + 4 + len(payload)  # the chunk's CRC
        cases = [
            (good[:at] + bytes(bytearray([bytearray(good)[at] ^ 1])) + good[at + 1:], 'iCCP: CRC error'),
            (with_png_chunks(self.sample(), [('iCCP', payload[:-1] + bytes(bytearray([bytearray(payload)[-1] ^ 1])))]),
             'iCCP: incorrect data check'),
        ]
        images = len(morv.image_list())
        for data, reason in cases:
            path = self.write('damaged.png', data)
            self.assertRaisesMessage(RuntimeError, "could not read '%s': %s" % (path, reason),
                                     self.load, path)
        self.assertEqual(hostsim.messages(), [])
        self.assertEqual(len(morv.image_list()), images)

    def test_the_chunks_of_a_save_hold_the_parasites_byte_for_byte(self):
        image = self.load(self.write('in.png', self.sample()))
        profile = icc_profile(b'GRAY')
        image.attach_new_parasite('icc-profile', 1, profile)
        image.attach_new_parasite('xmp-data', 1, XMP)
        image.attach_new_parasite('comment', 1, b'caf\xc3\xa9')
        image.resolution = (72.0, 72.0)
        data = read_file(self.save(image, 'out.png'))
        kinds = [kind for kind, payload in png_chunks(data)]
        self.assertEqual(kinds, ['IHDR', 'iCCP', 'pHYs', 'iTXt', 'tEXt', 'IDAT', 'IEND'])
        self.assertEqual(chunk_data(data, 'pHYs'), [struct.pack('>IIB', 2835, 2835, 1)])
        self.assertEqual(chunk_data(data, 'iTXt'), [b'XML:com.adobe.xmp\0\0\0\0\0' + XMP])
        self.assertEqual(chunk_data(data, 'tEXt'), [b'Comment\0caf\xe9'])
        again = self.load(self.path('out.png'))
        for name in ('icc-profile', 'xmp-data', 'comment'):
            self.assertEqual(self.parasite(again, name), self.parasite(image, name), name)
        self.assertEqual(again.resolution, (72.0, 72.0))


class ScannedPage(Files):
    """The scanned page of python3-skimage: its profile's rendering intent is 0x01000000."""

    def test_it_loads_with_its_profile_and_one_warning_a_plug_in_sees(self):
        path = photo(self, 'page.png')
        (payload,) = chunk_data(read_file(path), 'iCCP')
        profile = zlib.decompress(payload[payload.index(b'\0') + 2:])
        with CapturedFd(2) as err:
            image = morv.pdb.file_png_load(path, path)
        warning = ("'%s': its ICC profile is incorrect (rendering intent 16777216 is not 0 to 3); "
                   "kept as it is" % path)
        self.assertEqual(hostsim.messages(), [warning])
        self.assertEqual(err.text.count(warning), 1, err.text)
        self.assertEqual((image.width, image.height, image.base_type), (384, 191, GRAY))
        self.assertEqual(self.parasite(image, 'icc-profile'), profile)
        if PILImage is not None:
            self.assertEqual(layer_bytes(image), pillow_pixels(path, 'L'))
            with PILImage.open(path) as read:
                self.assertEqual(profile, read.info['icc_profile'])
            with PILImage.open(self.save(image, 'page.png')) as read:
                self.assertEqual(read.info['icc_profile'], profile)


if __name__ == '__main__':
    unittest.main()
