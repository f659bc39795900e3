// TIFF files through libtiff: decoding every page of a file into a layer of a new image with
// the file's metadata, and encoding a drawable with the save's settings and the image's
// metadata. Lives in libmorv; "file-tiff-load" and "file-tiff-save" use it.
#ifndef HOSTSIM_TIFF_IO_H
#define HOSTSIM_TIFF_IO_H

#include <string>

#include "hostsim/store.h"

namespace hostsim {

// The compression of a saved file (the TIFF_COMPRESSION_ codes).
enum class TiffCompression { none = 0, lzw = 1, deflate = 2, packbits = 3 };

struct TiffSaveSettings {
  TiffCompression compression = TiffCompression::lzw;
  int bit_depth = 8;  // 8 or 16 bits a sample (indexed drawables: always 8-bit indexes)
};

// A new image of the file, one layer a page ("Page N", or the page's PageName), page 1 on top
// and the image of its size: gray pages give a gray image, palette pages that share one
// colormap an indexed one, any other mix an RGB one. Samples of 16 bits are scaled to 8 as
// PNG files are, associated alpha is divided out. The TIFF orientation turns each page upright
// unless `keep_stored`. Page 1's ICC profile, EXIF (its EXIF, GPS and interoperability
// directories, gathered into one block), XMP, description and resolution go on the image
// (see image_metadata.h). -1 with a message naming the file and the library's reason.
gint32 load_tiff_image(const std::string &path, bool keep_stored, std::string &error);

// Writes the drawable as one page (gray ones as gray, RGB as RGB, indexed through a palette,
// alpha as unassociated alpha) with the image's metadata through the host's safe write.
bool save_tiff_file(Drawable &drawable, const std::string &path, const TiffSaveSettings &settings,
                    std::string &error);

}  // namespace hostsim

#endif
