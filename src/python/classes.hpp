// The Python classes of the module: one registration function and one type-object lookup each.
#pragma once

#include "python.hpp"

namespace brenmar_tovask::python {

// Registers the class in the module and its __all__; throws PythonErrorSet on failure.
void add_selection_class(PyObject* module);
// The class's type object for the check of `self`, borrowed from its cell.
PyTypeObject* selection_type_object();
void add_typicality_class(PyObject* module);
PyTypeObject* typicality_type_object();
void add_two_dim_embedding_class(PyObject* module);
PyTypeObject* two_dim_embedding_type_object();

}  // namespace brenmar_tovask::python
