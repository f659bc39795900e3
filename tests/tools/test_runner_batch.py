"""Batches of scripts/morv-run: many pictures, each in a host process of its own, written to
--out-dir under their own names; a bad file fails alone and is reported; an interrupted batch
leaves only whole files."""
import errno
import json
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

from runlib import (RUNNER, ROOT, assert_no_sanitizer_report, communicate_within, environment,
                    morv_run, morv_run_on_terminal, morv_run_within, as_text)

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

# A plug-in whose run does what the first word of its image's file name says ("ok-1.png": it
# keeps the image as it is), after it has noted its process ID, MORV_MEMORY_SHARE and
# MORV_THREAD_SHARE in the
# folder NOTES: "hang" sleeps for ever, "stubborn" too and ignores SIGTERM, "saving" too after
# it has begun a file as the host does when it saves, "fail" raises, "blocked" puts a folder
# where the runner will put its output.
FAULTS = textwrap.dedent('''
    import os, signal, sys, time
    import morv

    def query():
        morv.install_procedure("probe-fault", "Runs as the file name says", "", "", "", "", None, None, 1,
                               [(0, "run-mode", ""), (13, "image", ""), (4, "notes", "")], [])

    def run(name, args):
        run_mode, image, notes = args
        base = os.path.basename(image.filename)
        kind = os.path.splitext(base)[0].split("-")[0]
        if kind == "stubborn":
            signal.signal(signal.SIGTERM, signal.SIG_IGN)
        note = os.path.join(notes, base + ".run")
        with open(note + ".new", "w") as f:
            f.write("%d %s %s\\n" % (os.getpid(), os.environ.get("MORV_MEMORY_SHARE", "unset"),
                                     os.environ.get("MORV_THREAD_SHARE", "unset")))
        os.rename(note + ".new", note)
        if kind == "saving":
            open(sys.argv[sys.argv.index("-o") + 1] + ".Ab12Cd", "w").close()
        while kind in ("hang", "stubborn", "saving"):
            time.sleep(0.05)
        if kind == "fail":
            raise RuntimeError("failed on purpose")
        if kind == "blocked":
            temporary = sys.argv[sys.argv.index("-o") + 1]
            os.mkdir(os.path.join(os.path.dirname(temporary), base))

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
             "no file of a format the host reads in '%s' (.avif, .gif, .heic, .heif, .jpg, .jpeg, .jpe, .png, .tif, .tiff, .webp)" % os.path.join(self.dir, 'empty')),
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


def gone(pid):
    """Whether no process has the ID PID (os.kill(pid, 0) fails with ESRCH)."""
    try:
        os.kill(pid, 0)
    except OSError as error:
        return error.errno == errno.ESRCH
    return False


class StopTest(unittest.TestCase):
    """Runs that the runner stops: past their time-out, or on Ctrl-C or SIGTERM of the runner;
    and what a run leaves behind."""
    BOUND = 120  # seconds: the runs below end within a few; past this one the test fails

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix='morv-stop-')
        self.addCleanup(shutil.rmtree, self.dir)
        self.plugin = os.path.join(self.dir, 'faults.py')
        with open(self.plugin, 'w') as f:
            f.write(FAULTS)
        self.inputs = os.path.join(self.dir, 'in')
        self.notes = os.path.join(self.dir, 'notes')
        self.out = os.path.join(self.dir, 'out')
        for folder in (self.inputs, self.notes):
            os.mkdir(folder)

    def afresh(self):
        """Empty input, note and output folders."""
        shutil.rmtree(self.out, ignore_errors=True)
        for folder in (self.inputs, self.notes):
            for name in os.listdir(folder):
                os.remove(os.path.join(folder, name))

    def given(self, *names):
        """PNG files of these names in the input folder, their paths."""
        for i, name in enumerate(names):
            write_png(os.path.join(self.inputs, name), 6, 4, i)
        return [os.path.join(self.inputs, name) for name in names]

    def noted(self):
        """The note of each run started so far: {picture: (process ID, MORV_MEMORY_SHARE)}."""
        return dict((name, (pid, share)) for name, (pid, share, _) in self.shares().items())

    def shares(self):
        """The same with MORV_THREAD_SHARE: {picture: (process ID, memory share, thread share)}."""
        result = {}
        for name in os.listdir(self.notes):
            if name.endswith('.run'):
                with open(os.path.join(self.notes, name)) as f:
                    pid, share, threads = f.read().split()
                result[name[:-len('.run')]] = (int(pid), share, threads)
        return result

    def pids(self):
        return [pid for pid, share in self.noted().values()]

    def wait_for_runs(self, count):
        deadline = time.time() + self.BOUND
        while len(self.noted()) < count:
            self.assertLess(time.time(), deadline, 'the runs did not start')
            time.sleep(0.02)

    def assertEnded(self, pids):
        """The runs' processes have gone: the runner waited for each."""
        for pid in pids:
            self.assertTrue(gone(pid), pid)

    def batch(self, *extra):
        return morv_run_within(self.BOUND, list(extra) + ['--out-dir', self.out, self.plugin, 'probe-fault',
                                                          self.inputs, self.notes], self.pids)

    def test_a_run_past_its_timeout_is_stopped_and_fails_alone(self):
        self.given('ok-1.png', 'hang-1.png', 'stubborn-1.png', 'saving-1.png', 'ok-2.png')
        status, out, err = self.batch('-j', '3', '--timeout', '1')
        self.assertEqual(status, 1, err)
        self.assertIn('morv: 2 done, 3 failed\n', err)
        for name in ['hang-1.png', 'stubborn-1.png', 'saving-1.png']:
            self.assertIn('morv:   %s: timed out after 1 s\n' % os.path.join(self.inputs, name), err)
            self.assertIn(' %s failed: timed out after 1 s\n' % name, err)
        self.assertEqual(sorted(os.listdir(self.out)), ['ok-1.png', 'ok-2.png'])  # no temporary
        self.assertEnded(self.pids())

    def test_a_single_run_past_its_timeout(self):
        output = os.path.join(self.dir, 'result.png')
        for name in ['hang-1.png', 'stubborn-1.png', 'saving-1.png']:
            status, out, err = morv_run_within(
                self.BOUND, ['--timeout', '1', self.plugin, 'probe-fault', self.given(name)[0], self.notes,
                             '-o', output], self.pids)
            self.assertEqual(status, 1, err)
            self.assertIn('morv: probe-fault timed out after 1 s\n', err)
            self.assertIn("morv: probe-fault failed; '%s' not written\n" % output, err)
            self.assertEqual(sorted(os.listdir(self.dir)), ['faults.py', 'in', 'notes'])
        self.assertEqual(len(self.pids()), 3)
        self.assertEnded(self.pids())

    def test_ctrl_c_and_sigterm_stop_every_run_and_list_every_failure(self):
        for signum, expected in [(signal.SIGINT, 130), (signal.SIGTERM, 143)]:
            self.afresh()
            self.given('fail-1.png', 'stubborn-1.png', 'stubborn-2.png', 'stubborn-3.png')
            process = subprocess.Popen([RUNNER, '-j', '3', '--out-dir', self.out, self.plugin, 'probe-fault',
                                        self.inputs, self.notes],
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=environment())
            # stubborn-3 starts once fail-1 has ended.
            self.wait_for_runs(4)
            os.kill(process.pid, signum)  # the runner alone: it stops the runs itself
            out, err = communicate_within(process, self.BOUND, self.pids)
            self.assertEqual(process.returncode, expected, err)
            self.assertIn('morv: interrupted: 0 done, 3 not finished; no partial output left\n', err)
            self.assertIn('morv:   %s: RuntimeError: failed on purpose\n'
                          % os.path.join(self.inputs, 'fail-1.png'), err)
            for name in ['stubborn-1.png', 'stubborn-2.png', 'stubborn-3.png']:
                self.assertIn('morv:   %s: interrupted\n' % os.path.join(self.inputs, name), err)
            self.assertEqual(os.listdir(self.out), [])
            self.assertEnded(self.pids())

    def test_an_interrupted_batch_keeps_its_records_and_its_report(self):
        self.given('ok-1.png', 'ok-2.png', 'stubborn-3.png', 'zz-4.png')
        report = os.path.join(self.dir, 'report.html')
        process = subprocess.Popen([RUNNER, '-j', '1', '--json', '--report', report, '--out-dir',
                                    self.out, self.plugin, 'probe-fault', self.inputs, self.notes],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=environment())
        self.wait_for_runs(3)
        os.kill(process.pid, signal.SIGINT)
        out, err = communicate_within(process, self.BOUND, self.pids)
        self.assertEqual(process.returncode, 130, err)
        records = [json.loads(line) for line in out.splitlines()]
        self.assertEqual([(os.path.basename(r['input']), r['status'], r['reason']) for r in records],
                         [('ok-1.png', 'done', None), ('ok-2.png', 'done', None),
                          ('stubborn-3.png', 'interrupted', 'interrupted')])
        with open(report) as f:
            page = f.read()
        self.assertEqual(re.findall(r'<tr class="file ([\w-]+)">', page),
                         ['done', 'done', 'interrupted', 'not-started'])
        self.assertIn('<p id="summary">2 done, 0 failed, 2 not finished</p>', page)
        self.assertNotIn('<img', page)  # no thumbnails made after the interruption
        self.assertEnded(self.pids())

    def test_ctrl_c_and_sigterm_stop_a_single_run(self):
        output = os.path.join(self.dir, 'result.png')
        source = self.given('stubborn-1.png')[0]
        for signum, expected in [(signal.SIGINT, 130), (signal.SIGTERM, 143)]:
            for name in os.listdir(self.notes):
                os.remove(os.path.join(self.notes, name))
            process = subprocess.Popen([RUNNER, self.plugin, 'probe-fault', source, self.notes, '-o', output],
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=environment())
            self.wait_for_runs(1)
            os.kill(process.pid, signum)
            out, err = communicate_within(process, self.BOUND, self.pids)
            self.assertEqual(process.returncode, expected, err)
            self.assertEqual(sorted(os.listdir(self.dir)), ['faults.py', 'in', 'notes'])
            self.assertEnded(self.pids())

    def test_a_batch_removes_the_temporaries_of_runners_that_have_ended(self):
        self.given('hang-1.png', 'hang-2.png')
        process = subprocess.Popen([RUNNER, '-j', '2', '--out-dir', self.out, self.plugin, 'probe-fault',
                                    self.inputs, self.notes],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=environment())
        self.wait_for_runs(2)
        process.kill()
        communicate_within(process, self.BOUND)
        for pid in self.pids():  # the runs that the runner left
            os.kill(pid, signal.SIGKILL)
        left = sorted(os.listdir(self.out))
        self.assertEqual(left, ['.morv-run.%d.%d.png' % (process.pid, n) for n in (1, 2)])
        # The host's own temporary beside one, and those of batches still going: this test's
        # process, and process 1 (EPERM unless the test runs as root).
        for name in ['.morv-run.%d.1.png.Ab12Cd' % process.pid, '.morv-run.%d.1.png' % os.getpid(),
                     '.morv-run.1.1.png', '.morv-run-notes', 'keep.txt']:
            with open(os.path.join(self.out, name), 'w') as f:
                f.write('kept\n')
        for name in os.listdir(self.inputs):
            os.remove(os.path.join(self.inputs, name))
        self.given('ok-1.png')  # the same output folder
        status, out, err = self.batch()
        self.assertEqual(status, 0, err)
        self.assertEqual(sorted(os.listdir(self.out)),
                         sorted(['.morv-run-notes', '.morv-run.%d.1.png' % os.getpid(), '.morv-run.1.1.png',
                                 'keep.txt', 'ok-1.png']))

    def test_each_run_of_a_batch_gets_its_share_of_the_memory(self):
        inputs = self.given('ok-1.png', 'ok-2.png', 'ok-3.png')
        for jobs, share in [('1', '1'), ('2', '2'), ('8', '3')]:
            for name in os.listdir(self.notes):
                os.remove(os.path.join(self.notes, name))
            status, out, err = self.batch('-j', jobs)
            self.assertEqual(status, 0, err)
            self.assertEqual(sorted((name, note[1]) for name, note in self.noted().items()),
                             [(os.path.basename(path), share) for path in inputs], jobs)

    def test_each_run_of_a_batch_gets_its_share_of_the_threads(self):
        # The runs at once, as for the memory: -j, at most the number of pictures.
        inputs = self.given('ok-1.png', 'ok-2.png', 'ok-3.png')
        for jobs, share in [('1', '1'), ('2', '2'), ('8', '3')]:
            for name in os.listdir(self.notes):
                os.remove(os.path.join(self.notes, name))
            status, out, err = self.batch('-j', jobs)
            self.assertEqual(status, 0, err)
            self.assertEqual(sorted((name, note[2]) for name, note in self.shares().items()),
                             [(os.path.basename(path), share) for path in inputs], jobs)

    def test_an_output_that_cannot_take_its_place_is_a_failed_run(self):
        # The plug-in puts a folder where the output goes, once the runner has checked it.
        self.given('ok-1.png', 'blocked-1.png')
        status, out, err = self.batch()
        self.assertEqual(status, 1, err)
        self.assertIn('morv: 1 done, 1 failed\n', err)
        self.assertIn("morv:   %s: cannot write '%s': the written image cannot take its place (%s)\n"
                      % (os.path.join(self.inputs, 'blocked-1.png'), os.path.join(self.out, 'blocked-1.png'),
                         os.strerror(errno.EISDIR)), err)
        self.assertEqual(sorted(os.listdir(self.out)), ['blocked-1.png', 'ok-1.png'])
        self.assertTrue(os.path.isdir(os.path.join(self.out, 'blocked-1.png')))
        # A single run likewise.
        output = os.path.join(self.dir, 'blocked-1.png')
        status, out, err = morv_run(self.plugin, 'probe-fault', os.path.join(self.inputs, 'blocked-1.png'),
                                    self.notes, '-o', output)
        self.assertEqual(status, 1, err)
        self.assertIn('status: success', out)  # the host saved the image
        self.assertIn("morv: cannot write '%s': the written image cannot take its place (%s)\n"
                      % (output, os.strerror(errno.EISDIR)), err)
        self.assertTrue(os.path.isdir(output))
        self.assertEqual(sorted(os.listdir(self.dir)), ['blocked-1.png', 'faults.py', 'in', 'notes', 'out'])

    def test_an_output_link_that_cannot_be_resolved_is_refused_before_any_run(self):
        self.given('ok-1.png', 'ok-2.png')
        os.mkdir(self.out)
        loop = os.path.join(self.out, 'ok-2.png')
        os.symlink('ok-2.png', loop)
        status, out, err = self.batch()
        self.assertEqual(status, 1, err)
        self.assertIn("morv: cannot write '%s': the path cannot be resolved (%s)\n"
                      % (loop, os.strerror(errno.ELOOP)), err)
        self.assertEqual(os.listdir(self.out), ['ok-2.png'])
        self.assertEqual(os.readlink(loop), 'ok-2.png')
        self.assertEqual(self.noted(), {})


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
