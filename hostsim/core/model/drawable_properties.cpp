// What every drawable has: name, size, type, image, offsets, flags, tattoo and parasites, with
// their procedures.
#include <string>

#include "hostsim/core/model/image_common.h"
#include "hostsim/core/model/object_parasites.h"
#include "hostsim/tile_store.h"

namespace hostsim {
namespace {

// A query's value, or `none` for an unknown drawable.
template <typename Value, typename Get>
Value query(gint32 id, Value none, Get get) {
  // Looks the drawable up in the registry itself, where the setters below use find_drawable. The
  // result type comes from none: with FALSE it is int, so a getter that returns a bool true yields
  // 1.
  const Drawable *drawable = registry().drawable(id);
  return drawable ? Value(get(*drawable)) : none;
}

// Types come in pairs, the even number without alpha and the odd one with it: 0 and 1 are RGB and
// RGBA, 2 and 3 GRAY and GRAYA.
bool is_rgb_type(int type) { return type == 0 || type == 1; }
bool is_gray_type(int type) { return type == 2 || type == 3; }

// The text is copied into the drawable, so the caller keeps its own string. A null name is
// refused, while an empty one is accepted.
bool set_name(gint32 id, const gchar *name) {
  Drawable *drawable = find_drawable(id);
  if (!drawable) return false;
  if (!name) return refuse("no name given");
  drawable->name = name;
  return true;
}

// The member pointer says which bool to set, so linked and visible share one lookup and one rule:
// any non-zero value is stored as true.
bool set_flag(gint32 id, bool Drawable::*flag, gboolean value) {
  Drawable *drawable = find_drawable(id);
  if (!drawable) return false;
  drawable->*flag = value != 0;
  return true;
}

bool set_tattoo(gint32 id, gint tattoo) {
  Drawable *drawable = find_drawable(id);
  if (!drawable) return false;
  // Checked while the number is still signed, since the cast below would turn -1 into 4294967295.
  // Refusing 0 also keeps it free as the answer morv_drawable_get_tattoo gives for an unknown
  // drawable.
  if (tattoo < 1) return refuse("tattoos are positive, not " + std::to_string(tattoo));
  drawable->tattoo = guint32(tattoo);
  return true;
}

// Both offsets are written or neither: an unknown drawable or a single null pointer ends the call
// before the first assignment.
bool offsets(gint32 id, gint *offset_x, gint *offset_y) {
  const Drawable *drawable = find_drawable(id);
  if (!drawable) return false;
  if (!offset_x || !offset_y) return refuse("nowhere to put the offsets");
  *offset_x = drawable->offset_x;
  *offset_y = drawable->offset_y;
  return true;
}

// Finds the parasite list of a drawable, and the image it belongs to, for the shared parasite
// code. An unknown id gives an empty holder. The pointers lead into the live drawable, so they
// hold only while it exists and are fetched by id, not kept.
ParasiteHolder drawable_holder(gint32 id) {
  Drawable *drawable = find_drawable(id);
  if (!drawable) return {};
  return {&drawable->parasites, registry().image(drawable->image_id)};
}

// Ties the shared parasite code to drawables through drawable_holder. Both the procedures
// registered below and the morv_drawable_parasite functions use it, so they work on the same
// lists. It must be defined before drawable_parasite_procedures, which is constructed from it.
const ParasiteOwnerKind drawable_owner{
    "drawable",       "a drawable",
    "morv-drawable",  "Attaches a copy of the parasite, replacing one of the same name.",
    drawable_param(), drawable_holder};

// Procedures of the queries: drawable in, one int out.
BuiltinProcedure int_query_procedure(const char *name, const char *blurb, const char *value,
                                     const char *value_description, gint (*get)(gint32)) {
  // The blurb serves as both the short and the long description. The getter is captured by value,
  // because the lambda outlives this function's parameters.
  return {name,
          blurb,
          blurb,
          {drawable_param()},
          {int32_param(value, value_description)},
          [get](ProcCall &call) {
            // The getter's fallback is passed on as the value with a success status, so a caller
            // recognises an unknown drawable by the -1, or for flags and tattoos cannot tell it
            // from 0.
            call.set_int32(0, get(call.id(0)));
            return STATUS_SUCCESS;
          }};
}

BuiltinProcedure flag_setter_procedure(const char *name, const char *blurb, const char *value,
                                       gboolean (*set)(gint32, gboolean)) {
  // The counterpart for setters: it returns no value, and the setter's gboolean decides the status
  // through run_operation.
  return {name,
          blurb,
          blurb,
          {drawable_param(), int32_param(value, "The new value (0 or 1)")},
          {},
          [set](ProcCall &call) {
            return run_operation(call, [&] { return set(call.id(0), call.int32(1)) != FALSE; });
          }};
}

const BuiltinRegistrar name_procedures[] = {
    BuiltinRegistrar{{"morv-drawable-get-name",
                      "Returns the name of a drawable.",
                      "Returns the drawable's name.",
                      {drawable_param()},
                      {{PARAM_STRING, "name", "The drawable's name"}},
                      [](ProcCall &call) {
                        // The getter returns a fresh g_strdup copy, which goes straight to
                        // take_string; nothing is freed here.
                        call.take_string(0, morv_drawable_get_name(call.id(0)));
                        return STATUS_SUCCESS;
                      }}},
    BuiltinRegistrar{{"morv-drawable-set-name",
                      "Sets the name of a drawable.",
                      "Gives the drawable a new name.",
                      {drawable_param(), {PARAM_STRING, "name", "The new name"}},
                      {},
                      [](ProcCall &call) {
                        // Uses the inner set_name, so the enter step of morv_drawable_set_name is
                        // not run.
                        return run_operation(call,
                                             [&] { return set_name(call.id(0), call.string(1)); });
                      }}},
};

// The simple queries and flag setters are bound to the C functions defined further down, so
// calling them by procedure passes through enter as well. The three entries with their own lambda
// need a different number or kind of values than the helpers offer.
const BuiltinRegistrar query_procedures[] = {
    BuiltinRegistrar{int_query_procedure("morv-drawable-width", "Returns the width of a drawable.",
                                         "width", "Width in pixels", morv_drawable_width)},
    BuiltinRegistrar{int_query_procedure("morv-drawable-height",
                                         "Returns the height of a drawable.", "height",
                                         "Height in pixels", morv_drawable_height)},
    BuiltinRegistrar{int_query_procedure("morv-drawable-bpp",
                                         "Returns the bytes per pixel of a drawable.", "bpp",
                                         "Bytes per pixel", morv_drawable_bpp)},
    BuiltinRegistrar{int_query_procedure("morv-drawable-type", "Returns the type of a drawable.",
                                         "type", "The drawable type (0 RGB to 5 INDEXEDA)",
                                         morv_drawable_type)},
    BuiltinRegistrar{int_query_procedure(
        "morv-drawable-type-with-alpha", "Returns the type a drawable has with an alpha channel.",
        "type-with-alpha", "The drawable type with alpha", morv_drawable_type_with_alpha)},
    BuiltinRegistrar{int_query_procedure(
        "morv-drawable-has-alpha", "Tells whether a drawable has alpha.", "has-alpha",
        "Whether it has an alpha channel", morv_drawable_has_alpha)},
    BuiltinRegistrar{int_query_procedure("morv-drawable-is-rgb", "Tells whether a drawable is RGB.",
                                         "is-rgb", "Whether it is RGB or RGBA",
                                         morv_drawable_is_rgb)},
    BuiltinRegistrar{int_query_procedure("morv-drawable-is-gray",
                                         "Tells whether a drawable is gray.", "is-gray",
                                         "Whether it is GRAY or GRAYA", morv_drawable_is_gray)},
    BuiltinRegistrar{int_query_procedure(
        "morv-drawable-is-indexed", "Tells whether a drawable is indexed.", "is-indexed",
        "Whether it is INDEXED or INDEXEDA", morv_drawable_is_indexed)},
    BuiltinRegistrar{int_query_procedure("morv-drawable-get-linked",
                                         "Returns the linked flag of a drawable.", "linked",
                                         "The linked flag", morv_drawable_get_linked)},
    BuiltinRegistrar{int_query_procedure("morv-drawable-get-visible",
                                         "Returns the visibility of a drawable.", "visible",
                                         "The visibility", morv_drawable_get_visible)},
    BuiltinRegistrar{int_query_procedure("morv-drawable-get-tattoo",
                                         "Returns the tattoo of a drawable.", "tattoo",
                                         "The tattoo", morv_drawable_get_tattoo)},
    BuiltinRegistrar{flag_setter_procedure("morv-drawable-set-linked",
                                           "Sets the linked flag of a drawable.", "linked",
                                           morv_drawable_set_linked)},
    BuiltinRegistrar{flag_setter_procedure("morv-drawable-set-visible",
                                           "Sets the visibility of a drawable.", "visible",
                                           morv_drawable_set_visible)},
    BuiltinRegistrar{{"morv-drawable-set-tattoo",
                      "Sets the tattoo of a drawable.",
                      "Gives the drawable a new tattoo (a positive number).",
                      {drawable_param(), int32_param("tattoo", "The new tattoo")},
                      {},
                      [](ProcCall &call) {
                        // Calls set_tattoo directly, and its check for positive numbers applies to
                        // procedure calls too.
                        return run_operation(call,
                                             [&] { return set_tattoo(call.id(0), call.int32(1)); });
                      }}},
    BuiltinRegistrar{{"morv-drawable-get-image",
                      "Returns the image of a drawable.",
                      "Returns the image the drawable belongs to.",
                      {drawable_param()},
                      {image_param("The drawable's image")},
                      [](ProcCall &call) {
                        // An unknown drawable gives -1 as the image, again with a success status.
                        call.set_int32(0, morv_drawable_get_image(call.id(0)));
                        return STATUS_SUCCESS;
                      }}},
    BuiltinRegistrar{
        {"morv-drawable-offsets",
         "Returns the offsets of a drawable.",
         "Returns where the drawable's top left corner lies in its image.",
         {drawable_param()},
         {int32_param("offset-x", "Horizontal offset"), int32_param("offset-y", "Vertical offset")},
         [](ProcCall &call) {
           // Both results are set whatever the status. As offsets writes nothing when it fails,
           // they are then 0 and 0.
           gint x = 0, y = 0;
           MorvStatus status = run_operation(call, [&] { return offsets(call.id(0), &x, &y); });
           call.set_int32(0, x);
           call.set_int32(1, y);
           return status;
         }}},
};

// Constructed from drawable_owner, so the parasite procedures act through the same description as
// the C functions.
const ObjectParasiteProcedures drawable_parasite_procedures{drawable_owner};

}  // namespace
}  // namespace hostsim

using hostsim::Drawable;
using hostsim::query;

// Returns a new copy made with g_strdup, which the caller releases with g_free; later renaming
// does not affect it. An unknown drawable gives null.
gchar *morv_drawable_get_name(gint32 drawable_ID) try {
  if (hostsim::enter(__func__, drawable_ID)) return nullptr;
  const Drawable *drawable = hostsim::registry().drawable(drawable_ID);
  return drawable ? g_strdup(drawable->name.c_str()) : nullptr;
}
HOSTSIM_CATCH(nullptr)

gboolean morv_drawable_set_name(gint32 drawable_ID, const gchar *name) try {
  if (hostsim::enter(__func__, drawable_ID, name)) return FALSE;
  return hostsim::set_name(drawable_ID, name);
}
HOSTSIM_CATCH(FALSE)

gint morv_drawable_width(gint32 drawable_ID) try {
  if (hostsim::enter(__func__, drawable_ID)) return -1;
  // No real drawable has a negative width, so -1 marks an unknown id. The height and bytes per
  // pixel below use the same convention.
  return query(drawable_ID, -1, [](const Drawable &d) { return d.width; });
}
HOSTSIM_CATCH(-1)

gint morv_drawable_height(gint32 drawable_ID) try {
  if (hostsim::enter(__func__, drawable_ID)) return -1;
  return query(drawable_ID, -1, [](const Drawable &d) { return d.height; });
}
HOSTSIM_CATCH(-1)

gint morv_drawable_bpp(gint32 drawable_ID) try {
  if (hostsim::enter(__func__, drawable_ID)) return -1;
  return query(drawable_ID, -1, [](const Drawable &d) { return d.bpp; });
}
HOSTSIM_CATCH(-1)

gint morv_drawable_type(gint32 drawable_ID) try {
  if (hostsim::enter(__func__, drawable_ID)) return -1;
  // The fallback must not be 0 here, because 0 is a real type, RGB.
  return query(drawable_ID, -1, [](const Drawable &d) { return d.type; });
}
HOSTSIM_CATCH(-1)

// Each type's alpha form: RGB to RGBA, GRAY to GRAYA, INDEXED to INDEXEDA.
gint morv_drawable_type_with_alpha(gint32 drawable_ID) try {
  if (hostsim::enter(__func__, drawable_ID)) return -1;
  // Setting the lowest bit moves an even type to its odd partner and leaves an odd one alone: 2
  // becomes 3, 4 becomes 5, and 5 stays 5. It depends on the numbering keeping each pair together.
  // An unknown drawable skips the getter and gives plain -1.
  return query(drawable_ID, -1, [](const Drawable &d) { return d.type | 1; });
}
HOSTSIM_CATCH(-1)

gboolean morv_drawable_has_alpha(gint32 drawable_ID) try {
  if (hostsim::enter(__func__, drawable_ID)) return FALSE;
  // FALSE covers both a drawable without alpha and an unknown one; the type tests below answer in
  // the same way.
  return query(drawable_ID, FALSE, [](const Drawable &d) { return d.has_alpha(); });
}
HOSTSIM_CATCH(FALSE)

gboolean morv_drawable_is_rgb(gint32 drawable_ID) try {
  if (hostsim::enter(__func__, drawable_ID)) return FALSE;
  // Tests the type number alone, so both RGB and RGBA give TRUE.
  return query(drawable_ID, FALSE, [](const Drawable &d) { return hostsim::is_rgb_type(d.type); });
}
HOSTSIM_CATCH(FALSE)

gboolean morv_drawable_is_gray(gint32 drawable_ID) try {
  if (hostsim::enter(__func__, drawable_ID)) return FALSE;
  return query(drawable_ID, FALSE, [](const Drawable &d) { return hostsim::is_gray_type(d.type); });
}
HOSTSIM_CATCH(FALSE)

gboolean morv_drawable_is_indexed(gint32 drawable_ID) try {
  if (hostsim::enter(__func__, drawable_ID)) return FALSE;
  return query(drawable_ID, FALSE,
               [](const Drawable &d) { return hostsim::is_indexed_type(d.type); });
}
HOSTSIM_CATCH(FALSE)

gint32 morv_drawable_get_image(gint32 drawable_ID) try {
  if (hostsim::enter(__func__, drawable_ID)) return -1;
  // Gives the stored image id without checking that such an image exists.
  return query(drawable_ID, -1, [](const Drawable &d) { return d.image_id; });
}
HOSTSIM_CATCH(-1)

gboolean morv_drawable_offsets(gint32 drawable_ID, gint *offset_x, gint *offset_y) try {
  if (hostsim::enter(__func__, drawable_ID, offset_x, offset_y)) return FALSE;
  // When this returns FALSE, the caller's two integers keep what they held before, unlike the
  // results of morv_drawable_parasite_list.
  return hostsim::offsets(drawable_ID, offset_x, offset_y);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_drawable_get_linked(gint32 drawable_ID) try {
  if (hostsim::enter(__func__, drawable_ID)) return FALSE;
  return query(drawable_ID, FALSE, [](const Drawable &d) { return d.linked; });
}
HOSTSIM_CATCH(FALSE)

gboolean morv_drawable_set_linked(gint32 drawable_ID, gboolean linked) try {
  if (hostsim::enter(__func__, drawable_ID, linked)) return FALSE;
  // Goes through set_flag, so a value of 7 is stored as true and read back by
  // morv_drawable_get_linked as 1.
  return hostsim::set_flag(drawable_ID, &Drawable::linked, linked);
}
HOSTSIM_CATCH(FALSE)

gint morv_drawable_get_tattoo(gint32 drawable_ID) try {
  if (hostsim::enter(__func__, drawable_ID)) return 0;
  // Stored unsigned but returned signed. Values that came through set_tattoo lie between 1 and the
  // largest gint, so they survive the trip unchanged.
  return query(drawable_ID, 0, [](const Drawable &d) { return gint(d.tattoo); });
}
HOSTSIM_CATCH(0)

gboolean morv_drawable_set_tattoo(gint32 drawable_ID, gint tattoo) try {
  if (hostsim::enter(__func__, drawable_ID, tattoo)) return FALSE;
  return hostsim::set_tattoo(drawable_ID, tattoo);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_drawable_get_visible(gint32 drawable_ID) try {
  if (hostsim::enter(__func__, drawable_ID)) return FALSE;
  return query(drawable_ID, FALSE, [](const Drawable &d) { return d.visible; });
}
HOSTSIM_CATCH(FALSE)

gboolean morv_drawable_set_visible(gint32 drawable_ID, gboolean visible) try {
  if (hostsim::enter(__func__, drawable_ID, visible)) return FALSE;
  // Changes just the flag; this path does not touch the pixels or call mark_changed.
  return hostsim::set_flag(drawable_ID, &Drawable::visible, visible);
}
HOSTSIM_CATCH(FALSE)

MorvParasite *morv_drawable_parasite_find(gint32 drawable_ID, const gchar *name) try {
  if (hostsim::enter(__func__, drawable_ID, name)) return nullptr;
  // The shared code reaches the drawable's list through drawable_holder, so the lookup of the id
  // happens there and not here.
  return hostsim::find_object_parasite(hostsim::drawable_owner, drawable_ID, name);
}
HOSTSIM_CATCH(nullptr)

gboolean morv_drawable_parasite_attach(gint32 drawable_ID, const MorvParasite *parasite) try {
  if (hostsim::enter(__func__, drawable_ID, parasite)) return FALSE;
  // Takes a finished parasite record, where morv_drawable_attach_new_parasite takes the name,
  // flags and data separately. Both attach to the list that drawable_owner leads to.
  return hostsim::attach_object_parasite_record(hostsim::drawable_owner, drawable_ID, parasite);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_drawable_attach_new_parasite(gint32 drawable_ID, const gchar *name, guint32 flags,
                                           guint32 size, gconstpointer data) try {
  // The data is passed to enter together with its size, since a gconstpointer says nothing about
  // how many bytes it covers.
  if (hostsim::enter(__func__, drawable_ID, name, flags, size, hostsim::log_bytes(data, size)))
    return FALSE;
  return hostsim::attach_object_parasite(hostsim::drawable_owner, drawable_ID, name, flags, size,
                                         data);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_drawable_parasite_detach(gint32 drawable_ID, const gchar *name) try {
  if (hostsim::enter(__func__, drawable_ID, name)) return FALSE;
  // The parasite is chosen by name within this one drawable, so one of the same name on another
  // drawable is not affected.
  return hostsim::detach_object_parasite(hostsim::drawable_owner, drawable_ID, name);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_drawable_parasite_list(gint32 drawable_ID, gint *num_parasites,
                                     gchar ***parasites) try {
  // A call that ends here still leaves a defined answer, a count of 0 and a null list, so a caller
  // that loops over the count without looking at the return value does nothing.
  if (hostsim::enter(__func__, drawable_ID, num_parasites, parasites)) {
    // Each pointer is tested by itself, because the caller may have passed null for either.
    if (num_parasites) *num_parasites = 0;
    if (parasites) *parasites = nullptr;
    return FALSE;
  }
  return hostsim::list_object_parasites(hostsim::drawable_owner, drawable_ID, num_parasites,
                                        parasites);
} catch (const std::exception &error) {
  // Written out in place of HOSTSIM_CATCH because the outputs have to be emptied as well. The
  // parameters can still be used in the handler of a function try block, while locals of the body
  // could not.
  hostsim::entry_failed(__func__, error);
  // Overwrites whatever the failed call had already stored, so a count is never left standing
  // beside a list that was not completed.
  if (num_parasites) *num_parasites = 0;
  if (parasites) *parasites = nullptr;
  return FALSE;
}
