/* Records and codes shared by the plug-in libraries and the modules that use them. */
#ifndef MORV_HOST_TYPES_H
#define MORV_HOST_TYPES_H

#include <glib-object.h>
#include <glib.h>

G_BEGIN_DECLS

/* Parameter types, statuses, procedure types and run modes: MorvParamType, MorvStatus,
 * MorvProcType, MorvRunMode, made from the host's table of codes (host/host_codes.txt). */
#include "host/morv_codes.h"

/* Codes whose record holds its value in d_int32: INT32, the object IDs and STATUS. */
static inline gboolean morv_param_holds_int32(gint32 type) {
  switch (type) {
    case PARAM_INT32:
    case PARAM_DISPLAY:
    case PARAM_IMAGE:
    case PARAM_LAYER:
    case PARAM_CHANNEL:
    case PARAM_DRAWABLE:
    case PARAM_LAYER_STRICT:
    case PARAM_VECTORS:
    case PARAM_STATUS:
      return TRUE;
    default:
      return FALSE;
  }
}

/* Colour record: red, green, blue, alpha, each 0.0 to 1.0. */
typedef struct {
  gdouble r, g, b, a;
} RGBColor;

/* Parasite record: named data attached to the host or one of its objects. */
typedef struct {
  gchar *name;
  guint32 flags; /* PARASITE_PERSISTENT, PARASITE_UNDOABLE */
  guint32 size;
  gpointer data;
} MorvParasite;

typedef union {
  gint32 d_int32;
  gint16 d_int16;
  guint8 d_int8;
  gdouble d_float;
  gchar *d_string;
  gint32 *d_int32array;
  gint16 *d_int16array;
  guint8 *d_int8array;
  gdouble *d_floatarray;
  gchar **d_stringarray;
  RGBColor *d_colorarray;
  RGBColor d_color;
  gint32 d_int32x4[4];
  gint32 d_display;
  gint32 d_image;
  gint32 d_layer;
  gint32 d_channel;
  gint32 d_drawable;
  gint32 d_layer_strict;
  gint32 d_vectors;
  MorvParasite d_parasite;
  gint32 d_status;
} ProcParamData;

/* One argument or return value of a procedure. */
typedef struct {
  gint32 type; /* a MorvParamType */
  ProcParamData data;
} ProcParam;

/* One parameter definition of a procedure. */
typedef struct {
  gint32 type; /* a MorvParamType */
  gchar *name;
  gchar *description;
} ProcParamDef;

/* Drawable handle handed to plug-ins by morv_drawable_get. The leading fields are read by the
 * plug-in side; the host keeps its own state behind host_private. */
typedef struct MorvDrawable MorvDrawable;
typedef struct MorvTile MorvTile;

struct MorvDrawable {
  gint32 drawable_id;
  guint width;
  guint height;
  guint bpp;
  guint ntile_rows;
  guint ntile_cols;
  MorvTile *tiles;        /* plug-in copies, made on first use */
  MorvTile *shadow_tiles; /* plug-in copies of the shadow buffer */
  gpointer host_private;
  guint held_tiles; /* host: tile copies (plain and shadow) the plug-in holds */
};

/* One tile of a drawable as the plug-in holds it: its own copy of the pixels. */
struct MorvTile {
  guint ewidth;
  guint eheight;
  guint bpp;
  guint tile_num;
  guint16 ref_count;
  guint dirty : 1;
  guint shadow : 1;
  guchar *data;
  MorvDrawable *drawable;
};

#define MORV_TILE_WIDTH 64
#define MORV_TILE_HEIGHT 64

/* A rectangle of a drawable for row, column and rectangle transfers. */
typedef struct {
  guchar *data;
  MorvDrawable *drawable;
  guint bpp;
  guint rowstride;
  guint x, y;
  guint w, h;
  guint dirty : 1;
  guint shadow : 1;
  guint process_count;
} PixelRgnRecord;

typedef struct MorvPixelFetcher MorvPixelFetcher;

typedef void (*MorvInitProc)(void);
typedef void (*MorvQuitProc)(void);
typedef void (*MorvQueryProc)(void);
typedef void (*MorvRunProc)(const gchar *name, gint32 nparams, const ProcParam *params,
                            gint32 *nreturn_vals, ProcParam **return_vals);

/* Callbacks of a plug-in, in the order first, second, query, run. */
typedef struct {
  MorvInitProc init_proc;
  MorvQuitProc quit_proc;
  MorvQueryProc query_proc;
  MorvRunProc run_proc;
} PlugInCallbacks;

/* Functions of a progress display installed by a plug-in: start, end, text, value, then
 * slots the host does not call. */
typedef struct {
  void (*start)(const gchar *message, gboolean cancelable, gpointer user_data);
  void (*end)(gpointer user_data);
  void (*set_text)(const gchar *message, gpointer user_data);
  void (*set_value)(gdouble percentage, gpointer user_data);
  void (*reserved[10])(void);
} ProgressVtable;

G_END_DECLS

#endif
