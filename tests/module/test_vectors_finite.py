"""Strokes with huge or tiny finite coordinates: an operation whose result would not be finite
is refused by the host and leaves the stroke exactly as it was, without an exception where the
method reports nothing; one whose result fits is worked out; SVG import refuses both numbers
beyond the doubles and shapes that would not be finite."""
from __future__ import print_function

import math
import sys
import unittest

import hostsim
import morv
import test_vectors
from hostcodes import ORIENTATION_HORIZONTAL, ORIENTATION_VERTICAL

Bezier = morv.VectorsBezierStroke
LARGEST = sys.float_info.max
NOT_FINITE = ': the result would not be finite'


def corners(*anchors):
    """The control points of straight segments: each anchor three times."""
    coords = []
    for x, y in anchors:
        coords.extend([float(x), float(y)] * 3)
    return coords


def svg(body):
    return ('<svg xmlns="http://www.w3.org/2000/svg">%s</svg>' % body).encode('ascii')


class Fixture(test_vectors.Fixture):

    def polygon(self, anchors, closed=0):
        return Bezier(self.vectors, corners(*anchors), closed)

    def assertAllFinite(self, values):
        for i, value in enumerate(values):
            self.assertFalse(math.isinf(value) or math.isnan(value), 'item %d: %r' % (i, value))

    def assertClose(self, got, expected, what):
        """Equal within a relative tolerance, so that values near the largest float compare."""
        self.assertEqual(len(got), len(expected), what)
        for i, (g, e) in enumerate(zip(got, expected)):
            self.assertLessEqual(abs(g - e), 1e-12 * max(1.0, abs(e)),
                                 '%s, item %d: %r != %r' % (what, i, g, e))


class Refused(Fixture):

    # method, its arguments, the stroke's anchors (the one that would overflow last)
    TRANSFORMS = [
        ('scale', (1e308, 1.0), [(0, 0), (1, 1), (10, 2)]),
        ('scale', (-1e308, 1e308), [(2, 3)]),
        ('scale', (1.1, 1.0), [(1, 1), (1.7e308, 0)]),
        ('scale', (1.7e308, 1.7e308), [(0, 0), (2, -2)]),
        ('rotate', (0.0, 0.0, 45.0), [(0, 0), (1.7e308, 1.7e308)]),
        ('rotate', (-1e308, 0.0, 180.0), [(-1e308, 1), (1e308, 0)]),
        ('rotate', (1e308, 1e308, 90.0), [(1e308, 1e308), (-1e308, -1e308)]),
        ('flip', (ORIENTATION_HORIZONTAL, 1e308), [(1e308, 0), (-1e308, 0)]),
        ('flip', (ORIENTATION_VERTICAL, -1.7e308), [(0, -1.7e308), (0, 1e308)]),
        ('flip_free', (1e308, 0.0, 1e308, 1e-300), [(1e308, 5), (-1e308, 5)]),
        ('flip_free', (0.0, 1.7e308, 1.0, 1.7e308), [(0, 1.7e308), (0, -1e308)]),
    ]

    def test_transforms_leave_the_stroke_as_it_was(self):
        for name, args, anchors in self.TRANSFORMS:
            for closed in (0, 1):
                stroke = self.polygon(anchors, closed)
                before = stroke.points
                hostsim.clear_calls()
                self.assertIsNone(getattr(stroke, name)(*args))
                self.assertEqual(hostsim.calls_named('morv_vectors_stroke_' + name),
                                 [(self.vectors.ID, stroke.ID) + args], name)
                self.assertEqual(stroke.points, before, (name, args, closed))

    def test_procedures_say_why(self):
        for name, args, anchors in self.TRANSFORMS:
            stroke = self.polygon(anchors)
            before = stroke.points
            procedure = 'morv-vectors-stroke-' + name.replace('_', '-')
            self.assertRaisesMessage(RuntimeError, procedure + NOT_FINITE,
                                     getattr(morv.pdb, procedure.replace('-', '_')),
                                     self.vectors, stroke.ID, *args)
            self.assertEqual(stroke.points, before, name)

    def test_ellipses_that_would_not_be_finite_make_no_stroke(self):
        kept = self.polygon([(1, 1)])
        for args in [(1e308, 0.0, 1e308, 1.0, 0.0), (0.0, -1e308, 1.0, 1e308, 0.0),
                     (0.0, 0.0, 1.7e308, 1.7e308, math.pi / 4)]:
            hostsim.clear_calls()
            stroke = Bezier.new_ellipse(self.vectors, *args)
            self.assertEqual(hostsim.calls_named('morv_vectors_bezier_stroke_new_ellipse'),
                             [(self.vectors.ID,) + args])
            self.assertEqual((stroke.vectors_ID, stroke.ID), (self.vectors.ID, -1))
            self.assertEqual(stroke.points, ([], False))
            self.assertRaisesMessage(RuntimeError,
                                     'morv-vectors-bezier-stroke-new-ellipse' + NOT_FINITE,
                                     morv.pdb.morv_vectors_bezier_stroke_new_ellipse,
                                     self.vectors, *args)
        self.assertEqual(self.vectors.strokes, [kept])

    def test_lengths_beyond_the_largest_float(self):
        for anchors, closed in [([(-1e308, 0), (1e308, 0)], 0),
                                ([(0, 0), (1e308, 0), (1e308, 1e308), (0, 1e308)], 1),
                                ([(0, 0), (1.7e308, 0)], 1)]:
            stroke = self.polygon(anchors, closed)
            before = stroke.points
            # The host's failure value, as for a stroke it does not know.
            self.assertEqual(stroke.get_length(0.1), -1.0)
            self.assertEqual(stroke.get_length(precision=100.0), -1.0)
            self.assertRaisesMessage(RuntimeError, 'morv-vectors-stroke-get-length' + NOT_FINITE,
                                     morv.pdb.morv_vectors_stroke_get_length, self.vectors,
                                     stroke.ID, 0.1)
            self.assertEqual(stroke.points, before)
        self.assertEqual(self.polygon([(-0.8e308, 0), (0.8e308, 0)]).get_length(0.1), 1.6e308)


class WorkedOut(Fixture):

    def test_transforms_of_huge_strokes_that_fit(self):
        # method, arguments, anchors before, anchors after
        cases = [
            ('rotate', (1e308, -1e308, 90.0), [(1e308, -1e308)], [(1e308, -1e308)]),
            ('rotate', (1e308, 0.0, 180.0), [(1e308, 5), (0.9e308, 0)],
             [(1e308, -5), (1.1e308, 0)]),
            ('rotate', (1.7e308, -1.7e308, 360.0), [(1, 2), (3, 4)], [(1, 2), (3, 4)]),
            ('flip', (ORIENTATION_HORIZONTAL, 1e308), [(1e308, 1), (0.5e308, 2)],
             [(1e308, 1), (1.5e308, 2)]),
            ('flip_free', (-1e308, 0.0, 1e308, 0.0), [(0, 0), (2, 0), (2, 2)],
             [(0, 0), (2, 0), (2, -2)]),
            ('flip_free', (0.0, 0.0, 1e-200, 1e-200), [(0, 0), (2, 0), (2, 1)],
             [(0, 0), (0, 2), (1, 2)]),
            ('flip_free', (0.0, 0.0, 5e-324, 0.0), [(0, 0), (2, 0), (2, 1)],
             [(0, 0), (2, 0), (2, -1)]),
            ('translate', (1e12, -1e12), [(LARGEST, -LARGEST)], [(LARGEST, -LARGEST)]),
        ]
        for name, args, anchors, expected in cases:
            stroke = self.polygon(anchors)
            self.assertIsNone(getattr(stroke, name)(*args))
            self.assertClose(stroke.points[0], corners(*expected), '%s%r' % (name, args))

    def test_huge_angles_turn_by_their_remainder(self):
        for angle in (1e308, -1.7e308, 3.6e300):
            huge, reduced = self.polygon([(1, 2), (30, -4)]), self.polygon([(1, 2), (30, -4)])
            huge.rotate(5, 6, angle)
            reduced.rotate(5, 6, math.fmod(angle, 360.0))
            self.assertEqual(huge.points, reduced.points, angle)
            self.assertNotEqual(huge.points[0], corners((1, 2), (30, -4)), angle)

    def test_conic_between_huge_points(self):
        stroke = self.polygon([(-1e308, 0)])
        self.assertIsNone(stroke.conicto(1e308, 1.5e308, 0.0, -1.5e308))
        # Its handles lie two thirds of the way to the control point.
        self.assertClose(stroke.points[0],
                         [-1e308, 0, -1e308, 0, 1e308 / 3, 1e308, 1e308 / 1.5, 0.5e308,
                          0, -1.5e308, 0, -1.5e308], 'conicto')

    def test_queries_along_a_huge_line(self):
        line = self.polygon([(-1e308, 0), (1e308, 0)])
        self.assertEqual(line.interpolate(1.0), ([-1e308, 0.0, 1e308, 0.0], False))
        self.assertEqual(line.get_point_at_dist(1e308, 0.1), (0.0, 0.0, 0.0, True))
        x, y, slope, valid = line.get_point_at_dist(1.5e308, 0.1)
        self.assertClose([x, y, slope], [0.5e308, 0.0, 0.0], 'point at 1.5e308')
        self.assertIs(valid, True)

    def test_slopes_over_tiny_runs_are_held_at_the_largest_float(self):
        for end, slope in [((1e-310, 1), LARGEST), ((-1e-310, 1), -LARGEST),
                           ((-1e-310, -1), LARGEST), ((1e-300, -1e10), -LARGEST)]:
            line = self.polygon([(0, 0), end])
            result = line.get_point_at_dist(0.5, 0.1)
            self.assertEqual(result[2:], (slope, True), end)

    def test_huge_ellipse_is_measured_as_its_small_copy(self):
        def huge(value):
            return math.ldexp(value, 1014)  # coordinates to about 1.6e307
        small = Bezier.new_ellipse(self.vectors, 50, 60, 40, 30, 0.3)
        large = Bezier.new_ellipse(self.vectors, huge(50), huge(60), huge(40), huge(30), 0.3)
        self.assertEqual(large.points, ([huge(v) for v in small.points[0]], True))
        coords, closed = large.interpolate(huge(0.5))
        self.assertTrue(closed)
        self.assertEqual(len(coords), len(small.interpolate(0.5)[0]))
        self.assertAllFinite(coords)
        self.assertClose([large.get_length(huge(0.01))], [huge(small.get_length(0.01))], 'length')


class Import(Fixture):

    def test_numbers_beyond_the_doubles_are_refused(self):
        for body, reason in [
                ("<path d='M 0 0 L 1e309 0'/>", "bad path data: missing or bad numbers for 'L'"),
                ("<rect transform='scale(-1e999)' width='1' height='1'/>",
                 "bad transform 'scale(-1e999)'"),
                ("<rect width='1e400' height='1'/>", "bad length '1e400'")]:
            self.assertRaisesMessage(morv.error, 'Vectors import failed: '
                                     'morv-vectors-import-from-string: ' + reason,
                                     morv.vectors_import_from_string, self.image, svg(body))
        self.assertEqual(self.image.vectors, [])

    def test_shapes_that_would_not_be_finite_are_refused(self):
        for body, element in [("<path transform='scale(1e308)' d='M 0 0 L 10 10'/>", 'path'),
                              ("<rect x='1e308' width='1e308' height='1'/>", 'rect'),
                              ("<circle cx='1e308' r='1e308'/>", 'circle')]:
            self.assertRaisesMessage(
                morv.error, 'Vectors import failed: morv-vectors-import-from-string: the %s '
                "element's coordinates would not be finite" % element,
                morv.vectors_import_from_string, self.image,
                svg("<rect width='5' height='5'/>" + body))
        self.assertRaisesMessage(
            morv.error, "Vectors import failed: morv-vectors-import-from-string: length "
            "'1e308in' would not be finite", morv.vectors_import_from_string, self.image,
            svg("<rect width='1e308in' height='1'/>"))
        self.assertEqual(self.image.vectors, [])

    def test_arc_between_the_largest_coordinates(self):
        vectors, = morv.vectors_import_from_string(
            self.image, svg("<path d='M -1e308 0 A 1 1 0 0 1 1e308 0'/>"))
        small, = morv.vectors_import_from_string(
            self.image, svg("<path d='M -1 0 A 0.01 0.01 0 0 1 1 0'/>"))
        points, closed = vectors.strokes[0].points
        self.assertAllFinite(points)
        self.assertClose(points, [v * 1e308 for v in small.strokes[0].points[0]], 'arc')
        self.assertFalse(closed)


if __name__ == '__main__':
    unittest.main()
