// Small runtime services of the host that keep state for a plug-in: the display refreshes, the
// plug-in's tile cache and the extension protocol. Lives in libmorv; reset() clears it all.
#ifndef HOSTSIM_RUNTIME_H
#define HOSTSIM_RUNTIME_H

#include <optional>

#include "host/morv_types.h"

namespace hostsim {

// How many times morv_displays_flush has redrawn the displays.
int displays_flushed();

// The plug-in's tile cache. Size and count go together: a tile of the cache holds 64 x 64
// pixels of up to 4 bytes, 16 kilobytes, so setting one sets the other.
struct TileCache {
  gulong kilobytes;
  gulong ntiles;
};
constexpr gulong kTileKilobytes = MORV_TILE_WIDTH * MORV_TILE_HEIGHT * 4 / 1024;
TileCache tile_cache();

// The extension protocol as a plug-in has gone through it.
struct ExtensionState {
  int acks = 0;                       // morv_extension_ack calls
  bool enabled = false;               // morv_extension_enable called
  int processed = 0;                  // morv_extension_process calls
  std::optional<guint> last_timeout;  // of the last morv_extension_process
};
const ExtensionState &extension_state();

}  // namespace hostsim

#endif
