/*
 * Helpers for tests: a self-removing temp folder, running SQL on a database file, the base case
 * schema, zip reading and writing through libzip, and whole-file reading and writing.
 * DamageFirstRow uses SQLite only to learn the page size and the table's root page. It closes the
 * connection and then edits the raw file bytes with ReadFile and WriteFile, so no connection is
 * open while bytes change.
 */
#include "case_fixture.h"

#include <sqlite3.h>
#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>

#include "platform/process_identity.h"
#include "platform/utf8_path.h"
#include "tools/case_zip.h"

namespace kvr::testing {

// Keeps drawing names from the process id and a random number until create_directory reports that
// it made a new folder, so the folder is never one that already existed.
TTempDir::TTempDir() {
  std::random_device random;
  const auto base = std::filesystem::temp_directory_path();
  for (;;) {
    FPath = base / ("kvr-test-" + std::to_string(platform::ThisProcessId()) + "-" +
                    std::to_string(random()));
    if (std::filesystem::create_directory(FPath)) break;
  }
}

// Owner permissions are added first, so a test that took them away does not block removal. The
// error_code overloads keep the destructor from throwing.
TTempDir::~TTempDir() {
  std::error_code ec;
  std::filesystem::permissions(FPath, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(FPath, ec);
}

void ExecOnDatabase(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  // sqlite3_open can hand back a handle even when it fails, so the handle is closed before
  // throwing.
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
    sqlite3_close(db);
    throw std::runtime_error("cannot open " + path);
  }
  char* error = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  // The message is copied before sqlite3_free releases SQLite's buffer.
  std::string message = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  if (rc != SQLITE_OK) throw std::runtime_error("SQL failed: " + message + " [" + sql + "]");
}

void CreateBaseCaseDatabase(const std::string& path) {
  ExecOnDatabase(path, R"sql(
    CREATE TABLE RZ_Profiles (
      id INTEGER PRIMARY KEY AUTOINCREMENT,
      profile_id TEXT,
      profile_id_name TEXT,
      name TEXT,
      url TEXT,
      profile_type INTEGER,
      friends_loaded INTEGER,
      friends_have_to_load INTEGER);
    CREATE TABLE RZ_Friendship (
      id INTEGER PRIMARY KEY AUTOINCREMENT,
      profile1_id INTEGER,
      profile2_id INTEGER);
    CREATE TABLE RZ_Project (option TEXT, text TEXT);
  )sql");
}

namespace {

// The first column of the first row of `sql` with `text` bound to its parameter, or 0.
int64_t QueryInteger(sqlite3* db, const char* sql, const std::string& text = {}) {
  // Binds `text` only when the statement has a parameter. A statement that yields no row, such as
  // a lookup of an unknown table, returns 0.
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK)
    throw std::runtime_error(std::string("SQL failed: ") + sql);
  if (sqlite3_bind_parameter_count(stmt) > 0)
    sqlite3_bind_text(stmt, 1, text.c_str(), -1, SQLITE_TRANSIENT);
  const int64_t value = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : 0;
  sqlite3_finalize(stmt);
  return value;
}

// Skips one SQLite varint at `pos` and returns its value.
uint64_t ReadVarint(const std::string& bytes, size_t& pos) {
  uint64_t value = 0;
  for (int i = 0; i < 9; ++i) {
    const auto byte = static_cast<unsigned char>(bytes.at(pos++));
    value = (value << 7) | (byte & 0x7F);
    if (!(byte & 0x80)) break;
  }
  return value;
}

}  // namespace

void DamageFirstRow(const std::string& databasePath, const std::string& table) {
  sqlite3* db = nullptr;
  if (sqlite3_open(databasePath.c_str(), &db) != SQLITE_OK) {
    sqlite3_close(db);
    throw std::runtime_error("cannot open " + databasePath);
  }
  // Both values are read while the file is open through SQLite, and the connection is closed
  // before the raw bytes are read.
  const int64_t pageSize = QueryInteger(db, "PRAGMA page_size");
  const int64_t rootPage =
      QueryInteger(db, "SELECT rootpage FROM sqlite_schema WHERE name = ?", table);
  sqlite3_close(db);
  std::string bytes = ReadFile(databasePath);
  // A table's page past the first: the b-tree page header starts the page.
  if (rootPage < 2) throw std::runtime_error("no table " + table);
  // Page n starts at (n - 1) * pageSize: root page 2 with 4096-byte pages starts at offset 4096.
  const auto page = static_cast<size_t>((rootPage - 1) * pageSize);
  // 0x0D marks a table leaf page, so all of the table's rows lie on this one page.
  if (bytes.at(page) != 0x0D) throw std::runtime_error("table " + table + " is not one leaf page");
  // Bytes 8 and 9 of a leaf page header hold the first cell's offset, big-endian and counted from
  // the page start.
  size_t pos = page + ((static_cast<unsigned char>(bytes.at(page + 8)) << 8) |
                       static_cast<unsigned char>(bytes.at(page + 9)));
  // A leaf cell starts with its payload size and then the row id. The record header follows, and
  // its first varint is the header's own size.
  const uint64_t payload = ReadVarint(bytes, pos);
  ReadVarint(bytes, pos);  // the row id
  // With a payload under 127 bytes, the header size fits in one byte, and 127 then claims more
  // bytes than the whole record holds.
  if (payload >= 127 || (static_cast<unsigned char>(bytes.at(pos)) & 0x80))
    throw std::runtime_error("the first row of " + table + " is too long to damage");
  bytes[pos] = 0x7F;  // the record header's own size
  WriteFile(databasePath, bytes);
}

void WriteZip(const std::string& zipPath,
              const std::vector<std::pair<std::string, std::string>>& entries) {
  std::vector<TZipWriteEntry> files;
  for (const auto& [name, bytes] : entries)
    files.push_back({name, bytes, {}, TZipWriteEntry::Default});
  WriteZipEntries(zipPath, files);
}

// Reads entries by index, taking each one's size and name from zip_stat. A failed open or a short
// read closes the archive and then throws.
std::map<std::string, std::string> ReadZip(const std::string& zipPath) {
  int error = 0;
  zip_t* archive = zip_open(zipPath.c_str(), ZIP_RDONLY, &error);
  if (!archive) throw std::runtime_error("cannot open zip " + zipPath);
  std::map<std::string, std::string> entries;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t info;
    zip_file_t* file =
        zip_stat_index(archive, i, 0, &info) == 0 ? zip_fopen_index(archive, i, 0) : nullptr;
    if (!file) {
      zip_close(archive);
      throw std::runtime_error("cannot read entry " + std::to_string(i) + " of " + zipPath);
    }
    // The buffer is sized from the stat, so fewer bytes read than that counts as a failure.
    std::string bytes(info.size, '\0');
    const zip_int64_t got = zip_fread(file, bytes.data(), bytes.size());
    zip_fclose(file);
    if (got != static_cast<zip_int64_t>(bytes.size())) {
      zip_close(archive);
      throw std::runtime_error(std::string("cannot read ") + info.name + " in " + zipPath);
    }
    entries[info.name] = std::move(bytes);
  }
  zip_close(archive);
  return entries;
}

// Binary mode keeps line endings byte for byte.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + Utf8Of(path));
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Checked after the write, so a failed open and a failed write both throw.
  if (!out) throw std::runtime_error("cannot write " + Utf8Of(path));
}

}  // namespace kvr::testing
