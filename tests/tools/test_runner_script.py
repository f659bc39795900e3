"""A single run of scripts/morv-run starts the plug-in as `python PLUGIN.py -run ...` would: the
script as __main__ with its folder first on the path and its arguments in sys.argv, the site
module loaded, and the exit status and messages that command would give."""
from __future__ import print_function

import json
import os
import shutil
import tempfile
import unittest

import runlib

# Writes what it sees to the file named by its last argument, then ends as told by the one
# before it; a query (the runner's, after a failed run) sees no -run and ends at once.
SCRIPT = '''
import sys
EARLY = sorted(name for name in ('subprocess', 'tempfile', 'json', 'difflib') if name in sys.modules)
import json, os
import helper_beside
if len(sys.argv) < 2 or sys.argv[1] != '-run':
    sys.exit(0)
with open(sys.argv[-1], 'w') as facts:
    json.dump({'name': __name__, 'file': __file__, 'argv': sys.argv,
               'path0': sys.path[0], 'site': 'site' in sys.modules,
               'helper': helper_beside.VALUE, 'early': EARLY}, facts)
ending = sys.argv[-2]
if ending == 'code':
    sys.exit(3)
if ending == 'message':
    sys.exit('the plug-in stops here')
if ending == 'raise':
    raise ValueError('a fault of the plug-in')
'''


class ScriptRun(unittest.TestCase):

    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)
        self.plugin = os.path.join(self.folder, 'facts.py')
        with open(self.plugin, 'w') as f:
            f.write(SCRIPT)
        with open(os.path.join(self.folder, 'helper_beside.py'), 'w') as f:
            f.write('VALUE = 42\n')
        self.facts = os.path.join(self.folder, 'facts.json')

    def run_ending(self, ending, *options):
        status, out, err = runlib.morv_run(*(list(options) + [self.plugin, 'facts-procedure', ending, self.facts]))
        with open(self.facts) as f:
            return status, err if isinstance(err, str) else err.decode('utf-8', 'replace'), json.load(f)

    def test_the_script_sees_what_a_python_command_gives_it(self):
        status, err, facts = self.run_ending('end')
        self.assertEqual(status, 0, err)
        self.assertEqual(facts['name'], '__main__')
        self.assertEqual(facts['file'], self.plugin)
        self.assertEqual(facts['argv'], [self.plugin, '-run', 'facts-procedure', 'end', self.facts])
        self.assertEqual(os.path.realpath(facts['path0']), os.path.realpath(self.folder))
        self.assertTrue(facts['site'])
        self.assertEqual(facts['helper'], 42)

    def test_a_single_run_imports_no_more_than_it_needs(self):
        # What a batch, a query or a failure needs stays out of a single run, time-out or not.
        for options in [[], ['--timeout', '60']]:
            status, err, facts = self.run_ending('end', *options)
            self.assertEqual(status, 0, err)
            self.assertEqual(facts['early'], [], options)

    def test_each_ending_gives_the_status_and_message_of_python(self):
        cases = [('code', 3, None),
                 ('message', 1, 'the plug-in stops here'),
                 ('raise', 1, 'ValueError: a fault of the plug-in')]
        for ending, expected_status, message in cases:
            status, err, facts = self.run_ending(ending)
            self.assertEqual(status, expected_status, '%s: %s' % (ending, err))
            if message:
                self.assertIn(message, err, ending)
            if ending == 'raise':
                self.assertIn('Traceback', err)
                self.assertIn(self.plugin, err)


if __name__ == '__main__':
    unittest.main()
