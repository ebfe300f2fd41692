#include "conversions.hpp"

#include <algorithm>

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

// Conversion of a sequence (not a str) item by item, in iteration order.
template <class Item, class Convert>
std::vector<Item> convert_sequence(PyObject* object, Convert convert_item) {
  if (PyUnicode_Check(object)) throw_error(PyExc_TypeError, texts::kStrRefused);
  if (!PySequence_Check(object)) {
    throw_error(PyExc_TypeError, texts::cannot_convert(type_qualname(object),
                                                       texts::kSequenceTarget));
  }
  std::vector<Item> items;
  const Py_ssize_t length = PySequence_Size(object);
  if (length < 0) {
    FetchedError::fetch();  // discarded: the length is only a hint
  } else {
    items.reserve(static_cast<std::size_t>(std::min(length, kMaxReserve)));
  }
  OwnedRef iterator = check(PyObject_GetIter(object));
  while (OwnedRef item = OwnedRef::steal(PyIter_Next(iterator.get()))) {
    items.push_back(convert_item(item.get()));
  }
  if (PyErr_Occurred() != nullptr) throw PythonErrorSet{};
  return items;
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

Vector to_f32_list(PyObject* object) { return convert_sequence<float>(object, to_f32); }

Rows to_rows(PyObject* object) { return convert_sequence<Vector>(object, to_f32_list); }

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
