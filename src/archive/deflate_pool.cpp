/*
 * Runs submitted jobs on a fixed set of worker threads in queue order. Each worker keeps its
 * scratch on its own stack and publishes it through a thread_local pointer, read by WorkerDeflater
 * and WorkerBuffer while a job runs. The destructor sets FStopping and joins; workers first drain
 * every job still queued.
 */
#include "archive/deflate_pool.h"

#include <stdexcept>
#include <system_error>

#include "archive/zip_error.h"

namespace kvr {

namespace {

struct TWorkerScratch {
  TDeflaters deflaters;
  std::vector<char> buffer;
};

// Trivially destructible: the scratch itself lives on the worker's stack.
thread_local TWorkerScratch* WorkerScratch = nullptr;

// The pointer is set only inside Run, so any other thread gets a logic_error.
TWorkerScratch& CurrentScratch() {
  if (!WorkerScratch) throw std::logic_error("deflate pool scratch used outside a pool job");
  return *WorkerScratch;
}

}  // namespace

TDeflater& TDeflatePool::WorkerDeflater(int level) { return CurrentScratch().deflaters.Get(level); }

std::vector<char>& TDeflatePool::WorkerBuffer() { return CurrentScratch().buffer; }

TDeflatePool::TDeflatePool(unsigned threads) {
  // hardware_concurrency may report 0.
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  try {
    for (unsigned i = 0; i < threads; ++i) FThreads.emplace_back([this] { Run(); });
  } catch (const std::system_error& error) {
    // A later thread that fails to start just leaves a smaller pool; only no thread at all is an
    // error.
    if (FThreads.empty())
      throw EZipError(std::string("cannot start a deflate thread: ") + error.what());
  }
}

TDeflatePool::~TDeflatePool() {
  {
    std::lock_guard lock(FMutex);
    FStopping = true;
  }
  FWake.notify_all();
  for (std::thread& thread : FThreads) thread.join();
}

void TDeflatePool::Submit(std::function<void()> job,
                          std::function<void(std::exception_ptr)> failed) {
  {
    std::lock_guard lock(FMutex);
    FJobs.push_back({std::move(job), std::move(failed)});
  }
  FWake.notify_one();
}

void TDeflatePool::Run() {
  TWorkerScratch scratch;
  WorkerScratch = &scratch;
  for (;;) {
    TJob job;
    {
      std::unique_lock lock(FMutex);
      FWake.wait(lock, [this] { return FStopping || !FJobs.empty(); });
      // Reached only when stopping with an empty queue, so jobs queued before the stop still run.
      if (FJobs.empty()) break;
      job = std::move(FJobs.front());
      FJobs.pop_front();
    }
    try {
      job.run();
    } catch (...) {
      // Runs on the worker, outside the lock.
      job.failed(std::current_exception());
    }
  }
  // Cleared before `scratch` leaves scope.
  WorkerScratch = nullptr;
}

}  // namespace kvr
