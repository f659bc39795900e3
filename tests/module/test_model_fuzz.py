"""Random sequences of pixel writes, geometry changes, deletions and bucket fills inside
selections, each step checked against a NumPy model of what every live drawable holds.

The model predicts every drawable's size, offsets, bytes per pixel and bytes from what the host's
procedures and this module's documents say they do, never from the host's code. Where a result
cannot be predicted exactly the step says so and checks it within a stated tolerance, then takes
the host's bytes as the model's from there on:

- resampling with interpolation none: each new pixel is the old pixel under its centre, or one of
  the two on either side when the centre falls within 1e-6 of a pixel edge; an image scale may
  round a layer's new size and offsets either way (within one pixel of the exact product), so
  the old pixel may come from the layer's own ratio or from the image's;
- linear resampling: each byte lies within the bytes of the old pixels around the one under its
  centre, give or take 1; cubic and lanczos: where those old pixels are all one value, the new
  byte is that value give or take 1. Around means 2 pixels either way for linear, 3 for cubic
  and 4 for lanczos, times the factor of a shrink (the whole old drawable for a large one), and
  colour bytes are held to it only where those pixels are opaque, since colour under
  transparency may be weighted away;
- after a resampling or a transform, the colour of a fully transparent pixel may be kept or
  dropped (zeros); which of the two happened is counted;
- a mask applied to a layer with alpha: the new alpha is alpha x mask / 255, give or take 1;
  a grayscale-copy mask lies within the smallest and largest colour byte of its pixel, give or
  take 1;
- merging a shadow buffer never used writes its zeros or nothing (counted); after an image
  operation a drawable's shadow buffer is scratch space the model no longer knows, and is
  written whole before it is merged;
- the area a layer resize or a clipped transform uncovers in a layer's mask, and a pattern fill:
  not predicted, taken from the host as it is.
- text layers (morv-text-fontname, then the morv-text-layer-set-... procedures): the glyphs are
  not predicted (tests/module/test_text.py holds them to Pillow's), only the layer's size (the
  text's extents and its border), its place, ink of the text's colour (a gray layer's within 1
  of its luminance) and none in the border; then taken from the host.

Every step is followed by the comparison of the drawables of the images it touched (all of them
every 25 steps and at the end): sizes, offsets and bytes per pixel from the host's own record,
the bytes the host holds (outside the tiles that tiles and fetchers of the plug-in hold as
copies) and the bytes a new pixel region reads (everywhere). Then every older view (pixel
region, tile, pixel fetcher) still held is tried: one made on a drawable that has not changed
since must work exactly; one made before a geometry change of its drawable (or an image
operation on its image) either works on what it was made for, matching the model, or refuses
with morv.error (which of the two is counted and printed at the end); a region whose drawable
was deleted must refuse, while a tile or fetcher may go on with its own copy (counted). A view
that returns or accepts pixels outside its drawable or of another size of pixel fails the run.
At the end every view is let go, one at a time, and what it wrote must reach its drawable.

The steps run in a child process, so that a crash is reported with the step it happened in.

  MORV_MODEL_FUZZ_SEED   seed (default 1, so that a run repeats; 'new' for one taken from the
                         clock, printed)
  MORV_MODEL_FUZZ_STEPS  steps (default 2000)

A failure prints the seed, the step number and its description, and the command that repeats it.
"""
from __future__ import print_function

import json
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback
import unittest

try:
    import numpy
except ImportError:  # Python 2.7 here has no NumPy
    numpy = None

from hostcodes import HISTOGRAM_ALPHA, HISTOGRAM_VALUE

STEP_SECONDS = 30
TILE = 64
COMPARE_ALL_EVERY = 25
MAX_VIEWS = 14

# Drawable types and their bytes per pixel, by image base type (0 RGB, 1 GRAY).
LAYER_TYPES = {0: (0, 1), 1: (2, 3)}
BPP = {0: 3, 1: 4, 2: 1, 3: 2}
HAS_ALPHA = {0: False, 1: True, 2: False, 3: True}
TYPE_NAMES = {0: 'RGB', 1: 'RGBA', 2: 'GRAY', 3: 'GRAYA'}
WITH_ALPHA = {0: 1, 2: 3, 1: 1, 3: 3}

FOREGROUND_FILL, BACKGROUND_FILL, WHITE_FILL, TRANSPARENT_FILL, PATTERN_FILL = range(5)
ROTATE_90, ROTATE_180, ROTATE_270 = range(3)
HORIZONTAL, VERTICAL = range(2)


class Mismatch(Exception):
    """The host or the module did something the model does not allow."""


def rect_text(x, y, w, h):
    return '%dx%d at (%d, %d)' % (w, h, x, y)


class Drawable(object):
    """The model of one drawable: its pixels as the plug-in sees them (rows, columns, bytes),
    which bytes are known, and the shadow buffer."""

    def __init__(self, fuzz, wrapper, kind, image, drawable_type, data, offsets=(0, 0)):
        self.fuzz = fuzz
        self.wrapper = wrapper
        self.id = wrapper.ID
        self.kind = kind  # 'layer', 'channel' or 'mask'
        self.image = image
        self.type = drawable_type  # a layer's drawable type; None for channels and masks
        self.data = data
        self.known = None  # None: every byte known; else a bool array, False where unknown
        self.loose = None  # a check of the host's bytes in place of an exact prediction
        self.offsets = offsets
        self.mask = None
        self.owner = None
        self.shadow = None  # None: unknown; the shadow buffer otherwise
        self.shadow_fresh = True  # never used since made or freed: reads as zeros
        self.epoch = 0
        self.alive = True

    @property
    def bpp(self):
        return self.data.shape[2]

    @property
    def width(self):
        return self.data.shape[1]

    @property
    def height(self):
        return self.data.shape[0]

    @property
    def has_alpha(self):
        return self.kind == 'layer' and HAS_ALPHA[self.type]

    def label(self):
        kind = TYPE_NAMES[self.type] if self.kind == 'layer' else self.kind
        where = ' at %d, %d' % self.offsets if self.kind != 'channel' else ''
        return '%s %d (%s %dx%d%s)' % (self.kind, self.id, kind, self.width, self.height, where)

    def set_data(self, data, known=None):
        self.data = data
        self.known = known

    def unknown(self, mask):
        """Marks the pixels where mask is true as not predicted."""
        if not mask.any():
            return
        if self.known is None:
            self.known = numpy.ones(self.data.shape[:2], bool)
        self.known &= ~mask

    def geometry_changed(self):
        self.epoch += 1
        self.shadow = None
        self.shadow_fresh = False


class Image(object):

    def __init__(self, wrapper, base, width, height):
        self.wrapper = wrapper
        self.id = wrapper.ID
        self.base = base
        self.width = width
        self.height = height
        self.layers = []
        self.channels = []
        self.alive = True

    def drawables(self):
        found = []
        for layer in self.layers:
            found.append(layer)
            if layer.mask is not None:
                found.append(layer.mask)
        return found + self.channels


class View(object):
    """A pixel region, tile or pixel fetcher made at some step, tried again after later ones."""

    def __init__(self, kind, obj, drawable, shadow, note):
        self.kind = kind
        self.obj = obj
        self.drawable = drawable
        self.shadow = shadow
        self.epoch = drawable.epoch
        self.strict = True  # False once its drawable or image went through a geometry change
        self.last_change = None  # the latest of them (a deletion stays the last)
        self.bpp = drawable.bpp
        self.note = note
        self.last_tile = None  # a fetcher's tile (column, row), after an access that worked

    def label(self):
        return '%s %s on %s' % (self.kind, self.note, self.drawable.label())


class ModelFuzz(object):

    def __init__(self, seed, log):
        import hostsim
        import morv
        self.morv, self.hostsim = morv, hostsim
        self.random = random.Random(seed)
        self.bytes_random = numpy.random.RandomState(seed % (2 ** 32))
        self.log = log
        self.images = []
        self.views = []
        self.outcomes = {}
        self.touched = set()
        self.step_number = 0
        self.ops = {}
        self.texts = {}  # text layers by ID: what each was last drawn with
        colour = lambda c: tuple(int(round(v * 255)) for v in (c.r, c.g, c.b))
        self.foreground = colour(morv.get_foreground())
        self.background = colour(morv.get_background())

    # ---- randomness ------------------------------------------------------------------------

    def chance(self, p):
        return self.random.random() < p

    def noise(self, *shape):
        return self.bytes_random.randint(0, 256, size=shape).astype(numpy.uint8)

    def drawables(self):
        return [d for image in self.images for d in image.drawables()]

    def pick_drawable(self, kinds=('layer', 'channel', 'mask')):
        found = [d for d in self.drawables() if d.kind in kinds]
        return self.random.choice(found) if found else None

    def pick_layer(self):
        return self.pick_drawable(('layer',))

    def random_rect(self, width, height):
        r = self.random
        x, y = r.randrange(width), r.randrange(height)
        return x, y, r.randint(1, width - x), r.randint(1, height - y)

    # ---- colours and fills -----------------------------------------------------------------

    def colour_pixel(self, d, colour):
        """The bytes of a colour on drawable d, opaque; None when the model cannot tell (a
        colour that is not a gray on a gray drawable)."""
        if d.kind != 'layer' or d.type in (2, 3):
            if len(set(colour)) != 1:
                return None
            values = [colour[0]]
        else:
            values = list(colour)
        if d.has_alpha:
            values.append(255)
        return numpy.array(values, numpy.uint8)

    def fill_pixel(self, d, fill_type):
        if fill_type == TRANSPARENT_FILL:
            return numpy.zeros(d.bpp, numpy.uint8)
        colour = {FOREGROUND_FILL: self.foreground, BACKGROUND_FILL: self.background,
                  WHITE_FILL: (255, 255, 255)}.get(fill_type)
        return None if colour is None else self.colour_pixel(d, colour)

    def new_area_pixel(self, d):
        """What a layer resize or a transform puts where there was nothing: transparency, or
        the background colour without alpha."""
        if d.kind != 'layer':
            return None
        return self.fill_pixel(d, TRANSPARENT_FILL if d.has_alpha else BACKGROUND_FILL)

    def blank(self, d, width, height, pixel, bpp=None):
        """A new array for d of a size, all pixel, and its unknown part (all when pixel is
        None)."""
        bpp = d.bpp if bpp is None else bpp
        data = numpy.zeros((height, width, bpp), numpy.uint8)
        if pixel is None:
            return data, numpy.ones((height, width), bool)
        data[:, :] = pixel
        return data, numpy.zeros((height, width), bool)

    # ---- logging and outcomes --------------------------------------------------------------

    def count(self, what):
        self.outcomes[what] = self.outcomes.get(what, 0) + 1

    # ---- views -----------------------------------------------------------------------------

    def add_view(self, view):
        self.views.append(view)
        while len(self.views) > MAX_VIEWS:
            self.drop_view(self.views[0])

    def drop_view(self, view):
        self.views.remove(view)
        view.obj = None  # the last reference: a tile or fetcher writes its copy back now

    def release(self, *drawables):
        """Lets go of the tiles and fetchers on the drawables before a host operation reads or
        writes their pixels, so that the host sees what the plug-in wrote."""
        for view in list(self.views):
            if view.kind in ('tile', 'fetcher') and view.drawable in drawables:
                self.drop_view(view)

    def change_views(self, drawables, change, shadow_only=False):
        """The views on these drawables were made before a change of their geometry or of their
        image: from now on each may work on what it was made for, or refuse. After an image
        operation a shadow buffer holds what it may (it is scratch space: the host may drop
        it), so the model no longer knows it."""
        if change.startswith('image '):
            for d in drawables:
                d.shadow, d.shadow_fresh = None, False
        for view in self.views:
            if view.drawable in drawables and (view.shadow or not shadow_only):
                view.strict = False
                if view.last_change != 'deletion':
                    view.last_change = change

    def held_tiles(self, d):
        """The tiles of d that the plug-in may hold as copies, as (x, y, w, h)."""
        held = []
        for view in self.views:
            if view.drawable is not d or view.obj is None:
                continue
            if view.kind == 'tile' and not view.shadow:
                col, row = view.note_tile
                held.append((col * TILE, row * TILE, TILE, TILE))
            elif view.kind == 'fetcher' and view.last_tile is not None:
                col, row = view.last_tile
                held.append((col * TILE, row * TILE, TILE, TILE))
        return held

    # ---- comparison ------------------------------------------------------------------------

    def host_array(self, d, shadow=False):
        if shadow:
            region = d.wrapper.get_pixel_rgn(0, 0, d.width, d.height, False, True)
            data = region[:, :]
        else:
            data = self.hostsim.pixels(d.id, 0, 0, d.width, d.height)
        return numpy.frombuffer(data, numpy.uint8).reshape(d.height, d.width, d.bpp)

    def first_difference(self, what, d, expected, actual, where):
        differs = (expected != actual).any(axis=2) & where
        if not differs.any():
            return
        ys, xs = numpy.nonzero(differs)
        y, x = int(ys[0]), int(xs[0])
        views = ['%s made at step %d' % (v.label(), v.step) for v in self.views
                 if v.drawable is d and hasattr(v, 'step')]
        raise Mismatch('%s of %s: %d pixels differ, the first at (%d, %d): model %s, got %s%s' % (
            what, d.label(), int(differs.sum()), x, y, tuple(int(v) for v in expected[y, x]),
            tuple(int(v) for v in actual[y, x]),
            ''.join('\n  held: ' + v for v in views)))

    def compare(self, d):
        info = self.hostsim.drawable_info(d.id)
        shape = (info['width'], info['height'], info['bpp'])
        if shape != (d.width, d.height, d.bpp):
            raise Mismatch('%s: the host has it %dx%d with %d bytes per pixel' % (
                (d.label(),) + shape))
        if d.kind != 'channel' and tuple(info['offsets']) != tuple(d.offsets):
            raise Mismatch('%s: the host has it at offsets %s' % (d.label(), info['offsets']))
        host = self.host_array(d)
        skip = numpy.zeros((d.height, d.width), bool)
        for x, y, w, h in self.held_tiles(d):
            skip[y:y + h, x:x + w] = True
        if d.loose is not None:
            check, d.loose = d.loose, None
            problem = check(host)
            if problem:
                raise Mismatch('%s: %s' % (d.label(), problem))
            d.set_data(host.copy())
        known = ~skip if d.known is None else d.known & ~skip
        self.first_difference('the bytes the host holds', d, d.data, host, known)
        if d.known is not None:
            take = ~d.known & ~skip
            d.data[take] = host[take]
            d.known |= take
            if d.known.all():
                d.known = None
        region = d.wrapper.get_pixel_rgn(0, 0, d.width, d.height, False, False)
        seen = numpy.frombuffer(region[:, :], numpy.uint8).reshape(d.data.shape)
        everywhere = numpy.ones(skip.shape, bool) if d.known is None else d.known
        self.first_difference('the bytes a new region reads', d, d.data, seen, everywhere)
        if d.shadow is not None and (d in self.touched or self.chance(0.1)):
            expected = d.shadow
            self.first_difference('the shadow buffer', d, expected, self.host_array(d, True),
                                  numpy.ones(skip.shape, bool))

    def compare_all(self, everything):
        images = [i for i in self.images if everything or i in self.touched or
                  any(d in self.touched for d in i.drawables())]
        for image in images:
            size = (image.wrapper.width, image.wrapper.height)
            if size != (image.width, image.height):
                raise Mismatch('image %d: the host has it %dx%d, the model %dx%d' % (
                    (image.id,) + size + (image.width, image.height)))
            ids = [l.ID for l in image.wrapper.layers]
            if sorted(ids) != sorted(l.id for l in image.layers):
                raise Mismatch('image %d: the host has the layers %s, the model %s' % (
                    image.id, sorted(ids), sorted(l.id for l in image.layers)))
            for d in image.drawables():
                self.compare(d)

    # ---- trying old views ------------------------------------------------------------------

    def outcome(self, view, what, worked):
        self.log.write('  tried %s: %s %s\n' % (view.label(), what,
                                                 'works' if worked else 'refused'))
        if view.strict:
            return
        key = '%s %s after %s: %s' % (view.kind + (' (shadow)' if view.shadow else ''), what,
                                      view.last_change, 'works' if worked else 'refused')
        self.count(key)

    def try_views(self):
        for view in list(self.views):
            if view.obj is None:
                continue
            try:
                getattr(self, 'try_' + view.kind)(view)
            except Mismatch as mismatch:
                raise Mismatch('%s, made at step %d: %s' % (view.label(), view.step, mismatch))

    def attempt(self, function):
        """(True, result) or (False, the morv.error); any other exception is a mismatch."""
        try:
            return True, function()
        except self.morv.error as error:
            # Its text only: the exception's traceback would keep the view alive, and a tile or
            # fetcher writes its copy back only when it goes.
            return False, str(error)
        except Exception as error:
            raise Mismatch('raised %s: %s, not morv.error' % (type(error).__name__, error))

    def target(self, view):
        """The model's array a view reads and writes, or None when the model does not know
        it (the shadow after a geometry change)."""
        d = view.drawable
        if not view.shadow:
            return d.data
        if d.shadow is None and d.shadow_fresh:
            d.shadow = numpy.zeros(d.data.shape, numpy.uint8)
        return d.shadow

    def try_region(self, view):
        region, d, r = view.obj, view.drawable, self.random
        x, y, w, h = view.rect
        px, py = x + r.randrange(w), y + r.randrange(h)
        width = r.randint(1, x + w - px)
        fits = d.alive and view.bpp == d.bpp and px + width <= d.width and py < d.height
        target = self.target(view) if fits else None
        worked, result = self.attempt(lambda: region[px:px + width, py])
        self.outcome(view, 'read', worked)
        if worked:
            if not fits:
                raise Mismatch('read %d pixels at (%d, %d): it returned bytes, though the '
                               'drawable %s' % (width, px, py, self.gone(view)))
            expected = result if target is None else target[py, px:px + width].tobytes()
            if not view.shadow and d.known is not None and not d.known[py, px:px + width].all():
                expected = result
            if result != expected:
                raise Mismatch('read %d pixels at (%d, %d): %r, the model %r' % (
                    width, px, py, result[:16], expected[:16]))
        elif view.strict:
            raise Mismatch('read %d pixels at (%d, %d) refused: %s' % (width, px, py, result))
        data = self.noise(width, view.bpp)
        worked, result = self.attempt(lambda: region.__setitem__(
            (slice(px, px + width), py), data.tobytes()))
        self.outcome(view, 'write', worked)
        if worked:
            if not fits:
                raise Mismatch('write of %d pixels at (%d, %d) accepted, though the drawable %s' %
                               (width, px, py, self.gone(view)))
            if target is not None:
                target[py, px:px + width] = data
            if not view.shadow and d.known is not None:
                d.known[py, px:px + width] = True
            self.touched.add(d)
        elif view.strict:
            raise Mismatch('write of %d pixels at (%d, %d) refused: %s' % (width, px, py, result))
        elif d.alive and view.bpp == d.bpp and px < d.width and py < d.height:
            # A refused write writes nothing, also where it would have fitted.
            inside = min(width, d.width - px)
            now = self.target(view) if view.shadow else d.data
            region = d.wrapper.get_pixel_rgn(px, py, inside, 1, False, view.shadow)
            seen = numpy.frombuffer(region[px:px + inside, py], numpy.uint8).reshape(inside, -1)
            if now is not None and (seen != now[py, px:px + inside]).any():
                raise Mismatch('write of %d pixels at (%d, %d) refused, but the %d of them inside '
                               'the drawable were written' % (width, px, py, inside))

    def gone(self, view):
        d = view.drawable
        if not d.alive:
            return 'was deleted'
        return 'is now %dx%d with %d bytes per pixel (the view has %d)' % (
            d.width, d.height, d.bpp, view.bpp)

    def try_tile(self, view):
        tile, d, r = view.obj, view.drawable, self.random
        col, row = view.note_tile
        ewidth, eheight = view.tile_size
        i = r.randrange(ewidth * eheight)
        px, py = col * TILE + i % ewidth, row * TILE + i // ewidth
        current = (min(TILE, d.width - col * TILE), min(TILE, d.height - row * TILE))
        fits = d.alive and view.bpp == d.bpp and current == (ewidth, eheight)
        target = self.target(view) if fits else None
        worked, result = self.attempt(lambda: tile[i])
        self.outcome(view, 'read', worked)
        if worked and fits:
            if target is None or not view.shadow and d.known is not None and not d.known[py, px]:
                pass
            elif result != target[py, px].tobytes():
                raise Mismatch('read of pixel %d (%d, %d): %r, the model %r' % (
                    i, px, py, result, target[py, px].tobytes()))
        elif worked and d.alive:
            raise Mismatch('read of pixel %d returned bytes, though the drawable %s' % (
                i, self.gone(view) if view.bpp != d.bpp or view.shadow else
                'has a %dx%d tile there now (the tile is %dx%d)' % (current + (ewidth, eheight))))
        elif not worked and view.strict:
            raise Mismatch('read of pixel %d refused: %s' % (i, result))
        data = self.noise(view.bpp)
        worked, result = self.attempt(lambda: tile.__setitem__(i, data.tobytes()))
        self.outcome(view, 'write', worked)
        if worked and fits:
            if target is not None:
                target[py, px] = data
            if not view.shadow and d.known is not None:
                d.known[py, px] = True
            self.touched.add(d)
        elif worked and d.alive:
            raise Mismatch('write of pixel %d accepted, though the drawable %s' % (
                i, self.gone(view)))
        elif not worked and view.strict:
            raise Mismatch('write of pixel %d refused: %s' % (i, result))
        if self.chance(0.2):
            tile.flush()

    def try_fetcher(self, view):
        fetcher, d, r = view.obj, view.drawable, self.random
        if d.alive:
            px, py = r.randrange(d.width), r.randrange(d.height)
        else:
            px, py = r.randrange(view.size[0]), r.randrange(view.size[1])
        fits = d.alive and view.bpp == d.bpp
        worked, result = self.attempt(lambda: fetcher[px, py])
        self.outcome(view, 'read', worked)
        if worked:
            if not d.alive:
                pass  # its own copy of a tile: nothing to compare with
            elif not fits:
                raise Mismatch('read of (%d, %d) returned bytes, though the drawable %s' % (
                    px, py, self.gone(view)))
            elif (d.known is None or d.known[py, px]) and result != d.data[py, px].tobytes():
                raise Mismatch('read of (%d, %d): %r, the model %r' % (
                    px, py, result, d.data[py, px].tobytes()))
            view.last_tile = (px // TILE, py // TILE)
        elif view.strict:
            raise Mismatch('read of (%d, %d) refused: %s' % (px, py, result))
        data = self.noise(view.bpp)
        worked, result = self.attempt(lambda: fetcher.__setitem__((px, py), data.tobytes()))
        self.outcome(view, 'write', worked)
        if worked:
            if d.alive and not fits:
                raise Mismatch('write at (%d, %d) accepted, though the drawable %s' % (
                    px, py, self.gone(view)))
            if d.alive:
                d.data[py, px] = data
                view.last_tile = (px // TILE, py // TILE)
                self.touched.add(d)
        elif view.strict:
            raise Mismatch('write at (%d, %d) refused: %s' % (px, py, result))

    # ---- making things ---------------------------------------------------------------------

    def new_image(self):
        r = self.random
        base = r.choice([0, 1])
        width, height = r.randint(1, 200), r.randint(1, 150)
        if self.chance(0.7):
            width, height = r.randint(40, 200), r.randint(30, 150)
        wrapper = self.morv.Image(width, height, base)
        image = Image(wrapper, base, width, height)
        self.images.append(image)
        self.touched.add(image)
        for _ in range(r.randint(1, 3)):
            self.new_layer(image)
        if self.chance(0.5):
            self.new_channel(image)
        return 'new %s image %d, %dx%d, with %d layers and %d channels' % (
            ('RGB', 'GRAY')[base], image.id, width, height, len(image.layers),
            len(image.channels))

    def new_layer(self, image):
        r = self.random
        layer_type = r.choice(LAYER_TYPES[image.base])
        width, height = r.randint(1, 200), r.randint(1, 150)
        ox, oy = r.randint(-30, image.width - 1), r.randint(-30, image.height - 1)
        position = r.randint(0, len(image.layers))
        if self.chance(0.3):
            fill_type = r.choice([FOREGROUND_FILL, BACKGROUND_FILL, WHITE_FILL, TRANSPARENT_FILL])
            wrapper = image.wrapper.new_layer('layer', width, height, ox, oy,
                                              HAS_ALPHA[layer_type], position, 100.0, 0,
                                              fill_type)
            d = Drawable(self, wrapper, 'layer', image, layer_type,
                         numpy.zeros((height, width, BPP[layer_type]), numpy.uint8), (ox, oy))
            data, unknown = self.blank(d, width, height, self.fill_pixel(d, fill_type))
            d.set_data(data, None if not unknown.any() else ~unknown)
            how = 'new_layer filled with %d' % fill_type
        else:
            wrapper = self.morv.Layer(image.wrapper, 'layer', width, height, layer_type, 100.0, 0)
            image.wrapper.add_layer(wrapper, position)
            wrapper.set_offsets(ox, oy)
            d = Drawable(self, wrapper, 'layer', image, layer_type,
                         numpy.zeros((height, width, BPP[layer_type]), numpy.uint8), (ox, oy))
            how = 'Layer'
        image.layers.insert(position, d)
        self.touched.add(d)
        return 'new %s: %s in image %d at position %d' % (how, d.label(), image.id, position)

    def new_channel(self, image):
        wrapper = self.morv.Channel(image.wrapper, 'channel', image.width, image.height, 50.0,
                                    (0, 0, 0))
        image.wrapper.add_channel(wrapper, 0)
        d = Drawable(self, wrapper, 'channel', image, None,
                     numpy.zeros((image.height, image.width, 1), numpy.uint8))
        image.channels.append(d)
        self.touched.add(d)
        return 'new %s in image %d' % (d.label(), image.id)

    # ---- pixel steps -----------------------------------------------------------------------

    def step_region_write(self):
        d, r = self.pick_drawable(), self.random
        if d is None:
            return self.new_image()
        shadow = self.chance(0.3)
        if shadow and d.shadow is None:
            if not d.shadow_fresh:
                return self.fill_shadow(d)
            d.shadow = numpy.zeros(d.data.shape, numpy.uint8)
        ask = self.region_request(d)
        x, y, w, h = self.clamped(d, *ask)
        region = d.wrapper.get_pixel_rgn(ask[0], ask[1], ask[2], ask[3], True, shadow)
        if (region.x, region.y, region.w, region.h) != (x, y, w, h):
            raise Mismatch('get_pixel_rgn%s on %s gave the region %s, not %s' % (
                tuple(ask), d.label(), (region.x, region.y, region.w, region.h), (x, y, w, h)))
        target = d.shadow if shadow else d.data
        kind = r.choice(['rect', 'rect', 'row', 'column', 'pixel'])
        if kind == 'rect':
            x1, y1, w1, h1 = self.random_rect(w, h)
            x1, y1 = x + x1, y + y1
            data = self.noise(h1, w1, d.bpp)
            region[x1:x1 + w1, y1:y1 + h1] = data.tobytes() if self.chance(0.7) else data
        elif kind == 'row':
            x1, w1, y1, h1 = x + r.randrange(w), None, y + r.randrange(h), 1
            w1 = r.randint(1, x + w - x1)
            data = self.noise(1, w1, d.bpp)
            region[x1:x1 + w1, y1] = data.tobytes()
        elif kind == 'column':
            x1, w1, y1 = x + r.randrange(w), 1, y + r.randrange(h)
            h1 = r.randint(1, y + h - y1)
            data = self.noise(h1, 1, d.bpp)
            region[x1, y1:y1 + h1] = data.tobytes()
        else:
            x1, y1, w1, h1 = x + r.randrange(w), y + r.randrange(h), 1, 1
            data = self.noise(1, 1, d.bpp)
            region[x1, y1] = data.tobytes()
        target[y1:y1 + h1, x1:x1 + w1] = data
        if not shadow and d.known is not None:
            d.known[y1:y1 + h1, x1:x1 + w1] = True
        back = region[x1:x1 + w1, y1:y1 + h1]
        if back != data.tobytes():
            raise Mismatch('the region read back other bytes than were written')
        self.touched.add(d)
        if self.chance(0.35):
            view = View('region', region, d, shadow, rect_text(x, y, w, h))
            view.rect = (x, y, w, h)
            self.add_view(view)
        return 'region%s %s (asked %s) on %s: %s write %s' % (
            ' (shadow)' if shadow else '', rect_text(x, y, w, h), tuple(ask), d.label(), kind,
            rect_text(x1, y1, w1, h1))

    def region_request(self, d):
        """A rectangle to ask a region for: inside the drawable, sticking out of it, or running
        to its edge (a width or height of -1)."""
        r = self.random
        x, y, w, h = self.random_rect(d.width, d.height)
        if self.chance(0.1):
            x -= r.randint(1, 20)
        if self.chance(0.1):
            y -= r.randint(1, 20)
        if self.chance(0.1):
            w += r.randint(1, 50)
        if self.chance(0.1):
            h += r.randint(1, 50)
        if self.chance(0.1):
            w = -1
        if self.chance(0.1):
            h = -1
        return [x, y, w, h]

    @staticmethod
    def clamped(d, x, y, width, height):
        """The rectangle a region request gives, by the documented steps."""
        W, H = d.width, d.height
        x, y = max(x, 0), max(y, 0)
        if width < 0:
            width = W - x
        if height < 0:
            height = H - y
        x, y = min(x, W - 1), min(y, H - 1)
        width, height = min(width, W - x), min(height, H - y)
        return x, y, width, height

    def fill_shadow(self, d):
        """The whole shadow written through a region, so that the model knows all of it."""
        region = d.wrapper.get_pixel_rgn(0, 0, d.width, d.height, True, True)
        data = self.noise(d.height, d.width, d.bpp)
        region[:, :] = data.tobytes()
        d.shadow = data
        self.touched.add(d)
        return 'whole shadow of %s written' % d.label()

    def step_shadow(self):
        d, r = self.pick_drawable(), self.random
        if d is None:
            return self.new_image()
        what = r.choice(['merge', 'merge', 'free'])
        if d.shadow is None and not d.shadow_fresh:
            return self.fill_shadow(d)
        self.release(d)
        if what == 'free':
            d.wrapper.free_shadow()
            d.shadow, d.shadow_fresh = None, True
            self.change_views([d], 'free shadow', shadow_only=True)
            return 'free_shadow of %s' % d.label()
        undo = r.choice([False, True])
        d.wrapper.merge_shadow(undo)
        self.touched.add(d)
        if d.shadow is None:
            # A shadow never used: whether merging it writes its zeros or nothing is not
            # settled; either is taken, and counted.
            old, known = d.data.copy(), d.known

            def check(host):
                if (host == old).all() or known is not None:
                    if (old != 0).any():
                        self.count('merge_shadow of a shadow never used: writes nothing')
                elif (host == 0).all():
                    self.count('merge_shadow of a shadow never used: writes zeros')
                else:
                    return 'merge_shadow of a shadow never used gave neither zeros nor the old bytes'
                return None
            d.loose = check
            return 'merge_shadow(%d) of %s, its shadow never used' % (undo, d.label())
        d.set_data(d.shadow.copy())
        return 'merge_shadow(%d) of %s' % (undo, d.label())

    def step_tile(self):
        d, r = self.pick_drawable(), self.random
        if d is None:
            return self.new_image()
        shadow = self.chance(0.25)
        if shadow and d.shadow is None:
            if not d.shadow_fresh:
                return self.fill_shadow(d)
            d.shadow = numpy.zeros(d.data.shape, numpy.uint8)
        cols, rows = (d.width + TILE - 1) // TILE, (d.height + TILE - 1) // TILE
        wrapper = d.wrapper if self.chance(0.7) else self.morv._id2drawable(d.id)
        if self.chance(0.15):
            outside = r.choice([(rows, 0), (0, cols), (-1, 0), (0, -1)])
            if wrapper.get_tile(shadow, *outside) is not None:
                raise Mismatch('get_tile(%s, %d, %d) on %s gave a tile' % (
                    (shadow,) + outside + (d.label(),)))
        row, col = r.randrange(rows), r.randrange(cols)
        if self.chance(0.5):
            tile = wrapper.get_tile(shadow, row, col)
            how = 'get_tile(%s, %d, %d)' % (shadow, row, col)
        else:
            px, py = col * TILE + r.randrange(TILE), row * TILE + r.randrange(TILE)
            px, py = min(px, d.width - 1), min(py, d.height - 1)
            tile = wrapper.get_tile2(shadow, px, py)
            how = 'get_tile2(%s, %d, %d)' % (shadow, px, py)
        size = (min(TILE, d.width - col * TILE), min(TILE, d.height - row * TILE))
        if tile is None or (tile.ewidth, tile.eheight, tile.bpp) != size + (d.bpp,):
            raise Mismatch('%s on %s gave %s' % (how, d.label(), tile if tile is None else (
                tile.ewidth, tile.eheight, tile.bpp)))
        target = d.shadow if shadow else d.data
        writes = []
        for _ in range(r.randint(1, 12)):
            x, y = r.randrange(size[0]), r.randrange(size[1])
            px, py = col * TILE + x, row * TILE + y
            if not shadow and d.known is not None and not d.known[py, px]:
                continue
            if tile[x, y] != target[py, px].tobytes():
                raise Mismatch('%s on %s: pixel (%d, %d) reads %r, the model %r' % (
                    how, d.label(), x, y, tile[x, y], target[py, px].tobytes()))
        for _ in range(r.randint(1, 30)):
            x, y = r.randrange(size[0]), r.randrange(size[1])
            data = self.noise(d.bpp)
            if self.chance(0.5):
                tile[x, y] = data.tobytes()
            else:
                tile[y * size[0] + x] = data.tobytes()
            target[row * TILE + y, col * TILE + x] = data
            writes.append((x, y))
        if not tile.dirty:
            raise Mismatch('%s on %s: not dirty after writes' % (how, d.label()))
        self.touched.add(d)
        flushed = ''
        if self.chance(0.3):
            if self.chance(0.5):
                tile.flush()
                flushed = ', tile flushed'
            else:
                wrapper.flush()
                flushed = ', drawable flushed'
        if self.chance(0.5):
            view = View('tile', tile, d, shadow, '(%d, %d)' % (col, row))
            view.note_tile = (col, row)
            view.tile_size = size
            self.add_view(view)
            flushed += ', held'
        return '%s on %s: %d writes%s' % (how, d.label(), len(writes), flushed)

    def step_fetcher(self):
        d, r = self.pick_drawable(), self.random
        if d is None:
            return self.new_image()
        wrapper = d.wrapper if self.chance(0.7) else self.morv._id2drawable(d.id)
        fetcher = self.morv.PixelFetcher(wrapper)
        view = View('fetcher', fetcher, d, False, '')
        view.size = (d.width, d.height)
        # The points of one or two tiles, as a filter goes.
        col, row = r.randrange((d.width + TILE - 1) // TILE), r.randrange((d.height + TILE - 1) //
                                                                            TILE)
        count = r.randint(1, 20)
        for _ in range(count):
            if self.chance(0.8):
                px = min(d.width - 1, col * TILE + r.randrange(TILE))
                py = min(d.height - 1, row * TILE + r.randrange(TILE))
            else:
                px, py = r.randrange(d.width), r.randrange(d.height)
            if self.chance(0.5):
                got = fetcher.get_pixel(px, py) if self.chance(0.5) else fetcher[px, py]
                if (d.known is None or d.known[py, px]) and got != d.data[py, px].tobytes():
                    raise Mismatch('fetcher on %s: (%d, %d) reads %r, the model %r' % (
                        d.label(), px, py, got, d.data[py, px].tobytes()))
            else:
                data = self.noise(d.bpp)
                if self.chance(0.5):
                    fetcher.put_pixel(px, py, data.tobytes())
                else:
                    fetcher[px, py] = data.tobytes()
                d.data[py, px] = data
            view.last_tile = (px // TILE, py // TILE)
        self.touched.add(d)
        if self.chance(0.4):
            self.add_view(view)
            return 'fetcher on %s: %d accesses, held' % (d.label(), count)
        del fetcher
        view.obj = None
        return 'fetcher on %s: %d accesses' % (d.label(), count)

    def step_set_pixel(self):
        d, r = self.pick_drawable(), self.random
        if d is None:
            return self.new_image()
        self.release(d)
        px, py = r.randrange(d.width), r.randrange(d.height)
        data = self.noise(d.bpp)
        if self.chance(0.5):
            d.wrapper.set_pixel(px, py, tuple(int(v) for v in data))
        else:
            d.wrapper.set_pixel((px, py), data.tobytes())
        d.data[py, px] = data
        if d.known is not None:
            d.known[py, px] = True
        got = d.wrapper.get_pixel(px, py)
        if got != tuple(int(v) for v in data):
            raise Mismatch('get_pixel(%d, %d) gave %s after set_pixel of %s' % (
                px, py, got, tuple(int(v) for v in data)))
        self.touched.add(d)
        return 'set_pixel (%d, %d) on %s' % (px, py, d.label())

    def step_fill(self):
        d, r = self.pick_drawable(), self.random
        if d is None:
            return self.new_image()
        self.release(d)
        fill_type = r.choice([FOREGROUND_FILL, BACKGROUND_FILL, WHITE_FILL, TRANSPARENT_FILL,
                              TRANSPARENT_FILL, PATTERN_FILL])
        d.wrapper.fill(fill_type)
        data, unknown = self.blank(d, d.width, d.height, self.fill_pixel(d, fill_type))
        d.set_data(data, None if not unknown.any() else ~unknown)
        self.touched.add(d)
        return 'fill %d of %s' % (fill_type, d.label())

    def step_edit_fill(self):
        """morv-edit-fill with a rectangle of the image selected whole: its part of the drawable
        takes the fill pixel (transparency takes a layer's alpha to 0 and keeps its colour, is
        the background colour on a layer without alpha and 0 in a channel or mask); the rest
        stays. The selection is emptied again after the step."""
        d, r = self.pick_drawable(), self.random
        if d is None:
            return self.new_image()
        self.release(d)
        image = d.image
        x, y, w, h = self.random_rect(image.width, image.height)
        selected = numpy.zeros((image.height, image.width), numpy.uint8)
        selected[y:y + h, x:x + w] = 255
        selection = image.wrapper.selection
        region = selection.get_pixel_rgn(0, 0, image.width, image.height, True, False)
        region[:, :] = selected.tobytes()
        fill_type = r.choice([FOREGROUND_FILL, BACKGROUND_FILL, WHITE_FILL, TRANSPARENT_FILL])
        try:
            self.morv.pdb.morv_edit_fill(d.wrapper, fill_type)
        finally:
            region[:, :] = bytes(bytearray(image.width * image.height))
        ox, oy = {'channel': (0, 0), 'mask': d.owner.offsets if d.owner else d.offsets}.get(
            d.kind, d.offsets)
        x0, y0 = max(x - ox, 0), max(y - oy, 0)
        x1, y1 = min(x + w - ox, d.width), min(y + h - oy, d.height)
        label = 'edit fill %d of %s inside %s' % (fill_type, d.label(), rect_text(x, y, w, h))
        if x0 >= x1 or y0 >= y1:
            return label
        data = d.data.copy()
        if fill_type == TRANSPARENT_FILL and d.has_alpha:
            data[y0:y1, x0:x1, -1] = 0
            pixel = True
        elif fill_type == TRANSPARENT_FILL:
            pixel = (numpy.zeros(d.bpp, numpy.uint8) if d.kind != 'layer'
                     else self.fill_pixel(d, BACKGROUND_FILL))
        else:
            pixel = self.fill_pixel(d, fill_type)
        if pixel is not True and pixel is not None:
            data[y0:y1, x0:x1] = pixel
        known = None if d.known is None else d.known.copy()
        if pixel is not None and known is not None and pixel is not True:
            known[y0:y1, x0:x1] = True
        d.set_data(data, known)
        if pixel is None:
            part = numpy.zeros(data.shape[:2], bool)
            part[y0:y1, x0:x1] = True
            d.unknown(part)
        self.touched.add(d)
        return label

    def step_color_table(self):
        # A colour tool's table on the colour bytes, or on alpha: every byte v becomes table[v].
        d, r = self.pick_drawable(), self.random
        if d is None:
            return self.new_image()
        self.release(d)
        table = numpy.array([r.randrange(256) for _ in range(256)], numpy.uint8)
        channel = HISTOGRAM_ALPHA if d.has_alpha and self.chance(0.3) else HISTOGRAM_VALUE
        self.morv.pdb.morv_drawable_curves_explicit(d.wrapper, channel, 256,
                                                    bytearray(table.tobytes()))
        colors = d.bpp - 1 if d.has_alpha else d.bpp
        planes = [d.bpp - 1] if channel == HISTOGRAM_ALPHA else list(range(colors))
        data = d.data.copy()
        data[:, :, planes] = table[data[:, :, planes]]
        d.set_data(data, d.known)
        self.touched.add(d)
        return 'curves table on channel %d of %s' % (channel, d.label())

    def step_select_fill(self):
        """Rectangles combined into the selection by the channel operations (the model: NumPy's
        sums, differences and minima), compared whole; then a bucket fill of the whole drawable
        (threshold 255), which paints only inside that selection (all of the drawable when it
        selects nothing); then nothing selected again, as every other step expects."""
        d, r = self.pick_drawable(), self.random
        if d is None:
            return self.new_image()
        self.release(d)
        image, pdb = d.image, self.morv.pdb
        selected = numpy.zeros((image.height, image.width), numpy.uint8)
        shown = []
        for number in range(r.randint(1, 3)):
            operation = 2 if number == 0 else r.choice([0, 1, 2, 3])
            x, y, w, h = self.random_rect(image.width, image.height)
            pdb.morv_image_select_rectangle(image.wrapper, operation, x, y, w, h, 0, 0.0)
            rect = numpy.zeros_like(selected)
            rect[y:y + h, x:x + w] = 255
            wide = selected.astype(int)
            selected = numpy.clip({0: wide + rect, 1: wide - rect, 2: rect,
                                   3: numpy.minimum(wide, rect)}[operation], 0, 255)
            selected = selected.astype(numpy.uint8)
            shown.append('%d %s' % (operation, rect_text(x, y, w, h)))
        mask = image.wrapper.selection
        region = mask.get_pixel_rgn(0, 0, image.width, image.height, False, False)
        host = numpy.frombuffer(region[:, :], numpy.uint8).reshape(image.height, image.width)
        if not (host == selected).all():
            y, x = [int(v[0]) for v in numpy.nonzero(host != selected)]
            raise Mismatch('selection of image %d after %s: %d at (%d, %d), the model %d' % (
                image.id, ', '.join(shown), host[y, x], x, y, selected[y, x]))
        fill_type = r.choice([FOREGROUND_FILL, BACKGROUND_FILL])
        pdb.morv_edit_bucket_fill(d.wrapper, fill_type, r.randrange(d.width),
                                  r.randrange(d.height), 255.0, 0)
        pdb.morv_selection_none(image.wrapper)
        ox, oy = d.offsets if d.kind != 'channel' else (0, 0)
        inside = numpy.zeros((d.height, d.width), bool)
        if not selected.any():  # nothing selected: all of the drawable
            selected[:, :] = 255
            inside[:, :] = True
        x0, y0 = max(ox, 0), max(oy, 0)
        x1, y1 = min(ox + d.width, image.width), min(oy + d.height, image.height)
        if x0 < x1 and y0 < y1:
            inside[y0 - oy:y1 - oy, x0 - ox:x1 - ox] = selected[y0:y1, x0:x1] == 255
        d.data[inside] = self.fill_pixel(d, fill_type)
        if d.known is not None:
            d.known |= inside
        self.touched.add(d)
        return 'selection %s, bucket fill %d of %s' % (', '.join(shown), fill_type, d.label())

    def step_offset(self):
        d, r = self.pick_drawable(), self.random
        if d is None:
            return self.new_image()
        self.release(d)
        wrap = self.chance(0.5)
        fill_type = r.choice([WHITE_FILL, TRANSPARENT_FILL, BACKGROUND_FILL])
        dx, dy = r.randint(-d.width - 5, d.width + 5), r.randint(-d.height - 5, d.height + 5)
        d.wrapper.offset(wrap, fill_type, dx, dy)
        if wrap:
            d.data = numpy.roll(d.data, (dy, dx), axis=(0, 1))
            if d.known is not None:
                d.known = numpy.roll(d.known, (dy, dx), axis=(0, 1))
        else:
            data, unknown = self.blank(d, d.width, d.height, self.fill_pixel(d, fill_type))
            known = ~unknown
            old_known = numpy.ones(known.shape, bool) if d.known is None else d.known
            self.paste(data, known, d.data, old_known, dx, dy)
            d.set_data(data, None if known.all() else known)
        self.touched.add(d)
        return 'offset of %s by %d, %d (%s, fill %d)' % (d.label(), dx, dy,
                                                         'wrapping' if wrap else 'not wrapping',
                                                         fill_type)

    @staticmethod
    def paste(target, target_known, source, source_known, x, y):
        """Copies source into target with its top left corner at (x, y), clipped."""
        h, w = target.shape[:2]
        sh, sw = source.shape[:2]
        x0, y0, x1, y1 = max(x, 0), max(y, 0), min(x + sw, w), min(y + sh, h)
        if x0 >= x1 or y0 >= y1:
            return
        target[y0:y1, x0:x1] = source[y0 - y:y1 - y, x0 - x:x1 - x]
        target_known[y0:y1, x0:x1] = source_known[y0 - y:y1 - y, x0 - x:x1 - x]

    # ---- geometry --------------------------------------------------------------------------

    def layer_and_mask(self, layer):
        return [layer] + ([layer.mask] if layer.mask is not None else [])

    def resized(self, d, width, height, x, y, pixel):
        """d's pixels placed at (x, y) of a new array of a size, the rest pixel."""
        data, unknown = self.blank(d, width, height, pixel)
        known = ~unknown
        old_known = numpy.ones(d.data.shape[:2], bool) if d.known is None else d.known
        self.paste(data, known, d.data, old_known, x, y)
        d.set_data(data, None if known.all() else known)
        d.geometry_changed()

    def step_layer_resize(self):
        layer, r = self.pick_layer(), self.random
        if layer is None:
            return self.new_image()
        if self.chance(0.2):
            width, height = layer.image.width, layer.image.height
            x, y = layer.offsets
            layer.wrapper.resize_to_image_size()
            how = 'resize_to_image_size'
        else:
            width, height = r.randint(1, 200), r.randint(1, 150)
            x, y = r.randint(-width, width), r.randint(-height, height)
            layer.wrapper.resize(width, height, x, y)
            how = 'resize(%d, %d, %d, %d)' % (width, height, x, y)
        label = layer.label()
        ox, oy = layer.offsets[0] - x, layer.offsets[1] - y
        for d in self.layer_and_mask(layer):
            self.resized(d, width, height, x, y, self.new_area_pixel(d))
            d.offsets = (ox, oy)
        self.change_views(self.layer_and_mask(layer), 'layer resize')
        self.touched.add(layer)
        return '%s of %s' % (how, label)

    def step_offsets(self):
        layer, r = self.pick_layer(), self.random
        if layer is None:
            return self.new_image()
        dx, dy = r.randint(-40, 40), r.randint(-40, 40)
        label = layer.label()
        if self.chance(0.5):
            layer.wrapper.translate(dx, dy)
            offsets = (layer.offsets[0] + dx, layer.offsets[1] + dy)
            how = 'translate(%d, %d)' % (dx, dy)
        else:
            offsets = (dx, dy)
            layer.wrapper.set_offsets(dx, dy)
            how = 'set_offsets(%d, %d)' % (dx, dy)
        for d in self.layer_and_mask(layer):
            d.offsets = offsets
        self.touched.add(layer)
        return '%s of %s' % (how, label)

    def step_add_alpha(self):
        layer = self.pick_layer()
        if layer is None:
            return self.new_image()
        label = layer.label()
        layer.wrapper.add_alpha()
        if not layer.has_alpha:
            layer.type = WITH_ALPHA[layer.type]
            alpha = numpy.full(layer.data.shape[:2] + (1,), 255, numpy.uint8)
            layer.data = numpy.concatenate([layer.data, alpha], axis=2)
            layer.geometry_changed()
            self.change_views([layer], 'add alpha')
        self.touched.add(layer)
        return 'add_alpha of %s' % label

    def nearest_check(self, source, width, height, interpolation, mappings, alpha):
        """A check of a resampled array against the model's source. mappings: pairs of
        functions giving the source coordinate of each new column's and row's centre."""
        sh, sw, bpp = source.shape
        cols, rows = set(), set()
        for column_map, row_map in mappings:
            centre_x = column_map(numpy.arange(width) + 0.5)
            centre_y = row_map(numpy.arange(height) + 0.5)
            for eps in (-1e-6, 1e-6):
                cols.add(tuple(numpy.clip(numpy.floor(centre_x + eps), 0, sw - 1).astype(int)))
                rows.add(tuple(numpy.clip(numpy.floor(centre_y + eps), 0, sh - 1).astype(int)))
        cols = [numpy.array(c) for c in cols]
        rows = [numpy.array(c) for c in rows]
        radius = {1: 1, 2: 2, 3: 3}.get(interpolation)

        def check(host):
            if host.shape != (height, width, bpp):
                return 'resampled to %s, the model %s' % (host.shape, (height, width, bpp))
            if radius is None:
                ok = numpy.zeros((height, width), bool)
                for row_index in rows:
                    for column_index in cols:
                        under = source[row_index][:, column_index]
                        same = host == under
                        if bpp in (2, 4) and alpha:
                            # Colour under full transparency is not kept.
                            clear = (host[:, :, -1] == 0) & (under[:, :, -1] == 0)
                            same[:, :, :-1] |= clear[:, :, None]
                        ok |= same.all(axis=2)
                if not ok.all():
                    ys, xs = numpy.nonzero(~ok)
                    return ('%d pixels are none of the old pixels under them, the first at '
                            '(%d, %d): %s' % (int((~ok).sum()), xs[0], ys[0],
                                              tuple(host[ys[0], xs[0]])))
                return None
            # Shrinking averages all the old pixels a new one covers.
            rx = int(numpy.ceil((radius + 1) * max(1.0, sw / float(width))))
            ry = int(numpy.ceil((radius + 1) * max(1.0, sh / float(height))))
            if rx * ry > 100:  # a large shrink: the bounds of the whole old drawable
                rx, ry = sw, sh
            return self.window_check(source, host, rows[0], cols[0], radius, rx, ry, alpha)
        return check

    def window_check(self, source, host, row_index, column_index, radius, rx, ry, alpha):
        """Each new byte against the bytes of the old pixels within rx columns and ry rows of
        the one under its centre."""
        sh, sw, bpp = source.shape
        if (rx, ry) == (sw, sh):
            lo = numpy.broadcast_to(source.min(axis=(0, 1)).astype(int), source.shape)
            hi = numpy.broadcast_to(source.max(axis=(0, 1)).astype(int), source.shape)
        else:
            padded = numpy.pad(source.astype(int), ((ry, ry), (rx, rx), (0, 0)), mode='edge')
            lo = numpy.full(source.shape, 255)
            hi = numpy.zeros(source.shape, int)
            for dy in range(2 * ry + 1):
                for dx in range(2 * rx + 1):
                    part = padded[dy:dy + sh, dx:dx + sw]
                    lo = numpy.minimum(lo, part)
                    hi = numpy.maximum(hi, part)
        lo = lo[row_index][:, column_index]
        hi = hi[row_index][:, column_index]
        value = host.astype(int)
        if radius == 1:
            inside = (value >= lo - 1) & (value <= hi + 1)
        else:
            inside = (lo != hi) | (abs(value - lo) <= 1)
        if alpha:
            opaque = lo[:, :, bpp - 1] == 255
            inside[:, :, :bpp - 1] |= ~opaque[:, :, None]
        if not inside.all():
            ys, xs, cs = numpy.nonzero(~inside)
            return ('%d bytes out of the bounds of the old pixels around them, the first at '
                    '(%d, %d) byte %d: %d, the bounds %d to %d' % (
                        int((~inside).sum()), xs[0], ys[0], cs[0], value[ys[0], xs[0], cs[0]],
                        lo[ys[0], xs[0], cs[0]], hi[ys[0], xs[0], cs[0]]))
        return None

    def resampled(self, d, width, height, interpolation, mappings):
        source = d.data
        d.loose = self.nearest_check(source, width, height, interpolation, mappings,
                                     d.has_alpha)
        if d.known is not None:  # unknown bytes of the source: the host's result as it is
            d.loose = lambda host: None
        d.set_data(numpy.zeros((height, width, d.bpp), numpy.uint8))
        d.geometry_changed()

    def step_layer_scale(self):
        layer, r = self.pick_layer(), self.random
        if layer is None:
            return self.new_image()
        width, height = r.randint(1, 200), r.randint(1, 150)
        if self.chance(0.3):
            width, height = layer.width * r.choice([2, 3]), layer.height * r.choice([1, 2])
            width, height = min(width, 400), min(height, 300)
        local = self.chance(0.5)
        interpolation = 0 if self.chance(0.7) else r.choice([-1, 1, 2, 3])
        label = layer.label()
        layer.wrapper.scale(width, height, local, interpolation)
        image = layer.image
        sx, sy = float(width) / layer.width, float(height) / layer.height
        ox, oy = layer.offsets
        mappings = [(lambda c, s=layer.width: c * s / float(width),
                     lambda c, s=layer.height: c * s / float(height))]
        if local:
            offsets = (ox, oy)
        else:
            icx, icy = image.width / 2.0, image.height / 2.0
            offsets = (icx + (ox + layer.width / 2.0 - icx) * sx - width / 2.0,
                       icy + (oy + layer.height / 2.0 - icy) * sy - height / 2.0)
        for d in self.layer_and_mask(layer):
            self.resampled(d, width, height, 2 if interpolation == -1 else interpolation,
                           mappings)
        self.place(layer, offsets)
        self.change_views(self.layer_and_mask(layer), 'layer scale')
        self.touched.add(layer)
        return 'scale(%d, %d, %d, %d) of %s' % (width, height, local, interpolation, label)

    def place(self, layer, offsets):
        """Offsets the model knows within a pixel: the host's, once checked."""
        host = tuple(self.hostsim.drawable_info(layer.id)['offsets'])
        if any(abs(h - o) > 1 for h, o in zip(host, offsets)):
            raise Mismatch('%s: the host put it at %s, the model at %.2f, %.2f' % (
                (layer.label(), host) + tuple(offsets)))
        for d in self.layer_and_mask(layer):
            d.offsets = host

    def step_image_scale(self):
        image, r = self.pick_image(), self.random
        if image is None:
            return self.new_image()
        width, height = r.randint(1, 200), r.randint(1, 150)
        if self.chance(0.3):
            factor = r.choice([0.5, 2, 3])
            width, height = max(1, int(image.width * factor)), max(1, int(image.height * factor))
            width, height = min(width, 400), min(height, 300)
        interpolation = 0 if self.chance(0.7) else r.choice([-1, 1, 2, 3])
        largest = max([image.width * image.height] + [l.width * l.height for l in image.layers])
        growth = float(width) * height / (image.width * image.height)
        if largest * growth > 400 * 300:  # keep every drawable small, so that a step is cheap
            width, height = max(1, image.width // 2), max(1, image.height // 2)
        label = 'image %d (%dx%d)' % (image.id, image.width, image.height)
        image.wrapper.scale(width, height, interpolation)
        sx, sy = float(width) / image.width, float(height) / image.height
        changed = image.drawables()
        for layer in list(image.layers):
            info = self.hostsim.drawable_info(layer.id)
            new_w, new_h = info['width'], info['height']
            exact = (layer.width * sx, layer.height * sy)
            if abs(new_w - exact[0]) > 1 or abs(new_h - exact[1]) > 1 or min(new_w, new_h) < 1:
                raise Mismatch('%s scaled to %dx%d, the model %.2f x %.2f' % (
                    (layer.label(), new_w, new_h) + exact))
            ox, oy = layer.offsets
            offsets = (ox * sx, oy * sy)
            host_offsets = tuple(info['offsets'])
            mappings = [
                (lambda c, s=layer.width, n=new_w: c * s / float(n),
                 lambda c, s=layer.height, n=new_h: c * s / float(n)),
                (lambda c, o=host_offsets[0], k=ox: (o + c) / sx - k,
                 lambda c, o=host_offsets[1], k=oy: (o + c) / sy - k)]
            for d in self.layer_and_mask(layer):
                self.resampled(d, new_w, new_h, 2 if interpolation == -1 else interpolation,
                               mappings)
            self.place(layer, offsets)
        for d in image.channels:
            mappings = [(lambda c: c / sx, lambda c: c / sy)]
            self.resampled(d, width, height, 2 if interpolation == -1 else interpolation,
                           mappings)
        image.width, image.height = width, height
        self.change_views(changed, 'image scale')
        self.touched.add(image)
        return 'scale(%d, %d, %d) of %s' % (width, height, interpolation, label)

    def pick_image(self):
        return self.random.choice(self.images) if self.images else None

    def step_image_resize(self):
        image, r = self.pick_image(), self.random
        if image is None:
            return self.new_image()
        width, height = r.randint(1, 200), r.randint(1, 150)
        x, y = r.randint(-width, width), r.randint(-height, height)
        label = 'image %d (%dx%d)' % (image.id, image.width, image.height)
        image.wrapper.resize(width, height, x, y)
        for layer in image.layers:
            for d in self.layer_and_mask(layer):
                d.offsets = (d.offsets[0] + x, d.offsets[1] + y)
        for d in image.channels:
            self.resized(d, width, height, x, y, numpy.zeros(1, numpy.uint8))
        image.width, image.height = width, height
        self.change_views(image.drawables(), 'image resize')
        self.touched.add(image)
        return 'resize(%d, %d, %d, %d) of %s' % (width, height, x, y, label)

    def step_image_crop(self):
        image, r = self.pick_image(), self.random
        if image is None:
            return self.new_image()
        x, y, width, height = self.random_rect(image.width, image.height)
        label = 'image %d (%dx%d)' % (image.id, image.width, image.height)
        changed = image.drawables()
        image.wrapper.crop(width, height, x, y)
        for layer in list(image.layers):
            ox, oy = layer.offsets
            x0, y0 = max(ox, x), max(oy, y)
            x1, y1 = min(ox + layer.width, x + width), min(oy + layer.height, y + height)
            if x0 >= x1 or y0 >= y1:
                self.deleted(layer)
                image.layers.remove(layer)
                continue
            for d in self.layer_and_mask(layer):
                if (x0, y0, x1, y1) != (ox, oy, ox + d.width, oy + d.height):
                    self.resized(d, x1 - x0, y1 - y0, ox - x0, oy - y0, None)
                d.offsets = (x0 - x, y0 - y)
        for d in image.channels:
            self.resized(d, width, height, -x, -y, None)
        image.width, image.height = width, height
        self.change_views(changed, 'image crop')
        self.touched.add(image)
        return 'crop(%d, %d, %d, %d) of %s' % (width, height, x, y, label)

    def transformed(self, d, turn, offsets, clip):
        """d's pixels turned by a function of the array, at new offsets; with clip, cut back
        to d's old rectangle."""
        data = turn(d.data)
        known = None if d.known is None else turn(d.known)
        if clip and d.kind != 'channel':
            old_x, old_y = d.offsets
            full, unknown = self.blank(d, d.width, d.height, self.new_area_pixel(d))
            full_known = ~unknown
            self.paste(full, full_known, data,
                       numpy.ones(data.shape[:2], bool) if known is None else known,
                       offsets[0] - old_x, offsets[1] - old_y)
            data, known = full, (None if full_known.all() else full_known)
            offsets = d.offsets
        d.set_data(numpy.ascontiguousarray(data), known)
        d.offsets = offsets
        d.geometry_changed()
        if d.has_alpha:
            self.clear_colour_loose(d)

    def clear_colour_loose(self, d):
        """After a transform: the predicted bytes, except that the colour of a fully
        transparent pixel may be kept or dropped (zeros); which of the two is counted."""
        expected = d.data.copy()
        known = numpy.ones(expected.shape[:2], bool) if d.known is None else d.known.copy()

        def check(host):
            same = host == expected
            clear = (expected[:, :, -1] == 0) & (host[:, :, :-1] == 0).all(axis=2)
            dropped = clear & ~same.all(axis=2)
            same[:, :, :-1] |= clear[:, :, None]
            wrong = ~same.all(axis=2) & known
            if wrong.any():
                ys, xs = numpy.nonzero(wrong)
                y, x = ys[0], xs[0]
                return '%d pixels differ after the transform, the first at (%d, %d): model %s, ' \
                    'got %s' % (int(wrong.sum()), x, y, tuple(expected[y, x]), tuple(host[y, x]))
            if dropped.any():
                self.count('transform: colour of transparent pixels dropped')
            elif (clear & known).any():
                self.count('transform: colour of transparent pixels kept')
            return None
        d.loose = check

    def step_transform(self):
        r = self.random
        d = self.pick_drawable(('layer', 'layer', 'channel'))
        if d is None:
            return self.new_image()
        label = d.label()
        clip = self.chance(0.2) and d.kind == 'layer'
        ox, oy = d.offsets
        w, h = d.width, d.height
        if self.chance(0.4):
            flip = r.choice([HORIZONTAL, VERTICAL])
            auto = d.kind == 'channel' or self.chance(0.5)
            if flip == HORIZONTAL:
                axis = ox + w / 2.0 if auto else r.randint(-100, 400) / 2.0
                offsets = (int(2 * axis) - ox - w, oy)
                turn = lambda a: a[:, ::-1]
            else:
                axis = oy + h / 2.0 if auto else r.randint(-100, 300) / 2.0
                offsets = (ox, int(2 * axis) - oy - h)
                turn = lambda a: a[::-1, :]
            result = d.wrapper.transform_flip_simple(flip, auto, axis, clip)
            how = 'transform_flip_simple(%d, %d, %.1f, %d)' % (flip, auto, axis, clip)
        else:
            rotation = ROTATE_180 if d.kind == 'channel' else r.choice(
                [ROTATE_90, ROTATE_180, ROTATE_270])
            auto = d.kind == 'channel' or self.chance(0.4)
            if auto and rotation != ROTATE_180 and (w - h) % 2:
                auto = False
            if auto:
                cx2, cy2 = 2 * ox + w, 2 * oy + h  # twice the centre
                cx, cy = 0, 0
            else:
                cx, cy = r.randint(-50, 250), r.randint(-50, 200)
                cx2, cy2 = 2 * cx, 2 * cy
            if rotation == ROTATE_90:
                offsets = ((cx2 + cy2) // 2 - oy - h, (cy2 - cx2) // 2 + ox)
                turn = lambda a: numpy.rot90(a, -1)
            elif rotation == ROTATE_180:
                offsets = (cx2 - ox - w, cy2 - oy - h)
                turn = lambda a: a[::-1, ::-1]
            else:
                offsets = ((cx2 - cy2) // 2 + oy, (cx2 + cy2) // 2 - ox - w)
                turn = lambda a: numpy.rot90(a, 1)
            result = d.wrapper.transform_rotate_simple(rotation, auto, cx, cy, clip)
            how = 'transform_rotate_simple(%d, %d, %d, %d, %d)' % (rotation, auto, cx, cy, clip)
        if result is not d.wrapper:
            raise Mismatch('%s of %s returned %r, not the drawable itself' % (how, label, result))
        if d.kind == 'channel':
            offsets = (0, 0)
        changed = self.layer_and_mask(d) if d.kind == 'layer' else [d]
        for each in changed:
            self.transformed(each, turn, offsets, clip)
        self.change_views(changed, 'transform')
        self.touched.add(d)
        return '%s of %s' % (how, label)

    # ---- masks -----------------------------------------------------------------------------

    def step_mask(self):
        layer, r = self.pick_layer(), self.random
        if layer is None:
            return self.new_image()
        label = layer.label()
        if layer.mask is not None:
            mask = layer.mask
            self.release(layer, mask)
            mode = r.choice([0, 1])
            layer.wrapper.remove_mask(mode)
            self.deleted(mask)
            layer.mask = None
            if mode == 0:
                m = mask.data[:, :, 0].astype(int)
                if layer.has_alpha:
                    expected = layer.data.astype(int)
                    expected[:, :, -1] = expected[:, :, -1] * m / 255.0
                    colour = layer.data[:, :, :-1].copy()

                    def check(host, expected=expected, colour=colour):
                        if (host[:, :, :-1] != colour).any():
                            return 'applying the mask changed colour bytes'
                        if (abs(host[:, :, -1].astype(int) - expected[:, :, -1]) > 1).any():
                            return 'the alpha after applying the mask is not alpha x mask / 255'
                        return None
                    layer.loose = check
                    if mask.known is not None or layer.known is not None:
                        layer.loose = lambda host: None
                else:
                    layer.type = WITH_ALPHA[layer.type]
                    layer.data = numpy.concatenate(
                        [layer.data, mask.data.astype(numpy.uint8)], axis=2)
                    if mask.known is not None:
                        layer.unknown(~mask.known)
                    layer.geometry_changed()
                    self.change_views([layer], 'mask applied')
            self.change_views([layer], 'mask removed')
            self.touched.add(layer)
            return 'remove_mask(%d) of %s' % (mode, label)
        self.release(layer)
        mask_type = r.choice([0, 1, 2, 3, 5])
        mask_wrapper = layer.wrapper.create_mask(mask_type)
        shape = (layer.height, layer.width, 1)
        mask = Drawable(self, mask_wrapper, 'mask', layer.image, None,
                        numpy.zeros(shape, numpy.uint8), layer.offsets)
        alpha = layer.data[:, :, -1:] if layer.has_alpha else numpy.full(shape, 255, numpy.uint8)
        if mask_type == 0:
            mask.set_data(numpy.full(shape, 255, numpy.uint8))
        elif mask_type == 1:
            mask.set_data(numpy.zeros(shape, numpy.uint8))
        elif mask_type in (2, 3):
            mask.set_data(alpha.copy())
            if layer.known is not None:
                mask.unknown(~layer.known)
            if mask_type == 3 and layer.has_alpha:
                layer.data[:, :, -1] = 255
        else:
            colour = layer.data[:, :, :3 if layer.type in (0, 1) else 1].astype(int)
            low, high = colour.min(axis=2), colour.max(axis=2)

            def check(host, low=low, high=high):
                value = host[:, :, 0].astype(int)
                if ((value < low - 1) | (value > high + 1)).any():
                    return 'a grayscale-copy mask byte is not within its colour bytes'
                return None
            mask.set_data(numpy.zeros(shape, numpy.uint8))
            mask.loose = check if layer.known is None else (lambda host: None)
        layer.wrapper.add_mask(mask_wrapper)
        layer.mask, mask.owner = mask, layer
        self.touched.add(layer)
        self.touched.add(mask)
        return 'create_mask(%d) and add_mask on %s' % (mask_type, label)

    # ---- copies and deletions --------------------------------------------------------------

    @staticmethod
    def luminance(rgb):
        """The documented gray of mode conversion: (21 R + 72 G + 7 B + 50) // 100."""
        rgb = rgb.astype(numpy.int64)
        return ((21 * rgb[..., 0] + 72 * rgb[..., 1] + 7 * rgb[..., 2] + 50) // 100).astype(
            numpy.uint8)

    def step_mode(self):
        """An image to the other of RGB and grayscale, or to indexed with the web palette and
        back: each colour byte then the nearest of the levels 0, 51, ... 255 (the palette is
        every mix of them, so the nearest colour is the nearest level of each channel, and a
        gray comes back as its own level)."""
        image = self.pick_image()
        if image is None:
            return self.new_image()
        for d in image.drawables():
            self.release(d)
            if d.loose is not None:
                self.compare(d)
        pdb, layers = self.morv.pdb, image.layers
        if self.chance(0.4):
            pdb.morv_image_convert_indexed(image.wrapper, 0, 1, 0, 0, 0, 0, bytearray())
            if image.base == 0:
                pdb.morv_image_convert_rgb(image.wrapper)
            else:
                pdb.morv_image_convert_grayscale(image.wrapper)
            for layer in layers:
                colours = layer.bpp - (1 if layer.has_alpha else 0)
                data = layer.data.copy()
                data[..., :colours] = ((data[..., :colours].astype(numpy.int64) + 25) // 51 *
                                       51).astype(numpy.uint8)
                layer.data = data
            what = 'to indexed (web palette) and back'
        else:
            target = 1 - image.base
            if target == 1:
                pdb.morv_image_convert_grayscale(image.wrapper)
            else:
                pdb.morv_image_convert_rgb(image.wrapper)
            for layer in layers:
                alpha = layer.data[..., 3:] if layer.has_alpha else layer.data[..., :0]
                if target == 1:
                    colour = self.luminance(layer.data)[..., None]
                    alpha = layer.data[..., 3:]
                else:
                    colour = layer.data[..., :1].repeat(3, axis=2)
                    alpha = layer.data[..., 1:]
                layer.data = numpy.concatenate([colour, alpha], axis=2)
                layer.type = LAYER_TYPES[target][1 if layer.has_alpha else 0]
            image.base = target
            what = 'to %s' % ('grayscale' if target == 1 else 'RGB')
        for layer in layers:
            layer.geometry_changed()
        self.change_views(layers, 'mode conversion')
        self.touched.update(layers)
        return 'image %d %s' % (image.id, what)

    def step_histogram(self):
        """A histogram of a drawable (no selection: every pixel counts whole) against NumPy."""
        d = self.pick_drawable()
        if d is None:
            return self.new_image()
        self.release(d)
        self.compare(d)
        if d.known is not None:
            return 'no histogram of %s: a tile copy is held' % d.label()
        r = self.random
        channels = [0] + ([1, 2, 3] if d.kind == 'layer' and d.bpp >= 3 else []) + \
            ([4] if d.has_alpha else [])
        channel = r.choice(channels)
        start = r.randrange(256)
        end = r.randrange(start, 256)
        if channel == 4:
            values = d.data[..., -1]
        elif channel == 0:
            values = d.data[..., :3].max(axis=2) if d.kind == 'layer' and d.bpp >= 3 else \
                d.data[..., 0]
        else:
            values = d.data[..., channel - 1]
        values = values.ravel().astype(numpy.int64)
        inside = values[(values >= start) & (values <= end)]
        expected = [0.0, 0.0, 0.0, float(values.size), float(inside.size),
                    inside.size / values.size]
        if inside.size:
            counts = numpy.cumsum(numpy.bincount(inside, minlength=256))
            expected[:3] = [inside.mean(), inside.std(),
                            float(numpy.nonzero(2 * counts >= inside.size)[0][0])]
        got = self.morv.pdb.morv_drawable_histogram(d.wrapper, channel, start, end)
        if not numpy.allclose(got, expected, rtol=1e-9, atol=1e-9):
            raise Mismatch('histogram of channel %d, %d to %d of %s: %s, NumPy %s' % (
                channel, start, end, d.label(), got, expected))
        return 'histogram of channel %d, %d to %d of %s' % (channel, start, end, d.label())

    def step_copy(self):
        layer, r = self.pick_layer(), self.random
        if layer is None:
            return self.new_image()
        image = layer.image
        self.release(*self.layer_and_mask(layer))
        add_alpha = self.chance(0.3)
        wrapper = layer.wrapper.copy(add_alpha)
        position = r.randint(0, len(image.layers))
        image.wrapper.add_layer(wrapper, position)
        copy = Drawable(self, wrapper, 'layer', image, layer.type, layer.data.copy(),
                        layer.offsets)
        copy.known = None if layer.known is None else layer.known.copy()
        if add_alpha and not layer.has_alpha:
            copy.type = WITH_ALPHA[layer.type]
            copy.data = numpy.concatenate(
                [copy.data, numpy.full(copy.data.shape[:2] + (1,), 255, numpy.uint8)], axis=2)
        if layer.mask is not None:
            mask_wrapper = wrapper.mask
            if mask_wrapper is None:
                raise Mismatch('the copy of %s has no mask' % layer.label())
            mask = Drawable(self, mask_wrapper, 'mask', image, None, layer.mask.data.copy(),
                            layer.offsets)
            mask.known = None if layer.mask.known is None else layer.mask.known.copy()
            copy.mask, mask.owner = mask, copy
        image.layers.insert(position, copy)
        self.touched.add(copy)
        return 'copy(%d) of %s, added at %d as %s' % (add_alpha, layer.label(), position,
                                                      copy.label())

    # ---- text ------------------------------------------------------------------------------

    TEXT_FONT = 'DejaVu Sans'
    TEXTS = ['Fuzz', '\u00dcn\u00efc\u00f6d\u00e9', '\u05e9\u05dc\u05d5\u05dd', 'two\nlines',
             'a b c d e']

    def text_size(self, info):
        """A text layer's size: the text's extents and its border on each side."""
        width, height = self.morv.pdb.morv_text_get_extents(
            info['text'], info['size'], 0, self.TEXT_FONT, 0, 0.0, 0.0, info['box'], 0)[:2]
        return width + 2 * info['border'], height + 2 * info['border']

    def text_check(self, d, info):
        """The glyphs are not predicted (tests/module/test_text.py holds them to Pillow's): every
        pixel with ink has the text's colour (a gray layer its luminance, give or take 1), and
        the border has none."""
        colour, border = info['colour'], info['border']
        if d.type == 3:
            colour = [0.2126 * colour[0] + 0.7152 * colour[1] + 0.0722 * colour[2]]
        pixel = numpy.array(colour, numpy.float64)

        def check(host):
            inked = host[:, :, -1] > 0
            if not inked.any():
                return 'the text %r left no ink' % info['text']
            if (numpy.abs(host[inked][:, :-1] - pixel) > 1).any():
                return 'ink of another colour than %s' % (tuple(colour),)
            inside = numpy.zeros(inked.shape, bool)
            inside[border:inked.shape[0] - border, border:inked.shape[1] - border] = True
            if (inked & ~inside).any():
                return 'ink in the border of %d pixels' % border
            return None
        return check

    def step_text(self):
        """A text layer made by morv-text-fontname, or one drawn again by a setter: drawn again,
        it keeps its place and takes the text's size, its mask resized with it (black where
        new), and the views made before see a change of geometry when the size changed."""
        r = self.random
        made = [d for d in self.drawables() if d.kind == 'layer' and d.id in self.texts]
        if made and self.chance(0.6):
            return self.redraw_text(r.choice(made))
        image = self.pick_image()
        if image is None:
            return self.new_image()
        info = {'text': r.choice(self.TEXTS), 'size': r.choice([8.0, 13.0, 20.0]),
                'border': r.randint(0, 3), 'box': 0.0, 'colour': self.foreground}
        x, y = r.randint(-20, image.width), r.randint(-20, image.height)
        wrapper = self.morv.pdb.morv_text_fontname(image.wrapper, None, float(x), float(y),
                                                   info['text'], info['border'], 1, info['size'],
                                                   0, self.TEXT_FONT)[0]
        layer_type = WITH_ALPHA[LAYER_TYPES[image.base][0]]
        width, height = self.text_size(info)
        d = Drawable(self, wrapper, 'layer', image, layer_type,
                     numpy.zeros((height, width, BPP[layer_type]), numpy.uint8), (x, y))
        d.loose = self.text_check(d, info)
        image.layers.insert(0, d)
        self.texts[d.id] = info
        self.touched.add(d)
        return 'text %r, %g pixels, border %d: %s' % (info['text'], info['size'], info['border'],
                                                     d.label())

    def redraw_text(self, d):
        r, pdb = self.random, self.morv.pdb
        info = self.texts[d.id]
        self.release(*self.layer_and_mask(d))
        what = r.choice(['text', 'size', 'box', 'colour'])
        if what == 'text':
            info['text'] = r.choice(self.TEXTS)
            pdb.morv_text_layer_set_text(d.wrapper, info['text'])
        elif what == 'size':
            info['size'] = r.choice([8.0, 13.0, 20.0])
            pdb.morv_text_layer_set_font_size(d.wrapper, info['size'], 0)
        elif what == 'box':
            info['box'] = r.choice([0.0, 30.0, 60.0])
            pdb.morv_text_layer_set_box_width(d.wrapper, info['box'])
        else:
            info['colour'] = tuple(r.randint(0, 255) for _ in range(3))
            pdb.morv_text_layer_set_color(d.wrapper, info['colour'])
        label = d.label()
        width, height = self.text_size(info)
        if (width, height) != (d.width, d.height):
            for each in self.layer_and_mask(d):
                self.resized(each, width, height, 0, 0, numpy.zeros(each.bpp, numpy.uint8))
                self.touched.add(each)
            self.change_views(self.layer_and_mask(d), 'text drawn again')
        d.loose = self.text_check(d, info)
        self.touched.add(d)
        return 'set %s of text layer %s: %s' % (what, label, d.label())

    def deleted(self, d):
        for each in [d] + ([d.mask] if d.mask is not None else []):
            each.alive = False
            self.change_views([each], 'deletion')

    def step_delete(self):
        r = self.random
        what = r.choice(['layer', 'layer', 'channel', 'image'])
        image = self.pick_image()
        if image is None:
            return self.new_image()
        if what == 'image' or (what == 'layer' and not image.layers) or (
                what == 'channel' and not image.channels):
            label = 'image %d' % image.id
            if self.chance(0.5):
                self.morv.delete(image.wrapper)
            else:
                self.morv.pdb['morv-image-delete'](image.wrapper)
            for d in image.drawables():
                self.deleted(d)
            image.alive = False
            self.images.remove(image)
            if self.morv._id2image(image.id) is not None:
                raise Mismatch('image %d is still known after its deletion' % image.id)
            return 'delete %s' % label
        if what == 'layer':
            layer = r.choice(image.layers)
            image.wrapper.remove_layer(layer.wrapper)
            image.layers.remove(layer)
            self.deleted(layer)
            self.touched.add(image)
            return 'remove_layer %s' % layer.label()
        channel = r.choice(image.channels)
        image.wrapper.remove_channel(channel.wrapper)
        image.channels.remove(channel)
        self.deleted(channel)
        self.touched.add(image)
        return 'remove_channel %s' % channel.label()

    def step_new(self):
        image = self.pick_image()
        if image is None or len(self.images) < 2 and self.chance(0.3):
            return self.new_image()
        if len(image.layers) > 5:
            return self.step_delete()
        if self.chance(0.7):
            return self.new_layer(image)
        if len(image.channels) >= 2:
            return self.step_region_write()
        return self.new_channel(image)

    STEPS = [
        ('region_write', 14), ('tile', 8), ('fetcher', 6), ('shadow', 5), ('set_pixel', 2),
        ('fill', 3), ('edit_fill', 3), ('select_fill', 3), ('color_table', 2), ('offset', 2),
        ('layer_resize', 4), ('offsets', 2), ('add_alpha', 2),
        ('layer_scale', 3), ('image_scale', 2), ('image_resize', 3), ('image_crop', 2),
        ('transform', 5), ('mask', 4), ('copy', 2), ('delete', 3), ('new', 4), ('mode', 2),
        ('histogram', 2), ('text', 2),
    ]

    def pick_step(self):
        total = sum(weight for _, weight in self.STEPS)
        choice = self.random.uniform(0, total)
        for name, weight in self.STEPS:
            choice -= weight
            if choice <= 0:
                return name
        return self.STEPS[-1][0]

    def run(self, steps):
        for number in range(steps):
            self.step_number = number
            self.touched = set()
            name = 'new_image' if not self.images else self.pick_step()
            self.log.write('%d %s\n' % (number, name))
            self.log.flush()
            signal.alarm(STEP_SECONDS)
            try:
                description = (self.new_image() if name == 'new_image' else
                               getattr(self, 'step_' + name)())
            except Mismatch as mismatch:
                return number, name, str(mismatch)
            except Exception:
                return number, name, 'raised:\n' + traceback.format_exc()
            self.log.write('%d %s\n' % (number, description))
            self.log.flush()
            for view in self.views:
                if not hasattr(view, 'step'):
                    view.step = number
            try:
                self.compare_all(number % COMPARE_ALL_EVERY == COMPARE_ALL_EVERY - 1 or
                                 number == steps - 1)
                self.try_views()
            except Mismatch as mismatch:
                return number, description, str(mismatch)
            except Exception:
                return number, description, 'raised:\n' + traceback.format_exc()
            signal.alarm(0)
            self.ops[name] = self.ops.get(name, 0) + 1
            self.hostsim.clear_calls()
        # Every view let go, one by one: what each wrote reaches its drawable.
        for view in list(self.views):
            label = '%s, made at step %d, let go' % (view.label(), view.step)
            self.drop_view(view)
            try:
                if view.drawable.alive:
                    self.compare(view.drawable)
            except Mismatch as mismatch:
                return steps, label, str(mismatch)
        try:
            self.compare_all(True)
        except Mismatch as mismatch:
            return steps, 'the end', str(mismatch)
        return None


def child(seed, steps, log_path):
    signal.signal(signal.SIGALRM, signal.SIG_DFL)  # ends the process even inside C code
    with open(log_path, 'w') as log:
        fuzz = ModelFuzz(seed, log)
        failure = fuzz.run(steps)
        if failure:
            log.write('MISMATCH %s\n' % json.dumps(list(failure)))
            log.flush()
            os._exit(1)
        log.write('OUTCOMES %s\n' % json.dumps({'steps': fuzz.ops, 'views': fuzz.outcomes}))
        log.write('done\n')
    os._exit(0)


def read_lines(path):
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return f.read().splitlines()


@unittest.skipIf(numpy is None, 'the model needs NumPy, which this interpreter does not have')
class ModelFuzzTest(unittest.TestCase):

    def test_random_steps_match_the_model(self):
        steps = int(os.environ.get('MORV_MODEL_FUZZ_STEPS', '2000'))
        seed = os.environ.get('MORV_MODEL_FUZZ_SEED', '1')
        seed = int(time.time() * 1000) % 10 ** 9 if seed == 'new' else int(seed)
        sys.stderr.write('model fuzz: %d steps, seed %d\n' % (steps, seed))
        work = tempfile.mkdtemp(prefix='morv-model-fuzz-')
        env = dict(os.environ)
        if 'ASAN_OPTIONS' in env:
            env['ASAN_OPTIONS'] += ':allocator_may_return_null=1:max_allocation_size_mb=4096'
        try:
            log_path = os.path.join(work, 'steps.log')
            output_path = os.path.join(work, 'output.log')
            with open(output_path, 'w+') as output:
                status = subprocess.call(
                    [sys.executable, os.path.abspath(__file__), '--child', str(seed), str(steps),
                     log_path], cwd=work, env=env, stdout=output, stderr=subprocess.STDOUT)
            with open(output_path) as f:
                output = f.read()
            lines = read_lines(log_path)
            report = 'Sanitizer' in output or 'runtime error:' in output
            again = ("again: MORV_MODEL_FUZZ_SEED=%d MORV_MODEL_FUZZ_STEPS=%%d ctest --test-dir "
                     "build -R '^py3\\.test_model_fuzz$' --output-on-failure" % seed)
            if status == 0 and lines[-1:] == ['done'] and not report:
                outcomes = json.loads(lines[-2].split(' ', 1)[1])
                sys.stderr.write('model fuzz: steps %s\n' % json.dumps(outcomes['steps'],
                                                                       sort_keys=True))
                for key in sorted(outcomes['views']):
                    sys.stderr.write('  %6d  %s\n' % (outcomes['views'][key], key))
                return
            mismatch = [line for line in lines if line.startswith('MISMATCH ')]
            if mismatch:
                number, description, what = json.loads(mismatch[0].split(' ', 1)[1])
                self.fail('seed %d, step %d: %s\n%s\n(%s)' % (seed, number, description, what,
                                                              again % (number + 1)))
            numbered = [line for line in lines if line[:1].isdigit()]
            last = numbered[-1] if numbered else '(none)'
            number = int(last.split()[0]) if numbered else 0
            if status == -signal.SIGALRM:
                what = 'a hang (a step took more than %d s)' % STEP_SECONDS
            else:
                what = 'exit status %s%s' % (status, ', sanitizer report' if report else '')
            self.fail('seed %d, step %d: %s in %s\n%s\n(%s)' % (
                seed, number, what, last, output[-4000:], again % (number + 1)))
        finally:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    if sys.argv[1:2] == ['--child']:
        child(int(sys.argv[2]), int(sys.argv[3]), sys.argv[4])
    unittest.main()
