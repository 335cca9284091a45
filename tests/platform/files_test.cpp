// Files by descriptor and by name, the same on every system.
#include "platform/files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "common/file_descriptor.h"
#include "platform/folders.h"
#include "platform/utf8_path.h"
#include "support/case_fixture.h"
#include "support/program_run.h"

namespace kvr::platform {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TTempDir;
using testing::UnicodeName;
using testing::WriteFile;

std::string Joined(const TTempDir& dir, const std::string& name) {
  return Utf8Of(dir.path() / Utf8Path(name));
}

// Trace of the writes below: after "0123456789" the position is 10, and neither ReadAt nor WriteAt
// moves it. So "ab" fills offsets 10 and 11, "XY" replaces "45" at offsets 4 and 5, and "c" lands
// at 12, giving 13 bytes of "0123XY6789abc".
TEST(Files, WriteReadAndReadAtAndWriteAtWhichLeaveThePositionAlone) {
  TTempDir dir;
  const std::string path = Joined(dir, UnicodeName + ".bin");
  {
    // OpenExclusive must succeed on this fresh name, and the same flag on the now existing file is
    // expected to fail with EEXIST further down.
    TFd fd(OpenFile(path, OpenReadWrite | OpenCreate | OpenExclusive));
    ASSERT_GE(fd.get(), 0) << std::strerror(errno);
    ASSERT_TRUE(WriteAll(fd.get(), "0123456789", 10));
    char piece[4] = {};
    ASSERT_EQ(ReadAt(fd.get(), piece, 3, 2), 3);
    EXPECT_EQ(std::string(piece, 3), "234");
    ASSERT_TRUE(WriteAll(fd.get(), "ab", 2));  // still at the end
    ASSERT_EQ(WriteAt(fd.get(), "XY", 2, 4), 2);
    ASSERT_TRUE(WriteAll(fd.get(), "c", 1));  // still at the end
    uint64_t size = 0;
    ASSERT_TRUE(FileSize(fd.get(), size));
    // 10 + 2 + 1 = 13. Had ReadAt or WriteAt moved the position, "ab" or "c" would overwrite
    // earlier bytes and the size would be smaller.
    EXPECT_EQ(size, 13u);
    EXPECT_TRUE(IsRegularFile(fd.get()));
    EXPECT_EQ(SyncFile(fd.get()), 0);
    EXPECT_TRUE(fd.Close());
  }
  EXPECT_EQ(ReadFile(Utf8Path(path)), "0123XY6789abc");
  // Each errno check follows its failing call directly, since a later call may overwrite errno.
  EXPECT_EQ(OpenFile(path, OpenWrite | OpenCreate | OpenExclusive), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(OpenFile(Joined(dir, "missing"), OpenRead), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST(Files, AppendingLandsAtTheEndAndTruncatingEmpties) {
  TTempDir dir;
  const std::string path = Joined(dir, "report.jsonl");
  WriteFile(Utf8Path(path), "one\n");
  {
    const TFd fd(OpenFile(path, OpenWrite | OpenAppend | OpenCreate));
    ASSERT_GE(fd.get(), 0);
    ASSERT_TRUE(WriteAll(fd.get(), "two\n", 4));
  }
  EXPECT_EQ(ReadFile(Utf8Path(path)), "one\ntwo\n");
  { const TFd fd(OpenFile(path, OpenWrite | OpenTruncate)); }
  EXPECT_EQ(ReadFile(Utf8Path(path)), "");
}

TEST(Files, UniqueAndUnnamedFilesLeaveNothingBehind) {
  TTempDir dir;
  std::set<std::string> names;
  for (int i = 0; i < 5; ++i) {
    // The pattern is rebuilt on each pass because CreateUniqueFile replaces the Xs in the string
    // it is given.
    std::string pattern = Joined(dir, ".name-XXXXXX");
    const TFd fd(CreateUniqueFile(pattern));
    ASSERT_GE(fd.get(), 0);
    // The same length but different text means the six Xs were replaced in place, not removed or
    // extended.
    EXPECT_EQ(pattern.size(), Joined(dir, ".name-XXXXXX").size());
    EXPECT_NE(pattern, Joined(dir, ".name-XXXXXX"));
    names.insert(pattern);
  }
  EXPECT_EQ(names.size(), 5u);
  // The named files are removed here, so the emptiness check at the end judges only the unnamed
  // and scratch files.
  for (const std::string& name : names) EXPECT_EQ(RemoveFile(name), 0);
  {
    // The unnamed file is written and read back at offset 0, yet after it is closed no entry may
    // remain in the folder.
    const TFd fd(OpenUnnamedFile(Utf8Of(dir.path())));
    ASSERT_GE(fd.get(), 0);
    ASSERT_TRUE(WriteAll(fd.get(), "spool", 5));
    char back[5] = {};
    EXPECT_EQ(ReadAt(fd.get(), back, 5, 0), 5);
  }
  {
    const TFd scratch(OpenScratchFile());
    EXPECT_GE(scratch.get(), 0);
  }
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(Files, ReplaceLinkOrCopyAndRemove) {
  TTempDir dir;
  const std::string old = Joined(dir, "package.kvrmeridon");
  const std::string fresh = Joined(dir, UnicodeName + ".new");
  WriteFile(Utf8Path(old), "old");
  WriteFile(Utf8Path(fresh), "new");
  // Replacing an existing target returns 0 and the source name disappears.
  ASSERT_EQ(RenameReplacing(fresh, old), 0);
  EXPECT_EQ(ReadFile(Utf8Path(old)), "new");
  EXPECT_FALSE(fs::exists(Utf8Path(fresh)));

  std::string why;
  const std::string copy = Joined(dir, "copy " + UnicodeName);
  // Either Shared or Copied is accepted. In both cases the copy must read "new", and `why` carries
  // the reason shown on failure.
  const TShareOutcome outcome = LinkOrCopyFile(old, copy, &why);
  EXPECT_TRUE(outcome == TShareOutcome::Shared || outcome == TShareOutcome::Copied) << why;
  EXPECT_EQ(ReadFile(Utf8Path(copy)), "new");
  // A second call onto the name that now exists reports Exists.
  EXPECT_EQ(LinkOrCopyFile(old, copy, &why), TShareOutcome::Exists);
  EXPECT_EQ(LinkOrCopyFile(Joined(dir, "missing"), Joined(dir, "x"), &why), TShareOutcome::Failed);

  EXPECT_EQ(RemoveFile(copy), 0);
  // Removing the same name twice fails the second time with -1 and ENOENT.
  EXPECT_EQ(RemoveFile(copy), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST(Files, StreamsAndFreeSpace) {
  TTempDir dir;
  const std::string path = Joined(dir, UnicodeName + ".txt");
  std::FILE* stream = OpenStream(path, "wb");
  ASSERT_NE(stream, nullptr);
  std::fputs("text", stream);
  std::fclose(stream);
  EXPECT_EQ(ReadFile(Utf8Path(path)), "text");
  uint64_t free = 0;
  EXPECT_TRUE(FreeSpace(Utf8Of(dir.path()), free));
  EXPECT_GT(free, 0u);
  // 255 is the lowest maximum name length the test accepts.
  EXPECT_GE(MaxNameLength(Utf8Of(dir.path())), 255);
  EXPECT_TRUE(IsExecutableFile(testing::BuiltProgram("kvr-test-child")));
  EXPECT_FALSE(IsExecutableFile(Utf8Of(dir.path())));
}

}  // namespace
}  // namespace kvr::platform
