"""One set-up at a time per build folder (scripts/common.sh, morv_locked): commands started at
once on one clone take turns at the set-up, the later one waits and then finds the build
current; a command started from inside a set-up does not wait for the lock its holder has; what
a command runs after its set-up holds no lock; the private Python 2.7 is fetched in the lock.

The commands run on a small tree of the project's shape in a temporary directory, with the
project's own scripts and stand-ins for cmake, ctest and dpkg-query that note their calls;
nothing is built. The stand-in cmake notes whether the set-up lock of its build folder is held
while it runs, and what runs after a set-up (the runner, a script under morv-python, the
benchmark, check-format and ctest) notes whether it is free.
"""
from __future__ import print_function

import fcntl
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from runlib import BUILD, ROOT, as_text, assert_no_sanitizer_report

COMMANDS = ('common.sh', 'setup', 'test', 'bench', 'morv-python', 'morv-run')
# What the commands export while they hold a set-up lock: a run must not see it.
LOCKS_VARIABLE = 'MORV_SETUP_LOCKS'
# The longest a command may take here before it counts as stuck (a deadlock).
STUCK = 120


def configured(name):
    """The interpreter the build under test was configured with for PYTHON2 or PYTHON3."""
    with open(os.path.join(BUILD, 'CMakeCache.txt')) as f:
        for line in f:
            if line.split(':', 1)[0] == name and '=' in line:
                return line.split('=', 1)[1].strip()
    return None


PYTHON2, PYTHON3 = configured('PYTHON2'), configured('PYTHON3')

# Notes, as "WHO ARGUMENTS LOCKS", what ran after a set-up and whether the set-up locks of the
# tree's build folders were free then (a shared lock, so that two of them never clash).
CHECK = '''\
import fcntl, os, sys
top = os.environ['LOCK_TEST_TOP']
states = []
for build in ('build', 'build-sanitize'):
    path = os.path.join(top, 'morv', build, 'setup.lock')
    if not os.path.exists(path):
        states.append(build + ':none')
        continue
    f = open(path, 'a')
    try:
        fcntl.flock(f.fileno(), fcntl.LOCK_SH | fcntl.LOCK_NB)
        states.append(build + ':free')
    except (IOError, OSError):
        states.append(build + ':held')
    f.close()
states.append('marked' if '%s' in os.environ else 'clean')
with open(os.path.join(top, 'runs'), 'a') as f:
    f.write('%%s %%s %%s\\n' %% (os.environ['LOCK_TEST_WHO'], ' '.join(sys.argv[1:]),
                              ' '.join(states)))
''' % LOCKS_VARIABLE

# The stand-in cmake: "start WHO LOCK KIND FOLDER" and "end WHO" around each call (LOCK: the
# state of the build folder's set-up lock, KIND: configure or build). With TOP/hold, the first
# call says TOP/started and waits for TOP/go; with TOP/nested, the first call runs that command.
CMAKE = '''\
#!/bin/sh
top="$LOCK_TEST_TOP" kind=configure dir="" previous="" python2="" python3=""
for arg in "$@"; do
  case $previous in -B) dir=$arg ;; --build) dir=$arg kind=build ;; esac
  case $arg in -DPYTHON2=*) python2=${arg#*=} ;; -DPYTHON3=*) python3=${arg#*=} ;; esac
  previous=$arg
done
if [ ! -e "$dir/setup.lock" ]; then lock=none
elif flock -n "$dir/setup.lock" true; then lock=free
else lock=held
fi
echo "start $LOCK_TEST_WHO $lock $kind ${dir##*/}" >>"$top/cmake-calls"
if [ -e "$top/hold" ] && mkdir "$top/first" 2>/dev/null; then
  : >"$top/started"
  tries=0
  while [ ! -e "$top/go" ]; do
    tries=$((tries + 1))
    [ "$tries" -le 1200 ] || exit 1
    sleep 0.05
  done
fi
if [ -e "$top/nested" ] && mkdir "$top/nested-ran" 2>/dev/null; then
  sh "$top/nested" >"$top/nested-out" 2>&1
  echo $? >"$top/nested-status"
fi
if [ "$kind" = configure ]; then
  mkdir -p "$dir"
  printf 'PYTHON2:FILEPATH=%s\\nPYTHON3:FILEPATH=%s\\n' "$python2" "$python3" >"$dir/CMakeCache.txt"
else
  mkdir -p "$dir/out/python" "$dir/out/python3"
  : >"$dir/out/python/morv.so"
  : >"$dir/out/python3/morv.so"
fi
echo "end $LOCK_TEST_WHO" >>"$top/cmake-calls"
'''

TOOLS = {
    'cmake': CMAKE,
    'ctest': '#!/bin/sh\nexec "$PYTHON2" "$LOCK_TEST_TOP/check.py" ctest "${2##*/}"\n',
    'dpkg-query': '#!/bin/sh\necho "install ok installed"\n',
}


def calls(who, folder='build'):
    """The stand-in cmake's notes of a configure and a build of FOLDER by WHO in the lock."""
    return ['start %s held configure %s' % (who, folder), 'end %s' % who,
            'start %s held build %s' % (who, folder), 'end %s' % who]


@unittest.skipUnless(PYTHON2 and PYTHON3, 'no Python 3 build')
class SetupLockTest(unittest.TestCase):

    def setUp(self):
        self.top = os.path.realpath(tempfile.mkdtemp(prefix='morv-lock-'))
        self.root = os.path.join(self.top, 'morv')
        self.build = os.path.join(self.root, 'build')
        self.check = os.path.join(self.top, 'check.py')
        os.makedirs(os.path.join(self.top, 'bin'))
        for name in ('scripts', 'src', 'bench'):
            os.makedirs(os.path.join(self.root, name))
        for name in COMMANDS:
            shutil.copy(os.path.join(ROOT, 'scripts', name), os.path.join(self.root, 'scripts'))
        for name in ('CMakeLists.txt', 'src/pdb.cpp'):
            open(os.path.join(self.root, name), 'w').close()
        # The runner, the benchmark and check-format are the check of what runs after a set-up.
        self.write(self.check, CHECK)
        self.write(os.path.join(self.root, 'scripts', 'morv_runner.py'), CHECK)
        self.write(os.path.join(self.root, 'bench', 'pixels.py'), CHECK)
        self.write(os.path.join(self.root, 'scripts', 'check-format'),
                   '#!/bin/sh\nexec "$PYTHON2" "$LOCK_TEST_TOP/check.py" check-format\n')
        for name, text in TOOLS.items():
            self.write(os.path.join(self.top, 'bin', name), text)
        # The sample photographs set-up fetches, there already: no set-up here goes to the archive.
        self.photos = os.path.join(self.top, 'photos')
        os.makedirs(self.photos)
        names = subprocess.check_output(
            ['bash', '-c', 'source "$1" && echo $MORV_PHOTOS_FILES', 'photos',
             os.path.join(self.root, 'scripts', 'common.sh')]).decode('ascii').split()
        for name in names:
            open(os.path.join(self.photos, name), 'w').close()
        past = time.time() - 3600
        for directory, subdirectories, names in os.walk(self.root):
            for name in subdirectories + names + ['.']:
                os.utime(os.path.join(directory, name), (past, past))

    def tearDown(self):
        shutil.rmtree(self.top)

    def write(self, path, text):
        with open(path, 'w') as f:
            f.write(text)
        os.chmod(path, 0o755)

    def environment(self, who, **extra):
        env = dict(os.environ, PATH=os.path.join(self.top, 'bin') + os.pathsep + os.environ['PATH'],
                   PYTHON2=PYTHON2, PYTHON3=PYTHON3, LOCK_TEST_TOP=self.top, LOCK_TEST_WHO=who,
                   MORV_SKIP_SANITIZE='1', MORV_PHOTOS=self.photos,
                   # no other Python 3 for scripts/test's quick passes
                   PYENV_ROOT=os.path.join(self.top, 'pyenv'))
        for key in ('MORV_BUILD', 'MORV_SKIP_SETUP', 'MORV_PYTHON', 'MORV_PRIVATE_PYTHON',
                    LOCKS_VARIABLE):
            env.pop(key, None)
        env.update(extra)
        return env

    def command(self, words):
        """A command of the tree's scripts/; an argument CHECK stands for the check of what runs
        after a set-up."""
        return [os.path.join(self.root, 'scripts', words[0])] + [
            self.check if word == 'CHECK' else word for word in words[1:]]

    def start(self, who, command, **extra):
        """A command of the tree's scripts/ started as WHO, in a process group of its own."""
        return subprocess.Popen(self.command(command),
                                env=self.environment(who, **extra), stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, preexec_fn=os.setsid, close_fds=True)

    def finish(self, process):
        """Exit status and standard error of a started command; one still running after STUCK
        seconds is killed and fails the test."""
        stuck = []

        def kill():
            stuck.append(True)
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except OSError:
                pass

        timer = threading.Timer(STUCK, kill)
        timer.start()
        try:
            err = as_text(process.communicate()[1])
        finally:
            timer.cancel()
        self.assertFalse(stuck, 'still running after %d seconds (a deadlock?): %s' % (STUCK, err))
        assert_no_sanitizer_report(err)
        return process.returncode, err

    def run_command(self, who, command, **extra):
        return self.finish(self.start(who, command, **extra))

    def notes(self, name):
        path = os.path.join(self.top, name)
        if not os.path.exists(path):
            return []
        with open(path) as f:
            lines = f.read().splitlines()
        os.remove(path)
        return lines

    def runs(self):
        """What ran after a set-up: {WHO: [(ARGUMENTS, LOCKS), ...]}."""
        runs = {}
        for line in self.notes('runs'):
            who, rest = line.split(' ', 1)
            words = rest.rsplit(' ', 3)
            runs.setdefault(who, []).append((words[0], ' '.join(words[1:])))
        return runs

    def said(self, command):
        """What a command says on standard error on this tree when all goes well: the tests
        the interpreter of their full pass, the benchmark that its Python 3 build (the
        stand-in's) does not import."""
        if command[0] == 'test':
            return 'morv: Python 3 in full: %s\n' % PYTHON3
        if command[0] != 'bench':
            return ''
        return ('morv: no Python 3 build of morv in %s: measuring Python 2.7 alone\n'
                % os.path.join(self.build, 'out', 'python3'))

    def test_two_commands_at_once_take_turns_and_the_later_finds_the_build_current(self):
        # (first, second, what the second runs after its set-up)
        cases = [
            (['setup'], ['setup'], []),
            (['morv-run', 'plugin.py', 'proc'], ['morv-python', 'CHECK', 'second'], ['second']),
            (['morv-python', 'CHECK', 'first'], ['test'], ['check-format', 'ctest build']),
            (['test'], ['bench', 'rows'], ['rows']),
        ]
        for first, second, second_runs in cases:
            self.tearDown()
            self.setUp()
            waiting = 'morv: waiting for another set-up of %s\n' % self.build
            open(os.path.join(self.top, 'hold'), 'w').close()
            a, b = self.start('A', first), None
            try:
                # A is in its configure, holding the lock, when B starts.
                while not os.path.exists(os.path.join(self.top, 'started')):
                    if a.poll() is not None:
                        self.fail('%s ended before its configure: %s'
                                  % (first, as_text(a.communicate()[1])))
                    time.sleep(0.01)
                b = self.start('B', second)
                try:
                    self.assertEqual(as_text(b.stderr.readline()), waiting, (first, second))
                finally:
                    open(os.path.join(self.top, 'go'), 'w').close()
                self.assertEqual(self.finish(a), (0, self.said(first)), (first, second))
                self.assertEqual(self.finish(b), (0, self.said(second)), (first, second))
            finally:
                open(os.path.join(self.top, 'go'), 'w').close()
                for process in (a, b):
                    if process and process.poll() is None:
                        os.killpg(process.pid, signal.SIGKILL)
                        process.wait()
            # A's configure and build, one after the other and in the lock; B none.
            self.assertEqual(self.notes('cmake-calls'), calls('A'), (first, second))
            self.assertEqual([arguments for arguments, locks in self.runs().get('B', [])],
                             second_runs, (first, second))

    def test_a_command_started_inside_a_set_up_does_not_wait_for_its_holder(self):
        """A command that the build starts (here from cmake's configure) takes the build as it
        stands and leaves the set-up to its holder, which completes it."""
        cases = [
            (['setup'], []),
            (['morv-python', 'CHECK', 'nested'],
             [('nested', 'build:held build-sanitize:none marked')]),
        ]
        for nested, nested_runs in cases:
            self.tearDown()
            self.setUp()
            self.write(os.path.join(self.top, 'nested'), 'LOCK_TEST_WHO=nested exec %s\n' % ' '.join(
                '"%s"' % word for word in self.command(nested)))
            self.assertEqual(self.run_command('A', ['setup']), (0, ''), nested)
            self.assertEqual(self.notes('nested-status'), ['0'], nested)
            self.assertEqual(self.notes('nested-out'), [], nested)
            self.assertEqual(self.notes('cmake-calls'), calls('A'), nested)
            self.assertEqual(self.runs().get('nested', []), nested_runs)
            # The holder's stamp stands: the next set-up has nothing to do.
            self.assertEqual(self.run_command('C', ['setup']), (0, ''), nested)
            self.assertEqual(self.notes('cmake-calls'), [], nested)

    def test_what_runs_after_a_set_up_holds_no_lock(self):
        free = 'build:free build-sanitize:none clean'
        cases = [
            (['morv-python', 'CHECK', 'script'], {}, [('script', free)], calls('A')),
            (['morv-run', 'plugin.py', 'proc'], {}, [('plugin.py proc', free)], calls('A')),
            (['bench', 'rows'], {}, [('rows', free)], calls('A')),
            (['test'], {'MORV_SKIP_SANITIZE': '0'},
             [('check-format', 'build:free build-sanitize:none clean'),
              ('ctest build', 'build:free build-sanitize:none clean'),
              ('ctest build-sanitize', 'build:free build-sanitize:free clean')],
             calls('A') + calls('A', 'build-sanitize')),
        ]
        for command, extra, runs, cmake_calls in cases:
            self.tearDown()
            self.setUp()
            status, err = self.run_command('A', command, **extra)
            self.assertEqual((status, err), (0, self.said(command)), command)
            self.assertEqual(self.notes('cmake-calls'), cmake_calls, command)
            self.assertEqual(self.runs(), {'A': runs}, command)


class PrivatePythonLockTest(unittest.TestCase):
    """The fetch of the private Python 2.7 waits for a set-up that holds the lock of the folder
    it goes to, and takes the interpreter found there then."""

    def setUp(self):
        self.dir = os.path.realpath(tempfile.mkdtemp(prefix='morv-lock-python-'))
        self.prefix = os.path.join(self.dir, 'python2.7')
        # An apt configuration without sources: a fetch would fail at once, offline.
        with open(os.path.join(self.dir, 'apt.conf'), 'w') as f:
            f.write('Dir::Etc::sourcelist "%s/none.list";\nDir::Etc::sourceparts "%s/";\n'
                    % (self.dir, self.dir))

    def tearDown(self):
        shutil.rmtree(self.dir)

    def test_a_fetch_waits_for_the_set_up_that_holds_the_folder(self):
        lock = open(os.path.join(self.dir, 'setup.lock'), 'a')
        fcntl.flock(lock.fileno(), fcntl.LOCK_EX)
        env = dict(os.environ, APT_CONFIG=os.path.join(self.dir, 'apt.conf'),
                   MORV_PRIVATE_PYTHON=self.prefix)
        env.pop(LOCKS_VARIABLE, None)
        process = subprocess.Popen(['bash', '-c', 'source "$0" && morv_private_python',
                                    os.path.join(ROOT, 'scripts', 'common.sh')], env=env,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, close_fds=True)
        try:
            self.assertEqual(as_text(process.stderr.readline()),
                             'morv: waiting for another set-up of %s\n' % self.dir)
            # Meanwhile the holder unpacks an interpreter.
            launcher = os.path.join(self.prefix, 'bin', 'python2.7')
            os.makedirs(os.path.dirname(launcher))
            with open(launcher, 'w') as f:
                f.write('#!/bin/sh\nexit 0\n')
            os.chmod(launcher, 0o755)
        finally:
            lock.close()
            out, err = process.communicate()
        self.assertEqual((process.returncode, as_text(out), as_text(err)), (0, launcher + '\n', ''))


if __name__ == '__main__':
    unittest.main()
