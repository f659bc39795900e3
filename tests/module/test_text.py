# -*- coding: utf-8 -*-
"""Text through morv-text-layer-new, morv-text-fontname, morv-text-get-extents and the
morv-text-layer-set-... procedures, against Pillow's ImageFont (Python 3's python3-pil, with its
raqm layout for Hebrew and Arabic) drawing the same strings from the font file fontconfig
matches (fc-match):

- glyphs: the masks (alpha >= 128) of both, cropped to their ink bounding boxes and laid with
  those boxes' top left corners together, then the best of the shifts within 1 pixel each way
  (the boxes' own rounding: Pillow's glyphs are hinted, the host's are not), must overlap with an
  IoU of at least 0.9 at 64 pixels;
- extents: within 2 pixels of Pillow's getbbox and getmetrics for that font file, and of the
  bounding box of the pixels each drew;
- wrapping: the lines Pillow's widths make by filling each line with words, within 2 pixels each;
- justification: centred lines' ink centred within 1 pixel of where Pillow's widths put it, right
  and filled lines within 2 pixels of the edge.

What needs no Pillow (refusals, colours, the layers' places, right-to-left runs, units) runs
under both interpreters."""
from __future__ import print_function

import math
import subprocess
import sys
import unittest

import hostsim
import morv
from hostcase import HostTestCase
from hostcodes import (GRAY, INDEXED, RGB, TEXT_DIRECTION_LTR, TEXT_DIRECTION_RTL,
                       TEXT_JUSTIFY_CENTER, TEXT_JUSTIFY_FILL, TEXT_JUSTIFY_LEFT,
                       TEXT_JUSTIFY_RIGHT, UNIT_INCH, UNIT_PIXEL, UNIT_POINT)
from imagefiles import PILImage, needs_pillow

if PILImage is not None:
    from PIL import ImageChops, ImageDraw, ImageFont

FONT = 'DejaVu Sans'
SIZE = 64.0
STRINGS = [
    ('latin', 'Hello, World'),
    ('accents', 'Àçcéñtš ÿ Ünïcödé'),
    ('hebrew', 'שלום עולם'),
    ('arabic', 'مرحبا بالعالم'),
]
# Words without descenders or accents, so that the lines stand apart as bands of ink.
WORDS = 'the mill on the hill had three wheels and not one of them turned in the wind at all'
IOU = 0.9
PIXELS = 2  # extents, wraps and edges
CENTRE = 1  # centred lines


def font_file(name):
    """The file fontconfig gives for the name, as Pillow needs it."""
    return subprocess.check_output(['fc-match', '-f', '%{file}', name]).decode('utf-8')


def fc_family(name):
    return subprocess.check_output(['fc-match', '-f', '%{family[0]}', name]).decode('utf-8')


def extents(text, size=SIZE, font=FONT, unit=UNIT_PIXEL, justification=TEXT_JUSTIFY_LEFT,
            letter_spacing=0.0, line_spacing=0.0, box_width=0.0, direction=0):
    return morv.pdb.morv_text_get_extents(text, size, unit, font, justification, letter_spacing,
                                          line_spacing, box_width, direction)


class Alpha(object):
    """A layer's alpha, and its pixels' colour bytes, read through a pixel region."""

    def __init__(self, layer):
        self.width, self.height, self.bpp = layer.width, layer.height, layer.bpp
        rgn = layer.get_pixel_rgn(0, 0, self.width, self.height, False, False)
        self.pixels = bytearray(rgn[0:self.width, 0:self.height])
        self.values = self.pixels[self.bpp - 1::self.bpp]

    def at(self, x, y):
        return self.values[y * self.width + x]

    def colours(self):
        """The colour bytes of every pixel with some alpha."""
        bpp = self.bpp
        return set(bytes(self.pixels[i * bpp:i * bpp + bpp - 1])
                   for i, a in enumerate(self.values) if a)

    def ink(self, rows=None, threshold=1):
        """(left, top, right, bottom), right and bottom exclusive, of the pixels at or above the
        threshold in the rows; None when there are none."""
        rows = range(self.height) if rows is None else rows
        box = None
        for y in rows:
            row = self.values[y * self.width:(y + 1) * self.width]
            xs = [x for x, a in enumerate(row) if a >= threshold]
            if xs:
                left, top, right, bottom = box or (xs[0], y, xs[-1] + 1, y + 1)
                box = (min(left, xs[0]), top, max(right, xs[-1] + 1), y + 1)
        return box

    def bands(self):
        """The ink boxes of the runs of rows that have ink, top to bottom: one per line."""
        found, start = [], None
        for y in range(self.height + 1):
            inked = y < self.height and any(self.values[y * self.width:(y + 1) * self.width])
            if inked and start is None:
                start = y
            elif not inked and start is not None:
                found.append(self.ink(range(start, y)))
                start = None
        return found

    def mask(self):
        return PILImage.frombytes('L', (self.width, self.height), bytes(self.values))


def pillow_font(size=SIZE, name=FONT):
    return ImageFont.truetype(font_file(name), int(size))


def pillow_mask(text, font):
    left, top, right, bottom = font.getbbox(text, anchor='ls')
    image = PILImage.new('L', (right - left + 8, bottom - top + 8))
    ImageDraw.Draw(image).text((4 - left, 4 - top), text, font=font, fill=255, anchor='ls')
    return image


def ink_iou(ours, theirs):
    """IoU of the two masks (alpha >= 128) aligned by their ink bounding boxes, the best of the
    shifts within 1 pixel each way."""
    def cropped(mask):
        mask = mask.point(lambda v: 255 if v >= 128 else 0)
        return mask.crop(mask.getbbox())
    a, b = cropped(ours), cropped(theirs)
    width, height = max(a.width, b.width) + 2, max(a.height, b.height) + 2
    base = PILImage.new('L', (width, height))
    base.paste(a, (1, 1))
    best = 0.0
    for dx in (0, 1, 2):
        for dy in (0, 1, 2):
            moved = PILImage.new('L', (width, height))
            moved.paste(b, (dx, dy))
            both = sum(ImageChops.darker(base, moved).getdata())
            either = sum(ImageChops.lighter(base, moved).getdata())
            best = max(best, float(both) / either)
    return best


def pillow_lines(words, font, width):
    """Words filled into lines no wider than `width` by Pillow's measures, with how far each
    line is from the width and how far past it the next word would take it."""
    lines, margins = [], []
    for word in words.split():
        if lines and font.getlength(lines[-1] + ' ' + word) <= width:
            lines[-1] += ' ' + word
        else:
            if lines:
                margins.append(font.getlength(lines[-1] + ' ' + word) - width)
            lines.append(word)
    margins += [width - font.getlength(line) for line in lines]
    return lines, min(margins)


class TextCase(HostTestCase):

    def setUp(self):
        HostTestCase.setUp(self)
        self.image = morv.Image(400, 300, RGB)
        self.background = morv.Layer(self.image, 'background', 400, 300, 1, 100.0, 0)
        self.image.add_layer(self.background, 0)

    def text_layer(self, text, size=SIZE, font=FONT, unit=UNIT_PIXEL, image=None):
        return morv.pdb.morv_text_layer_new(image or self.image, text, font, size, unit)

    def assertRaisesStarting(self, start, function, *args):
        """function(*args) raises RuntimeError whose text starts with `start`."""
        with self.assertRaises(RuntimeError) as raised:
            function(*args)
        self.assertTrue(str(raised.exception).startswith(start), str(raised.exception))


class GlyphsAgainstPillow(TextCase):

    @needs_pillow
    def test_each_string_draws_the_glyphs_pillow_draws(self):
        font = pillow_font()
        for label, text in STRINGS:
            layer, used = self.text_layer(text)
            self.assertEqual(used, FONT)
            iou = ink_iou(Alpha(layer).mask(), pillow_mask(text, font))
            self.assertGreaterEqual(iou, IOU, '%s: IoU %.3f' % (label, iou))

    @needs_pillow
    def test_extents_agree_with_pillow_and_with_the_ink_each_drew(self):
        font = pillow_font()
        ascender, descender = font.getmetrics()
        for label, text in STRINGS:
            width, height, ascent, descent, used = extents(text)
            layer = self.text_layer(text)[0]
            self.assertEqual((layer.width, layer.height), (width, height), label)
            left, top, right, bottom = font.getbbox(text, anchor='ls')
            self.assertAlmostEqual(width, right - left, delta=PIXELS, msg=label)
            self.assertAlmostEqual(ascent, ascender, delta=PIXELS, msg=label)
            self.assertAlmostEqual(descent, descender, delta=PIXELS, msg=label)
            # The ink drawn, from the baseline at `ascent`: where Pillow says its ink goes, and
            # the size of the ink Pillow draws.
            ink = Alpha(layer).ink(threshold=128)
            self.assertAlmostEqual(ink[1] - ascent, top, delta=PIXELS, msg=label)
            self.assertAlmostEqual(ink[3] - ascent, bottom, delta=PIXELS, msg=label)
            theirs = pillow_mask(text, font).point(lambda v: 255 if v >= 128 else 0).getbbox()
            self.assertAlmostEqual(ink[2] - ink[0], theirs[2] - theirs[0], delta=PIXELS,
                                   msg=label)
            self.assertAlmostEqual(ink[3] - ink[1], theirs[3] - theirs[1], delta=PIXELS,
                                   msg=label)

    def test_the_layer_holds_all_the_ink_within_its_extents(self):
        # Accents above capitals and the ring of a ring-and-acute reach above the font's
        # ascender: the layer grows to hold them rather than cut them off.
        for text in ('Hello', 'Ǻ', 'Àçcéñtš', 'שלום', 'fjord'):
            width, height, ascent, descent, _ = extents(text)
            alpha = Alpha(self.text_layer(text)[0])
            left, top, right, bottom = alpha.ink()
            self.assertTrue(0 <= left < right <= width and 0 <= top < bottom <= height, text)
            self.assertLessEqual(width - (right - left), SIZE / 4, text)  # side bearings only
            self.assertEqual(ascent + descent, height, text)

    def test_ring_and_acute_raise_the_ascent_over_a_plain_capital(self):
        plain, tall = extents('A'), extents('Ǻ')
        self.assertGreater(tall[2], plain[2])
        self.assertEqual(tall[1] - plain[1], tall[2] - plain[2])  # grown at the top only


WRAP_SIZE = 32.0


class Wrapping(TextCase):

    BOX = 270.0  # 20 pixels from any line break Pillow's widths would make otherwise

    def wrapped(self, text=WORDS, justification=TEXT_JUSTIFY_LEFT):
        layer = self.text_layer(text, WRAP_SIZE)[0]
        morv.pdb.morv_text_layer_set_box_width(layer, self.BOX)
        morv.pdb.morv_text_layer_set_justification(layer, justification)
        return layer

    def test_words_wrap_into_lines_within_the_box(self):
        one_line = extents(WORDS, WRAP_SIZE)
        layer = self.wrapped()
        self.assertEqual(layer.width, int(self.BOX))
        bands = Alpha(layer).bands()
        self.assertGreater(len(bands), 3)
        # Lines are their fractional height apart: a pixel each at most from one line's extents.
        self.assertAlmostEqual(layer.height, len(bands) * one_line[1], delta=len(bands))
        for left, top, right, bottom in bands:
            self.assertLess(right, self.BOX - 1)  # not cut off at the edge
        self.assertEqual(extents(WORDS, WRAP_SIZE, box_width=self.BOX)[:2],
                         (layer.width, layer.height))

    @needs_pillow
    def test_lines_break_where_pillow_widths_fill_them(self):
        font = pillow_font(WRAP_SIZE)
        lines, margin = pillow_lines(WORDS, font, self.BOX)
        self.assertGreater(margin, PIXELS)  # no line is a close call
        bands = Alpha(self.wrapped()).bands()
        self.assertEqual(len(bands), len(lines))
        for line, (left, top, right, bottom) in zip(lines, bands):
            theirs = pillow_mask(line, font).point(lambda v: 255 if v >= 128 else 0).getbbox()
            self.assertAlmostEqual(right - left, theirs[2] - theirs[0], delta=PIXELS, msg=line)

    def test_a_word_longer_than_the_box_breaks_between_characters(self):
        layer = self.text_layer('incomprehensibilities', WRAP_SIZE)[0]
        morv.pdb.morv_text_layer_set_box_width(layer, 120.0)
        bands = Alpha(layer).bands()
        self.assertGreater(len(bands), 1)
        self.assertTrue(all(right <= 120 for _, _, right, _ in bands))

    def test_line_spacing_adds_to_each_gap_between_lines(self):
        text = 'one\ntwo\nthree'
        plain = extents(text, 32.0)[1]
        self.assertAlmostEqual(extents(text, 32.0, line_spacing=10.0)[1], plain + 20, delta=1)
        self.assertAlmostEqual(extents(text, 32.0, line_spacing=-5.0)[1], plain - 10, delta=1)

    def test_letter_spacing_adds_between_characters(self):
        text = 'spacing'
        plain = extents(text, 32.0)[0]
        wide = extents(text, 32.0, letter_spacing=4.0)[0]
        self.assertAlmostEqual(wide - plain, 4 * len(text), delta=4 + PIXELS)
        layer = self.text_layer(text, 32.0)[0]
        morv.pdb.morv_text_layer_set_letter_spacing(layer, 4.0)
        self.assertEqual(layer.width, wide)


class Justification(TextCase):

    LINES = ['a short line', 'a somewhat longer line than that', 'mid line']

    def justified(self, justification):
        layer = self.text_layer('\n'.join(self.LINES), WRAP_SIZE)[0]
        morv.pdb.morv_text_layer_set_box_width(layer, 600.0)
        morv.pdb.morv_text_layer_set_justification(layer, justification)
        bands = Alpha(layer).bands()
        self.assertEqual(len(bands), len(self.LINES))
        return layer, bands

    @needs_pillow
    def test_centred_and_right_lines_stand_where_pillow_widths_put_them(self):
        font = pillow_font(WRAP_SIZE)
        for justification in (TEXT_JUSTIFY_CENTER, TEXT_JUSTIFY_RIGHT):
            layer, bands = self.justified(justification)
            for line, (left, top, right, bottom) in zip(self.LINES, bands):
                advance = font.getlength(line)
                ink = pillow_mask(line, font).point(lambda v: 255 if v >= 128 else 0).getbbox()
                # Pillow's ink from the pen's start (drawn 4 pixels in, at the box's left).
                start = 4 - font.getbbox(line, anchor='ls')[0]
                ink_left, ink_right = ink[0] - start, ink[2] - start
                if justification == TEXT_JUSTIFY_CENTER:
                    pen = (layer.width - advance) / 2.0
                    self.assertAlmostEqual((left + right) / 2.0, pen + (ink_left + ink_right) / 2.0,
                                           delta=CENTRE, msg=line)
                else:
                    pen = layer.width - advance
                    self.assertAlmostEqual(right, pen + ink_right, delta=PIXELS, msg=line)

    def test_centred_lines_are_centred_in_the_box(self):
        layer, bands = self.justified(TEXT_JUSTIFY_CENTER)
        for left, top, right, bottom in bands:
            # Within the lines' side bearings, a few pixels at this size.
            self.assertAlmostEqual((left + right) / 2.0, layer.width / 2.0, delta=3)

    def test_left_and_right_lines_keep_to_their_edge(self):
        layer, left_bands = self.justified(TEXT_JUSTIFY_LEFT)
        self.assertTrue(all(left <= 4 for left, _, _, _ in left_bands))
        layer, right_bands = self.justified(TEXT_JUSTIFY_RIGHT)
        self.assertTrue(all(right >= layer.width - 4 for _, _, right, _ in right_bands))
        for left, right in zip(left_bands, right_bands):  # the same lines, moved
            self.assertAlmostEqual(left[2] - left[0], right[2] - right[0], delta=1)

    def test_a_layer_wider_than_cairo_draws_at_once_is_drawn_whole(self):
        # cairo draws at most 32767 pixels a side, so a wide layer is drawn in parts 8192
        # pixels wide: an H centred in a box of 16384 lies across two of them, and its pixels
        # are those of an H drawn alone, moved.
        alone = Alpha(self.text_layer('H', WRAP_SIZE)[0])
        layer = self.text_layer('H', WRAP_SIZE)[0]
        morv.pdb.morv_text_layer_set_box_width(layer, 40000.0)
        morv.pdb.morv_text_layer_set_justification(layer, TEXT_JUSTIFY_RIGHT)
        self.assertGreater(Alpha(layer).ink()[0], 32768)
        morv.pdb.morv_text_layer_set_box_width(layer, 16384.0)
        morv.pdb.morv_text_layer_set_justification(layer, TEXT_JUSTIFY_CENTER)
        wide = Alpha(layer)
        left, top, right, bottom = wide.ink()
        self.assertTrue(left < 8192 < right, (left, right))
        a_left, a_top, a_right, a_bottom = alone.ink()
        self.assertEqual((right - left, top, bottom), (a_right - a_left, a_top, a_bottom))
        for y in range(top, bottom):
            self.assertEqual(wide.values[y * wide.width + left:y * wide.width + right],
                             alone.values[y * alone.width + a_left:y * alone.width + a_right], y)

    def test_filled_lines_reach_both_edges_but_the_last(self):
        layer = self.text_layer(WORDS, WRAP_SIZE)[0]
        morv.pdb.morv_text_layer_set_box_width(layer, Wrapping.BOX)
        morv.pdb.morv_text_layer_set_justification(layer, TEXT_JUSTIFY_FILL)
        bands = Alpha(layer).bands()
        for left, top, right, bottom in bands[:-1]:
            self.assertLessEqual(left, 4)
            self.assertGreaterEqual(right, layer.width - 4)
        self.assertLess(bands[-1][2], layer.width - 20)  # the last line as left justification


class Directions(TextCase):

    HEBREW = 'שלום עולם'

    def edges(self, text, direction, justification=TEXT_JUSTIFY_LEFT):
        layer = self.text_layer(text, 32.0)[0]
        morv.pdb.morv_text_layer_set_box_width(layer, 400.0)
        morv.pdb.morv_text_layer_set_base_direction(layer, direction)
        morv.pdb.morv_text_layer_set_justification(layer, justification)
        left, _, right, _ = Alpha(layer).ink()
        return left, layer.width - right

    def test_a_right_to_left_paragraph_starts_at_the_right(self):
        cases = [
            # text, base direction, justification: the edge the ink keeps to
            (self.HEBREW, 0, TEXT_JUSTIFY_LEFT, 'right'),
            (self.HEBREW, 0, TEXT_JUSTIFY_RIGHT, 'left'),
            (self.HEBREW, TEXT_DIRECTION_LTR, TEXT_JUSTIFY_LEFT, 'left'),
            (self.HEBREW, TEXT_DIRECTION_RTL, TEXT_JUSTIFY_LEFT, 'right'),
            ('plain', 0, TEXT_JUSTIFY_LEFT, 'left'),
            ('plain', TEXT_DIRECTION_RTL, TEXT_JUSTIFY_LEFT, 'right'),
            ('plain', TEXT_DIRECTION_RTL, TEXT_JUSTIFY_RIGHT, 'left'),
        ]
        for text, direction, justification, edge in cases:
            left, right = self.edges(text, direction, justification)
            near, far = (left, right) if edge == 'left' else (right, left)
            self.assertLessEqual(near, 4, (text, direction, justification))
            self.assertGreater(far, 200, (text, direction, justification))

    def test_hebrew_runs_right_to_left(self):
        # Vav (a thin stroke), a space, shin (three arms): read from the right, the vav stands
        # at the right end. A left-to-right base direction orders the Hebrew run the same way;
        # only the paragraph's side changes.
        for direction in (0, TEXT_DIRECTION_LTR):
            layer = self.text_layer('ו ש', 64.0)[0]
            morv.pdb.morv_text_layer_set_base_direction(layer, direction)
            alpha = Alpha(layer)
            inked = [any(alpha.at(x, y) for y in range(alpha.height)) for x in range(alpha.width)]
            runs, start = [], None
            for x, on in enumerate(inked + [False]):
                if on and start is None:
                    start = x
                elif not on and start is not None:
                    runs.append(x - start)
                    start = None
            self.assertEqual(len(runs), 2, direction)
            self.assertGreater(runs[0], 2 * runs[1], (direction, runs))


class FontsAndColours(TextCase):

    def test_a_missing_font_falls_back_as_fontconfig_does_and_says_so(self):
        layer, used = self.text_layer('Fallback', font='No Such Font Here')
        self.assertEqual(used, fc_family('No Such Font Here'))
        same, named = self.text_layer('Fallback', font=used)
        self.assertEqual(Alpha(layer).values, Alpha(same).values)
        self.assertEqual(extents('Fallback', font='No Such Font Here')[4], used)

    def test_styles_are_read_from_the_name(self):
        regular = extents('Weights', font='DejaVu Sans')
        bold = extents('Weights', font='DejaVu Sans Bold')
        self.assertEqual(bold[4], 'DejaVu Sans Bold')
        self.assertGreater(bold[0], regular[0])
        layer = self.text_layer('Weights')[0]
        self.assertEqual(morv.pdb.morv_text_layer_set_font(layer, 'DejaVu Serif Bold Italic'),
                         'DejaVu Serif Bold Italic')
        self.assertEqual(layer.width, extents('Weights', font='DejaVu Serif Bold Italic')[0])
        self.assertEqual(extents('x', font='')[4], fc_family('sans-serif'))

    def test_the_text_takes_the_foreground_colour_antialiased_or_not(self):
        morv.set_foreground((200, 30, 60))
        alpha = Alpha(self.text_layer('Colour')[0])
        self.assertEqual(alpha.colours(), set([b'\xc8\x1e\x3c']))
        self.assertEqual(max(alpha.values), 255)
        self.assertGreater(len(set(alpha.values) - set([0, 255])), 10)  # smooth edges
        sharp = morv.pdb.morv_text_fontname(self.image, None, 0.0, 0.0, 'Colour', 0, 0, SIZE,
                                            UNIT_PIXEL, FONT)[0]
        self.assertEqual(set(Alpha(sharp).values), set([0, 255]))
        morv.pdb.morv_text_layer_set_antialias(sharp, 1)
        self.assertGreater(len(set(Alpha(sharp).values)), 10)

    def test_set_color_draws_again_in_the_colour_its_alpha_scaling_the_text(self):
        layer = self.text_layer('Colour')[0]
        before = Alpha(layer).values
        morv.pdb.morv_text_layer_set_color(layer, (0.0, 0.0, 1.0, 0.5))
        alpha = Alpha(layer)
        self.assertEqual(alpha.colours(), set([b'\x00\x00\xff']))
        self.assertEqual(max(alpha.values), 128)
        self.assertEqual([(a * 128 + 127) // 255 for a in before], list(alpha.values))

    def test_gray_and_indexed_images_get_their_own_pixels(self):
        morv.set_foreground((200, 30, 60))
        gray = morv.Image(50, 50, GRAY)
        alpha = Alpha(self.text_layer('g', image=gray)[0])
        self.assertEqual(alpha.bpp, 2)
        luminance = int(round(0.2126 * 200 + 0.7152 * 30 + 0.0722 * 60))  # as fills take it
        self.assertEqual(alpha.colours(), set([bytes(bytearray([luminance]))]))
        indexed = morv.Image(50, 50, INDEXED)
        indexed.colormap = b'\x00\x00\x00\xff\xff\xff\xc0\x20\x40'
        alpha = Alpha(self.text_layer('i', image=indexed)[0])
        self.assertEqual(alpha.colours(), set([b'\x02']))


class Layers(TextCase):

    def test_a_new_layer_is_named_after_the_first_line_and_in_no_stack(self):
        layer = self.text_layer('First line\nsecond')[0]
        self.assertEqual(layer.name, 'First line')
        self.assertEqual(self.image.layers, [self.background])
        self.assertEqual(layer.bpp, 4)
        self.assertEqual(self.text_layer('é' * 100)[0].name, 'é' * 64)  # characters, not bytes

    def test_fontname_places_a_new_layer_with_its_border_at_the_top(self):
        width, height = extents('Placed', 32.0)[:2]
        layer, used = morv.pdb.morv_text_fontname(self.image, None, 10.4, 20.6, 'Placed', 5, 1,
                                                  32.0, UNIT_PIXEL, FONT)
        self.assertEqual(used, FONT)
        self.assertEqual(self.image.layers, [layer, self.background])
        self.assertEqual(layer.offsets, (10, 21))
        self.assertEqual((layer.width, layer.height), (width + 10, height + 10))
        left, top, right, bottom = Alpha(layer).ink()
        self.assertTrue(left >= 5 and top >= 5 and right <= layer.width - 5 and
                        bottom <= layer.height - 5)

    def test_fontname_onto_a_drawable_floats_the_text_above_it(self):
        layer = morv.pdb.morv_text_fontname(self.image, self.background, 3.0, 4.0, 'Float', 0, 1,
                                            32.0, UNIT_PIXEL, FONT)[0]
        self.assertEqual(self.image.floating_selection, layer)
        self.assertEqual(morv.pdb.morv_image_floating_sel_attached_to(self.image),
                         self.background)
        in_use = hostsim.memory_in_use()
        self.assertRaisesMessage(
            RuntimeError, 'morv-text-fontname: could not float the text above the drawable: '
            'morv-floating-sel-attach: image (ID %d) already has a floating selection'
            % self.image.ID, morv.pdb.morv_text_fontname, self.image, self.background, 0.0, 0.0,
            'Again', 0, 1, 32.0, UNIT_PIXEL, FONT)
        self.assertEqual(hostsim.memory_in_use(), in_use)  # the refused layer is gone
        self.assertEqual(self.image.layers, [layer, self.background])
        morv.pdb.morv_floating_sel_anchor(layer)
        self.assertEqual(self.image.layers, [self.background])
        self.assertGreater(bytearray(self.background.get_pixel(10, 20))[3], 0)

    def test_setters_draw_the_layer_again_where_it_stands(self):
        layer = morv.pdb.morv_text_fontname(self.image, None, 30.0, 40.0, 'Grow', 2, 1, 20.0,
                                            UNIT_PIXEL, FONT)[0]
        morv.pdb.morv_text_layer_set_text(layer, 'Grown longer')
        self.assertEqual(layer.width, extents('Grown longer', 20.0)[0] + 4)
        morv.pdb.morv_text_layer_set_font_size(layer, 40.0, UNIT_PIXEL)
        self.assertEqual((layer.width, layer.height),
                         tuple(n + 4 for n in extents('Grown longer', 40.0)[:2]))
        self.assertEqual(layer.offsets, (30, 40))
        self.assertEqual(layer.name, 'Grow')

    def test_sizes_in_points_and_inches_go_through_the_resolution(self):
        fine = morv.Image(10, 10, RGB)
        fine.resolution = (144.0, 144.0)
        points = self.text_layer('Units', 36.0, unit=UNIT_POINT, image=fine)[0]
        inches = self.text_layer('Units', 0.5, unit=UNIT_INCH, image=fine)[0]
        pixels = self.text_layer('Units', 72.0)[0]
        self.assertEqual(Alpha(points).values, Alpha(pixels).values)
        self.assertEqual(Alpha(inches).values, Alpha(pixels).values)
        self.assertEqual(extents('Units', 72.0, unit=UNIT_POINT), extents('Units', 72.0))
        morv.pdb.morv_text_layer_set_font_size(points, 18.0, UNIT_POINT)
        self.assertEqual(points.width, extents('Units', 36.0)[0])

    def test_memory_for_the_text_comes_from_the_budget(self):
        in_use = hostsim.memory_in_use()
        hostsim.set_setting('memory_budget', in_use + 20000)
        self.assertRaisesStarting(
            'morv-text-layer-new: not enough memory for the text layer\nnot enough memory: ',
            self.text_layer, 'Too big', 100.0)
        self.assertEqual(hostsim.memory_in_use(), in_use)
        small = self.text_layer('ok', 8.0)[0]
        self.assertRaisesStarting(
            'morv-text-layer-set-font-size: not enough memory to draw the text\n'
            'not enough memory: ', morv.pdb.morv_text_layer_set_font_size, small, 200.0,
            UNIT_PIXEL)
        self.assertEqual(small.width, extents('ok', 8.0)[0])

    def test_calls_are_logged_and_faults_injected_by_name(self):
        hostsim.clear_calls()
        extents('logged')
        self.assertEqual([c[0] for c in hostsim.calls_named('morv_run_procedure2')],
                         ['morv_text_get_extents'])  # as morv.pdb's attribute names it
        hostsim.fail('morv-text-layer-new', 1)
        self.assertRaises(RuntimeError, self.text_layer, 'faulted')
        self.assertEqual(self.text_layer('fine')[1], FONT)


class Refusals(TextCase):

    def test_bad_parameters_are_refused_naming_them(self):
        nan = float('nan')
        plain = morv.Layer(self.image, 'plain', 10, 10, 1, 100.0, 0)
        text = self.text_layer('text')[0]
        image = self.image
        pdb = morv.pdb
        cases = [
            (pdb.morv_text_layer_new, (image, '', FONT, 10.0, 0),
             'text is empty: a text layer needs a character to show'),
            (pdb.morv_text_layer_new, (image, 'x', FONT, 0.0, 0),
             'size must be above 0 and at most 8192 pixels, not 0'),
            (pdb.morv_text_layer_new, (image, 'x', FONT, -3.0, 0),
             'size must be above 0 and at most 8192 pixels, not -3'),
            (pdb.morv_text_layer_new, (image, 'x', FONT, nan, 0),
             'size must be above 0 and at most 8192 pixels, not nan'),
            (pdb.morv_text_layer_new, (image, 'x', FONT, 200.0, UNIT_INCH),
             'size must be above 0 and at most 8192 pixels, not 14400'),
            (pdb.morv_text_layer_new, (image, 'x', FONT, 10.0, 5),
             'unit must be from 0 (pixels) to 4 (picas), not 5'),
            (pdb.morv_text_fontname, (image, None, 0.0, 0.0, '', 0, 1, 10.0, 0, FONT),
             'text is empty: a text layer needs a character to show'),
            (pdb.morv_text_fontname, (image, None, 0.0, 0.0, 'x', -1, 1, 10.0, 0, FONT),
             'border must be from 0 to 262144 pixels, not -1'),
            (pdb.morv_text_fontname, (image, None, 0.0, 0.0, 'x', 0, 2, 10.0, 0, FONT),
             'antialias must be 0 or 1, not 2'),
            (pdb.morv_text_fontname, (image, None, float('inf'), 0.0, 'x', 0, 1, 10.0, 0, FONT),
             'x and y must be finite and within 524288 pixels of the image'),
            (pdb.morv_text_layer_new, (image, '\n', FONT, 10.0, 0),
             'the text takes no room: it needs a width and a height'),
            (pdb.morv_text_get_extents, ('x', 10.0, 0, FONT, 4, 0.0, 0.0, 0.0, 0),
             'justification must be 0 (left), 1 (right), 2 (center) or 3 (fill), not 4'),
            (pdb.morv_text_get_extents, ('x', 10.0, 0, FONT, 0, 1e6, 0.0, 0.0, 0),
             'letter-spacing must be from -8192 to 8192 pixels, not 1e+06'),
            (pdb.morv_text_get_extents, ('x', 10.0, 0, FONT, 0, 0.0, nan, 0.0, 0),
             'line-spacing must be from -8192 to 8192 pixels, not nan'),
            (pdb.morv_text_get_extents, ('x', 10.0, 0, FONT, 0, 0.0, 0.0, -1.0, 0),
             'box-width must be from 0 to 262144 pixels, not -1'),
            (pdb.morv_text_get_extents, ('x', 10.0, 0, FONT, 0, 0.0, 0.0, 0.0, 3),
             'base-direction must be 0 (auto), 1 (left to right) or 2 (right to left), not 3'),
            (pdb.morv_text_layer_set_text, (text, ''),
             'text is empty: a text layer needs a character to show'),
            (pdb.morv_text_layer_set_text, (plain, 'x'),
             'layer (ID %d) is not a text layer' % plain.ID),
            (pdb.morv_text_layer_set_box_width, (text, -2.5),
             'box-width must be from 0 to 262144 pixels, not -2.5'),
            (pdb.morv_text_layer_set_antialias, (text, 3), 'antialias must be 0 or 1, not 3'),
            (pdb.morv_text_layer_set_font_size, (text, 0.0, 0),
             'size must be above 0 and at most 8192 pixels, not 0'),
        ]
        width = text.width
        for procedure, args, message in cases:
            self.assertRaisesMessage(RuntimeError, '%s: %s' % (procedure.proc_name.replace('_', '-'), message),
                                     procedure, *args)
        self.assertEqual((text.width, Alpha(text).values), (width, Alpha(self.text_layer('text')[0]).values))

    def test_an_empty_text_measures_no_width_and_one_line(self):
        empty, line = extents(''), extents('x')
        self.assertEqual(empty[0], 0)
        self.assertEqual(empty[1:4], line[1:4])

    def test_text_that_is_not_utf8_is_refused(self):
        if sys.version_info[0] >= 3:
            # A str is always encoded to UTF-8 on the way in: the host's own test sends raw bytes.
            self.skipTest('Python 3 sends every str as UTF-8 (tests/host/test_text.cpp)')
        self.assertRaisesMessage(RuntimeError,
                                 'morv-text-get-extents: text is not valid UTF-8 (at byte 2)',
                                 extents, 'ab\xff')
        self.assertRaisesMessage(RuntimeError,
                                 'morv-text-layer-new: text is not valid UTF-8 (at byte 0)',
                                 self.text_layer, '\xc3')

    def test_a_deleted_text_layer_is_no_longer_one(self):
        layer = self.text_layer('gone')[0]
        layer_id = layer.ID
        morv.pdb.morv_drawable_delete(layer)
        self.assertRaises(TypeError, morv.pdb.morv_text_layer_set_text, layer_id, 'x')


if __name__ == '__main__':
    unittest.main()
