// The package written from the case file itself and the one 7-Zip packs from the package
// folder: the same entries, both read back by libzip and by 7-Zip, the case's compressed bytes
// reused where the package can carry them, and never put in place unless they read back. Where
// there is no 7za (the Windows test run), the package written from the case file is checked alone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/export_run.h"
#include "app_fixture.h"
#include "archive/zip_format.h"
#include "archive/zip_manager.h"
#include "hostile_fixture.h"
#include "support/zip_walk.h"

#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace kvr {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::ReadFile;
using testing::ReadZip;
using ::testing::StartsWith;
using testing::TreeOf;
using testing::TTempDir;
using testing::TZipEntry;
using testing::WriteFile;
using testing::WriteRealCase;
using testing::WriteSampleCase;
using testing::WriteSpecialZip;

using TEntries = std::map<std::string, std::string>;

// The ways a package is written here: from the case file itself and, where the real 7za is (the
// POSIX build's tool), by 7-Zip from the package folder.
std::vector<bool> Ways() {
#ifndef _WIN32
  return {false, true};
#else
  return {false};
#endif
}

#ifndef _WIN32  // what compares the package with 7-Zip's (below)
// An entry as the archive stores it.
struct TRawEntry {
  uint16_t method = 0;
  std::string compressed;
};

std::map<std::string, TRawEntry> RawEntries(const std::string& path) {
  int error = 0;
  std::unique_ptr<zip_t, decltype(&zip_discard)> archive(zip_open(path.c_str(), ZIP_RDONLY, &error),
                                                         &zip_discard);
  if (!archive) throw std::runtime_error("cannot open " + path);
  std::map<std::string, TRawEntry> entries;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive.get(), 0); ++i) {
    zip_stat_t info;
    if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &info) != 0)
      throw std::runtime_error("cannot stat an entry of " + path);
    TRawEntry& entry = entries[info.name];
    entry.method = info.comp_method;
    entry.compressed.resize(info.comp_size);
    if (info.comp_size == 0) continue;
    zip_file_t* file =
        zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(i), ZIP_FL_COMPRESSED);
    const zip_int64_t got = file ? zip_fread(file, entry.compressed.data(), info.comp_size) : -1;
    if (file) zip_fclose(file);
    if (got != static_cast<zip_int64_t>(info.comp_size))
      throw std::runtime_error("cannot read " + std::string(info.name) + " of " + path);
  }
  return entries;
}

// Names every entry that only one side holds or whose bytes differ, with where they differ.
void ExpectSameEntries(const TEntries& inProcess, const TEntries& classic) {
  std::vector<std::string> names, classicNames;
  for (const auto& [name, bytes] : inProcess) names.push_back(name);
  for (const auto& [name, bytes] : classic) classicNames.push_back(name);
  EXPECT_EQ(names, classicNames);
  for (const auto& [name, bytes] : inProcess) {
    const auto other = classic.find(name);
    if (other == classic.end() || other->second == bytes) continue;
    const auto [at, otherAt] =
        std::mismatch(bytes.begin(), bytes.end(), other->second.begin(), other->second.end());
    ADD_FAILURE() << name << " differs at byte " << (at - bytes.begin()) << " of " << bytes.size()
                  << " (7-Zip's: " << other->second.size() << ")";
  }
}

// The package's entries with what differs between two runs masked: the export time, the GUID
// of the run's working folder, which the graph's picture paths name, and the GUID the upgrade
// gives a case without one.
TEntries Comparable(TEntries entries) {
  static const std::regex exportTime("\"exportdatetime\":\"[0-9]+\"");
  static const std::regex guid("\\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\}");
  std::string& exportJs = entries.at("data/export.js");
  exportJs = std::regex_replace(exportJs, exportTime, "\"exportdatetime\":\"T\"");
  for (const char* name : {"data/export.js", "data/graph.js", "media/database.sqlite"})
    entries.at(name) = std::regex_replace(entries.at(name), guid, "{GUID}");
  return entries;
}

// Exit status and output of a command line run by the shell.
std::pair<int, std::string> RunCommand(const std::string& command) {
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) throw std::runtime_error("cannot run " + command);
  std::string output;
  char buffer[4096];
  while (size_t got = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, got);
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

std::string Quote(const std::string& path) { return "'" + path + "'"; }

bool HasTable(const std::string& databaseBytes, const std::string& table) {
  TTempDir dir;
  WriteFile(dir.path() / "db.sqlite", databaseBytes);
  sqlite3* db = nullptr;
  sqlite3_open_v2(dir.str("db.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* query = nullptr;
  sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?", -1,
                     &query, nullptr);
  sqlite3_bind_text(query, 1, table.c_str(), -1, SQLITE_TRANSIENT);
  const bool found = sqlite3_step(query) == SQLITE_ROW && sqlite3_column_int(query, 0) == 1;
  sqlite3_finalize(query);
  sqlite3_close(db);
  return found;
}
#endif

// The offset of the first central directory record of a zip archive without a comment.
size_t CentralDirectoryOf(const std::string& bytes) {
  const size_t end = bytes.size() - 22;
  if (bytes.compare(end, 4, "PK\x05\x06") != 0) throw std::runtime_error("no end record");
  const auto byte = [&](size_t at) { return static_cast<size_t>(static_cast<uint8_t>(bytes[at])); };
  return byte(end + 16) | byte(end + 17) << 8 | byte(end + 18) << 16 | byte(end + 19) << 24;
}

class PackageWaysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir.path() / "temp");
    fs::create_directories(dir.path() / "out");
  }
  TExportResult Run(TExportOptions options = {}) {
    lines.clear();
    options.warn = [this](const std::string& text) { warnings.push_back(text); };
    return RunExport(
        source, destination, [this](const std::string& line) { lines.push_back(line); }, options);
  }
  TExportOptions Classic() const {
    TExportOptions options;
    options.archiverPath = FindArchiver();
    return options;
  }
#ifndef _WIN32
  // Exports the case both ways; expects both to succeed, to read back with libzip and 7-Zip and
  // to hold the same entries with the same bytes. Returns the in-process package's entries.
  TEntries ExportBothWays() {
    const TExportResult classic = Run(Classic());
    EXPECT_TRUE(classic.success) << classic.error;
    ExpectSevenZipReads(destination);
    const TEntries classicEntries = ReadZip(destination);
    const TExportResult inProcess = Run();
    EXPECT_TRUE(inProcess.success) << inProcess.error;
    ExpectSevenZipReads(destination);
    const TEntries entries = ReadZip(destination);
    ExpectSameEntries(Comparable(entries), Comparable(classicEntries));
    return entries;
  }
  void ExpectSevenZipReads(const std::string& archive) {
    const auto [status, output] = RunCommand(FindArchiver() + " t " + Quote(archive));
    EXPECT_EQ(status, 0) << output;
    EXPECT_THAT(output, HasSubstr("Everything is Ok"));
  }
#endif

  TTempDir dir;
  testing::TTempEnvironment env{dir.str("temp")};
  std::string source = dir.str("case.SNFN");
  std::string destination = dir.str("out/package.kvrmeridon");
  std::vector<std::string> lines;
  std::vector<std::string> warnings;
};

// Bytes flipped inside a case entry's data, its headers untouched, so that the data no longer
// match its CRC-32: the run fails as unpacking a damaged case fails, whichever way the package
// is written and however the entry is compressed. The package is not written, not even in
// part: copying the case again would meet the same damage.
TEST_F(PackageWaysTest, DamageInsideACaseEntryFailsTheRunNamingTheEntry) {
  std::string notes;
  for (int i = 0; i < 20'000; ++i) notes += "line " + std::to_string(i) + " of the notes\n";
  struct TCase {
    const char* name;
    int32_t method;
  };
  const TCase cases[] = {
      {"deflated", ZIP_CM_DEFLATE}, {"stored", ZIP_CM_STORE}, {"bzip2", ZIP_CM_BZIP2}};
  for (const TCase& c : cases) {
    for (const bool classic : Ways()) {
      SCOPED_TRACE(std::string(c.name) + (classic ? ", 7-Zip" : ", in-process"));
      WriteSampleCase(source, "Facebook", {{"notes.txt", notes, TZipEntry::File, {}, c.method}});
      std::string bytes = ReadFile(source);
      const size_t local = testing::HeadersOf(bytes, "notes.txt").local;
      const auto field = [&](size_t at) {
        return static_cast<size_t>(static_cast<uint8_t>(bytes[at])) |
               static_cast<size_t>(static_cast<uint8_t>(bytes[at + 1])) << 8;
      };
      const size_t data = local + 30 + field(local + 26) + field(local + 28);
      const size_t middle = data + (field(local + 18) | field(local + 20) << 16) / 2;
      for (size_t i = 0; i < 4; ++i) bytes[middle + i] ^= 0x55;
      WriteFile(source, bytes);
      WriteFile(destination, "previous package");

      const TExportResult result = Run(classic ? Classic() : TExportOptions{});
      EXPECT_FALSE(result.success);
      EXPECT_THAT(result.error,
                  StartsWith("cannot unpack case file \"" + source + "\": entry \"notes.txt\" "));
      EXPECT_THAT(lines, Contains("Error in extracting " + source));
      EXPECT_EQ(ReadFile(destination), "previous package");
      EXPECT_THAT(TreeOf(dir.str("out")), ElementsAre("package.kvrmeridon"));
      EXPECT_THAT(TreeOf(dir.str("temp/Kavrane")), ::testing::IsEmpty());
    }
  }
}

// A package that does not read back as written never replaces the destination, whichever way
// it was written; the error says why.
TEST_F(PackageWaysTest, APackageThatDoesNotReadBackLeavesTheDestination) {
  struct TDamage {
    const char* name;
    std::function<void(std::string&)> apply;
  };
  const TDamage damages[] = {
      {"a CRC-32 in the directory changed",
       [](std::string& bytes) { bytes[CentralDirectoryOf(bytes) + 16] ^= 0x01; }},
      {"cut short", [](std::string& bytes) { bytes.resize(bytes.size() - 30); }},
  };
  WriteRealCase(source);
  for (const bool classic : Ways()) {
    for (const TDamage& damage : damages) {
      SCOPED_TRACE(std::string(classic ? "7-Zip, " : "in-process, ") + damage.name);
      WriteFile(destination, "previous package");
      TExportOptions options = classic ? Classic() : TExportOptions{};
      bool damaged = false;
      options.onArchiveWritten = [&](const fs::path& archive) {
        std::string bytes = ReadFile(archive);
        damage.apply(bytes);
        WriteFile(archive, bytes);
        damaged = true;
      };
      const TExportResult result = Run(options);
      EXPECT_TRUE(damaged);
      EXPECT_FALSE(result.success);
      EXPECT_THAT(result.error,
                  HasSubstr(classic ? "package.zip" : "does not read back as it was written"));
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines.back(), "Error: " + result.error);
      EXPECT_EQ(ReadFile(destination), "previous package");
      EXPECT_THAT(TreeOf(dir.str("out")), ElementsAre("package.kvrmeridon"));
      EXPECT_THAT(TreeOf(dir.str("temp/Kavrane")), ::testing::IsEmpty());
    }
  }
}

// The hashes are those of the files as they lie on disk; the counts those of export.js and
// media/.
TEST_F(PackageWaysTest, HashesAndCountsDescribeTheFiles) {
  WriteRealCase(source);
  for (const bool classic : Ways()) {
    SCOPED_TRACE(classic ? "7-Zip" : "in-process");
    const TExportResult result = Run(classic ? Classic() : TExportOptions{});
    ASSERT_TRUE(result.success) << result.error;
    EXPECT_EQ(result.sourceSha256, testing::Sha256sumOf(source));
    EXPECT_EQ(result.packageSha256, testing::Sha256sumOf(destination));

    const TEntries entries = ReadZip(destination);
    const nlohmann::json exportJs = nlohmann::json::parse(entries.at("data/export.js"));
    uint64_t postings = 0;
    for (const auto& profile : exportJs.at("Profiles")) postings += profile.at("postings").size();
    uint64_t mediaFiles = 0;
    for (const auto& [name, bytes] : entries)
      if (name.starts_with("media/") && name != "media/") ++mediaFiles;
    EXPECT_EQ(result.profiles, exportJs.at("Profiles").size());
    EXPECT_GT(result.profiles, 0u);
    EXPECT_EQ(result.postings, postings);
    EXPECT_GT(result.postings, 0u);
    EXPECT_EQ(result.mediaFiles, mediaFiles);
  }
}

// The progress names the profiles written and the bytes of the package on disk so far, never
// more than the package holds, and at the end all of them.
TEST_F(PackageWaysTest, ProgressShowsProfilesWrittenAndBytesArchived) {
  // A stored file of 3 MiB that does not compress: most of it is on disk before the profiles.
  std::string noise(3 << 20, '\0');
  uint32_t state = 1;
  for (char& c : noise) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  WriteSampleCase(source, "Facebook", {{"noise.bin", noise, TZipEntry::Stored}});
  std::vector<TExportProgress> shown;
  TExportOptions options;
  options.progress = [&](const TExportProgress& progress) { shown.push_back(progress); };
  const TExportResult result = Run(options);
  ASSERT_TRUE(result.success) << result.error;
  const uint64_t packageSize = fs::file_size(destination);
  uint64_t bytes = 0;
  int profiles = 0;
  for (const TExportProgress& progress : shown) {
    EXPECT_GE(progress.bytes, bytes) << progress.step;
    EXPECT_LE(progress.bytes, packageSize) << progress.step;
    bytes = progress.bytes;
    if (progress.step == "Writing profiles") {
      // The next profile, or more bytes on disk during the one shown.
      EXPECT_TRUE(progress.current == profiles + 1 || (progress.current == profiles && profiles))
          << progress.current << " after " << profiles;
      EXPECT_EQ(progress.total, static_cast<int>(result.profiles));
      EXPECT_GE(progress.bytes, 2u << 20);
      profiles = progress.current;
    }
  }
  EXPECT_EQ(profiles, 1);
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back().step, "Checking the package");
  EXPECT_EQ(shown.back().bytes, packageSize);
}

#ifndef _WIN32  // the package 7-Zip packs from the package folder: the real 7za is the POSIX
                // build's tool
// The version a reader needs for an entry of this layout, as 7-Zip chooses it.
uint16_t VersionFor(const std::string& name, const testing::TEntryLayout& entry) {
  return zipformat::VersionNeeded(entry.method, name.ends_with('/'), !entry.localZip64.empty());
}

TEST_F(PackageWaysTest, ARealCaseGivesTheSameEntriesBothWays) {
  WriteRealCase(source);
  const TEntries entries = ExportBothWays();
  const TEntries caseEntries = ReadZip(source);
  // Every file of the case is in media/, the database as the upgrade left it.
  for (const auto& [name, bytes] : caseEntries) {
    ASSERT_EQ(entries.count("media/" + name), 1u) << name;
    if (name != "database.sqlite") {
      EXPECT_EQ(entries.at("media/" + name), bytes) << name;
    }
  }
  for (const char* folder : {"data/", "media/", "postings/", "profilepic/"})
    EXPECT_EQ(entries.count(folder), 1u) << folder;
  EXPECT_THAT(entries.at("data/export.js"), StartsWith("{\"Info\":{"));
  EXPECT_EQ(entries.count("data/graph.js"), 1u);
}

// Stored and deflated files are copied with the bytes the case holds; a method the package
// does not carry (bzip2) is deflated anew. The files are the same whichever way.
TEST_F(PackageWaysTest, CaseEntriesOfEachMethodGiveTheSameFiles) {
  struct TCase {
    const char* name;
    int32_t method;
    uint16_t packageMethod;
    bool sameCompressedBytes;
  };
  const TCase cases[] = {
      {"stored", ZIP_CM_STORE, ZIP_CM_STORE, true},
      {"deflated", ZIP_CM_DEFLATE, ZIP_CM_DEFLATE, true},
      {"bzip2", ZIP_CM_BZIP2, ZIP_CM_DEFLATE, false},
  };
  const std::string picture(3000, 'p');  // long enough to shrink under every method
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteRealCase(source);
    testing::ReplaceEntry(source, "album.jpg", picture);
    testing::RewriteEntries(source, ZIP_OPSYS_UNIX, 0100644u << 16, c.method);
    const auto caseRaw = RawEntries(source);
    ASSERT_EQ(caseRaw.at("album.jpg").method, c.method);

    const TEntries entries = ExportBothWays();
    EXPECT_EQ(entries.at("media/album.jpg"), picture);
    EXPECT_EQ(entries.at("profilepic/anna.schroeder.0.jpg"),
              ReadZip(source).at("anna.schroeder.0.jpg"));
    const auto packageRaw = RawEntries(destination);
    EXPECT_EQ(packageRaw.at("media/album.jpg").method, c.packageMethod);
    // Every copy of a case file: media/, profile pictures, screenshots.
    std::map<std::string, int> copies;
    for (const auto& [name, raw] : packageRaw) {
      if (name.ends_with('/') || name.starts_with("data/") || name == "media/database.sqlite")
        continue;
      SCOPED_TRACE(name);
      const size_t slash = name.find('/');
      ++copies[name.substr(0, slash)];
      const TRawEntry& copied = caseRaw.at(name.substr(slash + 1));
      if (c.sameCompressedBytes) {
        EXPECT_EQ(raw.method, copied.method);
        EXPECT_EQ(raw.compressed, copied.compressed);
      } else {
        EXPECT_NE(raw.method, ZIP_CM_BZIP2);
      }
    }
    EXPECT_EQ(copies["media"], static_cast<int>(caseRaw.size()) - 1);
    EXPECT_GT(copies["profilepic"], 0);
    EXPECT_GT(copies["postings"], 0);
  }
}

// The database goes into the package as the upgrade left it: compressed anew when the upgrade
// changed it, else copied with the case's compressed bytes.
TEST_F(PackageWaysTest, TheDatabaseIsCopiedAsItIsUnlessTheUpgradeChangedIt) {
  // An old case: the upgrade adds its tables.
  WriteSampleCase(source);
  const std::string oldDatabase = ReadZip(source).at("database.sqlite");
  ASSERT_FALSE(HasTable(oldDatabase, "RZ_Comments"));
  const TEntries upgraded = ExportBothWays();
  const std::string database = upgraded.at("media/database.sqlite");
  EXPECT_NE(database, oldDatabase);
  EXPECT_TRUE(HasTable(database, "RZ_Comments"));

  // A case holding that upgraded database: the upgrade finds nothing to do.
  WriteSpecialZip(source, {{"database.sqlite", database},
                           {"meta.txt", "Facebook\r\n"},
                           {"100001.jpg", "picture bytes"}});
  const TEntries again = ExportBothWays();
  EXPECT_EQ(again.at("media/database.sqlite"), database);
  EXPECT_EQ(RawEntries(destination).at("media/database.sqlite").compressed,
            RawEntries(source).at("database.sqlite").compressed);
}

// A case database in WAL mode: what the upgrade writes reaches the package's database both ways,
// and no WAL file of the working copy does.
TEST_F(PackageWaysTest, TheUpgradeOfADatabaseInWalModeReachesThePackage) {
  WriteSampleCase(source);
  TEntries files = ReadZip(source);
  TTempDir work;
  WriteFile(work.path() / "db.sqlite", files.at("database.sqlite"));
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(work.str("db.sqlite").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  files["database.sqlite"] = ReadFile(work.path() / "db.sqlite");
  ASSERT_FALSE(HasTable(files.at("database.sqlite"), "RZ_Comments"));
  std::vector<TZipEntry> entries;
  for (const auto& [name, bytes] : files) entries.push_back({name, bytes});
  WriteSpecialZip(source, entries);

  const TEntries package = ExportBothWays();
  EXPECT_TRUE(HasTable(package.at("media/database.sqlite"), "RZ_Comments"));
  EXPECT_EQ(package.count("media/database.sqlite-wal"), 0u);
}

// Entries in sub-folders land under their base names, a later entry of the same name (letter
// case ignored) gives the bytes under the first one's name, and names that cannot be files are
// left out: as the unpacked case folder has them.
TEST_F(PackageWaysTest, RepeatedAndCaseCollidingNamesGiveWhatTheFolderGives) {
  WriteRealCase(source);
  const size_t caseFiles = ReadZip(source).size();
  for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{
           {"a/pic.jpg", "first"},
           {"b/pic.jpg", "second"},
           {"Photo.JPG", "upper"},
           {"x/photo.jpg", "lower"},
           {"pics/ANNA.SCHROEDER.0.JPG", "newer picture"},
           {"bad\\..\\name.jpg", "backslashes"},
           {"up/..", "no file name"}})
    testing::ReplaceEntry(source, name, bytes);
  const TEntries entries = ExportBothWays();
  EXPECT_EQ(entries.at("media/pic.jpg"), "second");
  EXPECT_EQ(entries.at("media/Photo.JPG"), "lower");
  EXPECT_EQ(entries.count("media/photo.jpg"), 0u);
  EXPECT_EQ(entries.at("media/name.jpg"), "backslashes");
  EXPECT_EQ(entries.at("media/anna.schroeder.0.jpg"), "newer picture");
  EXPECT_EQ(entries.count("media/ANNA.SCHROEDER.0.JPG"), 0u);
  EXPECT_EQ(entries.at("profilepic/anna.schroeder.0.jpg"), "newer picture");
  size_t media = 0;
  for (const auto& [name, bytes] : entries) media += name.starts_with("media/") ? 1 : 0;
  EXPECT_EQ(media, 1 + caseFiles + 3);  // the folder, the case's files, three new names
}

// Entry for entry, the package is laid out as 7-Zip lays out the package folder: the CRC-32
// and sizes in every local header, no data descriptor, the same flags, the version that the
// entry's method needs, no zip64 field where 7-Zip has none. Where they differ by design:
// 7-Zip adds the files' times (0x000a) to the directory, our streamed entries keep a growth
// hint (0xa220) in their local headers.
TEST_F(PackageWaysTest, ThePackageIsLaidOutAs7ZipLaysOutTheSamePackage) {
  WriteRealCase(source);
  testing::ReplaceEntry(source, "notes.txt", std::string(5000, 'n'));
  ASSERT_TRUE(Run(Classic()).success);
  const testing::TArchiveLayout sevenZip = testing::LayoutOf(destination);
  ASSERT_TRUE(Run().success);
  const testing::TArchiveLayout ours = testing::LayoutOf(destination);

  EXPECT_EQ(ours.hasZip64EndRecords, sevenZip.hasZip64EndRecords);
  ASSERT_EQ(ours.entries.size(), sevenZip.entries.size());
  const std::vector<uint16_t> none, growthHint = {0xA220}, times = {0x000A};
  for (const auto& [name, entry] : ours.entries) {
    SCOPED_TRACE(name);
    ASSERT_EQ(sevenZip.entries.count(name), 1u);
    const testing::TEntryLayout& theirs = sevenZip.entries.at(name);
    for (const testing::TEntryLayout* layout : {&entry, &theirs}) {
      EXPECT_TRUE(layout->hasLocalSizes);
      EXPECT_EQ(layout->localFlags & 8, 0) << "a data descriptor";
      EXPECT_EQ(layout->localVersion, VersionFor(name, *layout));
      EXPECT_EQ(layout->centralVersion, layout->localVersion);
      EXPECT_EQ(layout->localFlags, layout->centralFlags);
    }
    EXPECT_EQ(entry.localFlags, theirs.localFlags);
    if (entry.method == theirs.method) {
      EXPECT_EQ(entry.localVersion, theirs.localVersion);
    }
    EXPECT_EQ(entry.localZip64, theirs.localZip64);
    EXPECT_EQ(entry.centralZip64, theirs.centralZip64);
    const bool isStreamed = name == "data/export.js" || name == "data/graph.js";
    EXPECT_EQ(entry.localExtraIds, isStreamed ? growthHint : none);
    EXPECT_EQ(theirs.localExtraIds, none);
    EXPECT_EQ(entry.centralExtraIds, none);
    EXPECT_EQ(theirs.centralExtraIds, times);
  }
  // Both deflate the data files; the case's files keep their method here and are stored or
  // deflated by 7-Zip as it finds best.
  EXPECT_EQ(ours.entries.at("data/export.js").method, zipformat::MethodDeflate);
  EXPECT_EQ(sevenZip.entries.at("data/export.js").method, zipformat::MethodDeflate);
}
#endif

}  // namespace
}  // namespace kvr
