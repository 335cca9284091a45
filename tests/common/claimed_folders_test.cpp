#include "common/claimed_folders.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "platform/process_identity.h"
#include "platform/utf8_path.h"
#include "support/case_fixture.h"
#include "support/program_run.h"

namespace kvr {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using testing::ReadFile;
using testing::TTempDir;
using testing::WriteFile;

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(Utf8Of(entry.path().filename()));
  std::sort(names.begin(), names.end());
  return names;
}

class ClaimedFoldersTest : public ::testing::Test {
 protected:
  // A folder holding a file, as a run leaves it.
  std::string Folder(const std::string& name) {
    fs::create_directory(dir.path() / name);
    WriteFile(dir.path() / name / "evidence.jpg", "x");
    return dir.str(name);
  }
  // The owner file this process writes, with one of its three fields replaced.
  std::string OwnerText(int field, const std::string& value) {
    const std::string folder = Folder("model");
    ClaimFolder(folder);
    std::istringstream in(ReadFile(OwnerFileOf(folder)));
    std::string header;
    std::string fields[3];
    std::getline(in, header);
    in >> fields[0] >> fields[1] >> fields[2];
    RemoveClaimedFolder(folder);
    fields[field] = value;
    return header + "\n" + fields[0] + " " + fields[1] + " " + fields[2] + "\n";
  }
  TTempDir dir;
};

TEST_F(ClaimedFoldersTest, AClaimIsAnOwnerFileBesideTheFolderThatGoesWithIt) {
  const std::string folder = Folder("{A}");
  ClaimFolder(folder);
  EXPECT_EQ(OwnerFileOf(folder), dir.str("{A}.owner"));
  std::istringstream owner(ReadFile(dir.path() / "{A}.owner"));
  std::string header;
  long pid = 0;
  std::getline(owner, header);
  owner >> pid;
  EXPECT_EQ(header, "kvr-owner 1");
  EXPECT_EQ(pid, platform::ThisProcessId());
  RemoveClaimedFolder(folder);
  EXPECT_THAT(Names(dir.path()), ::testing::IsEmpty());

  const std::string kept = Folder("{B}");
  ClaimFolder(kept);
  ReleaseClaimedFolder(kept);
  EXPECT_THAT(Names(dir.path()), ElementsAre("{B}"));
}

TEST_F(ClaimedFoldersTest, OnlyFoldersOfEndedRunsAreRemoved) {
  const std::string running = Folder("{running}");
  ClaimFolder(running);
  const std::string pidOfEnded = std::to_string(testing::EndedProcessId());
  struct Case {
    std::string name;
    std::string owner;  // empty: no owner file
    bool removed;
  };
  const Case cases[] = {
      {"{ended}", OwnerText(0, pidOfEnded), true},
      {"{id given to another process}", OwnerText(1, "1"), true},
      {"{before a reboot}", OwnerText(2, "00000000-0000-0000-0000-000000000000"), true},
      {"{without owner}", "", false},
      {"{other kind of file}", "pid " + pidOfEnded + "\n", false},
      {"{owner file only}", OwnerText(0, pidOfEnded), true},
  };
  for (const Case& c : cases) {
    if (c.name != "{owner file only}") Folder(c.name);
    if (!c.owner.empty()) WriteFile(dir.path() / (c.name + ".owner"), c.owner);
  }
  RemoveFoldersOfEndedRuns(dir.str(), {});
  for (const Case& c : cases) {
    EXPECT_EQ(fs::exists(dir.path() / c.name / "evidence.jpg"),
              !c.removed && c.name != "{owner file only}")
        << c.name;
    EXPECT_EQ(fs::exists(dir.path() / (c.name + ".owner")), !c.removed && !c.owner.empty())
        << c.name;
  }
  EXPECT_TRUE(fs::exists(running + "/evidence.jpg"));
  EXPECT_TRUE(fs::exists(OwnerFileOf(running)));
  RemoveClaimedFolder(running);
}

TEST_F(ClaimedFoldersTest, TheNameFilterIsRespected) {
  const std::string owner = OwnerText(0, std::to_string(testing::EndedProcessId()));
  Folder("wanted");
  WriteFile(dir.path() / "wanted.owner", owner);
  Folder("other");
  WriteFile(dir.path() / "other.owner", owner);
  RemoveFoldersOfEndedRuns(dir.str(), [](std::string_view name) { return name != "other"; });
  EXPECT_THAT(Names(dir.path()), ElementsAre("other", "other.owner"));
}

#ifndef _WIN32
// Symbolic links are made here by any user only on POSIX.
TEST_F(ClaimedFoldersTest, PosixSymlink_ALinkNamedLikeAnEndedRunsFolderIsNotFollowed) {
  const std::string owner = OwnerText(0, std::to_string(testing::EndedProcessId()));
  const std::string target = Folder("target");
  fs::create_directory_symlink(target, dir.path() / "link");
  WriteFile(dir.path() / "link.owner", owner);
  RemoveFoldersOfEndedRuns(dir.str(), {});
  EXPECT_THAT(Names(dir.path()), ElementsAre("link", "link.owner", "target"));
  EXPECT_TRUE(fs::exists(dir.path() / "target/evidence.jpg"));
}
#endif

}  // namespace
}  // namespace kvr
