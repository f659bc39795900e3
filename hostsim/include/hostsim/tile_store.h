// Pixel storage of a drawable: 64 x 64 tiles, edge tiles smaller, allocated on first write.
#ifndef HOSTSIM_TILE_STORE_H
#define HOSTSIM_TILE_STORE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "host/morv_types.h"
#include "hostsim/pixel_budget.h"

namespace hostsim {

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool empty() const { return width <= 0 || height <= 0; }
  bool operator==(const Rect &other) const {
    return x == other.x && y == other.y && width == other.width && height == other.height;
  }
};

// Tiles are numbered row by row (tile_num = row * tile_cols + col); inside a tile the pixels are
// packed rows of tile_width(col) * bpp bytes, the layout of a plug-in tile copy. A tile that was
// never written holds zeros and takes no memory.
//
// A store takes its whole size (width * height * bpp) from the memory budget when it is made or
// copied, and gives it back when it goes: making one throws OutOfMemory when the budget refuses,
// so that what it will hold is known to fit before anything is allocated; its writes then
// allocate tiles without asking again, and never fail for the budget.
//
// Every transfer is checked against the store: only the part of a request inside the store is
// read or written, and the caller's buffer outside that part is left untouched. Rectangle and row
// transfers cost one memcpy per pixel row per tile touched; single rows and single columns take
// shorter paths of their own.
class TileStore {
 public:
  static constexpr int kTileWidth = MORV_TILE_WIDTH;
  static constexpr int kTileHeight = MORV_TILE_HEIGHT;

  TileStore() = default;
  // width, height >= 1 and bpp 1 to 4; anything else gives an empty store (no tiles). Throws
  // OutOfMemory when the budget refuses its bytes.
  TileStore(int width, int height, int bpp);
  TileStore(const TileStore &other);
  TileStore &operator=(const TileStore &other);
  TileStore(TileStore &&) noexcept = default;
  TileStore &operator=(TileStore &&) noexcept = default;

  int width() const { return width_; }
  int height() const { return height_; }
  int bpp() const { return bpp_; }
  int tile_cols() const { return cols_; }
  int tile_rows() const { return rows_; }
  int tile_count() const { return cols_ * rows_; }
  // The bytes the store holds of the budget: width * height * bpp.
  ByteCount budget_bytes() const { return reserved_.bytes(); }
  // Size of the tiles in a column or row: kTileWidth/kTileHeight except at the right/bottom edge.
  int tile_width(int col) const;
  int tile_height(int row) const;
  // Bytes of one tile, 0 for a tile number outside the store.
  std::size_t tile_size(int tile_num) const;
  // The rectangle a tile covers; empty for a tile number outside the store.
  Rect tile_rect(int tile_num) const;

  bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
  // The part of `rect` inside the store (empty when none).
  Rect clip(const Rect &rect) const;

  // One pixel of bpp bytes; false (nothing copied) outside the store.
  bool read_pixel(int x, int y, guint8 *pixel) const;
  bool write_pixel(int x, int y, const guint8 *pixel);

  // `buffer` holds the whole requested rectangle, top row first, `stride` bytes per row
  // (0: packed, rect.width * bpp). Returns the part actually transferred.
  Rect read_rect(const Rect &rect, guint8 *buffer, std::size_t stride = 0) const;
  Rect write_rect(const Rect &rect, const guint8 *buffer, std::size_t stride = 0);
  // A span of `width` pixels of row y starting at x.
  Rect read_row(int x, int y, int width, guint8 *buffer) const {
    return read_rect({x, y, width, 1}, buffer);
  }
  Rect write_row(int x, int y, int width, const guint8 *buffer) {
    return write_rect({x, y, width, 1}, buffer);
  }

  // Whole tiles in tile layout (tile_size bytes); false for a tile number outside the store.
  bool read_tile(int tile_num, guint8 *buffer) const;
  bool write_tile(int tile_num, const guint8 *buffer);

  // A tile's bytes (tile_size of them, its packed rows) to change where they are: allocated
  // (zeros) when it was never written; null for a tile number outside the store. Different
  // tiles may be changed from different threads at once.
  guint8 *tile_data(int tile_num);
  // A tile's bytes to read where they are; null when it was never written (all zeros) or is
  // outside the store.
  const guint8 *written_tile_data(int tile_num) const;

  // Every pixel set to `pixel` (bpp bytes); zero pixels release the tile memory.
  void fill(const guint8 *pixel);
  void clear();

  // How many tiles hold memory (have been written).
  int tiles_in_memory() const;

  // Whether every pixel is the same; that pixel (bpp bytes) when it is. Tiles never written count
  // as zeros.
  bool uniform(guint8 *pixel) const;

  // Gives every tile of the rows of tiles from `first` to `last` (inclusive) that has no memory
  // its memory, left as it comes: for work that goes on to write every pixel of them. Writes
  // there then allocate nothing, so that several threads may write the store at once, each its
  // own pixels, as long as each row of tiles is given its memory once, by one thread.
  void allocate_tile_rows(int first, int last);

 private:
  const guint8 *tile_or_null(int row, int col) const {
    return tiles_[std::size_t(row) * cols_ + col].get();
  }
  guint8 *tile_for_write(int row, int col);
  // Calls copy(row, col, span) for the part of `part` in each tile it touches.
  template <typename Copy>
  void for_each_tile_span(const Rect &part, Copy copy) const;
  // Calls copy(row, col, offset in the tile, tile row bytes, bytes) for the part of the one-row
  // `part` in each tile it touches, left to right.
  template <typename Copy>
  void for_each_row_span(const Rect &part, Copy copy) const;
  int prefetch_rows(int y) const;

  int width_ = 0, height_ = 0, bpp_ = 0, cols_ = 0, rows_ = 0;
  PixelReservation reserved_;  // before the tiles: taken before they are allocated
  std::vector<std::unique_ptr<guint8[]>> tiles_;
};

// Bytes per pixel of a drawable type code (0 RGB to 5 INDEXEDA); 0 for an unknown code.
int drawable_type_bpp(int drawable_type);

// Whether a drawable type code is indexed (4 INDEXED, 5 INDEXEDA): its bytes are palette
// indices, never blended or interpolated.
inline bool is_indexed_type(int drawable_type) { return drawable_type == 4 || drawable_type == 5; }

}  // namespace hostsim

#endif
