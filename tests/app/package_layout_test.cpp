// The in-process package as a streaming reader reads it (every entry found by walking the local
// headers from the start, as Java's ZipInputStream does), whatever the size of the case; a
// package past 4 GiB is tested in large_package_test.cpp.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/export_run.h"
#include "app_fixture.h"
#include "archive/zip_writer.h"
#include "hostile_fixture.h"
#include "streamed_read.h"
#include "support/zip_walk.h"
#include "tools/case_maker.h"

namespace kvr {
namespace {

namespace fs = std::filesystem;

using PackageLayoutTest = testing::TRunFixture;

// The sample case's files and `count` more one-byte files, stored.
void WriteCaseOfManyFiles(const std::string& path, int count) {
  const std::string sample = path + ".sample";
  testing::WriteSampleCase(sample);
  TZipWriter zip{fs::path(path)};
  for (const auto& [name, bytes] : testing::ReadZip(sample)) zip.AddBytes(name, bytes);
  fs::remove(sample);
  for (int i = 0; i < count; ++i) zip.AddBytes(std::to_string(i) + ".jpg", "x", {}, 0);
  zip.Finish();
}

TCaseMakerOptions CaseShape(int profiles, int media, int mediaBytes) {
  TCaseMakerOptions options;
  options.profiles = profiles;
  options.connectionsPerProfile = 10;
  options.postings = 2;
  options.comments = 5;
  options.reactions = 5;
  options.media = media;
  options.chat = 2;
  options.visits = 1;
  options.mediaBytes = mediaBytes;
  return options;
}

// The data files are streamed into the package while written; their headers are completed
// afterwards and hold their sizes, with no zip64 field, for a case of any size below 4 GiB (the
// packages of S and L, smaller here, and one of more entries than a plain zip can count).
TEST_F(PackageLayoutTest, AStreamingReaderFindsEveryEntryWithItsSizes) {
  struct TCase {
    const char* name;
    std::function<void(const std::string&)> make;
    bool needsZip64EndRecords;
  };
  const TCase cases[] = {
      {"S's make-up: 300 profiles, 2,600 media files, stored and deflated",
       [](const std::string& path) { MakeCaseFile(CaseShape(300, 2, 2000), path); }, false},
      {"L's make-up: 1,000 profiles, an export.js of many deflate blocks",
       [](const std::string& path) { MakeCaseFile(CaseShape(1000, 1, 64), path); }, false},
      {"66,000 media files", [](const std::string& path) { WriteCaseOfManyFiles(path, 66'000); },
       true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(source);
    c.make(source);
    const TExportResult result = Run();
    ASSERT_TRUE(result.success) << result.error;
    testing::ExpectStreamingReadFindsEveryEntry(destination);
    const testing::TArchiveLayout layout = testing::LayoutOf(destination);
    EXPECT_EQ(layout.hasZip64EndRecords, c.needsZip64EndRecords);
    for (const char* name : {"data/export.js", "data/graph.js"}) {
      const testing::TEntryLayout& entry = layout.entries.at(name);
      EXPECT_TRUE(entry.hasLocalSizes) << name;
      EXPECT_TRUE(entry.localZip64.empty()) << name;
      EXPECT_EQ(entry.localVersion, 20) << name;
    }
  }
}

}  // namespace
}  // namespace kvr
