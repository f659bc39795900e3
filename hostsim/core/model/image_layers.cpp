// The layer and channel stacks of images: adding, removing and reordering, the active and
// floating drawables, the selection, picking and tattoo lookups.
#include <algorithm>

#include "hostsim/core/model/image_common.h"

namespace hostsim {
namespace {

// Manages which layers and channels an image holds, in what order, and which one is active, and
// answers lookups by point or tattoo. Stacks are vectors of drawable IDs with the top at index 0;
// the drawables themselves live in the registry. Each operation finds the image, checks the item,
// and only then changes the stack or the active ID. The procedures and the C functions at the end
// call the same operations. A floating selection limits them: it stays on top and active, and no
// channel can be chosen while it exists.
const char *const kItemNames[] = {"layer", "channel"};

// Shared check of add_layer and add_channel; it changes nothing. The item must exist, be of the
// right kind, have been made for this image and be in no stack yet. The order matters, as the null
// test has to come before the item is read.
bool check_new_item(Image &image, Drawable *item, gint32 id, DrawableKind kind, int position) {
  const char *name = kItemNames[kind == DrawableKind::layer ? 0 : 1];
  if (!item) return refuse(std::string("no ") + name + " " + id_text(id));
  if (item->kind != kind) return refuse("drawable " + id_text(id) + " is not a " + name);
  if (item->image_id != image.id)
    return refuse(std::string(name) + " " + id_text(id) + " belongs to another image");
  // Without this an ID could stand in a stack twice, and removing it once would leave an ID of a
  // deleted drawable behind.
  if (registry().is_attached(*item))
    return refuse(std::string(name) + " " + id_text(id) + " is already in the image");
  const auto &stack = kind == DrawableKind::layer ? image.layers : image.channels;
  // The stack's size itself is allowed and means below the last item: with three items, -1 to 3
  // are good. The cast to int keeps -1 from being compared as a huge unsigned number.
  if (position < -1 || position > int(stack.size()))
    return refuse("position " + std::to_string(position) + " is outside the stack (0 to " +
                  std::to_string(stack.size()) + ", or -1 for above the active one)");
  return true;
}

// Returns true with the layer in the stack. The registry does the insertion and resolves position
// -1, unlike add_channel, which does both itself.
bool add_layer(gint32 image_id, gint32 layer_id, gint position) {
  Image *image = find_image(image_id);
  if (!image) return false;
  Drawable *layer = registry().drawable(layer_id);
  if (!check_new_item(*image, layer, layer_id, DrawableKind::layer, position)) return false;
  // Layer types come in pairs per base type: 0 and 1 go with base type 0, 2 and 3 with 1, 4 and 5
  // with 2.
  if (layer->type / 2 != image->base_type)
    return refuse("a layer of type " + std::to_string(layer->type) +
                  " does not fit an image of base type " + std::to_string(image->base_type));
  // The floating selection stays on top of the stack and active.
  gint32 floating = image->floating_selection;
  // The floating selection is at index 0, so both 0 and -1 are turned into 1. With the stack F, A,
  // where F floats, a new layer N given 0 makes F, N, A; position 2 is kept and puts N at the
  // bottom.
  if (floating >= 0 && position <= 0) position = 1;
  if (!registry().add_layer(*image, *layer, position)) return refuse("the layer was refused");
  // The added layer would otherwise be the active one, and set_active_layer would not have allowed
  // that while something floats.
  if (floating >= 0) image->active_layer = floating;
  mark_dirty(*image);
  return true;
}

// Inserts the channel and makes it active, leaving active_layer as it is. Since active_drawable
// looks at the channel first, later drawing goes to the new channel.
bool add_channel(gint32 image_id, gint32 channel_id, gint position) {
  Image *image = find_image(image_id);
  if (!image) return false;
  Drawable *channel = registry().drawable(channel_id);
  if (!check_new_item(*image, channel, channel_id, DrawableKind::channel, position)) return false;
  auto &stack = image->channels;
  // Above the active channel means at its index, which pushes it down by one: with 7, 8, 9 and 8
  // active, the new one goes to index 1. Without an active channel the negative result is raised
  // to 0, the top.
  if (position == -1) position = std::max(stack_position(stack, image->active_channel), 0);
  stack.insert(stack.begin() + position, channel_id);
  image->active_channel = channel_id;
  mark_dirty(*image);
  return true;
}

// The lookup accepts only a layer in this image's stack, so a layer that was made but never added
// is refused. discard_layer, which crop uses too, then takes it out and deletes it; the ID is of
// no use afterwards.
bool remove_layer(gint32 image_id, gint32 layer_id) {
  Image *image = find_image(image_id);
  if (!image || !find_stacked_layer(*image, layer_id)) return false;
  discard_layer(*image, layer_id);
  mark_dirty(*image);
  return true;
}

// Works as remove_layer does, with the channel stack.
bool remove_channel(gint32 image_id, gint32 channel_id) {
  Image *image = find_image(image_id);
  if (!image || !find_stacked_channel(*image, channel_id)) return false;
  discard_channel(*image, channel_id);
  mark_dirty(*image);
  return true;
}

// Moves an item of a stack: by one step (-1 up, +1 down) or to an end (to_end).
bool move_in_stack(gint32 image_id, gint32 item_id, DrawableKind kind, int direction, bool to_end) {
  // Takes the ID out and puts it back at its new index. In 1, 2, 3, 4, lowering 2 by one goes from
  // index 1 to 2: erasing leaves 1, 3, 4 and inserting gives 1, 3, 2, 4. Moving it to the bottom
  // inserts at index 3, the end of the shortened stack.
  Image *image = find_image(image_id);
  if (!image) return false;
  bool is_layer = kind == DrawableKind::layer;
  if (!(is_layer ? find_stacked_layer(*image, item_id) : find_stacked_channel(*image, item_id)))
    return false;
  auto &stack = is_layer ? image->layers : image->channels;
  int from = stack_position(stack, item_id), last = int(stack.size()) - 1;
  // Refusing a step past either end keeps the target below within 0 to last. It also refuses a
  // move to an end where the item already is, so the image is not marked dirty for nothing.
  if ((direction < 0 && from == 0) || (direction > 0 && from == last))
    return refuse(std::string(is_layer ? "layer " : "channel ") + id_text(item_id) +
                  (direction < 0 ? " is already at the top" : " is already at the bottom"));
  // Counted in the stack before the erase. It is still right afterwards, because it names the
  // index the item has once it is back in.
  int to = to_end ? (direction < 0 ? 0 : last) : from + direction;
  stack.erase(stack.begin() + from);
  stack.insert(stack.begin() + to, item_id);
  mark_dirty(*image);
  return true;
}

// These short forms fix kind, direction and distance, which leaves the image and item signature
// that the procedures below take.
bool raise_layer(gint32 image, gint32 layer) {
  return move_in_stack(image, layer, DrawableKind::layer, -1, false);
}
bool lower_layer(gint32 image, gint32 layer) {
  return move_in_stack(image, layer, DrawableKind::layer, 1, false);
}
// With to_end set only the sign of the direction counts; it picks the end.
bool raise_layer_to_top(gint32 image, gint32 layer) {
  return move_in_stack(image, layer, DrawableKind::layer, -1, true);
}
bool lower_layer_to_bottom(gint32 image, gint32 layer) {
  return move_in_stack(image, layer, DrawableKind::layer, 1, true);
}
bool raise_channel(gint32 image, gint32 channel) {
  return move_in_stack(image, channel, DrawableKind::channel, -1, false);
}
bool lower_channel(gint32 image, gint32 channel) {
  return move_in_stack(image, channel, DrawableKind::channel, 1, false);
}

// A copy of a stack for the caller (null for an empty one), or null and 0 without an image.
gint32 *stack_array(gint32 image_id, gint *count, std::vector<gint32> Image::*stack) {
  Image *image = find_image(image_id);
  // Written before the early return, so a caller that passes a count gets 0 for a missing image as
  // well as for an empty stack. The count may be null.
  if (count) *count = image ? gint((image->*stack).size()) : 0;
  if (!image || (image->*stack).empty()) return nullptr;
  // g_memdup2 counts bytes, so three IDs take 12. The caller owns the array and frees it with
  // g_free; later changes to the stack do not show in it.
  return static_cast<gint32 *>(
      g_memdup2((image->*stack).data(), (image->*stack).size() * sizeof(gint32)));
}

// Also drops the active channel, as active_drawable would otherwise go on answering with it. The
// image is not marked dirty: choosing what is active is no change to the document.
bool set_active_layer(gint32 image_id, gint32 layer_id) {
  Image *image = find_image(image_id);
  if (!image || !find_stacked_layer(*image, layer_id)) return false;
  // Naming the floating selection itself is allowed, which still unsets the channel.
  if (image->floating_selection >= 0 && image->floating_selection != layer_id)
    return refuse("the floating selection stays the active layer");
  image->active_layer = layer_id;
  image->active_channel = -1;
  return true;
}

// Leaves active_layer set, so unsetting the channel later brings the same layer back as the active
// drawable.
bool set_active_channel(gint32 image_id, gint32 channel_id) {
  Image *image = find_image(image_id);
  if (!image || !find_stacked_channel(*image, channel_id)) return false;
  if (image->floating_selection >= 0)
    return refuse("no channel can be active while there is a floating selection");
  image->active_channel = channel_id;
  return true;
}

// Succeeds when no channel was active too; only a missing image fails.
bool unset_active_channel(gint32 image_id) {
  Image *image = find_image(image_id);
  if (!image) return false;
  image->active_channel = -1;
  return true;
}

// The active channel, else the active layer (its mask while the mask is being edited).
gint32 active_drawable(gint32 image_id) {
  Image *image = find_image(image_id);
  if (!image) return -1;
  // A channel wins over the layer whenever one is set, which is why set_active_layer clears it.
  if (image->active_channel >= 0) return image->active_channel;
  const Drawable *layer = registry().drawable(image->active_layer);
  if (!layer) return -1;
  // edit_mask alone is not enough: if the mask is gone, the layer itself is the answer.
  if (layer->edit_mask && registry().drawable(layer->mask_id)) return layer->mask_id;
  return layer->id;
}

// How much of the layer shows at a point of the image: its alpha times its applied mask.
int coverage_at(const Drawable &layer, int x, int y) {
  // Turns the image point into one of the layer's own, in 64 bits because subtracting a negative
  // offset from a large coordinate can overflow. The result of the function is 0 to 255, and 0 for
  // points outside the layer. Visibility and opacity are not looked at here.
  std::int64_t lx = std::int64_t(x) - layer.offset_x, ly = std::int64_t(y) - layer.offset_y;
  if (lx < 0 || ly < 0 || lx >= layer.width || ly >= layer.height) return 0;
  guint8 pixel[4] = {0, 0, 0, 0};
  layer.pixels.read_pixel(int(lx), int(ly), pixel);
  // Alpha is the last byte of a pixel, so index 3 when bpp is 4. A layer without alpha counts as
  // fully opaque.
  int alpha = layer.has_alpha() ? pixel[layer.bpp - 1] : 255;
  if (layer.mask_id >= 0 && layer.apply_mask) {
    const Drawable *mask = registry().drawable(layer.mask_id);
    guint8 value = 255;
    // Alpha 200 under a mask value of 128 gives 200 * 128 / 255 = 100. The division rounds down,
    // so alpha 1 under the same mask gives 0 and counts as not there. If the mask is missing or
    // cannot be read, alpha stays as it was.
    if (mask && mask->pixels.read_pixel(int(lx), int(ly), &value)) alpha = alpha * value / 255;
  }
  return alpha;
}

// The first layer with any coverage wins, so stack_layers has to give them top first. coverage_at
// does not check visibility; passing true is what leaves hidden layers out. -1 stands both for no
// hit and for no image, which the procedure below tells apart.
gint32 pick_correlate_layer(gint32 image_id, gint x, gint y) {
  Image *image = find_image(image_id);
  if (!image) return -1;
  for (Drawable *layer : stack_layers(*image, true))
    if (coverage_at(*layer, x, y) > 0) return layer->id;
  return -1;
}

// Searches one stack, chosen by the member pointer, from the top and returns the first match.
gint32 item_by_tattoo(gint32 image_id, gint tattoo, std::vector<gint32> Image::*stack) {
  Image *image = find_image(image_id);
  if (!image) return -1;
  for (gint32 id : image->*stack) {
    const Drawable *item = registry().drawable(id);
    // Testing for more than 0 first keeps a negative number from matching a large unsigned tattoo
    // after the cast, and makes 0 match nothing.
    if (item && tattoo > 0 && item->tattoo == guint32(tattoo)) return id;
  }
  return -1;
}

// Procedures.

const ParamSpec kPosition = int32_param("position",
                                        "Position in the stack (0 is the top; -1 "
                                        "above the active item)");

const BuiltinRegistrar add_layer_procedure{
    {"morv-image-add-layer",
     "Adds a layer to an image.",
     "Puts a layer made for the image, and in none of its stacks, into the layer stack at a "
     "position and makes it the active layer. The layer's type must fit the image's base type. "
     "A floating selection stays on top and active.",
     {image_param(), layer_param(), kPosition},
     {},
     [](ProcCall &call) {
       // The image and the layer are read as IDs and the position as a plain int, in the order of
       // the parameter list.
       return run_operation(call, [&] { return add_layer(call.id(0), call.id(1), call.int32(2)); });
     }}};

const BuiltinRegistrar add_channel_procedure{
    {"morv-image-add-channel",
     "Adds a channel to an image.",
     "Puts a channel made for the image into the channel stack at a position and makes it the "
     "active channel.",
     {image_param(), channel_param(), kPosition},
     {},
     [](ProcCall &call) {
       return run_operation(call,
                            [&] { return add_channel(call.id(0), call.id(1), call.int32(2)); });
     }}};

// The moving, removing and activating procedures differ only in texts and in the operation passed
// last, which takes the image and the item and returns a bool.
const BuiltinRegistrar remove_layer_procedure{image_item_procedure(
    "morv-image-remove-layer", "Removes a layer from an image.",
    "Takes the layer out of the stack and deletes it with its mask.", layer_param(), remove_layer)};
const BuiltinRegistrar remove_channel_procedure{image_item_procedure(
    "morv-image-remove-channel", "Removes a channel from an image.",
    "Takes the channel out of the stack and deletes it.", channel_param(), remove_channel)};
const BuiltinRegistrar raise_layer_procedure{
    image_item_procedure("morv-image-raise-layer", "Raises a layer by one position.",
                         "Moves the layer one position up the stack; fails for the top layer.",
                         layer_param(), raise_layer)};
const BuiltinRegistrar lower_layer_procedure{
    image_item_procedure("morv-image-lower-layer", "Lowers a layer by one position.",
                         "Moves the layer one position down the stack; fails for the bottom layer.",
                         layer_param(), lower_layer)};
const BuiltinRegistrar raise_layer_to_top_procedure{
    image_item_procedure("morv-image-raise-layer-to-top", "Raises a layer to the top.",
                         "Moves the layer to the top of the stack; fails when it is there already.",
                         layer_param(), raise_layer_to_top)};
const BuiltinRegistrar lower_layer_to_bottom_procedure{image_item_procedure(
    "morv-image-lower-layer-to-bottom", "Lowers a layer to the bottom.",
    "Moves the layer to the bottom of the stack; fails when it is there already.", layer_param(),
    lower_layer_to_bottom)};
const BuiltinRegistrar raise_channel_procedure{
    image_item_procedure("morv-image-raise-channel", "Raises a channel by one position.",
                         "Moves the channel one position up the stack; fails for the top channel.",
                         channel_param(), raise_channel)};
const BuiltinRegistrar lower_channel_procedure{image_item_procedure(
    "morv-image-lower-channel", "Lowers a channel by one position.",
    "Moves the channel one position down the stack; fails for the bottom channel.", channel_param(),
    lower_channel)};
const BuiltinRegistrar set_active_layer_procedure{image_item_procedure(
    "morv-image-set-active-layer", "Sets the active layer.",
    "Makes a layer of the stack the active layer and unsets the active channel. While there is "
    "a floating selection it stays the active layer.",
    layer_param(), set_active_layer)};
const BuiltinRegistrar set_active_channel_procedure{image_item_procedure(
    "morv-image-set-active-channel", "Sets the active channel.",
    "Makes a channel of the stack the active channel; refused while there is a floating "
    "selection.",
    channel_param(), set_active_channel)};
const BuiltinRegistrar unset_active_channel_procedure{image_procedure(
    "morv-image-unset-active-channel", "Unsets the active channel.",
    "Leaves the image without an active channel, so that the active layer is the active "
    "drawable.",
    unset_active_channel)};

// Builds the procedure for one ID stack of the image. The member pointer is captured by value, so
// the registered lambda does not depend on this call's arguments.
BuiltinProcedure stack_procedure(const char *name, const char *blurb, const char *count_name,
                                 const char *array_name, std::vector<gint32> Image::*stack) {
  return {name,
          blurb,
          std::string(blurb) + " Top first.",
          {image_param()},
          {int32_param(count_name, "The number of items"),
           {PARAM_INT32ARRAY, array_name, "Their IDs, top first"}},
          [stack](ProcCall &call) {
            gint count = 0;
            gint32 *ids = nullptr;
            MorvStatus status = run_operation(call, [&] {
              ids = stack_array(call.id(0), &count, stack);
              // A null array cannot serve as the sign of failure, since an empty stack gives one
              // too. Whether the image exists decides instead.
              return registry().image(call.id(0)) != nullptr;
            });
            if (status == STATUS_SUCCESS) call.set_int32_array(1, ids, count);
            // Freed whatever the status was, so nothing may use the pointer after this. g_free
            // accepts the null of an empty stack.
            g_free(ids);
            return status;
          }};
}

const BuiltinRegistrar get_layers_procedure{
    stack_procedure("morv-image-get-layers", "Returns the image's layers.", "num-layers",
                    "layer-ids", &Image::layers)};
const BuiltinRegistrar get_channels_procedure{
    stack_procedure("morv-image-get-channels", "Returns the image's channels.", "num-channels",
                    "channel-ids", &Image::channels)};
const BuiltinRegistrar get_vectors_procedure{
    stack_procedure("morv-image-get-vectors", "Returns the image's vectors.", "num-vectors",
                    "vector-ids", &Image::vectors)};

// A procedure returning one object ID that is -1 when there is none.
BuiltinProcedure id_procedure(const char *name, const char *blurb, ParamSpec result,
                              gint32 (*query)(gint32 image_id)) {
  // Marks -1 as an allowed value of the result; for these queries it is an answer and not an
  // error.
  result.none_ok = true;
  return {name,
          blurb,
          std::string(blurb) + " -1 when there is none.",
          {image_param()},
          {std::move(result)},
          [query](ProcCall &call) {
            // The ID is fetched into an outer variable, and success depends only on the image
            // being there. An image without an active channel thus gives success with -1, while an
            // unknown image gives a failure.
            gint32 id = -1;
            MorvStatus status = run_operation(call, [&] {
              id = query(call.id(0));
              return registry().image(call.id(0)) != nullptr;
            });
            if (status == STATUS_SUCCESS) call.set_int32(0, id);
            return status;
          }};
}

// These getters return the stored ID as it is, with -1 for an image that cannot be found.
gint32 active_layer(gint32 image_id) {
  Image *image = find_image(image_id);
  return image ? image->active_layer : -1;
}
gint32 active_channel(gint32 image_id) {
  Image *image = find_image(image_id);
  return image ? image->active_channel : -1;
}
gint32 floating_selection(gint32 image_id) {
  Image *image = find_image(image_id);
  return image ? image->floating_selection : -1;
}
gint32 floating_attached_to(gint32 image_id) {
  Image *image = find_image(image_id);
  // The field is trusted only while something floats; otherwise the answer is -1 whatever it
  // holds.
  return image && image->floating_selection >= 0 ? image->floating_attached_to : -1;
}
gint32 selection(gint32 image_id) {
  Image *image = find_image(image_id);
  return image ? image->selection : -1;
}

const BuiltinRegistrar get_active_layer_procedure{
    id_procedure("morv-image-get-active-layer", "Returns the active layer.",
                 layer_param("The active layer"), active_layer)};
const BuiltinRegistrar get_active_channel_procedure{
    id_procedure("morv-image-get-active-channel", "Returns the active channel.",
                 channel_param("The active channel"), active_channel)};
const BuiltinRegistrar get_active_drawable_procedure{id_procedure(
    "morv-image-get-active-drawable", "Returns the active drawable.",
    drawable_param("The active channel, else the active layer or its mask while it is edited"),
    active_drawable)};
const BuiltinRegistrar get_floating_sel_procedure{
    id_procedure("morv-image-get-floating-sel", "Returns the floating selection.",
                 layer_param("The floating selection"), floating_selection)};
const BuiltinRegistrar floating_sel_attached_to_procedure{id_procedure(
    "morv-image-floating-sel-attached-to", "Returns what the floating selection belongs to.",
    drawable_param("The drawable the floating selection is attached to"), floating_attached_to)};
const BuiltinRegistrar get_selection_procedure{
    id_procedure("morv-image-get-selection", "Returns the selection channel.",
                 channel_param("The image's selection"), selection)};

const BuiltinRegistrar pick_correlate_layer_procedure{
    {"morv-image-pick-correlate-layer",
     "Finds the layer seen at a point.",
     "Returns the topmost visible layer with a pixel that is not fully transparent (alpha and "
     "applied mask) at the point of the image, or -1.",
     {image_param(), int32_param("x", "X in image coordinates"),
      int32_param("y", "Y in image coordinates")},
     {{PARAM_LAYER, "layer", "The layer found", true}},
     [](ProcCall &call) {
       // Follows id_procedure, but is written out because the query takes a point besides the
       // image. A point where nothing shows is a success with -1.
       gint32 layer = -1;
       MorvStatus status = run_operation(call, [&] {
         layer = pick_correlate_layer(call.id(0), call.int32(1), call.int32(2));
         return registry().image(call.id(0)) != nullptr;
       });
       if (status == STATUS_SUCCESS) call.set_int32(0, layer);
       return status;
     }}};

// The same pattern once more, for a query with a tattoo. A tattoo that no item has gives success
// with -1.
BuiltinProcedure tattoo_procedure(const char *name, const char *blurb, ParamSpec result,
                                  std::vector<gint32> Image::*stack) {
  result.none_ok = true;
  return {name,
          blurb,
          std::string(blurb) + " -1 when no item of the stack has it.",
          {image_param(), int32_param("tattoo", "The tattoo")},
          {std::move(result)},
          [stack](ProcCall &call) {
            gint32 id = -1;
            MorvStatus status = run_operation(call, [&] {
              id = item_by_tattoo(call.id(0), call.int32(1), stack);
              return registry().image(call.id(0)) != nullptr;
            });
            if (status == STATUS_SUCCESS) call.set_int32(0, id);
            return status;
          }};
}

const BuiltinRegistrar layer_by_tattoo_procedure{
    tattoo_procedure("morv-image-get-layer-by-tattoo", "Finds a layer by its tattoo.",
                     layer_param("The layer with the tattoo"), &Image::layers)};
const BuiltinRegistrar channel_by_tattoo_procedure{
    tattoo_procedure("morv-image-get-channel-by-tattoo", "Finds a channel by its tattoo.",
                     channel_param("The channel with the tattoo"), &Image::channels)};

}  // namespace
}  // namespace hostsim

using namespace hostsim;

// The C functions from here on run the same operations as the procedures. If enter returns true
// they give their failure value without running anything, and HOSTSIM_CATCH returns that same
// value after an exception.
gboolean morv_image_add_layer(gint32 image_ID, gint32 layer_ID, gint position) try {
  if (enter(__func__, image_ID, layer_ID, position)) return FALSE;
  return add_layer(image_ID, layer_ID, position);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_image_add_channel(gint32 image_ID, gint32 channel_ID, gint position) try {
  if (enter(__func__, image_ID, channel_ID, position)) return FALSE;
  return add_channel(image_ID, channel_ID, position);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_image_remove_layer(gint32 image_ID, gint32 layer_ID) try {
  if (enter(__func__, image_ID, layer_ID)) return FALSE;
  return remove_layer(image_ID, layer_ID);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_image_remove_channel(gint32 image_ID, gint32 channel_ID) try {
  if (enter(__func__, image_ID, channel_ID)) return FALSE;
  return remove_channel(image_ID, channel_ID);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_image_raise_layer(gint32 image_ID, gint32 layer_ID) try {
  if (enter(__func__, image_ID, layer_ID)) return FALSE;
  return raise_layer(image_ID, layer_ID);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_image_lower_layer(gint32 image_ID, gint32 layer_ID) try {
  if (enter(__func__, image_ID, layer_ID)) return FALSE;
  return lower_layer(image_ID, layer_ID);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_image_raise_layer_to_top(gint32 image_ID, gint32 layer_ID) try {
  if (enter(__func__, image_ID, layer_ID)) return FALSE;
  return raise_layer_to_top(image_ID, layer_ID);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_image_lower_layer_to_bottom(gint32 image_ID, gint32 layer_ID) try {
  if (enter(__func__, image_ID, layer_ID)) return FALSE;
  return lower_layer_to_bottom(image_ID, layer_ID);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_image_raise_channel(gint32 image_ID, gint32 channel_ID) try {
  if (enter(__func__, image_ID, channel_ID)) return FALSE;
  return raise_channel(image_ID, channel_ID);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_image_lower_channel(gint32 image_ID, gint32 channel_ID) try {
  if (enter(__func__, image_ID, channel_ID)) return FALSE;
  return lower_channel(image_ID, channel_ID);
}
HOSTSIM_CATCH(FALSE)

gint32 *morv_image_get_layers(gint32 image_ID, gint *num_layers) try {
  // The count is set to 0 on this path too, so a caller looping over it never reads through the
  // null array.
  if (enter(__func__, image_ID, num_layers)) {
    if (num_layers) *num_layers = 0;
    return nullptr;
  }
  return stack_array(image_ID, num_layers, &Image::layers);
} catch (const std::exception &error) {
  // Written out instead of HOSTSIM_CATCH because the count has to be reset besides returning null.
  // It may already hold the stack's size when the copy fails, as stack_array writes it first.
  hostsim::entry_failed(__func__, error);
  if (num_layers) *num_layers = 0;
  return nullptr;
}

// Same contract as morv_image_get_layers: top first, null and 0 for an empty stack or a failure,
// and an array the caller frees.
gint32 *morv_image_get_channels(gint32 image_ID, gint *num_channels) try {
  if (enter(__func__, image_ID, num_channels)) {
    if (num_channels) *num_channels = 0;
    return nullptr;
  }
  return stack_array(image_ID, num_channels, &Image::channels);
} catch (const std::exception &error) {
  hostsim::entry_failed(__func__, error);
  if (num_channels) *num_channels = 0;
  return nullptr;
}

gint32 *morv_image_get_vectors(gint32 image_ID, gint *num_vectors) try {
  if (enter(__func__, image_ID, num_vectors)) {
    if (num_vectors) *num_vectors = 0;
    return nullptr;
  }
  // Vectors have no add or remove here, but their IDs are kept in the same kind of vector, so the
  // same copy works.
  return stack_array(image_ID, num_vectors, &Image::vectors);
} catch (const std::exception &error) {
  hostsim::entry_failed(__func__, error);
  if (num_vectors) *num_vectors = 0;
  return nullptr;
}

// A caller cannot tell from -1 whether the image has no active layer or does not exist; the
// procedure of the same purpose reports the two differently.
gint32 morv_image_get_active_layer(gint32 image_ID) try {
  if (enter(__func__, image_ID)) return -1;
  return active_layer(image_ID);
}
HOSTSIM_CATCH(-1)

gboolean morv_image_set_active_layer(gint32 image_ID, gint32 layer_ID) try {
  if (enter(__func__, image_ID, layer_ID)) return FALSE;
  return set_active_layer(image_ID, layer_ID);
}
HOSTSIM_CATCH(FALSE)

gint32 morv_image_get_active_channel(gint32 image_ID) try {
  if (enter(__func__, image_ID)) return -1;
  return active_channel(image_ID);
}
HOSTSIM_CATCH(-1)

gboolean morv_image_set_active_channel(gint32 image_ID, gint32 channel_ID) try {
  if (enter(__func__, image_ID, channel_ID)) return FALSE;
  return set_active_channel(image_ID, channel_ID);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_image_unset_active_channel(gint32 image_ID) try {
  if (enter(__func__, image_ID)) return FALSE;
  return unset_active_channel(image_ID);
}
HOSTSIM_CATCH(FALSE)

gint32 morv_image_get_active_drawable(gint32 image_ID) try {
  if (enter(__func__, image_ID)) return -1;
  return active_drawable(image_ID);
}
HOSTSIM_CATCH(-1)

gint32 morv_image_get_floating_sel(gint32 image_ID) try {
  if (enter(__func__, image_ID)) return -1;
  return floating_selection(image_ID);
}
HOSTSIM_CATCH(-1)

gint32 morv_image_floating_sel_attached_to(gint32 image_ID) try {
  if (enter(__func__, image_ID)) return -1;
  return floating_attached_to(image_ID);
}
HOSTSIM_CATCH(-1)

gint32 morv_image_get_selection(gint32 image_ID) try {
  if (enter(__func__, image_ID)) return -1;
  return selection(image_ID);
}
HOSTSIM_CATCH(-1)

gint32 morv_image_pick_correlate_layer(gint32 image_ID, gint x, gint y) try {
  // Coordinates outside the image are no error by themselves: a layer reaching beyond the canvas
  // can still be found there.
  if (enter(__func__, image_ID, x, y)) return -1;
  return pick_correlate_layer(image_ID, x, y);
}
HOSTSIM_CATCH(-1)

gint32 morv_image_get_layer_by_tattoo(gint32 image_ID, gint tattoo) try {
  if (enter(__func__, image_ID, tattoo)) return -1;
  return item_by_tattoo(image_ID, tattoo, &Image::layers);
}
HOSTSIM_CATCH(-1)

gint32 morv_image_get_channel_by_tattoo(gint32 image_ID, gint tattoo) try {
  if (enter(__func__, image_ID, tattoo)) return -1;
  // Looks only at channels in the stack, so neither the selection nor a layer mask with this
  // tattoo is found.
  return item_by_tattoo(image_ID, tattoo, &Image::channels);
}
HOSTSIM_CATCH(-1)
