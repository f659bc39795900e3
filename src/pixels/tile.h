// morv.Tile: the plug-in's copy of one tile of a drawable.
#ifndef MORV_PIXELS_TILE_H
#define MORV_PIXELS_TILE_H

#include "include/morv_api.h"

extern PyTypeObject PyMorvTile_Type;

namespace morv {

struct TileObject {
  PyObject_HEAD
  MorvTile *tile;
  DrawableObject *drawable;
};

}  // namespace morv

#endif
