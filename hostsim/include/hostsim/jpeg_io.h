// JPEG files through libjpeg-turbo: decoding into a new image (the EXIF orientation applied or
// the pixels kept as stored) with the file's metadata, and encoding a drawable with the file's
// settings and the image's metadata. Lives in libmorv; "file-jpeg-load" and "file-jpeg-save"
// use it.
#ifndef HOSTSIM_JPEG_IO_H
#define HOSTSIM_JPEG_IO_H

#include <optional>
#include <string>

#include "hostsim/store.h"

namespace hostsim {

// Chroma subsampling of a saved file (the JPEG_SUBSAMPLING_ codes).
enum class JpegSubsampling { s444 = 0, s422 = 1, s420 = 2 };

struct JpegSaveSettings {
  int quality = 90;  // 1 to 100, libjpeg's scale
  JpegSubsampling subsampling = JpegSubsampling::s420;
  bool progressive = false;
  bool optimize = false;     // Huffman tables made for the picture (a second pass)
  int restart_interval = 0;  // restart markers every so many MCUs; 0 none
  // Written as the file's comment; without one, the image's "comment" parasite is.
  std::optional<std::string> comment;
};

// A new image of the file: gray files give a gray image, every other (RGB, YCbCr, CMYK, YCCK)
// an RGB one, with one layer "Background"; the EXIF orientation turns the pixels upright unless
// `keep_stored`, and then the "exif-data" kept says orientation 1. The ICC profile, EXIF, XMP
// and comment become parasites (see image_metadata.h), the JFIF or EXIF resolution the image's.
// -1 with a message naming the file and the library's reason on failure.
gint32 load_jpeg_image(const std::string &path, bool keep_stored, std::string &error);

// Writes the drawable (gray ones as gray, RGB and indexed ones as RGB, alpha composited on the
// context's background colour) with the image's metadata through the host's safe write.
bool save_jpeg_file(Drawable &drawable, const std::string &path, const JpegSaveSettings &settings,
                    std::string &error);

}  // namespace hostsim

#endif
