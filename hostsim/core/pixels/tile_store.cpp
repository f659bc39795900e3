// Tiled pixel storage.
#include "hostsim/tile_store.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace hostsim {

namespace {

// Rounds up, so a partly covered tile still counts: with tiles of 64, 64 pixels need 1 and 65 need
// 2.
int tiles_for(int pixels, int tile) { return (pixels + tile - 1) / tile; }

// Writes of more than the caches hold bypass them: ordinary stores would first read every
// destination line from memory. glibc's memcpy does the same for its own large copies.
constexpr std::size_t kStreamingBytes = std::size_t(8) << 20;

// Streams only spans of 64 bytes or more and leaves the rest to memcpy. It issues no fence itself;
// the caller runs finish_streaming() once after its last row.
void copy_row(guint8 *out, const guint8 *in, std::size_t bytes, bool streaming) {
#ifdef __SSE2__
  if (streaming && bytes >= 64) {
    // The distance to the next 16-byte boundary: an address ending in hex 5 gives 11, an aligned
    // one 0. _mm_stream_si128 faults on an unaligned destination, so these bytes must go first. At
    // most 15 are taken, fewer than the 64 already checked for.
    std::size_t i = (16 - (reinterpret_cast<std::uintptr_t>(out) & 15)) & 15;
    std::memcpy(out, in, i);  // up to the first aligned byte
    for (; i + 64 <= bytes; i += 64) {
      const __m128i *from = reinterpret_cast<const __m128i *>(in + i);
      __m128i *to = reinterpret_cast<__m128i *>(out + i);
      // Only the destination was aligned, so the source needs unaligned loads.
      __m128i a = _mm_loadu_si128(from), b = _mm_loadu_si128(from + 1);
      __m128i c = _mm_loadu_si128(from + 2), d = _mm_loadu_si128(from + 3);
      _mm_stream_si128(to, a);
      _mm_stream_si128(to + 1, b);
      _mm_stream_si128(to + 2, c);
      _mm_stream_si128(to + 3, d);
    }
    for (; i + 16 <= bytes; i += 16)
      _mm_stream_si128(reinterpret_cast<__m128i *>(out + i),
                       _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i)));
    // The last 0 to 15 bytes, too few for a 16-byte store.
    std::memcpy(out + i, in + i, bytes - i);
    return;
  }
#else
  (void)streaming;
#endif
  std::memcpy(out, in, bytes);
}

// Asks for the `bytes` at `line` ahead of their use: a row read or write touches one row of
// every tile across the store, more streams than the hardware prefetcher follows, and the next
// call is most likely the row below.
void prefetch(const guint8 *line, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; i += 64) __builtin_prefetch(line + i);
}

// Rows of a tile the prefetch runs ahead of the current one.
constexpr int kPrefetchRows = 2;

// Where the first pixel of `part` lies in a buffer laid out for `rect`.
std::size_t buffer_offset(const Rect &part, const Rect &rect, std::size_t stride, int bpp) {
  // `part` starts at or after `rect`, so both differences are non-negative. They are taken in 64
  // bits because a rect far left of the store can make them exceed int. With rect.x = -3, part.x =
  // 0 and 4 bytes per pixel, the column term is 12.
  return std::size_t(std::int64_t(part.y) - rect.y) * stride +
         std::size_t(std::int64_t(part.x) - rect.x) * bpp;
}

// One pixel of 1 to 4 bytes.
void copy_pixel(guint8 *out, const guint8 *in, int bpp) {
  // Each case has a constant size, which lets the compiler use plain moves in place of a library
  // call per pixel.
  switch (bpp) {
    case 4:
      std::memcpy(out, in, 4);
      break;
    case 3:
      std::memcpy(out, in, 3);
      break;
    case 2:
      std::memcpy(out, in, 2);
      break;
    default:
      *out = *in;
      break;
  }
}

// Makes streamed stores visible in order with the ones that follow.
void finish_streaming() {
#ifdef __SSE2__
  // Streaming stores are weakly ordered; without the fence another thread could see a later
  // ordinary store before the pixels.
  _mm_sfence();
#endif
}

}  // namespace

// An unknown type gives 0, a size the TileStore constructor turns into a store without tiles.
int drawable_type_bpp(int drawable_type) {
  static const int bpp[] = {3, 4, 1, 2, 1, 2};
  return drawable_type >= 0 && drawable_type < 6 ? bpp[drawable_type] : 0;
}

TileStore::TileStore(int width, int height, int bpp) {
  // Bad dimensions leave the store with no tile slots and nothing reserved.
  if (width < 1 || height < 1 || bpp < 1 || bpp > 4) return;
  // Accounts for the full pixel size up front, although tiles are allocated only when first
  // needed. Each factor is converted before multiplying, so the product is not formed in int.
  reserved_ = PixelReservation(ByteCount(width) * ByteCount(height) * ByteCount(bpp));
  width_ = width;
  height_ = height;
  bpp_ = bpp;
  cols_ = tiles_for(width, kTileWidth);
  rows_ = tiles_for(height, kTileHeight);
  // Every slot starts null. A null tile stands for one full of zeros, and the reading methods keep
  // to that rule.
  tiles_.resize(std::size_t(cols_) * rows_);
}

// Deep copy that stays sparse: null slots remain null, and only allocated tiles get their own
// buffer.
TileStore::TileStore(const TileStore &other)
    : width_(other.width_),
      height_(other.height_),
      bpp_(other.bpp_),
      cols_(other.cols_),
      rows_(other.rows_),
      reserved_(other.reserved_),
      tiles_(other.tiles_.size()) {
  for (int n = 0; n < tile_count(); ++n) {
    if (!other.tiles_[n]) continue;
    std::size_t size = tile_size(n);
    tiles_[n].reset(new guint8[size]);
    std::memcpy(tiles_[n].get(), other.tiles_[n].get(), size);
  }
}

TileStore &TileStore::operator=(const TileStore &other) {
  // The copy is completed in a temporary before it is moved in, so an exception while copying
  // leaves this store as it was. This needs the class to have a move assignment; without one the
  // line would call itself.
  if (this != &other) *this = TileStore(other);
  return *this;
}

int TileStore::tile_width(int col) const {
  if (col < 0 || col >= cols_) return 0;
  // The last column takes what is left: a width of 150 with tiles of 64 gives 3 columns, the last
  // 150 - 128 = 22 wide.
  return col < cols_ - 1 ? kTileWidth : width_ - kTileWidth * (cols_ - 1);
}

int TileStore::tile_height(int row) const {
  if (row < 0 || row >= rows_) return 0;
  return row < rows_ - 1 ? kTileHeight : height_ - kTileHeight * (rows_ - 1);
}

// Tiles are packed, with no padding between rows, so edge tiles take fewer bytes. The 0 for a
// number out of range serves read_tile and write_tile as their bounds check.
std::size_t TileStore::tile_size(int tile_num) const {
  if (tile_num < 0 || tile_num >= tile_count()) return 0;
  return std::size_t(tile_width(tile_num % cols_)) * tile_height(tile_num / cols_) * bpp_;
}

Rect TileStore::tile_rect(int tile_num) const {
  if (tile_num < 0 || tile_num >= tile_count()) return Rect{};
  int col = tile_num % cols_, row = tile_num / cols_;
  return Rect{col * kTileWidth, row * kTileHeight, tile_width(col), tile_height(row)};
}

// Cuts the rectangle to the store: x = -5 with width 10 becomes x = 0 with width 5. The results
// lie between 0 and the store's size, so they fit int again.
Rect TileStore::clip(const Rect &rect) const {
  if (rect.empty()) return Rect{};
  // 64-bit: x + width may leave the int range.
  std::int64_t x0 = std::max<std::int64_t>(rect.x, 0);
  std::int64_t y0 = std::max<std::int64_t>(rect.y, 0);
  std::int64_t x1 = std::min<std::int64_t>(std::int64_t(rect.x) + rect.width, width_);
  std::int64_t y1 = std::min<std::int64_t>(std::int64_t(rect.y) + rect.height, height_);
  if (x0 >= x1 || y0 >= y1) return Rect{};
  return Rect{int(x0), int(y0), int(x1 - x0), int(y1 - y0)};
}

// Does no bounds check; callers pass a row and column inside the grid.
guint8 *TileStore::tile_for_write(int row, int col) {
  std::unique_ptr<guint8[]> &tile = tiles_[std::size_t(row) * cols_ + col];
  // The trailing () zeroes the new tile, so a write covering part of it leaves the other pixels
  // reading as zero, just as they did while the slot was null.
  if (!tile) tile.reset(new guint8[std::size_t(tile_width(col)) * tile_height(row) * bpp_]());
  return tile.get();
}

bool TileStore::read_pixel(int x, int y, guint8 *pixel) const {
  // Outside the store `pixel` is left untouched. Inside, the 1x1 rectangle takes the single-row
  // path of read_rect.
  if (!contains(x, y)) return false;
  return !read_rect(Rect{x, y, 1, 1}, pixel).empty();
}

bool TileStore::write_pixel(int x, int y, const guint8 *pixel) {
  if (!contains(x, y)) return false;
  return !write_rect(Rect{x, y, 1, 1}, pixel).empty();
}

// Reads go tile by tile, so that each tile's pointer and row length are found once and its
// rows are plain memcpys. (Streaming stores do not pay here: a read mostly fills a new str whose
// pages are not yet mapped.)
template <typename Copy>
void TileStore::for_each_tile_span(const Rect &part, Copy copy) const {
  // Needs a clipped, non-empty part. The index is that of the last pixel: with tiles of 64, rows 0
  // to 63 end in tile row 63 / 64 = 0, where 64 / 64 would add an empty one.
  const int last_row = (part.y + part.height - 1) / kTileHeight;
  const int last_col = (part.x + part.width - 1) / kTileWidth;
  for (int row = part.y / kTileHeight; row <= last_row; ++row) {
    const int y0 = std::max(part.y, row * kTileHeight);
    const int y1 = std::min(part.y + part.height, (row + 1) * kTileHeight);
    for (int col = part.x / kTileWidth; col <= last_col; ++col) {
      const int x0 = std::max(part.x, col * kTileWidth);
      const int x1 = std::min(part.x + part.width, (col + 1) * kTileWidth);
      // The span is in store coordinates; the callback subtracts the tile's origin.
      copy(row, col, Rect{x0, y0, x1 - x0, y1 - y0});
    }
  }
}

// How many rows below row y of the store its tile row still has, up to kPrefetchRows.
int TileStore::prefetch_rows(int y) const {
  // The rows of the next tile row lie in another allocation, so the distance stops at this tile's
  // last row. In a tile 64 high, row 10 gives 2, row 62 gives 1 and row 63 gives 0.
  return std::min(kPrefetchRows, tile_height(y / kTileHeight) - 1 - y % kTileHeight);
}

// The part of one pixel row across the tiles of its band, with no per-tile set-up beyond the
// tile's pointer.
template <typename Copy>
void TileStore::for_each_row_span(const Rect &part, Copy copy) const {
  // Meant for a part one pixel high: only part.y is used, and part.height is ignored.
  const int row = part.y / kTileHeight;
  const int tile_y = part.y - row * kTileHeight;
  const int end = part.x + part.width;
  for (int col = part.x / kTileWidth, x = part.x; x < end; ++col) {
    const int x1 = std::min(end, (col + 1) * kTileWidth);
    // Worked out per tile, because the last column can be narrower and its rows are then shorter.
    const std::size_t tile_stride = std::size_t(tile_width(col)) * bpp_;
    const std::size_t offset =
        std::size_t(tile_y) * tile_stride + std::size_t(x - col * kTileWidth) * bpp_;
    copy(row, col, offset, tile_stride, std::size_t(x1 - x) * bpp_);
    // From the second tile on, x is the tile's left edge, so the column term of the offset is 0.
    x = x1;
  }
}

// Returns the part that was inside the store; bytes of the buffer that belong to pixels outside it
// are not touched. Single rows and single columns have their own paths, which avoid the set-up per
// tile span or the memcpy call per pixel.
Rect TileStore::read_rect(const Rect &rect, guint8 *buffer, std::size_t stride) const {
  Rect part = clip(rect);
  if (part.empty()) return part;
  // A stride of 0 means packed rows of the requested width, not the clipped one, since the buffer
  // is laid out for the whole `rect`.
  if (stride == 0) stride = std::size_t(rect.width) * bpp_;
  if (part.height == 1) {
    guint8 *out = buffer + buffer_offset(part, rect, stride, bpp_);
    const int ahead = prefetch_rows(part.y);
    for_each_row_span(part, [&](int row, int col, std::size_t offset, std::size_t tile_stride,
                                std::size_t bytes) {
      if (const guint8 *tile = tile_or_null(row, col)) {
        if (ahead > 0) prefetch(tile + offset + ahead * tile_stride, bytes);
        std::memcpy(out, tile + offset, bytes);
      } else {
        std::memset(out, 0, bytes);
      }
      // Neighbouring spans of a row touch in the buffer, so the output just moves on by the bytes
      // copied.
      out += bytes;
    });
    return part;
  }
  // One tile lookup serves a run of rows; within it the input steps by the tile's row length and
  // the output by the caller's stride.
  if (part.width == 1) {
    const int x = part.x, col = x / kTileWidth;
    const std::size_t tile_stride = std::size_t(tile_width(col)) * bpp_;
    guint8 *out = buffer + buffer_offset(part, rect, stride, bpp_);
    for (int y = part.y; y < part.y + part.height;) {
      const int row = y / kTileHeight, y1 = std::min(part.y + part.height, (row + 1) * kTileHeight);
      const guint8 *tile = tile_or_null(row, col);
      const guint8 *in = tile ? tile + std::size_t(y - row * kTileHeight) * tile_stride +
                                    std::size_t(x - col * kTileWidth) * bpp_
                              : nullptr;
      for (; y < y1; ++y, out += stride) {
        if (in) {
          copy_pixel(out, in, bpp_);
          in += tile_stride;
        } else {
          std::memset(out, 0, bpp_);
        }
      }
    }
    return part;
  }
  for_each_tile_span(part, [&](int row, int col, const Rect &span) {
    const std::size_t bytes = std::size_t(span.width) * bpp_;
    const std::size_t tile_stride = std::size_t(tile_width(col)) * bpp_;
    guint8 *out = buffer + std::size_t(std::int64_t(span.y) - rect.y) * stride +
                  std::size_t(std::int64_t(span.x) - rect.x) * bpp_;
    const guint8 *tile = tile_or_null(row, col);
    // Zeros are supplied without allocating, so reading does not use up memory for tiles.
    if (!tile) {
      for (int y = 0; y < span.height; ++y, out += stride) std::memset(out, 0, bytes);
      return;
    }
    const guint8 *in = tile + std::size_t(span.y - row * kTileHeight) * tile_stride +
                       std::size_t(span.x - col * kTileWidth) * bpp_;
    for (int y = 0; y < span.height; ++y, out += stride, in += tile_stride)
      std::memcpy(out, in, bytes);
  });
  return part;
}

// Row by row through each band of tiles, so that the buffer is read in order (in groups of
// tiles whose spans are worked out once per band); large writes stream past the caches.
Rect TileStore::write_rect(const Rect &rect, const guint8 *buffer, std::size_t stride) {
  // Pixels outside the store are dropped, and the returned part tells the caller what was written.
  // Touched tiles are allocated even if the bytes written are zero.
  Rect part = clip(rect);
  if (part.empty()) return part;
  if (stride == 0) stride = std::size_t(rect.width) * bpp_;
  if (part.height == 1) {
    const guint8 *in = buffer + buffer_offset(part, rect, stride, bpp_);
    const int ahead = prefetch_rows(part.y);
    for_each_row_span(part, [&](int row, int col, std::size_t offset, std::size_t tile_stride,
                                std::size_t bytes) {
      guint8 *tile = tile_for_write(row, col);
      if (ahead > 0) prefetch(tile + offset + ahead * tile_stride, bytes);
      std::memcpy(tile + offset, in, bytes);
      in += bytes;
    });
    return part;
  }
  if (part.width == 1) {
    const int x = part.x, col = x / kTileWidth;
    const std::size_t tile_stride = std::size_t(tile_width(col)) * bpp_;
    const guint8 *in = buffer + buffer_offset(part, rect, stride, bpp_);
    for (int y = part.y; y < part.y + part.height;) {
      const int row = y / kTileHeight, y1 = std::min(part.y + part.height, (row + 1) * kTileHeight);
      guint8 *out = tile_for_write(row, col) + std::size_t(y - row * kTileHeight) * tile_stride +
                    std::size_t(x - col * kTileWidth) * bpp_;
      for (; y < y1; ++y, in += stride, out += tile_stride) copy_pixel(out, in, bpp_);
    }
    return part;
  }
  // Decided on the size of the whole write, not of one row: 2048x1024 pixels of 4 bytes are
  // 8,388,608 bytes and just reach the limit.
  const bool streaming = std::size_t(part.width) * part.height * bpp_ >= kStreamingBytes;
  const int first_col = part.x / kTileWidth, last_col = (part.x + part.width - 1) / kTileWidth;
  // Bounds the span table so that it can live on the stack. A write across 100 tile columns runs
  // as groups of 64 and 36 in each band.
  constexpr int kGroup = 64;
  struct Span {
    guint8 *start;  // the span's first byte in the tile's top row
    std::size_t tile_stride, bytes;
  } spans[kGroup];
  for (int row = part.y / kTileHeight; row <= (part.y + part.height - 1) / kTileHeight; ++row) {
    const int y0 = std::max(part.y, row * kTileHeight);
    const int y1 = std::min(part.y + part.height, (row + 1) * kTileHeight);
    for (int group = first_col; group <= last_col; group += kGroup) {
      const int count = std::min(kGroup, last_col - group + 1);
      for (int i = 0; i < count; ++i) {
        const int col = group + i;
        const int x0 = std::max(part.x, col * kTileWidth);
        const int x1 = std::min(part.x + part.width, (col + 1) * kTileWidth);
        const std::size_t tile_stride = std::size_t(tile_width(col)) * bpp_;
        // Allocation happens here, before the row loop, so the copying below works on ready
        // pointers.
        spans[i] = Span{tile_for_write(row, col) + std::size_t(x0 - col * kTileWidth) * bpp_,
                        tile_stride, std::size_t(x1 - x0) * bpp_};
      }
      // Only the first group can begin inside a tile; there part.x is the larger value, and later
      // groups start on a tile edge.
      const int group_x = std::max(part.x, group * kTileWidth);
      for (int y = y0; y < y1; ++y) {
        // Found afresh for each row, because after the spans `in` stands at the end of this group
        // and not at its start in the next row.
        const guint8 *in = buffer + std::size_t(std::int64_t(y) - rect.y) * stride +
                           std::size_t(std::int64_t(group_x) - rect.x) * bpp_;
        const std::size_t tile_y = std::size_t(y - row * kTileHeight);
        for (int i = 0; i < count; ++i) {
          copy_row(spans[i].start + tile_y * spans[i].tile_stride, in, spans[i].bytes, streaming);
          in += spans[i].bytes;
        }
      }
    }
  }
  // One fence after the last band covers the streamed rows of the whole write.
  if (streaming) finish_streaming();
  return part;
}

// The buffer must hold tile_size(tile_num) bytes, packed at the tile's own width. For a number out
// of range it is left untouched.
bool TileStore::read_tile(int tile_num, guint8 *buffer) const {
  std::size_t size = tile_size(tile_num);
  if (size == 0) return false;
  if (const guint8 *tile = tiles_[tile_num].get())
    std::memcpy(buffer, tile, size);
  else
    std::memset(buffer, 0, size);
  return true;
}

bool TileStore::write_tile(int tile_num, const guint8 *buffer) {
  std::size_t size = tile_size(tile_num);
  // Must come before tile_for_write, which indexes the slots unchecked.
  if (size == 0) return false;
  std::memcpy(tile_for_write(tile_num / cols_, tile_num % cols_), buffer, size);
  return true;
}

// Allocates a zeroed tile if there is none, so even a caller that only looks uses memory;
// written_tile_data does not. The pointer ends with the tile, for example at clear() or a fill
// with zeros.
guint8 *TileStore::tile_data(int tile_num) {
  if (tile_num < 0 || tile_num >= tile_count()) return nullptr;
  return tile_for_write(tile_num / cols_, tile_num % cols_);
}

// Null has two meanings here: a number out of range, or a tile not allocated, whose pixels are
// zero.
const guint8 *TileStore::written_tile_data(int tile_num) const {
  if (tile_num < 0 || tile_num >= tile_count()) return nullptr;
  return tiles_[std::size_t(tile_num)].get();
}

void TileStore::fill(const guint8 *pixel) {
  // A zero pixel needs no tiles, so filling with it frees memory instead of allocating the whole
  // store.
  if (std::all_of(pixel, pixel + bpp_, [](guint8 byte) { return byte == 0; })) {
    clear();
    return;
  }
  for (int n = 0; n < tile_count(); ++n) {
    guint8 *tile = tile_for_write(n / cols_, n % cols_);
    std::size_t size = tile_size(n);
    for (std::size_t i = 0; i < size; i += bpp_) std::memcpy(tile + i, pixel, bpp_);
  }
}

void TileStore::clear() {
  // The slots stay, only their buffers go, so the grid keeps its size and later writes allocate
  // again. The reservation is not reduced.
  for (auto &tile : tiles_) tile.reset();
}

// Counts allocated tiles, whatever they hold: one written with zeros still counts.
int TileStore::tiles_in_memory() const {
  return int(
      std::count_if(tiles_.begin(), tiles_.end(), [](const auto &tile) { return bool(tile); }));
}

// Takes the store's first pixel as the candidate and compares the rest with it. `pixel` is
// overwritten even when the answer is false, except for a store without tiles.
bool TileStore::uniform(guint8 *pixel) const {
  if (tile_count() == 0) return false;
  std::memset(pixel, 0, std::size_t(bpp_));
  const guint8 *first = tiles_[0].get();
  if (first) std::memcpy(pixel, first, std::size_t(bpp_));
  // One row of the widest tile made of the pixel, to compare tile rows with.
  std::vector<guint8> row(std::size_t(kTileWidth) * bpp_);
  for (std::size_t i = 0; i < row.size(); i += bpp_) std::memcpy(&row[i], pixel, bpp_);
  const bool zero = std::all_of(pixel, pixel + bpp_, [](guint8 byte) { return byte == 0; });
  for (int n = 0; n < tile_count(); ++n) {
    const guint8 *tile = tiles_[n].get();
    if (!tile) {
      // A null tile is all zeros, so it matches only a zero candidate.
      if (!zero) return false;
      continue;
    }
    // Narrower edge tiles compare with just the start of the prepared row, which repeats the pixel
    // from its first byte.
    const std::size_t stride = std::size_t(tile_width(n % cols_)) * bpp_;
    const int rows = tile_height(n / cols_);
    for (int y = 0; y < rows; ++y)
      if (std::memcmp(tile + std::size_t(y) * stride, row.data(), stride) != 0) return false;
  }
  return true;
}

// Both ends are inclusive and clamped to the grid: -3 to 1 handles rows 0 and 1. Tiles that exist
// keep their contents.
void TileStore::allocate_tile_rows(int first, int last) {
  for (int row = std::max(first, 0); row <= std::min(last, rows_ - 1); ++row)
    for (int col = 0; col < cols_; ++col) {
      std::unique_ptr<guint8[]> &tile = tiles_[std::size_t(row) * cols_ + col];
      // Unlike in tile_for_write there is no trailing (), so new tiles hold indeterminate bytes.
      // The caller has to write every pixel of them before anything reads them.
      if (!tile) tile.reset(new guint8[std::size_t(tile_width(col)) * tile_height(row) * bpp_]);
    }
}

}  // namespace hostsim
