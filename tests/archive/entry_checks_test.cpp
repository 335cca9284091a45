/*
 * Tests TEntryChecks, which checks entries as their stored data pass through it in pieces: Begin
 * with the entry's directory fields, Add data, End each entry, and Finish after the last one.
 * Deflated builds a deflated entry whose CRC-32 and sizes are right, which some tests then damage.
 * Damage must surface as EZipEntryDamaged naming the entry and the archive, and a stop request as
 * ECancelled. Destroying the checks while work is still in flight must leave no worker thread
 * behind.
 */
#include "archive/entry_checks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "archive/deflate.h"
#include "archive/deflate_pool.h"
#include "archive/source_zip.h"
#include "archive/zip_error.h"
#include "archive/zip_format.h"
#include "archive_test_support.h"
#include "common/errors.h"

namespace kvr {
namespace {

using ::testing::HasSubstr;
using testing::JsonLikeText;

// Pairs a directory entry with the raw deflate bytes it describes.
struct TDeflated {
  TSourceEntry entry;
  std::string data;
};

TDeflated Deflated(const std::string& name, const std::string& text) {
  TDeflated deflated;
  // Level 1, no dictionary, final block set, so the data form one complete stream.
  TDeflater(1).Deflate(text, {}, true, deflated.data);
  deflated.entry.name = name;
  deflated.entry.method = zipformat::MethodDeflate;
  deflated.entry.crc32 = Crc32(text);
  deflated.entry.size = text.size();
  deflated.entry.compressedSize = deflated.data.size();
  return deflated;
}

// Feeds each entry's data in pieces of `piece` bytes, as a copy does.
void CheckAll(TEntryChecks& checks, const std::vector<TDeflated>& entries, size_t piece) {
  for (const TDeflated& deflated : entries) {
    checks.Begin(deflated.entry);
    // The last piece may be shorter; substr clamps it to what is left.
    for (size_t at = 0; at < deflated.data.size(); at += piece)
      checks.Add(std::string_view(deflated.data).substr(at, piece));
    checks.End();
  }
  checks.Finish();
}

// Many entries side by side and one of several megabytes, through a queue smaller than it, so
// that the caller waits for the workers.
TEST(TEntryChecks, IntactEntriesPass) {
  std::vector<TDeflated> entries;
  for (int i = 0; i < 200; ++i)
    entries.push_back(Deflated("media/" + std::to_string(i), JsonLikeText(5000 + i, i)));
  entries.push_back(Deflated("media/database.sqlite", JsonLikeText(30'000'000, 7)));
  entries.push_back(Deflated("media/empty.txt", ""));
  // The big entry's deflated data must exceed 3 MiB, well above the 1 MiB passed to the checks, or
  // the waiting the test means to cause would not happen.
  ASSERT_GT(entries[200].data.size(), size_t{3} << 20);
  TDeflatePool pool(2);
  TEntryChecks checks(pool, "case.SNT", {}, size_t{1} << 20);
  EXPECT_NO_THROW(CheckAll(checks, entries, 100'000));
}

TEST(TEntryChecks, DamageIsReportedNamingTheEntry) {
  const std::string text = JsonLikeText(3'000'000, 3);
  struct TCase {
    const char* what;
    std::function<void(TDeflated&)> damage;
    const char* problem;
  };
  // Only the middle entry, b.txt, is damaged, so the error must name it rather than a neighbour.
  // The numbers in the messages follow from the 3'000'000-byte text: one byte less declared gives
  // 2999999, one more gives 3000001.
  const TCase cases[] = {
      {"another CRC-32", [](TDeflated& d) { d.entry.crc32 ^= 1; }, "is damaged: CRC error"},
      {"declared shorter", [](TDeflated& d) { d.entry.size -= 1; },
       "holds more than the 2999999 bytes it declares"},
      {"declared longer", [](TDeflated& d) { d.entry.size += 1; },
       "is damaged: it holds 3000000 bytes, not the 3000001 it declares"},
      {"cut short",
       [](TDeflated& d) {
         // Both the data and the compressed size are halved, so they still agree and only the
         // missing end of the deflate stream is at fault.
         d.data.resize(d.data.size() / 2);
         d.entry.compressedSize = d.data.size();
       },
       "is damaged: its deflate data end early"},
      // The first block's type set to 3, which deflate does not have.
      {"invalid", [](TDeflated& d) { d.data[0] |= 0x06; },
       "is damaged: its deflate data are invalid"},
  };
  TDeflatePool pool(2);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<TDeflated> entries = {Deflated("media/a.txt", JsonLikeText(1000)),
                                      Deflated("media/b.txt", text),
                                      Deflated("media/c.txt", JsonLikeText(1000))};
    c.damage(entries[1]);
    // A fresh TEntryChecks for each case, all sharing one pool.
    TEntryChecks checks(pool, "case.SNT");
    try {
      CheckAll(checks, entries, 64 * 1024);
      ADD_FAILURE() << "not noticed";
    } catch (const EZipEntryDamaged& error) {
      // entryProblem leaves out the archive name that what() adds after the entry's name.
      EXPECT_EQ(error.entryProblem(), std::string("entry \"media/b.txt\" ") + c.problem);
      EXPECT_EQ(std::string(error.what()),
                std::string("entry \"media/b.txt\" of \"case.SNT\" ") + c.problem);
    }
  }
}

TEST(TEntryChecks, StoredDataAreSummedAsTheyPass) {
  const std::string text = JsonLikeText(10'000);
  // A stored entry: its data are the text itself, so only the CRC-32 and the sizes can be checked.
  TSourceEntry entry{0,           "media/a.jpg", zipformat::MethodStored,
                     Crc32(text), text.size(),   text.size()};
  TDeflatePool pool(1);
  TEntryChecks checks(pool, "case.SNT");
  checks.Begin(entry);
  checks.Add(text);
  EXPECT_NO_THROW(checks.End());
  // The same checks object takes a second entry after End; flipping one CRC bit must be caught at
  // that entry's End.
  entry.crc32 ^= 1;
  checks.Begin(entry);
  checks.Add(text);
  try {
    checks.End();
    ADD_FAILURE();
  } catch (const EZipEntryDamaged& error) {
    EXPECT_EQ(error.entryProblem(), "entry \"media/a.jpg\" is damaged: CRC error");
  }
}

TEST(TEntryChecks, StopRequestEndsTheChecks) {
  const TDeflated big = Deflated("media/big", JsonLikeText(20'000'000));
  TDeflatePool pool(1);
  std::stop_source stop;
  TEntryChecks checks(pool, "case.SNT", stop.get_token(), size_t{1} << 20);
  checks.Begin(big.entry);
  // One MiB is added before the stop request; the rest may raise ECancelled at Add, End or Finish,
  // whichever notices first.
  checks.Add(std::string_view(big.data).substr(0, 1 << 20));
  stop.request_stop();
  EXPECT_THROW(
      {
        checks.Add(std::string_view(big.data).substr(1 << 20));
        checks.End();
        checks.Finish();
      },
      ECancelled);
}

// Checks in flight when their owner goes (the copy failed) end without a thread left behind.
TEST(TEntryChecks, GoingAwayWithChecksInFlightLeavesNoThread) {
  // Taken before the scope, so the count afterwards shows whether destroying the pool and checks
  // joined every thread while four 4 MB entries may still be in flight.
  const int threadsBefore = testing::ThreadCount();
  {
    TDeflatePool pool(2);
    TEntryChecks checks(pool, "case.SNT");
    for (int i = 0; i < 4; ++i) {
      const TDeflated big = Deflated("media/" + std::to_string(i), JsonLikeText(4'000'000, i));
      checks.Begin(big.entry);
      checks.Add(big.data);
      checks.End();
    }
  }
  EXPECT_EQ(testing::ThreadCount(), threadsBefore);
}

}  // namespace
}  // namespace kvr
