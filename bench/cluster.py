#!/usr/bin/env python3
"""A batch on a local Dask cluster against the same batch run locally, in one run.

    scripts/bench --cluster [--pictures N] [--workers N] [--rounds N] [--python 2|3]

N pictures (200) of 1024 x 768 go through a plug-in, once as `morv-run -j W --out-dir ...`
and once as `morv-run --cluster local:W --out-dir ...` (W workers, 4), taking turns for --rounds
rounds (2), the best time of each counting; the cluster's time includes starting its workers
and closing them, as a user's batch does. Two rows: py-soft-negative, a light run (the host's
operations; the cluster's start-up weighs most there), and py-sepia, pixels worked in Python
(a run of a few tenths of a second, as most photographs' plug-ins take). The outputs must be
the same bytes, and the cluster's time at most TARGET times the local batch's; the exit status
is 1 otherwise. Python 3 runs this file; the plug-in runs under --python (2, the reference)."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

import numpy
from PIL import Image

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RUNNER = os.path.join(ROOT, 'scripts', 'morv-run')
TARGET = 1.2
ROWS = [('py-soft-negative', 'soft_negative.py', ['active', '1.5']),
        ('py-sepia', 'sepia.py', ['active', '0.8'])]


def make_pictures(folder, count, width=1024, height=768):
    y, x = numpy.mgrid[0:height, 0:width]
    for i in range(count):
        rgb = numpy.stack([(x * 3 + i * 7) % 256, (y * 5 + i * 11) % 256, ((x ^ y) + i) % 256], axis=2)
        Image.fromarray(rgb.astype(numpy.uint8)).save(os.path.join(folder, 'p%03d.png' % i))


def timed(args, python):
    environment = dict(os.environ, MORV_SKIP_SETUP='1', MORV_PYTHON=python)
    start = time.monotonic()
    process = subprocess.run([RUNNER, '--quiet'] + args, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, env=environment)
    seconds = time.monotonic() - start
    if process.returncode != 0:
        sys.stderr.write(process.stderr.decode('utf-8', 'replace'))
        raise SystemExit('the batch failed: %s' % ' '.join(args))
    return seconds


def contents(folder):
    result = {}
    for name in os.listdir(folder):
        with open(os.path.join(folder, name), 'rb') as f:
            result[name] = f.read()
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--pictures', type=int, default=200)
    parser.add_argument('--workers', type=int, default=4)
    parser.add_argument('--rounds', type=int, default=2)
    parser.add_argument('--python', choices=('2', '3'), default='2')
    options = parser.parse_args()
    work = tempfile.mkdtemp(prefix='morv-bench-cluster-')
    try:
        inputs = os.path.join(work, 'in')
        os.mkdir(inputs)
        make_pictures(inputs, options.pictures)
        runs = {'local': ['-j', str(options.workers)],
                'cluster': ['--cluster', 'local:%d' % options.workers]}
        status = 0
        for procedure, plugin, args in ROWS:
            best = {}
            for round_number in range(options.rounds):
                for name, extra in runs.items():
                    out = os.path.join(work, name)
                    shutil.rmtree(out, ignore_errors=True)
                    seconds = timed(extra + ['--out-dir', out, os.path.join(ROOT, 'examples', plugin),
                                             procedure, inputs] + args, options.python)
                    best[name] = min(best.get(name, seconds), seconds)
                    print('%s, round %d, %-7s %7.2f s' % (procedure, round_number + 1, name, seconds))
            same = contents(os.path.join(work, 'local')) == contents(os.path.join(work, 'cluster'))
            ratio = best['cluster'] / best['local']
            print('%d pictures of 1024 x 768, %s, Python %s' % (options.pictures, procedure, options.python))
            print('  local batch, -j %d:             %7.2f s' % (options.workers, best['local']))
            print('  local cluster of %d workers:     %7.2f s' % (options.workers, best['cluster']))
            print('  cluster / local: %.2fx (target <= %.1fx: %s); outputs %s'
                  % (ratio, TARGET, 'met' if ratio <= TARGET else 'MISSED',
                     'the same bytes' if same else 'DIFFER'))
            if not same or ratio > TARGET:
                status = 1
        return status
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
