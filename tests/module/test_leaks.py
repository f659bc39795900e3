# -*- coding: utf-8 -*-
"""Memory held after each family of operations runs in a loop: the process's resident size (the
heap's bytes in use for the families of HEAP_CHECKED) and the number of live Python objects,
before and after, once a warm-up has filled caches and free lists. The families run in a child
process so that the sanitizer build can run it without the quarantine of freed memory that
would pass for growth."""
import gc
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ITERATIONS = 5000
WARM_UP = 300
RSS_MARGIN = 1024 * 1024  # bytes: a leak of 200 bytes an iteration passes it
OBJECT_MARGIN = 50  # a leak of one object every 100 iterations passes it
SANITIZED = 'ASAN_OPTIONS' in os.environ
# Families whose growth is counted in the heap's bytes in use (malloc's own count) in place of
# the resident size. HEIF: its AV1 codecs start threads on every call, whose stacks and pools
# move the resident size by several MB either way from one thousand calls to the next (it
# shrinks as often as it grows, over 15000 calls), while the bytes malloc hands out do not move
# at all; the heap's count sees a leak of any size that RSS would, without that noise.
HEAP_CHECKED = ('heif_files',)
HEAP_MARGIN = 256 * 1024  # bytes: the heap's count is exact, so a leak of 60 bytes a call passes it


def rss():
    with open('/proc/self/statm') as f:
        return int(f.read().split()[1]) * os.sysconf('SC_PAGE_SIZE')


def _malloc_info():
    import ctypes

    class MallocInfo(ctypes.Structure):
        _fields_ = [(name, ctypes.c_size_t) for name in (
            'arena', 'ordblks', 'smblks', 'hblks', 'hblkhd', 'usmblks', 'fsmblks', 'uordblks',
            'fordblks', 'keepcost')]

    mallinfo2 = ctypes.CDLL(None).mallinfo2
    mallinfo2.restype = MallocInfo
    return mallinfo2


_MALLINFO2 = []


def heap_in_use():
    """The bytes malloc has handed out and not had back (glibc's mallinfo2). Its ctypes types
    are made once, before any count of objects."""
    if not _MALLINFO2:
        _MALLINFO2.append(_malloc_info())
    info = _MALLINFO2[0]()
    return info.uordblks + info.hblkhd


def families(folder):
    import hostsim
    import iccprofiles
    import morv
    import morvcolor

    def fresh_image():
        image = morv.Image(24, 16, 0)
        layer = morv.Layer(image, 'leak', 24, 16, 1, 100.0, 0)
        image.add_layer(layer, 0)
        return image, layer

    kept_image, kept_layer = fresh_image()
    region = kept_layer.get_pixel_rgn(0, 0, 24, 16, True, False)
    fetcher = morv.PixelFetcher(kept_layer)
    procedure = morv.pdb['morv-image-width']
    names = list(morv.pdb.query())

    def images():
        image, layer = fresh_image()
        layer.name = 'renamed'
        repr(image), image.layers, image.width, layer.offsets
        morv.pdb['morv-image-delete'](image)

    def channels():
        channel = morv.Channel(kept_image, 'mask', 24, 16, 50.0, morvcolor.RGB(1.0, 0.0, 0.0))
        kept_image.add_channel(channel, 0)
        channel.color, channel.opacity, kept_image.channels
        kept_image.remove_channel(channel)

    def pixel_regions():
        data = region[0:24, 0:16]
        region[0:24, 0:16] = data
        region[3, 4] = region[5, 6]
        kept_layer.get_pixel_rgn(0, 0, 8, 8, False, True)[0:8, 0:8]

    def tiles():
        tile = kept_layer.get_tile(False, 0, 0)
        tile[0, 0] = tile[1, 1]
        tile.flush()

    def fetchers():
        fetcher.put_pixel(1, 2, fetcher.get_pixel(3, 4))
        morv.PixelFetcher(kept_layer).get_pixel(0, 0)

    def parasites():
        kept_image.attach_new_parasite('leak', 1, b'x' * 100)
        found = kept_image.parasite_find('leak')
        found.copy(), found.data, kept_image.parasite_list()
        kept_image.parasite_detach('leak')

    def procedures():
        procedure(kept_image)
        morv.pdb.morv_image_get_layers(kept_image)
        morv.pdb['morv-drawable-get-pixel'](kept_layer, 1, 1)
        morv.pdb[names[len(names) // 2]]

    def filters():
        for name, args in (('plug-in-unsharp-mask', (2.0, 0.5, 0)), ('plug-in-median', (2,)),
                           ('plug-in-despeckle', (2, 1, 0, 255)), ('plug-in-sobel', (1, 1, 0)),
                           ('plug-in-motion-blur', (5, 20.0)), ('plug-in-spread', (2, 2, 1)),
                           ('plug-in-rgb-noise', (1, 0.1, 0.1, 0.1, 0.0, 1)),
                           ('plug-in-pixelize', (0, 3))):
            try:
                morv.pdb[name](kept_image, kept_layer, *args)
            except RuntimeError:  # the refused cell size
                pass
        shadow = morv.pdb.plug_in_drop_shadow(kept_image, kept_layer, 2, 2, 2.0, (0, 0, 0), 50.0)
        kept_image.remove_layer(shadow)

    def errors():
        for call in (lambda: morv.Image(-1, 0, 0), lambda: region[99, 99],
                     lambda: morv.pdb['morv-image-width']('no image'), lambda: morv.pdb['no-such'],
                     lambda: morv.Layer(kept_image, 'x' * 300, 2 ** 31, 1, 0, 100.0, 0)):
            try:
                call()
            except Exception:
                pass

    def faults():
        hostsim.fail('morv_image_new', 1)
        try:
            morv.Image(4, 4, 0)
        except Exception:
            pass
        hostsim.fail('morv_drawable_get_pixel', 1)
        try:
            kept_layer.get_pixel(0, 0)
        except Exception:
            pass

    kept_image.attach_new_parasite('exif-data', 1, b'II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x06\0\0\0\0\0\0\0')
    kept_image.attach_new_parasite('icc-profile', 1, b'p' * 70000)
    photo = os.path.join(folder, 'leak.jpg')
    cut = os.path.join(folder, 'cut.jpg')
    page = os.path.join(folder, 'leak.tif')
    cut_page = os.path.join(folder, 'cut.tif')
    animation = os.path.join(folder, 'leak.gif')
    cut_gif = os.path.join(folder, 'cut.gif')
    heif, cut_heif = os.path.join(folder, 'leak.avif'), os.path.join(folder, 'cut.avif')
    webp, cut_webp = os.path.join(folder, 'leak.webp'), os.path.join(folder, 'cut.webp')

    def files():
        morv.pdb.file_save(kept_image, kept_layer, photo, photo)
        with open(photo, 'rb') as f, open(cut, 'wb') as out:
            out.write(f.read()[:-40])
        morv.pdb['morv-image-delete'](morv.pdb.file_load(photo, photo))
        morv.pdb.file_jpeg_save(kept_image, kept_layer, photo, photo, 80, 0, 1, 1, 2, 'leak')
        morv.pdb['morv-image-delete'](morv.pdb.file_jpeg_load(photo, photo, 1))
        morv.pdb.file_tiff_save(kept_image, kept_layer, page, page, 2, 16)
        morv.pdb['morv-image-delete'](morv.pdb.file_tiff_load(page, page, 0))
        with open(page, 'rb') as f, open(cut_page, 'wb') as out:
            out.write(f.read()[:3000])
        try:
            morv.pdb['morv-image-delete'](morv.pdb.file_tiff_load(cut_page, cut_page, 0))
        except Exception:
            pass
        morv.pdb.file_save(kept_image, kept_layer, animation, animation)
        morv.pdb.file_gif_save(kept_image, kept_layer, animation, animation, 1, 0, 3, 40, 2, 16, 'leak')
        with open(animation, 'rb') as f, open(cut_gif, 'wb') as out:
            out.write(f.read()[:-30])
        morv.pdb['morv-image-delete'](morv.pdb.file_gif_load(animation, animation))
        morv.pdb.file_webp_save(kept_image, kept_layer, webp, webp, 80.0, 0, 4)
        morv.pdb['morv-image-delete'](morv.pdb.file_webp_load(webp, webp))
        with open(webp, 'rb') as f, open(cut_webp, 'wb') as out:
            out.write(f.read()[:-40])
        for call in (lambda: morv.pdb.file_load(cut, cut), lambda: morv.pdb.file_load(folder, folder),
                     lambda: morv.pdb.file_gif_load(cut_gif, cut_gif),
                     lambda: morv.pdb.file_webp_load(cut_webp, cut_webp),
                     lambda: morv.pdb.file_save(kept_image, kept_layer, photo + '.xyz', '')):
            try:
                call()
            except Exception:
                pass

    def heif_files():
        morv.pdb.file_heif_save(kept_image, kept_layer, heif, heif, 60, 0)
        morv.pdb['morv-image-delete'](morv.pdb.file_load(heif, heif))
        with open(heif, 'rb') as f, open(cut_heif, 'wb') as out:
            out.write(f.read()[:-40])
        for call in (lambda: morv.pdb.file_heif_load(cut_heif, cut_heif),
                     lambda: morv.pdb.file_heif_save(kept_image, kept_layer, heif, heif, 101, 0)):
            try:
                call()
            except Exception:
                pass

    wide = bytearray(iccprofiles.wide_gamut())

    def color_profiles():
        image, layer = fresh_image()
        morv.pdb.morv_image_convert_color_profile(image, len(wide), wide, 1, 1)
        image.attach_new_parasite('icc-profile', 1, b'damaged')
        try:
            morv.pdb.morv_image_convert_srgb(image, 0)
        except Exception:
            pass
        morv.pdb['morv-image-delete'](image)

    def selections():
        image, layer = fresh_image()
        pdb = morv.pdb
        pdb.morv_image_select_ellipse(image, 2, 1.5, 1.5, 20.0, 12.0, 1, 2.0)
        pdb.morv_image_select_polygon(image, 0, 6, [0.0, 0.0, 20.0, 3.0, 5.0, 15.0], 1, 0.0)
        pdb.morv_image_select_round_rectangle(image, 1, 2.0, 2.0, 10.0, 8.0, 3.0, 2.0, 1, 0.0)
        for change in (pdb.morv_selection_grow, pdb.morv_selection_shrink,
                       pdb.morv_selection_border):
            change(image, 2)
        pdb.morv_selection_feather(image, 3.0)
        pdb.morv_selection_flood(image)
        pdb.morv_selection_invert(image)
        pdb.morv_image_select_color(image, 3, layer, (0, 0, 0), 20.0, 0, 1, 1, 0.0)
        pdb.morv_image_select_contiguous_color(image, 0, layer, 3.0, 3.0, 10.0, 4, 0, 1, 1.0)
        pdb.morv_selection_load(pdb.morv_selection_save(image), 2)
        pdb.morv_image_select_item(image, 0, layer.ID)
        pdb.morv_selection_bounds(image), pdb.morv_selection_value(image, 3, 3)
        pdb.morv_edit_bucket_fill(layer, 0, 2.0, 2.0, 30.0, 1)
        pdb.morv_selection_float(layer, 1, 1)
        for call in (lambda: pdb.morv_image_select_polygon(image, 2, 4, [0.0] * 4, 0, 0.0),
                     lambda: pdb.morv_edit_bucket_fill(layer, 0, 99.0, 2.0, 30.0, 0),
                     lambda: pdb.morv_selection_grow(image, -1)):
            try:
                call()
            except Exception:
                pass
        pdb['morv-image-delete'](image)

    def edits():
        image, layer = fresh_image()
        vectors = morv.Vectors(image, 'outline')
        morv.VectorsBezierStroke.new_ellipse(vectors, 12.0, 8.0, 9.0, 5.0, 0.0)
        vectors.to_selection()
        morv.pdb.morv_edit_fill(layer, 0)
        morv.pdb.morv_edit_blend(layer, 0, 0, 2, 80.0, 0.0, 1, 0, 2.0, 2.0, 20.0, 14.0)
        morv.pdb.morv_edit_stroke(layer, 2.0, 1, 0, 0, 10.0)
        morv.pdb.morv_edit_stroke_vectors(layer, vectors, 3.0, 1, 1, 1, 10.0)
        morv.pdb.morv_edit_cut(layer)
        morv.pdb.morv_floating_sel_anchor(morv.pdb.morv_edit_paste(layer, 1))
        name = morv.pdb.morv_edit_named_copy_visible(image, 'leak')
        morv.pdb.morv_buffers_get_list('^le')
        morv.pdb['morv-image-delete'](morv.pdb.morv_edit_named_paste_as_new_image(name))
        morv.pdb.morv_buffer_delete(name)
        morv.pdb['morv-drawable-delete'](morv.pdb.morv_layer_new_from_drawable(layer, kept_image))
        for call in (lambda: morv.pdb.morv_edit_stroke(layer, 0.0, 1, 0, 0, 10.0),
                     lambda: morv.pdb.morv_buffer_get_width('none')):
            try:
                call()
            except Exception:
                pass
        morv.pdb['morv-image-delete'](image)

    def mode_conversions():
        image, layer = fresh_image()
        morv.pdb.morv_drawable_histogram(layer, 0, 10, 200)
        morv.pdb.morv_image_convert_indexed(image, 1, 0, 16, 0, 1, 0, bytearray())
        morv.pdb.morv_image_convert_grayscale(image)
        morv.pdb.morv_image_convert_indexed(image, 0, 3, 0, 1, 0, 6, bytearray(b'\xff\0\0\0\0\xff'))
        morv.pdb.morv_image_convert_rgb(image)
        for call in (lambda: morv.pdb.morv_image_convert_rgb(image),
                     lambda: morv.pdb.morv_drawable_histogram(layer, 0, 9, 3)):
            try:
                call()
            except Exception:
                pass
        morv.pdb['morv-image-delete'](image)

    def color_tools():
        pdb = morv.pdb
        pdb.morv_drawable_levels(kept_layer, 0, 10, 240, 1.3, 5, 250)
        pdb.morv_drawable_levels_stretch(kept_layer)
        pdb.morv_drawable_white_balance(kept_layer)
        pdb.morv_drawable_equalize(kept_layer, 1)
        pdb.morv_drawable_curves_spline(kept_layer, 4, 6, [0.0, 0.1, 0.5, 0.6, 1.0, 0.9])
        pdb.morv_drawable_curves_explicit(kept_layer, 0, 256, bytearray(range(256)))
        pdb.morv_drawable_brightness_contrast(kept_layer, 0.1, -0.1)
        pdb.morv_drawable_hue_saturation(kept_layer, 1, 10.0, 5.0, -5.0, 20.0)
        pdb.morv_drawable_color_balance(kept_layer, 1, 1, 10.0, -10.0, 5.0)
        pdb.morv_drawable_colorize(kept_layer, 120.0, 40.0, 0.0)
        pdb.morv_drawable_threshold(kept_layer, 0, 20, 240)
        pdb.morv_drawable_posterize(kept_layer, 5)
        pdb.morv_drawable_channel_mixer(kept_layer, 0, 1, 9, [1.0, 0.1, 0.0] * 3)
        pdb.morv_drawable_gradient_map(kept_layer)
        pdb.morv_drawable_color_to_alpha(kept_layer, (0.5, 0.5, 0.5))
        for call in (lambda: pdb.morv_drawable_levels(kept_layer, 0, 200, 100, 1.0, 0, 255),
                     lambda: pdb.morv_drawable_curves_spline(kept_layer, 0, 4, [0.5, 0, 0.1, 1]),
                     lambda: pdb.morv_drawable_curves_explicit(kept_layer, 0, 3, bytearray(3))):
            try:
                call()
            except Exception:
                pass

    def deleted_wrappers():
        image, layer = fresh_image()
        rgn = layer.get_pixel_rgn(0, 0, 4, 4)
        morv.pdb['morv-image-delete'](image)
        for call in (lambda: layer.name, lambda: rgn[0, 0], lambda: image.layers):
            try:
                call()
            except Exception:
                pass

    def text():
        # A few fonts and sizes over and over: Pango's caches of fonts, font sets and glyphs fill
        # in the warm-up and keep to that, so growth past it is the text's own.
        image, layer = fresh_image()
        made = morv.pdb.morv_text_layer_new(image, 'Leak ünïcödé', 'DejaVu Sans', 12.0, 0)[0]
        morv.pdb.morv_text_layer_set_box_width(made, 40.0)
        morv.pdb.morv_text_layer_set_font(made, 'No Such Font')
        morv.pdb.morv_text_layer_set_base_direction(made, 2)
        morv.pdb.morv_text_fontname(image, layer, 1.0, 2.0, 'שלום', 1, 0, 9.0, 3, 'DejaVu Serif Bold')
        morv.pdb.morv_text_get_extents('مرحبا', 10.0, 0, 'DejaVu Sans', 3, 1.0, 2.0, 30.0, 0)
        for call in (lambda: morv.pdb.morv_text_layer_new(image, '', 'DejaVu Sans', 12.0, 0),
                     lambda: morv.pdb.morv_text_layer_set_text(layer, 'not a text layer'),
                     lambda: morv.pdb.morv_text_fontname(image, layer, 0.0, 0.0, 'twice', 0, 1,
                                                         8.0, 0, 'DejaVu Sans')):
            try:
                call()
            except Exception:
                pass
        morv.pdb['morv-image-delete'](image)

    cleared = [images, channels, pixel_regions, tiles, fetchers, parasites, procedures, filters,
               errors, faults, files, color_profiles, edits, mode_conversions, color_tools,
               selections, deleted_wrappers, text]
    # The AV1 codecs behind HEIF start threads on every call, and the sanitizer keeps its own
    # record of every thread there was (about 6 KB each): that growth is the sanitizer's, not a
    # leak (valgrind's memcheck sees none over the same loop), so HEIF runs in the plain build.
    if not SANITIZED:
        cleared.append(heif_files)

    def run_cleared(family):
        def run():
            family()
            hostsim.clear_calls()
        run.__name__ = family.__name__
        return run

    def host_calls_logged():
        # The call log of the control module is left to itself: once full, it stays full.
        procedure(kept_image)
        kept_layer.get_pixel(0, 0)

    return [run_cleared(family) for family in cleared] + [host_calls_logged]


def measure():
    folder = tempfile.mkdtemp(prefix='morv-leaks-')
    try:
        measure_in(folder)
    finally:
        shutil.rmtree(folder)


def measure_in(folder):
    import hostsim
    for family in families(folder):
        for _ in range(WARM_UP):
            family()
        if family.__name__ == 'host_calls_logged':
            for _ in range(100000):
                if hostsim.dropped_calls():
                    break
                family()
            for _ in range(WARM_UP):
                family()
        memory = heap_in_use if family.__name__ in HEAP_CHECKED else rss
        memory()
        gc.collect()
        before = memory()
        objects = len(gc.get_objects())
        for _ in range(ITERATIONS):
            family()
        gc.collect()
        objects = len(gc.get_objects()) - objects
        sys.stdout.write('%s %d %d\n' % (family.__name__, objects, memory() - before))
        sys.stdout.flush()


class LeakTest(unittest.TestCase):

    def test_no_family_of_operations_keeps_memory(self):
        # One malloc arena: the codecs' threads (AV1 behind HEIF) would each grow an arena of
        # their own, which reads as resident growth that is no leak.
        env = dict(os.environ, MALLOC_ARENA_MAX='1')
        if 'ASAN_OPTIONS' in env:
            env['ASAN_OPTIONS'] += ':quarantine_size_mb=0:thread_local_quarantine_size_kb=0'
        process = subprocess.Popen([sys.executable, os.path.abspath(__file__), '--measure'],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        out, err = process.communicate()
        out = out.decode('ascii')  # a str on both interpreters
        self.assertEqual(process.returncode, 0, err)
        results = [line.split() for line in out.splitlines()]
        self.assertEqual(len(results), 19 if 'ASAN_OPTIONS' in env else 20, out)
        sys.stderr.write(''.join('%-20s %+6s objects %+9s bytes\n' % tuple(r) for r in results))
        grown = ['%s: %s objects, %s bytes' % tuple(r) for r in results
                 if int(r[1]) > OBJECT_MARGIN or
                 int(r[2]) > (HEAP_MARGIN if r[0] in HEAP_CHECKED else RSS_MARGIN)]
        self.assertEqual(grown, [], 'after %d iterations: %s' % (ITERATIONS, '; '.join(grown)))


if __name__ == '__main__':
    if sys.argv[1:] == ['--measure']:
        measure()
        sys.exit(0)
    unittest.main()
