// The registry of file formats and the choice of one for a file name: the host's own formats
// (registered beside their procedures) and the plug-in's load and save handlers.
#include "hostsim/file_formats.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

#include <glib.h>
#include <glib/gstdio.h>

#include "hostsim/pdb.h"
#include "hostsim/pixel_budget.h"
#include "hostsim/store.h"

namespace hostsim {
namespace {

// The first bytes a magic may look at: a handler asking for more is never matched there.
constexpr std::size_t kMagicReach = 65536;

// The vector is made on the first call, so a registrar that runs during static initialization
// finds it ready whatever the order of the source files. It is never deleted, which keeps it
// usable while other static objects are torn down.
std::vector<FileFormat> &builtin_formats() {
  static auto *formats = new std::vector<FileFormat>;
  return *formats;
}

// Items are cut at commas, trimmed of spaces and tabs, and dropped when blank: " png, ,jpg" gives
// "png" and "jpg". Callers may therefore read the first character of an item without a length
// check.
std::vector<std::string> split_list(const std::string &text) {
  std::vector<std::string> items;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    std::string item = text.substr(start, end - start);
    std::size_t first = item.find_first_not_of(" \t"), last = item.find_last_not_of(" \t");
    if (first != std::string::npos) items.push_back(item.substr(first, last - first + 1));
    start = end + 1;
  }
  return items;
}

// Only ASCII letters change, whatever the locale, so the bytes of UTF-8 names pass through as they
// are.
std::string lower(std::string text) {
  for (char &c : text) c = g_ascii_tolower(c);
  return text;
}

// BYTES of a magic with its escapes read: \xHH, \NNN (octal), \n, \r, \t, \\ and any other
// character after a backslash as itself.
std::string unescape(const std::string &text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A backslash that ends the text has nothing to escape and stands for itself.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    char c = text[++i];
    // Without a hex digit after it, \x falls through to the last branch and gives a plain 'x'.
    if (c == 'x' && i + 1 < text.size() && g_ascii_isxdigit(text[i + 1])) {
      int value = 0;
      // Two digits at most are taken, so "\x893" is the byte 0x89 followed by the character '3'.
      for (int digits = 0; digits < 2 && i + 1 < text.size() && g_ascii_isxdigit(text[i + 1]);
           ++digits)
        value = value * 16 + g_ascii_xdigit_value(text[++i]);
      out += char(value);
    } else if (c >= '0' && c <= '7') {
      int value = c - '0';
      // The digit already read counts as the first of three: "\211" is 2*64 + 1*8 + 1 = 137, the
      // byte 0x89.
      for (int digits = 1;
           digits < 3 && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '7'; ++digits)
        value = value * 8 + (text[++i] - '0');
      // Three octal digits reach 511, so only the low eight bits are kept: "\777" gives 0xff.
      out += char(value & 0xff);
    } else {
      out += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
    }
  }
  return out;
}

// A text shorter than the prefix compares unequal. An empty prefix would match every name, but
// handler_prefixes never returns one.
bool starts_with(const std::string &text, const std::string &prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The extension must come as file_extension gives it, in lower case and without its dot, because
// the registered ones are brought to that form before the exact comparison. A name without an
// extension matches no format here.
bool has_extension(const FileFormat &format, const std::string &extension) {
  if (extension.empty()) return false;
  for (const std::string &item : handler_extensions(format.extensions))
    if (item == extension) return true;
  return false;
}

// "PNG, JPEG": the names of the formats that load (or save), each once.
std::string format_names(const std::vector<FileFormat> &formats, bool save) {
  std::vector<std::string> names;
  // An empty procedure name is what marks a format as unable to load, or to save.
  for (const FileFormat &format : formats)
    if (!(save ? format.save_procedure : format.load_procedure).empty() &&
        std::find(names.begin(), names.end(), format.name) == names.end())
      names.push_back(format.name);
  std::string text;
  for (const std::string &name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// "PNG: .png; JPEG: .jpg, .jpeg, .jpe": what each format that saves is written by.
std::string save_extensions(const std::vector<FileFormat> &formats) {
  std::string text;
  for (const FileFormat &format : formats) {
    std::vector<std::string> extensions = handler_extensions(format.extensions);
    // A format that saves but lists no extensions can be chosen by prefix only, so it has nothing
    // to show here.
    if (format.save_procedure.empty() || extensions.empty()) continue;
    text += (text.empty() ? "" : "; ") + format.name + ":";
    for (std::size_t i = 0; i < extensions.size(); ++i) text += (i ? ", ." : " .") + extensions[i];
  }
  return text;
}

// unique_ptr calls its deleter only for a pointer that is not null, so a failed open never reaches
// fclose.
struct FileCloser {
  void operator()(std::FILE *file) const { std::fclose(file); }
};

}  // namespace

std::string quoted(const std::string &path) { return "'" + path + "'"; }

FormatRegistrar::FormatRegistrar(FileFormat format) {
  builtin_formats().push_back(std::move(format));
}

// The list is built afresh on each call, so it follows the plug-in procedures registered at that
// moment. A procedure with both handlers gives two entries, each with the other direction's
// procedure left empty. Plug-ins come before the host's formats, and since the choosers take the
// first match, a plug-in wins over a built-in format that matches at the same stage.
std::vector<FileFormat> file_formats() {
  std::vector<FileFormat> formats;
  for (const auto &procedure : plugin_procedures()) {
    if (procedure->load_handler) {
      FileFormat format;
      format.name = procedure->name;
      format.extensions = procedure->load_handler->extensions;
      // A handler without magics gets an empty list, from which handler_magics reads none.
      format.magics = procedure->load_handler->magics.value_or("");
      format.prefixes = procedure->load_handler->prefixes;
      format.load_procedure = procedure->name;
      formats.push_back(std::move(format));
    }
    if (procedure->save_handler) {
      // No magics are copied for saving: choose_save_format goes by the name alone.
      FileFormat format;
      format.name = procedure->name;
      format.extensions = procedure->save_handler->extensions;
      format.prefixes = procedure->save_handler->prefixes;
      format.save_procedure = procedure->name;
      formats.push_back(std::move(format));
    }
  }
  // The host's own by name: the order the library's files registered them in is the linker's.
  std::size_t first_builtin = formats.size();
  formats.insert(formats.end(), builtin_formats().begin(), builtin_formats().end());
  // Sorting starts after the plug-in entries, which keep the order plugin_procedures gives them.
  std::stable_sort(formats.begin() + std::ptrdiff_t(first_builtin), formats.end(),
                   [](const FileFormat &a, const FileFormat &b) { return a.name < b.name; });
  return formats;
}

std::vector<std::string> handler_extensions(const std::string &text) {
  std::vector<std::string> extensions;
  for (std::string item : split_list(text)) {
    // One leading dot is dropped, so ".PNG" and "png" both become "png"; a lone "." leaves nothing
    // and is skipped.
    if (item[0] == '.') item.erase(0, 1);
    if (!item.empty()) extensions.push_back(lower(item));
  }
  return extensions;
}

// Prefixes keep their case, since starts_with compares them exactly.
std::vector<std::string> handler_prefixes(const std::string &text) { return split_list(text); }

// Reads triples of offset, type and bytes: "0,string,GIF87a,0,string,GIF89a" gives two magics at
// offset 0. Items are not trimmed, so a space belongs to the magic. Splitting comes before the
// escapes are read, so a comma among the bytes has to be written as \x2c or \054.
std::vector<FileMagic> handler_magics(const std::string &text) {
  std::vector<std::string> items;
  std::size_t start = 0;
  while (start <= text.size()) {  // empty items count here: they keep the triples in step
    std::size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    items.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  std::vector<FileMagic> magics;
  // One or two items left over at the end make no triple and are ignored.
  for (std::size_t i = 0; i + 2 < items.size(); i += 3) {
    const std::string &offset = items[i];
    char *end = nullptr;
    errno = 0;
    // Base 0 also takes hexadecimal and octal offsets: "0x10" is 16 and "010" is 8.
    unsigned long long value = g_ascii_strtoull(offset.c_str(), &end, 0);
    // The digit test turns away the leading blanks and signs that g_ascii_strtoull accepts, the
    // end test trailing characters, and errno a number too large for the type.
    bool number = !offset.empty() && g_ascii_isdigit(offset[0]) && *end == '\0' && errno == 0;
    std::string bytes = unescape(items[i + 2]);
    // The offset is checked against the reach first, so the subtraction cannot go below zero: an
    // offset of 65530 leaves room for 6 bytes. A triple that fails is dropped alone; the others
    // still count.
    if (!number || items[i + 1] != "string" || bytes.empty() || value >= kMagicReach ||
        bytes.size() > kMagicReach - value)
      continue;
    magics.push_back({std::size_t(value), bytes});
  }
  return magics;
}

// Only the part after the last slash is looked at, so "dir.d/photo" has no extension. Neither has
// ".png", whose dot starts the name, nor "photo." with nothing after the dot. "A.TAR.GZ" gives
// "gz".
std::string file_extension(const std::string &filename) {
  std::size_t slash = filename.find_last_of('/');
  std::string base = slash == std::string::npos ? filename : filename.substr(slash + 1);
  std::size_t dot = base.find_last_of('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == base.size()) return "";
  return lower(base.substr(dot + 1));
}

// Tries prefixes, then magics, then extensions, each stage over the whole list before the next
// begins, so a built-in format's magic beats a plug-in's extension. `format` is set only on
// success and `error` only on failure.
bool choose_load_format(const std::string &filename, FileFormat &format, std::string &error) {
  std::vector<FileFormat> formats = file_formats();
  // Prefixes are tried before the file is opened, so a name chosen this way need not be one that
  // g_fopen can open.
  for (const FileFormat &candidate : formats) {
    if (candidate.load_procedure.empty()) continue;
    for (const std::string &prefix : handler_prefixes(candidate.prefixes))
      if (starts_with(filename, prefix)) {
        format = candidate;
        return true;
      }
  }

  // One read serves every magic: its length is the furthest end of any of them, which
  // handler_magics holds to kMagicReach. A magic of 6 bytes at offset 0 needs 6.
  std::size_t reach = 0;
  for (const FileFormat &candidate : formats)
    for (const FileMagic &magic : handler_magics(candidate.magics))
      reach = std::max(reach, magic.offset + magic.bytes.size());
  std::unique_ptr<std::FILE, FileCloser> file(g_fopen(filename.c_str(), "rb"));
  if (!file) {
    error = "could not open " + quoted(filename) + " for reading: " + g_strerror(errno);
    return false;
  }
  std::string head(reach, '\0');
  std::size_t got = std::fread(&head[0], 1, reach, file.get());
  // A short read alone is no failure, since the file may be smaller than the reach; ferror tells
  // the two apart.
  if (got != reach && std::ferror(file.get())) {
    error = "could not read " + quoted(filename) + ": " + g_strerror(errno);
    return false;
  }
  // Cut to what was read, or the zero padding past the end of a short file could match a magic of
  // zero bytes.
  head.resize(got);

  for (const FileFormat &candidate : formats) {
    if (candidate.load_procedure.empty()) continue;
    // The length test must come first: compare throws when the offset lies past the end of the
    // string.
    for (const FileMagic &magic : handler_magics(candidate.magics))
      if (magic.offset + magic.bytes.size() <= head.size() &&
          head.compare(magic.offset, magic.bytes.size(), magic.bytes) == 0) {
        format = candidate;
        return true;
      }
  }
  std::string extension = file_extension(filename);
  for (const FileFormat &candidate : formats)
    if (!candidate.load_procedure.empty() && has_extension(candidate, extension)) {
      format = candidate;
      return true;
    }
  error = quoted(filename) + " is not a file of a format the host reads (" +
          format_names(formats, false) + ")";
  return false;
}

// The file may not exist yet, so its contents play no part: prefixes are tried first, then the
// extension.
bool choose_save_format(const std::string &filename, FileFormat &format, std::string &error) {
  std::vector<FileFormat> formats = file_formats();
  for (const FileFormat &candidate : formats) {
    if (candidate.save_procedure.empty()) continue;
    for (const std::string &prefix : handler_prefixes(candidate.prefixes))
      if (starts_with(filename, prefix)) {
        format = candidate;
        return true;
      }
  }
  std::string extension = file_extension(filename);
  for (const FileFormat &candidate : formats)
    if (!candidate.save_procedure.empty() && has_extension(candidate, extension)) {
      format = candidate;
      return true;
    }
  error = "could not save " + quoted(filename) + ": " + save_refusal(filename);
  return false;
}

// Takes it as given that no format fits and returns only the reason, so that choose_save_format
// can put the file's name before it while check_output_format uses it bare.
std::string save_refusal(const std::string &filename) {
  std::string extension = file_extension(filename);
  std::vector<FileFormat> formats = file_formats();
  if (extension.empty())
    return "its name has no extension to choose a format by (" + save_extensions(formats) + ")";
  return "the host writes no format of extension '." + extension + "' (" +
         save_extensions(formats) + ")";
}

bool check_image_allocation(long long width, long long height, int bpp, std::string &reason) {
  // Both sides are bounded before they are multiplied below.
  if (width < 1 || height < 1 || width > kMaxImageSize || height > kMaxImageSize) {
    reason = "the image is " + std::to_string(width) + "x" + std::to_string(height) +
             " pixels, past the host's limit of " + std::to_string(kMaxImageSize) +
             " pixels a side";
    return false;
  }
  // The layer's pixels and the image's selection, against the memory budget, before any
  // loader allocates them.
  if (!PixelBudget::fits(pixel_bytes(ByteCount(width) * ByteCount(height), ByteCount(bpp) + 1))) {
    reason = PixelBudget::take_refusal();
    return false;
  }
  return true;
}

// Takes a total, not one layer's size: the GIF loader passes the running sum of its frames, so
// frames that would each fit are still refused once they exceed the budget together.
bool check_file_pixels(unsigned long long bytes, std::string &reason) {
  if (PixelBudget::fits(bytes)) return true;
  reason = PixelBudget::take_refusal();
  return false;
}

}  // namespace hostsim
