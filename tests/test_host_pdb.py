"""Test procedures of the hostsim control module and the host's procedure runs, seen through
hostsim.run_procedure."""
import os
import subprocess
import sys
import unittest

import hostsim
import hostlib

INT32, INT16, INT8, FLOAT, STRING = 0, 1, 2, 3, 4
INT32ARRAY, INT16ARRAY, INT8ARRAY, FLOATARRAY, STRINGARRAY = 5, 6, 7, 8, 9
COLOR, INT32X4, DISPLAY, IMAGE, LAYER, CHANNEL, DRAWABLE = 10, 11, 12, 13, 14, 15, 16
LAYER_STRICT, COLORARRAY, VECTORS, PARASITE, STATUS = 17, 18, 19, 20, 21
EXECUTION_ERROR, CALLING_ERROR, PASS_THROUGH, SUCCESS, CANCEL = 0, 1, 2, 3, 4


def defs(*types):
    return [(t, 'arg%d' % i, 'description %d' % i) for i, t in enumerate(types)]


class TestProcedureCase(unittest.TestCase):
    def setUp(self):
        hostsim.reset()
        self.received = []

    def tearDown(self):
        hostsim.reset()

    def add(self, name, params, returns, answer):
        def implementation(args):
            self.received.append(args)
            return answer(args) if callable(answer) else answer
        hostsim.add_test_procedure(name, params, returns, implementation)


class ArgumentConversionTest(TestProcedureCase):
    def test_every_kind_of_value_reaches_the_implementation_converted(self):
        image = hostlib.image()
        layer = hostlib.layer(image)
        cases = [
            (INT32, -7, -7), (INT16, -2, -2), (INT8, 255, 255), (FLOAT, 1.5, 1.5),
            (STRING, 'text', 'text'), (STRING, None, None),
            (COLOR, (0.25, 0.5, 0.75, 1.0), (0.25, 0.5, 0.75, 1.0)),
            (COLOR, (1.0, 0.0, 0.0), (1.0, 0.0, 0.0, 1.0)),
            (INT32X4, [1, 2, 3, 4], (1, 2, 3, 4)),
            (IMAGE, image, image), (LAYER, layer, layer), (DRAWABLE, layer, layer),
            (IMAGE, -1, -1),
            (PARASITE, ('name', 1, 'a\0b'), ('name', 1, 'a\0b')),
        ]
        for type_code, value, expected in cases:
            self.received = []
            self.add('test-one-value', defs(type_code), [], (SUCCESS, ()))
            self.assertEqual(hostsim.run_procedure('test-one-value', (value,)), (SUCCESS, ()))
            self.assertEqual(self.received, [(expected,)], (type_code, value))

    def test_arrays_follow_the_count_before_them(self):
        cases = [
            (INT32ARRAY, [1, -2, 3], (1, -2, 3)),
            (INT16ARRAY, (-1, 2, 3), (-1, 2, 3)),
            (INT8ARRAY, '\x00\xff\x07', (0, 255, 7)),
            (FLOATARRAY, [0.5, 1.0, 2.0], (0.5, 1.0, 2.0)),
            (STRINGARRAY, ['a', None, 'c'], ('a', None, 'c')),
            (COLORARRAY, [(0, 0, 0, 1), (1, 1, 1), (0.5, 0.5, 0.5, 0.5)],
             ((0.0, 0.0, 0.0, 1.0), (1.0, 1.0, 1.0, 1.0), (0.5, 0.5, 0.5, 0.5))),
        ]
        for type_code, value, expected in cases:
            self.received = []
            self.add('test-array', defs(INT32, type_code), [], SUCCESS)
            self.assertEqual(hostsim.run_procedure('test-array', (3, value))[0], SUCCESS)
            self.assertEqual(self.received, [(3, expected)], type_code)

    def test_a_count_larger_than_the_array_reads_zeroed_elements(self):
        self.add('test-padded', defs(INT32, INT32ARRAY), [], SUCCESS)
        hostsim.run_procedure('test-padded', (3, [9]))
        self.assertEqual(self.received, [(3, (9, 0, 0))])

    def test_values_that_do_not_fit_their_type_are_refused_before_the_run(self):
        self.add('test-int8', defs(INT8), [], SUCCESS)
        self.assertRaises(OverflowError, hostsim.run_procedure, 'test-int8', (256,))
        self.assertRaises(TypeError, hostsim.run_procedure, 'test-int8', ('1',))
        self.assertRaises(TypeError, hostsim.run_procedure, 'test-int8', (1, 2))
        self.add('test-parasite', defs(PARASITE), [], SUCCESS)
        self.assertRaises(TypeError, hostsim.run_procedure, 'test-parasite', (['n', 1, 'd'],))
        self.assertEqual(self.received, [])


class ArgumentCheckTest(TestProcedureCase):
    def test_the_host_refuses_calls_that_do_not_fit_the_definitions(self):
        image = hostlib.image()
        layer = hostlib.layer(image)
        self.add('test-checked', defs(IMAGE, LAYER), [], SUCCESS)
        cases = [
            ((image,), [IMAGE], 'called with 1 arguments, but takes 2'),
            ((image, layer), [IMAGE, DRAWABLE], 'expected PARAM_LAYER, got PARAM_DRAWABLE'),
            ((layer, layer), [IMAGE, LAYER], '%d is not an image' % layer),
            ((image, image), [IMAGE, LAYER], '%d is not a layer' % image),
            ((image, 10 ** 6), [IMAGE, LAYER], 'is not a layer'),
        ]
        for args, types, message in cases:
            status, values = hostsim.run_procedure('test-checked', args, types)
            self.assertEqual((status, values), (CALLING_ERROR, ()), message)
            self.assertIn(message, hostsim.pdb_error())
        self.assertEqual(self.received, [])
        self.assertEqual(hostsim.run_procedure('test-checked', (image, layer)), (SUCCESS, ()))
        self.assertEqual(hostsim.run_procedure('test-checked', (-1, -1)), (SUCCESS, ()))

    def test_unknown_procedures_give_a_calling_error(self):
        self.assertEqual(hostsim.run_procedure('no-such-procedure'), (CALLING_ERROR, ()))
        self.assertEqual(hostsim.pdb_error(), "Procedure 'no-such-procedure' not found")


class ResultTest(TestProcedureCase):
    def test_values_are_converted_by_the_return_definitions(self):
        returns = defs(INT32, STRING, INT32, FLOATARRAY, PARASITE, COLOR)
        self.add('test-returns', [], returns,
                 (SUCCESS, (5, 'five', 2, [0.5, 0.25], ('p', 2, 'x'), (0, 1, 0, 1))))
        self.assertEqual(hostsim.run_procedure('test-returns'),
                         (SUCCESS, (5, 'five', 2, (0.5, 0.25), ('p', 2, 'x'),
                                    (0.0, 1.0, 0.0, 1.0))))

    def test_raw_statuses_pass_through_with_their_values(self):
        for status in (PASS_THROUGH, CANCEL, 17):
            self.add('test-raw', [], defs(INT32), (status, (9,)))
            self.assertEqual(hostsim.run_procedure('test-raw'), (status, (9,)))
            self.assertNotEqual(hostsim.pdb_error(), '')
        self.add('test-bare-status', [], defs(INT32), CANCEL)
        self.assertEqual(hostsim.run_procedure('test-bare-status'), (CANCEL, ()))
        self.assertEqual(hostsim.pdb_error(), "Procedure 'test-bare-status' has been cancelled")

    def test_a_failure_may_bring_its_own_message(self):
        self.add('test-message', [], [], (EXECUTION_ERROR, (), 'the reason'))
        self.assertEqual(hostsim.run_procedure('test-message'), (EXECUTION_ERROR, ()))
        self.assertEqual(hostsim.pdb_error(), 'the reason')

    def test_no_array_gives_no_array_at_all(self):
        self.assertEqual(repr(hostsim.NO_ARRAY), 'hostsim.NO_ARRAY')
        self.add('test-nothing', [], defs(INT32), hostsim.NO_ARRAY)
        self.assertIsNone(hostsim.run_procedure('test-nothing'))
        self.assertEqual(hostsim.pdb_error(), "Procedure 'test-nothing' returned no status")

    def test_broken_implementations_end_in_an_execution_error(self):
        def raising(args):
            raise ValueError('broken on purpose')
        cases = [
            (raising, 'ValueError: broken on purpose'),
            (lambda args: (SUCCESS, ('not an int',)), 'value 1 (PARAM_INT32)'),
            (lambda args: (SUCCESS, (1, 2)), 'more values than return definitions'),
            (lambda args: None, 'an integer is required'),
        ]
        for implementation, message in cases:
            hostsim.add_test_procedure('test-broken', [], defs(INT32), implementation)
            self.assertEqual(hostsim.run_procedure('test-broken'), (EXECUTION_ERROR, ()))
            self.assertIn(message, hostsim.pdb_error())


class RegistryTest(TestProcedureCase):
    def test_test_procedures_are_listed_described_and_gone_after_reset(self):
        hostsim.add_test_procedure('test-listed', defs(INT32), defs(STRING),
                                   lambda args: SUCCESS, proc_type=2, blurb='Blurb',
                                   author='Me', date='1999')
        self.assertIn('test-listed', hostsim.procedure_names())
        info = hostsim.procedure_info('test_listed')
        self.assertEqual((info['name'], info['origin'], info['proc_type']),
                         ('test-listed', 'test', 2))
        self.assertEqual((info['blurb'], info['author'], info['date']), ('Blurb', 'Me', '1999'))
        self.assertEqual(info['params'], [(INT32, 'arg0', 'description 0')])
        self.assertEqual(info['returns'], [(STRING, 'arg0', 'description 0')])
        self.assertEqual(hostsim.run_procedure('test_listed', (1,))[0], SUCCESS)
        hostsim.reset()
        self.assertNotIn('test-listed', hostsim.procedure_names())
        self.assertIsNone(hostsim.procedure_info('test-listed'))
        self.assertIn('morv-quit', hostsim.procedure_names())

    def test_definitions_are_checked_when_added(self):
        ok = lambda args: SUCCESS
        self.assertRaises(ValueError, hostsim.add_test_procedure, 'morv_quit', [], [], ok)
        self.assertRaises(ValueError, hostsim.add_test_procedure, 'test-x', [(22, 'a', 'b')], [],
                          ok)
        self.assertRaises(TypeError, hostsim.add_test_procedure, 'test-x', [[0, 'a', 'b']], [],
                          ok)
        self.assertRaises(TypeError, hostsim.add_test_procedure, 'test-x', [], [], 'not callable')
        self.assertRaises(ValueError, hostsim.add_test_procedure, 'test-x', [], [], ok,
                          proc_type=7)
        self.assertNotIn('test-x', hostsim.procedure_names())

    def test_a_fault_injected_for_a_procedure_name_fails_it_once(self):
        self.add('test-faulted', [], [], SUCCESS)
        hostsim.fail('test-faulted')
        self.assertEqual(hostsim.run_procedure('test-faulted'), (EXECUTION_ERROR, ()))
        self.assertIn('injected fault', hostsim.pdb_error())
        self.assertEqual(hostsim.run_procedure('test-faulted'), (SUCCESS, ()))
        self.assertEqual(len(self.received), 1)


class DataProcedureTest(TestProcedureCase):
    def test_bytes_are_stored_and_read_back_exactly(self):
        for data in ('a\0b\xff', ''):
            self.assertEqual(hostsim.run_procedure('morv-procedural-db-set-data',
                                                   ('key', len(data), data)), (SUCCESS, ()))
            self.assertEqual(hostsim.data('key'), data)
            status, (length, stored) = hostsim.run_procedure('morv-procedural-db-get-data',
                                                             ('key',))
            self.assertEqual((status, length), (SUCCESS, len(data)))
            self.assertEqual(''.join(map(chr, stored)), data)

    def test_missing_data_is_an_error(self):
        self.assertIsNone(hostsim.data('absent'))
        self.assertEqual(hostsim.run_procedure('morv_procedural_db_get_data', ('absent',)),
                         (EXECUTION_ERROR, ()))
        self.assertEqual(hostsim.pdb_error(), "No data stored under the identifier 'absent'")


class QuitTest(unittest.TestCase):
    def test_quit_flushes_output_and_ends_with_status_zero(self):
        script = ('import sys, hostsim\n'
                  'sys.stdout.write("pending output")\n'
                  'hostsim.run_procedure("morv-quit", (0,))\n'
                  'sys.stdout.write(" not reached")\n'
                  'sys.exit(3)\n')
        child = subprocess.Popen([sys.executable, '-c', script], stdout=subprocess.PIPE,
                                 env=os.environ.copy())
        output = child.communicate()[0]
        self.assertEqual((child.returncode, output), (0, 'pending output'))


if __name__ == '__main__':
    unittest.main()
