/*
 * Moves errors between C++ exceptions and the interpreter's error indicator. throw_error and check
 * set a Python error and throw PythonErrorSet, and FetchedError takes the pending error off,
 * normalised, so it can be restored later. CaughtException classifies an in-flight C++ exception
 * so that raise() can turn it back into a Python error. A process-wide internal-error type,
 * derived from BaseException and created on first use, carries fatal messages; fetching an error
 * of that type never returns but prints it and rethrows it as FatalError.
 */
#include "errors.hpp"

#include <cstdio>
#include <new>
#include <source_location>

#include "fatal_error.hpp"
#include "texts.hpp"

namespace brenmar_tovask::python {
namespace {

// Filled once, never emptied.
PyObject* g_internal_error_type = nullptr;

// Raises the internal-error exception carrying `message` as its single argument. If that fails,
// the failure's own error stays pending.
void raise_internal_error(std::string_view message) noexcept {
  // Set only by an exception other than PythonErrorSet or forced unwind; the memory-error fallback
  // then runs outside the catch blocks.
  bool failed_otherwise = false;
  try {
    PyObject* type = internal_error_type();
    // A null type means creating it failed, and that error stays pending.
    if (type == nullptr) return;
    OwnedRef text = make_str(message);
    OwnedRef exception = check(PyObject_CallFunctionObjArgs(type, text.get(), nullptr));
    PyErr_SetObject(type, exception.get());
  } catch (const PythonErrorSet&) {
  } catch (const abi::__forced_unwind&) {
    // A forced unwind from thread cancellation goes to park_exiting_thread rather than to the
    // generic catch below.
    park_exiting_thread();
  } catch (...) {
    failed_otherwise = true;
  }
  if (failed_otherwise) stopping_if_ended(PyErr_NoMemory);
}

// An exception that did not come through `fatal` has not been reported yet.
void report_and_raise(const char* message,
                      std::source_location where = std::source_location::current()) noexcept {
  // Reporting is best-effort: if it throws, the internal error is still raised.
  try {
    report_fatal(message, where);
  } catch (...) {
  }
  raise_internal_error(message);
}

[[noreturn]] void resume_fatal_error(OwnedRef type, OwnedRef value, OwnedRef traceback) {
  std::fprintf(stderr, "%s\n%s\n", texts::kResumeNotice, texts::kResumeStackTrace);
  std::fflush(stderr);
  // An extra reference keeps the exception alive: PyErr_Restore takes ownership of value and
  // PyErr_PrintEx clears it, yet its str is read afterwards.
  OwnedRef keep = OwnedRef::new_reference(value.get());
  PyErr_Restore(type.release(), value.release(), traceback.release());
  PyErr_PrintEx(0);
  std::string message;
  if (!str_of(keep.get(), message)) message = texts::kResumeUnreadable;
  // The report was written when the error first happened.
  throw FatalError(std::move(message));
}

}  // namespace

void throw_error(PyObject* type, std::string_view message) {
  OwnedRef text = make_str(message);
  PyErr_SetObject(type, text.get());
  throw PythonErrorSet{};
}

OwnedRef make_str(std::string_view text) {
  // With "replace", invalid UTF-8 bytes become U+FFFD instead of making the decode fail.
  return check(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
}

bool str_of(PyObject* object, std::string& out) {
  // A failure at any step is fetched and dropped, so the caller sees false with nothing pending,
  // unless the error is the internal one, which fetch turns into FatalError.
  OwnedRef text = OwnedRef::steal(PyObject_Str(object));
  OwnedRef bytes = text ? OwnedRef::steal(PyUnicode_AsUTF8String(text.get())) : OwnedRef();
  char* data = nullptr;
  Py_ssize_t size = 0;
  if (!bytes || PyBytes_AsStringAndSize(bytes.get(), &data, &size) == -1) {
    FetchedError::fetch();  // discarded
    return false;
  }
  out.assign(data, static_cast<std::size_t>(size));
  return true;
}

FetchedError FetchedError::fetch() {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  // With nothing pending, a SystemError is made up so that a FetchedError always holds an
  // exception.
  if (type == nullptr) {
    PyErr_SetString(PyExc_SystemError, texts::kNoErrorPending);
    PyErr_Fetch(&type, &value, &traceback);
  }
  // Normalising makes value an exception instance, and the traceback is attached to it so that
  // printing or restoring keeps it.
  PyErr_NormalizeException(&type, &value, &traceback);
  if (traceback != nullptr && value != nullptr) PyException_SetTraceback(value, traceback);
  FetchedError error;
  error.type_ = OwnedRef::steal(type);
  error.value_ = OwnedRef::steal(value);
  error.traceback_ = OwnedRef::steal(traceback);
  // An internal error seen here means a fatal failure crossed Python code, so it is resumed as
  // FatalError rather than returned.
  if (g_internal_error_type != nullptr && type == g_internal_error_type) {
    resume_fatal_error(std::move(error.type_), std::move(error.value_),
                       std::move(error.traceback_));
  }
  return error;
}

void FetchedError::restore() && {
  PyErr_Restore(type_.release(), value_.release(), traceback_.release());
}

PyObject* internal_error_type() {
  if (g_internal_error_type == nullptr) {
    PyObject* type = PyErr_NewExceptionWithDoc(texts::kInternalErrorName, texts::kInternalErrorDoc,
                                               PyExc_BaseException, nullptr);
    if (type == nullptr) return nullptr;
    // Creating the type may run Python code; the first one stored stays.
    if (g_internal_error_type == nullptr) {
      g_internal_error_type = type;
    } else {
      Py_DECREF(type);
    }
  }
  return g_internal_error_type;
}

CaughtException CaughtException::current() noexcept {
  CaughtException caught;
  // Must run inside a catch handler, since the bare throw with no current exception calls
  // std::terminate; held_ keeps the exception alive, and the rethrow only classifies it.
  caught.held_ = std::current_exception();
  try {
    throw;
  } catch (const PythonErrorSet&) {
    caught.kind_ = Kind::python_error_set;
  } catch (const FatalError& error) {
    caught.kind_ = Kind::fatal;
    caught.message_ = error.what();
  } catch (const std::bad_alloc&) {
    // Caught before std::exception, of which bad_alloc is a subclass, so it maps to MemoryError.
    caught.kind_ = Kind::no_memory;
  } catch (const std::exception& error) {
    caught.kind_ = Kind::unreported;
    caught.message_ = error.what();
  } catch (...) {
    caught.kind_ = Kind::unreported;
    caught.message_ = texts::kGenericFatal;
  }
  return caught;
}

void CaughtException::raise() const noexcept {
  stopping_if_ended([this] {
    switch (kind_) {
      case Kind::python_error_set:
        // A PythonErrorSet with nothing pending would end the call with no exception set, so a
        // SystemError fills the gap.
        if (PyErr_Occurred() == nullptr) {
          PyErr_SetString(PyExc_SystemError, texts::kNoErrorPending);
        }
        return;
      case Kind::fatal:
        raise_internal_error(message_);
        return;
      case Kind::no_memory:
        PyErr_NoMemory();  // may make a MemoryError, and so collect garbage
        return;
      case Kind::unreported:
        // These were never reported, so they are reported once here and then raised as internal
        // errors.
        report_and_raise(message_);
        return;
    }
  });
}

}  // namespace brenmar_tovask::python
