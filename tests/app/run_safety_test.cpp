// What a failed, refused or stopped run leaves behind: never a changed destination, never
// evidence in the temporary folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <regex>

#include "app/export_run.h"
#include "app_fixture.h"
#include "archive/zip_manager.h"
#include "platform/utf8_path.h"
#include "support/seven_zip.h"

namespace kvr {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::ReadFile;
using testing::ReadZip;
using testing::TreeOf;
using testing::TTempDir;
using testing::WriteFile;
using testing::WriteSampleCase;

class RunSafetyTest : public testing::TRunFixture {
 protected:
  // The folder in which the run assembles its package: the working folder holding "data".
  fs::path PackageFolder() const {
    for (const auto& entry : fs::directory_iterator(dir.path() / "temp/Kavrane"))
      if (fs::is_directory(entry.path() / "data")) return entry.path();
    return {};
  }
};

// A write that fails while the package is built, as when the temporary folder fills up.
TEST_F(RunSafetyTest, AFailedBuildLeavesTheDestinationAndWritesTheIncompletePackageBesideIt) {
  KVR_SKIP_WITHOUT_SEVEN_ZIP();
  WriteSampleCase(source);
  WriteFile(destination, "previous package");
  TExportOptions options;
  // The package folder on disk is the classic path's.
  options.archiverPath = FindArchiver();
  options.progress = [&](const TExportProgress& progress) {
    if (progress.step == "Reading the network")
      fs::create_directory(PackageFolder() / "data" / "export.js.partial");
  };
  const TExportResult result = Run(options);
  EXPECT_FALSE(result.success);
  EXPECT_FALSE(result.cancelled);
  EXPECT_THAT(result.error, HasSubstr("export.js.partial"));
  EXPECT_EQ(ReadFile(destination), "previous package");

  const std::string incomplete = dir.str("out/package.incomplete.kvrmeridon");
  const auto package = ReadZip(incomplete);
  EXPECT_EQ(package.at("media/100001.jpg"), "picture bytes");
  EXPECT_EQ(package.count("data/export.js"), 0u);
  EXPECT_THAT(lines, Contains("What was written before the error is in \"" + incomplete +
                              "\"; the destination file was not changed."));
  EXPECT_THAT(lines, Not(Contains("Export successfully created!")));
  EXPECT_THAT(TreeOf(dir.str("out")),
              ElementsAre("package.incomplete.kvrmeridon", "package.kvrmeridon"));
  EXPECT_THAT(WorkFolders(), IsEmpty());
}

#ifndef _WIN32
// Symbolic links are made here by any user only on POSIX.
TEST_F(RunSafetyTest, PosixSymlink_OnlyAFileOrALinkToOneIsACaseFile) {
  WriteSampleCase(dir.str("real.SNFN"));
  fs::create_directory(dir.path() / "folder.SNFN");
  fs::create_directory_symlink(dir.path() / "folder.SNFN", dir.path() / "folder-link.SNFN");
  fs::create_symlink(dir.path() / "none.SNFN", dir.path() / "dangling.SNFN");
  fs::create_symlink(dir.path() / "real.SNFN", dir.path() / "link.SNFN");
  for (const std::string name : {"folder.SNFN", "folder-link.SNFN", "dangling.SNFN"}) {
    source = dir.str(name);
    const TExportResult result = Run();
    EXPECT_FALSE(result.inputFound) << name;
    EXPECT_FALSE(result.success) << name;
    EXPECT_THAT(lines, ElementsAre("The Inputfiles can't be found. ")) << name;
    EXPECT_THAT(WorkFolders(), IsEmpty()) << name;
  }
  source = dir.str("link.SNFN");
  const TExportResult result = Run();
  EXPECT_TRUE(result.success) << result.error;
  EXPECT_EQ(lines.at(1), "Input File: " + source);
}
#endif

#ifndef _WIN32
// A folder this process cannot create files in (root ignores permission bits, not sysfs's).
std::string UnwritableFolder(const TTempDir& dir) {
  if (geteuid() == 0) return "/sys";
  const fs::path folder = dir.path() / "readonly";
  fs::create_directory(folder);
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  return Utf8Of(folder);
}

// POSIX permission bits (and /sys) make an unwritable folder here.
TEST_F(RunSafetyTest, PosixPermissions_AnUnwritableDestinationIsRefusedBeforeAnythingIsUnpacked) {
  WriteSampleCase(source);
  destination = UnwritableFolder(dir) + "/package.kvrmeridon";
  std::vector<std::string> steps;
  TExportOptions options;
  options.progress = [&](const TExportProgress& progress) { steps.push_back(progress.step); };
  const TExportResult result = Run(options);
  EXPECT_FALSE(result.success);
  EXPECT_TRUE(result.inputFound);
  EXPECT_THAT(result.error, HasSubstr("cannot create a file in its folder"));
  EXPECT_THAT(steps, IsEmpty());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], "Error: " + result.error);
  EXPECT_THAT(WorkFolders(), IsEmpty());
  EXPECT_FALSE(fs::exists(destination));
}
#endif

// 7-Zip reads "*" and "?" as patterns: with such a temporary folder it stored every entry
// under the temporary path, and the run reported success.
TEST_F(RunSafetyTest, PatternCharactersInTheTemporaryFolderLeaveThePackageIntact) {
  WriteSampleCase(source);
#ifdef _WIN32
  // Windows names hold no "*" or "?": what they may hold of 7-Zip's patterns and cmd's variables.
  const std::string temp = dir.str("t[mp]1 %x%");
#else
  const std::string temp = dir.str("t*mp?[1]");
#endif
  testing::TTempEnvironment patterned(temp);
  const TExportResult result = Run();
  ASSERT_TRUE(result.success) << result.error;
  std::vector<std::string> names;
  for (const auto& [name, bytes] : ReadZip(destination)) names.push_back(name);
  EXPECT_THAT(names,
              ElementsAre("data/", "data/export.js", "data/graph.js", "media/", "media/100001.jpg",
                          "media/database.sqlite", "media/meta.txt", "postings/", "profilepic/"));
  EXPECT_THAT(TreeOf(temp + "/Kavrane"), IsEmpty());
}

// The window's run makes the same checks as kvr-export: a destination whose files would be
// written over the case file is refused before anything is unpacked.
TEST_F(RunSafetyTest, ARunWhoseFilesWouldOverwriteTheCaseFileIsRefused) {
  struct Case {
    std::string source;
    std::string destination;
    std::string error;      // "{out}" stands for the folder out/
    bool hardLink = false;  // the destination is made a second name of the case file
  };
  const Case cases[] = {
      {"q.kvrmeridon.sha256", "q.kvrmeridon",
       "the checksum file \"{out}/q.kvrmeridon.sha256\" is the case file "
       "\"{out}/q.kvrmeridon.sha256\""},
      {"big.incomplete.kvrmeridon", "big.kvrmeridon",
       "the incomplete package \"{out}/big.incomplete.kvrmeridon\" is the case file "
       "\"{out}/big.incomplete.kvrmeridon\""},
      {"case.SNFN", "case.SNFN",
       "the destination \"{out}/case.SNFN\" is the case file \"{out}/case.SNFN\""},
      {"case.SNFN", "link.kvrmeridon",
       "the destination \"{out}/link.kvrmeridon\" is the case file \"{out}/case.SNFN\"", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source + " -> " + c.destination);
    source = dir.str("out/" + c.source);
    destination = dir.str("out/" + c.destination);
    WriteSampleCase(source);
    if (c.hardLink) fs::create_hard_link(source, destination);
    const std::string caseBytes = ReadFile(source);
    const TExportResult result = Run();
    EXPECT_FALSE(result.success);
    const std::string error = std::regex_replace(c.error, std::regex("\\{out\\}"), dir.str("out"));
    EXPECT_EQ(result.error, error);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], "Error: " + error);
    EXPECT_EQ(ReadFile(source), caseBytes);
    EXPECT_EQ(TreeOf(dir.str("out")).size(), c.hardLink ? 2u : 1u);
    EXPECT_THAT(WorkFolders(), IsEmpty());
    fs::remove_all(dir.path() / "out");
    fs::create_directory(dir.path() / "out");
  }
}

// With 7-Zip the case is read by unpacking it and hashed in a pass of its own: the hash is that
// of the file as it was unpacked, even when the file is replaced afterwards.
TEST_F(RunSafetyTest, TheSourceHashDescribesTheCaseFileAsItWasRead) {
  KVR_SKIP_WITHOUT_SEVEN_ZIP();
  WriteSampleCase(source);
  const std::string read = testing::Sha256sumOf(source);
  TExportOptions options;
  options.archiverPath = FindArchiver();
  options.progress = [&](const TExportProgress& progress) {
    if (progress.step == "Bringing the case database up to date")
      WriteSampleCase(source, "Twitter");  // another case under the same name, once unpacked
  };
  const TExportResult result = Run(options);
  ASSERT_TRUE(result.success) << result.error;
  EXPECT_NE(testing::Sha256sumOf(source), read);
  EXPECT_EQ(result.sourceSha256, read);
  EXPECT_EQ(ReadZip(destination).at("media/meta.txt"), "Facebook\r\n");
}

// A case file that changes while it is still being read: what the package holds and the hash
// could come from two different files, so the run fails and the destination stays.
TEST_F(RunSafetyTest, ACaseFileChangedWhileItIsReadFailsTheRun) {
  struct Case {
    std::string name;
    bool archiver;
    std::function<void(TExportOptions&)> change;
  };
  const auto append = [&] {
    std::ofstream(source, std::ios::app | std::ios::binary) << "appended";
  };
  const Case cases[] = {
      // 7-Zip's way: written to while it is unpacked (a warning arrives meanwhile).
      {"written to while unpacked", true,
       [&](TExportOptions& options) { options.warn = [&](const std::string&) { append(); }; }},
      // Written from the case file itself: replaced once its database is unpacked, before its
      // other files are copied.
      {"replaced before its files are copied", false,
       [&](TExportOptions& options) {
         options.progress = [&](const TExportProgress& progress) {
           if (progress.step == "Bringing the case database up to date")
             WriteSampleCase(source, "Twitter", {{"more/100001.jpg", "another picture"}});
         };
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
#ifdef _WIN32
    if (c.archiver && FindArchiver().empty()) {
      std::cout << "not run: \"" << c.name << "\" (no 7-Zip for Windows here)\n";
      continue;
    }
#endif
    // A second file of the name 100001.jpg: unpacking warns that it replaces the first.
    WriteSampleCase(source, "Facebook", {{"more/100001.jpg", "another picture"}});
    WriteFile(destination, "previous package");
    TExportOptions options;
    if (c.archiver) options.archiverPath = FindArchiver();
    c.change(options);
    const TExportResult result = Run(options);
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.error, "the case file \"" + source +
                                "\" changed while it was exported (it was replaced or written "
                                "to); export it again once nothing writes to it");
    EXPECT_EQ(ReadFile(destination), "previous package");
    EXPECT_THAT(TreeOf(dir.str("out")), ElementsAre("package.kvrmeridon"));
    EXPECT_THAT(WorkFolders(), IsEmpty());
  }
}

}  // namespace
}  // namespace kvr
