// HEIF files in the host: the scaling of deep samples against what libpng makes of the same
// 16-bit values, the AVIF save and load of every kind of drawable, and the refusals of files
// that are not HEIF. The comparisons with other decoders are in tests/module/test_file_heif.py.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

#include <glib.h>
#include <glib/gstdio.h>
#include <png.h>
#include <unistd.h>

#include "hostsim/heif_io.h"
#include "hostsim/png_io.h"
#include "procedure_runs.h"

namespace {

using hostsim::Registry;

class HeifTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    gchar *dir = g_dir_make_tmp("morv-heif-XXXXXX", nullptr);
    ASSERT_NE(dir, nullptr);
    dir_ = dir;
    g_free(dir);
  }
  void TearDown() override {
    for (const std::string &file : files_) g_unlink(file.c_str());
    g_rmdir(dir_.c_str());
    HostTest::TearDown();
  }
  std::string path(const std::string &name) {
    files_.push_back(dir_ + "/" + name);
    return files_.back();
  }
  std::string dir_;
  std::vector<std::string> files_;
};

// A 16-bit gray PNG of 256 x 256 pixels holding every 16-bit value once, written with libpng.
bool write_every_16_bit_value(const std::string &path) {
  std::FILE *file = g_fopen(path.c_str(), "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = false;
  std::vector<png_byte> row(512);
  if (info && !setjmp(png_jmpbuf(png))) {
    png_init_io(png, file);
    png_set_IHDR(png, info, 256, 256, 16, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < 256; ++y) {
      for (int x = 0; x < 256; ++x) {
        row[std::size_t(x) * 2] = png_byte(y);  // the value y * 256 + x, big-endian
        row[std::size_t(x) * 2 + 1] = png_byte(x);
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    ok = true;
  }
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
  return ok;
}

TEST_F(HeifTest, SixteenBitSamplesAreScaledAsLibpngScalesThem) {
  const std::string file = path("every-value.png");
  ASSERT_TRUE(write_every_16_bit_value(file));
  hostsim::PixelBuffer pixels;
  std::string error;
  ASSERT_TRUE(hostsim::read_png_file(file, pixels, error)) << error;
  ASSERT_EQ(pixels.channels, 1);
  int differ = 0;
  for (unsigned value = 0; value < 65536; ++value)
    if (hostsim::scale_to_8_bits(value, 16) != pixels.data[value]) ++differ;
  EXPECT_EQ(differ, 0);
}

TEST_F(HeifTest, DeepSamplesGoToTheNearestLevel) {
  // (bits, value, level): the ends, the first values past a half step, and the largest.
  const struct {
    int bits;
    unsigned value;
    int level;
  } cases[] = {{10, 0, 0},       {10, 1023, 255},  {10, 2, 0},      {10, 3, 1},
               {10, 512, 128},   {10, 511, 127},   {12, 4095, 255}, {12, 8, 0},
               {12, 9, 1},       {12, 2048, 128},  {16, 128, 0},    {16, 129, 1},
               {16, 65535, 255}, {16, 32767, 127}, {16, 32768, 128}};
  for (const auto &c : cases)
    EXPECT_EQ(hostsim::scale_to_8_bits(c.value, c.bits), c.level) << c.bits << " " << c.value;
  // Every value of every depth: no level nearer than the one given.
  for (int bits = 9; bits <= 16; ++bits) {
    const double top = double((1u << bits) - 1);
    for (unsigned value = 0; value <= (1u << bits) - 1; ++value) {
      const double exact = value * 255.0 / top;
      const int level = hostsim::scale_to_8_bits(value, bits);
      ASSERT_LE(std::abs(level - exact), 0.5 + 1e-9) << bits << " " << value;
    }
  }
}

TEST_F(HeifTest, LosslessFilesOfEveryDrawableKindLoadAsTheirRgb) {
  ASSERT_TRUE(hostsim::heif_can_save());  // Debian's libheif has libaom's encoder
  Registry &registry = Registry::instance();
  // (drawable type, bytes a pixel, the RGB or RGBA it is saved as from a stored pixel)
  for (int type : {0, 1, 2, 3}) {
    const int bpp = type == 0 ? 3 : type == 1 ? 4 : type == 2 ? 1 : 2;
    hostsim::Image *image = registry.create_image(19, 7, type < 2 ? 0 : 1);
    ASSERT_NE(image, nullptr);
    hostsim::Drawable *layer = registry.create_layer(*image, "l", 19, 7, type, 100.0, 0);
    ASSERT_TRUE(layer && registry.add_layer(*image, *layer, 0));
    std::vector<guint8> stored(19 * 7 * std::size_t(bpp));
    for (std::size_t i = 0; i < stored.size(); ++i) stored[i] = guint8(i * 37 % 251);
    layer->pixels.write_rect({0, 0, 19, 7}, stored.data());
    const std::string file = path("kind" + std::to_string(type) + ".avif");
    std::string error;
    hostsim::HeifSaveSettings settings;
    settings.lossless = true;
    ASSERT_TRUE(hostsim::save_heif_file(*layer, file, settings, error)) << error;
    gint32 loaded = hostsim::load_heif_image(file, error);
    ASSERT_GE(loaded, 0) << error;
    hostsim::Image *again = registry.image(loaded);
    hostsim::Drawable *read = registry.drawable(again->layers[0]);
    const bool alpha = type == 1 || type == 3;
    ASSERT_EQ(read->pixels.bpp(), alpha ? 4 : 3) << type;
    std::vector<guint8> got(19 * 7 * std::size_t(read->pixels.bpp()));
    read->pixels.read_rect({0, 0, 19, 7}, got.data());
    for (std::size_t p = 0; p < 19 * 7; ++p) {
      const guint8 *from = &stored[p * std::size_t(bpp)];
      const guint8 *to = &got[p * std::size_t(read->pixels.bpp())];
      const bool gray = type >= 2;
      for (int c = 0; c < 3; ++c) {
        ASSERT_EQ(to[c], gray ? from[0] : from[c]) << type << " " << p;
      }
      if (alpha) {
        ASSERT_EQ(to[3], from[bpp - 1]) << type << " " << p;
      }
    }
  }
}

TEST_F(HeifTest, FilesThatAreNotHeifAreRefusedWithTheirName) {
  // (what the file holds, the message)
  const std::string short_file = path("short.heic"), text = path("text.heic");
  const struct {
    std::string file, bytes, message;
  } cases[] = {
      {short_file,
       std::string("\0\0\0\x18"
                   "ftyp",
                   8),
       "'" + short_file + "' is not a HEIF file"},
      {text, "a line of text and more text", "'" + text + "' is not a HEIF file"},
  };
  for (const auto &c : cases) {
    ASSERT_TRUE(
        g_file_set_contents(c.file.c_str(), c.bytes.data(), gssize(c.bytes.size()), nullptr));
    std::string error;
    EXPECT_EQ(hostsim::load_heif_image(c.file, error), -1);
    EXPECT_EQ(error, c.message);
  }
  const std::string missing = dir_ + "/missing.avif";
  std::string error;
  EXPECT_EQ(hostsim::load_heif_image(missing, error), -1);
  EXPECT_EQ(error, "could not open '" + missing + "' for reading: No such file or directory");
}

}  // namespace
