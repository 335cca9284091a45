#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

// Turns SIGINT, SIGTERM, SIGHUP and SIGPIPE (on Windows the console's control events) into a stop
// of the export run, numbered as those signals (platform/stop_requests.h). Made before any other
// thread starts: the requests are caught (platform::CatchStopRequests), and a thread of its own
// waits for them. A run that has not ended `grace` after the stop (or at a second signal) is cut
// short: once a step that puts the package in place has ended (TUnsplitStep), the archiver's
// process group is killed, the run's claimed temporary folders and files are removed and the
// process exits with 128 + the signal, or with 0 when the run had already put its package in
// place.
class TInterrupt {
 public:
  explicit TInterrupt(std::chrono::milliseconds grace);
  ~TInterrupt();
  TInterrupt(const TInterrupt&) = delete;
  TInterrupt& operator=(const TInterrupt&) = delete;

  std::stop_token Token() const { return FStop.get_token(); }
  // Stops the run as `signal` would; for a closed standard output, SIGPIPE.
  void Stop(int signal);
  // The signal that stopped the run; 0 when none did.
  int Signal() const { return FSignal.load(); }
  // The run has ended; nothing is cut short any more.
  void Finished();
  // The run has put the new package in place: it has succeeded, and cutting it short now only
  // leaves its cleanup undone.
  void PackageInPlace() { FInPlace.store(true); }
  // How long a stopped run may take before it is cut short; for one that waits on others.
  void SetGrace(std::chrono::milliseconds grace) { FGraceMs.store(grace.count()); }

 private:
  void Watch();
  void CutShort(int signal);  // returns only when the run has ended meanwhile

  std::atomic<std::chrono::milliseconds::rep> FGraceMs;
  std::stop_source FStop;
  std::atomic<int> FSignal{0};
  std::atomic<bool> FInPlace{false};
  std::mutex FMutex;
  std::condition_variable FChanged;
  bool FFinished = false;
  std::thread FWatcher;
};

// The name of a stop request TInterrupt handles ("SIGINT"; on Windows "Ctrl-C" and the like).
const char* SignalName(int signal);
