// Plug-in pixels: tile copies and their write-back, the one view that regions and fetchers
// share, pixel regions, pixel fetchers and the host-side drawable pixel functions.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "host/libmorv.h"
#include "host_fixture.h"
#include "hostsim/pdb.h"
#include "hostsim/plugin_pixels.h"
#include "hostsim/store.h"

using hostsim::Registry;

namespace {

using Bytes = std::vector<guint8>;

// A byte that differs between pixels and channels.
guint8 pattern(int x, int y, int c) { return guint8(x * 7 + y * 13 + c * 101 + 1); }

// Fixture for the tests that need an image. Each test starts with a fresh 200 x 200 image; layer()
// fills the host's store directly, handle() opens the plug-in's side of it, and stored() reads
// back through the host. A test can so tell what the plug-in holds in a tile copy from what has
// reached the drawable.
class PixelTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    image_ = morv_image_new(200, 200, 0);
  }
  // The last detach of a handle can still write dirty copies back, so the handles go before the
  // base class tears down.
  void TearDown() override {
    for (MorvDrawable *handle : handles_) morv_drawable_detach(handle);
    HostTest::TearDown();
  }

  // A layer of `type` whose pixels hold pattern().
  gint32 layer(int width, int height, int type) {
    // The layer is made for image_ but not inserted; a test that needs an image operation to reach
    // it has to call morv_image_add_layer itself.
    gint32 id = morv_layer_new(image_, "layer", width, height, type, 100.0, 0);
    hostsim::Drawable *drawable = Registry::instance().drawable(id);
    // The buffer is sized by the drawable's own bytes per pixel, so the same loop serves the layer
    // types of one to four bytes.
    Bytes all(std::size_t(width) * height * drawable->bpp);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        for (int c = 0; c < drawable->bpp; ++c)
          all[(std::size_t(y) * width + x) * drawable->bpp + c] = pattern(x, y, c);
    // Written straight into the store, before a handle or tile copy exists, so that nothing is
    // pending when the test begins.
    drawable->pixels.write_rect({0, 0, width, height}, all.data());
    return id;
  }
  // Opens a handle that TearDown detaches. Tests that detach a handle themselves, or that call
  // hostsim::reset(), use morv_drawable_get instead, or the handle would be detached once too
  // often.
  MorvDrawable *handle(gint32 id) {
    MorvDrawable *handle = morv_drawable_get(id);
    handles_.push_back(handle);
    return handle;
  }
  // What the host side sees: the drawable's own store.
  Bytes stored(gint32 id, int x, int y) {
    // The count starts at 0 and a null result gives an empty vector, so a pixel outside the
    // drawable compares unequal to any real pixel instead of crashing. The buffer belongs to the
    // caller and is freed here.
    gint count = 0;
    guint8 *pixel = morv_drawable_get_pixel(id, x, y, &count);
    Bytes result(pixel, pixel + (pixel ? count : 0));
    g_free(pixel);
    return result;
  }
  // The bytes layer() put at (x, y). After a move or an offset, pass the coordinates the pixel had
  // before it.
  Bytes expected(int x, int y, int bpp) {
    Bytes result;
    for (int c = 0; c < bpp; ++c) result.push_back(pattern(x, y, c));
    return result;
  }
  hostsim::Drawable &drawable(gint32 id) { return *Registry::instance().drawable(id); }
  // Sets the selection to `value` inside `rect` only and leaves the rest, so calls add up until
  // the whole 200 x 200 is overwritten. One byte per pixel: 0 is unselected, 255 fully selected,
  // and values between select in part.
  void select(const hostsim::Rect &rect, guint8 value) {
    hostsim::Image *image = Registry::instance().image(image_);
    hostsim::Drawable &selection = drawable(image->selection);
    Bytes values(std::size_t(rect.width) * rect.height, value);
    selection.pixels.write_rect(rect, values.data());
  }

  // Replaced by SetUp, and again in each round of the geometry test, whose reset discards the
  // earlier image.
  gint32 image_ = -1;
  std::vector<MorvDrawable *> handles_;
};

// Every change of a drawable's geometry, with what it does to pixel (30, 30) and whether the
// old 100 x 70 rectangle still lies inside the drawable.
struct GeometryChange {
  const char *label;
  // Returns what the host function returned, so that the test can stop on a change that was
  // refused before it checks any geometry.
  gboolean (*apply)(gint32 image, gint32 layer);
  int width, height, bpp;
  int moved_x, moved_y;  // where pixel (30, 30) of the old layer is now
  // Speaks of width and height only. Adding alpha keeps the rectangle inside but changes the bytes
  // per pixel, so the test combines this with its own check of those.
  bool old_rectangle_fits;
};

// How the positions come about for a 100 x 70 layer: both scales double it, so 30 becomes 60; the
// resize shifts the content by (10, 5), giving (40, 35); the crop starts at (5, 5), giving (25,
// 25). For the rotation -1 stands for "not given" and sends the test down a separate branch.
const GeometryChange kGeometryChanges[] = {
    {"add alpha", [](gint32, gint32 layer) { return morv_layer_add_alpha(layer); }, 100, 70, 4, 30,
     30, true},
    {"layer scale", [](gint32, gint32 layer) { return morv_layer_scale(layer, 200, 140, FALSE); },
     200, 140, 3, 60, 60, true},
    {"layer resize", [](gint32, gint32 layer) { return morv_layer_resize(layer, 120, 100, 10, 5); },
     120, 100, 3, 40, 35, true},
    {"image crop", [](gint32 image, gint32) { return morv_image_crop(image, 50, 40, 5, 5); }, 50,
     40, 3, 25, 25, false},
    {"image scale", [](gint32 image, gint32) { return morv_image_scale(image, 400, 400); }, 200,
     140, 3, 60, 60, true},
    {"rotate 90",
     [](gint32, gint32 layer) {
       // The transform answers with a drawable id. Only the same id counts as success, since the
       // test goes on with the handle it opened for that layer.
       return gboolean(morv_drawable_transform_rotate_simple(layer, 0, TRUE, 0, 0, 0) == layer);
     },
     70, 100, 3, -1, -1, false},
};

// A handle follows its drawable through every change of geometry: the tile copy the plug-in
// wrote reaches the drawable first, what is made afterwards sees the drawable as it is, and what
// was made before keeps working where it still fits or reports failure, never dropping a write.
TEST_F(PixelTest, HandlesFollowGeometryChangesAndOldObjectsNeverDropWrites) {
  for (const GeometryChange &change : kGeometryChanges) {
    SCOPED_TRACE(change.label);
    // Every round starts from an empty host, so ids, handles and copies of one change cannot
    // influence the next. That is also why the handle below is not put into handles_.
    hostsim::reset();
    image_ = morv_image_new(200, 200, 0);
    gint32 id = layer(100, 70, 0);
    // The crop and the image scale are given only the image, so the layer must be part of it to be
    // changed by them.
    ASSERT_TRUE(morv_image_add_layer(image_, id, -1));
    MorvDrawable *h = morv_drawable_get(id);
    MorvTile *old_tile = morv_drawable_get_tile(h, FALSE, 0, 0);
    morv_tile_ref(old_tile);
    // The whole first tile, 64 x 64 pixels of 3 bytes, gets the value 200. Pixel (30, 30) lies
    // well inside it, so scaling does not mix in neighbours with other values.
    std::memset(old_tile->data, 200, std::size_t(64) * 64 * 3);
    old_tile->dirty = 1;  // written, not flushed
    // A shadow copy is held across the change as well, from another cell, to check that both kinds
    // of copy become stale.
    MorvTile *old_shadow = morv_drawable_get_tile(h, TRUE, 1, 1);
    morv_tile_ref(old_shadow);
    PixelRgnRecord old_region;
    morv_pixel_rgn_init(&old_region, h, 0, 0, 100, 70, TRUE, FALSE);
    MorvPixelFetcher *fetcher = morv_pixel_fetcher_new(h, FALSE);
    guchar pixel[4] = {0, 0, 0, 0};
    // Reading (99, 69) leaves the fetcher on the tile at row 1, column 1, so it too holds
    // something from before the change.
    ASSERT_TRUE(morv_pixel_fetcher_get_pixel(fetcher, 99, 69, pixel));

    ASSERT_TRUE(change.apply(image_, id));
    const hostsim::Drawable &now = drawable(id);
    ASSERT_EQ(now.width, change.width);
    ASSERT_EQ(now.height, change.height);
    ASSERT_EQ(now.bpp, change.bpp);
    // The handle was opened before the change, yet its fields must give the new geometry: it is
    // updated in place, not reopened.
    EXPECT_EQ(h->width, guint(change.width));
    EXPECT_EQ(h->height, guint(change.height));
    EXPECT_EQ(h->bpp, guint(change.bpp));
    // The tile count is rounded up: a width of 120 gives (120 + 63) / 64 = 2 columns, 200 gives 4
    // and 50 gives 1.
    EXPECT_EQ(h->ntile_cols, guint((change.width + 63) / 64));
    EXPECT_EQ(h->ntile_rows, guint((change.height + 63) / 64));
    if (change.moved_x >= 0) {
      Bytes written(std::size_t(change.bpp), 200);
      // The plug-in wrote three bytes per pixel; the alpha channel added afterwards is opaque.
      if (change.bpp == 4) written[3] = 255;
      EXPECT_EQ(stored(id, change.moved_x, change.moved_y), written) << "written back first";
    } else {  // 90 degrees either way: the point lies in the written tile
      // In the turned 70 x 100 layer, (30, 40) comes from (40, 39) or (59, 30) of the old one,
      // depending on the direction. Both lie in the first 64 x 64 tile, so the value is 200 in
      // either case.
      EXPECT_EQ(stored(id, 30, 40), Bytes(3, 200));
    }

    // The copies held across the change are stale: no pixels, and nothing to write back.
    EXPECT_EQ(old_tile->data, nullptr);
    EXPECT_EQ(old_shadow->data, nullptr);
    // Flushing a copy without pixels must do nothing; the comparisons with stored() below would
    // show a write.
    morv_tile_flush(old_tile);
    MorvTile *new_tile = morv_drawable_get_tile(h, FALSE, 0, 0);
    ASSERT_NE(new_tile, nullptr);
    // The old tile record is still referenced by the test, so the handle has to give out a
    // different one for the same cell.
    EXPECT_NE(new_tile, old_tile);
    EXPECT_EQ(new_tile->bpp, guint(change.bpp));
    EXPECT_EQ(new_tile->ewidth, guint(std::min(64, change.width)));
    morv_tile_ref(new_tile);
    EXPECT_EQ(Bytes(new_tile->data, new_tile->data + change.bpp), stored(id, 0, 0));
    // Released before the region writes below. While a copy is held, a region write to (0, 0)
    // would land in the copy and stored() would not show it.
    morv_tile_unref(new_tile, FALSE);
    // Released as dirty on purpose: the flag alone must not bring the old pixels back over the
    // changed drawable.
    morv_tile_unref(old_tile, TRUE);
    morv_tile_ref(old_tile);  // no reference left on a stale copy: nothing to load
    EXPECT_EQ(old_tile->data, nullptr);

    // The old region works where it still fits and is refused elsewhere.
    const Bytes before = stored(id, 0, 0);
    const bool same_bpp = change.bpp == 3;
    // The region still counts three bytes per pixel, so after alpha was added even a pixel inside
    // the drawable is refused.
    EXPECT_EQ(morv_pixel_rgn_set_pixel(&old_region, Bytes{1, 2, 3}.data(), 0, 0), same_bpp);
    EXPECT_EQ(stored(id, 0, 0), same_bpp ? (Bytes{1, 2, 3}) : before);
    Bytes whole(std::size_t(100) * 70 * 3, 5);
    // After the crop to 50 x 40 and the rotation to 70 x 100 the old rectangle sticks out, and the
    // read must report that. The corner pixel (99, 69) below is outside in the same two cases.
    EXPECT_EQ(morv_pixel_rgn_get_rect(&old_region, whole.data(), 0, 0, 100, 70),
              same_bpp && change.old_rectangle_fits);
    EXPECT_EQ(morv_pixel_rgn_set_pixel(&old_region, Bytes{4, 5, 6}.data(), 99, 69),
              same_bpp && change.old_rectangle_fits);

    // The old fetcher goes on with the drawable as it is while the bytes per pixel are the same.
    guchar fetched[4] = {0, 0, 0, 0};
    EXPECT_EQ(morv_pixel_fetcher_get_pixel(fetcher, 1, 1, fetched), same_bpp);
    EXPECT_EQ(morv_pixel_fetcher_put_pixel(fetcher, 2, 2, Bytes{7, 7, 7}.data()), same_bpp);
    // Taken before the fetcher is destroyed, because destroying it releases its tile and writes
    // pending pixels back. After alpha was added the refused pixel must not arrive that way
    // either.
    const Bytes at_2_2 = stored(id, 2, 2);
    morv_pixel_fetcher_destroy(fetcher);
    if (same_bpp) {
      EXPECT_EQ(Bytes(fetched, fetched + 3), stored(id, 1, 1));
      // The accepted pixel waited in the fetcher's copy and is compared only after the destroy has
      // released that copy.
      EXPECT_EQ(stored(id, 2, 2), (Bytes{7, 7, 7}));
    } else {
      EXPECT_EQ(stored(id, 2, 2), at_2_2);
    }

    // A region made now covers the drawable as it is.
    PixelRgnRecord region;
    morv_pixel_rgn_init(&region, h, 0, 0, change.width, change.height, TRUE, FALSE);
    EXPECT_EQ(region.bpp, guint(change.bpp));
    EXPECT_EQ(region.w, guint(change.width));
    EXPECT_EQ(region.h, guint(change.height));
    Bytes all(std::size_t(change.width) * change.height * change.bpp);
    EXPECT_TRUE(morv_pixel_rgn_get_rect(&region, all.data(), 0, 0, change.width, change.height));
    // The last bytes of the buffer are the bottom right pixel, the one lost first if the region
    // kept an older, smaller size.
    EXPECT_EQ(Bytes(all.end() - change.bpp, all.end()),
              stored(id, change.width - 1, change.height - 1));
    const Bytes last(std::size_t(change.bpp), 9);
    EXPECT_TRUE(
        morv_pixel_rgn_set_pixel(&region, last.data(), change.width - 1, change.height - 1));
    EXPECT_EQ(stored(id, change.width - 1, change.height - 1), last);
    morv_drawable_detach(h);  // the stale shadow copy, still referenced, goes with the handle
  }
}

TEST_F(PixelTest, TransfersReportRectanglesOutsideTheDrawable) {
  gint32 id = layer(20, 10, 0);
  MorvDrawable *h = handle(id);
  PixelRgnRecord pr;
  morv_pixel_rgn_init(&pr, h, 0, 0, 20, 10, TRUE, FALSE);
  Bytes buffer(std::size_t(4) * 2 * 3, 5);
  // Of columns 18 to 21 and rows 9 to 10, only pixels (18, 9) and (19, 9) are inside. The call
  // fails but still fills the buffer: index 3 * 3 is the fourth pixel of the first row, (21, 9).
  EXPECT_FALSE(morv_pixel_rgn_get_rect(&pr, buffer.data(), 18, 9, 4, 2));
  EXPECT_EQ(buffer[3 * 3], 0) << "outside reads as zero";
  // Filled again with a value that differs from the pixels in the layer, so that a partial write
  // would be noticed.
  std::fill(buffer.begin(), buffer.end(), guint8(5));
  const Bytes before = stored(id, 19, 9);
  EXPECT_FALSE(morv_pixel_rgn_set_rect(&pr, buffer.data(), 18, 9, 4, 2));
  EXPECT_EQ(stored(id, 19, 9), before) << "a refused write writes nothing, not even inside";
  // A length of zero is a complete transfer and succeeds, while a negative length is a failure.
  EXPECT_TRUE(morv_pixel_rgn_get_row(&pr, buffer.data(), 0, 0, 0)) << "nothing asked, all moved";
  EXPECT_FALSE(morv_pixel_rgn_get_row(&pr, buffer.data(), 0, 0, -1));
  EXPECT_FALSE(morv_pixel_rgn_get_pixel(nullptr, buffer.data(), 0, 0));
  EXPECT_TRUE(morv_pixel_rgn_get_pixel(&pr, buffer.data(), 19, 9));
  // The rectangle of the next call is valid, so its failure comes from the injected fault alone.
  hostsim::inject_fault("morv_pixel_rgn_set_pixel", 1);
  EXPECT_FALSE(morv_pixel_rgn_set_pixel(&pr, Bytes{8, 8, 8}.data(), 0, 0));
  EXPECT_EQ(stored(id, 0, 0), expected(0, 0, 3)) << "a failing call writes nothing";
  // The handle stays open after its drawable is deleted; the region still points to it and has to
  // find out at each call that the drawable is no longer there.
  ASSERT_TRUE(morv_drawable_delete(id));
  EXPECT_FALSE(morv_pixel_rgn_set_pixel(&pr, buffer.data(), 0, 0)) << "the drawable is gone";
  EXPECT_FALSE(morv_pixel_rgn_get_pixel(&pr, buffer.data(), 0, 0));
}

TEST_F(PixelTest, TileCopiesCoverTheGridWithSmallerEdgeTiles) {
  MorvDrawable *h = handle(layer(100, 70, 0));
  ASSERT_EQ(h->ntile_cols, 2u);
  ASSERT_EQ(h->ntile_rows, 2u);
  struct Case {
    int row, col;
    guint ewidth, eheight;
  };
  // 100 is 64 + 36 and 70 is 64 + 6, so the last column is 36 pixels wide and the last row 6
  // pixels high.
  for (const Case &c :
       {Case{0, 0, 64, 64}, Case{0, 1, 36, 64}, Case{1, 0, 64, 6}, Case{1, 1, 36, 6}}) {
    MorvTile *tile = morv_drawable_get_tile(h, FALSE, c.row, c.col);
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->ewidth, c.ewidth);
    EXPECT_EQ(tile->eheight, c.eheight);
    EXPECT_EQ(tile->bpp, 3u);
    // Tiles are numbered row by row; with two columns, row 1 and column 0 give number 2.
    EXPECT_EQ(tile->tile_num, guint(c.row * 2 + c.col));
    EXPECT_EQ(tile->drawable, h);
    EXPECT_FALSE(tile->shadow);
    // This function takes a pixel position, x first, where the other takes row and column. For the
    // same cell both must return the same record, or two holders would not share one copy.
    EXPECT_EQ(morv_drawable_get_tile2(h, FALSE, c.col * 64, c.row * 64), tile);
  }
  EXPECT_TRUE(morv_drawable_get_tile(h, TRUE, 0, 0)->shadow);
  EXPECT_NE(morv_drawable_get_tile(h, TRUE, 0, 0), morv_drawable_get_tile(h, FALSE, 0, 0));
  // One step past each end of the grid, and below its first index.
  for (auto [row, col] : {std::pair{2, 0}, {0, 2}, {-1, 0}, {0, -1}})
    EXPECT_EQ(morv_drawable_get_tile(h, FALSE, row, col), nullptr);
  for (auto [x, y] : {std::pair{100, 0}, {0, 70}, {-1, 0}, {0, -1}})
    EXPECT_EQ(morv_drawable_get_tile2(h, FALSE, x, y), nullptr);
  // A handle that did not come from morv_drawable_get is refused like a null one.
  MorvDrawable bogus{};
  EXPECT_EQ(morv_drawable_get_tile(&bogus, FALSE, 0, 0), nullptr);
  EXPECT_EQ(morv_drawable_get_tile(nullptr, FALSE, 0, 0), nullptr);
}

TEST_F(PixelTest, TileCopyLoadsOnFirstReferenceAndWritesBackWhenFlushedOrReleased) {
  gint32 id = layer(100, 70, 1);
  MorvDrawable *h = handle(id);
  MorvTile *tile = morv_drawable_get_tile(h, FALSE, 1, 1);  // pixels (64..99, 64..69)
  // Getting a tile loads nothing; the pixels come with the first reference.
  EXPECT_EQ(tile->data, nullptr);
  morv_tile_ref(tile);
  ASSERT_NE(tile->data, nullptr);
  EXPECT_EQ(Bytes(tile->data, tile->data + 4), expected(64, 64, 4));
  // Rows of an edge tile follow each other without padding to 64 pixels. The last pixel is in row
  // 5, column 35, at (5 * 36 + 35) * 4 = byte 860.
  const std::size_t last = (std::size_t(5) * 36 + 35) * 4;
  EXPECT_EQ(Bytes(tile->data + last, tile->data + last + 4), expected(99, 69, 4));

  std::memset(tile->data, 9, 4);
  tile->dirty = 1;
  EXPECT_EQ(stored(id, 64, 64), expected(64, 64, 4)) << "an unflushed copy stays the plug-in's";
  morv_tile_flush(tile);
  EXPECT_EQ(stored(id, 64, 64), Bytes(4, 9));
  EXPECT_FALSE(tile->dirty);

  morv_tile_ref(tile);  // a second holder shares the copy
  std::memset(tile->data, 7, 4);
  // The dirty mark given here is remembered. The final release passes FALSE and the pixels are
  // written back all the same.
  morv_tile_unref(tile, TRUE);
  EXPECT_EQ(stored(id, 64, 64), Bytes(4, 9)) << "one holder is left";
  morv_tile_unref(tile, FALSE);
  EXPECT_EQ(stored(id, 64, 64), Bytes(4, 7));
  EXPECT_EQ(tile->data, nullptr);
  // The handle counts the copies it holds, and the count must return to zero with the last
  // release.
  EXPECT_EQ(h->held_tiles, 0u);
  morv_tile_unref(tile, TRUE);  // no reference left: nothing happens
  EXPECT_EQ(tile->ref_count, 0);
}

TEST_F(PixelTest, LastDetachWritesBackDirtyCopies) {
  gint32 id = layer(10, 10, 0);
  MorvDrawable *h = morv_drawable_get(id);
  MorvDrawable *second = morv_drawable_get(id);
  // Opening the same drawable twice gives the same handle, which then needs two detaches.
  ASSERT_EQ(h, second);
  MorvTile *tile = morv_drawable_get_tile(h, FALSE, 0, 0);
  morv_tile_ref(tile);
  std::memset(tile->data, 5, 3);
  tile->dirty = 1;
  morv_drawable_detach(second);
  EXPECT_EQ(stored(id, 0, 0), expected(0, 0, 3));
  // The tile is still referenced at this point, so the write-back happens on the last detach and
  // does not wait for a release.
  morv_drawable_detach(h);
  EXPECT_EQ(stored(id, 0, 0), Bytes(3, 5));
}

TEST_F(PixelTest, DrawableFlushWritesEveryDirtyCopy) {
  gint32 id = layer(100, 10, 0);
  MorvDrawable *h = handle(id);
  MorvTile *left = morv_drawable_get_tile(h, FALSE, 0, 0),
           *right = morv_drawable_get_tile(h, FALSE, 0, 1);
  // Both tiles of the single row are held and changed, so a flush that stopped after the first
  // would leave (64, 0) unwritten.
  morv_tile_ref(left);
  morv_tile_ref(right);
  std::memset(left->data, 1, 3);
  std::memset(right->data, 2, 3);
  left->dirty = right->dirty = 1;
  morv_drawable_flush(h);
  EXPECT_EQ(stored(id, 0, 0), Bytes(3, 1));
  EXPECT_EQ(stored(id, 64, 0), Bytes(3, 2));
  morv_tile_unref(left, FALSE);
  morv_tile_unref(right, FALSE);
}

TEST_F(PixelTest, ForeignPointersAreIgnored) {
  // A record with plausible sizes that no handle gave out. Its count and data must stay as they
  // are, so a pointer is recognised by where it comes from and not by its content.
  MorvTile stray{};
  stray.ewidth = stray.eheight = 64;
  stray.bpp = 4;
  morv_tile_ref(&stray);
  EXPECT_EQ(stray.ref_count, 0);
  EXPECT_EQ(stray.data, nullptr);
  morv_tile_unref(&stray, TRUE);
  morv_tile_flush(&stray);
  morv_tile_ref(nullptr);
  MorvDrawable *h = handle(layer(10, 10, 0));
  MorvTile *tile = morv_drawable_get_tile(h, FALSE, 0, 0);
  morv_tile_ref(reinterpret_cast<MorvTile *>(reinterpret_cast<char *>(tile) + 1));  // misaligned
  EXPECT_EQ(tile->ref_count, 0);
  morv_drawable_flush(nullptr);
  MorvDrawable bogus{};
  morv_drawable_flush(&bogus);
  // The address of a different kind of object: it must be neither freed nor read through, and the
  // pixel buffer stays unchanged.
  morv_pixel_fetcher_destroy(reinterpret_cast<MorvPixelFetcher *>(&bogus));
  guint8 pixel[4] = {1, 2, 3, 4};
  morv_pixel_fetcher_get_pixel(reinterpret_cast<MorvPixelFetcher *>(&bogus), 0, 0, pixel);
  EXPECT_EQ(Bytes(pixel, pixel + 4), (Bytes{1, 2, 3, 4}));
}

TEST_F(PixelTest, RegionsReadAndWriteThroughTheDrawableAtOnce) {
  gint32 id = layer(100, 70, 0);
  MorvDrawable *h = handle(id);
  PixelRgnRecord pr;
  morv_pixel_rgn_init(&pr, h, 0, 0, 100, 70, TRUE, FALSE);
  Bytes row(100 * 3);
  // Row 69 and column 99 each run through two tiles, so the parts have to be joined at pixel 64.
  morv_pixel_rgn_get_row(&pr, row.data(), 0, 69, 100);
  for (int x = 0; x < 100; ++x) EXPECT_EQ(Bytes(&row[x * 3], &row[x * 3 + 3]), expected(x, 69, 3));
  Bytes column(70 * 3);
  morv_pixel_rgn_get_col(&pr, column.data(), 99, 0, 70);
  for (int y = 0; y < 70; ++y)
    EXPECT_EQ(Bytes(&column[y * 3], &column[y * 3 + 3]), expected(99, y, 3));

  // Columns 63 to 65 and rows 63 to 64 touch four tiles. With no copy held, each part goes
  // straight to the drawable, and (66, 64), just beside the patch, must keep its pattern.
  Bytes patch(3 * 2 * 3, 42);  // 3 x 2 across the tile corner at (64, 64)
  morv_pixel_rgn_set_rect(&pr, patch.data(), 63, 63, 3, 2);
  EXPECT_EQ(stored(id, 63, 63), Bytes(3, 42));
  EXPECT_EQ(stored(id, 65, 64), Bytes(3, 42));
  EXPECT_EQ(stored(id, 66, 64), expected(66, 64, 3));
  Bytes pixel(3);
  morv_pixel_rgn_get_pixel(&pr, pixel.data(), 64, 64);
  EXPECT_EQ(pixel, Bytes(3, 42));
  morv_pixel_rgn_set_pixel(&pr, Bytes{1, 2, 3}.data(), 0, 0);
  EXPECT_EQ(stored(id, 0, 0), (Bytes{1, 2, 3}));
}

TEST_F(PixelTest, HeldCopiesAreThePluginsViewUntilFlushed) {
  gint32 id = layer(100, 70, 0);
  MorvDrawable *h = handle(id);
  MorvTile *tile = morv_drawable_get_tile(h, FALSE, 0, 1);  // pixels (64..99, 0..63)
  morv_tile_ref(tile);
  std::memset(tile->data, 8, 3);  // pixel (64, 0)
  tile->dirty = 1;
  PixelRgnRecord pr;
  morv_pixel_rgn_init(&pr, h, 0, 0, 100, 70, TRUE, FALSE);
  Bytes row(3 * 3);
  // Pixel 63 comes from the drawable, 64 and 65 from the held copy, where 64 was changed and 65 is
  // as loaded.
  morv_pixel_rgn_get_row(&pr, row.data(), 63, 0, 3);
  EXPECT_EQ(row, (Bytes{pattern(63, 0, 0), pattern(63, 0, 1), pattern(63, 0, 2), 8, 8, 8,
                        pattern(65, 0, 0), pattern(65, 0, 1), pattern(65, 0, 2)}));

  // The flush clears the dirty mark, so that the mark checked below can only come from the
  // region's write.
  morv_tile_flush(tile);
  Bytes across(3 * 3, 6);
  morv_pixel_rgn_set_row(&pr, across.data(), 63, 1, 3);
  EXPECT_EQ(stored(id, 63, 1), Bytes(3, 6)) << "outside the held copy: at once";
  EXPECT_EQ(stored(id, 64, 1), expected(64, 1, 3)) << "inside it: in the copy";
  EXPECT_TRUE(tile->dirty);
  // The copy is 36 pixels wide, so its row 1 starts at byte 36 * 3 = 108; the two pixels there are
  // (64, 1) and (65, 1).
  EXPECT_EQ(Bytes(tile->data + 36 * 3, tile->data + 38 * 3), Bytes(6, 6));  // row 1 of the copy
  // The release says "not dirty", but the region's write has already marked the copy, so it is
  // written back.
  morv_tile_unref(tile, FALSE);
  EXPECT_EQ(stored(id, 65, 1), Bytes(3, 6));
}

// With copies held, a row or rectangle across them goes to each held copy and, around them, to
// the drawable: the runs of tiles between and beside the copies, whole.
TEST_F(PixelTest, WritesAroundHeldCopiesReachTheDrawableAtOnce) {
  gint32 id = layer(330, 140, 0);  // 6 x 3 cells, the last ones narrower and shorter
  MorvDrawable *h = handle(id);
  // One copy stands alone between free tiles in tile row 0, and two lie side by side at the right
  // edge of tile row 1. This gives runs before, between and after copies, and a band that ends in
  // one.
  MorvTile *held[] = {morv_drawable_get_tile(h, FALSE, 0, 1),
                      morv_drawable_get_tile(h, FALSE, 1, 4),
                      morv_drawable_get_tile(h, FALSE, 1, 5)};
  for (MorvTile *tile : held) morv_tile_ref(tile);
  PixelRgnRecord pr;
  morv_pixel_rgn_init(&pr, h, 0, 0, 330, 140, TRUE, FALSE);
  const hostsim::Rect block{10, 60, 320, 10};  // rows 60 to 69: the bands of tile rows 0 and 1
  Bytes data(std::size_t(block.width) * block.height * 3);
  // The values run from 1 to 249 and are never 0, so an unwritten zero cannot pass for data. A row
  // has 960 bytes, not a multiple of 249, so neighbouring rows differ.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = guint8(i % 249 + 1);
  morv_pixel_rgn_set_rect(&pr, data.data(), block.x, block.y, block.width, block.height);
  for (int y = block.y; y < block.y + block.height; ++y)
    for (int x = block.x; x < block.x + block.width; ++x) {
      const int row = y / 64, col = x / 64;
      // The tiles held above, as cells. Rows 60 to 63 belong to tile row 0, rows 64 to 69 to tile
      // row 1.
      const bool in_copy = (row == 0 && col == 1) || (row == 1 && col >= 4);
      const guint8 *given = &data[(std::size_t(y - block.y) * block.width + (x - block.x)) * 3];
      EXPECT_EQ(stored(id, x, y), in_copy ? expected(x, y, 3) : Bytes(given, given + 3))
          << x << "," << y;
    }
  for (MorvTile *tile : held) morv_tile_unref(tile, FALSE);
  // The outer columns of the held tiles, with rows on both sides of the tile border. After the
  // release each of them must show the given data, whichever way it went.
  for (int x : {64, 127, 256, 329})
    for (int y : {60, 63, 64, 69}) {
      const guint8 *given = &data[(std::size_t(y - block.y) * block.width + (x - block.x)) * 3];
      EXPECT_EQ(stored(id, x, y), Bytes(given, given + 3)) << "written back: " << x << "," << y;
    }
}

TEST_F(PixelTest, RegionsStayInsideTheDrawable) {
  gint32 id = layer(100, 50, 0);
  MorvDrawable *h = handle(id);
  PixelRgnRecord pr;
  struct Case {
    gint x, y, w, h;
    guint ex, ey, ew, eh;
  };
  // The rectangle is cut to 100 x 50 and a negative size counts as none. For example, a start of
  // -10 with width 15 ends at 5, leaving 0 to 5; 150 is moved back to 100 with nothing left. With
  // G_MAXINT, start plus size does not fit a gint, so the sum must not be formed in that type.
  for (const Case &c : {Case{10, 20, 30, 40, 10, 20, 30, 30}, Case{-5, -5, 200, 200, 0, 0, 100, 50},
                        Case{90, 0, -1, 10, 90, 0, 0, 10}, Case{150, 60, 5, 5, 100, 50, 0, 0},
                        Case{G_MAXINT, G_MAXINT, G_MAXINT, G_MAXINT, 100, 50, 0, 0},
                        Case{-10, 0, 15, 5, 0, 0, 5, 5}}) {
    morv_pixel_rgn_init(&pr, h, c.x, c.y, c.w, c.h, TRUE, FALSE);
    EXPECT_EQ((std::vector<guint>{pr.x, pr.y, pr.w, pr.h}),
              (std::vector<guint>{c.ex, c.ey, c.ew, c.eh}))
        << c.x << "," << c.y << "," << c.w << "," << c.h;
    // Shrunk first, so that the resize after it has to compute the values anew and cannot pass on
    // those left by init.
    morv_pixel_rgn_resize(&pr, 0, 0, 1, 1);
    morv_pixel_rgn_resize(&pr, c.x, c.y, c.w, c.h);
    EXPECT_EQ((std::vector<guint>{pr.x, pr.y, pr.w, pr.h}),
              (std::vector<guint>{c.ex, c.ey, c.ew, c.eh}));
  }
  EXPECT_EQ(pr.bpp, 3u);
  EXPECT_EQ(pr.drawable, h);

  // A rectangle sticking out reads zeros outside and is refused for writing: nothing is written.
  Bytes rect(4 * 2 * 3, 0xEE);
  // The region's own rectangle is only 5 x 5 after the last case, yet (98, 49) is readable:
  // transfers are limited by the drawable, not by the region. Two pixels, 6 bytes, are inside; the
  // other 18 bytes read zero.
  morv_pixel_rgn_get_rect(&pr, rect.data(), 98, 49, 4, 2);
  EXPECT_EQ(Bytes(rect.begin(), rect.begin() + 3), expected(98, 49, 3));
  EXPECT_EQ(Bytes(rect.begin() + 3, rect.begin() + 6), expected(99, 49, 3));
  EXPECT_EQ(Bytes(rect.begin() + 6, rect.end()), Bytes(rect.size() - 6, 0));
  Bytes ones(rect.size(), 1);
  EXPECT_FALSE(morv_pixel_rgn_set_rect(&pr, ones.data(), 98, 49, 4, 2));
  EXPECT_EQ(stored(id, 99, 49), expected(99, 49, 3));
  Bytes far(3, 0xEE);
  morv_pixel_rgn_get_pixel(&pr, far.data(), -1, 0);
  EXPECT_EQ(far, Bytes(3, 0));
  morv_pixel_rgn_get_row(&pr, far.data(), 0, 0, -5);  // negative sizes move nothing
  EXPECT_EQ(far, Bytes(3, 0));
  morv_pixel_rgn_set_col(&pr, ones.data(), 0, 0, -1);
  EXPECT_EQ(stored(id, 0, 0), expected(0, 0, 3));

  // Without a live handle a region is empty, of no bytes per pixel: nothing is read or written.
  MorvDrawable bogus{};
  // The sizes look valid, so only the missing registration can make the region empty.
  bogus.width = bogus.height = 10;
  bogus.bpp = 3;
  morv_pixel_rgn_init(&pr, &bogus, 0, 0, 10, 10, TRUE, FALSE);
  EXPECT_EQ(pr.drawable, nullptr);
  EXPECT_EQ(pr.w, 0u);
  EXPECT_EQ(pr.bpp, 0u);
  // The filler tells the two outcomes apart: a live region writes zeros for a pixel outside, while
  // a region without a handle leaves the buffer alone.
  far.assign(3, 0xEE);
  morv_pixel_rgn_get_pixel(&pr, far.data(), 0, 0);
  EXPECT_EQ(far, Bytes(3, 0xEE));
  morv_pixel_rgn_init(nullptr, h, 0, 0, 1, 1, TRUE, FALSE);
  morv_pixel_rgn_get_pixel(nullptr, far.data(), 0, 0);
}

TEST_F(PixelTest, ShadowIsWrittenApartAndMergedThroughTheSelection) {
  gint32 id = layer(20, 10, 0);
  MorvDrawable *h = handle(id);
  PixelRgnRecord shadow;
  morv_pixel_rgn_init(&shadow, h, 0, 0, 20, 10, TRUE, TRUE);
  Bytes pixel(3, 0xEE);
  // A shadow that does not exist yet reads as zeros, and has_shadow() shows that the read did not
  // create one.
  morv_pixel_rgn_get_pixel(&shadow, pixel.data(), 0, 0);
  EXPECT_EQ(pixel, Bytes(3, 0));
  EXPECT_FALSE(drawable(id).has_shadow()) << "reading allocates nothing";
  Bytes white(20 * 10 * 3, 255);
  morv_pixel_rgn_set_rect(&shadow, white.data(), 0, 0, 20, 10);
  EXPECT_EQ(stored(id, 0, 0), expected(0, 0, 3));

  select({5, 0, 5, 10}, 255);
  // 51 of 255 is exactly one fifth, which gives the blend below whole weights of 204 and 51.
  select({10, 0, 1, 10}, 51);  // a fifth selected
  ASSERT_TRUE(morv_drawable_merge_shadow(id, FALSE));
  EXPECT_EQ(stored(id, 4, 3), expected(4, 3, 3));
  EXPECT_EQ(stored(id, 5, 3), Bytes(3, 255));
  Bytes partial;
  // Old and new value are weighted by the selection and rounded. The first channel at (10, 3) is
  // 110: (110 * 204 + 255 * 51 + 127) / 255 = 139.
  for (guint8 v : expected(10, 3, 3)) partial.push_back(guint8((v * 204 + 255 * 51 + 127) / 255));
  EXPECT_EQ(stored(id, 10, 3), partial);

  gint x1, y1, x2, y2;
  EXPECT_TRUE(morv_drawable_mask_bounds(id, &x1, &y1, &x2, &y2));
  // The second corner is exclusive: columns 5 to 10 are selected, so x2 is 11. The intersect call
  // gives the same area as a start and a width of 6.
  EXPECT_EQ((std::vector<gint>{x1, y1, x2, y2}), (std::vector<gint>{5, 0, 11, 10}));
  gint x, y, w, hgt;
  EXPECT_TRUE(morv_drawable_mask_intersect(id, &x, &y, &w, &hgt));
  EXPECT_EQ((std::vector<gint>{x, y, w, hgt}), (std::vector<gint>{5, 0, 6, 10}));

  select({0, 0, 200, 200}, 0);  // nothing selected: the whole shadow goes in
  // FALSE says that there is no selection; the bounds are then those of the whole drawable.
  EXPECT_FALSE(morv_drawable_mask_bounds(id, &x1, &y1, &x2, &y2));
  EXPECT_EQ((std::vector<gint>{x1, y1, x2, y2}), (std::vector<gint>{0, 0, 20, 10}));
  // Nothing was written to the shadow since the first merge, so this also shows that a merge keeps
  // the shadow. It goes only when it is freed.
  ASSERT_TRUE(morv_drawable_merge_shadow(id, TRUE));
  EXPECT_EQ(stored(id, 0, 0), Bytes(3, 255));
  EXPECT_TRUE(morv_drawable_free_shadow(id));
  EXPECT_FALSE(drawable(id).has_shadow());

  select({150, 150, 10, 10}, 255);  // selected, but not on this drawable
  // A selection that misses the drawable is not the same as no selection: here nothing at all can
  // be changed, and the call reports FALSE.
  EXPECT_FALSE(morv_drawable_mask_intersect(id, &x, &y, &w, &hgt));
  EXPECT_FALSE(morv_drawable_merge_shadow(9999, FALSE));
  EXPECT_FALSE(morv_drawable_free_shadow(9999));
}

TEST_F(PixelTest, GeometryChangesAfterTheHandleAreClippedOrDropped) {
  gint32 id = layer(100, 70, 0);
  MorvDrawable *h = handle(id);
  MorvTile *tile = morv_drawable_get_tile(h, FALSE, 1, 1);
  morv_tile_ref(tile);
  std::memset(tile->data, 3, std::size_t(tile->ewidth) * tile->eheight * tile->bpp);
  tile->dirty = 1;
  hostsim::Drawable &d = drawable(id);
  // The store is swapped directly, not through a host function, so the handle and its tile copy do
  // not learn of it. Of the tile's 36 x 6 pixels only (64, 64) and (65, 64) still exist.
  d.pixels = hostsim::TileStore(66, 65, 3);  // now smaller than the handle says
  d.width = 66;
  d.height = 65;
  morv_tile_flush(tile);
  EXPECT_EQ(stored(id, 65, 64), Bytes(3, 3));

  PixelRgnRecord pr;
  // The handle still says 100 x 70, so the region is larger than the drawable and each transfer
  // has to check the store itself.
  morv_pixel_rgn_init(&pr, h, 0, 0, 100, 70, TRUE, FALSE);  // the handle's geometry
  Bytes rect(100 * 70 * 3, 0xEE);
  morv_pixel_rgn_set_rect(&pr, rect.data(), 0, 0, 100, 70);
  morv_pixel_rgn_get_rect(&pr, rect.data(), 0, 0, 100, 70);
  EXPECT_EQ(rect[(69 * 100 + 99) * 3], 0) << "beyond the drawable reads zero";

  // The new store is all zeros and has four bytes per pixel. Neither the release of the three-byte
  // copy nor the old region may write to it, as the bytes would land in the wrong channels.
  d.pixels = hostsim::TileStore(100, 70, 4);  // other bytes per pixel: nothing fits
  d.bpp = 4;
  d.width = 100;
  d.height = 70;
  tile->dirty = 1;
  morv_tile_unref(tile, TRUE);
  EXPECT_EQ(stored(id, 64, 64), Bytes(4, 0));
  morv_pixel_rgn_set_pixel(&pr, Bytes{1, 2, 3}.data(), 0, 0);
  EXPECT_EQ(stored(id, 0, 0), Bytes(4, 0));
}

TEST_F(PixelTest, FetcherEdgeModes) {
  gint32 id = layer(3, 2, 1);
  MorvDrawable *h = handle(id);
  MorvPixelFetcher *pf = morv_pixel_fetcher_new(h, FALSE);
  ASSERT_NE(pf, nullptr);
  const RGBColor red = {1.0, 0.0, 0.0, 0.5};
  morv_pixel_fetcher_set_bg_color(pf, &red);
  const Bytes untouched(4, 0xEE);
  struct Case {
    int mode, x, y;
    Bytes pixel;
  };
  // On this 3 x 2 layer mode 0 leaves the buffer untouched outside, 1 wraps, 2 takes the nearest
  // edge pixel, 3 gives zeros and 4 the background; 9 is unknown and acts like 0. Wrapping also
  // holds for negative positions: -7 becomes 2 modulo 3 and -3 becomes 1 modulo 2. The alpha of
  // 0.5 is 127.5, rounded to 128.
  const Case cases[] = {
      {0, 1, 1, expected(1, 1, 4)},
      {0, -1, 0, untouched},
      {0, 3, 0, untouched},
      {1, -1, 0, expected(2, 0, 4)},
      {1, 4, 5, expected(1, 1, 4)},
      {1, -7, -3, expected(2, 1, 4)},
      {2, -5, 9, expected(0, 1, 4)},
      {2, 10, -2, expected(2, 0, 4)},
      {3, 3, 0, Bytes(4, 0)},
      {3, 2, 1, expected(2, 1, 4)},
      {4, 0, 2, (Bytes{255, 0, 0, 128})},
      {9, -1, -1, untouched},
  };
  for (const Case &c : cases) {
    morv_pixel_fetcher_set_edge_mode(pf, c.mode);
    // Refilled for each case, so that "untouched" cannot be satisfied or spoiled by the case
    // before.
    Bytes pixel = untouched;
    morv_pixel_fetcher_get_pixel(pf, c.x, c.y, pixel.data());
    EXPECT_EQ(pixel, c.pixel) << "mode " << c.mode << " at " << c.x << "," << c.y;
  }
  morv_pixel_fetcher_destroy(pf);
}

TEST_F(PixelTest, FetcherWritesReachTheDrawableWhenItLetsTheTileGo) {
  gint32 id = layer(100, 10, 0);
  MorvDrawable *h = morv_drawable_get(id);
  MorvPixelFetcher *pf = morv_pixel_fetcher_new(h, FALSE);
  morv_drawable_detach(h);  // the fetcher holds the handle on its own
  // The test's own hold is gone, so the one left is the fetcher's; destroying the fetcher must
  // bring it to zero.
  EXPECT_EQ(Registry::instance().handle_holders(h), 1);
  morv_pixel_fetcher_put_pixel(pf, 1, 1, Bytes{9, 9, 9}.data());
  morv_pixel_fetcher_put_pixel(pf, 100, 1, Bytes{9, 9, 9}.data());  // outside: ignored
  Bytes pixel(3);
  morv_pixel_fetcher_get_pixel(pf, 1, 1, pixel.data());
  EXPECT_EQ(pixel, Bytes(3, 9));
  // The fetcher already returns the new pixel while the drawable has the old one: the write is
  // still in the tile copy the fetcher holds.
  EXPECT_EQ(stored(id, 1, 1), expected(1, 1, 3));
  morv_pixel_fetcher_get_pixel(pf, 70, 1, pixel.data());  // moves to the next tile
  EXPECT_EQ(stored(id, 1, 1), Bytes(3, 9));
  morv_pixel_fetcher_put_pixel(pf, 70, 2, Bytes{4, 4, 4}.data());
  morv_pixel_fetcher_destroy(pf);
  EXPECT_EQ(stored(id, 70, 2), Bytes(3, 4));
  EXPECT_EQ(Registry::instance().handle_holders(h), 0);

  MorvDrawable *gone = morv_drawable_get(id);
  handles_.push_back(gone);
  morv_drawable_delete(id);
  // The handle is open but its drawable is deleted, so there is nothing to fetch from.
  EXPECT_EQ(morv_pixel_fetcher_new(gone, FALSE), nullptr);
}

TEST_F(PixelTest, FetcherGrayBackgroundIsTheColoursLuminance) {
  gint32 id = layer(2, 2, 3);
  MorvPixelFetcher *pf = morv_pixel_fetcher_new(handle(id), TRUE);
  const RGBColor white = {1.0, 1.0, 1.0, 1.0};
  morv_pixel_fetcher_set_bg_color(pf, &white);
  morv_pixel_fetcher_set_edge_mode(pf, 4);
  Bytes pixel(4, 0xEE);
  morv_pixel_fetcher_get_pixel(pf, -1, -1, pixel.data());
  // Only the two bytes of a gray pixel with alpha are written. White has full luminance and full
  // alpha; the remaining filler shows that the colour's other components are not copied out.
  EXPECT_EQ(pixel, (Bytes{255, 255, 0xEE, 0xEE}));
  morv_pixel_fetcher_get_pixel(pf, 0, 0, pixel.data());  // shadow: nothing written yet
  EXPECT_EQ(pixel, (Bytes{0, 0, 0xEE, 0xEE}));
  morv_pixel_fetcher_destroy(pf);
}

TEST_F(PixelTest, HostPixelFunctionsCheckCountsAndBounds) {
  gint32 id = layer(4, 3, 3);
  gint count = -1;
  EXPECT_EQ(morv_drawable_get_pixel(id, 4, 0, &count), nullptr);
  // The count started at -1, so the 0 is set by the failing call. A caller that looks only at the
  // count then reads nothing.
  EXPECT_EQ(count, 0);
  EXPECT_EQ(morv_drawable_get_pixel(id, 0, -1, &count), nullptr);
  EXPECT_EQ(morv_drawable_get_pixel(id, 0, 0, nullptr), nullptr);
  EXPECT_EQ(stored(id, 3, 2), expected(3, 2, 2));
  const guint8 pixel[3] = {1, 2, 3};
  // The count must equal the drawable's bytes per pixel, or the write is refused before anything
  // changes.
  EXPECT_FALSE(morv_drawable_set_pixel(id, 0, 0, 3, pixel)) << "two bytes per pixel";
  EXPECT_FALSE(morv_drawable_set_pixel(id, 0, 0, 0, nullptr));
  EXPECT_FALSE(morv_drawable_set_pixel(id, 4, 0, 2, pixel));
  EXPECT_TRUE(morv_drawable_set_pixel(id, 3, 2, 2, pixel));
  EXPECT_EQ(stored(id, 3, 2), (Bytes{1, 2}));
  EXPECT_EQ(morv_drawable_get_pixel(9999, 0, 0, &count), nullptr);
}

TEST_F(PixelTest, OffsetWrapsOrFills) {
  gint32 id = layer(5, 4, 0);
  // Content moves by (2, -1) and wraps: (0, 1) goes to (2, 0), and (3, 0) goes to column 5, which
  // is 0 modulo 5, and to row -1, which is 3 modulo 4.
  ASSERT_TRUE(morv_drawable_offset(id, TRUE, 0, 2, -1));
  EXPECT_EQ(stored(id, 2, 0), expected(0, 1, 3));
  EXPECT_EQ(stored(id, 0, 3), expected(3, 0, 3));
  // Whole turns of 5 columns and 4 rows cancel out, leaving (-2, 1), the reverse of the first
  // offset.
  ASSERT_TRUE(morv_drawable_offset(id, TRUE, 0, -2 - 5 * 1000, 1 + 4 * 1000));  // back again
  EXPECT_EQ(stored(id, 0, 0), expected(0, 0, 3));

  // Moving by (1, 1) uncovers row 0 and column 0; the rest comes from one pixel up and to the
  // left.
  ASSERT_TRUE(morv_drawable_offset(id, FALSE, 2, 1, 1));  // white fills the uncovered area
  EXPECT_EQ(stored(id, 0, 0), Bytes(3, 255));
  EXPECT_EQ(stored(id, 4, 0), Bytes(3, 255));
  EXPECT_EQ(stored(id, 1, 1), expected(0, 0, 3));
  EXPECT_EQ(stored(id, 4, 3), expected(3, 2, 3));
  // The extreme offsets must not overflow: G_MININT has no positive counterpart in a gint. With
  // nothing left of the old content, fill 3 covers the whole layer with zeros.
  ASSERT_TRUE(morv_drawable_offset(id, FALSE, 3, G_MININT, G_MAXINT));  // all moved away
  EXPECT_EQ(stored(id, 2, 2), Bytes(3, 0));
  EXPECT_FALSE(morv_drawable_offset(id, FALSE, 5, 1, 1));
  EXPECT_FALSE(morv_drawable_offset(9999, TRUE, 0, 1, 1));
}

TEST_F(PixelTest, PropertiesAndTheirProcedures) {
  struct Case {
    int type;
    gint bpp, with_alpha;
    bool alpha, rgb, gray, indexed;
  };
  // Asking for the type with alpha maps 0 and 1 to 1, and 2 and 3 to 3, so a type that already has
  // alpha is returned unchanged.
  for (const Case &c :
       {Case{0, 3, 1, false, true, false, false}, Case{1, 4, 1, true, true, false, false},
        Case{2, 1, 3, false, false, true, false}, Case{3, 2, 3, true, false, true, false}}) {
    gint32 id = layer(4, 3, c.type);
    EXPECT_EQ(morv_drawable_type(id), c.type);
    EXPECT_EQ(morv_drawable_bpp(id), c.bpp);
    EXPECT_EQ(morv_drawable_type_with_alpha(id), c.with_alpha);
    EXPECT_EQ(bool(morv_drawable_has_alpha(id)), c.alpha);
    EXPECT_EQ(bool(morv_drawable_is_rgb(id)), c.rgb);
    EXPECT_EQ(bool(morv_drawable_is_gray(id)), c.gray);
    EXPECT_EQ(bool(morv_drawable_is_indexed(id)), c.indexed);
  }
  gint32 id = layer(4, 3, 0);
  EXPECT_EQ(morv_drawable_width(id), 4);
  EXPECT_EQ(morv_drawable_height(id), 3);
  EXPECT_EQ(morv_drawable_get_image(id), image_);
  EXPECT_TRUE(morv_drawable_set_name(id, "renamed"));
  EXPECT_FALSE(morv_drawable_set_name(id, nullptr));
  gchar *name = morv_drawable_get_name(id);
  EXPECT_STREQ(name, "renamed");
  g_free(name);
  EXPECT_TRUE(morv_drawable_set_tattoo(id, 42));
  EXPECT_FALSE(morv_drawable_set_tattoo(id, 0));
  EXPECT_EQ(morv_drawable_get_tattoo(id), 42);
  EXPECT_TRUE(morv_drawable_set_visible(id, FALSE));
  EXPECT_FALSE(morv_drawable_get_visible(id));
  // A nonzero value other than TRUE counts as true.
  EXPECT_TRUE(morv_drawable_set_linked(id, 7));
  EXPECT_TRUE(morv_drawable_get_linked(id));
  drawable(id).offset_x = -3;
  gint ox = 0, oy = 0;
  EXPECT_TRUE(morv_drawable_offsets(id, &ox, &oy));
  EXPECT_EQ(ox, -3);
  // An area that reaches far outside the drawable is accepted; only a drawable that does not exist
  // makes the update fail.
  EXPECT_TRUE(morv_drawable_update(id, -10, -10, 1000, 1000));
  for (gint32 gone : {9999, -1}) {
    EXPECT_EQ(morv_drawable_width(gone), -1);
    EXPECT_EQ(morv_drawable_get_image(gone), -1);
    EXPECT_EQ(morv_drawable_get_name(gone), nullptr);
    EXPECT_FALSE(morv_drawable_offsets(gone, &ox, &oy));
    EXPECT_FALSE(morv_drawable_update(gone, 0, 0, 1, 1));
  }

  ProcParam args[3] = {};
  args[0].type = PARAM_DRAWABLE;
  args[0].data.d_drawable = id;
  args[1].type = args[2].type = PARAM_INT32;
  args[1].data.d_int32 = 1;
  args[2].data.d_int32 = 2;
  gint count = 0;
  ProcParam *values = hostsim::run_procedure("morv-drawable-get-pixel", &count, 3, args);
  // Three values come back: the status first, then the number of bytes, then the bytes themselves.
  ASSERT_EQ(count, 3);
  EXPECT_EQ(values[0].data.d_status, STATUS_SUCCESS);
  EXPECT_EQ(values[1].data.d_int32, 3);
  EXPECT_EQ(Bytes(values[2].data.d_int8array, values[2].data.d_int8array + 3), expected(1, 2, 3));
  hostsim::destroy_params(values, count);
  args[1].data.d_int32 = 4;  // outside
  // The name is written with underscores here and with hyphens above, and both find the procedure.
  // Column 4 is just outside the 4 pixel wide layer, so the status and the error text must report
  // it.
  values = hostsim::run_procedure("morv_drawable_get_pixel", &count, 3, args);
  EXPECT_EQ(values[0].data.d_status, STATUS_EXECUTION_ERROR);
  EXPECT_NE(hostsim::pdb_error().find("outside"), std::string::npos) << hostsim::pdb_error();
  hostsim::destroy_params(values, count);
  values = hostsim::run_procedure("morv-drawable-width", &count, 1, args);
  EXPECT_EQ(values[1].data.d_int32, 4);
  hostsim::destroy_params(values, count);
}

// Writes of several megabytes take the streaming path; edge tiles of odd widths and an odd
// origin give destinations of every alignment.
TEST(TileStoreStreaming, LargeWritesLandWhereSmallOnesDo) {
  const int width = 2078, height = 1500, bpp = 3;  // the last tiles are 30 pixels wide
  hostsim::TileStore large(width, height, bpp), small(width, height, bpp);
  // 2077 x 1495 pixels of 3 bytes are 9315345 bytes, above the 8 MiB checked below. The rectangle
  // leaves a border, so a write that strays outside it shows up in the comparison of the whole
  // stores.
  const hostsim::Rect rect{1, 3, width - 1, height - 5};
  Bytes bytes(std::size_t(rect.width) * rect.height * bpp);
  // The multiplication scatters the values, so that bytes displaced by a row or a tile are
  // unlikely to match by chance.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = guint8(i * 2654435761u >> 13);
  ASSERT_GE(bytes.size(), std::size_t(8) << 20);
  EXPECT_EQ(large.write_rect(rect, bytes.data()), rect);
  // Each call passes only 6231 bytes. The second store is thus filled by the ordinary path and
  // serves as the reference.
  for (int y = 0; y < rect.height; ++y)  // row by row: below the streaming size
    small.write_rect({rect.x, rect.y + y, rect.width, 1},
                     &bytes[std::size_t(y) * rect.width * bpp]);
  Bytes a(std::size_t(width) * height * bpp), b(a.size());
  large.read_rect({0, 0, width, height}, a.data());
  small.read_rect({0, 0, width, height}, b.data());
  EXPECT_TRUE(a == b);
  EXPECT_EQ(a[0], 0);
  // The two stores could agree and both be wrong, so the first source pixel is also checked
  // directly at (1, 3), and (0, 0) outside the rectangle must still be zero.
  EXPECT_EQ(Bytes(&a[(std::size_t(3) * width + 1) * bpp], &a[(std::size_t(3) * width + 2) * bpp]),
            Bytes(bytes.begin(), bytes.begin() + bpp));
}

TEST_F(PixelTest, DrawableParasites) {
  gint32 id = layer(2, 2, 0);
  EXPECT_TRUE(morv_drawable_attach_new_parasite(id, "a", 1, 3, "xyz"));
  // A parasite without data is valid: size 0 with a null pointer.
  MorvParasite record = {const_cast<gchar *>("b"), 2, 0, nullptr};
  EXPECT_TRUE(morv_drawable_parasite_attach(id, &record));
  EXPECT_FALSE(morv_drawable_parasite_attach(id, nullptr));
  EXPECT_FALSE(morv_drawable_attach_new_parasite(id, "", 0, 0, nullptr));
  MorvParasite *found = morv_drawable_parasite_find(id, "a");
  ASSERT_NE(found, nullptr);
  // The data has three bytes and no terminating zero is promised, so the string is built from the
  // stored size.
  EXPECT_EQ(std::string(static_cast<char *>(found->data), found->size), "xyz");
  morv_parasite_free(found);
  EXPECT_EQ(morv_drawable_parasite_find(id, "c"), nullptr);
  gint count = 0;
  gchar **names = nullptr;
  ASSERT_TRUE(morv_drawable_parasite_list(id, &count, &names));
  ASSERT_EQ(count, 2);
  EXPECT_STREQ(names[0], "a");
  EXPECT_STREQ(names[1], "b");
  g_strfreev(names);
  EXPECT_TRUE(morv_drawable_parasite_detach(id, "a"));
  EXPECT_TRUE(morv_drawable_parasite_detach(id, "a"));  // gone either way
  EXPECT_FALSE(morv_drawable_parasite_detach(9999, "a"));
  EXPECT_FALSE(morv_drawable_parasite_list(9999, &count, &names));
}

}  // namespace
