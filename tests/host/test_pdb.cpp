// The procedural database: registry, lookup, search, installation, argument checks, runs,
// ownership of parameter records and the data procedures.
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "host/libmorv.h"
#include "host_fixture.h"
#include "hostsim/pdb.h"

namespace {

// Exercises the procedure database from both sides: the C entry points a plug-in calls, and the
// hostsim functions that look inside the host. The helpers build argument records and definition
// arrays, and run2 turns a run into an Outcome that outlives the released result array. record_run
// takes its answers from the shared plugin_run and writes there what it saw, so PdbTest clears
// that before each test and puts the plug-in callbacks back afterwards. An installed plug-in
// procedure succeeds only after use_recording_plugin, while a temporary procedure brings its own
// callback.
ProcParam int32_param(gint32 value, gint32 type = PARAM_INT32) {
  ProcParam param{};
  param.type = type;
  param.data.d_int32 = value;
  return param;
}

// Borrows the text; the const_cast only satisfies the field's type. A record built here must not
// be passed to morv_destroy_params, which would try to free a literal. A null text is allowed and
// is used to test a null identifier.
ProcParam string_param(const char *text) {
  ProcParam param{};
  param.type = PARAM_STRING;
  param.data.d_string = const_cast<gchar *>(text);
  return param;
}

// Borrows the bytes and carries no length. The caller has to put the element count in an int32
// record just before this one, as in string_param("id"), int32_param(2), bytes_param(bytes).
ProcParam bytes_param(const guint8 *bytes) {
  ProcParam param{};
  param.type = PARAM_INT8ARRAY;
  param.data.d_int8array = const_cast<guint8 *>(bytes);
  return param;
}

// A run's result, released at once; the values are kept as the first record's int and the
// whole status.
struct Outcome {
  // Tells a run that returned no array at all from one that returned a failure status.
  bool array = false;
  gint count = 0;
  // Stays -1 when no array came back, since there is then no status record to read.
  gint32 status = -1;
  std::vector<gint32> ints;  // the int32-typed values after the status
  // Filled only when the status is not success; empty after a successful run.
  std::string error;
};

// Runs through morv_run_procedure2 and copies what the tests need before the array is released, so
// no test has to free a result. Text and array results are not kept: a test that needs them must
// call the entry point itself.
Outcome run2(const char *name, std::vector<ProcParam> args) {
  Outcome outcome;
  ProcParam *values = morv_run_procedure2(name, &outcome.count, gint(args.size()),
                                          args.empty() ? nullptr : args.data());
  outcome.array = values != nullptr;
  if (values) {
    // Relies on the rule that a non-null array begins with a status record.
    outcome.status = values[0].data.d_status;
    // Starts at 1 to skip the status. Values of other types are passed over, so ints can be
    // shorter than count - 1: a get-data result of status, int32 and bytes has count 3 but gives
    // one int.
    for (gint i = 1; i < outcome.count; ++i)
      if (values[i].type == PARAM_INT32) outcome.ints.push_back(values[i].data.d_int32);
  }
  // Copied into a std::string at once, so later calls that change the host's message cannot alter
  // this outcome.
  if (outcome.status != STATUS_SUCCESS) outcome.error = morv_get_pdb_error();
  // Also reached with a null array, which morv_destroy_params has to accept.
  morv_destroy_params(values, outcome.count);
  return outcome;
}

// Definition arrays as a plug-in hands them over: GLib memory the library takes.
ProcParamDef *defs(std::initializer_list<std::pair<gint32, const char *>> items) {
  // No items gives a null array, in step with the count of 0 that install_plugin_proc passes from
  // the same list.
  if (items.size() == 0) return nullptr;
  ProcParamDef *array = g_new0(ProcParamDef, items.size());
  int i = 0;
  for (const auto &item : items) {
    array[i].type = item.first;
    // Every text is its own heap copy because the library frees the array with its texts; a
    // literal stored here would end in a bad free.
    array[i].name = g_strdup(item.second);
    array[i].description = g_strdup("description");
    ++i;
  }
  return array;
}

// Installs with fixed texts that the query test filters on ("Author$", "Holder", "^2001$"), so
// changing them changes its expected results. The two arrays are not freed here, as the library
// takes them even when it refuses the request.
void install_plugin_proc(const char *name,
                         std::initializer_list<std::pair<gint32, const char *>> params,
                         std::initializer_list<std::pair<gint32, const char *>> returns = {},
                         gint type = PROC_PLUG_IN) {
  morv_install_procedure(name, "A plug-in blurb", "Plug-in help", "Plug-in Author",
                         "Copyright Holder", "2001", nullptr, nullptr, type, gint(params.size()),
                         gint(returns.size()), defs(params), defs(returns));
}

// What the plug-in's run callback saw, and what it answers.
struct PluginRun {
  // Names as the callback received them, in call order. They show which spelling the host passes
  // on: a run asked for as "py_run" is recorded as "py-run".
  std::vector<std::string> names;
  // Holds an entry only for runs that had arguments, so its indexes need not line up with those of
  // names.
  std::vector<gint32> first_args;
  gint32 answer = STATUS_SUCCESS;
  gint32 value = 42;
  // Makes the callback return a null array and a count of 0; answer and value are then ignored.
  bool no_array = false;
  // Makes the callback call one host entry point, so that a test can look for that call in the
  // log.
  bool call_host = false;
};
// Global because the run callback is a plain function with no parameter through which a test could
// pass its own state.
PluginRun plugin_run;

// Run callback shared by plug-in and temporary procedures. With the defaults it returns two
// records, a success status and the int32 42, which run2 reports as count 2 and ints {42}.
void record_run(const gchar *name, gint32 nparams, const ProcParam *params, gint32 *nreturn_vals,
                ProcParam **return_vals) {
  // Recorded before the early return below, so a run that gives no array is still counted.
  plugin_run.names.push_back(name);
  // Reads the first argument as an int32 whatever its type, so procedures run through here should
  // take an int32 first or nothing.
  if (nparams > 0) plugin_run.first_args.push_back(params[0].data.d_int32);
  if (plugin_run.call_host) morv_image_is_valid(1);
  if (plugin_run.no_array) {
    *nreturn_vals = 0;
    *return_vals = nullptr;
    return;
  }
  // GLib memory, because ownership passes to the caller, who releases the array with
  // morv_destroy_params.
  ProcParam *values = g_new0(ProcParam, 2);
  values[0].type = PARAM_STATUS;
  values[0].data.d_status = plugin_run.answer;
  values[1] = int32_param(plugin_run.value);
  *nreturn_vals = 2;
  *return_vals = values;
}

// Saves the callbacks after the base fixture is set up and restores them before it is torn down,
// so the base sees the same callbacks at both ends.
class PdbTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    // Without this, recorded names and a changed answer would leak from one test into the next,
    // since plugin_run is global.
    plugin_run = PluginRun{};
    saved_callbacks_ = hostsim::plugin_callbacks();
  }
  void TearDown() override {
    hostsim::set_plugin_callbacks(&saved_callbacks_);
    HostTest::TearDown();
  }
  void use_recording_plugin() {
    // Only the run slot is filled. The struct is gone when this function returns, so later runs
    // depend on set_plugin_callbacks taking a copy of it.
    PlugInCallbacks callbacks{nullptr, nullptr, nullptr, record_run};
    hostsim::set_plugin_callbacks(&callbacks);
  }
  // A test procedure with the given parameters that succeeds with no values.
  void add_checked_procedure(const std::string &name, std::vector<hostsim::ParamSpec> params) {
    // The body always succeeds, so a failure status seen by the caller must come from the argument
    // checks made before it.
    hostsim::Procedure procedure;
    procedure.name = name;
    procedure.proc_type = PROC_PLUG_IN;
    procedure.params = std::move(params);
    // A failed ASSERT leaves only this helper, not the test that called it; the test goes on with
    // the failure recorded.
    ASSERT_TRUE(hostsim::add_test_procedure(
        std::move(procedure), [](const hostsim::Procedure &, gint, const ProcParam *, gint *n) {
          return hostsim::status_array(STATUS_SUCCESS, n);
        }));
  }

 private:
  PlugInCallbacks saved_callbacks_{};
};

TEST_F(PdbTest, ProcInfoCopiesTheDefinitionsAndRefusesUnknownNames) {
  gchar *blurb, *help, *author, *copyright, *date;
  gint type = -1, nargs = -1, nvalues = -1;
  ProcParamDef *args = nullptr, *values = nullptr;
  ASSERT_TRUE(morv_procedural_db_proc_info("morv-procedural-db-get-data", &blurb, &help, &author,
                                           &copyright, &date, &type, &nargs, &nvalues, &args,
                                           &values));
  EXPECT_EQ(type, PROC_INTERNAL);
  // ASSERT rather than EXPECT, because the next lines index into the array and must not run if it
  // is shorter.
  ASSERT_EQ(nargs, 1);
  EXPECT_EQ(args[0].type, PARAM_STRING);
  EXPECT_STREQ(args[0].name, "identifier");
  ASSERT_EQ(nvalues, 2);
  EXPECT_EQ(values[0].type, PARAM_INT32);
  EXPECT_EQ(values[1].type, PARAM_INT8ARRAY);
  EXPECT_STREQ(author, "morv");
  // Each text belongs to the caller and is freed singly, while the definition arrays need their
  // own release function.
  for (gchar *text : {blurb, help, author, copyright, date}) g_free(text);
  morv_destroy_paramdefs(args, nargs);
  morv_destroy_paramdefs(values, nvalues);

  blurb = reinterpret_cast<gchar *>(&type);  // must be overwritten, not left dangling
  EXPECT_FALSE(morv_procedural_db_proc_info("no-such-procedure", &blurb, &help, &author, &copyright,
                                            &date, &type, &nargs, &nvalues, &args, &values));
  EXPECT_EQ(blurb, nullptr);
  // args still held the address released above, so this shows that a failed lookup clears the
  // pointer. A caller that frees its outputs on every path would otherwise free the array twice.
  EXPECT_EQ(args, nullptr);
  EXPECT_EQ(nargs, 0);
  EXPECT_STREQ(morv_get_pdb_error(), "Procedure 'no-such-procedure' not found");
}

// Every definition's texts, for parameters and return values, and arrays made elsewhere (a
// plug-in's own, each text its own allocation) released by the same function.
TEST_F(PdbTest, ProcInfoDefinitionsHoldEveryTextAndAllArraysRelease) {
  for (const char *name : {"morv-procedural-db-get-data", "morv-layer-copy", "morv-quit"}) {
    SCOPED_TRACE(name);
    auto procedure = hostsim::find_procedure(name);
    ASSERT_NE(procedure, nullptr);
    gint type = 0, nargs = -1, nvalues = -1;
    ProcParamDef *args = nullptr, *values = nullptr;
    // The texts are passed as null, which shows that a caller may leave out outputs it does not
    // want.
    ASSERT_TRUE(morv_procedural_db_proc_info(name, nullptr, nullptr, nullptr, nullptr, nullptr,
                                             &type, &nargs, &nvalues, &args, &values));
    // Puts parameters and return values through the same checks, each paired with the registry's
    // own list. Nothing is written down here about the definitions, so the test keeps working when
    // they change.
    for (auto [defs, count, specs] : {std::tuple{args, nargs, &procedure->params},
                                      std::tuple{values, nvalues, &procedure->returns}}) {
      ASSERT_EQ(count, gint(specs->size()));
      // Checks both directions at once: an empty list must give null, and a list with entries must
      // not.
      EXPECT_EQ(defs == nullptr, specs->empty());
      for (gint i = 0; i < count; ++i) {
        EXPECT_EQ(defs[i].type, (*specs)[i].type) << i;
        EXPECT_EQ(defs[i].name, (*specs)[i].name) << i;
        EXPECT_EQ(defs[i].description, (*specs)[i].description) << i;
      }
    }
    morv_destroy_paramdefs(args, nargs);
    morv_destroy_paramdefs(values, nvalues);
  }
  // Built with one allocation for each text, unlike anything the lookup handed out, to show that
  // the release function does not depend on who made the array.
  ProcParamDef *own = g_new0(ProcParamDef, 2);
  for (int i = 0; i < 2; ++i) {
    own[i].type = PARAM_INT32;
    own[i].name = g_strdup("value");
    own[i].description = g_strdup("A number");
  }
  morv_destroy_paramdefs(own, 2);  // the leak checker would report texts left behind
}

TEST_F(PdbTest, LookupAcceptsUnderscoresForDashes) {
  gint type = -1;
  EXPECT_TRUE(morv_procedural_db_proc_info("morv_procedural_db_set_data", nullptr, nullptr, nullptr,
                                           nullptr, nullptr, &type, nullptr, nullptr, nullptr,
                                           nullptr));
  ASSERT_NE(hostsim::find_procedure("morv_quit"), nullptr);
  // The entry found reports its dashed name, not the spelling used to look it up.
  EXPECT_EQ(hostsim::find_procedure("morv_quit")->name, "morv-quit");
  const guint8 bytes[] = {1, 2};
  // Covers the run path as well, since accepting underscores in a lookup does not by itself show
  // that a run accepts them.
  EXPECT_EQ(
      run2("morv_procedural_db_set_data", {string_param("id"), int32_param(2), bytes_param(bytes)})
          .status,
      STATUS_SUCCESS);
  ASSERT_NE(hostsim::procedure_data("id"), nullptr);
}

// A test procedure whose blurb and only return value say which version of it this is.
void add_versioned_procedure(const char *name, gint32 version) {
  hostsim::Procedure procedure;
  procedure.name = name;
  // The blurb is what a lookup sees and the return value is what a run sees. Giving both the same
  // version lets a test notice if one path still uses an old entry.
  procedure.blurb = "version " + std::to_string(version);
  procedure.returns = {{PARAM_INT32, "version", ""}};
  ASSERT_TRUE(hostsim::add_test_procedure(
      std::move(procedure),
      [version](const hostsim::Procedure &, gint, const ProcParam *, gint *n) {
        ProcParam *values = g_new0(ProcParam, 2);
        values[0] = int32_param(STATUS_SUCCESS, PARAM_STATUS);
        values[1] = int32_param(version);
        *n = 2;
        return values;
      }));
}

// The blurb proc_info gives for `name`, or "(none)" when the lookup fails.
std::string blurb_of(const char *name) {
  gchar *blurb = nullptr;
  if (!morv_procedural_db_proc_info(name, &blurb, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, nullptr, nullptr))
    return "(none)";
  // Needs a successful lookup to have set the blurb, because building a std::string from null is
  // undefined.
  std::string text = blurb;
  g_free(blurb);
  return text;
}

// Lookups and runs repeat one name, in either spelling, most of the time: each change of the
// table, and each name that only starts like the last one, must still be seen.
TEST_F(PdbTest, RepeatedLookupsSeeEveryChangeOfTheTable) {
  constexpr int kReset = -1;
  struct Step {
    const char *what;
    int change;        // before the lookups: install this version under `name`, kReset, or 0
    const char *name;  // looked up, then run
    gint32 found;      // the version both find, 0 for none
  };
  // The steps share one table and depend on their order. For example, version 2 is installed as
  // "test-versioned" and version 3 as "test_versioned"; the second must replace the first, so 3 is
  // found. After the reset both spellings must find nothing until version 4 is installed.
  const Step steps[] = {
      {"first version", 1, "test-versioned", 1},
      {"underscores", 0, "test_versioned", 1},
      {"dashes again", 0, "test-versioned", 1},
      {"a longer name", 0, "test-versioned-", 0},
      {"the name again", 0, "test-versioned", 1},
      {"a shorter name", 0, "test-versione", 0},
      {"replaced", 2, "test-versioned", 2},
      {"replaced, by underscores", 3, "test_versioned", 3},
      {"removed", kReset, "test_versioned", 0},
      {"removed, by dashes", 0, "test-versioned", 0},
      {"back again", 4, "test_versioned", 4},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.what);
    // A reset drops the test procedure; kReset is negative, so the install on the next line is
    // skipped for this step.
    if (step.change == kReset) hostsim::reset();
    if (step.change > 0) add_versioned_procedure(step.name, step.change);
    for (int round = 0; round < 2; ++round) {  // the second one repeats the first exactly
      // The lookup comes before the run in each round, so the run follows a lookup of the very
      // same name.
      EXPECT_EQ(blurb_of(step.name),
                step.found ? "version " + std::to_string(step.found) : "(none)");
      Outcome outcome = run2(step.name, {});
      // An unknown name is a calling error, not an execution error, because nothing was run.
      EXPECT_EQ(outcome.status, step.found ? STATUS_SUCCESS : STATUS_CALLING_ERROR);
      EXPECT_EQ(outcome.ints, step.found ? std::vector<gint32>{step.found} : std::vector<gint32>{});
    }
  }
}

TEST_F(PdbTest, QueryMatchesEachFilterAsARegularExpression) {
  install_plugin_proc("py-sample", {});
  morv_install_temp_proc("temp-sample", "Temporary blurb", "help", "Someone", "c", "1999", nullptr,
                         nullptr, PROC_TEMPORARY, 0, 0, nullptr, nullptr, record_run);
  struct Case {
    const char *filters[7];
    std::vector<std::string> expected;
    bool everything = false;  // every procedure of the host
  };
  // All filters given must match the same procedure: "sample" with "^Plug-in$" leaves only
  // py-sample, and "sample$" with "Internal" leaves none. An expression may match anywhere unless
  // it is anchored, so "Author$" finds "Plug-in Author".
  const Case cases[] = {
      {{"^py-sam", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}, {"py-sample"}},
      {{"sample$", ".*", nullptr, nullptr, nullptr, nullptr, nullptr},
       {"py-sample", "temp-sample"}},
      {{nullptr, "^Temporary", nullptr, nullptr, nullptr, nullptr, nullptr}, {"temp-sample"}},
      {{nullptr, nullptr, nullptr, "Author$", nullptr, nullptr, nullptr}, {"py-sample"}},
      {{nullptr, nullptr, nullptr, nullptr, "Holder", "^2001$", nullptr}, {"py-sample"}},
      {{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "^Temporary procedure$"},
       {"temp-sample"}},
      {{"sample", nullptr, nullptr, nullptr, nullptr, nullptr, "^Plug-in$"}, {"py-sample"}},
      {{"sample$", nullptr, nullptr, nullptr, nullptr, nullptr, "Internal"}, {}},
      {{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}, {}, true},
  };
  for (const Case &c : cases) {
    gint count = -1;
    gchar **names = nullptr;
    ASSERT_TRUE(morv_procedural_db_query(c.filters[0], c.filters[1], c.filters[2], c.filters[3],
                                         c.filters[4], c.filters[5], c.filters[6], &count, &names));
    // Holds for the case without matches too: the array is then empty but not null.
    ASSERT_NE(names, nullptr);
    // Copies the names before the loop frees them; with a count of 0 the range is empty.
    std::vector<std::string> got(names, names + count);
    for (gint i = 0; i < count; ++i) g_free(names[i]);
    g_free(names);
    if (c.everything)
      EXPECT_EQ(got, hostsim::procedure_names());
    else
      EXPECT_EQ(got, c.expected) << (c.filters[0] ? c.filters[0] : "") << " / "
                                 << (c.filters[6] ? c.filters[6] : "");
  }
}

TEST_F(PdbTest, QueryWithAnInvalidExpressionFails) {
  // Count and names both start with non-empty values, so the checks below show that a failed query
  // resets them rather than leaving them alone.
  gint count = 5;
  gchar **names = reinterpret_cast<gchar **>(&count);
  EXPECT_FALSE(morv_procedural_db_query(nullptr, nullptr, "(unclosed", nullptr, nullptr, nullptr,
                                        nullptr, &count, &names));
  EXPECT_EQ(count, 0);
  EXPECT_EQ(names, nullptr);
  // The message quotes the expression that could not be compiled.
  EXPECT_NE(std::string(morv_get_pdb_error()).find("(unclosed"), std::string::npos);
}

TEST_F(PdbTest, InstallRecordsTheProcedureAndReinstallReplacesIt) {
  morv_install_procedure("py-a", "b", "h", "a", "c", "d", "<Image>/Filters/A", "RGB*", PROC_PLUG_IN,
                         2, 1, defs({{PARAM_INT32, "run-mode"}, {PARAM_IMAGE, "image"}}),
                         defs({{PARAM_LAYER, "result"}}));
  install_plugin_proc("py-b", {});
  auto a = hostsim::find_procedure("py-a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->origin, hostsim::Origin::plugin);
  EXPECT_EQ(a->menu_label.value_or(""), "<Image>/Filters/A");
  EXPECT_EQ(a->image_types.value_or(""), "RGB*");
  ASSERT_EQ(a->params.size(), 2u);
  EXPECT_EQ(a->params[1].name, "image");
  // The definition array has no field for this, so the installation itself sets it for an image
  // parameter. A test procedure's image parameter that leaves it unset refuses -1.
  EXPECT_TRUE(a->params[1].none_ok);
  // A null menu label is kept as no value, which is distinct from an empty label.
  EXPECT_EQ(hostsim::find_procedure("py-b")->menu_label, std::nullopt);

  // Same name with a different parameter list: the old definition must vanish as a whole, leaving
  // one parameter instead of two.
  install_plugin_proc("py-a", {{PARAM_STRING, "text"}});
  auto replaced = hostsim::find_procedure("py-a");
  ASSERT_EQ(replaced->params.size(), 1u);
  EXPECT_EQ(replaced->params[0].type, PARAM_STRING);
  std::vector<std::string> order;
  for (const auto &procedure : hostsim::plugin_procedures()) order.push_back(procedure->name);
  // A reinstalled procedure moves to the end. py-a was installed first and py-b second, and
  // installing py-a again leaves py-b, py-a.
  EXPECT_EQ(order, (std::vector<std::string>{"py-b", "py-a"}));

  hostsim::reset();
  EXPECT_EQ(hostsim::find_procedure("py-a"), nullptr);
  EXPECT_TRUE(hostsim::plugin_procedures().empty());
  // A reset removes what plug-ins installed but keeps the built-in procedures.
  EXPECT_NE(hostsim::find_procedure("morv-quit"), nullptr);
}

TEST_F(PdbTest, InstallRefusesBadRequestsAndStillTakesTheArrays) {
  struct Case {
    const char *name;
    gint type;
    gint32 param_type;
    const char *message_part;
  };
  // Each request has a single defect, so the message can only be about that one. "morv_quit" is
  // refused like "morv-quit", because both spellings name the same procedure.
  const Case cases[] = {
      {"morv-quit", PROC_PLUG_IN, PARAM_INT32, "host has a procedure of that name"},
      {"morv_quit", PROC_PLUG_IN, PARAM_INT32, "host has a procedure of that name"},
      {"py-bad-type", 9, PARAM_INT32, "unknown procedure type 9"},
      {"py-bad-code", PROC_PLUG_IN, PARAM_END, "unknown type code 22"},
      {"py-negative-code", PROC_PLUG_IN, -1, "unknown type code -1"},
      {"", PROC_PLUG_IN, PARAM_INT32, "without a name"},
  };
  for (const Case &c : cases) {
    // The test keeps no pointer to either array, so the library has to release them on a refusal
    // too; a leak checker would report them otherwise.
    morv_install_procedure(c.name, "b", "h", "a", "c", "d", nullptr, nullptr, c.type, 1, 1,
                           defs({{c.param_type, "x"}}), defs({{PARAM_INT32, "y"}}));
    EXPECT_NE(std::string(morv_get_pdb_error()).find(c.message_part), std::string::npos)
        << c.name << ": " << morv_get_pdb_error();
    // Skips the empty name and the names that belong to the host, which are still found because
    // their built-in entry stays in place.
    if (*c.name && std::string(c.name).find("morv") != 0) {
      EXPECT_EQ(hostsim::find_procedure(c.name), nullptr) << c.name;
    }
  }
  EXPECT_EQ(hostsim::find_procedure("morv-quit")->origin, hostsim::Origin::builtin);
  EXPECT_TRUE(hostsim::plugin_procedures().empty());
}

TEST_F(PdbTest, TemporaryProceduresRunTheirOwnProcAndCanBeUninstalled) {
  morv_install_temp_proc("temp-proc", "b", "h", "a", "c", "d", nullptr, nullptr, PROC_TEMPORARY, 1,
                         1, defs({{PARAM_INT32, "n"}}), defs({{PARAM_INT32, "r"}}), record_run);
  // No plug-in callbacks are set here: the run goes to the callback given at installation. The
  // argument 7 arrives as first_args {7}, the default value 42 comes back, and the callback sees
  // the dashed name.
  Outcome outcome = run2("temp_proc", {int32_param(7)});
  EXPECT_EQ(outcome.status, STATUS_SUCCESS);
  EXPECT_EQ(outcome.ints, std::vector<gint32>{42});
  EXPECT_EQ(plugin_run.names, std::vector<std::string>{"temp-proc"});
  EXPECT_EQ(plugin_run.first_args, std::vector<gint32>{7});

  morv_uninstall_temp_proc("temp-proc");
  EXPECT_EQ(hostsim::find_procedure("temp-proc"), nullptr);
  morv_uninstall_temp_proc("morv-quit");  // not the plug-in's: refused
  EXPECT_NE(hostsim::find_procedure("morv-quit"), nullptr);
  EXPECT_NE(std::string(morv_get_pdb_error()).find("not a temporary procedure"), std::string::npos);
  // Without a run callback the installation is refused, so no entry that could not run gets into
  // the table.
  morv_install_temp_proc("temp-without-proc", "b", "h", "a", "c", "d", nullptr, nullptr,
                         PROC_TEMPORARY, 0, 0, nullptr, nullptr, nullptr);
  EXPECT_EQ(hostsim::find_procedure("temp-without-proc"), nullptr);
}

TEST_F(PdbTest, RegistrationsApplyOnlyToThePluginsProcedures) {
  install_plugin_proc("file-sample-load", {});
  install_plugin_proc("file-sample-save", {});
  morv_register_magic_load_handler("file-sample-load", "smp", "", "0,string,SMP");
  // Registrations accept underscores too; the handler must turn up on the dashed entry.
  morv_register_save_handler("file_sample_save", "smp,sm", "");
  morv_plugin_menu_register("file-sample-load", "<Load>");
  // Repeated on purpose: the same path registered twice must be listed once.
  morv_plugin_menu_register("file-sample-load", "<Load>");
  morv_plugin_domain_register("sample-domain", nullptr);

  auto load = hostsim::find_procedure("file-sample-load");
  // ASSERT, since the next lines dereference the optional.
  ASSERT_TRUE(load->load_handler.has_value());
  EXPECT_EQ(load->load_handler->extensions, "smp");
  EXPECT_EQ(load->load_handler->magics.value_or(""), "0,string,SMP");
  EXPECT_EQ(load->menu_paths, std::vector<std::string>{"<Load>"});
  auto save = hostsim::find_procedure("file-sample-save");
  ASSERT_TRUE(save->save_handler.has_value());
  EXPECT_EQ(save->save_handler->extensions, "smp,sm");
  // The save registration has no argument for magics, so the field stays without a value.
  EXPECT_FALSE(save->save_handler->magics.has_value());
  ASSERT_TRUE(hostsim::plugin_domain().has_value());
  EXPECT_EQ(hostsim::plugin_domain()->first, "sample-domain");
  EXPECT_FALSE(hostsim::plugin_domain()->second.has_value());

  // A name nobody installed and a built-in name are refused in the same way: a plug-in may only
  // register things for procedures of its own.
  for (const char *name : {"no-such-procedure", "morv-quit"}) {
    morv_plugin_menu_register(name, "<Image>/X");
    EXPECT_NE(std::string(morv_get_pdb_error()).find("has not installed it"), std::string::npos);
    morv_register_load_handler(name, "x", "");
    EXPECT_NE(std::string(morv_get_pdb_error()).find(name), std::string::npos);
  }
  // Besides the error message, the refused calls must have left the built-in entry unchanged.
  EXPECT_TRUE(hostsim::find_procedure("morv-quit")->menu_paths.empty());
  EXPECT_FALSE(hostsim::find_procedure("morv-quit")->load_handler.has_value());
}

TEST_F(PdbTest, ArgumentsAreCheckedAgainstTheDefinitions) {
  // A real image gives an ID that exists, which the cases use both as a valid image and as an ID
  // of the wrong kind for a layer.
  gint32 image = morv_image_new(4, 4, 0);
  ASSERT_GT(image, 0);
  // The fourth value allows "none", so -1 passes here; the strict layer type below refuses the
  // same -1.
  add_checked_procedure("test-layer", {{PARAM_LAYER, "layer", "", true}});
  add_checked_procedure("test-strict", {{PARAM_LAYER_STRICT, "layer", ""}});
  add_checked_procedure("test-image", {{PARAM_IMAGE, "image", ""}});
  add_checked_procedure("test-array", {{PARAM_INT32, "n", ""}, {PARAM_INT32ARRAY, "values", ""}});
  add_checked_procedure("test-lone-array", {{PARAM_FLOATARRAY, "values", ""}});
  add_checked_procedure("test-parasite", {{PARAM_PARASITE, "parasite", ""}});

  // Value-initialised, so the array pointer is null. That is accepted with a count of 0 and
  // refused with a count of 3.
  ProcParam array_ptr{};
  array_ptr.type = PARAM_INT32ARRAY;
  ProcParam lone_array{};
  lone_array.type = PARAM_FLOATARRAY;
  gdouble some_float = 1.0;
  // A valid pointer, so the missing element count is the only thing that can be wrong with this
  // argument.
  lone_array.data.d_floatarray = &some_float;
  ProcParam nameless_parasite{};
  nameless_parasite.type = PARAM_PARASITE;
  // Claims three bytes but has neither name nor data.
  nameless_parasite.data.d_parasite.size = 3;

  struct Case {
    const char *procedure;
    std::vector<ProcParam> args;
    const char *message_part;  // null: the call succeeds
  };
  const Case cases[] = {
      {"morv-quit", {}, "called with 0 arguments, but takes 1"},
      {"morv-quit", {int32_param(0), int32_param(0)}, "called with 2 arguments, but takes 1"},
      {"morv-quit", {string_param("0")}, "expected PARAM_INT32, got PARAM_STRING"},
      {"test-image", {int32_param(image, PARAM_IMAGE)}, nullptr},
      {"test-image", {int32_param(-1, PARAM_IMAGE)}, "invalid ID"},
      {"test-image", {int32_param(image + 1000, PARAM_IMAGE)}, "is not an image"},
      {"test-layer", {int32_param(image, PARAM_LAYER)}, "is not a layer"},
      {"test-layer", {int32_param(-1, PARAM_LAYER)}, nullptr},
      {"test-strict", {int32_param(-1, PARAM_LAYER_STRICT)}, "is not a layer"},
      {"test-array", {int32_param(0), array_ptr}, nullptr},
      {"test-array", {int32_param(-2), array_ptr}, "negative element count (-2)"},
      {"test-array", {int32_param(3), array_ptr}, "without the 3 elements"},
      {"test-lone-array", {lone_array}, "no element count before it"},
      {"test-parasite", {nameless_parasite}, "incomplete parasite"},
      {"no-such-procedure", {}, "Procedure 'no-such-procedure' not found"},
  };
  for (const Case &c : cases) {
    Outcome outcome = run2(c.procedure, c.args);
    // Even a refused call returns an array, so a caller can read the status without checking for
    // null.
    ASSERT_TRUE(outcome.array);
    if (!c.message_part) {
      EXPECT_EQ(outcome.status, STATUS_SUCCESS) << c.procedure << ": " << outcome.error;
      continue;
    }
    EXPECT_EQ(outcome.status, STATUS_CALLING_ERROR) << c.procedure << " / " << c.message_part;
    // A refusal carries the status alone, without filler for the declared return values.
    EXPECT_EQ(outcome.count, 1);
    EXPECT_NE(outcome.error.find(c.message_part), std::string::npos)
        << c.procedure << ": " << outcome.error;
  }
}

TEST_F(PdbTest, PluginProceduresRunThroughTheCurrentRunCallback) {
  install_plugin_proc("py-run", {{PARAM_INT32, "run-mode"}}, {{PARAM_INT32, "answer"}});
  // The fixture leaves no run callback set. The arguments are fine, so this is an execution error
  // rather than a calling error.
  Outcome without = run2("py-run", {int32_param(1)});
  EXPECT_EQ(without.status, STATUS_EXECUTION_ERROR);
  EXPECT_NE(without.error.find("no run callback"), std::string::npos);

  // Set after py-run was installed: the callback is looked up at the time of the run, not stored
  // with the procedure.
  use_recording_plugin();
  Outcome outcome = run2("py_run", {int32_param(1)});
  EXPECT_EQ(outcome.status, STATUS_SUCCESS);
  EXPECT_EQ(outcome.count, 2);
  EXPECT_EQ(outcome.ints, std::vector<gint32>{42});
  EXPECT_EQ(plugin_run.names, std::vector<std::string>{"py-run"});

  // A failure status the plug-in gives without a message still leaves one.
  plugin_run.answer = STATUS_EXECUTION_ERROR;
  EXPECT_EQ(run2("py-run", {int32_param(1)}).error, "Procedure 'py-run' failed");
  plugin_run.answer = STATUS_CANCEL;
  // A cancel is passed on as it is, not turned into an error status.
  EXPECT_EQ(run2("py-run", {int32_param(1)}).status, STATUS_CANCEL);

  // The answer is still STATUS_CANCEL, but without an array it never reaches the host, which must
  // supply the error status and the message itself.
  plugin_run.no_array = true;
  Outcome nothing = run2("py-run", {int32_param(1)});
  EXPECT_EQ(nothing.status, STATUS_EXECUTION_ERROR);
  EXPECT_EQ(nothing.error, "Procedure 'py-run' returned no status");
}

TEST_F(PdbTest, PluginCodeIsLoggedEvenWhenTheHostStartedTheRun) {
  install_plugin_proc("py-logged", {});
  use_recording_plugin();
  plugin_run.call_host = true;
  // Drops what was logged so far, so that the size check below counts only the run that follows.
  hostsim::clear_call_log();
  {
    hostsim::InternalScope internal;  // as morv_main does while it runs a procedure
    gint count = 0;
    ProcParam *values = hostsim::run_procedure("py-logged", &count, 0, nullptr);
    ASSERT_NE(values, nullptr);
    hostsim::destroy_params(values, count);
  }
  // Exactly one entry: the host's own run leaves none, and the call made from inside the callback
  // is logged although an InternalScope is open.
  ASSERT_EQ(hostsim::call_log().size(), 1u);
  EXPECT_EQ(hostsim::call_log()[0].name, "morv_image_is_valid");
}

TEST_F(PdbTest, RunProcedureReadsEachValueByItsTypeCode) {
  const guint8 bytes[] = {0, 255, 7, 0, 1};
  gint count = 0;
  // The variable arguments are pairs of type code and value, closed by PARAM_END. The 5 before the
  // byte array gives its length, as a bare pointer has none.
  ProcParam *values = morv_run_procedure("morv-procedural-db-set-data", &count, PARAM_STRING, "key",
                                         PARAM_INT32, 5, PARAM_INT8ARRAY, bytes, PARAM_END);
  ASSERT_NE(values, nullptr);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(values[0].data.d_status, STATUS_SUCCESS);
  morv_destroy_params(values, count);

  const auto &logged = hostsim::call_log()[0];
  EXPECT_EQ(logged.name, "morv_run_procedure");
  // The name, three pairs and the end code make 1 + 6 + 1 = 8; the count pointer is not logged.
  // The bytes are therefore at index 6 and PARAM_END at index 7.
  ASSERT_EQ(logged.args.size(), 8u);
  const auto &logged_bytes = std::get<hostsim::LogValue::Tuple>(logged.args[6].value);
  ASSERT_EQ(logged_bytes.size(), 5u);
  // Bytes are logged unsigned: 255 must not come out as -1.
  EXPECT_EQ(std::get<std::int64_t>(logged_bytes[1].value), 255);
  EXPECT_EQ(std::get<std::int64_t>(logged.args[7].value), PARAM_END);

  values =
      morv_run_procedure("morv-procedural-db-get-data", &count, PARAM_STRING, "key", PARAM_END);
  ASSERT_NE(values, nullptr);
  // Status, byte count and bytes.
  ASSERT_EQ(count, 3);
  EXPECT_EQ(values[0].data.d_status, STATUS_SUCCESS);
  EXPECT_EQ(values[1].data.d_int32, 5);
  EXPECT_EQ(std::memcmp(values[2].data.d_int8array, bytes, sizeof bytes), 0);
  morv_destroy_params(values, count);

  values = morv_run_procedure("morv-procedural-db-set-data", &count, PARAM_STRING, "key",
                              PARAM_INT32, 0, PARAM_INT8ARRAY, nullptr, PARAM_END);
  morv_destroy_params(values, count);
  // Storing nothing keeps the identifier with empty data rather than removing it, so a later get
  // succeeds with a count of 0.
  EXPECT_TRUE(hostsim::procedure_data("key")->empty());
  values =
      morv_run_procedure("morv-procedural-db-get-data", &count, PARAM_STRING, "key", PARAM_END);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(values[1].data.d_int32, 0);
  EXPECT_NE(values[2].data.d_int8array, nullptr);  // safe to hand to memcpy
  morv_destroy_params(values, count);

  values = morv_run_procedure("morv-quit", &count, 99, 1, PARAM_END);  // unknown type code
  ASSERT_NE(values, nullptr);
  EXPECT_EQ(values[0].data.d_status, STATUS_CALLING_ERROR);
  EXPECT_NE(std::string(morv_get_pdb_error()).find("unknown type code 99"), std::string::npos);
  morv_destroy_params(values, count);
  // A colour is passed by pointer, and a null one is refused as a calling error instead of being
  // read.
  values = morv_run_procedure("morv-quit", &count, PARAM_COLOR, nullptr, PARAM_END);
  EXPECT_EQ(values[0].data.d_status, STATUS_CALLING_ERROR);
  morv_destroy_params(values, count);
}

TEST_F(PdbTest, DataProceduresFailForMissingDataAndForgetOnReset) {
  Outcome missing = run2("morv-procedural-db-get-data", {string_param("absent")});
  EXPECT_EQ(missing.status, STATUS_EXECUTION_ERROR);
  EXPECT_EQ(missing.error, "No data stored under the identifier 'absent'");
  // A null identifier fails just as a missing one does.
  EXPECT_EQ(run2("morv-procedural-db-get-data", {string_param(nullptr)}).status,
            STATUS_EXECUTION_ERROR);

  const guint8 bytes[] = {9};
  run2("morv-procedural-db-set-data", {string_param("kept"), int32_param(1), bytes_param(bytes)});
  ASSERT_NE(hostsim::procedure_data("kept"), nullptr);
  hostsim::reset();
  EXPECT_EQ(hostsim::procedure_data("kept"), nullptr);
}

TEST_F(PdbTest, DestroyParamsReleasesEverythingAnArrayOwns) {
  int on_stack = 0;
  // Zeroed memory, so pointers that are not set below, such as that of record 9, are null.
  ProcParam *params = g_new0(ProcParam, 11);
  params[0].type = PARAM_STATUS;  // owns nothing, whatever its bytes say
  // Puts a stack address into the status record's bytes; a release that went by the bytes instead
  // of the type would try to free it.
  gpointer not_heap = &on_stack;
  std::memcpy(&params[0].data, &not_heap, sizeof not_heap);
  params[1].type = PARAM_STRING;
  params[1].data.d_string = g_strdup("text");
  // The length of the string array that follows. The release needs it to free the two strings, as
  // the array itself does not say how many it holds.
  params[2] = int32_param(2);
  params[3].type = PARAM_STRINGARRAY;
  params[3].data.d_stringarray = g_new0(gchar *, 2);
  params[3].data.d_stringarray[0] = g_strdup("a");
  params[3].data.d_stringarray[1] = g_strdup("b");
  // The number arrays are single blocks without inner allocations, so they can be released without
  // a count before them.
  params[4].type = PARAM_INT32ARRAY;
  params[4].data.d_int32array = g_new0(gint32, 2);
  params[5].type = PARAM_FLOATARRAY;
  params[5].data.d_floatarray = g_new0(gdouble, 1);
  params[6].type = PARAM_COLORARRAY;
  params[6].data.d_colorarray = g_new0(RGBColor, 1);
  params[7].type = PARAM_PARASITE;
  // A parasite owns two allocations, its name and its data, and both have to be released.
  params[7].data.d_parasite.name = g_strdup("p");
  params[7].data.d_parasite.size = 3;
  params[7].data.d_parasite.data = g_malloc(3);
  params[8].type = PARAM_INT8ARRAY;
  params[8].data.d_int8array = static_cast<guint8 *>(g_malloc(4));
  params[9].type = PARAM_STRINGARRAY;  // a null array after a count owns nothing
  params[10].type = PARAM_INT16ARRAY;
  params[10].data.d_int16array = g_new0(gint16, 1);
  // The sanitizer build reports a leak or a bad free if anything is missed or overdone.
  morv_destroy_params(params, 11);
  // A null array is accepted even with a count above zero.
  morv_destroy_params(nullptr, 3);
  morv_destroy_paramdefs(defs({{PARAM_INT32, "a"}, {PARAM_STRING, "b"}}), 2);
}

TEST_F(PdbTest, FaultsApplyToTheEntryPointAndToProcedureNames) {
  // A fault on the entry point makes the call itself fail, so not even a status array comes back.
  hostsim::inject_fault("morv_run_procedure2", 1);
  Outcome none = run2("morv-quit", {int32_param(0)});
  EXPECT_FALSE(none.array);
  EXPECT_EQ(none.count, 0);

  const guint8 bytes[] = {1};
  // A fault on a procedure's name is reported like an ordinary failure, in an array with an error
  // status.
  hostsim::inject_fault("morv-procedural-db-set-data", 1);
  Outcome failed =
      run2("morv-procedural-db-set-data", {string_param("k"), int32_param(1), bytes_param(bytes)});
  EXPECT_EQ(failed.status, STATUS_EXECUTION_ERROR);
  EXPECT_NE(failed.error.find("injected fault"), std::string::npos);
  // The fault strikes before the procedure does its work, so nothing was stored.
  EXPECT_EQ(hostsim::procedure_data("k"), nullptr);
  // The fault was set for one call, so the same call now succeeds.
  EXPECT_EQ(
      run2("morv-procedural-db-set-data", {string_param("k"), int32_param(1), bytes_param(bytes)})
          .status,
      STATUS_SUCCESS);
}

TEST_F(PdbTest, TestProceduresMayReturnNoArrayAndRecursionIsBounded) {
  hostsim::Procedure silent;
  silent.name = "test-no-array";
  ASSERT_TRUE(hostsim::add_test_procedure(
      silent, [](const hostsim::Procedure &, gint, const ProcParam *, gint *) -> ProcParam * {
        return nullptr;
      }));
  Outcome nothing = run2("test-no-array", {});
  EXPECT_FALSE(nothing.array);
  EXPECT_EQ(nothing.count, 0);
  // The host still leaves a message when there is no status to report.
  EXPECT_EQ(std::string(morv_get_pdb_error()), "Procedure 'test-no-array' returned no status");

  hostsim::Procedure looping;
  looping.name = "test-self-call";
  // Each level returns the array of the level below. The error from the limit therefore reaches
  // the outermost caller, and its message is not replaced by the general "failed" one on the way
  // out.
  ASSERT_TRUE(hostsim::add_test_procedure(
      looping, [](const hostsim::Procedure &, gint, const ProcParam *, gint *n) {
        return morv_run_procedure2("test-self-call", n, 0, nullptr);
      }));
  Outcome deep = run2("test-self-call", {});
  EXPECT_EQ(deep.status, STATUS_EXECUTION_ERROR);
  EXPECT_NE(deep.error.find("nested too deeply"), std::string::npos);

  hostsim::Procedure clash;
  clash.name = "morv_quit";
  // A test procedure cannot take a built-in name either, in whichever spelling.
  EXPECT_FALSE(hostsim::add_test_procedure(
      clash, [](const hostsim::Procedure &, gint, const ProcParam *, gint *n) {
        return hostsim::status_array(STATUS_SUCCESS, n);
      }));
}

// A procedure that replaces or removes itself while it runs stays alive until its run is over:
// the runner still names it in the failure message it leaves afterwards. Each looks another
// procedure up after, so that the host's memory of the last lookup lets go of it too.
void uninstall_running(const gchar *name, gint32, const ProcParam *, gint32 *nreturn_vals,
                       ProcParam **return_vals) {
  morv_uninstall_temp_proc(name);
  hostsim::find_procedure("morv-quit");
  *return_vals = hostsim::status_array(STATUS_EXECUTION_ERROR, nreturn_vals);
}

TEST_F(PdbTest, AProcedureGoneDuringItsOwnRunIsNamedAfterIt) {
  hostsim::Procedure replaced;
  replaced.name = "test-replaces-itself";
  ASSERT_TRUE(hostsim::add_test_procedure(
      replaced, [](const hostsim::Procedure &, gint, const ProcParam *, gint *n) {
        // Registers the successor under the same name while the old body is still running. The
        // lambda captures nothing, so the rest of it does not depend on the entry it has just
        // replaced.
        hostsim::Procedure successor;
        successor.name = "test-replaces-itself";
        successor.blurb = "the successor";
        hostsim::add_test_procedure(
            successor, [](const hostsim::Procedure &, gint, const ProcParam *, gint *m) {
              return hostsim::status_array(STATUS_SUCCESS, m);
            });
        hostsim::find_procedure("morv-quit");
        return hostsim::status_array(STATUS_EXECUTION_ERROR, n);
      }));
  EXPECT_EQ(run2("test-replaces-itself", {}).error, "Procedure 'test-replaces-itself' failed");
  EXPECT_EQ(hostsim::find_procedure("test-replaces-itself")->blurb, "the successor");
  // A new run reaches the successor, whose body succeeds.
  EXPECT_EQ(run2("test-replaces-itself", {}).status, STATUS_SUCCESS);

  // The same situation with removal instead of replacement: afterwards no entry of that name is
  // left.
  morv_install_temp_proc("temp-gone", "b", "h", "a", "c", "d", nullptr, nullptr, PROC_TEMPORARY, 0,
                         0, nullptr, nullptr, uninstall_running);
  EXPECT_EQ(run2("temp-gone", {}).error, "Procedure 'temp-gone' failed");
  EXPECT_EQ(hostsim::find_procedure("temp-gone"), nullptr);
}

TEST_F(PdbTest, BuiltinReturnSettersCopyAndSetTheCountBefore) {
  // Four return values are declared, so the finished array has five records: the status comes
  // first, and the value set at index i ends up at index i + 1.
  hostsim::Procedure procedure;
  procedure.name = "test-setters";
  procedure.returns = {{PARAM_INT32, "n", ""},
                       {PARAM_STRINGARRAY, "names", ""},
                       {PARAM_STRING, "text", ""},
                       {PARAM_PARASITE, "parasite", ""}};
  hostsim::ProcCall call(procedure, nullptr);
  const gchar *names[] = {"x", "y", "z"};
  // Also fills the value before it: setting the array at index 1 with 3 entries stores 3 at index
  // 0, which is never set directly and is read below as values[1].
  call.set_string_array(1, names, 3);
  call.set_string(2, "copied");
  call.set_string(2, "replaced");  // the first copy is released
  MorvParasite parasite{const_cast<gchar *>("par"), 1, 2, const_cast<char *>("ab")};
  call.set_parasite(3, parasite);
  gint count = 0;
  ProcParam *values = call.finish(STATUS_SUCCESS, &count);
  ASSERT_EQ(count, 5);
  EXPECT_EQ(values[1].data.d_int32, 3);
  EXPECT_STREQ(values[2].data.d_stringarray[2], "z");
  // Different addresses show that the texts were copied. They have to be, because
  // morv_destroy_params frees them and literals cannot be freed.
  EXPECT_NE(values[2].data.d_stringarray[0], names[0]);
  EXPECT_STREQ(values[3].data.d_string, "replaced");
  EXPECT_STREQ(values[4].data.d_parasite.name, "par");
  EXPECT_NE(values[4].data.d_parasite.data, parasite.data);
  morv_destroy_params(values, count);
}

TEST(PdbQuitTest, QuitEndsTheProcessWithStatusZero) {
  // The statement runs in a child process. Should the procedure return, the abort ends that
  // process by a signal, so the check for exit code 0 fails instead of passing by accident.
  EXPECT_EXIT(
      {
        gint count = 0;
        morv_run_procedure("morv-quit", &count, PARAM_INT32, 0, PARAM_END);
        std::abort();  // not reached
      },
      ::testing::ExitedWithCode(0), "");
  // The direct entry point must end the process in the same way as the procedure does.
  EXPECT_EXIT(morv_quit(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
