// PNG decoding and encoding with libpng, the image composite written by -o, and the
// "file-png-load" and "file-png-save" procedures.
#include "hostsim/png_io.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

#include <glib.h>
#include <glib/gstdio.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "hostsim/composite.h"
#include "hostsim/pdb.h"
#include "hostsim/pixel_budget.h"

namespace hostsim {
namespace {

// libpng reports errors by calling back; the callback jumps back to the setjmp of the function
// that drives the codec. Nothing with a destructor lives in the frames it jumps over.
// The decoder holds the whole image at once: a limit on its size keeps a hostile header from
// asking for terabytes.
constexpr std::size_t kMaxDecodedBytes = std::size_t(1) << 30;

struct PngErrorState {
  char message[256] = "";
  std::jmp_buf jump;
};

[[noreturn]] void on_png_error(png_structp png, png_const_charp message) {
  auto *state = static_cast<PngErrorState *>(png_get_error_ptr(png));
  g_strlcpy(state->message, message ? message : "unknown error", sizeof state->message);
  std::longjmp(state->jump, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

// The file and libpng state of one decoding (kWrite false) or encoding, released in any case.
template <bool kWrite>
struct PngCodec {
  std::FILE *file = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  PngErrorState error;
  std::vector<png_bytep> rows;

  // libpng's structures, reporting through `error`; false when memory runs out.
  bool create() {
    auto make = kWrite ? png_create_write_struct : png_create_read_struct;
    png = make(PNG_LIBPNG_VER_STRING, &error, on_png_error, on_png_warning);
    if (png) info = png_create_info_struct(png);
    return png && info;
  }
  // Leaves a message of this code's own, as libpng leaves its own.
  bool refuse(const char *message) {
    g_strlcpy(error.message, message, sizeof error.message);
    return false;
  }

  ~PngCodec() {
    if (png) {
      if constexpr (kWrite)
        png_destroy_write_struct(&png, info ? &info : nullptr);
      else
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
    if (file) std::fclose(file);
  }
};
using PngReader = PngCodec<false>;
using PngWriter = PngCodec<true>;

// The entries of a palette with an alpha value; 0 when the file has no transparency.
int palette_alphas(PngReader &reader, png_bytep *alpha) {
  int alphas = 0;
  png_get_tRNS(reader.png, reader.info, alpha, &alphas, nullptr);
  return alphas;
}

// Palette files are read as indexes, one byte each, and expanded here: libpng would show an
// index past the palette as black, where it is damage. `to` takes 3 bytes a pixel, 4 where the
// file has transparency.
bool expand_palette(PngReader &reader, const guint8 *indexes, std::size_t count, guint8 *to) {
  png_colorp palette = nullptr;
  int colors = 0;
  if (!png_get_PLTE(reader.png, reader.info, &palette, &colors) || colors < 1)
    return reader.refuse("palette image without a palette");
  png_bytep alpha = nullptr;
  int alphas = palette_alphas(reader, &alpha);
  for (std::size_t p = 0; p<count; ++p, to += alphas> 0 ? 4 : 3) {
    int index = indexes[p];
    if (index >= colors) return reader.refuse("palette index past the end of the palette");
    to[0] = palette[index].red;
    to[1] = palette[index].green;
    to[2] = palette[index].blue;
    if (alphas > 0) to[3] = index < alphas ? alpha[index] : 255;
  }
  return true;
}

// What the rows of a file decode to once libpng's transformations are set: 8-bit samples of
// `channels` channels, or for palette files one index a pixel that expands to `channels`.
struct PngLayout {
  png_uint_32 width = 0, height = 0;
  int channels = 0;
  bool indexed = false, interlaced = false;

  std::size_t row_bytes() const { return std::size_t(width) * (indexed ? 1 : channels); }
};

// The decoding functions keep everything they change after setjmp in the caller's objects, so
// it keeps its value across the jump. Damage is an error however slight: benign errors are not
// downgraded, CRC errors count in every chunk, and the file is read through its end (zlib's
// check of the image data comes after the last row).

// Reads the chunks before the image data and sets libpng's transformations.
bool start_decoding(PngReader &reader, PngLayout &layout) {
  if (setjmp(reader.error.jump)) return false;
  png_structp png = reader.png;
  png_infop info = reader.info;
  png_init_io(png, reader.file);
  png_set_sig_bytes(png, 8);
  png_set_user_limits(png, kMaxImageSize, kMaxImageSize);
  png_set_benign_errors(png, 0);
  png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
  png_read_info(png, info);

  png_uint_32 width = 0, height = 0;
  int bit_depth = 0, color_type = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &bit_depth, &color_type, &interlace, nullptr, nullptr);
  bool indexed = color_type == PNG_COLOR_TYPE_PALETTE;
  if (indexed) png_set_packing(png);
  if (color_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (!indexed && png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (bit_depth == 16) png_set_scale_16(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);

  int channels = png_get_channels(png, info);
  if (channels < 1 || channels > 4 || png_get_bit_depth(png, info) != 8 ||
      png_get_rowbytes(png, info) != std::size_t(width) * channels)
    return reader.refuse("unsupported pixel format");
  if (std::size_t(width) * height * (indexed ? 4 : channels) > kMaxDecodedBytes)
    return reader.refuse("image too large");
  layout.width = width;
  layout.height = height;
  layout.indexed = indexed;
  layout.interlaced = interlace != PNG_INTERLACE_NONE;
  layout.channels = !indexed ? channels : palette_alphas(reader, nullptr) > 0 ? 4 : 3;
  return true;
}

// The image data into `out` at once, as interlaced files need.
bool decode_whole(PngReader &reader, const PngLayout &layout, PixelBuffer &out) {
  if (setjmp(reader.error.jump)) return false;
  out = PixelBuffer(int(layout.width), int(layout.height), layout.indexed ? 1 : layout.channels);
  reader.rows.resize(layout.height);
  for (png_uint_32 y = 0; y < layout.height; ++y) reader.rows[y] = out.pixel(0, int(y));
  png_read_image(reader.png, reader.rows.data());
  png_read_end(reader.png, nullptr);
  if (!layout.indexed) return true;
  PixelBuffer indexes = std::move(out);
  out = PixelBuffer(indexes.width, indexes.height, layout.channels);
  return expand_palette(reader, indexes.data.data(), indexes.data.size(), out.data.data());
}

// The image data of a file that is not interlaced into `tiles`, a row of tiles at a time
// through `strip` (and `expanded` for palette files): the whole image is never held twice.
bool decode_strips(PngReader &reader, const PngLayout &layout, TileStore &tiles,
                   std::vector<guint8> &strip, std::vector<guint8> &expanded) {
  if (setjmp(reader.error.jump)) return false;
  const png_uint_32 strip_rows = std::min(png_uint_32(TileStore::kTileHeight), layout.height);
  strip.resize(layout.row_bytes() * strip_rows);
  if (layout.indexed) expanded.resize(std::size_t(layout.width) * layout.channels * strip_rows);
  reader.rows.resize(strip_rows);
  for (png_uint_32 y = 0; y < strip_rows; ++y) reader.rows[y] = &strip[y * layout.row_bytes()];
  for (png_uint_32 top = 0; top < layout.height; top += strip_rows) {
    png_uint_32 count = std::min(strip_rows, layout.height - top);
    png_read_rows(reader.png, reader.rows.data(), nullptr, count);
    const guint8 *pixels = strip.data();
    if (layout.indexed) {
      if (!expand_palette(reader, strip.data(), std::size_t(layout.width) * count, expanded.data()))
        return false;
      pixels = expanded.data();
    }
    tiles.write_rect({0, int(top), int(layout.width), int(count)}, pixels);
  }
  png_read_end(reader.png, nullptr);
  return true;
}

// zlib's level for a picture of `pixels` pixels, with Z_FILTERED and libpng's adaptive row
// filters, as measured by bench/png_choice.py on photos, screenshots, diagrams and icons. Level
// 4 writes a 4096 x 4096 photo in 1.3x the time of zlib's level 6 over its raw bytes, where
// libpng's level 6 takes 4x, in a file the size of level 6's; other pictures come within 4% of
// level 6's size. Below a million pixels a save takes milliseconds, and level 5 keeps icons
// within 9% of level 6's size where level 4 loses up to 16%.
int compression_level(std::size_t pixels) {
  constexpr std::size_t kLargePicture = std::size_t(1) << 20;
  return pixels >= kLargePicture ? 4 : 5;
}

bool encode(PngWriter &writer, const PixelBuffer &pixels) {
  if (setjmp(writer.error.jump)) return false;
  static const int color_types[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA,
                                    PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA};
  png_init_io(writer.png, writer.file);
  png_set_compression_level(writer.png,
                            compression_level(std::size_t(pixels.width) * pixels.height));
  png_set_compression_strategy(writer.png, Z_FILTERED);
  png_set_filter(writer.png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  png_set_IHDR(writer.png, writer.info, png_uint_32(pixels.width), png_uint_32(pixels.height), 8,
               color_types[pixels.channels - 1], PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(writer.png, writer.info);
  writer.rows.resize(std::size_t(pixels.height));
  for (int y = 0; y < pixels.height; ++y)
    writer.rows[std::size_t(y)] = const_cast<png_bytep>(pixels.pixel(0, y));
  png_write_image(writer.png, writer.rows.data());
  png_write_end(writer.png, nullptr);
  return true;
}

std::string quoted(const std::string &path) { return "'" + path + "'"; }

// A drawable of another kind than the image's layers: the channel value as gray.
int layer_channels(int drawable_type) {
  switch (drawable_type) {
    case 0:
    case 4:
      return 3;
    case 1:
    case 5:
      return 4;
    case 2:
      return 1;
    case 3:
      return 2;
    default:
      return 0;
  }
}

// Opens `path` for `reader` once it starts with the PNG signature.
bool open_png(const std::string &path, PngReader &reader, std::string &error) {
  reader.file = g_fopen(path.c_str(), "rb");
  if (!reader.file) {
    error = "could not open " + quoted(path) + " for reading: " + g_strerror(errno);
    return false;
  }
  png_byte signature[8] = {};
  std::size_t got = std::fread(signature, 1, sizeof signature, reader.file);
  if (got != sizeof signature && std::ferror(reader.file)) {
    error = "could not read " + quoted(path) + ": " + g_strerror(errno);
    return false;
  }
  if (got != sizeof signature || png_sig_cmp(signature, 0, sizeof signature) != 0) {
    error = quoted(path) + " is not a PNG file";
    return false;
  }
  if (!reader.create()) {
    error = "could not read " + quoted(path) + ": out of memory";
    return false;
  }
  return true;
}

// Reads `path` through decode(reader) with the message of every failure.
template <typename Decode>
bool read_png(const std::string &path, std::string &error, Decode decode) {
  PngReader reader;
  if (!open_png(path, reader, error)) return false;
  try {
    if (decode(reader)) return true;
    error = "could not read " + quoted(path) + ": " + reader.error.message;
  } catch (const std::bad_alloc &) {
    error = memory_reason("could not read " + quoted(path) + ": image too large for memory");
  }
  return false;
}

// A PNG file as the pixels of a layer of its colours, as read_png_file reads it.
bool read_png_tiles(const std::string &path, TileStore &tiles, std::string &error) {
  std::vector<guint8> strip, expanded;
  return read_png(path, error, [&](PngReader &reader) {
    PngLayout layout;
    if (!start_decoding(reader, layout)) return false;
    // The declared size, with the image's selection, must fit the memory budget before decoding.
    if (!PixelBudget::fits(ByteCount(layout.width) * layout.height * (layout.channels + 1)))
      return reader.refuse(PixelBudget::take_refusal().c_str());
    tiles = TileStore(int(layout.width), int(layout.height), layout.channels);
    if (!layout.interlaced) return decode_strips(reader, layout, tiles, strip, expanded);
    PixelBuffer whole;
    if (!decode_whole(reader, layout, whole)) return false;
    tiles.write_rect({0, 0, whole.width, whole.height}, whole.data.data());
    return true;
  });
}

}  // namespace

bool read_png_file(const std::string &path, PixelBuffer &out, std::string &error) {
  bool ok = read_png(path, error, [&out](PngReader &reader) {
    PngLayout layout;
    return start_decoding(reader, layout) && decode_whole(reader, layout, out);
  });
  if (!ok) out = PixelBuffer();
  return ok;
}

namespace {

// The file a path names once symbolic links are followed, whether or not it exists yet: a link
// to a missing file names the file it would create.
bool resolve_links(const std::string &path, std::string &resolved, std::string &error) {
  resolved = path;
  for (int hops = 0;; ++hops) {
    GStatBuf info;
    if (g_lstat(resolved.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return true;
    if (hops == 40) {
      error = "could not save " + quoted(path) + ": too many levels of symbolic links";
      return false;
    }
    gchar *target = g_file_read_link(resolved.c_str(), nullptr);
    if (!target) {
      error = "could not save " + quoted(path) + ": " + g_strerror(errno);
      return false;
    }
    if (g_path_is_absolute(target)) {
      resolved = target;
    } else {
      gchar *dir = g_path_get_dirname(resolved.c_str());
      gchar *joined = g_build_filename(dir, target, nullptr);
      resolved = joined;
      g_free(joined);
      g_free(dir);
    }
    g_free(target);
  }
}

}  // namespace

bool check_png_output(const std::string &path, std::string &resolved, unsigned &mode,
                      std::string &error) {
  if (!resolve_links(path, resolved, error)) return false;
  GStatBuf info;
  if (g_stat(resolved.c_str(), &info) != 0) {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~unsigned(mask);
    return true;
  }
  if (S_ISDIR(info.st_mode)) {
    error = "could not save " + quoted(path) + ": it is a directory";
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    error = "could not save " + quoted(path) + ": it is not a regular file";
    return false;
  }
  mode = unsigned(info.st_mode) & 07777;
  return true;
}

bool write_png_file(const std::string &path, const PixelBuffer &pixels, std::string &error) {
  if (pixels.channels < 1 || pixels.channels > 4 || pixels.width < 1 || pixels.height < 1 ||
      pixels.data.size() != std::size_t(pixels.width) * pixels.height * pixels.channels) {
    error = "could not save " + quoted(path) + ": no pixels to save";
    return false;
  }
  std::string target;
  unsigned mode = 0;
  if (!check_png_output(path, target, mode, error)) return false;
  std::string temp_path = target + ".XXXXXX";
  int fd = g_mkstemp(&temp_path[0]);
  if (fd < 0) {
    error = "could not open " + quoted(path) + " for writing: " + g_strerror(errno);
    return false;
  }
  // mkstemp creates the file private; give it the mode of the file it replaces, or of a plain
  // create.
  fchmod(fd, mode_t(mode));

  bool ok = false;
  {
    PngWriter writer;
    writer.file = fdopen(fd, "wb");
    if (!writer.file) {
      close(fd);
      error = "could not open " + quoted(path) + " for writing: " + g_strerror(errno);
    } else {
      if (!writer.create()) {
        error = "could not save " + quoted(path) + ": out of memory";
      } else if (!encode(writer, pixels)) {
        error = "could not save " + quoted(path) + ": " + writer.error.message;
      } else {
        std::FILE *file = writer.file;
        writer.file = nullptr;
        if (std::fclose(file) != 0)
          error = "could not save " + quoted(path) + ": " + g_strerror(errno);
        else
          ok = true;
      }
    }
  }
  if (ok && g_rename(temp_path.c_str(), target.c_str()) != 0) {
    error = "could not save " + quoted(path) + ": " + g_strerror(errno);
    ok = false;
  }
  if (!ok) g_unlink(temp_path.c_str());
  return ok;
}

gint32 load_png_image(const std::string &path, std::string &error) {
  TileStore pixels;
  if (!read_png_tiles(path, pixels, error)) return -1;
  const int width = pixels.width(), height = pixels.height();
  static const int layer_types[] = {2, 3, 0, 1};  // by channel count: GRAY, GRAYA, RGB, RGBA
  Registry &registry = Registry::instance();
  Image *image = registry.create_image(width, height, pixels.bpp() <= 2 ? 1 : 0);
  if (!image) {
    error = "could not create an image of " + std::to_string(width) + "x" + std::to_string(height) +
            " for " + quoted(path);
    return -1;
  }
  gint32 image_id = image->id;
  const int layer_type = layer_types[pixels.bpp() - 1];
  Drawable *layer =
      registry.create_layer(*image, "Background", std::move(pixels), layer_type, 100.0, 0);
  if (!layer || !registry.add_layer(*image, *layer, 0)) {
    registry.delete_image(image_id);
    error = "could not create the layer for " + quoted(path);
    return -1;
  }
  image->filename = path;
  return image_id;
}

bool drawable_pixels(Drawable &drawable, PixelBuffer &out, std::string &error) {
  int stored_bpp = drawable.pixels.bpp();
  int channels = drawable.is_channel_kind() ? 1 : layer_channels(drawable.type);
  if (channels == 0 || stored_bpp < 1 || drawable.width < 1 || drawable.height < 1) {
    error = "drawable (ID " + std::to_string(drawable.id) + ") has no pixels to save";
    return false;
  }
  PixelBuffer stored(drawable.width, drawable.height, stored_bpp);
  drawable.pixels.read_rect({0, 0, drawable.width, drawable.height}, stored.data.data());
  bool indexed = !drawable.is_channel_kind() && (drawable.type == 4 || drawable.type == 5);
  if (!indexed) {
    out = std::move(stored);
    return true;
  }
  const Image *image = Registry::instance().image(drawable.image_id);
  static const std::vector<guint8> no_colormap;
  const std::vector<guint8> &colormap = image ? image->colormap : no_colormap;
  std::size_t colors = colormap.size() / 3;
  out = PixelBuffer(drawable.width, drawable.height, channels);
  for (int y = 0; y < drawable.height; ++y) {
    for (int x = 0; x < drawable.width; ++x) {
      const guint8 *s = stored.pixel(x, y);
      guint8 *d = out.pixel(x, y);
      std::size_t index = s[0];
      for (int c = 0; c < 3; ++c) d[c] = index < colors ? colormap[index * 3 + std::size_t(c)] : 0;
      if (channels == 4) d[3] = s[1];
    }
  }
  return true;
}

bool composite_image(Image &image, PixelBuffer &out, std::string &error) {
  Registry &registry = Registry::instance();
  if (image.layers.size() == 1) {
    Drawable *only = registry.drawable(image.layers.front());
    bool masked = only && only->mask_id >= 0 && only->apply_mask;
    if (only && only->visible && !masked && only->offset_x == 0 && only->offset_y == 0 &&
        only->width == image.width && only->height == image.height && only->opacity >= 100.0)
      return drawable_pixels(*only, out, error);
  }

  std::vector<const Drawable *> visible;
  for (gint32 id : image.layers)
    if (const Drawable *layer = registry.drawable(id); layer && layer->visible)
      visible.push_back(layer);
  if (visible.empty()) {
    error = "image (ID " + std::to_string(image.id) + ") has no visible layer";
    return false;
  }
  Canvas canvas = canvas_for(image, {0, 0, image.width, image.height});
  composite_layers(canvas, visible);

  const int pixel_size = canvas.pixel_size();
  bool opaque = true;
  for (std::size_t i = std::size_t(canvas.channels); i < canvas.data.size() && opaque;
       i += std::size_t(pixel_size))
    opaque = canvas.data[i] == 255;
  int colors = canvas.indexed ? 3 : canvas.channels;
  out = PixelBuffer(image.width, image.height, colors + (opaque ? 0 : 1));
  std::size_t colormap_colors = image.colormap.size() / 3;
  for (std::size_t p = 0, n = std::size_t(image.width) * image.height; p < n; ++p) {
    const guint8 *in = &canvas.data[p * std::size_t(pixel_size)];
    guint8 *to = &out.data[p * std::size_t(out.channels)];
    if (canvas.indexed) {
      std::size_t index = in[0];
      for (int c = 0; c < 3; ++c)
        to[c] = index < colormap_colors ? image.colormap[index * 3 + std::size_t(c)] : 0;
    } else {
      std::memcpy(to, in, std::size_t(colors));
    }
    if (!opaque) to[colors] = in[canvas.channels];
  }
  return true;
}

}  // namespace hostsim

// The procedures over it.
namespace hostsim {
namespace {

const BuiltinRegistrar png_load_procedure{
    {"file-png-load",
     "Loads an image from a PNG file.",
     "Reads gray, gray-alpha, RGB and RGBA files of 8 or 16 bits and palette files into a new "
     "image with one layer, \"Background\": gray files give a gray image, the others an RGB "
     "image. 16-bit samples are scaled to 8 bits, palettes become RGB (RGBA where the file "
     "has transparency). The image's file name is set to filename.",
     {{PARAM_INT32, "run-mode", "The run mode (ignored: the file is read without asking)"},
      {PARAM_STRING, "filename", "The name of the file to load"},
      {PARAM_STRING, "raw-filename", "The name as the user entered it"}},
     {{PARAM_IMAGE, "image", "The new image"}},
     [](ProcCall &call) {
       const gchar *filename = call.string(1);
       if (!filename || !*filename)
         return call.fail("file-png-load: no file name given", STATUS_CALLING_ERROR);
       std::string error;
       gint32 image = load_png_image(filename, error);
       if (image < 0) return call.fail(error);
       call.set_int32(0, image);
       return STATUS_SUCCESS;
     }}};

const BuiltinRegistrar png_save_procedure{
    {"file-png-save",
     "Saves a drawable as a PNG file.",
     "Writes the drawable's pixels as an 8-bit PNG file: RGB and RGBA as they are, gray and "
     "gray-alpha as gray, indexed drawables through the image's colormap as RGB or RGBA, "
     "channels and masks as gray. A symbolic link is followed and the file it names written; an "
     "existing file keeps its permissions and is replaced only once the new one is complete. A "
     "directory, device or FIFO is refused.",
     {{PARAM_INT32, "run-mode", "The run mode (ignored: the file is written without asking)"},
      {PARAM_IMAGE, "image", "The image the drawable belongs to"},
      {PARAM_DRAWABLE, "drawable", "The drawable to save"},
      {PARAM_STRING, "filename", "The name of the file to write"},
      {PARAM_STRING, "raw-filename", "The name as the user entered it"}},
     {},
     [](ProcCall &call) {
       gint32 image_id = call.id(1), drawable_id = call.id(2);
       const gchar *filename = call.string(3);
       if (!filename || !*filename)
         return call.fail("file-png-save: no file name given", STATUS_CALLING_ERROR);
       Drawable *drawable = Registry::instance().drawable(drawable_id);
       if (!drawable || drawable->image_id != image_id)
         return call.fail("file-png-save: drawable (ID " + std::to_string(drawable_id) +
                              ") does not belong to image (ID " + std::to_string(image_id) + ")",
                          STATUS_CALLING_ERROR);
       std::string error;
       PixelBuffer pixels;
       if (!drawable_pixels(*drawable, pixels, error) || !write_png_file(filename, pixels, error))
         return call.fail(error);
       return STATUS_SUCCESS;
     }}};

}  // namespace
}  // namespace hostsim
