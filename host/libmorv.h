/* The plug-in library: main loop, procedures, host objects, pixels, context and settings. */
#ifndef MORV_HOST_LIBMORV_H
#define MORV_HOST_LIBMORV_H

#include "morv_types.h"
#include "libmorvbase.h"
#include "libmorvcolor.h"

/* Declares the C functions through which a plug-in checks, creates, measures and deletes host
   objects, which it names by gint32 IDs. The enclosing G_BEGIN_DECLS and G_END_DECLS give the
   functions C linkage, so C and C++ code link to the same names. */
G_BEGIN_DECLS

/* Validity and kind of object IDs. */
gboolean morv_image_is_valid(gint32 image_ID);
gboolean morv_display_is_valid(gint32 display_ID);
gboolean morv_vectors_is_valid(gint32 vectors_ID);
/* The drawable constructors in wrappers.cpp ask this before they ask for the kind. */
gboolean morv_drawable_is_valid(gint32 drawable_ID);
gboolean morv_drawable_is_layer(gint32 drawable_ID);
gboolean morv_drawable_is_layer_mask(gint32 drawable_ID);
gboolean morv_drawable_is_channel(gint32 drawable_ID);

/* Images. */
gint32 morv_image_new(gint width, gint height, gint type);
gboolean morv_image_delete(gint32 image_ID);
gint morv_image_width(gint32 image_ID);
gint morv_image_height(gint32 image_ID);
gint morv_image_base_type(gint32 image_ID);
gchar *morv_image_get_name(gint32 image_ID);

/* Layers and channels. */
gint32 morv_layer_new(gint32 image_ID, const gchar *name, gint width, gint height, gint type,
                      gdouble opacity, gint mode);
gint32 morv_channel_new(gint32 image_ID, const gchar *name, gint width, gint height,
                        gdouble opacity, const RGBColor *color);

/* Drawables and their handles. */
gboolean morv_drawable_delete(gint32 drawable_ID);
/* Callers have to allow for a null result, as drawable_pixel_handle does. Each wrapper that gets a
   handle here gives it back with one morv_drawable_detach. */
MorvDrawable *morv_drawable_get(gint32 drawable_ID);
void morv_drawable_detach(MorvDrawable *drawable);

/* Displays. */
gint32 morv_display_new(gint32 image_ID);
gboolean morv_display_delete(gint32 display_ID);

/* Vectors. */
gint32 morv_vectors_new(gint32 image_ID, const gchar *name);

G_END_DECLS

#endif
