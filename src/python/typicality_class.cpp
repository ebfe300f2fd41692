// The Python class `Typicality`: a thin shell around the engine's Typicality record.
#include <array>
#include <utility>

#include "binding.hpp"
#include "class_object.hpp"
#include "classes.hpp"
#include "conversions.hpp"
#include "errors.hpp"
#include "instance.hpp"
#include "texts.hpp"
#include "typicality.hpp"

namespace brenmar_tovask::python {
namespace {

using TypicalityObject = Instance<Typicality>;

constexpr const char* kClassName = "Typicality";
constexpr Parameters<1> kNewParameters{kClassName, "__new__", {"embeddings"}};
constexpr Parameters<1> kCalculateParameters{
    kClassName, "calculate_typicality", {"num_nearest_neighbors"}};

// Declared ahead for the same reason as in the class above: the method needs it before kMethods
// exists.
extern ClassObject g_typicality_class;

PyObject* typicality_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
  return new_from_embeddings<Typicality>(kNewParameters, type, args, kwargs);
}

PyObject* calculate_typicality(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return guarded([&] {
    // The single argument is bound first, before `self` is borrowed or anything is converted.
    auto [num_nearest_neighbors] = bind(kCalculateParameters, args, kwargs);
    SharedBorrow<Typicality> typicality(self, g_typicality_class);
    // Any value to_u64 accepts passes through unchecked here. K = 0 reaches calculate_typicality,
    // which treats it as a fatal internal error.
    const std::uint64_t k = convert(num_nearest_neighbors, to_u64);
    // Returns n scores using k = min(K, n − 1) neighbours each, so a K larger than n − 1 gives the
    // same scores as n − 1.
    const Vector scores = typicality->calculate_typicality(k);
    // Returns a Python list of n floats in sample order.
    return list_of_floats(scores);
  });
}

const std::array<MethodDescription, 1> kMethods{{
    {kCalculateParameters, calculate_typicality, texts::kCalculateTypicalityDoc},
}};

// Defines the class with its docstring, its object size, its constructor and deallocator, and its
// single method.
const ClassDescription kTypicalityClass(kNewParameters, texts::kTypicalityDoc,
                                        sizeof(TypicalityObject), typicality_new,
                                        deallocate_instance<Typicality>, kMethods);

ClassObject g_typicality_class{kTypicalityClass};

}  // namespace

void add_typicality_class(PyObject* module) { g_typicality_class.add_to_module(module); }

}  // namespace brenmar_tovask::python
