// morv.Tile: the plug-in's copy of one tile of a drawable.
#include "objects/wrappers.h"
#include "module/types.h"

namespace {
struct TileObject {
  PyObject_HEAD
  MorvTile *tile;
  DrawableObject *drawable;
};
}  // namespace

PyTypeObject PyMorvTile_Type = morv::make_type("morv.Tile", sizeof(TileObject), [](PyTypeObject &type) {
  (void)type;
});
