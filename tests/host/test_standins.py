"""The host's Python stand-ins: gobject (boxed values, enum conversion), morvcolor (RGB and its
colour conversion) and pygtk."""
import ctypes
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import gobject
import hostsim
import morvcolor
import pygtk
from hostcase import PY3, HostTestCase, long

RGB = morvcolor.RGB


def host_library(name):
    return ctypes.CDLL(os.path.join(os.path.dirname(morvcolor.__file__), '..', 'lib', name))


def approx(case, actual, expected):
    case.assertEqual(len(actual), len(expected))
    for a, e in zip(actual, expected):
        case.assertAlmostEqual(a, e, places=12, msg='%r != %r' % (actual, expected))


class RGBConstructionTest(unittest.TestCase):
    def test_accepted_forms(self):
        cases = [
            ((1.0, 0.5, 0.0), {}, (1.0, 0.5, 0.0, 1.0)),
            ((255, 0, 51), {}, (1.0, 0.0, 0.2, 1.0)),
            ((long(255), long(0), long(0), long(0)), {}, (1.0, 0.0, 0.0, 0.0)),
            ((0.0, 0.0, 0.0, 0.25), {}, (0.0, 0.0, 0.0, 0.25)),
            ((255, 0.5, 0), {'a': 0.5}, (1.0, 0.5, 0.0, 0.5)),
            ((), {'r': 0.1, 'g': 0.2, 'b': 0.3, 'a': 0.4}, (0.1, 0.2, 0.3, 0.4)),
            ((0.0, 1.0, 1), {}, (0.0, 1.0, 1 / 255.0, 1.0)),
        ]
        for args, kwargs, expected in cases:
            approx(self, tuple(RGB(*args, **kwargs)), expected)

    def test_refused_forms(self):
        cases = [
            ((1.0, 0.5), TypeError),
            ((1.0, 0.5, 0.0, 1.0, 1.0), TypeError),
            (('1', 0, 0), TypeError),
            ((None, 0, 0), TypeError),
            ((0, 0, 0, [1]), TypeError),
            ((256, 0, 0), ValueError),
            ((0, -1, 0), ValueError),
            ((0, 0, 2 ** 70), ValueError),
            ((0.0, 0.0, 1.5), ValueError),
            ((0.0, 0.0, 0.0, -0.1), ValueError),
            ((float('nan'), 0.0, 0.0), ValueError),
        ]
        for args, error in cases:
            self.assertRaises(error, RGB, *args)

    def test_is_a_boxed_value_of_the_host_rgb_type(self):
        color = RGB(0, 0, 0)
        self.assertTrue(isinstance(color, gobject.GBoxed))
        self.assertEqual(gobject.type_name(color.__gtype__), 'MorvRGB')
        self.assertEqual(gobject.type_from_name('MorvRGB'), color.__gtype__)
        get_type = host_library('libmorvcolor.so').morv_rgb_get_type
        get_type.restype = ctypes.c_size_t
        self.assertEqual(get_type(), color.__gtype__)

    def test_boxed_type_cannot_be_made_from_python(self):
        self.assertRaises(TypeError, gobject.GBoxed)

    def test_subclass(self):
        class Tinted(RGB):
            pass
        tint = Tinted(0.25, 0.5, 0.75)
        self.assertEqual(repr(tint), 'Tinted(0.25, 0.5, 0.75, 1.0)')
        self.assertEqual(tuple(morvcolor.rgb_from(tint)), (0.25, 0.5, 0.75, 1.0))


class RGBValueTest(unittest.TestCase):
    def test_attributes(self):
        color = RGB(0.1, 0.2, 0.3, 0.4)
        self.assertEqual((color.r, color.g, color.b, color.a), (0.1, 0.2, 0.3, 0.4))
        color.r, color.g, color.b, color.a = 1.0, 0, 255, 0.5
        self.assertEqual(tuple(color), (1.0, 0.0, 1.0, 0.5))

    def test_attribute_refusals_leave_the_value(self):
        color = RGB(0.1, 0.2, 0.3, 0.4)
        for name in 'rgba':
            with self.assertRaises(TypeError) as caught:
                delattr(color, name)
            self.assertEqual(str(caught.exception), 'cannot delete ' + name)
            self.assertRaises(TypeError, setattr, color, name, 'x')
            self.assertRaises(ValueError, setattr, color, name, 1.01)
            self.assertRaises(ValueError, setattr, color, name, 300)
        self.assertEqual(tuple(color), (0.1, 0.2, 0.3, 0.4))

    def test_sequence(self):
        color = RGB(0.1, 0.2, 0.3, 0.4)
        self.assertEqual(len(color), 4)
        self.assertEqual([color[i] for i in range(4)], [0.1, 0.2, 0.3, 0.4])
        self.assertEqual((color[-1], color[-4]), (0.4, 0.1))
        self.assertEqual(color[:3], (0.1, 0.2, 0.3))
        self.assertEqual(color[-2:], (0.3, 0.4))
        r, g, b, a = color
        self.assertEqual((r, g, b, a), (0.1, 0.2, 0.3, 0.4))
        for index in (4, -5, 100):
            self.assertRaises(IndexError, lambda: color[index])

    def test_item_assignment(self):
        color = RGB(0.1, 0.2, 0.3, 0.4)
        color[0] = 0.5
        color[-1] = 255
        self.assertEqual(tuple(color), (0.5, 0.2, 0.3, 1.0))
        with self.assertRaises(IndexError):
            color[4] = 0.0
        with self.assertRaises(TypeError):
            del color[0]
        self.assertRaises(ValueError, color.__setitem__, 1, 2.0)
        self.assertEqual(tuple(color), (0.5, 0.2, 0.3, 1.0))

    def test_equality_by_value(self):
        self.assertEqual(RGB(255, 0, 0), RGB(1.0, 0.0, 0.0))
        self.assertFalse(RGB(255, 0, 0) != RGB(1.0, 0.0, 0.0))
        for other in (RGB(1.0, 0.0, 0.0, 0.5), RGB(1.0, 0.0, 0.1), (1.0, 0.0, 0.0, 1.0),
                      [1.0, 0.0, 0.0, 1.0], 'red', None):
            self.assertNotEqual(RGB(1.0, 0.0, 0.0), other)
            self.assertFalse(RGB(1.0, 0.0, 0.0) == other)

    def test_not_ordered_nor_hashable(self):
        self.assertRaises(TypeError, lambda: RGB(0, 0, 0) < RGB(1, 1, 1))
        self.assertRaises(TypeError, hash, RGB(0, 0, 0))

    def test_repr(self):
        self.assertEqual(repr(RGB(1.0, 0.5, 0.0)), 'morvcolor.RGB(1.0, 0.5, 0.0, 1.0)')
        color = RGB(128, 3, 0, 0.25)
        self.assertEqual(repr(color),
                         'morvcolor.RGB(%r, %r, 0.0, 0.25)' % (128 / 255.0, 3 / 255.0))
        self.assertEqual(eval(repr(color), {'morvcolor': morvcolor}), color)


class BoxedTest(unittest.TestCase):
    def test_copy_is_a_plain_boxed_value_holding_its_own_colour(self):
        color = RGB(0.1, 0.2, 0.3, 0.4)
        copy = color.copy()
        self.assertIs(type(copy), gobject.GBoxed)
        self.assertEqual(copy.__gtype__, color.__gtype__)
        self.assertIn('MorvRGB', repr(copy))
        color.r = 0.9
        self.assertEqual(tuple(morvcolor.rgb_from(copy)), (0.1, 0.2, 0.3, 0.4))
        del color
        self.assertEqual(tuple(morvcolor.rgb_from(copy.copy())), (0.1, 0.2, 0.3, 0.4))


BASIC_NAMES = [
    ('black', (0, 0, 0)), ('silver', (192, 192, 192)), ('gray', (128, 128, 128)),
    ('white', (255, 255, 255)), ('maroon', (128, 0, 0)), ('red', (255, 0, 0)),
    ('purple', (128, 0, 128)), ('fuchsia', (255, 0, 255)), ('green', (0, 128, 0)),
    ('lime', (0, 255, 0)), ('olive', (128, 128, 0)), ('yellow', (255, 255, 0)),
    ('navy', (0, 0, 128)), ('blue', (0, 0, 255)), ('teal', (0, 128, 128)),
    ('aqua', (0, 255, 255)), ('orange', (255, 165, 0)), ('pink', (255, 192, 203)),
    ('brown', (165, 42, 42)), ('grey', (128, 128, 128)), ('cornflowerblue', (100, 149, 237)),
    ('lightgoldenrodyellow', (250, 250, 210)), ('yellowgreen', (154, 205, 50)),
]


def from_bytes(r, g, b, a=255):
    return (r / 255.0, g / 255.0, b / 255.0, a / 255.0)


class RGBFromTest(unittest.TestCase):
    def test_accepted_values(self):
        cases = [
            (RGB(0.1, 0.2, 0.3, 0.4), (0.1, 0.2, 0.3, 0.4)),
            ((255, 0, 0), (1.0, 0.0, 0.0, 1.0)),
            ([0, 0, 0, 128], from_bytes(0, 0, 0, 128)),
            ((1.0, 0.5, 0.0), (1.0, 0.5, 0.0, 1.0)),
            ((1, 0.5, 0), (1 / 255.0, 0.5, 0.0, 1.0)),
            ((0.0, 0.0, 0.0, 0.0), (0.0, 0.0, 0.0, 0.0)),
            (range(3) if PY3 else xrange(3), from_bytes(0, 1, 2)),  # noqa: F821
            ('#ff8000', from_bytes(255, 128, 0)),
            ('#FF8000', from_bytes(255, 128, 0)),
            ('#f80', from_bytes(255, 136, 0)),
            ('  #000  ', (0.0, 0.0, 0.0, 1.0)),
            ('RED', (1.0, 0.0, 0.0, 1.0)),
            ('Orange', from_bytes(255, 165, 0)),
            (u'navy', from_bytes(0, 0, 128)),
        ]
        cases += [(name, from_bytes(*rgb)) for name, rgb in BASIC_NAMES]
        for value, expected in cases:
            result = morvcolor.rgb_from(value)
            self.assertIs(type(result), RGB)
            approx(self, tuple(result), expected)

    def test_result_is_a_copy(self):
        color = RGB(0.1, 0.2, 0.3)
        result = morvcolor.rgb_from(color)
        result.r = 1.0
        self.assertEqual(color.r, 0.1)

    def test_refused_values(self):
        cases = [
            'nope', '', '#', '#12', '#1234', '#ggg', '#ff80001', 'red\0', u'r\xe9d',
            'light gray', (1, 2), (1, 2, 3, 4, 5), [], (1, 2, 300), (-1, 0, 0), (0, 0, 1.5),
            (1, 'a', 3), (0, 0, None), (2 ** 64, 0, 0), None, 5, 1.0, {}, {'r': 1}, object(),
            RGB,
        ]
        for value in cases:
            with self.assertRaises(TypeError) as caught:
                morvcolor.rgb_from(value)
            self.assertTrue(str(caught.exception).startswith('could not read '),
                            str(caught.exception))



class Color(ctypes.Structure):
    _fields_ = [(name, ctypes.c_double) for name in 'rgba']


class PyGObjectAPI(ctypes.Structure):
    _fields_ = [
        ('boxed_type', ctypes.py_object),
        ('boxed_new', ctypes.PYFUNCTYPE(ctypes.py_object, ctypes.c_size_t, ctypes.c_void_p,
                                        ctypes.c_int, ctypes.c_int)),
        ('enum_type', ctypes.c_void_p),
        ('reserved', ctypes.c_void_p * 7),
        ('enum_get_value', ctypes.PYFUNCTYPE(ctypes.c_int, ctypes.c_size_t, ctypes.py_object,
                                             ctypes.POINTER(ctypes.c_int))),
    ]


class MorvColorAPI(ctypes.Structure):
    _fields_ = [
        ('rgb_type', ctypes.py_object),
        ('rgb_object_new', ctypes.PYFUNCTYPE(ctypes.py_object, ctypes.POINTER(Color))),
        ('reserved', ctypes.c_void_p * 6),
        ('rgb_from_object', ctypes.PYFUNCTYPE(ctypes.c_int, ctypes.py_object,
                                              ctypes.POINTER(Color))),
    ]


def api_record(record, layout):
    """The C record behind an API object: a CObject on Python 2.7, a capsule on Python 3."""
    api = ctypes.pythonapi
    if PY3:
        api.PyCapsule_GetName.argtypes = [ctypes.py_object]
        api.PyCapsule_GetName.restype = ctypes.c_char_p
        api.PyCapsule_GetPointer.argtypes = [ctypes.py_object, ctypes.c_char_p]
        api.PyCapsule_GetPointer.restype = ctypes.c_void_p
        return layout.from_address(api.PyCapsule_GetPointer(record,
                                                            api.PyCapsule_GetName(record)))
    api.PyCObject_AsVoidPtr.argtypes = [ctypes.py_object]
    api.PyCObject_AsVoidPtr.restype = ctypes.c_void_p
    return layout.from_address(api.PyCObject_AsVoidPtr(record))


def gobject_function(name):
    function = getattr(ctypes.CDLL('libgobject-2.0.so.0'), name)
    function.restype = ctypes.c_size_t
    return function


class ApiRecordTest(unittest.TestCase):
    """The records as C callers see them, entry by entry."""

    def setUp(self):
        self.pygobject = api_record(gobject._PyGObject_API, PyGObjectAPI)
        self.color_api = api_record(morvcolor._PyMorvColor_API, MorvColorAPI)

    def test_types(self):
        record_type = 'PyCapsule' if PY3 else 'PyCObject'
        self.assertEqual(type(gobject._PyGObject_API).__name__, record_type)
        self.assertEqual(type(morvcolor._PyMorvColor_API).__name__, record_type)
        self.assertIs(self.pygobject.boxed_type, gobject.GBoxed)
        self.assertIs(self.color_api.rgb_type, RGB)

    def test_rgb_object_new_copies_the_record(self):
        record = Color(0.1, 0.2, 0.3, 0.4)
        color = self.color_api.rgb_object_new(ctypes.byref(record))
        record.r = 0.9
        self.assertIs(type(color), RGB)
        self.assertEqual(tuple(color), (0.1, 0.2, 0.3, 0.4))

    def test_rgb_from_object(self):
        record = Color(0.5, 0.5, 0.5, 0.5)
        self.assertEqual(self.color_api.rgb_from_object((255, 0, 0), ctypes.byref(record)), 1)
        self.assertEqual((record.r, record.g, record.b, record.a), (1.0, 0.0, 0.0, 1.0))
        self.assertRaises(TypeError, self.color_api.rgb_from_object, 'nope',
                          ctypes.byref(record))
        self.assertEqual((record.r, record.g, record.b, record.a), (1.0, 0.0, 0.0, 1.0))

    def test_enum_get_value(self):
        run_mode = gobject.type_from_name('MorvRunMode')
        value = ctypes.c_int(-1)
        self.assertEqual(self.pygobject.enum_get_value(run_mode, 'with-last-vals',
                                                       ctypes.byref(value)), 0)
        self.assertEqual(value.value, 2)
        self.assertRaises(TypeError, self.pygobject.enum_get_value, run_mode, 3,
                          ctypes.byref(value))

    def test_boxed_new(self):
        strv = gobject_function('g_strv_get_type')()
        words = (ctypes.c_char_p * 3)(b'one', b'two', None)
        boxed = self.pygobject.boxed_new(strv, ctypes.addressof(words), 1, 1)
        self.assertIs(type(boxed), gobject.GBoxed)
        self.assertEqual(gobject.type_name(boxed.__gtype__), 'GStrv')
        self.assertIn('GStrv', repr(boxed))
        self.assertEqual(boxed.copy().__gtype__, boxed.__gtype__)
        self.assertIsNone(self.pygobject.boxed_new(strv, None, 1, 1))
        self.assertRaises(TypeError, self.pygobject.boxed_new,
                          gobject.type_from_name('gint'), ctypes.addressof(words), 1, 1)

    def test_boxed_value_of_another_type_is_no_colour(self):
        strv = gobject_function('g_strv_get_type')()
        words = (ctypes.c_char_p * 2)(b'red', None)
        boxed = self.pygobject.boxed_new(strv, ctypes.addressof(words), 1, 1)
        with self.assertRaises(TypeError) as caught:
            morvcolor.rgb_from(boxed)
        self.assertIn('another type', str(caught.exception))


class ColorLibraryTest(HostTestCase):
    def setUp(self):
        HostTestCase.setUp(self)
        library = host_library('libmorvcolor.so')
        self.set_uchar = library.morv_rgb_set_uchar
        self.set_uchar.argtypes = [ctypes.POINTER(Color)] + [ctypes.c_ubyte] * 3
        self.get_type = library.morv_rgb_get_type
        self.get_type.restype = ctypes.c_size_t

    def test_set_uchar_sets_components_from_bytes_and_leaves_alpha(self):
        color = Color(0.5, 0.5, 0.5, 0.25)
        self.set_uchar(ctypes.byref(color), 255, 0, 51)
        self.assertEqual((color.r, color.g, color.b, color.a), (1.0, 0.0, 0.2, 0.25))
        self.assertEqual(hostsim.calls(),
                         [('morv_rgb_set_uchar', (ctypes.addressof(color), 255, 0, 51))])
        self.set_uchar(None, 1, 2, 3)

    def test_failing_set_uchar_leaves_the_colour(self):
        hostsim.fail('morv_rgb_set_uchar')
        color = Color(0.5, 0.5, 0.5, 0.25)
        self.set_uchar(ctypes.byref(color), 255, 0, 51)
        self.assertEqual((color.r, color.g, color.b, color.a), (0.5, 0.5, 0.5, 0.25))

    def test_get_type_is_logged_and_never_fails(self):
        hostsim.fail('morv_rgb_get_type', -1)
        self.assertEqual(self.get_type(), RGB(0, 0, 0).__gtype__)
        self.assertEqual(hostsim.calls(), [('morv_rgb_get_type', ())])

    def test_stand_ins_make_no_host_calls(self):
        color = RGB(1.0, 0.5, 0.0)
        morvcolor.rgb_from(color)
        morvcolor.rgb_from('red')
        color.copy()
        gobject.enum_get_value('MorvRunMode', 'interactive')
        gobject.type_from_name('MorvUserDirectory')
        self.assertEqual(hostsim.calls(), [])


class EnumTest(unittest.TestCase):
    def test_accepted_values(self):
        cases = [
            ('MorvRunMode', 0, 0), ('MorvRunMode', long(2), 2), ('MorvRunMode', True, 1),
            ('MorvRunMode', 'interactive', 0), ('MorvRunMode', 'noninteractive', 1),
            ('MorvRunMode', 'with-last-vals', 2), ('MorvRunMode', 'MORV_RUN_WITH_LAST_VALS', 2),
            ('MorvRunMode', u'noninteractive', 1),
            ('MorvUserDirectory', 7, 7), ('MorvUserDirectory', 'desktop', 0),
            ('MorvUserDirectory', 'public-share', 5), ('MorvUserDirectory', 'videos', 7),
            ('MorvUserDirectory', 'MORV_USER_DIRECTORY_PICTURES', 4),
        ]
        for type_name, value, expected in cases:
            self.assertEqual(gobject.enum_get_value(type_name, value), expected,
                             (type_name, value))

    def test_all_nicks(self):
        nicks = {
            'MorvRunMode': ['interactive', 'noninteractive', 'with-last-vals'],
            'MorvUserDirectory': ['desktop', 'documents', 'download', 'music', 'pictures',
                                  'public-share', 'templates', 'videos'],
        }
        for type_name, names in nicks.items():
            self.assertEqual([gobject.enum_get_value(type_name, n) for n in names],
                             list(range(len(names))))

    def test_refused_values(self):
        cases = [
            ('MorvRunMode', 3), ('MorvRunMode', -1), ('MorvRunMode', 2 ** 32 + 1),
            ('MorvRunMode', 2 ** 80), ('MorvRunMode', 'INTERACTIVE'),
            ('MorvRunMode', 'interactive\0'), ('MorvRunMode', ''), ('MorvRunMode', 1.0),
            ('MorvRunMode', None), ('MorvRunMode', [0]), ('MorvUserDirectory', 8),
            ('MorvUserDirectory', 'public_share'), ('MorvUserDirectory', 'noninteractive'),
        ]
        for type_name, value in cases:
            self.assertRaises(TypeError, gobject.enum_get_value, type_name, value)

    def test_messages_name_the_type(self):
        for value in (9, 'sideways', None):
            with self.assertRaises(TypeError) as caught:
                gobject.enum_get_value('MorvRunMode', value)
            self.assertIn('MorvRunMode', str(caught.exception))

    def test_type_that_is_not_an_enum(self):
        for type_name in ('MorvRGB', 'gint', 'GObject'):
            with self.assertRaises(TypeError) as caught:
                gobject.enum_get_value(type_name, 0)
            self.assertEqual(str(caught.exception), type_name + ' is not an enum type')

    def test_unknown_type_name(self):
        self.assertRaises(RuntimeError, gobject.enum_get_value, 'NoSuchType', 0)


class TypeLookupTest(unittest.TestCase):
    def test_names_round_trip(self):
        for name in ('MorvRGB', 'MorvRunMode', 'MorvUserDirectory', 'GObject', 'gint'):
            self.assertEqual(gobject.type_name(gobject.type_from_name(name)), name)

    def test_refused(self):
        self.assertRaises(RuntimeError, gobject.type_from_name, 'NoSuchType')
        rgb = gobject.type_from_name('MorvRGB')
        for bogus in (0, 1, -4, 2 ** 70, rgb + 8, 'MorvRGB', None):
            self.assertRaises(TypeError, gobject.type_name, bogus)


class MorvcolorImportTest(unittest.TestCase):
    def import_with_gobject(self, source):
        directory = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, directory)
        with open(os.path.join(directory, 'gobject.py'), 'w') as module:
            module.write(source)
        env = dict(os.environ, PYTHONPATH=os.pathsep.join(
            [directory, os.path.dirname(morvcolor.__file__)]))
        child = subprocess.Popen([sys.executable, '-c', 'import morvcolor'], env=env,
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        output = child.communicate()[0].decode('utf-8')
        return child.returncode, output.strip().splitlines()[-1]

    def test_gobject_without_api_record(self):
        for source in ('x = 1\n', '_PyGObject_API = 42\n'):
            status, last_line = self.import_with_gobject(source)
            self.assertNotEqual(status, 0)
            self.assertEqual(last_line, "ImportError: could not find gobject's _PyGObject_API")

    def test_gobject_that_fails_to_import(self):
        status, last_line = self.import_with_gobject('raise ImportError("no gobject")\n')
        self.assertNotEqual(status, 0)
        self.assertEqual(last_line, 'ImportError: no gobject')


class PygtkTest(unittest.TestCase):
    def test_require(self):
        self.assertIsNone(pygtk.require('2.0'))
        for version in ('1.2', '2.1', '3.0', '', 2.0, None):
            self.assertRaises(ValueError, pygtk.require, version)


if __name__ == '__main__':
    unittest.main()
