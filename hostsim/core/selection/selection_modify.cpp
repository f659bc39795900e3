// Changing the selection as it is: all, none, invert, grow, shrink, border, feather, sharpen and
// flood, each a morv_selection_* function and its procedure. Grow and shrink take the largest
// and smallest value under a disc of the radius around each pixel (offsets dx, dy with
// dx * dx + dy * dy <= radius * radius); outside the image counts as unselected.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "hostsim/core/model/layer_procedures.h"
#include "hostsim/core/selection/selection_mask.h"
#include "hostsim/layers.h"
#include "hostsim/vector_width.h"

namespace hostsim {
namespace {

enum class Morphology { grow, shrink };

// Half the width of the disc `dy` rows from its centre.
int disc_half_width(int radius, int dy) {
  const std::int64_t left = std::int64_t(radius) * radius - std::int64_t(dy) * dy;
  int w = int(std::sqrt(double(left)));
  while (std::int64_t(w + 1) * (w + 1) <= left) ++w;
  while (std::int64_t(w) * w > left) --w;
  return w;
}

constexpr std::size_t kBlock = 64;  // bytes a step: a fixed count that the compiler vectorizes

// to[i] = the larger (grow) or smaller of a[i] and b[i], for `count` of them; `to` may be `a`.
// A block at a time through arrays of its own, which nothing else can alias.
HOSTSIM_VECTOR_CLONES void pick_bytes(const guint8 *a, const guint8 *b, guint8 *to,
                                      std::size_t count, bool grow) {
  std::size_t i = 0;
  guint8 x[kBlock], y[kBlock];
  for (; i + kBlock <= count; i += kBlock) {
    std::memcpy(x, a + i, kBlock);
    std::memcpy(y, b + i, kBlock);
    if (grow)
      for (std::size_t j = 0; j < kBlock; ++j) x[j] = std::max(x[j], y[j]);
    else
      for (std::size_t j = 0; j < kBlock; ++j) x[j] = std::min(x[j], y[j]);
    std::memcpy(to + i, x, kBlock);
  }
  for (; i < count; ++i) to[i] = grow ? std::max(a[i], b[i]) : std::min(a[i], b[i]);
}

// The largest (grow) or smallest (shrink) value of each window of 2 * half + 1 pixels of a row
// centred on each pixel, outside the row 0: windows of 1, 2, 4, ... pixels, each pass from the
// one before over whole rows (on the processor's widest vectors), then the two largest that
// cover the window.
class RowWindows {
 public:
  explicit RowWindows(int width) : width_(width) {}

  void run(Morphology kind, const guint8 *in, int half, guint8 *out) {
    const bool grow = kind == Morphology::grow;
    const std::size_t size = std::size_t(2 * half + 1), length = std::size_t(width_) + size - 1;
    first_.assign(length, 0);
    second_.resize(length);
    std::copy(in, in + width_, first_.begin() + half);
    guint8 *from = first_.data(), *to = second_.data();
    std::size_t span = 1;  // `from` holds the windows of span pixels from each position
    for (; span * 2 <= size; span *= 2) {
      pick_bytes(from, from + span, to, length - 2 * span + 1, grow);
      std::swap(from, to);
    }
    pick_bytes(from, from + (size - span), out, std::size_t(width_), grow);
  }

 private:
  int width_;
  std::vector<guint8> first_, second_;
};

// The selection grown or shrunk by the disc.
Mask morphology(const Mask &in, Morphology kind, int radius) {
  Mask out(in.width, in.height);
  std::vector<int> halves(std::size_t(2 * radius + 1));
  for (int dy = -radius; dy <= radius; ++dy)
    halves[std::size_t(dy + radius)] = disc_half_width(radius, dy);
  parallel_rows(in.height, [&](int y0, int y1) {
    RowWindows windows(in.width);
    std::vector<guint8> row(std::size_t(in.width));
    for (int y = y0; y < y1; ++y) {
      guint8 *result = out.row(y);
      std::fill(result, result + in.width, kind == Morphology::grow ? 0 : 255);
      for (int dy = -radius; dy <= radius; ++dy) {
        const int from = y + dy;
        if (from < 0 || from >= in.height) {
          if (kind == Morphology::shrink) std::fill(result, result + in.width, 0);
          if (kind == Morphology::shrink) break;
          continue;
        }
        windows.run(kind, in.row(from), halves[std::size_t(dy + radius)], row.data());
        pick_bytes(result, row.data(), result, std::size_t(in.width), kind == Morphology::grow);
      }
    }
  });
  return out;
}

// Changes every value of the selection by `change(mask)`.
template <typename Change>
bool change_selection(gint32 image_id, Change change) {
  Drawable *selection = selection_channel(image_id);
  if (!selection) return false;
  return memory_guarded([&] {
    Mask mask = read_mask(*selection);
    change(mask);
    write_mask(*selection, mask);
    return true;
  });
}

// Each value by itself.
template <typename Value>
bool map_selection(gint32 image_id, Value value) {
  return change_selection(image_id, [&](Mask &mask) {
    parallel_rows(mask.height, [&](int y0, int y1) {
      for (guint8 *v = mask.row(y0), *end = mask.row(y1); v != end; ++v) *v = value(*v);
    });
  });
}

bool select_all(gint32 image_id) {
  Drawable *selection = selection_channel(image_id);
  if (!selection) return false;
  const guint8 full = 255;
  selection->pixels.fill(&full);
  mark_changed(*selection);
  return true;
}

bool select_none(gint32 image_id) {
  Drawable *selection = selection_channel(image_id);
  if (!selection) return false;
  selection->pixels.clear();
  mark_changed(*selection);
  return true;
}

bool invert(gint32 image_id) {
  return map_selection(image_id, [](guint8 v) { return guint8(255 - v); });
}

bool sharpen(gint32 image_id) {
  return map_selection(image_id, [](guint8 v) { return guint8(v >= 128 ? 255 : 0); });
}

bool grow_or_shrink(gint32 image_id, int steps, Morphology kind) {
  if (!check_steps("steps", steps)) return false;
  return change_selection(image_id, [&](Mask &mask) {
    if (steps > 0) mask = morphology(mask, kind, steps);
  });
}

bool grow(gint32 image_id, gint steps) { return grow_or_shrink(image_id, steps, Morphology::grow); }
bool shrink(gint32 image_id, gint steps) {
  return grow_or_shrink(image_id, steps, Morphology::shrink);
}

bool border(gint32 image_id, gint radius) {
  if (!check_steps("radius", radius)) return false;
  return change_selection(image_id, [&](Mask &mask) {
    Mask outer = morphology(mask, Morphology::grow, radius);
    mask = morphology(mask, Morphology::shrink, radius);
    for (std::size_t i = 0; i < mask.values.size(); ++i)
      mask.values[i] = guint8(outer.values[i] - mask.values[i]);  // the grown never lies below
  });
}

bool feather(gint32 image_id, gdouble radius) {
  if (!check_radius("radius", radius)) return false;
  return change_selection(image_id, [&](Mask &mask) { feather_mask(mask, radius, radius); });
}

// Fills the holes: each pixel takes the lowest value that a path of side-by-side pixels from it
// to outside the image must cross (the largest value on the path, at the least), so that what
// lies inside a ring of the selection becomes as selected as the ring. A priority flood from the
// edges, level by level: a pixel is final when it is first reached.
bool flood(gint32 image_id) {
  return change_selection(image_id, [](Mask &mask) {
    const int width = mask.width, height = mask.height;
    const std::size_t count = mask.values.size();
    PixelVector<guint8> reached(count, 0);
    PixelReservation queued(pixel_bytes(count, sizeof(std::uint32_t)));
    std::vector<std::vector<std::uint32_t>> levels(256);
    auto reach = [&](std::size_t p, int level) {
      if (reached[p]) return;
      reached[p] = 1;
      const int value = std::max<int>(mask.values[p], level);
      mask.values[p] = guint8(value);
      levels[std::size_t(value)].push_back(std::uint32_t(p));
    };
    for (int x = 0; x < width; ++x) {
      reach(std::size_t(x), 0);
      reach(std::size_t(height - 1) * width + x, 0);
    }
    for (int y = 0; y < height; ++y) {
      reach(std::size_t(y) * width, 0);
      reach(std::size_t(y) * width + width - 1, 0);
    }
    for (int level = 0; level < 256; ++level) {
      std::vector<std::uint32_t> &queue = levels[std::size_t(level)];
      while (!queue.empty()) {
        const std::size_t p = queue.back();
        queue.pop_back();
        const int x = int(p % width), y = int(p / width);
        if (x > 0) reach(p - 1, level);
        if (x + 1 < width) reach(p + 1, level);
        if (y > 0) reach(p - width, level);
        if (y + 1 < height) reach(p + width, level);
      }
      std::vector<std::uint32_t>().swap(queue);
    }
  });
}

ParamSpec image_of_selection() { return image_param("The image whose selection changes"); }

BuiltinProcedure steps_procedure(const char *name, const char *blurb, const char *help,
                                 const char *parameter, const char *description,
                                 bool (*operation)(gint32, gint)) {
  return {name,
          blurb,
          help,
          {image_of_selection(), int32_param(parameter, description)},
          {},
          [operation](ProcCall &call) {
            return run_selection_operation(call,
                                           [&] { return operation(call.id(0), call.int32(1)); });
          }};
}

BuiltinProcedure plain_procedure(const char *name, const char *blurb, const char *help,
                                 bool (*operation)(gint32)) {
  return {name, blurb, help, {image_of_selection()}, {}, [operation](ProcCall &call) {
            return run_selection_operation(call, [&] { return operation(call.id(0)); });
          }};
}

const BuiltinRegistrar procedures[] = {
    plain_procedure("morv-selection-all", "Selects all of the image.",
                    "Every pixel of the image becomes fully selected (255).", select_all),
    plain_procedure("morv-selection-none", "Selects nothing.",
                    "The selection becomes empty: tools and filters then work on whole drawables.",
                    select_none),
    plain_procedure("morv-selection-invert", "Inverts the selection.",
                    "Every value v of the selection becomes 255 - v: what was selected is not, and "
                    "the other way round.",
                    invert),
    plain_procedure("morv-selection-sharpen", "Removes the selection's soft edges.",
                    "Values from 128 up become 255 (fully selected), the others 0: antialiased "
                    "and feathered edges become hard.",
                    sharpen),
    plain_procedure("morv-selection-flood", "Fills the holes of the selection.",
                    "Each pixel becomes as selected as the least selected way out of the image "
                    "that it has (its own value at the least), going from pixel to pixel "
                    "sideways or up and down: holes and hollows inside the selection fill up to "
                    "the level of what surrounds them; what is open to the edges stays.",
                    flood),
    steps_procedure("morv-selection-grow", "Grows the selection.",
                    "Each pixel takes the largest value of the selection within the radius of "
                    "it (a disc: offsets dx, dy with dx * dx + dy * dy <= steps * steps). Outside "
                    "the image counts as unselected.",
                    "steps", "The radius in pixels (0 or more)", grow),
    steps_procedure("morv-selection-shrink", "Shrinks the selection.",
                    "Each pixel takes the smallest value of the selection within the radius of "
                    "it (the disc of morv-selection-grow). Outside the image counts as "
                    "unselected, so the selection also shrinks away from the image's edges.",
                    "steps", "The radius in pixels (0 or more)", shrink),
    steps_procedure("morv-selection-border", "Selects a border around the selection's edge.",
                    "The selection grown by the radius less the selection shrunk by it (see "
                    "morv-selection-grow and -shrink): a band about twice the radius wide along "
                    "every edge of the selection, the image's edges included.",
                    "radius", "The radius in pixels (0 or more; 0 empties the selection)", border),
    {{"morv-selection-feather",
      "Feathers the selection.",
      "Blurs the selection by a gaussian whose tails fall to 1/255 of its centre at the radius "
      "(its deviation radius / sqrt(2 ln 255)); outside the image counts as unselected. A "
      "radius "
      "below one pixel changes nothing.",
      {image_of_selection(), float_param("radius", "The feather radius in pixels (0 or more)")},
      {},
      [](ProcCall &call) {
        return run_selection_operation(call, [&] { return feather(call.id(0), call.float_(1)); });
      }}},
};

}  // namespace
}  // namespace hostsim

using hostsim::enter;

gboolean morv_selection_all(gint32 image_ID) try {
  if (enter(__func__, image_ID)) return FALSE;
  return hostsim::select_all(image_ID);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_selection_none(gint32 image_ID) try {
  if (enter(__func__, image_ID)) return FALSE;
  return hostsim::select_none(image_ID);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_selection_invert(gint32 image_ID) try {
  if (enter(__func__, image_ID)) return FALSE;
  return hostsim::invert(image_ID);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_selection_sharpen(gint32 image_ID) try {
  if (enter(__func__, image_ID)) return FALSE;
  return hostsim::sharpen(image_ID);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_selection_flood(gint32 image_ID) try {
  if (enter(__func__, image_ID)) return FALSE;
  return hostsim::flood(image_ID);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_selection_grow(gint32 image_ID, gint steps) try {
  if (enter(__func__, image_ID, steps)) return FALSE;
  return hostsim::grow(image_ID, steps);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_selection_shrink(gint32 image_ID, gint steps) try {
  if (enter(__func__, image_ID, steps)) return FALSE;
  return hostsim::shrink(image_ID, steps);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_selection_border(gint32 image_ID, gint radius) try {
  if (enter(__func__, image_ID, radius)) return FALSE;
  return hostsim::border(image_ID, radius);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_selection_feather(gint32 image_ID, gdouble radius) try {
  if (enter(__func__, image_ID, radius)) return FALSE;
  return hostsim::feather(image_ID, radius);
}
HOSTSIM_CATCH(FALSE)
