#pragma once

// A full check of a zip archive someone else may have made or damaged: the end records, the
// central directory, every local header against it, every entry's data against its CRC-32 and
// sizes (a full read, as `unzip -t` does), and the data descriptors where there are any. The
// file is read once, front to back, and hashed on the way. Nothing in it is trusted: sizes come
// from its headers and are checked while reading, and memory stays bounded whatever they say.

#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

#include "archive/zip_directory.h"
#include "common/byte_source.h"

namespace kvr {

// An entry as the central directory describes it; the name as stored, byte for byte.
using TZipEntryRecord = zipformat::TDirectoryRecord;

// Hears what a check finds and may read the entries' data as they pass.
class TZipCheckListener {
 public:
  virtual ~TZipCheckListener() = default;
  // The entries of the central directory, in its order, before any data is read.
  virtual void Directory(const std::vector<TZipEntryRecord>& /*entries*/) {}
  // One problem; `entry` is empty when it concerns the archive as a whole.
  virtual void Finding(const std::string& entry, const std::string& problem) = 0;
  // The uncompressed bytes of a file entry as they are read: pull as many as wanted, the rest
  // is read anyway. Damaged data raise an error out of Pull that must pass through.
  virtual void Content(const TZipEntryRecord& /*entry*/, TByteSource& /*data*/) {}
  // The entry has been read; `sound` when nothing was found wrong with it (only after Content).
  virtual void EntryRead(const TZipEntryRecord& /*entry*/, bool /*sound*/) {}
};

struct TZipCheckSummary {
  uint64_t entries = 0;   // records of the central directory
  uint64_t fileSize = 0;  // bytes read
  std::string sha256;     // lower-case hex of the whole file; empty when it could not be read
};

// Checks the archive at `path`, telling `listener` of every problem. A file that cannot be
// opened or read is a finding too; only a requested stop raises (ECancelled).
TZipCheckSummary CheckZipArchive(const std::filesystem::path& path, TZipCheckListener& listener,
                                 const std::stop_token& stop = {});

}  // namespace kvr
