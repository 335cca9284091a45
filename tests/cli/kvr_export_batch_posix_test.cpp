// kvr-export --batch with POSIX tools: shell scripts standing in for the archiver (two jobs
// meeting in it), signals to the batch and its jobs' process groups.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <map>
#include <set>

#include "batch_fixture.h"
#include "cli_fixture.h"
#include "platform/utf8_path.h"

namespace kvr {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::Lines;
using testing::ReadFile;
using testing::TExporter;
using testing::TreeOf;
using testing::TTempDir;
using testing::WaitUntil;
using testing::WriteFile;

using KvrExportBatchTest = testing::TBatchFixture;

// A stand-in for 7-Zip: runs `body`, then the real 7za.
std::string ArchiverWrapper(const TTempDir& dir, const std::string& name, const std::string& body) {
  const fs::path path = dir.path() / name;
  WriteFile(path, "#!/bin/sh\n" + body + "\nexec 7za \"$@\"\n");
  fs::permissions(path, fs::perms::owner_all);
  return Utf8Of(path);
}

// Two jobs meet in their archiver step, while both are running, and each notes the working
// folders there and who claims them: four folders, two for each job, none shared. Neither
// leaves before both have looked, so no job removes its folders while the other reads them.
TEST_F(KvrExportBatchTest, ParallelJobsNeverShareAWorkingFolder) {
  testing::WriteSampleCase(Case("a.SNFN"));
  testing::WriteSampleCase(Case("b.SNFN"));
  const std::string meet = dir.str("meet");
  fs::create_directories(meet);
  const std::string archiver =
      ArchiverWrapper(dir, "meeting7za",
                      "touch '" + meet +
                          "'/job.$$\n"
                          "i=0\n"
                          "while [ \"$(ls '" +
                          meet +
                          "' | grep -c '^job\\.')\" -lt 2 ] && [ $i -lt 600 ]; do\n"
                          "  sleep 0.1; i=$((i+1))\n"
                          "done\n"
                          "(cd '" +
                          dir.str("temp/Kavrane") +
                          "' && for f in *.owner; do\n"
                          "  echo \"${f%.owner} $(sed -n 2p \"$f\" | cut -d' ' -f1)\"\n"
                          "done) > '" +
                          meet +
                          "'/seen.$$\n"
                          "touch '" +
                          meet +
                          "'/looked.$$\n"
                          "i=0\n"
                          "while [ \"$(ls '" +
                          meet +
                          "' | grep -c '^looked\\.')\" -lt 2 ] && [ $i -lt 600 ]; do\n"
                          "  sleep 0.1; i=$((i+1))\n"
                          "done");
  TExporter batch(dir, {"--batch", Out(), "--jobs", "2", "--archiver", archiver, Case("a.SNFN"),
                        Case("b.SNFN")});
  ASSERT_EQ(batch.Wait(), 0) << batch.Err();

  std::vector<std::string> seen;
  for (const auto& entry : fs::directory_iterator(meet))
    if (Utf8Of(entry.path().filename()).starts_with("seen.")) seen.push_back(entry.path());
  ASSERT_EQ(seen.size(), 2u);
  for (const std::string& file : seen) {
    std::map<std::string, std::set<std::string>> foldersByOwner;
    std::set<std::string> folders;
    for (const std::string& line : Lines(ReadFile(file))) {
      const size_t blank = line.find(' ');
      folders.insert(line.substr(0, blank));
      foldersByOwner[line.substr(blank + 1)].insert(line.substr(0, blank));
    }
    EXPECT_EQ(folders.size(), 4u) << ReadFile(file);
    ASSERT_EQ(foldersByOwner.size(), 2u) << ReadFile(file);
    for (const auto& [owner, owned] : foldersByOwner) EXPECT_EQ(owned.size(), 2u) << owner;
  }
  EXPECT_THAT(WorkFolders(), IsEmpty());
}

// SIGINT or SIGTERM to the batch stops every running job as kvr-export stops, starts no other,
// and the batch exits with 128 + the signal; the stopped jobs are in the report.
TEST_F(KvrExportBatchTest, ASignalStopsEveryJobAndTheBatch) {
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    fs::remove_all(Out());
    fs::create_directories(Out());
    const std::string started = dir.str("started");
    fs::remove_all(started);
    fs::create_directories(started);
    for (const char* name : {"a.SNFN", "b.SNFN", "c.SNFN"}) testing::WriteSampleCase(Case(name));
    // Notes its process id (also its process group's), then takes a minute.
    const fs::path slow = dir.path() / "slow7za";
    WriteFile(slow, "#!/bin/sh\necho $$ > '" + started + "'/pid.$$\nexec sleep 60\n");
    fs::permissions(slow, fs::perms::owner_all);
    TExporter batch(dir, {"--batch", Out(), "--jobs", "2", "--archiver", Utf8Of(slow),
                          Case("a.SNFN"), Case("b.SNFN"), Case("c.SNFN")});
    ASSERT_TRUE(WaitUntil([&] { return TreeOf(started).size() == 2; }));
    kill(batch.Pid(), signal);
    EXPECT_EQ(batch.Wait(), 128 + signal) << batch.Err();
    for (const std::string& pidFile : TreeOf(started))
      EXPECT_TRUE(testing::GroupIsGone(std::stoi(ReadFile(started + "/" + pidFile))));
    EXPECT_THAT(batch.Err(),
                HasSubstr(std::string("kvr-export: batch stopped by ") +
                          (signal == SIGINT ? "SIGINT" : "SIGTERM") + "; cases not started: 1\n"));
    ExpectWhatAStoppedBatchLeaves(2);
  }
}

}  // namespace
}  // namespace kvr
