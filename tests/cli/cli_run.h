#pragma once

#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/file_descriptor.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/process_identity.h"
#include "platform/system.h"
#include "platform/utf8_path.h"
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

struct TExporterStart {
  bool defaultStopHandling = true;  // false leaves the console's stops to the test (PassStop)
  int output = -1;                  // its standard output; -1: the file `dir`/stdout
};

// kvr-export of this build started with `arguments`, its output in the files `dir`/stdout and
// `dir`/stderr unless `start` gives another standard output.
inline platform::TChildProcess StartExporter(const TTempDir& dir,
                                             const std::vector<std::string>& arguments,
                                             const TExporterStart& start = {}) {
  std::vector<std::string> argv{"kvr-export"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const unsigned flags = platform::OpenWrite | platform::OpenCreate | platform::OpenTruncate;
  // The child holds its own handles to these from its start.
  const TFd out(start.output < 0 ? platform::OpenFile(dir.str("stdout"), flags) : -1);
  const TFd err(platform::OpenFile(dir.str("stderr"), flags));
  platform::TChildOptions options;
  options.outputFd = start.output < 0 ? out.get() : start.output;
  options.errorFd = err.get();
  options.defaultStopHandling = start.defaultStopHandling;
  return platform::TChildProcess(BuiltProgram("kvr-export"), argv, options);
}

// kvr-test-child copied into `dir` as the archiver slow7za, which notes its identity in
// `dir`/slow7za.pid (and in `dir`/slow7za.started, where that folder is) and waits.
inline std::string SlowArchiver(const TTempDir& dir) {
  const std::filesystem::path archiver = dir.path() / platform::ProgramFileName("slow7za");
  std::filesystem::copy_file(Utf8Path(BuiltProgram("kvr-test-child")), archiver);
  return Utf8Of(archiver);
}

// Waits up to a minute for `ready`; whether it came.
template <typename TReady>
bool WaitUntil(TReady ready) {
  for (int i = 0; i < 600 && !ready(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return ready();
}

// The process identity a stand-in noted in `file`.
inline platform::TProcessIdentity IdentityIn(const std::filesystem::path& file) {
  platform::TProcessIdentity identity;
  std::istringstream(ReadFile(file)) >> identity.pid >> identity.startTime >> identity.boot;
  return identity;
}

}  // namespace kvr::testing
