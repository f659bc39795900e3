"""Wrappers of host objects: kinds, None for unknown IDs, comparison, hashing, handles."""
import gc
import sys
import unittest

import hostlib
import hostsim
import morv
from hostcase import HostTestCase


class Fixture(HostTestCase):

    def setUp(self):
        HostTestCase.setUp(self)
        self.image = hostlib.image()
        self.layer = hostlib.layer(self.image)
        self.channel = hostlib.channel(self.image)
        self.display = hostlib.display(self.image)
        self.vectors = hostlib.vectors(self.image)
        hostsim.clear_calls()


class Kinds(Fixture):

    def test_each_id_gives_its_kind(self):
        cases = [(morv._id2image, self.image, morv.Image),
                 (morv._id2drawable, self.layer, morv.Layer),
                 (morv._id2drawable, self.channel, morv.Channel),
                 (morv._id2display, self.display, morv.Display),
                 (morv._id2vectors, self.vectors, morv.Vectors)]
        for function, ID, cls in cases:
            wrapper = function(ID)
            self.assertIs(type(wrapper), cls, function.__name__)
            self.assertEqual(wrapper.ID, ID)

    def test_id_is_read_only(self):
        wrapper = morv._id2image(self.image)
        self.assertRaises((AttributeError, TypeError), setattr, wrapper, 'ID', 5)
        self.assertEqual(wrapper.ID, self.image)

    def test_unknown_and_wrong_kind_ids_give_none(self):
        all_ids = [self.image, self.layer, self.channel, self.display, self.vectors]
        functions = [(morv._id2image, [self.image]),
                     (morv._id2drawable, [self.layer, self.channel]),
                     (morv._id2display, [self.display]),
                     (morv._id2vectors, [self.vectors])]
        for function, own in functions:
            for ID in all_ids + [0, 123456, 2 ** 31 - 1]:
                if ID not in own:
                    self.assertIsNone(function(ID), '%s(%d)' % (function.__name__, ID))

    def test_negative_id_is_none_without_host_call(self):
        for function in (morv._id2image, morv._id2drawable, morv._id2display,
                         morv._id2vectors):
            hostsim.clear_calls()
            self.assertIsNone(function(-1))
            self.assertIsNone(function(-2 ** 31))
            self.assertEqual(hostsim.calls(), [])

    def test_deleted_objects_give_none(self):
        hostlib.delete_drawable(self.channel)
        hostlib.delete_display(self.display)
        hostlib.delete_image(self.image)
        self.assertIsNone(morv._id2image(self.image))
        self.assertIsNone(morv._id2drawable(self.channel))
        self.assertIsNone(morv._id2display(self.display))

    def test_bad_argument_is_type_error(self):
        for bad in ('1', 1.5, None, 2 ** 40):
            self.assertRaises((TypeError, OverflowError), morv._id2image, bad)
        self.assertRaises(TypeError, morv._id2image)

    def test_validity_asked_of_the_host(self):
        morv._id2drawable(self.layer)
        names = [name for name, args in hostsim.calls()]
        self.assertIn('morv_drawable_is_valid', names)
        self.assertIn('morv_drawable_is_layer', names)


class Comparison(Fixture):

    def test_equal_but_not_identical(self):
        for function, ID in [(morv._id2image, self.image), (morv._id2drawable, self.layer),
                             (morv._id2vectors, self.vectors)]:
            a, b = function(ID), function(ID)
            self.assertIsNot(a, b)
            self.assertEqual(a, b)

    def test_descending_order(self):
        images = [morv._id2image(i) for i in (self.image, hostlib.image(), hostlib.image())]
        ordered = sorted(images)
        self.assertEqual([i.ID for i in ordered], sorted([i.ID for i in images], reverse=True))
        self.assertTrue(morv._id2image(images[2].ID) < morv._id2image(images[0].ID))

    def test_layer_and_channel_compare_by_id(self):
        layer, channel = morv._id2drawable(self.layer), morv._id2drawable(self.channel)
        self.assertNotEqual(layer, channel)
        before = self.layer > self.channel  # descending IDs: the higher one sorts first
        self.assertEqual((layer < channel, layer > channel), (before, not before))
        if sys.version_info[0] < 3:  # Python 3 has no cmp
            self.assertEqual(cmp(layer, channel), -1 if before else 1)  # noqa: F821

    def test_displays_compare_by_identity(self):
        a, b = morv._id2display(self.display), morv._id2display(self.display)
        self.assertNotEqual(a, b)
        self.assertEqual(a, a)

    def test_hashing(self):
        for wrapper in (morv._id2image(self.image), morv._id2drawable(self.layer),
                        morv._id2drawable(self.channel), morv._id2vectors(self.vectors)):
            self.assertRaises(TypeError, hash, wrapper)
        display = morv._id2display(self.display)
        self.assertEqual(hash(display), hash(display))
        self.assertIn(display, {display: 1})


class Handles(Fixture):

    def test_wrapper_without_pixel_work_never_detaches(self):
        wrapper = morv._id2drawable(self.layer)
        del wrapper
        gc.collect()
        self.assertEqual(hostsim.calls_named('morv_drawable_get'), [])
        self.assertEqual(hostsim.calls_named('morv_drawable_detach'), [])

    def test_wrapper_holding_a_handle_detaches_it_once(self):
        import morv_sibling
        wrapper = morv_sibling.wrap_handle(self.layer)
        self.assertIs(type(wrapper), morv.Layer)
        self.assertEqual(wrapper.ID, self.layer)
        detaches_before = len(hostsim.calls_named('morv_drawable_detach'))
        del wrapper
        gc.collect()
        self.assertEqual(len(hostsim.calls_named('morv_drawable_detach')), detaches_before + 1)

    def test_handle_of_a_channel(self):
        import morv_sibling
        self.assertIs(type(morv_sibling.wrap_handle(self.channel)), morv.Channel)


if __name__ == '__main__':
    unittest.main()
