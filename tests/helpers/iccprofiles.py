"""ICC profiles written here byte by byte from the ICC's format (version 2.1), for the tests of
the host's colour conversions: what lcms2 reads in the host is made by neither the host nor
lcms2. Runs under Python 2.7 and 3.

- matrix_profile: an RGB display profile of primaries, a white point and a gamma (lcms2 takes
  a display profile's white as D50, so its absolute colorimetric is its relative one)
- gray_profile: a gray display profile of a gamma, or of sRGB's tone curve as a table
- lut_profile: an RGB output profile of 16-bit tables with Lab as connection space: device
  values through a gamma and sRGB's primaries, black lifted to about L* 9 (so that black point
  compensation has something to do), per intent chroma kept (colorimetric), reduced
  (perceptual) or raised (saturation), and a paper white other than D50: every intent gives
  other colours
"""
from __future__ import division

import struct

D50 = (0.9642, 1.0, 0.8249)
D65_XY = (0.3127, 0.3290)

# sRGB's primaries adapted to D50, the columns red, green, blue.
SRGB_D50 = [[0.4360747, 0.3850649, 0.1430804],
            [0.2225045, 0.7168786, 0.0606169],
            [0.0139322, 0.0971045, 0.7141733]]

BRADFORD = [[0.8951, 0.2664, -0.1614],
            [-0.7502, 1.7135, 0.0367],
            [0.0389, -0.0685, 1.0296]]


def _multiply(a, b):
    return [[sum(a[i][k] * b[k][j] for k in range(3)) for j in range(3)] for i in range(3)]


def _apply(m, v):
    return [sum(m[i][k] * v[k] for k in range(3)) for i in range(3)]


def _inverse(m):
    (a, b, c), (d, e, f), (g, h, i) = m
    det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g)
    return [[(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det],
            [(f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det],
            [(d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det]]


def _xyz_of(xy):
    x, y = xy
    return [x / y, 1.0, (1 - x - y) / y]


def _s15(value):
    return struct.pack('>i', int(round(value * 65536)))


def _xyz_tag(xyz):
    return b'XYZ \0\0\0\0' + b''.join(_s15(v) for v in xyz)


def _desc_tag(text):
    ascii = text.encode('ascii') + b'\0'
    return (b'desc\0\0\0\0' + struct.pack('>I', len(ascii)) + ascii + struct.pack('>II', 0, 0)
            + struct.pack('>HB', 0, 0) + b'\0' * 67)


def _text_tag(text):
    return b'text\0\0\0\0' + text.encode('ascii') + b'\0'


def _gamma_curve(gamma):
    return b'curv\0\0\0\0' + struct.pack('>IH', 1, int(round(gamma * 256)))


def _table_curve(function, entries=1024):
    values = [int(round(max(0.0, min(1.0, function(n / (entries - 1)))) * 65535))
              for n in range(entries)]
    return b'curv\0\0\0\0' + struct.pack('>I%dH' % entries, entries, *values)


def srgb_decode(v):
    return v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4


def _profile(device_class, space, pcs, tags, intent=0):
    """The profile of TAGS, (signature, bytes) pairs, its data after the tag table in their
    order, each on a 4-byte boundary; INTENT the rendering intent its header gives."""
    offset = 128 + 4 + 12 * len(tags)
    table, data = b'', b''
    for signature, body in tags:
        at = offset + len(data)
        table += struct.pack('>4sII', signature, at, len(body))
        data += body + b'\0' * (-len(body) % 4)
    size = offset + len(data)
    header = (struct.pack('>I4sI4s4s4s', size, b'\0\0\0\0', 0x02100000, device_class, space, pcs)
              + struct.pack('>6H', 2020, 1, 1, 0, 0, 0) + b'acsp' + b'\0' * 4
              + struct.pack('>I', 0) + b'\0' * 8 + b'\0' * 8 + struct.pack('>I', intent)
              + b''.join(_s15(v) for v in D50) + b'\0' * 4 + b'\0' * 16 + b'\0' * 28)
    assert len(header) == 128
    return header + struct.pack('>I', len(tags)) + table + data


def matrix_profile(primaries, white_xy, gamma, description):
    """An RGB display profile: PRIMARIES ((x, y) of red, green, blue), the white's (x, y) and
    one gamma for the three channels."""
    white = _xyz_of(white_xy)
    columns = [_xyz_of(p) for p in primaries]
    m = [[columns[j][i] for j in range(3)] for i in range(3)]
    scale = _apply(_inverse(m), white)
    m = [[m[i][j] * scale[j] for j in range(3)] for i in range(3)]
    # The colorants as the connection space sees them: adapted to D50 by Bradford.
    cone_from, cone_to = _apply(BRADFORD, white), _apply(BRADFORD, list(D50))
    diagonal = [[cone_to[i] / cone_from[i] if i == j else 0.0 for j in range(3)] for i in range(3)]
    adapt = _multiply(_inverse(BRADFORD), _multiply(diagonal, BRADFORD))
    m = _multiply(adapt, m)
    curve = _gamma_curve(gamma)
    return _profile(b'mntr', b'RGB ', b'XYZ ', [
        (b'desc', _desc_tag(description)), (b'cprt', _text_tag('No copyright: a test profile')),
        (b'wtpt', _xyz_tag(white)),
        (b'rXYZ', _xyz_tag([m[i][0] for i in range(3)])),
        (b'gXYZ', _xyz_tag([m[i][1] for i in range(3)])),
        (b'bXYZ', _xyz_tag([m[i][2] for i in range(3)])),
        (b'rTRC', curve), (b'gTRC', curve), (b'bTRC', curve)])


def gray_profile(gamma, description):
    """A gray display profile; GAMMA a number, or 'srgb' for sRGB's tone curve as a table."""
    curve = _table_curve(srgb_decode) if gamma == 'srgb' else _gamma_curve(gamma)
    return _profile(b'mntr', b'GRAY', b'XYZ ', [
        (b'desc', _desc_tag(description)), (b'cprt', _text_tag('No copyright: a test profile')),
        (b'wtpt', _xyz_tag(D50)), (b'kTRC', curve)])


# The lut profile's model.
LUT_GAMMA = 2.2
LUT_BLACK = 0.01  # the part of white that black is lifted to (L* about 9)
LUT_CHROMA = {0: 0.8, 1: 1.0, 2: 1.25}  # by intent: perceptual, relative colorimetric, saturation
PAPER = (0.9300, 0.9650, 0.7900)  # the media white, a warm paper


def _f(t):
    return t ** (1 / 3) if t > (6 / 29) ** 3 else t / (3 * (6 / 29) ** 2) + 4 / 29


def _f_inverse(t):
    return t ** 3 if t > 6 / 29 else 3 * (6 / 29) ** 2 * (t - 4 / 29)


def lut_lab(rgb, intent):
    """The Lab of device values (0 to 1) in the lut profile for an intent's table."""
    linear = [v ** LUT_GAMMA for v in rgb]
    xyz = _apply(SRGB_D50, linear)
    xyz = [LUT_BLACK * w + (1 - LUT_BLACK) * v for v, w in zip(xyz, D50)]
    fx, fy, fz = [_f(v / w) for v, w in zip(xyz, D50)]
    chroma = LUT_CHROMA[intent]
    return 116 * fy - 16, 500 * (fx - fy) * chroma, 200 * (fy - fz) * chroma


def lut_rgb(lab, intent):
    """The device values (0 to 1, clipped) of a Lab in the lut profile for an intent's table."""
    l, a, b = lab
    chroma = LUT_CHROMA[intent]
    fy = (l + 16) / 116
    fx, fz = fy + a / chroma / 500, fy - b / chroma / 200
    xyz = [_f_inverse(t) * w for t, w in zip((fx, fy, fz), D50)]
    xyz = [(v - LUT_BLACK * w) / (1 - LUT_BLACK) for v, w in zip(xyz, D50)]
    linear = _apply(_inverse(SRGB_D50), xyz)
    return [max(0.0, min(1.0, v)) ** (1 / LUT_GAMMA) for v in linear]


def _lab16(lab):
    """Lab in the 16-bit encoding of version 2 tables: L* 100 is 0xff00, a* and b* 0 0x8000."""
    l, a, b = lab
    return [int(round(max(0.0, min(65535.0, v)))) for v in (l * 652.80, (a + 128) * 256, (b + 128) * 256)]


def _lut16(function, grid, decode):
    """An lut16Type of 3 inputs and 3 outputs: identity matrix and curves, and a grid of
    FUNCTION's outputs (each 0 to 65535) over the inputs (DECODE makes the table's own
    values of each grid point's 0-to-1 inputs)."""
    identity = b''.join(_s15(1.0 if i == j else 0.0) for i in range(3) for j in range(3))
    curve = struct.pack('>2H', 0, 65535) * 3
    points = [n / (grid - 1) for n in range(grid)]
    clut = []
    for x in points:  # the first input varies slowest
        for y in points:
            for z in points:
                clut.extend(function(decode((x, y, z))))
    return (b'mft2\0\0\0\0' + struct.pack('>4B', 3, 3, grid, 0) + identity
            + struct.pack('>2H', 2, 2) + curve + struct.pack('>%dH' % len(clut), *clut) + curve)


def lut_profile(description='A test printer', grid=17):
    """The RGB output profile of the model above (lut_lab, lut_rgb), its device-to-Lab tables
    A2B0 to A2B2 and Lab-to-device tables B2A0 to B2A2."""
    def device16(rgb):
        return [int(round(v * 65535)) for v in rgb]

    def lab_of(encoded):
        return (encoded[0] * 65535 / 652.80, encoded[1] * 65535 / 256 - 128,
                encoded[2] * 65535 / 256 - 128)

    tags = [(b'desc', _desc_tag(description)), (b'cprt', _text_tag('No copyright: a test profile')),
            (b'wtpt', _xyz_tag(PAPER))]
    for intent in (0, 1, 2):
        tags.append((('A2B%d' % intent).encode('ascii'),
                     _lut16(lambda rgb, i=intent: _lab16(lut_lab(rgb, i)), grid, lambda v: v)))
    for intent in (0, 1, 2):
        tags.append((('B2A%d' % intent).encode('ascii'),
                     _lut16(lambda lab, i=intent: device16(lut_rgb(lab, i)), grid, lab_of)))
    return _profile(b'prtr', b'RGB ', b'Lab ', tags)


# Primaries around sRGB's (whose gamut they hold) far out towards the spectrum.
WIDE_PRIMARIES = ((0.7347, 0.2653), (0.1596, 0.8404), (0.0366, 0.0001))
SRGB_PRIMARIES = ((0.64, 0.33), (0.30, 0.60), (0.15, 0.06))


def wide_gamut():
    """A wide-gamut RGB profile of gamma 2.2 and the D65 white."""
    return matrix_profile(WIDE_PRIMARIES, D65_XY, 2.2, 'Wide gamut, gamma 2.2, D65')


def gamma22_srgb_primaries():
    return matrix_profile(SRGB_PRIMARIES, D65_XY, 2.2, 'sRGB primaries, gamma 2.2')


def bare_profile(device_class, space, pcs, description='A bare header', intent=0):
    """A profile of the class, colour space and connection space given with a description
    only: what a header says before any colour is read (a CMYK printer, a device link). INTENT
    is the rendering intent of its header, 0 to 3 in a correct one."""
    return _profile(device_class, space, pcs, [(b'desc', _desc_tag(description))], intent)
