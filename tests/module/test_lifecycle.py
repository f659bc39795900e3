"""The plug-in's life: main and the host's callbacks, quit, message and exit."""
import ctypes
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest

import hostlib
import hostsim
import morv
from hostcase import HostTestCase
from hostcodes import (PARAM_DRAWABLE, PARAM_END, PARAM_IMAGE, PARAM_INT32, PARAM_INT32ARRAY,
                       PARAM_STATUS, PARAM_STRING, PROC_PLUG_IN, PROC_TEMPORARY,
                       STATUS_CALLING_ERROR, STATUS_EXECUTION_ERROR, STATUS_SUCCESS)
from runlib import as_text
from streams import CapturedFd

PY3 = sys.version_info[0] >= 3

IMAGE_PARAMS = [(PARAM_INT32, 'run-mode', 'The run mode'), (PARAM_IMAGE, 'image', 'Input image'),
                (PARAM_DRAWABLE, 'drawable', 'Input drawable')]
INT32_VALUE = (PARAM_INT32, 'value', 'A number')
STRING_VALUE = (PARAM_STRING, 'text', 'A text')


def install(name, params=(), returns=(), temporary=False):
    function = morv.install_temp_proc if temporary else morv.install_procedure
    function(name, 'A blurb', 'Some help', 'An author', 'A copyright', '2024', None, None,
             PROC_TEMPORARY if temporary else PROC_PLUG_IN, list(params), list(returns))


class HostArgv(object):
    """sys.argv as the host sets it for the plug-in's process."""

    def __init__(self, *args):
        self.argv = ['plugin.py'] + list(args)

    def __enter__(self):
        self.saved = sys.argv
        sys.argv = self.argv

    def __exit__(self, *exc_info):
        sys.argv = self.saved
        return False


class Plugin(object):
    """A script's four callables; the host's calls into them are kept in `events`."""

    def __init__(self, procedures=(), results=None):
        self.procedures = procedures  # (name, params, returns) installed by query
        self.results = results or {}  # name -> function of the args giving run's result
        self.events = []

    def first(self):
        self.events.append('first')

    def second(self):
        self.events.append('second')

    def query(self):
        self.events.append('query')
        for name, params, returns in self.procedures:
            install(name, params, returns)

    def run(self, name, args):
        self.events.append(('run', name, args))
        return self.results.get(name, lambda args: None)(args)

    def main_query(self):
        """morv.main as the host starts it to query the plug-in; (stdout, stderr)."""
        with HostArgv('-query'), CapturedFd(1) as out, CapturedFd(2) as err:
            result = morv.main(self.first, self.second, self.query, self.run)
        assert result is None, result
        return out.text, err.text


def run_plugin(source, *host_args):
    """Runs `source` as a plug-in script with the host's arguments: (exit status, out, err)."""
    directory = tempfile.mkdtemp()
    try:
        path = os.path.join(directory, 'plugin.py')
        with open(path, 'w') as script:
            script.write(textwrap.dedent(source))
        process = subprocess.Popen([sys.executable, path] + list(host_args),
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        out, err = process.communicate()
        return process.returncode, as_text(out), as_text(err)
    finally:
        shutil.rmtree(directory)


# A plug-in whose callables print what the host calls; PROBE doubles its value.
PROBE_PLUGIN = '''
import sys
import hostsim
import morv

def log(text):
    sys.stdout.write(text + '\\n')
    sys.stdout.flush()

def first():
    log('first')

def second():
    log('second')

def query():
    log('query')
    morv.install_procedure('py-probe', 'b', 'h', 'a', 'c', '2024', None, None, 1,
                           [(0, 'run-mode', 'Run mode'), (0, 'value', 'A value')],
                           [(0, 'doubled', 'Twice the value')])

def run(name, args):
    log('run %s %r' % (name, args))
    return args[1] * 2
'''


class MainArguments(HostTestCase):

    def test_errors_in_order(self):
        f = lambda: None
        # (arguments, exception, message)
        cases = [
            ((None, None, None, None), morv.error, 'a query procedure must be provided'),
            ((1, None, f, f), morv.error, 'arguments must be callable'),
            ((f, 'x', None, f), morv.error, 'arguments must be callable'),
            ((None, None, None, 1), morv.error, 'arguments must be callable'),
            ((f, f, f, object()), morv.error, 'arguments must be callable'),
            ((f, f, f), TypeError, 'main() takes exactly 4 arguments (3 given)'),
            ((f, f, f, f, f), TypeError, 'main() takes exactly 4 arguments (5 given)'),
        ]
        with HostArgv('-query'):
            for args, exception, message in cases:
                with self.assertRaises(exception) as caught:
                    morv.main(*args)
                self.assertEqual(str(caught.exception), message, args)
        self.assertEqual(hostsim.calls_named('morv_main'), [])

    def test_takes_no_keywords(self):
        f = lambda: None
        with HostArgv('-query'):
            self.assertRaises(TypeError, morv.main, f, f, f, run=f)
        self.assertEqual(hostsim.calls_named('morv_main'), [])

    def test_sys_argv_must_be_a_list_of_str(self):
        plugin = Plugin()
        saved = sys.argv
        try:
            for argv in (('plugin.py', '-query'), ['plugin.py', 5], u'plugin.py'):
                sys.argv = argv
                self.assertRaisesMessage(TypeError, 'sys.argv must be a list of strings', morv.main,
                                         plugin.first, plugin.second, plugin.query, plugin.run)
            del sys.argv
            self.assertRaises(TypeError, morv.main, None, None, plugin.query, None)
        finally:
            sys.argv = saved
        self.assertEqual(hostsim.calls_named('morv_main'), [])
        self.assertEqual(plugin.events, [])


class MainInProcess(HostTestCase):

    def test_passes_sys_argv_and_drives_first_then_query(self):
        plugin = Plugin([('py-listed', IMAGE_PARAMS, [INT32_VALUE])])
        out, err = plugin.main_query()
        self.assertEqual(plugin.events, ['first', 'query'])
        (call,) = hostsim.calls_named('morv_main')
        self.assertEqual(call[1:], (2, ('plugin.py', '-query')))
        self.assertTrue(call[0])
        self.assertEqual(out, 'py-listed INT32:run-mode IMAGE:image DRAWABLE:drawable\n')
        self.assertEqual(err, '')

    def test_host_arguments_it_does_not_know_call_nothing(self):
        plugin = Plugin()
        with HostArgv('-bogus'), CapturedFd(2) as err:
            self.assertIsNone(morv.main(plugin.first, plugin.second, plugin.query, plugin.run))
        self.assertEqual(plugin.events, [])
        self.assertIn('usage', err.text)

    def test_a_raising_callable_is_printed_and_the_host_goes_on(self):
        plugin = Plugin([('py-after-error', (), ())])

        def failing_first():
            plugin.events.append('first')
            raise ZeroDivisionError('first failed')
        plugin.first = failing_first
        out, err = plugin.main_query()
        self.assertEqual(plugin.events, ['first', 'query'])
        self.assertIn('Traceback (most recent call last)', err)
        self.assertIn('ZeroDivisionError: first failed', err)
        self.assertEqual(out, 'py-after-error\n')

    def test_procedure_installed_by_query_runs_through_run(self):
        plugin = Plugin([('py-image', IMAGE_PARAMS, [INT32_VALUE])],
                        {'py-image': lambda args: args[1].ID + args[2].ID})
        plugin.main_query()
        image = hostlib.image()
        layer = hostlib.layer(image)
        self.assertEqual(hostsim.run_procedure('py-image', (1, image, layer)),
                         (STATUS_SUCCESS, (image + layer,)))
        (event,) = plugin.events[2:]
        self.assertEqual(event[:2], ('run', 'py-image'))
        run_mode, image_arg, layer_arg = event[2]
        self.assertEqual(run_mode, 1)
        self.assertIsInstance(image_arg, morv.Image)
        self.assertIsInstance(layer_arg, morv.Layer)
        self.assertEqual((image_arg.ID, layer_arg.ID), (image, layer))

    def test_a_later_main_replaces_the_callables(self):
        old = Plugin([('py-replaced', (), ())])
        old.main_query()
        new = Plugin([('py-replaced', (), ())])
        new.main_query()
        hostsim.run_procedure('py-replaced')
        self.assertEqual(old.events, ['first', 'query'])
        self.assertEqual(new.events, ['first', 'query', ('run', 'py-replaced', ())])


def returning(value):
    return lambda args: value


def raising(args):
    raise ValueError('run failed')


class RunCallback(HostTestCase):

    def setUp(self):
        HostTestCase.setUp(self)
        self.image = hostlib.image()
        self.layer = hostlib.layer(self.image)

    def run_case(self, returns, result, temporary=False):
        """Runs a procedure whose run gives `result`: (status, values), run's events, stderr."""
        plugin = Plugin(results={'py-case': result})
        plugin.main_query()
        install('py-case', IMAGE_PARAMS, returns, temporary)
        with CapturedFd(2) as err:
            answer = hostsim.run_procedure('py-case', (1, self.image, self.layer))
        return answer, plugin.events[2:], err.text

    def test_statuses(self):
        # (return definitions, run's behaviour, the host's answer, traceback printed)
        cases = [
            ([], returning(None), (STATUS_SUCCESS, ()), False),
            ([], returning(('anything', 1)), (STATUS_SUCCESS, ()), False),
            ([INT32_VALUE], returning(7), (STATUS_SUCCESS, (7,)), False),
            ([INT32_VALUE], returning((7,)), (STATUS_SUCCESS, (7,)), False),
            ([INT32_VALUE, STRING_VALUE], returning((3, 'x')), (STATUS_SUCCESS, (3, 'x')), False),
            ([INT32_VALUE], returning((1, 2)), (STATUS_EXECUTION_ERROR, ()), False),
            ([INT32_VALUE], returning('abc'), (STATUS_EXECUTION_ERROR, ()), False),
            ([INT32_VALUE], returning(None), (STATUS_EXECUTION_ERROR, ()), False),
            ([INT32_VALUE, STRING_VALUE], returning([3, 'x']), (STATUS_EXECUTION_ERROR, ()),
             False),
            ([INT32_VALUE, STRING_VALUE], returning((3,)), (STATUS_EXECUTION_ERROR, ()), False),
            ([], raising, (STATUS_EXECUTION_ERROR, ()), True),
            ([INT32_VALUE], raising, (STATUS_EXECUTION_ERROR, ()), True),
        ]
        for temporary in (False, True):
            for returns, result, expected, printed in cases:
                answer, events, err = self.run_case(returns, result, temporary)
                label = (returns, temporary, expected)
                self.assertEqual(answer, expected, label)
                self.assertEqual(len(events), 1, label)
                if printed:
                    self.assertIn('Traceback (most recent call last)', err, label)
                    self.assertIn('ValueError: run failed', err, label)
                else:
                    self.assertEqual(err, '', label)

    def test_an_exception_of_the_run_is_the_hosts_error_of_the_run(self):
        class Told(Exception):
            host_error_set = True  # the script has set the host's error itself

        def told(args):
            morv.pdb['morv-pdb-set-error']('the reason the script gave')
            raise Told('not this text')

        def empty(args):
            raise KeyError()
        cases = [  # (run, the host's error of the run)
            (raising, 'ValueError: run failed'),
            (lambda args: 1 // 0, 'ZeroDivisionError: ' + str(self.division_error())),
            (empty, 'KeyError'),
            (told, 'the reason the script gave'),
        ]
        for result, error in cases:
            answer, events, err = self.run_case([], result)
            self.assertEqual(answer, (STATUS_EXECUTION_ERROR, ()), error)
            self.assertEqual(hostsim.pdb_error(), error)
            self.assertEqual(err.count('Traceback (most recent call last)'), 1, err)

    @staticmethod
    def division_error():
        try:
            1 // 0
        except ZeroDivisionError as error:
            return error

    def test_run_gets_the_name_and_converted_arguments(self):
        answer, events, _ = self.run_case([], returning(None))
        ((_, name, args),) = events
        self.assertEqual(name, 'py-case')
        self.assertEqual([type(arg) for arg in args], [int, morv.Image, morv.Layer])
        self.assertEqual((args[1].ID, args[2].ID), (self.image, self.layer))

    def test_no_procedure_information_runs_nothing(self):
        plugin = Plugin()
        plugin.main_query()
        install('py-unknown', [], [INT32_VALUE])
        hostsim.fail('morv_procedural_db_proc_info')
        self.assertEqual(hostsim.run_procedure('py-unknown'),
                         (STATUS_EXECUTION_ERROR, ()))
        self.assertEqual(plugin.events, ['first', 'query'])

    def test_result_references_are_released(self):
        result = ('a result that does not fit',)
        # The callables stay with the module until the next main replaces them.
        self.run_case([], returning(result))
        before = sys.getrefcount(result)
        for returns in ([], [INT32_VALUE], [INT32_VALUE, INT32_VALUE]):
            self.run_case(returns, returning(result))
            self.assertEqual(sys.getrefcount(result), before, returns)


class RunCallables(HostTestCase):
    """run may be any callable taking (name, args): each kind gets the same two objects."""

    def run_with(self, run):
        with HostArgv('-query'):
            morv.main(None, None, lambda: None, run)
        install('py-kind', [INT32_VALUE], [INT32_VALUE], temporary=True)
        with CapturedFd(2) as err:
            answer = hostsim.run_procedure('py-kind', (20,))
        return answer, err.text

    def test_every_kind_of_callable(self):
        offset = 1

        def plain(name, args):
            return args[0] + len(name)

        def with_defaults(name, args, extra=offset):
            return args[0] + len(name) + extra - offset

        def variadic(*given):
            return given[1][0] + len(given[0])

        def closure(name, args):
            return args[0] + len(name) + offset - 1

        class Holder(object):
            def method(self, name, args):
                return args[0] + len(name)

            def __call__(self, name, args):
                return args[0] + len(name)

        expected = (STATUS_SUCCESS, (20 + len('py-kind'),))
        for run in (plain, with_defaults, variadic, closure, Holder().method, Holder(),
                    lambda name, args: args[0] + len(name)):
            self.assertEqual(self.run_with(run), (expected, ''), run)

    def test_a_callable_of_another_shape_is_an_execution_error(self):
        def one(name):
            return 1

        def three(name, args, needed):
            return 1

        for run in (one, three, TakesNothing()):
            answer, err = self.run_with(run)
            self.assertEqual(answer, (STATUS_EXECUTION_ERROR, ()), run)
            self.assertIn('TypeError', err, run)

    def test_endless_recursion_is_stopped(self):
        def run(name, args):
            return run(name, args)

        answer, err = self.run_with(run)
        self.assertEqual(answer, (STATUS_EXECUTION_ERROR, ()))
        self.assertIn('maximum recursion depth exceeded', err)


class TakesNothing(object):
    """A callable object that takes no arguments."""

    def __call__(self):
        return 1


class ProcParamData(ctypes.Union):
    _fields_ = [('d_int32', ctypes.c_int32), ('d_pointer', ctypes.c_void_p),
                ('d_float', ctypes.c_double), ('bytes', ctypes.c_char * 32)]


class ProcParam(ctypes.Structure):
    _fields_ = [('type', ctypes.c_int32), ('data', ProcParamData)]


# The run callback as the host library calls it: with the interpreter's lock held.
RunProc = ctypes.PYFUNCTYPE(None, ctypes.c_char_p, ctypes.c_int32, ctypes.POINTER(ProcParam),
                            ctypes.POINTER(ctypes.c_int32),
                            ctypes.POINTER(ctypes.POINTER(ProcParam)))

libmorv = hostlib._lib
libmorv.morv_destroy_params.argtypes = [ctypes.POINTER(ProcParam), ctypes.c_int]


class RunCallbackArguments(HostTestCase):
    """Argument arrays a checking host never sends, given straight to the run callback."""

    def setUp(self):
        HostTestCase.setUp(self)
        self.plugin = Plugin()
        self.plugin.main_query()
        install('py-raw', [], [], temporary=True)
        (call,) = hostsim.calls_named('morv_install_temp_proc')
        self.run_callback = RunProc(call[13])

    def call(self, *records):
        params = (ProcParam * len(records))(*records)
        count = ctypes.c_int32(-1)
        values = ctypes.POINTER(ProcParam)()
        with CapturedFd(2) as err:
            self.run_callback(b'py-raw', len(records), params, ctypes.byref(count),
                              ctypes.byref(values))
        answer = [(values[i].type, values[i].data.d_int32) for i in range(count.value)]
        libmorv.morv_destroy_params(values, count.value)
        return answer, err.text

    def test_unconvertible_arguments_are_a_calling_error(self):
        elements = (ctypes.c_int32 * 3)(1, 2, 3)
        array = ProcParam(PARAM_INT32ARRAY, ProcParamData(d_pointer=ctypes.addressof(elements)))
        text = ctypes.create_string_buffer(b'three')
        string = ProcParam(PARAM_STRING, ProcParamData(d_pointer=ctypes.addressof(text)))
        for records in ([array], [string, array]):
            answer, err = self.call(*records)
            self.assertEqual(answer, [(PARAM_STATUS, STATUS_CALLING_ERROR)])
            self.assertEqual(err, '')
        self.assertEqual(self.plugin.events, ['first', 'query'])

    def test_convertible_arguments_reach_run(self):
        elements = (ctypes.c_int32 * 3)(1, 2, 3)
        answer, err = self.call(ProcParam(PARAM_INT32, ProcParamData(d_int32=3)),
                                ProcParam(PARAM_INT32ARRAY,
                                          ProcParamData(d_pointer=ctypes.addressof(elements))))
        self.assertEqual(answer, [(21, STATUS_SUCCESS)])
        self.assertEqual(self.plugin.events[2:], [('run', 'py-raw', (3, (1, 2, 3)))])


class MainAsHostProcess(unittest.TestCase):
    """The script as the host starts it: sys.argv holds the host's arguments."""

    def test_run_drives_every_callback_in_order(self):
        status, out, err = run_plugin(PROBE_PLUGIN + '''
morv.main(first, second, query, run)
log('not reached: the host ends the process after the run')
''', '-run', 'py-probe', '21')
        self.assertEqual(out.splitlines(), [
            'first', 'query', 'run py-probe (1, 21)', 'status: success',
            'INT32:doubled = 42', 'second'])
        self.assertEqual((status, err), (0, ''))

    def test_only_the_given_callbacks_are_installed(self):
        # (the callables given, what the host's -run calls, exit status)
        cases = [
            ('None, None, query, run',
             ['query', 'run py-probe (1, 21)', 'status: success', 'INT32:doubled = 42'],
             0),
            ('first, None, query, run',
             ['first', 'query', 'run py-probe (1, 21)', 'status: success',
              'INT32:doubled = 42'], 0),
            ('None, second, query, None', ['query', 'status: execution error', 'second'], 1),
        ]
        for given, expected, expected_status in cases:
            status, out, _ = run_plugin(PROBE_PLUGIN + 'morv.main(%s)\n' % given,
                                        '-run', 'py-probe', '21')
            self.assertEqual(out.splitlines(), expected, given)
            self.assertEqual(status, expected_status, given)

    def test_none_keeps_what_an_earlier_main_installed(self):
        status, out, err = run_plugin(PROBE_PLUGIN + '''
argv = sys.argv
sys.argv = argv[:1]  # the host then only prints its usage
morv.main(first, second, query, run)
sys.argv = argv
morv.main(None, None, query, run)
''', '-run', 'py-probe', '4')
        self.assertEqual(out.splitlines(), [
            'first', 'query', 'run py-probe (1, 4)', 'status: success',
            'INT32:doubled = 8', 'second'])
        self.assertEqual(status, 0)

    def test_query_returns_to_the_script(self):
        status, out, err = run_plugin(PROBE_PLUGIN + '''
log('main gave %r' % (morv.main(first, second, query, run),))
''', '-query')
        self.assertEqual(out.splitlines(), [
            'first', 'query', 'py-probe INT32:run-mode INT32:value', 'main gave None'])
        self.assertEqual((status, err), (0, ''))

    def test_raising_callables_are_printed_and_the_run_goes_on(self):
        for raiser in ('first', 'query', 'second'):
            status, out, err = run_plugin(PROBE_PLUGIN + '''
def raising(function):
    def call():
        function()
        raise ZeroDivisionError('%%s failed' %% function.__name__)
    return call
%s = raising(%s)
morv.main(first, second, query, run)
''' % (raiser, raiser), '-run', 'py-probe', '1')
            self.assertEqual(out.splitlines(), [
                'first', 'query', 'run py-probe (1, 1)', 'status: success',
                'INT32:doubled = 2', 'second'], raiser)
            self.assertEqual(status, 0, raiser)
            self.assertIn('Traceback (most recent call last)', err, raiser)
            self.assertIn('ZeroDivisionError: %s failed' % raiser, err, raiser)

    def test_temporary_procedure_without_run_callable(self):
        status, out, err = run_plugin('''
import hostsim
import morv
morv.install_temp_proc('py-orphan', 'b', 'h', 'a', 'c', '2024', None, None, 3, [], [])
print(hostsim.run_procedure('py-orphan'))
''')
        self.assertEqual((status, out), (0, '(%d, ())\n' % STATUS_EXECUTION_ERROR))
        self.assertIn('a run procedure must be provided', err)


class Message(HostTestCase):

    def test_text_reaches_the_host(self):
        with CapturedFd(2) as err:
            self.assertIsNone(morv.message('Something to say'))
        self.assertEqual(hostsim.calls_named('morv_message'), [('Something to say',)])
        self.assertTrue(err.text.endswith(': Something to say\n'), err.text)

    def test_argument_errors(self):
        cases = [((), 'message() takes exactly 1 argument (0 given)'),
                 (('a', 'b'), 'message() takes exactly 1 argument (2 given)'),
                 # the parser's own text, which names the interpreter's text type
                 ((None,), 'message() argument 1 must be %s, not None'
                  % ('str' if PY3 else 'string'))]
        for args, text in cases:
            self.assertRaisesMessage(TypeError, text, morv.message, *args)
        self.assertEqual(hostsim.calls_named('morv_message'), [])


class Exit(HostTestCase):

    def test_force_reaches_morv_quit(self):
        # The procedure is made to fail, so that the process lives on to look at the call.
        cases = [((), {}, 0), ((1,), {}, 1), ((), {'force': 1}, 1), ((0,), {}, 0),
                 ((), {'force': -7}, -7)]
        for args, kwargs, force in cases:
            hostsim.clear_calls()
            hostsim.fail('morv-quit')
            with self.assertRaises(morv.error) as caught:
                morv.exit(*args, **kwargs)
            self.assertEqual(str(caught.exception), 'error while exiting')
            self.assertEqual(hostsim.calls_named('morv_run_procedure'),
                             [('morv-quit', PARAM_INT32, force, PARAM_END)])

    def test_no_array_is_an_error_too(self):
        hostsim.fail('morv_run_procedure')
        self.assertRaisesMessage(morv.error, 'error while exiting', morv.exit)

    def test_argument_errors(self):
        cases = [(('x',), {}, TypeError), ((1, 2), {}, TypeError),
                 ((), {'bogus': 1}, TypeError), ((2 ** 31,), {}, OverflowError)]
        for args, kwargs, exception in cases:
            self.assertRaises(exception, morv.exit, *args, **kwargs)
        self.assertEqual(hostsim.calls_named('morv_run_procedure'), [])

    def test_exit_and_quit_end_the_process(self):
        for call in ('morv.exit()', 'morv.exit(force=1)', 'morv.quit()'):
            status, out, err = run_plugin('''
import morv
print('before')
%s
print('not reached')
''' % call)
            self.assertEqual((status, out, err), (0, 'before\n', ''), call)

    def test_quit_takes_no_arguments(self):
        # the interpreter's own text, which gives the module's name from Python 3.9
        name = 'morv.quit' if sys.version_info >= (3, 9) else 'quit'
        self.assertRaisesMessage(TypeError, '%s() takes no arguments (1 given)' % name, morv.quit, 1)


if __name__ == '__main__':
    unittest.main()
