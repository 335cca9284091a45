// The 7-Zip wrapper as Windows runs it: a stand-in archiver (kvr-test-child under the name
// slow7za.exe, which notes its identity and waits) ended by a stop or the time-out, and the
// search for 7za.exe, 7zz.exe and 7z.exe on the PATH.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <stop_token>
#include <thread>

#include "archive/zip_manager.h"
#include "archive_test_support.h"
#include "common/errors.h"
#include "platform/process_identity.h"
#include "platform/system.h"
#include "platform/utf8_path.h"
#include "support/case_fixture.h"
#include "support/program_run.h"

namespace kvr {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::ReadFile;
using testing::TTempDir;
using testing::WriteFile;

// Sorted like the POSIX helper, so ElementsAre can check a fixed order.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(Utf8Of(entry.path().filename()));
  std::sort(names.begin(), names.end());
  return names;
}

// A built test program is copied in under the name slow7za.exe, so the wrapper starts it just as
// it would start 7-Zip.
class TKVR7ZipManagerWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    source = dir.path() / "{GUID}";
    fs::create_directories(source);
    WriteFile(source / "a.txt", "alpha");
    archiver = dir.path() / "slow7za.exe";
    fs::copy_file(Utf8Path(testing::BuiltProgram("kvr-test-child")), archiver);
  }
  // The stand-in's identity, once it has noted it.
  platform::TProcessIdentity Archiver() const {
    const fs::path pidFile = dir.path() / "slow7za.pid";
    for (int i = 0; i < 600 && !fs::exists(pidFile); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    platform::TProcessIdentity identity;
    // The file holds three whitespace-separated values, read in this order into the identity's
    // pid, startTime and boot.
    std::istringstream(ReadFile(pidFile)) >> identity.pid >> identity.startTime >> identity.boot;
    return identity;
  }

  TTempDir dir;
  fs::path source;
  fs::path archiver;
};

TEST_F(TKVR7ZipManagerWindows, AStopEndsTheArchiverAndLeavesNothing) {
  WriteFile(dir.path() / "out.kvrmeridon", "previous package");
  std::stop_source stop;
  std::thread stopper([&] {
    for (int i = 0; i < 600 && !fs::exists(dir.path() / "slow7za.pid"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop.request_stop();
  });
  TKVR7ZipManager manager(Utf8Of(archiver));
  manager.SetStop(stop.get_token());
  EXPECT_THROW(manager.Compress(dir.str("out.kvrmeridon"), Utf8Of(source)), ECancelled);
  stopper.join();
  // HasEnded is given the full identity, not just the id, so the check is about this particular
  // process.
  EXPECT_TRUE(platform::HasEnded(Archiver()));
  EXPECT_EQ(ReadFile(dir.path() / "out.kvrmeridon"), "previous package");
  EXPECT_THAT(Names(dir.path()),
              ElementsAre("out.kvrmeridon", "slow7za.exe", "slow7za.pid", "{GUID}"));
}

TEST_F(TKVR7ZipManagerWindows, TheTimeOutEndsTheArchiver) {
  TKVR7ZipManager manager(Utf8Of(archiver));
  manager.SetTimeout(std::chrono::seconds(1));
  try {
    manager.Compress(dir.str("out.kvrmeridon"), Utf8Of(source));
    ADD_FAILURE() << "no error";
  } catch (const EArchiverError& e) {
    EXPECT_THAT(e.what(), HasSubstr("did not finish within 1 seconds"));
  }
  EXPECT_TRUE(platform::HasEnded(Archiver()));
  // No destination existed before, so after a time-out there must still be none.
  EXPECT_FALSE(fs::exists(dir.path() / "out.kvrmeridon"));
}

// Windows has no executable bit: a file of the name is the program; ".exe" is added to a bare
// name.
TEST(FindArchiverWindows, PrefersOverrideThen7zaThen7zzThen7zOnThePath) {
  TTempDir dir;
  fs::create_directories(dir.path() / "one");
  fs::create_directories(dir.path() / "two");
  const auto makeProgram = [&](const std::string& relative) {
    WriteFile(dir.path() / Utf8Path(relative), "MZ");
  };
  makeProgram("one/7z.exe");
  makeProgram("two/7zz.exe");
  testing::TPathForOneTest path(dir.str("one") + ";" + dir.str("two"));
  // The path is built with a backslash, as the search returns it, and 7zz in "two" beats 7z in
  // "one" as on POSIX.
  EXPECT_EQ(FindArchiver(), dir.str("two") + "\\7zz.exe");
  makeProgram("two/7za.exe");
  EXPECT_EQ(FindArchiver(), dir.str("two") + "\\7za.exe");
  // A full path given as the override is returned unchanged.
  EXPECT_EQ(FindArchiver("C:\\x\\7za.exe"), "C:\\x\\7za.exe");
  // The bare name "7z" gets ".exe" added and is found in "one".
  EXPECT_EQ(FindArchiver("7z"), dir.str("one") + "\\7z.exe");
}

}  // namespace
}  // namespace kvr
