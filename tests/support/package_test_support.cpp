/*
 * Builds case folders and inspects exported archives for tests. TCaseFolder makes a folder holding
 * the base database, which DBUpdate brings to the current schema unless an old case is wanted.
 * Tests then add rows with Sql() and files with File(), and collect them with Entries() for
 * packing. ReadZipFiles and MaskNumberAfter help compare what an export wrote.
 */
#include "support/package_test_support.h"

#include <cctype>
#include <filesystem>
#include <stdexcept>

#include "casedb/datenbank.h"
#include "platform/utf8_path.h"

namespace kvr::testing {

std::map<std::string, std::string> ReadZipFiles(const std::string& zipPath) {
  std::map<std::string, std::string> files = ReadZip(zipPath);
  // Zip folder entries have names ending in '/'.
  std::erase_if(files, [](const auto& entry) { return entry.first.ends_with('/'); });
  return files;
}

// A '-' is accepted only as the first character. For example, key "t":" in "t":"-12" gives a value
// of -12 and "t":"<T>". If no digits follow, std::stoll throws, but only when `value` is given.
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

TCaseFolder::TCaseFolder(const std::string& folder, bool upgraded) : FFolder(folder) {
  std::filesystem::create_directories(folder);
  CreateBaseCaseDatabase(DatabasePath());
  // Without the upgrade, the database keeps the three base tables of an old case.
  if (upgraded) {
    TDatenbank database;
    database.init(DatabasePath());
    database.DBUpdate();
  }
}

void TCaseFolder::Sql(const std::string& sql) const { ExecOnDatabase(DatabasePath(), sql); }

void TCaseFolder::File(const std::string& name, std::string_view bytes) const {
  WriteFile(Utf8Path(FFolder) / Utf8Path(name), bytes);
}

std::vector<std::pair<std::string, std::string>> TCaseFolder::Entries() const {
  std::vector<std::pair<std::string, std::string>> entries;
  // Entries come in directory iteration order, which is not sorted.
  for (const auto& entry : std::filesystem::directory_iterator(FFolder))
    entries.emplace_back(Utf8Of(entry.path().filename()), ReadFile(entry.path()));
  return entries;
}

}  // namespace kvr::testing
