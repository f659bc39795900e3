// The PNG writer (png_encoder.h): the file's chunks written here, the image data filtered and
// compressed by bands of rows on the host's threads with zlib.
#include "hostsim/png_encoder.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <mutex>
#include <vector>

#include <glib.h>
#include <zlib.h>

#include "hostsim/pixel_budget.h"
#include "hostsim/png_filters.h"
#include "hostsim/thread_pool.h"

namespace hostsim {
namespace {

// zlib's level for a picture of `pixels` pixels, with Z_FILTERED and the adaptive row filters,
// as measured by bench/png_choice.py on photos, screenshots, diagrams and icons. Level 4 writes
// a 4096 x 4096 photo in 1.3x the time of zlib's level 6 over its raw bytes (on one thread),
// where level 6 with these filters takes 4x, in a file the size of level 6's; other pictures
// come within 4% of level 6's size. Below a million pixels a save takes milliseconds, and level
// 5 keeps icons within 9% of level 6's size where level 4 loses up to 16%.
int compression_level(std::size_t pixels) {
  constexpr std::size_t kLargePicture = std::size_t(1) << 20;
  return pixels >= kLargePicture ? 4 : 5;
}

// The window of zlib's streams and of a decoder: how far back a match may reach.
constexpr std::size_t kWindowBytes = std::size_t(1) << 15;
constexpr int kWindowBits = 15;
constexpr int kMemoryLevel = 8;
// What zlib's deflate holds for a stream of those: its window twice, its two hash tables and its
// buffer of symbols, 64 KiB each, and its state.
constexpr std::size_t kStreamBytes = (std::size_t(4) << 16) + (std::size_t(8) << 10);

void put_be32(guint8 *to, std::uint32_t value) {
  to[0] = guint8(value >> 24);
  to[1] = guint8(value >> 16);
  to[2] = guint8(value >> 8);
  to[3] = guint8(value);
}

// The two bytes that start a zlib stream: deflate with a 32 KiB window, the level's class, no
// dictionary of its own, and the check bits that make them a multiple of 31.
void zlib_header(int level, guint8 header[2]) {
  const unsigned level_class = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
  unsigned bits = (0x78u << 8) | (level_class << 6);
  bits += (31 - bits % 31) % 31;
  header[0] = guint8(bits >> 8);
  header[1] = guint8(bits);
}

// Writes bytes, false on a failure of the file.
bool put(std::FILE *file, const void *bytes, std::size_t count) {
  return std::fwrite(bytes, 1, count, file) == count;
}

// A whole chunk of `count` bytes of data.
bool put_chunk(std::FILE *file, const char type[4], const guint8 *data, std::size_t count) {
  guint8 head[8];
  put_be32(head, std::uint32_t(count));
  std::memcpy(head + 4, type, 4);
  uLong crc = crc32(0L, head + 4, 4);
  if (count > 0) crc = crc32(crc, data, uInt(count));
  guint8 tail[4];
  put_be32(tail, std::uint32_t(crc));
  return put(file, head, 8) && (count == 0 || put(file, data, count)) && put(file, tail, 4);
}

// What one band needs while it is made, and what it makes: its compressed piece, the Adler-32 of
// its filtered bytes and the CRC of its IDAT chunk so far. Bands take turns on a slot: band n
// uses slot n % slots once band n - slots is written.
struct Slot {
  PixelVector<guint8> rows;      // the row above and the row itself, unfiltered; the scratch row
  PixelVector<guint8> filtered;  // the rows before the band, filtered, for its dictionary
  PixelVector<guint8> piece;     // the band compressed
  std::size_t piece_bytes = 0, filtered_bytes = 0;
  uLong adler = 0, crc = 0;
};

class BandEncoder {
 public:
  BandEncoder(const PngRows &rows, const std::vector<PngChunk> &chunks, std::FILE *file)
      : rows_(rows),
        chunks_(chunks),
        file_(file),
        row_bytes_(rows.row_bytes()),
        band_rows_(png_band_rows(row_bytes_)),
        bands_(chunk_count(std::size_t(rows.height()), std::size_t(band_rows_))),
        level_(compression_level(std::size_t(rows.width()) * std::size_t(rows.height()))),
        window_rows_(
            std::min((kWindowBytes + row_bytes_) / (row_bytes_ + 1), std::size_t(rows.height()))) {
    zlib_header(level_, header_);
  }

  bool encode(std::string &reason);

 private:
  std::size_t piece_capacity() const {
    const std::size_t band_bytes =
        std::size_t(std::min(band_rows_, rows_.height())) * (row_bytes_ + 1);
    return std::size_t(deflateBound(nullptr, uLong(band_bytes))) + 64;
  }
  // Whether the band's piece could be made; a failure's reason in `reason`.
  bool compress(std::size_t band, Slot &slot, std::string &reason) const;
  bool write_piece(std::size_t band, const Slot &slot);
  void run(std::size_t band);
  void fail(const std::string &reason) {
    if (!failed_) failure_ = reason;
    failed_ = true;
    turn_.notify_all();
  }

  const PngRows &rows_;
  const std::vector<PngChunk> &chunks_;  // after IHDR
  std::FILE *file_;
  const std::size_t row_bytes_;
  const int band_rows_;
  const std::size_t bands_;
  const int level_;
  const std::size_t window_rows_;  // rows whose filtered bytes fill a window (or the image)
  guint8 header_[2];
  std::vector<Slot> slots_;

  // The order of the writes, under `lock_`.
  std::mutex lock_;
  std::condition_variable turn_;
  std::vector<bool> made_;
  std::size_t written_ = 0;
  bool writing_ = false, failed_ = false;
  std::string failure_;
  uLong adler_ = 1;  // of the pieces written
};

// Filters rows [from, to) into `out` (filter byte and row each), `prior` holding row from - 1
// (zeros above the first) and `row` the space of one more; the last row read is in `prior` after.
void filter_rows(const PngRows &rows, int from, int to, guint8 *&prior, guint8 *&row,
                 guint8 *scratch, guint8 *out) {
  const std::size_t bytes = rows.row_bytes();
  for (int y = from; y < to; ++y, out += bytes + 1) {
    rows.read(y, row, scratch);
    out[0] = guint8(png_filter_best(row, prior, bytes, rows.channels(), out + 1));
    std::swap(prior, row);
  }
}

bool BandEncoder::compress(std::size_t band, Slot &slot, std::string &reason) const {
  const int first = int(band) * band_rows_;
  const int end = std::min(rows_.height(), first + band_rows_);
  guint8 *prior = slot.rows.data(), *row = prior + row_bytes_, *scratch = row + row_bytes_;
  guint8 *filtered = slot.filtered.data();

  // The rows before the band as the decoder has them, filtered again here: the dictionary.
  const int window_first = std::max(0, first - int(window_rows_));
  if (window_first > 0)
    rows_.read(window_first - 1, prior, scratch);
  else
    std::memset(prior, 0, row_bytes_);
  filter_rows(rows_, window_first, first, prior, row, scratch, filtered);
  const std::size_t window_bytes = std::size_t(first - window_first) * (row_bytes_ + 1);

  z_stream stream;
  std::memset(&stream, 0, sizeof stream);
  // A new stream for every band: one reused would keep bytes of its last band past the end of
  // the data, where zlib's search may look, and the output would depend on which band a slot
  // had before.
  if (deflateInit2(&stream, level_, Z_DEFLATED, -kWindowBits, kMemoryLevel, Z_FILTERED) != Z_OK) {
    reason = "out of memory";
    return false;
  }
  bool ok = true;
  if (window_bytes > 0) {
    const std::size_t used = std::min(window_bytes, kWindowBytes);
    ok = deflateSetDictionary(&stream, filtered + window_bytes - used, uInt(used)) == Z_OK;
  }
  stream.next_out = slot.piece.data();
  stream.avail_out = uInt(slot.piece.size());
  uLong adler = adler32(0L, Z_NULL, 0);
  guint8 *line = filtered;  // one filtered row at a time
  for (int y = first; y < end && ok; ++y) {
    rows_.read(y, row, scratch);
    line[0] = guint8(png_filter_best(row, prior, row_bytes_, rows_.channels(), line + 1));
    std::swap(prior, row);
    adler = adler32(adler, line, uInt(row_bytes_ + 1));
    stream.next_in = line;
    stream.avail_in = uInt(row_bytes_ + 1);
    ok = deflate(&stream, Z_NO_FLUSH) == Z_OK && stream.avail_in == 0 && stream.avail_out > 0;
  }
  if (ok) {
    const bool last = band + 1 == bands_;
    const int status = deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
    ok = (last ? status == Z_STREAM_END : status == Z_OK) && stream.avail_out > 0;
  }
  if (!ok) reason = stream.msg ? stream.msg : "the image data did not compress";
  deflateEnd(&stream);
  if (!ok) return false;

  slot.piece_bytes = slot.piece.size() - stream.avail_out;
  slot.filtered_bytes = std::size_t(end - first) * (row_bytes_ + 1);
  slot.adler = adler;
  static const guint8 kType[4] = {'I', 'D', 'A', 'T'};
  uLong crc = crc32(0L, kType, 4);
  if (band == 0) crc = crc32(crc, header_, 2);
  slot.crc = crc32(crc, slot.piece.data(), uInt(slot.piece_bytes));
  return true;
}

// The band's IDAT chunk: the stream's header before the first piece, its checksum after the
// last.
bool BandEncoder::write_piece(std::size_t band, const Slot &slot) {
  const bool first = band == 0, last = band + 1 == bands_;
  adler_ = adler32_combine(adler_, slot.adler, z_off_t(slot.filtered_bytes));
  guint8 head[8], check[4], tail[4];
  put_be32(head, std::uint32_t(slot.piece_bytes + (first ? 2 : 0) + (last ? 4 : 0)));
  std::memcpy(head + 4, "IDAT", 4);
  put_be32(check, std::uint32_t(adler_));
  put_be32(tail, std::uint32_t(last ? crc32(slot.crc, check, 4) : slot.crc));
  return put(file_, head, 8) && (!first || put(file_, header_, 2)) &&
         put(file_, slot.piece.data(), slot.piece_bytes) && (!last || put(file_, check, 4)) &&
         put(file_, tail, 4);
}

// Makes the band's piece, then writes it and every piece after it that is ready, when the
// pieces before it are written; otherwise the thread that writes the one before writes it.
void BandEncoder::run(std::size_t band) {
  Slot &slot = slots_[band % slots_.size()];
  {
    std::unique_lock<std::mutex> hold(lock_);
    turn_.wait(hold, [&] { return failed_ || written_ + slots_.size() > band; });
    if (failed_) return;
  }
  std::string reason;
  bool made = false;
  try {
    made = compress(band, slot, reason);
  } catch (...) {  // goes on to the caller, once the bands waiting for this one have ended
    std::lock_guard<std::mutex> hold(lock_);
    fail("the image data could not be made");
    throw;
  }
  std::unique_lock<std::mutex> hold(lock_);
  if (!made) return fail(reason);
  made_[band] = true;
  if (writing_ || band != written_ || failed_) return;
  writing_ = true;
  while (written_ < bands_ && made_[written_] && !failed_) {
    const std::size_t next = written_;
    hold.unlock();
    const bool put_ok = write_piece(next, slots_[next % slots_.size()]);
    const std::string error = put_ok ? std::string() : g_strerror(errno);
    hold.lock();
    if (!put_ok) {
      fail(error);
      break;
    }
    ++written_;
    turn_.notify_all();
  }
  writing_ = false;
}

bool BandEncoder::encode(std::string &reason) {
  // The rows before a band, filtered for its dictionary; or one row at a time of the band.
  const std::size_t filtered_rows = bands_ > 1 ? std::max<std::size_t>(window_rows_, 1) : 1;
  // Slots for twice as many bands as there are threads, so that a thread finding the band it
  // takes still waiting on an earlier one is rare; never more of them than take half the
  // image's bytes with the zlib streams of their bands, but one at least.
  const std::size_t capacity = piece_capacity();
  const std::size_t slot_bytes =
      3 * row_bytes_ + filtered_rows * (row_bytes_ + 1) + capacity + kStreamBytes;
  const std::size_t image_bytes = row_bytes_ * std::size_t(rows_.height());
  std::size_t count = std::min(bands_, std::size_t(2 * pixel_threads()));
  count = std::max<std::size_t>(1, std::min(count, image_bytes / 2 / slot_bytes));
  slots_.resize(count);
  for (Slot &slot : slots_) {
    slot.rows.resize(3 * row_bytes_);
    slot.filtered.resize(filtered_rows * (row_bytes_ + 1));
    slot.piece.resize(capacity);
  }
  made_.assign(bands_, false);

  guint8 ihdr[13];
  put_be32(ihdr, std::uint32_t(rows_.width()));
  put_be32(ihdr + 4, std::uint32_t(rows_.height()));
  static const guint8 color_types[] = {0, 4, 2, 6};  // gray, gray-alpha, RGB, RGBA
  ihdr[8] = 8;
  ihdr[9] = color_types[rows_.channels() - 1];
  ihdr[10] = ihdr[11] = ihdr[12] = 0;  // deflate, adaptive filters, not interlaced
  static const guint8 signature[8] = {137, 'P', 'N', 'G', '\r', '\n', 26, '\n'};
  bool headed = put(file_, signature, 8) && put_chunk(file_, "IHDR", ihdr, sizeof ihdr);
  for (std::size_t i = 0; headed && i < chunks_.size(); ++i)
    headed = put_chunk(file_, chunks_[i].type, chunks_[i].data.data(), chunks_[i].data.size());
  if (!headed) {
    reason = g_strerror(errno);
    return false;
  }
  parallel_chunks(bands_, 1, [&](std::size_t band, std::size_t, std::size_t) { run(band); });
  if (failed_) {
    reason = failure_;
    return false;
  }
  if (!put_chunk(file_, "IEND", nullptr, 0)) {
    reason = g_strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

int png_band_rows(std::size_t row_bytes) {
  return int(std::max<std::size_t>(1, kPngBandBytes / (row_bytes + 1)));
}

bool write_png(std::FILE *file, const PngRows &rows, const std::vector<PngChunk> &chunks,
               std::string &reason) {
  if (rows.width() < 1 || rows.height() < 1 || rows.channels() < 1 || rows.channels() > 4) {
    reason = "no pixels to save";
    return false;
  }
  BandEncoder encoder(rows, chunks, file);
  return encoder.encode(reason);
}

}  // namespace hostsim
