// Folders and their names: created private, listed, removed whole, with names in UTF-8.
#include "platform/folders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <vector>

#include "platform/system.h"
#include "platform/utf8_path.h"
#include "support/case_fixture.h"

namespace kvr::platform {
namespace {

namespace fs = std::filesystem;
using testing::TTempDir;
using testing::UnicodeName;
using testing::WriteFile;

TEST(Utf8Path, TextAndPathCrossOverUnchanged) {
  const std::string text = "folder/" + UnicodeName + ".txt";
  // The separator in `text` is '/', which is why the generic form is compared and not the native
  // one.
  EXPECT_EQ(GenericUtf8Of(Utf8Path(text)), text);
  EXPECT_EQ(Utf8Of(Utf8Path(text).filename()), UnicodeName + ".txt");
  EXPECT_EQ(Utf8Of(Utf8Path(UnicodeName)), UnicodeName);
}

TEST(Folders, CreateListAndRemoveATreeOfUnicodeNames) {
  TTempDir dir;
  const std::string root = Utf8Of(dir.path() / Utf8Path(UnicodeName));
  // The first creation returns 0. The second returns -1 and sets errno to EEXIST.
  ASSERT_EQ(CreateFolder(root), 0);
  EXPECT_EQ(CreateFolder(root), -1);
  EXPECT_EQ(errno, EEXIST);
  const TEntryInfo info = EntryInfo(root);
  EXPECT_EQ(info.kind, TEntryKind::Folder);
  // A folder just made by CreateFolder is expected to belong to this user and to allow access to
  // its owner only.
  EXPECT_TRUE(info.ours);
  EXPECT_TRUE(info.ownerOnlyAccess);
  EXPECT_EQ(EntryInfo(root + "-missing").kind, TEntryKind::Missing);

  WriteFile(Utf8Path(root) / Utf8Path(UnicodeName + ".jpg"), "picture");
  fs::create_directories(Utf8Path(root) / "sub" / "deeper");
  WriteFile(Utf8Path(root) / "sub" / "deeper" / "read-only.txt", "x");
  // A read-only file deep in the tree, which RemoveTree must still be able to delete.
  fs::permissions(Utf8Path(root) / "sub" / "deeper" / "read-only.txt", fs::perms::owner_read);
  std::vector<std::pair<std::string, TEntryKind>> entries;
  std::string why;
  // ListFolder reports only direct entries: "sub" but not "deeper" or its file, and neither "."
  // nor "..".
  ASSERT_TRUE(ListFolder(
      root, [&](std::string_view name, TEntryKind kind) { entries.emplace_back(name, kind); },
      &why))
      << why;
  // Sorted because the listing order is not fixed.
  std::sort(entries.begin(), entries.end());
  const std::vector<std::pair<std::string, TEntryKind>> expected = {
      {"sub", TEntryKind::Folder}, {UnicodeName + ".jpg", TEntryKind::File}};
  EXPECT_EQ(entries, expected);

  EXPECT_TRUE(RemoveTree(root));
  EXPECT_FALSE(fs::exists(Utf8Path(root)));
  EXPECT_TRUE(RemoveTree(root));  // gone already counts as removed
  // Listing a folder that is gone returns false.
  EXPECT_FALSE(ListFolder(
      root, [](std::string_view, TEntryKind) {}, &why));
}

TEST(Folders, UniqueFoldersAreNew) {
  TTempDir dir;
  std::string first = Utf8Of(dir.path() / ".build-XXXXXX");
  std::string second = first;
  // Both calls start from the same pattern, so only the replaced Xs make the two names differ.
  ASSERT_TRUE(CreateUniqueFolder(first));
  ASSERT_TRUE(CreateUniqueFolder(second));
  EXPECT_NE(first, second);
  EXPECT_TRUE(fs::is_directory(Utf8Path(first)));
  EXPECT_TRUE(fs::is_directory(Utf8Path(second)));
}

TEST(Folders, TheTemporaryFolderIsTempWhenSet) {
  const std::optional<std::string> saved = EnvironmentValue("TEMP");
  SetEnvironmentValue("TEMP", UnicodeName);
  EXPECT_EQ(TempFolder(), UnicodeName);
  // Restores the saved value so that later tests see TEMP as before.
  SetEnvironmentValue("TEMP", saved);
}

}  // namespace
}  // namespace kvr::platform
