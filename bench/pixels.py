#!/usr/bin/env python2.7
"""Pixel access speed, measured against plain Python and memcpy in the same process.

    scripts/bench [--size N] [--repeat N]
    bench/pixels.py [--size N] [--repeat N] [--save FILE | --beside FILE]

Whole-layer transfers through one pr[:, :] are set against one memcpy-speed copy of the same
bytes: a read, which makes a new byte string, against a bytes slice (a new one too); a write,
into memory that exists, against ctypes.memmove into a buffer that exists. Row-by-row
transfers are set against the same rows copied as bytes slices and bytearray slice assignments
in the same loop. Per-pixel subscripts (pr[x, y], tile[i], pf[x, y]) are set against a dict
lookup with a tuple key in the same loop. Each figure is the best of --repeat runs (procedure
calls, whose loops take milliseconds, of at least 20); row transfers and procedure calls take
turns with their references run by run. Ratios are speed ratios:
above 1.0 is faster than the reference for the transfers; for the subscripts the ratio is the
time per subscript over the time per dict lookup, so below 1.0 is faster.

A rotation of a 2048 x 2048 RGBA layer by 30 degrees with cubic interpolation (clipped to its
bounds, so it makes as many pixels as it has) is set against a memcpy of the same bytes, and
its output pixels per second are printed; a cubic scale of a 2048 x 2048 RGBA layer to twice its
size against a memcpy of the bytes it makes. Both take milliseconds: at least 20 runs each.
(bench/peers.py sets them against OpenCV and Pillow.)

Row writes while the plug-in holds one tile copy (a live morv.Tile) are set against the same
writes with none held. Procedure calls are set against a Python function call in the same loop:
pdb.name(x) (a lookup and a call every time) and a procedure fetched once, both of a host
procedure, and pdb.name(x) of a temporary procedure of this process, which the host runs through
the plug-in's run callback, against a direct call of that run function. scripts/morv-run on the
sample plug-in is set against the interpreter running the plug-in with the same arguments, each a
new process.

Targets: whole-layer read and write at least 0.5 of the copy's speed, row reads at least 0.6;
per-pixel subscripts at most 2x the dict lookup; row writes with a tile held at most 1.5x those
without; pdb.name(x) at most 8x the Python call, a fetched procedure 3x, the plug-in's own
procedure 8x; scripts/morv-run at most 1.5x the plug-in's own run; PNG save at most 2x zlib,
load at most 1.2x libpng; JPEG save at most 1.2x, load at most 1.1x libjpeg-turbo called
directly; TIFF save at most 1.2x libtiff's write, load at most 1.1x its read; GIF save at most
1.2x giflib's write, load at most 1.1x its read; AVIF save at most 1.2x libheif's own, load at
most 1.1x; WebP save at most 1.2x, load at most 1.1x libwebp called directly. The exit status
is 1 when a target is missed.

Flattening and gaussian blur are set against plain C in the same table (see bench/host.py),
PNG save and load of a 4096 x 4096 RGBA picture against zlib and libpng (bench/png_io.py),
JPEG save and load of a 4096 x 4096 photograph against libjpeg-turbo called from C, with
Pillow's beside them under Python 3 (bench/jpeg_io.py), TIFF save and load of a 4096 x 4096
RGB one against libtiff (bench/tiff_io.py), GIF save and load of a 4096 x 4096 indexed picture
against giflib with Pillow beside, and a save through the quantizer (bench/gif_io.py), its AVIF
save and load against libheif called directly (bench/heif_io.py), and WebP's, lossy and
lossless, against libwebp called from C, with Pillow's beside them (bench/webp_io.py).
Under Python 3 with NumPy, the NumPy levels example is set against the same work in a Python
loop (bench/levels.py).

It runs under Python 2.7 and 3. --save FILE writes the rows to FILE (JSON) in place of the
table, keeping for each measure the faster of this run and the one FILE holds; --show FILE
prints FILE's rows in place of measuring; --beside FILE prints the rows FILE holds (another
interpreter's) beside: their seconds and ratios, and the other interpreter's speed over this
one's per row (this time / that time: 1.0 or more is at least as fast; "SLOWER" below 0.95,
"within 5%" between, the measures' noise). scripts/bench saves rounds of Python 3 and Python
2.7 in turn, so that a busy spell of the machine falls on both, then shows 2.7 with 3
beside: the targets apply to the 2.7 column, the 3 column must be at least as fast row by
row. The exit status is 1 when a target is missed or a row is SLOWER.
"""
from __future__ import division, print_function

import argparse
import ctypes
import json
import math
import os
import subprocess
import sys
import tempfile

import gif_io
import host
import jpeg_io
import levels
import morv
import heif_io
import png_io
import tiff_io
import webp_io
from timing import best, best_each

RGBA = 1
PARAM_INT32, PARAM_IMAGE = 0, 13
PROC_TEMPORARY = 3
TRANSFORM_FORWARD, INTERPOLATION_CUBIC, TRANSFORM_CLIP = 0, 2, 1
TILE = 64


def make_layer(size):
    image = morv.Image(size, size, 0)
    layer = morv.Layer(image, 'bench', size, size, RGBA, 100.0, 0)
    image.add_layer(layer, 0)
    return image, layer


def whole_layer(layer, size, repeat):
    n = size * size * 4
    data = bytes(bytearray(i % 251 for i in range(65536))) * (n // 65536) + b'x' * (n % 65536)
    pr = layer.get_pixel_rgn(0, 0, size, size)
    target = ctypes.create_string_buffer(n)
    everything = (slice(None), slice(None))

    def region_write():
        pr[everything] = data

    def region_read():
        pr[everything]

    def memmove():
        ctypes.memmove(target, data, n)

    def bytes_slice():
        data[1:]  # [:] would hand back the same object

    region_write()
    assert pr[everything] == data
    write, move = best(region_write, repeat), best(memmove, repeat)
    read, copy = best(region_read, repeat), best(bytes_slice, repeat)
    return [('pr[:, :] read, %d MB' % (n >> 20), read, 'bytes slice', copy, copy / read, 0.5),
            ('pr[:, :] write, %d MB' % (n >> 20), write, 'ctypes.memmove', move, move / write, 0.5)]


def row_by_row(layer, size, repeat):
    stride = size * 4
    pr = layer.get_pixel_rgn(0, 0, size, size)
    data = pr[:, :]
    row = data[:stride]
    target = bytearray(len(data))
    rows = range(size)
    every = slice(None)

    def region_rows_read():
        for y in rows:
            pr[every, y]

    def bytes_rows():
        for y in rows:
            data[y * stride:(y + 1) * stride]

    def region_rows_write():
        for y in rows:
            pr[every, y] = row

    def bytearray_rows():
        for y in rows:
            target[y * stride:(y + 1) * stride] = row

    read, reference_read, write, reference_write = best_each(
        [region_rows_read, bytes_rows, region_rows_write, bytearray_rows], repeat)
    return [('pr[:, y] read, %d rows' % size, read, 'bytes slices', reference_read,
             reference_read / read, 0.6),
            ('pr[:, y] write, %d rows' % size, write, 'bytearray slices', reference_write,
             reference_write / write, None)]


def per_pixel(layer, repeat, block=256):
    pr = layer.get_pixel_rgn(0, 0, block, block)
    pf = morv.PixelFetcher(layer)
    tile = layer.get_tile(0, 0, 0)
    xs = ys = range(block)
    table = dict(((x, y), pr[x, y]) for y in ys for x in xs)
    value = pr[0, 0]
    count = block * block
    indices = [i % (TILE * TILE) for i in range(count)]
    keys = [(x, y) for y in ys for x in xs]

    def dict_read():
        for y in ys:
            for x in xs:
                table[x, y]

    def dict_write():
        for y in ys:
            for x in xs:
                table[x, y] = value

    def region_read():
        for y in ys:
            for x in xs:
                pr[x, y]

    def region_write():
        for y in ys:
            for x in xs:
                pr[x, y] = value

    def fetcher_read():
        for y in ys:
            for x in xs:
                pf[x, y]

    def fetcher_write():
        for y in ys:
            for x in xs:
                pf[x, y] = value

    # One subscript per step of a loop over prepared keys: ints for the tile, tuples for the
    # dict.
    def dict_keys_read():
        for key in keys:
            table[key]

    def dict_keys_write():
        for key in keys:
            table[key] = value

    def tile_read():
        for i in indices:
            tile[i]

    def tile_write():
        for i in indices:
            tile[i] = value

    read_reference, write_reference = best(dict_read, repeat), best(dict_write, repeat)
    keys_read, keys_write = best(dict_keys_read, repeat), best(dict_keys_write, repeat)
    rows = []
    for name, function, reference, reference_name in [
            ('pr[x, y] read', region_read, read_reference, 'd[x, y]'),
            ('pr[x, y] write', region_write, write_reference, 'd[x, y] ='),
            ('pf[x, y] read', fetcher_read, read_reference, 'd[x, y]'),
            ('pf[x, y] write', fetcher_write, write_reference, 'd[x, y] ='),
            ('tile[i] read', tile_read, keys_read, 'd[key]'),
            ('tile[i] write', tile_write, keys_write, 'd[key] =')]:
        elapsed = best(function, repeat)
        rows.append(('%s, %d pixels' % (name, count), elapsed, reference_name, reference,
                     elapsed / reference, 2.0))
    return rows


def held_tile_writes(layer, size, repeat):
    """Row writes while the plug-in holds one tile copy, against the same writes with none."""
    pr = layer.get_pixel_rgn(0, 0, size, size)
    row = pr[:, 0]
    rows = range(size)
    every = slice(None)

    def region_rows_write():
        for y in rows:
            pr[every, y] = row

    free = best(region_rows_write, repeat)
    tile = layer.get_tile(False, 0, 0)  # a live morv.Tile holds its copy
    held = best(region_rows_write, repeat)
    del tile
    return [('pr[:, y] write, a tile held', held, 'none held', free, held / free, 1.5)]


def procedure_calls(repeat, count=20000):
    """Procedure calls through morv.pdb against a Python function call in the same loop: a
    host procedure looked up and called, the same procedure fetched once and called, and a
    temporary procedure of this process (run by the host through the plug-in's run
    callback)."""
    image = morv.Image(16, 16, 0)
    loop = range(count)

    def function(x):
        return x

    def run(name, args):
        return args[0]

    saved = sys.argv
    sys.argv = [saved[0], '-query']
    try:
        morv.main(None, None, lambda: None, run)  # installs nothing, keeps run
    finally:
        sys.argv = saved
    name = 'bench-echo'
    morv.install_temp_proc(name, 'Gives back its argument', '', 'bench', 'bench', '2024', None,
                           None, PROC_TEMPORARY, [(PARAM_INT32, 'value', 'A number')],
                           [(PARAM_INT32, 'value', 'The number')])
    pdb = morv.pdb
    width = pdb.morv_image_width
    assert width(image) == 16 and pdb.morv_image_width(image) == 16 and pdb.bench_echo(7) == 7

    def python_call():
        for _ in loop:
            function(image)

    def python_run():
        for _ in loop:
            run(name, (7,))

    def looked_up():
        for _ in loop:
            pdb.morv_image_width(image)

    def fetched():
        for _ in loop:
            width(image)

    def own_procedure():
        for _ in loop:
            pdb.bench_echo(7)

    # A loop of these takes milliseconds: more runs than the long measures, for a true best.
    reference, reference_run, lookup, fetch, own = best_each(
        [python_call, python_run, looked_up, fetched, own_procedure], max(repeat, 20))
    rows = [('pdb.name(x)', lookup, 'f(x)', reference, 8.0),
            ('fetched name(x)', fetch, 'f(x)', reference, 3.0),
            ('own pdb.name(x)', own, 'run(name, args)', reference_run, 8.0)]
    morv.uninstall_temp_proc(name)
    return [('%s, %d calls' % (label, count), elapsed, reference_name, base, elapsed / base, target)
            for label, elapsed, reference_name, base, target in rows]


def runner_command(runner, plugin, environment):
    """How scripts/morv-run runs this interpreter: as it is for Python 2.7, with --python 3 for
    Python 3; None when it takes no --python (then it runs Python 2.7 alone)."""
    if sys.version_info[0] < 3:
        return [runner]
    command = [runner, '--python', '3']
    with open(os.devnull, 'w') as quiet:
        if subprocess.call(command + [plugin, '-query'], stdout=quiet, stderr=quiet,
                           env=environment):
            return None
    return command


def runner_start(repeat):
    """scripts/morv-run on the sample plug-in against this interpreter running the plug-in
    itself with the same arguments, each a new process."""
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    plugin = os.path.join(root, 'examples', 'soft_negative.py')
    arguments = ['py-soft-negative', os.path.join(root, 'examples', 'sample.png'),
                 'active', '2.0']
    environment = dict(os.environ)
    environment.pop('MORV_PYTHON', None)  # the interpreter is the one --python says
    runner = runner_command(os.path.join(root, 'scripts', 'morv-run'), plugin, environment)
    if runner is None:
        print('scripts/morv-run takes no --python 3: no row of it for Python %s' % version())
        return []
    directory = tempfile.mkdtemp()
    output = os.path.join(directory, 'out.png')
    runner += [plugin] + arguments + ['-o', output]
    direct = [sys.executable, plugin, '-run'] + arguments + ['-o', output]

    def process(command):
        def start():
            with open(os.devnull, 'w') as quiet:
                if subprocess.call(command, stdout=quiet, env=environment):
                    raise RuntimeError('%s failed' % ' '.join(command))
        return start

    try:
        process(runner)()  # any build it needs happens here, outside the measure
        # Process starts vary the most: three times the runs of the other measures, the two
        # commands taking turns so that a busy moment of the machine falls on both.
        times = {runner[0]: [], direct[0]: []}
        for _ in range(3 * repeat):
            for command in (runner, direct):
                times[command[0]].append(best(process(command), 1))
        through_runner, by_python = min(times[runner[0]]), min(times[direct[0]])
    finally:
        if os.path.exists(output):
            os.remove(output)
        os.rmdir(directory)
    return [('scripts/morv-run, sample', through_runner, 'python%s plugin' % version(),
             by_python, through_runner / by_python, 1.5)]


def rotation(repeat, size=2048):
    image, layer = make_layer(size)
    layer.fill(2)  # white
    n = size * size * 4
    source = ctypes.create_string_buffer(n)
    target = ctypes.create_string_buffer(n)

    def rotate():
        layer.transform_rotate(math.radians(30.0), 1, 0, 0, TRANSFORM_FORWARD,
                               INTERPOLATION_CUBIC, 0, 3, TRANSFORM_CLIP)

    def memmove():
        ctypes.memmove(target, source, n)

    elapsed = best(rotate, max(repeat, 20))
    reference = best(memmove, max(repeat, 20))
    print('rotate 30 degrees, cubic: %.2f million output pixels per second' % (
        size * size / elapsed / 1e6))
    return [('rotate 30deg cubic, %d^2 RGBA' % size, elapsed, 'ctypes.memmove', reference,
             reference / elapsed, None)]


def scaling(repeat, size=2048):
    """A layer scaled to twice its size, each run from the same pixels, against a memcpy of
    the bytes it makes."""
    n = size * size * 4
    data = bytes(bytearray(i % 251 for i in range(65536))) * (n // 65536) + b'x' * (n % 65536)
    source = ctypes.create_string_buffer(4 * n)
    target = ctypes.create_string_buffer(4 * n)
    layers = []

    def fresh():
        image, layer = make_layer(size)
        layer.get_pixel_rgn(0, 0, size, size)[:, :] = data
        layers.append((image, layer))

    def scale():
        image, layer = layers.pop()
        layer.scale(2 * size, 2 * size, 1, INTERPOLATION_CUBIC)
        morv.delete(image)

    def memmove():
        ctypes.memmove(target, source, 4 * n)

    times = []
    for _ in range(max(repeat, 20)):
        fresh()  # untimed
        times.append(best(scale, 1))
    elapsed, reference = min(times), best(memmove, max(repeat, 20))
    return [('scale 2x cubic, %d^2 RGBA' % size, elapsed, 'ctypes.memmove', reference,
             reference / elapsed, None)]


def verdict(name, ratio, target):
    """The target's column of a row, and whether the row misses it."""
    if target is None:
        return '', False
    if name.startswith(('pr[:, :]', 'pr[:, y] read')):
        ok = ratio >= target
        return '>= %.1f %s' % (target, 'met' if ok else 'MISSED'), not ok
    ok = ratio <= target
    return '<= %.1fx %s' % (target, 'met' if ok else 'MISSED'), not ok


NOISE = 0.95  # a speed below 1.0 but not below this is within the measures' noise


def comparison(speed):
    """The verdict on the other interpreter's speed over this one's."""
    if speed >= 1.0:
        return 'met'
    return 'within 5%' if speed >= NOISE else 'SLOWER'


def version():
    return '%d.%d' % sys.version_info[:2]


def report(run, beside=None):
    """Prints the rows of a run ({'python': version, 'rows': rows}); beside, another
    interpreter's run, puts its seconds and ratio by each row, and how fast it is over the
    first (this time / that time), then its rows that the first has not. Gives the number of
    targets missed and of rows where the other interpreter is SLOWER."""
    other = dict((row[0], row) for row in beside['rows']) if beside else {}
    line = '%-32s %10s   %-17s %10s %8s   %-14s'
    header = ('measure', run['python'] if beside else 'seconds', 'reference', 'seconds',
              'ratio', 'target')
    if beside:
        line += ' %10s %8s   %s'
        header += (beside['python'], 'ratio', '%s vs %s' % (beside['python'], run['python']))
    print((line % header).rstrip())
    missed = slower = 0
    for name, elapsed, reference_name, reference, ratio, target in run['rows']:
        text, miss = verdict(name, ratio, target)
        missed += miss
        cells = (name, '%.4f' % elapsed, reference_name, '%.4f' % reference, '%.3g' % ratio, text)
        if name in other:
            their = other.pop(name)
            speed = elapsed / their[1]
            judged = comparison(speed)
            slower += judged == 'SLOWER'
            cells += ('%.4f' % their[1], '%.3g' % their[4], '%.2f %s' % (speed, judged))
        elif beside:
            cells += ('-', '-', '')
        print((line % cells).rstrip())
    for name, elapsed, reference_name, reference, ratio, target in beside['rows'] if beside else []:
        if name in other:  # measured there only
            print((line % (name, '-', reference_name, '%.4f' % reference, '', '',
                           '%.4f' % elapsed, '%.3g' % ratio, '')).rstrip())
    return missed, slower


def measure(options):
    image, layer = make_layer(options.size)
    rows = whole_layer(layer, options.size, options.repeat)
    rows += row_by_row(layer, options.size, options.repeat)
    rows += per_pixel(layer, options.repeat)
    rows += rotation(options.repeat)
    rows += scaling(options.repeat)
    rows += host.rows(options.repeat)
    rows += held_tile_writes(layer, options.size, options.repeat)
    rows += procedure_calls(options.repeat)
    rows += runner_start(options.repeat)
    rows += png_io.rows(min(options.repeat, 3))
    rows += jpeg_io.rows(min(options.repeat, 3))
    rows += tiff_io.rows(min(options.repeat, 3))
    rows += gif_io.rows(min(options.repeat, 3))
    rows += heif_io.rows(min(options.repeat, 2))
    rows += webp_io.rows(min(options.repeat, 3))
    rows += levels.rows(options.repeat)
    return rows


def load(path):
    with open(path) as saved:
        return json.load(saved)


def save(path, rows):
    """Writes this run's rows to path; where path holds rows of an earlier run of the same
    interpreter, each measure keeps the row of its faster run."""
    if os.path.exists(path) and load(path)['python'] == version():
        earlier = dict((row[0], row) for row in load(path)['rows'])
        rows = [min(row, earlier.get(row[0], row), key=lambda kept: kept[1]) for row in rows]
    with open(path, 'w') as out:
        json.dump({'python': version(), 'rows': rows}, out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('--size', type=int, default=4096, help='layer width and height')
    parser.add_argument('--repeat', type=int, default=5, help='runs of each measure')
    choice = parser.add_mutually_exclusive_group()
    choice.add_argument('--save', metavar='FILE',
                        help='write the rows to FILE (the best of its runs), not the table')
    choice.add_argument('--show', metavar='FILE',
                        help='print the rows of FILE (--save) in place of measuring')
    parser.add_argument('--beside', metavar='FILE',
                        help='print the rows of FILE (--save of another interpreter) beside')
    options = parser.parse_args()
    beside = load(options.beside) if options.beside else None
    if options.show:
        run = load(options.show)
    else:
        run = {'python': version(), 'rows': measure(options)}
    if options.save:
        save(options.save, run['rows'])
        return 0
    print('transfers and NumPy: ratio = reference time / morv time (higher is faster)')
    print('subscripts, PNG, JPEG and WebP: ratio = morv time / reference time (lower is faster)')
    missed, slower = report(run, beside)
    print('all targets met' if not missed else '%d target(s) missed' % missed)
    if beside:
        print('Python %s at least as fast as %s on every row' % (beside['python'], run['python'])
              if not slower else 'Python %s SLOWER than %s on %d row(s)'
              % (beside['python'], run['python'], slower))
    return 1 if missed or slower else 0


if __name__ == '__main__':
    sys.exit(main())
