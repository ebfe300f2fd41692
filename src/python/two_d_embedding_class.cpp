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

constexpr Parameters<1> kNewParameters{"TwoDimEmbedding", "__new__", {"embeddings"}};

extern ClassObject g_two_dim_embedding_class;

PyObject* two_dim_embedding_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
  return new_from_embeddings<TwoDimEmbedding>(kNewParameters, type, args, kwargs);
}

PyObject* calculate_2d_embedding(PyObject* self, PyObject* /*unused*/) noexcept {
  return guarded([&] {
    SharedBorrow<TwoDimEmbedding> embedding(self, g_two_dim_embedding_class);
    auto result = embedding->calculate_2d_embedding();
    if (auto* error = std::get_if<EmbeddingError>(&result)) {
      throw_error(PyExc_RuntimeError, std::string(texts::kEmbeddingErrorPrefix) + error->message());
    }
    return list_of_points(std::get<0>(result));
  });
}

const std::array<MethodDescription, 1> kMethods{{
    {"calculate_2d_embedding", calculate_2d_embedding, METH_NOARGS, "($self)",
     "Calculate the 2D embedding for the embeddings.\n"
     "\n"
     "# Returns\n"
     "A list of 2D embeddings, one for each input embedding. Each 2D embedding is given as (x, y)\n"
     "coordinates."},
}};

const ClassDescription kTwoDimEmbeddingClass{
    "TwoDimEmbedding",
    "(embeddings)",
    "Python wrapper for the TwoDimEmbedding class.\n"
    "\n"
    "It provides a Python interface to the native implementation of the 2D embedding "
    "calculation.",
    sizeof(TwoDimEmbeddingObject),
    two_dim_embedding_new,
    deallocate_instance<TwoDimEmbedding>,
    kMethods,
};

ClassObject g_two_dim_embedding_class{kTwoDimEmbeddingClass};

}  // namespace

void add_two_dim_embedding_class(PyObject* module) {
  g_two_dim_embedding_class.add_to_module(module);
}

}  // namespace brenmar_tovask::python
