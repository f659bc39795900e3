"""scripts/morv-run with image files of any format the host reads: a JPEG argument loads through
file-load, -o writes the format of its extension, a batch takes a folder of mixed PNG and JPEG
files and writes each result in its input's format or the one --format names, and a plug-in's
own format works through its load and save handlers."""
import os
import shutil
import tempfile
import textwrap
import unittest

import morv
from hostcodes import RGB, RGB_IMAGE
from iccprofiles import bare_profile
from imagefiles import PILImage, photo
from pngfiles import iccp_data, with_png_chunks
from runlib import ROOT, morv_run
from streams import CapturedFd

EXAMPLE = os.path.join(ROOT, 'examples', 'soft_negative.py')
SOFT_NEGATIVE = 'py-soft-negative'
PNG_MAGIC, JPEG_MAGIC = b'\x89PNG\r\n\x1a\n', b'\xff\xd8\xff'

# A plug-in with a format of its own ("XYZ1", width and height bytes, RGB rows) and a procedure
# that inverts a drawable.
XYZ_PLUGIN = textwrap.dedent('''
    import struct
    import morv

    def query():
        for name, params, returns in [
                ("py-file-xyz-load", [(0, "run-mode", ""), (4, "filename", ""), (4, "raw-filename", "")],
                 [(13, "image", "")]),
                ("py-file-xyz-save", [(0, "run-mode", ""), (13, "image", ""), (16, "drawable", ""),
                                      (4, "filename", ""), (4, "raw-filename", "")], []),
                ("py-invert", [(0, "run-mode", ""), (13, "image", ""), (16, "drawable", "")], [])]:
            morv.install_procedure(name, name, "", "", "", "", None, None, 1, params, returns)
        morv.register_magic_load_handler("py-file-xyz-load", "xyz", "", "0,string,XYZ1")
        morv.register_save_handler("py-file-xyz-save", "xyz", "")

    def run(name, args):
        if name == "py-file-xyz-load":
            data = open(args[1], "rb").read()
            width, height = bytearray(data)[4], bytearray(data)[5]
            image = morv.Image(width, height, 0)
            layer = morv.Layer(image, "xyz", width, height, 0, 100.0, 0)
            image.add_layer(layer, 0)
            layer.get_pixel_rgn(0, 0, width, height)[:, :] = data[6:]
            return image
        if name == "py-file-xyz-save":
            drawable = args[2]
            pixels = drawable.get_pixel_rgn(0, 0, drawable.width, drawable.height)[:, :]
            open(args[3], "wb").write(b"XYZ1" + bytes(bytearray([drawable.width, drawable.height])) + pixels)
            return
        drawable = args[2]
        region = drawable.get_pixel_rgn(0, 0, drawable.width, drawable.height)
        region[:, :] = bytes(bytearray(255 - v for v in bytearray(region[:, :])))

    morv.main(None, None, query, run)
''')


def head(path, size=8):
    with open(path, 'rb') as f:
        return f.read(size)


class RunnerFormats(unittest.TestCase):

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix='morv-run-formats-')
        self.inputs = os.path.join(self.dir, 'in')
        os.mkdir(self.inputs)
        image = morv.Image(12, 8, RGB)
        layer = morv.Layer(image, 'l', 12, 8, RGB_IMAGE, 100.0, 0)
        image.add_layer(layer, 0)
        layer.get_pixel_rgn(0, 0, 12, 8)[:, :] = bytes(bytearray((i * 11) % 256 for i in range(12 * 8 * 3)))
        image.attach_new_parasite('exif-data', 1, b'II*\0\x08\0\0\0\0\0\0\0\0\0')
        self.names = ['a.png', 'b.jpg', 'c.PNG', 'd.JPEG']
        for name in self.names:
            path = os.path.join(self.inputs, name)
            morv.pdb.file_save(image, layer, path, path)
        with open(os.path.join(self.inputs, 'notes.txt'), 'w') as f:
            f.write('not a picture\n')

    def tearDown(self):
        shutil.rmtree(self.dir)

    def test_a_jpeg_argument_and_outputs_of_either_format(self):
        for output, magic in [('out.png', PNG_MAGIC), ('out.jpg', JPEG_MAGIC), ('out', PNG_MAGIC)]:
            path = os.path.join(self.dir, output)
            status, out, err = morv_run(EXAMPLE, SOFT_NEGATIVE, os.path.join(self.inputs, 'b.jpg'),
                                        'active', '1.0', '-o', path)
            self.assertEqual(status, 0, err)
            self.assertEqual(head(path)[:len(magic)], magic, output)
            loaded = morv.pdb.file_load(path, path)
            self.assertEqual((loaded.width, loaded.height), (12, 8))
        self.assertEqual(sorted(os.listdir(self.dir)), ['in', 'out', 'out.jpg', 'out.png'])

    def test_a_png_whose_profile_libpng_calls_incorrect_runs_with_one_warning(self):
        # The rendering intent's bytes the wrong way round, as the scanned page of python3-skimage
        # has it: the run goes on, the host says so once, and the profile reaches the output.
        profile = bare_profile(b'mntr', b'RGB ', b'XYZ ', intent=0x01000000)
        with open(os.path.join(self.inputs, 'a.png'), 'rb') as f:
            data = with_png_chunks(f.read(), [('iCCP', iccp_data(profile))])
        source = os.path.join(self.dir, 'intent.png')
        with open(source, 'wb') as f:
            f.write(data)
        warning = ("'%s': its ICC profile is incorrect (rendering intent 16777216 is not 0 to 3); "
                   "kept as it is" % source)
        for output in ('out.png', 'out.jpg'):
            path = os.path.join(self.dir, output)
            status, out, err = morv_run('--quiet', EXAMPLE, SOFT_NEGATIVE, source, 'active', '1.0',
                                        '-o', path)
            self.assertEqual(status, 0, err)
            self.assertIn('status: success', out)
            self.assertEqual(err.splitlines(), ['soft_negative.py: ' + warning], output)
            with CapturedFd(2):
                loaded = morv.pdb.file_load(path, path)
            self.assertEqual(loaded.parasite_find('icc-profile').data, profile, output)

    def test_an_image_of_many_layers_is_written_as_it_shows(self):
        # The drop shadow grows the canvas and adds a layer: -o writes the composite, as JPEG
        # on the background colour (white) where the composite is transparent.
        path = os.path.join(self.dir, 'shadow.jpg')
        status, out, err = morv_run(os.path.join(ROOT, 'examples', 'drop_shadow.py'), 'py-drop-shadow',
                                    os.path.join(self.inputs, 'a.png'), 'active', '4', '4', '0.0',
                                    '#000000', '60.0', '-o', path)
        self.assertEqual(status, 0, err)
        self.assertEqual(head(path)[:3], JPEG_MAGIC)
        loaded = morv.pdb.file_load(path, path)
        layer = loaded.layers[0]
        self.assertEqual((loaded.width, loaded.height), (16, 12))
        corner = bytearray(layer.get_pixel_rgn(0, 0, 16, 12)[15:16, 0:1])
        self.assertTrue(all(v > 240 for v in corner), corner)  # transparent: the white background
        self.assertEqual(sorted(os.listdir(self.dir)), ['in', 'shadow.jpg'])

    def test_an_output_extension_no_format_has_is_refused_before_the_run(self):
        path = os.path.join(self.dir, 'out.xyz')
        status, out, err = morv_run(EXAMPLE, SOFT_NEGATIVE, os.path.join(self.inputs, 'a.png'),
                                    'active', '1.0', '-o', path)
        self.assertEqual(status, 1, err)
        self.assertIn("soft_negative.py: -o: the host writes no format of extension '.xyz' "
                      "(AVIF: .avif; GIF: .gif; JPEG: .jpg, .jpeg, .jpe; PNG: .png; TIFF: .tif, .tiff; WebP: .webp)", err)
        self.assertIn("'%s' not written" % path, err)
        self.assertNotIn('status:', out)  # nothing ran
        self.assertEqual(sorted(os.listdir(self.dir)), ['in'])

    def test_a_batch_over_mixed_formats_keeps_each_format(self):
        out = os.path.join(self.dir, 'out')
        status, stdout, err = morv_run('--out-dir', out, EXAMPLE, SOFT_NEGATIVE, self.inputs,
                                       'active', '1.0')
        self.assertEqual(status, 0, err)
        self.assertIn('morv: 4 done, 0 failed', err)
        self.assertEqual(sorted(os.listdir(out)), sorted(self.names))
        for name in self.names:
            magic = PNG_MAGIC if name.lower().endswith('.png') else JPEG_MAGIC
            self.assertEqual(head(os.path.join(out, name))[:len(magic)], magic, name)
        # The JPEG results keep what their inputs carried.
        result = morv.pdb.file_load(os.path.join(out, 'b.jpg'), '')
        self.assertEqual(result.parasite_find('exif-data').data[:4], b'II*\0')

    def test_a_batch_over_photographs_keeps_their_profiles_and_camera_data(self):
        # Real photographs: the Hubble field carries an ICC profile and EXIF, the rocket a profile
        # alone. The toned results keep both byte for byte (same size, upright already).
        photos = os.path.join(self.dir, 'photos')
        os.mkdir(photos)
        names = ['hubble_deep_field.jpg', 'rocket.jpg']
        for name in names:
            shutil.copy(photo(self, name), photos)
        out = os.path.join(self.dir, 'toned')
        status, stdout, err = morv_run('--out-dir', out, os.path.join(ROOT, 'examples', 'sepia.py'),
                                       'py-sepia', photos, 'active', '1.0')
        self.assertEqual(status, 0, err)
        self.assertEqual(sorted(os.listdir(out)), names)
        for name in names:
            before = morv.pdb.file_load(os.path.join(photos, name), '')
            after = morv.pdb.file_load(os.path.join(out, name), '')
            self.assertEqual(head(os.path.join(out, name), 3), JPEG_MAGIC, name)
            for parasite in ('icc-profile', 'exif-data'):
                kept = before.parasite_find(parasite)
                self.assertEqual(after.parasite_find(parasite) and after.parasite_find(parasite).data,
                                 kept and kept.data, '%s: %s' % (name, parasite))
            self.assertNotEqual(after.layers[0].get_pixel(10, 10), before.layers[0].get_pixel(10, 10))
        self.assertIsNotNone(morv.pdb.file_load(os.path.join(photos, names[0]), '')
                             .parasite_find('exif-data'))
        if PILImage is not None:  # and as another reader sees them
            for name in names:
                with PILImage.open(os.path.join(photos, name)) as a, \
                        PILImage.open(os.path.join(out, name)) as b:
                    self.assertEqual(b.info.get('icc_profile'), a.info.get('icc_profile'), name)
                    self.assertEqual(b.info.get('exif'), a.info.get('exif'), name)
                    self.assertEqual(b.size, a.size)

    def test_format_writes_every_result_in_one_format(self):
        out = os.path.join(self.dir, 'out')
        status, stdout, err = morv_run('--out-dir', out, '--format', 'JPG', EXAMPLE, SOFT_NEGATIVE,
                                       self.inputs, 'active', '1.0')
        self.assertEqual(status, 0, err)
        self.assertEqual(sorted(os.listdir(out)), ['a.jpg', 'b.jpg', 'c.jpg', 'd.jpg'])
        for name in os.listdir(out):
            self.assertEqual(head(os.path.join(out, name))[:3], JPEG_MAGIC, name)
        cases = [
            (['--out-dir', out, '--format', 'xyz', EXAMPLE, SOFT_NEGATIVE, self.inputs, 'active', '1'],
             1, "morv: --format xyz: the host writes no format of that extension (avif, gif, jpg, jpeg, jpe, png, tif, tiff, webp)"),
            (['--format', 'png', EXAMPLE, SOFT_NEGATIVE, self.inputs, 'active', '1'], 2,
             'morv: --format goes with --out-dir'),
        ]
        for args, expected_status, message in cases:
            status, stdout, err = morv_run(*args)
            self.assertEqual(status, expected_status, err)
            self.assertIn(message, err)

    def test_a_plugins_own_format_through_the_runner(self):
        plugin = os.path.join(self.dir, 'xyz_plugin.py')
        with open(plugin, 'w') as f:
            f.write(XYZ_PLUGIN)
        source = os.path.join(self.dir, 'pic.xyz')
        with open(source, 'wb') as f:
            f.write(b'XYZ1\x02\x01' + b'\x00\x10\x20\xff\xf0\xe0')
        for output, expected in [('inverted.xyz', b'XYZ1\x02\x01\xff\xef\xdf\x00\x0f\x1f'),
                                 ('inverted.png', PNG_MAGIC)]:
            path = os.path.join(self.dir, output)
            status, out, err = morv_run(plugin, 'py-invert', source, 'active', '-o', path)
            self.assertEqual(status, 0, err)
            self.assertEqual(head(path, 12)[:len(expected)], expected, output)
        # A batch finds the plug-in's files by their extension too.
        os.mkdir(os.path.join(self.dir, 'xyz'))
        shutil.copy(source, os.path.join(self.dir, 'xyz', 'one.xyz'))
        out = os.path.join(self.dir, 'out')
        status, stdout, err = morv_run('--out-dir', out, plugin, 'py-invert',
                                       os.path.join(self.dir, 'xyz'), 'active')
        self.assertEqual(status, 0, err)
        self.assertEqual(head(os.path.join(out, 'one.xyz'), 12), b'XYZ1\x02\x01\xff\xef\xdf\x00\x0f\x1f')


if __name__ == '__main__':
    unittest.main()
