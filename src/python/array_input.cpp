#include "array_input.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "float_narrowing.hpp"

// How the memory is reached. The buffer interface (PyObject_GetBuffer, Py_buffer) entered the
// limited API only in 3.11, and this module loads on 3.8, so it is not used:
// - numpy.ndarray describes its memory in `__array_interface__`: address, shape, byte strides
//   and element type. The address stays valid while the array lives and keeps its size. The
//   call's arguments hold the array, and from reading the description to the end of the copy no
//   Python code runs and the interpreter lock is held, so nothing can resize or free it (short
//   of NumPy's unchecked `resize(refcheck=False)` run from a finalizer while the description is
//   built).
// - array.array and memoryview: the interpreter copies them itself, a slice of a memoryview of
//   the object at a time, into a bytes object (`tobytes`), whatever the strides.
// No error of these steps reaches the caller: an object that cannot be read this way goes
// through the element-by-element conversion, which then gives today's result or error.

namespace brenmar_tovask::python {
namespace {

// Values converted per step: a step's new slots are zero-filled by the vector and then
// overwritten while they are still in cache.
constexpr std::uint64_t kStepValues = std::uint64_t{1} << 14;

enum class Source { Float32, Float64 };

template <Source source>
constexpr std::ptrdiff_t kItemSize = source == Source::Float32 ? 4 : 8;

// rows × cols values in memory; byte strides of either sign.
struct StridedFloats {
  const char* data = nullptr;
  std::uint64_t rows = 0;
  std::uint64_t cols = 0;
  std::ptrdiff_t row_stride = 0;
  std::ptrdiff_t col_stride = 0;
  Source source = Source::Float32;
};

inline float read_float32(const char* p) {
  std::uint32_t bits;
  std::memcpy(&bits, p, sizeof bits);
  return float_round_trip(bits);
}

// `count` values from p, `stride` bytes apart, into out.
template <Source source>
void convert_run(const char* p, std::ptrdiff_t stride, std::uint64_t count, float* out) {
  if constexpr (source == Source::Float64) {
    narrow_to_floats(p, stride, count, out);
  } else if (stride == kItemSize<source>) {
    for (std::uint64_t k = 0; k < count; ++k) out[k] = read_float32(p + k * kItemSize<source>);
  } else {
    for (std::uint64_t k = 0; k < count; ++k) {
      out[k] = read_float32(p + static_cast<std::ptrdiff_t>(k) * stride);
    }
  }
}

// `count` more slots at the end of out; returns the first.
float* grow(Vector& out, std::uint64_t count) {
  const std::size_t at = out.size();
  out.resize(at + count);
  return out.data() + at;
}

// Room for `extra` more values, growing geometrically (rows come one at a time); more than a
// vector can hold is memory that cannot be had (std::bad_alloc). Where the system has
// transparent huge pages, new room is advised to take them, as NumPy does for its own arrays:
// the first touch of each page then costs far less. Only a hint, on memory of our own; a
// refusal changes nothing.
void reserve_more(Vector& out, std::uint64_t extra) {
  if (extra > out.max_size() - out.size()) throw std::bad_alloc();
  const std::uint64_t needed = out.size() + extra;
  if (needed <= out.capacity()) return;
  out.reserve(std::max<std::uint64_t>(needed, 2 * out.capacity()));
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kHugePage = std::uintptr_t{1} << 21;
  const auto first = reinterpret_cast<std::uintptr_t>(out.data() + out.size());
  const auto last = reinterpret_cast<std::uintptr_t>(out.data() + out.capacity());
  const std::uintptr_t begin = (first + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t end = last & ~(kHugePage - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

std::uint64_t magnitude(std::ptrdiff_t v) {
  return v < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

// Appends the values row by row.
template <Source source>
void append_strided(StridedFloats s, Vector& out) {
  if (s.rows == 0 || s.cols == 0) return;
  reserve_more(out, s.rows * s.cols);
  // Rows that follow one another in memory are one run.
  if (s.rows > 1 && s.row_stride == static_cast<std::ptrdiff_t>(s.cols) * s.col_stride) {
    s.cols *= s.rows;
    s.rows = 1;
  }
  if (s.rows == 1 || magnitude(s.col_stride) <= magnitude(s.row_stride)) {
    for (std::uint64_t r = 0; r < s.rows; ++r) {
      const char* row = s.data + static_cast<std::ptrdiff_t>(r) * s.row_stride;
      for (std::uint64_t c = 0; c < s.cols; c += kStepValues) {
        const std::uint64_t count = std::min(kStepValues, s.cols - c);
        convert_run<source>(row + static_cast<std::ptrdiff_t>(c) * s.col_stride, s.col_stride,
                            count, grow(out, count));
      }
    }
    return;
  }
  // Column-major memory: tiles of kTile × kTile values, each read along memory (down its
  // columns) into a small buffer and written out along its rows.
  constexpr std::uint64_t kTile = 32;
  float tile[kTile][kTile];
  for (std::uint64_t r0 = 0; r0 < s.rows; r0 += kTile) {
    const std::uint64_t rows = std::min(kTile, s.rows - r0);
    float* out_rows = grow(out, rows * s.cols);
    const char* first = s.data + static_cast<std::ptrdiff_t>(r0) * s.row_stride;
    for (std::uint64_t c0 = 0; c0 < s.cols; c0 += kTile) {
      const std::uint64_t cols = std::min(kTile, s.cols - c0);
      for (std::uint64_t c = 0; c < cols; ++c) {
        convert_run<source>(first + static_cast<std::ptrdiff_t>(c0 + c) * s.col_stride,
                            s.row_stride, rows, tile[c]);
      }
      for (std::uint64_t r = 0; r < rows; ++r) {
        for (std::uint64_t c = 0; c < cols; ++c) out_rows[r * s.cols + c0 + c] = tile[c][r];
      }
    }
  }
}

void append_floats(const StridedFloats& s, Vector& out) {
  if (s.source == Source::Float32) {
    append_strided<Source::Float32>(s, out);
  } else {
    append_strided<Source::Float64>(s, out);
  }
}

// A type found as `module.name` among the loaded modules, or nothing. Dictionary look-ups only:
// nothing is imported and no Python code runs.
OwnedRef loaded_type(const char* module_name, const char* name) {
  PyObject* modules = PyImport_GetModuleDict();
  if (modules == nullptr || !PyDict_Check(modules)) return {};
  PyObject* module = PyDict_GetItemString(modules, module_name);
  if (module == nullptr || !PyModule_Check(module)) return {};
  PyObject* globals = PyModule_GetDict(module);
  PyObject* type = globals == nullptr ? nullptr : PyDict_GetItemString(globals, name);
  if (type == nullptr || !PyType_Check(type)) return {};
  return OwnedRef::new_reference(type);
}

// An int that fits a Py_ssize_t.
bool read_int(PyObject* item, std::ptrdiff_t& out) {
  if (item == nullptr || !PyLong_Check(item)) return false;
  const Py_ssize_t value = PyLong_AsSsize_t(item);
  if (value == -1 && PyErr_Occurred() != nullptr) {
    PyErr_Clear();
    return false;
  }
  out = value;
  return true;
}

// Native-order float32 and float64 in `__array_interface__`'s type strings.
constexpr bool kLittleEndian = std::endian::native == std::endian::little;
constexpr const char* kFloat32Type = kLittleEndian ? "<f4" : ">f4";
constexpr const char* kFloat64Type = kLittleEndian ? "<f8" : ">f8";

// The memory of a numpy.ndarray of native float32 or float64 values with `ndim` (1 or 2)
// dimensions, from its `__array_interface__`; a 1-D array is one row.
std::optional<StridedFloats> ndarray_floats(PyObject* array, int ndim) {
  OwnedRef interface = OwnedRef::steal(PyObject_GetAttrString(array, "__array_interface__"));
  if (!interface || !PyDict_Check(interface.get())) {
    PyErr_Clear();
    return std::nullopt;
  }
  PyObject* description = interface.get();
  StridedFloats s;
  PyObject* type = PyDict_GetItemString(description, "typestr");
  if (type == nullptr || !PyUnicode_Check(type)) return std::nullopt;
  if (PyUnicode_CompareWithASCIIString(type, kFloat32Type) == 0) {
    s.source = Source::Float32;
  } else if (PyUnicode_CompareWithASCIIString(type, kFloat64Type) == 0) {
    s.source = Source::Float64;
  } else {
    return std::nullopt;
  }
  const std::ptrdiff_t item_size = s.source == Source::Float32 ? 4 : 8;

  PyObject* shape = PyDict_GetItemString(description, "shape");
  if (shape == nullptr || !PyTuple_Check(shape) || PyTuple_Size(shape) != ndim) return std::nullopt;
  std::ptrdiff_t dims[2] = {1, 1};  // rows, cols
  for (int k = 0; k < ndim; ++k) {
    std::ptrdiff_t& dim = dims[2 - ndim + k];
    if (!read_int(PyTuple_GetItem(shape, k), dim) || dim < 0) return std::nullopt;
  }
  s.rows = static_cast<std::uint64_t>(dims[0]);
  s.cols = static_cast<std::uint64_t>(dims[1]);

  // No strides: C order.
  std::ptrdiff_t strides[2] = {dims[1] * item_size, item_size};
  PyObject* given_strides = PyDict_GetItemString(description, "strides");
  if (given_strides != nullptr && given_strides != Py_None) {
    if (!PyTuple_Check(given_strides) || PyTuple_Size(given_strides) != ndim) return std::nullopt;
    for (int k = 0; k < ndim; ++k) {
      if (!read_int(PyTuple_GetItem(given_strides, k), strides[2 - ndim + k])) return std::nullopt;
    }
  }
  s.row_stride = strides[0];
  s.col_stride = strides[1];

  PyObject* data = PyDict_GetItemString(description, "data");
  if (data == nullptr || !PyTuple_Check(data) || PyTuple_Size(data) < 1) return std::nullopt;
  PyObject* address = PyTuple_GetItem(data, 0);
  if (address == nullptr || !PyLong_Check(address)) return std::nullopt;
  s.data = static_cast<const char*>(PyLong_AsVoidPtr(address));
  if (s.data == nullptr && PyErr_Occurred() != nullptr) {
    PyErr_Clear();
    return std::nullopt;
  }
  return s;
}

OwnedRef attribute(PyObject* object, const char* name) {
  OwnedRef value = OwnedRef::steal(PyObject_GetAttrString(object, name));
  if (!value) PyErr_Clear();
  return value;
}

// The element type of a 1-D memoryview whose items are Python floats: native float32 or float64
// ("f" or "d", with or without the native prefix "@"). Other formats iterate differently or not
// at all.
std::optional<Source> view_source(PyObject* view) {
  OwnedRef ndim = attribute(view, "ndim");
  if (!ndim || !PyLong_Check(ndim.get()) || PyLong_AsLong(ndim.get()) != 1) return std::nullopt;
  OwnedRef format = attribute(view, "format");
  if (!format || !PyUnicode_Check(format.get())) return std::nullopt;
  for (const char* f32 : {"f", "@f"}) {
    if (PyUnicode_CompareWithASCIIString(format.get(), f32) == 0) return Source::Float32;
  }
  for (const char* f64 : {"d", "@d"}) {
    if (PyUnicode_CompareWithASCIIString(format.get(), f64) == 0) return Source::Float64;
  }
  return std::nullopt;
}

// Appends the n values of a 1-D float memoryview, a step at a time: the interpreter copies each
// step into a bytes object (contiguous, whatever the view's strides), whose values are converted
// into our memory while we hold it. No view over our own memory is made: Python code (a garbage
// collector callback, say) could keep it past the life of that memory. False, with nothing
// appended, when a step fails.
template <Source source>
bool append_view_values(PyObject* view, Py_ssize_t n, Vector& out) {
  const std::size_t start = out.size();
  reserve_more(out, static_cast<std::uint64_t>(n));
  for (Py_ssize_t a = 0; a < n; a += static_cast<Py_ssize_t>(kStepValues)) {
    const Py_ssize_t count = std::min(static_cast<Py_ssize_t>(kStepValues), n - a);
    OwnedRef part = OwnedRef::steal(PySequence_GetSlice(view, a, a + count));
    OwnedRef bytes =
        part ? OwnedRef::steal(PyObject_CallMethod(part.get(), "tobytes", nullptr)) : OwnedRef();
    if (!bytes || !PyBytes_Check(bytes.get()) ||
        PyBytes_Size(bytes.get()) != count * kItemSize<source>) {
      PyErr_Clear();
      out.resize(start);
      return false;
    }
    convert_run<source>(PyBytes_AsString(bytes.get()), kItemSize<source>,
                        static_cast<std::uint64_t>(count),
                        grow(out, static_cast<std::uint64_t>(count)));
  }
  return true;
}

bool append_view(PyObject* object, Vector& out) {
  OwnedRef view = OwnedRef::steal(PyMemoryView_FromObject(object));
  if (!view) {
    PyErr_Clear();
    return false;
  }
  const std::optional<Source> source = view_source(view.get());
  if (!source) return false;
  const Py_ssize_t n = PyObject_Length(view.get());
  if (n < 0) {
    PyErr_Clear();
    return false;
  }
  return *source == Source::Float32 ? append_view_values<Source::Float32>(view.get(), n, out)
                                    : append_view_values<Source::Float64>(view.get(), n, out);
}

// The type last found to be NumPy's array type, so that its attributes are read once: a static
// type is never freed, so no other type can take its address. Used with the interpreter lock held.
PyObject* g_numpy_ndarray = nullptr;

bool attribute_is(PyObject* object, const char* name, const char* text) {
  OwnedRef value = attribute(object, name);
  return value && PyUnicode_Check(value.get()) &&
         PyUnicode_CompareWithASCIIString(value.get(), text) == 0;
}

// Whether `type` is NumPy's own array type: a static type (no Python code can make one) named
// "numpy.ndarray". A static type's __module__ and __name__ are its tp_name split at the last
// dot, and cannot be set; the limited API gives no tp_name.
bool is_numpy_ndarray(PyObject* type) {
  if (type == g_numpy_ndarray) return true;
  if ((PyType_GetFlags(reinterpret_cast<PyTypeObject*>(type)) & Py_TPFLAGS_HEAPTYPE) != 0) {
    return false;
  }
  if (!attribute_is(type, "__module__", "numpy") || !attribute_is(type, "__name__", "ndarray")) {
    return false;
  }
  g_numpy_ndarray = type;
  return true;
}

bool is_type(PyObject* object, const OwnedRef& type) {
  return type && reinterpret_cast<PyObject*>(Py_TYPE(object)) == type.get();
}

}  // namespace

ArrayTypes ArrayTypes::find() {
  ArrayTypes types;
  types.ndarray_ = loaded_type("numpy", "ndarray");
  if (types.ndarray_ && !is_numpy_ndarray(types.ndarray_.get())) types.ndarray_ = OwnedRef();
  types.array_array_ = loaded_type("array", "array");
  return types;
}

bool ArrayTypes::append_vector(PyObject* object, Vector& out) const {
  if (is_type(object, ndarray_)) {
    const std::optional<StridedFloats> floats = ndarray_floats(object, 1);
    if (!floats) return false;
    append_floats(*floats, out);
    return true;
  }
  if (PyMemoryView_Check(object) || is_type(object, array_array_)) return append_view(object, out);
  return false;
}

bool ArrayTypes::read_matrix(PyObject* object, JoinedRows& out) const {
  if (!is_type(object, ndarray_)) return false;
  const std::optional<StridedFloats> floats = ndarray_floats(object, 2);
  if (!floats) return false;
  out = JoinedRows();
  if (floats->rows == 0) return true;  // no rows: 0 × 0, whatever the columns
  out.rows = floats->rows;
  out.first_length = floats->cols;
  append_floats(*floats, out.values);
  return true;
}

}  // namespace brenmar_tovask::python
