// The child program of the engine tests: runs it in an environment of the test's choosing, as
// the pool reads its variables once per process.
#pragma once

#include <cstdio>
#include <string>

// Runs the child program (pacmap_child.cpp) with the given mode and environment (the pool's
// variables are cleared first) and returns its output.
inline std::string run_child(const std::string& mode, const std::string& environment) {
  const std::string command =
      "env -u BRENMAR_TOVASK_NUM_THREADS -u BRENMAR_TOVASK_NUM_CPUS"
      " -u BRENMAR_TOVASK_MIN_STACK " +
      environment + " '" + BRENMAR_TOVASK_CHILD + "' " + mode + " 2>&1";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "popen failed";
  std::string output;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  const int status = ::pclose(pipe);
  if (status != 0) output += "exit status " + std::to_string(status) + "\n";
  return output;
}
