#include "casedb/database_stamp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "common/file_descriptor.h"

namespace kvr {

namespace {

constexpr char Magic[] = "SQLite format 3";  // with its NUL: the first 16 bytes
constexpr size_t HeaderSize = 100;

}  // namespace

std::optional<TDatabaseStamp> ReadDatabaseStamp(const std::filesystem::path& path) {
  const TFd file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return std::nullopt;
  struct stat info {};
  if (fstat(file.get(), &info) != 0) return std::nullopt;
  unsigned char header[HeaderSize];
  if (pread(file.get(), header, HeaderSize, 0) != static_cast<ssize_t>(HeaderSize))
    return std::nullopt;
  if (std::memcmp(header, Magic, sizeof Magic) != 0) return std::nullopt;
  TDatabaseStamp stamp;
  stamp.size = static_cast<uint64_t>(info.st_size);
  stamp.changeCounter = uint32_t{header[24]} << 24 | uint32_t{header[25]} << 16 |
                        uint32_t{header[26]} << 8 | uint32_t{header[27]};
  stamp.rollbackJournal = header[18] == 1 && header[19] == 1;
  return stamp;
}

std::optional<bool> SameDatabaseBytes(const std::optional<TDatabaseStamp>& before,
                                      const std::optional<TDatabaseStamp>& after) {
  if (!before || !after || !before->rollbackJournal || !after->rollbackJournal) return std::nullopt;
  return before->size == after->size && before->changeCounter == after->changeCounter;
}

}  // namespace kvr
