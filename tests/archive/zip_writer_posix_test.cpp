// The zip writer against POSIX-only ways to fail a write: the /dev/full device and a file size
// limit (setrlimit in a forked child).
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "archive/deflate_pool.h"
#include "archive/parallel_deflate.h"
#include "archive/zip_error.h"
#include "archive/zip_writer.h"
#include "archive_test_support.h"
#include "support/case_fixture.h"

namespace kvr {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::JsonLikeText;
using testing::TTempDir;

TEST(TZipWriter, FullDiskIsAnErrorThatStays) {
  const int fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  TZipWriter zip(fd, "/dev/full");
  // More than the write buffer, so the write reaches the device at once.
  const std::string random = [] {
    std::string bytes;
    uint32_t state = 1;
    for (int i = 0; i < 3 << 20; ++i)
      bytes.push_back(static_cast<char>((state = state * 1103515245u + 12345u) >> 24));
    return bytes;
  }();
  try {
    zip.AddBytes("media/a.bin", random);
    ADD_FAILURE() << "a write to a full disk succeeded";
  } catch (const EZipError& error) {
    EXPECT_STREQ(error.what(), "cannot write \"/dev/full\": No space left on device");
  }
  try {
    zip.Finish();
    ADD_FAILURE() << "a failed archive finished";
  } catch (const EZipError& error) {
    EXPECT_STREQ(error.what(), "cannot write \"/dev/full\": No space left on device");
  }
  EXPECT_FALSE(zip.isFinished());
}

TEST(TZipWriter, FullDiskDuringAStreamedEntryLeavesNoThread) {
  const int threadsBefore = testing::ThreadCount();
  {
    const int fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    TZipWriter zip(fd, "/dev/full");
    TDeflatePool pool(3);
    try {
      TZipDeflatedEntry entry(zip, "data/export.js", pool, {.blockSize = 64 * 1024});
      const std::string text = JsonLikeText(1 << 20);
      for (int i = 0; i < 64; ++i) entry.Write(text);
      entry.Close();
      ADD_FAILURE() << "a streamed entry on a full disk succeeded";
    } catch (const EZipError& error) {
      EXPECT_THAT(error.what(), HasSubstr("No space left on device"));
    }
    EXPECT_THROW(zip.Finish(), EZipError);
  }
  EXPECT_EQ(testing::ThreadCount(), threadsBefore);
}

// A file size limit makes write fail with EFBIG once SIGXFSZ is ignored. Run in a child so
// the limit binds nothing else; the child reports through its exit code.
TEST(TZipWriter, FileSizeLimitIsAnError) {
  TTempDir dir;
  const fs::path path = dir.path() / "limited.zip";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1 << 20, 1 << 20};
    setrlimit(RLIMIT_FSIZE, &limit);
    try {
      TZipWriter zip(path);
      TDeflatePool pool(2);
      TZipDeflatedEntry entry(zip, "data/export.js", pool, {.level = 0, .blockSize = 256 * 1024});
      std::string random;
      uint32_t state = 3;
      for (int i = 0; i < 4 << 20; ++i)
        random.push_back(static_cast<char>((state = state * 1103515245u + 12345u) >> 24));
      entry.Write(random);
      entry.Close();
      zip.Finish();
      _exit(1);
    } catch (const EZipError& error) {
      _exit(std::string(error.what()).find("File too large") != std::string::npos ? 0 : 2);
    } catch (...) {
      _exit(3);
    }
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no error, 2: wrong message, 3: wrong exception type";
}

}  // namespace
}  // namespace kvr
