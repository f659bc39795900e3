// PNG decoding with libpng, encoding through the band encoder (png_encoder.h), the image
// composite written by -o, and the "file-png-load" and "file-png-save" procedures.
#include "hostsim/png_io.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdint>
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
#include "hostsim/file_formats.h"
#include "hostsim/file_output.h"
#include "hostsim/image_metadata.h"
#include "hostsim/messages.h"
#include "hostsim/pdb.h"
#include "hostsim/png_encoder.h"

namespace hostsim {
namespace {

// libpng reports errors by calling back; the callback jumps back to the setjmp of the function
// that drives the codec. Nothing with a destructor lives in the frames it jumps over.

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

// The ancillary chunks libpng knows, and the colour chunks of its later versions, that the pixels
// do not depend on. The host takes them from libpng: it reads the metadata among them itself
// (see read_host_chunk) and lets the others go unread, so that a fault viewers tolerate in one (a
// colour profile libpng calls incorrect, a rendering intent out of range) does not stop the
// load. libpng still checks their CRCs, and zlib data in them that does not inflate fails the
// load as damaged image data does. tRNS stays libpng's: it makes the alpha.
constexpr png_byte kHostChunks[] =
    "bKGD\0cHRM\0cICP\0cLLI\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0mDCV\0oFFs\0pCAL\0pHYs\0sBIT\0sCAL\0"
    "sPLT\0sRGB\0sTER\0tEXt\0tIME\0zTXt";

// A file may hold any number of text and suggested-palette chunks before the image data. A load
// reads the first kKeptChunks of them (compressed data in them that does not inflate fails it)
// and passes the others by unread with a warning, their CRCs still checked; ChunkWatch counts
// them as libpng reads the file. Those after the image data are all read: the host keeps no
// more of them than the first comment and XMP packet.
constexpr unsigned kKeptChunks = 1000;

struct ChunkWatch {
  png_byte header[8] = {};  // of the chunk being read: its length and type
  std::size_t header_bytes = 0;
  std::uint64_t body_left = 0;  // of its data and CRC
  bool image_data = false;      // reached: nothing more to count
  bool passing_by = false;      // the chunk being read is one past the first kKeptChunks
  unsigned kept = 0, skipped_text = 0, skipped_palettes = 0;

  // Follows the chunks through `bytes` just read.
  void see(const png_byte *bytes, std::size_t count);
};

// What the chunks the host reads hold, gathered as libpng meets them, before the image data and
// after it.
struct MetadataChunks {
  ImageMetadata metadata;
  bool icc_read = false, exif_read = false, xmp_read = false, resolution_read = false;
  bool comment_named = false;         // the comment is a "Comment" chunk's, not the first tEXt's
  std::vector<std::string> warnings;  // what the load tolerated, each said once when it succeeds
  char damage[128] = "";              // why a chunk fails the load (png_chunk_error names it)

  void warn(const std::string &text) {
    if (std::find(warnings.begin(), warnings.end(), text) == warnings.end())
      warnings.push_back(text);
  }
};

// The file and libpng state of one decoding, released in any case.
struct PngReader {
  std::FILE *file = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  PngErrorState error;
  std::vector<png_bytep> rows;
  ChunkWatch chunks;
  MetadataChunks found;

  // libpng's structures, reporting through `error`; false when memory runs out.
  bool create() {
    png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, on_png_error, on_png_warning);
    if (png) info = png_create_info_struct(png);
    return png && info;
  }
  // Leaves a message of this code's own, as libpng leaves its own.
  bool refuse(const char *message) {
    g_strlcpy(error.message, message, sizeof error.message);
    return false;
  }

  ~PngReader() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    if (file) std::fclose(file);
  }
};

std::uint32_t be32(const png_byte *bytes) {
  return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 |
         std::uint32_t(bytes[2]) << 8 | bytes[3];
}

constexpr std::uint32_t chunk_type(const char (&name)[5]) {
  return std::uint32_t(guint8(name[0])) << 24 | std::uint32_t(guint8(name[1])) << 16 |
         std::uint32_t(guint8(name[2])) << 8 | guint8(name[3]);
}

void ChunkWatch::see(const png_byte *bytes, std::size_t count) {
  while (count > 0 && !image_data) {
    if (body_left > 0) {
      std::size_t passed = std::size_t(std::min<std::uint64_t>(body_left, count));
      body_left -= passed;
      bytes += passed;
      count -= passed;
      continue;
    }
    std::size_t taken = std::min(sizeof header - header_bytes, count);
    std::memcpy(header + header_bytes, bytes, taken);
    header_bytes += taken;
    bytes += taken;
    count -= taken;
    if (header_bytes < sizeof header) return;
    header_bytes = 0;
    body_left = std::uint64_t(be32(header)) + 4;
    const std::uint32_t type = be32(header + 4);
    passing_by = false;
    if (type == chunk_type("IDAT")) {
      image_data = true;
    } else if (type == chunk_type("tEXt") || type == chunk_type("zTXt") ||
               type == chunk_type("iTXt") || type == chunk_type("sPLT")) {
      if (kept < kKeptChunks) {
        ++kept;
        continue;
      }
      passing_by = true;
      ++(type == chunk_type("sPLT") ? skipped_palettes : skipped_text);
    }
  }
}

// libpng's reads of the file, watched by ChunkWatch; a short read is an error as in libpng's own
// read function.
void read_png_input(png_structp png, png_bytep bytes, std::size_t count) {
  auto *reader = static_cast<PngReader *>(png_get_io_ptr(png));
  if (std::fread(bytes, 1, count, reader->file) != count) png_error(png, "Read Error");
  reader->chunks.see(bytes, count);
}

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

// ---- The chunks the host reads itself ----------------------------------------------------

// The most a compressed text or profile inflates to; past it the chunk is left out.
constexpr std::size_t kMaxInflatedChunk = std::size_t(64) << 20;

constexpr char kXmpKeyword[] = "XML:com.adobe.xmp";
constexpr char kCommentKeyword[] = "Comment";

// The zlib data inflated into `out`: false with zlib's reason in `found.damage` when the data
// is damaged or ends too soon; `too_large` when it would inflate past kMaxInflatedChunk.
bool inflate_chunk(const guint8 *data, std::size_t size, std::vector<guint8> &out,
                   MetadataChunks &found, bool &too_large) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) {
    g_strlcpy(found.damage, "out of memory", sizeof found.damage);
    return false;
  }
  stream.next_in = const_cast<Bytef *>(data);
  stream.avail_in = uInt(size);
  guint8 buffer[16384];
  int result = Z_OK;
  while (result == Z_OK) {
    stream.next_out = buffer;
    stream.avail_out = sizeof buffer;
    result = inflate(&stream, Z_NO_FLUSH);
    std::size_t got = sizeof buffer - stream.avail_out;
    if (got > kMaxInflatedChunk - out.size()) {
      too_large = true;
      break;
    }
    out.insert(out.end(), buffer, buffer + got);
  }
  if (result != Z_STREAM_END && !too_large) {
    const char *reason = result == Z_BUF_ERROR ? "compressed data cut short"
                         : stream.msg          ? stream.msg
                                               : "damaged compressed data";
    g_strlcpy(found.damage, reason, sizeof found.damage);
  }
  inflateEnd(&stream);
  return result == Z_STREAM_END || too_large;
}

// What is wrong with a colour profile that viewers take as it is; empty when nothing is.
std::string icc_fault(const std::vector<guint8> &profile, bool gray) {
  constexpr std::size_t kHeader = 128;
  if (profile.size() < kHeader + 4)
    return std::to_string(profile.size()) + " bytes are too few for a profile";
  if (be32(&profile[0]) != profile.size())
    return "its header gives " + std::to_string(be32(&profile[0])) + " bytes for its " +
           std::to_string(profile.size());
  if (std::memcmp(&profile[36], "acsp", 4) != 0) return "its header has no 'acsp' signature";
  if (std::uint32_t intent = be32(&profile[64]); intent > 3)
    return "rendering intent " + std::to_string(intent) + " is not 0 to 3";
  std::string space(reinterpret_cast<const char *>(&profile[16]), 4);
  if (space != (gray ? "GRAY" : "RGB "))
    return "colour space '" + space + "' on " + (gray ? "a gray" : "an RGB") + " picture";
  std::size_t tags = be32(&profile[kHeader]);
  if (tags > (profile.size() - kHeader - 4) / 12) return "its tag table runs past its end";
  for (std::size_t i = 0; i < tags; ++i) {
    const guint8 *tag = &profile[kHeader + 4 + 12 * i];
    std::size_t offset = be32(tag + 4), size = be32(tag + 8);
    if (offset > profile.size() || size > profile.size() - offset)
      return "its tag table runs past its end";
  }
  return "";
}

// The keyword of a text or profile chunk, 1 to 79 bytes before a 0, and where the data after
// that 0 starts; null when the chunk has no such keyword.
const guint8 *chunk_keyword(const guint8 *data, std::size_t size, std::string &keyword) {
  if (size == 0) return nullptr;  // an empty chunk: libpng gives no data at all
  const void *end = std::memchr(data, 0, std::min<std::size_t>(size, 80));
  if (!end || end == data) return nullptr;
  const guint8 *zero = static_cast<const guint8 *>(end);
  keyword.assign(reinterpret_cast<const char *>(data), std::size_t(zero - data));
  return zero + 1;
}

// iCCP: a name, the compression method (0: zlib) and the profile's zlib data. The profile is
// kept as it came, with a warning when it is incorrect.
bool read_icc_chunk(MetadataChunks &found, const guint8 *data, std::size_t size, bool gray) {
  if (found.icc_read) {
    found.warn("it has more than one ICC profile; loaded with the first");
    return true;
  }
  found.icc_read = true;
  std::string name;
  const guint8 *method = chunk_keyword(data, size, name);
  if (!method || method == data + size || *method != 0) {
    found.warn(method && method < data + size
                   ? "its ICC profile is compressed by an unknown method " +
                         std::to_string(*method) + "; loaded without it"
                   : std::string("its ICC profile chunk is malformed; loaded without it"));
    return true;
  }
  std::vector<guint8> profile;
  bool too_large = false;
  if (!inflate_chunk(method + 1, std::size_t(data + size - method - 1), profile, found, too_large))
    return false;
  if (too_large) {
    found.warn("its ICC profile is larger than the host takes; loaded without it");
    return true;
  }
  std::string fault = icc_fault(profile, gray);
  if (!fault.empty()) found.warn("its ICC profile is incorrect (" + fault + "); kept as it is");
  found.metadata.icc = std::move(profile);
  return true;
}

// Latin-1 text, as tEXt and zTXt hold it, in UTF-8.
std::string latin1_to_utf8(const guint8 *text, std::size_t size) {
  std::string utf8;
  utf8.reserve(size);
  for (std::size_t i = 0; i < size; ++i) {
    if (text[i] < 0x80) {
      utf8 += char(text[i]);
    } else {
      utf8 += char(0xc0 | text[i] >> 6);
      utf8 += char(0x80 | (text[i] & 0x3f));
    }
  }
  return utf8;
}

// "a tEXt chunk", "an iTXt chunk".
std::string a_chunk(const std::string &type) {
  return std::string(type[0] == 'i' ? "an " : "a ") + type + " chunk";
}

// tEXt (keyword, text), zTXt (keyword, method, zlib text) and iTXt (keyword, compressed flag,
// method, language, its 0, translated keyword, its 0, UTF-8 text perhaps compressed). XMP is
// the iTXt "XML:com.adobe.xmp"; the comment the text of a "Comment" chunk, else the first tEXt.
bool read_text_chunk(MetadataChunks &found, const std::string &type, const guint8 *data,
                     std::size_t size) {
  const guint8 *end = data + size;
  std::string keyword;
  const guint8 *text = chunk_keyword(data, size, keyword);
  bool compressed = type == "zTXt";
  bool malformed = !text;
  if (!malformed && type == "zTXt") {
    malformed = text == end || *text != 0;
    if (!malformed) ++text;
  } else if (!malformed && type == "iTXt") {
    malformed = end - text < 2 || text[0] > 1 || (text[0] == 1 && text[1] != 0);
    if (!malformed) {
      compressed = text[0] == 1;
      text += 2;
      for (int skip = 0; skip < 2 && !malformed; ++skip) {  // the language, the translation
        const void *zero = text < end ? std::memchr(text, 0, std::size_t(end - text)) : nullptr;
        malformed = !zero;
        if (zero) text = static_cast<const guint8 *>(zero) + 1;
      }
    }
  }
  if (malformed) {
    found.warn(a_chunk(type) + " is malformed; left out");
    return true;
  }
  std::vector<guint8> inflated;
  if (compressed) {
    bool too_large = false;
    if (!inflate_chunk(text, std::size_t(end - text), inflated, found, too_large)) return false;
    if (too_large) {
      found.warn(a_chunk(type) + " holds more text than the host takes; left out");
      return true;
    }
    text = inflated.data();
    end = text + inflated.size();
  }
  const std::size_t length = std::size_t(end - text);
  if (type == "iTXt" && keyword == kXmpKeyword) {
    if (!found.xmp_read) found.metadata.xmp.assign(text, end);
    found.xmp_read = true;
    return true;
  }
  bool named = keyword == kCommentKeyword;
  bool first_text = type == "tEXt" && keyword != kXmpKeyword && !found.metadata.comment;
  if ((named && !found.comment_named) || first_text) {
    found.metadata.comment = type == "iTXt"
                                 ? std::string(reinterpret_cast<const char *>(text), length)
                                 : latin1_to_utf8(text, length);
    found.comment_named = named;
  }
  return true;
}

// pHYs: pixels per unit across and down, and the unit (1: the metre; 0: none, an aspect only).
void read_resolution_chunk(MetadataChunks &found, const guint8 *data, std::size_t size) {
  if (found.resolution_read) return;  // the first counts
  found.resolution_read = true;
  if (size != 9 || data[8] > 1) {
    found.warn("its resolution chunk (pHYs) is malformed; loaded without it");
    return;
  }
  if (data[8] != 1) return;
  // Pixels per inch; a whole number when it gives back the file's pixels per metre.
  auto per_inch = [](std::uint32_t per_metre) {
    double value = per_metre * 0.0254;
    double whole = std::round(value);
    return std::lround(whole / 0.0254) == long(per_metre) ? whole : value;
  };
  found.metadata.resolution_x = per_inch(be32(data));
  found.metadata.resolution_y = per_inch(be32(data + 4));
}

// One ancillary chunk; false with found.damage when it fails the load.
bool read_host_chunk(PngReader &reader, const png_unknown_chunk &chunk) {
  MetadataChunks &found = reader.found;
  if (png_get_image_width(reader.png, reader.info) == 0) {  // before IHDR
    g_strlcpy(found.damage, "missing IHDR", sizeof found.damage);
    return false;
  }
  if (reader.chunks.passing_by) return true;
  const guint8 *data = chunk.data;
  const std::size_t size = data ? chunk.size : 0;
  try {
    const std::string type(reinterpret_cast<const char *>(chunk.name), 4);
    if (type == "iCCP")
      return read_icc_chunk(
          found, data, size,
          (png_get_color_type(reader.png, reader.info) & PNG_COLOR_MASK_COLOR) == 0);
    if (type == "tEXt" || type == "zTXt" || type == "iTXt")
      return read_text_chunk(found, type, data, size);
    if (type == "pHYs") read_resolution_chunk(found, data, size);
    if (type == "eXIf" && !found.exif_read && size > 0) {
      found.exif_read = true;
      found.metadata.exif.assign(data, data + size);
    }
    return true;
  } catch (const std::bad_alloc &) {
    g_strlcpy(found.damage, "out of memory", sizeof found.damage);
    return false;
  }
}

// libpng's call for each chunk of kHostChunks and each chunk it does not know: ancillary ones
// are the host's (1: handled); an unknown critical chunk stops the load (0: libpng refuses it).
// Nothing with a destructor lives here when png_chunk_error jumps back.
int on_png_chunk(png_structp png, png_unknown_chunkp chunk) {
  if (!(chunk->name[0] & 0x20)) return 0;
  auto *reader = static_cast<PngReader *>(png_get_user_chunk_ptr(png));
  if (!read_host_chunk(*reader, *chunk)) png_chunk_error(png, reader->found.damage);
  return 1;
}

// Hands the chunks of kHostChunks and the unknown ones to on_png_chunk.
void take_host_chunks(PngReader &reader) {
  png_set_keep_unknown_chunks(reader.png, PNG_HANDLE_CHUNK_ALWAYS, kHostChunks,
                              int(sizeof kHostChunks / 5));
  png_set_read_user_chunk_fn(reader.png, &reader, on_png_chunk);
}

// The metadata the chunks gave, the EXIF resolution where the file has no pHYs.
ImageMetadata png_metadata(MetadataChunks &found) {
  ImageMetadata metadata = std::move(found.metadata);
  if (!metadata.resolution_x && !metadata.exif.empty()) {
    ExifSummary exif = read_exif(metadata.exif);
    metadata.resolution_x = exif.resolution_x;
    metadata.resolution_y = exif.resolution_y;
  }
  return metadata;
}

// The decoding functions keep everything they change after setjmp in the caller's objects, so
// it keeps its value across the jump. Damage is an error however slight: benign errors are not
// downgraded, CRC errors count in every chunk, and the file is read through its end (zlib's
// check of the image data comes after the last row).

// Reads the chunks before the image data and sets libpng's transformations.
bool start_decoding(PngReader &reader, PngLayout &layout) {
  if (setjmp(reader.error.jump)) return false;
  png_structp png = reader.png;
  png_infop info = reader.info;
  png_set_read_fn(png, &reader, read_png_input);
  png_set_sig_bytes(png, 8);
  png_set_user_limits(png, kMaxImageSize, kMaxImageSize);
  png_set_chunk_cache_max(png, 0);  // ChunkWatch keeps the count
  png_set_benign_errors(png, 0);
  png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
  take_host_chunks(reader);
  png_read_info(png, info);

  png_uint_32 width = 0, height = 0;
  int bit_depth = 0, color_type = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &bit_depth, &color_type, &interlace, nullptr, nullptr);
  bool indexed = color_type == PNG_COLOR_TYPE_PALETTE;
  if (indexed) png_set_packing(png);
  if (color_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (!indexed && png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (bit_depth == 16) png_set_scale_16(png);
  png_read_update_info(png, info);

  int channels = png_get_channels(png, info);
  if (channels < 1 || channels > 4 || png_get_bit_depth(png, info) != 8 ||
      png_get_rowbytes(png, info) != std::size_t(width) * channels)
    return reader.refuse("unsupported pixel format");
  layout.width = width;
  layout.height = height;
  layout.indexed = indexed;
  layout.interlaced = interlace != PNG_INTERLACE_NONE;
  layout.channels = !indexed ? channels : palette_alphas(reader, nullptr) > 0 ? 4 : 3;
  return true;
}

// What decoding works in, kept by the caller: rows as libpng gives them, the same with their
// palette expanded, and one row of the image.
struct DecodeBuffers {
  std::vector<guint8> decoded, expanded, row;
};

// Where the rows of a decoding go when not into tiles: a buffer of the whole image, taking
// rectangles of whole rows as TileStore takes them.
struct BufferRows {
  PixelBuffer &buffer;

  std::size_t bytes(const Rect &rect) const {
    return std::size_t(rect.width) * rect.height * buffer.channels;
  }
  void read_rect(const Rect &rect, guint8 *to) const {
    std::memcpy(to, buffer.pixel(rect.x, rect.y), bytes(rect));
  }
  void write_rect(const Rect &rect, const guint8 *from) {
    std::memcpy(buffer.pixel(rect.x, rect.y), from, bytes(rect));
  }
};

// The image data of a file that is not interlaced into `out`, a row of tiles at a time through
// `buffers`: the whole image is never held twice.
template <typename Rows>
bool decode_strips(PngReader &reader, const PngLayout &layout, Rows &out, DecodeBuffers &buffers) {
  if (setjmp(reader.error.jump)) return false;
  const png_uint_32 strip_rows = std::min(png_uint_32(TileStore::kTileHeight), layout.height);
  std::vector<guint8> &strip = buffers.decoded, &expanded = buffers.expanded;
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
    out.write_rect({0, int(top), int(layout.width), int(count)}, pixels);
  }
  png_read_end(reader.png, reader.info);
  return true;
}

// Puts the `count` pixels of kBpp bytes at `from` into every `step`-th pixel from `to` on.
template <int kBpp>
void spread_pixels(const guint8 *from, png_uint_32 count, png_uint_32 step, guint8 *to) {
  const std::size_t stride = std::size_t(step) * kBpp;
  for (png_uint_32 i = 0; i < count; ++i, from += kBpp, to += stride) std::memcpy(to, from, kBpp);
}

// The image data of an interlaced file into `out`. Each of the seven passes of Adam7 is a small
// picture of every so many pixels of every so many rows; libpng gives the rows of each pass in
// turn, and each goes into its row of the image, where earlier passes may have put pixels
// already: the row is read back, the pass's pixels put in their places, and the row written
// again. The last pass fills every pixel of its rows: those it writes without reading them. So
// memory goes no further than the rows the file's data has reached, with a row or two of the
// image besides.
template <typename Rows>
bool decode_passes(PngReader &reader, const PngLayout &layout, Rows &out, DecodeBuffers &buffers) {
  if (setjmp(reader.error.jump)) return false;
  const int channels = layout.channels;
  const std::size_t image_row_bytes = std::size_t(layout.width) * channels;
  buffers.decoded.resize(layout.row_bytes());  // libpng writes a whole row's bytes for any pass
  if (layout.indexed) buffers.expanded.resize(image_row_bytes);
  buffers.row.resize(image_row_bytes);
  for (int pass = 0; pass < PNG_INTERLACE_ADAM7_PASSES; ++pass) {
    const png_uint_32 cols = PNG_PASS_COLS(layout.width, pass);
    const png_uint_32 rows = PNG_PASS_ROWS(layout.height, pass);
    if (cols == 0 || rows == 0) continue;  // a pass without pixels is not in the file
    const png_uint_32 step = png_uint_32(1) << PNG_PASS_COL_SHIFT(pass);
    guint8 *to = buffers.row.data() + std::size_t(PNG_PASS_START_COL(pass)) * channels;
    for (png_uint_32 pass_row = 0; pass_row < rows; ++pass_row) {
      png_read_row(reader.png, buffers.decoded.data(), nullptr);
      const guint8 *pixels = buffers.decoded.data();
      if (layout.indexed) {
        if (!expand_palette(reader, pixels, cols, buffers.expanded.data())) return false;
        pixels = buffers.expanded.data();
      }
      const Rect row{0, int(PNG_ROW_FROM_PASS_ROW(pass_row, pass)), int(layout.width), 1};
      if (step == 1) {
        out.write_rect(row, pixels);
        continue;
      }
      out.read_rect(row, buffers.row.data());
      switch (channels) {
        case 1:
          spread_pixels<1>(pixels, cols, step, to);
          break;
        case 2:
          spread_pixels<2>(pixels, cols, step, to);
          break;
        case 3:
          spread_pixels<3>(pixels, cols, step, to);
          break;
        default:
          spread_pixels<4>(pixels, cols, step, to);
          break;
      }
      out.write_rect(row, buffers.row.data());
    }
  }
  png_read_end(reader.png, reader.info);
  return true;
}

// The image data into `out` (a TileStore or BufferRows) as it arrives.
template <typename Rows>
bool decode_rows(PngReader &reader, const PngLayout &layout, Rows &out, DecodeBuffers &buffers) {
  return layout.interlaced ? decode_passes(reader, layout, out, buffers)
                           : decode_strips(reader, layout, out, buffers);
}

// The warning of a load that passed chunks by; empty when it passed none.
std::string skipped_chunks_warning(const ChunkWatch &chunks) {
  auto counted = [](unsigned count, const char *kind) {
    return std::to_string(count) + " " + kind + (count == 1 ? " chunk" : " chunks");
  };
  std::string skipped;
  if (chunks.skipped_text > 0) skipped = counted(chunks.skipped_text, "text");
  if (chunks.skipped_palettes > 0)
    skipped +=
        (skipped.empty() ? "" : " and ") + counted(chunks.skipped_palettes, "suggested-palette");
  if (skipped.empty()) return skipped;
  return "skipped " + skipped + " past the first " + std::to_string(kKeptChunks) +
         " text and suggested-palette chunks";
}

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

// Reads `path` through decode(reader) with the message of every failure; what the load
// tolerated is said through the host's messages once it succeeds.
template <typename Decode>
bool read_png(const std::string &path, std::string &error, Decode decode) {
  PngReader reader;
  if (!open_png(path, reader, error)) return false;
  try {
    if (decode(reader)) {
      std::vector<std::string> &warnings = reader.found.warnings;
      if (std::string skipped = skipped_chunks_warning(reader.chunks); !skipped.empty())
        warnings.push_back(skipped);
      for (const std::string &warning : warnings) show_message(quoted(path) + ": " + warning);
      return true;
    }
    error = "could not read " + quoted(path) + ": " + reader.error.message;
  } catch (const std::bad_alloc &) {
    error = memory_reason("could not read " + quoted(path) + ": image too large for memory");
  }
  return false;
}

// A PNG file as the pixels of a layer of its colours, as read_png_file reads it, turned upright
// by its EXIF orientation, and its metadata (the EXIF kept then saying orientation 1).
bool read_png_tiles(const std::string &path, TileStore &tiles, ImageMetadata &metadata,
                    std::string &error) {
  DecodeBuffers buffers;
  return read_png(path, error, [&](PngReader &reader) {
    PngLayout layout;
    if (!start_decoding(reader, layout)) return false;
    {  // the declared size against the memory budget, before decoding; gone before libpng runs
      std::string reason;
      if (!check_image_allocation(layout.width, layout.height, layout.channels, reason))
        return reader.refuse(reason.c_str());
    }
    tiles = TileStore(int(layout.width), int(layout.height), layout.channels);
    if (!decode_rows(reader, layout, tiles, buffers)) return false;
    metadata = png_metadata(reader.found);
    // Shown upright as viewers show it (the eXIf chunk may come after the image data).
    if (int orientation = read_exif(metadata.exif).orientation; orientation > 1) {
      tiles = turned_upright(std::move(tiles), orientation);
      patch_exif(metadata.exif, ExifPatch{1, {}, {}, {}, {}});
    }
    return true;
  });
}

// The rows of a buffer of the whole image.
class PixelBufferRows : public PngRows {
 public:
  explicit PixelBufferRows(const PixelBuffer &pixels)
      : PngRows(pixels.width, pixels.height, pixels.channels), pixels_(pixels) {}
  void read(int y, guint8 *row, guint8 *) const override {
    std::memcpy(row, pixels_.pixel(0, y), row_bytes());
  }

 private:
  const PixelBuffer &pixels_;
};

// The rows of a drawable read from its tiles as PNG channels (see drawable_pixels): indexed
// pixels through the image's colormap, an index past it black.
class DrawableRows : public PngRows {
 public:
  DrawableRows(const Drawable &drawable, int channels)
      : PngRows(drawable.width, drawable.height, channels), pixels_(drawable.pixels) {
    if (drawable.is_channel_kind() || !is_indexed_type(drawable.type)) return;
    indexed_ = true;
    if (const Image *image = Registry::instance().image(drawable.image_id))
      colormap_ = image->colormap;
  }
  void read(int y, guint8 *row, guint8 *scratch) const override {
    if (!indexed_) {
      pixels_.read_row(0, y, width(), row);
      return;
    }
    pixels_.read_row(0, y, width(), scratch);
    const std::size_t colors = colormap_.size() / 3;
    const int stored = pixels_.bpp(), count = channels();
    const guint8 *s = scratch;
    for (int x = 0; x < width(); ++x, s += stored, row += count) {
      const std::size_t index = s[0];
      for (int c = 0; c < 3; ++c)
        row[c] = index < colors ? colormap_[index * 3 + std::size_t(c)] : 0;
      if (count == 4) row[3] = s[1];
    }
  }

 private:
  const TileStore &pixels_;
  bool indexed_ = false;
  std::vector<guint8> colormap_;
};

// The PNG channels of a drawable: its own for RGB(A) and GRAY(A), RGB(A) for indexed ones, gray
// for channels and masks. False with a message for a drawable without pixels.
bool drawable_channels(const Drawable &drawable, int &channels, std::string &error) {
  channels = drawable.is_channel_kind() ? 1 : layer_channels(drawable.type);
  if (channels == 0 || drawable.pixels.bpp() < 1 || drawable.width < 1 || drawable.height < 1) {
    error = "drawable (ID " + std::to_string(drawable.id) + ") has no pixels to save";
    return false;
  }
  return true;
}

// ---- The chunks a save writes --------------------------------------------------------------

PngChunk chunk_of(const char *type, const std::string &head, const std::vector<guint8> &body) {
  PngChunk chunk{{}, std::vector<guint8>(head.begin(), head.end())};
  std::memcpy(chunk.type, type, 5);
  chunk.data.insert(chunk.data.end(), body.begin(), body.end());
  return chunk;
}

void put_be32(std::vector<guint8> &bytes, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(guint8(value >> shift));
}

// The comment as tEXt "Comment" in Latin-1 where every character has a Latin-1 code, else as an
// iTXt of its UTF-8; bytes that are not UTF-8 go into the tEXt as they are.
PngChunk comment_chunk(const std::string &comment) {
  const std::string keyword = std::string(kCommentKeyword) + '\0';
  const std::vector<guint8> bytes(comment.begin(), comment.end());
  if (!g_utf8_validate(comment.data(), gssize(comment.size()), nullptr))
    return chunk_of("tEXt", keyword, bytes);
  std::vector<guint8> latin1;
  for (const gchar *p = comment.data(), *end = p + comment.size(); p < end;
       p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    if (c > 0xff) return chunk_of("iTXt", keyword + std::string(4, '\0'), bytes);
    latin1.push_back(guint8(c));
  }
  return chunk_of("tEXt", keyword, latin1);
}

// The chunks of the image's metadata, in the order they are written: iCCP, pHYs, eXIf (the tags
// that follow the saved `width` x `height` picture patched as a JPEG save patches them), the XMP
// iTXt, the comment. What no chunk can hold is left out with a message naming `path`; false
// when memory runs out compressing the profile.
bool metadata_chunks(const ImageMetadata &metadata, int width, int height, const std::string &path,
                     std::vector<PngChunk> &chunks) {
  const auto fits = [&](std::size_t size, const char *what) {
    if (size <= PNG_UINT_31_MAX) return true;
    show_message(quoted(path) + ": the image's " + what +
                 " is larger than a PNG chunk holds; saved without it");
    return false;
  };
  if (!metadata.icc.empty()) {
    uLongf size = compressBound(uLong(metadata.icc.size()));
    std::vector<guint8> compressed(size);
    if (compress2(compressed.data(), &size, metadata.icc.data(), uLong(metadata.icc.size()),
                  Z_BEST_COMPRESSION) != Z_OK)
      return false;
    compressed.resize(size);
    if (fits(size + 14, "ICC profile"))
      chunks.push_back(chunk_of("iCCP", std::string("ICC profile\0\0", 13), compressed));
  }
  if (metadata.resolution_x && metadata.resolution_y) {
    PngChunk phys = chunk_of("pHYs", "", {});
    for (double per_inch : {*metadata.resolution_x, *metadata.resolution_y})
      put_be32(phys.data,
               std::uint32_t(std::clamp(std::round(per_inch / 0.0254), 1.0, 2147483647.0)));
    phys.data.push_back(1);  // per metre
    chunks.push_back(std::move(phys));
  }
  if (!metadata.exif.empty()) {
    std::vector<guint8> exif = metadata.exif;
    // A block given with the signature a JPEG's APP1 has is written without it.
    if (exif.size() >= 6 && std::memcmp(exif.data(), "Exif\0\0", 6) == 0)
      exif.erase(exif.begin(), exif.begin() + 6);
    patch_exif(exif, ExifPatch{1, guint32(width), guint32(height), metadata.resolution_x,
                               metadata.resolution_y});
    if (fits(exif.size(), "EXIF data")) chunks.push_back(chunk_of("eXIf", "", exif));
  }
  if (!metadata.xmp.empty() && fits(metadata.xmp.size() + sizeof kXmpKeyword + 4, "XMP data"))
    chunks.push_back(chunk_of(
        "iTXt", std::string(kXmpKeyword, sizeof kXmpKeyword) + std::string(4, '\0'), metadata.xmp));
  if (metadata.comment && !metadata.comment->empty() &&
      fits(metadata.comment->size() + 12, "comment"))
    chunks.push_back(comment_chunk(*metadata.comment));
  return true;
}

// Writes `rows` as the PNG file at `path` the safe way (file_output.h), with the chunks of
// `metadata` after its header.
bool write_png_rows(const std::string &path, const PngRows &rows, const ImageMetadata &metadata,
                    std::string &error) {
  std::vector<PngChunk> chunks;
  if (!metadata_chunks(metadata, rows.width(), rows.height(), path, chunks)) {
    error = "could not save " + quoted(path) + ": out of memory";
    return false;
  }
  return write_output_file(
      path,
      [&](std::FILE *file, std::string &reason) { return write_png(file, rows, chunks, reason); },
      error);
}

}  // namespace

bool read_png_file(const std::string &path, PixelBuffer &out, std::string &error) {
  DecodeBuffers buffers;
  bool ok = read_png(path, error, [&](PngReader &reader) {
    PngLayout layout;
    if (!start_decoding(reader, layout)) return false;
    out = PixelBuffer(int(layout.width), int(layout.height), layout.channels);
    BufferRows rows{out};
    return decode_rows(reader, layout, rows, buffers);
  });
  if (!ok) out = PixelBuffer();
  return ok;
}

bool check_png_output(const std::string &path, std::string &resolved, unsigned &mode,
                      std::string &error) {
  return check_output_file(path, resolved, mode, error);
}

bool write_png_file(const std::string &path, const PixelBuffer &pixels, std::string &error) {
  if (pixels.channels < 1 || pixels.channels > 4 || pixels.width < 1 || pixels.height < 1 ||
      pixels.data.size() != std::size_t(pixels.width) * pixels.height * pixels.channels) {
    error = "could not save " + quoted(path) + ": no pixels to save";
    return false;
  }
  return write_png_rows(path, PixelBufferRows(pixels), ImageMetadata(), error);
}

gint32 load_png_image(const std::string &path, std::string &error) {
  TileStore pixels;
  ImageMetadata metadata;
  if (!read_png_tiles(path, pixels, metadata, error)) return -1;
  return image_of_tiles(path, std::move(pixels), metadata, error);
}

bool drawable_pixels(Drawable &drawable, PixelBuffer &out, std::string &error) {
  int channels = 0;
  if (!drawable_channels(drawable, channels, error)) return false;
  const DrawableRows rows(drawable, channels);
  out = PixelBuffer(drawable.width, drawable.height, channels);
  std::vector<guint8> scratch(rows.row_bytes());
  for (int y = 0; y < drawable.height; ++y) rows.read(y, out.pixel(0, y), scratch.data());
  return true;
}

bool write_drawable_png(const std::string &path, Drawable &drawable, const ImageMetadata &metadata,
                        std::string &error) {
  int channels = 0;
  if (!drawable_channels(drawable, channels, error)) return false;
  return write_png_rows(path, DrawableRows(drawable, channels), metadata, error);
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
     "has transparency). The EXIF orientation turns the pixels upright, and the EXIF kept "
     "then says orientation 1. The file's ICC profile (iCCP), EXIF (eXIf) and XMP (the iTXt "
     "\"XML:com.adobe.xmp\") are kept as the parasites \"icc-profile\", \"exif-data\" and "
     "\"xmp-data\", its comment (a \"Comment\" text, else the first tEXt) as \"comment\", "
     "and its pHYs (else EXIF) resolution becomes the image's. Damaged data fails the load with "
     "libpng's reason: CRCs, zlib checksums, a file cut short, palette indexes past the "
     "palette. A fault only in an ancillary chunk that viewers tolerate (a colour profile "
     "libpng calls incorrect, a chunk that does not parse) loads with one message; a profile "
     "is then kept as it came. Text chunks past the first 1000 before the image data are "
     "skipped with a message. The image's file name is set to filename.",
     load_params(),
     {{PARAM_IMAGE, "image", "The new image"}},
     [](ProcCall &call) { return run_file_load(call, load_png_image); }}};

const BuiltinRegistrar png_save_procedure{
    {"file-png-save",
     "Saves a drawable as a PNG file.",
     "Writes the drawable's pixels as an 8-bit PNG file: RGB and RGBA as they are, gray and "
     "gray-alpha as gray, indexed drawables through the image's colormap as RGB or RGBA, "
     "channels and masks as gray. The image's \"icc-profile\", \"exif-data\", \"xmp-data\" "
     "and \"comment\" parasites are written as iCCP, eXIf, the iTXt \"XML:com.adobe.xmp\" "
     "and the text \"Comment\", and its resolution as pHYs, byte for byte but for the EXIF "
     "tags that follow the saved picture, patched in place: its pixel dimensions, orientation "
     "1 and resolution. A symbolic link is followed and the file it names written; an "
     "existing file keeps its permissions and is replaced only once the new one is complete. A "
     "directory, device or FIFO is refused.",
     save_params(),
     {},
     [](ProcCall &call) {
       const gchar *filename = nullptr;
       MorvStatus status = STATUS_SUCCESS;
       Drawable *drawable = save_arguments(call, filename, status);
       if (!drawable) return status;
       std::string error;
       const Image *image = Registry::instance().image(drawable->image_id);
       if (!write_drawable_png(filename, *drawable,
                               image ? image_metadata(*image) : ImageMetadata(), error))
         return call.fail(error);
       return STATUS_SUCCESS;
     }}};

// PNG among the formats file-load and file-save choose from.
const FormatRegistrar png_format{
    {"PNG", "png", "0,string,\\x89PNG\\r\\n\\x1a\\n", "file-png-load", {}, "file-png-save", {}}};

}  // namespace
}  // namespace hostsim
