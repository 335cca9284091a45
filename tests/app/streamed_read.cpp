/*
 * Checks a streaming read of a package against libzip's reading of its central directory. It
 * compares the entry count, then, entry by entry in index order, the name, sizes and CRC-32, and
 * expects general-purpose flag bit 3 (a trailing data descriptor) to be clear.
 */
#include "streamed_read.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <memory>

#include "support/zip_walk.h"

namespace kvr::testing {

void ExpectStreamingReadFindsEveryEntry(const std::string& package, bool readData) {
  const TStreamedRead read = ReadAsStream(package, readData);
  EXPECT_EQ(read.error, "");
  int error = 0;
  std::unique_ptr<zip_t, decltype(&zip_discard)> archive(
      zip_open(package.c_str(), ZIP_RDONLY, &error), &zip_discard);
  ASSERT_TRUE(archive);
  const auto count = static_cast<size_t>(zip_get_num_entries(archive.get(), 0));
  // ASSERT rather than EXPECT, so the loop never indexes past read.entries when the counts differ.
  ASSERT_EQ(read.entries.size(), count);
  for (size_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    ASSERT_EQ(zip_stat_index(archive.get(), i, 0, &stat), 0);
    const TStreamedEntry& entry = read.entries[i];
    ASSERT_EQ(entry.name, stat.name);
    EXPECT_EQ(entry.size, stat.size) << entry.name;
    EXPECT_EQ(entry.compressedSize, stat.comp_size) << entry.name;
    EXPECT_EQ(entry.crc32, stat.crc) << entry.name;
    EXPECT_EQ(entry.flags & 8, 0) << entry.name << " has a data descriptor";
  }
}

}  // namespace kvr::testing
