"""mypy, with the stubs beside the Python 3 modules, passes on every example plug-in, and
refuses a plug-in that misuses the API (so that the stubs are what it checks against). Python 3
with Debian's python3-mypy; without it the test skips, saying so, and fails under CI (CI
set)."""
from __future__ import print_function

import glob
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from runlib import ROOT, as_text

STUB_DIR = os.environ.get('MORV_TEST_PYTHON_DIR', '')
EXAMPLES = sorted(glob.glob(os.path.join(ROOT, 'examples', '*.py')))

# A plug-in with one misuse a line, and what mypy says of each.
MISUSES = [
    ('def move(layer: morv.Layer) -> None:\n    layer.set_offsets("a", 1)',
     'Argument 1 to "set_offsets" of "Layer" has incompatible type "str"'),
    ('def copy(image: morv.Image) -> None:\n    image.layers[0].copy().no_such_attribute',
     '"Layer" has no attribute "no_such_attribute"'),
    ('from morvconst import NO_SUCH_CODE', 'Module "morvconst" has no attribute "NO_SUCH_CODE"'),
    ('text: str = morv.get_data("key")',
     'Incompatible types in assignment (expression has type "bytes", variable has type "str")'),
    ('slider = morvplugin.Slider("s", 0.0, 1.0)', 'Missing positional argument "default"'),
    ('def pixel(region: morv.PixelRgn) -> str:\n    return region[0, 0]',
     'Incompatible return value type (got "bytes", expected "str")'),
    ('morv.pdb.morv_image_new(1, 1, 0).ID + morv.Channel.no_such_method()',
     '"Type[Channel]" has no attribute "no_such_method"'),
]


def mypy_missing():
    try:
        import mypy  # noqa: F401
    except ImportError:
        return 'mypy is not installed (Debian\'s python3-mypy; scripts/setup installs it)'
    return None


@unittest.skipUnless(sys.version_info[0] >= 3, 'the stubs are Python 3\'s: see py3.test_stub_types')
class StubsUnderMypy(unittest.TestCase):

    def setUp(self):
        missing = mypy_missing()
        if missing:
            if os.environ.get('CI'):
                self.fail(missing)
            raise unittest.SkipTest(missing)
        self.cache = tempfile.mkdtemp(prefix='morv-mypy-')

    def tearDown(self):
        shutil.rmtree(self.cache)

    def mypy(self, *files):
        process = subprocess.Popen(
            [sys.executable, '-m', 'mypy', '--check-untyped-defs', '--no-error-summary',
             '--cache-dir', self.cache] + list(files),
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, cwd=ROOT,
            env=dict(os.environ, MYPYPATH=STUB_DIR))
        out, _ = process.communicate()
        return process.returncode, as_text(out)

    def test_every_example_passes(self):
        self.assertGreater(len(EXAMPLES), 5)
        status, out = self.mypy(*EXAMPLES)
        self.assertEqual((status, out), (0, ''))

    def test_a_plugin_that_misuses_the_api_is_refused(self):
        path = os.path.join(self.cache, 'misuse.py')
        with open(path, 'w') as plugin:
            plugin.write('import morv\nimport morvplugin\n\n')
            plugin.write('\n'.join(code for code, _ in MISUSES) + '\n')
        status, out = self.mypy(path)
        self.assertEqual(status, 1, out)
        for code, error in MISUSES:
            with self.subTest(code=code):
                self.assertIn(error, out)


if __name__ == '__main__':
    unittest.main()
