// PNG reading and writing, the two file procedures and the image composite.
#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <glib.h>
#include <glib/gstdio.h>
#include <png.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <zlib.h>

#include "hostsim/png_io.h"
#include "procedure_runs.h"

namespace {

using hostsim::PixelBuffer;
using hostsim::Registry;
using namespace hostsim_test;

class PngTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    GError *error = nullptr;
    gchar *dir = g_dir_make_tmp("morv-png-XXXXXX", &error);
    ASSERT_NE(dir, nullptr);
    dir_ = dir;
    g_free(dir);
  }
  void TearDown() override {
    chmod(dir_.c_str(), 0700);
    for (const std::string &name : files()) g_unlink((dir_ + "/" + name).c_str());
    g_rmdir(dir_.c_str());
    HostTest::TearDown();
  }

  std::string path(const std::string &name) const { return dir_ + "/" + name; }

  std::vector<std::string> files() const {
    std::vector<std::string> names;
    if (GDir *dir = g_dir_open(dir_.c_str(), 0, nullptr)) {
      while (const gchar *name = g_dir_read_name(dir)) names.push_back(name);
      g_dir_close(dir);
    }
    return names;
  }

  void write_bytes(const std::string &name, const std::string &bytes) {
    std::ofstream(path(name), std::ios::binary) << bytes;
  }

  std::string dir_;
};

// A pattern that differs in every channel of every pixel.
PixelBuffer pattern(int width, int height, int channels) {
  PixelBuffer pixels(width, height, channels);
  for (std::size_t i = 0; i < pixels.data.size(); ++i) pixels.data[i] = guint8(i * 37 + i / 7);
  return pixels;
}

// Writes a PNG with libpng's own API, for the colour types and depths the host never writes.
struct RawPng {
  int width, height, bit_depth, color_type;
  std::vector<guint8> rows;  // packed rows as the file stores them
  std::vector<png_color> palette;
  std::vector<png_byte> alpha_of_index;
  bool gray_key = false;  // a transparent value: gray, or for RGB files that of every sample
  png_uint_16 gray_key_value = 0;
  bool interlaced = false;
  int compression_level = -1;  // 0: stored blocks, the bytes of the rows as they are
};

bool write_raw_png(const std::string &path, RawPng &png_data) {
  std::FILE *file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<png_bytep> rows(std::size_t(png_data.height));
  bool ok = false;
  if (!setjmp(png_jmpbuf(png))) {
    png_init_io(png, file);
    if (png_data.compression_level >= 0) {
      png_set_compression_level(png, png_data.compression_level);
      png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    }
    png_set_IHDR(png, info, png_uint_32(png_data.width), png_uint_32(png_data.height),
                 png_data.bit_depth, png_data.color_type,
                 png_data.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!png_data.palette.empty())
      png_set_PLTE(png, info, png_data.palette.data(), int(png_data.palette.size()));
    png_color_16 key{};
    key.gray = png_data.gray_key_value;
    key.red = key.green = key.blue = png_data.gray_key_value;  // for RGB files
    if (!png_data.alpha_of_index.empty())
      png_set_tRNS(png, info, png_data.alpha_of_index.data(), int(png_data.alpha_of_index.size()),
                   nullptr);
    else if (png_data.gray_key)
      png_set_tRNS(png, info, nullptr, 0, &key);
    png_write_info(png, info);
    std::size_t stride = png_data.rows.size() / std::size_t(png_data.height);
    for (int y = 0; y < png_data.height; ++y)
      rows[std::size_t(y)] = &png_data.rows[std::size_t(y) * stride];
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    ok = true;
  }
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
  return ok;
}

struct ColourType {
  const char *label;
  int channels;
  int image_base_type;
  int layer_type;
};

const ColourType colour_types[] = {
    {"gray", 1, 1, 2},
    {"gray-alpha", 2, 1, 3},
    {"rgb", 3, 0, 0},
    {"rgba", 4, 0, 1},
};

TEST_F(PngTest, EveryColourTypeRoundTripsThroughAFile) {
  for (const ColourType &type : colour_types) {
    SCOPED_TRACE(type.label);
    // 70 x 3 crosses a tile edge.
    PixelBuffer written = pattern(70, 3, type.channels);
    std::string error;
    ASSERT_TRUE(hostsim::write_png_file(path("out.png"), written, error)) << error;
    PixelBuffer read;
    ASSERT_TRUE(hostsim::read_png_file(path("out.png"), read, error)) << error;
    EXPECT_EQ(read.width, 70);
    EXPECT_EQ(read.height, 3);
    EXPECT_EQ(read.channels, type.channels);
    EXPECT_EQ(read.data, written.data);
  }
}

TEST_F(PngTest, LoadingMakesAnImageWithOneActiveLayerOfTheFilesColours) {
  for (const ColourType &type : colour_types) {
    SCOPED_TRACE(type.label);
    PixelBuffer written = pattern(66, 65, type.channels);
    std::string error;
    ASSERT_TRUE(hostsim::write_png_file(path("in.png"), written, error)) << error;
    gint32 id = hostsim::load_png_image(path("in.png"), error);
    ASSERT_GE(id, 0) << error;
    hostsim::Image *image = Registry::instance().image(id);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 66);
    EXPECT_EQ(image->height, 65);
    EXPECT_EQ(image->base_type, type.image_base_type);
    EXPECT_EQ(image->filename, path("in.png"));
    ASSERT_EQ(image->layers.size(), 1u);
    EXPECT_EQ(image->active_layer, image->layers[0]);
    hostsim::Drawable *layer = Registry::instance().drawable(image->layers[0]);
    EXPECT_EQ(layer->name, "Background");
    EXPECT_EQ(layer->type, type.layer_type);
    EXPECT_EQ(pixels_of(*layer), written.data);
  }
}

struct ConvertedInput {
  const char *label;
  RawPng png;
  int channels;
  std::vector<guint8> expected;
};

TEST_F(PngTest, OtherDepthsAndPalettesAreReadAsEightBits) {
  auto be16 = [](std::initializer_list<int> values) {
    std::vector<guint8> bytes;
    for (int v : values) {
      bytes.push_back(guint8(v >> 8));
      bytes.push_back(guint8(v & 0xff));
    }
    return bytes;
  };
  std::vector<png_color> rgb_palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  std::vector<ConvertedInput> cases = {
      // 16-bit samples v * 257 scale to v exactly.
      {"16-bit rgb",
       {2, 1, 16, PNG_COLOR_TYPE_RGB, be16({0, 255 * 257, 128 * 257, 7 * 257, 200 * 257, 65535})},
       3,
       {0, 255, 128, 7, 200, 255}},
      {"16-bit gray-alpha",
       {2, 1, 16, PNG_COLOR_TYPE_GRAY_ALPHA, be16({10 * 257, 0, 250 * 257, 65535})},
       2,
       {10, 0, 250, 255}},
      {"palette",
       {3, 1, 8, PNG_COLOR_TYPE_PALETTE, {2, 0, 1}, rgb_palette},
       3,
       {0, 0, 255, 255, 0, 0, 0, 255, 0}},
      {"palette with transparency",
       {3, 1, 8, PNG_COLOR_TYPE_PALETTE, {0, 1, 2}, rgb_palette, {255, 128}},
       4,
       {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 255}},
      // Four 2-bit indexes in one byte: 1, 2, 0, 1.
      {"2-bit palette",
       {4, 1, 2, PNG_COLOR_TYPE_PALETTE, {0x61}, rgb_palette},
       3,
       {0, 255, 0, 0, 0, 255, 255, 0, 0, 0, 255, 0}},
      // Eight 1-bit grays: 1 0 1 1 0 0 0 1.
      {"1-bit gray", {8, 1, 1, PNG_COLOR_TYPE_GRAY, {0xb1}}, 1, {255, 0, 255, 255, 0, 0, 0, 255}},
      {"gray with a transparent value",
       {3, 1, 8, PNG_COLOR_TYPE_GRAY, {7, 8, 7}, {}, {}, true, 7},
       2,
       {7, 0, 8, 255, 7, 0}},
  };
  for (ConvertedInput &input : cases) {
    SCOPED_TRACE(input.label);
    ASSERT_TRUE(write_raw_png(path("in.png"), input.png));
    PixelBuffer read;
    std::string error;
    ASSERT_TRUE(hostsim::read_png_file(path("in.png"), read, error)) << error;
    EXPECT_EQ(read.channels, input.channels);
    EXPECT_EQ(read.data, input.expected);
  }
}

TEST_F(PngTest, InterlacedFilesReadLikePlainOnes) {
  RawPng png{9, 9, 8, PNG_COLOR_TYPE_RGB, pattern(9, 9, 3).data};
  png.interlaced = true;
  ASSERT_TRUE(write_raw_png(path("in.png"), png));
  PixelBuffer read;
  std::string error;
  ASSERT_TRUE(hostsim::read_png_file(path("in.png"), read, error)) << error;
  EXPECT_EQ(read.data, pattern(9, 9, 3).data);
}

// Loading reads a file that is not interlaced a row of tiles at a time: files of several such
// rows, the last one partial, give the layer every row, palettes expanded.
TEST_F(PngTest, LoadingTallFilesGivesTheLayerEveryRow) {
  const int width = 70, height = 150;  // rows of tiles of 64, 64 and 22 pixels
  std::vector<png_color> palette;
  for (int i = 0; i < 200; ++i) palette.push_back({guint8(i), guint8(255 - i), guint8(i * 3)});
  const std::vector<png_byte> alphas = {0, 128, 255, 7};
  std::vector<guint8> indexes(std::size_t(width) * height);
  for (std::size_t i = 0; i < indexes.size(); ++i) indexes[i] = guint8(i * 7 % palette.size());
  auto expanded = [&](bool alpha) {
    std::vector<guint8> pixels;
    for (guint8 index : indexes) {
      pixels.insert(pixels.end(), {palette[index].red, palette[index].green, palette[index].blue});
      if (alpha) pixels.push_back(index < alphas.size() ? alphas[index] : 255);
    }
    return pixels;
  };
  RawPng rgb{width, height, 8, PNG_COLOR_TYPE_RGB, pattern(width, height, 3).data};
  RawPng interlaced = rgb;
  interlaced.interlaced = true;
  RawPng indexed{width, height, 8, PNG_COLOR_TYPE_PALETTE, indexes, palette};
  RawPng transparent = indexed;
  transparent.alpha_of_index = alphas;
  struct Case {
    const char *label;
    RawPng png;
    int layer_type;
    std::vector<guint8> expected;
  } cases[] = {
      {"rgb", rgb, 0, rgb.rows},
      {"interlaced rgb", interlaced, 0, rgb.rows},
      {"palette", indexed, 0, expanded(false)},
      {"palette with transparency", transparent, 1, expanded(true)},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(write_raw_png(path("in.png"), c.png));
    std::string error;
    gint32 id = hostsim::load_png_image(path("in.png"), error);
    ASSERT_GE(id, 0) << error;
    hostsim::Image *image = Registry::instance().image(id);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->layers.size(), 1u);
    hostsim::Drawable *layer = Registry::instance().drawable(image->layers[0]);
    EXPECT_EQ(layer->type, c.layer_type);
    EXPECT_EQ(pixels_of(*layer), c.expected);
  }

  // Damage in the last row fails the load though the rows before it are already in tiles.
  indexed.rows.back() = 250;
  ASSERT_TRUE(write_raw_png(path("in.png"), indexed));
  std::size_t images = Registry::instance().images().size();
  std::string error;
  EXPECT_LT(hostsim::load_png_image(path("in.png"), error), 0);
  EXPECT_EQ(error,
            "could not read '" + path("in.png") + "': palette index past the end of the palette");
  EXPECT_EQ(Registry::instance().images().size(), images);
}

TEST_F(PngTest, UnreadableFilesGiveAMessageNamingTheFile) {
  PixelBuffer good = pattern(20, 20, 3);
  std::string error;
  ASSERT_TRUE(hostsim::write_png_file(path("good.png"), good, error));
  std::string bytes;
  {
    std::ifstream in(path("good.png"), std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  write_bytes("truncated.png", bytes.substr(0, bytes.size() / 2));
  write_bytes("text.png", "this is not an image\n");
  write_bytes("empty.png", "");
  std::string corrupt = bytes;
  corrupt[50] = char(corrupt[50] ^ 0x55);  // inside the IDAT data: a CRC error
  write_bytes("corrupt.png", corrupt);

  struct Case {
    std::string file;
    std::string message_start;
  } cases[] = {
      {"missing.png", "could not open '" + path("missing.png") + "' for reading: "},
      {"text.png", "'" + path("text.png") + "' is not a PNG file"},
      {"empty.png", "'" + path("empty.png") + "' is not a PNG file"},
      {"truncated.png", "could not read '" + path("truncated.png") + "': "},
      {"corrupt.png", "could not read '" + path("corrupt.png") + "': "},
      {"", "could not read '" + path("") + "': "},  // a directory
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    PixelBuffer read;
    error.clear();
    EXPECT_FALSE(hostsim::read_png_file(path(c.file), read, error));
    EXPECT_EQ(error.compare(0, c.message_start.size(), c.message_start), 0) << error;
    EXPECT_TRUE(read.data.empty());
    EXPECT_LT(hostsim::load_png_image(path(c.file), error), 0);
  }
  EXPECT_TRUE(Registry::instance().images().empty());
}

// A PNG file's chunks, to damage one and give it a valid CRC again, so that only the damage
// itself can make reading fail.
struct PngChunks {
  struct Chunk {
    std::string type, data;
  };
  std::vector<Chunk> chunks;

  static std::uint32_t be32(const std::string &bytes, std::size_t at) {
    return std::uint32_t(guint8(bytes[at])) << 24 | std::uint32_t(guint8(bytes[at + 1])) << 16 |
           std::uint32_t(guint8(bytes[at + 2])) << 8 | guint8(bytes[at + 3]);
  }
  static void put_be32(std::string &bytes, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes += char((value >> shift) & 0xff);
  }
  static std::uint32_t crc32(const std::string &bytes) {
    std::uint32_t crc = 0xffffffffu;
    for (char c : bytes) {
      crc ^= guint8(c);
      for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? (crc >> 1) ^ 0xedb88320u : crc >> 1;
    }
    return ~crc;
  }

  explicit PngChunks(const std::string &file) {
    for (std::size_t at = 8; at + 12 <= file.size();) {
      std::size_t length = be32(file, at);
      chunks.push_back({file.substr(at + 4, 4), file.substr(at + 8, length)});
      at += 12 + length;
    }
  }
  std::string &data(const std::string &type) {
    for (Chunk &chunk : chunks)
      if (chunk.type == type) return chunk.data;
    ADD_FAILURE() << "no chunk " << type;
    static std::string none;
    return none;
  }
  std::string file() const {
    std::string bytes("\x89PNG\r\n\x1a\n", 8);
    for (const Chunk &chunk : chunks) {
      put_be32(bytes, std::uint32_t(chunk.data.size()));
      bytes += chunk.type + chunk.data;
      put_be32(bytes, crc32(chunk.type + chunk.data));
    }
    return bytes;
  }
  // The last `tail` bytes of the image data in an IDAT chunk of their own: the reader then has
  // every row before it has read the data's end.
  void split_image_data(std::size_t tail) {
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      if (chunks[i].type != "IDAT") continue;
      std::string &whole = chunks[i].data;
      Chunk end{"IDAT", whole.substr(whole.size() - tail)};
      whole.resize(whole.size() - tail);
      chunks.insert(chunks.begin() + std::ptrdiff_t(i) + 1, end);
      return;
    }
  }
};

struct Damage {
  const char *label;
  RawPng raw;
  std::function<void(PngChunks &)> apply;
  const char *reason;  // in the message; empty: any reason
};

TEST_F(PngTest, DamagedFilesWithValidChunkCrcsAreRefusedWithTheReason) {
  std::vector<png_color> palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  RawPng rgb{6, 4, 8, PNG_COLOR_TYPE_RGB, pattern(6, 4, 3).data};
  // Rows of small values: cut to narrower rows, every row still starts with a valid filter.
  RawPng dim{6, 4, 8, PNG_COLOR_TYPE_RGB, std::vector<guint8>(72, 1)};
  RawPng indexed{6, 4, 8, PNG_COLOR_TYPE_PALETTE, std::vector<guint8>(24, 2), palette};
  const Damage damages[] = {
      // Stored blocks: the rows follow the 2-byte zlib header and a 5-byte block header, so
      // the flip changes a pixel and only zlib's checksum after the last row tells.
      {"flipped byte in the image data", rgb,
       [](PngChunks &png) {
         png.data("IDAT")[2 + 5 + 3] ^= 0x10;
         png.split_image_data(4);
       },
       "incorrect data check"},
      {"width changed to 1", dim,
       [](PngChunks &png) { png.data("IHDR").replace(0, 4, std::string("\0\0\0\1", 4)); }, ""},
      {"palette cut to one entry", indexed, [](PngChunks &png) { png.data("PLTE").resize(3); },
       "palette index past the end of the palette"},
      {"palette file labelled gray", indexed, [](PngChunks &png) { png.data("IHDR")[9] = 0; }, ""},
      {"data cut after the last row", rgb,
       [](PngChunks &png) {
         png.split_image_data(4);
         png.chunks.erase(png.chunks.end() - 2);  // the IDAT with the checksum
       },
       ""},
  };
  for (const Damage &damage : damages) {
    SCOPED_TRACE(damage.label);
    RawPng raw = damage.raw;
    raw.compression_level = 0;
    ASSERT_TRUE(write_raw_png(path("in.png"), raw));
    std::string bytes;
    {
      std::ifstream in(path("in.png"), std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    PixelBuffer read;
    std::string error;
    // Undamaged, the file reads; rewritten with damage, it does not.
    ASSERT_TRUE(hostsim::read_png_file(path("in.png"), read, error)) << error;
    PngChunks png(bytes);
    ASSERT_EQ(png.file(), bytes);
    damage.apply(png);
    write_bytes("in.png", png.file());
    EXPECT_FALSE(hostsim::read_png_file(path("in.png"), read, error));
    std::string start = "could not read '" + path("in.png") + "': ";
    EXPECT_EQ(error.rfind(start, 0), 0u) << error;
    EXPECT_NE(error.find(damage.reason, start.size()), std::string::npos) << error;
    EXPECT_TRUE(read.data.empty());

    std::string in = path("in.png");
    RunResult loaded =
        run("file-png-load", {int_arg(1), string_arg(in.c_str()), string_arg(in.c_str())});
    EXPECT_EQ(loaded.status, STATUS_EXECUTION_ERROR);
    EXPECT_EQ(loaded.error, error);
  }
  EXPECT_TRUE(Registry::instance().images().empty());
}

std::string file_bytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// `count` pixels of `bits` bits each from `value(i)`, packed as a PNG row packs them: first
// pixel in the high bits, 16-bit samples high byte first.
template <typename Value>
std::vector<guint8> packed_samples(std::size_t count, int bits, Value value) {
  std::vector<guint8> bytes((count * std::size_t(bits) + 7) / 8);
  for (std::size_t i = 0; i < count; ++i) {
    unsigned v = value(i);
    if (bits == 16) {
      bytes[2 * i] = guint8(v >> 8);
      bytes[2 * i + 1] = guint8(v);
    } else {
      std::size_t bit = i * std::size_t(bits);
      bytes[bit / 8] |= guint8(v << (8 - bits - bit % 8));
    }
  }
  return bytes;
}

// Interlaced files are read pass by pass into the rows already there, so they are checked
// against the same pixels in a plain file, at sizes where some of the seven passes are empty
// (under 5 columns or rows) and where rows cross tiles, through both readers.
TEST_F(PngTest, InterlacedFilesOfEveryKindReadAsTheirPlainTwins) {
  struct Kind {
    const char *label;
    int bit_depth, color_type, channels;
    int palette_size;  // 0: no palette
    bool transparency;
  } kinds[] = {
      {"1-bit gray", 1, PNG_COLOR_TYPE_GRAY, 1, 0, false},
      {"2-bit gray", 2, PNG_COLOR_TYPE_GRAY, 1, 0, false},
      {"4-bit gray with a transparent value", 4, PNG_COLOR_TYPE_GRAY, 1, 0, true},
      {"gray", 8, PNG_COLOR_TYPE_GRAY, 1, 0, false},
      {"16-bit gray with a transparent value", 16, PNG_COLOR_TYPE_GRAY, 1, 0, true},
      {"gray-alpha", 8, PNG_COLOR_TYPE_GRAY_ALPHA, 2, 0, false},
      {"16-bit gray-alpha", 16, PNG_COLOR_TYPE_GRAY_ALPHA, 2, 0, false},
      {"rgb with a transparent colour", 8, PNG_COLOR_TYPE_RGB, 3, 0, true},
      {"16-bit rgb", 16, PNG_COLOR_TYPE_RGB, 3, 0, false},
      {"rgba", 8, PNG_COLOR_TYPE_RGB_ALPHA, 4, 0, false},
      {"16-bit rgba", 16, PNG_COLOR_TYPE_RGB_ALPHA, 4, 0, false},
      {"1-bit palette", 1, PNG_COLOR_TYPE_PALETTE, 1, 2, false},
      {"4-bit palette with transparency", 4, PNG_COLOR_TYPE_PALETTE, 1, 13, true},
      {"palette", 8, PNG_COLOR_TYPE_PALETTE, 1, 200, false},
      {"palette with transparency", 8, PNG_COLOR_TYPE_PALETTE, 1, 256, true},
  };
  const std::pair<int, int> sizes[] = {{1, 1}, {1, 9}, {9, 1}, {2, 2},    {3, 5},
                                       {5, 3}, {8, 8}, {9, 9}, {130, 70}, {70, 130}};
  unsigned seed = 1;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
  for (const Kind &kind : kinds) {
    for (auto [width, height] : sizes) {
      SCOPED_TRACE(std::string(kind.label) + " " + std::to_string(width) + "x" +
                   std::to_string(height));
      const unsigned top =
          kind.palette_size > 0 ? unsigned(kind.palette_size) - 1 : (1u << kind.bit_depth) - 1;
      RawPng plain{width, height, kind.bit_depth, kind.color_type, {}};
      for (int y = 0; y < height; ++y) {
        // Some samples at 0 and at the top: the transparent value is 0.
        std::vector<guint8> row =
            packed_samples(std::size_t(width) * kind.channels, kind.bit_depth, [&](std::size_t) {
              unsigned r = next() % 8;
              return r == 0 ? 0u : r == 1 ? top : next() % (top + 1);
            });
        plain.rows.insert(plain.rows.end(), row.begin(), row.end());
      }
      for (int i = 0; i < kind.palette_size; ++i)
        plain.palette.push_back({guint8(next()), guint8(next()), guint8(i)});
      if (kind.transparency && kind.palette_size > 0)
        for (int i = 0; i < kind.palette_size / 2; ++i)
          plain.alpha_of_index.push_back(guint8(next()));
      plain.gray_key = kind.transparency && kind.palette_size == 0;
      RawPng interlaced = plain;
      interlaced.interlaced = true;

      std::string error;
      ASSERT_TRUE(write_raw_png(path("plain.png"), plain));
      ASSERT_TRUE(write_raw_png(path("interlaced.png"), interlaced));
      PixelBuffer expected, read;
      ASSERT_TRUE(hostsim::read_png_file(path("plain.png"), expected, error)) << error;
      ASSERT_TRUE(hostsim::read_png_file(path("interlaced.png"), read, error)) << error;
      EXPECT_EQ(read.channels, expected.channels);
      EXPECT_EQ(read.data, expected.data);
      for (const char *name : {"plain.png", "interlaced.png"}) {
        gint32 id = hostsim::load_png_image(path(name), error);
        ASSERT_GE(id, 0) << error;
        hostsim::Image *image = Registry::instance().image(id);
        hostsim::Drawable *layer = Registry::instance().drawable(image->layers[0]);
        EXPECT_EQ(layer->pixels.bpp(), expected.channels) << name;
        EXPECT_EQ(pixels_of(*layer), expected.data) << name;
        Registry::instance().delete_image(id);
      }
    }
  }
}

// An interlaced file fails as a plain one does: with the reason of the first fault its rows
// meet, and no image. (Palette damage used to be found only once the whole image was read.)
TEST_F(PngTest, InterlacedFilesThatFailLeaveNoImage) {
  const int width = 130, height = 70;
  std::vector<png_color> palette = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  RawPng indexed{width,
                 height,
                 8,
                 PNG_COLOR_TYPE_PALETTE,
                 std::vector<guint8>(std::size_t(width) * height, 1),
                 palette};
  indexed.interlaced = true;
  RawPng last_row_damaged = indexed, first_pixel_damaged = indexed;
  last_row_damaged.rows[std::size_t(width) * height - 2] = 3;  // row 69 is in the last pass
  first_pixel_damaged.rows[0] = 200;                           // the first pass's first pixel
  RawPng rgb{width, height, 8, PNG_COLOR_TYPE_RGB, pattern(width, height, 3).data};
  rgb.interlaced = true;
  rgb.compression_level = 0;  // stored: the rows' bytes in several IDAT chunks
  ASSERT_TRUE(write_raw_png(path("rgb.png"), rgb));
  PngChunks chunks(file_bytes(path("rgb.png")));
  std::size_t image_chunks = 0;
  for (const PngChunks::Chunk &chunk : chunks.chunks) image_chunks += chunk.type == "IDAT";
  ASSERT_GE(image_chunks, 3u);
  PngChunks short_data = chunks;  // the second pass onwards missing, IEND kept
  short_data.chunks.erase(short_data.chunks.begin() + 3, short_data.chunks.end() - 1);
  std::string cut = chunks.file();
  cut.resize(cut.size() / 2);  // in the middle of the image data

  struct Case {
    const char *label;
    std::function<void()> write;
    const char *reason;
  } cases[] = {
      {"palette index past the palette in the last pass",
       [&] { write_raw_png(path("in.png"), last_row_damaged); },
       "palette index past the end of the palette"},
      {"palette index past the palette in the first pass",
       [&] { write_raw_png(path("in.png"), first_pixel_damaged); },
       "palette index past the end of the palette"},
      {"image data ending early", [&] { write_bytes("in.png", short_data.file()); },
       "Not enough image data"},
      {"file cut short", [&] { write_bytes("in.png", cut); }, "Read Error"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    c.write();
    std::string error, expected = "could not read '" + path("in.png") + "': " + c.reason;
    PixelBuffer read;
    EXPECT_FALSE(hostsim::read_png_file(path("in.png"), read, error));
    EXPECT_EQ(error, expected);
    EXPECT_TRUE(read.data.empty());
    error.clear();
    EXPECT_LT(hostsim::load_png_image(path("in.png"), error), 0);
    EXPECT_EQ(error, expected);
  }
  EXPECT_TRUE(Registry::instance().images().empty());
}

std::string zlib_bytes(const std::string &text) {
  uLongf size = compressBound(uLong(text.size()));
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef *>(&out[0]), &size, reinterpret_cast<const Bytef *>(text.data()),
           uLong(text.size()));
  out.resize(size);
  return out;
}

// Text chunks of the three kinds in turn, and suggested palettes.
PngChunks::Chunk text_chunk(int n) {
  std::string key = "Key " + std::to_string(n);
  switch (n % 3) {
    case 0:
      return {"tEXt", key + '\0' + "text " + std::to_string(n)};
    case 1:
      return {"zTXt", key + '\0' + '\0' + zlib_bytes("compressed text " + std::to_string(n))};
    default:
      return {"iTXt", key + '\0' + '\0' + '\0' + "en" + '\0' + '\0' + "international"};
  }
}
PngChunks::Chunk palette_chunk(int n) {
  return {"sPLT", "palette " + std::to_string(n) + '\0' + '\x08' + "\x01\x02\x03\x04\x00\x05"};
}

// libpng keeps 1000 text and suggested-palette chunks before the image data and refuses a file
// with more; the loader reads that many and skips the rest, with a warning on standard error.
TEST_F(PngTest, TextChunksPastTheFirstThousandAreSkippedWithAWarning) {
  auto texts = [](int count) {
    std::vector<PngChunks::Chunk> chunks;
    for (int n = 0; n < count; ++n) chunks.push_back(text_chunk(n));
    return chunks;
  };
  auto with = [](std::vector<PngChunks::Chunk> chunks, PngChunks::Chunk more) {
    chunks.push_back(more);
    return chunks;
  };
  std::vector<PngChunks::Chunk> mixed;
  for (int n = 0; n < 1200; ++n) mixed.push_back(n % 2 ? palette_chunk(n) : text_chunk(n));
  std::vector<PngChunks::Chunk> palettes = texts(995);
  for (int n = 0; n < 10; ++n) palettes.push_back(palette_chunk(n));
  const PngChunks::Chunk bad_ztxt{"zTXt", std::string("Key\0\0not zlib data", 18)};
  const std::string tail = " past the first 1000 text and suggested-palette chunks";

  struct Case {
    const char *label;
    bool interlaced;
    std::vector<PngChunks::Chunk> chunks;
    std::string warning;  // what the load says, after "morv: 'FILE': "
    const char *reason;   // why it fails, or null: it loads
    bool bad_crc_in_last = false;
    bool after_image_data = false;  // where libpng reads no chunk of these kinds
  } cases[] = {
      {"1000 text chunks", false, texts(1000), "", nullptr},
      {"1001 text chunks", false, texts(1001), "skipped 1 text chunk" + tail, nullptr},
      {"1500 text chunks, interlaced", true, texts(1500), "skipped 500 text chunks" + tail,
       nullptr},
      {"995 text chunks and 10 suggested palettes", false, palettes,
       "skipped 5 suggested-palette chunks" + tail, nullptr},
      {"1200 of both kinds", false, mixed,
       "skipped 100 text chunks and 100 suggested-palette chunks" + tail, nullptr},
      {"damaged text among the first 1000", false, with(texts(10), bad_ztxt), "",
       "zTXt: incorrect header check"},
      {"damaged text past the first 1000", false, with(texts(1000), bad_ztxt),
       "skipped 1 text chunk" + tail, nullptr},
      {"a CRC error past the first 1000", false, texts(1001), "", "zTXt: CRC error", true},
      {"1200 text chunks after the image data", false, texts(1200), "", nullptr, false, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    RawPng raw{5, 4, 8, PNG_COLOR_TYPE_RGB, pattern(5, 4, 3).data};
    raw.interlaced = c.interlaced;
    ASSERT_TRUE(write_raw_png(path("in.png"), raw));
    PngChunks png(file_bytes(path("in.png")));
    auto image_data =
        std::find_if(png.chunks.begin(), png.chunks.end(),
                     [](const PngChunks::Chunk &chunk) { return chunk.type == "IDAT"; });
    png.chunks.insert(c.after_image_data ? png.chunks.end() - 1 : image_data, c.chunks.begin(),
                      c.chunks.end());
    std::string bytes = png.file();
    if (c.bad_crc_in_last) {
      std::size_t last = bytes.rfind(c.chunks.back().type + c.chunks.back().data);
      bytes[last + 4 + c.chunks.back().data.size()] ^= 1;
    }
    write_bytes("in.png", bytes);

    std::string in = path("in.png"), error;
    std::string warning = c.warning.empty() ? "" : "morv: '" + in + "': " + c.warning + "\n";
    testing::internal::CaptureStderr();
    gint32 id = hostsim::load_png_image(in, error);
    std::string said = testing::internal::GetCapturedStderr();
    PixelBuffer read;
    testing::internal::CaptureStderr();
    bool read_ok = hostsim::read_png_file(in, read, error);
    std::string said_reading = testing::internal::GetCapturedStderr();
    if (c.reason) {
      EXPECT_LT(id, 0);
      EXPECT_FALSE(read_ok);
      EXPECT_EQ(error, "could not read '" + in + "': " + c.reason);
      EXPECT_EQ(said + said_reading, "");
      continue;
    }
    EXPECT_GE(id, 0) << error;
    EXPECT_EQ(said, warning);
    if (hostsim::Image *image = Registry::instance().image(id)) {
      EXPECT_EQ(pixels_of(*Registry::instance().drawable(image->layers[0])), raw.rows);
      Registry::instance().delete_image(id);
    }
    EXPECT_TRUE(read_ok) << error;
    EXPECT_EQ(said_reading, warning);
    EXPECT_EQ(read.data, raw.rows);
  }
  EXPECT_TRUE(Registry::instance().images().empty());
}

TEST_F(PngTest, PaletteIndexesWithinThePaletteRead) {
  // Index 1 is the last entry: the bound is exclusive of the palette's size only.
  RawPng raw{3, 1, 8, PNG_COLOR_TYPE_PALETTE, {1, 0, 1}, {{1, 2, 3}, {4, 5, 6}}};
  raw.alpha_of_index = {9};
  ASSERT_TRUE(write_raw_png(path("in.png"), raw));
  PixelBuffer read;
  std::string error;
  ASSERT_TRUE(hostsim::read_png_file(path("in.png"), read, error)) << error;
  EXPECT_EQ(read.data, (std::vector<guint8>{4, 5, 6, 255, 1, 2, 3, 9, 4, 5, 6, 255}));
}

TEST_F(PngTest, WritingReplacesTheFileOnlyWhenComplete) {
  std::string error;
  ASSERT_TRUE(hostsim::write_png_file(path("out.png"), pattern(4, 4, 3), error));
  // Nothing to write: the old file stays and no temporary file is left.
  PixelBuffer empty;
  EXPECT_FALSE(hostsim::write_png_file(path("out.png"), empty, error));
  ASSERT_TRUE(hostsim::write_png_file(path("out.png"), pattern(5, 5, 1), error));
  EXPECT_EQ(files(), std::vector<std::string>{"out.png"});
  PixelBuffer read;
  ASSERT_TRUE(hostsim::read_png_file(path("out.png"), read, error));
  EXPECT_EQ(read.data, pattern(5, 5, 1).data);

  // A directory that cannot be written: a message, and no file.
  if (geteuid() != 0) {
    chmod(dir_.c_str(), 0500);
    error.clear();
    EXPECT_FALSE(hostsim::write_png_file(path("new.png"), pattern(4, 4, 3), error));
    EXPECT_EQ(error.rfind("could not open '" + path("new.png") + "' for writing: ", 0), 0u)
        << error;
    chmod(dir_.c_str(), 0700);
  }
  error.clear();
  EXPECT_FALSE(hostsim::write_png_file(path("no-such-dir/new.png"), pattern(4, 4, 3), error));
  EXPECT_EQ(error.rfind("could not open '" + path("no-such-dir/new.png") + "' for writing: ", 0),
            0u)
      << error;
  EXPECT_EQ(files(), std::vector<std::string>{"out.png"});
}

TEST_F(PngTest, WritingFollowsLinksAndKeepsTheFilesMode) {
  std::string error;
  ASSERT_TRUE(hostsim::write_png_file(path("target.png"), pattern(4, 4, 3), error)) << error;
  ASSERT_EQ(chmod(path("target.png").c_str(), 0640), 0);
  ASSERT_EQ(symlink("target.png", path("link.png").c_str()), 0);
  ASSERT_EQ(symlink("link.png", path("link-to-link.png").c_str()), 0);
  ASSERT_EQ(symlink("new.png", path("dangling.png").c_str()), 0);

  ASSERT_TRUE(hostsim::write_png_file(path("link-to-link.png"), pattern(3, 2, 1), error)) << error;
  GStatBuf info;
  ASSERT_EQ(g_lstat(path("link-to-link.png").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  ASSERT_EQ(g_lstat(path("link.png").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  ASSERT_EQ(g_lstat(path("target.png").c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  PixelBuffer read;
  ASSERT_TRUE(hostsim::read_png_file(path("target.png"), read, error)) << error;
  EXPECT_EQ(read.data, pattern(3, 2, 1).data);

  // A link to a file not there yet makes that file, with the mode of a plain create.
  ASSERT_TRUE(hostsim::write_png_file(path("dangling.png"), pattern(2, 2, 3), error)) << error;
  ASSERT_EQ(g_lstat(path("new.png").c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(info.st_mode & 07777, 0666u & ~mask);
  std::vector<std::string> names = files();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"dangling.png", "link-to-link.png", "link.png",
                                             "new.png", "target.png"}));
}

TEST_F(PngTest, DirectoriesDevicesAndFifosAreRefusedUntouched) {
  ASSERT_EQ(g_mkdir(path("folder").c_str(), 0700), 0);
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
  ASSERT_EQ(symlink("folder", path("link-to-folder").c_str()), 0);
  struct Case {
    std::string file, reason;
  };
  std::vector<Case> cases = {
      {path("folder"), "it is a directory"},
      {path("link-to-folder"), "it is a directory"},
      {path("fifo"), "it is not a regular file"},
  };
  // A device node of this test's own (a null device): a faulty writer can harm only this one.
  bool device = mknod(path("device").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
  if (device) cases.push_back({path("device"), "it is not a regular file"});
  hostsim::Drawable &layer = make_layer(2, 2, 0, std::vector<guint8>(12, 9));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    std::string error, resolved;
    unsigned mode = 0;
    std::string expected = "could not save '" + c.file + "': " + c.reason;
    EXPECT_FALSE(hostsim::check_png_output(c.file, resolved, mode, error));
    EXPECT_EQ(error, expected);
    error.clear();
    EXPECT_FALSE(hostsim::write_png_file(c.file, pattern(2, 2, 3), error));
    EXPECT_EQ(error, expected);
    RunResult saved =
        run("file-png-save",
            {int_arg(1), int_arg(layer.image_id, PARAM_IMAGE), int_arg(layer.id, PARAM_DRAWABLE),
             string_arg(c.file.c_str()), string_arg(c.file.c_str())});
    EXPECT_EQ(saved.status, STATUS_EXECUTION_ERROR);
    EXPECT_EQ(saved.error, expected);
  }
  GStatBuf info;
  ASSERT_EQ(g_lstat(path("fifo").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  ASSERT_EQ(g_lstat(path("link-to-folder").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  if (device) {
    ASSERT_EQ(g_lstat(path("device").c_str(), &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
  }
  GDir *folder = g_dir_open(path("folder").c_str(), 0, nullptr);
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(g_dir_read_name(folder), nullptr);
  g_dir_close(folder);
  g_rmdir(path("folder").c_str());
}

TEST_F(PngTest, FileProceduresLoadAndSave) {
  PixelBuffer written = pattern(30, 20, 4);
  std::string error;
  ASSERT_TRUE(hostsim::write_png_file(path("in.png"), written, error));
  std::string in = path("in.png"), out = path("saved.png");

  RunResult loaded =
      run("file-png-load", {int_arg(1), string_arg(in.c_str()), string_arg(in.c_str())});
  ASSERT_EQ(loaded.status, STATUS_SUCCESS) << loaded.error;
  hostsim::Image *image = Registry::instance().image(loaded.first_value);
  ASSERT_NE(image, nullptr);
  gint32 layer = image->active_layer;

  RunResult saved = run(
      "file_png_save", {int_arg(1), int_arg(image->id, PARAM_IMAGE), int_arg(layer, PARAM_DRAWABLE),
                        string_arg(out.c_str()), string_arg(out.c_str())});
  ASSERT_EQ(saved.status, STATUS_SUCCESS) << saved.error;
  PixelBuffer read;
  ASSERT_TRUE(hostsim::read_png_file(out, read, error)) << error;
  EXPECT_EQ(read.channels, 4);
  EXPECT_EQ(read.data, written.data);
}

TEST_F(PngTest, FileProceduresReportFailures) {
  std::string missing = path("missing.png"), out = path("out.png");
  RunResult loaded =
      run("file-png-load", {int_arg(1), string_arg(missing.c_str()), string_arg(missing.c_str())});
  EXPECT_EQ(loaded.status, STATUS_EXECUTION_ERROR);
  EXPECT_EQ(loaded.error.rfind("could not open '" + missing + "' for reading", 0), 0u)
      << loaded.error;

  RunResult unnamed = run("file-png-load", {int_arg(1), string_arg(""), string_arg("")});
  EXPECT_EQ(unnamed.status, STATUS_CALLING_ERROR);
  EXPECT_EQ(unnamed.error, "file-png-load: no file name given");

  hostsim::Drawable &layer = make_layer(2, 2, 0, std::vector<guint8>(12, 9));
  hostsim::Drawable &other = make_layer(2, 2, 0, std::vector<guint8>(12, 9));
  RunResult mismatched = run("file-png-save", {int_arg(1), int_arg(layer.image_id, PARAM_IMAGE),
                                               int_arg(other.id, PARAM_DRAWABLE),
                                               string_arg(out.c_str()), string_arg(out.c_str())});
  EXPECT_EQ(mismatched.status, STATUS_CALLING_ERROR);
  EXPECT_NE(mismatched.error.find("does not belong to image"), std::string::npos)
      << mismatched.error;

  std::string unwritable = path("no-such-dir/out.png");
  RunResult failed =
      run("file-png-save",
          {int_arg(1), int_arg(layer.image_id, PARAM_IMAGE), int_arg(layer.id, PARAM_DRAWABLE),
           string_arg(unwritable.c_str()), string_arg(unwritable.c_str())});
  EXPECT_EQ(failed.status, STATUS_EXECUTION_ERROR);
  EXPECT_EQ(failed.error.rfind("could not open '" + unwritable + "' for writing", 0), 0u)
      << failed.error;
  EXPECT_TRUE(files().empty());
}

TEST_F(PngTest, IndexedDrawablesAreSavedThroughTheColormap) {
  hostsim::Drawable &layer = make_layer(3, 1, 5, {0, 255, 1, 128, 9, 7});
  Registry::instance().image(layer.image_id)->colormap = {10, 20, 30, 40, 50, 60};
  PixelBuffer pixels;
  std::string error;
  ASSERT_TRUE(hostsim::drawable_pixels(layer, pixels, error)) << error;
  EXPECT_EQ(pixels.channels, 4);
  // Index 9 is past the colormap: black.
  EXPECT_EQ(pixels.data, (std::vector<guint8>{10, 20, 30, 255, 40, 50, 60, 128, 0, 0, 0, 7}));
}

TEST_F(PngTest, CompositeOfOneCoveringLayerIsThatLayer) {
  hostsim::Drawable &layer = make_layer(2, 1, 3, {10, 0, 20, 255});
  PixelBuffer out;
  std::string error;
  ASSERT_TRUE(hostsim::composite_image(*Registry::instance().image(layer.image_id), out, error))
      << error;
  EXPECT_EQ(out.channels, 2);  // the layer's own gray-alpha, transparent pixel and all
  EXPECT_EQ(out.data, (std::vector<guint8>{10, 0, 20, 255}));
}

TEST_F(PngTest, CompositeStacksVisibleLayersWithOffsetsAndOpacity) {
  Registry &registry = Registry::instance();
  hostsim::Drawable &bottom = make_layer(3, 1, 0, {100, 100, 100, 100, 100, 100, 100, 100, 100});
  hostsim::Image &image = *registry.image(bottom.image_id);
  hostsim::Drawable *top = registry.create_layer(image, "top", 2, 1, 1, 50.0, 0);
  ASSERT_TRUE(registry.add_layer(image, *top, 0));
  top->offset_x = 1;
  top->pixels.write_rect({0, 0, 2, 1}, std::vector<guint8>{200, 0, 0, 255, 0, 0, 200, 0}.data());
  hostsim::Drawable *hidden = registry.create_layer(image, "hidden", 3, 1, 0, 100.0, 0);
  ASSERT_TRUE(registry.add_layer(image, *hidden, 0));
  hidden->visible = false;

  PixelBuffer out;
  std::string error;
  ASSERT_TRUE(hostsim::composite_image(image, out, error)) << error;
  // Opaque everywhere: the alpha is dropped. Pixel 1 is half of the top's red over gray,
  // pixel 2 the bottom alone (the top's pixel there is transparent).
  EXPECT_EQ(out.channels, 3);
  EXPECT_EQ(out.data, (std::vector<guint8>{100, 100, 100, 150, 50, 50, 100, 100, 100}));

  bottom.visible = false;
  ASSERT_TRUE(hostsim::composite_image(image, out, error)) << error;
  EXPECT_EQ(out.channels, 4);
  EXPECT_EQ(out.data, (std::vector<guint8>{0, 0, 0, 0, 200, 0, 0, 128, 0, 0, 0, 0}));

  top->visible = false;
  EXPECT_FALSE(hostsim::composite_image(image, out, error));
  EXPECT_EQ(error, "image (ID " + std::to_string(image.id) + ") has no visible layer");
}

}  // namespace
