"""The base of every Python test that works on the simulated host, and the few names that let
a test read the same under Python 2.7 and Python 3."""
import sys
import unittest

import hostsim

PY3 = sys.version_info[0] >= 3
try:
    long = long  # noqa: F821 (Python 2.7's second integer type)
except NameError:  # Python 3: one integer type
    long = int


def py2_longs(*values):
    """The values as Python 2.7 longs, for the checks that take a plain int only and refuse a
    long there; none on Python 3, where every integer is an int."""
    return [] if PY3 else [long(value) for value in values]


class HostTestCase(unittest.TestCase):
    """Each test starts and ends with an empty host: no objects, calls, faults or test
    procedures are left from one test to the next."""

    def setUp(self):
        hostsim.reset()

    def tearDown(self):
        hostsim.reset()

    def assertRaisesMessage(self, exception, message, function, *args, **kwargs):
        """function(*args, **kwargs) raises `exception` whose text is exactly `message`."""
        with self.assertRaises(exception) as raised:
            function(*args, **kwargs)
        self.assertEqual(str(raised.exception), message)
