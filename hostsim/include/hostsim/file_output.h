// Writing a file the way every format of the host saves: the path's symbolic links followed, an
// existing file's mode kept, the data written to a temporary file beside it and renamed over it
// only once complete, so that a failed save leaves the file as it was. Lives in libmorv.
#ifndef HOSTSIM_FILE_OUTPUT_H
#define HOSTSIM_FILE_OUTPUT_H

#include <cstdio>
#include <functional>
#include <string>

namespace hostsim {

// Whether `path` can take a new file: symbolic links followed, it names a regular file or
// nothing yet. Gives the file to write and the mode the written file gets (the existing file's,
// else that of a plain create); false with a message for a directory, device or FIFO.
bool check_output_file(const std::string &path, std::string &resolved, unsigned &mode,
                       std::string &error);

// What a format writes into the open temporary file; false with the reason (the library's own
// words, without the file name) when it cannot.
using FileWriter = std::function<bool(std::FILE *file, std::string &reason)>;

// Writes the file check_output_file finds through `write`. On any failure the temporary file
// goes and the message names `path`: "could not save 'PATH': REASON".
bool write_output_file(const std::string &path, const FileWriter &write, std::string &error);

}  // namespace hostsim

#endif
