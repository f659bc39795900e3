// WebP decoding and encoding with libwebp, and the "file-webp-load" and "file-webp-save"
// procedures.
//
// Errors. libwebp answers every call with a status and never jumps or exits, so its state lives
// in owners here that release it on every path; a std::bad_alloc of the host's own buffers may be
// thrown between the library's calls as anywhere else.
//
// Memory and time. The demuxer and the decoder take the file as one piece of memory, and the
// decoder writes a frame whole. A load reads the file and decodes each frame into pages of its
// own, a band of rows at a time, while a thread of its own moves the bands decoded into the
// layer's tiles and gives their pages back: the tiles are made while the decoder works, and
// the decoded rows and the tiles hold the frame's pixels about once between them. A still file
// so peaks at its bytes, its pixels and what libwebp holds beside them: for a lossless file a
// whole-image buffer of 4 bytes a pixel (which its backward references need), for a lossy one
// with alpha the alpha plane and the buffer of its lossless decoder, a byte a pixel each.
#include "hostsim/webp_io.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include <glib.h>
#include <glib/gstdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include "hostsim/core/pdb/operation.h"
#include "hostsim/file_formats.h"
#include "hostsim/file_output.h"
#include "hostsim/image_metadata.h"
#include "hostsim/pdb.h"

namespace hostsim {
namespace {

// Rows moved into the tiles at a time: one row of tiles.
constexpr int kBandRows = TileStore::kTileHeight;
// What the EXIF chunk of some writers starts with, the signature of JPEG's APP1 marker.
constexpr char kExifSignature[] = "Exif\0";  // with its terminating 0: "Exif\0\0"
constexpr std::size_t kExifHeader = sizeof kExifSignature;

// The decoder's status in words, with libwebp's name for it.
std::string decoding_reason(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY:
      return "out of memory (libwebp: OUT_OF_MEMORY)";
    case VP8_STATUS_INVALID_PARAM:
      return "the decoder refused its output buffer (libwebp: INVALID_PARAM)";
    case VP8_STATUS_BITSTREAM_ERROR:
      return "the image data is damaged (libwebp: BITSTREAM_ERROR)";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      return "the image data uses a feature libwebp does not decode (libwebp: "
             "UNSUPPORTED_FEATURE)";
    case VP8_STATUS_SUSPENDED:
      return "the decoder stopped before the end of the image (libwebp: SUSPENDED)";
    case VP8_STATUS_USER_ABORT:
      return "the decoding was stopped (libwebp: USER_ABORT)";
    case VP8_STATUS_NOT_ENOUGH_DATA:
      return "the file ends before its image data does (libwebp: NOT_ENOUGH_DATA)";
    default:
      return "libwebp's decoder failed with status " + std::to_string(int(status));
  }
}

std::string encoding_reason(WebPEncodingError error) {
  switch (error) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
      return "out of memory (libwebp: OUT_OF_MEMORY)";
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
      return "out of memory for the encoded data (libwebp: BITSTREAM_OUT_OF_MEMORY)";
    case VP8_ENC_ERROR_NULL_PARAMETER:
      return "the encoder was given no picture (libwebp: NULL_PARAMETER)";
    case VP8_ENC_ERROR_INVALID_CONFIGURATION:
      return "the encoder refused its settings (libwebp: INVALID_CONFIGURATION)";
    case VP8_ENC_ERROR_BAD_DIMENSION:
      return "the picture's size is not one a WebP file holds (libwebp: BAD_DIMENSION)";
    case VP8_ENC_ERROR_PARTITION0_OVERFLOW:
      return "the picture's first partition is larger than the 512 KiB a WebP file holds; a "
             "lower quality makes it smaller (libwebp: PARTITION0_OVERFLOW)";
    case VP8_ENC_ERROR_PARTITION_OVERFLOW:
      return "a partition of the picture is larger than the 16 MiB a WebP file holds (libwebp: "
             "PARTITION_OVERFLOW)";
    case VP8_ENC_ERROR_BAD_WRITE:
      return "the encoded data could not be kept (libwebp: BAD_WRITE)";
    case VP8_ENC_ERROR_FILE_TOO_BIG:
      return "the file would be larger than the 4 GiB a WebP file holds (libwebp: FILE_TOO_BIG)";
    case VP8_ENC_ERROR_USER_ABORT:
      return "the encoding was stopped (libwebp: USER_ABORT)";
    default:
      return "libwebp's encoder failed with error " + std::to_string(int(error));
  }
}

std::string mux_reason(WebPMuxError error) {
  switch (error) {
    case WEBP_MUX_NOT_FOUND:
      return "NOT_FOUND";
    case WEBP_MUX_INVALID_ARGUMENT:
      return "INVALID_ARGUMENT";
    case WEBP_MUX_BAD_DATA:
      return "BAD_DATA";
    case WEBP_MUX_MEMORY_ERROR:
      return "MEMORY_ERROR";
    case WEBP_MUX_NOT_ENOUGH_DATA:
      return "NOT_ENOUGH_DATA";
    default:
      return std::to_string(int(error));
  }
}

// ---- Loading ------------------------------------------------------------------------------

// A whole file's bytes, not zeroed before they are read.
struct FileBytes {
  std::unique_ptr<guint8[]> bytes;
  std::size_t size = 0;
};

struct FileCloser {
  void operator()(std::FILE *file) const { std::fclose(file); }
};

bool read_whole_file(const std::string &path, FileBytes &file, std::string &error) {
  std::unique_ptr<std::FILE, FileCloser> stream(g_fopen(path.c_str(), "rb"));
  if (!stream) {
    error = "could not open " + quoted(path) + " for reading: " + g_strerror(errno);
    return false;
  }
  // Room for the size the file has and one byte more, so that its end is seen without growing.
  struct stat info;
  std::size_t capacity = 4096;
  if (fstat(fileno(stream.get()), &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0)
    capacity = std::size_t(info.st_size) + 1;
  file.bytes.reset(new guint8[capacity]);
  file.size = 0;
  for (;;) {
    if (file.size == capacity) {
      std::unique_ptr<guint8[]> grown(new guint8[capacity * 2]);
      std::memcpy(grown.get(), file.bytes.get(), file.size);
      file.bytes = std::move(grown);
      capacity *= 2;
    }
    std::size_t got =
        std::fread(file.bytes.get() + file.size, 1, capacity - file.size, stream.get());
    file.size += got;
    if (got == 0) break;
  }
  if (std::ferror(stream.get())) {
    error = "could not read " + quoted(path) + ": " + g_strerror(errno);
    return false;
  }
  return true;
}

bool is_webp(const FileBytes &file) {
  return file.size >= 12 && std::memcmp(file.bytes.get(), "RIFF", 4) == 0 &&
         std::memcmp(file.bytes.get() + 8, "WEBP", 4) == 0;
}

struct Demuxer {
  WebPDemuxer *demux = nullptr;
  ~Demuxer() { WebPDemuxDelete(demux); }
};

struct FrameIterator {
  WebPIterator iterator{};
  bool held = false;
  ~FrameIterator() {
    if (held) WebPDemuxReleaseIterator(&iterator);
  }
};

// One frame's decoded pixels in pages of their own, given back to the system as they move into
// the tiles.
class FramePixels {
 public:
  explicit FramePixels(std::size_t bytes) : size_(bytes) {
    void *pages = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<guint8 *>(pages);
  }
  ~FramePixels() {
    if (size_ > released_) munmap(data_ + released_, size_ - released_);
  }
  FramePixels(const FramePixels &) = delete;
  FramePixels &operator=(const FramePixels &) = delete;

  guint8 *data() { return data_; }
  std::size_t size() const { return size_; }
  // The whole pages before `offset` go back.
  void release_before(std::size_t offset) {
    const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    const std::size_t end = std::min(offset, size_) / page * page;
    if (end <= released_) return;
    munmap(data_ + released_, end - released_);
    released_ = end;
  }

 private:
  guint8 *data_ = nullptr;
  std::size_t size_ = 0, released_ = 0;
};

// What the demuxer says of a frame, and its pixels once decoded.
struct Frame {
  int number = 0, x = 0, y = 0, width = 0, height = 0, duration = 0;
  bool alpha = false;
  WebPData data{};  // the frame's image chunks, inside the file's bytes
  TileStore tiles;
};

struct IncrementalDecoder {
  WebPIDecoder *decoder = nullptr;
  ~IncrementalDecoder() { WebPIDelete(decoder); }
};

// Moves the decoded rows of a frame into its tiles band by band, giving each band's pages back
// after, on a thread of its own while the decoder goes on with the rows below (in the caller's
// thread when no thread can be started). Nothing else touches the tiles or the moved rows
// until finish().
class BandMover {
 public:
  BandMover(FramePixels &pixels, TileStore &tiles, int width, int height, int bpp)
      : pixels_(pixels),
        tiles_(tiles),
        width_(width),
        height_(height),
        stride_(std::size_t(width) * bpp) {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error &) {
    }
  }
  ~BandMover() { finish(); }
  BandMover(const BandMover &) = delete;
  BandMover &operator=(const BandMover &) = delete;

  // Rows [0, rows) are decoded and no longer change.
  void rows_ready(int rows) {
    if (!thread_.joinable()) {
      ready_ = rows;
      move_up_to(rows, false);
      return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    ready_ = rows;
    wake_.notify_one();
  }
  // Every ready row moved; false when the tiles could not take them (out of memory).
  bool finish() {
    if (thread_.joinable()) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
        wake_.notify_one();
      }
      thread_.join();
    } else if (!failed_) {
      move_up_to(ready_, true);
    }
    return !failed_;
  }
  int moved() const { return moved_; }

 private:
  // Whole bands up to `rows`, and the last part of one when `all` or at the frame's end.
  void move_up_to(int rows, bool all) {
    while (!failed_ && moved_ < rows && (rows - moved_ >= kBandRows || rows == height_ || all)) {
      const int count = std::min(kBandRows, rows - moved_);
      try {
        tiles_.write_rect({0, moved_, width_, count},
                          pixels_.data() + std::size_t(moved_) * stride_, stride_);
      } catch (const std::bad_alloc &) {
        failed_ = true;
        return;
      }
      moved_ += count;
      pixels_.release_before(std::size_t(moved_) * stride_);
    }
  }
  void run() {
    for (;;) {
      int rows = 0;
      bool done = false;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] {
          return done_ || ready_ - moved_ >= kBandRows || (ready_ == height_ && moved_ < ready_);
        });
        rows = ready_;
        done = done_;
      }
      move_up_to(rows, done);
      if (done || failed_) return;
    }
  }

  FramePixels &pixels_;
  TileStore &tiles_;
  const int width_, height_;
  const std::size_t stride_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  int ready_ = 0;      // guarded by mutex_ while the thread runs
  bool done_ = false;  // guarded by mutex_
  // The mover's own while it runs; read by the caller after finish().
  int moved_ = 0;
  bool failed_ = false;
};

// Decodes a frame's chunks into `pixels`, rows of 3 (RGB) or 4 (RGBA) bytes a pixel, and has
// each band of rows moved into the frame's tiles as soon as it is decoded. The data goes to the
// decoder in steps of about a band's worth, so that the rows come a band at a time.
bool decode_frame(Frame &frame, FramePixels &pixels, std::string &reason) {
  const int bpp = frame.alpha ? 4 : 3;
  WebPDecBuffer output;
  if (!WebPInitDecBuffer(&output)) {
    reason = "libwebp's decoder is not the version the host was built with";
    return false;
  }
  output.colorspace = frame.alpha ? MODE_RGBA : MODE_RGB;
  output.is_external_memory = 1;
  output.u.RGBA.rgba = pixels.data();
  output.u.RGBA.stride = frame.width * bpp;
  output.u.RGBA.size = pixels.size();
  IncrementalDecoder incremental;
  incremental.decoder = WebPINewDecoder(&output);
  if (!incremental.decoder) {
    reason = decoding_reason(VP8_STATUS_OUT_OF_MEMORY);
    return false;
  }
  frame.tiles = TileStore(frame.width, frame.height, bpp);
  BandMover mover(pixels, frame.tiles, frame.width, frame.height, bpp);
  const std::size_t step =
      std::max<std::size_t>(16384, frame.data.size / std::size_t(frame.height) * kBandRows);
  VP8StatusCode status = VP8_STATUS_SUSPENDED;
  for (std::size_t given = 0; status == VP8_STATUS_SUSPENDED && given < frame.data.size;) {
    given = std::min(frame.data.size, given + step);
    status = WebPIUpdate(incremental.decoder, frame.data.bytes, given);
    int decoded = 0;
    if (WebPIDecGetRGB(incremental.decoder, &decoded, nullptr, nullptr, nullptr))
      mover.rows_ready(decoded);
  }
  if (!mover.finish()) throw std::bad_alloc();
  if (status == VP8_STATUS_SUSPENDED) status = VP8_STATUS_NOT_ENOUGH_DATA;
  if (status == VP8_STATUS_OK && mover.moved() != frame.height) status = VP8_STATUS_NOT_ENOUGH_DATA;
  if (status != VP8_STATUS_OK) {
    reason = decoding_reason(status);
    return false;
  }
  return true;
}

std::vector<guint8> chunk_bytes(WebPDemuxer *demux, const char *fourcc) {
  WebPChunkIterator chunk;
  if (!WebPDemuxGetChunk(demux, fourcc, 1, &chunk)) return {};
  std::vector<guint8> bytes(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
  WebPDemuxReleaseChunkIterator(&chunk);
  return bytes;
}

// The ICCP, EXIF and XMP chunks; the EXIF as the TIFF structure (without the JPEG signature
// some writers put before it), with its resolution.
ImageMetadata read_metadata(WebPDemuxer *demux) {
  ImageMetadata metadata;
  metadata.icc = chunk_bytes(demux, "ICCP");
  metadata.exif = chunk_bytes(demux, "EXIF");
  metadata.xmp = chunk_bytes(demux, "XMP ");
  if (metadata.exif.size() > kExifHeader &&
      std::memcmp(metadata.exif.data(), kExifSignature, kExifHeader) == 0)
    metadata.exif.erase(metadata.exif.begin(), metadata.exif.begin() + kExifHeader);
  if (!metadata.exif.empty()) {
    ExifSummary exif = read_exif(metadata.exif);
    metadata.resolution_x = exif.resolution_x;
    metadata.resolution_y = exif.resolution_y;
  }
  return metadata;
}

// The demuxer's view of a file it could not take whole, in words.
std::string demux_reason(WebPDemuxState state) {
  if (state == WEBP_DEMUX_PARSE_ERROR)
    return "its chunks do not make a WebP file (libwebp's demuxer: PARSE_ERROR)";
  return std::string("the file ends before its chunks do (libwebp's demuxer: ") +
         (state == WEBP_DEMUX_PARSED_HEADER ? "PARSED_HEADER" : "PARSING_HEADER") + ")";
}

// The frames of the file with their pixels, the canvas and the metadata; false with the reason.
// Every frame's size is checked before any is decoded.
bool decode_file(FileBytes &file, int &width, int &height, bool &animated,
                 std::vector<Frame> &frames, ImageMetadata &metadata, std::string &reason) {
  WebPData data{file.bytes.get(), file.size};
  WebPDemuxState state = WEBP_DEMUX_PARSE_ERROR;
  Demuxer demuxer;
  demuxer.demux = WebPDemuxPartial(&data, &state);
  if (!demuxer.demux || state != WEBP_DEMUX_DONE) {
    reason = demux_reason(state);
    return false;
  }
  WebPDemuxer *demux = demuxer.demux;
  width = int(WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH));
  height = int(WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT));
  animated = (WebPDemuxGetI(demux, WEBP_FF_FORMAT_FLAGS) & ANIMATION_FLAG) != 0;
  const bool any_alpha = (WebPDemuxGetI(demux, WEBP_FF_FORMAT_FLAGS) & ALPHA_FLAG) != 0;
  if (!check_image_allocation(width, height, any_alpha ? 4 : 3, reason)) return false;

  FrameIterator iterator;
  if (!WebPDemuxGetFrame(demux, 1, &iterator.iterator)) {
    reason = "the file holds no image (libwebp's demuxer found no frame)";
    return false;
  }
  iterator.held = true;
  unsigned long long total = 0;
  do {
    const WebPIterator &it = iterator.iterator;
    Frame frame;
    frame.number = it.frame_num;
    frame.x = it.x_offset;
    frame.y = it.y_offset;
    frame.width = it.width;
    frame.height = it.height;
    frame.duration = it.duration;
    frame.alpha = it.has_alpha != 0;
    frame.data = it.fragment;
    if (!it.complete) {
      reason = decoding_reason(VP8_STATUS_NOT_ENOUGH_DATA);
      return false;
    }
    const int bpp = frame.alpha ? 4 : 3;
    if (!check_image_allocation(frame.width, frame.height, bpp, reason)) return false;
    total += (unsigned long long)frame.width * frame.height * unsigned(bpp);
    frames.push_back(std::move(frame));
  } while (WebPDemuxNextFrame(&iterator.iterator));
  if (!check_file_pixels(total, reason)) return false;  // the frames together
  metadata = read_metadata(demux);

  for (Frame &frame : frames) {
    FramePixels pixels(std::size_t(frame.width) * frame.height * (frame.alpha ? 4 : 3));
    if (!decode_frame(frame, pixels, reason)) return false;
  }
  return true;
}

// The image the frames make, with the file's metadata; -1 with a message.
gint32 make_image(const std::string &path, int width, int height, bool animated,
                  std::vector<Frame> &frames, const ImageMetadata &metadata, std::string &error) {
  Registry &registry = Registry::instance();
  Image *image = registry.create_image(width, height, 0);
  if (!image) {
    error = "could not create an image of " + std::to_string(width) + "x" + std::to_string(height) +
            " for " + quoted(path);
    return -1;
  }
  gint32 image_id = image->id;
  for (Frame &frame : frames) {
    std::string name = animated ? "Frame " + std::to_string(frame.number) + " (" +
                                      std::to_string(frame.duration) + " ms)"
                                : std::string("Background");
    Drawable *layer = registry.create_layer(*image, name, frame.width, frame.height,
                                            frame.alpha ? 1 : 0, 100.0, 0);
    if (!layer || !registry.add_layer(*image, *layer, 0)) {
      registry.delete_image(image_id);
      error = "could not create the layer for " + quoted(path);
      return -1;
    }
    layer->offset_x = frame.x;
    layer->offset_y = frame.y;
    layer->pixels = std::move(frame.tiles);
  }
  image->filename = path;
  attach_metadata(*image, metadata);
  return image_id;
}

}  // namespace

gint32 load_webp_image(const std::string &path, std::string &error) {
  FileBytes file;
  try {
    if (!read_whole_file(path, file, error)) return -1;
  } catch (const std::bad_alloc &) {
    error = "could not read " + quoted(path) + ": file too large for memory";
    return -1;
  }
  if (!is_webp(file)) {
    error = quoted(path) + " is not a WebP file";
    return -1;
  }
  int width = 0, height = 0;
  bool animated = false;
  std::vector<Frame> frames;
  ImageMetadata metadata;
  std::string reason;
  try {
    if (decode_file(file, width, height, animated, frames, metadata, reason))
      return make_image(path, width, height, animated, frames, metadata, error);
    error = "could not read " + quoted(path) + ": " + reason;
  } catch (const std::bad_alloc &) {
    error = "could not read " + quoted(path) + ": image too large for memory";
  }
  return -1;
}

// ---- Saving -------------------------------------------------------------------------------

namespace {

struct Picture {
  WebPPicture picture;
  bool made = false;
  ~Picture() {
    if (made) WebPPictureFree(&picture);
  }
};

struct MemoryWriter {
  WebPMemoryWriter writer;
  MemoryWriter() { WebPMemoryWriterInit(&writer); }
  ~MemoryWriter() { WebPMemoryWriterClear(&writer); }
};

struct Mux {
  WebPMux *mux = WebPMuxNew();
  ~Mux() { WebPMuxDelete(mux); }
};

struct AssembledData {
  WebPData data;
  AssembledData() { WebPDataInit(&data); }
  ~AssembledData() { WebPDataClear(&data); }
};

// The drawable's pixels as packed RGB or RGBA rows: gray and channels as equal parts, indexed
// pixels through the colormap.
std::unique_ptr<guint8[]> drawable_rgb(const Drawable &drawable, bool alpha) {
  const int width = drawable.width, height = drawable.height;
  const int stored_bpp = drawable.pixels.bpp(), out_bpp = alpha ? 4 : 3;
  const std::size_t stride = std::size_t(width) * out_bpp;
  std::unique_ptr<guint8[]> rgb(new guint8[stride * height]);
  const bool indexed = !drawable.is_channel_kind() && is_indexed_type(drawable.type);
  if (!indexed && stored_bpp == out_bpp) {  // RGB and RGBA as they are
    drawable.pixels.read_rect({0, 0, width, height}, rgb.get());
    return rgb;
  }
  const Image *image = Registry::instance().image(drawable.image_id);
  static const std::vector<guint8> no_colormap;
  const std::vector<guint8> &colormap = indexed && image ? image->colormap : no_colormap;
  const std::size_t colormap_colors = colormap.size() / 3;
  const int band_rows = std::min(kBandRows, height);
  std::vector<guint8> stored(std::size_t(width) * stored_bpp * band_rows);
  for (int top = 0; top < height; top += band_rows) {
    const int count = std::min(band_rows, height - top);
    drawable.pixels.read_rect({0, top, width, count}, stored.data());
    const guint8 *from = stored.data();
    guint8 *to = rgb.get() + std::size_t(top) * stride;
    for (std::size_t p = 0, n = std::size_t(width) * count; p < n;
         ++p, from += stored_bpp, to += out_bpp) {
      if (indexed) {
        std::size_t index = from[0];
        for (int c = 0; c < 3; ++c)
          to[c] = index < colormap_colors ? colormap[index * 3 + std::size_t(c)] : 0;
      } else {
        to[0] = to[1] = to[2] = from[0];
      }
      if (alpha) to[3] = from[1];
    }
  }
  return rgb;
}

// The drawable encoded into `encoded` with the settings; false with the reason.
bool encode_drawable(const Drawable &drawable, const WebpSaveSettings &settings,
                     MemoryWriter &encoded, std::string &reason) {
  WebPConfig config;
  if (!WebPConfigInit(&config)) {
    reason = "libwebp's encoder is not the version the host was built with";
    return false;
  }
  config.quality = settings.quality;
  config.method = settings.method;
  config.lossless = settings.lossless ? 1 : 0;
  // Lossless keeps every pixel, the colours under transparent ones too.
  config.exact = settings.lossless ? 1 : 0;
  if (!WebPValidateConfig(&config)) {
    reason = encoding_reason(VP8_ENC_ERROR_INVALID_CONFIGURATION);
    return false;
  }
  const bool alpha = !drawable.is_channel_kind() && drawable.has_alpha();
  Picture picture;
  if (!WebPPictureInit(&picture.picture)) {
    reason = "libwebp's encoder is not the version the host was built with";
    return false;
  }
  picture.made = true;
  WebPPicture &pic = picture.picture;
  pic.width = drawable.width;
  pic.height = drawable.height;
  pic.use_argb = settings.lossless ? 1 : 0;
  {
    std::unique_ptr<guint8[]> rgb = drawable_rgb(drawable, alpha);
    const int stride = drawable.width * (alpha ? 4 : 3);
    int imported = alpha ? WebPPictureImportRGBA(&pic, rgb.get(), stride)
                         : WebPPictureImportRGB(&pic, rgb.get(), stride);
    if (!imported) {
      reason = encoding_reason(pic.error_code);
      return false;
    }
  }
  pic.writer = WebPMemoryWrite;
  pic.custom_ptr = &encoded.writer;
  if (!WebPEncode(&config, &pic)) {
    reason = encoding_reason(pic.error_code);
    return false;
  }
  return true;
}

bool write_bytes(std::FILE *file, const guint8 *bytes, std::size_t size, std::string &reason) {
  if (std::fwrite(bytes, 1, size, file) != size) {
    reason = g_strerror(errno);
    return false;
  }
  return true;
}

// The encoded picture with the metadata chunks, written; false with the reason.
bool write_with_metadata(std::FILE *file, MemoryWriter &encoded, const ImageMetadata &metadata,
                         std::string &reason) {
  Mux mux;
  if (!mux.mux) {
    reason = "out of memory (libwebp's muxer: MEMORY_ERROR)";
    return false;
  }
  WebPData image{encoded.writer.mem, encoded.writer.size};
  WebPMuxError status = WebPMuxSetImage(mux.mux, &image, 0);
  if (status != WEBP_MUX_OK) {
    reason = "libwebp's muxer did not take the encoded picture (" + mux_reason(status) + ")";
    return false;
  }
  const struct {
    const char *fourcc, *what;
    const std::vector<guint8> &bytes;
  } chunks[] = {{"ICCP", "ICC profile", metadata.icc},
                {"EXIF", "EXIF data", metadata.exif},
                {"XMP ", "XMP data", metadata.xmp}};
  for (const auto &chunk : chunks) {
    if (chunk.bytes.empty()) continue;
    WebPData bytes{chunk.bytes.data(), chunk.bytes.size()};
    status = WebPMuxSetChunk(mux.mux, chunk.fourcc, &bytes, 0);
    if (status != WEBP_MUX_OK) {
      reason = std::string("libwebp's muxer did not take the image's ") + chunk.what + " (" +
               mux_reason(status) + ")";
      return false;
    }
  }
  AssembledData assembled;
  status = WebPMuxAssemble(mux.mux, &assembled.data);
  if (status != WEBP_MUX_OK) {
    reason = "libwebp's muxer could not assemble the file (" + mux_reason(status) + ")";
    return false;
  }
  return write_bytes(file, assembled.data.bytes, assembled.data.size, reason);
}

// The image's metadata as the saved file's chunks: the EXIF as the TIFF structure, its tags of
// the picture patched in place. A comment has no chunk of WebP's: it is left out with a message.
ImageMetadata metadata_chunks(const Drawable &drawable, const std::string &path) {
  ImageMetadata metadata;
  if (const Image *image = Registry::instance().image(drawable.image_id))
    metadata = image_metadata(*image);
  if (metadata.comment && !metadata.comment->empty())
    g_printerr("morv: %s: a WebP file has no place for the image's comment; saved without it\n",
               quoted(path).c_str());
  metadata.comment.reset();
  if (!metadata.exif.empty()) {
    if (metadata.exif.size() > kExifHeader &&
        std::memcmp(metadata.exif.data(), kExifSignature, kExifHeader) == 0)
      metadata.exif.erase(metadata.exif.begin(), metadata.exif.begin() + kExifHeader);
    patch_exif(metadata.exif, ExifPatch{{},
                                        guint32(drawable.width),
                                        guint32(drawable.height),
                                        metadata.resolution_x,
                                        metadata.resolution_y});
  }
  return metadata;
}

}  // namespace

bool save_webp_file(Drawable &drawable, const std::string &path, const WebpSaveSettings &settings,
                    std::string &error) {
  if (drawable.width < 1 || drawable.height < 1 || drawable.pixels.bpp() < 1) {
    error = "drawable (ID " + std::to_string(drawable.id) + ") has no pixels to save";
    return false;
  }
  const ImageMetadata metadata = metadata_chunks(drawable, path);
  const bool has_metadata =
      !metadata.icc.empty() || !metadata.exif.empty() || !metadata.xmp.empty();
  return write_output_file(
      path,
      [&](std::FILE *file, std::string &reason) {
        if (drawable.width > WEBP_MAX_DIMENSION || drawable.height > WEBP_MAX_DIMENSION) {
          reason = "the drawable of " + std::to_string(drawable.width) + "x" +
                   std::to_string(drawable.height) + " pixels is larger than the " +
                   std::to_string(WEBP_MAX_DIMENSION) + " pixels a side a WebP file holds";
          return false;
        }
        MemoryWriter encoded;
        if (!encode_drawable(drawable, settings, encoded, reason)) return false;
        if (has_metadata) return write_with_metadata(file, encoded, metadata, reason);
        return write_bytes(file, encoded.writer.mem, encoded.writer.size, reason);
      },
      error);
}

}  // namespace hostsim

// The procedures over it.
namespace hostsim {
namespace {

const BuiltinRegistrar webp_load_procedure{
    {"file-webp-load",
     "Loads an image from a WebP file.",
     "Reads lossy and lossless WebP files, still and animated, through libwebp into a new RGB "
     "image. A still file gives one layer, \"Background\", with alpha when the file has it. An "
     "animated file gives one layer a frame, the first frame at the bottom of the stack and "
     "the last on top, each of the frame's own size at its offsets in the canvas (the image's "
     "size), with alpha when the frame has it, and named \"Frame N (D ms)\": its number from 1 "
     "and how long it shows in milliseconds. The layers hold the frames' pixels as the file "
     "stores them: how a viewer blends a frame over the ones before it or clears it after it "
     "is not applied, and the animation's loop count and background colour are not kept. The "
     "file's ICCP, EXIF and XMP chunks are kept byte for byte as the parasites "
     "\"icc-profile\", \"exif-data\" (the TIFF structure) and \"xmp-data\", and the EXIF "
     "resolution becomes the image's; the EXIF orientation is kept, not applied. A damaged or "
     "truncated file fails with libwebp's reason; a file declaring an image larger than the "
     "host takes is refused before its pixels are made. The image's file name is set to "
     "filename.",
     load_params(),
     {{PARAM_IMAGE, "image", "The new image"}},
     [](ProcCall &call) { return run_file_load(call, load_webp_image); }}};

const BuiltinRegistrar webp_save_procedure{
    {"file-webp-save",
     "Saves a drawable as a WebP file.",
     "Writes the drawable through libwebp as a still WebP file, lossy (VP8) at the quality "
     "given or lossless (VP8L), where every pixel comes back as it was, also the colours under "
     "fully transparent pixels. RGB drawables are written as they are, gray ones, channels and "
     "masks as RGB of equal parts, indexed ones through the image's colormap; a drawable with "
     "alpha keeps it (a lossy file stores its alpha losslessly). The image's \"icc-profile\", "
     "\"exif-data\" and \"xmp-data\" parasites are written through libwebpmux as the file's "
     "ICCP, EXIF and XMP chunks, byte for byte but for the EXIF tags that follow the saved "
     "picture, patched in place: its pixel dimensions and the image's resolution. A WebP file "
     "holds at most 16383 pixels a side. A symbolic link is followed and the file it names "
     "written; an existing file keeps its permissions and is replaced only once the new one "
     "is complete, so a failure leaves no partial file. A directory, device or FIFO is "
     "refused.",
     save_params(
         {{PARAM_FLOAT, "quality",
           "0 to 100, libwebp's scale: lossy, the quality from 0 (smallest file) to 100 (best); "
           "lossless, the effort from 0 (fastest) to 100 (smallest file)"},
          {PARAM_INT32, "lossless", "1 writes a lossless file, 0 a lossy one"},
          {PARAM_INT32, "method",
           "The encoder's effort from 0 (fastest) to 6 (slowest, smallest file), libwebp's "
           "method"}}),
     {},
     [](ProcCall &call) {
       const gchar *filename = nullptr;
       MorvStatus status = STATUS_SUCCESS;
       Drawable *drawable = save_arguments(call, filename, status);
       if (!drawable) return status;
       WebpSaveSettings settings;
       double quality = 0.0;
       if (!float_argument(call, 5, "quality", 0.0, 100.0, quality, status)) return status;
       settings.quality = float(quality);
       if (!flag_argument(call, 6, "lossless", settings.lossless, status)) return status;
       if (!int_argument(call, 7, "method", 0, 6, settings.method, status)) return status;
       std::string error;
       if (!save_webp_file(*drawable, filename, settings, error)) return call.fail(error);
       return STATUS_SUCCESS;
     }}};

// WebP among the formats file-load and file-save choose from, by the "WEBP" of its RIFF header
// (a magic is one string at one offset; "RIFF" alone would also take WAV and AVI files) or its
// extension: file-save writes lossy at quality 90, libwebp's method 4.
const FormatRegistrar webp_format{{"WebP",
                                   "webp",
                                   "8,string,WEBP",
                                   "file-webp-load",
                                   {},
                                   "file-webp-save",
                                   {float_value(90.0), int_value(0), int_value(4)}}};

}  // namespace
}  // namespace hostsim
