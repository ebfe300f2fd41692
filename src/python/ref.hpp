// Owned references to Python objects.
#pragma once

#include <cxxabi.h>

#include <utility>

#include "python.hpp"

namespace brenmar_tovask::python {

// A daemon thread that reaches for the interpreter lock while the interpreter exits is ended
// there (CPython 3.8 to 3.13 call pthread_exit), and that unwinds our frames by force, without
// the lock. Such frames must drop no references, and where the unwind is caught the thread stops
// for good instead, as CPython 3.14 makes such threads do: the process is ending.
//
// The thread that finalizes the interpreter keeps the lock and goes on running Python code (the
// last garbage collection, the modules' teardown), which may call us; its calls drop what they
// took. It is known from the exit hook that the module registers with `atexit` at import: the
// interpreter runs those hooks on the finalizing thread just before it begins to finalize.
// Once Py_IsInitialized() is 0, every other thread drops nothing.
//
// Known to remain: a daemon thread that the interpreter ends in the few instructions between
// setting its finalizing flag and clearing Py_IsInitialized() (3.9 and later check the flag before
// waiting for the lock) still drops references; when the hook does not run at exit (atexit's
// list emptied by hand), the finalizing thread drops nothing, and a thread that ran the list by
// hand is taken for it; a thread whose very first call of the module finds no room for its C++
// exception state ends the process; a thread cancelled by pthread_cancel inside a call is
// unwound the same way and waits forever.
[[noreturn]] void park_exiting_thread() noexcept;

// Runs `work`, Python code in a frame that no exception may leave (a destructor, a C entry
// point's guard): a thread that the interpreter ends there stops here for good. `work` throws
// nothing else.
template <class Work>
void stopping_if_ended(Work&& work) noexcept {
  try {
    work();
  } catch (const abi::__forced_unwind&) {
    park_exiting_thread();
  }
}

// Records the calling thread as the one that finalizes the interpreter (the exit hook's body).
void note_finalizing_thread() noexcept;

// Py_DECREF of a reference that may be the last one, unless this thread may drop none: once
// the interpreter is being finalized, only the thread that finalizes it drops references (the
// object is otherwise left alone).
void drop_last_reference(PyObject* object) noexcept;

// Py_DECREF, unless this thread may drop no references (the object is then left alone).
inline void drop_reference(PyObject* object) noexcept {
  if (object == nullptr) return;
  // Not the last reference: no __del__ can run, and no frame of ours is unwinding by force
  // while the interpreter is initialized (but for the window above).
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
