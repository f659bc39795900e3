// morv.PixelFetcher: single pixels of a drawable at any coordinates.
#ifndef MORV_PIXELS_PIXEL_FETCHER_H
#define MORV_PIXELS_PIXEL_FETCHER_H

#include "include/morv_api.h"

extern PyTypeObject PyMorvPixelFetcher_Type;

namespace morv {

struct PixelFetcherObject {
  PyObject_HEAD
  MorvPixelFetcher *fetcher;  // null until __init__ has succeeded
  DrawableObject *drawable;   // null until __init__ has succeeded
  int shadow;
  RGBColor bg_color;
  int edge_mode;
  int bpp;
};

}  // namespace morv

#endif
