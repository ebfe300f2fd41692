// Description of a Python class and its process-wide type object, built once from that
// description and registered in the module and its __all__.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "binding.hpp"
#include "python.hpp"
#include "ref.hpp"

namespace brenmar_tovask::python {

// One entry of a method table. Its name and text signature come from the method's parameter
// declaration, its flags from the kind of entry.
struct MethodDescription {
  // A METH_VARARGS | METH_KEYWORDS entry.
  template <std::size_t N>
  MethodDescription(const Parameters<N>& declared, PyCFunctionWithKeywords entry,
                    const char* doc) noexcept
      : name(declared.callable),
        parameters(declared.names),
        entry(reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(entry))),
        flags(METH_VARARGS | METH_KEYWORDS),
        doc(doc) {}
  // A METH_NOARGS entry.
  MethodDescription(const Parameters<0>& declared, PyCFunction entry, const char* doc) noexcept
      : name(declared.callable), entry(entry), flags(METH_NOARGS), doc(doc) {}

  const char* name;
  std::span<const char* const> parameters;
  PyCFunction entry;
  int flags;
  const char* doc;  // body only; the name and signature are put in front of it
};

// A class: its name and text signature come from its constructor's parameter declaration.
struct ClassDescription {
  template <std::size_t N>
  ClassDescription(const Parameters<N>& constructor_parameters, const char* doc,
                   Py_ssize_t basic_size, newfunc constructor, destructor dealloc,
                   std::span<const MethodDescription> methods) noexcept
      : name(constructor_parameters.class_name),
        parameters(constructor_parameters.names),
        doc(doc),
        basic_size(basic_size),
        constructor(constructor),
        dealloc(dealloc),
        methods(methods) {}

  const char* name;
  std::span<const char* const> parameters;  // of the constructor
  const char* doc;
  Py_ssize_t basic_size;
  newfunc constructor;
  destructor dealloc;
  std::span<const MethodDescription> methods;
};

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
