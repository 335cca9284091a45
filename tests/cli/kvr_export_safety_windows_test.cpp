// kvr-export under hard conditions as Windows makes them: the archiver's time limit, the
// exporter killed outright (its job object ends the archiver with it), and a package that another
// program holds open, which Windows does not let be replaced.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "cli_run.h"
#include "common/file_descriptor.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/process_identity.h"
#include "platform/system.h"
#include "platform/utf8_path.h"
#include "safety_fixture.h"

namespace kvr {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::ReadFile;
using testing::ReadZip;
using testing::TreeOf;
using testing::WaitUntil;

class KvrExportSafetyWindowsTest : public testing::TSafetyFixture {
 protected:
  platform::TChildProcess Start(const std::vector<std::string>& arguments) {
    return testing::StartExporter(dir, arguments);
  }
  std::string SlowArchiver() const { return testing::SlowArchiver(dir); }
  platform::TProcessIdentity ArchiverIdentity() const {
    return testing::IdentityIn(dir.path() / "slow7za.pid");
  }
};

// The archiver's time limit ends the stand-in, which never finishes, and the run fails leaving
// the destination; a limit that is no number of seconds is refused.
TEST_F(KvrExportSafetyWindowsTest, TheArchiverTimeLimitIsAnOption) {
  testing::WriteSampleCase(source);
  const testing::TProgramRun run = testing::RunExporter(
      dir, {"--archiver", SlowArchiver(), "--archiver-timeout", "1", source, destination});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_THAT(run.err, HasSubstr("did not finish within 1 seconds and was stopped"));
  EXPECT_TRUE(platform::HasEnded(ArchiverIdentity()));
  EXPECT_EQ(ReadFile(destination), "previous package");
  EXPECT_THAT(TreeOf(dir.str("out")), ElementsAre("package.kvrmeridon"));
  EXPECT_THAT(WorkFolders(), IsEmpty());
  for (const char* wrong : {"0", "-5", "soon"})
    EXPECT_EQ(
        testing::RunExporter(dir, {"--archiver-timeout", wrong, source, destination}).exitCode, 2)
        << wrong;
}

// Ended as the task manager ends a program (TerminateProcess, nothing of its own runs): the
// archiver it started goes with it, and the next run removes what it left.
TEST_F(KvrExportSafetyWindowsTest, TheNextRunRemovesWhatAKilledRunLeft) {
  testing::WriteSampleCase(source);
  platform::TChildProcess killed = Start({"--archiver", SlowArchiver(), source, destination});
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(dir.path() / "slow7za.pid"); }))
      << ReadFile(dir.path() / "stderr");
  const platform::TProcessIdentity archiver = ArchiverIdentity();
  EXPECT_FALSE(platform::HasEnded(archiver));
  const HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(killed.Id()));
  ASSERT_NE(process, nullptr);
  ASSERT_TRUE(TerminateProcess(process, 9));
  CloseHandle(process);
  EXPECT_EQ(killed.Wait().code, 9);
  EXPECT_TRUE(WaitUntil([&] { return platform::HasEnded(archiver); }));
  ExpectWhatAKilledRunLeaves();

  const testing::TProgramRun next = testing::RunExporter(dir, {source, destination});
  ExpectTheNextRunExportsAndRemovesIt(next.exitCode, next.err);
}

// A viewer has the old package open: it cannot be replaced, the run fails saying so and keeps
// the old package; once the viewer closes it, the next run replaces it.
TEST_F(KvrExportSafetyWindowsTest, APackageAnotherProgramHoldsOpenIsNotReplaced) {
  testing::WriteSampleCase(source);
  const std::string heldOut = dir.str("held");
  const TFd out(platform::OpenFile(heldOut, platform::OpenWrite | platform::OpenCreate));
  platform::TChildOptions options;
  options.outputFd = out.get();
  platform::TChildProcess viewer(testing::BuiltProgram("kvr-test-child"),
                                 {"kvr-test-child", "hold", destination}, options);
  ASSERT_TRUE(WaitUntil([&] { return ReadFile(heldOut) == "ready\n"; }));

  const testing::TProgramRun held = testing::RunExporter(dir, {source, destination});
  const std::string error = "cannot write archive \"" + destination + "\": Permission denied";
  EXPECT_EQ(held.exitCode, 1) << held.err;
  EXPECT_THAT(held.out, EndsWith("\nError: " + error + "\n"));
  EXPECT_EQ(held.err, "kvr-export: export failed: " + error + "\n");
  EXPECT_EQ(ReadFile(destination), "previous package");
  EXPECT_THAT(TreeOf(dir.str("out")), ElementsAre("package.kvrmeridon"));
  EXPECT_THAT(WorkFolders(), IsEmpty());

  viewer.Kill();
  viewer.Wait();
  const testing::TProgramRun next = testing::RunExporter(dir, {source, destination});
  EXPECT_EQ(next.exitCode, 0) << next.err;
  EXPECT_EQ(ReadZip(destination).at("media/100001.jpg"), "picture bytes");
  EXPECT_THAT(WorkFolders(), IsEmpty());
}

// `kvr-export ... | more` once the reader has gone: the next line cannot be written, and the run
// stops as a broken pipe stops it on POSIX, with nothing said and nothing left.
TEST_F(KvrExportSafetyWindowsTest, AClosedOutputStopsTheRunQuietly) {
  testing::WriteSampleCase(source);
  int pipeEnds[2];
  ASSERT_EQ(_pipe(pipeEnds, 4096, _O_BINARY), 0);
  _close(pipeEnds[0]);
  platform::TChildProcess exporter =
      testing::StartExporter(dir, {source, destination}, {.output = pipeEnds[1]});
  _close(pipeEnds[1]);
  EXPECT_EQ(exporter.Wait().code, 141);
  EXPECT_THAT(ReadFile(dir.path() / "stderr"), IsEmpty());
  EXPECT_EQ(ReadFile(destination), "previous package");
  EXPECT_THAT(TreeOf(dir.str("out")), ElementsAre("package.kvrmeridon"));
  EXPECT_THAT(WorkFolders(), IsEmpty());
}

}  // namespace
}  // namespace kvr
