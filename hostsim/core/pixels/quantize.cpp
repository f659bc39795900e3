// The host's colour reduction: histogram, median cut palette and nearest-colour mapping (see
// hostsim/quantize.h).
#include "hostsim/quantize.h"

#include <algorithm>
#include <climits>

namespace hostsim {
namespace {

// Reduces colours in three stages. A histogram counts opaque pixels by exact colour and turns to
// coarse bins once there are too many colours. The median cut then splits those colours into boxes
// and takes each box's mean as a palette colour, and refinement moves the palette towards the
// pixels nearest to it. The mapper finds the nearest palette entry for a pixel; refinement builds
// a new one in each pass, because the palette has changed. Both palette functions read
// exact_colors() and fall back to the bins when it is empty.
constexpr int kBinCount = 1 << (3 * ColorHistogram::kBinBits);
constexpr std::size_t kExactSlots = 1024;  // a power of two, four times kMaxPaletteColors
constexpr std::size_t kCacheSlots = 1 << 16;

// One or two bytes per pixel mean grey, spread over the three channels: 0x80 becomes 0x808080.
inline guint32 rgb_of(const guint8 *pixel, int bpp) {
  if (bpp <= 2) return guint32(pixel[0]) * 0x010101u;
  return guint32(pixel[0]) << 16 | guint32(pixel[1]) << 8 | pixel[2];
}

// The mask works as a remainder only while `slots` is a power of two. The product wraps at 32
// bits, and its lowest 8 bits are dropped.
inline std::size_t slot_of(guint32 rgb, std::size_t slots) {
  return std::size_t((rgb * 2654435761u) >> 8) & (slots - 1);
}

inline int bin_of(guint32 rgb) {
  constexpr int drop = 8 - ColorHistogram::kBinBits;
  int r = int(rgb >> 16) >> drop, g = int((rgb >> 8) & 0xff) >> drop, b = int(rgb & 0xff) >> drop;
  return (r << (2 * ColorHistogram::kBinBits)) | (g << ColorHistogram::kBinBits) | b;
}

// A colour of the median cut: an exact colour, or the pixels of a bin, with their sums.
struct CutEntry {
  int color[3];  // the mean of its pixels, rounded
  std::uint64_t count;
  // Unrounded channel totals, so that a box's mean comes from its pixels and not from means
  // already rounded.
  std::uint64_t sum[3];
};

struct Box {
  // Half-open: `end` is one past the last entry.
  std::size_t begin, end;  // its entries
  std::uint64_t count = 0;
  int low[3] = {255, 255, 255}, high[3] = {0, 0, 0};

  int longest_axis() const {
    int axis = 0;
    for (int c = 1; c < 3; ++c)
      if (high[c] - low[c] > high[axis] - low[axis]) axis = c;
    return axis;
  }
  int range() const {
    int axis = longest_axis();
    return high[axis] - low[axis];
  }
  // Entries that all share one colour have range 0 and cannot be told apart by a cut, however many
  // there are.
  bool splittable() const { return end - begin >= 2 && range() > 0; }
};

Box make_box(const std::vector<CutEntry> &entries, std::size_t begin, std::size_t end) {
  Box box{begin, end};
  for (std::size_t i = begin; i < end; ++i) {
    box.count += entries[i].count;
    for (int c = 0; c < 3; ++c) {
      box.low[c] = std::min(box.low[c], entries[i].color[c]);
      box.high[c] = std::max(box.high[c], entries[i].color[c]);
    }
  }
  return box;
}

// Rounds to nearest, halves upwards: sum 5 over count 2 gives (5 + 1) / 2 = 3. `count` must not be
// 0.
guint8 mean(std::uint64_t sum, std::uint64_t count) {
  return guint8(std::min<std::uint64_t>(255, (sum + count / 2) / count));
}

}  // namespace

ColorHistogram::ColorHistogram() : exact_(kExactSlots, kEmpty), exact_counts_(kExactSlots, 0) {}

// Open addressing with linear probing. The table never holds more than kMaxPaletteColors colours,
// so a free slot always ends the probe. A known colour is still counted when the table is full;
// only a new one returns false, and then nothing has changed.
bool ColorHistogram::add_exact(guint32 rgb) {
  std::size_t slot = slot_of(rgb, kExactSlots);
  while (exact_[slot] != kEmpty) {
    if (exact_[slot] == rgb) {
      ++exact_counts_[slot];
      last_slot_ = slot;
      return true;
    }
    slot = (slot + 1) & (kExactSlots - 1);
  }
  if (exact_count_ == std::size_t(kMaxPaletteColors)) return false;
  exact_[slot] = rgb;
  exact_counts_[slot] = 1;
  ++exact_count_;
  last_slot_ = slot;
  return true;
}

// Weighted by `count`, so a colour moved from the exact table with its count leaves the same sums
// as its pixels added one by one: red 10 counted 3 times adds 30.
void ColorHistogram::add_to_bin(guint32 rgb, std::uint64_t count) {
  Bin &bin = bins_[std::size_t(bin_of(rgb))];
  bin.count += count;
  bin.red += (rgb >> 16) * count;
  bin.green += ((rgb >> 8) & 0xff) * count;
  bin.blue += (rgb & 0xff) * count;
}

void ColorHistogram::count_color(guint32 rgb) {
  // Must come before the shortcut below: after the switch the exact tables are empty and
  // last_slot_ points into nothing.
  if (many_) {
    add_to_bin(rgb, 1);
    return;
  }
  // Runs of one colour skip the hash. last_slot_ stays valid because entries never move within the
  // table.
  if (rgb == last_) {
    ++exact_counts_[last_slot_];
    return;
  }
  if (add_exact(rgb)) {
    last_ = rgb;
    return;
  }
  // One colour too many: the colours so far go into the bins, and from now on every one.
  many_ = true;
  bins_.assign(kBinCount, Bin());
  for (std::size_t slot = 0; slot < kExactSlots; ++slot)
    if (exact_[slot] != kEmpty) add_to_bin(exact_[slot], exact_counts_[slot]);
  // Swapping with an empty vector releases the storage, which clear() would keep.
  std::vector<guint32>().swap(exact_);
  std::vector<std::uint64_t>().swap(exact_counts_);
  // This colour was refused by the table, so the loop above has not carried it over.
  add_to_bin(rgb, 1);
}

void ColorHistogram::add(const guint8 *pixels, std::size_t count, int bpp) {
  for (std::size_t p = 0; p < count; ++p, pixels += bpp) {
    if (is_transparent_pixel(pixels, bpp)) {
      ++transparent_;
      continue;
    }
    ++opaque_;
    count_color(rgb_of(pixels, bpp));
  }
}

// Empty once the colours have gone into bins, which callers take as the sign to use bins().
// Sorting by colour makes the result independent of hash order.
std::vector<ColorHistogram::Bin> ColorHistogram::exact_colors() const {
  std::vector<std::pair<guint32, std::uint64_t>> found;
  if (!many_)
    for (std::size_t slot = 0; slot < kExactSlots; ++slot)
      if (exact_[slot] != kEmpty) found.emplace_back(exact_[slot], exact_counts_[slot]);
  std::sort(found.begin(), found.end());
  std::vector<Bin> colors;
  for (const auto &[rgb, count] : found)
    colors.push_back(
        {count, (rgb >> 16) * count, ((rgb >> 8) & 0xff) * count, (rgb & 0xff) * count});
  return colors;
}

std::vector<guint8> median_cut_palette(const ColorHistogram &histogram, int max_colors) {
  std::vector<guint8> palette;
  max_colors = std::clamp(max_colors, 1, kMaxPaletteColors);
  if (histogram.opaque_pixels() == 0) return palette;
  const std::vector<ColorHistogram::Bin> exact = histogram.exact_colors();
  if (!exact.empty() && exact.size() <= std::size_t(max_colors)) {
    for (const ColorHistogram::Bin &color : exact) {
      palette.push_back(mean(color.red, color.count));
      palette.push_back(mean(color.green, color.count));
      palette.push_back(mean(color.blue, color.count));
    }
    return palette;
  }

  // The colours of a few-coloured picture take part exactly; those of a many-coloured one as the
  // means of their bins.
  std::vector<CutEntry> entries;
  for (const ColorHistogram::Bin &bin : exact.empty() ? histogram.bins() : exact) {
    if (bin.count == 0) continue;
    CutEntry entry{
        {mean(bin.red, bin.count), mean(bin.green, bin.count), mean(bin.blue, bin.count)},
        bin.count,
        {bin.red, bin.green, bin.blue}};
    entries.push_back(entry);
  }

  std::vector<Box> boxes{make_box(entries, 0, entries.size())};
  while (boxes.size() < std::size_t(max_colors)) {
    std::size_t best = boxes.size();
    std::uint64_t best_score = 0;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      if (!boxes[i].splittable()) continue;
      // Favours boxes that are both populous and wide; on equal scores the earlier box stays
      // chosen.
      std::uint64_t score = boxes[i].count * std::uint64_t(boxes[i].range());
      if (best == boxes.size() || score > best_score) {
        best = i;
        best_score = score;
      }
    }
    if (best == boxes.size()) break;
    // A copy, since boxes[best] is overwritten below while box.end is still needed. Sorting
    // touches this box's entries alone, so the ranges of the others stay valid.
    Box box = boxes[best];
    const int axis = box.longest_axis();
    std::stable_sort(
        entries.begin() + std::ptrdiff_t(box.begin), entries.begin() + std::ptrdiff_t(box.end),
        [axis](const CutEntry &a, const CutEntry &b) { return a.color[axis] < b.color[axis]; });
    // The first entry that takes the count past half its box's pixels ends the lower box.
    std::uint64_t below = 0;
    std::size_t split = box.begin + 1;
    for (std::size_t i = box.begin; i < box.end; ++i) {
      below += entries[i].count;
      // Exactly half is enough: counts 2, 1, 1 give 4 >= 4 at the first entry, so one entry goes
      // below.
      if (2 * below >= box.count) {
        split = i + 1;
        break;
      }
    }
    // Keeps both halves non-empty. Counts 1, 1, 6 reach half only at the last entry, giving begin
    // + 3, which is pulled back to begin + 2. An empty box would make mean() divide by zero.
    split = std::clamp(split, box.begin + 1, box.end - 1);
    boxes[best] = make_box(entries, box.begin, split);
    boxes.insert(boxes.begin() + std::ptrdiff_t(best) + 1, make_box(entries, split, box.end));
  }

  std::vector<guint32> colors;
  for (const Box &box : boxes) {
    std::uint64_t sum[3] = {0, 0, 0};
    for (std::size_t i = box.begin; i < box.end; ++i)
      for (int c = 0; c < 3; ++c) sum[c] += entries[i].sum[c];
    colors.push_back(guint32(mean(sum[0], box.count)) << 16 |
                     guint32(mean(sum[1], box.count)) << 8 | mean(sum[2], box.count));
  }
  std::sort(colors.begin(), colors.end());
  // Different boxes can round to the same colour, so the palette may be shorter than max_colors.
  colors.erase(std::unique(colors.begin(), colors.end()), colors.end());
  for (guint32 rgb : colors) {
    palette.push_back(guint8(rgb >> 16));
    palette.push_back(guint8(rgb >> 8));
    palette.push_back(guint8(rgb));
  }
  return palette;
}

// Each pass assigns every colour to its nearest entry, then moves each entry to the mean of what
// it received. The result is sorted and without duplicates even with no passes, so its indices
// need not match those of the palette passed in.
std::vector<guint8> refine_palette(const ColorHistogram &histogram, std::vector<guint8> palette,
                                   int passes) {
  const std::vector<ColorHistogram::Bin> exact = histogram.exact_colors();
  const std::vector<ColorHistogram::Bin> &colors = exact.empty() ? histogram.bins() : exact;
  for (int pass = 0; pass < passes && !palette.empty(); ++pass) {
    const PaletteMapper mapper(palette);
    std::vector<ColorHistogram::Bin> sums(palette.size() / 3);
    for (const ColorHistogram::Bin &bin : colors) {
      if (bin.count == 0) continue;
      ColorHistogram::Bin &sum = sums[std::size_t(mapper.nearest(
          mean(bin.red, bin.count), mean(bin.green, bin.count), mean(bin.blue, bin.count)))];
      sum.count += bin.count;
      sum.red += bin.red;
      sum.green += bin.green;
      sum.blue += bin.blue;
    }
    for (std::size_t i = 0; i < sums.size(); ++i) {
      // An entry that attracted no colour keeps its old value; it has no mean.
      if (sums[i].count == 0) continue;
      palette[3 * i] = mean(sums[i].red, sums[i].count);
      palette[3 * i + 1] = mean(sums[i].green, sums[i].count);
      palette[3 * i + 2] = mean(sums[i].blue, sums[i].count);
    }
  }
  std::vector<guint32> sorted;
  for (std::size_t i = 0; i + 2 < palette.size(); i += 3)
    sorted.push_back(guint32(palette[i]) << 16 | guint32(palette[i + 1]) << 8 | palette[i + 2]);
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  std::vector<guint8> result;
  for (guint32 rgb : sorted)
    result.insert(result.end(), {guint8(rgb >> 16), guint8(rgb >> 8), guint8(rgb)});
  return result;
}

// A zero cache word means empty. Each entry carries its palette position, because sorting by green
// loses it; an incomplete last triple is ignored.
PaletteMapper::PaletteMapper(const std::vector<guint8> &palette) : cache_(kCacheSlots, 0) {
  for (std::size_t i = 0; i + 2 < palette.size() && i / 3 < std::size_t(kMaxPaletteColors); i += 3)
    by_green_.push_back({palette[i], palette[i + 1], palette[i + 2], int(i / 3)});
  std::stable_sort(by_green_.begin(), by_green_.end(),
                   [](const Entry &a, const Entry &b) { return a.green < b.green; });
}

int PaletteMapper::search(int red, int green, int blue) const {
  const int count = int(by_green_.size());
  if (count == 0) return 0;
  int start = int(std::lower_bound(by_green_.begin(), by_green_.end(), green,
                                   [](const Entry &e, int g) { return e.green < g; }) -
                  by_green_.begin());
  int best_distance = INT_MAX, best_index = INT_MAX;
  auto consider = [&](const Entry &e) {
    int dr = e.red - red, dg = e.green - green, db = e.blue - blue;
    int distance = dr * dr + dg * dg + db * db;
    // Ties go to the lowest palette index, so the answer does not depend on the order of the
    // visit.
    if (distance < best_distance || (distance == best_distance && e.index < best_index)) {
      best_distance = distance;
      best_index = e.index;
    }
  };
  // Outwards from the colour's green in both directions, each while its green alone is not
  // farther than the best found.
  int up = start, down = start - 1;
  while (up < count || down >= 0) {
    if (up < count) {
      // With a best distance of 25, a green 6 away (36) ends this direction, while one 5 away (25)
      // is still looked at, as it may tie with a lower index.
      int dg = by_green_[std::size_t(up)].green - green;
      if (dg * dg > best_distance)
        up = count;
      else
        consider(by_green_[std::size_t(up++)]);
    }
    if (down >= 0) {
      int dg = green - by_green_[std::size_t(down)].green;
      if (dg * dg > best_distance)
        down = -1;
      else
        consider(by_green_[std::size_t(down--)]);
    }
  }
  return best_index;
}

int PaletteMapper::nearest(guint8 red, guint8 green, guint8 blue) const {
  guint32 rgb = guint32(red) << 16 | guint32(green) << 8 | blue;
  // One word per slot: bit 32 marks it used, bits 8 to 31 hold the colour, bits 0 to 7 the index.
  // Colour 0x102030 with index 5 is stored as 0x110203005. The mark tells black with index 0 from
  // an empty slot. A colliding colour simply overwrites. This const method writes the cache, so
  // threads sharing a mapper need a lock.
  std::uint64_t &slot = cache_[slot_of(rgb, kCacheSlots)];
  if ((slot >> 32) && (guint32(slot >> 8) & 0xffffffu) == rgb) return int(slot & 0xff);
  int index = search(red, green, blue);
  slot = std::uint64_t(1) << 32 | std::uint64_t(rgb) << 8 | std::uint64_t(index);
  return index;
}

// Transparent pixels get `transparent` as given, without a search; `indices` needs room for
// `count` bytes.
void PaletteMapper::map(const guint8 *pixels, std::size_t count, int bpp, guint8 *indices,
                        guint8 transparent) const {
  for (std::size_t p = 0; p < count; ++p, pixels += bpp) {
    if (is_transparent_pixel(pixels, bpp))
      indices[p] = transparent;
    else if (bpp <= 2)
      indices[p] = guint8(nearest(pixels[0], pixels[0], pixels[0]));
    else
      indices[p] = guint8(nearest(pixels[0], pixels[1], pixels[2]));
  }
}

}  // namespace hostsim
