/* The base library: parasite records, directories, version, check shades, enum types. */
#ifndef MORV_HOST_LIBMORVBASE_H
#define MORV_HOST_LIBMORVBASE_H

#include "morv_types.h"

G_BEGIN_DECLS

/* Version of the host, exported as data. */
extern guint morv_major_version;
extern guint morv_minor_version;
extern guint morv_micro_version;

/* Parasite records: new and copy allocate, free releases; the accessors point into the record. */
MorvParasite *morv_parasite_new(const gchar *name, guint32 flags, guint32 size, gconstpointer data);
MorvParasite *morv_parasite_copy(const MorvParasite *parasite);
void morv_parasite_free(MorvParasite *parasite);
const gchar *morv_parasite_name(const MorvParasite *parasite);
guint32 morv_parasite_flags(const MorvParasite *parasite);
gconstpointer morv_parasite_data(const MorvParasite *parasite);
guint32 morv_parasite_data_size(const MorvParasite *parasite);
gboolean morv_parasite_is_type(const MorvParasite *parasite, const gchar *name);
gboolean morv_parasite_has_flag(const MorvParasite *parasite, guint32 flag);
gboolean morv_parasite_is_persistent(const MorvParasite *parasite);
gboolean morv_parasite_is_undoable(const MorvParasite *parasite);

/* Directories and files; the library keeps these strings, except morv_personal_rc_file. */
const gchar *morv_directory(void);
const gchar *morv_data_directory(void);
const gchar *morv_locale_directory(void);
const gchar *morv_sysconf_directory(void);
const gchar *morv_plug_in_directory(void);
const gchar *morv_user_directory(gint type);
gchar *morv_personal_rc_file(const gchar *basename);

/* The two shades of a check type (0 to 5). */
void morv_checks_get_shades(gint type, guchar *light, guchar *dark);

/* Enumerations registered with the GObject type system. */
GType morv_run_mode_get_type(void);
GType morv_user_directory_get_type(void);

G_END_DECLS

#endif
