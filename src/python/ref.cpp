#include "ref.hpp"

#include <pthread.h>
#include <unistd.h>

#include <atomic>

namespace brenmar_tovask::python {
namespace {

// The thread that ran the exit hook; read only once `g_finalizing_noted` is set.
std::atomic<pthread_t> g_finalizing_thread{};
std::atomic<bool> g_finalizing_noted{false};

// Always while the interpreter is initialized, and afterwards only on the thread that
// finalizes it.
bool may_drop_references() noexcept {
  if (Py_IsInitialized()) return true;
  return g_finalizing_noted.load(std::memory_order_acquire) &&
         pthread_equal(g_finalizing_thread.load(std::memory_order_relaxed), pthread_self()) != 0;
}

}  // namespace

void park_exiting_thread() noexcept {
  for (;;) ::pause();
}

void note_finalizing_thread() noexcept {
  g_finalizing_thread.store(pthread_self(), std::memory_order_relaxed);
  g_finalizing_noted.store(true, std::memory_order_release);
}

void drop_last_reference(PyObject* object) noexcept {
  if (!may_drop_references()) return;
  stopping_if_ended([object] { Py_DECREF(object); });  // may run a __del__
}

}  // namespace brenmar_tovask::python
