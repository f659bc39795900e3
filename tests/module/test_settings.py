"""The module functions of images, displays and deletion, fonts, the tile cache, the extension
protocol and the read-only settings of the host."""
import os
import subprocess
import unittest

import hostlib
import hostsim
import morv


class Fixture(unittest.TestCase):

    def setUp(self):
        hostsim.reset()

    def tearDown(self):
        hostsim.reset()

    def assertNoHostCall(self, function, *args, **kwargs):
        hostsim.clear_calls()
        self.assertRaises(TypeError, function, *args, **kwargs)
        self.assertEqual(hostsim.calls(), [], (function, args, kwargs))


class Images(Fixture):

    def test_image_list_in_the_hosts_order(self):
        self.assertEqual(morv.image_list(), [])
        ids = [hostlib.image() for _ in range(3)]
        hostlib.delete_image(ids[1])
        images = morv.image_list()
        self.assertEqual([image.ID for image in images], [ids[0], ids[2]])
        for image in images:
            self.assertIsInstance(image, morv.Image)
        hostsim.fail('morv_image_list')
        self.assertEqual(morv.image_list(), [])
        self.assertRaises(TypeError, morv.image_list, 1)

    def test_delete_chooses_the_host_call_by_type(self):
        image = morv._id2image(hostlib.image())
        layer = morv._id2drawable(hostlib.layer(image.ID))
        channel = morv._id2drawable(hostlib.channel(image.ID))
        other = morv._id2image(hostlib.image())
        display = morv._id2display(hostlib.display(other.ID))
        cases = [(layer, 'morv_drawable_delete'), (channel, 'morv_drawable_delete'),
                 (image, 'morv_image_delete'), (display, 'morv_display_delete')]
        for wrapper, host_call in cases:
            ID = wrapper.ID
            hostsim.clear_calls()
            self.assertEqual(morv.delete(wrapper), None)
            self.assertEqual(hostsim.calls(), [(host_call, (ID,))])
            self.assertEqual(wrapper.ID, ID)
        self.assertEqual(morv._id2display(display.ID), None)
        self.assertEqual(morv._id2image(image.ID), None)
        hostsim.clear_calls()
        self.assertEqual(morv.delete(image), None)  # already gone: the host refuses, silently

    def test_delete_of_anything_else_does_nothing(self):
        parasite = morv.Parasite('name', 0, b'data')
        for thing in (42, None, 'image', parasite, morv.pdb):
            hostsim.clear_calls()
            self.assertEqual(morv.delete(thing), None)
            self.assertEqual(hostsim.calls(), [])
        self.assertNoHostCall(morv.delete)
        self.assertNoHostCall(morv.delete, 1, 2)


class Displays(Fixture):

    def test_default_display(self):
        self.assertEqual(morv.default_display(), None)
        image = morv._id2image(hostlib.image())
        first, second = morv.Display(image), morv.Display(image)
        default = morv.default_display()
        self.assertIsInstance(default, morv.Display)
        self.assertEqual(default.ID, second.ID)
        from_procedure = morv.pdb.morv_default_display()
        self.assertEqual(from_procedure.ID, default.ID)
        self.assertIsNot(from_procedure, default)
        self.assertNotEqual(from_procedure, default)
        morv.delete(second)
        self.assertEqual(morv.default_display().ID, first.ID)
        hostsim.fail('morv_default_display')
        self.assertEqual(morv.default_display(), None)

    def test_flush(self):
        hostsim.clear_calls()
        self.assertEqual(morv.displays_flush(), None)
        hostsim.fail('morv_displays_flush')
        self.assertEqual(morv.displays_flush(), None)
        self.assertEqual(hostsim.calls(), [('morv_displays_flush', ())] * 2)
        self.assertRaises(TypeError, morv.displays_flush, 1)

    def test_reconnect(self):
        old, new = morv._id2image(hostlib.image()), morv._id2image(hostlib.image())
        display = morv.Display(old)
        self.assertEqual(morv.displays_reconnect(old, new), None)
        message = 'could not reconnect the displays of image (ID %d) to image (ID %d)'
        for args in ((old, new), (new, new)):  # old has no display now; one image twice
            with self.assertRaises(morv.error) as caught:
                morv.displays_reconnect(*args)
            self.assertEqual(str(caught.exception), message % (args[0].ID, args[1].ID))
        self.assertEqual(morv.displays_reconnect(new, old), None)
        self.assertEqual(display.ID, morv.default_display().ID)
        layer = morv._id2drawable(hostlib.layer(old.ID))
        for args in ((old,), (old, layer), (old.ID, new.ID), (old, new, new)):
            self.assertNoHostCall(morv.displays_reconnect, *args)


class Fonts(Fixture):

    def fontconfig_names(self):
        """The fonts as fontconfig lists them: the family, with the style unless regular."""
        output = subprocess.check_output(['fc-list', '--format', '%{family[0]}|%{style[0]}\n'])
        if not isinstance(output, str):  # Python 3 reads bytes; the module's names are text
            output = output.decode('utf-8')
        names = set()
        for line in output.splitlines():
            family, _, style = line.partition('|')
            if style in ('Regular', 'Book', 'Normal', 'Roman', ''):
                names.add(family)
            else:
                names.add('%s %s' % (family, style))
        return sorted(names)

    @unittest.skipUnless(os.path.exists('/usr/bin/fc-list'), 'fc-list is not installed')
    def test_the_list_is_fontconfigs(self):
        self.assertEqual(morv.fonts_get_list(), self.fontconfig_names())

    def test_filters(self):
        fonts = morv.fonts_get_list()
        self.assertIn('DejaVu Sans', fonts)
        self.assertTrue(all(isinstance(name, str) for name in fonts))
        self.assertEqual(morv.fonts_get_list('^DejaVu Sans$'), ['DejaVu Sans'])
        self.assertEqual(morv.fonts_get_list(filter='^DejaVu Sans Bold$'), ['DejaVu Sans Bold'])
        for args in (('no font is called this',), ()):
            if not args:
                hostsim.fail('morv_fonts_get_list')
            with self.assertRaises(morv.error) as caught:
                morv.fonts_get_list(*args)
            self.assertEqual(str(caught.exception), 'could not get font list')
        self.assertNoHostCall(morv.fonts_get_list, 3)
        self.assertNoHostCall(morv.fonts_get_list, colour='x')

    def test_refresh(self):
        self.assertEqual(morv.fonts_refresh(), None)
        hostsim.fail('morv_fonts_refresh')
        with self.assertRaises(morv.error) as caught:
            morv.fonts_refresh()
        self.assertEqual(str(caught.exception), 'could not refresh fonts')


class TilesAndExtension(Fixture):

    def test_calls_pass_their_values_through(self):
        cases = [(morv.tile_cache_size, (2048,), 'morv_tile_cache_size', (2048,)),
                 (morv.tile_cache_ntiles, (12,), 'morv_tile_cache_ntiles', (12,)),
                 (morv.extension_ack, (), 'morv_extension_ack', ()),
                 (morv.extension_enable, (), 'morv_extension_enable', ()),
                 (morv.extension_process, (250,), 'morv_extension_process', (250,)),
                 # Unsigned, without an overflow check.
                 (morv.extension_process, (-1,), 'morv_extension_process', (2 ** 32 - 1,)),
                 (morv.extension_process, (2 ** 32 + 5,), 'morv_extension_process', (5,))]
        for function, args, host_call, host_args in cases:
            hostsim.clear_calls()
            self.assertEqual(function(*args), None)
            self.assertEqual(hostsim.calls(), [(host_call, host_args)], (function, args))

    def test_tile_size(self):
        self.assertEqual((morv.tile_width(), morv.tile_height()), (64, 64))

    def test_argument_errors(self):
        for function, args in ((morv.tile_cache_size, ()), (morv.tile_cache_size, ('big',)),
                               (morv.tile_cache_ntiles, (1.5,)), (morv.extension_process, ()),
                               (morv.extension_process, ('now',)), (morv.extension_ack, (1,)),
                               (morv.tile_width, (1,))):
            self.assertNoHostCall(function, *args)


class ReadOnlySettings(Fixture):

    def test_each_reads_its_setting(self):
        cases = [(morv.gamma, 'gamma', 1.8, float), (morv.install_cmap, 'install_cmap', 1, bool),
                 (morv.min_colors, 'min_colors', 27, int), (morv.gtkrc, 'gtkrc', '/etc/rc', str),
                 (morv.show_tool_tips, 'show_tool_tips', 0, bool),
                 (morv.show_help_button, 'show_help_button', 0, bool),
                 (morv.check_size, 'check_size', 2, int), (morv.check_type, 'check_type', 4, int),
                 (morv.wm_class, 'wm_class', 'plug-in', str),
                 (morv.display_name, 'display_name', ':7', str),
                 (morv.monitor_number, 'monitor_number', 3, int),
                 (morv.get_progname, 'progname', 'sepia.py', str)]
        for function, setting, value, kind in cases:
            self.assertEqual(function(), kind(hostsim.setting(setting)), setting)
            hostsim.set_setting(setting, value)
            self.assertIs(type(function()), kind, setting)
            self.assertEqual(function(), kind(value), setting)
            self.assertRaises(TypeError, function, 1)

    def test_a_string_the_host_does_not_give_is_none(self):
        for function, host_call in ((morv.gtkrc, 'morv_gtkrc'), (morv.wm_class, 'morv_wm_class'),
                                    (morv.display_name, 'morv_display_name'),
                                    (morv.get_progname, 'morv_get_progname')):
            hostsim.fail(host_call)
            self.assertEqual(function(), None, host_call)
            self.assertIsInstance(function(), str)
        hostsim.fail('morv_personal_rc_file')
        self.assertEqual(morv.personal_rc_file('morvrc'), None)

    def test_host_failure_values_pass_through(self):
        for function, host_call, value in ((morv.gamma, 'morv_gamma', -1.0),
                                           (morv.min_colors, 'morv_min_colors', -1),
                                           (morv.install_cmap, 'morv_install_cmap', False)):
            hostsim.fail(host_call)
            self.assertEqual(function(), value)

    def test_personal_rc_file(self):
        directory = hostsim.setting('directory')
        self.assertEqual(morv.personal_rc_file('morvrc'), os.path.join(directory, 'morvrc'))
        self.assertEqual(morv.personal_rc_file(basename='sessionrc'),
                         os.path.join(directory, 'sessionrc'))
        for args, kwargs in (((), {}), ((None,), {}), (('a', 'b'), {}), ((), {'name': 'x'})):
            self.assertNoHostCall(morv.personal_rc_file, *args, **kwargs)

    def test_check_shades(self):
        shades = [(204, 255), (102, 153), (0, 51), (255, 255), (127, 127), (0, 0)]
        for check_type, expected in enumerate(shades):
            self.assertEqual(morv.checks_get_shades(check_type), expected)
        self.assertEqual(morv.checks_get_shades(type=2), (0, 51))
        for bad in (6, -1, 2 ** 31 - 1):
            hostsim.clear_calls()
            with self.assertRaises(ValueError) as caught:
                morv.checks_get_shades(bad)
            self.assertEqual(str(caught.exception), 'Invalid check type')
            self.assertEqual(hostsim.calls(), [])
        self.assertNoHostCall(morv.checks_get_shades)
        self.assertNoHostCall(morv.checks_get_shades, 'light')

    def test_user_directory_by_enum_value(self):
        for value, code in (('desktop', 0), (4, 4), ('public-share', 5), ('videos', 7)):
            hostsim.clear_calls()
            result = morv.user_directory(value)
            self.assertTrue(result is None or isinstance(result, str))
            self.assertEqual(hostsim.calls_named('morv_user_directory'), [(code,)], value)
        self.assertEqual(morv.user_directory(type='documents'),
                         morv.user_directory(1))
        hostsim.fail('morv_user_directory')
        self.assertEqual(morv.user_directory('music'), None)
        for bad in (8, -1, 'attic', None, 1.5):
            hostsim.clear_calls()
            self.assertRaises(TypeError, morv.user_directory, bad)
            self.assertEqual(hostsim.calls_named('morv_user_directory'), [], bad)
        self.assertRaises(TypeError, morv.user_directory)


if __name__ == '__main__':
    unittest.main()
