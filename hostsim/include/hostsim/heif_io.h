// HEIF files (HEIC and AVIF) through libheif: decoding the primary image into a new image with
// the file's metadata, and encoding a drawable as an AVIF file where this libheif has an AV1
// encoder. Lives in libmorv; "file-heif-load" and "file-heif-save" use it.
#ifndef HOSTSIM_HEIF_IO_H
#define HOSTSIM_HEIF_IO_H

#include <string>

#include "hostsim/store.h"

namespace hostsim {

// The parasite of a file's nclx colour description (the code points of ITU-T H.273 that the
// file gives instead of, or besides, an ICC profile): 7 bytes as the nclx 'colr' box holds them,
// colour primaries, transfer characteristics and matrix coefficients (16 bits each, big-endian),
// then the full-range flag in the top bit of the last byte.
constexpr const char *kNclxParasite = "nclx-profile";

// A new RGB image of the file's primary image, RGBA when it has alpha, with one layer
// "Background". libheif applies the file's rotation, mirroring and cropping while decoding, so
// the "exif-data" kept says orientation 1. Samples of more than 8 bits are scaled to 8 as PNG's
// 16-bit samples are. The ICC profile, EXIF (the TIFF structure, without the offset that HEIF
// puts before it), XMP and nclx description become parasites, the EXIF resolution the image's.
// -1 with a message naming the file and libheif's reason on failure.
gint32 load_heif_image(const std::string &path, std::string &error);

struct HeifSaveSettings {
  int quality = 80;  // 0 to 100, libheif's scale
  bool lossless = false;
};

// Whether this libheif has an AV1 encoder, without which nothing is saved.
bool heif_can_save();

// Writes the drawable as an AVIF file (RGB, with alpha where it has alpha; gray and indexed
// drawables as the RGB they show) with the image's metadata through the host's safe write.
bool save_heif_file(Drawable &drawable, const std::string &path, const HeifSaveSettings &settings,
                    std::string &error);

// A sample of `bits` bits (9 to 16) scaled to 8 bits, to the nearest level as libpng scales 16-bit
// samples: value * 255 / (2^bits - 1), rounded.
inline guint8 scale_to_8_bits(unsigned value, int bits) {
  const unsigned top = (1u << bits) - 1;
  return guint8((value * 255u + top / 2) / top);
}

}  // namespace hostsim

#endif
