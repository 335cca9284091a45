#pragma once

#include <chrono>
#include <cstdio>
#include <stop_token>
#include <string>
#include <vector>

namespace kvr {

struct TChildResult {
  bool timedOut = false;
  bool stopped = false;  // a stop was requested while the child ran; it was killed
  int exitCode = -1;     // the exit status; -1 when the child ended through a signal
  std::string output;    // what the child wrote to standard output and standard error
};

// Runs argv[0] (looked up on the PATH when it holds no "/") with the given arguments, without
// a shell, in `workingFolder` (empty: this process's), standard input from /dev/null and its
// output captured. The child runs in a process group of its own and is killed when the thread
// that started it ends, so it never outlives us. When `timeout` passes or `stop` is requested,
// that group (and only it) is killed. Raises EArchiverError when the program cannot be started.
TChildResult RunChild(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                      const std::string& workingFolder = {}, std::stop_token stop = {});

// Kills the process groups of every child RunChild is waiting for, from any thread; for a
// process about to end at once.
void KillRunningChildren() noexcept;

// What a child wrote into `file` (a temporary file that took its output), read from the start.
std::string ReadCapturedOutput(std::FILE* file);

}  // namespace kvr
