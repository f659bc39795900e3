// The host's progress: what plug-ins and procedure runs report, the listener, the installed
// progress tables with their identifiers, and when a progress ends.
#include <cmath>
#include <string>
#include <vector>

#include "host/libmorv.h"
#include "hostsim/progress.h"
#include "procedure_runs.h"

namespace {

using hostsim_test::float_arg;
using hostsim_test::run;
using hostsim_test::string_arg;

// One progress display: the user data of its table; every call is written down as text.
struct Display {
  // Starts every line this display records, so two displays writing to one list can be told apart.
  std::string name;
  // Borrowed, not owned: the list has to outlive every call the host makes with this display as
  // its data.
  std::vector<std::string> *heard;
};

// A null message becomes the word None, so a progress without text can be compared as a string
// like the others.
std::string text(const gchar *message) { return message ? message : "None"; }

// The lambdas capture nothing, which lets them convert to the plain function pointers of the
// table. What differs between displays comes in through data, so this one table can be installed
// for several displays at once.
const ProgressVtable recording_table = [] {
  ProgressVtable table{};
  table.start = [](const gchar *message, gboolean cancelable, gpointer data) {
    auto *display = static_cast<Display *>(data);
    // gboolean is an integer, so a cancelable start ends in 1 and one that can't be cancelled in
    // 0.
    display->heard->push_back(display->name + " start " + text(message) + " " +
                              std::to_string(cancelable));
  };
  table.end = [](gpointer data) {
    auto *display = static_cast<Display *>(data);
    display->heard->push_back(display->name + " end");
  };
  table.set_text = [](const gchar *message, gpointer data) {
    auto *display = static_cast<Display *>(data);
    display->heard->push_back(display->name + " text " + text(message));
  };
  table.set_value = [](gdouble value, gpointer data) {
    auto *display = static_cast<Display *>(data);
    // std::to_string writes six decimals, so 0.25 is recorded as "0.250000"; the expected lines
    // depend on that form.
    display->heard->push_back(display->name + " value " + std::to_string(value));
  };
  return table;
}();

// Records each change twice over: heard takes what the installed tables are told, listened what
// the listener is told. A test can thus check that one got a change the other did not.
class ProgressTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    // The lambda holds this, so the listener must be gone before the fixture is; TearDown replaces
    // it with an empty one.
    hostsim::set_progress_listener([this](const hostsim::ProgressEvent &event) {
      // Indexed by the value of event.kind, so the order of these words has to follow the order of
      // the enumerators.
      static const char *kinds[] = {"start", "text", "value", "end"};
      std::string line = kinds[int(event.kind)];
      if (event.kind == hostsim::ProgressEvent::Kind::start ||
          event.kind == hostsim::ProgressEvent::Kind::text)
        line += " " + (event.message ? *event.message : std::string("None"));
      if (event.kind == hostsim::ProgressEvent::Kind::start)
        line += " " + std::to_string(int(event.cancelable));
      if (event.kind == hostsim::ProgressEvent::Kind::value)
        line += " " + std::to_string(event.value);
      listened.push_back(line);
    });
  }
  void TearDown() override {
    hostsim::set_progress_listener({});
    HostTest::TearDown();
  }

  // Passes the address of the display as the table's user data and gives back the identifier, or
  // null if the host refuses the table.
  const gchar *install(Display &display) {
    return morv_progress_install_vtable(&recording_table, &display);
  }

  std::vector<std::string> heard;
  std::vector<std::string> listened;
  Display first{"first", &heard};
  Display second{"second", &heard};
};

TEST_F(ProgressTest, EveryChangeReachesEachTableWithItsOwnDataAndTheListener) {
  std::string first_id = install(first), second_id = install(second);
  EXPECT_NE(first_id, second_id);

  EXPECT_TRUE(morv_progress_init("Working"));
  EXPECT_TRUE(morv_progress_update(0.25));
  EXPECT_TRUE(morv_progress_init(nullptr));  // a progress is shown: only its text changes
  hostsim::progress_end();

  // Tables are called in the order they were installed, and each change reaches both before the
  // next one is reported.
  EXPECT_EQ(heard, (std::vector<std::string>{"first start Working 1", "second start Working 1",
                                             "first value 0.250000", "second value 0.250000",
                                             "first text None", "second text None", "first end",
                                             "second end"}));
  // The listener hears a change once, however many tables are installed.
  EXPECT_EQ(listened,
            (std::vector<std::string>{"start Working 1", "value 0.250000", "text None", "end"}));
  EXPECT_FALSE(hostsim::progress_state().active);
  // Ending a progress leaves the tables installed, ready for the next one.
  EXPECT_EQ(hostsim::installed_progress_ids(), (std::vector<std::string>{first_id, second_id}));
}

TEST_F(ProgressTest, ValuesAreClampedNaNIsRefusedAndAnUpdateAloneStartsAProgress) {
  install(first);
  // No progress is active yet, so this call first starts one, with no message and cancelable, and
  // then reports 1.5 clamped to 1.
  EXPECT_TRUE(morv_progress_update(1.5));
  // The refused value leaves no line in heard: the next one recorded is the 0 that -2 is clamped
  // to.
  EXPECT_FALSE(morv_progress_update(NAN));
  EXPECT_TRUE(morv_progress_update(-2.0));
  EXPECT_EQ(heard, (std::vector<std::string>{"first start None 1", "first value 1.000000",
                                             "first value 0.000000"}));
  EXPECT_TRUE(hostsim::progress_state().active);
  EXPECT_FALSE(hostsim::progress_state().message.has_value());
  EXPECT_EQ(hostsim::progress_state().value, 0.0);
}

TEST_F(ProgressTest, CallsAreLoggedAndInjectedFaultsReportNothing) {
  install(first);
  hostsim::clear_call_log();
  // The fault hits one call: the first init fails and the second goes through. Both are logged,
  // the refused one with its argument.
  hostsim::inject_fault("morv_progress_init", 1);
  EXPECT_FALSE(morv_progress_init("refused"));
  EXPECT_TRUE(morv_progress_init(nullptr));
  EXPECT_EQ(heard, (std::vector<std::string>{"first start None 1"}));
  const auto &log = hostsim::call_log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].name, "morv_progress_init");
  EXPECT_EQ(std::get<std::string>(log[0].args[0].value), "refused");
  // A null string is logged as an empty value, distinct from any text.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(log[1].args[0].value));
}

TEST_F(ProgressTest, AFilterRunReportsItsProgressWhichEndsWithTheRun) {
  install(first);
  hostsim::Drawable &layer = hostsim_test::make_layer(2, 1, 0, {0, 0, 0, 255, 255, 255});
  hostsim_test::RunResult result =
      run("plug-in-gauss",
          {hostsim_test::int_arg(1), hostsim_test::int_arg(layer.image_id, PARAM_IMAGE),
           hostsim_test::int_arg(layer.id, PARAM_DRAWABLE), float_arg(1.0), float_arg(1.0),
           hostsim_test::int_arg(0)});
  ASSERT_EQ(result.status, STATUS_SUCCESS) << result.error;
  // The run starts its progress with 0, not cancelable, unlike the 1 that morv_progress_init
  // gives. The end comes from the run finishing, as nothing in the test ends it.
  EXPECT_EQ(heard, (std::vector<std::string>{"first start Blurs a drawable with a gaussian. 0",
                                             "first value 1.000000", "first end"}));
  EXPECT_FALSE(hostsim::progress_state().active);
}

// A procedure that starts a progress through the progress procedures and reads the state
// while it still runs.
std::vector<bool> active_inside;

// Each inner run has finished by the time the state is read, so a true here shows that the
// progress belongs to the outer run and does not end with the inner one that started it.
ProcParam *report_through_procedures(const hostsim::Procedure &, gint, const ProcParam *,
                                     gint *nreturn_vals) {
  run("morv-progress-init", {string_arg("Inner")});
  run("morv-progress-update", {float_arg(0.5)});
  active_inside.push_back(hostsim::progress_state().active);
  return hostsim::status_array(STATUS_SUCCESS, nreturn_vals);
}

TEST_F(ProgressTest, TheProgressProceduresReportForTheRunThatCalledThem) {
  install(first);
  // A global outlives the test, so entries from an earlier pass in the same process have to go.
  active_inside.clear();
  hostsim::Procedure reporter;
  reporter.name = "test-progress-reporter";
  ASSERT_TRUE(hostsim::add_test_procedure(reporter, report_through_procedures));
  ASSERT_EQ(run("test-progress-reporter", {}).status, STATUS_SUCCESS);
  EXPECT_EQ(active_inside, std::vector<bool>{true});
  EXPECT_EQ(heard,
            (std::vector<std::string>{"first start Inner 1", "first value 0.500000", "first end"}));

  // Called from no run, the progress stays until something ends it.
  heard.clear();
  ASSERT_EQ(run("morv-progress-init", {string_arg("Outer")}).status, STATUS_SUCCESS);
  EXPECT_TRUE(hostsim::progress_state().active);
  // Through the procedure a NaN becomes a calling error, and the table hears nothing of it.
  EXPECT_EQ(run("morv-progress-update", {float_arg(NAN)}).status, STATUS_CALLING_ERROR);
  EXPECT_EQ(heard, (std::vector<std::string>{"first start Outer 1"}));
}

TEST_F(ProgressTest, UninstallGivesTheDataBackOnceAndRefusesUnknownIdentifiers) {
  std::string id = install(first);
  install(second);
  // The pointer given back is the user data passed at installation, which lets a caller release
  // it; a second call with the same identifier finds nothing.
  EXPECT_EQ(morv_progress_uninstall(id.c_str()), &first);
  EXPECT_EQ(morv_progress_uninstall(id.c_str()), nullptr);
  EXPECT_EQ(morv_progress_uninstall("morv-progress-999999"), nullptr);
  EXPECT_EQ(morv_progress_uninstall(nullptr), nullptr);
  morv_progress_init("After");
  EXPECT_EQ(heard, (std::vector<std::string>{"second start After 1"}));

  hostsim::reset();  // installed tables go with the host's state; their identifiers stay unknown
  EXPECT_TRUE(hostsim::installed_progress_ids().empty());
  EXPECT_FALSE(hostsim::progress_state().active);
  std::string after_reset = install(first);
  // Numbering does not start over at a reset, so an identifier kept from before can't name the new
  // table by accident.
  EXPECT_NE(after_reset, id);
  EXPECT_EQ(morv_progress_uninstall(after_reset.c_str()), &first);
}

TEST_F(ProgressTest, InstallNeedsATableWithAllFourFunctions) {
  EXPECT_EQ(morv_progress_install_vtable(nullptr, &first), nullptr);
  for (int missing = 0; missing < 4; ++missing) {
    // Each pass starts from a fresh full copy, so exactly one function is missing at a time.
    ProgressVtable table = recording_table;
    if (missing == 0) table.start = nullptr;
    if (missing == 1) table.end = nullptr;
    if (missing == 2) table.set_text = nullptr;
    if (missing == 3) table.set_value = nullptr;
    EXPECT_EQ(morv_progress_install_vtable(&table, &first), nullptr) << missing;
  }
  EXPECT_TRUE(hostsim::installed_progress_ids().empty());
}

// A table whose functions report progress again and uninstall the other table.
struct Meddler {
  // Identifier of the table to remove; only the pointer is kept, so the string must still be valid
  // when start runs.
  const gchar *victim = nullptr;
  int starts = 0, values = 0;
};

TEST_F(ProgressTest, ReportsFromInsideATableReachNoTableAndUninstalledTablesAreSkipped) {
  // Static because its address stays with the host as user data after the test body returns; the
  // assignment below clears the counts if the test is repeated.
  static Meddler meddler;
  meddler = Meddler{};
  ProgressVtable table = recording_table;
  table.start = [](const gchar *, gboolean, gpointer data) {
    auto *m = static_cast<Meddler *>(data);
    ++m->starts;
    morv_progress_uninstall(m->victim);
    // Reported while the host is still calling the tables: the value is stored and the listener
    // told, but set_value is not called, so values stays 0.
    morv_progress_update(0.75);
  };
  table.set_value = [](gdouble, gpointer data) { ++static_cast<Meddler *>(data)->values; };
  morv_progress_install_vtable(&table, &meddler);
  // Installed after the meddler, so its turn comes second: by then the meddler's start has removed
  // it, and heard stays empty.
  meddler.victim = install(first);

  morv_progress_init("Meddled");
  EXPECT_EQ(meddler.starts, 1);
  EXPECT_EQ(meddler.values, 0);
  EXPECT_TRUE(heard.empty());
  EXPECT_EQ(hostsim::progress_state().value, 0.75);  // the host still took the value
  EXPECT_EQ(listened, (std::vector<std::string>{"start Meddled 1", "value 0.750000"}));
}

}  // namespace
