"""The interpreter the commands run: Python 2.7 by default, Python 3 with --python 3 or
MORV_PYTHON=3 (the option wins), each with its own build of the modules; what set-up passes to
CMake and keeps in its stamp for both interpreters.

The commands run on the build under test as it stands (MORV_SKIP_SETUP=1); the set-up cases run
the shell functions of scripts/common.sh on a small tree, with a stand-in cmake that only notes
its arguments.
"""
from __future__ import print_function

import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import time
import unittest

from runlib import BUILD, ROOT, RUNNER, assert_no_sanitizer_report, environment

COMMON = os.path.join(ROOT, 'scripts', 'common.sh')
MORV_PYTHON = os.path.join(ROOT, 'scripts', 'morv-python')
RUNNER_SOURCE = os.path.join(ROOT, 'scripts', 'morv_runner.py')
MODULES = {'2': os.path.join(BUILD, 'out', 'python'), '3': os.path.join(BUILD, 'out', 'python3')}


def configured(name):
    """The interpreter the build under test was configured with for PYTHON2 or PYTHON3."""
    with open(os.path.join(BUILD, 'CMakeCache.txt')) as f:
        for line in f:
            if line.split(':', 1)[0] == name and '=' in line:
                return line.split('=', 1)[1].strip()
    return None


PYTHONS = {'2': configured('PYTHON2'), '3': configured('PYTHON3')}


def text(data):
    return data if isinstance(data, str) else data.decode('utf-8', 'replace')


def run(command, **env):
    """Exit status, standard output and standard error; env is added to the environment, a
    value of None removes the variable."""
    environ = dict(environment(), PYTHON3=PYTHONS['3'] or '')
    environ.pop('MORV_PYTHON', None)
    for key, value in env.items():
        if value is None:
            environ.pop(key, None)
        else:
            environ[key] = value
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=environ)
    out, err = process.communicate()
    out, err = text(out), text(err)
    assert_no_sanitizer_report(err)
    return process.returncode, out, err


# What an interpreter says of itself: its major version and where morv came from.
WHO = "import sys, os, morv; print('%d %s' % (sys.version_info[0], os.path.dirname(morv.__file__)))"

PROBE = textwrap.dedent('''\
    import sys
    import morv
    from morvconst import PARAM_INT32, PROC_PLUG_IN

    def query():
        morv.install_procedure('probe-version', 'Says its interpreter', '', '', '', '', None, None,
                               PROC_PLUG_IN, [(PARAM_INT32, 'run-mode', 'The run mode')], [])

    def run(name, args):
        sys.stdout.write('run by Python %d\\n' % sys.version_info[0])

    morv.main(None, None, query, run)
    ''')


@unittest.skipUnless(PYTHONS['3'] and os.path.isfile(os.path.join(MODULES['3'], 'morv.so')),
                     'no Python 3 build')
class ChoiceTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix='morv-choice-')
        cls.plugin = os.path.join(cls.dir, 'probe.py')
        with open(cls.plugin, 'w') as f:
            f.write(PROBE)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def test_morv_python_runs_the_chosen_interpreter_with_its_modules(self):
        cases = [
            ([], {}, '2'),
            (['--python', '2'], {}, '2'),
            (['--python', '3'], {}, '3'),
            ([], {'MORV_PYTHON': '3'}, '3'),
            ([], {'MORV_PYTHON': '2'}, '2'),
            (['--python', '2'], {'MORV_PYTHON': '3'}, '2'),
            (['--python', '3'], {'MORV_PYTHON': '2'}, '3'),
        ]
        for args, env, version in cases:
            status, out, err = run([MORV_PYTHON] + args + ['-c', WHO], **env)
            self.assertEqual((status, out, err), (0, '%s %s\n' % (version, MODULES[version]), ''),
                             (args, env))

    def test_morv_run_runs_the_plugin_and_its_query_with_the_chosen_interpreter(self):
        cases = [
            ([self.plugin, 'probe-version'], {}, '2'),
            (['--python', '3', self.plugin, 'probe-version'], {}, '3'),
            ([self.plugin, '--python', '3', 'probe-version'], {}, '3'),
            (['--quiet', self.plugin, 'probe-version', '--python', '3'], {}, '3'),
            ([self.plugin, 'probe-version'], {'MORV_PYTHON': '3'}, '3'),
            (['--python', '2', self.plugin, 'probe-version'], {'MORV_PYTHON': '3'}, '2'),
        ]
        for args, env, version in cases:
            status, out, err = run([RUNNER] + args, **env)
            self.assertEqual(status, 0, (args, env, err))
            self.assertIn('run by Python %s\n' % version, out, (args, env))
        for version in '23':
            status, out, err = run([RUNNER, '--python', version, self.plugin, '-query'])
            self.assertEqual((status, out.splitlines()[0], err),
                             (0, 'probe-version: Says its interpreter', ''), version)

    def test_the_value_of_a_choice_is_checked(self):
        usage = 'usage: morv-run [--quiet] PLUGIN.py PROCEDURE'
        cases = [
            ([MORV_PYTHON, '--python', '4', '-c', 'pass'], {},
             "morv: --python must be 2 or 3, not '4'\n"),
            ([MORV_PYTHON, '--python'], {}, "morv: --python must be 2 or 3, not ''\n"),
            ([MORV_PYTHON, '-c', 'pass'], {'MORV_PYTHON': '3.11'},
             "morv: MORV_PYTHON must be 2 or 3, not '3.11'\n"),
            ([RUNNER, self.plugin, 'probe-version'], {'MORV_PYTHON': 'three'},
             "morv: MORV_PYTHON must be 2 or 3, not 'three'\n"),
            ([RUNNER, '--python', '27', self.plugin, 'probe-version'], {},
             "morv: --python must be 2 or 3, not '27'\n" + usage),
            ([RUNNER, self.plugin, 'probe-version', '--python'], {},
             'morv: --python needs a value\n' + usage),
        ]
        for command, env, message in cases:
            status, out, err = run(command, **env)
            self.assertEqual((status, out), (2, ''), (command, env, err))
            self.assertTrue(err.startswith(message), (command, env, err))

    def test_the_runner_refuses_a_choice_of_another_interpreter(self):
        for version, other in (('2', '3'), ('3', '2')):
            status, out, err = run([PYTHONS[version], RUNNER_SOURCE, '--python', other,
                                    self.plugin, 'probe-version'])
            self.assertEqual((status, out, err), (
                2, '', 'morv: --python %s given to a runner under Python %s\n' % (other, version)))


def other_python3s():
    """The Python 3s besides the build's that scripts/test gives a quick pass (the shell
    function of common.sh): {version: interpreter}."""
    out = subprocess.check_output(['bash', '-c', 'source "%s" && morv_other_python3s' % COMMON],
                                  env=dict(environment(), MORV_PYTHON3_FOUND=PYTHONS['3'] or ''))
    found = {}
    for line in text(out).splitlines():
        word, python, detail = line.split(' ', 2)
        if word == 'run':
            found[detail] = python
    return found


def version_key(version):
    return tuple(int(part) for part in version.split('.'))


@unittest.skipUnless(PYTHONS['3'], 'no Python 3 build')
class ConfigureTest(unittest.TestCase):
    """CMake on a built tree takes the PYTHON3 it is given, whatever the cache holds from the
    interpreter before: the headers, and a module that the new interpreter imports. The newest
    Python 3 may be newer than CMake's FindPython knows (its sysconfig answers then)."""

    def setUp(self):
        self.build = tempfile.mkdtemp(prefix='morv-configure-')

    def tearDown(self):
        shutil.rmtree(self.build)

    def cmake(self, *args):
        """Exit status and output of cmake, without the sanitizer's runtime of the tests."""
        env = dict((key, value) for key, value in os.environ.items()
                   if key not in ('LD_PRELOAD', 'ASAN_OPTIONS', 'UBSAN_OPTIONS'))
        process = subprocess.Popen(['cmake'] + list(args), stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, env=env)
        out = text(process.communicate()[0])
        return process.returncode, out

    def configure(self, python):
        return self.cmake('-S', ROOT, '-B', self.build, '-DMORV_PYTHON2=OFF', '-DMORV_TESTS=OFF',
                          '-DPYTHON3=' + python)

    def assertBuiltFor(self, python):
        status, out = self.configure(python)
        self.assertEqual(status, 0, out)
        include = text(subprocess.check_output(
            [python, '-c', 'import sysconfig; print(sysconfig.get_paths()["include"])'])).strip()
        with open(os.path.join(self.build, 'hostsim', 'CMakeFiles',
                               'morvcolor_py_py3.dir', 'flags.make')) as f:
            flags = f.read()
        self.assertIn(include, flags, python)
        others = [word for word in flags.split()
                  if 'include/python3' in word and include not in word]
        self.assertEqual(others, [], python)
        status, out = self.cmake('--build', self.build, '--target', 'morvcolor_py_py3',
                                 'gobject_py3')
        self.assertEqual(status, 0, out)
        status, out, err = run([python, '-c', 'import sys; sys.path.insert(0, sys.argv[1]); '
                                'import morvcolor; print(morvcolor.__file__)',
                                os.path.join(self.build, 'out', 'python3')], PYTHONPATH=None)
        self.assertEqual((status, out, err), (0, os.path.join(
            self.build, 'out', 'python3', 'morvcolor.so\n'), ''), python)

    def test_a_built_tree_takes_the_python3_it_is_given(self):
        others = other_python3s()
        if not others:
            self.skipTest('no Python 3 but the build\'s own on this machine')
        # The newest (where FindPython may be too old), the oldest, and one of the build's own
        # minor version (whose headers FindPython's cache would otherwise keep).
        versions = sorted(others, key=version_key)
        own = text(subprocess.check_output([PYTHONS['3'], '-c', 'import sys; print(sys.version)']))
        same = [v for v in versions if own.startswith(v.rsplit('.', 1)[0] + '.')]
        chosen = [others[v] for v in sorted(set([versions[-1], versions[0]] + same[:1]),
                                            key=version_key, reverse=True)]
        for python in [PYTHONS['3']] + chosen + [PYTHONS['3']]:
            self.assertBuiltFor(python)

    @unittest.skipUnless(PYTHONS['2'], 'no Python 2.7 build')
    def test_a_python3_without_headers_is_refused_and_the_tree_still_takes_a_good_one(self):
        self.assertBuiltFor(PYTHONS['3'])
        status, out = self.configure(PYTHONS['2'])
        self.assertNotEqual(status, 0)
        self.assertIn('PYTHON3=%s is not a Python 3 with its headers' % PYTHONS['2'],
                      ' '.join(out.split()))
        self.assertBuiltFor(PYTHONS['3'])


class SetupTest(unittest.TestCase):
    """The shell functions of set-up on a tree of the project's shape, built by a cmake that
    notes its arguments, with interpreters found beforehand (MORV_PYTHON2_FOUND, ...)."""

    def setUp(self):
        self.top = tempfile.mkdtemp(prefix='morv-python3-setup-')
        self.root = os.path.join(self.top, 'morv')
        self.build = os.path.join(self.root, 'build')
        for name in ('scripts', 'src/pdb', 'build/out/python', 'build/out/python3', 'bin'):
            os.makedirs(os.path.join(self.root, name))
        shutil.copy(COMMON, os.path.join(self.root, 'scripts', 'common.sh'))
        shutil.copy(RUNNER_SOURCE, os.path.join(self.root, 'scripts', 'morv_runner.py'))
        for name in ('CMakeLists.txt', 'src/pdb/pdb.cpp'):
            open(os.path.join(self.root, name), 'w').close()
        self.calls = os.path.join(self.top, 'cmake-calls')
        cmake = os.path.join(self.root, 'bin', 'cmake')
        with open(cmake, 'w') as f:
            f.write('#!/bin/sh\necho "$*" >>"%s"\n' % self.calls)
        os.chmod(cmake, 0o755)
        # Two interpreters of each kind: the tree's own names for the build's.
        self.python2 = [self.interpreter('python2-%s' % n, '2') for n in 'ab']
        self.python3 = [self.interpreter('python3-%s' % n, '3') for n in 'ab']

    def tearDown(self):
        shutil.rmtree(self.top)

    def interpreter(self, name, version):
        path = os.path.join(self.root, 'bin', name)
        if PYTHONS[version]:
            os.symlink(PYTHONS[version], path)
        return path

    def shell(self, script, **env):
        environ = dict(os.environ, PATH=os.path.join(self.root, 'bin') + ':' + os.environ['PATH'],
                       MORV_BUILD=self.build, PYENV_ROOT=os.path.join(self.top, 'pyenv'))
        for key in ('PYTHON2', 'PYTHON3', 'MORV_PYTHON', 'MORV_PYTHON2_FOUND', 'MORV_PYTHON3_FOUND'):
            environ.pop(key, None)
        environ.update(env)
        process = subprocess.Popen(['bash', '-c', 'source "%s" && %s' % (
            os.path.join(self.root, 'scripts', 'common.sh'), script)], env=environ,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        out, err = process.communicate()
        return process.returncode, text(out), text(err)

    def cmake_calls(self):
        if not os.path.exists(self.calls):
            return []
        with open(self.calls) as f:
            calls = f.read().splitlines()
        os.remove(self.calls)
        return calls

    def cache(self, python2, python3):
        with open(os.path.join(self.build, 'CMakeCache.txt'), 'w') as f:
            f.write('PYTHON2:FILEPATH=%s\nPYTHON3:FILEPATH=%s\n' % (python2, python3))

    def test_the_configure_gets_both_interpreters_and_runs_again_when_one_changes(self):
        found = 'MORV_PYTHON2_FOUND="$P2" MORV_PYTHON3_FOUND="$P3" morv_build "$MORV_BUILD"'
        build = '--build %s -j ' % self.build
        configure = '-S %s -B %s -DPYTHON2=%%s -DPYTHON3=%%s' % (self.root, self.build)
        cases = [
            ('no cache yet', None, (self.python2[0], self.python3[0]), True),
            ('the same interpreters', (self.python2[0], self.python3[0]),
             (self.python2[0], self.python3[0]), False),
            ('another Python 3', (self.python2[0], self.python3[0]),
             (self.python2[0], self.python3[1]), True),
            ('another Python 2.7', (self.python2[0], self.python3[0]),
             (self.python2[1], self.python3[0]), True),
        ]
        for label, cached, (python2, python3), configures in cases:
            if cached:
                self.cache(*cached)
            elif os.path.exists(os.path.join(self.build, 'CMakeCache.txt')):
                os.remove(os.path.join(self.build, 'CMakeCache.txt'))
            status, out, err = self.shell(found, P2=python2, P3=python3)
            self.assertEqual(status, 0, label + err)
            calls = self.cmake_calls()
            expected = [configure % (python2, python3)] if configures else []
            self.assertEqual(calls[:-1], expected, label)
            self.assertTrue(calls[-1].startswith(build), (label, calls))

    @unittest.skipUnless(PYTHONS['2'] and PYTHONS['3'], 'no Python 3 build')
    def test_python3_is_checked_for_a_working_python3_with_headers(self):
        false = os.path.join(self.root, 'bin', 'false-python')
        with open(false, 'w') as f:
            f.write('#!/bin/sh\nexit 1\n')
        os.chmod(false, 0o755)
        cases = [(self.python3[0], 0, self.python3[0] + '\n', ''),
                 (self.python2[0], 1, '', self.python2[0]),
                 (false, 1, '', false),
                 (os.path.join(self.root, 'bin', 'none'), 1, '', 'bin/none')]
        for python, status, out, named in cases:
            result = self.shell('morv_find_python3', PYTHON3=python)
            self.assertEqual(result[:2], (status, out), python)
            if status:
                self.assertIn('morv: PYTHON3=', result[2])
                self.assertIn(named, result[2])
                self.assertIn('is not a working Python 3 interpreter with its headers', result[2])

    @unittest.skipUnless(PYTHONS['2'] and PYTHONS['3'], 'no Python 3 build')
    def test_the_stamp_keeps_both_interpreters_and_the_module_of_the_choice(self):
        """A set-up stamp is current for the interpreters PYTHON2 and PYTHON3 name (without
        PYTHON3: Debian's) and the module of the chosen interpreter."""
        past = time.time() - 3600
        for directory, subdirectories, names in os.walk(self.root):
            for name in subdirectories + names + ['.']:
                os.utime(os.path.join(directory, name), (past, past))
        start = os.path.join(self.build, 'start')
        open(start, 'w').close()
        os.utime(start, (past + 1800, past + 1800))
        python2, python3 = self.python2[0], self.python3[0]
        status, out, err = self.shell('MORV_PYTHON2_FOUND="%s" MORV_PYTHON3_FOUND="%s" '
                                      'morv_write_stamp "%s"' % (python2, python3, start))
        self.assertEqual(status, 0, err)
        with open(os.path.join(self.build, 'setup.stamp')) as f:
            self.assertEqual(f.read().splitlines()[:2], [python2, python3])
        current = ('morv_choose_python "$CHOICE" choice && morv_setup_is_current && '
                   'echo "$MORV_PYTHON2_FOUND $MORV_PYTHON3_FOUND"')
        both = '%s %s\n' % (python2, python3)
        module = os.path.join(self.build, 'out', 'python3', 'morv.so')
        cases = [
            ('2', {'PYTHON2': python2, 'PYTHON3': python3}, None, both),
            ('3', {'PYTHON2': python2, 'PYTHON3': python3}, None, both),
            ('2', {'PYTHON2': python2, 'PYTHON3': self.python3[1]}, None, ''),
            ('3', {'PYTHON2': python2}, None, ''),  # the default Python 3 is not the stamp's
            ('2', {'PYTHON2': self.python2[1], 'PYTHON3': python3}, None, ''),
            ('3', {'PYTHON2': python2, 'PYTHON3': python3}, 'no Python 3 module', ''),
            ('2', {'PYTHON2': python2, 'PYTHON3': python3}, 'no Python 3 module', both),
        ]
        open(os.path.join(self.build, 'out', 'python', 'morv.so'), 'w').close()
        for choice, env, change, expected in cases:
            if change:
                if os.path.exists(module):
                    os.remove(module)
            else:
                open(module, 'w').close()
                os.utime(module, (past, past))
            os.utime(os.path.dirname(module), (past, past))
            status, out, err = self.shell(current, CHOICE=choice, **env)
            self.assertEqual((status, out, err), (0 if expected else 1, expected, ''),
                             (choice, env, change))

    def test_the_quick_passes_take_every_other_python3_from_3_8_with_headers(self):
        """pyenv's versions/3.* and Debian's, the build's own left out, each taken or skipped
        with its reason."""
        versions = os.path.join(self.top, 'pyenv', 'versions')
        cases = [  # folder under versions (or the path of Debian's), what it answers, the line
            ('3.6.1', '3.6.1 headers', 'skip %s 3.6.1, older than 3.8'),
            ('3.9.2', '3.9.2 no-headers', 'skip %s 3.9.2, without its headers (Python.h)'),
            ('3.10.1', None, 'skip %s not a working Python 3'),
            ('3.11.0', 'absent', 'skip %s no interpreter there'),
            ('3.12.0', '3.12.0 headers', 'run %s 3.12.0'),
            ('3.13.0', '3.13.0 headers', None),  # the build's own
            ('debian', '3.11.2 headers', 'run %s 3.11.2'),
        ]
        expected = []
        for name, answer, line in cases:
            folder = os.path.join(versions if name != 'debian' else self.top, name)
            python = os.path.join(folder, 'bin', 'python3')
            os.makedirs(os.path.dirname(python))
            if answer != 'absent':
                with open(python, 'w') as f:
                    f.write('#!/bin/sh\n' + ('echo "%s"\n' % answer if answer else 'exit 1\n'))
                os.chmod(python, 0o755)
            if line:
                expected.append(line % python)
        status, out, err = self.shell('MORV_DEFAULT_PYTHON3="$DEBIAN" morv_other_python3s',
                                      DEBIAN=os.path.join(self.top, 'debian', 'bin', 'python3'),
                                      MORV_PYTHON3_FOUND=os.path.join(versions, '3.13.0', 'bin',
                                                                      'python3'))
        self.assertEqual((status, err), (0, ''))
        self.assertEqual(out.splitlines(), expected)

    def test_set_up_compiles_the_runner_for_both_and_morv_run_takes_the_newer(self):
        if not (PYTHONS['2'] and PYTHONS['3']):
            self.skipTest('no Python 3 build')
        source = os.path.join(self.root, 'scripts', 'morv_runner.py')
        for version in '23':
            past = time.time() - 3600
            os.utime(source, (past, past))
            status, out, err = self.shell('MORV_PYTHON2_FOUND="$P2" MORV_PYTHON3_FOUND="$P3" '
                                          'morv_compile_runner', P2=PYTHONS['2'], P3=PYTHONS['3'])
            self.assertEqual((status, err), (0, ''))
            compiled = os.path.join(self.build, 'runner', 'morv_runner.%s.pyc' % version)
            status, out, err = run([PYTHONS[version], '-S', compiled, '--help'])
            self.assertEqual((status, out.split('\n')[0]), (0, 'usage: morv-run [--quiet] PLUGIN.py'
                                                                ' PROCEDURE [ARG ...] [-o OUT.png]'))
            pick = 'morv_choose_python %s x && morv_runner_file && echo "$MORV_RUNNER"' % version
            self.assertEqual(self.shell(pick)[1], compiled + '\n')
            later = os.path.getmtime(compiled) + 10
            os.utime(source, (later, later))  # edited since: the source runs
            self.assertEqual(self.shell(pick)[1], source + '\n')
            os.remove(compiled)
            self.assertEqual(self.shell(pick)[1], source + '\n')


if __name__ == '__main__':
    unittest.main()
