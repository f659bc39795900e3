"""A batch of scripts/morv-run on a Dask cluster (--cluster ADDRESS): the client, run by
Python 3 in place of the runner, plans the batch with the runner's own code (under the
interpreter the user chose, which runs the plug-in's query), submits one task per picture to
the scheduler and writes each output the workers hand back as a local batch writes its own.
On a worker, a task runs that picture as one job of a local batch (the runner's run_alone,
with the interpreter and environment the worker's scripts/morv-run gives the choice made) in a
folder of its own and returns the output's bytes or why it failed.

A plug-in's failure, its crash included, is a result and never retried; a task that raises
(the worker could not start the run) is retried up to TASK_RETRIES times; the pictures of a
worker that is lost are run again by the scheduler elsewhere, up to its allowed-failures."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

import morv_runner as runner
from morv_runner import Failure, log

TASK_RETRIES = 2
CONNECT_TIMEOUT = 30  # seconds to reach the scheduler
LOCAL_WORKER_START = 60  # seconds for the workers of local:N to come up
LOOPBACK = ('localhost', '::1')

TLS_HELP = ("the scheduler runs whatever its clients send, so an address other than the "
            "loopback interface needs TLS: tls://HOST:PORT with --tls-ca CA.pem --tls-cert "
            "CERT.pem --tls-key KEY.pem (or distributed.comm.tls in Dask's configuration), "
            "the scheduler and the workers started with the same (scripts/morv-cluster)")


def is_loopback(host):
    host = host.strip('[]')
    return host in LOOPBACK or (host.startswith('127.') and
                                all(part.isdigit() for part in host.split('.')) and
                                len(host.split('.')) == 4)


def split_address(address):
    """(protocol, host) of tcp://HOST:PORT or tls://HOST:PORT."""
    protocol, sep, rest = address.partition('://')
    if not sep or protocol not in ('tcp', 'tls') or not rest:
        raise Failure("--cluster %s: not an address of a scheduler (tcp://HOST:PORT, "
                      "tls://HOST:PORT or local:N)" % address)
    host = rest.rsplit(':', 1)[0] if ':' in rest.lstrip('[').split(']')[-1] else rest
    return protocol, host


def tls_security(options, address):
    """Dask's security settings for the cluster: TLS from --tls-ca, --tls-cert and --tls-key
    (one certificate for the client and, for local:N, the scheduler and the workers), else
    from Dask's configuration for a tls:// address; None for plain TCP on loopback. A plain
    address off the loopback interface is refused."""
    from distributed.security import Security
    files = options.tls
    if files and sorted(files) != ['ca', 'cert', 'key']:
        missing = ', '.join('--tls-' + name for name in ('ca', 'cert', 'key') if name not in files)
        raise Failure('TLS needs all of --tls-ca, --tls-cert and --tls-key; missing: %s' % missing)
    for path in files.values():
        if not os.path.isfile(path):
            raise Failure("cannot read the TLS file '%s'" % path)
    local = address.startswith('local:')
    protocol = 'tls' if files else 'tcp'
    if not local:
        protocol, host = split_address(address)
        if protocol == 'tcp' and not is_loopback(host):
            raise Failure('--cluster %s: %s' % (address, TLS_HELP))
        if protocol == 'tcp' and files:
            raise Failure('--cluster %s: the TLS files go with a tls:// address' % address)
    if protocol == 'tcp':
        return None
    if not files:
        security = Security()  # Dask's configuration
        if not (security.tls_ca_file and security.tls_client_cert):
            raise Failure('--cluster %s: no TLS certificates: give --tls-ca, --tls-cert and '
                          '--tls-key (or distributed.comm.tls in Dask\'s configuration)' % address)
        return security
    ca, cert, key = files['ca'], files['cert'], files['key']
    return Security(require_encryption=True, tls_ca_file=ca,
                    tls_client_cert=cert, tls_client_key=key,
                    tls_scheduler_cert=cert, tls_scheduler_key=key,
                    tls_worker_cert=cert, tls_worker_key=key)


def local_workers(address):
    try:
        count = int(address[len('local:'):])
    except ValueError:
        count = 0
    if count < 1:
        raise Failure('--cluster %s: local:N needs a number of workers, 1 or more' % address)
    return count


def connect(options, security):
    """The client, and the local cluster it started (None for a scheduler's address)."""
    from distributed import Client, LocalCluster
    address = options.cluster
    if address.startswith('local:'):
        count = local_workers(address)
        cores = max(1, (os.cpu_count() or 1) // count)
        import dask
        # Every task goes to a worker at once: a worker never waits on the scheduler for its
        # next picture (and the scheduler moves them when a worker is lost or idle).
        dask.config.set({'distributed.scheduler.worker-saturation': float('inf')})
        cluster = LocalCluster(n_workers=count, threads_per_worker=1, processes=True,
                               host='127.0.0.1', protocol='tls://' if security else 'tcp://',
                               security=security, dashboard_address=None,
                               resources={'cores': cores}, silence_logs=50)
        try:
            return Client(cluster, security=security, timeout=LOCAL_WORKER_START), cluster
        except BaseException:
            cluster.close()
            raise
    try:
        return Client(address, security=security, timeout=CONNECT_TIMEOUT), None
    except (OSError, IOError) as error:  # also the time-out of the connection
        raise Failure('cannot reach the scheduler at %s: %s' % (address, error))


def read_bytes(path):
    with open(path, 'rb') as f:
        return f.read()


def picture_task(options, job, plugin_source):
    """What a worker needs of a job: the plug-in, the arguments with the image's place, the
    input by path or by its bytes (--ship), the name of the output (its extension chooses the
    format) and the run's limits. The worker names nothing the client writes."""
    return {'plugin': os.path.abspath(options.plugin), 'plugin-source': plugin_source,
            'procedure': options.procedure, 'args': job.args, 'at': job.at,
            'source': job.source, 'path': os.path.abspath(job.source),
            'input': read_bytes(job.source) if options.ship else None,
            'output': 'output' + runner.output_extension(job.output),
            'timeout': runner.run_timeout(options) or 0, 'to-srgb': options.to_srgb,
            'python': runner.PLUGIN_PYTHON[1]}


JOB_ENVIRONMENTS = {}  # by interpreter choice: how this worker runs the plug-in


def job_environment(python):
    """The interpreter and environment in which scripts/morv-run runs the plug-in under Python
    PYTHON (2 or 3) on this worker, asked of it once (morv-run --job-environment) rather than
    paying its start-up for every picture."""
    import json
    if python not in JOB_ENVIRONMENTS:
        runner_command = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'morv-run')
        process = subprocess.run([runner_command, '--job-environment'], stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE,
                                 env=dict(os.environ, MORV_SKIP_SETUP='1', MORV_PYTHON=str(python)))
        if process.returncode != 0:
            said = runner.text_of(process.stderr).strip().splitlines()
            raise RuntimeError('cannot run morv-run on %s%s' % (os.uname()[1], ': ' + said[-1] if said else ''))
        found = json.loads(runner.text_of(process.stdout))
        JOB_ENVIRONMENTS[python] = found['interpreter'], found['environment']
    return JOB_ENVIRONMENTS[python]


def task_environment(base):
    """BASE with the memory and thread shares of a run on this worker: the worker's cores
    (its resource 'cores', else the machine's) and memory (its resource 'memory', else its
    memory limit) divided by the tasks it runs at once."""
    from distributed import get_worker
    worker = get_worker()
    slots = max(1, worker.state.nthreads)
    resources = dict(worker.state.total_resources)
    environment = dict(base)
    for name in ('MORV_THREAD_SHARE', 'MORV_MEMORY_SHARE', 'MORV_THREADS', 'MORV_MEMORY_BUDGET'):
        environment.pop(name, None)
    cores = resources.get('cores') or os.cpu_count() or 1
    environment['MORV_THREADS'] = str(max(1, int(cores // slots)))
    memory = resources.get('memory') or worker.memory_manager.memory_limit
    if memory:
        environment['MORV_MEMORY_BUDGET'] = str(int(memory // slots))
    else:
        environment['MORV_MEMORY_SHARE'] = str(slots)
    return environment


def end_with_parent():
    """In the run's child: SIGTERM when the worker's thread that started it goes, so that a
    worker closed or killed stops its runs. (prctl is found before the fork: a child of a
    process with threads must not load anything.)"""
    PRCTL(1, 15)  # PR_SET_PDEATHSIG, SIGTERM


def find_prctl():
    import ctypes
    return ctypes.CDLL(None).prctl


PRCTL = find_prctl()


def run_picture(task):
    """On a worker: one picture, as a job of a local batch (runner.run_alone) in a folder of
    its own; {'output': bytes, 'values': its return values} or {'reason': why it failed}, with the
    run's 'seconds'. It raises only when the run cannot be set up, which Dask retries."""
    work = tempfile.mkdtemp(prefix='morv-task-')
    try:
        plugin = task['plugin']
        if task['plugin-source'] is not None:
            os.mkdir(os.path.join(work, 'plugin'))
            plugin = os.path.join(work, 'plugin', os.path.basename(plugin))
            with open(plugin, 'wb') as f:
                f.write(task['plugin-source'])
        source = task['path']
        if task['input'] is not None:
            os.mkdir(os.path.join(work, 'input'))
            source = os.path.join(work, 'input', os.path.basename(source))
            with open(source, 'wb') as f:
                f.write(task['input'])
        options = runner.Options()
        options.interpreter, base = job_environment(task['python'])
        options.plugin, options.procedure = plugin, task['procedure']
        options.args = list(task['args'])
        options.args[task['at']] = source
        options.timeout, options.out_dir = task['timeout'], work
        job = runner.Job(source, os.path.join(work, task['output']))
        job.args = options.args
        job.target = runner.output_target(job.output)
        environment = task_environment(base)
        if task['to-srgb']:
            environment['MORV_CONVERT_ON_LOAD'] = '1'
        runner.run_alone(options, job, environment, end_with_parent)
        if job.reason:  # named as the client names the input
            return {'reason': job.reason.replace(source, task['source']), 'seconds': job.seconds}
        return {'output': read_bytes(job.target), 'values': job.values, 'seconds': job.seconds}
    finally:
        shutil.rmtree(work, ignore_errors=True)


def task_failure(future):
    """Why a task that raised failed."""
    from distributed import KilledWorker
    try:
        error = future.exception()
    except Exception as lost:  # the future itself is gone (cancelled with the scheduler)
        error = lost
    if isinstance(error, KilledWorker):
        return 'its workers were lost while running it, too many times'
    return 'the task failed on its worker: %s' % (error,)


def scheduler_lost(client):
    return client.status not in ('running', 'newly-created')


def run_cluster_batch(options):
    from concurrent.futures import ThreadPoolExecutor
    security = tls_security(options, options.cluster)
    # The cluster comes up while the plug-in's query plans the batch.
    with ThreadPoolExecutor(1) as starter:
        connection = starter.submit(connect, options, security)
        try:
            all_jobs = runner.plan_batch(options)
            manifest, jobs, note = runner.resume_plan(options, all_jobs)
        except BaseException:
            close(*connection.result())
            raise
        client, cluster = connection.result()
    if not jobs:
        close(client, cluster)
        return runner.batch_summary(0, [], [], note)
    runner.remove_stale_temporaries(sorted(set(os.path.dirname(job.target) for job in jobs)))
    plugin_source = read_bytes(options.plugin) if options.ship else None
    progress = runner.Progress(len(jobs), options.quiet)
    done, lost = [], False
    try:
        futures = {}
        for job in jobs:
            if runner.RUNS.signal is not None:
                break
            futures[client.submit(run_picture, picture_task(options, job, plugin_source),
                                  pure=False, retries=TASK_RETRIES)] = job
        pending = set(futures)
        while pending and runner.RUNS.signal is None:
            finished = [future for future in pending if future.done()]
            if not finished:
                if scheduler_lost(client):
                    lost = True
                    break
                time.sleep(0.02)
                continue
            # The outputs of those finished come over together: one exchange, not one each.
            ready = [future for future in finished if future.status == 'finished']
            try:
                results = dict(zip(ready, client.gather(ready))) if ready else {}
            except Exception:  # the workers holding them went with the scheduler
                if not scheduler_lost(client):
                    raise
                lost = True
                break
            for future in finished:
                pending.discard(future)
                job = futures[future]
                if future in results:
                    result = results[future]
                    job.seconds = result['seconds']
                    if 'output' in result:
                        runner.write_output(job, result['output'], manifest)
                        if not job.reason:
                            job.values = result['values']
                    else:
                        job.reason = result['reason']
                elif future.status == 'cancelled' or scheduler_lost(client):
                    lost = True
                    break
                else:
                    job.reason = task_failure(future)
                job.ended = True
                done.append(job)
                progress.update(job)
                runner.report_file(options, job)
                if runner.RUNS.signal is not None:
                    break
            if lost:
                break
        if pending and not lost:
            try:
                client.cancel(list(pending))
            except Exception:  # the scheduler went meanwhile: nothing is left to run
                pass
    finally:
        progress.end()
        close(client, cluster)
    if options.report is not None:
        runner.write_report(options, jobs)
    if lost:
        failed = [job for job in done if job.reason]
        log('lost the scheduler at %s: %d done, %d failed, %d not finished; every output '
            'written is whole' % (options.cluster, len(done) - len(failed), len(failed),
                                  len(jobs) - len(done)))
        for job in failed:
            log('  %s: %s' % (job.source, job.reason))
        if note:
            log(note)
        return 1
    return runner.batch_summary(len(jobs), done, [], note)


def close(client, cluster):
    """Lets the client and a local cluster go, quietly, even with the scheduler gone."""
    import logging
    logging.disable(logging.CRITICAL)
    try:
        client.close(timeout=5)
    except Exception:  # the scheduler is gone already
        pass
    if cluster is not None:
        try:
            cluster.close(timeout=10)
        except Exception:
            pass


def main(argv):
    options = runner.parse(argv)  # the runner has checked the line
    runner.PLUGIN_PYTHON[:] = [os.environ['MORV_PLUGIN_PYTHON'],
                               int(os.environ['MORV_PLUGIN_PYTHON_VERSION'])]
    if options.to_srgb:
        os.environ['MORV_CONVERT_ON_LOAD'] = '1'
    try:
        import distributed  # noqa: F401
    except ImportError:
        log("--cluster needs Dask's distributed scheduler for Python 3 (Debian's "
            "python3-distributed, which scripts/setup installs)")
        return 1
    import logging
    # The client's own reports (a connection lost, a worker gone) say what the summary says.
    logging.getLogger('distributed').setLevel(logging.CRITICAL)
    runner.handle_signals()
    try:
        return run_cluster_batch(options)
    except Failure as error:
        log(str(error))
        return 1
    except runner.Interrupted:
        return 128 + runner.RUNS.signal


if __name__ == '__main__':
    # As the module itself, so that the workers find run_picture by its name.
    import morv_cluster
    sys.exit(morv_cluster.main(sys.argv[1:]))
