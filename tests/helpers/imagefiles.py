"""Image files for the tests of the host's formats: Pillow (python3-pil, Python 3 only) as the
independent reference, the real photographs set-up unpacks into build/photos, and a reader of
a JPEG file's markers written here from the format's definition, so that what the host writes
is checked by something other than the host."""
from __future__ import print_function

import io
import os
import struct
import unittest

try:
    from PIL import Image as PILImage
    from PIL import ImageOps
except ImportError:  # Python 2.7: Debian has no Pillow for it
    PILImage = ImageOps = None

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.path.normpath(os.path.join(os.environ.get('MORV_TEST_PYTHON_DIR', ''), '..', '..'))
PHOTOS = ['astronaut.png', 'chelsea.png', 'coffee.png', 'motorcycle_left.png', 'page.png',
          'rocket.jpg', 'retina.jpg', 'hubble_deep_field.jpg']


def needs_pillow(test):
    """Skips a test that checks against Pillow where there is none (Python 2.7)."""
    return unittest.skipIf(PILImage is None, 'Pillow (python3-pil) is not there for Python %s'
                           % os.sys.version.split()[0])(test)


def photo_dir():
    """The folder of the real photographs: MORV_PHOTOS, else the build's photos/ (the
    sanitizer's build uses the plain build's)."""
    for folder in (os.environ.get('MORV_PHOTOS'), os.path.join(BUILD, 'photos'),
                   os.path.join(ROOT, 'build', 'photos')):
        if folder and all(os.path.isfile(os.path.join(folder, name)) for name in PHOTOS):
            return folder
    return None


def photo(test_case, name):
    """The path of a real photograph; skips the test without them, which only a machine
    that could not fetch them (offline) may do: under CI (CI set) their absence fails."""
    folder = photo_dir()
    if folder is None:
        message = ('the photographs of python3-skimage are not in build/photos (scripts/setup '
                   'fetches them; it could not, offline?)')
        if os.environ.get('CI'):
            test_case.fail(message)
        raise unittest.SkipTest(message)
    return os.path.join(folder, name)


def segments(data):
    """The markers of a JPEG file before its scan: (marker byte, payload) pairs."""
    assert data[:2] == b'\xff\xd8', 'not a JPEG file'
    found, at = [], 2
    while at + 4 <= len(data):
        assert data[at:at + 1] == b'\xff', 'no marker at %d' % at
        marker = bytearray(data[at + 1:at + 2])[0]
        if marker == 0xff:  # fill byte
            at += 1
            continue
        length = struct.unpack('>H', data[at + 2:at + 4])[0]
        found.append((marker, data[at + 4:at + 2 + length]))
        if marker == 0xda:  # start of scan: the entropy data follows
            break
        at += 2 + length
    return found


def metadata_of(data):
    """(ICC profile, EXIF block, XMP packet, comment) of a JPEG file's bytes, each None when
    absent; the ICC profile's chunks joined in their numbered order."""
    icc_chunks, exif, xmp, comment = {}, None, None, None
    for marker, payload in segments(data):
        if marker == 0xe1 and payload[:6] == b'Exif\0\0' and exif is None:
            exif = payload[6:]
        elif marker == 0xe1 and payload[:29] == b'http://ns.adobe.com/xap/1.0/\0' and xmp is None:
            xmp = payload[29:]
        elif marker == 0xe2 and payload[:12] == b'ICC_PROFILE\0':
            icc_chunks[bytearray(payload[12:13])[0]] = payload[14:]
        elif marker == 0xfe and comment is None:
            comment = payload
    icc = b''.join(icc_chunks[n] for n in sorted(icc_chunks)) if icc_chunks else None
    return icc, exif, xmp, comment


def read_file(path):
    with open(path, 'rb') as f:
        return f.read()


def _directory(order, tags, at):
    """The bytes of a TIFF directory at offset AT, the values that do not fit an entry right
    after it."""
    size = 2 + 12 * len(tags) + 4
    entries, external = b'', b''
    for tag, kind, count, value in sorted(tags):
        if len(value) <= 4:
            entries += struct.pack(order + 'HHI', tag, kind, count) + value.ljust(4, b'\0')
        else:
            entries += struct.pack(order + 'HHII', tag, kind, count, at + size + len(external))
            external += value
    return struct.pack(order + 'H', len(tags)) + entries + struct.pack(order + 'I', 0) + external


def exif_block(orientation=None, width=None, height=None, resolution=None, big_endian=False):
    """A small EXIF block (the TIFF structure) with the tags given: Orientation, X/YResolution
    (per inch), and PixelX/YDimension (LONG) in the EXIF directory."""
    order = '>' if big_endian else '<'
    tags, exif_tags = [], []
    if orientation is not None:
        tags.append((0x0112, 3, 1, struct.pack(order + 'H', orientation)))
    if resolution is not None:
        rational = struct.pack(order + 'II', resolution, 1)
        tags += [(0x011a, 5, 1, rational), (0x011b, 5, 1, rational),
                 (0x0128, 3, 1, struct.pack(order + 'H', 2))]
    if width is not None:
        exif_tags.append((0xa002, 4, 1, struct.pack(order + 'I', width)))
    if height is not None:
        exif_tags.append((0xa003, 4, 1, struct.pack(order + 'I', height)))
    head = (b'MM' if big_endian else b'II') + struct.pack(order + 'HI', 42, 8)
    if not exif_tags:
        return head + _directory(order, tags, 8)
    pointer = (0x8769, 4, 1, struct.pack(order + 'I', 0))
    exif_at = 8 + len(_directory(order, tags + [pointer], 8))
    pointer = (0x8769, 4, 1, struct.pack(order + 'I', exif_at))
    return head + _directory(order, tags + [pointer], 8) + _directory(order, exif_tags, exif_at)


def pillow_pixels(path, mode=None, transpose=True):
    """(width, height, bytes) of Pillow's decoding of `path`, turned upright by its EXIF
    orientation unless `transpose` is false, in `mode` (RGB or L) or the file's own."""
    with open(path, 'rb') as f:
        image = PILImage.open(io.BytesIO(f.read()))
    if transpose:
        image = ImageOps.exif_transpose(image)
    if mode:
        image = image.convert(mode)
    return image.size[0], image.size[1], image.tobytes()


def pillow_jpeg(image, **options):
    """The bytes of Pillow's JPEG of a PIL image with the save options given."""
    out = io.BytesIO()
    image.save(out, 'JPEG', **options)
    return out.getvalue()
