#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/utf8_path.h"

struct sqlite3;

namespace kvr::testing {

// A name in UTF-8 that no narrow code page but UTF-8 holds whole.
inline const std::string UnicodeName = "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xE6\x97\xA5";

// A fresh, empty folder below the system temp folder, removed when the object goes.
class TTempDir {
 public:
  TTempDir();
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;
  const std::filesystem::path& path() const { return FPath; }
  std::string str(const std::string& name = {}) const { return Utf8Of(FPath / Utf8Path(name)); }

 private:
  std::filesystem::path FPath;
};

// Creates the three base tables the collecting application makes with every case
// (RZ_Profiles, RZ_Friendship, RZ_Project) in a new database file, as an old case has them
// before any upgrade.
void CreateBaseCaseDatabase(const std::string& path);

// Runs SQL text (several statements) on a database file; throws on failure.
void ExecOnDatabase(const std::string& path, const std::string& sql);

// Makes the first row of `table` unreadable, as one wrong byte of a damaged disk does: its
// record header claims more bytes than the row holds, so the file still opens but reading the
// row reports a malformed database. The table must fit on one page and the row be shorter
// than 127 bytes; no connection may be open on the file.
void DamageFirstRow(const std::string& databasePath, const std::string& table);

// Writes a zip archive holding the given (entry name, bytes) pairs with libzip.
void WriteZip(const std::string& zipPath,
              const std::vector<std::pair<std::string, std::string>>& entries);

// Every entry of a zip archive, read with libzip: name -> bytes (folders with an empty value).
std::map<std::string, std::string> ReadZip(const std::string& zipPath);

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, std::string_view bytes);

}  // namespace kvr::testing
