// The codes of the colour tools' parameters, as host_codes.txt has them (HISTOGRAM_*,
// HUE_RANGE_*, TRANSFER_*).
#ifndef HOSTSIM_CORE_COLOR_COLOR_CODES_H
#define HOSTSIM_CORE_COLOR_COLOR_CODES_H

namespace hostsim {

// The channel codes of the tools that work on one (HISTOGRAM_* in host_codes.txt): value is
// every colour channel (the gray one of a gray drawable).
enum ToolChannel {
  channel_value = 0,
  channel_red = 1,
  channel_green = 2,
  channel_blue = 3,
  channel_alpha = 4
};

// The colours morv-drawable-hue-saturation changes (HUE_RANGE_*): all, or those near red,
// yellow, green, cyan, blue or magenta, 60 degrees apart from red at 0.
enum HueRange {
  range_all = 0,
  range_red = 1,
  range_yellow = 2,
  range_green = 3,
  range_cyan = 4,
  range_blue = 5,
  range_magenta = 6
};

// The lightness ranges morv-drawable-color-balance shifts (TRANSFER_*).
enum TransferRange { shadows = 0, midtones = 1, highlights = 2 };

}  // namespace hostsim

#endif
