// The Python class `Selection`: a thin shell around the engine's Selection record.
#include <array>
#include <utility>

#include "binding.hpp"
#include "class_object.hpp"
#include "classes.hpp"
#include "combination_selection.hpp"
#include "conversions.hpp"
#include "errors.hpp"
#include "instance.hpp"
#include "texts.hpp"

namespace brenmar_tovask::python {
namespace {

using SelectionObject = Instance<Selection>;

constexpr const char* kClassName = "Selection";
constexpr Parameters<0> kNewParameters{kClassName, "__new__", {}};
constexpr Parameters<2> kAddWeightingParameters{
    kClassName, "add_weighting_strategy", {"weights", "strength"}};
constexpr Parameters<2> kAddDiversifyingParameters{
    kClassName, "add_diversifying_strategy", {"embeddings", "strength"}};
constexpr Parameters<2> kRunSelectionParameters{
    kClassName, "run_selection", {"n_total_samples", "n_samples_to_select"}};

// Declared ahead of its definition because the method bodies below borrow through it, while its
// definition needs kSelectionClass, which in turn needs the methods.
extern ClassObject g_selection_class;

// Binding runs before allocation, so a call with any argument fails before an instance exists; the
// record starts as a default-built Selection.
PyObject* selection_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
  return guarded([&] {
    bind(kNewParameters, args, kwargs);
    return construct_instance(type, Selection{});
  });
}

PyObject* add_weighting_strategy(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return guarded([&] {
    auto [weights, strength] = bind(kAddWeightingParameters, args, kwargs);
    // The exclusive borrow is taken before the conversions, so Python code they run that calls
    // back into this object gets "Already borrowed" rather than a record in use.
    ExclusiveBorrow<Selection> selection(self, g_selection_class);
    Vector weight_values = convert(weights, to_f32_list);
    const float strength_value = convert(strength, to_f32);
    // The flag is released, and the reference dropped, only after none_result is built, when the
    // lambda's locals are destroyed.
    selection->add_weighting_strategy(std::move(weight_values), strength_value);
    return none_result();
  });
}

PyObject* add_diversifying_strategy(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return guarded([&] {
    auto [embeddings, strength] = bind(kAddDiversifyingParameters, args, kwargs);
    ExclusiveBorrow<Selection> selection(self, g_selection_class);
    JoinedRows rows = convert(embeddings, to_rows);
    const float strength_value = convert(strength, to_f32);
    selection->add_diversifying_strategy(std::move(rows), strength_value);
    return none_result();
  });
}

PyObject* run_selection(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return guarded([&] {
    auto [n_total_samples, n_samples_to_select] = bind(kRunSelectionParameters, args, kwargs);
    ExclusiveBorrow<Selection> selection(self, g_selection_class);
    const std::uint64_t total = convert(n_total_samples, to_u64);
    const std::uint64_t to_select = convert(n_samples_to_select, to_u64);
    // The picked indices go back to Python as a new list through list_of_indices.
    const Indices picked = selection->run_selection(total, to_select);
    return list_of_indices(picked);
  });
}

const std::array<MethodDescription, 3> kMethods{{
    {kAddWeightingParameters, add_weighting_strategy, texts::kAddWeightingStrategyDoc},
    {kAddDiversifyingParameters, add_diversifying_strategy, texts::kAddDiversifyingStrategyDoc},
    {kRunSelectionParameters, run_selection, texts::kRunSelectionDoc},
}};

// The basic size covers the object header, the `constructed` flag, the record and the borrow flag;
// the dealloc slot destroys the record only when `constructed` is set.
const ClassDescription kSelectionClass(kNewParameters, texts::kSelectionDoc,
                                       sizeof(SelectionObject), selection_new,
                                       deallocate_instance<Selection>, kMethods);

ClassObject g_selection_class{kSelectionClass};

}  // namespace

// Called first from module_init; a failure throws and ends the module body before the other
// classes are added.
void add_selection_class(PyObject* module) { g_selection_class.add_to_module(module); }

}  // namespace brenmar_tovask::python
