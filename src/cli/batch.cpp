#include "cli/batch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <thread>

#include "app/export_record.h"
#include "archive/child_process.h"
#include "cli/interrupt.h"
#include "common/errors.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How often the driver looks for ended jobs and signals.
constexpr std::chrono::milliseconds PollInterval{50};
constexpr int ExecFailed = 127;
constexpr int ExitSignalBase = 128;

struct TFileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using TFilePtr = std::unique_ptr<std::FILE, TFileCloser>;

struct TJob {
  kvr::TBatchCase batchCase;
  pid_t pid = -1;
  TFilePtr output;  // the job's standard output: its record
  Clock::time_point start;
};

// Runs in the forked child: only async-signal-safe calls until the program replaces us. The
// job gets a process group of its own, so that a terminal's Ctrl-C reaches only the driver,
// which passes it on once; it is sent SIGTERM when the driver ends without waiting for it.
// The signals kvr-export handles stay blocked, as it expects them to be.
[[noreturn]] void JobMain(char* const* argv, int outputFd, pid_t parent) {
  setpgid(0, 0);
  if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent) _exit(ExecFailed);
  const int in = open("/dev/null", O_RDONLY);
  if (in < 0 || dup2(in, STDIN_FILENO) < 0 || dup2(outputFd, STDOUT_FILENO) < 0) _exit(ExecFailed);
  close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  // This very program, even if its file has been replaced meanwhile.
  execv("/proc/self/exe", argv);
  _exit(ExecFailed);
}

TJob StartJob(const kvr::TBatchCase& batchCase, const std::vector<std::string>& options) {
  TJob job;
  job.batchCase = batchCase;
  job.output.reset(std::tmpfile());
  if (!job.output)
    throw kvr::EKVRError(std::string("cannot start a job: no temporary file: ") +
                         std::strerror(errno));
  fcntl(fileno(job.output.get()), F_SETFD, FD_CLOEXEC);
  std::vector<std::string> arguments{"kvr-export", "--batch-job"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  arguments.insert(arguments.end(), {"--", batchCase.caseFile, batchCase.package});
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const pid_t parent = getpid();
  job.start = Clock::now();
  job.pid = fork();
  if (job.pid < 0) throw kvr::EKVRError(std::string("cannot start a job: ") + std::strerror(errno));
  if (job.pid == 0) JobMain(argv.data(), fileno(job.output.get()), parent);
  setpgid(job.pid, job.pid);
  return job;
}

std::string DescribeEnd(int status) {
  if (WIFSIGNALED(status)) {
    const char* name = sigabbrev_np(WTERMSIG(status));
    return std::string("ended by SIG") + (name ? name : std::to_string(WTERMSIG(status)).c_str());
  }
  return "exited with code " + std::to_string(WEXITSTATUS(status));
}

// The job's record: the line it printed, else one made here from how it ended.
kvr::TExportRecord RecordOf(const TJob& job, int status, bool stopRequested) {
  std::string output = kvr::ReadCapturedOutput(job.output.get());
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
  const bool exitedZero = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  // Exit code 0 means the package is in place even when the job was cut short before its record.
  result.success = exitedZero;
  result.cancelled = !exitedZero && stopRequested;
  if (!exitedZero) {
    result.error = "kvr-export " + DescribeEnd(status) + " without a result";
    if (WIFEXITED(status) && WEXITSTATUS(status) == ExecFailed)
      result.error += " (it could not be started)";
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
        FReport((fs::path(settings.outDir) / kvr::BatchReportName).string()) {}

  int Run();

 private:
  void StartJobs();
  bool CollectEndedJobs();
  void PassOnStop();
  // `startError`: why the job could not be started.
  void Finish(const TJob& job, int status, const std::string& startError = {});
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
    if (signal != SIGPIPE) {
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
      Finish(notStarted, 0, e.what());
    }
  }
}

// Each job is told once, with the signal the driver got; a second signal cuts the driver
// short, and the jobs then get SIGTERM as their driver ends, which cuts them short too.
void TBatchDriver::PassOnStop() {
  const int signal = FInterrupt.Signal();
  if (signal == 0 || FPassedOn != 0) return;
  FPassedOn = signal;
  for (const TJob& job : FRunning) kill(job.pid, signal);
}

bool TBatchDriver::CollectEndedJobs() {
  bool any = false;
  for (size_t i = 0; i < FRunning.size();) {
    int status = 0;
    const pid_t ended = waitpid(FRunning[i].pid, &status, WNOHANG);
    if (ended == 0 || (ended < 0 && errno == EINTR)) {
      ++i;
      continue;
    }
    any = true;
    const TJob job = std::move(FRunning[i]);
    FRunning.erase(FRunning.begin() + static_cast<std::ptrdiff_t>(i));
    Finish(job, ended < 0 ? W_EXITCODE(ExecFailed, 0) : status);
  }
  return any;
}

void TBatchDriver::Finish(const TJob& job, int status, const std::string& startError) {
  kvr::TExportRecord record;
  if (job.pid < 0) {
    kvr::TExportResult result;
    result.error = startError;
    record = kvr::MakeExportRecord(job.batchCase.caseFile, job.batchCase.package, result, 0);
  } else {
    record = RecordOf(job, status, FPassedOn != 0);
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
  if (!std::cout && errno == EPIPE) FInterrupt.Stop(SIGPIPE);
}

}  // namespace

int RunBatch(const TBatchSettings& settings, TInterrupt& interrupt) {
  return TBatchDriver(settings, interrupt).Run();
}
