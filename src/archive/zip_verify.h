#pragma once

#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

#include "archive/zip_writer.h"

namespace kvr {

// An entry an archive must hold; folders end with "/" and have size and CRC-32 0.
struct TExpectedEntry {
  std::string name;
  uint64_t size = 0;
  uint32_t crc32 = 0;
};

struct TVerifyOptions {
  // Also decompress every entry and check its CRC-32 (a second pass over the data); without
  // it only the directory and the local headers are read.
  bool readData = false;
  std::stop_token stop = {};
  // VerifyZipEntries only: receives the lower-case hex SHA-256 of the whole archive file.
  std::string* sha256 = nullptr;
};

// Reads the archive a TZipWriter wrote back with libzip and checks that it holds exactly the
// recorded entries in the same order with the same names, methods, sizes and CRC-32s, each
// right after the one before, and that every local header holds what was recorded (version,
// flags, method, time, CRC-32, sizes, the zip64 field or the growth hint). A mismatch raises
// EZipError naming the archive, the entry and what differs.
void VerifyWrittenZip(const std::filesystem::path& path, const std::vector<TZipEntryInfo>& written,
                      const TVerifyOptions& options = {});

// Checks an archive made elsewhere (7-Zip) against the entries it must hold, in any order:
// names (as stored, byte for byte), sizes and CRC-32s, local headers against the central
// directory (libzip's consistency check), nothing missing and nothing more. A difference
// raises EZipError naming the first one found.
void VerifyZipEntries(const std::filesystem::path& path,
                      const std::vector<TExpectedEntry>& expected,
                      const TVerifyOptions& options = {});

// The entry the file `file` packed as `name` must give: its size and CRC-32, read whole (a link
// as its last component is refused). A failure raises EZipError naming the file.
TExpectedEntry ExpectedEntryOfFile(const std::filesystem::path& file, std::string name,
                                   const std::stop_token& stop = {});

// The entries a folder packed whole must give: every file and folder below `folder`, named
// relative to it with "/", folders ending in "/", each file's size and CRC-32 read from disk.
std::vector<TExpectedEntry> ExpectedEntriesOfFolder(const std::filesystem::path& folder,
                                                    const std::stop_token& stop = {});

}  // namespace kvr
