// PNG reading and writing, the two file procedures and the image composite.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <glib.h>
#include <glib/gstdio.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include "hostsim/png_io.h"
#include "procedure_runs.h"

namespace {

using hostsim::PixelBuffer;
using hostsim::Registry;
using namespace hostsim_test;

// Gives each test an empty temporary directory and removes it afterwards, so file names can repeat
// between tests and files() shows exactly what the test itself left behind.
class PngTest : public HostTest {
 protected:
  // The base class is set up first and torn down last. If the directory cannot be made, the fatal
  // assertion keeps the test body from running.
  void SetUp() override {
    HostTest::SetUp();
    GError *error = nullptr;
    gchar *dir = g_dir_make_tmp("morv-png-XXXXXX", &error);
    ASSERT_NE(dir, nullptr);
    dir_ = dir;
    g_free(dir);
  }
  void TearDown() override {
    // One test takes away write permission for a while. Unlinking needs it back, even if that test
    // ends early.
    chmod(dir_.c_str(), 0700);
    // files() returns a finished list, so nothing is deleted during a directory scan. Only plain
    // files are removed, and g_rmdir needs an empty directory, so a test that made a subdirectory
    // would leave both behind.
    for (const std::string &name : files()) g_unlink((dir_ + "/" + name).c_str());
    g_rmdir(dir_.c_str());
    HostTest::TearDown();
  }

  std::string path(const std::string &name) const { return dir_ + "/" + name; }

  // g_dir_read_name leaves out "." and ".." and promises no order, so sort the names before
  // comparing more than one. A directory that cannot be opened gives an empty list.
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
  // The result is the same on each call, so tests call this again to get the expected bytes. The i
  // / 7 term keeps the values from simply repeating after 256 bytes: byte 0 is 0, while byte 256
  // is 9472 + 36, which wraps to 36.
  for (std::size_t i = 0; i < pixels.data.size(); ++i) pixels.data[i] = guint8(i * 37 + i / 7);
  return pixels;
}

// Writes a PNG with libpng's own API, for the colour types and depths the host never writes.
struct RawPng {
  // The tests fill this struct by position, so the order of the fields matters.
  int width, height, bit_depth, color_type;
  std::vector<guint8> rows;  // packed rows as the file stores them
  std::vector<png_color> palette;
  // Entry i is the alpha of palette index i. The list may be shorter than the palette, and the
  // remaining indexes are then opaque.
  std::vector<png_byte> alpha_of_index;
  bool gray_key = false;
  png_uint_16 gray_key_value = 0;
  bool interlaced = false;
};

// Returns false if the file cannot be opened or libpng reports an error. The height must not be
// zero and rows must hold equally long rows, because the stride comes from a plain division.
bool write_raw_png(const std::string &path, RawPng &png_data) {
  std::FILE *file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // Declared before setjmp, so a jump back from libpng does not skip the vector's destructor.
  std::vector<png_bytep> rows(std::size_t(png_data.height));
  bool ok = false;
  // setjmp returns 0 the first time. A libpng error jumps back here with a nonzero value, which
  // skips to the cleanup with ok still false, since ok changes only after the last call that can
  // fail.
  if (!setjmp(png_jmpbuf(png))) {
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(png_data.width), png_uint_32(png_data.height), png_data.bit_depth,
                 png_data.color_type, png_data.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!png_data.palette.empty()) png_set_PLTE(png, info, png_data.palette.data(), int(png_data.palette.size()));
    png_color_16 key{};
    key.gray = png_data.gray_key_value;
    // A tRNS chunk holds either alphas by palette index or a single transparent gray, so the
    // alphas win if both are given. libpng wants the palette set before it.
    if (!png_data.alpha_of_index.empty())
      png_set_tRNS(png, info, png_data.alpha_of_index.data(), int(png_data.alpha_of_index.size()), nullptr);
    else if (png_data.gray_key)
      png_set_tRNS(png, info, nullptr, 0, &key);
    png_write_info(png, info);
    // Bytes per packed row: 243 / 9 = 27 for a 9 x 9 RGB image, and 1 for four 2-bit indexes.
    std::size_t stride = png_data.rows.size() / std::size_t(png_data.height);
    for (int y = 0; y < png_data.height; ++y) rows[std::size_t(y)] = &png_data.rows[std::size_t(y) * stride];
    // Takes the whole image and makes the Adam7 passes itself, so interlaced input needs no other
    // row layout.
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    ok = true;
  }
  // Reached on success and on error alike, so neither the libpng structures nor the file handle
  // leak.
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
  return ok;
}

// Ties a channel count to the type numbers expected after loading. In the table the layer type is
// twice the base type, plus 1 with alpha: gray-alpha gives 2 * 1 + 1 = 3.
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

// Each round writes to the same path, so every type after the first also replaces an existing file
// of another type.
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
    // A negative id means failure, so 0 is accepted as a valid image.
    ASSERT_GE(id, 0) << error;
    hostsim::Image *image = Registry::instance().image(id);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 66);
    EXPECT_EQ(image->height, 65);
    EXPECT_EQ(image->base_type, type.image_base_type);
    EXPECT_EQ(image->filename, path("in.png"));
    ASSERT_EQ(image->layers.size(), 1u);
    // Both the layer list and active_layer hold ids, which the registry turns into drawables.
    EXPECT_EQ(image->active_layer, image->layers[0]);
    hostsim::Drawable *layer = Registry::instance().drawable(image->layers[0]);
    EXPECT_EQ(layer->name, "Background");
    EXPECT_EQ(layer->type, type.layer_type);
    EXPECT_EQ(pixels_of(*layer), written.data);
  }
}

// A file to write with libpng and the packed 8-bit samples the reader must return for it.
struct ConvertedInput {
  const char *label;
  RawPng png;
  int channels;
  std::vector<guint8> expected;
};

TEST_F(PngTest, OtherDepthsAndPalettesAreReadAsEightBits) {
  // PNG stores 16-bit samples with the high byte first. 128 * 257 is 0x8080 and becomes 0x80,
  // 0x80.
  auto be16 = [](std::initializer_list<int> values) {
    std::vector<guint8> bytes;
    for (int v : values) {
      bytes.push_back(guint8(v >> 8));
      bytes.push_back(guint8(v & 0xff));
    }
    return bytes;
  };
  std::vector<png_color> rgb_palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  // Palettes expand to RGB, or to RGBA when the file has alphas: index 2 lies past the two alphas
  // given, so it reads as 255. Small grays stretch to the full range, so a 1-bit 1 becomes 255. A
  // transparent gray adds an alpha channel but keeps its value: 7 becomes 7, 0 and 8 becomes 8,
  // 255.
  std::vector<ConvertedInput> cases = {
      // 16-bit samples v * 257 scale to v exactly.
      {"16-bit rgb", {2, 1, 16, PNG_COLOR_TYPE_RGB, be16({0, 255 * 257, 128 * 257, 7 * 257, 200 * 257, 65535})},
       3, {0, 255, 128, 7, 200, 255}},
      {"16-bit gray-alpha", {2, 1, 16, PNG_COLOR_TYPE_GRAY_ALPHA, be16({10 * 257, 0, 250 * 257, 65535})},
       2, {10, 0, 250, 255}},
      {"palette", {3, 1, 8, PNG_COLOR_TYPE_PALETTE, {2, 0, 1}, rgb_palette}, 3, {0, 0, 255, 255, 0, 0, 0, 255, 0}},
      {"palette with transparency", {3, 1, 8, PNG_COLOR_TYPE_PALETTE, {0, 1, 2}, rgb_palette, {255, 128}},
       4, {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 255}},
      // Four 2-bit indexes in one byte: 1, 2, 0, 1.
      {"2-bit palette", {4, 1, 2, PNG_COLOR_TYPE_PALETTE, {0x61}, rgb_palette}, 3,
       {0, 255, 0, 0, 0, 255, 255, 0, 0, 0, 255, 0}},
      // Eight 1-bit grays: 1 0 1 1 0 0 0 1.
      {"1-bit gray", {8, 1, 1, PNG_COLOR_TYPE_GRAY, {0xb1}}, 1, {255, 0, 255, 255, 0, 0, 0, 255}},
      {"gray with a transparent value", {3, 1, 8, PNG_COLOR_TYPE_GRAY, {7, 8, 7}, {}, {}, true, 7},
       2, {7, 0, 8, 255, 7, 0}},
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

// Adam7 works in 8 x 8 blocks, so 9 x 9 also covers partial blocks at the right and bottom edges.
TEST_F(PngTest, InterlacedFilesReadLikePlainOnes) {
  RawPng png{9, 9, 8, PNG_COLOR_TYPE_RGB, pattern(9, 9, 3).data};
  png.interlaced = true;
  ASSERT_TRUE(write_raw_png(path("in.png"), png));
  PixelBuffer read;
  std::string error;
  ASSERT_TRUE(hostsim::read_png_file(path("in.png"), read, error)) << error;
  EXPECT_EQ(read.data, pattern(9, 9, 3).data);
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
  // The first half keeps the PNG signature, so this file must fail later than text.png does and
  // with a different message.
  write_bytes("truncated.png", bytes.substr(0, bytes.size() / 2));
  write_bytes("text.png", "this is not an image\n");
  write_bytes("empty.png", "");
  std::string corrupt = bytes;
  // The signature takes 8 bytes, the IHDR chunk 25, and the length and type of the next chunk 8.
  // Offset 50 is therefore in the IDAT data, which starts at 41, as long as the writer puts no
  // other chunk before it.
  corrupt[50] = char(corrupt[50] ^ 0x55);  // inside the IDAT data: a CRC error
  write_bytes("corrupt.png", corrupt);

  // Only the start of each message is compared, because the text after the colon comes from the
  // system or from libpng.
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
    // Cleared so that a message left from the previous case cannot satisfy the check.
    error.clear();
    EXPECT_FALSE(hostsim::read_png_file(path(c.file), read, error));
    EXPECT_EQ(error.compare(0, c.message_start.size(), c.message_start), 0) << error;
    EXPECT_TRUE(read.data.empty());
    EXPECT_LT(hostsim::load_png_image(path(c.file), error), 0);
  }
  // A failed load must not leave a half-made image in the registry.
  EXPECT_TRUE(Registry::instance().images().empty());
}

TEST_F(PngTest, WritingReplacesTheFileOnlyWhenComplete) {
  std::string error;
  ASSERT_TRUE(hostsim::write_png_file(path("out.png"), pattern(4, 4, 3), error));
  // Nothing to write: the old file stays and no temporary file is left.
  PixelBuffer empty;
  EXPECT_FALSE(hostsim::write_png_file(path("out.png"), empty, error));
  ASSERT_TRUE(hostsim::write_png_file(path("out.png"), pattern(5, 5, 1), error));
  // Covers the refused write and the successful one together: a temporary file left by either
  // would show up as a second name.
  EXPECT_EQ(files(), std::vector<std::string>{"out.png"});
  PixelBuffer read;
  ASSERT_TRUE(hostsim::read_png_file(path("out.png"), read, error));
  EXPECT_EQ(read.data, pattern(5, 5, 1).data);

  // A directory that cannot be written: a message, and no file.
  if (geteuid() != 0) {
    // Mode 0500 still allows listing but no new files. Root ignores these bits, hence the check
    // around this block.
    chmod(dir_.c_str(), 0500);
    error.clear();
    EXPECT_FALSE(hostsim::write_png_file(path("new.png"), pattern(4, 4, 3), error));
    // rfind with position 0 tests for a prefix. The message must name the requested file, not a
    // temporary one.
    EXPECT_EQ(error.rfind("could not open '" + path("new.png") + "' for writing: ", 0), 0u) << error;
    chmod(dir_.c_str(), 0700);
  }
  error.clear();
  EXPECT_FALSE(hostsim::write_png_file(path("no-such-dir/new.png"), pattern(4, 4, 3), error));
  EXPECT_EQ(error.rfind("could not open '" + path("no-such-dir/new.png") + "' for writing: ", 0), 0u) << error;
  EXPECT_EQ(files(), std::vector<std::string>{"out.png"});
}

// Load and save go through the procedure interface, the second under a name with underscores, so
// both spellings have to be accepted.
TEST_F(PngTest, FileProceduresLoadAndSave) {
  PixelBuffer written = pattern(30, 20, 4);
  std::string error;
  ASSERT_TRUE(hostsim::write_png_file(path("in.png"), written, error));
  std::string in = path("in.png"), out = path("saved.png");

  RunResult loaded = run("file-png-load", {int_arg(1), string_arg(in.c_str()), string_arg(in.c_str())});
  ASSERT_EQ(loaded.status, STATUS_SUCCESS) << loaded.error;
  // The load procedure returns the image id as its first value.
  hostsim::Image *image = Registry::instance().image(loaded.first_value);
  ASSERT_NE(image, nullptr);
  gint32 layer = image->active_layer;

  RunResult saved = run("file_png_save", {int_arg(1), int_arg(image->id, PARAM_IMAGE), int_arg(layer, PARAM_DRAWABLE),
                                          string_arg(out.c_str()), string_arg(out.c_str())});
  ASSERT_EQ(saved.status, STATUS_SUCCESS) << saved.error;
  PixelBuffer read;
  ASSERT_TRUE(hostsim::read_png_file(out, read, error)) << error;
  EXPECT_EQ(read.channels, 4);
  EXPECT_EQ(read.data, written.data);
}

// A bad argument gives a calling error, while a file that cannot be opened gives an execution
// error.
TEST_F(PngTest, FileProceduresReportFailures) {
  std::string missing = path("missing.png"), out = path("out.png");
  RunResult loaded = run("file-png-load", {int_arg(1), string_arg(missing.c_str()), string_arg(missing.c_str())});
  EXPECT_EQ(loaded.status, STATUS_EXECUTION_ERROR);
  EXPECT_EQ(loaded.error.rfind("could not open '" + missing + "' for reading", 0), 0u) << loaded.error;

  RunResult unnamed = run("file-png-load", {int_arg(1), string_arg(""), string_arg("")});
  EXPECT_EQ(unnamed.status, STATUS_CALLING_ERROR);
  EXPECT_EQ(unnamed.error, "file-png-load: no file name given");

  hostsim::Drawable &layer = make_layer(2, 2, 0, std::vector<guint8>(12, 9));
  // Each make_layer call gives its layer an image of its own, so this one does not belong to the
  // image passed below.
  hostsim::Drawable &other = make_layer(2, 2, 0, std::vector<guint8>(12, 9));
  RunResult mismatched = run("file-png-save", {int_arg(1), int_arg(layer.image_id, PARAM_IMAGE),
                                               int_arg(other.id, PARAM_DRAWABLE), string_arg(out.c_str()),
                                               string_arg(out.c_str())});
  EXPECT_EQ(mismatched.status, STATUS_CALLING_ERROR);
  EXPECT_NE(mismatched.error.find("does not belong to image"), std::string::npos) << mismatched.error;

  std::string unwritable = path("no-such-dir/out.png");
  RunResult failed = run("file-png-save", {int_arg(1), int_arg(layer.image_id, PARAM_IMAGE),
                                           int_arg(layer.id, PARAM_DRAWABLE), string_arg(unwritable.c_str()),
                                           string_arg(unwritable.c_str())});
  EXPECT_EQ(failed.status, STATUS_EXECUTION_ERROR);
  EXPECT_EQ(failed.error.rfind("could not open '" + unwritable + "' for writing", 0), 0u) << failed.error;
  // Nothing may be written on failure, which includes out.png from the mismatched call.
  EXPECT_TRUE(files().empty());
}

TEST_F(PngTest, IndexedDrawablesAreSavedThroughTheColormap) {
  // Type 5 stores two bytes per pixel, index then alpha: index 0 with 255, index 1 with 128 and
  // index 9 with 7.
  hostsim::Drawable &layer = make_layer(3, 1, 5, {0, 255, 1, 128, 9, 7});
  // Two RGB entries, so only indexes 0 and 1 have a colour. The pixel with index 9 still keeps its
  // alpha of 7.
  Registry::instance().image(layer.image_id)->colormap = {10, 20, 30, 40, 50, 60};
  PixelBuffer pixels;
  std::string error;
  ASSERT_TRUE(hostsim::drawable_pixels(layer, pixels, error)) << error;
  EXPECT_EQ(pixels.channels, 4);
  // Index 9 is past the colormap: black.
  EXPECT_EQ(pixels.data, (std::vector<guint8>{10, 20, 30, 255, 40, 50, 60, 128, 0, 0, 0, 7}));
}

// A lone layer that covers the image is passed through without blending. Blending would lose the
// gray 10 under the alpha of 0.
TEST_F(PngTest, CompositeOfOneCoveringLayerIsThatLayer) {
  hostsim::Drawable &layer = make_layer(2, 1, 3, {10, 0, 20, 255});
  PixelBuffer out;
  std::string error;
  ASSERT_TRUE(hostsim::composite_image(*Registry::instance().image(layer.image_id), out, error)) << error;
  EXPECT_EQ(out.channels, 2);  // the layer's own gray-alpha, transparent pixel and all
  EXPECT_EQ(out.data, (std::vector<guint8>{10, 0, 20, 255}));
}

TEST_F(PngTest, CompositeStacksVisibleLayersWithOffsetsAndOpacity) {
  Registry &registry = Registry::instance();
  hostsim::Drawable &bottom = make_layer(3, 1, 0, {100, 100, 100, 100, 100, 100, 100, 100, 100});
  hostsim::Image &image = *registry.image(bottom.image_id);
  // Half-opaque RGBA, two pixels wide. Adding it at position 0 puts it above the bottom layer.
  hostsim::Drawable *top = registry.create_layer(image, "top", 2, 1, 1, 50.0, 0);
  ASSERT_TRUE(registry.add_layer(image, *top, 0));
  top->offset_x = 1;
  // Coordinates are the layer's own. With the offset of 1, opaque red lands on image pixel 1 and
  // transparent blue on pixel 2.
  top->pixels.write_rect({0, 0, 2, 1}, std::vector<guint8>{200, 0, 0, 255, 0, 0, 200, 0}.data());
  // Has no alpha, spans the whole image and lies on top, so it would hide everything if its
  // visible flag were ignored.
  hostsim::Drawable *hidden = registry.create_layer(image, "hidden", 3, 1, 0, 100.0, 0);
  ASSERT_TRUE(registry.add_layer(image, *hidden, 0));
  hidden->visible = false;

  PixelBuffer out;
  std::string error;
  ASSERT_TRUE(hostsim::composite_image(image, out, error)) << error;
  // Opaque everywhere: the alpha is dropped. Pixel 1 is half of the top's red over gray,
  // pixel 2 the bottom alone (the top's pixel there is transparent).
  EXPECT_EQ(out.channels, 3);
  // Red in pixel 1 is 200 * 0.5 + 100 * 0.5 = 150, while green and blue are 100 * 0.5 = 50.
  EXPECT_EQ(out.data, (std::vector<guint8>{100, 100, 100, 150, 50, 50, 100, 100, 100}));

  // The top layer is now alone but neither covers the image nor is fully opaque, so it is still
  // composited, and the output keeps its alpha.
  bottom.visible = false;
  ASSERT_TRUE(hostsim::composite_image(image, out, error)) << error;
  EXPECT_EQ(out.channels, 4);
  // Colour is not multiplied by alpha: red stays 200 and the alpha is 255 * 0.5, rounded up to
  // 128. Fully transparent pixels come out as zeros, so the blue in pixel 2 is gone.
  EXPECT_EQ(out.data, (std::vector<guint8>{0, 0, 0, 0, 200, 0, 0, 128, 0, 0, 0, 0}));

  top->visible = false;
  EXPECT_FALSE(hostsim::composite_image(image, out, error));
  EXPECT_EQ(error, "image (ID " + std::to_string(image.id) + ") has no visible layer");
}

}  // namespace
