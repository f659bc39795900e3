"""The hostsim control module: call log, faults, settings and reset, seen through real host calls."""
import ctypes
import unittest

import hostsim
from hostcase import HostTestCase, long
from hostlib import RGBColor, _lib, c_text

for _name in ('morv_directory', 'morv_data_directory', 'morv_locale_directory',
              'morv_sysconf_directory', 'morv_plug_in_directory'):
    getattr(_lib, _name).restype = ctypes.c_char_p


class CallLog(HostTestCase):

    def test_calls_carry_converted_arguments(self):
        image = _lib.morv_image_new(30, 20, 0)
        color = RGBColor(1.0, 0.5, 0.0, 1.0)
        _lib.morv_channel_new(image, b'mask', 30, 20, 25.5, ctypes.byref(color))
        _lib.morv_layer_new(image, None, 30, 20, 1, 100.0, 0)
        self.assertEqual(hostsim.calls(), [
            ('morv_image_new', (30, 20, 0)),
            ('morv_channel_new', (image, 'mask', 30, 20, 25.5, (1.0, 0.5, 0.0, 1.0))),
            ('morv_layer_new', (image, None, 30, 20, 1, 100.0, 0)),
        ])
        self.assertEqual(hostsim.calls_named('morv_image_new'), [(30, 20, 0)])
        self.assertEqual(hostsim.calls_named('morv_image_delete'), [])

    def test_clear_calls_and_reset_empty_the_log(self):
        _lib.morv_image_new(1, 1, 0)
        hostsim.clear_calls()
        self.assertEqual(hostsim.calls(), [])
        _lib.morv_image_new(1, 1, 0)
        hostsim.reset()
        self.assertEqual(hostsim.calls(), [])

    def test_a_full_log_drops_the_oldest_calls_and_counts_them(self):
        _lib.morv_image_new(1, 1, 0)
        made = 1
        while hostsim.dropped_calls() == 0 and made < 10 ** 6:
            _lib.morv_image_is_valid(made)
            made += 1
        self.assertEqual(hostsim.dropped_calls(), 1)
        limit = len(hostsim.calls())
        self.assertEqual(limit, made - 1)
        self.assertEqual(hostsim.calls()[0], ('morv_image_is_valid', (1,)))
        for i in range(5):
            _lib.morv_image_is_valid(-i)
        self.assertEqual(hostsim.dropped_calls(), 6)
        self.assertEqual(len(hostsim.calls()), limit)
        self.assertEqual(hostsim.calls()[0], ('morv_image_is_valid', (6,)))
        self.assertEqual(hostsim.calls()[-1], ('morv_image_is_valid', (-4,)))
        hostsim.clear_calls()
        self.assertEqual((hostsim.calls(), hostsim.dropped_calls()), ([], 0))

    def test_reset_removes_objects_and_keeps_ids_retired(self):
        image = _lib.morv_image_new(5, 5, 0)
        hostsim.reset()
        self.assertFalse(_lib.morv_image_is_valid(image))
        self.assertGreater(_lib.morv_image_new(5, 5, 0), image)


class Faults(HostTestCase):

    def test_next_calls_then_normal_again(self):
        for times in (1, 3):
            hostsim.fail('morv_image_new', times)
            results = [_lib.morv_image_new(2, 2, 0) for _ in range(times + 1)]
            self.assertEqual(results[:times], [-1] * times)
            self.assertGreater(results[times], 0)

    def test_default_is_one_call(self):
        hostsim.fail('morv_image_new')
        self.assertEqual(_lib.morv_image_new(2, 2, 0), -1)
        self.assertGreater(_lib.morv_image_new(2, 2, 0), 0)

    def test_always_until_cleared(self):
        hostsim.fail('morv_image_width', times=-1)
        image = _lib.morv_image_new(7, 2, 0)
        self.assertEqual([_lib.morv_image_width(image) for _ in range(4)], [-1] * 4)
        hostsim.fail('morv_image_width', 0)
        self.assertEqual(_lib.morv_image_width(image), 7)
        hostsim.fail('morv_image_width', -1)
        hostsim.clear_faults()
        self.assertEqual(_lib.morv_image_width(image), 7)

    def test_failed_calls_are_logged_and_reset_clears_faults(self):
        hostsim.fail('morv_data_directory', -1)
        self.assertIsNone(_lib.morv_data_directory())
        self.assertEqual(hostsim.calls(), [('morv_data_directory', ())])
        hostsim.reset()
        self.assertIsNotNone(_lib.morv_data_directory())

    def test_bad_arguments(self):
        self.assertRaises(TypeError, hostsim.fail)
        self.assertRaises(TypeError, hostsim.fail, 3)
        self.assertRaises(TypeError, hostsim.fail, 'morv_image_new', 'twice')


class Settings(HostTestCase):

    def test_names_are_sorted_and_readable(self):
        names = hostsim.setting_names()
        self.assertEqual(names, sorted(names))
        for name in ('directory', 'data_directory', 'locale_directory', 'sysconf_directory',
                     'plug_in_directory', 'major_version', 'minor_version', 'micro_version'):
            self.assertIn(name, names)
        for name in names:
            self.assertIsInstance(hostsim.setting(name), (int, float, str), name)

    def test_directories_follow_their_settings(self):
        for name in ('directory', 'data_directory', 'locale_directory', 'sysconf_directory',
                     'plug_in_directory'):
            function = getattr(_lib, 'morv_' + name)
            self.assertEqual(function(), c_text(hostsim.setting(name)))
            hostsim.set_setting(name, '/tmp/' + name)
            self.assertEqual(function(), c_text('/tmp/' + name))
            hostsim.set_setting(name, u'/tmp/\u00e9')
            self.assertEqual(function(), b'/tmp/\xc3\xa9')

    def test_version_variables_follow_their_settings_until_reset(self):
        variable = ctypes.c_uint.in_dll(_lib, 'morv_minor_version')
        self.assertEqual((hostsim.setting('major_version'), hostsim.setting('minor_version'),
                          hostsim.setting('micro_version')), (2, 10, 0))
        hostsim.set_setting('minor_version', 12)
        self.assertEqual(variable.value, 12)
        hostsim.set_setting('minor_version', long(4294967295))
        self.assertEqual(variable.value, 4294967295)
        hostsim.reset()
        self.assertEqual(variable.value, 10)
        self.assertEqual(hostsim.setting('minor_version'), 10)

    def test_refused_values(self):
        cases = [
            ('no_such_setting', 1, KeyError),
            ('minor_version', -1, ValueError),
            ('minor_version', 1 << 32, ValueError),
            ('minor_version', 1 << 70, OverflowError),
            ('minor_version', '3', TypeError),
            ('minor_version', 3.0, TypeError),
            ('directory', 5, TypeError),
            ('directory', None, TypeError),
            ('directory', ['/tmp'], TypeError),
        ]
        for name, value, error in cases:
            self.assertRaises(error, hostsim.set_setting, name, value)
        self.assertEqual(hostsim.setting('minor_version'), 10)
        self.assertRaises(KeyError, hostsim.setting, 'no_such_setting')


if __name__ == '__main__':
    unittest.main()
