// Writing PNG files: the rows filtered and compressed on the host's threads, a band of rows at a
// time, straight from where the pixels are. Lives in libmorv; "file-png-save" and the host's
// other PNG writes use it.
//
// The image data of a PNG file is one zlib stream of the filtered rows. Here it is made of pieces,
// one per band of rows, each compressed on its own: a band starts from the last 32 KiB of the
// filtered rows before it as its dictionary (what a decoder has in its window there, so matches
// reach across bands as in one stream) and ends on a byte boundary (a sync flush), the last one
// ending the stream; the stream's checksum is put together from the bands' in order. The bands
// are fixed by the image alone, so the file is the same byte for byte whatever the number of
// threads. Each piece is written, as an IDAT chunk, as soon as the ones before it are: only the
// pieces being made or waiting for an earlier one are held, never the image.
#ifndef HOSTSIM_PNG_ENCODER_H
#define HOSTSIM_PNG_ENCODER_H

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "host/morv_types.h"

namespace hostsim {

// The rows of a picture to write: 8-bit samples of 1 (gray), 2 (gray and alpha), 3 (RGB) or 4
// (RGBA) channels.
class PngRows {
 public:
  PngRows(int width, int height, int channels)
      : width_(width), height_(height), channels_(channels) {}
  virtual ~PngRows() = default;

  int width() const { return width_; }
  int height() const { return height_; }
  int channels() const { return channels_; }
  std::size_t row_bytes() const { return std::size_t(width_) * std::size_t(channels_); }

  // Puts row y, row_bytes() bytes, into `row`; `scratch` has as many bytes for the reader's own
  // use. Called on the host's threads, several at once for different rows: it only reads.
  virtual void read(int y, guint8 *row, guint8 *scratch) const = 0;

 private:
  int width_, height_, channels_;
};

// Filtered bytes a band holds at most, its filter bytes included; one row when a row is longer.
constexpr std::size_t kPngBandBytes = std::size_t(256) << 10;

// The rows of each band (the last may have fewer) for rows of `row_bytes` bytes.
int png_band_rows(std::size_t row_bytes);

// A chunk of what the file says besides its pixels (a colour profile, a text, ...): its type and
// its data, as the format defines them.
struct PngChunk {
  char type[5];
  std::vector<guint8> data;
};

// Writes `rows` as a PNG file into `file`, at its current position, `chunks` in their order
// after IHDR. False with the reason (the library's words, or "out of memory") when it cannot;
// throws OutOfMemory when the memory budget refuses what the encoding works in (taken before
// anything is written).
bool write_png(std::FILE *file, const PngRows &rows, const std::vector<PngChunk> &chunks,
               std::string &reason);

}  // namespace hostsim

#endif
