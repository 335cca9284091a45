#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "app/export_run.h"
#include "app_fixture.h"

namespace kvr::testing {

// ---- Making hostile case files ------------------------------------------------------------

// A realistic small case file written by the case maker (a dozen profiles with connections,
// postings, comments, media, chat and visits).
void WriteRealCase(const std::string& zipPath);

// The bytes of one entry of a zip archive; throws when it is missing.
std::string EntryOf(const std::string& zipPath, const std::string& name);

// Rewrites the case file with the entry `name` holding `bytes` (added when missing); the other
// entries keep their bytes.
void ReplaceEntry(const std::string& zipPath, const std::string& name, const std::string& bytes);

// Rewrites the case file with every entry as another zip tool writes it: `system` (ZIP_OPSYS_*)
// and `attributes` as external attributes, `method` (ZIP_CM_*) as compression.
void RewriteEntries(const std::string& zipPath, uint8_t system, uint32_t attributes,
                    int32_t method = -1);

// True when some string anywhere in the JSON text equals `value`.
bool JsonHoldsString(const std::string& json, const std::string& value);

// Runs SQL on the case file's database.sqlite (several statements allowed).
void ChangeCaseDatabase(const std::string& zipPath, const std::string& sql);

// The page numbers of a table or index of a database file, in b-tree order.
std::vector<uint32_t> PagesOf(const std::string& databasePath, const std::string& object);

// Offsets in a zip archive written by libzip with a single entry: the local header and the
// central directory record. Each header's fields are at fixed offsets from these.
struct TZipHeaders {
  size_t local;
  size_t central;
};
TZipHeaders HeadersOf(const std::string& zipBytes, const std::string& entryName);

void PutLE16(std::string& bytes, size_t at, uint16_t value);
void PutLE32(std::string& bytes, size_t at, uint32_t value);

// ---- The corpus runner --------------------------------------------------------------------

enum class TOutcome {
  Exports,  // the run succeeds and writes a sound package
  Fails,    // the run fails before the build; the destination stays untouched
  // Fails while the package is built: the partial package lies beside the untouched destination.
  FailsWhileBuilding,
  ExportsOrFails,  // any of the above
};

struct THostileRun;

// One row of a hostile corpus: how to make the case, what must come of exporting it.
struct THostileCase {
  std::string name;
  std::function<void(const std::string& source)> make;
  TOutcome outcome = TOutcome::Exports;
  std::string errorPart = {};  // a failure's error holds this text (every failure when set)
  std::function<void(const THostileRun&)> check = nullptr;   // further checks, optional
  std::function<void(TExportOptions&)> configure = nullptr;  // run options, optional
};

// What one run left behind.
struct THostileRun {
  TExportResult result;
  std::vector<std::string> lines;
  std::vector<std::string> warnings;
  std::map<std::string, std::string> package;  // the destination's entries after a success
  std::string folder;                          // the test's folder (source, temp, out)
};

// Runs each row through RunExport in a fresh folder and checks what must hold for every case
// file, however hostile: the run ends, the case file is unchanged, no working folder stays,
// nothing is written outside the destination, a failure is a clear error, and a package holds
// a valid export.js and a graph.js that is only data.
class HostileCaseTest : public ::testing::Test {
 protected:
  void RunTable(std::span<const THostileCase> cases);
  THostileRun RunOne(const THostileCase& hostile);
};

}  // namespace kvr::testing
