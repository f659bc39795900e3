"""Colour profiles through morv.pdb: morv-image-convert-color-profile, morv-image-convert-srgb
and file-load's conversion on load (morv-color-set-convert-on-load), checked against Pillow's
ImageCms (python3-pil, Python 3 only), which converts the same pixels with the same profiles,
intent and black point compensation through its own calls into lcms2. The profiles: those
iccprofiles writes byte by byte (a gamma-2.2 one, a wide-gamut one, gray ones, a printer's of
16-bit tables whose every intent differs), Pillow's own sRGB, and the ones the real photographs
embed (Adobe RGB (1998) in rocket.jpg, sRGB IEC61966-2.1 in hubble_deep_field.jpg).

Tolerances, in levels of 0 to 255:
- TOLERANCE (1): the host's pixels against Pillow's. Both run lcms2's 8-bit transforms of the
  same profile bytes; the level allows for the rounding of lcms2's optimised paths, which may
  differ with the layout of the pixels (the host converts 3 bytes a pixel, Pillow 4).
- The host's sRGB against Pillow's own sRGB profile: 1 (each stores its curves and matrix in
  16-bit fixed point).
- A round trip A -> B -> A: 1 level where B's 8 bits are nowhere coarser than A's (sRGB
  through a gamma-2.2 profile of sRGB's primaries, sRGB gray through gray gamma 1.8). Where
  they are, the 8 bits in B lose more: through a wider gamut (the wide profile, Adobe RGB)
  where a channel is near 0 (up to 19 levels for the wide one), from gamma 2.2 through sRGB
  near black (up to 4). Those round trips are checked against Pillow's own two 8-bit steps
  (TOLERANCE), and their mean error stays below 1 level.
"""
from __future__ import print_function

import io
import os
import random
import shutil
import subprocess
import sys
import tempfile
import unittest

import hostsim
import morv
from hostcase import HostTestCase
from hostcodes import (GRAY, GRAY_IMAGE, GRAYA_IMAGE, INDEXED, INDEXED_IMAGE, PARASITE_PERSISTENT,
                       PARASITE_UNDOABLE, RENDERING_INTENT_ABSOLUTE_COLORIMETRIC,
                       RENDERING_INTENT_PERCEPTUAL, RENDERING_INTENT_RELATIVE_COLORIMETRIC,
                       RENDERING_INTENT_SATURATION, RGB, RGB_IMAGE, RGBA_IMAGE,
                       STATUS_CALLING_ERROR, STATUS_EXECUTION_ERROR)
from imagefiles import PILImage, needs_pillow, photo, pillow_jpeg, pillow_pixels
from streams import CapturedFd
import iccprofiles

if PILImage is not None:
    from PIL import ImageCms
    # lcms2's cmsFLAGS_BLACKPOINTCOMPENSATION, by the name this Pillow gives it.
    BPC_FLAG = (ImageCms.Flags.BLACKPOINTCOMPENSATION if hasattr(ImageCms, 'Flags')
                else ImageCms.FLAGS['BLACKPOINTCOMPENSATION'])

TOLERANCE = 1
INTENTS = (RENDERING_INTENT_PERCEPTUAL, RENDERING_INTENT_RELATIVE_COLORIMETRIC,
           RENDERING_INTENT_SATURATION, RENDERING_INTENT_ABSOLUTE_COLORIMETRIC)
WIDTH, HEIGHT = 70, 67  # over tile edges: 2 x 2 tiles, the right and bottom ones partial

PROFILES = {
    'wide': iccprofiles.wide_gamut(),
    'gamma 2.2': iccprofiles.gamma22_srgb_primaries(),
    'printer': iccprofiles.lut_profile(),
    'gray 1.8': iccprofiles.gray_profile(1.8, 'Gray, gamma 1.8'),
}
BPP = {RGB_IMAGE: 3, RGBA_IMAGE: 4, GRAY_IMAGE: 1, GRAYA_IMAGE: 2, INDEXED_IMAGE: 1}


def colours(count, channels, seed):
    """COUNT pixels of CHANNELS bytes: every level of gray first, then the primaries and
    secondaries, then random colours."""
    rng = random.Random(seed)
    data = bytearray()
    for level in range(256):
        data += bytearray([level] * channels)
    if channels == 3:
        for corner in range(8):
            data += bytearray(255 if corner & (1 << c) else 0 for c in range(3))
    while len(data) < count * channels:
        data.append(rng.randrange(256))
    return bytes(data[:count * channels])


def with_alpha(data, channels, seed):
    """DATA's pixels with an alpha byte after each, every value of alpha among them."""
    rng = random.Random(seed)
    data = bytearray(data)
    out = bytearray()
    for p in range(0, len(data), channels):
        out += data[p:p + channels]
        out.append((p // channels) % 256 if p < 256 * channels else rng.randrange(256))
    return bytes(out)


def split(data, bpp, alpha):
    """(colour bytes, alpha bytes) of pixels of BPP bytes, ALPHA whether the last is alpha."""
    data = bytearray(data)
    if not alpha:
        return bytes(data), b''
    channels = bpp - 1
    colour = bytearray(len(data) // bpp * channels)
    for c in range(channels):
        colour[c::channels] = data[c::bpp]
    return bytes(colour), bytes(data[channels::bpp])


def max_difference(a, b):
    assert len(a) == len(b), (len(a), len(b))
    return max(abs(x - y) for x, y in zip(bytearray(a), bytearray(b))) if a else 0


def mean_difference(a, b):
    return sum(abs(x - y) for x, y in zip(bytearray(a), bytearray(b))) / float(len(a))


def layer_bytes(layer):
    return layer.get_pixel_rgn(0, 0, layer.width, layer.height)[:, :]


def new_image(base, types, profile=None, seed=1):
    """An image of BASE with a layer of each drawable type in TYPES (the first on top), their
    pixels from colours(), and PROFILE as its "icc-profile" parasite when given."""
    image = morv.Image(WIDTH, HEIGHT, base)
    if base == INDEXED:
        image.colormap = colours(256, 3, seed)[:3 * 200]
    for n, drawable_type in enumerate(reversed(types)):
        layer = morv.Layer(image, 'layer %d' % n, WIDTH, HEIGHT, drawable_type, 100.0, 0)
        image.add_layer(layer, 0)
        bpp = BPP[drawable_type]
        if drawable_type == INDEXED_IMAGE:
            data = bytes(bytearray(i % 200 for i in range(WIDTH * HEIGHT)))
        elif drawable_type in (RGBA_IMAGE, GRAYA_IMAGE):
            data = with_alpha(colours(WIDTH * HEIGHT, bpp - 1, seed + n), bpp - 1, seed + n)
        else:
            data = colours(WIDTH * HEIGHT, bpp, seed + n)
        layer.get_pixel_rgn(0, 0, WIDTH, HEIGHT)[:, :] = data
    if profile is not None:
        image.attach_new_parasite('icc-profile', PARASITE_PERSISTENT, profile)
    return image


def convert(image, destination, intent, bpc):
    """DESTINATION's bytes (None: sRGB) through morv-image-convert-color-profile; sRGB with
    black point compensation through morv-image-convert-srgb, which is that. The profile goes
    as a bytearray: an INT8ARRAY takes a sequence of ints (a str of Python 2.7 is none)."""
    if destination is None and bpc:
        morv.pdb.morv_image_convert_srgb(image, intent)
    else:
        destination = bytearray(destination or b'')
        morv.pdb.morv_image_convert_color_profile(image, len(destination), destination, intent, bpc)


def host_srgb(base=RGB):
    """The bytes of the host's sRGB profile for images of BASE: what a conversion to sRGB
    leaves on an image."""
    image = morv.Image(2, 2, base)
    morv.pdb.morv_image_convert_srgb(image, 0)
    data = image.parasite_find('icc-profile').data
    morv.pdb.morv_image_delete(image)
    return data


def pillow_profile(data):
    return ImageCms.getOpenProfile(io.BytesIO(data))


def pillow_convert(data, mode, source, destination, intent, bpc):
    """Pillow's conversion of the pixels DATA (mode 'RGB' or 'L', one row) from the profile
    bytes SOURCE to DESTINATION."""
    count = len(data) // len(mode)
    image = PILImage.frombytes(mode, (count, 1), data)
    transform = ImageCms.buildTransform(pillow_profile(source), pillow_profile(destination), mode,
                                        mode, renderingIntent=intent,
                                        flags=BPC_FLAG if bpc else 0)
    return ImageCms.applyTransform(image, transform).tobytes()


class Conversions(HostTestCase):

    CASES = [
        # (name, base type, layer types, the image's profile (None: none, sRGB), destination
        # (None: the host's sRGB))
        ('printer to sRGB', RGB, [RGB_IMAGE, RGBA_IMAGE], 'printer', None),
        ('sRGB to printer', RGB, [RGBA_IMAGE, RGB_IMAGE], None, 'printer'),
        ('wide to gamma 2.2', RGB, [RGB_IMAGE, RGBA_IMAGE], 'wide', 'gamma 2.2'),
        ("Pillow's sRGB to wide", RGB, [RGB_IMAGE, RGBA_IMAGE], "Pillow's sRGB", 'wide'),
        ('gray 1.8 to sRGB', GRAY, [GRAY_IMAGE, GRAYA_IMAGE], 'gray 1.8', None),
        ('sRGB to gray 1.8', GRAY, [GRAYA_IMAGE, GRAY_IMAGE], None, 'gray 1.8'),
    ]

    def profile(self, name, base):
        if name is None:
            return None
        if name == "Pillow's sRGB":
            return ImageCms.ImageCmsProfile(ImageCms.createProfile('sRGB')).tobytes()
        return PROFILES[name]

    @needs_pillow
    def test_every_layer_converts_as_pillow_converts_it_in_every_intent(self):
        results = {}
        for name, base, types, source_name, destination_name in self.CASES:
            source, destination = self.profile(source_name, base), self.profile(destination_name, base)
            for intent in INTENTS:
                for bpc in (0, 1):
                    what = '%s, intent %d, black point compensation %d' % (name, intent, bpc)
                    image = new_image(base, types, source)
                    before = [layer_bytes(layer) for layer in image.layers]
                    convert(image, destination, intent, bpc)
                    stored = image.parasite_find('icc-profile').data
                    self.assertEqual(stored, destination or host_srgb(base), what)
                    for layer, original in zip(image.layers, before):
                        bpp = BPP[layer.type]
                        alpha = layer.type in (RGBA_IMAGE, GRAYA_IMAGE)
                        colour, kept = split(layer_bytes(layer), bpp, alpha)
                        original_colour, original_alpha = split(original, bpp, alpha)
                        self.assertEqual(kept, original_alpha, what + ': alpha changed')
                        expected = pillow_convert(original_colour, 'L' if base == GRAY else 'RGB',
                                                  source or host_srgb(base), stored, intent, bpc)
                        self.assertLessEqual(max_difference(colour, expected), TOLERANCE, what)
                        self.assertNotEqual(colour, original_colour, what + ': nothing converted')
                    results[name, intent, bpc] = layer_bytes(image.layers[0])
        # Each intent and the black point compensation reach lcms2: the printer's tables differ
        # by intent, its paper white is not D50 and its black is not 0.
        printer = 'printer to sRGB'
        by_intent = [results[printer, intent, 0] for intent in INTENTS]
        self.assertEqual(len(set(by_intent)), 4)
        self.assertNotEqual(results[printer, RENDERING_INTENT_RELATIVE_COLORIMETRIC, 0],
                            results[printer, RENDERING_INTENT_RELATIVE_COLORIMETRIC, 1])

    @needs_pillow
    def test_the_hosts_srgb_is_srgb(self):
        rgb, gray = host_srgb(RGB), host_srgb(GRAY)
        self.assertEqual(host_srgb(INDEXED), rgb)
        self.assertEqual(pillow_profile(rgb).profile.xcolor_space, 'RGB ')
        self.assertEqual(pillow_profile(gray).profile.xcolor_space, 'GRAY')
        self.assertEqual(ImageCms.getProfileDescription(pillow_profile(rgb)).strip(), 'sRGB built-in')
        self.assertEqual(ImageCms.getProfileDescription(pillow_profile(gray)).strip(),
                         'Gray with the sRGB tone curve')
        pillow_srgb = ImageCms.ImageCmsProfile(ImageCms.createProfile('sRGB')).tobytes()
        palette = colours(4096, 3, 7)
        for intent in INTENTS:
            self.assertLessEqual(max_difference(
                pillow_convert(palette, 'RGB', rgb, pillow_srgb, intent, 0), palette), 1)
            ramp = colours(256, 1, 0)
            written = iccprofiles.gray_profile('srgb', 'Gray, sRGB tone curve')
            self.assertLessEqual(max_difference(
                pillow_convert(ramp, 'L', gray, written, intent, 0), ramp), 1)

    def test_the_hosts_srgb_is_the_same_bytes_in_every_run(self):
        code = ('import morv, binascii, sys\n'
                'image = morv.Image(1, 1, %d)\n'
                'morv.pdb.morv_image_convert_srgb(image, 0)\n'
                'sys.stdout.write(binascii.hexlify(image.parasite_find("icc-profile").data).decode())\n')
        for base in (RGB, GRAY):
            other_run = subprocess.check_output([sys.executable, '-c', code % base])
            self.assertEqual(other_run.decode(), bytearray(host_srgb(base)).hex()
                             if hasattr(bytearray, 'hex') else host_srgb(base).encode('hex'))

    def test_an_image_without_a_profile_is_in_srgb(self):
        for base, types in [(RGB, [RGB_IMAGE, RGBA_IMAGE]), (GRAY, [GRAYA_IMAGE]),
                            (INDEXED, [INDEXED_IMAGE])]:
            image = new_image(base, types)
            before = [layer_bytes(layer) for layer in image.layers]
            colormap = image.colormap if base == INDEXED else None
            image.clean_all()
            morv.pdb.morv_image_convert_srgb(image, RENDERING_INTENT_PERCEPTUAL)
            self.assertEqual([layer_bytes(layer) for layer in image.layers], before)
            if base == INDEXED:
                self.assertEqual(image.colormap, colormap)
            parasite = image.parasite_find('icc-profile')
            self.assertEqual(parasite.data, host_srgb(base))
            self.assertEqual(parasite.flags, PARASITE_PERSISTENT)
            self.assertEqual(bytearray(parasite.data)[36:40], bytearray(b'acsp'))
            self.assertTrue(image.dirty)

    def test_the_destination_profile_stays_on_the_image(self):
        wide = PROFILES['wide']
        image = new_image(RGB, [RGB_IMAGE], PROFILES['gamma 2.2'])
        image.attach_new_parasite('icc-profile', PARASITE_PERSISTENT | PARASITE_UNDOABLE,
                                  PROFILES['gamma 2.2'])
        convert(image, wide, 1, 0)
        parasite = image.parasite_find('icc-profile')
        self.assertEqual(parasite.data, wide)
        self.assertEqual(parasite.flags, PARASITE_PERSISTENT | PARASITE_UNDOABLE)
        # In that profile already: the pixels stay as they are.
        converted = layer_bytes(image.layers[0])
        image.clean_all()
        convert(image, wide, 0, 1)
        self.assertEqual(layer_bytes(image.layers[0]), converted)
        self.assertEqual(image.parasite_find('icc-profile').data, wide)
        # Back to sRGB: the host's sRGB is left.
        morv.pdb.morv_image_convert_srgb(image, 1)
        self.assertEqual(image.parasite_find('icc-profile').data, host_srgb())
        self.assertNotEqual(layer_bytes(image.layers[0]), converted)

    def test_round_trips_come_back(self):
        # (base, layer types, A (None: sRGB), B, levels): A -> B -> A, every intent.
        cases = [(RGB, [RGB_IMAGE, RGBA_IMAGE], None, 'gamma 2.2', 1),
                 (GRAY, [GRAY_IMAGE, GRAYA_IMAGE], None, 'gray 1.8', 1)]
        for base, types, a, b, levels in cases:
            for intent in INTENTS:
                what = '%s -> %s -> %s, intent %d' % (a, b, a, intent)
                start = PROFILES[a] if a else None
                image = new_image(base, types, start)
                before = [layer_bytes(layer) for layer in image.layers]
                convert(image, PROFILES[b] if b else None, intent, 0)
                self.assertNotEqual(layer_bytes(image.layers[0]), before[0], what)
                convert(image, start, intent, 0)
                for layer, original in zip(image.layers, before):
                    self.assertLessEqual(max_difference(layer_bytes(layer), original), levels, what)
                    if layer.type in (RGBA_IMAGE, GRAYA_IMAGE):
                        self.assertEqual(layer_bytes(layer)[BPP[layer.type] - 1::BPP[layer.type]],
                                         original[BPP[layer.type] - 1::BPP[layer.type]])
                self.assertEqual(image.parasite_find('icc-profile').data, start or host_srgb(base))

    @needs_pillow
    def test_round_trips_through_coarser_steps(self):
        with open(photo(self, 'rocket.jpg'), 'rb') as f:
            adobe = PILImage.open(io.BytesIO(f.read())).info['icc_profile']
        # (base, A (None: sRGB), B (None: sRGB)): B's 8 bits are coarser than A's somewhere.
        cases = [(RGB, None, PROFILES['wide']), (RGB, None, adobe),
                 (RGB, PROFILES['gamma 2.2'], None), (GRAY, PROFILES['gray 1.8'], None)]
        for base, a, b in cases:
            mode, srgb = ('L', host_srgb(GRAY)) if base == GRAY else ('RGB', host_srgb())
            for intent in (RENDERING_INTENT_PERCEPTUAL, RENDERING_INTENT_RELATIVE_COLORIMETRIC):
                image = new_image(base, [GRAY_IMAGE if base == GRAY else RGB_IMAGE], a)
                before = layer_bytes(image.layers[0])
                convert(image, b, intent, 0)
                convert(image, a, intent, 0)
                after = layer_bytes(image.layers[0])
                expected = pillow_convert(pillow_convert(before, mode, a or srgb, b or srgb, intent, 0),
                                          mode, b or srgb, a or srgb, intent, 0)
                self.assertLessEqual(max_difference(after, expected), TOLERANCE)
                self.assertLess(mean_difference(after, before), 1.0)
                self.assertEqual(image.parasite_find('icc-profile').data, a or srgb)

    @needs_pillow
    def test_an_indexed_image_has_its_colormap_converted(self):
        for source, destination in [('wide', None), (None, 'printer')]:
            image = new_image(INDEXED, [INDEXED_IMAGE], PROFILES[source] if source else None)
            colormap, indices = image.colormap, layer_bytes(image.layers[0])
            convert(image, PROFILES[destination] if destination else None, 1, 0)
            self.assertEqual(layer_bytes(image.layers[0]), indices)
            expected = pillow_convert(colormap, 'RGB', PROFILES[source] if source else host_srgb(),
                                      image.parasite_find('icc-profile').data, 1, 0)
            self.assertLessEqual(max_difference(image.colormap, expected), TOLERANCE)
            self.assertNotEqual(image.colormap, colormap)

    def test_masks_channels_and_the_selection_stay(self):
        image = new_image(RGB, [RGBA_IMAGE], PROFILES['wide'])
        layer = image.layers[0]
        mask = layer.create_mask(2)  # from the layer's alpha
        layer.add_mask(mask)
        channel = morv.Channel(image, 'channel', WIDTH, HEIGHT, 50.0, (255, 0, 0))
        image.add_channel(channel, 0)
        channel.get_pixel_rgn(0, 0, WIDTH, HEIGHT)[:, :] = colours(WIDTH * HEIGHT, 1, 3)
        selection = image.selection  # a 10 x 10 square selected
        selection.get_pixel_rgn(0, 0, 10, 10)[:, :] = b'\xff' * 100
        drawables = (layer, mask, channel, selection)
        before = [layer_bytes(d) for d in drawables]
        morv.pdb.morv_image_convert_srgb(image, 0)
        after = [layer_bytes(d) for d in drawables]
        self.assertNotEqual(after[0], before[0])
        self.assertEqual(after[1:], before[1:])
        # The whole layer, whatever is selected: a pixel outside the selection changed too.
        rgb, _ = split(after[0], 4, True)
        original, _ = split(before[0], 4, True)
        self.assertNotEqual(rgb[-300:], original[-300:])

    def test_profiles_that_cannot_be_used_change_nothing(self):
        wide = PROFILES['wide']
        no_tags = bytearray(wide[:128]) + bytearray(4)
        no_tags[0:4] = bytearray([0, 0, 0, 132])
        cmyk = iccprofiles.bare_profile(b'prtr', b'CMYK', b'Lab ')
        link = iccprofiles.bare_profile(b'link', b'RGB ', b'RGB ')
        abstract = iccprofiles.bare_profile(b'abst', b'Lab ', b'Lab ')
        cases = [
            # (base, the image's profile, destination (None: sRGB), message)
            (RGB, b'not a profile', None,
             "morv-image-convert-srgb: the image's colour profile cannot be read: Read from memory "
             "error. Got 13 bytes, block should be of 128 bytes"),
            (RGB, wide[:200], None,
             "morv-image-convert-srgb: the image's colour profile cannot be read: Read from memory "
             "error. Got 0 bytes, block should be of 4 bytes"),
            (RGB, bytes(no_tags), None,
             "morv-image-convert-srgb: the image's colour profile cannot be used: Couldn't link "
             "the profiles"),
            (RGB, None, b'not a profile',
             "morv-image-convert-color-profile: the profile given cannot be read: Read from memory "
             "error. Got 13 bytes, block should be of 128 bytes"),
            (RGB, wide, bytes(no_tags),
             "morv-image-convert-color-profile: the profile given cannot be used: Couldn't link "
             "the profiles"),
            (RGB, PROFILES['gray 1.8'], None,
             "morv-image-convert-srgb: the image's colour profile is a gray profile; an RGB image "
             "takes an RGB one"),
            (RGB, cmyk, None,
             "morv-image-convert-srgb: the image's colour profile is a CMYK profile; an RGB image "
             "takes an RGB one"),
            (GRAY, None, wide,
             "morv-image-convert-color-profile: the profile given is an RGB profile; a gray image "
             "takes a gray one"),
            (INDEXED, None, PROFILES['gray 1.8'],
             "morv-image-convert-color-profile: the profile given is a gray profile; an indexed "
             "image takes an RGB one"),
            (RGB, link, None,
             "morv-image-convert-srgb: the image's colour profile is a device link profile; only "
             "the profile of a device or a colour space converts an image"),
            (RGB, None, abstract,
             "morv-image-convert-color-profile: the profile given is an abstract profile; only the "
             "profile of a device or a colour space converts an image"),
        ]
        types = {RGB: [RGB_IMAGE, RGBA_IMAGE], GRAY: [GRAY_IMAGE], INDEXED: [INDEXED_IMAGE]}
        for base, profile, destination, message in cases:
            image = new_image(base, types[base], profile)
            before = [layer_bytes(layer) for layer in image.layers]
            colormap = image.colormap if base == INDEXED else None
            image.clean_all()
            self.assertRaisesMessage(RuntimeError, message, convert, image, destination, 1, 1)
            self.assertEqual([layer_bytes(layer) for layer in image.layers], before, message)
            if base == INDEXED:
                self.assertEqual(image.colormap, colormap)
            parasite = image.parasite_find('icc-profile')
            self.assertEqual(parasite.data if parasite else None, profile, message)
            self.assertFalse(image.dirty, message)

    def test_calling_errors(self):
        image = new_image(RGB, [RGB_IMAGE])
        cases = [
            ('morv-image-convert-srgb', [image.ID, 4],
             'morv-image-convert-srgb: intent 4 is not 0 (perceptual), 1 (relative colorimetric), '
             '2 (saturation) or 3 (absolute colorimetric)'),
            ('morv-image-convert-srgb', [image.ID, -1],
             'morv-image-convert-srgb: intent -1 is not 0 (perceptual), 1 (relative colorimetric), '
             '2 (saturation) or 3 (absolute colorimetric)'),
            ('morv-image-convert-color-profile', [image.ID, 0, b'', 1, 2],
             'morv-image-convert-color-profile: black-point-compensation must be 0 or 1, not 2'),
            ('morv-image-convert-color-profile', [image.ID, 0, b'', 7, 0],
             'morv-image-convert-color-profile: intent 7 is not 0 (perceptual), 1 (relative '
             'colorimetric), 2 (saturation) or 3 (absolute colorimetric)'),
            ('morv-color-set-convert-on-load', [2, 0, 1],
             'morv-color-set-convert-on-load: convert must be 0 or 1, not 2'),
            ('morv-color-set-convert-on-load', [1, 4, 1],
             'morv-color-set-convert-on-load: intent 4 is not 0 (perceptual), 1 (relative '
             'colorimetric), 2 (saturation) or 3 (absolute colorimetric)'),
            ('morv-color-set-convert-on-load', [1, 0, -1],
             'morv-color-set-convert-on-load: black-point-compensation must be 0 or 1, not -1'),
        ]
        before = layer_bytes(image.layers[0])
        for name, args, message in cases:
            self.assertEqual(hostsim.run_procedure(name, args), (STATUS_CALLING_ERROR, ()), message)
            self.assertEqual(hostsim.pdb_error(), message)
        self.assertEqual(layer_bytes(image.layers[0]), before)
        self.assertIsNone(image.parasite_find('icc-profile'))
        self.assertEqual(morv.pdb.morv_color_get_convert_on_load(), (0, 0, 1))

    def test_a_failing_procedure_changes_nothing(self):
        image = new_image(RGB, [RGB_IMAGE], PROFILES['wide'])
        before = layer_bytes(image.layers[0])
        for name in ('morv-image-convert-srgb', 'morv-image-convert-color-profile'):
            hostsim.fail(name)
            status, values = hostsim.run_procedure(
                name, [image.ID, 1] if name.endswith('srgb') else [image.ID, 0, b'', 1, 1])
            self.assertEqual((status, values), (STATUS_EXECUTION_ERROR, ()))
            self.assertEqual(layer_bytes(image.layers[0]), before)
            self.assertEqual(image.parasite_find('icc-profile').data, PROFILES['wide'])
        morv.pdb.morv_image_convert_srgb(image, 1)  # the faults were used up
        self.assertNotEqual(layer_bytes(image.layers[0]), before)

    def test_the_procedures_are_documented(self):
        for name, params in [
                ('morv-image-convert-color-profile',
                 ['image', 'num-bytes', 'profile', 'intent', 'black-point-compensation']),
                ('morv-image-convert-srgb', ['image', 'intent']),
                ('morv-color-set-convert-on-load', ['convert', 'intent', 'black-point-compensation']),
                ('morv-color-get-convert-on-load', [])]:
            info = hostsim.procedure_info(name)
            self.assertEqual([p[1] for p in info['params']], params, name)
            self.assertTrue(info['blurb'] and len(info['help']) > len(info['blurb']), name)
            self.assertTrue(all(p[2] for p in info['params'] + info['returns']), name)


class OnLoad(HostTestCase):

    def setUp(self):
        HostTestCase.setUp(self)
        self.dir = tempfile.mkdtemp(prefix='morv-color-')

    def tearDown(self):
        shutil.rmtree(self.dir)
        HostTestCase.tearDown(self)

    def path(self, name):
        return os.path.join(self.dir, name)

    def host_jpeg(self, name, base, profile):
        """A JPEG the host writes of an image of BASE with PROFILE (None: none)."""
        image = new_image(base, [RGB_IMAGE if base == RGB else GRAY_IMAGE], profile)
        path = self.path(name)
        morv.pdb.file_jpeg_save(image, image.layers[0], path, path, 95, 0, 0, 0, 0, '')
        morv.pdb.morv_image_delete(image)
        return path

    def pillow_jpeg(self, name, mode, profile):
        size = (WIDTH, HEIGHT)
        picture = PILImage.frombytes(mode, size, colours(WIDTH * HEIGHT, len(mode), 5))
        with open(self.path(name), 'wb') as f:
            f.write(pillow_jpeg(picture, quality=95, icc_profile=profile))
        return self.path(name)

    def load(self, path):
        return morv.pdb.file_load(path, path)

    def test_the_settings(self):
        self.assertEqual(morv.pdb.morv_color_get_convert_on_load(), (0, 0, 1))
        self.assertEqual([hostsim.setting(n) for n in
                          ('convert_on_load', 'convert_on_load_intent', 'convert_on_load_bpc')],
                         [0, 0, 1])
        morv.pdb.morv_color_set_convert_on_load(1, 3, 0)
        self.assertEqual(morv.pdb.morv_color_get_convert_on_load(), (1, 3, 0))
        self.assertEqual([hostsim.setting(n) for n in
                          ('convert_on_load', 'convert_on_load_intent', 'convert_on_load_bpc')],
                         [1, 3, 0])
        for name, value in [('convert_on_load', 2), ('convert_on_load_intent', 4),
                            ('convert_on_load_bpc', -1)]:
            self.assertRaises(ValueError, hostsim.set_setting, name, value)
        hostsim.reset()
        self.assertEqual(morv.pdb.morv_color_get_convert_on_load(), (0, 0, 1))

    @needs_pillow
    def test_file_load_converts_to_srgb_when_asked(self):
        files = [(self.pillow_jpeg('wide.jpg', 'RGB', PROFILES['wide']), 'RGB', PROFILES['wide']),
                 (self.pillow_jpeg('printer.jpg', 'RGB', PROFILES['printer']), 'RGB',
                  PROFILES['printer']),
                 (self.pillow_jpeg('gray.jpg', 'L', PROFILES['gray 1.8']), 'L', PROFILES['gray 1.8'])]
        for path, mode, profile in files:
            decoded = pillow_pixels(path, mode)[2]
            # Off, the default: the file's pixels and profile, as the format's own load gives them.
            plain = self.load(path)
            self.assertEqual(layer_bytes(plain.layers[0]), decoded)
            self.assertEqual(plain.parasite_find('icc-profile').data, profile)
            for intent, bpc in [(0, 1), (1, 0), (3, 1)]:
                morv.pdb.morv_color_set_convert_on_load(1, intent, bpc)
                image = self.load(path)
                srgb = host_srgb(GRAY if mode == 'L' else RGB)
                self.assertEqual(image.parasite_find('icc-profile').data, srgb)
                expected = pillow_convert(decoded, mode, profile, srgb, intent, bpc)
                self.assertLessEqual(max_difference(layer_bytes(image.layers[0]), expected),
                                     TOLERANCE, path)
                self.assertFalse(image.dirty)
                # The format's own procedure never converts.
                own = morv.pdb.file_jpeg_load(path, path, 0)
                self.assertEqual(layer_bytes(own.layers[0]), decoded)
                self.assertEqual(own.parasite_find('icc-profile').data, profile)
            morv.pdb.morv_color_set_convert_on_load(0, 0, 1)

    @needs_pillow
    def test_the_photographs_convert_as_pillow_converts_them(self):
        for name in ('rocket.jpg', 'hubble_deep_field.jpg'):
            path = photo(self, name)
            with open(path, 'rb') as f:
                embedded = PILImage.open(io.BytesIO(f.read())).info['icc_profile']
            decoded = pillow_pixels(path, 'RGB')[2]
            srgb = host_srgb()
            morv.pdb.morv_color_set_convert_on_load(1, 0, 1)
            image = self.load(path)
            self.assertLessEqual(max_difference(layer_bytes(image.layers[0]),
                                                pillow_convert(decoded, 'RGB', embedded, srgb, 0, 1)),
                                 TOLERANCE, name)
            morv.pdb.morv_color_set_convert_on_load(0, 0, 1)
            image = self.load(path)
            self.assertEqual(image.parasite_find('icc-profile').data, embedded)
            morv.pdb.morv_image_convert_srgb(image, RENDERING_INTENT_ABSOLUTE_COLORIMETRIC)
            self.assertLessEqual(max_difference(layer_bytes(image.layers[0]),
                                                pillow_convert(decoded, 'RGB', embedded, srgb, 3, 1)),
                                 TOLERANCE, name)

    def test_a_profile_that_cannot_be_used_is_kept_and_the_load_goes_on(self):
        cases = [
            ('damaged.jpg', RGB, b'not a profile at all',
             "the image's colour profile cannot be read: Read from memory error. Got 20 bytes, "
             "block should be of 128 bytes"),
            ('cmyk.jpg', RGB, iccprofiles.bare_profile(b'prtr', b'CMYK', b'Lab '),
             "the image's colour profile is a CMYK profile; an RGB image takes an RGB one"),
            ('rgb-on-gray.jpg', GRAY, PROFILES['wide'],
             "the image's colour profile is an RGB profile; a gray image takes a gray one"),
        ]
        for name, base, profile, reason in cases:
            path = self.host_jpeg(name, base, profile)
            plain = layer_bytes(self.load(path).layers[0])
            morv.pdb.morv_color_set_convert_on_load(1, 0, 1)
            with CapturedFd(2) as err:
                image = self.load(path)
            self.assertEqual(err.text, "morv: '%s': not converted to sRGB (%s); the profile is "
                             "kept as it is\n" % (path, reason))
            self.assertEqual(image.parasite_find('icc-profile').data, profile)
            self.assertEqual(layer_bytes(image.layers[0]), plain)
            self.assertFalse(image.dirty)
            morv.pdb.morv_color_set_convert_on_load(0, 0, 1)

    def test_a_file_without_a_profile_loads_as_it_is(self):
        for base in (RGB, GRAY):
            path = self.host_jpeg('plain.jpg', base, None)
            plain = layer_bytes(self.load(path).layers[0])
            morv.pdb.morv_color_set_convert_on_load(1, 0, 1)
            with CapturedFd(2) as err:
                image = self.load(path)
            self.assertEqual(err.text, '')
            self.assertEqual(layer_bytes(image.layers[0]), plain)
            self.assertIsNone(image.parasite_find('icc-profile'))
            morv.pdb.morv_color_set_convert_on_load(0, 0, 1)


if __name__ == '__main__':
    unittest.main()
