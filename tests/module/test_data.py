"""Procedure data: morv.set_data and morv.get_data through the host's data procedures."""
import unittest

import hostsim
import morv
from hostcase import PY3

STRING, INT32, INT8ARRAY = 4, 0, 7


class ProcedureData(unittest.TestCase):

    def setUp(self):
        hostsim.reset()

    def test_bytes_come_back_unchanged(self):
        cases = [
            ('empty', b''),
            ('zero bytes', b'\0\0\0'),
            ('zero inside', b'ab\0cd\0'),
            ('every byte', bytes(bytearray(range(256)))),
            ('text', b'last values: 3 4.5'),
        ]
        for identifier, data in cases:
            self.assertEqual(morv.set_data(identifier, data), None)
        for identifier, data in cases:
            self.assertEqual(morv.get_data(identifier), data, identifier)
            self.assertIsInstance(morv.get_data(identifier), bytes)

    def test_the_data_procedures_get_the_explicit_length(self):
        hostsim.clear_calls()
        morv.set_data('plug-in', b'a\0b')
        morv.set_data('nothing', b'')
        runs = hostsim.calls_named('morv_run_procedure')
        self.assertEqual(runs[0][:7], ('morv-procedural-db-set-data', STRING, 'plug-in', INT32, 3,
                                       INT8ARRAY, (97, 0, 98)))
        self.assertEqual(runs[1][:6], ('morv-procedural-db-set-data', STRING, 'nothing', INT32, 0,
                                       INT8ARRAY))
        hostsim.clear_calls()
        morv.get_data('plug-in')
        self.assertEqual(hostsim.calls_named('morv_run_procedure')[0][:3],
                         ('morv-procedural-db-get-data', STRING, 'plug-in'))

    def test_storing_again_replaces(self):
        morv.set_data('id', b'first, longer')
        morv.set_data('id', b'second')
        self.assertEqual(morv.get_data('id'), b'second')

    def test_returned_records_are_released_on_both_outcomes(self):
        morv.set_data('id', b'x')
        for call in (lambda: morv.get_data('id'), lambda: morv.get_data('unknown'),
                     lambda: morv.set_data('id', b'y')):
            hostsim.clear_calls()
            try:
                call()
            except morv.error:
                pass
            self.assertEqual(len(hostsim.calls_named('morv_destroy_params')), 1)

    def test_failures(self):
        with self.assertRaises(morv.error) as caught:
            morv.get_data('never stored')
        self.assertEqual(str(caught.exception), 'no data for id')
        hostsim.fail('morv_run_procedure')
        with self.assertRaises(morv.error) as caught:
            morv.set_data('id', b'data')
        self.assertEqual(str(caught.exception), 'error occurred while storing')
        morv.set_data('id', b'data')
        hostsim.fail('morv_run_procedure')
        with self.assertRaises(morv.error) as caught:
            morv.get_data('id')
        self.assertEqual(str(caught.exception), 'no data for id')
        self.assertEqual(morv.get_data('id'), b'data')

    @unittest.skipUnless(PY3, 'the buffers and text of Python 3')
    def test_any_buffer_is_data_and_text_is_refused(self):
        for data in (bytearray(b'a\0b'), memoryview(b'a\0b'), memoryview(b'xa\0bx')[1:4]):
            morv.set_data('id', data)
            self.assertEqual(morv.get_data('id'), b'a\0b', data)
            self.assertIs(type(morv.get_data('id')), bytes)
        hostsim.clear_calls()
        self.assertRaises(TypeError, morv.set_data, 'id', 'a\0b')
        self.assertEqual(hostsim.calls(), [])
        self.assertEqual(morv.get_data('id'), b'a\0b')

    def test_argument_errors(self):
        # An identifier with a null byte: Python 3's parser raises ValueError, 2.7's TypeError.
        null_error = ValueError if PY3 else TypeError
        for function, args, error in ((morv.set_data, ('id',), TypeError),
                                      (morv.set_data, ('id', 3), TypeError),
                                      (morv.set_data, (None, b'x'), TypeError),
                                      (morv.set_data, ('i\0d', b'x'), null_error),
                                      (morv.get_data, (), TypeError),
                                      (morv.get_data, (5,), TypeError),
                                      (morv.get_data, ('a', 'b'), TypeError)):
            hostsim.clear_calls()
            self.assertRaises(error, function, *args)
            self.assertEqual(hostsim.calls(), [], (function, args))
        self.assertRaises(TypeError, morv.set_data, identifier='id', data=b'x')


if __name__ == '__main__':
    unittest.main()
