"""The host's global parasites: parasite_find, parasite_attach, attach_new_parasite,
parasite_detach and parasite_list of the module."""
import unittest

import hostsim
import morv
from hostcase import PY3, HostTestCase
from hostcodes import PARASITE_PERSISTENT, PARASITE_UNDOABLE


class GlobalParasites(HostTestCase):

    def test_nothing_attached(self):
        self.assertIsNone(morv.parasite_find('absent'))
        self.assertEqual(morv.parasite_list(), ())
        self.assertEqual(hostsim.calls_named('morv_parasite_find'), [('absent',)])

    def test_attach_find_list_detach(self):
        parasite = morv.Parasite('first', PARASITE_PERSISTENT, b'a\0b')
        self.assertIsNone(morv.parasite_attach(parasite))
        self.assertIsNone(morv.attach_new_parasite('second', PARASITE_UNDOABLE, b'\xff\0'))
        self.assertEqual(morv.parasite_list(), ('first', 'second'))
        found = morv.parasite_find('second')
        self.assertIs(type(found), morv.Parasite)
        self.assertEqual((found.name, found.flags, found.data),
                         ('second', PARASITE_UNDOABLE, b'\xff\0'))
        self.assertEqual(morv.parasite_find('first').data, b'a\0b')
        self.assertIsNone(morv.parasite_detach('first'))
        self.assertEqual(morv.parasite_list(), ('second',))
        self.assertIsNone(morv.parasite_find('first'))

    def test_the_host_gets_the_data_and_its_length(self):
        morv.attach_new_parasite('second', PARASITE_UNDOABLE, b'\xff\0')
        self.assertEqual(hostsim.calls_named('morv_attach_new_parasite'),
                         [('second', PARASITE_UNDOABLE, 2, b'\xff\0')])

    def test_attached_parasite_stays_usable(self):
        parasite = morv.Parasite('kept', 0, b'data')
        morv.parasite_attach(parasite)
        morv.parasite_detach('kept')
        self.assertEqual((parasite.name, parasite.data), ('kept', b'data'))
        morv.parasite_attach(parasite)
        self.assertEqual(morv.parasite_find('kept').data, b'data')

    def test_attaching_again_replaces(self):
        morv.attach_new_parasite('p', 0, b'old')
        morv.attach_new_parasite('p', 1, b'new')
        self.assertEqual(morv.parasite_list(), ('p',))
        self.assertEqual(morv.parasite_find('p').data, b'new')

    def test_found_parasites_are_copies(self):
        morv.attach_new_parasite('p', 0, b'x')
        first, second = morv.parasite_find('p'), morv.parasite_find('p')
        self.assertIsNot(first, second)
        morv.parasite_detach('p')
        self.assertEqual(first.data, b'x')

    def test_host_failures_name_the_parasite(self):
        parasite = morv.Parasite('given', 0, b'x')
        hostsim.fail('morv_parasite_attach')
        self.assertRaisesMessage(morv.error, "could not attach parasite 'given'",
                                 morv.parasite_attach, parasite)
        self.assertRaisesMessage(morv.error, "could not attach new parasite ''",
                                 morv.attach_new_parasite, '', 0, b'x')
        self.assertRaisesMessage(morv.error, "could not detach parasite 'absent'",
                                 morv.parasite_detach, 'absent')
        hostsim.fail('morv_parasite_list')
        self.assertRaisesMessage(morv.error, 'could not list parasites', morv.parasite_list)
        self.assertEqual(morv.parasite_list(), ())

    def test_positional_arguments_only(self):
        parasite = morv.Parasite('p', 0, b'x')
        cases = [(morv.parasite_find, {'name': 'p'}),
                 (morv.parasite_attach, {'parasite': parasite}),
                 (morv.attach_new_parasite, {'name': 'p', 'flags': 0, 'data': b'x'}),
                 (morv.parasite_detach, {'name': 'p'})]
        for function, kwargs in cases:
            self.assertRaises(TypeError, function, **kwargs)
        self.assertEqual(morv.parasite_list(), ())

    def test_argument_errors(self):
        cases = [(morv.parasite_find, ()), (morv.parasite_find, (5,)),
                 (morv.parasite_attach, ('p',)), (morv.parasite_attach, (None,)),
                 (morv.attach_new_parasite, ('p', 0)), (morv.attach_new_parasite, ('p', 'f', b'x')),
                 (morv.attach_new_parasite, ('p', 0, 5)), (morv.parasite_detach, ()),
                 (morv.parasite_list, (1,))]
        for function, args in cases:
            self.assertRaises(TypeError, function, *args)
        self.assertEqual(hostsim.calls(), [])

    @unittest.skipUnless(PY3, 'the buffers and text of Python 3')
    def test_any_buffer_is_data_and_text_is_refused(self):
        for data in (bytearray(b'\xff\0'), memoryview(b'\xff\0')):
            morv.attach_new_parasite('p', 0, data)
            self.assertEqual(morv.parasite_find('p').data, b'\xff\0')
            self.assertIs(type(morv.parasite_find('p').data), bytes)
        hostsim.clear_calls()
        self.assertRaises(TypeError, morv.attach_new_parasite, 'p', 0, 'text')
        self.assertEqual(hostsim.calls(), [])

    def test_kept_apart_from_image_parasites(self):
        image = morv.Image(2, 2)
        image.attach_new_parasite('on-image', 0, b'i')
        morv.attach_new_parasite('global', 0, b'g')
        self.assertEqual(morv.parasite_list(), ('global',))
        self.assertEqual(image.parasite_list(), ('on-image',))
        self.assertIsNone(morv.parasite_find('on-image'))


if __name__ == '__main__':
    unittest.main()
