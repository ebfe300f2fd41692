// Binding of (args, kwargs) to the declared parameters of a constructor or method.
#pragma once

#include <array>
#include <cstddef>
#include <span>

#include "python.hpp"
#include "ref.hpp"

namespace brenmar_tovask::python {

// The declared parameters of one callable; every parameter is required and may be given by
// position or by keyword. This one declaration gives the names for binding, for the argument
// errors and for the text signature.
template <std::size_t N>
struct Parameters {
  const char* class_name;
  const char* callable;  // "__new__" for a constructor
  std::array<const char*, N> names;
};

// One bound argument and the parameter it was bound to.
struct Argument {
  const char* name = nullptr;
  OwnedRef value;
};

// Fills `out` (one slot per parameter, in declaration order) with the parameter names and new
// references to the arguments; raises the binding TypeError otherwise. Converts nothing.
void bind_arguments(const char* class_name, const char* callable,
                    std::span<const char* const> names, PyObject* args, PyObject* kwargs,
                    std::span<Argument> out);

template <std::size_t N>
std::array<Argument, N> bind(const Parameters<N>& parameters, PyObject* args, PyObject* kwargs) {
  std::array<Argument, N> bound;
  bind_arguments(parameters.class_name, parameters.callable, parameters.names, args, kwargs, bound);
  return bound;
}

}  // namespace brenmar_tovask::python
