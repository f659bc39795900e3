// PNG reading and writing, the two file procedures and the image composite.
#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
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

#include "hostsim/image_metadata.h"
#include "hostsim/messages.h"
#include "hostsim/parasite_list.h"
#include "hostsim/png_io.h"
#include "procedure_runs.h"

namespace {

using hostsim::PixelBuffer;
using hostsim::Registry;
using namespace hostsim_test;

// Fixture that gives a test its own temporary directory, whose path is in dir_. The tests work
// under path(name), so they can reuse plain names such as in.png without meeting files of another
// test.
class PngTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    GError *error = nullptr;
    // GLib replaces the six X characters with a unique suffix and creates the directory. The
    // returned string belongs to the caller, so it is copied into dir_ before g_free releases it.
    gchar *dir = g_dir_make_tmp("morv-png-XXXXXX", &error);
    ASSERT_NE(dir, nullptr);
    dir_ = dir;
    g_free(dir);
  }
  void TearDown() override {
    // A test may have taken the write permission from the directory and stopped before giving it
    // back. Without this chmod, the unlinks below would then fail for an ordinary user and leave
    // the directory behind.
    chmod(dir_.c_str(), 0700);
    // This removes plain files, links, fifos and device nodes but not subdirectories. A test that
    // makes a folder has to remove it itself, or the g_rmdir after this loop finds the directory
    // not empty and fails.
    for (const std::string &name : files()) g_unlink((dir_ + "/" + name).c_str());
    g_rmdir(dir_.c_str());
    HostTest::TearDown();
  }

  std::string path(const std::string &name) const { return dir_ + "/" + name; }

  // The names come in the order the directory is read, which is not sorted, so a test expecting
  // more than one name sorts them first. GLib leaves out the entries "." and "..", and a directory
  // that cannot be opened gives an empty list.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    if (GDir *dir = g_dir_open(dir_.c_str(), 0, nullptr)) {
      while (const gchar *name = g_dir_read_name(dir)) names.push_back(name);
      g_dir_close(dir);
    }
    return names;
  }

  void write_bytes(const std::string &name, const std::string &bytes) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete when the function returns. An existing file of that name is truncated
    // first.
    std::ofstream(path(name), std::ios::binary) << bytes;
  }

  std::string dir_;
};

// A pattern that differs in every channel of every pixel.
PixelBuffer pattern(int width, int height, int channels) {
  PixelBuffer pixels(width, height, channels);
  // Neighbouring bytes differ by 37 or 38 modulo 256, so a swapped channel or a shifted row
  // changes the data. Byte 7, for example, is 259 + 1 = 260, stored as 4. The values depend on the
  // index alone, so a second call with the same sizes gives the same pixels and can serve as the
  // expected result.
  for (std::size_t i = 0; i < pixels.data.size(); ++i) pixels.data[i] = guint8(i * 37 + i / 7);
  return pixels;
}

// Writes a PNG with libpng's own API, for the colour types and depths the host never writes.
struct RawPng {
  // The tests fill this struct by position, so the order of the fields matters to the initialisers
  // below.
  int width, height, bit_depth, color_type;
  // The size must be a multiple of the height, as the writer derives the bytes per row by
  // dividing. A row that does not fill its last byte still takes that whole byte.
  std::vector<guint8> rows;  // packed rows as the file stores them
  std::vector<png_color> palette;
  // Alpha values for the first palette entries. The list may be shorter than the palette, and the
  // entries after it are opaque. A list that is not empty takes precedence over gray_key.
  std::vector<png_byte> alpha_of_index;
  bool gray_key = false;  // a transparent value: gray, or for RGB files that of every sample
  png_uint_16 gray_key_value = 0;
  bool interlaced = false;
  int compression_level = -1;  // 0: stored blocks, the bytes of the rows as they are
};

// Returns false if the file cannot be opened or libpng reports an error. No error handler is
// given, so libpng's default one jumps back to the setjmp below, and both outcomes go through the
// same cleanup at the end.
bool write_raw_png(const std::string &path, RawPng &png_data) {
  std::FILE *file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // Constructed before the setjmp, because a longjmp must not skip the destructor of an object
  // created after it.
  std::vector<png_bytep> rows(std::size_t(png_data.height));
  // Set to true only after the last libpng write call, so a jump back from an error finds it
  // unmodified and still false. A local changed between setjmp and longjmp would have an
  // indeterminate value.
  bool ok = false;
  if (!setjmp(png_jmpbuf(png))) {
    png_init_io(png, file);
    // Level 0 stores the data uncompressed, and filter "none" puts the row bytes into the stream
    // as they are behind one filter byte per row. The damage tests count on this to find a given
    // pixel at a known offset.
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
    // The same value goes into the gray field and the three colour fields; libpng takes those that
    // fit the file's colour type. For RGB, a pixel is transparent only when its three samples all
    // equal the value.
    png_color_16 key{};
    key.gray = png_data.gray_key_value;
    key.red = key.green = key.blue = png_data.gray_key_value;  // for RGB files
    if (!png_data.alpha_of_index.empty())
      png_set_tRNS(png, info, png_data.alpha_of_index.data(), int(png_data.alpha_of_index.size()),
                   nullptr);
    else if (png_data.gray_key)
      png_set_tRNS(png, info, nullptr, 0, &key);
    png_write_info(png, info);
    // For example, 24 index bytes at a height of 4 make rows of 6 bytes. A height of zero is not
    // allowed here.
    std::size_t stride = png_data.rows.size() / std::size_t(png_data.height);
    for (int y = 0; y < png_data.height; ++y)
      rows[std::size_t(y)] = &png_data.rows[std::size_t(y) * stride];
    // png_write_image makes the Adam7 passes itself from whole rows, so an interlaced file takes
    // the same row data as a plain one.
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    ok = true;
  }
  // Reached after success and after a jump back alike, so the libpng structures are freed and the
  // file is closed on both paths.
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
  return ok;
}

// What a file with a given number of channels should become when loaded. The type fields hold the
// numeric values expected in Image::base_type and Drawable::type.
struct ColourType {
  const char *label;
  int channels;
  int image_base_type;
  int layer_type;
};

// Image type 0 goes with colour and 1 with gray. The layer type also tells whether there is alpha:
// 0 and 1 are RGB without and with it, 2 and 3 gray without and with it. The channel count alone
// selects the row.
const ColourType colour_types[] = {
    {"gray", 1, 1, 2},
    {"gray-alpha", 2, 1, 3},
    {"rgb", 3, 0, 0},
    {"rgba", 4, 0, 1},
};

// Writes and reads back one pattern per channel count. The same file name is used for the four
// types, so from the second one on the writer also replaces an existing file of another colour
// type.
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

// The picture of 66 x 65 is just over one tile of 64 in both directions, so the layer also has
// narrow tiles at its right and bottom edges. The pixels are compared as a whole to catch a tile
// put in the wrong place.
TEST_F(PngTest, LoadingMakesAnImageWithOneActiveLayerOfTheFilesColours) {
  for (const ColourType &type : colour_types) {
    SCOPED_TRACE(type.label);
    PixelBuffer written = pattern(66, 65, type.channels);
    std::string error;
    ASSERT_TRUE(hostsim::write_png_file(path("in.png"), written, error)) << error;
    gint32 id = hostsim::load_png_image(path("in.png"), error);
    // A negative ID means the load failed, and the text in error then tells why.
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

// One file in a form the host does not write, and the 8-bit pixels the reader should make of it.
// The channels are those after conversion: a palette file stores one sample per pixel but is
// expected to read as 3 or 4 channels.
struct ConvertedInput {
  const char *label;
  RawPng png;
  int channels;
  std::vector<guint8> expected;
};

// Checks the conversions on the way in: 16-bit samples are reduced to 8 bits, small gray samples
// are spread over 0 to 255, palettes become RGB, and transparency adds an alpha channel. With the
// gray key 7, the pixels 7, 8, 7 become the pairs (7, 0), (8, 255), (7, 0).
TEST_F(PngTest, OtherDepthsAndPalettesAreReadAsEightBits) {
  // PNG stores 16-bit samples high byte first. The value 7 * 257 = 1799 is 0x0707, so it gives the
  // bytes 7 and 7.
  auto be16 = [](std::initializer_list<int> values) {
    std::vector<guint8> bytes;
    for (int v : values) {
      bytes.push_back(guint8(v >> 8));
      bytes.push_back(guint8(v & 0xff));
    }
    return bytes;
  };
  // In the case with transparency, only the first two of these three entries get an alpha value,
  // so index 2 is expected to come out with alpha 255.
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

// At 9 x 9 each of the seven Adam7 passes has at least one pixel, and the ninth column and row
// begin a second 8 x 8 block, so the pass offsets are used beyond the first block.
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
  // The casts wrap modulo 256: entry 100 has blue 300, stored as 44. Red is the index itself, so
  // no two entries are the same colour.
  for (int i = 0; i < 200; ++i) palette.push_back({guint8(i), guint8(255 - i), guint8(i * 3)});
  // These cover the first four palette entries. An index of 4 or more is expected to be opaque.
  const std::vector<png_byte> alphas = {0, 128, 255, 7};
  std::vector<guint8> indexes(std::size_t(width) * height);
  // The remainder keeps the indexes below the 200 entries. One row further the index moves on by
  // 70 * 7 = 490, which is 90 modulo 200, and 64 rows further by 160, so a row or a row of tiles
  // that is repeated or swapped changes the result.
  for (std::size_t i = 0; i < indexes.size(); ++i) indexes[i] = guint8(i * 7 % palette.size());
  // Works out the expected pixels directly from the indexes and the palette, without going through
  // libpng, in the channel order RGB or RGBA.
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
  // The cases hold copies of the pictures, so the damage done to indexed after the loop does not
  // reach them.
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
  // The last index is now 250, past the palette's 200 entries, and sits in the third, partial row
  // of tiles. The loader has handled two rows of tiles by the time it meets it.
  ASSERT_TRUE(write_raw_png(path("in.png"), indexed));
  // The loads above left their images in the registry, so the failed load is checked against the
  // count before it and not against zero.
  std::size_t images = Registry::instance().images().size();
  std::string error;
  EXPECT_LT(hostsim::load_png_image(path("in.png"), error), 0);
  EXPECT_EQ(error,
            "could not read '" + path("in.png") + "': palette index past the end of the palette");
  EXPECT_EQ(Registry::instance().images().size(), images);
}

// Reads the whole file unchanged. A file that cannot be opened gives an empty string rather than
// an error.
std::string file_bytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Six ways a file can fail to read, each tried with the plain reader and with the loader. The
// first message tells a file that cannot be opened from one that is not a PNG and from one that
// breaks off or is damaged later.
TEST_F(PngTest, UnreadableFilesGiveAMessageNamingTheFile) {
  PixelBuffer good = pattern(20, 20, 3);
  std::string error;
  ASSERT_TRUE(hostsim::write_png_file(path("good.png"), good, error));
  std::string bytes = file_bytes(path("good.png"));
  write_bytes("truncated.png", bytes.substr(0, bytes.size() / 2));
  write_bytes("text.png", "this is not an image\n");
  write_bytes("empty.png", "");
  std::string corrupt = bytes;
  // The signature takes 8 bytes, the IHDR chunk 25 and the IDAT length and type 8, so the image
  // data begins at offset 41 and offset 50 is its tenth byte. The stored CRC is left as it was and
  // no longer matches.
  corrupt[50] = char(corrupt[50] ^ 0x55);  // inside the IDAT data: a CRC error
  write_bytes("corrupt.png", corrupt);

  // Only the start of the message is compared, because what follows comes from the system or from
  // libpng and may differ between machines.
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
    // Cleared so that the message of the case before cannot pass for this one.
    error.clear();
    EXPECT_FALSE(hostsim::read_png_file(path(c.file), read, error));
    EXPECT_EQ(error.compare(0, c.message_start.size(), c.message_start), 0) << error;
    EXPECT_TRUE(read.data.empty());
    EXPECT_LT(hostsim::load_png_image(path(c.file), error), 0);
  }
  // A failed load must not leave a partly made image registered.
  EXPECT_TRUE(Registry::instance().images().empty());
}

// A PNG file's chunks, to damage one and give it a valid CRC again, so that only the damage
// itself can make reading fail.
struct PngChunks {
  // The length and the CRC are not kept here; file() works them out again from the type and the
  // data, so a test can change data freely and still get a well-formed chunk.
  struct Chunk {
    std::string type, data;
    bool broken_crc = false;  // written with a CRC one bit off
  };
  std::vector<Chunk> chunks;

  // The bytes go through guint8 first because char may be signed: 0x89 would otherwise be extended
  // to 0xffffff89 and spoil the higher bytes. Four bytes must be available from the given
  // position.
  static std::uint32_t be32(const std::string &bytes, std::size_t at) {
    return std::uint32_t(guint8(bytes[at])) << 24 | std::uint32_t(guint8(bytes[at + 1])) << 16 |
           std::uint32_t(guint8(bytes[at + 2])) << 8 | guint8(bytes[at + 3]);
  }
  static void put_be32(std::string &bytes, std::uint32_t value) {
    // The most significant byte goes first, as PNG requires: 0x00000102 is appended as 0, 0, 1, 2.
    for (int shift = 24; shift >= 0; shift -= 8) bytes += char((value >> shift) & 0xff);
  }
  // The bitwise form of the CRC that PNG puts after a chunk, taken over the type and the data but
  // not the length. Inside this struct the name hides zlib's function of the same name.
  static std::uint32_t crc32(const std::string &bytes) {
    std::uint32_t crc = 0xffffffffu;
    for (char c : bytes) {
      crc ^= guint8(c);
      for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? (crc >> 1) ^ 0xedb88320u : crc >> 1;
    }
    return ~crc;
  }

  explicit PngChunks(const std::string &file) {
    // Starts behind the 8-byte signature. The 12 bytes added to a chunk's data are its length,
    // type and CRC, so an IHDR of 13 bytes moves the position from 8 to 33. The stored CRC is
    // passed over unchecked. If a length runs past the end, substr shortens the data and the loop
    // stops.
    for (std::size_t at = 8; at + 12 <= file.size();) {
      std::size_t length = be32(file, at);
      chunks.push_back({file.substr(at + 4, 4), file.substr(at + 8, length)});
      at += 12 + length;
    }
  }
  // Gives the data of the first chunk of that type, open to change. The reference is into the
  // vector, so it must not be used after a chunk has been inserted or erased.
  std::string &data(const std::string &type) {
    for (Chunk &chunk : chunks)
      if (chunk.type == type) return chunk.data;
    // A missing chunk is recorded as a test failure, and the caller still gets a valid string to
    // work on, so the test can go on to report it.
    ADD_FAILURE() << "no chunk " << type;
    static std::string none;
    return none;
  }
  // Puts the file together again with fresh lengths and CRCs. An undamaged file comes out byte for
  // byte as it went in, which one of the tests asserts before it applies any damage. With
  // broken_crc the lowest bit of the CRC is flipped.
  std::string file() const {
    std::string bytes("\x89PNG\r\n\x1a\n", 8);
    for (const Chunk &chunk : chunks) {
      put_be32(bytes, std::uint32_t(chunk.data.size()));
      bytes += chunk.type + chunk.data;
      put_be32(bytes, crc32(chunk.type + chunk.data) ^ (chunk.broken_crc ? 1u : 0u));
    }
    return bytes;
  }
  // A chunk right after IHDR, or right before IEND (after the image data).
  void insert_after_header(const std::string &type, const std::string &data) {
    // Position 0 is taken to be IHDR. Because a new chunk goes in front of those inserted earlier,
    // several calls leave their chunks in the file in the reverse order of the calls; tests about
    // which chunk comes first depend on this.
    chunks.insert(chunks.begin() + 1, Chunk{type, data});
  }
  void insert_before_end(const std::string &type, const std::string &data) {
    // The last chunk is taken to be IEND. Here several calls keep their order in the file.
    chunks.insert(chunks.end() - 1, Chunk{type, data});
  }
  // The last `tail` bytes of the image data in an IDAT chunk of their own: the reader then has
  // every row before it has read the data's end.
  void split_image_data(std::size_t tail) {
    // Works on the first IDAT chunk and expects it to hold at least tail bytes. The tail is copied
    // before the chunk is shortened, and the function returns right after the insert, since the
    // insert may move the vector's elements and leave the reference to the old data invalid.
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

// One kind of damage: the picture to start from, the change to its chunks and the text the error
// should contain.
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
  // In IHDR, bytes 0 to 3 are the width and byte 9 is the colour type. Cutting PLTE to 3 bytes
  // leaves one entry while the pixels use index 2.
  const Damage damages[] = {
      // Stored blocks: the rows follow the 2-byte zlib header and a 5-byte block header, so
      // the flip changes a pixel and only zlib's checksum after the last row tells.
      {"flipped byte in the image data", rgb,
       [](PngChunks &png) {
         // Index 7 is the first row's filter byte, so index 10 is the third sample of the first
         // pixel. The row stays readable with one blue value changed.
         png.data("IDAT")[2 + 5 + 3] ^= 0x10;
         // The last 4 bytes are zlib's Adler-32 checksum. In a chunk of their own they are read
         // only after the rows are complete, so a reader that stops at the last row would miss the
         // error.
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
         // After the split, the last chunk is IEND and the one before it holds just the checksum,
         // so the rows are complete but the compressed stream has no end.
         png.chunks.erase(png.chunks.end() - 2);  // the IDAT with the checksum
       },
       ""},
  };
  for (const Damage &damage : damages) {
    SCOPED_TRACE(damage.label);
    // A copy, because the table is const and the writer takes its picture by a non-const
    // reference. Level 0 makes the offsets used by the damage functions valid.
    RawPng raw = damage.raw;
    raw.compression_level = 0;
    ASSERT_TRUE(write_raw_png(path("in.png"), raw));
    std::string bytes = file_bytes(path("in.png"));
    PixelBuffer read;
    std::string error;
    // Undamaged, the file reads; rewritten with damage, it does not.
    ASSERT_TRUE(hostsim::read_png_file(path("in.png"), read, error)) << error;
    PngChunks png(bytes);
    // Taking the file apart and putting it together must change nothing; otherwise a failure below
    // might come from the rebuilding and not from the damage.
    ASSERT_EQ(png.file(), bytes);
    damage.apply(png);
    write_bytes("in.png", png.file());
    // The buffer still holds the pixels of the undamaged file read above, so the check for empty
    // data below also shows that a failed read clears what was there.
    EXPECT_FALSE(hostsim::read_png_file(path("in.png"), read, error));
    std::string start = "could not read '" + path("in.png") + "': ";
    EXPECT_EQ(error.rfind(start, 0), 0u) << error;
    // An empty reason is found at the position right behind the prefix, so those cases accept
    // whatever explanation follows.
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

// `count` pixels of `bits` bits each from `value(i)`, packed as a PNG row packs them: first
// pixel in the high bits, 16-bit samples high byte first.
template <typename Value>
std::vector<guint8> packed_samples(std::size_t count, int bits, Value value) {
  // Rounds up to whole bytes: three samples of 2 bits are 6 bits and take one byte. The vector
  // starts at zero, so unused low bits of the last byte stay zero.
  std::vector<guint8> bytes((count * std::size_t(bits) + 7) / 8);
  for (std::size_t i = 0; i < count; ++i) {
    // The function is called once per sample and in order, which matters when it draws from a
    // random sequence. Its value must fit into the given number of bits, or it would spill into
    // the neighbouring sample.
    unsigned v = value(i);
    if (bits == 16) {
      bytes[2 * i] = guint8(v >> 8);
      bytes[2 * i + 1] = guint8(v);
    } else {
      std::size_t bit = i * std::size_t(bits);
      // With 2-bit samples, sample 1 begins at bit 2 and is shifted left by 8 - 2 - 2 = 4, so it
      // lands in bits 5 and 4 of the first byte. Samples of 1, 2, 4 or 8 bits do not cross a byte
      // boundary.
      bytes[bit / 8] |= guint8(v << (8 - bits - bit % 8));
    }
  }
  return bytes;
}

// Interlaced files are read pass by pass into the rows already there, so they are checked
// against the same pixels in a plain file, at sizes where some of the seven passes are empty
// (under 5 columns or rows) and where rows cross tiles, through both readers.
TEST_F(PngTest, InterlacedFilesOfEveryKindReadAsTheirPlainTwins) {
  // One form of stored sample. The channels are the samples per pixel in the file, so a palette
  // picture has 1 even though it is read as 3 or 4 channels. Transparency means a tRNS chunk:
  // alpha values with a palette, one transparent value without.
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
  // The fixed seed makes each run use the same pictures, so a failure can be repeated. The order
  // in which the loops draw numbers is part of that.
  unsigned seed = 1;
  // The comma operator advances the seed and then returns its upper 16 bits, so the result is
  // between 0 and 65535. The multiplication wraps modulo 2 to the 32, which is well defined for
  // unsigned.
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
  for (const Kind &kind : kinds) {
    for (auto [width, height] : sizes) {
      SCOPED_TRACE(std::string(kind.label) + " " + std::to_string(width) + "x" +
                   std::to_string(height));
      // The largest sample allowed. A palette of 13 entries gives 12 although 4 bits could hold
      // 15, so no index is out of range; without a palette, 1 bit gives 1 and 16 bits give 65535.
      const unsigned top =
          kind.palette_size > 0 ? unsigned(kind.palette_size) - 1 : (1u << kind.bit_depth) - 1;
      RawPng plain{width, height, kind.bit_depth, kind.color_type, {}};
      for (int y = 0; y < height; ++y) {
        // Some samples at 0 and at the top: the transparent value is 0.
        std::vector<guint8> row =
            packed_samples(std::size_t(width) * kind.channels, kind.bit_depth, [&](std::size_t) {
              // About one sample in eight is forced to 0 and one to the top value. With 16 bits, a
              // plain random draw would hardly ever hit the transparent value.
              unsigned r = next() % 8;
              return r == 0 ? 0u : r == 1 ? top : next() % (top + 1);
            });
        // Rows are packed one at a time because a PNG row begins on a byte boundary: 130 samples
        // of 1 bit take 17 bytes, and the next row starts in a new byte.
        plain.rows.insert(plain.rows.end(), row.begin(), row.end());
      }
      for (int i = 0; i < kind.palette_size; ++i)
        plain.palette.push_back({guint8(next()), guint8(next()), guint8(i)});
      // Only the first half of the palette gets alpha values, 6 entries of 13 for example, so the
      // rest tests that missing values mean opaque.
      if (kind.transparency && kind.palette_size > 0)
        for (int i = 0; i < kind.palette_size / 2; ++i)
          plain.alpha_of_index.push_back(guint8(next()));
      // The key itself stays at its default of 0. For RGB a pixel has to have three zero samples
      // to match it.
      plain.gray_key = kind.transparency && kind.palette_size == 0;
      RawPng interlaced = plain;
      interlaced.interlaced = true;

      std::string error;
      ASSERT_TRUE(write_raw_png(path("plain.png"), plain));
      ASSERT_TRUE(write_raw_png(path("interlaced.png"), interlaced));
      PixelBuffer expected, read;
      ASSERT_TRUE(hostsim::read_png_file(path("plain.png"), expected, error)) << error;
      ASSERT_TRUE(hostsim::read_png_file(path("interlaced.png"), read, error)) << error;
      // The plain file as read by the host is the reference here; the other tests compare such
      // reading with fixed values.
      EXPECT_EQ(read.channels, expected.channels);
      EXPECT_EQ(read.data, expected.data);
      // The loader is tried on the plain file as well, since it takes that one a row of tiles at a
      // time and both ways must end in the same layer.
      for (const char *name : {"plain.png", "interlaced.png"}) {
        gint32 id = hostsim::load_png_image(path(name), error);
        ASSERT_GE(id, 0) << error;
        hostsim::Image *image = Registry::instance().image(id);
        hostsim::Drawable *layer = Registry::instance().drawable(image->layers[0]);
        EXPECT_EQ(layer->pixels.bpp(), expected.channels) << name;
        EXPECT_EQ(pixels_of(*layer), expected.data) << name;
        // The image is removed within the loop so that the many combinations do not pile up in the
        // registry. Neither image nor layer may be used after this.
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
  // Two separate copies, so that each file has exactly one bad index and the failure can be put
  // down to that place.
  RawPng last_row_damaged = indexed, first_pixel_damaged = indexed;
  // The element is row 69, column 128. The value 3 is the first one past the palette of three
  // entries, so a bound that is off by one would let it through.
  last_row_damaged.rows[std::size_t(width) * height - 2] = 3;  // row 69 is in the last pass
  first_pixel_damaged.rows[0] = 200;                           // the first pass's first pixel
  RawPng rgb{width, height, 8, PNG_COLOR_TYPE_RGB, pattern(width, height, 3).data};
  rgb.interlaced = true;
  // Uncompressed, the samples alone are 130 * 70 * 3 = 27300 bytes, enough to be spread over
  // several IDAT chunks. The assertion on their number below makes sure that the erase that
  // follows has something to remove.
  rgb.compression_level = 0;  // stored: the rows' bytes in several IDAT chunks
  ASSERT_TRUE(write_raw_png(path("rgb.png"), rgb));
  PngChunks chunks(file_bytes(path("rgb.png")));
  std::size_t image_chunks = 0;
  // The comparison gives 0 or 1, so this counts the IDAT chunks.
  for (const PngChunks::Chunk &chunk : chunks.chunks) image_chunks += chunk.type == "IDAT";
  ASSERT_GE(image_chunks, 3u);
  PngChunks short_data = chunks;  // the second pass onwards missing, IEND kept
  // Keeps IHDR, the first two IDAT chunks and IEND. The chunks that are left are well formed, so
  // the fault shows up as missing image data and not as a file that breaks off.
  short_data.chunks.erase(short_data.chunks.begin() + 3, short_data.chunks.end() - 1);
  // Here the file itself ends half way, without IEND, which is a different failure from the one
  // above and has its own message.
  std::string cut = chunks.file();
  cut.resize(cut.size() / 2);  // in the middle of the image data

  struct Case {
    const char *label;
    // Writes the case's in.png when called. The functions run one at a time in the loop because
    // the cases share that file name.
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
    // The loader must set the message itself; without clearing, the text left by the reader would
    // satisfy the comparison.
    error.clear();
    EXPECT_LT(hostsim::load_png_image(path("in.png"), error), 0);
    EXPECT_EQ(error, expected);
  }
  EXPECT_TRUE(Registry::instance().images().empty());
}

std::string zlib_bytes(const std::string &text) {
  // compressBound gives the largest size the result can need. compress then stores the true length
  // in size, and the string is cut to that length.
  uLongf size = compressBound(uLong(text.size()));
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef *>(&out[0]), &size, reinterpret_cast<const Bytef *>(text.data()),
           uLong(text.size()));
  out.resize(size);
  return out;
}

// The texts of the message lines in `said`, each "NAME: TEXT" with NAME the program's.
std::vector<std::string> message_texts(const std::string &said) {
  std::vector<std::string> texts;
  std::size_t at = 0;
  // Takes one line per newline and drops what stands before the first colon and space. A later
  // colon in the text stays, so a line "NAME: 'FILE': TEXT" gives "'FILE': TEXT". A line without
  // such a separator is kept whole.
  for (std::size_t end; (end = said.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = said.substr(at, end - at);
    const std::size_t text = line.find(": ");
    texts.push_back(text == std::string::npos ? line : line.substr(text + 2));
  }
  // The unfinished line is kept with its name still in front, so it does not compare equal to a
  // proper message.
  if (at < said.size()) texts.push_back(said.substr(at));  // a line without its end
  return texts;
}

// Text chunks of the three kinds in turn, and suggested palettes.
PngChunks::Chunk text_chunk(int n) {
  std::string key = "Key " + std::to_string(n);
  // In zTXt, the zero after the keyword's end is the compression method. In iTXt, it is followed
  // by the compression flag, the method, the language and the translated keyword, the last two
  // each ended by a zero byte.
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
  // The number n goes into the keyword of a text chunk, so the chunks differ from one another.
  auto texts = [](int count) {
    std::vector<PngChunks::Chunk> chunks;
    for (int n = 0; n < count; ++n) chunks.push_back(text_chunk(n));
    return chunks;
  };
  // Takes the list by value and returns the extended copy, leaving the caller's list unchanged.
  auto with = [](std::vector<PngChunks::Chunk> chunks, PngChunks::Chunk more) {
    chunks.push_back(more);
    return chunks;
  };
  std::vector<PngChunks::Chunk> mixed;
  // Odd numbers are palettes and even ones texts, so the first 1000 chunks hold 500 of each and
  // the 200 after them 100 of each, the counts the warning has to give.
  for (int n = 0; n < 1200; ++n) mixed.push_back(n % 2 ? palette_chunk(n) : text_chunk(n));
  // Both kinds count towards the same limit: 995 texts leave room for 5 of the 10 palettes, so 5
  // are skipped.
  std::vector<PngChunks::Chunk> palettes = texts(995);
  for (int n = 0; n < 10; ++n) palettes.push_back(palette_chunk(n));
  // Keyword, end of keyword and method 0 are in order; only the compressed data is bad. The CRC
  // will be right, so the chunk fails only if it is actually decompressed.
  const PngChunks::Chunk bad_ztxt{"zTXt", std::string("Key\0\0not zlib data", 18)};
  const std::string tail = " past the first 1000 text and suggested-palette chunks";

  // Damaged text fails the load when it is among the chunks read and goes unnoticed when it is
  // skipped, but a wrong CRC fails it in both places. The last of 1001 chunks has number 1000, and
  // 1000 % 3 is 1, so that error names zTXt.
  struct Case {
    const char *label;
    bool interlaced;
    std::vector<PngChunks::Chunk> chunks;
    std::string warning;  // what the load says, after "NAME: 'FILE': "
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
    // Inserts the chunks in front of the first IDAT or, for after_image_data, in front of IEND.
    // The limit applies in the first place; the second is expected to take 1200 chunks without a
    // warning.
    png.chunks.insert(c.after_image_data ? png.chunks.end() - 1 : image_data, c.chunks.begin(),
                      c.chunks.end());
    std::string bytes = png.file();
    if (c.bad_crc_in_last) {
      // Looks for the last chunk from the end of the file. Behind its 4-byte type and its data
      // comes the CRC, whose first byte is changed after the file has been put together, so
      // nothing recomputes it.
      std::size_t last = bytes.rfind(c.chunks.back().type + c.chunks.back().data);
      bytes[last + 4 + c.chunks.back().data.size()] ^= 1;
    }
    write_bytes("in.png", bytes);

    std::string in = path("in.png"), error;
    const std::vector<std::string> warning =
        c.warning.empty() ? std::vector<std::string>{}
                          : std::vector<std::string>{"'" + in + "': " + c.warning};
    // The loader and the reader are captured separately, because each of them must give the
    // warning exactly once.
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
      // A file that fails gives its reason through error alone, without a warning on standard
      // error from either call.
      EXPECT_EQ(said + said_reading, "");
      continue;
    }
    EXPECT_GE(id, 0) << error;
    EXPECT_EQ(message_texts(said), warning);
    if (hostsim::Image *image = Registry::instance().image(id)) {
      // The rows of an 8-bit RGB file are the pixels as they are, so they can be compared with the
      // layer directly.
      EXPECT_EQ(pixels_of(*Registry::instance().drawable(image->layers[0])), raw.rows);
      Registry::instance().delete_image(id);
    }
    EXPECT_TRUE(read_ok) << error;
    EXPECT_EQ(message_texts(said_reading), warning);
    EXPECT_EQ(read.data, raw.rows);
  }
  EXPECT_TRUE(Registry::instance().images().empty());
}

// ---- Ancillary chunks: the metadata the host keeps, and faults viewers tolerate -------------

std::string be32_bytes(std::uint32_t value) {
  std::string bytes;
  PngChunks::put_be32(bytes, value);
  return bytes;
}

// A small ICC profile of `space` ("RGB " or "GRAY"): a header and two tags, the white point and
// a copyright text (which keeps its zlib data longer than the least libpng reads).
std::string icc_profile(const char *space, std::uint32_t intent = 0) {
  const std::string text =
      "text" + std::string(4, '\0') +
      "Made by hand for the tests of PNG chunks of morv's host; no rights reserved.";
  // The fixed part is 176 bytes: 128 of header, 4 for the tag count, 2 * 12 for the tag table and
  // 20 for the white point. The text is rounded up to a multiple of 4. Its 84 bytes already are
  // one, so the profile has 260 bytes.
  const std::uint32_t size = std::uint32_t(176 + (text.size() + 3) / 4 * 4);
  // Fields are placed by the length of what stands before them: the colour space is at 16, the
  // signature "acsp" at 36 and the intent at 64. The tests overwrite fields at such offsets, so
  // the padding must keep its lengths.
  std::string profile = be32_bytes(size) + std::string(8, '\0') + "mntr" + space + "XYZ " +
                        std::string(12, '\0') + "acsp" + std::string(24, '\0') +
                        be32_bytes(intent) + be32_bytes(0xf6d6) + be32_bytes(0x10000) +
                        be32_bytes(0xd32d);
  profile.resize(128, '\0');
  // The table gives an offset and a size for each tag: 128 + 4 + 24 = 156 for the white point and
  // 156 + 20 = 176 for the text. The size of the second tag is itself at offset 152, which a test
  // changes to make the tag run past the end.
  profile += be32_bytes(2) + "wtpt" + be32_bytes(156) + be32_bytes(20);
  profile += "cprt" + be32_bytes(176) + be32_bytes(std::uint32_t(text.size()));
  profile += "XYZ " + std::string(4, '\0') + be32_bytes(0xf6d6) + be32_bytes(0x10000) +
             be32_bytes(0xd32d) + text;
  profile.resize(size, '\0');
  return profile;
}

std::string iccp_chunk(const std::string &profile) {
  // The 13 bytes are the name of 11 letters, its ending zero and compression method 0; the
  // explicit length keeps the two zeros in the string.
  return std::string("ICC profile\0\0", 13) + zlib_bytes(profile);
}

std::string bytes_of(const std::vector<guint8> &data) {
  return std::string(data.begin(), data.end());
}

// The bytes of a parasite of the image; "(none)" when it has none.
std::string parasite_of(const hostsim::Image &image, const char *name) {
  const hostsim::StoredParasite *parasite = hostsim::find_parasite(image.parasites, name);
  return parasite ? bytes_of(parasite->data) : "(none)";
}

// Adds to the fixture a way to change chunks of a file the host itself wrote, and a loader that
// also hands back what was printed. The two are used in turn: write_changed returns the path that
// load takes.
class PngChunkTest : public PngTest {
 protected:
  // A PNG of the pattern the host writes, then changed chunk by chunk.
  std::string write_changed(const PixelBuffer &pixels,
                            const std::function<void(PngChunks &)> &change) {
    // EXPECT is used here and in load because the ASSERT macros cannot be used in a function that
    // returns a value. Every call writes to in.png, so the file of an earlier call is replaced.
    std::string error;
    EXPECT_TRUE(hostsim::write_png_file(path("in.png"), pixels, error)) << error;
    std::string bytes = file_bytes(path("in.png"));
    PngChunks png(bytes);
    change(png);
    write_bytes("in.png", png.file());
    return path("in.png");
  }

  // Loads the file, which must load, with what the host said on standard error.
  hostsim::Image *load(const std::string &file, std::string &said) {
    std::string error;
    // Captures only what is printed during the load. After a failed load the returned pointer is
    // not usable, so the callers check it for null before going on.
    testing::internal::CaptureStderr();
    gint32 id = hostsim::load_png_image(file, error);
    said = testing::internal::GetCapturedStderr();
    EXPECT_GE(id, 0) << error;
    return Registry::instance().image(id);
  }
};

// The warnings of a load: the host's messages, each shown as "NAME: 'FILE': TEXT".
void expect_warnings(const std::string &said, const std::string &file,
                     const std::vector<std::string> &texts) {
  std::vector<std::string> expected;
  for (const std::string &text : texts) expected.push_back("'" + file + "': " + text);
  // The list of shown messages and the captured output must agree with the expected texts, in
  // order and number. The list covers more than the last load, so tests that use this in a loop
  // call hostsim::reset before each case.
  EXPECT_EQ(hostsim::shown_messages(), expected);
  EXPECT_EQ(message_texts(said), expected) << said;
}

// A profile with a fault in its contents still loads: the pixels are right, the profile is kept
// byte for byte, and one warning names the fault. This differs from damage to the chunk, which
// another test expects to fail the load.
TEST_F(PngChunkTest, ProfilesViewersTakeAreKeptAsTheyCameWithOneWarning) {
  // Overwrites as many bytes as the replacement has, so the length of the profile does not change.
  // The profile is passed by value, and the caller's copy stays as it was.
  auto with_header = [](std::string profile, std::size_t at, const std::string &bytes) {
    return profile.replace(at, bytes.size(), bytes);
  };
  // Intent 3 on the gray profile is the highest value taken without a warning, and 4 the lowest
  // that gets one. The header length 200 is set against the real 260, and both numbers appear in
  // the text.
  struct Case {
    const char *label;
    int channels;
    std::string profile;
    std::string warning;  // empty: none
  } cases[] = {
      {"an RGB profile on an RGB picture", 3, icc_profile("RGB "), ""},
      {"a gray profile on a gray-alpha picture", 2, icc_profile("GRAY", 3), ""},
      // As the scanned page of Debian's python3-skimage and opencv-doc has it: the intent's
      // bytes the wrong way round.
      {"rendering intent 0x01000000", 1, icc_profile("GRAY", 0x01000000),
       "its ICC profile is incorrect (rendering intent 16777216 is not 0 to 3); kept as it is"},
      {"rendering intent 4", 4, icc_profile("RGB ", 4),
       "its ICC profile is incorrect (rendering intent 4 is not 0 to 3); kept as it is"},
      {"an RGB profile on a gray picture", 1, icc_profile("RGB "),
       "its ICC profile is incorrect (colour space 'RGB ' on a gray picture); kept as it is"},
      {"a CMYK profile on an RGB picture", 3, icc_profile("CMYK"),
       "its ICC profile is incorrect (colour space 'CMYK' on an RGB picture); kept as it is"},
      {"a length that is not the profile's", 3,
       with_header(icc_profile("RGB "), 0, be32_bytes(200)),
       "its ICC profile is incorrect (its header gives 200 bytes for its 260); kept as it is"},
      {"no signature", 3, with_header(icc_profile("RGB "), 36, "xxxx"),
       "its ICC profile is incorrect (its header has no 'acsp' signature); kept as it is"},
      {"a tag past the end", 3, with_header(icc_profile("RGB "), 152, be32_bytes(1000)),
       "its ICC profile is incorrect (its tag table runs past its end); kept as it is"},
      {"too short for a header", 3, std::string(40, 'p'),
       "its ICC profile is incorrect (40 bytes are too few for a profile); kept as it is"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    hostsim::reset();
    PixelBuffer pixels = pattern(70, 3, c.channels);
    std::string file = write_changed(
        pixels, [&](PngChunks &png) { png.insert_after_header("iCCP", iccp_chunk(c.profile)); });
    std::string said;
    hostsim::Image *image = load(file, said);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(pixels_of(*Registry::instance().drawable(image->layers[0])), pixels.data);
    EXPECT_EQ(parasite_of(*image, "icc-profile"), c.profile);
    expect_warnings(
        said, file,
        c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning});
  }
}

// Damage that a checksum or a broken-off stream reveals must fail the load even in a chunk that is
// not needed for the pixels, and even in one the host does not read, such as gAMA.
TEST_F(PngChunkTest, DamageInAncillaryChunksStillFailsTheLoad) {
  const std::string profile = iccp_chunk(icc_profile("RGB "));
  // The chunk's CRC is worked out afterwards over the changed data, so it is valid and only zlib's
  // own checksum can reveal the change.
  auto flip_last = [](std::string data) {
    data.back() = char(data.back() ^ 0x01);  // in zlib's checksum of the data
    return data;
  };
  struct Case {
    const char *label;
    std::function<void(PngChunks &)> change;
    std::string reason;  // what the message ends with; empty: any reason
  } cases[] = {
      {"a profile's CRC a bit off",
       [&](PngChunks &png) {
         png.insert_after_header("iCCP", profile);
         // Index 1 is the chunk just inserted behind IHDR.
         png.chunks[1].broken_crc = true;
       },
       "iCCP: CRC error"},
      {"a comment's CRC a bit off, after the image data",
       [&](PngChunks &png) {
         png.insert_before_end("tEXt", std::string("Comment\0kept", 12));
         // The second chunk from the end is the one just inserted before IEND.
         png.chunks[png.chunks.size() - 2].broken_crc = true;
       },
       "tEXt: CRC error"},
      {"the CRC of a chunk the host does not read",
       [&](PngChunks &png) {
         png.insert_after_header("gAMA", be32_bytes(45455));
         png.chunks[1].broken_crc = true;
       },
       "gAMA: CRC error"},
      {"a profile whose zlib checksum is wrong",
       [&](PngChunks &png) { png.insert_after_header("iCCP", flip_last(profile)); },
       "iCCP: incorrect data check"},
      {"a profile whose zlib data is cut short",
       [&](PngChunks &png) {
         // Takes away the 4-byte checksum and 5 bytes of the compressed data before it, under a
         // valid CRC.
         png.insert_after_header("iCCP", profile.substr(0, profile.size() - 9));
       },
       "iCCP: compressed data cut short"},
      {"a compressed text after the image data whose zlib checksum is wrong",
       [&](PngChunks &png) {
         png.insert_before_end("zTXt", flip_last(std::string("Comment\0\0", 9) + zlib_bytes("x")));
       },
       "zTXt: incorrect data check"},
      {"a compressed XMP packet whose zlib data is cut short",
       [&](PngChunks &png) {
         // Without its last 6 bytes, the stream lacks the checksum and 2 bytes of compressed data.
         // In the chunk header, the 1 after the keyword's end says that the text is compressed.
         std::string packet = zlib_bytes(std::string(300, 'x'));
         png.insert_after_header("iTXt", std::string("XML:com.adobe.xmp\0\1\0\0\0", 22) +
                                             packet.substr(0, packet.size() - 6));
       },
       "iTXt: compressed data cut short"},
      {"a profile before IHDR",
       [&](PngChunks &png) {
         png.chunks.insert(png.chunks.begin(), PngChunks::Chunk{"iCCP", profile});
       },
       "IHDR"},
      {"a critical chunk the host does not know",
       [&](PngChunks &png) { png.insert_after_header("CRIT", "data"); }, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    std::string file = write_changed(pattern(6, 4, 3), c.change);
    std::string error;
    EXPECT_LT(hostsim::load_png_image(file, error), 0);
    std::string start = "could not read '" + file + "': ";
    EXPECT_EQ(error.rfind(start, 0), 0u) << error;
    EXPECT_GT(error.size(), start.size()) << error;
    if (!c.reason.empty()) {
      // Compares the end of the message, since libpng may put words of its own before the reason.
      // The minimum keeps the start position from wrapping below zero when the message is shorter
      // than the reason.
      EXPECT_EQ(error.substr(error.size() - std::min(error.size(), c.reason.size())), c.reason)
          << error;
    }
    RunResult loaded =
        run("file-png-load", {int_arg(1), string_arg(file.c_str()), string_arg(file.c_str())});
    EXPECT_EQ(loaded.status, STATUS_EXECUTION_ERROR);
    EXPECT_EQ(loaded.error, error);
  }
  // The file cut inside the profile's chunk.
  std::string file = write_changed(
      pattern(6, 4, 3), [&](PngChunks &png) { png.insert_after_header("iCCP", profile); });
  std::string bytes = file_bytes(file);
  // Signature and IHDR take 33 bytes and the length and type of the next chunk 8, so the cut falls
  // in the middle of the profile's data.
  write_bytes("in.png", bytes.substr(0, 33 + 8 + profile.size() / 2));
  std::string error;
  EXPECT_LT(hostsim::load_png_image(file, error), 0);
  EXPECT_EQ(error.rfind("could not read '" + file + "': ", 0), 0u) << error;
  EXPECT_TRUE(Registry::instance().images().empty());
  // No case resets the host, so this covers the whole test: a load that fails shows no warning
  // besides its error.
  EXPECT_TRUE(hostsim::shown_messages().empty());
}

// The chunks here have valid CRCs but contents that break the rules of their type. The load
// succeeds without them and gives one warning per kind of problem; two bad tEXt chunks give a
// single line.
TEST_F(PngChunkTest, ChunksThatDoNotParseAreLeftOutWithAWarning) {
  const std::string profile = icc_profile("RGB ");
  struct Case {
    const char *label;
    std::function<void(PngChunks &)> change;
    std::vector<std::string> warnings;
    std::string kept_profile;  // "(none)": no parasite
  } cases[] = {
      {"a profile's name without its end",
       [](PngChunks &png) { png.insert_after_header("iCCP", std::string(90, 'n')); },
       {"its ICC profile chunk is malformed; loaded without it"},
       "(none)"},
      {"a profile compressed by method 1",
       [&](PngChunks &png) {
         png.insert_after_header("iCCP", std::string("p\0\1", 3) + zlib_bytes(profile));
       },
       {"its ICC profile is compressed by an unknown method 1; loaded without it"},
       "(none)"},
      {"two profiles",
       [&](PngChunks &png) {
         // The second insert goes in front of the first, so the RGB profile is the first in the
         // file and the one to be kept. The gray one is dropped.
         png.insert_after_header("iCCP", iccp_chunk(icc_profile("GRAY")));
         png.insert_after_header("iCCP", iccp_chunk(profile));
       },
       {"it has more than one ICC profile; loaded with the first"},
       profile},
      {"a resolution of 8 bytes",
       [](PngChunks &png) { png.insert_after_header("pHYs", std::string(8, '\1')); },
       {"its resolution chunk (pHYs) is malformed; loaded without it"},
       "(none)"},
      {"a resolution in unit 2",
       [](PngChunks &png) {
         // The length of 9 bytes is right, and only the unit is wrong: PNG knows 0 for unknown and
         // 1 for metres.
         png.insert_after_header("pHYs", be32_bytes(3000) + be32_bytes(3000) + "\2");
       },
       {"its resolution chunk (pHYs) is malformed; loaded without it"},
       "(none)"},
      {"a text without its keyword's end, twice",
       [](PngChunks &png) {
         png.insert_after_header("tEXt", "Comment with no end");
         png.insert_before_end("tEXt", "");
       },
       {"a tEXt chunk is malformed; left out"},
       "(none)"},
      {"an international text compressed by flag 2",
       [](PngChunks &png) {
         // The flag after the keyword's end may be 0 or 1. The rest of the chunk is well formed,
         // so the value 2 is its one fault.
         png.insert_after_header("iTXt", std::string("Comment\0\2\0\0\0text", 16));
       },
       {"an iTXt chunk is malformed; left out"},
       "(none)"},
      {"a compressed text of method 1 and an international one cut before its text",
       [](PngChunks &png) {
         png.insert_after_header("zTXt", std::string("Comment\0\1", 9) + zlib_bytes("x"));
         // The chunk ends within the language tag, before the zero that would end it.
         png.insert_before_end("iTXt", std::string("Comment\0\0\0en", 12));
       },
       {"a zTXt chunk is malformed; left out", "an iTXt chunk is malformed; left out"},
       "(none)"},
      // What the host does not keep goes unread, whatever it holds.
      {"chunks the host does not read, out of range",
       [](PngChunks &png) {
         png.insert_after_header("sRGB", "\11");
         png.insert_after_header("gAMA", be32_bytes(0));
         png.insert_after_header("cHRM", "abc");
         png.insert_before_end("tIME", std::string(7, '\377'));
         png.insert_before_end("prVt", "a private chunk");
       },
       {},
       "(none)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    hostsim::reset();
    PixelBuffer pixels = pattern(6, 4, 3);
    std::string file = write_changed(pixels, c.change);
    std::string said;
    hostsim::Image *image = load(file, said);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(pixels_of(*Registry::instance().drawable(image->layers[0])), pixels.data);
    EXPECT_EQ(parasite_of(*image, "icc-profile"), c.kept_profile);
    // A malformed text must not turn up as the comment, and a malformed resolution must leave the
    // default of 72 in place.
    EXPECT_EQ(parasite_of(*image, "comment"), "(none)");
    EXPECT_EQ(image->resolution_x, 72.0);
    expect_warnings(said, file, c.warnings);
  }
}

// A little-endian EXIF block with the resolution tags: `per_unit` pixels per inch (unit 2).
std::string exif_with_resolution(std::uint32_t per_unit) {
  auto le16 = [](unsigned v) { return std::string{char(v & 0xff), char(v >> 8)}; };
  // Builds on le16 and so gives the low half first; both lambdas follow the byte order that the
  // mark "II" announces.
  auto le32 = [&](std::uint32_t v) { return le16(v & 0xffff) + le16(v >> 16); };
  // The directory starts at offset 8 and has three entries. With 2 bytes for the count, 3 * 12 for
  // the entries and 4 for the next offset it ends at 50, which is where the first of the two
  // fractions lies; the second is at 58.
  std::string block = std::string("II*\0", 4) + le32(8) + le16(3);
  block += le16(0x011a) + le16(5) + le32(1) + le32(50);
  block += le16(0x011b) + le16(5) + le32(1) + le32(58);
  // Tag 0x0128 is the unit, and 2 means inches. A short of two bytes is written as four here
  // because the value field of an entry has that size and the low bytes come first.
  block += le16(0x0128) + le16(3) + le32(1) + le32(2);
  block += le32(0) + le32(per_unit) + le32(1) + le32(per_unit) + le32(1);
  return block;
}

// Chunks become parasites wherever they stand, before or after the image data, and texts arrive as
// UTF-8: the Latin-1 byte 0xe9 of a tEXt becomes 0xc3 0xa9. A load of such chunks gives no
// warning.
TEST_F(PngChunkTest, MetadataChunksBecomeTheImagesParasites) {
  const std::string profile = icc_profile("RGB "), exif = exif_with_resolution(180);
  const std::string xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\xc3\xa9t\xc3\xa9</x:xmpmeta>";
  struct Case {
    const char *label;
    std::function<void(PngChunks &)> change;
    std::string icc, exif, xmp, comment;  // "(none)": no parasite
  } cases[] = {
      {"every chunk before the image data",
       [&](PngChunks &png) {
         png.insert_after_header("tEXt", std::string("Comment\0caf\xe9", 12));  // Latin-1
         png.insert_after_header("iTXt", std::string("XML:com.adobe.xmp\0\0\0\0\0", 22) + xmp);
         png.insert_after_header("eXIf", exif);
         png.insert_after_header("iCCP", iccp_chunk(profile));
       },
       profile, exif, xmp, "caf\xc3\xa9"},
      {"after the image data, compressed",
       [&](PngChunks &png) {
         png.insert_before_end("zTXt", std::string("Comment\0\0", 9) + zlib_bytes("na\xefve"));
         // The 24 bytes are the 17-letter keyword with its zero, flag 1, method 0, the language
         // "en" with its zero and an empty translated keyword.
         png.insert_before_end("iTXt",
                               std::string("XML:com.adobe.xmp\0\1\0en\0\0", 24) + zlib_bytes(xmp));
         png.insert_before_end("eXIf", exif);
       },
       "(none)", exif, xmp, "na\xc3\xafve"},
      {"the first tEXt is the comment without a Comment chunk",
       [](PngChunks &png) {
         png.insert_after_header("tEXt", std::string("Author\0someone else", 19));
         png.insert_after_header("tEXt", std::string("Title\0a title", 13));
         png.insert_after_header("zTXt", std::string("Description\0\0", 13) + zlib_bytes("not it"));
       },
       "(none)", "(none)", "(none)", "a title"},
      {"a Comment chunk wins over a tEXt before it, the first of them over the others",
       [](PngChunks &png) {
         // In the file the order is Title, the iTXt comment, the tEXt comment. The keyword Comment
         // beats the earlier title, and among the two comments the first one wins although it is
         // of another chunk type.
         png.insert_after_header("tEXt", std::string("Comment\0second", 14));
         png.insert_after_header(
             "iTXt", std::string("Comment\0\0\0fr\0Commentaire\0", 25) + "\xe2\x86\x92 UTF-8");
         png.insert_after_header("tEXt", std::string("Title\0a title", 13));
       },
       "(none)", "(none)", "(none)", "\xe2\x86\x92 UTF-8"},
      {"an XMP keyword outside an iTXt is no XMP and no comment",
       [&](PngChunks &png) {
         png.insert_after_header("tEXt", std::string("XML:com.adobe.xmp\0", 18) + xmp);
       },
       "(none)", "(none)", "(none)", "(none)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    hostsim::reset();
    std::string file = write_changed(pattern(6, 4, 3), c.change);
    std::string said;
    hostsim::Image *image = load(file, said);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(parasite_of(*image, "icc-profile"), c.icc);
    EXPECT_EQ(parasite_of(*image, "exif-data"), c.exif);
    EXPECT_EQ(parasite_of(*image, "xmp-data"), c.xmp);
    EXPECT_EQ(parasite_of(*image, "comment"), c.comment);
    // Parasites made by the loader carry the persistent flag and no other.
    for (const hostsim::StoredParasite &parasite : image->parasites)
      EXPECT_EQ(parasite.flags, guint32(PARASITE_PERSISTENT)) << parasite.name;
    EXPECT_EQ(said, "");
  }
}

// The resolution in pixels per metre wins over EXIF, and EXIF over the default of 72. A pHYs chunk
// with unit 0 gives only the shape of a pixel, so the search goes on as if it were absent.
TEST_F(PngChunkTest, TheResolutionComesFromPhysElseFromExif) {
  auto phys = [](std::uint32_t x, std::uint32_t y, char unit) {
    return be32_bytes(x) + be32_bytes(y) + std::string(1, unit);
  };
  // 2835 * 0.0254 is 72.009, but 72 per inch rounds to 2835 per metre, so exactly 72 is expected.
  // 2834 is not the rounded value of a whole number, so it stays 71.9836.
  struct Case {
    const char *label;
    std::string phys, exif;  // empty: no chunk
    double x, y;
  } cases[] = {
      // Pixels per metre that a whole number of pixels per inch gives are that number.
      {"72 dpi", phys(2835, 2835, 1), "", 72.0, 72.0},
      {"300 by 150 dpi", phys(11811, 5906, 1), "", 300.0, 150.0},
      {"pixels per metre of no whole dpi", phys(2834, 3000, 1), "", 2834 * 0.0254, 3000 * 0.0254},
      {"an aspect ratio only", phys(2, 3, 0), "", 72.0, 72.0},
      {"an aspect ratio only and the EXIF resolution", phys(2, 3, 0), exif_with_resolution(180),
       180.0, 180.0},
      {"the EXIF resolution without pHYs", "", exif_with_resolution(180), 180.0, 180.0},
      {"pHYs first", phys(3780, 3780, 1), exif_with_resolution(180), 96.0, 96.0},
      {"none", "", "", 72.0, 72.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    std::string file = write_changed(pattern(6, 4, 3), [&](PngChunks &png) {
      if (!c.exif.empty()) png.insert_after_header("eXIf", c.exif);
      if (!c.phys.empty()) png.insert_after_header("pHYs", c.phys);
    });
    std::string said;
    hostsim::Image *image = load(file, said);
    ASSERT_NE(image, nullptr);
    EXPECT_DOUBLE_EQ(image->resolution_x, c.x);
    EXPECT_DOUBLE_EQ(image->resolution_y, c.y);
  }
}

// A little-endian EXIF block with an orientation tag.
std::string exif_with_orientation(int orientation) {
  // The 18 bytes are the header with offset 8, a count of one and the start of the entry for tag
  // 0x0112, a single short. The orientation is thus at offset 18, and the 7 zeros fill up the
  // value field and end the directory.
  return std::string("II*\0\10\0\0\0\1\0\x12\1\3\0\1\0\0\0", 18) + char(orientation) +
         std::string(7, '\0');
}

TEST_F(PngChunkTest, TheExifOrientationTurnsThePixelsUpright) {
  // 70 x 66 crosses a tile edge either way.
  const int width = 70, height = 66;
  const PixelBuffer stored = pattern(width, height, 3);
  // Runs through the eight orientations EXIF defines, including 1, which leaves the picture as it
  // is.
  for (int orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE(orientation);
    const std::string exif = exif_with_orientation(orientation);
    std::string file =
        write_changed(stored, [&](PngChunks &png) { png.insert_before_end("eXIf", exif); });
    std::string said;
    hostsim::Image *image = load(file, said);
    ASSERT_NE(image, nullptr);
    // Orientations 5 to 8 involve a quarter turn or a flip over a diagonal, so width and height
    // change places: 70 x 66 becomes 66 x 70.
    const bool swapped = orientation >= 5;
    EXPECT_EQ(image->width, swapped ? height : width);
    EXPECT_EQ(image->height, swapped ? width : height);
    PixelBuffer upright(image->width, image->height, 3);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        int to_x = 0, to_y = 0;
        // Gives the upright position of a stored pixel. The expected picture is built by moving
        // pixels one at a time, so the loader's result must agree with this function for every
        // position.
        hostsim::orient_point(orientation, width, height, x, y, &to_x, &to_y);
        std::memcpy(upright.pixel(to_x, to_y), stored.pixel(x, y), 3);
      }
    }
    EXPECT_EQ(pixels_of(*Registry::instance().drawable(image->layers[0])), upright.data);
    // The EXIF kept says orientation 1, and only that byte changed.
    std::string kept = parasite_of(*image, "exif-data");
    // Resetting the orientation matters because the pixels are already turned; a program that
    // obeyed the old value would turn them a second time.
    EXPECT_EQ(kept, exif_with_orientation(1));
  }
}

// Saves an image with the four kinds of metadata, examines the chunks one by one and loads the
// file again. The comment is varied to show how its text decides between tEXt and iTXt.
TEST_F(PngChunkTest, SavingWritesTheMetadataAfterTheHeader) {
  const std::string profile = icc_profile("RGB "), xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";
  // An EXIF block saying orientation 6, 1000 x 2000 pixels and 72 pixels per inch.
  std::string exif = std::string("II*\0\10\0\0\0\5\0", 10);
  // Builds one directory entry of 12 bytes: tag, type, a count of 1 and the value or offset, low
  // byte first.
  auto entry = [](int tag, int type, std::uint32_t value) {
    std::string bytes{char(tag & 0xff), char(tag >> 8), char(type), '\0', '\1', '\0', '\0', '\0'};
    for (int shift = 0; shift < 32; shift += 8) bytes += char((value >> shift) & 0xff);
    return bytes;
  };
  // The directory begins at 8, so its five entries end at 70 and the next offset at 74. The two
  // resolutions follow at 74 and 82, and the directory that tag 0x8769 points to is at 90.
  exif += entry(0x0112, 3, 6) + entry(0x011a, 5, 74) + entry(0x011b, 5, 82) + entry(0x0128, 3, 2) +
          entry(0x8769, 4, 90) + std::string(4, '\0');
  exif += std::string("\x48\0\0\0\1\0\0\0\x48\0\0\0\1\0\0\0", 16);  // at 74 and 82: 72/1
  // This second directory has its count at 90 and entries at 92 and 104, so the values for width
  // and height are at 100 and 112.
  exif += std::string("\2\0", 2) + entry(0xa002, 4, 1000) + entry(0xa003, 4, 2000) +
          std::string(4, '\0');
  // Text that fits Latin-1 is written as tEXt in that encoding, and text that does not, such as
  // the arrow, as iTXt in UTF-8. Bytes that are not valid UTF-8 go into a tEXt unchanged.
  struct Comment {
    std::string parasite, chunk, data;
  } comments[] = {
      {"plain", "tEXt", std::string("Comment\0plain", 13)},
      {"caf\xc3\xa9", "tEXt", std::string("Comment\0caf\xe9", 12)},  // in Latin-1
      {"\xe2\x86\x92 arrow", "iTXt", std::string("Comment\0\0\0\0\0\xe2\x86\x92 arrow", 21)},
      {"not \xff UTF-8", "tEXt", std::string("Comment\0not \xff UTF-8", 19)},  // as it is
  };
  for (const Comment &comment : comments) {
    SCOPED_TRACE(comment.parasite);
    hostsim::reset();
    hostsim::Drawable &layer = make_layer(30, 20, 0, pattern(30, 20, 3).data);
    hostsim::Image &image = *Registry::instance().image(layer.image_id);
    for (auto [name, data] : {std::pair<const char *, std::string>{"icc-profile", profile},
                              {"exif-data", exif},
                              {"xmp-data", xmp},
                              {"comment", comment.parasite}})
      hostsim::attach_parasite(image.parasites, name, PARASITE_PERSISTENT, guint32(data.size()),
                               data.data());
    image.resolution_x = 300.0;
    image.resolution_y = 150.0;
    std::string out = path("saved.png");
    RunResult saved = run("file-png-save", {int_arg(1), int_arg(image.id, PARAM_IMAGE),
                                            int_arg(layer.id, PARAM_DRAWABLE),
                                            string_arg(out.c_str()), string_arg(out.c_str())});
    ASSERT_EQ(saved.status, STATUS_SUCCESS) << saved.error;
    std::string bytes = file_bytes(out);
    PngChunks png(bytes);
    std::vector<std::string> types;
    // Runs of IDAT count as one, because the number of image chunks depends on the size of the
    // data. The look at the last type is reached only for an IDAT, by which time IHDR is in the
    // list.
    for (const PngChunks::Chunk &chunk : png.chunks)
      if (chunk.type != "IDAT" || types.back() != "IDAT") types.push_back(chunk.type);
    EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "iCCP", "pHYs", "eXIf", "iTXt",
                                               comment.chunk, "IDAT", "IEND"}));
    std::string iccp = png.data("iCCP");
    ASSERT_EQ(iccp.rfind(std::string("ICC profile\0\0", 13), 0), 0u);
    // One byte more than the profile needs, so that data one byte too long is seen in the returned
    // size, and data longer still makes uncompress fail.
    std::vector<guint8> inflated(profile.size() + 1);
    uLongf size = uLongf(inflated.size());
    ASSERT_EQ(uncompress(inflated.data(), &size, reinterpret_cast<const Bytef *>(iccp.data() + 13),
                         uLong(iccp.size() - 13)),
              Z_OK);
    EXPECT_EQ(std::string(inflated.begin(), inflated.begin() + std::ptrdiff_t(size)), profile);
    // 300 / 0.0254 is 11811.02 and 150 / 0.0254 is 5905.5, rounded to 11811 and 5906. The final
    // byte is the unit, metres.
    EXPECT_EQ(png.data("pHYs"), be32_bytes(11811) + be32_bytes(5906) + "\1");
    // The tags that follow the saved picture, patched in place: orientation 1, 30 x 20 pixels,
    // 300 and 150 pixels per inch.
    std::string patched = exif;
    // The first entry starts at offset 10 and its value is 8 bytes further on, at 18.
    patched[18] = 1;
    // In low-byte-first order, 0x2c 0x01 is 300 and 0x96 is 150, each over the denominator 1.
    patched.replace(74, 16, std::string("\x2c\1\0\0\1\0\0\0\x96\0\0\0\1\0\0\0", 16));
    patched.replace(100, 2, std::string("\x1e\0", 2));  // 30
    patched.replace(112, 2, std::string("\x14\0", 2));  // 20
    EXPECT_EQ(png.data("eXIf"), patched);
    // The first iTXt is the XMP packet, which is written before the comment. It has no
    // compression, no language and no translated keyword.
    EXPECT_EQ(png.data("iTXt").substr(0, 22), std::string("XML:com.adobe.xmp\0\0\0\0\0", 22));
    EXPECT_EQ(png.data("iTXt").substr(22), xmp);
    std::string text;
    // The keyword is checked as well as the type, since an iTXt may also be the XMP packet.
    for (const PngChunks::Chunk &chunk : png.chunks)
      if (chunk.type == comment.chunk && chunk.data.rfind("Comment", 0) == 0) text = chunk.data;
    EXPECT_EQ(text, comment.data);

    // Loaded again, the image has them back.
    std::string error, said;
    hostsim::Image *again = load(out, said);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(parasite_of(*again, "icc-profile"), profile);
    EXPECT_EQ(parasite_of(*again, "exif-data"), patched);
    EXPECT_EQ(parasite_of(*again, "xmp-data"), xmp);
    // The comment that was not valid UTF-8 is read back as Latin-1, so its byte 0xff returns as
    // 0xc3 0xbf. The other comments come back as they were.
    EXPECT_EQ(parasite_of(*again, "comment"),
              comment.parasite == "not \xff UTF-8" ? "not \xc3\xbf UTF-8" : comment.parasite);
    EXPECT_EQ(again->resolution_x, 300.0);
    EXPECT_EQ(again->resolution_y, 150.0);
    EXPECT_EQ(said, "");
    // The image's own EXIF is not changed by the save.
    EXPECT_EQ(parasite_of(image, "exif-data"), exif);
  }

  // Pixels alone: nothing but the header and the image data.
  std::string error;
  ASSERT_TRUE(hostsim::write_png_file(path("plain.png"), pattern(3, 2, 1), error)) << error;
  std::string bytes = file_bytes(path("plain.png"));
  std::vector<std::string> types;
  for (const PngChunks::Chunk &chunk : PngChunks(bytes).chunks) types.push_back(chunk.type);
  EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
}

TEST_F(PngTest, PaletteIndexesWithinThePaletteRead) {
  // Index 1 is the last entry: the bound is exclusive of the palette's size only.
  RawPng raw{3, 1, 8, PNG_COLOR_TYPE_PALETTE, {1, 0, 1}, {{1, 2, 3}, {4, 5, 6}}};
  // Only index 0 has an alpha value, so the pixels with index 1 are expected to be opaque.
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
  // An empty buffer is refused, and the file already there is left alone. The later listing would
  // show a leftover temporary file of this call or of the successful ones.
  EXPECT_FALSE(hostsim::write_png_file(path("out.png"), empty, error));
  ASSERT_TRUE(hostsim::write_png_file(path("out.png"), pattern(5, 5, 1), error));
  EXPECT_EQ(files(), std::vector<std::string>{"out.png"});
  PixelBuffer read;
  ASSERT_TRUE(hostsim::read_png_file(path("out.png"), read, error));
  EXPECT_EQ(read.data, pattern(5, 5, 1).data);

  // A directory that cannot be written: a message, and no file.
  if (geteuid() != 0) {
    // Mode 0500 lets the directory be read and entered, but no file can be created in it. The
    // superuser is not held back by this, so the block is left out for that user.
    chmod(dir_.c_str(), 0500);
    error.clear();
    EXPECT_FALSE(hostsim::write_png_file(path("new.png"), pattern(4, 4, 3), error));
    EXPECT_EQ(error.rfind("could not open '" + path("new.png") + "' for writing: ", 0), 0u)
        << error;
    // Put back at once, since the rest of the test and the cleanup need the directory to be
    // writable.
    chmod(dir_.c_str(), 0700);
  }
  error.clear();
  EXPECT_FALSE(hostsim::write_png_file(path("no-such-dir/new.png"), pattern(4, 4, 3), error));
  EXPECT_EQ(error.rfind("could not open '" + path("no-such-dir/new.png") + "' for writing: ", 0),
            0u)
      << error;
  EXPECT_EQ(files(), std::vector<std::string>{"out.png"});
}

// Writing through a link must change the file at the end of the chain and leave the links in
// place. A writer that simply renamed a new file over the given name would replace the link with a
// regular file.
TEST_F(PngTest, WritingFollowsLinksAndKeepsTheFilesMode) {
  std::string error;
  ASSERT_TRUE(hostsim::write_png_file(path("target.png"), pattern(4, 4, 3), error)) << error;
  // A mode other than the usual one for a new file, so that losing it in the replacement would
  // show.
  ASSERT_EQ(chmod(path("target.png").c_str(), 0640), 0);
  ASSERT_EQ(symlink("target.png", path("link.png").c_str()), 0);
  ASSERT_EQ(symlink("link.png", path("link-to-link.png").c_str()), 0);
  ASSERT_EQ(symlink("new.png", path("dangling.png").c_str()), 0);

  ASSERT_TRUE(hostsim::write_png_file(path("link-to-link.png"), pattern(3, 2, 1), error)) << error;
  GStatBuf info;
  // lstat looks at the link itself; an ordinary stat would follow it and could not tell whether it
  // is still a link.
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
  // The process's mask can only be read by setting it, so it is set to 0 and put back at once.
  // With a mask of 022, a new file is expected to have mode 0644.
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(info.st_mode & 07777, 0666u & ~mask);
  std::vector<std::string> names = files();
  // Sorted because the directory gives its entries in no fixed order. The exact list also shows
  // that no temporary file was left.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"dangling.png", "link-to-link.png", "link.png",
                                             "new.png", "target.png"}));
}

// An output name that is not a regular file must be refused with the same message by the check,
// the writer and the save procedure, and what stood there must be the same kind of thing
// afterwards.
TEST_F(PngTest, DirectoriesDevicesAndFifosAreRefusedUntouched) {
  ASSERT_EQ(g_mkdir(path("folder").c_str(), 0700), 0);
  // Opening a fifo for writing waits until someone reads from it, so a writer that opened it
  // before looking at its type would hang this test.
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
    // The check takes the name and gives back the resolved path and mode through its arguments;
    // here only the refusal and its reason matter.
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
  // The first read gives null, so the folder is empty: no temporary file was put into it by way of
  // its own name or the link.
  EXPECT_EQ(g_dir_read_name(folder), nullptr);
  g_dir_close(folder);
  // The cleanup of the fixture does not remove folders, so this one has to go here.
  g_rmdir(path("folder").c_str());
}

// Goes from a file to an image and back through the two procedures, so the pixels pass through the
// layer's tiles in both directions. The save procedure is called by its name with underscores, the
// load procedure by the one with hyphens, and both spellings must work.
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

// Separates two kinds of failure: wrong arguments, such as an empty name or a layer of another
// image, are a calling error, while a file that cannot be opened is an execution error.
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
  // A layer belonging to a different image than the first, so that passing it together with the
  // first layer's image is a mismatch.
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
  // None of the refused saves may have created a file in the directory, not even a temporary one.
  EXPECT_TRUE(files().empty());
}

TEST_F(PngTest, IndexedDrawablesAreSavedThroughTheColormap) {
  // The layer has two bytes per pixel, an index and an alpha: (0, 255), (1, 128) and (9, 7). The
  // colormap set below has two entries of three bytes, so only the first two indexes are covered.
  hostsim::Drawable &layer = make_layer(3, 1, 5, {0, 255, 1, 128, 9, 7});
  Registry::instance().image(layer.image_id)->colormap = {10, 20, 30, 40, 50, 60};
  PixelBuffer pixels;
  std::string error;
  ASSERT_TRUE(hostsim::drawable_pixels(layer, pixels, error)) << error;
  // The indexes become three colour channels and the alpha is carried over as the fourth, also for
  // the pixel whose index is out of range.
  EXPECT_EQ(pixels.channels, 4);
  // Index 9 is past the colormap: black.
  EXPECT_EQ(pixels.data, (std::vector<guint8>{10, 20, 30, 255, 40, 50, 60, 128, 0, 0, 0, 7}));
}

// A single layer that covers the image is passed on unchanged. The colour of the fully transparent
// pixel survives, which blending would not need to keep.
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
  // Position 0 is the top of the stack, so this layer lies over the bottom one, and the hidden
  // layer added next lies over both.
  ASSERT_TRUE(registry.add_layer(image, *top, 0));
  top->offset_x = 1;
  // Two RGBA pixels, opaque red and fully transparent blue. With the offset of 1 they fall on
  // pixels 1 and 2 of the image, and pixel 0 is not covered.
  top->pixels.write_rect({0, 0, 2, 1}, std::vector<guint8>{200, 0, 0, 255, 0, 0, 200, 0}.data());
  hostsim::Drawable *hidden = registry.create_layer(image, "hidden", 3, 1, 0, 100.0, 0);
  ASSERT_TRUE(registry.add_layer(image, *hidden, 0));
  // Without this, the opaque top layer would cover the others and decide the whole result.
  hidden->visible = false;

  PixelBuffer out;
  std::string error;
  ASSERT_TRUE(hostsim::composite_image(image, out, error)) << error;
  // Opaque everywhere: the alpha is dropped. Pixel 1 is half of the top's red over gray,
  // pixel 2 the bottom alone (the top's pixel there is transparent).
  EXPECT_EQ(out.channels, 3);
  // At 50 percent, pixel 1 is 200 / 2 + 100 / 2 = 150 in red and 0 + 50 = 50 in green and blue.
  EXPECT_EQ(out.data, (std::vector<guint8>{100, 100, 100, 150, 50, 50, 100, 100, 100}));

  bottom.visible = false;
  ASSERT_TRUE(hostsim::composite_image(image, out, error)) << error;
  EXPECT_EQ(out.channels, 4);
  // With nothing opaque below, the alpha channel is kept. Pixel 1 has the full colour 200 with
  // half of 255, rounded to 128, as its alpha, so the colour is not multiplied by the alpha.
  // Pixels without any cover are zero throughout, the transparent blue one included.
  EXPECT_EQ(out.data, (std::vector<guint8>{0, 0, 0, 0, 200, 0, 0, 128, 0, 0, 0, 0}));

  top->visible = false;
  // With no layer left to show, the call fails and names the image by its ID instead of giving
  // back an empty picture.
  EXPECT_FALSE(hostsim::composite_image(image, out, error));
  EXPECT_EQ(error, "image (ID " + std::to_string(image.id) + ") has no visible layer");
}

}  // namespace
