// JPEG decoding and encoding with libjpeg-turbo, and the "file-jpeg-load" and "file-jpeg-save"
// procedures.
//
// Errors. libjpeg reports an error by calling error_exit, which must not return; here it jumps
// back to the setjmp of the function that called into the library. Every such function is a
// C-style frame that owns nothing: its locals are plain values and references, so the jump
// skips no destructor. What owns memory (the codec's state, the file, the band buffers, the
// image's tiles) lives in the caller's objects, which release it on every path, and every
// conversion of pixels runs between the library's calls, outside those frames, where a
// std::bad_alloc may be thrown as anywhere else. A warning about the image data (a file cut
// short, damaged entropy data) fails the load as an error does; one about what viewers
// tolerate (an unknown JFIF revision or Adobe transform) loads with a message.
#include "hostsim/jpeg_io.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include <glib.h>
#include <glib/gstdio.h>
#include <jerror.h>
#include <jpeglib.h>

#include "hostsim/context.h"
#include "hostsim/core/pdb/operation.h"
#include "hostsim/drawable_ops.h"
#include "hostsim/file_formats.h"
#include "hostsim/file_output.h"
#include "hostsim/image_metadata.h"
#include "hostsim/parasite_list.h"
#include "hostsim/pdb.h"

namespace hostsim {
namespace {

// Rows decoded or encoded at a time: one row of tiles.
constexpr int kBandRows = TileStore::kTileHeight;

// The payloads of the metadata markers, after their signatures.
constexpr char kExifSignature[] = "Exif";  // with its 0, then one more byte (0 as written here)
constexpr char kXmpSignature[] = "http://ns.adobe.com/xap/1.0/";  // with its terminating 0
constexpr char kIccSignature[] = "ICC_PROFILE";  // with its 0, then chunk number and count
constexpr std::size_t kExifHeader = 6, kXmpHeader = sizeof kXmpSignature,
                      kIccHeader = sizeof kIccSignature + 2;
constexpr std::size_t kMarkerBytes = 65533;  // the most a marker holds after its length
constexpr std::size_t kIccChunk = kMarkerBytes - kIccHeader;

struct JpegError {
  jpeg_error_mgr manager;  // first: the library hands its address back as the codec's err
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX] = "";
  char warning[JMSG_LENGTH_MAX] = "";  // the first warning the load goes on after
};

[[noreturn]] void on_jpeg_error(j_common_ptr codec) {
  auto *error = reinterpret_cast<JpegError *>(codec->err);
  (*codec->err->format_message)(codec, error->message);
  std::longjmp(error->jump, 1);
}

// Warnings that say nothing about the pixels: the load goes on and shows them.
bool is_tolerated_warning(int code) {
  return code == JWRN_JFIF_MAJOR || code == JWRN_ADOBE_XFORM || code == JWRN_BOGUS_ICC;
}

void on_jpeg_message(j_common_ptr codec, int level) {
  if (level >= 0) return;  // trace messages
  auto *error = reinterpret_cast<JpegError *>(codec->err);
  if (is_tolerated_warning(codec->err->msg_code)) {
    if (!error->warning[0]) (*codec->err->format_message)(codec, error->warning);
    return;
  }
  on_jpeg_error(codec);
}

void set_up_errors(JpegError &error) {
  jpeg_std_error(&error.manager);
  error.manager.error_exit = on_jpeg_error;
  error.manager.emit_message = on_jpeg_message;
}

// ---- Loading ------------------------------------------------------------------------------

struct JpegReader {
  JpegError error;
  jpeg_decompress_struct codec{};
  bool created = false;
  std::FILE *file = nullptr;

  JpegReader() {
    set_up_errors(error);
    codec.err = &error.manager;
  }
  ~JpegReader() {
    if (created) jpeg_destroy_decompress(&codec);
    if (file) std::fclose(file);
  }
  JpegReader(const JpegReader &) = delete;
  JpegReader &operator=(const JpegReader &) = delete;
};

// The codec made, the metadata markers kept, the header read.
bool read_header(JpegReader &reader) {
  if (setjmp(reader.error.jump)) return false;
  reader.created = true;  // a codec half made is destroyed all the same
  jpeg_create_decompress(&reader.codec);
  jpeg_stdio_src(&reader.codec, reader.file);
  jpeg_save_markers(&reader.codec, JPEG_APP0 + 1, 0xffff);
  jpeg_save_markers(&reader.codec, JPEG_APP0 + 2, 0xffff);
  jpeg_save_markers(&reader.codec, JPEG_COM, 0xffff);
  jpeg_read_header(&reader.codec, TRUE);
  return true;
}

bool start_decoding(JpegReader &reader) {
  if (setjmp(reader.error.jump)) return false;
  jpeg_start_decompress(&reader.codec);
  return true;
}

// `count` rows into `rows`.
bool decode_rows(JpegReader &reader, JSAMPROW *rows, int count) {
  if (setjmp(reader.error.jump)) return false;
  for (int got = 0; got < count;) {
    JDIMENSION read = jpeg_read_scanlines(&reader.codec, rows + got, JDIMENSION(count - got));
    if (read == 0) ERREXIT(&reader.codec, JERR_INPUT_EMPTY);  // no suspending source here
    got += int(read);
  }
  return true;
}

// The rest of the file up to its end marker, checked as the image data was.
bool finish_decoding(JpegReader &reader) {
  if (setjmp(reader.error.jump)) return false;
  jpeg_finish_decompress(&reader.codec);
  return true;
}

bool has_signature(const jpeg_saved_marker_ptr marker, const char *signature, std::size_t size) {
  return marker->data_length >= size && std::memcmp(marker->data, signature, size) == 0;
}

// The ICC profile of the APP2 chunks, in their numbered order; empty with `damaged` set when the
// chunks do not make one whole profile.
std::vector<guint8> assemble_icc(const jpeg_decompress_struct &codec, bool &damaged) {
  std::vector<jpeg_saved_marker_ptr> chunks;
  int count = 0;
  for (jpeg_saved_marker_ptr m = codec.marker_list; m; m = m->next) {
    if (m->marker != JPEG_APP0 + 2 || !has_signature(m, kIccSignature, sizeof kIccSignature))
      continue;
    if (m->data_length < kIccHeader) {
      damaged = true;
      return {};
    }
    int number = m->data[kIccHeader - 2], total = m->data[kIccHeader - 1];
    if (count == 0) {
      count = total;
      chunks.assign(std::size_t(total) + 1, nullptr);
    }
    if (total != count || number < 1 || number > count || chunks[std::size_t(number)]) {
      damaged = true;
      return {};
    }
    chunks[std::size_t(number)] = m;
  }
  std::vector<guint8> profile;
  for (int number = 1; number <= count; ++number) {
    jpeg_saved_marker_ptr m = chunks[std::size_t(number)];
    if (!m) {
      damaged = true;
      return {};
    }
    profile.insert(profile.end(), m->data + kIccHeader, m->data + m->data_length);
  }
  return profile;
}

// What the saved markers and the JFIF header hold; `icc_damaged` when the profile's chunks were
// there but did not make a whole one.
ImageMetadata read_metadata(const jpeg_decompress_struct &codec, bool &icc_damaged) {
  ImageMetadata metadata;
  for (jpeg_saved_marker_ptr m = codec.marker_list; m; m = m->next) {
    if (m->marker == JPEG_APP0 + 1 && metadata.exif.empty() &&
        has_signature(m, kExifSignature, sizeof kExifSignature) && m->data_length > kExifHeader)
      metadata.exif.assign(m->data + kExifHeader, m->data + m->data_length);
    else if (m->marker == JPEG_APP0 + 1 && metadata.xmp.empty() &&
             has_signature(m, kXmpSignature, kXmpHeader) && m->data_length > kXmpHeader)
      metadata.xmp.assign(m->data + kXmpHeader, m->data + m->data_length);
    else if (m->marker == JPEG_COM && !metadata.comment && m->data_length > 0)
      metadata.comment = std::string(reinterpret_cast<const char *>(m->data), m->data_length);
  }
  metadata.icc = assemble_icc(codec, icc_damaged);

  if (codec.saw_JFIF_marker && (codec.density_unit == 1 || codec.density_unit == 2) &&
      codec.X_density > 0 && codec.Y_density > 0) {
    double scale = codec.density_unit == 2 ? 2.54 : 1.0;
    metadata.resolution_x = codec.X_density * scale;
    metadata.resolution_y = codec.Y_density * scale;
  } else if (!metadata.exif.empty()) {
    ExifSummary exif = read_exif(metadata.exif);
    metadata.resolution_x = exif.resolution_x;
    metadata.resolution_y = exif.resolution_y;
  }
  return metadata;
}

// CMYK samples as the library gives them to RGB: Adobe's files store the inks inverted (255 no
// ink), others as they are; each colour is the paper less its ink and the black's.
void cmyk_to_rgb(const guint8 *cmyk, guint8 *rgb, std::size_t pixels, bool inverted) {
  for (std::size_t p = 0; p < pixels; ++p, cmyk += 4, rgb += 3) {
    int k = inverted ? cmyk[3] : 255 - cmyk[3];
    for (int c = 0; c < 3; ++c) {
      int paper = inverted ? cmyk[c] : 255 - cmyk[c];
      rgb[c] = guint8((paper * k + 127) / 255);
    }
  }
}

// Decodes the file `reader` has open into tiles; false with the reason (the library's words).
bool decode_file(JpegReader &reader, const std::string &path, bool keep_stored, TileStore &tiles,
                 ImageMetadata &metadata, std::string &reason) {
  if (!read_header(reader)) {
    reason = reader.error.message;
    return false;
  }
  jpeg_decompress_struct &codec = reader.codec;
  bool icc_damaged = false;
  metadata = read_metadata(codec, icc_damaged);
  if (icc_damaged)
    g_printerr("morv: %s: its ICC profile is incomplete; loaded without it\n",
               quoted(path).c_str());

  bool cmyk = codec.jpeg_color_space == JCS_CMYK || codec.jpeg_color_space == JCS_YCCK;
  bool gray = codec.jpeg_color_space == JCS_GRAYSCALE;
  codec.out_color_space = gray ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
  const int bpp = gray ? 1 : 3;
  int orientation = 1;
  if (!metadata.exif.empty()) {
    int stored = read_exif(metadata.exif).orientation;
    if (!keep_stored && stored > 1) {
      orientation = stored;
      patch_exif(metadata.exif, ExifPatch{1, {}, {}, {}, {}});
    }
  }
  const long long width = codec.image_width, height = codec.image_height;
  bool swapped = orientation_swaps_sides(orientation);
  if (!check_image_allocation(swapped ? height : width, swapped ? width : height, bpp, reason))
    return false;

  if (!start_decoding(reader)) {
    reason = reader.error.message;
    return false;
  }
  if (int(codec.output_components) != (cmyk ? 4 : bpp)) {
    reason = "unsupported pixel format";
    return false;
  }
  const int w = int(codec.output_width), h = int(codec.output_height);
  tiles = TileStore(swapped ? h : w, swapped ? w : h, bpp);
  const int band_rows = std::min(kBandRows, h);
  std::vector<guint8> band(std::size_t(w) * codec.output_components * band_rows);
  std::vector<guint8> rgb(cmyk ? std::size_t(w) * 3 * band_rows : 0);
  std::vector<guint8> turned(orientation > 1 ? std::size_t(w) * bpp * band_rows : 0);
  std::vector<JSAMPROW> rows(static_cast<std::size_t>(band_rows));
  for (int y = 0; y < band_rows; ++y)
    rows[std::size_t(y)] = &band[std::size_t(y) * w * codec.output_components];
  const bool inverted = codec.saw_Adobe_marker;
  for (int top = 0; top < h; top += band_rows) {
    const int count = std::min(band_rows, h - top);
    if (!decode_rows(reader, rows.data(), count)) {
      reason = reader.error.message;
      return false;
    }
    const guint8 *pixels = band.data();
    if (cmyk) {
      cmyk_to_rgb(band.data(), rgb.data(), std::size_t(w) * count, inverted);
      pixels = rgb.data();
    }
    write_oriented_band(tiles, orientation, w, h, top, count, pixels, turned);
  }
  if (!finish_decoding(reader)) {
    reason = reader.error.message;
    return false;
  }
  if (reader.error.warning[0])
    g_printerr("morv: %s: %s\n", quoted(path).c_str(), reader.error.warning);
  return true;
}

}  // namespace

gint32 load_jpeg_image(const std::string &path, bool keep_stored, std::string &error) {
  JpegReader reader;
  reader.file = g_fopen(path.c_str(), "rb");
  if (!reader.file) {
    error = "could not open " + quoted(path) + " for reading: " + g_strerror(errno);
    return -1;
  }
  unsigned char signature[3] = {};
  std::size_t got = std::fread(signature, 1, sizeof signature, reader.file);
  if (got != sizeof signature && std::ferror(reader.file)) {
    error = "could not read " + quoted(path) + ": " + g_strerror(errno);
    return -1;
  }
  if (got != sizeof signature || signature[0] != 0xff || signature[1] != 0xd8 ||
      signature[2] != 0xff) {
    error = quoted(path) + " is not a JPEG file";
    return -1;
  }
  std::rewind(reader.file);
  TileStore tiles;
  ImageMetadata metadata;
  std::string reason;
  try {
    if (decode_file(reader, path, keep_stored, tiles, metadata, reason))
      return image_of_tiles(path, std::move(tiles), metadata, error);
    error = "could not read " + quoted(path) + ": " + reason;
  } catch (const std::bad_alloc &) {
    error = "could not read " + quoted(path) + ": image too large for memory";
  }
  return -1;
}

// ---- Saving -------------------------------------------------------------------------------

namespace {

struct JpegWriter {
  JpegError error;
  jpeg_compress_struct codec{};
  bool created = false;

  JpegWriter() {
    set_up_errors(error);
    codec.err = &error.manager;
  }
  ~JpegWriter() {
    if (created) jpeg_destroy_compress(&codec);
  }
  JpegWriter(const JpegWriter &) = delete;
  JpegWriter &operator=(const JpegWriter &) = delete;
};

// The markers written after the JFIF header, in their order: EXIF, XMP, the ICC chunks, the
// comment.
struct Marker {
  int code;
  std::vector<guint8> data;
};

// The header: the codec set up with the settings and the resolution, and the markers written.
bool start_encoding(JpegWriter &writer, std::FILE *file, int width, int height, bool gray,
                    const JpegSaveSettings &settings, const std::vector<Marker> &markers,
                    const double (&resolution)[2]) {
  if (setjmp(writer.error.jump)) return false;
  writer.created = true;
  jpeg_create_compress(&writer.codec);
  jpeg_compress_struct &codec = writer.codec;
  jpeg_stdio_dest(&codec, file);
  codec.image_width = JDIMENSION(width);
  codec.image_height = JDIMENSION(height);
  codec.input_components = gray ? 1 : 3;
  codec.in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&codec);
  jpeg_set_quality(&codec, settings.quality, TRUE);
  if (!gray) {
    static const int factors[3][2] = {{1, 1}, {2, 1}, {2, 2}};  // by JpegSubsampling
    codec.comp_info[0].h_samp_factor = factors[int(settings.subsampling)][0];
    codec.comp_info[0].v_samp_factor = factors[int(settings.subsampling)][1];
  }
  codec.optimize_coding = settings.optimize ? TRUE : FALSE;
  codec.restart_interval = unsigned(settings.restart_interval);
  if (settings.progressive) jpeg_simple_progression(&codec);
  codec.write_JFIF_header = TRUE;
  codec.density_unit = 1;  // dots per inch
  codec.X_density = UINT16(std::clamp(resolution[0] + 0.5, 1.0, 65535.0));
  codec.Y_density = UINT16(std::clamp(resolution[1] + 0.5, 1.0, 65535.0));
  jpeg_start_compress(&codec, TRUE);
  for (const Marker &marker : markers)
    jpeg_write_marker(&codec, marker.code, marker.data.data(), unsigned(marker.data.size()));
  return true;
}

bool encode_rows(JpegWriter &writer, JSAMPROW *rows, int count) {
  if (setjmp(writer.error.jump)) return false;
  for (int done = 0; done < count;)
    done += int(jpeg_write_scanlines(&writer.codec, rows + done, JDIMENSION(count - done)));
  return true;
}

bool finish_encoding(JpegWriter &writer) {
  if (setjmp(writer.error.jump)) return false;
  jpeg_finish_compress(&writer.codec);
  return true;
}

Marker marker_with(int code, const char *signature, std::size_t signature_size,
                   const std::vector<guint8> &data) {
  Marker marker{code, std::vector<guint8>(signature, signature + signature_size)};
  marker.data.insert(marker.data.end(), data.begin(), data.end());
  return marker;
}

// The image's metadata as markers; what no marker can hold is left out with a message.
std::vector<Marker> metadata_markers(const Drawable &drawable, const JpegSaveSettings &settings,
                                     const std::string &path, double (&resolution)[2]) {
  std::vector<Marker> markers;
  ImageMetadata metadata;
  if (const Image *image = Registry::instance().image(drawable.image_id))
    metadata = image_metadata(*image);
  resolution[0] = metadata.resolution_x.value_or(72.0);
  resolution[1] = metadata.resolution_y.value_or(72.0);
  auto too_large = [&](const char *what) {
    g_printerr("morv: %s: the image's %s is larger than a JPEG marker holds; saved without it\n",
               quoted(path).c_str(), what);
  };
  if (!metadata.exif.empty()) {
    std::vector<guint8> exif = std::move(metadata.exif);
    // An EXIF block given with its APP1 signature is written as it is.
    bool signed_already = exif.size() >= kExifHeader && std::memcmp(exif.data(), "Exif\0", 5) == 0;
    if (signed_already) exif.erase(exif.begin(), exif.begin() + kExifHeader);
    patch_exif(exif, ExifPatch{1, guint32(drawable.width), guint32(drawable.height), resolution[0],
                               resolution[1]});
    if (exif.size() + kExifHeader > kMarkerBytes)
      too_large("EXIF data");
    else
      markers.push_back(marker_with(JPEG_APP0 + 1, "Exif\0\0", kExifHeader, exif));
  }
  if (!metadata.xmp.empty()) {
    if (metadata.xmp.size() + kXmpHeader > kMarkerBytes)
      too_large("XMP data");
    else
      markers.push_back(marker_with(JPEG_APP0 + 1, kXmpSignature, kXmpHeader, metadata.xmp));
  }
  if (!metadata.icc.empty()) {
    std::size_t chunks = (metadata.icc.size() + kIccChunk - 1) / kIccChunk;
    if (chunks > 255) {
      too_large("ICC profile");
    } else {
      for (std::size_t i = 0; i < chunks; ++i) {
        Marker marker{JPEG_APP0 + 2,
                      std::vector<guint8>(kIccSignature, kIccSignature + sizeof kIccSignature)};
        marker.data.push_back(guint8(i + 1));
        marker.data.push_back(guint8(chunks));
        auto from = metadata.icc.begin() + std::ptrdiff_t(i * kIccChunk);
        auto to = metadata.icc.begin() +
                  std::ptrdiff_t(std::min(metadata.icc.size(), (i + 1) * kIccChunk));
        marker.data.insert(marker.data.end(), from, to);
        markers.push_back(std::move(marker));
      }
    }
  }
  const std::optional<std::string> &comment =
      settings.comment ? settings.comment : metadata.comment;
  if (comment && !comment->empty()) {
    if (comment->size() > kMarkerBytes)
      too_large("comment");
    else
      markers.push_back({JPEG_COM, std::vector<guint8>(comment->begin(), comment->end())});
  }
  return markers;
}

// Writes the drawable's rows band by band: indexed pixels through the colormap, alpha
// composited on `background`, into scanlines of 1 (gray) or 3 samples.
bool encode_drawable(JpegWriter &writer, const Drawable &drawable, bool gray,
                     const guint8 *background, std::string &reason) {
  const int width = drawable.width, height = drawable.height;
  const int stored_bpp = drawable.pixels.bpp(), out_bpp = gray ? 1 : 3;
  const bool indexed = !drawable.is_channel_kind() && is_indexed_type(drawable.type);
  const bool alpha = !drawable.is_channel_kind() && drawable.has_alpha();
  const int colors = indexed ? 1 : out_bpp;  // colour bytes of a stored pixel
  const Image *image = Registry::instance().image(drawable.image_id);
  static const std::vector<guint8> no_colormap;
  const std::vector<guint8> &colormap = indexed && image ? image->colormap : no_colormap;
  const std::size_t colormap_colors = colormap.size() / 3;
  const bool as_stored = !indexed && !alpha && stored_bpp == out_bpp;

  const int band_rows = std::min(kBandRows, height);
  std::vector<guint8> stored(std::size_t(width) * stored_bpp * band_rows);
  std::vector<guint8> scanlines(as_stored ? 0 : std::size_t(width) * out_bpp * band_rows);
  std::vector<JSAMPROW> rows(static_cast<std::size_t>(band_rows));
  guint8 *lines = as_stored ? stored.data() : scanlines.data();
  for (int y = 0; y < band_rows; ++y)
    rows[std::size_t(y)] = lines + std::size_t(y) * width * out_bpp;
  for (int top = 0; top < height; top += band_rows) {
    const int count = std::min(band_rows, height - top);
    drawable.pixels.read_rect({0, top, width, count}, stored.data());
    if (!as_stored) {
      const guint8 *from = stored.data();
      guint8 *to = scanlines.data();
      for (std::size_t p = 0, n = std::size_t(width) * count; p < n;
           ++p, from += stored_bpp, to += out_bpp) {
        guint8 color[3];
        if (indexed) {
          std::size_t index = from[0];
          for (int c = 0; c < 3; ++c)
            color[c] = index < colormap_colors ? colormap[index * 3 + std::size_t(c)] : 0;
        } else {
          std::memcpy(color, from, std::size_t(colors));
        }
        int a = alpha ? from[colors] : 255;
        for (int c = 0; c < out_bpp; ++c)
          to[c] = guint8((color[c] * a + background[c] * (255 - a) + 127) / 255);
      }
    }
    if (!encode_rows(writer, rows.data(), count)) {
      reason = writer.error.message;
      return false;
    }
  }
  if (!finish_encoding(writer)) {
    reason = writer.error.message;
    return false;
  }
  return true;
}

}  // namespace

bool save_jpeg_file(Drawable &drawable, const std::string &path, const JpegSaveSettings &settings,
                    std::string &error) {
  if (drawable.width < 1 || drawable.height < 1 || drawable.pixels.bpp() < 1) {
    error = "drawable (ID " + std::to_string(drawable.id) + ") has no pixels to save";
    return false;
  }
  const bool gray = drawable.is_channel_kind() || drawable.type == 2 || drawable.type == 3;
  guint8 background[4] = {255, 255, 255, 255};
  color_to_pixel(context().background, gray ? 2 : 0, {}, background);
  double resolution[2] = {72.0, 72.0};
  std::vector<Marker> markers = metadata_markers(drawable, settings, path, resolution);
  return write_output_file(
      path,
      [&](std::FILE *file, std::string &reason) {
        JpegWriter writer;
        if (!start_encoding(writer, file, drawable.width, drawable.height, gray, settings, markers,
                            resolution)) {
          reason = writer.error.message;
          return false;
        }
        return encode_drawable(writer, drawable, gray, background, reason);
      },
      error);
}

}  // namespace hostsim

// The procedures over it.
namespace hostsim {
namespace {

const BuiltinRegistrar jpeg_load_procedure{
    {"file-jpeg-load",
     "Loads an image from a JPEG file.",
     "Reads baseline and progressive JPEG files of 8-bit samples through libjpeg-turbo into a "
     "new image with one layer, \"Background\": gray files give a gray image; RGB, YCbCr, "
     "CMYK and YCCK files an RGB image (CMYK as paper less ink, Adobe's inverted inks read "
     "as such). The EXIF orientation turns the pixels upright unless keep-stored is 1; when "
     "it was applied, the EXIF kept on the image says orientation 1. The file's ICC profile, "
     "EXIF and XMP are kept as the parasites \"icc-profile\", \"exif-data\" (the TIFF "
     "structure after the APP1 signature) and \"xmp-data\" (the XMP packet), its comment as "
     "\"comment\", and its JFIF or EXIF resolution becomes the image's. A damaged or "
     "truncated file fails with libjpeg's reason; a file declaring an image larger than the "
     "host takes is refused before its pixels are made. The image's file name is set to "
     "filename.",
     load_params(
         {{PARAM_INT32, "keep-stored",
           "1 keeps the pixels as the file stores them, whatever the EXIF orientation says; 0 "
           "turns them upright as it says (what file-load does)"}}),
     {{PARAM_IMAGE, "image", "The new image"}},
     [](ProcCall &call) { return run_oriented_file_load(call, load_jpeg_image); }}};

const BuiltinRegistrar jpeg_save_procedure{
    {"file-jpeg-save",
     "Saves a drawable as a JPEG file.",
     "Writes the drawable through libjpeg-turbo as an 8-bit JPEG file with a JFIF header: "
     "gray and gray-alpha drawables, channels and masks as gray; RGB, RGBA and indexed "
     "drawables (through the image's colormap) as YCbCr. JPEG has no alpha: a drawable with "
     "alpha is composited on the context's background colour. The image's \"exif-data\", "
     "\"xmp-data\" and \"icc-profile\" parasites are written as the file's EXIF, XMP and ICC "
     "profile, byte for byte but for the EXIF tags that follow the saved picture, patched in "
     "place: its pixel dimensions, orientation 1 (the file shows the pixels as the image has "
     "them) and resolution; the image's resolution also goes into the JFIF header. The "
     "comment is written as the file's comment; an empty one writes the image's \"comment\" "
     "parasite, when it has one. A symbolic link is followed and the file it names written; "
     "an existing file keeps its permissions and is replaced only once the new one is "
     "complete, so a failure leaves no partial file. A directory, device or FIFO is refused.",
     save_params(
         {{PARAM_INT32, "quality", "Quality from 1 (smallest file) to 100 (best), libjpeg's scale"},
          {PARAM_INT32, "subsampling",
           "Chroma subsampling: 0 4:4:4 (none), 1 4:2:2 (half the colour columns), 2 4:2:0 (half "
           "the colour columns and rows)"},
          {PARAM_INT32, "progressive", "1 writes a progressive file, 0 a baseline one"},
          {PARAM_INT32, "optimize",
           "1 makes Huffman tables for the picture (a smaller file, a second pass), 0 uses the "
           "standard ones"},
          {PARAM_INT32, "restart-interval",
           "Restart markers every so many MCUs (blocks of 8 to 16 pixels a side), 0 to 65535; 0 "
           "writes none"},
          {PARAM_STRING, "comment",
           "The file's comment; empty: the image's \"comment\" parasite"}}),
     {},
     [](ProcCall &call) {
       const gchar *filename = nullptr;
       MorvStatus status = STATUS_SUCCESS;
       Drawable *drawable = save_arguments(call, filename, status);
       if (!drawable) return status;
       JpegSaveSettings settings;
       if (!int_argument(call, 5, "quality", 1, 100, settings.quality, status)) return status;
       gint32 subsampling = call.int32(6);
       if (subsampling < 0 || subsampling > 2)
         return call.fail("file-jpeg-save: subsampling " + std::to_string(subsampling) +
                              " is not 0 (4:4:4), 1 (4:2:2) or 2 (4:2:0)",
                          STATUS_CALLING_ERROR);
       settings.subsampling = JpegSubsampling(subsampling);
       if (!flag_argument(call, 7, "progressive", settings.progressive, status) ||
           !flag_argument(call, 8, "optimize", settings.optimize, status))
         return status;
       if (!int_argument(call, 9, "restart-interval", 0, 65535, settings.restart_interval, status))
         return status;
       const gchar *comment = call.string(10);
       if (comment && *comment) {
         settings.comment = std::string(comment);
         if (settings.comment->size() > kMarkerBytes)
           return call.fail(
               "file-jpeg-save: the comment is longer than the 65533 bytes a JPEG comment holds",
               STATUS_CALLING_ERROR);
       }
       std::string error;
       if (!save_jpeg_file(*drawable, filename, settings, error)) return call.fail(error);
       return STATUS_SUCCESS;
     }}};

// JPEG among the formats file-load and file-save choose from: file-load turns the pixels
// upright, file-save writes quality 90, 4:2:0, baseline, standard tables, no restart markers.
const FormatRegistrar jpeg_format{{"JPEG",
                                   "jpg,jpeg,jpe",
                                   "0,string,\\xff\\xd8\\xff",
                                   "file-jpeg-load",
                                   {int_value(0)},
                                   "file-jpeg-save",
                                   {int_value(90), int_value(int(JpegSubsampling::s420)),
                                    int_value(0), int_value(0), int_value(0), string_value("")}}};

}  // namespace
}  // namespace hostsim
