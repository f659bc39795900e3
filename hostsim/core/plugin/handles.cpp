// Drawable handles: the plug-in's records of drawables, shared and counted by holder.
#include <memory>

#include "host/libmorv.h"
#include "hostsim/control.h"
#include "hostsim/plugin_pixels.h"
#include "hostsim/store.h"

namespace hostsim {

namespace {

struct HandleState {
  int holders = 0;
};

HandleState &state_of(const MorvDrawable *handle) {
  return *static_cast<HandleState *>(handle->host_private);
}

// The public fields a plug-in reads: the drawable as it is now.
void take_geometry(MorvDrawable &handle, const Drawable &drawable) {
  handle.width = guint(drawable.width);
  handle.height = guint(drawable.height);
  handle.bpp = guint(drawable.pixels.bpp());
  handle.ntile_rows = guint(drawable.pixels.tile_rows());
  handle.ntile_cols = guint(drawable.pixels.tile_cols());
}

}  // namespace

void refresh_handle(const Drawable &drawable) {
  MorvDrawable *handle = Registry::instance().live_handle(drawable.id);
  if (!handle) return;
  retire_tile_copies(handle);
  take_geometry(*handle, drawable);
}

MorvDrawable *Registry::acquire_handle(gint32 drawable_id) {
  Drawable *target = drawable(drawable_id);
  if (!target) return nullptr;
  if (MorvDrawable *live = live_handle(drawable_id)) {
    ++state_of(live).holders;
    return live;
  }
  // Everything that may run out of memory comes before the handle is known, and undoes itself.
  auto state = std::make_unique<HandleState>(HandleState{1});
  MorvDrawable *handle = g_new0(MorvDrawable, 1);
  try {
    handles_[drawable_id] = handle;
    handle_ids_[handle] = drawable_id;
  } catch (const std::exception &) {
    handles_.erase(drawable_id);
    g_free(handle);
    throw;
  }
  handle->drawable_id = drawable_id;
  take_geometry(*handle, *target);
  handle->host_private = state.release();
  return handle;
}

bool Registry::is_live_handle(const MorvDrawable *handle) const {
  return handle && handle_ids_.count(handle) > 0;
}

bool Registry::release_handle(MorvDrawable *handle) {
  // Only addresses found in the index are touched: a stale or foreign pointer is never read.
  if (!is_live_handle(handle)) return false;
  if (--state_of(handle).holders > 0) return true;
  release_tile_copies(handle);
  handles_.erase(handle_ids_[handle]);
  handle_ids_.erase(handle);
  delete &state_of(handle);
  g_free(handle);
  return true;
}

MorvDrawable *Registry::live_handle(gint32 drawable_id) const {
  auto found = handles_.find(drawable_id);
  return found == handles_.end() ? nullptr : found->second;
}

int Registry::handle_holders(const MorvDrawable *handle) const {
  return is_live_handle(handle) ? state_of(handle).holders : 0;
}

Drawable *Registry::drawable_of(const MorvDrawable *handle) {
  if (!is_live_handle(handle)) return nullptr;
  return drawable(handle_ids_.at(handle));
}

}  // namespace hostsim

MorvDrawable *morv_drawable_get(gint32 drawable_ID) try {
  if (hostsim::enter(__func__, drawable_ID)) return nullptr;
  return hostsim::Registry::instance().acquire_handle(drawable_ID);
}
HOSTSIM_CATCH(nullptr)

void morv_drawable_detach(MorvDrawable *drawable) try {
  hostsim::enter_always(__func__, drawable);  // a release cannot fail: faults are not applied
  hostsim::Registry::instance().release_handle(drawable);
}
HOSTSIM_CATCH()
