/* The record the colour module publishes as its _PyMorvColor_API attribute. */
#ifndef MORV_HOST_MORVCOLOR_API_H
#define MORV_HOST_MORVCOLOR_API_H

#include <Python.h>
#include "morv_types.h"

G_BEGIN_DECLS

typedef struct {
  PyTypeObject *rgb_type;                                    /* entry 1 */
  PyObject *(*rgb_object_new)(const RGBColor *color);        /* entry 2: new reference or null */
  void *reserved[6];                                         /* entries 3 to 8: unused, null */
  int (*rgb_from_object)(PyObject *object, RGBColor *color); /* entry 9: "O&" converter */
} MorvColorAPI;

#define MORVCOLOR_API_NAME "_PyMorvColor_API"

G_END_DECLS

#endif
