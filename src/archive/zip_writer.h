#pragma once

// A zip archive written front to back, laid out as 7-Zip lays out its zip archives.
//
// The container is written here rather than with libzip or minizip: both write an archive
// only when it is closed, on one thread, which rules out streaming entries while they are
// produced and hashing the file as it is written. The zip format fixes every byte written here.
//
// Every local header carries the entry's CRC-32 and sizes, and no entry has a data descriptor,
// so readers that walk the local headers without the central directory (streaming readers)
// read every entry. An entry streamed while it is produced gets its header with the CRC-32 and
// sizes still zero and room for the zip64 field (a growth hint extra field); once the entry
// ends, the header is rewritten in place and hashed with the entry's data, read back. Zip64
// fields and end records appear only where sizes, offsets or the entry count need them, so a
// small archive is a plain zip. Names that are not ASCII set bit 11 (UTF-8).

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "archive/deflate.h"

namespace kvr {

class THashedOutput;

struct TZipEntryOptions {
  // Modification time (stored as local MS-DOS time, in two-second steps); 0: the time the
  // writer was made.
  std::time_t mtime = 0;
};

// What the writer recorded for one entry; the verifier checks the file against it.
struct TZipEntryInfo {
  std::string name;
  uint16_t method = 0;  // 0 stored, 8 deflated (or a copied entry's method)
  uint16_t flags = 0;
  uint32_t crc32 = 0;
  uint64_t size = 0;
  uint64_t compressedSize = 0;
  uint64_t localHeaderOffset = 0;
  uint32_t dosDateTime = 0;
  bool isFolder = false;
  bool hasLocalZip64 = false;  // local header carries the zip64 field
  bool hasGrowthHint = false;  // local header carries the room a zip64 field was not needed for
};

// An entry whose compressed data exist already (copied from another archive, or spooled).
struct TCompressedEntry {
  std::string name;
  uint16_t method = 0;
  uint32_t crc32 = 0;
  uint64_t size = 0;
  uint64_t compressedSize = 0;
};

struct TZipWriterOptions {
  // Called on the caller's thread, with the bytes written so far, whenever they grew: during
  // and after the entries the caller writes, and once a streamed entry ends. The bytes of a
  // streamed entry, written by other threads, are not reported while they flow; BytesWritten
  // reads them at any time.
  std::function<void(uint64_t bytesWritten)> onProgress = {};
  // fdatasync before closing, so a rename after Finish never exposes unwritten data.
  bool syncOnFinish = false;
};

// Not thread-safe: one caller at a time. While a streamed entry is open its sink may be fed
// from another thread (the deflate workers) as long as calls do not overlap. After any
// failure the writer refuses further work with the first error; the partial file stays for
// the caller to remove.
class TZipWriter {
 public:
  // Creates `path`, which must not exist yet (a fresh temporary name); no link is followed.
  explicit TZipWriter(const std::filesystem::path& path, TZipWriterOptions options = {});
  // Writes into the open descriptor `fd`, owned from now on; `name` names the file in errors.
  // Streamed entries need it open for reading and writing, on a file that can be rewritten.
  TZipWriter(int fd, std::string name, TZipWriterOptions options = {});
  ~TZipWriter();
  TZipWriter(const TZipWriter&) = delete;
  TZipWriter& operator=(const TZipWriter&) = delete;

  // A folder entry; `name` ends with "/".
  void AddFolder(std::string_view name, const TZipEntryOptions& options = {});
  // A small entry deflated on this thread, stored instead when deflate does not shrink it.
  void AddBytes(std::string_view name, std::string_view bytes, const TZipEntryOptions& options = {},
                int level = DefaultDeflateLevel);
  // An entry with known method, CRC-32 and sizes; `copyData` writes exactly compressedSize
  // bytes of compressed data into the sink it is given.
  void AddCompressed(const TCompressedEntry& entry,
                     const std::function<void(TByteSink& sink)>& copyData,
                     const TZipEntryOptions& options = {});

  // Opens a streamed entry whose compressed data, in `method`, go into the returned sink;
  // EndEntry closes it with the CRC-32 and size of the uncompressed data, rewrites its header
  // and reads its data back for the archive's hash (a stop requested ends that with
  // ECancelled). The file must be open for reading too.
  TByteSink& BeginEntry(std::string_view name, uint16_t method,
                        const TZipEntryOptions& options = {});
  void EndEntry(uint32_t crc32, uint64_t size, const std::stop_token& stop = {});
  // Gives up the open entry: the archive can no longer be finished.
  void AbandonEntry() noexcept;

  // Writes the central directory and the end records and closes the file.
  void Finish();

  // Every entry written, in file order.
  const std::vector<TZipEntryInfo>& Entries() const { return FEntries; }
  // Lower-case hex SHA-256 of the whole file; empty until Finish succeeded.
  const std::string& Sha256Hex() const;
  // Bytes that reached the file so far; may be read from any thread.
  uint64_t BytesWritten() const;
  const std::string& name() const { return FName; }
  bool isFinished() const { return FState == TState::Finished; }

 private:
  enum class TState { Idle, InEntry, Finished, Failed };
  class TEntrySink;

  void CheckIdle(const char* operation) const;
  TZipEntryInfo NewEntry(std::string_view name, bool isFolder, const TZipEntryOptions& options);
  static std::string LocalHeader(const TZipEntryInfo& entry);
  void WriteCentralDirectory();
  // Tells onProgress of the bytes written, if they grew since it was last told.
  void ReportProgress();
  // Runs a write step; any error marks the writer failed before it travels on.
  template <typename F>
  void Guarded(F&& step);

  std::string FName;
  TZipWriterOptions FOptions;
  std::unique_ptr<THashedOutput> FOutput;
  std::unique_ptr<TEntrySink> FEntrySink;
  std::vector<TZipEntryInfo> FEntries;
  std::set<std::string, std::less<>> FNames;
  TDeflaters FDeflaters;  // for entries added whole
  std::time_t FStartTime;
  TState FState = TState::Idle;
  bool FIsStreaming = false;  // the open entry came from BeginEntry
  uint64_t FReported = 0;     // the bytes onProgress was last told of
  std::string FFailure;
};

}  // namespace kvr
