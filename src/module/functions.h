// The module's functions, in the order of the module's function table (module/init.cpp); the
// wrappers' _id2* functions are declared with them (objects/wrappers.h).
#ifndef MORV_MODULE_FUNCTIONS_H
#define MORV_MODULE_FUNCTIONS_H

#include "support/morv_compat.h"

namespace morv {

// Plug-in lifecycle (module/lifecycle.cpp).
PyObject *plugin_main(PyObject *, PyObject *args);
// Takes no arguments from Python: both parameters are unnamed and the table entry is a noargs<>
// one, as for the other functions here whose parameters are all unnamed.
PyObject *plugin_quit(PyObject *, PyObject *);
PyObject *plugin_message(PyObject *, PyObject *args);
// A function declared with a kwargs parameter gets a keywords<> entry in the module's table, while
// the two-parameter ones get varargs<> or noargs<>. Changing a signature here therefore means
// changing its table entry as well.
PyObject *plugin_exit(PyObject *, PyObject *args, PyObject *kwargs);

// Procedure data (module/data.cpp) and progress (module/progress.cpp).
PyObject *set_data(PyObject *, PyObject *args);
// Reads the length from result record 1 and the bytes from record 2. A length of 0 is accepted
// even when the array is null; a negative length, or a positive one with a null array, raises "no
// data for id".
PyObject *get_data(PyObject *, PyObject *args);
PyObject *progress_init(PyObject *, PyObject *args);
PyObject *progress_update(PyObject *, PyObject *args);
PyObject *progress_install(PyObject *, PyObject *args, PyObject *kwargs);
PyObject *progress_uninstall(PyObject *, PyObject *args);

// Context and gradients (module/context.cpp).
PyObject *context_push(PyObject *, PyObject *);
PyObject *context_pop(PyObject *, PyObject *);
PyObject *get_background(PyObject *, PyObject *);
PyObject *get_foreground(PyObject *, PyObject *);
PyObject *set_background(PyObject *, PyObject *args);
// Tries the arguments as one colour object first; when that parse fails, the error is cleared and
// the whole argument tuple is read as a colour, so f(c) and f(r, g, b) both work.
PyObject *set_foreground(PyObject *, PyObject *args);
PyObject *gradients_get_list(PyObject *, PyObject *args, PyObject *kwargs);
PyObject *context_get_gradient(PyObject *, PyObject *);
PyObject *context_set_gradient(PyObject *, PyObject *args);
// The gradients_* functions that forward to a replacement issue a DeprecationWarning first. When
// the warning filter turns that into an exception, they return null before the host is called.
PyObject *gradients_get_gradient(PyObject *, PyObject *);
PyObject *gradients_set_gradient(PyObject *, PyObject *args);
// The host counts doubles, not samples, and each sample takes four: 3 requested samples need a
// count of at least 12, and a count of 11 raises morv.error, since 11 / 4 gives 2.
PyObject *gradient_get_uniform_samples(PyObject *, PyObject *args);
// Accepts exact or derived Python floats as positions; an int such as 1 in the sequence raises
// TypeError instead of being converted.
PyObject *gradient_get_custom_samples(PyObject *, PyObject *args);
PyObject *gradients_sample_uniform(PyObject *, PyObject *args);
// Puts the name of the context's gradient in front of the arguments and calls
// gradient_get_custom_samples, so ([0.5], 1) is parsed there as (name, [0.5], 1).
PyObject *gradients_sample_custom(PyObject *, PyObject *args);

// Images, displays, deletion, fonts, tiles, the extension protocol and the read-only
// settings (module/settings.cpp).
PyObject *image_list(PyObject *, PyObject *);
PyObject *default_display(PyObject *, PyObject *);
// Python sees this as morv.delete; the C++ name differs because delete is a reserved word.
PyObject *delete_object(PyObject *, PyObject *args);
PyObject *displays_flush(PyObject *, PyObject *);
PyObject *displays_reconnect(PyObject *, PyObject *args);
PyObject *fonts_refresh(PyObject *, PyObject *);
PyObject *fonts_get_list(PyObject *, PyObject *args, PyObject *kwargs);
PyObject *tile_cache_size(PyObject *, PyObject *args);
PyObject *tile_cache_ntiles(PyObject *, PyObject *args);
PyObject *tile_width(PyObject *, PyObject *);
PyObject *tile_height(PyObject *, PyObject *);
PyObject *extension_ack(PyObject *, PyObject *);
PyObject *extension_enable(PyObject *, PyObject *);
PyObject *extension_process(PyObject *, PyObject *args);
PyObject *host_gamma(PyObject *, PyObject *);
PyObject *install_cmap(PyObject *, PyObject *);
PyObject *min_colors(PyObject *, PyObject *);
PyObject *gtkrc(PyObject *, PyObject *);
PyObject *personal_rc_file(PyObject *, PyObject *args, PyObject *kwargs);
PyObject *show_tool_tips(PyObject *, PyObject *);
PyObject *show_help_button(PyObject *, PyObject *);
PyObject *check_size(PyObject *, PyObject *);
PyObject *check_type(PyObject *, PyObject *);
PyObject *wm_class(PyObject *, PyObject *);
PyObject *display_name(PyObject *, PyObject *);
PyObject *monitor_number(PyObject *, PyObject *);
PyObject *get_progname(PyObject *, PyObject *);
PyObject *user_directory(PyObject *, PyObject *args, PyObject *kwargs);
PyObject *checks_get_shades(PyObject *, PyObject *args, PyObject *kwargs);

// Procedure registration (module/registration.cpp).
PyObject *install_procedure(PyObject *, PyObject *args);
PyObject *install_temp_proc(PyObject *, PyObject *args);
PyObject *uninstall_temp_proc(PyObject *, PyObject *args);
PyObject *register_magic_load_handler(PyObject *, PyObject *args);
PyObject *register_load_handler(PyObject *, PyObject *args);
PyObject *register_save_handler(PyObject *, PyObject *args);
PyObject *domain_register(PyObject *, PyObject *args);
PyObject *menu_register(PyObject *, PyObject *args);

// Global parasites (module/global_parasites.cpp).
PyObject *global_parasite_find(PyObject *, PyObject *args);
// The table publishes the global_parasite_* functions without their global_ prefix, as
// parasite_attach and so on, and their argument errors use those Python names too.
PyObject *global_parasite_attach(PyObject *, PyObject *args);
PyObject *global_attach_new_parasite(PyObject *, PyObject *args);
PyObject *global_parasite_detach(PyObject *, PyObject *args);
PyObject *global_parasite_list(PyObject *, PyObject *);

// Vectors import from SVG (module/vectors_import.cpp).
PyObject *vectors_import_from_file(PyObject *, PyObject *args, PyObject *kwargs);
PyObject *vectors_import_from_string(PyObject *, PyObject *args, PyObject *kwargs);

}  // namespace morv

#endif
