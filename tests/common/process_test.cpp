#include "common/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "common/unicode.h"
#include "platform/process.h"
#include "platform/process_identity.h"
#include "platform/system.h"
#include "platform/utf8_path.h"
#include "support/case_fixture.h"
#include "support/program_run.h"

namespace kvr {
namespace {

namespace fs = std::filesystem;

TEST(KillTask, NameNoProcessHasReturnsFalse) { EXPECT_FALSE(KillTask("kvr-no-such-program-4711")); }

// A copy of the test child, waiting under a name of our own.
class TSleeper {
 public:
  explicit TSleeper(const fs::path& program) : FReady(Utf8Of(program) + ".ready") {
    fs::copy_file(Utf8Path(testing::BuiltProgram("kvr-test-child")), program);
    const std::string path = Utf8Of(program);
    FChild = std::make_unique<platform::TChildProcess>(
        path, std::vector<std::string>{path, "identity", FReady}, platform::TChildOptions{});
    // The child writes its identity once it runs as the new program.
    for (int i = 0; i < 600 && !fs::exists(Utf8Path(FReady)); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  bool Running() { return fs::exists(Utf8Path(FReady)) && !FChild->HasEnded(); }
  // True when the child ends within a minute (it would wait a minute by itself).
  bool Ends() {
    for (int i = 0; i < 300 && !FChild->HasEnded(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return FChild->HasEnded();
  }

 private:
  std::string FReady;
  std::unique_ptr<platform::TChildProcess> FChild;
};

TEST(KillTask, EndsAProcessByExecutableNameOrFullPathIgnoringCase) {
  testing::TTempDir dir;
  const std::string name =
      platform::ProgramFileName("kvr-sleeper-" + std::to_string(platform::ThisProcessId()));
  {
    TSleeper sleeper(dir.path() / Utf8Path(name));
    ASSERT_TRUE(sleeper.Running());
    EXPECT_TRUE(KillTask(AsciiUpper(name)));
    EXPECT_TRUE(sleeper.Ends());
  }
  {
    const std::string other = platform::ProgramFileName(
        "kvr-sleeper-" + std::to_string(platform::ThisProcessId()) + "-b");
    const fs::path program = dir.path() / Utf8Path(other);
    TSleeper sleeper(program);
    ASSERT_TRUE(sleeper.Running());
    EXPECT_FALSE(KillTask(name));  // another executable's name
    EXPECT_TRUE(sleeper.Running());
    EXPECT_TRUE(KillTask(Utf8Of(program)));
    EXPECT_TRUE(sleeper.Ends());
  }
}

}  // namespace
}  // namespace kvr
