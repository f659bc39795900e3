"""morv.pdb and morv.PDBFunction: lookup, query, members, the run mode and every status."""
import gc
import sys
import unittest

import hostlib
import hostsim
import morv
from hostcase import HostTestCase
from hostcodes import *  # noqa: F401,F403 (the host's codes)
from procedures import *  # noqa: F401,F403 (procedure helpers)

GET_DATA = 'morv-procedural-db-get-data'
PY3 = sys.version_info[0] >= 3


class PdbObject(HostTestCase):

    def test_repr_and_type(self):
        self.assertEqual(repr(morv.pdb), '<morv procedural database>')
        self.assertEqual(type(morv.pdb).__name__, 'PDB')
        self.assertEqual(type(morv.pdb).__module__, 'morv')
        other = type(morv.pdb)()
        self.assertEqual(other[GET_DATA].proc_name, GET_DATA)

    def test_query_without_filters_lists_every_procedure(self):
        names = morv.pdb.query()
        self.assertIsInstance(names, list)
        self.assertEqual(sorted(names), hostsim.procedure_names())
        self.assertIn(GET_DATA, names)
        self.assertEqual(hostsim.calls_named('morv_procedural_db_query')[-1][:7], ('.*',) * 7)

    def test_query_filters_go_to_the_host_in_order(self):
        hostsim.add_test_procedure('test-found', [], [], lambda args: STATUS_SUCCESS,
                                   blurb='unusual blurb', author='somebody')
        self.assertEqual(morv.pdb.query('^test-'), ['test-found'])
        self.assertEqual(morv.pdb.query('.*', 'unusual'), ['test-found'])
        self.assertEqual(morv.pdb.query(None, None, None, 'somebody'), ['test-found'])
        self.assertEqual(morv.pdb.query('^no-such-procedure$'), [])
        hostsim.clear_calls()
        morv.pdb.query(None, 'b', 'c', 'd', 'e', 'f', 'g')
        self.assertEqual(hostsim.calls_named('morv_procedural_db_query')[0][:7],
                         (None, 'b', 'c', 'd', 'e', 'f', 'g'))

    def test_query_argument_errors(self):
        self.assertRaises(TypeError, morv.pdb.query, 5)
        self.assertRaises(TypeError, morv.pdb.query, *(['.*'] * 8))

    def test_query_refused_by_the_host(self):
        hostsim.fail('morv_procedural_db_query')
        self.assertRaisesMessage(morv.error, 'could not query the procedural database',
                                 morv.pdb.query)

    def test_members_use_underscores(self):
        members = morv.pdb.__members__
        expected = sorted(name.replace('-', '_') for name in hostsim.procedure_names())
        self.assertEqual(sorted(members), expected)
        self.assertIn('morv_procedural_db_get_data', members)
        self.assertNotIn('query', members)
        self.assertFalse([name for name in members if '-' in name])

    def test_subscript(self):
        function = morv.pdb[GET_DATA]
        self.assertEqual(type(function).__name__, 'PDBFunction')
        self.assertEqual(function.proc_name, GET_DATA)
        self.assertEqual(repr(function), "<pdb function '%s'>" % GET_DATA)
        self.assertEqual(morv.pdb['morv_procedural_db_get_data'].proc_name,
                         'morv_procedural_db_get_data')

    def test_subscript_errors(self):
        # Names are str: Python 3 refuses bytes as Python 2.7 refuses unicode.
        for key in (5, None, b'bytes' if PY3 else u'unicode'):
            with self.assertRaises(TypeError) as caught:
                morv.pdb[key]
            self.assertEqual(str(caught.exception), 'Subscript must be a string')
        for key in ('no-such-procedure', GET_DATA + '\0x', ''):
            with self.assertRaises(KeyError) as caught:
                morv.pdb[key]
            self.assertEqual(caught.exception.args, (key,))

    def test_attribute(self):
        function = morv.pdb.morv_procedural_db_get_data
        self.assertEqual(function.proc_name, 'morv_procedural_db_get_data')
        self.assertIsNot(function, morv.pdb.morv_procedural_db_get_data)
        self.assertEqual(morv.pdb.query.__name__, 'query')
        self.assertEqual(getattr(morv.pdb, 'morv-procedural-db-get-data').proc_name, GET_DATA)

    def test_attribute_errors(self):
        with self.assertRaises(morv.error) as caught:
            morv.pdb.no_such_procedure
        self.assertEqual(str(caught.exception), 'procedure not found')
        if PY3:  # Python 3's hasattr lets every exception but AttributeError through
            self.assertRaises(morv.error, hasattr, morv.pdb, 'no_such_procedure')
        else:
            self.assertFalse(hasattr(morv.pdb, 'no_such_procedure'))
        self.assertRaises(morv.error, getattr, morv.pdb, GET_DATA + '\0x')
        for name in ('_private', '__nothing__', '__members__\0x'):
            self.assertRaises(AttributeError, getattr, morv.pdb, name)
        self.assertIs(morv.pdb.__class__, type(morv.pdb))

    def test_every_access_asks_the_host(self):
        self.assertRaises(KeyError, lambda: morv.pdb['test-late'])
        hostsim.add_test_procedure('test-late', [], [], lambda args: STATUS_SUCCESS)
        self.assertEqual(morv.pdb['test-late'].proc_name, 'test-late')
        self.assertIn('test_late', morv.pdb.__members__)


class Members(HostTestCase):

    def setUp(self):
        HostTestCase.setUp(self)
        self.params = [(PARAM_INT32, 'run-mode', 'The run mode'),
                       (PARAM_IMAGE, 'image', 'Input image'), (PARAM_STRING, 'text', '')]
        self.returns = [(PARAM_FLOAT, 'value', 'A value')]
        hostsim.add_test_procedure('test-members', self.params, self.returns,
                                   lambda args: STATUS_SUCCESS, proc_type=2, blurb='Blurb',
                                   help='Help', author='Author', copyright='Copyright',
                                   date='Date')

    def test_members(self):
        function = morv.pdb['test-members']
        expected = [('proc_name', 'test-members'), ('proc_blurb', 'Blurb'),
                    ('proc_help', 'Help'), ('proc_author', 'Author'),
                    ('proc_copyright', 'Copyright'), ('proc_date', 'Date'), ('proc_type', 2),
                    ('nparams', 3), ('nreturn_vals', 1), ('params', tuple(self.params)),
                    ('return_vals', tuple(self.returns))]
        for name, value in expected:
            self.assertEqual(getattr(function, name), value, name)
            self.assertIs(type(getattr(function, name)), type(value), name)

    def test_members_are_read_only(self):
        function = morv.pdb['test-members']
        for name in ('proc_name', 'proc_blurb', 'proc_type', 'nparams', 'params',
                     'return_vals'):
            self.assertRaises((TypeError, AttributeError), setattr, function, name, 1)
            self.assertRaises((TypeError, AttributeError), delattr, function, name)
        self.assertEqual(function.nparams, 3)

    def test_snapshot_of_the_definition(self):
        function = morv.pdb['test-members']
        hostsim.add_test_procedure('test-members', [], [], lambda args: STATUS_SUCCESS)
        self.assertEqual(function.nparams, 3)
        self.assertEqual(morv.pdb['test-members'].nparams, 0)

    def test_members_keep_what_the_lookup_saw(self):
        # However late they are first read, the members show the definition of the lookup, not
        # the host's current one.
        for first_read in ('proc_blurb', 'params', '__doc__', None):
            function = morv.pdb['test-members']
            hostsim.add_test_procedure('test-members', [(PARAM_FLOAT, 'x', 'X')], [],
                                       lambda args: STATUS_SUCCESS, proc_type=1, blurb='New',
                                       help='New help', author='Someone', date='Later')
            if first_read:
                getattr(function, first_read)
            self.assertEqual(repr(function), "<pdb function 'test-members'>")
            self.assertEqual((function.proc_blurb, function.proc_help, function.proc_author,
                              function.proc_copyright, function.proc_date, function.proc_type),
                             ('Blurb', 'Help', 'Author', 'Copyright', 'Date', 2), first_read)
            self.assertEqual(function.params, tuple(self.params), first_read)
            self.assertEqual(function.return_vals, tuple(self.returns), first_read)
            self.assertIn('Blurb', function.__doc__)
            self.setUp()

    def test_members_read_through_the_type(self):
        function = morv.pdb['test-members']
        descriptors = vars(type(function))
        self.assertEqual(descriptors['proc_blurb'].__get__(function, type(function)), 'Blurb')
        self.assertEqual(descriptors['params'].__get__(function, type(function)),
                         tuple(self.params))
        self.assertIs(function.proc_blurb, function.proc_blurb)

    def test_members_refuse_writes_as_the_interpreters_read_only_members_do(self):
        function = morv.pdb['test-members']

        def refusal(action, name):
            try:
                action(function, name)
            except Exception as error:  # noqa: B902 (compared below)
                return type(error), str(error)
            self.fail('%s of %s was not refused' % (action.__name__, name))

        def assign(target, name):
            setattr(target, name, 'x')

        for action in (assign, delattr):
            plain = refusal(action, 'nparams')  # a plain read-only member
            for name in ('proc_name', 'proc_blurb', 'proc_help', 'proc_author', 'proc_copyright',
                         'proc_date', 'proc_type', 'params', 'return_vals'):
                self.assertEqual(refusal(action, name), plain, name)
        self.assertEqual(function.proc_blurb, 'Blurb')

    def test_host_lookup_failure(self):
        hostsim.fail('morv_procedural_db_proc_info')
        with self.assertRaises(morv.error) as caught:
            morv.pdb.test_members
        self.assertEqual(str(caught.exception), 'procedure not found')
        hostsim.fail('morv_procedural_db_proc_info')
        self.assertRaises(KeyError, lambda: morv.pdb['test-members'])

    def test_object_made_from_the_type_stands_for_no_procedure(self):
        function = type(morv.pdb['test-members'])()
        self.assertEqual(repr(function), "<pdb function ''>")
        self.assertEqual((function.nparams, function.nreturn_vals), (0, 0))
        for name in ('proc_name', 'proc_blurb', 'params', 'return_vals', 'proc_type'):
            self.assertIsNone(getattr(function, name), name)
        hostsim.clear_calls()
        for args, kwargs in [((), {}), ((1, 2), {}), ((), {'run_mode': 0})]:
            self.assertRaisesMessage(morv.error, 'procedure not found', function, *args, **kwargs)
        self.assertEqual(hostsim.calls_named('morv_run_procedure2'), [])
        del function
        gc.collect()


class RunMode(HostTestCase):

    def setUp(self):
        HostTestCase.setUp(self)
        self.image = morv._id2image(hostlib.image())
        self.layer = morv._id2drawable(hostlib.layer(self.image.ID))
        self.received = []
        self.add('test-filter', [(PARAM_INT32, 'run-mode', ''), (PARAM_IMAGE, 'image', ''),
                                 (PARAM_DRAWABLE, 'drawable', '')])

    def add(self, name, params):
        hostsim.add_test_procedure(name, params, [],
                                   lambda args: self.received.append(args) or STATUS_SUCCESS)

    def sent(self):
        return hostsim.calls_named('morv_run_procedure2')[-1][1:]

    def test_run_mode_is_supplied(self):
        function = morv.pdb.test_filter
        self.assertIsNone(function(self.image, self.layer))
        self.assertEqual(self.received, [(1, self.image.ID, self.layer.ID)])
        self.assertEqual(self.sent(), (3, ((PARAM_INT32, 1), (PARAM_IMAGE, self.image.ID),
                                           (PARAM_DRAWABLE, self.layer.ID))))

    def test_run_mode_keyword(self):
        function = morv.pdb.test_filter
        cases = [(0, 0), (1, 1), (2, 2), ('interactive', 0), ('noninteractive', 1),
                 ('with-last-vals', 2)]
        for value, mode in cases:
            del self.received[:]
            function(self.image, self.layer, run_mode=value)
            self.assertEqual(self.received, [(mode, self.image.ID, self.layer.ID)], value)

    def test_run_mode_value_errors(self):
        function = morv.pdb.test_filter
        for value in (3, -1, 'bogus', None, 1.0):
            hostsim.clear_calls()
            self.assertRaises(TypeError, function, self.image, self.layer, run_mode=value)
            self.assertEqual(hostsim.calls_named('morv_run_procedure2'), [], value)

    def test_keyword_errors(self):
        function = morv.pdb.test_filter
        cases = [({'mode': 0}, "only 'run_mode' keyword argument accepted"),
                 ({'run_mode\0x': 0}, "only 'run_mode' keyword argument accepted"),
                 ({'run_mode': 0, 'other': 1}, 'expecting at most one keyword argument'),
                 ({1: 0}, 'keyword argument name is not a string')]
        for kwargs, message in cases:
            hostsim.clear_calls()
            with self.assertRaises(TypeError) as caught:
                function(self.image, self.layer, **kwargs)
            self.assertEqual(str(caught.exception), message)
            self.assertEqual(hostsim.calls(), [])

    def test_run_mode_is_not_positional(self):
        self.assertRaisesMessage(TypeError, 'wrong number of parameters', morv.pdb.test_filter, 1,
                                 self.image, self.layer)
        self.assertEqual(self.received, [])

    def test_other_first_parameter_takes_everything_positionally(self):
        self.add('test-plain', [(PARAM_INT32, 'mode', ''), (PARAM_IMAGE, 'image', '')])
        function = morv.pdb.test_plain
        function(5, self.image, run_mode=0)
        function(6, None, run_mode='interactive')
        self.assertEqual(self.received, [(5, self.image.ID), (6, -1)])
        self.assertRaises(TypeError, function, self.image)

    def test_run_mode_name_on_a_parameter_that_holds_no_int(self):
        # Only a 32-bit integer record can carry the run mode: a string, array or parasite
        # named "run-mode" is an ordinary positional parameter.
        cases = [(PARAM_STRING, 'text', ('text',)), (PARAM_FLOATARRAY, (), ((),)),
                 (PARAM_PARASITE, morv.Parasite('p', 1, b'abc'), None)]
        for index, (code, value, received) in enumerate(cases):
            del self.received[:]
            name = 'test-odd-mode-%d' % index
            self.add(name, [(code, 'run-mode', '')])
            morv.pdb[name](value, run_mode=0)
            self.assertEqual(len(self.received), 1, code)
            if received is not None:
                self.assertEqual(self.received[0], received, code)
            self.assertEqual(hostsim.calls_named('morv_run_procedure2')[-1][1], 1, code)

    def test_no_parameters_or_only_the_run_mode_ignore_arguments(self):
        self.add('test-none', [])
        self.add('test-only-mode', [(PARAM_INT32, 'run-mode', '')])
        morv.pdb.test_none(1, 'x', None)
        morv.pdb.test_only_mode(self.image, 2, run_mode=2)
        morv.pdb.test_only_mode()
        self.assertEqual(self.received, [(), (2,), (1,)])

    def test_argument_and_result_arrays_are_released(self):
        hostsim.clear_calls()
        morv.pdb.test_filter(self.image, self.layer)
        names = [name for name, args in hostsim.calls()]
        # the lookup, the call, its two arrays, then the object's definitions
        self.assertEqual(names, ['morv_procedural_db_proc_info', 'morv_run_procedure2',
                                 'morv_destroy_params', 'morv_destroy_params',
                                 'morv_destroy_paramdefs'])
        destroyed = [args[1] for args in hostsim.calls_named('morv_destroy_params')]
        self.assertEqual(destroyed, [3, 1])
        self.assertEqual(hostsim.calls_named('morv_destroy_paramdefs')[0][1], 3)


class Statuses(HostTestCase):

    def call(self, result, returns=()):
        answering('test-status', [], list(returns), result)
        return morv.pdb['test-status']()

    def test_failures_raise_runtime_error_with_the_host_text(self):
        cases = [(STATUS_EXECUTION_ERROR, "Procedure 'test-status' failed"),
                 (STATUS_CALLING_ERROR, "Procedure 'test-status' has been called incorrectly"),
                 (STATUS_CANCEL, "Procedure 'test-status' has been cancelled"),
                 ((STATUS_EXECUTION_ERROR, [], 'it broke'), 'it broke'),
                 ((STATUS_CANCEL, [], 'stopped'), 'stopped')]
        for result, message in cases:
            with self.assertRaises(RuntimeError) as caught:
                self.call(result)
            self.assertIs(type(caught.exception), RuntimeError, result)
            self.assertEqual(str(caught.exception), message, result)

    def test_unknown_statuses(self):
        for status in (STATUS_PASS_THROUGH, 5, -1):
            with self.assertRaises(morv.error) as caught:
                self.call(status)
            self.assertEqual(str(caught.exception), 'unknown return code', status)

    def test_no_array(self):
        self.assertRaisesMessage(morv.error, 'no status returned', self.call, hostsim.NO_ARRAY)

    def test_shapes_of_the_result(self):
        returns = defs(PARAM_INT32, PARAM_STRING, PARAM_FLOAT)
        cases = [((STATUS_SUCCESS, []), None), ((STATUS_SUCCESS, [7]), 7),
                 ((STATUS_SUCCESS, [7, 'x']), (7, 'x')),
                 ((STATUS_SUCCESS, [7, 'x', 0.5]), (7, 'x', 0.5)), (STATUS_SUCCESS, None)]
        for result, expected in cases:
            self.assertEqual(self.call(result, returns), expected, result)

    def test_single_tuple_value_is_not_unwrapped(self):
        self.assertEqual(self.call((STATUS_SUCCESS, [(1, 2, 3, 4)]), defs(PARAM_INT32X4)),
                         (1, 2, 3, 4))
        self.assertEqual(self.call((STATUS_SUCCESS, [0, []]), defs(PARAM_INT32, PARAM_INT32ARRAY)),
                         (0, ()))

    def test_return_values_that_do_not_convert(self):
        with self.assertRaises(morv.error) as caught:
            self.call((STATUS_SUCCESS, ['x', [1]]), defs(PARAM_STRING, PARAM_INT32ARRAY))
        self.assertEqual(str(caught.exception), 'could not make return value')

    def test_host_giving_no_array(self):
        answering('test-status', [], [], STATUS_SUCCESS)
        function = morv.pdb['test-status']
        hostsim.fail('morv_run_procedure2')
        self.assertRaisesMessage(morv.error, 'no status returned', function)
        self.assertIsNone(function())

    def test_arguments_keep_their_references(self):
        hostsim.add_test_procedure('test-refs', defs(PARAM_STRING, PARAM_INT32, PARAM_FLOATARRAY),
                                   defs(PARAM_STRING), lambda args: (STATUS_SUCCESS, [args[0]]))
        function = morv.pdb['test-refs']
        text = ''.join(['some', 'text'])
        values = [1.5, 2.5]
        before = [sys.getrefcount(text), sys.getrefcount(values), sys.getrefcount(function)]
        for _ in range(3):
            self.assertEqual(function(text, 2, values), text)
            self.assertRaises(TypeError, function, text, 3, values)
            self.assertRaises(TypeError, function, text, 2, values, run_mode='bogus')
        gc.collect()
        self.assertEqual(before, [sys.getrefcount(text), sys.getrefcount(values),
                                  sys.getrefcount(function)])


class BuiltIns(HostTestCase):

    def test_data_procedures_round_trip(self):
        data = b'a\0b\xff'
        set_data = morv.pdb.morv_procedural_db_set_data
        self.assertEqual([p[0] for p in set_data.params],
                         [PARAM_STRING, PARAM_INT32, PARAM_INT8ARRAY])
        self.assertIsNone(set_data('key', len(data), list(bytearray(data))))
        count, values = morv.pdb[GET_DATA]('key')
        self.assertEqual(count, len(data))
        self.assertEqual(bytes(bytearray(values)), data)
        self.assertEqual(hostsim.data('key'), data)

    def test_host_argument_check_is_a_runtime_error(self):
        with self.assertRaises(RuntimeError) as caught:
            morv.pdb[GET_DATA]('no-such-key')
        self.assertIsNot(type(caught.exception), morv.error)
        self.assertTrue(str(caught.exception))


if __name__ == '__main__':
    unittest.main()
