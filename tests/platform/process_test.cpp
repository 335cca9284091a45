// The child processes of the platform layer, started as the archiver and the batch start theirs:
// kvr-test-child (child_main.cpp) does what each test asks of it.
#include "platform/process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <system_error>
#include <thread>

#include "common/file_descriptor.h"
#include "platform/files.h"
#include "platform/process_identity.h"
#include "platform/stop_requests.h"
#include "platform/utf8_path.h"
#include "support/case_fixture.h"
#include "support/program_run.h"

namespace kvr::platform {
namespace {

using ::testing::AnyOf;
using testing::ReadFile;
using testing::TTempDir;

std::string ChildProgram() { return testing::BuiltProgram("kvr-test-child"); }

// Waits (a minute at most) until `ready` holds; whether it did.
template <typename F>
bool WaitUntil(F ready) {
  // 600 tries at 100 ms is about a minute. The last call after the loop still counts a condition
  // that turned true during the final sleep.
  for (int i = 0; i < 600; ++i) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return ready();
}

// A child whose standard output goes to a file of the test's folder.
class TWatchedChild {
 public:
  // Members are set up in declaration order, so FOut is open before FChild is made with its
  // descriptor; they are destroyed in the reverse order.
  TWatchedChild(const TTempDir& dir, const std::vector<std::string>& arguments,
                TChildOptions options = {})
      : FOutFile(dir.str("child-out")),
        FOut(OpenFile(FOutFile, OpenWrite | OpenCreate | OpenTruncate)) {
    // The program name is prepended here, so callers pass only the mode and its arguments.
    std::vector<std::string> argv{"kvr-test-child"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // Overrides any outputFd that the caller set in `options`.
    options.outputFd = FOut.get();
    FChild = std::make_unique<TChildProcess>(ChildProgram(), argv, options);
  }
  TChildProcess& child() { return *FChild; }
  std::string Out() const { return ReadFile(Utf8Path(FOutFile)); }
  bool WaitForReady() const {
    // Compares the whole output, so anything beyond "ready\n" keeps this false until the wait
    // gives up.
    return WaitUntil([&] { return Out() == "ready\n"; });
  }

 private:
  std::string FOutFile;
  TFd FOut;
  std::unique_ptr<TChildProcess> FChild;
};

// The identity the child wrote (under another name first, then renamed: whole or not at all).
std::optional<TProcessIdentity> ReadIdentity(const std::string& file) {
  std::error_code ec;
  // A missing file gives nullopt, which keeps WaitUntil polling.
  if (!std::filesystem::exists(Utf8Path(file), ec)) return std::nullopt;
  std::istringstream in(ReadFile(Utf8Path(file)));
  TProcessIdentity identity;
  // Fields that do not parse also give nullopt instead of a partly filled identity.
  if (!(in >> identity.pid >> identity.startTime >> identity.boot)) return std::nullopt;
  return identity;
}

TEST(TChildProcess, ArgumentsArriveExactlyAsGiven) {
  TTempDir dir;
  // Blanks, quotes and backslashes in every position the Windows quoting rules treat apart.
  const std::vector<std::string> arguments = {"plain",
                                              "",
                                              "two words",
                                              "tab\there",
                                              R"(quote"inside)",
                                              R"("quoted")",
                                              R"(back\slash)",
                                              R"(trailing\)",
                                              R"(trailing two\\)",
                                              R"(\"both\")",
                                              R"(a\\"b)",
                                              "end with blank ",
                                              "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC",
                                              "*",
                                              "-o",
                                              "@list"};
  std::vector<std::string> argv{"kvr-test-child", "args"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  // TWatchedChild adds "kvr-test-child" itself, so the first element of argv is left out here.
  TWatchedChild child(dir, std::vector<std::string>(argv.begin() + 1, argv.end()));
  EXPECT_EQ(child.child().Wait().code, 0);
  std::string expected;
  // One line per argument, so the empty argument shows up as a bare "\n".
  for (const std::string& argument : arguments) expected += argument + "\n";
  EXPECT_EQ(child.Out(), expected);
}

TEST(TChildProcess, ExitCodeOutputAndWorkingFolder) {
  TTempDir dir;
  TWatchedChild exits(dir, {"exit", "7"});
  EXPECT_EQ(exits.child().Wait().code, 7);
  EXPECT_EQ(DescribeExit({7, 0}), "exited with code 7");
  // Run through the support helper and not through TChildProcess. An unknown mode exits with 2 and
  // writes its message to standard error only.
  const testing::TProgramRun run =
      testing::RunProgram({ChildProgram(), "no-such-mode"}, dir.str("out"), dir.str("err"));
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "kvr-test-child: unknown mode \"no-such-mode\"\n");
}

TEST(TChildProcess, AProgramThatIsNotThereIsNotStarted) {
  TTempDir dir;
  // A missing program makes the constructor throw std::system_error with ENOENT, so no child
  // object is ever made.
  try {
    TChildProcess child(dir.str("no-such-program"), {"no-such-program"}, {});
    FAIL() << "started a program that does not exist";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), ENOENT);
  }
}

TEST(TChildProcess, KillEndsTheChildAndWhatItStarted) {
  TTempDir dir;
  const std::string identityFile = dir.str("grandchild");
  // The child starts a second kvr-test-child in "identity" mode, which writes the grandchild's
  // identity to `identityFile`.
  TWatchedChild child(dir, {"grandchild", identityFile});
  std::optional<TProcessIdentity> grandchild;
  // The file is written under another name and then renamed, so once it parses the grandchild is
  // known to be running.
  ASSERT_TRUE(WaitUntil([&] { return (grandchild = ReadIdentity(identityFile)).has_value(); }));
  EXPECT_FALSE(child.child().HasEnded());
  EXPECT_FALSE(HasEnded(*grandchild));
  // Killing the direct child must also end the grandchild, which the last check waits for.
  child.child().Kill();
  EXPECT_TRUE(WaitUntil([&] { return child.child().HasEnded(); }));
  child.child().Wait();
  EXPECT_TRUE(WaitUntil([&] { return HasEnded(*grandchild); }));
}

// The batch passes a stop on to its jobs this way: SIGINT on POSIX, Ctrl-Break on Windows.
TEST(TChildProcess, APassedStopReachesAChildThatCatchesStops) {
  TTempDir dir;
  TChildOptions options;
  // Turned off for this child so that the stop is expected to reach the handler that "stop" mode
  // installs.
  options.defaultStopHandling = false;
  TWatchedChild child(dir, {"stop"}, options);
  // Waiting for "ready" makes sure the stop is passed only after the child has started catching
  // stops.
  ASSERT_TRUE(child.WaitForReady()) << child.Out();
  child.child().PassStop(StopInterrupt);
  // In "stop" mode the child exits with 128 plus the number of the request it received.
  EXPECT_EQ(child.child().Wait().code, 128 + StopInterrupt);
  // The name printed depends on the system, so either form is accepted.
  EXPECT_THAT(child.Out(), AnyOf("ready\nSIGINT\n", "ready\nCtrl-Break\n"));
}

TEST(ProcessIdentity, TellsARunningProcessFromAnEndedOne) {
  TTempDir dir;
  const auto self = ThisProcessIdentity();
  ASSERT_TRUE(self.has_value());
  // The identity's pid must match the plain process id.
  EXPECT_EQ(self->pid, ThisProcessId());
  EXPECT_FALSE(HasEnded(*self));
  TProcessIdentity impostor = *self;
  impostor.startTime += 1;  // the same id, started at another time: another process
  EXPECT_TRUE(HasEnded(impostor));

  const std::string identityFile = dir.str("identity");
  TWatchedChild child(dir, {"identity", identityFile});
  std::optional<TProcessIdentity> identity;
  ASSERT_TRUE(WaitUntil([&] { return (identity = ReadIdentity(identityFile)).has_value(); }));
  // The pid the child wrote must be the one the parent's handle reports.
  EXPECT_EQ(identity->pid, child.child().Id());
  EXPECT_FALSE(HasEnded(*identity));
  child.child().Kill();
  child.child().Wait();
  // After Kill and Wait, the same identity must count as ended.
  EXPECT_TRUE(HasEnded(*identity));
}

TEST(FindProgram, APathIsTakenAsItIsABareNameIsLookedUp) {
  // A bare name found nowhere on the search path gives an empty string.
  EXPECT_EQ(FindProgram("kvr-no-such-program-4711"), "");
  const std::string child = ChildProgram();
  // A full path is returned unchanged.
  EXPECT_EQ(FindProgram(child), child);
}

}  // namespace
}  // namespace kvr::platform
