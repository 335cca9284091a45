#include "cli/batch.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <system_error>
#include <thread>

#include "app/export_record.h"
#include "archive/child_process.h"
#include "cli/interrupt.h"
#include "common/errors.h"
#include "common/file_descriptor.h"
#include "platform/process.h"
#include "platform/stop_requests.h"
#include "platform/system.h"
#include "platform/utf8_path.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How often the driver looks for ended jobs and signals.
constexpr std::chrono::milliseconds PollInterval{50};
constexpr int ExecFailed = 127;
constexpr int ExitSignalBase = 128;

struct TJob {
  kvr::TBatchCase batchCase;
  std::unique_ptr<kvr::TFd> output;  // the job's standard output: its record
  std::unique_ptr<kvr::platform::TChildProcess> process;
  Clock::time_point start;
};

// The job is this very program (on Linux even if its file has been replaced meanwhile), in a
// group of its own, so that a Ctrl-C at the console reaches only the driver, which passes it on
// once. When the driver ends without waiting for it, it is asked to stop (POSIX; on Windows it
// is killed). The stop requests kvr-export catches stay caught across the start.
TJob StartJob(const kvr::TBatchCase& batchCase, const std::vector<std::string>& options) {
  TJob job;
  job.batchCase = batchCase;
  try {
    job.output = std::make_unique<kvr::TFd>(kvr::OpenCaptureFile());
  } catch (const kvr::EKVRError& e) {
    throw kvr::EKVRError(std::string("cannot start a job: ") + e.what());
  }
  std::vector<std::string> arguments{"kvr-export", "--batch-job"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  arguments.insert(arguments.end(), {"--", batchCase.caseFile, batchCase.package});
  kvr::platform::TChildOptions childOptions;
  childOptions.outputFd = job.output->get();
  childOptions.defaultStopHandling = false;
  childOptions.askToStopWhenOrphaned = true;
  job.start = Clock::now();
  try {
    job.process = std::make_unique<kvr::platform::TChildProcess>(kvr::platform::SelfExecutable(),
                                                                 arguments, childOptions);
  } catch (const std::system_error& e) {
    throw kvr::EKVRError(std::string("cannot start a job: ") + e.code().message());
  }
  return job;
}

// The job's record: the line it printed, else one made here from how it ended.
kvr::TExportRecord RecordOf(const TJob& job, const kvr::platform::TChildExit& exit,
                            bool stopRequested) {
  std::string output = kvr::ReadCapturedOutput(job.output->get());
  while (!output.empty() && output.back() == '\n') output.pop_back();
  const size_t lineStart = output.rfind('\n');
  try {
    if (!output.empty())
      return kvr::ParseExportRecord(lineStart == std::string::npos ? output
                                                                   : output.substr(lineStart + 1));
  } catch (const kvr::EKVRError&) {
    // Not a record: the job ended some other way, told below.
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - job.start).count();
  kvr::TExportResult result;
  const bool exitedZero = exit.signal == 0 && exit.code == 0;
  // Exit code 0 means the package is in place even when the job was cut short before its record.
  result.success = exitedZero;
  result.cancelled = !exitedZero && stopRequested;
  if (!exitedZero) {
    result.error = "kvr-export " + kvr::platform::DescribeExit(exit) + " without a result";
    if (exit.signal == 0 && exit.code == ExecFailed) result.error += " (it could not be started)";
  }
  return kvr::MakeExportRecord(job.batchCase.caseFile, job.batchCase.package, result, seconds);
}

std::string Seconds(double seconds) {
  std::ostringstream text;
  text.setf(std::ios::fixed);
  text.precision(1);
  text << seconds << " s";
  return text.str();
}

class TBatchDriver {
 public:
  TBatchDriver(const TBatchSettings& settings, TInterrupt& interrupt)
      : FSettings(settings),
        FInterrupt(interrupt),
        FReport(kvr::Utf8Of(kvr::Utf8Path(settings.outDir) / kvr::BatchReportName)) {}

  int Run();

 private:
  void StartJobs();
  bool CollectEndedJobs();
  void PassOnStop();
  // `startError`: why the job could not be started.
  void Finish(const TJob& job, const kvr::platform::TChildExit& exit,
              const std::string& startError = {});
  void PrintLine(const std::string& line);

  const TBatchSettings& FSettings;
  TInterrupt& FInterrupt;
  std::string FReport;
  std::vector<TJob> FRunning;
  size_t FNext = 0;
  int FPassedOn = 0;  // the signal passed on to the jobs
  size_t FOk = 0;
  size_t FNotOk = 0;
  bool FReportFailed = false;
};

int TBatchDriver::Run() {
  // Once stopped, the batch waits only for the jobs that run: no other starts.
  while ((FNext < FSettings.plan.size() && FInterrupt.Signal() == 0) || !FRunning.empty()) {
    PassOnStop();
    StartJobs();
    if (!CollectEndedJobs()) std::this_thread::sleep_for(PollInterval);
  }
  const size_t notStarted = FSettings.plan.size() - FNext;
  if (!FSettings.quiet) {
    std::string line = std::to_string(FSettings.plan.size()) + " cases: " + std::to_string(FOk) +
                       " exported, " + std::to_string(FNotOk) + " not";
    if (notStarted > 0) line += ", " + std::to_string(notStarted) + " not started";
    PrintLine(line + "; report: " + FReport);
  }
  if (const int signal = FInterrupt.Signal(); signal != 0) {
    if (signal != kvr::platform::StopBrokenPipe) {
      std::cerr << ("kvr-export: batch stopped by " + std::string(SignalName(signal)) +
                    "; cases not started: " + std::to_string(notStarted) + "\n");
    }
    return ExitSignalBase + signal;
  }
  return FNotOk == 0 && !FReportFailed ? 0 : 1;
}

// Jobs start only while no stop was asked for.
void TBatchDriver::StartJobs() {
  while (FInterrupt.Signal() == 0 && FRunning.size() < FSettings.jobs &&
         FNext < FSettings.plan.size()) {
    const kvr::TBatchCase& batchCase = FSettings.plan[FNext++];
    try {
      FRunning.push_back(StartJob(batchCase, FSettings.childOptions));
    } catch (const kvr::EKVRError& e) {
      TJob notStarted;
      notStarted.batchCase = batchCase;
      Finish(notStarted, {}, e.what());
    }
  }
}

// Each job is told once, with the signal the driver got; a second signal cuts the driver
// short, and the jobs then get SIGTERM as their driver ends, which cuts them short too.
void TBatchDriver::PassOnStop() {
  const int signal = FInterrupt.Signal();
  if (signal == 0 || FPassedOn != 0) return;
  FPassedOn = signal;
  for (const TJob& job : FRunning) job.process->PassStop(signal);
}

bool TBatchDriver::CollectEndedJobs() {
  bool any = false;
  for (size_t i = 0; i < FRunning.size();) {
    kvr::platform::TChildExit exit;
    try {
      if (!FRunning[i].process->HasEnded()) {
        ++i;
        continue;
      }
      exit = FRunning[i].process->Wait();
    } catch (const std::system_error&) {
      exit.code = ExecFailed;  // cannot be waited for: told as a job that could not start
    }
    any = true;
    const TJob job = std::move(FRunning[i]);
    FRunning.erase(FRunning.begin() + static_cast<std::ptrdiff_t>(i));
    Finish(job, exit);
  }
  return any;
}

void TBatchDriver::Finish(const TJob& job, const kvr::platform::TChildExit& exit,
                          const std::string& startError) {
  kvr::TExportRecord record;
  if (!job.process) {
    kvr::TExportResult result;
    result.error = startError;
    record = kvr::MakeExportRecord(job.batchCase.caseFile, job.batchCase.package, result, 0);
  } else {
    record = RecordOf(job, exit, FPassedOn != 0);
  }
  const bool ok = record.status == kvr::StatusOk;
  (ok ? FOk : FNotOk)++;
  try {
    kvr::AppendReportLine(FReport, kvr::ExportRecordJson(record));
  } catch (const kvr::EKVRError& e) {
    FReportFailed = true;
    std::cerr << ("kvr-export: " + std::string(e.what()) + "\n");
  }
  if (FSettings.quiet && ok) return;
  std::string line = job.batchCase.caseFile + "  " + record.status + "  " + Seconds(record.seconds);
  if (!record.error.empty()) line += "  " + record.error;
  PrintLine(line);
}

void TBatchDriver::PrintLine(const std::string& line) {
  if (!std::cout) return;
  std::cout << line << '\n' << std::flush;
  // Whoever read our output is gone: stop as SIGPIPE would.
  if (!std::cout && kvr::platform::IsBrokenPipe(errno))
    FInterrupt.Stop(kvr::platform::StopBrokenPipe);
}

}  // namespace

int RunBatch(const TBatchSettings& settings, TInterrupt& interrupt) {
  return TBatchDriver(settings, interrupt).Run();
}
