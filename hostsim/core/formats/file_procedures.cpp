// "file-load" and "file-save": one entry by file name for every format, which runs the load or
// save procedure of the format chosen for the file (see file_formats.h); and the loads and
// saves of the host's command line through them.
#include <string>
#include <vector>

#include "hostsim/color_profiles.h"
#include "hostsim/control.h"
#include "hostsim/core/pdb/operation.h"
#include "hostsim/file_formats.h"
#include "hostsim/pdb.h"
#include "hostsim/png_io.h"
#include "hostsim/store.h"

namespace hostsim {
namespace {

// The procedure's run with its values, released in any case.
class ProcedureRun {
 public:
  // The members' initializers have already set an empty result when run_procedure stores the count
  // through the pointer. The arguments are only lent for the length of the call.
  ProcedureRun(const std::string &name, const std::vector<ProcParam> &args) {
    values_ = run_procedure(name.c_str(), &count_, gint(args.size()), args.data());
  }
  ~ProcedureRun() { destroy_params(values_, count_); }
  // A copy would release the same values a second time.
  ProcedureRun(const ProcedureRun &) = delete;
  ProcedureRun &operator=(const ProcedureRun &) = delete;

  // An empty result, or one that does not begin with a status, counts as an execution error, so
  // callers need only compare with STATUS_SUCCESS.
  gint32 status() const {
    return values_ && count_ > 0 && values_[0].type == PARAM_STATUS ? values_[0].data.d_status
                                                                    : STATUS_EXECUTION_ERROR;
  }
  // The first return value when it is an image, else -1.
  gint32 image() const {
    // Index 0 holds the status, so the first return value is at index 1 and needs a count of at
    // least 2.
    return count_ > 1 && values_[1].type == PARAM_IMAGE ? values_[1].data.d_image : -1;
  }

 private:
  gint count_ = 0;
  ProcParam *values_ = nullptr;
};

// Passes on the inner procedure's message. A cancel stays a cancel; every other failure becomes an
// execution error, even an inner calling error, because the arguments at fault there were put
// together here and not by the caller.
MorvStatus fail_as(ProcCall &call, const ProcedureRun &run) {
  std::string message = pdb_error();
  return call.fail(message, run.status() == STATUS_CANCEL ? STATUS_CANCEL : STATUS_EXECUTION_ERROR);
}

// The function at the end reads its arguments by position, so its indices must follow the
// parameter list: 0 the run mode, 1 the file name, 2 the raw name. The `image` return value is
// likewise number 0 for set_int32.
const BuiltinRegistrar file_load_procedure{
    {"file-load",
     "Loads an image from a file of any format the host reads.",
     "Chooses the format by the file's first bytes (a plug-in's load handler whose prefix the "
     "name starts with comes first; a file whose first bytes match no format goes to the "
     "format of its extension, which says why it cannot read it) and runs that format's load "
     "procedure: file-png-load, file-jpeg-load (each with the EXIF orientation applied) or the "
     "procedure a plug-in registered as a load handler. The host's own formats are PNG and "
     "JPEG. Fails with the reason of the format's procedure, or, when no format fits, with a "
     "message naming the formats the host reads. While morv-color-set-convert-on-load has "
     "set it (the host's setting \"convert_on_load\"), an image with a colour profile is "
     "converted to sRGB once loaded; a profile that cannot be used is kept, with the pixels "
     "as the file has them and a warning.",
     {{PARAM_INT32, "run-mode", "The run mode (passed on to the format's procedure)"},
      {PARAM_STRING, "filename", "The name of the file to load"},
      {PARAM_STRING, "raw-filename", "The name as the user entered it"}},
     {{PARAM_IMAGE, "image", "The new image"}},
     [](ProcCall &call) {
       const gchar *filename = call.string(1), *raw = call.string(2);
       // A missing name is the caller's mistake and is reported as a calling error, unlike the
       // failures further down.
       if (!filename || !*filename)
         return call.fail("file-load: no file name given", STATUS_CALLING_ERROR);
       FileFormat format;
       std::string error;
       if (!choose_load_format(filename, format, error)) return call.fail(error);
       // The three arguments common to load procedures come first, then the format's own defaults.
       // Each format's load_defaults must therefore match, in number and order, the parameters its
       // procedure adds after those three; GIF adds none and registers an empty list.
       std::vector<ProcParam> args{int_value(call.int32(0)), string_value(filename),
                                   string_value(raw ? raw : filename)};
       args.insert(args.end(), format.load_defaults.begin(), format.load_defaults.end());
       ProcedureRun run(format.load_procedure, args);
       if (run.status() != STATUS_SUCCESS) return fail_as(call, run);
       Image *image = Registry::instance().image(run.image());
       // The procedure may be a plug-in's, and a success status does not prove that it returned an
       // image, so this is checked before the image is used.
       if (!image)
         return call.fail("file-load: '" + format.load_procedure + "' returned no image for '" +
                          filename + "'");
       // A name the format's procedure has set itself is kept.
       if (image->filename.empty()) image->filename = filename;
       // The conversion comes last, on a finished image, and nothing in it turns the load into a
       // failure.
       if (setting_int(kConvertOnLoadSetting) == 1) convert_loaded_image(*image, filename);
       call.set_int32(0, image->id);
       return STATUS_SUCCESS;
     }}};

// Works as file-load does, with the image and the drawable at positions 1 and 2 and the names at 3
// and 4. There is no return value, so success is the status alone.
const BuiltinRegistrar file_save_procedure{
    {"file-save",
     "Saves a drawable in the format its file name's extension names.",
     "Chooses the format by the file name (a plug-in's save handler whose prefix the name "
     "starts with comes first, then the extension, in any case: .png for PNG; .jpg, .jpeg or "
     ".jpe for JPEG; or an extension a plug-in registered a save handler for) and runs that "
     "format's save procedure with its default settings: file-png-save, file-jpeg-save "
     "(quality 90, 4:2:0 chroma subsampling, baseline) or the plug-in's procedure. A name "
     "without an extension, or with one no format has, is refused with a message naming the "
     "formats the host writes and their extensions; the format's own failures come with its "
     "reason.",
     {{PARAM_INT32, "run-mode", "The run mode (passed on to the format's procedure)"},
      {PARAM_IMAGE, "image", "The image the drawable belongs to"},
      {PARAM_DRAWABLE, "drawable", "The drawable to save"},
      {PARAM_STRING, "filename", "The name of the file to write"},
      {PARAM_STRING, "raw-filename", "The name as the user entered it"}},
     {},
     [](ProcCall &call) {
       gint32 image_id = call.id(1), drawable_id = call.id(2);
       const gchar *filename = call.string(3), *raw = call.string(4);
       if (!filename || !*filename)
         return call.fail("file-save: no file name given", STATUS_CALLING_ERROR);
       // Checked before a format is chosen, so a drawable that does not exist or belongs to
       // another image is a calling error whatever the file is called.
       Drawable *drawable = Registry::instance().drawable(drawable_id);
       if (!drawable || drawable->image_id != image_id)
         return call.fail("file-save: drawable (ID " + std::to_string(drawable_id) +
                              ") does not belong to image (ID " + std::to_string(image_id) + ")",
                          STATUS_CALLING_ERROR);
       FileFormat format;
       std::string error;
       // The choice goes by the file name; the raw name is only handed on.
       if (!choose_save_format(filename, format, error)) return call.fail(error);
       // The image and drawable arguments are passed on as they came, which keeps their parameter
       // types; int_value would make plain integers of them.
       std::vector<ProcParam> args{int_value(call.int32(0)), call.arg(1), call.arg(2),
                                   string_value(filename), string_value(raw ? raw : filename)};
       // These fill the parameters after the five common ones, in the procedure's own order. GIF
       // registers seven values for its seven: interlace 0, animation 1, loop-count 0,
       // default-delay 100, default-disposal 0, colors 256 and an empty comment.
       args.insert(args.end(), format.save_defaults.begin(), format.save_defaults.end());
       ProcedureRun run(format.save_procedure, args);
       if (run.status() != STATUS_SUCCESS) return fail_as(call, run);
       return STATUS_SUCCESS;
     }}};

// Runs `name` for the command line: the message of a failure is the procedure's.
bool run_file_procedure(const char *name, const std::vector<ProcParam> &args, gint32 *image,
                        std::string &error) {
  ProcedureRun run(name, args);
  if (run.status() != STATUS_SUCCESS) {
    error = pdb_error();
    return false;
  }
  // Callers that expect no image, such as save_file, pass null.
  if (image) *image = run.image();
  return true;
}

// The layer that is what the image shows, when there is one: a single visible layer covering
// the image at its origin at full opacity, without an applied mask.
Drawable *covering_layer(Image &image) {
  // Any second layer, even a hidden one, sends the image through the composite.
  if (image.layers.size() != 1) return nullptr;
  Drawable *only = Registry::instance().drawable(image.layers.front());
  // A mask that exists but is not applied does not change what is shown, so it does not count.
  bool masked = only && only->mask_id >= 0 && only->apply_mask;
  // The offsets and size matter because a drawable saved directly is written at its own size: a
  // smaller or shifted layer would give a file of other dimensions than the image's.
  if (only && only->visible && !masked && only->offset_x == 0 && only->offset_y == 0 &&
      only->width == image.width && only->height == image.height && only->opacity >= 100.0)
    return only;
  return nullptr;
}

}  // namespace

// Goes through file-load, so the command line gets the same choice of format and the same
// conversion on load as any other caller. Returns the new image's ID, or -1 with the procedure's
// message in `error`.
gint32 load_file(const std::string &filename, std::string &error) {
  gint32 image = -1;
  std::vector<ProcParam> args{int_value(RUN_NONINTERACTIVE), string_value(filename.c_str()),
                              string_value(filename.c_str())};
  if (!run_file_procedure("file-load", args, &image, error)) return -1;
  return image;
}

bool save_file(gint32 image, gint32 drawable, const std::string &filename, std::string &error) {
  // int_value tags its result as an integer, so the types are changed afterwards to those the save
  // procedures declare.
  ProcParam image_arg = int_value(image), drawable_arg = int_value(drawable);
  image_arg.type = PARAM_IMAGE;
  drawable_arg.type = PARAM_DRAWABLE;
  std::vector<ProcParam> args{int_value(RUN_NONINTERACTIVE), image_arg, drawable_arg,
                              string_value(filename.c_str()), string_value(filename.c_str())};
  // file-save refuses a name without an extension unless a prefix claims it, so such names go
  // straight to the PNG procedure: "out" becomes a PNG file called "out".
  const char *procedure = file_extension(filename).empty() ? "file-png-save" : "file-save";
  return run_file_procedure(procedure, args, nullptr, error);
}

// Judges the name alone and writes nothing, so it can be asked before any work is done. It has to
// agree with save_file, which is why a name without an extension passes: that one is written as
// PNG.
bool check_output_format(const std::string &filename, std::string &error) {
  FileFormat format;
  std::string refused;
  if (file_extension(filename).empty() || choose_save_format(filename, format, refused))
    return true;
  // The message in `refused` already opens with "could not save" and the file's name; only the
  // bare reason is wanted here.
  error = save_refusal(filename);
  return false;
}

// Saves what the image shows. When one layer already is that, it is saved directly; otherwise the
// composite goes into a temporary image with a single layer, because the save procedures take a
// drawable that belongs to an image.
bool save_composite(gint32 image_id, const std::string &filename, std::string &error) {
  Registry &registry = Registry::instance();
  Image *image = registry.image(image_id);
  if (!image) {
    error = "image (ID " + std::to_string(image_id) + ") does not exist";
    return false;
  }
  if (Drawable *layer = covering_layer(*image))
    return save_file(image_id, layer->id, filename, error);

  PixelBuffer pixels;
  if (!composite_image(*image, pixels, error)) return false;
  // Indexed by the channel count less one: 3 channels take entry 2, type 0 for RGB, and 2 channels
  // take entry 1, type 3 for gray with alpha. The base type given to create_image must agree,
  // hence 1 for up to two channels and 0 above.
  static const int layer_types[] = {2, 3, 0, 1};  // by channel count: GRAY, GRAYA, RGB, RGBA
  Image *copy = registry.create_image(pixels.width, pixels.height, pixels.channels <= 2 ? 1 : 0);
  if (!copy) {
    error = "could not make the composite of image (ID " + std::to_string(image_id) + ")";
    return false;
  }
  // The copy is deleted by this ID at the end, after save_file has run other procedures.
  gint32 copy_id = copy->id;
  // Save procedures look for metadata on the image their drawable belongs to, as the GIF one does
  // for the comment and profile, so the copy needs the original's parasites and resolution or the
  // file would lose them.
  copy->parasites = image->parasites;
  copy->resolution_x = image->resolution_x;
  copy->resolution_y = image->resolution_y;
  copy->unit = image->unit;
  Drawable *layer = registry.create_layer(*copy, "Composite", pixels.width, pixels.height,
                                          layer_types[pixels.channels - 1], 100.0, 0);
  bool ok = false;
  if (!layer || !registry.add_layer(*copy, *layer, 0)) {
    error = "could not make the composite of image (ID " + std::to_string(image_id) + ")";
  } else {
    layer->pixels.write_rect({0, 0, pixels.width, pixels.height}, pixels.data.data());
    // The layer holds the pixels now, so the buffer is released before the encoder runs and the
    // composite is not kept in memory twice.
    pixels = PixelBuffer();
    ok = save_file(copy_id, layer->id, filename, error);
  }
  // Both branches arrive here, so the temporary image is removed whether the save succeeded or
  // not.
  registry.delete_image(copy_id);
  return ok;
}

// The shared body of the formats' load procedures. `load` returns the new image's ID, or a
// negative number with the reason in its error argument; load_gif_image fits as it is. The file
// name is read at position 1, where load_params puts it, and `load` is never called with a null or
// empty one.
MorvStatus run_file_load(
    ProcCall &call, const std::function<gint32(const gchar *filename, std::string &error)> &load) {
  const gchar *filename = call.string(1);
  if (!filename || !*filename)
    return call.fail(call.procedure().name + ": no file name given", STATUS_CALLING_ERROR);
  std::string error;
  gint32 image = load(filename, error);
  if (image < 0) return call.fail(error);
  call.set_int32(0, image);
  return STATUS_SUCCESS;
}

// Reads the positions save_params lays out. On null, `status` holds the failure already reported
// through the call, and the caller has only to return it; on success `status` is left untouched.
Drawable *save_arguments(ProcCall &call, const gchar *&filename, MorvStatus &status) {
  const std::string &name = call.procedure().name;
  gint32 image_id = call.id(1), drawable_id = call.id(2);
  filename = call.string(3);
  if (!filename || !*filename) {
    status = call.fail(name + ": no file name given", STATUS_CALLING_ERROR);
    return nullptr;
  }
  Drawable *drawable = Registry::instance().drawable(drawable_id);
  if (!drawable || drawable->image_id != image_id) {
    status = call.fail(name + ": drawable (ID " + std::to_string(drawable_id) +
                           ") does not belong to image (ID " + std::to_string(image_id) + ")",
                       STATUS_CALLING_ERROR);
    return nullptr;
  }
  return drawable;
}

// A format's own parameters follow the three common ones, so the first of them is argument 3 of
// the call.
std::vector<ParamSpec> load_params(std::vector<ParamSpec> own) {
  std::vector<ParamSpec> params{
      {PARAM_INT32, "run-mode", "The run mode (ignored: the file is read without asking)"},
      {PARAM_STRING, "filename", "The name of the file to load"},
      {PARAM_STRING, "raw-filename", "The name as the user entered it"}};
  params.insert(params.end(), own.begin(), own.end());
  return params;
}

// Five common parameters come first here, so a format's own begin at argument 5: for GIF,
// interlace is 5 and comment, the seventh, is 11. Adding a common parameter would shift the
// indices in every procedure that uses this list.
std::vector<ParamSpec> save_params(std::vector<ParamSpec> own) {
  std::vector<ParamSpec> params{
      {PARAM_INT32, "run-mode", "The run mode (ignored: the file is written without asking)"},
      {PARAM_IMAGE, "image", "The image the drawable belongs to"},
      {PARAM_DRAWABLE, "drawable", "The drawable to save"},
      {PARAM_STRING, "filename", "The name of the file to write"},
      {PARAM_STRING, "raw-filename", "The name as the user entered it"}};
  params.insert(params.end(), own.begin(), own.end());
  return params;
}

// For formats whose load can apply or keep the stored orientation. The procedure must register
// keep-stored as the first parameter after the common three, since it is read at position 3; a bad
// value ends the call before the file is touched.
MorvStatus run_oriented_file_load(ProcCall &call,
                                  gint32 (*load)(const std::string &path, bool keep_stored,
                                                 std::string &error)) {
  bool keep_stored = false;
  MorvStatus status = STATUS_SUCCESS;
  if (!flag_argument(call, 3, "keep-stored", keep_stored, status)) return status;
  // Capturing by reference is enough because run_file_load calls the function before it returns.
  // It has refused a null name by then, so the conversion to std::string has a string to read.
  return run_file_load(call, [&](const gchar *filename, std::string &error) {
    return load(filename, keep_stored, error);
  });
}

}  // namespace hostsim
