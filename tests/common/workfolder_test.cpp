/*
 * Tests how the working folder is found and built. TempFolder picks the temporary folder from the
 * environment. GetWorkFolder creates base/Kavrane/name with owner-only rights and refuses names or
 * links that leave it. CreateFolderPath makes missing folders, CopyFolderTree copies a tree or
 * file without following links out of it, and PathToFileURL makes a file URL. TEnvironment changes
 * environment variables for one test and puts them back when it goes out of scope, so each test
 * creates it before any change.
 */
#include "common/workfolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "common/errors.h"
#include "platform/files.h"
#include "platform/system.h"
#include "platform/utf8_path.h"
#include "support/case_fixture.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace kvr {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TTempDir;
using testing::WriteFile;

// Sets environment variables for one test and restores them afterwards, the last change first
// (on Windows "TEMP" and "temp" are one variable).
class TEnvironment {
 public:
  ~TEnvironment() {
    // Values go back in reverse order, so a name set twice ends with its value from before the
    // first Set. Case-variant spellings that are one variable on Windows also end at the earliest
    // saved value.
    for (auto it = FSaved.rbegin(); it != FSaved.rend(); ++it)
      platform::SetEnvironmentValue(it->first, it->second);
  }
  void Set(const std::string& name, const char* value) {
    // Every call saves the current value, even for a name already changed; nullopt records
    // "unset", and restoring it unsets the variable.
    FSaved.emplace_back(name, platform::EnvironmentValue(name));
    platform::SetEnvironmentValue(name, value ? std::optional<std::string>(value) : std::nullopt);
  }
  // Removes every spelling of "temp" and TMPDIR (and TMP, the system's fallback on Windows).
  void ClearTemp() {
    // Each name goes through Set, so the destructor restores whichever of them existed.
    for (const char* name : {"TEMP", "temp", "Temp", "TMPDIR", "TMP"}) Set(name, nullptr);
  }

 private:
  // Pairs of variable name and prior value, in the order of the changes.
  std::vector<std::pair<std::string, std::optional<std::string>>> FSaved;
};

// The working folder path `base`/Kavrane/`name` as the system writes it.
std::string Below(const std::string& base, const std::string& name) {
  // Joined as paths so the separators match the platform's, since results are compared as strings.
  return Utf8Of(Utf8Path(base) / "Kavrane" / Utf8Path(name));
}

#ifndef _WIN32
mode_t ModeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  // lstat reads a link's own mode, not its target's; the mask drops the file-type bits.
  return info.st_mode & 07777;
}
#endif

TEST(TempFolder, TempIsLookedUpWithoutRegardToCase) {
  TEnvironment env;
  env.ClearTemp();
  env.Set("TMPDIR", "/from/tmpdir");
  env.Set("tEmP", "/from/temp");
  // The mixed-case spelling wins over TMPDIR, so TEMP is matched in any case.
  EXPECT_EQ(TempFolder(), "/from/temp");
  env.Set("tEmP", nullptr);
  env.Set("TEMP", "/upper/temp");
  EXPECT_EQ(TempFolder(), "/upper/temp");
}

#ifndef _WIN32
TEST(TempFolder, FallsBackToTmpdirThenTmp) {
  TEnvironment env;
  env.ClearTemp();
  env.Set("TMPDIR", "/from/tmpdir");
  EXPECT_EQ(TempFolder(), "/from/tmpdir");
  // An empty TEMP is skipped, and TMPDIR still applies.
  env.Set("TEMP", "");  // an empty value counts as unset
  EXPECT_EQ(TempFolder(), "/from/tmpdir");
  env.Set("TMPDIR", nullptr);
  // With neither variable set, "/tmp" is used.
  EXPECT_EQ(TempFolder(), "/tmp");
}
#else
TEST(TempFolder, FallsBackToTheSystemsTemporaryFolder) {
  TEnvironment env;
  env.ClearTemp();
  // TMPDIR is ignored here, and TMP decides.
  env.Set("TMPDIR", "C:\\from\\tmpdir");  // not a Windows name
  env.Set("TMP", "C:\\from\\tmp");        // the system's temporary folder now
  EXPECT_EQ(TempFolder(), "C:\\from\\tmp");
  env.Set("TEMP", "");  // an empty value counts as unset
  EXPECT_EQ(TempFolder(), "C:\\from\\tmp");
}
#endif

TEST(GetWorkFolder, TwoNamesGiveSiblingsBelowKavrane) {
  TTempDir dir;
  TEnvironment env;
  env.ClearTemp();
  const std::string temp = Utf8Of(dir.path() / "nested" / "temp");
  // Neither "nested" nor "temp" exists yet, so GetWorkFolder must create the whole chain.
  env.Set("TEMP", temp.c_str());  // a missing temp folder is created

  const std::string a = GetWorkFolder("{A}");
  const std::string b = GetWorkFolder("{B}");
  EXPECT_EQ(a, Below(temp, "{A}"));
  EXPECT_EQ(b, Below(temp, "{B}"));
  EXPECT_TRUE(fs::is_directory(Utf8Path(a)));
  EXPECT_TRUE(fs::is_directory(Utf8Path(b)));
#ifndef _WIN32
  // Kavrane and each named folder get mode 0700.
  EXPECT_EQ(ModeOf(dir.path() / "nested/temp/Kavrane"), 0700u);
  EXPECT_EQ(ModeOf(a), 0700u);
  EXPECT_EQ(ModeOf(b), 0700u);
#endif
}

#ifndef _WIN32
// POSIX permission bits: a Windows folder takes the access rules of the user's temp folder.
TEST(GetWorkFolder, PosixPermissions_NarrowsAnExistingFolderToOwnerOnly) {
  TTempDir dir;
  TEnvironment env;
  env.ClearTemp();
  env.Set("TEMP", dir.str().c_str());
  fs::create_directories(dir.path() / "Kavrane/{A}");
  // Folders are widened first to show that existing folders are narrowed too, not only new ones.
  chmod(dir.str("Kavrane").c_str(), 0777);
  chmod(dir.str("Kavrane/{A}").c_str(), 0755);
  GetWorkFolder("{A}");
  EXPECT_EQ(ModeOf(dir.path() / "Kavrane"), 0700u);
  EXPECT_EQ(ModeOf(dir.path() / "Kavrane/{A}"), 0700u);
}

// Symbolic links are made here by any user only on POSIX.
TEST(GetWorkFolder, PosixSymlink_RefusesAKavraneLink) {
  TTempDir dir;
  TEnvironment env;
  env.ClearTemp();
  env.Set("TEMP", dir.str().c_str());
  fs::create_directory(dir.path() / "elsewhere");
  // Kavrane is a link elsewhere; the call throws, and nothing is created through the link.
  fs::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "Kavrane");
  EXPECT_THROW(GetWorkFolder("{A}"), EKVRError);
  EXPECT_FALSE(fs::exists(dir.path() / "elsewhere/{A}"));
}
#endif

TEST(GetWorkFolder, RefusesNamesThatLeaveTheFolder) {
  TTempDir dir;
  TEnvironment env;
  env.ClearTemp();
  env.Set("TEMP", dir.str().c_str());
  // Empty names, dot names and names with a separator are all refused. On Windows, backslash,
  // drive-relative and rooted forms are refused too.
  std::vector<std::string> names = {"", ".", "..", "../x", "a/b"};
#ifdef _WIN32
  for (const char* name : {"..\\x", "a\\b", "C:x", "\\x"}) names.push_back(name);
#endif
  for (const std::string& name : names) EXPECT_THROW(GetWorkFolder(name), EKVRError) << name;
  // "../x" would have resolved to dir/x through Kavrane/.., so its absence shows nothing was
  // created.
  EXPECT_FALSE(fs::exists(dir.path() / "x"));
}

TEST(CreateFolderPath, CreatesEveryMissingFolderAndKeepsAnExistingOne) {
  TTempDir dir;
  CreateFolderPath(dir.str("a/b/c"));
  EXPECT_TRUE(fs::is_directory(dir.path() / "a/b/c"));
  WriteFile(dir.path() / "a/b/c/keep.txt", "x");
  CreateFolderPath(dir.str("a/b/c"));
  EXPECT_EQ(ReadFile(dir.path() / "a/b/c/keep.txt"), "x");
  // A file stands in the path, so creation fails; the test checks only that no exception escapes.
  CreateFolderPath(dir.str("a/b/c/keep.txt/d"));  // fails quietly
}

class CopyFolderTreeTest : public ::testing::Test {
 protected:
  // Source tree {A} holds a plain file, a dot file and a nested file. Y is an empty destination,
  // and secret.txt lies outside the source as a target for the link tests.
  void SetUp() override {
    source = dir.path() / "{A}";
    fs::create_directories(source / "sub/deeper");
    fs::create_directories(dir.path() / "Y");
    WriteFile(source / "1.jpg", "one");
    WriteFile(source / ".hidden", "dot");
    WriteFile(source / "sub/deeper/2.jpg", "two");
    WriteFile(dir.path() / "secret.txt", "outside");
  }
  TTempDir dir;
  fs::path source;
};

TEST_F(CopyFolderTreeTest, CopiesTheWholeTreeUnderItsLastComponent) {
  // The copy lands in Y/{A}, named after the source's last component.
  ASSERT_TRUE(CopyFolderTree(Utf8Of(source), dir.str("Y")));
  EXPECT_EQ(ReadFile(dir.path() / "Y/{A}/1.jpg"), "one");
  EXPECT_EQ(ReadFile(dir.path() / "Y/{A}/.hidden"), "dot");
  EXPECT_EQ(ReadFile(dir.path() / "Y/{A}/sub/deeper/2.jpg"), "two");

  // Copying again replaces existing files.
  WriteFile(source / "1.jpg", "new");
  // A trailing slash still copies under {A}; the check on Y/1.jpg shows the contents were not
  // poured into Y.
  ASSERT_TRUE(CopyFolderTree(Utf8Of(source) + "/", dir.str("Y")));
  EXPECT_EQ(ReadFile(dir.path() / "Y/{A}/1.jpg"), "new");
  EXPECT_FALSE(fs::exists(dir.path() / "Y/1.jpg"));
}

#ifndef _WIN32
// Symbolic links are made here by any user only on POSIX.
TEST_F(CopyFolderTreeTest, PosixSymlink_LinksOutOfTheTreeAreNotFollowed) {
  // Three links: to a file outside, to a folder outside, and to a file inside.
  fs::create_symlink(dir.path() / "secret.txt", source / "escape.txt");
  fs::create_directory_symlink(dir.path(), source / "escape-dir");
  fs::create_symlink(source / "1.jpg", source / "alias.jpg");
  ASSERT_TRUE(CopyFolderTree(Utf8Of(source), dir.str("Y")));
  // symlink_status counts a copied link as existing even if its target is missing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "Y/{A}/escape.txt")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "Y/{A}/escape-dir")));
  // A link to a file inside the tree arrives as a plain copy of that file.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.path() / "Y/{A}/alias.jpg")));
  EXPECT_EQ(ReadFile(dir.path() / "Y/{A}/alias.jpg"), "one");
}

TEST_F(CopyFolderTreeTest, PosixSymlink_NeverWritesThroughALinkInTheDestination) {
  fs::create_directories(dir.path() / "Y/{A}");
  // The destination is seeded with links pointing outside. The copy must replace them rather than
  // write through them.
  fs::create_symlink(dir.path() / "secret.txt", dir.path() / "Y/{A}/1.jpg");
  fs::create_directory_symlink(dir.path(), dir.path() / "Y/{A}/sub");
  CopyFolderTree(Utf8Of(source), dir.str("Y"));
  EXPECT_EQ(ReadFile(dir.path() / "secret.txt"), "outside");
  // "deeper" would appear in dir if the linked "sub" were followed.
  EXPECT_FALSE(fs::exists(dir.path() / "deeper"));
  EXPECT_EQ(ReadFile(dir.path() / "Y/{A}/1.jpg"), "one");
}
#endif

TEST_F(CopyFolderTreeTest, CopiesASingleFileIntoTheFolder) {
  // A file as the source goes straight into Y, with no folder around it.
  ASSERT_TRUE(CopyFolderTree(Utf8Of(source / "1.jpg"), dir.str("Y")));
  EXPECT_EQ(ReadFile(dir.path() / "Y/1.jpg"), "one");
}

TEST_F(CopyFolderTreeTest, FailsForAMissingSourceOrDestinationAndACopyIntoItself) {
  EXPECT_FALSE(CopyFolderTree(dir.str("missing"), dir.str("Y")));
  EXPECT_FALSE(CopyFolderTree(Utf8Of(source), dir.str("missing")));
  // Copying into the source's own subfolder is refused before anything is created.
  EXPECT_FALSE(CopyFolderTree(Utf8Of(source), Utf8Of(source / "sub")));
  EXPECT_FALSE(fs::exists(source / "sub/{A}"));
}

TEST(PathToFileURL, PrefixesTheAbsolutePathWithoutEncoding) {
  struct Case {
    std::string_view in, out;
  };
  // Backslashes become slashes and nothing is percent-encoded; doubled separators stay doubled.
  const Case cases[] = {
#ifdef _WIN32
      {"C:\\Temp\\a b\\1.jpg", "file:///C:/Temp/a b/1.jpg"},
      {"C:\\x\\%20\\#", "file:///C:/x/%20/#"},
      {"C:\\a\\\\b", "file:///C:/a//b"},
      {"C:/Temp/1.jpg", "file:///C:/Temp/1.jpg"},
#else
      {"/tmp/a b/1.jpg", "file:///tmp/a b/1.jpg"},
      {"/x/%20/#", "file:///x/%20/#"},
      {"/a\\\\b", "file:///a//b"},
#endif
  };
  for (const auto& c : cases) EXPECT_EQ(PathToFileURL(c.in), c.out) << c.in;
  const std::u8string current = fs::current_path().generic_u8string();
  const std::string prefix = current.front() == u8'/' ? "file://" : "file:///";
  EXPECT_EQ(PathToFileURL("rel/1.jpg"),
            prefix + std::string(current.begin(), current.end()) + "/rel/1.jpg");
}

}  // namespace
}  // namespace kvr
