// The WebP codec against libwebp called directly: files its simple encoder writes decode as its
// simple decoder decodes them, saves are the bitstream its encoder makes with the same settings,
// metadata chunks go through its mux and demux, animations its animation encoder makes give one
// layer a frame, and saves and loads that fail say why.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <glib.h>
#include <glib/gstdio.h>
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include "hostsim/image_metadata.h"
#include "hostsim/webp_io.h"
#include "procedure_runs.h"

namespace {

using hostsim::Registry;
using namespace hostsim_test;

// Each byte is a ramp of step 7 plus a jitter of 0 to 63, cut to eight bits: at i = 40 the ramp is
// 280, so the byte is 24 plus the jitter. std::mt19937 gives the same sequence for a seed on every
// platform, so a failing case can be repeated.
std::vector<guint8> noise(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<guint8> out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = guint8((i * 7 + (rng() & 63)) & 0xff);
  return out;
}

// RGBA noise without fully transparent pixels: libwebp's simple lossless encoder changes the
// colours under those.
std::vector<guint8> visible_noise(std::size_t pixels, unsigned seed) {
  std::vector<guint8> out = noise(pixels * 4, seed);
  // Starts at the fourth byte and steps by a pixel, so only alpha changes. Setting the low bit
  // turns 0 into 1 and 254 into 255, which keeps every alpha at 1 or more.
  for (std::size_t p = 3; p < out.size(); p += 4) out[p] |= 1;
  return out;
}

// Gives each test its own temporary directory, so files() shows exactly what that test's saves
// left there.
class WebpTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    gchar *dir = g_dir_make_tmp("morv-webp-XXXXXX", nullptr);
    ASSERT_NE(dir, nullptr);
    // The string from g_dir_make_tmp belongs to the caller, so it is copied into dir_ before it is
    // freed.
    dir_ = dir;
    g_free(dir);
  }
  void TearDown() override {
    // files() has read the whole listing and closed the directory before the first unlink. The
    // directory has to be emptied first because g_rmdir removes only an empty one; a subdirectory
    // made by a test would keep it in place.
    for (const std::string &name : files()) g_unlink(path(name).c_str());
    g_rmdir(dir_.c_str());
    HostTest::TearDown();
  }
  std::string path(const std::string &name) const { return dir_ + "/" + name; }
  // GLib leaves out "." and "..", and gives the names in no set order, so a test that expects more
  // than one name has to sort them first. Each name is copied, since GDir owns the string it
  // returns.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    if (GDir *dir = g_dir_open(dir_.c_str(), 0, nullptr)) {
      while (const gchar *name = g_dir_read_name(dir)) names.push_back(name);
      g_dir_close(dir);
    }
    return names;
  }
  // Replaces a file of the same name. The stream closes on return, so the file is complete by the
  // time the caller uses the path.
  std::string write(const std::string &name, const guint8 *data, std::size_t size) {
    std::ofstream out(path(name), std::ios::binary);
    out.write(reinterpret_cast<const char *>(data), std::streamsize(size));
    return path(name);
  }
  // A file that can't be opened gives an empty vector, so a missing save shows up as a failed
  // comparison.
  static std::vector<guint8> read(const std::string &file) {
    std::ifstream in(file, std::ios::binary);
    return std::vector<guint8>(std::istreambuf_iterator<char>(in), {});
  }
  // ASSERT macros need a function that returns void, so a failed load is only recorded here with
  // its message. Callers check the pointer themselves before they use it.
  hostsim::Image *load(const std::string &file) {
    std::string error;
    gint32 id = hostsim::load_webp_image(file, error);
    EXPECT_GE(id, 0) << error;
    return Registry::instance().image(id);
  }
  std::string dir_;
};

TEST_F(WebpTest, FilesLibwebpWritesDecodeAsLibwebpDecodesThem) {
  struct Case {
    int width, height;
    bool alpha, lossless;
    float quality;
  };
  // The sizes include odd sides, a single pixel and a one pixel wide column, where lossy WebP's
  // halved chroma planes have to round up. Quality goes unused in the lossless rows.
  const Case cases[] = {{67, 45, false, false, 90}, {1, 1, false, false, 75},
                        {33, 70, true, false, 50},  {130, 9, false, true, 0},
                        {64, 64, true, true, 100},  {1, 257, true, false, 20}};
  for (const Case &c : cases) {
    const int bpp = c.alpha ? 4 : 3;
    const std::size_t count = std::size_t(c.width) * c.height;
    std::vector<guint8> source =
        c.alpha ? visible_noise(count, unsigned(c.width)) : noise(count * bpp, unsigned(c.width));
    uint8_t *encoded = nullptr;
    const int stride = c.width * bpp;
    std::size_t size = c.lossless
                           ? (c.alpha ? WebPEncodeLosslessRGBA : WebPEncodeLosslessRGB)(
                                 source.data(), c.width, c.height, stride, &encoded)
                           : (c.alpha ? WebPEncodeRGBA : WebPEncodeRGB)(
                                 source.data(), c.width, c.height, stride, c.quality, &encoded);
    ASSERT_GT(size, 0u);
    std::string file = write("simple.webp", encoded, size);
    int width = 0, height = 0;
    uint8_t *decoded = (c.alpha ? WebPDecodeRGBA : WebPDecodeRGB)(encoded, size, &width, &height);
    ASSERT_NE(decoded, nullptr);
    // The expected pixels are copied out so that both libwebp buffers can be freed before the
    // checks below, which may leave the test early.
    std::vector<guint8> expected(decoded, decoded + std::size_t(width) * height * bpp);
    WebPFree(decoded);
    WebPFree(encoded);
    hostsim::Image *image = load(file);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->layers.size(), 1u);
    hostsim::Drawable *layer = Registry::instance().drawable(image->layers[0]);
    EXPECT_EQ(layer->name, "Background");
    EXPECT_EQ(layer->type, c.alpha ? 1 : 0);
    EXPECT_EQ(layer->width, c.width);
    EXPECT_EQ(layer->height, c.height);
    EXPECT_TRUE(pixels_of(*layer) == expected) << c.width << "x" << c.height;
    // Only lossless files must also give back the source itself. With alpha this holds because
    // visible_noise leaves no pixel whose colour the simple encoder would change.
    if (c.lossless) {
      EXPECT_TRUE(pixels_of(*layer) == source);
    }
    EXPECT_EQ(image->filename, file);
  }
}

// What libwebp's encoder writes of RGB(A) bytes with the settings, as file-webp-save sets them.
std::vector<guint8> libwebp_encoding(const std::vector<guint8> &pixels, int width, int height,
                                     bool alpha, const hostsim::WebpSaveSettings &settings) {
  WebPConfig config;
  EXPECT_TRUE(WebPConfigInit(&config));
  // WebPConfigInit has filled in every field with defaults, so the settings must come after it, or
  // they would be overwritten.
  config.quality = settings.quality;
  config.method = settings.method;
  config.lossless = settings.lossless;
  // Without exact, the lossless encoder may change the colours under fully transparent pixels. The
  // noise saved below can hold such pixels and is expected back unchanged.
  config.exact = settings.lossless;
  WebPPicture picture;
  EXPECT_TRUE(WebPPictureInit(&picture));
  picture.width = width;
  picture.height = height;
  // Has to be set before the import, which reads it to choose between storing ARGB and converting
  // to YUV.
  picture.use_argb = settings.lossless;
  const int stride = width * (alpha ? 4 : 3);
  EXPECT_TRUE(alpha ? WebPPictureImportRGBA(&picture, pixels.data(), stride)
                    : WebPPictureImportRGB(&picture, pixels.data(), stride));
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &writer;
  EXPECT_TRUE(WebPEncode(&config, &picture));
  // The writer owns the encoded bytes, so they are copied before it is cleared.
  std::vector<guint8> out(writer.mem, writer.mem + writer.size);
  WebPMemoryWriterClear(&writer);
  WebPPictureFree(&picture);
  return out;
}

TEST_F(WebpTest, SavesAreWhatLibwebpEncodesWithTheSameSettings) {
  // Each entry is quality, lossless, method. The methods take in both ends of libwebp's range, 0
  // and 6.
  const hostsim::WebpSaveSettings settings[] = {
      {90.0f, false, 4}, {10.5f, false, 0}, {100.0f, false, 6}, {0.0f, true, 0}, {75.0f, true, 6}};
  for (int type : {0, 1}) {
    const int width = 77, height = 41, bpp = type == 1 ? 4 : 3;
    std::vector<guint8> pixels = noise(std::size_t(width) * height * bpp, 3);
    hostsim::Drawable &layer = make_layer(width, height, type, pixels);
    for (const hostsim::WebpSaveSettings &s : settings) {
      std::string error;
      // Every round saves over the same path, so a save also has to replace the whole of the file
      // before it, including a longer one.
      ASSERT_TRUE(hostsim::save_webp_file(layer, path("saved.webp"), s, error)) << error;
      std::vector<guint8> saved = read(path("saved.webp"));
      // Compares whole files, so the container around the bitstream has to match too.
      EXPECT_TRUE(saved == libwebp_encoding(pixels, width, height, type == 1, s))
          << "quality " << s.quality << " lossless " << s.lossless << " method " << s.method;
      if (s.lossless) {
        hostsim::Image *again = load(path("saved.webp"));
        ASSERT_NE(again, nullptr);
        EXPECT_TRUE(pixels_of(*Registry::instance().drawable(again->layers[0])) == pixels);
      }
    }
  }
  // Gray with alpha goes as RGBA of equal parts.
  std::vector<guint8> gray = noise(20 * 10 * 2, 4), rgba;
  // Two bytes a pixel become four: gray 10 with alpha 20 gives 10, 10, 10, 20.
  for (std::size_t p = 0; p < gray.size(); p += 2)
    rgba.insert(rgba.end(), {gray[p], gray[p], gray[p], gray[p + 1]});
  hostsim::Drawable &gray_layer = make_layer(20, 10, 3, gray);
  std::string error;
  hostsim::WebpSaveSettings lossless{50.0f, true, 2};
  ASSERT_TRUE(hostsim::save_webp_file(gray_layer, path("gray.webp"), lossless, error)) << error;
  EXPECT_TRUE(read(path("gray.webp")) == libwebp_encoding(rgba, 20, 10, true, lossless));
}

std::vector<guint8> demuxed_chunk(const std::vector<guint8> &file, const char *fourcc) {
  WebPData data{file.data(), file.size()};
  WebPDemuxer *demux = WebPDemux(&data);
  EXPECT_NE(demux, nullptr);
  std::vector<guint8> out;
  WebPChunkIterator chunk;
  // Chunk numbers start at 1. The iterator points into the caller's file bytes, so the payload is
  // copied out; a chunk that isn't there leaves the result empty, which differs from the non-empty
  // blocks the test expects.
  if (demux && WebPDemuxGetChunk(demux, fourcc, 1, &chunk)) {
    out.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
    WebPDemuxReleaseChunkIterator(&chunk);
  }
  WebPDemuxDelete(demux);
  return out;
}

TEST_F(WebpTest, MetadataChunksGoThroughLibwebpsMuxAndDemux) {
  // No alpha is 0 because these pixels also go through the simple lossless encoder further down
  // and must come back unchanged.
  std::vector<guint8> pixels = visible_noise(24 * 16, 5);
  hostsim::Drawable &layer = make_layer(24, 16, 1, pixels);
  hostsim::Image &image = *Registry::instance().image(layer.image_id);
  // Both lengths are odd, so RIFF adds a pad byte after each payload that must not come back as
  // data. The ICC block is also too long for a 16-bit length.
  const std::vector<guint8> icc = noise(70001, 6), xmp = noise(333, 7);
  // A TIFF block without the tags a save patches: kept as it is.
  const std::vector<guint8> exif = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0};
  hostsim::ImageMetadata metadata;
  metadata.icc = icc;
  metadata.exif = exif;
  metadata.xmp = xmp;
  // Metadata belongs to the image, not the layer, and has to be attached before the save that
  // writes it.
  hostsim::attach_metadata(image, metadata);
  std::string error;
  ASSERT_TRUE(hostsim::save_webp_file(layer, path("meta.webp"), {}, error)) << error;
  std::vector<guint8> saved = read(path("meta.webp"));
  EXPECT_TRUE(demuxed_chunk(saved, "ICCP") == icc);
  EXPECT_TRUE(demuxed_chunk(saved, "EXIF") == exif);
  EXPECT_TRUE(demuxed_chunk(saved, "XMP ") == xmp);
  WebPData data{saved.data(), saved.size()};
  WebPDemuxer *demux = WebPDemux(&data);
  ASSERT_NE(demux, nullptr);
  // The mask drops the other feature flags, such as the one for alpha, so only the three metadata
  // bits are compared.
  EXPECT_EQ(WebPDemuxGetI(demux, WEBP_FF_FORMAT_FLAGS) & (ICCP_FLAG | EXIF_FLAG | XMP_FLAG),
            guint32(ICCP_FLAG | EXIF_FLAG | XMP_FLAG));
  WebPDemuxDelete(demux);

  // A file libwebp's mux puts together from a still of its simple encoder and the chunks.
  uint8_t *encoded = nullptr;
  std::size_t size = WebPEncodeLosslessRGBA(pixels.data(), 24, 16, 24 * 4, &encoded);
  ASSERT_GT(size, 0u);
  WebPMux *mux = WebPMuxNew();
  WebPData still{encoded, size}, icc_data{icc.data(), icc.size()}, xmp_data{xmp.data(), xmp.size()};
  // The last argument of 1 makes the mux keep its own copy of the data, here and for the chunks
  // below.
  ASSERT_EQ(WebPMuxSetImage(mux, &still, 1), WEBP_MUX_OK);
  ASSERT_EQ(WebPMuxSetChunk(mux, "ICCP", &icc_data, 1), WEBP_MUX_OK);
  ASSERT_EQ(WebPMuxSetChunk(mux, "XMP ", &xmp_data, 1), WEBP_MUX_OK);
  WebPData assembled;
  WebPDataInit(&assembled);
  ASSERT_EQ(WebPMuxAssemble(mux, &assembled), WEBP_MUX_OK);
  std::string file = write("muxed.webp", assembled.bytes, assembled.size);
  WebPDataClear(&assembled);
  WebPMuxDelete(mux);
  WebPFree(encoded);
  hostsim::Image *loaded = load(file);
  ASSERT_NE(loaded, nullptr);
  hostsim::ImageMetadata kept = hostsim::image_metadata(*loaded);
  EXPECT_TRUE(kept.icc == icc);
  EXPECT_TRUE(kept.xmp == xmp);
  // No EXIF chunk was put into this file, so the load must not make one up.
  EXPECT_TRUE(kept.exif.empty());
  EXPECT_TRUE(pixels_of(*Registry::instance().drawable(loaded->layers[0])) == pixels);
}

TEST_F(WebpTest, AnimationsOfLibwebpsEncoderGiveALayerAFrame) {
  const int width = 40, height = 30, frames = 4;
  WebPAnimEncoderOptions options;
  ASSERT_TRUE(WebPAnimEncoderOptionsInit(&options));
  // Lets one file hold both lossy and lossless frames.
  options.allow_mixed = 1;
  WebPAnimEncoder *encoder = WebPAnimEncoderNew(width, height, &options);
  ASSERT_NE(encoder, nullptr);
  WebPConfig config;
  ASSERT_TRUE(WebPConfigInit(&config));
  std::vector<guint8> canvas = noise(std::size_t(width) * height * 4, 8);
  for (std::size_t p = 3; p < canvas.size(); p += 4) canvas[p] = 255;
  // One more entry than there are frames, since a frame lasts until the next timestamp: 70, 30,
  // 150 and 50 ms.
  const int timestamps[frames + 1] = {0, 70, 100, 250, 300};
  for (int n = 0; n < frames; ++n) {
    // The canvas isn't reset between frames, so earlier boxes stay where the new one doesn't cover
    // them. Box 1 fills columns 11 to 20 over box 0's 3 to 12, and the last ends at column 36,
    // inside the width of 40. Only the three colour bytes are set, so alpha stays 255.
    for (int y = 4; y < 14; ++y)  // a box moving right, the rest still
      for (int x = 3 + 8 * n; x < 13 + 8 * n; ++x)
        std::memset(&canvas[(std::size_t(y) * width + x) * 4], 60 * n, 3);
    WebPPicture picture;
    ASSERT_TRUE(WebPPictureInit(&picture));
    picture.width = width;
    picture.height = height;
    picture.use_argb = 1;
    ASSERT_TRUE(WebPPictureImportRGBA(&picture, canvas.data(), width * 4));
    // Asks for lossy on frames 0 and 2 and lossless on 1 and 3.
    config.lossless = n % 2;
    EXPECT_TRUE(WebPAnimEncoderAdd(encoder, &picture, timestamps[n], &config));
    WebPPictureFree(&picture);
  }
  // A null picture adds no frame; it marks the end time, which gives the last frame its 300 - 250
  // = 50 ms.
  ASSERT_TRUE(WebPAnimEncoderAdd(encoder, nullptr, timestamps[frames], nullptr));
  WebPData assembled;
  WebPDataInit(&assembled);
  ASSERT_TRUE(WebPAnimEncoderAssemble(encoder, &assembled));
  WebPAnimEncoderDelete(encoder);
  std::string file = write("anim.webp", assembled.bytes, assembled.size);

  hostsim::Image *image = load(file);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width, width);
  EXPECT_EQ(image->height, height);
  ASSERT_EQ(image->layers.size(), std::size_t(frames));
  // The demuxer and its frames point into assembled, so that is cleared only after the demuxer is
  // deleted.
  WebPDemuxer *demux = WebPDemux(&assembled);
  ASSERT_NE(demux, nullptr);
  WebPIterator frame;
  ASSERT_TRUE(WebPDemuxGetFrame(demux, 1, &frame));
  do {
    // The stack's top is the last frame.
    hostsim::Drawable *layer =
        Registry::instance().drawable(image->layers[std::size_t(frames - frame.frame_num)]);
    // Frame numbers start at 1 and index 0 is the top, so frame 1 of 4 is at index 3 and frame 4
    // at index 0.
    ASSERT_NE(layer, nullptr);
    // Frame 2 runs from 70 to 100, so its layer is "Frame 2 (30 ms)".
    EXPECT_EQ(layer->name,
              "Frame " + std::to_string(frame.frame_num) + " (" +
                  std::to_string(timestamps[frame.frame_num] - timestamps[frame.frame_num - 1]) +
                  " ms)");
    // A layer covers just its frame's rectangle, not the canvas. WebP stores frame offsets halved,
    // so they are even: a change that starts at column 11 needs a frame from column 10 or further
    // left.
    EXPECT_EQ(layer->offset_x, frame.x_offset);
    EXPECT_EQ(layer->offset_y, frame.y_offset);
    EXPECT_EQ(layer->width, frame.width);
    EXPECT_EQ(layer->height, frame.height);
    // The canvas is opaque, but the animation encoder can make unchanged pixels transparent to
    // blend over the frame before, so the type follows each frame's own flag.
    EXPECT_EQ(layer->type, frame.has_alpha ? 1 : 0);
    int w = 0, h = 0;
    uint8_t *decoded = (frame.has_alpha ? WebPDecodeRGBA : WebPDecodeRGB)(
        frame.fragment.bytes, frame.fragment.size, &w, &h);
    ASSERT_NE(decoded, nullptr);
    std::vector<guint8> expected(decoded, decoded + std::size_t(w) * h * (frame.has_alpha ? 4 : 3));
    WebPFree(decoded);
    EXPECT_TRUE(pixels_of(*layer) == expected) << layer->name;
  } while (WebPDemuxNextFrame(&frame));
  WebPDemuxReleaseIterator(&frame);
  WebPDemuxDelete(demux);
  WebPDataClear(&assembled);
}

TEST_F(WebpTest, SavesThatFailLeaveNoFileBehind) {
  std::string error;
  // One pixel over the limit of 16383 a side.
  hostsim::Drawable &tall = make_layer(1, 16384, 0, std::vector<guint8>(16384 * 3, 7));
  const guint8 before[] = "the file before";
  // The size takes in the string's closing zero, 16 bytes in all, and the comparison after the
  // refused save uses the same count.
  write("kept.webp", before, sizeof before);
  EXPECT_FALSE(hostsim::save_webp_file(tall, path("kept.webp"), {}, error));
  EXPECT_EQ(error, "could not save '" + path("kept.webp") +
                       "': the drawable of 1x16384 pixels is larger than the 16383 pixels a side "
                       "a WebP file holds");
  EXPECT_EQ(read(path("kept.webp")), std::vector<guint8>(before, before + sizeof before));
  // The whole listing is compared, so a partly written or temporary file left under another name
  // would fail here too.
  EXPECT_EQ(files(), std::vector<std::string>{"kept.webp"});
  hostsim::Drawable &small = make_layer(2, 2, 0, std::vector<guint8>(12, 1));
  EXPECT_FALSE(hostsim::save_webp_file(small, dir_, {}, error));
  EXPECT_EQ(error, "could not save '" + dir_ + "': it is a directory");
  EXPECT_FALSE(hostsim::save_webp_file(small, path("none/x.webp"), {}, error));
  // Tests only the start of the message, as the reason after the colon comes from the system.
  EXPECT_EQ(error.rfind("could not open '" + path("none/x.webp") + "' for writing: ", 0), 0u)
      << error;
  // A settings the encoder refuses, past what the procedure lets through.
  EXPECT_FALSE(hostsim::save_webp_file(small, path("bad.webp"), {90.0f, false, 9}, error));
  EXPECT_EQ(error, "could not save '" + path("bad.webp") +
                       "': the encoder refused its settings (libwebp: INVALID_CONFIGURATION)");
  EXPECT_EQ(files(), std::vector<std::string>{"kept.webp"});
}

TEST_F(WebpTest, UnreadableFilesSayWhy) {
  std::string error;
  EXPECT_LT(hostsim::load_webp_image(path("missing.webp"), error), 0);
  EXPECT_EQ(error,
            "could not open '" + path("missing.webp") + "' for reading: No such file or directory");
  // The message says "read" and not "open", unlike the one for a missing file.
  EXPECT_LT(hostsim::load_webp_image(dir_, error), 0);
  EXPECT_EQ(error, "could not read '" + dir_ + "': Is a directory");
  // A WAVE file shares the RIFF header and differs in the form type at byte 8, so finding "RIFF"
  // isn't enough to accept a file. The call leaves out the literal's closing zero.
  const guint8 wave[] = "RIFF\x24\0\0\0WAVEfmt ";
  EXPECT_LT(hostsim::load_webp_image(write("sound.webp", wave, sizeof wave - 1), error), 0);
  EXPECT_EQ(error, "'" + path("sound.webp") + "' is not a WebP file");
  // A lossy file whose tokens stop after two bytes, its chunk and RIFF sizes made to match:
  // libwebp's decoder runs out of data.
  std::vector<guint8> pixels = noise(16 * 16 * 3, 9);
  uint8_t *encoded = nullptr;
  std::size_t size = WebPEncodeRGB(pixels.data(), 16, 16, 48, 80, &encoded);
  ASSERT_GT(size, 30u);
  std::vector<guint8> file_bytes(encoded, encoded + size);
  WebPFree(encoded);
  // The offsets below hold only for a plain lossy file: 12 bytes of RIFF header, the chunk's name
  // at 12, its size at 16 and its data from 20.
  ASSERT_EQ(std::string(file_bytes.begin() + 12, file_bytes.begin() + 16), "VP8 ");
  const guint8 *tag = &file_bytes[20];
  // The VP8 frame tag is three little-endian bytes with the first partition's size in the top 19
  // bits. Bytes 0x50, 0x0c, 0x00 make 3152, and shifting out the low five bits leaves 98.
  const std::size_t first_partition = (tag[0] | tag[1] << 8 | tag[2] << 16) >> 5;
  // A key frame's header takes 10 bytes: the tag's 3, a start code of 3 and the dimensions' 4. The
  // first partition stays whole, so the headers parse and only the tokens run short.
  const std::size_t payload = 10 + first_partition + 2;
  ASSERT_LT(20 + payload, file_bytes.size());
  // RIFF pads an odd payload to an even length: 111 bytes take up 112, for a file of 132.
  file_bytes.resize(20 + payload + (payload & 1));
  auto put32 = [&](std::size_t at, std::size_t value) {
    for (int i = 0; i < 4; ++i) file_bytes[at + std::size_t(i)] = guint8(value >> (8 * i));
  };
  // The chunk size leaves out the pad byte, while the RIFF size counts it and everything else
  // after the first 8 bytes: 111 and 124 for that file of 132.
  put32(16, payload);
  put32(4, file_bytes.size() - 8);
  std::string file = write("cut-tokens.webp", file_bytes.data(), file_bytes.size());
  EXPECT_LT(hostsim::load_webp_image(file, error), 0);
  EXPECT_EQ(error, "could not read '" + file +
                       "': the file ends before its image data does (libwebp: NOT_ENOUGH_DATA)");
}

}  // namespace
