"""Progress: the plug-in's own progress (progress_init, progress_update) and Python callables
installed as a progress display (progress_install, progress_uninstall), told by the host."""
import sys
import unittest

import hostsim
import morv

try:  # the text stream sys.stderr is on each interpreter
    from StringIO import StringIO
except ImportError:
    from io import StringIO


class Recorder(object):
    """Four callables that write down every call as (name, arguments)."""

    def __init__(self):
        self.heard = []

    def _hear(self, name):
        def callback(*args):
            self.heard.append((name,) + args)
        return callback

    def callables(self):
        return [self._hear(name) for name in ('start', 'end', 'text', 'value')]


def show_progress():
    """One progress from start to end, as the host reports it: start, text, value, end."""
    hostsim.progress_start('working', 0)
    hostsim.progress_start(None)
    hostsim.progress_value(0.5)
    hostsim.progress_end()


class ProgressTest(unittest.TestCase):

    def setUp(self):
        hostsim.reset()
        self.stderr = sys.stderr
        sys.stderr = StringIO()

    def tearDown(self):
        printed = sys.stderr.getvalue()
        sys.stderr = self.stderr
        hostsim.reset()
        self.printed = printed


class OwnProgress(ProgressTest):

    def test_init_and_update_reach_the_host(self):
        hostsim.clear_calls()
        self.assertEqual(morv.progress_init('Toning'), None)
        self.assertEqual(hostsim.progress(), (True, 'Toning', True, 0.0))
        self.assertEqual(morv.progress_update(0.25), None)
        self.assertEqual(hostsim.progress(), (True, 'Toning', True, 0.25))
        self.assertEqual(morv.progress_init(), None)
        self.assertEqual(hostsim.calls(), [('morv_progress_init', ('Toning',)),
                                           ('morv_progress_update', (0.25,)),
                                           ('morv_progress_init', (None,))])

    def test_host_failures_are_not_reported(self):
        hostsim.fail('morv_progress_init')
        hostsim.fail('morv_progress_update')
        self.assertEqual(morv.progress_init('x'), None)
        self.assertEqual(morv.progress_update(0.5), None)
        self.assertEqual(morv.progress_update(float('nan')), None)

    def test_argument_errors(self):
        for function, args in ((morv.progress_init, (3,)), (morv.progress_init, ('a', 'b')),
                               (morv.progress_update, ()), (morv.progress_update, ('half',)),
                               (morv.progress_uninstall, ()), (morv.progress_uninstall, (1,))):
            hostsim.clear_calls()
            self.assertRaises(TypeError, function, *args)
            self.assertEqual(hostsim.calls(), [], (function, args))
        self.assertRaises(TypeError, morv.progress_init, message='x')
        self.assertEqual(morv.progress_update(1), None)  # an int reads as a float


class InstalledDisplay(ProgressTest):

    def test_with_data_every_callable_gets_it_last(self):
        recorder, data = Recorder(), object()
        morv.progress_install(*recorder.callables() + [data])
        show_progress()
        self.assertEqual(recorder.heard, [('start', 'working', 0, data), ('text', None, data),
                                          ('value', 0.5, data), ('end', data)])

    def test_without_data_the_callables_get_the_host_values_only(self):
        recorder = Recorder()
        morv.progress_install(*recorder.callables())
        show_progress()
        self.assertEqual(recorder.heard, [('start', 'working', 0), ('text', None),
                                          ('value', 0.5), ('end',)])

    def test_none_and_tuples_are_data_like_any_other(self):
        for data in (None, (1, 2), ()):
            hostsim.reset()
            recorder = Recorder()
            morv.progress_install(*recorder.callables(), data=data)
            hostsim.progress_start(None, 1)
            hostsim.progress_end()
            self.assertEqual(recorder.heard, [('start', None, 1, data), ('end', data)], data)

    def test_keywords_and_the_identifier(self):
        recorder = Recorder()
        start, end, text, value = recorder.callables()
        first = morv.progress_install(value=value, text=text, end=end, start=start)
        second = morv.progress_install(start, end, text, value, data='second')
        self.assertIsInstance(first, str)
        self.assertNotEqual(first, second)
        self.assertEqual(hostsim.progress_ids(), [first, second])
        morv.progress_init('both')
        self.assertEqual(recorder.heard, [('start', 'both', 1), ('start', 'both', 1, 'second')])
        morv.progress_uninstall(first)
        self.assertEqual(hostsim.progress_ids(), [second])

    def test_the_plugins_own_progress_reaches_its_display(self):
        recorder = Recorder()
        morv.progress_install(*recorder.callables())
        morv.progress_init('mine')
        morv.progress_update(0.75)
        morv.progress_init('again')
        self.assertEqual(recorder.heard, [('start', 'mine', 1), ('value', 0.75),
                                          ('text', 'again')])

    def test_a_raising_callable_prints_its_traceback_and_the_rest_still_run(self):
        heard = []

        def start(*args):
            heard.append('start')
            raise ValueError('start broke')

        def value(*args):
            heard.append('value')
            raise KeyError('value broke')
        morv.progress_install(start, lambda: heard.append('end'), lambda m: heard.append('text'),
                              value)
        self.assertEqual(morv.progress_init('x'), None)
        morv.progress_init('y')
        morv.progress_update(0.5)
        hostsim.progress_end()
        self.assertEqual(heard, ['start', 'text', 'value', 'end'])
        printed = sys.stderr.getvalue()
        self.assertIn('Traceback', printed)
        self.assertIn('ValueError: start broke', printed)
        self.assertIn("KeyError: 'value broke'", printed)
        self.assertEqual(sys.exc_info(), (None, None, None))

    def test_a_callable_with_the_wrong_arity_is_a_printed_error(self):
        recorder = Recorder()
        start, end, text, value = recorder.callables()
        morv.progress_install(lambda: None, end, text, value)
        morv.progress_init('x')
        morv.progress_update(0.5)
        self.assertIn('TypeError', sys.stderr.getvalue())
        self.assertEqual(recorder.heard, [('value', 0.5)])

    def test_a_callable_may_uninstall_its_own_display(self):
        heard = []
        identifiers = []

        def start(message, cancelable):
            morv.progress_uninstall(identifiers[0])
            heard.append(message)
        identifiers.append(morv.progress_install(start, heard.append, heard.append,
                                                 heard.append))
        morv.progress_init('once')
        morv.progress_init('twice')
        self.assertEqual(heard, ['once'])
        self.assertEqual(hostsim.progress_ids(), [])
        self.assertEqual(sys.stderr.getvalue(), '')


class References(ProgressTest):

    def counts(self, objects):
        return [sys.getrefcount(o) for o in objects]

    def test_install_takes_one_reference_each_and_uninstall_gives_them_back(self):
        # Callables that keep nothing of their arguments, so that only the record holds data.
        objects = [(lambda *args: None) for _ in range(4)] + [object()]
        before = self.counts(objects)
        identifier = morv.progress_install(*objects)
        self.assertEqual(self.counts(objects), [n + 1 for n in before])
        show_progress()
        self.assertEqual(self.counts(objects), [n + 1 for n in before])
        morv.progress_uninstall(identifier)
        self.assertEqual(self.counts(objects), before)

    def test_without_data(self):
        objects = Recorder().callables()
        before = self.counts(objects)
        morv.progress_uninstall(morv.progress_install(*objects))
        self.assertEqual(self.counts(objects), before)

    def test_a_non_callable_leaves_everything_as_it_was(self):
        messages = ['startargument must be callable', 'endargument must be callable',
                    'textargument must be callable', 'valueargument must be callable']
        for position, message in enumerate(messages):
            objects = Recorder().callables() + [object()]
            objects[position] = 'not callable %d' % position
            before = self.counts(objects)
            hostsim.clear_calls()
            with self.assertRaises(morv.error) as caught:
                morv.progress_install(*objects)
            self.assertEqual(str(caught.exception), message)
            self.assertEqual(self.counts(objects), before)
            self.assertEqual(hostsim.calls(), [])
        # The first of several wrong ones is named.
        with self.assertRaises(morv.error) as caught:
            morv.progress_install(len, 1, 2, 3)
        self.assertEqual(str(caught.exception), 'endargument must be callable')

    def test_a_refused_install_releases_what_it_took(self):
        for objects in (Recorder().callables() + [object()], Recorder().callables()):
            before = self.counts(objects)
            hostsim.fail('morv_progress_install_vtable')
            with self.assertRaises(morv.error) as caught:
                morv.progress_install(*objects)
            self.assertEqual(str(caught.exception),
                             'error occurred while installing progress functions')
            self.assertEqual(self.counts(objects), before)
            self.assertEqual(hostsim.progress_ids(), [])

    def test_argument_errors_take_nothing(self):
        objects = Recorder().callables()
        before = self.counts(objects)
        self.assertRaises(TypeError, morv.progress_install, *objects[:3])
        self.assertRaises(TypeError, morv.progress_install, *objects + [1, 2])
        self.assertRaises(TypeError, morv.progress_install, *objects, colour=1)
        self.assertEqual(self.counts(objects), before)

    def test_uninstall_failures(self):
        objects = Recorder().callables()
        before = self.counts(objects)
        identifier = morv.progress_install(*objects)
        for bad in ('morv-progress-unknown', ''):
            with self.assertRaises(morv.error) as caught:
                morv.progress_uninstall(bad)
            self.assertEqual(str(caught.exception),
                             'error occurred while uninstalling progress functions')
        hostsim.fail('morv_progress_uninstall')
        self.assertRaises(morv.error, morv.progress_uninstall, identifier)
        self.assertEqual(self.counts(objects), [n + 1 for n in before])
        morv.progress_uninstall(identifier)
        self.assertEqual(self.counts(objects), before)
        self.assertRaises(morv.error, morv.progress_uninstall, identifier)
        self.assertEqual(self.counts(objects), before)


if __name__ == '__main__':
    unittest.main()
