// Conversions of arguments from Python values and of results back to Python objects.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "array.hpp"
#include "binding.hpp"
#include "errors.hpp"
#include "python.hpp"
#include "ref.hpp"

namespace brenmar_tovask::python {

// Argument conversions; each throws PythonErrorSet with the interpreter's error set.
std::uint64_t to_u64(PyObject* object);  // int, or any object with __index__; 0 ... 2^64 - 1
float to_f32(PyObject* object);          // PyFloat_AsDouble, then rounded to the nearest float
// A sequence (not a str) of numbers. A 1-D float array is read straight from its memory.
Vector to_f32_list(PyObject* object);
// A sequence of such sequences, joined; rows may differ in length. A 2-D float numpy.ndarray is
// read straight from its memory.
JoinedRows to_rows(PyObject* object);

// `__qualname__` of the object's type, or a fixed stand-in when it cannot be read.
std::string type_qualname(PyObject* object);

// Takes the pending conversion error of parameter `name` and raises it again: an error of type
// exactly TypeError becomes a new TypeError "argument '<name>': <text>" carrying the original's
// cause; every other error passes through unchanged.
[[noreturn]] void raise_argument_error(std::string_view name);

// Converts one bound argument with `to` (one of the conversions above), naming its parameter in
// a TypeError.
template <class Convert>
auto convert(const Argument& argument, Convert to) -> decltype(to(argument.value.get())) {
  try {
    return to(argument.value.get());
  } catch (const PythonErrorSet&) {
  }
  // Outside the catch block: it runs Python code (see CaughtException).
  raise_argument_error(argument.name);
}

// Results. A Python object that cannot be created is printed (PyErr_Print) and ends the call as
// the fatal internal error "Python API call failed". Lists are made at their final length.
OwnedRef none_result();
OwnedRef list_of_indices(std::span<const std::uint64_t> values);
OwnedRef list_of_floats(std::span<const float> values);
// A list of n 2-tuples (x, y).
OwnedRef list_of_points(std::span<const std::pair<float, float>> points);

}  // namespace brenmar_tovask::python
