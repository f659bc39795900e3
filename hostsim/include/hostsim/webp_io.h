// WebP files through libwebp: decoding a still file or every frame of an animated one into a new
// image with the file's metadata (its chunks read through libwebpdemux), and encoding a drawable
// lossy or lossless with the image's metadata (its chunks written through libwebpmux). Lives in
// libmorv; "file-webp-load" and "file-webp-save" use it.
#ifndef HOSTSIM_WEBP_IO_H
#define HOSTSIM_WEBP_IO_H

#include <string>

#include "hostsim/store.h"

namespace hostsim {

struct WebpSaveSettings {
  // 0 to 100: lossy, the picture's quality (libwebp's scale); lossless, the effort spent making
  // the file smaller.
  float quality = 90.0f;
  bool lossless = false;
  int method = 4;  // 0 (fastest) to 6 (slowest, smallest file), libwebp's method
};

// A new RGB image of the file. A still file gives one layer "Background", RGBA when the file
// has alpha, else RGB. An animated file gives one layer a frame, the first at the bottom, each
// of the frame's size at its offsets in the canvas (the image's size), named "Frame N (D ms)"
// with its number from 1 and its duration. The ICC profile, EXIF and XMP chunks become
// parasites (see image_metadata.h), the EXIF resolution the image's. -1 with a message naming
// the file and the library's reason on failure.
gint32 load_webp_image(const std::string &path, std::string &error);

// Writes the drawable as a still WebP file (RGB, gray, indexed through the colormap and channels
// as RGB; alpha kept) with the image's ICC profile, EXIF and XMP through the host's safe write.
bool save_webp_file(Drawable &drawable, const std::string &path, const WebpSaveSettings &settings,
                    std::string &error);

}  // namespace hostsim

#endif
