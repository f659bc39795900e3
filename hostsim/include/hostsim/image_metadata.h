// What a file says about its picture besides the pixels, as every format keeps it on the image:
// the ICC colour profile, EXIF and XMP as the parasites "icc-profile", "exif-data" and
// "xmp-data", a comment as "comment", and the resolution. A format's loader gathers them from
// its file into ImageMetadata and attaches them; its saver reads them back from the image and
// writes what the file can hold. The EXIF tools read and patch an EXIF block in place: its size
// and every byte they do not patch stay as they are. Lives in libmorv.
#ifndef HOSTSIM_IMAGE_METADATA_H
#define HOSTSIM_IMAGE_METADATA_H

#include <optional>
#include <string>
#include <vector>

#include "hostsim/store.h"

namespace hostsim {

constexpr const char *kIccProfileParasite = "icc-profile";  // the profile as the ICC defines it
constexpr const char *kExifParasite = "exif-data";   // the TIFF structure: "II*\0" or "MM\0*"...
constexpr const char *kXmpParasite = "xmp-data";     // the XMP packet, XML text
constexpr const char *kCommentParasite = "comment";  // text

struct ImageMetadata {
  std::vector<guint8> icc, exif, xmp;  // empty: none
  std::optional<std::string> comment;
  // Pixels per inch; none when the file gives no resolution.
  std::optional<double> resolution_x, resolution_y;
};

// Attaches what `metadata` holds to the image as persistent parasites and sets the resolution
// when it is one the host takes; the image's undo and dirty state stay as they are.
void attach_metadata(Image &image, const ImageMetadata &metadata);
// The image's metadata parasites and its resolution.
ImageMetadata image_metadata(const Image &image);

// The image a loader makes of one picture's decoded tiles: one layer "Background", gray or gray
// and alpha for 1 or 2 bytes a pixel, RGB or RGBA for 3 or 4, its file name `path`, `metadata`
// attached; its ID, or -1 with the message.
gint32 image_of_tiles(const std::string &path, TileStore tiles, const ImageMetadata &metadata,
                      std::string &error);

// What an EXIF block says that the host uses; a block that does not parse gives nothing.
struct ExifSummary {
  int orientation = 0;  // 1 to 8 as the tag has it; 0: no orientation tag (or a wrong value)
  // Pixels per inch from XResolution, YResolution and ResolutionUnit.
  std::optional<double> resolution_x, resolution_y;
  std::optional<guint32> pixel_width, pixel_height;  // PixelXDimension, PixelYDimension
};
ExifSummary read_exif(const std::vector<guint8> &exif);

// What a saved file's EXIF says of its picture. Only the tags the block has are changed, each
// in place and only when its value differs; a value the tag's type cannot hold is left alone.
struct ExifPatch {
  std::optional<int> orientation;
  std::optional<guint32> pixel_width, pixel_height;
  std::optional<double> resolution_x, resolution_y;  // pixels per inch
};
void patch_exif(std::vector<guint8> &exif, const ExifPatch &patch);

// How the pixels of a picture stored with EXIF orientation 1 to 8 are turned to show it upright:
// the stored pixel (x, y) of a picture of width x height goes to (*to_x, *to_y) of the upright
// one, which is height x width for orientations 5 to 8.
void orient_point(int orientation, int width, int height, int x, int y, int *to_x, int *to_y);
inline bool orientation_swaps_sides(int orientation) {
  return orientation >= 5 && orientation <= 8;
}
// Rows [top, top + count) of a picture stored `width` x `height`, `band` holding them packed,
// written into the upright picture's `tiles` where the orientation turns them; `turned` holds a
// band of the same size (unused for orientation 1).
void write_oriented_band(TileStore &tiles, int orientation, int width, int height, int top,
                         int count, const guint8 *band, std::vector<guint8> &turned);
// The pixels of a picture stored with EXIF orientation 2 to 8 turned to show it upright, a row
// of tiles at a time; `stored` itself for any other orientation.
TileStore turned_upright(TileStore stored, int orientation);

}  // namespace hostsim

#endif
