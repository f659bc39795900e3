"""The memory budget through the command line: scripts/morv-run with MORV_MEMORY_BUDGET (and
MORV_MEMORY_SHARE) set refuses an image argument that would not fit, before any of it is made,
and a run whose procedure runs out fails as any failing run does; never a crash."""
import os
import shutil
import struct
import tempfile
import unittest
import zlib

from runlib import ROOT, morv_run

EXAMPLE = os.path.join(ROOT, 'examples', 'soft_negative.py')
SAMPLE = os.path.join(ROOT, 'examples', 'sample.png')  # 96 x 64 RGB
PROCEDURE = 'py-soft-negative'


def chunk(kind, body):
    return (struct.pack('>I', len(body)) + kind + body +
            struct.pack('>I', zlib.crc32(kind + body) & 0xffffffff))


def write_png(path, width, height):
    """An 8-bit RGB PNG that declares width x height; its image data is one black row, for
    the file is refused before it is decoded."""
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' +
                chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)) +
                chunk(b'IDAT', zlib.compress(b'\0' * (1 + 3 * width))) + chunk(b'IEND', b''))


class RunnerBudget(unittest.TestCase):

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix='morv-runner-budget-')
        self.out = os.path.join(self.dir, 'out.png')
        self.saved = dict((k, v) for k, v in os.environ.items() if k.startswith('MORV_MEMORY_'))
        for name in self.saved:
            del os.environ[name]

    def tearDown(self):
        for name in ('MORV_MEMORY_BUDGET', 'MORV_MEMORY_SHARE'):
            os.environ.pop(name, None)
        os.environ.update(self.saved)
        shutil.rmtree(self.dir)

    def run_with(self, budget, *args, **share):
        os.environ['MORV_MEMORY_BUDGET'] = str(budget)
        os.environ.pop('MORV_MEMORY_SHARE', None)
        if share:
            os.environ['MORV_MEMORY_SHARE'] = str(share['share'])
        return morv_run(*([EXAMPLE, PROCEDURE] + list(args) + ['-o', self.out]))

    def assertRefused(self, result, message):
        status, _, err = result
        self.assertEqual(status, 1, err)  # the failure of a run: no signal, no abort
        self.assertIn(message, err)
        self.assertNotIn('terminate called', err)
        self.assertFalse(os.path.exists(self.out))

    def test_a_huge_size_argument_is_refused_before_anything_is_made(self):
        # 30 GB of pixels and its selection; the side limit is 262144.
        self.assertRefused(
            self.run_with(1048576, '100000x100000', 'active', '2.0'),
            "parameter 'image' (IMAGE) cannot make an image of 100000x100000: not enough memory: "
            "40000000000 bytes of pixels asked, the budget is 1048576 bytes (0 in use)")

    def test_image_arguments_refused_by_the_budget(self):
        declared = os.path.join(self.dir, 'declared.png')
        write_png(declared, 1000, 800)
        cases = [
            ((200000, '300x200'),
             "parameter 'image' (IMAGE) cannot make an image of 300x200: not enough memory: "
             "240000 bytes of pixels asked, the budget is 200000 bytes (0 in use)"),
            ((900000, '300x200', {'share': 6}),
             "parameter 'image' (IMAGE) cannot make an image of 300x200: not enough memory: "
             "240000 bytes of pixels asked, the budget is 150000 bytes (0 in use)"),
            ((20000, SAMPLE),
             "parameter 'image' (IMAGE) could not read '%s': not enough memory: 24576 bytes of "
             "pixels asked, the budget is 20000 bytes (0 in use)" % SAMPLE),
            ((1000000, declared),
             "parameter 'image' (IMAGE) could not read '%s': not enough memory: 3200000 bytes of "
             "pixels asked, the budget is 1000000 bytes (0 in use)" % declared),
        ]
        for arguments, message in cases:
            share = arguments[2] if len(arguments) > 2 else {}
            result = self.run_with(arguments[0], arguments[1], 'active', '2.0', **share)
            self.assertRefused(result, message)

    def test_a_procedure_that_runs_out_fails_the_run(self):
        # The picture and its selection fit, and the colour tools work on its tiles where they
        # are; the band the blur makes of it (all its rows) does not.
        self.assertRefused(
            self.run_with(30000, SAMPLE, 'active', '2.0'),
            "procedure 'py-soft-negative' ended with status execution error: RuntimeError: Procedure "
            "'plug-in-gauss' failed: not enough memory: 18432 bytes of pixels asked, the budget "
            "is 30000 bytes (24576 in use)")

    def test_a_run_within_the_budget_succeeds(self):
        status, out, err = self.run_with(200000, SAMPLE, 'active', '2.0')
        self.assertEqual((status, out), (0, 'status: success\n'), err)
        self.assertTrue(os.path.exists(self.out))


if __name__ == '__main__':
    unittest.main()
