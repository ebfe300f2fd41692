// Each thread's C++ exception state, set up before the thread may need it.
#pragma once

#include <cxxabi.h>

namespace brenmar_tovask {

// libstdc++ keeps a thread's exception state in thread-local storage. Loaded with this module at
// run time, it is allocated at the thread's first throw, and when that allocation fails (out of
// memory, the very case a std::bad_alloc reports) the process is ended. A thread that may throw
// sets the state up beforehand, while a few bytes are still to be had.
inline void prepare_exception_state() noexcept {
  abi::__cxa_eh_globals* globals = abi::__cxa_get_globals();
  // The call is declared const: keep it from being dropped.
  asm volatile("" : : "r"(globals) : "memory");
}

}  // namespace brenmar_tovask
