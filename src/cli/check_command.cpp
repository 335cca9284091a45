/*
 * Runs the --check command. It verifies the package with the interrupt's stop token and prints
 * each finding as it is found. It then prints the notes and the verdict line, or the verdict as
 * one JSON line, and turns the verdict into an exit code.
 */
#include "cli/check_command.h"

#include <cerrno>
#include <iostream>

#include "app/package_verifier.h"
#include "cli/interrupt.h"
#include "common/errors.h"
#include "platform/stop_requests.h"
#include "platform/system.h"

namespace {

constexpr int ExitSound = 0;
constexpr int ExitDamaged = 1;
constexpr int ExitSignalBase = 128;

}  // namespace

int RunCheckCommand(const std::string& package, bool json, bool quiet, TInterrupt& interrupt) {
  const bool printLines = !json && !quiet;
  const auto print = [&](const std::string& line) {
    if (!std::cout) return;
    std::cout << line << '\n' << std::flush;
    // Whoever read our output is gone (`kvr-export --check ... | head -n 1`).
    if (!std::cout && kvr::platform::IsBrokenPipe(errno))
      interrupt.Stop(kvr::platform::StopBrokenPipe);
  };
  kvr::TPackageCheckOptions options;
  options.stop = interrupt.Token();
  if (printLines)
    options.onFinding = [&](const kvr::TPackageFinding& finding) {
      print(kvr::FindingLine(package, finding));
    };
  kvr::TPackageVerdict verdict;
  try {
    verdict = kvr::VerifyPackage(package, options);
  } catch (const kvr::ECancelled&) {
    // The run is marked ended before returning, so the watcher no longer cuts the process short.
    interrupt.Finished();
    return ExitSignalBase + interrupt.Signal();
  }
  // Printing the verdict comes after this, so a broken pipe while printing only records the stop.
  // The watcher has returned and does not cut the process short.
  interrupt.Finished();
  if (printLines) {
    for (const std::string& note : verdict.notes) print("note: " + note);
    print(kvr::VerdictLine(verdict));
  } else if (json) {
    print(kvr::VerdictJson(verdict));
  }
  return verdict.isSound() ? ExitSound : ExitDamaged;
}
