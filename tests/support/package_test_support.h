#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/case_fixture.h"

namespace kvr::testing {

// The files of a zip archive (folder entries left out), by entry name.
std::map<std::string, std::string> ReadZipFiles(const std::string& zipPath);

// The text with the digits after `key` (a JSON string value such as "exportdatetime":") put
// back as "<T>"; `value` receives them as a number.
std::string MaskNumberAfter(std::string text, std::string_view key, long long* value);

// A case folder under construction: a database with the current schema (or only the base
// tables of an old case) filled by SQL, and media files.
class TCaseFolder {
 public:
  explicit TCaseFolder(const std::string& folder, bool upgraded = true);
  void Sql(const std::string& sql) const;
  void File(const std::string& name, std::string_view bytes) const;
  const std::string& Folder() const { return FFolder; }
  std::string DatabasePath() const { return FFolder + "/database.sqlite"; }
  // The folder's files as (name, bytes) pairs for a case file.
  std::vector<std::pair<std::string, std::string>> Entries() const;

 private:
  std::string FFolder;
};

}  // namespace kvr::testing
