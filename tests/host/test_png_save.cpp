// The PNG save: its row filters on every width of vector against their definitions, and the
// files of file-png-save, the same byte for byte whatever the number of threads, whole to
// libpng and zlib (every chunk's CRC, the stream's Adler-32) and holding the drawable's pixels,
// for every kind of drawable and sizes across the edges of tiles and of the bands the image
// data is compressed in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <glib.h>
#include <glib/gstdio.h>
#include <zlib.h>

#include "hostsim/control.h"
#include "hostsim/png_encoder.h"
#include "hostsim/png_filters.h"
#include "hostsim/png_io.h"
#include "hostsim/vector_width.h"
#include "procedure_runs.h"

namespace {

using hostsim::Drawable;
using hostsim::PixelBuffer;
using hostsim::Registry;
using namespace hostsim_test;

// The filters as the format defines them, one byte at a time.
int paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

std::vector<guint8> defined_filter(int filter, const std::vector<guint8> &row,
                                   const std::vector<guint8> &prior, int bpp) {
  std::vector<guint8> out(row.size());
  for (std::size_t i = 0; i < row.size(); ++i) {
    const int x = row[i], a = i >= std::size_t(bpp) ? row[i - bpp] : 0, b = prior[i],
              c = i >= std::size_t(bpp) ? prior[i - bpp] : 0;
    const int predictions[] = {0, a, b, (a + b) / 2, paeth(a, b, c)};
    out[i] = guint8(x - predictions[filter]);
  }
  return out;
}

std::uint32_t defined_cost(const std::vector<guint8> &filtered) {
  std::uint32_t sum = 0;
  for (guint8 v : filtered) sum += std::uint32_t(std::abs(int(gint8(v))));
  return sum;
}

// Random bytes with a share of the values at the edges of the arithmetic.
std::vector<guint8> awkward_bytes(std::mt19937 &engine, std::size_t count) {
  static const guint8 edges[] = {0, 1, 127, 128, 129, 254, 255};
  std::vector<guint8> bytes(count);
  for (guint8 &byte : bytes)
    byte = engine() % 4 == 0 ? edges[engine() % sizeof edges] : guint8(engine());
  return bytes;
}

class PngFilters : public ::testing::Test {};

TEST_F(PngFilters, EveryWidthFollowsTheDefinitions) {
  std::mt19937 engine(20260103);
  // Lengths around each width of vector, past the first pixel (which has nothing to its left).
  const std::size_t lengths[] = {1,   2,   3,   4,   5,   7,   15,  16,   17,  20,
                                 31,  32,  33,  36,  63,  64,  65,  68,   95,  127,
                                 128, 129, 132, 255, 256, 257, 260, 1000, 4099};
  for (int width : hostsim::vector_widths()) {
    for (int bpp = 1; bpp <= 4; ++bpp) {
      for (std::size_t length : lengths) {
        SCOPED_TRACE(testing::Message()
                     << "width " << width << " bpp " << bpp << " bytes " << length);
        const std::vector<guint8> row = awkward_bytes(engine, length),
                                  prior = awkward_bytes(engine, length);
        std::uint32_t costs[hostsim::kPngFilters], defined_costs[hostsim::kPngFilters];
        hostsim::png_filter_costs_at(width, row.data(), prior.data(), length, bpp, costs);
        for (int filter = 0; filter < hostsim::kPngFilters; ++filter) {
          const std::vector<guint8> wanted = defined_filter(filter, row, prior, bpp);
          std::vector<guint8> out(length + 1, 0xaa);
          hostsim::png_filter_row_at(width, filter, row.data(), prior.data(), length, bpp,
                                     out.data());
          EXPECT_EQ(out.back(), 0xaa) << "filter " << filter << " wrote past the row";
          out.pop_back();
          ASSERT_EQ(out, wanted) << "filter " << filter;
          defined_costs[filter] = defined_cost(wanted);
          EXPECT_EQ(costs[filter], defined_costs[filter]) << "filter " << filter;
        }
        const int cheapest =
            int(std::min_element(defined_costs, defined_costs + 5) - defined_costs);
        EXPECT_EQ(hostsim::png_cheapest_filter(costs), cheapest);
      }
    }
  }
}

// Every left, above and above-left triple through Paeth's predictor (and every pair through
// the average): a byte of one gray row at an odd place has its left and above-left at the even
// place before it, set apart for it.
TEST_F(PngFilters, PaethAndAverageOfEveryTriple) {
  const std::size_t pairs = 256 * 256, length = 2 * pairs;
  std::vector<guint8> row(length), prior(length), out(length), average(length);
  for (int width : hostsim::vector_widths()) {
    for (int a = 0; a < 256; ++a) {
      for (std::size_t pair = 0; pair < pairs; ++pair) {
        const std::size_t i = 2 * pair;
        row[i] = guint8(a);
        prior[i] = guint8(pair >> 8);                    // c
        prior[i + 1] = guint8(pair);                     // b
        row[i + 1] = guint8(pair * 7 + std::size_t(a));  // x
      }
      hostsim::png_filter_row_at(width, hostsim::kPngFilterPaeth, row.data(), prior.data(), length,
                                 1, out.data());
      hostsim::png_filter_row_at(width, hostsim::kPngFilterAverage, row.data(), prior.data(),
                                 length, 1, average.data());
      for (std::size_t pair = 0; pair < pairs; ++pair) {
        const std::size_t i = 2 * pair + 1;
        const int b = prior[i], c = prior[i - 1];
        ASSERT_EQ(guint8(row[i] - out[i]), paeth(a, b, c))
            << "width " << width << " a " << a << " b " << b << " c " << c;
        ASSERT_EQ(guint8(row[i] - average[i]), (a + b) / 2)
            << "width " << width << " a " << a << " b " << b;
      }
    }
  }
}

// The chunks of a PNG file, each checked against its CRC.
struct Chunk {
  std::string type;
  std::vector<guint8> data;
};

std::uint32_t be32(const guint8 *bytes) {
  return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 |
         std::uint32_t(bytes[2]) << 8 | bytes[3];
}

std::vector<Chunk> chunks_of(const std::vector<guint8> &file) {
  static const guint8 signature[8] = {137, 'P', 'N', 'G', '\r', '\n', 26, '\n'};
  std::vector<Chunk> chunks;
  EXPECT_TRUE(file.size() >= 8 && std::equal(signature, signature + 8, file.begin()));
  for (std::size_t at = 8; at < file.size();) {
    EXPECT_LE(at + 12, file.size());
    if (at + 12 > file.size()) break;
    const std::size_t length = be32(&file[at]);
    EXPECT_LE(at + 12 + length, file.size());
    if (at + 12 + length > file.size()) break;
    const guint8 *type = &file[at + 4];
    EXPECT_EQ(be32(type + 4 + length), crc32(crc32(0L, nullptr, 0), type, uInt(4 + length)))
        << "chunk at " << at;
    chunks.push_back(
        {std::string(type, type + 4), std::vector<guint8>(type + 4, type + 4 + length)});
    at += 12 + length;
  }
  return chunks;
}

// The image data inflated by zlib, which checks the stream's Adler-32 at its end.
std::vector<guint8> inflated(const std::vector<Chunk> &chunks) {
  std::vector<guint8> stream;
  for (const Chunk &chunk : chunks)
    if (chunk.type == "IDAT") stream.insert(stream.end(), chunk.data.begin(), chunk.data.end());
  z_stream z;
  std::memset(&z, 0, sizeof z);
  EXPECT_EQ(inflateInit(&z), Z_OK);
  std::vector<guint8> out(1 << 16), all;
  z.next_in = stream.data();
  z.avail_in = uInt(stream.size());
  int status = Z_OK;
  while (status == Z_OK) {
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    status = inflate(&z, Z_NO_FLUSH);
    all.insert(all.end(), out.data(), out.data() + (out.size() - z.avail_out));
  }
  EXPECT_EQ(status, Z_STREAM_END) << (z.msg ? z.msg : "");
  EXPECT_EQ(z.avail_in, 0u) << "bytes after the end of the stream";
  inflateEnd(&z);
  return all;
}

std::vector<guint8> file_bytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<guint8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class PngSave : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    gchar *dir = g_dir_make_tmp("morv-png-save-XXXXXX", nullptr);
    ASSERT_NE(dir, nullptr);
    dir_ = dir;
    g_free(dir);
  }
  void TearDown() override {
    if (GDir *dir = g_dir_open(dir_.c_str(), 0, nullptr)) {
      while (const gchar *name = g_dir_read_name(dir)) g_unlink((dir_ + "/" + name).c_str());
      g_dir_close(dir);
    }
    g_rmdir(dir_.c_str());
    hostsim::set_setting("threads", std::int64_t(0));
    HostTest::TearDown();
  }
  std::string path(const std::string &name) const { return dir_ + "/" + name; }

  void use_threads(int count) {
    ASSERT_EQ(hostsim::set_setting("threads", std::int64_t(count)), hostsim::SettingResult::ok);
  }

  // Saves the drawable through file-png-save and gives the file's bytes.
  std::vector<guint8> saved(const Drawable &drawable) {
    const std::string out = path("saved.png");
    RunResult result = run("file-png-save", {int_arg(1), int_arg(drawable.image_id, PARAM_IMAGE),
                                             int_arg(drawable.id, PARAM_DRAWABLE),
                                             string_arg(out.c_str()), string_arg(out.c_str())});
    EXPECT_EQ(result.status, STATUS_SUCCESS) << result.error;
    return file_bytes(out);
  }

  std::string dir_;
};

// Pixels that compress in every way: smooth ramps, noise, and rows repeating one from a few rows
// up (matches that reach back across the start of a band).
std::vector<guint8> picture(int width, int height, int bpp, std::uint32_t seed) {
  std::mt19937 engine(seed);
  const std::size_t row_bytes = std::size_t(width) * bpp;
  std::vector<guint8> pixels(row_bytes * height);
  for (int y = 0; y < height; ++y) {
    guint8 *row = &pixels[row_bytes * y];
    const int kind = (y / 5) % 3;
    for (std::size_t i = 0; i < row_bytes; ++i) {
      if (kind == 0)
        row[i] = guint8(i / std::size_t(bpp) * 3 + std::size_t(y) * 5 + i % std::size_t(bpp) * 60);
      else if (kind == 1 || y < 3)
        row[i] = guint8(engine());
      else
        row[i] = row[i - 3 * row_bytes];
    }
  }
  return pixels;
}

struct Size {
  int width, height;
};

// Every kind of drawable the save takes, with the channels of its file.
struct Kind {
  const char *label;
  int type;  // drawable type; -1 for a channel
  int channels;
};

const Kind kinds[] = {{"rgb", 0, 3},        {"rgba", 1, 4},    {"gray", 2, 1},
                      {"gray-alpha", 3, 2}, {"indexed", 4, 3}, {"indexed-alpha", 5, 4},
                      {"channel", -1, 1}};

Drawable &drawable_of(const Kind &kind, const Size &size) {
  Registry &registry = Registry::instance();
  if (kind.type < 0) {
    hostsim::Image *image = registry.create_image(size.width, size.height, 1);
    EXPECT_NE(image, nullptr);
    Drawable *channel =
        registry.create_channel(*image, "channel", size.width, size.height, 100.0, {0, 0, 0, 1});
    EXPECT_NE(channel, nullptr);
    channel->pixels.write_rect({0, 0, size.width, size.height},
                               picture(size.width, size.height, 1, 7).data());
    return *channel;
  }
  const int bpp = hostsim::drawable_type_bpp(kind.type);
  std::vector<guint8> pixels = picture(size.width, size.height, bpp, std::uint32_t(kind.type));
  if (hostsim::is_indexed_type(kind.type))  // indexes of the colormap's 40 colours, a few past it
    for (std::size_t i = 0; i < pixels.size(); i += std::size_t(bpp)) pixels[i] %= 43;
  Drawable &layer = make_layer(size.width, size.height, kind.type, pixels);
  if (hostsim::is_indexed_type(kind.type)) {
    std::vector<guint8> &colormap = registry.image(layer.image_id)->colormap;
    for (int i = 0; i < 40 * 3; ++i) colormap.push_back(guint8(i * 11 + 3));
  }
  return layer;
}

TEST_F(PngSave, FilesAreTheSameWhateverTheThreadCount) {
  // Band rows by row length: RGBA 1000 wide holds 65 rows a band, across a tile's 64; RGB
  // 70000 wide one row a band; gray 3 wide tens of thousands.
  const int rgba_band = hostsim::png_band_rows(4000);
  ASSERT_EQ(rgba_band, 65);
  const Size sizes[] = {{1, 1},      {70, 3},
                        {65, 65},    {1000, rgba_band - 1},
                        {1000, 131}, {1000, 3 * rgba_band + 7},
                        {16384, 7},  {70000, 3},
                        {3, 90000}};
  for (const Kind &kind : kinds) {
    for (const Size &size : sizes) {
      SCOPED_TRACE(testing::Message() << kind.label << " " << size.width << "x" << size.height);
      hostsim::reset();
      Drawable &drawable = drawable_of(kind, size);
      use_threads(1);
      const std::vector<guint8> one = saved(drawable);
      for (int threads : {2, 3, 16}) {
        use_threads(threads);
        ASSERT_EQ(saved(drawable), one) << threads << " threads";
      }

      // Whole to zlib and libpng, and the pixels the drawable gives.
      const std::vector<Chunk> chunks = chunks_of(one);
      ASSERT_GE(chunks.size(), 4u);
      EXPECT_EQ(chunks.front().type, "IHDR");
      EXPECT_EQ(chunks[1].type, "pHYs");  // the image's resolution
      EXPECT_EQ(chunks.back().type, "IEND");
      for (std::size_t i = 2; i + 1 < chunks.size(); ++i) EXPECT_EQ(chunks[i].type, "IDAT");
      const std::size_t row_bytes = std::size_t(size.width) * kind.channels;
      EXPECT_EQ(inflated(chunks).size(), (row_bytes + 1) * size.height);
      PixelBuffer wanted, read;
      std::string error;
      ASSERT_TRUE(hostsim::drawable_pixels(drawable, wanted, error)) << error;
      ASSERT_TRUE(hostsim::read_png_file(path("saved.png"), read, error)) << error;
      EXPECT_EQ(read.width, size.width);
      EXPECT_EQ(read.height, size.height);
      EXPECT_EQ(read.channels, kind.channels);
      EXPECT_TRUE(read.data == wanted.data);
    }
  }
}

// The bands start from the rows before them: the file is what one stream of the same filtered
// rows makes, give or take the ends of the bands' last blocks. Without the rows before, each
// band would start with three rows of noise that match nothing.
TEST_F(PngSave, BandsCompressAsOneStream) {
  const Size size{1500, 600};  // RGB: 58 rows a band, 11 bands
  const int bands = (size.height + hostsim::png_band_rows(4500) - 1) / hostsim::png_band_rows(4500);
  ASSERT_GT(bands, 8);
  Drawable &layer = make_layer(size.width, size.height, 0, picture(size.width, size.height, 3, 5));
  std::vector<guint8> file = saved(layer);
  std::size_t image_data = 0;
  for (const Chunk &chunk : chunks_of(file))
    if (chunk.type == "IDAT") image_data += chunk.data.size();

  const std::size_t row_bytes = std::size_t(size.width) * 3;
  const std::vector<guint8> pixels = pixels_of(layer);
  std::vector<guint8> filtered, zeros(row_bytes);
  for (int y = 0; y < size.height; ++y) {
    const guint8 *row = &pixels[row_bytes * y], *prior = y ? row - row_bytes : zeros.data();
    filtered.push_back(0);
    filtered.resize(filtered.size() + row_bytes);
    filtered[filtered.size() - row_bytes - 1] = guint8(
        hostsim::png_filter_best(row, prior, row_bytes, 3, &filtered[filtered.size() - row_bytes]));
  }
  z_stream z;
  std::memset(&z, 0, sizeof z);
  ASSERT_EQ(deflateInit2(&z, 5, Z_DEFLATED, 15, 8, Z_FILTERED), Z_OK);  // below a million pixels
  std::vector<guint8> one(deflateBound(&z, uLong(filtered.size())));
  z.next_in = filtered.data();
  z.avail_in = uInt(filtered.size());
  z.next_out = one.data();
  z.avail_out = uInt(one.size());
  ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  const std::size_t stream = z.total_out;
  deflateEnd(&z);
  EXPECT_LE(image_data, stream + 200 * std::size_t(bands)) << "one stream " << stream;
}

// The save holds, besides the image, less than its bytes: a budget with room for one more copy
// of the image is enough, where one with no room is not (memory_budget tests).
TEST_F(PngSave, SavesWithinTheBudgetOfOneMoreImage) {
  const Size size{1200, 1000};
  for (const Kind &kind : kinds) {
    SCOPED_TRACE(kind.label);
    hostsim::reset();
    Drawable &drawable = drawable_of(kind, size);
    const std::int64_t image_bytes = std::int64_t(size.width) * size.height * kind.channels;
    for (int threads : {1, 16}) {
      use_threads(threads);
      ASSERT_EQ(hostsim::set_setting("memory_budget",
                                     std::int64_t(hostsim::PixelBudget::in_use()) + image_bytes),
                hostsim::SettingResult::ok);
      saved(drawable);
      ASSERT_EQ(hostsim::set_setting("memory_budget", std::int64_t(1) << 40),
                hostsim::SettingResult::ok);
    }
  }
}

// A write that fails ends the save with the reason, however many threads were compressing.
TEST_F(PngSave, AFailingWriteEndsTheSave) {
  PixelBuffer pixels(1000, 400, 4);
  std::mt19937 engine(3);
  for (guint8 &byte : pixels.data) byte = guint8(engine());
  struct Rows : hostsim::PngRows {
    explicit Rows(const PixelBuffer &p) : PngRows(p.width, p.height, p.channels), pixels(p) {}
    void read(int y, guint8 *row, guint8 *) const override {
      std::memcpy(row, pixels.pixel(0, y), row_bytes());
    }
    const PixelBuffer &pixels;
  } rows(pixels);
  for (int threads : {1, 2, 3, 16}) {
    use_threads(threads);
    std::FILE *full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    std::string reason;
    EXPECT_FALSE(hostsim::write_png(full, rows, {}, reason)) << threads << " threads";
    EXPECT_EQ(reason, g_strerror(ENOSPC));
    std::fclose(full);
  }
}

}  // namespace
