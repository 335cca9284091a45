// kvr-export: the command-line exporter. Log lines of the run go to standard output, errors
// to standard error; exit code 0 only when the destination holds the new package, 128 + the
// signal when SIGINT, SIGTERM, SIGHUP or SIGPIPE (also a closed standard output) stopped it.
// With --batch it exports many cases, each in a process of its own (cli/batch.h).
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/batch_plan.h"
#include "app/export_record.h"
#include "app/export_run.h"
#include "app/export_session.h"
#include "app/output_guard.h"
#include "cli/batch.h"
#include "cli/check_command.h"
#include "cli/interrupt.h"
#include "common/errors.h"
#include "platform/files.h"
#include "platform/stop_requests.h"
#include "platform/system.h"
#include "platform/utf8_path.h"

namespace {

namespace fs = std::filesystem;

constexpr int ExitSuccess = 0;
constexpr int ExitExportFailed = 1;
constexpr int ExitUsage = 2;
constexpr int ExitSignalBase = 128;
// How long a stopped run may take to clean up after itself before it is cut short.
constexpr std::chrono::seconds StopGrace{2};
// A batch waits for its stopped jobs, each of which takes at most StopGrace and a little.
constexpr std::chrono::seconds BatchStopGrace{3 * StopGrace};
constexpr char PackageExtension[] = ".kvrmeridon";

// One progress line on a terminal, rewritten in place.
class TProgressLine {
 public:
  void Show(const kvr::TExportProgress& progress) {
    std::cerr << "\r\033[K" << kvr::ProgressText(progress, true) << std::flush;
    FShown = true;
  }
  void Clear() {
    if (FShown) std::cerr << "\r\033[K" << std::flush;
    FShown = false;
  }

 private:
  bool FShown = false;
};

struct TCommandLine {
  std::vector<std::string> files;
  kvr::TExportOptions options;
  int archiverTimeout = static_cast<int>(kvr::ArchiverTimeout.count());
  bool quiet = false;
  bool json = false;      // the record on standard output instead of the log
  bool batchJob = false;  // one case of a batch: --json, and the driver reports the outcome
  std::string report;     // append the record here
  std::string batchDir;
  unsigned jobs = 0;  // 0: one per core
  std::string checkPackage;
};

// A line on standard error, written at once so that lines of parallel jobs stay whole.
void ErrorLine(const std::string& text) {
  const std::string line = text + "\n";
  std::cerr.write(line.data(), static_cast<std::streamsize>(line.size()));
  std::cerr.flush();
}

bool HasPackageExtension(const std::string& path) {
  std::string extension = kvr::Utf8Of(kvr::Utf8Path(path).extension());
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == PackageExtension;
}

// The options a batch passes to each of its jobs.
std::vector<std::string> JobOptions(const TCommandLine& line) {
  std::vector<std::string> options;
  if (!line.options.archiverPath.empty())
    options.insert(options.end(), {"--archiver", line.options.archiverPath});
  options.insert(options.end(), {"--archiver-timeout", std::to_string(line.archiverTimeout)});
  if (line.options.maxUnpackedSize > 0)
    options.insert(options.end(),
                   {"--max-unpacked-size", std::to_string(line.options.maxUnpackedSize)});
  if (line.options.keepWorkFolders) options.push_back("--keep-work-folders");
  return options;
}

// Makes the checks before any work; the exit code when they refuse (the message on standard
// error): wrong usage for files the run must not use, a failure for a report it cannot write.
std::optional<int> Refusal(const std::string& prefix, const std::function<void()>& checks) {
  try {
    checks();
    return std::nullopt;
  } catch (const kvr::ERefusedPath& e) {
    ErrorLine(prefix + e.what());
    return ExitUsage;
  } catch (const kvr::EKVRError& e) {
    ErrorLine(prefix + e.what());
    return ExitExportFailed;
  }
}

int RunSingle(const TCommandLine& line, TInterrupt& interrupt) {
  const std::string& source = line.files[0];
  const std::string& destination = line.files[1];
  const bool json = line.json || line.batchJob;
  const bool printLog = !line.quiet && !json;
  // With a record to print, messages name the case: many may share one standard error.
  const std::string prefix = json ? "kvr-export: " + source + ": " : "kvr-export: ";
  // Refused before any work: files of the run that are the case file, a report that cannot
  // take the record.
  std::optional<kvr::TReportFile> report;
  if (const auto refused = Refusal(prefix, [&] {
        kvr::CheckRunFiles(source, destination, line.report);
        if (!line.report.empty()) report.emplace(line.report);
      }))
    return *refused;

  kvr::TExportOptions options = line.options;
  options.archiverTimeout = std::chrono::seconds(line.archiverTimeout);
  options.stop = interrupt.Token();
  options.packageInPlace = [&] { interrupt.PackageInPlace(); };
  TProgressLine progressLine;
  if (printLog && kvr::platform::IsTerminal(stderr))
    options.progress = [&](const kvr::TExportProgress& p) { progressLine.Show(p); };
  const kvr::TLogSink print = [&](const std::string& text) {
    progressLine.Clear();
    if (!std::cout) return;
    std::cout << text << '\n' << std::flush;
    // Whoever read our output is gone (`kvr-export ... | head -n 2`): stop as SIGPIPE would.
    if (!std::cout && kvr::platform::IsBrokenPipe(errno))
      interrupt.Stop(kvr::platform::StopBrokenPipe);
  };
  const kvr::TLogSink log = [&](const std::string& text) {
    if (printLog) print(text);
  };
  options.warn = [&](const std::string& text) {
    progressLine.Clear();
    ErrorLine(prefix + "warning: " + text);
  };

  // The console has nothing else to do: the run goes on this thread, its log lines written as
  // it goes, so that an output nobody reads holds the run up and a closed one stops it at once.
  kvr::TExportSession session;
  const kvr::TSessionResult end = session.Run(source, destination, log, options);
  const kvr::TExportResult& result = end.result;
  interrupt.Finished();
  progressLine.Clear();
  if (options.keepWorkFolders && !result.sourceWorkFolder.empty())
    ErrorLine(prefix + "working folders kept: " + result.sourceWorkFolder + " and " +
              result.exportWorkFolder);
  if (printLog && result.success) {
    if (!result.sourceSha256.empty()) print("Source SHA-256: " + result.sourceSha256);
    if (!result.packageSha256.empty()) print("Package SHA-256: " + result.packageSha256);
  }

  const std::string record = kvr::ExportRecordJson(
      kvr::MakeExportRecord(source, destination, result, end.seconds, end.warnings));
  if (json) print(record);
  if (report) {
    try {
      report->Append(record);
    } catch (const kvr::EKVRError& e) {
      // The package in place stays the outcome: the missing record only warns.
      ErrorLine(prefix +
                (result.success ? "warning: the package was written, but its record "
                                  "was not: "
                                : "") +
                e.what());
    }
  }

  if (result.cancelled && interrupt.Signal() != 0) {
    if (interrupt.Signal() != kvr::platform::StopBrokenPipe && !line.batchJob)
      ErrorLine(prefix + "export stopped by " + SignalName(interrupt.Signal()) +
                "; the destination was not changed");
    return ExitSignalBase + interrupt.Signal();
  }
  if (result.success) return ExitSuccess;
  if (!line.batchJob) ErrorLine(prefix + "export failed: " + result.error);
  return ExitExportFailed;
}

int Usage(const std::string& why) {
  ErrorLine("kvr-export: " + why + "\nRun with --help for more information.");
  return ExitUsage;
}

int RunBatchCommand(const TCommandLine& line, TInterrupt& interrupt) {
  if (line.files.empty()) return Usage("--batch needs at least one case file");
  for (const std::string& file : line.files) {
    if (HasPackageExtension(file))
      return Usage("\"" + file +
                   "\" is an export package, not a case file: --batch takes case files only "
                   "(CASE ...), not SOURCE DEST");
  }
  std::error_code ec;
  if (!fs::is_directory(kvr::Utf8Path(line.batchDir), ec))
    return Usage("the output folder \"" + line.batchDir + "\" does not exist");
  TBatchSettings settings;
  settings.outDir = line.batchDir;
  const std::string report = kvr::Utf8Of(kvr::Utf8Path(line.batchDir) / kvr::BatchReportName);
  try {
    settings.plan = kvr::PlanBatch(line.batchDir, line.files);
  } catch (const kvr::EKVRError& e) {
    return Usage(e.what());
  }
  if (const auto refused = Refusal("kvr-export: ", [&] {
        kvr::CheckBatchFiles(settings.plan, report);
        kvr::TReportFile writable(report);
      }))
    return *refused;
  settings.jobs = std::min<size_t>(line.jobs > 0 ? line.jobs : kvr::platform::CoreCount(),
                                   settings.plan.size());
  settings.quiet = line.quiet;
  settings.childOptions = JobOptions(line);
  interrupt.SetGrace(BatchStopGrace);
  const int exitCode = RunBatch(settings, interrupt);
  interrupt.Finished();
  return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
  kvr::platform::PrepareConsole();
  TInterrupt interrupt(StopGrace);
  CLI::App app{
      "Turns a case file into an export package for the viewer.\n"
      "  kvr-export [OPTIONS] SOURCE DEST\n"
      "  kvr-export [OPTIONS] --batch OUTDIR CASE ...\n"
      "  kvr-export [--json | --quiet] --check PACKAGE",
      "kvr-export"};
  TCommandLine line;
  app.add_option("FILES", line.files,
                 "SOURCE DEST: the case file (a zip archive: .SNFN, .SNT, ...) and the export "
                 "package to write (.kvrmeridon; replaced, with its checksum file DEST.sha256); "
                 "with --batch: the case files, CASE ...")
      ->option_text("SOURCE DEST | CASE ...");
  app.add_flag("--keep-work-folders", line.options.keepWorkFolders,
               "Leave the unpacked case files (with --archiver also the package folder) in the "
               "temporary folder");
  app.add_option("--archiver", line.options.archiverPath,
                 "Unpack the case and pack the package folder with this 7-Zip program (a path, or "
                 "a name such as 7za looked up on the PATH), as the classic exporter did; by "
                 "default the package is written directly from the case file");
  app.add_option("--max-unpacked-size", line.options.maxUnpackedSize,
                 "Allow the case to unpack to this many bytes in all (suffixes KB, MB, GB: "
                 "powers of 1024), entries compressed more than 1000:1 included")
      ->transform(CLI::AsSizeValue(false));
  app.add_option("--archiver-timeout", line.archiverTimeout,
                 "With --archiver: seconds 7-Zip may take before it is stopped and the export "
                 "fails (default: " +
                     std::to_string(line.archiverTimeout) + ")")
      ->check(CLI::Range(1, 1'000'000'000))
      ->option_text("SECONDS");
  app.add_flag("-q,--quiet", line.quiet,
               "Print no log lines, hashes or progress (a batch: no lines for cases exported); "
               "errors still show");
  CLI::Option* batch = app.add_option(
      "--batch", line.batchDir,
      "Export each CASE into OUTDIR as <case name>.kvrmeridon, each in a process of its own, "
      "and append a record per case to OUTDIR/export-report.jsonl");
  batch->option_text("OUTDIR");
  app.add_option("--jobs", line.jobs, "With --batch: cases exported at a time (default: cores)")
      ->check(CLI::Range(1u, 100'000u))
      ->needs(batch)
      ->option_text("N");
  app.add_flag("--json", line.json,
               "Print the run's record (one JSON line, as in export-report.jsonl) on standard "
               "output instead of the log")
      ->excludes(batch);
  app.add_option("--report", line.report,
                 "Append the run's record (one JSON line) to FILE, whatever the outcome")
      ->excludes(batch)
      ->option_text("FILE");
  CLI::Option* check = app.add_option(
      "--check", line.checkPackage,
      "Check a package: its checksum file PACKAGE.sha256 if one lies beside it, every entry's "
      "data, export.js and graph.js, and the files export.js names; one line per finding, then "
      "a closing line (with --json: one JSON line). Exit code 0 when it is sound, 1 otherwise");
  check->option_text("PACKAGE")->excludes(batch);
  app.add_flag("--batch-job", line.batchJob)->group("")->excludes(batch);
  app.set_version_flag("--version", std::string("kvr-export ") + KVR_VERSION);
  try {
    // The arguments in UTF-8 whatever the system's code page.
    kvr::platform::TUtf8Arguments arguments(argc, argv);
    app.parse(arguments.argc(), arguments.argv());
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? ExitSuccess : ExitUsage;
  }
  if (batch->count() > 0) return RunBatchCommand(line, interrupt);
  if (check->count() > 0) {
    // CLI11 gives --check the word after it even when that is an option ("--check --json P").
    if (line.checkPackage.starts_with("-"))
      return Usage("--check takes the package right after it, not \"" + line.checkPackage +
                   "\" (a file named so: ./" + line.checkPackage + ")");
    if (!line.files.empty() || !line.report.empty())
      return Usage("--check takes only the package to check");
    return RunCheckCommand(line.checkPackage, line.json, line.quiet, interrupt);
  }
  if (line.files.size() != 2)
    return Usage("expected SOURCE and DEST, got " + std::to_string(line.files.size()) +
                 (line.files.size() == 1 ? " file" : " files"));
  return RunSingle(line, interrupt);
}
