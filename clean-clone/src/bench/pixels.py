#!/usr/bin/env python2.7
"""Pixel access speed, measured against plain Python and memcpy in the same process.

    scripts/bench [--size N] [--repeat N]

Whole-layer transfers through one pr[:, :] are set against one memcpy-speed copy of the same
bytes: a read, which makes a new str, against a str slice (a new str too); a write, into
memory that exists, against ctypes.memmove into a buffer that exists. Row-by-row transfers are
set against the same rows copied as str slices and bytearray slice assignments in the same
loop. Per-pixel subscripts (pr[x, y], tile[i], pf[x, y]) are set against a dict lookup with a
tuple key in the same loop. Each figure is the best of --repeat runs. Ratios are speed ratios:
above 1.0 is faster than the reference for the transfers; for the subscripts the ratio is the
time per subscript over the time per dict lookup, so below 1.0 is faster.

A rotation of a 2048 x 2048 RGBA layer by 30 degrees with cubic interpolation (clipped to its
bounds, so it makes as many pixels as it has) is set against a memcpy of the same bytes, and
its output pixels per second are printed.

Row writes while the plug-in holds one tile copy (a live morv.Tile) are set against the same
writes with none held. Procedure calls are set against a Python function call in the same loop:
pdb.name(x) (a lookup and a call every time) and a procedure fetched once, both of a host
procedure, and pdb.name(x) of a temporary procedure of this process, which the host runs through
the plug-in's run callback, against a direct call of that run function. scripts/morv-run on the
sample plug-in is set against python2.7 running the plug-in with the same arguments, each a new
process.

Targets: whole-layer read and write at least 0.5 of the copy's speed, row reads at least 0.6;
per-pixel subscripts at most 2x the dict lookup; row writes with a tile held at most 1.5x those
without; pdb.name(x) at most 8x the Python call, a fetched procedure 3x, the plug-in's own
procedure 8x; scripts/morv-run at most 1.5x the plug-in's own run; PNG save at most 2x zlib,
load at most 1.2x libpng. The exit status is 1 when a target is missed.

Flattening and gaussian blur are set against plain C in the same table (see bench/host.py),
PNG save and load of a 4096 x 4096 RGBA picture against zlib and libpng (bench/png_io.py).
"""
import argparse
import ctypes
import math
import os
import subprocess
import sys
import tempfile

import host
import morv
import png_io
from timing import best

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
    data = ''.join(chr(i % 251) for i in range(65536)) * (n // 65536) + 'x' * (n % 65536)
    pr = layer.get_pixel_rgn(0, 0, size, size)
    target = ctypes.create_string_buffer(n)
    everything = (slice(None), slice(None))

    def region_write():
        pr[everything] = data

    def region_read():
        pr[everything]

    def memmove():
        ctypes.memmove(target, data, n)

    def str_slice():
        data[1:]  # [:] would hand back the same object

    region_write()
    assert pr[everything] == data
    write, move = best(region_write, repeat), best(memmove, repeat)
    read, copy = best(region_read, repeat), best(str_slice, repeat)
    return [('pr[:, :] read, %d MB' % (n >> 20), read, 'str slice', copy, copy / read, 0.5),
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

    def str_rows():
        for y in rows:
            data[y * stride:(y + 1) * stride]

    def region_rows_write():
        for y in rows:
            pr[every, y] = row

    def bytearray_rows():
        for y in rows:
            target[y * stride:(y + 1) * stride] = row

    read, reference_read = best(region_rows_read, repeat), best(str_rows, repeat)
    write, reference_write = best(region_rows_write, repeat), best(bytearray_rows, repeat)
    return [('pr[:, y] read, %d rows' % size, read, 'str slices', reference_read,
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

    reference, reference_run = best(python_call, repeat), best(python_run, repeat)
    rows = [('pdb.name(x)', best(looked_up, repeat), 'f(x)', reference, 8.0),
            ('fetched name(x)', best(fetched, repeat), 'f(x)', reference, 3.0),
            ('own pdb.name(x)', best(own_procedure, repeat), 'run(name, args)',
             reference_run, 8.0)]
    morv.uninstall_temp_proc(name)
    return [('%s, %d calls' % (label, count), elapsed, reference_name, base, elapsed / base, target)
            for label, elapsed, reference_name, base, target in rows]


def runner_start(repeat):
    """scripts/morv-run on the sample plug-in against python2.7 running the plug-in itself
    with the same arguments, each a new process."""
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    plugin = os.path.join(root, 'examples', 'soft_negative.py')
    arguments = ['python-fu-soft-negative', os.path.join(root, 'examples', 'sample.png'),
                 'active', '2.0']
    directory = tempfile.mkdtemp()
    output = os.path.join(directory, 'out.png')
    runner = [os.path.join(root, 'scripts', 'morv-run'), plugin] + arguments + ['-o', output]
    direct = [sys.executable, plugin, '-run'] + arguments + ['-o', output]

    def process(command):
        def start():
            with open(os.devnull, 'w') as quiet:
                if subprocess.call(command, stdout=quiet):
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
    return [('scripts/morv-run, sample', through_runner, 'python2.7 plugin', by_python,
             through_runner / by_python, 1.5)]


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

    elapsed = best(rotate, repeat)
    reference = best(memmove, repeat)
    print 'rotate 30 degrees, cubic: %.2f million output pixels per second' % (
        size * size / elapsed / 1e6)
    return [('rotate 30deg cubic, %d^2 RGBA' % size, elapsed, 'ctypes.memmove', reference,
             reference / elapsed, None)]


def report(rows):
    print '%-32s %10s   %-17s %10s %8s   %s' % ('measure', 'seconds', 'reference', 'seconds',
                                               'ratio', 'target')
    missed = 0
    for name, elapsed, reference_name, reference, ratio, target in rows:
        if target is None:
            verdict = ''
        elif name.startswith(('pr[:, :]', 'pr[:, y] read')):
            ok = ratio >= target
            verdict = '>= %.1f %s' % (target, 'met' if ok else 'MISSED')
            missed += not ok
        else:
            ok = ratio <= target
            verdict = '<= %.1fx %s' % (target, 'met' if ok else 'MISSED')
            missed += not ok
        print '%-32s %10.4f   %-17s %10.4f %8.3g   %s' % (name, elapsed, reference_name, reference,
                                                       ratio, verdict)
    return missed


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('--size', type=int, default=4096, help='layer width and height')
    parser.add_argument('--repeat', type=int, default=5, help='runs of each measure')
    options = parser.parse_args()
    image, layer = make_layer(options.size)
    rows = whole_layer(layer, options.size, options.repeat)
    rows += row_by_row(layer, options.size, options.repeat)
    rows += per_pixel(layer, options.repeat)
    rows += rotation(options.repeat)
    rows += host.rows(options.repeat)
    rows += held_tile_writes(layer, options.size, options.repeat)
    rows += procedure_calls(options.repeat)
    rows += runner_start(options.repeat)
    rows += png_io.rows(min(options.repeat, 3))
    print 'transfers: ratio = reference time / morv time (higher is faster)'
    print 'subscripts and PNG: ratio = morv time / reference time (lower is faster)'
    missed = report(rows)
    print 'all targets met' if not missed else '%d target(s) missed' % missed
    return 1 if missed else 0


if __name__ == '__main__':
    sys.exit(main())
