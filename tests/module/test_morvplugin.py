"""Procedures declared through morvplugin: what the host is told, how runs reach the function,
argument checks, defaults, undo groups, results, failures and last values."""
import json
import os
import shutil
import tempfile
import unittest

import hostsim
import morv
import morvcolor
import morvplugin
from hostcase import HostTestCase
from hostcodes import (GRAY, PARAM_CHANNEL, PARAM_COLOR, PARAM_DRAWABLE, PARAM_FLOAT,
                       PARAM_IMAGE, PARAM_INT32, PARAM_LAYER, PARAM_STRING, PROC_PLUG_IN,
                       RGB, RGB_IMAGE, RUN_INTERACTIVE, RUN_NONINTERACTIVE, RUN_WITH_LAST_VALS,
                       STATUS_EXECUTION_ERROR, STATUS_SUCCESS)
from morvplugin import (Channel, Choice, Color, Drawable, FileName, Float, Folder, Image, Int,
                        Layer, Slider, String, Toggle)
from streams import CapturedFd


def picture(width=8, height=6):
    """A new RGB image with one white layer: (image, layer)."""
    image = morv.Image(width, height, RGB)
    layer = morv.Layer(image, 'Background', width, height, RGB_IMAGE, 100.0, 0)
    image.add_layer(layer, 0)
    return image, layer


class Fixture(HostTestCase):

    def setUp(self):
        HostTestCase.setUp(self)
        self.plugin = morvplugin.Plugin()
        self.calls = []

    def declare(self, params=(), results=(), returns=None, name='py-probe', **options):
        """A procedure that keeps its arguments in self.calls and returns `returns`(args)."""
        def probe(*args):
            """Probes the helper."""
            self.calls.append(args)
            return returns(*args) if returns else None
        return self.plugin.procedure(name, 'A probe', params=list(params), results=list(results),
                                     **options)(probe)

    def query(self):
        with CapturedFd(1) as out:
            self.plugin.main(['-query'])
        return out.text

    def host_run(self, name, args):
        """(status, values, what the plug-in printed) of a run by the host."""
        with CapturedFd(2) as err:
            status, values = hostsim.run_procedure(name, tuple(args))
        return status, values, err.text


class Query(Fixture):

    def test_installs_run_mode_then_the_parameters_with_their_types(self):
        self.declare([Image('image'), Drawable('drawable'), Layer('layer'), Channel('channel'),
                      Int('count', 3), Float('radius', 1.5), Slider('strength', 0.0, 1.0, 0.6),
                      String('text', 'hi'), FileName('file', 'a.png'), Color('tint', (255, 0, 0)),
                      Choice('mode', ['soft', 'hard']), Toggle('flip')],
                     [Image('new-image'), Int('count')], menu='Filters/Light', author='Me',
                     copyright='Mine', date='2026')
        self.assertEqual(self.query(), 'py-probe INT32:run-mode IMAGE:image DRAWABLE:drawable '
                         'LAYER:layer CHANNEL:channel INT32:count FLOAT:radius FLOAT:strength '
                         'STRING:text STRING:file COLOR:tint INT32:mode INT32:flip\n')
        (call,) = hostsim.calls_named('morv_install_procedure')
        self.assertEqual(call[:9], ('py-probe', 'A probe', 'Probes the helper.', 'Me', 'Mine',
                                    '2026', '<Image>/Filters/Light/Probe...', 'RGB*, GRAY*',
                                    PROC_PLUG_IN))
        params, returns = call[11], call[12]
        self.assertEqual([p[0] for p in params],
                         [PARAM_INT32, PARAM_IMAGE, PARAM_DRAWABLE, PARAM_LAYER, PARAM_CHANNEL,
                          PARAM_INT32, PARAM_FLOAT, PARAM_FLOAT, PARAM_STRING, PARAM_STRING,
                          PARAM_COLOR, PARAM_INT32, PARAM_INT32])
        self.assertEqual(params[7][2], 'Strength, 0.0 to 1.0')
        self.assertEqual(params[11][2], "Mode: 0 'soft', 1 'hard'")
        self.assertEqual(returns, ((PARAM_IMAGE, 'new-image', 'New image'),
                                   (PARAM_INT32, 'count', 'Count')))

    def test_menu_label_and_image_types(self):
        cases = [  # (name, options, menu path, image types)
            ('py-edge-glow', {'menu': 'Filters/Light'}, '<Image>/Filters/Light/Edge glow', 'RGB*, GRAY*'),
            ('plug-in-edge-glow', {'menu': 'Filters/Light'}, '<Image>/Filters/Light/Edge glow', 'RGB*, GRAY*'),
            ('pyramid-glow', {'menu': 'Filters'}, '<Image>/Filters/Pyramid glow', 'RGB*, GRAY*'),
            ('edge-py-glow', {'menu': 'Filters'}, '<Image>/Filters/Edge py glow', 'RGB*, GRAY*'),
            ('py-x', {'menu': '<Image>/Colors/', 'label': '_Tone'}, '<Image>/Colors/_Tone', 'RGB*, GRAY*'),
            ('py-hidden', {'image_types': 'RGB*'}, None, 'RGB*'),
        ]
        for name, options, menu_path, image_types in cases:
            self.declare([Image('image'), Drawable('drawable')], name=name, **options)
        self.query()
        calls = hostsim.calls_named('morv_install_procedure')
        self.assertEqual([call[6:8] for call in calls], [case[2:] for case in cases])

    def test_a_procedure_without_objects_has_no_image_types(self):
        self.declare([Int('count', 1)], name='py-counter')
        self.query()
        (call,) = hostsim.calls_named('morv_install_procedure')
        self.assertEqual(call[7], None)

    def test_declarations_that_cannot_work_are_refused_at_once(self):
        cases = [
            (lambda: Slider('s', 0.0, 1.0, 1.5), ValueError,
             "parameter 's': its default expects a number from 0.0 to 1.0, got 1.5"),
            (lambda: Slider('s', 1.0, 1.0, 1.0), ValueError, "slider 's': low (1.0) must be below high (1.0)"),
            (lambda: Choice('c', []), ValueError, "choice 'c' needs one or more option names (str)"),
            (lambda: Int('i', 'three'), TypeError, "parameter 'i': its default expects an integer, got 'three'"),
            (lambda: self.declare([Int('n', 1), Image('image')]), ValueError,
             "py-probe: parameter 'image' without a default follows one with a default"),
            (lambda: self.declare([Int('n'), Float('n')]), ValueError,
             "py-probe: two parameters named 'n'"),
            (lambda: self.declare([Int('run-mode')]), ValueError,
             "py-probe: two parameters named 'run-mode'"),
            (lambda: self.declare([], [Int('n'), Int('n')]), ValueError,
             "py-probe: two results named 'n'"),
            (lambda: self.declare([(PARAM_INT32, 'n', 'N')]), TypeError,
             "py-probe: (0, 'n', 'N') is not a parameter (Int, Float, Image, ...)"),
        ]
        for declare, error, message in cases:
            self.assertRaisesMessage(error, message, declare)
        self.declare(name='py-once')
        self.assertRaisesMessage(ValueError, 'procedure py-once declared twice', self.declare,
                                 name='py-once')


class HostRuns(Fixture):

    def test_arguments_reach_the_function_converted(self):
        self.declare([Image('image'), Drawable('drawable'), Slider('strength', 0.0, 1.0, 0.6),
                      Choice('mode', ['soft', 'hard']), Toggle('flip'), Color('tint'),
                      String('text')])
        self.query()
        image, layer = picture()
        status, values, err = self.host_run('py-probe', (RUN_NONINTERACTIVE, image.ID, layer.ID,
                                                              0.25, 1, 1, (1.0, 0.5, 0.0, 1.0), 'hi'))
        self.assertEqual((status, values, err), (STATUS_SUCCESS, (), ''))
        ((got_image, got_layer, strength, mode, flip, tint, text),) = self.calls
        self.assertEqual((got_image.ID, got_layer.ID), (image.ID, layer.ID))
        self.assertIsInstance(got_layer, morv.Layer)
        self.assertEqual((strength, mode, flip, text), (0.25, 1, True, 'hi'))
        self.assertIs(flip, True)
        self.assertIsInstance(tint, morvcolor.RGB)
        self.assertEqual(tuple(tint), (1.0, 0.5, 0.0, 1.0))

    def test_results_go_back_to_the_host(self):
        self.declare([Int('n', 1)], [Int('twice'), String('text')],
                     returns=lambda n: (2 * n, 'n=%d' % n))
        self.declare([Int('n', 1)], [Float('half')], returns=lambda n: n / 2.0, name='py-half')
        self.query()
        self.assertEqual(self.host_run('py-probe', (RUN_NONINTERACTIVE, 21)),
                         (STATUS_SUCCESS, (42, 'n=21'), ''))
        self.assertEqual(self.host_run('py-half', (RUN_NONINTERACTIVE, 3)),
                         (STATUS_SUCCESS, (1.5,), ''))

    def test_an_argument_out_of_range_is_an_execution_error_with_its_message(self):
        self.declare([Image('image'), Slider('strength', 0.0, 1.0, 0.6)])
        self.query()
        image, _ = picture()
        status, values, err = self.host_run('py-probe', (RUN_NONINTERACTIVE, image.ID, 1.5))
        self.assertEqual((status, values), (STATUS_EXECUTION_ERROR, ()))
        message = "py-probe: parameter 'strength' expects a number from 0.0 to 1.0, got 1.5"
        self.assertEqual(hostsim.calls_named('morv_message'), [(message,)])
        self.assertNotIn('Traceback', err)
        self.assertIn(message, err)
        self.assertEqual(hostsim.pdb_error(), message)
        self.assertEqual(self.calls, [])
        self.assertEqual(hostsim.calls_named('morv_image_undo_group_start'), [])

    def test_an_exception_is_an_execution_error_shown_with_its_traceback_once(self):
        def fail(image):
            raise ZeroDivisionError('no corners to darken')
        self.declare([Image('image')], returns=fail)
        self.query()
        image, _ = picture()
        status, values, err = self.host_run('py-probe', (RUN_NONINTERACTIVE, image.ID))
        self.assertEqual((status, values), (STATUS_EXECUTION_ERROR, ()))
        ((message,),) = hostsim.calls_named('morv_message')
        self.assertTrue(message.startswith('Traceback (most recent call last):'), message)
        self.assertTrue(message.endswith('ZeroDivisionError: no corners to darken'), message)
        self.assertIn('in fail', message)
        self.assertEqual(err.count('Traceback'), 1)
        self.assertNotIn('ProcedureFailed', err)
        # What a caller of the procedure learns from the host is the exception's text.
        self.assertEqual(hostsim.pdb_error(), 'ZeroDivisionError: no corners to darken')
        # The undo group is closed again all the same.
        self.assertEqual(hostsim.calls_named('morv_image_undo_group_end'), [(image.ID,)])

    def test_results_that_do_not_fit_are_an_execution_error(self):
        cases = [  # (function result, message)
            ((1, 2, 3), "py-probe returns 2 results (a, b), got (1, 2, 3)"),
            (7, "py-probe returns 2 results (a, b), got 7"),
            ((1, 'x'), "py-probe: result 'b' expects an integer, got 'x'"),
        ]
        for result, message in cases:
            hostsim.reset()
            self.plugin = morvplugin.Plugin()
            self.declare([], [Int('a'), Int('b')], returns=lambda result=result: result)
            self.query()
            status, _, _ = self.host_run('py-probe', (RUN_NONINTERACTIVE,))
            self.assertEqual(status, STATUS_EXECUTION_ERROR)
            self.assertEqual(hostsim.calls_named('morv_message'), [(message,)])

    def test_the_run_is_one_undo_group_of_the_first_image(self):
        def work(image, drawable, other):
            self.assertEqual(hostsim.calls_named('morv_image_undo_group_start'), [(image.ID,)])
            self.assertEqual(hostsim.calls_named('morv_image_undo_group_end'), [])
            drawable.fill(0)
        self.declare([Image('image'), Drawable('drawable'), Image('other')], returns=work)
        self.query()
        image, layer = picture()
        other, _ = picture()
        hostsim.clear_calls()
        status, _, err = self.host_run('py-probe', (RUN_NONINTERACTIVE, image.ID, layer.ID,
                                                         other.ID))
        self.assertEqual(status, STATUS_SUCCESS, err)
        self.assertEqual(hostsim.calls_named('morv_image_undo_group_end'), [(image.ID,)])
        names = [call[0] for call in hostsim.calls()]
        self.assertLess(names.index('morv_image_undo_group_start'), names.index('morv_drawable_fill'))
        self.assertLess(names.index('morv_drawable_fill'), names.index('morv_image_undo_group_end'))


class PythonCalls(Fixture):

    def test_missing_trailing_arguments_take_their_defaults(self):
        probe = self.declare([Image('image'), Int('count', 3), Float('radius', 1.5),
                              Color('tint', '#ff0000'), Toggle('flip'),
                              Choice('mode', ['soft', 'hard'], 'hard')])
        image, _ = picture()
        probe(image)
        probe(image, 4, flip=True, mode='soft')
        (first, second) = self.calls
        self.assertEqual(first[:3] + first[4:], (image, 3, 1.5, False, 1))
        self.assertEqual(tuple(first[3]), (1.0, 0.0, 0.0, 1.0))
        self.assertEqual(second[1:3] + second[4:], (4, 1.5, True, 0))

    def test_every_argument_is_checked_and_the_error_names_it(self):
        cases = [  # (parameter, value, error, what the parameter expects)
            (Int('count', 1), 1.5, TypeError, "expects an integer, got 1.5"),
            (Int('count', 1), True, TypeError, "expects an integer, got True"),
            (Int('count', 1, low=1, high=9), 10, ValueError, "expects an integer from 1 to 9, got 10"),
            (Int('count', 1, low=1), 0, ValueError, "expects an integer of 1 or more, got 0"),
            (Int('count', 1), 2 ** 31, ValueError, "expects an integer, got 2147483648"),
            (Float('radius'), '2', TypeError, "expects a number, got '2'"),
            (Float('radius', low=0.0), -0.5, ValueError, "expects a number of 0.0 or more, got -0.5"),
            (Float('radius'), float('nan'), ValueError, "expects a number, got nan"),
            (Slider('strength', 0.0, 1.0, 0.6), 1.5, ValueError, "expects a number from 0.0 to 1.0, got 1.5"),
            (String('text'), 5, TypeError, "expects a string, got 5"),
            (FileName('file'), '', ValueError, "expects a file name, got ''"),
            (FileName('file', must_exist=True), '/no/such/file', ValueError,
             "expects an existing file, got '/no/such/file'"),
            (Toggle('flip'), 2, ValueError, "expects a bool (or 0 or 1), got 2"),
            (Toggle('flip'), 'yes', TypeError, "expects a bool (or 0 or 1), got 'yes'"),
            (Choice('mode', ['soft', 'hard']), 'bold', ValueError, "expects one of 0 'soft', 1 'hard', got 'bold'"),
            (Choice('mode', ['soft', 'hard']), 2, ValueError, "expects one of 0 'soft', 1 'hard', got 2"),
            (Choice('mode', ['soft', 'hard']), 0.0, TypeError, "expects one of 0 'soft', 1 'hard', got 0.0"),
            (Color('tint'), (300, 0, 0), TypeError, None),
            (Color('tint'), 12, TypeError, None),
            (Image('image'), 'image', TypeError, "expects an image, got 'image'"),
            (Layer('layer'), None, TypeError, "expects a layer, got None"),
        ]
        for param, value, error, expects in cases:
            self.plugin = morvplugin.Plugin()
            probe = self.declare([param])
            with self.assertRaises(error) as raised:
                probe(value)
            prefix = "py-probe: parameter '%s' " % param.name
            if expects is None:
                self.assertTrue(str(raised.exception).startswith(prefix + 'expects a colour: could not read '),
                                str(raised.exception))
            else:
                self.assertEqual(str(raised.exception), prefix + expects)
        self.assertEqual(self.calls, [])

    def test_objects_are_checked_by_kind(self):
        image, layer = picture()
        channel = morv.Channel(image, 'mask', 8, 6, 50.0, (0, 0, 0))
        probe = self.declare([Drawable('drawable'), Layer('layer'), Channel('channel')])
        probe(channel, layer, channel)
        self.assertRaisesMessage(TypeError, "py-probe: parameter 'layer' expects a layer, got %r"
                                 % channel, probe, layer, channel, channel)

    def test_calls_that_do_not_fit_the_parameters(self):
        probe = self.declare([Image('image'), Int('count', 1)])
        image, _ = picture()
        cases = [
            ((), {}, "py-probe: parameter 'image' is missing (expects an image)"),
            ((image, 1, 2), {}, "py-probe takes at most 2 arguments (image, count), got 3"),
            ((image, 1), {'count': 2}, "py-probe: parameter 'count' given twice"),
            ((image,), {'radius': 2}, "py-probe has no parameter radius"),
        ]
        for args, kwargs, message in cases:
            self.assertRaisesMessage(TypeError, message, probe, *args, **kwargs)
        self.assertEqual(self.calls, [])

    def test_python_call_raises_what_the_function_raises(self):
        def fail(image):
            raise KeyError('gone')
        probe = self.declare([Image('image')], returns=fail)
        image, _ = picture()
        self.assertRaises(KeyError, probe, image)
        self.assertEqual(hostsim.calls_named('morv_message'), [])


class Paths(Fixture):

    def setUp(self):
        Fixture.setUp(self)
        self.dir = tempfile.mkdtemp(prefix='morvplugin-paths-')
        self.file = os.path.join(self.dir, 'table.txt')
        open(self.file, 'w').close()

    def tearDown(self):
        shutil.rmtree(self.dir)
        Fixture.tearDown(self)

    def test_must_exist_is_checked_when_the_procedure_runs(self):
        missing = os.path.join(self.dir, 'missing')
        probe = self.declare([FileName('table', missing, must_exist=True),
                              Folder('folder', missing, must_exist=True)])
        self.assertEqual(self.query(), 'py-probe INT32:run-mode STRING:table STRING:folder\n')
        cases = [  # (arguments, the refusal, or None for a run)
            ((), "py-probe: parameter 'table' expects an existing file, got %r" % missing),
            ((self.dir,), "py-probe: parameter 'table' expects an existing file, got %r" % self.dir),
            ((self.file,), "py-probe: parameter 'folder' expects an existing folder, got %r" % missing),
            ((self.file, self.file),
             "py-probe: parameter 'folder' expects an existing folder, got %r" % self.file),
            ((self.file, self.dir), None),
        ]
        for args, refusal in cases:
            if refusal is None:
                probe(*args)
            else:
                self.assertRaisesMessage(ValueError, refusal, probe, *args)
        self.assertEqual(self.calls, [(self.file, self.dir)])

    def test_without_must_exist_any_name_goes_and_an_empty_one_never(self):
        probe = self.declare([FileName('table', 'nowhere.txt'), Folder('folder', 'nowhere')])
        probe()
        self.assertEqual(self.calls, [('nowhere.txt', 'nowhere')])
        for args, message in [(('',), "py-probe: parameter 'table' expects a file name, got ''"),
                              (('a', ''), "py-probe: parameter 'folder' expects a folder name, got ''")]:
            self.assertRaisesMessage(ValueError, message, probe, *args)
        for declare, message in [(lambda: Folder('folder', ''), "parameter 'folder': its default expects a folder name, got ''"),
                                 (lambda: FileName('table', ''), "parameter 'table': its default expects a file name, got ''")]:
            self.assertRaisesMessage(ValueError, message, declare)


class CommandLine(Fixture):
    """What the host's command line (-run PROCEDURE ARG ...) gets from the helper."""

    def declare_all(self):
        return self.declare([Image('image'), Drawable('drawable'), Int('count', 3, low=1, high=9),
                             Float('radius', 1.5, low=0.0), Slider('strength', 0.0, 1.0, 0.25),
                             Toggle('flip', True), Choice('mode', ['soft', 'hard'], 'hard'),
                             Color('tint', 'orange'), String('text', ''),
                             FileName('table', 'nowhere.txt', must_exist=True)])

    def test_names_become_what_the_host_reads_and_defaults_fill_the_rest(self):
        probe = self.declare_all()
        given = ['a.png', 'active']
        defaults = ['3', '1.5', '0.25', '1', '1', '#ffa500', '', 'nowhere.txt']
        cases = [  # (texts given after the objects, what the host gets after them)
            ([], defaults),
            (['4'], ['4'] + defaults[1:]),
            (['4', '2', '1', '0', 'soft'], ['4', '2', '1', '0', '0'] + defaults[5:]),
            (['4', '2', '1', '0', '1', 'red'], ['4', '2', '1', '0', '1', '#ff0000'] + defaults[6:]),
            (['4', '2', '1', '0', 'hard', '#102030', 'x', 'y'],
             ['4', '2', '1', '0', '1', '#102030', 'x', 'y']),
            (['4', '2', '1', '0', '7', '#abc'], ['4', '2', '1', '0', '7', '#aabbcc'] + defaults[6:]),
            (['4', '2', '1', '0', '0', '#10203040'], ['4', '2', '1', '0', '0', '#10203040'] + defaults[6:]),
        ]
        for texts, host in cases:
            self.assertEqual(probe.host_arguments(given + texts), given + host, texts)
        # Arguments the defaults do not make up, and too many, are the host's to refuse.
        self.assertEqual(probe.host_arguments(['a.png']), ['a.png'])
        many = given + ['4', '2', '1', '0', '1', '#ffffff', 'x', 'y', 'extra']
        self.assertEqual(probe.host_arguments(many), many)

    def test_texts_no_parameter_takes_are_refused_naming_it(self):
        probe = self.declare_all()
        cases = [  # (the texts after the image and drawable, the refusal)
            (['4', '2', '1', '0', 'medium'],
             "parameter 'mode' (INT32) expects one of 0 'soft', 1 'hard', got 'medium'"),
            (['4', '2', '1', '0', 'Soft'],
             "parameter 'mode' (INT32) expects one of 0 'soft', 1 'hard', got 'Soft'"),
            (['4', '2', '1', '0', '1', 'not-a-colour'],
             "parameter 'tint' (COLOR) expects a colour: could not read 'not-a-colour' as a "
             "color: not a color name, #rgb or #rrggbb"),
        ]
        for texts, message in cases:
            self.assertRaisesMessage(ValueError, message, probe.host_arguments,
                                     ['a.png', 'active'] + texts)

    def test_details_for_the_query(self):
        self.declare_all()
        self.query()
        self.assertEqual(morvplugin.command_line_details('py-probe'), [
            {'default': None, 'allowed': None}, {'default': None, 'allowed': None},
            {'default': '3', 'allowed': '1 to 9'}, {'default': '1.5', 'allowed': '0.0 or more'},
            {'default': '0.25', 'allowed': '0.0 to 1.0'}, {'default': '1', 'allowed': '0 or 1'},
            {'default': 'hard', 'allowed': "0 'soft', 1 'hard'"},
            {'default': '#ffa500', 'allowed': 'a colour name or #rrggbb'},
            {'default': '', 'allowed': None},
            {'default': 'nowhere.txt', 'allowed': 'an existing file'}])
        self.assertIsNone(morvplugin.command_line_details('py-not-installed'))


class LastValues(Fixture):

    def setUp(self):
        Fixture.setUp(self)
        self.declare([Image('image'), Slider('strength', 0.0, 1.0, 0.6), Color('tint'),
                      Choice('mode', ['soft', 'hard']), String('text', 'hi')])
        self.query()
        self.image, _ = picture()

    def run_with(self, run_mode, *args):
        status, _, err = self.host_run('py-probe', (run_mode, self.image.ID) + args)
        self.assertEqual(status, STATUS_SUCCESS, err)
        return self.calls[-1]

    def test_with_last_values_reuses_the_values_of_the_last_run(self):
        self.run_with(RUN_NONINTERACTIVE, 0.25, (0.0, 0.0, 1.0, 1.0), 1, 'kept')
        other, _ = picture()
        status, _, err = self.host_run('py-probe', (RUN_WITH_LAST_VALS, other.ID, 0.9,
                                                         (1.0, 1.0, 1.0, 1.0), 0, 'new'))
        self.assertEqual(status, STATUS_SUCCESS, err)
        image, strength, tint, mode, text = self.calls[-1]
        self.assertEqual(image.ID, other.ID)  # objects always come from the run
        self.assertEqual((strength, tuple(tint), mode, text), (0.25, (0.0, 0.0, 1.0, 1.0), 1, 'kept'))
        self.assertEqual(json.loads(morv.get_data('py-probe')),
                         {'strength': 0.25, 'tint': [0.0, 0.0, 1.0, 1.0], 'mode': 1, 'text': 'kept'})

    def test_other_run_modes_take_the_arguments_given(self):
        self.run_with(RUN_NONINTERACTIVE, 0.25, (0.0, 0.0, 1.0, 1.0), 1, 'kept')
        args = self.run_with(RUN_INTERACTIVE, 0.5, (0.0, 0.0, 0.0, 1.0), 0, 'given')
        self.assertEqual((args[1], args[3], args[4]), (0.5, 0, 'given'))

    def test_without_kept_values_the_given_ones_are_used(self):
        args = self.run_with(RUN_WITH_LAST_VALS, 0.75, (0.0, 0.0, 0.0, 1.0), 1, 'first')
        self.assertEqual((args[1], args[3], args[4]), (0.75, 1, 'first'))

    def test_a_refused_run_keeps_the_values_before_it(self):
        self.run_with(RUN_NONINTERACTIVE, 0.25, (0.0, 0.0, 1.0, 1.0), 1, 'kept')
        status, _, _ = self.host_run('py-probe', (RUN_NONINTERACTIVE, self.image.ID, 3.0,
                                                       (0.0, 0.0, 0.0, 1.0), 0, 'bad'))
        self.assertEqual(status, STATUS_EXECUTION_ERROR)
        self.assertEqual(json.loads(morv.get_data('py-probe'))['strength'], 0.25)

    def test_kept_values_that_do_not_read_or_fit_are_left_out(self):
        cases = [(b'not json', 0), (b'[1, 2]', 0), (b'{"strength": "high", "mode": 1}', 1)]
        for stored, mode in cases:
            morv.set_data('py-probe', stored)
            args = self.run_with(RUN_WITH_LAST_VALS, 0.5, (0.0, 0.0, 0.0, 1.0), 0, 'given')
            self.assertEqual((args[1], args[3]), (0.5, mode), stored)

if __name__ == '__main__':
    unittest.main()
