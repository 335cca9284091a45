#pragma once

// Whether a database file still holds the bytes it held earlier, told from its header alone.
// In rollback-journal mode SQLite writes a new change counter (header offset 24) with every
// transaction that changes the file, so the same counter, the same size and rollback-journal
// mode at both times mean the same bytes. A file in WAL mode keeps its changes in the WAL file
// and its counter unchanged: its header tells nothing.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace kvr {

struct TDatabaseStamp {
  uint64_t size = 0;
  uint32_t changeCounter = 0;
  bool rollbackJournal = false;  // the file format's write and read versions are both 1
};

// The stamp of the database file at `path`; empty when it cannot be read or is no database.
std::optional<TDatabaseStamp> ReadDatabaseStamp(const std::filesystem::path& path);

// True: the file holds the same bytes at both stamps; false: other bytes; empty: the stamps
// cannot tell (a stamp is missing or a file was in WAL mode).
std::optional<bool> SameDatabaseBytes(const std::optional<TDatabaseStamp>& before,
                                      const std::optional<TDatabaseStamp>& after);

}  // namespace kvr
