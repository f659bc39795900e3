// morv.PixelFetcher: single pixels of a drawable through the host's pixel fetcher.
#include "objects/wrappers.h"
#include "module/types.h"

namespace {
struct PixelFetcherObject {
  PyObject_HEAD
  MorvPixelFetcher *pf;
  DrawableObject *drawable;
};
}  // namespace

PyTypeObject PyMorvPixelFetcher_Type = morv::make_type("morv.PixelFetcher", sizeof(PixelFetcherObject), [](PyTypeObject &type) {
  (void)type;
});
