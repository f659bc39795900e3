/* The record the gobject module publishes as its _PyGObject_API attribute, and the layout of
 * its boxed values. */
#ifndef MORV_HOST_PYGOBJECT_API_H
#define MORV_HOST_PYGOBJECT_API_H

#include <Python.h>
#include <glib-object.h>

G_BEGIN_DECLS

/* A Python wrapper of a boxed value of the GObject type system. */
typedef struct {
  PyObject_HEAD
  gpointer boxed;
  GType gtype;
  gboolean free_on_dealloc;
} PyGBoxed;

typedef struct {
  PyTypeObject *boxed_type; /* entry 1 */
  PyObject *(*boxed_new)(GType gtype, gpointer boxed, gboolean copy_boxed,
                         gboolean own_ref); /* entry 2 */
  PyTypeObject *enum_type;                  /* entry 3 */
  void *reserved[7];                        /* entries 4 to 10 */
  /* entry 11: reads an enum value of enum_type from an int (a value of the type) or a str
   * (a value's name or nick); 0 on success, else non-zero with TypeError set. */
  gint (*enum_get_value)(GType enum_type, PyObject *object, gint *value);
} PyGObjectAPI;

#define PYGOBJECT_API_NAME "_PyGObject_API"

G_END_DECLS

#endif
