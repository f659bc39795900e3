"""The contact sheet example plug-in, through scripts/morv-run on the sample picture and a folder
of solid-colour pictures of several sizes and formats made here (and a file that is no picture):
the sheet's size from the cells, each picture fitted into its cell with its proportions, centred,
in its own colour, the gaps in the background colour, the count returned."""
import os
import shutil
import tempfile
import unittest

import morv
from hostcodes import RGB, RGB_IMAGE
from runlib import SAMPLE, example, morv_run, pixels

EXAMPLE = example('contact_sheet.py')
WHITE = (255, 255, 255)
# (file, width, height, colour): in the order of their names
PICTURES = [('a.png', 40, 20, (200, 30, 30)), ('b.jpg', 16, 32, (30, 160, 40)),
            ('c.tif', 32, 32, (20, 40, 200))]


def solid_picture(path, width, height, colour):
    image = morv.Image(width, height, RGB)
    layer = morv.Layer(image, 'solid', width, height, RGB_IMAGE, 100.0, 0)
    image.add_layer(layer, 0)
    layer.get_pixel_rgn(0, 0, width, height)[:, :] = bytes(bytearray(colour) * (width * height))
    morv.pdb.file_save(image, layer, path, path)
    morv.pdb['morv-image-delete'](image)


class ContactSheetExample(unittest.TestCase):

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix='morv-sheet-')
        self.folder = os.path.join(self.dir, 'pictures')
        os.mkdir(self.folder)
        for name, width, height, colour in PICTURES:
            solid_picture(os.path.join(self.folder, name), width, height, colour)
        with open(os.path.join(self.folder, 'notes.txt'), 'w') as f:
            f.write('no picture\n')
        self.out = os.path.join(self.dir, 'sheet.png')

    def tearDown(self):
        shutil.rmtree(self.dir)

    def test_each_picture_is_fitted_and_centred_in_its_cell(self):
        columns, cell, gap = 3, 32, 6
        status, out, err = morv_run(EXAMPLE, 'py-contact-sheet', SAMPLE, 'active', self.folder,
                                    str(columns), str(cell), str(gap), '0', '-o', self.out)
        self.assertEqual(status, 0, err)
        self.assertIn('INT32:pictures = 4\n', out)
        width, height, bpp, sheet = pixels(self.out)
        self.assertEqual((width, height), (gap + 3 * (cell + gap), gap + 2 * (cell + gap)))

        def at(x, y):
            start = (y * width + x) * bpp
            return tuple(bytearray(sheet[start:start + 3]))

        # The sample (96 x 64) and the folder's pictures, fitted: (width, height, colour or None).
        fitted = [(32, 21, None)] + [(int(w * min(32.0 / w, 32.0 / h) + 0.5),
                                      int(h * min(32.0 / w, 32.0 / h) + 0.5), colour)
                                     for _, w, h, colour in PICTURES]
        for index, (w, h, colour) in enumerate(fitted):
            left = gap + (index % columns) * (cell + gap)
            top = gap + (index // columns) * (cell + gap)
            inked = [(x, y) for y in range(top, top + cell) for x in range(left, left + cell)
                     if at(x, y) != WHITE]
            xs, ys = [x for x, _ in inked], [y for _, y in inked]
            self.assertEqual((min(xs), max(xs) + 1), (left + (cell - w) // 2, left + (cell - w) // 2 + w), index)
            self.assertEqual((min(ys), max(ys) + 1), (top + (cell - h) // 2, top + (cell - h) // 2 + h), index)
            if colour is not None:  # solid in, solid out (JPEG within a few levels)
                middle = at(left + cell // 2, top + cell // 2)
                self.assertTrue(all(abs(a - b) <= 6 for a, b in zip(middle, colour)), (index, middle))
        for x in range(width):  # the top gap and the one between the rows are background
            self.assertEqual(at(x, 2), WHITE)
            self.assertEqual(at(x, gap + cell + 2), WHITE)

    def test_an_empty_folder_gives_a_sheet_of_the_image_alone(self):
        empty = os.path.join(self.dir, 'empty')
        os.mkdir(empty)
        status, out, err = morv_run(EXAMPLE, 'py-contact-sheet', SAMPLE, 'active', empty, '3',
                                    '48', '4', '0', '-o', self.out)
        self.assertEqual(status, 0, err)
        self.assertIn('INT32:pictures = 1\n', out)
        width, height, _, _ = pixels(self.out)
        self.assertEqual((width, height), (4 + 48 + 4, 4 + 48 + 4))


    def test_captions_go_below_each_picture_centred_and_fitted(self):
        # A name far longer than the cell is shortened to fit it.
        long_name = 'a-picture-with-a-very-long-name-indeed.png'
        os.rename(os.path.join(self.folder, 'a.png'), os.path.join(self.folder, long_name))
        columns, cell, gap = 2, 48, 6
        status, out, err = morv_run(EXAMPLE, 'py-contact-sheet', SAMPLE, 'active', self.folder,
                                    str(columns), str(cell), str(gap), '1', '-o', self.out)
        self.assertEqual(status, 0, err)
        width, height, bpp, sheet = pixels(self.out)
        caption = morv.pdb.morv_text_get_extents('Ag', max(8.0, cell / 10.0), 0, 'DejaVu Sans', 0,
                                                 0.0, 0.0, 0.0, 0)[1]
        cell_height = cell + caption
        self.assertEqual((width, height), (gap + 2 * (cell + gap), gap + 2 * (cell_height + gap)))

        def dark(x, y):  # the captions are drawn in the foreground colour, black
            start = (y * width + x) * bpp
            return max(bytearray(sheet[start:start + 3])) < 128

        for index in range(4):
            left = gap + (index % columns) * (cell + gap)
            top = gap + (index // columns) * (cell_height + gap) + cell
            inked = [x for y in range(top, top + caption) for x in range(width) if dark(x, y)]
            self.assertTrue(inked, index)
            ink_left, ink_right = min(x for x in inked if x >= left - gap // 2), max(
                x for x in inked if x < left + cell + gap // 2)
            self.assertGreaterEqual(ink_left, left, index)  # within the cell's width
            self.assertLess(ink_right, left + cell, index)
            middle = (ink_left + ink_right + 1) / 2.0
            self.assertLessEqual(abs(middle - (left + cell / 2.0)), 3, index)


if __name__ == '__main__':
    unittest.main()
