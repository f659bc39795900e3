// Owners of Python references for every extension module of the tree (morv, its sibling
// modules, the stand-in modules and the host's control module). Depends on Python.h only.
#ifndef MORV_PYREF_H
#define MORV_PYREF_H

#include "support/morv_compat.h"

#include <utility>

namespace morv {

// Owns one Python reference; releases it when it goes out of scope.
class PyRef {
 public:
  PyRef() = default;
  explicit PyRef(PyObject *owned) : object_(owned) {}
  PyRef(const PyRef &) = delete;
  PyRef &operator=(const PyRef &) = delete;
  PyRef(PyRef &&other) noexcept : object_(other.release()) {}
  PyRef &operator=(PyRef &&other) noexcept {
    reset(other.release());
    return *this;
  }
  ~PyRef() { Py_XDECREF(object_); }

  static PyRef borrowed(PyObject *object) {
    Py_XINCREF(object);
    return PyRef(object);
  }

  PyObject *get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  // Hands the reference to the caller, e.g. as a function's result.
  PyObject *release() { return std::exchange(object_, nullptr); }
  void reset(PyObject *owned = nullptr) {
    PyObject *old = std::exchange(object_, owned);
    Py_XDECREF(old);
  }

 private:
  PyObject *object_ = nullptr;
};

// Owns the pending exception, taken out of the interpreter at construction (type, value and
// traceback may each be null). It is dropped at scope exit unless restore() puts it back.
class FetchedError {
 public:
  FetchedError() {
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    type_.reset(type);
    value_.reset(value);
    traceback_.reset(traceback);
  }
  FetchedError(const FetchedError &) = delete;
  FetchedError &operator=(const FetchedError &) = delete;

  // Makes the value an instance of the type, as PyErr_NormalizeException does.
  void normalize() {
    PyObject *type = type_.release(), *value = value_.release(), *traceback = traceback_.release();
    PyErr_NormalizeException(&type, &value, &traceback);
    type_.reset(type);
    value_.reset(value);
    traceback_.reset(traceback);
  }
  // Makes the exception pending again; this owner is empty afterwards.
  void restore() { PyErr_Restore(type_.release(), value_.release(), traceback_.release()); }

  PyObject *type() const { return type_.get(); }
  PyObject *value() const { return value_.get(); }
  PyObject *traceback() const { return traceback_.get(); }

 private:
  PyRef type_, value_, traceback_;
};

}  // namespace morv

#endif
