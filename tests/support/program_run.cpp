/*
 * Runs built programs as child processes for tests. Standard output and standard error go to
 * files, and once the child has ended the files are read back into a TProgramRun. BuiltProgram
 * places program names in the build folder, and EndedProcessId gives the id of a child that has
 * already ended.
 */
#include "support/program_run.h"

#include <system_error>

#include "common/file_descriptor.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/system.h"
#include "platform/utf8_path.h"
#include "support/case_fixture.h"

namespace kvr::testing {

namespace {

int CreateOutputFile(const std::string& path) {
  // The files are created readable and writable by the owner only, and any earlier content is
  // truncated.
  return platform::OpenFile(
      path, platform::OpenWrite | platform::OpenCreate | platform::OpenTruncate, 0600);
}

}  // namespace

TProgramRun RunProgram(const std::vector<std::string>& argv, const std::string& outFile,
                       const std::string& errFile) {
  TProgramRun run;
  {
    const TFd out(CreateOutputFile(outFile));
    const TFd err(CreateOutputFile(errFile));
    // If either file cannot be opened, the run is returned unchanged: exit code -1 and empty
    // output.
    if (out.get() < 0 || err.get() < 0) return run;
    platform::TChildOptions options;
    options.outputFd = out.get();
    options.errorFd = err.get();
    try {
      platform::TChildProcess child(argv.at(0), argv, options);
      const platform::TChildExit exit = child.Wait();
      // An end by a signal is reported as -1.
      run.exitCode = exit.signal == 0 ? exit.code : -1;
    } catch (const std::system_error&) {
      return run;
    }
  }
  run.out = ReadFile(Utf8Path(outFile));
  run.err = ReadFile(Utf8Path(errFile));
  return run;
}

std::string BuiltProgram(const std::string& name) {
  return Utf8Of(Utf8Path(KVR_BINARY_DIR) / Utf8Path(platform::ProgramFileName(name)));
}

// Wait() collects the child, so the returned id no longer names a running child of this process.
long EndedProcessId() {
  const std::string child = BuiltProgram("kvr-test-child");
  platform::TChildProcess ended(child, {child, "exit", "0"}, {});
  ended.Wait();
  return ended.Id();
}

}  // namespace kvr::testing
