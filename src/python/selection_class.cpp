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

namespace brenmar_tovask::python {
namespace {

using SelectionObject = Instance<Selection>;

constexpr Parameters<0> kNewParameters{"Selection", "__new__", {}};
constexpr Parameters<2> kAddWeightingParameters{
    "Selection", "add_weighting_strategy", {"weights", "strength"}};
constexpr Parameters<2> kAddDiversifyingParameters{
    "Selection", "add_diversifying_strategy", {"embeddings", "strength"}};
constexpr Parameters<2> kRunSelectionParameters{
    "Selection", "run_selection", {"n_total_samples", "n_samples_to_select"}};

extern ClassObject g_selection_class;

PyObject* selection_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
  return guarded([&] {
    bind(kNewParameters, args, kwargs);
    return construct_instance(type, Selection{});
  });
}

OwnedRef add_weighting_strategy_body(PyObject* self, PyObject* args, PyObject* kwargs) {
  auto [weights_arg, strength_arg] = bind(kAddWeightingParameters, args, kwargs);
  ExclusiveBorrow<Selection> selection(self, g_selection_class);
  Vector weights = convert_argument("weights", weights_arg, to_f32_list);
  const float strength = convert_argument("strength", strength_arg, to_f32);
  selection->add_weighting_strategy(std::move(weights), strength);
  return none_result();
}

OwnedRef add_diversifying_strategy_body(PyObject* self, PyObject* args, PyObject* kwargs) {
  auto [embeddings_arg, strength_arg] = bind(kAddDiversifyingParameters, args, kwargs);
  ExclusiveBorrow<Selection> selection(self, g_selection_class);
  JoinedRows embeddings = convert_argument("embeddings", embeddings_arg, to_rows);
  const float strength = convert_argument("strength", strength_arg, to_f32);
  selection->add_diversifying_strategy(std::move(embeddings), strength);
  return none_result();
}

OwnedRef run_selection_body(PyObject* self, PyObject* args, PyObject* kwargs) {
  auto [total_arg, select_arg] = bind(kRunSelectionParameters, args, kwargs);
  ExclusiveBorrow<Selection> selection(self, g_selection_class);
  const std::uint64_t n_total_samples = convert_argument("n_total_samples", total_arg, to_u64);
  const std::uint64_t n_samples_to_select =
      convert_argument("n_samples_to_select", select_arg, to_u64);
  const Indices picked = selection->run_selection(n_total_samples, n_samples_to_select);
  return list_of_indices(picked);
}

PyObject* add_weighting_strategy(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return run_method_body(self, args, kwargs, add_weighting_strategy_body);
}

PyObject* add_diversifying_strategy(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return run_method_body(self, args, kwargs, add_diversifying_strategy_body);
}

PyObject* run_selection(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return run_method_body(self, args, kwargs, run_selection_body);
}

constexpr int kArgsAndKeywords = METH_VARARGS | METH_KEYWORDS;

const std::array<MethodDescription, 3> kMethods{{
    {"add_weighting_strategy", as_method(add_weighting_strategy), kArgsAndKeywords,
     "($self, weights, strength)",
     "Add a weighting strategy to the selection.\n"
     "\n"
     "# Arguments\n"
     "* `weights` - List of base weights for each sample\n"
     "* `strength` - Strength multiplier for this strategy"},
    {"add_diversifying_strategy", as_method(add_diversifying_strategy), kArgsAndKeywords,
     "($self, embeddings, strength)",
     "Add a diversifying strategy to the selection.\n"
     "\n"
     "# Arguments\n"
     "* `embeddings` - Vector of embeddings for all samples\n"
     "* `strength` - Strength multiplier for this strategy"},
    {"run_selection", as_method(run_selection), kArgsAndKeywords,
     "($self, n_total_samples, n_samples_to_select)",
     "Run the selection algorithm.\n"
     "\n"
     "# Arguments\n"
     "* `selected_samples` - List of already selected sample indices\n"
     "* `n_total_samples` - Total number of samples available\n"
     "* `n_samples_to_select` - Number of samples to select in total\n"
     "\n"
     "# Returns\n"
     "A list of selected sample indices"},
}};

const ClassDescription kSelectionClass{
    "Selection",
    "()",
    "Python wrapper for the Selection class.\n"
    "\n"
    "It provides a Python interface to the native implementation of the sample selection "
    "algorithms.",
    sizeof(SelectionObject),
    selection_new,
    deallocate_instance<Selection>,
    kMethods,
};

ClassObject g_selection_class{kSelectionClass};

}  // namespace

void add_selection_class(PyObject* module) { g_selection_class.add_to_module(module); }

}  // namespace brenmar_tovask::python
