"""The progress a plug-in run shows through scripts/morv-run: percentage lines when standard
error is not a terminal, a bar redrawn in place on a terminal, nothing under --quiet; and a
plug-in that stores and reads procedure data, deletes what it made and reports progress."""
import os
import re
import shutil
import tempfile
import textwrap
import unittest

from runlib import ROOT, morv_run, morv_run_on_terminal

SEPIA = os.path.join(ROOT, 'examples', 'sepia.py')
SAMPLE = os.path.join(ROOT, 'examples', 'sample.png')
LINE = re.compile(r'^sepia\.py: (\d+)% Sepia toning$')
BAR = re.compile(r'\r\[([#.]{30})\] +(\d+)% Sepia toning\x1b\[K')

# A plug-in that uses procedure data, deletion and progress in one run, and returns what it saw.
DATA_PLUGIN = textwrap.dedent('''
    import morv

    def query():
        morv.install_procedure("probe-data", "", "", "", "", "", None, None, 1,
                               [(0, "run-mode", ""), (4, "payload", "")],
                               [(4, "stored", ""), (0, "images-left", "")])

    def run(name, args):
        run_mode, payload = args
        morv.progress_init("Storing")
        morv.set_data("probe", (payload + "\\0end").encode("utf-8"))  # data are bytes
        morv.progress_update(0.5)
        morv.progress_init("Cleaning up")
        scratch = morv.Image(4, 4)
        morv.delete(scratch)
        morv.progress_update(1.0)
        return morv.get_data("probe").decode("utf-8").replace("\\0", "|"), len(morv.image_list())

    morv.main(None, None, query, run)
''')


class RunnerProgress(unittest.TestCase):

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix='morv-progress-')
        self.out = os.path.join(self.dir, 'out.png')

    def tearDown(self):
        shutil.rmtree(self.dir)

    def sepia(self, *options):
        return list(options) + [SEPIA, 'py-sepia', SAMPLE, 'active', '1.0', '-o', self.out]

    def test_percentage_lines_when_standard_error_is_no_terminal(self):
        status, out, err = morv_run(*self.sepia())
        self.assertEqual(status, 0, err)
        self.assertTrue(os.path.exists(self.out))
        percents = []
        for line in err.splitlines():
            match = LINE.match(line)
            self.assertTrue(match, 'not a progress line: %r' % line)
            percents.append(int(match.group(1)))
        self.assertEqual(percents[0], 0)
        self.assertEqual(percents[-1], 100)
        self.assertEqual(percents, sorted(set(percents)))  # each whole percentage once
        self.assertGreater(len(percents), 10)  # row by row
        self.assertNotIn('%', out)
        self.assertIn('status: success', out)

    def test_a_bar_on_a_terminal(self):
        status, out, terminal = morv_run_on_terminal(*self.sepia())
        self.assertEqual(status, 0, terminal)
        bars = BAR.findall(terminal)
        self.assertGreater(len(bars), 10)
        self.assertEqual(bars[0], ('.' * 30, '0'))
        self.assertEqual(bars[-1], ('#' * 30, '100'))
        for filled, percent in bars:
            self.assertEqual(filled.count('#'), int(percent) * 30 // 100)
        self.assertTrue(terminal.endswith('\x1b[K\r\n') or terminal.endswith('\x1b[K\n'),
                        repr(terminal[-40:]))
        self.assertNotIn('sepia.py: 0%', terminal)
        self.assertIn('status: success', out)

    def test_quiet_shows_nothing(self):
        status, out, err = morv_run(*self.sepia('--quiet'))
        self.assertEqual((status, err), (0, ''))
        self.assertIn('status: success', out)
        status, out, terminal = morv_run_on_terminal(*self.sepia('--quiet'))
        self.assertEqual((status, terminal), (0, ''))

    def test_a_plugin_with_data_deletion_and_progress(self):
        plugin = os.path.join(self.dir, 'probe.py')
        with open(plugin, 'w') as f:
            f.write(DATA_PLUGIN)
        status, out, err = morv_run(plugin, 'probe-data', 'a\tb')
        self.assertEqual(status, 0, err)
        self.assertEqual(out.splitlines(), ['status: success', 'STRING:stored = a\tb|end',
                                            'INT32:images-left = 0'])
        self.assertEqual(err.splitlines(), ['probe.py: 0% Storing', 'probe.py: 50% Storing',
                                            'probe.py: 50% Cleaning up',
                                            'probe.py: 100% Cleaning up'])


if __name__ == '__main__':
    unittest.main()
