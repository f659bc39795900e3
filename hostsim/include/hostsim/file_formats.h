// The file formats the host reads and writes, and the choice of one for a file: by its first
// bytes on load, by its name's extension on save. Lives in libmorv.
//
// A new format (WebP, TIFF, ...) is a file formats/<format>_io.cpp with its procedures
// file-<format>-load and file-<format>-save, shaped as below, and one FormatRegistrar; its
// metadata goes through image_metadata.h. Nothing else changes: file-load, file-save, the
// command line's -run and -o, the control module's file_formats() and the runner's batches
// pick it up from here.
//
// A format of the host registers once, beside its procedures (see formats/jpeg_io.cpp):
//
//   const FormatRegistrar jpeg_format{{
//       "JPEG", "jpg,jpeg,jpe", "0,string,\\xff\\xd8\\xff",
//       "file-jpeg-load", {int_value(0)},                      // its load parameters after
//       "file-jpeg-save", {int_value(90), ..., string_value("")}}};  // the shared ones
//
// Its load procedure takes (run-mode, filename, raw-filename, ...) and returns the image; its
// save procedure takes (run-mode, image, drawable, filename, raw-filename, ...). file-load and
// file-save run them with the values given here for the parameters after those.
//
// The load and save handlers a plug-in registers for its own procedures
// (morv_register_magic_load_handler, morv_register_load_handler, morv_register_save_handler)
// take part in the same choice, before the host's own formats, so that a plug-in can also take
// a format over. Their procedures have the shared parameters only.
//
// Handler texts: extensions and prefixes are lists separated by commas ("jpg,jpeg", "http:");
// magics are triples "OFFSET,string,BYTES" separated by commas, BYTES with C escapes (\xHH,
// \NNN octal, \\); any of them matching makes the file the handler's.
#ifndef HOSTSIM_FILE_FORMATS_H
#define HOSTSIM_FILE_FORMATS_H

#include <functional>
#include <string>
#include <vector>

#include "host/morv_types.h"
#include "hostsim/pdb.h"

namespace hostsim {

struct Drawable;

// A value for a format's own parameters; strings are not copied (give literals).
inline ProcParam int_value(gint32 value) {
  ProcParam param{};
  param.type = PARAM_INT32;
  param.data.d_int32 = value;
  return param;
}
inline ProcParam float_value(gdouble value) {
  ProcParam param{};
  param.type = PARAM_FLOAT;
  param.data.d_float = value;
  return param;
}
inline ProcParam string_value(const char *text) {
  ProcParam param{};
  param.type = PARAM_STRING;
  param.data.d_string = const_cast<gchar *>(text);
  return param;
}

struct FileFormat {
  std::string name;            // "JPEG"; for a plug-in's handler, its procedure's name
  std::string extensions;      // "jpg,jpeg,jpe": the first is the one files are written with
  std::string magics;          // empty: none (a plug-in's handler chosen by extension alone)
  std::string load_procedure;  // empty: the format is not read
  std::vector<ProcParam> load_defaults;
  std::string save_procedure;  // empty: the format is not written
  std::vector<ProcParam> save_defaults;
  std::string prefixes;  // plug-in handlers: names starting with one of them are theirs
};

// Registers a format of the host while the library loads.
class FormatRegistrar {
 public:
  FormatRegistrar(FileFormat format);
};

// Every format in the order of the choice: the plug-in's handlers in install order (the load
// and save handlers of one procedure are separate entries), then the host's own formats by
// name.
std::vector<FileFormat> file_formats();

// The pieces of a handler's text: the comma-separated items, trimmed, empty ones left out;
// extensions in lower case without a leading dot.
std::vector<std::string> handler_extensions(const std::string &text);
std::vector<std::string> handler_prefixes(const std::string &text);
struct FileMagic {
  std::size_t offset = 0;
  std::string bytes;
};
// The magics of a handler's text; triples of another type than "string", or that do not parse,
// are left out.
std::vector<FileMagic> handler_magics(const std::string &text);

// The lower-case extension of a file name without its dot; empty when it has none.
std::string file_extension(const std::string &filename);

// The format that reads `filename`: a plug-in's handler whose prefix it starts with, else the
// one whose magic its first bytes match, else the one whose extension it has (whose loader then
// says why it cannot read it). False with a message naming the file and the formats the host
// reads when none fits or the file cannot be opened.
bool choose_load_format(const std::string &filename, FileFormat &format, std::string &error);
// The format that writes `filename`: by prefix, then by its extension. False with a message
// naming the file and the formats the host writes with their extensions.
bool choose_save_format(const std::string &filename, FileFormat &format, std::string &error);
// Why no format saves `filename`, without the file's name: the extension it lacks or has.
std::string save_refusal(const std::string &filename);

// What the host's command line (morv_main -run) and its other callers load and save through:
// file-load of `filename` (the new image, or -1 with the message), file-save of a drawable.
gint32 load_file(const std::string &filename, std::string &error);
bool save_file(gint32 image, gint32 drawable, const std::string &filename, std::string &error);
// Whether -o can write `filename`: a name without an extension is written as PNG, any other
// must name a format that saves; the message is save_refusal's.
bool check_output_format(const std::string &filename, std::string &error);
// What the image shows (see composite_image) saved as -o does: the one layer itself when it
// covers the image as it is, else a copy of the composite with the image's parasites and
// resolution, through file-save (file-png-save for a name without an extension).
bool save_composite(gint32 image, const std::string &filename, std::string &error);

// A file's name as the formats' messages show it: 'name'.
std::string quoted(const std::string &path);

// The run of a format's load procedure (run-mode, filename, raw-filename, ...): an empty file
// name is the calling error "PROCEDURE: no file name given"; else the image `load` makes becomes
// the first return value, or its message the failure.
MorvStatus run_file_load(
    ProcCall &call, const std::function<gint32(const gchar *filename, std::string &error)> &load);
// The parameters every format's load procedure starts with (run-mode, filename, raw-filename)
// and every save procedure (run-mode, image, drawable, filename, raw-filename), then its own.
std::vector<ParamSpec> load_params(std::vector<ParamSpec> own = {});
std::vector<ParamSpec> save_params(std::vector<ParamSpec> own = {});
// run_file_load of a format that turns its pictures upright unless its parameter keep-stored
// (the fourth, 0 or 1) says to keep them as stored.
MorvStatus run_oriented_file_load(ProcCall &call,
                                  gint32 (*load)(const std::string &path, bool keep_stored,
                                                 std::string &error));
// The drawable and file name a format's save procedure (run-mode, image, drawable, filename,
// raw-filename, ...) writes; null with the calling error in `status` when the name is empty or
// the drawable is not of the image.
Drawable *save_arguments(ProcCall &call, const gchar *&filename, MorvStatus &status);

// The place every loader asks before it allocates the pixels of a file's image: true when an
// image of width x height with `bpp` bytes a pixel may be made (sides up to kMaxImageSize, its
// layer and selection within the memory budget), else false with the reason (the budget's
// refusal, "not enough memory: ...").
bool check_image_allocation(long long width, long long height, int bpp, std::string &reason);

// The same for the pixels of several layers of one file together (pages, frames), `bytes` in
// all: true when they fit the memory budget, else false with its refusal.
bool check_file_pixels(unsigned long long bytes, std::string &reason);

}  // namespace hostsim

#endif
