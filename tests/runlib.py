"""Runs scripts/morv-run on the build under test and reads back the pictures it writes."""
import os
import subprocess
import sys

import morv

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.normpath(os.path.join(os.environ.get('MORV_TEST_PYTHON_DIR', ''), '..', '..'))
RUNNER = os.path.join(ROOT, 'scripts', 'morv-run')
SAMPLE = os.path.join(ROOT, 'examples', 'sample.png')


def example(name):
    return os.path.join(ROOT, 'examples', name)


def morv_run(*args):
    """(exit status, stdout, stderr) of the runner, on the build as it stands and with the
    interpreter it was configured with; a sanitizer report fails the caller."""
    python = sys.executable
    with open(os.path.join(BUILD, 'CMakeCache.txt')) as cache:
        for line in cache:
            if line.startswith('PYTHON2:FILEPATH='):
                python = line.split('=', 1)[1].strip()
    env = dict(os.environ, MORV_BUILD=BUILD, MORV_SKIP_SETUP='1', PYTHON2=python)
    process = subprocess.Popen([RUNNER] + list(args), stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, env=env)
    out, err = process.communicate()
    assert 'Sanitizer' not in err and 'runtime error:' not in err, err
    return process.returncode, out, err


def pixels(path):
    """(width, height, bpp, bytes) of the one layer of a PNG file, loaded by the host."""
    image = morv.pdb.file_png_load(path, path)
    layer = image.layers[0]
    data = layer.get_pixel_rgn(0, 0, layer.width, layer.height, False, False)[:, :]
    return layer.width, layer.height, layer.bpp, data
