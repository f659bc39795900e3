// SVG import into vectors objects: libxml2 parses the document (no network, no external
// entities, no DTD loading), the shapes become strokes in image pixels, and each shape becomes
// a vectors object of the image (or all of them one, when merging).
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>

#include "hostsim/core/model/vectors_common.h"

namespace hostsim {
namespace {

// Turns the bytes of an SVG document into strokes and then into new vectors objects, for two C
// entry points and two registered procedures that end in the same import function. There
// read_shapes parses the XML and lets an Importer walk the tree, carrying the transform down and
// collecting Shapes in image pixels. Scanner reads numbers from attribute text, and arc_to turns
// arcs into cubics. A failing step returns false up the chain, and the outermost caller reports
// the reason from refusal, so it clears that reason first. Vectors are created only after the
// whole document has been read.
constexpr double kPi = 3.14159265358979323846;
const char kSvgNamespace[] = "http://www.w3.org/2000/svg";
const char kMergedName[] = "Imported Path";

// Numbers, flags and names in attribute text: separators are white space and one comma.
class Scanner {
 public:
  // Keeps a bare pointer into the text, so the string must outlive the scanner and stay unchanged.
  explicit Scanner(const std::string &text) : p_(text.c_str()) {}

  void skip_separators() {
    skip_space();
    if (*p_ == ',') {
      ++p_;
      skip_space();
    }
  }
  bool at_end() {
    skip_space();
    return *p_ == '\0';
  }
  char peek() {
    skip_space();
    return *p_;
  }
  // Takes the next character as it stands, white space included, whereas peek skips white space
  // first. At the end it gives NUL without moving, so repeated calls cannot run past the text.
  char take() { return *p_ ? *p_++ : '\0'; }
  bool starts_number() {
    skip_space();
    // strchr also finds the NUL that ends its set, so the second test is what makes the end of the
    // text count as no number.
    return std::strchr("+-.0123456789", *p_) && *p_;
  }

  // An SVG number: sign, digits with an optional fraction, optional exponent.
  bool number(double &value) {
    skip_separators();
    // The extent is found by hand first, so that the conversion never sees the hexadecimal, inf or
    // nan forms it would also accept. Numbers may touch: "10-5" reads as 10 and -5, and "1.5.5" as
    // 1.5 and .5.
    const char *start = p_, *q = p_;
    if (*q == '+' || *q == '-') ++q;
    bool digits = false;
    while (g_ascii_isdigit(*q)) ++q, digits = true;
    if (*q == '.') {
      ++q;
      while (g_ascii_isdigit(*q)) ++q, digits = true;
    }
    if (!digits) return false;
    // An e counts as an exponent only when a digit follows, with or without a sign. In "2em" the
    // number is 2 and "em" stays for word() to read as a unit.
    if (*q == 'e' || *q == 'E') {
      const char *e = q + 1;
      if (*e == '+' || *e == '-') ++e;
      if (g_ascii_isdigit(*e)) {
        while (g_ascii_isdigit(*e)) ++e;
        q = e;
      }
    }
    const std::string text(start, q);
    value = g_ascii_strtod(text.c_str(), nullptr);
    p_ = q;
    // A number too large for a double, such as 1e999, becomes infinite and fails here, although p_
    // has already moved past it.
    return std::isfinite(value);
  }

  // An arc flag: one character 0 or 1, which need not be followed by a separator.
  bool flag(bool &value) {
    skip_separators();
    if (*p_ != '0' && *p_ != '1') return false;
    // Only one character is taken: "0110" read as two flags and a number gives 0, 1 and 10.
    value = *p_++ == '1';
    return true;
  }

  // Letters (a unit or a transform name).
  std::string word() {
    skip_space();
    const char *start = p_;
    while (g_ascii_isalpha(*p_) || *p_ == '%') ++p_;
    return std::string(start, p_);
  }

 private:
  void skip_space() {
    while (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r') ++p_;
  }
  const char *p_;
};

// One vectors object to be made.
struct Shape {
  // The element's id, or kMergedName when it has none or the shapes were merged.
  std::string name;
  // In the shape's own user space at first; element() moves them to image pixels before the shape
  // is stored.
  std::vector<Stroke> strokes;
};

StrokePoint add(StrokePoint a, StrokePoint b) { return {a.x + b.x, a.y + b.y}; }

// The refusal of a shape whose coordinates would not be finite once worked out.
bool not_finite(const std::string &element) {
  return refuse("the " + element + " element's coordinates would not be finite");
}

// Appends an elliptical arc from the stroke's last anchor as cubics of at most 90 degrees; false
// when its points would not be finite. The arc is worked out at the scale of its points and
// radii, from their ratios, so that no square of a coordinate is made.
bool arc_to(Stroke &stroke, double rx, double ry, double degrees, bool large, bool sweep,
            StrokePoint end) {
  // The point list ends with the last anchor and one handle after it, so the anchor is second from
  // the end. The stroke must already have been begun with a move-to.
  const StrokePoint start = stroke.points[stroke.points.size() - 2];
  if (!finite_point(end)) return false;
  // An arc that ends where it starts adds nothing. This and the zero radius below leave early,
  // before anything is divided by the radii.
  if (start.x == end.x && start.y == end.y) return true;
  rx = std::fabs(rx);
  ry = std::fabs(ry);
  if (rx == 0.0 || ry == 0.0) return stroke_lineto(stroke, end);
  const WorkingScale scale = WorkingScale::of({start, end}, {rx, ry});
  const StrokePoint from = scale.in(start), to = scale.in(end);
  rx = scale.in(rx);
  ry = scale.in(ry);
  double c, s;
  turn_by_degrees(degrees, c, s);
  // Half the chord, then turned into the axes of the ellipse: (x1, y1) is the start seen from the
  // chord's middle, and (-x1, -y1) is the end.
  const double dx = (from.x - to.x) / 2, dy = (from.y - to.y) / 2;
  const double x1 = c * dx + s * dy, y1 = -s * dx + c * dy;
  // The half chord in units of the radii: radii too short for it grow to span it, and longer
  // ones put the centre off the chord's middle.
  const double ux = x1 / rx, uy = y1 / ry, reach = std::hypot(ux, uy);
  if (!(reach > 0.0)) return stroke_lineto(stroke, end);  // ends too near to tell apart here
  double cx1 = 0.0, cy1 = 0.0;
  // A chord 40 long with both radii 10 has a half chord of 20 and a reach of 2, so the radii grow
  // to 20 and the centre stays on the chord's middle.
  if (reach >= 1.0) {
    rx *= reach;
    ry *= reach;
  } else {
    // With a reach of 0.6 the root is 0.8 and factor about 1.33, which puts the centre 0.8 radii
    // from the chord's middle. The product form keeps precision when reach is close to 1. Two
    // centres fit, one on each side of the chord, and the two flags choose between them.
    double factor = std::sqrt((1.0 - reach) * (1.0 + reach)) / reach;
    if (large == sweep) factor = -factor;
    cx1 = factor * rx * uy;
    cy1 = -factor * ry * ux;
  }
  const StrokePoint centre{c * cx1 - s * cy1 + (from.x + to.x) / 2,
                           s * cx1 + c * cy1 + (from.y + to.y) / 2};
  auto angle = [](double ux, double uy, double vx, double vy) {
    return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
  };
  const double theta = angle(1, 0, (x1 - cx1) / rx, (y1 - cy1) / ry);
  double delta = angle((x1 - cx1) / rx, (y1 - cy1) / ry, (-x1 - cx1) / rx, (-y1 - cy1) / ry);
  // atan2 gives the short way round, from -pi to pi. A full turn is added or taken away so that
  // the arc runs the way sweep asks: 90 degrees with sweep off becomes -270.
  if (!sweep && delta > 0) delta -= 2 * kPi;
  if (sweep && delta < 0) delta += 2 * kPi;
  // The small allowance keeps a quarter turn that rounding has pushed just over pi/2 in one piece.
  // A half turn gives 2 pieces, 270 degrees gives 3, and a tiny turn still gives 1.
  const int pieces = std::max(1, int(std::ceil(std::fabs(delta) / (kPi / 2) - 1e-9)));
  // k is the handle length as a share of the radius, about 0.5523 for 90 degrees. It has the sign
  // of step, so the handles point the way the arc runs in both directions.
  const double step = delta / pieces, k = 4.0 / 3.0 * std::tan(step / 4);
  auto on_arc = [&](double t) {
    return add(centre, {c * rx * std::cos(t) - s * ry * std::sin(t),
                        s * rx * std::cos(t) + c * ry * std::sin(t)});
  };
  auto tangent = [&](double t) {
    return StrokePoint{k * (-c * rx * std::sin(t) - s * ry * std::cos(t)),
                       k * (-s * rx * std::sin(t) + c * ry * std::cos(t))};
  };
  std::vector<StrokePoint> cubics;  // two handles and an end for each piece
  for (int i = 0; i < pieces; ++i) {
    const double t1 = theta + i * step, t2 = t1 + step;
    const StrokePoint piece_from = on_arc(t1), piece_to = i + 1 == pieces ? to : on_arc(t2);
    const StrokePoint h1 = tangent(t1), h2 = tangent(t2);
    cubics.push_back(scale.out(add(piece_from, h1)));
    cubics.push_back(scale.out({piece_to.x - h2.x, piece_to.y - h2.y}));
    // The last end is the caller's own point, not one that went through the scaling, so the stroke
    // ends exactly where parse_path puts current.
    cubics.push_back(i + 1 == pieces ? end : scale.out(piece_to));
  }
  // The cubics are checked together before the first is appended, so a refusal here leaves the
  // stroke as it was.
  if (!finite_points(cubics)) return false;
  for (std::size_t i = 0; i < cubics.size(); i += 3)
    stroke_cubicto(stroke, cubics[i], cubics[i + 1], cubics[i + 2]);
  return true;
}

// Path data: every command, absolute and relative, with implicit repeats.
bool parse_path(const std::string &data, std::vector<Stroke> &strokes) {
  Scanner in(data);
  std::optional<Stroke> stroke;
  // start is where current returns after a close-path. last_control is the control point that S
  // and T mirror, and it counts only while previous names a matching curve.
  StrokePoint current, start, last_control;
  // The last command in upper case, 0 before the first. After a move-to it holds 'L', because
  // command has been changed by then.
  char previous = 0;
  auto finish = [&] {
    if (stroke) strokes.push_back(std::move(*stroke));
    stroke.reset();
  };
  auto bad = [&](const std::string &why) { return refuse("bad path data: " + why); };
  char command = 0;
  while (!in.at_end()) {
    if (g_ascii_isalpha(in.peek())) {
      command = in.take();
      if (!std::strchr("MmLlHhVvCcSsQqTtAaZz", command))
        return bad(std::string("unknown command '") + command + "'");
    } else if (!command) {
      return bad("it must begin with a move-to");
    } else if (command == 'Z' || command == 'z') {
      return bad("numbers after a close-path");
    } else if (!in.starts_number() && in.peek() != ',') {
      return bad("unexpected character");
    }
    const bool relative = g_ascii_islower(command);
    // A copy taken before current moves, so that each point of a relative segment is measured from
    // the segment's start: after "M10 10", "c1 2 3 4 5 6" has its first handle at (11, 12) and its
    // end at (15, 16).
    const StrokePoint base = relative ? current : StrokePoint{0, 0};
    const char upper = g_ascii_toupper(command);
    if (upper == 'Z') {
      if (stroke) {
        close_stroke(*stroke);
        finish();
      }
      // A relative command after the close-path is measured from the closed stroke's first point,
      // and a new stroke drawn without a move-to begins there.
      current = start;
      previous = 'Z';
      continue;
    }
    if (upper != 'M' && !stroke) {
      if (!previous) return bad("it must begin with a move-to");
      stroke = moveto_stroke(current);  // drawing on after a close-path
    }
    double v[7];
    auto numbers = [&](int count) {
      for (int i = 0; i < count; ++i)
        if (!in.number(v[i])) return false;
      return true;
    };
    auto at = [&](int i) { return add(base, {v[i], v[i + 1]}); };
    bool ok = true;
    switch (upper) {
      case 'M':
        if ((ok = numbers(2))) {
          // Stores the stroke still open, if there is one, before the new one takes its place;
          // without a close-path it stays an open stroke.
          finish();
          current = start = at(0);
          stroke = moveto_stroke(current);
          command = relative ? 'l' : 'L';  // further pairs are line-tos
        }
        break;
      case 'L':
        if ((ok = numbers(2))) stroke_lineto(*stroke, current = at(0));
        break;
      case 'H':
        if ((ok = numbers(1))) stroke_lineto(*stroke, current = {base.x + v[0], current.y});
        break;
      case 'V':
        if ((ok = numbers(1))) stroke_lineto(*stroke, current = {current.x, base.y + v[0]});
        break;
      case 'C':
        if ((ok = numbers(6))) {
          last_control = at(2);
          stroke_cubicto(*stroke, at(0), last_control, current = at(4));
        }
        break;
      case 'S':
        if ((ok = numbers(4))) {
          // The previous curve's last handle mirrored about current: current (10, 10) and
          // last_control (8, 6) give (12, 14). This must come before last_control is overwritten.
          // strchr would also match a previous of 0, but a stroke exists only once a command has
          // set it.
          const StrokePoint first =
              std::strchr("CS", previous)
                  ? StrokePoint{2 * current.x - last_control.x, 2 * current.y - last_control.y}
                  : current;
          last_control = at(0);
          stroke_cubicto(*stroke, first, last_control, current = at(2));
        }
        break;
      case 'Q':
        if ((ok = numbers(4))) {
          last_control = at(0);
          if (!stroke_conicto(*stroke, last_control, current = at(2))) return not_finite("path");
        }
        break;
      case 'T':
        if ((ok = numbers(2))) {
          // The mirrored point becomes last_control itself, so a run of T commands mirrors from
          // one to the next. After other commands the control point is current, which makes the
          // segment straight.
          last_control = std::strchr("QT", previous) ? StrokePoint{2 * current.x - last_control.x,
                                                                   2 * current.y - last_control.y}
                                                     : current;
          if (!stroke_conicto(*stroke, last_control, current = at(0))) return not_finite("path");
        }
        break;
      case 'A': {
        bool large = false, sweep = false;
        // The chain reads strictly in order and stops at the first failure. The flags do not go
        // into v, so the end point is in v[3] and v[4].
        ok = in.number(v[0]) && in.number(v[1]) && in.number(v[2]) && in.flag(large) &&
             in.flag(sweep) && in.number(v[3]) && in.number(v[4]);
        if (ok && !arc_to(*stroke, v[0], v[1], v[2], large, sweep, current = at(3)))
          return not_finite("path");
        break;
      }
    }
    if (!ok) return bad(std::string("missing or bad numbers for '") + command + "'");
    previous = g_ascii_toupper(command);
    in.skip_separators();
  }
  finish();
  return true;
}

// The text of an attribute without a namespace.
std::optional<std::string> attribute(xmlNode *node, const char *name) {
  // libxml2 returns a copy that the caller must free; the pointer does so even when building the
  // string throws.
  std::unique_ptr<xmlChar, void (*)(void *)> value(xmlGetNoNsProp(node, BAD_CAST name), xmlFree);
  if (!value) return std::nullopt;
  return std::string(reinterpret_cast<const char *>(value.get()));
}

std::string element_name(xmlNode *node) { return reinterpret_cast<const char *>(node->name); }

// An element in no namespace also counts as SVG, so a document without xmlns is read, while one
// from another namespace does not match even if its name does.
bool is_svg(xmlNode *node, const char *name) {
  return node->type == XML_ELEMENT_NODE && xmlStrEqual(node->name, BAD_CAST name) &&
         (!node->ns || xmlStrEqual(node->ns->href, BAD_CAST kSvgNamespace));
}

// Reads a transform list whose last entry acts first: with "translate(10) scale(2)" an x of 5
// becomes 10 and then 20. Empty text gives the identity. A known name with the wrong count of
// numbers is refused just like an unknown name.
bool parse_transform(const std::string &text, Affine &result) {
  Scanner in(text);
  result = Affine{};
  while (!in.at_end()) {
    const std::string name = in.word();
    if (in.take() != '(') return refuse("bad transform '" + text + "'");
    std::vector<double> v;
    double value;
    while (in.starts_number()) {
      if (!in.number(value)) return refuse("bad transform '" + text + "'");
      v.push_back(value);
      in.skip_separators();
    }
    if (in.take() != ')') return refuse("bad transform '" + text + "'");
    const std::size_t n = v.size();
    Affine t;
    if (name == "matrix" && n == 6) {
      t = {v[0], v[1], v[2], v[3], v[4], v[5]};
    } else if (name == "translate" && (n == 1 || n == 2)) {
      t = {1, 0, 0, 1, v[0], n == 2 ? v[1] : 0.0};
    } else if (name == "scale" && (n == 1 || n == 2)) {
      t = {v[0], 0, 0, n == 2 ? v[1] : v[0], 0, 0};
    } else if (name == "rotate" && (n == 1 || n == 3)) {
      double c, s;
      turn_by_degrees(v[0], c, s);
      const double cx = n == 3 ? v[1] : 0.0, cy = n == 3 ? v[2] : 0.0;
      // Moving the centre to the origin, turning and moving back, folded into one matrix:
      // "rotate(90 10 0)" gets the offset (10, -10), which leaves the point (10, 0) in place.
      t = {c, s, -s, c, cx - c * cx + s * cy, cy - s * cx - c * cy};
    } else if (name == "skewX" && n == 1) {
      // The tangent repeats every 180 degrees, so fmod changes nothing in the result but keeps
      // large angles accurate.
      t = {1, 0, std::tan(std::fmod(v[0], 180.0) * kPi / 180.0), 1, 0, 0};
    } else if (name == "skewY" && n == 1) {
      t = {1, std::tan(std::fmod(v[0], 180.0) * kPi / 180.0), 0, 1, 0, 0};
    } else {
      return refuse("bad transform '" + text + "'");
    }
    result = result.after(t);
    in.skip_separators();
  }
  return true;
}

// Reads one document for one image. read() must run viewport() before children(), because it sets
// the size that percentages refer to and the transform the walk starts from. children() and
// element() then call each other down the tree. The image is held by reference and must outlive
// the importer.
class Importer {
 public:
  Importer(const Image &image, bool scale) : image_(image), scale_(scale) {}

  bool read(xmlNode *root, std::vector<Shape> &shapes) {
    if (!root || !is_svg(root, "svg")) return refuse("the document's root is not an svg element");
    Affine document;
    if (!viewport(root, document)) return false;
    return children(root, document, shapes);
  }

 private:
  // A length in pixels: a number with an optional unit; % of `reference`.
  bool length(const std::string &text, double reference, bool horizontal, double &value) {
    Scanner in(text);
    if (!in.number(value)) return refuse("bad length '" + text + "'");
    const std::string unit = in.word();
    // Physical units follow the image's resolution along the length's own axis: at 300, "1in",
    // "25.4mm" and "72pt" each come to 300 pixels.
    const double resolution = horizontal ? image_.resolution_x : image_.resolution_y;
    if (unit.empty() || unit == "px") {
    } else if (unit == "in") {
      value *= resolution;
    } else if (unit == "cm") {
      value *= resolution / 2.54;
    } else if (unit == "mm") {
      value *= resolution / 25.4;
    } else if (unit == "pt") {
      value *= resolution / 72.0;
    } else if (unit == "pc") {
      value *= resolution / 6.0;
    } else if (unit == "%") {
      value *= reference / 100.0;
    } else {
      return refuse("unknown unit in length '" + text + "'");
    }
    // White space after the unit is accepted, anything else is not: "10px 5" is refused.
    if (!in.at_end()) return refuse("bad length '" + text + "'");
    if (!std::isfinite(value)) return refuse("length '" + text + "' would not be finite");
    return true;
  }

  // Which viewport dimension a percentage of an attribute refers to.
  enum class Axis { x, y, diagonal };
  bool length_attribute(xmlNode *node, const char *name, Axis axis, double fallback,
                        double &value) {
    const std::optional<std::string> text = attribute(node, name);
    if (!text) {
      // The fallback is used as it is, with no unit or percentage, which lets rect() pass -1 to
      // mark a missing radius.
      value = fallback;
      return true;
    }
    // For a circle's radius, a viewport of 30 by 40 has a diagonal of 50 and a reference of about
    // 35.36, so 10% is about 3.54.
    const double reference = axis == Axis::x   ? width_
                             : axis == Axis::y ? height_
                                               : std::hypot(width_, height_) / std::sqrt(2.0);
    return length(*text, reference, axis != Axis::y, value);
  }

  // The document's size and the transform from its user space to image pixels.
  bool viewport(xmlNode *root, Affine &document) {
    // The image stands in as the viewport while the root's own size is read, so width="50%" there
    // means half the image's width.
    width_ = image_.width;
    height_ = image_.height;
    double width = width_, height = height_;
    const std::optional<std::string> box = attribute(root, "viewBox");
    double vb[4] = {0, 0, 0, 0};
    if (box) {
      Scanner in(*box);
      for (double &value : vb)
        if (!in.number(value)) return refuse("bad viewBox '" + *box + "'");
      if (!in.at_end() || vb[2] <= 0 || vb[3] <= 0) return refuse("bad viewBox '" + *box + "'");
      // The viewBox size becomes the fallback for a missing width or height, which then gives a
      // scale of 1 on that axis.
      width = vb[2];
      height = vb[3];
    }
    if (!length_attribute(root, "width", Axis::x, width, width) ||
        !length_attribute(root, "height", Axis::y, height, height))
      return false;
    // Written as a negation so that NaN is refused too. The scaling to the image further down
    // divides by both.
    if (!(width > 0 && height > 0)) return refuse("the document has no area");
    document = Affine{};
    if (box) {
      double sx = width / vb[2], sy = height / vb[3];
      double tx = 0, ty = 0;
      const std::string aspect = attribute(root, "preserveAspectRatio").value_or("xMidYMid");
      if (aspect.rfind("none", 0) != 0) {
        const bool slice = aspect.find("slice") != std::string::npos;
        // A viewBox of 100 by 100 shown at 200 by 100 has sx 2 and sy 1. Fitting inside takes 1
        // and leaves 100 free across, so xMid shifts by 50. With slice it takes 2, free_y is -100
        // and YMid shifts by -50.
        const double uniform = slice ? std::max(sx, sy) : std::min(sx, sy);
        const double free_x = width - vb[2] * uniform, free_y = height - vb[3] * uniform;
        tx = aspect.find("xMid") != std::string::npos   ? free_x / 2
             : aspect.find("xMax") != std::string::npos ? free_x
                                                        : 0.0;
        ty = aspect.find("YMid") != std::string::npos   ? free_y / 2
             : aspect.find("YMax") != std::string::npos ? free_y
                                                        : 0.0;
        sx = sy = uniform;
      }
      // The offset puts the viewBox's own corner, which need not be at 0, on (tx, ty).
      document = {sx, 0, 0, sy, tx - vb[0] * sx, ty - vb[1] * sy};
      // Percentages inside the document count in viewBox units. The change must wait until the
      // root's width and height have been read against the image.
      width_ = vb[2];
      height_ = vb[3];
    } else {
      width_ = width;
      height_ = height;
    }
    // Both axes stretch on their own: a document of 200 by 100 on an image of 400 by 400 grows by
    // 2 and by 4. It acts after the viewBox transform because width and height are sizes behind
    // that transform.
    if (scale_)
      document = Affine{image_.width / width, 0, 0, image_.height / height, 0, 0}.after(document);
    return true;
  }

  bool children(xmlNode *parent, const Affine &ctm, std::vector<Shape> &shapes) {
    // The recursion goes as deep as the groups are nested; libxml2's own depth limit bounds it,
    // since read_shapes does not pass XML_PARSE_HUGE.
    for (xmlNode *node = parent->children; node; node = node->next)
      if (!element(node, ctm, shapes)) return false;
    return true;
  }

  bool element(xmlNode *node, const Affine &parent_ctm, std::vector<Shape> &shapes) {
    // Returning true means skipped, here for text and comments; false would end the whole import.
    if (node->type != XML_ELEMENT_NODE) return true;
    if (node->ns && !xmlStrEqual(node->ns->href, BAD_CAST kSvgNamespace)) return true;
    // Leaves before the transform is read and before any children are visited, so the whole
    // subtree is dropped.
    if (attribute(node, "display").value_or("") == "none") return true;
    Affine ctm = parent_ctm;
    if (const std::optional<std::string> text = attribute(node, "transform")) {
      Affine own;
      if (!parse_transform(*text, own)) return false;
      // The element's own transform acts first and those of its ancestors after it.
      ctm = parent_ctm.after(own);
    }
    // Only these containers are entered, so shapes inside defs, symbol or clipPath are not
    // imported.
    if (is_svg(node, "g") || is_svg(node, "a") || is_svg(node, "svg"))
      return children(node, ctm, shapes);
    Shape shape;
    if (!shape_strokes(node, shape.strokes)) return false;
    if (shape.strokes.empty()) return true;
    // The transform comes last, after lengths, radii and arcs have been worked out in user space,
    // so a skew or an uneven scale also bends the arcs as it should.
    for (Stroke &stroke : shape.strokes)
      if (!transform_stroke(stroke, ctm)) return not_finite(element_name(node));
    shape.name = attribute(node, "id").value_or(kMergedName);
    shapes.push_back(std::move(shape));
    return true;
  }

  // The strokes of one basic shape in its user space; none for elements that draw nothing.
  bool shape_strokes(xmlNode *node, std::vector<Stroke> &strokes) {
    if (is_svg(node, "path")) return parse_path(attribute(node, "d").value_or(""), strokes);
    if (is_svg(node, "rect")) return rect(node, strokes);
    if (is_svg(node, "circle") || is_svg(node, "ellipse")) {
      const bool circle = is_svg(node, "circle");
      double cx, cy, rx, ry;
      if (!length_attribute(node, "cx", Axis::x, 0, cx) ||
          !length_attribute(node, "cy", Axis::y, 0, cy) ||
          !length_attribute(node, circle ? "r" : "rx", circle ? Axis::diagonal : Axis::x, 0, rx) ||
          !length_attribute(node, circle ? "r" : "ry", circle ? Axis::diagonal : Axis::y, 0, ry))
        return false;
      // A missing, zero or negative radius draws nothing and is not an error.
      if (!(rx > 0 && ry > 0)) return true;
      std::optional<Stroke> ellipse = ellipse_stroke({cx, cy}, rx, ry, 0.0);
      if (!ellipse) return not_finite(element_name(node));
      strokes.push_back(std::move(*ellipse));
      return true;
    }
    if (is_svg(node, "line")) {
      double v[4];
      const char *names[] = {"x1", "y1", "x2", "y2"};
      // The names alternate between x and y, so odd places take the vertical axis.
      for (int i = 0; i < 4; ++i)
        if (!length_attribute(node, names[i], i % 2 ? Axis::y : Axis::x, 0, v[i])) return false;
      Stroke stroke = moveto_stroke({v[0], v[1]});
      stroke_lineto(stroke, {v[2], v[3]});
      strokes.push_back(std::move(stroke));
      return true;
    }
    if (is_svg(node, "polyline") || is_svg(node, "polygon")) {
      const std::string text = attribute(node, "points").value_or("");
      Scanner in(text);
      std::vector<StrokePoint> points;
      // Coordinates are read in pairs, so a list with an odd count is refused when the last x
      // finds no y. A single point still makes a stroke with one anchor.
      while (!in.at_end()) {
        StrokePoint point;
        if (!in.number(point.x) || !in.number(point.y))
          return refuse("bad points list '" + text + "'");
        points.push_back(point);
        in.skip_separators();
      }
      if (points.empty()) return true;
      Stroke stroke = moveto_stroke(points[0]);
      for (std::size_t i = 1; i < points.size(); ++i) stroke_lineto(stroke, points[i]);
      if (is_svg(node, "polygon")) close_stroke(stroke);
      strokes.push_back(std::move(stroke));
    }
    return true;  // other elements (text, images, definitions) give no paths
  }

  bool rect(xmlNode *node, std::vector<Stroke> &strokes) {
    double x, y, w, h, rx, ry;
    if (!length_attribute(node, "x", Axis::x, 0, x) ||
        !length_attribute(node, "y", Axis::y, 0, y) ||
        !length_attribute(node, "width", Axis::x, 0, w) ||
        !length_attribute(node, "height", Axis::y, 0, h) ||
        !length_attribute(node, "rx", Axis::x, -1, rx) ||
        !length_attribute(node, "ry", Axis::y, -1, ry))
      return false;
    if (!(w > 0 && h > 0)) return true;
    // A missing (or negative) radius takes the other's value; both stay within half the side.
    if (rx < 0) rx = std::max(ry, 0.0);
    if (ry < 0) ry = rx;
    // Clamping comes after the copying above: a rect of 100 by 20 with only rx 30 first gets ry 30
    // as well, and then ends with 30 and 10.
    rx = std::min(rx, w / 2);
    ry = std::min(ry, h / 2);
    // Begins on the top edge just after the top left corner and goes right, down, left and up.
    // With y pointing down this matches a set sweep flag, so the corners bulge outwards.
    Stroke stroke = moveto_stroke({x + rx, y});
    auto line = [&](StrokePoint to) {
      const StrokePoint from = stroke.points[stroke.points.size() - 2];
      // An edge of no length is left out, as when rx is half the width and two corners meet.
      if (from.x != to.x || from.y != to.y) stroke_lineto(stroke, to);
    };
    bool finite = true;
    auto corner = [&](StrokePoint to) {
      if (rx > 0 && ry > 0) finite = arc_to(stroke, rx, ry, 0, false, true, to) && finite;
    };
    line({x + w - rx, y});
    corner({x + w, y + ry});
    line({x + w, y + h - ry});
    corner({x + w - rx, y + h});
    line({x + rx, y + h});
    corner({x, y + h - ry});
    line({x, y + ry});
    corner({x + rx, y});
    if (!finite) return not_finite("rect");
    close_stroke(stroke);
    strokes.push_back(std::move(stroke));
    return true;
  }

  const Image &image_;
  bool scale_;
  double width_ = 0, height_ = 0;  // the viewport in user units, for percentages
};

// Every external entity and DTD the parser asks for is refused, so that nothing outside the
// given bytes is read.
xmlParserInputPtr refuse_external(const char *, const char *, xmlParserCtxtPtr) { return nullptr; }

// An external entity declared in the document's internal subset.
bool declares_external_entity(xmlDoc *doc) {
  if (!doc->intSubset) return false;
  for (xmlNode *node = doc->intSubset->children; node; node = node->next) {
    if (node->type != XML_ENTITY_DECL) continue;
    // libxml2 gives declarations the same leading fields as other nodes, so they can be walked as
    // nodes and cast once the type is known. Entities whose text is in the document itself pass.
    const auto *entity = reinterpret_cast<xmlEntity *>(node);
    if (entity->etype == XML_EXTERNAL_GENERAL_PARSED_ENTITY ||
        entity->etype == XML_EXTERNAL_GENERAL_UNPARSED_ENTITY ||
        entity->etype == XML_EXTERNAL_PARAMETER_ENTITY)
      return true;
  }
  return false;
}

bool read_shapes(const Image &image, const char *bytes, int length, bool scale,
                 std::vector<Shape> &shapes) {
  if (length <= 0) return refuse("the SVG data is empty");
  // The parser's state goes and the entity loader comes back however the reading ends, memory
  // running out on the way included.
  struct Parse {
    // The loader is a setting of the whole process. It is saved as the struct is built, which must
    // happen before refuse_external is installed.
    xmlExternalEntityLoader previous_loader = xmlGetExternalEntityLoader();
    xmlParserCtxtPtr context = nullptr;
    xmlDoc *doc = nullptr;
    ~Parse() {
      // Both free functions accept null, so the destructor also serves the returns made before a
      // context or document exists.
      xmlFreeDoc(doc);
      xmlFreeParserCtxt(context);
      xmlSetExternalEntityLoader(previous_loader);
    }
  } parse;
  xmlSetExternalEntityLoader(refuse_external);
  xmlParserCtxtPtr context = parse.context = xmlNewParserCtxt();
  if (!context) return refuse("not enough memory to parse the SVG data");
  // XML_PARSE_RECOVER is not given, so malformed data yields no tree and is refused below.
  xmlDoc *doc = parse.doc =
      xmlCtxtReadMemory(context, bytes, length, nullptr, nullptr,
                        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  bool ok = false;
  if (!doc) {
    // The error belongs to the context, so its text is copied into a string before Parse frees the
    // context.
    const xmlError *error = xmlCtxtGetLastError(context);
    std::string message = error && error->message ? error->message : "unknown error";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
      message.pop_back();
    refuse("the SVG data is not well-formed XML (line " + std::to_string(error ? error->line : 0) +
           ": " + message + ")");
  } else if (declares_external_entity(doc)) {
    refuse("the SVG data declares an external entity, which is not read");
  } else {
    // Shapes hold copies of names and points, nothing that points into the tree, so they stay
    // valid after the document is freed.
    ok = Importer(image, scale).read(xmlDocGetRootElement(doc), shapes);
    // A readable document that draws nothing counts as a failure, so import() can rely on at least
    // one shape.
    if (ok && shapes.empty()) ok = refuse("the SVG data has no paths");
  }
  return ok;
}

// Makes the vectors objects, each put on top of the image's vectors list in turn; their IDs in
// document order. Nothing is left behind on failure.
bool import(gint32 image_id, const char *bytes, int length, bool merge, bool scale, gint *count,
            gint32 **ids) {
  if (count) *count = 0;
  if (ids) *ids = nullptr;
  Image *image = find_image(image_id);
  if (!image) return false;
  if (!count || !ids) return refuse("nowhere to put the vectors");
  if (!bytes) return refuse("no SVG data given");
  std::vector<Shape> shapes;
  if (!read_shapes(*image, bytes, length, scale, shapes)) return false;
  // Merging keeps the strokes in document order but drops the names of the shapes.
  if (merge) {
    Shape merged{kMergedName, {}};
    for (Shape &shape : shapes)
      for (Stroke &stroke : shape.strokes) merged.strokes.push_back(std::move(stroke));
    shapes.assign(1, std::move(merged));
  }
  std::vector<gint32> made;
  // With the room reserved, push_back cannot throw after a vectors object has been created, so the
  // clean-up below finds each one in made.
  made.reserve(shapes.size());
  try {
    for (Shape &shape : shapes) {
      Vectors *vectors = registry().create_vectors(*image, shape.name);
      if (!vectors) {
        for (gint32 id : made) registry().delete_vectors(id);
        return refuse("no more object IDs");
      }
      made.push_back(vectors->id);
      for (Stroke &stroke : shape.strokes) add_stroke(*vectors, std::move(stroke));
    }
  } catch (const std::exception &) {  // memory ran out: the vectors made so far go again
    for (gint32 id : made) registry().delete_vectors(id);
    throw;
  }
  // Listing waits until the last object is complete, so a failure while making them leaves the
  // image's list untouched. Each goes in at position 0: A, B and C end up listed as C, B, A, while
  // the IDs stay in the order A, B, C.
  for (gint32 id : made) list_vectors(*image, *registry().vectors(id), 0);
  *ids = g_new(gint32, made.size());
  // The array comes from g_new, so whoever receives it frees it with g_free, as finish_import
  // does.
  std::copy(made.begin(), made.end(), *ids);
  *count = gint(made.size());
  return true;
}

bool import_file(gint32 image_id, const gchar *filename, bool merge, bool scale, gint *count,
                 gint32 **ids) {
  if (count) *count = 0;
  if (ids) *ids = nullptr;
  if (!find_image(image_id)) return false;
  if (!filename) return refuse("no file name given");
  gchar *contents = nullptr;
  gsize size = 0;
  GError *error = nullptr;
  if (!g_file_get_contents(filename, &contents, &size, &error)) {
    // The message is copied because g_error_free releases it with the error.
    std::string message = error->message;
    g_error_free(error);
    return refuse(message);
  }
  // import() takes the length as an int, so a larger size is refused before the conversion could
  // change it.
  const bool ok = size <= gsize(G_MAXINT)
                      ? import(image_id, contents, int(size), merge, scale, count, ids)
                      : refuse("the file is too large");
  g_free(contents);
  return ok;
}

// The entry points leave the reason of a failure for morv_get_pdb_error.
gboolean reported(const char *what, bool ok) {
  if (!ok) set_pdb_error(std::string(what) + ": " + refusal());
  return ok;
}

// An entry point failing through an injected fault: no vectors, and a message all the same.
gboolean faulted(const char *entry, gint *count, gint32 **ids) {
  if (count) *count = 0;
  if (ids) *ids = nullptr;
  set_pdb_error(std::string(entry) + " failed");
  return FALSE;
}

const ParamSpec merge_param = int32_param("merge", "1 to make one vectors object of every path");
const ParamSpec scale_param = int32_param("scale", "1 to scale the document to the image");
const std::vector<ParamSpec> import_returns{
    int32_param("num-vectors", "The number of vectors objects made"),
    {PARAM_INT32ARRAY, "vectors-ids", "Their IDs in document order"}};

// Hands the IDs to the call and then frees them on both paths. After a failed import ids is still
// null, which g_free accepts.
MorvStatus finish_import(ProcCall &call, bool ok, gint count, gint32 *ids) {
  MorvStatus status = STATUS_SUCCESS;
  if (ok)
    call.set_int32_array(1, ids, count);
  else
    status = call.fail(call.procedure().name + ": " + refusal());
  g_free(ids);
  return status;
}

// The numbers passed to call.id, call.string and call.int32 are places in the parameter list above
// each lambda, so adding or moving a parameter means changing them too.
const BuiltinRegistrar import_procedures[] = {
    {{"morv-vectors-import-from-file",
      "Imports paths from an SVG file.",
      "Each path, rect, circle, ellipse, line, polyline and polygon becomes a vectors object of "
      "the image (one for all when merging), put on top of its vectors list; lengths in units "
      "use the image's resolution. Malformed documents, and documents without paths or with "
      "external entities, import nothing.",
      {image_param(), {PARAM_STRING, "filename", "The SVG file"}, merge_param, scale_param},
      import_returns,
      [](ProcCall &call) {
        clear_refusal();
        gint count = 0;
        gint32 *ids = nullptr;
        const bool ok =
            import_file(call.id(0), call.string(1), call.int32(2), call.int32(3), &count, &ids);
        return finish_import(call, ok, count, ids);
      }}},
    {{"morv-vectors-import-from-string",
      "Imports paths from SVG data.",
      "As morv-vectors-import-from-file, from the first length bytes of the string.",
      {image_param(),
       {PARAM_STRING, "string", "The SVG data"},
       int32_param("length", "The number of bytes"),
       merge_param,
       scale_param},
      import_returns,
      [](ProcCall &call) {
        clear_refusal();
        gint count = 0;
        gint32 *ids = nullptr;
        const gchar *text = call.string(1);
        const gint length = call.int32(2);
        // The tests run in this order so that strlen never sees null and a negative length is not
        // converted to a huge unsigned one. A length of 0 passes here and is refused in
        // read_shapes as empty data.
        const bool ok =
            text && length >= 0 && std::strlen(text) >= std::size_t(length)
                ? import(call.id(0), text, length, call.int32(3), call.int32(4), &count, &ids)
                : refuse("the length must be from 0 to the string's length");
        return finish_import(call, ok, count, ids);
      }}},
};

}  // namespace
}  // namespace hostsim

// The body is a function try block, so an exception, such as the one import() throws again after
// its clean-up, goes to the handler behind it.
gboolean morv_vectors_import_from_file(gint32 image_ID, const gchar *filename, gboolean merge,
                                       gboolean scale, gint *num_vectors,
                                       gint32 **vectors_ids) try {
  if (hostsim::enter(__func__, image_ID, filename, merge, scale, num_vectors, vectors_ids))
    return hostsim::faulted(__func__, num_vectors, vectors_ids);
  hostsim::clear_refusal();
  return hostsim::reported(
      "morv-vectors-import-from-file",
      hostsim::import_file(image_ID, filename, merge, scale, num_vectors, vectors_ids));
}
HOSTSIM_CATCH(hostsim::faulted(__func__, num_vectors, vectors_ids))

gboolean morv_vectors_import_from_string(gint32 image_ID, const gchar *string, gint length,
                                         gboolean merge, gboolean scale, gint *num_vectors,
                                         gint32 **vectors_ids) try {
  // A negative length is logged as 0 bytes, since the conversion to unsigned would make it huge.
  // Unlike the procedure, this function does not compare length with the string, so the caller
  // must supply at least that many readable bytes.
  if (hostsim::enter(__func__, image_ID,
                     hostsim::log_bytes(string, length > 0 ? guint32(length) : 0), length, merge,
                     scale, num_vectors, vectors_ids))
    return hostsim::faulted(__func__, num_vectors, vectors_ids);
  hostsim::clear_refusal();
  return hostsim::reported(
      "morv-vectors-import-from-string",
      hostsim::import(image_ID, string, length, merge, scale, num_vectors, vectors_ids));
}
HOSTSIM_CATCH(hostsim::faulted(__func__, num_vectors, vectors_ids))
