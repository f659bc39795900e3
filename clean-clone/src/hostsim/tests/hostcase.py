"""The base of every Python test that works on the simulated host."""
import unittest

import hostsim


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
