#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace kvr {

struct TChildResult {
  bool timedOut = false;
  int exitCode = -1;   // the exit status; -1 when the child ended through a signal
  std::string output;  // what the child wrote to standard output and standard error
};

// Runs argv[0] (looked up on the PATH when it holds no "/") with the given arguments, without
// a shell, standard input from /dev/null and its output captured. The child runs in a process
// group of its own; when `timeout` passes, that group (and only it) is killed. Raises
// EArchiverError when the program cannot be started.
TChildResult RunChild(const std::vector<std::string>& argv, std::chrono::milliseconds timeout);

}  // namespace kvr
