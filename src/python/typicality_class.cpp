// The Python class `Typicality`: a thin shell around the engine's Typicality record.
#include <array>
#include <utility>

#include "binding.hpp"
#include "class_object.hpp"
#include "classes.hpp"
#include "conversions.hpp"
#include "errors.hpp"
#include "instance.hpp"
#include "typicality.hpp"

namespace brenmar_tovask::python {
namespace {

using TypicalityObject = Instance<Typicality>;

constexpr Parameters<1> kNewParameters{"Typicality", "__new__", {"embeddings"}};
constexpr Parameters<1> kCalculateParameters{
    "Typicality", "calculate_typicality", {"num_nearest_neighbors"}};

extern ClassObject g_typicality_class;

PyObject* typicality_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
  return new_from_embeddings<Typicality>(kNewParameters, type, args, kwargs);
}

PyObject* calculate_typicality(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return guarded([&] {
    auto [k_arg] = bind(kCalculateParameters, args, kwargs);
    SharedBorrow<Typicality> typicality(self, g_typicality_class);
    const std::uint64_t k = convert_argument("num_nearest_neighbors", k_arg, to_u64);
    const Vector scores = typicality->calculate_typicality(k);
    return list_of_floats(scores);
  });
}

const std::array<MethodDescription, 1> kMethods{{
    {"calculate_typicality", as_method(calculate_typicality), METH_VARARGS | METH_KEYWORDS,
     "($self, num_nearest_neighbors)",
     "Calculate typicality for each embedding.\n"
     "\n"
     "# Arguments\n"
     "* `num_nearest_neighbors` - The number of nearest neighbors (K) to consider for typicality\n"
     "  calculation.\n"
     "\n"
     "# Returns\n"
     "A list of typicality scores, one for each embedding."},
}};

const ClassDescription kTypicalityClass{
    "Typicality",
    "(embeddings)",
    "Python wrapper for the Typicality class.\n"
    "\n"
    "It provides a Python interface to the native implementation of the typicality "
    "calculation.",
    sizeof(TypicalityObject),
    typicality_new,
    deallocate_instance<Typicality>,
    kMethods,
};

ClassObject g_typicality_class{kTypicalityClass};

}  // namespace

void add_typicality_class(PyObject* module) { g_typicality_class.add_to_module(module); }

}  // namespace brenmar_tovask::python
