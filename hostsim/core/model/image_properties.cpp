// Image properties: file name, dirty state, resolution, unit, tattoo state, colormap and
// components.
#include <cmath>
#include <cstring>

#include "hostsim/core/model/image_common.h"

namespace hostsim {
namespace {

// The range an image editor accepts for resolutions, in pixels per inch.
constexpr double kMinResolution = 0.005;
constexpr double kMaxResolution = 65536.0;
constexpr int kUnitInch = 1, kLastUnit = 4;  // 0, pixels, is no unit for an image
// Three bytes a colour make 768 bytes for a full colormap, the same number morv_image_set_colormap
// uses to cap what it hands to log_bytes; the two must stay in step.
constexpr int kMaxColors = 256;

// Returns a fresh g_strdup copy, which the caller owns and releases with g_free. Null stands both
// for a missing image and for one without a file name, so a caller can't tell these apart from the
// result.
gchar *filename(gint32 image_id) {
  Image *image = find_image(image_id);
  if (!image || image->filename.empty()) return nullptr;
  return g_strdup(image->filename.c_str());
}

// An empty name clears it, so that the image is "Untitled" again.
bool set_filename(gint32 image_id, const gchar *name) {
  // The image is looked up before the name is judged, so with a bad ID and a bad name it is the ID
  // that ends the call. Both checks on the name come before the assignment, so a refused name
  // leaves the old one in place. The dirty count is not touched.
  Image *image = find_image(image_id);
  if (!image) return false;
  if (!name) return refuse("no file name given");
  if (!g_utf8_validate(name, -1, nullptr)) return refuse("the file name is not valid UTF-8");
  image->filename = name;
  return true;
}

// A missing image gives false, the same answer as a clean one.
bool is_dirty(gint32 image_id) {
  Image *image = find_image(image_id);
  return image && image->dirty != 0;
}

// The count goes straight to 0 however many changes it holds, because is_dirty tests for nonzero:
// after three changes one call is enough.
bool clean_all(gint32 image_id) {
  Image *image = find_image(image_id);
  if (!image) return false;
  image->dirty = 0;
  return true;
}

// Every drawable of the image: layers with their masks, channels and the selection.
std::vector<Drawable *> drawables_of(Image &image) {
  // The pointers belong to the registry, not to the vector, so use the list at once and don't keep
  // it across anything that may delete drawables.
  std::vector<Drawable *> drawables;
  // Each mask follows its own layer. IDs are resolved through the registry and those that give no
  // drawable are skipped, so callers never meet a null entry; for a layer without a mask this test
  // is what keeps one out.
  for (Drawable *layer : stack_layers(image, false)) {
    drawables.push_back(layer);
    if (Drawable *mask = registry().drawable(layer->mask_id)) drawables.push_back(mask);
  }
  for (gint32 id : image.channels)
    if (Drawable *channel = registry().drawable(id)) drawables.push_back(channel);
  if (Drawable *selection = registry().drawable(image.selection)) drawables.push_back(selection);
  return drawables;
}

// Works through drawables_of, so masks, channels and the selection are covered as well as layers.
// An image with nothing to free still counts as success.
bool free_shadow(gint32 image_id) {
  Image *image = find_image(image_id);
  if (!image) return false;
  for (Drawable *drawable : drawables_of(*image)) drawable->free_shadow();
  return true;
}

// Either pointer may be null when a caller wants just one axis. When the image is missing neither
// output is written, so the caller's variables keep what they held before.
bool resolution(gint32 image_id, gdouble *x, gdouble *y) {
  Image *image = find_image(image_id);
  if (!image) return false;
  if (x) *x = image->resolution_x;
  if (y) *y = image->resolution_y;
  return true;
}

// Both ends are accepted. The test is written as two comparisons that must hold, so NaN is refused
// too: each comparison with NaN is false. Infinity fails the upper bound.
bool valid_resolution(double value) { return value >= kMinResolution && value <= kMaxResolution; }

bool set_resolution(gint32 image_id, gdouble x, gdouble y) {
  Image *image = find_image(image_id);
  if (!image) return false;
  // Both axes are checked before either is stored. With x = 300 and y = 0 the call is refused and
  // the old x stays, so the image never ends up with half of a new resolution.
  if (!valid_resolution(x) || !valid_resolution(y))
    return refuse("resolutions must be from 0.005 to 65536 pixels per inch");
  image->resolution_x = x;
  image->resolution_y = y;
  mark_dirty(*image);
  return true;
}

// Failure is -1 rather than 0, because 0 is itself a unit number (pixels), though set_unit refuses
// it for an image.
gint unit(gint32 image_id) {
  Image *image = find_image(image_id);
  return image ? image->unit : -1;
}

bool set_unit(gint32 image_id, gint value) {
  Image *image = find_image(image_id);
  if (!image) return false;
  // Accepts 1 to 4: both 0 and 5 are refused. The message spells the range out in words, so a
  // change of kUnitInch or kLastUnit needs a change there as well.
  if (value < kUnitInch || value > kLastUnit)
    return refuse("unit " + std::to_string(value) + " is not one of 1 (inch) to 4 (pica)");
  image->unit = value;
  mark_dirty(*image);
  return true;
}

// The state is held unsigned and returned signed, with -1 for a missing image. set_tattoo_state
// stores nothing negative, so a state set through it can't be mistaken for that -1.
gint tattoo_state(gint32 image_id) {
  Image *image = find_image(image_id);
  return image ? gint(image->tattoo_state) : -1;
}

// The state may only move to a value no item of the image has passed.
bool set_tattoo_state(gint32 image_id, gint value) {
  Image *image = find_image(image_id);
  if (!image) return false;
  // This must come before the cast below: -1 as a guint32 is 4294967295, which would pass the
  // comparison with any tattoo.
  if (value < 0) return refuse("a tattoo state cannot be negative");
  // Starting from 0 means an image without items accepts every value from 0 up.
  guint32 highest = 0;
  for (const Drawable *drawable : drawables_of(*image))
    highest = std::max(highest, drawable->tattoo);
  // Paths are not drawables, so drawables_of does not list them and their tattoos need a loop of
  // their own. Without it the state could be set below the tattoo of a path.
  for (gint32 id : image->vectors)
    if (const Vectors *vectors = registry().vectors(id))
      highest = std::max(highest, vectors->tattoo);
  // Equality is allowed, since the state is the last tattoo given out, not the next one. With
  // tattoos 3, 7 and 5 the highest is 7: a state of 7 is stored, 6 is refused.
  if (guint32(value) < highest)
    return refuse("tattoo state " + std::to_string(value) + " is below tattoo " +
                  std::to_string(highest) + " of an item of the image");
  // The image is not marked dirty here, unlike in set_resolution, set_unit and set_colormap.
  image->tattoo_state = guint32(value);
  return true;
}

// Only indexed images have a colormap; an empty one still gives a (one-byte) array.
guchar *colormap(gint32 image_id, gint *num_colors) {
  // The count is cleared before any check, so each early return below leaves the caller with 0
  // colours beside the null pointer.
  if (num_colors) *num_colors = 0;
  Image *image = find_image(image_id);
  if (!image) return nullptr;
  if (image->base_type != int(ImageBaseType::indexed)) {
    refuse("only indexed images have a colormap");
    return nullptr;
  }
  // The vector holds three bytes a colour, so 768 bytes give a count of 256. The count is in
  // colours, not bytes; the procedure multiplies it by 3 again.
  if (num_colors) *num_colors = gint(image->colormap.size() / 3);
  // g_malloc0 returns null for a size of 0, which callers would take for failure, so an empty
  // colormap still gets one zero byte. The caller owns the array and frees it with g_free.
  guchar *copy = static_cast<guchar *>(g_malloc0(std::max<std::size_t>(image->colormap.size(), 1)));
  // An empty vector may have a null data pointer, which memcpy must not be given even for 0 bytes.
  if (!image->colormap.empty()) std::memcpy(copy, image->colormap.data(), image->colormap.size());
  return copy;
}

bool set_colormap(gint32 image_id, const guchar *colors, gint num_colors) {
  Image *image = find_image(image_id);
  if (!image) return false;
  if (image->base_type != int(ImageBaseType::indexed))
    return refuse("only indexed images have a colormap");
  // The range is checked before the count is turned into a size: a negative count converted to
  // std::size_t would become a huge length.
  if (num_colors < 0 || num_colors > kMaxColors)
    return refuse("a colormap has 0 to 256 colours, not " + std::to_string(num_colors));
  // A null pointer is accepted together with a count of 0, which is the way to empty the colormap.
  if (num_colors > 0 && !colors) return refuse("the colours are missing");
  // Replaces the whole colormap rather than merging: 2 colours copy 6 bytes and leave a vector of
  // 6, whatever its size was. With a null pointer and 0 colours the range is empty, which assign
  // accepts.
  image->colormap.assign(colors, colors + std::size_t(num_colors) * 3);
  mark_dirty(*image);
  return true;
}

// Components: 0 red, 1 green, 2 blue, 3 gray, 4 indexed, 5 alpha; an image has those of its
// base type and alpha.
bool has_component(const Image &image, int component) {
  // Alpha is granted before the base type is looked at, so it is accepted for each image, whether
  // or not its layers have an alpha channel.
  if (component == 5) return true;
  switch (image.base_type) {
    case 0:
      return component >= 0 && component <= 2;
    case 1:
      return component == 3;
    case 2:
      return component == 4;
  }
  // Reached for a base type outside 0 to 2: such an image has alpha and nothing else.
  return false;
}

// The common gate of get_component and set_component. It also guards the array index:
// has_component lets through just 0 to 5, which fits the six flags. A gray image accepts 3 and 5;
// asking it for 0 is refused and gives null.
Image *image_with_component(gint32 image_id, gint component) {
  Image *image = find_image(image_id);
  if (image && !has_component(*image, component)) {
    refuse("image " + id_text(image_id) + " has no component " + std::to_string(component));
    return nullptr;
  }
  return image;
}

// The member pointer picks which flag array is read, active or visible, so one function serves
// both. False may mean that the flag is off or that the lookup failed; a caller that must know the
// difference has to look at the refusal, as component_getter does.
bool get_component(gint32 image_id, gint component, std::array<bool, 6> Image::*flags) {
  Image *image = image_with_component(image_id, component);
  return image && (image->*flags)[component];
}

// Any nonzero value turns the flag on. The image is not marked dirty, so showing or hiding a
// component doesn't count as an unsaved change.
bool set_component(gint32 image_id, gint component, gboolean on,
                   std::array<bool, 6> Image::*flags) {
  Image *image = image_with_component(image_id, component);
  if (!image) return false;
  (image->*flags)[component] = on != FALSE;
  return true;
}

// Procedures. The first ones are those of the basic image functions of objects.cpp.

const BuiltinRegistrar new_procedure{
    {"morv-image-new",
     "Creates a new image.",
     "Makes an empty image (no layers, an empty selection) of a size from 1 to 262144 and a "
     "base type: 0 RGB, 1 gray, 2 indexed.",
     {int32_param("width", "The width"), int32_param("height", "The height"),
      int32_param("type", "The base type")},
     {image_param("The new image")},
     [](ProcCall &call) {
       // A negative ID is the failure sign. The message repeats the three arguments as given, as
       // the procedure can't tell here which of them was turned down.
       gint32 image = morv_image_new(call.int32(0), call.int32(1), call.int32(2));
       if (image < 0)
         return call.fail("morv-image-new: could not make a " + std::to_string(call.int32(0)) +
                          "x" + std::to_string(call.int32(1)) + " image of base type " +
                          std::to_string(call.int32(2)));
       call.set_int32(0, image);
       return STATUS_SUCCESS;
     }}};

const BuiltinRegistrar delete_procedure{
    {"morv-image-delete",
     "Deletes an image.",
     "Deletes the image with everything in it; refused while a display shows it.",
     {image_param()},
     {},
     [](ProcCall &call) {
       if (morv_image_delete(call.id(0))) return STATUS_SUCCESS;
       return call.fail("morv-image-delete: image " + id_text(call.id(0)) +
                        " is shown by a display");
     }}};

// (image) -> one int the image always has, read as morv_image_width and its kin read it (the
// argument is a checked image ID).
BuiltinProcedure image_int_procedure(const char *name, const char *blurb, ParamSpec result,
                                     int Image::*field) {
  // The member pointer is captured by value in the lambda, so one body serves width, height and
  // base type. The blurb is passed twice because it serves as both the short and the long
  // description.
  return {name, blurb, blurb, {image_param()}, {std::move(result)}, [field](ProcCall &call) {
            const Image *image = registry().image(call.id(0));
            // The -1 is a fallback for an image that the registry does not find.
            call.set_int32(0, image ? image->*field : -1);
            return STATUS_SUCCESS;
          }};
}

const BuiltinRegistrar width_procedure{
    image_int_procedure("morv-image-width", "Returns the image's width in pixels.",
                        int32_param("width", "The width"), &Image::width)};
const BuiltinRegistrar height_procedure{
    image_int_procedure("morv-image-height", "Returns the image's height in pixels.",
                        int32_param("height", "The height"), &Image::height)};
const BuiltinRegistrar base_type_procedure{image_int_procedure(
    "morv-image-base-type", "Returns the image's base type: 0 RGB, 1 gray, 2 indexed.",
    int32_param("base-type", "The base type"), &Image::base_type)};

const BuiltinRegistrar get_name_procedure{
    {"morv-image-get-name",
     "Returns the image's name.",
     "Returns the base name of the image's file, or \"Untitled\".",
     {image_param()},
     {{PARAM_STRING, "name", "The name"}},
     [](ProcCall &call) {
       // The result is a string made by morv_image_get_name and handed straight on; nothing is
       // freed here.
       call.take_string(0, morv_image_get_name(call.id(0)));
       return STATUS_SUCCESS;
     }}};

const BuiltinRegistrar get_filename_procedure{
    {"morv-image-get-filename",
     "Returns the image's file name.",
     "Returns the file the image was loaded from or last given, or null.",
     {image_param()},
     {{PARAM_STRING, "filename", "The file name"}},
     [](ProcCall &call) {
       // Null is a valid answer for an image without a file name, so the call succeeds either way
       // and does not go through run_operation.
       call.take_string(0, filename(call.id(0)));
       return STATUS_SUCCESS;
     }}};

const BuiltinRegistrar set_filename_procedure{
    {"morv-image-set-filename",
     "Sets the image's file name.",
     "Sets the file name (valid UTF-8) the image's name derives from; an empty name clears it.",
     {image_param(), {PARAM_STRING, "filename", "The file name"}},
     {},
     [](ProcCall &call) {
       // run_operation turns the bool of the operation into a procedure status, so the checks and
       // their refusals live in set_filename alone and are shared with morv_image_set_filename.
       return run_operation(call, [&] { return set_filename(call.id(0), call.string(1)); });
     }}};

const BuiltinRegistrar is_dirty_procedure{
    {"morv-image-is-dirty",
     "Tells whether the image has unsaved changes.",
     "Returns 1 when the image changed since it was made, loaded or last cleaned, else 0.",
     {image_param()},
     {int32_param("dirty", "1 when the image has changes")},
     [](ProcCall &call) {
       // The bool becomes 1 or 0, whatever the size of the underlying dirty count.
       call.set_int32(0, is_dirty(call.id(0)));
       return STATUS_SUCCESS;
     }}};

const BuiltinRegistrar clean_all_procedure{
    image_procedure("morv-image-clean-all", "Marks the image clean.",
                    "Marks the image as having no unsaved changes.", clean_all)};

const BuiltinRegistrar free_shadow_procedure{
    image_procedure("morv-image-free-shadow", "Frees the shadow buffers.",
                    "Drops the shadow buffers of every drawable of the image.", free_shadow)};

const BuiltinRegistrar get_resolution_procedure{
    {"morv-image-get-resolution",
     "Returns the image's resolution.",
     "Returns the horizontal and vertical resolution in pixels per inch.",
     {image_param()},
     {{PARAM_FLOAT, "xresolution", "Horizontal resolution"},
      {PARAM_FLOAT, "yresolution", "Vertical resolution"}},
     [](ProcCall &call) {
       gdouble x = 0.0, y = 0.0;
       MorvStatus status = run_operation(call, [&] { return resolution(call.id(0), &x, &y); });
       // The return values are filled in just on success; otherwise x and y still hold their
       // initial zeros, which are no valid resolution.
       if (status == STATUS_SUCCESS) {
         call.set_float(0, x);
         call.set_float(1, y);
       }
       return status;
     }}};

const BuiltinRegistrar set_resolution_procedure{
    {"morv-image-set-resolution",
     "Sets the image's resolution.",
     "Sets the horizontal and vertical resolution, each from 0.005 to 65536 pixels per inch.",
     {image_param(),
      {PARAM_FLOAT, "xresolution", "Horizontal resolution"},
      {PARAM_FLOAT, "yresolution", "Vertical resolution"}},
     {},
     [](ProcCall &call) {
       return run_operation(
           call, [&] { return set_resolution(call.id(0), call.float_(1), call.float_(2)); });
     }}};

const BuiltinRegistrar get_unit_procedure{
    {"morv-image-get-unit",
     "Returns the image's unit.",
     "Returns the unit the image's sizes are shown in: 1 inch, 2 millimetre, 3 point, 4 pica.",
     {image_param()},
     {int32_param("unit", "The unit")},
     [](ProcCall &call) {
       call.set_int32(0, unit(call.id(0)));
       return STATUS_SUCCESS;
     }}};

const BuiltinRegistrar set_unit_procedure{
    {"morv-image-set-unit",
     "Sets the image's unit.",
     "Sets the unit the image's sizes are shown in: 1 inch, 2 millimetre, 3 point, 4 pica.",
     {image_param(), int32_param("unit", "The unit")},
     {},
     [](ProcCall &call) {
       // No range check is needed here: set_unit does it and its refusal reaches the caller
       // through run_operation.
       return run_operation(call, [&] { return set_unit(call.id(0), call.int32(1)); });
     }}};

const BuiltinRegistrar get_tattoo_state_procedure{
    {"morv-image-get-tattoo-state",
     "Returns the image's tattoo state.",
     "Returns the last tattoo given to an item of the image.",
     {image_param()},
     {int32_param("tattoo-state", "The tattoo state")},
     [](ProcCall &call) {
       call.set_int32(0, tattoo_state(call.id(0)));
       return STATUS_SUCCESS;
     }}};

const BuiltinRegistrar set_tattoo_state_procedure{
    {"morv-image-set-tattoo-state",
     "Sets the image's tattoo state.",
     "Sets the last tattoo given out; refused below a tattoo that an item of the image has.",
     {image_param(), int32_param("tattoo-state", "The tattoo state")},
     {},
     [](ProcCall &call) {
       return run_operation(call, [&] { return set_tattoo_state(call.id(0), call.int32(1)); });
     }}};

const BuiltinRegistrar get_colormap_procedure{
    {"morv-image-get-colormap",
     "Returns the colormap of an indexed image.",
     "Returns the colormap as red, green, blue bytes, three per colour.",
     {image_param()},
     {int32_param("num-bytes", "The number of bytes"),
      {PARAM_INT8ARRAY, "colormap", "The colours"}},
     [](ProcCall &call) {
       gint count = 0;
       guchar *colors = nullptr;
       MorvStatus status =
           run_operation(call, [&] { return (colors = colormap(call.id(0), &count)) != nullptr; });
       if (status == STATUS_SUCCESS) call.set_int8_array(1, colors, count * 3);
       // g_free ignores null, so the failed case needs no branch of its own.
       g_free(colors);
       return status;
     }}};

const BuiltinRegistrar set_colormap_procedure{
    {"morv-image-set-colormap",
     "Sets the colormap of an indexed image.",
     "Sets the colormap from red, green, blue bytes, three per colour, at most 256 colours; "
     "bytes beyond the last whole colour are ignored.",
     {image_param(),
      int32_param("num-bytes", "The number of bytes"),
      {PARAM_INT8ARRAY, "colormap", "The colours"}},
     {},
     [](ProcCall &call) {
       return run_operation(call, [&] {
         // The division drops an incomplete last colour: 7 bytes give 2 colours and 768 give 256.
         // 771 bytes give 257, which set_colormap refuses.
         return set_colormap(call.id(0), call.arg(2).data.d_int8array, call.int32(1) / 3);
       });
     }}};

// Builds the procedure for either flag array; the member pointer is captured by value and decides
// which one is read.
BuiltinProcedure component_getter(const char *name, const char *blurb,
                                  std::array<bool, 6> Image::*flags) {
  return {name,
          blurb,
          std::string(blurb) + " Components: 0 red, 1 green, 2 blue, 3 gray, 4 indexed, 5 alpha.",
          {image_param(), int32_param("component", "The component")},
          {int32_param("value", "1 or 0")},
          [flags](ProcCall &call) {
            bool value = false;
            // The value itself can't serve as the success flag, since false is a proper answer for
            // a component that is off. Success is therefore judged by whether a refusal was
            // recorded during the call.
            MorvStatus status = run_operation(call, [&] {
              value = get_component(call.id(0), call.int32(1), flags);
              return refusal().empty();
            });
            if (status == STATUS_SUCCESS) call.set_int32(0, value);
            return status;
          }};
}

BuiltinProcedure component_setter(const char *name, const char *blurb,
                                  std::array<bool, 6> Image::*flags) {
  return {
      name,
      blurb,
      std::string(blurb) + " Components: 0 red, 1 green, 2 blue, 3 gray, 4 indexed, 5 alpha.",
      {image_param(), int32_param("component", "The component"), int32_param("value", "1 or 0")},
      {},
      [flags](ProcCall &call) {
        // The value goes through as a gboolean, so 2 turns a component on just as 1 does.
        return run_operation(
            call, [&] { return set_component(call.id(0), call.int32(1), call.int32(2), flags); });
      }};
}

const BuiltinRegistrar get_component_active_procedure{
    component_getter("morv-image-get-component-active", "Tells whether a component is active.",
                     &Image::component_active)};
const BuiltinRegistrar set_component_active_procedure{
    component_setter("morv-image-set-component-active", "Makes a component active or inactive.",
                     &Image::component_active)};
const BuiltinRegistrar get_component_visible_procedure{
    component_getter("morv-image-get-component-visible", "Tells whether a component is visible.",
                     &Image::component_visible)};
const BuiltinRegistrar set_component_visible_procedure{component_setter(
    "morv-image-set-component-visible", "Shows or hides a component.", &Image::component_visible)};

}  // namespace
}  // namespace hostsim

// The public functions from here on share one pattern: enter gets the function name and arguments
// first, and when it returns true the call ends with its failure value before any work is done.
// HOSTSIM_CATCH supplies the handler for the function try block, so the value given to it should
// match that failure value.
gchar *morv_image_get_filename(gint32 image_ID) try {
  if (hostsim::enter(__func__, image_ID)) return nullptr;
  return hostsim::filename(image_ID);
}
HOSTSIM_CATCH(nullptr)

gboolean morv_image_set_filename(gint32 image_ID, const gchar *filename) try {
  if (hostsim::enter(__func__, image_ID, filename)) return FALSE;
  return hostsim::set_filename(image_ID, filename);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_image_is_dirty(gint32 image_ID) try {
  if (hostsim::enter(__func__, image_ID)) return FALSE;
  return hostsim::is_dirty(image_ID);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_image_clean_all(gint32 image_ID) try {
  if (hostsim::enter(__func__, image_ID)) return FALSE;
  return hostsim::clean_all(image_ID);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_image_free_shadow(gint32 image_ID) try {
  if (hostsim::enter(__func__, image_ID)) return FALSE;
  return hostsim::free_shadow(image_ID);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_image_get_resolution(gint32 image_ID, gdouble *xresolution,
                                   gdouble *yresolution) try {
  if (hostsim::enter(__func__, image_ID, xresolution, yresolution)) return FALSE;
  return hostsim::resolution(image_ID, xresolution, yresolution);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_image_set_resolution(gint32 image_ID, gdouble xresolution, gdouble yresolution) try {
  if (hostsim::enter(__func__, image_ID, xresolution, yresolution)) return FALSE;
  return hostsim::set_resolution(image_ID, xresolution, yresolution);
}
HOSTSIM_CATCH(FALSE)

gint morv_image_get_unit(gint32 image_ID) try {
  // The failure value is -1 here and in the handler, as in hostsim::unit, because 0 is a unit
  // number.
  if (hostsim::enter(__func__, image_ID)) return -1;
  return hostsim::unit(image_ID);
}
HOSTSIM_CATCH(-1)

gboolean morv_image_set_unit(gint32 image_ID, gint unit) try {
  if (hostsim::enter(__func__, image_ID, unit)) return FALSE;
  return hostsim::set_unit(image_ID, unit);
}
HOSTSIM_CATCH(FALSE)

gint morv_image_get_tattoo_state(gint32 image_ID) try {
  if (hostsim::enter(__func__, image_ID)) return -1;
  return hostsim::tattoo_state(image_ID);
}
HOSTSIM_CATCH(-1)

gboolean morv_image_set_tattoo_state(gint32 image_ID, gint tattoo_state) try {
  if (hostsim::enter(__func__, image_ID, tattoo_state)) return FALSE;
  return hostsim::set_tattoo_state(image_ID, tattoo_state);
}
HOSTSIM_CATCH(FALSE)

guchar *morv_image_get_colormap(gint32 image_ID, gint *num_colors) try {
  if (hostsim::enter(__func__, image_ID, num_colors)) {
    // Leaving early skips hostsim::colormap, which would otherwise clear the count, so it is
    // cleared here to agree with the null result.
    if (num_colors) *num_colors = 0;
    return nullptr;
  }
  return hostsim::colormap(image_ID, num_colors);
} catch (const std::exception &error) {
  // The handler is written out instead of using HOSTSIM_CATCH because the output count has to be
  // reset as well: an exception, such as one thrown while a refusal text is built, must not leave
  // a count beside a null pointer.
  hostsim::entry_failed(__func__, error);
  if (num_colors) *num_colors = 0;
  return nullptr;
}

gboolean morv_image_set_colormap(gint32 image_ID, const guchar *colormap, gint num_colors) try {
  // This runs before set_colormap has checked anything, so it has to cope with bad arguments
  // itself: a null pointer or a count of 0 or less gives 0 bytes. A count of 1000 gives 3000,
  // which the next statement cuts to 768 before the bytes are passed to log_bytes.
  std::size_t bytes = colormap && num_colors > 0 ? std::size_t(num_colors) * 3 : 0;
  if (hostsim::enter(__func__, image_ID,
                     hostsim::log_bytes(colormap, std::min<std::size_t>(bytes, 768)), num_colors))
    return FALSE;
  return hostsim::set_colormap(image_ID, colormap, num_colors);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_image_get_component_active(gint32 image_ID, gint component) try {
  if (hostsim::enter(__func__, image_ID, component)) return FALSE;
  // The member pointer is the sole difference between the active and the visible pair of
  // functions; swapping it would silently act on the other set of flags.
  return hostsim::get_component(image_ID, component, &hostsim::Image::component_active);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_image_set_component_active(gint32 image_ID, gint component, gboolean active) try {
  if (hostsim::enter(__func__, image_ID, component, active)) return FALSE;
  return hostsim::set_component(image_ID, component, active, &hostsim::Image::component_active);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_image_get_component_visible(gint32 image_ID, gint component) try {
  if (hostsim::enter(__func__, image_ID, component)) return FALSE;
  return hostsim::get_component(image_ID, component, &hostsim::Image::component_visible);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_image_set_component_visible(gint32 image_ID, gint component, gboolean visible) try {
  if (hostsim::enter(__func__, image_ID, component, visible)) return FALSE;
  return hostsim::set_component(image_ID, component, visible, &hostsim::Image::component_visible);
}
HOSTSIM_CATCH(FALSE)
