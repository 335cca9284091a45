// The in-process package as a streaming reader reads it (every entry found by walking the local
// headers from the start, as Java's ZipInputStream does), whatever the size of the case, and a
// package past 4 GiB as Info-ZIP's unzip and Python's zipfile read it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "app/export_run.h"
#include "app_fixture.h"
#include "archive/deflate.h"
#include "archive/zip_format.h"
#include "archive/zip_writer.h"
#include "hostile_fixture.h"
#include "support/zip_walk.h"
#include "tools/case_maker.h"

namespace kvr {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

using PackageLayoutTest = testing::TRunFixture;

// Walks the package's local headers and expects every entry the directory lists, in order,
// with the directory's sizes and CRC-32 (with `readData`, the data read and checked too).
void ExpectStreamingReadFindsEveryEntry(const std::string& package, bool readData = true) {
  const testing::TStreamedRead read = testing::ReadAsStream(package, readData);
  EXPECT_EQ(read.error, "");
  int error = 0;
  std::unique_ptr<zip_t, decltype(&zip_discard)> archive(
      zip_open(package.c_str(), ZIP_RDONLY, &error), &zip_discard);
  ASSERT_TRUE(archive);
  const auto count = static_cast<size_t>(zip_get_num_entries(archive.get(), 0));
  ASSERT_EQ(read.entries.size(), count);
  for (size_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    ASSERT_EQ(zip_stat_index(archive.get(), i, 0, &stat), 0);
    const testing::TStreamedEntry& entry = read.entries[i];
    ASSERT_EQ(entry.name, stat.name);
    EXPECT_EQ(entry.size, stat.size) << entry.name;
    EXPECT_EQ(entry.compressedSize, stat.comp_size) << entry.name;
    EXPECT_EQ(entry.crc32, stat.crc) << entry.name;
    EXPECT_EQ(entry.flags & 8, 0) << entry.name << " has a data descriptor";
  }
}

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
    ExpectStreamingReadFindsEveryEntry(destination);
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

// A case with two large stored files that do not compress (1 MiB of noise repeated: deflate
// sees no further back than 32 KiB), a profile picture and a posting screenshot: each lies
// twice in the package, in media/ and in profilepic/ or postings/, which passes 4 GiB.
void WriteCaseWithLargeFiles(const std::string& path, const std::string& smallCase,
                             uint64_t largeSize) {
  std::string noise(size_t{1} << 20, '\0');
  uint32_t state = 5;
  for (char& c : noise) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
  const uint32_t noiseCrc = Crc32(noise);
  uint32_t crc = noiseCrc;
  for (uint64_t done = noise.size(); done < largeSize; done += noise.size())
    crc = Crc32Combine(crc, noiseCrc, noise.size());
  static const std::regex picture("[a-z]+\\.[a-z]+\\.[0-9]+\\.jpg");
  static const std::regex screenshot("[a-z]+\\.[a-z]+\\.[0-9]+_[0-9]+_screenshot\\.jpg");
  bool hasPicture = false, hasScreenshot = false;
  TZipWriter zip{fs::path(path)};
  for (const auto& [name, bytes] : testing::ReadZip(smallCase)) {
    const bool isPicture = !hasPicture && std::regex_match(name, picture);
    const bool isScreenshot = !hasScreenshot && std::regex_match(name, screenshot);
    hasPicture = hasPicture || isPicture;
    hasScreenshot = hasScreenshot || isScreenshot;
    if (!isPicture && !isScreenshot) {
      zip.AddBytes(name, bytes);
      continue;
    }
    zip.AddCompressed({name, zipformat::MethodStored, crc, largeSize, largeSize},
                      [&](TByteSink& sink) {
                        for (uint64_t done = 0; done < largeSize; done += noise.size())
                          sink.Write(noise);
                      });
  }
  zip.Finish();
  ASSERT_TRUE(hasPicture && hasScreenshot) << "the small case has changed its names";
}

// Writes some 7 GB: skipped where the disk cannot hold them.
TEST_F(PackageLayoutTest, APackagePast4GiBReadsInUnzipAndPython) {
  const uint64_t largeSize = uint64_t{1088} << 20;
  const uint64_t needed = 6 * largeSize + (uint64_t{1} << 30);
  std::error_code ec;
  const fs::space_info space = fs::space(dir.path(), ec);
  if (ec || space.available < needed)
    GTEST_SKIP() << "a package past 4 GiB needs " << (needed >> 20) << " MiB free in " << dir.path()
                 << "; there are " << (space.available >> 20) << " MiB";
  testing::WriteRealCase(dir.str("small.SNFN"));
  WriteCaseWithLargeFiles(source, dir.str("small.SNFN"), largeSize);
  const TExportResult result = Run();
  ASSERT_TRUE(result.success) << result.error;
  ASSERT_GT(fs::file_size(destination), uint64_t{4} << 30);

  // Entries that begin past 4 GiB carry their offset in a zip64 field, and the end records
  // are zip64 ones; no entry is large enough for zip64 sizes.
  const testing::TArchiveLayout layout = testing::LayoutOf(destination);
  EXPECT_TRUE(layout.hasZip64EndRecords);
  int pastFourGiB = 0;
  for (const auto& [name, entry] : layout.entries) {
    EXPECT_TRUE(entry.localZip64.empty()) << name;
    EXPECT_EQ(entry.centralVersion, entry.centralZip64.empty() ? entry.localVersion : 45) << name;
    pastFourGiB += entry.centralZip64.empty() ? 0 : 1;
  }
  EXPECT_GT(pastFourGiB, 0);

  const testing::TShellRun unzip = testing::RunShell("unzip -tq out/package.kvrmeridon", dir.str());
  EXPECT_EQ(unzip.exitCode, 0) << unzip.output;
  EXPECT_THAT(unzip.output, HasSubstr("No errors detected"));
  const testing::TShellRun python = testing::RunShell(
      "python3 -c 'import zipfile\n"
      "z = zipfile.ZipFile(\"out/package.kvrmeridon\")\n"
      "print(z.testzip(), len(z.infolist()))'",
      dir.str());
  EXPECT_EQ(python.exitCode, 0) << python.output;
  EXPECT_EQ(python.output, "None " + std::to_string(layout.entries.size()) + "\n");
  // unzip and Python read the data already.
  ExpectStreamingReadFindsEveryEntry(destination, false);
}

}  // namespace
}  // namespace kvr
