"""Procedure data: morv.set_data and morv.get_data through the host's data procedures."""
import unittest

import hostsim
import morv

STRING, INT32, INT8ARRAY = 4, 0, 7


class ProcedureData(unittest.TestCase):

    def setUp(self):
        hostsim.reset()

    def test_bytes_come_back_unchanged(self):
        cases = [
            ('empty', ''),
            ('zero bytes', '\0\0\0'),
            ('zero inside', 'ab\0cd\0'),
            ('every byte', ''.join(chr(i) for i in range(256))),
            ('text', 'last values: 3 4.5'),
        ]
        for identifier, data in cases:
            self.assertEqual(morv.set_data(identifier, data), None)
        for identifier, data in cases:
            self.assertEqual(morv.get_data(identifier), data, identifier)
            self.assertIsInstance(morv.get_data(identifier), str)

    def test_the_data_procedures_get_the_explicit_length(self):
        hostsim.clear_calls()
        morv.set_data('plug-in', 'a\0b')
        morv.set_data('nothing', '')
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
        morv.set_data('id', 'first, longer')
        morv.set_data('id', 'second')
        self.assertEqual(morv.get_data('id'), 'second')

    def test_returned_records_are_released_on_both_outcomes(self):
        morv.set_data('id', 'x')
        for call in (lambda: morv.get_data('id'), lambda: morv.get_data('unknown'),
                     lambda: morv.set_data('id', 'y')):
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
            morv.set_data('id', 'data')
        self.assertEqual(str(caught.exception), 'error occurred while storing')
        morv.set_data('id', 'data')
        hostsim.fail('morv_run_procedure')
        with self.assertRaises(morv.error) as caught:
            morv.get_data('id')
        self.assertEqual(str(caught.exception), 'no data for id')
        self.assertEqual(morv.get_data('id'), 'data')

    def test_argument_errors(self):
        for function, args in ((morv.set_data, ('id',)), (morv.set_data, ('id', 3)),
                               (morv.set_data, (None, 'x')), (morv.set_data, ('i\0d', 'x')),
                               (morv.get_data, ()), (morv.get_data, (5,)),
                               (morv.get_data, ('a', 'b'))):
            hostsim.clear_calls()
            self.assertRaises(TypeError, function, *args)
            self.assertEqual(hostsim.calls(), [], (function, args))
        self.assertRaises(TypeError, morv.set_data, identifier='id', data='x')


if __name__ == '__main__':
    unittest.main()
