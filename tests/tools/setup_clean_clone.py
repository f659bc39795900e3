"""The README's quick start on a clean copy of the project, on a machine without a Python 2.7 of
its own: no PYTHON2, pyenv hidden (no pyenv on PATH, an empty HOME). Set-up must fetch and
unpack the private interpreter, build with it, and run the example with it.

The copy (the project's tracked and new files) lives in build/clean-clone/src and keeps its own
build folder there, so a later run reuses the unpacked interpreter and the build; a fresh
checkout (CI) goes the whole way. Slow the first time: registered in the plain build only.
"""
import os
import subprocess
import unittest

from projectcopy import copy_project
from runlib import BUILD, ROOT, as_text

CLONE = os.path.join(BUILD, 'clean-clone')
SOURCE = os.path.join(CLONE, 'src')
HOME = os.path.join(CLONE, 'home')


def readme_commands():
    """The commands of the README's quick start."""
    commands, inside = [], False
    with open(os.path.join(ROOT, 'README.md')) as f:
        for line in f:
            if line.startswith('## '):
                inside = line.strip() == '## Quick start'
            elif inside and line.startswith('    scripts/'):
                commands.append(line.strip())
    return commands


def machine_without_python2():
    """This environment less every way to a Python 2.7: PYTHON2, pyenv, the interpreter that
    runs this test (its PYTHONHOME and library path) and the sanitizer's preload."""
    if not os.path.isdir(HOME):
        os.makedirs(HOME)
    env = dict((key, value) for key, value in os.environ.items()
               if not key.startswith(('PYENV', 'PYTHON', 'MORV_', 'ASAN_', 'UBSAN_'))
               and key not in ('LD_LIBRARY_PATH', 'LD_PRELOAD'))
    env['PATH'] = os.pathsep.join(entry for entry in os.environ.get('PATH', '').split(os.pathsep)
                                  if entry and 'pyenv' not in entry)
    env['HOME'] = HOME
    return env


class CleanCloneTest(unittest.TestCase):

    def run_in_clone(self, command):
        process = subprocess.Popen(command, shell=True, cwd=SOURCE, env=machine_without_python2(),
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        out = process.communicate()[0]
        return process.returncode, as_text(out)

    def test_the_quick_start_works_with_the_private_python(self):
        commands = readme_commands()
        self.assertEqual([c.split()[0] for c in commands], ['scripts/setup', 'scripts/morv-run'])
        copy_project(SOURCE)
        output = os.path.join(SOURCE, 'build', 'soft-negative.png')
        if os.path.exists(output):
            os.remove(output)
        status, out = self.run_in_clone('command -v pyenv python2.7 python2; ls "$HOME"')
        self.assertEqual(out, '', 'pyenv or a python2.7 is still reachable')

        for command in commands:
            status, out = self.run_in_clone(command)
            self.assertEqual(status, 0, '%s:\n%s' % (command, out))
        private = os.path.join(SOURCE, 'build', 'python2.7', 'bin', 'python2.7')
        with open(os.path.join(SOURCE, 'build', 'CMakeCache.txt')) as f:
            self.assertIn('PYTHON2:FILEPATH=%s\n' % private, f.read())
        with open(output, 'rb') as f:
            self.assertEqual(f.read(8), b'\x89PNG\r\n\x1a\n')

        # The module and the standard library's C extensions load in the private interpreter.
        status, out = self.run_in_clone(
            "scripts/morv-python -c 'import sys, morv, ctypes, hashlib, zlib, json; "
            "print sys.prefix, hashlib.sha1(zlib.compress(\"x\")).hexdigest()[:8]'")
        self.assertEqual(status, 0, out)
        self.assertEqual(out.split()[0], os.path.join(SOURCE, 'build', 'python2.7', 'usr'))


if __name__ == '__main__':
    unittest.main()
