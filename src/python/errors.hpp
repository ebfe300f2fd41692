// Errors at the Python boundary: the "error already set" exception, fetching a pending error,
// the internal-error exception and the catch ladder of every C entry point.
#pragma once

#include <cxxabi.h>

#include <string>
#include <string_view>

#include "exception_state.hpp"
#include "python.hpp"
#include "ref.hpp"

namespace brenmar_tovask::python {

// Thrown when a Python error is already set in the interpreter; caught at the boundary,
// which then returns NULL / -1 and leaves that error in place.
struct PythonErrorSet {};

// NULL means a Python error is set: throw PythonErrorSet. Otherwise take over the reference.
inline OwnedRef check(PyObject* new_reference) {
  if (new_reference == nullptr) throw PythonErrorSet{};
  return OwnedRef::steal(new_reference);
}

// -1 means a Python error is set.
inline void check_status(int status) {
  if (status == -1) throw PythonErrorSet{};
}

// Sets an exception of `type` with a UTF-8 message (invalid bytes are replaced) and throws.
[[noreturn]] void throw_error(PyObject* type, std::string_view message);

// A Python str made from UTF-8 text, invalid bytes replaced.
OwnedRef make_str(std::string_view text);

// str(object) as UTF-8, or nothing when it cannot be had (the error is cleared).
bool str_of(PyObject* object, std::string& out);

// A pending Python error taken out of the interpreter, normalised (value is an exception
// instance carrying its traceback).
class FetchedError {
 public:
  // Takes the pending error; a SystemError stands in when none is pending. When the error is the
  // internal-error exception (raised by Python code that a conversion ran), the fatal internal
  // error resumes: a notice and the Python traceback go to stderr, and FatalError is thrown
  // with the exception's message. No second report is written.
  static FetchedError fetch();

  PyObject* type() const noexcept { return type_.get(); }
  PyObject* value() const noexcept { return value_.get(); }
  // Puts the error back as the interpreter's pending error.
  void restore() &&;

 private:
  OwnedRef type_;
  OwnedRef value_;
  OwnedRef traceback_;
};

// The internal-error exception type, created on first use; NULL with an error set on failure.
PyObject* internal_error_type() noexcept;

// PyErr_WriteUnraisable(nullptr), which runs the unraisable hook.
void write_unraisable() noexcept;

// Turns the exception being handled into the interpreter's pending error:
// PythonErrorSet keeps the error already set, FatalError becomes the internal-error exception,
// std::bad_alloc a MemoryError, anything else a reported fatal internal error. Call only from
// inside a catch block.
void set_error_from_current_exception() noexcept;

// The entry guard of a C entry point that returns a new reference or NULL: no C++ exception
// leaves it.
template <class Body>
PyObject* guarded(Body&& body) noexcept {
  prepare_exception_state();
  try {
    return body().release();
  } catch (const abi::__forced_unwind&) {
    park_exiting_thread();  // the interpreter is ending this thread (see ref.hpp)
  } catch (...) {
    set_error_from_current_exception();
    return nullptr;
  }
}

// The entry guard of a C entry point that cannot report an error (deallocation): the error goes to
// PyErr_WriteUnraisable.
template <class Body>
void guarded_unraisable(Body&& body) noexcept {
  prepare_exception_state();
  try {
    body();
  } catch (const abi::__forced_unwind&) {
    park_exiting_thread();
  } catch (...) {
    // Deallocation may run while another error is pending; that one must survive.
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    set_error_from_current_exception();
    write_unraisable();
    PyErr_Restore(type, value, traceback);
  }
}

}  // namespace brenmar_tovask::python
