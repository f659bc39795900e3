// Filling and clearing inside the selection, which cutting builds on.
#ifndef HOSTSIM_CORE_EDIT_EDIT_FILL_H
#define HOSTSIM_CORE_EDIT_EDIT_FILL_H

#include "hostsim/core/edit/edit_area.h"

namespace hostsim {

// Clears the drawable inside `area` (edit_area's): to transparency on a layer with alpha, to
// the background colour on one without or with its alpha locked, to 0 on channels and masks.
void clear_area(Drawable &drawable, const EditArea &area);

}  // namespace hostsim

#endif
