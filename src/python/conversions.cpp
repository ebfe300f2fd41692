#include "conversions.hpp"

#include <algorithm>
#include <new>

#include "array_input.hpp"
#include "fatal_error.hpp"
#include "float_narrowing.hpp"
#include "texts.hpp"

namespace brenmar_tovask::python {
namespace {

// The length only reserves room; a hostile __len__ must not make us allocate a huge buffer.
constexpr Py_ssize_t kMaxReserve = Py_ssize_t{1} << 20;

std::uint64_t read_unsigned(PyObject* integer) {
  const unsigned long long value = PyLong_AsUnsignedLongLong(integer);
  // 2^64 - 1 is a valid value: only a pending error marks a failure.
  if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred() != nullptr) {
    throw PythonErrorSet{};
  }
  return value;
}

// The refusals of an object that is no sequence, or a str.
void check_sequence(PyObject* object) {
  if (PyUnicode_Check(object)) throw_error(PyExc_TypeError, texts::kStrRefused);
  if (!PySequence_Check(object)) {
    throw_error(PyExc_TypeError,
                texts::cannot_convert(type_qualname(object), texts::kSequenceTarget));
  }
}

// The length of a sequence, asked once, only as a hint: -1 when it cannot be had.
Py_ssize_t length_hint(PyObject* object) {
  const Py_ssize_t length = PySequence_Size(object);
  if (length < 0) FetchedError::fetch();  // discarded
  return length;
}

// Calls `convert_item` on each item of the iteration, in order.
template <class ConvertItem>
void for_each_item(PyObject* object, ConvertItem convert_item) {
  OwnedRef iterator = check(PyObject_GetIter(object));
  while (OwnedRef item = OwnedRef::steal(PyIter_Next(iterator.get()))) convert_item(item.get());
  if (PyErr_Occurred() != nullptr) throw PythonErrorSet{};
}

// Room for `rows` rows of `row_length` values, if it can be had: only a hint, from a length that
// may be wrong.
void reserve_hint(Vector& values, Py_ssize_t rows, std::uint64_t row_length) {
  const auto count = static_cast<std::uint64_t>(rows);
  if (row_length == 0 || count > values.max_size() / row_length) return;
  try {
    values.reserve(count * row_length);
  } catch (const std::bad_alloc&) {
  }
}

// A sequence (not a str) of numbers, item by item, appended to `values`.
void append_numbers(PyObject* object, Vector& values, bool reserve) {
  check_sequence(object);
  const Py_ssize_t length = length_hint(object);
  if (reserve && length > 0) values.reserve(values.size() + std::min(length, kMaxReserve));
  for_each_item(object, [&values](PyObject* item) { values.push_back(to_f32(item)); });
}

OwnedRef result_object(PyObject* new_reference) {
  if (new_reference == nullptr) {
    PyErr_Print();
    fatal(texts::kPythonApiCallFailed);
  }
  return OwnedRef::steal(new_reference);
}

OwnedRef new_list(std::size_t size) {
  return result_object(PyList_New(static_cast<Py_ssize_t>(size)));
}

void set_list_item(const OwnedRef& list, std::size_t index, OwnedRef item) {
  // PyList_SetItem steals the item even when it fails.
  if (PyList_SetItem(list.get(), static_cast<Py_ssize_t>(index), item.release()) == -1) {
    result_object(nullptr);
  }
}

}  // namespace

std::uint64_t to_u64(PyObject* object) {
  if (PyLong_Check(object)) return read_unsigned(object);
  OwnedRef integer = check(PyNumber_Index(object));
  return read_unsigned(integer.get());
}

float to_f32(PyObject* object) {
  const double value = PyFloat_AsDouble(object);
  if (value == -1.0 && PyErr_Occurred() != nullptr) throw PythonErrorSet{};
  return narrow_to_float(value);
}

Vector to_f32_list(PyObject* object) {
  Vector values;
  if (!ArrayTypes::find().append_vector(object, values)) append_numbers(object, values, true);
  return values;
}

JoinedRows to_rows(PyObject* object) {
  const ArrayTypes types = ArrayTypes::find();
  JoinedRows rows;
  if (types.read_matrix(object, rows)) return rows;
  check_sequence(object);
  const Py_ssize_t length = length_hint(object);
  for_each_item(object, [&](PyObject* row) {
    const std::size_t start = rows.values.size();
    if (!types.append_vector(row, rows.values)) append_numbers(row, rows.values, false);
    const std::uint64_t row_length = rows.values.size() - start;
    rows.record_row(row_length);
    if (rows.rows == 1 && length > 1) reserve_hint(rows.values, length, row_length);
  });
  // The object keeps these values for its lifetime: no room to spare where the hint was wrong.
  rows.values.shrink_to_fit();
  return rows;
}

std::string type_qualname(PyObject* object) {
  OwnedRef name = OwnedRef::steal(
      PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(object)), "__qualname__"));
  std::string text;
  if (!name) {
    FetchedError::fetch();  // discarded
    return texts::kUnknownTypeName;
  }
  if (!PyUnicode_Check(name.get()) || !str_of(name.get(), text)) return texts::kUnknownTypeName;
  return text;
}

void raise_argument_error(std::string_view name) {
  FetchedError error = FetchedError::fetch();
  if (reinterpret_cast<PyObject*>(Py_TYPE(error.value())) != PyExc_TypeError) {
    std::move(error).restore();
    throw PythonErrorSet{};
  }
  std::string text;
  if (!str_of(error.value(), text)) text = texts::kUnprintableTypeError;
  OwnedRef message = make_str(texts::argument_prefix(name) + text);
  OwnedRef wrapped = check(PyObject_CallFunctionObjArgs(PyExc_TypeError, message.get(), nullptr));
  // The new error's cause is the original's cause, not the original itself.
  PyException_SetCause(wrapped.get(), PyException_GetCause(error.value()));
  PyErr_SetObject(PyExc_TypeError, wrapped.get());
  throw PythonErrorSet{};
}

OwnedRef none_result() { return OwnedRef::new_reference(Py_None); }

OwnedRef list_of_indices(std::span<const std::uint64_t> values) {
  OwnedRef list = new_list(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    set_list_item(list, i, result_object(PyLong_FromUnsignedLongLong(values[i])));
  }
  return list;
}

OwnedRef list_of_floats(std::span<const float> values) {
  OwnedRef list = new_list(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    set_list_item(list, i, result_object(PyFloat_FromDouble(values[i])));
  }
  return list;
}

OwnedRef list_of_points(std::span<const std::pair<float, float>> points) {
  OwnedRef list = new_list(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    OwnedRef x = result_object(PyFloat_FromDouble(points[i].first));
    OwnedRef y = result_object(PyFloat_FromDouble(points[i].second));
    OwnedRef pair = result_object(PyTuple_Pack(2, x.get(), y.get()));
    set_list_item(list, i, std::move(pair));
  }
  return list;
}

}  // namespace brenmar_tovask::python
