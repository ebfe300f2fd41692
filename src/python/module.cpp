// Start-up of the extension module: the exported init function and the module body.
#include "classes.hpp"
#include "errors.hpp"
#include "python.hpp"
#include "ref.hpp"
#include "texts.hpp"

namespace brenmar_tovask::python {
namespace {

// Filled by the first successful initialisation; never emptied.
PyObject* g_module = nullptr;

PyModuleDef g_module_definition = {
    PyModuleDef_HEAD_INIT,
    texts::kModuleName,
    texts::kModuleDoc,
    0,        // no per-module state
    nullptr,  // no module-level functions
    nullptr,  // no slots: single-phase initialisation
    nullptr,
    nullptr,
    nullptr,
};

PyObject* exit_hook(PyObject*, PyObject*) {
  note_finalizing_thread();
  Py_INCREF(Py_None);
  return Py_None;
}

PyMethodDef g_exit_hook_definition = {texts::kExitHookName, exit_hook, METH_NOARGS, nullptr};

// Registers the hook that tells references on the thread that finalizes the interpreter from
// those of threads it ends (see ref.hpp).
void register_exit_hook() {
  OwnedRef hook = check(PyCFunction_NewEx(&g_exit_hook_definition, nullptr, nullptr));
  OwnedRef atexit = check(PyImport_ImportModule("atexit"));
  check(PyObject_CallMethod(atexit.get(), "register", "O", hook.get()));
}

// Classes in registration order; the first failure ends the body.
void module_init(PyObject* module) {
  add_selection_class(module);
  add_typicality_class(module);
  add_two_dim_embedding_class(module);
}

OwnedRef initialise_module() {
  // The module keeps process-wide state (type objects, the module cell), so it is set up once.
  if (g_module != nullptr) throw_error(PyExc_ImportError, texts::kSecondInitialisation);
  OwnedRef module = check(PyModule_Create2(&g_module_definition, PYTHON_ABI_VERSION));
  register_exit_hook();
  module_init(module.get());
  g_module = OwnedRef::new_reference(module.get()).release();
  return module;
}

}  // namespace
}  // namespace brenmar_tovask::python

PyMODINIT_FUNC PyInit_brenmar_tovask() {
  return brenmar_tovask::python::guarded(brenmar_tovask::python::initialise_module);
}
