// The metadata every format keeps on the image (parasites and resolution), and the EXIF block's
// reading and patching in place.
#include "hostsim/image_metadata.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "hostsim/file_formats.h"
#include "hostsim/parasite_list.h"

namespace hostsim {
namespace {

// The resolutions the host takes (as morv-image-set-resolution), pixels per inch.
bool resolution_taken(double value) { return value >= 0.005 && value <= 65536.0; }

// Tags of the EXIF block: the first image's directory, and the EXIF directory it points to.
constexpr guint16 kOrientation = 0x0112, kXResolution = 0x011a, kYResolution = 0x011b,
                  kResolutionUnit = 0x0128, kExifDirectory = 0x8769, kPixelXDimension = 0xa002,
                  kPixelYDimension = 0xa003;
constexpr guint16 kShort = 3, kLong = 4, kRational = 5;

// An EXIF block (a TIFF structure) read where it is, every access checked against its end.
class Tiff {
 public:
  // value is an offset from the start of the block, not a pointer, so it is usable only against
  // the same bytes.
  struct Entry {
    guint16 tag = 0, type = 0;
    guint32 count = 0;
    std::size_t value = 0;  // where the value is: in the entry, or where its offset points
  };

  // Keeps a reference, so the vector must outlive this object. Anything shorter than the 8-byte
  // header, or without a byte-order mark, stays invalid and entries() then finds nothing.
  explicit Tiff(std::vector<guint8> &data) : data_(data) {
    if (data.size() < 8) return;
    if (data[0] == 'I' && data[1] == 'I')
      big_endian_ = false;
    else if (data[0] == 'M' && data[1] == 'M')
      big_endian_ = true;
    else
      return;
    // The byte order must be set before this read: "II" followed by 2A 00 and "MM" followed by 00
    // 2A both give 42.
    valid_ = u16(2) == 42;
  }

  // The entries of the first image's directory and of the EXIF directory.
  std::vector<Entry> entries() const {
    std::vector<Entry> found;
    if (!valid_) return found;
    // The EXIF directory's offset is only noted during the loop and followed after it, because
    // read_directory appends to found and could move the entries being walked. 0 means there is
    // none.
    std::size_t exif = 0;
    read_directory(u32(4), found);
    for (const Entry &entry : found)
      if (entry.tag == kExifDirectory && (entry.type == kLong || entry.type == 13) &&
          entry.count == 1)
        exif = u32(entry.value);
    if (exif) read_directory(exif, found);
    return found;
  }

  // The first value of an entry of a whole-number type; nothing for another type.
  std::optional<guint32> number(const Entry &entry) const {
    if (entry.count < 1) return std::nullopt;
    if (entry.type == kShort) return u16(entry.value);
    if (entry.type == kLong) return u32(entry.value);
    return std::nullopt;
  }
  std::optional<double> rational(const Entry &entry) const {
    if (entry.type != kRational || entry.count < 1) return std::nullopt;
    // The numerator comes first and the denominator four bytes later, each in the block's byte
    // order. A zero denominator gives no value rather than a division by zero.
    guint32 numerator = u32(entry.value), denominator = u32(entry.value + 4);
    if (denominator == 0) return std::nullopt;
    return double(numerator) / double(denominator);
  }

  // Writes in the entry's own type, so the block never changes size. A value such as 70000 does
  // not fit a SHORT and leaves that entry as it was, as does any type other than SHORT or LONG.
  void set_number(const Entry &entry, guint32 value) {
    if (entry.type == kShort && value <= 0xffff)
      put16(entry.value, guint16(value));
    else if (entry.type == kLong)
      put32(entry.value, value);
  }
  void set_rational(const Entry &entry, double value) {
    // Written as !(value > 0.0) so that a NaN is turned away along with zero and negative values.
    if (entry.type != kRational || !(value > 0.0) || value > 4.0e9) return;
    // Whole values get denominator 1 and others keep four decimals: 300 is stored as 300/1,
    // 118.1102 as 1181102/10000.
    guint32 denominator = std::fabs(value - std::round(value)) < 1e-6 ? 1 : 10000;
    double numerator = std::round(value * denominator);
    // Scaling by 10000 can push the numerator past 32 bits, as 500000.5 does, or round it down to
    // 0. Either way the old value stays.
    if (numerator < 1.0 || numerator > 4294967295.0) return;
    put32(entry.value, guint32(numerator));
    put32(entry.value + 4, denominator);
  }

 private:
  // Compares size with what is left after at instead of adding the two, since the sum could wrap
  // round for a huge offset and pass.
  bool fits(std::size_t at, std::size_t size) const {
    return at <= data_.size() && size <= data_.size() - at;
  }
  guint16 u16(std::size_t at) const {
    if (!fits(at, 2)) return 0;
    return big_endian_ ? guint16(data_[at] << 8 | data_[at + 1])
                       : guint16(data_[at + 1] << 8 | data_[at]);
  }
  guint32 u32(std::size_t at) const {
    if (!fits(at, 4)) return 0;
    // Both the halves and the bytes within them follow the block's order. In an "MM" block 00 00
    // 01 2C gives high 0 and low 0x012C, which is 300.
    guint32 high = u16(big_endian_ ? at : at + 2), low = u16(big_endian_ ? at + 2 : at);
    return high << 16 | low;
  }
  void put16(std::size_t at, guint16 value) {
    if (!fits(at, 2)) return;
    data_[at + (big_endian_ ? 0 : 1)] = guint8(value >> 8);
    data_[at + (big_endian_ ? 1 : 0)] = guint8(value);
  }
  void put32(std::size_t at, guint32 value) {
    if (!fits(at, 4)) return;
    put16(big_endian_ ? at : at + 2, guint16(value >> 16));
    put16(big_endian_ ? at + 2 : at, guint16(value));
  }
  // Bytes one value of a TIFF type takes. 0 marks a type not known here, whose entries
  // read_directory skips because their extent cannot be checked.
  static std::size_t type_size(guint16 type) {
    switch (type) {
      case 1:
      case 2:
      case 6:
      case 7:
        return 1;
      case 3:
      case 8:
        return 2;
      case 4:
      case 9:
      case 11:
      case 13:
        return 4;
      case 5:
      case 10:
      case 12:
        return 8;
      default:
        return 0;
    }
  }
  // Adds the entries whose values lie inside the block.
  void read_directory(std::size_t at, std::vector<Entry> &found) const {
    if (at < 8 || !fits(at, 2)) return;
    std::size_t count = u16(at);
    for (std::size_t i = 0; i < count; ++i) {
      // A directory is a two-byte count followed by 12-byte entries: tag at 0, type at 2, count at
      // 4, value or offset at 8. For a directory at 8, entry 3 starts at 8 + 2 + 36 = 46.
      std::size_t place = at + 2 + 12 * i;
      // A directory cut short keeps the entries read before the cut.
      if (!fits(place, 12)) return;
      Entry entry;
      entry.tag = u16(place);
      entry.type = u16(place + 2);
      entry.count = u32(place + 4);
      std::size_t size = type_size(entry.type);
      // No value takes less than one byte, so a count above the block's length can never fit.
      // Dropping it here also keeps the product below small.
      if (size == 0 || entry.count == 0 || entry.count > data_.size()) continue;
      std::size_t bytes = size * entry.count;
      // Values of up to four bytes sit in the entry itself, larger ones where its last four bytes
      // point: one SHORT (2 bytes) is at place + 8, one RATIONAL (8 bytes) is elsewhere.
      entry.value = bytes <= 4 ? place + 8 : u32(place + 8);
      if (fits(entry.value, bytes)) found.push_back(entry);
    }
  }

  std::vector<guint8> &data_;
  bool big_endian_ = false, valid_ = false;
};

// Pixels per inch from the value of a resolution tag in the block's unit: 2 inches (also when
// the block names none), 3 centimetres; 1 (no unit) gives none.
std::optional<double> per_inch(std::optional<double> value, guint32 unit) {
  if (!value || !(*value > 0.0)) return std::nullopt;
  if (unit == 2) return *value;
  // 118.11 pixels per centimetre give about 300 per inch.
  if (unit == 3) return *value * 2.54;
  return std::nullopt;
}

void attach(Image &image, const char *name, const void *data, std::size_t size) {
  attach_parasite(image.parasites, name, PARASITE_PERSISTENT, guint32(size), data);
}

// A missing parasite and an empty one both come back as an empty vector, which metadata_markers
// takes as nothing to write.
std::vector<guint8> parasite_bytes(const Image &image, const char *name) {
  const StoredParasite *parasite = find_parasite(image.parasites, name);
  return parasite ? parasite->data : std::vector<guint8>();
}

}  // namespace

void attach_metadata(Image &image, const ImageMetadata &metadata) {
  if (!metadata.icc.empty())
    attach(image, kIccProfileParasite, metadata.icc.data(), metadata.icc.size());
  if (!metadata.exif.empty())
    attach(image, kExifParasite, metadata.exif.data(), metadata.exif.size());
  if (!metadata.xmp.empty()) attach(image, kXmpParasite, metadata.xmp.data(), metadata.xmp.size());
  if (metadata.comment && !metadata.comment->empty())
    attach(image, kCommentParasite, metadata.comment->data(), metadata.comment->size());
  // The resolution is taken only as a pair. If one axis is missing or out of range, the image
  // keeps both of the values it already had.
  if (metadata.resolution_x && metadata.resolution_y && resolution_taken(*metadata.resolution_x) &&
      resolution_taken(*metadata.resolution_y)) {
    image.resolution_x = *metadata.resolution_x;
    image.resolution_y = *metadata.resolution_y;
  }
}

ImageMetadata image_metadata(const Image &image) {
  ImageMetadata metadata;
  metadata.icc = parasite_bytes(image, kIccProfileParasite);
  metadata.exif = parasite_bytes(image, kExifParasite);
  metadata.xmp = parasite_bytes(image, kXmpParasite);
  if (const StoredParasite *comment = find_parasite(image.parasites, kCommentParasite))
    metadata.comment = std::string(comment->data.begin(), comment->data.end());
  metadata.resolution_x = image.resolution_x;
  metadata.resolution_y = image.resolution_y;
  return metadata;
}

ExifSummary read_exif(const std::vector<guint8> &exif) {
  ExifSummary summary;
  // Tiff needs a vector it may write to, so the constant input is copied even though nothing here
  // is patched.
  std::vector<guint8> copy = exif;
  Tiff tiff(copy);
  std::optional<double> x, y;
  // The unit's tag normally comes after both resolutions, so x and y are held raw and converted
  // once the loop has seen every entry. When a tag appears twice, the later entry is the one that
  // counts, and the EXIF directory's entries come last.
  guint32 unit = 2;
  for (const Tiff::Entry &entry : tiff.entries()) {
    switch (entry.tag) {
      case kOrientation:
        if (auto value = tiff.number(entry); value && *value >= 1 && *value <= 8)
          summary.orientation = int(*value);
        break;
      case kXResolution:
        x = tiff.rational(entry);
        break;
      case kYResolution:
        y = tiff.rational(entry);
        break;
      case kResolutionUnit:
        if (auto value = tiff.number(entry)) unit = *value;
        break;
      case kPixelXDimension:
        summary.pixel_width = tiff.number(entry);
        break;
      case kPixelYDimension:
        summary.pixel_height = tiff.number(entry);
        break;
    }
  }
  summary.resolution_x = per_inch(x, unit);
  summary.resolution_y = per_inch(y, unit);
  // One axis alone is of no use to attach_metadata, so both are dropped together.
  if (!summary.resolution_x || !summary.resolution_y)
    summary.resolution_x = summary.resolution_y = {};
  return summary;
}

// Changes only tags the block already has and adds none, so its length and the offsets inside it
// stay valid. Fields not set in the patch leave their tags alone. The unit is read first and never
// rewritten; resolutions are converted to it.
void patch_exif(std::vector<guint8> &exif, const ExifPatch &patch) {
  Tiff tiff(exif);
  std::vector<Tiff::Entry> entries = tiff.entries();
  guint32 unit = 2;
  for (const Tiff::Entry &entry : entries)
    if (entry.tag == kResolutionUnit)
      if (auto value = tiff.number(entry)) unit = *value;
  auto set_number = [&](const Tiff::Entry &entry, std::optional<guint32> wanted) {
    if (wanted && tiff.number(entry) != wanted) tiff.set_number(entry, *wanted);
  };
  auto set_resolution = [&](const Tiff::Entry &entry, std::optional<double> per_inch_wanted) {
    // Without a physical unit the stored numbers are only a ratio, so pixels per inch cannot be
    // expressed in them and they stay.
    if (!per_inch_wanted || (unit != 2 && unit != 3)) return;
    double wanted = unit == 3 ? *per_inch_wanted / 2.54 : *per_inch_wanted;
    std::optional<double> current = tiff.rational(entry);
    // A value that already agrees closely keeps its bytes: at 300 the tolerance is 0.03, so
    // 3000001/10000 is not rewritten. Below 1 the tolerance stops shrinking at 0.0001. A fraction
    // that cannot be read, such as one over zero, is replaced.
    if (!current || std::fabs(*current - wanted) > 1e-4 * std::max(1.0, wanted))
      tiff.set_rational(entry, wanted);
  };
  for (const Tiff::Entry &entry : entries) {
    switch (entry.tag) {
      case kOrientation:
        if (patch.orientation) set_number(entry, guint32(*patch.orientation));
        break;
      case kPixelXDimension:
        set_number(entry, patch.pixel_width);
        break;
      case kPixelYDimension:
        set_number(entry, patch.pixel_height);
        break;
      case kXResolution:
        set_resolution(entry, patch.resolution_x);
        break;
      case kYResolution:
        set_resolution(entry, patch.resolution_y);
        break;
    }
  }
}

// width and height are the sides of the stored picture, and the result is a place in the upright
// one, whose sides are exchanged for 5 to 8. With 4x3 stored pixels, orientation 6 sends (0, 0) to
// (2, 0) and (3, 2) to (0, 3). Values outside 2 to 8 leave the point where it is.
void orient_point(int orientation, int width, int height, int x, int y, int *to_x, int *to_y) {
  switch (orientation) {
    case 2:  // mirrored left to right
      *to_x = width - 1 - x, *to_y = y;
      return;
    case 3:  // turned half round
      *to_x = width - 1 - x, *to_y = height - 1 - y;
      return;
    case 4:  // mirrored top to bottom
      *to_x = x, *to_y = height - 1 - y;
      return;
    case 5:  // mirrored about the diagonal from the top left
      *to_x = y, *to_y = x;
      return;
    case 6:  // stored a quarter turn anticlockwise: turned a quarter clockwise
      *to_x = height - 1 - y, *to_y = x;
      return;
    case 7:  // mirrored about the other diagonal
      *to_x = height - 1 - y, *to_y = width - 1 - x;
      return;
    case 8:  // stored a quarter turn clockwise: turned a quarter anticlockwise
      *to_x = y, *to_y = width - 1 - x;
      return;
    default:
      *to_x = x, *to_y = y;
  }
}

gint32 image_of_tiles(const std::string &path, TileStore tiles, const ImageMetadata &metadata,
                      std::string &error) {
  static const int layer_types[] = {2, 3, 0, 1};  // by bytes a pixel: GRAY, GRAYA, RGB, RGBA
  // Read before tiles is moved into the layer below. bpp must be 1 to 4, as it indexes
  // layer_types: 3 bytes pick the third item, type 0.
  const int width = tiles.width(), height = tiles.height(), bpp = tiles.bpp();
  Registry &registry = Registry::instance();
  Image *image = registry.create_image(width, height, bpp <= 2 ? 1 : 0);
  if (!image) {
    error = "could not create an image of " + std::to_string(width) + "x" + std::to_string(height) +
            " for " + quoted(path);
    return -1;
  }
  const gint32 image_id = image->id;
  Drawable *layer =
      registry.create_layer(*image, "Background", std::move(tiles), layer_types[bpp - 1], 100.0, 0);
  // The image is already registered at this point, so it is deleted again by its ID; otherwise a
  // failed load would leave an empty image behind.
  if (!layer || !registry.add_layer(*image, *layer, 0)) {
    registry.delete_image(image_id);
    error = "could not create the layer for " + quoted(path);
    return -1;
  }
  image->filename = path;
  attach_metadata(*image, metadata);
  return image_id;
}

// band holds count tightly packed stored rows starting at row top. tiles must already have the
// upright picture's sides. turned is scratch space of at least the band's size, and is not touched
// for orientation 1, so it may then be empty.
void write_oriented_band(TileStore &tiles, int orientation, int width, int height, int top,
                         int count, const guint8 *band, std::vector<guint8> &turned) {
  const int bpp = tiles.bpp();
  if (orientation <= 1) {
    tiles.write_rect({0, top, width, count}, band);
    return;
  }
  int x0 = 0, y0 = 0;  // the corner of the band's place in the upright picture
  // Turning and mirroring keep a rectangle a rectangle, so two opposite corners fix its place. For
  // 100x80 stored pixels, orientation 6, top 64 and count 16, they land on (15, 0) and (0, 99): a
  // place at (0, 0), 16 wide and 100 high.
  orient_point(orientation, width, height, 0, top, &x0, &y0);
  int x1 = 0, y1 = 0;
  orient_point(orientation, width, height, width - 1, top + count - 1, &x1, &y1);
  Rect place{std::min(x0, x1), std::min(y0, y1), std::abs(x1 - x0) + 1, std::abs(y1 - y0) + 1};
  for (int y = 0; y < count; ++y) {
    const guint8 *from = band + std::size_t(y) * width * bpp;
    for (int x = 0; x < width; ++x, from += bpp) {
      int to_x = 0, to_y = 0;
      orient_point(orientation, width, height, x, top + y, &to_x, &to_y);
      // The target is taken relative to the place's corner. The place has as many pixels as the
      // band, so each slot is filled exactly once before the write below.
      std::memcpy(&turned[(std::size_t(to_y - place.y) * place.width + (to_x - place.x)) * bpp],
                  from, std::size_t(bpp));
    }
  }
  tiles.write_rect(place, turned.data());
}

TileStore turned_upright(TileStore stored, int orientation) {
  if (orientation < 2 || orientation > 8) return stored;
  const int width = stored.width(), height = stored.height(), bpp = stored.bpp();
  const bool swapped = orientation_swaps_sides(orientation);
  TileStore upright(swapped ? height : width, swapped ? width : height, bpp);
  const int band_rows = std::min(TileStore::kTileHeight, height);
  // Turning keeps the number of pixels, so one size serves both buffers. A shorter last band uses
  // only their front.
  std::vector<guint8> band(std::size_t(width) * bpp * band_rows), turned(band.size());
  for (int top = 0; top < height; top += band_rows) {
    const int count = std::min(band_rows, height - top);
    stored.read_rect({0, top, width, count}, band.data());
    write_oriented_band(upright, orientation, width, height, top, count, band.data(), turned);
  }
  return upright;
}

}  // namespace hostsim
