"""morv.Vectors: creation, attributes, strokes, removal of strokes, selections and parasites."""
import sys
import unittest

import hostlib
import hostsim
import morv
from hostcase import HostTestCase
from hostcodes import CHANNEL_OP_ADD, CHANNEL_OP_REPLACE, CHANNEL_OP_SUBTRACT

PY3 = sys.version_info[0] >= 3
# A long is no plain int to the setters; Python 3 has one integer type.
LONGS = [] if PY3 else [long(3)]  # noqa: F821


class Fixture(HostTestCase):

    def setUp(self):
        HostTestCase.setUp(self)
        self.image = morv.Image(10, 10)
        self.vectors = morv.Vectors(self.image, 'path')
        hostsim.clear_calls()

    def square(self, x=0, y=0, side=10, vectors=None):
        """A closed square stroke, its corners clockwise on screen from (x, y)."""
        stroke = morv.VectorsBezierStroke.new_moveto(vectors or self.vectors, x, y)
        stroke.lineto(x + side, y)
        stroke.lineto(x + side, y + side)
        stroke.lineto(x, y + side)
        stroke.close()
        return stroke

    def ids(self, text):
        return text % self.vectors.ID


class Creation(Fixture):

    def test_new_vectors_on_the_image(self):
        vectors = morv.Vectors(self.image, 'outline')
        self.assertEqual(hostsim.calls_named('morv_vectors_new'), [(self.image.ID, 'outline')])
        self.assertIs(type(vectors), morv.Vectors)
        self.assertGreater(vectors.ID, self.vectors.ID)
        self.assertEqual(vectors.name, 'outline')
        self.assertEqual(vectors.image, self.image)

    def test_keywords(self):
        vectors = morv.Vectors(name='kw', image=self.image)
        self.assertEqual(vectors.name, 'kw')

    def test_argument_errors(self):
        layer = morv.Layer(self.image, 'l', 2, 2)
        for args in [(), (self.image,), (layer, 'x'), (self.image.ID, 'x'), (self.image, 5),
                     (self.image, 'x', 1)]:
            self.assertRaises(TypeError, morv.Vectors, *args)
        self.assertEqual(hostsim.calls_named('morv_vectors_new'), [])

    def test_host_refusal(self):
        hostsim.fail('morv_vectors_new')
        self.assertRaisesMessage(morv.error, "could not create vectors 'x' on image (ID %d)"
                                 % self.image.ID, morv.Vectors, self.image, 'x')
        hostlib.delete_image(self.image.ID)
        self.assertRaisesMessage(morv.error, "could not create vectors 'y' on image (ID %d)"
                                 % self.image.ID, morv.Vectors, self.image, 'y')


class Representation(Fixture):

    def test_repr_names_the_vectors(self):
        self.assertEqual(repr(self.vectors), "<morv.Vectors 'path'>")

    def test_repr_without_a_name_from_the_host(self):
        hostsim.fail('morv_vectors_get_name')
        self.assertEqual(repr(self.vectors), "<morv.Vectors '(null)'>")
        hostsim.fail('morv_vectors_get_name')
        self.assertIsNone(self.vectors.name)


class Comparison(Fixture):

    def test_equal_ids_compare_equal(self):
        again = morv._id2vectors(self.vectors.ID)
        self.assertEqual(again, self.vectors)
        self.assertIsNot(again, self.vectors)

    def test_larger_ids_sort_first(self):
        others = [morv.Vectors(self.image, str(i)) for i in range(2)]
        ordered = sorted([others[0], self.vectors, others[1]])
        self.assertEqual([v.ID for v in ordered], [others[1].ID, others[0].ID, self.vectors.ID])

    def test_cannot_be_hashed(self):
        self.assertRaises(TypeError, hash, self.vectors)


class Attributes(Fixture):

    def test_read_back_through_the_host(self):
        self.vectors.name = 'renamed'
        self.vectors.visible = True
        self.vectors.linked = 1
        self.vectors.tattoo = 40
        self.assertEqual(hostsim.calls_named('morv_vectors_set_name'), [(self.vectors.ID, 'renamed')])
        self.assertEqual(hostsim.calls_named('morv_vectors_set_visible'), [(self.vectors.ID, 1)])
        self.assertEqual(hostsim.calls_named('morv_vectors_set_linked'), [(self.vectors.ID, 1)])
        self.assertEqual(hostsim.calls_named('morv_vectors_set_tattoo'), [(self.vectors.ID, 40)])
        self.assertEqual((self.vectors.name, self.vectors.visible, self.vectors.linked,
                          self.vectors.tattoo), ('renamed', True, True, 40))
        self.vectors.visible = False
        self.assertIs(self.vectors.visible, False)
        self.assertIs(self.vectors.linked, True)

    def test_unicode_name_is_encoded_as_utf8(self):
        self.vectors.name = u'ch\xe9min'
        # The host's UTF-8 reads back as Python 3 text, as Python 2.7 bytes.
        utf8 = u'ch\xe9min' if PY3 else 'ch\xc3\xa9min'
        self.assertEqual(hostsim.calls_named('morv_vectors_set_name'), [(self.vectors.ID, utf8)])
        self.assertEqual(self.vectors.name, utf8)

    def test_deletion_is_refused_first(self):
        for name in ('name', 'visible', 'linked', 'tattoo'):
            self.assertRaisesMessage(TypeError, 'cannot delete ' + name, delattr, self.vectors, name)
        self.assertEqual(hostsim.calls(), [])

    def test_values_of_the_wrong_kind(self):
        cases = [('name', 5), ('name', None), ('name', ['x']),
                 ('visible', 1.0), ('visible', 'yes'), ('visible', None),
                 ('linked', 0.0), ('tattoo', 3.0), ('tattoo', '3')]
        cases += [(name, value) for value in LONGS for name in ('visible', 'tattoo')]
        for name, value in cases:
            self.assertRaisesMessage(TypeError, 'type mismatch', setattr, self.vectors, name, value)
        self.assertEqual(hostsim.calls(), [])

    def test_setters_do_not_consult_the_host(self):
        for name, value in [('name', 'x'), ('visible', 1), ('linked', 1), ('tattoo', 7)]:
            hostsim.fail('morv_vectors_set_' + name)
            setattr(self.vectors, name, value)
        self.assertEqual(self.vectors.name, 'path')
        # A tattoo the host refuses (not positive) is not an error either.
        self.vectors.tattoo = -3
        self.assertEqual(hostsim.calls_named('morv_vectors_set_tattoo')[-1], (self.vectors.ID, -3))

    def test_read_only_attributes(self):
        for name in ('ID', 'image', 'strokes'):
            self.assertRaises(AttributeError, setattr, self.vectors, name, None)
            self.assertRaises((AttributeError, TypeError), delattr, self.vectors, name)

    def test_image_is_a_new_wrapper_or_none(self):
        image = self.vectors.image
        self.assertIs(type(image), morv.Image)
        self.assertEqual(image.ID, self.image.ID)
        self.assertIsNot(self.vectors.image, image)
        hostsim.fail('morv_vectors_get_image')
        self.assertIsNone(self.vectors.image)

    def test_a_stale_wrapper_goes_to_the_host_with_its_id(self):
        stale = morv._id2vectors(self.vectors.ID)
        morv.pdb.morv_image_add_vectors(self.image, self.vectors, 0)
        morv.pdb.morv_image_remove_vectors(self.image, self.vectors)
        self.assertIsNone(stale.image)
        self.assertEqual(stale.strokes, [])
        self.assertEqual(repr(stale), "<morv.Vectors '(null)'>")


class Strokes(Fixture):

    def test_strokes_in_host_order_as_bezier_strokes(self):
        made = [morv.VectorsBezierStroke.new_moveto(self.vectors, i, i) for i in range(3)]
        self.vectors.remove_stroke(made[1])
        strokes = self.vectors.strokes
        self.assertEqual([type(s) for s in strokes], [morv.VectorsBezierStroke] * 2)
        self.assertEqual([s.ID for s in strokes], [made[0].ID, made[2].ID])
        self.assertEqual([s.vectors_ID for s in strokes], [self.vectors.ID] * 2)

    def test_no_strokes(self):
        self.assertEqual(self.vectors.strokes, [])
        hostsim.fail('morv_vectors_get_strokes')
        self.assertEqual(self.vectors.strokes, [])

    def test_remove_by_id_or_stroke_makes_the_same_call(self):
        first, second = self.square(0, 0, 2), self.square(4, 4, 2)
        other = morv.Vectors(self.image, 'other')
        foreign = morv.VectorsBezierStroke.new_moveto(other, 1, 1)
        hostsim.clear_calls()
        self.vectors.remove_stroke(first.ID)
        self.vectors.remove_stroke(stroke=second)
        # Only the stroke ID counts: the stroke of another vectors object names stroke 1 here.
        self.vectors.remove_stroke(foreign)
        self.vectors.remove_stroke(True)
        self.assertEqual(hostsim.calls_named('morv_vectors_remove_stroke'),
                         [(self.vectors.ID, first.ID), (self.vectors.ID, second.ID),
                          (self.vectors.ID, foreign.ID), (self.vectors.ID, 1)])
        self.assertEqual(self.vectors.strokes, [])
        self.assertEqual(len(other.strokes), 1)

    def test_remove_refuses_other_values(self):
        for value in ['3', 3.0, None, self.vectors] + LONGS:
            self.assertRaisesMessage(TypeError,
                                     'stroke must be a morv.VectorsBezierStroke object or an Integer',
                                     self.vectors.remove_stroke, value)
        self.assertRaises(OverflowError, self.vectors.remove_stroke, 2 ** 40)
        self.assertRaises(TypeError, self.vectors.remove_stroke)
        self.assertRaises(TypeError, self.vectors.remove_stroke, 1, 2)
        self.assertRaises(TypeError, self.vectors.remove_stroke, shape=1)
        self.assertEqual(hostsim.calls_named('morv_vectors_remove_stroke'), [])

    def test_remove_ignores_the_host(self):
        self.assertIsNone(self.vectors.remove_stroke(99))
        self.assertEqual(hostsim.calls_named('morv_vectors_remove_stroke'), [(self.vectors.ID, 99)])


class Selection(Fixture):

    def selection(self):
        channel = self.image.selection
        return list(bytearray(hostsim.pixels(channel.ID, 0, 0, 10, 10)))

    def test_defaults(self):
        self.assertIsNone(self.vectors.to_selection())
        self.assertEqual(hostsim.calls_named('morv_vectors_to_selection'),
                         [(self.vectors.ID, 2, 1, 0, 0.0, 0.0)])

    def test_positional_and_keyword_options(self):
        self.vectors.to_selection(CHANNEL_OP_ADD, 0, 1, 2.5, 1.5)
        self.vectors.to_selection(feather_radius_y=3.0, operation=CHANNEL_OP_SUBTRACT)
        self.assertEqual(hostsim.calls_named('morv_vectors_to_selection'),
                         [(self.vectors.ID, 0, 0, 1, 2.5, 1.5), (self.vectors.ID, 1, 1, 0, 0.0, 3.0)])

    def test_argument_errors(self):
        for args, kwargs in [(('x',), {}), ((2, 1, 0, 'r'), {}), ((2, 1, 0, 0.0, 0.0, 1), {}),
                             ((), {'radius': 1.0})]:
            self.assertRaises(TypeError, self.vectors.to_selection, *args, **kwargs)

    def test_filled_square_selects_exactly_its_pixels(self):
        self.square(2, 3, 4)
        for antialias in (0, 1):
            self.vectors.to_selection(CHANNEL_OP_REPLACE, antialias)
            expected = [255 if 2 <= x < 6 and 3 <= y < 7 else 0
                        for y in range(10) for x in range(10)]
            self.assertEqual(self.selection(), expected, antialias)

    def test_two_strokes_add_up(self):
        self.square(0, 0, 2)
        self.square(7, 7, 3)
        self.vectors.to_selection()
        mask = self.selection()
        self.assertEqual(sum(1 for value in mask if value == 255), 4 + 9)
        self.assertEqual(mask[0], 255)
        self.assertEqual(mask[99], 255)
        self.assertEqual(mask[55], 0)

    def test_host_failure_is_not_reported(self):
        self.assertIsNone(self.vectors.to_selection(9))
        hostsim.fail('morv_vectors_to_selection')
        self.assertIsNone(self.vectors.to_selection())


class Parasites(Fixture):

    def test_attach_find_list_detach(self):
        self.assertIsNone(self.vectors.parasite_find('p'))
        self.assertEqual(self.vectors.parasite_list(), ())
        parasite = morv.Parasite('p', 1, b'a\0b')
        self.assertIsNone(self.vectors.parasite_attach(parasite))
        self.vectors.parasite_attach(morv.Parasite('q', 0, b''))
        self.assertEqual(parasite.data, b'a\0b')  # the object keeps its own record
        found = self.vectors.parasite_find('p')
        self.assertIs(type(found), morv.Parasite)
        self.assertEqual((found.name, found.flags, found.data), ('p', 1, b'a\0b'))
        self.assertEqual(self.vectors.parasite_list(), ('p', 'q'))
        self.assertIsNone(self.vectors.parasite_detach('p'))
        self.assertEqual(self.vectors.parasite_list(), ('q',))
        self.assertEqual(hostsim.calls_named('morv_vectors_parasite_detach'),
                         [(self.vectors.ID, 'p')])

    def test_host_failures(self):
        parasite = morv.Parasite('p', 0, b'x')
        hostsim.fail('morv_vectors_parasite_attach')
        self.assertRaisesMessage(morv.error, self.ids("could not attach parasite 'p' to vectors "
                                                      "(ID %d)"), self.vectors.parasite_attach,
                                 parasite)
        hostsim.fail('morv_vectors_parasite_detach')
        self.assertRaisesMessage(morv.error, self.ids("could not detach parasite 'none' from "
                                                      "vectors (ID %d)"),
                                 self.vectors.parasite_detach, 'none')
        hostsim.fail('morv_vectors_parasite_list')
        self.assertRaisesMessage(morv.error, self.ids('could not list parasites on vectors (ID %d)'),
                                 self.vectors.parasite_list)

    def test_positional_arguments_only(self):
        parasite = morv.Parasite('p', 0, b'x')
        self.assertRaises(TypeError, self.vectors.parasite_find, name='p')
        self.assertRaises(TypeError, self.vectors.parasite_attach, parasite=parasite)
        self.assertRaises(TypeError, self.vectors.parasite_attach, 'p')
        self.assertRaises(TypeError, self.vectors.parasite_detach, name='p')
        self.assertRaises(TypeError, self.vectors.parasite_list, 1)
        self.assertFalse(hasattr(self.vectors, 'attach_new_parasite'))


if __name__ == '__main__':
    unittest.main()
