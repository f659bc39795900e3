"""file-load and file-save: the format chosen by a file's first bytes on load and by its name's
extension on save, the messages when none fits, and a plug-in's own format (a tiny py- plug-in
with load and save handlers) taking part in the same choice."""
from __future__ import print_function

import os
import shutil
import struct
import tempfile
import unittest

import hostsim
import morv
import morvplugin
from hostcase import HostTestCase
from hostcodes import RGB, RGB_IMAGE
from imagefiles import read_file
from streams import CapturedFd

PNG_MAGIC, JPEG_MAGIC, GIF_MAGIC = b'\x89PNG\r\n\x1a\n', b'\xff\xd8\xff', b'GIF8'
WRITES = ('AVIF: .avif; GIF: .gif; JPEG: .jpg, .jpeg, .jpe; PNG: .png; TIFF: .tif, .tiff; '
          'WebP: .webp')


def picture(width=6, height=4):
    image = morv.Image(width, height, RGB)
    layer = morv.Layer(image, 'l', width, height, RGB_IMAGE, 100.0, 0)
    image.add_layer(layer, 0)
    layer.get_pixel_rgn(0, 0, width, height)[:, :] = bytes(bytearray(
        (i * 29) % 256 for i in range(width * height * 3)))
    return image, layer


class Files(HostTestCase):

    def setUp(self):
        HostTestCase.setUp(self)
        self.dir = tempfile.mkdtemp(prefix='morv-formats-')

    def tearDown(self):
        shutil.rmtree(self.dir)
        HostTestCase.tearDown(self)

    def path(self, name):
        return os.path.join(self.dir, name)


class Dispatch(Files):

    def test_save_writes_the_format_its_extension_names_in_any_case(self):
        image, layer = picture()
        for name, magic in [('a.png', PNG_MAGIC), ('b.PNG', PNG_MAGIC), ('c.jpg', JPEG_MAGIC),
                            ('d.JPEG', JPEG_MAGIC), ('e.jpe', JPEG_MAGIC), ('f.x.Jpg', JPEG_MAGIC),
                            ('g.gif', GIF_MAGIC), ('h.GIF', GIF_MAGIC)]:
            morv.pdb.file_save(image, layer, self.path(name), self.path(name))
            self.assertEqual(read_file(self.path(name))[:len(magic)], magic, name)

    def test_load_reads_the_format_of_the_first_bytes_whatever_the_name(self):
        image, layer = picture()
        png, jpeg, gif = self.path('real.png'), self.path('real.jpg'), self.path('real.gif')
        morv.pdb.file_save(image, layer, png, png)
        morv.pdb.file_save(image, layer, jpeg, jpeg)
        morv.pdb.file_save(image, layer, gif, gif)
        for source, name in [(png, 'png-named.jpg'), (jpeg, 'jpeg-named.png'), (png, 'noext'),
                             (jpeg, 'photo.dat'), (gif, 'gif-named.png'), (gif, 'anim.dat')]:
            shutil.copy(source, self.path(name))
            loaded = morv.pdb.file_load(self.path(name), self.path(name))
            self.assertEqual((loaded.width, loaded.height), (6, 4), name)
            self.assertEqual(loaded.filename, self.path(name))
        exact = morv.pdb.file_load(png, png).layers[0]
        self.assertEqual(exact.get_pixel_rgn(0, 0, 6, 4)[:, :], layer.get_pixel_rgn(0, 0, 6, 4)[:, :])

    def test_what_no_format_fits_is_refused_with_the_formats_known(self):
        image, layer = picture()
        with open(self.path('notes.jpg'), 'w') as f:
            f.write('just text\n')
        with open(self.path('notes.png'), 'w') as f:
            f.write('just text\n')
        with open(self.path('notes.gif'), 'w') as f:
            f.write('just text\n')
        with open(self.path('notes.txt'), 'w') as f:
            f.write('just text\n')
        loads = [
            ('notes.jpg', "'%s' is not a JPEG file"),
            ('notes.png', "'%s' is not a PNG file"),
            ('notes.gif', "'%s' is not a GIF file"),
            ('notes.txt', "'%s' is not a file of a format the host reads (AVIF, GIF, HEIF, JPEG, "
             "PNG, TIFF, WebP)"),
            ('missing.jpg', "could not open '%s' for reading: No such file or directory"),
        ]
        for name, message in loads:
            self.assertRaisesMessage(RuntimeError, message % self.path(name), morv.pdb.file_load,
                                     self.path(name), self.path(name))
        saves = [
            ('out.xyz', "could not save '%s': the host writes no format of extension '.xyz' (" + WRITES + ")"),
            ('OUT.DAT', "could not save '%s': the host writes no format of extension '.dat' (" + WRITES + ")"),
            ('out', "could not save '%s': its name has no extension to choose a format by (" + WRITES + ")"),
            ('out.', "could not save '%s': its name has no extension to choose a format by (" + WRITES + ")"),
        ]
        for name, message in saves:
            self.assertRaisesMessage(RuntimeError, message % self.path(name), morv.pdb.file_save,
                                     image, layer, self.path(name), self.path(name))
            self.assertFalse(os.path.exists(self.path(name)))
        other, other_layer = picture()
        self.assertRaisesMessage(
            RuntimeError, 'file-save: drawable (ID %d) does not belong to image (ID %d)'
            % (other_layer.ID, image.ID), morv.pdb.file_save, image, other_layer,
            self.path('a.png'), self.path('a.png'))
        self.assertRaisesMessage(RuntimeError, 'file-load: no file name given', morv.pdb.file_load, '', '')

    def test_the_formats_are_listed_in_the_order_of_the_choice(self):
        formats = hostsim.file_formats()
        self.assertEqual([(f['name'], f['extensions'], f['load'], f['save']) for f in formats], [
            ('AVIF', ['avif'], 'file-heif-load', 'file-heif-save'),
            ('GIF', ['gif'], 'file-gif-load', 'file-gif-save'),
            ('HEIF', ['heic', 'heif'], 'file-heif-load', None),
            ('JPEG', ['jpg', 'jpeg', 'jpe'], 'file-jpeg-load', 'file-jpeg-save'),
            ('PNG', ['png'], 'file-png-load', 'file-png-save'),
            ('TIFF', ['tif', 'tiff'], 'file-tiff-load', 'file-tiff-save'),
            ('WebP', ['webp'], 'file-webp-load', 'file-webp-save')])

    def test_a_failing_format_fails_the_entry_with_its_reason(self):
        image, layer = picture()
        path = self.path('out.jpg')
        hostsim.fail('file-jpeg-save', 1)
        try:
            morv.pdb.file_save(image, layer, path, path)
        except RuntimeError as error:
            message = str(error)
        else:
            message = None
        # Injected faults count for calls from the plug-in, not from inside the host.
        self.assertIsNone(message)
        self.assertEqual(read_file(path)[:3], JPEG_MAGIC)


# The tiny format of a plug-in: "XYZ1", width and height as two bytes each, then RGB rows.
PLUGIN = morvplugin.Plugin()


@PLUGIN.procedure('py-file-xyz-load', 'Loads an XYZ picture',
                  params=[morvplugin.String('filename'), morvplugin.String('raw-filename')],
                  results=[morvplugin.Image('image')])
def load_xyz(filename, raw_filename):
    with open(filename, 'rb') as f:
        data = f.read()
    if data[:4] != b'XYZ1':
        raise ValueError('%s is not an XYZ picture' % filename)
    width, height = struct.unpack('>HH', data[4:8])
    image = morv.Image(width, height, RGB)
    layer = morv.Layer(image, 'xyz', width, height, RGB_IMAGE, 100.0, 0)
    image.add_layer(layer, 0)
    layer.get_pixel_rgn(0, 0, width, height)[:, :] = data[8:8 + width * height * 3]
    return image


@PLUGIN.procedure('py-file-xyz-save', 'Saves an XYZ picture',
                  params=[morvplugin.Image('image'), morvplugin.Drawable('drawable'),
                          morvplugin.String('filename'), morvplugin.String('raw-filename')])
def save_xyz(image, drawable, filename, raw_filename):
    pixels = drawable.get_pixel_rgn(0, 0, drawable.width, drawable.height)[:, :]
    with open(filename, 'wb') as f:
        f.write(b'XYZ1' + struct.pack('>HH', drawable.width, drawable.height) + pixels)


@PLUGIN.procedure('py-file-memo-load', 'Loads a picture named by its size',
                  params=[morvplugin.String('filename'), morvplugin.String('raw-filename')],
                  results=[morvplugin.Image('image')])
def load_memo(filename, raw_filename):
    width, height = [int(n) for n in filename.split(':', 1)[1].split('x')]
    image = morv.Image(width, height, RGB)
    image.add_layer(morv.Layer(image, 'memo', width, height, RGB_IMAGE, 100.0, 0), 0)
    return image


class PluginFormat(Files):

    def setUp(self):
        Files.setUp(self)
        with CapturedFd(1):
            PLUGIN.main(['-query'])
        morv.register_magic_load_handler('py-file-xyz-load', 'xyz', '', '0,string,XYZ1')
        morv.register_save_handler('py-file-xyz-save', 'xyz,XY', '')
        morv.register_load_handler('py-file-memo-load', '', 'memo:')

    def test_its_handlers_save_and_load_through_the_entries(self):
        image, layer = picture(5, 3)
        for name in ('pic.xyz', 'PIC.XY'):
            path = self.path(name)
            morv.pdb.file_save(image, layer, path, path)
            self.assertEqual(read_file(path)[:8], b'XYZ1\x00\x05\x00\x03')
            loaded = morv.pdb.file_load(path, path)
            self.assertEqual(loaded.layers[0].get_pixel_rgn(0, 0, 5, 3)[:, :],
                             layer.get_pixel_rgn(0, 0, 5, 3)[:, :])
            self.assertEqual(loaded.filename, path)
        # Chosen by the first bytes, whatever the name says.
        shutil.copy(self.path('pic.xyz'), self.path('disguised.png'))
        self.assertEqual(morv.pdb.file_load(self.path('disguised.png'), '').width, 5)
        # A name with the handler's prefix goes to it without a file.
        memo = morv.pdb.file_load('memo:7x2', 'memo:7x2')
        self.assertEqual((memo.width, memo.height), (7, 2))

    def test_its_formats_come_first_and_in_the_messages(self):
        formats = hostsim.file_formats()
        self.assertEqual([(f['name'], f['extensions'], f['magics'], f['prefixes'], f['load'], f['save'])
                          for f in formats[:3]], [
            ('py-file-xyz-load', ['xyz'], '0,string,XYZ1', [], 'py-file-xyz-load', None),
            ('py-file-xyz-save', ['xyz', 'xy'], '', [], None, 'py-file-xyz-save'),
            ('py-file-memo-load', [], '', ['memo:'], 'py-file-memo-load', None)])
        image, layer = picture()
        self.assertRaisesMessage(
            RuntimeError, "could not save '%s': the host writes no format of extension '.abc' "
            "(py-file-xyz-save: .xyz, .xy; %s)" % (self.path('a.abc'), WRITES),
            morv.pdb.file_save, image, layer, self.path('a.abc'), self.path('a.abc'))
        with open(self.path('text.abc'), 'w') as f:
            f.write('neither\n')
        self.assertRaisesMessage(
            RuntimeError, "'%s' is not a file of a format the host reads (py-file-xyz-load, "
            "py-file-memo-load, AVIF, GIF, HEIF, JPEG, PNG, TIFF, WebP)" % self.path('text.abc'),
            morv.pdb.file_load,
            self.path('text.abc'), self.path('text.abc'))

    def test_its_failure_is_the_entrys(self):
        with open(self.path('broken.xyz'), 'wb') as f:
            f.write(b'XYZ1\x00')
        with self.assertRaises(RuntimeError) as raised, CapturedFd(2) as err:
            morv.pdb.file_load(self.path('broken.xyz'), self.path('broken.xyz'))
        self.assertIn('unpack', str(raised.exception))
        self.assertIn('Traceback', err.text)


if __name__ == '__main__':
    unittest.main()
