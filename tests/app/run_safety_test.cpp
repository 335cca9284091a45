// What a failed, refused or stopped run leaves behind: never a changed destination, never
// evidence in the temporary folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <filesystem>
#include <functional>

#include "app/export_run.h"
#include "app_fixture.h"
#include "archive/zip_manager.h"
#include "platform/utf8_path.h"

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
  const std::string temp = dir.str("t*mp?[1]");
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

}  // namespace
}  // namespace kvr
