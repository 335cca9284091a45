#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

struct zip;

namespace kvr {

class TByteSink;
class TDeflatePool;
class TEntryChecks;
class TZipWriter;
struct TDeflateOptions;

// One entry of a source archive as its central directory describes it.
struct TSourceEntry {
  uint64_t index = 0;
  std::string name;
  uint16_t method = 0;
  uint32_t crc32 = 0;
  uint64_t size = 0;
  uint64_t compressedSize = 0;
  std::time_t mtime = 0;
  bool isEncrypted = false;
  bool isFolder = false;
};

// A zip archive read with libzip (the case file), whose entries can be copied into a package
// with their compressed bytes as they are. Not thread-safe (neither is libzip's archive).
class TSourceZip {
 public:
  // Opens `path` read-only; raises EZipError naming the file when it is no readable zip.
  explicit TSourceZip(const std::filesystem::path& path);
  ~TSourceZip();
  TSourceZip(const TSourceZip&) = delete;
  TSourceZip& operator=(const TSourceZip&) = delete;

  uint64_t Count() const;
  TSourceEntry Entry(uint64_t index) const;
  // The entry named exactly `name`; nothing when there is none.
  std::optional<uint64_t> Find(std::string_view name) const;
  const std::filesystem::path& path() const { return FPath; }

  // Reads the entry's bytes in 1 MiB pieces into `sink`: as stored in the archive
  // (`compressed`), or decompressed by libzip, which checks the CRC-32. Data that cannot be
  // read raise EZipEntryDamaged.
  void Read(uint64_t index, bool compressed, TByteSink& sink,
            const std::stop_token& stop = {}) const;

 private:
  std::filesystem::path FPath;
  struct TClose {
    void operator()(zip* archive) const;
  };
  std::unique_ptr<zip, TClose> FArchive;
  mutable std::string FBuffer;  // reused by Read: entries are often small and many
};

// Whether an entry of this method goes into a package as it is: stored and deflated data are
// read by every zip reader; anything else (bzip2, LZMA, xz, zstd, ...) is compressed anew.
bool IsReusableMethod(uint16_t method);

// An entry of a source archive to copy into a package under `name`.
struct TEntryCopy {
  uint64_t index = 0;
  std::string name;
};

// Copies the chosen entries of `source` into `zip` while reading the source file once, front to
// back, and returns the lower-case hex SHA-256 of the whole source file: the case's hash costs
// no second pass. The entries go into the package in the order their data lie in the source.
// Stored and deflated data are copied as they are and checked against their CRC-32 and size
// on the way (deflated data inflated on `pool`); a mismatch raises EZipEntryDamaged. Folders
// become folder entries; other methods, and an entry chosen twice, go through CopyZipEntry.
// Every directory record is checked against libzip's view of it first.
std::string CopyEntriesInFileOrder(const TSourceZip& source, std::vector<TEntryCopy> copies,
                                   TZipWriter& zip, TDeflatePool& pool,
                                   const TDeflateOptions& options,
                                   const std::stop_token& stop = {});

// Copies entry `index` of `source` into `zip` as `name`, keeping its modification time.
// Stored and deflated entries keep their compressed bytes, CRC-32 and sizes, their data checked
// on the way; entries of other methods are decompressed by libzip (which checks them) and
// deflated on `pool`; folders become folder entries. Damaged data raise EZipEntryDamaged;
// encrypted entries, and methods libzip cannot decompress, EZipError.
void CopyZipEntry(const TSourceZip& source, uint64_t index, TZipWriter& zip, std::string_view name,
                  TDeflatePool& pool, const TDeflateOptions& options,
                  const std::stop_token& stop = {});
// The same, its check handed to `checks` (of `source`), which may still run when it returns.
void CopyZipEntry(const TSourceZip& source, uint64_t index, TZipWriter& zip, std::string_view name,
                  TDeflatePool& pool, const TDeflateOptions& options, TEntryChecks& checks,
                  const std::stop_token& stop = {});
// CopyZipEntry for each of `copies` in turn, their checks side by side.
void CopyZipEntries(const TSourceZip& source, const std::vector<TEntryCopy>& copies,
                    TZipWriter& zip, TDeflatePool& pool, const TDeflateOptions& options,
                    const std::stop_token& stop = {});

}  // namespace kvr
