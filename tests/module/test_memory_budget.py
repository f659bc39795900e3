"""The host's memory budget for pixels as a plug-in meets it: with a budget too small for any
more pixels, every call that would allocate some fails as a failing host call does (morv.error
with its "could not ..." message, None where that is the answer, the procedure's error for pdb
calls, which names the bytes asked and the budget), and leaves nothing half made."""
import os
import shutil
import tempfile

import hostsim
import morv
from hostcase import HostTestCase
from hostcodes import NORMAL_MODE, RGB_IMAGE, RGBA_IMAGE
from imagelib import new_channel, new_layer

SLACK = 8  # bytes of budget left: not one row of pixels fits


class Scene(object):
    """A 40x30 RGB image with an RGB layer, an RGBA layer of 24x16 at (4, 4) with a mask and a
    channel; its composite saved to a PNG file."""

    def __init__(self, directory):
        self.image = morv.Image(40, 30)
        self.base = new_layer(self.image, layer_type=RGB_IMAGE, name='base', fill=(200, 100, 50))
        self.top = new_layer(self.image, 24, 16, name='top', fill=(1, 2, 3, 255), offsets=(4, 4))
        self.top.add_mask(self.top.create_mask(0))
        self.channel = new_channel(self.image)
        self.file = os.path.join(directory, 'scene.png')
        morv.pdb.file_png_save(self.image, self.base, self.file, self.file)

    def select(self, x, y, width, height):
        hostsim.set_pixels(self.image.selection.ID, x, y, width, height,
                           b'\xff' * (width * height))

    def write_shadow(self):
        region = self.base.get_pixel_rgn(0, 0, 4, 4, True, True)
        region[0:4, 0:4] = b'\x07' * (4 * 4 * 3)


def objects():
    """What the host holds: the bytes of pixels in use, and every image with its stacks."""
    return hostsim.memory_in_use(), [
        (image.ID, [layer.ID for layer in image.layers], [c.ID for c in image.channels],
         image.floating_selection) for image in morv.image_list()]


class Refusals(HostTestCase):

    def setUp(self):
        HostTestCase.setUp(self)
        self.dir = tempfile.mkdtemp(prefix='morv-budget-')

    def tearDown(self):
        shutil.rmtree(self.dir)
        HostTestCase.tearDown(self)

    def refusing(self, prepare=None):
        """A new scene (prepared with `prepare`), then a budget with no room for more pixels."""
        hostsim.reset()
        scene = Scene(self.dir)
        if prepare:
            prepare(scene)
        self.used = hostsim.memory_in_use()
        hostsim.set_setting('memory_budget', self.used + SLACK)
        return scene

    def budget_line(self, asked):
        return ('not enough memory: %d bytes of pixels asked, the budget is %d bytes (%d in use)'
                % (asked, self.used + SLACK, self.used))

    def test_calls_that_allocate_pixels_fail_with_their_messages(self):
        # (call, its message), the message made with the scene's IDs.
        cases = [
            (lambda s: morv.Image(40, 30),
             lambda s: 'could not create image (width: 40, height: 30, type: 0)'),
            (lambda s: morv.Layer(s.image, 'new', 40, 30, RGB_IMAGE, 100.0, NORMAL_MODE),
             lambda s: "could not create 40x30 layer 'new' of type 0 on image (ID %d)" % s.image.ID),
            (lambda s: morv.Channel(s.image, 'mask', 40, 30, 50.0, (255, 0, 0)),
             lambda s: "could not create 40x30 channel 'mask' on image (ID %d)" % s.image.ID),
            (lambda s: s.image.new_layer('new', 10, 10),
             lambda s: 'could not create new layer in image (ID %d)' % s.image.ID),
            (lambda s: s.image.scale(20, 15),
             lambda s: 'could not scale image (ID %d) to 20x15' % s.image.ID),
            (lambda s: s.image.scale(80, 60, 3),
             lambda s: 'could not scale image (ID %d) to 80x60' % s.image.ID),
            (lambda s: s.image.resize(50, 40, 5, 5),
             lambda s: 'could not resize image (ID %d) to 50x40, offset 5, 5' % s.image.ID),
            (lambda s: s.image.crop(20, 20, 2, 2),
             lambda s: 'could not crop image (ID %d) to 20x20, offset 2, 2' % s.image.ID),
            (lambda s: s.image.merge_visible_layers(0),
             lambda s: 'could not merge visible layers on image (ID %d) with merge type 0'
             % s.image.ID),
            (lambda s: s.image.merge_down(s.top, 1),
             lambda s: 'could not merge down layer (ID %d) on image (ID %d) with merge type 1'
             % (s.top.ID, s.image.ID)),
            (lambda s: s.top.copy(),
             lambda s: 'could not create new layer copy from layer (ID %d)' % s.top.ID),
            (lambda s: s.base.copy(True),
             lambda s: 'could not create new layer copy from layer (ID %d)' % s.base.ID),
            (lambda s: s.base.add_alpha(),
             lambda s: 'could not add alpha to layer (ID %d)' % s.base.ID),
            (lambda s: s.base.create_mask(4),
             lambda s: 'could not create mask of type 4 on layer (ID %d)' % s.base.ID),
            (lambda s: s.top.scale(30, 30),
             lambda s: 'could not scale layer (ID %d) to size 30x30' % s.top.ID),
            (lambda s: s.top.resize(30, 30, 1, 1),
             lambda s: 'could not resize layer (ID %d) to size 30x30 (offset 1, 1)' % s.top.ID),
            (lambda s: s.top.resize_to_image_size(),
             lambda s: 'could not resize layer (ID %d) to image size' % s.top.ID),
            (lambda s: s.channel.copy(),
             lambda s: 'could not create new channel copy from channel (ID %d)' % s.channel.ID),
            (lambda s: s.base.offset(True, 0, 3, 4),
             lambda s: 'could not offset drawable (ID %d) by x: 3, y: 4' % s.base.ID),
            (lambda s: s.top.transform_rotate(0.5, True, 0, 0, 0, 2),
             lambda s: 'could not rotate drawable (ID %d)' % s.top.ID),
            (lambda s: s.top.transform_scale(0, 0, 30, 20, 0, 1),
             lambda s: 'could not scale drawable (ID %d)' % s.top.ID),
            (lambda s: s.base.get_tile(False, 0, 0),
             lambda s: 'could not get tile (row 0, column 0) of drawable (ID %d)' % s.base.ID),
            (lambda s: s.base.get_pixel_rgn(0, 0, 4, 4, True, True).__setitem__(
                (slice(0, 4), slice(0, 4)), b'\x01' * 48),
             lambda s: 'could not write 4 x 4 pixels at (0, 0) of drawable (ID %d)' % s.base.ID),
        ]
        for call, message in cases:
            scene = self.refusing()
            before = objects()
            self.assertRaisesMessage(morv.error, message(scene), call, scene)
            self.assertEqual(objects(), before)

    def test_calls_that_answer_none_or_work_on_prepared_state(self):
        # (prepare the scene with room, the call, its message or None for a None answer)
        cases = [
            (None, lambda s: s.image.flatten(), None),
            (None, lambda s: s.image.duplicate(), None),
            (lambda s: s.select(5, 5, 10, 10), lambda s: s.base.transform_flip_simple(0, True, 0.0),
             lambda s: 'could not flip drawable (ID %d)' % s.base.ID),
            (lambda s: s.write_shadow(), lambda s: s.base.merge_shadow(),
             lambda s: 'could not merge the shadow buffer on drawable (ID %d)' % s.base.ID),
            (lambda s: s.top.__setattr__('lock_alpha', True), lambda s: s.top.fill(1),
             lambda s: 'could not fill drawable (ID %d) with fill mode 1' % s.top.ID),
        ]
        for prepare, call, message in cases:
            scene = self.refusing(prepare)
            before = objects()
            if message is None:
                self.assertIsNone(call(scene))
            else:
                self.assertRaisesMessage(morv.error, message(scene), call, scene)
            self.assertEqual(objects(), before)

    def test_pdb_calls_fail_with_the_procedures_error(self):
        # The first pixels each asks for: the top layer read for scaling, a blur's copy of the
        # base layer, the file's declared size with its selection.
        cases = [
            (lambda s: morv.pdb.morv_image_scale(s.image, 40, 30),
             lambda s: 'morv-image-scale: not enough memory for the new pixels\n'
             + self.budget_line(24 * 16 * 4)),
            (lambda s: morv.pdb.morv_layer_copy(s.top, 0),
             lambda s: 'morv-layer-copy: could not copy layer (ID %d)\n' % s.top.ID
             + self.budget_line(24 * 16 * 4)),
            (lambda s: morv.pdb.plug_in_gauss(s.image, s.base, 2.0, 2.0, 0),
             lambda s: "Procedure 'plug-in-gauss' failed: " + self.budget_line(40 * 30 * 3)),
            (lambda s: morv.pdb.file_png_load(s.file, s.file),
             lambda s: "could not read '%s': " % s.file + self.budget_line(40 * 30 * 4)),
            (lambda s: morv.pdb.morv_image_new(40, 30, 0),
             lambda s: 'morv-image-new: could not make a 40x30 image of base type 0\n'
             + self.budget_line(40 * 30)),
        ]
        for call, message in cases:
            scene = self.refusing()
            before = objects()
            self.assertRaisesMessage(RuntimeError, message(scene), call, scene)
            self.assertEqual(objects(), before)

    def test_the_plugin_reads_and_sets_the_budget_through_the_pdb(self):
        scene = self.refusing()
        self.assertEqual(morv.pdb.morv_memory_budget(),
                         (float(self.used + SLACK), float(self.used)))
        morv.pdb.morv_set_memory_budget(float(self.used + 40 * 30 * 4))
        self.assertEqual(scene.image.duplicate(), None)  # a whole copy is more than that
        morv.pdb.morv_set_memory_budget(float(2 * self.used))
        copy = scene.image.duplicate()
        self.assertEqual(hostsim.memory_in_use(), 2 * self.used)
        morv.delete(copy)
        self.assertEqual(hostsim.memory_in_use(), self.used)


if __name__ == '__main__':
    import unittest
    unittest.main()
