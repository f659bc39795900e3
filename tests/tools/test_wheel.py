"""The wheel, as a user makes and installs it: built from a copy of the project by Debian's
Python 3 with Debian's build packages (`python3 -m build --no-isolation --wheel`), installed with
pip into a new virtual environment that sees nothing of the system's packages, where `import
morv` and the morv-run command work from the installation alone: the example sepia.py gives the
pixels scripts/morv-run gives on the tree. Then pip installs the source tree itself
(--no-build-isolation) into an environment that sees Debian's build backend.

The copy (build/wheel-test/src) keeps its build/wheel between runs, so a later run builds only
what changed. Python 3 only, in the plain build only: the wheel is a build of its own.
"""
from __future__ import print_function

import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

from projectcopy import copy_project
from runlib import BUILD, SAMPLE, as_text, communicate_within, example, morv_run, pixels

DEBIAN_PYTHON = '/usr/bin/python3'
WORK = os.path.join(BUILD, 'wheel-test')
SOURCE = os.path.join(WORK, 'src')
# Generous bounds of the commands: a wheel built from nothing builds the whole host.
BUILD_SECONDS = 1500
COMMAND_SECONDS = 300

# What the wheel must hold (it may hold more: stubs, other modules), at the top of
# site-packages, and the search path each library's RUNPATH must be.
MODULES = ['morv.so', 'gobject.so', 'morvcolor.so', 'hostsim.so']
HOST_LIBRARIES = ['morv.libs/libmorv.so', 'morv.libs/libmorvbase.so', 'morv.libs/libmorvcolor.so']
PYTHON_FILES = ['morvconst.py', 'morvplugin.py', 'pygtk.py', 'morv_runner.py', 'morvtest.py',
                'morv.pyi', 'morvplugin.pyi', 'morvcolor.pyi', 'morvconst.pyi', 'py.typed']
RUNPATHS = dict([(name, '$ORIGIN/morv.libs') for name in MODULES] +
                [(name, '$ORIGIN') for name in HOST_LIBRARIES])

# Run by an installed interpreter: where each module and each host library it loaded came from.
WHERE_FROM = '''
import gobject, hostsim, morv, morvcolor, morvconst, morvplugin, pygtk
for module in (gobject, hostsim, morv, morvcolor, morvconst, morvplugin, pygtk):
    print(module.__file__)
with open('/proc/self/maps') as maps:
    print('\\n'.join(sorted(set(line.split()[-1] for line in maps if '/libmorv' in line))))
'''


def clean_environment():
    """This environment less what points into the build under test or the sanitizer: the
    installation alone must be enough."""
    return dict((key, value) for key, value in os.environ.items()
                if not key.startswith(('PYTHON', 'MORV_', 'ASAN_', 'UBSAN_', 'PIP_', 'VIRTUAL_ENV'))
                and key not in ('LD_LIBRARY_PATH', 'LD_PRELOAD'))


def run(command, seconds=COMMAND_SECONDS, cwd=None):
    """Exit status and output (standard output, then error) of a command run in the clean
    environment."""
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               env=clean_environment(), cwd=cwd)
    out, err = communicate_within(process, seconds)
    return process.returncode, out + err


def missing_tools():
    """What Debian's Python 3 lacks of what the wheel's build and installation need."""
    if not os.path.exists(DEBIAN_PYTHON):
        return 'no %s' % DEBIAN_PYTHON
    missing = [module for module in ('build', 'venv', 'ensurepip', 'setuptools', 'wheel')
               if subprocess.call([DEBIAN_PYTHON, '-c', 'import ' + module],
                                  stderr=open(os.devnull, 'w')) != 0]
    return missing and '%s has no %s (scripts/setup installs python3-build, python3-venv, ...)' % (
        DEBIAN_PYTHON, ', '.join(missing))


def runpath(library):
    """The RUNPATH (or RPATH) of a shared library, by readelf."""
    out = as_text(subprocess.check_output(['readelf', '-d', library]))
    for line in out.splitlines():
        if '(RUNPATH)' in line or '(RPATH)' in line:
            return line.split('[', 1)[1].rsplit(']', 1)[0]
    return None


@unittest.skipIf(sys.version_info[0] < 3, 'the wheel is for Python 3')
@unittest.skipIf('libasan' in os.environ.get('LD_PRELOAD', ''),
                 'the wheel is built and tested in the plain build')
class WheelTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        missing = missing_tools()
        if missing:
            if os.environ.get('CI'):
                raise AssertionError(missing)
            raise unittest.SkipTest(missing)
        copy_project(SOURCE)
        cls.dir = tempfile.mkdtemp(prefix='morv-wheel-')
        dist = os.path.join(cls.dir, 'dist')
        status, out = run([DEBIAN_PYTHON, '-m', 'build', '--no-isolation', '--wheel', '--outdir',
                           dist, SOURCE], BUILD_SECONDS)
        assert status == 0, out
        wheels = os.listdir(dist)
        assert len(wheels) == 1, wheels
        cls.wheel = os.path.join(dist, wheels[0])

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def venv(self, name, *options):
        """A new virtual environment of Debian's Python 3: its bin folder."""
        path = os.path.join(self.dir, name)
        status, out = run([DEBIAN_PYTHON, '-m', 'venv'] + list(options) + [path])
        self.assertEqual(status, 0, out)
        return os.path.join(path, 'bin')

    def assertInstalledIn(self, bin_dir):
        """Every module and host library the installed interpreter loads comes from its
        environment."""
        status, out = run([os.path.join(bin_dir, 'python'), '-c', WHERE_FROM], cwd=self.dir)
        self.assertEqual(status, 0, out)
        prefix = os.path.dirname(bin_dir) + os.sep
        paths = out.split()
        self.assertEqual(len(paths), 7 + 3, out)
        for path in paths:
            self.assertTrue(path.startswith(prefix), (path, prefix))

    def test_the_wheel_holds_the_modules_the_host_and_the_command(self):
        python_tag = 'cp%d%d' % tuple(int(part) for part in as_text(subprocess.check_output(
            [DEBIAN_PYTHON, '-c', 'import sys; print("%d %d" % sys.version_info[:2])'])).split())
        self.assertTrue(os.path.basename(self.wheel).startswith('morv-'), self.wheel)
        self.assertIn('-%s-%s-linux_' % (python_tag, python_tag), self.wheel)
        with zipfile.ZipFile(self.wheel) as wheel:
            names = wheel.namelist()
            for name in MODULES + HOST_LIBRARIES + PYTHON_FILES:
                self.assertIn(name, names)
            info = [name for name in names if name.endswith('.dist-info/entry_points.txt')]
            self.assertEqual(len(info), 1, names)
            entry_points = as_text(wheel.read(info[0]))
            self.assertIn('[console_scripts]\nmorv-run = morv_runner:command\n', entry_points)
            self.assertIn('[pytest11]\nmorvtest = morvtest\n', entry_points)
            unpacked = os.path.join(self.dir, 'unpacked')
            wheel.extractall(unpacked, list(RUNPATHS))
        # The libraries find each other through $ORIGIN, never through the build's folders.
        for name, expected in sorted(RUNPATHS.items()):
            self.assertEqual(runpath(os.path.join(unpacked, name)), expected, name)

    def test_a_fresh_environment_runs_a_plugin_from_the_wheel_alone(self):
        bin_dir = self.venv('fresh')
        status, out = run([os.path.join(bin_dir, 'pip'), 'install', '--no-deps', '--no-index',
                           self.wheel])
        self.assertEqual(status, 0, out)
        self.assertInstalledIn(bin_dir)

        # The same run through the installed command (from a folder outside the tree) and
        # through scripts/morv-run on the build under test gives the same pixels.
        installed = os.path.join(self.dir, 'installed.png')
        tree = os.path.join(self.dir, 'tree.png')
        arguments = [example('sepia.py'), 'py-sepia', SAMPLE, 'active', '0.8', '--quiet']
        status, out = run([os.path.join(bin_dir, 'morv-run')] + arguments + ['-o', installed],
                          cwd=self.dir)
        self.assertEqual((status, out), (0, 'status: success\n'))
        status, out, err = morv_run(*(arguments + ['-o', tree]))
        self.assertEqual(status, 0, err)
        self.assertEqual(pixels(installed), pixels(tree))
        self.assertNotEqual(pixels(installed), pixels(SAMPLE))

        status, out = run([os.path.join(bin_dir, 'morv-run'), example('sepia.py'), '-query'],
                          cwd=self.dir)
        self.assertEqual(status, 0, out)
        self.assertTrue(out.startswith('py-sepia: '), out)

    def test_pip_installs_the_source_tree_with_the_systems_build_backend(self):
        bin_dir = self.venv('from-source', '--system-site-packages')
        status, out = run([os.path.join(bin_dir, 'pip'), 'install', '--no-deps', '--no-index',
                           '--no-build-isolation', SOURCE], BUILD_SECONDS)
        self.assertEqual(status, 0, out)
        self.assertInstalledIn(bin_dir)
        status, out = run([os.path.join(bin_dir, 'morv-run'), example('sepia.py'), 'py-sepia',
                           '64x48', 'active', '1.0', '--quiet'], cwd=self.dir)
        self.assertEqual((status, out), (0, 'status: success\n'))


if __name__ == '__main__':
    unittest.main()
