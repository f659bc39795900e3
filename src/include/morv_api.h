/* Public interface of the morv module for sibling extension modules.
 *
 * morv publishes the record below as morv._PyMorv_API (a CObject on Python 2.7, the capsule
 * "morv._PyMorv_API" on Python 3). A sibling module calls
 * morv_api_import() once (it imports morv) and then builds morv's wrappers through it:
 *
 *     if (morv_api_import() < 0) return;
 *     PyObject *image = morv_api->image_new(image_ID);
 */
#ifndef MORV_API_H
#define MORV_API_H

#include "support/morv_compat.h"

#include "host/morv_types.h"

G_BEGIN_DECLS

typedef struct {
  PyObject_HEAD
  gint32 ID;
} ImageObject;

typedef struct {
  PyObject_HEAD
  gint32 ID;
} DisplayObject;

typedef struct {
  PyObject_HEAD
  gint32 ID;
  MorvDrawable *drawable; /* host handle, null until pixel work needs it; owned */
} DrawableObject;

typedef DrawableObject LayerObject;
typedef DrawableObject ChannelObject;

typedef struct {
  PyObject_HEAD
  gint32 ID;
} VectorsObject;

/* Thirteen entries, in this order. Each constructor returns a new reference, None when the
 * host does not know the ID, or null with an exception set. */
typedef struct {
  PyTypeObject *image_type;
  PyObject *(*image_new)(gint32 ID);
  PyTypeObject *display_type;
  PyObject *(*display_new)(gint32 ID);
  PyTypeObject *drawable_type;
  PyObject *(*drawable_new)(MorvDrawable *drawable, gint32 ID); /* ID ignored with a handle */
  PyTypeObject *layer_type;
  PyObject *(*layer_new)(gint32 ID);
  PyTypeObject *channel_type;
  PyObject *(*channel_new)(gint32 ID);
  PyTypeObject *vectors_type;
  PyObject *(*vectors_new)(gint32 ID);
  PyObject *error; /* morv.error */
} MorvAPI;

#define MORV_API_NAME "_PyMorv_API"

static MorvAPI *morv_api G_GNUC_UNUSED = NULL;

/* Imports morv and reads its record; 0 on success, -1 with an exception set. */
G_GNUC_UNUSED static int morv_api_import(void) {
  PyObject *module = PyImport_ImportModule("morv");
  if (module == NULL) return -1;
  PyObject *record = PyObject_GetAttrString(module, MORV_API_NAME);
  Py_DECREF(module);
  if (record == NULL) return -1;
  morv_api = (MorvAPI *)morv_record_pointer(record, "morv." MORV_API_NAME);
  Py_DECREF(record);
  if (morv_api == NULL) {
    PyErr_SetString(PyExc_RuntimeError, "could not find " MORV_API_NAME " object");
    return -1;
  }
  return 0;
}

G_END_DECLS

#endif
