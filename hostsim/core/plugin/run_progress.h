// What a -run shows of the host's progress on standard error while the procedure runs: a bar
// with the current text, redrawn in place, on a terminal; one line per whole percentage
// otherwise.
#ifndef HOSTSIM_CORE_RUN_PROGRESS_H
#define HOSTSIM_CORE_RUN_PROGRESS_H

#include <cstdio>
#include <string>

#include "hostsim/control.h"

namespace hostsim {

struct ProgressOutput {
  std::FILE *stream;
  std::string prefix;     // starts each plain line, e.g. the plug-in's name
  bool terminal = false;  // a bar redrawn in place, else plain lines
  int columns = 80;       // the width the bar's line keeps within
};

// A listener that writes the progress to the output's stream.
ProgressListener progress_writer(ProgressOutput output);

// The output for standard error: a terminal when it is one, as wide as the terminal.
ProgressOutput stderr_progress_output(const std::string &prefix);

}  // namespace hostsim

#endif
