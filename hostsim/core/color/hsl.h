// Hue, saturation and lightness of RGB values from 0 to 1 (the double hexcone: lightness
// (max + min) / 2, hue from 0 to 1 starting at red), over planes of floats. Written without
// branches so that the loops that call them vectorise: every arm is computed (with divisors
// that cannot be 0) and one is selected, since the compiler will not move arithmetic that may
// raise a floating-point exception out from under a condition.
#ifndef HOSTSIM_CORE_COLOR_HSL_H
#define HOSTSIM_CORE_COLOR_HSL_H

#include <cmath>

#include "hostsim/vector_width.h"

namespace hostsim {

// The larger and smaller of two floats as selects, which vectorise (std::fmax's NaN rules do
// not).
HOSTSIM_INLINE float larger(float a, float b) { return a > b ? a : b; }
HOSTSIM_INLINE float smaller(float a, float b) { return a < b ? a : b; }

// A lightness l moved by v from -1 to 1: toward 0 by l * (1 + v) below 0, toward 1 by
// l + v * (1 - l) above.
HOSTSIM_INLINE float moved_lightness(float l, float v) {
  const float darker = l * (1.0f + v), lighter = l + v * (1.0f - l);
  return v < 0.0f ? darker : lighter;
}

HOSTSIM_INLINE void rgb_to_hsl(float r, float g, float b, float &h, float &s, float &l) {
  const float high = larger(r, larger(g, b)), low = smaller(r, smaller(g, b));
  const float range = high - low, sum = high + low;
  l = sum * 0.5f;
  const float spread = l <= 0.5f ? sum : 2.0f - sum;
  const float saturation = range / (range > 0.0f ? spread : 1.0f);
  s = range > 0.0f ? saturation : 0.0f;
  const float d = range > 0.0f ? range : 1.0f;
  const float rc = (high - r) / d, gc = (high - g) / d, bc = (high - b) / d;
  const float by_red = bc - gc, by_green = 2.0f + rc - bc, by_blue = 4.0f + gc - rc;
  // One two-way select at a time: the compiler blends only joins of few values.
  float hue = g == high ? by_green : by_blue;
  hue = r == high ? by_red : hue;
  hue *= 1.0f / 6.0f;
  hue -= std::floor(hue);
  h = range > 0.0f ? hue : 0.0f;
}

// Where a channel lies between the pixel's smallest value m1 (0) and its largest m2 (1) at a
// hue from the channel's own: rising over the first sixth, m2 to a half, falling to two thirds.
HOSTSIM_INLINE float hue_share(float hue) {
  hue -= std::floor(hue);
  const float rising = hue * 6.0f, falling = (2.0f / 3.0f - hue) * 6.0f;
  float share = hue < 2.0f / 3.0f ? falling : 0.0f;
  share = hue < 0.5f ? 1.0f : share;
  return hue < 1.0f / 6.0f ? rising : share;
}

// The three shares of a hue: red's, green's and blue's.
struct HueShares {
  float r, g, b;
};
HOSTSIM_INLINE HueShares hue_shares(float h) {
  return {hue_share(h + 1.0f / 3.0f), hue_share(h), hue_share(h - 1.0f / 3.0f)};
}

// RGB from a hue given by its shares, a saturation and a lightness.
HOSTSIM_INLINE void hsl_to_rgb(const HueShares &shares, float s, float l, float &r, float &g,
                               float &b) {
  const float dark = l * (1.0f + s), light = l + s - l * s;
  const float m2 = l <= 0.5f ? dark : light, m1 = 2.0f * l - m2;
  r = m1 + (m2 - m1) * shares.r;
  g = m1 + (m2 - m1) * shares.g;
  b = m1 + (m2 - m1) * shares.b;
}

HOSTSIM_INLINE void hsl_to_rgb(float h, float s, float l, float &r, float &g, float &b) {
  hsl_to_rgb(hue_shares(h), s, l, r, g, b);
}

}  // namespace hostsim

#endif
