"""Batches of scripts/morv-run on a Dask cluster (--cluster), on the loopback interface only:
the same outputs as a local batch, a worker killed mid-batch, a plug-in that crashes, a bad
input, Ctrl-C, a lost scheduler, --resume, and TLS with certificates made here. Python 3
(Debian's python3-distributed) drives the cluster whatever the test's interpreter; without it
the tests are skipped, and fail under CI."""
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import textwrap
import time
import unittest

from runlib import RUNNER, ROOT, communicate_within, environment, morv_run_within
from test_runner_batch import EXAMPLE, SOFT_NEGATIVE, contents, write_png

CLUSTER_PYTHON = '/usr/bin/python3'
CLUSTER = os.path.join(ROOT, 'scripts', 'morv-cluster')
BOUND = 240  # seconds any one batch may take before the test fails
MANIFEST = '.morv-run.manifest'

# Keeps the image as it is after a pause, noting each run (its process, the worker's, its
# parent, and the shares of the worker it was given) in NOTES; a file whose name holds "crash"
# kills its own run.
PROBE = textwrap.dedent('''
    import os, signal, time
    import morv

    def query():
        morv.install_procedure("py-probe", "Keeps the image after a pause", "", "", "", "", None, None, 1,
                               [(0, "run-mode", ""), (13, "image", ""), (3, "pause", ""), (4, "notes", "")], [])

    def run(name, args):
        run_mode, image, pause, notes = args
        base = os.path.basename(image.filename)
        worker = os.getppid()
        note = os.path.join(notes, "%s.%d" % (base, os.getpid()))
        with open(note + ".new", "w") as f:
            f.write("%d %s\\n" % (worker, " ".join(os.environ.get(name, "-") for name in
                                                 ("MORV_THREADS", "MORV_MEMORY_BUDGET", "MORV_MEMORY_SHARE",
                                                  "MORV_THREAD_SHARE"))))
        os.rename(note + ".new", note)
        if "crash" in base:
            os.kill(os.getpid(), signal.SIGKILL)
        time.sleep(pause)

    morv.main(None, None, query, run)
''')


def in_ci():
    return os.environ.get('CI', '') not in ('', '0', 'false')


def distributed_missing():
    with open(os.devnull, 'w') as null:
        return subprocess.call([CLUSTER_PYTHON, '-c', 'import distributed'], stdout=null,
                               stderr=null) != 0


def wait_for(condition, seconds=60):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if condition():
            return
        time.sleep(0.02)
    raise AssertionError('still waiting after %d s' % seconds)


def free_port():
    sock = socket.socket()
    sock.bind(('127.0.0.1', 0))
    port = sock.getsockname()[1]
    sock.close()
    return port


def outputs(folder):
    """The outputs in FOLDER: neither the manifest nor a temporary file."""
    return sorted(name for name in os.listdir(folder) if not name.startswith('.'))


class ClusterCase(unittest.TestCase):
    PICTURES = 12

    @classmethod
    def setUpClass(cls):
        if distributed_missing():
            message = 'no Dask distributed for %s (python3-distributed)' % CLUSTER_PYTHON
            if in_ci():
                raise AssertionError(message)
            raise unittest.SkipTest(message)

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix='morv-cluster-')
        self.inputs = os.path.join(self.dir, 'in')
        self.notes = os.path.join(self.dir, 'notes')
        os.mkdir(self.inputs)
        os.mkdir(self.notes)
        self.names = ['p%02d.png' % i for i in range(self.PICTURES)]
        for i, name in enumerate(self.names):
            write_png(os.path.join(self.inputs, name), 6 + i % 5, 4 + i % 3, i)
        self.plugin = os.path.join(self.dir, 'probe.py')
        with open(self.plugin, 'w') as f:
            f.write(PROBE)
        self.servers = []

    def tearDown(self):
        for process in self.servers:
            if process.poll() is None:
                process.kill()
            process.wait()
        shutil.rmtree(self.dir)

    def out(self, name='out'):
        return os.path.join(self.dir, name)

    def probe_args(self, pause, *extra):
        return list(extra) + [self.plugin, 'py-probe', self.inputs, str(pause), self.notes]

    def notes_of_runs(self):
        """{input name: [the words of each run's note]}"""
        result = {}
        for name in os.listdir(self.notes):
            if not name.endswith('.new'):
                with open(os.path.join(self.notes, name)) as f:
                    result.setdefault(name.rsplit('.', 1)[0], []).append(f.read().split())
        return result

    def runs(self):
        """{input name: [worker PID of each run]}"""
        return dict((name, [int(words[0]) for words in notes])
                    for name, notes in self.notes_of_runs().items())

    def start(self, args):
        return subprocess.Popen([RUNNER] + list(args), stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=environment())

    def server(self, *args):
        """A scheduler or worker of scripts/morv-cluster, ended with the test."""
        with open(os.path.join(self.dir, 'server-%d.log' % len(self.servers)), 'w') as log:
            process = subprocess.Popen([CLUSTER] + list(args), stdout=log, stderr=subprocess.STDOUT,
                                       env=environment())
        self.servers.append(process)
        return process

    def scheduler_with_workers(self, count):
        address = 'tcp://127.0.0.1:%d' % free_port()
        self.server('scheduler', '--port', address.rsplit(':', 1)[1])
        return address, [self.server('worker', address, '--nthreads', '1', '--no-nanny')
                         for _ in range(count)]

    def assertWhole(self, folder, names):
        self.assertEqual(sorted(n for n in os.listdir(folder) if n != MANIFEST), sorted(names))
        for name in names:
            with open(os.path.join(folder, name), 'rb') as f:
                self.assertTrue(f.read().endswith(b'IEND\xaeB`\x82'), name)


class SameAsLocalTest(ClusterCase):
    PICTURES = 60

    def test_a_cluster_writes_the_bytes_a_local_batch_writes(self):
        local = self.out('local')
        status, out, err = morv_run_within(BOUND, ['-j', '3', '--out-dir', local, EXAMPLE, SOFT_NEGATIVE,
                                                   self.inputs, 'active', '1.5'])
        self.assertEqual(status, 0, err)
        expected = contents(local)
        self.assertEqual(sorted(expected), self.names)
        for name, extra in [('cluster', []), ('shipped', ['--ship'])]:
            status, out, err = morv_run_within(BOUND, ['--cluster', 'local:3', '--out-dir', self.out(name)] +
                                               extra + [EXAMPLE, SOFT_NEGATIVE, self.inputs, 'active', '1.5'])
            self.assertEqual(status, 0, err)
            self.assertIn('morv: 60 done, 0 failed', err)
            self.assertEqual(contents(self.out(name)), expected, name)


class FaultTest(ClusterCase):

    def test_a_worker_killed_mid_batch_loses_no_picture(self):
        address, workers = self.scheduler_with_workers(3)
        process = self.start(['--cluster', address, '--out-dir', self.out()] + self.probe_args(0.3))
        wait_for(lambda: self.runs())
        victim = list(self.runs().values())[0][0]
        self.assertIn(victim, [worker.pid for worker in workers])
        os.kill(victim, signal.SIGKILL)
        out, err = communicate_within(process, BOUND)
        self.assertEqual(process.returncode, 0, err)
        self.assertIn('morv: %d done, 0 failed' % self.PICTURES, err)
        self.assertWhole(self.out(), self.names)
        # Its picture ran again on another worker.
        again = [pids for pids in self.runs().values() if victim in pids]
        self.assertTrue(again and all(len(pids) > 1 for pids in again), self.runs())

    def test_each_run_gets_its_share_of_its_worker(self):
        address, workers = self.scheduler_with_workers(0)
        self.server('worker', address, '--nthreads', '2', '--no-nanny', '--resources', 'cores=6,memory=4e9')
        status, out, err = morv_run_within(BOUND, ['--cluster', address, '--out-dir', self.out()] + self.probe_args(0))
        self.assertEqual(status, 0, err)
        shares = set(tuple(words[1:]) for notes in self.notes_of_runs().values() for words in notes)
        self.assertEqual(shares, set([('3', '2000000000', '-', '-')]))

    def test_a_crash_and_a_bad_input_fail_alone_and_are_not_retried(self):
        os.rename(os.path.join(self.inputs, 'p03.png'), os.path.join(self.inputs, 'crash.png'))
        bad = os.path.join(self.inputs, 'notes.png')
        with open(bad, 'w') as f:
            f.write('just text\n')
        for name, extra in [('cluster', []), ('shipped', ['--ship'])]:
            status, out, err = morv_run_within(BOUND, ['--cluster', 'local:2', '--out-dir', self.out(name)] +
                                               self.probe_args(0, *extra))
            self.assertEqual(status, 1, err)
            self.assertIn('morv: %d done, 2 failed' % (self.PICTURES - 1), err)
            self.assertIn('morv:   %s: ended by signal 9' % os.path.join(self.inputs, 'crash.png'), err)
            self.assertIn("morv:   %s: parameter 'image' (IMAGE) '%s' is not a PNG file" % (bad, bad), err)
            self.assertWhole(self.out(name), [n for n in self.names if n != 'p03.png'])
        self.assertEqual(len(self.runs()['crash.png']), 2)  # once a batch

    def test_ctrl_c_cancels_the_rest_and_leaves_only_whole_files(self):
        process = self.start(['--cluster', 'local:2', '--out-dir', self.out()] + self.probe_args(0.5))
        wait_for(lambda: os.path.isdir(self.out()) and len(os.listdir(self.out())) >= 2)
        os.kill(process.pid, signal.SIGINT)
        out, err = communicate_within(process, BOUND)
        self.assertEqual(process.returncode, 130, err)
        self.assertIn('morv: interrupted: ', err)
        written = sorted(os.listdir(self.out()))
        self.assertTrue(2 <= len(written) < self.PICTURES, written)
        self.assertWhole(self.out(), written)
        ran = len(self.runs())
        time.sleep(1.5)  # no run goes on after the batch
        self.assertEqual(len(self.runs()), ran)
        self.assertLess(ran, self.PICTURES)
        self.assertEqual(sorted(os.listdir(self.out())), written)

    def test_a_lost_scheduler_ends_the_batch_with_its_outputs_whole(self):
        address, workers = self.scheduler_with_workers(1)
        scheduler = self.servers[0]
        process = self.start(['--cluster', address, '--out-dir', self.out()] + self.probe_args(0.4))
        wait_for(lambda: os.path.isdir(self.out()) and len(os.listdir(self.out())) >= 1)
        scheduler.kill()
        out, err = communicate_within(process, BOUND)
        self.assertEqual(process.returncode, 1, err)
        self.assertIn('morv: lost the scheduler at %s: ' % address, err)
        self.assertIn('every output written is whole', err)
        written = os.listdir(self.out())
        self.assertTrue(0 < len(written) < self.PICTURES, written)
        self.assertWhole(self.out(), written)


class ResumeTest(ClusterCase):

    def test_an_interrupted_batch_resumes_where_it_stopped(self):
        for where in [[], ['--cluster', 'local:2']]:
            shutil.rmtree(self.notes)
            os.mkdir(self.notes)
            out = self.out('out-%d' % len(where))
            process = self.start(where + ['--resume', '--out-dir', out] + self.probe_args(0.3))
            wait_for(lambda: os.path.isdir(out) and len(outputs(out)) >= 3)
            os.kill(process.pid, signal.SIGINT)
            communicate_within(process, BOUND)
            self.assertEqual(process.returncode, 130)
            made = outputs(out)
            self.assertTrue(3 <= len(made) < self.PICTURES, made)
            before = self.runs()
            status, stdout, err = morv_run_within(BOUND, where + ['--resume', '--out-dir', out] + self.probe_args(0.3))
            self.assertEqual(status, 0, err)
            rest = self.PICTURES - len(made)
            self.assertIn('morv: %d done, 0 failed' % rest, err)
            self.assertIn('morv: resumed: %d skipped, made before by the same run; %d run (%d not made yet)'
                          % (len(made), rest, rest), err)
            after = self.runs()
            for name in made:  # not run again
                self.assertEqual(after[name], before[name], name)
            self.assertEqual(sorted(after), self.names)
            self.assertWhole(out, self.names)
            # A changed argument, then a changed input, runs what they change.
            status, stdout, err = morv_run_within(BOUND, where + ['--resume', '--out-dir', out] + self.probe_args(0.0001))
            self.assertIn('morv: resumed: 0 skipped, made before by the same run; %d run (%d arguments changed)'
                          % (self.PICTURES, self.PICTURES), err)
            write_png(os.path.join(self.inputs, 'p05.png'), 3, 3, 99)
            status, stdout, err = morv_run_within(BOUND, where + ['--resume', '--out-dir', out] + self.probe_args(0.0001))
            self.assertIn('morv: resumed: %d skipped, made before by the same run; 1 run (1 input changed)'
                          % (self.PICTURES - 1), err)
            write_png(os.path.join(self.inputs, 'p05.png'), 6, 4, 5)


class SecurityTest(ClusterCase):
    PICTURES = 4

    def certificates(self):
        """A CA and a certificate for 127.0.0.1 signed by it, made with openssl."""
        folder = os.path.join(self.dir, 'tls')
        os.mkdir(folder)
        paths = dict((name, os.path.join(folder, name + '.pem')) for name in ('ca', 'ca-key', 'cert', 'key', 'csr'))
        extensions = os.path.join(folder, 'ext.cnf')
        with open(extensions, 'w') as f:
            f.write('subjectAltName = IP:127.0.0.1\n')
        for command in [
                ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2', '-subj', '/CN=morv test CA',
                 '-keyout', paths['ca-key'], '-out', paths['ca']],
                ['req', '-newkey', 'rsa:2048', '-nodes', '-subj', '/CN=127.0.0.1', '-keyout', paths['key'],
                 '-out', paths['csr']],
                ['x509', '-req', '-in', paths['csr'], '-CA', paths['ca'], '-CAkey', paths['ca-key'],
                 '-CAcreateserial', '-days', '2', '-extfile', extensions, '-out', paths['cert']]]:
            with open(os.devnull, 'w') as null:
                subprocess.check_call(['openssl'] + command, stdout=null, stderr=null)
        return ['--tls-ca', paths['ca'], '--tls-cert', paths['cert'], '--tls-key', paths['key']]

    def test_a_local_cluster_over_tls(self):
        status, out, err = morv_run_within(BOUND, ['--cluster', 'local:2'] + self.certificates() +
                                           ['--out-dir', self.out()] + self.probe_args(0))
        self.assertEqual(status, 0, err)
        self.assertIn('morv: 4 done, 0 failed', err)
        self.assertWhole(self.out(), self.names)

    def test_a_scheduler_and_a_worker_over_tls(self):
        tls = self.certificates()
        port = free_port()
        self.server('scheduler', '--port', str(port), *tls)
        self.server('worker', 'tls://127.0.0.1:%d' % port, '--nthreads', '2', '--no-nanny', *tls)
        status, out, err = morv_run_within(BOUND, ['--cluster', 'tls://127.0.0.1:%d' % port] + tls +
                                           ['--out-dir', self.out()] + self.probe_args(0))
        self.assertEqual(status, 0, err)
        self.assertIn('morv: 4 done, 0 failed', err)
        self.assertWhole(self.out(), self.names)

    def test_refusals(self):
        help_text = ("the scheduler runs whatever its clients send, so an address other than the "
                     "loopback interface needs TLS")
        for args, expected in [
                (['--cluster', 'tcp://192.0.2.1:8786'], 'morv: --cluster tcp://192.0.2.1:8786: ' + help_text),
                (['--cluster', 'tcp://scheduler.example:8786'], help_text),
                (['--cluster', 'tls://127.0.0.1:8786'], 'morv: --cluster tls://127.0.0.1:8786: no TLS certificates'),
                (['--cluster', 'tls://127.0.0.1:8786', '--tls-ca', self.plugin],
                 'morv: TLS needs all of --tls-ca, --tls-cert and --tls-key; missing: --tls-cert, --tls-key'),
                (['--cluster', 'local:0'], 'morv: --cluster local:0: local:N needs a number of workers, 1 or more'),
                (['--cluster', 'udp://127.0.0.1:1'], 'morv: --cluster udp://127.0.0.1:1: not an address')]:
            status, out, err = morv_run_within(BOUND, args + ['--out-dir', self.out()] + self.probe_args(0))
            self.assertEqual(status, 1, err)
            self.assertIn(expected, err)
            self.assertEqual(self.runs(), {})
        for args, expected in [
                (['--ship'], 'morv: --ship goes with --cluster'),
                (['--cluster', 'local:2', '-j', '2'], 'morv: -j and --cluster do not go together'),
                (['--tls-key', self.plugin], 'morv: --tls-key goes with --cluster')]:
            status, out, err = morv_run_within(BOUND, args + ['--out-dir', self.out()] + self.probe_args(0))
            self.assertEqual(status, 2, err)
            self.assertIn(expected, err)
        status, out, err = morv_run_within(BOUND, ['--cluster', 'local:2'] + self.probe_args(0))
        self.assertEqual(status, 2, err)
        self.assertIn('morv: --cluster goes with --out-dir', err)
        # The scheduler and the workers of scripts/morv-cluster keep off other interfaces without TLS.
        for args, expected in [(['scheduler', '--host', '0.0.0.0'], '--host: without TLS'),
                               (['worker', 'tcp://192.0.2.1:8786'], 'needs TLS')]:
            process = subprocess.Popen([CLUSTER] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                       env=environment())
            out, err = communicate_within(process, 60)
            self.assertEqual(process.returncode, 2, err)
            self.assertIn(expected, err)


    def test_without_dask_the_runner_says_what_to_install(self):
        python = os.path.join(self.dir, 'python3')
        with open(python, 'w') as f:  # a Python 3 without its site packages, so without Dask
            f.write('#!/bin/sh\nexec %s -S "$@"\n' % CLUSTER_PYTHON)
        os.chmod(python, 0o755)
        process = subprocess.Popen([RUNNER, '--cluster', 'local:1', '--out-dir', self.out()] + self.probe_args(0),
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   env=dict(environment(), MORV_CLUSTER_PYTHON=python))
        out, err = communicate_within(process, BOUND)
        self.assertEqual(process.returncode, 1, err)
        self.assertIn("morv: --cluster needs Dask's distributed scheduler for Python 3 (Debian's "
                      "python3-distributed, which scripts/setup installs)", err)
        self.assertEqual(self.runs(), {})


if __name__ == '__main__':
    unittest.main()
