"""scripts/morv-run with WebP files: a WebP argument with alpha loads through file-load, -o
writes WebP for a .webp name (what an image of many layers shows, its transparency kept), and a
batch takes WebP files among others and writes each result in its input's format or as WebP
with --format webp."""
import os
import shutil
import tempfile
import unittest

import morv
from hostcodes import RGB, RGBA_IMAGE, RGB_IMAGE
from runlib import ROOT, morv_run

EXAMPLE = os.path.join(ROOT, 'examples', 'soft_negative.py')
SOFT_NEGATIVE = 'py-soft-negative'
PNG_MAGIC = b'\x89PNG\r\n\x1a\n'


def is_webp(path):
    with open(path, 'rb') as f:
        head = f.read(12)
    return head[:4] == b'RIFF' and head[8:12] == b'WEBP'


class RunnerWebp(unittest.TestCase):

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix='morv-run-webp-')
        self.inputs = os.path.join(self.dir, 'in')
        os.mkdir(self.inputs)
        image = morv.Image(12, 8, RGB)
        layer = morv.Layer(image, 'l', 12, 8, RGBA_IMAGE, 100.0, 0)
        image.add_layer(layer, 0)
        layer.get_pixel_rgn(0, 0, 12, 8)[:, :] = bytes(bytearray(
            255 if i % 4 == 3 and i < 200 else (i * 11) % 256 for i in range(12 * 8 * 4)))
        image.attach_new_parasite('xmp-data', 1, b'<x:xmpmeta xmlns:x="adobe:ns:meta/"/>')
        self.names = ['a.webp', 'b.png', 'c.WEBP']
        for name in self.names:
            path = os.path.join(self.inputs, name)
            morv.pdb.file_save(image, layer, path, path)

    def tearDown(self):
        shutil.rmtree(self.dir)

    def test_a_webp_argument_and_webp_outputs(self):
        path = os.path.join(self.dir, 'out.webp')
        status, out, err = morv_run(EXAMPLE, SOFT_NEGATIVE, os.path.join(self.inputs, 'a.webp'),
                                    'active', '1.0', '-o', path)
        self.assertEqual(status, 0, err)
        self.assertTrue(is_webp(path))
        loaded = morv.pdb.file_load(path, path)
        self.assertEqual((loaded.width, loaded.height, loaded.layers[0].bpp), (12, 8, 4))
        self.assertEqual(loaded.parasite_find('xmp-data').data, b'<x:xmpmeta xmlns:x="adobe:ns:meta/"/>')
        # An image of many layers: -o writes what it shows, transparent where it is.
        shadow = os.path.join(self.dir, 'shadow.webp')
        status, out, err = morv_run(os.path.join(ROOT, 'examples', 'drop_shadow.py'), 'py-drop-shadow',
                                    os.path.join(self.inputs, 'b.png'), 'active', '4', '4', '0.0',
                                    '#000000', '60.0', '-o', shadow)
        self.assertEqual(status, 0, err)
        self.assertTrue(is_webp(shadow))
        layer = morv.pdb.file_load(shadow, shadow).layers[0]
        self.assertEqual((layer.width, layer.height, layer.bpp), (16, 12, 4))
        self.assertEqual(bytearray(layer.get_pixel_rgn(0, 0, 16, 12)[15:16, 0:1])[3], 0)
        self.assertEqual(sorted(os.listdir(self.dir)), ['in', 'out.webp', 'shadow.webp'])

    def test_a_batch_keeps_each_format_or_writes_webp(self):
        out = os.path.join(self.dir, 'out')
        status, stdout, err = morv_run('--out-dir', out, EXAMPLE, SOFT_NEGATIVE, self.inputs,
                                       'active', '1.0')
        self.assertEqual(status, 0, err)
        self.assertIn('morv: 3 done, 0 failed', err)
        self.assertEqual(sorted(os.listdir(out)), sorted(self.names))
        for name in self.names:
            path = os.path.join(out, name)
            if name.endswith('.png'):
                with open(path, 'rb') as f:
                    self.assertEqual(f.read(8), PNG_MAGIC)
            else:
                self.assertTrue(is_webp(path), name)
        webp_out = os.path.join(self.dir, 'webp')
        status, stdout, err = morv_run('--out-dir', webp_out, '--format', 'webp', EXAMPLE,
                                       SOFT_NEGATIVE, self.inputs, 'active', '1.0')
        self.assertEqual(status, 0, err)
        self.assertEqual(sorted(os.listdir(webp_out)), ['a.webp', 'b.webp', 'c.webp'])
        self.assertTrue(all(is_webp(os.path.join(webp_out, name)) for name in os.listdir(webp_out)))


if __name__ == '__main__':
    unittest.main()
