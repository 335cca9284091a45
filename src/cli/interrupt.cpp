#include "cli/interrupt.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "archive/child_process.h"
#include "common/claimed_folders.h"
#include "common/unsplit_step.h"
#include "platform/files.h"
#include "platform/stop_requests.h"

namespace {

// How often the watcher looks whether the run has ended or its time is up.
constexpr std::chrono::milliseconds WatchInterval{100};

}  // namespace

const char* SignalName(int signal) { return kvr::platform::StopRequestName(signal); }

TInterrupt::TInterrupt(std::chrono::milliseconds grace) : FGraceMs(grace.count()) {
  // Caught here, the requests wait until the watcher takes them.
  kvr::platform::CatchStopRequests();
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
    const int signal = kvr::platform::WaitForStopRequest(WatchInterval);
    if (signal <= 0) continue;              // time to look again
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
  // Past the C library's buffer and lock: whatever another thread holds, the line gets out.
  kvr::platform::Write(fileno(stderr), message.data(), message.size());
  std::_Exit(inPlace ? 0 : 128 + signal);
}
