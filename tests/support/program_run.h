#pragma once

#include <string>
#include <vector>

namespace kvr::testing {

// How a program run as a child ended, with what it wrote.
struct TProgramRun {
  int exitCode = -1;  // -1 when a signal ended it or it could not be started
  std::string out;
  std::string err;
};

// Runs `argv` (argv[0] a path) with standard input empty and its standard output and error in
// the files `outFile` and `errFile`, which it then reads back; waits for it to end.
TProgramRun RunProgram(const std::vector<std::string>& argv, const std::string& outFile,
                       const std::string& errFile);

// The path of a program of this build: the build folder + `name`, with ".exe" on Windows.
std::string BuiltProgram(const std::string& name);

// The id of a process that has ended and been collected (a run of kvr-test-child).
long EndedProcessId();

}  // namespace kvr::testing
