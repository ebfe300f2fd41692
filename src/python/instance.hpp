// The Python object of a class that wraps one engine record: layout, construction,
// deallocation, and the type check and borrow of `self`.
#pragma once

#include <new>
#include <type_traits>
#include <utility>

#include "binding.hpp"
#include "borrow_flag.hpp"
#include "class_object.hpp"
#include "conversions.hpp"
#include "errors.hpp"
#include "python.hpp"
#include "ref.hpp"
#include "texts.hpp"

namespace brenmar_tovask::python {

// Object header, then the engine record, then the borrow flag. `constructed` is set once the
// record and the flag are built: an instance made by another `__new__` (the classes can be
// changed from Python) comes from the type's allocator, whose memory is zeroed, and is refused.
template <class Record>
struct Instance {
  PyObject_HEAD bool constructed;
  Record record;
  BorrowFlag flag;

  static Instance* from(PyObject* object) noexcept { return reinterpret_cast<Instance*>(object); }
};

// Allocates an instance of `type` with that type's allocator and moves `record` into it.
template <class Record>
OwnedRef construct_instance(PyTypeObject* type, Record&& record) {
  static_assert(std::is_nothrow_move_constructible_v<Record>);
  auto allocate = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
  if (allocate == nullptr) allocate = PyType_GenericAlloc;
  PyObject* object = allocate(type, 0);
  if (object == nullptr) throw PythonErrorSet{};  // the boundary fills in a missing error
  Instance<Record>* instance = Instance<Record>::from(object);
  new (&instance->record) Record(std::move(record));
  new (&instance->flag) BorrowFlag();
  instance->constructed = true;
  return OwnedRef::steal(object);
}

// The Py_tp_dealloc slot: drops the record, frees the memory through the type's Py_tp_free and
// releases the instance's reference to its heap type.
template <class Record>
void deallocate_instance(PyObject* object) noexcept {
  guarded_unraisable([object] {
    PyTypeObject* type = Py_TYPE(object);
    Instance<Record>* instance = Instance<Record>::from(object);
    if (instance->constructed) {
      instance->flag.~BorrowFlag();
      instance->record.~Record();
    }
    auto free_memory = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
    free_memory(object);
    Py_DECREF(type);
  });
}

// `self` must be an instance of the class (or of a subtype) made by the class's constructor.
template <class Record>
Instance<Record>* checked_instance(PyObject* self, ClassObject& class_object) {
  PyTypeObject* type = class_object.type_for_self_check();
  if (PyType_IsSubtype(Py_TYPE(self), type) == 0) {
    throw_error(PyExc_TypeError, texts::cannot_convert(type_qualname(self), class_object.name()));
  }
  Instance<Record>* instance = Instance<Record>::from(self);
  if (!instance->constructed) {
    throw_error(PyExc_RuntimeError, texts::not_constructed(class_object.name()));
  }
  return instance;
}

enum class Access { Exclusive, Shared };

// Hold of one object for the length of a call: exclusive (the record may change) or shared.
// Releasing first undoes the borrow in the flag, then drops the reference.
template <class Record, Access access>
class Borrow {
 public:
  using RecordRef = std::conditional_t<access == Access::Exclusive, Record&, const Record&>;

  Borrow(PyObject* self, ClassObject& class_object)
      : instance_(checked_instance<Record>(self, class_object)) {
    if constexpr (access == Access::Exclusive) {
      if (!instance_->flag.try_borrow_exclusive()) {
        throw_error(PyExc_RuntimeError, texts::kAlreadyBorrowed);
      }
    } else {
      if (!instance_->flag.try_borrow_shared()) {
        throw_error(PyExc_RuntimeError, texts::kAlreadyMutablyBorrowed);
      }
    }
    object_ = OwnedRef::new_reference(self);
  }
  ~Borrow() {
    if constexpr (access == Access::Exclusive) {
      instance_->flag.release_exclusive();
    } else {
      instance_->flag.release_shared();
    }
    object_ = OwnedRef();
  }
  Borrow(const Borrow&) = delete;
  Borrow& operator=(const Borrow&) = delete;

  RecordRef operator*() const noexcept { return instance_->record; }
  std::remove_reference_t<RecordRef>* operator->() const noexcept { return &instance_->record; }

 private:
  Instance<Record>* instance_;
  OwnedRef object_;
};

template <class Record>
using ExclusiveBorrow = Borrow<Record, Access::Exclusive>;
template <class Record>
using SharedBorrow = Borrow<Record, Access::Shared>;

// The constructor of a class built from embedding rows: binds and converts its one parameter
// (`embeddings`), builds the record from the rows and places it in a new instance of `type`.
template <class Record>
PyObject* new_from_embeddings(const Parameters<1>& parameters, PyTypeObject* type, PyObject* args,
                              PyObject* kwargs) noexcept {
  return guarded([&] {
    auto [embeddings] = bind(parameters, args, kwargs);
    JoinedRows rows = convert(embeddings, to_rows);
    return construct_instance(type, Record(std::move(rows)));
  });
}

}  // namespace brenmar_tovask::python
