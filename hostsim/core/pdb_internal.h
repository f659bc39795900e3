// Procedural database internals shared by its source files.
#ifndef HOSTSIM_CORE_PDB_INTERNAL_H
#define HOSTSIM_CORE_PDB_INTERNAL_H

#include <string>

#include "hostsim/control.h"
#include "hostsim/pdb.h"

namespace hostsim {

// Called by BuiltinRegistrar while the library loads.
void add_builtin_procedure(Procedure procedure);

// The log's form of record i of `params`: arrays as tuples when the count before them allows.
LogValue log_param_value(const ProcParam *params, gint i);

// Prints a refused request to standard error and leaves it as the pdb error.
void report_refusal(const std::string &message);

std::string format(const char *format, ...) G_GNUC_PRINTF(1, 2);

}  // namespace hostsim

#endif
