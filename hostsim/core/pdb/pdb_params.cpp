// Parameter records: what each one owns, how it is released, and how built-ins fill them.
#include <algorithm>
#include <cstring>

#include "host/libmorv.h"
#include "hostsim/control.h"
#include "hostsim/core/pdb/pdb_internal.h"
#include "hostsim/pdb.h"
#include "hostsim/pixel_budget.h"

namespace hostsim {
namespace {

// Never null, even for no elements, so that readers may hand it to memcpy.
template <typename T>
T *copy_elements(const T *values, gint32 count) {
  // A negative count is treated as 0. The size is computed in gsize, so a large count times the
  // element size is not cut to 32 bits.
  gsize n = count > 0 ? static_cast<gsize>(count) : 0;
  // The memory is zeroed, so a positive count with null values gives that many zero elements.
  T *copy = static_cast<T *>(g_malloc0(std::max<gsize>(n, 1) * sizeof(T)));
  if (n > 0 && values) std::memcpy(copy, values, n * sizeof(T));
  return copy;
}

// The codes whose records release_param_value has something to give back for, as bits.
constexpr guint32 owning_codes = 1u << PARAM_STRING | 1u << PARAM_INT32ARRAY |
                                 1u << PARAM_INT16ARRAY | 1u << PARAM_INT8ARRAY |
                                 1u << PARAM_FLOATARRAY | 1u << PARAM_STRINGARRAY |
                                 1u << PARAM_COLORARRAY | 1u << PARAM_PARASITE;
static_assert(PARAM_END < 32, "every code has its bit");

// Whether release_param_value has anything to give back for a record of `type`.
bool owns_memory(gint32 type) {
  // The cast turns a negative type into a large number, so one comparison rejects both ends before
  // the shift, which is undefined for such amounts. The set of codes must stay in step with the
  // cases of release_param_value: a code missing from it would leak.
  return static_cast<guint32>(type) < 32 && (owning_codes >> type & 1u) != 0;
}

}  // namespace

// PARAM_END lies outside the range: it has a name in param_type_name but is no type for a record
// or definition.
bool is_param_type(gint32 type) { return type >= PARAM_INT32 && type <= PARAM_STATUS; }

bool is_proc_type(gint32 type) { return type >= PROC_INTERNAL && type <= PROC_TEMPORARY; }

ParamSpec plugin_param(gint32 type, std::string name, std::string description) {
  ParamSpec definition{type, std::move(name), std::move(description)};
  // Relies on the object codes from PARAM_DISPLAY to PARAM_DRAWABLE being consecutive.
  // PARAM_LAYER_STRICT comes after them, so it does not accept "none".
  definition.none_ok = type >= PARAM_DISPLAY && type <= PARAM_DRAWABLE;
  return definition;
}

bool is_count_type(gint32 type) {
  return type == PARAM_INT32 || type == PARAM_INT16 || type == PARAM_INT8;
}

gint32 count_value(const ProcParam &record) {
  switch (record.type) {
    case PARAM_INT32:
      return record.data.d_int32;
    case PARAM_INT16:
      return record.data.d_int16;
    case PARAM_INT8:
      return record.data.d_int8;
    default:
      return 0;
  }
}

// Arrays carry no length of their own; it is the value of the record just before them. For
// {PARAM_INT32 3, PARAM_STRINGARRAY} and i = 1 this gives 3. The result is -1 when there is no
// preceding record or it is not a count.
gint32 count_before(const ProcParam *records, gint i) {
  if (i <= 0 || !is_count_type(records[i - 1].type)) return -1;
  return count_value(records[i - 1]);
}

bool holds_int32(gint32 type) { return morv_param_holds_int32(type); }

const char *param_type_name(gint32 type) {
  // Indexed by type code, so the order must match the codes from 0 to PARAM_END without gaps.
  static const char *const names[] = {
      "PARAM_INT32",      "PARAM_INT16",        "PARAM_INT8",       "PARAM_FLOAT",
      "PARAM_STRING",     "PARAM_INT32ARRAY",   "PARAM_INT16ARRAY", "PARAM_INT8ARRAY",
      "PARAM_FLOATARRAY", "PARAM_STRINGARRAY",  "PARAM_COLOR",      "PARAM_INT32X4",
      "PARAM_DISPLAY",    "PARAM_IMAGE",        "PARAM_LAYER",      "PARAM_CHANNEL",
      "PARAM_DRAWABLE",   "PARAM_LAYER_STRICT", "PARAM_COLORARRAY", "PARAM_VECTORS",
      "PARAM_PARASITE",   "PARAM_STATUS",       "PARAM_END"};
  if (type < 0 || type > PARAM_END) return "unknown";
  return names[type];
}

const char *proc_type_name(gint32 type) {
  switch (type) {
    case PROC_INTERNAL:
      return "Internal procedure";
    case PROC_PLUG_IN:
      return "Plug-in";
    case PROC_EXTENSION:
      return "Extension";
    case PROC_TEMPORARY:
      return "Temporary procedure";
    default:
      return "unknown";
  }
}

// Builds the return array of a run that has nothing but a status to give: a single record, owned
// by the caller.
ProcParam *status_array(MorvStatus status, gint *nreturn_vals) {
  ProcParam *array = g_new0(ProcParam, 1);
  array[0].type = PARAM_STATUS;
  array[0].data.d_status = status;
  if (nreturn_vals) *nreturn_vals = 1;
  return array;
}

// Makes a deep copy and overwrites the target without freeing it, so the target must own nothing
// beforehand.
void copy_parasite_into(MorvParasite &target, const MorvParasite &source) {
  target.name = g_strdup(source.name);
  target.flags = source.flags;
  target.size = source.size;
  target.data = nullptr;
  if (source.size > 0 && source.data) {
    target.data = g_malloc(source.size);
    std::memcpy(target.data, source.data, source.size);
  } else {
    // A size without data would promise bytes that are not there, so the copy says 0.
    target.size = 0;
  }
}

void clear_parasite(MorvParasite &parasite) {
  g_free(parasite.name);
  g_free(parasite.data);
  // Clearing the pointers makes a second release harmless, as g_free ignores null.
  parasite = MorvParasite{};
}

// Takes the whole array and an index, not just the record, because the length of a string array
// sits in the record before it. Pointers are nulled after freeing, so the record can be filled
// again or released once more.
void release_param_value(ProcParam *params, gint i) {
  ProcParam &record = params[i];
  switch (record.type) {
    case PARAM_STRING:
      g_free(record.data.d_string);
      record.data.d_string = nullptr;
      break;
    case PARAM_INT32ARRAY:
    case PARAM_INT16ARRAY:
    case PARAM_INT8ARRAY:
    case PARAM_FLOATARRAY:
    case PARAM_COLORARRAY:
      // Every array pointer of the union sits at the same place.
      g_free(record.data.d_int32array);
      record.data.d_int32array = nullptr;
      break;
    case PARAM_STRINGARRAY: {
      gchar **strings = record.data.d_stringarray;
      if (!strings) break;
      // The count record must still hold the number the array was made with. With -1, for no
      // count, the strings are not freed, only the array of pointers.
      gint32 count = count_before(params, i);
      for (gint32 j = 0; j < count; ++j) g_free(strings[j]);
      g_free(strings);
      record.data.d_stringarray = nullptr;
      break;
    }
    case PARAM_PARASITE:
      clear_parasite(record.data.d_parasite);
      break;
    default:
      break;  // plain values, PARAM_STATUS and unknown codes own nothing
  }
}

// Moves the declaration into a full Procedure and adds it to the table. Constructing a static
// object of this type is all it takes to register a built-in.
BuiltinRegistrar::BuiltinRegistrar(BuiltinProcedure declared) {
  Procedure procedure;
  procedure.name = std::move(declared.name);
  procedure.blurb = std::move(declared.blurb);
  procedure.help = std::move(declared.help);
  procedure.author = std::move(declared.author);
  procedure.copyright = std::move(declared.copyright);
  procedure.date = std::move(declared.date);
  procedure.proc_type = PROC_INTERNAL;
  procedure.params = std::move(declared.params);
  procedure.returns = std::move(declared.returns);
  procedure.origin = Origin::builtin;
  procedure.builtin = std::move(declared.run);
  add_builtin_procedure(std::move(procedure));
}

ProcCall::ProcCall(const Procedure &procedure, const ProcParam *args)
    : procedure_(procedure), args_(args) {
  gsize n = procedure.returns.size();
  // g_malloc and a fill of the few records, not g_new0: the allocator's zeroing path is the
  // slower one, and every procedure run makes this array.
  values_ = static_cast<ProcParam *>(g_malloc((n + 1) * sizeof(ProcParam)));
  // Record 0 is the status and return value k sits in record k + 1, so two return values make
  // three records. Each must be cleared before use: the setters release the old value first, and
  // in fresh g_malloc memory that would be a stray pointer.
  values_[0] = ProcParam{};
  values_[0].type = PARAM_STATUS;
  for (gsize k = 0; k < n; ++k) {
    values_[k + 1] = ProcParam{};
    values_[k + 1].type = procedure.returns[k].type;
  }
}

ProcCall::~ProcCall() {
  // Null once finish() has handed the array over; otherwise whatever the run has set so far is
  // released here.
  if (values_) destroy_params(values_, static_cast<gint>(procedure_.returns.size() + 1));
}

// An array without a count before it has length 0 here, not the -1 of count_before.
gint32 ProcCall::array_length(int i) const { return std::max<gint32>(count_before(args_, i), 0); }

// The common gate of the setters: checks the index and the declared type, frees what the record
// held and returns it for filling. A mismatch logs a GLib critical and gives null, and the setter
// then does nothing. It also refuses once finish() has taken the array.
ProcParam *ProcCall::value(int i, std::initializer_list<gint32> accepted) {
  g_return_val_if_fail(values_ && i >= 0 && static_cast<gsize>(i) < procedure_.returns.size(),
                       nullptr);
  gint32 type = procedure_.returns[i].type;
  g_return_val_if_fail(std::find(accepted.begin(), accepted.end(), type) != accepted.end(),
                       nullptr);
  ProcParam *record = &values_[i + 1];
  // Has to happen before the setters write the new count, since freeing a string array reads the
  // old one.
  release_param_value(values_, i + 1);
  return record;
}

// Fills the count that belongs to the array at return value i. Nothing happens if the preceding
// return value is not of a count type.
void ProcCall::set_count_before(int i, gint32 count) {
  if (i <= 0 || !is_count_type(procedure_.returns[i - 1].type)) return;
  set_int32(i - 1, count);
}

void ProcCall::set_int32(int i, gint32 v) {
  // The common case first: a record whose value is d_int32 owns nothing to release.
  if (values_ && i >= 0 && static_cast<gsize>(i) < procedure_.returns.size() &&
      morv_param_holds_int32(procedure_.returns[i].type)) {
    values_[i + 1].data.d_int32 = v;
    return;
  }
  // Reached by the narrower integer types and by calls that value() will refuse. The casts below
  // keep just the low bits: 300 stored as PARAM_INT8 becomes 44.
  ProcParam *record =
      value(i, {PARAM_INT32, PARAM_INT16, PARAM_INT8, PARAM_DISPLAY, PARAM_IMAGE, PARAM_LAYER,
                PARAM_CHANNEL, PARAM_DRAWABLE, PARAM_LAYER_STRICT, PARAM_VECTORS, PARAM_STATUS});
  if (!record) return;
  if (record->type == PARAM_INT16)
    record->data.d_int16 = static_cast<gint16>(v);
  else if (record->type == PARAM_INT8)
    record->data.d_int8 = static_cast<guint8>(v);
  else
    record->data.d_int32 = v;
}

void ProcCall::set_float(int i, gdouble v) {
  if (ProcParam *record = value(i, {PARAM_FLOAT})) record->data.d_float = v;
}

void ProcCall::set_string(int i, const gchar *text) {
  if (ProcParam *record = value(i, {PARAM_STRING})) record->data.d_string = g_strdup(text);
}

// Takes ownership of the text where set_string copies it. It is freed even when the record is
// refused, so the caller must not use or free it in either case.
void ProcCall::take_string(int i, gchar *text) {
  if (ProcParam *record = value(i, {PARAM_STRING}))
    record->data.d_string = text;
  else
    g_free(text);
}

void ProcCall::set_int32_array(int i, const gint32 *values, gint32 count) {
  // The array setters share this order: value() releases the old array, then the copy is stored,
  // then the count. A refused record leaves the count as it was.
  if (ProcParam *record = value(i, {PARAM_INT32ARRAY})) {
    record->data.d_int32array = copy_elements(values, count);
    set_count_before(i, count);
  }
}

void ProcCall::set_int16_array(int i, const gint16 *values, gint32 count) {
  if (ProcParam *record = value(i, {PARAM_INT16ARRAY})) {
    record->data.d_int16array = copy_elements(values, count);
    set_count_before(i, count);
  }
}

void ProcCall::set_int8_array(int i, const guint8 *values, gint32 count) {
  if (ProcParam *record = value(i, {PARAM_INT8ARRAY})) {
    record->data.d_int8array = copy_elements(values, count);
    set_count_before(i, count);
  }
}

void ProcCall::set_float_array(int i, const gdouble *values, gint32 count) {
  if (ProcParam *record = value(i, {PARAM_FLOATARRAY})) {
    record->data.d_floatarray = copy_elements(values, count);
    set_count_before(i, count);
  }
}

void ProcCall::set_string_array(int i, const gchar *const *values, gint32 count) {
  ProcParam *record = value(i, {PARAM_STRINGARRAY});
  if (!record) return;
  gint32 n = std::max<gint32>(count, 0);
  // One slot more than the count, so the array is null-terminated as well as counted. With null
  // values the n entries stay null, which release_param_value can free.
  gchar **strings = g_new0(gchar *, n + 1);
  for (gint32 j = 0; j < n && values; ++j) strings[j] = g_strdup(values[j]);
  record->data.d_stringarray = strings;
  set_count_before(i, n);
}

void ProcCall::set_color_array(int i, const RGBColor *values, gint32 count) {
  if (ProcParam *record = value(i, {PARAM_COLORARRAY})) {
    record->data.d_colorarray = copy_elements(values, count);
    set_count_before(i, count);
  }
}

void ProcCall::set_color(int i, const RGBColor &color) {
  if (ProcParam *record = value(i, {PARAM_COLOR})) record->data.d_color = color;
}

void ProcCall::set_int32x4(int i, const gint32 values[4]) {
  // The size is taken from the record's member because the parameter `values` is really a pointer,
  // whose sizeof would be that of a pointer.
  if (ProcParam *record = value(i, {PARAM_INT32X4}))
    std::memcpy(record->data.d_int32x4, values, sizeof record->data.d_int32x4);
}

void ProcCall::set_parasite(int i, const MorvParasite &parasite) {
  if (ProcParam *record = value(i, {PARAM_PARASITE}))
    copy_parasite_into(record->data.d_parasite, parasite);
}

// A refusal of the memory budget during this run (left by a host function it called, say) is
// why it fails: its message goes on a line of its own after the procedure's.
MorvStatus ProcCall::fail(const std::string &message, MorvStatus status) {
  // The status is passed back so that a run function can write `return call.fail(...)`. Values
  // already set are left alone; finish() does not return them for a status other than success.
  set_pdb_error(memory_reason(message));
  return status;
}

ProcParam *ProcCall::finish(MorvStatus status, gint *nreturn_vals) {
  // A failed run gives a lone status record. The values set before the failure stay in values_ and
  // are released by the destructor.
  if (status != STATUS_SUCCESS) return status_array(status, nreturn_vals);
  ProcParam *values = values_;
  // Ownership passes to the caller. Without this the destructor would free the array that is being
  // returned.
  values_ = nullptr;
  values[0].data.d_status = STATUS_SUCCESS;
  *nreturn_vals = static_cast<gint>(procedure_.returns.size() + 1);
  return values;
}

namespace {

// Out of line: most arrays hold only plain values, and the loop over them stays short.
G_GNUC_NO_INLINE void release_owned_values(ProcParam *params, gint from, gint nparams) {
  // Going forward is fine for string arrays: their count record owns nothing and is still intact
  // when the array after it is released.
  for (gint i = from; i < nparams; ++i)
    if (owns_memory(params[i].type)) release_param_value(params, i);
}

// destroy_params, inline in morv_destroy_params too: every run's caller releases two arrays.
inline void release_array(ProcParam *params, gint nparams) {
  if (!params) return;
  for (gint i = 0; i < nparams; ++i) {
    if (owns_memory(params[i].type)) {
      // The records before i own nothing, so the helper starts at i and finishes the rest. The
      // break keeps this loop from releasing them again.
      release_owned_values(params, i, nparams);
      break;
    }
  }
  g_free(params);
}

}  // namespace

void destroy_params(ProcParam *params, gint nparams) { release_array(params, nparams); }

}  // namespace hostsim

extern "C" {

void morv_destroy_params(ProcParam *params, gint nparams) try {
  // The result of enter_always is not tested, unlike that of enter() elsewhere: the memory is
  // released in any case.
  hostsim::enter_always(__func__, params, nparams);
  hostsim::release_array(params, nparams);
}
HOSTSIM_CATCH()

void morv_destroy_paramdefs(ProcParamDef *paramdefs, gint nparams) try {
  hostsim::enter_always(__func__, paramdefs, nparams);
  if (!paramdefs) return;
  // In a packed block the texts lie inside the same allocation, so freeing them one by one would
  // pass g_free pointers it never gave out. The test uses nparams to find the end of the
  // definitions, so it must be the count the array was handed out with.
  if (hostsim::is_packed_defs(paramdefs, nparams)) {
    g_free(paramdefs);
    return;
  }
  for (gint i = 0; i < nparams; ++i) {
    g_free(paramdefs[i].name);
    g_free(paramdefs[i].description);
  }
  g_free(paramdefs);
}
HOSTSIM_CATCH()

}  // extern "C"
