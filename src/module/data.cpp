// Procedure data: bytes a plug-in stores in the host under an identifier and reads back later,
// through the host's two data procedures.
#include "module/functions.h"
#include "support/common.h"

namespace morv {

PyObject *set_data(PyObject *, PyObject *args) {
  const char *identifier;
  DataArg data;
  if (!PyArg_ParseTuple(args, "s" MORV_DATA_FORMAT ":set_data", &identifier,
                        MORV_DATA_TARGETS(data)))
    return nullptr;
  if (!data.fits_int()) return nullptr;
  ProcedureResults results = run_host_procedure(
      "morv-procedural-db-set-data", static_cast<gint>(PARAM_STRING), identifier,
      static_cast<gint>(PARAM_INT32), static_cast<gint32>(data.length()),
      static_cast<gint>(PARAM_INT8ARRAY), reinterpret_cast<const guint8 *>(data.data()));
  if (results.status() != STATUS_SUCCESS) return raise_error("error occurred while storing");
  return none();
}

PyObject *get_data(PyObject *, PyObject *args) {
  const char *identifier;
  if (!PyArg_ParseTuple(args, "s:get_data", &identifier)) return nullptr;
  ProcedureResults results = run_host_procedure("morv-procedural-db-get-data",
                                                static_cast<gint>(PARAM_STRING), identifier);
  const ProcParam *length = results.record(1);
  const ProcParam *bytes = results.record(2);
  // Records missing or a length the array cannot hold count as no data.
  if (results.status() != STATUS_SUCCESS || !length || !bytes || length->data.d_int32 < 0 ||
      (length->data.d_int32 > 0 && !bytes->data.d_int8array))
    return raise_error("no data for id");
  return morv_bytes_from(reinterpret_cast<const char *>(bytes->data.d_int8array),
                         length->data.d_int32);
}

}  // namespace morv
