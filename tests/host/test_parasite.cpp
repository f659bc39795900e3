// Parasite records of the base library and the host's global parasites.
#include <cstring>
#include <string>
#include <vector>

#include "host/libmorv.h"
#include "host_fixture.h"
#include "hostsim/pdb.h"
#include "procedure_runs.h"

namespace {

// Uses the stored size and not the end of a C string, so zero bytes inside the data are compared
// too.
std::string data_of(const MorvParasite *parasite) {
  return std::string(static_cast<const char *>(morv_parasite_data(parasite)),
                     morv_parasite_data_size(parasite));
}

// The array and each name in it belong to the caller, so they are copied into strings and then
// freed.
std::vector<std::string> global_names() {
  gint count = -1;
  gchar **names = nullptr;
  EXPECT_TRUE(morv_parasite_list(&count, &names));
  std::vector<std::string> list(names, names + count);
  for (gint i = 0; i < count; ++i) g_free(names[i]);
  g_free(names);
  return list;
}

using ParasiteRecordTest = HostTest;
using GlobalParasiteTest = HostTest;
using ObjectParasiteTest = HostTest;

TEST_F(ParasiteRecordTest, NewCopiesNameAndBytes) {
  // A writable array and not a literal, so that the test can change it after the parasite is made.
  char name[] = "x";
  // The zero in the middle would cut the data to one byte if the length were taken from a string
  // and not from the size given.
  const char bytes[] = {'a', '\0', 'b'};
  MorvParasite *parasite = morv_parasite_new(name, PARASITE_PERSISTENT, 3, bytes);
  ASSERT_NE(parasite, nullptr);
  name[0] = 'y';
  EXPECT_STREQ(morv_parasite_name(parasite), "x");
  EXPECT_EQ(morv_parasite_flags(parasite), PARASITE_PERSISTENT);
  EXPECT_EQ(data_of(parasite), std::string("a\0b", 3));
  EXPECT_NE(morv_parasite_data(parasite), static_cast<gconstpointer>(bytes));

  MorvParasite *copy = morv_parasite_copy(parasite);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy->name, parasite->name);
  EXPECT_NE(copy->data, parasite->data);
  // The original goes first, so the checks that follow read memory that belongs to the copy alone.
  morv_parasite_free(parasite);
  EXPECT_STREQ(morv_parasite_name(copy), "x");
  EXPECT_EQ(data_of(copy), std::string("a\0b", 3));
  morv_parasite_free(copy);

  // Null data is fine as long as the size is 0. The next test has the same null with a size of 4,
  // which is refused.
  MorvParasite *empty = morv_parasite_new("empty", 0, 0, nullptr);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(morv_parasite_data_size(empty), 0u);
  morv_parasite_free(empty);
}

TEST_F(ParasiteRecordTest, NewRefusesRecordsItCannotMake) {
  EXPECT_EQ(morv_parasite_new(nullptr, 0, 0, nullptr), nullptr);
  EXPECT_EQ(morv_parasite_new("no-data", 0, 4, nullptr), nullptr);
  EXPECT_EQ(morv_parasite_copy(nullptr), nullptr);
  // Freeing null must do nothing. There is no result to check, so the test passes by getting past
  // this line.
  morv_parasite_free(nullptr);
}

// The answers are compared as numbers with TRUE and FALSE, so any other nonzero value fails. The
// last row asks for a bit that is neither persistent nor undoable, to show that has_flag takes any
// bit.
TEST_F(ParasiteRecordTest, FlagQueriesAreBooleans) {
  struct Case {
    guint32 flags;
    guint32 asked;
    gboolean has, persistent, undoable;
  };
  const Case cases[] = {
      {0, PARASITE_PERSISTENT, FALSE, FALSE, FALSE},
      {PARASITE_PERSISTENT, PARASITE_PERSISTENT, TRUE, TRUE, FALSE},
      {PARASITE_UNDOABLE, PARASITE_UNDOABLE, TRUE, FALSE, TRUE},
      {PARASITE_PERSISTENT | PARASITE_UNDOABLE, PARASITE_UNDOABLE, TRUE, TRUE, TRUE},
      {0x100, 0x100, TRUE, FALSE, FALSE},  // has_flag gives 1, not the bit
  };
  for (const Case &c : cases) {
    MorvParasite *parasite = morv_parasite_new("p", c.flags, 0, nullptr);
    EXPECT_EQ(morv_parasite_has_flag(parasite, c.asked), c.has) << c.flags;
    EXPECT_EQ(morv_parasite_is_persistent(parasite), c.persistent) << c.flags;
    EXPECT_EQ(morv_parasite_is_undoable(parasite), c.undoable) << c.flags;
    morv_parasite_free(parasite);
  }
  MorvParasite *parasite = morv_parasite_new("kind", 0, 0, nullptr);
  EXPECT_EQ(morv_parasite_is_type(parasite, "kind"), TRUE);
  // The whole name has to match; the start of it is not enough.
  EXPECT_EQ(morv_parasite_is_type(parasite, "kin"), FALSE);
  EXPECT_EQ(morv_parasite_is_type(parasite, nullptr), FALSE);
  // The readers accept a null parasite and answer FALSE, null or 0.
  EXPECT_EQ(morv_parasite_is_type(nullptr, "kind"), FALSE);
  EXPECT_EQ(morv_parasite_name(nullptr), nullptr);
  EXPECT_EQ(morv_parasite_data_size(nullptr), 0u);
  morv_parasite_free(parasite);
}

TEST_F(ParasiteRecordTest, CallsAreLoggedWithTheirBytes) {
  MorvParasite *parasite = morv_parasite_new("n", 2, 2, "\x01\x00");
  morv_parasite_free(parasite);
  const auto &log = hostsim::call_log();
  // One entry for making the parasite and one for freeing it.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].name, "morv_parasite_new");
  // The bytes are argument 3, after the name, the flags and the size. The log keeps both,
  // including the zero at the end.
  EXPECT_EQ(std::get<hostsim::LogBytes>(log[0].args[3].value).bytes, std::string("\x01\x00", 2));
  // The arguments below are valid, so the null comes from the fault.
  hostsim::inject_fault("morv_parasite_new", 1);
  EXPECT_EQ(morv_parasite_new("n", 0, 0, nullptr), nullptr);
}

TEST_F(GlobalParasiteTest, AttachFindListAndDetach) {
  EXPECT_TRUE(global_names().empty());
  EXPECT_EQ(morv_parasite_find("first"), nullptr);

  MorvParasite *first = morv_parasite_new("first", 1, 2, "ab");
  EXPECT_TRUE(morv_parasite_attach(first));
  morv_parasite_free(first);  // the host keeps its own copy
  EXPECT_TRUE(morv_attach_new_parasite("second", 0, 3, "x\0y"));
  // Takes over the flags and the bytes, not just one of them, as the checks on the found parasite
  // show.
  EXPECT_TRUE(morv_attach_new_parasite("first", 2, 1, "z"));  // replaces, keeps its place
  EXPECT_EQ(global_names(), (std::vector<std::string>{"first", "second"}));

  // What is found is a copy that the caller has to free, and doing so leaves the attached one in
  // place.
  MorvParasite *found = morv_parasite_find("first");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(morv_parasite_flags(found), 2u);
  EXPECT_EQ(data_of(found), "z");
  morv_parasite_free(found);
  found = morv_parasite_find("second");
  EXPECT_EQ(data_of(found), std::string("x\0y", 3));
  morv_parasite_free(found);

  EXPECT_TRUE(morv_parasite_detach("first"));
  // Nothing is left under the name, so the second call fails and gives its reason as the procedure
  // error.
  EXPECT_FALSE(morv_parasite_detach("first"));
  EXPECT_STREQ(morv_get_pdb_error(), "Parasite 'first' is not attached");
  EXPECT_EQ(global_names(), std::vector<std::string>{"second"});

  hostsim::reset();
  EXPECT_TRUE(global_names().empty());
}

TEST_F(GlobalParasiteTest, RefusesIncompleteParasites) {
  EXPECT_FALSE(morv_parasite_attach(nullptr));
  // Built by hand because morv_parasite_new gives null for a null name and so cannot make one.
  MorvParasite nameless{nullptr, 0, 0, nullptr};
  EXPECT_FALSE(morv_parasite_attach(&nameless));
  EXPECT_FALSE(morv_attach_new_parasite("", 0, 0, nullptr));
  EXPECT_FALSE(morv_attach_new_parasite("no-bytes", 0, 5, nullptr));
  EXPECT_FALSE(morv_parasite_list(nullptr, nullptr));
  EXPECT_TRUE(global_names().empty());
}

// Goes through the same steps by procedure and checks them with the library calls in between, so
// the two must share one list.
TEST_F(GlobalParasiteTest, ProceduresWorkOnTheSameParasites) {
  ProcParam attach{};
  attach.type = PARAM_PARASITE;
  // The name and data point at literals. That works because this argument is only lent to the call
  // and is never passed to morv_destroy_params.
  attach.data.d_parasite =
      MorvParasite{const_cast<gchar *>("by-pdb"), 1, 1, const_cast<char *>("q")};
  gint count = 0;
  ProcParam *values = hostsim::run_procedure("morv-parasite-attach", &count, 1, &attach);
  ASSERT_NE(values, nullptr);
  EXPECT_EQ(values[0].data.d_status, STATUS_SUCCESS);
  // values is used again for the next run, so each result is freed before it is replaced.
  morv_destroy_params(values, count);
  EXPECT_EQ(global_names(), std::vector<std::string>{"by-pdb"});

  values = hostsim::run_procedure("morv-parasite-list", &count, 0, nullptr);
  // The status, the number of names and the array of names.
  ASSERT_EQ(count, 3);
  EXPECT_EQ(values[1].data.d_int32, 1);
  EXPECT_STREQ(values[2].data.d_stringarray[0], "by-pdb");
  morv_destroy_params(values, count);

  ProcParam name{};
  name.type = PARAM_STRING;
  name.data.d_string = const_cast<gchar *>("by-pdb");
  values = hostsim::run_procedure("morv-parasite-find", &count, 1, &name);
  ASSERT_EQ(count, 2);
  EXPECT_STREQ(values[1].data.d_parasite.name, "by-pdb");
  EXPECT_EQ(values[1].data.d_parasite.size, 1u);
  morv_destroy_params(values, count);

  values = hostsim::run_procedure("morv-parasite-detach", &count, 1, &name);
  // The status of the detach is not looked at here; the find that follows fails only if it worked.
  morv_destroy_params(values, count);
  values = hostsim::run_procedure("morv-parasite-find", &count, 1, &name);
  EXPECT_EQ(values[0].data.d_status, STATUS_EXECUTION_ERROR);
  EXPECT_STREQ(morv_get_pdb_error(), "Parasite 'by-pdb' is not attached");
  morv_destroy_params(values, count);
}

// Images and drawables keep parasites the same way: their procedures attach, find, list and
// detach, undoable ones dirty the image, and refusals name the object.
TEST_F(ObjectParasiteTest, ImageAndDrawableProceduresShareTheirBehaviour) {
  using hostsim_test::int_arg;
  using hostsim_test::run;
  using hostsim_test::string_arg;
  // The layer is put into the image because attaching to it has to dirty that image.
  gint32 image = morv_image_new(2, 2, 0);
  gint32 layer = morv_layer_new(image, "layer", 2, 2, 0, 100.0, 0);
  ASSERT_TRUE(morv_image_add_layer(image, layer, -1));
  using hostsim_test::RunResult;
  // The prefix and the ID are all that differs between the two kinds. "morv-image" gives
  // "morv-image-attach-new-parasite" and so on.
  struct Kind {
    const char *prefix;
    gint32 id, id_type;
  };
  const Kind kinds[] = {{"morv-image", image, PARAM_IMAGE},
                        {"morv-drawable", layer, PARAM_DRAWABLE}};
  for (const Kind &kind : kinds) {
    const std::string prefix = kind.prefix;
    // The round before leaves the image dirty. Without this the check below would pass for
    // drawables whatever their attach did.
    morv_image_clean_all(image);
    ProcParam bytes{};
    bytes.type = PARAM_INT8ARRAY;
    bytes.data.d_int8array = const_cast<guint8 *>(reinterpret_cast<const guint8 *>("ab"));
    // The two 2s are the flags, which make the parasite undoable, and the number of bytes in "ab".
    RunResult attached =
        run((prefix + "-attach-new-parasite").c_str(),
            {int_arg(kind.id, kind.id_type), string_arg("x"), int_arg(2), int_arg(2), bytes});
    EXPECT_EQ(attached.status, STATUS_SUCCESS) << prefix << ": " << attached.error;
    EXPECT_TRUE(morv_image_is_dirty(image)) << prefix;
    // The first value after the status is the number of parasites: just the one attached above.
    EXPECT_EQ(
        run((prefix + "-parasite-list").c_str(), {int_arg(kind.id, kind.id_type)}).first_value, 1)
        << prefix;
    EXPECT_EQ(
        run((prefix + "-parasite-find").c_str(), {int_arg(kind.id, kind.id_type), string_arg("x")})
            .status,
        STATUS_SUCCESS)
        << prefix;
    EXPECT_EQ(run((prefix + "-parasite-detach").c_str(),
                  {int_arg(kind.id, kind.id_type), string_arg("x")})
                  .status,
              STATUS_SUCCESS)
        << prefix;
    RunResult gone =
        run((prefix + "-parasite-find").c_str(), {int_arg(kind.id, kind.id_type), string_arg("x")});
    EXPECT_EQ(gone.status, STATUS_EXECUTION_ERROR) << prefix;
    // Only the end of the message is checked, since its start names the object and differs between
    // the kinds.
    EXPECT_NE(gone.error.find("has no parasite named 'x'"), std::string::npos) << gone.error;
  }
  // Clears what the loop left, so that the next check sees the effect of this one attach.
  morv_image_clean_all(image);
  EXPECT_TRUE(morv_drawable_attach_new_parasite(layer, "kept", 1, 0, nullptr));
  EXPECT_FALSE(morv_image_is_dirty(image));  // persistent only: not part of the undo history
  // Detaching a name that is not there succeeds here, while morv_parasite_detach gives FALSE for
  // the host's global parasites.
  EXPECT_TRUE(morv_drawable_parasite_detach(layer, "not-there"));
}

}  // namespace
