"""GIF files through file-gif-load, file-gif-save and file-load, checked against Pillow (Python
3's python3-pil) decoding the same files: still pictures and animations Pillow writes (global
and local colour tables, transparency, interlacing, every disposal), GIF files of the real
photographs, what the host writes (its settings, the quantizer's palettes, transparency,
frames from layers), comments, and damaged files that must fail with a reason or load, never
crash."""
from __future__ import print_function

import io
import os
import random
import re
import shutil
import struct
import tempfile
import unittest

import hostsim
import morv
from filecorpus import DamagedLoads, bit_flipped, truncations
from hostcase import HostTestCase
from hostcodes import (GRAY, GRAY_IMAGE, GRAYA_IMAGE, INDEXED, INDEXED_IMAGE, INDEXEDA_IMAGE,
                       RGB, RGB_IMAGE, RGBA_IMAGE)
from imagefiles import PILImage, needs_pillow, photo, read_file
from streams import CapturedFd

DISPOSALS = {'(do not dispose)': 1, '(restore background)': 2, '(restore previous)': 3}


def parse_gif(data):
    """What a GIF file's blocks say, read here from the format's definition: its version,
    screen, global colour table, extensions and frames (with the graphic control block before
    each)."""
    assert data[:3] == b'GIF', 'not a GIF file'
    width, height, packed = struct.unpack('<HHB', data[6:11])
    at = 13
    info = {'version': data[:6], 'screen': (width, height), 'global': None, 'comments': [],
            'applications': [], 'frames': []}
    if packed & 0x80:
        size = 3 << ((packed & 7) + 1)
        info['global'] = data[at:at + size]
        at += size
    control = None

    def sub_blocks(at):
        blocks = []
        while True:
            length = bytearray(data[at:at + 1])[0]
            at += 1
            if length == 0:
                return blocks, at
            blocks.append(data[at:at + length])
            at += length

    while True:
        kind = data[at:at + 1]
        if kind == b';':
            return info
        if kind == b'!':
            label = bytearray(data[at + 1:at + 2])[0]
            blocks, at = sub_blocks(at + 2)
            if label == 0xf9:
                flags, delay, transparent = struct.unpack('<BHB', blocks[0])
                control = {'disposal': (flags >> 2) & 7, 'delay': delay,
                           'transparent': transparent if flags & 1 else None}
            elif label == 0xfe:
                info['comments'].append(b''.join(blocks))
            elif label == 0xff:
                info['applications'].append(blocks)
        elif kind == b',':
            start = at
            left, top, w, h, packed = struct.unpack('<HHHHB', data[at + 1:at + 10])
            at += 10
            local = None
            if packed & 0x80:
                size = 3 << ((packed & 7) + 1)
                local = data[at:at + size]
                at += size
            at += 1  # the LZW code size
            blocks, at = sub_blocks(at)
            info['frames'].append({'rect': (left, top, w, h), 'interlaced': bool(packed & 0x40),
                                   'local': local, 'control': control, 'at': start})
            control = None
        else:
            raise AssertionError('no block at %d' % at)


def name_timing(name):
    """(delay in ms, disposal code) of a frame layer's name, as the host names them."""
    match = re.search(r'\((\d+) ms\)', name)
    disposal = 0
    for note, code in DISPOSALS.items():
        if note in name:
            disposal = code
    return (int(match.group(1)) if match else None), disposal


def layers_bottom_up(image):
    return list(reversed(image.layers))


def layer_pixels(layer):
    return bytearray(layer.get_pixel_rgn(0, 0, layer.width, layer.height)[:, :])


def composites(image):
    """The RGBA pictures an animation shows frame by frame, composed from the image's layers
    as GIF shows frames: each over what the previous left, which its disposal (from its name)
    keeps, clears to transparent or restores."""
    width, height = image.width, image.height
    colormap = bytearray(image.colormap)
    canvas = [(0, 0, 0, 0)] * (width * height)
    shown = []
    for layer in layers_bottom_up(image):
        disposal = name_timing(layer.name)[1]
        before = list(canvas)
        data, bpp = layer_pixels(layer), layer.bpp
        x0, y0 = layer.offsets
        for y in range(layer.height):
            for x in range(layer.width):
                if not (0 <= x0 + x < width and 0 <= y0 + y < height):
                    continue
                p = (y * layer.width + x) * bpp
                if bpp == 2 and data[p + 1] < 128:
                    continue
                index = data[p]
                rgb = tuple(colormap[index * 3:index * 3 + 3]) if index * 3 < len(colormap) else (0, 0, 0)
                canvas[(y0 + y) * width + x0 + x] = rgb + (255,)
        shown.append(list(canvas))
        if disposal == 2:
            for y in range(max(0, y0), min(height, y0 + layer.height)):
                for x in range(max(0, x0), min(width, x0 + layer.width)):
                    canvas[y * width + x] = (0, 0, 0, 0)
        elif disposal == 3:
            canvas = before
    return shown


def pillow_frames(path):
    """Pillow's frames of a file: (RGBA pixels as tuples, duration, disposal, extent)."""
    frames = []
    with PILImage.open(path) as image:
        for number in range(getattr(image, 'n_frames', 1)):
            image.seek(number)
            extent = getattr(image, 'dispose_extent', None)
            duration = image.info.get('duration', 0)
            disposal = getattr(image, 'disposal_method', 0)
            frames.append((list(image.convert('RGBA').getdata()), duration, disposal, extent))
    return frames


def same_shown(mine, theirs):
    """Pixels that differ between two RGBA pictures, transparent ones equal whatever colour."""
    return [i for i, (a, b) in enumerate(zip(mine, theirs))
            if not (a[3] == 0 and b[3] == 0) and a != b]


def palette_picture(width, height, colors, seed=1, transparent=None):
    """A P-mode PIL picture of blocks and noise over `colors` colours of a random palette."""
    rng = random.Random(seed)
    picture = PILImage.new('P', (width, height))
    picture.putpalette(bytes(bytearray(rng.randrange(256) for _ in range(colors * 3))) +
                       b'\0' * (768 - colors * 3))
    picture.putdata([((x // 5 + y // 3) * 7 + (rng.randrange(colors) if rng.random() < 0.3 else 0)) % colors
                     for y in range(height) for x in range(width)])
    return picture


def pillow_gif(frames, **options):
    out = io.BytesIO()
    options.setdefault('optimize', False)
    frames[0].save(out, 'GIF', save_all=len(frames) > 1, append_images=frames[1:], **options)
    return out.getvalue()


class Files(HostTestCase):

    def setUp(self):
        HostTestCase.setUp(self)
        self.dir = tempfile.mkdtemp(prefix='morv-gif-')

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
        return morv.pdb.file_gif_load(path, path)

    def save(self, image, name, drawable=None, interlace=0, animation=1, loop=0, delay=100,
             disposal=0, colors=256, comment=''):
        path = self.path(name)
        morv.pdb.file_gif_save(image, drawable or image.layers[0], path, path, interlace,
                               animation, loop, delay, disposal, colors, comment)
        return path

    def indexed(self, width, height, colormap, indices, alpha=None, name='pixels'):
        image = morv.Image(width, height, INDEXED)
        image.colormap = colormap
        self.add_layer(image, name, width, height, indices, alpha)
        return image

    def add_layer(self, image, name, width, height, indices, alpha=None, offsets=(0, 0)):
        kind = INDEXED_IMAGE if alpha is None else INDEXEDA_IMAGE
        layer = morv.Layer(image, name, width, height, kind, 100.0, 0)
        image.add_layer(layer, 0)
        if alpha is None:
            data = bytes(bytearray(indices))
        else:
            data = bytes(bytearray(v for pair in zip(indices, alpha) for v in pair))
        layer.get_pixel_rgn(0, 0, width, height)[:, :] = data
        layer.set_offsets(*offsets)
        return layer

    def rgb_picture(self, width, height, seed=1, kind=RGB_IMAGE, base=RGB, colors=None):
        """A host image of edges, gradients and noise; of `colors` colours when given."""
        rng = random.Random(seed)
        image = morv.Image(width, height, base)
        layer = morv.Layer(image, 'picture', width, height, kind, 100.0, 0)
        image.add_layer(layer, 0)
        bpp = layer.bpp
        channels = bpp - (1 if kind in (RGBA_IMAGE, GRAYA_IMAGE) else 0)
        table = [[rng.randrange(256) for _ in range(channels)] for _ in range(colors or 0)]
        data = bytearray()
        for y in range(height):
            for x in range(width):
                if colors:
                    data += bytearray(table[(x // 4 + y // 3 + rng.randrange(2)) % colors])
                else:
                    data += bytearray((x * (3 + c) + y * (5 + 2 * c) + rng.randrange(40)) % 256
                                      for c in range(channels))
                if channels < bpp:
                    data.append((x * 37 + y * 11) % 256)
        layer.get_pixel_rgn(0, 0, width, height)[:, :] = bytes(data)
        return image


class Decoding(Files):

    @needs_pillow
    def test_still_pictures_decode_to_pillows_indices(self):
        # (name, size, colours, transparent index, save options): the indices, the alpha of the
        # transparent index and the colormap are Pillow's.
        cases = [
            ('plain', (37, 21), 16, None, dict(interlace=False)),
            ('interlaced', (41, 67), 16, None, dict(interlace=True)),
            ('interlaced short', (9, 5), 4, None, dict(interlace=True)),
            ('transparent', (30, 30), 64, 5, dict()),
            ('transparent interlaced', (50, 33), 256, 200, dict(interlace=True)),
            ('two colours', (64, 1), 2, None, dict()),
            ('one pixel', (1, 1), 2, 0, dict()),
            ('tall', (3, 300), 100, None, dict()),
        ]
        for name, size, colors, transparent, options in cases:
            source = palette_picture(size[0], size[1], colors, seed=len(name))
            if transparent is not None:
                options['transparency'] = transparent
            path = self.write(name + '.gif', pillow_gif([source], **options))
            image = self.load(path)
            self.assertEqual((image.base_type, image.width, image.height), (INDEXED,) + size, name)
            self.assertEqual(len(image.layers), 1, name)
            layer = image.layers[0]
            self.assertEqual(layer.name, 'Frame 1 (0 ms)', name)
            data = layer_pixels(layer)
            with PILImage.open(path) as read:
                expected = bytearray(read.tobytes())
                palette = bytearray(read.getpalette())
            if transparent is None:
                self.assertEqual(layer.type, INDEXED_IMAGE, name)
                self.assertTrue(data == expected, '%s: indices differ from Pillow\'s' % name)
            else:
                self.assertEqual(layer.type, INDEXEDA_IMAGE, name)
                self.assertTrue(data[0::2] == expected, '%s: indices differ from Pillow\'s' % name)
                self.assertEqual(data[1::2], bytearray(0 if v == transparent else 255 for v in expected), name)
            colormap = bytearray(image.colormap)
            table = parse_gif(read_file(path))['global']
            self.assertEqual(colormap, bytearray(table), name)
            self.assertEqual(colormap, palette[:len(colormap)], name)

    @needs_pillow
    def test_animations_show_as_pillow_shows_them(self):
        # Frames of palettes of their own (local colour tables), moving blocks that Pillow writes
        # as the rectangles that changed, each disposal, with and without transparency.
        def frames(count, size, colors, seed):
            rng = random.Random(seed)
            result = []
            for n in range(count):
                picture = palette_picture(size[0], size[1], colors, seed=seed + n)
                for _ in range(3):
                    x, y = rng.randrange(size[0] - 8), rng.randrange(size[1] - 6)
                    for dy in range(6):
                        for dx in range(8):
                            picture.putpixel((x + dx, y + dy), (n * 5 + dx) % colors)
                result.append(picture)
            return result

        cases = [
            ('combined', frames(4, (40, 30), 16, 1), dict(duration=[40, 80, 120, 160])),
            ('disposals', frames(4, (36, 28), 32, 2),
             dict(duration=70, disposal=[1, 2, 3, 1], transparency=3)),
            ('transparent', frames(3, (45, 20), 8, 3), dict(duration=[10, 20, 30], transparency=0,
                                                            disposal=2)),
            ('interlaced', frames(3, (33, 40), 64, 4), dict(duration=50, interlace=True, loop=2)),
            ('same palette', [palette_picture(30, 30, 16, seed=9).rotate(a) for a in (0, 90, 180)],
             dict(duration=30)),
        ]
        for name, pictures, options in cases:
            path = self.write(name + '.gif', pillow_gif(pictures, **options))
            image = self.load(path)
            theirs = pillow_frames(path)
            layers = layers_bottom_up(image)
            self.assertEqual(len(layers), len(theirs), name)
            parsed = parse_gif(read_file(path))['frames']
            for number, (layer, frame, (pixels, duration, disposal, extent)) in enumerate(
                    zip(layers, parsed, theirs)):
                left, top, width, height = frame['rect']
                self.assertEqual(layer.offsets, (left, top), (name, number))
                self.assertEqual((layer.width, layer.height), (width, height), (name, number))
                if extent is not None:
                    self.assertEqual(extent, (left, top, left + width, top + height), (name, number))
                self.assertEqual(layer.name.split(' (')[0], 'Frame %d' % (number + 1))
                self.assertEqual(name_timing(layer.name), (duration, disposal), (name, number))
            for number, (mine, frame) in enumerate(zip(composites(image), theirs)):
                self.assertEqual(same_shown(mine, frame[0]), [], (name, number))

    @needs_pillow
    def test_gif_files_of_the_real_photographs_decode_as_pillow_decodes_them(self):
        for name in ('astronaut.png', 'chelsea.png', 'coffee.png', 'motorcycle_left.png'):
            source = PILImage.open(photo(self, name)).convert('RGB')
            quantized = source.quantize(256)
            for interlace in (False, True):
                path = self.write('photo.gif', pillow_gif([quantized], interlace=interlace))
                image = self.load(path)
                with PILImage.open(path) as read:
                    self.assertEqual(layer_pixels(image.layers[0]), bytearray(read.tobytes()),
                                     (name, interlace))
                    rgb = read.convert('RGB').tobytes()
                colormap = bytearray(image.colormap)
                shown = bytearray(b for i in layer_pixels(image.layers[0])
                                  for b in colormap[i * 3:i * 3 + 3])
                self.assertTrue(shown == bytearray(rgb), (name, interlace))
        # An animation of crops of a photograph, each frame with a table of its own that all fit
        # one colormap together.
        source = PILImage.open(photo(self, 'coffee.png')).convert('RGB')
        crops = [source.crop((x, 40, x + 120, 130)).quantize(60) for x in (0, 100, 200, 300)]
        path = self.write('crops.gif', pillow_gif(crops, duration=100))
        image = self.load(path)
        self.assertEqual(len(image.layers), 4)
        self.assertLessEqual(len(image.colormap), 768)
        for number, (mine, theirs) in enumerate(zip(composites(image), pillow_frames(path))):
            self.assertEqual(same_shown(mine, theirs[0]), [], number)

    def test_frames_past_the_screen_grow_the_image_and_empty_ones_are_left_out(self):
        image = self.indexed(6, 4, b'\0\0\0\xff\xff\xff', [1] * 24)
        self.add_layer(image, 'corner', 3, 2, [0] * 6, offsets=(3, 2))
        data = read_file(self.save(image, 'frames.gif'))
        frames = parse_gif(data)['frames']
        small = bytearray(data)
        small[6:10] = struct.pack('<HH', 2, 1)  # a screen smaller than the frames
        loaded = self.load(self.write('small.gif', bytes(small)))
        self.assertEqual((loaded.width, loaded.height), (6, 4))
        self.assertEqual([(layer.name, layer.offsets) for layer in loaded.layers],
                         [('Frame 2 (100 ms)', (3, 2)), ('Frame 1 (100 ms)', (0, 0))])
        empty = bytearray(data)
        empty[frames[1]['at'] + 5:frames[1]['at'] + 7] = struct.pack('<H', 0)
        path = self.write('empty.gif', bytes(empty))
        with CapturedFd(2) as err:
            loaded = self.load(path)
        self.assertEqual([layer.name for layer in loaded.layers], ['Frame 1 (100 ms)'])
        self.assertIn("'%s': frame 2 has no pixels; left out" % path, err.text)

    def test_more_colours_than_one_colormap_holds_take_the_nearest(self):
        # Two frames of 256 colours each, the second's all different: the second frame's
        # colours go to their nearest in the colormap of the first.
        first = bytes(bytearray(c for i in range(256) for c in (i, 0, 0)))
        second = bytes(bytearray(c for i in range(256) for c in (i, 1, 2)))
        image = self.indexed(16, 16, first, range(256))
        path = self.save(image, 'first.gif', animation=0)
        data = read_file(path)
        # The same frame again with a local table of the other colours.
        parsed = parse_gif(data)
        frame = data[parsed['frames'][0]['at']:-1]
        packed = bytearray(frame[9:10])[0] | 0x87
        again = frame[:9] + bytes(bytearray([packed])) + second + frame[10:]
        with CapturedFd(2) as err:
            loaded = self.load(self.write('two.gif', data[:-1] + again + b';'))
        self.assertEqual(parsed['global'], first)
        self.assertIn('the colours of its frames are more than the 256 of one colormap; the '
                      'nearest ones are taken', err.text)
        self.assertEqual(bytes(loaded.colormap), first)
        self.assertEqual(layer_pixels(loaded.layers[0]), bytearray(range(256)))
        self.assertEqual(layer_pixels(loaded.layers[1]), bytearray(range(256)))


class Saving(Files):

    def test_indexed_pictures_come_back_index_for_index(self):
        colormap = bytes(bytearray(random.Random(2).randrange(256) for _ in range(5 * 3)))
        rng = random.Random(4)
        indices = [rng.randrange(5) for _ in range(23 * 17)]
        alpha = [0 if rng.random() < 0.2 else 255 for _ in indices]
        for interlace in (0, 1):
            plain = self.indexed(23, 17, colormap, indices)
            loaded = self.load(self.save(plain, 'plain.gif', interlace=interlace))
            self.assertEqual(bytes(loaded.colormap), colormap + b'\0' * 9)  # 8 entries
            self.assertEqual(layer_pixels(loaded.layers[0]), bytearray(indices))
            self.assertEqual(loaded.layers[0].type, INDEXED_IMAGE)
            with_alpha = self.indexed(23, 17, colormap, indices, alpha)
            path = self.save(with_alpha, 'alpha.gif', interlace=interlace)
            parsed = parse_gif(read_file(path))
            self.assertEqual(parsed['frames'][0]['interlaced'], bool(interlace))
            transparent = parsed['frames'][0]['control']['transparent']
            self.assertEqual(transparent, 5)  # all five colours in use: one more
            loaded = self.load(path)
            data = layer_pixels(loaded.layers[0])
            self.assertEqual(loaded.layers[0].type, INDEXEDA_IMAGE)
            self.assertEqual(data[1::2], bytearray(alpha))
            self.assertEqual([v for v, a in zip(data[0::2], alpha) if a],
                             [v for v, a in zip(indices, alpha) if a])
            # Saved again as loaded: the same file.
            self.assertEqual(read_file(self.save(loaded, 'again.gif', interlace=interlace)),
                             read_file(path))

    def test_the_transparent_index_is_one_the_frame_leaves_free(self):
        colormap = bytes(bytearray(range(256)) * 3)
        # (indices of the opaque pixels, index the transparent ones carry, index expected)
        cases = [
            ([1, 2, 3], 7, 7),      # the transparent pixels' own index, unused by the others
            ([0, 1, 2], 1, 3),      # theirs is used: the first free one
            (list(range(255)), 0, 255),
        ]
        for opaque, carried, expected in cases:
            indices = opaque + [carried] * 4
            alpha = [255] * len(opaque) + [0] * 4
            image = self.indexed(len(indices), 1, colormap, indices, alpha)
            path = self.save(image, 'free.gif')
            self.assertEqual(parse_gif(read_file(path))['frames'][0]['control']['transparent'],
                             expected, opaque)
            data = layer_pixels(self.load(path).layers[0])
            self.assertEqual(list(data[0::2][:len(opaque)]), opaque)
        # All 256 in use: the two nearest colours merge, freeing one.
        colormap = bytes(bytearray(c for i in range(256) for c in (i, i, 0 if i != 101 else 1)))
        image = self.indexed(257, 1, colormap, list(range(256)) + [9], [255] * 256 + [0])
        with CapturedFd(2) as err:
            path = self.save(image, 'full.gif')
        self.assertIn('frame 1 uses all 256 colours and has transparent pixels; its colour 1 is '
                      'written as colour 0', err.text)
        data = layer_pixels(self.load(path).layers[0])
        self.assertEqual(list(data[0::2][:4]), [0, 0, 2, 3])
        self.assertEqual(list(data[1::2][-2:]), [255, 0])

    @needs_pillow
    def test_rgb_and_gray_pictures_go_through_the_quantizer(self):
        # (picture, colours asked, kept exactly)
        cases = [
            ('rgb of 200 colours', self.rgb_picture(40, 30, colors=200), 256, True),
            ('rgb of 16 colours', self.rgb_picture(40, 30, seed=3, colors=16), 16, True),
            ('rgb of many colours', self.rgb_picture(64, 48), 256, False),
            ('rgb reduced to 8', self.rgb_picture(64, 48, seed=5), 8, False),
            ('gray', self.rgb_picture(50, 20, kind=GRAY_IMAGE, base=GRAY), 256, True),
            ('gray to 4', self.rgb_picture(50, 20, kind=GRAY_IMAGE, base=GRAY), 4, False),
        ]
        for name, image, colors, exact in cases:
            layer = image.layers[0]
            before = layer_pixels(layer)
            path = self.save(image, 'quantized.gif', colors=colors)
            self.assertEqual(layer_pixels(layer), before)  # the image is not changed
            self.assertNotEqual(image.base_type, INDEXED)
            with PILImage.open(path) as read:
                palette = bytearray(read.getpalette())
                indices = bytearray(read.tobytes())
                shown = bytearray(read.convert('RGB').tobytes())
            used = sorted(set(indices))
            self.assertLessEqual(len(used), colors, name)
            channels = 3 if image.base_type == RGB else 1
            original = bytearray(before) if channels == 3 else bytearray(v for v in before for _ in range(3))
            if exact:
                self.assertTrue(shown == original, name)
            colours = [tuple(palette[i * 3:i * 3 + 3]) for i in used]
            for p in range(0, len(original), 3):
                pixel = tuple(original[p:p + 3])
                near = min(sum((a - b) ** 2 for a, b in zip(pixel, c)) for c in colours)
                got = tuple(shown[p:p + 3])
                self.assertEqual(sum((a - b) ** 2 for a, b in zip(pixel, got)), near, (name, p))
            # The same picture gives the same file.
            self.assertEqual(read_file(self.save(image, 'again.gif', colors=colors)), read_file(path))

    def test_alpha_below_half_becomes_one_transparent_index(self):
        image = self.rgb_picture(30, 20, kind=RGBA_IMAGE, colors=40)
        layer = image.layers[0]
        data = layer_pixels(layer)
        path = self.save(image, 'alpha.gif', colors=32)
        parsed = parse_gif(read_file(path))
        transparent = parsed['frames'][0]['control']['transparent']
        self.assertIsNotNone(transparent)
        loaded = self.load(path).layers[0]
        self.assertEqual(loaded.type, INDEXEDA_IMAGE)
        alpha = layer_pixels(loaded)[1::2]
        self.assertEqual(alpha, bytearray(0 if a < 128 else 255 for a in data[3::4]))
        indices = layer_pixels(loaded)[0::2]
        self.assertEqual(set(i for i, a in zip(indices, alpha) if not a), set([transparent]))
        self.assertNotIn(transparent, set(i for i, a in zip(indices, alpha) if a))
        self.assertLessEqual(len(set(indices)), 32)
        # Gray with alpha alike.
        gray = self.rgb_picture(16, 16, kind=GRAYA_IMAGE, base=GRAY, colors=10)
        loaded = self.load(self.save(gray, 'gray-alpha.gif')).layers[0]
        source = layer_pixels(gray.layers[0])
        self.assertEqual(layer_pixels(loaded)[1::2], bytearray(0 if a < 128 else 255 for a in source[1::2]))

    def test_every_layer_becomes_a_frame_with_its_timing(self):
        colormap = b'\xff\0\0\0\xff\0\0\0\xff\xff\xff\xff'
        image = morv.Image(20, 12, INDEXED)
        image.colormap = colormap
        # Bottom first: (name, size, offsets, alpha) and what the file's frame says.
        layers = [
            ('Background', (20, 12), (0, 0), False, (0, 0, 20, 12), 25, 0),
            ('Frame 2 (40 ms) (restore background)', (6, 5), (3, 4), True, (3, 4, 6, 5), 4, 2),
            ('moving (1230 ms) (Restore Previous)', (8, 8), (15, -3), True, (15, 0, 5, 5), 123, 3),
            ('Frame 4 (0 ms) (do not dispose)', (4, 4), (-2, 9), False, (0, 9, 2, 3), 0, 1),
        ]
        rng = random.Random(6)
        for name, size, offsets, alpha, _, _, _ in layers:
            count = size[0] * size[1]
            self.add_layer(image, name, size[0], size[1], [rng.randrange(4) for _ in range(count)],
                           [rng.choice([0, 255]) for _ in range(count)] if alpha else None, offsets)
        path = self.save(image, 'frames.gif', loop=7, delay=250, disposal=0)
        parsed = parse_gif(read_file(path))
        self.assertEqual(parsed['version'], b'GIF89a')
        self.assertEqual(parsed['screen'], (20, 12))
        self.assertEqual(parsed['applications'], [[b'NETSCAPE2.0', b'\x01\x07\x00']])
        self.assertEqual([(f['rect'], f['control']['delay'], f['control']['disposal'])
                          for f in parsed['frames']],
                         [(rect, delay, disposal) for _, _, _, _, rect, delay, disposal in layers])
        loaded = self.load(path)
        names = [layer.name for layer in layers_bottom_up(loaded)]
        self.assertEqual(names, ['Frame 1 (250 ms)', 'Frame 2 (40 ms) (restore background)',
                                 'Frame 3 (1230 ms) (restore previous)', 'Frame 4 (0 ms) (do not dispose)'])
        for source, again, (_, _, offsets, alpha, rect, _, _) in zip(
                layers_bottom_up(image), layers_bottom_up(loaded), layers):
            self.assertEqual(again.offsets + (again.width, again.height), rect)
            x0, y0 = rect[0] - offsets[0], rect[1] - offsets[1]
            data = source.get_pixel_rgn(x0, y0, rect[2], rect[3])[:, :]
            bpp = source.bpp
            got = layer_pixels(again)
            if alpha:
                self.assertEqual(got[1::2], bytearray(data)[1::bpp])
            else:
                self.assertEqual(got, bytearray(data))
        # Saved again from what was loaded: the same frames.
        self.assertEqual(parse_gif(read_file(self.save(loaded, 'again.gif', loop=7)))['frames'],
                         parse_gif(read_file(path))['frames'])

    def test_loop_counts_and_single_frames(self):
        image = self.indexed(8, 8, b'\0\0\0\xff\xff\xff', [0, 1] * 32, name='one')
        self.add_layer(image, 'two', 8, 8, [1, 0] * 32)
        for loop, applications in [(0, [[b'NETSCAPE2.0', b'\x01\x00\x00']]),
                                   (65535, [[b'NETSCAPE2.0', b'\x01\xff\xff']]), (-1, [])]:
            parsed = parse_gif(read_file(self.save(image, 'loop.gif', loop=loop)))
            self.assertEqual(parsed['applications'], applications, loop)
            self.assertEqual(len(parsed['frames']), 2)
        # The drawable alone: one frame, no looping, no control block, GIF87a.
        parsed = parse_gif(read_file(self.save(image, 'one.gif', drawable=image.layers[1], animation=0)))
        self.assertEqual((parsed['version'], len(parsed['frames']), parsed['applications']),
                         (b'GIF87a', 1, []))
        self.assertIsNone(parsed['frames'][0]['control'])
        loaded = self.load(self.path('one.gif'))
        self.assertEqual(layer_pixels(loaded.layers[0]), bytearray([0, 1] * 32))
        # A single layer is a still picture either way; a channel is written alone.
        still = self.indexed(8, 8, b'\0\0\0\xff\xff\xff', [1] * 64)
        self.assertEqual(read_file(self.save(still, 'a.gif', animation=1)),
                         read_file(self.save(still, 'b.gif', animation=0)))
        channel = morv.Channel(image, 'mask', 8, 8, 50.0, (0, 0, 0))
        image.add_channel(channel, 0)
        channel.get_pixel_rgn(0, 0, 8, 8)[:, :] = b'\x10\x80' * 32
        loaded = self.load(self.save(image, 'channel.gif', drawable=channel))
        self.assertEqual(len(loaded.layers), 1)
        shown = bytearray(loaded.colormap)
        self.assertEqual([shown[i * 3] for i in layer_pixels(loaded.layers[0])], [0x10, 0x80] * 32)

    def test_comments_are_kept(self):
        image = self.indexed(4, 4, b'\0\0\0\xff\xff\xff', [0] * 16)
        image.attach_new_parasite('comment', 1, b'a comment kept')
        path = self.save(image, 'comment.gif')
        self.assertEqual(parse_gif(read_file(path))['comments'], [b'a comment kept'])
        self.assertEqual(parse_gif(read_file(path))['version'], b'GIF89a')
        self.assertEqual(self.load(path).parasite_find('comment').data, b'a comment kept')
        long_comment = 'x' * 300 + 'y' * 300
        loaded = self.load(self.save(image, 'given.gif', comment=long_comment))
        self.assertEqual(loaded.parasite_find('comment').data, long_comment.encode('ascii'))
        # Comments of several extensions are joined by newlines.
        data = read_file(self.path('comment.gif'))
        extension = b'!\xfe\x05first\x00'
        at = data.index(b'!\xfe')
        two = data[:at] + extension + data[at:]
        self.assertEqual(self.load(self.write('two.gif', two)).parasite_find('comment').data,
                         b'first\na comment kept')
        self.assertIsNone(self.load(self.save(self.indexed(2, 2, b'\0\0\0', [0] * 4), 'none.gif'))
                          .parasite_find('comment'))

    def test_the_icc_profile_and_xmp_go_to_application_extensions(self):
        image = self.indexed(12, 8, b'\0\0\0\xff\xff\xff', [0, 1, 1] * 32)
        profile = bytes(bytearray(random.Random(5).randrange(256) for _ in range(70000)))
        xmp = (b'<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?><x:xmpmeta xmlns:x="adobe:ns:meta/">'
               + b'<rdf:RDF/>' * 100 + b'</x:xmpmeta><?xpacket end="w"?>')
        image.attach_new_parasite('icc-profile', 1, profile)
        image.attach_new_parasite('xmp-data', 1, xmp)
        image.attach_new_parasite('exif-data', 1, b'II*\0\x08\0\0\0\0\0\0\0\0\0')
        with CapturedFd(2) as err:
            path = self.save(image, 'metadata.gif')
        self.assertIn("'%s': GIF has no place for the image's EXIF data; saved without it" % path,
                      err.text)
        data = read_file(path)
        parsed = parse_gif(data)
        self.assertEqual(parsed['version'], b'GIF89a')
        icc = [blocks for blocks in parsed['applications'] if blocks[0] == b'ICCRGBG1012']
        self.assertEqual(len(icc), 1)
        self.assertEqual(b''.join(icc[0][1:]), profile)
        trailer = b'\x01' + bytes(bytearray(range(255, -1, -1))) + b'\x00'
        at = data.index(b'\x0bXMP DataXMP') + 12
        self.assertEqual(data[at:at + len(xmp) + len(trailer)], xmp + trailer)
        loaded = self.load(path)
        self.assertEqual(loaded.parasite_find('icc-profile').data, profile)
        self.assertEqual(loaded.parasite_find('xmp-data').data, xmp)
        self.assertIsNone(loaded.parasite_find('exif-data'))
        self.assertEqual(layer_pixels(loaded.layers[0]), bytearray([0, 1, 1] * 32))
        # XMP with a zero byte cannot be written as GIF keeps it.
        image.attach_new_parasite('xmp-data', 1, b'<x>\0</x>')
        with CapturedFd(2) as err:
            loaded = self.load(self.save(image, 'zero.gif'))
        self.assertIn("the image's XMP data holds a zero byte, which GIF cannot hold; saved without it",
                      err.text)
        self.assertIsNone(loaded.parasite_find('xmp-data'))
        self.assertEqual(loaded.parasite_find('icc-profile').data, profile)

    @needs_pillow
    def test_pillow_reads_what_the_host_writes(self):
        image = self.rgb_picture(48, 32, seed=8)
        second = morv.Layer(image, 'Frame 2 (60 ms) (restore background)', 10, 10, RGBA_IMAGE, 100.0, 0)
        image.add_layer(second, 0)
        second.set_offsets(5, 6)
        second.get_pixel_rgn(0, 0, 10, 10)[:, :] = b'\x10\x20\x30\xff\x00\x00\x00\x00' * 50
        image.attach_new_parasite('comment', 1, b'for pillow')
        image.attach_new_parasite('icc-profile', 1, b'p' * 600)
        image.attach_new_parasite('xmp-data', 1, b'<x:xmpmeta xmlns:x="adobe:ns:meta/"/>')
        path = self.save(image, 'pillow.gif', loop=3, delay=90, interlace=1)
        with PILImage.open(path) as read:
            self.assertEqual(read.n_frames, 2)
            self.assertEqual(read.info['loop'], 3)
            self.assertEqual(read.info['comment'], b'for pillow')
            self.assertEqual(read.info['duration'], 90)
            read.seek(1)
            self.assertEqual((read.info['duration'], read.disposal_method), (60, 2))
        loaded = self.load(path)
        for number, (mine, theirs) in enumerate(zip(composites(loaded), pillow_frames(path))):
            self.assertEqual(same_shown(mine, theirs[0]), [], number)

    def test_settings_out_of_range_are_calling_errors(self):
        image = self.indexed(4, 4, b'\0\0\0', [0] * 16)
        layer = image.layers[0]
        path = self.path('bad.gif')
        cases = [
            ((2, 1, 0, 100, 0, 256, ''), 'file-gif-save: interlace must be 0 or 1, not 2'),
            ((0, -1, 0, 100, 0, 256, ''), 'file-gif-save: animation must be 0 or 1, not -1'),
            ((0, 1, -2, 100, 0, 256, ''), 'file-gif-save: loop-count must be from -1 to 65535, not -2'),
            ((0, 1, 65536, 100, 0, 256, ''), 'file-gif-save: loop-count must be from -1 to 65535, not 65536'),
            ((0, 1, 0, -1, 0, 256, ''), 'file-gif-save: default-delay must be from 0 to 655350, not -1'),
            ((0, 1, 0, 655351, 0, 256, ''), 'file-gif-save: default-delay must be from 0 to 655350, not 655351'),
            ((0, 1, 0, 100, 4, 256, ''),
             'file-gif-save: default-disposal 4 is not 0 (unspecified), 1 (do not dispose), '
             '2 (restore background) or 3 (restore previous)'),
            ((0, 1, 0, 100, 0, 1, ''), 'file-gif-save: colors must be from 2 to 256, not 1'),
            ((0, 1, 0, 100, 0, 257, ''), 'file-gif-save: colors must be from 2 to 256, not 257'),
        ]
        for settings, message in cases:
            self.assertRaisesMessage(RuntimeError, message, morv.pdb.file_gif_save, image, layer,
                                     path, path, *settings)
            self.assertFalse(os.path.exists(path))
        self.assertRaisesMessage(RuntimeError, 'file-gif-load: no file name given',
                                 morv.pdb.file_gif_load, '', '')
        self.assertRaisesMessage(RuntimeError, 'file-gif-save: no file name given',
                                 morv.pdb.file_gif_save, image, layer, '', '', 0, 1, 0, 100, 0, 256, '')

    def test_a_failed_save_leaves_the_file_as_it_was(self):
        image = morv.Image(70000, 1, RGB)
        layer = morv.Layer(image, 'wide', 70000, 1, RGB_IMAGE, 100.0, 0)
        image.add_layer(layer, 0)
        path = self.write('kept.gif', b'the file before')
        self.assertRaisesMessage(
            RuntimeError, "could not save '%s': a GIF file holds at most 65535 pixels a side, not "
            "70000x1" % path, morv.pdb.file_gif_save, image, layer, path, path, 0, 1, 0, 100, 0, 256, '')
        self.assertEqual(read_file(path), b'the file before')
        self.assertEqual(os.listdir(self.dir), ['kept.gif'])
        # A directory in the way: refused by the safe write.
        os.mkdir(self.path('folder.gif'))
        small = self.indexed(2, 2, b'\0\0\0', [0] * 4)
        self.assertRaisesMessage(RuntimeError, "could not save '%s': it is a directory" % self.path('folder.gif'),
                                 self.save, small, 'folder.gif')

    def test_file_save_and_file_load_take_gif_by_name_and_first_bytes(self):
        image = self.indexed(6, 4, b'\x01\x02\x03\x04\x05\x06', [0, 1] * 12)
        self.add_layer(image, 'Frame 2 (30 ms)', 6, 4, [1, 0] * 12)
        path = self.path('through.GIF')
        morv.pdb.file_save(image, image.layers[0], path, path)
        parsed = parse_gif(read_file(path))
        self.assertEqual([f['control']['delay'] for f in parsed['frames']], [10, 3])
        disguised = self.write('picture.png', read_file(path))
        loaded = morv.pdb.file_load(disguised, disguised)
        self.assertEqual(len(loaded.layers), 2)
        self.assertEqual(loaded.filename, disguised)
        self.assertEqual(bytes(loaded.colormap), b'\x01\x02\x03\x04\x05\x06')


class Damage(DamagedLoads, Files):

    def source(self):
        image = self.indexed(40, 24, bytes(bytearray(range(48))),
                             [(i * 7) % 16 for i in range(40 * 24)])
        self.add_layer(image, 'Frame 2 (50 ms)', 10, 8, [(i * 3) % 16 for i in range(80)],
                       [255 if i % 3 else 0 for i in range(80)], (5, 6))
        image.attach_new_parasite('comment', 1, b'damage')
        image.attach_new_parasite('icc-profile', 1, b'p' * 300)
        image.attach_new_parasite('xmp-data', 1, b'<x:xmpmeta xmlns:x="adobe:ns:meta/"/>')
        return read_file(self.save(image, 'source.gif', interlace=1))

    def test_truncated_files_fail_with_the_librarys_reason(self):
        data = self.source()
        loaded, failed = self.check_corpus(truncations(data, 3, len(data) - 1), 'gif')
        self.assertGreater(failed, 0)
        path = self.write('cut.gif', data[:len(data) // 2])
        self.assertRaisesMessage(RuntimeError, "could not read '%s': Failed to read from given file" % path,
                                 self.load, path)
        path = self.write('short.gif', data[:3])
        self.assertRaisesMessage(RuntimeError, "'%s' is not a GIF file" % path, self.load, path)
        path = self.write('header.gif', data[:10])
        self.assertRaisesMessage(RuntimeError, "could not read '%s': No screen descriptor detected" % path,
                                 self.load, path)
        # Without its trailer only: loads, saying so.
        path = self.write('no-trailer.gif', data[:-1])
        with CapturedFd(2) as err:
            image = self.load(path)
        self.assertEqual(len(image.layers), 2)
        self.assertIn("'%s': the file ends without its trailer; loaded its 2 frames" % path, err.text)
        # No frame at all.
        screen_end = 13 + len(parse_gif(data)['global'])
        path = self.write('empty.gif', data[:screen_end] + b';')
        self.assertRaisesMessage(RuntimeError, "could not read '%s': the file holds no frame" % path,
                                 self.load, path)

    def test_bit_flipped_files_fail_with_a_reason_or_load(self):
        data = self.source()
        rng = random.Random(7)
        corpus = bit_flipped(data, rng, 400)
        loaded, failed = self.check_corpus(corpus, 'gif')
        self.assertGreater(failed, 0)
        self.assertGreater(loaded, 0)

    def test_a_file_declaring_a_huge_frame_is_refused_before_its_pixels(self):
        data = bytearray(self.source())
        frame = parse_gif(bytes(data))['frames'][0]['at']
        data[6:10] = struct.pack('<HH', 65535, 65535)
        data[frame + 5:frame + 9] = struct.pack('<HH', 65535, 65535)
        path = self.write('huge.gif', bytes(data))
        hostsim.set_setting('memory_budget', 1 << 30)
        self.assertRaisesMessage(
            RuntimeError, "could not read '%s': not enough memory: %d bytes of pixels asked, the "
            "budget is 1073741824 bytes (%d in use)" % (path, 65535 * 65535 * 2,
                                                        hostsim.memory_in_use()), self.load, path)

    def test_frames_that_add_up_past_the_limit_are_refused(self):
        # Frames of 40000 x 16000 pixels, each within the limit, the third past it together:
        # refused at the third, before its pixels (the data of the first two is cut short
        # before they take memory, as the file's own data is only a few bytes).
        head = b'GIF89a' + struct.pack('<HHBBB', 40000, 16000, 0x80, 0, 0) + b'\0\0\0\xff\xff\xff'
        frame = b',' + struct.pack('<HHHHB', 0, 0, 40000, 16000, 0) + b'\x02\x02\x4c\x01\x00'
        path = self.write('many.gif', head + frame * 3 + b';')
        hostsim.set_setting('memory_budget', 3 << 29)  # 1.5 GiB: a frame fits, three do not
        self.assertRaisesMessage(
            RuntimeError, "could not read '%s': not enough memory: %d bytes of pixels asked, the "
            "budget is %d bytes (%d in use)" % (path, 3 * 40000 * 16000, 3 << 29,
                                                hostsim.memory_in_use()), self.load, path)


if __name__ == '__main__':
    unittest.main()
