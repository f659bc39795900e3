"""The selection tools and the bucket fill, each set against an independent reference under
Python 3 (NumPy, SciPy, Pillow, OpenCV; skipped under 2.7 where they are not):

- shapes (ellipse, polygon, rounded rectangle) against Pillow's ImageDraw drawing the shape 8
  times larger and scaled down by box filtering: both thresholded at half, intersection over
  union at least 0.99 (antialiased or not); a rectangle on whole pixels exactly;
- the channel operations (add, subtract, replace, intersect) against NumPy's clipped sums,
  differences and minima, exactly;
- grow, shrink and border against scipy.ndimage's grey dilation and erosion with the disc the
  host documents (dx * dx + dy * dy <= r * r, outside unselected), exactly;
- feather against scipy.ndimage.gaussian_filter with the documented deviation
  (radius / sqrt(2 ln 255)), the kernel out to the radius, outside 0: within 1 level;
- flood against scipy.ndimage.binary_fill_holes, exactly;
- select by colour against NumPy distances (hue, saturation and value from OpenCV's HSV of
  floats): exactly, antialiased within 1 level, HSV criteria at most 0.2% of pixels off (where
  a distance falls within rounding of the threshold);
- contiguous selection and the bucket fill against scipy.ndimage.label's 4-connected component
  of the point, exactly; the bucket fill's painting against the normal-mode formula within 1;
- on a real photograph too (build/photos).
Thread counts 1, 2 and 7 give the same bytes."""
from __future__ import division

import ctypes
import math
import unittest

import hostlib
import hostsim
import morv
from hostcase import HostTestCase
from hostcodes import (CHANNEL_OP_ADD, CHANNEL_OP_INTERSECT, CHANNEL_OP_REPLACE,
                       CHANNEL_OP_SUBTRACT, GRAY, GRAY_IMAGE, INDEXED, INDEXED_IMAGE, RGB,
                       RGB_IMAGE, RGBA_IMAGE,
                       SELECT_CRITERION_ALPHA, SELECT_CRITERION_BLUE, SELECT_CRITERION_COMPOSITE,
                       SELECT_CRITERION_GREEN, SELECT_CRITERION_HUE, SELECT_CRITERION_RED,
                       SELECT_CRITERION_SATURATION, SELECT_CRITERION_VALUE)

try:
    import numpy
    import scipy.ndimage as ndimage
    import cv2
    from PIL import Image as PILImage, ImageDraw
except ImportError:  # Python 2.7 here has none of them
    numpy = None

try:
    from imagefiles import photo
except ImportError:
    photo = None

pdb = morv.pdb
BPP = {RGB_IMAGE: 3, RGBA_IMAGE: 4, GRAY_IMAGE: 1}
SCALE = 8  # Pillow draws the reference shapes this much larger
needs_references = unittest.skipIf(numpy is None, 'NumPy, SciPy, OpenCV and Pillow (Python 3)')


def new_image(width, height, layer_type=RGB_IMAGE):
    image = morv.Image(width, height, GRAY if layer_type == GRAY_IMAGE else RGB)
    layer = morv.Layer(image, 'layer', width, height, layer_type, 100.0, 0)
    image.add_layer(layer, 0)
    return image, layer


def read(drawable):
    region = drawable.get_pixel_rgn(0, 0, drawable.width, drawable.height, False, False)
    data = numpy.frombuffer(region[:, :], numpy.uint8)
    return data.reshape(drawable.height, drawable.width, -1).squeeze(2) if data.size == (
        drawable.width * drawable.height) else data.reshape(drawable.height, drawable.width, -1)


def write(drawable, values):
    region = drawable.get_pixel_rgn(0, 0, drawable.width, drawable.height, True, False)
    region[:, :] = numpy.ascontiguousarray(values, numpy.uint8).tobytes()


def selection(image):
    return read(image.selection)


def disc(radius):
    y, x = numpy.mgrid[-radius:radius + 1, -radius:radius + 1]
    return x * x + y * y <= radius * radius


def iou(a, b):
    return (a & b).sum() / max((a | b).sum(), 1)


def pillow_coverage(width, height, draw):
    """The shape drawn by Pillow at SCALE times the size, box-filtered back down."""
    big = PILImage.new('L', (width * SCALE, height * SCALE), 0)
    draw(ImageDraw.Draw(big), SCALE)
    return numpy.asarray(big.resize((width, height), PILImage.BOX))


def blocks(height, width, colours, size, seed):
    """A picture of square blocks of a few colours: regions with edges for the fills."""
    random = numpy.random.RandomState(seed)
    shape = ((height + size - 1) // size, (width + size - 1) // size)
    cells = random.randint(0, len(colours), shape)
    picture = numpy.asarray(colours, numpy.uint8)[cells]
    return numpy.repeat(numpy.repeat(picture, size, 0), size, 1)[:height, :width]


def distances(rgba, colour, criterion, alpha):
    """How far each pixel lies from the colour by the criterion, as the host documents it."""
    wide = rgba.astype(numpy.float64)
    difference = numpy.abs(wide - numpy.asarray(colour, numpy.float64))
    if criterion == SELECT_CRITERION_COMPOSITE:
        found = difference[..., :3].max(-1)
        return numpy.maximum(found, difference[..., 3]) if alpha else found
    if criterion in (SELECT_CRITERION_RED, SELECT_CRITERION_GREEN, SELECT_CRITERION_BLUE):
        return difference[..., criterion - SELECT_CRITERION_RED]
    if criterion == SELECT_CRITERION_ALPHA:
        return difference[..., 3]
    hsv = cv2.cvtColor(rgba[..., :3].astype(numpy.float32) / 255.0, cv2.COLOR_RGB2HSV)
    mine = cv2.cvtColor(numpy.asarray([[colour[:3]]], numpy.float32) / 255.0, cv2.COLOR_RGB2HSV)
    if criterion == SELECT_CRITERION_HUE:
        turn = numpy.abs(hsv[..., 0].astype(numpy.float64) - mine[0, 0, 0])
        return numpy.minimum(turn, 360.0 - turn) * 255.0 / 180.0
    channel = 1 if criterion == SELECT_CRITERION_SATURATION else 2
    return numpy.abs(hsv[..., channel].astype(numpy.float64) - mine[0, 0, channel]) * 255.0


def expected_mask(d, threshold, antialias):
    inside = d <= threshold
    if not antialias:
        return numpy.where(inside, 255, 0).astype(numpy.uint8)
    return numpy.where(inside, numpy.floor(255.0 * (1.0 - d / (threshold + 1.0)) + 0.5),
                       0).astype(numpy.uint8)


def component(inside, x, y):
    labels, _ = ndimage.label(inside)  # 4-connected: side by side or above one another
    return labels == labels[y, x]


def as_rgba(pixels):
    if pixels.ndim == 2:
        pixels = pixels[..., None]
    if pixels.shape[2] == 1:
        pixels = numpy.repeat(pixels, 3, 2)
    if pixels.shape[2] == 3:
        opaque = numpy.full(pixels.shape[:2] + (1,), 255, numpy.uint8)
        pixels = numpy.concatenate([pixels, opaque], 2)
    return pixels


@needs_references
class Shapes(HostTestCase):

    CASES = [  # image size, shape, box
        ((64, 48), 'ellipse', (5.5, 4.25, 50.0, 37.0)),
        ((200, 150), 'ellipse', (-20.0, 10.5, 150.25, 160.0)),
        ((31, 97), 'ellipse', (2.0, 3.0, 25.0, 90.0)),
        ((120, 90), 'round', (10.5, 8.0, 90.0, 70.0, 20.0)),
        ((300, 70), 'round', (3.0, 2.0, 280.0, 60.0, 12.5)),
        ((100, 100), 'polygon', [(10.0, 10.0), (90.0, 20.5), (60.0, 90.0), (20.0, 70.0)]),
        ((160, 90), 'polygon', [(5.0, 80.0), (80.0, 4.0), (155.0, 85.0), (80.0, 40.0)]),
        ((257, 130), 'polygon', [(0.0, 0.0), (256.5, 10.0), (120.0, 129.0)]),
        # across the seam of two of cairo's blocks of columns (4096)
        ((5000, 40), 'ellipse', (3000.5, 2.0, 1900.0, 36.0)),
        ((4200, 30), 'polygon', [(3800.0, 0.5), (4195.0, 10.0), (3900.5, 29.5)]),
    ]

    def host_shape(self, image, shape, box, antialias):
        if shape == 'ellipse':
            pdb.morv_image_select_ellipse(image, CHANNEL_OP_REPLACE, *box + (antialias, 0.0))
        elif shape == 'round':
            x, y, w, h, r = box
            pdb.morv_image_select_round_rectangle(image, CHANNEL_OP_REPLACE, x, y, w, h, r, r,
                                                  antialias, 0.0)
        else:
            flat = [v for point in box for v in point]
            pdb.morv_image_select_polygon(image, CHANNEL_OP_REPLACE, len(flat), flat, antialias,
                                          0.0)

    def reference(self, size, shape, box):
        def draw(canvas, s):
            if shape == 'ellipse':
                x, y, w, h = box
                canvas.ellipse([x * s, y * s, (x + w) * s - 1, (y + h) * s - 1], fill=255)
            elif shape == 'round':
                x, y, w, h, r = box
                canvas.rounded_rectangle([x * s, y * s, (x + w) * s - 1, (y + h) * s - 1],
                                         radius=r * s, fill=255)
            else:
                canvas.polygon([(px * s, py * s) for px, py in box], fill=255)
        return pillow_coverage(size[0], size[1], draw)

    def test_shapes_match_pillow(self):
        for size, shape, box in self.CASES:
            reference = self.reference(size, shape, box) >= 128
            for antialias in (1, 0):
                image, _ = new_image(*size)
                self.host_shape(image, shape, box, antialias)
                mine = selection(image)
                if not antialias:
                    self.assertEqual(set(numpy.unique(mine)) - set([0, 255]), set())
                score = iou(mine >= 128, reference)
                self.assertGreaterEqual(score, 0.99, (size, shape, box, antialias, score))

    def test_antialiased_edges_are_partial_and_the_inside_full(self):
        image, _ = new_image(64, 48)
        pdb.morv_image_select_ellipse(image, CHANNEL_OP_REPLACE, 5.5, 4.25, 50.0, 37.0, 1, 0.0)
        mine = selection(image)
        self.assertEqual(mine[22, 30], 255)
        self.assertEqual(mine[0, 0], 0)
        self.assertGreater(((mine > 0) & (mine < 255)).sum(), 100)  # the edge

    def test_a_rectangle_on_whole_pixels_is_exact(self):
        image, _ = new_image(70, 40)
        pdb.morv_image_select_rectangle(image, CHANNEL_OP_REPLACE, 64.0, 3.0, 50.0, 20.0, 1, 0.0)
        expected = numpy.zeros((40, 70), numpy.uint8)
        expected[3:23, 64:] = 255
        numpy.testing.assert_array_equal(selection(image), expected)

    def test_a_half_pixel_edge_selects_half(self):
        image, _ = new_image(10, 10)
        pdb.morv_image_select_rectangle(image, CHANNEL_OP_REPLACE, 2.5, 0.0, 5.0, 10.0, 1, 0.0)
        row = selection(image)[5]
        self.assertEqual(list(row[3:7]), [255] * 4)
        self.assertTrue(all(abs(int(v) - 128) <= 1 for v in (row[2], row[7])), row)

    def test_feathered_shapes_blur_by_the_documented_gaussian(self):
        image, _ = new_image(90, 70)
        pdb.morv_image_select_rectangle(image, CHANNEL_OP_REPLACE, 20.0, 15.0, 40.0, 30.0, 0, 6.0)
        hard = numpy.zeros((70, 90))
        hard[15:45, 20:60] = 255.0
        sigma = 6.0 / math.sqrt(2.0 * math.log(255.0))
        expected = ndimage.gaussian_filter(hard, sigma, mode='constant', truncate=6.0 / sigma)
        difference = numpy.abs(selection(image).astype(float) - expected)
        self.assertLessEqual(difference.max(), 1.0)


@needs_references
class Operations(HostTestCase):

    def test_operations_follow_numpy(self):
        expect = {
            CHANNEL_OP_ADD: lambda a, b: numpy.minimum(a + b, 255),
            CHANNEL_OP_SUBTRACT: lambda a, b: numpy.maximum(a - b, 0),
            CHANNEL_OP_REPLACE: lambda a, b: b,
            CHANNEL_OP_INTERSECT: lambda a, b: numpy.minimum(a, b),
        }
        shape = (11.3, 7.6, 50.2, 31.1, 1, 4.0)
        apart, _ = new_image(80, 60)
        pdb.morv_image_select_ellipse(apart, CHANNEL_OP_REPLACE, *shape)
        second = selection(apart).astype(int)
        for operation, combine in sorted(expect.items()):
            image, _ = new_image(80, 60)
            pdb.morv_image_select_rectangle(image, CHANNEL_OP_REPLACE, 30.5, 20.25, 45.0, 33.0, 1,
                                            3.0)
            first = selection(image).astype(int)
            pdb.morv_image_select_ellipse(image, operation, *shape)
            numpy.testing.assert_array_equal(selection(image), combine(first, second),
                                             'operation %d' % operation)

    def test_all_none_invert_and_sharpen(self):
        image, _ = new_image(70, 50)
        pdb.morv_image_select_ellipse(image, CHANNEL_OP_REPLACE, 3.5, 2.5, 60.0, 40.0, 1, 2.0)
        soft = selection(image).astype(int)
        pdb.morv_selection_invert(image)
        numpy.testing.assert_array_equal(selection(image), 255 - soft)
        pdb.morv_selection_sharpen(image)
        numpy.testing.assert_array_equal(selection(image), numpy.where(255 - soft >= 128, 255, 0))
        pdb.morv_selection_all(image)
        self.assertTrue((selection(image) == 255).all())
        pdb.morv_selection_none(image)
        self.assertTrue((selection(image) == 0).all())
        self.assertEqual(pdb.morv_selection_bounds(image), (0, 0, 0, 70, 50))


@needs_references
class Morphology(HostTestCase):

    def loaded(self, values):
        image, _ = new_image(values.shape[1], values.shape[0])
        write(image.selection, values)
        return image

    def fixtures(self):
        random = numpy.random.RandomState(5)
        binary = numpy.zeros((83, 131), numpy.uint8)
        binary[10:40, 20:70] = 255
        binary[50:80, 90:125] = 255
        binary[0:6, 0:131] = 255  # along the edge
        binary[60, 10] = 255  # a lone pixel
        gray = (ndimage.uniform_filter(random.randint(0, 256, (70, 97)).astype(float), 5) * 1.0)
        return [('binary', binary), ('gray', gray.astype(numpy.uint8))]

    def test_grow_shrink_and_border_match_scipy(self):
        for name, values in self.fixtures():
            for radius in (1, 3, 8):
                footprint = disc(radius)
                dilated = ndimage.grey_dilation(values, footprint=footprint, mode='constant',
                                                cval=0)
                eroded = ndimage.grey_erosion(values, footprint=footprint, mode='constant', cval=0)
                for procedure, expected in (('grow', dilated), ('shrink', eroded),
                                            ('border', dilated - eroded)):
                    image = self.loaded(values)
                    getattr(pdb, 'morv_selection_' + procedure)(image, radius)
                    numpy.testing.assert_array_equal(selection(image), expected,
                                                     '%s %s %d' % (name, procedure, radius))

    def test_a_radius_of_0_grows_and_shrinks_nothing(self):
        _, values = self.fixtures()[1]
        for procedure in (pdb.morv_selection_grow, pdb.morv_selection_shrink):
            image = self.loaded(values)
            procedure(image, 0)
            numpy.testing.assert_array_equal(selection(image), values)

    def test_feather_matches_a_gaussian(self):
        for name, values in self.fixtures():
            for radius in (1.5, 4.0, 13.0):
                image = self.loaded(values)
                pdb.morv_selection_feather(image, radius)
                sigma = radius / math.sqrt(2.0 * math.log(255.0))
                expected = ndimage.gaussian_filter(values.astype(float), sigma, mode='constant',
                                                   truncate=math.ceil(radius) / sigma)
                difference = numpy.abs(selection(image).astype(float) - expected)
                self.assertLessEqual(difference.max(), 1.0, (name, radius))

    def test_flood_fills_holes_as_scipy_does(self):
        values = numpy.zeros((60, 90), numpy.uint8)
        values[5:40, 5:50] = 255
        values[12:30, 12:40] = 0  # a hole
        values[45:58, 60:88] = 255
        values[48:55, 63:70] = 0  # another
        values[48:52, 80:88] = 0  # open to the outside of its ring: no hole
        values[0:20, 60:62] = 255
        image = self.loaded(values)
        pdb.morv_selection_flood(image)
        expected = ndimage.binary_fill_holes(values > 0)
        numpy.testing.assert_array_equal(selection(image), numpy.where(expected, 255, 0))

    def test_flood_fills_a_soft_ring_to_its_lowest_wall(self):
        values = numpy.zeros((30, 30), numpy.uint8)
        values[5:25, 5:25] = 200
        values[5:10, 12] = 90  # the lowest way through the wall
        values[10:20, 10:20] = 30  # the hollow
        image = self.loaded(values)
        pdb.morv_selection_flood(image)
        got = selection(image)
        self.assertTrue((got[10:20, 10:20] == 90).all(), got[10:20, 10:20])
        self.assertTrue((got[0:5, :] == 0).all())
        self.assertTrue((got[5:10, 12] == 90).all())
        self.assertTrue((got[10:20, 5:10] == 200).all())


@needs_references
class ByColour(HostTestCase):

    def noisy(self, width=97, height=71, layer_type=RGBA_IMAGE, seed=3):
        image, layer = new_image(width, height, layer_type)
        random = numpy.random.RandomState(seed)
        pixels = random.randint(0, 256, (height, width, BPP[layer_type])).astype(numpy.uint8)
        smooth = ndimage.uniform_filter(pixels.astype(float), (7, 7, 0)).astype(numpy.uint8)
        write(layer, smooth)
        return image, layer, smooth

    def test_every_criterion_matches_numpy(self):
        image, layer, pixels = self.noisy()
        rgba = as_rgba(pixels)
        colour = (130, 120, 128, 127)
        for criterion in range(8):
            for threshold, antialias in ((6.5, 0), (9.5, 1), (0.0, 0)):
                pdb.morv_image_select_color(image, CHANNEL_OP_REPLACE, layer, colour, threshold,
                                            criterion, 0, antialias, 0.0)
                expected = expected_mask(distances(rgba, colour, criterion, True), threshold,
                                         antialias)
                got = selection(image).astype(int)
                off = numpy.abs(got - expected) > (1 if antialias else 0)
                allowed = 0.002 * off.size if criterion >= SELECT_CRITERION_HUE and \
                    criterion != SELECT_CRITERION_ALPHA else 0
                self.assertLessEqual(off.sum(), allowed, (criterion, threshold, antialias))
                if criterion == SELECT_CRITERION_COMPOSITE and threshold > 0:
                    self.assertGreater((got > 0).sum(), 50)  # the case selects something

    def test_gray_drawables_compare_with_the_colours_luminance(self):
        image, layer, pixels = self.noisy(layer_type=GRAY_IMAGE)
        pixels = pixels[..., 0]
        colour = (0.6, 0.4, 0.5)
        gray = int(round((0.2126 * 0.6 + 0.7152 * 0.4 + 0.0722 * 0.5) * 255))
        pdb.morv_image_select_color(image, CHANNEL_OP_REPLACE, layer, colour, 4.5,
                                    SELECT_CRITERION_COMPOSITE, 0, 0, 0.0)
        expected = numpy.where(numpy.abs(pixels.astype(int) - gray) <= 4.5, 255, 0)
        numpy.testing.assert_array_equal(selection(image), expected)

    def test_contiguous_matches_scipy_label(self):
        image, layer, pixels = self.noisy()
        rgba = as_rgba(pixels)
        for (x, y), threshold, criterion, antialias in (((40, 30), 20.5, 0, 0),
                                                        ((3, 60), 25.5, 1, 1),
                                                        ((96, 0), 12.5, 7, 0)):
            pdb.morv_image_select_contiguous_color(image, CHANNEL_OP_REPLACE, layer, x + 0.7, y,
                                                   threshold, criterion, 0, antialias, 0.0)
            d = distances(rgba, rgba[y, x].astype(int), criterion, True)
            inside = component(d <= threshold, x, y)
            expected = numpy.where(inside, expected_mask(d, threshold, antialias), 0)
            got = selection(image).astype(int)
            self.assertLessEqual(numpy.abs(got - expected).max(), 1 if antialias else 0)
            self.assertGreater(inside.sum(), 1)
            self.assertLess(inside.sum(), (d <= threshold).sum() + 1)

    def test_an_offset_layer_selects_where_it_lies(self):
        image = morv.Image(60, 40, RGB)
        layer = morv.Layer(image, 'small', 30, 20, RGB_IMAGE, 100.0, 0)
        image.add_layer(layer, 0)
        layer.set_offsets(40, -5)
        write(layer, numpy.full((20, 30, 3), 77, numpy.uint8))
        pdb.morv_image_select_color(image, CHANNEL_OP_REPLACE, layer, (77, 77, 77), 0.0, 0, 0, 0,
                                    0.0)
        expected = numpy.zeros((40, 60), numpy.uint8)
        expected[0:15, 40:60] = 255
        numpy.testing.assert_array_equal(selection(image), expected)
        pdb.morv_image_select_contiguous_color(image, CHANNEL_OP_REPLACE, layer, 0.0, 0.0, 0.0, 0,
                                               0, 0, 0.0)
        numpy.testing.assert_array_equal(selection(image), expected)

    def test_sample_merged_matches_the_composited_layers(self):
        image, bottom = new_image(80, 50)
        picture = blocks(50, 80, [(200, 30, 30), (30, 200, 30), (30, 30, 200)], 10, 1)
        write(bottom, picture)
        top = morv.Layer(image, 'top', 80, 50, RGBA_IMAGE, 100.0, 0)
        image.add_layer(top, 0)
        cover = numpy.zeros((50, 80, 4), numpy.uint8)
        cover[:, :40] = (200, 30, 30, 255)  # red over the left half
        write(top, cover)
        merged = numpy.where(cover[..., 3:] == 255, cover[..., :3], picture)
        colour = (200, 30, 30)
        for merge, seen in ((1, merged), (0, picture)):
            pdb.morv_image_select_color(image, CHANNEL_OP_REPLACE, bottom, colour, 10.5, 0, merge,
                                        0, 0.0)
            expected = numpy.where(numpy.abs(seen.astype(int) - colour).max(2) <= 10.5, 255, 0)
            numpy.testing.assert_array_equal(selection(image), expected, 'merged %d' % merge)
            pdb.morv_image_select_contiguous_color(image, CHANNEL_OP_REPLACE, bottom, 5.0, 5.0,
                                                   10.5, 0, merge, 0, 0.0)
            seed = seen[5, 5].astype(int)
            inside = component(numpy.abs(seen.astype(int) - seed).max(2) <= 10.5, 5, 5)
            numpy.testing.assert_array_equal(selection(image), numpy.where(inside, 255, 0))

    def test_indexed_drawables_match_their_colormaps_colours(self):
        image = morv.Image(30, 20, INDEXED)
        image.colormap = bytes(bytearray([255, 0, 0, 0, 250, 0, 0, 0, 255]))
        layer = morv.Layer(image, 'indexed', 30, 20, INDEXED_IMAGE, 100.0, 0)
        image.add_layer(layer, 0)
        indices = blocks(20, 30, [(0,), (1,), (2,)], 5, 4)[..., 0]
        write(layer, indices)
        pdb.morv_image_select_color(image, CHANNEL_OP_REPLACE, layer, (0, 255, 0), 5.5, 0, 0, 0,
                                    0.0)
        numpy.testing.assert_array_equal(selection(image), numpy.where(indices == 1, 255, 0))
        pdb.morv_selection_none(image)
        morv.set_foreground((0, 0, 250))
        y, x = [int(v[0]) for v in numpy.nonzero(indices == 0)]
        pdb.morv_edit_bucket_fill(layer, 0, x, y, 0.0, 0)
        expected = indices.copy()
        expected[component(indices == 0, x, y)] = 2  # the nearest entry of the colour
        numpy.testing.assert_array_equal(read(layer), expected)

    def test_a_photograph(self):
        if photo is None:
            self.skipTest('no photographs helper')
        path = photo(self, 'chelsea.png')
        image = pdb.file_load(path, path)
        layer = image.active_layer
        pixels = read(layer)
        rgba = as_rgba(pixels)
        x, y = 300, 150  # the cat's fur
        seed = rgba[y, x].astype(int)
        for criterion, threshold in ((SELECT_CRITERION_COMPOSITE, 30.5),
                                     (SELECT_CRITERION_GREEN, 12.5)):
            d = distances(rgba, seed, criterion, layer.has_alpha)
            colour = tuple(int(v) for v in seed)
            pdb.morv_image_select_color(image, CHANNEL_OP_REPLACE, layer, colour, threshold,
                                        criterion, 0, 0, 0.0)
            numpy.testing.assert_array_equal(selection(image), expected_mask(d, threshold, False))
            pdb.morv_image_select_contiguous_color(image, CHANNEL_OP_REPLACE, layer, x, y,
                                                   threshold, criterion, 0, 0, 0.0)
            inside = component(d <= threshold, x, y)
            self.assertGreater(inside.sum(), 200)
            numpy.testing.assert_array_equal(selection(image), numpy.where(inside, 255, 0))


@needs_references
class BucketFill(HostTestCase):

    COLOURS = [(250, 10, 10), (10, 250, 10), (240, 240, 240), (12, 12, 12)]

    def scene(self, layer_type=RGB_IMAGE, seed=2):
        image, layer = new_image(90, 70, layer_type)
        picture = blocks(70, 90, self.COLOURS, 9, seed)
        if layer_type == RGBA_IMAGE:
            alpha = blocks(70, 90, [(255,), (128,), (40,)], 13, seed + 1)
            picture = numpy.concatenate([picture, alpha], 2)
        write(layer, picture)
        morv.set_foreground((0, 0, 255))
        morv.set_background((255, 255, 0))
        return image, layer, picture

    def region(self, picture, x, y, threshold):
        rgba = as_rgba(picture)
        d = numpy.abs(rgba.astype(int) - rgba[y, x].astype(int)).max(2)
        return component(d <= threshold, x, y)

    def test_fills_the_region_numpy_finds(self):
        image, layer, picture = self.scene()
        region = self.region(picture, 40, 30, 15.0)
        pdb.morv_edit_bucket_fill(layer, 0, 40.0, 30.0, 15.0, 0)
        expected = picture.copy()
        expected[region] = (0, 0, 255)
        numpy.testing.assert_array_equal(read(layer), expected)
        self.assertGreater(region.sum(), 40)

    def test_inside_the_selection_only_and_by_its_coverage(self):
        image, layer, picture = self.scene()
        pdb.morv_image_select_rectangle(image, CHANNEL_OP_REPLACE, 20.5, 10.0, 50.0, 45.0, 1, 0.0)
        coverage = selection(image).astype(int)
        region = self.region(picture, 40, 30, 15.0)
        pdb.morv_edit_bucket_fill(layer, 1, 40.0, 30.0, 15.0, 0)
        amount = numpy.where(region, coverage, 0)[..., None]
        expected = (picture * (255 - amount) + numpy.array((255, 255, 0)) * amount) / 255.0
        difference = numpy.abs(read(layer).astype(float) - expected)
        self.assertLessEqual(difference.max(), 1.0)
        self.assertTrue((read(layer)[~region] == picture[~region]).all())

    def test_alpha_layers_paint_over_and_locked_alpha_stays(self):
        for locked in (False, True):
            image, layer, picture = self.scene(RGBA_IMAGE)
            layer.lock_alpha = locked
            region = self.region(picture, 40, 30, 15.0)
            pdb.morv_edit_bucket_fill(layer, 0, 40.0, 30.0, 15.0, 0)
            got = read(layer)
            expected = picture.copy()
            expected[region, :3] = (0, 0, 255)
            if not locked:
                expected[region, 3] = 255
            numpy.testing.assert_array_equal(got, expected, 'locked' if locked else 'unlocked')

    def test_sample_merged_finds_the_region_in_the_composite(self):
        image, layer, picture = self.scene()
        top = morv.Layer(image, 'top', 90, 70, RGBA_IMAGE, 100.0, 0)
        image.add_layer(top, 0)
        cover = numpy.zeros((70, 90, 4), numpy.uint8)
        cover[:, 45:] = (12, 12, 12, 255)
        write(top, cover)
        merged = numpy.where(cover[..., 3:] == 255, cover[..., :3], picture)
        region = self.region(merged, 60, 30, 15.0)
        pdb.morv_edit_bucket_fill(layer, 0, 60.0, 30.0, 15.0, 1)
        expected = picture.copy()
        expected[region] = (0, 0, 255)
        numpy.testing.assert_array_equal(read(layer), expected)

    def test_a_photograph(self):
        if photo is None:
            self.skipTest('no photographs helper')
        path = photo(self, 'coffee.png')
        image = pdb.file_load(path, path)
        layer = image.active_layer
        picture = read(layer).copy()
        x, y = 200, 100
        region = self.region(picture, x, y, 25.0)
        morv.set_foreground((255, 0, 255))
        pdb.morv_edit_bucket_fill(layer, 0, x, y, 25.0, 0)
        expected = picture.copy()
        expected[region, :3] = (255, 0, 255)
        self.assertGreater(region.sum(), 100)
        numpy.testing.assert_array_equal(read(layer), expected)


class Reading(HostTestCase):

    def test_bounds_value_save_and_load(self):
        image, layer = new_image(40, 30)
        self.assertEqual(pdb.morv_selection_bounds(image), (0, 0, 0, 40, 30))
        pdb.morv_image_select_rectangle(image, CHANNEL_OP_REPLACE, 5.0, 6.0, 10.0, 4.0, 0, 0.0)
        self.assertEqual(pdb.morv_selection_bounds(image), (1, 5, 6, 15, 10))
        self.assertEqual(pdb.morv_selection_value(image, 5, 6), 255)
        self.assertEqual(pdb.morv_selection_value(image, 15, 6), 0)
        saved = pdb.morv_selection_save(image)
        self.assertEqual(image.channels, [saved])
        self.assertEqual(image.active_channel, saved)
        self.assertEqual(saved.get_pixel(7, 7), (255,))
        pdb.morv_selection_none(image)
        pdb.morv_image_select_rectangle(image, CHANNEL_OP_REPLACE, 0.0, 0.0, 7.0, 7.0, 0, 0.0)
        pdb.morv_selection_load(saved, CHANNEL_OP_INTERSECT)
        self.assertEqual(pdb.morv_selection_bounds(image), (1, 5, 6, 7, 7))

    def test_a_layer_mask_loads_where_its_layer_lies(self):
        image = morv.Image(30, 20, RGB)
        layer = morv.Layer(image, 'small', 10, 10, RGBA_IMAGE, 100.0, 0)
        image.add_layer(layer, 0)
        layer.set_offsets(15, 5)
        mask = layer.create_mask(0)  # white: all of the layer
        layer.add_mask(mask)
        pdb.morv_selection_load(mask, CHANNEL_OP_REPLACE)
        self.assertEqual(pdb.morv_selection_bounds(image), (1, 15, 5, 25, 15))

    def test_select_item_takes_alpha_channels_and_vectors(self):
        image, layer = new_image(30, 20, RGBA_IMAGE)
        layer.set_pixel(4, 5, (1, 2, 3, 200))
        pdb.morv_image_select_item(image, CHANNEL_OP_REPLACE, layer.ID)
        self.assertEqual(pdb.morv_selection_bounds(image), (1, 4, 5, 5, 6))
        self.assertEqual(pdb.morv_selection_value(image, 4, 5), 200)
        opaque = morv.Layer(image, 'opaque', 6, 4, RGB_IMAGE, 100.0, 0)
        image.add_layer(opaque, 0)
        opaque.set_offsets(20, 10)
        pdb.morv_image_select_item(image, CHANNEL_OP_ADD, opaque.ID)
        self.assertEqual(pdb.morv_selection_bounds(image), (1, 4, 5, 26, 14))
        vectors = morv.Vectors(image, 'path')
        morv.VectorsBezierStroke(vectors, [2.0, 2.0] * 3 + [12.0, 2.0] * 3 + [12.0, 8.0] * 3 +
                                 [2.0, 8.0] * 3, 1)
        pdb.morv_image_select_item(image, CHANNEL_OP_REPLACE, vectors.ID)
        self.assertEqual(pdb.morv_selection_bounds(image), (1, 2, 2, 12, 8))

    def test_float_cuts_the_selected_part(self):
        image, layer = new_image(20, 10, RGB_IMAGE)
        layer.fill(2)  # white
        morv.set_background((0, 0, 0))
        pdb.morv_image_select_rectangle(image, CHANNEL_OP_REPLACE, 2.0, 3.0, 4.0, 5.0, 0, 0.0)
        floating = pdb.morv_selection_float(layer, 10, -1)
        self.assertEqual(image.floating_selection, floating)
        self.assertEqual((floating.offsets, floating.width, floating.height), ((12, 2), 4, 5))
        self.assertEqual(floating.get_pixel(0, 0), (255, 255, 255, 255))
        self.assertEqual(layer.get_pixel(3, 4), (0, 0, 0))  # the background left behind
        self.assertEqual(layer.get_pixel(7, 4), (255, 255, 255))
        self.assertRaisesMessage(RuntimeError, 'morv-selection-float: image (ID %d) already has '
                                 'a floating selection' % image.ID, pdb.morv_selection_float,
                                 layer, 0, 0)


class Refusals(HostTestCase):

    def test_bad_arguments_are_refused_before_any_pixel_changes(self):
        image, layer = new_image(20, 10, RGBA_IMAGE)
        layer.set_pixel(1, 1, (9, 9, 9, 9))
        pdb.morv_image_select_rectangle(image, CHANNEL_OP_REPLACE, 1.0, 1.0, 5.0, 5.0, 0, 0.0)
        other, other_layer = new_image(5, 5)
        stray = morv.Layer(image, 'stray', 5, 5, RGB_IMAGE, 100.0, 0)
        before = (image.selection.get_pixel_rgn(0, 0, 20, 10, False, False)[:, :],
                  layer.get_pixel_rgn(0, 0, 20, 10, False, False)[:, :])
        cases = [
            (lambda: pdb.morv_image_select_polygon(image, 2, 4, [0.0, 0.0, 5.0, 5.0], 0, 0.0),
             'morv-image-select-polygon: points: a polygon needs 3 points at least, not 2'),
            (lambda: pdb.morv_image_select_polygon(image, 2, 7, [0.0] * 7, 0, 0.0),
             'morv-image-select-polygon: points: num-coords 7 is odd; the points are pairs of x '
             'and y'),
            (lambda: pdb.morv_image_select_ellipse(image, 2, 0.0, 0.0, 5.0, 5.0, 0, -1.0),
             'morv-image-select-ellipse: feather-radius must be from 0 to 262144, not -1'),
            (lambda: pdb.morv_image_select_rectangle(image, 2, 0.0, 0.0, -5.0, 5.0, 0, 0.0),
             'morv-image-select-rectangle: width -5 is negative'),
            (lambda: pdb.morv_image_select_rectangle(image, 4, 0.0, 0.0, 5.0, 5.0, 0, 0.0),
             'morv-image-select-rectangle: operation 4 is not one of 0 (add), 1 (subtract), '
             '2 (replace), 3 (intersect)'),
            (lambda: pdb.morv_image_select_rectangle(image, 2, 0.0, 0.0, 5.0, 5.0, 2, 0.0),
             'morv-image-select-rectangle: antialias must be 0 or 1, not 2'),
            (lambda: pdb.morv_image_select_round_rectangle(image, 2, 0.0, 0.0, 5.0, 5.0, -2.0,
                                                           1.0, 0, 0.0),
             'morv-image-select-round-rectangle: corner-radius-x must be from 0 to 262144, '
             'not -2'),
            (lambda: pdb.morv_selection_grow(image, -1),
             'morv-selection-grow: steps must be from 0 to 262144, not -1'),
            (lambda: pdb.morv_selection_border(image, -3),
             'morv-selection-border: radius must be from 0 to 262144, not -3'),
            (lambda: pdb.morv_selection_feather(image, float('nan')),
             'morv-selection-feather: radius must be from 0 to 262144, not nan'),
            (lambda: pdb.morv_selection_value(image, 20, 0),
             'morv-selection-value: point (20, 0) is outside the image (20x10)'),
            (lambda: pdb.morv_image_select_color(image, 2, layer, (0, 0, 0), 300.0, 0, 0, 0, 0.0),
             'morv-image-select-color: threshold must be from 0 to 255, not 300'),
            (lambda: pdb.morv_image_select_color(image, 2, layer, (0, 0, 0), 3.0, 8, 0, 0, 0.0),
             'morv-image-select-color: select-criterion 8 is not one of 0 (composite), 1 (red), '
             '2 (green), 3 (blue), 4 (hue), 5 (saturation), 6 (value), 7 (alpha)'),
            (lambda: pdb.morv_image_select_color(image, 2, other_layer, (0, 0, 0), 3.0, 0, 0, 0,
                                                 0.0),
             'morv-image-select-color: drawable (ID %d) belongs to another image' % other_layer.ID),
            (lambda: pdb.morv_image_select_contiguous_color(image, 2, layer, -0.5, 3.0, 3.0, 0, 0,
                                                            0, 0.0),
             'morv-image-select-contiguous-color: point (-0.5, 3) is outside drawable (ID %d) '
             '(20x10)' % layer.ID),
            (lambda: pdb.morv_image_select_item(image, 2, image.ID),
             'morv-image-select-item: item: (ID %d) is not a layer, channel or vectors object'
             % image.ID),
            (lambda: pdb.morv_image_select_item(image, 2, other_layer.ID),
             'morv-image-select-item: item: drawable (ID %d) belongs to another image'
             % other_layer.ID),
            (lambda: pdb.morv_image_select_item(image, 2, image.selection.ID),
             'morv-image-select-item: item: drawable (ID %d) is the selection itself'
             % image.selection.ID),
            (lambda: pdb.morv_edit_bucket_fill(layer, 0, 3.0, 30.0, 0.0, 0),
             'morv-edit-bucket-fill: point (3, 30) is outside drawable (ID %d) (20x10)' % layer.ID),
            (lambda: pdb.morv_edit_bucket_fill(layer, 2, 3.0, 3.0, 0.0, 0),
             'morv-edit-bucket-fill: fill-mode 2 is not one of 0 (foreground) and 1 (background)'),
            (lambda: pdb.morv_edit_bucket_fill(layer, 0, 3.0, 3.0, -1.0, 0),
             'morv-edit-bucket-fill: threshold must be from 0 to 255, not -1'),
            (lambda: pdb.morv_edit_bucket_fill(stray, 0, 3.0, 3.0, 0.0, 0),
             'morv-edit-bucket-fill: drawable (ID %d) is not part of an image' % stray.ID),
            (lambda: pdb.morv_edit_bucket_fill(layer, 0, 3.0, 3.0, 0.0, 3),
             'morv-edit-bucket-fill: sample-merged must be 0 or 1, not 3'),
            (lambda: pdb.morv_selection_float(image.selection, 0, 0),
             'morv-selection-float: drawable (ID %d) is not a layer, mask or channel of an image'
             % image.selection.ID),
        ]
        for call, message in cases:
            self.assertRaisesMessage(RuntimeError, message, call)
            self.assertEqual((image.selection.get_pixel_rgn(0, 0, 20, 10, False, False)[:, :],
                              layer.get_pixel_rgn(0, 0, 20, 10, False, False)[:, :]), before,
                             message)

    def test_floating_needs_a_selection_on_the_drawable(self):
        image, layer = new_image(20, 10)
        self.assertRaisesMessage(RuntimeError, 'morv-selection-float: the selection is empty: '
                                 'there is nothing to float', pdb.morv_selection_float, layer, 0,
                                 0)
        small = morv.Layer(image, 'small', 4, 4, RGB_IMAGE, 100.0, 0)
        image.add_layer(small, 0)
        pdb.morv_image_select_rectangle(image, CHANNEL_OP_REPLACE, 10.0, 5.0, 4.0, 4.0, 0, 0.0)
        self.assertRaisesMessage(RuntimeError, 'morv-selection-float: the selection does not '
                                 'touch drawable (ID %d)' % small.ID, pdb.morv_selection_float,
                                 small, 0, 0)
        self.assertEqual(image.floating_selection, None)

    def test_calls_are_logged_and_faults_injected(self):
        image, layer = new_image(20, 10)
        hostsim.fail('morv-selection-all')
        self.assertRaisesMessage(RuntimeError,
                                 "Procedure 'morv-selection-all' failed: injected fault",
                                 pdb.morv_selection_all, image)
        self.assertEqual(pdb.morv_selection_bounds(image)[0], 0)
        hostsim.clear_calls()
        hostsim.fail('morv_selection_all')
        self.assertEqual(hostlib._lib.morv_selection_all(image.ID), 0)
        self.assertEqual(pdb.morv_selection_bounds(image)[0], 0)
        self.assertEqual(hostlib._lib.morv_selection_all(image.ID), 1)
        self.assertEqual(pdb.morv_selection_bounds(image)[0], 1)
        self.assertEqual(hostsim.calls_named('morv_selection_all'),
                         [(image.ID,)] * 2)
        hostsim.fail('morv_edit_bucket_fill')
        fill = hostlib._lib.morv_edit_bucket_fill
        fill.argtypes = [ctypes.c_int32, ctypes.c_int, ctypes.c_double, ctypes.c_double,
                         ctypes.c_double, ctypes.c_int]
        self.assertEqual(fill(layer.ID, 0, 1.5, 2.0, 0.0, 0), 0)
        self.assertEqual(hostsim.calls_named('morv_edit_bucket_fill'),
                         [(layer.ID, 0, 1.5, 2.0, 0.0, 0)])
        self.assertEqual(layer.get_pixel(1, 2), (0, 0, 0))  # white would be the fill's


class Progress(HostTestCase):

    def test_long_work_reports_its_progress(self):
        heard = []
        morv.progress_install(lambda message, cancelable: heard.append(('start', message)),
                              lambda: heard.append(('end',)),
                              lambda message: heard.append(('text', message)),
                              lambda value: heard.append(('value', value)))
        hostsim.set_setting('threads', 2)  # 8 chunks of rows between reports
        image, _ = new_image(40, 2000)
        for run, blurb in ((lambda: pdb.morv_image_select_ellipse(image, CHANNEL_OP_REPLACE, 0.0,
                                                                  0.0, 40.0, 2000.0, 1, 0.0),
                            'Selects an ellipse.'),
                           (lambda: pdb.morv_selection_grow(image, 2), 'Grows the selection.')):
            del heard[:]
            run()
            self.assertEqual(heard[0], ('start', blurb))
            values = [h[1] for h in heard if h[0] == 'value']
            self.assertGreater(len(values), 4, heard)
            self.assertEqual(values, sorted(values))
            self.assertEqual(values[-1], 1.0)
            self.assertEqual(heard[-1], ('end',))


@needs_references
class Threads(HostTestCase):

    def work(self):
        image, layer = new_image(301, 203, RGBA_IMAGE)
        random = numpy.random.RandomState(9)
        pixels = ndimage.uniform_filter(random.randint(0, 256, (203, 301, 4)).astype(float),
                                        (5, 5, 0)).astype(numpy.uint8)
        write(layer, pixels)
        results = []
        pdb.morv_image_select_ellipse(image, CHANNEL_OP_REPLACE, 10.5, 7.25, 270.0, 180.0, 1, 5.0)
        results.append(selection(image).copy())
        pdb.morv_image_select_polygon(image, CHANNEL_OP_SUBTRACT, 6,
                                      [0.0, 0.0, 300.0, 50.0, 150.0, 200.0], 1, 2.5)
        for step in (lambda: pdb.morv_selection_grow(image, 6),
                     lambda: pdb.morv_selection_shrink(image, 3),
                     lambda: pdb.morv_selection_border(image, 2),
                     lambda: pdb.morv_selection_feather(image, 7.5),
                     lambda: pdb.morv_selection_flood(image),
                     lambda: pdb.morv_image_select_color(image, CHANNEL_OP_ADD, layer,
                                                         (120, 130, 125, 128), 20.0, 0, 0, 1,
                                                         1.5),
                     lambda: pdb.morv_image_select_contiguous_color(image, CHANNEL_OP_INTERSECT,
                                                                    layer, 150.0, 100.0, 30.0, 4,
                                                                    1, 1, 0.0)):
            step()
            results.append(selection(image).copy())
        pdb.morv_image_select_rectangle(image, CHANNEL_OP_REPLACE, 20.5, 30.5, 250.0, 150.0, 1, 9.0)
        pdb.morv_edit_bucket_fill(layer, 0, 150.0, 100.0, 60.0, 0)
        results.append(read(layer).copy())
        wide, _ = new_image(4500, 70)  # two of cairo's blocks of columns
        pdb.morv_image_select_ellipse(wide, CHANNEL_OP_REPLACE, 100.5, 3.5, 4300.0, 60.0, 1, 3.0)
        pdb.morv_selection_grow(wide, 2)
        results.append(selection(wide).copy())
        return results

    def test_one_thread_gives_the_bytes_of_many(self):
        outcomes = []
        for threads in (1, 2, 7):
            hostsim.reset()
            hostsim.set_setting('threads', threads)
            outcomes.append(self.work())
        for other in outcomes[1:]:
            for step, (one, many) in enumerate(zip(outcomes[0], other)):
                numpy.testing.assert_array_equal(one, many, 'step %d' % step)


class Documented(HostTestCase):

    NAMES = ['morv-selection-all', 'morv-selection-none', 'morv-selection-invert',
             'morv-selection-sharpen', 'morv-selection-flood', 'morv-selection-grow',
             'morv-selection-shrink', 'morv-selection-border', 'morv-selection-feather',
             'morv-selection-bounds', 'morv-selection-value', 'morv-selection-save',
             'morv-selection-load', 'morv-selection-float', 'morv-image-select-rectangle',
             'morv-image-select-round-rectangle', 'morv-image-select-ellipse',
             'morv-image-select-polygon', 'morv-image-select-item', 'morv-image-select-color',
             'morv-image-select-contiguous-color', 'morv-edit-bucket-fill']

    def test_every_procedure_explains_itself(self):
        for name in self.NAMES:
            procedure = pdb[name]
            self.assertTrue(procedure.proc_blurb and len(procedure.proc_help) > 30, name)
            for kind, parameter, description in procedure.params + procedure.return_vals:
                self.assertTrue(description, (name, parameter))


if __name__ == '__main__':
    unittest.main()
