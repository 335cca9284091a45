#pragma once

// The uncompressed bytes of an archive's entries, pulled as its file is read front to back:
// for checking an archive someone else made, with memory bounded whatever its headers claim.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "archive/inflater.h"
#include "archive/zip_directory.h"
#include "archive/zip_error.h"
#include "archive/zip_handle.h"
#include "common/byte_source.h"

namespace kvr {

class THashingReader;

// An entry's data break their compression method or run past the entry's declared size; the
// message says how.
class EEntryDamaged : public EZipError {
 public:
  using EZipError::EZipError;
};

// What the readers of all entries of one archive share: the piece that takes their
// uncompressed bytes, the inflater, and libzip's view of the archive for the entries of other
// methods than stored and deflated (opened on first use).
class TEntryReaders {
 public:
  static constexpr size_t OutPiece = size_t{256} << 10;

  explicit TEntryReaders(std::filesystem::path path);
  ~TEntryReaders();
  TEntryReaders(const TEntryReaders&) = delete;
  TEntryReaders& operator=(const TEntryReaders&) = delete;

  char* out() { return FOut.get(); }
  // The inflater, begun on a stream declared to inflate to `declaredSize` bytes.
  TInflater& FreshInflater(uint64_t declaredSize);
  // The archive as libzip opens it; raises EEntryDamaged when libzip cannot.
  zip_t* Libzip();

 private:
  std::filesystem::path FPath;
  std::unique_ptr<char[]> FOut;
  TInflater FInflater;
  TZipPtr FArchive;
  std::string FLibzipError;  // why libzip cannot open the archive, once tried
};

// The uncompressed bytes of the entry `record` (number `index` in the central directory) whose
// data come next in `file`: stored and deflated entries from there (deflate with ISA-L), other
// methods through libzip. Pulls raise EEntryDamaged when the data break their method or run
// past the declared size, and pass on the reader's errors. Never more than OutPiece bytes of
// output are held.
class TEntryData : public TByteSource {
 public:
  TEntryData(THashingReader& file, TEntryReaders& readers, uint64_t index,
             const zipformat::TDirectoryRecord& record);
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

  THashingReader& FFile;
  TEntryReaders& FReaders;
  uint64_t FIndex;
  const zipformat::TDirectoryRecord& FEntry;
  uint64_t FCompressedLeft;
  bool FEnded = false;
  uint32_t FCrc = 0;
  uint64_t FSize = 0;
  std::string_view FIn;  // compressed bytes taken but not yet inflated
  TInflater* FInflater = nullptr;
  TZipFilePtr FOtherFile;
};

}  // namespace kvr
