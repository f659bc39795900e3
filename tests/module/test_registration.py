"""Registering procedures, temporary procedures, file handlers, menus and the domain."""
import gc
import sys
import unittest

import hostsim
import morv
from hostcase import HostTestCase
from hostcodes import (PARAM_DRAWABLE, PARAM_IMAGE, PARAM_INT32, PARAM_STRING, PROC_PLUG_IN,
                       PROC_TEMPORARY)
from streams import CapturedFd

TEXTS = ('py-test', 'A blurb', 'Some help', 'An author', 'A copyright', '2024')
PARAMS = [(PARAM_INT32, 'run-mode', 'The run mode'), (PARAM_IMAGE, 'image', 'Input image'),
          (PARAM_DRAWABLE, 'drawable', 'Input drawable')]
RETURNS = [(PARAM_STRING, 'text', 'A text')]
GOOD = TEXTS + ('<Image>/Filters/Test', 'RGB*', PROC_PLUG_IN, PARAMS, RETURNS)

PY3 = sys.version_info[0] >= 3
# The argument parser's own texts, which Python 3 words in its terms.
# The interpreter's own text: 3.10 rewrote it.
if sys.version_info >= (3, 10):
    INTEGER_REQUIRED = "'str' object cannot be interpreted as an integer"
elif PY3:
    INTEGER_REQUIRED = 'an integer is required (got type str)'
else:
    INTEGER_REQUIRED = 'an integer is required'


def parser_text(message):
    """`message` of the argument parser as this interpreter gives it: Python 3 names str."""
    return message.replace('must be string', 'must be str') if PY3 else message


INSTALLERS = [(morv.install_procedure, 'install_procedure', 'morv_install_procedure'),
              (morv.install_temp_proc, 'install_temp_proc', 'morv_install_temp_proc')]


def replaced(index, value, args=GOOD):
    args = list(args)
    args[index] = value
    return tuple(args)


class Definitions(object):
    """A sequence that is neither a tuple nor a list, failing at item `fail_at`."""

    def __init__(self, items, fail_at=None):
        self.items, self.fail_at = items, fail_at

    def __len__(self):
        return len(self.items)

    def __getitem__(self, index):
        if index == self.fail_at:
            raise ZeroDivisionError('item %d' % index)
        return self.items[index]


class HugeDefinitions(Definitions):
    """Claims more items than a 32-bit count holds."""

    def __len__(self):
        return 2 ** 31


class Fixture(HostTestCase):

    def assert_nothing_installed(self, host_name):
        self.assertEqual(hostsim.calls_named(host_name), [])
        self.assertNotIn(TEXTS[0], hostsim.procedure_names())


class Install(Fixture):

    def test_passes_texts_counts_and_definitions_in_order(self):
        for install, _, host_name in INSTALLERS:
            hostsim.reset()
            self.assertIsNone(install(*GOOD))
            (call,) = hostsim.calls_named(host_name)
            self.assertEqual(call[:13], TEXTS + ('<Image>/Filters/Test', 'RGB*', PROC_PLUG_IN,
                                                 3, 1, tuple(PARAMS), tuple(RETURNS)))
            self.assertIn(TEXTS[0], hostsim.procedure_names())

    def test_temporary_procedure_gets_the_run_callback(self):
        morv.install_temp_proc(*GOOD)
        (call,) = hostsim.calls_named('morv_install_temp_proc')
        self.assertEqual(len(call), 14)
        self.assertTrue(call[13])

    def test_none_menu_label_and_image_types_pass_null(self):
        for install, _, host_name in INSTALLERS:
            hostsim.reset()
            install(*replaced(7, None, replaced(6, None)))
            (call,) = hostsim.calls_named(host_name)
            self.assertEqual(call[6:8], (None, None))

    def test_empty_definitions_install_a_procedure_without_parameters(self):
        for empty in ([], (), '', Definitions([])):
            hostsim.reset()
            morv.install_procedure(*(TEXTS + (None, None, PROC_PLUG_IN, empty, empty)))
            (call,) = hostsim.calls_named('morv_install_procedure')
            self.assertEqual(call[9:11], (0, 0), repr(empty))
            self.assertIn(TEXTS[0], hostsim.procedure_names())

    def test_any_sequence_of_tuples_is_accepted(self):
        for sequence in (tuple(PARAMS), Definitions(PARAMS)):
            hostsim.reset()
            morv.install_procedure(*replaced(9, sequence))
            (call,) = hostsim.calls_named('morv_install_procedure')
            self.assertEqual(call[11], tuple(PARAMS))

    def test_type_code_and_procedure_type_pass_unchanged(self):
        with CapturedFd(2):  # the host refuses the code
            morv.install_procedure(*replaced(8, 2, replaced(10, [(99, 'odd', 'An odd code')])))
        (call,) = hostsim.calls_named('morv_install_procedure')
        self.assertEqual(call[8], 2)
        self.assertEqual(call[12], ((99, 'odd', 'An odd code'),))

    def test_definition_texts_are_copies(self):
        params = [(PARAM_INT32, 'name%d' % i, 'description %d' % i) for i in range(20)]
        morv.install_procedure(*replaced(9, params))
        del params
        gc.collect()
        (call,) = hostsim.calls_named('morv_install_procedure')
        self.assertEqual(call[11][19], (PARAM_INT32, 'name19', 'description 19'))

    def test_argument_errors(self):
        # (arguments, exception, message with %s for the function's name or None)
        cases = [
            (GOOD[:10], TypeError, '%s() takes exactly 11 arguments (10 given)'),
            (GOOD + (1,), TypeError, '%s() takes exactly 11 arguments (12 given)'),
            (replaced(0, None), TypeError, '%s() argument 1 must be string, not None'),
            (replaced(5, 5), TypeError, '%s() argument 6 must be string, not int'),
            (replaced(6, 5), TypeError, '%s() argument 7 must be string or None, not int'),
            (replaced(8, 'x'), TypeError, INTEGER_REQUIRED),
            (replaced(8, 2 ** 31), OverflowError, 'signed integer is greater than maximum'),
            (replaced(9, 5), TypeError, 'last two args must be sequences'),
            (replaced(10, None), TypeError, 'last two args must be sequences'),
            (replaced(9, (d for d in PARAMS)), TypeError, 'last two args must be sequences'),
            (replaced(9, {}), TypeError, 'last two args must be sequences'),
            # Items are parsed as the tuple (int, str, str) and nothing else; a list or a str
            # item is a TypeError, not the parser's SystemError.
            (replaced(9, [[0, 'x', 'y']]), TypeError,
             'parameter definition must be a (type, name, description) tuple'),
            (replaced(9, 'abc'), TypeError,
             'parameter definition must be a (type, name, description) tuple'),
            (replaced(10, RETURNS + [[0, 'x', 'y']]), TypeError,
             'parameter definition must be a (type, name, description) tuple'),
            (replaced(10, [(0, 'x')]), TypeError, 'function takes exactly 3 arguments (2 given)'),
            (replaced(9, [('0', 'x', 'y')]), TypeError, INTEGER_REQUIRED),
            (replaced(9, [(0, None, 'y')]), TypeError, 'argument 2 must be string, not None'),
            (replaced(9, [(2 ** 31, 'x', 'y')]), OverflowError,
             'signed integer is greater than maximum'),
            # Failures after some items were copied.
            (replaced(9, PARAMS + [(0, 'x', 5)]), TypeError, 'argument 3 must be string, not int'),
            (replaced(10, RETURNS + [(0, 'x')]), TypeError,
             'function takes exactly 3 arguments (2 given)'),
            (replaced(9, Definitions(PARAMS, fail_at=2)), ZeroDivisionError, 'item 2'),
            (replaced(10, HugeDefinitions(RETURNS)), OverflowError, 'too many definitions'),
        ]
        for install, name, host_name in INSTALLERS:
            for args, exception, message in cases:
                with self.assertRaises(exception) as caught:
                    install(*args)
                if message:
                    self.assertEqual(str(caught.exception),
                                     parser_text(message.replace('%s', name)),
                                     (name, args))
                self.assert_nothing_installed(host_name)

    def test_takes_no_keywords(self):
        for install, name, host_name in INSTALLERS:
            self.assertRaisesMessage(TypeError, '%s() takes no keyword arguments' % name, install,
                                     *GOOD[:10], return_vals=RETURNS)
            self.assert_nothing_installed(host_name)

    def test_references_of_definitions_are_unchanged(self):
        good, bad = (PARAM_INT32, 'x', 'An x'), (PARAM_INT32, 'y')
        sequence = [good, bad]
        before = (sys.getrefcount(good), sys.getrefcount(bad), sys.getrefcount(sequence))
        morv.install_procedure(*replaced(9, [good]))
        self.assertRaises(TypeError, morv.install_procedure, *replaced(9, sequence))
        self.assertEqual((sys.getrefcount(good), sys.getrefcount(bad), sys.getrefcount(sequence)),
                         before)


class TemporaryProcedures(Fixture):

    def test_uninstall_removes_the_temporary_procedure(self):
        morv.install_temp_proc(*replaced(8, PROC_TEMPORARY))
        self.assertIsNone(morv.uninstall_temp_proc(TEXTS[0]))
        self.assertEqual(hostsim.calls_named('morv_uninstall_temp_proc'), [(TEXTS[0],)])
        self.assertNotIn(TEXTS[0], hostsim.procedure_names())


class Registrations(Fixture):

    def setUp(self):
        Fixture.setUp(self)
        for name in ('file-x-load', 'file-x-save', 'py-test'):
            morv.install_procedure(*replaced(0, name))
        hostsim.clear_calls()

    def test_strings_reach_the_host_in_order(self):
        cases = [
            (morv.register_magic_load_handler, ('file-x-load', 'x,xx', '', '0,string,XX'),
             'morv_register_magic_load_handler', None),
            (morv.register_load_handler, ('file-x-load', 'x', 'http:'),
             'morv_register_load_handler', None),
            (morv.register_save_handler, ('file-x-save', 'x', ''),
             'morv_register_save_handler', None),
            (morv.menu_register, ('py-test', '<Image>/Filters/Test'),
             'morv_plugin_menu_register', None),
            (morv.domain_register, ('morv20-test', '/usr/share/locale'),
             'morv_plugin_domain_register', None),
            (morv.domain_register, ('morv20-test',), 'morv_plugin_domain_register',
             ('morv20-test', None)),
        ]
        for function, args, host_name, logged in cases:
            hostsim.clear_calls()
            self.assertIsNone(function(*args))
            self.assertEqual(hostsim.calls_named(host_name), [logged or args], host_name)

    def test_argument_errors_make_no_host_call(self):
        cases = [
            (morv.register_magic_load_handler, ('a', 'b', 'c'),
             'register_magic_load_handler() takes exactly 4 arguments (3 given)'),
            (morv.register_magic_load_handler, ('a', 'b', 'c', None),
             'register_magic_load_handler() argument 4 must be string, not None'),
            (morv.register_load_handler, ('a', 'b', 'c', 'd'),
             'register_load_handler() takes exactly 3 arguments (4 given)'),
            (morv.register_load_handler, ('a', 1, 'c'),
             'register_load_handler() argument 2 must be string, not int'),
            (morv.register_save_handler, ('a', 'b'),
             'register_save_handler() takes exactly 3 arguments (2 given)'),
            (morv.register_save_handler, (None, 'b', 'c'),
             'register_save_handler() argument 1 must be string, not None'),
            (morv.menu_register, ('a',), 'menu_register() takes exactly 2 arguments (1 given)'),
            (morv.menu_register, ('a', None),
             'menu_register() argument 2 must be string, not None'),
            (morv.domain_register, (), 'domain_register() takes at least 1 argument (0 given)'),
            (morv.domain_register, ('a', 'b', 'c'),
             'domain_register() takes at most 2 arguments (3 given)'),
            (morv.domain_register, ('a', None),
             'domain_register() argument 2 must be string, not None'),
            (morv.uninstall_temp_proc, (),
             'uninstall_temp_proc() takes exactly 1 argument (0 given)'),
            (morv.uninstall_temp_proc, (5,),
             'uninstall_temp_proc() argument 1 must be string, not int'),
        ]
        for function, args, message in cases:
            self.assertRaisesMessage(TypeError, parser_text(message), function, *args)
        self.assertEqual(hostsim.calls(), [])

    def test_take_no_keywords(self):
        for function in (morv.register_load_handler, morv.domain_register, morv.menu_register):
            self.assertRaises(TypeError, function, 'a', 'b', prefixes='c')
        self.assertEqual(hostsim.calls(), [])


if __name__ == '__main__':
    unittest.main()
