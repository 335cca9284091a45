/*
 * Tests the parallel deflate machinery: CRC-32 and its combination, TDeflater joining pieces
 * through a dictionary, and TParallelDeflateStream, which cuts written text into blocks that a
 * TDeflatePool deflates and writes to a TByteSink. It also covers splicing segments deflated ahead
 * by TDeflateSegmentWriter, the TSpool that spills to a file, and TBackgroundDeflate, which
 * deflates a whole file while other entries are added. Output is checked by inflating it with zlib
 * and comparing the CRC-32 and sizes. Sink failures, injected faults and stop requests must reach
 * the caller, repeat on later calls and leave no threads behind.
 */
#include "archive/parallel_deflate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "archive/deflate_pool.h"
#include "archive/zip_error.h"
#include "archive/zip_verify.h"
#include "archive_test_support.h"
#include "common/errors.h"
#include "platform/utf8_path.h"
#include "support/case_fixture.h"

namespace kvr {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::Inflate;
using testing::JsonLikeText;
using testing::TTempDir;

// Keeps every byte written, for comparison and inflating.
class TStringSink : public TByteSink {
 public:
  void Write(std::string_view bytes) override { bytes_.append(bytes); }
  std::string bytes_;
};

// Fails once more than `limit` bytes arrived, as a full disk would.
class TFailingSink : public TByteSink {
 public:
  explicit TFailingSink(size_t limit) : limit_(limit) {}
  // Counts bytes and discards them; the write that crosses the limit throws, with a message shaped
  // like a real write failure.
  void Write(std::string_view bytes) override {
    received_ += bytes.size();
    if (received_ > limit_) throw EZipError("cannot write \"sink\": No space left on device");
  }

 private:
  size_t limit_;
  size_t received_ = 0;
};

TEST(Crc32, StandardCheckValueAndCombination) {
  // 0xCBF43926 is the standard CRC-32 check value for "123456789"; an empty input gives 0.
  EXPECT_EQ(Crc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(Crc32(""), 0u);
  // The second argument continues an earlier CRC, so "1234" then "56789" gives the same value as
  // the whole string.
  EXPECT_EQ(Crc32("56789", Crc32("1234")), 0xCBF43926u);
  // Combining needs only the second part's length, here 5 for "56789".
  EXPECT_EQ(Crc32Combine(Crc32("1234"), Crc32("56789"), 5), 0xCBF43926u);
  // A zero-length second part leaves the first CRC unchanged.
  EXPECT_EQ(Crc32Combine(Crc32("123456789"), Crc32(""), 0), 0xCBF43926u);
}

// Combining is linear, so joining A with (B joined with C) equals (A joined with B) joined with
// C for any CRCs; with lengths past 4 GiB this holds only when every bit of them counts.
TEST(Crc32, CombinationTakesLengthsBeyondFourGibibytes) {
  const uint32_t a = 0x12345678u, b = 0x9ABCDEF0u, c = 0x0F1E2D3Cu;
  // Both lengths exceed 32 bits (3 GiB and 5 GiB plus 7), as does their sum.
  const uint64_t lengthB = 3ull << 30, lengthC = (5ull << 30) + 7;
  EXPECT_EQ(Crc32Combine(a, Crc32Combine(b, c, lengthC), lengthB + lengthC),
            Crc32Combine(Crc32Combine(a, b, lengthB), c, lengthC));
  // A length of exactly 2^32 would read as 0 if cut to 32 bits, so the two results would match.
  EXPECT_NE(Crc32Combine(a, b, 1ull << 32), Crc32Combine(a, b, 0));
}

TEST(TDeflater, PiecesWithDictionaryJoinIntoOneStream) {
  const std::string text = JsonLikeText(200'000);
  TDeflater deflater(1);
  std::string joined;
  // The first half is not final, so it ends with a sync flush on a byte boundary.
  deflater.Deflate(std::string_view(text).substr(0, 100'000), {}, false, joined);
  // A sync flush ends with an empty stored block.
  EXPECT_EQ(joined.substr(joined.size() - 4), std::string("\x00\x00\xFF\xFF", 4));
  // The second half gets the first as its dictionary and closes the stream; joined must inflate as
  // one text.
  deflater.Deflate(std::string_view(text).substr(100'000),
                   std::string_view(text).substr(0, 100'000), true, joined);
  EXPECT_EQ(Inflate(joined), text);
}

std::string Deflated(const std::string& text, unsigned threads, size_t blockSize, int level,
                     TDeflateResult* result = nullptr) {
  TDeflatePool pool(threads);
  TStringSink sink;
  TParallelDeflateStream stream(pool, sink, {.level = level, .blockSize = blockSize});
  // Uneven appends, so block edges fall inside appended pieces.
  for (size_t at = 0; at < text.size(); at += 7'777)
    stream.Write(std::string_view(text).substr(at, 7'777));
  const TDeflateResult r = stream.Finish();
  if (result) *result = r;
  return sink.bytes_;
}

TEST(TParallelDeflateStream, SizesAroundBlockEdgesInflateToTheInput) {
  constexpr size_t Block = 40'000;  // above the 32 KiB window, so dictionaries matter
  // Empty, one byte, one block less one, exactly one block, one block plus one, whole blocks and a
  // ragged end.
  const size_t sizes[] = {0, 1, Block - 1, Block, Block + 1, 3 * Block, 5 * Block + 17};
  for (const size_t size : sizes) {
    const std::string text = JsonLikeText(size, static_cast<uint32_t>(size));
    TDeflateResult result;
    const std::string deflated = Deflated(text, 3, Block, 1, &result);
    EXPECT_EQ(Inflate(deflated), text) << size;
    EXPECT_EQ(result.size, size);
    EXPECT_EQ(result.crc32, Crc32(text)) << size;
    EXPECT_EQ(result.compressedSize, deflated.size());
    // The tail is the last DeflateWindow bytes of the input, or all of it when shorter; for size 1
    // it is the whole text.
    EXPECT_EQ(result.tail, text.substr(size > DeflateWindow ? size - DeflateWindow : 0));
  }
}

TEST(TParallelDeflateStream, OneOrManyWorkersGiveTheSameBytes) {
  const std::string text = JsonLikeText(3'000'000);
  for (const int level : {1, 2}) {
    const std::string single = Deflated(text, 1, 64 * 1024, level);
    // The bytes must not depend on the number of workers.
    EXPECT_EQ(Deflated(text, 4, 64 * 1024, level), single) << level;
    EXPECT_EQ(Inflate(single), text);
    // Under a third of the input only if each block uses the previous block's text as its
    // dictionary.
    EXPECT_LT(single.size(), text.size() / 3) << "the dictionary carries over between blocks";
  }
}

// Text written in place (InPlace, then Filled) is cut into the same blocks as written text:
// pieces that end short of a block's end, past it, and pieces of more than two blocks.
TEST(TParallelDeflateStream, TextWrittenInPlaceGivesTheBytesOfWrite) {
  constexpr size_t Block = 40'000;
  const std::string text = JsonLikeText(20 * Block + 123, 7);
  const size_t pieces[] = {1, 7'777, Block - 1, Block, Block + 1, 2 * Block + 5, 5 * Block};
  TDeflatePool pool(2);
  TStringSink sink;
  TParallelDeflateStream stream(pool, sink, {.level = 1, .blockSize = Block});
  size_t at = 0;
  for (size_t i = 0; at < text.size(); ++i) {
    // Cycles through the piece sizes, so pieces end short of a block, just past one, or span
    // several blocks.
    const std::string_view piece = std::string_view(text).substr(at, pieces[i % std::size(pieces)]);
    stream.InPlace()->append(piece);
    stream.Filled();
    // After Filled, every whole block has been taken and less than a block stays in the in-place
    // buffer.
    EXPECT_LT(stream.InPlace()->size(), Block);
    at += piece.size();
  }
  const TDeflateResult result = stream.Finish();
  // Compared with the bytes that Write gives for the same text and block size.
  EXPECT_EQ(sink.bytes_, Deflated(text, 2, Block, 1));
  EXPECT_EQ(result.crc32, Crc32(text));
  EXPECT_EQ(result.size, text.size());
}

TEST(TParallelDeflateStream, SplicedSegmentJoinsWithoutInflating) {
  const std::string head = JsonLikeText(150'000, 1);
  const std::string connections = JsonLikeText(500'000, 2);
  const std::string end = JsonLikeText(90'000, 3);
  TTempDir dir;
  TDeflatePool pool(2);
  const TDeflateOptions options{.blockSize = 64 * 1024};
  struct Case {
    std::string before, segment, after;
  };
  const Case cases[] = {
      {head, connections, end}, {"", connections, ""}, {head, "", end}, {head, connections, ""}};
  for (const Case& c : cases) {
    TDeflateSegmentWriter segmentWriter(pool, dir.path(), options);
    segmentWriter.Write(c.segment);
    TDeflatedSpool segment = segmentWriter.Finish();
    // A final segment is refused by Splice, as the last test shows, so the writer must leave it
    // open.
    EXPECT_FALSE(segment.isFinal);
    EXPECT_EQ(segment.result.size, c.segment.size());

    TStringSink sink;
    TParallelDeflateStream stream(pool, sink, options);
    stream.Write(c.before);
    // The segment's deflated bytes are joined into the stream as they are, and the whole must
    // still inflate to before, segment, after.
    stream.Splice(std::move(segment));
    stream.Write(c.after);
    const TDeflateResult result = stream.Finish();
    const std::string whole = c.before + c.segment + c.after;
    EXPECT_EQ(Inflate(sink.bytes_), whole);
    EXPECT_EQ(result.crc32, Crc32(whole));
    EXPECT_EQ(result.size, whole.size());
    EXPECT_EQ(result.compressedSize, sink.bytes_.size());
  }
}

TEST(TParallelDeflateStream, SinkFailureReachesTheProducer) {
  const int threadsBefore = testing::ThreadCount();
  {
    TDeflatePool pool(2);
    TFailingSink sink(100'000);
    TParallelDeflateStream stream(pool, sink, {.blockSize = 64 * 1024});
    const std::string text = JsonLikeText(1 << 20);
    try {
      // 50 MiB of writes, so the 100'000-byte limit is crossed long before Finish.
      for (int i = 0; i < 50; ++i) stream.Write(text);
      stream.Finish();
      ADD_FAILURE() << "the sink's error was lost";
    } catch (const EZipError& error) {
      EXPECT_STREQ(error.what(), "cannot write \"sink\": No space left on device");
    }
  }
  EXPECT_EQ(testing::ThreadCount(), threadsBefore);
}

// A failure at any step of any block ends the stream with that error: it reaches the producer,
// later calls raise it again, and the stream goes without waiting for blocks that never come.
TEST(TParallelDeflateStream, FailureAtAnyStepEndsTheStreamWithTheFirstError) {
  struct Case {
    TDeflateStep step;
    int block;  // the block (counted from 1) whose step fails
  };
  // The first and the third block fail at each of the three steps: queueing, deflating, writing.
  const Case cases[] = {{TDeflateStep::Queue, 1},   {TDeflateStep::Queue, 3},
                        {TDeflateStep::Deflate, 1}, {TDeflateStep::Deflate, 3},
                        {TDeflateStep::Write, 1},   {TDeflateStep::Write, 3}};
  const std::string text = JsonLikeText(1 << 20);
  const int threadsBefore = testing::ThreadCount();
  for (const Case& c : cases) {
    const std::string label =
        std::to_string(static_cast<int>(c.step)) + "/" + std::to_string(c.block);
    {
      TDeflatePool pool(2);
      TStringSink sink;
      // One counter per step, indexed by the step's value; atomic because workers call fault at
      // once.
      std::atomic<int> seen[3] = {0, 0, 0};
      TDeflateOptions options{.blockSize = 64 * 1024};
      options.fault = [&](TDeflateStep step) {
        // Only the nth call of the chosen step throws.
        if (step == c.step && ++seen[static_cast<int>(step)] == c.block)
          throw EZipError("injected " + label);
      };
      TParallelDeflateStream stream(pool, sink, options);
      try {
        for (int i = 0; i < 8; ++i) stream.Write(text);
        stream.Finish();
        ADD_FAILURE() << label << ": the error was lost";
      } catch (const EZipError& error) {
        EXPECT_EQ(error.what(), "injected " + label);
      }
      // A later call must raise the same first error again rather than go on.
      try {
        stream.Write(text);
        ADD_FAILURE() << label << ": a later call went on";
      } catch (const EZipError& error) {
        EXPECT_EQ(error.what(), "injected " + label);
      }
    }
    EXPECT_EQ(testing::ThreadCount(), threadsBefore) << label;
  }
}

// A spliced segment is written by the producer itself; a failure there ends the stream too.
TEST(TParallelDeflateStream, FailureWritingASplicedSegmentEndsTheStream) {
  TTempDir dir;
  TDeflatePool pool(2);
  TDeflateSegmentWriter segmentWriter(pool, dir.path(), {.blockSize = 64 * 1024});
  segmentWriter.Write(JsonLikeText(300'000));
  TDeflatedSpool segment = segmentWriter.Finish();
  TStringSink sink;
  TDeflateOptions options{.blockSize = 64 * 1024};
  // Every Write step fails, so Splice, which writes the segment itself, throws, and Finish raises
  // the error again.
  options.fault = [](TDeflateStep step) {
    if (step == TDeflateStep::Write) throw EZipError("injected");
  };
  TParallelDeflateStream stream(pool, sink, options);
  EXPECT_THROW(stream.Splice(std::move(segment)), EZipError);
  EXPECT_THROW(stream.Finish(), EZipError);
}

TEST(TDeflatePool, AThrowingJobReachesItsOwnerAndTheWorkerGoesOn) {
  TDeflatePool pool(1);
  std::mutex mutex;
  std::condition_variable changed;
  std::string failure;
  bool ran = false;
  // The first job throws; its completion callback receives the exception as an exception_ptr and
  // records the message.
  pool.Submit([] { throw EZipError("job failed"); },
              [&](std::exception_ptr error) {
                std::lock_guard lock(mutex);
                try {
                  std::rethrow_exception(error);
                } catch (const EZipError& e) {
                  failure = e.what();
                }
                changed.notify_all();
              });
  // A second job on the same single worker shows that the worker went on after the failure.
  pool.Submit(
      [&] {
        std::lock_guard lock(mutex);
        ran = true;
        changed.notify_all();
      },
      [](std::exception_ptr) {});
  std::unique_lock lock(mutex);
  // Waits until both the failure has been seen and the second job has run.
  changed.wait(lock, [&] { return ran && !failure.empty(); });
  EXPECT_EQ(failure, "job failed");
}

TEST(TParallelDeflateStream, StopRequestEndsTheStream) {
  TDeflatePool pool(2);
  TStringSink sink;
  std::stop_source stop;
  TParallelDeflateStream stream(pool, sink, {.blockSize = 64 * 1024}, stop.get_token());
  const std::string text = JsonLikeText(1 << 20);
  stream.Write(text);
  stop.request_stop();
  // The stop is noticed at the next Write, which raises ECancelled.
  EXPECT_THROW(stream.Write(text), ECancelled);
}

TEST(TParallelDeflateStream, RefusesAFinalSegmentAndAWrongLevel) {
  TDeflatePool pool(1);
  TStringSink sink;
  // Level 4 is refused at construction; the other tests use levels 1 and 2.
  EXPECT_THROW(TParallelDeflateStream(pool, sink, {.level = 4}), EZipError);
  TParallelDeflateStream stream(pool, sink);
  // A spool marked final (isFinal true) cannot be spliced into a stream that goes on.
  TDeflatedSpool final{std::make_unique<TSpool>(), {}, true};
  EXPECT_THROW(stream.Splice(std::move(final)), EZipError);
}

TEST(TSpool, SpillsToATemporaryFileBeyondItsMemoryLimit) {
  TTempDir dir;
  {
    // A 1000-byte memory limit; the 3 MB written must spill to a file, and CopyTo must give back
    // every byte.
    TSpool spool(dir.path(), 1000);
    const std::string text = JsonLikeText(3'000'000);
    spool.Write(std::string_view(text).substr(0, 500));
    spool.Write(std::string_view(text).substr(500));
    EXPECT_EQ(spool.Size(), text.size());
    TStringSink copy;
    spool.CopyTo(copy);
    EXPECT_EQ(copy.bytes_, text);
#ifndef _WIN32
    // POSIX: the file has no name at all (Windows names it until it is closed).
    EXPECT_TRUE(fs::is_empty(dir.path()));
#endif
  }
  // Gone with the spool.
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(TBackgroundDeflate, WholeFileBecomesAnEntryAppendedWhenReady) {
  TTempDir dir;
  const std::string database = JsonLikeText(2'500'000, 9);
  testing::WriteFile(dir.path() / "database.sqlite", database);
  TDeflatePool pool(2);
  const fs::path path = dir.path() / "p.zip";
  TZipWriter zip(path);
  // The job is made before the other entries are added, so deflating can run meanwhile; Wait hands
  // over the finished spool.
  TBackgroundDeflate job(dir.path() / "database.sqlite", pool, dir.path(),
                         {.blockSize = 256 * 1024});
  zip.AddFolder("media/");
  zip.AddBytes("media/meta.txt", "Kavrane SNT");
  AddDeflatedSpool(zip, "media/database.sqlite", job.Wait(), {});
  zip.Finish();
  EXPECT_NO_THROW(VerifyWrittenZip(path, zip.Entries(), {.readData = true}));
  EXPECT_EQ(testing::ReadZip(Utf8Of(path)).at("media/database.sqlite"), database);
  // Flag bit 3 clear: sizes and CRC are written in the local header, not in a trailing descriptor.
  EXPECT_EQ(zip.Entries().back().flags & 8, 0) << "sizes known: no data descriptor";
}

TEST(TBackgroundDeflate, MissingFileIsAnErrorNamingIt) {
  TTempDir dir;
  TDeflatePool pool(2);
  TBackgroundDeflate job(dir.path() / "gone.sqlite", pool, dir.path());
  try {
    job.Wait();
    ADD_FAILURE();
  } catch (const EZipError& error) {
    // The message must name the missing file with the system's reason.
    EXPECT_THAT(error.what(), HasSubstr("gone.sqlite\": No such file or directory"));
  }
}

TEST(TBackgroundDeflate, StopRequestOfTheRunEndsIt) {
  TTempDir dir;
  testing::WriteFile(dir.path() / "big", JsonLikeText(20'000'000));
  TDeflatePool pool(2);
  std::stop_source stop;
  // The stop is requested before the job exists, so Wait must raise ECancelled.
  stop.request_stop();
  TBackgroundDeflate job(dir.path() / "big", pool, dir.path(), {}, stop.get_token());
  EXPECT_THROW(job.Wait(), ECancelled);
}

TEST(TBackgroundDeflate, GoingAwayWhileRunningStopsAndJoins) {
  TTempDir dir;
  testing::WriteFile(dir.path() / "big", JsonLikeText(20'000'000));
  const int threadsBefore = testing::ThreadCount();
  {
    TDeflatePool pool(2);
    // Destroyed right after construction, while the 20 MB file is still being deflated: the
    // destructor must stop the work and join, so the thread count returns to where it was.
    TBackgroundDeflate job(dir.path() / "big", pool, dir.path(), {.blockSize = 64 * 1024});
  }
  EXPECT_EQ(testing::ThreadCount(), threadsBefore);
}

}  // namespace
}  // namespace kvr
