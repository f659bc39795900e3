// The checks of the effect filters' numeric arguments (effects.cpp), apart from the run of a
// filter, for the procedures that make layers too (drop_shadow.cpp).
#ifndef HOSTSIM_CORE_FILTERS_EFFECT_ARGUMENTS_H
#define HOSTSIM_CORE_FILTERS_EFFECT_ARGUMENTS_H

#include "hostsim/pdb.h"

namespace hostsim {

// Argument `index` of the run, called `name`: a number from `low` to `high`. False, with the
// calling error "PROCEDURE: NAME must be from LOW to HIGH, not V" in `status`, when it is not.
bool float_argument(ProcCall &call, int index, const char *name, double low, double high,
                    double &value, MorvStatus &status);
bool int_argument(ProcCall &call, int index, const char *name, int low, int high, int &value,
                  MorvStatus &status);
// A 0-or-1 argument (pdb/operation.h, whose parameter helpers this family's do not mix with).
bool flag_argument(ProcCall &call, int index, const char *name, bool &value, MorvStatus &status);

}  // namespace hostsim

#endif
