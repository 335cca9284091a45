#include "cli/interrupt.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "archive/child_process.h"
#include "common/claimed_folders.h"
#include "common/unsplit_step.h"

namespace {

constexpr int HandledSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
// How often the watcher looks whether the run has ended or its time is up.
constexpr timespec WatchInterval{0, 100'000'000};

sigset_t HandledSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : HandledSignals) sigaddset(&set, signal);
  return set;
}

}  // namespace

const char* SignalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    case SIGPIPE:
      return "SIGPIPE";
    default:
      return "a signal";
  }
}

TInterrupt::TInterrupt(std::chrono::milliseconds grace) : FGraceMs(grace.count()) {
  const sigset_t set = HandledSet();
  // Blocked here, the signals stay pending until the watcher takes them; a write to a closed
  // pipe then fails with EPIPE instead of ending the process.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  FWatcher = std::thread([this] { Watch(); });
}

TInterrupt::~TInterrupt() {
  Finished();
  FWatcher.join();
}

void TInterrupt::Stop(int signal) {
  int none = 0;
  if (!FSignal.compare_exchange_strong(none, signal)) return;
  FStop.request_stop();
  FChanged.notify_all();
}

void TInterrupt::Finished() {
  {
    std::lock_guard<std::mutex> lock(FMutex);
    FFinished = true;
  }
  FChanged.notify_all();
}

void TInterrupt::Watch() {
  const sigset_t set = HandledSet();
  std::optional<std::chrono::steady_clock::time_point> deadline;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(FMutex);
      if (FFinished) return;
    }
    const int stoppedBy = Signal();
    if (stoppedBy != 0 && !deadline)
      deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(FGraceMs.load());
    if (deadline && std::chrono::steady_clock::now() >= *deadline) CutShort(stoppedBy);
    siginfo_t info{};
    const int signal = sigtimedwait(&set, &info, &WatchInterval);
    if (signal <= 0) continue;              // time to look again, or interrupted
    if (Signal() != 0) CutShort(Signal());  // a second signal: no more waiting
    Stop(signal);
  }
}

void TInterrupt::CutShort(int signal) {
  {
    std::lock_guard<std::mutex> lock(FMutex);
    if (FFinished) return;  // the run ended meanwhile and cleaned up after itself
  }
  // The process ends before or after the step that puts the package in place, never inside.
  kvr::HoldUnsplitSteps();
  kvr::KillRunningChildren();
  kvr::RemoveAllClaimedFolders();
  // A package already in place is the new one: the run has succeeded, only its end was cut.
  const bool inPlace = FInPlace.load();
  const std::string message =
      std::string("kvr-export: stopped by ") + SignalName(signal) +
      (inPlace ? " while finishing; the package was written, the rest of the run was cut short\n"
               : "; the run did not end in time and was cut short\n");
  [[maybe_unused]] const ssize_t ignored = write(STDERR_FILENO, message.data(), message.size());
  _exit(inPlace ? 0 : 128 + signal);
}
