// kvr-export --batch: many cases, each in a process of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "app/app_fixture.h"
#include "cli_fixture.h"
#include "platform/utf8_path.h"
#include "support/regex_matchers.h"

namespace kvr {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::ReadFile;
using testing::ReadZip;
using testing::RunShell;
using testing::Sha256sumOf;
using testing::TExporter;
using testing::TreeOf;
using testing::TTempDir;
using ::testing::UnorderedElementsAre;
using testing::WaitUntil;
using testing::WriteFile;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The records of a report by case file.
std::map<std::string, nlohmann::json> RecordsByCase(const std::string& report) {
  std::map<std::string, nlohmann::json> records;
  for (const std::string& line : Lines(ReadFile(report))) {
    nlohmann::json record = nlohmann::json::parse(line);
    // The key first: json's assignment takes its operand by value, built before the key.
    const std::string caseFile = record.at("case").get<std::string>();
    records[caseFile] = std::move(record);
  }
  return records;
}

// A stand-in for 7-Zip: runs `body`, then the real 7za.
std::string ArchiverWrapper(const TTempDir& dir, const std::string& name, const std::string& body) {
  const fs::path path = dir.path() / name;
  WriteFile(path, "#!/bin/sh\n" + body + "\nexec 7za \"$@\"\n");
  fs::permissions(path, fs::perms::owner_all);
  return Utf8Of(path);
}

class KvrExportBatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir.path() / "temp");
    fs::create_directories(dir.path() / "out");
    fs::create_directories(dir.path() / "cases");
  }
  std::string Case(const std::string& name) const { return dir.str("cases/" + name); }
  std::string Out(const std::string& name = {}) const { return dir.str("out/" + name); }
  std::vector<std::string> WorkFolders() const { return TreeOf(dir.str("temp/Kavrane")); }

  TTempDir dir;
  testing::TTempEnvironment env{dir.str("temp")};
};

TEST_F(KvrExportBatchTest, ABadCaseFailsAloneTheOthersAreExportedAndReported) {
  for (const char* name : {"one.SNFN", "two.SNT", "three.SNI"})
    testing::WriteSampleCase(Case(name), "Facebook", {{std::string(name) + ".jpg", name}});
  WriteFile(Case("bad.SNFN"), "not a zip");
  const std::vector<std::string> cases = {Case("one.SNFN"), Case("bad.SNFN"), Case("two.SNT"),
                                          Case("three.SNI")};
  std::vector<std::string> arguments{"--batch", Out(), "--jobs", "2"};
  arguments.insert(arguments.end(), cases.begin(), cases.end());
  TExporter batch(dir, arguments);
  EXPECT_EQ(batch.Wait(), 1) << batch.Err();

  const std::vector<std::string> summary = Lines(batch.Out());
  ASSERT_EQ(summary.size(), 5u) << batch.Out();
  std::vector<std::string> caseLines(summary.begin(), summary.end() - 1);
  std::sort(caseLines.begin(), caseLines.end());
  EXPECT_THAT(caseLines[0],
              kvr::testing::MatchesRegex(".*/cases/bad\\.SNFN  FAILED  [0-9]+\\.[0-9] s"
                                         "  cannot unpack case file .*"));
  EXPECT_THAT(caseLines[1],
              kvr::testing::MatchesRegex(".*/cases/one\\.SNFN  OK  [0-9]+\\.[0-9] s"));
  EXPECT_EQ(summary.back(), "4 cases: 3 exported, 1 not; report: " + Out("export-report.jsonl"));

  EXPECT_THAT(TreeOf(Out()),
              UnorderedElementsAre("export-report.jsonl", "one.kvrmeridon", "one.kvrmeridon.sha256",
                                   "two.kvrmeridon", "two.kvrmeridon.sha256", "three.kvrmeridon",
                                   "three.kvrmeridon.sha256"));
  EXPECT_EQ(ReadZip(Out("two.kvrmeridon")).at("media/two.SNT.jpg"), "two.SNT");
  EXPECT_EQ(RunShell("sha256sum -c *.sha256", Out()).exitCode, 0);

  auto records = RecordsByCase(Out("export-report.jsonl"));
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[Case("bad.SNFN")].at("status"), "FAILED");
  EXPECT_EQ(records[Case("bad.SNFN")].at("package"), Out("bad.kvrmeridon"));
  EXPECT_THAT(records[Case("bad.SNFN")].at("error").get<std::string>(),
              HasSubstr("Not a zip archive"));
  const nlohmann::json& two = records[Case("two.SNT")];
  EXPECT_EQ(two.at("status"), "OK");
  EXPECT_EQ(two.at("sourceSha256"), Sha256sumOf(Case("two.SNT")));
  EXPECT_EQ(two.at("packageSha256"), Sha256sumOf(Out("two.kvrmeridon")));
  EXPECT_EQ(two.at("mediaFiles"), 4);
  EXPECT_THAT(WorkFolders(), IsEmpty());

  // Another batch adds its records: the report keeps what earlier runs did.
  TExporter again(dir, {"--batch", Out(), "--quiet", Case("bad.SNFN")});
  EXPECT_EQ(again.Wait(), 1);
  EXPECT_THAT(again.Out(), ::testing::StartsWith(Case("bad.SNFN") + "  FAILED  "));
  EXPECT_EQ(Lines(ReadFile(Out("export-report.jsonl"))).size(), 5u);
}

TEST_F(KvrExportBatchTest, WrongUsageIsRefusedBeforeAnyWork) {
  struct Case {
    std::vector<std::string> arguments;
    std::string error;
  };
  testing::WriteSampleCase(dir.str("cases/a.SNFN"));
  const std::string a = dir.str("cases/a.SNFN");
  const Case cases[] = {
      {{"--batch", Out()}, "--batch needs at least one case file"},
      {{"--batch", dir.str("missing"), a}, "the output folder \"" + dir.str("missing")},
      {{"--batch", Out(), "--jobs", "0", a}, "--jobs"},
      {{"--batch", Out(), a, Out("a.kvrmeridon")}, "is an export package, not a case file"},
      {{"--jobs", "2", a, Out("a.kvrmeridon")}, "--jobs"},
      {{"--batch", Out(), "--json", a}, "--json"},
      {{"--batch", Out(), a, dir.str("elsewhere/a.SNT")},
       "the cases \"" + a + "\" and \"" + dir.str("elsewhere/a.SNT") +
           "\" would both be exported to \"a.kvrmeridon\""},
  };
  for (const Case& c : cases) {
    TExporter run(dir, c.arguments);
    EXPECT_EQ(run.Wait(), 2) << c.error;
    EXPECT_THAT(run.Err(), HasSubstr(c.error));
    EXPECT_THAT(run.Out(), IsEmpty()) << c.error;
    EXPECT_THAT(TreeOf(Out()), IsEmpty()) << c.error;
  }
}

// A case among the files the batch writes (a package, a checksum file, the report) would be
// overwritten or appended to: refused before any work, naming both.
TEST_F(KvrExportBatchTest, CasesAmongTheFilesTheBatchWritesAreRefused) {
  struct Clash {
    std::vector<std::string> cases;
    std::string error;
  };
  const std::string a = Case("a.SNFN");
  const Clash clashes[] = {
      {{a, Out("a.kvrmeridon.sha256")},
       "the checksum file \"" + Out("a.kvrmeridon.sha256") + "\" is the case file \"" +
           Out("a.kvrmeridon.sha256") + "\""},
      {{a, Out("export-report.jsonl")},
       "the report \"" + Out("export-report.jsonl") + "\" is the case file \"" +
           Out("export-report.jsonl") + "\""},
      // Not the case file itself, but one case's salvage would replace the other's package.
      {{a, Case("A.incomplete.SNT")},
       "the incomplete package of the case \"" + a + "\" would be the package of the case \"" +
           Case("A.incomplete.SNT") + "\", \"" + Out("A.incomplete.kvrmeridon") + "\""},
  };
  for (const Clash& c : clashes) {
    for (const std::string& file : c.cases) testing::WriteSampleCase(file);
    std::vector<std::string> arguments{"--batch", Out()};
    arguments.insert(arguments.end(), c.cases.begin(), c.cases.end());
    const std::string caseBytes = ReadFile(c.cases.back());
    TExporter run(dir, arguments);
    EXPECT_EQ(run.Wait(), 2) << c.error;
    EXPECT_EQ(run.Err(), "kvr-export: " + c.error + "\n");
    EXPECT_THAT(run.Out(), IsEmpty()) << c.error;
    EXPECT_EQ(ReadFile(c.cases.back()), caseBytes) << c.error;
    std::vector<std::string> outAfter;  // only the case that lies there
    if (fs::path(c.cases.back()).parent_path() == fs::path(Out()).parent_path())
      outAfter.push_back(fs::path(c.cases.back()).filename().string());
    EXPECT_EQ(TreeOf(Out()), outAfter);
    EXPECT_THAT(WorkFolders(), IsEmpty());
    fs::remove(c.cases.back());
  }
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
    EXPECT_THAT(TreeOf(Out()), ElementsAre("export-report.jsonl"));
    const auto records = RecordsByCase(Out("export-report.jsonl"));
    ASSERT_EQ(records.size(), 2u);
    for (const auto& [caseFile, record] : records) {
      EXPECT_EQ(record.at("status"), "STOPPED") << caseFile;
      EXPECT_EQ(record.at("error"), "the export was stopped") << caseFile;
    }
    EXPECT_THAT(WorkFolders(), IsEmpty());
  }
}

}  // namespace
}  // namespace kvr
