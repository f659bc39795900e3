"""morv.Display: opening a display for an image."""
import unittest

import hostlib
import hostsim
import morv
from hostcase import HostTestCase


class DisplayTest(HostTestCase):

    def setUp(self):
        HostTestCase.setUp(self)
        self.image = morv._id2image(hostlib.image())

    def test_new_display_has_the_hosts_id(self):
        hostsim.clear_calls()
        first = morv.Display(self.image)
        second = morv.Display(self.image)
        opened = [args[0] for args in hostsim.calls_named('morv_display_new')]
        self.assertEqual(opened, [self.image.ID, self.image.ID])
        self.assertTrue(morv._id2display(first.ID) is not None)
        self.assertNotEqual(first.ID, second.ID)
        self.assertNotEqual(first, morv._id2display(first.ID))

    def test_repr_is_fixed(self):
        self.assertEqual(repr(morv.Display(self.image)), '<display>')
        self.assertEqual(repr(morv.Display.__new__(morv.Display)), '<display>')

    def test_argument_must_be_an_image(self):
        layer = morv._id2drawable(hostlib.layer(self.image.ID))
        for bad in ((), (None,), (layer,), (self.image.ID,), (self.image, self.image)):
            self.assertRaises(TypeError, morv.Display, *bad)
        hostsim.clear_calls()
        self.assertRaises(TypeError, morv.Display, image=self.image)
        self.assertEqual(hostsim.calls_named('morv_display_new'), [])

    def test_host_refusal(self):
        hostsim.fail('morv_display_new')
        with self.assertRaises(morv.error) as caught:
            morv.Display(self.image)
        self.assertEqual(str(caught.exception),
                         'could not create display for image (ID %d)' % self.image.ID)

    def test_deleted_image_is_refused_by_the_host(self):
        image_id = hostlib.image()
        image = morv._id2image(image_id)
        hostlib.delete_image(image_id)
        self.assertRaises(morv.error, morv.Display, image)


if __name__ == '__main__':
    unittest.main()
