#include "platform/stop_requests.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/windows/wide.h"

namespace kvr::platform {

namespace {

struct TRequests {
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<int> pending;
};

TRequests& Requests() {
  static TRequests requests;
  return requests;
}

// The console event behind each request that came from one, for its name.
std::atomic<const char*> EventNames[StopTerminate + 1];

int RequestOf(DWORD event, const char*& name) {
  switch (event) {
    case CTRL_C_EVENT:
      name = "Ctrl-C";
      return StopInterrupt;
    case CTRL_BREAK_EVENT:
      name = "Ctrl-Break";
      return StopInterrupt;
    case CTRL_CLOSE_EVENT:
      name = "closing the console";
      return StopHangup;
    case CTRL_LOGOFF_EVENT:
      name = "log-off";
      return StopTerminate;
    case CTRL_SHUTDOWN_EVENT:
      name = "shut-down";
      return StopTerminate;
    default:
      return 0;
  }
}

// Runs on a thread the system starts for the event. Closing the console, log-off and shut-down
// end the process as soon as this returns: it does not, so that the run can clean up; the
// process then ends by itself (or the system ends it after its own time limit).
void Queue(int request, const char* name) {
  EventNames[request].store(name);
  TRequests& requests = Requests();
  {
    std::lock_guard<std::mutex> lock(requests.mutex);
    requests.pending.push_back(request);
  }
  requests.arrived.notify_all();
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
  const char* name = nullptr;
  const int request = RequestOf(event, name);
  if (request == 0) return FALSE;
  Queue(request, name);
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
    Sleep(INFINITE);
  return TRUE;
}

}  // namespace

void CatchStopRequests() {
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
  // The Ctrl-Break our parent passes on (TChildProcess::PassStop) when no console joins us.
  const HANDLE passed =
      CreateEventW(nullptr, FALSE, FALSE, windows::StopEventName(GetCurrentProcessId()).c_str());
  if (passed == nullptr) return;
  std::thread([passed] {
    while (WaitForSingleObject(passed, INFINITE) == WAIT_OBJECT_0)
      Queue(StopInterrupt, "Ctrl-Break");
  }).detach();
}

int WaitForStopRequest(std::chrono::milliseconds timeout) {
  TRequests& requests = Requests();
  std::unique_lock<std::mutex> lock(requests.mutex);
  if (!requests.arrived.wait_for(lock, timeout, [&] { return !requests.pending.empty(); }))
    return 0;
  const int request = requests.pending.front();
  requests.pending.pop_front();
  return request;
}

const char* StopRequestName(int request) {
  if (request >= 0 && request <= StopTerminate)
    if (const char* name = EventNames[request].load()) return name;
  switch (request) {
    case StopInterrupt:
      return "SIGINT";
    case StopTerminate:
      return "SIGTERM";
    case StopHangup:
      return "SIGHUP";
    case StopBrokenPipe:
      return "SIGPIPE";
    default:
      return "a signal";
  }
}

void RequestStopOfThisProcess(int request) {
  if (request == StopInterrupt) {
    GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0);
    return;
  }
  OnConsoleEvent(request == StopHangup ? CTRL_CLOSE_EVENT : CTRL_LOGOFF_EVENT);
}

}  // namespace kvr::platform
