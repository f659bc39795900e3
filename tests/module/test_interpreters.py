"""What differs between the Python 2.7 and the Python 3 module, and what must not: the kinds of
values (bytes for data, str for text), the API records, the 32-bit rule for integers, the order
of comparisons and the bytes of file names."""
from __future__ import print_function

import array
import mmap
import os
import shutil
import sys
import tempfile
import unittest

import gobject
import hostsim
import morv
import morvcolor
from hostcase import HostTestCase
import hostlib
from hostcodes import INDEXED, NORMAL_MODE, PARAM_STRING, RGB, RGBA_IMAGE, STATUS_SUCCESS

PY3 = sys.version_info[0] >= 3
SVG = (b'<svg xmlns="http://www.w3.org/2000/svg" width="8" height="6">'
       b'<path d="M0 0 L4 4 L0 4 Z"/></svg>')


class Fixture(HostTestCase):

    def setUp(self):
        HostTestCase.setUp(self)
        self.image = morv.Image(8, 6, RGB)
        self.layer = morv.Layer(self.image, 'layer', 8, 6, RGBA_IMAGE, 100, NORMAL_MODE)
        self.image.add_layer(self.layer, 0)

    def stored(self, x, y):
        return hostsim.pixels(self.layer.ID, x, y, 1, 1)


class Records(unittest.TestCase):
    """Each module publishes its C API record under its own name: a CObject on 2.7, a capsule
    named "module.attribute" on Python 3, which other modules find by that name."""

    def test_each_record_has_the_kind_and_name_of_the_interpreter(self):
        for module, attribute in [(morv, '_PyMorv_API'), (gobject, '_PyGObject_API'),
                                  (morvcolor, '_PyMorvColor_API')]:
            record = getattr(module, attribute)
            if PY3:
                self.assertEqual(type(record).__name__, 'PyCapsule')
                self.assertIn('"%s.%s"' % (module.__name__, attribute), repr(record))
            else:
                self.assertEqual(type(record).__name__, 'PyCObject')

    def test_a_sibling_module_reads_the_record(self):
        import morv_sibling
        self.assertIs(morv_sibling.api_error(), morv.error)


class ValueKinds(Fixture):
    """Data comes back as bytes (str on 2.7) and text as str, whatever the interpreter."""

    def test_data_is_bytes(self):
        self.image.attach_new_parasite('p', 1, b'\x00\xff')
        morv.set_data('key', b'\x01\x02')
        region = self.layer.get_pixel_rgn(0, 0, 8, 6, False, False)
        getters = [('region', lambda: region[0:2, 0]),
                   ('region pixel', lambda: region[1, 1]),
                   ('tile', lambda: self.layer.get_tile(False, 0, 0)[0, 0]),
                   ('fetcher', lambda: morv.PixelFetcher(self.layer, False)[0, 0]),
                   ('fetcher get_pixel', lambda: morv.PixelFetcher(self.layer, False).get_pixel(0, 0)),
                   ('parasite', lambda: self.image.parasite_find('p').data),
                   ('procedure data', lambda: morv.get_data('key')),
                   ('control module', lambda: hostsim.pixels(self.layer.ID, 0, 0, 1, 1))]
        for label, get in getters:
            self.assertIs(type(get()), bytes, label)
        self.assertEqual(self.image.parasite_find('p').data, b'\x00\xff')
        self.assertEqual(morv.get_data('key'), b'\x01\x02')

    def test_a_parasite_gives_its_data_as_bytes(self):
        parasite = morv.Parasite('p', 1, b'a\x00b')
        self.assertEqual(bytes(parasite), b'a\x00b')  # str() on 2.7, __bytes__ on Python 3
        self.assertEqual(str(parasite), repr(parasite) if PY3 else 'a\x00b')

    def test_text_is_str(self):
        self.layer.name = u'\u00e9t\u00e9'
        texts = [('name', self.layer.name), ('image name', self.image.name),
                 ('procedure name', morv.pdb.morv_image_width.proc_name),
                 ('repr', repr(self.layer)), ('error', str(morv.error('x'))),
                 ('query', morv.pdb.query('image-width')[0])]
        for label, text in texts:
            self.assertIs(type(text), str, label)
        # The host keeps UTF-8: Python 3 reads the text back, 2.7 its UTF-8 bytes.
        self.assertEqual(self.layer.name, u'\u00e9t\u00e9' if PY3 else '\xc3\xa9t\xc3\xa9')


@unittest.skipUnless(PY3, 'buffers other than str are data on Python 3 only')
class BufferWrites(Fixture):
    """Every data write takes any object with a contiguous buffer, in place of bytes."""

    def writers(self):
        def through_region(data):
            self.layer.get_pixel_rgn(0, 0, 8, 6, True, False)[0, 0] = data

        def through_tile(data):
            tile = self.layer.get_tile(False, 0, 0)
            tile[0, 0] = data
            tile.flush()

        def through_fetcher(data):
            morv.PixelFetcher(self.layer)[0, 0] = data  # written back when the fetcher goes

        return [('region', through_region), ('tile', through_tile), ('fetcher', through_fetcher),
                ('set_pixel', lambda data: self.layer.set_pixel(0, 0, data)),
                ('control module', lambda data: hostsim.set_pixels(self.layer.ID, 0, 0, 1, 1, data))]

    def test_buffers_are_written_as_their_bytes(self):
        kinds = [('bytes', lambda b: b), ('bytearray', bytearray), ('memoryview', memoryview),
                 ('memoryview of a bytearray', lambda b: memoryview(bytearray(b))),
                 ('array', lambda b: array.array('B', b))]
        value = b'\x11\x22\x33\x44'
        for label, write in self.writers():
            for kind, make in kinds:
                hostsim.set_pixels(self.layer.ID, 0, 0, 1, 1, b'\x00\x00\x00\x00')
                write(make(value))
                self.assertEqual(self.stored(0, 0), value, '%s from %s' % (label, kind))

    def test_fetcher_put_pixel_and_region_rows_take_buffers(self):
        fetcher = morv.PixelFetcher(self.layer)
        fetcher.put_pixel(2, 1, bytearray(b'\x01\x02\x03\x04'))
        del fetcher  # writes its tile back
        self.assertEqual(self.stored(2, 1), b'\x01\x02\x03\x04')
        region = self.layer.get_pixel_rgn(0, 0, 8, 6, True, False)
        row = bytearray(range(32))
        region[:, 3] = memoryview(row)
        self.assertEqual(hostsim.pixels(self.layer.ID, 0, 3, 8, 1), bytes(row))

    def test_data_arguments_take_buffers(self):
        morv.set_data('key', bytearray(b'\x00\x01'))
        self.assertEqual(morv.get_data('key'), b'\x00\x01')
        self.assertEqual(morv.Parasite('p', 0, memoryview(b'abc')).data, b'abc')
        self.image.attach_new_parasite('q', 1, array.array('B', [7, 8]))
        self.assertEqual(self.image.parasite_find('q').data, b'\x07\x08')
        vectors = morv.vectors_import_from_string(self.image, bytearray(SVG))
        self.assertEqual(len(vectors), 1)
        indexed = morv.Image(4, 4, INDEXED)
        indexed.colormap = bytearray(b'\x00\x00\x00\xff\x80\x01')
        self.assertEqual(indexed.colormap, b'\x00\x00\x00\xff\x80\x01')

    def test_a_released_buffer_is_refused(self):
        released = memoryview(bytearray(b'\x01\x02\x03'))
        released.release()
        indexed = morv.Image(4, 4, INDEXED)
        self.assertRaisesMessage(TypeError, 'type mismatch', setattr, indexed, 'colormap', released)
        region = self.layer.get_pixel_rgn(0, 0, 8, 6, True, False)
        self.assertRaisesMessage(TypeError, 'must assign string to subscript',
                                 region.__setitem__, (0, 0), released)
        self.assertRaises(ValueError, morv.set_data, 'key', released)  # the interpreter's own

    def test_text_is_refused_as_data(self):
        region = self.layer.get_pixel_rgn(0, 0, 8, 6, True, False)
        refusals = [('region', lambda: region.__setitem__((0, 0), 'abcd')),
                    ('tile', lambda: self.layer.get_tile(False, 0, 0).__setitem__((0, 0), 'abcd')),
                    ('fetcher', lambda: morv.PixelFetcher(self.layer).__setitem__((0, 0), 'abcd')),
                    ('put_pixel', lambda: morv.PixelFetcher(self.layer).put_pixel(0, 0, 'abcd')),
                    ('set_data', lambda: morv.set_data('key', 'abcd')),
                    ('parasite', lambda: morv.Parasite('p', 0, 'abcd')),
                    ('svg', lambda: morv.vectors_import_from_string(self.image, SVG.decode()))]
        for label, refused in refusals:
            self.assertRaises(TypeError, refused)
        self.assertEqual(self.stored(0, 0), b'\x00\x00\x00\x00')

    def test_a_buffer_that_is_not_contiguous_is_refused_not_misread(self):
        region = self.layer.get_pixel_rgn(0, 0, 8, 6, True, False)
        every_other = memoryview(bytearray(range(8)))[::2]
        self.assertRaisesMessage(TypeError, 'must assign string to subscript',
                                 region.__setitem__, (0, 0), every_other)
        self.assertEqual(self.stored(0, 0), b'\x00\x00\x00\x00')

    def test_a_written_buffer_is_read_once(self):
        data = bytearray(b'\x05\x06\x07\x08')
        region = self.layer.get_pixel_rgn(0, 0, 8, 6, True, False)
        region[0, 0] = data
        data[:] = b'\x00\x00\x00\x00'  # the region kept no view of it
        self.assertEqual(self.stored(0, 0), b'\x05\x06\x07\x08')


class Integers(Fixture):
    """The 32-bit build's rule on both: an int beyond 32 bits is refused where an int is taken,
    with the same exception type on every interpreter."""

    def test_beyond_32_bits_is_refused_the_same_way(self):
        region = self.layer.get_pixel_rgn(0, 0, 8, 6, False, False)
        calls = [('constructor', lambda v: morv.Image(v, 1, RGB), OverflowError),
                 ('procedure', lambda v: morv.pdb.morv_image_width(v), TypeError),
                 ('method', lambda v: self.layer.set_offsets(v, 0), OverflowError),
                 ('attribute', lambda v: setattr(self.layer, 'tattoo', v), TypeError),
                 ('subscript', lambda v: region[v, 0], TypeError)]
        for value in (2 ** 31, -2 ** 31 - 1, 2 ** 63, 2 ** 70):
            for label, call, exception in calls:
                self.assertRaises(exception, call, value)
        self.assertEqual(morv.pdb.morv_image_width(self.image), 8)
        self.layer.set_offsets(2 ** 31 - 1, -2 ** 31)
        self.assertEqual(self.layer.offsets, (2 ** 31 - 1, -2 ** 31))


class Comparisons(Fixture):
    """Wrappers order as the three-way comparison orders them: by ID, the larger first, across
    the wrapper types that share it."""

    def test_order_and_equality(self):
        channel = morv.Channel(self.image, 'c', 8, 6, 50, (0, 0, 0))
        other = morv._id2drawable(self.layer.ID)
        self.assertTrue(other == self.layer and not other != self.layer)
        self.assertTrue(self.layer != channel)
        self.assertEqual(self.layer < channel, self.layer.ID > channel.ID)
        wrappers = [self.image, self.layer, channel]
        self.assertEqual([w.ID for w in sorted(wrappers)],
                         sorted((w.ID for w in wrappers), reverse=True))
        self.assertFalse(self.layer == self.layer.ID)


class ReprWithLoneSurrogate(int):
    """An int whose repr has no UTF-8 on Python 3 (a lone surrogate)."""

    def __repr__(self):
        return u'\udcff'


class Surrogates(Fixture):
    """Bytes from the host that are not UTF-8 come to Python 3 as lone surrogates: every path
    that shows, compares or hands such a text back works as 2.7 does with the bytes."""

    odd = u'\udcff' if PY3 else '\xff'

    def test_a_name_read_from_the_host_goes_back_as_its_bytes(self):
        layer = morv._id2drawable(hostlib._lib.morv_layer_new(
            self.image.ID, b'ab\xffcd', 4, 4, RGBA_IMAGE, 100.0, NORMAL_MODE))
        self.assertEqual(layer.name, u'ab\udcffcd' if PY3 else 'ab\xffcd')
        self.layer.name = layer.name
        self.assertEqual(self.layer.name, layer.name)
        hostsim.add_test_procedure('test-echo', [(PARAM_STRING, 's', 'a text')],
                                   [(PARAM_STRING, 's', 'the text')], lambda args: (STATUS_SUCCESS, args))
        self.assertEqual(morv.pdb.test_echo(layer.name), layer.name)

    def test_reprs_without_utf8_make_errors_not_crashes(self):
        odd_number = ReprWithLoneSurrogate(300)
        self.assertRaises(ValueError, morvcolor.RGB, odd_number, 0, 0)
        self.assertRaises(TypeError, gobject.enum_get_value, 'MorvRunMode',
                          ReprWithLoneSurrogate(999))
        self.assertRaises(TypeError, morv.pdb.morv_image_width, self.image,
                          run_mode=ReprWithLoneSurrogate(7))

    def test_names_without_utf8_find_nothing(self):
        self.assertRaisesMessage(morv.error, 'procedure not found', getattr, morv.pdb, self.odd)
        self.assertRaisesMessage(TypeError, "only 'run_mode' keyword argument accepted",
                                 morv.pdb.morv_image_width, self.image, **{self.odd: 0})


class Limits(Fixture):

    def test_data_longer_than_an_int_is_refused_not_cut(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        with open(os.path.join(folder, 'sparse'), 'wb+') as f:
            f.truncate(2 ** 32 + 3)
            data = mmap.mmap(f.fileno(), 2 ** 32 + 3, access=mmap.ACCESS_READ)
            self.addCleanup(data.close)
        for attach in (lambda: self.image.attach_new_parasite('big', 1, data),
                       lambda: morv.attach_new_parasite('big', 1, data),
                       lambda: morv.Parasite('big', 1, data),
                       lambda: morv.set_data('big', data)):
            self.assertRaisesMessage(OverflowError, 'size does not fit in an int', attach)
        self.assertIsNone(self.image.parasite_find('big'))

    def test_slices_with_a_step_are_refused(self):
        color = morvcolor.RGB(10, 20, 30)
        self.assertEqual(color[0:2], color[:2])
        for key in (slice(None, None, 1), slice(None, None, 2)):
            self.assertRaises(TypeError, color.__getitem__, key)


class FileNames(Fixture):
    """A file name reaches the host as its bytes: on Python 3 a name with an undecodable byte
    (surrogateescape, as os.listdir gives it) names the file with that byte."""

    def test_a_name_with_an_undecodable_byte(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        raw = b'\xff.png'
        name = raw.decode('utf-8', 'surrogateescape') if PY3 else raw
        path = os.path.join(folder, name)
        morv.pdb.file_png_save(self.image, self.layer, path, path)
        self.assertEqual(os.listdir(folder.encode() if PY3 else folder), [raw])


if __name__ == '__main__':
    unittest.main()
