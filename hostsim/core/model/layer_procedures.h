// The shapes of the layer and channel procedures: set one value of an item, read one value.
#ifndef HOSTSIM_CORE_LAYER_PROCEDURES_H
#define HOSTSIM_CORE_LAYER_PROCEDURES_H

#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "hostsim/core/model/image_common.h"

namespace hostsim {

// Builds the records of procedures that have one of three plain shapes, so that a caller supplies
// texts, parameters and a function pointer but no handler. Argument 0 is the item's ID in all
// three. The handlers work through run_operation, where false, or a query without a value, means a
// refusal. The value type picks the float or the integer accessors at compile time.
template <typename Value>
Value value_arg(ProcCall &call, int i) {
  if constexpr (std::is_floating_point_v<Value>)
    return call.float_(i);
  else
    return call.int32(i);
}

// (item, value) -> nothing: `operation` changes the item, false with a refusal.
template <typename Value>
BuiltinProcedure set_procedure(const char *name, const char *blurb, const char *help,
                               ParamSpec item, ParamSpec value, bool (*operation)(gint32, Value)) {
  // The lambda keeps its own copy of the function pointer, so it can run after this function has
  // returned.
  return {name, blurb, help, {std::move(item), std::move(value)}, {}, [operation](ProcCall &call) {
            return run_operation(call,
                                 [&] { return operation(call.id(0), value_arg<Value>(call, 1)); });
          }};
}

// (item) -> value: `query` reads it, nothing with a refusal.
template <typename Value>
BuiltinProcedure get_procedure(const char *name, const char *blurb, const char *help,
                               ParamSpec item, ParamSpec result,
                               std::optional<Value> (*query)(gint32)) {
  return {name, blurb, help, {std::move(item)}, {std::move(result)}, [query](ProcCall &call) {
            // Filled through a reference while run_operation runs the lambda; has_value turns an
            // empty answer into a refusal.
            std::optional<Value> value;
            MorvStatus status = run_operation(call, [&] {
              value = query(call.id(0));
              return value.has_value();
            });
            // Has to come before the result is set, because `value` is empty when the query
            // refused.
            if (status != STATUS_SUCCESS) return status;
            if constexpr (std::is_floating_point_v<Value>)
              call.set_float(0, *value);
            else
              call.set_int32(0, gint32(*value));
            return status;
          }};
}

// (item) -> nothing.
inline BuiltinProcedure item_procedure(const char *name, const char *blurb, const char *help,
                                       ParamSpec item, bool (*operation)(gint32)) {
  return {name, blurb, help, {std::move(item)}, {}, [operation](ProcCall &call) {
            return run_operation(call, [&] { return operation(call.id(0)); });
          }};
}

inline ParamSpec float_param(const char *name, const char *description) {
  return {PARAM_FLOAT, name, description};
}

}  // namespace hostsim

#endif
