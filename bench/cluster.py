#!/usr/bin/env python3
"""A batch on a local Dask cluster against the same batch run locally, in one run.

    scripts/bench --cluster [--pictures N] [--workers N] [--rounds N] [--python 2|3]

N pictures (200) of 1024 x 768 go through examples/soft_negative.py, once as
`morv-run -j W --out-dir ...` and once as `morv-run --cluster local:W --out-dir ...` (W
workers, 4), taking turns for --rounds rounds (2), the best time of each counting; the
cluster's time includes starting its workers, as a user's batch does. The outputs must be the
same bytes, and the cluster's time at most TARGET times the local batch's; the exit status is 1
otherwise. Python 3 runs this file; the plug-in runs under --python (2, the reference)."""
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
PLUGIN = os.path.join(ROOT, 'examples', 'soft_negative.py')
TARGET = 1.2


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
        best = {}
        for round_number in range(options.rounds):
            for name, extra in runs.items():
                out = os.path.join(work, name)
                shutil.rmtree(out, ignore_errors=True)
                seconds = timed(extra + ['--out-dir', out, PLUGIN, 'py-soft-negative', inputs,
                                         'active', '1.5'], options.python)
                best[name] = min(best.get(name, seconds), seconds)
                print('round %d, %-7s %7.2f s' % (round_number + 1, name, seconds))
        same = contents(os.path.join(work, 'local')) == contents(os.path.join(work, 'cluster'))
        ratio = best['cluster'] / best['local']
        print('%d pictures of 1024 x 768, py-soft-negative, Python %s' % (options.pictures, options.python))
        print('  local batch, -j %d:             %7.2f s' % (options.workers, best['local']))
        print('  local cluster of %d workers:     %7.2f s' % (options.workers, best['cluster']))
        print('  cluster / local: %.2fx (target <= %.1fx: %s); outputs %s'
              % (ratio, TARGET, 'met' if ratio <= TARGET else 'MISSED',
                 'the same bytes' if same else 'DIFFER'))
        return 0 if same and ratio <= TARGET else 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
