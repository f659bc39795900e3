"""The context (colours, gradient, push and pop), gradients and their samples, and the
deprecated gradient functions."""
import unittest
import warnings

import hostsim
import morv
import morvcolor

SUNRISE = [(0.0, (0.1, 0.0, 0.3, 1.0)), (0.4, (0.9, 0.3, 0.1, 1.0)),
           (0.7, (1.0, 0.8, 0.2, 1.0)), (1.0, (1.0, 1.0, 0.9, 1.0))]
BLACK_TO_WHITE = [(0.0, (0.0, 0.0, 0.0, 1.0)), (1.0, (1.0, 1.0, 1.0, 1.0))]


def at(stops, position):
    """The colour of a gradient with these stops at a position, mixed linearly between them."""
    position = min(max(position, 0.0), 1.0)
    for (left, a), (right, b) in zip(stops, stops[1:]):
        if position <= right:
            t = (position - left) / (right - left)
            return tuple(x + (y - x) * t for x, y in zip(a, b))
    return stops[-1][1]


class ContextTest(unittest.TestCase):

    def setUp(self):
        hostsim.reset()

    def assertSamples(self, got, expected, what=''):
        self.assertIsInstance(got, list)
        self.assertEqual(len(got), len(expected), what)
        for i, (sample, colour) in enumerate(zip(got, expected)):
            self.assertIsInstance(sample, tuple)
            self.assertEqual(len(sample), 4)
            for component, wanted in zip(sample, colour):
                self.assertIsInstance(component, float)
                self.assertAlmostEqual(component, wanted, places=9, msg='%s %d' % (what, i))


class Colours(ContextTest):

    def test_the_context_starts_black_on_white(self):
        self.assertEqual(tuple(morv.get_foreground()), (0.0, 0.0, 0.0, 1.0))
        self.assertEqual(tuple(morv.get_background()), (1.0, 1.0, 1.0, 1.0))
        self.assertIsInstance(morv.get_foreground(), morvcolor.RGB)

    def test_one_colour_or_the_whole_argument_tuple(self):
        shapes = [((1.0, 0.0, 0.0),), (1.0, 0.0, 0.0), (morvcolor.RGB(1.0, 0.0, 0.0),),
                  ([1.0, 0.0, 0.0, 1.0],), (255, 0, 0)]
        for setter, getter in ((morv.set_foreground, morv.get_foreground),
                               (morv.set_background, morv.get_background)):
            for args in shapes:
                hostsim.reset()
                self.assertEqual(setter(*args), None)
                self.assertEqual(tuple(getter()), (1.0, 0.0, 0.0, 1.0), (setter, args))
        hostsim.clear_calls()
        morv.set_foreground(0.0, 0.5, 1.0, 0.25)
        self.assertEqual(hostsim.calls_named('morv_context_set_foreground'),
                         [((0.0, 0.5, 1.0, 0.25),)])

    def test_a_value_that_is_no_colour_is_refused_before_the_host(self):
        for setter in (morv.set_foreground, morv.set_background):
            for args in ((), (None,), ('no colour at all',), (1.0, 2.0), ([1, 2, 3, 4, 5],)):
                hostsim.clear_calls()
                self.assertRaises(Exception, setter, *args)
                self.assertEqual(hostsim.calls(), [], (setter, args))
        self.assertEqual(tuple(morv.get_foreground()), (0.0, 0.0, 0.0, 1.0))

    def test_host_results_are_ignored(self):
        hostsim.fail('morv_context_set_background')
        self.assertEqual(morv.set_background((0.5, 0.5, 0.5)), None)
        self.assertEqual(tuple(morv.get_background()), (1.0, 1.0, 1.0, 1.0))

    def test_a_colour_the_host_does_not_fill_reads_as_zeros(self):
        for name, getter in (('morv_context_get_foreground', morv.get_foreground),
                             ('morv_context_get_background', morv.get_background)):
            for _ in range(3):
                hostsim.fail(name)
                self.assertEqual(tuple(getter()), (0.0, 0.0, 0.0, 0.0), name)

    def test_push_and_pop(self):
        morv.context_push()
        morv.set_foreground(0.0, 1.0, 0.0)
        morv.context_set_gradient('Spectrum')
        self.assertEqual(morv.context_pop(), None)
        self.assertEqual(tuple(morv.get_foreground()), (0.0, 0.0, 0.0, 1.0))
        self.assertEqual(morv.context_get_gradient(), 'FG to BG (RGB)')
        hostsim.clear_calls()
        self.assertEqual(morv.context_pop(), None)  # nothing pushed: the host refuses
        self.assertEqual(morv.context_push(), None)
        self.assertEqual(hostsim.calls(), [('morv_context_pop', ()), ('morv_context_push', ())])

    def test_getters_take_no_arguments(self):
        for function in (morv.get_foreground, morv.get_background, morv.context_push,
                         morv.context_pop, morv.context_get_gradient):
            self.assertRaises(TypeError, function, 1)


class Gradients(ContextTest):

    def test_list_with_and_without_filter(self):
        names = morv.gradients_get_list()
        self.assertEqual(names[:3], ['FG to BG (RGB)', 'FG to Transparent', 'Black to White'])
        self.assertIn('Sunrise', names)
        self.assertEqual(morv.gradients_get_list('^S'), ['Spectrum', 'Sunrise'])
        self.assertEqual(morv.gradients_get_list(filter='Transparent$'),
                         ['FG to Transparent', 'White to Transparent'])
        self.assertEqual(morv.gradients_get_list('matches nothing'), [])
        hostsim.fail('morv_gradients_get_list')
        self.assertEqual(morv.gradients_get_list(), [])
        self.assertRaises(TypeError, morv.gradients_get_list, 3)

    def test_context_gradient(self):
        self.assertEqual(morv.context_get_gradient(), 'FG to BG (RGB)')
        self.assertEqual(morv.context_set_gradient('Sunrise'), None)
        self.assertEqual(morv.context_get_gradient(), 'Sunrise')
        self.assertEqual(morv.context_set_gradient('No such gradient'), None)
        self.assertEqual(morv.context_get_gradient(), 'Sunrise')
        self.assertRaises(TypeError, morv.context_set_gradient)
        self.assertRaises(TypeError, morv.context_set_gradient, None)

    def test_no_context_gradient_from_the_host_is_none(self):
        hostsim.fail('morv_context_get_gradient')
        self.assertEqual(morv.context_get_gradient(), None)

    def test_uniform_samples_follow_the_stops(self):
        for name, stops in (('Sunrise', SUNRISE), ('Black to White', BLACK_TO_WHITE)):
            for n in (1, 2, 5, 11):
                positions = [0.0] if n == 1 else [i / float(n - 1) for i in range(n)]
                self.assertSamples(morv.gradient_get_uniform_samples(name, n),
                                   [at(stops, p) for p in positions], '%s %d' % (name, n))
                self.assertSamples(morv.gradient_get_uniform_samples(name, n, True),
                                   [at(stops, 1.0 - p) for p in positions])

    def test_custom_samples_follow_the_stops(self):
        class Position(float):
            pass
        positions = [0.0, 0.2, 0.55, Position(0.7), 1.0, -3.0, 7.5]
        self.assertSamples(morv.gradient_get_custom_samples('Sunrise', positions),
                           [at(SUNRISE, p) for p in positions])
        self.assertSamples(morv.gradient_get_custom_samples('Sunrise', tuple(positions), 1),
                           [at(SUNRISE, 1.0 - min(max(p, 0.0), 1.0)) for p in positions])
        hostsim.clear_calls()
        morv.gradient_get_custom_samples('Black to White', (0.5, 0.25))
        self.assertEqual(hostsim.calls_named('morv_gradient_get_custom_samples'),
                         [('Black to White', 2, (0.5, 0.25), 0)])

    def test_the_context_gradients_follow_the_context_colours(self):
        morv.set_foreground(1.0, 0.0, 0.0)
        morv.set_background(0.0, 0.0, 1.0, 0.5)
        self.assertSamples(morv.gradient_get_uniform_samples('FG to BG (RGB)', 3),
                           [(1, 0, 0, 1), (0.5, 0, 0.5, 0.75), (0, 0, 1, 0.5)])

    def test_custom_positions_are_checked(self):
        cases = [(0.5, 'second arg must be a sequence'),
                 (None, 'second arg must be a sequence'),
                 ([0.0, 0.5, 1], 'second arg must be a sequence of floats'),
                 (['0.5'], 'second arg must be a sequence of floats'),
                 ((0.5, None), 'second arg must be a sequence of floats')]
        for positions, message in cases:
            hostsim.clear_calls()
            with self.assertRaises(TypeError) as caught:
                morv.gradient_get_custom_samples('Sunrise', positions)
            self.assertEqual(str(caught.exception), message)
            self.assertEqual(hostsim.calls(), [], positions)

    def test_an_element_that_cannot_be_read_gives_its_own_error(self):
        class Broken(object):
            def __len__(self):
                return 2

            def __getitem__(self, i):
                if i == 1:
                    raise IndexError('position 1 is gone')
                return 0.5
        hostsim.clear_calls()
        with self.assertRaises(IndexError) as caught:
            morv.gradient_get_custom_samples('Sunrise', Broken())
        self.assertEqual(str(caught.exception), 'position 1 is gone')
        self.assertEqual(hostsim.calls(), [])

    def test_host_refusals(self):
        cases = [(morv.gradient_get_uniform_samples, ('No such gradient', 3),
                  'gradient_get_uniform_samples failed'),
                 (morv.gradient_get_uniform_samples, ('Sunrise', 0),
                  'gradient_get_uniform_samples failed'),
                 (morv.gradient_get_uniform_samples, ('Sunrise', -2),
                  'gradient_get_uniform_samples failed'),
                 (morv.gradient_get_custom_samples, ('No such gradient', [0.5]),
                  'gradient_get_custom_samples failed'),
                 (morv.gradient_get_custom_samples, ('Sunrise', [float('nan')]),
                  'gradient_get_custom_samples failed')]
        for function, args, message in cases:
            with self.assertRaises(morv.error) as caught:
                function(*args)
            self.assertEqual(str(caught.exception), message, args)
        hostsim.fail('morv_gradient_get_uniform_samples')
        self.assertRaises(morv.error, morv.gradient_get_uniform_samples, 'Sunrise', 2)
        hostsim.fail('morv_gradient_get_custom_samples')
        self.assertRaises(morv.error, morv.gradient_get_custom_samples, 'Sunrise', [0.5])

    def test_fewer_samples_than_asked_is_a_failure(self):
        hostsim.set_setting('gradient_sample_limit', 2)
        with self.assertRaises(morv.error) as caught:
            morv.gradient_get_uniform_samples('Sunrise', 5)
        self.assertEqual(str(caught.exception), 'gradient_get_uniform_samples failed')
        with self.assertRaises(morv.error) as caught:
            morv.gradient_get_custom_samples('Sunrise', [0.1, 0.2, 0.3])
        self.assertEqual(str(caught.exception), 'gradient_get_custom_samples failed')
        # As many as the host returns is enough.
        self.assertSamples(morv.gradient_get_uniform_samples('Black to White', 2),
                           [at(BLACK_TO_WHITE, 0.0), at(BLACK_TO_WHITE, 1.0)])
        self.assertSamples(morv.gradient_get_custom_samples('Black to White', [0.25]),
                           [at(BLACK_TO_WHITE, 0.25)])

    def test_argument_errors(self):
        for function, args in ((morv.gradient_get_uniform_samples, ('Sunrise',)),
                               (morv.gradient_get_uniform_samples, ('Sunrise', 'two')),
                               (morv.gradient_get_uniform_samples, (None, 2)),
                               (morv.gradient_get_custom_samples, ('Sunrise',)),
                               (morv.gradient_get_custom_samples, ('Sunrise', [0.5], 'no'))):
            hostsim.clear_calls()
            self.assertRaises(TypeError, function, *args)
            self.assertEqual(hostsim.calls(), [], args)


class Deprecated(ContextTest):

    def call_warned(self, function, *args):
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter('always')
            result = function(*args)
        self.assertEqual(len(caught), 1)
        self.assertIs(caught[0].category, DeprecationWarning)
        # Stack level 1: the warning names the caller's line, here.
        self.assertEqual(caught[0].filename.rstrip('c'), __file__.rstrip('c'))
        return result, str(caught[0].message)

    def test_each_warns_then_does_what_its_replacement_does(self):
        morv.context_set_gradient('Sunrise')
        self.assertEqual(self.call_warned(morv.gradients_get_gradient),
                         ('Sunrise', 'use morv.context_get_gradient'))
        self.assertEqual(self.call_warned(morv.gradients_set_gradient, 'Black to White'),
                         (None, 'use morv.context_set_gradient'))
        self.assertEqual(morv.context_get_gradient(), 'Black to White')
        samples, message = self.call_warned(morv.gradients_sample_uniform, 10)
        self.assertEqual(message, 'use morv.gradient_get_uniform_samples')
        self.assertEqual(samples, morv.gradient_get_uniform_samples('Black to White', 10))
        self.assertEqual(len(samples), 10)
        samples, message = self.call_warned(morv.gradients_sample_uniform, 3, True)
        self.assertEqual(samples, morv.gradient_get_uniform_samples('Black to White', 3, True))
        samples, message = self.call_warned(morv.gradients_sample_custom, [0.25, 0.5], 1)
        self.assertEqual(message, 'use morv.gradient_get_custom_samples')
        self.assertSamples(samples, [at(BLACK_TO_WHITE, 0.75), at(BLACK_TO_WHITE, 0.5)])

    def test_warnings_as_errors_stop_before_any_host_call(self):
        calls = [(morv.gradients_get_gradient, ()),
                 (morv.gradients_set_gradient, ('Sunrise',)),
                 (morv.gradients_sample_uniform, (4,)),
                 (morv.gradients_sample_custom, ([0.5],))]
        for function, args in calls:
            hostsim.clear_calls()
            with warnings.catch_warnings():
                warnings.simplefilter('error')
                with self.assertRaises(DeprecationWarning):
                    function(*args)
            self.assertEqual(hostsim.calls(), [], function)
        self.assertEqual(morv.context_get_gradient(), 'FG to BG (RGB)')

    def test_argument_errors_are_those_of_the_new_functions(self):
        with warnings.catch_warnings():
            warnings.simplefilter('ignore')
            cases = [(morv.gradients_sample_uniform, (), 'gradient_get_uniform_samples'),
                     (morv.gradients_sample_uniform, (1, 0, 9), 'gradient_get_uniform_samples'),
                     (morv.gradients_sample_custom, (), 'gradient_get_custom_samples'),
                     (morv.gradients_set_gradient, (), 'context_set_gradient')]
            for function, args, name in cases:
                with self.assertRaises(TypeError) as caught:
                    function(*args)
                self.assertIn(name, str(caught.exception))
            with self.assertRaises(TypeError) as caught:
                morv.gradients_sample_custom(0.5)
            self.assertEqual(str(caught.exception), 'second arg must be a sequence')
            self.assertRaises(TypeError, morv.gradients_get_gradient, 1)

    def test_no_context_gradient(self):
        with warnings.catch_warnings():
            warnings.simplefilter('ignore')
            hostsim.fail('morv_context_get_gradient')
            self.assertEqual(morv.gradients_get_gradient(), None)
            for function, args in ((morv.gradients_sample_uniform, (3,)),
                                   (morv.gradients_sample_custom, ([0.5],))):
                hostsim.fail('morv_context_get_gradient')
                hostsim.clear_calls()
                with self.assertRaises(morv.error) as caught:
                    function(*args)
                self.assertEqual(str(caught.exception), "could not get the context's gradient")
                self.assertEqual([name for name, _ in hostsim.calls()],
                                 ['morv_context_get_gradient'])


if __name__ == '__main__':
    unittest.main()
