// morv.Channel; its record, ChannelObject, is public (include/morv_api.h).
#ifndef MORV_OBJECTS_CHANNEL_H
#define MORV_OBJECTS_CHANNEL_H

#include "include/morv_api.h"

extern PyTypeObject PyMorvChannel_Type;

namespace morv {
inline bool is_channel(PyObject *o) { return PyObject_TypeCheck(o, &PyMorvChannel_Type); }
}  // namespace morv

#endif
