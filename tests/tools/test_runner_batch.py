"""Batches of scripts/morv-run: many pictures, each in a host process of its own, written to
--out-dir under their own names; a bad file fails alone and is reported; an interrupted batch
leaves only whole files."""
import os
import re
import shutil
import signal
import struct
import subprocess
import tempfile
import textwrap
import time
import unittest
import zlib

from runlib import (RUNNER, ROOT, assert_no_sanitizer_report, environment, morv_run,
                    morv_run_on_terminal, as_text)

EXAMPLE = os.path.join(ROOT, 'examples', 'soft_negative.py')
SOFT_NEGATIVE = 'py-soft-negative'

# A plug-in that copies the image, after a pause, and dies without a word on a file whose name
# holds "crash".
SLOW_COPY = textwrap.dedent('''
    import os, signal, time
    import morv

    def query():
        morv.install_procedure("probe-slow-copy", "Copies after a pause", "", "", "", "", None, None, 1,
                               [(0, "run-mode", ""), (13, "image", ""), (3, "pause", "")], [])

    def run(name, args):
        run_mode, image, pause = args
        if "crash" in os.path.basename(image.filename):
            os.kill(os.getpid(), signal.SIGKILL)
        time.sleep(pause)

    morv.main(None, None, query, run)
''')


def write_png(path, width, height, seed):
    """An 8-bit RGB PNG whose pixels depend on SEED."""
    rows = b''.join(b'\0' + bytes(bytearray((x * 7 + y * 13 + seed * 31 + c * 50) % 256
                                            for x in range(width) for c in range(3)))
                    for y in range(height))

    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body) & 0xffffffff)
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)) +
                chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''))


def contents(folder):
    result = {}
    for name in os.listdir(folder):
        with open(os.path.join(folder, name), 'rb') as f:
            result[name] = f.read()
    return result


class BatchTest(unittest.TestCase):

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix='morv-batch-')
        self.inputs = os.path.join(self.dir, 'in')
        os.mkdir(self.inputs)
        self.names = ['p%02d.png' % i for i in range(6)]
        for i, name in enumerate(self.names):
            write_png(os.path.join(self.inputs, name), 8 + i, 5 + 2 * i, i)

    def tearDown(self):
        shutil.rmtree(self.dir)

    def batch(self, out, *extra):
        return morv_run('--out-dir', out, EXAMPLE, SOFT_NEGATIVE, self.inputs, 'active', '1.5', *extra)

    def test_a_folder_gives_one_output_per_picture_and_the_same_with_any_number_of_jobs(self):
        results = []
        for jobs in ['1', '4']:
            out = os.path.join(self.dir, 'out-j' + jobs)
            status, stdout, err = self.batch(out, '-j', jobs)
            self.assertEqual(status, 0, err)
            self.assertIn('morv: 6 done, 0 failed', err)
            results.append(contents(out))
        self.assertEqual(sorted(results[0]), self.names)
        self.assertEqual(results[0], results[1])
        # Each output is what a run of its own input alone writes.
        single = os.path.join(self.dir, 'single.png')
        status, stdout, err = morv_run(EXAMPLE, SOFT_NEGATIVE, os.path.join(self.inputs, 'p03.png'),
                                       'active', '1.5', '-o', single)
        self.assertEqual(status, 0, err)
        with open(single, 'rb') as f:
            self.assertEqual(f.read(), results[0]['p03.png'])
        self.assertNotEqual(results[0]['p02.png'], results[0]['p03.png'])

    def test_a_bad_file_fails_alone_and_is_reported(self):
        with open(os.path.join(self.inputs, 'p01.png'), 'r+b') as f:
            f.truncate(40)  # a PNG cut short
        with open(os.path.join(self.inputs, 'notes.png'), 'w') as f:
            f.write('just text\n')
        out = os.path.join(self.dir, 'out')
        status, stdout, err = self.batch(out, '-j', '3')
        self.assertEqual(status, 1, err)
        self.assertIn('morv: 5 done, 2 failed', err)
        self.assertIn("morv:   %s: parameter 'image' (IMAGE) '%s' is not a PNG file"
                      % ((os.path.join(self.inputs, 'notes.png'),) * 2), err)
        self.assertTrue(re.search(r"morv:   %s: parameter 'image' \(IMAGE\) .+"
                                  % re.escape(os.path.join(self.inputs, 'p01.png')), err), err)
        self.assertEqual(sorted(os.listdir(out)), [n for n in self.names if n != 'p01.png'])
        # Without a terminal, one line per finished file.
        self.assertEqual(len([line for line in err.splitlines() if ' done' in line and '/7 ' in line]), 5)

    def test_files_and_a_process_that_dies(self):
        plugin = os.path.join(self.dir, 'slow_copy.py')
        with open(plugin, 'w') as f:
            f.write(SLOW_COPY)
        crash = os.path.join(self.dir, 'crash.png')
        shutil.copy(os.path.join(self.inputs, 'p00.png'), crash)
        files = [os.path.join(self.inputs, n) for n in self.names[:2]] + [crash]
        out = os.path.join(self.dir, 'out')
        status, stdout, err = morv_run('--out-dir', out, plugin, 'probe-slow-copy', *(files + ['0']))
        self.assertEqual(status, 1, err)
        self.assertIn('morv: 2 done, 1 failed', err)
        self.assertIn('morv:   %s: ended by signal %d' % (crash, signal.SIGKILL), err)
        self.assertEqual(sorted(os.listdir(out)), self.names[:2])

    def test_refusals_before_any_run(self):
        out = os.path.join(self.dir, 'out')
        twin = os.path.join(self.dir, 'p00.png')
        shutil.copy(os.path.join(self.inputs, 'p00.png'), twin)
        cases = [
            (['--out-dir', out, EXAMPLE, SOFT_NEGATIVE, self.inputs, twin, 'active', '1'],
             "'%s' and '%s' would both be written to '%s'" % (os.path.join(self.inputs, 'p00.png'), twin,
                                                              os.path.join(out, 'p00.png'))),
            (['--out-dir', self.inputs, EXAMPLE, SOFT_NEGATIVE, self.inputs, 'active', '1'],
             "'%s' would be written over its own input" % os.path.join(self.inputs, 'p00.png')),
            (['--out-dir', out, EXAMPLE, SOFT_NEGATIVE + 'x', self.inputs, 'active', '1'],
             "procedure '%sx' not found; the procedures of soft_negative.py: %s" % (SOFT_NEGATIVE, SOFT_NEGATIVE)),
            (['--out-dir', out, EXAMPLE, SOFT_NEGATIVE, 'active', '1'],
             "procedure '%s' takes 3 arguments (image, drawable, radius), got 2" % SOFT_NEGATIVE),
            (['--out-dir', out, EXAMPLE, SOFT_NEGATIVE, out, 'active', '1'], None),
            (['--out-dir', out, EXAMPLE, SOFT_NEGATIVE, os.path.join(self.dir, 'empty'), 'active', '1'],
             "no file of a format the host reads in '%s' (.jpg, .jpeg, .jpe, .png, .webp)" % os.path.join(self.dir, 'empty')),
        ]
        os.mkdir(os.path.join(self.dir, 'empty'))
        for args, message in cases:
            status, stdout, err = morv_run(*args)
            self.assertEqual(status, 1, args)
            if message:
                self.assertIn(message, err)
            if os.path.isdir(out):
                self.assertEqual(os.listdir(out), [], args)
        self.assertEqual(sorted(os.listdir(self.inputs)), self.names)


class InterruptTest(unittest.TestCase):

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix='morv-batch-')
        self.plugin = os.path.join(self.dir, 'slow_copy.py')
        with open(self.plugin, 'w') as f:
            f.write(SLOW_COPY)
        self.inputs = os.path.join(self.dir, 'in')
        os.mkdir(self.inputs)
        for i in range(12):
            write_png(os.path.join(self.inputs, 'p%02d.png' % i), 6, 4, i)
        self.out = os.path.join(self.dir, 'out')

    def tearDown(self):
        shutil.rmtree(self.dir)

    def test_ctrl_c_leaves_only_whole_files(self):
        # As a terminal's Ctrl-C does: SIGINT to the runner and the runs it started.
        process = subprocess.Popen([RUNNER, '-j', '3', '--out-dir', self.out, self.plugin, 'probe-slow-copy',
                                    self.inputs, '0.4'], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   env=environment(), preexec_fn=os.setsid)
        deadline = time.time() + 60
        while time.time() < deadline and not (os.path.isdir(self.out) and
                                              any(n.startswith('p') for n in os.listdir(self.out))):
            time.sleep(0.02)
        os.killpg(process.pid, signal.SIGINT)
        stdout, err = process.communicate()
        err = as_text(err)
        assert_no_sanitizer_report(err)
        self.assertEqual(process.returncode, 130, err)
        self.assertIn('interrupted:', err)
        written = sorted(os.listdir(self.out))
        self.assertTrue(0 < len(written) < 12, written)
        for name in written:  # whole PNG files of the inputs' names, no temporary file
            self.assertTrue(os.path.isfile(os.path.join(self.inputs, name)), name)
            with open(os.path.join(self.out, name), 'rb') as f:
                self.assertTrue(f.read().endswith(b'IEND\xaeB`\x82'), name)


class TerminalTest(unittest.TestCase):

    def test_a_bar_over_the_files_on_a_terminal(self):
        work = tempfile.mkdtemp(prefix='morv-batch-')
        try:
            for i in range(4):
                write_png(os.path.join(work, 'p%d.png' % i), 4, 4, i)
            out = os.path.join(work, 'out')
            status, stdout, screen = morv_run_on_terminal('--out-dir', out, EXAMPLE, SOFT_NEGATIVE,
                                                          work, 'active', '0')
            self.assertEqual(status, 0, screen)
            bars = [b for b in screen.split('\r') if b.startswith('[')]
            self.assertEqual([b.split()[1] for b in bars], ['1/4', '2/4', '3/4', '4/4'])
            self.assertTrue(bars[-1].startswith('[' + '#' * 30 + ']'), bars[-1])
            self.assertTrue(bars[0].startswith('[' + '#' * 7 + '.' * 23 + ']'), bars[0])
            self.assertIn('morv: 4 done, 0 failed', screen)
            self.assertEqual(sorted(os.listdir(out)), ['p%d.png' % i for i in range(4)])
        finally:
            shutil.rmtree(work)


if __name__ == '__main__':
    unittest.main()
