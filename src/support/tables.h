// Entries of method and attribute tables and keyword lists. Each entry takes only a function
// of the exact signature its flags promise, with any object record as `self`; the one cast
// the interpreter's generic pointer types need is made here.
#ifndef MORV_MODULE_TABLES_H
#define MORV_MODULE_TABLES_H

#include <structmember.h>
#include "support/morv_compat.h"

#include <cstddef>
#include <type_traits>

namespace morv {
namespace tables {

// The record a function takes as `self`, deduced only from the exact signatures.
template <typename Self>
Self *method_self(PyObject *(*)(Self *, PyObject *));
template <typename Self>
Self *keywords_self(PyObject *(*)(Self *, PyObject *, PyObject *));
template <typename Self>
Self *getter_self(PyObject *(*)(Self *, void *));
template <typename Self>
Self *setter_self(int (*)(Self *, PyObject *, void *));

template <auto function>
using MethodSelf = std::remove_pointer_t<decltype(method_self(function))>;
template <auto function>
using KeywordsSelf = std::remove_pointer_t<decltype(keywords_self(function))>;
template <auto function>
using GetterSelf = std::remove_pointer_t<decltype(getter_self(function))>;
template <auto function>
using SetterSelf = std::remove_pointer_t<decltype(setter_self(function))>;

// Forwarders of the interpreter's signatures to the function, `self` cast to its record.
template <auto function>
PyObject *call_method(PyObject *self, PyObject *args) {
  return function(reinterpret_cast<MethodSelf<function> *>(self), args);
}

template <auto function>
PyObject *call_keywords(PyObject *self, PyObject *args, PyObject *kwargs) {
  return function(reinterpret_cast<KeywordsSelf<function> *>(self), args, kwargs);
}

template <auto function>
PyObject *call_getter(PyObject *self, void *closure) {
  return function(reinterpret_cast<GetterSelf<function> *>(self), closure);
}

template <auto function>
int call_setter(PyObject *self, PyObject *value, void *closure) {
  return function(reinterpret_cast<SetterSelf<function> *>(self), value, closure);
}

}  // namespace tables

// An entry's help text starts, for a method, with its call and a blank line. Drawables,
// layers and channels carry none: their entries leave it out.

// A method called without arguments: (self, null).
template <auto function>
constexpr PyMethodDef noargs(const char *name, const char *doc = nullptr) {
  return {name, tables::call_method<function>, METH_NOARGS, doc};
}

// A method called with a tuple of positional arguments.
template <auto function>
constexpr PyMethodDef varargs(const char *name, const char *doc = nullptr) {
  return {name, tables::call_method<function>, METH_VARARGS, doc};
}

// A method called with positional arguments and a keyword dictionary. The interpreter calls it
// with that signature; the table holds it as the generic PyCFunction, through void (*)(void).
template <auto function>
PyMethodDef keywords(const char *name, const char *doc = nullptr) {
  auto *generic = reinterpret_cast<void (*)(void)>(tables::call_keywords<function>);
  return {name, reinterpret_cast<PyCFunction>(generic), METH_VARARGS | METH_KEYWORDS, doc};
}

// A read-only attribute; `closure` reaches the getter.
template <auto get>
PyGetSetDef attribute(const char *name, const char *doc = nullptr, void *closure = nullptr) {
  return {const_cast<char *>(name), tables::call_getter<get>, nullptr, const_cast<char *>(doc),
          closure};
}

// A read-write attribute; `closure` reaches the getter and the setter.
template <auto get, auto set>
PyGetSetDef attribute(const char *name, const char *doc = nullptr, void *closure = nullptr) {
  return {const_cast<char *>(name), tables::call_getter<get>, tables::call_setter<set>,
          const_cast<char *>(doc), closure};
}

// A read-only member of a record, of the kind its field's type gives: an object or an int.
template <typename Record, typename Field>
PyMemberDef read_only_member(const char *name, Field Record::*field, const char *doc) {
  static_assert(std::is_same_v<Field, PyObject *> || std::is_same_v<Field, int>,
                "a member is an object or an int");
  static const Record probe{};
  const auto offset =
      reinterpret_cast<const char *>(&(probe.*field)) - reinterpret_cast<const char *>(&probe);
  return {const_cast<char *>(name), std::is_same_v<Field, PyObject *> ? T_OBJECT : T_INT,
          Py_ssize_t(offset), READONLY, const_cast<char *>(doc)};
}

// The names of PyArg_ParseTupleAndKeywords, which takes them as char ** but only reads them;
// the closing null is added here.
template <std::size_t count>
struct KeywordList {
  const char *names[count + 1];
  operator char **() const { return const_cast<char **>(names); }
};

template <typename... Names>
constexpr KeywordList<sizeof...(Names)> keyword_list(Names... names) {
  return {{names..., nullptr}};
}

}  // namespace morv

#endif
