// Description of a Python class and its process-wide type object, built once from that
// description and registered in the module and its __all__.
#pragma once

#include <span>
#include <string>

#include "python.hpp"
#include "ref.hpp"

namespace brenmar_tovask::python {

struct MethodDescription {
  const char* name;
  PyCFunction entry;
  int flags;  // METH_VARARGS | METH_KEYWORDS or METH_NOARGS
  const char* text_signature;
  const char* doc;  // body only; the name and signature are put in front of it
};

struct ClassDescription {
  const char* name;
  const char* text_signature;
  const char* doc;
  Py_ssize_t basic_size;
  newfunc constructor;
  destructor dealloc;
  std::span<const MethodDescription> methods;
};

// A METH_VARARGS | METH_KEYWORDS entry as the method table stores it.
inline PyCFunction as_method(PyCFunctionWithKeywords entry) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(entry));
}

// The cells of one class: its type object, its published doc and its method table. Each is
// filled at most once, is never emptied and lives until the process ends.
class ClassObject {
 public:
  explicit constexpr ClassObject(const ClassDescription& description) noexcept
      : description_(description) {}
  ClassObject(const ClassObject&) = delete;
  ClassObject& operator=(const ClassObject&) = delete;

  const char* name() const noexcept { return description_.name; }

  // The type object, created on first use. A failure raises RuntimeError "An error occurred
  // while initializing class <name>" whose __cause__ is the failure.
  PyTypeObject* type();

  // The type object for the check of `self`: a failure to create it is printed to stderr and
  // becomes a fatal internal error.
  PyTypeObject* type_for_self_check();

  // Adds the class to the module under its name and appends the name to __all__.
  void add_to_module(PyObject* module);

 private:
  // "<name><signature>\n--\n\n<doc>", built on first use.
  const std::string& published_doc();
  PyMethodDef* method_table();
  OwnedRef create_type();

  const ClassDescription& description_;
  PyObject* type_ = nullptr;
  const std::string* published_doc_ = nullptr;
  PyMethodDef* methods_ = nullptr;
};

}  // namespace brenmar_tovask::python
