/*
 * Hostile case files are made by taking the zip the case maker writes, changing its database, its
 * entries or raw header bytes, and writing it back. HostileCaseTest::RunOne makes a case in a
 * fresh temporary folder, snapshots the case bytes and pre-fills the destination, then calls
 * RunExport. It then checks what must hold for any case file before the row's expected outcome and
 * its own check. RunTable passes the rows to RunOne in order, each under a trace naming it.
 */
#include "hostile_fixture.h"

#include <gmock/gmock.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "support/regex_matchers.h"
#include "tools/case_maker.h"

namespace kvr::testing {

namespace fs = std::filesystem;

void WriteRealCase(const std::string& zipPath) {
  TCaseMakerOptions options;
  options.mediaBytes = 64;
  MakeCaseFile(options, zipPath);
}

std::string EntryOf(const std::string& zipPath, const std::string& name) {
  const auto entries = ReadZip(zipPath);
  const auto it = entries.find(name);
  // Throws instead of returning empty bytes, so a maker aimed at a missing entry fails loudly.
  if (it == entries.end()) throw std::runtime_error(zipPath + " holds no " + name);
  return it->second;
}

void ReplaceEntry(const std::string& zipPath, const std::string& name, const std::string& bytes) {
  std::vector<TZipEntry> entries;
  bool replaced = false;
  // Entry order is kept, every entry of this name gets the new bytes, and a name not found is
  // appended at the end.
  for (auto& [entryName, entryBytes] : ReadZip(zipPath)) {
    replaced = replaced || entryName == name;
    entries.push_back({entryName, entryName == name ? bytes : entryBytes});
  }
  if (!replaced) entries.push_back({name, bytes});
  WriteSpecialZip(zipPath, entries);
}

void RewriteEntries(const std::string& zipPath, uint8_t system, uint32_t attributes,
                    int32_t method) {
  std::vector<TZipEntry> entries;
  for (auto& [name, bytes] : ReadZip(zipPath))
    entries.push_back({name, bytes, TZipEntry::File, std::make_pair(system, attributes), method});
  WriteSpecialZip(zipPath, entries);
}

bool JsonHoldsString(const std::string& json, const std::string& value) {
  // Held in a std::function so the lambda can call itself. For objects the loop visits member
  // values, so keys never count as a match.
  const std::function<bool(const nlohmann::json&)> holds = [&](const nlohmann::json& node) {
    if (node.is_string()) return node.get<std::string>() == value;
    for (const auto& child : node) {
      if (holds(child)) return true;
    }
    return false;
  };
  return holds(nlohmann::json::parse(json));
}

void ChangeCaseDatabase(const std::string& zipPath, const std::string& sql) {
  TTempDir dir;
  const std::string database = dir.str("database.sqlite");
  // SQLite works on a file, so the database is extracted to a temporary folder, changed there and
  // read back into the zip.
  WriteFile(database, EntryOf(zipPath, "database.sqlite"));
  ExecOnDatabase(database, sql);
  ReplaceEntry(zipPath, "database.sqlite", ReadFile(database));
}

std::vector<uint32_t> PagesOf(const std::string& databasePath, const std::string& object) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(databasePath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    throw std::runtime_error("cannot open " + databasePath);
  }
  sqlite3_stmt* stmt = nullptr;
  // dbstat gives one row per page. Ordering by path puts the root, path "/", first and its
  // children after it in tree order, which GarbledPageOf relies on.
  sqlite3_prepare_v2(db, "SELECT pageno FROM dbstat WHERE name = ? ORDER BY path", -1, &stmt,
                     nullptr);
  sqlite3_bind_text(stmt, 1, object.c_str(), -1, SQLITE_TRANSIENT);
  std::vector<uint32_t> pages;
  while (sqlite3_step(stmt) == SQLITE_ROW)
    pages.push_back(static_cast<uint32_t>(sqlite3_column_int64(stmt, 0)));
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  // No rows, whether from an unknown object or a failed query, ends in this error instead of an
  // empty list.
  if (pages.empty()) throw std::runtime_error(databasePath + " has no pages of " + object);
  return pages;
}

namespace {

// The unsigned char casts stop sign extension: bytes 0x04 then 0x01 give 0x0104, which is 260.
uint16_t LE16(const std::string& bytes, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(bytes[at]) |
                               static_cast<unsigned char>(bytes[at + 1]) << 8);
}

}  // namespace

TZipHeaders HeadersOf(const std::string& zipBytes, const std::string& entryName) {
  TZipHeaders headers{std::string::npos, std::string::npos};
  const std::string local = std::string("PK\3\4");
  const std::string central = std::string("PK\1\2");
  for (size_t at = zipBytes.find(local); at != std::string::npos;
       at = zipBytes.find(local, at + 1)) {
    // A signature can also occur inside entry data, so a hit counts only when the name length at
    // offset 26 and the name at offset 30 match. Central records keep these at 28 and 46. The
    // first match is taken.
    if (LE16(zipBytes, at + 26) == entryName.size() &&
        zipBytes.compare(at + 30, entryName.size(), entryName) == 0) {
      headers.local = at;
      break;
    }
  }
  for (size_t at = zipBytes.find(central); at != std::string::npos;
       at = zipBytes.find(central, at + 1)) {
    if (LE16(zipBytes, at + 28) == entryName.size() &&
        zipBytes.compare(at + 46, entryName.size(), entryName) == 0) {
      headers.central = at;
      break;
    }
  }
  if (headers.local == std::string::npos || headers.central == std::string::npos)
    throw std::runtime_error("no headers of " + entryName + " found");
  return headers;
}

void PutLE16(std::string& bytes, size_t at, uint16_t value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>(value >> 8);
}

void PutLE32(std::string& bytes, size_t at, uint32_t value) {
  // Little-endian in two halves: 0x12345678 is written as 78 56 34 12.
  PutLE16(bytes, at, static_cast<uint16_t>(value & 0xFFFF));
  PutLE16(bytes, at + 2, static_cast<uint16_t>(value >> 16));
}

namespace {

using kvr::testing::MatchesRegex;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

// graph.js must be three statements assigning plain data, nothing a name could break out of.
void ExpectDataOnlyGraphScript(const std::string& script) {
  ASSERT_EQ(script.substr(0, 3), ByteOrderMark);
  std::vector<std::string> lines;
  for (size_t start = 3; start < script.size();) {
    // Every line, the last included, must end in CRLF.
    const size_t end = script.find("\r\n", start);
    ASSERT_NE(end, std::string::npos) << "graph.js ends without a line end";
    lines.push_back(script.substr(start, end - start));
    start = end + 2;
  }
  ASSERT_GE(lines.size(), 3u);
  // Nodes and edges each span one line per element; join them back.
  std::string nodes, edges;
  size_t i = 0;
  // Lines are joined until the text ends in ';', which makes a nodes array spread over several
  // lines one statement. Edges continue from where nodes stopped.
  for (; i < lines.size() && (nodes.empty() || nodes.back() != ';'); ++i) nodes += lines[i];
  for (; i < lines.size() && (edges.empty() || edges.back() != ';'); ++i) edges += lines[i];
  // Exactly one line must remain after edges, the settings line checked next.
  ASSERT_EQ(i + 1, lines.size());
  EXPECT_THAT(lines.back(), MatchesRegex("var CalculateCommunities = true; var maxStartEdges = "
                                         "[0-9]+;"));
  for (auto [text, prefix] : {std::pair{nodes, "var nodes = "}, {edges, "var edges = "}}) {
    // rfind at position 0 tests that the text starts with the prefix.
    ASSERT_EQ(text.rfind(prefix, 0), 0u) << text.substr(0, 40);
    // Strips the prefix and the closing ';' so only the array is parsed as JSON.
    const std::string array =
        text.substr(std::string(prefix).size(), text.size() - std::string(prefix).size() - 1);
    EXPECT_TRUE(nlohmann::json::accept(array)) << prefix;
  }
}

void ExpectSoundPackage(const THostileRun& run) {
  EXPECT_THAT(run.lines, ElementsAre(MatchesRegex("Input GUID: \\{[-0-9A-F]{36}\\}"),
                                     HasSubstr("Input File: "), "Creating Export - Please wait ...",
                                     "Export successfully created!"));
  ASSERT_EQ(run.package.count("data/export.js"), 1u);
  EXPECT_TRUE(nlohmann::json::accept(run.package.at("data/export.js")));
  ASSERT_EQ(run.package.count("data/graph.js"), 1u);
  ExpectDataOnlyGraphScript(run.package.at("data/graph.js"));
}

}  // namespace

THostileRun HostileCaseTest::RunOne(const THostileCase& hostile) {
  TTempDir dir;
  // The checks below expect nothing but temp/Kavrane under this folder after the run.
  TTempEnvironment env(dir.str("temp"));
  fs::create_directories(dir.path() / "temp");
  fs::create_directories(dir.path() / "out");
  const std::string source = dir.str("case.SNFN");
  const std::string destination = dir.str("out/package.kvrmeridon");
  hostile.make(source);
  // Pre-filled so a failed run can be shown to have left the destination alone.
  WriteFile(destination, "previous package");
  // Taken after making the case and before the export, for the unchanged-source check.
  const std::string caseBytes = ReadFile(source);

  TExportOptions options;
  THostileRun run;
  // Set before `configure` so a row may replace it.
  options.warn = [&](const std::string& text) { run.warnings.push_back(text); };
  if (hostile.configure) hostile.configure(options);
  run.folder = dir.str();
  run.result = RunExport(
      source, destination, [&](const std::string& line) { run.lines.push_back(line); }, options);

  EXPECT_EQ(ReadFile(source), caseBytes) << "the case file changed";
  EXPECT_THAT(TreeOf(dir.str("temp")), ElementsAre("Kavrane")) << "working folders stayed";
  std::vector<std::string> tree = TreeOf(dir.str());
  // A build that failed half-way leaves its partial package beside the destination.
  const std::string incomplete = "out/package.incomplete.kvrmeridon";
  // std::erase returns how many elements it removed. Taking out the optional files first lets the
  // exact tree check hold with or without them.
  const bool leftIncomplete = std::erase(tree, incomplete) > 0;
  // A package written gets its checksum file beside it.
  const bool leftChecksumFile = std::erase(tree, "out/package.kvrmeridon.sha256") > 0;
  EXPECT_EQ(leftChecksumFile, run.result.success) << "checksum file";
  EXPECT_THAT(tree,
              ElementsAre("case.SNFN", "out", "out/package.kvrmeridon", "temp", "temp/Kavrane"))
      << "something was written outside the destination";
  if (run.result.success) {
    run.package = ReadZip(destination);
    EXPECT_TRUE(hostile.outcome == TOutcome::Exports || hostile.outcome == TOutcome::ExportsOrFails)
        << "exported";
    ExpectSoundPackage(run);
  } else {
    // An empty errorPart matches any error, so then only a non-empty error is required.
    EXPECT_NE(hostile.outcome, TOutcome::Exports) << "failed: " << run.result.error;
    EXPECT_TRUE(run.result.inputFound);
    EXPECT_THAT(run.result.error, Not(IsEmpty()));
    EXPECT_THAT(run.result.error, HasSubstr(hostile.errorPart));
    EXPECT_THAT(run.lines, Not(::testing::Contains("Export successfully created!")));
    if (!run.lines.empty()) {
      // A failure that printed anything must end with the error line.
      EXPECT_EQ(run.lines.back(), "Error: " + run.result.error);
    }
    EXPECT_EQ(ReadFile(destination), "previous package") << "the destination changed";
    // ExportsOrFails rows that fail get neither partial-package check.
    if (hostile.outcome == TOutcome::Fails) {
      EXPECT_FALSE(leftIncomplete) << "a partial package though nothing was built";
    }
    if (hostile.outcome == TOutcome::FailsWhileBuilding) {
      EXPECT_THAT(run.lines, ::testing::Contains("Creating Export - Please wait ..."));
      EXPECT_TRUE(leftIncomplete) << "no partial package beside the destination";
      if (leftIncomplete) {
        EXPECT_THAT(ReadZip(dir.str(incomplete)), Not(IsEmpty()));
      }
    }
  }
  // Runs on success and failure alike, after the common checks.
  if (hostile.check) hostile.check(run);
  return run;
}

void HostileCaseTest::RunTable(std::span<const THostileCase> cases) {
  for (const THostileCase& hostile : cases) {
    // Names the row in each failure message. Failed EXPECTs in one row do not stop the rows after
    // it.
    SCOPED_TRACE(hostile.name);
    RunOne(hostile);
  }
}

}  // namespace kvr::testing
