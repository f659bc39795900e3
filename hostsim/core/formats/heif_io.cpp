// HEIF decoding (HEIC and AVIF) and AVIF encoding with libheif, and the "file-heif-load" and
// "file-heif-save" procedures.
//
// Errors. libheif answers every call with a heif_error whose message is its own reason; a call
// that fails makes the load or save fail with that message and the file's name. libheif's
// objects (the context, image handles, images, the encoder) are held by owners here that
// release them on every path, and std::bad_alloc from a conversion or from the tiles fails the
// procedure with a message as in the other formats. libheif's security limits (the largest
// image it decodes, the most boxes and items it reads) stay as the library sets them; the
// host's own limit (check_image_allocation) is asked before any pixel is made.
#include "hostsim/heif_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include <glib.h>
#include <glib/gstdio.h>
#include <libheif/heif.h>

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

// Rows converted at a time: one row of tiles.
constexpr int kBandRows = TileStore::kTileHeight;
// The bytes that tell a HEIF file: the 'ftyp' box's size, type and major brand.
constexpr std::size_t kSignatureBytes = 12;
constexpr std::size_t kNclxBytes = 7;

// libheif's message, without the line break some of its messages end with.
std::string reason_of(const heif_error &error) {
  std::string message = error.message ? error.message : "";
  while (!message.empty() && g_ascii_isspace(message.back())) message.pop_back();
  return message.empty() ? "unknown libheif error" : message;
}

// libheif set up once for the process (its built-in codecs registered); never taken down, since
// images and procedures may use it until the process ends.
void init_libheif() {
  static const bool ready = [] {
    heif_init(nullptr);
    return true;
  }();
  (void)ready;
}

struct ContextOwner {
  heif_context *context = nullptr;
  ContextOwner() : context(heif_context_alloc()) {}
  ~ContextOwner() {
    if (context) heif_context_free(context);
  }
  ContextOwner(const ContextOwner &) = delete;
  ContextOwner &operator=(const ContextOwner &) = delete;
};

struct HandleOwner {
  heif_image_handle *handle = nullptr;
  ~HandleOwner() {
    if (handle) heif_image_handle_release(handle);
  }
};

struct ImageOwner {
  heif_image *image = nullptr;
  ~ImageOwner() {
    if (image) heif_image_release(image);
  }
};

struct EncoderOwner {
  heif_encoder *encoder = nullptr;
  ~EncoderOwner() {
    if (encoder) heif_encoder_release(encoder);
  }
};

// ---- Loading ------------------------------------------------------------------------------

// The metadata blocks of `type` ("Exif", "mime"), whose content type is `content_type` when one
// is given, in the file's order.
std::vector<std::vector<guint8>> metadata_blocks(const heif_image_handle *handle, const char *type,
                                                 const char *content_type) {
  std::vector<std::vector<guint8>> blocks;
  int count = heif_image_handle_get_number_of_metadata_blocks(handle, type);
  if (count <= 0) return blocks;
  std::vector<heif_item_id> ids(static_cast<std::size_t>(count));
  count = heif_image_handle_get_list_of_metadata_block_IDs(handle, type, ids.data(), count);
  for (int i = 0; i < count; ++i) {
    heif_item_id id = ids[std::size_t(i)];
    if (content_type) {
      const char *given = heif_image_handle_get_metadata_content_type(handle, id);
      if (!given || std::strcmp(given, content_type) != 0) continue;
    }
    std::vector<guint8> data(heif_image_handle_get_metadata_size(handle, id));
    if (data.empty() ||
        heif_image_handle_get_metadata(handle, id, data.data()).code != heif_error_Ok)
      continue;
    blocks.push_back(std::move(data));
  }
  return blocks;
}

// The EXIF block of an "Exif" item without what HEIF puts before it: a 32-bit big-endian count
// of the bytes between it and the TIFF header (an "Exif\0\0" signature, where a writer kept one).
// Empty when the count points past the block.
std::vector<guint8> exif_of_item(const std::vector<guint8> &item) {
  if (item.size() < 4) return {};
  const std::size_t skip = (std::size_t(item[0]) << 24) | (std::size_t(item[1]) << 16) |
                           (std::size_t(item[2]) << 8) | std::size_t(item[3]);
  if (skip >= item.size() - 4) return {};
  return std::vector<guint8>(item.begin() + std::ptrdiff_t(4 + skip), item.end());
}

ImageMetadata read_metadata(const heif_image_handle *handle, std::vector<guint8> &nclx) {
  ImageMetadata metadata;
  for (const std::vector<guint8> &item : metadata_blocks(handle, "Exif", nullptr)) {
    metadata.exif = exif_of_item(item);
    if (!metadata.exif.empty()) break;
  }
  std::vector<std::vector<guint8>> xmp = metadata_blocks(handle, "mime", "application/rdf+xml");
  if (!xmp.empty()) metadata.xmp = std::move(xmp.front());
  std::size_t icc_size = heif_image_handle_get_raw_color_profile_size(handle);
  if (icc_size > 0) {
    metadata.icc.resize(icc_size);
    if (heif_image_handle_get_raw_color_profile(handle, metadata.icc.data()).code != heif_error_Ok)
      metadata.icc.clear();
  }
  heif_color_profile_nclx *profile = nullptr;
  if (heif_image_handle_get_nclx_color_profile(handle, &profile).code == heif_error_Ok && profile) {
    const unsigned values[3] = {unsigned(profile->color_primaries),
                                unsigned(profile->transfer_characteristics),
                                unsigned(profile->matrix_coefficients)};
    nclx.clear();
    for (unsigned value : values) {
      nclx.push_back(guint8(value >> 8));
      nclx.push_back(guint8(value & 0xff));
    }
    nclx.push_back(profile->full_range_flag ? 0x80 : 0);
    heif_nclx_color_profile_free(profile);
  }
  if (!metadata.exif.empty()) {
    ExifSummary exif = read_exif(metadata.exif);
    metadata.resolution_x = exif.resolution_x;
    metadata.resolution_y = exif.resolution_y;
    // libheif has turned the pixels as the file's transformations say, which HEIF has in place
    // of the EXIF orientation: the pixels are upright as they are.
    if (exif.orientation > 1) patch_exif(metadata.exif, ExifPatch{1, {}, {}, {}, {}});
  }
  return metadata;
}

// Colour and alpha stored premultiplied: the colour divided by the alpha again, to the nearest
// level (a clear pixel stays black).
void unpremultiply(guint8 *pixels, std::size_t count) {
  for (std::size_t p = 0; p < count; ++p, pixels += 4) {
    const unsigned a = pixels[3];
    if (a == 0 || a == 255) continue;
    for (int c = 0; c < 3; ++c)
      pixels[c] = guint8(std::min(255u, (unsigned(pixels[c]) * 255u + a / 2) / a));
  }
}

// The decoded image's interleaved plane into `tiles`, band by band: samples of more than 8 bits
// (16-bit little-endian words) scaled to 8.
bool copy_pixels(const heif_image *image, int bits, bool premultiplied, TileStore &tiles,
                 std::string &reason) {
  int stride = 0;
  const uint8_t *plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
  const int width = tiles.width(), height = tiles.height(), bpp = tiles.bpp();
  if (!plane || std::size_t(stride) < std::size_t(width) * bpp * (bits > 8 ? 2 : 1)) {
    reason = "libheif gave no pixels";
    return false;
  }
  const int band_rows = std::min(kBandRows, height);
  const bool scaled = bits > 8;
  std::vector<guint8> band;
  if (scaled || premultiplied) band.resize(std::size_t(width) * bpp * band_rows);
  for (int top = 0; top < height; top += band_rows) {
    const int count = std::min(band_rows, height - top);
    const uint8_t *rows = plane + std::size_t(top) * std::size_t(stride);
    if (!scaled && !premultiplied) {
      tiles.write_rect({0, top, width, count}, rows, std::size_t(stride));
      continue;
    }
    guint8 *to = band.data();
    for (int y = 0; y < count; ++y) {
      const uint8_t *from = rows + std::size_t(y) * std::size_t(stride);
      if (!scaled) {
        std::memcpy(to, from, std::size_t(width) * bpp);
        to += std::size_t(width) * bpp;
        continue;
      }
      for (int i = 0, n = width * bpp; i < n; ++i, from += 2)
        *to++ = scale_to_8_bits(unsigned(from[0]) | (unsigned(from[1]) << 8), bits);
    }
    if (premultiplied) unpremultiply(band.data(), std::size_t(width) * count);
    tiles.write_rect({0, top, width, count}, band.data());
  }
  return true;
}

// The image the decoded tiles make, with the file's metadata and its colour description;
// -1 with a message.
gint32 make_image(const std::string &path, TileStore &tiles, const ImageMetadata &metadata,
                  const std::vector<guint8> &nclx, std::string &error) {
  const gint32 image_id = image_of_tiles(path, std::move(tiles), metadata, error);
  Image *image = image_id < 0 ? nullptr : Registry::instance().image(image_id);
  if (image && !nclx.empty())
    attach_parasite(image->parasites, kNclxParasite, 1, guint32(nclx.size()), nclx.data());
  return image_id;
}

// Decodes the primary image of the file into tiles; false with the reason (libheif's words, or
// the host's limit).
bool decode_file(const std::string &path, TileStore &tiles, ImageMetadata &metadata,
                 std::vector<guint8> &nclx, std::string &reason) {
  init_libheif();
  ContextOwner context;
  if (!context.context) throw std::bad_alloc();
  heif_error status = heif_context_read_from_file(context.context, path.c_str(), nullptr);
  if (status.code != heif_error_Ok) {
    reason = reason_of(status);
    return false;
  }
  HandleOwner handle;
  status = heif_context_get_primary_image_handle(context.context, &handle.handle);
  if (status.code != heif_error_Ok) {
    reason = reason_of(status);
    return false;
  }
  const bool alpha = heif_image_handle_has_alpha_channel(handle.handle) != 0;
  const int bpp = alpha ? 4 : 3;
  const long long width = heif_image_handle_get_width(handle.handle),
                  height = heif_image_handle_get_height(handle.handle);
  if (!check_image_allocation(width, height, bpp, reason)) return false;
  metadata = read_metadata(handle.handle, nclx);

  const int luma_bits = heif_image_handle_get_luma_bits_per_pixel(handle.handle);
  const bool deep = luma_bits > 8;
  const heif_chroma chroma =
      deep ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
           : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
  ImageOwner image;
  status = heif_decode_image(handle.handle, &image.image, heif_colorspace_RGB, chroma, nullptr);
  if (status.code != heif_error_Ok) {
    reason = reason_of(status);
    return false;
  }
  if (heif_image_get_chroma_format(image.image) != chroma) {
    reason = "libheif decoded the image into another pixel layout than the one asked for";
    return false;
  }
  const int decoded_width = heif_image_get_width(image.image, heif_channel_interleaved),
            decoded_height = heif_image_get_height(image.image, heif_channel_interleaved);
  if (decoded_width != width || decoded_height != height) {
    reason = "the decoded image is " + std::to_string(decoded_width) + "x" +
             std::to_string(decoded_height) + " pixels, not the " + std::to_string(width) + "x" +
             std::to_string(height) + " the file declares";
    return false;
  }
  const int bits =
      deep ? heif_image_get_bits_per_pixel_range(image.image, heif_channel_interleaved) : 8;
  if (bits < 8 || bits > 16) {
    reason = "unsupported sample depth of " + std::to_string(bits) + " bits";
    return false;
  }
  const bool premultiplied = alpha && heif_image_is_premultiplied_alpha(image.image) != 0;
  tiles = TileStore(int(width), int(height), bpp);
  return copy_pixels(image.image, bits, premultiplied, tiles, reason);
}

}  // namespace

gint32 load_heif_image(const std::string &path, std::string &error) {
  std::FILE *file = g_fopen(path.c_str(), "rb");
  if (!file) {
    error = "could not open " + quoted(path) + " for reading: " + g_strerror(errno);
    return -1;
  }
  guint8 signature[kSignatureBytes] = {};
  std::size_t got = std::fread(signature, 1, sizeof signature, file);
  const bool failed = got != sizeof signature && std::ferror(file);
  const int read_errno = errno;
  std::fclose(file);
  if (failed) {
    error = "could not read " + quoted(path) + ": " + g_strerror(read_errno);
    return -1;
  }
  if (got != sizeof signature || heif_check_filetype(signature, int(got)) == heif_filetype_no) {
    error = quoted(path) + " is not a HEIF file";
    return -1;
  }
  TileStore tiles;
  ImageMetadata metadata;
  std::vector<guint8> nclx;
  std::string reason;
  try {
    if (decode_file(path, tiles, metadata, nclx, reason))
      return make_image(path, tiles, metadata, nclx, error);
    error = "could not read " + quoted(path) + ": " + reason;
  } catch (const std::bad_alloc &) {
    error = "could not read " + quoted(path) + ": image too large for memory";
  }
  return -1;
}

// ---- Saving -------------------------------------------------------------------------------

bool heif_can_save() {
  init_libheif();
  return heif_have_encoder_for_format(heif_compression_AV1) != 0;
}

namespace {

// The file libheif writes through: its bytes into the host's temporary file.
struct FileSink {
  std::FILE *file;
  std::string failure;  // why a write failed; libheif's error points at it
};

heif_error write_to_file(heif_context *, const void *data, size_t size, void *userdata) {
  auto *sink = static_cast<FileSink *>(userdata);
  if (size > 0 && std::fwrite(data, 1, size, sink->file) != size) {
    sink->failure = g_strerror(errno);
    return {heif_error_Encoding_error, heif_suberror_Cannot_write_output_data,
            sink->failure.c_str()};
  }
  return {heif_error_Ok, heif_suberror_Unspecified, "Success"};
}

// The drawable as an interleaved RGB or RGBA heif_image: gray through its level, indexed
// through the image's colormap. False with the reason when libheif cannot make it.
bool fill_image(const Drawable &drawable, heif_image *&image, std::string &reason) {
  const int width = drawable.width, height = drawable.height;
  const bool is_channel = drawable.is_channel_kind();
  const bool indexed = !is_channel && is_indexed_type(drawable.type);
  const bool alpha = !is_channel && drawable.has_alpha();
  const bool gray = is_channel || drawable.type == 2 || drawable.type == 3;
  const int stored_bpp = drawable.pixels.bpp(), out_bpp = alpha ? 4 : 3;
  heif_error status =
      heif_image_create(width, height, heif_colorspace_RGB,
                        alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &image);
  if (status.code == heif_error_Ok)
    status = heif_image_add_plane(image, heif_channel_interleaved, width, height, 8);
  if (status.code != heif_error_Ok) {
    reason = reason_of(status);
    return false;
  }
  int stride = 0;
  uint8_t *plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
  if (!plane) {
    reason = "libheif gave no plane to write";
    return false;
  }
  const Image *owner = Registry::instance().image(drawable.image_id);
  static const std::vector<guint8> no_colormap;
  const std::vector<guint8> &colormap = indexed && owner ? owner->colormap : no_colormap;
  const std::size_t colormap_colors = colormap.size() / 3;
  const bool as_stored = !indexed && !gray;  // RGB and RGBA
  const int band_rows = std::min(kBandRows, height);
  std::vector<guint8> stored(as_stored ? 0 : std::size_t(width) * stored_bpp * band_rows);
  for (int top = 0; top < height; top += band_rows) {
    const int count = std::min(band_rows, height - top);
    uint8_t *rows = plane + std::size_t(top) * std::size_t(stride);
    if (as_stored) {
      drawable.pixels.read_rect({0, top, width, count}, rows, std::size_t(stride));
      continue;
    }
    drawable.pixels.read_rect({0, top, width, count}, stored.data());
    const guint8 *from = stored.data();
    for (int y = 0; y < count; ++y) {
      uint8_t *to = rows + std::size_t(y) * std::size_t(stride);
      for (int x = 0; x < width; ++x, from += stored_bpp, to += out_bpp) {
        if (indexed) {
          std::size_t index = from[0];
          for (int c = 0; c < 3; ++c)
            to[c] = index < colormap_colors ? colormap[index * 3 + std::size_t(c)] : 0;
        } else {
          to[0] = to[1] = to[2] = from[0];
        }
        if (alpha) to[3] = from[stored_bpp - 1];
      }
    }
  }
  return true;
}

// The colour description written: the primaries and transfer of the image's nclx parasite
// (sRGB's without one), full range, and the matrix that a lossless file needs (the RGB samples
// as they are) or BT.601's.
void describe_colour(heif_color_profile_nclx &profile, const std::vector<guint8> &nclx,
                     bool lossless) {
  profile.color_primaries = heif_color_primaries_ITU_R_BT_709_5;
  profile.transfer_characteristics = heif_transfer_characteristic_IEC_61966_2_1;
  if (nclx.size() == kNclxBytes) {
    profile.color_primaries = heif_color_primaries((nclx[0] << 8) | nclx[1]);
    profile.transfer_characteristics = heif_transfer_characteristics((nclx[2] << 8) | nclx[3]);
  }
  profile.matrix_coefficients =
      lossless ? heif_matrix_coefficients_RGB_GBR : heif_matrix_coefficients_ITU_R_BT_601_6;
  profile.full_range_flag = 1;
}

// Encodes the filled image with the image's metadata and writes the file; false with libheif's
// reason.
bool encode_file(const Drawable &drawable, const HeifSaveSettings &settings,
                 const ImageMetadata &metadata, const std::vector<guint8> &nclx,
                 const std::string &path, std::FILE *file, std::string &reason) {
  ContextOwner context;
  if (!context.context) throw std::bad_alloc();
  EncoderOwner encoder;
  heif_error status =
      heif_context_get_encoder_for_format(context.context, heif_compression_AV1, &encoder.encoder);
  if (status.code == heif_error_Ok)
    status = settings.lossless ? heif_encoder_set_lossless(encoder.encoder, 1)
                               : heif_encoder_set_lossy_quality(encoder.encoder, settings.quality);
  // A lossless file keeps every colour sample: no chroma subsampling.
  if (status.code == heif_error_Ok && settings.lossless)
    status = heif_encoder_set_parameter_string(encoder.encoder, "chroma", "444");
  if (status.code != heif_error_Ok) {
    reason = reason_of(status);
    return false;
  }
  ImageOwner image;
  if (!fill_image(drawable, image.image, reason)) return false;
  if (!metadata.icc.empty()) {
    status = heif_image_set_raw_color_profile(image.image, "prof", metadata.icc.data(),
                                              metadata.icc.size());
    if (status.code != heif_error_Ok) {
      reason = reason_of(status);
      return false;
    }
  }
  heif_color_profile_nclx *profile = heif_nclx_color_profile_alloc();
  if (!profile) throw std::bad_alloc();
  describe_colour(*profile, nclx, settings.lossless);
  // libheif codes the samples with the description of the image it is given, and writes it.
  status = heif_image_set_nclx_color_profile(image.image, profile);
  if (status.code != heif_error_Ok) {
    heif_nclx_color_profile_free(profile);
    reason = reason_of(status);
    return false;
  }
  heif_encoding_options *options = heif_encoding_options_alloc();
  if (!options) {
    heif_nclx_color_profile_free(profile);
    throw std::bad_alloc();
  }
  options->output_nclx_profile = profile;
  // With an ICC profile too, the matrix the samples were coded with must still be in the file.
  options->save_two_colr_boxes_when_ICC_and_nclx_available = 1;
  HandleOwner handle;
  status = heif_context_encode_image(context.context, image.image, encoder.encoder, options,
                                     &handle.handle);
  heif_encoding_options_free(options);
  heif_nclx_color_profile_free(profile);
  if (status.code != heif_error_Ok) {
    reason = reason_of(status);
    return false;
  }

  if (!metadata.exif.empty()) {
    std::vector<guint8> exif = metadata.exif;
    // An EXIF block given with its JPEG signature is written from its TIFF header.
    if (exif.size() >= 6 && std::memcmp(exif.data(), "Exif\0", 5) == 0)
      exif.erase(exif.begin(), exif.begin() + 6);
    const bool tiff = exif.size() >= 8 && (std::memcmp(exif.data(), "II*\0", 4) == 0 ||
                                           std::memcmp(exif.data(), "MM\0*", 4) == 0);
    if (!tiff) {
      g_printerr("morv: %s: the image's EXIF data is not a TIFF structure; saved without it\n",
                 quoted(path).c_str());
    } else {
      patch_exif(exif, ExifPatch{1, guint32(drawable.width), guint32(drawable.height),
                                 metadata.resolution_x.value_or(72.0),
                                 metadata.resolution_y.value_or(72.0)});
      status = heif_context_add_exif_metadata(context.context, handle.handle, exif.data(),
                                              int(exif.size()));
      if (status.code != heif_error_Ok) {
        reason = reason_of(status);
        return false;
      }
    }
  }
  if (!metadata.xmp.empty()) {
    status = heif_context_add_XMP_metadata(context.context, handle.handle, metadata.xmp.data(),
                                           int(metadata.xmp.size()));
    if (status.code != heif_error_Ok) {
      reason = reason_of(status);
      return false;
    }
  }
  FileSink sink{file, {}};
  heif_writer writer{1, write_to_file};
  status = heif_context_write(context.context, &writer, &sink);
  if (status.code != heif_error_Ok) {
    reason = reason_of(status);
    return false;
  }
  return true;
}

}  // namespace

bool save_heif_file(Drawable &drawable, const std::string &path, const HeifSaveSettings &settings,
                    std::string &error) {
  if (drawable.width < 1 || drawable.height < 1 || drawable.pixels.bpp() < 1) {
    error = "drawable (ID " + std::to_string(drawable.id) + ") has no pixels to save";
    return false;
  }
  if (!heif_can_save()) {
    error = "could not save " + quoted(path) +
            ": this libheif has no AV1 encoder, which saving an AVIF file needs";
    return false;
  }
  ImageMetadata metadata;
  std::vector<guint8> nclx;
  if (const Image *image = Registry::instance().image(drawable.image_id)) {
    metadata = image_metadata(*image);
    if (const StoredParasite *parasite = find_parasite(image->parasites, kNclxParasite))
      nclx = parasite->data;
  }
  return write_output_file(
      path,
      [&](std::FILE *file, std::string &reason) {
        return encode_file(drawable, settings, metadata, nclx, path, file, reason);
      },
      error);
}

}  // namespace hostsim

// The procedures over it.
namespace hostsim {
namespace {

const char kLoadHelp[] =
    "Reads the primary image of a HEIF file through libheif: HEIC (HEVC) and AVIF (AV1) files, "
    "of 8 bits or more, into a new RGB image with one layer, \"Background\", RGBA when the file "
    "has alpha (premultiplied alpha divided out). Samples of more than 8 bits are scaled to 8 "
    "as PNG's 16-bit samples are. libheif applies the file's rotation, mirroring and cropping, "
    "so the EXIF kept on the image says orientation 1. The file's ICC profile, EXIF and XMP are "
    "kept as the parasites \"icc-profile\", \"exif-data\" (the TIFF structure, without the "
    "offset HEIF puts before it) and \"xmp-data\", an nclx colour description as "
    "\"nclx-profile\" (primaries, transfer and matrix as 16-bit big-endian numbers, then the "
    "full-range flag in the top bit of a byte), and the EXIF resolution becomes the image's. A "
    "damaged or truncated file fails with libheif's reason; a file declaring an image larger "
    "than the host or libheif's security limits take is refused before its pixels are made. "
    "The image's file name is set to filename.";

std::string save_help() {
  std::string help =
      "Writes the drawable through libheif as an 8-bit AVIF file (AV1 in HEIF): RGB and RGBA "
      "drawables as they are, gray ones, channels and masks as the RGB of their level, indexed "
      "ones through the image's colormap, alpha kept. Lossy files are coded at the quality "
      "given with 4:2:0 chroma; lossless ones keep every sample (RGB coded as it is, 4:4:4). "
      "The image's \"icc-profile\" parasite is written as the file's ICC profile, the "
      "primaries and transfer of its \"nclx-profile\" as the file's colour description, its "
      "\"exif-data\" and \"xmp-data\" as the file's EXIF and XMP, byte for byte but for the "
      "EXIF tags that follow the saved picture, patched in place: its pixel dimensions, "
      "orientation 1 and resolution. A symbolic link is followed and the file it names "
      "written; an existing file keeps its permissions and is replaced only once the new one "
      "is complete, so a failure leaves no partial file. A directory, device or FIFO is "
      "refused.";
  if (!heif_can_save())
    help += " Saving needs an AV1 encoder that this libheif lacks: here every save fails.";
  return help;
}

std::string save_blurb() {
  return heif_can_save() ? "Saves a drawable as an AVIF file."
                         : "Saves a drawable as an AVIF file (needs an AV1 encoder that this "
                           "libheif lacks).";
}

const BuiltinRegistrar heif_load_procedure{
    {"file-heif-load",
     "Loads an image from a HEIF file (HEIC or AVIF).",
     kLoadHelp,
     load_params(),
     {{PARAM_IMAGE, "image", "The new image"}},
     [](ProcCall &call) { return run_file_load(call, load_heif_image); }}};

const BuiltinRegistrar heif_save_procedure{
    {"file-heif-save",
     save_blurb(),
     save_help(),
     save_params({{PARAM_INT32, "quality",
                   "Quality from 0 (smallest file) to 100 (best), libheif's scale; ignored "
                   "when lossless"},
                  {PARAM_INT32, "lossless",
                   "1 writes a lossless file, 0 a lossy one at the quality given"}}),
     {},
     [](ProcCall &call) {
       const gchar *filename = nullptr;
       MorvStatus status = STATUS_SUCCESS;
       Drawable *drawable = save_arguments(call, filename, status);
       if (!drawable) return status;
       HeifSaveSettings settings;
       if (!int_argument(call, 5, "quality", 0, 100, settings.quality, status)) return status;
       if (!flag_argument(call, 6, "lossless", settings.lossless, status)) return status;
       std::string error;
       if (!save_heif_file(*drawable, filename, settings, error)) return call.fail(error);
       return STATUS_SUCCESS;
     }}};

// HEIF among the formats file-load and file-save choose from, by the major brand of the 'ftyp'
// box at the file's start: AVIF files (AV1) are read and written, file-save writing quality
// 80, lossy; HEIC and other HEIF files are read only, since the host writes AV1 alone.
const FormatRegistrar avif_format{{"AVIF",
                                   "avif",
                                   "4,string,ftypavif,4,string,ftypavis",
                                   "file-heif-load",
                                   {},
                                   "file-heif-save",
                                   {int_value(80), int_value(0)}}};
const FormatRegistrar heif_format{
    {"HEIF",
     "heic,heif",
     "4,string,ftypheic,4,string,ftypheix,4,string,ftypheim,4,string,ftypheis,4,string,"
     "ftyphevc,4,string,ftyphevx,4,string,ftyphevm,4,string,ftyphevs,4,string,ftypmif1,4,"
     "string,ftypmsf1,4,string,ftypmiaf,4,string,ftypmif2",
     "file-heif-load",
     {},
     "",
     {}}};

}  // namespace
}  // namespace hostsim
