"""README's table of the host's procedures and docs/procedures.md are what scripts/procedures.py
makes of the procedure database as built: every procedure in one family, both files current."""
import os
import sys
import unittest

from runlib import ROOT

sys.path.insert(0, os.path.join(ROOT, 'scripts'))
import procedures  # noqa: E402


class ProcedureTable(unittest.TestCase):

    def test_every_procedure_has_a_family_and_is_listed_once(self):
        found = procedures.procedures()
        self.assertGreater(len(found), 0)
        groups = procedures.by_family(found)
        listed = [p.proc_name for _, _, members in groups for p in members]
        self.assertEqual(sorted(listed), sorted(p.proc_name for p in found))
        table = procedures.readme_table(groups)
        for procedure in found:
            self.assertEqual(table.count('`%s`' % procedure.proc_name), 1, procedure.proc_name)

    def test_a_name_no_family_takes_is_refused(self):
        self.assertEqual(procedures.family_of('plug-in-gauss'), 'Filters')
        self.assertEqual(procedures.family_of('morv-image-add-channel'), 'Channels')
        with self.assertRaises(ValueError) as caught:
            procedures.family_of('py-sepia')
        self.assertIn("'py-sepia'", str(caught.exception))

    def test_readme_and_the_reference_are_current(self):
        self.assertEqual(procedures.stale(procedures.expected()), [],
                         'run scripts/morv-python scripts/procedures.py')


if __name__ == '__main__':
    unittest.main()
