// The plug-in's tile cache and the extension protocol, kept so that they can be looked at, and
// their procedures.
#include "hostsim/runtime.h"

#include <string>

#include "host/libmorv.h"
#include "hostsim/control.h"
#include "hostsim/pdb.h"

namespace hostsim {
namespace {

// Keeps the tile cache's size and the extension's counters in one state made on first use, and
// offers each change both as a C function and as a procedure. The procedures call the C functions,
// so both routes change the state alike. The calls only store numbers, which tile_cache() and
// extension_state() hand back. A reset puts the defaults back.
constexpr gulong kDefaultTiles = 256;

struct RuntimeState {
  TileCache cache{kDefaultTiles * kTileKilobytes, kDefaultTiles};
  ExtensionState extension;
};

RuntimeState &state() {
  // The initialiser runs once, so the reset handler is registered once however often state() is
  // called.
  static RuntimeState *created = [] {
    RuntimeState *made = new RuntimeState;  // never destroyed: used during exit
    // Assigns over the same object instead of making a new one, so a reference from
    // extension_state() stays valid and shows the defaults afterwards.
    on_reset([made] { *made = RuntimeState(); });
    return made;
  }();
  return *created;
}

// The tile count is rounded down: at 16 kilobytes a tile, 100 kilobytes are kept as 100 and give 6
// tiles, and less than one tile gives 0.
void set_cache_size(gulong kilobytes) { state().cache = {kilobytes, kilobytes / kTileKilobytes}; }

void set_cache_tiles(gulong ntiles) {
  // The largest count whose size still fits a gulong. A larger count is kept as the number of
  // tiles, but its size stops at this limit instead of wrapping round to a small number.
  gulong most = G_MAXULONG / kTileKilobytes;
  state().cache = {(ntiles > most ? most : ntiles) * kTileKilobytes, ntiles};
}

// The tile cache procedures and extension-process take a count that must not be negative.
MorvStatus with_count(ProcCall &call, void (*apply)(gulong)) {
  // Tested while still signed, because -1 converted to gulong would become a huge count. Zero
  // passes.
  if (call.int32(0) < 0)
    return call.fail(
        call.procedure().name + ": " + call.procedure().params[0].name + " must not be negative",
        STATUS_CALLING_ERROR);
  apply(gulong(call.int32(0)));
  return STATUS_SUCCESS;
}

const BuiltinRegistrar cache_size_procedure{
    {"morv-tile-cache-size",
     "Sets the size of the plug-in's tile cache.",
     "Sets the size of the tile cache in kilobytes; the number of tiles follows, 16 kilobytes "
     "each.",
     {{PARAM_INT32, "kilobytes", "The size in kilobytes"}},
     {},
     [](ProcCall &call) { return with_count(call, [](gulong n) { morv_tile_cache_size(n); }); }}};

const BuiltinRegistrar cache_ntiles_procedure{
    {"morv-tile-cache-ntiles",
     "Sets the number of tiles of the plug-in's tile cache.",
     "Sets the number of tiles the cache holds; its size in kilobytes follows, 16 each.",
     {{PARAM_INT32, "ntiles", "The number of tiles"}},
     {},
     [](ProcCall &call) { return with_count(call, [](gulong n) { morv_tile_cache_ntiles(n); }); }}};

const BuiltinRegistrar ack_procedure{
    {"morv-extension-ack",
     "Tells the host that the extension has started.",
     "An extension calls it once it is ready to serve its temporary procedures.",
     {},
     {},
     [](ProcCall &) {
       morv_extension_ack();
       return STATUS_SUCCESS;
     }}};

const BuiltinRegistrar enable_procedure{
    {"morv-extension-enable",
     "Lets the host run the extension's temporary procedures.",
     "Once enabled, the extension's temporary procedures run whenever they are called.",
     {},
     {},
     [](ProcCall &) {
       morv_extension_enable();
       return STATUS_SUCCESS;
     }}};

const BuiltinRegistrar process_procedure{
    {"morv-extension-process",
     "Serves the requests waiting for the extension.",
     "Runs the requests waiting for the extension, waiting at most the timeout in "
     "milliseconds (0: not at all). Temporary procedures run at once when called, so none "
     "ever waits.",
     {{PARAM_INT32, "timeout", "The longest wait in milliseconds"}},
     {},
     [](ProcCall &call) {
       // The cast to guint loses nothing, since with_count lets only 0 to G_MAXINT32 through.
       return with_count(call, [](gulong n) { morv_extension_process(guint(n)); });
     }}};

}  // namespace

// A copy, which later calls leave as it is, whereas extension_state() gives a reference to the
// live state.
TileCache tile_cache() { return state().cache; }

const ExtensionState &extension_state() { return state().extension; }

}  // namespace hostsim

extern "C" {

void morv_tile_cache_size(gulong kilobytes) try {
  hostsim::enter_always(__func__, kilobytes);
  hostsim::set_cache_size(kilobytes);
}
HOSTSIM_CATCH()

void morv_tile_cache_ntiles(gulong ntiles) try {
  hostsim::enter_always(__func__, ntiles);
  hostsim::set_cache_tiles(ntiles);
}
HOSTSIM_CATCH()

void morv_extension_ack(void) try {
  hostsim::enter_always(__func__);
  ++hostsim::state().extension.acks;
}
HOSTSIM_CATCH()

void morv_extension_enable(void) try {
  hostsim::enter_always(__func__);
  hostsim::state().extension.enabled = true;
}
HOSTSIM_CATCH()

void morv_extension_process(guint timeout) try {
  hostsim::enter_always(__func__, timeout);
  hostsim::ExtensionState &extension = hostsim::state().extension;
  // Returns without waiting, whatever the timeout; the call is only counted and its timeout kept.
  ++extension.processed;
  extension.last_timeout = timeout;
}
HOSTSIM_CATCH()

}  // extern "C"
