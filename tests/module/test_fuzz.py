"""Random calls into every part of the morv module with awkward arguments and host faults.

Each call may raise any Python exception but SystemError; a crash, a sanitizer report, a
SystemError or a call that hangs fails the test with the seed and the call. The calls run in
child processes, each with its own seed, under an alarm that ends a child whose call takes
longer than CALL_SECONDS.

  MORV_FUZZ_CALLS   calls in all (default 50000), shared among the children
  MORV_FUZZ_SEED    seed of the first child (default 1, so that a run repeats; 'new' for one
                    taken from the clock, printed); child i uses SEED + i
  MORV_FUZZ_CHILDREN  child processes (default 4); 1 with the printed seed repeats a failure
"""
import array
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback
import unittest

CALL_SECONDS = 20

# Calls that end the process or hand it to the host's main loop, by design:
EXCLUDED_FUNCTIONS = {
    'main',  # runs the plug-in protocol over sys.argv and may end the process
    'quit',  # ends the process
    'exit',  # ends the process
}
EXCLUDED_PROCEDURES = {
    'morv-quit',  # ends the process (also as the attribute morv.pdb.morv_quit)
}


class Raises(object):
    """A value every conversion of which fails."""

    def _fail(self, *args):
        raise ValueError('conversion refused')

    __int__ = __long__ = __float__ = __index__ = __len__ = __iter__ = _fail
    __str__ = __bytes__ = __getitem__ = __nonzero__ = __bool__ = _fail

    def __repr__(self):
        return 'Raises()'


class Deleted(object):
    """Marks the wrapper of an object deleted in the host."""


AWKWARD = [
    None, 0, 1, -1, 2, 3, 7, 255, 256, -2 ** 31, 2 ** 31 - 1, 2 ** 31, 2 ** 32, 2 ** 63, -2 ** 63,
    2 ** 64, 10 ** 30, 0.0, -0.5, 1.5, 100.0, 1e308, float('nan'), float('inf'), float('-inf'),
    '', 'x', 'layer', 'a\0b', 'x' * 5000, u'\u00e9t\u00e9', u'', True, False,
    (), (1,), (1, 2), (1, 2, 3), (1, 2, 3, 4, 5), [], [0] * 3, [None, None], (0.5, 0.5, 0.5),
    ('a', 1), {}, {'a': 1}, object(), Raises(), slice(None), slice(0, 2), slice(-5, 2 ** 40),
    slice(0, 4, 2), (slice(0, 2), slice(0, 2)), (0, 0), (-1, -1), (2 ** 31, 0), b'\xff' * 16,
]


def released_view():
    view = memoryview(b'gone')
    view.release()
    return view


if sys.version_info[0] >= 3:
    # Pixel, parasite and procedure data are bytes or any buffer: every kind of buffer the
    # conversions may meet, the empty, the odd-sized, the strided, the many-dimensional, the
    # one of another item format and the released; some of the sizes of a pixel, a row or the
    # whole of the objects refill makes (24 x 16 RGBA, 8 x 8 GRAYA), so that writes get through.
    AWKWARD += [
        b'', b'abc', b'a\0b', b'\0' * 4096, bytearray(), bytearray(b'\x01\x02'),
        bytearray(b'xyz'), bytearray(24 * 16 * 4), bytearray(24 * 4), memoryview(b'abcd'),
        memoryview(bytearray(b'wxyz')), memoryview(b'abcdefgh')[::2],
        memoryview(bytearray(8 * 8 * 2)), memoryview(bytearray(12)).cast('B', (3, 4)),
        memoryview(array.array('d', [0.5, 1.5])), memoryview(b''), released_view(),
    ]
    PLAIN = (int, float, str, bytes, bytearray, memoryview, tuple, list)
    DATA = [b'abc', bytearray(b'abc'), memoryview(b'abc')]
else:
    PLAIN = (int, long, float, str, unicode, tuple, list)  # noqa: F821
    DATA = [b'abc']
# DATA: INT8ARRAY arguments (procedure data, colormaps) that pass the conversion.


def open_text(path, mode):
    """A log file: on Python 3 UTF-8 whatever the locale, and read whatever a child wrote."""
    if sys.version_info[0] >= 3:
        return open(path, mode, encoding='utf-8', errors='backslashreplace')
    return open(path, mode)


def describe(value):
    text = repr(value)
    return text if len(text) < 80 else text[:60] + '...(%d chars)' % len(text)


class Fuzzer(object):

    def __init__(self, seed):
        import hostsim
        import morv
        import morvcolor
        self.morv, self.hostsim, self.morvcolor = morv, hostsim, morvcolor
        self.random = random.Random(seed)
        self.objects = []
        self.host_functions = set()
        self.procedures = sorted(set(morv.pdb.query()) - EXCLUDED_PROCEDURES)
        self.functions = [getattr(morv, name) for name in sorted(dir(morv))
                          if not name.startswith('__') and name not in EXCLUDED_FUNCTIONS and
                          callable(getattr(morv, name)) and not isinstance(getattr(morv, name), type)]
        self.types = [getattr(morv, name) for name in sorted(dir(morv))
                      if isinstance(getattr(morv, name), type) and
                      not issubclass(getattr(morv, name), BaseException)]
        self.refill()

    def refill(self):
        """Live objects of every kind, and wrappers of deleted ones, to call and pass around. An
        injected fault may refuse any step: what was made is kept."""
        morv, made = self.morv, {}
        steps = [
            ('image', lambda: morv.Image(24, 16, 0)),
            ('layer', lambda: morv.Layer(made['image'], 'fuzz', 24, 16, 1, 100.0, 0)),
            (None, lambda: made['image'].add_layer(made['layer'], 0)),
            ('channel', lambda: morv.Channel(made['image'], 'mask', 24, 16, 50.0,
                                             self.morvcolor.RGB(1.0, 0.0, 0.0))),
            (None, lambda: made['image'].add_channel(made['channel'], 0)),
            ('gray', lambda: morv.Image(8, 8, 1)),
            ('gray layer', lambda: morv.Layer(made['gray'], 'gray', 8, 8, 3, 100.0, 0)),
            (None, lambda: made['gray'].add_layer(made['gray layer'], 0)),
            ('region', lambda: made['layer'].get_pixel_rgn(0, 0, 24, 16)),
            ('shadow region', lambda: made['gray layer'].get_pixel_rgn(0, 0, 8, 8, False, True)),
            ('tile', lambda: made['layer'].get_tile(False, False, 0)),
            ('fetcher', lambda: morv.PixelFetcher(made['layer'])),
            ('parasite', lambda: morv.Parasite('fuzz', 1, b'data')),
            ('color', lambda: self.morvcolor.RGB(0.5, 0.5, 0.5)),
            ('display', lambda: morv.Display(made['image'])),
            ('vectors', lambda: morv.Vectors(made['image'], 'path')),
            ('doomed', lambda: morv.Image(4, 4, 0)),
            ('doomed layer', lambda: morv.Layer(made['doomed'], 'doomed', 4, 4, 0, 100.0, 0)),
            (None, lambda: made['doomed'].add_layer(made['doomed layer'], 0)),
            ('doomed region', lambda: made['doomed layer'].get_pixel_rgn(0, 0, 4, 4)),
            ('doomed tile', lambda: made['doomed layer'].get_tile(False, False, 0)),
            ('doomed fetcher', lambda: morv.PixelFetcher(made['doomed layer'])),
            (None, lambda: morv.pdb['morv-image-delete'](made['doomed'])),
        ]
        for name, step in steps:
            try:
                result = step()
            except Exception:
                continue
            if name:
                made[name] = result
                self.objects.append(result)
        self.objects.append(morv.pdb)
        del self.objects[:-60]

    def value(self):
        if self.objects and self.random.random() < 0.35:
            return self.random.choice(self.objects)
        return self.random.choice(AWKWARD)

    def arguments(self):
        return tuple(self.value() for _ in range(self.random.choice([0, 1, 1, 2, 2, 3, 4, 5, 7])))

    def of_kind(self, *names):
        kinds = tuple(getattr(self.morv, name) for name in names)
        found = [o for o in self.objects if isinstance(o, kinds)]
        return self.random.choice(found) if found else None

    def typed_arguments(self, params):
        """Arguments a procedure's definitions call for, one in a few of them awkward, so that
        calls get past the conversion into the procedures themselves."""
        r = self.random
        plausible = {
            0: lambda: r.choice([0, 1, 2, 3, 4, 16, -1]), 1: lambda: r.choice([0, 1, 255]),
            2: lambda: r.choice([0, 1, 127]), 3: lambda: r.choice([0.0, 0.5, 1.0, 50.0, 100.0]),
            4: lambda: r.choice(['fuzz', 'fuzz.png', '', 'morv-fuzz-parasite', 'fuzz.jpg',
                                 'fuzz.JPEG', 'fuzz.gif', 'fuzz.heic', 'fuzz.avif', 'fuzz.xyz',
                                 '.', 'fuzz.tif', 'fuzz.TIFF', 'fuzz.webp']),
            5: lambda: [1, 2, 3], 6: lambda: [1, 2], 7: lambda: r.choice(DATA),
            8: lambda: [0.5, 1.5], 9: lambda: ['a', 'b'], 10: lambda: (255, 0, 0),
            11: lambda: (0, 0, 4, 4),
            12: lambda: self.of_kind('Display'), 13: lambda: self.of_kind('Image'),
            14: lambda: self.of_kind('Layer'), 15: lambda: self.of_kind('Channel'),
            16: lambda: self.of_kind('Layer', 'Channel'), 17: lambda: self.of_kind('Layer'),
            18: lambda: [(1, 2, 3)], 19: lambda: self.of_kind('Vectors'),
            20: lambda: self.of_kind('Parasite'),
        }
        args = [plausible.get(code, self.value)() if r.random() < 0.85 else self.value()
                for code, _, _ in params]
        if r.random() < 0.1:
            args = args[:-1] if r.random() < 0.5 else args + [self.value()]
        return tuple(args)

    def pick_call(self):
        """A description and a callable doing one call."""
        r = self.random
        kind = r.choice(['function', 'constructor', 'method', 'method', 'method', 'setattr',
                         'getattr', 'subscript', 'assign', 'reinit', 'procedure', 'procedure'])
        args = self.arguments()
        if kind == 'function':
            function = r.choice(self.functions)
            return 'morv.%s%s' % (function.__name__, describe(args)), lambda: function(*args)
        if kind == 'constructor':
            kind_type = r.choice(self.types)
            return 'morv.%s%s' % (kind_type.__name__, describe(args)), lambda: kind_type(*args)
        if kind == 'procedure':
            name = r.choice(self.procedures)
            if r.random() < 0.6:
                try:
                    args = self.typed_arguments(self.morv.pdb[name].params)
                except Exception:
                    pass  # the lookup met an injected fault: the awkward arguments stay
            return 'morv.pdb[%r]%s' % (name, describe(args)), lambda: self.morv.pdb[name](*args)
        if not self.objects:
            self.refill()
            return 'refill', lambda: None
        target = r.choice(self.objects)
        label = '%s of %s' % (type(target).__name__, describe(target) if type(target).__name__ != 'PDB' else 'pdb')
        names = [n for n in dir(target)
                 if not n.startswith('__') and n.replace('_', '-') not in EXCLUDED_PROCEDURES]
        if kind in ('method', 'setattr', 'getattr') and names:
            name = r.choice(names)
            if kind == 'getattr':
                return '%s.%s' % (label, name), lambda: getattr(target, name)
            if kind == 'setattr':
                value = self.value()
                return '%s.%s = %s' % (label, name, describe(value)), lambda: setattr(target, name, value)
            return '%s.%s%s' % (label, name, describe(args)), lambda: getattr(target, name)(*args)
        if kind == 'subscript':
            key = self.value()
            return '%s[%s]' % (label, describe(key)), lambda: target[key]
        if kind == 'assign':
            key, value = self.value(), self.value()
            return ('%s[%s] = %s' % (label, describe(key), describe(value)),
                    lambda: target.__setitem__(key, value))
        return '%s.__init__%s' % (label, describe(args)), lambda: target.__init__(*args)

    def fault(self):
        """Now and then a host function fails, once, a few times or always."""
        r = self.random
        if r.random() < 0.02:
            self.hostsim.clear_faults()
        if self.host_functions and r.random() < 0.05:
            self.hostsim.fail(r.choice(sorted(self.host_functions)), r.choice([1, 1, 2, 5, -1]))

    def run(self, calls, log):
        returned = 0
        for number in range(calls):
            self.fault()
            description, call = self.pick_call()
            log.write('%d %s\n' % (number, description))
            log.flush()
            signal.alarm(CALL_SECONDS)
            try:
                result = call()
            except SystemError:
                log.write('SystemError\n' + traceback.format_exc())
                log.flush()
                os._exit(3)
            except KeyboardInterrupt:
                raise
            except BaseException:
                result = Raises
            signal.alarm(0)
            returned += result is not Raises
            if result not in (None, Raises) and not isinstance(result, PLAIN):
                self.objects.append(result)
            if len(self.objects) > 80 or self.random.random() < 0.01:
                del self.objects[:40]
                self.refill()
            for name, _ in self.hostsim.calls():
                self.host_functions.add(name)
            self.hostsim.clear_calls()
            if number % 500 == 499:
                self.hostsim.clear_faults()
                self.hostsim.reset()
                self.objects = []
                self.refill()
        return returned


def child(seed, calls, log_path):
    signal.signal(signal.SIGALRM, signal.SIG_DFL)  # ends the process even inside C code
    with open_text(log_path, 'w') as log:
        returned = Fuzzer(seed).run(calls, log)
        log.write('returned %d\ndone\n' % returned)
    os._exit(0)


def read_lines(path):
    if not os.path.exists(path):
        return []
    with open_text(path, 'r') as f:
        return f.read().splitlines()


class FuzzTest(unittest.TestCase):

    def test_random_calls_raise_only_python_exceptions(self):
        total = int(os.environ.get('MORV_FUZZ_CALLS', '50000'))
        children = max(1, int(os.environ.get('MORV_FUZZ_CHILDREN', '4')))
        seed = os.environ.get('MORV_FUZZ_SEED', '1')
        seed = int(time.time() * 1000) % 10 ** 9 if seed == 'new' else int(seed)
        sys.stderr.write('fuzz: %d calls, seeds %d to %d\n' % (total, seed, seed + children - 1))
        work = tempfile.mkdtemp(prefix='morv-fuzz-')
        env = dict(os.environ)
        # A refused allocation is a MemoryError, as it is without the sanitizer.
        if 'ASAN_OPTIONS' in env:
            env['ASAN_OPTIONS'] += ':allocator_may_return_null=1:max_allocation_size_mb=4096'
        try:
            running = []
            for i in range(children):
                calls = total // children + (1 if i < total % children else 0)
                log_path = os.path.join(work, 'calls-%d.log' % i)
                # Output to a file: a full pipe would stall a child past its alarm.
                with open(os.path.join(work, 'output-%d.log' % i), 'w+') as output:
                    process = subprocess.Popen(
                        [sys.executable, os.path.abspath(__file__), '--child', str(seed + i), str(calls),
                         log_path], cwd=work, env=env, stdout=output, stderr=subprocess.STDOUT)
                running.append((seed + i, calls, log_path, process))
            failures, returned = [], 0
            for i, (child_seed, calls, log_path, process) in enumerate(running):
                process.wait()
                with open_text(os.path.join(work, 'output-%d.log' % i), 'r') as f:
                    output = f.read()
                lines = read_lines(log_path)
                report = 'Sanitizer' in output or 'runtime error:' in output
                if process.returncode == 0 and lines[-1:] == ['done'] and not report:
                    returned += int(lines[-2].split()[1])
                    continue
                if process.returncode == -signal.SIGALRM:
                    what = 'hang (no return within %d s)' % CALL_SECONDS
                elif process.returncode == 3:
                    what = 'SystemError'
                else:
                    what = 'exit status %s' % process.returncode
                calls_made = [line for line in lines if line[:1].isdigit()]
                failures.append(
                    'seed %d (of %d calls): %s at call %s\n(again: MORV_FUZZ_CHILDREN=1 MORV_FUZZ_SEED=%d '
                    'MORV_FUZZ_CALLS=%d)\n%s\n%s' % (
                        child_seed, calls, what, calls_made[-1] if calls_made else '(none)', child_seed,
                        calls, '\n'.join(lines[-6:]), output[-3000:]))
            self.assertEqual(failures, [], '\n\n'.join(failures))
            sys.stderr.write('fuzz: %d of %d calls returned, the others raised\n' % (returned, total))
        finally:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    if sys.argv[1:2] == ['--child']:
        child(int(sys.argv[2]), int(sys.argv[3]), sys.argv[4])
    unittest.main()
