"""Test procedures of the hostsim control module and the host's procedure runs, seen through
hostsim.run_procedure."""
import os
import subprocess
import sys
import unittest

import hostlib
import hostsim
from hostcase import HostTestCase
from hostcodes import *  # noqa: F401,F403 (the host's codes)


def defs(*types):
    return [(t, 'arg%d' % i, 'description %d' % i) for i, t in enumerate(types)]


class TestProcedureCase(HostTestCase):
    def setUp(self):
        HostTestCase.setUp(self)
        self.received = []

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
            (PARAM_INT32, -7, -7), (PARAM_INT16, -2, -2), (PARAM_INT8, 255, 255),
            (PARAM_FLOAT, 1.5, 1.5),
            (PARAM_STRING, 'text', 'text'), (PARAM_STRING, None, None),
            (PARAM_COLOR, (0.25, 0.5, 0.75, 1.0), (0.25, 0.5, 0.75, 1.0)),
            (PARAM_COLOR, (1.0, 0.0, 0.0), (1.0, 0.0, 0.0, 1.0)),
            (PARAM_INT32X4, [1, 2, 3, 4], (1, 2, 3, 4)),
            (PARAM_IMAGE, image, image), (PARAM_LAYER, layer, layer),
            (PARAM_DRAWABLE, layer, layer),
            (PARAM_IMAGE, -1, -1),
            (PARAM_PARASITE, ('name', 1, b'a\0b'), ('name', 1, b'a\0b')),
        ]
        for type_code, value, expected in cases:
            self.received = []
            self.add('test-one-value', defs(type_code), [], (STATUS_SUCCESS, ()))
            self.assertEqual(hostsim.run_procedure('test-one-value', (value,)),
                             (STATUS_SUCCESS, ()))
            self.assertEqual(self.received, [(expected,)], (type_code, value))

    def test_arrays_follow_the_count_before_them(self):
        cases = [
            (PARAM_INT32ARRAY, [1, -2, 3], (1, -2, 3)),
            (PARAM_INT16ARRAY, (-1, 2, 3), (-1, 2, 3)),
            (PARAM_INT8ARRAY, b'\x00\xff\x07', (0, 255, 7)),
            (PARAM_FLOATARRAY, [0.5, 1.0, 2.0], (0.5, 1.0, 2.0)),
            (PARAM_STRINGARRAY, ['a', None, 'c'], ('a', None, 'c')),
            (PARAM_COLORARRAY, [(0, 0, 0, 1), (1, 1, 1), (0.5, 0.5, 0.5, 0.5)],
             ((0.0, 0.0, 0.0, 1.0), (1.0, 1.0, 1.0, 1.0), (0.5, 0.5, 0.5, 0.5))),
        ]
        for type_code, value, expected in cases:
            self.received = []
            self.add('test-array', defs(PARAM_INT32, type_code), [], STATUS_SUCCESS)
            self.assertEqual(hostsim.run_procedure('test-array', (3, value))[0], STATUS_SUCCESS)
            self.assertEqual(self.received, [(3, expected)], type_code)

    def test_a_count_larger_than_the_array_reads_zeroed_elements(self):
        self.add('test-padded', defs(PARAM_INT32, PARAM_INT32ARRAY), [], STATUS_SUCCESS)
        hostsim.run_procedure('test-padded', (3, [9]))
        self.assertEqual(self.received, [(3, (9, 0, 0))])

    def test_values_that_do_not_fit_their_type_are_refused_before_the_run(self):
        self.add('test-int8', defs(PARAM_INT8), [], STATUS_SUCCESS)
        self.assertRaises(OverflowError, hostsim.run_procedure, 'test-int8', (256,))
        self.assertRaises(TypeError, hostsim.run_procedure, 'test-int8', ('1',))
        self.assertRaises(TypeError, hostsim.run_procedure, 'test-int8', (1, 2))
        self.add('test-parasite', defs(PARAM_PARASITE), [], STATUS_SUCCESS)
        self.assertRaises(TypeError, hostsim.run_procedure, 'test-parasite', (['n', 1, b'd'],))
        self.assertEqual(self.received, [])


class ArgumentCheckTest(TestProcedureCase):
    def test_the_host_refuses_calls_that_do_not_fit_the_definitions(self):
        image = hostlib.image()
        layer = hostlib.layer(image)
        self.add('test-checked', defs(PARAM_IMAGE, PARAM_LAYER), [], STATUS_SUCCESS)
        cases = [
            ((image,), [PARAM_IMAGE], 'called with 1 arguments, but takes 2'),
            ((image, layer), [PARAM_IMAGE, PARAM_DRAWABLE],
             'expected PARAM_LAYER, got PARAM_DRAWABLE'),
            ((layer, layer), [PARAM_IMAGE, PARAM_LAYER], '%d is not an image' % layer),
            ((image, image), [PARAM_IMAGE, PARAM_LAYER], '%d is not a layer' % image),
            ((image, 10 ** 6), [PARAM_IMAGE, PARAM_LAYER], 'is not a layer'),
        ]
        for args, types, message in cases:
            status, values = hostsim.run_procedure('test-checked', args, types)
            self.assertEqual((status, values), (STATUS_CALLING_ERROR, ()), message)
            self.assertIn(message, hostsim.pdb_error())
        self.assertEqual(self.received, [])
        self.assertEqual(hostsim.run_procedure('test-checked', (image, layer)),
                         (STATUS_SUCCESS, ()))
        self.assertEqual(hostsim.run_procedure('test-checked', (-1, -1)), (STATUS_SUCCESS, ()))

    def test_unknown_procedures_give_a_calling_error(self):
        self.assertEqual(hostsim.run_procedure('no-such-procedure'), (STATUS_CALLING_ERROR, ()))
        self.assertEqual(hostsim.pdb_error(), "Procedure 'no-such-procedure' not found")


class ResultTest(TestProcedureCase):
    def test_values_are_converted_by_the_return_definitions(self):
        returns = defs(PARAM_INT32, PARAM_STRING, PARAM_INT32, PARAM_FLOATARRAY, PARAM_PARASITE,
                       PARAM_COLOR)
        self.add('test-returns', [], returns,
                 (STATUS_SUCCESS, (5, 'five', 2, [0.5, 0.25], ('p', 2, b'x'), (0, 1, 0, 1))))
        self.assertEqual(hostsim.run_procedure('test-returns'),
                         (STATUS_SUCCESS, (5, 'five', 2, (0.5, 0.25), ('p', 2, b'x'),
                                    (0.0, 1.0, 0.0, 1.0))))

    def test_raw_statuses_pass_through_with_their_values(self):
        for status in (STATUS_PASS_THROUGH, STATUS_CANCEL, 17):
            self.add('test-raw', [], defs(PARAM_INT32), (status, (9,)))
            self.assertEqual(hostsim.run_procedure('test-raw'), (status, (9,)))
            self.assertNotEqual(hostsim.pdb_error(), '')
        self.add('test-bare-status', [], defs(PARAM_INT32), STATUS_CANCEL)
        self.assertEqual(hostsim.run_procedure('test-bare-status'), (STATUS_CANCEL, ()))
        self.assertEqual(hostsim.pdb_error(), "Procedure 'test-bare-status' has been cancelled")

    def test_a_failure_may_bring_its_own_message(self):
        self.add('test-message', [], [], (STATUS_EXECUTION_ERROR, (), 'the reason'))
        self.assertEqual(hostsim.run_procedure('test-message'), (STATUS_EXECUTION_ERROR, ()))
        self.assertEqual(hostsim.pdb_error(), 'the reason')

    def test_no_array_gives_no_array_at_all(self):
        self.assertEqual(repr(hostsim.NO_ARRAY), 'hostsim.NO_ARRAY')
        self.add('test-nothing', [], defs(PARAM_INT32), hostsim.NO_ARRAY)
        self.assertIsNone(hostsim.run_procedure('test-nothing'))
        self.assertEqual(hostsim.pdb_error(), "Procedure 'test-nothing' returned no status")

    def test_broken_implementations_end_in_an_execution_error(self):
        def raising(args):
            raise ValueError('broken on purpose')
        cases = [
            (raising, 'ValueError: broken on purpose'),
            (lambda args: (STATUS_SUCCESS, ('not an int',)), 'value 1 (PARAM_INT32)'),
            (lambda args: (STATUS_SUCCESS, (1, 2)), 'more values than return definitions'),
            (lambda args: None, 'an integer is required'),
        ]
        for implementation, message in cases:
            hostsim.add_test_procedure('test-broken', [], defs(PARAM_INT32), implementation)
            self.assertEqual(hostsim.run_procedure('test-broken'), (STATUS_EXECUTION_ERROR, ()))
            self.assertIn(message, hostsim.pdb_error())

    def test_a_reply_whose_count_exceeds_its_array_is_refused(self):
        # Padding the array up to the count would take gigabytes; the reply is refused.
        for type_code, array in [(PARAM_INT32ARRAY, [7]), (PARAM_INT8ARRAY, b'x'),
                                 (PARAM_STRINGARRAY, ['a']), (PARAM_COLORARRAY, [(0, 0, 0)])]:
            hostsim.add_test_procedure('test-long-count', [], defs(PARAM_INT32, type_code),
                                       lambda args: (STATUS_SUCCESS, (2 ** 31 - 1, array)))
            self.assertEqual(hostsim.run_procedure('test-long-count'),
                             (STATUS_EXECUTION_ERROR, ()))
            self.assertIn('an array of 1 elements after a count of 2147483647',
                          hostsim.pdb_error(), type_code)
        hostsim.add_test_procedure('test-long-count', [], defs(PARAM_INT32, PARAM_INT32ARRAY),
                                   lambda args: (STATUS_SUCCESS, (2, [7, 8])))
        self.assertEqual(hostsim.run_procedure('test-long-count'),
                         (STATUS_SUCCESS, (2, (7, 8))))


class RegistryTest(TestProcedureCase):
    def test_test_procedures_are_listed_described_and_gone_after_reset(self):
        hostsim.add_test_procedure('test-listed', defs(PARAM_INT32), defs(PARAM_STRING),
                                   lambda args: STATUS_SUCCESS, proc_type=PROC_EXTENSION,
                                   blurb='Blurb', author='Me', date='1999')
        self.assertIn('test-listed', hostsim.procedure_names())
        info = hostsim.procedure_info('test_listed')
        self.assertEqual((info['name'], info['origin'], info['proc_type']),
                         ('test-listed', 'test', PROC_EXTENSION))
        self.assertEqual((info['blurb'], info['author'], info['date']), ('Blurb', 'Me', '1999'))
        self.assertEqual(info['params'], [(PARAM_INT32, 'arg0', 'description 0')])
        self.assertEqual(info['returns'], [(PARAM_STRING, 'arg0', 'description 0')])
        self.assertEqual(hostsim.run_procedure('test_listed', (1,))[0], STATUS_SUCCESS)
        hostsim.reset()
        self.assertNotIn('test-listed', hostsim.procedure_names())
        self.assertIsNone(hostsim.procedure_info('test-listed'))
        self.assertIn('morv-quit', hostsim.procedure_names())

    def test_definitions_are_checked_when_added(self):
        ok = lambda args: STATUS_SUCCESS
        self.assertRaises(ValueError, hostsim.add_test_procedure, 'morv_quit', [], [], ok)
        self.assertRaises(ValueError, hostsim.add_test_procedure, 'test-x', [(PARAM_END, 'a', 'b')],
                          [], ok)
        self.assertRaises(TypeError, hostsim.add_test_procedure, 'test-x', [[0, 'a', 'b']], [],
                          ok)
        self.assertRaises(TypeError, hostsim.add_test_procedure, 'test-x', [], [], 'not callable')
        self.assertRaises(ValueError, hostsim.add_test_procedure, 'test-x', [], [], ok,
                          proc_type=7)
        self.assertNotIn('test-x', hostsim.procedure_names())

    def test_a_fault_injected_for_a_procedure_name_fails_it_once(self):
        self.add('test-faulted', [], [], STATUS_SUCCESS)
        hostsim.fail('test-faulted')
        self.assertEqual(hostsim.run_procedure('test-faulted'), (STATUS_EXECUTION_ERROR, ()))
        self.assertIn('injected fault', hostsim.pdb_error())
        self.assertEqual(hostsim.run_procedure('test-faulted'), (STATUS_SUCCESS, ()))
        self.assertEqual(len(self.received), 1)


class DataProcedureTest(TestProcedureCase):
    def test_bytes_are_stored_and_read_back_exactly(self):
        for data in (b'a\0b\xff', b''):
            self.assertEqual(hostsim.run_procedure('morv-procedural-db-set-data',
                                                   ('key', len(data), data)), (STATUS_SUCCESS, ()))
            self.assertEqual(hostsim.data('key'), data)
            status, (length, stored) = hostsim.run_procedure('morv-procedural-db-get-data',
                                                             ('key',))
            self.assertEqual((status, length), (STATUS_SUCCESS, len(data)))
            self.assertEqual(bytes(bytearray(stored)), data)

    def test_missing_data_is_an_error(self):
        self.assertIsNone(hostsim.data('absent'))
        self.assertEqual(hostsim.run_procedure('morv_procedural_db_get_data', ('absent',)),
                         (STATUS_EXECUTION_ERROR, ()))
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
        self.assertEqual((child.returncode, output), (0, b'pending output'))


if __name__ == '__main__':
    unittest.main()
