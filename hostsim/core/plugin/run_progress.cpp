// The progress of a -run on standard error.
#include "hostsim/core/plugin/run_progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace hostsim {
namespace {

// Turns progress events into output on a stdio stream. The listener handed out shares ownership of
// one writer, which keeps the last text and percentage, so a text event redraws with the old
// percentage and a value event with the old text. On a terminal a draw overwrites the same line,
// otherwise it prints a new one. An end event closes the line and makes the next value draw even
// when its percentage has not changed.
constexpr int kBarWidth = 30;

class ProgressWriter {
 public:
  explicit ProgressWriter(ProgressOutput output) : output_(std::move(output)) {}

  void hear(const ProgressEvent &event) {
    switch (event.kind) {
      case ProgressEvent::Kind::start:
        text_ = event.message.value_or("");
        percent_ = 0;
        show();
        break;
      case ProgressEvent::Kind::text:
        text_ = event.message.value_or("");
        show();
        break;
      case ProgressEvent::Kind::value: {
        // Rounded down, so 0.999 still shows 99% and 100% needs a value of 1.
        int percent = int(std::floor(std::clamp(event.value, 0.0, 1.0) * 100.0));
        if (percent == percent_ && shown_) return;
        percent_ = percent;
        show();
        break;
      }
      case ProgressEvent::Kind::end:
        // The bar stays as it was last drawn; what comes next starts on a line of its own.
        if (output_.terminal && shown_) std::fputc('\n', output_.stream);
        std::fflush(output_.stream);
        shown_ = false;
        break;
    }
  }

 private:
  void show() {
    if (output_.terminal)
      draw_bar();
    else
      std::fprintf(output_.stream, "%s: %d%%%s%s\n", output_.prefix.c_str(), percent_,
                   text_.empty() ? "" : " ", text_.c_str());
    std::fflush(output_.stream);
    shown_ = true;
  }

  // "\r[#####.....]  42% text", the text cut to the terminal's width, the rest of the line
  // cleared.
  void draw_bar() {
    // Integer division rounds down: 42% fills 42 * 30 / 100 = 12 cells and leaves 18 dots.
    int filled = percent_ * kBarWidth / 100;
    std::string line = "[" + std::string(std::size_t(filled), '#') +
                       std::string(std::size_t(kBarWidth - filled), '.') + "] ";
    char number[8];
    std::snprintf(number, sizeof number, "%3d%%", percent_);
    line += number;
    if (!text_.empty()) line += " " + text_;
    // One column stays free so that a full line does not wrap. The lower limit of 37 is two
    // brackets, 30 cells, a space and four characters of percentage, so only the text is ever cut.
    std::size_t room = std::size_t(std::max(output_.columns - 1, kBarWidth + 7));
    if (line.size() > room) line.resize(room);
    std::fprintf(output_.stream, "\r%s\033[K", line.c_str());
  }

  ProgressOutput output_;
  std::string text_;
  int percent_ = 0;
  bool shown_ = false;
};

}  // namespace

ProgressListener progress_writer(ProgressOutput output) {
  auto writer = std::make_shared<ProgressWriter>(std::move(output));
  return [writer](const ProgressEvent &event) { writer->hear(event); };
}

ProgressOutput stderr_progress_output(const std::string &prefix) {
  ProgressOutput output{stderr, prefix};
  output.terminal = isatty(fileno(stderr)) != 0;
  winsize size{};
  if (output.terminal && ioctl(fileno(stderr), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
    output.columns = size.ws_col;
  return output;
}

}  // namespace hostsim
