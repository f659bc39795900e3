// Copy and paste: the edit buffer and named buffers, each an independent copy of pixels (its
// memory from the pixel budget), with morv-edit-copy, -cut, -copy-visible, -paste,
// -paste-as-new-image, their named forms and the morv-buffer-... procedures.
#include <algorithm>
#include <cmath>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "hostsim/composite.h"
#include "hostsim/control.h"
#include "hostsim/core/edit/edit_fill.h"
#include "hostsim/core/edit/pixel_convert.h"
#include "hostsim/core/pdb/name_filter.h"
#include "hostsim/core/selection/selection_coverage.h"
#include "hostsim/drawable_ops.h"
#include "hostsim/layers.h"

namespace hostsim {
namespace {

// One copied block of pixels with the type code needed to read it. The code is twice the base
// type, plus 1 with alpha: 0 and 1 are RGB, 2 and 3 gray, 4 and 5 indexed. So type / 2 gives the
// base type and an odd type has alpha.
struct EditBuffer {
  int type = 0;  // drawable type of the pixels
  TileStore pixels;
  std::vector<guint8> colormap;  // indexed pixels
};

// The edit buffer and the named ones live side by side: a named copy leaves `global` alone, and a
// plain copy leaves `named` alone.
struct Buffers {
  std::optional<EditBuffer> global;                       // what copy and cut fill
  std::vector<std::pair<std::string, EditBuffer>> named;  // in the order they were made
};

// The static's initializer runs once, on first use, so the reset hook is registered once however
// often this is called. Reset assigns an empty value in place: the returned reference stays good,
// but pointers to single buffers do not outlive it.
Buffers &buffers() {
  static Buffers *made = [] {
    Buffers *created = new Buffers;  // never destroyed: pixels are given back by reset
    on_reset([created] { *created = Buffers(); });
    return created;
  }();
  return *made;
}

bool type_has_alpha(int type) { return type == 1 || type == 3 || type == 5; }

// The drawable's pixels inside the selection: the selected bounds, the coverage in alpha (a
// drawable without alpha gains it when the selection covers some pixel partly). Channels copy
// as gray. Null with a refusal when nothing of the drawable is selected.
std::optional<EditBuffer> copy_of(const Drawable &drawable, const EditArea &area) {
  // An empty part ends the copy here, so the sizes below are above zero and a cut has not yet
  // touched the drawable.
  if (area.part.empty()) {
    refuse("nothing of drawable " + id_text(drawable.id) +
           " is selected: there is nothing to copy");
    return std::nullopt;
  }
  const Rect &part = area.part;
  // The cast makes the product a size_t, so a large width times height does not overflow int.
  const std::size_t count = std::size_t(part.width) * part.height;
  // Coverage is looked at only under a selection; 255 is a fully selected pixel. One lower value,
  // 0 included, is enough to need alpha, because the buffer is a rectangle and has no other way to
  // leave a pixel out.
  const bool partly = area.selected && std::any_of(area.coverage.begin(), area.coverage.end(),
                                                   [](guint8 v) { return v != 255; });
  // Channels and masks are treated as type 2, gray without alpha, whatever their own type field
  // holds.
  const int own_type = drawable.is_channel_kind() ? 2 : drawable.type;
  const bool own_alpha = type_has_alpha(own_type);
  EditBuffer buffer;
  // Adding 1 turns a type into its twin with alpha: a partly selected RGB drawable goes from 0 to
  // 1, a channel from 2 to 3. A type that is odd already stays as it is.
  buffer.type = own_type + (partly && !own_alpha ? 1 : 0);
  buffer.colormap = colormap_of(drawable);
  // An empty colormap marks pixels that are not indexed; paste_as_new_image hands this field to
  // the new image as it stands.
  if (!is_indexed_type(own_type)) buffer.colormap.clear();
  const int bpp = drawable.pixels.bpp(), out_bpp = drawable_type_bpp(buffer.type);
  PixelVector<guint8> pixels(count * bpp);
  drawable.pixels.read_rect(part, pixels.data());
  buffer.pixels = TileStore(part.width, part.height, out_bpp);
  // With the same pixel layout and full coverage the bytes go over unchanged. Partial coverage
  // needs the loop even when the sizes match, since the alpha that is already there has to be
  // scaled.
  if (out_bpp == bpp && !partly) {
    buffer.pixels.write_rect({0, 0, part.width, part.height}, pixels.data());
    return buffer;
  }
  PixelVector<guint8> out(count * out_bpp);
  for (std::size_t p = 0; p < count; ++p) {
    const guint8 *in = &pixels[p * bpp];
    guint8 *to = &out[p * out_bpp];
    // All source bytes are copied first and the alpha is written after them. With own alpha the
    // last copied byte is replaced; with gained alpha the output pixel is longer and its last byte
    // is still unset.
    std::copy(in, in + bpp, to);
    // A drawable without alpha counts as opaque, so its new alpha comes from the coverage alone.
    const int alpha = own_alpha ? in[bpp - 1] : 255;
    to[out_bpp - 1] = guint8(multiply_bytes(alpha, area.coverage[p]));
  }
  buffer.pixels.write_rect({0, 0, part.width, part.height}, out.data());
  return buffer;
}

// The image's visible layers merged (transparent where none shows), cut to the selection's
// bounds with its coverage in alpha.
EditBuffer visible_copy_of(Image &image) {
  // The canvas is made for the area's bounds, so canvas pixel p and coverage byte p mean the same
  // spot.
  const EditArea area = image_edit_area(image);
  Canvas canvas = canvas_for(image, area.part);
  std::vector<Drawable *> layers = stack_layers(image, true);
  composite_layers(canvas, std::vector<const Drawable *>(layers.begin(), layers.end()));
  EditBuffer buffer;
  // The merged copy has alpha whatever the layers have, since places without a visible layer must
  // stay transparent: a gray image, base type 1, gives type 3.
  buffer.type = image.base_type * 2 + 1;
  if (image.base_type == 2) buffer.colormap = image.colormap;
  // The loop is bounded by the coverage itself, so with no coverage bytes the merged alpha stays
  // as it is.
  for (std::size_t p = 0; p < area.coverage.size(); ++p) {
    // Alpha follows the colour channels of each pixel. With 3 channels and 4 bytes a pixel, the
    // alpha of pixel 2 is at byte 2 * 4 + 3 = 11.
    guint8 &alpha = canvas.data[p * canvas.pixel_size() + canvas.channels];
    alpha = guint8(multiply_bytes(alpha, area.coverage[p]));
  }
  // The store takes its bytes per pixel from the canvas, so the canvas data can be written without
  // conversion.
  buffer.pixels = TileStore(area.part.width, area.part.height, canvas.pixel_size());
  buffer.pixels.write_rect({0, 0, area.part.width, area.part.height}, canvas.data.data());
  return buffer;
}

// What copies take their pixels from: a drawable (its selection), or an image's visible layers.
struct Source {
  // A drawable's id, or an image's id when `visible` is set.
  gint32 id;
  bool visible;
  // Clears the copied area afterwards. It is read for drawables only; a visible copy ignores it.
  bool cut;
};

// Makes the buffer for both the plain and the named copies and, for a cut, clears the source. It
// stores nothing itself and lets std::bad_alloc through, so its callers decide where the buffer
// goes and turn a lack of memory into a refusal.
std::optional<EditBuffer> take_copy(const Source &source) {
  if (source.visible) {
    Image *image = find_image(source.id);
    if (!image) return std::nullopt;
    return visible_copy_of(*image);
  }
  // The flag is true for a copy and false for a cut; it is how the selection channel can be copied
  // but not cut.
  Drawable *drawable = edit_target(source.id, !source.cut);
  if (!drawable) return std::nullopt;
  // The area is worked out once and used for both steps, so a cut clears exactly the pixels, at
  // the same coverage, that it copied.
  const EditArea area = edit_area(*drawable);
  std::optional<EditBuffer> buffer = copy_of(*drawable, area);
  // Clearing has to follow the copy, which reads the same pixels. When the copy was refused there
  // is no buffer and the drawable is left as it was.
  if (buffer && source.cut) clear_area(*drawable, area);
  return buffer;
}

// Fills the edit buffer. A refusal or a lack of memory leaves its earlier contents in place,
// because the assignment comes after everything that can fail.
bool copy(const Source &source) {
  try {
    std::optional<EditBuffer> buffer = take_copy(source);
    if (!buffer) return false;
    // The old pixels are released here, after the new ones exist, so for a moment both take
    // memory.
    buffers().global = std::move(buffer);
  } catch (const std::bad_alloc &) {
    return refuse_memory("not enough memory to copy the pixels");
  }
  return true;
}

// Null and empty names are both refused. This also lets the functions below return an empty string
// to mean a refusal, since no buffer is ever given an empty name.
bool name_given(const gchar *name) {
  if (name && *name) return true;
  return refuse("buffer-name must not be empty");
}

// Finds a buffer by its exact name, or refuses and returns null. The pointer leads into the
// `named` vector, so it must not be kept across a call that adds or deletes a buffer or across a
// reset.
EditBuffer *named_buffer(const gchar *name) {
  if (!name_given(name)) return nullptr;
  for (auto &entry : buffers().named)
    if (entry.first == name) return &entry.second;
  refuse("there is no buffer named '" + std::string(name) + "'");
  return nullptr;
}

// `name`, or the first of "name #2", "name #3", ... that no buffer has.
std::string free_name(const std::string &name) {
  auto taken = [](const std::string &candidate) {
    const auto &named = buffers().named;
    return std::any_of(named.begin(), named.end(),
                       [&](const auto &entry) { return entry.first == candidate; });
  };
  std::string candidate = name;
  // With "Logo" and "Logo #2" taken, "Logo" becomes "Logo #3". The suffix goes on the name as
  // given, so asking for a taken "Logo #2" yields "Logo #2 #2". The loop ends because the list of
  // buffers is finite.
  for (int n = 2; taken(candidate); ++n) candidate = name + " #" + std::to_string(n);
  return candidate;
}

// The name the new buffer takes, empty with a refusal.
std::string named_copy(const Source &source, const gchar *name) {
  // The name is checked before the copy, so a cut with an empty name does not clear anything.
  if (!name_given(name)) return {};
  try {
    std::optional<EditBuffer> buffer = take_copy(source);
    if (!buffer) return {};
    std::string given = free_name(name);
    // The name is copied into the list because it is still needed for the return, while the pixels
    // are moved. Adding at the end keeps the list in the order of making.
    buffers().named.emplace_back(given, std::move(*buffer));
    return given;
  } catch (const std::bad_alloc &) {
    refuse_memory("not enough memory to copy the pixels");
    return {};
  }
}

// Halves rounding down, where plain division rounds towards zero: 5 gives 2, -5 gives -3 and -4
// gives -2. Negative values come up when the pasted layer is larger than the area it is centred
// on.
int floor_half(int value) { return value >= 0 ? value / 2 : -((1 - value) / 2); }

// A floating selection of the buffer's pixels above the drawable, centred on it or, pasting
// into the selection, on the selection's bounds.
// `find_buffer` gives the buffer (null with a refusal), once the drawable has passed.
template <typename FindBuffer>
gint32 paste(gint32 drawable_id, bool into, FindBuffer find_buffer) {
  Drawable *target = edit_target(drawable_id, false);
  if (!target) return -1;
  // The drawable must belong to an image and be attached to it, since the new layer is made in
  // that image and floats above that drawable.
  Image *image = registry().image(target->image_id);
  if (!image || !registry().is_attached(*target))
    return refuse_id("drawable " + id_text(drawable_id) + " is not part of an image");
  // A negative id means that the image has no floating selection; a second one is refused.
  if (image->floating_selection >= 0)
    return refuse_id("image " + id_text(image->id) + " already has a floating selection");
  const EditBuffer *buffer = find_buffer();
  if (!buffer) return -1;
  // The layer takes the image's base type with alpha, even above a channel or mask: in an RGB
  // image it is type 1, in an indexed one type 5.
  const int type = image->base_type * 2 + 1;
  Drawable *layer = nullptr;
  try {
    // The conversion gets both colormaps, the buffer's own and the image's, as the buffer may come
    // from an image with other colours. The buffer is not used up and can be pasted again.
    TileStore pixels =
        convert_pixels({buffer->pixels, buffer->type, buffer->colormap}, type, image->colormap);
    layer = registry().create_layer(*image, "Pasted Layer", std::move(pixels), type, 100.0, 0);
  } catch (const std::bad_alloc &) {
  }
  if (!layer) return refuse_memory_id("not enough memory to paste the buffer");
  Rect area = image_area(*target), bounds;
  // Without a selection the bounds are not taken over and the paste is centred on the drawable,
  // even with `into` set.
  if (into && selection_bounds_of(*image, bounds)) area = bounds;
  // For a drawable at x 10 and 100 wide, a layer 30 wide lands at 10 + 35 = 45, and one 105 wide
  // at 10 - 3 = 7, sticking out on both sides.
  place_layer(*layer, area.x + floor_half(area.width - layer->width),
              area.y + floor_half(area.height - layer->height));
  float_layer(*image, *layer, drawable_id);
  return layer->id;
}

// Accepts null so that callers can pass a lookup's result straight in; the lookup has already made
// the refusal.
gint32 paste_as_new_image(const EditBuffer *buffer) {
  if (!buffer) return -1;
  // Halving the type drops the alpha part: types 4 and 5 both make an image of base type 2.
  Image *image =
      registry().create_image(buffer->pixels.width(), buffer->pixels.height(), buffer->type / 2);
  if (!image) return refuse_id("the buffer cannot make an image");
  image->colormap = buffer->colormap;
  Drawable *layer = nullptr;
  try {
    // The layer gets a copy of the pixels and keeps the buffer's exact type, so a buffer without
    // alpha makes a layer without alpha.
    layer = registry().create_layer(*image, "Pasted Layer", TileStore(buffer->pixels), buffer->type,
                                    100.0, 0);
  } catch (const std::bad_alloc &) {
  }
  // add_layer runs only when the layer was made. If either step fails, the image made above is
  // deleted, so no image without its layer stays behind.
  if (!layer || !registry().add_layer(*image, *layer, 0)) {
    registry().delete_image(image->id);
    return refuse_memory_id("not enough memory to paste the buffer as a new image");
  }
  return image->id;
}

// Paste takes this as a function and calls it late; the pointer is good until the next copy, cut
// or reset replaces the buffer.
const EditBuffer *global_buffer() {
  if (buffers().global) return &*buffers().global;
  refuse("the edit buffer is empty: nothing has been copied or cut");
  return nullptr;
}

bool delete_buffer(const gchar *name) {
  const EditBuffer *buffer = named_buffer(name);
  if (!buffer) return false;
  auto &named = buffers().named;
  // The entry is found by the address that named_buffer returned, which lies in this same vector,
  // so the search cannot miss. Erasing keeps the order of the others but may move them, which ends
  // earlier pointers.
  named.erase(std::find_if(named.begin(), named.end(),
                           [&](const auto &entry) { return &entry.second == buffer; }));
  return true;
}

// Changes the name in place: pixels and position in the list stay. Both names are checked before
// anything changes, so a refusal leaves the old name.
std::string rename_buffer(const gchar *name, const gchar *new_name) {
  EditBuffer *buffer = named_buffer(name);
  if (!buffer) return {};
  if (!new_name || !*new_name) {
    refuse("new-name must not be empty");
    return {};
  }
  for (auto &entry : buffers().named)
    if (&entry.second == buffer) {
      // Without this, renaming "Logo" to "Logo" would find the name taken and give "Logo #2".
      entry.first.clear();  // its own name is free for it
      entry.first = free_name(new_name);
      return entry.first;
    }
  return {};
}

// Returns copies of the names, unfiltered; the procedure and the library function each apply the
// filter to this list.
std::vector<std::string> buffer_names() {
  std::vector<std::string> names;
  for (const auto &entry : buffers().named) names.push_back(entry.first);
  return names;
}

// ---- procedures ----------------------------------------------------------------------------

const ParamSpec kBufferName{PARAM_STRING, "buffer-name", "The buffer's name"};
// Shared by the named copies and the rename, whose result may differ from the name asked for.
const ParamSpec kRealName{PARAM_STRING, "real-name", "The name the buffer was given"};
const ParamSpec kPasteInto{PARAM_INT32, "paste-into",
                           "1 to centre the paste on the selection's bounds, 0 on the drawable"};
const ParamSpec kFloating{PARAM_LAYER, "floating-sel", "The new floating selection"};
const ParamSpec kNewImage{PARAM_IMAGE, "image", "The new image"};

// Builds the procedures that fill the edit buffer, which differ in their texts, parameter and two
// flags. The flags are captured by value because the procedure outlives this call.
BuiltinProcedure copy_procedure(const char *name, const char *blurb, const char *help,
                                ParamSpec from, bool visible, bool cut) {
  return {name, blurb, help, {std::move(from)}, {}, [visible, cut](ProcCall &call) {
            return run_operation(call, [&] { return copy(Source{call.id(0), visible, cut}); });
          }};
}

// As copy_procedure, with the buffer's name as second argument and the name really given as
// result.
BuiltinProcedure named_copy_procedure(const char *name, const char *blurb, const char *help,
                                      ParamSpec from, bool visible, bool cut) {
  return {name,
          blurb,
          help,
          {std::move(from), kBufferName},
          {kRealName},
          [visible, cut](ProcCall &call) {
            std::string given;
            MorvStatus status = run_operation(call, [&] {
              given = named_copy(Source{call.id(0), visible, cut}, call.string(1));
              return !given.empty();
            });
            // The result is set on success only; after a refusal `given` is empty.
            if (status == STATUS_SUCCESS) call.set_string(0, given.c_str());
            return status;
          }};
}

// These entries are built during static initialisation, in the order of the file, so the parameter
// constants they use must stay above them.
const BuiltinRegistrar edit_procedures[] = {
    copy_procedure("morv-edit-copy", "Copies the selection of a drawable.",
                   "Copies the drawable's pixels inside the image's selection (all of it when "
                   "nothing is selected) into the edit buffer: the selection's bounds, partly "
                   "selected pixels partly transparent (a drawable without alpha gains alpha "
                   "for them). Channels and masks copy as gray. The buffer is a copy of its own: "
                   "later changes of the drawable do not reach it. Refused when the selection "
                   "holds nothing of the drawable.",
                   drawable_param("The drawable to copy from"), false, false),
    copy_procedure("morv-edit-cut", "Cuts the selection of a drawable.",
                   "Copies as morv-edit-copy does, then clears the copied part as "
                   "morv-edit-clear does. The selection channel itself cannot be cut.",
                   drawable_param("The drawable to cut from"), false, true),
    copy_procedure("morv-edit-copy-visible", "Copies the visible image.",
                   "Copies the image's visible layers merged, as they show, inside the "
                   "selection (all of the image when nothing is selected) into the edit buffer, "
                   "with alpha: transparent where no layer shows.",
                   image_param("The image to copy from"), true, false),
    named_copy_procedure("morv-edit-named-copy", "Copies the selection into a named buffer.",
                         "Copies as morv-edit-copy does into a new named buffer and returns its "
                         "name: the one given, or with \" #2\", \" #3\" ... added when a buffer "
                         "has it already.",
                         drawable_param("The drawable to copy from"), false, false),
    named_copy_procedure("morv-edit-named-cut", "Cuts the selection into a named buffer.",
                         "Cuts as morv-edit-cut does into a new named buffer and returns its "
                         "name (see morv-edit-named-copy).",
                         drawable_param("The drawable to cut from"), false, true),
    named_copy_procedure("morv-edit-named-copy-visible",
                         "Copies the visible image into a named buffer.",
                         "Copies as morv-edit-copy-visible does into a new named buffer and "
                         "returns its name (see morv-edit-named-copy).",
                         image_param("The image to copy from"), true, false),
    {{"morv-edit-paste",
      "Pastes the edit buffer as a floating selection.",
      "Makes the edit buffer's pixels a floating selection above the drawable (a layer, channel "
      "or layer mask of an image without one), in the image's type with alpha: centred on the "
      "drawable, or with paste-into 1 on the selection's bounds (on the drawable when nothing "
      "is selected). Anchor it with morv-floating-sel-anchor. Refused when nothing has been "
      "copied.",
      {drawable_param("The drawable to paste above"), kPasteInto},
      {kFloating},
      [](ProcCall &call) {
        MorvStatus status;
        bool into = false;
        // A bad flag ends the call with the status that flag_argument set, before any drawable or
        // buffer is looked up.
        if (!flag_argument(call, 1, "paste-into", into, status)) return status;
        // global_buffer is passed, not called: paste runs it after the drawable has passed, so a
        // bad drawable is refused ahead of an empty buffer.
        return run_id_operation(call, [&] { return paste(call.id(0), into, global_buffer); });
      }}},
    {{"morv-edit-paste-as-new-image",
      "Pastes the edit buffer as a new image.",
      "Makes a new image of the edit buffer's size and type with one layer of its pixels.",
      {},
      {kNewImage},
      [](ProcCall &call) {
        // Here the lookup runs inside the operation, so that its refusal belongs to this call.
        return run_id_operation(call, [&] { return paste_as_new_image(global_buffer()); });
      }}},
    {{"morv-edit-named-paste",
      "Pastes a named buffer as a floating selection.",
      "Pastes the named buffer as morv-edit-paste pastes the edit buffer.",
      {drawable_param("The drawable to paste above"), kBufferName, kPasteInto},
      {kFloating},
      [](ProcCall &call) {
        MorvStatus status;
        bool into = false;
        if (!flag_argument(call, 2, "paste-into", into, status)) return status;
        return run_id_operation(call, [&] {
          // The inner function puts off the lookup by name until paste asks for it.
          return paste(call.id(0), into, [&] { return named_buffer(call.string(1)); });
        });
      }}},
    {{"morv-edit-named-paste-as-new-image",
      "Pastes a named buffer as a new image.",
      "Makes a new image of the named buffer's size and type with one layer of its pixels.",
      {kBufferName},
      {kNewImage},
      [](ProcCall &call) {
        return run_id_operation(call,
                                [&] { return paste_as_new_image(named_buffer(call.string(0))); });
      }}},
    {{"morv-buffers-get-list",
      "Lists the named buffers.",
      "Returns the names of the named buffers that the regular expression matches (all of them "
      "for null), in the order they were made.",
      {{PARAM_STRING, "filter", "A regular expression, or null"}},
      {{PARAM_INT32, "num-buffers", "The number of names"},
       {PARAM_STRINGARRAY, "buffer-list", "The buffers' names"}},
      [](ProcCall &call) { return names_result(call, buffer_names()); }}},
    {{"morv-buffer-delete",
      "Deletes a named buffer.",
      "Deletes the named buffer and gives its memory back.",
      {kBufferName},
      {},
      [](ProcCall &call) {
        return run_operation(call, [&] { return delete_buffer(call.string(0)); });
      }}},
    {{"morv-buffer-rename",
      "Renames a named buffer.",
      "Gives the named buffer a new name and returns it: the one given, or with \" #2\", "
      "\" #3\" ... added when another buffer has it.",
      {kBufferName, {PARAM_STRING, "new-name", "The new name"}},
      {kRealName},
      [](ProcCall &call) {
        std::string given;
        MorvStatus status = run_operation(call, [&] {
          given = rename_buffer(call.string(0), call.string(1));
          return !given.empty();
        });
        if (status == STATUS_SUCCESS) call.set_string(0, given.c_str());
        return status;
      }}},
};

// Builds a procedure that looks up a named buffer and returns one number about it; `query` gets a
// buffer that exists.
BuiltinProcedure buffer_query_procedure(const char *name, const char *blurb, ParamSpec result,
                                        int (*query)(const EditBuffer &)) {
  return {name,
          blurb,
          std::string(blurb) + " Refused for a name no buffer has.",
          {kBufferName},
          {std::move(result)},
          [query](ProcCall &call) {
            int value = 0;
            MorvStatus status = run_operation(call, [&] {
              const EditBuffer *buffer = named_buffer(call.string(0));
              if (buffer) value = query(*buffer);
              // Success depends on the lookup, not on the value, since 0 is a proper answer: it is
              // the image type of an RGB buffer.
              return buffer != nullptr;
            });
            if (status == STATUS_SUCCESS) call.set_int32(0, value);
            return status;
          }};
}

int buffer_width(const EditBuffer &buffer) { return buffer.pixels.width(); }
int buffer_height(const EditBuffer &buffer) { return buffer.pixels.height(); }
int buffer_bytes(const EditBuffer &buffer) { return buffer.pixels.bpp(); }
// Types 0 and 1 give 0, 2 and 3 give 1, 4 and 5 give 2.
int buffer_image_type(const EditBuffer &buffer) { return buffer.type / 2; }

const BuiltinRegistrar buffer_queries[] = {
    buffer_query_procedure("morv-buffer-get-width", "Returns a named buffer's width.",
                           int32_param("width", "The width in pixels"), buffer_width),
    buffer_query_procedure("morv-buffer-get-height", "Returns a named buffer's height.",
                           int32_param("height", "The height in pixels"), buffer_height),
    buffer_query_procedure("morv-buffer-get-bytes", "Returns a named buffer's bytes per pixel.",
                           int32_param("bytes", "The bytes of one pixel"), buffer_bytes),
    buffer_query_procedure(
        "morv-buffer-get-image-type", "Returns the base type of a named buffer's pixels.",
        int32_param("image-type", "0 RGB, 1 gray, 2 indexed"), buffer_image_type),
};

// A query of a named buffer for the library: -1 for a name no buffer has.
gint query_buffer(const gchar *name, int (*query)(const EditBuffer &)) {
  const EditBuffer *buffer = named_buffer(name);
  return buffer ? query(*buffer) : -1;
}

// A name for the library: a new string, null when the operation refused.
gchar *name_result(const std::string &name) {
  // The string comes from g_strdup, so the caller owns it and frees it with g_free.
  return name.empty() ? nullptr : g_strdup(name.c_str());
}

}  // namespace
}  // namespace hostsim

// The library functions from here on share one shape: a function try block whose handler comes
// from HOSTSIM_CATCH with the failure value, and a call of enter that, when true, returns that
// same value before any work is done.
gboolean morv_edit_copy(gint32 drawable_ID) try {
  if (hostsim::enter(__func__, drawable_ID)) return FALSE;
  // The braces fill a Source: the id, then `visible`, then `cut`.
  return hostsim::copy({drawable_ID, false, false});
}
HOSTSIM_CATCH(FALSE)

gboolean morv_edit_cut(gint32 drawable_ID) try {
  if (hostsim::enter(__func__, drawable_ID)) return FALSE;
  return hostsim::copy({drawable_ID, false, true});
}
HOSTSIM_CATCH(FALSE)

gboolean morv_edit_copy_visible(gint32 image_ID) try {
  if (hostsim::enter(__func__, image_ID)) return FALSE;
  return hostsim::copy({image_ID, true, false});
}
HOSTSIM_CATCH(FALSE)

gint32 morv_edit_paste(gint32 drawable_ID, gboolean paste_into) try {
  if (hostsim::enter(__func__, drawable_ID, paste_into)) return -1;
  // Any value other than FALSE counts as true here.
  return hostsim::paste(drawable_ID, paste_into != FALSE, hostsim::global_buffer);
}
HOSTSIM_CATCH(-1)

gint32 morv_edit_paste_as_new_image(void) try {
  if (hostsim::enter(__func__)) return -1;
  return hostsim::paste_as_new_image(hostsim::global_buffer());
}
HOSTSIM_CATCH(-1)

gchar *morv_edit_named_copy(gint32 drawable_ID, const gchar *buffer_name) try {
  if (hostsim::enter(__func__, drawable_ID, buffer_name)) return nullptr;
  return hostsim::name_result(hostsim::named_copy({drawable_ID, false, false}, buffer_name));
}
HOSTSIM_CATCH(nullptr)

gchar *morv_edit_named_cut(gint32 drawable_ID, const gchar *buffer_name) try {
  if (hostsim::enter(__func__, drawable_ID, buffer_name)) return nullptr;
  return hostsim::name_result(hostsim::named_copy({drawable_ID, false, true}, buffer_name));
}
HOSTSIM_CATCH(nullptr)

gchar *morv_edit_named_copy_visible(gint32 image_ID, const gchar *buffer_name) try {
  if (hostsim::enter(__func__, image_ID, buffer_name)) return nullptr;
  return hostsim::name_result(hostsim::named_copy({image_ID, true, false}, buffer_name));
}
HOSTSIM_CATCH(nullptr)

gint32 morv_edit_named_paste(gint32 drawable_ID, const gchar *buffer_name,
                             gboolean paste_into) try {
  if (hostsim::enter(__func__, drawable_ID, buffer_name, paste_into)) return -1;
  // The lookup is put off as in the procedure, so drawable and image are checked before the name.
  return hostsim::paste(drawable_ID, paste_into != FALSE,
                        [&] { return hostsim::named_buffer(buffer_name); });
}
HOSTSIM_CATCH(-1)

gint32 morv_edit_named_paste_as_new_image(const gchar *buffer_name) try {
  if (hostsim::enter(__func__, buffer_name)) return -1;
  return hostsim::paste_as_new_image(hostsim::named_buffer(buffer_name));
}
HOSTSIM_CATCH(-1)

gchar **morv_buffers_get_list(const gchar *filter, gint *num_buffers) try {
  // The count is cleared first, so a caller who gets null from the early return also reads 0
  // names.
  if (num_buffers) *num_buffers = 0;
  if (hostsim::enter(__func__, filter)) return nullptr;
  return hostsim::filtered_name_array(filter, hostsim::buffer_names(), num_buffers);
}
HOSTSIM_CATCH(nullptr)

gboolean morv_buffer_delete(const gchar *buffer_name) try {
  if (hostsim::enter(__func__, buffer_name)) return FALSE;
  return hostsim::delete_buffer(buffer_name);
}
HOSTSIM_CATCH(FALSE)

gchar *morv_buffer_rename(const gchar *buffer_name, const gchar *new_name) try {
  if (hostsim::enter(__func__, buffer_name, new_name)) return nullptr;
  return hostsim::name_result(hostsim::rename_buffer(buffer_name, new_name));
}
HOSTSIM_CATCH(nullptr)

gint morv_buffer_get_width(const gchar *buffer_name) try {
  if (hostsim::enter(__func__, buffer_name)) return -1;
  // A missing buffer gives -1, which none of these queries returns for a buffer that exists.
  return hostsim::query_buffer(buffer_name, hostsim::buffer_width);
}
HOSTSIM_CATCH(-1)

gint morv_buffer_get_height(const gchar *buffer_name) try {
  if (hostsim::enter(__func__, buffer_name)) return -1;
  return hostsim::query_buffer(buffer_name, hostsim::buffer_height);
}
HOSTSIM_CATCH(-1)

gint morv_buffer_get_bytes(const gchar *buffer_name) try {
  if (hostsim::enter(__func__, buffer_name)) return -1;
  return hostsim::query_buffer(buffer_name, hostsim::buffer_bytes);
}
HOSTSIM_CATCH(-1)

gint morv_buffer_get_image_type(const gchar *buffer_name) try {
  if (hostsim::enter(__func__, buffer_name)) return -1;
  return hostsim::query_buffer(buffer_name, hostsim::buffer_image_type);
}
HOSTSIM_CATCH(-1)
