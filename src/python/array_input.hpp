// Float arrays read straight from their memory, without a Python object per element.
//
// Only objects whose iteration is known to give exactly the values in their memory take this
// way: `numpy.ndarray` (not a subclass), `array.array` and `memoryview`, holding native float32
// or float64 values, with the number of dimensions that the argument needs. Each value comes out
// as the element-by-element conversion gives it: a float64 through `narrow_to_float`, a float32
// as its round trip through a double (which quiets a signalling NaN). Every other object, and
// every array that does not fit, goes through the element-by-element conversion.
#pragma once

#include "array.hpp"
#include "python.hpp"
#include "ref.hpp"

namespace brenmar_tovask::python {

class ArrayTypes {
 public:
  // Looks the array types up in the modules already loaded; nothing is imported, and no Python
  // code runs. A type whose module is not loaded cannot have instances to read.
  static ArrayTypes find();

  // A 1-D array: appends its values to `out` and returns true. Any other object: returns false
  // and leaves `out` as it was.
  bool append_vector(PyObject* object, Vector& out) const;

  // A 2-D numpy.ndarray: its rows joined, into `out` (empty on entry). Any other object: false.
  bool read_matrix(PyObject* object, JoinedRows& out) const;

 private:
  OwnedRef ndarray_;      // numpy.ndarray, when NumPy is loaded
  OwnedRef array_array_;  // array.array, when the array module is loaded
};

}  // namespace brenmar_tovask::python
