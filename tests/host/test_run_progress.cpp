// The progress a -run shows: plain lines per whole percentage, or a bar redrawn in place on a
// terminal, each with the current text.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "hostsim/core/plugin/run_progress.h"

namespace {

using hostsim::ProgressEvent;

// A null message leaves the event's message as it was constructed, which stands for a start
// without text.
ProgressEvent start(const char *message) {
  ProgressEvent event;
  event.kind = ProgressEvent::Kind::start;
  if (message) event.message = message;
  return event;
}

// Borrows the handling of the message from start() and then changes the kind.
ProgressEvent text(const char *message) {
  ProgressEvent event = start(message);
  event.kind = ProgressEvent::Kind::text;
  return event;
}

ProgressEvent value(double v) {
  ProgressEvent event;
  event.kind = ProgressEvent::Kind::value;
  event.value = v;
  return event;
}

ProgressEvent end() {
  ProgressEvent event;
  event.kind = ProgressEvent::Kind::end;
  return event;
}

// What the writer puts on a stream for these events.
std::string written(bool terminal, int columns, const std::vector<ProgressEvent> &events) {
  // The writer gets a real stream, and the position after the last event is the number of bytes
  // written.
  std::FILE *stream = std::tmpfile();
  hostsim::ProgressOutput output{stream, "plug.py", terminal, columns};
  hostsim::ProgressListener listener = hostsim::progress_writer(output);
  for (const ProgressEvent &event : events) listener(event);
  std::string text(static_cast<std::size_t>(std::ftell(stream)), '\0');
  // Going from writing to reading on one stream needs a repositioning in between; this does that
  // and returns to the beginning.
  std::rewind(stream);
  std::size_t read = std::fread(&text[0], 1, text.size(), stream);
  text.resize(read);
  std::fclose(stream);
  return text;
}

// 0.004 and 0.251 do not change the whole percentage (0 and 25), so neither should produce output.
const std::vector<ProgressEvent> a_run = {start("Toning"), value(0.004), value(0.25), value(0.251),
                                          text("Merging"), value(1.0),   end()};

TEST(RunProgress, PlainLinesForEachWholePercentageAndText) {
  EXPECT_EQ(written(false, 80, a_run),
            "plug.py: 0% Toning\n"
            "plug.py: 25% Toning\n"
            "plug.py: 25% Merging\n"
            "plug.py: 100% Merging\n");
  // A value above 1 is held at 100%, and the end adds nothing to plain lines.
  EXPECT_EQ(written(false, 80, {start(nullptr), value(0.5), value(7.0), end()}),
            "plug.py: 0%\nplug.py: 50%\nplug.py: 100%\n");
}

TEST(RunProgress, ABarRedrawnInPlaceOnATerminal) {
  const std::string clear = "\033[K";
  // The bar has 30 cells and rounds down: a quarter is 7.5, so 7 are filled. The end contributes
  // the final newline.
  EXPECT_EQ(written(true, 80, a_run),
            "\r[..............................]   0% Toning" + clear +
                "\r[#######.......................]  25% Toning" + clear +
                "\r[#######.......................]  25% Merging" + clear +
                "\r[##############################] 100% Merging" + clear + "\n");
}

// Bar, percentage and spaces take 38 columns, and one column of the 60 stays free, which leaves 59
// - 38 = 21 characters of text.
TEST(RunProgress, TheBarKeepsWithinTheTerminal) {
  std::string long_text(200, 'x');
  std::string out = written(true, 60, {start(long_text.c_str()), end()});
  EXPECT_EQ(out,
            "\r[..............................]   0% " + std::string(59 - 38, 'x') + "\033[K\n");
  // A narrow terminal still shows the whole bar and percentage.
  out = written(true, 10, {start("text"), end()});
  EXPECT_EQ(out, "\r[..............................]   0%\033[K\n");
}

// The closing newline belongs to a bar already drawn, so an end on its own must not write one.
TEST(RunProgress, AnEndWithoutProgressWritesNothing) {
  EXPECT_EQ(written(true, 80, {end()}), "");
  EXPECT_EQ(written(false, 80, {end()}), "");
}

}  // namespace
