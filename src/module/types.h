// Every type object of the module, each declared in its own file's header.
#ifndef MORV_MODULE_TYPES_H
#define MORV_MODULE_TYPES_H

#include "objects/channel.h"
#include "objects/display.h"
#include "objects/drawable.h"
#include "objects/image.h"
#include "objects/layer.h"
#include "objects/parasite.h"
#include "objects/vectors.h"
#include "pdb/pdb.h"
#include "pdb/procedure.h"
#include "pixels/pixel_fetcher.h"
#include "pixels/pixel_rgn.h"
#include "pixels/tile.h"

#endif
