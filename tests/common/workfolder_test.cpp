#include "common/workfolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>

#include "common/errors.h"
#include "support/case_fixture.h"
#include "platform/utf8_path.h"

namespace kvr {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TTempDir;
using testing::WriteFile;

// Sets environment variables for one test and restores them afterwards.
class TEnvironment {
 public:
  ~TEnvironment() {
    for (const auto& [name, value] : FSaved) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }
  void Set(const std::string& name, const char* value) {
    if (!FSaved.count(name)) {
      const char* old = std::getenv(name.c_str());
      FSaved[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value)
      setenv(name.c_str(), value, 1);
    else
      unsetenv(name.c_str());
  }
  // Removes every spelling of "temp" and TMPDIR.
  void ClearTemp() {
    for (const char* name : {"TEMP", "temp", "Temp", "TMPDIR"}) Set(name, nullptr);
  }

 private:
  std::map<std::string, std::optional<std::string>> FSaved;
};

mode_t ModeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(TempFolder, TempIsLookedUpWithoutRegardToCase) {
  TEnvironment env;
  env.ClearTemp();
  env.Set("TMPDIR", "/from/tmpdir");
  env.Set("tEmP", "/from/temp");
  EXPECT_EQ(TempFolder(), "/from/temp");
  env.Set("tEmP", nullptr);
  env.Set("TEMP", "/upper/temp");
  EXPECT_EQ(TempFolder(), "/upper/temp");
}

TEST(TempFolder, FallsBackToTmpdirThenTmp) {
  TEnvironment env;
  env.ClearTemp();
  env.Set("TMPDIR", "/from/tmpdir");
  EXPECT_EQ(TempFolder(), "/from/tmpdir");
  env.Set("TEMP", "");  // an empty value counts as unset
  EXPECT_EQ(TempFolder(), "/from/tmpdir");
  env.Set("TMPDIR", nullptr);
  EXPECT_EQ(TempFolder(), "/tmp");
}

TEST(GetWorkFolder, TwoNamesGiveOwnerOnlySiblingsBelowKavrane) {
  TTempDir dir;
  TEnvironment env;
  env.ClearTemp();
  env.Set("TEMP", dir.str("nested/temp").c_str());  // a missing temp folder is created

  const std::string a = GetWorkFolder("{A}");
  const std::string b = GetWorkFolder("{B}");
  EXPECT_EQ(a, dir.str("nested/temp") + "/Kavrane/{A}");
  EXPECT_EQ(b, dir.str("nested/temp") + "/Kavrane/{B}");
  EXPECT_TRUE(fs::is_directory(a));
  EXPECT_TRUE(fs::is_directory(b));
  EXPECT_EQ(ModeOf(dir.path() / "nested/temp/Kavrane"), 0700u);
  EXPECT_EQ(ModeOf(a), 0700u);
  EXPECT_EQ(ModeOf(b), 0700u);
}

TEST(GetWorkFolder, NarrowsAnExistingFolderToOwnerOnly) {
  TTempDir dir;
  TEnvironment env;
  env.ClearTemp();
  env.Set("TEMP", dir.str().c_str());
  fs::create_directories(dir.path() / "Kavrane/{A}");
  chmod(dir.str("Kavrane").c_str(), 0777);
  chmod(dir.str("Kavrane/{A}").c_str(), 0755);
  GetWorkFolder("{A}");
  EXPECT_EQ(ModeOf(dir.path() / "Kavrane"), 0700u);
  EXPECT_EQ(ModeOf(dir.path() / "Kavrane/{A}"), 0700u);
}

TEST(GetWorkFolder, RefusesAKavraneLinkAndNamesThatLeaveTheFolder) {
  TTempDir dir;
  TEnvironment env;
  env.ClearTemp();
  env.Set("TEMP", dir.str().c_str());
  fs::create_directory(dir.path() / "elsewhere");
  fs::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "Kavrane");
  EXPECT_THROW(GetWorkFolder("{A}"), EKVRError);
  EXPECT_FALSE(fs::exists(dir.path() / "elsewhere/{A}"));

  fs::remove(dir.path() / "Kavrane");
  for (const char* name : {"", ".", "..", "../x", "a/b"})
    EXPECT_THROW(GetWorkFolder(name), EKVRError) << name;
}

TEST(CreateFolderPath, CreatesEveryMissingFolderAndKeepsAnExistingOne) {
  TTempDir dir;
  CreateFolderPath(dir.str("a/b/c"));
  EXPECT_TRUE(fs::is_directory(dir.path() / "a/b/c"));
  WriteFile(dir.path() / "a/b/c/keep.txt", "x");
  CreateFolderPath(dir.str("a/b/c"));
  EXPECT_EQ(ReadFile(dir.path() / "a/b/c/keep.txt"), "x");
  CreateFolderPath(dir.str("a/b/c/keep.txt/d"));  // fails quietly
}

class CopyFolderTreeTest : public ::testing::Test {
 protected:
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
  ASSERT_TRUE(CopyFolderTree(Utf8Of(source), dir.str("Y")));
  EXPECT_EQ(ReadFile(dir.path() / "Y/{A}/1.jpg"), "one");
  EXPECT_EQ(ReadFile(dir.path() / "Y/{A}/.hidden"), "dot");
  EXPECT_EQ(ReadFile(dir.path() / "Y/{A}/sub/deeper/2.jpg"), "two");

  // Copying again replaces existing files.
  WriteFile(source / "1.jpg", "new");
  ASSERT_TRUE(CopyFolderTree(Utf8Of(source) + "/", dir.str("Y")));
  EXPECT_EQ(ReadFile(dir.path() / "Y/{A}/1.jpg"), "new");
  EXPECT_FALSE(fs::exists(dir.path() / "Y/1.jpg"));
}

TEST_F(CopyFolderTreeTest, LinksOutOfTheTreeAreNotFollowed) {
  fs::create_symlink(dir.path() / "secret.txt", source / "escape.txt");
  fs::create_directory_symlink(dir.path(), source / "escape-dir");
  fs::create_symlink(source / "1.jpg", source / "alias.jpg");
  ASSERT_TRUE(CopyFolderTree(Utf8Of(source), dir.str("Y")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "Y/{A}/escape.txt")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "Y/{A}/escape-dir")));
  // A link to a file inside the tree arrives as a plain copy of that file.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.path() / "Y/{A}/alias.jpg")));
  EXPECT_EQ(ReadFile(dir.path() / "Y/{A}/alias.jpg"), "one");
}

TEST_F(CopyFolderTreeTest, NeverWritesThroughALinkInTheDestination) {
  fs::create_directories(dir.path() / "Y/{A}");
  fs::create_symlink(dir.path() / "secret.txt", dir.path() / "Y/{A}/1.jpg");
  fs::create_directory_symlink(dir.path(), dir.path() / "Y/{A}/sub");
  CopyFolderTree(Utf8Of(source), dir.str("Y"));
  EXPECT_EQ(ReadFile(dir.path() / "secret.txt"), "outside");
  EXPECT_FALSE(fs::exists(dir.path() / "deeper"));
  EXPECT_EQ(ReadFile(dir.path() / "Y/{A}/1.jpg"), "one");
}

TEST_F(CopyFolderTreeTest, CopiesASingleFileIntoTheFolder) {
  ASSERT_TRUE(CopyFolderTree(Utf8Of(source / "1.jpg"), dir.str("Y")));
  EXPECT_EQ(ReadFile(dir.path() / "Y/1.jpg"), "one");
}

TEST_F(CopyFolderTreeTest, FailsForAMissingSourceOrDestinationAndACopyIntoItself) {
  EXPECT_FALSE(CopyFolderTree(dir.str("missing"), dir.str("Y")));
  EXPECT_FALSE(CopyFolderTree(Utf8Of(source), dir.str("missing")));
  EXPECT_FALSE(CopyFolderTree(Utf8Of(source), Utf8Of(source / "sub")));
  EXPECT_FALSE(fs::exists(source / "sub/{A}"));
}

TEST(PathToFileURL, PrefixesTheAbsolutePathWithoutEncoding) {
  struct Case {
    std::string_view in, out;
  };
  const Case cases[] = {
      {"/tmp/a b/1.jpg", "file:///tmp/a b/1.jpg"},
      {"/x/%20/#", "file:///x/%20/#"},
      {"/a\\\\b", "file:///a//b"},
  };
  for (const auto& c : cases) EXPECT_EQ(PathToFileURL(c.in), c.out) << c.in;
  EXPECT_EQ(PathToFileURL("rel/1.jpg"), "file://" + fs::current_path().string() + "/rel/1.jpg");
}

}  // namespace
}  // namespace kvr
