#pragma once

#include <chrono>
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

// Runs argv[0] (found as platform::FindProgram finds it) with the given arguments, without a
// shell, in `workingFolder` (empty: this process's), standard input empty and its output
// captured. The child runs in a group of its own (platform::TChildProcess) and never outlives
// us. When `timeout` passes or `stop` is requested, that group (and only it) is killed. Raises
// EArchiverError when the program cannot be started.
TChildResult RunChild(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                      const std::string& workingFolder = {}, std::stop_token stop = {});

// Kills the process groups of every child RunChild is waiting for, from any thread; for a
// process about to end at once.
void KillRunningChildren() noexcept;

// A temporary file without a name to take a child's output (a file instead of a pipe: the
// child can never block on a full pipe while we wait); raises EArchiverError when none can be
// made.
int OpenCaptureFile();

// What a child wrote into the capture file `fd`, read from the start.
std::string ReadCapturedOutput(int fd);

}  // namespace kvr
