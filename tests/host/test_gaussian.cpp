// The gaussian blur against a direct convolution with the sampled gaussian in doubles, its
// tails summed onto the edge pixels (repeated edges) or dropped (zero edges).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "hostsim/core/filters/gaussian.h"

using hostsim::FloatPixels;
using hostsim::GaussEdge;
using hostsim::gaussian_blur;

namespace {

// The worst difference from the exact convolution allowed, on values from 0 to 255: well under
// the half that would change a rounded byte. Measured: 0.14 at most (sigma 0.5 along rows and
// 0.25 down columns), under 0.1 from sigma 0.9 on, 0.03 at 15.
constexpr double kTolerance = 0.2;

// The sampled gaussian exp(-k^2 / 2 sigma^2) out to 12 deviations (the rest weighs nothing
// in doubles), normalised, with the sums of its tails.
struct Kernel {
  int reach;
  std::vector<double> weight, tail;  // tail[k]: the weights from k outwards

  explicit Kernel(double sigma)
      : reach(int(std::ceil(12.0 * sigma)) + 1),
        weight(std::size_t(reach) + 1),
        tail(std::size_t(reach) + 2, 0.0) {
    double total = 0.0;
    for (int k = 0; k <= reach; ++k) {
      weight[std::size_t(k)] = std::exp(-(double(k) * k) / (2.0 * sigma * sigma));
      total += k == 0 ? weight[0] : 2.0 * weight[std::size_t(k)];
    }
    for (double &w : weight) w /= total;
    for (int k = reach; k >= 0; --k)
      tail[std::size_t(k)] = tail[std::size_t(k) + 1] + weight[std::size_t(k)];
  }
};

std::vector<double> exact_line(const std::vector<double> &line, const Kernel &kernel,
                               GaussEdge edge) {
  const int n = int(line.size()), reach = kernel.reach;
  std::vector<double> out(line.size());
  for (int i = 0; i < n; ++i) {
    double sum = 0.0;
    for (int j = std::max(0, i - reach); j <= std::min(n - 1, i + reach); ++j)
      sum += line[std::size_t(j)] * kernel.weight[std::size_t(std::abs(i - j))];
    if (edge == GaussEdge::repeat) {  // the taps before 0 and after n - 1
      sum += line[0] * kernel.tail[std::size_t(std::min(i + 1, reach + 1))];
      sum += line[std::size_t(n - 1)] * kernel.tail[std::size_t(std::min(n - i, reach + 1))];
    }
    out[std::size_t(i)] = sum;
  }
  return out;
}

struct Image {
  int width, height, channels;
  std::vector<double> values;  // packed
  double &at(int x, int y, int c) { return values[(std::size_t(y) * width + x) * channels + c]; }
};

// Blurs along rows (sigma_x) and then columns (sigma_y), exactly.
Image exact(Image image, double sigma_x, double sigma_y, GaussEdge edge) {
  // `lines` lines of `length` values; value(l, i) is position i of line l.
  auto blur = [&](double sigma, int lines, int length, auto value) {
    if (!(sigma > 0.0)) return;
    const Kernel kernel(sigma);
    std::vector<double> line(static_cast<std::size_t>(length));
    for (int l = 0; l < lines; ++l) {
      for (int i = 0; i < length; ++i) line[std::size_t(i)] = value(l, i);
      line = exact_line(line, kernel, edge);
      for (int i = 0; i < length; ++i) value(l, i) = line[std::size_t(i)];
    }
  };
  const int w = image.width, channels = image.channels;
  blur(sigma_x, image.height * channels, w,
       [&](int l, int i) -> double & { return image.at(i, l / channels, l % channels); });
  blur(sigma_y, w * channels, image.height,
       [&](int l, int i) -> double & { return image.at(l / channels, i, l % channels); });
  return image;
}

// The largest difference between gaussian_blur and the exact blur of `image`.
double worst_difference(const Image &image, double sigma_x, double sigma_y, GaussEdge edge) {
  FloatPixels pixels(image.width, image.height, image.channels);
  for (int y = 0; y < image.height; ++y)
    for (int i = 0; i < image.width * image.channels; ++i)
      pixels.row(y)[i] =
          float(image.values[std::size_t(y) * image.width * image.channels + std::size_t(i)]);
  gaussian_blur(pixels, sigma_x, sigma_y, edge);
  const Image expected = exact(image, sigma_x, sigma_y, edge);
  double worst = 0.0;
  for (int y = 0; y < image.height; ++y)
    for (int i = 0; i < image.width * image.channels; ++i)
      worst = std::max(
          worst,
          std::fabs(
              pixels.row(y)[i] -
              expected.values[std::size_t(y) * image.width * image.channels + std::size_t(i)]));
  return worst;
}

// Noise, or steps and single bright pixels on a dark ground (the hardest for a kernel's shape).
Image test_image(int width, int height, int channels, bool noise, std::mt19937 &engine) {
  Image image{width, height, channels, std::vector<double>(std::size_t(width) * height * channels)};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < channels; ++c) {
        double v;
        if (noise)
          v = double(engine() % 256u);
        else
          v = ((x / 9 + y / 7 + c) % 3 == 0 ? 255.0 : 0.0) +
              ((x * 7 + y * 3) % 23 == 0 ? -255.0 : 0.0);
        image.at(x, y, c) = std::fabs(v);
      }
  return image;
}

TEST(GaussianBlur, CloseToTheExactConvolutionAtEveryDeviation) {
  std::mt19937 engine(7);
  // Small to large, with the deviations plug-in-gauss makes of radii 2, 10 and 50 (0.9, 3.3,
  // 15.3) and feathering of radius 1 (0.3).
  const double sigmas[] = {0.3, 0.5, 0.9, 1.5, 2.0, 3.3, 7.5, 15.3, 40.0, 150.0};
  for (double sigma : sigmas)
    for (GaussEdge edge : {GaussEdge::repeat, GaussEdge::zero})
      for (int channels : {1, 3, 4})
        for (bool noise : {true, false}) {
          SCOPED_TRACE(testing::Message()
                       << "sigma " << sigma << " zero edge " << (edge == GaussEdge::zero)
                       << " channels " << channels << " noise " << noise);
          // Sizes that fill neither a strip of columns nor a group of rows.
          const Image image = test_image(45, 21, channels, noise, engine);
          EXPECT_LE(worst_difference(image, sigma, 0.0, edge), kTolerance) << "rows";
          EXPECT_LE(worst_difference(image, 0.0, sigma, edge), kTolerance) << "columns";
          EXPECT_LE(worst_difference(image, sigma, sigma / 2.0, edge), kTolerance) << "both";
        }
}

TEST(GaussianBlur, LongLinesAndHugeDeviations) {
  std::mt19937 engine(11);
  struct Case {
    int width, height;
    double sigma;
  } cases[] = {{1500, 2, 400.0}, {1500, 2, 3000.0}, {3, 2, 30000.0}, {2, 1, 80000.0}};
  for (const Case &c : cases)
    for (GaussEdge edge : {GaussEdge::repeat, GaussEdge::zero}) {
      SCOPED_TRACE(testing::Message()
                   << "sigma " << c.sigma << " zero edge " << (edge == GaussEdge::zero));
      const Image image = test_image(c.width, c.height, 1, false, engine);
      EXPECT_LE(worst_difference(image, c.sigma, c.sigma, edge), kTolerance);
    }
}

TEST(GaussianBlur, NoDeviationLeavesThePixels) {
  std::mt19937 engine(3);
  Image image = test_image(5, 4, 2, true, engine);
  EXPECT_EQ(worst_difference(image, 0.0, 0.0, GaussEdge::repeat), 0.0);
  EXPECT_EQ(worst_difference(image, -1.0, 0.0, GaussEdge::zero), 0.0);
}

}  // namespace
