"""morv.VectorsStroke and morv.VectorsBezierStroke: creation, geometry against known values,
transforms, segments, representations, comparison, and strokes built from control points."""
import math
import unittest

import hostsim
import morv
import test_vectors
from hostcodes import ORIENTATION_HORIZONTAL, ORIENTATION_VERTICAL

VectorsStroke = morv.VectorsBezierStroke.__base__
Bezier = morv.VectorsBezierStroke


def corners(*anchors):
    """The control points of straight segments: each anchor three times."""
    coords = []
    for x, y in anchors:
        coords.extend([float(x), float(y)] * 3)
    return coords


class Fixture(test_vectors.Fixture):

    def assertPointsNear(self, got, expected, tolerance=1e-9):
        self.assertEqual(len(got), len(expected))
        for i, (g, e) in enumerate(zip(got, expected)):
            self.assertAlmostEqual(g, e, delta=tolerance, msg='item %d: %r != %r' % (i, g, e))


class Types(Fixture):

    def test_plain_stroke_type_makes_ids_zero(self):
        stroke = VectorsStroke()
        self.assertEqual((stroke.ID, stroke.vectors_ID), (0, 0))
        self.assertEqual(VectorsStroke.__name__, 'VectorsStroke')
        self.assertEqual(repr(stroke), "<morv.VectorsStroke 0 of morv.Vectors '(null)'>")

    def test_only_the_plain_stroke_type_is_a_base(self):
        Sub = type('Sub', (VectorsStroke,), {})
        self.assertEqual(Sub().ID, 0)
        self.assertRaises(TypeError, type, 'Sub', (Bezier,), {})

    def test_bezier_stroke_is_a_stroke(self):
        stroke = self.square()
        self.assertIs(type(stroke), Bezier)
        self.assertIsInstance(stroke, VectorsStroke)
        self.assertEqual(stroke.vectors_ID, self.vectors.ID)
        self.assertEqual(stroke.ID, 1)

    def test_ids_are_read_only(self):
        stroke = self.square()
        for name in ('ID', 'vectors_ID', 'points'):
            self.assertRaises(AttributeError, setattr, stroke, name, 3)

    def test_repr_names_the_vectors_object(self):
        stroke = self.square()
        self.assertEqual(repr(stroke), "<morv.VectorsBezierStroke 1 of morv.Vectors 'path'>")
        self.vectors.name = 'renamed'
        self.assertEqual(repr(stroke), "<morv.VectorsBezierStroke 1 of morv.Vectors 'renamed'>")
        hostsim.fail('morv_vectors_get_name')
        self.assertEqual(repr(stroke), "<morv.VectorsBezierStroke 1 of morv.Vectors '(null)'>")


class Comparison(Fixture):

    def test_equal_pairs_compare_equal(self):
        stroke = self.square()
        again = self.vectors.strokes[0]
        self.assertEqual(stroke, again)
        self.assertIsNot(stroke, again)

    def test_order_by_descending_vectors_then_stroke_id(self):
        other = morv.Vectors(self.image, 'other')
        strokes = [Bezier.new_moveto(vectors, 0, 0)
                   for vectors in (self.vectors, other, self.vectors, other)]
        ordered = sorted(strokes)
        self.assertEqual([(s.vectors_ID, s.ID) for s in ordered],
                         [(other.ID, 2), (other.ID, 1), (self.vectors.ID, 2), (self.vectors.ID, 1)])
        self.assertNotEqual(strokes[0], strokes[1])  # both stroke 1, of different vectors

    def test_plain_and_bezier_strokes_compare_alike(self):
        plain, bezier = VectorsStroke(), self.square()
        self.assertEqual(plain, VectorsStroke())
        self.assertNotEqual(plain, bezier)
        self.assertEqual(sorted([plain, bezier]), [bezier, plain])

    def test_cannot_be_hashed(self):
        self.assertRaises(TypeError, hash, self.square())
        self.assertRaises(TypeError, hash, VectorsStroke())


class Creation(Fixture):

    def test_new_moveto(self):
        stroke = Bezier.new_moveto(self.vectors, 1.5, 2)
        self.assertEqual(hostsim.calls_named('morv_vectors_bezier_stroke_new_moveto'),
                         [(self.vectors.ID, 1.5, 2.0)])
        self.assertIs(type(stroke), Bezier)
        self.assertEqual(stroke.points, (corners((1.5, 2)), False))

    def test_new_ellipse_angle_in_radians(self):
        stroke = Bezier.new_ellipse(self.vectors, 10, 20, 4, 2, math.pi / 2)
        self.assertEqual(hostsim.calls_named('morv_vectors_bezier_stroke_new_ellipse'),
                         [(self.vectors.ID, 10.0, 20.0, 4.0, 2.0, math.pi / 2)])
        points, closed = stroke.points
        self.assertTrue(closed)
        anchors = [(points[6 * i + 2], points[6 * i + 3]) for i in range(4)]
        self.assertPointsNear(sum(anchors, ()), (10, 24, 8, 20, 10, 16, 12, 20))

    def test_class_methods_by_keyword_and_through_an_instance(self):
        stroke = Bezier.new_moveto(y0=3, x0=4, vectors=self.vectors)
        self.assertEqual(stroke.points[0][:2], [4.0, 3.0])
        ellipse = stroke.new_ellipse(vectors=self.vectors, x0=0, y0=0, radius_x=1, radius_y=1,
                                     angle=0)
        self.assertIs(type(ellipse), Bezier)
        self.assertEqual([s.ID for s in self.vectors.strokes], [stroke.ID, ellipse.ID])

    def test_argument_errors(self):
        for method, args in [(Bezier.new_moveto, (self.image, 0, 0)),
                             (Bezier.new_moveto, (self.vectors, 0)),
                             (Bezier.new_moveto, (self.vectors, 'x', 0)),
                             (Bezier.new_ellipse, (self.vectors, 0, 0, 1, 1)),
                             (Bezier.new_ellipse, (None, 0, 0, 1, 1, 0))]:
            self.assertRaises(TypeError, method, *args)
        self.assertEqual(self.vectors.strokes, [])

    def test_host_id_is_taken_untested(self):
        hostsim.fail('morv_vectors_bezier_stroke_new_moveto')
        stroke = Bezier.new_moveto(self.vectors, 0, 0)
        self.assertEqual((stroke.vectors_ID, stroke.ID), (self.vectors.ID, -1))


class Geometry(Fixture):

    def test_square_points_length_and_polyline(self):
        stroke = self.square()
        self.assertEqual(stroke.points, (corners((0, 0), (10, 0), (10, 10), (0, 10)), True))
        self.assertEqual(stroke.get_length(0.1), 40.0)
        self.assertEqual(stroke.get_length(precision=0.5), 40.0)
        self.assertEqual(stroke.interpolate(0.1), ([0.0, 0.0, 10.0, 0.0, 10.0, 10.0, 0.0, 10.0],
                                                   True))

    def test_point_at_distance(self):
        stroke = self.square()
        cases = [(5.0, (5.0, 0.0, 0.0, True)), (25.0, (5.0, 10.0, 0.0, True)),
                 (40.5, (0.0, 0.0, 0.0, False))]
        for dist, expected in cases:
            result = stroke.get_point_at_dist(dist, 0.1)
            self.assertIs(type(result), tuple)
            self.assertIs(result[3], expected[3])
            self.assertEqual(result, expected, dist)
        self.assertEqual(stroke.get_point_at_dist(precision=0.1, dist=15.0)[:2], (10.0, 5.0))

    def test_circle_length(self):
        radius = 50.0
        circle = Bezier.new_ellipse(self.vectors, 100, 100, radius, radius, 0)
        circumference = 2 * math.pi * radius
        self.assertAlmostEqual(circle.get_length(0.001), circumference,
                               delta=circumference * 3e-4)
        coords, closed = circle.interpolate(0.01)
        self.assertTrue(closed)
        for i in range(0, len(coords), 2):
            self.assertAlmostEqual(math.hypot(coords[i] - 100, coords[i + 1] - 100), radius,
                                   delta=0.05)

    def test_open_stroke(self):
        stroke = Bezier.new_moveto(self.vectors, 0, 0)
        stroke.lineto(3, 4)
        self.assertEqual(stroke.points, (corners((0, 0), (3, 4)), False))
        self.assertEqual(stroke.get_length(0.1), 5.0)
        self.assertEqual(stroke.interpolate(0.1), ([0.0, 0.0, 3.0, 4.0], False))

    def test_a_stroke_the_host_does_not_know(self):
        stroke = self.square()
        self.vectors.remove_stroke(stroke)
        self.assertEqual(stroke.points, ([], False))
        self.assertEqual(stroke.interpolate(0.1), ([], False))
        self.assertEqual(stroke.get_length(0.1), -1.0)
        self.assertEqual(stroke.get_point_at_dist(1.0, 0.1), (0.0, 0.0, 0.0, False))

    def test_argument_errors(self):
        stroke = self.square()
        for method, args, kwargs in [(stroke.get_length, (), {}),
                                     (stroke.get_length, ('x',), {}),
                                     (stroke.get_length, (0.1,), {'tolerance': 1}),
                                     (stroke.get_point_at_dist, (1.0,), {}),
                                     (stroke.interpolate, (), {}),
                                     (stroke.interpolate, (0.1, 0.2), {})]:
            self.assertRaises(TypeError, method, *args, **kwargs)


class Transforms(Fixture):

    def test_translate_truncates_toward_zero(self):
        stroke = self.square(0, 0, 2)
        stroke.translate(1.9, -1.9)
        self.assertEqual(hostsim.calls_named('morv_vectors_stroke_translate')[-1],
                         (self.vectors.ID, stroke.ID, 1, -1))
        self.assertEqual(stroke.points[0], corners((1, -1), (3, -1), (3, 1), (1, 1)))
        stroke.translate(off_y=0.99, off_x=-0.5)
        self.assertEqual(hostsim.calls_named('morv_vectors_stroke_translate')[-1],
                         (self.vectors.ID, stroke.ID, 0, 0))

    def test_translate_offsets_beyond_32_bits_are_held_at_the_limits(self):
        stroke = self.square(0, 0, 2)
        stroke.translate(1e12, -1e12)
        self.assertEqual(hostsim.calls_named('morv_vectors_stroke_translate')[-1],
                         (self.vectors.ID, stroke.ID, 2 ** 31 - 1, -2 ** 31))

    def test_each_transform_moves_every_point(self):
        # method, positional arguments, keyword arguments, the square (0,0)-(2,2) afterwards
        cases = [
            ('scale', (2, 0.5), {'scale_x': 2, 'scale_y': 0.5},
             [(0, 0), (4, 0), (4, 1), (0, 1)]),
            ('rotate', (0, 0, 90), {'center_x': 0, 'center_y': 0, 'angle': 90},
             [(0, 0), (0, 2), (-2, 2), (-2, 0)]),
            ('flip', (ORIENTATION_HORIZONTAL, 5.0), {'flip_type': ORIENTATION_HORIZONTAL, 'axis': 5.0},
             [(10, 0), (8, 0), (8, 2), (10, 2)]),
            ('flip', (ORIENTATION_VERTICAL, 1.0), {'flip_type': ORIENTATION_VERTICAL, 'axis': 1.0},
             [(0, 2), (2, 2), (2, 0), (0, 0)]),
            ('flip_free', (0, 0, 1, 1), {'x1': 0, 'y1': 0, 'x2': 1, 'y2': 1},
             [(0, 0), (0, 2), (2, 2), (2, 0)]),
        ]
        for name, args, kwargs, anchors in cases:
            for call in (args, kwargs):
                hostsim.reset()
                self.setUp()
                stroke = self.square(0, 0, 2)
                hostsim.clear_calls()
                if call is args:
                    result = getattr(stroke, name)(*args)
                else:
                    result = getattr(stroke, name)(**kwargs)
                self.assertIsNone(result)
                logged = hostsim.calls_named('morv_vectors_stroke_' + name)
                self.assertEqual(logged, [(self.vectors.ID, stroke.ID) + tuple(args)], name)
                self.assertPointsNear(stroke.points[0], corners(*anchors))

    def test_close(self):
        stroke = Bezier.new_moveto(self.vectors, 0, 0)
        stroke.lineto(4, 0)
        stroke.lineto(4, 3)
        self.assertIsNone(stroke.close())
        self.assertEqual(stroke.points[1], True)
        self.assertEqual(stroke.get_length(0.1), 12.0)
        self.assertRaises(TypeError, stroke.close, 1)

    def test_host_refusals_are_not_reported(self):
        stroke = self.square()
        self.assertIsNone(stroke.flip(7, 0.0))
        self.assertIsNone(stroke.flip_free(1, 1, 1, 1))
        self.assertIsNone(stroke.lineto(1, 1))  # the stroke is closed
        for name in ('close', 'translate', 'scale', 'rotate'):
            hostsim.fail('morv_vectors_stroke_' + name)
        stroke.close()
        stroke.translate(1, 1)
        stroke.scale(2, 2)
        stroke.rotate(0, 0, 30)
        self.assertEqual(stroke.points, (corners((0, 0), (10, 0), (10, 10), (0, 10)), True))

    def test_argument_errors(self):
        stroke = self.square()
        for name, args in [('translate', (1,)), ('translate', ('a', 1)), ('scale', (1, 2, 3)),
                           ('rotate', (0, 0)), ('flip', (0.5, 1.0)), ('flip', ('h', 1.0)),
                           ('flip_free', (0, 0, 1))]:
            self.assertRaises(TypeError, getattr(stroke, name), *args)
        self.assertEqual(stroke.points, (corners((0, 0), (10, 0), (10, 10), (0, 10)), True))


class Segments(Fixture):

    def test_segments_append_their_control_points(self):
        stroke = Bezier.new_moveto(self.vectors, 0, 0)
        self.assertIsNone(stroke.conicto(3, 3, 6, 0))
        self.assertIsNone(stroke.cubicto(x0=7, y0=1, x1=8, y1=2, x2=9, y2=3))
        self.assertIsNone(stroke.lineto(y0=9, x0=9))
        self.assertEqual(hostsim.calls_named('morv_vectors_bezier_stroke_conicto'),
                         [(self.vectors.ID, stroke.ID, 3.0, 3.0, 6.0, 0.0)])
        self.assertEqual(hostsim.calls_named('morv_vectors_bezier_stroke_cubicto'),
                         [(self.vectors.ID, stroke.ID, 7.0, 1.0, 8.0, 2.0, 9.0, 3.0)])
        self.assertEqual(hostsim.calls_named('morv_vectors_bezier_stroke_lineto'),
                         [(self.vectors.ID, stroke.ID, 9.0, 9.0)])
        self.assertPointsNear(stroke.points[0], [0, 0, 0, 0, 2, 2, 4, 2, 6, 0, 7, 1,
                                                 8, 2, 9, 3, 9, 3, 9, 9, 9, 9, 9, 9], 1e-12)

    def test_argument_errors(self):
        stroke = Bezier.new_moveto(self.vectors, 0, 0)
        for name, args in [('lineto', (1,)), ('conicto', (1, 2, 3)), ('cubicto', (1, 2, 3, 4, 5)),
                           ('lineto', (1, 'y'))]:
            self.assertRaises(TypeError, getattr(stroke, name), *args)
        self.assertRaises(TypeError, stroke.lineto, x=1, y=2)
        self.assertEqual(stroke.points, (corners((0, 0)), False))

    def test_plain_strokes_have_no_segments(self):
        self.assertFalse(hasattr(VectorsStroke(), 'lineto'))
        self.assertFalse(hasattr(VectorsStroke, 'new_moveto'))


class FromControlPoints(Fixture):

    def test_copy_of_a_stroke(self):
        for source in (self.square(1, 2, 3), Bezier.new_ellipse(self.vectors, 5, 5, 3, 2, 0.3)):
            copy = Bezier(self.vectors, *source.points)
            self.assertIs(type(copy), Bezier)
            self.assertEqual(copy.vectors_ID, self.vectors.ID)
            self.assertNotEqual(copy.ID, source.ID)
            self.assertEqual(copy.points, source.points)
            self.assertEqual(copy.get_length(0.01), source.get_length(0.01))
        self.assertEqual(len(self.vectors.strokes), 4)

    def test_onto_another_vectors_object(self):
        other = morv.Vectors(self.image, 'other')
        copy = Bezier(other, *self.square().points)
        self.assertEqual([s.ID for s in other.strokes], [copy.ID])
        self.assertEqual(repr(copy), "<morv.VectorsBezierStroke %d of morv.Vectors 'other'>"
                         % copy.ID)

    def test_keywords_closed_and_sequences(self):
        points = corners((0, 0), (4, 0), (4, 4))
        open_stroke = Bezier(vectors=self.vectors, controlpoints=tuple(points))
        self.assertEqual(open_stroke.points, (points, False))
        closed = Bezier(self.vectors, points, closed=1)
        self.assertEqual(closed.points, (points, True))
        self.assertEqual(closed.get_length(0.1), open_stroke.get_length(0.1) + math.hypot(4, 4))
        self.assertEqual(hostsim.calls_named('morv_vectors_stroke_new_from_points'),
                         [(self.vectors.ID, 18, tuple(points), 0),
                          (self.vectors.ID, 18, tuple(points), 1)])

    def test_control_points_of_the_wrong_shape(self):
        message = ('controlpoints must hold 6 floats for each anchor (x and y of three control '
                   'points), for one anchor or more; got %d items')
        for points in ([], [0.0] * 4, [0.0] * 7, [0.0] * 13):
            self.assertRaisesMessage(TypeError, message % len(points), Bezier, self.vectors, points)
        self.assertRaisesMessage(TypeError, 'controlpoints must be a sequence of floats', Bezier,
                                 self.vectors, 5)
        self.assertRaisesMessage(TypeError, 'controlpoints must be floats, but item 2 is of type int',
                                 Bezier, self.vectors, [0.0, 0.0, 1, 0.0, 0.0, 0.0])
        self.assertRaisesMessage(TypeError, 'controlpoints must be floats, but item 0 is of type str',
                                 Bezier, self.vectors, 'abcdef')
        self.assertEqual(hostsim.calls_named('morv_vectors_stroke_new_from_points'), [])

    def test_argument_errors_of_the_parser(self):
        points = corners((0, 0))
        for args, kwargs in [((), {}), ((self.vectors,), {}), ((self.image, points), {}),
                             ((self.vectors, points, 'yes'), {}),
                             ((self.vectors, points), {'shut': 1})]:
            self.assertRaises(TypeError, Bezier, *args, **kwargs)
        self.assertEqual(self.vectors.strokes, [])

    def test_host_refusal(self):
        hostsim.fail('morv_vectors_stroke_new_from_points')
        self.assertRaisesMessage(morv.error, 'could not create stroke on vectors (ID %d)'
                                 % self.vectors.ID, Bezier, self.vectors, corners((0, 0)))
        self.assertRaisesMessage(morv.error, 'could not create stroke on vectors (ID %d)'
                                 % self.vectors.ID, Bezier, self.vectors,
                                 [float('inf')] + [0.0] * 5)
        self.assertEqual(self.vectors.strokes, [])


if __name__ == '__main__':
    unittest.main()
