"""file-png-load on large files and on photographs.

A load decodes into the new layer's tiles as the file's rows arrive: its peak memory, measured
in a child process of its own for each file, grows by at most 1.2 times the layer's bytes plus
2 MiB, for plain and interlaced files, palette ones too. (Under AddressSanitizer, whose allocator
pads every block and keeps shadow memory of an eighth of it, 1.7 times: a load there measures
1.45 times, one that held the image twice 2.5 times.)

Photographs (the sample pictures of Debian's opencv-doc) load as Pillow reads them, byte for
byte (no tolerance): as shipped, rewritten interlaced (8 and 16 bits, by tests/helpers/pngfiles
here) and as palette files plain (Pillow's) and interlaced with transparency. 16-bit samples are
checked against NumPy's rounding of v * 255 / 65535. Those tests need Pillow and NumPy (Python
3); the photographs come with set-up."""
from __future__ import print_function

import os
import random
import shutil
import subprocess
import sys
import tempfile
import unittest

import morv
from hostcase import HostTestCase
from pngfiles import GRAY, GRAY_ALPHA, PALETTE, RGB, RGB_ALPHA, write_png

try:
    import numpy
    from PIL import Image
except ImportError:
    numpy = Image = None

MIB = 1 << 20
SANITIZED = 'libasan' in os.environ.get('LD_PRELOAD', '')
PEAK_FACTOR, PEAK_CONSTANT = 1.7 if SANITIZED else 1.2, 2 * MIB
SIZE = 2048

# label, colour type, interlaced, bytes a pixel of the layer it gives
PEAK_CASES = [
    ('RGBA', RGB_ALPHA, False, 4),
    ('interlaced RGBA', RGB_ALPHA, True, 4),
    ('interlaced RGB', RGB, True, 3),
    ('interlaced gray', GRAY, True, 1),
    ('palette with transparency', PALETTE, False, 4),
    ('interlaced palette with transparency', PALETTE, True, 4),
]


def noise(count, seed=5):
    """`count` bytes of a pattern that zlib cannot shrink much: a random block repeated."""
    generator = random.Random(seed)
    block = bytearray(generator.randrange(256) for _ in range(65536))
    return bytes(block * (count // len(block) + 1))[:count]


def write_case(path, color_type, interlaced, size):
    """A size x size file of the case's kind; palettes of 256 colours, every one with an alpha."""
    channels = {GRAY: 1, RGB: 3, PALETTE: 1, GRAY_ALPHA: 2, RGB_ALPHA: 4}[color_type]
    options = {}
    if color_type == PALETTE:
        options = dict(palette=noise(768, 7), transparency=noise(256, 8))
    write_png(path, size, size, color_type, noise(size * size * channels), interlaced=interlaced,
              level=1, **options)


def status_kib(field):
    with open('/proc/self/status') as f:
        for line in f:
            if line.startswith(field + ':'):
                return int(line.split()[1])
    raise AssertionError('no %s in /proc/self/status' % field)


def measure_peak(path, warm_up):
    """Prints how far the resident size rose above what it was while `path` loaded, in bytes,
    once a load of `warm_up` (a small file of the same kind) has mapped the code it runs."""
    morv.delete(morv.pdb.file_png_load(warm_up, warm_up))
    try:
        with open('/proc/self/clear_refs', 'w') as f:
            f.write('5')  # the peak starts again from the resident size
    except (IOError, OSError):
        pass  # the peak so far: just above the resident size after the warm-up
    before = status_kib('VmHWM')
    image = morv.pdb.file_png_load(path, path)
    print((status_kib('VmHWM') - before) * 1024)
    morv.delete(image)


class PeakMemoryTest(HostTestCase):

    def setUp(self):
        HostTestCase.setUp(self)
        self.directory = tempfile.mkdtemp(prefix='morv-png-load-')

    def tearDown(self):
        shutil.rmtree(self.directory)
        HostTestCase.tearDown(self)

    def peak_growth(self, path, warm_up):
        env = dict(os.environ)
        if 'ASAN_OPTIONS' in env:  # freed memory held back would count as the load's
            env['ASAN_OPTIONS'] += ':quarantine_size_mb=0:thread_local_quarantine_size_kb=0'
        process = subprocess.Popen(
            [sys.executable, os.path.abspath(__file__), '--peak', path, warm_up],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        out, err = process.communicate()
        self.assertEqual(process.returncode, 0, err.decode('utf-8', 'replace'))
        return int(out.decode('ascii'))

    def test_a_load_holds_the_image_about_once(self):
        outside = []
        for label, color_type, interlaced, layer_bpp in PEAK_CASES:
            path = os.path.join(self.directory, 'big.png')
            warm_up = os.path.join(self.directory, 'small.png')
            write_case(path, color_type, interlaced, SIZE)
            write_case(warm_up, color_type, interlaced, 64)
            raw = SIZE * SIZE * layer_bpp
            growth = self.peak_growth(path, warm_up)
            line = '%s: peak growth %.2f MiB, %.2f x the layer\'s %.0f MiB' % (
                label, growth / float(MIB), growth / float(raw), raw / float(MIB))
            sys.stderr.write(line + '\n')
            # The lower bound shows that the measure sees the image at all.
            if not 0.9 * raw <= growth <= PEAK_FACTOR * raw + PEAK_CONSTANT:
                outside.append(line)
        self.assertEqual(outside, [], 'over %.1f x the layer + %d MiB or under 0.9 x: %s'
                         % (PEAK_FACTOR, PEAK_CONSTANT // MIB, '; '.join(outside)))


PHOTOS = '/usr/share/doc/opencv-doc/examples/data'
# Photographs of each kind, and two pictures of the kinds no photograph there has.
PHOTO_FILES = ['graf1.png', 'smarties.png', 'rubberwhale1.png', 'chicky_512.png',
               'basketball1.png', 'box_in_scene.png', 'mask.png', 'imageTextN.png']
LAYERS = {'L': 1, 'LA': 2, 'RGB': 3, 'RGBA': 4}
COLOR_TYPES = {'L': GRAY, 'LA': GRAY_ALPHA, 'RGB': RGB, 'RGBA': RGB_ALPHA}


@unittest.skipUnless(numpy is not None and Image is not None, 'needs Pillow and NumPy')
class PhotographTest(HostTestCase):

    def setUp(self):
        HostTestCase.setUp(self)
        self.directory = tempfile.mkdtemp(prefix='morv-png-photos-')

    def tearDown(self):
        shutil.rmtree(self.directory)
        HostTestCase.tearDown(self)

    def loaded(self, path):
        """The pixels of the layer file-png-load makes, as an array of rows of pixels."""
        image = morv.pdb.file_png_load(path, path)
        layer = image.active_layer
        data = layer.get_pixel_rgn(0, 0, layer.width, layer.height, False, False)[:, :]
        pixels = numpy.frombuffer(data, numpy.uint8).reshape(layer.height, layer.width, layer.bpp)
        morv.delete(image)
        return pixels

    def pillow(self, path):
        """The pixels as Pillow reads them, in the layer's channels: palettes as RGB, or RGBA
        where the file has transparency."""
        with Image.open(path) as picture:
            if picture.mode == 'P':
                picture = picture.convert('RGBA' if 'transparency' in picture.info else 'RGB')
            pixels = numpy.asarray(picture)
        return pixels.reshape(pixels.shape[0], pixels.shape[1], -1)

    def assertPixelsEqual(self, got, expected, what):
        self.assertEqual(got.shape, expected.shape, what)
        differ = numpy.argwhere(got != expected)
        self.assertEqual(len(differ), 0, '%s: %d samples differ, the first at %s'
                         % (what, len(differ), differ[:1].tolist()))

    def path(self, name):
        return os.path.join(self.directory, name)

    def test_photographs_load_as_pillow_reads_them(self):
        self.assertTrue(os.path.isdir(PHOTOS), 'no %s: scripts/setup installs opencv-doc' % PHOTOS)
        generator = numpy.random.default_rng(3)
        for name in PHOTO_FILES:
            original = os.path.join(PHOTOS, name)
            with Image.open(original) as picture:
                mode = picture.mode
                indexes = numpy.asarray(picture)
                colors = numpy.asarray(picture.getpalette() or [], numpy.uint8)[:768]
            shipped = self.pillow(original)
            self.assertPixelsEqual(self.loaded(original), shipped, name)
            height, width, channels = shipped.shape
            if mode not in LAYERS:  # a palette picture: its indexes rewritten interlaced
                write_png(self.path('i.png'), width, height, PALETTE, indexes.tobytes(),
                          interlaced=True, palette=colors[:3 * (int(indexes.max()) + 1)].tobytes())
                self.assertPixelsEqual(self.pillow(self.path('i.png')), shipped, name + ' (writer)')
                self.assertPixelsEqual(self.loaded(self.path('i.png')), shipped, name + ' interlaced')
                continue
            color_type = COLOR_TYPES[mode]

            write_png(self.path('i.png'), width, height, color_type, shipped.tobytes(),
                      interlaced=True)
            self.assertPixelsEqual(self.pillow(self.path('i.png')), shipped, name + ' (writer)')
            self.assertPixelsEqual(self.loaded(self.path('i.png')), shipped, name + ' interlaced')

            # 16 bits: each sample v * 257 and up to 256 more, which rounds to v or v + 1.
            deep = numpy.minimum(shipped.astype(numpy.uint32) * 257 +
                                 generator.integers(0, 257, shipped.shape), 65535)
            write_png(self.path('16.png'), width, height, color_type,
                      deep.astype('>u2').tobytes(), bit_depth=16, interlaced=True)
            rounded = ((deep * 255 + 32767) // 65535).astype(numpy.uint8)
            self.assertPixelsEqual(self.loaded(self.path('16.png')), rounded,
                                   name + ' 16-bit interlaced')

            # Palette files: Pillow's own (plain) and one interlaced with transparency.
            quantized = Image.fromarray(shipped[:, :, :3] if channels >= 3 else shipped[:, :, 0])
            quantized = quantized.convert('RGB').quantize(200)
            quantized.save(self.path('p.png'))
            self.assertPixelsEqual(self.loaded(self.path('p.png')), self.pillow(self.path('p.png')),
                                   name + ' palette')
            colors = numpy.asarray(quantized.getpalette(), numpy.uint8)[:600]
            alphas = generator.integers(0, 256, 150).astype(numpy.uint8)
            write_png(self.path('pi.png'), width, height, PALETTE,
                      numpy.asarray(quantized).tobytes(), interlaced=True,
                      palette=colors.tobytes(), transparency=alphas.tobytes())
            indexes = numpy.asarray(quantized)
            expected = numpy.concatenate(
                [colors.reshape(-1, 3)[indexes],
                 numpy.where(indexes < 150, alphas[numpy.minimum(indexes, 149)], 255)[..., None]],
                axis=2).astype(numpy.uint8)
            self.assertPixelsEqual(self.pillow(self.path('pi.png')), expected, name + ' (writer)')
            self.assertPixelsEqual(self.loaded(self.path('pi.png')), expected,
                                   name + ' palette interlaced')


if __name__ == '__main__':
    if sys.argv[1:2] == ['--peak']:
        measure_peak(*sys.argv[2:4])
        sys.exit(0)
    unittest.main()
