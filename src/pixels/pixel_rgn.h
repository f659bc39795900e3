// morv.PixelRgn: a rectangle of a drawable read and written with subscripts.
#ifndef MORV_PIXELS_PIXEL_RGN_H
#define MORV_PIXELS_PIXEL_RGN_H

#include "include/morv_api.h"

extern PyTypeObject PyMorvPixelRgn_Type;

namespace morv {

struct PixelRgnObject {
  PyObject_HEAD
  PixelRgnRecord pr;
  DrawableObject *drawable;
};

}  // namespace morv

#endif
