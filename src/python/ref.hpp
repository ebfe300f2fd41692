// Owned references to Python objects.
#pragma once

#include <utility>

#include "python.hpp"

namespace brenmar_tovask::python {

// A daemon thread that reaches for the interpreter lock while the interpreter exits is ended
// there (CPython 3.8 to 3.13 call pthread_exit), and that unwinds our frames by force, without
// the lock. Our frames therefore drop no references once the interpreter is being finalized,
// and where such an unwind is caught the thread stops for good instead, as CPython 3.14 makes
// such threads do: the process is ending.
[[noreturn]] void park_exiting_thread() noexcept;

// Py_DECREF of a reference that may be the last one, unless the interpreter is being
// finalized (the object is then left alone).
void drop_last_reference(PyObject* object) noexcept;

// Py_DECREF, unless the interpreter is being finalized (the object is then left alone).
inline void drop_reference(PyObject* object) noexcept {
  if (object == nullptr) return;
  // Not the last reference: no __del__ can run, and no frame of ours is unwinding by force
  // while the interpreter is initialized.
  if (Py_REFCNT(object) > 1 && Py_IsInitialized()) {
    Py_DECREF(object);
  } else {
    drop_last_reference(object);
  }
}

// One strong reference, dropped on destruction. Move-only; built only by its named
// constructors so that a raw pointer never turns into ownership by accident.
class OwnedRef {
 public:
  OwnedRef() noexcept = default;
  // Takes over a new reference (may be null).
  static OwnedRef steal(PyObject* object) noexcept { return OwnedRef(object); }
  // Takes a new reference of its own to an object someone else holds.
  static OwnedRef new_reference(PyObject* object) noexcept {
    Py_XINCREF(object);
    return OwnedRef(object);
  }

  OwnedRef(OwnedRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  OwnedRef& operator=(OwnedRef&& other) noexcept {
    if (this != &other) {
      drop_reference(std::exchange(object_, std::exchange(other.object_, nullptr)));
    }
    return *this;
  }
  OwnedRef(const OwnedRef&) = delete;
  OwnedRef& operator=(const OwnedRef&) = delete;
  ~OwnedRef() { drop_reference(object_); }

  PyObject* get() const noexcept { return object_; }
  explicit operator bool() const noexcept { return object_ != nullptr; }
  // Hands the reference to the caller (for a C API return value or a stealing call).
  [[nodiscard]] PyObject* release() noexcept { return std::exchange(object_, nullptr); }

 private:
  explicit OwnedRef(PyObject* object) noexcept : object_(object) {}
  PyObject* object_ = nullptr;
};

}  // namespace brenmar_tovask::python
