// Every type object of the module.
#ifndef MORV_MODULE_TYPES_H
#define MORV_MODULE_TYPES_H

#include <Python.h>

// Declares the Python type objects that the module's sources share, so that code in one file can
// check arguments against, or derive from, a type defined in another, as morv.Channel derives from
// PyMorvDrawable_Type.
extern PyTypeObject PyMorvPDB_Type;
extern PyTypeObject PyMorvPDBFunction_Type;
extern PyTypeObject PyMorvImage_Type;
extern PyTypeObject PyMorvDisplay_Type;
extern PyTypeObject PyMorvDrawable_Type;
extern PyTypeObject PyMorvLayer_Type;
extern PyTypeObject PyMorvChannel_Type;
extern PyTypeObject PyMorvTile_Type;
extern PyTypeObject PyMorvPixelRgn_Type;
extern PyTypeObject PyMorvParasite_Type;
extern PyTypeObject PyMorvVectorsStroke_Type;
extern PyTypeObject PyMorvVectorsBezierStroke_Type;
extern PyTypeObject PyMorvVectors_Type;
extern PyTypeObject PyMorvPixelFetcher_Type;

#endif
