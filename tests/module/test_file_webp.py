"""WebP files through file-webp-load, file-webp-save, file-load and file-save, checked against
Pillow (Python 3's python3-pil) decoding the same files: still fixtures Pillow writes (lossy
and lossless, with and without alpha), the real photographs set-up fetches, animations (Pillow's
own and ones put together here chunk by chunk, their frames composited as the container says
and set against Pillow's), files the host writes, the ICC profile, EXIF and XMP chunks kept
byte for byte, and damaged files that must fail with a reason or load, never crash."""
from __future__ import print_function

import io
import math
import os
import random
import shutil
import struct
import tempfile
import unittest

import hostsim
import morv
from filecorpus import DamagedLoads, bit_flipped, truncations
from hostcase import HostTestCase
from hostcodes import (GRAY, GRAYA_IMAGE, GRAY_IMAGE, INDEXED, INDEXED_IMAGE, RGB, RGBA_IMAGE,
                       RGB_IMAGE)
from imagefiles import PILImage, exif_block, needs_pillow, photo, read_file
from streams import CapturedFd

WEBP_MAGIC = b'WEBP'
ANIMATION, ALPHA, EXIF, XMP, ICC = 0x02, 0x10, 0x08, 0x04, 0x20  # the VP8X flags


# ---- The container, read and put together here from its definition -----------------------

def riff_chunks(data):
    """The chunks of a WebP file: (fourcc, payload) pairs in their order."""
    assert data[:4] == b'RIFF' and data[8:12] == WEBP_MAGIC, 'not a WebP file'
    assert struct.unpack('<I', data[4:8])[0] + 8 == len(data), 'the RIFF size is not the file\'s'
    found, at = [], 12
    while at < len(data):
        length = struct.unpack('<I', data[at + 4:at + 8])[0]
        found.append((data[at:at + 4], data[at + 8:at + 8 + length]))
        at += 8 + length + (length & 1)
    return found


def chunk(fourcc, payload):
    return fourcc + struct.pack('<I', len(payload)) + payload + (b'\0' if len(payload) % 2 else b'')


def riff(*chunks):
    body = WEBP_MAGIC + b''.join(chunks)
    return b'RIFF' + struct.pack('<I', len(body)) + body


def u24(value):
    return struct.pack('<I', value)[:3]


def read_u24(data):
    return struct.unpack('<I', data[:3] + b'\0')[0]


def image_chunks(data):
    """The chunks of a still file that make its picture (ALPH and VP8, or VP8L), as bytes."""
    return b''.join(chunk(fourcc, payload) for fourcc, payload in riff_chunks(data)
                    if fourcc in (b'ALPH', b'VP8 ', b'VP8L'))


class AnimationFrame(object):
    def __init__(self, x, y, width, height, duration, blend, dispose, data):
        self.x, self.y, self.width, self.height = x, y, width, height
        self.duration, self.blend, self.dispose, self.data = duration, blend, dispose, data


def animation(canvas, frames, loop=0, background=(255, 255, 255, 255), flags=ANIMATION | ALPHA,
              before=(), after=()):
    """The bytes of an animated file: `frames` of AnimationFrame, `before` and `after` chunks
    (bytes) around the frames."""
    vp8x = chunk(b'VP8X', struct.pack('<I', flags) + u24(canvas[0] - 1) + u24(canvas[1] - 1))
    anim = chunk(b'ANIM', bytes(bytearray(background)) + struct.pack('<H', loop))
    anmf = [chunk(b'ANMF', u24(f.x // 2) + u24(f.y // 2) + u24(f.width - 1) + u24(f.height - 1)
                  + u24(f.duration) + bytes(bytearray([(0 if f.blend else 2) | (1 if f.dispose else 0)]))
                  + f.data) for f in frames]
    return riff(vp8x, *(list(before) + [anim] + anmf + list(after)))


def frames_of(data):
    """The ANMF headers of an animated file: AnimationFrame without data."""
    frames = []
    for fourcc, payload in riff_chunks(data):
        if fourcc == b'ANMF':
            flags = bytearray(payload[15:16])[0]
            frames.append(AnimationFrame(read_u24(payload[0:3]) * 2, read_u24(payload[3:6]) * 2,
                                         read_u24(payload[6:9]) + 1, read_u24(payload[9:12]) + 1,
                                         read_u24(payload[12:15]), not flags & 2, bool(flags & 1),
                                         None))
    return frames


def composite(canvas, frames, pixels):
    """What each frame shows: the frames' RGBA pixels drawn on a transparent canvas, blended
    over it (non-premultiplied "over") or replacing it, their rectangle cleared after them when
    they are disposed."""
    width, height = canvas
    shown, picture = [], bytearray(width * height * 4)
    for frame, data in zip(frames, pixels):
        data = bytearray(data)
        for row in range(frame.height):
            for col in range(frame.width):
                s = data[(row * frame.width + col) * 4:(row * frame.width + col) * 4 + 4]
                at = ((frame.y + row) * width + frame.x + col) * 4
                if not frame.blend or s[3] == 255:
                    picture[at:at + 4] = s
                elif s[3]:
                    d = picture[at:at + 4]
                    under = d[3] * (255 - s[3]) / 255.0
                    alpha = s[3] + under
                    picture[at:at + 4] = bytearray(
                        [int((s[c] * s[3] + d[c] * under) / alpha + 0.5) for c in range(3)]
                        + [int(alpha + 0.5)])
        shown.append(bytes(picture))
        if frame.dispose:
            for row in range(frame.height):
                at = ((frame.y + row) * width + frame.x) * 4
                picture[at:at + frame.width * 4] = bytearray(frame.width * 4)
    return shown


# ---- Pictures and Pillow -------------------------------------------------------------------

def pattern(width, height, mode='RGB', seed=1, alphas=None):
    """A PIL picture with edges, gradients and noise, whose every channel differs; `alphas`,
    when given, the values its alpha takes."""
    rng = random.Random(seed)
    bands = []
    for band in range(len(mode)):
        if mode[band] == 'A' and alphas is not None:
            data = bytearray(alphas[(x // 5 + y // 3) % len(alphas)]
                             for y in range(height) for x in range(width))
        else:
            data = bytearray((x * (3 + band) + y * (5 + 2 * band) + (64 if (x // 9 + y // 7) % 2 else 0)
                              + rng.randrange(64)) % 256 for y in range(height) for x in range(width))
        bands.append(PILImage.frombytes('L', (width, height), bytes(data)))
    return PILImage.merge(mode, bands) if len(bands) > 1 else bands[0]


def pillow_webp(image, **options):
    out = io.BytesIO()
    image.save(out, 'WEBP', **options)
    return out.getvalue()


def pillow_decoded(path, mode):
    with open(path, 'rb') as f:
        image = PILImage.open(io.BytesIO(f.read()))
        return image.size, image.convert(mode).tobytes()


def pillow_frames(path):
    """The RGBA pictures Pillow shows for each frame of an animated file."""
    with open(path, 'rb') as f:
        image = PILImage.open(io.BytesIO(f.read()))
        shown = []
        for number in range(image.n_frames):
            image.seek(number)
            shown.append(image.convert('RGBA').tobytes())
        return shown


def layer_bytes(layer):
    return layer.get_pixel_rgn(0, 0, layer.width, layer.height)[:, :]


def as_rgba(layer):
    data = bytearray(layer_bytes(layer))
    if layer.bpp == 4:
        return bytes(data)
    return b''.join(bytes(data[p:p + 3]) + b'\xff' for p in range(0, len(data), 3))


def visible(rgba):
    """RGBA pixels with the colour of the fully transparent ones, which nothing shows, as 0."""
    data = bytearray(rgba)
    for p in range(0, len(data), 4):
        if data[p + 3] == 0:
            data[p:p + 3] = b'\0\0\0'
    return bytes(data)


def psnr(a, b):
    """The peak signal-to-noise ratio of two pictures' bytes, in dB."""
    error = sum((x - y) ** 2 for x, y in zip(bytearray(a), bytearray(b))) / float(len(a))
    return 10 * math.log10(255 * 255 / error) if error else float('inf')


def differences(a, b):
    """(largest, mean) difference of two byte strings of the same length."""
    pairs = [abs(x - y) for x, y in zip(bytearray(a), bytearray(b))]
    return max(pairs), sum(pairs) / float(len(pairs))


class Files(HostTestCase):

    def setUp(self):
        HostTestCase.setUp(self)
        self.dir = tempfile.mkdtemp(prefix='morv-webp-')

    def tearDown(self):
        shutil.rmtree(self.dir)
        HostTestCase.tearDown(self)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        with open(self.path(name), 'wb') as f:
            f.write(data)
        return self.path(name)

    def load(self, path):
        return morv.pdb.file_webp_load(path, path)

    def save(self, image, name, quality=90.0, lossless=0, method=4, drawable=None):
        path = self.path(name)
        morv.pdb.file_webp_save(image, drawable or image.layers[0], path, path, quality, lossless,
                                method)
        return path

    def picture(self, width, height, alpha=False, seed=1, alphas=(0, 255, 128, 31, 200)):
        """A host RGB image of edges, gradients and noise; with alpha, of the values `alphas`."""
        rng = random.Random(seed)
        image = morv.Image(width, height, RGB)
        layer = morv.Layer(image, 'picture', width, height, RGBA_IMAGE if alpha else RGB_IMAGE,
                           100.0, 0)
        image.add_layer(layer, 0)
        channels = 4 if alpha else 3
        layer.get_pixel_rgn(0, 0, width, height)[:, :] = bytes(bytearray(
            alphas[(x // 5 + y // 3) % len(alphas)] if c == 3 else
            (x * (3 + c) + y * (5 + 2 * c) + (64 if (x // 9 + y // 7) % 2 else 0) + rng.randrange(64)) % 256
            for y in range(height) for x in range(width) for c in range(channels)))
        return image

    def lossless_still(self, width, height, seed, alphas=(0, 255, 90)):
        """The bytes of a lossless RGBA file the host writes, and its pixels."""
        image = self.picture(width, height, alpha=True, seed=seed, alphas=alphas)
        path = self.save(image, 'frame-%d.webp' % seed, lossless=1)
        return read_file(path), layer_bytes(image.layers[0])


class Decoding(Files):

    @needs_pillow
    def test_still_fixtures_decode_as_pillow_decodes_them(self):
        # (name, mode, size, save options): every file decodes to Pillow's pixels exactly, the
        # same libwebp with its default (fancy) upsampling; a file with alpha gives RGBA.
        cases = [
            ('lossy', 'RGB', (67, 45), dict(quality=90)),
            ('lossy low quality', 'RGB', (64, 64), dict(quality=5, method=0)),
            ('lossy best', 'RGB', (33, 70), dict(quality=100, method=6)),
            ('lossy alpha', 'RGBA', (91, 77), dict(quality=80)),
            ('lossy alpha exact', 'RGBA', (40, 50), dict(quality=60, exact=True)),
            ('lossless', 'RGB', (130, 9), dict(lossless=True)),
            ('lossless alpha', 'RGBA', (129, 65), dict(lossless=True, exact=True)),
            ('lossless fast', 'RGBA', (50, 50), dict(lossless=True, quality=0, method=0)),
            ('gray lossless', 'L', (70, 33), dict(lossless=True)),
            ('one pixel', 'RGB', (1, 1), dict()),
            ('one column', 'RGBA', (1, 200), dict(lossless=True)),
        ]
        for name, mode, size, options in cases:
            source = pattern(size[0], size[1], mode, alphas=(0, 255, 17, 128, 240))
            path = self.write(name + '.webp', pillow_webp(source, **options))
            image = self.load(path)
            layer = image.layers[0]
            alpha = 'A' in mode
            self.assertEqual((image.base_type, image.width, image.height), (RGB,) + size, name)
            self.assertEqual((layer.name, layer.bpp, layer.offsets), ('Background', 4 if alpha else 3, (0, 0)), name)
            expected = pillow_decoded(path, 'RGBA' if alpha else 'RGB')
            self.assertTrue(layer_bytes(layer) == expected[1], '%s: pixels differ from Pillow\'s' % name)
            if options.get('lossless') and (options.get('exact') or not alpha):
                self.assertTrue(layer_bytes(layer) == source.convert('RGBA' if alpha else 'RGB').tobytes(), name)

    @needs_pillow
    def test_real_photographs_decode_as_pillow_decodes_them(self):
        for name in ('astronaut.png', 'chelsea.png', 'coffee.png', 'motorcycle_left.png',
                     'rocket.jpg', 'retina.jpg', 'hubble_deep_field.jpg'):
            source = PILImage.open(photo(self, name)).convert('RGB')
            options = [dict(quality=80), dict(quality=95, method=6)]
            if name in ('astronaut.png', 'chelsea.png'):
                options.append(dict(lossless=True))
            for option in options:
                path = self.write('photo.webp', pillow_webp(source, **option))
                layer = self.load(path).layers[0]
                self.assertEqual((layer.width, layer.height), source.size, name)
                self.assertTrue(layer_bytes(layer) == pillow_decoded(path, 'RGB')[1], (name, option))
                if option.get('lossless'):
                    self.assertTrue(layer_bytes(layer) == source.tobytes(), name)
        # An RGBA photograph: the astronaut with a gradient of alpha, lossy and lossless.
        source = PILImage.open(photo(self, 'astronaut.png')).convert('RGB')
        alpha = PILImage.linear_gradient('L').resize(source.size)
        source.putalpha(alpha)
        for option in (dict(quality=85), dict(lossless=True, exact=True)):
            path = self.write('alpha.webp', pillow_webp(source, **option))
            layer = self.load(path).layers[0]
            self.assertEqual(layer.bpp, 4)
            self.assertTrue(layer_bytes(layer) == pillow_decoded(path, 'RGBA')[1], option)

    def test_an_animation_gives_a_layer_a_frame_at_its_offsets(self):
        # Frames put together here: their sizes, offsets, durations, blending and disposal as
        # the ANMF chunks say, each from a lossless still the host wrote. The frames blended
        # over others are opaque or transparent, so that what is shown is exact.
        sizes = [((48, 32), (0, 0)), ((20, 10), (10, 6)), ((7, 31), (40, 0)), ((48, 2), (0, 30))]
        alphas = [(0, 255, 90), (0, 255, 90), (0, 255), (0, 255)]
        stills = [self.lossless_still(w, h, seed=n + 1, alphas=alphas[n])
                  for n, ((w, h), _) in enumerate(sizes)]
        frames = [AnimationFrame(x, y, w, h, duration, blend, dispose, image_chunks(data))
                  for ((w, h), (x, y)), (data, _), duration, blend, dispose in
                  zip(sizes, stills, [100, 40, 0, 16777215], [True, False, True, True],
                      [False, True, False, True])]
        path = self.write('anim.webp', animation((48, 32), frames, loop=3))
        image = self.load(path)
        self.assertEqual((image.width, image.height, image.base_type), (48, 32, RGB))
        layers = list(reversed(image.layers))  # the first frame at the bottom
        self.assertEqual([layer.name for layer in layers], [
            'Frame 1 (100 ms)', 'Frame 2 (40 ms)', 'Frame 3 (0 ms)', 'Frame 4 (16777215 ms)'])
        self.assertEqual(image.active_layer.name, 'Frame 4 (16777215 ms)')
        for layer, ((w, h), (x, y)), (_, pixels) in zip(layers, sizes, stills):
            self.assertEqual((layer.width, layer.height, layer.offsets, layer.bpp), (w, h, (x, y), 4))
            self.assertTrue(layer_bytes(layer) == pixels, layer.name)
        if PILImage is None:
            return
        self.assertEqual([visible(shown) for shown in pillow_frames(path)],
                         [visible(shown) for shown in composite((48, 32), frames, [p for _, p in stills])])
        # Translucent frames blended over others: within a level of rounding of the blend.
        translucent = [self.lossless_still(w, h, seed=n + 5, alphas=(0, 255, 90, 200))
                       for n, ((w, h), _) in enumerate(sizes)]
        for frame, (data, _) in zip(frames, translucent):
            frame.data, frame.blend = image_chunks(data), True
        path = self.write('translucent.webp', animation((48, 32), frames))
        layers = list(reversed(self.load(path).layers))
        self.assertTrue(all(layer_bytes(layer) == pixels for layer, (_, pixels) in zip(layers, translucent)))
        shown = composite((48, 32), frames, [p for _, p in translucent])
        for number, (ours, pillows) in enumerate(zip(shown, pillow_frames(path))):
            self.assertLessEqual(differences(visible(ours), visible(pillows))[0], 1, number + 1)

    def test_a_frame_without_alpha_gives_an_rgb_layer(self):
        opaque = self.picture(16, 12, seed=4)
        opaque_data = read_file(self.save(opaque, 'opaque.webp', lossless=1))
        lossy = read_file(self.save(self.picture(16, 12, alpha=True, seed=5), 'lossy.webp', 75.0))
        self.assertEqual([c for c, _ in riff_chunks(lossy)], [b'VP8X', b'ALPH', b'VP8 '])
        frames = [AnimationFrame(0, 0, 16, 12, 70, True, False, image_chunks(opaque_data)),
                  AnimationFrame(0, 0, 16, 12, 80, True, False, image_chunks(lossy))]
        path = self.write('mixed.webp', animation((16, 12), frames))
        layers = list(reversed(self.load(path).layers))
        self.assertEqual([(layer.name, layer.bpp) for layer in layers],
                         [('Frame 1 (70 ms)', 3), ('Frame 2 (80 ms)', 4)])
        self.assertTrue(layer_bytes(layers[0]) == layer_bytes(opaque.layers[0]))
        still = self.load(self.path('lossy.webp')).layers[0]
        self.assertTrue(layer_bytes(layers[1]) == layer_bytes(still))

    @needs_pillow
    def test_pillows_animations_composite_to_the_frames_it_shows(self):
        # Pillow's encoder cuts frames to what changes and chooses blending and disposal; the
        # layers drawn as the file says give exactly what Pillow shows.
        base = pattern(60, 40, 'RGBA', seed=3, alphas=(255,))
        moving = []
        for n in range(5):
            frame = base.copy()
            frame.paste((255, 40 * n, 0, 255), (5 + 9 * n, 8, 17 + 9 * n, 20))
            moving.append(frame)
        translucent = [pattern(30, 20, 'RGBA', seed=n, alphas=(255, 100, 0, 30)) for n in range(3)]
        cases = [
            ('lossless moving box', moving, dict(lossless=True, duration=[80, 120, 60, 200, 40])),
            ('lossy moving box', moving, dict(quality=90, duration=50, minimize_size=True)),
            ('mixed', moving, dict(quality=70, allow_mixed=True, duration=30, kmax=2)),
            ('translucent', translucent, dict(lossless=True, duration=100)),
        ]
        for name, pictures, options in cases:
            path = self.write('pillow-anim.webp', pillow_webp(pictures[0], save_all=True,
                                                                append_images=pictures[1:], **options))
            data = read_file(path)
            frames = frames_of(data)
            self.assertEqual(len(frames), len(pictures), name)
            image = self.load(path)
            layers = list(reversed(image.layers))
            self.assertEqual([layer.name for layer in layers],
                             ['Frame %d (%d ms)' % (n + 1, f.duration) for n, f in enumerate(frames)], name)
            self.assertEqual([(layer.offsets, layer.width, layer.height) for layer in layers],
                             [((f.x, f.y), f.width, f.height) for f in frames], name)
            shown = composite(pictures[0].size, frames, [as_rgba(layer) for layer in layers])
            for number, (ours, pillows) in enumerate(zip(shown, pillow_frames(path))):
                largest = differences(visible(ours), visible(pillows))[0]
                self.assertEqual(largest, 0, (name, number + 1))

    def test_file_load_reads_webp_by_its_first_bytes_and_file_save_by_extension(self):
        image = self.picture(9, 7, alpha=True)
        for name in ('a.webp', 'b.WEBP', 'c.x.WebP'):
            path = self.path(name)
            morv.pdb.file_save(image, image.layers[0], path, path)
            self.assertEqual(read_file(path)[8:12], WEBP_MAGIC, name)
        shutil.copy(self.path('a.webp'), self.path('disguised.png'))
        shutil.copy(self.path('a.webp'), self.path('noext'))
        for name in ('a.webp', 'disguised.png', 'noext'):
            loaded = morv.pdb.file_load(self.path(name), self.path(name))
            self.assertEqual((loaded.width, loaded.height, loaded.layers[0].bpp), (9, 7, 4), name)
            self.assertEqual(loaded.filename, self.path(name))
        # file-save writes lossy at quality 90 with libwebp's method 4: what file-webp-save
        # writes with them.
        self.assertEqual(read_file(self.path('a.webp')), read_file(self.save(image, 'same.webp', 90.0, 0, 4)))


class Saving(Files):

    def test_lossless_files_give_every_pixel_back(self):
        # (name, image type, layer type, fill of bytes, the pixels expected back as RGB(A))
        cases = [('rgb', RGB, RGB_IMAGE, 3), ('rgba', RGB, RGBA_IMAGE, 4), ('gray', GRAY, GRAY_IMAGE, 1),
                 ('gray alpha', GRAY, GRAYA_IMAGE, 2)]
        rng = random.Random(9)
        for name, base, kind, bpp in cases:
            image = morv.Image(37, 21, base)
            layer = morv.Layer(image, name, 37, 21, kind, 100.0, 0)
            image.add_layer(layer, 0)
            data = bytes(bytearray(rng.randrange(256) for _ in range(37 * 21 * bpp)))
            layer.get_pixel_rgn(0, 0, 37, 21)[:, :] = data
            loaded = self.load(self.save(image, name + '.webp', 100.0, 1, 6)).layers[0]
            raw = bytearray(data)
            if bpp in (1, 2):  # gray as equal parts, alpha kept
                raw = bytearray(b for p in range(0, len(raw), bpp)
                                for b in [raw[p]] * 3 + ([raw[p + 1]] if bpp == 2 else []))
            self.assertEqual(loaded.bpp, 4 if bpp in (2, 4) else 3, name)
            self.assertTrue(layer_bytes(loaded) == bytes(raw), name)

    def test_indexed_drawables_and_channels_are_written_as_they_show(self):
        indexed = morv.Image(16, 8, INDEXED)
        indexed.colormap = b'\x00\xff\x00' + b'\xff\x00\xff' + b'\x10\x20\x30'
        layer = morv.Layer(indexed, 'i', 16, 8, INDEXED_IMAGE, 100.0, 0)
        indexed.add_layer(layer, 0)
        layer.get_pixel_rgn(0, 0, 16, 8)[:, :] = bytes(bytearray((x + y) % 3 for y in range(8) for x in range(16)))
        loaded = self.load(self.save(indexed, 'indexed.webp', lossless=1)).layers[0]
        expected = b''.join(indexed.colormap[3 * ((x + y) % 3):3 * ((x + y) % 3) + 3]
                            for y in range(8) for x in range(16))
        self.assertTrue(layer_bytes(loaded) == expected)

        gray = morv.Image(20, 10, GRAY)
        gray.add_layer(morv.Layer(gray, 'g', 20, 10, GRAY_IMAGE, 100.0, 0), 0)
        channel = morv.Channel(gray, 'mask', 20, 10, 50.0, (0, 0, 0))
        gray.add_channel(channel, 0)
        channel.get_pixel_rgn(0, 0, 20, 10)[:, :] = bytes(bytearray(range(200)))
        loaded = self.load(self.save(gray, 'channel.webp', lossless=1, drawable=channel)).layers[0]
        self.assertTrue(layer_bytes(loaded) == b''.join(bytes(bytearray([v] * 3)) for v in range(200)))

    def test_the_settings_reach_the_file(self):
        image = self.picture(96, 70)
        with_alpha = self.picture(96, 70, alpha=True)
        # (image, quality, lossless, the chunks of the file)
        cases = [(image, 90.0, 0, [b'VP8 ']), (image, 50.0, 1, [b'VP8L']),
                 (with_alpha, 75.0, 0, [b'VP8X', b'ALPH', b'VP8 ']), (with_alpha, 75.0, 1, [b'VP8L'])]
        for picture, quality, lossless, chunks in cases:
            path = self.save(picture, 'settings.webp', quality, lossless)
            self.assertEqual([c for c, _ in riff_chunks(read_file(path))], chunks, (quality, lossless))
            if lossless:
                self.assertTrue(layer_bytes(self.load(path).layers[0]) == layer_bytes(picture.layers[0]))
            if PILImage is not None:
                self.assertTrue(layer_bytes(self.load(path).layers[0]) ==
                                pillow_decoded(path, 'RGBA' if picture is with_alpha else 'RGB')[1])
        sizes = [os.path.getsize(self.save(image, 'q.webp', q)) for q in (0.0, 30.0, 70.5, 100.0)]
        self.assertEqual(sizes, sorted(sizes))
        self.assertEqual(len(set(sizes)), 4)
        fast, slow = [os.path.getsize(self.save(image, 'm.webp', 100.0, 1, m)) for m in (0, 6)]
        self.assertLess(slow, fast)

    @needs_pillow
    def test_a_lossy_round_trip_of_a_photograph_stays_close(self):
        path = photo(self, 'astronaut.png')
        image = morv.pdb.file_load(path, path)
        original = layer_bytes(image.layers[0])
        # (quality, the least PSNR and the largest mean difference from the original): lossy
        # WebP halves the colour's resolution, so edges of colour differ by tens of levels at
        # any quality; the whole stays close.
        ratios = []
        for quality, least, mean in [(100.0, 38.5, 2.0), (90.0, 36.5, 2.7), (50.0, 32.0, 4.5)]:
            saved = self.save(image, 'round.webp', quality)
            again = layer_bytes(self.load(saved).layers[0])
            self.assertTrue(again == pillow_decoded(saved, 'RGB')[1], quality)
            ratios.append(psnr(original, again))
            self.assertGreaterEqual(ratios[-1], least, quality)
            self.assertLessEqual(differences(original, again)[1], mean, quality)
        self.assertEqual(ratios, sorted(ratios, reverse=True))

    def test_lossy_alpha_is_kept_exactly(self):
        image = self.picture(64, 48, alpha=True)
        loaded = self.load(self.save(image, 'alpha.webp', 80.0)).layers[0]
        self.assertEqual(loaded.bpp, 4)
        self.assertEqual(bytearray(layer_bytes(loaded))[3::4], bytearray(layer_bytes(image.layers[0]))[3::4])

    def test_settings_out_of_range_are_calling_errors(self):
        image = self.picture(4, 4)
        layer = image.layers[0]
        path = self.path('bad.webp')
        cases = [
            ((-0.5, 0, 4), 'file-webp-save: quality must be from 0 to 100, not -0.5'),
            ((100.25, 0, 4), 'file-webp-save: quality must be from 0 to 100, not 100.25'),
            ((float('nan'), 0, 4), 'file-webp-save: quality must be from 0 to 100, not nan'),
            ((90.0, 2, 4), 'file-webp-save: lossless must be 0 or 1, not 2'),
            ((90.0, -1, 4), 'file-webp-save: lossless must be 0 or 1, not -1'),
            ((90.0, 0, 7), 'file-webp-save: method must be from 0 to 6, not 7'),
            ((90.0, 1, -1), 'file-webp-save: method must be from 0 to 6, not -1'),
        ]
        for settings, message in cases:
            self.assertRaisesMessage(RuntimeError, message, morv.pdb.file_webp_save, image, layer,
                                     path, path, *settings)
            self.assertFalse(os.path.exists(path))
        other = self.picture(4, 4)
        self.assertRaisesMessage(
            RuntimeError, 'file-webp-save: drawable (ID %d) does not belong to image (ID %d)'
            % (other.layers[0].ID, image.ID), morv.pdb.file_webp_save, image, other.layers[0],
            path, path, 90.0, 0, 4)
        self.assertRaisesMessage(RuntimeError, 'file-webp-save: no file name given',
                                 morv.pdb.file_webp_save, image, layer, '', '', 90.0, 0, 4)
        self.assertRaisesMessage(RuntimeError, 'file-webp-load: no file name given',
                                 morv.pdb.file_webp_load, '', '')

    def test_a_failed_save_leaves_the_file_as_it_was(self):
        image = morv.Image(16384, 1, RGB)
        layer = morv.Layer(image, 'wide', 16384, 1, RGB_IMAGE, 100.0, 0)
        image.add_layer(layer, 0)
        path = self.write('kept.webp', b'the file before')
        self.assertRaisesMessage(
            RuntimeError, "could not save '%s': the drawable of 16384x1 pixels is larger than "
            "the 16383 pixels a side a WebP file holds" % path,
            morv.pdb.file_webp_save, image, layer, path, path, 90.0, 0, 4)
        self.assertEqual(read_file(path), b'the file before')
        self.assertEqual(os.listdir(self.dir), ['kept.webp'])
        os.mkdir(self.path('folder.webp'))
        self.assertRaisesMessage(
            RuntimeError, "could not save '%s': it is a directory" % self.path('folder.webp'),
            morv.pdb.file_webp_save, image, layer, self.path('folder.webp'), '', 90.0, 0, 4)
        self.assertEqual(os.listdir(self.path('folder.webp')), [])
        self.assertEqual(sorted(os.listdir(self.dir)), ['folder.webp', 'kept.webp'])
        # The widest a file holds is written.
        image = morv.Image(16383, 2, RGB)
        image.add_layer(morv.Layer(image, 'widest', 16383, 2, RGB_IMAGE, 100.0, 0), 0)
        self.assertEqual(self.load(self.save(image, 'widest.webp', 50.0, 0, 0)).width, 16383)


class Metadata(Files):

    def metadata(self):
        profile = bytes(bytearray(random.Random(5).randrange(256) for _ in range(150001)))
        xmp = b'<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?><x:xmpmeta xmlns:x="adobe:ns:meta/"/>'
        return profile, exif_block(orientation=6, width=30, height=20, resolution=240), xmp

    def test_the_chunks_come_back_byte_for_byte(self):
        profile, exif, xmp = self.metadata()
        for alpha, lossless in [(False, 0), (True, 0), (True, 1)]:
            image = self.picture(30, 20, alpha=alpha)
            image.attach_new_parasite('icc-profile', 1, profile)
            image.attach_new_parasite('exif-data', 1, exif)
            image.attach_new_parasite('xmp-data', 1, xmp)
            image.resolution = (240.0, 240.0)
            path = self.save(image, 'meta.webp', 80.0, lossless)
            chunks = riff_chunks(read_file(path))
            names = [c for c, _ in chunks]
            self.assertEqual(names[0], b'VP8X')
            self.assertEqual(struct.unpack('<I', chunks[0][1][:4])[0] & (ICC | EXIF | XMP | ALPHA),
                             ICC | EXIF | XMP | (ALPHA if alpha else 0))
            found = dict(chunks)
            self.assertEqual((found[b'ICCP'], found[b'EXIF'], found[b'XMP ']), (profile, exif, xmp))
            loaded = self.load(path)
            self.assertEqual(loaded.parasite_find('icc-profile').data, profile)
            self.assertEqual(loaded.parasite_find('exif-data').data, exif)
            self.assertEqual(loaded.parasite_find('xmp-data').data, xmp)
            self.assertEqual(loaded.resolution, (240.0, 240.0))
            self.assertTrue(layer_bytes(loaded.layers[0]) == layer_bytes(self.load(path).layers[0]))
            # Again from the loaded image: the same chunks.
            again = dict(riff_chunks(read_file(self.save(loaded, 'again.webp', 80.0, lossless))))
            self.assertEqual((again[b'ICCP'], again[b'EXIF'], again[b'XMP ']), (profile, exif, xmp))
            if PILImage is not None:
                with PILImage.open(path) as read:
                    self.assertEqual(read.info['icc_profile'], profile)
                    self.assertEqual(read.info['exif'][-len(exif):], exif)
                    self.assertEqual(read.info['xmp'], xmp)

    def test_the_exif_tags_of_the_picture_are_patched_in_place(self):
        for big_endian in (False, True):
            image = self.picture(30, 20)
            block = exif_block(orientation=6, width=1000, height=2000, resolution=72,
                               big_endian=big_endian)
            image.attach_new_parasite('exif-data', 1, block)
            image.resolution = (300.0, 300.0)
            written = dict(riff_chunks(read_file(self.save(image, 'patched.webp'))))[b'EXIF']
            # The orientation stays: the file keeps the pixels as the image has them.
            self.assertEqual(written, exif_block(orientation=6, width=30, height=20, resolution=300,
                                                 big_endian=big_endian))
            self.assertEqual(image.parasite_find('exif-data').data, block)

    def test_an_exif_chunk_with_the_jpeg_signature_is_kept_as_its_tiff_structure(self):
        image = self.picture(12, 10)
        image.resolution = (150.0, 150.0)
        image.attach_new_parasite('exif-data', 1, b'Exif\0\0' + exif_block(resolution=150))
        path = self.save(image, 'signed.webp')
        self.assertEqual(dict(riff_chunks(read_file(path)))[b'EXIF'], exif_block(resolution=150))
        data = read_file(path)
        chunks = [(c, b'Exif\0\0' + p if c == b'EXIF' else p) for c, p in riff_chunks(data)]
        signed = self.write('signed-chunk.webp', riff(*[chunk(c, p) for c, p in chunks]))
        loaded = self.load(signed)
        self.assertEqual(loaded.parasite_find('exif-data').data, exif_block(resolution=150))
        self.assertEqual(loaded.resolution, (150.0, 150.0))

    def test_a_photographs_metadata_goes_from_jpeg_to_webp_and_back(self):
        path = photo(self, 'hubble_deep_field.jpg')
        image = morv.pdb.file_load(path, path)
        kept = [image.parasite_find(name).data for name in ('icc-profile', 'exif-data', 'xmp-data')]
        saved = self.save(image, 'hubble.webp')
        found = dict(riff_chunks(read_file(saved)))
        self.assertEqual([found[b'ICCP'], found[b'EXIF'], found[b'XMP ']], kept)
        again = self.load(saved)
        self.assertEqual([again.parasite_find(name).data for name in ('icc-profile', 'exif-data', 'xmp-data')], kept)
        self.assertEqual(again.resolution, image.resolution)

    def test_a_comment_has_no_place_in_a_webp_file_and_is_left_out_with_a_message(self):
        image = self.picture(8, 8)
        image.attach_new_parasite('comment', 1, b'taken at dawn')
        with CapturedFd(2) as err:
            path = self.save(image, 'comment.webp')
        self.assertEqual(err.text, "morv: '%s': a WebP file has no place for the image's comment; "
                         "saved without it\n" % path)
        self.assertNotIn(b'taken at dawn', read_file(path))
        self.assertEqual([c for c, _ in riff_chunks(read_file(path))], [b'VP8 '])
        image.parasite_detach('comment')
        with CapturedFd(2) as err:
            self.save(image, 'plain.webp')
        self.assertEqual(err.text, '')

    def test_an_animations_metadata_is_the_images(self):
        profile, exif, xmp = self.metadata()
        data, pixels = self.lossless_still(8, 6, seed=2)
        frames = [AnimationFrame(0, 0, 8, 6, 10, True, False, image_chunks(data))] * 2
        path = self.write('anim-meta.webp', animation(
            (8, 6), frames, flags=ANIMATION | ALPHA | ICC | EXIF | XMP,
            before=[chunk(b'ICCP', profile)], after=[chunk(b'EXIF', exif), chunk(b'XMP ', xmp)]))
        image = self.load(path)
        self.assertEqual(len(image.layers), 2)
        self.assertEqual([image.parasite_find(n).data for n in ('icc-profile', 'exif-data', 'xmp-data')],
                         [profile, exif, xmp])
        self.assertEqual(image.resolution, (240.0, 240.0))


class Damage(DamagedLoads, Files):

    def sources(self):
        """A lossy file with alpha and metadata, a lossless one and an animation."""
        image = self.picture(40, 24, alpha=True)
        image.attach_new_parasite('exif-data', 1, exif_block(orientation=6, width=40, height=24))
        image.attach_new_parasite('icc-profile', 1, b'p' * 300)
        image.attach_new_parasite('xmp-data', 1, b'<x/>')
        lossy = read_file(self.save(image, 'lossy.webp', 80.0))
        lossless = read_file(self.save(self.picture(33, 20, seed=3), 'lossless.webp', 60.0, 1))
        frames = [AnimationFrame(2 * n, 0, 10, 8, 50, n % 2 == 0, n == 1,
                                 image_chunks(self.lossless_still(10, 8, seed=n)[0])) for n in range(3)]
        return [lossy, lossless, animation((16, 8), frames)]

    def test_truncated_files_fail_with_the_librarys_reason(self):
        for data in self.sources():
            loaded, failed = self.check_corpus(truncations(data, 5, len(data) - 1) + [data[:-1]], 'webp')
            self.assertEqual(loaded, 0)
        lossy = self.sources()[0]
        cases = [
            (lossy[:12], "could not read '%s': the file ends before its chunks do (libwebp's demuxer: PARSING_HEADER)"),
            (lossy[:len(lossy) // 2], "could not read '%s': the file ends before its chunks do (libwebp's demuxer: PARSED_HEADER)"),
            (lossy[:8] + b'WEBPVP8X', "could not read '%s': the file ends before its chunks do (libwebp's demuxer: PARSING_HEADER)"),
            (lossy[:11], "'%s' is not a WebP file"),
            (b'', "'%s' is not a WebP file"),
            (b'RIFF\x24\0\0\0WAVEfmt ', "'%s' is not a WebP file"),
        ]
        for data, message in cases:
            path = self.write('cut.webp', data)
            self.assertRaisesMessage(RuntimeError, message % path, self.load, path)
        # file-load takes a file named .webp that is not one to the WebP loader.
        path = self.write('sound.webp', b'RIFF\x24\0\0\0WAVEfmt ')
        self.assertRaisesMessage(RuntimeError, "'%s' is not a WebP file" % path, morv.pdb.file_load, path, path)
        self.assertRaisesMessage(RuntimeError, "could not open '%s' for reading: No such file or directory"
                                 % self.path('missing.webp'), self.load, self.path('missing.webp'))
        self.assertRaisesMessage(RuntimeError, "could not read '%s': Is a directory" % self.dir,
                                 self.load, self.dir)

    def test_damaged_image_data_fails_with_the_librarys_reason(self):
        lossless = self.sources()[1]
        chunks = riff_chunks(lossless)
        payload = bytearray(chunks[0][1])
        payload[0] = 0x2e  # not VP8L's signature byte
        path = self.write('bad.webp', riff(chunk(b'VP8L', bytes(payload))))
        self.assertRaisesMessage(RuntimeError, "could not read '%s': its chunks do not make a WebP "
                                 "file (libwebp's demuxer: PARSE_ERROR)" % path, self.load, path)
        payload = bytearray(chunks[0][1])
        for at in range(len(payload) // 2, len(payload)):
            payload[at] = 0xff
        path = self.write('bad-data.webp', riff(chunk(b'VP8L', bytes(payload))))
        self.assertRaisesMessage(RuntimeError, "could not read '%s': the image data is damaged "
                                 "(libwebp: BITSTREAM_ERROR)" % path, self.load, path)

    def test_bit_flipped_files_fail_with_a_reason_or_load(self):
        rng = random.Random(7)
        for data in self.sources():
            corpus = bit_flipped(data, rng, 200)
            loaded, failed = self.check_corpus(corpus, 'webp')
            self.assertGreater(failed, 0)
            self.assertGreater(loaded, 0)

    def test_a_file_declaring_a_huge_image_is_refused_before_its_pixels(self):
        data, _ = self.lossless_still(10, 8, seed=1)
        frame = AnimationFrame(0, 0, 10, 8, 50, True, False, image_chunks(data))
        path = self.write('huge.webp', animation((60000, 60000), [frame]))
        hostsim.set_setting('memory_budget', 1 << 30)
        refusal = ("not enough memory: %d bytes of pixels asked, the budget is 1073741824 bytes "
                   "(%d in use)")
        self.assertRaisesMessage(
            RuntimeError, "could not read '%s': " % path + refusal % (
                60000 * 60000 * 5, hostsim.memory_in_use()), self.load, path)
        # Frames of a plain canvas, each within the limit, that all together are not.
        image = morv.Image(2048, 2048, RGB)
        image.add_layer(morv.Layer(image, 'plain', 2048, 2048, RGBA_IMAGE, 100.0, 0), 0)
        plain = image_chunks(read_file(self.save(image, 'plain.webp', 0.0, 1, 0)))
        frames = [AnimationFrame(0, 0, 2048, 2048, 10, True, False, plain)] * 65
        path = self.write('many.webp', animation((2048, 2048), frames))
        self.assertLess(os.path.getsize(path), 65 * 2048)
        self.assertRaisesMessage(
            RuntimeError, "could not read '%s': " % path + refusal % (
                65 * 2048 * 2048 * 4, hostsim.memory_in_use()), self.load, path)


if __name__ == '__main__':
    unittest.main()
