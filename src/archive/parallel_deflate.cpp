#include "archive/parallel_deflate.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "archive/deflate_pool.h"
#include "archive/zip_error.h"
#include "archive/zip_format.h"
#include "common/file_descriptor.h"
#include "common/file_io.h"
#include "common/progress.h"
#include "platform/files.h"
#include "platform/utf8_path.h"

namespace kvr {

namespace fs = std::filesystem;

// A block to deflate, or a segment to splice, with its place in the stream.
struct TParallelDeflateStream::TItem {
  uint64_t sequence = 0;
  std::string input;
  std::string dictionary;
  bool isFinal = false;
  std::string output;
  uint32_t crc32 = 0;
  uint64_t size = 0;
  TDeflatedSpool splice;  // set for a segment
};

// What the producer, the workers and whichever thread writes share.
struct TParallelDeflateStream::TShared {
  TByteSink* sink = nullptr;
  int level = 1;
  std::stop_token stop;
  std::function<void(TDeflateStep)> fault;

  std::mutex mutex;
  std::condition_variable_any changed;
  // Deflated items waiting for their turn, item n in slot n % size: at most one slot per item in
  // flight, so taking a place never allocates and cannot fail.
  std::vector<std::shared_ptr<TItem>> done;
  uint64_t nextToWrite = 0;
  size_t inFlight = 0;
  bool isWriting = false;
  bool isAbandoned = false;
  std::exception_ptr error;
  uint32_t crc32 = 0;
  uint64_t size = 0;
  uint64_t compressedSize = 0;

  bool isBroken() const { return error || isAbandoned; }

  void Fault(TDeflateStep step) const {
    if (fault) fault(step);
  }

  // With the lock held: records the first error and drops what waits to be written.
  void Fail(std::exception_ptr failure) {
    if (!error) error = std::move(failure);
    Drop();
  }
  void Drop() {
    for (std::shared_ptr<TItem>& slot : done) {
      if (!slot) continue;
      slot.reset();
      --inFlight;
    }
    changed.notify_all();
  }

  // An item counted in flight that will never complete (it could not be queued, or its job
  // failed before completing it): the stream ends with `failure`.
  void Lost(std::exception_ptr failure) noexcept {
    std::lock_guard lock(mutex);
    Fail(std::move(failure));
    --inFlight;
    changed.notify_all();
  }

  // With the lock held: a finished item takes its place; the items now next in order are
  // written by this thread unless another one is writing already. Never throws: a failure to
  // write ends the stream.
  void Complete(std::shared_ptr<TItem> item, std::unique_lock<std::mutex>& lock) noexcept {
    if (isBroken()) {
      --inFlight;
      changed.notify_all();
      return;
    }
    done[item->sequence % done.size()] = std::move(item);
    if (isWriting) return;
    isWriting = true;
    while (!isBroken()) {
      std::shared_ptr<TItem>& slot = done[nextToWrite % done.size()];
      if (!slot) break;
      const std::shared_ptr<TItem> current = std::move(slot);
      lock.unlock();
      std::exception_ptr failure;
      try {
        Fault(TDeflateStep::Write);
        if (current->splice.data)
          current->splice.data->CopyTo(*sink, stop);
        else
          sink->Write(current->output);
      } catch (...) {
        failure = std::current_exception();
      }
      lock.lock();
      ++nextToWrite;
      --inFlight;
      if (failure) {
        Fail(failure);
        break;
      }
      crc32 = Crc32Combine(crc32, current->crc32, current->size);
      size += current->size;
      compressedSize +=
          current->splice.data ? current->splice.result.compressedSize : current->output.size();
      changed.notify_all();
    }
    if (isBroken()) Drop();
    isWriting = false;
  }

  // The job of a block, on a pool worker.
  static void Deflate(const std::shared_ptr<TShared>& shared, const std::shared_ptr<TItem>& item) {
    shared->Fault(TDeflateStep::Deflate);
    std::exception_ptr failure;
    bool skip;
    {
      std::lock_guard lock(shared->mutex);
      skip = shared->isBroken() || shared->stop.stop_requested();
    }
    if (!skip) {
      try {
        TDeflatePool::WorkerDeflater(shared->level)
            .Deflate(item->input, item->dictionary, item->isFinal, item->output);
        item->crc32 = Crc32(item->input);
        item->size = item->input.size();
        item->input = std::string();
        item->dictionary = std::string();
      } catch (...) {
        failure = std::current_exception();
      }
    }
    std::unique_lock lock(shared->mutex);
    if (skip && !shared->isBroken()) failure = std::make_exception_ptr(ECancelled());
    if (failure) shared->Fail(failure);
    shared->Complete(item, lock);
  }
};

TParallelDeflateStream::TParallelDeflateStream(TDeflatePool& pool, TByteSink& sink,
                                               TDeflateOptions options, std::stop_token stop)
    : FShared(std::make_shared<TShared>()), FPool(pool), FOptions(std::move(options)) {
  if (FOptions.blockSize == 0) throw EZipError("deflate block size 0");
  if (FOptions.maxBlocksInFlight == 0) FOptions.maxBlocksInFlight = 2 * size_t{pool.Threads()} + 2;
  CheckDeflateLevel(FOptions.level);  // refuses a wrong level here rather than on a worker
  FShared->sink = &sink;
  FShared->level = FOptions.level;
  FShared->stop = std::move(stop);
  FShared->fault = FOptions.fault;
  FShared->done.resize(FOptions.maxBlocksInFlight);
  FPending.reserve(FOptions.blockSize + FOptions.blockSize / 4);
}

TParallelDeflateStream::~TParallelDeflateStream() {
  std::unique_lock lock(FShared->mutex);
  if (!FFinished) {
    FShared->isAbandoned = true;
    FShared->Drop();
  }
  FShared->changed.wait(lock, [this] { return FShared->inFlight == 0; });
}

void TParallelDeflateStream::WaitForRoom() {
  std::unique_lock lock(FShared->mutex);
  FShared->changed.wait(lock, FShared->stop, [this] {
    return FShared->isBroken() || FShared->inFlight < FOptions.maxBlocksInFlight;
  });
  if (FShared->error) std::rethrow_exception(FShared->error);
  ThrowIfStopped(FShared->stop);
  if (FShared->isAbandoned || FFinished) throw EZipError("the deflate stream is closed");
  ++FShared->inFlight;
}

void TParallelDeflateStream::Submit(bool isFinal) {
  auto item = std::make_shared<TItem>();
  item->isFinal = isFinal;
  if (FPending.size() >= DeflateWindow) {
    item->dictionary = std::move(FDictionary);
    FDictionary.assign(FPending, FPending.size() - DeflateWindow, DeflateWindow);
  } else {
    item->dictionary = FDictionary;
    FDictionary.append(FPending);
    if (FDictionary.size() > DeflateWindow)
      FDictionary.erase(0, FDictionary.size() - DeflateWindow);
  }
  item->input = std::move(FPending);
  FPending = std::string();
  // Room for the text that a producer writing in place appends past the block's end.
  FPending.reserve(FOptions.blockSize + FOptions.blockSize / 4);
  WaitForRoom();
  // Counted in flight from here: every way out below settles the count.
  item->sequence = FNextSequence++;
  try {
    FShared->Fault(TDeflateStep::Queue);
    FPool.Submit([shared = FShared, item] { TShared::Deflate(shared, item); },
                 [shared = FShared](std::exception_ptr failure) { shared->Lost(failure); });
  } catch (...) {
    FShared->Lost(std::current_exception());
    std::lock_guard lock(FShared->mutex);
    std::rethrow_exception(FShared->error);
  }
}

void TParallelDeflateStream::RaiseIfBroken() {
  if (FFinished) throw EZipError("the deflate stream is closed");
  ThrowIfStopped(FShared->stop);
  std::lock_guard lock(FShared->mutex);
  if (FShared->error) std::rethrow_exception(FShared->error);
}

void TParallelDeflateStream::Write(std::string_view bytes) {
  RaiseIfBroken();
  while (!bytes.empty()) {
    const size_t take = std::min(bytes.size(), FOptions.blockSize - FPending.size());
    FPending.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (FPending.size() == FOptions.blockSize) Submit(false);
  }
}

void TParallelDeflateStream::SubmitFilled() {
  RaiseIfBroken();
  if (FPending.size() >= 2 * FOptions.blockSize) {
    // Rare (one text of more than a block): cut it as Write does.
    const std::string text = std::move(FPending);
    FPending = std::string();
    FPending.reserve(FOptions.blockSize + FOptions.blockSize / 4);
    Write(text);
    return;
  }
  // The block goes as it is; only the bytes past its end are copied, into the next one.
  const std::string rest = FPending.substr(FOptions.blockSize);
  FPending.resize(FOptions.blockSize);
  Submit(false);
  FPending.append(rest);
}

void TParallelDeflateStream::Splice(TDeflatedSpool&& segment) {
  RaiseIfBroken();
  if (segment.isFinal || !segment.data)
    throw EZipError("only an unfinished deflate segment can be spliced into a stream");
  if (!FPending.empty()) Submit(false);
  auto item = std::make_shared<TItem>();
  item->crc32 = segment.result.crc32;
  item->size = segment.result.size;
  FDictionary = segment.result.tail;
  item->splice = std::move(segment);
  WaitForRoom();
  item->sequence = FNextSequence++;
  std::unique_lock lock(FShared->mutex);
  FShared->Complete(std::move(item), lock);
  if (FShared->error) std::rethrow_exception(FShared->error);
}

TDeflateResult TParallelDeflateStream::Finish(bool isFinal) {
  RaiseIfBroken();
  if (isFinal || !FPending.empty()) Submit(isFinal);
  std::unique_lock lock(FShared->mutex);
  FShared->changed.wait(
      lock, [this] { return FShared->isBroken() || FShared->nextToWrite == FNextSequence; });
  if (FShared->error) std::rethrow_exception(FShared->error);
  FFinished = true;
  return {FShared->crc32, FShared->size, FShared->compressedSize, FDictionary};
}

TZipDeflatedEntry::TZipDeflatedEntry(TZipWriter& zip, std::string_view name, TDeflatePool& pool,
                                     const TDeflateOptions& options,
                                     const TZipEntryOptions& entryOptions, std::stop_token stop)
    : FZip(zip), FStop(std::move(stop)) {
  TByteSink& sink = zip.BeginEntry(name, zipformat::MethodDeflate, entryOptions);
  try {
    FStream = std::make_unique<TParallelDeflateStream>(pool, sink, options, FStop);
  } catch (...) {
    zip.AbandonEntry();
    throw;
  }
}

TZipDeflatedEntry::~TZipDeflatedEntry() {
  if (FClosed) return;
  FStream.reset();
  FZip.AbandonEntry();
}

TDeflateResult TZipDeflatedEntry::Close() {
  TDeflateResult result = FStream->Finish(true);
  FZip.EndEntry(result.crc32, result.size, FStop);
  FClosed = true;
  return result;
}

namespace {

// A segment waits in its spool until the stream it joins gets to it, maybe while the largest
// part of the export runs: beyond this it waits in a temporary file (the page cache) rather
// than in the process's memory (the L case's connection list: about 9 MB deflated).
constexpr size_t SegmentMemoryLimit = size_t{1} << 20;

}  // namespace

TDeflateSegmentWriter::TDeflateSegmentWriter(TDeflatePool& pool, const fs::path& spoolFolder,
                                             const TDeflateOptions& options, std::stop_token stop)
    : FSpool(std::make_unique<TSpool>(spoolFolder, SegmentMemoryLimit)),
      FStream(std::make_unique<TParallelDeflateStream>(pool, *FSpool, options, std::move(stop))) {}

TDeflatedSpool TDeflateSegmentWriter::Finish() {
  TDeflateResult result = FStream->Finish(false);
  return {std::move(FSpool), std::move(result), false};
}

void AppendFile(TByteSink& sink, const fs::path& path, const std::stop_token& stop) {
  const auto fail = [&] {
    return EZipError("cannot read \"" + Utf8Of(path) + "\": " + std::strerror(errno));
  };
  const TFd file(platform::OpenFile(Utf8Of(path), platform::OpenRead));
  if (file.get() < 0) throw fail();
  if (ReadToEnd(file.get(), stop, [&](std::string_view piece) { sink.Write(piece); }) < 0)
    throw fail();
}

TBackgroundDeflate::TBackgroundDeflate(fs::path file, TDeflatePool& pool, fs::path spoolFolder,
                                       TDeflateOptions options, std::stop_token stop) {
  FForwardStop = std::make_unique<std::stop_callback<std::function<void()>>>(
      stop, std::function<void()>([this] { FStopSource.request_stop(); }));
  FThread = std::jthread(
      [this, file = std::move(file), &pool, spoolFolder = std::move(spoolFolder), options] {
        try {
          const std::stop_token token = FStopSource.get_token();
          auto spool = std::make_unique<TSpool>(spoolFolder);
          TDeflateResult result;
          {
            TParallelDeflateStream stream(pool, *spool, options, token);
            AppendFile(stream, file, token);
            result = stream.Finish(true);
          }
          FResult = {std::move(spool), std::move(result), true};
        } catch (...) {
          FError = std::current_exception();
        }
      });
}

TBackgroundDeflate::~TBackgroundDeflate() {
  FForwardStop.reset();
  FStopSource.request_stop();
  if (FThread.joinable()) FThread.join();
}

TDeflatedSpool TBackgroundDeflate::Wait() {
  if (!FThread.joinable()) throw EZipError("the background deflate was collected already");
  FThread.join();
  if (FError) std::rethrow_exception(FError);
  return std::move(FResult);
}

}  // namespace kvr
