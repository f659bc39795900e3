// The messages the host has shown (hostsim/messages.h), for the control module.
#include "support/morv_compat.h"

#include "hostsim/messages.h"
#include "hostsim_module.h"

namespace hostsim_py {
namespace {

PyObject *py_messages(PyObject *, PyObject *) { return string_list(hostsim::shown_messages()); }

PyMethodDef message_methods[] = {
    {"messages", py_messages, METH_NOARGS,
     "messages() -> the texts the host has shown on standard error since the last reset (its own "
     "and the plug-in's morv_message), oldest first"},
    {nullptr, nullptr, 0, nullptr},
};

const MethodSection message_section(message_methods);

}  // namespace
}  // namespace hostsim_py
