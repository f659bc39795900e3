// GIF decoding and encoding with giflib, and the "file-gif-load" and "file-gif-save" procedures.
//
// Errors. giflib returns GIF_ERROR and leaves a code in the file's Error (or the one given to
// its open call); GifErrorString turns it into the library's words, which every failure here
// passes on with the file's name. The library never jumps or exits, so its state is owned by
// plain objects that close it on every path.
//
// Loading streams each frame's rows straight into the tiles of its layer, a band of rows at a
// time (an interlaced frame row by row, each to its place), so that a load takes little more
// than the layers' own bytes; the image is made once the whole file is read. Saving reads the
// drawable band by band as well: a first pass finds the colours (the palette an RGB or gray
// picture is quantized to, the transparent index a frame needs), the second writes the rows.
#include "hostsim/gif_io.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include <gif_lib.h>
#include <glib.h>
#include <glib/gstdio.h>

#include "hostsim/core/pdb/operation.h"
#include "hostsim/file_formats.h"
#include "hostsim/file_output.h"
#include "hostsim/image_metadata.h"
#include "hostsim/pdb.h"
#include "hostsim/quantize.h"

namespace hostsim {
namespace {

// Rows decoded or encoded at a time: one row of tiles.
constexpr int kBandRows = TileStore::kTileHeight;
constexpr int kIndexedType = 4, kIndexedAlphaType = 5;  // INDEXED_IMAGE, INDEXEDA_IMAGE
constexpr int kIndexedBase = 2;                         // ImageBaseType::indexed
constexpr int kMaxGifSide = 65535;                      // the 16 bits of a GIF's sizes
constexpr int kMaxDelayMs = 655350;                     // 65535 hundredths of a second
constexpr std::size_t kSubBlock = 255;                  // the most bytes a data sub-block holds

// The application extensions that hold an ICC profile (its bytes in the sub-blocks) and an XMP
// packet (its bytes as they are, which a reader takes for sub-blocks, then a "magic trailer"
// that brings any reader to the extension's end: 1, 255, 254, ..., 1, 0).
constexpr char kIccApplication[] = "ICCRGBG1012";
constexpr char kXmpApplication[] = "XMP DataXMP";
constexpr std::size_t kApplicationId = 11;
constexpr std::size_t kXmpTrailer = 257;

std::vector<guint8> xmp_trailer() {
  std::vector<guint8> trailer{1};
  for (int value = 255; value >= 0; --value) trailer.push_back(guint8(value));
  return trailer;
}

// The library's words for an error code.
std::string gif_reason(int code) {
  const char *text = GifErrorString(code);
  return text ? text : "giflib error " + std::to_string(code);
}

const char *disposal_note(GifDisposal disposal) {
  switch (disposal) {
    case GifDisposal::do_not_dispose:
      return "(do not dispose)";
    case GifDisposal::restore_background:
      return "(restore background)";
    case GifDisposal::restore_previous:
      return "(restore previous)";
    default:
      return nullptr;
  }
}

// The row of a frame of `height` rows that the file's `line`-th row is: the same for a plain
// frame; for an interlaced one, the rows of its four passes (every 8th from 0, every 8th from 4,
// every 4th from 2, every 2nd from 1).
int interlaced_row(int line, int height) {
  static const int starts[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    int rows = height > starts[pass] ? (height - starts[pass] + steps[pass] - 1) / steps[pass] : 0;
    if (line < rows) return starts[pass] + line * steps[pass];
    line -= rows;
  }
  return height - 1;
}

}  // namespace

std::string gif_frame_name(int number, int delay_ms, GifDisposal disposal) {
  std::string name = "Frame " + std::to_string(number) + " (" + std::to_string(delay_ms) + " ms)";
  if (const char *note = disposal_note(disposal)) name += std::string(" ") + note;
  return name;
}

bool gif_name_delay(const std::string &name, int &delay_ms) {
  for (std::size_t open = name.find('('); open != std::string::npos;
       open = name.find('(', open + 1)) {
    std::size_t at = open + 1;
    while (at < name.size() && name[at] == ' ') ++at;
    std::size_t digits = at;
    long long value = 0;
    while (at < name.size() && g_ascii_isdigit(name[at]) && at - digits < 9)
      value = value * 10 + (name[at++] - '0');
    if (at == digits) continue;
    while (at < name.size() && name[at] == ' ') ++at;
    if (name.compare(at, 2, "ms") != 0) continue;
    at += 2;
    while (at < name.size() && name[at] == ' ') ++at;
    if (at < name.size() && name[at] == ')') {
      delay_ms = int(std::min<long long>(value, kMaxDelayMs));
      return true;
    }
  }
  return false;
}

bool gif_name_disposal(const std::string &name, GifDisposal &disposal) {
  for (GifDisposal candidate : {GifDisposal::do_not_dispose, GifDisposal::restore_background,
                                GifDisposal::restore_previous}) {
    gchar *lower = g_ascii_strdown(name.c_str(), gssize(name.size()));
    bool found = std::strstr(lower, disposal_note(candidate)) != nullptr;
    g_free(lower);
    if (found) {
      disposal = candidate;
      return true;
    }
  }
  return false;
}

// ---- Loading ------------------------------------------------------------------------------

namespace {

int read_from_file(GifFileType *gif, GifByteType *bytes, int size) {
  return int(std::fread(bytes, 1, std::size_t(size), static_cast<std::FILE *>(gif->UserData)));
}

struct GifReader {
  std::FILE *file = nullptr;
  GifFileType *gif = nullptr;

  GifReader() = default;
  ~GifReader() {
    if (gif) {
      int ignored = 0;
      DGifCloseFile(gif, &ignored);
    }
    if (file) std::fclose(file);
  }
  GifReader(const GifReader &) = delete;
  GifReader &operator=(const GifReader &) = delete;

  std::string reason() const { return gif_reason(gif->Error); }
};

struct LoadedFrame {
  TileStore pixels;
  int x = 0, y = 0;
  int type = kIndexedType;
  std::string name;
};

// What the extensions before a frame said of it.
struct FrameControl {
  int delay_ms = 0;
  GifDisposal disposal = GifDisposal::unspecified;
  int transparent = -1;  // the transparent index, -1 none
};

std::vector<guint8> table_colors(const ColorMapObject *map) {
  std::vector<guint8> colors;
  if (!map || !map->Colors) return colors;
  int count = std::clamp(map->ColorCount, 0, kMaxPaletteColors);
  for (int i = 0; i < count; ++i) {
    colors.push_back(map->Colors[i].Red);
    colors.push_back(map->Colors[i].Green);
    colors.push_back(map->Colors[i].Blue);
  }
  return colors;
}

// The colours of a file without any colour table: index i is gray i.
std::vector<guint8> gray_ramp() {
  std::vector<guint8> colors;
  for (int i = 0; i < kMaxPaletteColors; ++i) colors.insert(colors.end(), 3, guint8(i));
  return colors;
}

// The image's colormap as the frames fill it, and which of its entries the pixels decoded so far
// use (found when first needed: a colormap of 256 entries that a few pixels use has room).
struct ImageColors {
  std::vector<guint8> colormap;
  std::optional<std::array<bool, 256>> used;

  // Entries the decoded frames' opaque pixels use, and those `pending` maps to.
  void find_used(const std::vector<LoadedFrame> &frames, const std::array<int, 256> &pending) {
    used.emplace();
    used->fill(false);
    std::vector<guint8> band;
    for (const LoadedFrame &frame : frames) {
      const TileStore &tiles = frame.pixels;
      const int bpp = tiles.bpp();
      band.resize(std::size_t(tiles.width()) * bpp * kBandRows);
      for (int top = 0; top < tiles.height(); top += kBandRows) {
        Rect got = tiles.read_rect({0, top, tiles.width(), kBandRows}, band.data());
        const guint8 *p = band.data();
        for (std::size_t n = std::size_t(got.width) * got.height; n > 0; --n, p += bpp)
          if (bpp == 1 || p[1] >= 128) (*used)[*p] = true;
      }
    }
    for (int index : pending)
      if (index >= 0) (*used)[std::size_t(index)] = true;
  }
};

// The indices of a frame's colour table in the image's colormap: the same index where the
// table is the colormap's own colours; else each colour's index in the colormap, added to it
// while it has room, else put in the place of an entry no pixel uses, else its nearest colour
// there (`approximated` is set).
class FrameColors {
 public:
  FrameColors(ImageColors &image, const std::vector<LoadedFrame> &frames, std::vector<guint8> table,
              int transparent)
      : image_(image),
        colormap_(image.colormap),
        frames_(frames),
        table_(std::move(table)),
        transparent_(transparent) {
    identity_ = table_.size() <= colormap_.size() &&
                std::equal(table_.begin(), table_.end(), colormap_.begin());
    // Its pixels may use any entry: what is known of their use is no more.
    if (identity_) image_.used.reset();
    map_.fill(-1);
  }
  bool identity() const { return identity_; }
  bool approximated() const { return approximated_; }

  guint8 index(guint8 value) {
    if (identity_) return value;
    int &mapped = map_[value];
    if (mapped < 0) mapped = resolve(value);
    return guint8(mapped);
  }

 private:
  int resolve(int value) {
    guint8 color[3] = {0, 0, 0};  // an index past the table shows black
    if (std::size_t(value) * 3 + 2 < table_.size())
      std::memcpy(color, &table_[std::size_t(value) * 3], 3);
    const std::size_t colors = colormap_.size() / 3;
    for (std::size_t i = 0; i < colors; ++i)
      if (std::memcmp(&colormap_[i * 3], color, 3) == 0) return int(i);
    if (value == transparent_) return 0;  // never seen: no colour spent on it
    if (colors < std::size_t(kMaxPaletteColors)) {
      colormap_.insert(colormap_.end(), color, color + 3);
      if (image_.used) (*image_.used)[colors] = true;
      return int(colors);
    }
    if (!image_.used) image_.find_used(frames_, map_);
    for (std::size_t i = 0; i < colors; ++i)
      if (!(*image_.used)[i]) {
        (*image_.used)[i] = true;
        std::memcpy(&colormap_[i * 3], color, 3);
        return int(i);
      }
    approximated_ = true;
    int nearest = 0;
    long best = -1;
    for (std::size_t i = 0; i < colors; ++i) {
      long distance = 0;
      for (int c = 0; c < 3; ++c) {
        long d = long(colormap_[i * 3 + std::size_t(c)]) - color[c];
        distance += d * d;
      }
      if (best < 0 || distance < best) {
        best = distance;
        nearest = int(i);
      }
    }
    return nearest;
  }

  ImageColors &image_;
  std::vector<guint8> &colormap_;
  const std::vector<LoadedFrame> &frames_;
  std::vector<guint8> table_;
  int transparent_;
  bool identity_ = false, approximated_ = false;
  std::array<int, 256> map_;
};

// The state of a file's reading between its records.
struct GifDecoding {
  std::vector<LoadedFrame> frames;
  ImageColors colors;
  bool have_colormap = false;
  bool approximated = false;
  FrameControl control;  // for the next frame
  std::optional<std::string> comment;
  std::vector<guint8> icc, xmp;
  int frames_seen = 0;
  // The first pass over the file: its frames' sizes checked, their pixels skipped.
  bool scanning = false;
  unsigned long long pixel_bytes = 0;  // of every frame so far
};

// Reads an extension's sub-blocks: a graphic control block for the next frame, comments.
bool read_extension(GifReader &reader, GifDecoding &state, std::string &reason) {
  int code = 0;
  GifByteType *block = nullptr;
  if (DGifGetExtension(reader.gif, &code, &block) == GIF_ERROR) {
    reason = reader.reason();
    return false;
  }
  std::string comment;
  enum { other, icc, xmp } application = other;
  std::vector<guint8> data_read;
  bool first = true;
  while (block) {
    const int length = block[0];
    const GifByteType *data = block + 1;
    if (code == GRAPHICS_EXT_FUNC_CODE && first) {
      GraphicsControlBlock gcb{};
      // A block of another length than 4 is no control block: the frame goes without one.
      if (DGifExtensionToGCB(std::size_t(length), data, &gcb) == GIF_OK) {
        state.control.delay_ms = gcb.DelayTime * 10;
        state.control.disposal = gcb.DisposalMode >= 0 && gcb.DisposalMode <= 3
                                     ? GifDisposal(gcb.DisposalMode)
                                     : GifDisposal::unspecified;
        state.control.transparent = gcb.TransparentColor;
      }
    } else if (code == COMMENT_EXT_FUNC_CODE) {
      comment.append(reinterpret_cast<const char *>(data), std::size_t(length));
    } else if (code == APPLICATION_EXT_FUNC_CODE && first) {
      if (std::size_t(length) == kApplicationId) {
        if (std::memcmp(data, kIccApplication, kApplicationId) == 0) application = icc;
        if (std::memcmp(data, kXmpApplication, kApplicationId) == 0) application = xmp;
      }
    } else if (application == icc) {
      data_read.insert(data_read.end(), data, data + length);
    } else if (application == xmp) {  // the packet's bytes, lengths and all
      data_read.push_back(guint8(length));
      data_read.insert(data_read.end(), data, data + length);
    }
    first = false;
    if (DGifGetExtensionNext(reader.gif, &block) == GIF_ERROR) {
      reason = reader.reason();
      return false;
    }
  }
  if (code == COMMENT_EXT_FUNC_CODE)
    state.comment = state.comment ? *state.comment + "\n" + comment : comment;
  if (application == icc && state.icc.empty()) state.icc = std::move(data_read);
  if (application == xmp && state.xmp.empty() && data_read.size() > kXmpTrailer &&
      std::equal(data_read.end() - std::ptrdiff_t(kXmpTrailer), data_read.end(),
                 xmp_trailer().begin())) {
    data_read.resize(data_read.size() - kXmpTrailer);
    state.xmp = std::move(data_read);
  }
  return true;
}

// Skips the pixel data of a frame that has none to show.
bool skip_frame_data(GifReader &reader, std::string &reason) {
  int code_size = 0;
  GifByteType *block = nullptr;
  if (DGifGetCode(reader.gif, &code_size, &block) == GIF_ERROR) {
    reason = reader.reason();
    return false;
  }
  while (block) {
    if (DGifGetCodeNext(reader.gif, &block) == GIF_ERROR) {
      reason = reader.reason();
      return false;
    }
  }
  return true;
}

// Decodes the frame whose descriptor the library has just read into a layer's tiles.
bool read_frame(GifReader &reader, const std::string &path, GifDecoding &state,
                std::string &reason) {
  GifFileType *gif = reader.gif;
  const GifImageDesc &desc = gif->Image;
  const int number = ++state.frames_seen;
  const FrameControl control = state.control;
  state.control = FrameControl();
  const int width = desc.Width, height = desc.Height;
  if (width < 1 || height < 1) {
    if (!state.scanning)
      g_printerr("morv: %s: frame %d has no pixels; left out\n", quoted(path).c_str(), number);
    return skip_frame_data(reader, reason);
  }
  const bool alpha = control.transparent >= 0 && control.transparent < 256;
  const int bpp = alpha ? 2 : 1;
  if (state.scanning) {
    if (!check_image_allocation(width, height, bpp, reason)) return false;
    state.pixel_bytes += (unsigned long long)width * height * unsigned(bpp);
    if (!check_file_pixels(state.pixel_bytes, reason)) return false;  // the frames so far
    return skip_frame_data(reader, reason);
  }

  std::vector<guint8> table = desc.ColorMap         ? table_colors(desc.ColorMap)
                              : gif->SColorMap      ? table_colors(gif->SColorMap)
                              : state.have_colormap ? state.colors.colormap
                                                    : gray_ramp();
  if (!state.have_colormap) {
    state.colors.colormap = table;
    state.have_colormap = true;
  }
  FrameColors colors(state.colors, state.frames, std::move(table),
                     alpha ? control.transparent : -1);

  LoadedFrame frame;
  frame.x = desc.Left;
  frame.y = desc.Top;
  frame.type = alpha ? kIndexedAlphaType : kIndexedType;
  frame.name = gif_frame_name(number, control.delay_ms, control.disposal);
  frame.pixels = TileStore(width, height, bpp);

  const bool interlaced = desc.Interlace;
  const bool as_read = colors.identity() && !alpha;  // rows go to the tiles as decoded
  const int band_rows = interlaced ? 1 : std::min(kBandRows, height);
  std::vector<GifPixelType> line(std::size_t(width) * (as_read ? band_rows : 1));
  std::vector<guint8> band(as_read ? 0 : std::size_t(width) * bpp * band_rows);
  for (int top = 0; top < height; top += band_rows) {
    const int count = std::min(band_rows, height - top);
    for (int r = 0; r < count; ++r) {
      GifPixelType *row = as_read ? &line[std::size_t(r) * width] : line.data();
      if (DGifGetLine(gif, row, width) == GIF_ERROR) {
        reason = reader.reason();
        return false;
      }
      if (as_read) continue;
      guint8 *to = &band[std::size_t(r) * width * bpp];
      for (int x = 0; x < width; ++x) {
        to[std::size_t(x) * bpp] = colors.index(row[x]);
        if (alpha) to[std::size_t(x) * 2 + 1] = row[x] == control.transparent ? 0 : 255;
      }
    }
    const guint8 *pixels = as_read ? line.data() : band.data();
    const int y = interlaced ? interlaced_row(top, height) : top;
    frame.pixels.write_rect({0, y, width, count}, pixels);
  }
  state.approximated = state.approximated || colors.approximated();
  state.frames.push_back(std::move(frame));
  return true;
}

// Reads the records of the file up to its trailer; false with the reason.
bool decode_file(GifReader &reader, const std::string &path, GifDecoding &state,
                 std::string &reason) {
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(reader.gif, &record) == GIF_ERROR) {
      // A file that ends after a whole frame, without its trailer, is taken as it is.
      if (state.frames_seen > 0 && reader.gif->Error == D_GIF_ERR_READ_FAILED &&
          std::feof(reader.file)) {
        if (!state.scanning)
          g_printerr("morv: %s: the file ends without its trailer; loaded its %d frames\n",
                     quoted(path).c_str(), int(state.frames.size()));
        return true;
      }
      reason = reader.reason();
      return false;
    }
    switch (record) {
      case IMAGE_DESC_RECORD_TYPE:
        if (DGifGetImageDesc(reader.gif) == GIF_ERROR) {
          reason = reader.reason();
          return false;
        }
        if (!read_frame(reader, path, state, reason)) return false;
        break;
      case EXTENSION_RECORD_TYPE:
        if (!read_extension(reader, state, reason)) return false;
        break;
      case TERMINATE_RECORD_TYPE:
        if (state.frames_seen == 0) {
          reason = "the file holds no frame";
          return false;
        }
        return true;
      default:
        break;
    }
  }
}

// The image the decoded frames make: the screen's size, grown to take in every frame.
gint32 make_image(const std::string &path, int screen_width, int screen_height, GifDecoding &state,
                  std::string &error) {
  int width = screen_width, height = screen_height;
  for (const LoadedFrame &frame : state.frames) {
    width = std::max(width, frame.x + frame.pixels.width());
    height = std::max(height, frame.y + frame.pixels.height());
  }
  Registry &registry = Registry::instance();
  Image *image = registry.create_image(width, height, kIndexedBase);
  if (!image) {
    error = "could not create an image of " + std::to_string(width) + "x" + std::to_string(height) +
            " for " + quoted(path);
    return -1;
  }
  gint32 image_id = image->id;
  image->colormap = state.colors.colormap;
  for (LoadedFrame &frame : state.frames) {
    Drawable *layer = registry.create_layer(*image, frame.name, frame.pixels.width(),
                                            frame.pixels.height(), frame.type, 100.0, 0);
    if (!layer || !registry.add_layer(*image, *layer, 0)) {
      if (layer) registry.delete_drawable(layer->id);
      registry.delete_image(image_id);
      error = "could not create the layer of " + frame.name + " for " + quoted(path);
      return -1;
    }
    layer->offset_x = frame.x;
    layer->offset_y = frame.y;
    layer->pixels = std::move(frame.pixels);
  }
  image->filename = path;
  ImageMetadata metadata;
  metadata.comment = state.comment;
  metadata.icc = std::move(state.icc);
  metadata.xmp = std::move(state.xmp);
  attach_metadata(*image, metadata);
  return image_id;
}

}  // namespace

gint32 load_gif_image(const std::string &path, std::string &error) {
  GifReader reader;
  reader.file = g_fopen(path.c_str(), "rb");
  if (!reader.file) {
    error = "could not open " + quoted(path) + " for reading: " + g_strerror(errno);
    return -1;
  }
  char signature[6] = {};
  std::size_t got = std::fread(signature, 1, sizeof signature, reader.file);
  if (got != sizeof signature && std::ferror(reader.file)) {
    error = "could not read " + quoted(path) + ": " + g_strerror(errno);
    return -1;
  }
  if (got != sizeof signature || std::memcmp(signature, "GIF", 3) != 0) {
    error = quoted(path) + " is not a GIF file";
    return -1;
  }
  // Twice through the file: first its structure, every frame's size checked before any pixels
  // are made, then its pixels.
  auto open = [&]() {
    if (reader.gif) {
      int ignored = 0;
      DGifCloseFile(reader.gif, &ignored);
      reader.gif = nullptr;
    }
    std::rewind(reader.file);
    int open_error = 0;
    reader.gif = DGifOpen(reader.file, read_from_file, &open_error);
    if (!reader.gif) error = "could not read " + quoted(path) + ": " + gif_reason(open_error);
    return reader.gif != nullptr;
  };
  std::string reason;
  try {
    GifDecoding scan;
    scan.scanning = true;
    if (!open()) return -1;
    if (!decode_file(reader, path, scan, reason)) {
      error = "could not read " + quoted(path) + ": " + reason;
      return -1;
    }
    if (!open()) return -1;
    GifDecoding state;
    bool decoded = decode_file(reader, path, state, reason);
    if (decoded && state.frames.empty()) {  // only frames without pixels
      decoded = false;
      reason = "the file holds no frame";
    }
    if (decoded) {
      if (state.approximated)
        g_printerr(
            "morv: %s: the colours of its frames are more than the 256 of one colormap; "
            "the nearest ones are taken\n",
            quoted(path).c_str());
      return make_image(path, reader.gif->SWidth, reader.gif->SHeight, state, error);
    }
    error = "could not read " + quoted(path) + ": " + reason;
  } catch (const std::bad_alloc &) {
    error = "could not read " + quoted(path) + ": image too large for memory";
  }
  return -1;
}

// ---- Saving -------------------------------------------------------------------------------

namespace {

int write_to_file(GifFileType *gif, const GifByteType *bytes, int size) {
  return int(std::fwrite(bytes, 1, std::size_t(size), static_cast<std::FILE *>(gif->UserData)));
}

struct GifWriter {
  GifFileType *gif = nullptr;

  GifWriter() = default;
  ~GifWriter() {
    if (gif) {
      int ignored = 0;
      EGifCloseFile(gif, &ignored);
    }
  }
  GifWriter(const GifWriter &) = delete;
  GifWriter &operator=(const GifWriter &) = delete;

  bool fail(std::string &reason) const {
    reason = gif_reason(gif->Error);
    return false;
  }
};

struct SaveFrame {
  const Drawable *drawable = nullptr;
  Rect part;              // what is written of the drawable, in its own coordinates
  int left = 0, top = 0;  // where, on the file's screen
  int delay_cs = 0;
  GifDisposal disposal = GifDisposal::unspecified;
  bool transparent = false;  // it has pixels of alpha below half
  int transparent_index = 0;
  std::array<guint8, 256> remap{};  // indexed pixels: the index written for each stored one
  bool indexed = false;
};

// What the file's colours are: the colour table and how each frame's pixels become indices.
struct SavePlan {
  std::vector<SaveFrame> frames;
  int width = 0, height = 0;
  std::vector<guint8> table;            // a power of two of colours, 2 to 256
  std::optional<PaletteMapper> mapper;  // RGB and gray pixels
  bool gif89 = false;
};

// Calls use(pixels, count, row) for the frame's pixels band by band, each band's rows packed.
template <typename Use>
void for_each_band(const SaveFrame &frame, std::vector<guint8> &band, Use use) {
  const int bpp = frame.drawable->pixels.bpp();
  const Rect &part = frame.part;
  const int band_rows = std::min(kBandRows, part.height);
  band.resize(std::size_t(part.width) * bpp * band_rows);
  for (int top = 0; top < part.height; top += band_rows) {
    const int count = std::min(band_rows, part.height - top);
    frame.drawable->pixels.read_rect({part.x, part.y + top, part.width, count}, band.data());
    use(band.data(), std::size_t(part.width) * count);
  }
}

int power_of_two_at_least(int colors) {
  int size = 2;
  while (size < colors) size *= 2;
  return size;
}

// The transparent index of an indexed frame: an index its transparent pixels carry that no
// opaque one uses (the commonest), else an index of the colormap no opaque pixel uses, else one
// more colour (`extra`), else two nearest colours of the frame merged into one.
void choose_transparent_index(SaveFrame &frame, const std::vector<guint8> &colormap,
                              const std::array<bool, 256> &used,
                              const std::array<std::uint64_t, 256> &carried, int &extra,
                              const std::string &path, int number) {
  const int colors = int(colormap.size() / 3);
  int best = -1;
  for (int i = 0; i < 256; ++i)
    if (carried[std::size_t(i)] && !used[std::size_t(i)] &&
        (best < 0 || carried[std::size_t(i)] > carried[std::size_t(best)]))
      best = i;
  if (best < 0)
    for (int i = 0; i < colors; ++i)
      if (!used[std::size_t(i)]) {
        best = i;
        break;
      }
  if (best < 0 && colors < 256) {
    extra = colors;
    best = colors;
  }
  if (best < 0) {
    // Every colour is in use: the nearest two become one and the other index is freed.
    long nearest = -1;
    int keep = 0, merge = 1;
    for (int i = 0; i < 256; ++i)
      for (int j = i + 1; j < 256; ++j) {
        long distance = 0;
        for (int c = 0; c < 3; ++c) {
          long d = long(colormap[std::size_t(i) * 3 + c]) - colormap[std::size_t(j) * 3 + c];
          distance += d * d;
        }
        if (nearest < 0 || distance < nearest) {
          nearest = distance;
          keep = i;
          merge = j;
        }
      }
    frame.remap[std::size_t(merge)] = guint8(keep);
    best = merge;
    g_printerr(
        "morv: %s: frame %d uses all 256 colours and has transparent pixels; its colour %d is "
        "written as colour %d\n",
        quoted(path).c_str(), number, merge, keep);
  }
  frame.transparent_index = best;
}

// The frames of the file: the drawable alone, or every layer of its image, bottom first.
bool plan_frames(Drawable &drawable, const GifSaveSettings &settings, const std::string &path,
                 SavePlan &plan, std::string &reason) {
  Registry &registry = Registry::instance();
  Image *image = registry.image(drawable.image_id);
  auto timing = [&](SaveFrame &frame, const std::string &name, bool named) {
    int delay = settings.default_delay_ms;
    if (named) gif_name_delay(name, delay);
    frame.delay_cs = (delay + 5) / 10;
    frame.disposal = settings.default_disposal;
    if (named) gif_name_disposal(name, frame.disposal);
  };
  if (settings.animation && !drawable.is_channel_kind() && image && !image->layers.empty()) {
    plan.width = image->width;
    plan.height = image->height;
    for (auto id = image->layers.rbegin(); id != image->layers.rend(); ++id) {
      Drawable *layer = registry.drawable(*id);
      if (!layer || layer->pixels.bpp() < 1) continue;
      Rect on_image{std::max(0, layer->offset_x), std::max(0, layer->offset_y), 0, 0};
      on_image.width = std::min(image->width, layer->offset_x + layer->width) - on_image.x;
      on_image.height = std::min(image->height, layer->offset_y + layer->height) - on_image.y;
      if (on_image.empty()) {
        g_printerr("morv: %s: layer '%s' lies outside the image; left out of the animation\n",
                   quoted(path).c_str(), layer->name.c_str());
        continue;
      }
      SaveFrame frame;
      frame.drawable = layer;
      frame.part = {on_image.x - layer->offset_x, on_image.y - layer->offset_y, on_image.width,
                    on_image.height};
      frame.left = on_image.x;
      frame.top = on_image.y;
      frame.indexed = is_indexed_type(layer->type);
      timing(frame, layer->name, true);
      plan.frames.push_back(frame);
    }
    if (plan.frames.empty()) {
      reason = "no layer of the image lies inside it";
      return false;
    }
  } else {
    plan.width = drawable.width;
    plan.height = drawable.height;
    SaveFrame frame;
    frame.drawable = &drawable;
    frame.part = {0, 0, drawable.width, drawable.height};
    frame.indexed = !drawable.is_channel_kind() && is_indexed_type(drawable.type);
    timing(frame, drawable.name, !drawable.is_channel_kind());
    plan.frames.push_back(frame);
  }
  if (plan.width > kMaxGifSide || plan.height > kMaxGifSide) {
    reason = "a GIF file holds at most " + std::to_string(kMaxGifSide) + " pixels a side, not " +
             std::to_string(plan.width) + "x" + std::to_string(plan.height);
    return false;
  }
  return true;
}

// The first pass over the pixels: the colour table and each frame's transparent index.
void plan_colors(const Drawable &drawable, const GifSaveSettings &settings, const std::string &path,
                 SavePlan &plan) {
  std::vector<guint8> band;
  const bool indexed = plan.frames.front().indexed;
  if (indexed) {
    const Image *image = Registry::instance().image(drawable.image_id);
    std::vector<guint8> colormap = image ? image->colormap : std::vector<guint8>();
    colormap.resize(std::min<std::size_t>(colormap.size() / 3, 256) * 3);
    int extra = -1, highest = 0;
    for (std::size_t n = 0; n < plan.frames.size(); ++n) {
      SaveFrame &frame = plan.frames[n];
      for (int i = 0; i < 256; ++i) frame.remap[std::size_t(i)] = guint8(i);
      std::array<bool, 256> used{};
      std::array<std::uint64_t, 256> carried{};
      const int bpp = frame.drawable->pixels.bpp();
      for_each_band(frame, band, [&](const guint8 *pixels, std::size_t count) {
        for (std::size_t p = 0; p < count; ++p, pixels += bpp) {
          if (bpp == 2 && pixels[1] < 128) {
            ++carried[pixels[0]];
            frame.transparent = true;
          } else {
            used[pixels[0]] = true;
          }
        }
      });
      if (frame.transparent)
        choose_transparent_index(frame, colormap, used, carried, extra, path, int(n) + 1);
      for (int i = 0; i < 256; ++i)
        if (used[std::size_t(i)]) highest = std::max(highest, int(frame.remap[std::size_t(i)]));
      if (frame.transparent) highest = std::max(highest, frame.transparent_index);
    }
    if (extra >= 0) colormap.insert(colormap.end(), 3, 0);
    plan.table = colormap;
    plan.table.resize(
        std::size_t(power_of_two_at_least(std::max(int(colormap.size() / 3), highest + 1))) * 3);
  } else {
    ColorHistogram histogram;
    for (SaveFrame &frame : plan.frames) {
      std::uint64_t before = histogram.transparent_pixels();
      for_each_band(frame, band, [&](const guint8 *pixels, std::size_t count) {
        histogram.add(pixels, count, frame.drawable->pixels.bpp());
      });
      frame.transparent = histogram.transparent_pixels() > before;
    }
    const bool transparent = histogram.transparent_pixels() > 0;
    std::vector<guint8> palette =
        median_cut_palette(histogram, settings.colors - (transparent ? 1 : 0));
    const int transparent_index = int(palette.size() / 3);
    for (SaveFrame &frame : plan.frames) frame.transparent_index = transparent_index;
    plan.mapper.emplace(palette.empty() ? std::vector<guint8>(3, 0) : palette);
    if (transparent) palette.insert(palette.end(), 3, 0);
    plan.table = palette;
    plan.table.resize(std::size_t(power_of_two_at_least(int(palette.size() / 3))) * 3);
  }
  for (const SaveFrame &frame : plan.frames) plan.gif89 = plan.gif89 || frame.transparent;
  plan.gif89 = plan.gif89 || plan.frames.size() > 1;
}

// The indices a band of a frame's pixels is written with.
void frame_indices(const SavePlan &plan, const SaveFrame &frame, const guint8 *pixels,
                   std::size_t count, guint8 *indices) {
  const int bpp = frame.drawable->pixels.bpp();
  if (frame.indexed) {
    const guint8 transparent = guint8(frame.transparent_index);
    for (std::size_t p = 0; p < count; ++p, pixels += bpp)
      indices[p] = bpp == 2 && pixels[1] < 128 ? transparent : frame.remap[pixels[0]];
  } else {
    plan.mapper->map(pixels, count, bpp, indices, guint8(frame.transparent_index));
  }
}

// An extension of the given sub-blocks.
bool put_extension(GifWriter &writer, int code, const std::vector<std::string> &blocks) {
  if (EGifPutExtensionLeader(writer.gif, code) == GIF_ERROR) return false;
  for (const std::string &block : blocks)
    if (EGifPutExtensionBlock(writer.gif, int(block.size()), block.data()) == GIF_ERROR)
      return false;
  return EGifPutExtensionTrailer(writer.gif) != GIF_ERROR;
}

bool write_frame(GifWriter &writer, const SavePlan &plan, const SaveFrame &frame, bool interlace,
                 std::string &reason) {
  if (plan.frames.size() > 1 || frame.transparent) {
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = int(frame.disposal);
    gcb.UserInputFlag = false;
    gcb.DelayTime = std::min(frame.delay_cs, 65535);
    gcb.TransparentColor = frame.transparent ? frame.transparent_index : NO_TRANSPARENT_COLOR;
    GifByteType control[4];
    std::size_t length = EGifGCBToExtension(&gcb, control);
    if (EGifPutExtension(writer.gif, GRAPHICS_EXT_FUNC_CODE, int(length), control) == GIF_ERROR)
      return writer.fail(reason);
  }
  const Rect &part = frame.part;
  if (EGifPutImageDesc(writer.gif, frame.left, frame.top, part.width, part.height, interlace,
                       nullptr) == GIF_ERROR)
    return writer.fail(reason);
  const int bpp = frame.drawable->pixels.bpp();
  if (interlace) {
    std::vector<guint8> row(std::size_t(part.width) * bpp), indices(std::size_t(part.width));
    for (int line = 0; line < part.height; ++line) {
      int y = interlaced_row(line, part.height);
      frame.drawable->pixels.read_row(part.x, part.y + y, part.width, row.data());
      frame_indices(plan, frame, row.data(), std::size_t(part.width), indices.data());
      if (EGifPutLine(writer.gif, indices.data(), part.width) == GIF_ERROR)
        return writer.fail(reason);
    }
    return true;
  }
  std::vector<guint8> band, indices(std::size_t(part.width) * std::min(kBandRows, part.height));
  bool ok = true;
  for_each_band(frame, band, [&](const guint8 *pixels, std::size_t count) {
    if (!ok) return;
    frame_indices(plan, frame, pixels, count, indices.data());
    for (std::size_t at = 0; ok && at < count; at += std::size_t(part.width))
      ok = EGifPutLine(writer.gif, &indices[at], part.width) != GIF_ERROR;
  });
  return ok || writer.fail(reason);
}

// The image's metadata a GIF file holds: its comment, ICC profile and XMP packet.
struct SaveMetadata {
  std::string comment;
  std::vector<guint8> icc, xmp;
};

bool encode_file(std::FILE *file, const SavePlan &plan, const GifSaveSettings &settings,
                 const SaveMetadata &metadata, std::string &reason) {
  const std::string &comment = metadata.comment;
  GifWriter writer;
  int open_error = 0;
  writer.gif = EGifOpen(file, write_to_file, &open_error);
  if (!writer.gif) {
    reason = gif_reason(open_error);
    return false;
  }
  const int colors = int(plan.table.size() / 3);
  std::vector<GifColorType> table(static_cast<std::size_t>(colors));
  for (int i = 0; i < colors; ++i)
    table[std::size_t(i)] = {plan.table[std::size_t(i) * 3], plan.table[std::size_t(i) * 3 + 1],
                             plan.table[std::size_t(i) * 3 + 2]};
  ColorMapObject *map = GifMakeMapObject(colors, table.data());
  if (!map) {
    reason = gif_reason(E_GIF_ERR_NOT_ENOUGH_MEM);
    return false;
  }
  EGifSetGifVersion(
      writer.gif, plan.gif89 || !comment.empty() || !metadata.icc.empty() || !metadata.xmp.empty());
  int status = EGifPutScreenDesc(writer.gif, plan.width, plan.height, 8, 0, map);
  GifFreeMapObject(map);
  if (status == GIF_ERROR) return writer.fail(reason);
  if (!comment.empty()) {
    std::vector<std::string> blocks;
    for (std::size_t at = 0; at < comment.size(); at += kSubBlock)
      blocks.push_back(comment.substr(at, kSubBlock));
    if (!put_extension(writer, COMMENT_EXT_FUNC_CODE, blocks)) return writer.fail(reason);
  }
  if (!metadata.icc.empty()) {
    std::vector<std::string> blocks{kIccApplication};
    for (std::size_t at = 0; at < metadata.icc.size(); at += kSubBlock)
      blocks.emplace_back(reinterpret_cast<const char *>(metadata.icc.data()) + at,
                          std::min(kSubBlock, metadata.icc.size() - at));
    if (!put_extension(writer, APPLICATION_EXT_FUNC_CODE, blocks)) return writer.fail(reason);
  }
  if (!metadata.xmp.empty()) {
    // The packet and the trailer go to the file as they are, between the library's writes.
    std::vector<guint8> raw = metadata.xmp, trailer = xmp_trailer();
    raw.insert(raw.end(), trailer.begin(), trailer.end());
    if (EGifPutExtensionLeader(writer.gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
        EGifPutExtensionBlock(writer.gif, int(kApplicationId), kXmpApplication) == GIF_ERROR)
      return writer.fail(reason);
    if (std::fwrite(raw.data(), 1, raw.size(), file) != raw.size()) {
      reason = gif_reason(E_GIF_ERR_WRITE_FAILED);
      return false;
    }
    if (EGifPutExtensionTrailer(writer.gif) == GIF_ERROR) return writer.fail(reason);
  }
  if (plan.frames.size() > 1 && settings.loop_count >= 0) {
    const char loop[3] = {1, char(settings.loop_count & 0xff), char(settings.loop_count >> 8)};
    if (!put_extension(writer, APPLICATION_EXT_FUNC_CODE,
                       {std::string("NETSCAPE2.0"), std::string(loop, 3)}))
      return writer.fail(reason);
  }
  for (const SaveFrame &frame : plan.frames)
    if (!write_frame(writer, plan, frame, settings.interlace, reason)) return false;
  int close_error = 0;
  status = EGifCloseFile(writer.gif, &close_error);
  writer.gif = nullptr;
  if (status == GIF_ERROR) {
    reason = gif_reason(close_error);
    return false;
  }
  return true;
}

}  // namespace

bool save_gif_file(Drawable &drawable, const std::string &path, const GifSaveSettings &settings,
                   std::string &error) {
  if (drawable.width < 1 || drawable.height < 1 || drawable.pixels.bpp() < 1) {
    error = "drawable (ID " + std::to_string(drawable.id) + ") has no pixels to save";
    return false;
  }
  SavePlan plan;
  std::string reason;
  if (!plan_frames(drawable, settings, path, plan, reason)) {
    error = "could not save " + quoted(path) + ": " + reason;
    return false;
  }
  plan_colors(drawable, settings, path, plan);
  SaveMetadata metadata;
  if (const Image *image = Registry::instance().image(drawable.image_id)) {
    ImageMetadata kept = image_metadata(*image);
    metadata.comment = kept.comment.value_or("");
    metadata.icc = std::move(kept.icc);
    if (std::find(kept.xmp.begin(), kept.xmp.end(), 0) == kept.xmp.end())
      metadata.xmp = std::move(kept.xmp);
    else
      g_printerr(
          "morv: %s: the image's XMP data holds a zero byte, which GIF cannot hold; "
          "saved without it\n",
          quoted(path).c_str());
    if (!kept.exif.empty())
      g_printerr("morv: %s: GIF has no place for the image's EXIF data; saved without it\n",
                 quoted(path).c_str());
  }
  if (settings.comment) metadata.comment = *settings.comment;
  return write_output_file(
      path,
      [&](std::FILE *file, std::string &why) {
        return encode_file(file, plan, settings, metadata, why);
      },
      error);
}

}  // namespace hostsim

// The procedures over it.
namespace hostsim {
namespace {

const BuiltinRegistrar gif_load_procedure{
    {"file-gif-load",
     "Loads an image from a GIF file.",
     "Reads a GIF87a or GIF89a file through giflib into a new indexed image the size of the "
     "file's screen (grown to take in any frame past it). Every frame becomes a layer at the "
     "frame's place, named \"Frame N (D ms)\" with its number from 1 and its delay in "
     "milliseconds, followed by its disposal when the file gives one: \"(do not dispose)\", "
     "\"(restore background)\" or \"(restore previous)\"; the first frame is the bottom layer, "
     "the last the top one. A frame with a transparent index gives an indexed layer with alpha, "
     "that index transparent; interlaced frames are read into their rows' places. The image's "
     "colormap is the file's global colour table, else the first frame's local one (a file "
     "with neither: gray levels); a frame with a local table of other colours has its indices "
     "mapped to the same colours in the colormap, added to it while it has fewer than 256 or "
     "put in the place of entries no pixel uses. The file's comments become the \"comment\" "
     "parasite, joined by newlines, and its ICC profile and XMP packet (the application "
     "extensions ICCRGBG1012 and XMP DataXMP) the \"icc-profile\" and \"xmp-data\" parasites. "
     "A damaged or "
     "truncated file fails with giflib's reason (a file missing only its trailer loads the "
     "frames it has); a frame larger than the host takes is refused before its pixels are "
     "made. The image's file name is set to filename.",
     load_params(),
     {{PARAM_IMAGE, "image", "The new image"}},
     [](ProcCall &call) { return run_file_load(call, load_gif_image); }}};

const BuiltinRegistrar gif_save_procedure{
    {"file-gif-save",
     "Saves a drawable, or every layer as an animation, as a GIF file.",
     "Writes through giflib a GIF file of the drawable alone, or, with animation 1 and a layer "
     "as the drawable, of every layer of its image as the frames of an animation, the bottom "
     "layer first, each at its offsets and cut to the image. A frame's delay is the \"(D ms)\" "
     "of its layer's name and its disposal the name's \"(do not dispose)\", \"(restore "
     "background)\" or \"(restore previous)\" (the names file-gif-load gives), else "
     "default-delay and default-disposal. Indexed drawables are written with the image's "
     "colormap; RGB and gray ones, channels and masks are reduced to at most colors colours "
     "by the host's median cut quantizer, each pixel written as its nearest colour, without "
     "changing the image (a picture of no more colours keeps them exactly). Pixels of alpha "
     "below half become one transparent index: an index the frame leaves free, else one more "
     "colour (for RGB and gray pictures, one of the colors); an indexed frame using all 256 "
     "colours has its two nearest merged to free one. The comment is written as the file's "
     "comment; an empty one writes the image's \"comment\" parasite, when it has one. The "
     "image's \"icc-profile\" and \"xmp-data\" parasites are written as the application "
     "extensions ICCRGBG1012 and XMP DataXMP; GIF has no place for EXIF, which is left out "
     "with a message. The file is written through the host's safe write: a symbolic link is "
     "followed, an existing "
     "file keeps its permissions and is replaced only once the new one is complete, so a "
     "failure leaves no partial file.",
     save_params(
         {{PARAM_INT32, "interlace", "1 writes interlaced frames, 0 plain ones"},
          {PARAM_INT32, "animation",
           "1 writes every layer of the image as a frame when the drawable is a layer, 0 the "
           "drawable alone"},
          {PARAM_INT32, "loop-count",
           "How often an animation repeats: 0 for ever, 1 to 65535 so many times, -1 plays it once "
           "(no looping extension)"},
          {PARAM_INT32, "default-delay",
           "The delay of a frame whose layer name gives none, in milliseconds (0 to 655350, kept "
           "in hundredths of a second)"},
          {PARAM_INT32, "default-disposal",
           "The disposal of a frame whose layer name gives none: 0 unspecified, 1 do not dispose, "
           "2 restore background, 3 restore previous"},
          {PARAM_INT32, "colors",
           "The most colours of the palette an RGB or gray drawable is reduced to, 2 to 256"},
          {PARAM_STRING, "comment",
           "The file's comment; empty: the image's \"comment\" parasite"}}),
     {},
     [](ProcCall &call) {
       const gchar *filename = nullptr;
       MorvStatus status = STATUS_SUCCESS;
       Drawable *drawable = save_arguments(call, filename, status);
       if (!drawable) return status;
       GifSaveSettings settings;
       if (!flag_argument(call, 5, "interlace", settings.interlace, status) ||
           !flag_argument(call, 6, "animation", settings.animation, status))
         return status;
       if (!int_argument(call, 7, "loop-count", -1, 65535, settings.loop_count, status))
         return status;
       if (!int_argument(call, 8, "default-delay", 0, kMaxDelayMs, settings.default_delay_ms,
                         status))
         return status;
       gint32 disposal = call.int32(9);
       if (disposal < 0 || disposal > 3)
         return call.fail("file-gif-save: default-disposal " + std::to_string(disposal) +
                              " is not 0 (unspecified), 1 (do not dispose), 2 (restore "
                              "background) or 3 (restore previous)",
                          STATUS_CALLING_ERROR);
       settings.default_disposal = GifDisposal(disposal);
       if (!int_argument(call, 10, "colors", 2, kMaxPaletteColors, settings.colors, status))
         return status;
       const gchar *comment = call.string(11);
       if (comment && *comment) settings.comment = std::string(comment);
       std::string error;
       if (!save_gif_file(*drawable, filename, settings, error)) return call.fail(error);
       return STATUS_SUCCESS;
     }}};

// GIF among the formats file-load and file-save choose from: file-save writes every layer as a
// frame (a single layer as a still picture), not interlaced, looping for ever, 100 ms a frame
// whose name gives no delay, up to 256 colours.
const FormatRegistrar gif_format{{"GIF",
                                  "gif",
                                  "0,string,GIF87a,0,string,GIF89a",
                                  "file-gif-load",
                                  {},
                                  "file-gif-save",
                                  {int_value(0), int_value(1), int_value(0), int_value(100),
                                   int_value(0), int_value(256), string_value("")}}};

}  // namespace
}  // namespace hostsim
