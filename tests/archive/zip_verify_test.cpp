/*
 * Checks that the zip verifiers catch damage and mismatches. WritePackage writes a three-entry
 * archive with TZipWriter and returns the writer's own record of it. The first three tests change
 * the file's bytes or that record, then expect VerifyWrittenZip to throw EZipError with a telling
 * message. The fixture instead compresses a folder with 7-Zip and compares the archive with
 * ExpectedEntriesOfFolder of that folder through VerifyZipEntries.
 */
#include "archive/zip_verify.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "archive/deflate_pool.h"
#include "archive/parallel_deflate.h"
#include "archive/zip_error.h"
#include "archive/zip_manager.h"
#include "archive_test_support.h"
#include "platform/utf8_path.h"
#include "support/case_fixture.h"
#include "support/seven_zip.h"

namespace kvr {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::JsonLikeText;
using testing::ReadFile;
using testing::TTempDir;
using testing::WriteFile;

// A small package: a folder, a stored entry, a streamed entry whose header was completed.
std::vector<TZipEntryInfo> WritePackage(const fs::path& path) {
  // Entry order is fixed: 0 is "data/", 1 is the stored "data/graph.js", 2 is the streamed
  // "data/export.js". The damage lambdas index the returned vector by these positions.
  TZipWriter zip(path);
  zip.AddFolder("data/");
  zip.AddBytes("data/graph.js", "var graph = {};", {}, 0);
  TDeflatePool pool(2);
  TZipDeflatedEntry entry(zip, "data/export.js", pool, {.blockSize = 64 * 1024});
  entry.Write(JsonLikeText(300'000));
  entry.Close();
  zip.Finish();
  return zip.Entries();
}

// The check is non-fatal, so the test goes on after a miss and the lambda still uses the returned
// position.
size_t Find(const std::string& bytes, const std::string& what, size_t from = 0) {
  const size_t at = bytes.find(what, from);
  EXPECT_NE(at, std::string::npos) << what;
  return at;
}

TEST(VerifyWrittenZip, CatchesEveryKindOfDamage) {
  struct Case {
    const char* what;
    std::function<void(std::string&, const std::vector<TZipEntryInfo>&)> damage;
    const char* message;
  };
  // Offsets follow the ZIP local header layout: signature at 0, version needed at 4, flags at 6,
  // CRC-32 at 14, uncompressed size at 22, and the name from 30. So +30+5 hits the 'g' of
  // "data/graph.js", and +30+14 is the first byte after the 14-byte name "data/export.js", which
  // is the extra field. In a central record the CRC-32 sits at 16, and in the end record the total
  // entry count sits at 10; 2 is one less than the three entries written.
  const Case cases[] = {
      {"local name",
       [](std::string& b, const auto& e) { b[e[1].localHeaderOffset + 30 + 5] = 'X'; }, "local"},
      {"central CRC-32",
       [](std::string& b, const auto&) { b[Find(b, std::string("PK\x01\x02", 4)) + 16] ^= 1; },
       "data/"},
      {"streamed entry's local CRC-32",
       [](std::string& b, const auto& e) { b[e[2].localHeaderOffset + 14] ^= 1; }, "local CRC-32"},
      {"streamed entry's local size",
       [](std::string& b, const auto& e) { b[e[2].localHeaderOffset + 22] ^= 1; }, "local size"},
      {"growth hint",
       [](std::string& b, const auto& e) { b[e[2].localHeaderOffset + 30 + 14] ^= 1; },
       "local extra field"},
      {"local version needed",
       [](std::string& b, const auto& e) { b[e[1].localHeaderOffset + 4] = 20; },
       "local version needed 20 instead of 10"},
      {"a data descriptor flag",
       [](std::string& b, const auto& e) { b[e[2].localHeaderOffset + 6] |= 8; }, "local flags"},
      {"truncated", [](std::string& b, const auto&) { b.resize(b.size() - 30); }, "\""},
      {"entry count",
       [](std::string& b, const auto&) { b[Find(b, std::string("PK\x05\x06", 4)) + 10] = 2; },
       "\""},
  };
  // Each case gets a fresh directory and a freshly written package, so damage from one case never
  // carries into the next.
  for (const Case& c : cases) {
    TTempDir dir;
    const fs::path path = dir.path() / "p.zip";
    const std::vector<TZipEntryInfo> written = WritePackage(path);
    std::string bytes = ReadFile(path);
    // The damage is applied to the bytes read from disk and written back. The record from the
    // writer stays untouched, so it describes the intact file.
    c.damage(bytes, written);
    WriteFile(path, bytes);
    try {
      VerifyWrittenZip(path, written);
      ADD_FAILURE() << c.what << " went unnoticed";
    } catch (const EZipError& error) {
      EXPECT_THAT(error.what(), HasSubstr("does not read back as written")) << c.what;
      EXPECT_THAT(error.what(), HasSubstr(c.message)) << c.what << ": " << error.what();
    }
  }
}

TEST(VerifyWrittenZip, DamagedDataIsCaughtWhenTheDataAreRead) {
  TTempDir dir;
  const fs::path path = dir.path() / "p.zip";
  const std::vector<TZipEntryInfo> written = WritePackage(path);
  std::string bytes = ReadFile(path);
  // A byte in the middle of the stored graph.js.
  bytes[written[1].localHeaderOffset + 30 + written[1].name.size() + 3] ^= 0x20;
  WriteFile(path, bytes);
  // Without readData only headers and records are compared, so a flipped data byte passes.
  EXPECT_NO_THROW(VerifyWrittenZip(path, written)) << "the directory alone is intact";
  try {
    VerifyWrittenZip(path, written, {.readData = true});
    ADD_FAILURE();
  } catch (const EZipError& error) {
    EXPECT_THAT(error.what(), HasSubstr("entry \"data/graph.js\": CRC error"));
  }
}

TEST(VerifyWrittenZip, RecordThatDiffersFromTheFileIsAMismatch) {
  TTempDir dir;
  const fs::path path = dir.path() / "p.zip";
  std::vector<TZipEntryInfo> written = WritePackage(path);
  // The file holds 300000 bytes for export.js; the record now claims 300001. The message reports
  // the file's value first.
  written[2].size += 1;
  try {
    VerifyWrittenZip(path, written);
    ADD_FAILURE();
  } catch (const EZipError& error) {
    EXPECT_THAT(error.what(),
                HasSubstr("entry \"data/export.js\" has size 300000 instead of 300001"));
  }
  // Dropping the last record leaves the file with one entry more than the record lists.
  written.pop_back();
  EXPECT_THROW(VerifyWrittenZip(path, written), EZipError);
}

// The classic path: 7-Zip packs a folder; the archive is checked against the files on disk.
class VerifyZipEntriesTest : public ::testing::Test {
 protected:
  // Skips the test when no 7-Zip is available, before any folder is created.
  void SetUp() override {
    KVR_SKIP_WITHOUT_SEVEN_ZIP();
    fs::create_directories(dir.path() / "pkg/data");
    fs::create_directories(dir.path() / "pkg/media");
    WriteFile(dir.path() / "pkg/data/export.js", JsonLikeText(100'000));
    WriteFile(dir.path() / "pkg/media/a b.jpg", "jpeg");
    WriteFile(dir.path() / "pkg/media/empty.txt", "");
    // An empty folder still yields a folder entry, which brings the expected list to six.
    fs::create_directories(dir.path() / "pkg/postings");
    TKVR7ZipManager(FindArchiver()).Compress(archive().string(), Utf8Of(dir.path() / "pkg"));
  }
  fs::path archive() const { return dir.path() / "package.zip"; }
  TTempDir dir;
};

TEST_F(VerifyZipEntriesTest, SevenZipPackageMatchesItsFolder) {
  const auto expected = ExpectedEntriesOfFolder(dir.path() / "pkg");
  // The list is sorted by name: data/, data/export.js, media/, media/a b.jpg, media/empty.txt,
  // postings/. So index 3 is the file with a space in its name.
  ASSERT_EQ(expected.size(), 6u);
  EXPECT_EQ(expected[0].name, "data/");
  EXPECT_EQ(expected[3].name, "media/a b.jpg");
  EXPECT_EQ(expected[3].crc32, 0xEA72CB32u) << "CRC-32 of \"jpeg\"";
  EXPECT_NO_THROW(VerifyZipEntries(archive(), expected, {.readData = true}));
}

TEST_F(VerifyZipEntriesTest, ChangedMissingOrExtraEntriesAreMismatches) {
  auto expected = ExpectedEntriesOfFolder(dir.path() / "pkg");
  auto changed = expected;
  changed[3].crc32 ^= 1;
  EXPECT_THROW(VerifyZipEntries(archive(), changed), EZipError);
  auto extra = expected;
  // The archive lacks this entry, so the message names the entry as lacking.
  extra.push_back({"media/late.jpg", 1, 0});
  try {
    VerifyZipEntries(archive(), extra);
    ADD_FAILURE();
  } catch (const EZipError& error) {
    EXPECT_THAT(error.what(), HasSubstr("lacks the entry \"media/late.jpg\""));
  }
  auto fewer = expected;
  // Erasing index 3 removes "media/a b.jpg" from the expectation while the archive still holds it.
  fewer.erase(fewer.begin() + 3);
  try {
    VerifyZipEntries(archive(), fewer);
    ADD_FAILURE();
  } catch (const EZipError& error) {
    EXPECT_THAT(error.what(), HasSubstr("holds the entry \"media/a b.jpg\""));
  }
}

}  // namespace
}  // namespace kvr
