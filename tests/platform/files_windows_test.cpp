// What only Windows does with files: names it refuses, files that another program holds open,
// paths beyond MAX_PATH. Built into the Windows test suite only.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "common/file_descriptor.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/utf8_path.h"
#include "support/case_fixture.h"
#include "support/program_run.h"

namespace kvr::platform {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TTempDir;
using testing::WriteFile;

// Each case gives a name and whether SystemTakesFileName should accept it. Device names are
// refused in any letter case and with any extension ("Aux.txt", "nul.tar.gz", "COM1 .log").
// "console", "com10" and "contact.con" are accepted, as the stem before the first dot is not
// itself a device name.
TEST(SystemTakesFileName, WindowsRefusesDeviceNamesTrailingDotsAndBlanksAndItsReservedCharacters) {
  struct Case {
    std::string name;
    bool taken;
  };
  const Case cases[] = {
      {"photo.jpg", true},    {"con", false},
      {"CON", false},         {"Aux.txt", false},
      {"nul.tar.gz", false},  {"COM1", false},
      {"lpt9.log", false},    {"COM1 .log", false},
      {"com\xC2\xB9", false}, {"conin$", false},
      {"console", true},      {"com10", true},
      {"contact.con", true},  {"name.", false},
      {"name ", false},       {"a:b", false},
      {"a*b", false},         {"a?b", false},
      {"a\"b", false},        {"a<b", false},
      {"a>b", false},         {"a|b", false},
      {"a\\b", false},        {"tab\there", false},
      {".hidden", true},      {"\xC3\xA9t\xC3\xA9", true},
      {"..", false},
  };
  // The failing name is printed so one bad case is told apart from the rest.
  for (const Case& c : cases) EXPECT_EQ(SystemTakesFileName(c.name), c.taken) << c.name;
}

// A viewer that has the old package open: Windows does not let it be replaced, and says so.
TEST(RenameReplacing, AFileThatAnotherProgramHoldsOpenIsNotReplaced) {
  TTempDir dir;
  const std::string held = Utf8Of(dir.path() / "package.kvrmeridon");
  const std::string fresh = Utf8Of(dir.path() / "package.new");
  WriteFile(Utf8Path(held), "old");
  WriteFile(Utf8Path(fresh), "new");
  const std::string outFile = Utf8Of(dir.path() / "out");
  // The child's standard output goes to this file, where the test polls for "ready".
  const TFd out(OpenFile(outFile, OpenWrite | OpenCreate | OpenTruncate));
  TChildOptions options;
  options.outputFd = out.get();
  // In "hold" mode the child opens `held` with an ifstream, prints "ready" and waits with the file
  // still open.
  TChildProcess holder(testing::BuiltProgram("kvr-test-child"), {"kvr-test-child", "hold", held},
                       options);
  // Polls up to 600 times at 100 ms, about a minute, before giving up.
  for (int i = 0; i < 600 && ReadFile(Utf8Path(outFile)) != "ready\n"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(ReadFile(Utf8Path(outFile)), "ready\n");
  // While the file is held, replacing it fails with -1 and EACCES, and the old content stays.
  EXPECT_EQ(RenameReplacing(fresh, held), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(ReadFile(Utf8Path(held)), "old");
  holder.Kill();
  // Wait follows Kill so that the child has ended before the rename is tried again.
  holder.Wait();
  EXPECT_EQ(RenameReplacing(fresh, held), 0);
  EXPECT_EQ(ReadFile(Utf8Path(held)), "new");
}

TEST(Files, PathsLongerThanMaxPathWork) {
  TTempDir dir;
  fs::path deep = dir.path();
  // 12 components of 30 letters each add 372 characters with separators, so the path passes 300
  // and exceeds MAX_PATH (260) whatever the temporary folder is.
  for (int i = 0; i < 12; ++i) deep /= std::string(30, static_cast<char>('a' + i));
  ASSERT_GT(Utf8Of(deep).size(), 300u);
  fs::create_directories(deep);
  const std::string file = Utf8Of(deep / "package.kvrmeridon");
  {
    const TFd fd(OpenFile(file, OpenWrite | OpenCreate | OpenExclusive));
    ASSERT_GE(fd.get(), 0) << std::strerror(errno);
    ASSERT_TRUE(WriteAll(fd.get(), "long", 4));
  }
  // Renaming and removing are checked at this length as well, not only opening.
  EXPECT_EQ(RenameReplacing(file, file + ".moved"), 0);
  EXPECT_EQ(RemoveFile(file + ".moved"), 0);
}

}  // namespace
}  // namespace kvr::platform
