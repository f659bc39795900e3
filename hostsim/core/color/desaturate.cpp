// Grays from colours: morv-desaturate (by lightness) and morv-desaturate-full (by a chosen
// formula).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "hostsim/core/filters/drawable_filter.h"
#include "hostsim/vector_width.h"

// The vectors of sixteen lanes below live inside this file's functions only.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace hostsim {
namespace {

enum DesaturateMode { lightness = 0, luminosity = 1, average = 2 };

// The formula's luminosity of one pixel, rounded half away from 0 as lround does, for the ties:
// adding 0.5 to a value from 0.5 to 255.5 rounds nothing that could move it past a whole number,
// and no colour's value lies just under 0.5.
HOSTSIM_INLINE guint8 luminosity_of(unsigned r, unsigned g, unsigned b) {
  return guint8(std::min(0.21 * int(r) + 0.72 * int(g) + 0.07 * int(b) + 0.5, 255.0));
}

// The grays of `count` pixels of Bpp bytes by the mode's formula, in integers: lightness
// (max + min + 1) / 2; average round((r + g + b) / 3), which is never a tie, (r + g + b + 1) / 3;
// luminosity round(0.21 r + 0.72 g + 0.07 b), that is (21 r + 72 g + 7 b + 50) / 100 but where
// the sum ends in 50: there the doubles of the formula, which fall on either side of the half,
// decide as they always have.
template <int Bpp, int Mode>
HOSTSIM_INLINE void grays_of(const guint8 *__restrict pixels, guint8 *__restrict grays, int count) {
  if constexpr (Mode == luminosity) {
    unsigned short sums[256];
    int ties = 0;
    for (int p = 0; p < count; ++p) {
      const guint8 *px = pixels + p * Bpp;
      const unsigned sum = 21u * px[0] + 72u * px[1] + 7u * px[2];
      sums[p] = static_cast<unsigned short>(sum);
      grays[p] = guint8((sum + 50u) / 100u);
      ties += sum % 100u == 50u;
    }
    if (ties)
      for (int p = 0; p < count; ++p)
        if (sums[p] % 100u == 50u) {
          const guint8 *px = pixels + p * Bpp;
          grays[p] = luminosity_of(px[0], px[1], px[2]);
        }
  } else {
    for (int p = 0; p < count; ++p) {
      const guint8 *px = pixels + p * Bpp;
      const unsigned r = px[0], g = px[1], b = px[2];
      if constexpr (Mode == average)
        grays[p] = guint8((r + g + b + 1u) / 3u);
      else
        grays[p] = guint8((std::max({r, g, b}) + std::min({r, g, b}) + 1u) / 2u);
    }
  }
}

// Runs of kRun bytes with no shuffles, as 16-bit lanes of two bytes each: the even bytes in
// one set of lanes and the odd in another. Every byte gets the gray of its pixel from its
// pixel's red, green and blue, which lie up to two bytes before or after it: luminosity and
// average weigh the five bytes around it by weights that its place in the pixel sets
// (lightness picks them); alpha stays.
constexpr int kRun = 64;
using Words = std::uint16_t __attribute__((vector_size(kRun)));

HOSTSIM_INLINE Words load_words(const guint8 *from) {
  Words words;
  std::memcpy(&words, from, sizeof words);
  return words;
}

HOSTSIM_INLINE Words pick(Words mask, Words yes, Words no) { return (yes & mask) | (no & ~mask); }

// The red, green and blue weights of each mode (lightness: none), and what is added before the
// division by their sum rounds it.
constexpr int kWeights[3][3] = {{0, 0, 0}, {21, 72, 7}, {1, 1, 1}};
constexpr int kHalf[3] = {0, 50, 1};

// Whole pixels in whole runs: 3 runs of RGB, 1 of RGBA.
template <int Bpp>
struct Runs {
  static constexpr int kCount = Bpp == 3 ? 3 : 1;
  // Of each run and half (0 the even bytes, 1 the odd): the lanes whose byte is the pixel's
  // first, second, third or alpha byte; the weights of the bytes 2 before to 2 after.
  Words place[kCount][2][4] = {}, weight[3][kCount][2][5] = {};
  Runs() {
    for (int run = 0; run < kCount; ++run)
      for (int half = 0; half < 2; ++half)
        for (int lane = 0; lane < kRun / 2; ++lane) {
          const int at = (run * kRun + 2 * lane + half) % Bpp;
          place[run][half][at][lane] = 0xffff;
          for (int mode = 0; mode < 3; ++mode)
            for (int c = 0; c < 3 && at < 3; ++c)
              weight[mode][run][half][c - at + 2][lane] = std::uint16_t(kWeights[mode][c]);
        }
  }
};
template <int Bpp>
const Runs<Bpp> kRuns;

// The bytes a run reads: before (2 bytes before the run), here and after (2 bytes after).
struct Loaded {
  Words before, here, after;
};
HOSTSIM_INLINE Loaded load_run(const guint8 *at) {
  return {load_words(at - 2), load_words(at), load_words(at + 2)};
}

// The grays of one half of a run's bytes from the bytes 2 before to 2 after each of them; lanes
// whose sum falls on a half (luminosity's ties) get 0xffff in `ties`.
template <int Mode>
HOSTSIM_INLINE Words grays_of_half(const Words *place, const Words *weight, const Words (&x)[5],
                                   Words &ties) {
  if constexpr (Mode == lightness) {
    const Words r = pick(place[0], x[2], pick(place[1], x[1], x[0]));
    const Words g = pick(place[0], x[3], pick(place[1], x[2], x[1]));
    const Words b = pick(place[0], x[4], pick(place[1], x[3], x[2]));
    const Words high = r > g ? r : g, low = r < g ? r : g;
    return ((high > b ? high : b) + (low < b ? low : b) + 1) >> 1;
  } else {
    constexpr int kSum = kWeights[Mode][0] + kWeights[Mode][1] + kWeights[Mode][2];
    const Words sum = weight[0] * x[0] + weight[1] * x[1] + weight[2] * x[2] + weight[3] * x[3] +
                      weight[4] * x[4] + std::uint16_t(kHalf[Mode]);
    const Words grays = sum / std::uint16_t(kSum);
    if constexpr (Mode == luminosity)
      ties = Words((sum - 1) / std::uint16_t(kSum) != grays) & ~place[3];
    return grays;
  }
}

template <int Bpp, int Mode>
HOSTSIM_INLINE Words grays_of_run(const Loaded &in, int run) {
  const Runs<Bpp> &runs = kRuns<Bpp>;
  // Byte 2j + k of the run in lane j, for k = -2 to 3.
  const Words low = Words{} + 0xff;
  const Words around[6] = {in.before & low, in.before >> 8, in.here & low,
                           in.here >> 8,    in.after & low, in.after >> 8};
  const Words even[5] = {around[0], around[1], around[2], around[3], around[4]};
  const Words odd[5] = {around[1], around[2], around[3], around[4], around[5]};
  Words even_ties{}, odd_ties{};
  Words grays =
      grays_of_half<Mode>(runs.place[run][0], runs.weight[Mode][run][0], even, even_ties) |
      grays_of_half<Mode>(runs.place[run][1], runs.weight[Mode][run][1], odd, odd_ties) << 8;
  if constexpr (Bpp == 4) grays = pick(runs.place[run][1][3] & ~low, in.here, grays);  // alpha
  if constexpr (Mode == luminosity) {
    // The bytes of the run whose pixel's sum ends in 50: the formula's doubles decide there.
    const Words ties = (even_ties & low) | (odd_ties & ~low);
    std::uint64_t words[kRun / 8], any = 0;
    std::memcpy(words, &ties, sizeof words);
    for (std::uint64_t word : words) any |= word;
    if (__builtin_expect(any != 0, 0)) {
      guint8 bytes[kRun + 4], out[kRun];
      std::memcpy(bytes, &in.before, kRun);
      std::memcpy(bytes + 4, &in.after, kRun);  // byte i of the run at i + 2
      std::memcpy(out, &grays, kRun);
      for (int w = 0; w < kRun / 8; ++w)
        for (std::uint64_t word = words[w] & 0x0101010101010101u; word; word &= word - 1) {
          const int i = w * 8 + __builtin_ctzll(word) / 8;
          const int first = i - (run * kRun + i) % Bpp + 2;  // the pixel's red
          out[i] = luminosity_of(bytes[first], bytes[first + 1], bytes[first + 2]);
        }
      std::memcpy(&grays, out, kRun);
    }
  }
  return grays;
}

// The runs [first, end) of whole groups of runs at `pixels`, in place: each run is read before
// the run before it is written. The runs read 2 bytes before the first and 2 after the last.
template <int Bpp, int Mode>
HOSTSIM_INLINE void desaturate_runs(guint8 *pixels, std::size_t first, std::size_t end) {
  constexpr int kCount = Runs<Bpp>::kCount;
  if (first >= end) return;
  Loaded next = load_run(pixels + first * kRun);
  for (std::size_t run = first; run < end; run += kCount)
    for (int k = 0; k < kCount; ++k) {
      const Loaded here = next;
      guint8 *at = pixels + (run + std::size_t(k)) * kRun;
      if (run + std::size_t(k) + 1 < end) next = load_run(at + kRun);
      const Words grays = grays_of_run<Bpp, Mode>(here, k);
      std::memcpy(at, &grays, sizeof grays);
    }
}

// The first or last group of runs, through a copy with room before and after.
template <int Bpp, int Mode>
HOSTSIM_INLINE void desaturate_edge_group(guint8 *pixels) {
  constexpr int kBytes = Runs<Bpp>::kCount * kRun;
  guint8 copy[kBytes + 4] = {};
  std::memcpy(copy + 2, pixels, kBytes);
  desaturate_runs<Bpp, Mode>(copy + 2, 0, Runs<Bpp>::kCount);
  std::memcpy(pixels, copy + 2, kBytes);
}

template <int Bpp, int Mode>
HOSTSIM_INLINE void desaturate_pixels(guint8 *pixels, std::size_t count) {
  constexpr std::size_t kCount = Runs<Bpp>::kCount, kBytes = kCount * kRun;
  const std::size_t groups = count * Bpp / kBytes;
  if (groups > 0) desaturate_edge_group<Bpp, Mode>(pixels);
  if (groups > 2) desaturate_runs<Bpp, Mode>(pixels, kCount, (groups - 1) * kCount);
  if (groups > 1) desaturate_edge_group<Bpp, Mode>(pixels + (groups - 1) * kBytes);
  const std::size_t done = groups * kBytes / Bpp;
  guint8 grays[kBytes / Bpp];
  const int rest = int(count - done);
  grays_of<Bpp, Mode>(pixels + done * Bpp, grays, rest);
  for (int i = 0; i < rest; ++i) {
    guint8 *px = pixels + (done + std::size_t(i)) * Bpp;
    px[0] = px[1] = px[2] = grays[i];
  }
}

template <int Mode>
HOSTSIM_VECTOR_CLONES void desaturate_by(guint8 *pixels, std::size_t count, int bpp) {
  if (bpp == 4)
    desaturate_pixels<4, Mode>(pixels, count);
  else
    desaturate_pixels<3, Mode>(pixels, count);
}

// Gray and channel pixels have no colour to take away and stay as they are.
void desaturate(guint8 *pixels, std::size_t count, const Layout &layout, int mode) {
  if (layout.colors() < 3) return;
  switch (mode) {
    case luminosity:
      return desaturate_by<luminosity>(pixels, count, layout.bpp);
    case average:
      return desaturate_by<average>(pixels, count, layout.bpp);
    default:
      return desaturate_by<lightness>(pixels, count, layout.bpp);
  }
}

const BuiltinRegistrar desaturate_procedure{
    {"morv-desaturate",
     "Turns the colours of a drawable into grays.",
     "Sets red, green and blue to the pixel's lightness, (max + min) / 2, inside the selection "
     "(the whole drawable when nothing is selected). Gray drawables stay as they are; indexed "
     "drawables are refused.",
     {filter_drawable_param},
     {},
     [](ProcCall &call) {
       return filter_drawable(call, call.id(0),
                              [](guint8 *pixels, std::size_t count, const Layout &layout) {
                                desaturate(pixels, count, layout, lightness);
                              });
     }}};

const BuiltinRegistrar desaturate_full_procedure{
    {"morv-desaturate-full",
     "Turns the colours of a drawable into grays by a chosen formula.",
     "As morv-desaturate, with the gray taken by desaturate-mode: 0 lightness "
     "(max + min) / 2, 1 luminosity 0.21 R + 0.72 G + 0.07 B, 2 average (R + G + B) / 3.",
     {filter_drawable_param,
      {PARAM_INT32, "desaturate-mode", "0 lightness, 1 luminosity, 2 average"}},
     {},
     [](ProcCall &call) {
       int mode = call.int32(1);
       if (mode < lightness || mode > average)
         return call.fail(
             "morv-desaturate-full: desaturate-mode " + std::to_string(mode) + " is not 0, 1 or 2",
             STATUS_CALLING_ERROR);
       return filter_drawable(call, call.id(0),
                              [mode](guint8 *pixels, std::size_t count, const Layout &layout) {
                                desaturate(pixels, count, layout, mode);
                              });
     }}};

}  // namespace
}  // namespace hostsim
