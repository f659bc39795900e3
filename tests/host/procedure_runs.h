// Helpers for tests that run built-in procedures and look at pixels in the store.
#ifndef HOSTSIM_TESTS_PROCEDURE_RUNS_H
#define HOSTSIM_TESTS_PROCEDURE_RUNS_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/libmorv.h"
#include "host_fixture.h"
#include "hostsim/control.h"
#include "hostsim/pdb.h"
#include "hostsim/store.h"

namespace hostsim_test {

inline ProcParam int_arg(gint32 value, gint32 type = PARAM_INT32) {
  ProcParam param{};
  param.type = type;
  param.data.d_int32 = value;
  return param;
}

inline ProcParam float_arg(gdouble value) {
  ProcParam param{};
  param.type = PARAM_FLOAT;
  param.data.d_float = value;
  return param;
}

// The string stays owned by the caller.
inline ProcParam string_arg(const char *text) {
  ProcParam param{};
  param.type = PARAM_STRING;
  param.data.d_string = const_cast<gchar *>(text);
  return param;
}

// A finished run: the status and the first return value as an int (an ID for objects).
struct RunResult {
  gint32 status = -1;
  gint32 first_value = -1;
  std::string error;
};

inline RunResult run(const char *name, std::vector<ProcParam> args) {
  gint count = 0;
  ProcParam *values = hostsim::run_procedure(name, &count, gint(args.size()), args.data());
  RunResult result;
  if (values && count > 0) result.status = values[0].data.d_status;
  if (values && count > 1) result.first_value = values[1].data.d_int32;
  if (result.status != STATUS_SUCCESS) result.error = hostsim::pdb_error();
  hostsim::InternalScope internal;
  morv_destroy_params(values, count);
  return result;
}

// A layer of `type` filled with `pixels` (bpp bytes each, rows top first) in a new image of its
// size, added to the image's stack.
inline hostsim::Drawable &make_layer(int width, int height, int type,
                                     const std::vector<guint8> &pixels) {
  hostsim::Registry &registry = hostsim::Registry::instance();
  int base = type <= 1 ? 0 : type <= 3 ? 1 : 2;
  hostsim::Image *image = registry.create_image(width, height, base);
  EXPECT_NE(image, nullptr);
  hostsim::Drawable *layer = registry.create_layer(*image, "layer", width, height, type, 100.0, 0);
  EXPECT_NE(layer, nullptr);
  EXPECT_TRUE(registry.add_layer(*image, *layer, 0));
  EXPECT_EQ(pixels.size(), std::size_t(width) * height * layer->pixels.bpp());
  layer->pixels.write_rect({0, 0, width, height}, pixels.data());
  return *layer;
}

inline std::vector<guint8> pixels_of(const hostsim::Drawable &drawable) {
  std::vector<guint8> out(std::size_t(drawable.width) * drawable.height * drawable.pixels.bpp());
  drawable.pixels.read_rect({0, 0, drawable.width, drawable.height}, out.data());
  return out;
}

}  // namespace hostsim_test

#endif
