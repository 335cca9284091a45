/*
 * Takes a stamp of a SQLite database file from its size and 100-byte header, and compares two
 * stamps to tell whether the file's bytes changed between them. ReadDatabaseStamp returns nullopt
 * when the file cannot be opened, sized or fully read, or does not begin with the SQLite header
 * string. SameDatabaseBytes answers only when both stamps exist and both files use a rollback
 * journal.
 */
#include "casedb/database_stamp.h"

#include <cstring>
#include <span>

#include "common/file_descriptor.h"
#include "common/file_io.h"
#include "platform/files.h"
#include "platform/utf8_path.h"

namespace kvr {

namespace {

// sizeof Magic is 16 including the terminating NUL, the full length of the header string.
constexpr char Magic[] = "SQLite format 3";  // with its NUL: the first 16 bytes
constexpr size_t HeaderSize = 100;

}  // namespace

std::optional<TDatabaseStamp> ReadDatabaseStamp(const std::filesystem::path& path) {
  const TFd file(platform::OpenFile(Utf8Of(path), platform::OpenRead));
  if (file.get() < 0) return std::nullopt;
  uint64_t size = 0;
  if (!platform::FileSize(file.get(), size)) return std::nullopt;
  unsigned char header[HeaderSize];
  const std::span<char> bytes(reinterpret_cast<char*>(header), HeaderSize);
  if (ReadFullyAt(file.get(), bytes, 0) != static_cast<ptrdiff_t>(HeaderSize)) return std::nullopt;
  if (std::memcmp(header, Magic, sizeof Magic) != 0) return std::nullopt;
  TDatabaseStamp stamp;
  stamp.size = size;
  // Header bytes 24..27 hold the file change counter, big-endian.
  stamp.changeCounter = uint32_t{header[24]} << 24 | uint32_t{header[25]} << 16 |
                        uint32_t{header[26]} << 8 | uint32_t{header[27]};
  // Bytes 18 and 19 are the write and read format versions; 1 means rollback journal, 2 means WAL.
  stamp.rollbackJournal = header[18] == 1 && header[19] == 1;
  return stamp;
}

std::optional<bool> SameDatabaseBytes(const std::optional<TDatabaseStamp>& before,
                                      const std::optional<TDatabaseStamp>& after) {
  // Under WAL a commit can leave the main file's counter unchanged, so equal stamps would prove
  // nothing and the answer is unknown.
  if (!before || !after || !before->rollbackJournal || !after->rollbackJournal) return std::nullopt;
  return before->size == after->size && before->changeCounter == after->changeCounter;
}

}  // namespace kvr
