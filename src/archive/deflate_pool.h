#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "archive/deflate.h"

namespace kvr {

// Worker threads that deflate blocks for any number of streams at once, so that independent
// entries are compressed side by side without more threads than cores. Jobs start in the
// order they were submitted.
class TDeflatePool {
 public:
  // `threads` 0: one per core.
  explicit TDeflatePool(unsigned threads = 0);
  // Joins every worker. Every stream using the pool must be gone by then (streams wait for
  // their own jobs when they go), so no job is left waiting.
  ~TDeflatePool();
  TDeflatePool(const TDeflatePool&) = delete;
  TDeflatePool& operator=(const TDeflatePool&) = delete;

  unsigned Threads() const { return static_cast<unsigned>(FThreads.size()); }
  // Queues `job`. Should it throw, `failed` gets the exception on that worker instead, so a job's
  // owner learns of every failure; `failed` itself must not throw. A job that cannot be queued
  // (memory ran out) raises the error here, and neither function runs.
  void Submit(std::function<void()> job, std::function<void(std::exception_ptr)> failed);

  // What the worker running the current job keeps from job to job: a deflater per level and an
  // output buffer. Only for jobs. Workers own these on their stack rather than in thread_local
  // objects, whose destructors MinGW-w64 runs after freeing their storage.
  static TDeflater& WorkerDeflater(int level);
  static std::vector<char>& WorkerBuffer();

 private:
  struct TJob {
    std::function<void()> run;
    std::function<void(std::exception_ptr)> failed;
  };
  void Run();

  std::mutex FMutex;
  std::condition_variable FWake;
  std::deque<TJob> FJobs;
  bool FStopping = false;
  std::vector<std::thread> FThreads;
};

}  // namespace kvr
