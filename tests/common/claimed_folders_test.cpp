/*
 * Tests claims on working folders. A claim is an owner file named after the folder plus ".owner",
 * placed beside the folder; its header line is followed by three fields, the first being the
 * claiming process's id. ClaimFolder writes a claim, RemoveClaimedFolder deletes the folder and
 * its claim, ReleaseClaimedFolder deletes only the claim, and RemoveLeftoversOfEndedRuns sweeps a
 * folder for claims whose owner has ended. CreateClaimedFolder and the Make...Beside helpers write
 * the claim as they make a new name. Owner texts come from a real claim with one field edited, so
 * each case differs from a live claim in one way only.
 */
#include "common/claimed_folders.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "common/errors.h"
#include "platform/files.h"
#include "platform/process_identity.h"
#include "platform/utf8_path.h"
#include "support/case_fixture.h"
#include "support/program_run.h"
#include "support/regex_matchers.h"

namespace kvr {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using testing::ReadFile;
using testing::TTempDir;
using testing::WriteFile;

// Sorted names of a folder's direct entries, so expectations do not depend on the order the
// directory is listed in.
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
    // The folder is not empty, so removing it has to take its contents too.
    WriteFile(dir.path() / name / "evidence.jpg", "x");
    return dir.str(name);
  }
  // The owner file this process writes, with one of its three fields replaced.
  std::string OwnerText(int field, const std::string& value) {
    // The text is taken from a real claim, so the header and field layout follow whatever
    // ClaimFolder writes.
    const std::string folder = Folder("model");
    ClaimFolder(folder);
    std::istringstream in(ReadFile(OwnerFileOf(folder)));
    std::string header;
    std::string fields[3];
    // The header sits on its own line; the three fields follow, separated by whitespace.
    std::getline(in, header);
    in >> fields[0] >> fields[1] >> fields[2];
    // The model folder is removed so it does not show up when a test lists the folder.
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
  // Only the first field is read; it has to be this process's id.
  owner >> pid;
  EXPECT_EQ(header, "kvr-owner 1");
  EXPECT_EQ(pid, platform::ThisProcessId());
  RemoveClaimedFolder(folder);
  // Removing a claimed folder leaves neither the folder nor its owner file.
  EXPECT_THAT(Names(dir.path()), ::testing::IsEmpty());

  const std::string kept = Folder("{B}");
  ClaimFolder(kept);
  // Releasing keeps the folder and drops only its claim.
  ReleaseClaimedFolder(kept);
  EXPECT_THAT(Names(dir.path()), ElementsAre("{B}"));
}

TEST_F(ClaimedFoldersTest, OnlyFoldersOfEndedRunsAreRemoved) {
  const std::string running = Folder("{running}");
  // A claim held by this live process has to survive the sweep below.
  ClaimFolder(running);
  const std::string pidOfEnded = std::to_string(testing::EndedProcessId());
  struct Case {
    std::string name;
    std::string owner;  // empty: no owner file
    bool removed;
  };
  // Each case changes one field of a real claim: the process id, the second field or the third
  // field. A folder with no owner file, or with a ".owner" file that lacks the claim header, is
  // kept. An owner file without its folder, and a plain file in place of a folder, are removed
  // when their run has ended.
  const Case cases[] = {
      {"{ended}", OwnerText(0, pidOfEnded), true},
      {"{id given to another process}", OwnerText(1, "1"), true},
      {"{before a reboot}", OwnerText(2, "00000000-0000-0000-0000-000000000000"), true},
      {"{without owner}", "", false},
      {"{other kind of file}", "pid " + pidOfEnded + "\n", false},
      {"{owner file only}", OwnerText(0, pidOfEnded), true},
      {"{file of an ended run}", OwnerText(0, pidOfEnded), true},
  };
  for (const Case& c : cases) {
    if (c.name == "{file of an ended run}") {
      WriteFile(dir.path() / c.name, "partial");
    } else if (c.name != "{owner file only}") {
      Folder(c.name);
    }
    if (!c.owner.empty()) WriteFile(dir.path() / (c.name + ".owner"), c.owner);
  }
  // No name filter is given here, so every claimed name in the folder is considered.
  RemoveLeftoversOfEndedRuns(dir.str(), {});
  for (const Case& c : cases) {
    // An entry survives only if it was kept, and "{owner file only}" never had an entry.
    EXPECT_EQ(fs::exists(dir.path() / c.name), !c.removed && c.name != "{owner file only}")
        << c.name;
    // An owner file remains only for a kept entry that had one.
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
  // The filter gets the entry's name without ".owner". Because it is false for "other", that
  // entry's leftovers stay even though their owner has ended.
  RemoveLeftoversOfEndedRuns(dir.str(), [](std::string_view name) { return name != "other"; });
  EXPECT_THAT(Names(dir.path()), ElementsAre("other", "other.owner"));
}

#ifndef _WIN32
// Symbolic links are made here by any user only on POSIX.
TEST_F(ClaimedFoldersTest, PosixSymlink_ALinkNamedLikeAnEndedRunsFolderIsNotFollowed) {
  const std::string owner = OwnerText(0, std::to_string(testing::EndedProcessId()));
  const std::string target = Folder("target");
  fs::create_directory_symlink(target, dir.path() / "link");
  WriteFile(dir.path() / "link.owner", owner);
  RemoveLeftoversOfEndedRuns(dir.str(), {});
  // The sweep leaves the link, its claim and the target all in place.
  EXPECT_THAT(Names(dir.path()), ElementsAre("link", "link.owner", "target"));
  EXPECT_TRUE(fs::exists(dir.path() / "target/evidence.jpg"));
}
#endif

TEST_F(ClaimedFoldersTest, AClaimedFolderIsMadeAfterItsClaim) {
  const std::string folder = dir.str("{A}");
  CreateClaimedFolder(folder);
  EXPECT_TRUE(fs::is_regular_file(OwnerFileOf(folder)));
#ifndef _WIN32
  // On POSIX the new folder has read, write and execute for its owner and no permissions for
  // anyone else.
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
#endif
  // An existing folder is not taken over, and no claim is left for it.
  EXPECT_THROW(CreateClaimedFolder(folder), EKVRError);
  RemoveClaimedFolder(folder);
  EXPECT_THAT(Names(dir.path()), ::testing::IsEmpty());
  // A folder that exists without a claim is refused as well, and no owner file is added beside it.
  fs::create_directory(folder);
  EXPECT_THROW(CreateClaimedFolder(folder), EKVRError);
  EXPECT_THAT(Names(dir.path()), ElementsAre("{A}"));
}

// Temporary names beside a file: claimed, told apart from the user's files, and short beside
// a name of any length the file system holds.
TEST_F(ClaimedFoldersTest, TemporaryNamesBesideAFileAreShortAndClaimed) {
  // 4 + 2 * 62 + 2 * 60 bytes: "é" (two bytes) straddles the 64th byte.
  const std::string name = "abc." + std::string(60, 'x') + "\xc3\xa9" + std::string(180, 'y');
  const std::string file = dir.str(name);
  // The new folder is hidden and sits beside the file. Here its name keeps the file name's first
  // 64 bytes, then ".kvr-", the empty tag and six letters or digits.
  const std::string folder = MakeClaimedFolderBeside(file, "");
  // On failure the helper returns an empty path and leaves errno set.
  ASSERT_FALSE(folder.empty()) << std::strerror(errno);
  const std::string folderName = Utf8Of(Utf8Path(folder).filename());
  EXPECT_THAT(folderName, testing::MatchesRegex("\\.abc\\.x{60}\\.kvr-[A-Za-z0-9]{6}"));
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(fs::is_regular_file(OwnerFileOf(folder)));

  std::string path;
  // The file's descriptor is returned and its path comes back through the last argument. The tag
  // "sha256-" follows ".kvr-".
  const int fd = MakeClaimedFileBeside(dir.str("out.kvrmeridon"), "sha256-", path);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  platform::CloseFile(fd);
  EXPECT_THAT(Utf8Of(Utf8Path(path).filename()),
              testing::MatchesRegex("\\.out\\.kvrmeridon\\.kvr-sha256-[A-Za-z0-9]{6}"));
  EXPECT_TRUE(fs::is_regular_file(OwnerFileOf(path)));
  RemoveClaimedFolder(folder);
  RemoveClaimedFolder(path);
  EXPECT_THAT(Names(dir.path()), ::testing::IsEmpty());
  // When the parent folder is missing, the result is an empty path with errno ENOENT.
  EXPECT_EQ(MakeClaimedFolderBeside(dir.str("missing/out.kvrmeridon"), "probe-"), "");
  EXPECT_EQ(errno, ENOENT);

  struct Case {
    std::string name;
    bool isTemporary;
  };
  // A temporary name begins with a dot and a stem, then has ".kvr-", an optional tag such as
  // "sha256-" or "probe-", and exactly six letters or digits, with nothing after. A name with no
  // stem, with "SHA-" as the tag, or ending in ".owner" is not temporary. Only the last ".kvr-"
  // counts.
  const Case cases[] = {
      {".out.kvrmeridon.kvr-Ab12Cd", true},
      {".out.kvrmeridon.kvr-sha256-Ab12Cd", true},
      {".kvr-probe-Ab12Cd", false},
      {".out.kvr-probe-Ab12Cd", true},
      {"out.kvrmeridon.kvr-Ab12Cd", false},
      {".out.kvrmeridon.kvr-Ab12C", false},
      {".out.kvrmeridon.kvr-Ab_2Cd", false},
      {".out.kvrmeridon.kvr-SHA-Ab12Cd", false},
      {".out.kvrmeridon.sha256-Ab12Cd", false},
      {".out.kvr-x.kvrmeridon.kvr-Ab12Cd", true},
      {".out.kvrmeridon.kvr-Ab12Cd.owner", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsClaimedNameBeside(c.name), c.isTemporary) << c.name;
}

}  // namespace
}  // namespace kvr
