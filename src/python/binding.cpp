/*
 * Binds a call's positional tuple and keyword dict to required parameter names, giving each slot a
 * new reference. It raises the TypeError Python would give for too many positionals, an unknown or
 * repeated keyword, or missing parameters. Positionals fill the leading slots, and keywords are
 * matched by their UTF-8 text.
 */
#include "binding.hpp"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "errors.hpp"
#include "texts.hpp"

namespace brenmar_tovask::python {
namespace {

// Position of the parameter that `key` names, or -1 when it names none (a key that is no str,
// or whose UTF-8 form cannot be made, names none).
std::ptrdiff_t parameter_index(PyObject* key, std::span<const char* const> names) {
  if (!PyUnicode_Check(key)) return -1;
  OwnedRef bytes = OwnedRef::steal(PyUnicode_AsUTF8String(key));
  char* data = nullptr;
  Py_ssize_t size = 0;
  // A key that cannot be encoded, such as one holding a lone surrogate, leaves an error pending;
  // it is cleared so the caller raises its unexpected-keyword TypeError instead.
  if (!bytes || PyBytes_AsStringAndSize(bytes.get(), &data, &size) == -1) {
    PyErr_Clear();
    return -1;
  }
  const std::string_view name(data, static_cast<std::size_t>(size));
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (name == names[i]) return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

// The parts are joined as Python str objects, so a key that failed UTF-8 encoding still appears in
// the message through its str().
[[noreturn]] void throw_unexpected_keyword(const std::string& full, PyObject* key) {
  OwnedRef head = make_str(texts::unexpected_keyword_head(full));
  OwnedRef key_text = check(PyObject_Str(key));
  OwnedRef tail = make_str(texts::kUnexpectedKeywordTail);
  OwnedRef text = check(PyUnicode_Concat(head.get(), key_text.get()));
  text = check(PyUnicode_Concat(text.get(), tail.get()));
  PyErr_SetObject(PyExc_TypeError, text.get());
  throw PythonErrorSet{};
}

}  // namespace

void bind_arguments(const char* class_name, const char* callable,
                    std::span<const char* const> names, PyObject* args, PyObject* kwargs,
                    std::span<Argument> out) {
  // out must hold at least names.size() slots; every slot gets its name so a later conversion
  // error can name its parameter.
  for (std::size_t i = 0; i < names.size(); ++i) out[i].name = names[i];
  const Py_ssize_t given_signed = PyTuple_Size(args);
  if (given_signed < 0) throw PythonErrorSet{};
  const auto given = static_cast<std::size_t>(given_signed);
  if (given > names.size()) {
    throw_error(PyExc_TypeError, texts::too_many_positional(texts::full_name(class_name, callable),
                                                            names.size(), given));
  }
  for (std::size_t i = 0; i < given; ++i) {
    // PyTuple_GetItem gives a borrowed reference, so a new one is taken for the slot.
    out[i].value = OwnedRef::new_reference(PyTuple_GetItem(args, static_cast<Py_ssize_t>(i)));
  }

  if (kwargs != nullptr) {
    Py_ssize_t position = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    while (PyDict_Next(kwargs, &position, &key, &value)) {
      const std::ptrdiff_t index = parameter_index(key, names);
      if (index < 0) throw_unexpected_keyword(texts::full_name(class_name, callable), key);
      // A keyword naming a slot already filled by position is a duplicate: with names {a, b}, f(1,
      // a=2) gives index 0, below given 1, and raises multiple_values for a.
      if (static_cast<std::size_t>(index) < given) {
        throw_error(PyExc_TypeError,
                    texts::multiple_values(texts::full_name(class_name, callable), names[index]));
      }
      out[index].value = OwnedRef::new_reference(value);
    }
  }

  // Every parameter is required; only those past the positional ones can be empty.
  std::vector<std::string_view> missing;
  // With names {a, b, c}, f(1, c=3) starts at 1 and reports only b; all missing names go into one
  // error.
  for (std::size_t i = given; i < names.size(); ++i) {
    if (!out[i].value) missing.emplace_back(names[i]);
  }
  if (!missing.empty()) {
    throw_error(PyExc_TypeError,
                texts::missing_required(texts::full_name(class_name, callable), missing));
  }
}

}  // namespace brenmar_tovask::python
