// Mode conversion: an image and every layer of it to RGB, grayscale or indexed
// (morv-image-convert-rgb, morv-image-convert-grayscale, morv-image-convert-indexed).
//
// Each layer (the floating selection among them) changes type, its alpha kept: RGB(A), GRAY(A),
// INDEXED(A). Layer masks, channels and the selection are no colours and stay as they are.
// Every argument is checked and every new store made (taken from the memory budget) before any
// pixel changes, so that a refusal leaves the image as it was; a layer's old pixels go once its
// new ones are in. Conversions without error diffusion run a tile at a time on the pool's threads
// (tile n of the old store gives tile n of the new: the sizes are the same); Floyd-Steinberg runs
// row by row on the calling thread with two rows of errors.
//
// Grays come from the luminosity weights of morv-desaturate-full, 0.21 R + 0.72 G + 0.07 B, in
// integers and rounded halves up: (21 R + 72 G + 7 B + 50) / 100.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "hostsim/core/model/image_common.h"
#include "hostsim/layers.h"
#include "hostsim/plugin_pixels.h"
#include "hostsim/progress.h"
#include "hostsim/quantize.h"
#include "hostsim/thread_pool.h"

namespace hostsim {
namespace {

constexpr int kTilePixels = TileStore::kTileWidth * TileStore::kTileHeight;
// Passes of refinement after the median cut of a generated palette.
constexpr int kRefinePasses = 4;

inline guint8 luminance(unsigned red, unsigned green, unsigned blue) {
  return guint8((21u * red + 72u * green + 7u * blue + 50u) / 100u);
}

const char *base_type_name(int base_type) {
  switch (base_type) {
    case int(ImageBaseType::gray):
      return "grayscale";
    case int(ImageBaseType::indexed):
      return "indexed";
    default:
      return "RGB";
  }
}

// The options of a conversion to indexed, checked.
struct IndexedOptions {
  int dither = CONVERT_DITHER_NONE;
  int palette_type = CONVERT_PALETTE_GENERATED;
  int num_colors = 256;
  int alpha = CONVERT_ALPHA_KEEP;
  bool remove_unused = false;
  std::vector<guint8> colormap;  // the given one (CONVERT_PALETTE_CUSTOM)
};

// Why the options cannot be used; empty when they can.
std::string indexed_problem(int dither, int palette_type, int num_colors, int alpha, int num_bytes,
                            const guint8 *colormap) {
  if (dither != CONVERT_DITHER_NONE && dither != CONVERT_DITHER_FLOYD_STEINBERG)
    return "dither-type " + std::to_string(dither) + " is not 0 (none) or 1 (Floyd-Steinberg)";
  if (palette_type < CONVERT_PALETTE_GENERATED || palette_type > CONVERT_PALETTE_CUSTOM)
    return "palette-type " + std::to_string(palette_type) +
           " is not 0 (generated), 1 (web), 2 (black and white) or 3 (the colormap given)";
  if (palette_type == CONVERT_PALETTE_GENERATED && (num_colors < 2 || num_colors > 256))
    return "num-cols " + std::to_string(num_colors) + " is outside 2 to 256";
  if (alpha != CONVERT_ALPHA_KEEP && alpha != CONVERT_ALPHA_THRESHOLD)
    return "alpha-mode " + std::to_string(alpha) + " is not 0 (keep) or 1 (threshold)";
  if (palette_type == CONVERT_PALETTE_CUSTOM) {
    if (num_bytes < 3 || num_bytes > 3 * kMaxPaletteColors || num_bytes % 3 != 0)
      return "num-bytes " + std::to_string(num_bytes) +
             " is not the size of a colormap of 1 to 256 colours (3 bytes each)";
    if (!colormap) return "the colormap's bytes are missing";
  }
  return {};
}

// Whether a pixel of the layer shows once converted: alpha 0 never does, nor below half when
// the alpha is thresholded.
inline bool shows(const guint8 *pixel, int bpp, bool alpha, int alpha_mode) {
  if (!alpha) return true;
  const guint8 a = pixel[bpp - 1];
  return alpha_mode == CONVERT_ALPHA_THRESHOLD ? a >= 128 : a > 0;
}

inline guint8 converted_alpha(guint8 alpha, int alpha_mode) {
  if (alpha_mode != CONVERT_ALPHA_THRESHOLD) return alpha;
  return alpha >= 128 ? 255 : 0;
}

// The colour of a pixel of a layer of type `type`: its own, its gray three times, or its
// colormap entry (black beyond the map).
inline void color_of(const guint8 *pixel, int type, const std::vector<guint8> &colormap,
                     guint8 rgb[3]) {
  if (type <= 1) {
    std::memcpy(rgb, pixel, 3);
  } else if (type <= 3) {
    rgb[0] = rgb[1] = rgb[2] = pixel[0];
  } else {
    const std::size_t entry = std::size_t(pixel[0]) * 3;
    for (int c = 0; c < 3; ++c) rgb[c] = entry + 2 < colormap.size() ? colormap[entry + c] : 0;
  }
}

std::vector<guint8> web_palette() {
  std::vector<guint8> palette;
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b)
        for (int level : {r, g, b}) palette.push_back(guint8(level * 51));
  return palette;
}

// One layer's part in a conversion: its new type.
struct LayerWork {
  Drawable *layer;
  int type;
};

// What the pixel work of every layer shares.
struct Conversion {
  const std::vector<guint8> &colormap;  // the source's, for indexed sources
  int target = int(ImageBaseType::rgb);
  const IndexedOptions *indexed = nullptr;
  const std::vector<guint8> *palette = nullptr;  // indexed targets
};

// Converts `count` packed pixels of `from_type` into `to` (the new layer's type), the indices
// through `mapper` (indexed targets); `used` marks the palette's colours given.
void convert_pixels(const Conversion &conversion, int from_type, const guint8 *from,
                    std::size_t count, guint8 *to, const PaletteMapper *mapper, bool *used) {
  const bool alpha = from_type % 2 == 1;
  const int from_bpp = drawable_type_bpp(from_type);
  const int to_colors = conversion.target == int(ImageBaseType::rgb) ? 3 : 1;
  const int to_bpp = to_colors + (alpha ? 1 : 0);
  const int alpha_mode = conversion.indexed ? conversion.indexed->alpha : CONVERT_ALPHA_KEEP;
  for (std::size_t p = 0; p < count; ++p, from += from_bpp, to += to_bpp) {
    guint8 rgb[3];
    color_of(from, from_type, conversion.colormap, rgb);
    if (conversion.target == int(ImageBaseType::rgb)) {
      std::memcpy(to, rgb, 3);
    } else if (conversion.target == int(ImageBaseType::gray)) {
      to[0] = luminance(rgb[0], rgb[1], rgb[2]);
    } else {
      const int index = mapper->nearest(rgb[0], rgb[1], rgb[2]);
      to[0] = guint8(index);
      used[index] = true;
    }
    if (alpha) to[to_colors] = converted_alpha(from[from_bpp - 1], alpha_mode);
  }
}

// Floors (value + 8) / 16: an error of sixteenths rounded to whole levels, halves up.
inline int sixteenths_to_levels(int value) {
  const int shifted = value + 8;
  return shifted >= 0 ? shifted / 16 : -((15 - shifted) / 16);
}

// Floyd-Steinberg in rows from the top, each from left to right: a pixel takes the error passed
// to it (sixteenths, rounded), clamped to 0 to 255, is given its nearest colour, and passes the
// difference on: 7/16 to the right, 3/16 below left, 5/16 below, 1/16 below right, nothing past
// the edges. A pixel that does not show (see shows()) takes its nearest colour and neither
// takes nor passes error.
void diffuse_layer(const Conversion &conversion, const Drawable &layer, TileStore &out,
                   const PaletteMapper &mapper, bool *used, const std::function<void()> &row_done) {
  const int width = layer.width, from_type = layer.type, from_bpp = layer.pixels.bpp();
  const bool alpha = layer.has_alpha();
  const int to_bpp = out.bpp();
  const int alpha_mode = conversion.indexed->alpha;
  const std::vector<guint8> &palette = *conversion.palette;
  const std::size_t cells = std::size_t(width + 2) * 3;
  PixelVector<int> errors(2 * cells, 0);
  PixelVector<guint8> row(std::size_t(width) * from_bpp), indices(std::size_t(width) * to_bpp);
  int *here = errors.data(), *below = errors.data() + cells;
  for (int y = 0; y < layer.height; ++y) {
    layer.pixels.read_row(0, y, width, row.data());
    for (int x = 0; x < width; ++x) {
      const guint8 *pixel = row.data() + std::size_t(x) * from_bpp;
      guint8 rgb[3];
      color_of(pixel, from_type, conversion.colormap, rgb);
      guint8 *to = indices.data() + std::size_t(x) * to_bpp;
      if (alpha) to[1] = converted_alpha(pixel[from_bpp - 1], alpha_mode);
      if (!shows(pixel, from_bpp, alpha, alpha_mode)) {
        const int index = mapper.nearest(rgb[0], rgb[1], rgb[2]);
        to[0] = guint8(index);
        used[index] = true;
        continue;
      }
      int wanted[3];
      const int *error = here + std::size_t(x + 1) * 3;
      for (int c = 0; c < 3; ++c)
        wanted[c] = std::clamp(rgb[c] + sixteenths_to_levels(error[c]), 0, 255);
      const int index = mapper.nearest(guint8(wanted[0]), guint8(wanted[1]), guint8(wanted[2]));
      to[0] = guint8(index);
      used[index] = true;
      for (int c = 0; c < 3; ++c) {
        const int difference = wanted[c] - palette[std::size_t(index) * 3 + c];
        if (x + 1 < width) here[std::size_t(x + 2) * 3 + c] += 7 * difference;
        if (y + 1 < layer.height) {
          if (x > 0) below[std::size_t(x) * 3 + c] += 3 * difference;
          below[std::size_t(x + 1) * 3 + c] += 5 * difference;
          if (x + 1 < width) below[std::size_t(x + 2) * 3 + c] += difference;
        }
      }
    }
    out.write_row(0, y, width, indices.data());
    std::swap(here, below);
    std::fill(below, below + cells, 0);
    row_done();
  }
}

// Converts one layer tile by tile over the pool, in groups of tile rows between which
// `rows_done` reports.
void convert_tiles(const Conversion &conversion, const Drawable &layer, TileStore &out, bool *used,
                   const std::function<void(int)> &rows_done) {
  const TileStore &in = layer.pixels;
  const int cols = in.tile_cols(), rows = in.tile_rows();
  const int group = std::max(1, pixel_threads() * 4);
  const bool indexed = conversion.target == int(ImageBaseType::indexed);
  for (int start = 0; start < rows; start += group) {
    const int count = std::min(group, rows - start);
    const std::size_t chunks = std::size_t(count);
    std::vector<std::array<bool, kMaxPaletteColors>> chunk_used(indexed ? chunks : 0);
    for (auto &flags : chunk_used) flags.fill(false);
    parallel_chunks(chunks, 1, [&](std::size_t chunk, std::size_t, std::size_t) {
      // The mapper keeps a cache of its answers: one for each chunk's thread.
      std::optional<PaletteMapper> mapper;
      if (indexed) mapper.emplace(*conversion.palette);
      bool *marks = indexed ? chunk_used[chunk].data() : nullptr;
      static const guint8 zeros[kTilePixels * 4] = {};
      for (int col = 0; col < cols; ++col) {
        const int number = (start + int(chunk)) * cols + col;
        const Rect rect = in.tile_rect(number);
        const std::size_t count_pixels = std::size_t(rect.width) * rect.height;
        const guint8 *from = in.written_tile_data(number);
        if (from) {
          convert_pixels(conversion, layer.type, from, count_pixels, out.tile_data(number),
                         mapper ? &*mapper : nullptr, marks);
          continue;
        }
        // A tile never written: zeros, which stay unwritten where they convert to zeros.
        guint8 converted[kTilePixels * 4];
        convert_pixels(conversion, layer.type, zeros, count_pixels, converted,
                       mapper ? &*mapper : nullptr, marks);
        const std::size_t bytes = count_pixels * std::size_t(out.bpp());
        if (std::any_of(converted, converted + bytes, [](guint8 b) { return b != 0; }))
          std::memcpy(out.tile_data(number), converted, bytes);
      }
    });
    for (const auto &flags : chunk_used)
      for (int i = 0; i < kMaxPaletteColors; ++i) used[i] = used[i] || flags[std::size_t(i)];
    rows_done(count);
  }
}

// The generated palette: the median cut of the colours that show in every layer.
std::vector<guint8> generated_palette(const std::vector<LayerWork> &work,
                                      const std::vector<guint8> &colormap, int num_colors,
                                      int alpha_mode) {
  ColorHistogram histogram;
  std::vector<guint8> tile, colors(std::size_t(kTilePixels) * 3);
  for (const LayerWork &item : work) {
    const TileStore &pixels = item.layer->pixels;
    const int bpp = pixels.bpp(), type = item.layer->type;
    const bool alpha = item.layer->has_alpha();
    for (int n = 0; n < pixels.tile_count(); ++n) {
      tile.resize(pixels.tile_size(n));
      pixels.read_tile(n, tile.data());
      std::size_t shown = 0;
      for (std::size_t p = 0; p < tile.size() / std::size_t(bpp); ++p) {
        const guint8 *pixel = tile.data() + p * std::size_t(bpp);
        if (!shows(pixel, bpp, alpha, alpha_mode)) continue;
        color_of(pixel, type, colormap, colors.data() + 3 * shown++);
      }
      histogram.add(colors.data(), shown, 3);
    }
  }
  std::vector<guint8> palette =
      refine_palette(histogram, median_cut_palette(histogram, num_colors), kRefinePasses);
  if (palette.empty()) palette.assign(3, 0);  // nothing shows: one colour, black
  return palette;
}

std::vector<guint8> palette_for(const std::vector<LayerWork> &work,
                                const std::vector<guint8> &colormap,
                                const IndexedOptions &options) {
  switch (options.palette_type) {
    case CONVERT_PALETTE_WEB:
      return web_palette();
    case CONVERT_PALETTE_MONO:
      return {0, 0, 0, 255, 255, 255};
    case CONVERT_PALETTE_CUSTOM:
      return options.colormap;
    default:
      return generated_palette(work, colormap, options.num_colors, options.alpha);
  }
}

// Drops the colours no pixel was given, the others keeping their order, and renumbers the
// indices of the converted layers.
void remove_unused_colors(std::vector<LayerWork> &work, std::vector<guint8> &palette,
                          const bool *used) {
  std::array<guint8, kMaxPaletteColors> renumbered{};
  std::vector<guint8> kept;
  for (std::size_t i = 0; i < palette.size() / 3; ++i) {
    if (!used[i]) continue;
    renumbered[i] = guint8(kept.size() / 3);
    kept.insert(kept.end(), palette.begin() + std::ptrdiff_t(3 * i),
                palette.begin() + std::ptrdiff_t(3 * i + 3));
  }
  if (kept.size() == palette.size()) return;
  palette = std::move(kept);
  for (LayerWork &item : work) {
    TileStore &pixels = item.layer->pixels;
    const int bpp = pixels.bpp();
    parallel_for(std::size_t(pixels.tile_count()), 1, [&](std::size_t begin, std::size_t end) {
      for (std::size_t n = begin; n < end; ++n) {
        const int number = int(n);
        if (!pixels.written_tile_data(number)) {
          if (renumbered[0] == 0) continue;  // zeros stay zeros
        }
        guint8 *tile = pixels.tile_data(number);
        const std::size_t size = pixels.tile_size(number);
        for (std::size_t i = 0; i < size; i += std::size_t(bpp)) tile[i] = renumbered[tile[i]];
      }
    });
  }
}

// The most bytes of the budget a conversion takes beyond what is in use now: each layer's new
// store is made while its old one is still there, which goes (with its shadow) once the new one
// is in; Floyd-Steinberg adds its rows of errors and pixels.
ByteCount conversion_peak(const std::vector<LayerWork> &work, bool diffusion) {
  std::int64_t running = 0, peak = 0;
  for (const LayerWork &item : work) {
    const Drawable &layer = *item.layer;
    const std::int64_t width = layer.width, height = layer.height;
    const std::int64_t fresh = width * height * drawable_type_bpp(item.type);
    const std::int64_t rows = diffusion
                                  ? (width + 2) * 6 * std::int64_t(sizeof(int)) +
                                        width * (layer.pixels.bpp() + drawable_type_bpp(item.type))
                                  : 0;
    peak = std::max(peak, running + fresh + rows);
    running += fresh - std::int64_t(layer.pixels.budget_bytes()) -
               (layer.has_shadow() ? std::int64_t(item.layer->shadow().budget_bytes()) : 0);
  }
  return ByteCount(std::max<std::int64_t>(peak, 0));
}

bool convert_image(gint32 image_id, int target, const IndexedOptions *indexed) {
  Image *image = find_image(image_id);
  if (!image) return false;
  if (image->base_type == target)
    return refuse("image " + id_text(image_id) + " is already " + base_type_name(target));
  const bool diffusion = indexed && indexed->dither == CONVERT_DITHER_FLOYD_STEINBERG;
  std::vector<LayerWork> work;
  for (Drawable *layer : stack_layers(*image, false))
    work.push_back({layer, target * 2 + (layer->has_alpha() ? 1 : 0)});
  // Layer by layer, so that no more than one new layer is there beside the old ones; known to
  // fit before anything changes.
  if (!PixelBudget::fits(conversion_peak(work, diffusion)))
    return refuse_memory(std::string("not enough memory to convert the image to ") +
                         base_type_name(target));
  for (LayerWork &item : work) write_back_tile_copies(*item.layer);
  const std::vector<guint8> source_colormap = image->colormap;

  ProgressRun run;  // the progress ends with the conversion however it was called
  progress_begin((std::string("Converting to ") + base_type_name(target)).c_str(), false);
  std::vector<guint8> palette;
  if (indexed) palette = palette_for(work, source_colormap, *indexed);
  Conversion conversion{source_colormap, target, indexed, &palette};
  bool used[kMaxPaletteColors] = {};
  int rows_total = 0, rows_done = 0;
  for (const LayerWork &item : work)
    rows_total += diffusion ? item.layer->height : item.layer->pixels.tile_rows();
  auto report = [&](int rows) {
    rows_done += rows;
    if (rows_total > 0) progress_set_value(double(rows_done) / rows_total);
  };
  for (LayerWork &item : work) {
    Drawable &layer = *item.layer;
    TileStore pixels(layer.width, layer.height, drawable_type_bpp(item.type));
    if (diffusion)
      diffuse_layer(conversion, layer, pixels, PaletteMapper(palette), used, [&] { report(1); });
    else
      convert_tiles(conversion, layer, pixels, used, report);
    layer.pixels = std::move(pixels);
    layer.free_shadow();
    layer.type = item.type;
    layer.bpp = layer.pixels.bpp();
    refresh_handle(layer);
  }
  if (indexed && indexed->remove_unused && !work.empty()) remove_unused_colors(work, palette, used);
  image->base_type = target;
  if (indexed)
    image->colormap = std::move(palette);
  else
    image->colormap.clear();
  progress_set_value(1.0);
  mark_dirty(*image);
  return true;
}

bool convert_indexed(gint32 image_id, int dither, int palette_type, int num_colors, int alpha,
                     bool remove_unused, int num_bytes, const guint8 *colormap) {
  if (!find_image(image_id)) return false;
  const std::string problem =
      indexed_problem(dither, palette_type, num_colors, alpha, num_bytes, colormap);
  if (!problem.empty()) return refuse(problem);
  IndexedOptions options;
  options.dither = dither;
  options.palette_type = palette_type;
  options.num_colors = num_colors;
  options.alpha = alpha;
  options.remove_unused = remove_unused;
  if (palette_type == CONVERT_PALETTE_CUSTOM)
    options.colormap.assign(colormap, colormap + num_bytes);
  return convert_image(image_id, int(ImageBaseType::indexed), &options);
}

const char kConversionHelp[] =
    " Every layer of the image, the floating selection among them, changes type, keeping its "
    "alpha: RGB(A), GRAY(A) or INDEXED(A); layer masks, channels and the selection stay as they "
    "are, and layers of the image in no stack keep their type. The whole layer is converted, "
    "whatever the selection. An image already of the type asked for is refused, and left as it "
    "is.";

const BuiltinRegistrar convert_rgb_procedure{
    {"morv-image-convert-rgb",
     "Converts an image to RGB.",
     std::string("Gray pixels become three equal channels, indexed ones their colormap colour "
                 "(black for an index past the colormap); the colormap goes.") +
         kConversionHelp,
     {image_param("The image to convert")},
     {},
     [](ProcCall &call) {
       return run_operation(
           call, [&] { return convert_image(call.id(0), int(ImageBaseType::rgb), nullptr); });
     }}};

const BuiltinRegistrar convert_grayscale_procedure{
    {"morv-image-convert-grayscale",
     "Converts an image to grayscale.",
     std::string("Each pixel's gray is the luminosity of its colour (an indexed pixel's colormap "
                 "colour), 0.21 R + 0.72 G + 0.07 B as morv-desaturate-full weighs it, in "
                 "integers with halves rounded up: (21 R + 72 G + 7 B + 50) / 100; the colormap "
                 "goes.") +
         kConversionHelp,
     {image_param("The image to convert")},
     {},
     [](ProcCall &call) {
       return run_operation(
           call, [&] { return convert_image(call.id(0), int(ImageBaseType::gray), nullptr); });
     }}};

const BuiltinRegistrar convert_indexed_procedure{
    {"morv-image-convert-indexed",
     "Converts an image to indexed colours.",
     std::string(
         "Makes a palette, gives every pixel the index of a palette colour and makes the "
         "palette the image's colormap. palette-type 0 generates the palette by median cut from "
         "the colours that show in every layer (at most num-cols colours, 2 to 256; a picture "
         "of no more colours keeps exactly its own); 1 is the web palette of 216 colours, index "
         "36 R + 6 G + B for levels 0, 51, ... 255 of each channel; 2 is black and white "
         "(index 0 black, 1 white); 3 takes the colormap given as num-bytes bytes, red, green, "
         "blue for each of 1 to 256 colours (num-bytes a multiple of 3). num-cols is read for "
         "palette-type 0 only, num-bytes and colormap for 3 only. dither-type 0 gives each pixel "
         "its nearest palette colour (least squared distance in RGB, the lowest index among "
         "equally near ones); 1 diffuses the error by Floyd-Steinberg, rows from the top, each "
         "from left to right, 7/16 to the right, 3/16 below left, 5/16 below and 1/16 below "
         "right in sixteenths, rounded half up when taken. alpha-mode 0 keeps a layer's alpha "
         "as it is; 1 makes it 0 below 128 and 255 from 128 up. A pixel that does not show "
         "(alpha 0, or below 128 with alpha-mode 1) takes no part in the generated palette nor "
         "in the diffusion. remove-unused 1 drops the colours no pixel was given, the others "
         "keeping their order.") +
         kConversionHelp,
     {image_param("The image to convert"),
      int32_param("dither-type", "0 none (nearest colour), 1 Floyd-Steinberg error diffusion"),
      int32_param("palette-type",
                  "0 generated (median cut), 1 web (216 colours), 2 black and white, 3 the "
                  "colormap given"),
      int32_param("num-cols", "The most colours of a generated palette, 2 to 256"),
      int32_param("alpha-mode", "0 keeps alpha as it is, 1 makes it 0 or 255 at 128"),
      int32_param("remove-unused", "1 drops the palette's colours no pixel uses, 0 keeps them"),
      int32_param("num-bytes", "The bytes of the colormap given (palette-type 3), 3 per colour"),
      {PARAM_INT8ARRAY, "colormap", "The colours of palette-type 3: red, green, blue bytes"}},
     {},
     [](ProcCall &call) {
       const std::string problem =
           indexed_problem(call.int32(1), call.int32(2), call.int32(3), call.int32(4),
                           call.int32(6), call.arg(7).data.d_int8array);
       if (!problem.empty())
         return call.fail(call.procedure().name + ": " + problem, STATUS_CALLING_ERROR);
       MorvStatus status = STATUS_SUCCESS;
       bool remove_unused = false;
       if (!flag_argument(call, 5, "remove-unused", remove_unused, status)) return status;
       return run_operation(call, [&] {
         return convert_indexed(call.id(0), call.int32(1), call.int32(2), call.int32(3),
                                call.int32(4), remove_unused, call.int32(6),
                                call.arg(7).data.d_int8array);
       });
     }}};

}  // namespace
}  // namespace hostsim

gboolean morv_image_convert_rgb(gint32 image_ID) try {
  if (hostsim::enter(__func__, image_ID)) return FALSE;
  return hostsim::convert_image(image_ID, int(hostsim::ImageBaseType::rgb), nullptr);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_image_convert_grayscale(gint32 image_ID) try {
  if (hostsim::enter(__func__, image_ID)) return FALSE;
  return hostsim::convert_image(image_ID, int(hostsim::ImageBaseType::gray), nullptr);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_image_convert_indexed(gint32 image_ID, gint dither_type, gint palette_type,
                                    gint num_cols, gint alpha_mode, gboolean remove_unused,
                                    gint num_bytes, const guchar *colormap) try {
  const std::size_t logged =
      colormap && num_bytes > 0 ? std::min<std::size_t>(std::size_t(num_bytes), 768) : 0;
  if (hostsim::enter(__func__, image_ID, dither_type, palette_type, num_cols, alpha_mode,
                     remove_unused, num_bytes, hostsim::log_bytes(colormap, logged)))
    return FALSE;
  return hostsim::convert_indexed(image_ID, dither_type, palette_type, num_cols, alpha_mode,
                                  remove_unused != FALSE, num_bytes, colormap);
}
HOSTSIM_CATCH(FALSE)
