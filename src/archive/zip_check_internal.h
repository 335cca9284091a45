#pragma once

// The parts of CheckZipArchive: the file read front to back, the end records and the central
// directory, and the readers of one entry's data.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "archive/hashed_output.h"
#include "archive/zip_entry_check.h"
#include "archive/zip_error.h"
#include "archive/zip_handle.h"

struct inflate_state;

namespace kvr::zipcheck {

using TFindingSink = std::function<void(const std::string& entry, const std::string& problem)>;

// The file cannot be read on (an I/O error); ends the check.
class EReadError : public EZipError {
 public:
  using EZipError::EZipError;
};

// An entry's data are damaged; the message is the finding.
class EEntryDamaged : public EZipError {
 public:
  using EZipError::EZipError;
};

// The archive read once, front to back, in pieces of a fixed buffer; every byte passes SHA-256
// as it is read, so the hash of the whole file is known once it is read to its end.
class TSequentialFile {
 public:
  TSequentialFile(int fd, const std::stop_token& stop);
  uint64_t Position() const { return FBufferStart + FAt; }
  // Reads on up to `offset`; false when the file ends first.
  bool SkipTo(uint64_t offset);
  // The next bytes, at most `max`; empty at the end of the file.
  std::string_view Take(size_t max);
  // Exactly `size` bytes; false when the file ends first.
  bool TakeExact(size_t size, std::string& out);
  // The next bytes without reading past them, at most `size` (no more than a buffer holds);
  // fewer only at the end of the file.
  std::string_view Peek(size_t size);
  // Reads to the end; lower-case hex SHA-256 of the whole file.
  std::string FinishHex();

 private:
  bool Refill();
  // Reads more after what the buffer holds; false at the end of the file.
  bool ReadMore();

  int FFd;
  std::stop_token FStop;
  std::unique_ptr<char[]> FBuffer;
  size_t FAt = 0;
  size_t FFilled = 0;
  uint64_t FBufferStart = 0;
  TSha256 FHash;
};

struct TDirectory {
  std::vector<TZipEntryRecord> entries;
  uint64_t start = 0;  // offset of the central directory: the entries lie before it
  bool readable = false;
};

// Reads the end records and the central directory of the file open as `fd`, telling `finding`
// of what does not fit. Reads only what lies inside the file, in pieces.
TDirectory ReadDirectory(int fd, uint64_t fileSize, const TFindingSink& finding);

// What the readers of all entries share, made once per check: the piece that takes their
// uncompressed bytes, the inflater, and libzip's view of the archive for entries of other
// methods than stored and deflated (opened on first use).
class TEntryReaders {
 public:
  static constexpr size_t OutPiece = size_t{256} << 10;

  explicit TEntryReaders(std::filesystem::path path);
  ~TEntryReaders();
  TEntryReaders(const TEntryReaders&) = delete;
  TEntryReaders& operator=(const TEntryReaders&) = delete;

  char* out() { return FOut.get(); }
  // The inflater, ready for a new raw deflate stream.
  inflate_state& FreshInflater();
  // The archive as libzip opens it; raises EEntryDamaged when libzip cannot.
  zip_t* Libzip();

 private:
  std::filesystem::path FPath;
  std::unique_ptr<char[]> FOut;
  std::unique_ptr<inflate_state> FInflate;
  TZipPtr FArchive;
  std::string FLibzipError;  // why libzip cannot open the archive, once tried
};

// The uncompressed bytes of one entry (`index` in the central directory), its data read from
// `file`: stored and deflated entries directly (deflate with ISA-L), other methods through
// libzip. Pull raises EEntryDamaged when the data break their method or run past the entry's
// declared size.
class TEntryData : public TByteSource {
 public:
  TEntryData(TSequentialFile& file, TEntryReaders& readers, uint64_t index,
             const TZipEntryRecord& entry);
  ~TEntryData() override;
  TEntryData(const TEntryData&) = delete;
  TEntryData& operator=(const TEntryData&) = delete;

  std::string_view Pull() override;
  // CRC-32 and count of the bytes pulled so far.
  uint32_t crc32() const { return FCrc; }
  uint64_t size() const { return FSize; }

 private:
  std::string_view PullStored();
  std::string_view PullDeflated();
  std::string_view PullOther();
  std::string_view Counted(std::string_view bytes);
  [[noreturn]] void Damaged(const std::string& problem) const;

  TSequentialFile& FFile;
  TEntryReaders& FReaders;
  uint64_t FIndex;
  const TZipEntryRecord& FEntry;
  uint64_t FCompressedLeft;
  bool FEnded = false;
  uint32_t FCrc = 0;
  uint64_t FSize = 0;
  std::string_view FIn;  // compressed bytes taken but not yet inflated
  inflate_state* FInflate = nullptr;
  TZipFilePtr FOtherFile;
};

}  // namespace kvr::zipcheck
