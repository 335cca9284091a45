#include "case_fixture.h"

#include <sqlite3.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>

namespace kvr::testing {

TTempDir::TTempDir() {
  std::random_device random;
  const auto base = std::filesystem::temp_directory_path();
  for (;;) {
    FPath = base / ("kvr-test-" + std::to_string(getpid()) + "-" + std::to_string(random()));
    if (std::filesystem::create_directory(FPath)) break;
  }
}

TTempDir::~TTempDir() {
  std::error_code ec;
  std::filesystem::permissions(FPath, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(FPath, ec);
}

void ExecOnDatabase(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
    sqlite3_close(db);
    throw std::runtime_error("cannot open " + path);
  }
  char* error = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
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

void WriteZip(const std::string& zipPath,
              const std::vector<std::pair<std::string, std::string>>& entries) {
  int error = 0;
  zip_t* archive = zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) throw std::runtime_error("cannot create zip " + zipPath);
  for (const auto& [name, bytes] : entries) {
    // libzip reads the buffer at close time, so it gets a copy it frees itself.
    void* copy = std::malloc(bytes.size() ? bytes.size() : 1);
    std::copy(bytes.begin(), bytes.end(), static_cast<char*>(copy));
    zip_source_t* source = zip_source_buffer(archive, copy, bytes.size(), 1);
    if (!source || zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
      zip_source_free(source);
      zip_discard(archive);
      throw std::runtime_error("cannot add " + name + " to " + zipPath);
    }
  }
  if (zip_close(archive) != 0) {
    zip_discard(archive);
    throw std::runtime_error("cannot write zip " + zipPath);
  }
}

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

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace kvr::testing
