// The plug-in main loop: morv_main reads the host's arguments and drives the plug-in's
// callbacks, and morv_message shows a message to the user, through the host's message channel
// (show_message, hostsim/messages.h).
//
//   PROG -query                                 first, query, then one line per installed
//                                               procedure: its name and its parameters as
//                                               TYPE:name
//   PROG -run PROCEDURE [ARG ...] [-o FILE] [-quiet]
//                                               first, query, the run with the ARGs converted
//                                               by the parameter definitions, the status and
//                                               return values on standard output, FILE
//                                               written through file-save in the format of
//                                               its extension (PNG without one), then
//                                               second; the progress of
//                                               the run on standard error unless -quiet
//
// -query returns 0. A -run ends the process once second has returned, as a plug-in process
// of the editor ends after its run: exit status 0 when the procedure succeeded and FILE was
// written, 1 otherwise (a FILE that cannot be written makes the status an execution error);
// a FILE that is a directory, device or FIFO ends it with 1 before any callback. Anything else
// prints a usage line and returns 1 without calling back.
//
// MORV_CONVERT_ON_LOAD=1 in the environment of a -run (what morv-run --to-srgb sets) turns the
// host's setting "convert_on_load" on for it: file-load, which loads the image ARGs too, then
// converts the images it loads to sRGB (see color_profiles.h).
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <glib.h>

#include "host/libmorv.h"
#include "hostsim/color_profiles.h"
#include "hostsim/control.h"
#include "hostsim/core/plugin/run_progress.h"
#include "hostsim/file_formats.h"
#include "hostsim/messages.h"
#include "hostsim/pdb.h"
#include "hostsim/pixel_budget.h"
#include "hostsim/png_io.h"
#include "hostsim/store.h"

namespace hostsim {
namespace {

// The plug-in's name for messages: argv[0]'s base name once morv_main has seen it.
std::string &plugin_name() {
  static std::string *name = new std::string;
  return *name;
}

std::string message_prefix() {
  if (!plugin_name().empty()) return plugin_name();
  std::string progname = setting_string("progname");
  if (!progname.empty()) return progname;
  const char *glib_name = g_get_prgname();
  return glib_name ? glib_name : "morv";
}

void report(const std::string &text) {
  std::fprintf(stderr, "%s: %s\n", message_prefix().c_str(), text.c_str());
}

// Type code as shown to the user: "INT32", "IMAGE", ...
std::string type_label(gint32 type) {
  std::string name = param_type_name(type);
  return name.compare(0, 6, "PARAM_") == 0 ? name.substr(6) : name;
}

struct RunRequest {
  std::string procedure;
  std::vector<std::string> args;
  std::optional<std::string> output;
  bool quiet = false;  // no progress shown
};

enum class Mode { usage, query, run };

Mode parse_command_line(gint argc, gchar **argv, RunRequest &request) {
  auto arg = [&](gint i) -> std::string { return argv[i] ? argv[i] : ""; };
  if (argc < 2 || !argv) return Mode::usage;
  if (arg(1) == "-query") return argc == 2 ? Mode::query : Mode::usage;
  if (arg(1) != "-run" || argc < 3) return Mode::usage;
  request.procedure = arg(2);
  for (gint i = 3; i < argc; ++i) {
    if (arg(i) == "-quiet") {
      request.quiet = true;
      continue;
    }
    if (arg(i) != "-o") {
      request.args.push_back(arg(i));
      continue;
    }
    if (request.output || i + 1 >= argc) return Mode::usage;
    request.output = arg(++i);
  }
  return request.procedure.empty() || (request.output && request.output->empty()) ? Mode::usage
                                                                                  : Mode::run;
}

void print_usage() {
  std::fprintf(stderr, "usage: %s -query | -run PROCEDURE [ARG ...] [-o FILE] [-quiet]\n",
               message_prefix().c_str());
}

void call_back(MorvInitProc callback) {
  if (callback) callback();
}

void print_procedure_list() {
  for (const auto &procedure : plugin_procedures()) {
    std::string line = procedure->name;
    for (const ParamSpec &param : procedure->params)
      line += " " + type_label(param.type) + ":" + param.name;
    std::printf("%s\n", line.c_str());
  }
  std::fflush(stdout);
}

// Arguments converted for the run, with the images made for them; the images go again when the
// conversion fails so that nothing of a refused run stays behind.
class RunArguments {
 public:
  RunArguments() = default;
  RunArguments(const RunArguments &) = delete;
  RunArguments &operator=(const RunArguments &) = delete;
  ~RunArguments() {
    for (ProcParam &param : params_)
      if (param.type == PARAM_STRING) g_free(param.data.d_string);
  }

  bool convert(const Procedure &procedure, const std::vector<std::string> &texts,
               std::string &error);
  void discard_images() {
    for (gint32 id : made_images_) Registry::instance().delete_image(id);
    made_images_.clear();
  }
  gint count() const { return gint(params_.size()); }
  const ProcParam *data() const { return params_.data(); }
  gint32 last_image() const { return last_image_; }

 private:
  bool convert_one(const ParamSpec &definition, const std::string &text, ProcParam &param,
                   std::string &error);
  bool make_image(const std::string &text, gint32 &id, std::string &error);

  std::vector<ProcParam> params_;
  std::vector<gint32> made_images_;
  gint32 last_image_ = -1;
};

bool parse_integer(const std::string &text, long long low, long long high, gint32 &value) {
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
  errno = 0;
  char *end = nullptr;
  long long parsed = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || parsed < low || parsed > high) return false;
  value = gint32(parsed);
  return true;
}

bool parse_float(const std::string &text, gdouble &value) {
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
  errno = 0;
  char *end = nullptr;
  double parsed = g_ascii_strtod(text.c_str(), &end);
  if (errno != 0 || *end != '\0' || !std::isfinite(parsed)) return false;
  value = parsed;
  return true;
}

// "#rrggbb" or "#rrggbbaa".
bool parse_color(const std::string &text, RGBColor &color) {
  if ((text.size() != 7 && text.size() != 9) || text[0] != '#') return false;
  double parts[4] = {0.0, 0.0, 0.0, 255.0};
  for (std::size_t i = 1, part = 0; i < text.size(); i += 2, ++part) {
    int high = g_ascii_xdigit_value(text[i]), low = g_ascii_xdigit_value(text[i + 1]);
    if (high < 0 || low < 0) return false;
    parts[part] = high * 16 + low;
  }
  color = {parts[0] / 255.0, parts[1] / 255.0, parts[2] / 255.0, parts[3] / 255.0};
  return true;
}

// "WxH" with decimal digits on both sides; the numbers are checked when the image is made.
bool looks_like_size(const std::string &text) {
  std::size_t x = text.find('x');
  if (x == std::string::npos || x == 0 || x + 1 >= text.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (i != x && !g_ascii_isdigit(text[i])) return false;
  return true;
}

bool RunArguments::make_image(const std::string &text, gint32 &id, std::string &error) {
  if (!looks_like_size(text)) {
    id = load_file(text, error);
    return id >= 0;
  }
  std::size_t x = text.find('x');
  gint32 width = 0, height = 0;
  Registry &registry = Registry::instance();
  Image *image = nullptr;
  const bool sized = parse_integer(text.substr(0, x), 1, kMaxImageSize, width) &&
                     parse_integer(text.substr(x + 1), 1, kMaxImageSize, height);
  // The whole image, its selection (1 byte a pixel) and its RGB layer (3), within the memory
  // budget before any of it is made.
  if (sized && !PixelBudget::fits(ByteCount(width) * ByteCount(height) * 4)) {
    error = "cannot make an image of " + text + ": " + PixelBudget::take_refusal();
    return false;
  }
  if (sized) image = registry.create_image(width, height, 0);
  if (!image) {
    error = "cannot make an image of " + text + " (1 to " + std::to_string(kMaxImageSize) +
            " pixels a side)";
    return false;
  }
  id = image->id;
  Drawable *layer = registry.create_layer(*image, "Background", width, height, 0, 100.0, 0);
  if (!layer || !registry.add_layer(*image, *layer, 0)) {
    registry.delete_image(id);
    error = "cannot make the layer of a " + text + " image";
    return false;
  }
  const guint8 white[3] = {255, 255, 255};
  try {
    layer->pixels.fill(white);  // the memory its tiles take, beyond what the budget knows
  } catch (const std::bad_alloc &) {
    registry.delete_image(id);
    error = "cannot make the layer of a " + text + " image: not enough memory";
    return false;
  }
  return true;
}

bool RunArguments::convert_one(const ParamSpec &definition, const std::string &text,
                               ProcParam &param, std::string &error) {
  switch (definition.type) {
    case PARAM_INT32:
      if (parse_integer(text, G_MININT32, G_MAXINT32, param.data.d_int32)) return true;
      error = "expects an integer, got '" + text + "'";
      return false;
    case PARAM_INT16: {
      gint32 value = 0;
      if (!parse_integer(text, G_MININT16, G_MAXINT16, value)) {
        error = "expects an integer from " + std::to_string(G_MININT16) + " to " +
                std::to_string(G_MAXINT16) + ", got '" + text + "'";
        return false;
      }
      param.data.d_int16 = gint16(value);
      return true;
    }
    case PARAM_INT8: {
      gint32 value = 0;
      if (!parse_integer(text, 0, 255, value)) {
        error = "expects an integer from 0 to 255, got '" + text + "'";
        return false;
      }
      param.data.d_int8 = guint8(value);
      return true;
    }
    case PARAM_FLOAT:
      if (parse_float(text, param.data.d_float)) return true;
      error = "expects a number, got '" + text + "'";
      return false;
    case PARAM_STRING:
      param.data.d_string = g_strdup(text.c_str());
      return true;
    case PARAM_COLOR:
      if (parse_color(text, param.data.d_color)) return true;
      error = "expects a colour as #rrggbb or #rrggbbaa, got '" + text + "'";
      return false;
    case PARAM_IMAGE: {
      gint32 id = -1;
      if (!make_image(text, id, error)) return false;
      made_images_.push_back(id);
      last_image_ = id;
      param.data.d_image = id;
      return true;
    }
    case PARAM_DRAWABLE:
    case PARAM_LAYER:
    case PARAM_LAYER_STRICT: {
      if (text != "active") {
        error = "expects 'active' (the active layer of the image before it), got '" + text + "'";
        return false;
      }
      Image *image = Registry::instance().image(last_image_);
      if (!image) {
        error = "'active' needs an image argument before it";
        return false;
      }
      if (image->active_layer < 0) {
        error = "the image has no active layer";
        return false;
      }
      param.data.d_drawable = image->active_layer;
      return true;
    }
    default:
      error = "cannot be given on the command line";
      return false;
  }
}

bool RunArguments::convert(const Procedure &procedure, const std::vector<std::string> &texts,
                           std::string &error) {
  const std::vector<ParamSpec> &definitions = procedure.params;
  bool has_run_mode = !definitions.empty() && definitions[0].name == "run-mode" &&
                      definitions[0].type == PARAM_INT32;
  std::size_t wanted = definitions.size() - (has_run_mode ? 1 : 0);
  if (texts.size() != wanted) {
    std::string names;
    for (std::size_t i = has_run_mode ? 1 : 0; i < definitions.size(); ++i)
      names += (names.empty() ? "" : ", ") + definitions[i].name;
    error = "procedure '" + procedure.name + "' takes " + std::to_string(wanted) +
            (wanted == 1 ? " argument" : " arguments") + (names.empty() ? "" : " (" + names + ")") +
            ", got " + std::to_string(texts.size());
    return false;
  }
  params_.reserve(definitions.size());
  std::size_t next_text = 0;
  for (std::size_t i = 0; i < definitions.size(); ++i) {
    ProcParam param = {};
    param.type = definitions[i].type;
    if (i == 0 && has_run_mode) {
      param.data.d_int32 = RUN_NONINTERACTIVE;
      params_.push_back(param);
      continue;
    }
    std::string problem;
    if (!convert_one(definitions[i], texts[next_text++], param, problem)) {
      error = "parameter '" + definitions[i].name + "' (" + type_label(definitions[i].type) + ") " +
              problem;
      return false;
    }
    params_.push_back(param);
  }
  return true;
}

// The integer value before an array, which counts its elements.
gint32 array_count(const ProcParam *values, gint i) {
  if (i < 1) return 0;
  const ProcParam &count = values[i - 1];
  switch (count.type) {
    case PARAM_INT32:
      return std::max(count.data.d_int32, 0);
    case PARAM_INT16:
      return std::max<gint32>(count.data.d_int16, 0);
    case PARAM_INT8:
      return count.data.d_int8;
    default:
      return 0;
  }
}

// One return value as text.
std::string describe_value(const ProcParam *values, gint i) {
  const ProcParam &value = values[i];
  gint32 count = array_count(values, i);
  auto list = [&](auto element) {
    std::string text = "[";
    for (gint32 k = 0; k < count; ++k) text += (k ? ", " : "") + element(k);
    return text + "]";
  };
  auto number = [](double d) {
    char buffer[G_ASCII_DTOSTR_BUF_SIZE];
    return std::string(g_ascii_dtostr(buffer, sizeof buffer, d));
  };
  auto color = [&](const RGBColor &c) {
    return "(" + number(c.r) + ", " + number(c.g) + ", " + number(c.b) + ", " + number(c.a) + ")";
  };
  const ProcParamData &d = value.data;
  switch (value.type) {
    case PARAM_INT16:
      return std::to_string(d.d_int16);
    case PARAM_INT8:
      return std::to_string(d.d_int8);
    case PARAM_FLOAT:
      return number(d.d_float);
    case PARAM_STRING:
      return d.d_string ? d.d_string : "(null)";
    case PARAM_INT32ARRAY:
      return d.d_int32array ? list([&](gint32 k) { return std::to_string(d.d_int32array[k]); })
                            : "[]";
    case PARAM_INT16ARRAY:
      return d.d_int16array ? list([&](gint32 k) { return std::to_string(d.d_int16array[k]); })
                            : "[]";
    case PARAM_INT8ARRAY:
      return d.d_int8array ? list([&](gint32 k) { return std::to_string(d.d_int8array[k]); })
                           : "[]";
    case PARAM_FLOATARRAY:
      return d.d_floatarray ? list([&](gint32 k) { return number(d.d_floatarray[k]); }) : "[]";
    case PARAM_STRINGARRAY:
      return d.d_stringarray ? list([&](gint32 k) {
        return std::string(d.d_stringarray[k] ? d.d_stringarray[k] : "(null)");
      })
                             : "[]";
    case PARAM_COLORARRAY:
      return d.d_colorarray ? list([&](gint32 k) { return color(d.d_colorarray[k]); }) : "[]";
    case PARAM_COLOR:
      return color(d.d_color);
    case PARAM_INT32X4:
      return "(" + std::to_string(d.d_int32x4[0]) + ", " + std::to_string(d.d_int32x4[1]) + ", " +
             std::to_string(d.d_int32x4[2]) + ", " + std::to_string(d.d_int32x4[3]) + ")";
    case PARAM_PARASITE:
      return std::string("parasite '") + (d.d_parasite.name ? d.d_parasite.name : "(null)") +
             "' of " + std::to_string(d.d_parasite.size) + " bytes";
    default:
      return std::to_string(d.d_int32);
  }
}

const char *status_label(gint32 status) {
  switch (status) {
    case STATUS_EXECUTION_ERROR:
      return "execution error";
    case STATUS_CALLING_ERROR:
      return "calling error";
    case STATUS_PASS_THROUGH:
      return "pass through";
    case STATUS_SUCCESS:
      return "success";
    case STATUS_CANCEL:
      return "cancel";
    default:
      return "unknown";
  }
}

// The image -o writes: the last image argument, else the first image the procedure returned.
gint32 image_to_save(const RunArguments &arguments, const Procedure &procedure,
                     const ProcParam *values, gint nvalues) {
  if (arguments.last_image() >= 0) return arguments.last_image();
  for (gint i = 1; i < nvalues && std::size_t(i - 1) < procedure.returns.size(); ++i)
    if (values[i].type == PARAM_IMAGE) return values[i].data.d_image;
  return -1;
}

bool save_output(gint32 image_id, const std::string &path, std::string &error) {
  Image *image = Registry::instance().image(image_id);
  if (!image) {
    error = image_id < 0
                ? "-o " + path + ": the procedure has no image to save"
                : "-o " + path + ": image (ID " + std::to_string(image_id) + ") no longer exists";
    return false;
  }
  try {
    return save_composite(image_id, path, error);
  } catch (const std::bad_alloc &failure) {  // the composite's buffers, refused by the budget
    error = "-o " + path + ": " + failure_text(failure);
    return false;
  }
}

// The run itself, between query and second. True when the procedure succeeded and the output
// (if asked for) is written.
bool run_command(const RunRequest &request) {
  std::shared_ptr<const Procedure> procedure = find_procedure(request.procedure);
  if (!procedure) {
    report("procedure '" + request.procedure + "' not found");
    return false;
  }
  if (const char *convert = std::getenv("MORV_CONVERT_ON_LOAD")) {
    if (std::strcmp(convert, "1") == 0)
      set_setting(kConvertOnLoadSetting, std::int64_t{1});
    else if (*convert && std::strcmp(convert, "0") != 0)
      report(std::string("MORV_CONVERT_ON_LOAD is '") + convert + "', not 0 or 1; ignored");
  }
  RunArguments arguments;
  std::string error;
  if (request.output && !check_output_format(*request.output, error)) {
    report("-o: " + error);
    return false;
  }
  {
    InternalScope internal;
    if (!arguments.convert(*procedure, request.args, error)) {
      arguments.discard_images();
      report(error);
      return false;
    }
  }

  gint nvalues = 0;
  if (!request.quiet)
    set_progress_listener(progress_writer(stderr_progress_output(message_prefix())));
  ProcParam *values =
      run_procedure(procedure->name.c_str(), &nvalues, arguments.count(), arguments.data());
  set_progress_listener({});
  InternalScope internal;
  gint32 status = values && nvalues > 0 && values[0].type == PARAM_STATUS ? values[0].data.d_status
                                                                          : STATUS_EXECUTION_ERROR;
  bool ok = status == STATUS_SUCCESS;
  // A failed save is the run's status: the image is saved before the status line is printed.
  bool saved =
      !ok || !request.output ||
      save_output(image_to_save(arguments, *procedure, values, nvalues), *request.output, error);
  if (!saved) {
    status = STATUS_EXECUTION_ERROR;
    ok = false;
  }
  std::printf("status: %s\n", status_label(status));
  if (ok) {
    for (gint i = 1; i < nvalues && std::size_t(i - 1) < procedure->returns.size(); ++i) {
      const ParamSpec &definition = procedure->returns[std::size_t(i - 1)];
      std::printf("%s:%s = %s\n", type_label(definition.type).c_str(), definition.name.c_str(),
                  describe_value(values, i).c_str());
    }
  }
  std::fflush(stdout);
  if (!saved) {
    report(error);
  } else if (!ok) {
    const std::string &message = pdb_error();
    report("procedure '" + procedure->name + "' ended with status " + status_label(status) +
           (message.empty() ? "" : ": " + message));
  }
  if (values) morv_destroy_params(values, nvalues);
  return ok;
}

LogValue::Tuple argv_for_log(gint argc, gchar **argv) {
  LogValue::Tuple items;
  for (gint i = 0; argv && i < argc; ++i) items.emplace_back(static_cast<const char *>(argv[i]));
  return items;
}

}  // namespace
}  // namespace hostsim

using namespace hostsim;

extern "C" gint morv_main(const PlugInCallbacks *info, gint argc, gchar **argv) try {
  if (enter(__func__, info, argc, LogValue(argv_for_log(argc, argv)))) return 1;
  if (argv && argc > 0 && argv[0]) {
    gchar *base = g_path_get_basename(argv[0]);
    plugin_name() = base;
    g_free(base);
    set_setting("progname", std::string(plugin_name()));
  }
  RunRequest request;
  Mode mode = parse_command_line(argc, argv, request);
  if (mode == Mode::usage) {
    print_usage();
    return 1;
  }
  // An output that cannot take the file ends the run before anything of the plug-in runs.
  std::string target, error;
  unsigned output_mode = 0;
  if (mode == Mode::run && request.output &&
      !check_png_output(*request.output, target, output_mode, error)) {
    report(error);
    std::fflush(stderr);
    std::exit(EXIT_FAILURE);
  }

  set_plugin_callbacks(info);
  PlugInCallbacks callbacks = info ? *info : PlugInCallbacks{};
  call_back(callbacks.init_proc);
  call_back(callbacks.query_proc);
  if (mode == Mode::query) {
    print_procedure_list();
    return 0;
  }

  bool ok = run_command(request);
  call_back(callbacks.quit_proc);
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(ok ? EXIT_SUCCESS : EXIT_FAILURE);
} catch (const std::exception &error) {
  entry_failed(__func__, error);
  report(last_entry_failure());
  // A -run ends the process as a failed run does.
  if (argc >= 2 && argv && argv[1] && std::strcmp(argv[1], "-run") == 0) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(EXIT_FAILURE);
  }
  return 1;
}

namespace hostsim {
namespace {

std::vector<std::string> &message_record() {
  static std::vector<std::string> *record = [] {
    auto *created = new std::vector<std::string>;  // never destroyed: used during exit
    on_reset([created] { created->clear(); });
    return created;
  }();
  return *record;
}

}  // namespace

void show_message(const std::string &message) {
  std::string text = message;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  std::fprintf(stderr, "%s: %s\n", message_prefix().c_str(), text.c_str());
  std::fflush(stderr);
  std::vector<std::string> &record = message_record();
  if (record.size() >= kShownMessagesLimit)
    record.erase(record.begin(),
                 record.begin() + std::ptrdiff_t(record.size() - kShownMessagesLimit + 1));
  record.push_back(std::move(text));
}

const std::vector<std::string> &shown_messages() { return message_record(); }

}  // namespace hostsim

extern "C" void morv_message(const gchar *message) try {
  enter_always(__func__, message);
  show_message(message ? message : "");
}
HOSTSIM_CATCH()
