/*
 * Writes the report for fatal internal errors, then fatal throws FatalError with the same message.
 * report_fatal names the calling thread and the source location. Depending on the backtrace
 * variable, it then adds either a one-time hint or a stack backtrace, and a shared atomic flag
 * keeps the hint to at most one report per process.
 */
#include "fatal_error.hpp"

#include <execinfo.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace brenmar_tovask {
namespace {

// Set by the first report, with or without a backtrace, so later reports leave out the hint.
std::atomic<bool> g_first_report_done{false};

bool backtrace_enabled() {
  const char* value = std::getenv(kBacktraceVariable);
  return value != nullptr && std::string_view(value) != "0";
}

}  // namespace

std::string current_thread_name() {
  const pid_t tid = static_cast<pid_t>(::syscall(SYS_gettid));
  const pid_t pid = ::getpid();
  // On Linux the main thread's id equals the process id, so it is named without asking pthreads.
  if (tid == pid) return "main";
  // 32 bytes hold any kernel thread name, which is at most 15 characters plus the terminator.
  char buf[32] = {};
  if (pthread_getname_np(pthread_self(), buf, sizeof buf) == 0 && buf[0] != '\0') {
    // A thread that was never named carries its process's name (the program's name, cut to
    // the kernel's 15 characters); that is not a name of its own.
    const std::string_view inherited =
        std::string_view(program_invocation_short_name).substr(0, 15);
    if (inherited != buf) return buf;
  }
  return "<unnamed>";
}

void report_fatal(const std::string& message, const std::source_location& where) {
  std::string report = "thread '" + current_thread_name() + "' panicked at " + where.file_name() +
                       ":" + std::to_string(where.line()) + ":" + std::to_string(where.column()) +
                       ":\n" + message + "\n";
  const bool with_backtrace = backtrace_enabled();
  if (!with_backtrace && !g_first_report_done.exchange(true)) {
    report += "note: run with `";
    report += kBacktraceVariable;
    report += "=1` environment variable to display a backtrace\n";
  }
  std::fwrite(report.data(), 1, report.size(), stderr);
  if (with_backtrace) {
    g_first_report_done.store(true);
    void* frames[128];
    const int count = ::backtrace(frames, 128);
    std::fputs("stack backtrace:\n", stderr);
    // Flushed before backtrace_symbols_fd writes straight to the descriptor, so the header stays
    // ahead of the frames.
    std::fflush(stderr);
    ::backtrace_symbols_fd(frames, count, ::fileno(stderr));
  }
  std::fflush(stderr);
}

void fatal(std::string message, std::source_location where) {
  report_fatal(message, where);
  throw FatalError(std::move(message));
}

}  // namespace brenmar_tovask
