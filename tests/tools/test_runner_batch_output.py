"""What a batch of scripts/morv-run tells of each file: its return values on standard output,
one JSON line a file with --json, and the options that only a batch takes."""
import json
import os
import shutil
import tempfile
import unittest

from runlib import ROOT, morv_run

POSTERIZE = os.path.join(ROOT, 'examples', 'posterize.py')
SAMPLE = os.path.join(ROOT, 'examples', 'sample.png')
USAGE = os.path.join(ROOT, 'scripts', 'morv_runner.py')


def usage_text():
    """The runner's usage lines, as it prints them after a usage error."""
    with open(USAGE) as f:
        source = f.read()
    start = source.index('USAGE = """\\\n') + len('USAGE = """\\\n')
    return source[start:source.index('"""', start)] + '\n'


class BatchOutput(unittest.TestCase):

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix='morv-batch-output-')
        self.pictures = os.path.join(self.dir, 'pictures')
        os.mkdir(self.pictures)
        for name in ('a.png', 'b.png'):
            shutil.copy(SAMPLE, os.path.join(self.pictures, name))
        with open(os.path.join(self.pictures, 'broken.png'), 'wb') as f:
            f.write(b'\x89PNG\r\n\x1a\nnot a picture')
        self.out = os.path.join(self.dir, 'out')

    def tearDown(self):
        shutil.rmtree(self.dir)

    def picture(self, name):
        return os.path.join(self.pictures, name)

    def test_each_file_prints_its_return_values(self):
        status, out, err = morv_run('-j', '1', '--out-dir', self.out, POSTERIZE,
                                    'py-posterize-levels', self.pictures, 'active', '4')
        self.assertEqual(status, 1, err)
        self.assertEqual(out.splitlines(), [self.picture('a.png') + ': INT32:levels-used = 4',
                                            self.picture('b.png') + ': INT32:levels-used = 4'])
        self.assertIn('morv: 2 done, 1 failed\n', err)

    def test_json_gives_one_record_a_file(self):
        status, out, err = morv_run('--json', '-j', '2', '--out-dir', self.out, POSTERIZE,
                                    'py-posterize-levels', self.pictures, 'active', '6')
        self.assertEqual(status, 1, err)
        records = sorted((json.loads(line) for line in out.splitlines()),
                         key=lambda record: record['input'])
        self.assertEqual([record['input'] for record in records],
                         [self.picture(name) for name in ('a.png', 'b.png', 'broken.png')])
        for record in records:
            self.assertEqual(sorted(record), ['input', 'output', 'reason', 'seconds', 'status',
                                              'values'])
            self.assertEqual(record['output'],
                             os.path.join(self.out, os.path.basename(record['input'])))
            self.assertIsInstance(record['seconds'], float)
            self.assertTrue(0 <= record['seconds'] < 600, record)
        done, broken = records[:2], records[2]
        for record in done:
            self.assertEqual((record['status'], record['reason'], record['values']),
                             ('done', None, [{'type': 'INT32', 'name': 'levels-used', 'value': '6'}]))
            self.assertTrue(os.path.isfile(record['output']))
        self.assertEqual((broken['status'], broken['values']), ('failed', []))
        self.assertIn('broken.png', broken['reason'])
        self.assertFalse(os.path.exists(broken['output']))
        self.assertIn('  %s: %s\n' % (broken['input'], broken['reason']), err)

    def test_a_file_that_cannot_start_has_its_record_too(self):
        os.mkdir(self.out)
        os.chmod(self.out, 0o500)  # no temporary can be made beside the outputs
        try:
            if os.access(self.out, os.W_OK):
                self.skipTest('the test runs with rights over every folder')
            status, out, err = morv_run('--json', '--out-dir', self.out, POSTERIZE,
                                        'py-posterize-levels', self.picture('a.png'), 'active', '4')
        finally:
            os.chmod(self.out, 0o700)
        self.assertEqual(status, 1, err)
        (record,) = [json.loads(line) for line in out.splitlines()]
        self.assertEqual((record['status'], record['values'], record['seconds']), ('failed', [], 0.0))
        self.assertTrue(record['reason'].startswith("cannot write '%s'" % record['output']), record)

    def test_batch_options_without_out_dir_are_refused(self):
        cases = [  # (options, the refusal)
            (['-j', '2'], '-j goes with --out-dir'),
            (['--json'], '--json goes with --out-dir'),
            (['--report', os.path.join(self.dir, 'report.html')], '--report goes with --out-dir'),
            (['--format', 'png'], '--format goes with --out-dir'),
        ]
        for options, refusal in cases:
            status, out, err = morv_run(*(options + [POSTERIZE, 'py-posterize-levels', SAMPLE,
                                                     'active', '4']))
            self.assertEqual((status, out, err), (2, '', 'morv: %s\n%s' % (refusal, usage_text())),
                             options)
        self.assertFalse(os.path.exists(os.path.join(self.dir, 'report.html')))


if __name__ == '__main__':
    unittest.main()
