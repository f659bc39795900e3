"""The pytest plugin for plug-in authors, morvtest: each fixture in a pytest run of its own
(python3 -m pytest -p morvtest), with what must pass and what must fail. Python 3 with
Debian's python3-pytest; without it the test skips, saying so, and fails under CI (CI set)."""
from __future__ import print_function

import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest

from runlib import ROOT, SAMPLE, as_text

STUB_DIR = os.environ.get('MORV_TEST_PYTHON_DIR', '')
SEPIA = os.path.join(ROOT, 'examples', 'sepia.py')

# (name, test module, passed, failed): each runs as one pytest session.
SESSIONS = [
    ('the host is empty at the start of every test', '''
        import morv
        def test_one(image):
            image(4, 4)
            assert len(morv.image_list()) == 1
        def test_two(host):
            assert host.calls() == [] and morv.image_list() == []
        ''', 2, 0),
    ('images from a file, a size or WxH', '''
        import pytest
        def test_file(image):
            picture = image(%(sample)r)
            assert (picture.width, picture.height) == (96, 64)
        @pytest.mark.parametrize('args', [(5, 3), ('5x3',)])
        def test_size(image, args):
            picture = image(*args)
            layer = picture.active_layer
            assert (picture.width, picture.height, layer.name) == (5, 3, 'Background')
            assert layer.get_pixel(4, 2) == (255, 255, 255)
        def test_width_alone(image):
            with pytest.raises(TypeError):
                image(5)
        ''', 4, 0),
    ('the call log and injected faults', '''
        import morv, pytest
        def test_log(calls):
            calls.clear()
            morv.Image(3, 3, 0)
            assert calls.names() == ['morv_image_new'] and calls.named('morv_image_new') == [(3, 3, 0)]
        def test_fault_once(fail):
            fail('morv_image_new', times=1)
            with pytest.raises(morv.error):
                morv.Image(3, 3, 0)
            morv.Image(3, 3, 0)
        def test_no_fault_left(fail):
            morv.Image(3, 3, 0)
        def test_cleared(fail):
            fail('morv_image_new', times=-1)
            fail.clear()
            morv.Image(3, 3, 0)
        ''', 4, 0),
    ('a procedure run in a later test again, and failures reported', '''
        import pytest
        from morvtest import ProcedureError
        @pytest.mark.parametrize('strength', [0.25, 0.75])
        def test_runs(image, run_procedure, strength):
            picture = image(4, 4)
            assert run_procedure(%(sepia)r, 'py-sepia', picture, picture.active_layer, strength) is None
        def test_refused(image, run_procedure):
            picture = image(4, 4)
            with pytest.raises(ProcedureError, match="parameter 'strength'"):
                run_procedure(%(sepia)r, 'py-sepia', picture, picture.active_layer, 2.0)
        def test_a_failing_test_fails(image, run_procedure):
            picture = image(4, 4)
            run_procedure(%(sepia)r, 'py-sepia', picture, picture.active_layer, 2.0)
        ''', 3, 1),
]


def pytest_missing():
    try:
        import pytest  # noqa: F401
    except ImportError:
        return 'pytest is not installed (Debian\'s python3-pytest; scripts/setup installs it)'
    return None


@unittest.skipUnless(sys.version_info[0] >= 3, 'morvtest is for Python 3: see py3.test_morvtest')
class MorvtestFixtures(unittest.TestCase):

    def setUp(self):
        missing = pytest_missing()
        if missing:
            if os.environ.get('CI'):
                self.fail(missing)
            raise unittest.SkipTest(missing)
        self.dir = tempfile.mkdtemp(prefix='morv-pytest-')

    def tearDown(self):
        shutil.rmtree(self.dir)

    def pytest(self, source):
        path = os.path.join(self.dir, 'test_session.py')
        with open(path, 'w') as test:
            test.write(textwrap.dedent(source % {'sample': SAMPLE, 'sepia': SEPIA}))
        process = subprocess.Popen(
            [sys.executable, '-m', 'pytest', '-p', 'morvtest', '-p', 'no:cacheprovider', '-q',
             '-rN', path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, cwd=self.dir,
            env=dict(os.environ, PYTHONPATH=STUB_DIR))
        out, _ = process.communicate()
        return process.returncode, as_text(out)

    def test_each_fixture_in_a_session(self):
        for name, source, passed, failed in SESSIONS:
            with self.subTest(session=name):
                status, out = self.pytest(source)
                summary = out.strip().splitlines()[-1]
                expected = '%d passed' % passed if not failed else '%d failed, %d passed' % (failed, passed)
                self.assertTrue(summary.startswith(expected), out)
                self.assertEqual(status, 1 if failed else 0, out)


if __name__ == '__main__':
    unittest.main()
