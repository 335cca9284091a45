// kvr-export: the command-line exporter. Log lines of the run go to standard output, errors
// to standard error; exit code 0 only when the destination holds the new package, 128 + the
// signal when SIGINT, SIGTERM, SIGHUP or SIGPIPE (also a closed standard output) stopped it.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <csignal>
#include <iostream>
#include <string>

#include "app/export_run.h"
#include "cli/interrupt.h"

namespace {

constexpr int ExitSuccess = 0;
constexpr int ExitExportFailed = 1;
constexpr int ExitUsage = 2;
constexpr int ExitSignalBase = 128;
// How long a stopped run may take to clean up after itself before it is cut short.
constexpr std::chrono::seconds StopGrace{2};

// One progress line on a terminal, rewritten in place.
class TProgressLine {
 public:
  void Show(const kvr::TExportProgress& progress) {
    std::string line = progress.step;
    if (progress.total > 0)
      line += " " + std::to_string(progress.current) + "/" + std::to_string(progress.total);
    if (progress.bytes > 0)
      line += ", " + std::to_string(progress.bytes / 1'000'000) + " MB archived";
    std::cerr << "\r\033[K" << line << std::flush;
    FShown = true;
  }
  void Clear() {
    if (FShown) std::cerr << "\r\033[K" << std::flush;
    FShown = false;
  }

 private:
  bool FShown = false;
};

}  // namespace

int main(int argc, char** argv) {
  TInterrupt interrupt(StopGrace);
  CLI::App app{"Turns a case file into an export package for the viewer.", "kvr-export"};
  std::string source;
  std::string destination;
  kvr::TExportOptions options;
  bool quiet = false;
  app.add_option("SOURCE", source, "The case file (a zip archive: .SNFN, .SNT, ...)")->required();
  app.add_option("DEST", destination, "The export package to write (.kvrmeridon); replaced")
      ->required();
  app.add_flag("--keep-work-folders", options.keepWorkFolders,
               "Leave the unpacked case and the package folder in the temporary folder");
  app.add_option("--archiver", options.archiverPath,
                 "Unpack the case and pack the package folder with this 7-Zip program (a path, or "
                 "a name such as 7za looked up on the PATH), as the classic exporter did; by "
                 "default the package is written directly from the case file");
  app.add_option("--max-unpacked-size", options.maxUnpackedSize,
                 "Allow the case to unpack to this many bytes in all (suffixes KB, MB, GB: "
                 "powers of 1024), entries compressed more than 1000:1 included")
      ->transform(CLI::AsSizeValue(false));
  int archiverTimeout = static_cast<int>(kvr::ArchiverTimeout.count());
  app.add_option("--archiver-timeout", archiverTimeout,
                 "With --archiver: seconds 7-Zip may take before it is stopped and the export "
                 "fails (default: " +
                     std::to_string(archiverTimeout) + ")")
      ->check(CLI::Range(1, 1'000'000'000))
      ->option_text("SECONDS");
  app.add_flag("-q,--quiet", quiet, "Print no log lines and no progress; errors still show");
  app.set_version_flag("--version", std::string("kvr-export ") + KVR_VERSION);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? ExitSuccess : ExitUsage;
  }

  options.archiverTimeout = std::chrono::seconds(archiverTimeout);
  options.stop = interrupt.Token();

  TProgressLine progressLine;
  if (!quiet && isatty(STDERR_FILENO))
    options.progress = [&](const kvr::TExportProgress& p) { progressLine.Show(p); };
  const kvr::TLogSink log = [&](const std::string& line) {
    if (quiet) return;
    progressLine.Clear();
    if (!std::cout) return;
    std::cout << line << '\n' << std::flush;
    // Whoever read our output is gone (`kvr-export ... | head -n 2`): stop as SIGPIPE would.
    if (!std::cout && errno == EPIPE) interrupt.Stop(SIGPIPE);
  };

  options.warn = [&](const std::string& text) {
    progressLine.Clear();
    std::cerr << "kvr-export: warning: " << text << '\n' << std::flush;
  };

  const kvr::TExportResult result = kvr::RunExport(source, destination, log, options);
  interrupt.Finished();
  progressLine.Clear();
  if (options.keepWorkFolders && !result.sourceWorkFolder.empty())
    std::cerr << "kvr-export: working folders kept: " << result.sourceWorkFolder << " and "
              << result.exportWorkFolder << '\n';
  if (result.cancelled && interrupt.Signal() != 0) {
    if (interrupt.Signal() != SIGPIPE)
      std::cerr << "kvr-export: export stopped by " << SignalName(interrupt.Signal())
                << "; the destination was not changed\n";
    return ExitSignalBase + interrupt.Signal();
  }
  if (result.success) return ExitSuccess;
  std::cerr << "kvr-export: export failed: " << result.error << '\n';
  return ExitExportFailed;
}
