"""Argument marshalling: every type code out to the host and back, the count rule, the errors
and what is released when a conversion fails."""
import gc
import os
import sys
import unittest

import hostlib
import hostsim
import morv
import morvcolor
from hostcase import HostTestCase
from hostcodes import *  # noqa: F401,F403 (the host's codes)
from procedures import *  # noqa: F401,F403 (procedure helpers)

PY3 = sys.version_info[0] >= 3
INTEGER_TYPES = (int,) if PY3 else (int, long)  # noqa: F821
# Python 2.7's second integer type; on Python 3 a plain int stands in for it.
LONG = int if PY3 else long  # noqa: F821


def shared(value):
    """Whether the interpreter shares `value` so widely that its count says nothing."""
    if value is None or isinstance(value, bool):
        return True
    if isinstance(value, INTEGER_TYPES):
        return -5 <= value <= 256
    return isinstance(value, str) and len(value) <= 1


class BadStr(object):
    def __str__(self):
        raise ValueError('no text')


class Fixture(HostTestCase):

    def setUp(self):
        HostTestCase.setUp(self)
        self.image_id = hostlib.image()
        self.layer_id = hostlib.layer(self.image_id)
        self.channel_id = hostlib.channel(self.image_id)
        self.display_id = hostlib.display(self.image_id)
        self.vectors_id = hostlib.vectors(self.image_id)
        self.image = morv._id2image(self.image_id)
        self.layer = morv._id2drawable(self.layer_id)
        self.channel = morv._id2drawable(self.channel_id)
        self.display = morv._id2display(self.display_id)
        self.vectors = morv._id2vectors(self.vectors_id)
        self.count = 0

    def echo(self, *types):
        """A fresh echo procedure taking `types`: (its PDBFunction, the arguments it got)."""
        self.count += 1
        name = 'test-echo-%d' % self.count
        received = echo(name, defs(*types))
        return morv.pdb[name], received


class RoundTrip(Fixture):

    def test_plain_values(self):
        # type codes, arguments, what the host receives, what comes back (if not the same)
        cases = [
            ([PARAM_INT32], [7], (7,)),
            ([PARAM_INT32], ['3'], (3,)),
            ([PARAM_INT32], [3.9], (3,)),
            ([PARAM_INT32], [-3.9], (-3,)),
            ([PARAM_INT32], [LONG(12)], (12,)),
            ([PARAM_INT32], [True], (1,)),
            ([PARAM_INT32], [2 ** 31 - 1], (2 ** 31 - 1,)),
            ([PARAM_INT32], [-2 ** 31], (-2 ** 31,)),
            ([PARAM_INT16], [-1], (-1,)),
            ([PARAM_INT16], [40000], (40000 - 65536,)),
            ([PARAM_INT16], [70000], (70000 & 0xffff,)),
            ([PARAM_INT8], [300], (44,)),
            ([PARAM_INT8], [-1], (255,)),
            ([PARAM_INT8], ['7'], (7,)),
            ([PARAM_FLOAT], [1.5], (1.5,)),
            ([PARAM_FLOAT], [2], (2.0,)),
            ([PARAM_FLOAT], ['2.5'], (2.5,)),
            ([PARAM_STRING], ['text'], ('text',)),
            ([PARAM_STRING], [None], (None,)),
            ([PARAM_STRING], [5], ('5',)),
            # The host gets UTF-8, which the control module gives back as Python 3 text.
            ([PARAM_STRING], [u'caf\xe9'], (u'caf\xe9' if PY3 else 'caf\xc3\xa9',)),
            ([PARAM_INT32X4], [[0, 0, 10, 10, 99]], ((0, 0, 10, 10),)),
            ([PARAM_INT32X4], [(1, -2, 3, True)], ((1, -2, 3, 1),)),
            ([PARAM_STATUS], [3], (3,)),
            ([PARAM_INT32, PARAM_INT32ARRAY], [3, [1, 2, 3]], (3, (1, 2, 3))),
            ([PARAM_INT32, PARAM_INT32ARRAY], [2, (-2 ** 31, '9')], (2, (-2 ** 31, 9))),
            ([PARAM_INT32, PARAM_INT32ARRAY], [0, []], (0, ())),
            ([PARAM_INT32, PARAM_INT16ARRAY], [2, [-1, 70000]], (2, (-1, 70000 & 0xffff))),
            ([PARAM_INT32, PARAM_INT8ARRAY], [3, [300, 7, -1]], (3, (44, 7, 255))),
            ([PARAM_INT32, PARAM_INT8ARRAY], [2, '12'], (2, (1, 2))),
            ([PARAM_INT32, PARAM_FLOATARRAY], [2, [1, 2.5]], (2, (1.0, 2.5))),
            ([PARAM_INT32, PARAM_STRINGARRAY], [3, ['a', None, 5]], (3, ('a', None, '5')),
             (3, ('a', '', '5'))),
            ([PARAM_INT8, PARAM_STRINGARRAY], [1, ('x',)], (1, ('x',))),
        ]
        for case in cases:
            types, args, host_args = case[:3]
            returned = case[3] if len(case) > 3 else host_args
            function, received = self.echo(*types)
            result = function(*args)
            self.assertEqual(received, [host_args], (types, args))
            self.assertEqual(result if len(types) > 1 else (result,), returned, (types, args))

    def test_str_elements_of_an_int_array_go_through_int(self):
        function, received = self.echo(PARAM_INT32, PARAM_INT8ARRAY)
        self.assertRaises(TypeError, function, 2, 'ab')
        self.assertEqual(received, [])

    def test_colours(self):
        red = morvcolor.RGB(1.0, 0.0, 0.0, 1.0)
        cases = [([PARAM_COLOR], [red], ((1.0, 0.0, 0.0, 1.0),)),
                 ([PARAM_COLOR], [(0.0, 0.5, 1.0)], ((0.0, 0.5, 1.0, 1.0),)),
                 ([PARAM_INT32, PARAM_COLORARRAY], [2, [red, (0.0, 0.0, 1.0, 0.5)]],
                  (2, ((1.0, 0.0, 0.0, 1.0), (0.0, 0.0, 1.0, 0.5))))]
        for types, args, host_args in cases:
            function, received = self.echo(*types)
            result = function(*args)
            self.assertEqual(received, [host_args])
            colours = [result] if types == [PARAM_COLOR] else list(result[1])
            expected = [host_args[0]] if types == [PARAM_COLOR] else list(host_args[1])
            for colour, components in zip(colours, expected):
                self.assertIsInstance(colour, morvcolor.RGB)
                self.assertEqual((colour.r, colour.g, colour.b, colour.a), components)

    def test_objects(self):
        # type code, argument, kind coming back
        cases = [(PARAM_DISPLAY, self.display, morv.Display), (PARAM_IMAGE, self.image, morv.Image),
                 (PARAM_LAYER, self.layer, morv.Layer), (PARAM_CHANNEL, self.channel, morv.Channel),
                 (PARAM_DRAWABLE, self.layer, morv.Layer),
                 (PARAM_DRAWABLE, self.channel, morv.Channel),
                 (PARAM_LAYER_STRICT, self.layer, morv.Layer),
                 (PARAM_VECTORS, self.vectors, morv.Vectors)]
        for code, wrapper, kind in cases:
            function, received = self.echo(code)
            result = function(wrapper)
            self.assertEqual(received, [(wrapper.ID,)], code)
            self.assertIs(type(result), kind, code)
            self.assertEqual(result.ID, wrapper.ID, code)
            self.assertIsNot(result, wrapper)

    def test_none_for_objects_is_minus_one(self):
        for code in (PARAM_DISPLAY, PARAM_IMAGE, PARAM_LAYER, PARAM_CHANNEL, PARAM_DRAWABLE):
            function, received = self.echo(code)
            self.assertIsNone(function(None), code)
            self.assertEqual(received, [(-1,)], code)

    def test_parasite_goes_as_a_copy_and_comes_back_as_a_new_one(self):
        parasite = morv.Parasite('p', 3, b'a\0b')
        function, received = self.echo(PARAM_PARASITE)
        result = function(parasite)
        self.assertEqual(received, [(('p', 3, b'a\0b'),)])
        self.assertIsInstance(result, morv.Parasite)
        self.assertIsNot(result, parasite)
        self.assertEqual((result.name, result.flags, result.data), ('p', 3, b'a\0b'))
        self.assertEqual((parasite.name, parasite.data), ('p', b'a\0b'))

    def test_every_type_code_in_one_call(self):
        types = [PARAM_INT32, PARAM_INT16, PARAM_INT8, PARAM_FLOAT, PARAM_STRING, PARAM_INT32,
                 PARAM_INT32ARRAY, PARAM_INT32, PARAM_INT16ARRAY, PARAM_INT32, PARAM_INT8ARRAY,
                 PARAM_INT32, PARAM_FLOATARRAY, PARAM_INT32, PARAM_STRINGARRAY, PARAM_COLOR,
                 PARAM_INT32X4, PARAM_DISPLAY, PARAM_IMAGE, PARAM_LAYER, PARAM_CHANNEL,
                 PARAM_DRAWABLE, PARAM_LAYER_STRICT, PARAM_INT32, PARAM_COLORARRAY, PARAM_VECTORS,
                 PARAM_PARASITE, PARAM_STATUS]
        args = [1, 2, 3, 4.5, 's', 1, [5], 1, [6], 1, [7], 1, [8.5], 1, ['t'],
                (0.0, 0.0, 0.0), (1, 2, 3, 4), self.display, self.image, self.layer,
                self.channel, self.channel, self.layer, 1, [(1.0, 1.0, 1.0)], self.vectors,
                morv.Parasite('q', 0, b'd'), 3]
        function, received = self.echo(*types)
        result = function(*args)
        self.assertEqual(len(result), len(types))
        self.assertEqual(result[:15], (1, 2, 3, 4.5, 's', 1, (5,), 1, (6,), 1, (7,), 1,
                                       (8.5,), 1, ('t',)))
        self.assertIsInstance(result[15], morvcolor.RGB)
        self.assertEqual([type(value) for value in result[17:23]],
                         [morv.Display, morv.Image, morv.Layer, morv.Channel, morv.Channel,
                          morv.Layer])
        self.assertEqual(result[16], (1, 2, 3, 4))
        self.assertEqual(result[26].name, 'q')
        self.assertEqual(result[27], 3)
        self.assertEqual(len(received[0]), len(types))


class Normalisation(Fixture):

    def test_no_definitions_ignore_the_arguments(self):
        function, received = self.echo()
        for args in [(), (1,), (None, 'x', [1])]:
            self.assertIsNone(function(*args))
        self.assertEqual(received, [(), (), ()])

    def test_argument_count_must_match(self):
        function, received = self.echo(PARAM_INT32)
        for args in [(), (5, 6)]:
            with self.assertRaises(TypeError) as caught:
                function(*args)
            self.assertEqual(str(caught.exception), 'wrong number of parameters')
        self.assertEqual(received, [])

    def test_a_list_for_an_int_is_refused(self):
        function, received = self.echo(PARAM_INT32)
        self.assertRaisesMessage(TypeError, 'wrong parameter type', function, [5])


class ConversionErrors(Fixture):

    def cases(self):
        """(type codes, arguments, exception, message or None for the colour module's own)."""
        unready = morv.Parasite.__new__(morv.Parasite)
        # A rectangle takes plain ints only: Python 2.7's long is refused.
        longs = [] if PY3 else [([PARAM_INT32X4], [[0, 0, LONG(10), 10]], TypeError,
                                 'wrong parameter type')]
        return longs + [
            ([PARAM_INT32], ['abc'], TypeError, 'wrong parameter type'),
            ([PARAM_INT32], [None], TypeError, 'wrong parameter type'),
            ([PARAM_INT32], [2 ** 31], TypeError, 'wrong parameter type'),
            ([PARAM_INT32], [-2 ** 31 - 1], TypeError, 'wrong parameter type'),
            ([PARAM_INT32], [1e20], TypeError, 'wrong parameter type'),
            ([PARAM_INT32], [float('nan')], TypeError, 'wrong parameter type'),
            ([PARAM_INT32], [2 ** 70], TypeError, 'wrong parameter type'),
            ([PARAM_INT16], [2 ** 31], TypeError, 'wrong parameter type'),
            ([PARAM_INT8], [2 ** 40], TypeError, 'wrong parameter type'),
            ([PARAM_INT8], [-2 ** 31 - 1], TypeError, 'wrong parameter type'),
            ([PARAM_FLOAT], ['x'], TypeError, 'wrong parameter type'),
            ([PARAM_FLOAT], [None], TypeError, 'wrong parameter type'),
            ([PARAM_STRING], [BadStr()], TypeError, 'wrong parameter type'),
            ([PARAM_INT32, PARAM_INT32ARRAY], [1, 5], TypeError, 'wrong parameter type'),
            ([PARAM_INT32, PARAM_INT32ARRAY], [1, None], TypeError, 'wrong parameter type'),
            ([PARAM_INT32, PARAM_INT32ARRAY], [2, [1, 'x']], TypeError, 'subscript of wrong type'),
            ([PARAM_INT32, PARAM_INT32ARRAY], [1, [2 ** 31]], TypeError, 'subscript of wrong type'),
            ([PARAM_INT32, PARAM_INT16ARRAY], [1, [None]], TypeError, 'subscript of wrong type'),
            ([PARAM_INT32, PARAM_INT8ARRAY], [1, [2 ** 40]], TypeError, 'subscript of wrong type'),
            ([PARAM_INT32, PARAM_FLOATARRAY], [2, [1.0, 'x']], TypeError,
             'subscript of wrong type'),
            ([PARAM_INT32, PARAM_STRINGARRAY], [3, ['a', 'b', BadStr()]], TypeError,
             'subscript of wrong type'),
            ([PARAM_INT32, PARAM_STRINGARRAY], [1, 7], TypeError, 'wrong parameter type'),
            ([PARAM_COLOR], [5], TypeError, None),
            ([PARAM_COLOR], ['no such colour'], TypeError, None),
            ([PARAM_INT32, PARAM_COLORARRAY], [1, 5], TypeError, 'wrong parameter type'),
            ([PARAM_INT32, PARAM_COLORARRAY], [2, [(0.0, 0.0, 0.0), 5]], TypeError, None),
            ([PARAM_INT32X4], [[0, 0, 10]], TypeError, 'wrong parameter type'),
            ([PARAM_INT32X4], [[0, 0, 10.0, 10]], TypeError, 'wrong parameter type'),
            ([PARAM_INT32X4], [[0, 0, 0, 2 ** 40]], TypeError, 'wrong parameter type'),
            ([PARAM_INT32X4], [5], TypeError, 'wrong parameter type'),
            ([PARAM_DISPLAY], [self.image], TypeError, 'wrong parameter type'),
            ([PARAM_IMAGE], [self.layer], TypeError, 'wrong parameter type'),
            ([PARAM_IMAGE], [self.image_id], TypeError, 'wrong parameter type'),
            ([PARAM_LAYER], [self.channel], TypeError, 'wrong parameter type'),
            ([PARAM_CHANNEL], [self.layer], TypeError, 'wrong parameter type'),
            ([PARAM_DRAWABLE], [self.image], TypeError, 'wrong parameter type'),
            ([PARAM_LAYER_STRICT], [None], TypeError, 'wrong parameter type'),
            ([PARAM_LAYER_STRICT], [self.channel], TypeError, 'wrong parameter type'),
            ([PARAM_VECTORS], [None], TypeError, 'wrong parameter type'),
            ([PARAM_VECTORS], [self.image], TypeError, 'wrong parameter type'),
            ([PARAM_PARASITE], ['p'], TypeError, 'wrong parameter type'),
            ([PARAM_PARASITE], [None], TypeError, 'wrong parameter type'),
            ([PARAM_PARASITE], [unready], morv.error, 'parasite is not initialised'),
            ([PARAM_STATUS], [3.0], TypeError, 'wrong parameter type'),
            ([PARAM_STATUS], ['3'], TypeError, 'wrong parameter type'),
            ([PARAM_STATUS], [2 ** 40], TypeError, 'wrong parameter type'),
            # An array must agree with the count before it, which the host reads it by.
            ([PARAM_INT32, PARAM_INT32ARRAY], [2, [1, 2, 3]], TypeError,
             'array length does not match its count'),
            ([PARAM_INT32, PARAM_STRINGARRAY], [5, ['a']], TypeError,
             'array length does not match its count'),
            ([PARAM_INT8, PARAM_INT32ARRAY], [300, [0] * 300], TypeError,
             'array length does not match its count'),
            ([PARAM_INT32, PARAM_FLOATARRAY], [1, []], TypeError,
             'array length does not match its count'),
            ([PARAM_STRING, PARAM_INT32ARRAY], ['x', [1]], TypeError,
             'array argument has no element count before it'),
            ([PARAM_INT32ARRAY], [[1]], TypeError, 'array argument has no element count before it'),
        ]

    def test_messages(self):
        for types, args, error, message in self.cases():
            function, received = self.echo(*types)
            hostsim.clear_calls()
            with self.assertRaises(error) as caught:
                function(*args)
            if message is not None:
                self.assertEqual(str(caught.exception), message, (types, args))
            self.assertEqual(received, [], (types, args))
            self.assertEqual(hostsim.calls_named('morv_run_procedure2'), [], (types, args))

    def test_later_arguments_fail_after_earlier_ones_converted(self):
        # Strings, arrays and parasites converted before the failing argument are released
        # with the array; the failing one is never run.
        types = [PARAM_STRING, PARAM_INT32, PARAM_STRINGARRAY, PARAM_PARASITE, PARAM_INT32,
                 PARAM_FLOATARRAY, PARAM_INT32]
        args = ['s', 2, ['a', 'b'], morv.Parasite('p', 0, b'd'), 1, [1.0], 'bad']
        function, received = self.echo(*types)
        hostsim.clear_calls()
        self.assertRaises(TypeError, function, *args)
        self.assertEqual(received, [])
        self.assertEqual(len(hostsim.calls_named('morv_destroy_params')), 1)

    def test_empty_arrays_may_stand_without_a_count(self):
        received = []
        hostsim.add_test_procedure('test-no-count', defs(PARAM_STRING, PARAM_INT32ARRAY), [],
                                   lambda args: received.append(args) or STATUS_SUCCESS)
        self.assertIsNone(morv.pdb['test-no-count']('x', []))
        self.assertEqual(received, [('x', ())])
        log = hostsim.calls_named('morv_run_procedure2')
        self.assertEqual(log[-1][2], ((PARAM_STRING, 'x'), (PARAM_INT32ARRAY, None)))

    def test_references_are_unchanged_after_failures(self):
        for types, args, error, message in self.cases():
            function, received = self.echo(*types)
            watched = [value for value in list(args) + [element for arg in args
                                                         if isinstance(arg, list)
                                                         for element in arg]
                       if not shared(value)]
            gc.collect()
            before = [sys.getrefcount(value) for value in watched]
            for _ in range(3):
                self.assertRaises(error, function, *args)
            gc.collect()
            after = [sys.getrefcount(value) for value in watched]
            self.assertEqual(before, after, (types, args))

    def test_references_are_unchanged_after_success(self):
        parasite = morv.Parasite('p', 0, b'd')
        text = ''.join(['t', 'e', 'x', 't'])
        elements = ['a', ''.join(['b', 'c'])]
        function, received = self.echo(PARAM_STRING, PARAM_INT32, PARAM_STRINGARRAY, PARAM_PARASITE,
                                       PARAM_IMAGE)
        watched = [parasite, text, elements] + elements + [self.image]
        before = [sys.getrefcount(value) for value in watched]
        for _ in range(3):
            function(text, 2, elements, parasite, self.image)
        del received[:]
        gc.collect()
        self.assertEqual(before, [sys.getrefcount(value) for value in watched])


class ReturnedRecords(Fixture):
    """Records as a procedure hands them back, including shapes no definition makes."""

    def test_values(self):
        # records after the status, the value the call returns
        cases = [
            ([(PARAM_INT32, 3), (PARAM_INT32ARRAY, [1, 2, 3])], (3, (1, 2, 3))),
            ([(PARAM_INT32, 3), (PARAM_INT32ARRAY, None)], (3, ())),
            ([(PARAM_STRING, 'x'), (PARAM_INT32ARRAY, None)], ('x', ())),
            ([(PARAM_INT32, -2), (PARAM_INT32ARRAY, [1, 2])], (-2, ())),
            ([(PARAM_INT32, 2), (PARAM_INT16ARRAY, [-1, 32767])], (2, (-1, 32767))),
            ([(PARAM_INT32, 2), (PARAM_INT8ARRAY, [255, 0])], (2, (255, 0))),
            ([(PARAM_INT32, 2), (PARAM_FLOATARRAY, [0.5, -1.0])], (2, (0.5, -1.0))),
            ([(PARAM_INT32, 3), (PARAM_STRINGARRAY, ['a', None, 'c'])], (3, ('a', '', 'c'))),
            ([(PARAM_INT16, -5), (PARAM_INT8, 200)], (-5, 200)),
            ([(PARAM_STRING, None), (PARAM_STRING, 'y')], (None, 'y')),
            ([(PARAM_INT32X4, (1, -2, 3, -4)), (PARAM_STATUS, 4)], ((1, -2, 3, -4), 4)),
            ([(PARAM_FLOAT, 0.25), (PARAM_INT32, -7)], (0.25, -7)),
            # A PARAM_END record ends the values; a code with no Python form gives None.
            ([(PARAM_INT32, 1), (PARAM_INT32, 2), (PARAM_END, None), (PARAM_INT32, 4)], (1, 2)),
            ([(PARAM_INT32, 1), (PARAM_END, None), (PARAM_INT32, 3)], 1),
            ([(PARAM_END, None), (PARAM_INT32, 3)], None),
            ([(PARAM_INT32, 1), (99, None), (-3, None)], (1, None, None)),
        ]
        for index, (records, expected) in enumerate(cases):
            function = raw('test-raw-%d' % index, records)
            self.assertEqual(function(), expected, records)

    def test_objects(self):
        records = [(PARAM_IMAGE, self.image_id), (PARAM_IMAGE, 999999),
                   (PARAM_LAYER, self.channel_id), (PARAM_LAYER_STRICT, self.channel_id),
                   (PARAM_LAYER_STRICT, self.layer_id), (PARAM_CHANNEL, self.channel_id),
                   (PARAM_DRAWABLE, self.channel_id), (PARAM_DRAWABLE, self.image_id),
                   (PARAM_DISPLAY, self.display_id), (PARAM_VECTORS, -1),
                   (PARAM_VECTORS, self.vectors_id), (PARAM_COLOR, (0.0, 0.25, 0.5, 1.0))]
        result = raw('test-raw-objects', records)()
        kinds = [type(value) for value in result]
        self.assertEqual(kinds, [morv.Image, type(None), type(None), type(None), morv.Layer,
                                 morv.Channel, morv.Channel, type(None), morv.Display,
                                 type(None), morv.Vectors, morvcolor.RGB])
        self.assertEqual(result[0].ID, self.image_id)
        self.assertEqual(result[6].ID, self.channel_id)
        colour = result[11]
        self.assertEqual((colour.r, colour.g, colour.b, colour.a), (0.0, 0.25, 0.5, 1.0))

    def test_colour_array(self):
        count, colours = raw('test-raw-colours',
                             [(PARAM_INT32, 2),
                              (PARAM_COLORARRAY, [(1, 0, 0, 1), (0, 0, 1, 0.5)])])()
        self.assertEqual(count, 2)
        self.assertEqual([(c.r, c.g, c.b, c.a) for c in colours],
                         [(1.0, 0.0, 0.0, 1.0), (0.0, 0.0, 1.0, 0.5)])

    def test_parasite_is_a_copy(self):
        function = raw('test-raw-parasite', [(PARAM_PARASITE, ('p', 2, b'a\0b'))])
        parasite = function()
        self.assertIsInstance(parasite, morv.Parasite)
        self.assertEqual((parasite.name, parasite.flags, parasite.data), ('p', 2, b'a\0b'))
        hostsim.fail('morv_parasite_copy')
        self.assertIsNone(function())

    def test_counts_that_do_not_convert(self):
        cases = [[(PARAM_STRING, 'x'), (PARAM_INT32ARRAY, [1])],
                 [(PARAM_FLOAT, 1.0), (PARAM_FLOATARRAY, [1.0])],
                 [(PARAM_INT32ARRAY, [1])],
                 [(PARAM_INT32, 1), (PARAM_STRINGARRAY, ['a']), (PARAM_INT32ARRAY, [1])]]
        for index, records in enumerate(cases):
            function = raw('test-raw-bad-%d' % index, records)
            with self.assertRaises(morv.error) as caught:
                function()
            self.assertEqual(str(caught.exception), 'could not make return value', records)


class ScriptReturnValues(HostTestCase):
    """A plug-in script's result reaches the host through the same conversion, which takes a
    lone value for a single return value and ignores the result where none is defined."""

    procedures = [('py-none', []), ('py-one', defs(PARAM_INT32)),
                  ('py-two', defs(PARAM_INT32, PARAM_STRING))]

    def setUp(self):
        HostTestCase.setUp(self)
        self.result = None

        def query():
            for name, returns in self.procedures:
                morv.install_procedure(name, 'b', 'h', 'a', 'c', '2024', None, None, 1, [],
                                       returns)
        saved_argv, sys.argv = sys.argv, ['plugin.py', '-query']
        saved_stdout, devnull = os.dup(1), os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, 1)
        try:
            morv.main(None, None, query, lambda name, args: self.result)
        finally:
            os.dup2(saved_stdout, 1)
            os.close(saved_stdout)
            os.close(devnull)
            sys.argv = saved_argv

    def test_results(self):
        failed = RuntimeError
        # procedure, what the script returns, what the caller gets (or the exception)
        cases = [('py-none', None, None), ('py-none', 'ignored', None),
                 ('py-none', [1, 2], None),
                 ('py-one', 5, 5), ('py-one', (5,), 5), ('py-one', '7', 7),
                 ('py-one', [5], failed), ('py-one', (5, 6), failed),
                 ('py-one', None, failed),
                 ('py-two', (1, 'x'), (1, 'x')), ('py-two', [1, 'x'], failed),
                 ('py-two', 1, failed), ('py-two', (1,), failed)]
        for name, result, expected in cases:
            self.result = result
            function = morv.pdb[name]
            if expected is failed:
                self.assertRaises(RuntimeError, function)
            else:
                self.assertEqual(function(), expected, (name, result))


if __name__ == '__main__':
    unittest.main()
