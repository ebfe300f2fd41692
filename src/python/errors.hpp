// Errors at the Python boundary: the "error already set" exception, fetching a pending error,
// the internal-error exception and the catch ladder of every C entry point.
#pragma once

#include <cxxabi.h>

#include <exception>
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
PyObject* internal_error_type();

// The exception a catch block handles, taken out of the block so that the Python work of raising
// it comes after: no Python code may run inside a catch block. A thread that the interpreter
// ends while it runs Python code is unwound by force (see ref.hpp), and libstdc++ cannot catch
// that unwind while another exception is being handled; it would end the process instead.
class CaughtException {
 public:
  // Call only inside a catch block.
  static CaughtException current() noexcept;

  // Makes it the interpreter's pending error: PythonErrorSet keeps the error already set,
  // FatalError becomes the internal-error exception, std::bad_alloc a MemoryError, anything else
  // a reported fatal internal error. Call outside any catch block. Raising runs Python code; a
  // thread ended there stops (see `stopping_if_ended`).
  void raise() const noexcept;

 private:
  enum class Kind { python_error_set, fatal, no_memory, unreported };
  std::exception_ptr held_;  // keeps the message alive
  Kind kind_ = Kind::python_error_set;
  const char* message_ = nullptr;
};

// The entry guard of a C entry point that returns a new reference or NULL: no C++ exception
// leaves it.
template <class Body>
PyObject* guarded(Body&& body) noexcept {
  prepare_exception_state();
  CaughtException failure;
  try {
    return body().release();
  } catch (const abi::__forced_unwind&) {
    park_exiting_thread();  // the interpreter is ending this thread (see ref.hpp)
  } catch (...) {
    failure = CaughtException::current();
  }
  failure.raise();
  return nullptr;
}

// The entry guard of a C entry point that cannot report an error (deallocation): the error goes to
// PyErr_WriteUnraisable.
template <class Body>
void guarded_unraisable(Body&& body) noexcept {
  prepare_exception_state();
  CaughtException failure;
  try {
    body();
    return;
  } catch (const abi::__forced_unwind&) {
    park_exiting_thread();
  } catch (...) {
    failure = CaughtException::current();
  }
  // Deallocation may run while another error is pending; that one must survive.
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  failure.raise();
  stopping_if_ended([] { PyErr_WriteUnraisable(nullptr); });  // runs the unraisable hook
  PyErr_Restore(type, value, traceback);
}

}  // namespace brenmar_tovask::python
