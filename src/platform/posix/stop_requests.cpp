#include "platform/stop_requests.h"

#include <pthread.h>
#include <signal.h>

namespace kvr::platform {

namespace {

constexpr int HandledSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

sigset_t HandledSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : HandledSignals) sigaddset(&set, signal);
  return set;
}

}  // namespace

void CatchStopRequests() {
  const sigset_t set = HandledSet();
  // The mask applies to the calling thread; threads it starts later inherit it.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int WaitForStopRequest(std::chrono::milliseconds timeout) {
  const sigset_t set = HandledSet();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
  // For example, 1500 ms becomes 1 s and 500'000'000 ns.
  const timespec wait{static_cast<time_t>(seconds.count()),
                      static_cast<long>((timeout - seconds).count() * 1'000'000)};
  siginfo_t info{};
  const int signal = sigtimedwait(&set, &info, &wait);
  return signal > 0 ? signal : 0;  // time to look again, or interrupted
}

const char* StopRequestName(int request) {
  switch (request) {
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

void RequestStopOfThisProcess(int request) { kill(getpid(), request); }

}  // namespace kvr::platform
