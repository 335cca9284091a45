/*
 * These tests drive the export of a case file (a zip holding database.sqlite, meta.txt and media)
 * into a package zip through the fixture's Run, which exports `source` to `destination` and
 * collects the log in `lines`. They check the log lines, the package's entries, the `.sha256`
 * checksum file and the counts and hashes in TExportResult. Every failure, missing input or stop
 * must leave the case file and any previous package byte for byte as they were, with no work
 * folders left. FakeArchiver and UnwritableFolder build the failing archiver and unwritable
 * destination used by the bad-input table.
 */
#include "app/export_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <stop_token>

#include "app_fixture.h"
#include "archive/zip_manager.h"
#include "hostile_fixture.h"
#include "platform/system.h"
#include "platform/utf8_path.h"
#include "support/regex_matchers.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace kvr {
namespace {

namespace fs = std::filesystem;
using kvr::testing::MatchesRegex;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::ReadFile;
using testing::ReadZip;
using testing::TreeOf;
using testing::TTempDir;
using testing::TZipEntry;
using testing::WriteFile;
using testing::WriteSampleCase;
using testing::WriteSpecialZip;

using RunExportTest = testing::TRunFixture;

// A good run logs exactly four lines, and afterwards the out folder holds only the package and its
// checksum.
TEST_F(RunExportTest, GoodRunLogsFourLinesWritesThePackageAndRemovesItsFolders) {
  WriteSampleCase(source);
  const std::string caseBytes = ReadFile(source);
  const TExportResult result = Run();
  EXPECT_TRUE(result.success) << result.error;
  EXPECT_TRUE(result.inputFound);
  EXPECT_THAT(result.error, IsEmpty());
  // ASSERT rather than EXPECT, so the indexing of lines[0] to lines[3] below never reads past the
  // end.
  ASSERT_EQ(lines.size(), 4u);
  // The GUID is upper-case hex in braces, grouped 8-4-4-4-12.
  EXPECT_THAT(lines[0],
              MatchesRegex("Input GUID: \\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\}"));
  EXPECT_EQ(lines[1], "Input File: " + source);
  EXPECT_EQ(lines[2], "Creating Export - Please wait ...");
  EXPECT_EQ(lines[3], "Export successfully created!");

  // ReadZip maps entry names to their bytes; `at` throws on a missing entry, which fails the test.
  const auto package = ReadZip(destination);
  EXPECT_EQ(package.at("media/100001.jpg"), "picture bytes");
  // The case's meta text reaches the package under media/ followed by CRLF.
  EXPECT_EQ(package.at("media/meta.txt"), "Facebook\r\n");
  EXPECT_EQ(ReadFile(source), caseBytes);
  EXPECT_THAT(WorkFolders(), IsEmpty());
  EXPECT_THAT(TreeOf(dir.str("out")),
              ElementsAre("package.kvrmeridon", "package.kvrmeridon.sha256"));
}

TEST_F(RunExportTest, ASuccessfulRunHashesCaseAndPackageAndWritesTheChecksumFile) {
  WriteSampleCase(source);
  // A stale checksum file with a dummy hash, which a successful run must overwrite.
  WriteFile(destination + ".sha256", "0000  package.kvrmeridon\n");
  TExportOptions options;
  int inPlace = 0;
  // At this moment three lines are logged, so the callback comes before "Export successfully
  // created!"; the checksum file must already hold the final package's hash.
  options.packageInPlace = [&] {
    ++inPlace;
    EXPECT_EQ(lines.size(), 3u) << "told before the package was in place, or late";
    // Told with the package and its checksum file both in place.
    EXPECT_EQ(ReadFile(destination + ".sha256"),
              testing::Sha256sumOf(destination) + "  package.kvrmeridon\n");
  };
  const TExportResult result = Run(options);
  ASSERT_TRUE(result.success) << result.error;
  EXPECT_EQ(inPlace, 1);
  EXPECT_EQ(result.sourceSha256, testing::Sha256sumOf(source));
  EXPECT_EQ(result.packageSha256, testing::Sha256sumOf(destination));
  EXPECT_EQ(result.checksumFile, destination + ".sha256");
  // The checksum line has the sha256sum layout: hex digest, two spaces, then the bare file name,
  // not its path.
  EXPECT_EQ(ReadFile(destination + ".sha256"), result.packageSha256 + "  package.kvrmeridon\n");
  // One profile; the media folder holds the case's three files.
  EXPECT_EQ(result.profiles, 1u);
  // The sample case holds no postings, so only the profile and media counts are nonzero here.
  EXPECT_EQ(result.postings, 0u);
  EXPECT_EQ(result.mediaFiles, 3u);
}

TEST_F(RunExportTest, CountsTellWhatThePackageHolds) {
  testing::WriteRealCase(source);
  const TExportResult result = Run();
  ASSERT_TRUE(result.success) << result.error;
  const auto package = ReadZip(destination);
  // The expected counts come from the package's own data/export.js, so the result must describe
  // what was actually written.
  const nlohmann::json exported = nlohmann::json::parse(package.at("data/export.js"));
  uint64_t postings = 0;
  for (const auto& profile : exported.at("Profiles")) postings += profile.at("postings").size();
  uint64_t mediaFiles = 0;
  // Counts file entries under media/ and skips folder entries, whose names end in '/'; the bool
  // adds 0 or 1.
  for (const auto& [name, bytes] : package)
    mediaFiles += name.starts_with("media/") && name.back() != '/';
  EXPECT_EQ(result.profiles, exported.at("Profiles").size());
  EXPECT_EQ(result.postings, postings);
  EXPECT_EQ(result.mediaFiles, mediaFiles);
  // Keeps the postings comparison from passing trivially when both sides are zero.
  EXPECT_GT(result.postings, 0u);
}

TEST_F(RunExportTest, AFailedRunLeavesTheOldChecksumFileAlone) {
  WriteSampleCase(source);
  WriteFile(destination, "previous package");
  WriteFile(destination + ".sha256", "0000  package.kvrmeridon\n");
  TExportOptions options;
  // An archiver path that does not exist makes the run fail after the case is read, once the old
  // package and checksum are already in place.
  options.archiverPath = dir.str("no-7za");
  bool inPlace = false;
  options.packageInPlace = [&] { inPlace = true; };
  const TExportResult result = Run(options);
  EXPECT_FALSE(result.success);
  EXPECT_FALSE(inPlace);
  EXPECT_THAT(result.packageSha256, IsEmpty());
  EXPECT_THAT(result.checksumFile, IsEmpty());
  EXPECT_EQ(ReadFile(destination), "previous package");
  EXPECT_EQ(ReadFile(destination + ".sha256"), "0000  package.kvrmeridon\n");
}

#ifndef _WIN32  // the classic path needs 7za, the POSIX build's tool
// Kept source work folders sit at temp/Kavrane/<GUID>, and the GUID is the one the run logged.
TEST_F(RunExportTest, KeptWorkFoldersAreNamedByTheRunsGuids) {
  WriteSampleCase(source);
  TExportOptions options;
  options.keepWorkFolders = true;
  options.archiverPath = FindArchiver();  // the classic path unpacks the whole case
  const TExportResult result = Run(options);
  ASSERT_TRUE(result.success) << result.error;
  // Drops the "Input GUID: " prefix and keeps the braced GUID.
  const std::string guid = lines[0].substr(std::string("Input GUID: ").size());
  EXPECT_EQ(result.sourceWorkFolder, dir.str("temp/Kavrane/" + guid));
  EXPECT_EQ(ReadFile(result.sourceWorkFolder + "/100001.jpg"), "picture bytes");
  EXPECT_TRUE(fs::is_directory(result.exportWorkFolder + "/media"));
  // The count matches only if nothing but these two folders and their contents is left among the
  // work folders.
  EXPECT_EQ(WorkFolders().size(),
            2u + TreeOf(result.sourceWorkFolder).size() + TreeOf(result.exportWorkFolder).size());
}
#endif

// Written from the case file itself, the package needs only the database and meta.txt
// unpacked; the rest of the case is copied from the case file.
TEST_F(RunExportTest, InProcessRunUnpacksOnlyTheDatabaseAndMetaTxt) {
  WriteSampleCase(source);
  TExportOptions options;
  options.keepWorkFolders = true;
  const TExportResult result = Run(options);
  ASSERT_TRUE(result.success) << result.error;
  // Only these two entries are unpacked; the picture still reaches the package, copied from the
  // case file.
  EXPECT_THAT(TreeOf(result.sourceWorkFolder), ElementsAre("database.sqlite", "meta.txt"));
  EXPECT_EQ(ReadZip(destination).at("media/100001.jpg"), "picture bytes");
}

TEST_F(RunExportTest, TwoRunsUseDifferentGuidsAndFolders) {
  WriteSampleCase(source);
  TExportOptions options;
  options.keepWorkFolders = true;
  const TExportResult first = Run(options);
  // Read right away, because the second run's log replaces this first line, which the check below
  // relies on.
  const std::string firstGuid = lines.at(0);
  const TExportResult second = Run(options);
  ASSERT_TRUE(first.success && second.success);
  EXPECT_NE(lines.at(0), firstGuid);
  EXPECT_NE(first.sourceWorkFolder, second.sourceWorkFolder);
  EXPECT_NE(first.exportWorkFolder, second.exportWorkFolder);
  // A run's source and export work folders are distinct from each other, not only from another
  // run's.
  EXPECT_NE(first.sourceWorkFolder, first.exportWorkFolder);
}

TEST_F(RunExportTest, ReExportToAnExistingDestinationYieldsTheNewContent) {
  // The first case has old-only.jpg and the second does not, so the check below shows the package
  // is replaced, not merged.
  WriteSampleCase(source, "Facebook", {{"old-only.jpg", "old"}, {"shared.jpg", "old shared"}});
  ASSERT_TRUE(Run().success);
  WriteSampleCase(source, "Twitter", {{"shared.jpg", "new shared"}});
  ASSERT_TRUE(Run().success);
  const auto package = ReadZip(destination);
  EXPECT_EQ(package.at("media/shared.jpg"), "new shared");
  EXPECT_EQ(package.at("media/meta.txt"), "Twitter\r\n");
  EXPECT_EQ(package.count("media/old-only.jpg"), 0u);
}

// Entry names that climb out of the case or are absolute are cut down to their base name under
// media/, and the symlink entry is left out.
TEST_F(RunExportTest, HostileEntryNamesAndLinksNeverReachOutsideTheCase) {
  WriteSampleCase(source, "Facebook",
                  {{"../../escape.jpg", "e"},
                   {"/etc/absolute.jpg", "a"},
                   {"passwd", "/etc/passwd", TZipEntry::Symlink}});
  const TExportResult result = Run();
  ASSERT_TRUE(result.success) << result.error;
  const auto package = ReadZip(destination);
  EXPECT_EQ(package.at("media/escape.jpg"), "e");
  EXPECT_EQ(package.at("media/absolute.jpg"), "a");
  EXPECT_EQ(package.count("media/passwd"), 0u);
  EXPECT_THAT(TreeOf(dir.str()), Not(Contains("escape.jpg")));
  // Nothing is written at the absolute path the entry named.
  EXPECT_FALSE(fs::exists("/etc/absolute.jpg"));
}

// An executable standing in for 7-Zip: a shell script, on Windows a batch file.
std::string FakeArchiver(const TTempDir& dir, const std::string& body) {
#ifndef _WIN32
  const fs::path path = dir.path() / "fake7za";
  WriteFile(path, "#!/bin/sh\n" + body + "\n");
  // Owner read, write and execute, so the script can be started; the Windows .cmd needs no mode
  // bits.
  fs::permissions(path, fs::perms::owner_all);
#else
  const fs::path path = dir.path() / "fake7za.cmd";
  WriteFile(path, "@echo off\r\n" + body + "\r\n");
#endif
  // Returned as UTF-8 so it can go straight into options.archiverPath.
  return Utf8Of(path);
}

#ifndef _WIN32
// A folder this process cannot create files in (root ignores permission bits).
std::string UnwritableFolder(const TTempDir& dir) {
  // For root the mode bits below would not stop writes, so a kernel-provided folder is used
  // instead.
  if (geteuid() == 0) return "/sys";
  const fs::path folder = dir.path() / "readonly";
  fs::create_directory(folder);
  // Read and execute only: the folder can be listed and entered, but no file can be created in it.
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  return Utf8Of(folder);
}
#endif

// Each case prepares its own failure and names the text the error must contain; the loop then
// checks that nothing was lost.
TEST_F(RunExportTest, BadInputsFailClearlyAndLoseNothing) {
  struct Case {
    std::string name;
    std::function<void()> prepare;  // writes the source, may change the destination/options
    std::string error;
    // Set for failures while unpacking, which also log "Error in extracting <source>" as the third
    // line.
    bool extractionLine = false;
  };
  TExportOptions options;
  std::string databaseless;
  const Case cases[] = {
      {"not a zip", [&] { WriteFile(source, "plain text, not a zip"); }, "Not a zip archive", true},
      {"truncated zip",
       [&] {
         WriteSampleCase(source);
         const std::string bytes = ReadFile(source);
         // Cutting the last 30 bytes leaves a file that starts like a zip but cannot be unpacked.
         WriteFile(source, bytes.substr(0, bytes.size() - 30));
       },
       "cannot unpack case file", true},
      {"encrypted entry",
       [&] {
         WriteSampleCase(source, "Facebook", {{"secret.jpg", "x", TZipEntry::Encrypted}});
       },
       "entry \"secret.jpg\" is encrypted", true},
      {"no meta.txt",
       [&] {
         WriteSampleCase(source);
         const auto entries = ReadZip(source);
         // Rewrites the case with only its database entry, keeping the real database bytes.
         WriteSpecialZip(source, {{"database.sqlite", entries.at("database.sqlite")}});
       },
       "holds no meta.txt"},
      {"no database",
       [&] {
         WriteSpecialZip(source, {{"meta.txt", "Facebook"}});
       },
       "holds no database.sqlite"},
      {"database not a database",
       [&] {
         WriteSpecialZip(source, {{"meta.txt", "Facebook"}, {"database.sqlite", "junk"}});
       },
       "cannot open case database"},
      {"destination is a folder",
       [&] {
         WriteSampleCase(source);
         // The destination is the out folder itself, which already holds the previous package.
         destination = dir.str("out");
       },
       "is a folder"},
      {"destination is the case file",
       [&] {
         WriteSampleCase(source);
         // Writing here would overwrite the case; the run must refuse.
         destination = source;
       },
       "is the case file \""},
      {"destination folder missing",
       [&] {
         WriteSampleCase(source);
         destination = dir.str("nowhere/package.kvrmeridon");
       },
       "does not exist"},
#ifndef _WIN32  // a folder's permission bits: POSIX only
      {"unwritable destination folder",
       [&] {
         WriteSampleCase(source);
         destination = UnwritableFolder(dir) + "/package.kvrmeridon";
       },
       "cannot write archive"},
#endif
      {"missing archiver",
       [&] {
         WriteSampleCase(source);
         options.archiverPath = dir.str("no-such-7za");
       },
       "cannot start the archiver"},
      {"failing archiver",
       [&] {
         WriteSampleCase(source);
#ifndef _WIN32
         // The fake archiver writes E_FAIL to stderr and exits with 2; the error must quote both.
         options.archiverPath = FakeArchiver(dir, "echo 'E_FAIL' >&2; exit 2");
#else
         options.archiverPath = FakeArchiver(dir, "echo E_FAIL>&2\r\nexit /b 2");
#endif
       },
       "failed with exit code 2: E_FAIL"},
  };
  for (const Case& c : cases) {
    // Reset on every pass, because a case's prepare may point the destination elsewhere or set an
    // archiver path.
    destination = dir.str("out/package.kvrmeridon");
    WriteFile(destination, "previous package");
    options = {};
    c.prepare();
    const std::string caseBytes = ReadFile(source);
    // The destination may be a folder or the case file, so its bytes are compared only when it is
    // a plain file.
    const bool destinationIsFile = fs::is_regular_file(destination);
    const std::string destinationBefore = destinationIsFile ? ReadFile(destination) : "";

    const TExportResult result = Run(options);
    EXPECT_FALSE(result.success) << c.name;
    EXPECT_TRUE(result.inputFound) << c.name;
    EXPECT_THAT(result.error, HasSubstr(c.error)) << c.name;
    // At least the GUID and input-file lines come before the error line.
    ASSERT_GE(lines.size(), 3u) << c.name;
    EXPECT_EQ(lines.back(), "Error: " + result.error) << c.name;
    EXPECT_THAT(lines, Not(Contains("Export successfully created!"))) << c.name;
    if (c.extractionLine) {
      EXPECT_EQ(lines[2], "Error in extracting " + source) << c.name;
    }
    EXPECT_EQ(ReadFile(source), caseBytes) << c.name;
    if (destinationIsFile) {
      EXPECT_EQ(ReadFile(destination), destinationBefore) << c.name;
    }
    // Checked whatever the destination was: the package already in out/ must survive every case.
    EXPECT_EQ(ReadFile(dir.path() / "out/package.kvrmeridon"), "previous package") << c.name;
    EXPECT_THAT(TreeOf(dir.str("out")), ElementsAre("package.kvrmeridon")) << c.name;
    EXPECT_THAT(WorkFolders(), IsEmpty()) << c.name;
  }
}

TEST_F(RunExportTest, MissingSourceLogsOnlyTheInputLine) {
  // Both a missing file and an empty path count as missing input; the only logged line keeps its
  // trailing space.
  for (const std::string& missing : {dir.str("none.SNFN"), std::string()}) {
    source = missing;
    const TExportResult result = Run();
    EXPECT_FALSE(result.success);
    EXPECT_FALSE(result.inputFound);
    EXPECT_THAT(result.error, HasSubstr("can't be found"));
    EXPECT_THAT(lines, ElementsAre("The Inputfiles can't be found. "));
    EXPECT_THAT(WorkFolders(), IsEmpty());
  }
}

TEST_F(RunExportTest, NoArchiverOnThePathFailsWithoutTouchingTheDestination) {
  WriteSampleCase(source);
  WriteFile(destination, "previous package");
  // PATH is saved, then pointed at a folder with no 7za, so the bare name "7za" cannot be started.
  const std::optional<std::string> oldPath = platform::EnvironmentValue("PATH");
  platform::SetEnvironmentValue("PATH", dir.str("temp"));
  TExportOptions options;
  options.archiverPath = "7za";
  const TExportResult result = Run(options);
  // The in-process package needs no archiver at all.
  const TExportResult inProcess = Run();
  // Restored before the checks so later tests see the original PATH.
  platform::SetEnvironmentValue("PATH", oldPath);
  EXPECT_FALSE(result.success);
  EXPECT_THAT(result.error, HasSubstr("cannot start the archiver \"7za\""));
  EXPECT_TRUE(inProcess.success) << inProcess.error;
  // The in-process run replaced the previous package.
  EXPECT_EQ(ReadZip(destination).at("media/meta.txt"), "Facebook\r\n");
}

TEST_F(RunExportTest, ADatabaseIsNeverCreatedForACaseWithoutOne) {
  WriteSpecialZip(source, {{"meta.txt", "Facebook"}});
  TExportOptions options;
  options.keepWorkFolders = true;
  const TExportResult result = Run(options);
  EXPECT_FALSE(result.success);
  // Only meta.txt is unpacked, so the failed attempt to open the missing database leaves no
  // database file behind.
  EXPECT_THAT(TreeOf(result.sourceWorkFolder), ElementsAre("meta.txt"));
}

TEST_F(RunExportTest, AStopLeavesTheDestinationAndNoWorkFolders) {
  WriteSampleCase(source);
  WriteFile(destination, "the old package");
  // Stopped at each step in turn: the first step, and once the profiles are being written.
  for (const std::string stopAt : {"Unpacking the case file", "Writing profiles"}) {
    SCOPED_TRACE(stopAt);
    std::stop_source stop;
    TExportOptions options;
    options.stop = stop.get_token();
    bool reached = false;
    // Requests the stop from inside the run when the named step is reported; `reached` shows the
    // step did come.
    options.progress = [&](const TExportProgress& progress) {
      if (progress.step == stopAt) {
        reached = true;
        stop.request_stop();
      }
    };
    const TExportResult result = Run(options);
    EXPECT_TRUE(reached);
    EXPECT_FALSE(result.success);
    EXPECT_TRUE(result.cancelled);
    // A stopped run logs this error line and leaves the old package, with no temporary files in
    // out/.
    EXPECT_THAT(lines, Contains("Error: the export was stopped"));
    EXPECT_EQ(ReadFile(destination), "the old package");
    EXPECT_THAT(WorkFolders(), IsEmpty());
    EXPECT_THAT(TreeOf(dir.str("out")), ElementsAre("package.kvrmeridon"));
  }
}

}  // namespace
}  // namespace kvr
