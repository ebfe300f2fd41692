/*
 * Builds a Python heap type on first use from a ClassDescription and keeps it, its docstring and
 * its method table for the rest of the process. type() calls create_type, which builds the
 * published doc and method table, then a slot array and a PyType_Spec, and keeps the first type
 * stored. A creation failure becomes a RuntimeError whose cause is the original error;
 * type_for_self_check turns it into a fatal error instead. add_to_module publishes the type under
 * its name and in __all__, creating that list when it is absent.
 */
#include "class_object.hpp"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "errors.hpp"
#include "fatal_error.hpp"
#include "texts.hpp"

namespace brenmar_tovask::python {
namespace {

// The running interpreter's (major, minor), read once per process.
bool interpreter_at_least(int major, int minor) {
  // Computed on the first call only: a version string beginning "3.10" gives 310, which is below
  // 311. If sscanf reads nothing, both parts stay 0.
  static const int version = [] {
    int found_major = 0;
    int found_minor = 0;
    std::sscanf(Py_GetVersion(), "%d.%d", &found_major, &found_minor);
    return found_major * 100 + found_minor;
  }();
  return version >= major * 100 + minor;
}

}  // namespace

const std::string& ClassObject::published_doc() {
  // Built once and never freed, because create_type hands its c_str to the type's tp_doc slot.
  if (published_doc_ == nullptr) {
    auto doc = std::make_unique<std::string>(texts::doc_with_signature(
        description_.name, texts::constructor_signature(description_.parameters),
        description_.doc));
    // A NUL would cut the C string the type receives, so ValueError is raised; published_doc_
    // stays null and a later call builds the doc again.
    if (doc->find('\0') != std::string::npos) throw_error(PyExc_ValueError, texts::kDocHasNul);
    published_doc_ = doc.release();
  }
  return *published_doc_;
}

PyMethodDef* ClassObject::method_table() {
  if (methods_ == nullptr) {
    // The docs and the table stay alive for the process: the method descriptors point into them.
    auto docs = std::make_unique<std::vector<std::string>>();
    // Reserving up front keeps push_back from reallocating, which would move strings whose c_str
    // the table already points at.
    docs->reserve(description_.methods.size());
    auto table = std::make_unique<std::vector<PyMethodDef>>();
    // One extra entry for the all-null sentinel that ends a PyMethodDef table.
    table->reserve(description_.methods.size() + 1);
    // If building an entry throws, the unique_ptrs free both vectors and methods_ stays null.
    for (const MethodDescription& method : description_.methods) {
      docs->push_back(texts::doc_with_signature(
          method.name, texts::method_signature(method.parameters), method.doc));
      table->push_back(PyMethodDef{method.name, method.entry, method.flags, docs->back().c_str()});
    }
    table->push_back(PyMethodDef{nullptr, nullptr, 0, nullptr});
    docs.release();
    methods_ = table.release()->data();
  }
  return methods_;
}

OwnedRef ClassObject::create_type() {
  const std::string& doc = published_doc();
  PyMethodDef* methods = method_table();

  std::vector<PyType_Slot> slots;
  if (!doc.empty()) slots.push_back({Py_tp_doc, const_cast<char*>(doc.c_str())});
  slots.push_back({Py_tp_base, &PyBaseObject_Type});
  slots.push_back({Py_tp_new, reinterpret_cast<void*>(description_.constructor)});
  slots.push_back({Py_tp_dealloc, reinterpret_cast<void*>(description_.dealloc)});
  slots.push_back({Py_tp_methods, methods});
  slots.push_back({0, nullptr});

  const std::string full_name = texts::type_full_name(description_.name);
  // The spec name gets its own buffer, since the type may keep pointing at it; on 3.11 and later
  // the buffer is freed at scope exit.
  auto name = std::make_unique<char[]>(full_name.size() + 1);
  std::memcpy(name.get(), full_name.c_str(), full_name.size() + 1);

  PyType_Spec type_spec{name.get(), static_cast<int>(description_.basic_size), 0,
                        Py_TPFLAGS_DEFAULT, slots.data()};
  PyObject* type = PyType_FromSpec(&type_spec);
  // Before 3.11 the type keeps pointing into the name, so it must outlive the process.
  if (type != nullptr && !interpreter_at_least(3, 11)) name.release();
  return check(type);
}

PyTypeObject* ClassObject::type() {
  if (type_ != nullptr) return reinterpret_cast<PyTypeObject*>(type_);
  try {
    OwnedRef created = create_type();
    // Creating a type may run Python code; the first one stored stays.
    if (type_ == nullptr) type_ = created.release();
    return reinterpret_cast<PyTypeObject*>(type_);
  } catch (const PythonErrorSet&) {
  }
  // Outside the catch block: it runs Python code (see CaughtException).
  FetchedError cause = FetchedError::fetch();
  OwnedRef message = make_str(texts::initializing_class_failed(description_.name));
  OwnedRef error = check(PyObject_CallFunctionObjArgs(PyExc_RuntimeError, message.get(), nullptr));
  // PyException_SetCause steals its argument, so a fresh reference is passed while cause keeps its
  // own.
  PyException_SetCause(error.get(), OwnedRef::new_reference(cause.value()).release());
  PyErr_SetObject(PyExc_RuntimeError, error.get());
  throw PythonErrorSet{};
}

PyTypeObject* ClassObject::type_for_self_check() {
  try {
    return type();
  } catch (const PythonErrorSet&) {
  }
  // Prints the pending error without setting sys.last_* before the fatal report.
  PyErr_PrintEx(0);
  fatal(texts::type_object_failed(description_.name));
}

void ClassObject::add_to_module(PyObject* module) {
  PyObject* class_type = reinterpret_cast<PyObject*>(type());
  OwnedRef name = make_str(description_.name);
  // A missing __all__ is created as an empty list; any error other than AttributeError propagates.
  OwnedRef all = OwnedRef::steal(PyObject_GetAttrString(module, "__all__"));
  if (!all) {
    if (PyErr_ExceptionMatches(PyExc_AttributeError) == 0) throw PythonErrorSet{};
    PyErr_Clear();
    all = check(PyList_New(0));
    check_status(PyObject_SetAttrString(module, "__all__", all.get()));
  }
  // An existing __all__ that is not a list makes PyList_Append fail, and that failure is treated
  // as fatal rather than as a Python error.
  if (PyList_Append(all.get(), name.get()) == -1) {
    PyErr_Clear();
    fatal(texts::kAppendToAll);
  }
  check_status(PyObject_SetAttr(module, name.get(), class_type));
}

}  // namespace brenmar_tovask::python
