// Channels, layer masks and the selection as channels: creation, copying, combining, the
// compositing colour, opacity and show-masked setting, with their procedures.
#include <algorithm>
#include <cmath>
#include <new>
#include <optional>

#include "hostsim/core/model/layer_procedures.h"
#include "hostsim/layers.h"

namespace hostsim {
namespace {

// Both ends are allowed: 0 and 100 pass, -0.1 and 100.5 do not. set_opacity asks this before it
// stores a value, new_channel_refusal when it looks for the reason of a failure.
bool valid_opacity(double opacity) { return opacity >= 0.0 && opacity <= 100.0; }  // NaN fails

// A NaN component fails as well, because both comparisons are false for it, so set_color never
// stores one.
bool valid_component(double value) { return value >= 0.0 && value <= 1.0; }

// Why morv_channel_new refuses these arguments.
std::string new_channel_refusal(gint32 image_id, const gchar *name, int width, int height,
                                double opacity) {
  // The checks run after morv_channel_new has already failed, on the same arguments, and the first
  // one that fails gives the message. The image comes first, so an unknown image with a bad size
  // is reported as the missing image.
  if (!registry().image(image_id)) return "no image " + id_text(image_id);
  if (!name) return "a channel needs a name";
  if (width < 1 || height < 1 || width > kMaxImageSize || height > kMaxImageSize)
    return "size " + std::to_string(width) + "x" + std::to_string(height) + " is outside 1 to " +
           std::to_string(kMaxImageSize);
  if (!valid_opacity(opacity)) return "opacity must be 0 to 100";
  // Reached by elimination, when every argument passed the checks above. A further reason for
  // morv_channel_new to fail needs its own check before this line, or it would be reported as lack
  // of memory.
  return "not enough memory for the channel";
}

// Copies the tiles into a local store, hands that store to create_channel with the name, opacity
// and colour, then sets the two flags create_channel is not given. Returns the new id, or -1 on
// each failure.
gint32 copy_channel(gint32 channel_id) {
  const Drawable *source = find_channel(channel_id);
  if (!source) return -1;
  // create_channel takes the image by reference, so a channel whose image_id finds no image cannot
  // be copied.
  Image *image = registry().image(source->image_id);
  if (!image) {
    refuse("channel " + id_text(channel_id) + " belongs to no image");
    return -1;
  }
  // The values first: the copy exists only once they could be made.
  std::optional<TileStore> values;
  try {
    // Duplicating the tiles is the large allocation here. The optional lets the store be declared
    // outside the try block, so it is still there for the create_channel call after it.
    values = source->pixels;
  } catch (const std::bad_alloc &) {
    refuse_memory("not enough memory for the copy");
    return -1;
  }
  // The store is moved, not copied a second time, so values must not be read after this call. A
  // source named "Mask" asks for "Mask copy", and copying that one asks for "Mask copy copy".
  Drawable *copy = registry().create_channel(*image, source->name + " copy", std::move(*values),
                                             source->opacity, source->color);
  if (!copy) {
    refuse_memory("not enough memory for the copy");
    return -1;
  }
  // Read through the source pointer again after create_channel, so this relies on existing
  // drawables staying where they are when the registry gains one.
  copy->visible = source->visible;
  copy->show_masked = source->show_masked;
  return copy->id;
}

// Turns the two ids into drawables, target first, and leaves the work to combine_channels. Both
// ids may name the same channel, since combine_channels reads both sides into buffers before it
// writes.
bool combine_masks(gint32 target_id, gint32 source_id, gint operation, gint offset_x,
                   gint offset_y) {
  Drawable *target = find_channel(target_id);
  if (!target) return false;
  const Drawable *source = find_channel(source_id);
  return source && combine_channels(*target, *source, operation, offset_x, offset_y);
}

// On failure the caller's record is left untouched, so its contents mean something only after a
// true result.
bool get_color(gint32 channel_id, RGBColor *color) {
  const Drawable *channel = find_channel(channel_id);
  if (!channel) return false;
  if (!color) return refuse("no colour record to fill");
  *color = channel->color;
  return true;
}

bool set_color(gint32 channel_id, const RGBColor *color) {
  Drawable *channel = find_channel(channel_id);
  if (!channel) return false;
  if (!color) return refuse("no colour given");
  // All four components, alpha included, are checked before the assignment, so a refused colour
  // such as red 1.2 leaves the old one whole.
  if (!valid_component(color->r) || !valid_component(color->g) || !valid_component(color->b) ||
      !valid_component(color->a))
    return refuse("colour components must be 0.0 to 1.0");
  channel->color = *color;
  return true;
}

// An empty optional means an unknown channel and keeps that apart from a stored opacity of 0.
std::optional<gdouble> channel_opacity(gint32 channel_id) {
  const Drawable *channel = find_channel(channel_id);
  if (!channel) return std::nullopt;
  return channel->opacity;
}

bool set_opacity(gint32 channel_id, gdouble opacity) {
  Drawable *channel = find_channel(channel_id);
  if (!channel) return false;
  // Values out of range are refused, not clamped: 120 leaves the old opacity in place.
  if (!valid_opacity(opacity)) return refuse("opacity must be 0 to 100");
  channel->opacity = opacity;
  return true;
}

// The optional tells an unknown channel from one whose setting is 0, a difference
// morv_channel_get_show_masked cannot pass on.
std::optional<gint> show_masked(gint32 channel_id) {
  const Drawable *channel = find_channel(channel_id);
  if (!channel) return std::nullopt;
  return channel->show_masked;
}

bool set_show_masked(gint32 channel_id, gint value) {
  Drawable *channel = find_channel(channel_id);
  if (!channel) return false;
  // Any non-zero value counts as on, so setting 5 reads back as 1.
  channel->show_masked = value != 0;
  return true;
}

const BuiltinRegistrar channel_new_procedure{
    {"morv-channel-new",
     "Creates a new channel.",
     "Makes an empty (black) channel with an opacity (0 to 100) and a compositing colour, "
     "belonging to the image but in none of its stacks: add it with morv-image-add-channel.",
     {image_param(),
      {PARAM_STRING, "name", "The channel's name"},
      int32_param("width", "Width in pixels"),
      int32_param("height", "Height in pixels"),
      float_param("opacity", "The opacity (0 to 100)"),
      {PARAM_COLOR, "color", "The compositing colour"}},
     {channel_param("The new channel")},
     [](ProcCall &call) {
       // The indexes follow the parameter list above: 0 image, 1 name, 2 width, 3 height, 4
       // opacity, 5 colour. Reordering the list means changing them here and in the failure
       // message below.
       gint32 channel = morv_channel_new(call.id(0), call.string(1), call.int32(2), call.int32(3),
                                         call.float_(4), &call.arg(5).data.d_color);
       if (channel < 0)
         return call.fail("morv-channel-new: " + new_channel_refusal(call.id(0), call.string(1),
                                                                     call.int32(2), call.int32(3),
                                                                     call.float_(4)));
       call.set_int32(0, channel);
       return STATUS_SUCCESS;
     }}};

const BuiltinRegistrar copy_procedure{
    {"morv-channel-copy",
     "Copies a channel.",
     "Makes a new channel of the same image with the channel's values, size, opacity, colour, "
     "visibility and show-masked setting, named after it with \" copy\", in no stack. Layer "
     "masks and the selection copy into plain channels.",
     {channel_param()},
     {channel_param("The copy")},
     [](ProcCall &call) {
       // Calls copy_channel directly, so the enter step of morv_channel_copy does not run for a
       // procedure call.
       return run_id_operation(call, [&] { return copy_channel(call.id(0)); });
     }}};

const BuiltinRegistrar combine_masks_procedure{
    {"morv-channel-combine-masks",
     "Combines two channels.",
     "Combines channel2, placed at offset-x, offset-y of channel1, into channel1: 0 add (the "
     "sum, at most 255), 1 subtract (the difference, at least 0), 2 replace (channel2 where it "
     "lies, nothing elsewhere), 3 intersect (the smaller value, nothing outside channel2). "
     "Layer masks and the selection are channels too.",
     {{PARAM_CHANNEL, "channel1", "The channel that receives the result"},
      {PARAM_CHANNEL, "channel2", "The channel combined into it"},
      int32_param("operation", "0 add, 1 subtract, 2 replace, 3 intersect"),
      int32_param("offset-x", "Where channel2's left edge lies in channel1"),
      int32_param("offset-y", "Where channel2's top edge lies in channel1")},
     {},
     [](ProcCall &call) {
       // Argument 0 is the target that changes and argument 1 the source.
       return run_operation(call, [&] {
         return combine_masks(call.id(0), call.id(1), call.int32(2), call.int32(3), call.int32(4));
       });
     }}};

const BuiltinRegistrar get_color_procedure{
    {"morv-channel-get-color",
     "Returns a channel's compositing colour.",
     "The colour displays show the channel in.",
     {channel_param()},
     {{PARAM_COLOR, "color", "The compositing colour"}},
     [](ProcCall &call) {
       RGBColor color{};
       MorvStatus status = run_operation(call, [&] { return get_color(call.id(0), &color); });
       // The result is set only on success, so the zeroed colour above is never passed on as an
       // answer.
       if (status == STATUS_SUCCESS) call.set_color(0, color);
       return status;
     }}};

const BuiltinRegistrar set_color_procedure{
    {"morv-channel-set-color",
     "Sets a channel's compositing colour.",
     "Every component must be 0.0 to 1.0.",
     {channel_param(), {PARAM_COLOR, "color", "The compositing colour"}},
     {},
     [](ProcCall &call) {
       // The address of a colour inside the argument is never null, so the "no colour given"
       // refusal concerns callers of the C function.
       return run_operation(call, [&] { return set_color(call.id(0), &call.arg(1).data.d_color); });
     }}};

// Built on channel_opacity itself, so an unknown channel arrives as an empty optional and not as
// the -1.0 of the C function.
const BuiltinRegistrar get_opacity_procedure{get_procedure<gdouble>(
    "morv-channel-get-opacity", "Returns a channel's opacity.", "The opacity, 0 to 100.",
    channel_param(), float_param("opacity", "The opacity"), channel_opacity)};

const BuiltinRegistrar set_opacity_procedure{set_procedure<gdouble>(
    "morv-channel-set-opacity", "Sets a channel's opacity.", "The opacity must be 0 to 100.",
    channel_param(), float_param("opacity", "The opacity (0 to 100)"), set_opacity)};

const BuiltinRegistrar get_show_masked_procedure{get_procedure<gint>(
    "morv-channel-get-show-masked", "Returns a channel's show-masked setting.",
    "1 when displays show the unselected part in the channel's colour, 0 when they show the "
    "selected part.",
    channel_param(), int32_param("show-masked", "The setting"), show_masked)};

const BuiltinRegistrar set_show_masked_procedure{set_procedure<gint>(
    "morv-channel-set-show-masked", "Sets a channel's show-masked setting.",
    "1 to show the unselected part in the channel's colour, 0 the selected part.", channel_param(),
    int32_param("show-masked", "The setting"), set_show_masked)};

}  // namespace

// Works out the overlap, reads both sides of it into buffers, computes the result there and only
// then changes the target. An unknown operation or a failed buffer allocation therefore leaves the
// target as it was.
bool combine_channels(Drawable &target, const Drawable &source, int operation, int offset_x,
                      int offset_y) {
  // The switch below relies on this check: its default branch stands for intersect alone.
  if (operation < kChannelAdd || operation > kChannelIntersect)
    return refuse("unknown channel operation " + std::to_string(operation) + " (0 to 3)");
  // The part of the target the source covers, in target coordinates (64-bit: offsets may be
  // far out).
  const std::int64_t x0 = std::max<std::int64_t>(0, offset_x);
  const std::int64_t y0 = std::max<std::int64_t>(0, offset_y);
  // With a target 100 wide and a source 50 wide, offset 80 gives x0 = 80 and x1 = min(100, 130) =
  // 100, so 20 columns overlap. Offset -30 gives x0 = 0 and x1 = min(100, 20) = 20.
  const std::int64_t x1 =
      std::min<std::int64_t>(target.width, std::int64_t(offset_x) + source.width);
  const std::int64_t y1 =
      std::min<std::int64_t>(target.height, std::int64_t(offset_y) + source.height);
  // Channels that merely touch have x0 == x1 and count as not overlapping. The casts back to int
  // lose nothing, because both ends then lie between 0 and the target's size.
  const Rect overlap =
      x0 < x1 && y0 < y1 ? Rect{int(x0), int(y0), int(x1 - x0), int(y1 - y0)} : Rect{};
  try {
    // Widened before the multiplication, so a large overlap does not overflow int.
    const std::size_t count = std::size_t(std::max(overlap.width, 0)) * std::max(overlap.height, 0);
    PixelVector<guint8> values(count), result(count);
    if (count) {
      // Subtracting the offset turns target coordinates into source coordinates: at offset -30 an
      // overlap starting at 0 is read from source column 30.
      source.pixels.read_rect(
          Rect{overlap.x - offset_x, overlap.y - offset_y, overlap.width, overlap.height},
          values.data());
      target.pixels.read_rect(overlap, result.data());
    }
    for (std::size_t i = 0; i < count; ++i) {
      // Held as int so that the sums can leave the byte range before they are limited: 200 + 100 =
      // 300 becomes 255, and 50 - 80 = -30 becomes 0.
      const int a = result[i], b = values[i];
      switch (operation) {
        case kChannelAdd:
          result[i] = guint8(std::min(a + b, 255));
          break;
        case kChannelSubtract:
          result[i] = guint8(std::max(a - b, 0));
          break;
        case kChannelReplace:
          result[i] = guint8(b);
          break;
        default:
          result[i] = guint8(std::min(a, b));
          break;
      }
    }
    // Replace and intersect leave nothing outside the source, so the whole target is emptied, even
    // when the two do not overlap. This must follow the reads above: intersect needs the old
    // target values, and the source may be the target itself.
    if (operation == kChannelReplace || operation == kChannelIntersect) target.pixels.clear();
    // For add and subtract nothing was cleared, so pixels outside the overlap keep their values.
    if (count) target.pixels.write_rect(overlap, result.data());
  } catch (const std::bad_alloc &) {
    return refuse_memory("not enough memory to combine the channels");
  }
  // Runs after every successful call, also when there was no overlap and the pixels stayed the
  // same.
  mark_changed(target);
  return true;
}

}  // namespace hostsim

using hostsim::enter;

gint32 morv_channel_copy(gint32 channel_ID) try {
  // A true result from enter ends the call with the failure value before any channel is looked up.
  // The entry points below follow the same pattern, with the same value given to HOSTSIM_CATCH, so
  // the two should be changed together.
  if (enter(__func__, channel_ID)) return -1;
  return hostsim::copy_channel(channel_ID);
}
HOSTSIM_CATCH(-1)

gboolean morv_channel_combine_masks(gint32 channel1_ID, gint32 channel2_ID, gint operation,
                                    gint offset_x, gint offset_y) try {
  if (enter(__func__, channel1_ID, channel2_ID, operation, offset_x, offset_y)) return FALSE;
  return hostsim::combine_masks(channel1_ID, channel2_ID, operation, offset_x, offset_y);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_channel_get_color(gint32 channel_ID, RGBColor *color) try {
  if (enter(__func__, channel_ID, color)) return FALSE;
  return hostsim::get_color(channel_ID, color);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_channel_set_color(gint32 channel_ID, const RGBColor *color) try {
  if (enter(__func__, channel_ID, hostsim::log_color(color))) return FALSE;
  return hostsim::set_color(channel_ID, color);
}
HOSTSIM_CATCH(FALSE)

gdouble morv_channel_get_opacity(gint32 channel_ID) try {
  if (enter(__func__, channel_ID)) return -1.0;
  // -1.0 lies outside 0 to 100, so a caller can tell an unknown channel from a real opacity.
  return hostsim::channel_opacity(channel_ID).value_or(-1.0);
}
HOSTSIM_CATCH(-1.0)

gboolean morv_channel_set_opacity(gint32 channel_ID, gdouble opacity) try {
  if (enter(__func__, channel_ID, opacity)) return FALSE;
  return hostsim::set_opacity(channel_ID, opacity);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_channel_get_show_masked(gint32 channel_ID) try {
  if (enter(__func__, channel_ID)) return FALSE;
  // FALSE is returned both for an unknown channel and for a setting that is off.
  return hostsim::show_masked(channel_ID).value_or(FALSE);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_channel_set_show_masked(gint32 channel_ID, gboolean show_masked) try {
  if (enter(__func__, channel_ID, show_masked)) return FALSE;
  return hostsim::set_show_masked(channel_ID, show_masked);
}
HOSTSIM_CATCH(FALSE)
