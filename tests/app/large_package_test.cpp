// A package past 4 GiB as Info-ZIP's unzip, Python's zipfile and a streaming reader read it.
// Its own executable, labelled "large": it writes gigabytes, so it runs once, not again under
// the sanitizers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <regex>
#include <string>

#include "app/export_run.h"
#include "app_fixture.h"
#include "archive/deflate.h"
#include "archive/zip_format.h"
#include "archive/zip_writer.h"
#include "hostile_fixture.h"
#include "streamed_read.h"
#include "support/zip_walk.h"

namespace kvr {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

using LargePackageTest = testing::TRunFixture;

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

// Writes some 7 GB (a 2.2 GB case, a 4.4 GB package): skipped where the disk cannot hold them.
TEST_F(LargePackageTest, APackagePast4GiBReadsInUnzipAndPython) {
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

#ifndef _WIN32
  // Two readers of other makers, as Linux has them.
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
#endif
  // unzip and Python read the data already.
  testing::ExpectStreamingReadFindsEveryEntry(destination, false);
}

}  // namespace
}  // namespace kvr
