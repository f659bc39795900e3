// Text layers: layers that keep their text, its style and colour, and are drawn again when one of
// them changes; the procedures that make, measure and change them.
#include <algorithm>
#include <cmath>
#include <map>
#include <new>

#include "hostsim/composite.h"
#include "hostsim/context.h"
#include "hostsim/core/model/layer_procedures.h"
#include "hostsim/core/text/text_layout.h"
#include "hostsim/drawable_ops.h"
#include "hostsim/layers.h"
#include "hostsim/plugin_pixels.h"

namespace hostsim {
namespace {

// Counted in characters, not bytes: 64 two-byte letters make a name of 128 bytes.
constexpr std::size_t kNameCharacters = 64;  // of the text's first line, for the layer's name

// All that redraw() needs to draw the layer anew. style.size is already in pixels, so a later
// change of the image's resolution leaves the text's size alone until set_font_size converts
// again.
struct TextLayer {
  std::string text;
  TextStyle style;
  RGBColor color;
  int border = 0;
};

std::map<gint32, TextLayer> &text_layers() {
  // The lambda runs on the first call only, so the map is made once and its clearing is handed to
  // on_reset once.
  static std::map<gint32, TextLayer> *layers = [] {
    auto *made = new std::map<gint32, TextLayer>;  // never destroyed: used during exit
    on_reset([made] { made->clear(); });
    return made;
  }();
  return *layers;
}

// IDs are never given out again, so the text of a deleted layer can go whenever it is noticed.
void forget_deleted_text_layers() {
  auto &layers = text_layers();
  // The loop has no step of its own: erase() already returns the entry after the one removed, and
  // stepping from an erased iterator would be undefined.
  for (auto it = layers.begin(); it != layers.end();)
    it = registry().drawable(it->first) ? std::next(it) : layers.erase(it);
}

std::string layer_name(const std::string &text) {
  // Without a newline find() gives npos and substr() takes the whole text. A text that begins with
  // a newline gives an empty name.
  const std::string line = text.substr(0, text.find('\n'));
  // The length and the cut both count UTF-8 characters, so a letter of several bytes is never
  // split. This relies on the text having been checked as UTF-8 by the callers of new_text_layer.
  const glong characters = std::min(g_utf8_strlen(line.c_str(), -1), glong(kNameCharacters));
  gchar *start = g_utf8_substring(line.c_str(), 0, characters);
  std::string name = start;
  g_free(start);
  return name;
}

// The layer's size for the text's extents and a border around them.
bool layer_size(const TextExtents &extents, int border, int &width, int &height) {
  // Summed in 64 bits so that a large border cannot overflow int before the limits are tested.
  // Extents of 100x20 with a border of 10 make a layer of 120x40; extents 0 wide without a border
  // are refused. width and height are written only on success.
  const std::int64_t w = std::int64_t(extents.width) + 2 * std::int64_t(border);
  const std::int64_t h = std::int64_t(extents.height) + 2 * std::int64_t(border);
  if (w < 1 || h < 1) return refuse("the text takes no room: it needs a width and a height");
  if (w > kMaxImageSize || h > kMaxImageSize)
    return refuse("the text would make a layer of " + std::to_string(w) + "x" + std::to_string(h) +
                  ", more than " + std::to_string(kMaxImageSize) + " pixels a side");
  width = int(w);
  height = int(h);
  return true;
}

// The coverage as the text's colour over transparency, into every pixel of the layer.
void write_coverage(Drawable &layer, const TextCoverage &coverage, const RGBColor &color) {
  // The layer must have an alpha channel, as the last byte of each pixel takes the coverage, and
  // must be as large as the coverage. That is why redraw() adds alpha and resizes before it comes
  // here.
  const int bpp = layer.pixels.bpp();
  guint8 pixel[4] = {0, 0, 0, 0};
  // The colour is converted once, for the layer's own type, and every pixel shares the result. Its
  // alpha byte is taken apart because it differs from pixel to pixel.
  color_to_pixel(color, layer.type, colormap_of(layer), pixel);
  const int alpha = pixel[bpp - 1];
  std::vector<guint8> row(std::size_t(coverage.width) * bpp);
  for (int y = 0; y < coverage.height; ++y) {
    // Rows of the coverage are stride bytes apart, which need not equal its width, so each row's
    // start is computed from the stride.
    const unsigned char *values = &coverage.values[std::size_t(y) * coverage.stride];
    for (int x = 0; x < coverage.width; ++x) {
      guint8 *out = &row[std::size_t(x) * bpp];
      std::copy(pixel, pixel + bpp - 1, out);
      // Scales the colour's alpha by the coverage, rounded to the nearest by the added 127. With
      // alpha 128, coverage 255 gives 32767 / 255 = 128, coverage 128 gives 16511 / 255 = 64 and
      // coverage 0 gives 0.
      out[bpp - 1] = guint8((values[x] * alpha + 127) / 255);
    }
    layer.pixels.write_row(0, y, coverage.width, row.data());
  }
}

// Taken together with coverage_bytes() to ask PixelBudget for the memory before anything is drawn.
ByteCount layer_bytes(int width, int height, int type) {
  return pixel_bytes(pixel_bytes(ByteCount(width), ByteCount(height)),
                     ByteCount(drawable_type_bpp(type)));
}

// A new layer of the image with the text drawn at (border, border), in no stack; -1 with a
// refusal. The text and style are checked.
gint32 new_text_layer(Image &image, const std::string &text, const TextStyle &style,
                      const RGBColor &color, int border, std::string &used_font) {
  // The size must be known first: both the memory check and the drawing go by it, and a text that
  // takes no room or too much is refused before any memory is taken.
  const TextExtents extents = measure_text(text, style);
  int width = 0, height = 0;
  if (!layer_size(extents, border, width, height)) return -1;
  // Types come in pairs, without alpha at the even number and with alpha at the next: base type 1
  // gives type 3. redraw() relies on the same pairs when it adds 1.
  const int type = image.base_type * 2 + 1;  // the image's type with alpha
  // The coverage and the layer exist at the same time while the one is written into the other, so
  // both are counted.
  if (!PixelBudget::fits(coverage_bytes(width, height) + layer_bytes(width, height, type)))
    return refuse_memory_id("not enough memory for the text layer");
  try {
    // Drawn before the layer is created, so that running out of memory here leaves no layer behind
    // in the registry.
    const TextCoverage coverage = draw_text(text, style, width, height, border, border);
    Drawable *layer =
        registry().create_layer(image, layer_name(text), width, height, type, 100.0, kModeNormal);
    if (!layer) return refuse_memory_id("not enough memory for the text layer");
    write_coverage(*layer, coverage, color);
    // The map is tidied each time a text layer is added, which keeps it from growing with layers
    // deleted long ago.
    forget_deleted_text_layers();
    // From here on change_text_layer() finds the layer by its ID and takes it for a text layer.
    text_layers()[layer->id] = TextLayer{text, style, color, border};
    used_font = extents.used_font;
    return layer->id;
  } catch (const std::bad_alloc &) {
    return refuse_memory_id("not enough memory for the text layer");
  }
}

// Draws a text layer again from what it keeps, resized to the text's extents where it stands.
bool redraw(Drawable &layer, const TextLayer &text) {
  // Measured anew rather than kept, because any change of text, font, size or spacing can alter
  // the extents.
  const TextExtents extents = measure_text(text.text, text.style);
  int width = 0, height = 0;
  if (!layer_size(extents, text.border, width, height)) return false;
  const bool resized = width != layer.width || height != layer.height;
  // The type the layer will have once add_alpha_channel() has run, so that the memory is reckoned
  // for the final pixels.
  const int type = layer.has_alpha() ? layer.type : layer.type + 1;
  // At an unchanged size the layer's pixels are written over in place, so only the coverage is
  // counted.
  if (!PixelBudget::fits(coverage_bytes(width, height) +
                         (resized ? layer_bytes(width, height, type) : 0)))
    return refuse_memory("not enough memory to draw the text");
  try {
    // The new text is drawn in full before the layer is touched. If drawing it runs out of memory,
    // the layer still shows the old text.
    const TextCoverage coverage =
        draw_text(text.text, text.style, width, height, text.border, text.border);
    // The layer may have lost its alpha channel since it was made. Without one write_coverage()
    // would put the coverage into a colour byte.
    if (!add_alpha_channel(layer)) return false;
    if (resized && !resize_layer(layer, width, height, 0, 0)) return false;
    write_back_tile_copies(layer);
    // Spans just the writing of the pixels. restore() comes before mark_changed(), so that the
    // layer is marked once its pixels are final.
    AlphaLock lock(layer);
    write_coverage(layer, coverage, text.color);
    lock.restore();
    mark_changed(layer);
    return true;
  } catch (const std::bad_alloc &) {
    return refuse_memory("not enough memory to draw the text");
  }
}

// Changes what a text layer keeps by `change` (false with a refusal) and draws it again; the
// layer and what it keeps stay as they were when either refuses.
template <typename Change>
bool change_text_layer(gint32 layer_id, Change change) {
  Drawable *layer = find_layer(layer_id);
  if (!layer) return false;
  // Only layers made by new_text_layer() have an entry; other layers exist for find_layer() but
  // are refused here.
  auto found = text_layers().find(layer_id);
  if (found == text_layers().end())
    return refuse("layer " + id_text(layer_id) + " is not a text layer");
  // The change is made to a copy, which replaces the entry only after all the steps below have
  // succeeded. Otherwise the kept text could differ from what the layer shows.
  TextLayer changed = found->second;
  // The order matters: the change may fail by itself, check_style() then judges the changed style,
  // and only a style that passed is measured and drawn. Setters that store a value unchecked, such
  // as set_style(), depend on this check.
  if (!change(changed) || !check_style(changed.style) || !redraw(*layer, changed)) return false;
  found->second = std::move(changed);
  return true;
}

// Flags arrive as plain integers, so a value such as 2 is possible; it is refused instead of being
// taken for true.
bool check_flag(int value, const char *parameter) {
  return value == 0 || value == 1 ||
         refuse(std::string(parameter) + " must be 0 or 1, not " + std::to_string(value));
}

// A null name leaves the font that TextStyle starts with.
TextStyle style_of(const char *fontname) {
  TextStyle style;
  if (fontname) style.font = fontname;
  return style;
}

gint32 text_layer_new(gint32 image_id, const gchar *text, const gchar *fontname, double size,
                      int unit, std::string &used_font) {
  Image *image = find_image(image_id);
  // The image is needed before the size, since its resolution converts the units. The true makes
  // check_text() refuse an empty text, which text_get_extents() allows by passing false.
  if (!image || !check_text(text, true)) return -1;
  TextStyle style = style_of(fontname);
  // Writes the size in pixels into the style. In points at 300 pixels an inch, 12 becomes 12 * 300
  // / 72 = 50. check_style() comes after, so that it sees the converted size.
  if (!text_pixels(size, unit, image->resolution_y, "unit", style.size) || !check_style(style))
    return -1;
  return new_text_layer(*image, text, style, context().foreground, 0, used_font);
}

bool valid_position(double x, double y) {
  // Twice the largest image side, to either side of the origin. The bound also serves
  // text_fontname(), which rounds the position and casts it to int; NaN and infinities have no
  // such value.
  const double limit = 2.0 * kMaxImageSize;
  return (std::isfinite(x) && std::isfinite(y) && std::fabs(x) <= limit && std::fabs(y) <= limit) ||
         refuse("x and y must be finite and within " + std::to_string(int(limit)) +
                " pixels of the image");
}

// Floats the new layer above the drawable through the floating selection's own procedure, which
// says why it cannot; the layer is deleted then.
bool float_text_layer(gint32 layer_id, gint32 drawable_id) {
  // The procedure takes the layer to float first and the drawable below it second.
  ProcParam arguments[2] = {};
  arguments[0].type = PARAM_LAYER;
  arguments[0].data.d_layer = layer_id;
  arguments[1].type = PARAM_DRAWABLE;
  arguments[1].data.d_drawable = drawable_id;
  gint count = 0;
  ProcParam *result = run_procedure("morv-floating-sel-attach", &count, 2, arguments);
  // The result may be null or empty, so both are tested before the status, its first value, is
  // read. It must be read before destroy_params() releases the values.
  const bool floated = result && count > 0 && result[0].data.d_status == STATUS_SUCCESS;
  destroy_params(result, count);
  if (floated) return true;
  // Copied before the deletion and before refuse() builds its own message from it.
  const std::string why = pdb_error();
  // The layer is in no stack yet and the caller gets no ID for it, so it would be left over. Its
  // kept text goes when forget_deleted_text_layers() next runs.
  registry().delete_drawable(layer_id);
  return refuse("could not float the text above the drawable: " + why);
}

gint32 text_fontname(gint32 image_id, gint32 drawable_id, double x, double y, const gchar *text,
                     int border, int antialias, double size, int unit, const gchar *fontname,
                     std::string &used_font) {
  // Everything is checked before the layer is made, so that a refusal up to there leaves the image
  // as it was.
  Image *image = find_image(image_id);
  if (!image || !check_text(text, true) || !valid_position(x, y) ||
      !check_flag(antialias, "antialias"))
    return -1;
  // Only the border by itself is judged here. A border within the limit can still make the layer
  // too large together with the text, which layer_size() refuses.
  if (border < 0 || border > kMaxImageSize)
    return refuse_id("border must be from 0 to " + std::to_string(kMaxImageSize) + " pixels, not " +
                     std::to_string(border));
  TextStyle style = style_of(fontname);
  style.antialias = antialias == 1;
  if (!text_pixels(size, unit, image->resolution_y, "unit", style.size) || !check_style(style))
    return -1;
  const gint32 layer_id =
      new_text_layer(*image, text, style, context().foreground, border, used_font);
  if (layer_id < 0) return -1;
  Drawable *layer = registry().drawable(layer_id);
  // The corner is that of the layer, border included, so the text itself begins border pixels
  // further in. lround() rounds halves away from zero: 2.5 becomes 3 and -2.5 becomes -3. The
  // layer is placed before it joins the image or is floated.
  place_layer(*layer, int(std::lround(x)), int(std::lround(y)));
  // Any negative drawable ID asks for a plain new layer. When floating fails, float_text_layer()
  // has already deleted the layer, so its ID must not be returned.
  if (drawable_id >= 0) return float_text_layer(layer_id, drawable_id) ? layer_id : -1;
  // Position 0 is the top of the stack.
  registry().add_layer(*image, *layer, 0);
  mark_dirty(*image);
  return layer_id;
}

bool text_get_extents(const gchar *text, double size, int unit, const gchar *fontname,
                      const TextStyle &options, TextExtents &extents) {
  // An empty text is allowed, since measuring it is useful although no layer can be made of it.
  if (!check_text(text, false)) return false;
  // The options carry the layout only; the font and the size are filled in from the other
  // parameters, the size in pixels.
  TextStyle style = options;
  if (fontname) style.font = fontname;
  // No image: points and the other units go by the resolution of a new image, 72 pixels an inch.
  if (!text_pixels(size, unit, Image().resolution_y, "unit", style.size) || !check_style(style))
    return false;
  // Written only after all the checks, so a refusal leaves the caller's extents alone.
  extents = measure_text(text, style);
  return true;
}

bool set_text(gint32 layer_id, const gchar *text) {
  // The text is checked before the lambda runs, because it assigns the pointer to a std::string,
  // which must not be given null.
  return check_text(text, true) && change_text_layer(layer_id, [&](TextLayer &changed) {
           changed.text = text;
           return true;
         });
}

bool set_font(gint32 layer_id, const gchar *fontname, std::string &used_font) {
  return change_text_layer(layer_id, [&](TextLayer &changed) {
    changed.style.font = fontname ? fontname : "";
    // change_text_layer() checks the style too, but only after this lambda, and measure_text()
    // below already needs a checked style.
    if (!check_style(changed.style)) return false;
    // Set before the layer is drawn, so it can hold a name even when the redraw is then refused.
    // Callers use it only when set_font() returns true.
    used_font = measure_text(changed.text, changed.style).used_font;
    return true;
  });
}

bool set_font_size(gint32 layer_id, double size, int unit) {
  return change_text_layer(layer_id, [&](TextLayer &changed) {
    // Cannot be null here: change_text_layer() has found the layer before it calls the lambda.
    const Drawable *layer = registry().drawable(layer_id);
    const Image *image = registry().image(layer->image_id);
    // A layer whose image is not found goes by the resolution of a new image, as
    // text_get_extents() does.
    const double resolution = image ? image->resolution_y : Image().resolution_y;
    return text_pixels(size, unit, resolution, "unit", changed.style.size);
  });
}

bool set_color(gint32 layer_id, const RGBColor &color) {
  const double components[] = {color.r, color.g, color.b, color.a};
  for (double component : components)
    if (!(component >= 0.0 && component <= 1.0))
      return refuse("color components must be 0.0 to 1.0");
  return change_text_layer(layer_id, [&](TextLayer &changed) {
    changed.color = color;
    return true;
  });
}

bool set_antialias(gint32 layer_id, gint antialias) {
  // The flag is tested first because `antialias == 1` would quietly turn any other number into
  // false.
  return check_flag(antialias, "antialias") && change_text_layer(layer_id, [&](TextLayer &t) {
           t.style.antialias = antialias == 1;
           return true;
         });
}

// The setters of one number of the style.
template <typename Value, Value TextStyle::*field>
bool set_style(gint32 layer_id, Value value) {
  // The field is a template argument, so each instance is a plain function of a layer ID and a
  // value, the form that set_procedure() takes. The value is stored as it comes;
  // change_text_layer() has check_style() judge it before the drawing.
  return change_text_layer(layer_id, [&](TextLayer &changed) {
    changed.style.*field = value;
    return true;
  });
}

ParamSpec text_param(const char *description = "The text, UTF-8") {
  return {PARAM_STRING, "text", description};
}
ParamSpec fontname_param() {
  return {PARAM_STRING, "fontname",
          "The font as fontconfig names it (\"DejaVu Sans Bold\"); a font that is not there "
          "falls back as fontconfig chooses; null or empty for the default font"};
}
ParamSpec size_param() {
  return float_param("size", "The font's size in the unit, above 0 and at most 8192 pixels");
}
ParamSpec unit_param() {
  return int32_param("unit",
                     "The size's unit: 0 pixels, 1 inch, 2 millimetre, 3 point, 4 pica, through "
                     "the image's vertical resolution");
}
ParamSpec used_font_param() {
  return {PARAM_STRING, "used-font",
          "The font fontconfig chose for the name, as morv-fonts-get-list names fonts"};
}
ParamSpec text_layer_param() { return layer_param("A text layer"); }

// Begins with a space because it is appended to the help of the procedures that make text layers.
const char *const kTextLayerHelp =
    " A text layer keeps its text, font, size, colour and layout options: the "
    "morv-text-layer-set-... procedures change one of them and draw the layer again, resized to "
    "the new extents where it stands (replacing what was painted on it).";

// A procedure's run of an operation that makes a text layer: the layer and the font used are its
// return values.
template <typename Operation>
MorvStatus run_text_layer_operation(ProcCall &call, Operation operation) {
  std::string used;
  // The operation fills used while it makes the layer; the ID it returns decides whether the run
  // succeeded.
  MorvStatus status = run_id_operation(call, [&] { return operation(used); });
  // The font is return value 1, after the layer's ID at 0, so procedures that use this must
  // declare their return values in that order.
  if (status == STATUS_SUCCESS) call.set_string(1, used.c_str());
  return status;
}

const BuiltinRegistrar layer_new_procedure{
    {"morv-text-layer-new",
     "Makes a text layer.",
     std::string("Draws the text in the font at the size, in the context's foreground colour, "
                 "antialiased, left-justified, without wrapping, into a new layer of the image's "
                 "type with alpha, as large as the text's logical extents (see "
                 "morv-text-get-extents), named after its first line and in no stack: add it "
                 "with morv-image-add-layer. Ink beyond the logical extents (overhangs of italic "
                 "letters) is cut off. The text is refused when it is empty or not UTF-8.") +
         kTextLayerHelp,
     {image_param(), text_param(), fontname_param(), size_param(), unit_param()},
     {layer_param("The new text layer"), used_font_param()},
     [](ProcCall &call) {
       // The numbers are positions in the parameter list above: 0 image, 1 text, 2 font, 3 size, 4
       // unit. A parameter added or moved there must be followed here.
       return run_text_layer_operation(call, [&](std::string &used) {
         return text_layer_new(call.id(0), call.string(1), call.string(2), call.float_(3),
                               call.int32(4), used);
       });
     }}};

const BuiltinRegistrar fontname_procedure{
    {"morv-text-fontname",
     "Draws text as a new layer or a floating selection.",
     std::string("Draws the text as morv-text-layer-new does, with a border of transparent "
                 "pixels around it, into a layer whose top left corner is at (x, y) of the "
                 "image (rounded to whole pixels). With drawable -1 the layer is added at the "
                 "top of the image's layer stack; else it becomes the image's floating "
                 "selection above that drawable, to be anchored into it.") +
         kTextLayerHelp,
     {image_param(),
      {PARAM_DRAWABLE, "drawable", "The drawable to float the text above, or -1 for a new layer",
       true},
      float_param("x", "The layer's left edge in the image"),
      float_param("y", "The layer's top edge in the image"),
      text_param(),
      int32_param("border", "Transparent pixels around the text on each side, 0 or more"),
      int32_param("antialias", "1 for smooth edges, 0 for pixels either full or empty"),
      size_param(),
      unit_param(),
      fontname_param()},
     {layer_param("The text layer or floating selection"), used_font_param()},
     [](ProcCall &call) {
       // The order of the parameter list is also that of text_fontname(), so the ten values are
       // passed straight on, from the image at 0 to the font at 9.
       return run_text_layer_operation(call, [&](std::string &used) {
         return text_fontname(call.id(0), call.id(1), call.float_(2), call.float_(3),
                              call.string(4), call.int32(5), call.int32(6), call.float_(7),
                              call.int32(8), call.string(9), used);
       });
     }}};

ParamSpec justification_param() {
  return int32_param("justification",
                     "0 left, 1 right, 2 center, 3 fill (both edges; needs a box width). Left and "
                     "right are mirrored for a right-to-left paragraph");
}
ParamSpec letter_spacing_param() {
  return float_param("letter-spacing", "Pixels added between characters, -8192 to 8192");
}
ParamSpec line_spacing_param() {
  return float_param("line-spacing", "Pixels added between lines, -8192 to 8192");
}
ParamSpec box_width_param() {
  return float_param("box-width",
                     "0 for lines as the text breaks them; else the width in pixels at which "
                     "words wrap (a word longer than it breaks between characters), which is "
                     "then the layer's width");
}
ParamSpec base_direction_param() {
  return int32_param("base-direction",
                     "0 auto (each paragraph by its first strong character: Hebrew and Arabic "
                     "right to left), 1 left to right, 2 right to left");
}

const BuiltinRegistrar get_extents_procedure{
    {"morv-text-get-extents",
     "Measures text before it is drawn.",
     "The size of the layer morv-text-layer-new would make of the text with these layout "
     "options (the values the morv-text-layer-set-... procedures take; 0 for each is the "
     "default): its logical extents, the box the lines take, in whole pixels, with the "
     "distance from its top to the first line's baseline (ascent) and from the last line's "
     "baseline to its bottom (descent). Without an image, units other than pixels go by 72 "
     "pixels an inch. An empty text measures 0 wide and one line high.",
     {text_param(), size_param(), unit_param(), fontname_param(), justification_param(),
      letter_spacing_param(), line_spacing_param(), box_width_param(), base_direction_param()},
     {int32_param("width", "The logical width in pixels"),
      int32_param("height", "The logical height in pixels"),
      int32_param("ascent", "From the top to the first baseline, in pixels"),
      int32_param("descent", "From the last baseline to the bottom, in pixels"), used_font_param()},
     [](ProcCall &call) {
       // Only the layout options are set here. The font and size go to text_get_extents()
       // separately, as they need converting and checking.
       TextStyle options;
       options.justification = call.int32(4);
       options.letter_spacing = call.float_(5);
       options.line_spacing = call.float_(6);
       options.box_width = call.float_(7);
       options.direction = call.int32(8);
       TextExtents extents;
       MorvStatus status = run_operation(call, [&] {
         return text_get_extents(call.string(0), call.float_(1), call.int32(2), call.string(3),
                                 options, extents);
       });
       // On failure extents was never filled, so no return values are set from it.
       if (status != STATUS_SUCCESS) return status;
       call.set_int32(0, extents.width);
       call.set_int32(1, extents.height);
       call.set_int32(2, extents.ascent);
       call.set_int32(3, extents.descent);
       call.set_string(4, extents.used_font.c_str());
       return status;
     }}};

const BuiltinRegistrar set_text_procedure{
    {"morv-text-layer-set-text",
     "Sets a text layer's text.",
     "Draws the layer again with this text; an empty text is refused.",
     {text_layer_param(), text_param()},
     {},
     [](ProcCall &call) {
       return run_operation(call, [&] { return set_text(call.id(0), call.string(1)); });
     }}};

const BuiltinRegistrar set_font_procedure{
    {"morv-text-layer-set-font",
     "Sets a text layer's font.",
     "Draws the layer again in this font and says which font fontconfig chose for the name.",
     {text_layer_param(), fontname_param()},
     {used_font_param()},
     [](ProcCall &call) {
       std::string used;
       MorvStatus status =
           run_operation(call, [&] { return set_font(call.id(0), call.string(1), used); });
       // The name is reported only when the layer was really drawn in the new font.
       if (status == STATUS_SUCCESS) call.set_string(0, used.c_str());
       return status;
     }}};

const BuiltinRegistrar set_font_size_procedure{
    {"morv-text-layer-set-font-size",
     "Sets a text layer's font size.",
     "Draws the layer again at this size, converted to pixels through its image's resolution.",
     {text_layer_param(), size_param(), unit_param()},
     {},
     [](ProcCall &call) {
       return run_operation(
           call, [&] { return set_font_size(call.id(0), call.float_(1), call.int32(2)); });
     }}};

const BuiltinRegistrar set_color_procedure{
    {"morv-text-layer-set-color",
     "Sets a text layer's colour.",
     "Draws the layer again in this colour (its alpha scales the text's).",
     {text_layer_param(), {PARAM_COLOR, "color", "The text's colour, components 0.0 to 1.0"}},
     {},
     [](ProcCall &call) {
       return run_operation(call, [&] { return set_color(call.id(0), call.arg(1).data.d_color); });
     }}};

// These setters differ only in the value's type and the function that stores it, so
// set_procedure() builds each from a function of a layer ID and a value. All of them end in
// change_text_layer().
const BuiltinRegistrar style_setters[] = {
    set_procedure<gint>("morv-text-layer-set-antialias",
                        "Turns a text layer's antialiasing on or off.",
                        "Draws the layer again with smooth edges (1) or with pixels either full "
                        "or empty (0).",
                        text_layer_param(), int32_param("antialias", "1 on, 0 off"), set_antialias),
    set_procedure<gint>("morv-text-layer-set-justification", "Sets a text layer's justification.",
                        "Draws the layer again with its lines set against the left or right "
                        "edge, centred, or filled to both edges (fill needs a box width).",
                        text_layer_param(), justification_param(),
                        set_style<int, &TextStyle::justification>),
    set_procedure<gdouble>(
        "morv-text-layer-set-letter-spacing", "Sets a text layer's letter spacing.",
        "Draws the layer again with this many pixels added between "
        "characters.",
        text_layer_param(), letter_spacing_param(), set_style<double, &TextStyle::letter_spacing>),
    set_procedure<gdouble>("morv-text-layer-set-line-spacing", "Sets a text layer's line spacing.",
                           "Draws the layer again with this many pixels added between lines.",
                           text_layer_param(), line_spacing_param(),
                           set_style<double, &TextStyle::line_spacing>),
    set_procedure<gdouble>(
        "morv-text-layer-set-box-width", "Sets the width at which a text layer's words wrap.",
        "Draws the layer again with its words wrapped at this width, which "
        "becomes the layer's width (0: lines only where the text breaks "
        "them).",
        text_layer_param(), box_width_param(), set_style<double, &TextStyle::box_width>),
    set_procedure<gint>("morv-text-layer-set-base-direction", "Sets a text layer's base direction.",
                        "Draws the layer again with its paragraphs' direction found from their "
                        "text, or given.",
                        text_layer_param(), base_direction_param(),
                        set_style<int, &TextStyle::direction>),
};

}  // namespace
}  // namespace hostsim

extern "C" {

gint32 morv_text_layer_new(gint32 image_ID, const gchar *text, const gchar *fontname, gdouble size,
                           gint unit, gchar **used_font) try {
  // Cleared first, so that the caller finds null, not a stray pointer, after any refusal. On
  // success it gets a copy from g_strdup(), which the caller releases with g_free().
  if (used_font) *used_font = nullptr;
  // When enter() returns true the call ends at once with the failure value, before any argument is
  // used.
  if (hostsim::enter(__func__, image_ID, text, fontname, size, unit)) return -1;
  std::string used;
  gint32 layer = hostsim::text_layer_new(image_ID, text, fontname, size, unit, used);
  if (layer >= 0 && used_font) *used_font = g_strdup(used.c_str());
  return layer;
}
// Completes the function's try block, so that no exception passes into C code. Its argument is the
// same value the function returns for a refusal.
HOSTSIM_CATCH(-1)

gint32 morv_text_fontname(gint32 image_ID, gint32 drawable_ID, gdouble x, gdouble y,
                          const gchar *text, gint border, gboolean antialias, gdouble size,
                          gint unit, const gchar *fontname, gchar **used_font) try {
  if (used_font) *used_font = nullptr;
  if (hostsim::enter(__func__, image_ID, drawable_ID, x, y, text, border, antialias, size, unit,
                     fontname))
    return -1;
  std::string used;
  gint32 layer = hostsim::text_fontname(image_ID, drawable_ID, x, y, text, border, antialias, size,
                                        unit, fontname, used);
  // A negative ID means that no layer was made or that it was deleted again, and used may then
  // name a font of no use to the caller.
  if (layer >= 0 && used_font) *used_font = g_strdup(used.c_str());
  return layer;
}
HOSTSIM_CATCH(-1)

gboolean morv_text_get_extents(const gchar *text, gdouble size, gint unit, const gchar *fontname,
                               gint justification, gdouble letter_spacing, gdouble line_spacing,
                               gdouble box_width, gint base_direction, gint *width, gint *height,
                               gint *ascent, gint *descent, gchar **used_font) try {
  if (used_font) *used_font = nullptr;
  if (hostsim::enter(__func__, text, size, unit, fontname, justification, letter_spacing,
                     line_spacing, box_width, base_direction))
    return FALSE;
  // The same five options are filled as in the procedure morv-text-get-extents, so both ways
  // measure alike.
  hostsim::TextStyle options;
  options.justification = justification;
  options.letter_spacing = letter_spacing;
  options.line_spacing = line_spacing;
  options.box_width = box_width;
  options.direction = base_direction;
  hostsim::TextExtents extents;
  // On failure only used_font has been written, as null; the numbers keep what the caller had in
  // them.
  if (!hostsim::text_get_extents(text, size, unit, fontname, options, extents)) return FALSE;
  // Each output may be null for a caller that does not need it.
  if (width) *width = extents.width;
  if (height) *height = extents.height;
  if (ascent) *ascent = extents.ascent;
  if (descent) *descent = extents.descent;
  if (used_font) *used_font = g_strdup(extents.used_font.c_str());
  return TRUE;
}
HOSTSIM_CATCH(FALSE)

gboolean morv_text_layer_set_text(gint32 layer_ID, const gchar *text) try {
  if (hostsim::enter(__func__, layer_ID, text)) return FALSE;
  return hostsim::set_text(layer_ID, text);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_text_layer_set_font(gint32 layer_ID, const gchar *fontname, gchar **used_font) try {
  if (used_font) *used_font = nullptr;
  if (hostsim::enter(__func__, layer_ID, fontname)) return FALSE;
  std::string used;
  // The early return keeps the name that set_font() may have filled in before a refused redraw
  // from reaching the caller.
  if (!hostsim::set_font(layer_ID, fontname, used)) return FALSE;
  if (used_font) *used_font = g_strdup(used.c_str());
  return TRUE;
}
HOSTSIM_CATCH(FALSE)

gboolean morv_text_layer_set_font_size(gint32 layer_ID, gdouble size, gint unit) try {
  if (hostsim::enter(__func__, layer_ID, size, unit)) return FALSE;
  return hostsim::set_font_size(layer_ID, size, unit);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_text_layer_set_color(gint32 layer_ID, const RGBColor *color) try {
  if (hostsim::enter(__func__, layer_ID, hostsim::log_color(color))) return FALSE;
  // The pointer is tested before it is dereferenced; a null colour gives FALSE and leaves the
  // layer alone.
  return color && hostsim::set_color(layer_ID, *color);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_text_layer_set_antialias(gint32 layer_ID, gboolean antialias) try {
  if (hostsim::enter(__func__, layer_ID, antialias)) return FALSE;
  // A gboolean is an int, so values other than 0 and 1 can arrive here and are refused by
  // check_flag().
  return hostsim::set_antialias(layer_ID, antialias);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_text_layer_set_justification(gint32 layer_ID, gint justification) try {
  if (hostsim::enter(__func__, layer_ID, justification)) return FALSE;
  // The same instance that style_setters registers, so the C function and the procedure share one
  // path and its checks.
  return hostsim::set_style<int, &hostsim::TextStyle::justification>(layer_ID, justification);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_text_layer_set_letter_spacing(gint32 layer_ID, gdouble letter_spacing) try {
  if (hostsim::enter(__func__, layer_ID, letter_spacing)) return FALSE;
  return hostsim::set_style<double, &hostsim::TextStyle::letter_spacing>(layer_ID, letter_spacing);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_text_layer_set_line_spacing(gint32 layer_ID, gdouble line_spacing) try {
  if (hostsim::enter(__func__, layer_ID, line_spacing)) return FALSE;
  return hostsim::set_style<double, &hostsim::TextStyle::line_spacing>(layer_ID, line_spacing);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_text_layer_set_box_width(gint32 layer_ID, gdouble box_width) try {
  if (hostsim::enter(__func__, layer_ID, box_width)) return FALSE;
  // 0 turns wrapping off, leaving line breaks to the text; any other accepted width becomes that
  // of the layer, which redraw() then resizes.
  return hostsim::set_style<double, &hostsim::TextStyle::box_width>(layer_ID, box_width);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_text_layer_set_base_direction(gint32 layer_ID, gint base_direction) try {
  if (hostsim::enter(__func__, layer_ID, base_direction)) return FALSE;
  // Stored as a plain number and judged by check_style() with the rest of the style, before the
  // layer is drawn again.
  return hostsim::set_style<int, &hostsim::TextStyle::direction>(layer_ID, base_direction);
}
HOSTSIM_CATCH(FALSE)

}  // extern "C"
