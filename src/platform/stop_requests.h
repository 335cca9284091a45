#pragma once

#include <chrono>

// Requests from outside to stop: the POSIX signals SIGINT, SIGTERM, SIGHUP and SIGPIPE, and on
// Windows the console's control events. A request is named by the number of the POSIX signal it
// stands for; a program stopped by one exits with 128 + that number on every system.
namespace kvr::platform {

constexpr int StopHangup = 1;       // SIGHUP; Windows: the console window was closed
constexpr int StopInterrupt = 2;    // SIGINT; Windows: Ctrl-C or Ctrl-Break
constexpr int StopBrokenPipe = 13;  // SIGPIPE: whoever read our output is gone
constexpr int StopTerminate = 15;   // SIGTERM; Windows: log-off or shut-down

// Takes the stop requests away from their default action (which ends the process at once);
// from then on WaitForStopRequest reports them. Called once, before any other thread starts
// (POSIX: the signals are blocked in the calling thread and so in every thread started later;
// a write to a closed pipe then fails with EPIPE instead of ending the process). Windows: a
// request that ends the process once it is answered (the console closed, log-off, shut-down) is
// held until the process exits, so that it has its time to clean up.
void CatchStopRequests();

// Waits up to `timeout` for a stop request; its number, or 0 when none came.
int WaitForStopRequest(std::chrono::milliseconds timeout);

// "SIGINT", "SIGTERM", ...; on Windows the event's name ("Ctrl-C", "closing the console", ...)
// for the requests that came from one.
const char* StopRequestName(int request);

// Sends `request` to this very process, as the system would (tests).
void RequestStopOfThisProcess(int request);

}  // namespace kvr::platform
