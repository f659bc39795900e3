"""The command-line runner and the -query / -run protocol of morv_main, end to end.

Every case runs a plug-in in its own process, as a user would: through scripts/morv-run
(pointed at the build under test, which it leaves unbuilt) or through `python PLUGIN.py -run ...` directly, with the
interpreter the test itself runs under. Output
pictures are decoded here with zlib, independently of the host.
"""
import errno
import os
import shutil
import stat
import struct
import sys
import tempfile
import textwrap
import unittest
import zlib

from runlib import ROOT, RUNNER, load_source, run

EXAMPLE = os.path.join(ROOT, 'examples', 'soft_negative.py')
SAMPLE = os.path.join(ROOT, 'examples', 'sample.png')
SOFT_NEGATIVE = 'py-soft-negative'


def read_png(path):
    """(width, height, channels, rows of pixel tuples) of an 8-bit non-interlaced PNG."""
    with open(path, 'rb') as f:
        data = f.read()
    assert data[:8] == b'\x89PNG\r\n\x1a\n', 'not a PNG file'
    pos, idat, header = 8, [], None
    while pos < len(data):
        length, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b'IHDR':
            header = struct.unpack('>IIBBBBB', body)
        elif kind == b'IDAT':
            idat.append(body)
        pos += 12 + length
    width, height, depth, color_type, _, _, interlace = header
    assert depth == 8 and interlace == 0, header
    channels = {0: 1, 4: 2, 2: 3, 6: 4}[color_type]
    raw = bytearray(zlib.decompress(b''.join(idat)))
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], raw[start + 1:start + 1 + stride]
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b, c = previous[i], previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x * channels:(x + 1) * channels]) for x in range(width)])
        previous = line
    return width, height, channels, rows


class RunnerTest(unittest.TestCase):

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix='morv-runner-')
        self.out = os.path.join(self.dir, 'out.png')

    def tearDown(self):
        shutil.rmtree(self.dir)

    def morv_run(self, *args):
        return run([RUNNER] + list(args))

    def assertNoOutput(self):
        self.assertEqual(os.listdir(self.dir), [])

    def test_the_example_writes_the_negative_of_the_desaturated_sample(self):
        status, out, err = self.morv_run(EXAMPLE, SOFT_NEGATIVE, SAMPLE, 'active', '0', '-o', self.out)
        self.assertEqual(status, 0, err)
        self.assertIn('status: success', out)
        width, height, channels, rows = read_png(self.out)
        s_width, s_height, s_channels, sample = read_png(SAMPLE)
        self.assertEqual((width, height, channels), (s_width, s_height, 3))
        for y in range(height):
            for x in range(width):
                r, g, b = sample[y][x]
                lightness = (max(r, g, b) + min(r, g, b) + 1) // 2
                self.assertEqual(rows[y][x], (255 - lightness,) * 3, (x, y))
        self.assertEqual(os.listdir(self.dir), ['out.png'])

    def test_the_blur_softens_the_negative(self):
        sharp = os.path.join(self.dir, 'sharp.png')
        self.assertEqual(self.morv_run(EXAMPLE, SOFT_NEGATIVE, SAMPLE, 'active', '0', '-o', sharp)[0], 0)
        status, out, err = self.morv_run(EXAMPLE, SOFT_NEGATIVE, SAMPLE, 'active', '3.5', '-o', self.out)
        self.assertEqual(status, 0, err)

        def edge_energy(rows):
            # Squared steps between neighbours: a blur spreads each edge over smaller steps.
            across = sum((row[x][0] - row[x + 1][0]) ** 2 for row in rows for x in range(len(row) - 1))
            down = sum((a[0] - b[0]) ** 2 for upper, lower in zip(rows, rows[1:]) for a, b in zip(upper, lower))
            return across + down
        sharp_rows, soft_rows = read_png(sharp)[3], read_png(self.out)[3]
        self.assertTrue(all(p[0] == p[1] == p[2] for row in soft_rows for p in row))
        self.assertLess(edge_energy(soft_rows), edge_energy(sharp_rows) * 0.5)
        # Far from any edge the picture keeps its level: the middle of the disc.
        self.assertLessEqual(abs(soft_rows[32][48][0] - sharp_rows[32][48][0]), 1)

    def test_a_size_makes_a_white_image(self):
        status, out, err = self.morv_run(EXAMPLE, SOFT_NEGATIVE, '5x3', 'active', '1.5', '-o', self.out)
        self.assertEqual(status, 0, err)
        width, height, channels, rows = read_png(self.out)
        self.assertEqual((width, height, channels), (5, 3, 3))
        self.assertEqual(set(p for row in rows for p in row), set([(0, 0, 0)]))

    def test_failures_are_explained_and_write_nothing(self):
        not_png = os.path.join(self.dir, 'notes.png')
        missing = os.path.join(self.dir, 'missing.png')
        cases = [
            ([SOFT_NEGATIVE + '-typo', SAMPLE, 'active', '1'],
             "procedure '%s-typo' not found" % SOFT_NEGATIVE),
            ([SOFT_NEGATIVE, SAMPLE, 'active', 'soft'],
             "parameter 'radius' (FLOAT) expects a number, got 'soft'"),
            ([SOFT_NEGATIVE, SAMPLE, 'active'],
             "procedure '%s' takes 3 arguments (image, drawable, radius), got 2" % SOFT_NEGATIVE),
            ([SOFT_NEGATIVE, SAMPLE, 'top', '1'],
             "parameter 'drawable' (DRAWABLE) expects 'active'"),
            ([SOFT_NEGATIVE, missing, 'active', '1'],
             "parameter 'image' (IMAGE) could not open '%s' for reading" % missing),
            ([SOFT_NEGATIVE, not_png, 'active', '1'],
             "parameter 'image' (IMAGE) '%s' is not a PNG file" % not_png),
            ([SOFT_NEGATIVE, '0x4', 'active', '1'],
             "parameter 'image' (IMAGE) cannot make an image of 0x4 (1 to 262144 pixels a side)"),
            # The plug-in itself refuses: its traceback, and an execution error.
            ([SOFT_NEGATIVE, SAMPLE, 'active', '-1'],
             "ValueError: the blur radius must be 0 or more, not -1"),
        ]
        for args, message in cases:
            with open(not_png, 'w') as f:
                f.write('just text\n')
            with open(self.out, 'w') as f:
                f.write('previous result')
            status, out, err = self.morv_run(*([EXAMPLE] + args + ['-o', self.out]))
            self.assertNotEqual(status, 0, args)
            self.assertIn(message, err)
            self.assertIn("'%s' not written" % self.out, err)
            with open(self.out) as f:
                self.assertEqual(f.read(), 'previous result')
            self.assertEqual(sorted(os.listdir(self.dir)), ['notes.png', 'out.png'])

    def test_the_plugin_and_the_output_directory_are_checked(self):
        status, out, err = self.morv_run(os.path.join(self.dir, 'none.py'), SOFT_NEGATIVE)
        self.assertNotEqual(status, 0)
        self.assertIn("cannot read plug-in '%s'" % os.path.join(self.dir, 'none.py'), err)
        elsewhere = os.path.join(self.dir, 'no-such-dir', 'out.png')
        status, out, err = self.morv_run(EXAMPLE, SOFT_NEGATIVE, SAMPLE, 'active', '0', '-o', elsewhere)
        self.assertNotEqual(status, 0)
        self.assertIn("cannot write '%s': no directory '%s'" % (elsewhere, os.path.dirname(elsewhere)), err)
        self.assertNotIn('status:', out)
        # A place the runner cannot write into: root writes into any folder, but not into /sys.
        if os.getuid() == 0:
            read_only = '/sys'
        else:
            read_only = os.path.join(self.dir, 'read-only')
            os.mkdir(read_only, 0o555)
        inside = os.path.join(read_only, 'out.png')
        status, out, err = self.morv_run(EXAMPLE, SOFT_NEGATIVE, SAMPLE, 'active', '0', '-o', inside)
        self.assertEqual(status, 1)
        self.assertIn("cannot write '%s': directory '%s' is not writable (" % (inside, read_only), err)
        self.assertNotIn('status:', out)
        if read_only != '/sys':
            os.rmdir(read_only)
        status, out, err = self.morv_run(EXAMPLE)
        self.assertEqual(status, 2)
        self.assertIn('usage: morv-run [--quiet] PLUGIN.py PROCEDURE', err)
        self.assertNoOutput()

    def test_an_output_that_is_not_a_regular_file_is_refused_before_the_run(self):
        folder = os.path.join(self.dir, 'folder')
        os.mkdir(folder)
        fifo = os.path.join(self.dir, 'fifo')
        os.mkfifo(fifo)
        link = os.path.join(self.dir, 'link-to-folder')
        # Links that lead nowhere: to themselves, to each other, to a loop, through a loop.
        links = {'link-to-folder': 'folder', 'loop.png': 'loop.png', 'ping.png': 'pong.png',
                 'pong.png': 'ping.png', 'to-loop.png': 'loop.png', 'loop-dir': 'loop-dir'}
        for name, target in links.items():
            os.symlink(target, os.path.join(self.dir, name))
        unresolved = 'the path cannot be resolved (%s)' % os.strerror(errno.ELOOP)
        for output, reason in [(folder, 'it is a directory'), (link, 'it is a directory'),
                               (fifo, 'it is not a regular file')] + [
                                   (os.path.join(self.dir, name), unresolved)
                                   for name in ['loop.png', 'ping.png', 'to-loop.png', 'loop-dir/out.png']]:
            status, out, err = self.morv_run(EXAMPLE, SOFT_NEGATIVE, SAMPLE, 'active', '0', '-o', output)
            self.assertEqual(status, 1, output)
            self.assertIn("cannot write '%s': %s" % (output, reason), err)
            self.assertNotIn('status:', out)
        self.assertEqual(os.listdir(folder), [])
        self.assertTrue(stat.S_ISFIFO(os.lstat(fifo).st_mode))
        for name, target in links.items():  # the links as they were
            self.assertEqual(os.readlink(os.path.join(self.dir, name)), target)
        self.assertEqual(sorted(os.listdir(self.dir)), sorted(['fifo', 'folder'] + list(links)))

    def test_a_failed_save_is_a_failed_run(self):
        # probe-sum returns no image, so -o has nothing to save: the procedure succeeds, the run
        # does not.
        probe = os.path.join(self.dir, 'probe.py')
        with open(probe, 'w') as f:
            f.write(PROBE)
        status, out, err = self.morv_run(probe, 'probe-sum', '1', '2', 'x', '-o', self.out)
        self.assertEqual(status, 1, err)
        self.assertEqual(out.splitlines(), ['first called', 'query called', 'status: execution error',
                                            'second called'])
        self.assertIn(': the procedure has no image to save\n', err)
        self.assertIn("morv: probe-sum failed; '%s' not written\n" % self.out, err)
        self.assertEqual(os.listdir(self.dir), ['probe.py'])

    def test_an_output_link_is_followed_and_an_existing_file_keeps_its_mode(self):
        target = os.path.join(self.dir, 'target.png')
        with open(target, 'w') as f:
            f.write('old')
        os.chmod(target, 0o640)
        link = os.path.join(self.dir, 'link.png')
        os.symlink('target.png', link)
        status, out, err = self.morv_run(EXAMPLE, SOFT_NEGATIVE, '5x3', 'active', '0', '-o', link)
        self.assertEqual(status, 0, err)
        self.assertTrue(os.path.islink(link))
        self.assertEqual(read_png(target)[:3], (5, 3, 3))
        self.assertEqual(stat.S_IMODE(os.stat(target).st_mode), 0o640)
        self.assertEqual(sorted(os.listdir(self.dir)), ['link.png', 'target.png'])

        # A new file gets the mode of a plain create.
        status, out, err = self.morv_run(EXAMPLE, SOFT_NEGATIVE, '5x3', 'active', '0', '-o', self.out)
        self.assertEqual(status, 0, err)
        mask = os.umask(0)
        os.umask(mask)
        self.assertEqual(stat.S_IMODE(os.stat(self.out).st_mode), 0o666 & ~mask)

    def test_query_prints_a_table_of_the_procedures(self):
        status, out, err = self.morv_run(EXAMPLE, '-query')
        self.assertEqual(status, 0, err)
        self.assertEqual(out.splitlines(), [
            SOFT_NEGATIVE + ': Turns the drawable into a soft black-and-white negative',
            '  argument  type      description',
            '  image     IMAGE     The image',
            '  drawable  DRAWABLE  The drawable to change',
            '  radius    FLOAT     Blur radius in pixels, 0 or more'])
        probe = os.path.join(self.dir, 'probe.py')
        with open(probe, 'w') as f:
            f.write(PROBE)
        status, out, err = self.morv_run(probe, '-query')
        self.assertEqual(status, 0, err)
        # What the plug-in prints itself while it is queried is not part of the table.
        self.assertEqual(out.splitlines(), [
            'probe-sum: (no description)',
            '  argument  type    description',
            '  a         INT32',
            '  b         FLOAT',
            '  label     STRING',
            '  returns: total, text, half',
            '',
            'probe-fail: (no description)',
            '  (no arguments)'])

    def test_a_mistyped_procedure_lists_the_plugins_procedures(self):
        for args in [[], ['-o', self.out]]:
            status, out, err = self.morv_run(EXAMPLE, 'py-soft-negtive', SAMPLE, 'active', '1', *args)
            self.assertEqual(status, 1)
            self.assertIn("procedure 'py-soft-negtive' not found", err)
            self.assertIn("did you mean '%s'?" % SOFT_NEGATIVE, err)
            self.assertIn('the procedures of soft_negative.py: %s\n' % SOFT_NEGATIVE, err)
        self.assertNoOutput()
        # A procedure that exists but fails lists nothing.
        status, out, err = self.morv_run(EXAMPLE, SOFT_NEGATIVE, SAMPLE, 'active', '-1')
        self.assertEqual(status, 1)
        self.assertNotIn('the procedures of', err)

    def test_help_and_usage_errors(self):
        status, out, err = self.morv_run('--help')
        self.assertEqual(status, 0, err)
        self.assertTrue(out.startswith('usage: morv-run [--quiet] PLUGIN.py PROCEDURE'), out)
        for option in ['--out-dir DIR', '-j N', '-query', '-o OUT.png', '--timeout SECS',
                       'default: 600 in a batch', '130 after Ctrl-C', '143 after SIGTERM']:
            self.assertIn(option, out)
        for args, message in [
                ([EXAMPLE, SOFT_NEGATIVE, '-j', '0', '--out-dir', self.dir], '-j needs a number of runs'),
                ([EXAMPLE, SOFT_NEGATIVE, '-o', self.out, '--out-dir', self.dir], 'do not go together'),
                ([EXAMPLE, SOFT_NEGATIVE, '-o'], '-o needs a value'),
                ([EXAMPLE, SOFT_NEGATIVE, '--timeout'], '--timeout needs a value'),
                ([EXAMPLE, SOFT_NEGATIVE, '--timeout', '-1'], '--timeout needs a number of seconds, 0 or more'),
                ([EXAMPLE, SOFT_NEGATIVE, '--timeout', 'soon'], '--timeout needs a number of seconds, 0 or more'),
                ([EXAMPLE, SOFT_NEGATIVE, '--timeout', 'nan'], '--timeout needs a number of seconds, 0 or more'),
                ([EXAMPLE, SOFT_NEGATIVE, '--timeout', 'inf'], '--timeout needs a number of seconds, 0 or more'),
                ([EXAMPLE, '-query', 'extra'], None)]:
            status, out, err = self.morv_run(*args)
            self.assertEqual(status, 2, args)
            self.assertIn('usage: morv-run', err)
            if message:
                self.assertIn(message, err)
        self.assertNoOutput()

    def test_the_time_a_run_may_take(self):
        runner = load_source('morv_runner', os.path.join(ROOT, 'scripts', 'morv_runner.py'))
        batch = ['--out-dir', self.dir, EXAMPLE, SOFT_NEGATIVE]
        single = [EXAMPLE, SOFT_NEGATIVE]
        for args, seconds in [(batch, 600), (batch + ['--timeout', '0'], None), (batch + ['--timeout', '2.5'], 2.5),
                              (single, None), (single + ['--timeout', '0'], None), (single + ['--timeout', '7'], 7),
                              ([EXAMPLE, '-query'], None)]:
            self.assertEqual(runner.run_timeout(runner.parse(args)), seconds, args)
        self.assertEqual([runner.seconds_text(t) for t in (1.0, 600, 2.5)], ['1', '600', '2.5'])


# A plug-in that shows what the host calls and returns values of several kinds.
PROBE = textwrap.dedent('''
    import sys
    import morv

    def first():
        sys.stdout.write("first called\\n")

    def second():
        sys.stdout.write("second called\\n")

    def query():
        sys.stdout.write("query called\\n")
        morv.install_procedure("probe-sum", "", "", "", "", "", None, None, 1,
                               [(0, "a", ""), (3, "b", ""), (4, "label", "")],
                               [(0, "total", ""), (4, "text", ""), (3, "half", "")])
        morv.install_procedure("probe-fail", "", "", "", "", "", None, None, 1,
                               [(0, "run-mode", "")], [])

    def run(name, args):
        if name == "probe-fail":
            morv.message("giving up")
            raise RuntimeError("probe failed on purpose")
        a, b, label = args
        return a + int(b), "%s=%g" % (label, a + b), (a + b) / 2.0

    morv.main(first, second, query, run)
    sys.stdout.write("after main\\n")
''')


class ProtocolTest(unittest.TestCase):

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix='morv-protocol-')
        self.plugin = os.path.join(self.dir, 'probe.py')
        with open(self.plugin, 'w') as f:
            f.write(PROBE)

    def tearDown(self):
        shutil.rmtree(self.dir)

    def plugin_run(self, *args):
        return run([sys.executable, self.plugin] + list(args))

    def test_run_prints_the_status_and_return_values_then_ends_the_process(self):
        status, out, err = self.plugin_run('-run', 'probe-sum', '2', '3.5', 'sum')
        self.assertEqual(status, 0, err)
        self.assertEqual(out.splitlines(), [
            'first called', 'query called', 'status: success',
            'INT32:total = 5', 'STRING:text = sum=5.5', 'FLOAT:half = 2.75', 'second called'])

    def test_a_failing_run_reports_its_status_and_exits_non_zero(self):
        status, out, err = self.plugin_run('-run', 'probe_fail')
        self.assertEqual(status, 1)
        self.assertEqual(out.splitlines(), ['first called', 'query called', 'status: execution error',
                                            'second called'])
        self.assertIn('probe.py: giving up\n', err)
        self.assertIn('RuntimeError: probe failed on purpose', err)
        self.assertIn("probe.py: procedure 'probe-fail' ended with status execution error", err)

    def test_integers_are_checked_for_their_32_bit_range(self):
        for text in ['2147483648', '1.5', '', '0x10']:
            status, out, err = self.plugin_run('-run', 'probe-sum', text, '1', 'x')
            self.assertEqual(status, 1, text)
            self.assertIn("probe.py: parameter 'a' (INT32) expects an integer, got '%s'" % text, err)
            self.assertNotIn('status:', out)
            self.assertIn('second called', out)
        self.assertEqual(self.plugin_run('-run', 'probe-sum', '-2147483648', '0', 'x')[0], 0)

    def test_query_calls_first_and_query_and_returns(self):
        status, out, err = self.plugin_run('-query')
        self.assertEqual(status, 0, err)
        self.assertEqual(out.splitlines(), [
            'first called', 'query called', 'probe-sum INT32:a FLOAT:b STRING:label',
            'probe-fail INT32:run-mode', 'after main'])

    def test_anything_else_is_a_usage_error_without_callbacks(self):
        for args in [[], ['-run'], ['-query', 'extra'], ['-list'], ['-run', 'probe-sum', '-o']]:
            status, out, err = self.plugin_run(*args)
            self.assertEqual(status, 0, args)  # morv.main returns; the script ends normally
            self.assertEqual(out, 'after main\n', args)
            self.assertEqual(err, 'usage: probe.py -query | -run PROCEDURE [ARG ...] [-o FILE] [-quiet]\n')

    def test_output_of_a_procedure_that_returns_an_image(self):
        out_png = os.path.join(self.dir, 'copy.png')
        status, out, err = self.plugin_run('-run', 'file-png-load', SAMPLE, SAMPLE, '-o', out_png)
        self.assertEqual(status, 0, err)
        self.assertIn('IMAGE:image = ', out)
        self.assertEqual(read_png(out_png), read_png(SAMPLE))

    def test_an_output_that_is_not_a_regular_file_ends_the_run_before_any_callback(self):
        fifo = os.path.join(self.dir, 'fifo')
        os.mkfifo(fifo)
        for output, reason in [(self.dir, 'it is a directory'), (fifo, 'it is not a regular file')]:
            status, out, err = self.plugin_run('-run', 'file-png-load', SAMPLE, SAMPLE, '-o', output)
            self.assertEqual(status, 1, output)
            self.assertEqual(out, '')
            self.assertEqual(err, "probe.py: could not save '%s': %s\n" % (output, reason))
        self.assertEqual(sorted(os.listdir(self.dir)), ['fifo', 'probe.py'])

    def test_output_needs_an_image(self):
        out_png = os.path.join(self.dir, 'none.png')
        status, out, err = self.plugin_run('-run', 'probe-sum', '1', '1', 'x', '-o', out_png)
        self.assertEqual(status, 1)
        self.assertIn('-o %s: the procedure has no image to save' % out_png, err)
        self.assertFalse(os.path.exists(out_png))

    def test_a_failed_save_is_the_status_of_the_run(self):
        # The procedure succeeds, then its image cannot be saved: no image, or the output's
        # folder gone meanwhile. The status says so; no return value is printed.
        plugin = os.path.join(self.dir, 'vanish.py')
        with open(plugin, 'w') as f:
            f.write(VANISH)
        folder = os.path.join(self.dir, 'folder')
        out_png = os.path.join(folder, 'out.png')
        for args, lines, message in [
                ([self.plugin, '-run', 'probe-sum', '1', '1', 'x'],
                 ['first called', 'query called', 'status: execution error', 'second called'],
                 'probe.py: -o %s: the procedure has no image to save\n' % out_png),
                ([plugin, '-run', 'probe-vanish', SAMPLE, folder],
                 ['status: execution error'],
                 "vanish.py: could not open '%s' for writing: %s\n" % (out_png, os.strerror(errno.ENOENT)))]:
            os.mkdir(folder)
            status, out, err = run([sys.executable] + args + ['-o', out_png])
            self.assertEqual(status, 1, err)
            self.assertEqual(out.splitlines(), lines)
            self.assertIn(message, err)
            self.assertNotIn('ended with status', err)
            shutil.rmtree(folder, ignore_errors=True)


# A plug-in whose procedure removes the folder it is given, where its image is to be saved.
VANISH = textwrap.dedent('''
    import shutil
    import morv

    def query():
        morv.install_procedure("probe-vanish", "", "", "", "", "", None, None, 1,
                               [(0, "run-mode", ""), (13, "image", ""), (4, "folder", "")],
                               [(0, "answer", "")])

    def run(name, args):
        shutil.rmtree(args[2])
        return 42

    morv.main(None, None, query, run)
''')


if __name__ == '__main__':
    unittest.main()
