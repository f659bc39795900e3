"""The commands' set-up stamp (scripts/common.sh): a built tree is taken as it stands until a
source file or directory changes, appears or goes, the interpreter differs, pyenv gains a
Python or the module is gone.

Each case runs the shell functions on a small tree of the project's shape in a temporary
directory; nothing is built.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
COMMON = os.path.join(ROOT, 'scripts', 'common.sh')


class SetupStamp(unittest.TestCase):

    def setUp(self):
        self.top = tempfile.mkdtemp(prefix='morv-stamp-')
        self.root = os.path.join(self.top, 'morv')  # the project; pyenv beside it
        self.pyenv = os.path.join(self.top, 'pyenv')
        files = ['scripts/common.sh', 'CMakeLists.txt', 'README.md', 'src/pdb/pdb.cpp',
                 'hostsim/core/registry.cpp', 'examples/plugin.py', 'bench/reference.c',
                 'build/out/python/morv.so', '../pyenv/versions/2.7.18/bin/python2.7']
        for name in files:
            path = self.path(name)
            if not os.path.isdir(os.path.dirname(path)):
                os.makedirs(os.path.dirname(path))
            if name == 'scripts/common.sh':
                shutil.copy(COMMON, path)
            else:
                open(path, 'w').close()
        # Everything made an hour ago, the set-up begun half an hour ago.
        self.past = time.time() - 3600
        for directory, subdirectories, names in os.walk(self.top):
            for name in subdirectories + names:
                os.utime(os.path.join(directory, name), (self.past, self.past))
        for directory in (self.top, self.root):
            os.utime(directory, (self.past, self.past))
        start = self.path('build/start')
        open(start, 'w').close()
        os.utime(start, (self.past + 1800, self.past + 1800))
        self.assertEqual(self.shell('MORV_PYTHON2_FOUND="$1"; morv_write_stamp "$2"',
                                    sys.executable, start), 0)
        os.remove(start)

    def tearDown(self):
        shutil.rmtree(self.top)

    def path(self, name):
        return os.path.join(self.root, name)

    def shell(self, script, *args, **env):
        environment = dict(os.environ, PYENV_ROOT=self.pyenv)
        environment.pop('PYTHON2', None)
        environment.pop('MORV_BUILD', None)
        environment.update(env)
        command = ['bash', '-c', 'source "%s" && %s' % (self.path('scripts/common.sh'), script),
                   'stamp-test'] + list(args)
        return subprocess.call(command, env=environment)

    def current(self, **env):
        return self.shell('morv_setup_is_current', **env) == 0

    def now(self, name):
        os.utime(self.path(name), None)

    def test_an_unchanged_tree_is_current(self):
        self.assertTrue(self.current())
        self.assertTrue(self.current(PYTHON2=sys.executable))
        self.assertEqual(self.shell('morv_setup_is_current && [ "$MORV_PYTHON2_FOUND" = "$1" ]',
                                    sys.executable), 0)

    def test_changes_the_build_reads_count(self):
        changes = [
            lambda: self.now('src/pdb/pdb.cpp'),                      # a source edited in place
            lambda: self.now('CMakeLists.txt'),
            lambda: self.now('scripts/common.sh'),               # the list of packages
            lambda: open(self.path('hostsim/core/new.cpp'), 'w').close(),
            lambda: os.remove(self.path('src/pdb/pdb.cpp')),
            lambda: os.rename(self.path('src/pdb/pdb.cpp'), self.path('src/pdb/moved.cpp')),
            lambda: os.remove(self.path('build/out/python/morv.so')),
            lambda: os.remove(self.path('build/setup.stamp')),
            lambda: self.now('../pyenv/versions'),                  # a Python installed with pyenv
            lambda: self.now('bench/reference.c'),                 # a C reference the build compiles
        ]
        for number, change in enumerate(changes):
            self.tearDown()
            self.setUp()
            change()
            self.assertFalse(self.current(), number)

    def test_another_interpreter_is_not_current(self):
        self.assertFalse(self.current(PYTHON2='/usr/bin/python2.7-elsewhere'))
        # With PYTHON2 naming the stamp's interpreter, pyenv is not looked at.
        self.now('../pyenv/versions')
        self.assertTrue(self.current(PYTHON2=sys.executable))

    def test_what_the_build_never_reads_does_not_count(self):
        self.now('examples/plugin.py')
        self.now('README.md')
        open(self.path('out.png'), 'w').close()  # a plug-in's output next to the sources
        self.now('build/out/python/morv.so')     # the build's own outputs
        self.assertTrue(self.current())


if __name__ == '__main__':
    unittest.main()
