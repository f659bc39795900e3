// TIFF decoding and encoding with libtiff, and the "file-tiff-load" and "file-tiff-save"
// procedures.
//
// Errors. libtiff reports through handlers and returns a failure; it never jumps. Every handle
// is opened with handlers of its own (TIFFClientOpenExt) that keep the first error as the
// reason the procedure fails with, and the first warning, which a load that succeeds shows;
// the process-wide handlers are emptied so that the library prints nothing itself. The file is
// read and written through its descriptor (no mapping: a mapped file would count as the load's
// memory), the save's through the host's safe write.
//
// Loading decodes a strip (a large one scanline by scanline, so that a file of one strip is
// never held whole) or a tile at a time, converts it to the layer's 8-bit pixels and writes
// them into the layer's tiles: besides the layer a load holds one strip, band of rows or tile.
//
// EXIF. In a TIFF file the EXIF data is a directory of its own (with the GPS and
// interoperability ones) that page 1's directory points to; it is kept on the image as one
// block (the "exif-data" parasite, the TIFF structure every format keeps), whose entries are
// the file's, byte for byte, in the file's byte order: page 1's tags that EXIF shares with
// TIFF (ImageDescription, Make, Model, Orientation, Software, DateTime, Artist, HostComputer,
// Copyright), then the EXIF, interoperability and GPS directories. The resolution is the
// image's own and is written from it, so it is not part of the block. libtiff's own EXIF interface
// stores rationals as floating point and knows only the tags it names, so a save writes these
// directories itself after libtiff has written the page: entry for entry as the block has them (the
// pixel dimensions, orientation and resolution patched to the saved picture), in the block's byte
// order, and points the page at them; the shared tags become the page's own. A thumbnail directory
// (IFD1) and other tags of the block's first directory are not written.
#include "hostsim/tiff_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <vector>

#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include "hostsim/core/pdb/operation.h"
#include "hostsim/file_formats.h"
#include "hostsim/file_output.h"
#include "hostsim/image_metadata.h"
#include "hostsim/pdb.h"

namespace hostsim {
namespace {

// Rows decoded or encoded at a time: one row of tiles; a saved file's rows per strip.
constexpr int kBandRows = TileStore::kTileHeight;
// Contiguous strips up to this size are decoded whole; larger ones a scanline at a time.
constexpr tmsize_t kWholeStripBytes = tmsize_t(2) << 20;
// The most one allocation of libtiff may take for a file: strips and tiles are decoded a band at
// a time, so no honest file asks for a buffer of this size.
constexpr tmsize_t kMaxLibraryAllocation = tmsize_t(1) << 30;

// ---- The library's messages and the file --------------------------------------------------

struct TiffMessages {
  std::string name;  // the name the handle was opened with: libtiff's module for the file
  std::string error, warning;
};

std::string format_message(const TiffMessages &messages, const char *module, const char *format,
                           va_list args) {
  char text[1024];
  std::vsnprintf(text, sizeof text, format, args);
  if (!module || !*module || messages.name == module) return text;
  return std::string(module) + ": " + text;
}

int on_tiff_error(TIFF *, void *user_data, const char *module, const char *format, va_list args) {
  auto *messages = static_cast<TiffMessages *>(user_data);
  if (messages->error.empty()) messages->error = format_message(*messages, module, format, args);
  return 1;  // handled: the process-wide handlers are not called
}

int on_tiff_warning(TIFF *, void *user_data, const char *module, const char *format, va_list args) {
  auto *messages = static_cast<TiffMessages *>(user_data);
  // Private tags of other programs are no news to the user.
  if (messages->warning.empty() && std::strncmp(format, "Unknown field with tag", 22) != 0)
    messages->warning = format_message(*messages, module, format, args);
  return 1;
}

// What libtiff would print without a handle to report to goes nowhere.
void quiet_library() {
  static const bool quiet = [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandlerExt(nullptr);
    TIFFSetWarningHandlerExt(nullptr);
    return true;
  }();
  (void)quiet;
}

// libtiff's access to the open file: its descriptor, read and written unbuffered.
tmsize_t read_proc(thandle_t handle, void *to, tmsize_t size) {
  int fd = int(reinterpret_cast<std::intptr_t>(handle));
  tmsize_t done = 0;
  while (done < size) {
    ssize_t got = ::read(fd, static_cast<char *>(to) + done, std::size_t(size - done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += got;
  }
  return done;
}

tmsize_t write_proc(thandle_t handle, void *from, tmsize_t size) {
  int fd = int(reinterpret_cast<std::intptr_t>(handle));
  tmsize_t done = 0;
  while (done < size) {
    ssize_t put = ::write(fd, static_cast<const char *>(from) + done, std::size_t(size - done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return done > 0 ? done : -1;
    done += put;
  }
  return done;
}

toff_t seek_proc(thandle_t handle, toff_t offset, int whence) {
  off_t at = lseek(int(reinterpret_cast<std::intptr_t>(handle)), off_t(offset), whence);
  return at < 0 ? toff_t(-1) : toff_t(at);
}

int close_proc(thandle_t) { return 0; }  // the file belongs to the caller

toff_t size_proc(thandle_t handle) {
  struct stat info;
  if (fstat(int(reinterpret_cast<std::intptr_t>(handle)), &info) != 0) return 0;
  return toff_t(info.st_size);
}

int map_proc(thandle_t, void **, toff_t *) { return 0; }
void unmap_proc(thandle_t, void *, toff_t) {}

// A libtiff handle over a descriptor, closed in any case.
struct TiffHandle {
  TIFF *tif = nullptr;
  TiffMessages messages;

  TiffHandle() = default;
  ~TiffHandle() {
    if (tif) TIFFClose(tif);
  }
  TiffHandle(const TiffHandle &) = delete;
  TiffHandle &operator=(const TiffHandle &) = delete;

  // `mode` as TIFFOpen takes it; false with the library's reason in messages.error.
  bool open(int fd, const std::string &name, const char *mode) {
    quiet_library();
    messages.name = name;
    TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
    if (!options) {
      messages.error = "out of memory";
      return false;
    }
    TIFFOpenOptionsSetErrorHandlerExtR(options, on_tiff_error, &messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options, on_tiff_warning, &messages);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxLibraryAllocation);
    tif = TIFFClientOpenExt(name.c_str(), mode, reinterpret_cast<thandle_t>(std::intptr_t(fd)),
                            read_proc, write_proc, seek_proc, close_proc, size_proc, map_proc,
                            unmap_proc, options);
    TIFFOpenOptionsFree(options);
    if (!tif && messages.error.empty()) messages.error = "not a TIFF file libtiff reads";
    return tif != nullptr;
  }
  // The reason of a failure: the library's first error, else `fallback`.
  std::string reason(const char *fallback) const {
    return messages.error.empty() ? fallback : messages.error;
  }
};

// ---- Directories read and written byte for byte (EXIF) ------------------------------------

// Bytes of one value of each TIFF type (0 for codes that are none).
constexpr int kTypeSizes[19] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4, 0, 0, 8, 8, 8};
constexpr guint16 kTypeAscii = 2, kTypeShort = 3, kTypeLong = 4, kTypeIfd = 13, kTypeLong8 = 16,
                  kTypeIfd8 = 18;
constexpr guint16 kExifPointer = 0x8769, kGpsPointer = 0x8825, kInteropPointer = 0xa005;
constexpr guint16 kOrientationTag = 274;
// The tags of a page that EXIF shares with TIFF, kept in the block's first directory.
constexpr guint16 kSharedTags[] = {270, 271, 272, 274, 305, 306, 315, 316, 33432};
// The ASCII ones among them that a save writes as the page's own, with libtiff's tag.
constexpr guint16 kSharedTextTags[] = {TIFFTAG_IMAGEDESCRIPTION, TIFFTAG_MAKE,     TIFFTAG_MODEL,
                                       TIFFTAG_SOFTWARE,         TIFFTAG_DATETIME, TIFFTAG_ARTIST,
                                       TIFFTAG_HOSTCOMPUTER,     TIFFTAG_COPYRIGHT};
constexpr std::size_t kMaxEntries = 4096;              // more in one directory is damage
constexpr std::size_t kMaxValueBytes = 64u << 20;      // one entry's value
constexpr std::size_t kMaxDirectoryBytes = 64u << 20;  // the EXIF kept in all

struct RawEntry {
  guint16 tag = 0, type = 0;
  guint64 count = 0;
  std::vector<guint8> value;  // count values of the type, in the structure's byte order
};
using RawDirectory = std::vector<RawEntry>;

struct ByteOrder {
  bool big = false;
  guint64 get(const guint8 *at, int size) const {
    guint64 value = 0;
    for (int i = 0; i < size; ++i) value |= guint64(at[big ? size - 1 - i : i]) << (8 * i);
    return value;
  }
  void put(guint8 *at, guint64 value, int size) const {
    for (int i = 0; i < size; ++i) at[big ? size - 1 - i : i] = guint8(value >> (8 * i));
  }
};

// Reads `size` bytes at `offset` of the structure; false past its end.
using ReadAt = std::function<bool(guint64 offset, guint8 *to, std::size_t size)>;

// The directory at `offset` of a classic (or with `big_tiff`, a BigTIFF) structure; false when
// it does not parse. Entries of unknown types are left out.
bool read_directory(const ReadAt &read, ByteOrder order, bool big_tiff, guint64 offset,
                    RawDirectory &directory) {
  const int count_size = big_tiff ? 8 : 2, entry_size = big_tiff ? 20 : 12,
            inline_size = big_tiff ? 8 : 4;
  guint8 head[8];
  if (!read(offset, head, std::size_t(count_size))) return false;
  guint64 entries = order.get(head, count_size);
  if (entries > kMaxEntries) return false;
  std::vector<guint8> table(std::size_t(entries) * entry_size);
  if (!table.empty() && !read(offset + guint64(count_size), table.data(), table.size()))
    return false;
  std::size_t total = 0;
  for (guint64 i = 0; i < entries; ++i) {
    const guint8 *at = &table[std::size_t(i) * entry_size];
    RawEntry entry;
    entry.tag = guint16(order.get(at, 2));
    entry.type = guint16(order.get(at + 2, 2));
    entry.count = order.get(at + 4, big_tiff ? 8 : 4);
    if (entry.type >= G_N_ELEMENTS(kTypeSizes) || kTypeSizes[entry.type] == 0) continue;
    const guint64 size = entry.count * guint64(kTypeSizes[entry.type]);
    if (entry.count > kMaxValueBytes || size > kMaxValueBytes) return false;
    total += std::size_t(size);
    if (total > kMaxDirectoryBytes) return false;
    entry.value.resize(std::size_t(size));
    const guint8 *field = at + 4 + (big_tiff ? 8 : 4);
    if (size <= guint64(inline_size))
      std::memcpy(entry.value.data(), field, std::size_t(size));
    else if (!read(order.get(field, inline_size), entry.value.data(), std::size_t(size)))
      return false;
    directory.push_back(std::move(entry));
  }
  return true;
}

// The offset a pointer entry holds; 0 when it is not one.
guint64 pointer_of(const RawEntry &entry, ByteOrder order) {
  if (entry.count != 1) return 0;
  if (entry.type == kTypeLong || entry.type == kTypeIfd) return order.get(entry.value.data(), 4);
  if (entry.type == kTypeLong8 || entry.type == kTypeIfd8) return order.get(entry.value.data(), 8);
  return 0;
}

const RawEntry *find_entry(const RawDirectory &directory, guint16 tag) {
  for (const RawEntry &entry : directory)
    if (entry.tag == tag) return &entry;
  return nullptr;
}

// The directories an EXIF block is made of.
struct ExifDirectories {
  ByteOrder order;
  RawDirectory first, exif, interop, gps;  // first: the shared tags
  bool empty() const { return exif.empty() && gps.empty(); }
};

bool is_shared_tag(guint16 tag) {
  return std::find(std::begin(kSharedTags), std::end(kSharedTags), tag) != std::end(kSharedTags);
}

// The EXIF, interoperability and GPS directories `first` points to, read from `read`; false
// when one does not parse. `first` keeps only the shared tags.
bool gather_exif(const ReadAt &read, ByteOrder order, bool big_tiff, const RawDirectory &first,
                 ExifDirectories &found) {
  found.order = order;
  for (const RawEntry &entry : first)
    if (is_shared_tag(entry.tag)) found.first.push_back(entry);
  const RawEntry *exif = find_entry(first, kExifPointer);
  const RawEntry *gps = find_entry(first, kGpsPointer);
  if (exif && pointer_of(*exif, order) &&
      !read_directory(read, order, big_tiff, pointer_of(*exif, order), found.exif))
    return false;
  if (const RawEntry *interop = find_entry(found.exif, kInteropPointer)) {
    guint64 at = pointer_of(*interop, order);
    if (at && !read_directory(read, order, big_tiff, at, found.interop)) return false;
  }
  if (gps && pointer_of(*gps, order) &&
      !read_directory(read, order, big_tiff, pointer_of(*gps, order), found.gps))
    return false;
  // Pointers are made again where the directories are written; values a classic structure
  // cannot hold (64-bit ones of BigTIFF) are left out.
  auto keep = [](RawDirectory &directory) {
    directory.erase(std::remove_if(directory.begin(), directory.end(),
                                   [](const RawEntry &entry) {
                                     return entry.tag == kExifPointer || entry.tag == kGpsPointer ||
                                            entry.tag == kInteropPointer || entry.type >= 16;
                                   }),
                    directory.end());
    std::stable_sort(directory.begin(), directory.end(),
                     [](const RawEntry &a, const RawEntry &b) { return a.tag < b.tag; });
  };
  keep(found.first);
  keep(found.exif);
  keep(found.interop);
  keep(found.gps);
  return true;
}

std::size_t padded(std::size_t size) { return size + (size & 1); }

// Bytes of a classic directory with its values after it.
std::size_t directory_size(const RawDirectory &directory) {
  std::size_t size = 2 + 12 * directory.size() + 4;
  for (const RawEntry &entry : directory)
    if (entry.value.size() > 4) size += padded(entry.value.size());
  return size;
}

RawEntry pointer_entry(guint16 tag, guint32 at, ByteOrder order) {
  RawEntry entry{tag, kTypeLong, 1, std::vector<guint8>(4)};
  order.put(entry.value.data(), at, 4);
  return entry;
}

// Appends the classic directory that starts at the absolute offset `at` (out's end).
void put_directory(std::vector<guint8> &out, RawDirectory directory, guint64 at, ByteOrder order) {
  std::stable_sort(directory.begin(), directory.end(),
                   [](const RawEntry &a, const RawEntry &b) { return a.tag < b.tag; });
  std::size_t start = out.size();
  out.resize(start + 2 + 12 * directory.size() + 4);
  order.put(&out[start], directory.size(), 2);
  guint64 value_at = at + 2 + 12 * directory.size() + 4;
  for (std::size_t i = 0; i < directory.size(); ++i) {
    const RawEntry &entry = directory[i];
    guint8 *field = &out[start + 2 + 12 * i];
    order.put(field, entry.tag, 2);
    order.put(field + 2, entry.type, 2);
    order.put(field + 4, entry.count, 4);
    if (entry.value.size() <= 4) {
      std::memcpy(field + 8, entry.value.data(), entry.value.size());
    } else {
      order.put(field + 8, value_at, 4);
      value_at += padded(entry.value.size());
    }
  }
  for (const RawEntry &entry : directory) {
    if (entry.value.size() <= 4) continue;
    out.insert(out.end(), entry.value.begin(), entry.value.end());
    if (entry.value.size() & 1) out.push_back(0);
  }
}

// The EXIF, interoperability and GPS directories laid out from the absolute offset `at`, with
// the pointers to them; `exif_at` and `gps_at` give where the first directory's pointers go (0:
// none).
std::vector<guint8> lay_out_exif(const ExifDirectories &exif, guint64 at, guint64 &exif_at,
                                 guint64 &gps_at) {
  RawDirectory with_interop = exif.exif;
  guint64 interop_at = 0;
  exif_at = gps_at = 0;
  guint64 next = at;
  if (!exif.exif.empty()) {
    exif_at = next;
    if (!exif.interop.empty())
      with_interop.push_back(pointer_entry(kInteropPointer, 0, exif.order));
    next += directory_size(with_interop);
    if (!exif.interop.empty()) {
      interop_at = next;
      with_interop.back() = pointer_entry(kInteropPointer, guint32(interop_at), exif.order);
      next += directory_size(exif.interop);
    }
  }
  if (!exif.gps.empty()) gps_at = next;
  std::vector<guint8> out;
  if (exif_at) put_directory(out, with_interop, exif_at, exif.order);
  if (interop_at) put_directory(out, exif.interop, interop_at, exif.order);
  if (gps_at) put_directory(out, exif.gps, gps_at, exif.order);
  return out;
}

// The block kept as "exif-data": the header, the first directory with its pointers, then the
// EXIF, interoperability and GPS directories.
std::vector<guint8> exif_block(const ExifDirectories &exif) {
  RawDirectory first = exif.first;
  if (!exif.exif.empty()) first.push_back(pointer_entry(kExifPointer, 0, exif.order));
  if (!exif.gps.empty()) first.push_back(pointer_entry(kGpsPointer, 0, exif.order));
  const guint64 rest_at = 8 + directory_size(first);
  guint64 exif_at = 0, gps_at = 0;
  std::vector<guint8> rest = lay_out_exif(exif, rest_at, exif_at, gps_at);
  for (RawEntry &entry : first) {
    if (entry.tag == kExifPointer) exif.order.put(entry.value.data(), exif_at, 4);
    if (entry.tag == kGpsPointer) exif.order.put(entry.value.data(), gps_at, 4);
  }
  std::vector<guint8> block = {
      guint8(exif.order.big ? 'M' : 'I'), guint8(exif.order.big ? 'M' : 'I'), 0, 0, 0, 0, 0, 0};
  exif.order.put(&block[2], 42, 2);
  exif.order.put(&block[4], 8, 4);
  put_directory(block, first, 8, exif.order);
  block.insert(block.end(), rest.begin(), rest.end());
  return block;
}

// The directories of an EXIF block as the image keeps it (with or without the "Exif\0\0" of a
// JPEG marker); false when it does not parse.
bool parse_exif_block(const std::vector<guint8> &data, ExifDirectories &exif) {
  std::size_t skip = data.size() >= 6 && std::memcmp(data.data(), "Exif\0", 5) == 0 ? 6 : 0;
  if (data.size() < skip + 8) return false;
  const guint8 *block = data.data() + skip;
  const std::size_t size = data.size() - skip;
  ByteOrder order;
  if (block[0] == 'M' && block[1] == 'M')
    order.big = true;
  else if (block[0] != 'I' || block[1] != 'I')
    return false;
  if (order.get(block + 2, 2) != 42) return false;
  ReadAt read = [&](guint64 offset, guint8 *to, std::size_t count) {
    if (offset > size || count > size - offset) return false;
    std::memcpy(to, block + offset, count);
    return true;
  };
  RawDirectory first;
  return read_directory(read, order, false, order.get(block + 4, 4), first) &&
         gather_exif(read, order, false, first, exif);
}

// ---- Pages --------------------------------------------------------------------------------

// converted: through TIFFRGBAImage
enum class PageKind { gray, palette, rgb, cmyk, converted };
enum class BaseKind { gray, indexed, rgb };

struct Page {
  int width = 0, height = 0;  // as stored
  int orientation = 1;        // as the pixels are turned on load (1: as stored)
  guint16 bits = 8, samples = 1, planar = PLANARCONFIG_CONTIG, photometric = 0;
  int colors = 1;  // colour samples of a pixel before its extra samples (4 inks for CMYK)
  bool alpha = false, associated = false;
  int dropped = 0;  // extra samples that are not alpha, left out
  bool tiled = false;
  guint32 tile_width = 0, tile_height = 0;
  bool min_is_white = false;
  bool jpeg_rgb = false;         // JPEG-compressed YCbCr read as RGB
  std::vector<guint8> colormap;  // palette pages: 8-bit r, g, b of every index
  std::string name;
  PageKind kind = PageKind::gray;

  int upright_width() const { return orientation_swaps_sides(orientation) ? height : width; }
  int upright_height() const { return orientation_swaps_sides(orientation) ? width : height; }
};

// How the layers of the image hold their pixels.
struct LayerForm {
  BaseKind base = BaseKind::rgb;
  bool alpha = false;
  int colors() const { return base == BaseKind::rgb ? 3 : 1; }
  int bpp() const { return colors() + (alpha ? 1 : 0); }
  int type() const {
    static const int types[3] = {2, 4, 0};  // GRAY, INDEXED, RGB by BaseKind
    return types[int(base)] + (alpha ? 1 : 0);
  }
};

// A palette's 16-bit colour values as 8-bit ones: maps whose every value fits in 8 bits were
// written as 8-bit values (as older writers do) and are taken as they are, others by their
// high byte.
std::vector<guint8> palette_of(const guint16 *red, const guint16 *green, const guint16 *blue,
                               std::size_t count) {
  bool eight_bit = true;
  for (std::size_t i = 0; i < count && eight_bit; ++i)
    eight_bit = red[i] < 256 && green[i] < 256 && blue[i] < 256;
  std::vector<guint8> colormap(count * 3);
  for (std::size_t i = 0; i < count; ++i) {
    const guint16 rgb[3] = {red[i], green[i], blue[i]};
    for (int c = 0; c < 3; ++c)
      colormap[i * 3 + std::size_t(c)] = guint8(eight_bit ? rgb[c] : rgb[c] >> 8);
  }
  return colormap;
}

// What the current directory holds, and whether the host decodes it; false with the reason.
bool read_page(TIFF *tif, int number, bool keep_stored, Page &page, std::string &reason) {
  guint32 width = 0, height = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  page.width = int(std::min<guint32>(width, guint32(G_MAXINT)));
  page.height = int(std::min<guint32>(height, guint32(G_MAXINT)));
  guint16 sample_format = SAMPLEFORMAT_UINT, compression = COMPRESSION_NONE, orientation = 1;
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &page.bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &page.samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &page.planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &sample_format);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &page.photometric))
    page.photometric = PHOTOMETRIC_MINISBLACK;
  page.orientation = keep_stored || orientation < 1 || orientation > 8 ? 1 : orientation;
  page.tiled = TIFFIsTiled(tif) != 0;
  if (page.tiled) {
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &page.tile_width);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &page.tile_height);
  }
  char *name = nullptr;
  if (TIFFGetField(tif, TIFFTAG_PAGENAME, &name) && name && *name)
    page.name = name;
  else
    page.name = "Page " + std::to_string(number);

  const int bits = page.bits;
  const bool whole_bytes = bits == 8 || bits == 16;
  const bool small_bits = bits == 1 || bits == 2 || bits == 4;
  bool direct = sample_format == SAMPLEFORMAT_UINT && page.planar >= PLANARCONFIG_CONTIG &&
                page.planar <= PLANARCONFIG_SEPARATE;
  switch (page.photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
      page.kind = PageKind::gray;
      page.min_is_white = page.photometric == PHOTOMETRIC_MINISWHITE;
      direct = direct && (whole_bytes || small_bits);
      break;
    case PHOTOMETRIC_PALETTE: {
      page.kind = PageKind::palette;
      guint16 *red = nullptr, *green = nullptr, *blue = nullptr;
      direct = direct && (whole_bytes || small_bits) &&
               TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue);
      if (direct) page.colormap = palette_of(red, green, blue, std::size_t(1) << bits);
      break;
    }
    case PHOTOMETRIC_RGB:
      page.kind = PageKind::rgb;
      page.colors = 3;
      direct = direct && whole_bytes;
      break;
    case PHOTOMETRIC_SEPARATED: {
      guint16 inks = INKSET_CMYK;
      TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inks);
      page.kind = PageKind::cmyk;
      page.colors = 4;
      direct = direct && whole_bytes && inks == INKSET_CMYK;
      break;
    }
    case PHOTOMETRIC_YCBCR:
      // libtiff's JPEG codec converts to RGB itself; other YCbCr goes through TIFFRGBAImage.
      page.kind = PageKind::rgb;
      page.colors = 3;
      direct = direct && compression == COMPRESSION_JPEG && page.planar == PLANARCONFIG_CONTIG &&
               bits == 8 && TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
      page.jpeg_rgb = direct;
      break;
    default:
      direct = false;
  }
  if (direct && page.samples < page.colors) direct = false;
  if (direct) {
    guint16 extra_count = 0;
    guint16 *extra = nullptr;
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra);
    const int extras = page.samples - page.colors;
    if (extras > 0 && extra_count > 0 && extra &&
        (extra[0] == EXTRASAMPLE_ASSOCALPHA || extra[0] == EXTRASAMPLE_UNASSALPHA)) {
      page.alpha = true;
      page.associated = extra[0] == EXTRASAMPLE_ASSOCALPHA && page.kind != PageKind::palette;
    }
    page.dropped = extras - (page.alpha ? 1 : 0);
    return true;
  }
  char message[1024] = "";
  if (!TIFFRGBAImageOK(tif, message)) {
    reason = message[0] ? message : "unsupported pixel format";
    return false;
  }
  page.kind = PageKind::converted;
  page.colors = 3;
  page.colormap.clear();
  guint16 extra_count = 0;
  guint16 *extra = nullptr;
  TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra);
  page.alpha = extra_count > 0 && extra &&
               (extra[0] == EXTRASAMPLE_ASSOCALPHA || extra[0] == EXTRASAMPLE_UNASSALPHA);
  return true;
}

// The layers' form for pages of these kinds: gray when all are gray, indexed when all are
// palette pages of 8 bits or fewer with one colormap, else RGB; with alpha for pages that have
// it.
BaseKind base_of(const std::vector<Page> &pages) {
  bool gray = true, indexed = true;
  for (const Page &page : pages) {
    gray = gray && page.kind == PageKind::gray;
    indexed = indexed && page.kind == PageKind::palette && page.bits <= 8 &&
              page.colormap == pages.front().colormap;
  }
  return gray ? BaseKind::gray : indexed ? BaseKind::indexed : BaseKind::rgb;
}

// ---- Decoding -----------------------------------------------------------------------------

// 16-bit samples to 8 bits as PNG files are read (libpng's png_set_scale_16): v * 255 / 65535
// rounded to the nearest.
inline guint8 scale16(unsigned value) { return guint8((value * 255u + 32767u) / 65535u); }

// Sample `index` of a row of samples of `bits` bits (bits of 1, 2 and 4 packed from the high
// end of each byte; 16-bit samples in the machine's order, as libtiff gives them).
inline unsigned sample_at(const guint8 *row, int bits, std::size_t index) {
  switch (bits) {
    case 8:
      return row[index];
    case 16: {
      guint16 value;
      std::memcpy(&value, row + index * 2, 2);
      return value;
    }
    default: {
      std::size_t bit = index * std::size_t(bits);
      return (row[bit >> 3] >> (8 - bits - int(bit & 7))) & ((1u << bits) - 1);
    }
  }
}

// A sample as 8 bits: scaled from its depth.
inline guint8 to_8bit(unsigned value, int bits) {
  switch (bits) {
    case 8:
      return guint8(value);
    case 16:
      return scale16(value);
    default:
      return guint8(value * 255u / ((1u << bits) - 1));
  }
}

// Where a page's decoded samples are: one row pointer a plane (one for contiguous samples),
// each row `stride` bytes after the last.
struct Samples {
  const guint8 *planes[8] = {};
  std::size_t stride = 0;
  bool separate = false;
};

// Rows [0, rows) of `width` pixels of `samples` into `out` as the layers take them.
void convert_rows(const Page &page, const LayerForm &form, const Samples &samples, int width,
                  int rows, guint8 *out) {
  const int bits = page.bits, spp = page.samples, out_bpp = form.bpp();
  const unsigned max = (1u << bits) - 1;
  const std::size_t colormap_colors = page.colormap.size() / 3;
  for (int y = 0; y < rows; ++y) {
    const std::size_t row_at = std::size_t(y) * samples.stride;
    auto fetch = [&](int sample, int x) -> unsigned {
      if (samples.separate) return sample_at(samples.planes[sample] + row_at, bits, std::size_t(x));
      return sample_at(samples.planes[0] + row_at, bits, std::size_t(x) * spp + sample);
    };
    guint8 *to = out + std::size_t(y) * width * out_bpp;
    for (int x = 0; x < width; ++x, to += out_bpp) {
      unsigned alpha = page.alpha ? fetch(page.colors, x) : max;
      unsigned color[4];
      for (int c = 0; c < page.colors; ++c) {
        unsigned value = fetch(c, x);
        if (page.associated) value = alpha ? std::min(max, (value * max + alpha / 2) / alpha) : 0;
        color[c] = value;
      }
      if (page.kind == PageKind::palette) {
        std::size_t index = color[0];
        if (form.base == BaseKind::indexed) {
          to[0] = guint8(index);
        } else {
          for (int c = 0; c < 3; ++c)
            to[c] = index < colormap_colors ? page.colormap[index * 3 + std::size_t(c)] : 0;
        }
      } else if (page.kind == PageKind::cmyk) {
        // Each colour is the paper less its ink and the black's, as JPEG's CMYK is read.
        const unsigned black = 255u - to_8bit(color[3], bits);
        for (int c = 0; c < 3; ++c)
          to[c] = guint8(((255u - to_8bit(color[c], bits)) * black + 127) / 255);
      } else if (page.colors == 1) {
        guint8 gray = to_8bit(page.min_is_white ? max - color[0] : color[0], bits);
        for (int c = 0; c < form.colors(); ++c) to[c] = gray;
      } else {
        for (int c = 0; c < 3; ++c) to[c] = to_8bit(color[c], bits);
      }
      if (form.alpha) to[form.colors()] = page.alpha ? to_8bit(alpha, bits) : 255;
    }
  }
}

// Whether a page's rows are the layer's pixels as they are.
bool as_stored(const Page &page, const LayerForm &form) {
  return page.bits == 8 && !page.associated && page.dropped == 0 && !page.min_is_white &&
         page.alpha == form.alpha && (page.planar == PLANARCONFIG_CONTIG || page.samples == 1) &&
         ((page.kind == PageKind::gray && form.base == BaseKind::gray) ||
          (page.kind == PageKind::palette && form.base == BaseKind::indexed) ||
          (page.kind == PageKind::rgb && form.base == BaseKind::rgb));
}

// Pixels of the stored rectangle `stored` of a page (packed rows) into the layer's tiles as its
// orientation turns them; `turned` is scratch of the same size.
void place(TileStore &tiles, const Page &page, const Rect &stored, const guint8 *pixels,
           std::size_t stride, std::vector<guint8> &turned) {
  const int bpp = tiles.bpp();
  if (page.orientation <= 1) {
    tiles.write_rect(stored, pixels, stride);
    return;
  }
  const int w = page.width, h = page.height;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  orient_point(page.orientation, w, h, stored.x, stored.y, &x0, &y0);
  orient_point(page.orientation, w, h, stored.x + stored.width - 1, stored.y + stored.height - 1,
               &x1, &y1);
  Rect to{std::min(x0, x1), std::min(y0, y1), std::abs(x1 - x0) + 1, std::abs(y1 - y0) + 1};
  turned.resize(std::size_t(to.width) * to.height * bpp);
  for (int y = 0; y < stored.height; ++y) {
    const guint8 *from = pixels + std::size_t(y) * stride;
    for (int x = 0; x < stored.width; ++x, from += bpp) {
      int tx = 0, ty = 0;
      orient_point(page.orientation, w, h, stored.x + x, stored.y + y, &tx, &ty);
      std::memcpy(&turned[(std::size_t(ty - to.y) * to.width + (tx - to.x)) * bpp], from,
                  std::size_t(bpp));
    }
  }
  tiles.write_rect(to, turned.data());
}

// Decodes the current directory's tiles into `tiles`.
bool decode_tiles(TiffHandle &file, const Page &page, const LayerForm &form, TileStore &tiles,
                  std::string &reason) {
  TIFF *tif = file.tif;
  const tmsize_t tile_size = TIFFTileSize(tif);
  const tmsize_t row_size = TIFFTileRowSize(tif);
  if (tile_size <= 0 || row_size <= 0 || page.tile_width == 0 || page.tile_height == 0) {
    reason = file.reason("bad tile size");
    return false;
  }
  const bool separate = page.planar == PLANARCONFIG_SEPARATE && page.samples > 1;
  const int planes = separate ? page.samples : 1;
  if (planes > int(G_N_ELEMENTS(Samples{}.planes))) {
    reason = "too many samples a pixel";
    return false;
  }
  std::vector<guint8> buffer(std::size_t(tile_size) * planes);
  const bool direct = as_stored(page, form);
  const int tw = int(std::min<guint32>(page.tile_width, guint32(page.width)));
  const int th = int(std::min<guint32>(page.tile_height, guint32(page.height)));
  std::vector<guint8> pixels(direct ? 0 : std::size_t(tw) * th * form.bpp()), turned;
  Samples samples;
  samples.separate = separate;
  samples.stride = std::size_t(row_size);
  for (int p = 0; p < planes; ++p) samples.planes[p] = &buffer[std::size_t(tile_size) * p];
  for (guint32 y = 0; y < guint32(page.height); y += page.tile_height) {
    for (guint32 x = 0; x < guint32(page.width); x += page.tile_width) {
      for (int p = 0; p < planes; ++p) {
        if (TIFFReadEncodedTile(tif, TIFFComputeTile(tif, x, y, 0, guint16(p)),
                                &buffer[std::size_t(tile_size) * p], tile_size) < 0) {
          reason = file.reason("could not decode a tile");
          return false;
        }
      }
      Rect rect{int(x), int(y), int(std::min<guint32>(page.tile_width, guint32(page.width) - x)),
                int(std::min<guint32>(page.tile_height, guint32(page.height) - y))};
      if (direct) {
        place(tiles, page, rect, buffer.data(), std::size_t(row_size), turned);
      } else {
        convert_rows(page, form, samples, rect.width, rect.height, pixels.data());
        place(tiles, page, rect, pixels.data(), std::size_t(rect.width) * form.bpp(), turned);
      }
    }
  }
  return true;
}

// Decodes the current directory's strips into `tiles`: a strip at a time (of every plane, for
// separate planes), or, for contiguous strips larger than kWholeStripBytes, a scanline at a
// time in bands of rows, so that a file of one strip is never held whole.
bool decode_strips(TiffHandle &file, const Page &page, const LayerForm &form, TileStore &tiles,
                   std::string &reason) {
  TIFF *tif = file.tif;
  const bool separate = page.planar == PLANARCONFIG_SEPARATE && page.samples > 1;
  const int planes = separate ? page.samples : 1;
  if (planes > int(G_N_ELEMENTS(Samples{}.planes))) {
    reason = "too many samples a pixel";
    return false;
  }
  const tmsize_t line = TIFFScanlineSize(tif), strip_size = TIFFStripSize(tif);
  if (line <= 0 || strip_size <= 0) {
    reason = file.reason("bad strip size");
    return false;
  }
  guint32 strip_rows = 0;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &strip_rows);
  const bool whole = separate || strip_size <= kWholeStripBytes;
  const int band_rows = whole ? int(std::clamp<guint32>(strip_rows, 1, guint32(page.height)))
                              : std::min(kBandRows, page.height);
  const tmsize_t plane_bytes = whole ? strip_size : line * band_rows;
  std::vector<guint8> buffer(std::size_t(plane_bytes) * planes);
  const bool direct = as_stored(page, form);
  std::vector<guint8> pixels(direct ? 0 : std::size_t(page.width) * band_rows * form.bpp()), turned;
  Samples samples;
  samples.separate = separate;
  samples.stride = std::size_t(line);
  for (int p = 0; p < planes; ++p) samples.planes[p] = &buffer[std::size_t(plane_bytes) * p];
  const guint32 strips_a_plane = TIFFNumberOfStrips(tif) / guint32(planes);
  for (int top = 0, strip = 0; top < page.height; top += band_rows, ++strip) {
    const int count = std::min(band_rows, page.height - top);
    if (whole) {
      for (int p = 0; p < planes; ++p) {
        if (TIFFReadEncodedStrip(tif, guint32(strip) + guint32(p) * strips_a_plane,
                                 &buffer[std::size_t(plane_bytes) * p], plane_bytes) < 0) {
          reason = file.reason("could not decode a strip");
          return false;
        }
      }
    } else {
      for (int y = 0; y < count; ++y) {
        if (TIFFReadScanline(tif, &buffer[std::size_t(y) * line], guint32(top + y)) < 0) {
          reason = file.reason("could not decode a scanline");
          return false;
        }
      }
    }
    Rect rect{0, top, page.width, count};
    if (direct) {
      place(tiles, page, rect, buffer.data(), std::size_t(line), turned);
    } else {
      convert_rows(page, form, samples, page.width, count, pixels.data());
      place(tiles, page, rect, pixels.data(), std::size_t(page.width) * form.bpp(), turned);
    }
  }
  return true;
}

// Pages libtiff converts (YCbCr without JPEG, CIE L*a*b*, inks other than CMYK, ...) through
// TIFFRGBAImage in bands of rows; its RGBA is associated alpha, divided out here.
struct RgbaImage {
  TIFFRGBAImage image{};
  bool begun = false;
  ~RgbaImage() {
    if (begun) TIFFRGBAImageEnd(&image);
  }
};

bool decode_converted(TiffHandle &file, const Page &page, const LayerForm &form, TileStore &tiles,
                      std::string &reason) {
  RgbaImage rgba;
  char message[1024] = "";
  if (!TIFFRGBAImageBegin(&rgba.image, file.tif, 1, message)) {
    reason = message[0] ? message : file.reason("unsupported pixel format");
    return false;
  }
  rgba.begun = true;
  rgba.image.req_orientation = rgba.image.orientation;  // as stored: the host turns it
  const int band_rows = std::min(kBandRows, page.height);
  std::vector<guint32> raster(std::size_t(page.width) * band_rows);
  std::vector<guint8> pixels(std::size_t(page.width) * band_rows * form.bpp()), turned;
  for (int top = 0; top < page.height; top += band_rows) {
    const int count = std::min(band_rows, page.height - top);
    rgba.image.row_offset = top;
    rgba.image.col_offset = 0;
    if (!TIFFRGBAImageGet(&rgba.image, raster.data(), guint32(page.width), guint32(count))) {
      reason = file.reason("could not decode the image");
      return false;
    }
    guint8 *to = pixels.data();
    for (std::size_t p = 0, n = std::size_t(page.width) * count; p < n; ++p) {
      const guint32 value = raster[p];
      const unsigned a = TIFFGetA(value);
      const unsigned rgb[3] = {TIFFGetR(value), TIFFGetG(value), TIFFGetB(value)};
      for (int c = 0; c < 3; ++c) {
        unsigned v = rgb[c];
        if (page.alpha) v = a ? std::min(255u, (v * 255u + a / 2) / a) : 0;
        to[c] = guint8(v);
      }
      if (form.alpha) to[3] = guint8(page.alpha ? a : 255);
      to += form.bpp();
    }
    place(tiles, page, {0, top, page.width, count}, pixels.data(),
          std::size_t(page.width) * form.bpp(), turned);
  }
  return true;
}

// Page 1's metadata; its EXIF read from the file's own bytes at the directory's offset.
ImageMetadata read_metadata(TiffHandle &file, int fd, const std::string &path) {
  TIFF *tif = file.tif;
  ImageMetadata metadata;
  guint32 count = 0;
  void *data = nullptr;
  if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &count, &data) && data && count > 0)
    metadata.icc.assign(static_cast<guint8 *>(data), static_cast<guint8 *>(data) + count);
  count = 0;
  data = nullptr;
  if (TIFFGetField(tif, TIFFTAG_XMLPACKET, &count, &data) && data && count > 0)
    metadata.xmp.assign(static_cast<guint8 *>(data), static_cast<guint8 *>(data) + count);
  char *description = nullptr;
  if (TIFFGetField(tif, TIFFTAG_IMAGEDESCRIPTION, &description) && description && *description)
    metadata.comment = std::string(description);
  float x = 0, y = 0;
  guint16 unit = RESUNIT_INCH;
  TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x) && TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y) &&
      x > 0 && y > 0 && (unit == RESUNIT_INCH || unit == RESUNIT_CENTIMETER)) {
    const double scale = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
    metadata.resolution_x = double(x) * scale;
    metadata.resolution_y = double(y) * scale;
  }

  guint64 exif_offset = 0, gps_offset = 0;
  const bool has_exif = TIFFGetField(tif, TIFFTAG_EXIFIFD, &exif_offset) && exif_offset;
  const bool has_gps = TIFFGetField(tif, TIFFTAG_GPSIFD, &gps_offset) && gps_offset;
  if (!has_exif && !has_gps) return metadata;
  struct stat info;
  const guint64 size = fstat(fd, &info) == 0 ? guint64(info.st_size) : 0;
  ReadAt read = [&](guint64 offset, guint8 *to, std::size_t bytes) {
    if (offset > size || bytes > size - offset) return false;
    for (std::size_t done = 0; done < bytes;) {
      ssize_t got = pread(fd, to + done, bytes - done, off_t(offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      done += std::size_t(got);
    }
    return true;
  };
  ByteOrder order{TIFFIsBigEndian(tif) != 0};
  const bool big_tiff = TIFFIsBigTIFF(tif) != 0;
  RawDirectory first;
  ExifDirectories exif;
  if (read_directory(read, order, big_tiff, TIFFCurrentDirOffset(tif), first) &&
      gather_exif(read, order, big_tiff, first, exif)) {
    if (!exif.empty()) metadata.exif = exif_block(exif);
  } else {
    g_printerr("morv: %s: its EXIF data is damaged; loaded without it\n", quoted(path).c_str());
  }
  return metadata;
}

// The image the decoded pages make: page 1 on top, each layer of its page's size.
gint32 make_image(const std::string &path, const std::vector<Page> &pages, BaseKind base,
                  std::vector<TileStore> &layers, const ImageMetadata &metadata,
                  std::string &error) {
  const int width = pages.front().upright_width(), height = pages.front().upright_height();
  static const int base_types[3] = {1, 2, 0};  // GRAY, INDEXED, RGB by BaseKind
  Registry &registry = Registry::instance();
  Image *image = registry.create_image(width, height, base_types[int(base)]);
  if (!image) {
    error = "could not create an image of " + std::to_string(width) + "x" + std::to_string(height) +
            " for " + quoted(path);
    return -1;
  }
  gint32 image_id = image->id;
  if (base == BaseKind::indexed) image->colormap = pages.front().colormap;
  gint32 top_layer = -1;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const LayerForm form{base, pages[i].alpha};
    Drawable *layer = registry.create_layer(*image, pages[i].name, pages[i].upright_width(),
                                            pages[i].upright_height(), form.type(), 100.0, 0);
    if (!layer || !registry.add_layer(*image, *layer, int(i))) {
      registry.delete_image(image_id);
      error = "could not create the layer for " + quoted(path);
      return -1;
    }
    layer->pixels = std::move(layers[i]);
    if (i == 0) top_layer = layer->id;
  }
  image->active_layer = top_layer;
  image->filename = path;
  attach_metadata(*image, metadata);
  return image_id;
}

// Reads every page of the open file; false with the reason.
bool decode_file(TiffHandle &file, int fd, const std::string &path, bool keep_stored,
                 std::vector<Page> &pages, BaseKind &base, std::vector<TileStore> &layers,
                 ImageMetadata &metadata, std::string &reason) {
  TIFF *tif = file.tif;
  const int count = TIFFNumberOfDirectories(tif);
  if (count < 1) {
    reason = file.reason("no image in the file");
    return false;
  }
  // The pages first, so that the layers' form and the memory they take are known before any
  // pixels are made.
  for (int i = 0; i < count; ++i) {
    if (!TIFFSetDirectory(tif, tdir_t(i))) {
      reason = file.reason("could not read a directory");
      return false;
    }
    Page page;
    if (!read_page(tif, i + 1, keep_stored, page, reason)) {
      if (count > 1) reason = "page " + std::to_string(i + 1) + ": " + reason;
      return false;
    }
    if (i == 0) metadata = read_metadata(file, fd, path);
    // Each page as the smallest layer it can make; the pages together once their form is
    // known.
    const int bpp = (page.kind == PageKind::gray || page.kind == PageKind::palette ? 1 : 3) +
                    (page.alpha ? 1 : 0);
    if (!check_image_allocation(page.upright_width(), page.upright_height(), bpp, reason))
      return false;
    pages.push_back(std::move(page));
  }
  base = base_of(pages);
  unsigned long long total = 0;
  for (const Page &page : pages)
    total +=
        (unsigned long long)page.width * page.height * unsigned(LayerForm{base, page.alpha}.bpp());
  if (!check_file_pixels(total, reason)) return false;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const Page &page = pages[i];
    if (!TIFFSetDirectory(tif, tdir_t(i)) ||
        (page.jpeg_rgb && !TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB))) {
      reason = file.reason("could not read a directory");
      return false;
    }
    const LayerForm form{base, page.alpha};
    layers.emplace_back(page.upright_width(), page.upright_height(), form.bpp());
    bool ok = page.kind == PageKind::converted
                  ? decode_converted(file, page, form, layers.back(), reason)
              : page.tiled ? decode_tiles(file, page, form, layers.back(), reason)
                           : decode_strips(file, page, form, layers.back(), reason);
    if (!ok) {
      if (pages.size() > 1) reason = "page " + std::to_string(i + 1) + ": " + reason;
      return false;
    }
    if (!file.messages.error.empty()) {  // an error the decoder went on after
      reason = file.messages.error;
      return false;
    }
    if (page.dropped == 1)
      g_printerr("morv: %s: %s: its extra sample that is not alpha is left out\n",
                 quoted(path).c_str(), page.name.c_str());
    else if (page.dropped > 1)
      g_printerr("morv: %s: %s: its %d extra samples that are not alpha are left out\n",
                 quoted(path).c_str(), page.name.c_str(), page.dropped);
  }
  return true;
}

bool has_tiff_signature(const unsigned char *head) {
  return (head[0] == 'I' && head[1] == 'I' && (head[2] == 42 || head[2] == 43) && head[3] == 0) ||
         (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && (head[3] == 42 || head[3] == 43));
}

// The descriptor of a file, closed in any case.
struct OpenFile {
  int fd = -1;
  ~OpenFile() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

gint32 load_tiff_image(const std::string &path, bool keep_stored, std::string &error) {
  OpenFile file;
  file.fd = g_open(path.c_str(), O_RDONLY, 0);
  if (file.fd < 0) {
    error = "could not open " + quoted(path) + " for reading: " + g_strerror(errno);
    return -1;
  }
  unsigned char signature[4] = {};
  ssize_t got = pread(file.fd, signature, sizeof signature, 0);
  if (got < 0) {
    error = "could not read " + quoted(path) + ": " + g_strerror(errno);
    return -1;
  }
  if (got != sizeof signature || !has_tiff_signature(signature)) {
    error = quoted(path) + " is not a TIFF file";
    return -1;
  }
  try {
    TiffHandle tiff;
    // "m": no mapping of the file.
    if (!tiff.open(file.fd, path, "rm")) {
      error = "could not read " + quoted(path) + ": " + tiff.reason("not a TIFF file");
      return -1;
    }
    std::vector<Page> pages;
    BaseKind base = BaseKind::rgb;
    std::vector<TileStore> layers;
    ImageMetadata metadata;
    std::string reason;
    if (!decode_file(tiff, file.fd, path, keep_stored, pages, base, layers, metadata, reason)) {
      error = "could not read " + quoted(path) + ": " + reason;
      return -1;
    }
    // An orientation applied: the EXIF kept says the pixels are upright.
    if (pages.front().orientation > 1 && !metadata.exif.empty())
      patch_exif(metadata.exif, ExifPatch{1, {}, {}, {}, {}});
    gint32 image = make_image(path, pages, base, layers, metadata, error);
    if (image >= 0 && !tiff.messages.warning.empty())
      g_printerr("morv: %s: %s\n", quoted(path).c_str(), tiff.messages.warning.c_str());
    return image;
  } catch (const std::bad_alloc &) {
    error = "could not read " + quoted(path) + ": image too large for memory";
  }
  return -1;
}

// ---- Saving -------------------------------------------------------------------------------

namespace {

// How a drawable is written: its samples a pixel, as which photometric, with alpha or not.
struct SaveForm {
  int colors = 1;  // colour samples (1 gray or index, 3 RGB)
  bool alpha = false, indexed = false;
  int bits = 8;
  int samples() const { return colors + (alpha ? 1 : 0); }
};

SaveForm save_form(const Drawable &drawable, int bit_depth) {
  SaveForm form;
  if (drawable.is_channel_kind()) {
    form.bits = bit_depth;
    return form;
  }
  form.alpha = drawable.has_alpha();
  form.indexed = is_indexed_type(drawable.type);
  form.colors = drawable.type <= 1 ? 3 : 1;
  form.bits = form.indexed ? 8 : bit_depth;
  return form;
}

bool set_fields(TIFF *tif, const Drawable &drawable, const SaveForm &form,
                const TiffSaveSettings &settings, const ImageMetadata &metadata,
                const ExifDirectories &exif) {
  static const guint16 compressions[4] = {COMPRESSION_NONE, COMPRESSION_LZW,
                                          COMPRESSION_ADOBE_DEFLATE, COMPRESSION_PACKBITS};
  const guint16 compression = compressions[int(settings.compression)];
  bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, guint32(drawable.width)) &&
            TIFFSetField(tif, TIFFTAG_IMAGELENGTH, guint32(drawable.height)) &&
            TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, guint16(form.bits)) &&
            TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, guint16(form.samples())) &&
            TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
                         form.indexed       ? PHOTOMETRIC_PALETTE
                         : form.colors == 3 ? PHOTOMETRIC_RGB
                                            : PHOTOMETRIC_MINISBLACK) &&
            TIFFSetField(tif, TIFFTAG_COMPRESSION, compression) &&
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, guint32(kBandRows));
  if (ok && !form.indexed &&
      (compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE))
    ok = TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  if (ok && form.alpha) {
    const guint16 extra[1] = {EXTRASAMPLE_UNASSALPHA};
    ok = TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, guint16(1), extra);
  }
  if (ok && form.indexed) {
    const Image *image = Registry::instance().image(drawable.image_id);
    std::vector<guint16> map(3 * 256, 0);
    const std::size_t colors = image ? std::min<std::size_t>(image->colormap.size() / 3, 256) : 0;
    for (std::size_t i = 0; i < colors; ++i)
      for (int c = 0; c < 3; ++c)
        map[std::size_t(c) * 256 + i] = guint16(image->colormap[i * 3 + std::size_t(c)] * 257);
    ok = TIFFSetField(tif, TIFFTAG_COLORMAP, &map[0], &map[256], &map[512]);
  }
  const double x = metadata.resolution_x.value_or(72.0), y = metadata.resolution_y.value_or(72.0);
  ok = ok && TIFFSetField(tif, TIFFTAG_XRESOLUTION, x) &&
       TIFFSetField(tif, TIFFTAG_YRESOLUTION, y) &&
       TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  if (ok && !metadata.icc.empty())
    ok = TIFFSetField(tif, TIFFTAG_ICCPROFILE, guint32(metadata.icc.size()), metadata.icc.data());
  if (ok && !metadata.xmp.empty())
    ok = TIFFSetField(tif, TIFFTAG_XMLPACKET, guint32(metadata.xmp.size()), metadata.xmp.data());
  if (ok && !drawable.name.empty()) ok = TIFFSetField(tif, TIFFTAG_PAGENAME, drawable.name.c_str());
  // The EXIF block's shared tags as the page's own; the comment is the description.
  for (guint16 tag : kSharedTextTags) {
    const RawEntry *entry = find_entry(exif.first, tag);
    std::string text;
    if (tag == TIFFTAG_IMAGEDESCRIPTION && metadata.comment && !metadata.comment->empty())
      text = *metadata.comment;
    else if (entry && entry->type == kTypeAscii)
      text.assign(entry->value.begin(),
                  std::find(entry->value.begin(), entry->value.end(), guint8(0)));
    if (ok && !text.empty()) ok = TIFFSetField(tif, tag, text.c_str());
  }
  if (const RawEntry *entry = find_entry(exif.first, kOrientationTag);
      ok && entry && entry->type == kTypeShort && entry->count == 1) {
    guint16 orientation = guint16(exif.order.get(entry->value.data(), 2));
    if (orientation >= 1 && orientation <= 8)
      ok = TIFFSetField(tif, TIFFTAG_ORIENTATION, orientation);
  }
  // Where the EXIF directories go once the page is written.
  if (ok && !exif.exif.empty()) ok = TIFFSetField(tif, TIFFTAG_EXIFIFD, guint64(0));
  if (ok && !exif.gps.empty()) ok = TIFFSetField(tif, TIFFTAG_GPSIFD, guint64(0));
  return ok;
}

// The drawable's rows as the file's samples, a strip of kBandRows at a time.
bool encode_strips(TiffHandle &file, const Drawable &drawable, const SaveForm &form,
                   std::string &reason) {
  const int width = drawable.width, height = drawable.height;
  const int stored_bpp = drawable.pixels.bpp();
  const int band_rows = std::min(kBandRows, height);
  const std::size_t pixels = std::size_t(width) * band_rows;
  std::vector<guint8> stored(pixels * stored_bpp);
  std::vector<guint16> wide(form.bits == 16 ? pixels * form.samples() : 0);
  // Channels and masks have one byte a pixel; layers store what the file's samples are.
  for (int top = 0, strip = 0; top < height; top += band_rows, ++strip) {
    const int count = std::min(band_rows, height - top);
    drawable.pixels.read_rect({0, top, width, count}, stored.data());
    const std::size_t n = std::size_t(width) * count * form.samples();
    void *data = stored.data();
    tmsize_t bytes = tmsize_t(n);
    if (form.bits == 16) {
      for (std::size_t i = 0; i < n; ++i) wide[i] = guint16(stored[i] * 257);
      data = wide.data();
      bytes = tmsize_t(n * 2);
    }
    if (TIFFWriteEncodedStrip(file.tif, guint32(strip), data, bytes) < 0) {
      reason = file.reason("could not encode a strip");
      return false;
    }
  }
  return true;
}

bool write_all(int fd, const guint8 *data, std::size_t size, guint64 at) {
  for (std::size_t done = 0; done < size;) {
    ssize_t put = pwrite(fd, data + done, size - done, off_t(at + done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += std::size_t(put);
  }
  return true;
}

bool read_all(int fd, guint8 *data, std::size_t size, guint64 at) {
  for (std::size_t done = 0; done < size;) {
    ssize_t got = pread(fd, data + done, size - done, off_t(at + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += std::size_t(got);
  }
  return true;
}

// Appends the EXIF directories to the file libtiff wrote and points its page at them.
bool append_exif(int fd, const ExifDirectories &exif, std::string &reason) {
  const ByteOrder order = exif.order;
  struct stat info;
  if (fstat(fd, &info) != 0) {
    reason = g_strerror(errno);
    return false;
  }
  const guint64 at = padded(std::size_t(info.st_size));
  guint64 exif_at = 0, gps_at = 0;
  std::vector<guint8> data = lay_out_exif(exif, at, exif_at, gps_at);
  if (at > guint64(info.st_size)) data.insert(data.begin(), 0);
  if (at + data.size() > G_MAXUINT32) {
    reason = "the file is larger than a TIFF file holds";
    return false;
  }
  guint8 head[8];
  if (!read_all(fd, head, sizeof head, 0)) {
    reason = g_strerror(errno);
    return false;
  }
  const guint64 page_at = order.get(head + 4, 4);
  guint8 count_bytes[2];
  if (!read_all(fd, count_bytes, 2, page_at)) {
    reason = g_strerror(errno);
    return false;
  }
  const std::size_t count = std::size_t(order.get(count_bytes, 2));
  std::vector<guint8> entries(count * 12);
  if (!read_all(fd, entries.data(), entries.size(), page_at + 2)) {
    reason = g_strerror(errno);
    return false;
  }
  for (std::size_t i = 0; i < count; ++i) {
    guint8 *entry = &entries[i * 12];
    guint16 tag = guint16(order.get(entry, 2));
    if (tag == kExifPointer) order.put(entry + 8, exif_at, 4);
    if (tag == kGpsPointer) order.put(entry + 8, gps_at, 4);
  }
  if (!write_all(fd, data.data(), data.size(), guint64(info.st_size)) ||
      !write_all(fd, entries.data(), entries.size(), page_at + 2)) {
    reason = g_strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

bool save_tiff_file(Drawable &drawable, const std::string &path, const TiffSaveSettings &settings,
                    std::string &error) {
  if (drawable.width < 1 || drawable.height < 1 || drawable.pixels.bpp() < 1) {
    error = "drawable (ID " + std::to_string(drawable.id) + ") has no pixels to save";
    return false;
  }
  const SaveForm form = save_form(drawable, settings.bit_depth);
  if (form.samples() != drawable.pixels.bpp()) {
    error = "drawable (ID " + std::to_string(drawable.id) + ") has no pixels to save";
    return false;
  }
  ImageMetadata metadata;
  if (const Image *image = Registry::instance().image(drawable.image_id))
    metadata = image_metadata(*image);
  ExifDirectories exif;
  if (!metadata.exif.empty()) {
    std::vector<guint8> block = metadata.exif;
    patch_exif(block, ExifPatch{1, guint32(drawable.width), guint32(drawable.height),
                                metadata.resolution_x.value_or(72.0),
                                metadata.resolution_y.value_or(72.0)});
    if (!parse_exif_block(block, exif)) {
      exif = ExifDirectories();
      g_printerr("morv: %s: the image's EXIF data does not parse; saved without it\n",
                 quoted(path).c_str());
    }
  }
  // The page in the EXIF block's byte order, so that its entries are written as they are.
  const char *mode = exif.order.big ? "wb" : "wl";
  return write_output_file(
      path,
      [&](std::FILE *file, std::string &reason) {
        const int fd = fileno(file);
        {
          TiffHandle tiff;
          if (!tiff.open(fd, path, mode)) {
            reason = tiff.reason("could not start the file");
            return false;
          }
          if (!set_fields(tiff.tif, drawable, form, settings, metadata, exif)) {
            reason = tiff.reason("could not set the file's fields");
            return false;
          }
          if (!encode_strips(tiff, drawable, form, reason)) return false;
          if (!TIFFWriteDirectory(tiff.tif) || !tiff.messages.error.empty()) {
            reason = tiff.reason("could not write the directory");
            return false;
          }
        }
        return exif.empty() || append_exif(fd, exif, reason);
      },
      error);
}

}  // namespace hostsim

// The procedures over it.
namespace hostsim {
namespace {

const BuiltinRegistrar tiff_load_procedure{
    {"file-tiff-load",
     "Loads an image from a TIFF file.",
     "Reads TIFF files (either byte order, BigTIFF too) through libtiff into a new image with "
     "one layer a page, page 1 on top: each layer is named by its page's PageName, else "
     "\"Page N\", and keeps its page's size; the image has page 1's size. Gray pages (1, 2, "
     "4, 8 or 16 bits, black or white as zero) give a gray image, palette pages sharing one "
     "colormap an indexed image with that colormap, any other mix an RGB image; RGB pages of "
     "8 or 16 bits, CMYK pages (the paper less the inks) and through libtiff's conversion "
     "YCbCr and CIE L*a*b* pages are RGB. Samples of 16 bits are scaled to 8 as PNG files are; the "
     "first extra sample, when "
     "it is alpha, becomes the layer's alpha (associated alpha divided out); other extra "
     "samples are left out with a message. Strips and tiles, contiguous or separate planes, "
     "and the compressions libtiff decodes (none, LZW, Deflate, PackBits, JPEG, CCITT, ...) "
     "are read. The TIFF orientation turns each page upright unless keep-stored is 1. Page "
     "1's ICC profile, XMP and EXIF (its EXIF, GPS and interoperability directories and the "
     "tags they share with TIFF, entry for entry) are kept as the parasites \"icc-profile\", "
     "\"xmp-data\" and \"exif-data\", its ImageDescription as \"comment\", and its "
     "resolution becomes the image's. A damaged or truncated file fails with libtiff's "
     "reason; a file declaring an image larger than the host takes is refused before its "
     "pixels are made. The image's file name is set to filename.",
     load_params(
         {{PARAM_INT32, "keep-stored",
           "1 keeps the pixels as the file stores them, whatever its orientation says; 0 turns "
           "them upright as it says (what file-load does)"}}),
     {{PARAM_IMAGE, "image", "The new image"}},
     [](ProcCall &call) { return run_oriented_file_load(call, load_tiff_image); }}};

const BuiltinRegistrar tiff_save_procedure{
    {"file-tiff-save",
     "Saves a drawable as a TIFF file.",
     "Writes the drawable through libtiff as a one-page TIFF file in strips: gray and "
     "gray-alpha drawables, channels and masks as gray; RGB and RGBA drawables as RGB; "
     "indexed ones as a palette image of 8-bit indexes with the image's colormap; alpha as "
     "unassociated alpha. Samples have 8 or 16 bits (bit-depth; indexes always 8). LZW and "
     "Deflate use horizontal differencing. The image's resolution, its \"icc-profile\" and "
     "\"xmp-data\" parasites, its \"comment\" as the ImageDescription and the drawable's name "
     "as the PageName are written; its \"exif-data\" becomes the file's EXIF, GPS and "
     "interoperability directories, entry for entry in the block's byte order (which the "
     "file then has), with the tags they share with TIFF as the page's own, but for the tags "
     "that follow the saved picture: its pixel dimensions, orientation 1 and resolution. A "
     "symbolic link is followed and the file it names written; an existing file keeps its "
     "permissions and is replaced only once the new one is complete, so a failure leaves no "
     "partial file. A directory, device or FIFO is refused.",
     save_params(
         {{PARAM_INT32, "compression", "Compression: 0 none, 1 LZW, 2 Deflate, 3 PackBits"},
          {PARAM_INT32, "bit-depth", "Bits a sample: 8 or 16 (indexed drawables: 8 always)"}}),
     {},
     [](ProcCall &call) {
       const gchar *filename = nullptr;
       MorvStatus status = STATUS_SUCCESS;
       Drawable *drawable = save_arguments(call, filename, status);
       if (!drawable) return status;
       TiffSaveSettings settings;
       gint32 compression = call.int32(5);
       if (compression < 0 || compression > 3)
         return call.fail("file-tiff-save: compression " + std::to_string(compression) +
                              " is not 0 (none), 1 (LZW), 2 (Deflate) or 3 (PackBits)",
                          STATUS_CALLING_ERROR);
       settings.compression = TiffCompression(compression);
       settings.bit_depth = call.int32(6);
       if (settings.bit_depth != 8 && settings.bit_depth != 16)
         return call.fail(
             "file-tiff-save: bit-depth must be 8 or 16, not " + std::to_string(settings.bit_depth),
             STATUS_CALLING_ERROR);
       std::string error;
       if (!save_tiff_file(*drawable, filename, settings, error)) return call.fail(error);
       return STATUS_SUCCESS;
     }}};

// TIFF among the formats file-load and file-save choose from: file-load turns the pages
// upright, file-save writes 8-bit LZW.
const FormatRegistrar tiff_format{{"TIFF",
                                   "tif,tiff",
                                   "0,string,II*\\0,0,string,MM\\0*,0,string,II+\\0,0,string,"
                                   "MM\\0+",
                                   "file-tiff-load",
                                   {int_value(0)},
                                   "file-tiff-save",
                                   {int_value(int(TiffCompression::lzw)), int_value(8)}}};

}  // namespace
}  // namespace hostsim
