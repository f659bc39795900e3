// The host's colour reduction: the colours of a picture gathered into a histogram, a palette of
// at most N colours made from it by median cut, and each pixel given the index of its nearest
// palette colour. Every step is deterministic: the same pixels give the same palette and the
// same indices. A picture of N colours or fewer keeps exactly its own colours. Used by formats
// that write palette files (file-gif-save) and by a conversion of an image to indexed mode.
// Lives in libmorv.
//
// Pixels come in any of the host's layouts: 1 byte a pixel gray, 2 gray and alpha, 3 RGB, 4 RGB
// and alpha. A pixel whose alpha is below half (under 128) is transparent: it takes no part in
// the palette and is given the index the caller reserves for transparency.
#ifndef HOSTSIM_QUANTIZE_H
#define HOSTSIM_QUANTIZE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/morv_types.h"

namespace hostsim {

constexpr int kMaxPaletteColors = 256;

// Whether a pixel of `bpp` bytes is transparent for the palette: it has alpha, below half.
inline bool is_transparent_pixel(const guint8 *pixel, int bpp) {
  return (bpp == 2 || bpp == 4) && pixel[bpp - 1] < 128;
}

// The colours of the opaque pixels added to it, with their counts. It knows every colour
// exactly while there are at most kMaxPaletteColors of them; beyond that it keeps them in bins of
// 6 bits a channel (made then), each with the sum of the exact colours that fell into it.
class ColorHistogram {
 public:
  ColorHistogram();

  // Counts `count` pixels of `bpp` bytes (1 to 4) each, packed.
  void add(const guint8 *pixels, std::size_t count, int bpp);

  std::uint64_t opaque_pixels() const { return opaque_; }
  std::uint64_t transparent_pixels() const { return transparent_; }
  // Whether more than kMaxPaletteColors different colours were added.
  bool has_many_colors() const { return many_; }
  struct Bin {
    std::uint64_t count = 0, red = 0, green = 0, blue = 0;  // sums of the exact channels
  };
  // The different colours added while there are at most kMaxPaletteColors of them, in ascending
  // order of 0xRRGGBB, each a bin of its own; empty once there are more.
  std::vector<Bin> exact_colors() const;
  static constexpr int kBinBits = 6;
  // The bins of a histogram of many colours; empty while it has few.
  const std::vector<Bin> &bins() const { return bins_; }

 private:
  void count_color(guint32 rgb);
  void add_to_bin(guint32 rgb, std::uint64_t count);
  // False when the colour is new and the table is full.
  bool add_exact(guint32 rgb);

  std::vector<Bin> bins_;
  // An open-addressed table of the exact colours (0xRRGGBB, kEmpty for a free slot) and their
  // counts while there are few.
  static constexpr guint32 kEmpty = 0xffffffffu;
  std::vector<guint32> exact_;
  std::vector<std::uint64_t> exact_counts_;
  std::size_t exact_count_ = 0;
  std::size_t last_slot_ = 0;
  bool many_ = false;
  std::uint64_t opaque_ = 0, transparent_ = 0;
  guint32 last_ = kEmpty;  // the colour counted last: runs of one colour skip the table
};

// A palette of at most `max_colors` (1 to kMaxPaletteColors) colours for the histogram's
// pixels, as red, green, blue bytes, three a colour. When the histogram has no more colours than
// that, they are the palette, in ascending order of 0xRRGGBB; otherwise median cut: the box of
// colours whose pixels spread the most (pixels times the length of its longest side) is split at
// its pixels' median across that side, until there are max_colors boxes or none can be split, and
// each box gives the mean of its pixels. Empty for a histogram without opaque pixels.
std::vector<guint8> median_cut_palette(const ColorHistogram &histogram, int max_colors);

// Moves each colour of a palette made for the histogram (red, green, blue bytes) to the mean of
// the histogram's colours nearest to it (the bins' means, weighted by their pixels), `passes`
// times (Lloyd's refinement of a median cut: never a larger squared error); a colour nothing is
// nearest to stays. The result is in ascending order of 0xRRGGBB, without repeats.
std::vector<guint8> refine_palette(const ColorHistogram &histogram, std::vector<guint8> palette,
                                   int passes);

// The nearest colour of a palette for any colour: the least squared distance in RGB, the lowest
// index among equally near ones.
class PaletteMapper {
 public:
  // `palette` holds red, green, blue bytes, 1 to kMaxPaletteColors colours.
  explicit PaletteMapper(const std::vector<guint8> &palette);

  int nearest(guint8 red, guint8 green, guint8 blue) const;
  // The indices of `count` pixels of `bpp` bytes; transparent pixels get `transparent`.
  void map(const guint8 *pixels, std::size_t count, int bpp, guint8 *indices,
           guint8 transparent) const;

 private:
  int search(int red, int green, int blue) const;

  struct Entry {
    int red, green, blue, index;
  };
  std::vector<Entry> by_green_;  // the palette in ascending green (then index)
  // A cache of answers: slot by a hash of the colour, holding 0xRRGGBB << 8 | index (with bit 32
  // set once filled).
  mutable std::vector<std::uint64_t> cache_;
};

}  // namespace hostsim

#endif
