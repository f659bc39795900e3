// Procedure data (bytes a plug-in stores under an identifier), the reason a plug-in gives for
// a failure, and the end of the plug-in.
#include <cstdio>
#include <cstdlib>
#include <map>

#include "host/libmorv.h"
#include "hostsim/core/pdb/pdb_internal.h"

namespace hostsim {
namespace {

// Keeps byte strings in one process-wide map and offers built-in procedures to store and fetch
// them, to set the pdb error and to end the process. Each built-in is declared as a static
// registrar object, so it enters the procedure table during static initialization and is reached
// by name from then on. Storing and fetching copy the bytes, while procedure_data gives C++
// callers a direct view of the same map.
std::map<std::string, std::vector<guint8>> &stored_data() {
  static auto *data = [] {
    // The map is never deleted, so it outlives static destruction. A reset empties it in place,
    // which keeps the pointer captured here valid.
    auto *created = new std::map<std::string, std::vector<guint8>>;
    on_reset([created] { created->clear(); });
    return created;
  }();
  return *data;
}

const BuiltinRegistrar set_data_procedure{
    {"morv-procedural-db-set-data",
     "Associates the specified identifier with the supplied data.",
     "Stores the bytes under the identifier, replacing what was stored there before. Plug-ins "
     "use it to keep their last values between runs.",
     {{PARAM_STRING, "identifier", "The identifier associated with data"},
      {PARAM_INT32, "bytes", "The number of bytes in the data"},
      {PARAM_INT8ARRAY, "data", "A byte array containing data"}},
     {},
     [](ProcCall &call) {
       const gchar *identifier = call.string(0);
       if (!identifier) return call.fail("Procedure data needs an identifier");
       const guint8 *bytes = call.arg(2).data.d_int8array;
       // The count comes from the argument just before the array and reads as 0 when negative, so
       // the range below never runs backwards.
       gint32 length = call.array_length(2);
       // Null bytes store an empty entry, whatever the count says; a later fetch then succeeds
       // with 0 bytes instead of failing.
       stored_data()[identifier].assign(bytes, bytes + (bytes ? length : 0));
       return STATUS_SUCCESS;
     }}};

const BuiltinRegistrar get_data_procedure{
    {"morv-procedural-db-get-data",
     "Returns data associated with the specified identifier.",
     "Returns the bytes stored under the identifier with morv-procedural-db-set-data; fails "
     "when nothing is stored there.",
     {{PARAM_STRING, "identifier", "The identifier associated with data"}},
     {{PARAM_INT32, "bytes", "The number of bytes in the data"},
      {PARAM_INT8ARRAY, "data", "A byte array containing data"}},
     [](ProcCall &call) {
       const gchar *identifier = call.string(0);
       if (!identifier) return call.fail("Procedure data needs an identifier");
       auto entry = stored_data().find(identifier);
       if (entry == stored_data().end())
         return call.fail(format("No data stored under the identifier '%s'", identifier));
       const std::vector<guint8> &bytes = entry->second;
       // Index 1 is the array among the return values. The setter copies the bytes and also writes
       // their number into return value 0.
       call.set_int8_array(1, bytes.data(), static_cast<gint32>(bytes.size()));
       return STATUS_SUCCESS;
     }}};

// A plug-in that fails says why: the message stands as the host's error of the procedure it is
// running, in place of the bare "failed" the host gives otherwise.
const BuiltinRegistrar set_error_procedure{
    {"morv-pdb-set-error",
     "Sets the reason why the running procedure fails.",
     "A plug-in calls it before its procedure returns an execution error; the message is what "
     "morv_get_pdb_error reports for that run, instead of \"Procedure '...' failed\".",
     {{PARAM_STRING, "message", "Why the procedure fails"}},
     {},
     [](ProcCall &call) {
       const gchar *message = call.string(0);
       if (!message) return call.fail("The error needs a message");
       set_pdb_error(message);
       return STATUS_SUCCESS;
     }}};

// The run function needs no return statement: morv_quit ends the process, so no return values are
// built for this call.
const BuiltinRegistrar quit_procedure{
    {"morv-quit",
     "Ends the plug-in.",
     "Ends the plug-in process with exit status 0 after flushing its output. Does not return.",
     {{PARAM_INT32, "force", "Force ending without asking (TRUE or FALSE)"}},
     {},
     [](ProcCall &) -> MorvStatus { morv_quit(); }}};

}  // namespace

// The pointer leads into the map itself: storing again under the identifier changes what is seen
// through it, and it must not be kept across a reset. Null means nothing was stored, as distinct
// from an empty vector.
const std::vector<guint8> *procedure_data(const std::string &identifier) {
  auto entry = stored_data().find(identifier);
  return entry == stored_data().end() ? nullptr : &entry->second;
}

}  // namespace hostsim

extern "C" {

void morv_quit(void) {
  hostsim::enter_always(__func__);  // it ends the process whatever happens
  std::fflush(nullptr);
  std::exit(0);
}

}  // extern "C"
