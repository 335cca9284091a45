/*
 * Helpers for package tests: reading a zip back into memory with libzip, masking a number that
 * varies between runs, and a TCaseFolder that creates a case folder with its base database and
 * lets tests add SQL rows and files.
 */
#include "package_test_support.h"

#include <zip.h>

#include <cctype>
#include <filesystem>
#include <stdexcept>

#include "casedb/datenbank.h"

namespace kvr::testing {

// Returns the bytes of each file entry keyed by its name. Directory entries and entries whose stat
// fails are skipped, and a failure to open or a short read throws. zip_discard closes the
// read-only archive without writing it.
std::map<std::string, std::string> ReadZipFiles(const std::string& zipPath) {
  int error = 0;
  zip_t* archive = zip_open(zipPath.c_str(), ZIP_RDONLY, &error);
  if (!archive) throw std::runtime_error("cannot open zip " + zipPath);
  std::map<std::string, std::string> files;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat) != 0) continue;
    const std::string name = stat.name;
    if (!name.empty() && name.back() == '/') continue;
    zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
    if (!file) throw std::runtime_error("cannot read " + name + " in " + zipPath);
    std::string bytes(static_cast<size_t>(stat.size), '\0');
    const zip_int64_t read = zip_fread(file, bytes.data(), stat.size);
    zip_fclose(file);
    if (read != static_cast<zip_int64_t>(stat.size))
      throw std::runtime_error("short read of " + name + " in " + zipPath);
    files[name] = std::move(bytes);
  }
  zip_discard(archive);
  return files;
}

// Replaces the number right after the first occurrence of key with "<T>" and, when value is given,
// stores that number there. For the key "t":" in "t":"-42", the result is "t":"<T>" and *value is
// -42. A minus sign counts only as the first character, and if there are no digits, stoll throws
// when value is given.
std::string MaskNumberAfter(std::string text, std::string_view key, long long* value) {
  const size_t at = text.find(key);
  if (at == std::string::npos) throw std::runtime_error("no " + std::string(key) + " in text");
  const size_t start = at + key.size();
  size_t end = start;
  while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) ||
                               (end == start && text[end] == '-')))
    ++end;
  if (value) *value = std::stoll(text.substr(start, end - start));
  return text.replace(start, end - start, "<T>");
}

// Creates the folder and its base database; with upgraded set, it also runs DBUpdate on that
// database.
TCaseFolder::TCaseFolder(const std::string& folder, bool upgraded) : FFolder(folder) {
  std::filesystem::create_directories(folder);
  CreateBaseCaseDatabase(DatabasePath());
  if (upgraded) {
    TDatenbank database;
    database.init(DatabasePath());
    database.DBUpdate();
  }
}

void TCaseFolder::Sql(const std::string& sql) const { ExecOnDatabase(DatabasePath(), sql); }

void TCaseFolder::File(const std::string& name, std::string_view bytes) const {
  WriteFile(std::filesystem::path(FFolder) / name, bytes);
}

// Pairs each file name in the folder with its bytes, in directory iteration order.
std::vector<std::pair<std::string, std::string>> TCaseFolder::Entries() const {
  std::vector<std::pair<std::string, std::string>> entries;
  for (const auto& entry : std::filesystem::directory_iterator(FFolder))
    entries.emplace_back(entry.path().filename().string(), ReadFile(entry.path()));
  return entries;
}

}  // namespace kvr::testing
