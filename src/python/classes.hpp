// The Python classes of the module: one registration function each.
#pragma once

#include "python.hpp"

namespace brenmar_tovask::python {

// Registers the class in the module and its __all__; throws PythonErrorSet on failure.
void add_selection_class(PyObject* module);
void add_typicality_class(PyObject* module);
void add_two_dim_embedding_class(PyObject* module);

}  // namespace brenmar_tovask::python
