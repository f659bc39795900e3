"""Where the memory budget for pixels starts: half of the machine's memory, never below 8 GiB,
MORV_MEMORY_BUDGET in its place and MORV_MEMORY_SHARE dividing it, read when the host starts;
and the setting and procedures that change it later."""
from __future__ import print_function

import os
import subprocess
import sys
import unittest

import hostsim
from hostcase import HostTestCase
from hostcodes import STATUS_SUCCESS

GIB = 1 << 30
PROBE = ('import hostsim; print(hostsim.setting("memory_budget")); '
         'hostsim.set_setting("memory_budget", 5); hostsim.reset(); '
         'print(hostsim.setting("memory_budget"))')


def machine_memory():
    """Physical memory, or the container's limit when that is lower."""
    memory = os.sysconf('SC_PHYS_PAGES') * os.sysconf('SC_PAGE_SIZE')
    for path in ('/sys/fs/cgroup/memory.max', '/sys/fs/cgroup/memory/memory.limit_in_bytes'):
        try:
            with open(path) as f:
                text = f.read().strip()
        except (IOError, OSError):
            continue
        if text.isdigit() and 0 < int(text) < memory:
            memory = int(text)
    return memory


def start_budget(**environment):
    """The budget a new host process starts with under these variables (and what reset()
    brings back there), and what it writes on standard error."""
    env = dict((k, v) for k, v in os.environ.items() if not k.startswith('MORV_MEMORY_'))
    env.update(environment)
    process = subprocess.Popen([sys.executable, '-c', PROBE], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, env=env)
    out, err = process.communicate()
    assert process.returncode == 0, err
    first, after_reset = [int(line) for line in out.decode('ascii').split()]
    assert first == after_reset, (first, after_reset)
    return first, err.decode('utf-8')


class StartValue(unittest.TestCase):

    def test_the_environment_sets_and_divides_the_start_value(self):
        default = max(8 * GIB, machine_memory() // 2)
        cases = [
            ({}, default, ''),
            ({'MORV_MEMORY_BUDGET': '123456'}, 123456, ''),
            ({'MORV_MEMORY_BUDGET': '0'}, 0, ''),
            ({'MORV_MEMORY_SHARE': '4'}, default // 4, ''),
            ({'MORV_MEMORY_BUDGET': '1000000', 'MORV_MEMORY_SHARE': '3'}, 333333, ''),
            ({'MORV_MEMORY_BUDGET': ''}, default, ''),
            ({'MORV_MEMORY_BUDGET': '4G'}, default,
             "morv: MORV_MEMORY_BUDGET='4G' is not a whole number of bytes; it is ignored\n"),
            ({'MORV_MEMORY_BUDGET': '-5', 'MORV_MEMORY_SHARE': '2'}, default // 2,
             "morv: MORV_MEMORY_BUDGET='-5' is not a whole number of bytes; it is ignored\n"),
            ({'MORV_MEMORY_BUDGET': '99999999999999999999'}, default,
             "morv: MORV_MEMORY_BUDGET='99999999999999999999' is not a whole number of bytes; "
             "it is ignored\n"),
            ({'MORV_MEMORY_BUDGET': '600', 'MORV_MEMORY_SHARE': '0'}, 600,
             "morv: MORV_MEMORY_SHARE='0' is not a whole number from 1 up; it is ignored\n"),
        ]
        for environment, budget, warning in cases:
            self.assertEqual(start_budget(**environment), (budget, warning), environment)


class Changes(HostTestCase):

    def test_the_setting_and_the_procedures_change_the_budget(self):
        start = hostsim.setting('memory_budget')
        self.assertEqual(hostsim.run_procedure('morv-memory-budget', []),
                         (STATUS_SUCCESS, (float(start), 0.0)))
        hostsim.set_setting('memory_budget', 10 ** 6)
        self.assertEqual(hostsim.run_procedure('morv-memory-budget', [])[1][0], 1e6)
        self.assertEqual(hostsim.run_procedure('morv-set-memory-budget', [2048.0]),
                         (STATUS_SUCCESS, ()))
        self.assertEqual(hostsim.setting('memory_budget'), 2048)
        self.assertRaisesMessage(ValueError, "setting 'memory_budget' refuses this value",
                                 hostsim.set_setting, 'memory_budget', -1)
        hostsim.reset()
        self.assertEqual(hostsim.setting('memory_budget'), start)

    def test_the_bytes_in_use_follow_the_stores(self):
        self.assertEqual(hostsim.memory_in_use(), 0)
        status, (image,) = hostsim.run_procedure('morv-image-new', [30, 20, 0])
        self.assertEqual(status, STATUS_SUCCESS)
        self.assertEqual(hostsim.memory_in_use(), 600)
        self.assertEqual(hostsim.run_procedure('morv-memory-budget', [])[1][1], 600.0)
        self.assertEqual(hostsim.run_procedure('morv-image-delete', [image]), (STATUS_SUCCESS, ()))
        self.assertEqual(hostsim.memory_in_use(), 0)

    def test_the_procedures_document_the_budget(self):
        for name in ('morv-memory-budget', 'morv-set-memory-budget'):
            info = hostsim.procedure_info(name)
            for text in ('MORV_MEMORY_BUDGET', 'MORV_MEMORY_SHARE', 'not enough memory: N bytes'):
                self.assertIn(text, info['help'], name)


if __name__ == '__main__':
    unittest.main()
