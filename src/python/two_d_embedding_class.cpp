// The Python class `TwoDimEmbedding`: a thin shell around the stored embedding matrix.
#include <array>
#include <utility>

#include "binding.hpp"
#include "class_object.hpp"
#include "classes.hpp"
#include "conversions.hpp"
#include "errors.hpp"
#include "instance.hpp"
#include "texts.hpp"
#include "two_d_embedding.hpp"

namespace brenmar_tovask::python {
namespace {

using TwoDimEmbeddingObject = Instance<TwoDimEmbedding>;

constexpr const char* kClassName = "TwoDimEmbedding";
constexpr Parameters<1> kNewParameters{kClassName, "__new__", {"embeddings"}};
constexpr Parameters<0> kCalculateParameters{kClassName, "calculate_2d_embedding", {}};

// Declared ahead so that the method below can check `self` against this class object, whose
// definition needs kMethods and so must come after the method.
extern ClassObject g_two_dim_embedding_class;

PyObject* two_dim_embedding_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
  return new_from_embeddings<TwoDimEmbedding>(kNewParameters, type, args, kwargs);
}

// METH_NOARGS: the interpreter refuses any argument before this runs.
PyObject* calculate_2d_embedding(PyObject* self, PyObject* /*unused*/) noexcept {
  // The function is noexcept, so every error raised inside the lambda, including the RuntimeError
  // below, must leave through `guarded`.
  return guarded([&] {
    // Borrows the TwoDimEmbedding held by `self`, checked against this class's object, for the
    // whole layout run.
    SharedBorrow<TwoDimEmbedding> embedding(self, g_two_dim_embedding_class);
    auto result = embedding->calculate_2d_embedding();
    if (auto* error = std::get_if<EmbeddingError>(&result)) {
      // A failed layout becomes a Python RuntimeError: this module's prefix, then
      // EmbeddingError::message(), which is the layout prefix plus the routine's own message.
      throw_error(PyExc_RuntimeError, std::string(texts::kEmbeddingErrorPrefix) + error->message());
    }
    // Reached only without an error, so alternative 0 holds one (x, y) pair per sample, in row
    // order.
    return list_of_points(std::get<0>(result));
  });
}

const std::array<MethodDescription, 1> kMethods{{
    {kCalculateParameters, calculate_2d_embedding, texts::kCalculate2dEmbeddingDoc},
}};

// Each Python object reserves room for an Instance<TwoDimEmbedding>. New objects are built from
// `embeddings` and torn down by deallocate_instance.
const ClassDescription kTwoDimEmbeddingClass(kNewParameters, texts::kTwoDimEmbeddingDoc,
                                             sizeof(TwoDimEmbeddingObject), two_dim_embedding_new,
                                             deallocate_instance<TwoDimEmbedding>, kMethods);

ClassObject g_two_dim_embedding_class{kTwoDimEmbeddingClass};

}  // namespace

void add_two_dim_embedding_class(PyObject* module) {
  g_two_dim_embedding_class.add_to_module(module);
}

}  // namespace brenmar_tovask::python
