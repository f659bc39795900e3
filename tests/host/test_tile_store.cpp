// The tiled pixel store against a plain per-pixel model.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <vector>

#include "hostsim/tile_store.h"

using hostsim::Rect;
using hostsim::TileStore;

namespace {

// Row-major reference image with the same clipping rule, pixel by pixel.
struct FlatModel {
  int width, height, bpp;
  // Starts as zeros, so a new model agrees with a store that has not been written to.
  std::vector<guint8> bytes;
  FlatModel(int w, int h, int b) : width(w), height(h), bpp(b), bytes(std::size_t(w) * h * b) {}
  // The buffer holds r.width * r.height pixels without gaps. A pixel outside the image is skipped
  // but still takes up its place in the buffer, so the pixels after it keep their positions.
  void write(const Rect &r, const guint8 *buffer) {
    for (int y = 0; y < r.height; ++y)
      for (int x = 0; x < r.width; ++x) {
        // The position is checked as a signed value before it is cast to size_t, since a negative
        // one would otherwise turn into a huge index.
        long px = long(r.x) + x, py = long(r.y) + y;
        if (px < 0 || py < 0 || px >= width || py >= height) continue;
        for (int c = 0; c < bpp; ++c)
          bytes[(std::size_t(py) * width + px) * bpp + c] =
              buffer[(std::size_t(y) * r.width + x) * bpp + c];
      }
  }
};

// The buffer is filled with 0xEE beforehand, so a byte that read_rect fails to write shows up in
// the comparison instead of passing for a zero.
std::vector<guint8> read_all(const TileStore &store) {
  std::vector<guint8> out(std::size_t(store.width()) * store.height() * store.bpp(), 0xEE);
  store.read_rect({0, 0, store.width(), store.height()}, out.data());
  return out;
}

// The values run from 1 to 251 and are never 0, so written bytes differ from untouched ones. With
// seed 1 the first two are 18 % 251 + 1 = 19 and 149 % 251 + 1 = 150.
std::vector<guint8> pattern(std::size_t size, unsigned seed) {
  std::vector<guint8> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = guint8((i * 131 + seed * 17 + 1) % 251 + 1);
  return bytes;
}

}  // namespace

TEST(TileStoreGeometry, TilesAndEdgeTiles) {
  struct Case {
    int width, height, bpp, cols, rows, last_width, last_height;
  };
  // Tiles are 64 pixels on a side and the last column and row take what is left. For 130 by 200
  // that is 3 columns, the last 2 wide, and 4 rows, the last 8 high; with 2 bytes per pixel, tile
  // 11 has the rectangle {128, 192, 2, 8} and 32 bytes.
  const Case cases[] = {
      {1, 1, 1, 1, 1, 1, 1},     {64, 64, 3, 1, 1, 64, 64}, {65, 64, 4, 2, 1, 1, 64},
      {130, 200, 2, 3, 4, 2, 8}, {192, 1, 1, 3, 1, 64, 1},  {63, 129, 3, 1, 3, 63, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " bpp " << c.bpp);
    TileStore store(c.width, c.height, c.bpp);
    EXPECT_EQ(store.tile_cols(), c.cols);
    EXPECT_EQ(store.tile_rows(), c.rows);
    EXPECT_EQ(store.tile_width(c.cols - 1), c.last_width);
    EXPECT_EQ(store.tile_height(c.rows - 1), c.last_height);
    // With a single column the first tile is also the edge tile and may be narrower than 64, so
    // the full width is checked only when another column follows.
    if (c.cols > 1) {
      EXPECT_EQ(store.tile_width(0), 64);
    }
    if (c.rows > 1) {
      EXPECT_EQ(store.tile_height(0), 64);
    }
    // The highest index is the bottom-right tile. The indexes just outside the range, last + 1 and
    // -1, must give a size of 0.
    int last = store.tile_count() - 1;
    EXPECT_EQ(store.tile_size(last), std::size_t(c.last_width) * c.last_height * c.bpp);
    EXPECT_EQ(store.tile_rect(last),
              (Rect{(c.cols - 1) * 64, (c.rows - 1) * 64, c.last_width, c.last_height}));
    EXPECT_EQ(store.tile_size(last + 1), 0u);
    EXPECT_EQ(store.tile_size(-1), 0u);
    EXPECT_TRUE(store.tile_rect(last + 1).empty());
  }
}

TEST(TileStoreGeometry, BadSizesGiveAnEmptyStore) {
  // Each case is a width, a height and the bytes per pixel, with one of them out of range: 0 and 5
  // bytes per pixel are both turned down.
  const int cases[][3] = {{0, 5, 1}, {5, 0, 1}, {-1, 5, 1}, {5, 5, 0}, {5, 5, 5}};
  for (const auto &c : cases) {
    TileStore store(c[0], c[1], c[2]);
    EXPECT_EQ(store.tile_count(), 0);
    guint8 pixel[4] = {1, 2, 3, 4};
    EXPECT_FALSE(store.write_pixel(0, 0, pixel));
    // The rectangle asks for 25 pixels while the buffer has 4 bytes, so this call relies on an
    // empty store reading nothing from it.
    EXPECT_TRUE(store.write_rect({0, 0, 5, 5}, pixel).empty());
  }
}

TEST(TileStoreClip, ClipsToTheStoreWithoutOverflow) {
  TileStore store(100, 70, 1);
  struct Case {
    Rect in, out;
  };
  // In the extreme cases x + width can exceed the range of an int, as with INT_MAX - 1 plus
  // INT_MAX. INT_MIN plus INT_MAX is -1, so that rectangle ends left of the store. Rectangles with
  // nothing inside must equal a default Rect, not merely have no area.
  const Case cases[] = {
      {{10, 10, 20, 20}, {10, 10, 20, 20}},
      {{-5, -5, 10, 10}, {0, 0, 5, 5}},
      {{95, 65, 10, 10}, {95, 65, 5, 5}},
      {{100, 0, 1, 1}, {}},
      {{0, 70, 1, 1}, {}},
      {{0, 0, 0, 5}, {}},
      {{0, 0, -3, 5}, {}},
      {{-10, 3, INT_MAX, 1}, {0, 3, 100, 1}},
      {{INT_MAX - 1, 0, INT_MAX, 1}, {}},
      {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {}},
      {{INT_MIN, 0, INT_MAX, 2}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.in.x << "," << c.in.y << " " << c.in.width << "x" << c.in.height);
    EXPECT_EQ(store.clip(c.in), c.out);
  }
}

TEST(TileStorePixels, NewStoreIsZero) {
  TileStore store(130, 70, 4);
  std::vector<guint8> all = read_all(store);
  EXPECT_EQ(all, std::vector<guint8>(all.size(), 0));
}

TEST(TileStorePixels, RoundTripAtTileCornersLeavesNeighboursAlone) {
  TileStore store(130, 129, 3);
  // The points lie on both sides of the tile borders at 63 and 64, and in the edge tiles: the last
  // column of tiles is only 2 pixels wide and the last row 1 high, so {129, 128} is the very last
  // pixel.
  const int points[][2] = {{0, 0}, {63, 63}, {64, 63}, {63, 64}, {64, 64}, {129, 128}, {128, 0}};
  FlatModel model(130, 129, 3);
  // Grows by 3 for each point, so the seven pixels hold the bytes 1 to 21 without a repeat and a
  // pixel stored at the wrong place can't match by chance.
  guint8 value = 1;
  for (const auto &p : points) {
    guint8 pixel[3] = {value, guint8(value + 1), guint8(value + 2)};
    ASSERT_TRUE(store.write_pixel(p[0], p[1], pixel));
    model.write({p[0], p[1], 1, 1}, pixel);
    guint8 back[3] = {};
    ASSERT_TRUE(store.read_pixel(p[0], p[1], back));
    EXPECT_EQ(0, memcmp(back, pixel, 3));
    value += 3;
  }
  // Reading single pixels back would miss a stray write elsewhere; comparing the whole image with
  // the model finds it.
  EXPECT_EQ(read_all(store), model.bytes);
}

TEST(TileStorePixels, OutsideIsRefusedAndUntouched) {
  TileStore store(70, 70, 2);
  // Column 70 would still fall in the second tile if that were a full one, covering 64 to 127, so
  // the check has to use the store's own size and not the tile grid.
  const int points[][2] = {{-1, 0}, {0, -1}, {70, 0}, {0, 70}, {INT_MIN, INT_MAX}};
  for (const auto &p : points) {
    guint8 pixel[2] = {9, 9};
    EXPECT_FALSE(store.write_pixel(p[0], p[1], pixel));
    // Two different marker bytes show that a refused read leaves the caller's buffer as it was.
    guint8 back[2] = {0xAB, 0xCD};
    EXPECT_FALSE(store.read_pixel(p[0], p[1], back));
    EXPECT_EQ(back[0], 0xAB);
    EXPECT_EQ(back[1], 0xCD);
  }
  std::vector<guint8> all = read_all(store);
  EXPECT_EQ(all, std::vector<guint8>(all.size(), 0));
}

TEST(TileStoreRows, ClippedSpanFillsOnlyTheInsidePart) {
  TileStore store(100, 3, 1);
  std::vector<guint8> row = pattern(100, 1);
  ASSERT_EQ(store.write_row(0, 1, 100, row.data()), (Rect{0, 1, 100, 1}));

  // Starts 3 pixels left of the store and ends 5 past it: those bytes of the buffer stay as they
  // were.
  std::vector<guint8> buffer(108, 0xEE);
  EXPECT_EQ(store.read_row(-3, 1, 108, buffer.data()), (Rect{0, 1, 100, 1}));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(buffer[i], 0xEE);
  // Buffer position 3 + i belongs to column i, because the span starts at x -3; the store's 100
  // columns therefore fill positions 3 to 102.
  for (int i = 0; i < 100; ++i) EXPECT_EQ(buffer[3 + i], row[i]) << i;
  for (int i = 103; i < 108; ++i) EXPECT_EQ(buffer[i], 0xEE);

  // A write of the same clipped span takes its bytes from the matching buffer positions.
  std::vector<guint8> shifted(108, 7);
  store.write_row(-3, 2, 108, shifted.data());
  std::vector<guint8> back(100);
  store.read_row(0, 2, 100, back.data());
  EXPECT_EQ(back, std::vector<guint8>(100, 7));
}

TEST(TileStoreRects, RandomTransfersMatchThePerPixelModel) {
  const int sizes[][3] = {{150, 130, 1}, {65, 200, 2}, {129, 64, 3}, {200, 70, 4}};
  // The fixed seed makes a run repeat the same rectangles, so a failing step can be reproduced.
  std::mt19937 random(12345);
  for (const auto &size : sizes) {
    const int width = size[0], height = size[1], bpp = size[2];
    SCOPED_TRACE(testing::Message() << width << "x" << height << " bpp " << bpp);
    TileStore store(width, height, bpp);
    FlatModel model(width, height, bpp);
    // The corners range from 40 before the store to 10 past its longer side. With sizes up to 140,
    // some rectangles hang over an edge, some cross several tiles and some miss the store
    // completely.
    std::uniform_int_distribution<int> coord(-40, std::max(width, height) + 10);
    std::uniform_int_distribution<int> extent(1, 140);
    for (unsigned step = 0; step < 60; ++step) {
      Rect r{coord(random), coord(random), extent(random), extent(random)};
      // The step is the seed. As 17 and 251 share no factor, each of the 60 steps starts with a
      // different byte, and data left over from an earlier step can be told from new data.
      std::vector<guint8> data = pattern(std::size_t(r.width) * r.height * bpp, step);
      Rect written = store.write_rect(r, data.data());
      EXPECT_EQ(written, store.clip(r));
      model.write(r, data.data());

      // Read the same rectangle back: inside equals what was written, outside stays the sentinel.
      std::vector<guint8> back(data.size(), 0xEE);
      store.read_rect(r, back.data());
      for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x) {
          bool inside = store.contains(r.x + x, r.y + y);
          // Offset of the pixel in the transfer buffer, which is packed by the rectangle's full
          // width even where the rectangle is clipped.
          std::size_t at = (std::size_t(y) * r.width + x) * bpp;
          for (int c = 0; c < bpp; ++c)
            ASSERT_EQ(back[at + c], inside ? data[at + c] : 0xEE)
                << "step " << step << " at " << x << "," << y;
        }
    }
    // The check inside the loop sees only the rectangle just written; this one finds bytes changed
    // outside it and earlier writes that were lost.
    EXPECT_EQ(read_all(store), model.bytes);
  }
}

// Single rows and single columns take their own paths: across tiles, through edge tiles and
// tiles never written, clipped at every side.
TEST(TileStoreRects, RowsAndColumnsMatchThePerPixelModel) {
  const int sizes[][3] = {{200, 130, 1}, {129, 65, 2}, {64, 200, 3}, {193, 70, 4}};
  std::mt19937 random(54321);
  for (const auto &size : sizes) {
    const int width = size[0], height = size[1], bpp = size[2];
    SCOPED_TRACE(testing::Message() << width << "x" << height << " bpp " << bpp);
    TileStore store(width, height, bpp);
    FlatModel model(width, height, bpp);
    std::uniform_int_distribution<int> coord(-70, std::max(width, height) + 10);
    // Lengths go up to 260, more than any side of these stores, so a single span can start before
    // the store and end after it: x -20 with length 260 covers all 200 columns of the first store
    // and passes it on both sides.
    std::uniform_int_distribution<int> extent(1, 260);
    for (unsigned step = 0; step < 120; ++step) {
      // Even steps use a rectangle one pixel high and odd steps one a single pixel wide.
      const bool row = step % 2 == 0;
      const int length = extent(random);
      Rect r{coord(random), coord(random), row ? length : 1, row ? 1 : length};
      // Reads first, so that the early ones meet tiles never written (zeros).
      std::vector<guint8> back(std::size_t(length) * bpp, 0xEE);
      EXPECT_EQ(store.read_rect(r, back.data()), store.clip(r));
      for (int i = 0; i < length; ++i) {
        // Entry i of the buffer lies i pixels along the row or down the column. The expected bytes
        // come from the model, as this step has written nothing yet.
        const int x = r.x + (row ? i : 0), y = r.y + (row ? 0 : i);
        for (int c = 0; c < bpp; ++c)
          ASSERT_EQ(
              back[std::size_t(i) * bpp + c],
              store.contains(x, y) ? model.bytes[(std::size_t(y) * width + x) * bpp + c] : 0xEE)
              << "step " << step << " at " << i;
      }
      // Steps 0 to 39 only read, so they see a store without any writes. From step 40 on, each
      // step first reads what the earlier ones left and then writes its own span.
      if (step < 40) continue;
      std::vector<guint8> data = pattern(std::size_t(length) * bpp, step);
      EXPECT_EQ(store.write_rect(r, data.data()), store.clip(r));
      model.write(r, data.data());
    }
    EXPECT_EQ(read_all(store), model.bytes);
  }
}

// A row inside a taller buffer, and a column of a buffer with a wide stride, each clipped at the
// top: the transfer starts at the buffer row of the first pixel inside.
TEST(TileStoreRects, ClippedRowsAndColumnsUseTheirBufferRows) {
  TileStore store(130, 130, 2);
  std::vector<guint8> data = pattern(130 * 130 * 2, 5);
  store.write_rect({0, 0, 130, 130}, data.data());
  // Reads the source pattern, not the store, so it still gives the original bytes after the later
  // write of ones.
  auto at = [&](int x, int y, int c) { return data[(std::size_t(y) * 130 + x) * 2 + c]; };

  std::vector<guint8> rows(3 * 140 * 2, 0xEE);  // rows -2 to 0 of x -5 to 134; only row 0 inside
  EXPECT_EQ(store.read_rect({-5, -2, 140, 3}, rows.data()), (Rect{0, 0, 130, 1}));
  // The first two buffer rows, 2 * 140 pixels of 2 bytes, belong to y -2 and -1 and must stay as
  // they were.
  for (std::size_t i = 0; i < 2 * 140 * 2; ++i) ASSERT_EQ(rows[i], 0xEE) << i;
  // Row 0 is the third row of the buffer and column 0 its sixth pixel, so x 0 is at pixel 2 * 140
  // + 5 = 285. Its second byte, the one compared, is at 571.
  for (int x = 0; x < 130; ++x) ASSERT_EQ(rows[(2 * 140 + 5 + x) * 2 + 1], at(x, 0, 1)) << x;

  const std::size_t stride = 10;
  std::vector<guint8> column(70 * stride, 0xEE);  // x 129, y -4 to 65
  EXPECT_EQ(store.read_rect({129, -4, 1, 70}, column.data(), stride), (Rect{129, 0, 1, 66}));
  // Two kinds of bytes must keep the sentinel: whole buffer rows for y -4 to -1, above the store,
  // and bytes 2 to 9 of each row, which the stride skips.
  for (int y = -4; y < 66; ++y)
    for (std::size_t b = 0; b < stride; ++b)
      ASSERT_EQ(column[std::size_t(y + 4) * stride + b],
                y >= 0 && b < 2 ? at(129, y, int(b)) : 0xEE)
          << y << " " << b;

  std::vector<guint8> ones(70 * stride, 1);
  EXPECT_EQ(store.write_rect({129, -4, 1, 70}, ones.data(), stride), (Rect{129, 0, 1, 66}));
  std::vector<guint8> pixel(2);
  // Row 65 is the last one the clipped write covers, as it starts at 0 and has 66 rows. The pixel
  // to its left, at x 128, must still hold the pattern: the gap bytes in the buffer are ones too
  // and must not be stored.
  store.read_pixel(129, 65, pixel.data());
  EXPECT_EQ(pixel, std::vector<guint8>(2, 1));
  store.read_pixel(128, 65, pixel.data());
  EXPECT_EQ(pixel, (std::vector<guint8>{at(128, 65, 0), at(128, 65, 1)}));
}

TEST(TileStoreRects, StridedColumnReadKeepsTheGaps) {
  TileStore store(10, 150, 2);
  FlatModel model(10, 150, 2);
  std::vector<guint8> data = pattern(10 * 150 * 2, 3);
  store.write_rect({0, 0, 10, 150}, data.data());
  model.write({0, 0, 10, 150}, data.data());

  // Column 7 into every fourth pixel of a buffer: 8 bytes per row, pixel in the first two.
  const std::size_t stride = 8;
  std::vector<guint8> column(150 * stride, 0xEE);
  EXPECT_EQ(store.read_rect({7, 0, 1, 150}, column.data(), stride), (Rect{7, 0, 1, 150}));
  for (int y = 0; y < 150; ++y) {
    // The model is 10 pixels wide with 2 bytes each, so column 7 of row y starts at byte (y * 10 +
    // 7) * 2. The 150 rows pass through three tiles, with borders at y 64 and 128.
    EXPECT_EQ(column[y * stride], model.bytes[(y * 10 + 7) * 2]);
    EXPECT_EQ(column[y * stride + 1], model.bytes[(y * 10 + 7) * 2 + 1]);
    for (std::size_t gap = 2; gap < stride; ++gap) EXPECT_EQ(column[y * stride + gap], 0xEE);
  }
}

TEST(TileStoreTiles, WholeTilesUseTileLayout) {
  TileStore store(100, 70, 3);
  // Tile 3 is the bottom-right edge tile: 36 x 6 pixels.
  ASSERT_EQ(store.tile_rect(3), (Rect{64, 64, 36, 6}));
  // The size is that of the tile's real area, 36 * 6 * 3 = 648 bytes, and not of a full tile of 64
  // by 64.
  std::vector<guint8> tile = pattern(store.tile_size(3), 4);
  ASSERT_TRUE(store.write_tile(3, tile.data()));

  // Reading the same area as a rectangle must give identical bytes: a tile's buffer holds its rows
  // without gaps, at the edge tile's own width.
  std::vector<guint8> rect(36 * 6 * 3);
  store.read_rect({64, 64, 36, 6}, rect.data());
  EXPECT_EQ(rect, tile);

  std::vector<guint8> back(store.tile_size(3));
  ASSERT_TRUE(store.read_tile(3, back.data()));
  EXPECT_EQ(back, tile);

  // A tile without any writes is still a valid one: the read succeeds and replaces the sentinel
  // with zeros.
  std::vector<guint8> untouched(store.tile_size(0), 0xEE);
  ASSERT_TRUE(store.read_tile(0, untouched.data()));
  EXPECT_EQ(untouched, std::vector<guint8>(untouched.size(), 0));

  // The store has 2 by 2 tiles, so 3 is the highest index and 4 is already refused.
  EXPECT_FALSE(store.read_tile(4, back.data()));
  EXPECT_FALSE(store.write_tile(-1, tile.data()));
}

TEST(TileStoreTiles, FillCopyAndClear) {
  TileStore store(70, 70, 2);
  const guint8 pixel[2] = {5, 250};
  store.fill(pixel);
  // Copied while the store is filled and before it is cleared, so the copy must hold its own
  // pixels.
  TileStore copy(store);
  std::vector<guint8> expected;
  for (int i = 0; i < 70 * 70; ++i) expected.insert(expected.end(), pixel, pixel + 2);
  EXPECT_EQ(read_all(store), expected);

  // The copy is deep: clearing the original leaves it alone.
  store.clear();
  EXPECT_EQ(read_all(copy), expected);
  EXPECT_EQ(read_all(store), std::vector<guint8>(expected.size(), 0));

  const guint8 zero[2] = {0, 0};
  // Filling with a zero pixel has to wipe the earlier fill; afterwards the store reads just like a
  // cleared one.
  copy.fill(zero);
  EXPECT_EQ(read_all(copy), std::vector<guint8>(expected.size(), 0));
}

// A store is of one pixel when every pixel equals the first, tiles never written counting as
// zeros; one different byte anywhere, an edge tile's last included, makes it not.
TEST(TileStoreUniform, OnePixelEverywhereOrNot) {
  struct Case {
    const char *name;
    int bpp;
    std::vector<guint8> fill;  // empty: never written
    bool zero_tile;            // a zero pixel written (its tile takes memory)
    int odd_x, odd_y;          // one pixel of ones written, or -1
    bool uniform;
  } cases[] = {
      {"never written", 3, {}, false, -1, -1, true},
      {"filled", 4, {9, 8, 7, 6}, false, -1, -1, true},
      {"filled gray", 1, {200}, false, -1, -1, true},
      {"zeros written into one tile", 2, {}, true, -1, -1, true},
      {"one pixel in the last edge tile", 4, {9, 8, 7, 6}, false, 149, 96, false},
      {"one pixel in the first tile", 1, {200}, false, 0, 1, false},
      {"one pixel written into zeros", 3, {}, true, 70, 70, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TileStore store(150, 97, c.bpp);
    if (!c.fill.empty()) store.fill(c.fill.data());
    if (c.zero_tile) {
      // Four zero bytes are enough for any of the cases, since a pixel has at most 4. The
      // temporary vector lives until the whole statement is done.
      ASSERT_TRUE(store.write_pixel(3, 3, std::vector<guint8>(4, 0).data()));
    }
    // Written last, over the fill or the zeros. None of the fills consists of ones, so this pixel
    // differs from all the others. In the first of these cases {149, 96} is the last pixel of a
    // store of 150 by 97.
    if (c.odd_x >= 0) {
      std::vector<guint8> odd(std::size_t(c.bpp), 1);
      ASSERT_TRUE(store.write_pixel(c.odd_x, c.odd_y, odd.data()));
    }
    std::vector<guint8> pixel(4, 0xEE);
    EXPECT_EQ(store.uniform(pixel.data()), c.uniform);
    if (c.uniform) {
      const std::vector<guint8> expected =
          c.fill.empty() ? std::vector<guint8>(std::size_t(c.bpp), 0) : c.fill;
      // Only the first bpp bytes are the pixel; the rest of the four-byte buffer is left out of
      // the comparison.
      EXPECT_EQ(std::vector<guint8>(pixel.begin(), pixel.begin() + c.bpp), expected);
    }
  }
  EXPECT_FALSE(TileStore().uniform(std::vector<guint8>(4).data())) << "an empty store has none";
}

// Rows of tiles given their memory hold it (counted), keep what was written before, and read
// back what is written over them whole.
TEST(TileStoreTiles, RowsOfTilesGivenTheirMemory) {
  TileStore store(150, 97, 3);  // 3 x 2 tiles
  EXPECT_EQ(store.tiles_in_memory(), 0);
  const std::vector<guint8> pixel{1, 2, 3};
  // Column 140 is past 128, so this pixel lies in the third tile of the first row, and writing it
  // gives that one tile its memory.
  ASSERT_TRUE(store.write_pixel(140, 10, pixel.data()));
  EXPECT_EQ(store.tiles_in_memory(), 1);
  // Both row numbers are inclusive, so 0 to 0 is one row of three tiles. One of them has its
  // memory already, and the count rises from 1 to 3.
  store.allocate_tile_rows(0, 0);
  EXPECT_EQ(store.tiles_in_memory(), 3);
  std::vector<guint8> kept(3);
  ASSERT_TRUE(store.read_pixel(140, 10, kept.data()));
  EXPECT_EQ(kept, pixel) << "a tile that had memory keeps its pixels";
  store.allocate_tile_rows(-5, 7);  // clipped to the store's rows of tiles
  EXPECT_EQ(store.tiles_in_memory(), 6);
  const std::vector<guint8> rows = pattern(std::size_t(150) * 97 * 3, 5);
  // Every tile has its memory by now, so this write replaces pixels in existing tiles, the one
  // written at the start included.
  store.write_rect({0, 0, 150, 97}, rows.data());
  EXPECT_EQ(read_all(store), rows);
}

TEST(DrawableTypes, BytesPerPixel) {
  // Pairs of a drawable type and its bytes per pixel. The types 0 to 5 are known; 6 and -1, just
  // outside that range, must give 0.
  const int expected[][2] = {{0, 3}, {1, 4}, {2, 1}, {3, 2}, {4, 1}, {5, 2}, {6, 0}, {-1, 0}};
  for (const auto &e : expected) EXPECT_EQ(hostsim::drawable_type_bpp(e[0]), e[1]) << e[0];
}
