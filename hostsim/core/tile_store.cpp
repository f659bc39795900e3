// Tiled pixel storage.
#include "hostsim/tile_store.h"

#include <algorithm>
#include <cstring>

namespace hostsim {

namespace {

// Stores an image's pixels in a row-by-row grid of tiles whose memory is allocated on first write;
// a missing tile stands for zeros. Rectangle calls clip the request to the store and then copy,
// line by line, one span per tile crossed. Single-pixel calls go through the same path, while
// whole-tile calls address a tile by number. Writers obtain memory from tile_for_write, readers
// leave missing tiles missing, and clearing simply drops the tiles.
int tiles_for(int pixels, int tile) { return (pixels + tile - 1) / tile; }

}  // namespace

// Gives the bytes per pixel for types 0 to 5, where each odd type has one byte more than the even
// type before it. Any other type gives 0.
int drawable_type_bpp(int drawable_type) {
  static const int bpp[] = {3, 4, 1, 2, 1, 2};
  return drawable_type >= 0 && drawable_type < 6 ? bpp[drawable_type] : 0;
}

TileStore::TileStore(int width, int height, int bpp) {
  // Invalid arguments leave a store without tiles instead of raising an error; callers have to
  // check their sizes beforehand.
  if (width < 1 || height < 1 || bpp < 1 || bpp > 4) return;
  width_ = width;
  height_ = height;
  bpp_ = bpp;
  // Rounds up so that a partial tile counts: if tiles were 64 wide, 130 pixels would need (130 +
  // 63) / 64 = 3 columns.
  cols_ = tiles_for(width, kTileWidth);
  rows_ = tiles_for(height, kTileHeight);
  tiles_.resize(std::size_t(cols_) * rows_);
}

// A deep copy: allocated tiles are duplicated and missing ones stay missing, so copying a sparse
// store costs little memory.
TileStore::TileStore(const TileStore &other)
    : width_(other.width_), height_(other.height_), bpp_(other.bpp_), cols_(other.cols_),
      rows_(other.rows_), tiles_(other.tiles_.size()) {
  for (int n = 0; n < tile_count(); ++n) {
    if (!other.tiles_[n]) continue;
    std::size_t size = tile_size(n);
    tiles_[n].reset(new guint8[size]);
    std::memcpy(tiles_[n].get(), other.tiles_[n].get(), size);
  }
}

TileStore &TileStore::operator=(const TileStore &other) {
  // The copy is made in a temporary and then moved in. If an allocation throws, this store keeps
  // its old content.
  if (this != &other) *this = TileStore(other);
  return *this;
}

int TileStore::tile_width(int col) const {
  if (col < 0 || col >= cols_) return 0;
  // The last column takes what remains: for width 130 and tiles of 64, 130 - 128 = 2; for width
  // 128 it is a full 64. A column outside the grid has width 0.
  return col < cols_ - 1 ? kTileWidth : width_ - kTileWidth * (cols_ - 1);
}

int TileStore::tile_height(int row) const {
  if (row < 0 || row >= rows_) return 0;
  return row < rows_ - 1 ? kTileHeight : height_ - kTileHeight * (rows_ - 1);
}

// Tiles at the right and bottom edges are stored without padding, so sizes differ between tiles.
// The 0 for an invalid number is what read_tile and write_tile use as their range check.
std::size_t TileStore::tile_size(int tile_num) const {
  if (tile_num < 0 || tile_num >= tile_count()) return 0;
  return std::size_t(tile_width(tile_num % cols_)) * tile_height(tile_num / cols_) * bpp_;
}

Rect TileStore::tile_rect(int tile_num) const {
  if (tile_num < 0 || tile_num >= tile_count()) return Rect{};
  // Numbers run along the rows: with 3 columns, tile 4 is column 1 of row 1.
  int col = tile_num % cols_, row = tile_num / cols_;
  return Rect{col * kTileWidth, row * kTileHeight, tile_width(col), tile_height(row)};
}

// In a store of 100 by 50, the rectangle at (-5, 0) of size 20 by 10 becomes (0, 0) with size 15
// by 10. Without overlap the result is empty.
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

// Row and column must be within the grid; they are not checked here.
guint8 *TileStore::tile_for_write(int row, int col) {
  std::unique_ptr<guint8[]> &tile = tiles_[std::size_t(row) * cols_ + col];
  // The trailing parentheses zero the memory. Without them, the pixels not yet written in a new
  // tile would no longer read as zeros.
  if (!tile) tile.reset(new guint8[std::size_t(tile_width(col)) * tile_height(row) * bpp_]());
  return tile.get();
}

bool TileStore::read_pixel(int x, int y, guint8 *pixel) const {
  if (!contains(x, y)) return false;
  return !read_rect(Rect{x, y, 1, 1}, pixel).empty();
}

bool TileStore::write_pixel(int x, int y, const guint8 *pixel) {
  if (!contains(x, y)) return false;
  return !write_rect(Rect{x, y, 1, 1}, pixel).empty();
}

// The buffer is laid out for the rectangle asked for, not for the clipped part. Bytes that belong
// to pixels outside the store are left untouched, and the returned part tells which ones were
// filled.
Rect TileStore::read_rect(const Rect &rect, guint8 *buffer, std::size_t stride) const {
  Rect part = clip(rect);
  if (part.empty()) return part;
  // A stride of 0 means lines packed without gaps, at the full requested width.
  if (stride == 0) stride = std::size_t(rect.width) * bpp_;
  // Bytes to skip at the left of each line: for a request at x = -5 with 3 bytes per pixel, 0 -
  // (-5) = 5 pixels, hence 15 bytes.
  const std::size_t skip_x = std::size_t(std::int64_t(part.x) - rect.x) * bpp_;
  for (int y = part.y; y < part.y + part.height; ++y) {
    guint8 *out = buffer + std::size_t(std::int64_t(y) - rect.y) * stride + skip_x;
    const int row = y / kTileHeight, tile_y = y % kTileHeight;
    for (int x = part.x; x < part.x + part.width;) {
      const int col = x / kTileWidth, tile_x = x % kTileWidth;
      // Ends the span at the tile's right edge or the part's end, whichever comes first. With
      // tiles of 64, x = 60 and a part ending at 100, it covers 4 pixels and the next starts at
      // 64.
      const int span = std::min(part.x + part.width, (col + 1) * kTileWidth) - x;
      const std::size_t bytes = std::size_t(span) * bpp_;
      if (const guint8 *tile = tile_or_null(row, col))
        std::memcpy(out, tile + (std::size_t(tile_y) * tile_width(col) + tile_x) * bpp_, bytes);
      else
        std::memset(out, 0, bytes);
      out += bytes;
      x += span;
    }
  }
  return part;
}

// Uses the same buffer layout as read_rect; pixels outside the store are dropped. Writing zeros
// still allocates the tiles touched.
Rect TileStore::write_rect(const Rect &rect, const guint8 *buffer, std::size_t stride) {
  Rect part = clip(rect);
  if (part.empty()) return part;
  if (stride == 0) stride = std::size_t(rect.width) * bpp_;
  const std::size_t skip_x = std::size_t(std::int64_t(part.x) - rect.x) * bpp_;
  for (int y = part.y; y < part.y + part.height; ++y) {
    const guint8 *in = buffer + std::size_t(std::int64_t(y) - rect.y) * stride + skip_x;
    const int row = y / kTileHeight, tile_y = y % kTileHeight;
    for (int x = part.x; x < part.x + part.width;) {
      const int col = x / kTileWidth, tile_x = x % kTileWidth;
      const int span = std::min(part.x + part.width, (col + 1) * kTileWidth) - x;
      const std::size_t bytes = std::size_t(span) * bpp_;
      guint8 *tile = tile_for_write(row, col);
      // A line inside a tile is tile_width(col) pixels long, so offsets in the last column must
      // use its smaller width and not kTileWidth.
      std::memcpy(tile + (std::size_t(tile_y) * tile_width(col) + tile_x) * bpp_, in, bytes);
      in += bytes;
      x += span;
    }
  }
  return part;
}

// The buffer must hold tile_size(tile_num) bytes, which is less for edge tiles.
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
  if (size == 0) return false;
  std::memcpy(tile_for_write(tile_num / cols_, tile_num % cols_), buffer, size);
  return true;
}

void TileStore::fill(const guint8 *pixel) {
  // A fill with zeros frees the tiles instead of allocating all of them, with the same result for
  // readers.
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

// Size and grid remain, so the store can be written again at once. Pointers to tile memory become
// invalid.
void TileStore::clear() {
  for (auto &tile : tiles_) tile.reset();
}

}  // namespace hostsim
