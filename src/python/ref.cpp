#include "ref.hpp"

#include <cxxabi.h>
#include <unistd.h>

namespace brenmar_tovask::python {

void park_exiting_thread() noexcept {
  for (;;) ::pause();
}

void drop_last_reference(PyObject* object) noexcept {
  // Once the interpreter is being finalized, the only frames of ours still unwinding are those
  // of a thread it is ending, without the interpreter lock.
  if (!Py_IsInitialized()) return;
  try {
    Py_DECREF(object);  // may run a __del__
  } catch (const abi::__forced_unwind&) {
    park_exiting_thread();
  }
}

}  // namespace brenmar_tovask::python
