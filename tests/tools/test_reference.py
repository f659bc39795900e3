"""docs/reference.md is what scripts/reference.py makes of the stubs as built, and README links
it and the procedures' reference."""
from __future__ import print_function

import io
import os
import sys
import unittest

from runlib import ROOT

STUB_DIR = os.environ.get('MORV_TEST_PYTHON_DIR', '')


@unittest.skipUnless(sys.version_info[0] >= 3, 'the stubs are Python 3\'s: see py3.test_reference')
class Reference(unittest.TestCase):

    def setUp(self):
        sys.path.insert(0, os.path.join(ROOT, 'scripts'))
        import reference
        self.reference = reference

    def test_the_reference_is_current(self):
        with io.open(self.reference.REFERENCE, encoding='utf-8') as current:
            self.assertEqual(current.read(), self.reference.markdown(STUB_DIR),
                             'run scripts/morv-python --python 3 scripts/reference.py')

    def test_it_shows_signatures_docstrings_and_codes(self):
        text = self.reference.markdown(STUB_DIR)
        for expected in ['### class `morv.Layer(Drawable)`',
                         '    set_offsets(offset_x: int, offset_y: int) -> None',
                         '`morv.Drawable.get_pixel_rgn`', '`morv.Image.active_layer` (read-write)',
                         '| `NORMAL_MODE` | `0` |', '## morvplugin', '[procedures.md](procedures.md)']:
            with self.subTest(expected=expected):
                self.assertIn(expected, text)

    def test_readme_links_both_references(self):
        with io.open(os.path.join(ROOT, 'README.md'), encoding='utf-8') as readme:
            text = readme.read()
        for link in ['(docs/reference.md)', '(docs/procedures.md)']:
            self.assertTrue(link in text, 'README does not link ' + link)


if __name__ == '__main__':
    unittest.main()
