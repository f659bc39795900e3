"""The command line of scripts/morv-run, run by the project's Python 2.7 or Python 3 (the same
interpreter runs the plug-in) with the module and the simulated host importable: one run of a
plug-in's procedure, a batch of runs over many pictures, or the table of a plug-in's
procedures. Every run of the plug-in is a host process of its own,
`python PLUGIN.py -run PROCEDURE ARG ... [-o FILE] [-quiet]`; a single run is that command run
in a fork of the runner, which saves the start of a second interpreter.

A single run comes before the plug-in's own start-up: it imports only what it needs for it
(no subprocess, tempfile, json or difflib, which a batch, a query or a failure import when
they need them) and scripts/morv-run starts it without the site module (python -S)."""
from __future__ import print_function

import errno
import os
import signal
import sys

USAGE = """\
usage: morv-run [--quiet] PLUGIN.py PROCEDURE [ARG ...] [-o OUT.png]
       morv-run [-j N] [--timeout SECS] [--format EXT] [--resume] [--json] [--report FILE.html]
                --out-dir DIR PLUGIN.py PROCEDURE [ARG ...]
       morv-run --cluster ADDRESS [--ship] [--tls-ca FILE --tls-cert FILE --tls-key FILE]
                [--timeout SECS] [--format EXT] [--resume] [--json] [--report FILE.html]
                --out-dir DIR PLUGIN.py PROCEDURE [ARG ...]
       morv-run PLUGIN.py -query
       (each with --python 3 for Python 3, a single run also with --timeout SECS)"""

HELP = USAGE + """

Runs PROCEDURE of the plug-in PLUGIN.py in the simulated host. The ARGs follow the
procedure's parameters after the run mode: an image file of any format the host reads
(PNG, JPEG, WebP, or a plug-in's own; chosen by its first bytes) or WxH (a new white image)
for an image, "active" for a drawable or layer (the active layer of the image before it),
numbers and strings as they are, colours as #rrggbb. A plug-in declared with morvplugin
also takes an option's name for a choice, a colour's name, and leaves out trailing
arguments that have defaults (-query shows them).

  -o OUT.png      write the image in the format of the extension (.png, .jpg, ...), only
                  when the run succeeds
  --quiet         show no progress
  --to-srgb       convert every image the run loads (the image arguments, the plug-in's own
                  loads) from its colour profile to sRGB, the profile it then keeps
  --out-dir DIR   a batch: the image argument is several image files or folders of them
                  (every file whose extension names a format the host reads), each run in a
                  process of its own and written to DIR under its own name, in its format
  --format EXT    in a batch, write every result in the format of EXT (png, jpg, ...)
  --json          in a batch, one JSON object a file on standard output: input, output,
                  status (done, failed, interrupted), seconds, values (the return
                  values: type, name, value), reason (null, or why it failed)
  --report FILE   in a batch, also write FILE, an HTML page of every input with its
                  thumbnail before and after, its status, time and reason
  -j N            runs at the same time in a batch (default: the number of cores)
  --resume        in a batch, skip each picture whose output the same run made before
                  (the same plug-in file, procedure, arguments, interpreter, format and
                  input, as the output folder's .morv-run.manifest records), and record
                  there how each new output was made
  --cluster ADDR  run the batch's pictures on the Dask scheduler at ADDR (tcp://HOST:PORT
                  on the loopback interface, else tls://HOST:PORT), or on a cluster of N
                  workers started here on the loopback interface (local:N)
  --ship          send each input and the plug-in to the workers (for workers that do not
                  see the client's files)
  --tls-ca FILE, --tls-cert FILE, --tls-key FILE
                  the certificate authority, certificate and key of a TLS cluster
  --timeout SECS  stop a run that takes longer than SECS seconds and report it failed
                  ("timed out after SECS s"); default: 600 in a batch, no limit for a
                  single run; 0: no limit
  --python 2|3    the interpreter of the runs: Python 2.7 (the default, or MORV_PYTHON)
                  or Python 3
  -query          the plug-in's procedures, their parameters and what they do
  --help          this text

A run that is stopped (past its time-out, or every run on Ctrl-C or SIGTERM of morv-run)
gets SIGTERM, then SIGKILL 2 s later if it is still there. Exit status: that of the run
(0 on success), for a batch 1 when any run failed; 2 for a usage error; 130 after Ctrl-C
(SIGINT) and 143 after SIGTERM."""


# The interpreter of the plug-in's runs and its major version: this one's, unless a cluster's
# client, which runs under Python 3, drives the batch for another (see morv_cluster.py).
PLUGIN_PYTHON = [sys.executable, sys.version_info[0]]


class UsageError(Exception):
    pass


class Failure(Exception):
    """A run that cannot start: the message says why."""


def log(text):
    sys.stderr.write('morv: %s\n' % text)


def text_of(data):
    """What a child wrote, as this interpreter's str."""
    return data if isinstance(data, str) else data.decode('utf-8', 'replace')


class Options(object):
    def __init__(self):
        self.quiet = False
        self.to_srgb = False
        self.output = None
        self.out_dir = None
        self.format = None
        self.jobs = None
        self.json = False
        self.report = None
        self.timeout = None  # seconds, as given (0: no limit); see run_timeout
        self.python = None
        self.plugin = None
        self.procedure = None
        self.args = []
        self.resume = False
        self.cluster = None  # the scheduler's address, or local:N
        self.ship = False
        self.tls = {}  # 'ca', 'cert', 'key': the files of --tls-ca, --tls-cert, --tls-key
        self.job = None  # --job-environment (see main)
        self.interpreter = None  # of the plug-in's runs, when not PLUGIN_PYTHON's


def parse(argv):
    """The command line as Options, or None for --help."""
    options = Options()
    positional = []
    i = 0

    def value(name):
        if i + 1 >= len(argv) or argv[i + 1] == '':
            raise UsageError('%s needs a value' % name)
        return argv[i + 1]

    while i < len(argv):
        arg = argv[i]
        if arg in ('--help', '-h'):
            return None
        if arg == '--quiet':
            options.quiet = True
        elif arg == '--to-srgb':
            options.to_srgb = True
        elif arg == '-o':
            if options.output is not None:
                raise UsageError('-o given twice')
            options.output = value(arg)
            i += 1
        elif arg == '--out-dir':
            options.out_dir = value(arg)
            i += 1
        elif arg == '--json':
            options.json = True
        elif arg == '--report':
            options.report = value(arg)
            i += 1
        elif arg == '--format':
            options.format = value(arg).lower().lstrip('.')
            i += 1
        elif arg == '-j':
            try:
                options.jobs = int(value(arg))
            except ValueError:
                options.jobs = 0
            if options.jobs < 1:
                raise UsageError('-j needs a number of runs, 1 or more')
            i += 1
        elif arg == '--timeout':
            try:
                options.timeout = float(value(arg))
            except ValueError:
                options.timeout = -1.0
            if not 0 <= options.timeout < float('inf'):
                raise UsageError('--timeout needs a number of seconds, 0 or more')
            i += 1
        elif arg in ('--resume', '--ship'):
            setattr(options, arg[2:], True)
        elif arg == '--cluster':
            options.cluster = value(arg)
            i += 1
        elif arg in ('--tls-ca', '--tls-cert', '--tls-key'):
            options.tls[arg[6:]] = value(arg)
            i += 1
        elif arg == '--job-environment':
            options.job = True
        elif arg == '--python':
            options.python = value(arg)
            if options.python not in ('2', '3'):
                raise UsageError("--python must be 2 or 3, not '%s'" % options.python)
            i += 1
        else:
            positional.append(arg)
        i += 1
    if options.job is not None:
        return options
    if len(positional) < 2:
        raise UsageError(None)
    options.plugin, options.procedure = positional[:2]
    options.args = positional[2:]
    if options.procedure == '-query' and (options.args or options.output or options.out_dir):
        raise UsageError(None)
    if options.output is not None and options.out_dir is not None:
        raise UsageError('-o and --out-dir do not go together')
    for given, name in ((options.format is not None, '--format'), (options.jobs is not None, '-j'),
                        (options.json, '--json'), (options.report is not None, '--report'),
                        (options.resume, '--resume'), (options.cluster is not None, '--cluster')):
        if given and options.out_dir is None:
            raise UsageError('%s goes with --out-dir' % name)
    for name, given in (('--ship', options.ship), ('--tls-ca', 'ca' in options.tls),
                        ('--tls-cert', 'cert' in options.tls), ('--tls-key', 'key' in options.tls)):
        if given and options.cluster is None:
            raise UsageError('%s goes with --cluster' % name)
    if options.cluster is not None and options.jobs is not None:
        raise UsageError('-j and --cluster do not go together: the workers run the pictures')
    return options


DEFAULT_TIMEOUT = 600  # the seconds a run of a batch may take unless --timeout says otherwise
GRACE = 2  # the seconds from the SIGTERM of a run that is stopped to its SIGKILL


def run_timeout(options):
    """The seconds a run may take: --timeout, else DEFAULT_TIMEOUT in a batch and no limit for
    a single run or a query; None for no limit."""
    seconds = options.timeout
    if seconds is None:
        seconds = DEFAULT_TIMEOUT if options.out_dir is not None else 0
    return seconds or None


def seconds_text(seconds):
    return '%d' % seconds if seconds == int(seconds) else '%g' % seconds


# The introspection run: the plug-in's query in a process of its own, then its procedures as
# JSON. The host's own -query lines give the parameter types by name.
DESCRIBE = r'''
import json, os, sys, tempfile
import hostsim
plugin, wanted = sys.argv[1], sys.argv[2]
listing = tempfile.TemporaryFile()
sys.stdout.flush()
saved = os.dup(1)
os.dup2(listing.fileno(), 1)
sys.argv = [plugin, '-query']
with open(plugin, 'rb') as source:
    code = compile(source.read(), plugin, 'exec')
try:
    exec(code, {'__name__': '__main__', '__file__': plugin})
except SystemExit:
    pass
sys.stdout.flush()
os.dup2(saved, 1)
listing.seek(0)
text = listing.read()
if not isinstance(text, str):
    text = text.decode('utf-8', 'replace')
helper = sys.modules.get('morvplugin')  # a plug-in declared with it says more of its parameters
types = {}
for line in text.splitlines():
    words = line.split(' ')
    types[words[0]] = [word.split(':', 1)[0] for word in words[1:]]
procedures = []
for name in hostsim.plugin_procedures():
    info = hostsim.procedure_info(name)
    labels = types.get(name, [])
    params = [(labels[i] if i < len(labels) else str(t), n, d)
              for i, (t, n, d) in enumerate(info['params'])]
    details = helper.command_line_details(name) if helper else None
    procedures.append({'name': name, 'blurb': info['blurb'], 'params': params,
                       'returns': [n for t, n, d in info['returns']], 'details': details})
found = hostsim.procedure_info(wanted) if wanted else None
json.dump({'procedures': procedures, 'found': found and found['name'],
           'formats': hostsim.file_formats()}, sys.stdout)
'''


def run_helper(code, args, failure, timeout=None, given=None, show_errors=True):
    """What a helper process (python -c CODE ARG ...) printed as JSON, GIVEN (JSON) on its
    standard input; it runs with the host like a plug-in and is stopped like one (see Runs).
    Failure(FAILURE ...) when it fails, after its standard error unless not SHOW_ERRORS."""
    import json
    import subprocess
    import tempfile
    out, err, data = tempfile.TemporaryFile(), tempfile.TemporaryFile(), tempfile.TemporaryFile()
    try:
        if given is not None:
            data.write(json.dumps(given).encode('utf-8'))
            data.seek(0)
        child = RUNS.start(subprocess.Popen([PLUGIN_PYTHON[0], '-c', code] + list(args),
                                            stdin=data, stdout=out, stderr=err), timeout)
        child.wait()
        RUNS.forget(child)
        if RUNS.signal is not None:
            raise Interrupted()
        if child.stopped:
            raise Failure('%s: %s' % (failure, child.stopped))
        out.seek(0)
        err.seek(0)
        if child.returncode != 0:
            if show_errors:
                sys.stderr.write(text_of(err.read()))
            raise Failure(failure)
        return json.loads(text_of(out.read()))
    finally:
        out.close()
        err.close()
        data.close()


def describe(plugin, procedure='', timeout=None, show_errors=True):
    """The plug-in's procedures and the name the host finds for PROCEDURE (None if none). The
    query is a run of the plug-in too."""
    return run_helper(DESCRIBE, [plugin, procedure], 'could not query the plug-in %s' % plugin,
                      timeout, show_errors=show_errors)


def arguments(params):
    """The parameters given on the command line: all but a leading run mode."""
    if params and params[0][1] == 'run-mode' and params[0][0] == 'INT32':
        return params[1:]
    return params


def argument_details(procedure):
    """{'default', 'allowed'} for each argument, as far as the plug-in says (morvplugin's),
    else None."""
    details = procedure.get('details')
    if details is None or len(details) != len(arguments(procedure['params'])):
        return None
    return details


def print_table(plugin, procedures):
    if not procedures:
        print('%s installs no procedure' % os.path.basename(plugin))
    for number, procedure in enumerate(procedures):
        if number:
            print('')
        print('%s: %s' % (procedure['name'], procedure['blurb'] or '(no description)'))
        heading = ('argument', 'type')
        rows = [(name, kind) for kind, name, text in arguments(procedure['params'])]
        details = argument_details(procedure)
        if details is not None:
            heading += ('default', 'allowed')
            rows = [row + ('-' if detail['default'] is None else detail['default'] or "''",
                           detail['allowed'] or '-') for row, detail in zip(rows, details)]
        heading += ('description',)
        rows = [row + (text,) for row, (kind, name, text) in zip(rows, arguments(procedure['params']))]
        if rows:
            widths = [max(len(row[c]) for row in rows + [heading]) for c in range(len(heading) - 1)]
            for row in [heading] + rows:
                print(('  ' + ''.join('%-*s  ' % (width, cell) for width, cell in zip(widths, row))
                       + row[-1]).rstrip())
        else:
            print('  (no arguments)')
        if procedure['returns']:
            print('  returns: %s' % ', '.join(procedure['returns']))
    sys.stdout.flush()


def explain_unknown(plugin, procedure, timeout):
    """After a failed run: when the host knows no such procedure, what the plug-in has. A
    plug-in that cannot be queried has said why in the run already."""
    try:
        description = describe(plugin, procedure, timeout, show_errors=False)
    except Failure:
        return
    if description['found']:
        return
    import difflib
    names = [p['name'] for p in description['procedures']]
    close = difflib.get_close_matches(procedure, names, 1)
    if close:
        log("did you mean '%s'?" % close[0])
    log('the procedures of %s: %s' % (os.path.basename(plugin), ', '.join(names) or 'none'))


def new_file_mode(target):
    """The mode of the file an output replaces, else the mode of a plain create."""
    if os.path.isfile(target):
        return os.stat(target).st_mode & 0o7777
    mask = os.umask(0)
    os.umask(mask)
    return 0o666 & ~mask


def output_target(output):
    """The regular file OUT.png names (links followed), checked before the plug-in runs. A path
    that cannot be resolved (a loop of symbolic links, ...) is refused: written to, the link
    itself would be replaced."""
    target = os.path.realpath(output)
    try:
        os.stat(target)
    except OSError as error:
        if error.errno not in (errno.ENOENT, errno.ENOTDIR):  # those two: checked below
            raise Failure("cannot write '%s': the path cannot be resolved (%s)"
                          % (output, error.strerror))
    if os.path.isdir(target):
        raise Failure("cannot write '%s': it is a directory" % output)
    if os.path.exists(target) and not os.path.isfile(target):
        raise Failure("cannot write '%s': it is not a regular file" % output)
    if not os.path.isdir(os.path.dirname(target)):
        raise Failure("cannot write '%s': no directory '%s'" % (output, os.path.dirname(output) or '.'))
    return target


TEMPORARIES = [0]  # the temporary files this process has made


def temporary_beside(output, target):
    """A new empty file next to TARGET that takes its place once a run has succeeded, named
    .morv-run.PID.N.png (made here rather than by tempfile, whose import costs a single run
    more than the rest of this module)."""
    directory = os.path.dirname(target)
    while True:
        TEMPORARIES[0] += 1
        temp = os.path.join(directory, '.morv-run.%d.%d%s' % (os.getpid(), TEMPORARIES[0],
                                                             output_extension(output)))
        try:
            os.close(os.open(temp, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600))
            break
        except OSError as error:
            if error.errno != errno.EEXIST:
                raise Failure("cannot write '%s': directory '%s' is not writable (%s)"
                              % (output, directory, error.strerror))
    os.chmod(temp, new_file_mode(target))
    return temp


TEMPORARY_NAME = r'\.morv-run\.(\d+)\.\d+\.png(\.[A-Za-z0-9]{6})?$'  # and the host's own beside it


def process_lives(pid):
    """Whether PID names a living process other than this one (os.kill(pid, 0): ESRCH for none,
    EPERM for another user's)."""
    if pid == os.getpid():
        return False
    if pid <= 0:  # no runner's; os.kill would signal a group
        return True
    try:
        os.kill(pid, 0)
    except OSError as error:
        return error.errno != errno.ESRCH
    except OverflowError:
        return False
    return True


def remove_stale_temporaries(directories):
    """Before a batch: the temporary files in DIRECTORIES of runners that have ended (a
    SIGKILLed runner leaves them), those whose PID names no living process or this one, which
    has made none yet. A batch running beside this one keeps its own."""
    import re
    pattern = re.compile(TEMPORARY_NAME)
    for directory in directories:
        try:
            names = os.listdir(directory)
        except OSError:
            continue
        for name in names:
            match = pattern.match(name)
            if match and not process_lives(int(match.group(1))):
                remove_file(os.path.join(directory, name))


def remove_partial_saves(temp):
    """The host writes TEMP through a temporary of its own, TEMP.XXXXXX, which a run ended by a
    signal while it saves leaves behind."""
    directory, base = os.path.split(temp)
    try:
        names = os.listdir(directory)
    except OSError:
        return
    for name in names:
        if name.startswith(base + '.') and len(name) == len(base) + 7:
            remove_file(os.path.join(directory, name))


def remove_file(path):
    try:
        os.remove(path)
    except OSError:  # gone already, or not a file the runner made
        pass


def file_size(path):
    try:
        return os.path.getsize(path)
    except OSError:
        return 0


def plugin_command(options, args, output=None, quiet=False):
    command = [options.interpreter or PLUGIN_PYTHON[0], options.plugin, '-run', options.procedure] + list(args)
    if quiet:
        command.append('-quiet')
    if output:
        command += ['-o', output]
    return command


def clock():
    import time
    return getattr(time, 'monotonic', time.time)()


def send(process, signum):
    try:
        os.kill(process.pid, signum)
    except OSError:  # it has ended already
        pass


INTERRUPTED = 'interrupted'  # why a run that the runner stopped on Ctrl-C or SIGTERM failed


class Interrupted(Exception):
    """Ctrl-C or SIGTERM came while the runner waited for a run: it ends with 128 + signal."""


class Runs(object):
    """The runs of the plug-in going (a Child or a subprocess.Popen each) and how they are
    stopped: a run past its time-out, and every run when the runner gets Ctrl-C (SIGINT) or
    SIGTERM, gets SIGTERM and, if it is still there GRACE seconds later, SIGKILL, so that a
    plug-in that ignores SIGTERM does not hold the runner. One timer (SIGALRM) keeps the
    deadlines, whatever the runner is waiting for. The signal handlers only note and signal:
    the runner stops at its next step, never half-way through one."""

    def __init__(self):
        self.signal = None  # SIGINT or SIGTERM, once the runner was told to stop
        self.going = []  # replaced, never changed in place: a handler may be going through it
        self.changes = 0  # runs stopped so far, for arm

    def start(self, process, timeout=None):
        process.stopped = None  # why the runner stopped it
        process.timeout = timeout
        process.stop_at = clock() + timeout if timeout else None
        process.kill_at = None
        self.going = self.going + [process]
        if self.signal is not None:
            self.stop(process, INTERRUPTED)
        self.arm()
        return process

    def forget(self, process):
        """A run that has ended and been waited for."""
        self.going = [other for other in self.going if other is not process]
        self.arm()

    def stop(self, process, reason, now=None):
        if process.returncode is None and process.stopped is None:
            process.stopped = reason
            process.kill_at = (clock() if now is None else now) + GRACE
            self.changes += 1
            send(process, signal.SIGTERM)

    def check(self):
        """Stops the runs past their time-out and kills those past their grace; the seconds
        until the next deadline, 0 when there is none."""
        pending = [process for process in self.going if process.returncode is None and
                   (process.stop_at if process.stopped is None else process.kill_at) is not None]
        if not pending:
            return 0
        now = clock()
        for process in pending:
            if process.stopped is None and process.stop_at <= now:
                self.stop(process, 'timed out after %s s' % seconds_text(process.timeout), now)
            elif process.stopped is not None and process.kill_at <= now:
                process.kill_at = None
                send(process, signal.SIGKILL)
        deadlines = [process.stop_at if process.stopped is None else process.kill_at
                     for process in pending]
        deadlines = [deadline for deadline in deadlines if deadline is not None]
        return max(min(deadlines) - now, 0.01) if deadlines else 0

    def arm(self):
        """Sets the timer to the next deadline, again if a handler stopped a run meanwhile."""
        while True:
            changes = self.changes
            signal.setitimer(signal.ITIMER_REAL, self.check())
            if changes == self.changes:
                return

    def interrupt(self, signum, frame):
        """The handler of SIGINT and SIGTERM."""
        if self.signal is None:
            self.signal = signum
        for process in self.going:
            self.stop(process, INTERRUPTED)
        self.arm()

    def alarm(self, signum, frame):
        """The handler of SIGALRM."""
        self.arm()


POLL = 0.005  # seconds between two looks at a run of PolledRuns


class PolledRuns(Runs):
    """Runs whose deadlines the waiting thread keeps by calling check() (see run_alone)."""

    def arm(self):
        pass


def exit_status(code):
    """The status `python SCRIPT` ends with after SystemExit(code)."""
    if code is None:
        return 0
    if isinstance(code, int) and not isinstance(code, bool):
        return code & 0xff
    try:
        sys.stderr.write('%s\n' % (code,))
    except Exception:
        pass
    return 1


def run_as_script(argv):
    """In a child of the runner: what `python PLUGIN.py ARG ...` does, in this interpreter
    rather than a new one: the site module (the runner starts without it), PLUGIN.py as
    __main__ with its folder first on the path, signals as a new interpreter has them, and
    the exit status of that command. Never returns to the runner's code."""
    status = 1
    try:
        signal.signal(signal.SIGINT, signal.default_int_handler)
        signal.signal(signal.SIGTERM, signal.SIG_DFL)
        signal.signal(signal.SIGALRM, signal.SIG_DFL)  # (a fork keeps no timer)
        import site
        if sys.version_info[0] >= 3:  # Python 2's import of site sets the path up itself
            site.main()
        script = argv[0]
        sys.argv = list(argv)
        sys.path[0] = os.path.dirname(os.path.realpath(script))
        main = type(sys)('__main__')
        main.__file__ = script
        main.__builtins__ = sys.modules['builtins' if sys.version_info[0] >= 3 else '__builtin__']
        sys.modules['__main__'] = main
        with open(script, 'rb') as source:
            code = compile(source.read(), script, 'exec')
        exec(code, main.__dict__)
        status = 0
    except SystemExit as stop:
        status = exit_status(stop.code)
    except BaseException:
        sys.excepthook(*sys.exc_info())
    finally:
        try:
            import atexit
            atexit._run_exitfuncs()
            sys.stdout.flush()
            sys.stderr.flush()
        finally:
            os._exit(status)


class Child(object):
    """A run of the plug-in with this process's standard streams: the part of subprocess.Popen
    a single run needs (pid, returncode, wait). The plug-in runs in a fork of this process,
    which starts no second interpreter (see run_as_script)."""

    def __init__(self, command):
        sys.stdout.flush()
        sys.stderr.flush()
        self.pid = os.fork()
        if self.pid == 0:
            run_as_script(command[1:])
        self.returncode = None

    def wait(self):
        while self.returncode is None:
            try:
                status = os.waitpid(self.pid, 0)[1]
            except OSError as error:  # Python 2 gives up on a signal caught meanwhile
                if error.errno != errno.EINTR:
                    raise
                continue
            self.returncode = (-os.WTERMSIG(status) if os.WIFSIGNALED(status)
                               else os.WEXITSTATUS(status))
        return self.returncode


RUNS = Runs()


def run_one(options):
    """One run, its progress and output on this terminal; the exit status."""
    target = temp = None
    if options.output is not None:
        target = output_target(options.output)
        temp = temporary_beside(options.output, target)
    status = None
    try:
        timeout = run_timeout(options)
        child = RUNS.start(Child(plugin_command(options, options.args, temp, options.quiet)),
                           timeout)
        status = child.wait()
        RUNS.forget(child)
        if RUNS.signal is not None:
            raise Interrupted()
        if child.stopped:
            log('%s %s' % (options.procedure, child.stopped))
        elif status != 0:
            explain_unknown(options.plugin, options.procedure, timeout)
        if child.stopped or status != 0:
            if temp:
                log("%s failed; '%s' not written" % (options.procedure, options.output))
            return 1 if child.stopped else status
        if temp and file_size(temp) == 0:
            log("the plug-in wrote no image (does it call morv.main?); '%s' not written" % options.output)
            return 1
        if temp:
            try:
                os.rename(temp, target)
            except OSError as error:
                log("cannot write '%s': the written image cannot take its place (%s)"
                    % (options.output, error.strerror))
                return 1
        return 0
    finally:
        if temp:
            remove_file(temp)
            if status is None or status < 0:
                remove_partial_saves(temp)


def output_extension(output):
    """OUT's extension with its dot, as the host chooses the format of -o by it: the
    temporary file that stands for OUT keeps it (.png, what the host writes for a name
    without one, when it has none)."""
    return os.path.splitext(os.path.basename(output))[1] or '.png'


def extension_of(name):
    """A file name's extension in lower case, without its dot ('' for none)."""
    return os.path.splitext(name)[1][1:].lower()


def format_extensions(formats, kind):
    """The extensions of the formats that can KIND ('load' or 'save'), in the host's order."""
    extensions = []
    for file_format in formats:
        if file_format[kind]:
            extensions += [e for e in file_format['extensions'] if e not in extensions]
    return extensions


def image_argument_count(args, at, after, required_after):
    """How many ARGs from AT the image argument takes when AFTER parameters follow it, the
    last ones with defaults that may be left out (all but REQUIRED_AFTER): as many existing
    files and folders as leave the others a count they can take; else all but AFTER."""
    existing = 0
    while at + existing < len(args) and os.path.exists(args[at + existing]):
        existing += 1
    for count in range(existing, 0, -1):
        if required_after <= len(args) - at - count <= after:
            return count
    return len(args) - at - after


def batch_inputs(options, params, extensions=('png',), details=None):
    """(index of the image argument, how many ARGs it takes, the input files): the image
    argument is one or more image files or folders of them (a folder's files whose extension
    is one of EXTENSIONS), every other argument one ARG; DETAILS (argument_details) tell
    which trailing arguments may be left out."""
    given = arguments(params)
    kinds = [kind for kind, name, text in given]
    if 'IMAGE' not in kinds:
        raise Failure("'%s' has no image argument to run over files" % options.procedure)
    at = kinds.index('IMAGE')
    after = len(given) - 1 - at
    required_after = after
    while details and required_after and details[at + required_after]['default'] is not None:
        required_after -= 1
    count = image_argument_count(options.args, at, after, required_after)
    if count < 1:
        raise Failure("procedure '%s' takes %d arguments (%s), got %d" % (
            options.procedure, len(given), ', '.join(name for kind, name, text in given),
            len(options.args)))
    inputs = []
    for path in options.args[at:at + count]:
        if os.path.isdir(path):
            found = sorted(os.path.join(path, name) for name in os.listdir(path)
                           if extension_of(name) in extensions and os.path.isfile(os.path.join(path, name)))
            if not found:
                raise Failure("no file of a format the host reads in '%s' (%s)"
                              % (path, ', '.join('.' + e for e in extensions)))
            inputs += found
        else:
            inputs.append(path)
    return at, count, inputs


class Job(object):
    def __init__(self, source, output):
        self.source = source
        self.output = output
        self.name = os.path.basename(source)
        self.temp = None
        self.process = None
        self.out = None  # the run's standard output: its status and return values
        self.log = None  # its standard error
        self.reason = None
        self.started = None
        self.seconds = 0.0
        self.values = []  # (type, name, value) of each return value
        self.ended = False  # run and finished, or refused at its start
        self.interrupted = False

    def status(self):
        if not self.ended:
            return 'not started'
        return 'interrupted' if self.interrupted else 'failed' if self.reason else 'done'


def return_values(text):
    """(type, name, value) of each return value the host's command line printed after a
    successful run's status line ("TYPE:name = value")."""
    lines = text.splitlines()
    if 'status: success' not in lines:
        return []
    values = []
    for line in lines[lines.index('status: success') + 1:]:
        label, equals, value = line.partition(' = ')
        kind, colon, name = label.partition(':')
        if equals and colon and kind.isupper() and ' ' not in label:
            values.append((kind, name, value))
    return values


def job_record(job):
    """What a batch tells of one file, for --json and the report."""
    return {'input': job.source, 'output': job.output, 'status': job.status(),
            'seconds': round(job.seconds, 3),
            'values': [{'type': kind, 'name': name, 'value': value}
                       for kind, name, value in job.values],
            'reason': job.reason}


def print_file_values(job):
    """A finished file's return values on standard output, one line each:
    INPUT: TYPE:name = value."""
    for kind, name, value in job.values:
        print('%s: %s:%s = %s' % (job.source, kind, name, value))
    sys.stdout.flush()


def print_file_json(job):
    """A finished file as one line of JSON on standard output (job_record)."""
    import json
    print(json.dumps(job_record(job), sort_keys=True))
    sys.stdout.flush()


# The thumbnails of a batch's report: each picture of the list on standard input loaded,
# scaled to fit a square of SIZE pixels, flattened and written as PNG; {path: base64 of the
# PNG, or null where it cannot be read} on standard output.
THUMBNAILS = r'''
import base64, json, os, sys, tempfile
import morv
size = int(sys.argv[1])
shown = {}
for path in json.load(sys.stdin):
    shown[path] = None
    try:
        image = morv.pdb.file_load(path, path)
    except RuntimeError:
        continue
    scale = min(1.0, float(size) / max(image.width, image.height))
    if scale < 1.0:
        image.scale(max(1, int(round(image.width * scale))), max(1, int(round(image.height * scale))))
    layer = image.flatten()
    handle, temp = tempfile.mkstemp(suffix='.png')
    os.close(handle)
    try:
        morv.pdb.file_png_save(image, layer, temp, temp)
        with open(temp, 'rb') as f:
            shown[path] = base64.b64encode(f.read()).decode('ascii')
    except RuntimeError:
        pass
    finally:
        os.remove(temp)
    morv.pdb.morv_image_delete(image)
json.dump(shown, sys.stdout)
'''
THUMBNAIL_SIZE = 160


def html_text(text):
    """TEXT as it reads in HTML, in an element or an attribute."""
    for plain, escaped in (('&', '&amp;'), ('<', '&lt;'), ('>', '&gt;'), ('"', '&quot;'),
                           ("'", '&#39;')):
        text = text.replace(plain, escaped)
    return text


REPORT_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>%(title)s</title>
<style>
body { font-family: sans-serif; margin: 1em; }
table { border-collapse: collapse; }
td, th { border: 1px solid #ccc; padding: 4px 8px; text-align: left; vertical-align: middle; }
tr.failed td.status, tr.interrupted td.status { color: #b00; }
</style></head>
<body>
<h1>%(title)s</h1>
<p id="summary">%(summary)s</p>
<table id="files">
<tr><th>input</th><th>before</th><th>after</th><th>status</th><th>seconds</th><th>reason</th></tr>
%(rows)s
</table>
<script>
// Says in the page whether every thumbnail could be shown (what a browser test reads back).
window.addEventListener('load', function () {
  var images = document.images, shown = 0;
  for (var i = 0; i < images.length; i++)
    if (images[i].complete && images[i].naturalWidth > 0) shown++;
  var marker = document.createElement('p');
  marker.id = 'thumbnails-shown';
  marker.setAttribute('data-shown', shown);
  marker.setAttribute('data-total', images.length);
  marker.textContent = shown + ' of ' + images.length + ' thumbnails shown';
  document.body.appendChild(marker);
});
</script>
</body></html>
"""


def thumbnail_cell(data, alt):
    if data is None:
        return '<td class="thumbnail">no picture</td>'
    return '<td class="thumbnail"><img src="data:image/png;base64,%s" alt="%s"></td>' % (
        data, html_text(alt))


def report_row(job, thumbnails):
    """One file of the report: its input, thumbnails before and after, status, time, reason."""
    after = thumbnails.get(job.output) if job.status() == 'done' else None
    return ('<tr class="file %s"><td class="input">%s</td>%s%s<td class="status">%s</td>'
            '<td class="seconds">%.2f</td><td class="reason">%s</td></tr>' % (
                job.status().replace(' ', '-'), html_text(job.source),
                thumbnail_cell(thumbnails.get(job.source), 'before'),
                thumbnail_cell(after, 'after'), job.status(), job.seconds, html_text(job.reason or '')))


def write_report(options, jobs):
    """The batch's page (--report): one row a file, the thumbnails inside it as data: URIs,
    so that it needs nothing beside it and nothing from the network."""
    paths = [job.source for job in jobs] + [job.output for job in jobs if job.status() == 'done']
    thumbnails = {}
    if RUNS.signal is None:  # an interrupted batch gets its page at once, without them
        try:
            thumbnails = run_helper(THUMBNAILS, [str(THUMBNAIL_SIZE)],
                                    'could not make the thumbnails', run_timeout(options), paths)
        except Failure as error:
            log('%s; the report shows none' % error)
    statuses = [job.status() for job in jobs]
    page = REPORT_PAGE % {
        'title': html_text('%s of %s' % (options.procedure, os.path.basename(options.plugin))),
        'summary': html_text('%d done, %d failed, %d not finished' % (
            statuses.count('done'), statuses.count('failed'),
            statuses.count('interrupted') + statuses.count('not started'))),
        'rows': '\n'.join(report_row(job, thumbnails) for job in jobs)}
    try:
        with open(options.report, 'wb') as f:
            f.write(page.encode('utf-8'))
    except (IOError, OSError) as error:
        raise Failure("cannot write the report '%s': %s" % (options.report, error.strerror))


def report_file(options, job):
    (print_file_json if options.json else print_file_values)(job)


def failure_reason(status, text, plugin):
    """Why a run failed: the signal that ended it, the exception of a traceback, else the
    host's last report on standard error."""
    if status < 0:
        return 'ended by signal %d' % -status
    lines = [line for line in text.splitlines() if line.strip()]
    if 'Traceback (most recent call last):' in lines:
        after = lines[lines.index('Traceback (most recent call last):'):]
        exceptions = [line for line in after if not line.startswith(' ') and not line.startswith('Traceback')]
        if exceptions:
            return exceptions[0]
    prefix = os.path.basename(plugin) + ': '
    reports = [line[len(prefix):] for line in lines if line.startswith(prefix)]
    if reports:
        return reports[-1]
    return lines[-1] if lines else 'exit status without a message'


class Progress(object):
    """Progress over the files of a batch: a bar redrawn in place on a terminal, else a line
    per finished file."""
    WIDTH = 30

    def __init__(self, total, quiet):
        self.total = total
        self.finished = 0
        self.quiet = quiet
        self.terminal = sys.stderr.isatty()

    def update(self, job):
        self.finished += 1
        if self.quiet:
            return
        if self.terminal:
            filled = self.WIDTH * self.finished // self.total
            sys.stderr.write('\r[%s%s] %d/%d %s\x1b[K' % ('#' * filled, '.' * (self.WIDTH - filled),
                                                        self.finished, self.total, job.name))
            if self.finished == self.total:
                sys.stderr.write('\n')
        else:
            state = 'failed: %s' % job.reason if job.reason else 'done'
            sys.stderr.write('morv: %d/%d %s %s\n' % (self.finished, self.total, job.name, state))
        sys.stderr.flush()

    def end(self):
        if self.terminal and not self.quiet and 0 < self.finished < self.total:
            sys.stderr.write('\n')


def plan_batch(options):
    description = describe(options.plugin, options.procedure, run_timeout(options))
    if not description['found']:
        names = [p['name'] for p in description['procedures']]
        raise Failure("procedure '%s' not found; the procedures of %s: %s"
                      % (options.procedure, os.path.basename(options.plugin), ', '.join(names)))
    found = [p for p in description['procedures'] if p['name'] == description['found']]
    if not found:
        raise Failure("'%s' is not a procedure of %s" % (options.procedure, options.plugin))
    formats = description['formats']
    at, count, inputs = batch_inputs(options, found[0]['params'], format_extensions(formats, 'load'),
                                     argument_details(found[0]))
    saved = format_extensions(formats, 'save')
    if options.format is not None and options.format not in saved:
        raise Failure("--format %s: the host writes no format of that extension (%s)"
                      % (options.format, ', '.join(saved)))
    out_dir = options.out_dir
    if not os.path.isdir(out_dir):
        try:
            os.makedirs(out_dir)
        except OSError as error:
            raise Failure("cannot make the directory '%s': %s" % (out_dir, error.strerror))
    jobs, seen = [], {}
    for source in inputs:
        output = os.path.join(out_dir, os.path.basename(source))
        if options.format is not None:
            output = os.path.splitext(output)[0] + '.' + options.format
        target = output_target(output)
        if target in seen:
            raise Failure("'%s' and '%s' would both be written to '%s'" % (seen[target], source, output))
        if os.path.exists(source) and os.path.realpath(source) == target:
            raise Failure("'%s' would be written over its own input" % output)
        seen[target] = source
        job = Job(source, output)
        job.target = target
        job.args = options.args[:at] + [source] + options.args[at + count:]
        job.at = at
        jobs.append(job)
    return jobs


def start(options, job, environment, runs=RUNS, preexec_fn=None):
    """Starts the job's run; False, with the reason kept, when it cannot start."""
    import subprocess
    import tempfile
    try:
        job.temp = temporary_beside(job.output, job.target)
        job.out, job.log = tempfile.TemporaryFile(), tempfile.TemporaryFile()
        job.started = clock()
        job.process = runs.start(subprocess.Popen(
            plugin_command(options, job.args, job.temp, quiet=True),
            stdout=job.out, stderr=job.log, env=environment, preexec_fn=preexec_fn),
            run_timeout(options))
        return True
    except Failure as error:
        job.reason = str(error)
    except (OSError, IOError) as error:
        job.reason = 'could not start the run (%s)' % error.strerror
    job.ended = True
    for stream in (job.out, job.log):
        if stream:
            stream.close()
    if job.temp:
        remove_file(job.temp)
    return False


def read_back(stream):
    stream.seek(0)
    text = text_of(stream.read())
    stream.close()
    return text


def finish(options, job, manifest=None, runs=RUNS):
    """Puts a finished run's output in place, or keeps why it failed."""
    runs.forget(job.process)
    job.ended = True
    job.seconds = clock() - job.started
    out, text = read_back(job.out), read_back(job.log)
    job.interrupted = job.process.stopped == INTERRUPTED
    if job.process.stopped:
        job.reason = job.process.stopped
    elif job.process.returncode != 0:
        job.reason = failure_reason(job.process.returncode, text or out, options.plugin)
    elif file_size(job.temp) == 0:
        job.reason = 'the plug-in wrote no image (does it call morv.main?)'
    else:
        put_in_place(job, manifest)
        if not job.reason:
            job.values = return_values(out)
    remove_file(job.temp)
    if job.process.returncode < 0:
        remove_partial_saves(job.temp)


def put_in_place(job, manifest=None):
    """The written temporary file of a job takes its output's place, and the manifest notes
    how it was made; or the job keeps why it could not."""
    try:
        os.rename(job.temp, job.target)
    except OSError as error:
        job.reason = ("cannot write '%s': the written image cannot take its place (%s)"
                      % (job.output, error.strerror))
        return
    if manifest is not None:
        manifest.record(job)


def write_output(job, data, manifest=None):
    """An output whose bytes came from elsewhere (a cluster's worker), written as a run's is:
    under a temporary name beside it, then renamed."""
    try:
        job.temp = temporary_beside(job.output, job.target)
        with open(job.temp, 'wb') as f:
            f.write(data)
        put_in_place(job, manifest)
    except Failure as error:
        job.reason = str(error)
    except (OSError, IOError) as error:
        job.reason = "cannot write '%s': %s" % (job.output, error.strerror)
    finally:
        if job.temp:
            remove_file(job.temp)


def run_alone(options, job, environment, preexec_fn=None):
    """One job of a batch in a thread of its own (a cluster's worker runs several at once):
    started, waited for with its time-out kept by polling rather than by the timer, whose
    signal only the main thread takes, and finished as in a local batch."""
    import time
    runs = PolledRuns()
    if start(options, job, environment, runs, preexec_fn):
        while job.process.poll() is None:
            time.sleep(min(runs.check() or POLL, POLL))
        finish(options, job, runs=runs)


MANIFEST = '.morv-run.manifest'  # how each output of a batch's folder was made (see Manifest)


def digest(path):
    import hashlib
    sha = hashlib.sha256()
    with open(path, 'rb') as f:
        for block in iter(lambda: f.read(1 << 20), b''):
            sha.update(block)
    return sha.hexdigest()


def run_record(options, plugin_digest, job):
    """What a job's output depends on, as the manifest keeps it and --resume compares it."""
    return {'plugin': plugin_digest, 'procedure': options.procedure,
            'arguments': [None if i == job.at else arg for i, arg in enumerate(job.args)],
            'to-srgb': options.to_srgb, 'interpreter': 'python%d' % PLUGIN_PYTHON[1],
            'format': extension_of(job.output), 'input': digest(job.source)}


# The fields of a record in the order --resume names the first that differs.
RECORD_CHANGES = [('plugin', 'plug-in changed'), ('procedure', 'procedure changed'),
                  ('arguments', 'arguments changed'), ('to-srgb', 'arguments changed'),
                  ('interpreter', 'interpreter changed'), ('format', 'format changed'),
                  ('input', 'input changed')]


class Manifest(object):
    """The output folder's record of how each output was made, by output name: the run's
    record (run_record) and the digest of the output written. It is rewritten whole, under a
    temporary name and a rename, after each output."""

    def __init__(self, out_dir):
        import json
        self.path = os.path.join(out_dir, MANIFEST)
        try:
            with open(self.path) as f:
                self.entries = json.load(f)
            if not isinstance(self.entries, dict):
                self.entries = {}
        except (OSError, IOError, ValueError):  # none yet, or not one of ours
            self.entries = {}

    def record(self, job):
        import json
        entry = dict(job.record, output=digest(job.target))
        self.entries[os.path.basename(job.target)] = entry
        temp = '%s.%d.new' % (self.path, os.getpid())
        try:
            with open(temp, 'w') as f:
                json.dump(self.entries, f, sort_keys=True)
            os.rename(temp, self.path)
        except (OSError, IOError):  # the output stands; --resume will only run it again
            remove_file(temp)

    def change(self, job):
        """Why JOB must run: None when its output is there, made by the same run."""
        entry = self.entries.get(os.path.basename(job.target))
        if not isinstance(entry, dict) or not os.path.isfile(job.target):
            return 'not made yet'
        for field, reason in RECORD_CHANGES:
            if entry.get(field) != job.record[field]:
                return reason
        if entry.get('output') != digest(job.target):
            return 'output changed since'
        return None


def resume_plan(options, jobs):
    """With --resume: the manifest of the batch's folder, the jobs to run and, for the
    summary, what was skipped and why the others run, every job with its record; else no
    manifest, every job and no note (a batch without --resume leaves its folder to the
    outputs alone)."""
    if not options.resume:
        return None, jobs, None
    manifest = Manifest(options.out_dir)
    plugin_digest = digest(options.plugin)
    for job in jobs:
        job.record = run_record(options, plugin_digest, job)
    reasons, to_run = {}, []
    for job in jobs:
        why = manifest.change(job)
        if why is not None:
            to_run.append(job)
            reasons[why] = reasons.get(why, 0) + 1
    ran = ', '.join('%d %s' % (reasons[why], why) for why in sorted(reasons, key=lambda w: (-reasons[w], w)))
    note = ('resumed: %d skipped, made before by the same run; %d run%s'
            % (len(jobs) - len(to_run), len(to_run), ' (%s)' % ran if ran else ''))
    return manifest, to_run, note


def batch_summary(total, done, stopped, note=None):
    """The end of a batch: its counts, each failure's reason (and each run stopped after
    Ctrl-C or SIGTERM), what --resume skipped; the exit status."""
    failed = [job for job in done if job.reason]
    if RUNS.signal is not None:
        # Their temporary files went with the runs stopped.
        log('interrupted: %d done, %d not finished; no partial output left'
            % (len(done) - len(failed), total - len(done)))
        for job in failed + stopped:
            log('  %s: %s' % (job.source, job.reason))
        status = 128 + RUNS.signal
    else:
        log('%d done, %d failed' % (len(done) - len(failed), len(failed)))
        for job in failed:
            log('  %s: %s' % (job.source, job.reason))
        status = 1 if failed else 0
    if note:
        log(note)
    return status


def run_batch(options):
    import time
    all_jobs = plan_batch(options)
    manifest, jobs, note = resume_plan(options, all_jobs)
    if not jobs:
        return batch_summary(0, [], [], note)
    width = min(options.jobs or max(1, os.sysconf('SC_NPROCESSORS_ONLN')), len(jobs))
    remove_stale_temporaries(sorted(set(os.path.dirname(job.target) for job in jobs)))
    # The host divides its memory budget and its threads for pixel work by the runs it shares
    # the machine with (each at least one thread).
    environment = dict(os.environ, MORV_MEMORY_SHARE=str(width), MORV_THREAD_SHARE=str(width))
    progress = Progress(len(jobs), options.quiet)
    waiting, running, done, stopped = list(jobs), [], [], []
    # After Ctrl-C or SIGTERM the runs going are stopped (see Runs): wait for them, start none.
    while running or (waiting and RUNS.signal is None):
        while waiting and len(running) < width and RUNS.signal is None:
            job = waiting.pop(0)
            if start(options, job, environment):
                running.append(job)
            else:
                done.append(job)
                progress.update(job)
                report_file(options, job)
        time.sleep(0.02)
        for job in [job for job in running if job.process.poll() is not None]:
            running.remove(job)
            finish(options, job, manifest)
            report_file(options, job)
            if job.interrupted:
                stopped.append(job)
                continue
            done.append(job)
            progress.update(job)
    progress.end()
    if options.report is not None:
        write_report(options, jobs)
    return batch_summary(len(jobs), done, stopped, note)


def handle_signals():
    signal.signal(signal.SIGINT, RUNS.interrupt)
    signal.signal(signal.SIGTERM, RUNS.interrupt)
    signal.signal(signal.SIGALRM, RUNS.alarm)


CLUSTER_PYTHON = '/usr/bin/python3'  # Debian's, whose python3-distributed drives a cluster


def run_on_cluster(argv):
    """A --cluster batch is driven by Python 3 (morv_cluster.py beside this file), in place of
    this process, with this interpreter still running the plug-in."""
    scripts = os.path.join(os.environ.get('MORV_ROOT') or
                           os.path.dirname(os.path.dirname(os.path.abspath(__file__))), 'scripts')
    python = os.environ.get('MORV_CLUSTER_PYTHON', CLUSTER_PYTHON)
    environment = dict(os.environ, MORV_PLUGIN_PYTHON=sys.executable,
                       MORV_PLUGIN_PYTHON_VERSION=str(sys.version_info[0]))
    try:
        os.execve(python, [python, os.path.join(scripts, 'morv_cluster.py')] + list(argv), environment)
    except OSError as error:
        log('--cluster needs Python 3 at %s (%s)' % (python, error.strerror))
        return 1


def main(argv):
    try:
        options = parse(argv)
    except UsageError as error:
        if error.args[0]:
            log(error.args[0])
        sys.stderr.write(USAGE + '\n')
        return 2
    if options is None:
        print(HELP)
        return 0
    if options.python is not None and int(options.python) != sys.version_info[0]:
        log('--python %s given to a runner under Python %d' % (options.python, sys.version_info[0]))
        return 2
    if options.job:
        # How a cluster's worker runs the plug-in as this command would: this interpreter, in
        # this environment.
        import json
        print(json.dumps({'interpreter': sys.executable, 'environment': dict(os.environ)}))
        return 0
    if not os.path.isfile(options.plugin) or not os.access(options.plugin, os.R_OK):
        log("cannot read plug-in '%s'" % options.plugin)
        return 1
    if options.cluster is not None:
        return run_on_cluster(argv)
    if options.to_srgb:  # the host's command line reads it: file-load converts to sRGB
        os.environ['MORV_CONVERT_ON_LOAD'] = '1'
    handle_signals()
    try:
        if options.procedure == '-query':
            description = describe(options.plugin, '', run_timeout(options))
            print_table(options.plugin, description['procedures'])
            return 0
        if options.out_dir is not None:
            return run_batch(options)
        return run_one(options)
    except Failure as error:
        log(str(error))
        return 1
    except Interrupted:
        return 128 + RUNS.signal


def command():
    """The morv-run command of an installed morv (the console entry point of its wheel): the
    same command line, run by the interpreter it was installed for, with the modules and the
    host libraries of the installation."""
    return main(sys.argv[1:])


if __name__ == '__main__':
    sys.exit(command())
