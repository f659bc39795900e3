// The JPEG codec's internals and the formats' registry: EXIF reading and patching in place, the
// orientations, the handler texts, files libjpeg writes directly (YCCK, CMYK with and without
// Adobe's marker, restart markers) against libjpeg's own decoding, and saves that fail.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <glib.h>
#include <glib/gstdio.h>
#include <jpeglib.h>

#include "hostsim/file_formats.h"
#include "hostsim/image_metadata.h"
#include "hostsim/jpeg_io.h"
#include "procedure_runs.h"

namespace {

using hostsim::ExifPatch;
using hostsim::Registry;
using namespace hostsim_test;

// A TIFF block: header, the first directory with `first` entries (tag, type, count, 4 value
// bytes as written), `tail` bytes after it. Little-endian unless `big`.
std::vector<guint8> tiff(bool big, const std::vector<std::vector<guint32>> &first,
                         const std::vector<guint8> &tail = {}) {
  std::vector<guint8> out;
  // Writes byte by byte with shifts, so the block's byte order depends on the flag and not on the
  // machine running the test.
  auto put16 = [&](guint32 v) {
    if (big) {
      out.push_back(guint8(v >> 8));
      out.push_back(guint8(v));
    } else {
      out.push_back(guint8(v));
      out.push_back(guint8(v >> 8));
    }
  };
  // Built from two put16 calls: big-endian puts the high half first, little-endian the low half.
  auto put32 = [&](guint32 v) {
    if (big) {
      put16(v >> 16);
      put16(v & 0xffff);
    } else {
      put16(v & 0xffff);
      put16(v >> 16);
    }
  };
  out.push_back(big ? 'M' : 'I');
  out.push_back(big ? 'M' : 'I');
  put16(42);
  // The first directory starts at byte 8, right after this header. Offsets in the entries count
  // from the start of the block as well, which is why callers compute them with after_directory().
  put32(8);
  put16(guint32(first.size()));
  for (const auto &entry : first) {
    put16(entry[0]);
    put16(entry[1]);
    put32(entry[2]);
    // A SHORT sits at the start of the four value bytes in both orders. Written through put32, a
    // big-endian 6 would be 00 00 00 06 and read back as 0; this way it is 00 06 00 00.
    if (entry[1] == 3 && entry[2] == 1) {  // a SHORT: its value first, then padding
      put16(entry[3]);
      put16(0);
    } else {
      put32(entry[3]);
    }
  }
  // A zero link: no further directory follows.
  put32(0);
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

// Offset of the data after a first directory of n entries.
guint32 after_directory(std::size_t n) { return guint32(8 + 2 + 12 * n + 4); }

// Numerator first, then denominator, four bytes each. The shift runs 24, 16, 8, 0 for big-endian
// and 0, 8, 16, 24 otherwise, matching what tiff() writes.
std::vector<guint8> rational_bytes(bool big, guint32 numerator, guint32 denominator) {
  std::vector<guint8> out;
  for (guint32 v : {numerator, denominator})
    for (int i = 0; i < 4; ++i) out.push_back(guint8(v >> (big ? 24 - 8 * i : 8 * i)));
  return out;
}

TEST(ExifTest, TheTagsTheHostUsesAreReadInEitherByteOrder) {
  for (bool big : {false, true}) {
    std::vector<guint8> tail = rational_bytes(big, 600, 2);
    std::vector<guint8> more = rational_bytes(big, 118, 1);  // per centimetre
    tail.insert(tail.end(), more.begin(), more.end());
    // With four entries the data begins at 8 + 2 + 48 + 4 = 62. The X resolution is there and the
    // Y resolution 8 bytes later, the size of one rational.
    guint32 data = after_directory(4);
    std::vector<guint8> block = tiff(
        big, {{0x0112, 3, 1, 6}, {0x011a, 5, 1, data}, {0x011b, 5, 1, data + 8}, {0x0128, 3, 1, 3}},
        tail);
    hostsim::ExifSummary summary = hostsim::read_exif(block);
    EXPECT_EQ(summary.orientation, 6);
    // Both values are optional and are dereferenced below, so the test has to stop if either is
    // missing.
    ASSERT_TRUE(summary.resolution_x && summary.resolution_y);
    // 600 / 2 is 300 per centimetre, given as 762 per inch. The denominator of 2 shows that the
    // fraction really is divided.
    EXPECT_DOUBLE_EQ(*summary.resolution_x, 300 * 2.54);
    EXPECT_DOUBLE_EQ(*summary.resolution_y, 118 * 2.54);
  }
  // Orientations out of range, resolutions without a unit or with a zero denominator.
  std::vector<guint8> tail = rational_bytes(false, 72, 0);
  guint32 data = after_directory(3);
  hostsim::ExifSummary odd = hostsim::read_exif(
      tiff(false, {{0x0112, 3, 1, 9}, {0x011a, 5, 1, data}, {0x011b, 5, 1, data}}, tail));
  // 9 lies outside 1 to 8 and comes back as 0, the same answer as for no orientation. The two
  // resolutions share one rational, 72 / 0, which must give no value.
  EXPECT_EQ(odd.orientation, 0);
  EXPECT_FALSE(odd.resolution_x);
  // The number after the byte order mark is 43 instead of 42, so nothing in the block may be
  // believed.
  EXPECT_FALSE(hostsim::read_exif(std::vector<guint8>{'I', 'I', 43, 0}).orientation);
}

TEST(ExifTest, PatchingChangesOnlyTheTagsValuesInPlace) {
  for (bool big : {false, true}) {
    std::vector<guint8> tail = rational_bytes(big, 72, 1);
    std::vector<guint8> second = rational_bytes(big, 72, 1);
    tail.insert(tail.end(), second.begin(), second.end());
    guint32 data = after_directory(4);
    // The two rationals take 16 bytes, so the second directory starts at 62 + 16 = 78.
    guint32 exif_at = data + 16;
    // The EXIF directory: PixelXDimension as SHORT, PixelYDimension as LONG.
    std::vector<guint8> exif = tiff(big, {{0xa002, 3, 1, 100}, {0xa003, 4, 1, 200}});
    // tiff() puts its own 8-byte header in front, which must not be repeated inside the block. The
    // rest can be moved as it is because both values fit inside their entries and no offset needs
    // adjusting.
    tail.insert(tail.end(), exif.begin() + 8, exif.end());
    std::vector<guint8> block = tiff(big,
                                     {{0x0112, 3, 1, 8},
                                      {0x011a, 5, 1, data},
                                      {0x011b, 5, 1, data + 8},
                                      {0x8769, 4, 1, exif_at}},
                                     tail);
    std::vector<guint8> patched = block;
    hostsim::patch_exif(patched, ExifPatch{1, 640u, 70000u, 300.0, 72.0});
    // Offsets in the block would go wrong if anything were inserted or removed, so the size must
    // stay the same.
    ASSERT_EQ(patched.size(), block.size());
    hostsim::ExifSummary summary = hostsim::read_exif(patched);
    EXPECT_EQ(summary.orientation, 1);
    EXPECT_EQ(summary.pixel_width, 640u);
    EXPECT_EQ(summary.pixel_height, 70000u);
    // The block has no unit tag 0x0128, and its resolutions come back without the factor of 2.54.
    EXPECT_DOUBLE_EQ(*summary.resolution_x, 300.0);
    EXPECT_DOUBLE_EQ(*summary.resolution_y, 72.0);
    std::vector<std::size_t> changed;
    for (std::size_t i = 0; i < block.size(); ++i)
      if (block[i] != patched[i]) changed.push_back(i);
    // The orientation's byte, X resolution's numerator (72 to 300: one or two bytes), the
    // width's two bytes and the height's (200 to 70000); nothing else.
    EXPECT_GE(changed.size(), 4u);
    // The upper bound, counted in bytes: 8 to 1 changes one, 72 to 300 two, 100 to 640 two and 200
    // to 70000 three, together 8. It holds if the denominators stay 1, and the Y resolution is 72
    // before and after.
    EXPECT_LE(changed.size(), 8u);
    // A width too wide for its SHORT is left alone; the same values again change nothing.
    std::vector<guint8> again = patched;
    hostsim::patch_exif(again, ExifPatch{1, 70000u, 70000u, 300.0, 72.0});
    EXPECT_EQ(again, patched);
  }
}

TEST(ExifTest, DamagedBlocksReadAndPatchWithinTheirBytes) {
  std::vector<guint8> tail = rational_bytes(false, 72, 1);
  guint32 data = after_directory(3);
  // The last entry points close to the top of the 32-bit range: adding 16 to 0xfffffff0 wraps to
  // 0, so a bounds check done in 32 bits could let the offset through.
  std::vector<guint8> block =
      tiff(false, {{0x0112, 3, 1, 3}, {0x011a, 5, 1, data}, {0x8769, 4, 1, 0xfffffff0}}, tail);
  // Cuts the block at every length from nothing to whole, so the data ends in turn inside the
  // header, the count, an entry and the rational. Reading and patching must cope with each, and
  // patching may not change the size.
  for (std::size_t cut = 0; cut <= block.size(); ++cut) {
    std::vector<guint8> part(block.begin(), block.begin() + std::ptrdiff_t(cut));
    hostsim::read_exif(part);
    hostsim::patch_exif(part, ExifPatch{1, 1u, 1u, 10.0, 10.0});
    EXPECT_EQ(part.size(), cut);
  }
  // A directory claiming more entries than the block holds, an offset pointing past its end.
  std::vector<guint8> lying = tiff(false, {{0x0112, 3, 1, 3}});
  // Byte 8 is the low byte of the little-endian entry count, which goes from 1 to 255. The one
  // entry that is really there must still be read.
  lying[8] = 0xff;
  EXPECT_EQ(hostsim::read_exif(lying).orientation, 3);
  std::vector<guint8> far = tiff(false, {{0x011a, 5, 1, 0x7fffffff}});
  // The value's offset lies far outside the block, so there is nowhere to write the resolution.
  // Afterwards it must still read as missing.
  hostsim::patch_exif(far, ExifPatch{1, 1u, 1u, 10.0, 10.0});
  EXPECT_FALSE(hostsim::read_exif(far).resolution_x);
}

TEST(OrientationTest, EachOrientationTurnsThePictureUpright) {
  // A 3 x 2 picture whose pixels are numbered 0 to 5 row by row, as stored; each orientation's
  // upright picture, rows top first.
  const std::vector<std::vector<int>> upright = {
      {},
      {0, 1, 2, 3, 4, 5},  // 1: as stored
      {2, 1, 0, 5, 4, 3},  // 2: mirrored
      {5, 4, 3, 2, 1, 0},  // 3: half turn
      {3, 4, 5, 0, 1, 2},  // 4: upside down mirrored
      {0, 3, 1, 4, 2, 5},  // 5: transposed, 2 x 3
      {3, 0, 4, 1, 5, 2},  // 6: a quarter clockwise
      {5, 2, 4, 1, 3, 0},  // 7: transverse
      {2, 5, 1, 4, 0, 3},  // 8: a quarter anticlockwise
  };
  for (int orientation = 1; orientation <= 8; ++orientation) {
    // Orientations 5 to 8 exchange the sides, so the 3 x 2 picture becomes 2 wide and 3 high. The
    // width is needed to turn the target point into an index.
    bool swapped = hostsim::orientation_swaps_sides(orientation);
    int width = swapped ? 2 : 3;
    // Starting from -1 shows up targets that no pixel reaches, which is also what happens when two
    // pixels land on the same one.
    std::vector<int> out(6, -1);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) {
        int to_x = -1, to_y = -1;
        hostsim::orient_point(orientation, 3, 2, x, y, &to_x, &to_y);
        // For orientation 6, pixel 3 at (0, 1) goes to the top left corner and pixel 0 at (0, 0)
        // to the place right of it, so the expected row starts 3, 0.
        out[std::size_t(to_y * width + to_x)] = y * 3 + x;
      }
    EXPECT_EQ(out, upright[std::size_t(orientation)]) << orientation;
  }
}

TEST(FormatsTest, HandlerTextsAndExtensions) {
  using hostsim::FileMagic;
  // The text is read in threes: offset, type, value. Two of the five are kept; the others have an
  // offset that is no number, a type other than string, and an empty value.
  std::vector<FileMagic> magics = hostsim::handler_magics(
      "0,string,GIF8,4,string,\\x89P\\116G\\\\,x,string,bad,8,long,1,3,"
      "string,");
  ASSERT_EQ(magics.size(), 2u);
  EXPECT_EQ(magics[0].offset, 0u);
  EXPECT_EQ(magics[0].bytes, "GIF8");
  EXPECT_EQ(magics[1].offset, 4u);
  // Shows three kinds of escape: \x89 in hexadecimal, \116 in octal, which is 78 or 'N', and a
  // doubled backslash for one.
  EXPECT_EQ(magics[1].bytes, "\x89PNG\\");
  EXPECT_TRUE(hostsim::handler_magics("70000,string,far").empty());
  // Blanks and a leading dot are stripped, letters become lower case, and the empty item between
  // two commas is skipped.
  EXPECT_EQ(hostsim::handler_extensions(" JPG, .jpeg,,x "),
            (std::vector<std::string>{"jpg", "jpeg", "x"}));
  EXPECT_EQ(hostsim::handler_prefixes("http:, ftp:"), (std::vector<std::string>{"http:", "ftp:"}));
  // Names where a dot gives no extension are the point here: one in a folder's name, one that
  // starts the file name, and one with nothing after it. With two dots the last one counts.
  const std::vector<std::pair<std::string, std::string>> names = {
      {"a.JPG", "jpg"}, {"dir.d/file", ""},      {".hidden", ""},
      {"end.", ""},     {"/x/y.tar.PNG", "png"}, {"plain", ""}};
  for (const auto &[name, extension] : names)
    EXPECT_EQ(hostsim::file_extension(name), extension) << name;
  std::string reason;
  // The limit itself is allowed; one pixel more is refused.
  EXPECT_TRUE(hostsim::check_image_allocation(262144, 1, 3, reason));
  EXPECT_FALSE(hostsim::check_image_allocation(262145, 1, 3, reason));
  EXPECT_EQ(reason, "the image is 262145x1 pixels, past the host's limit of 262144 pixels a side");
  // The pixels of the layer and the image's selection, against the memory budget.
  ASSERT_EQ(hostsim::set_setting("memory_budget", std::int64_t(1) << 30),
            hostsim::SettingResult::ok);
  // Three bytes of layer and one of selection make 4 per pixel: 16384 x 16384 x 4 is 1073741824,
  // exactly the budget, and that still passes.
  EXPECT_TRUE(hostsim::check_image_allocation(16384, 16384, 3, reason));
  // 20000 x 20000 x 4 is 1600000000 bytes, over the budget although both sides are well within the
  // side limit.
  EXPECT_FALSE(hostsim::check_image_allocation(20000, 20000, 3, reason));
  EXPECT_EQ(reason,
            "not enough memory: 1600000000 bytes of pixels asked, the budget is 1073741824 bytes "
            "(0 in use)");
}

// Gives each test a temporary folder of its own. The tests for failed saves depend on that, since
// they list the folder to see that nothing was added.
class JpegTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    // GLib replaces the X's with a unique name, creates the folder and returns a string the caller
    // owns, so it is copied to dir_ and freed.
    gchar *dir = g_dir_make_tmp("morv-jpeg-XXXXXX", nullptr);
    ASSERT_NE(dir, nullptr);
    dir_ = dir;
    g_free(dir);
  }
  void TearDown() override {
    // g_rmdir removes only an empty folder, so the files go first. Tests must not leave subfolders
    // here, because g_unlink does not remove those.
    for (const std::string &name : files()) g_unlink(path(name).c_str());
    g_rmdir(dir_.c_str());
    HostTest::TearDown();
  }
  std::string path(const std::string &name) const { return dir_ + "/" + name; }
  // Lists names without their folder, in whatever order the system gives them, so comparing with
  // more than one name would need sorting. A folder that cannot be opened gives an empty list.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    if (GDir *dir = g_dir_open(dir_.c_str(), 0, nullptr)) {
      while (const gchar *name = g_dir_read_name(dir)) names.push_back(name);
      g_dir_close(dir);
    }
    return names;
  }
  std::string dir_;
};

// libjpeg knows only the manager, through codec.err. The manager must stay the first member,
// because the error handler casts that pointer back to the whole Jump to find the buffer.
struct Jump {
  jpeg_error_mgr manager;
  std::jmp_buf buffer;
};

// libjpeg requires error_exit not to return, and its default ends the process. Jumping back to the
// caller's setjmp turns an error into a false return. The buffer must have been set by a function
// that is still running.
[[noreturn]] void jump_on_error(j_common_ptr codec) {
  std::longjmp(reinterpret_cast<Jump *>(codec->err)->buffer, 1);
}

// Writes samples with libjpeg directly: `components` of `in` per pixel, stored as `stored`.
bool write_with_libjpeg(const std::string &path, int width, int height, int components,
                        J_COLOR_SPACE in, J_COLOR_SPACE stored, bool adobe, int restart_rows,
                        const std::vector<guint8> &samples) {
  std::FILE *file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  // Zeroed so that jpeg_destroy_compress below can be called even if jpeg_create_compress itself
  // jumps out.
  jpeg_compress_struct codec{};
  Jump jump;
  codec.err = jpeg_std_error(&jump.manager);
  jump.manager.error_exit = jump_on_error;
  // Set to true only after the last libjpeg call inside the setjmp block, so after a jump it still
  // holds false. A local changed between setjmp and the jump would have no defined value.
  bool ok = false;
  if (!setjmp(jump.buffer)) {
    jpeg_create_compress(&codec);
    jpeg_stdio_dest(&codec, file);
    codec.image_width = JDIMENSION(width);
    codec.image_height = JDIMENSION(height);
    codec.input_components = components;
    codec.in_color_space = in;
    // The defaults depend on in_color_space, so that is set first. They also choose a stored
    // colour space and quality, so the calls that override these come after.
    jpeg_set_defaults(&codec);
    jpeg_set_colorspace(&codec, stored);
    jpeg_set_quality(&codec, 95, TRUE);
    // jpeg_set_colorspace decides on this marker by itself, so the wanted value has to be written
    // after it. This is how a CMYK file without the marker can be made.
    codec.write_Adobe_marker = adobe ? TRUE : FALSE;
    // Counted in rows of coded blocks, not pixel rows; 0 writes no restart markers.
    codec.restart_in_rows = restart_rows;
    jpeg_start_compress(&codec, TRUE);
    for (int y = 0; y < height; ++y) {
      // libjpeg takes a pointer to non-const samples but does not write to them when compressing.
      // The cast to size_t comes first so that the whole product is computed in that width.
      JSAMPROW row = const_cast<JSAMPROW>(&samples[std::size_t(y) * width * components]);
      jpeg_write_scanlines(&codec, &row, 1);
    }
    jpeg_finish_compress(&codec);
    ok = true;
  }
  // Reached on success and after a jump alike, so the codec and the file are released on both
  // paths.
  jpeg_destroy_compress(&codec);
  std::fclose(file);
  return ok;
}

// libjpeg's own decoding of a file into `out` samples of `space`.
bool read_with_libjpeg(const std::string &path, J_COLOR_SPACE space, std::vector<guint8> &out) {
  std::FILE *file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  jpeg_decompress_struct codec{};
  Jump jump;
  codec.err = jpeg_std_error(&jump.manager);
  jump.manager.error_exit = jump_on_error;
  bool ok = false;
  if (!setjmp(jump.buffer)) {
    jpeg_create_decompress(&codec);
    jpeg_stdio_src(&codec, file);
    jpeg_read_header(&codec, TRUE);
    // Has to stand between these two calls: reading the header sets a default output space, and
    // starting the decoder fixes the choice.
    codec.out_color_space = space;
    jpeg_start_decompress(&codec);
    // The output size and component count are final only once decompression has started, so the
    // buffer is sized here and not from the header.
    std::size_t stride = std::size_t(codec.output_width) * codec.output_components;
    out.assign(stride * codec.output_height, 0);
    // output_scanline is advanced by the library as rows are delivered, so it serves as both loop
    // counter and row index.
    while (codec.output_scanline < codec.output_height) {
      JSAMPROW row = &out[codec.output_scanline * stride];
      jpeg_read_scanlines(&codec, &row, 1);
    }
    jpeg_finish_decompress(&codec);
    ok = true;
  }
  jpeg_destroy_decompress(&codec);
  std::fclose(file);
  return ok;
}

// A repeatable pattern without long flat areas: the value steps by 41 and shifts by a further 13
// after each 97 samples. Sample 1 is 41, and sample 97 is 3977 + 13 = 3990, modulo 256 that is
// 150.
std::vector<guint8> samples(int width, int height, int components) {
  std::vector<guint8> out(std::size_t(width) * height * components);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = guint8((i * 41 + i / 97 * 13) % 256);
  return out;
}

// The null check only reports and the pointer is used regardless, so callers first assert that
// loading returned an id. A loaded file's picture is taken to be the front layer.
const hostsim::Drawable &loaded_layer(gint32 image_id) {
  const hostsim::Image *image = Registry::instance().image(image_id);
  EXPECT_NE(image, nullptr);
  return *Registry::instance().drawable(image->layers.front());
}

TEST_F(JpegTest, InkFilesBecomeRgbAsTheirInksSay) {
  // Neither side is a multiple of 8, so the last blocks are partly outside the picture.
  const int width = 37, height = 21;
  // (stored as, Adobe's marker: its inks inverted)
  const std::vector<std::pair<J_COLOR_SPACE, bool>> cases = {
      {JCS_CMYK, true}, {JCS_CMYK, false}, {JCS_YCCK, true}};
  for (const auto &[stored, adobe] : cases) {
    std::string file = path("inks.jpg");
    ASSERT_TRUE(write_with_libjpeg(file, width, height, 4, JCS_CMYK, stored, adobe, 0,
                                   samples(width, height, 4)));
    // The comparison starts from libjpeg's CMYK decoding of the same file, not from the samples
    // written, so JPEG's own loss and the YCCK conversion do not count as differences.
    std::vector<guint8> cmyk;
    ASSERT_TRUE(read_with_libjpeg(file, JCS_CMYK, cmyk));
    std::string error;
    gint32 id = hostsim::load_jpeg_image(file, false, error);
    ASSERT_GE(id, 0) << error;
    std::vector<guint8> rgb = pixels_of(loaded_layer(id));
    ASSERT_EQ(rgb.size(), std::size_t(width) * height * 3);
    for (std::size_t p = 0; p < std::size_t(width) * height; ++p) {
      const guint8 *ink = &cmyk[p * 4];
      // From here on, k and paper mean the light left over, 255 for no ink. With the marker the
      // file already stores that; without it the ink is subtracted from 255.
      int k = adobe ? ink[3] : 255 - ink[3];
      for (int c = 0; c < 3; ++c) {
        int paper = adobe ? ink[c] : 255 - ink[c];
        // Without the marker, ink 55 and black 51 give 200 and 204, and 200 * 204 / 255 is 160. A
        // tolerance of 0.51 admits rounding to the nearest value, with a little room for floating
        // point, but not truncation.
        ASSERT_NEAR(rgb[p * 3 + std::size_t(c)], paper * k / 255.0, 0.51) << p;
      }
    }
  }
}

TEST_F(JpegTest, RestartMarkersAndGrayFilesDecodeAsLibjpegDecodesThem) {
  const int width = 70, height = 45;
  // In the gray file 45 pixel rows make 6 rows of blocks, so even an interval of 5 leaves a marker
  // before the last one.
  for (int restart_rows : {1, 2, 5}) {
    for (int components : {1, 3}) {
      std::string file = path("restart.jpg");
      J_COLOR_SPACE space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
      ASSERT_TRUE(write_with_libjpeg(file, width, height, components, space,
                                     components == 1 ? JCS_GRAYSCALE : JCS_YCbCr, false,
                                     restart_rows, samples(width, height, components)));
      std::vector<guint8> reference;
      ASSERT_TRUE(read_with_libjpeg(file, space, reference));
      std::string error;
      gint32 id = hostsim::load_jpeg_image(file, false, error);
      ASSERT_GE(id, 0) << error;
      // Exact equality, unlike the ink test: for these files the host has to reproduce libjpeg's
      // output to the last bit.
      EXPECT_EQ(pixels_of(loaded_layer(id)), reference) << restart_rows << " " << components;
      EXPECT_EQ(Registry::instance().image(id)->base_type, components == 1 ? 1 : 0);
    }
  }
}

TEST_F(JpegTest, SavesThatFailLeaveNoFileBehind) {
  // 66000 pixels fit the host's own limit, so the layer can be made, but exceed the 65500 libjpeg
  // accepts. The refusal therefore comes from the encoder once the save is under way.
  hostsim::Drawable &wide = make_layer(66000, 1, 0, std::vector<guint8>(66000 * 3, 7));
  // The unnamed stream is destroyed at the end of the statement, so the text is flushed and the
  // file closed before the save touches that path.
  std::ofstream(path("kept.jpg")) << "before";
  std::string error;
  EXPECT_FALSE(hostsim::save_jpeg_file(wide, path("kept.jpg"), {}, error));
  EXPECT_EQ(error, "could not save '" + path("kept.jpg") +
                       "': Maximum supported image dimension is " + "65500 pixels");
  // A half-written or temporary file would show up in this listing. The text read back next proves
  // that the old file was not truncated either.
  EXPECT_EQ(files(), std::vector<std::string>{"kept.jpg"});
  std::string before;
  std::ifstream(path("kept.jpg")) >> before;
  EXPECT_EQ(before, "before");
  // A directory in the way, a folder that does not exist.
  hostsim::Drawable &small = make_layer(4, 4, 0, std::vector<guint8>(48, 9));
  EXPECT_FALSE(hostsim::save_jpeg_file(small, dir_, {}, error));
  EXPECT_EQ(error, "could not save '" + dir_ + "': it is a directory");
  EXPECT_FALSE(hostsim::save_jpeg_file(small, path("none/x.jpg"), {}, error));
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  // What follows the prefix is the reason for the failure, which is left open here.
  EXPECT_EQ(error.rfind("could not open '" + path("none/x.jpg") + "' for writing: ", 0), 0u)
      << error;
  EXPECT_EQ(files(), std::vector<std::string>{"kept.jpg"});
  // The procedures' own refusals.
  RunResult result = run("file-jpeg-save", {int_arg(1), int_arg(small.image_id, PARAM_IMAGE),
                                            int_arg(wide.id, PARAM_DRAWABLE), string_arg("x.jpg"),
                                            string_arg("x.jpg"), int_arg(90), int_arg(2),
                                            int_arg(0), int_arg(0), int_arg(0), string_arg("")});
  // The drawable passed belongs to a different image than the one given with it. The mismatch must
  // be reported as a calling error that names both ids.
  EXPECT_EQ(result.status, STATUS_CALLING_ERROR);
  EXPECT_EQ(result.error, "file-jpeg-save: drawable (ID " + std::to_string(wide.id) +
                              ") does not belong to image (ID " + std::to_string(small.image_id) +
                              ")");
}

TEST_F(JpegTest, UnreadableFilesSayWhy) {
  std::string error;
  // A negative id marks the failure and the reason arrives in error, the same convention for each
  // of the three cases here.
  EXPECT_LT(hostsim::load_jpeg_image(path("missing.jpg"), false, error), 0);
  EXPECT_EQ(error,
            "could not open '" + path("missing.jpg") + "' for reading: No such file or directory");
  // The folder can be opened but not read as a file, so the message says "read" where the missing
  // file says "open".
  EXPECT_LT(hostsim::load_jpeg_image(dir_, false, error), 0);
  EXPECT_EQ(error, "could not read '" + dir_ + "': Is a directory");
  // A start marker followed at once by an end marker: the file opens and begins like a JPEG but
  // holds no picture.
  std::ofstream(path("tables.jpg"), std::ios::binary) << std::string("\xff\xd8\xff\xd9", 4);
  EXPECT_LT(hostsim::load_jpeg_image(path("tables.jpg"), false, error), 0);
  // Checks just the part of the message that names the file and leaves the wording of the reason
  // after it open.
  EXPECT_EQ(error.rfind("could not read '" + path("tables.jpg") + "': ", 0), 0u) << error;
}

}  // namespace
