// Call log, fault injection, settings and reset of the host's control state.
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "host/libmorv.h"
#include "host_fixture.h"
#include "hostsim/store.h"

using hostsim::LogValue;
using hostsim::Setting;
using hostsim::SettingResult;

namespace {

// std::get throws std::bad_variant_access when the value holds another type, so an argument
// converted wrongly ends the test instead of comparing as some other number.
std::int64_t as_int(const LogValue &v) { return std::get<std::int64_t>(v.value); }
const std::string &as_str(const LogValue &v) { return std::get<std::string>(v.value); }
// A null text argument is logged as std::monostate, which keeps it apart from a text that is
// merely empty.
bool is_none(const LogValue &v) { return std::holds_alternative<std::monostate>(v.value); }

// Goes through the same enter() gate as the entry points: true means a fault was due and the call
// must fail, and the call is logged on the way if recording is on.
bool probe() { return hostsim::enter("morv_probe"); }

// Side effect of a setting check, to see when checks run.
std::int64_t applied_level = -1;
// One setting of each stored type; only the int one has a check. Tests count on the defaults 3,
// 2.2 and "default" being back after a reset.
const hostsim::SettingDefault test_settings[] = {
    {"test_level", std::int64_t{3},
     [](const Setting &v) {
       // Would throw on a value that is not an int, so the host has to compare types before it
       // runs a check. SetReadAndRefuse covers that by passing 5.0 and "5".
       std::int64_t level = std::get<std::int64_t>(v);
       // Both ends are allowed, so 10 passes and 11 is refused. Returning before the assignment
       // below keeps a refused value from leaving a side effect.
       if (level < 0 || level > 10) return false;
       applied_level = level;
       return true;
     }},
    {"test_gamma", 2.2},
    {"test_text", std::string("default")},
};

}  // namespace

using CallLogTest = HostTest;

TEST_F(CallLogTest, RecordsNameAndConvertedArguments) {
  char mutable_text[] = "mutable";
  // Typed as a text pointer, so that its type still says text while its value is null.
  const char *no_text = nullptr;
  int record = 0;
  hostsim::enter("morv_probe", 7, -2.5, "text", mutable_text, no_text, &record,
                 LogValue::Tuple{1, "a"});
  const auto &log = hostsim::call_log();
  // Fatal, because the lines below index into the log and would read past its end if nothing had
  // been recorded.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].name, "morv_probe");
  const auto &args = log[0].args;
  ASSERT_EQ(args.size(), 7u);
  // An int is widened to the 64-bit integer that the log stores.
  EXPECT_EQ(as_int(args[0]), 7);
  EXPECT_EQ(std::get<double>(args[1].value), -2.5);
  EXPECT_EQ(as_str(args[2]), "text");
  EXPECT_EQ(as_str(args[3]), "mutable");
  EXPECT_TRUE(is_none(args[4]));
  // A pointer that is not text is logged as its address in integer form; what it points to is not
  // recorded.
  EXPECT_EQ(as_int(args[5]), std::int64_t(reinterpret_cast<std::intptr_t>(&record)));
  const auto &tuple = std::get<LogValue::Tuple>(args[6].value);
  ASSERT_EQ(tuple.size(), 2u);
  EXPECT_EQ(as_int(tuple[0]), 1);
  EXPECT_EQ(as_str(tuple[1]), "a");
}

TEST_F(CallLogTest, EntryPointsLogTheirArgumentsInOrder) {
  gint32 image = morv_image_new(30, 20, 0);
  RGBColor red = {1.0, 0.0, 0.0, 0.5};
  morv_channel_new(image, "mask", 30, 20, 50.0, &red);
  morv_layer_new(image, nullptr, 30, 20, 1, 100.0, 0);
  const auto &log = hostsim::call_log();
  // Exactly three entries for three calls: whatever the entry points do inside must not add
  // entries of its own.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].name, "morv_image_new");
  EXPECT_EQ(as_int(log[0].args[0]), 30);
  EXPECT_EQ(as_int(log[0].args[2]), 0);
  EXPECT_EQ(log[1].name, "morv_channel_new");
  EXPECT_EQ(as_str(log[1].args[1]), "mask");
  // The colour is passed by pointer but logged as a tuple of its four components, so the log shows
  // the values rather than an address. The 0.5 given last in red comes out at index 3.
  const auto &color = std::get<LogValue::Tuple>(log[1].args[5].value);
  ASSERT_EQ(color.size(), 4u);
  EXPECT_EQ(std::get<double>(color[0].value), 1.0);
  EXPECT_EQ(std::get<double>(color[3].value), 0.5);
  EXPECT_EQ(log[2].name, "morv_layer_new");
  EXPECT_TRUE(is_none(log[2].args[1]));

  hostsim::clear_call_log();
  EXPECT_TRUE(hostsim::call_log().empty());
}

TEST_F(CallLogTest, FullLogDropsOldestAndCountsThem) {
  // Fills the log exactly, with arguments 0 to limit - 1, so the next call is the first one that
  // has to push something out.
  for (std::size_t i = 0; i < hostsim::kCallLogLimit; ++i)
    hostsim::enter("morv_probe", std::int64_t(i));
  EXPECT_EQ(hostsim::call_log().size(), hostsim::kCallLogLimit);
  EXPECT_EQ(hostsim::dropped_calls(), 0u);
  hostsim::enter("morv_probe", std::int64_t(-1));
  hostsim::enter("morv_probe", std::int64_t(-2));
  const auto &log = hostsim::call_log();
  ASSERT_EQ(log.size(), hostsim::kCallLogLimit);
  EXPECT_EQ(hostsim::dropped_calls(), 2u);
  // The calls with -1 and -2 pushed out the entries 0 and 1, so 2 is now the oldest and -2 the
  // newest.
  EXPECT_EQ(as_int(log.front().args[0]), 2);
  EXPECT_EQ(as_int(log.back().args[0]), -2);

  hostsim::clear_call_log();
  EXPECT_TRUE(hostsim::call_log().empty());
  EXPECT_EQ(hostsim::dropped_calls(), 0u);
  // The <= makes one call more than the log holds, so there is a dropped call for the reset to
  // forget.
  for (std::size_t i = 0; i <= hostsim::kCallLogLimit; ++i) probe();
  hostsim::reset();
  EXPECT_EQ(hostsim::dropped_calls(), 0u);
}

TEST_F(CallLogTest, RecordingOffStillAppliesFaults) {
  hostsim::set_call_recording(false);
  // A count of 1 makes the first probe fail and the second succeed, which shows that the count
  // goes down even though nothing is recorded.
  hostsim::inject_fault("morv_probe", 1);
  EXPECT_TRUE(probe());
  EXPECT_FALSE(probe());
  EXPECT_TRUE(hostsim::call_log().empty());
  hostsim::set_call_recording(true);
  probe();
  // Only the probe made after switching back on is there; the two before it are not added later.
  EXPECT_EQ(hostsim::call_log().size(), 1u);
}

TEST_F(CallLogTest, InternalCallsNeitherLogNorFault) {
  hostsim::inject_fault("morv_probe", 1);
  {
    hostsim::InternalScope outer;
    {
      hostsim::InternalScope inner;
      // Two scopes deep, the pending fault is neither applied nor counted down.
      EXPECT_FALSE(probe());
    }
    EXPECT_FALSE(hostsim::logging());  // the inner scope gave back the outer's state
    EXPECT_FALSE(probe());
  }
  EXPECT_TRUE(hostsim::logging());
  EXPECT_TRUE(hostsim::call_log().empty());
  EXPECT_EQ(hostsim::pending_faults("morv_probe"), 1);  // not used up inside
  // The fault kept through both scopes now hits the first call made outside them.
  EXPECT_TRUE(probe());
}

// What changes while the host runs its internals (a plug-in's callback may inject faults or
// switch recording) holds once the internal scope ends.
TEST_F(CallLogTest, ChangesInsideAnInternalScopeHoldAfterIt) {
  struct Case {
    const char *what;
    bool recording_before, fault_before;
    std::function<void()> change;  // made inside the scope
    // What the one probe after the scope should return: true if it hits a fault.
    bool fails_after;
    std::size_t logged_after;  // by one probe after the scope
  };
  // Each row starts from the opposite of what its change brings about, so the result after the
  // scope can only come from the change. The first row records nothing, hence 0 logged calls
  // although the probe fails.
  const Case cases[] = {
      {"a fault injected", false, false, [] { hostsim::inject_fault("morv_probe", 1); }, true, 0},
      {"recording switched on", false, false, [] { hostsim::set_call_recording(true); }, false, 1},
      {"recording switched off", true, false, [] { hostsim::set_call_recording(false); }, false, 0},
      {"faults cleared", false, true, [] { hostsim::clear_faults(); }, false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    hostsim::reset();
    hostsim::set_call_recording(c.recording_before);
    // A permanent fault, so it cannot run out by itself; only the change made inside the scope can
    // explain a later success.
    if (c.fault_before) hostsim::inject_fault("morv_probe", -1);
    {
      hostsim::InternalScope internal;
      c.change();
      // The change must not act yet: even a fault injected a line earlier leaves calls inside the
      // scope alone.
      EXPECT_FALSE(probe());
      EXPECT_TRUE(hostsim::entry_is_quiet());
    }
    // Holds in every row, also where recording is off afterwards, so logging() tells whether the
    // host is outside its internal scopes and not whether calls are recorded.
    EXPECT_TRUE(hostsim::logging());
    EXPECT_EQ(probe(), c.fails_after);
    EXPECT_EQ(hostsim::call_log().size(), c.logged_after);
  }
  // The last row leaves recording off, and tests that run later in the same process need it on.
  hostsim::set_call_recording(true);
}

using FaultTest = HostTest;

TEST_F(FaultTest, CountedAndPermanentFaults) {
  struct Case {
    // A positive number of calls to fail, 0 for none, or any negative number for a fault that
    // never runs out; -7 acts just like -1.
    int times;
    // Expected results of successive probes. With times 2 they are true, true, false, false.
    std::vector<bool> fails;
  };
  const Case cases[] = {
      {1, {true, false, false}},
      {2, {true, true, false, false}},
      {-1, {true, true, true, true, true}},
      {-7, {true, true, true}},
      {0, {false, false}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.times);
    hostsim::clear_faults();
    hostsim::inject_fault("morv_probe", c.times);
    for (bool expected : c.fails) EXPECT_EQ(probe(), expected);
  }
}

TEST_F(FaultTest, FaultsAreByNameAndCanBeCleared) {
  hostsim::inject_fault("morv_probe", -1);
  // Faults are looked up by the exact name, so a permanent one on another function does not touch
  // this call.
  EXPECT_FALSE(hostsim::enter("morv_other"));
  EXPECT_TRUE(probe());
  // Injecting 0 takes away even a permanent fault, without clearing the faults of other names.
  hostsim::inject_fault("morv_probe", 0);
  EXPECT_FALSE(probe());

  hostsim::inject_fault("morv_probe", 3);
  hostsim::inject_fault("morv_other", -1);
  hostsim::clear_faults();
  EXPECT_FALSE(probe());
  EXPECT_FALSE(hostsim::enter("morv_other"));

  // A later injection replaces the count.
  hostsim::inject_fault("morv_probe", 5);
  // If the counts added up to 6, the second probe below would fail as well; with 1 in place of 5
  // it succeeds.
  hostsim::inject_fault("morv_probe", 1);
  EXPECT_TRUE(probe());
  EXPECT_FALSE(probe());
}

TEST_F(FaultTest, FailedCallsAreLogged) {
  hostsim::inject_fault("morv_image_new", 1);
  // The log entry is made although the call fails, so a test can see the attempt as well as its
  // outcome.
  EXPECT_EQ(morv_image_new(5, 5, 0), -1);
  ASSERT_EQ(hostsim::call_log().size(), 1u);
  EXPECT_EQ(hostsim::call_log()[0].name, "morv_image_new");
  EXPECT_GT(morv_image_new(5, 5, 0), 0);
}

// Every entry point gives its failure value under a fault and works again once it is used up.
TEST_F(FaultTest, EntryPointsReturnTheirFailureValue) {
  // These objects are made before any fault is set, so each case below works on valid ids and a
  // failure can only come from its fault.
  gint32 image = morv_image_new(10, 10, 0);
  gint32 layer = morv_layer_new(image, "layer", 10, 10, 1, 100.0, 0);
  gint32 display = morv_display_new(image);
  gint32 vectors = morv_vectors_new(image, "path");
  gint32 selection = hostsim::Registry::instance().image(image)->selection;
  RGBColor black = {0, 0, 0, 1};
  struct Case {
    const char *name;
    // True if the call gave its failure value: -1 for ids and sizes, null for pointers, false for
    // yes/no answers.
    std::function<bool()> call_fails;
  };
  const Case cases[] = {
      {"morv_image_is_valid", [&] { return !morv_image_is_valid(image); }},
      {"morv_display_is_valid", [&] { return !morv_display_is_valid(display); }},
      {"morv_vectors_is_valid", [&] { return !morv_vectors_is_valid(vectors); }},
      {"morv_drawable_is_valid", [&] { return !morv_drawable_is_valid(layer); }},
      {"morv_drawable_is_layer", [&] { return !morv_drawable_is_layer(layer); }},
      {"morv_drawable_is_channel", [&] { return !morv_drawable_is_channel(selection); }},
      {"morv_image_new", [&] { return morv_image_new(1, 1, 0) == -1; }},
      {"morv_image_width", [&] { return morv_image_width(image) == -1; }},
      {"morv_image_height", [&] { return morv_image_height(image) == -1; }},
      {"morv_image_base_type", [&] { return morv_image_base_type(image) == -1; }},
      {"morv_image_get_name",
       [&] {
         // The caller owns the returned name. g_free does nothing on null, so the faulted call
         // needs no branch of its own.
         gchar *name = morv_image_get_name(image);
         g_free(name);
         return name == nullptr;
       }},
      {"morv_layer_new", [&] { return morv_layer_new(image, "l", 1, 1, 0, 100.0, 0) == -1; }},
      {"morv_channel_new", [&] { return morv_channel_new(image, "c", 1, 1, 100.0, &black) == -1; }},
      {"morv_drawable_delete",
       [&] { return !morv_drawable_delete(morv_layer_new(image, "l", 1, 1, 0, 100.0, 0)); }},
      {"morv_image_delete", [&] { return !morv_image_delete(morv_image_new(1, 1, 0)); }},
      {"morv_display_new", [&] { return morv_display_new(image) == -1; }},
      {"morv_display_delete", [&] { return !morv_display_delete(morv_display_new(image)); }},
      {"morv_vectors_new", [&] { return morv_vectors_new(image, "v") == -1; }},
      {"morv_drawable_get",
       [&] {
         MorvDrawable *handle = morv_drawable_get(layer);
         // Only a handle that was really given out is detached, which is the case on the second,
         // successful call.
         if (handle) morv_drawable_detach(handle);
         return handle == nullptr;
       }},
      {"morv_directory", [] { return morv_directory() == nullptr; }},
      {"morv_data_directory", [] { return morv_data_directory() == nullptr; }},
      {"morv_locale_directory", [] { return morv_locale_directory() == nullptr; }},
      {"morv_sysconf_directory", [] { return morv_sysconf_directory() == nullptr; }},
      {"morv_plug_in_directory", [] { return morv_plug_in_directory() == nullptr; }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The fault bears only the name under test, so where a case first makes a layer, image or
    // display to delete, that inner call still succeeds and the failure is the deletion's.
    hostsim::inject_fault(c.name, 1);
    EXPECT_TRUE(c.call_fails());
    // The same call must now succeed, which shows that one call used up exactly one fault. The
    // deleting cases make a fresh object each time, so they can be run twice.
    EXPECT_FALSE(c.call_fails());
  }
}

using SettingTest = HostTest;

TEST_F(SettingTest, SetReadAndRefuse) {
  EXPECT_EQ(hostsim::setting_int("test_level"), 3);
  EXPECT_EQ(hostsim::set_setting("test_level", std::int64_t{7}), SettingResult::ok);
  EXPECT_EQ(hostsim::setting_int("test_level"), 7);
  EXPECT_EQ(applied_level, 7);

  struct Case {
    const char *name;
    Setting value;
    SettingResult result;
  };
  // The first row has the right type and fails the check; the next three fail on type alone.
  // Setting does not parse text, so "5" is not taken for an int, although reading does convert.
  const Case cases[] = {
      {"test_level", std::int64_t{11}, SettingResult::refused},
      {"test_level", 5.0, SettingResult::wrong_type},
      {"test_level", std::string("5"), SettingResult::wrong_type},
      {"test_text", std::int64_t{1}, SettingResult::wrong_type},
      {"no_such_setting", std::int64_t{1}, SettingResult::unknown},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hostsim::set_setting(c.name, c.value), c.result);
  }
  EXPECT_EQ(hostsim::setting_int("test_level"), 7);  // refused values are not stored
  EXPECT_EQ(applied_level, 7);
  EXPECT_EQ(hostsim::find_setting("no_such_setting"), nullptr);

  // An int is taken for a float setting and stored as a float.
  EXPECT_EQ(hostsim::set_setting("test_gamma", std::int64_t{2}), SettingResult::ok);
  // Looks at the stored variant itself, since setting_double would convert an int and hide the
  // difference.
  EXPECT_TRUE(std::holds_alternative<double>(*hostsim::find_setting("test_gamma")));
  EXPECT_EQ(hostsim::setting_double("test_gamma"), 2.0);
}

TEST_F(SettingTest, TypedReadsConvert) {
  hostsim::set_setting("test_text", std::string("42"));
  // Reads convert between types: here the text is parsed as a number, and below the default 2.2
  // loses its fraction and reads as 2.
  EXPECT_EQ(hostsim::setting_int("test_text"), 42);
  EXPECT_EQ(hostsim::setting_double("test_text"), 42.0);
  EXPECT_EQ(hostsim::setting_string("test_level"), "3");
  EXPECT_EQ(hostsim::setting_int("test_gamma"), 2);
  EXPECT_EQ(hostsim::setting_string("no_such_setting"), "");
  // Reading an unknown name is no error; callers that must tell it from a stored 0 can use
  // find_setting, which gives null.
  EXPECT_EQ(hostsim::setting_int("no_such_setting"), 0);
}

TEST_F(SettingTest, NamesAreSortedAndIncludeTheHostsOwn) {
  std::vector<std::string> names = hostsim::setting_names();
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  // Looks for each name instead of comparing the whole list, since the list also holds the test
  // settings above and may grow.
  for (const char *name : {"directory", "data_directory", "locale_directory", "sysconf_directory",
                           "plug_in_directory", "major_version", "minor_version", "micro_version"})
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
}

TEST_F(SettingTest, VersionVariablesFollowTheirSettings) {
  EXPECT_EQ(morv_major_version, 2u);
  EXPECT_EQ(morv_minor_version, 10u);
  EXPECT_EQ(morv_micro_version, 0u);
  // 4294967295 is 2^32 - 1, the largest value a 32-bit unsigned variable holds; the setting itself
  // is a 64-bit integer.
  EXPECT_EQ(hostsim::set_setting("micro_version", std::int64_t{4294967295}), SettingResult::ok);
  EXPECT_EQ(morv_micro_version, 4294967295u);
  // Converted to 32 bits unsigned, -1 would become 4294967295 and 4294967296 would become 0, so
  // both are refused and the variable keeps its 2.
  EXPECT_EQ(hostsim::set_setting("major_version", std::int64_t{-1}), SettingResult::refused);
  EXPECT_EQ(hostsim::set_setting("major_version", std::int64_t{4294967296}),
            SettingResult::refused);
  EXPECT_EQ(morv_major_version, 2u);
  hostsim::reset();
  EXPECT_EQ(morv_micro_version, 0u);
}

TEST_F(SettingTest, DirectoriesComeFromSettingsAndStayValid) {
  // Held across the change of the setting below, to show that the getter does not hand out storage
  // that a later change overwrites.
  const gchar *before = morv_data_directory();
  ASSERT_NE(before, nullptr);
  EXPECT_STREQ(before, hostsim::setting_string("data_directory").c_str());
  EXPECT_EQ(hostsim::set_setting("data_directory", std::string("/tmp/morv-data")),
            SettingResult::ok);
  EXPECT_STREQ(morv_data_directory(), "/tmp/morv-data");
  EXPECT_STREQ(before, "/usr/share/morv/2.0");  // what was handed out before stays as it was

  struct Case {
    const char *setting;
    const gchar *(*function)();
  };
  const Case cases[] = {{"directory", morv_directory},
                        {"locale_directory", morv_locale_directory},
                        {"sysconf_directory", morv_sysconf_directory},
                        {"plug_in_directory", morv_plug_in_directory}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.setting);
    EXPECT_GT(strlen(c.function()), 0u);
    std::string path = std::string("/tmp/") + c.setting;
    hostsim::set_setting(c.setting, path);
    EXPECT_STREQ(c.function(), path.c_str());
  }
  // The getters called above were logged too; without clearing, the count below would include
  // them.
  hostsim::clear_call_log();
  morv_directory();
  ASSERT_EQ(hostsim::call_log().size(), 1u);
  EXPECT_EQ(hostsim::call_log()[0].name, "morv_directory");
}

TEST(KeptStrings, EqualTextsShareOneLastingCopy) {
  std::string text = "kept";
  const char *first = hostsim::keep_string(text);
  // Overwrites the source, so the copy can only still read "kept" if it has storage of its own.
  text = "changed";
  EXPECT_STREQ(first, "kept");
  // The literal lies at another address than the first text, so equal pointers mean that the copy
  // was found by its contents.
  EXPECT_EQ(hostsim::keep_string("kept"), first);
  EXPECT_NE(hostsim::keep_string("other"), first);
}

using ResetTest = HostTest;

TEST_F(ResetTest, RestoresDefaultsRunsHooksInternallyAndClears) {
  // The hook stays registered after this test ends and runs on later resets, so what it writes to
  // must be static. The starting values true and -1 make the checks below fail if it never ran.
  static int runs = 0;
  static bool logging_in_hook = true;
  static std::int64_t level_in_hook = -1;
  static bool registered = false;
  // Running the test again in one process, as gtest's repeat option does, must not add a second
  // hook, or one reset would count two runs.
  if (!registered) {
    hostsim::on_reset([] {
      ++runs;
      logging_in_hook = hostsim::logging();
      level_in_hook = hostsim::setting_int("test_level");
      hostsim::enter("morv_probe");  // internal: neither logged nor faulted
    });
    registered = true;
  }
  hostsim::set_setting("test_level", std::int64_t{9});
  hostsim::set_setting("test_text", std::string("changed"));
  hostsim::inject_fault("morv_probe", -1);
  probe();
  // Resets made before this point may already have run the hook, so only the difference is
  // compared.
  int runs_before = runs;

  hostsim::reset();
  EXPECT_EQ(runs, runs_before + 1);
  EXPECT_FALSE(logging_in_hook);
  EXPECT_EQ(level_in_hook, 3);  // settings are back before the hooks run
  EXPECT_EQ(applied_level, 3);  // and their checks ran again
  EXPECT_EQ(hostsim::setting_string("test_text"), "default");
  EXPECT_TRUE(hostsim::call_log().empty());
  EXPECT_EQ(hostsim::pending_faults("morv_probe"), 0);
  // The permanent fault set above is gone as well, not just hidden while the hooks ran.
  EXPECT_FALSE(probe());
  EXPECT_TRUE(hostsim::logging());
}
