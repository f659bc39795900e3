"""pytest fixtures for testing morv plug-ins against the simulated host (Python 3).

Load it with `python3 -m pytest -p morvtest tests/` (with the modules' folder, build/out/python3,
on PYTHONPATH), or through the wheel's pytest11 entry point. Every test starts and ends with an
empty host (no images, procedures, calls or faults left from another test); the fixtures:

- `host`: the control module hostsim, just reset (its calls(), messages(), pixels(), ...);
- `image`: makes an image: image("photo.png") loads a file through file-load, image(64, 48)
  or image("64x48") makes a white RGB image with one layer, as the runner's WxH does;
- `calls`: the host's call log: calls.names(), calls.named("morv_image_new"),
  calls.procedures() (the procedures run through the PDB), calls.clear();
- `fail`: fault injection: fail("morv_image_new", times=1) makes the next call of that host
  function fail (times=-1: every call), fail.clear() stops them;
- `run_procedure`: run_procedure("plugin.py", "py-name", image, layer, 0.8) queries the plug-in
  file as the host does and runs the procedure in this process, returning its return values
  (None, one value or a tuple) or raising ProcedureError with the host's error of the run.
"""
import os
import re
import runpy
import sys

import pytest

import hostsim
import morv
import morvplugin
from morvconst import NORMAL_MODE, RGB, RGB_IMAGE, WHITE_FILL

__all__ = ['CallLog', 'ProcedureError', 'Faults', 'make_image', 'calls', 'fail', 'host',
           'image', 'run_procedure']

SIZE = re.compile(r'^(\d+)x(\d+)$')


class ProcedureError(RuntimeError):
    """A procedure run by run_procedure that failed; its text is the host's error of the run
    (the message the runner prints), else the call's own."""


def make_image(source, height=None):
    """An image: `source` a file name (loaded through file-load, which goes by the file's first
    bytes), a width with `height`, or "WxH"; a sized image is RGB with one white layer,
    "Background"."""
    if height is None and isinstance(source, str):
        size = SIZE.match(source)
        if not size:
            return morv.pdb.file_load(source, source)
        source, height = int(size.group(1)), int(size.group(2))
    if height is None:
        raise TypeError('image() takes a file name, "WxH" or a width and a height, got %r'
                        % (source,))
    image = morv.Image(source, height, RGB)
    layer = morv.Layer(image, 'Background', source, height, RGB_IMAGE, 100.0, NORMAL_MODE)
    image.add_layer(layer, 0)
    layer.fill(WHITE_FILL)
    return image


class CallLog(object):
    """The host's log of calls of its functions, as (name, arguments) pairs."""

    def __iter__(self):
        return iter(hostsim.calls())

    def __len__(self):
        return len(hostsim.calls())

    def names(self):
        """The names of the logged calls, in order."""
        return [name for name, _ in hostsim.calls()]

    def named(self, name):
        """The argument tuples of the logged calls of the function name."""
        return hostsim.calls_named(name)

    def procedures(self):
        """The names of the procedures run through the procedural database, in order, as the
        host lists them (dashes: morv.pdb.plug_in_gauss is plug-in-gauss)."""
        return [args[0].replace('_', '-') for name, args in hostsim.calls()
                if name in ('morv_run_procedure', 'morv_run_procedure2')]

    def clear(self):
        """Empties the log, so that a test sees only the calls after this one."""
        hostsim.clear_calls()


class Faults(object):
    """Fault injection: calling it makes a host function fail."""

    def __call__(self, name, times=1):
        """Makes the next `times` calls of the host function name fail (-1: every call,
        0: no more)."""
        hostsim.fail(name, times)

    def clear(self):
        """No more injected faults."""
        hostsim.clear_faults()


class PluginFiles(object):
    """Plug-in files queried into the host, each once per test, each with a procedure set of
    its own (so that a file declaring procedures can be loaded again in the next test)."""

    def __init__(self, monkeypatch):
        self.monkeypatch = monkeypatch
        self.queried = set()

    def query(self, path):
        path = os.path.abspath(path)
        if path in self.queried:
            return
        plugin = morvplugin.Plugin()
        self.monkeypatch.setattr(morvplugin, 'procedure', plugin.procedure)
        self.monkeypatch.setattr(morvplugin, 'main', plugin.main)
        self.monkeypatch.setattr(sys, 'argv', [path, '-query'])
        runpy.run_path(path, run_name='__main__')
        self.queried.add(path)

    def run(self, path, name, *args, **kwargs):
        self.query(path)
        try:
            procedure = morv.pdb[name]
        except KeyError:
            raise ProcedureError('%s has no procedure %s' % (os.path.basename(path), name))
        try:
            return procedure(*args, **kwargs)
        except RuntimeError as error:
            raise ProcedureError(hostsim.pdb_error() or str(error))


@pytest.fixture(autouse=True)
def host():
    """The control module hostsim, with the host emptied before and after the test."""
    hostsim.reset()
    yield hostsim
    hostsim.reset()


@pytest.fixture
def image(host):
    """image(file name), image(width, height) or image("WxH"): a new morv.Image."""
    return make_image


@pytest.fixture
def calls(host):
    """The host's call log (CallLog)."""
    return CallLog()


@pytest.fixture
def fail(host):
    """fail(name, times=1): makes host functions fail (Faults); cleared after the test."""
    return Faults()


@pytest.fixture
def run_procedure(host, monkeypatch):
    """run_procedure(plug-in file, procedure, *args, run_mode=...): the procedure's return
    values, or ProcedureError with the host's error of the run."""
    return PluginFiles(monkeypatch).run
