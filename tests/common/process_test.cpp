#include "common/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "common/unicode.h"
#include "support/case_fixture.h"
#include "platform/utf8_path.h"

extern char** environ;

namespace kvr {
namespace {

namespace fs = std::filesystem;

TEST(KillTask, NameNoProcessHasReturnsFalse) { EXPECT_FALSE(KillTask("kvr-no-such-program-4711")); }

// A copy of sleep running under a name of our own.
class TSleeper {
 public:
  explicit TSleeper(const fs::path& program) {
    fs::copy_file("/bin/sleep", program);
    fs::permissions(program, fs::perms::owner_all);
    const std::string path = Utf8Of(program);
    char* const argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("30"), nullptr};
    if (posix_spawn(&FPid, path.c_str(), nullptr, nullptr, argv, environ) != 0) FPid = 0;
    // The child shows its new executable once exec has happened.
    for (int i = 0; FPid && i < 500; ++i) {
      std::error_code ec;
      if (fs::read_symlink("/proc/" + std::to_string(FPid) + "/exe", ec) == program) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~TSleeper() {
    if (FPid) {
      kill(FPid, SIGKILL);
      waitpid(FPid, nullptr, 0);
    }
  }
  // True when the child ended through a signal.
  bool WasKilled() {
    int status = 0;
    if (!FPid || waitpid(FPid, &status, 0) != FPid) return false;
    FPid = 0;
    return WIFSIGNALED(status);
  }
  pid_t pid() const { return FPid; }

 private:
  pid_t FPid = 0;
};

TEST(KillTask, EndsAProcessByExecutableNameOrFullPathIgnoringCase) {
  testing::TTempDir dir;
  const std::string name = "kvr-sleeper-" + std::to_string(getpid());
  {
    TSleeper sleeper(dir.path() / name);
    ASSERT_NE(sleeper.pid(), 0);
    EXPECT_TRUE(KillTask(AsciiUpper(name)));
    EXPECT_TRUE(sleeper.WasKilled());
  }
  {
    const fs::path program = dir.path() / (name + "-b");
    TSleeper sleeper(program);
    ASSERT_NE(sleeper.pid(), 0);
    EXPECT_FALSE(KillTask(name));  // another executable's name
    EXPECT_TRUE(KillTask(Utf8Of(program)));
    EXPECT_TRUE(sleeper.WasKilled());
  }
}

}  // namespace
}  // namespace kvr
