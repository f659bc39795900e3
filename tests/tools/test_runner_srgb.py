"""scripts/morv-run --to-srgb: the images a run loads come converted from their colour profiles
to sRGB, as file-load converts them while the host's setting convert_on_load is on, in a single
run and in a batch; without it they come as the files have them. Underneath, the host's command
line takes MORV_CONVERT_ON_LOAD=1 from its environment."""
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest

import hostsim
import iccprofiles
import morv
from hostcodes import RGB, RGB_IMAGE
from imagefiles import metadata_of, read_file
from runlib import as_text, assert_no_sanitizer_report, environment, morv_run

# Returns what the run got: the MD5 of the image's profile ("none" without one) and of the
# drawable's pixels.
PLUGIN = textwrap.dedent('''
    import hashlib
    import morv

    def query():
        morv.install_procedure("py-describe", "", "", "", "", "", None, None, 1,
                               [(0, "run-mode", ""), (13, "image", ""), (16, "drawable", "")],
                               [(4, "profile", ""), (4, "pixels", "")])

    def run(name, args):
        image, drawable = args[1], args[2]
        parasite = image.parasite_find("icc-profile")
        profile = hashlib.md5(parasite.data).hexdigest() if parasite else "none"
        region = drawable.get_pixel_rgn(0, 0, drawable.width, drawable.height)
        return profile, hashlib.md5(region[:, :]).hexdigest()

    morv.main(None, None, query, run)
''')


def md5(data):
    return hashlib.md5(data).hexdigest()


class ToSrgb(unittest.TestCase):

    def setUp(self):
        hostsim.reset()
        self.dir = tempfile.mkdtemp(prefix='morv-run-srgb-')
        self.plugin = os.path.join(self.dir, 'describe.py')
        with open(self.plugin, 'w') as f:
            f.write(PLUGIN)
        self.wide = iccprofiles.wide_gamut()
        image = morv.Image(40, 30, RGB)
        layer = morv.Layer(image, 'l', 40, 30, RGB_IMAGE, 100.0, 0)
        image.add_layer(layer, 0)
        layer.get_pixel_rgn(0, 0, 40, 30)[:, :] = bytes(bytearray(
            (i * 37 + (i // 120) * 11) % 256 for i in range(40 * 30 * 3)))
        image.attach_new_parasite('icc-profile', 1, self.wide)
        self.inputs = os.path.join(self.dir, 'in')
        os.mkdir(self.inputs)
        self.jpeg = os.path.join(self.inputs, 'wide.jpg')
        morv.pdb.file_save(image, layer, self.jpeg, self.jpeg)
        # What file-load gives in this process, without and with the conversion.
        self.expected = {}
        for convert in (0, 1):
            morv.pdb.morv_color_set_convert_on_load(convert, 0, 1)
            loaded = morv.pdb.file_load(self.jpeg, self.jpeg)
            drawable = loaded.layers[0]
            self.expected[convert] = (
                loaded.parasite_find('icc-profile').data,
                md5(drawable.get_pixel_rgn(0, 0, drawable.width, drawable.height)[:, :]))
        hostsim.reset()
        self.assertNotEqual(self.expected[0], self.expected[1])

    def tearDown(self):
        shutil.rmtree(self.dir)
        hostsim.reset()

    def described(self, out, convert):
        profile, pixels = self.expected[convert]
        self.assertIn('STRING:profile = %s\nSTRING:pixels = %s\n' % (md5(profile), pixels), out)

    def test_a_single_run(self):
        for options, convert in [([], 0), (['--to-srgb'], 1), (['--quiet', '--to-srgb'], 1)]:
            status, out, err = morv_run(*(options + [self.plugin, 'py-describe', self.jpeg, 'active']))
            self.assertEqual(status, 0, err)
            self.described(out, convert)

    def test_a_batch(self):
        for options, convert in [([], 0), (['--to-srgb'], 1)]:
            out_dir = os.path.join(self.dir, 'out%d' % convert)
            status, out, err = morv_run(*(options + ['--out-dir', out_dir, '-j', '2', self.plugin,
                                                     'py-describe', self.inputs, 'active']))
            self.assertEqual(status, 0, out + err)
            written = metadata_of(read_file(os.path.join(out_dir, 'wide.jpg')))[0]
            self.assertEqual(written, self.expected[convert][0])

    def test_the_host_command_line_reads_its_environment(self):
        command = [sys.executable, self.plugin, '-run', 'py-describe', self.jpeg, 'active']
        for value, convert, warning in [
                ('1', 1, ''), ('0', 0, ''), ('', 0, ''),
                ('yes', 0, "describe.py: MORV_CONVERT_ON_LOAD is 'yes', not 0 or 1; ignored\n")]:
            process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                       env=dict(environment(), MORV_CONVERT_ON_LOAD=value))
            out, err = process.communicate()
            out, err = as_text(out), as_text(err)
            assert_no_sanitizer_report(err)
            self.assertEqual(process.returncode, 0, err)
            self.described(out, convert)
            self.assertEqual(err, warning)

    def test_help_names_the_option(self):
        status, out, err = morv_run('--help')
        self.assertEqual(status, 0, err)
        self.assertIn('--to-srgb       convert every image the run loads', out)


if __name__ == '__main__':
    unittest.main()
