// The host's quantizer: histogram, median cut palette and nearest-colour mapping.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "hostsim/quantize.h"

namespace {

using hostsim::ColorHistogram;
using hostsim::median_cut_palette;
using hostsim::PaletteMapper;

struct Picture {
  std::string name;
  int bpp;
  std::vector<guint8> pixels;
  std::size_t count() const { return pixels.size() / std::size_t(bpp); }
};

Picture noise(int pixels, int bpp, unsigned seed) {
  std::mt19937 rng(seed);
  Picture picture{"noise", bpp, std::vector<guint8>(std::size_t(pixels) * bpp)};
  for (guint8 &byte : picture.pixels) byte = guint8(rng() & 0xff);
  return picture;
}

// Smooth runs of colour with a little noise, as a photograph has.
Picture photo_like(int width, int height) {
  std::mt19937 rng(11);
  Picture picture{"photo-like", 3, {}};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      picture.pixels.push_back(guint8((x * 255 / width + rng() % 9) & 0xff));
      picture.pixels.push_back(guint8((y * 200 / height + 30 + rng() % 5) & 0xff));
      picture.pixels.push_back(guint8(((x + y) * 127 / (width + height) + 64) & 0xff));
    }
  return picture;
}

// `colors` different colours, repeated over `pixels` pixels.
Picture few_colors(int colors, int pixels, int bpp, unsigned seed) {
  std::mt19937 rng(seed);
  const std::size_t color_bytes = bpp <= 2 ? 1 : 3;
  std::set<std::vector<guint8>> seen;
  std::vector<std::vector<guint8>> list;
  while (int(list.size()) < colors) {
    std::vector<guint8> color(static_cast<std::size_t>(bpp));
    for (guint8 &c : color) c = guint8(rng() & 0xff);
    if (bpp == 2 || bpp == 4) color.back() = guint8(128 + rng() % 128);  // opaque
    if (seen.insert(std::vector<guint8>(color.begin(), color.begin() + color_bytes)).second)
      list.push_back(color);
  }
  Picture picture{"few colours", bpp, {}};
  for (int p = 0; p < pixels; ++p) {
    const auto &color = list[std::size_t(p < colors ? p : int(rng() % unsigned(colors)))];
    picture.pixels.insert(picture.pixels.end(), color.begin(), color.end());
  }
  return picture;
}

std::vector<guint8> palette_of(const Picture &picture, int max_colors) {
  ColorHistogram histogram;
  histogram.add(picture.pixels.data(), picture.count(), picture.bpp);
  return median_cut_palette(histogram, max_colors);
}

void rgb_of(const Picture &picture, std::size_t p, int rgb[3]) {
  const guint8 *pixel = &picture.pixels[p * std::size_t(picture.bpp)];
  for (int c = 0; c < 3; ++c) rgb[c] = picture.bpp <= 2 ? pixel[0] : pixel[c];
}

int distance(const std::vector<guint8> &palette, int index, const int rgb[3]) {
  int sum = 0;
  for (int c = 0; c < 3; ++c) {
    int d = palette[std::size_t(index) * 3 + std::size_t(c)] - rgb[c];
    sum += d * d;
  }
  return sum;
}

TEST(Quantize, PalettesHaveAtMostTheColoursAskedAndEveryPixelItsNearest) {
  std::vector<Picture> pictures{noise(4096, 3, 1), noise(3000, 4, 2),  noise(2000, 1, 3),
                                noise(2000, 2, 4), photo_like(96, 64), few_colors(300, 5000, 3, 5)};
  for (const Picture &picture : pictures) {
    for (int max_colors : {1, 2, 3, 16, 100, 255, 256}) {
      std::vector<guint8> palette = palette_of(picture, max_colors);
      const int colors = int(palette.size() / 3);
      SCOPED_TRACE(picture.name + " bpp " + std::to_string(picture.bpp) + ", at most " +
                   std::to_string(max_colors));
      ASSERT_GE(colors, 1);
      EXPECT_LE(colors, max_colors);
      PaletteMapper mapper(palette);
      std::vector<guint8> indices(picture.count());
      mapper.map(picture.pixels.data(), picture.count(), picture.bpp, indices.data(), 255);
      for (std::size_t p = 0; p < picture.count(); ++p) {
        if (hostsim::is_transparent_pixel(&picture.pixels[p * std::size_t(picture.bpp)],
                                          picture.bpp)) {
          ASSERT_EQ(indices[p], 255);
          continue;
        }
        int rgb[3];
        rgb_of(picture, p, rgb);
        int best = INT_MAX, best_index = -1;
        for (int i = 0; i < colors; ++i)
          if (distance(palette, i, rgb) < best) {
            best = distance(palette, i, rgb);
            best_index = i;
          }
        ASSERT_EQ(indices[p], best_index) << "pixel " << p;
      }
    }
  }
}

TEST(Quantize, APictureOfNoMoreColoursKeepsThemExactly) {
  // (colours, bytes a pixel, the most colours asked)
  const int cases[][3] = {{1, 3, 2},     {2, 3, 2},     {17, 3, 17},  {200, 3, 256},
                          {256, 3, 256}, {256, 4, 256}, {90, 1, 256}, {40, 2, 64}};
  for (const auto &c : cases) {
    Picture picture = few_colors(c[0], 3000, c[1], unsigned(c[0] + c[1]));
    SCOPED_TRACE(std::to_string(c[0]) + " colours of " + std::to_string(c[1]) + " bytes");
    std::vector<guint8> palette = palette_of(picture, c[2]);
    ASSERT_EQ(palette.size(), std::size_t(c[0]) * 3);
    for (std::size_t i = 3; i < palette.size(); i += 3)  // ascending, no colour twice
      EXPECT_TRUE(
          std::lexicographical_compare(&palette[i - 3], &palette[i], &palette[i], &palette[i + 3]));
    PaletteMapper mapper(palette);
    std::vector<guint8> indices(picture.count());
    mapper.map(picture.pixels.data(), picture.count(), picture.bpp, indices.data(), 0);
    for (std::size_t p = 0; p < picture.count(); ++p) {
      int rgb[3];
      rgb_of(picture, p, rgb);
      ASSERT_EQ(distance(palette, indices[p], rgb), 0) << "pixel " << p;
    }
  }
}

TEST(Quantize, AKnownSmallCase) {
  // Three reds (250,0,0), one (240,10,0) and four blues (0,0,250) cut to two colours: the red
  // side is the longest (250, as the blue, but first), the blues are half the pixels, so the
  // cut leaves them alone and the two reds become their mean, (990/4, 10/4, 0) rounded.
  const std::vector<guint8> pixels{250, 0, 0,   250, 0, 0, 0, 0, 250, 240, 10, 0,
                                   0,   0, 250, 250, 0, 0, 0, 0, 250, 0,   0,  250};
  ColorHistogram histogram;
  histogram.add(pixels.data(), 8, 3);
  EXPECT_EQ(histogram.opaque_pixels(), 8u);
  EXPECT_FALSE(histogram.has_many_colors());
  std::vector<guint8> palette = median_cut_palette(histogram, 2);
  EXPECT_EQ(palette, (std::vector<guint8>{0, 0, 250, 248, 3, 0}));
  std::vector<guint8> indices(8);
  PaletteMapper(palette).map(pixels.data(), 8, 3, indices.data(), 0);
  EXPECT_EQ(indices, (std::vector<guint8>{1, 1, 0, 1, 0, 1, 0, 0}));
  // Given three colours, it keeps them.
  EXPECT_EQ(median_cut_palette(histogram, 3),
            (std::vector<guint8>{0, 0, 250, 240, 10, 0, 250, 0, 0}));

  // Gray levels are gray colours; alpha below half takes no part and gets the index reserved.
  const std::vector<guint8> gray_alpha{10, 255, 200, 128, 10, 127, 99, 0, 255, 200};
  ColorHistogram grays;
  grays.add(gray_alpha.data(), 5, 2);
  EXPECT_EQ(grays.opaque_pixels(), 3u);
  EXPECT_EQ(grays.transparent_pixels(), 2u);
  palette = median_cut_palette(grays, 256);
  EXPECT_EQ(palette, (std::vector<guint8>{10, 10, 10, 200, 200, 200, 255, 255, 255}));
  indices.assign(5, 0);
  PaletteMapper(palette).map(gray_alpha.data(), 5, 2, indices.data(), 7);
  EXPECT_EQ(indices, (std::vector<guint8>{0, 1, 7, 7, 2}));
  // Equally near colours: the lower index.
  EXPECT_EQ(PaletteMapper({0, 0, 0, 20, 0, 0}).nearest(10, 0, 0), 0);
  EXPECT_EQ(PaletteMapper({20, 0, 0, 0, 0, 0}).nearest(10, 0, 0), 0);
  // Nothing opaque: no palette.
  EXPECT_TRUE(median_cut_palette(ColorHistogram(), 16).empty());
}

TEST(Quantize, TheSameColoursGiveTheSamePaletteInAnyOrder) {
  Picture picture = photo_like(80, 60);
  Picture shuffled = picture;
  std::vector<std::size_t> order(picture.count());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(3));
  for (std::size_t i = 0; i < order.size(); ++i)
    std::copy_n(&picture.pixels[order[i] * 3], 3, &shuffled.pixels[i * 3]);
  for (int max_colors : {8, 64, 256}) {
    std::vector<guint8> palette = palette_of(picture, max_colors);
    EXPECT_EQ(palette_of(picture, max_colors), palette);
    EXPECT_EQ(palette_of(shuffled, max_colors), palette);
  }
  // Many colours: the picture's pixels spread over the palette, each colour used.
  std::vector<guint8> palette = palette_of(picture, 64);
  EXPECT_EQ(palette.size(), 64u * 3);
  std::vector<guint8> indices(picture.count());
  PaletteMapper(palette).map(picture.pixels.data(), picture.count(), 3, indices.data(), 0);
  EXPECT_GT(std::set<guint8>(indices.begin(), indices.end()).size(), 56u);
}

// The squared error of a picture's opaque pixels through a palette, each by its nearest colour.
double squared_error(const Picture &picture, const std::vector<guint8> &palette) {
  PaletteMapper mapper(palette);
  double sum = 0;
  for (std::size_t p = 0; p < picture.count(); ++p) {
    if (hostsim::is_transparent_pixel(&picture.pixels[p * std::size_t(picture.bpp)], picture.bpp))
      continue;
    int rgb[3];
    rgb_of(picture, p, rgb);
    sum += distance(palette, mapper.nearest(guint8(rgb[0]), guint8(rgb[1]), guint8(rgb[2])), rgb);
  }
  return sum;
}

TEST(Quantize, RefiningAMedianCutNeverAddsErrorAndKeepsFewColoursExactly) {
  std::vector<Picture> pictures{noise(4096, 3, 7), photo_like(120, 80), noise(3000, 4, 8),
                                few_colors(700, 6000, 3, 9)};
  for (const Picture &picture : pictures) {
    ColorHistogram histogram;
    histogram.add(picture.pixels.data(), picture.count(), picture.bpp);
    for (int max_colors : {2, 8, 64, 256}) {
      SCOPED_TRACE(picture.name + ", at most " + std::to_string(max_colors));
      const std::vector<guint8> cut = median_cut_palette(histogram, max_colors);
      const std::vector<guint8> refined = hostsim::refine_palette(histogram, cut, 4);
      EXPECT_LE(refined.size(), cut.size());
      for (std::size_t i = 3; i < refined.size(); i += 3)  // ascending, no colour twice
        EXPECT_TRUE(std::lexicographical_compare(&refined[i - 3], &refined[i], &refined[i],
                                                 &refined[i + 3]));
      // Bins of 6 bits stand for the colours of a many-coloured picture: a little slack.
      EXPECT_LE(squared_error(picture, refined), 1.01 * squared_error(picture, cut));
      EXPECT_EQ(hostsim::refine_palette(histogram, cut, 0), cut);
    }
  }
  Picture few = few_colors(40, 2000, 3, 10);
  ColorHistogram histogram;
  histogram.add(few.pixels.data(), few.count(), few.bpp);
  const std::vector<guint8> exact = median_cut_palette(histogram, 256);
  EXPECT_EQ(hostsim::refine_palette(histogram, exact, 4), exact);
}

}  // namespace
