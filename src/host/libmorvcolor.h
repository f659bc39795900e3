/* The colour library: the RGB colour type. */
#ifndef MORV_HOST_LIBMORVCOLOR_H
#define MORV_HOST_LIBMORVCOLOR_H

#include "morv_types.h"

G_BEGIN_DECLS

/* Boxed GType of RGBColor. */
GType morv_rgb_get_type(void);

/* Sets red, green and blue from bytes; alpha is left as it was. */
void morv_rgb_set_uchar(RGBColor *color, guchar red, guchar green, guchar blue);

G_END_DECLS

#endif
