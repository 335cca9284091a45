/*
 * Tests finding and copying files for case export. TFolderIndex lists a folder's plain files and
 * finds names ignoring ASCII letter case while preferring an exact spelling. ShareOrCopyFile
 * copies one file without replacing an existing target, and ShareOrCopyTree copies a folder
 * recursively, reporting each file to a callback. Symbolic-link cases run only on POSIX, and each
 * test works inside its own TTempDir.
 */
#include "export/case_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "platform/utf8_path.h"
#include "support/case_fixture.h"

namespace kvr {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TTempDir;
using testing::WriteFile;

TEST(TFolderIndex, FindsNamesIgnoringAsciiCaseAndPrefersTheExactSpelling) {
  TTempDir dir;
  WriteFile(dir.path() / "Photo.JPG", "1");
  WriteFile(dir.path() / "a.jpg", "2");
#ifdef _WIN32
  // Windows' file names ignore letter case: "A.jpg" would be "a.jpg" again. The index is made
  // from the names as a zip archive's directory may give them.
  const TFolderIndex index(dir.str(), {{"Photo.JPG"}, {"a.jpg"}, {"A.jpg"}});
#else
  // On POSIX, "a.jpg" and "A.jpg" are separate files, which gives the three entries checked next.
  WriteFile(dir.path() / "A.jpg", "3");
  const TFolderIndex index(dir.str());
#endif
  ASSERT_EQ(index.Size(), 3u);
  struct Case {
    std::string_view name, found;
  };
  // Each case pairs a searched name with the spelling expected back, or empty for no match.
  // "photo.jp" and the trailing space show that the whole name must match, with no prefix matching
  // or trimming.
  const Case cases[] = {{"photo.jpg", "Photo.JPG"},
                        {"PHOTO.jpg", "Photo.JPG"},
                        {"a.jpg", "a.jpg"},
                        {"A.jpg", "A.jpg"},
                        {"A.JPG", "A.jpg"},
                        {"photo.jp", ""},
                        {"", ""},
                        {"Photo.JPG ", ""}};
  for (const auto& c : cases) {
    const size_t entry = index.Find(c.name);
    // Find returns npos when nothing matches, and that maps to the expected empty spelling.
    EXPECT_EQ(entry == TFolderIndex::npos ? "" : index.Name(entry), c.found) << c.name;
  }
  // Names equal apart from letter case share a group: a.jpg and A.jpg group together, while
  // Photo.JPG is in another group.
  EXPECT_EQ(index.Group(index.Find("a.jpg")), index.Group(index.Find("A.jpg")));
  EXPECT_NE(index.Group(index.Find("a.jpg")), index.Group(index.Find("photo.jpg")));
  // PathOf joins the folder with the stored spelling, not with the spelling that was searched.
  EXPECT_EQ(index.PathOf(index.Find("photo.jpg")), Utf8Of(dir.path() / "Photo.JPG"));
}

#ifndef _WIN32
// Symbolic links are made here by any user only on POSIX.
TEST(TFolderIndex, PosixSymlink_OnlyPlainFilesOfTheFolderItselfMatch) {
  TTempDir dir;
  fs::create_directory(dir.path() / "sub");
  WriteFile(dir.path() / "sub" / "inner.jpg", "x");
  WriteFile(dir.path() / "outside.jpg", "x");
  fs::create_symlink(dir.path() / "outside.jpg", dir.path() / "link.jpg");
  const TFolderIndex index(dir.str());
  // Only direct plain files count. A subfolder, a file inside it, a link, dot entries and names
  // with path parts are all expected to be absent, even when they would reach an existing file.
  for (const char* name : {"sub", "sub/inner.jpg", "link.jpg", ".", "..", "../outside.jpg",
                           "./outside.jpg", "/outside.jpg"})
    EXPECT_FALSE(index.Contains(name)) << name;
  EXPECT_TRUE(index.Contains("outside.jpg"));
  // A folder that does not exist gives an empty index rather than an error.
  EXPECT_EQ(TFolderIndex(dir.str("missing")).Size(), 0u);
}
#endif

TEST(ShareOrCopyFile, CopiesOnceAndNeverReplaces) {
  TTempDir dir;
  WriteFile(dir.path() / "a", "first");
  WriteFile(dir.path() / "b", "second");
  fs::create_directory(dir.path() / "out");
  EXPECT_EQ(ShareOrCopyFile(dir.str("a"), dir.str("out/x")), TCopyOutcome::Copied);
  // A second copy to the same target reports Exists and keeps the first content, as the read-back
  // of "first" confirms.
  EXPECT_EQ(ShareOrCopyFile(dir.str("b"), dir.str("out/x")), TCopyOutcome::Exists);
  EXPECT_EQ(ReadFile(dir.path() / "out" / "x"), "first");
  std::string why;
  // A missing source gives Failed, fills the optional reason string and creates no target.
  EXPECT_EQ(ShareOrCopyFile(dir.str("missing"), dir.str("out/y"), &why), TCopyOutcome::Failed);
  EXPECT_FALSE(why.empty());
  EXPECT_FALSE(fs::exists(dir.path() / "out" / "y"));
}

#ifndef _WIN32
// Symbolic links are made here by any user only on POSIX.
TEST(ShareOrCopyTree, PosixSymlink_CopiesFilesAndFoldersButNoLinks) {
  TTempDir dir;
  fs::create_directories(dir.path() / "case" / "sub");
  WriteFile(dir.path() / "case" / "database.sqlite", "db");
  WriteFile(dir.path() / "case" / "sub" / "deep.jpg", "deep");
  WriteFile(dir.path() / "secret", "s");
  fs::create_symlink(dir.path() / "secret", dir.path() / "case" / "link");
  std::set<std::string> heard;
  // The callback gets each path relative to the source folder together with its outcome. The link
  // is expected to be skipped without being reported.
  ShareOrCopyTree(dir.str("case"), dir.str("pkg/media"),
                  [&](const std::string& path, TCopyOutcome outcome, const std::string&) {
                    EXPECT_EQ(outcome, TCopyOutcome::Copied) << path;
                    heard.insert(path);
                  });
  EXPECT_EQ(heard, (std::set<std::string>{"database.sqlite", "sub/deep.jpg"}));
  EXPECT_EQ(ReadFile(dir.path() / "pkg" / "media" / "database.sqlite"), "db");
  EXPECT_EQ(ReadFile(dir.path() / "pkg" / "media" / "sub" / "deep.jpg"), "deep");
  // symlink_status looks at the entry itself, so this shows that no link was created at all.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "pkg" / "media" / "link")));
}
#endif

}  // namespace
}  // namespace kvr
