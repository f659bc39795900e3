"""How set-up installs the Debian packages it misses: through apt-get, waiting for another
apt-get or dpkg to let go of the package manager's lock rather than failing at once. No
package is installed: apt-get, dpkg-query and sudo are stand-ins that note how they are run."""
import os
import shutil
import stat
import subprocess
import tempfile
import unittest

from runlib import ROOT, as_text, assert_no_sanitizer_report

COMMON = os.path.join(ROOT, 'scripts', 'common.sh')

STAND_INS = {
    # Every package is missing.
    'dpkg-query': '#!/bin/sh\necho "unknown ok not-installed"\n',
    # Notes its arguments, one run a line; fails when told to.
    'apt-get': '#!/bin/sh\necho "$*" >> "$NOTES"\n[ -z "$APT_FAILS" ]\n',
    'sudo': '#!/bin/sh\nexec "$@"\n',
}


class PackageLock(unittest.TestCase):

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix='morv-packages-')
        for name, text in STAND_INS.items():
            path = os.path.join(self.dir, name)
            with open(path, 'w') as f:
                f.write(text)
            os.chmod(path, stat.S_IRWXU)
        self.notes = os.path.join(self.dir, 'notes')

    def tearDown(self):
        shutil.rmtree(self.dir)

    def install(self, **extra):
        env = dict(os.environ, PATH=self.dir + os.pathsep + os.environ.get('PATH', ''),
                   NOTES=self.notes, **extra)
        process = subprocess.Popen(
            ['bash', '-c', 'source "$0"; MORV_PACKAGES="cmake chromium"; morv_install_packages',
             COMMON], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        out, err = process.communicate()
        err = as_text(err)
        assert_no_sanitizer_report(err)
        with open(self.notes) as f:
            return process.returncode, f.read().splitlines(), err

    def test_apt_get_waits_for_the_lock(self):
        status, runs, err = self.install()
        self.assertEqual(status, 0, err)
        self.assertEqual(runs, ['-o DPkg::Lock::Timeout=600 update -qq',
                                '-o DPkg::Lock::Timeout=600 install -y -qq cmake chromium'])
        self.assertEqual(err, 'morv: installing missing packages: cmake chromium\n')

    def test_a_failed_install_says_what_to_install(self):
        status, runs, err = self.install(APT_FAILS='1')
        self.assertEqual(status, 1)
        self.assertEqual(runs, ['-o DPkg::Lock::Timeout=600 update -qq'])
        self.assertIn('morv: could not install: cmake chromium (install them with apt-get and try '
                      'again)\n', err)

    def test_the_browser_of_the_report_test_is_among_the_packages(self):
        process = subprocess.Popen(['bash', '-c', 'source "$0"; echo $MORV_PACKAGES', COMMON],
                                   stdout=subprocess.PIPE)
        self.assertIn('chromium', as_text(process.communicate()[0]).split())


if __name__ == '__main__':
    unittest.main()
