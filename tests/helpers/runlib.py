"""Running plug-ins in processes of their own, as a user would: through scripts/morv-run, or
`python2.7 PLUGIN.py -run ...` directly, on the build under test as it stands."""
import errno
import os
import subprocess
import sys
import types

import morv

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.path.normpath(os.path.join(os.environ.get('MORV_TEST_PYTHON_DIR', ''), '..', '..'))
RUNNER = os.path.join(ROOT, 'scripts', 'morv-run')


def cmake_python():
    """The interpreter the build was configured with."""
    with open(os.path.join(BUILD, 'CMakeCache.txt')) as f:
        for line in f:
            if line.startswith('PYTHON2:FILEPATH='):
                return line.split('=', 1)[1].strip()
    return sys.executable


def environment():
    # The build under test is used as it stands: a test must not rebuild what others run. The
    # runner's plug-ins run under the interpreter of the test (MORV_PYTHON: 2 or 3).
    return dict(os.environ, MORV_BUILD=BUILD, MORV_SKIP_SETUP='1', PYTHON2=cmake_python(),
                MORV_PYTHON=str(sys.version_info[0]))


def as_text(output):
    """A child's output as text: Python 3 decodes its bytes (UTF-8, undecodable bytes kept as
    surrogates); Python 2.7 keeps them as they are."""
    return output if isinstance(output, str) else output.decode('utf-8', 'surrogateescape')


def assert_no_sanitizer_report(text):
    # A sanitizer report in a child would otherwise pass for an expected failure.
    assert 'Sanitizer' not in text and 'runtime error:' not in text, text


def run(command, cwd=None):
    """Exit status, standard output and standard error (as text) of a command."""
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               env=environment(), cwd=cwd)
    out, err = process.communicate()
    out, err = as_text(out), as_text(err)
    assert_no_sanitizer_report(err)
    return process.returncode, out, err


def morv_run(*args):
    """Exit status, standard output and standard error of scripts/morv-run."""
    return run([RUNNER] + list(args))


def communicate_within(process, seconds, pids=lambda: []):
    """process.communicate() as text, with a generous bound: a command still going after SECONDS
    is killed, with the processes that pids() then names (the plug-ins it started, which could
    hold its pipes open), and the test fails."""
    import threading
    fired = []

    def kill():
        fired.append(True)
        for pid in [process.pid] + list(pids()):
            try:
                os.kill(pid, 9)
            except OSError:  # it has ended already
                pass
    timer = threading.Timer(seconds, kill)
    timer.start()
    try:
        out, err = process.communicate()
    finally:
        timer.cancel()
    out, err = as_text(out), as_text(err)
    assert not fired, 'still going after %d s: %s' % (seconds, err)
    assert_no_sanitizer_report(err)
    return out, err


def morv_run_within(seconds, args, pids=lambda: []):
    """morv_run with a bound on how long it may take (see communicate_within)."""
    process = subprocess.Popen([RUNNER] + list(args), stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, env=environment())
    out, err = communicate_within(process, seconds, pids)
    return process.returncode, out, err


def morv_run_on_terminal(*args):
    """Status, standard output (a pipe) and what reached the terminal that is standard
    error."""
    master, slave = os.openpty()
    process = subprocess.Popen([RUNNER] + list(args), stdout=subprocess.PIPE, stderr=slave,
                               env=environment())
    os.close(slave)
    chunks = []
    while True:
        try:
            chunk = os.read(master, 65536)
        except OSError as error:  # the terminal's other side is closed
            if error.errno != errno.EIO:
                raise
            break
        if not chunk:
            break
        chunks.append(chunk)
    out = as_text(process.stdout.read())
    status = process.wait()
    os.close(master)
    terminal = as_text(b''.join(chunks))
    assert_no_sanitizer_report(terminal)
    return status, out, terminal


def load_source(name, path):
    """The module of the Python file at path, run under name as an import would run it."""
    module = types.ModuleType(name)
    module.__file__ = path
    sys.modules[name] = module
    with open(path, 'rb') as source:
        exec(compile(source.read(), path, 'exec'), module.__dict__)
    return module


SAMPLE = os.path.join(ROOT, 'examples', 'sample.png')


def example(name):
    return os.path.join(ROOT, 'examples', name)


def pixels(path):
    """(width, height, bpp, bytes) of the one layer of a PNG file, loaded by the host."""
    image = morv.pdb.file_png_load(path, path)
    layer = image.layers[0]
    data = layer.get_pixel_rgn(0, 0, layer.width, layer.height, False, False)[:, :]
    return layer.width, layer.height, layer.bpp, data
