// The plug-in's callbacks that other parts of the module hand to the host library.
#ifndef MORV_MODULE_LIFECYCLE_H
#define MORV_MODULE_LIFECYCLE_H

#include "host/morv_types.h"

namespace morv {

// Runs one of the plug-in's procedures through the script's `run`; also the callback of every
// temporary procedure. The array handed out belongs to the host library.
void run_callback(const gchar *name, gint32 nparams, const ProcParam *params, gint32 *nreturn_vals,
                  ProcParam **return_vals);

}  // namespace morv

#endif
