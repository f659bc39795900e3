// The morvcolor stand-in: morvcolor.RGB, a gobject boxed value over the colour library's
// RGBColor, and the _PyMorvColor_API record through which the morv module makes and reads
// colours.
#include "support/morv_compat.h"

#include <cmath>
#include <cstring>
#include <string>

#include "host/libmorvcolor.h"
#include "host/morvcolor_api.h"
#include "host/pygobject_api.h"
#include "hostsim/control.h"
#include "support/morv_pyref.h"

namespace {

// Builds the morvcolor Python module around a mutable RGB type, a gobject boxed object that owns a
// heap-allocated RGBColor. Module init first fetches gobject's API record through this pointer and
// then the colour GType, since the base class and the boxed checks depend on them. Only then does
// it complete the type and publish it with a C record of entry points. Numbers come in through
// read_component, shared by the constructor, the setters and the sequence reader, while
// rgb_from_object chooses between boxed, string and sequence input.
const PyGObjectAPI *pygobject = nullptr;
// Invalid until module init sets it. rgb_new stamps it on each new object, and is_color_boxed
// compares against it.
GType rgb_gtype = G_TYPE_INVALID;

// Components are kept as bytes and scaled by set_bytes when a name matches. The lookup is a linear
// scan that ignores case, so the order of rows does not matter, and both spellings of grey need
// rows of their own.
struct NamedColor {
  const char *name;
  guchar r, g, b;
};

// The CSS / SVG colour keywords.
const NamedColor named_colors[] = {
    {"aliceblue", 240, 248, 255},
    {"antiquewhite", 250, 235, 215},
    {"aqua", 0, 255, 255},
    {"aquamarine", 127, 255, 212},
    {"azure", 240, 255, 255},
    {"beige", 245, 245, 220},
    {"bisque", 255, 228, 196},
    {"black", 0, 0, 0},
    {"blanchedalmond", 255, 235, 205},
    {"blue", 0, 0, 255},
    {"blueviolet", 138, 43, 226},
    {"brown", 165, 42, 42},
    {"burlywood", 222, 184, 135},
    {"cadetblue", 95, 158, 160},
    {"chartreuse", 127, 255, 0},
    {"chocolate", 210, 105, 30},
    {"coral", 255, 127, 80},
    {"cornflowerblue", 100, 149, 237},
    {"cornsilk", 255, 248, 220},
    {"crimson", 220, 20, 60},
    {"cyan", 0, 255, 255},
    {"darkblue", 0, 0, 139},
    {"darkcyan", 0, 139, 139},
    {"darkgoldenrod", 184, 134, 11},
    {"darkgray", 169, 169, 169},
    {"darkgreen", 0, 100, 0},
    {"darkgrey", 169, 169, 169},
    {"darkkhaki", 189, 183, 107},
    {"darkmagenta", 139, 0, 139},
    {"darkolivegreen", 85, 107, 47},
    {"darkorange", 255, 140, 0},
    {"darkorchid", 153, 50, 204},
    {"darkred", 139, 0, 0},
    {"darksalmon", 233, 150, 122},
    {"darkseagreen", 143, 188, 143},
    {"darkslateblue", 72, 61, 139},
    {"darkslategray", 47, 79, 79},
    {"darkslategrey", 47, 79, 79},
    {"darkturquoise", 0, 206, 209},
    {"darkviolet", 148, 0, 211},
    {"deeppink", 255, 20, 147},
    {"deepskyblue", 0, 191, 255},
    {"dimgray", 105, 105, 105},
    {"dimgrey", 105, 105, 105},
    {"dodgerblue", 30, 144, 255},
    {"firebrick", 178, 34, 34},
    {"floralwhite", 255, 250, 240},
    {"forestgreen", 34, 139, 34},
    {"fuchsia", 255, 0, 255},
    {"gainsboro", 220, 220, 220},
    {"ghostwhite", 248, 248, 255},
    {"gold", 255, 215, 0},
    {"goldenrod", 218, 165, 32},
    {"gray", 128, 128, 128},
    {"grey", 128, 128, 128},
    {"green", 0, 128, 0},
    {"greenyellow", 173, 255, 47},
    {"honeydew", 240, 255, 240},
    {"hotpink", 255, 105, 180},
    {"indianred", 205, 92, 92},
    {"indigo", 75, 0, 130},
    {"ivory", 255, 255, 240},
    {"khaki", 240, 230, 140},
    {"lavender", 230, 230, 250},
    {"lavenderblush", 255, 240, 245},
    {"lawngreen", 124, 252, 0},
    {"lemonchiffon", 255, 250, 205},
    {"lightblue", 173, 216, 230},
    {"lightcoral", 240, 128, 128},
    {"lightcyan", 224, 255, 255},
    {"lightgoldenrodyellow", 250, 250, 210},
    {"lightgray", 211, 211, 211},
    {"lightgreen", 144, 238, 144},
    {"lightgrey", 211, 211, 211},
    {"lightpink", 255, 182, 193},
    {"lightsalmon", 255, 160, 122},
    {"lightseagreen", 32, 178, 170},
    {"lightskyblue", 135, 206, 250},
    {"lightslategray", 119, 136, 153},
    {"lightslategrey", 119, 136, 153},
    {"lightsteelblue", 176, 196, 222},
    {"lightyellow", 255, 255, 224},
    {"lime", 0, 255, 0},
    {"limegreen", 50, 205, 50},
    {"linen", 250, 240, 230},
    {"magenta", 255, 0, 255},
    {"maroon", 128, 0, 0},
    {"mediumaquamarine", 102, 205, 170},
    {"mediumblue", 0, 0, 205},
    {"mediumorchid", 186, 85, 211},
    {"mediumpurple", 147, 112, 219},
    {"mediumseagreen", 60, 179, 113},
    {"mediumslateblue", 123, 104, 238},
    {"mediumspringgreen", 0, 250, 154},
    {"mediumturquoise", 72, 209, 204},
    {"mediumvioletred", 199, 21, 133},
    {"midnightblue", 25, 25, 112},
    {"mintcream", 245, 255, 250},
    {"mistyrose", 255, 228, 225},
    {"moccasin", 255, 228, 181},
    {"navajowhite", 255, 222, 173},
    {"navy", 0, 0, 128},
    {"oldlace", 253, 245, 230},
    {"olive", 128, 128, 0},
    {"olivedrab", 107, 142, 35},
    {"orange", 255, 165, 0},
    {"orangered", 255, 69, 0},
    {"orchid", 218, 112, 214},
    {"palegoldenrod", 238, 232, 170},
    {"palegreen", 152, 251, 152},
    {"paleturquoise", 175, 238, 238},
    {"palevioletred", 219, 112, 147},
    {"papayawhip", 255, 239, 213},
    {"peachpuff", 255, 218, 185},
    {"peru", 205, 133, 63},
    {"pink", 255, 192, 203},
    {"plum", 221, 160, 221},
    {"powderblue", 176, 224, 230},
    {"purple", 128, 0, 128},
    {"red", 255, 0, 0},
    {"rosybrown", 188, 143, 143},
    {"royalblue", 65, 105, 225},
    {"saddlebrown", 139, 69, 19},
    {"salmon", 250, 128, 114},
    {"sandybrown", 244, 164, 96},
    {"seagreen", 46, 139, 87},
    {"seashell", 255, 245, 238},
    {"sienna", 160, 82, 45},
    {"silver", 192, 192, 192},
    {"skyblue", 135, 206, 235},
    {"slateblue", 106, 90, 205},
    {"slategray", 112, 128, 144},
    {"slategrey", 112, 128, 144},
    {"snow", 255, 250, 250},
    {"springgreen", 0, 255, 127},
    {"steelblue", 70, 130, 180},
    {"tan", 210, 180, 140},
    {"teal", 0, 128, 128},
    {"thistle", 216, 191, 216},
    {"tomato", 255, 99, 71},
    {"turquoise", 64, 224, 208},
    {"violet", 238, 130, 238},
    {"wheat", 245, 222, 179},
    {"white", 255, 255, 255},
    {"whitesmoke", 245, 245, 245},
    {"yellow", 255, 255, 0},
    {"yellowgreen", 154, 205, 50},
};

// Scales bytes so that 255 becomes exactly 1.0 and 51 becomes 0.2. Alpha is set to 1.0 because
// neither the hex forms nor the keywords carry one.
void set_bytes(RGBColor *color, guchar r, guchar g, guchar b) {
  color->r = r / 255.0;
  color->g = g / 255.0;
  color->b = b / 255.0;
  color->a = 1.0;
}

// "#rgb", "#rrggbb" or a colour keyword, in any case, surrounding blanks ignored.
bool parse_color_string(std::string text, RGBColor *color) {
  // The keyword comparison works on a C string and would stop at an embedded NUL, so "red"
  // followed by NUL and more text would otherwise pass as red.
  if (text.find('\0') != std::string::npos) return false;
  const char *blanks = " \t\r\n";
  size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return false;
  // For two blanks, "red" and one blank, first is 2 and the last non-blank is 4, which gives
  // substr(2, 3). The second search cannot fail, since the first has found a non-blank.
  text = text.substr(first, text.find_last_not_of(blanks) - first + 1);
  if (text[0] == '#') {
    size_t digits = text.size() - 1;
    if (digits != 3 && digits != 6) return false;
    int value[6];
    for (size_t i = 0; i < digits; ++i) {
      // Returns -1 for a character that is not a hex digit, which rejects the whole string.
      value[i] = g_ascii_xdigit_value(text[i + 1]);
      if (value[i] < 0) return false;
    }
    // Multiplying by 17 doubles a digit: in "#f80", f gives 15 * 17 = 255 and 8 gives 8 * 17 =
    // 136. "#ff8800" reaches the same values as 15 * 16 + 15 and 8 * 16 + 8.
    if (digits == 3)
      set_bytes(color, value[0] * 17, value[1] * 17, value[2] * 17);
    else
      set_bytes(color, value[0] * 16 + value[1], value[2] * 16 + value[3],
                value[4] * 16 + value[5]);
    return true;
  }
  // The GLib comparison folds ASCII letters only and ignores the locale, so keywords match the
  // same way everywhere.
  for (const NamedColor &named : named_colors) {
    if (g_ascii_strcasecmp(named.name, text.c_str()) == 0) {
      set_bytes(color, named.r, named.g, named.b);
      return true;
    }
  }
  return false;
}

// The outcome of reading one component. It is returned instead of raising an exception so that
// each caller can word its own error: component_error for the constructor and setters,
// conversion_error for sequences.
enum class Component { ok, wrong_type, out_of_range };

// A colour component: an int counts in bytes (0 to 255), a float is taken as it is (0.0 to 1.0).
Component read_component(PyObject *item, double *value) {
  // The Python type alone picks the scale, so 1 and 1.0 differ widely: the int 1 becomes 1 / 255,
  // about 0.004, while the float 1.0 is full intensity.
  if (morv_int_check(item) || PyLong_Check(item)) {
    int overflow = 0;
    // An int too large for a long sets the overflow flag without raising, and so counts as out of
    // range like 256 does.
    long number = PyLong_AsLongAndOverflow(item, &overflow);
    // Failure is reported through the return value, so no exception may be left pending.
    if (PyErr_Occurred()) PyErr_Clear();
    if (overflow || number < 0 || number > 255) return Component::out_of_range;
    *value = number / 255.0;
    return Component::ok;
  }
  if (PyFloat_Check(item)) {
    double number = PyFloat_AS_DOUBLE(item);
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused too.
    if (!(number >= 0.0 && number <= 1.0)) return Component::out_of_range;
    *value = number;
    return Component::ok;
  }
  return Component::wrong_type;
}

// Shared by both messages of component_error, so the TypeError and the ValueError state the same
// rule.
const char *const component_rule = "ints 0 to 255 or floats 0.0 to 1.0";

// Sets the error of a component that did not read, for the constructor and the setters.
void component_error(Component result, PyObject *item) {
  if (result == Component::wrong_type) {
    PyErr_Format(PyExc_TypeError, "color components must be %s, not %.200s", component_rule,
                 Py_TYPE(item)->tp_name);
  } else {
    // If the repr itself fails, the word "value" is shown, and PyErr_Format replaces the exception
    // that the repr raised.
    morv::PyRef shown(PyObject_Repr(item));
    PyErr_Format(PyExc_ValueError, "color component %s out of range: must be %s",
                 shown ? morv::utf8_or(shown.get(), "value") : "value", component_rule);
  }
}

// Writes the slot only after a successful read, so a refused assignment leaves the old component
// in place.
bool set_component(PyObject *item, double *slot) {
  double value;
  Component result = read_component(item, &value);
  if (result != Component::ok) {
    component_error(result, item);
    return false;
  }
  *slot = value;
  return true;
}

// --- morvcolor.RGB ---

PyTypeObject rgb_type = {
    PyVarObject_HEAD_INIT(&PyType_Type, 0) "morvcolor.RGB", /* tp_name */
    sizeof(PyGBoxed),                                       /* tp_basicsize */
};

// Does no checking: self must be a boxed object with a colour attached, which rgb_new guarantees
// for RGB and its subclasses.
RGBColor *color_of(PyObject *self) {
  return static_cast<RGBColor *>(reinterpret_cast<PyGBoxed *>(self)->boxed);
}

// Goes by the GType and not by the Python class, so any boxed object holding this kind of colour
// counts, whoever created it. One with a null pointer does not, as there is nothing to copy from
// it.
bool is_color_boxed(PyObject *object) {
  if (!PyObject_TypeCheck(object, pygobject->boxed_type)) return false;
  auto *boxed = reinterpret_cast<PyGBoxed *>(object);
  return boxed->gtype == rgb_gtype && boxed->boxed;
}

// Attaches an opaque black colour at once, so color_of has something to point to even if a
// subclass never calls RGB.__init__. The arguments are ignored, which lets rgb_object_new pass
// null for them.
PyObject *rgb_new(PyTypeObject *type, PyObject *, PyObject *) {
  PyObject *self = type->tp_alloc(type, 0);
  if (!self) return nullptr;
  auto *boxed = reinterpret_cast<PyGBoxed *>(self);
  auto *color = g_new0(RGBColor, 1);
  color->a = 1.0;
  boxed->boxed = color;
  boxed->gtype = rgb_gtype;
  // Marks the colour as owned by the Python object, to be freed along with it.
  boxed->free_on_dealloc = TRUE;
  return self;
}

// Takes three components and an optional alpha, whose pointer stays null when it is omitted.
// RGB(255, 0.5, 0) gives 1.0, 0.5, 0.0 and alpha 1.0.
int rgb_init(PyObject *self, PyObject *args, PyObject *kwargs) {
  static const char *keywords[] = {"r", "g", "b", "a", nullptr};
  PyObject *r, *g, *b, *a = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOO|O:RGB", const_cast<char **>(keywords), &r, &g,
                                   &b, &a))
    return -1;
  // The components are collected in a local, so calling __init__ again with a bad value does not
  // leave the object half changed.
  RGBColor color = {0.0, 0.0, 0.0, 1.0};
  // Evaluation stops at the first component that fails, so the pending exception belongs to that
  // one.
  if (!set_component(r, &color.r) || !set_component(g, &color.g) || !set_component(b, &color.b) ||
      (a && !set_component(a, &color.a)))
    return -1;
  *color_of(self) = color;
  return 0;
}

// Makes an RGB from a C colour for rgb_from and for users of the API record. The colour is copied,
// so the caller keeps its own, and __init__ is not run, so the component ranges are not checked.
PyObject *rgb_object_new(const RGBColor *color) {
  if (!color) {
    PyErr_BadInternalCall();
    return nullptr;
  }
  PyObject *self = rgb_new(&rgb_type, nullptr, nullptr);
  if (self) *color_of(self) = *color;
  return self;
}

PyObject *format_double(double value) {
  // The r format gives the shortest text that reads back as the same double. The added ".0"
  // matters here: without it 1.0 would print as 1, which the constructor takes as the byte value
  // 1.
  char *text = PyOS_double_to_string(value, 'r', 0, Py_DTSF_ADD_DOT_0, nullptr);
  if (!text) return PyErr_NoMemory();
  PyObject *result = morv_text_from(text);
  PyMem_Free(text);
  return result;
}

PyObject *rgb_repr(PyObject *self) {
  const RGBColor *color = color_of(self);
  // The parts must stay alive until the final text is built, since morv_text_utf8 is used for
  // pointers into them. RGB(255, 0, 0) shows as morvcolor.RGB(1.0, 0.0, 0.0, 1.0).
  morv::PyRef parts[4] = {
      morv::PyRef(format_double(color->r)), morv::PyRef(format_double(color->g)),
      morv::PyRef(format_double(color->b)), morv::PyRef(format_double(color->a))};
  if (!parts[0] || !parts[1] || !parts[2] || !parts[3]) return nullptr;
  return morv_text_from_format("%s(%s, %s, %s, %s)", Py_TYPE(self)->tp_name,
                               morv_text_utf8(parts[0].get()), morv_text_utf8(parts[1].get()),
                               morv_text_utf8(parts[2].get()), morv_text_utf8(parts[3].get()));
}

PyObject *rgb_richcompare(PyObject *self, PyObject *other, int op) {
  if (!PyObject_TypeCheck(self, &rgb_type) || !PyObject_TypeCheck(other, &rgb_type)) {
    // Lets Python try the other operand's comparison, and in the end treat a colour and, say, a
    // tuple as unequal instead of failing.
    Py_INCREF(Py_NotImplemented);
    return Py_NotImplemented;
  }
  if (op != Py_EQ && op != Py_NE) {
    PyErr_SetString(PyExc_TypeError, "colors have no order");
    return nullptr;
  }
  const RGBColor *a = color_of(self);
  const RGBColor *b = color_of(other);
  // Compares the doubles exactly, alpha included, with no tolerance.
  bool equal = a->r == b->r && a->g == b->g && a->b == b->b && a->a == b->a;
  // True for == on equal colours and for != on different ones: in the second case both sides of
  // the comparison are false, which makes them equal.
  return PyBool_FromLong((op == Py_EQ) == equal);
}

// The one place that ties an index to a field. Item access and the attributes both go through it,
// and null means that the index is outside 0 to 3.
double *component_slot(PyObject *self, Py_ssize_t index) {
  RGBColor *color = color_of(self);
  switch (index) {
    case 0:
      return &color->r;
    case 1:
      return &color->g;
    case 2:
      return &color->b;
    case 3:
      return &color->a;
    default:
      return nullptr;
  }
}

// Python adds this length to a negative index before calling the item slots, so -1 arrives as 3,
// while -5 arrives as -1 and is refused.
Py_ssize_t rgb_length(PyObject *) { return 4; }

PyObject *rgb_item(PyObject *self, Py_ssize_t index) {
  double *slot = component_slot(self, index);
  if (!slot) {
    // IndexError is also what ends a loop over the colour, because iteration falls back on asking
    // for items until this error appears.
    PyErr_SetString(PyExc_IndexError, "RGB index out of range");
    return nullptr;
  }
  return PyFloat_FromDouble(*slot);
}

// Gives a plain tuple, not an RGB: [1:3] is (g, b). PyTuple_GetSlice clips bounds that lie outside
// the four components.
PyObject *rgb_slice(PyObject *self, Py_ssize_t low, Py_ssize_t high) {
  const RGBColor *color = color_of(self);
  morv::PyRef all(Py_BuildValue("(dddd)", color->r, color->g, color->b, color->a));
  if (!all) return nullptr;
  return PyTuple_GetSlice(all.get(), low, high);
}

int rgb_ass_item(PyObject *self, Py_ssize_t index, PyObject *value) {
  double *slot = component_slot(self, index);
  if (!slot) {
    PyErr_SetString(PyExc_IndexError, "RGB index out of range");
    return -1;
  }
  // Python passes a null value for a del statement; it must be caught here because set_component
  // looks at the object's type.
  if (!value) {
    PyErr_SetString(PyExc_TypeError, "cannot delete color components");
    return -1;
  }
  return set_component(value, slot) ? 0 : -1;
}

PySequenceMethods rgb_as_sequence = {
    rgb_length,               /* sq_length */
    nullptr,                  /* sq_concat */
    nullptr,                  /* sq_repeat */
    rgb_item,                 /* sq_item */
    MORV_SQ_SLICE(rgb_slice), /* sq_slice */
    rgb_ass_item,             /* sq_ass_item */
};

// The closure of each attribute is its index in the record.
PyObject *rgb_get_component(PyObject *self, void *closure) {
  // The closure pointer carries a small integer and is never dereferenced.
  return rgb_item(self, reinterpret_cast<Py_ssize_t>(closure));
}

int rgb_set_component(PyObject *self, PyObject *value, void *closure) {
  Py_ssize_t index = reinterpret_cast<Py_ssize_t>(closure);
  if (!value) {
    // Must stay in the order used by component_slot, as the closure indexes both.
    static const char *const names[] = {"r", "g", "b", "a"};
    PyErr_Format(PyExc_TypeError, "cannot delete %s", names[index]);
    return -1;
  }
  // The slot cannot be null, because the attribute table only holds indexes 0 to 3.
  return set_component(value, component_slot(self, index)) ? 0 : -1;
}

// Stores the index in the closure pointer. The const_casts are for Python versions whose
// PyGetSetDef declares its strings as plain char pointers.
#define RGB_COMPONENT(name, index, doc)                                                      \
  {                                                                                          \
    const_cast<char *>(name), rgb_get_component, rgb_set_component, const_cast<char *>(doc), \
        reinterpret_cast<void *>(index)                                                      \
  }

PyGetSetDef rgb_getset[] = {
    RGB_COMPONENT("r", 0, "Red, 0.0 to 1.0."),     RGB_COMPONENT("g", 1, "Green, 0.0 to 1.0."),
    RGB_COMPONENT("b", 2, "Blue, 0.0 to 1.0."),    RGB_COMPONENT("a", 3, "Alpha, 0.0 to 1.0."),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

#undef RGB_COMPONENT

// --- reading any Python value as a colour ---

// Sets TypeError "could not read <repr> as a color: <reason>".
void conversion_error(PyObject *object, const char *reason) {
  morv::PyRef shown(PyObject_Repr(object));
  // A failing repr must not hide the conversion error, so its exception is dropped and the type's
  // name is shown instead.
  if (!shown) PyErr_Clear();
  PyErr_Format(
      PyExc_TypeError, "could not read %.200s as a color: %s",
      shown ? morv::utf8_or(shown.get(), Py_TYPE(object)->tp_name) : Py_TYPE(object)->tp_name,
      reason);
}

// Brings unicode and byte strings to one form for parse_color_string. Keywords and hex digits are
// plain ASCII, so text that cannot be encoded as ASCII cannot be a colour.
bool color_from_string(PyObject *object, RGBColor *color) {
  morv::PyRef bytes = PyUnicode_Check(object) ? morv::PyRef(PyUnicode_AsASCIIString(object))
                                              : morv::PyRef::borrowed(object);
  bool parsed = false;
  if (bytes && morv_bytes_check(bytes.get()))
    parsed = parse_color_string(
        std::string(morv_bytes_data(bytes.get()), std::size_t(morv_bytes_size(bytes.get()))),
        color);
  // The encoding error is cleared before conversion_error, which calls back into Python for the
  // repr and should not do so with an exception pending.
  if (PyErr_Occurred()) PyErr_Clear();
  if (!parsed) conversion_error(object, "not a color name, #rgb or #rrggbb");
  return parsed;
}

bool color_from_sequence(PyObject *object, RGBColor *color) {
  Py_ssize_t length = PySequence_Size(object);
  if (length < 0) {
    PyErr_Clear();
    conversion_error(object, "its length is unknown");
    return false;
  }
  if (length != 3 && length != 4) {
    conversion_error(object, "a color sequence has 3 or 4 items");
    return false;
  }
  double values[4] = {0.0, 0.0, 0.0, 1.0};
  for (Py_ssize_t i = 0; i < length; ++i) {
    morv::PyRef item(PySequence_GetItem(object, i));
    if (!item) {
      PyErr_Clear();
      conversion_error(object, "an item could not be read");
      return false;
    }
    Component result = read_component(item.get(), &values[i]);
    if (result != Component::ok) {
      conversion_error(object, result == Component::wrong_type
                                   ? "items must be ints 0 to 255 or floats 0.0 to 1.0"
                                   : "an item is out of range (ints 0 to 255, floats 0.0 to 1.0)");
      return false;
    }
  }
  *color = RGBColor{values[0], values[1], values[2], values[3]};
  return true;
}

// "O&" converter: 1 with the colour filled in, or 0 with TypeError set and the colour untouched.
int rgb_from_object(PyObject *object, RGBColor *color) {
  if (!object || !color) {
    PyErr_BadInternalCall();
    return 0;
  }
  // Tested first because an RGB also works as a sequence; copying the record directly keeps its
  // components without another range check.
  if (is_color_boxed(object)) {
    *color = *static_cast<const RGBColor *>(reinterpret_cast<PyGBoxed *>(object)->boxed);
    return 1;
  }
  RGBColor parsed;
  bool ok;
  // The order of these tests matters. A boxed value of another type is refused before it can pass
  // as a sequence, and strings are handled before sequences because a string is a sequence too.
  if (PyObject_TypeCheck(object, pygobject->boxed_type)) {
    conversion_error(object, "a boxed value of another type");
    ok = false;
  } else if (morv_text_check(object) || PyUnicode_Check(object)) {
    ok = color_from_string(object, &parsed);
  } else if (PySequence_Check(object)) {
    ok = color_from_sequence(object, &parsed);
  } else {
    conversion_error(object,
                     "expected a morvcolor.RGB, a sequence of 3 or 4 numbers or a color string");
    ok = false;
  }
  if (ok) *color = parsed;
  return ok ? 1 : 0;
}

// The O& format runs rgb_from_object on the argument and fails the call when that returns 0. The
// result is a new object even if the argument was already an RGB.
PyObject *module_rgb_from(PyObject *, PyObject *args) {
  RGBColor color;
  if (!PyArg_ParseTuple(args, "O&:rgb_from", rgb_from_object, &color)) return nullptr;
  return rgb_object_new(&color);
}

PyMethodDef module_functions[] = {
    {"rgb_from", module_rgb_from, METH_VARARGS,
     "rgb_from(value) -> RGB: reads a value as a color the way the morv module does"},
    {nullptr, nullptr, 0, nullptr},
};

// Users of this record reach its entries by position, so their order must not change. The entries
// without a function here are left zero.
MorvColorAPI morvcolor_api = {
    &rgb_type,       /* entry 1 */
    rgb_object_new,  /* entry 2 */
    {},              /* entries 3 to 8 */
    rgb_from_object, /* entry 9 */
};

// Finds gobject's C API through a record stored as a module attribute. It has to succeed before
// any RGB is created or checked, since both need boxed_type.
bool import_pygobject() {
  // Never released: the record lives in the gobject module for the life of the process.
  PyObject *gobject = PyImport_ImportModule("gobject");
  if (!gobject) return false;
  morv::PyRef api(PyObject_GetAttrString(gobject, PYGOBJECT_API_NAME));
  if (api)
    pygobject = static_cast<const PyGObjectAPI *>(
        morv_record_pointer(api.get(), "gobject." PYGOBJECT_API_NAME));
  // A missing attribute, an unusable record and a missing base type all end in the same
  // ImportError, which replaces any exception raised on the way.
  if (!pygobject || !pygobject->boxed_type) {
    PyErr_SetString(PyExc_ImportError, "could not find gobject's " PYGOBJECT_API_NAME);
    return false;
  }
  return true;
}

}  // namespace

// Runs once the module is imported, and gives up with the pending exception at the first step that
// fails. The API record is published last, when the type it points to is ready.
MORV_MODULE_INIT(morvcolor) {
  if (!import_pygobject()) MORV_INIT_RESULT(nullptr);
  {
    // The braces confine the scope object to the GType call.
    hostsim::InternalScope internal;
    rgb_gtype = morv_rgb_get_type();
  }
  // The base type's address is known only at run time, so it cannot stand in the static
  // initialiser above.
  rgb_type.tp_base = pygobject->boxed_type;
  rgb_type.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE;
  rgb_type.tp_doc =
      "RGB(r, g, b, a=1.0): a color; components are floats 0.0 to 1.0, or ints 0 to 255.";
  rgb_type.tp_repr = rgb_repr;
  rgb_type.tp_as_sequence = &rgb_as_sequence;
  morv::set_slices<rgb_length, rgb_item, rgb_slice>(rgb_type);
  rgb_type.tp_hash = PyObject_HashNotImplemented;  // mutable, compared by value
  rgb_type.tp_richcompare = rgb_richcompare;
  rgb_type.tp_getset = rgb_getset;
  rgb_type.tp_init = rgb_init;
  rgb_type.tp_new = rgb_new;
  // The slots have to be filled in before this call, which inherits the ones left empty from the
  // boxed base type, deallocation among them, and turns rgb_getset into attributes.
  if (PyType_Ready(&rgb_type) < 0) MORV_INIT_RESULT(nullptr);

  PyObject *module = morv_module_new("morvcolor", module_functions, "Colors of the host.");
  if (!module) MORV_INIT_RESULT(nullptr);
  PyObject *type_object = reinterpret_cast<PyObject *>(&rgb_type);
  // PyModule_AddObject takes over a reference, while rgb_type is static and is also used by the
  // API record, so the module gets a count of its own.
  Py_INCREF(type_object);
  PyModule_AddObject(module, "RGB", type_object);
  // The record wraps a pointer to static data, which stays valid as long as the library is loaded.
  PyModule_AddObject(module, MORVCOLOR_API_NAME,
                     morv_record_new(&morvcolor_api, "morvcolor." MORVCOLOR_API_NAME));
  MORV_INIT_RESULT(module);
}
