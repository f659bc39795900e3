// The plug-in's side of a drawable's pixels: the tile copies handed out through a drawable
// handle, and the one view of the pixels that pixel regions and pixel fetchers share. Lives in
// libmorv.
//
// Tile copies. morv_drawable_get_tile gives the copy of one tile of the handle's grid (plain or
// shadow); the copy is loaded from the drawable when its first reference is taken and written
// back when it is flushed or when its last reference goes, if it is dirty. The copies belong to
// the handle and go with its last holder (release_tile_copies writes back the dirty ones first).
// When the drawable's geometry changes (size or bytes per pixel), its operation first writes the
// copies back (write_back_tile_copies), then the handle takes the new geometry (refresh_handle)
// and lets its copies go: the ones still referenced become stale, without pixels, and the tile
// functions refuse them; what is fetched afterwards is cut from the new grid.
//
// The plug-in's view. Pixel regions and fetchers read and write the drawable (or its shadow)
// directly, except where a copy is held (referenced): there they read and write the copy, and a
// write marks it dirty. Host functions (procedures, morv_drawable_get_pixel, saving) see only
// the drawable.
#ifndef HOSTSIM_PLUGIN_PIXELS_H
#define HOSTSIM_PLUGIN_PIXELS_H

#include "host/morv_types.h"
#include "hostsim/store.h"

namespace hostsim {

// The copy of tile (row, col) of the handle's grid, made on first request, not referenced by
// this call. Null for a handle that is not live, a drawable that is gone, a position outside
// the grid, or when the copy's pixels (allocated when it is first referenced) do not fit the
// memory budget. A copy referenced when they no longer fit has no pixels (null data).
MorvTile *tile_copy(MorvDrawable *handle, bool shadow, int row, int col);
// Whether `tile` is a copy of a live handle (the tile functions ignore any other pointer).
bool is_tile_copy(const MorvTile *tile);
// Reference counting and write-back; no-ops for pointers that are not tile copies.
void ref_tile(MorvTile *tile);
void unref_tile(MorvTile *tile, bool dirty);
void flush_tile(MorvTile *tile);
// Writes back every dirty copy of the handle, plain and shadow.
void flush_tile_copies(MorvDrawable *handle);
// The same for the live handle of `drawable`, if any: called before the drawable's geometry
// changes, so that the new pixels are made from what the plug-in wrote.
void write_back_tile_copies(const Drawable &drawable);
// Called once the drawable's pixels were replaced: its live handle, if any, takes the new width,
// height, bytes per pixel and tile grid; the copies it had become stale.
void refresh_handle(const Drawable &drawable);
// The handle's copies become stale (see above); the handle then has none.
void retire_tile_copies(MorvDrawable *handle);

// Rectangle transfers through the plug-in's view of a handle's drawable, `bpp` bytes per pixel
// with rows packed, top row first. A read fills the whole buffer: what lies outside the
// drawable, or cannot be read (handle not live, drawable gone, `bpp` not the drawable's), reads
// as zero bytes. A write changes only what lies inside the drawable. Both are true only when the
// whole rectangle was moved (an empty one included): false tells the caller that part or all of
// it lay outside the drawable or could not be reached, as for a region made before the
// drawable's geometry changed. Negative sizes and a null buffer transfer nothing (false).
bool view_read(MorvDrawable *handle, bool shadow, const Rect &rect, int bpp, guint8 *buffer);
bool view_write(MorvDrawable *handle, bool shadow, const Rect &rect, int bpp, const guint8 *buffer);

// The shadow buffer for writing: allocated on first use; null when memory runs out.
TileStore *shadow_for_write(Drawable &drawable);

}  // namespace hostsim

#endif
