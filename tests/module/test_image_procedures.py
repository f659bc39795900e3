"""The built-in procedures of the image operations: one per image function, taking its
arguments, returning its results, and failing with the host's reason."""
import os
import re
import unittest

import hostsim
import morv
from hostcase import HostTestCase
from hostcodes import INDEXED, STATUS_CALLING_ERROR, STATUS_EXECUTION_ERROR, STATUS_SUCCESS
from imagelib import new_channel, new_layer
HEADER = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'src', 'host', 'libmorv.h')
# Not operations on one image: the validity test and the list of all images.
NOT_PROCEDURES = set(['morv_image_is_valid', 'morv_image_list'])


def image_functions():
    with open(HEADER) as header:
        names = set(re.findall(r'\b(morv_image_\w+)\(', header.read()))
    return sorted(names - NOT_PROCEDURES)


class Fixture(HostTestCase):

    def setUp(self):
        HostTestCase.setUp(self)
        self.image = morv.Image(8, 4)
        self.ID = self.image.ID

    def run_ok(self, name, *args):
        status, values = hostsim.run_procedure(name, list(args))
        self.assertEqual(status, STATUS_SUCCESS, hostsim.pdb_error())
        return values

    def run_failing(self, name, *args):
        status, values = hostsim.run_procedure(name, list(args))
        self.assertEqual((status, values), (STATUS_EXECUTION_ERROR, ()))
        return hostsim.pdb_error()


class Coverage(unittest.TestCase):

    def test_every_image_function_has_its_procedure(self):
        functions = image_functions()
        self.assertGreater(len(functions), 70)
        names = set(hostsim.procedure_names())
        missing = [f for f in functions if f.replace('_', '-') not in names]
        self.assertEqual(missing, [])

    def test_drawable_functions_used_by_images(self):
        names = set(hostsim.procedure_names())
        for name in ('morv-drawable-fill', 'morv-drawable-delete', 'morv-context-get-foreground',
                     'morv-context-set-foreground', 'morv-context-get-background',
                     'morv-context-set-background'):
            self.assertIn(name, names)


class Runs(Fixture):

    def test_stack_and_its_refusals(self):
        layer = new_layer(self.image)
        self.assertEqual(self.run_ok('morv-image-get-layers', self.ID), (1, (layer.ID,)))
        self.assertEqual(self.run_ok('morv-image-get-active-layer', self.ID), (layer.ID,))
        self.assertEqual(self.run_ok('morv-image-get-active-channel', self.ID), (-1,))
        self.assertEqual(self.run_failing('morv-image-raise-layer', self.ID, layer.ID),
                         'morv-image-raise-layer: layer (ID %d) is already at the top' % layer.ID)
        channel = new_channel(self.image)
        status, _ = hostsim.run_procedure('morv-image-raise-layer', [self.ID, channel.ID])
        self.assertEqual(status, STATUS_CALLING_ERROR)  # a channel is no layer

    def test_values_and_status(self):
        self.assertEqual(self.run_ok('morv-image-width', self.ID), (8,))
        self.assertEqual(self.run_ok('morv-image-get-name', self.ID), ('Untitled',))
        self.assertEqual(self.run_ok('morv-image-get-resolution', self.ID), (72.0, 72.0))
        self.assertEqual(self.run_ok('morv-image-undo-is-enabled', self.ID), (1,))
        self.assertEqual(self.run_failing('morv-image-undo-enable', self.ID),
                         'morv-image-undo-enable: undo is already enabled')
        self.assertEqual(self.run_failing('morv-image-set-unit', self.ID, 0),
                         'morv-image-set-unit: unit 0 is not one of 1 (inch) to 4 (pica)')
        self.run_ok('morv-image-scale-full', self.ID, 16, 2, 3)
        self.assertEqual((self.image.width, self.image.height), (16, 2))

    def test_colormap_in_bytes(self):
        indexed = morv.Image(2, 2, INDEXED)
        self.run_ok('morv-image-set-colormap', indexed.ID, 7, b'\x01\x02\x03\x04\x05\x06\x07')
        self.assertEqual(self.run_ok('morv-image-get-colormap', indexed.ID),
                         (6, (1, 2, 3, 4, 5, 6)))
        self.assertEqual(self.run_failing('morv-image-get-colormap', self.ID),
                         'morv-image-get-colormap: only indexed images have a colormap')

    def test_parasites_and_guides(self):
        self.run_ok('morv-image-attach-new-parasite', self.ID, 'note', 1, 2, b'hi')
        self.assertEqual(self.run_ok('morv-image-parasite-find', self.ID, 'note'),
                         (('note', 1, b'hi'),))
        self.assertEqual(self.run_ok('morv-image-parasite-list', self.ID), (1, ('note',)))
        self.run_failing('morv-image-parasite-find', self.ID, 'other')
        guide, = self.run_ok('morv-image-add-vguide', self.ID, 8)
        self.assertEqual(self.run_ok('morv-image-find-next-guide', self.ID, 0), (guide,))
        self.assertIn('outside 0 to 4', self.run_failing('morv-image-add-hguide', self.ID, 5))

    def test_merging_and_copies(self):
        new_layer(self.image, fill=(1, 2, 3, 255))
        new_layer(self.image, fill=(4, 5, 6, 255), mode=3)
        merged, = self.run_ok('morv-image-merge-visible-layers', self.ID, 0)
        self.assertEqual(self.image.layers[0].ID, merged)
        self.assertIn('at least two', self.run_failing('morv-image-merge-visible-layers',
                                                       self.ID, 0))
        copy, = self.run_ok('morv-image-duplicate', self.ID)
        self.assertEqual(len(morv._id2image(copy).layers), 1)
        flat, = self.run_ok('morv-image-flatten', copy)
        self.assertEqual(hostsim.drawable_info(flat)['type'], 0)

    def test_procedures_are_not_logged_as_entry_points(self):
        hostsim.clear_calls()
        self.run_ok('morv-image-width', self.ID)
        self.assertEqual(hostsim.calls_named('morv_image_width'), [])


if __name__ == '__main__':
    unittest.main()
