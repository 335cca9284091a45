#include "archive/entry_checks.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

#include "archive/deflate.h"
#include "archive/deflate_pool.h"
#include "archive/inflater.h"
#include "archive/source_zip.h"
#include "archive/zip_error.h"
#include "archive/zip_format.h"
#include "common/progress.h"

namespace kvr {

namespace {

// Deflated data go to the workers in pieces of this size: a small entry in one piece, a large
// one (the case database) spread over many without holding it in memory.
constexpr size_t PieceSize = size_t{1} << 20;
// Inflated data are only summed: each worker inflates into one buffer of its own.
constexpr size_t OutputSize = size_t{256} << 10;

}  // namespace

// One entry's check: what the archive declares and how far the data got.
struct TEntryChecks::TCheck {
  std::string name;
  uint32_t expectedCrc32 = 0;
  uint64_t expectedSize = 0;
  uint64_t compressedSize = 0;
  uint32_t crc32 = 0;
  uint64_t size = 0;

  // Deflated entries only. Guarded by the shared mutex:
  std::deque<std::string> pieces;
  bool isEnded = false;    // the last piece is among `pieces`
  bool isRunning = false;  // a job works on this entry
  // Used only by the job working on the entry:
  std::unique_ptr<TInflater> inflater;  // made for the first piece, dropped after the last
};

// What the caller and the jobs share.
struct TEntryChecks::TShared {
  std::string archive;
  std::stop_token stop;
  size_t maxQueued = 0;

  std::mutex mutex;
  std::condition_variable_any changed;
  size_t queued = 0;    // bytes handed to the workers and not yet inflated
  size_t inFlight = 0;  // jobs submitted and not yet ended
  bool isAbandoned = false;
  std::exception_ptr error;

  bool isBroken() const { return error || isAbandoned; }

  [[noreturn]] void Damaged(const TCheck& check, const std::string& problem) const {
    throw EZipEntryDamaged(archive, check.name, problem);
  }

  // With the sums complete: the entry must hold what it declares.
  void CheckSums(const TCheck& check) const {
    if (check.size > check.expectedSize)
      Damaged(check,
              "holds more than the " + std::to_string(check.expectedSize) + " bytes it declares");
    if (check.size < check.expectedSize)
      Damaged(check, "is damaged: it holds " + std::to_string(check.size) + " bytes, not the " +
                         std::to_string(check.expectedSize) + " it declares");
    if (check.crc32 != check.expectedCrc32) Damaged(check, "is damaged: CRC error");
  }

  // Inflates the entry's next piece and sums what comes out.
  void Inflate(TCheck& check, std::string_view piece, bool isLast) const {
    std::vector<char>& output = TDeflatePool::WorkerBuffer();
    if (output.size() < OutputSize) output.resize(OutputSize);
    if (!check.inflater) {
      check.inflater = std::make_unique<TInflater>();
      check.inflater->Begin(check.expectedSize);
    }
    TInflater& inflater = *check.inflater;
    try {
      for (std::string_view made;
           !(made = inflater.Inflate(piece, output.data(), output.size())).empty();) {
        check.crc32 = Crc32(made, check.crc32);
        check.size += made.size();
      }
    } catch (const EInflateError& e) {
      // A stream that inflates beyond what it declares is cut off there.
      if (!e.isPastDeclaredSize()) Damaged(check, "is damaged: its deflate data are invalid");
      check.size = inflater.size();
      CheckSums(check);
    }
    if (!isLast) return;
    const bool isEnded = inflater.isEnded();
    check.inflater.reset();
    // An empty entry may have no deflate data at all.
    if (!isEnded && !(check.compressedSize == 0 && check.expectedSize == 0))
      Damaged(check, "is damaged: its deflate data end early");
    CheckSums(check);
  }

  // The job that works through an entry's pieces; the first failure is kept for the caller.
  static void Run(const std::shared_ptr<TShared>& shared, const std::shared_ptr<TCheck>& check) {
    std::unique_lock lock(shared->mutex);
    while (!shared->isBroken() && !shared->stop.stop_requested() && !check->pieces.empty()) {
      std::string piece = std::move(check->pieces.front());
      check->pieces.pop_front();
      const bool isLast = check->pieces.empty() && check->isEnded;
      lock.unlock();
      std::exception_ptr failure;
      try {
        shared->Inflate(*check, piece, isLast);
      } catch (...) {
        failure = std::current_exception();
      }
      lock.lock();
      shared->queued -= piece.size();
      if (failure && !shared->error) shared->error = failure;
      shared->changed.notify_all();
    }
    // After a failure or a stop, what waits is dropped.
    for (const std::string& piece : check->pieces) shared->queued -= piece.size();
    check->pieces.clear();
    check->isRunning = false;
    --shared->inFlight;
    shared->changed.notify_all();
  }

  // The job failed outside a piece's check: the checks end with that error.
  static void Lost(const std::shared_ptr<TShared>& shared, const std::shared_ptr<TCheck>& check,
                   std::exception_ptr failure) noexcept {
    std::lock_guard lock(shared->mutex);
    if (!shared->error) shared->error = std::move(failure);
    for (const std::string& piece : check->pieces) shared->queued -= piece.size();
    check->pieces.clear();
    check->isRunning = false;
    --shared->inFlight;
    shared->changed.notify_all();
  }
};

TEntryChecks::TEntryChecks(TDeflatePool& pool, std::string archive, std::stop_token stop,
                           size_t maxQueued)
    : FShared(std::make_shared<TShared>()), FPool(pool) {
  FShared->archive = std::move(archive);
  FShared->stop = std::move(stop);
  FShared->maxQueued = std::max(maxQueued, PieceSize);
}

TEntryChecks::~TEntryChecks() {
  std::unique_lock lock(FShared->mutex);
  FShared->isAbandoned = true;
  FShared->changed.wait(lock, [this] { return FShared->inFlight == 0; });
}

void TEntryChecks::Begin(const TSourceEntry& entry) {
  if (FCheck || FStored)
    throw EZipError("cannot check \"" + entry.name + "\" of \"" + FShared->archive +
                    "\": the check of the entry before is not ended");
  if (entry.method != zipformat::MethodStored && entry.method != zipformat::MethodDeflate)
    throw EZipError("cannot check \"" + entry.name + "\" of \"" + FShared->archive +
                    "\": its compression method " + std::to_string(entry.method) +
                    " is neither stored nor deflate");
  auto check = std::make_unique<TCheck>();
  check->name = entry.name;
  check->expectedCrc32 = entry.crc32;
  check->expectedSize = entry.size;
  check->compressedSize = entry.compressedSize;
  if (entry.method == zipformat::MethodStored)
    FStored = std::move(check);
  else
    FCheck = std::move(check);
}

void TEntryChecks::Add(std::string_view compressed) {
  if (FStored) {
    FStored->crc32 = Crc32(compressed, FStored->crc32);
    FStored->size += compressed.size();
    return;
  }
  if (!FCheck) throw EZipError("no entry of \"" + FShared->archive + "\" is being checked");
  while (!compressed.empty()) {
    const size_t take = std::min(compressed.size(), PieceSize - FPending.size());
    FPending.append(compressed.substr(0, take));
    compressed.remove_prefix(take);
    if (FPending.size() == PieceSize) Queue(std::exchange(FPending, std::string()), false);
  }
}

void TEntryChecks::End() {
  if (FStored) {
    const std::unique_ptr<TCheck> stored = std::move(FStored);
    FShared->CheckSums(*stored);
    return;
  }
  if (!FCheck) throw EZipError("no entry of \"" + FShared->archive + "\" is being checked");
  Queue(std::exchange(FPending, std::string()), true);
  FCheck.reset();
}

void TEntryChecks::Queue(std::string piece, bool isLast) {
  TShared& shared = *FShared;
  std::unique_lock lock(shared.mutex);
  shared.changed.wait(lock, shared.stop,
                      [&] { return shared.isBroken() || shared.queued < shared.maxQueued; });
  if (shared.error) std::rethrow_exception(shared.error);
  ThrowIfStopped(shared.stop);
  shared.queued += piece.size();
  FCheck->pieces.push_back(std::move(piece));
  FCheck->isEnded = isLast;
  if (FCheck->isRunning) return;
  // Counted before it is submitted, so that no job ends before it counts; taken back if the
  // submission fails.
  FCheck->isRunning = true;
  ++shared.inFlight;
  lock.unlock();
  try {
    FPool.Submit([shared = FShared, check = FCheck] { TShared::Run(shared, check); },
                 [shared = FShared, check = FCheck](std::exception_ptr failure) {
                   TShared::Lost(shared, check, std::move(failure));
                 });
  } catch (...) {
    lock.lock();
    for (const std::string& waiting : FCheck->pieces) shared.queued -= waiting.size();
    FCheck->pieces.clear();
    FCheck->isRunning = false;
    --shared.inFlight;
    shared.changed.notify_all();
    throw;
  }
}

void TEntryChecks::Finish() {
  if (FCheck || FStored)
    throw EZipError("cannot finish the checks of \"" + FShared->archive +
                    "\": an entry's check is not ended");
  std::unique_lock lock(FShared->mutex);
  FShared->changed.wait(lock, [this] { return FShared->inFlight == 0; });
  if (FShared->error) std::rethrow_exception(FShared->error);
  ThrowIfStopped(FShared->stop);
}

}  // namespace kvr
