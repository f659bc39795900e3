// morv_main's -query mode and usage handling in-process, and morv_message. The -run mode ends
// the process and is tested from Python (tests/tools/test_runner.py).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/libmorv.h"
#include "host_fixture.h"
#include "hostsim/control.h"
#include "hostsim/messages.h"

namespace {

// Names of the callbacks in the order they ran. The free functions below append to it because they
// have no fixture to write to, and SetUp empties it so that one test's calls do not show in the
// next.
std::vector<std::string> callbacks_seen;

// Builds a definition array from type and name pairs. It has one zeroed element more than items,
// so the pointer is not null even for an empty list, where g_new0 with a count of 0 would give
// null.
ProcParamDef *definitions(std::vector<std::pair<gint32, const char *>> items) {
  ProcParamDef *defs = g_new0(ProcParamDef, items.size() + 1);
  for (std::size_t i = 0; i < items.size(); ++i) {
    defs[i].type = items[i].first;
    defs[i].name = g_strdup(items[i].second);
    defs[i].description = g_strdup("");
  }
  return defs;
}

void first() { callbacks_seen.push_back("first"); }
void second() { callbacks_seen.push_back("second"); }
// Installs one procedure with three parameters and one with none, so that the listing shows both
// shapes. The counts 3 and 1 must match the lengths of the lists given to definitions.
void query() {
  callbacks_seen.push_back("query");
  morv_install_procedure(
      "probe-one", "", "", "", "", "", nullptr, nullptr, PROC_PLUG_IN, 3, 0,
      definitions({{PARAM_INT32, "run-mode"}, {PARAM_IMAGE, "image"}, {PARAM_FLOAT, "amount"}}),
      nullptr);
  // It has a return value but no parameters. Its line in the listing is the bare name, which shows
  // that return values are not listed.
  morv_install_procedure("probe-two", "", "", "", "", "", nullptr, nullptr, PROC_PLUG_IN, 0, 1,
                         nullptr, definitions({{PARAM_STRING, "text"}}));
}
// The tests that check callbacks_seen expect no "run" in it, so a stray call shows as a failure
// there.
void run(const gchar *, gint32, const ProcParam *, gint32 *nreturn_vals, ProcParam **return_vals) {
  callbacks_seen.push_back("run");
  *nreturn_vals = 0;
  *return_vals = nullptr;
}

const PlugInCallbacks all_callbacks = {first, second, query, run};

class MainTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    callbacks_seen.clear();
  }

  // morv_main with argv; its result, standard output and standard error.
  gint call_main(const PlugInCallbacks *info, std::vector<const char *> args, std::string &out,
                 std::string &err) {
    std::vector<gchar *> argv;
    for (const char *arg : args) argv.push_back(const_cast<gchar *>(arg));
    // googletest allows one capture of a stream at a time, so both are ended below before the call
    // returns and another can start.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    gint result = morv_main(info, gint(argv.size()), argv.data());
    out = testing::internal::GetCapturedStdout();
    err = testing::internal::GetCapturedStderr();
    return result;
  }
};

TEST_F(MainTest, QueryCallsFirstAndQueryThenListsTheProcedures) {
  std::string out, err;
  EXPECT_EQ(call_main(&all_callbacks, {"/some/where/plugin.py", "-query"}, out, err), 0);
  // "second" is missing on purpose: query mode leaves that callback alone even when it is set.
  EXPECT_EQ(callbacks_seen, (std::vector<std::string>{"first", "query"}));
  EXPECT_EQ(out, "probe-one INT32:run-mode IMAGE:image FLOAT:amount\nprobe-two\n");
  EXPECT_EQ(err, "");
}

TEST_F(MainTest, QueryWorksWithOnlyAQueryCallback) {
  const PlugInCallbacks only_query = {nullptr, nullptr, query, nullptr};
  std::string out, err;
  EXPECT_EQ(call_main(&only_query, {"plugin.py", "-query"}, out, err), 0);
  EXPECT_EQ(callbacks_seen, (std::vector<std::string>{"query"}));
}

TEST_F(MainTest, AnythingElseIsAUsageErrorAndCallsNothing) {
  // Each row breaks the usage in one way: no mode, no procedure, an extra argument after -query,
  // no dash, -o without a file, -o twice, and an empty procedure name.
  const std::vector<std::vector<const char *>> command_lines = {
      {"tool"},
      {"tool", "-run"},
      {"tool", "-query", "more"},
      {"tool", "query"},
      {"tool", "-run", "probe-one", "-o"},
      {"tool", "-run", "probe-one", "-o", "a.png", "-o", "b.png"},
      {"tool", "-run", ""},
  };
  for (const auto &args : command_lines) {
    std::string out, err;
    EXPECT_EQ(call_main(&all_callbacks, args, out, err), 1) << args.size();
    EXPECT_EQ(err, "usage: tool -query | -run PROCEDURE [ARG ...] [-o FILE] [-quiet]\n");
    EXPECT_EQ(out, "");
  }
  EXPECT_TRUE(callbacks_seen.empty());
}

TEST_F(MainTest, TheCallIsLoggedWithItsArgumentsAndCanBeMadeToFail) {
  std::string out, err;
  // The fault takes effect before any callback runs, yet the call still reaches the log, as the
  // checks below show.
  hostsim::inject_fault("morv_main", 1);
  EXPECT_EQ(call_main(&all_callbacks, {"plugin.py", "-query"}, out, err), 1);
  EXPECT_TRUE(callbacks_seen.empty());
  ASSERT_FALSE(hostsim::call_log().empty());
  const hostsim::LoggedCall &call = hostsim::call_log().front();
  EXPECT_EQ(call.name, "morv_main");
  ASSERT_EQ(call.args.size(), 3u);
  // Argument 0 is the callbacks pointer, 1 the argument count and 2 the argument list.
  EXPECT_EQ(std::get<std::int64_t>(call.args[1].value), 2);
  const auto &argv = std::get<hostsim::LogValue::Tuple>(call.args[2].value);
  ASSERT_EQ(argv.size(), 2u);
  EXPECT_EQ(std::get<std::string>(argv[1].value), "-query");
}

TEST_F(MainTest, MessagesGoToStandardErrorUnderThePluginsName) {
  std::string out, err;
  // This call sets the prefix of later messages: the last part of the first argument's path.
  call_main(&all_callbacks, {"/path/to/sharpen.py", "-query"}, out, err);
  // Drops the entry of morv_main, so that the log holds just the two messages.
  hostsim::clear_call_log();
  testing::internal::CaptureStderr();
  morv_message("all done");
  // A message that already ends in a newline does not get a second one.
  morv_message("two lines\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "sharpen.py: all done\nsharpen.py: two lines\n");
  ASSERT_EQ(hostsim::call_log().size(), 2u);
  EXPECT_EQ(hostsim::call_log()[0].name, "morv_message");
  EXPECT_EQ(std::get<std::string>(hostsim::call_log()[0].args[0].value), "all done");
}

// The host's own messages (a loader's warning) go the way a plug-in's do, and both are kept for
// the control module until a reset.
TEST_F(MainTest, TheHostsOwnMessagesShareThePluginsChannel) {
  std::string out, err;
  call_main(&all_callbacks, {"/path/to/sharpen.py", "-query"}, out, err);
  // The reset empties the kept messages but not the plug-in's name, which still starts both lines
  // below.
  hostsim::reset();
  EXPECT_TRUE(hostsim::shown_messages().empty());
  testing::internal::CaptureStderr();
  morv_message("from the plug-in\n");
  hostsim::show_message("'x.png': from the host");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "sharpen.py: from the plug-in\nsharpen.py: 'x.png': from the host\n");
  // Messages are kept without the name in front and without the trailing newline.
  EXPECT_EQ(hostsim::shown_messages(),
            (std::vector<std::string>{"from the plug-in", "'x.png': from the host"}));
  // A long session keeps the latest messages only.
  testing::internal::CaptureStderr();
  // Sends 0 to limit + 4 after the two messages above. Those two and 0 to 4 fall out, so the
  // oldest one kept is "5".
  for (std::size_t i = 0; i < hostsim::kShownMessagesLimit + 5; ++i)
    hostsim::show_message(std::to_string(i));
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(hostsim::shown_messages().size(), hostsim::kShownMessagesLimit);
  EXPECT_EQ(hostsim::shown_messages().front(), "5");
  EXPECT_EQ(hostsim::shown_messages().back(), std::to_string(hostsim::kShownMessagesLimit + 4));
  hostsim::reset();
  EXPECT_TRUE(hostsim::shown_messages().empty());
}

}  // namespace
