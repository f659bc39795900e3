"""The host's edit procedures through morv.pdb: fill and clear inside the selection, copy, cut
and paste with the edit buffer and named buffers, gradient blends, strokes and layers taken
across images.

Under Python 3 the pixels are set against independent references: NumPy formulas of painting
through the selection's mask (within 1 level, the host rounding in integers), of each gradient
shape and repeat (within 2 levels), of the luminance weights; Pillow's ImageDraw outlines for
strokes (IoU of the stroked masks at least 0.9); and a real photograph for fills and round trips.
Byte-exact results (copy and paste round trips, every thread count giving the same bytes) and
the refusals run under both interpreters."""
from __future__ import division, print_function

import math
import random
import unittest

import ctypes
import os
import re

import hostlib
import hostsim
import morv
from hostcase import HostTestCase
from hostcodes import (BACKGROUND_FILL, BLEND_CUSTOM, BLEND_FG_BG_RGB, BLEND_FG_TRANSPARENT,
                       CAP_BUTT, CAP_ROUND, CAP_SQUARE, FOREGROUND_FILL, GRADIENT_BILINEAR,
                       GRADIENT_CONICAL_ASYMMETRIC, GRADIENT_CONICAL_SYMMETRIC, GRADIENT_LINEAR,
                       GRADIENT_RADIAL, GRADIENT_SQUARE, GRAY, GRAY_IMAGE, GRAYA_IMAGE, INDEXED,
                       INDEXED_IMAGE, JOIN_BEVEL, JOIN_MITER, JOIN_ROUND, MULTIPLY_MODE,
                       NORMAL_MODE, REPEAT_NONE, REPEAT_SAWTOOTH, REPEAT_TRIANGULAR, RGB,
                       RGB_IMAGE, RGBA_IMAGE, STATUS_CALLING_ERROR, TRANSPARENT_FILL, WHITE_FILL)
from imagefiles import photo

try:
    import numpy
    from PIL import Image as PILImage
    from PIL import ImageDraw
except ImportError:  # Python 2.7 here has neither
    numpy = PILImage = ImageDraw = None

needs_numpy = unittest.skipIf(numpy is None, 'needs NumPy and Pillow (Python 3)')

BPP = {RGB_IMAGE: 3, RGBA_IMAGE: 4, GRAY_IMAGE: 1, GRAYA_IMAGE: 2}
ALPHA = {RGB_IMAGE: False, RGBA_IMAGE: True, GRAY_IMAGE: False, GRAYA_IMAGE: True}
Bezier = morv.VectorsBezierStroke



def noise(count, seed):
    generator = random.Random(seed)
    return bytes(bytearray(generator.randrange(256) for _ in range(count)))


def read_all(drawable):
    return drawable.get_pixel_rgn(0, 0, drawable.width, drawable.height, False, False)[:, :]


def write_all(drawable, data):
    drawable.get_pixel_rgn(0, 0, drawable.width, drawable.height, True, False)[:, :] = data


def scene(width, height, kind, seed=1, offsets=(0, 0), image_size=None):
    """An image with one layer of noise of `kind`, placed at `offsets`."""
    base = RGB if BPP[kind] >= 3 else GRAY
    size = image_size or (width, height)
    image = morv.Image(size[0], size[1], base)
    layer = morv.Layer(image, 'layer', width, height, kind, 100.0, NORMAL_MODE)
    image.add_layer(layer, 0)
    if offsets != (0, 0):
        layer.set_offsets(*offsets)
    write_all(layer, noise(width * height * BPP[kind], seed))
    return image, layer


def select_values(image, values):
    """Writes the selection channel's values (bytes, one per pixel of the image)."""
    write_all(image.selection, values)


def select_rect(image, x, y, width, height, amount=255):
    values = bytearray(image.width * image.height)
    for j in range(y, y + height):
        for i in range(x, x + width):
            values[j * image.width + i] = amount
    select_values(image, bytes(values))


def partial_selection(image, seed=3):
    """Every value somewhere, none in the left third: partly selected pixels everywhere."""
    values = bytearray(noise(image.width * image.height, seed))
    for y in range(image.height):
        for x in range(image.width // 3):
            values[y * image.width + x] = 0
    select_values(image, bytes(values))
    return bytes(values)


def array(data, width, height, bpp):
    return numpy.frombuffer(data, dtype=numpy.uint8).reshape(height, width, bpp).astype(
        numpy.float64)


def worst(ours, theirs):
    return numpy.abs(ours.astype(numpy.float64) - theirs).max()


def refused(test, message, procedure, *args):
    test.assertRaisesMessage(RuntimeError, message, procedure, *args)


class Fixture(HostTestCase):

    def setUp(self):
        HostTestCase.setUp(self)
        morv.set_foreground(200, 40, 10)
        morv.set_background(20, 90, 250)


# ---- fill and clear -------------------------------------------------------------------------

def painted(below, colour, amount, alpha, locked):
    """The reference of painting `colour` over `below` (H x W x bpp floats) by `amount` (0 to 1,
    H x W): a plain mix without alpha or with it locked, else the over operator."""
    a = amount[:, :, None]
    if not alpha or locked:
        colours = below[:, :, :-1] if alpha else below
        mixed = colours * (1 - a) + colour * a
        return numpy.concatenate([mixed, below[:, :, -1:]], axis=2) if alpha else mixed
    under = below[:, :, -1:] / 255.0
    out_alpha = a + under * (1 - a)
    colours = (colour * a + below[:, :, :-1] * under * (1 - a)) / numpy.maximum(out_alpha, 1e-9)
    colours = numpy.where(out_alpha > 0, colours, below[:, :, :-1])
    return numpy.concatenate([colours, out_alpha * 255.0], axis=2)


def erased(below, amount):
    """The reference of clearing by `amount`: the alpha scaled down, the colour kept."""
    out = below.copy()
    out[:, :, -1] = below[:, :, -1] * (1 - amount)
    return out


def colour_of(rgb, kind):
    """A colour (0-255 ints) as the colour channels of a drawable type (luminance for gray)."""
    if BPP[kind] >= 3:
        return numpy.array(rgb, dtype=numpy.float64)
    return numpy.array([round(0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2])],
                       dtype=numpy.float64)


FG, BG = (200, 40, 10), (20, 90, 250)


class Fill(Fixture):

    @needs_numpy
    def test_fills_match_numpy_through_the_selection(self):
        width, height = 90, 70
        for kind in (RGB_IMAGE, RGBA_IMAGE, GRAY_IMAGE, GRAYA_IMAGE):
            for fill_type, rgb in ((FOREGROUND_FILL, FG), (BACKGROUND_FILL, BG),
                                   (WHITE_FILL, (255, 255, 255)), (TRANSPARENT_FILL, None)):
                for locked in ((False, True) if ALPHA[kind] else (False,)):
                    for selection in ('partial', 'none'):
                        label = 'type %d fill %d %s%s' % (kind, fill_type, selection,
                                                          ' locked' if locked else '')
                        image, layer = scene(width, height, kind, seed=kind + 7,
                                             offsets=(6, 4), image_size=(100, 80))
                        layer.lock_alpha = locked
                        amount = numpy.ones((height, width))
                        if selection == 'partial':
                            values = partial_selection(image)
                            amount = numpy.frombuffer(values, numpy.uint8).reshape(80, 100)[
                                4:4 + height, 6:6 + width] / 255.0
                        below = array(read_all(layer), width, height, BPP[kind])
                        morv.pdb.morv_edit_fill(layer, fill_type)
                        ours = array(read_all(layer), width, height, BPP[kind])
                        if fill_type == TRANSPARENT_FILL and ALPHA[kind] and not locked:
                            theirs = erased(below, amount)
                        else:  # transparency that cannot be had: the background colour
                            colour = colour_of(rgb or BG, kind)
                            theirs = painted(below, colour, amount, ALPHA[kind], locked)
                        self.assertLessEqual(worst(ours, theirs), 1.0, label)
                        if locked:
                            self.assertTrue((ours[:, :, -1] == below[:, :, -1]).all(), label)

    def test_clear_and_channels(self):
        image, layer = scene(20, 10, RGBA_IMAGE)
        select_rect(image, 2, 3, 5, 4)
        before = bytearray(read_all(layer))
        morv.pdb.morv_edit_clear(layer)
        after = bytearray(read_all(layer))
        for y in range(10):
            for x in range(20):
                at = (y * 20 + x) * 4
                inside = 2 <= x < 7 and 3 <= y < 7
                self.assertEqual(after[at + 3], 0 if inside else before[at + 3], (x, y))
                self.assertEqual(after[at:at + 3], before[at:at + 3])  # colour stays
        # A layer without alpha clears to the background, a channel to 0.
        image, layer = scene(8, 8, RGB_IMAGE)
        morv.pdb.morv_edit_clear(layer)
        self.assertEqual(read_all(layer), bytes(bytearray(BG)) * 64)
        channel = morv.Channel(image, 'c', 8, 8, 50.0, (0, 0, 0))
        image.add_channel(channel, 0)
        write_all(channel, b'\x80' * 64)
        select_rect(image, 0, 0, 4, 8)
        morv.pdb.morv_edit_clear(channel)
        self.assertEqual(read_all(channel), (b'\x00' * 4 + b'\x80' * 4) * 8)
        morv.pdb.morv_edit_fill(channel, FOREGROUND_FILL)  # luminance of (200, 40, 10)
        self.assertEqual(bytearray(read_all(channel))[0], round(0.2126 * 200 + 0.7152 * 40 +
                                                                 0.0722 * 10))

    def test_a_selection_that_misses_the_drawable_changes_nothing(self):
        image, layer = scene(10, 10, RGB_IMAGE, image_size=(30, 30))
        select_rect(image, 20, 20, 5, 5)
        before = read_all(layer)
        morv.pdb.morv_edit_fill(layer, WHITE_FILL)
        self.assertEqual(read_all(layer), before)

    def test_indexed_pixels_take_the_nearest_entry_where_at_least_half_selected(self):
        image = morv.Image(4, 1, INDEXED)
        image.colormap = bytes(bytearray([0, 0, 0, 255, 255, 255, 190, 50, 0]))
        layer = morv.Layer(image, 'i', 4, 1, INDEXED_IMAGE, 100.0, NORMAL_MODE)
        image.add_layer(layer, 0)
        write_all(layer, b'\x01\x01\x01\x01')
        select_values(image, bytes(bytearray([0, 127, 128, 255])))
        morv.pdb.morv_edit_fill(layer, FOREGROUND_FILL)
        self.assertEqual(read_all(layer), b'\x01\x01\x02\x02')

    @needs_numpy
    def test_a_photograph_filled_through_a_feathered_selection(self):
        path = photo(self, 'chelsea.png')
        image = morv.pdb.file_png_load(path, path)
        layer = image.layers[0]
        width, height = layer.width, layer.height
        y, x = numpy.mgrid[0:height, 0:width]
        distance = numpy.hypot(x - width / 2.0, y - height / 2.0)
        values = numpy.clip((distance - 60) * 2, 0, 255).astype(numpy.uint8)  # a soft hole
        select_values(image, values.tobytes())
        bpp = layer.bpp
        below = array(read_all(layer), width, height, bpp)
        morv.pdb.morv_edit_fill(layer, FOREGROUND_FILL)
        ours = array(read_all(layer), width, height, bpp)
        theirs = painted(below, colour_of(FG, RGB_IMAGE), values / 255.0, bpp == 4, False)
        self.assertLessEqual(worst(ours, theirs), 1.0)


# ---- copy, cut and paste ------------------------------------------------------------------

class CopyPaste(Fixture):

    def test_round_trips_byte_for_byte(self):
        for kind in (RGB_IMAGE, RGBA_IMAGE, GRAY_IMAGE, GRAYA_IMAGE):
            hostsim.reset()
            image, layer = scene(70, 66, kind, seed=kind)
            original = read_all(layer)
            morv.pdb.morv_edit_copy(layer)
            write_all(layer, b'\x00' * len(original))  # the buffer is a copy of its own
            pasted = morv.pdb.morv_edit_paste_as_new_image()
            self.assertEqual((pasted.width, pasted.height, pasted.base_type),
                             (70, 66, image.base_type))
            self.assertEqual(pasted.layers[0].type, kind)
            self.assertEqual(read_all(pasted.layers[0]), original, kind)
            # A rectangle copies its part alone, without gaining alpha.
            write_all(layer, original)
            select_rect(image, 5, 7, 30, 20)
            name = morv.pdb.morv_edit_named_copy(layer, 'part')
            self.assertEqual(name, 'part')
            part = morv.pdb.morv_edit_named_paste_as_new_image('part')
            self.assertEqual(part.layers[0].type, kind)
            bpp = BPP[kind]
            expected = b''.join(original[((7 + j) * 70 + 5) * bpp:((7 + j) * 70 + 35) * bpp]
                                for j in range(20))
            self.assertEqual(read_all(part.layers[0]), expected)

    @needs_numpy
    def test_a_photograph_copied_pasted_and_kept_apart(self):
        path = photo(self, 'astronaut.png')
        image = morv.pdb.file_png_load(path, path)
        layer = image.layers[0]
        width, height, bpp = layer.width, layer.height, layer.bpp
        original = array(read_all(layer), width, height, bpp)
        select_rect(image, 40, 30, 300, 200)
        morv.pdb.morv_edit_named_copy(layer, 'face')
        morv.pdb.morv_edit_fill(layer, WHITE_FILL)
        pasted = morv.pdb.morv_edit_named_paste_as_new_image('face').layers[0]
        self.assertEqual((pasted.width, pasted.height, pasted.bpp), (300, 200, bpp))
        ours = array(read_all(pasted), 300, 200, bpp)
        self.assertTrue((ours == original[30:230, 40:340]).all())
        # Pasted back into the selection and anchored, the photograph is whole again.
        morv.pdb.morv_floating_sel_anchor(morv.pdb.morv_edit_named_paste(layer, 'face', 1))
        self.assertTrue((array(read_all(layer), width, height, bpp) == original).all())

    def test_paste_floats_centred_and_anchors(self):
        image, layer = scene(20, 10, RGB_IMAGE, image_size=(40, 30))
        original = read_all(layer)
        morv.pdb.morv_edit_copy(layer)
        target_image, target = scene(31, 21, RGB_IMAGE, seed=5, offsets=(3, 2),
                                     image_size=(40, 30))
        floating = morv.pdb.morv_edit_paste(target, 0)
        self.assertEqual(target_image.floating_sel_attached_to, target)
        self.assertEqual(target_image.floating_selection, floating)
        self.assertEqual(floating.type, RGBA_IMAGE)
        self.assertEqual(floating.offsets, (3 + (31 - 20) // 2, 2 + (21 - 10) // 2))
        rgba = bytearray()
        for i in range(0, len(original), 3):
            rgba += bytearray(original[i:i + 3]) + b'\xff'
        self.assertEqual(read_all(floating), bytes(rgba))
        refused(self, 'morv-edit-paste: image (ID %d) already has a floating selection'
                % target_image.ID, morv.pdb.morv_edit_paste, target, 0)
        morv.pdb.morv_floating_sel_anchor(floating)
        region = target.get_pixel_rgn(5, 5, 20, 10, False, False)[5:25, 5:15]
        self.assertEqual(region, original)
        # Pasting into the selection centres on its bounds, a buffer larger than them too.
        select_rect(target_image, 10, 10, 6, 4)
        floating = morv.pdb.morv_edit_paste(target, 1)
        self.assertEqual(floating.offsets, (10 + (6 - 20) // 2, 10 + (4 - 10) // 2))

    @needs_numpy
    def test_partly_selected_pixels_copy_partly_transparent(self):
        image, layer = scene(50, 40, RGB_IMAGE)
        values = partial_selection(image)
        morv.pdb.morv_edit_named_copy(layer, 'soft')
        # The selection's bounds: none selected in the left third.
        left = 50 // 3
        self.assertEqual(morv.pdb.morv_buffer_get_width('soft'), 50 - left)
        self.assertEqual(morv.pdb.morv_buffer_get_bytes('soft'), 4)
        pasted = morv.pdb.morv_edit_named_paste_as_new_image('soft').layers[0]
        ours = array(read_all(pasted), 50 - left, 40, 4)
        colours = array(read_all(layer), 50, 40, 3)[:, left:]
        amount = numpy.frombuffer(values, numpy.uint8).reshape(40, 50)[:, left:]
        self.assertTrue((ours[:, :, :3] == colours).all())
        self.assertLessEqual(worst(ours[:, :, 3], amount), 0.0)

    def test_cut_copies_then_clears(self):
        image, layer = scene(12, 12, RGBA_IMAGE)
        original = bytearray(read_all(layer))
        select_rect(image, 0, 0, 6, 12)
        morv.pdb.morv_edit_cut(layer)
        after = bytearray(read_all(layer))
        self.assertEqual([after[(y * 12 + x) * 4 + 3] for y in range(12) for x in range(6)],
                         [0] * 72)
        self.assertEqual(after[6 * 4:12 * 4], original[6 * 4:12 * 4])
        pasted = morv.pdb.morv_edit_paste_as_new_image().layers[0]
        self.assertEqual(read_all(pasted), b''.join(bytes(original[y * 48:y * 48 + 24])
                                                    for y in range(12)))

    def test_copy_visible_merges_what_shows(self):
        image = morv.Image(6, 4, RGB)
        bottom = morv.Layer(image, 'bottom', 6, 4, RGB_IMAGE, 100.0, NORMAL_MODE)
        image.add_layer(bottom, 0)
        write_all(bottom, b'\x10\x20\x30' * 24)
        top = morv.Layer(image, 'top', 2, 2, RGBA_IMAGE, 100.0, NORMAL_MODE)
        image.add_layer(top, 0)
        top.set_offsets(1, 1)
        write_all(top, b'\xff\x00\x00\xff' * 4)
        hidden = morv.Layer(image, 'hidden', 6, 4, RGB_IMAGE, 100.0, NORMAL_MODE)
        image.add_layer(hidden, 0)
        hidden.visible = False
        morv.pdb.morv_edit_copy_visible(image)
        merged = read_all(morv.pdb.morv_edit_paste_as_new_image().layers[0])
        expected = bytearray()
        for y in range(4):
            for x in range(6):
                inside = 1 <= x < 3 and 1 <= y < 3
                expected += bytearray(b'\xff\x00\x00\xff' if inside else b'\x10\x20\x30\xff')
        self.assertEqual(merged, bytes(expected))
        select_rect(image, 2, 1, 3, 2)
        morv.pdb.morv_edit_copy_visible(image)
        part = read_all(morv.pdb.morv_edit_paste_as_new_image().layers[0])
        self.assertEqual(part, bytes(expected[(1 * 6 + 2) * 4:(1 * 6 + 5) * 4] +
                                     expected[(2 * 6 + 2) * 4:(2 * 6 + 5) * 4]))

    def test_named_buffers(self):
        image, layer = scene(9, 5, GRAY_IMAGE)
        self.assertEqual(morv.pdb.morv_buffers_get_list(None), (0, ()))
        self.assertEqual(morv.pdb.morv_edit_named_copy(layer, 'one'), 'one')
        self.assertEqual(morv.pdb.morv_edit_named_copy(layer, 'one'), 'one #2')
        self.assertEqual(morv.pdb.morv_edit_named_copy_visible(image, 'whole'), 'whole')
        self.assertEqual(morv.pdb.morv_buffers_get_list(None), (3, ('one', 'one #2', 'whole')))
        self.assertEqual(morv.pdb.morv_buffers_get_list('^one'), (2, ('one', 'one #2')))
        self.assertEqual(morv.pdb.morv_buffer_rename('one #2', 'two'), 'two')
        self.assertEqual(morv.pdb.morv_buffer_rename('two', 'one'), 'one #2')
        self.assertEqual(morv.pdb.morv_buffer_rename('whole', 'whole'), 'whole')
        self.assertEqual([morv.pdb.morv_buffer_get_width('one'),
                          morv.pdb.morv_buffer_get_height('one'),
                          morv.pdb.morv_buffer_get_bytes('one'),
                          morv.pdb.morv_buffer_get_image_type('one'),
                          morv.pdb.morv_buffer_get_bytes('whole')], [9, 5, 1, GRAY, 2])
        channel = morv.Channel(image, 'values', 9, 5, 50.0, (0, 0, 0))
        image.add_channel(channel, 0)
        morv.pdb.morv_edit_named_copy(channel, 'channel')
        self.assertEqual((morv.pdb.morv_buffer_get_image_type('channel'),
                          morv.pdb.morv_buffer_get_bytes('channel')), (GRAY, 1))
        morv.pdb.morv_buffer_delete('channel')
        morv.pdb.morv_buffer_delete('one')
        self.assertEqual(morv.pdb.morv_buffers_get_list(None), (2, ('one #2', 'whole')))
        floating = morv.pdb.morv_edit_named_paste(layer, 'one #2', 0)
        self.assertEqual(floating.type, GRAYA_IMAGE)
        self.assertEqual(bytearray(read_all(floating))[::2], bytearray(read_all(layer)))
        hostsim.reset()
        self.assertEqual(morv.pdb.morv_buffers_get_list(None), (0, ()))

    def test_buffer_memory_comes_from_the_budget(self):
        image, layer = scene(100, 100, RGBA_IMAGE)
        before = hostsim.memory_in_use()
        morv.pdb.morv_edit_named_copy(layer, 'kept')
        self.assertEqual(hostsim.memory_in_use() - before, 100 * 100 * 4)
        morv.pdb.morv_buffer_delete('kept')
        self.assertEqual(hostsim.memory_in_use(), before)

    def test_paste_converts_to_the_images_type(self):
        image, layer = scene(4, 3, RGB_IMAGE)
        data = bytearray(read_all(layer))
        morv.pdb.morv_edit_copy(layer)
        gray_image, gray = scene(4, 3, GRAY_IMAGE)
        floating = morv.pdb.morv_edit_paste(gray, 0)
        self.assertEqual(floating.type, GRAYA_IMAGE)
        values = bytearray(read_all(floating))
        for p in range(12):
            r, g, b = data[3 * p:3 * p + 3]
            self.assertEqual(values[2 * p], int(0.2126 * r + 0.7152 * g + 0.0722 * b + 0.5))
            self.assertEqual(values[2 * p + 1], 255)


# ---- blend ----------------------------------------------------------------------------------

def gradient_t(shape, repeat, offset, reverse, line, width, height):
    """The reference place on the gradient of every pixel centre, by the shape's formula."""
    x1, y1, x2, y2 = line
    y, x = numpy.mgrid[0:height, 0:width] + 0.5
    dx, dy = x2 - x1, y2 - y1
    length = math.hypot(dx, dy)
    px, py = x - x1, y - y1
    if shape == GRADIENT_LINEAR:
        t = (px * dx + py * dy) / length ** 2
    elif shape == GRADIENT_BILINEAR:
        t = numpy.abs(px * dx + py * dy) / length ** 2
    elif shape == GRADIENT_RADIAL:
        t = numpy.hypot(px, py) / length
    elif shape == GRADIENT_SQUARE:
        t = numpy.maximum(numpy.abs(px), numpy.abs(py)) / length
    elif shape == GRADIENT_CONICAL_SYMMETRIC:
        r = numpy.maximum(numpy.hypot(px, py), 1e-12)
        t = numpy.arccos(numpy.clip((px * dx + py * dy) / (r * length), -1, 1)) / math.pi
    else:
        t = numpy.mod(numpy.arctan2(dx * py - dy * px, dx * px + dy * py), 2 * math.pi) / (
            2 * math.pi)
    if offset > 0:
        t = (t - offset / 100.0) / (1 - offset / 100.0)
    if repeat == REPEAT_SAWTOOTH:
        t = t - numpy.floor(t)
    elif repeat == REPEAT_TRIANGULAR:
        t = numpy.mod(numpy.abs(t), 2.0)
        t = numpy.where(t > 1, 2 - t, t)
    t = numpy.clip(t, 0, 1)
    return 1 - t if reverse else t


class Blend(Fixture):

    def blend(self, layer, mode=BLEND_FG_BG_RGB, paint=NORMAL_MODE, shape=GRADIENT_LINEAR,
              opacity=100.0, offset=0.0, repeat=REPEAT_NONE, reverse=0,
              line=(10.0, 5.0, 50.0, 35.0)):
        morv.pdb.morv_edit_blend(layer, mode, paint, shape, opacity, offset, repeat, reverse,
                                 *line)

    @needs_numpy
    def test_every_shape_and_repeat_against_numpy(self):
        width, height = 80, 60
        morv.set_foreground(0, 0, 0)
        morv.set_background(255, 255, 255)
        line = (30.0, 20.0, 52.0, 33.0)
        for shape in range(6):
            for repeat in range(3):
                for offset, reverse in ((0.0, 0), (25.0, 1)):
                    image, layer = scene(width, height, RGB_IMAGE)
                    self.blend(layer, shape=shape, repeat=repeat, offset=offset,
                               reverse=reverse, line=line)
                    ours = array(read_all(layer), width, height, 3)
                    theirs = 255.0 * gradient_t(shape, repeat, offset, reverse, line, width,
                                                height)
                    # Conical angles flip sides on the line itself: those pixels are left out.
                    diff = numpy.abs(ours[:, :, 0] - theirs)
                    bad = diff > 2
                    label = 'shape %d repeat %d offset %g reverse %d' % (shape, repeat, offset,
                                                                        reverse)
                    allowed = 0 if shape < GRADIENT_CONICAL_SYMMETRIC else 3 * width // 10
                    self.assertLessEqual(bad.sum(), allowed, label)
                    self.assertTrue((ours[:, :, 0] == ours[:, :, 2]).all(), label)

    @needs_numpy
    def test_foreground_to_transparent_opacity_selection_and_mode(self):
        width, height = 40, 30
        line = (0.0, 0.0, 40.0, 0.0)
        t = gradient_t(GRADIENT_LINEAR, REPEAT_NONE, 0, 0, line, width, height)
        image, layer = scene(width, height, RGBA_IMAGE)
        write_all(layer, b'\x00' * (width * height * 4))
        self.blend(layer, mode=BLEND_FG_TRANSPARENT, line=line)
        ours = array(read_all(layer), width, height, 4)
        self.assertLessEqual(worst(ours[:, :, 3], 255 * (1 - t)), 1.0)
        self.assertLessEqual(worst(ours[:, :, 0][ours[:, :, 3] > 0], 200), 0.0)
        # Half opacity onto an opaque layer, inside a partial selection.
        image, layer = scene(width, height, RGB_IMAGE, seed=4)
        values = partial_selection(image)
        below = array(read_all(layer), width, height, 3)
        self.blend(layer, opacity=50.0, line=line)
        ours = array(read_all(layer), width, height, 3)
        fg, bg = numpy.array(FG, float), numpy.array(BG, float)
        colour = fg * (1 - t[:, :, None]) + bg * t[:, :, None]
        half = 128 / 255.0
        painted_in = below * (1 - half) + colour * half
        amount = numpy.frombuffer(values, numpy.uint8).reshape(height, width)[:, :, None] / 255.0
        self.assertLessEqual(worst(ours, below * (1 - amount) + painted_in * amount), 2.0)
        # Multiply with a white-to-black custom gradient.
        image, layer = scene(width, height, RGB_IMAGE, seed=5)
        below = array(read_all(layer), width, height, 3)
        morv.pdb.morv_context_set_gradient('Black to White')
        self.blend(layer, mode=BLEND_CUSTOM, paint=MULTIPLY_MODE, line=line)
        ours = array(read_all(layer), width, height, 3)
        self.assertLessEqual(worst(ours, below * t[:, :, None]), 2.0)


# ---- stroke ---------------------------------------------------------------------------------

def iou(ours, theirs):
    return (ours & theirs).sum() / float((ours | theirs).sum())


class Stroke(Fixture):

    def setUp(self):
        Fixture.setUp(self)
        morv.set_foreground(255, 255, 255)
        self.image = morv.Image(120, 100, GRAY)
        self.layer = morv.Layer(self.image, 'l', 120, 100, GRAY_IMAGE, 100.0, NORMAL_MODE)
        self.image.add_layer(self.layer, 0)

    def mask(self):
        return numpy.frombuffer(read_all(self.layer), numpy.uint8).reshape(100, 120) >= 128

    def pillow(self, draw):
        picture = PILImage.new('L', (120, 100), 0)
        draw(ImageDraw.Draw(picture))
        return numpy.array(picture) >= 128

    @needs_numpy
    def test_a_rectangles_outline_against_pillow(self):
        select_rect(self.image, 20, 15, 60, 50)
        morv.pdb.morv_edit_stroke(self.layer, 6.0, 1, JOIN_MITER, CAP_BUTT, 10.0)
        theirs = self.pillow(lambda d: d.rectangle([17, 12, 82, 67], outline=255, width=6))
        self.assertGreaterEqual(iou(self.mask(), theirs), 0.9)

    @needs_numpy
    def test_an_ellipse_against_pillow_as_selection_and_as_vectors(self):
        vectors = morv.Vectors(self.image, 'ellipse')
        Bezier.new_ellipse(vectors, 60.0, 50.0, 40.0, 30.0, 0.0)
        # A line of 6 from 17 to 23 across: Pillow's box holds its last pixel (102, 82).
        theirs = self.pillow(lambda d: d.ellipse([17, 17, 102, 82], outline=255, width=6))
        morv.pdb.morv_edit_stroke_vectors(self.layer, vectors, 6.0, 1, JOIN_ROUND, CAP_ROUND,
                                          10.0)
        self.assertGreaterEqual(iou(self.mask(), theirs), 0.9)
        write_all(self.layer, b'\x00' * 12000)
        vectors.to_selection()
        morv.pdb.morv_edit_stroke(self.layer, 6.0, 1, JOIN_ROUND, CAP_BUTT, 10.0)
        self.assertGreaterEqual(iou(self.mask(), theirs), 0.9)

    @needs_numpy
    def test_joins_against_pillow(self):
        vectors = morv.Vectors(self.image, 'corner')
        stroke = Bezier.new_moveto(vectors, 20.0, 20.0)
        stroke.lineto(80.0, 20.0)
        stroke.lineto(80.0, 80.0)

        def legs(d):  # the two legs of a line 10 wide, butt ends
            d.rectangle([20, 15, 84, 24], fill=255)
            d.rectangle([75, 20, 84, 79], fill=255)
        corners = {
            JOIN_MITER: lambda d: (legs(d), d.rectangle([80, 15, 84, 19], fill=255)),
            JOIN_BEVEL: lambda d: (legs(d), d.polygon([(80, 15), (85, 20), (80, 20)], fill=255)),
            JOIN_ROUND: lambda d: (legs(d), d.ellipse([75, 15, 84, 24], fill=255)),
        }
        for join, draw in sorted(corners.items()):
            write_all(self.layer, b'\x00' * 12000)
            morv.pdb.morv_edit_stroke_vectors(self.layer, vectors, 10.0, 0, join, CAP_BUTT, 10.0)
            ours = self.mask()
            self.assertGreaterEqual(iou(ours, self.pillow(draw)), 0.97, join)
            self.assertEqual(bool(ours[15, 84]), join == JOIN_MITER, join)  # the outer corner

    @needs_numpy
    def test_open_strokes_end_by_their_cap_and_keep_to_the_selection(self):
        vectors = morv.Vectors(self.image, 'line')
        stroke = Bezier.new_moveto(vectors, 20.0, 50.0)
        stroke.lineto(100.0, 50.0)
        for cap, ends in ((CAP_BUTT, (20, 100)), (CAP_SQUARE, (16, 104))):
            write_all(self.layer, b'\x00' * 12000)
            morv.pdb.morv_edit_stroke_vectors(self.layer, vectors, 8.0, 0, JOIN_MITER, cap, 10.0)
            theirs = self.pillow(lambda d: d.rectangle([ends[0], 46, ends[1] - 1, 53],
                                                       fill=255))
            self.assertEqual(iou(self.mask(), theirs), 1.0, cap)
        # Vectors lie in image coordinates: on a layer moved by (10, 5) the line moves back.
        moved = morv.Layer(self.image, 'moved', 100, 90, GRAY_IMAGE, 100.0, NORMAL_MODE)
        self.image.add_layer(moved, 0)
        moved.set_offsets(10, 5)
        morv.pdb.morv_edit_stroke_vectors(moved, vectors, 8.0, 0, JOIN_MITER, CAP_BUTT, 10.0)
        values = numpy.frombuffer(read_all(moved), numpy.uint8).reshape(90, 100) >= 128
        expected = numpy.zeros((90, 100), bool)
        expected[41:49, 10:90] = True
        self.assertTrue((values == expected).all())
        select_rect(self.image, 0, 0, 60, 100)
        write_all(self.layer, b'\x00' * 12000)
        morv.pdb.morv_edit_stroke_vectors(self.layer, vectors, 8.0, 0, JOIN_MITER, CAP_BUTT, 10.0)
        self.assertEqual(self.mask()[:, 60:].sum(), 0)
        self.assertEqual(self.mask()[46:54, 20:60].sum(), 8 * 40)


# ---- layers across images -----------------------------------------------------------------

class AcrossImages(Fixture):

    @needs_numpy
    def test_rgb_and_gray_both_ways_against_numpy(self):
        rgb_image, rgb = scene(33, 17, RGBA_IMAGE, offsets=(4, 5), image_size=(40, 30))
        gray_image, gray = scene(21, 9, GRAY_IMAGE)
        as_gray = morv.pdb.morv_layer_new_from_drawable(rgb, gray_image)
        self.assertEqual((as_gray.type, as_gray.offsets, as_gray.name), (GRAYA_IMAGE, (4, 5),
                                                                         'layer'))
        source = array(read_all(rgb), 33, 17, 4)
        lum = numpy.floor(source[:, :, 0] * 0.2126 + source[:, :, 1] * 0.7152 +
                          source[:, :, 2] * 0.0722 + 0.5)
        ours = array(read_all(as_gray), 33, 17, 2)
        self.assertLessEqual(worst(ours[:, :, 0], lum), 0.0)
        self.assertTrue((ours[:, :, 1] == source[:, :, 3]).all())
        gray_image.add_layer(as_gray, 0)  # insertion at a position is add-layer's
        self.assertEqual(gray_image.layers[0], as_gray)
        as_rgb = morv.pdb.morv_layer_new_from_drawable(gray, rgb_image)
        self.assertEqual(as_rgb.type, RGB_IMAGE)
        values = array(read_all(gray), 21, 9, 1)
        self.assertTrue((array(read_all(as_rgb), 21, 9, 3) == values).all())

    def test_indexed_through_the_colormap(self):
        image = morv.Image(3, 1, INDEXED)
        image.colormap = bytes(bytearray([10, 20, 30, 250, 0, 0, 0, 0, 255]))
        layer = morv.Layer(image, 'i', 3, 1, INDEXED_IMAGE, 100.0, NORMAL_MODE)
        image.add_layer(layer, 0)
        write_all(layer, b'\x02\x00\x01')
        rgb_image, _ = scene(3, 1, RGB_IMAGE)
        as_rgb = morv.pdb.morv_layer_new_from_drawable(layer, rgb_image)
        self.assertEqual(read_all(as_rgb), bytes(bytearray([0, 0, 255, 10, 20, 30, 250, 0, 0])))
        other = morv.Image(3, 1, INDEXED)
        other.colormap = bytes(bytearray([240, 10, 10, 0, 0, 200]))
        back = morv.pdb.morv_layer_new_from_drawable(as_rgb, other)
        self.assertEqual(read_all(back), b'\x01\x01\x00')
        same = morv.pdb.morv_layer_new_from_drawable(layer, image)
        self.assertEqual(read_all(same), b'\x02\x00\x01')


# ---- refusals, threads, the call log ----------------------------------------------------------

class Refusals(Fixture):

    def test_bad_arguments_are_refused_before_any_pixel_changes(self):
        image, layer = scene(10, 10, RGB_IMAGE, image_size=(30, 30))
        vectors = morv.Vectors(image, 'empty')
        other_image, other = scene(4, 4, RGB_IMAGE)
        other_vectors = morv.Vectors(other_image, 'there')
        Bezier.new_moveto(other_vectors, 1.0, 1.0)
        before = read_all(layer)
        nan, inf = float('nan'), float('inf')
        line = (0.0, 0.0, 5.0, 5.0)
        lid, iid = layer.ID, image.ID
        cases = [
            ('morv-edit-fill: fill-type 4 is not one of 0 (foreground) to 3 (transparent)',
             morv.pdb.morv_edit_fill, layer, 4),
            ('morv-edit-copy: nothing of drawable (ID %d) is selected: there is nothing to copy'
             % lid, morv.pdb.morv_edit_copy, layer, 'select far'),
            ('morv-edit-paste: the edit buffer is empty: nothing has been copied or cut',
             morv.pdb.morv_edit_paste, layer, 0),
            ('morv-edit-paste-as-new-image: the edit buffer is empty: nothing has been copied '
             'or cut', morv.pdb.morv_edit_paste_as_new_image),
            ("morv-edit-named-paste: there is no buffer named 'none'",
             morv.pdb.morv_edit_named_paste, layer, 'none', 0),
            ("morv-buffer-get-width: there is no buffer named 'none'",
             morv.pdb.morv_buffer_get_width, 'none'),
            ("morv-buffer-delete: there is no buffer named 'none'",
             morv.pdb.morv_buffer_delete, 'none'),
            ('morv-edit-named-copy: buffer-name must not be empty',
             morv.pdb.morv_edit_named_copy, layer, ''),
            ('morv-edit-stroke: line-width must be above 0 and at most 262144',
             morv.pdb.morv_edit_stroke, layer, 0.0, 1, 0, 0, 10.0),
            ('morv-edit-stroke: line-width must be above 0 and at most 262144',
             morv.pdb.morv_edit_stroke, layer, nan, 1, 0, 0, 10.0),
            ('morv-edit-stroke: nothing is selected: there is no outline to stroke',
             morv.pdb.morv_edit_stroke, layer, 2.0, 1, 0, 0, 10.0),
            ('morv-edit-stroke-vectors: join 3 is not one of 0 (miter) to 2 (bevel)',
             morv.pdb.morv_edit_stroke_vectors, layer, vectors, 2.0, 1, 3, 0, 10.0),
            ('morv-edit-stroke-vectors: miter-limit must be a finite number of 1 or more',
             morv.pdb.morv_edit_stroke_vectors, layer, vectors, 2.0, 1, 0, 0, inf),
            ('morv-edit-stroke-vectors: vectors (ID %d) have no strokes' % vectors.ID,
             morv.pdb.morv_edit_stroke_vectors, layer, vectors, 2.0, 1, 0, 0, 10.0),
            ('morv-edit-stroke-vectors: vectors (ID %d) belong to another image than drawable '
             '(ID %d)' % (other_vectors.ID, lid),
             morv.pdb.morv_edit_stroke_vectors, layer, other_vectors, 2.0, 1, 0, 0, 10.0),
            ('morv-edit-blend: x2 must be a finite number',
             morv.pdb.morv_edit_blend, layer, 0, 0, 0, 100.0, 0.0, 0, 0, 0.0, 0.0, nan, 1.0),
            ('morv-edit-blend: the line from (x1, y1) to (x2, y2) has no length',
             morv.pdb.morv_edit_blend, layer, 0, 0, 0, 100.0, 0.0, 0, 0, 3.0, 3.0, 3.0, 3.0),
            ('morv-edit-blend: gradient-type 6 is not one of 0 (linear) to 5 (conical '
             'asymmetric)', morv.pdb.morv_edit_blend, layer, 0, 0, 6, 100.0, 0.0, 0, 0, 0.0, 0.0,
             5.0, 5.0),
            ('morv-edit-blend: paint-mode 22 is not one of 0 (normal) to 21 (grain merge)',
             morv.pdb.morv_edit_blend, layer, 0, 22, 0, 100.0, 0.0, 0, 0, 0.0, 0.0, 5.0, 5.0),
            ('morv-edit-blend: opacity must be from 0 to 100',
             morv.pdb.morv_edit_blend, layer, 0, 0, 0, 101.0, 0.0, 0, 0, 0.0, 0.0, 5.0, 5.0),
            ('morv-edit-blend: repeat 3 is not one of 0 (none) to 2 (triangular)',
             morv.pdb.morv_edit_blend, layer, 0, 0, 0, 100.0, 0.0, 3, 0, 0.0, 0.0, 5.0, 5.0),
            ('morv-edit-blend: reverse must be 0 or 1, not 2',
             morv.pdb.morv_edit_blend, layer, 0, 0, 0, 100.0, 0.0, 0, 2, 0.0, 0.0, 5.0, 5.0),
            ('morv-edit-paste: drawable (ID %d) is the selection channel' % image.selection.ID,
             morv.pdb.morv_edit_paste, image.selection, 0),
            ('morv-edit-cut: drawable (ID %d) is the selection channel' % image.selection.ID,
             morv.pdb.morv_edit_cut, image.selection),
            ('morv-edit-stroke: drawable (ID %d) is the selection channel' % image.selection.ID,
             morv.pdb.morv_edit_stroke, image.selection, 2.0, 1, 0, 0, 10.0),
        ]
        for case in cases:
            message, procedure, args = case[0], case[1], list(case[2:])
            far = args[-1:] == ['select far']
            if far:  # a selection that holds nothing of the layer
                select_rect(image, 20, 20, 5, 5)
                args = args[:-1]
            refused(self, message, procedure, *args)
            self.assertEqual(read_all(layer), before, message)
            if far:
                select_values(image, b'\x00' * (image.width * image.height))
        free = morv.Layer(image, 'free', 4, 4, RGB_IMAGE, 100.0, NORMAL_MODE)
        refused(self, 'morv-edit-paste: drawable (ID %d) is not part of an image' % free.ID,
                morv.pdb.morv_edit_paste, free, 0)
        # A blend of an indexed drawable says why.
        indexed = morv.Image(2, 2, INDEXED)
        layer = morv.Layer(indexed, 'i', 2, 2, INDEXED_IMAGE, 100.0, NORMAL_MODE)
        indexed.add_layer(layer, 0)
        refused(self, 'morv-edit-blend: drawable (ID %d) is indexed; gradients fill RGB and gray '
                'drawables' % layer.ID, morv.pdb.morv_edit_blend, layer, 0, 0, 0, 100.0, 0.0, 0,
                0, *line)

    def test_a_wrong_kind_of_object_is_a_calling_error(self):
        image, layer = scene(4, 4, RGB_IMAGE)
        for name, args in (('morv-edit-fill', [image.ID, 0]),
                           ('morv-edit-copy-visible', [layer.ID]),
                           ('morv-layer-new-from-drawable', [layer.ID, layer.ID])):
            status, _ = hostsim.run_procedure(name, args)
            self.assertEqual(status, STATUS_CALLING_ERROR, name)

    def test_procedures_are_logged_and_faultable(self):
        image, layer = scene(4, 4, RGB_IMAGE)
        hostsim.fail('morv-edit-fill')
        self.assertRaises(RuntimeError, morv.pdb.morv_edit_fill, layer, 0)
        before = read_all(layer)
        self.assertEqual(read_all(layer), before)
        morv.pdb.morv_edit_fill(layer, 2)
        self.assertEqual(read_all(layer), b'\xff' * 48)
        self.assertEqual(hostsim.calls_named('morv_run_procedure2')[-1][0], 'morv_edit_fill')


HEADER = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'src', 'host',
                      'libmorv.h')


class Library(Fixture):
    """The edit functions of the host library: one procedure each, logged and faultable."""

    def test_every_edit_function_has_its_procedure(self):
        with open(HEADER) as header:
            text = header.read()
        block = text[text.index('/* Editing, inside'):text.index('/* Global parasites')]
        functions = re.findall(r'\b(morv_\w+)\(', block)
        self.assertEqual(len(functions), 23)
        names = set(hostsim.procedure_names())
        self.assertEqual([f for f in functions if f.replace('_', '-') not in names], [])

    def test_calls_logged_faulted_and_answered(self):
        lib = hostlib._lib
        lib.morv_edit_named_copy.restype = ctypes.c_void_p
        lib.morv_edit_named_copy.argtypes = [ctypes.c_int32, ctypes.c_char_p]
        lib.morv_buffer_get_width.argtypes = [ctypes.c_char_p]
        lib.morv_edit_blend.argtypes = [ctypes.c_int32] + [ctypes.c_int] * 3 + [
            ctypes.c_double] * 2 + [ctypes.c_int] * 2 + [ctypes.c_double] * 4
        image, layer = scene(6, 4, RGB_IMAGE)
        hostsim.clear_calls()
        self.assertTrue(lib.morv_edit_fill(layer.ID, WHITE_FILL))
        self.assertEqual(hostsim.calls_named('morv_edit_fill'), [(layer.ID, WHITE_FILL)])
        self.assertEqual(read_all(layer), b'\xff' * 72)
        hostsim.fail('morv_edit_fill')
        self.assertFalse(lib.morv_edit_fill(layer.ID, FOREGROUND_FILL))
        self.assertEqual(read_all(layer), b'\xff' * 72)
        self.assertFalse(lib.morv_edit_fill(layer.ID, 9))  # refused
        name = lib.morv_edit_named_copy(layer.ID, b'lib')
        self.assertEqual(ctypes.string_at(name), b'lib')
        ctypes.CDLL('libglib-2.0.so.0').g_free(ctypes.c_void_p(name))
        self.assertEqual(lib.morv_buffer_get_width(b'lib'), 6)
        self.assertEqual(lib.morv_buffer_get_width(b'none'), -1)
        self.assertEqual(lib.morv_edit_paste_as_new_image(), -1)  # nothing copied unnamed
        self.assertFalse(lib.morv_edit_blend(layer.ID, 0, 0, 0, 100.0, 0.0, 0, 0, 1.0, 1.0, 1.0,
                                             1.0))
        self.assertTrue(lib.morv_edit_blend(layer.ID, 0, 0, 0, 100.0, 0.0, 0, 0, 0.0, 0.0, 6.0,
                                            0.0))
        self.assertFalse(hostsim.progress()[0])  # the blend's progress ended with it


class Threads(HostTestCase):

    CALLS = [
        ('fill', lambda image, layer, vectors: morv.pdb.morv_edit_fill(layer, FOREGROUND_FILL)),
        ('clear', lambda image, layer, vectors: morv.pdb.morv_edit_clear(layer)),
        ('blend', lambda image, layer, vectors: morv.pdb.morv_edit_blend(
            layer, 0, 0, 2, 80.0, 10.0, 2, 0, 10.0, 20.0, 90.0, 70.0)),
        ('stroke vectors', lambda image, layer, vectors: morv.pdb.morv_edit_stroke_vectors(
            layer, vectors, 7.0, 1, 1, 1, 10.0)),
        ('stroke', lambda image, layer, vectors: morv.pdb.morv_edit_stroke(
            layer, 5.0, 1, 0, 0, 10.0)),
        ('paste', lambda image, layer, vectors: (morv.pdb.morv_edit_copy(layer),
                                        morv.pdb.morv_floating_sel_anchor(
                                            morv.pdb.morv_edit_paste(layer, 1)))),
    ]

    def scene(self, kind, selection):
        image, layer = scene(150, 140, kind, seed=kind, offsets=(5, 3), image_size=(160, 150))
        vectors = morv.Vectors(image, 'v')
        Bezier.new_ellipse(vectors, 80.0, 70.0, 60.0, 45.0, 0.3)
        if selection == 'partial':
            partial_selection(image)
        elif selection == 'rectangle':
            select_rect(image, 7, 50, 80, 70)
        return image, layer, vectors

    def test_every_thread_count_gives_the_same_bytes(self):
        for name, call in self.CALLS:
            for kind in (RGB_IMAGE, RGBA_IMAGE, GRAYA_IMAGE):
                for selection in (None, 'partial', 'rectangle'):
                    if name == 'stroke' and selection is None:
                        continue  # no outline to stroke
                    results = []
                    for threads in (1, 2, 3, 16):
                        hostsim.reset()
                        hostsim.set_setting('threads', threads)
                        image, layer, vectors = self.scene(kind, selection)
                        call(image, layer, vectors)
                        results.append(read_all(layer))
                    for threads, result in zip((2, 3, 16), results[1:]):
                        self.assertTrue(result == results[0], '%s type %d %s: %d threads differ'
                                        % (name, kind, selection, threads))


if __name__ == '__main__':
    unittest.main()
