#!/usr/bin/env python3
"""Host operations against Pillow and OpenCV doing the same work in the same process.

    scripts/bench --peers [--repeat N] [--rows TEXT] [--memory-size N | --no-memory] [--list]
    python3 bench/peers.py ...          (with morv, hostsim and the bench folder importable)

Python 3 only (python3-pil, python3-opencv and python3-numpy, which set-up installs).

For each row, morv's operation and its peers' first run once on fresh inputs and their outputs
are compared: the PSNR (peak 255) of each peer's output against morv's must reach the row's
threshold, printed beside it, or the row disagrees. Then they take turns, --repeat rounds (5),
each round every one of them once on fresh inputs, and the best time of each counts. The ratio
is morv's time over the best peer's of a library (lower is faster), checked against the row's
target for that library (met / MISSED). The cores column is what each one used: morv the
pool's threads (the setting "threads"), OpenCV cv2.getNumThreads(), Pillow 1.

Per core: morv with the setting "threads" at 1 against OpenCV with cv2.setNumThreads(1) (a row
without an OpenCV peer: against its peers, Pillow's on one core anyway), taking turns the same
way, with the row's per-core target (2.0x by default). Peak memory: in a child
process for each of morv and the peers, the row is set up at --memory-size (8192), its peak
resident memory is reset (/proc/self/clear_refs) and the operation runs once; the table shows
the growth of the peak over what the process held before, in MB and over the row's raw bytes
(the larger of its input and output).

The exit status is 1 when a row disagrees or a target is missed.

Rows
----
Rows come from the modules bench/peers_*.py, in the order of their file names, each with a list
ROWS. A new module adds rows without touching this file or another's. A row is any object with
these attributes (Row and Peer below make them; the helpers after them move pixels between
morv layers and NumPy arrays):

    name          the row's text, unique among all rows ('gaussian blur r=10, 4096^2 RGBA')
    size          the side of the timed inputs in pixels (4096)
    memory_size   the side of the peak memory's inputs; None for no memory figure. The option
                  --memory-size replaces it on every row that has one.
    setup(size)   untimed: makes the inputs at that side (a morv image, NumPy arrays, Pillow
                  images) and gives them back as one object, the row's state
    reset(state)  untimed, before every run of morv or of a peer: puts back what an operation
                  changed in place; None when nothing needs it
    morv(state)   timed: morv's operation, once
    morv_result(state)
                  untimed, after morv(state): its output as a NumPy uint8 array (H, W, C)
    peers         a list of peers, each with
                    name            what the table shows ('cv2.GaussianBlur')
                    library         'opencv' or 'pillow': how its cores are counted, which
                                    target applies, and (OpenCV) which runs in the per-core row
                    run(state)      timed: the peer's operation, once; gives its output
                    result(output)  untimed: that output as morv_result gives morv's
    psnr          the least PSNR in dB of a peer's result against morv's (float('inf'): equal)
    targets       {library: ratio}: morv's time over the best of that library's peers must be
                  at most the ratio ({'opencv': 1.0}); a library not named has no target
    per_core      the target of morv at one thread over OpenCV at one thread; None for none
    raw_bytes(size)
                  the raw bytes of the larger of the row's input and output at that side, what
                  the peak memory is set against (Row's default: size * size * 4)

A module may import from this one (`from peers import Row, Peer, layer_from_array`); it is
imported as `peers` whether this file runs as a script or not.
"""
from __future__ import division, print_function

import argparse
import glob
import importlib
import json
import math
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
if __name__ == '__main__':
    sys.modules.setdefault('peers', sys.modules['__main__'])
if HERE not in sys.path:
    sys.path.insert(0, HERE)

import numpy  # noqa: E402

import hostsim  # noqa: E402
import morv  # noqa: E402
from timing import run_once  # noqa: E402

RGB, GRAY = 0, 1  # image base types
RGB_IMAGE, RGBA_IMAGE, GRAY_IMAGE, GRAYA_IMAGE = 0, 1, 2, 3
NORMAL = 0
LIBRARIES = ('opencv', 'pillow')


class Peer(object):
    """One peer of a row: `run(state)` timed, `result(output)` its output as a NumPy array."""

    def __init__(self, name, library, run, result=None):
        if library not in LIBRARIES:
            raise ValueError('a peer library is one of %s, not %r' % (', '.join(LIBRARIES),
                                                                     library))
        self.name, self.library, self.run = name, library, run
        self.result = result or numpy.asarray


class Row(object):
    """A row of the table, with the attributes the module's docstring lists."""

    def __init__(self, name, setup, morv, morv_result, peers, psnr, targets, per_core=2.0,
                 reset=None, size=4096, memory_size=8192, raw_bytes=None):
        self.name, self.setup, self.morv, self.morv_result = name, setup, morv, morv_result
        self.peers, self.psnr, self.targets, self.per_core = list(peers), psnr, targets, per_core
        self.reset, self.size, self.memory_size = reset, size, memory_size
        self.raw_bytes = raw_bytes or (lambda side: side * side * 4)


# Pixels between morv and NumPy.

def layer_from_array(array, image=None, name='bench'):
    """A new layer holding `array` (uint8, (H, W) gray or (H, W, C) with C 1 to 4), added on top
    of `image` (a new one of its size and base type when None); gives (image, layer)."""
    array = numpy.ascontiguousarray(array, dtype=numpy.uint8)
    if array.ndim == 2:
        array = array[:, :, None]
    height, width, channels = array.shape
    base = RGB if channels >= 3 else GRAY
    if image is None:
        image = morv.Image(width, height, base)
    kind = {1: GRAY_IMAGE, 2: GRAYA_IMAGE, 3: RGB_IMAGE, 4: RGBA_IMAGE}[channels]
    layer = morv.Layer(image, name, width, height, kind, 100.0, NORMAL)
    image.add_layer(layer, 0)
    write_layer(layer, array)
    return image, layer


def write_layer(drawable, array):
    """Writes a uint8 array of the drawable's size and bytes per pixel into it."""
    region = drawable.get_pixel_rgn(0, 0, drawable.width, drawable.height, True, False)
    region[:, :] = numpy.ascontiguousarray(array, dtype=numpy.uint8)


def layer_array(drawable, shadow=False):
    """The drawable's pixels as a uint8 array (H, W, bytes per pixel)."""
    region = drawable.get_pixel_rgn(0, 0, drawable.width, drawable.height, False, shadow)
    data = region[:, :]
    return numpy.frombuffer(data, dtype=numpy.uint8).reshape(drawable.height, drawable.width,
                                                             drawable.bpp)


def psnr(ours, theirs):
    """PSNR in dB (peak 255) of two uint8 arrays of one shape; inf when they are equal."""
    ours, theirs = numpy.asarray(ours), numpy.asarray(theirs)
    if ours.shape != theirs.shape:
        raise ValueError('outputs of shapes %s and %s' % (ours.shape, theirs.shape))
    error = numpy.mean((ours.astype(numpy.float64) - theirs.astype(numpy.float64)) ** 2)
    return float('inf') if error == 0 else 10.0 * math.log10(255.0 ** 2 / error)


# Rows, cores and runs.

def collect_rows(pattern=None):
    """The rows of every bench/peers_*.py in name order; those whose name contains `pattern`."""
    rows, names = [], set()
    for path in sorted(glob.glob(os.path.join(HERE, 'peers_*.py'))):
        module = importlib.import_module(os.path.splitext(os.path.basename(path))[0])
        for row in module.ROWS:
            if row.name in names:
                raise ValueError('two rows are named %r' % row.name)
            names.add(row.name)
            if pattern is None or pattern in row.name:
                rows.append(row)
    return rows


def opencv():
    import cv2
    return cv2


def morv_threads():
    chosen = hostsim.setting('threads')
    if chosen > 0:
        return chosen
    share = int(os.environ.get('MORV_THREAD_SHARE') or 1)
    return max(1, (os.cpu_count() or 1) // max(share, 1))


def cores(library):
    return opencv().getNumThreads() if library == 'opencv' else 1


class OneCore(object):
    """morv's pool and OpenCV at one thread while it lasts."""

    def __enter__(self):
        self.threads = hostsim.setting('threads')
        self.cv_threads = opencv().getNumThreads()
        hostsim.set_setting('threads', 1)
        opencv().setNumThreads(1)

    def __exit__(self, *_):
        hostsim.set_setting('threads', self.threads)
        opencv().setNumThreads(self.cv_threads)


def timed(row, state, call):
    if row.reset:
        row.reset(state)
    return run_once(lambda: call(state))


def best_times(row, state, calls, repeat):
    """The best of `repeat` runs of each call, the calls taking turns run by run."""
    times = [[] for _ in calls]
    for _ in range(repeat):
        for call, kept in zip(calls, times):
            kept.append(timed(row, state, call))
    return [min(kept) for kept in times]


def agreement(row, state):
    """The PSNR of each peer's output against morv's, on fresh inputs."""
    if row.reset:
        row.reset(state)
    row.morv(state)
    ours = numpy.array(row.morv_result(state), copy=True)
    found = []
    for peer in row.peers:
        if row.reset:
            row.reset(state)
        found.append(psnr(ours, peer.result(peer.run(state))))
    return found


def measure(row, repeat, per_core):
    state = row.setup(row.size)
    figures = {'psnr': agreement(row, state), 'morv_cores': morv_threads(),
               'peer_cores': [cores(peer.library) for peer in row.peers]}
    times = best_times(row, state, [row.morv] + [peer.run for peer in row.peers], repeat)
    figures['morv'], figures['peers'] = times[0], times[1:]
    one_core = [peer for peer in row.peers if peer.library == 'opencv'] or row.peers
    if per_core and row.per_core is not None and one_core:
        with OneCore():
            times = best_times(row, state, [row.morv] + [peer.run for peer in one_core], repeat)
        figures['per_core'] = (times[0], min(times[1:]), one_core[0].library)
    return figures


def resident_kb(field):
    with open('/proc/self/status') as status:
        for line in status:
            if line.startswith(field + ':'):
                return int(line.split()[1])
    raise RuntimeError('no %s in /proc/self/status' % field)


def memory_child(name, who, size):
    """In a child: the growth of the peak resident memory of one run of morv (who 'morv') or of
    peer number `who`, over what the set-up row held, in bytes."""
    row = collect_rows(name)[0]
    state = row.setup(size)
    if row.reset:
        row.reset(state)
    call = row.morv if who == 'morv' else row.peers[int(who)].run
    before = resident_kb('VmRSS')
    with open('/proc/self/clear_refs', 'w') as clear:
        clear.write('5')  # the peak starts again from what is resident now
    output = call(state)
    peak = resident_kb('VmHWM')
    del output
    print(json.dumps({'growth': max(0, peak - before) * 1024}))


def peak_memory(row, size):
    """{who: growth in bytes or None} for morv and each peer, each in a child process."""
    found = {}
    for who in ['morv'] + [str(i) for i in range(len(row.peers))]:
        command = [sys.executable, os.path.abspath(__file__), '--memory-child', row.name, who,
                   str(size)]
        try:
            output = subprocess.check_output(command)
            found[who] = json.loads(output.decode().strip().splitlines()[-1])['growth']
        except (subprocess.CalledProcessError, ValueError, IndexError):
            found[who] = None
    return found


# The table.

def verdict(ratio, target):
    if target is None:
        return ''
    return '<= %.1fx %s' % (target, 'met' if ratio <= target else 'MISSED')


def seconds(value):
    return '%.4f' % value


def report(rows, results, memory):
    """Prints the tables; gives the number of rows that disagree and of targets missed."""
    disagree = missed = 0
    line = '%-34s %9s %5s   %-26s %9s %5s %15s %7s   %s'
    print(line % ('row', 'morv s', 'cores', 'peer', 'peer s', 'cores', 'PSNR (least)', 'ratio',
                  'target'))
    for row in rows:
        figures = results[row.name]
        best = {}
        for peer, elapsed in zip(row.peers, figures['peers']):
            best[peer.library] = min(best.get(peer.library, elapsed), elapsed)
        first = True
        for peer, elapsed, found, used in zip(row.peers, figures['peers'], figures['psnr'],
                                              figures['peer_cores']):
            agrees = found >= row.psnr
            disagree += not agrees
            ratio = figures['morv'] / best[peer.library]
            target = row.targets.get(peer.library) if elapsed == best[peer.library] else None
            text = verdict(ratio, target)
            missed += 'MISSED' in text
            print((line % (row.name if first else '', seconds(figures['morv']) if first else '',
                           figures['morv_cores'] if first else '', peer.name, seconds(elapsed),
                           used, '%.1f (%g)%s' % (found, row.psnr, '' if agrees else ' NO'),
                           '%.3g' % ratio, text)).rstrip())
            first = False
    per_core_rows = [row for row in rows if 'per_core' in results[row.name]]
    if per_core_rows:
        print()
        line = '%-34s %12s %-8s %12s %7s   %s'
        print(line % ('per core (1 thread each)', 'morv s', 'peer', 'peer s', 'ratio', 'target'))
        for row in per_core_rows:
            ours, theirs, library = results[row.name]['per_core']
            text = verdict(ours / theirs, row.per_core)
            missed += 'MISSED' in text
            print((line % (row.name, seconds(ours), library, seconds(theirs),
                           '%.3g' % (ours / theirs), text)).rstrip())
    if memory:
        print()
        line = '%-34s %6s %-16s %12s   %s'
        print(line % ('peak memory beyond the inputs', 'side', 'raw bytes', 'morv',
                      'peers'))
        for row in rows:
            if row.name not in memory:
                continue
            size, found = memory[row.name]
            raw = row.raw_bytes(size)

            def shown(growth):
                if growth is None:
                    return 'failed'
                return '%.0f MB %.2fx' % (growth / 2.0 ** 20, growth / raw)

            peers = ', '.join('%s %s' % (peer.name, shown(found[str(i)]))
                              for i, peer in enumerate(row.peers))
            print((line % (row.name, size, '%.0f MB' % (raw / 2.0 ** 20), shown(found['morv']),
                           peers)).rstrip())
    return disagree, missed


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('--repeat', type=int, default=5, help='rounds of runs of each measure')
    parser.add_argument('--rows', metavar='TEXT', help='only the rows whose name contains TEXT')
    parser.add_argument('--memory-size', type=int, help='side of the peak memory runs')
    parser.add_argument('--no-memory', action='store_true', help='no peak memory figures')
    parser.add_argument('--no-per-core', action='store_true', help='no per-core figures')
    parser.add_argument('--list', action='store_true', help='print the rows\' names and stop')
    parser.add_argument('--memory-child', nargs=3, help=argparse.SUPPRESS)
    options = parser.parse_args()
    if options.memory_child:
        memory_child(*options.memory_child[:2], size=int(options.memory_child[2]))
        return 0
    rows = collect_rows(options.rows)
    if options.list:
        for row in rows:
            print(row.name)
        return 0
    results, memory = {}, {}
    for row in rows:
        print('measuring %s' % row.name, file=sys.stderr)
        results[row.name] = measure(row, options.repeat, not options.no_per_core)
    if not options.no_memory:
        for row in rows:
            size = options.memory_size or row.memory_size
            if size:
                print('peak memory of %s at %d^2' % (row.name, size), file=sys.stderr)
                memory[row.name] = (size, peak_memory(row, size))
    print('ratio = morv time / the best peer\'s time of that library (lower is faster); '
          'best of %d' % options.repeat)
    disagree, missed = report(rows, results, memory)
    if disagree:
        print('%d output(s) disagree with morv\'s' % disagree)
    print('all targets met' if not missed else '%d target(s) missed' % missed)
    return 1 if disagree or missed else 0


if __name__ == '__main__':
    sys.exit(main())
