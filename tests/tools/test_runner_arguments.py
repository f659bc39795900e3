"""The arguments of scripts/morv-run for a plug-in declared with morvplugin: options by name,
colour names, trailing arguments left to their defaults, what -query shows of them, paths that
must exist, and the failure line of a raw plug-in's exception; single runs and batches."""
import os
import shutil
import tempfile
import textwrap
import unittest

from runlib import RUNNER, ROOT, run

SAMPLE = os.path.join(ROOT, 'examples', 'sample.png')

# Says what it got: the mode's index as its first result, the rest as a text.
PROBE = textwrap.dedent('''
    from morvplugin import Choice, Color, Drawable, FileName, Image, Int, Slider, String, main, procedure

    @procedure("py-probe", "Says what it got",
               params=[Image("image"), Drawable("drawable"),
                       Choice("mode", ["gray", "color"], "color", "How to tone"),
                       Color("tint", "orange", "The tone"),
                       Slider("strength", 0.0, 1.0, 0.5, "How much"),
                       FileName("table", "table.txt", "A table of tones", must_exist=True)],
               results=[Int("mode-used"), String("said")])
    def probe(image, drawable, mode, tint, strength, table):
        parts = [int(part * 255 + 0.5) for part in (tint.r, tint.g, tint.b)]
        return mode, "%d,%d,%d %r %s" % (parts[0], parts[1], parts[2], strength, table)

    if __name__ == "__main__":
        main()
''')

RAW = textwrap.dedent('''
    import morv

    def query():
        morv.install_procedure("py-raw", "Fails", "", "", "", "", None, None, 1,
                               [(0, "run-mode", ""), (13, "image", "")], [])

    def run(name, args):
        raise ValueError("the lookup table is empty")

    morv.main(None, None, query, run)
''')


class Fixture(unittest.TestCase):

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix='morv-runner-arguments-')
        self.elsewhere = os.path.join(self.dir, 'elsewhere')
        os.mkdir(self.elsewhere)
        self.probe = self.write('probe.py', PROBE)
        self.raw = self.write('raw.py', RAW)
        self.write('table.txt', 'tones\n')

    def tearDown(self):
        shutil.rmtree(self.dir)

    def write(self, name, text):
        path = os.path.join(self.dir, name)
        with open(path, 'w') as f:
            f.write(text)
        return path

    def morv_run(self, *args, **options):
        """(status, out, err) of morv-run in the folder of the plug-ins (where table.txt is),
        or in another one with cwd=self.elsewhere."""
        return run([RUNNER] + list(args), cwd=options.get('cwd', self.dir))


class SingleRuns(Fixture):

    def test_options_by_name_colours_by_name_and_defaults(self):
        cases = [  # (arguments after the drawable, the results printed)
            ([], ['INT32:mode-used = 1', 'STRING:said = 255,165,0 0.5 table.txt']),
            (['gray'], ['INT32:mode-used = 0', 'STRING:said = 255,165,0 0.5 table.txt']),
            (['0', 'red'], ['INT32:mode-used = 0', 'STRING:said = 255,0,0 0.5 table.txt']),
            (['color', '#102030', '0.25'],
             ['INT32:mode-used = 1', 'STRING:said = 16,32,48 0.25 table.txt']),
            (['1', '#abc', '1', 'probe.py'],
             ['INT32:mode-used = 1', 'STRING:said = 170,187,204 1.0 probe.py']),
        ]
        for args, results in cases:
            status, out, err = self.morv_run(self.probe, 'py-probe', SAMPLE, 'active', *args)
            self.assertEqual((status, err), (0, ''), args)
            self.assertEqual(out.splitlines(), ['status: success'] + results, args)

    def test_texts_no_parameter_takes_are_refused_before_the_run(self):
        cases = [  # (arguments after the drawable, standard error)
            (['colour'],
             "probe.py: parameter 'mode' (INT32) expects one of 0 'gray', 1 'color', got 'colour'\n"),
            (['gray', 'no-such-colour'],
             "probe.py: parameter 'tint' (COLOR) expects a colour: could not read "
             "'no-such-colour' as a color: not a color name, #rgb or #rrggbb\n"),
            # What the host checks itself keeps its own message.
            (['gray', 'red', 'much'],
             "probe.py: parameter 'strength' (FLOAT) expects a number, got 'much'\n"),
            (['gray', 'red', '0.5', 'table.txt', 'extra'],
             "probe.py: procedure 'py-probe' takes 6 arguments (image, drawable, mode, tint, "
             "strength, table), got 7\n"),
        ]
        for args, message in cases:
            status, out, err = self.morv_run(self.probe, 'py-probe', SAMPLE, 'active', *args)
            self.assertEqual((status, out, err), (1, '', message), args)
        # Without the objects the defaults cannot make up the run: the host says what it takes.
        status, out, err = self.morv_run(self.probe, 'py-probe', SAMPLE)
        self.assertEqual((status, out), (1, ''))
        self.assertEqual(err, "probe.py: procedure 'py-probe' takes 6 arguments (image, drawable, "
                              "mode, tint, strength, table), got 1\n")

    def test_a_default_file_that_is_not_there_fails_the_run_not_the_query(self):
        status, out, err = self.morv_run(self.probe, '-query', cwd=self.elsewhere)
        self.assertEqual((status, err), (0, ''))
        status, out, err = self.morv_run(self.probe, 'py-probe', SAMPLE, 'active',
                                         cwd=self.elsewhere)
        self.assertEqual((status, out), (1, 'status: execution error\n'))
        message = "py-probe: parameter 'table' expects an existing file, got 'table.txt'"
        self.assertEqual(err.splitlines(), [
            'probe.py: ' + message,
            "probe.py: procedure 'py-probe' ended with status execution error: " + message])

    def test_a_bad_default_names_its_parameter_once(self):
        bad = self.write('bad.py', PROBE.replace('Slider("strength", 0.0, 1.0, 0.5,',
                                                 'Slider("strength", 0.0, 1.0, 5.0,'))
        for args in [['-query'], ['py-probe', SAMPLE, 'active']]:
            status, out, err = self.morv_run(bad, *args)
            self.assertEqual((status, out), (1, ''), args)
            self.assertEqual(err.count('Traceback (most recent call last):'), 1, err)
            self.assertIn("morvplugin.ParameterValueError: parameter 'strength': its default "
                          "expects a number from 0.0 to 1.0, got 5.0\n", err)

    def test_query_shows_defaults_and_what_each_argument_allows(self):
        status, out, err = self.morv_run(self.probe, '-query')
        self.assertEqual((status, err), (0, ''))
        self.assertEqual(out.splitlines(), [
            'py-probe: Says what it got',
            '  argument  type      default    allowed                   description',
            '  image     IMAGE     -          -                         Image',
            '  drawable  DRAWABLE  -          -                         Drawable',
            "  mode      INT32     color      0 'gray', 1 'color'       How to tone",
            '  tint      COLOR     #ffa500    a colour name or #rrggbb  The tone',
            '  strength  FLOAT     0.5        0.0 to 1.0                How much',
            '  table     STRING    table.txt  an existing file          A table of tones',
            '  returns: mode-used, said'])

    def test_a_raw_plugins_exception_reaches_the_failure_line(self):
        status, out, err = self.morv_run(self.raw, 'py-raw', SAMPLE)
        self.assertEqual((status, out), (1, 'status: execution error\n'))
        self.assertEqual(err.count('Traceback (most recent call last):'), 1, err)
        self.assertEqual(err.splitlines()[-1], "raw.py: procedure 'py-raw' ended with status "
                                               "execution error: ValueError: the lookup table is empty")


class Batches(Fixture):

    def setUp(self):
        Fixture.setUp(self)
        self.pictures = os.path.join(self.dir, 'pictures')
        os.mkdir(self.pictures)
        for name in ('a.png', 'b.png'):
            shutil.copy(SAMPLE, os.path.join(self.pictures, name))
        self.out = os.path.join(self.dir, 'out')

    def test_trailing_defaults_may_be_left_out_after_several_inputs(self):
        single = os.path.join(self.dir, 'c.png')
        shutil.copy(SAMPLE, single)
        cases = [  # (arguments after the inputs, what each run said)
            (['active'], 'STRING:said = 255,165,0 0.5 table.txt'),
            (['active', 'gray', 'red'], 'STRING:said = 255,0,0 0.5 table.txt'),
            (['active', 'gray', 'red', '0.75', 'probe.py'], 'STRING:said = 255,0,0 0.75 probe.py'),
        ]
        for args, said in cases:
            shutil.rmtree(self.out, ignore_errors=True)
            status, out, err = self.morv_run('--out-dir', self.out, self.probe, 'py-probe',
                                             self.pictures, single, *args)
            self.assertEqual(status, 0, err)
            self.assertEqual(sorted(os.listdir(self.out)), ['a.png', 'b.png', 'c.png'], args)
            self.assertEqual(sorted(line.split(': ', 1)[1] for line in out.splitlines()
                                    if 'STRING:said' in line), [said] * 3, out)

    def test_a_choice_no_option_names_fails_every_file_with_the_message(self):
        status, out, err = self.morv_run('--out-dir', self.out, self.probe, 'py-probe',
                                         self.pictures, 'active', 'colour')
        self.assertEqual((status, out), (1, ''))
        reason = "parameter 'mode' (INT32) expects one of 0 'gray', 1 'color', got 'colour'"
        self.assertIn('morv: 0 done, 2 failed\n', err)
        for name in ('a.png', 'b.png'):
            self.assertIn('morv:   %s: %s\n' % (os.path.join(self.pictures, name), reason), err)

    def test_a_raw_plugins_exception_is_the_reason(self):
        status, out, err = self.morv_run('--out-dir', self.out, self.raw, 'py-raw', self.pictures)
        self.assertEqual(status, 1)
        self.assertIn('morv:   %s: ValueError: the lookup table is empty\n'
                      % os.path.join(self.pictures, 'a.png'), err)


if __name__ == '__main__':
    unittest.main()
