"""morv.Parasite: construction, contents, copies, flags and the record it owns."""
import gc
import sys
import unittest

import hostsim
import morv
from hostcase import HostTestCase

PY3 = sys.version_info[0] >= 3


class Construction(HostTestCase):

    def test_contents_with_nul_bytes(self):
        parasite = morv.Parasite('x', 1, b'a\0b')
        self.assertEqual(parasite.name, 'x')
        self.assertEqual(parasite.flags, 1)
        self.assertEqual(parasite.data, b'a\0b')
        self.assertEqual(repr(parasite), '<parasite x>')

    def test_bytes_of_it_is_the_data(self):
        for data in (b'a\0b', b''):
            parasite = morv.Parasite('x', 1, data)
            self.assertEqual(bytes(parasite), data)  # str() on 2.7, __bytes__ on Python 3
            # Python 3's str() is text: the representation
            self.assertEqual(str(parasite), repr(parasite) if PY3 else data)

    def test_keywords(self):
        parasite = morv.Parasite(data=b'zz', flags=2, name='kw')
        self.assertEqual((parasite.name, parasite.flags, parasite.data), ('kw', 2, b'zz'))

    def test_empty_data(self):
        parasite = morv.Parasite('empty', 0, b'')
        self.assertEqual(parasite.data, b'')

    def test_host_gets_name_flags_size_and_bytes(self):
        hostsim.clear_calls()
        morv.Parasite('x', 3, b'a\0b')
        self.assertEqual(hostsim.calls_named('morv_parasite_new'), [('x', 3, 3, b'a\0b')])

    def test_argument_errors(self):
        cases = [(), ('x', 1), ('x',), ('x', 1, 5), ('x', 'one', b'd'), (5, 1, b'd')]
        for args in cases:
            self.assertRaises(TypeError, morv.Parasite, *args)
        # The parser's own refusal of a NUL in the name: Python 3 raises ValueError for it.
        self.assertRaises(ValueError if PY3 else TypeError, morv.Parasite, 'a\0b', 1, b'd')
        self.assertRaises(TypeError, morv.Parasite, name='x', flags=1)
        self.assertRaises(TypeError, morv.Parasite, 'x', 1, b'd', extra=1)

    def test_host_failure(self):
        hostsim.fail('morv_parasite_new')
        self.assertRaisesMessage(morv.error, "could not create parasite 'broken'", morv.Parasite,
                                 'broken', 0, b'd')

    def test_negative_flags_read_back_as_given(self):
        self.assertEqual(morv.Parasite('x', -1, b'').flags, -1)


@unittest.skipUnless(PY3, 'the buffer protocol stands for str on Python 3 only')
class BufferData(HostTestCase):
    """Python 3 takes the data from any contiguous buffer of bytes and gives bytes back."""

    def test_buffers_are_copied_into_the_record(self):
        source = bytearray(b'a\0b')
        cases = [source, memoryview(b'a\0b'), memoryview(b'<a\0b>')[1:4]]
        for data in cases:
            hostsim.clear_calls()
            parasite = morv.Parasite('x', 1, data)
            self.assertIs(type(parasite.data), bytes)
            self.assertEqual(parasite.data, b'a\0b')
            self.assertEqual(hostsim.calls_named('morv_parasite_new'), [('x', 1, 3, b'a\0b')])
        parasite = morv.Parasite('x', 1, source)
        source[0] = ord('z')  # the record is a copy, not a view
        self.assertEqual(parasite.data, b'a\0b')
        parasite = morv.Parasite(data=bytearray(b'kw'), flags=0, name='kw')
        self.assertEqual(parasite.data, b'kw')
        self.assertIs(type(parasite.copy().data), bytes)

    def test_text_data_is_refused(self):
        hostsim.clear_calls()
        for data in ('text', u''):
            self.assertRaises(TypeError, morv.Parasite, 'x', 1, data)
        self.assertEqual(hostsim.calls_named('morv_parasite_new'), [])

    def test_a_strided_view_is_refused_or_copied_in_order(self):
        try:
            parasite = morv.Parasite('x', 1, memoryview(b'a-b-c-')[::2])  # not contiguous
        except (TypeError, BufferError, ValueError):
            self.assertEqual(hostsim.calls_named('morv_parasite_new'), [])
        else:
            self.assertEqual(parasite.data, b'abc')


class Flags(HostTestCase):

    def test_flag_queries(self):
        # flags, persistent, undoable
        cases = [(0, False, False), (1, True, False), (2, False, True), (3, True, True)]
        for flags, persistent, undoable in cases:
            parasite = morv.Parasite('p', flags, b'')
            self.assertIs(parasite.is_persistent, persistent, flags)
            self.assertIs(parasite.is_undoable, undoable, flags)
            for flag in (1, 2):
                result = parasite.has_flag(flag)
                self.assertIs(type(result), int)
                self.assertEqual(result, 1 if flags & flag else 0, (flags, flag))

    def test_is_type_is_an_int(self):
        parasite = morv.Parasite('kind', 0, b'')
        for name, expected in (('kind', 1), ('other', 0), ('', 0)):
            result = parasite.is_type(name)
            self.assertIs(type(result), int)
            self.assertEqual(result, expected, name)

    def test_method_argument_errors(self):
        parasite = morv.Parasite('kind', 0, b'')
        self.assertRaises(TypeError, parasite.is_type)
        self.assertRaises(TypeError, parasite.is_type, 5)
        self.assertRaises(TypeError, parasite.has_flag, 'x')
        self.assertRaises(TypeError, parasite.copy, 1)

    def test_attributes_are_read_only(self):
        parasite = morv.Parasite('x', 1, b'd')
        for name in ('name', 'flags', 'data', 'is_persistent', 'is_undoable'):
            self.assertRaises((AttributeError, TypeError), setattr, parasite, name, 1)
            self.assertRaises((AttributeError, TypeError), delattr, parasite, name)
        self.assertEqual((parasite.name, parasite.flags, parasite.data), ('x', 1, b'd'))


class Copies(HostTestCase):

    def test_copy_is_independent(self):
        original = morv.Parasite('x', 2, b'a\0b')
        copy = original.copy()
        self.assertIsInstance(copy, morv.Parasite)
        self.assertIsNot(copy, original)
        self.assertNotEqual(copy, original)
        self.assertEqual((copy.name, copy.flags, copy.data), ('x', 2, b'a\0b'))
        del original
        gc.collect()
        self.assertEqual((copy.name, copy.flags, copy.data), ('x', 2, b'a\0b'))

    def test_equal_contents_compare_by_identity(self):
        first, second = morv.Parasite('x', 0, b'd'), morv.Parasite('x', 0, b'd')
        self.assertNotEqual(first, second)
        self.assertEqual(first, first)
        self.assertNotEqual(hash(first), hash(second))

    def test_copy_failure(self):
        parasite = morv.Parasite('x', 0, b'd')
        hostsim.fail('morv_parasite_copy')
        self.assertRaisesMessage(morv.error, "could not copy parasite 'x'", parasite.copy)


class Ownership(HostTestCase):

    def freed(self):
        return hostsim.calls_named('morv_parasite_free')

    def test_record_freed_with_the_object(self):
        parasite = morv.Parasite('x', 0, b'd')
        copy = parasite.copy()
        hostsim.clear_calls()
        del parasite
        self.assertEqual(len(self.freed()), 1)
        del copy
        self.assertEqual(len(self.freed()), 2)
        self.assertNotEqual(self.freed()[0], self.freed()[1])

    def test_second_init_replaces_and_frees_the_old_record(self):
        parasite = morv.Parasite('old', 1, b'o')
        hostsim.clear_calls()
        parasite.__init__('new', 2, b'nn')
        self.assertEqual((parasite.name, parasite.flags, parasite.data), ('new', 2, b'nn'))
        self.assertEqual(len(self.freed()), 1)

    def test_failed_second_init_keeps_the_old_record(self):
        parasite = morv.Parasite('old', 1, b'o')
        hostsim.fail('morv_parasite_new')
        self.assertRaises(morv.error, parasite.__init__, 'new', 2, b'nn')
        self.assertEqual((parasite.name, parasite.data), ('old', b'o'))

    def test_uninitialised_parasite_raises_instead_of_crashing(self):
        parasite = morv.Parasite.__new__(morv.Parasite)
        self.assertEqual(repr(parasite), '<parasite (not initialised)>')
        for name in ('name', 'flags', 'data', 'is_persistent', 'is_undoable'):
            self.assertRaises(morv.error, getattr, parasite, name)
        self.assertRaises(morv.error, bytes, parasite)
        self.assertRaises(morv.error, parasite.copy)
        self.assertRaises(morv.error, parasite.is_type, 'x')
        self.assertRaises(morv.error, parasite.has_flag, 1)
        hostsim.clear_calls()
        del parasite
        self.assertEqual(self.freed(), [])


if __name__ == '__main__':
    unittest.main()
