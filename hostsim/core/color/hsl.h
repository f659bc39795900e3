// Hue, saturation and lightness of RGB values from 0 to 1 (the double hexcone: lightness
// (max + min) / 2, hue from 0 to 1 starting at red), over planes of floats. Written without
// branches so that the loops that call them vectorise.
#ifndef HOSTSIM_CORE_COLOR_HSL_H
#define HOSTSIM_CORE_COLOR_HSL_H

#include <cmath>

#include "hostsim/vector_clones.h"

namespace hostsim {

HOSTSIM_INLINE void rgb_to_hsl(float r, float g, float b, float &h, float &s, float &l) {
  const float high = std::fmax(r, std::fmax(g, b)), low = std::fmin(r, std::fmin(g, b));
  const float range = high - low, sum = high + low;
  l = sum * 0.5f;
  const float spread = l <= 0.5f ? sum : 2.0f - sum;
  s = range > 0.0f ? range / spread : 0.0f;
  const float d = range > 0.0f ? range : 1.0f;
  const float rc = (high - r) / d, gc = (high - g) / d, bc = (high - b) / d;
  float hue = r == high ? bc - gc : (g == high ? 2.0f + rc - bc : 4.0f + gc - rc);
  hue *= 1.0f / 6.0f;
  hue -= std::floor(hue);
  h = range > 0.0f ? hue : 0.0f;
}

HOSTSIM_INLINE float hsl_channel(float m1, float m2, float hue) {
  hue -= std::floor(hue);
  return hue < 1.0f / 6.0f   ? m1 + (m2 - m1) * hue * 6.0f
         : hue < 0.5f        ? m2
         : hue < 2.0f / 3.0f ? m1 + (m2 - m1) * (2.0f / 3.0f - hue) * 6.0f
                             : m1;
}

HOSTSIM_INLINE void hsl_to_rgb(float h, float s, float l, float &r, float &g, float &b) {
  const float m2 = l <= 0.5f ? l * (1.0f + s) : l + s - l * s, m1 = 2.0f * l - m2;
  r = hsl_channel(m1, m2, h + 1.0f / 3.0f);
  g = hsl_channel(m1, m2, h);
  b = hsl_channel(m1, m2, h - 1.0f / 3.0f);
}

}  // namespace hostsim

#endif
