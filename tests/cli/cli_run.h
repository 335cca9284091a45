#pragma once

#include <string>
#include <vector>

#include "support/case_fixture.h"
#include "support/program_run.h"

namespace kvr::testing {

// kvr-export of this build run to its end with `arguments`, standard input empty and its output
// in the files `dir`/stdout and `dir`/stderr, on any system.
inline TProgramRun RunExporter(const TTempDir& dir, const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{BuiltProgram("kvr-export")};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return RunProgram(argv, dir.str("stdout"), dir.str("stderr"));
}

}  // namespace kvr::testing
