#pragma once

// Deflate on worker threads, for texts and files too large to compress on the producing thread.
//
// A stream cuts the appended bytes into blocks (256 KiB by default). Each block is deflated on
// a worker of a TDeflatePool with the 32 KiB before it as preset dictionary and ends on a byte
// boundary (sync flush); the last block ends the stream. The blocks joined in order are one
// standard raw deflate stream, and their CRC-32s combine into the stream's. Whichever thread
// completes the next block in order writes it (and any later ones already done) into the sink,
// so the producer only copies bytes and the sink sees one writer at a time.
//
// Memory is bounded whatever the size of the input: at most `maxBlocksInFlight` blocks exist
// between producer and sink (default: two per pool thread plus two); each holds its input, its
// output (at most a little over its input) and a 32 KiB dictionary. With 256 KiB blocks on two
// threads that is about 6 x 550 KiB plus the block being filled, some 4 MiB; a splice holds
// its spool (in memory up to 64 MiB, beyond that in a temporary file). A producer that
// gets ahead of the workers waits; workers whose output waits for an earlier block do not
// hold up the others.
//
// How entries that finish at different times get into an archive that is written strictly in
// order, without a second pass over the data:
// - The entry produced while the archive is being written (data/export.js) streams straight
//   into the archive (TZipDeflatedEntry); nothing else is written meanwhile.
// - Work that runs beside it (the case database, deflated in TBackgroundDeflate; a text that is
//   ready before its place in the stream, such as the connection list made in
//   TDeflateSegmentWriter) goes into a spool: in memory up to a limit, beyond it an unnamed
//   temporary file. A finished spool is appended as a whole entry (AddDeflatedSpool) or
//   spliced into a stream (TParallelDeflateStream::Splice) when the archive is free. Only those
//   compressed bytes are copied once more, mostly from the page cache.
// - Entries copied from the case file (TSourceZip) go in between, already compressed.
// So an export can: start TBackgroundDeflate on the upgraded database; copy the case's media
// (disk-bound, while the database deflates on the pool); stream graph.js and export.js (its
// connection list spliced in from a segment); then append the database spool and the copies
// named during the profile loop; Finish, verify, rename.

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "archive/deflate.h"
#include "archive/spool.h"
#include "archive/zip_writer.h"

namespace kvr {

class TDeflatePool;

// The steps of a block, for TDeflateOptions::fault.
enum class TDeflateStep : uint8_t { Queue, Deflate, Write };

struct TDeflateOptions {
  int level = DefaultDeflateLevel;  // ISA-L level, 0 to 3
  // Uncompressed bytes per block. 256 KiB keeps two workers' input, output and level buffer in
  // their caches; 1 MiB blocks cost about a third more CPU time with two workers.
  size_t blockSize = size_t{256} << 10;
  size_t maxBlocksInFlight = 0;  // 0: two per pool thread plus two
  // Test seam: called at each step of every block (on the thread that takes it); what it throws
  // stands for a failure there that no input provokes, such as memory running out.
  std::function<void(TDeflateStep)> fault = {};
};

// One deflate stream compressed on a pool; it takes the bytes to compress as a sink. The
// producer calls Write, Splice and Finish from one thread. Any failure (queueing a block, deflating
// it, writing it into the sink: a full disk) or a requested stop ends the stream: the first error
// comes back from the producer's next call, and every later call raises it again. Going without
// Finish abandons the stream: the destructor waits for the blocks in flight (they are skipped) and
// never throws.
class TParallelDeflateStream final : public TByteSink {
 public:
  TParallelDeflateStream(TDeflatePool& pool, TByteSink& sink, TDeflateOptions options = {},
                         std::stop_token stop = {});
  ~TParallelDeflateStream() override;
  TParallelDeflateStream(const TParallelDeflateStream&) = delete;
  TParallelDeflateStream& operator=(const TParallelDeflateStream&) = delete;

  void Write(std::string_view bytes) override;
  // The block being filled, for a producer that writes its text in place rather than through
  // Write (which copies it once more): append to it, then call Filled. The string object stays
  // the same for the stream's life; only its contents move on when a block is taken.
  std::string* InPlace() override { return &FPending; }
  // Sends the full blocks of InPlace() on, cut at the same places as Write cuts them.
  void Filled() override {
    if (FPending.size() >= FOptions.blockSize) SubmitFilled();
  }
  // Appends a deflated segment (not final) as it is, without inflating it: the bytes before
  // it are flushed to a byte boundary, the segment's bytes follow, and the next block takes
  // the segment's last 32 KiB as dictionary.
  void Splice(TDeflatedSpool&& segment);
  // Ends the stream: with the final block, or (isFinal false) on a byte boundary without one,
  // for a segment. Waits until the sink has everything.
  TDeflateResult Finish(bool isFinal = true);

 private:
  struct TItem;
  struct TShared;
  // Raises the stream's first error, a requested stop, or that the stream is finished.
  void RaiseIfBroken();
  void Submit(bool isFinal);
  void SubmitFilled();
  // Waits for room in the bounded queue; counts the item in flight.
  void WaitForRoom();

  std::shared_ptr<TShared> FShared;
  TDeflatePool& FPool;
  TDeflateOptions FOptions;
  std::string FPending;     // the block being filled
  std::string FDictionary;  // the last 32 KiB before FPending
  uint64_t FNextSequence = 0;
  bool FFinished = false;
};

// A deflated entry streamed into `zip` while it is produced: bytes written are compressed on
// the pool and written to the archive as blocks complete. Close completes the entry's header.
// Going without Close leaves the archive unfinishable (the export failed anyway).
class TZipDeflatedEntry final : public TByteSink {
 public:
  TZipDeflatedEntry(TZipWriter& zip, std::string_view name, TDeflatePool& pool,
                    const TDeflateOptions& options = {}, const TZipEntryOptions& entryOptions = {},
                    std::stop_token stop = {});
  ~TZipDeflatedEntry() override;
  void Write(std::string_view bytes) override { FStream->Write(bytes); }
  std::string* InPlace() override { return FStream->InPlace(); }
  void Filled() override { FStream->Filled(); }
  void Splice(TDeflatedSpool&& segment) { FStream->Splice(std::move(segment)); }
  TDeflateResult Close();

 private:
  TZipWriter& FZip;
  std::stop_token FStop;
  std::unique_ptr<TParallelDeflateStream> FStream;
  bool FClosed = false;
};

// Deflates text into a spool that ends on a byte boundary without a final block, to be
// spliced into another stream later (the connection list of export.js, written before the
// profiles so that it leaves memory early). The spool keeps 1 MiB in memory, the rest in its
// temporary file.
class TDeflateSegmentWriter final : public TByteSink {
 public:
  TDeflateSegmentWriter(TDeflatePool& pool, const std::filesystem::path& spoolFolder,
                        const TDeflateOptions& options = {}, std::stop_token stop = {});
  void Write(std::string_view bytes) override { FStream->Write(bytes); }
  std::string* InPlace() override { return FStream->InPlace(); }
  void Filled() override { FStream->Filled(); }
  TDeflatedSpool Finish();

 private:
  std::unique_ptr<TSpool> FSpool;
  std::unique_ptr<TParallelDeflateStream> FStream;
};

// Writes the whole file at `path` into `sink`, 1 MiB at a time; a read failure raises EZipError
// naming the file, a requested stop ECancelled.
void AppendFile(TByteSink& sink, const std::filesystem::path& path,
                const std::stop_token& stop = {});

// Deflates a whole file (the upgraded case database) on its own thread, its blocks on the
// pool, into a spool, so that it runs beside other work; Wait hands over the finished spool.
// The destructor stops the work if it still runs and joins the thread; it never throws.
class TBackgroundDeflate {
 public:
  TBackgroundDeflate(std::filesystem::path file, TDeflatePool& pool,
                     std::filesystem::path spoolFolder, TDeflateOptions options = {},
                     std::stop_token stop = {});
  ~TBackgroundDeflate();
  TBackgroundDeflate(const TBackgroundDeflate&) = delete;
  TBackgroundDeflate& operator=(const TBackgroundDeflate&) = delete;

  // Waits for the end; rethrows the work's error. Once only.
  TDeflatedSpool Wait();

 private:
  TDeflatedSpool FResult;
  std::exception_ptr FError;
  std::stop_source FStopSource;
  std::unique_ptr<std::stop_callback<std::function<void()>>> FForwardStop;
  std::jthread FThread;
};

}  // namespace kvr
