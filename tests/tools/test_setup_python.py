"""How set-up finds where to fetch the private Python 2.7 from (the Debian source of this
machine's release in its apt configuration), and what it says when it cannot fetch it. No
network: the apt configuration is a fixture (APT_CONFIG naming source files of the test's own)."""
import os
import shutil
import subprocess
import tempfile
import textwrap
import unittest

from runlib import ROOT, as_text, assert_no_sanitizer_report

COMMON = os.path.join(ROOT, 'scripts', 'common.sh')


def codename():
    with open('/etc/os-release') as f:
        for line in f:
            if line.startswith('VERSION_CODENAME='):
                return line.split('=', 1)[1].strip().strip('"')
    return ''


RELEASE = codename()


class DebianSourceTest(unittest.TestCase):

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix='morv-apt-')
        self.parts = os.path.join(self.dir, 'sources.list.d')
        os.mkdir(self.parts)
        self.list = os.path.join(self.dir, 'sources.list')
        with open(os.path.join(self.dir, 'apt.conf'), 'w') as f:
            f.write('Dir::Etc::sourcelist "%s";\nDir::Etc::sourceparts "%s/";\n' % (self.list, self.parts))

    def tearDown(self):
        shutil.rmtree(self.dir)

    def shell(self, function, **extra):
        env = dict(os.environ, APT_CONFIG=os.path.join(self.dir, 'apt.conf'), **extra)
        env.pop('PYTHON2', None)
        process = subprocess.Popen(['bash', '-c', 'source "$0"; %s' % function, COMMON], env=env,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        out, err = process.communicate()
        out, err = as_text(out), as_text(err)
        assert_no_sanitizer_report(err)
        return process.returncode, out, err

    def write(self, name, text):
        with open(name if os.path.isabs(name) else os.path.join(self.parts, name), 'w') as f:
            f.write(textwrap.dedent(text).replace('RELEASE', RELEASE))

    @unittest.skipUnless(RELEASE, 'no release code name in /etc/os-release')
    def test_the_source_of_this_release_is_taken_from_either_format(self):
        cases = [
            ('one-line with options, security source first',
             {'list': '''\
                deb http://mirror.test/debian-security RELEASE-security main
                # deb http://commented.test/debian RELEASE main
                deb [arch=amd64 signed-by=/keys/debian.gpg] http://mirror.test/debian RELEASE main contrib
                '''},
             'http://mirror.test/debian /keys/debian.gpg'),
            ('one-line without a keyring',
             {'list': 'deb-src http://src.test/debian RELEASE main\ndeb http://plain.test/debian RELEASE main\n'},
             'http://plain.test/debian -'),
            ('deb822, a disabled and a source-only stanza skipped',
             {'a.sources': '''\
                Types: deb
                URIs: http://disabled.test/debian
                Suites: RELEASE
                Enabled: no

                Types: deb-src
                URIs: http://src.test/debian
                Suites: RELEASE

                Types: deb deb-src
                # a comment inside
                URIs: http://mirror.test/debian
                Suites: RELEASE RELEASE-updates
                Components: main
                Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
                '''},
             'http://mirror.test/debian /usr/share/keyrings/debian-archive-keyring.gpg'),
            ('deb822 with an inline key, after a .list of another release',
             {'b.list': 'deb http://old.test/debian oldstable main\n',
              'c.sources': '''\
                Types: deb
                URIs: http://inline.test/debian
                Suites: RELEASE
                Signed-By:
                 -----BEGIN PGP PUBLIC KEY BLOCK-----
                 .
                 -----END PGP PUBLIC KEY BLOCK-----
                '''},
             'http://inline.test/debian -'),
        ]
        for label, files, expected in cases:
            for name in os.listdir(self.parts):
                os.remove(os.path.join(self.parts, name))
            if os.path.exists(self.list):
                os.remove(self.list)
            for name, text in files.items():
                self.write(self.list if name == 'list' else name, text)
            status, out, err = self.shell('morv_debian_source')
            self.assertEqual((status, out.strip()), (0, expected), label + err)

    def test_no_source_of_this_release_says_what_to_install_by_hand(self):
        self.write(self.list, 'deb http://old.test/debian no-such-release main\n')
        prefix = os.path.join(self.dir, 'python2.7')
        status, out, err = self.shell('morv_private_python', MORV_PRIVATE_PYTHON=prefix)
        self.assertEqual(status, 1)
        self.assertEqual(out, '')
        self.assertIn("found no source of this machine's Debian release in the apt configuration", err)
        self.assertIn('could not fetch Python 2.7 from Debian bullseye; install it by hand', err)
        self.assertIn('pyenv install 2.7.18', err)
        self.assertIn('PYTHON2=', err)
        self.assertFalse(os.path.exists(prefix))
        # Nothing of the fetch is left but the lock it took, which stays for the next one.
        self.assertEqual(sorted(os.listdir(self.dir)),
                         ['apt.conf', 'setup.lock', 'sources.list', 'sources.list.d'])

    def test_an_unpacked_interpreter_is_used_as_it_is(self):
        prefix = os.path.join(self.dir, 'python2.7')
        os.makedirs(os.path.join(prefix, 'bin'))
        launcher = os.path.join(prefix, 'bin', 'python2.7')
        with open(launcher, 'w') as f:
            f.write('#!/bin/sh\nexit 0\n')
        os.chmod(launcher, 0o755)
        status, out, err = self.shell('morv_private_python', MORV_PRIVATE_PYTHON=prefix)
        self.assertEqual((status, out, err), (0, launcher + '\n', ''))


if __name__ == '__main__':
    unittest.main()
