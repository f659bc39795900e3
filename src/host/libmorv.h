/* The plug-in library: main loop, procedures, host objects, pixels, context and settings. */
#ifndef MORV_HOST_LIBMORV_H
#define MORV_HOST_LIBMORV_H

#include "libmorvbase.h"
#include "libmorvcolor.h"
#include "morv_types.h"

G_BEGIN_DECLS

/* Plug-in main loop; morv_main reads the host's arguments from argv[1:]. */
gint morv_main(const PlugInCallbacks *info, gint argc, gchar **argv);
void morv_quit(void) G_GNUC_NORETURN;
void morv_message(const gchar *message);

/* Procedure registration. The install calls take ownership of both definition arrays and
 * their strings; menu_label and image_types may be null. */
void morv_install_procedure(const gchar *name, const gchar *blurb, const gchar *help,
                            const gchar *author, const gchar *copyright, const gchar *date,
                            const gchar *menu_label, const gchar *image_types, gint type,
                            gint n_params, gint n_return_vals, ProcParamDef *params,
                            ProcParamDef *return_vals);
void morv_install_temp_proc(const gchar *name, const gchar *blurb, const gchar *help,
                            const gchar *author, const gchar *copyright, const gchar *date,
                            const gchar *menu_label, const gchar *image_types, gint type,
                            gint n_params, gint n_return_vals, ProcParamDef *params,
                            ProcParamDef *return_vals, MorvRunProc run_proc);
void morv_uninstall_temp_proc(const gchar *name);
void morv_register_magic_load_handler(const gchar *procedure_name, const gchar *extensions,
                                      const gchar *prefixes, const gchar *magics);
void morv_register_load_handler(const gchar *procedure_name, const gchar *extensions,
                                const gchar *prefixes);
void morv_register_save_handler(const gchar *procedure_name, const gchar *extensions,
                                const gchar *prefixes);
void morv_plugin_domain_register(const gchar *domain_name, const gchar *domain_path);
void morv_plugin_menu_register(const gchar *procedure_name, const gchar *menu_path);

/* Procedure calls: the returned array starts with the status record and is released with
 * morv_destroy_params. morv_run_procedure takes type/value pairs ended by PARAM_END. */
ProcParam *morv_run_procedure(const gchar *name, gint *nreturn_vals, ...);
ProcParam *morv_run_procedure2(const gchar *name, gint *nreturn_vals, gint nparams,
                               const ProcParam *params);
void morv_destroy_params(ProcParam *params, gint nparams);
void morv_destroy_paramdefs(ProcParamDef *paramdefs, gint nparams);
const gchar *morv_get_pdb_error(void);

/* Procedure information and search; the caller owns every string and array returned. */
gboolean morv_procedural_db_proc_info(const gchar *name, gchar **blurb, gchar **help,
                                      gchar **author, gchar **copyright, gchar **date,
                                      gint *proc_type, gint *num_args, gint *num_values,
                                      ProcParamDef **args, ProcParamDef **return_vals);
gboolean morv_procedural_db_query(const gchar *name_regexp, const gchar *blurb_regexp,
                                  const gchar *help_regexp, const gchar *author_regexp,
                                  const gchar *copyright_regexp, const gchar *date_regexp,
                                  const gchar *proc_type_regexp, gint *num_matches,
                                  gchar ***procedure_names);

/* Validity and kind of object IDs. */
gboolean morv_image_is_valid(gint32 image_ID);
gboolean morv_display_is_valid(gint32 display_ID);
gboolean morv_vectors_is_valid(gint32 vectors_ID);
gboolean morv_drawable_is_valid(gint32 drawable_ID);
gboolean morv_drawable_is_layer(gint32 drawable_ID);
gboolean morv_drawable_is_layer_mask(gint32 drawable_ID);
gboolean morv_drawable_is_channel(gint32 drawable_ID);

/* Images: creation, deletion and listing. */
gint32 morv_image_new(gint width, gint height, gint type);
gboolean morv_image_delete(gint32 image_ID);
gint32 *morv_image_list(gint *num_images);
gint32 morv_image_duplicate(gint32 image_ID);

/* Image properties. */
gint morv_image_width(gint32 image_ID);
gint morv_image_height(gint32 image_ID);
gint morv_image_base_type(gint32 image_ID);
gchar *morv_image_get_name(gint32 image_ID);
gchar *morv_image_get_filename(gint32 image_ID);
gboolean morv_image_set_filename(gint32 image_ID, const gchar *filename);
gboolean morv_image_is_dirty(gint32 image_ID);
gboolean morv_image_clean_all(gint32 image_ID);
gboolean morv_image_free_shadow(gint32 image_ID);
gboolean morv_image_get_resolution(gint32 image_ID, gdouble *xresolution, gdouble *yresolution);
gboolean morv_image_set_resolution(gint32 image_ID, gdouble xresolution, gdouble yresolution);
gint morv_image_get_unit(gint32 image_ID);
gboolean morv_image_set_unit(gint32 image_ID, gint unit);
gint morv_image_get_tattoo_state(gint32 image_ID);
gboolean morv_image_set_tattoo_state(gint32 image_ID, gint tattoo_state);

/* Image colormap: 3 bytes per colour, counted in colours. */
guchar *morv_image_get_colormap(gint32 image_ID, gint *num_colors);
gboolean morv_image_set_colormap(gint32 image_ID, const guchar *colormap, gint num_colors);

/* Image colour profiles: every layer's pixels converted from the image's "icc-profile"
 * parasite (sRGB without one) to the profile given (num_bytes 0: sRGB) or to sRGB, with a
 * rendering intent 0 to 3; the parasite then holds the destination profile. */
gboolean morv_image_convert_color_profile(gint32 image_ID, gint num_bytes, const guint8 *profile,
                                          gint intent, gboolean black_point_compensation);
gboolean morv_image_convert_srgb(gint32 image_ID, gint intent);

/* Mode conversion and histograms. The conversions change the image's base type and every
 * layer's type, alpha kept (layer masks and channels stay); an image already of the type asked
 * for is refused. convert_indexed: dither_type, palette_type and alpha_mode are the
 * CONVERT_DITHER_, CONVERT_PALETTE_ and CONVERT_ALPHA_ codes; num_cols (2 to 256) is read for a
 * generated palette, num_bytes and colormap (red, green, blue bytes) for CONVERT_PALETTE_CUSTOM.
 * The histogram of a HISTOGRAM_ channel inside the selection over the values start_range to
 * end_range (0 to 255); any output pointer may be null. */
gboolean morv_image_convert_rgb(gint32 image_ID);
gboolean morv_image_convert_grayscale(gint32 image_ID);
gboolean morv_image_convert_indexed(gint32 image_ID, gint dither_type, gint palette_type,
                                    gint num_cols, gint alpha_mode, gboolean remove_unused,
                                    gint num_bytes, const guchar *colormap);
gboolean morv_drawable_histogram(gint32 drawable_ID, gint channel, gint start_range, gint end_range,
                                 gdouble *mean, gdouble *std_dev, gdouble *median, gdouble *pixels,
                                 gdouble *count, gdouble *percentile);

/* Image layer, channel and vectors stacks. */
gint32 *morv_image_get_layers(gint32 image_ID, gint *num_layers);
gint32 *morv_image_get_channels(gint32 image_ID, gint *num_channels);
gint32 *morv_image_get_vectors(gint32 image_ID, gint *num_vectors);
gboolean morv_image_add_layer(gint32 image_ID, gint32 layer_ID, gint position);
gboolean morv_image_add_channel(gint32 image_ID, gint32 channel_ID, gint position);
gboolean morv_image_remove_layer(gint32 image_ID, gint32 layer_ID);
gboolean morv_image_remove_channel(gint32 image_ID, gint32 channel_ID);
gboolean morv_image_raise_layer(gint32 image_ID, gint32 layer_ID);
gboolean morv_image_lower_layer(gint32 image_ID, gint32 layer_ID);
gboolean morv_image_raise_layer_to_top(gint32 image_ID, gint32 layer_ID);
gboolean morv_image_lower_layer_to_bottom(gint32 image_ID, gint32 layer_ID);
gboolean morv_image_raise_channel(gint32 image_ID, gint32 channel_ID);
gboolean morv_image_lower_channel(gint32 image_ID, gint32 channel_ID);
gint32 morv_image_merge_visible_layers(gint32 image_ID, gint merge_type);
gint32 morv_image_merge_down(gint32 image_ID, gint32 merge_layer_ID, gint merge_type);
gint32 morv_image_flatten(gint32 image_ID);
gint32 morv_image_pick_correlate_layer(gint32 image_ID, gint x, gint y);
gint32 morv_image_get_layer_by_tattoo(gint32 image_ID, gint tattoo);
gint32 morv_image_get_channel_by_tattoo(gint32 image_ID, gint tattoo);

/* Image active and floating drawables and the selection (-1 when there is none). */
gint32 morv_image_get_active_layer(gint32 image_ID);
gboolean morv_image_set_active_layer(gint32 image_ID, gint32 layer_ID);
gint32 morv_image_get_active_channel(gint32 image_ID);
gboolean morv_image_set_active_channel(gint32 image_ID, gint32 channel_ID);
gboolean morv_image_unset_active_channel(gint32 image_ID);
gint32 morv_image_get_active_drawable(gint32 image_ID);
gint32 morv_image_get_floating_sel(gint32 image_ID);
gint32 morv_image_floating_sel_attached_to(gint32 image_ID);
gint32 morv_image_get_selection(gint32 image_ID);

/* Image geometry. */
gboolean morv_image_resize(gint32 image_ID, gint new_width, gint new_height, gint offset_x,
                           gint offset_y);
gboolean morv_image_resize_to_layers(gint32 image_ID);
gboolean morv_image_scale(gint32 image_ID, gint new_width, gint new_height);
gboolean morv_image_scale_full(gint32 image_ID, gint new_width, gint new_height,
                               gint interpolation);
gboolean morv_image_crop(gint32 image_ID, gint new_width, gint new_height, gint offset_x,
                         gint offset_y);

/* Image components. */
gboolean morv_image_get_component_active(gint32 image_ID, gint component);
gboolean morv_image_set_component_active(gint32 image_ID, gint component, gboolean active);
gboolean morv_image_get_component_visible(gint32 image_ID, gint component);
gboolean morv_image_set_component_visible(gint32 image_ID, gint component, gboolean visible);

/* Image guides. */
gint32 morv_image_add_hguide(gint32 image_ID, gint yposition);
gint32 morv_image_add_vguide(gint32 image_ID, gint xposition);
gboolean morv_image_delete_guide(gint32 image_ID, gint32 guide_ID);
gint32 morv_image_find_next_guide(gint32 image_ID, gint32 guide_ID);
gint morv_image_get_guide_orientation(gint32 image_ID, gint32 guide_ID);
gint morv_image_get_guide_position(gint32 image_ID, gint32 guide_ID);

/* Image undo. */
gboolean morv_image_undo_disable(gint32 image_ID);
gboolean morv_image_undo_enable(gint32 image_ID);
gboolean morv_image_undo_is_enabled(gint32 image_ID);
gboolean morv_image_undo_freeze(gint32 image_ID);
gboolean morv_image_undo_thaw(gint32 image_ID);
gboolean morv_image_undo_group_start(gint32 image_ID);
gboolean morv_image_undo_group_end(gint32 image_ID);

/* Image parasites: find returns a new record or null; list returns new names. */
MorvParasite *morv_image_parasite_find(gint32 image_ID, const gchar *name);
gboolean morv_image_parasite_attach(gint32 image_ID, const MorvParasite *parasite);
gboolean morv_image_attach_new_parasite(gint32 image_ID, const gchar *name, guint32 flags,
                                        guint32 size, gconstpointer data);
gboolean morv_image_parasite_detach(gint32 image_ID, const gchar *name);
gboolean morv_image_parasite_list(gint32 image_ID, gint *num_parasites, gchar ***parasites);

/* Drawables: deletion and the handle used for tile work. */
gboolean morv_drawable_delete(gint32 drawable_ID);
MorvDrawable *morv_drawable_get(gint32 drawable_ID);
void morv_drawable_detach(MorvDrawable *drawable);
void morv_drawable_flush(MorvDrawable *drawable);

/* Drawable tiles: the plug-in's own copies, row/col in tiles, x/y in pixels. */
MorvTile *morv_drawable_get_tile(MorvDrawable *drawable, gboolean shadow, gint row, gint col);
MorvTile *morv_drawable_get_tile2(MorvDrawable *drawable, gboolean shadow, gint x, gint y);

/* Drawable properties. */
gchar *morv_drawable_get_name(gint32 drawable_ID);
gboolean morv_drawable_set_name(gint32 drawable_ID, const gchar *name);
gint morv_drawable_width(gint32 drawable_ID);
gint morv_drawable_height(gint32 drawable_ID);
gint morv_drawable_bpp(gint32 drawable_ID);
gint morv_drawable_type(gint32 drawable_ID);
gint morv_drawable_type_with_alpha(gint32 drawable_ID);
gboolean morv_drawable_has_alpha(gint32 drawable_ID);
gboolean morv_drawable_is_rgb(gint32 drawable_ID);
gboolean morv_drawable_is_gray(gint32 drawable_ID);
gboolean morv_drawable_is_indexed(gint32 drawable_ID);
gint32 morv_drawable_get_image(gint32 drawable_ID);
gboolean morv_drawable_offsets(gint32 drawable_ID, gint *offset_x, gint *offset_y);
gboolean morv_drawable_mask_bounds(gint32 drawable_ID, gint *x1, gint *y1, gint *x2, gint *y2);
gboolean morv_drawable_mask_intersect(gint32 drawable_ID, gint *x, gint *y, gint *width,
                                      gint *height);
gboolean morv_drawable_get_linked(gint32 drawable_ID);
gboolean morv_drawable_set_linked(gint32 drawable_ID, gboolean linked);
gint morv_drawable_get_tattoo(gint32 drawable_ID);
gboolean morv_drawable_set_tattoo(gint32 drawable_ID, gint tattoo);
gboolean morv_drawable_get_visible(gint32 drawable_ID);
gboolean morv_drawable_set_visible(gint32 drawable_ID, gboolean visible);

/* Drawable pixels and shadow; get_pixel returns a new array of num_channels bytes. */
gboolean morv_drawable_update(gint32 drawable_ID, gint x, gint y, gint width, gint height);
gboolean morv_drawable_merge_shadow(gint32 drawable_ID, gboolean undo);
gboolean morv_drawable_free_shadow(gint32 drawable_ID);
gboolean morv_drawable_fill(gint32 drawable_ID, gint fill_type);
gboolean morv_drawable_offset(gint32 drawable_ID, gboolean wrap_around, gint fill_type,
                              gint offset_x, gint offset_y);
guint8 *morv_drawable_get_pixel(gint32 drawable_ID, gint x, gint y, gint *num_channels);
gboolean morv_drawable_set_pixel(gint32 drawable_ID, gint x, gint y, gint num_channels,
                                 const guint8 *pixel);

/* Drawable parasites. */
MorvParasite *morv_drawable_parasite_find(gint32 drawable_ID, const gchar *name);
gboolean morv_drawable_parasite_attach(gint32 drawable_ID, const MorvParasite *parasite);
gboolean morv_drawable_attach_new_parasite(gint32 drawable_ID, const gchar *name, guint32 flags,
                                           guint32 size, gconstpointer data);
gboolean morv_drawable_parasite_detach(gint32 drawable_ID, const gchar *name);
gboolean morv_drawable_parasite_list(gint32 drawable_ID, gint *num_parasites, gchar ***parasites);

/* Drawable transforms: each returns the transformed drawable's ID, or -1. */
gint32 morv_drawable_transform_flip(gint32 drawable_ID, gdouble x0, gdouble y0, gdouble x1,
                                    gdouble y1, gint transform_direction, gint interpolation,
                                    gboolean supersample, gint recursion_level, gint clip_result);
gint32 morv_drawable_transform_flip_simple(gint32 drawable_ID, gint flip_type, gboolean auto_center,
                                           gdouble axis, gint clip_result);
gint32 morv_drawable_transform_flip_default(gint32 drawable_ID, gdouble x0, gdouble y0, gdouble x1,
                                            gdouble y1, gboolean interpolate, gint clip_result);
gint32 morv_drawable_transform_perspective(gint32 drawable_ID, gdouble x0, gdouble y0, gdouble x1,
                                           gdouble y1, gdouble x2, gdouble y2, gdouble x3,
                                           gdouble y3, gint transform_direction, gint interpolation,
                                           gboolean supersample, gint recursion_level,
                                           gint clip_result);
gint32 morv_drawable_transform_perspective_default(gint32 drawable_ID, gdouble x0, gdouble y0,
                                                   gdouble x1, gdouble y1, gdouble x2, gdouble y2,
                                                   gdouble x3, gdouble y3, gboolean interpolate,
                                                   gint clip_result);
gint32 morv_drawable_transform_rotate(gint32 drawable_ID, gdouble angle, gboolean auto_center,
                                      gint center_x, gint center_y, gint transform_direction,
                                      gint interpolation, gboolean supersample,
                                      gint recursion_level, gint clip_result);
gint32 morv_drawable_transform_rotate_simple(gint32 drawable_ID, gint rotate_type,
                                             gboolean auto_center, gint center_x, gint center_y,
                                             gint clip_result);
gint32 morv_drawable_transform_rotate_default(gint32 drawable_ID, gdouble angle,
                                              gboolean auto_center, gint center_x, gint center_y,
                                              gboolean interpolate, gint clip_result);
gint32 morv_drawable_transform_scale(gint32 drawable_ID, gdouble x0, gdouble y0, gdouble x1,
                                     gdouble y1, gint transform_direction, gint interpolation,
                                     gboolean supersample, gint recursion_level, gint clip_result);
gint32 morv_drawable_transform_scale_default(gint32 drawable_ID, gdouble x0, gdouble y0, gdouble x1,
                                             gdouble y1, gboolean interpolate, gint clip_result);
gint32 morv_drawable_transform_shear(gint32 drawable_ID, gint shear_type, gdouble magnitude,
                                     gint transform_direction, gint interpolation,
                                     gboolean supersample, gint recursion_level, gint clip_result);
gint32 morv_drawable_transform_shear_default(gint32 drawable_ID, gint shear_type, gdouble magnitude,
                                             gboolean interpolate, gint clip_result);
gint32 morv_drawable_transform_2d(gint32 drawable_ID, gdouble source_x, gdouble source_y,
                                  gdouble scale_x, gdouble scale_y, gdouble angle, gdouble dest_x,
                                  gdouble dest_y, gint transform_direction, gint interpolation,
                                  gboolean supersample, gint recursion_level, gint clip_result);
gint32 morv_drawable_transform_2d_default(gint32 drawable_ID, gdouble source_x, gdouble source_y,
                                          gdouble scale_x, gdouble scale_y, gdouble angle,
                                          gdouble dest_x, gdouble dest_y, gboolean interpolate,
                                          gint clip_result);
gint32 morv_drawable_transform_matrix(gint32 drawable_ID, gdouble coeff_0_0, gdouble coeff_0_1,
                                      gdouble coeff_0_2, gdouble coeff_1_0, gdouble coeff_1_1,
                                      gdouble coeff_1_2, gdouble coeff_2_0, gdouble coeff_2_1,
                                      gdouble coeff_2_2, gint transform_direction,
                                      gint interpolation, gboolean supersample,
                                      gint recursion_level, gint clip_result);
gint32 morv_drawable_transform_matrix_default(gint32 drawable_ID, gdouble coeff_0_0,
                                              gdouble coeff_0_1, gdouble coeff_0_2,
                                              gdouble coeff_1_0, gdouble coeff_1_1,
                                              gdouble coeff_1_2, gdouble coeff_2_0,
                                              gdouble coeff_2_1, gdouble coeff_2_2,
                                              gboolean interpolate, gint clip_result);

/* Layers. */
gint32 morv_layer_new(gint32 image_ID, const gchar *name, gint width, gint height, gint type,
                      gdouble opacity, gint mode);
gint32 morv_layer_copy(gint32 layer_ID, gboolean add_alpha);
gboolean morv_layer_add_alpha(gint32 layer_ID);
gboolean morv_layer_resize(gint32 layer_ID, gint new_width, gint new_height, gint offset_x,
                           gint offset_y);
gboolean morv_layer_resize_to_image_size(gint32 layer_ID);
gboolean morv_layer_scale(gint32 layer_ID, gint new_width, gint new_height, gboolean local_origin);
gboolean morv_layer_scale_full(gint32 layer_ID, gint new_width, gint new_height,
                               gboolean local_origin, gint interpolation);
gboolean morv_layer_translate(gint32 layer_ID, gint offset_x, gint offset_y);
gboolean morv_layer_set_offsets(gint32 layer_ID, gint offset_x, gint offset_y);
gboolean morv_layer_is_floating_sel(gint32 layer_ID);
gint morv_layer_get_mode(gint32 layer_ID);
gboolean morv_layer_set_mode(gint32 layer_ID, gint mode);
gdouble morv_layer_get_opacity(gint32 layer_ID);
gboolean morv_layer_set_opacity(gint32 layer_ID, gdouble opacity);
gboolean morv_layer_get_lock_alpha(gint32 layer_ID);
gboolean morv_layer_set_lock_alpha(gint32 layer_ID, gboolean lock_alpha);

/* Layer masks: create_mask and get_mask return a channel ID, or -1. */
gint32 morv_layer_create_mask(gint32 layer_ID, gint mask_type);
gboolean morv_layer_add_mask(gint32 layer_ID, gint32 mask_ID);
gboolean morv_layer_remove_mask(gint32 layer_ID, gint mode);
gint32 morv_layer_get_mask(gint32 layer_ID);
gboolean morv_layer_get_apply_mask(gint32 layer_ID);
gboolean morv_layer_set_apply_mask(gint32 layer_ID, gboolean apply_mask);
gboolean morv_layer_get_edit_mask(gint32 layer_ID);
gboolean morv_layer_set_edit_mask(gint32 layer_ID, gboolean edit_mask);
gboolean morv_layer_get_show_mask(gint32 layer_ID);
gboolean morv_layer_set_show_mask(gint32 layer_ID, gboolean show_mask);

/* Channels. */
gint32 morv_channel_new(gint32 image_ID, const gchar *name, gint width, gint height,
                        gdouble opacity, const RGBColor *color);
gint32 morv_channel_copy(gint32 channel_ID);
gboolean morv_channel_combine_masks(gint32 channel1_ID, gint32 channel2_ID, gint operation,
                                    gint offset_x, gint offset_y);
gboolean morv_channel_get_color(gint32 channel_ID, RGBColor *color);
gboolean morv_channel_set_color(gint32 channel_ID, const RGBColor *color);
gdouble morv_channel_get_opacity(gint32 channel_ID);
gboolean morv_channel_set_opacity(gint32 channel_ID, gdouble opacity);
gboolean morv_channel_get_show_masked(gint32 channel_ID);
gboolean morv_channel_set_show_masked(gint32 channel_ID, gboolean show_masked);

/* Selections: the selection tools (operation: a channel operation code; select_criterion: a
   select criterion code) and the bucket fill, which fills the region of a point's colour. */
gboolean morv_selection_all(gint32 image_ID);
gboolean morv_selection_none(gint32 image_ID);
gboolean morv_selection_invert(gint32 image_ID);
gboolean morv_selection_sharpen(gint32 image_ID);
gboolean morv_selection_flood(gint32 image_ID);
gboolean morv_selection_grow(gint32 image_ID, gint steps);
gboolean morv_selection_shrink(gint32 image_ID, gint steps);
gboolean morv_selection_border(gint32 image_ID, gint radius);
gboolean morv_selection_feather(gint32 image_ID, gdouble radius);
gboolean morv_selection_bounds(gint32 image_ID, gboolean *non_empty, gint *x1, gint *y1, gint *x2,
                               gint *y2);
gint morv_selection_value(gint32 image_ID, gint x, gint y);
gint32 morv_selection_save(gint32 image_ID);
gboolean morv_selection_load(gint32 channel_ID, gint operation);
gint32 morv_selection_float(gint32 drawable_ID, gint offset_x, gint offset_y);
gboolean morv_image_select_rectangle(gint32 image_ID, gint operation, gdouble x, gdouble y,
                                     gdouble width, gdouble height, gboolean antialias,
                                     gdouble feather_radius);
gboolean morv_image_select_round_rectangle(gint32 image_ID, gint operation, gdouble x, gdouble y,
                                           gdouble width, gdouble height, gdouble corner_radius_x,
                                           gdouble corner_radius_y, gboolean antialias,
                                           gdouble feather_radius);
gboolean morv_image_select_ellipse(gint32 image_ID, gint operation, gdouble x, gdouble y,
                                   gdouble width, gdouble height, gboolean antialias,
                                   gdouble feather_radius);
gboolean morv_image_select_polygon(gint32 image_ID, gint operation, gint num_coords,
                                   const gdouble *points, gboolean antialias,
                                   gdouble feather_radius);
gboolean morv_image_select_item(gint32 image_ID, gint operation, gint32 item_ID);
gboolean morv_image_select_color(gint32 image_ID, gint operation, gint32 drawable_ID,
                                 const RGBColor *color, gdouble threshold, gint select_criterion,
                                 gboolean sample_merged, gboolean antialias,
                                 gdouble feather_radius);
gboolean morv_image_select_contiguous_color(gint32 image_ID, gint operation, gint32 drawable_ID,
                                            gdouble x, gdouble y, gdouble threshold,
                                            gint select_criterion, gboolean sample_merged,
                                            gboolean antialias, gdouble feather_radius);
gboolean morv_edit_bucket_fill(gint32 drawable_ID, gint fill_mode, gdouble x, gdouble y,
                               gdouble threshold, gboolean sample_merged);

/* Displays. */
gint32 morv_display_new(gint32 image_ID);
gboolean morv_display_delete(gint32 display_ID);
gint32 morv_default_display(void);
gboolean morv_displays_flush(void);
gboolean morv_displays_reconnect(gint32 old_image_ID, gint32 new_image_ID);

/* Vectors. */
gint32 morv_vectors_new(gint32 image_ID, const gchar *name);
gint32 morv_vectors_get_image(gint32 vectors_ID);
gchar *morv_vectors_get_name(gint32 vectors_ID);
gboolean morv_vectors_set_name(gint32 vectors_ID, const gchar *name);
gboolean morv_vectors_get_visible(gint32 vectors_ID);
gboolean morv_vectors_set_visible(gint32 vectors_ID, gboolean visible);
gboolean morv_vectors_get_linked(gint32 vectors_ID);
gboolean morv_vectors_set_linked(gint32 vectors_ID, gboolean linked);
gint morv_vectors_get_tattoo(gint32 vectors_ID);
gboolean morv_vectors_set_tattoo(gint32 vectors_ID, gint tattoo);
gint32 *morv_vectors_get_strokes(gint32 vectors_ID, gint *num_strokes);
gboolean morv_vectors_remove_stroke(gint32 vectors_ID, gint32 stroke_ID);
gboolean morv_vectors_to_selection(gint32 vectors_ID, gint operation, gboolean antialias,
                                   gboolean feather, gdouble feather_radius_x,
                                   gdouble feather_radius_y);

/* Vectors import from SVG: on success a new array of num_vectors IDs. */
gboolean morv_vectors_import_from_file(gint32 image_ID, const gchar *filename, gboolean merge,
                                       gboolean scale, gint *num_vectors, gint32 **vectors_ids);
gboolean morv_vectors_import_from_string(gint32 image_ID, const gchar *string, gint length,
                                         gboolean merge, gboolean scale, gint *num_vectors,
                                         gint32 **vectors_ids);

/* Vectors parasites. */
MorvParasite *morv_vectors_parasite_find(gint32 vectors_ID, const gchar *name);
gboolean morv_vectors_parasite_attach(gint32 vectors_ID, const MorvParasite *parasite);
gboolean morv_vectors_parasite_detach(gint32 vectors_ID, const gchar *name);
gboolean morv_vectors_parasite_list(gint32 vectors_ID, gint *num_parasites, gchar ***parasites);

/* Strokes; the coordinate arrays returned are new and released with g_free. */
gdouble morv_vectors_stroke_get_length(gint32 vectors_ID, gint32 stroke_ID, gdouble precision);
gboolean morv_vectors_stroke_get_point_at_dist(gint32 vectors_ID, gint32 stroke_ID, gdouble dist,
                                               gdouble precision, gdouble *x, gdouble *y,
                                               gdouble *slope, gboolean *valid);
gint morv_vectors_stroke_get_points(gint32 vectors_ID, gint32 stroke_ID, gint *num_points,
                                    gdouble **controlpoints, gboolean *closed);
gdouble *morv_vectors_stroke_interpolate(gint32 vectors_ID, gint32 stroke_ID, gdouble precision,
                                         gint *num_coords, gboolean *closed);
gboolean morv_vectors_stroke_close(gint32 vectors_ID, gint32 stroke_ID);
gboolean morv_vectors_stroke_translate(gint32 vectors_ID, gint32 stroke_ID, gint off_x, gint off_y);
gboolean morv_vectors_stroke_scale(gint32 vectors_ID, gint32 stroke_ID, gdouble scale_x,
                                   gdouble scale_y);
gboolean morv_vectors_stroke_rotate(gint32 vectors_ID, gint32 stroke_ID, gdouble center_x,
                                    gdouble center_y, gdouble angle);
gboolean morv_vectors_stroke_flip(gint32 vectors_ID, gint32 stroke_ID, gint flip_type,
                                  gdouble axis);
gboolean morv_vectors_stroke_flip_free(gint32 vectors_ID, gint32 stroke_ID, gdouble x1, gdouble y1,
                                       gdouble x2, gdouble y2);

/* Bezier strokes: the new_ calls return the new stroke's ID. */
gint32 morv_vectors_bezier_stroke_new_moveto(gint32 vectors_ID, gdouble x0, gdouble y0);
gint32 morv_vectors_bezier_stroke_new_ellipse(gint32 vectors_ID, gdouble x0, gdouble y0,
                                              gdouble radius_x, gdouble radius_y, gdouble angle);
/* A new stroke from num_coords coordinates laid out as morv_vectors_stroke_get_points gives
   them: x and y of three control points (incoming handle, anchor, outgoing handle) per anchor. */
gint32 morv_vectors_stroke_new_from_points(gint32 vectors_ID, gint num_coords,
                                           const gdouble *coords, gboolean closed);
gboolean morv_vectors_bezier_stroke_lineto(gint32 vectors_ID, gint32 stroke_ID, gdouble x0,
                                           gdouble y0);
gboolean morv_vectors_bezier_stroke_conicto(gint32 vectors_ID, gint32 stroke_ID, gdouble x0,
                                            gdouble y0, gdouble x1, gdouble y1);
gboolean morv_vectors_bezier_stroke_cubicto(gint32 vectors_ID, gint32 stroke_ID, gdouble x0,
                                            gdouble y0, gdouble x1, gdouble y1, gdouble x2,
                                            gdouble y2);

/* Editing, inside the image's selection (all of a drawable when nothing is selected). Named
 * copies and renames return the name the buffer took as a new string (null on failure); the
 * buffer list is a new array of new names; the buffer queries give -1 for an unknown name. */
gboolean morv_edit_fill(gint32 drawable_ID, gint fill_type);
gboolean morv_edit_clear(gint32 drawable_ID);
gboolean morv_edit_copy(gint32 drawable_ID);
gboolean morv_edit_cut(gint32 drawable_ID);
gboolean morv_edit_copy_visible(gint32 image_ID);
gint32 morv_edit_paste(gint32 drawable_ID, gboolean paste_into);
gint32 morv_edit_paste_as_new_image(void);
gchar *morv_edit_named_copy(gint32 drawable_ID, const gchar *buffer_name);
gchar *morv_edit_named_cut(gint32 drawable_ID, const gchar *buffer_name);
gchar *morv_edit_named_copy_visible(gint32 image_ID, const gchar *buffer_name);
gint32 morv_edit_named_paste(gint32 drawable_ID, const gchar *buffer_name, gboolean paste_into);
gint32 morv_edit_named_paste_as_new_image(const gchar *buffer_name);
gchar **morv_buffers_get_list(const gchar *filter, gint *num_buffers);
gboolean morv_buffer_delete(const gchar *buffer_name);
gchar *morv_buffer_rename(const gchar *buffer_name, const gchar *new_name);
gint morv_buffer_get_width(const gchar *buffer_name);
gint morv_buffer_get_height(const gchar *buffer_name);
gint morv_buffer_get_bytes(const gchar *buffer_name);
gint morv_buffer_get_image_type(const gchar *buffer_name);
gboolean morv_edit_blend(gint32 drawable_ID, gint blend_mode, gint paint_mode, gint gradient_type,
                         gdouble opacity, gdouble offset, gint repeat, gboolean reverse, gdouble x1,
                         gdouble y1, gdouble x2, gdouble y2);
gboolean morv_edit_stroke(gint32 drawable_ID, gdouble line_width, gboolean antialias, gint join,
                          gint cap, gdouble miter_limit);
gboolean morv_edit_stroke_vectors(gint32 drawable_ID, gint32 vectors_ID, gdouble line_width,
                                  gboolean antialias, gint join, gint cap, gdouble miter_limit);
/* A new layer for image_ID (in none of its stacks) from a drawable of any image. */
gint32 morv_layer_new_from_drawable(gint32 drawable_ID, gint32 image_ID);

/* Global parasites, kept by the host apart from any object. */
MorvParasite *morv_parasite_find(const gchar *name);
gboolean morv_parasite_attach(const MorvParasite *parasite);
gboolean morv_attach_new_parasite(const gchar *name, guint32 flags, guint32 size,
                                  gconstpointer data);
gboolean morv_parasite_detach(const gchar *name);
gboolean morv_parasite_list(gint *num_parasites, gchar ***parasites);

/* Tiles: a reference keeps the pixel data valid; unref with dirty marks it modified. */
void morv_tile_ref(MorvTile *tile);
void morv_tile_unref(MorvTile *tile, gboolean dirty);
void morv_tile_flush(MorvTile *tile);
guint morv_tile_width(void);
guint morv_tile_height(void);
void morv_tile_cache_size(gulong kilobytes);
void morv_tile_cache_ntiles(gulong ntiles);

/* Pixel regions; buffers are packed, bpp bytes per pixel, rows top first. A transfer is true
 * when the whole rectangle was moved; false when part or all of it lies outside the drawable or
 * the region no longer matches it (the drawable is gone, or its bytes per pixel changed since
 * the region was made): then nothing outside is written and what could not be read is zero. */
void morv_pixel_rgn_init(PixelRgnRecord *pr, MorvDrawable *drawable, gint x, gint y, gint width,
                         gint height, gboolean dirty, gboolean shadow);
void morv_pixel_rgn_resize(PixelRgnRecord *pr, gint x, gint y, gint width, gint height);
gboolean morv_pixel_rgn_get_pixel(PixelRgnRecord *pr, guchar *buf, gint x, gint y);
gboolean morv_pixel_rgn_get_row(PixelRgnRecord *pr, guchar *buf, gint x, gint y, gint width);
gboolean morv_pixel_rgn_get_col(PixelRgnRecord *pr, guchar *buf, gint x, gint y, gint height);
gboolean morv_pixel_rgn_get_rect(PixelRgnRecord *pr, guchar *buf, gint x, gint y, gint width,
                                 gint height);
gboolean morv_pixel_rgn_set_pixel(PixelRgnRecord *pr, const guchar *buf, gint x, gint y);
gboolean morv_pixel_rgn_set_row(PixelRgnRecord *pr, const guchar *buf, gint x, gint y, gint width);
gboolean morv_pixel_rgn_set_col(PixelRgnRecord *pr, const guchar *buf, gint x, gint y, gint height);
gboolean morv_pixel_rgn_set_rect(PixelRgnRecord *pr, const guchar *buf, gint x, gint y, gint width,
                                 gint height);

/* Pixel fetchers: single pixels at any coordinates, edges by edge mode. get_pixel and
 * put_pixel are false when the fetcher no longer matches its drawable (gone, or its bytes per
 * pixel changed since the fetcher was made); nothing is then read or written. */
MorvPixelFetcher *morv_pixel_fetcher_new(MorvDrawable *drawable, gboolean shadow);
void morv_pixel_fetcher_destroy(MorvPixelFetcher *pf);
void morv_pixel_fetcher_set_edge_mode(MorvPixelFetcher *pf, gint edge_mode);
void morv_pixel_fetcher_set_bg_color(MorvPixelFetcher *pf, const RGBColor *color);
gboolean morv_pixel_fetcher_get_pixel(MorvPixelFetcher *pf, gint x, gint y, guchar *pixel);
gboolean morv_pixel_fetcher_put_pixel(MorvPixelFetcher *pf, gint x, gint y, const guchar *pixel);

/* Context. */
gboolean morv_context_push(void);
gboolean morv_context_pop(void);
gboolean morv_context_get_foreground(RGBColor *foreground);
gboolean morv_context_set_foreground(const RGBColor *foreground);
gboolean morv_context_get_background(RGBColor *background);
gboolean morv_context_set_background(const RGBColor *background);
gchar *morv_context_get_gradient(void);
gboolean morv_context_set_gradient(const gchar *name);

/* Gradients: samples are new arrays of 4 doubles (r, g, b, a) per sample. */
gchar **morv_gradients_get_list(const gchar *filter, gint *num_gradients);
gboolean morv_gradient_get_uniform_samples(const gchar *name, gint num_samples, gboolean reverse,
                                           gint *num_color_samples, gdouble **color_samples);
gboolean morv_gradient_get_custom_samples(const gchar *name, gint num_samples,
                                          const gdouble *positions, gboolean reverse,
                                          gint *num_color_samples, gdouble **color_samples);

/* Fonts: the list is a new array of new names. */
gboolean morv_fonts_refresh(void);
gchar **morv_fonts_get_list(const gchar *filter, gint *num_fonts);

/* Text through Pango and cairo. Sizes in a unit code (pixels, inches, millimetres, points,
 * picas) through the image's resolution; used_font (may be null) receives a new string naming
 * the font fontconfig chose. The layer functions return the new layer's ID, or -1. Text layers
 * keep their text and style: each set_ function draws the layer again. */
gint32 morv_text_layer_new(gint32 image_ID, const gchar *text, const gchar *fontname, gdouble size,
                           gint unit, gchar **used_font);
gint32 morv_text_fontname(gint32 image_ID, gint32 drawable_ID, gdouble x, gdouble y,
                          const gchar *text, gint border, gboolean antialias, gdouble size,
                          gint unit, const gchar *fontname, gchar **used_font);
gboolean morv_text_get_extents(const gchar *text, gdouble size, gint unit, const gchar *fontname,
                               gint justification, gdouble letter_spacing, gdouble line_spacing,
                               gdouble box_width, gint base_direction, gint *width, gint *height,
                               gint *ascent, gint *descent, gchar **used_font);
gboolean morv_text_layer_set_text(gint32 layer_ID, const gchar *text);
gboolean morv_text_layer_set_font(gint32 layer_ID, const gchar *fontname, gchar **used_font);
gboolean morv_text_layer_set_font_size(gint32 layer_ID, gdouble size, gint unit);
gboolean morv_text_layer_set_color(gint32 layer_ID, const RGBColor *color);
gboolean morv_text_layer_set_antialias(gint32 layer_ID, gboolean antialias);
gboolean morv_text_layer_set_justification(gint32 layer_ID, gint justification);
gboolean morv_text_layer_set_letter_spacing(gint32 layer_ID, gdouble letter_spacing);
gboolean morv_text_layer_set_line_spacing(gint32 layer_ID, gdouble line_spacing);
gboolean morv_text_layer_set_box_width(gint32 layer_ID, gdouble box_width);
gboolean morv_text_layer_set_base_direction(gint32 layer_ID, gint base_direction);

/* Progress: calls report to the host, or to a display installed by a plug-in. */
gboolean morv_progress_init(const gchar *message);
gboolean morv_progress_update(gdouble percentage);
const gchar *morv_progress_install_vtable(const ProgressVtable *vtable, gpointer user_data);
gpointer morv_progress_uninstall(const gchar *progress_callback);

/* Extension protocol. */
void morv_extension_ack(void);
void morv_extension_enable(void);
void morv_extension_process(guint timeout);

/* User interface and environment settings; the strings are kept by the library. */
gdouble morv_gamma(void);
gboolean morv_install_cmap(void);
gint morv_min_colors(void);
const gchar *morv_gtkrc(void);
gboolean morv_show_tool_tips(void);
gboolean morv_show_help_button(void);
gint morv_check_size(void);
gint morv_check_type(void);
const gchar *morv_wm_class(void);
const gchar *morv_display_name(void);
gint morv_monitor_number(void);
const gchar *morv_get_progname(void);

G_END_DECLS

#endif
